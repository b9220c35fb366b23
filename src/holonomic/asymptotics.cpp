/*
 * Derives the leading growth law u(n) ~ C·ρ^n·n^α of a sequence from a linear recurrence with
 * polynomial coefficients. The top two coefficient layers in n give the polynomials χ and χ₁; the
 * dominant root of χ gives ρ, and both together give α. Root moduli are compared in doubles first
 * and on ball enclosures when they nearly tie, and the outcome is a verdict that decides whether a
 * law exists. If it does and terms were supplied, they are run forward exactly and C is fitted
 * from u(N)/(ρ^N·N^α) at widely spaced indices. The result also gathers derivation text and
 * hypotheses, which the report conversion at the end passes on.
 */
#include "holonomic/asymptotics.h"

#include <acb_poly.h>
#include <flint/fmpz_poly.h>
#include <mpfr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <fmt/format.h>

#include "budget/budget.h"
#include "flint/acb/bridge.h"
#include "kernel/display.h"
#include "poly/ratunipoly.h"
#include "fps/asymptotic_common.h"
#include "poly/groebner/fglm.h"
#include "simplify/engine.h"

namespace tessaryn::asymptotics {

namespace {

using Failure = fps::AsymptoticFailure;
// Size cap, 4194304 bits, for the numerator and for the denominator of each term computed by the
// forward run. A term above it ends the run early, and the fit is then given up.
constexpr uint64_t kTermBits = uint64_t{1} << 22;
// Distance from the base index to the last term the fit needs. It must stay equal to the largest
// offset in the index triples below, or the triple would read past the computed terms.
constexpr int64_t kFitReach = 1024;

// mpq_get_d truncates toward zero instead of rounding to nearest, so the result may differ from
// the closest double in the last place. Decisions that must be exact go back to the Rational.
double to_double(const Rational& q) { return mpq_get_d(q.get()); }

// Shortest digits that read back as the same double, in fixed notation.
std::string fixed_shortest(double x) {
  // Fixed notation needs room for about 309 digits before the point at the top of the double range
  // and well over 320 places after it at the bottom; 512 characters hold both.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return fmt::format("{}", x);
  // to_chars writes no terminating zero, so the string is built from the pointer range.
  return std::string(buf, r.ptr);
}

std::string rational_text(const Rational& q) { return q.to_string(); }

// Writes the terms from the highest power down, skipping zero coefficients and hiding a
// coefficient of one except in the constant term. The coefficients {-1, -1, 1} become "t^2 - t -
// 1", and a polynomial with no non-zero coefficient becomes "0".
std::string poly_text(const Poly& p) {
  std::string out;
  for (std::size_t j = p.size(); j-- > 0;) {
    if (p[j].is_zero()) continue;
    const bool neg = p[j].sign() < 0;
    const Rational a = p[j].abs();
    // The first printed term carries its sign without spaces, and later ones use it as a spaced
    // operator. This is why the absolute value is printed afterwards.
    if (out.empty()) out += neg ? "-" : "";
    else out += neg ? " - " : " + ";
    const bool one = a == Rational(1, 1);
    if (j == 0) out += rational_text(a);
    else if (j == 1) out += one ? "t" : rational_text(a) + "·t";
    else out += one ? fmt::format("t^{}", j) : fmt::format("{}·t^{}", rational_text(a), j);
  }
  return out.empty() ? "0" : out;
}

// A numeric value (a fitted constant, a root located in doubles) as a 53-bit
// Float node: it is not exact, and a rational near it would claim an exact
// growth rate that (rho'/rho)^n drives away from the true one.
ExprId float_to_expr(ExprPool& pool, double x) {
  if (!std::isfinite(x)) return pool.integer_i64(0);
  return pool.float_f64(53, x);
}

// An integer value gets an integer node instead of a fraction with denominator 1.
ExprId rational_node(ExprPool& pool, const Rational& q) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

// C + a/N + b/N^2 through three points, Gaussian elimination with partial
// pivoting; nothing on a tiny pivot or a non-finite C.
std::optional<double> extrapolate_constant(const std::array<std::pair<double, double>, 3>& pts) {
  double m[3][4];
  for (int r = 0; r < 3; ++r) {
    const double N = pts[r].first;
    // Each row states C + a/N + b/N² = y for one sample. For indices N, 2N, 4N the solution is C =
    // (y1 − 6·y2 + 8·y3)/3, so three equal samples of 5 give 5 back.
    m[r][0] = 1;
    m[r][1] = 1 / N;
    m[r][2] = 1 / (N * N);
    m[r][3] = pts[r].second;
  }
  for (int c = 0; c < 3; ++c) {
    int piv = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
    if (std::fabs(m[piv][c]) < 1e-300) return std::nullopt;
    for (int j = 0; j < 4; ++j) std::swap(m[c][j], m[piv][j]);
    // Elimination runs over the rows above the pivot as well as those below. The matrix ends up
    // diagonal, and C can be read from row 0 without back substitution.
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int j = c; j < 4; ++j) m[r][j] -= f * m[c][j];
    }
  }
  const double C = m[0][3] / m[0][0];
  if (!std::isfinite(C)) return std::nullopt;
  return C;
}

// One sample of the sequence against its growth law: L is the logarithm of |u(N)|/(|ρ|^N·N^α), and
// the sign of u(N) is kept beside it because the logarithm loses it.
struct Ratio {
  double L;
  int sign;
};

// L(N) = log|u(N)| - N log|rho| - alpha log N in 192-bit arithmetic.
std::optional<Ratio> log_ratio(const std::vector<Rational>& u, int64_t start, int64_t N, const RecurrenceAsymptotics& r) {
  const int64_t i = N - start;
  // An index outside the stored terms has no sample, and neither has a zero term, whose logarithm
  // would be minus infinity.
  if (i < 0 || static_cast<std::size_t>(i) >= u.size() || u[static_cast<std::size_t>(i)].is_zero()) return std::nullopt;
  const Rational& v = u[static_cast<std::size_t>(i)];
  mpfr_t a, b, t;
  // The argument list is variadic and ends at a null pointer, so the null must be cast to the
  // pointer type. The same holds for the matching clear call.
  mpfr_inits2(192, a, b, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_q(a, v.get(), MPFR_RNDN);
  mpfr_abs(a, a, MPFR_RNDN);
  mpfr_log(a, a, MPFR_RNDN);
  if (r.growth_rate_exact) {
    mpfr_set_q(b, r.growth_rate_exact->get(), MPFR_RNDN);
  } else {
    mpfr_set_d(b, *r.growth_rate, MPFR_RNDN);
  }
  mpfr_abs(b, b, MPFR_RNDN);
  mpfr_log(b, b, MPFR_RNDN);
  // Any error in log|ρ| is multiplied by N here, which is why the exact rational is preferred to
  // the double when there is one.
  mpfr_mul_si(b, b, N, MPFR_RNDN);
  mpfr_sub(a, a, b, MPFR_RNDN);
  mpfr_set_si(t, N, MPFR_RNDN);
  mpfr_log(t, t, MPFR_RNDN);
  if (r.polynomial_exponent_exact) mpfr_set_q(b, r.polynomial_exponent_exact->get(), MPFR_RNDN);
  else mpfr_set_d(b, *r.polynomial_exponent, MPFR_RNDN);
  mpfr_mul(t, t, b, MPFR_RNDN);
  mpfr_sub(a, a, t, MPFR_RNDN);
  const double L = mpfr_get_d(a, MPFR_RNDN);
  mpfr_clears(a, b, t, static_cast<mpfr_ptr>(nullptr));
  if (!std::isfinite(L)) return std::nullopt;
  return Ratio{L, v.sign()};
}

// The constant of one index triple, screened.
std::optional<double> triple_constant(const std::vector<Rational>& u, int64_t start, const std::array<int64_t, 3>& idx,
                                      const RecurrenceAsymptotics& r) {
  std::array<std::pair<double, double>, 3> pts;
  double lo = INFINITY, hi = -INFINITY;
  int sign = 0;
  for (int j = 0; j < 3; ++j) {
    auto q = log_ratio(u, start, idx[j], r);
    if (!q) return std::nullopt;
    if (sign != 0 && q->sign != sign) return std::nullopt;
    sign = q->sign;
    lo = std::min(lo, q->L);
    hi = std::max(hi, q->L);
    // The extrapolation takes the signed ratio, not its logarithm, so a negative sequence yields a
    // negative constant.
    pts[j] = {static_cast<double>(idx[j]), sign * std::exp(q->L)};
  }
  // The logarithms may spread by at most 0.25, so the largest ratio is at most e^0.25, about 1.28
  // times the smallest. A sequence that misses the assumed law by a power of N or an exponential
  // factor drifts further than that over these indices.
  if (hi - lo > 0.25) return std::nullopt;
  return extrapolate_constant(pts);
}

// (|rho_2| / |rho_1|)^N for the two largest moduli of a modulus-descending
// list (0 with a single root): the size at index N of a component along the
// second root relative to one along the first, power factors aside.
double subdominant_share(const std::vector<CharacteristicRoot>& roots, int64_t N) {
  // At N = 256 a modulus ratio of 0.95 leaves a share of about 2e-6, while 0.98 leaves about
  // 0.0057. The caller's limit of 1e-3 is crossed at a ratio near 0.973.
  if (roots.size() < 2 || !(roots[0].modulus > 0)) return 0;
  return std::pow(roots[1].modulus / roots[0].modulus, static_cast<double>(N));
}

std::string index_list(const std::array<int64_t, 3>& idx) { return fmt::format("[{}, {}, {}]", idx[0], idx[1], idx[2]); }

using SquarefreeFactors = std::vector<std::pair<Poly, uint64_t>>;

}  // namespace

// The table is indexed by the numeric value of the kind, so its order has to follow the
// enumerators. A kind that is added or moved needs the same change here.
std::string_view verdict_word(const RecurrenceVerdict& v) {
  static constexpr std::string_view kWords[] = {"single_dominant_root", "equal_modulus_roots", "repeated_dominant_root",
                                                "degenerate_leading_coefficient", "eventually_zero"};
  return kWords[static_cast<int>(v.kind)];
}

// Each case reads just the verdict fields that belong to its kind, for example count and modulus
// for equal moduli or zero_from for a sequence that ends in zeros. The other fields hold zeros or
// the order and say nothing there.
std::string verdict_message(const RecurrenceVerdict& v) {
  using K = RecurrenceVerdict::Kind;
  switch (v.kind) {
    case K::SingleDominantRoot:
      return "the characteristic polynomial has a unique root of largest modulus and it is simple and real, so "
             "Poincaré–Perron gives a single growth law";
    case K::EqualModulusRoots:
      return fmt::format("{} distinct characteristic roots share the largest modulus {}; the solutions carry an "
                         "oscillating factor and no single power law describes them, so no growth rate is claimed",
                         v.count, fixed_shortest(v.modulus));
    case K::RepeatedDominantRoot:
      return fmt::format("the dominant characteristic root has multiplicity {}, so χ'(ρ) = 0 and the polynomial "
                         "exponent is not given by the simple formula; the true behaviour carries extra powers of n "
                         "that are not computed here",
                         v.multiplicity);
    case K::DegenerateLeadingCoefficient:
      return fmt::format("the leading coefficient p_{}(n) has degree below the maximum over the coefficients, so the "
                         "characteristic polynomial has degree {} < {} and a root has escaped to infinity; this is "
                         "outside Poincaré's theorem and needs the full Birkhoff–Trjitzinsky theory",
                         v.order, v.deg_chi, v.order);
    case K::EventuallyZero:
      return fmt::format("the sequence is zero for every index from {} on, so it has no growth rate", v.zero_from);
  }
  return {};
}

// Trial division up to the square root, collecting each divisor with its cofactor, then sorting:
// 12 gives 1, 2, 3, 4, 6, 12. Callers cap m at 2^34, which bounds the loop at 2^17 steps. For m =
// 0 the list is empty.
std::vector<uint64_t> divisors(uint64_t m) {
  std::vector<uint64_t> out;
  for (uint64_t j = 1; j * j <= m; ++j)
    if (m % j == 0) {
      out.push_back(j);
      // The square root of a perfect square is its own cofactor and must be listed once, as 6 is
      // for 36.
      if (j != m / j) out.push_back(m / j);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Locates the roots in doubles, sorted by falling modulus, with exact multiplicities. There are
// three ways to end without roots: an error when the budget stops the work, nothing when factoring
// or root finding has no answer, and an empty list when the polynomial has degree below 1.
std::expected<std::optional<std::vector<CharacteristicRoot>>, budget::BudgetError> check_characteristic_roots(
    const Poly& chi_in) {
  Poly chi = qgcd::trimmed(chi_in);
  if (qgcd::degree(chi) < 1) return std::vector<CharacteristicRoot>{};
  chi = groebner::fglm::div_by_scalar(chi, chi.back());
  // Each squarefree factor has simple roots only, so the numeric search and the Newton steps avoid
  // the poor accuracy of multiple roots. The multiplicity comes from the factor: (t − 2)²·(t − 1)
  // gives the root 2 with multiplicity 2 from one factor and 1 with multiplicity 1 from the other.
  auto sf = qgcd::squarefree_factors_or_stop(chi);
  if (!sf) return std::unexpected(std::move(sf.error()));
  if (!*sf) return std::nullopt;
  const SquarefreeFactors& factors = **sf;
  std::vector<CharacteristicRoot> out;
  for (const auto& [f, m] : factors) {
    std::vector<double> dc;
    for (const Rational& x : f) dc.push_back(to_double(x));
    auto checked = fps::asymptotic_common::complex_roots_or_stop(dc);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const auto& rs = *checked;
    if (!rs) return std::nullopt;
    for (const auto& r0 : *rs) {
      std::complex<double> z(r0.re, r0.im);
      // Up to eight Newton steps polish each root against the double coefficients of its own
      // factor.
      for (int step = 0; step < 8; ++step) {
        std::complex<double> p = 0, dp = 0;
        for (std::size_t i = dc.size(); i-- > 0;) {
          // Horner's rule for the value and the derivative in one pass; dp has to be updated first
          // because it uses p from before this step. For t² − 2 at z = 1.5 the loop ends with p =
          // 0.25 and dp = 3, so z moves to about 1.4167.
          dp = dp * z + p;
          p = p * z + dc[i];
        }
        if (std::abs(dp) < 1e-300) break;
        const std::complex<double> delta = p / dp;
        z -= delta;
        // The bound lies below double precision, so an early exit needs a correction too small to
        // move a root of ordinary size. Otherwise the step cap ends the loop.
        if (std::abs(delta) < (std::abs(z) + 1) * 1e-18) break;
      }
      out.push_back({z.real(), z.imag(), std::hypot(z.real(), z.imag()), m});
    }
  }
  // Callers take the first entry as the dominant root and the second as its nearest rival, so the
  // falling order is part of the contract.
  std::stable_sort(out.begin(), out.end(),
                   [](const CharacteristicRoot& x, const CharacteristicRoot& y) { return x.modulus > y.modulus; });
  return out;
}


namespace {

// The dominant roots of chi decided on enclosures: every squarefree factor's
// roots are isolated in pairwise disjoint complex balls (acb_poly_find_roots
// answering the factor's degree), at 128 bits, then 256, ... up to 4096 bits.
// count is the number of distinct roots whose modulus ball meets the largest
// modulus ball (the factors are coprime, so balls of different factors hold
// different roots); a count of 1 proves that root's modulus larger than every
// other, and `top` (its ball) and `multiplicity` are then that root's. A
// count of two or more is a set the enclosures could not separate at 4096
// bits. Nothing when the roots were never isolated; the stop when the budget
// stopped a gcd or a precision step.
// The largest degree of chi whose roots are enclosed: root finding at
// 4096 bits polls nothing, and stays below a few milliseconds up to here.
constexpr std::size_t kMaxEnclosedDegree = 24;

struct DominantEnclosure {
  uint64_t count = 0;
  uint64_t multiplicity = 0;
  acb::Acb top;
};

std::expected<std::optional<DominantEnclosure>, Failure> enclosed_dominant(const Poly& chi_in) {
  Poly chi = qgcd::trimmed(chi_in);
  if (qgcd::degree(chi) < 1) return std::nullopt;
  chi = groebner::fglm::div_by_scalar(chi, chi.back());
  auto checked_sf = qgcd::squarefree_factors_or_stop(chi);
  if (!checked_sf) return std::unexpected(Failure::stopped(checked_sf.error()));
  if (!*checked_sf) return std::nullopt;
  const SquarefreeFactors& sf = **checked_sf;
  std::size_t degree = 0;
  // Multiplicities are left out of the sum, so the degree limit applies to the number of distinct
  // roots.
  for (const auto& f : sf) degree += static_cast<std::size_t>(qgcd::degree(f.first));
  if (degree > kMaxEnclosedDegree) return std::nullopt;
  std::optional<DominantEnclosure> best;
  // The balls of the previous precision start the next one.
  std::vector<acb::AcbVec> prev;
  for (slong prec = 128; prec <= 4096; prec *= 2) {
    // The root finder does not poll, so the budget is consulted once before each precision level.
    if (auto polled = budget::poll(); !polled) return std::unexpected(Failure::stopped(polled.error()));
    std::vector<acb::AcbVec> balls;
    std::vector<uint64_t> mult;
    bool isolated = true;
    for (const auto& [f, m] : sf) {
      // Scaling a factor to integer coefficients leaves its roots in place and lets it be
      // converted afresh at each precision, without carrying over rounding from the level before.
      const std::vector<Integer> z = qgcd::to_integer_coefficients(f);
      fmpz_poly_t zp;
      fmpz_poly_init(zp);
      fmpz_t c;
      fmpz_init(c);
      for (std::size_t i = 0; i < z.size(); ++i) {
        fmpz_set_mpz(c, z[i].get());
        fmpz_poly_set_coeff_fmpz(zp, static_cast<slong>(i), c);
      }
      fmpz_clear(c);
      acb_poly_t ap;
      acb_poly_init(ap);
      acb_poly_set_fmpz_poly(ap, zp, prec);
      fmpz_poly_clear(zp);
      const slong deg = acb_poly_degree(ap);
      acb::AcbVec out(static_cast<std::size_t>(deg));
      const std::size_t k = balls.size();
      // On the first pass there are no earlier balls and the null start lets the root finder
      // choose its own initial points. Later passes rely on the factors being visited in the same
      // order, so that index k means the same factor.
      acb_srcptr start = k < prev.size() ? prev[k].data() : nullptr;
      const slong found = acb_poly_find_roots(out.data(), ap, start, 0, prec);
      acb_poly_clear(ap);
      balls.push_back(std::move(out));
      mult.push_back(m);
      // The finder returns how many roots it has isolated. One factor falling short is enough to
      // make the whole level unusable.
      if (found != deg) isolated = false;
    }
    // Done before the isolation test so that even a failed level supplies starting points for the
    // next. The root pointers collected below refer to this storage, which must stay unchanged
    // while they are in use.
    prev = std::move(balls);
    if (!isolated) continue;
    std::vector<std::pair<acb_srcptr, uint64_t>> roots;
    for (std::size_t k = 0; k < prev.size(); ++k)
      for (std::size_t i = 0; i < prev[k].size(); ++i) roots.emplace_back(prev[k].at(i), mult[k]);
    if (roots.empty()) return std::nullopt;
    std::vector<acb::Arb> mod(roots.size());
    std::size_t t = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      acb_abs(mod[i].get(), roots[i].first, prec);
      // Midpoints only nominate a candidate for the largest modulus. The proof comes from the
      // overlap count that follows.
      if (arf_cmp(arb_midref(mod[i].get()), arb_midref(mod[t].get())) > 0) t = i;
    }
    // The candidate overlaps itself, so the count is at least 1. If it is exactly 1, every other
    // modulus ball is disjoint from the candidate's and has a smaller midpoint, so it lies
    // entirely below.
    uint64_t count = 0;
    for (std::size_t i = 0; i < roots.size(); ++i)
      if (arb_overlaps(mod[i].get(), mod[t].get())) ++count;
    // Each isolated level replaces the earlier answer. When no level separates the moduli, the
    // count from the last isolated one is what the caller gets.
    best.emplace();
    best->count = count;
    best->multiplicity = roots[t].second;
    // The ball is copied because its source is replaced at the next precision.
    acb_set(best->top.get(), roots[t].first);
    if (count == 1) break;
    // A non-real root shares its modulus with its conjugate, a root in
    // another ball whose modulus ball is the same: two meeting balls, one of
    // them off the real axis, are that pair, and no precision separates them.
    if (count == 2 && !arb_contains_zero(acb_imagref(roots[t].first))) break;
  }
  return best;
}

}  // namespace

// Looks for a rational root near rho using the rational root theorem: in lowest terms its
// numerator divides the lowest non-zero coefficient and its denominator divides the leading one.
// For 2t² − 3t + 1 the candidates are ±1 and ±1/2, and rho near 1 gives 1. An empty result can
// also mean that a coefficient was too large to search, so it does not prove rho irrational.
std::optional<Rational> exact_rational_root(const Poly& chi_in, double rho) {
  const Poly chi = qgcd::trimmed(chi_in);
  if (qgcd::degree(chi) < 1) return std::nullopt;
  const std::vector<Integer> z = qgcd::to_integer_coefficients(chi);
  // Low zero coefficients are a power of t dividing the polynomial. Skipping them leaves a
  // non-zero constant term for the divisor search.
  std::size_t lo = 0;
  while (lo < z.size() && z[lo].sign() == 0) ++lo;
  if (lo == z.size()) return std::nullopt;
  auto small = [](const Integer& x) -> std::optional<uint64_t> {
    Integer a;
    mpz_abs(a.get(), x.get());
    // The cap keeps trial division short. A larger coefficient ends the search without an answer.
    if (!a.fits_u64() || a.to_u64() < 1 || a.to_u64() > (uint64_t{1} << 34)) return std::nullopt;
    return a.to_u64();
  };
  auto a0 = small(z[lo]), ad = small(z.back());
  if (!a0 || !ad) return std::nullopt;
  // Zero is not among the divisor quotients, so it needs its own branch. It applies when t divides
  // the polynomial and rho is within 1e-6 of zero.
  if (lo > 0 && std::fabs(rho) <= std::max(std::fabs(rho), 1.0) * 1e-6) return Rational(0, 1);
  const double tau = std::max(std::fabs(rho), 1.0) * 1e-6;
  std::optional<Rational> best;
  double best_d = INFINITY;
  for (uint64_t r : divisors(*a0))
    for (uint64_t s : divisors(*ad))
      for (int sg : {1, -1}) {
        const Rational q(Integer(static_cast<long>(sg) * static_cast<long>(r)), Integer(static_cast<long>(s)));
        const double dq = std::fabs(to_double(q) - rho);
        // The cheap distance test comes before the exact evaluation. Requiring a strictly smaller
        // distance also skips repeats of a root already found, such as 2/2 after 1/1.
        if (dq > tau || dq >= best_d) continue;
        // Closeness is not enough: a candidate counts only if the polynomial vanishes there in
        // exact arithmetic.
        if (!qgcd::eval_at(chi, q).is_zero()) continue;
        best = q;
        best_d = dq;
      }
  return best;
}

// Returns the integer zeros from start upward, in rising order, and whether the list is complete.
// A non-zero integer zero divides the lowest non-zero coefficient: n² − 3n with start 0 records 0
// first, then tests ±1 and ±3 and keeps 3, giving [0, 3]. With an oversized coefficient the flag
// is false and the list holds at most the zero at 0.
std::pair<std::vector<int64_t>, bool> leading_integer_zeros(const Poly& p_in, int64_t start) {
  const Poly p = qgcd::trimmed(p_in);
  if (qgcd::degree(p) < 1) return {{}, true};
  const std::vector<Integer> z = qgcd::to_integer_coefficients(p);
  std::vector<int64_t> out;
  if (z[0].sign() == 0 && start <= 0) out.push_back(0);
  std::size_t lo = 0;
  while (lo < z.size() && z[lo].sign() == 0) ++lo;
  Integer a;
  mpz_abs(a.get(), z[lo].get());
  if (!a.fits_u64() || a.to_u64() < 1 || a.to_u64() > (uint64_t{1} << 34)) return {out, false};
  for (uint64_t d : divisors(a.to_u64()))
    for (int64_t cand : {static_cast<int64_t>(d), -static_cast<int64_t>(d)}) {
      if (cand < start || std::find(out.begin(), out.end(), cand) != out.end()) continue;
      if (qgcd::eval_at(p, Rational(Integer(cand))).is_zero()) out.push_back(cand);
    }
  // The caller reads the last entry as the largest zero, so the order matters beyond display.
  std::sort(out.begin(), out.end());
  return {out, true};
}

// An imaginary part below 1e-12 is treated as numerical noise and dropped. Otherwise the format
// forces a sign on it, so the two parts join without a separate operator.
std::string format_roots(std::span<const CharacteristicRoot> roots) {
  std::string out;
  for (const CharacteristicRoot& r : roots) {
    if (!out.empty()) out += ", ";
    std::string t = std::fabs(r.im) < 1e-12 ? fmt::format("{:.12f}", r.re) : fmt::format("{:.12f}{:+.12f}i", r.re, r.im);
    if (r.multiplicity >= 2) t = fmt::format("{} (multiplicity {})", t, r.multiplicity);
    out += t;
  }
  return out;
}

// The coefficient at position i multiplies u(n + i), and the supplied terms begin at u(start).
// Unusable input and budget stops come back as failures, whereas a recurrence with no single
// growth law is a normal result with a verdict saying why. The steps depend on one another:
// verdict, then ρ and α, then the exact terms, then the fit, then the hypotheses that describe
// what the earlier steps settled.
std::expected<RecurrenceAsymptotics, fps::AsymptoticFailure> asymptotics_from_recurrence(
    std::span<const ExprId> coeffs, ExprId n, const std::optional<std::vector<Rational>>& terms, int64_t start,
    ExprPool& pool) {
  using K = RecurrenceVerdict::Kind;
  RecurrenceAsymptotics r;
  r.n = n;
  if (coeffs.size() < 2) return std::unexpected(Failure::of(Failure::Kind::BadTermCount));
  std::vector<Poly> p;
  for (ExprId c : coeffs) {
    auto read = fps::asymptotic_common::to_fraction_or_stop(c, n, pool);
    if (!read) return std::unexpected(Failure::stopped(read.error()));
    const std::optional<RatFn>& f = *read;
    if (!f) return std::unexpected(Failure::of(Failure::Kind::UnsupportedScale));
    const Poly den = qgcd::trimmed(f->den);
    // A denominator that still depends on n is refused. A constant one is divided out so that each
    // p[i] is a plain polynomial.
    if (qgcd::degree(den) != 0) return std::unexpected(Failure::of(Failure::Kind::UnsupportedScale));
    p.push_back(qgcd::trimmed(qgcd::scale(f->num, Rational(1, 1) / den[0])));
  }
  while (p.size() > 2 && p.back().empty()) p.pop_back();
  // Zero top coefficients were dropped while more than two remained, so this catches a recurrence
  // whose last remaining coefficient is zero and which has nothing to solve for.
  if (p.back().empty()) return std::unexpected(Failure::of(Failure::Kind::BadTermCount));
  const std::size_t J = p.size() - 1;
  std::size_t D = 0;
  for (const Poly& q : p) D = std::max<std::size_t>(D, q.empty() ? 0 : q.size() - 1);
  r.order = J;
  r.coefficient_degree = D;
  r.derivation.push_back(fmt::format("recurrence of order {} with coefficient polynomials of degree at most {}", J, D));
  for (std::size_t i = 0; i <= J; ++i) {
    // χ collects the coefficients of n^D and χ₁ those of n^(D−1). For (n + 1)·u(n + 1) − (4n +
    // 2)·u(n) = 0 this gives D = 1, χ = t − 4 and χ₁ = t − 2.
    r.chi.push_back(qgcd::coeff(p[i], static_cast<long>(D)));
    r.chi1.push_back(D == 0 ? Rational(0, 1) : qgcd::coeff(p[i], static_cast<long>(D - 1)));
  }
  r.chi = qgcd::trimmed(r.chi);
  r.chi1 = qgcd::trimmed(r.chi1);
  r.derivation.push_back("characteristic polynomial χ(t) = " + poly_text(r.chi));
  std::tie(r.singular_indices, r.singular_indices_complete) = leading_integer_zeros(p[J], start);
  if (!r.singular_indices.empty()) {
    std::string l;
    for (int64_t x : r.singular_indices) l += (l.empty() ? "" : ", ") + std::to_string(x);
    r.derivation.push_back(fmt::format(
        "the leading coefficient p_{}(n) vanishes at n ∈ [{}]; Poincaré–Perron is applied beyond the largest of them", J,
        l));
  }
  bool derived_law = false;
  // Filled only when a near tie was resolved by enclosures. The exact root found later must then
  // lie inside this ball.
  std::optional<acb::Acb> dominant_ball;
  if (qgcd::coeff(p[J], static_cast<long>(D)).is_zero()) {
    const uint64_t dchi = r.chi.empty() ? 0 : r.chi.size() - 1;
    // The initialiser is positional: kind, count, modulus, multiplicity, degree of χ, order, first
    // zero index.
    r.verdict = RecurrenceVerdict{K::DegenerateLeadingCoefficient, 0, 0, 0, dchi, J, 0};
    auto roots = check_characteristic_roots(r.chi);
    if (!roots) return std::unexpected(Failure::stopped(roots.error()));
    // In this branch the roots are for information, so a search without an answer leaves an empty
    // list instead of failing the call.
    r.roots = roots->value_or(std::vector<CharacteristicRoot>{});
    r.derivation.push_back(fmt::format("deg p_{} = {} < {}, so deg χ = {} < {}", J,
                                       p[J].empty() ? 0 : p[J].size() - 1, D, dchi, J));
  } else {
    auto checked = check_characteristic_roots(r.chi);
    if (!checked) return std::unexpected(Failure::stopped(checked.error()));
    std::optional<std::vector<CharacteristicRoot>>& roots = *checked;
    // If every root is zero, as for χ = t^J, there is no ρ whose logarithm or powers could
    // describe the growth.
    if (!roots || roots->empty() || !((*roots)[0].modulus > 0))
      return std::unexpected(Failure::of(Failure::Kind::UnsupportedScale));
    r.roots = std::move(*roots);
    r.derivation.push_back("roots of χ, modulus-descending: " + format_roots(r.roots));
    const double M = r.roots[0].modulus, tau = M * 1e-6;
    uint64_t count = 0;
    for (const auto& x : r.roots)
      if (std::fabs(x.modulus - M) <= tau) ++count;
    if (count >= 2) {
      // Moduli within the double tolerance are not equal moduli: decide on
      // enclosures. A proved unique dominant root moves to the front (its
      // double modulus may tie with or fall below a neighbour's).
      auto e = enclosed_dominant(r.chi);
      if (!e) return std::unexpected(std::move(e.error()));
      if (*e && (*e)->count == 1) {
        count = 1;
        acb_srcptr b = (*e)->top.get();
        const double re = arf_get_d(arb_midref(acb_realref(b)), ARF_RND_NEAR);
        const double im = arf_get_d(arb_midref(acb_imagref(b)), ARF_RND_NEAR);
        std::size_t pick = 0;
        double gap = INFINITY;
        for (std::size_t i = 0; i < r.roots.size(); ++i) {
          // The ball has to be matched to an entry of the double list. Requiring the same
          // multiplicity keeps a close neighbour from another squarefree factor from being chosen.
          if (r.roots[i].multiplicity != (*e)->multiplicity) continue;
          const double d = std::hypot(r.roots[i].re - re, r.roots[i].im - im);
          if (d < gap) {
            gap = d;
            pick = i;
          }
        }
        CharacteristicRoot chosen = r.roots[pick];
        chosen.re = re;
        chosen.im = 0;  // alone on its modulus, so its own conjugate
        chosen.modulus = std::fabs(re);
        r.roots.erase(r.roots.begin() + static_cast<std::ptrdiff_t>(pick));
        // Later steps read the dominant root at position 0 and its rival at position 1, so the
        // proved root is moved to the front and the others keep their order.
        r.roots.insert(r.roots.begin(), chosen);
        dominant_ball.emplace();
        acb_set(dominant_ball->get(), b);
      } else if (*e) {
        // The enclosure count replaces the tolerance count. If the enclosures gave no answer at
        // all, the tolerance count stands and leads to the equal-modulus verdict.
        count = (*e)->count;
      }
    }
    const CharacteristicRoot& top = r.roots[0];
    // The tests go from the strongest obstacle down. A lone root off the real axis is also
    // reported as two equal moduli, because χ has rational coefficients and its conjugate must be
    // a root too.
    if (count >= 2) r.verdict = RecurrenceVerdict{K::EqualModulusRoots, count, M, 0, 0, J, 0};
    else if (top.multiplicity >= 2) r.verdict = RecurrenceVerdict{K::RepeatedDominantRoot, 0, 0, top.multiplicity, 0, J, 0};
    else if (std::fabs(top.im) > tau) r.verdict = RecurrenceVerdict{K::EqualModulusRoots, 2, M, 0, 0, J, 0};
    else {
      r.verdict = RecurrenceVerdict{K::SingleDominantRoot, 0, 0, 0, 0, J, 0};
      derived_law = true;
    }
    if (!derived_law) r.derivation.push_back(verdict_message(r.verdict));
  }
  if (derived_law) {
    const double rho = r.roots[0].re;
    r.growth_rate_exact = exact_rational_root(r.chi, rho);
    // A rational root near rho is the dominant root only when it lies in the
    // dominant root's enclosure (the enclosure isolates that root).
    if (r.growth_rate_exact && dominant_ball) {
      fmpq_t q;
      fmpq_init(q);
      fmpq_set_mpq(q, r.growth_rate_exact->get());
      if (!arb_contains_fmpq(acb_realref(dominant_ball->get()), q) ||
          !arb_contains_zero(acb_imagref(dominant_ball->get())))
        r.growth_rate_exact.reset();
      fmpq_clear(q);
    }
    const Poly dchi = qgcd::derivative(r.chi);
    if (r.growth_rate_exact) {
      const Rational& q = *r.growth_rate_exact;
      // Putting ρ^n·n^α into the recurrence turns u(n + i) into ρ^(n+i)·n^α·(1 + α·i/n + …), and
      // the terms of order n^(D−1) cancel when χ₁(ρ) + α·ρ·χ'(ρ) = 0. For χ = t − 4 and χ₁ = t − 2
      // this gives α = −2/(4·1) = −1/2.
      const Rational l = q * qgcd::eval_at(dchi, q);
      if (!l.is_zero()) r.polynomial_exponent_exact = -qgcd::eval_at(r.chi1, q) / l;
    }
    r.growth_rate = r.growth_rate_exact ? to_double(*r.growth_rate_exact) : rho;
    if (r.polynomial_exponent_exact) {
      r.polynomial_exponent = to_double(*r.polynomial_exponent_exact);
    } else {
      auto ev = [](const Poly& q, double x) {
        double acc = 0;
        for (std::size_t i = q.size(); i-- > 0;) acc = acc * x + to_double(q[i]);
        return acc;
      };
      const double l = rho * ev(dchi, rho);
      // The numeric formula divides by ρ·χ'(ρ), so a zero or non-finite value leaves α undefined
      // and the call fails.
      if (l == 0 || !std::isfinite(l)) return std::unexpected(Failure::of(Failure::Kind::UnsupportedScale));
      const double a = -ev(r.chi1, rho) / l;
      if (!std::isfinite(a)) return std::unexpected(Failure::of(Failure::Kind::UnsupportedScale));
      r.polynomial_exponent = a;
    }
    r.derivation.push_back(r.growth_rate_exact
                               ? fmt::format("dominant root ρ = {} (exact), simple", rational_text(*r.growth_rate_exact))
                               : fmt::format("dominant root ρ ≈ {:.15f} , simple", rho));
    r.derivation.push_back(
        r.polynomial_exponent_exact
            ? fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) = {} (exact)",
                          rational_text(*r.polynomial_exponent_exact))
            : fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) ≈ {:.15f}", *r.polynomial_exponent));
  }

  // Run the terms forward exactly.
  std::vector<Rational> u;
  const int64_t base = std::max<int64_t>(start, 0), target = base + kFitReach;
  bool ran_short = false;
  int64_t reached = start - 1;
  if (terms && derived_law) {
    u = *terms;
    // One step reads J earlier terms, so with fewer supplied nothing can be computed.
    if (u.size() >= J) {
      while (start + static_cast<int64_t>(u.size()) <= target) {
        if (auto polled = budget::poll(); !polled) return std::unexpected(Failure::stopped(polled.error()));
        const int64_t m = start + static_cast<int64_t>(u.size());
        // Solving for u(m) uses the recurrence at n0 = m − J, where the leading coefficient
        // multiplies u(n0 + J). For Fibonacci coefficients {−1, −1, 1} and terms 0, 1 the first
        // pass has m = 2, n0 = 0, s = −1 and a new term of 1.
        const int64_t n0 = m - static_cast<int64_t>(J);
        const Rational nq{Integer(n0)};
        const Rational lead = qgcd::eval_at(p[J], nq);
        // With a zero leading coefficient the recurrence does not determine the next term, so the
        // run stops here and counts as short if the target is not reached.
        if (lead.is_zero()) break;
        Rational s(0, 1);
        const std::size_t off = static_cast<std::size_t>(n0 - start);
        for (std::size_t i = 0; i < J; ++i) s += qgcd::eval_at(p[i], nq) * u[off + i];
        const Rational next = -s / lead;
        // Tested before the term is stored, so an oversized value does not feed the next step.
        if (mpz_sizeinbase(next.num_ptr(), 2) > kTermBits || mpz_sizeinbase(next.den_ptr(), 2) > kTermBits) break;
        u.push_back(next);
      }
      reached = start + static_cast<int64_t>(u.size()) - 1;
      ran_short = reached < target;
    }
    // Eventually zero.
    if (u.size() >= J + 1 && std::all_of(u.end() - static_cast<std::ptrdiff_t>(J + 1), u.end(),
                                         [](const Rational& x) { return x.is_zero(); })) {
      // After J consecutive zeros, each further term computed from the recurrence is zero too.
      // Walking back over the trailing zeros finds where they begin: terms 1, 2, 0, 0, 0 from
      // start 0 give zero_from = 2.
      std::size_t last = u.size();
      while (last > 0 && u[last - 1].is_zero()) --last;
      r.verdict = RecurrenceVerdict{K::EventuallyZero, 0, 0, 0, 0, J, start + static_cast<int64_t>(last)};
      // The law belongs to the recurrence's generic solution, not to this sequence, so ρ and α are
      // withdrawn and the cleared flag keeps the fit from running.
      r.growth_rate.reset();
      r.polynomial_exponent.reset();
      r.growth_rate_exact.reset();
      r.polynomial_exponent_exact.reset();
      derived_law = false;
      r.derivation.push_back(verdict_message(r.verdict));
    }
  }
  if (derived_law && terms) {
    if (terms->size() < J) {
      r.derivation.push_back(fmt::format(
          "no connection constant: {} initial terms were supplied and {} are needed to run the recurrence forward",
          terms->size(), J));
    } else if (ran_short) {
      r.derivation.push_back(fmt::format(
          "no connection constant: the recurrence could only be run forward to n = {}, short of the n = {} the fit "
          "needs — the leading coefficient vanishes at an integer in range, or the terms outgrew the size cap",
          reached, target));
    } else if (const double lag = subdominant_share(r.roots, base + 256); lag > 1e-3) {
      // A component along a root of nearly the dominant modulus decays too
      // slowly to leave the terms by N = 1024: the fits at three indices
      // would read the sum of the components as the constant, and the two
      // extrapolations agree because that sum barely moves.
      r.derivation.push_back(fmt::format(
          "no connection constant: the next characteristic root's modulus is {} of the dominant one, so at N = {} "
          "a component along it is still {} of one along the dominant root and a fit there does not separate them",
          fixed_shortest(r.roots[1].modulus / r.roots[0].modulus), base + 256, display::exponent_text(lag, 3)));
    } else {
      // The second triple is the first at half the indices. Two extrapolations from different
      // distances give a measure of how far the constant still moves.
      const std::array<int64_t, 3> t1{base + 256, base + 512, base + 1024}, t2{base + 128, base + 256, base + 512};
      auto C1 = triple_constant(u, start, t1, r);
      auto C2 = triple_constant(u, start, t2, r);
      if (!C1 || !C2) {
        // Unsettled ratios do not make the component zero: a component of
        // 10^-60 along rho = 2 is hidden below a constant one up to N = 200.
        // With constant coefficients and a rational rho it is decided
        // exactly: v = h(S) u, h = chi / (t - rho), has v(n + 1) = rho v(n),
        // and the component is zero exactly when v(start) is.
        bool zero = false, decided = false;
        if (D == 0 && r.growth_rate_exact) {
          decided = true;
          const Rational& q = *r.growth_rate_exact;
          std::vector<Rational> h(J);
          Rational carry(0, 1);
          for (std::size_t i = J; i-- > 0;) {
            // Synthetic division of χ by t − ρ, from the top coefficient down; the remainder is
            // zero because ρ is an exact root. For t² − 3t + 2 and ρ = 2 it gives h = {−1, 1},
            // that is t − 1.
            carry = carry * q + qgcd::coeff(r.chi, static_cast<long>(i + 1));
            h[i] = carry;
          }
          Rational v(0, 1);
          // With h = {−1, 1} the constant sequence 1, 1 gives 0, so it has no component along ρ =
          // 2, while 1, 2 gives 1 and does.
          for (std::size_t i = 0; i < J; ++i) v += h[i] * u[i];
          zero = v.is_zero();
        }
        if (zero) {
          // This field has three states: false for a component proved zero, true once both triples
          // gave a constant, and empty when neither was established.
          r.follows_dominant_root = false;
          r.derivation.push_back(
              "the sequence does not follow the dominant characteristic root: (χ(S)/(S − ρ)) u vanishes at the first "
              "index, exactly, so its dominant component is zero and no connection constant is claimed");
        } else {
          r.derivation.push_back(decided ? "u(N)/(ρ^N·N^α) does not settle for N ≤ 1024, so no connection constant is "
                                           "claimed, though the sequence's component along the dominant root is not "
                                           "zero: (χ(S)/(S − ρ)) u does not vanish at the first index"
                                         : "u(N)/(ρ^N·N^α) does not settle for N ≤ 1024, so no connection constant is "
                                           "claimed; whether the sequence's component along the dominant root is zero "
                                           "is not decided");
        }
      } else {
        r.follows_dominant_root = true;
        const double mx = std::max(std::fabs(*C1), std::fabs(*C2));
        // The move is measured against the larger of the two constants: 2.000 and 1.999 give a
        // drift of 0.0005, which is within the limit.
        const double drift = mx > 0 ? std::fabs(*C1 - *C2) / mx : 0;
        // The fit is recorded even when it has not converged, because the hypotheses quote its
        // drift in both cases.
        r.fit = ConnectionFit{drift <= 1e-3 ? ConnectionFit::Status::Converged : ConnectionFit::Status::NotConverged,
                              *C1, base + 1024, *C2, base + 512, drift};
        r.derivation.push_back(fmt::format(
            "connection constant fitted from the exact terms at N = {}: C = {} (refit at N = {} gave {}, a relative "
            "move of {})",
            index_list(t1), fixed_shortest(*C1), index_list(t2), fixed_shortest(*C2), display::exponent_text(drift, 3)));
        if (r.fit.status == ConnectionFit::Status::Converged) {
          std::vector<double> pts, ref;
          bool ok = true;
          // None of these offsets occurs in the fitting triples, so the constant is compared with
          // samples that did not help to produce it.
          for (int64_t off : {80, 160, 320, 640}) {
            auto q = log_ratio(u, start, base + off, r);
            if (!q) {
              ok = false;
              break;
            }
            pts.push_back(static_cast<double>(base + off));
            ref.push_back(q->sign * std::exp(q->L));
          }
          // Both sides of the gate are ratios with ρ^N·N^α divided out, so the prediction is the
          // same constant at each point.
          const std::vector<std::vector<double>> rows{std::vector<double>(pts.size(), *C1)};
          if (ok && fps::numeric_gate(ref, rows) >= 1) {
            r.verification = fps::verification_points(pts, ref, rows, 1);
            std::vector<ExprId> f{float_to_expr(pool, *C1)};
            f.push_back(pool.pow(r.growth_rate_exact ? rational_node(pool, *r.growth_rate_exact)
                                                     : float_to_expr(pool, *r.growth_rate),
                                 n));
            // With α = 0, as when the coefficients are constant, the factor n^0 is left out of the
            // product.
            if (*r.polynomial_exponent != 0)
              f.push_back(pool.pow(n, r.polynomial_exponent_exact ? rational_node(pool, *r.polynomial_exponent_exact)
                                                                  : float_to_expr(pool, *r.polynomial_exponent)));
            auto leading = rules::simplified_or_stop(pool.mul(std::move(f)), pool);
            if (!leading) return std::unexpected(Failure::stopped(std::move(leading.error())));
            r.leading_term = *leading;
            r.derivation.push_back(fmt::format("u(n) ~ C·ρⁿ·n^α with the derived ρ, α and the fitted C = {}",
                                               fixed_shortest(*C1)));
          } else {
            r.derivation.push_back("the fitted constant did not survive the numeric gate, so no leading term is emitted");
          }
        }
      }
    }
  }

  // Hypotheses.
  using H = fps::Hypothesis;
  r.hypotheses.push_back(H::checked("every coefficient of the recurrence is a polynomial in n with rational "
                                    "coefficients, so the characteristic polynomial is exact"));
  // Three outcomes are kept apart: the search was cut off, zeros were found, or their absence was
  // proved. The first is recorded as an assumption, the other two as checked facts.
  if (!r.singular_indices_complete) {
    r.hypotheses.push_back(H::assumed(fmt::format("the leading coefficient p_{}(n) was not proved free of integer "
                                                  "zeros: its coefficients were too large to factor within the search "
                                                  "cap",
                                                  J)));
  } else if (!r.singular_indices.empty()) {
    std::string l;
    for (int64_t x : r.singular_indices) l += (l.empty() ? "" : ", ") + std::to_string(x);
    r.hypotheses.push_back(H::checked(fmt::format("the leading coefficient p_{}(n) is non-zero for every integer n > "
                                                  "{}; its integer zeros were enumerated exactly and are [{}]",
                                                  J, r.singular_indices.back(), l)));
  } else {
    r.hypotheses.push_back(H::checked(fmt::format("the leading coefficient p_{}(n) is non-zero for every integer n ≥ "
                                                  "{}; its integer zeros were enumerated exactly and there are none",
                                                  J, start)));
  }
  r.hypotheses.push_back(H::checked("the multiplicity of every characteristic root is exact — it is read off the "
                                    "squarefree decomposition of χ over ℚ, not from clustering numeric roots"));
  r.hypotheses.push_back(H::assumed("the roots of χ were located numerically, so the separation of their moduli — "
                                    "which is what decides whether Poincaré–Perron applies — is judged against a "
                                    "relative tolerance of 1e-6 rather than proved; moduli closer than that are "
                                    "compared on enclosures of the roots"));
  r.hypotheses.push_back(H::checked(r.verdict.kind == K::SingleDominantRoot
                                        ? std::string("the growth rate ρ and the polynomial exponent α are derived from "
                                                      "the recurrence by Poincaré–Perron; neither of them was fitted")
                                        : verdict_message(r.verdict)));
  // Comparing with an optional holding false matches a component proved zero. The plain negation
  // in the next branch tests for an empty optional, so the two conditions are not interchangeable.
  if (r.follows_dominant_root == std::optional<bool>(false))
    r.hypotheses.push_back(H::checked("the sequence's component along the dominant characteristic root is zero — it "
                                      "grows more slowly than the recurrence's generic solution, so ρ is not its "
                                      "growth rate"));
  else if (!r.follows_dominant_root)
    r.hypotheses.push_back(H::assumed(
        "the sequence's component along the dominant characteristic root is non-zero; Poincaré's conclusion is only "
        "that u(n+1)/u(n) tends to *some* root, and this was not checked — no terms were supplied, the verdict left "
        "no dominant root to check against, or u(N)/(ρ^N·N^α) did not settle by N = 1024"));
  else
    r.hypotheses.push_back(H::checked("the sequence's component along the dominant characteristic root is non-zero: "
                                      "u(N)/(ρ^N·N^α) was computed from the exact terms and settles"));
  if (r.fit.status == ConnectionFit::Status::NoFit)
    r.hypotheses.push_back(H::checked("no numerically fitted connection constant is part of this result"));
  else if (r.fit.status == ConnectionFit::Status::Converged)
    r.hypotheses.push_back(H::assumed(fmt::format(
        "the connection constant was fitted numerically from the exact terms, not derived; extrapolating again from a "
        "smaller triple of indices moved it by {} relative, within the 1e-3 required",
        display::exponent_text(r.fit.drift, 3))));
  else
    r.hypotheses.push_back(H::checked(fmt::format(
        "no connection constant is claimed: the two extrapolations disagree by {} relative, so the fit has not "
        "converged",
        display::exponent_text(r.fit.drift, 3))));
  return r;
}

}  // namespace tessaryn::asymptotics

namespace tessaryn::recurrence_asymptotics {

// Carries over at most one asymptotic term and leaves the list empty when no leading term was
// emitted. The verdict, ρ and α have no fields of their own here and reach the reader through the
// derivation and hypothesis texts. The rigor level is the same for each result.
fps::AsymptoticReport to_report(const asymptotics::RecurrenceAsymptotics& r) {
  fps::AsymptoticReport out;
  out.method = "poincare-perron";
  out.variable = r.n;
  if (r.leading_term) out.terms.push_back(*r.leading_term);
  out.rigor = fps::Rigor::NumericallyConsistent;
  out.hypotheses = r.hypotheses;
  out.verification = r.verification;
  out.derivation = r.derivation;
  return out;
}

}  // namespace tessaryn::recurrence_asymptotics

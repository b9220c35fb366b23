// The residue route: the integral of a rational function over the whole
// real line in closed form.
//
// The denominator is made even and positive (Q(x) Q(-x)), the numerator
// reduced to its even part, and half the denominator's degree m decides the
// evaluator: a closed formula for m = 1 and m = 2, and for m >= 3 a spectral
// factorisation of the rotated denominator D(i s) into a Hurwitz factor and
// its mirror followed by an exact linear solve whose answer is a rational
// multiple of pi; when that factor is not rational, a split of the
// denominator into even factors over Q by partial fractions, each piece
// evaluated the same way. Every value is checked against a rigorous
// enclosure of the same integral.
#include <fmt/format.h>

#include <cmath>

#include "integrate/definite/definite.h"
#include "budget/budget.h"
#include "integrate/check.h"
#include "flint/poly.h"
#include "kernel/display.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "roots/real_roots.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "kernel/walk.h"

namespace tessaryn::definite {
namespace {

// Evaluates integrals over the whole real line to exact expressions, for rational integrands and
// for rational functions times one sine or cosine. A rational integrand is reduced, screened for
// divergence, made even and sent to an evaluator picked by degree; a trigonometric one is expanded
// and its terms go through residues in the upper half-plane. The two routes call each other:
// residue_outcome falls back to oscillatory_outcome for integrands that are not rational, which
// hands rational terms back. An evaluator that fails returns a Declined with a reason or a budget
// stop, and the callers turn it into a ResidueOutcome.
constexpr long kDegreeCap = 24;

// p(-x), by negating the odd coefficients: 1 + 2x + 3x^2 becomes 1 - 2x + 3x^2. The leading
// coefficient changes sign when the degree is odd, so callers that compare against monic factors
// normalise the result first.
RatUniPoly reflect(const RatUniPoly& p) {
  RatUniPoly r = p;
  for (std::size_t i = 1; i < r.size(); i += 2) r[i] = -r[i];
  return r;
}
// The odd part integrates to zero over the symmetric line, so dropping it leaves the integral
// unchanged. An odd p comes back as the empty polynomial, which callers must expect as a
// numerator.
RatUniPoly even_part(const RatUniPoly& p) {
  RatUniPoly r = p;
  for (std::size_t i = 1; i < r.size(); i += 2) r[i] = Rational();
  qgcd::trim(r);
  return r;
}
// Constants and the empty polynomial count as even, since the loop starts at the coefficient of x.
bool is_even(const RatUniPoly& p) {
  for (std::size_t i = 1; i < p.size(); i += 2)
    if (!p[i].is_zero()) return false;
  return true;
}
// P(i s) for an even P: (-1)^k p_{2k} at s^{2k}.
RatUniPoly rotate(const RatUniPoly& p) {
  RatUniPoly r(p.size());
  // The sign is negative when i/2 is odd: x^4 + 5x^2 + 4 becomes s^4 - 5s^2 + 4. Odd coefficients
  // are left at zero without a check, so the argument must already be even.
  for (std::size_t i = 0; i < p.size(); i += 2) r[i] = (i / 2) % 2 == 0 ? p[i] : -p[i];
  qgcd::trim(r);
  return r;
}

ExprId rational_node(const Rational& q, ExprPool& pool) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

// The finite double value of e, nothing, or the budget's stop.
std::expected<std::optional<double>, budget::BudgetError> numeric_value(ExprId e, const ExprPool& pool) {
  jit::MemoTable memo;
  // The result has two layers: the outer error is the budget's stop, the inner empty optional
  // means there is no usable number. Callers must test the outer one first, because a stop ends
  // the whole route while a missing number is an ordinary decline.
  auto v = jit::eval_f64_or_stop(e, jit::BindingMap{}, pool, memo);
  if (!v) return v;
  if (!*v || !std::isfinite(**v)) return std::nullopt;
  return v;
}

std::string fraction_text(const Rational& q) { return q.to_string(); }

// The root of a perfect square, otherwise nothing: 49 gives 7, while 50 leaves remainder 1 and is
// refused. Negative input is turned away first because mpz_sqrtrem is defined for non-negative
// operands.
std::optional<Integer> integer_sqrt_exact(const Integer& n) {
  if (n.sign() < 0) return std::nullopt;
  Integer r, rem;
  mpz_sqrtrem(r.get(), rem.get(), n.get());
  if (!rem.is_zero()) return std::nullopt;
  return r;
}

// Why an evaluator declined: the reason, or the budget's stop.
struct Declined {
  std::string text;
  // Set when the budget ended the work. Callers look at this before the text: with a stop no other
  // evaluator is tried, and the outcome becomes Stopped instead of NotApplicable.
  std::optional<budget::BudgetError> stop;
  Declined(std::string t) : text(std::move(t)) {}  // NOLINT(implicit): a reason
  Declined(const char* t) : text(t) {}             // NOLINT(implicit): a reason
};

using Eval = std::expected<ExprId, Declined>;

// The decline of an evaluator that the budget stopped.
Declined budget_stopped(const budget::BudgetError& refusal) {
  Declined d("the budget stopped the evaluation");
  d.stop = refusal;
  return d;
}

// e simplified, or the simplifier's stop.
Eval simplified_value(ExprId e, ExprPool& pool) {
  auto s = rules::simplified_or_stop(e, pool);
  if (!s) return std::unexpected(budget_stopped(s.error()));
  return *s;
}

Eval times_pi(ExprId e, ExprPool& pool) { return simplified_value(pool.mul({pool.pi(), e}), pool); }

// The decline of an evaluator whose factorisation the budget refused (the
// refusal of factor_admission).
Declined factor_stopped(const budget::BudgetError& refusal) {
  Declined d("the budget stopped the factorisation of the denominator");
  d.stop = refusal;
  return d;
}

// The integral of n0 / (d0 + d2 x^2) is pi n0 / sqrt(d0 d2). For 1/(x^2 + 4) the product r is 4,
// its root 2, and the value pi/2. The numerator has no x^2 term, because its degree stays at least
// two below the denominator's.
Eval quadratic_case(const RatUniPoly& N, const RatUniPoly& D, ExprPool& pool) {
  const Rational d0 = D[0], d2 = D[2];
  const Rational n0 = N.empty() ? Rational() : N[0];
  const Rational r = d0 * d2;
  if (r.sign() <= 0) return std::unexpected("internal: the normalised quadratic denominator is not positive definite");
  auto s = exact_sqrt(r, pool);
  if (!s) return std::unexpected("internal: non-positive radicand");
  return times_pi(pool.mul({rational_node(n0, pool), pool.pow(*s, pool.integer_i32(-1))}), pool);
}

// Writes D as d4 (x^4 + p x^2 + W^2) and, with S^2 = p + 2W, returns pi (n0 + n2 W) / (d4 W S).
// For 1/(x^4 + 5x^2 + 4), p = 5 and W = 2, so S^2 = 9, S = 3 and the value is pi/6.
Eval quartic_case(const RatUniPoly& N, const RatUniPoly& D, ExprPool& pool) {
  const Rational d0 = D[0], d2 = D[2], d4 = D[4];
  const Rational n0 = N.empty() ? Rational() : N[0];
  const Rational n2 = N.size() > 2 ? N[2] : Rational();
  if (d4.sign() <= 0 || d0.sign() <= 0)
    return std::unexpected("internal: the normalised quartic denominator is not positive definite");
  const Rational p = d2 / d4;
  const Rational W2 = d0 / d4;
  // Testing numerator and denominator separately finds a rational W when the fraction is in lowest
  // terms: 4/9 gives 2/3. With W rational, S^2 is rational too, so its sign is decided exactly and
  // one square root is left in the answer.
  auto wn = integer_sqrt_exact(W2.num());
  auto wd = integer_sqrt_exact(W2.den());
  if (wn && wd) {
    const Rational W(*wn, *wd);
    const Rational S2 = p + Rational(2, 1) * W;
    if (S2.sign() <= 0)
      return std::unexpected(fmt::format(
          "internal: S² = {} is not positive, so the quartic spectral factor does not exist as expected",
          fraction_text(S2)));
    auto S = exact_sqrt(S2, pool);
    if (!S) return std::unexpected("internal: non-positive S²");
    const Rational c = (n0 + n2 * W) / (d4 * W);
    return times_pi(pool.mul({rational_node(c, pool), pool.pow(*S, pool.integer_i32(-1))}), pool);
  }
  // W is a surd here, as for x^4 + 2 where W is the square root of 2. S^2 is then an expression
  // rather than a Rational, so its sign is read from a double before the half power is taken.
  auto W = exact_sqrt(W2, pool);
  if (!W) return std::unexpected("internal: non-positive W²");
  const ExprId S2 = pool.add({rational_node(p, pool), pool.mul({pool.integer_i32(2), *W})});
  auto checked = numeric_value(S2, pool);
  if (!checked) return std::unexpected(budget_stopped(checked.error()));
  const std::optional<double>& y = *checked;
  if (!y) return std::unexpected("internal: S² is not numerically evaluable");
  if (*y <= 0)
    return std::unexpected(fmt::format(
        "internal: S² = {} is not positive, so the quartic spectral factor does not exist as expected",
        plain_decimal(*y)));
  const ExprId S = pool.pow(S2, pool.rational_i32(1, 2));
  const ExprId num = pool.add({rational_node(n0, pool), pool.mul({rational_node(n2, pool), *W})});
  const ExprId den = pool.mul({rational_node(d4, pool), S, *W});
  return times_pi(pool.mul({num, pool.pow(den, pool.integer_i32(-1))}), pool);
}

// With x = i s, D / kappa splits as H(s) H(-s), where H has its roots in the left half-plane. N /
// D is then C(s)/H(s) + C(-s)/H(-s) with deg C < m, and the integral is 2 pi times the coefficient
// of s^(m-1) in C. The unknowns of the linear system are the coefficients of C.
Eval spectral_case(const RatUniPoly& N, const RatUniPoly& D, long m, ExprPool& pool) {
  RatUniPoly RD = rotate(D), RN = rotate(N);
  const Rational kappa = D[static_cast<std::size_t>(2 * m)];
  // After this division the leading coefficient of RD is (-1)^m, which is that of H(s) H(-s) for a
  // monic H. The comparison with prod further down depends on it, and kappa is put back when the
  // columns are built.
  for (Rational& c : RD) c = c / kappa;
  if (qgcd::is_zero(RD)) return std::unexpected("the rotated denominator is not an integer polynomial: zero polynomial");
  // Unguarded, in FLINT's order (the error names the first factor that has
  // roots in both half-planes): the degree is at most 2·kDegreeCap and
  // factor_admission charges the size to the budget.
  if (auto admitted = qgcd::factor_admission(RD); !admitted) return std::unexpected(factor_stopped(admitted.error()));
  RatUniPoly H{Rational(1, 1)};
  for (const auto& [fq, e] : qgcd::factor_unguarded(RD).factors) {
    if (is_hurwitz(fq)) {
      for (uint32_t k = 0; k < e; ++k) H = qgcd::mul(H, fq);
    } else if (is_hurwitz(reflect(fq))) {
      // A mirror factor is skipped because reflect(H) supplies it later. Multiplying it in as well
      // would give H roots in both half-planes.
      continue;
    } else {
      return std::unexpected(fmt::format(
          "the spectral factorisation of the rotated denominator is not rational: the irreducible factor of degree "
          "{} has roots in both half-planes, so the Hurwitz factor needs an algebraic extension (deg ≤ 4 "
          "denominators are handled in radicals instead; this one is degree {})",
          qgcd::degree(fq), 2 * m));
    }
  }
  qgcd::trim(H);
  if (H.empty()) return std::unexpected("internal: degenerate spectral factor");
  H = qgcd::monic(H);
  // Half of the roots of RD must lie in H. A smaller or larger degree would leave the system below
  // with the wrong number of unknowns.
  if (qgcd::degree(H) != m)
    return std::unexpected(fmt::format(
        "the Hurwitz part has degree {} but half the rotated denominator's degree is {}; the spectral factorisation "
        "is not rational",
        qgcd::degree(H), m));
  // Multiplying back and comparing exactly confirms the multiplicities and the sign of the
  // factorisation before anything is solved with it.
  RatUniPoly prod = qgcd::mul(H, reflect(H));
  qgcd::trim(prod);
  if (prod != RD) return std::unexpected("internal: the reconstructed spectral factor does not reproduce the denominator");
  // Columns: kappa (s^j H(-s) + (-s)^j H(s)); rows: coefficients of s^{2i}.
  const std::size_t M = static_cast<std::size_t>(m);
  // One row for each even power s^0 to s^(2m-2), one column for each coefficient of C, and the
  // right-hand side in the last column. Odd powers need no rows: both sides are even in s, so they
  // cancel.
  std::vector<std::vector<Rational>> A(M, std::vector<Rational>(M + 1));
  const RatUniPoly Hm = reflect(H);
  for (std::size_t j = 0; j < M; ++j) {
    RatUniPoly sj(j + 1);
    sj[j] = Rational(1, 1);
    RatUniPoly msj = sj;
    if (j % 2 == 1) msj[j] = Rational(-1, 1);
    // For H = (s+1)(s+2)(s+3) = s^3 + 6s^2 + 11s + 6 and kappa = 1, the columns are 12 + 12s^2,
    // -22s^2 - 2s^4 and 12s^2 + 12s^4. With N = 1 the last unknown is 1/120, so the integral of
    // 1/((x^2+1)(x^2+4)(x^2+9)) is pi/60.
    RatUniPoly col = qgcd::add(qgcd::mul(sj, Hm), qgcd::mul(msj, H));
    col = qgcd::scale(col, kappa);
    for (std::size_t i = 0; i < M; ++i) A[i][j] = 2 * i < col.size() ? col[2 * i] : Rational();
  }
  for (std::size_t i = 0; i < M; ++i) A[i][M] = 2 * i < RN.size() ? RN[2 * i] : Rational();
  // Gauss-Jordan elimination over the rationals. The arithmetic is exact, so the first non-zero
  // entry will do as pivot and no search for the largest one is needed.
  for (std::size_t k = 0; k < M; ++k) {
    std::size_t piv = k;
    while (piv < M && A[piv][k].is_zero()) ++piv;
    if (piv == M) return std::unexpected("the spectral partial-fraction system has no rational solution");
    std::swap(A[piv], A[k]);
    const Rational inv = Rational(1, 1) / A[k][k];
    for (Rational& c : A[k]) c = c * inv;
    for (std::size_t i = 0; i < M; ++i) {
      if (i == k || A[i][k].is_zero()) continue;
      // Copied before the row changes: the first step of the loop below sets A[i][k] to zero, and
      // the later columns still need the old factor.
      const Rational f = A[i][k];
      for (std::size_t c = k; c <= M; ++c) A[i][c] = A[i][c] - f * A[k][c];
    }
  }
  // After full elimination the last column holds the solution, so row M - 1 gives the coefficient
  // of s^(m-1), the one that enters the integral.
  return times_pi(rational_node(Rational(2, 1) * A[M - 1][M], pool), pool);
}

// Declared early because split_case and evaluate_even call each other. The recursion ends because
// a split needs at least two groups, so each piece has a smaller degree than the denominator it
// came from.
Eval evaluate_even(const RatUniPoly& N, const RatUniPoly& D, ExprPool& pool);

// D even and positive on the line, split over Q into coprime even groups
// g_j^e_j (an irreducible factor that is not even is paired with its
// mirror): N/D = sum A_j / g_j^e_j, and the integral over the line is the
// sum of the integrals of the even parts of the A_j / g_j^e_j (the odd parts
// cancel on every symmetric interval). Each piece goes to the evaluators.
Eval split_case(const RatUniPoly& N, const RatUniPoly& D, ExprPool& pool) {
  // Unguarded, in FLINT's order (the groups and their terms follow it): the
  // degree is at most 2·kDegreeCap and factor_admission charges the size to
  // the budget.
  if (auto admitted = qgcd::factor_admission(D); !admitted) return std::unexpected(factor_stopped(admitted.error()));
  std::vector<std::pair<RatUniPoly, uint32_t>> parts = qgcd::factor_unguarded(D).factors;
  std::vector<char> used(parts.size(), 0);
  std::vector<RatUniPoly> groups;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    RatUniPoly g = parts[i].first;
    if (!is_even(g)) {
      // Made monic so that it can be compared coefficient by coefficient with the factors in the
      // list.
      const RatUniPoly mirror = qgcd::monic(reflect(g));
      std::size_t j = i + 1;
      while (j < parts.size() && (used[j] || parts[j].first != mirror)) ++j;
      // Both members of a mirror pair must have the same multiplicity, since the loop below raises
      // their product to one common power.
      if (j == parts.size() || parts[j].second != parts[i].second)
        return std::unexpected("internal: an irreducible factor of the even denominator has no mirror factor");
      used[j] = 1;
      g = qgcd::mul(g, mirror);
    }
    // The whole power g^e forms one group. Spreading repeated factors over several groups would
    // make them share a root, and the modular inverse below would not exist.
    RatUniPoly G{Rational(1, 1)};
    for (uint32_t k = 0; k < parts[i].second; ++k) G = qgcd::mul(G, g);
    // The evaluators expect a positive denominator. The sign is not lost: R = D / G takes it up,
    // and through the inverse it reaches the numerator.
    if (G.back().sign() < 0)
      for (Rational& c : G) c = -c;
    groups.push_back(std::move(G));
  }
  // With a single group the recursive call would get a denominator of the same degree and make no
  // progress.
  if (groups.size() < 2) return std::unexpected("the denominator does not split into even factors over ℚ");
  std::vector<ExprId> values;
  for (const RatUniPoly& G : groups) {
    auto [R, rem] = qgcd::div_rem(D, G);
    if (!rem.empty()) return std::unexpected("internal: a factor group does not divide the denominator");
    // The numerator over G is N times the inverse of D/G, modulo G. For 1/((x^2+1)(x^2+4)) and G =
    // x^2 + 1, D/G is 3 modulo G, so the numerator is 1/3; for x^2 + 4 it is -1/3. The pieces pi/3
    // and -pi/6 add up to pi/6.
    auto inv = qgcd::inverse_mod(R, G);
    if (!inv) return std::unexpected("internal: the factor groups of the denominator are not coprime");
    // The remainder has a lower degree than G, and since G is even, its even part is at least two
    // degrees lower. Each piece therefore converges by itself and meets the evaluators' degree
    // condition.
    RatUniPoly A = even_part(qgcd::div_rem(qgcd::mul(N, *inv), G).second);
    if (A.empty()) continue;
    auto v = evaluate_even(A, G, pool);
    if (!v) return v;
    values.push_back(*v);
  }
  if (values.empty()) return pool.integer_i32(0);
  return simplified_value(values.size() == 1 ? values[0] : pool.add(values), pool);
}

// The evaluators on an even numerator and an even, positive denominator;
// when the spectral factor is not rational, the split into even factors.
Eval evaluate_even(const RatUniPoly& N, const RatUniPoly& D, ExprPool& pool) {
  const long m = qgcd::degree(D) / 2;
  if (m == 1) return quadratic_case(N, D, pool);
  if (m == 2) return quartic_case(N, D, pool);
  Eval v = spectral_case(N, D, m, pool);
  // A budget stop is returned at once, because the split would spend more of the same budget.
  // Other declines let the split try.
  if (v || v.error().stop) return v;
  Eval s = split_case(N, D, pool);
  // The split's stop is the answer; its other declines leave the spectral
  // case's reason.
  if (s || s.error().stop) return s;
  return v;
}

ResidueOutcome not_applicable(std::string r) { return {ResidueOutcome::Kind::NotApplicable, 0, std::move(r), {}}; }
ResidueOutcome divergent(std::string r) { return {ResidueOutcome::Kind::Divergent, 0, std::move(r), {}}; }
ResidueOutcome stopped(const budget::BudgetError& e) { return {ResidueOutcome::Kind::Stopped, 0, {}, e}; }
// An evaluator's decline: its stop, or the route does not apply.
ResidueOutcome declined(Declined d) { return d.stop ? stopped(*d.stop) : not_applicable(std::move(d.text)); }
// A refused real-root isolation of the denominator: its stop, or the route
// does not apply.
ResidueOutcome isolation_refused(const real_roots::RealRootError& e) {
  if (const budget::BudgetError* stop = e.get_if<budget::BudgetError>()) return stopped(*stop);
  return not_applicable("real-root isolation of the denominator failed");
}

}  // namespace

// True when the roots all have a negative real part, decided exactly by the Routh array: the
// entries of its first column must be positive. s^3 + 6s^2 + 11s + 6 gives 1, 6, 10, 6 and passes;
// s^3 + s^2 + s + 2 gives 1, 1, -1 and fails. The zero polynomial fails, and a non-zero constant
// passes because it has no roots.
bool is_hurwitz(const RatUniPoly& p0) {
  RatUniPoly p = p0;
  qgcd::trim(p);
  if (p.empty()) return false;
  if (p.size() == 1) return true;
  // p and -p have the same roots, so the sign is normalised first. Positive coefficients are then
  // a necessary condition, which turns many polynomials away before the array is built.
  if (p.back().sign() < 0)
    for (Rational& c : p) c = -c;
  for (const Rational& c : p)
    if (c.sign() <= 0) return false;
  const std::size_t n = p.size() - 1;
  std::vector<Rational> r0, r1;
  // The first two rows take alternate coefficients from the leading one down. Rows may differ in
  // length, and the helper at() reads a missing entry as zero.
  for (std::size_t k = 0; k <= n; k += 2) r0.push_back(p[n - k]);
  for (std::size_t k = 1; k <= n; k += 2) r1.push_back(p[n - k]);
  auto at = [](const std::vector<Rational>& r, std::size_t j) { return j < r.size() ? r[j] : Rational(); };
  for (std::size_t step = 0; step + 1 < n; ++step) {
    // A zero here also means failure, as it occurs with roots on the imaginary axis or to its
    // right. Leaving at this point also keeps the division by r1[0] below defined.
    if (r1.empty() || r1[0].sign() <= 0) return false;
    std::vector<Rational> next;
    const std::size_t len = std::max(r0.size(), r1.size());
    for (std::size_t j = 0; j + 1 < len; ++j) next.push_back((r1[0] * at(r0, j + 1) - r0[0] * at(r1, j + 1)) / r1[0]);
    while (!next.empty() && next.back().is_zero() && next.size() > 1) next.pop_back();
    r0 = std::move(r1);
    r1 = std::move(next);
  }
  return !r1.empty() && r1[0].sign() > 0;
}

// Uses sqrt(n/d) = sqrt(n d)/d and moves square factors out of the root. For 12/25, n d = 300; k =
// 2 leaves 75 and k = 5 leaves 3, so s = 10 and the result is 10/25, that is 2/5, times sqrt(3).
// Zero and negative input give nothing.
std::optional<ExprId> exact_sqrt(const Rational& r, ExprPool& pool) {
  if (r.sign() <= 0) return std::nullopt;
  Integer M = r.num() * r.den();
  const Integer b = r.den();
  Integer s(1);
  // Small k come first, so a composite k finds its prime squares already removed. Square factors
  // of primes above the limit stay under the root; the value is still exact, just less reduced.
  for (long k = 2; k <= 100000; ++k) {
    const Integer kk(k * k);
    if (kk > M) break;
    while (true) {
      Integer q, rem;
      mpz_tdiv_qr(q.get(), rem.get(), M.get(), kk.get());
      if (!rem.is_zero()) break;
      M = q;
      s = s * Integer(k);
    }
  }
  const Rational c(s, b);
  if (M.is_one()) return rational_node(c, pool);
  const ExprId root = pool.pow(pool.integer(M), pool.rational_i32(1, 2));
  if (c == Rational(1, 1)) return root;
  return pool.mul({rational_node(c, pool), root});
}

namespace {

// --- rational functions times sines and cosines (Jordan's lemma) ---------------------

// a + b·w in Q(w), w² = −δ (δ > 0): the field of an upper root of a
// quadratic factor.
struct Qw {
  Rational a, b;
};
Qw qw_mul(const Qw& x, const Qw& y, const Rational& delta) {
  return {x.a * y.a - x.b * y.b * delta, x.a * y.b + x.b * y.a};
}
// Multiplies by the conjugate of y. The norm n is a sum of non-negative terms because delta > 0,
// so it is zero only for y = 0, which the caller must exclude.
Qw qw_div(const Qw& x, const Qw& y, const Rational& delta) {
  const Rational n = y.a * y.a + y.b * y.b * delta;
  const Qw c = qw_mul(x, Qw{y.a, -y.b}, delta);
  return {c.a / n, c.b / n};
}
// Horner's rule in Q(w). The coefficients of p are rational, so each one is added to the a
// component alone.
Qw qw_eval(const RatUniPoly& p, const Qw& z, const Rational& delta) {
  Qw acc{Rational(), Rational()};
  for (auto it = p.rbegin(); it != p.rend(); ++it) {
    acc = qw_mul(acc, z, delta);
    acc.a += *it;
  }
  return acc;
}
// One term R(x)·T(k·x + c) of an integrand, T sine or cosine.
struct TrigTerm {
  RatUniPoly P, Q;
  bool is_sin = false;
  Rational k;
  // A constant expression in the pool, which may hold parameters or pi, whereas k must be
  // rational.
  ExprId c = 0;
};

// Three results are possible: a term, an empty optional when there is no sine or cosine of var,
// and a decline. The caller collects the terms of the second kind for the rational route, so that
// case must not be reported as an error.
std::expected<std::optional<TrigTerm>, Declined> trig_term(ExprId t, ExprId var, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (pool.kind(t) == Kind::Mul) factors.assign(pool.node(t).ids().begin(), pool.node(t).ids().end());
  else factors.push_back(t);
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const ExprData& d = pool.node(factors[i]);
    // A sine or cosine that does not contain var, such as sin(a), is a constant and stays among
    // the remaining factors.
    if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "sin" || d.name() == "cos") &&
        pool.contains_free(factors[i], var)) {
      if (at) return std::unexpected(std::string("a product of two sines or cosines"));
      at = i;
    }
  }
  if (!at) return std::optional<TrigTerm>{};
  const ExprData& T = pool.node(factors[*at]);
  const bool is_sin = T.name() == "sin";
  const ExprId u = T.args()[0];
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (i != *at) rest.push_back(factors[i]);
  const ExprId R = build::product_of(rest, pool);
  // e as a fraction in var, nothing when it is none; the conversion's stop.
  auto fraction = [&](ExprId e) -> std::expected<std::optional<RatFn>, Declined> {
    auto r = ratfn::expr_to_qx_fraction_or_refusal(e, var, pool);
    if (r) return std::optional<RatFn>{std::move(*r)};
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(budget_stopped(*stop));
    return std::optional<RatFn>{};
  };
  auto checked_fr = fraction(R);
  if (!checked_fr) return std::unexpected(checked_fr.error());
  std::optional<RatFn> fr = std::move(*checked_fr);
  if (!fr) {
    // A second attempt after simplifying, for a factor that is rational but not written in a form
    // the conversion accepts. The cheaper direct attempt comes first.
    const auto Rs = rules::simplified_or_stop(R, pool);
    if (!Rs) return std::unexpected(budget_stopped(Rs.error()));
    auto again = fraction(*Rs);
    if (!again) return std::unexpected(again.error());
    fr = std::move(*again);
  }
  if (!fr) return std::unexpected(std::string("the factor beside the sine or cosine is not a rational function"));
  // u = k·x + c with k rational.
  auto checked_ku = fraction(u);
  if (!checked_ku) return std::unexpected(checked_ku.error());
  const std::optional<RatFn>& ku = *checked_ku;
  std::optional<Rational> k;
  ExprId c = pool.integer_i32(0);
  // The argument must be a polynomial of degree at most one over a constant. (3x + 1)/2 has
  // numerator 1 + 3x and denominator 2, giving k = 3/2 and c = 1/2.
  if (ku && ku->den.size() == 1 && ku->num.size() <= 2) {
    RatUniPoly n = ku->num;
    for (Rational& q : n) q = q / ku->den[0];
    if (n.size() == 2 && !n[1].is_zero()) {
      k = n[1];
      c = rational_node(n[0], pool);
    }
  } else if (pool.kind(u) == Kind::Add) {
    // k·x plus a constant that is not rational (a parameter, pi).
    auto [dep, free] = partition_by_free_symbol(pool.node(u).ids(), var, pool);
    const ExprId lin = dep.size() == 1 ? dep[0] : pool.add(dep);
    auto checked_kl = fraction(lin);
    if (!checked_kl) return std::unexpected(checked_kl.error());
    const std::optional<RatFn>& kl = *checked_kl;
    // The part that depends on var must be exactly k x, with no constant of its own, because c is
    // taken from the free part alone.
    if (kl && kl->den.size() == 1 && kl->num.size() == 2 && kl->num[0].is_zero() && !kl->num[1].is_zero()) {
      k = kl->num[1] / kl->den[0];
      c = free.size() == 1 ? free[0] : pool.add(free);
    }
  }
  if (!k) return std::unexpected(std::string("the argument of the sine or cosine is not k·x + c with a rational k"));
  TrigTerm out{fr->num, fr->den, is_sin, *k, c};
  qgcd::trim(out.P);
  qgcd::trim(out.Q);
  return std::optional<TrigTerm>{out};
}

// ∫ R(x)·e^{i(kx + c)} over the line (k > 0) as (re, im) expressions:
// e^{ic}·(2πi Σ residues in the upper half-plane + πi Σ residues at real
// simple poles, where the caller made sure the integrand is finite).
std::expected<std::pair<ExprId, ExprId>, Declined> jordan_integral(const TrigTerm& t, ExprPool& pool) {
  RatUniPoly P = t.P, Q = t.Q;
  // Common factors are cancelled first. Otherwise a removable zero would be treated as a pole, or
  // would raise a multiplicity and trip the simple-pole check.
  const RatUniPoly G = qgcd::gcd(P, Q);
  if (qgcd::degree(G) > 0) {
    P = qgcd::div_rem(P, G).first;
    Q = qgcd::div_rem(Q, G).first;
    qgcd::trim(P);
    qgcd::trim(Q);
  }
  if (qgcd::degree(Q) > kDegreeCap) return std::unexpected(fmt::format("denominator degree {} exceeds the cap of {}", qgcd::degree(Q), kDegreeCap));
  // One degree of decay is enough here, because the oscillation makes the integral converge; the
  // purely rational case needs two. The caller recognises the "divergent: " prefix and strips its
  // 11 characters, so the two places must change together.
  if (qgcd::degree(Q) < qgcd::degree(P) + 1)
    return std::unexpected(std::string("divergent: the rational factor does not decay at infinity (deg(denominator) < "
                                       "deg(numerator) + 1), so the oscillating integral does not converge"));
  const RatUniPoly dQ = qgcd::derivative(Q);
  // Unguarded, in FLINT's order (the residue sum follows it): the degree is
  // at most kDegreeCap and factor_admission charges the size to the budget.
  if (auto admitted = qgcd::factor_admission(Q); !admitted) return std::unexpected(factor_stopped(admitted.error()));
  const qgcd::Factorization fac = qgcd::factor_unguarded(Q);
  const ExprId I = pool.imaginary_unit();
  std::vector<ExprId> sum;  // terms of Σ (complex expressions)
  auto cis = [&](ExprId theta) {
    return pool.add({pool.func("cos", {theta}), pool.mul({I, pool.func("sin", {theta})})});
  };
  const ExprId kq = rational_node(t.k, pool);
  for (const auto& [fq, e] : fac.factors) {
    if (e != 1) return std::unexpected(std::string("the denominator has a repeated factor (only simple poles are handled)"));
    if (qgcd::degree(fq) == 1) {
      // The factor is monic, x + fq[0], so its root is -fq[0].
      const Rational r = -fq[0];
      // A real pole: finite integrand only when the sine or cosine vanishes
      // there; then its half-residue counts (principal value = integral).
      const Rational res = qgcd::eval_at(P, r) / qgcd::eval_at(dQ, r);
      const ExprId theta = rational_node(t.k * r, pool);
      // The 1/2 turns the common factor 2 pi i into pi i for a pole on the line. For sin(x)/x the
      // residue is 1 and theta is 0, so the sum is 1/2, the whole is pi i, and its imaginary part
      // gives pi.
      sum.push_back(pool.mul({pool.rational_i32(1, 2), rational_node(res, pool), cis(theta)}));
      continue;
    }
    if (qgcd::degree(fq) != 2)
      return std::unexpected(fmt::format("the denominator has an irreducible factor of degree {}; only linear and "
                                         "quadratic factors give closed-form residues here", qgcd::degree(fq)));
    const Rational p = fq[1], q0 = fq[0];
    const Rational delta = q0 - p * p / Rational(4, 1);
    if (delta.sign() <= 0) return std::unexpected(std::string("internal: a quadratic factor with real roots"));
    const Qw z{-p / Rational(2, 1), Rational(1, 1)};  // −p/2 + w, w = i·sqrt(δ)
    // The residue at a simple pole z is P(z)/Q'(z), and Q'(z) is not zero because repeated factors
    // were refused above. For cos(x)/(x^2 + 1), z = w and delta = 1, so r = 1/(2w) = -w/2. With
    // the decay e^-1 the integral is pi/e.
    const Qw r = qw_div(qw_eval(P, z, delta), qw_eval(dQ, z, delta), delta);
    auto sd = exact_sqrt(delta, pool);
    if (!sd) return std::unexpected(std::string("internal: no square root"));
    // (a + i·b·sqrt(δ))·e^{−k·sqrt(δ)}·e^{i·k·(−p/2)}
    const ExprId coef = pool.add({rational_node(r.a, pool), pool.mul({I, rational_node(r.b, pool), *sd})});
    // z lies in the upper half-plane, so e^(i k z) shrinks by this factor. That holds for k > 0,
    // which the caller arranges before the call.
    const ExprId decay = pool.func("exp", {pool.mul({pool.integer_i32(-1), kq, *sd})});
    sum.push_back(pool.mul({coef, decay, cis(rational_node(t.k * (-p / Rational(2, 1)), pool))}));
  }
  const ExprId S = build::sum_of(sum, pool);
  const ExprId whole =
      pool.mul({pool.integer_i32(2), pool.pi(), I, S, cis(t.c)});  // e^{ic}·2πi·Σ (real poles carry their ½)
  // Real and imaginary parts: expand, then split the terms by their power of I.
  const auto expanded = simplify::simplify_expanded_or_stop(whole, pool);
  if (!expanded) return std::unexpected(budget_stopped(expanded.error()));
  const ExprId ex = expanded->value;
  std::vector<ExprId> re, im;
  std::vector<ExprId> terms;
  if (pool.kind(ex) == Kind::Add) terms.assign(pool.node(ex).ids().begin(), pool.node(ex).ids().end());
  else terms.push_back(ex);
  for (ExprId term : terms) {
    if (!pool.contains_free(term, I)) {
      re.push_back(term);
      continue;
    }
    const auto qs = rules::simplified_or_stop(pool.mul({term, pool.pow(I, pool.integer_i32(-1))}), pool);
    if (!qs) return std::unexpected(budget_stopped(qs.error()));
    const ExprId q = *qs;
    if (pool.contains_free(q, I)) return std::unexpected(std::string("internal: a term with a power of i left over"));
    im.push_back(q);
  }
  auto total = [&](std::vector<ExprId>& v) -> Eval {
    if (v.empty()) return pool.integer_i32(0);
    return simplified_value(pool.add(v), pool);
  };
  const Eval real = total(re);
  if (!real) return std::unexpected(real.error());
  const Eval imag = total(im);
  if (!imag) return std::unexpected(imag.error());
  return std::pair{*real, *imag};
}

}  // namespace

namespace {

// The two routes, each of which may hand rational terms or the whole integrand to the other.
ResidueOutcome oscillatory_outcome(ExprId expr, ExprId var, ExprPool& pool);
ResidueOutcome residue_outcome(ExprId expr, ExprId var, ExprPool& pool);

// Expands the integrand and integrates its terms one by one, so each term must converge by itself.
// The first term that declines or diverges decides the outcome for the whole integrand.
ResidueOutcome oscillatory_outcome(ExprId expr, ExprId var, ExprPool& pool) {
  const auto expanded = simplify::simplify_expanded_or_stop(expr, pool);
  if (!expanded) return stopped(expanded.error());
  const ExprId s = expanded->value;
  std::vector<ExprId> terms;
  if (pool.kind(s) == Kind::Add) terms.assign(pool.node(s).ids().begin(), pool.node(s).ids().end());
  else terms.push_back(s);
  std::vector<ExprId> values, rational_terms;
  bool any_trig = false;
  for (ExprId t : terms) {
    auto tt = trig_term(t, var, pool);
    if (!tt) return declined(std::move(tt.error()));
    if (!*tt) {
      rational_terms.push_back(t);
      continue;
    }
    any_trig = true;
    TrigTerm term = **tt;
    // jordan_integral needs k > 0. sin(-2x + 1) becomes -sin(2x - 1): k and c change sign, and for
    // a sine the numerator does too.
    if (term.k.sign() < 0) {  // cos(−kx + c) = cos(kx − c); sin(−kx + c) = −sin(kx − c)
      term.k = -term.k;
      term.c = pool.mul({pool.integer_i32(-1), term.c});
      if (term.is_sin)
        for (Rational& q : term.P) q = -q;
    }
    // Real zeros of the denominator must be simple, rational, and zeros of
    // the sine or cosine (a removable singularity); anything else is a pole.
    const flint::FlintPoly zq = qgcd::to_flint_cleared(term.Q);
    auto roots = real_roots::isolate(zq);
    if (!roots) return isolation_refused(roots.error());
    for (const auto& r : *roots) {
      if (!r.is_point())
        return divergent("the rational factor has a pole on the real line where the sine or cosine does not vanish");
      const Rational at = term.k * r.lo;
      // term.Q has not been reduced against term.P yet, so a zero common to both shows up among
      // the roots. A vanishing numerator therefore counts as removable, just like a vanishing sine
      // or cosine.
      const Rational num_at = qgcd::eval_at(term.P, r.lo);
      const auto arg = rules::simplified_or_stop(pool.add({rational_node(at, pool), term.c}), pool);
      if (!arg) return stopped(arg.error());
      const auto tvs = rules::simplified_or_stop(pool.func(term.is_sin ? "sin" : "cos", {*arg}), pool);
      if (!tvs) return stopped(tvs.error());
      const ExprId tv = *tvs;
      // The sine or cosine must simplify to the exact integer 0. An undecided value such as sin(a)
      // with a parameter a counts as not vanishing.
      const bool vanishes = (pool.kind(tv) == Kind::Integer && pool.node(tv).integer().is_zero()) || num_at.is_zero();
      if (!vanishes)
        return divergent("the rational factor has a pole on the real line where the sine or cosine does not vanish, "
                         "so the integral diverges");
    }
    auto v = jordan_integral(term, pool);
    if (!v) {
      if (v.error().text.starts_with("divergent: ")) return divergent(v.error().text.substr(11));
      return declined(std::move(v.error()));
    }
    // By e^(i theta) = cos(theta) + i sin(theta), the sine integral is the imaginary part and the
    // cosine integral the real part.
    const ExprId tv = term.is_sin ? v->second : v->first;
    auto check = oscillatory_value_check(term.P, term.Q, term.is_sin, term.k, term.c, tv, var, pool);
    if (!check) return stopped(check.error());
    if (const std::optional<std::string>& m = *check) return not_applicable(*m);
    values.push_back(tv);
  }
  // residue_outcome compares against this exact text to tell "no trigonometric factor" from other
  // declines, so both strings must stay identical. Returning before the rational terms are handed
  // over also keeps the two routes from calling each other without end.
  if (!any_trig) return not_applicable("the integrand has no sine or cosine factor");
  if (!rational_terms.empty()) {
    const ExprId rest = rational_terms.size() == 1 ? rational_terms[0] : pool.add(rational_terms);
    ResidueOutcome r = residue_outcome(rest, var, pool);
    // The sum exists only if the rational part has a value too, so a divergence, decline or stop
    // there replaces the results already found.
    if (r.kind != ResidueOutcome::Kind::Value) return r;
    values.push_back(r.value);
  }
  const auto summed = rules::simplified_or_stop(values.size() == 1 ? values[0] : pool.add(values), pool);
  if (!summed) return stopped(summed.error());
  const ExprId value = *summed;
  if (pool.contains_free(value, var) || pool.contains_free(value, pool.imaginary_unit()))
    return not_applicable("internal: the residue sum did not reduce to a real constant");
  return {ResidueOutcome::Kind::Value, value, {}, {}};
}

}  // namespace

// Compares the closed form with a numeric quadrature. An empty optional means it passed, a string
// is the reason to decline, and the error is a budget stop. k and c must be those left after the
// sign change in the caller, since the quadrature refuses k that is not positive.
std::expected<std::optional<std::string>, budget::BudgetError> oscillatory_value_check(
    const RatUniPoly& P, const RatUniPoly& Q, bool is_sin, const Rational& kr, ExprId c_expr, ExprId value, ExprId var,
    ExprPool& pool) {
  // Symbols are gathered from the phase and from the value, because both have to be numbers before
  // they can be compared.
  std::vector<ExprId> symbols;
  if (auto r = integrate::append_parameters_or_stop(c_expr, var, pool, symbols); !r) return std::unexpected(r.error());
  if (auto r = integrate::append_parameters_or_stop(value, var, pool, symbols); !r) return std::unexpected(r.error());
  const double k = mpq_get_d(kr.get());
  const auto assignments = integrate::parameter_assignments_or_stop(symbols, pool, true);
  if (!assignments) return std::unexpected(assignments.error());
  // The value must agree at each assignment; the first mismatch or failed evaluation ends the
  // check.
  for (const auto& assignment : *assignments) {
    jit::BindingMap binds;
    std::string at;
    for (const auto& [s, v] : assignment) {
      binds.insert_or_assign(s, v);
      at += fmt::format("{}{} = {}", at.empty() ? " at " : ", ", display::message_text(pool, s), plain_decimal(v));
    }
    jit::MemoTable m1, m2;
    const auto checked_c = jit::eval_f64_or_stop(c_expr, binds, pool, m1);
    if (!checked_c) return std::unexpected(checked_c.error());
    const auto checked_y = jit::eval_f64_or_stop(value, binds, pool, m2);
    if (!checked_y) return std::unexpected(checked_y.error());
    const std::optional<double> &c = *checked_c, &y = *checked_y;
    if (!c || !y || !std::isfinite(*c) || !std::isfinite(*y))
      return std::string("the residue-theorem value could not be evaluated numerically for cross-checking");
    const auto quadrature = oscillatory_quadrature(P, Q, is_sin, k, *c);
    if (!quadrature) return std::unexpected(quadrature.error());
    const std::optional<double>& q = *quadrature;
    if (!q)
      return std::string(
          "the residue-theorem value could not be cross-checked against a numeric quadrature of the integral, so it "
          "is not returned");
    // The tolerance is relative for large values and absolute near zero: for a quadrature of 3 the
    // allowed difference is 4e-7.
    if (std::fabs(*q - *y) > 1e-7 * (1 + std::fabs(*q)))
      return fmt::format(
          "the residue-theorem value {} ≈ {} disagrees with the numeric quadrature {} of the same integral{}. That is "
          "a bug in the residue sum, not a rounding artefact; declining rather than returning either number",
          display::message_text(pool, value), plain_decimal(*y), plain_decimal(*q), at);
  }
  return std::nullopt;
}

namespace {

ResidueOutcome residue_outcome(ExprId expr, ExprId var, ExprPool& pool) {
  auto fr = ratfn::expr_to_qx_fraction_or_refusal(expr, var, pool);
  if (!fr && fr.error().kind() == ratfn::QxRefusal::Kind::NotRational) {
    const auto s = rules::simplified_or_stop(expr, pool);
    if (!s) return stopped(s.error());
    // The conversion is repeated only if simplification changed the expression; otherwise it would
    // give the same refusal.
    if (*s != expr) fr = ratfn::expr_to_qx_fraction_or_refusal(*s, var, pool);
  }
  if (!fr && fr.error().kind() == ratfn::QxRefusal::Kind::TooLarge)
    return not_applicable(fmt::format(
        "the integrand is a rational function of the integration variable with an exponent above {} or a power of "
        "degree above {}, beyond what the residue route expands",
        (uint64_t{1} << 32) - 1, qgcd::kMaxPowerDegree));
  if (!fr && fr.error().kind() == ratfn::QxRefusal::Kind::ZeroDenominator)
    return not_applicable("the denominator is identically zero");
  if (!fr && fr.error().budget_refusal()) return stopped(*fr.error().budget_refusal());
  if (!fr) {
    // Rational functions times sines and cosines of linear arguments.
    ResidueOutcome o = oscillatory_outcome(expr, var, pool);
    // Only the "no sine or cosine" decline falls through to the messages below. Other outcomes,
    // including a value, are final.
    if (o.kind != ResidueOutcome::Kind::NotApplicable || o.text != "the integrand has no sine or cosine factor")
      return o;
    // Parameters are constants, but this route works over the rationals.
    std::vector<ExprId> params;
    if (auto r = integrate::append_parameters_or_stop(expr, var, pool, params); !r) return stopped(r.error());
    if (!params.empty()) {
      std::string names;
      for (ExprId s : params) names += (names.empty() ? "" : ", ") + display::message_text(pool, s);
      return not_applicable(fmt::format(
          "the integrand is not a rational function of the integration variable with rational coefficients (it holds "
          "the parameter{} {})",
          params.size() == 1 ? "" : "s", names));
    }
    return not_applicable("the integrand is not a rational function of the integration variable");
  }
  RatUniPoly P = fr->num, Q = fr->den;
  qgcd::trim(P);
  qgcd::trim(Q);
  if (Q.empty()) return not_applicable("the denominator is identically zero");
  // A zero numerator is answered here, before the degree and pole tests, which are meant for a
  // non-zero fraction.
  if (P.empty()) return {ResidueOutcome::Kind::Value, pool.integer_i32(0), {}, {}};
  RatUniPoly G = qgcd::gcd(P, Q);
  // Reducing to lowest terms removes false poles: (x - 1)/((x - 1)(x^2 + 1)) would otherwise be
  // reported as divergent because of its root at 1.
  if (qgcd::degree(G) > 0) {
    P = qgcd::div_rem(P, G).first;
    Q = qgcd::div_rem(Q, G).first;
    qgcd::trim(P);
    qgcd::trim(Q);
  }
  const long U = qgcd::degree(P), W = qgcd::degree(Q);
  if (W > kDegreeCap)
    return not_applicable(fmt::format("denominator degree {} exceeds the residue route's cap of {}", W, kDegreeCap));
  // The integrand must decay at least like x^-2. x/(x^2 + 1) has a difference of 1 and is refused,
  // although its principal value is 0.
  if (W - U < 2)
    return divergent(fmt::format(
        "∫_{{-∞}}^{{∞}} of a rational function converges only when deg(denominator) ≥ deg(numerator) + 2, but here "
        "deg = {} and {}: the integrand decays like x^({}) at infinity, so the integral diverges (a Cauchy principal "
        "value may still exist, but it is not the integral)",
        W, U, U - W));
  const flint::FlintPoly zq = qgcd::to_flint_cleared(Q);
  auto roots = real_roots::isolate(zq);
  if (!roots) return isolation_refused(roots.error());
  if (!roots->empty()) {
    const auto& r = roots->front();
    const std::string more = roots->size() == 1 ? "" : fmt::format(" and {} more", roots->size() - 1);
    return divergent(fmt::format(
        "the denominator has a real root (isolated in [{}, {}]{}), so the integrand has a pole on the integration "
        "contour: the integral diverges, or exists only as a Cauchy principal value, which is not the same number",
        plain_decimal(mpq_get_d(r.lo.get())), plain_decimal(mpq_get_d(r.hi.get())), more));
  }
  // Q has no real root at this point, so it keeps one sign on the line, and a positive leading
  // coefficient makes it positive everywhere. Changing the sign of both polynomials leaves the
  // fraction as it was.
  if (Q.back().sign() < 0) {
    for (Rational& c : P) c = -c;
    for (Rational& c : Q) c = -c;
  }
  // Kept for the enclosure, which integrates the reduced fraction before it is made even and so
  // also covers the steps that follow.
  const RatUniPoly P0 = P, Q0 = Q;
  RatUniPoly N, D;
  if (is_even(Q0)) {
    N = P0;
    D = Q0;
  } else {
    // Multiplying by Q(-x) makes the denominator even at the price of twice the degree. For 1/(x^2
    // + 2x + 2), D is x^4 + 4 and the even part of N is x^2 + 2; the quartic case then has W = 2
    // and S = 2 and gives pi.
    N = qgcd::mul(P0, reflect(Q0));
    D = qgcd::mul(Q0, reflect(Q0));
  }
  // An odd integrand leaves N empty, and the evaluators read the missing coefficients as zero.
  N = even_part(N);
  qgcd::trim(D);
  const long d = qgcd::degree(D);
  if (d % 2 != 0) return not_applicable("internal: the normalised denominator is not of even degree");
  if (!(d - 2 >= qgcd::degree(N))) return not_applicable("internal: the normalised numerator degree exceeds deg(denominator) - 2");
  if (d < 2) return not_applicable("internal: normalised denominator is constant");
  const long m = d / 2;
  if (N.empty()) N = RatUniPoly{};
  (void)m;
  Eval v = evaluate_even(N, D, pool);
  if (!v) return declined(std::move(v.error()));
  auto enc = rigorous_enclosure(P0, Q0);
  if (!enc)
    return not_applicable(
        "the residue-theorem value could not be cross-checked against a rigorous numeric enclosure of the integral, "
        "so it is not returned");
  const auto checked = numeric_value(*v, pool);
  if (!checked) return stopped(checked.error());
  const std::optional<double>& y = *checked;
  if (!y) return not_applicable("the residue-theorem value could not be evaluated numerically for cross-checking");
  // The enclosure bounds the integral, but y comes from ordinary double arithmetic, so it is
  // allowed a small margin: 2e-9 for y = 1.
  const double tol = (std::fabs(*y) + 1) * 1e-9;
  if (enc->first - tol <= *y && *y <= enc->second + tol) return {ResidueOutcome::Kind::Value, *v, {}, {}};
  return not_applicable(fmt::format(
      "the residue-theorem value {} ≈ {} disagrees with the rigorous enclosure [{}, {}] of the same integral. That is "
      "a bug in the residue route, not a rounding artefact; declining rather than returning either number",
      display::message_text(pool, *v), plain_decimal(*y), plain_decimal(enc->first), plain_decimal(enc->second)));
}

}  // namespace

// Starts with the trigonometric route and skips the attempt to read the whole integrand as one
// rational function.
ResidueOutcome oscillatory_route(ExprId expr, ExprId var, ExprPool& pool) {
  return oscillatory_outcome(expr, var, pool);
}

ResidueOutcome residue_route(ExprId expr, ExprId var, ExprPool& pool) { return residue_outcome(expr, var, pool); }

}  // namespace tessaryn::definite

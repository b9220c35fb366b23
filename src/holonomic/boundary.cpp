/*
 * Decides what the boundary terms contribute when a telescoping certificate G = R·F is summed over
 * k between limits affine in n. Certificate, summand and limits are parsed first, then
 * denominators and gamma factors are checked for singular points inside the range. After that b(n)
 * is assembled as G at k_hi+1, minus G at k_lo, plus corrections for limits that move with n. The
 * end values come from evaluating a hypergeometric term along a line k = s·n + b, and their sum is
 * tested for cancellation and then sampled at integers n. What cannot be settled becomes an
 * Undecided verdict with its reason, while a budget stop travels separately as an error.
 */
#include "holonomic/boundary.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/mpoly.h"
#include "kernel/walk.h"
#include "poly/int_gcd.h"
#include "poly/ratunipoly.h"
#include "simplify/engine.h"

namespace tessaryn::boundary {

using qfield::GammaFactor;
using poly::IntBiPoly;
using holonomic::HolonomicError;

namespace {

// Upper bound for the recurrence order times the summed absolute slopes of the two limits. A range
// whose limits move faster is answered as undecided before any correction is evaluated.
constexpr uint64_t kMaxCorrections = 256;
// Exponents beyond this size, in either direction, make rational_pow return nothing, so exact
// powers cannot grow without bound.
constexpr int64_t kMaxPowExp = 4096;

// Products and sums of 64-bit parameters are formed in 128 bits and pass this test before they are
// narrowed.
bool fits(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

Rational factorial(uint64_t m) {
  Integer f(1);
  mpz_fac_ui(f.get(), m);
  return Rational(f);
}

// The value of an integral rational as i64.
std::optional<int64_t> as_i64(const Rational& r) {
  // Nothing is returned both for a proper fraction and for an integer outside 64 bits; callers
  // treat the two alike.
  if (!r.is_integer()) return std::nullopt;
  const Integer z = r.num();
  if (!z.fits_i64()) return std::nullopt;
  return z.to_i64();
}

// Coefficients are given constant term first, so {b, s} means b + s·n. Trimming matters when s is
// 0, because the list then ends in a zero that must not count towards the degree.
RatFn poly_n(std::initializer_list<Rational> cs) {
  RatUniPoly p(cs);
  qgcd::trim(p);
  return RatFn::from_poly(std::move(p));
}

std::string int_or_frac(const Rational& q) { return q.to_string(); }

// --- irreducible factors of a denominator over Z[n, k] ---------------------

struct BiFactor {
  // Inner vectors may end in zeros or be empty, so read degrees through deg_n and entries through
  // coeff_at, not from the sizes.
  poly::IntBiPoly p;  // p[i] is the coefficient of k^i, a polynomial in n
};

// The irreducible factors of positive degree in k; nothing when the
// factorisation was refused (size, FLINT), the refusal when the budget
// stopped it.
std::expected<std::optional<std::vector<BiFactor>>, budget::BudgetError> k_factors(const QnkPoly& q) {
  // Without k in the polynomial there is no line k = k(n) on which it vanishes, so the answer is
  // an empty list, which differs from the empty optional of a refusal.
  if (q.deg_k() < 1) return std::optional(std::vector<BiFactor>{});
  auto [P, L, c] = QnkPoly::to_integer_form(q);
  uint64_t terms = 0;
  for (const auto& col : P) terms += col.size();
  // Bounds the input by stored coefficients and by bit size before FLINT is called, because the
  // budget is polled ahead of the factorisation and not during it.
  if (terms > 20000 || poly::bit_size(P) > (uint64_t{1} << 20)) return std::nullopt;
  if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
  auto ctx = flint::MpolyCtx::make(2);  // variable 0: k, variable 1: n
  flint::FlintMpoly f(ctx);
  for (std::size_t i = 0; i < P.size(); ++i)
    for (std::size_t j = 0; j < P[i].size(); ++j) {
      if (P[i][j].sign() == 0) continue;
      // The exponent order has to match the variable order of the context, k first and n second;
      // the degree query and the read-back below rely on the same order.
      ulong exps[2] = {i, j};
      const flint::ScopedFmpz z(P[i][j]);
      fmpz_mpoly_set_coeff_fmpz_ui(f.get(), z.get(), exps, ctx->get());
    }
  flint::FlintMpolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx->get()) == 0) return std::nullopt;
  std::optional<std::vector<BiFactor>> out(std::in_place);
  for (std::size_t t = 0; t < fac.count(); ++t) {
    flint::FlintMpoly g = fac.base(t);
    const slong dk = fmpz_mpoly_degree_si(g.get(), 0, ctx->get());
    // A factor in n alone is dropped since it gives no zero in k. Multiplicities are not kept
    // either: the caller needs the location of the zeros, and their order is found later by
    // evaluate_on_line.
    if (dk < 1) continue;
    BiFactor bf;
    bf.p.assign(static_cast<std::size_t>(dk) + 1, {});
    const slong len = fmpz_mpoly_length(g.get(), ctx->get());
    for (slong u = 0; u < len; ++u) {
      ulong exps[2];
      fmpz_mpoly_get_term_exp_ui(exps, g.get(), u, ctx->get());
      flint::ScopedFmpz z;
      fmpz_mpoly_get_term_coeff_fmpz(z.get(), g.get(), u, ctx->get());
      Integer v = flint::integer_from_fmpz(z.get());
      auto& col = bf.p[exps[0]];
      // FLINT returns just the nonzero terms, so the column grows to the largest power of n met
      // and the gaps are filled with zeros.
      if (col.size() <= exps[1]) col.resize(exps[1] + 1, Integer(0));
      col[exps[1]] = std::move(v);
    }
    out->push_back(std::move(bf));
  }
  return out;
}

// Turns a factor back into an expression, used to name it in an undecided reason. Simplification
// can hit the budget, hence the error channel even for what is only text.
std::expected<ExprId, budget::BudgetError> bi_to_expr(const poly::IntBiPoly& p, ExprPool& pool, ExprId n, ExprId k) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < p[i].size(); ++j) {
      if (p[i][j].sign() == 0) continue;
      std::vector<ExprId> f{pool.integer(p[i][j])};
      if (i > 0) f.push_back(pool.pow(k, pool.integer_i64(static_cast<int64_t>(i))));
      if (j > 0) f.push_back(pool.pow(n, pool.integer_i64(static_cast<int64_t>(j))));
      terms.push_back(build::product_of(std::move(f), pool));
    }
  if (terms.empty()) return pool.integer_i64(0);
  return rules::simplified_or_stop(build::sum_of(std::move(terms), pool), pool);
}

// Degree in n over all powers of k, with zero tails ignored; the zero polynomial gives -1. Tests
// of the form deg_n(p) <= 0 therefore accept constants and zero alike.
int64_t deg_n(const poly::IntBiPoly& p) {
  int64_t d = -1;
  for (const auto& col : p) {
    int64_t c = static_cast<int64_t>(col.size()) - 1;
    while (c >= 0 && col[static_cast<std::size_t>(c)].sign() == 0) --c;
    d = std::max(d, c);
  }
  return d;
}

// Reads a missing entry as 0, so a factor such as k - 3, which stores no n term, can be queried
// for its n coefficient.
Integer coeff_at(const poly::IntBiPoly& p, std::size_t i, std::size_t j) {
  if (i >= p.size() || j >= p[i].size()) return Integer(0);
  return p[i][j];
}

std::string range_sentence_bw() {
  return "the declared summation range runs backwards there (k_hi < k_lo - 1), where a sum over it is 0 under the "
         "empty-sum reading and a signed sum under the reversed-sum reading, so no recurrence for it is claimed";
}

// Here vf is the first n for which the range is known not to run backwards. It stays empty when
// the reason arises before that bound is computed, or when the limits have equal slopes.
BoundaryReport undecided(std::optional<int64_t> vf, std::string reason, std::vector<ExprId> poles = {}) {
  return BoundaryReport{vf, std::move(poles), Undecided{std::move(reason)}};
}

}  // namespace

// --- texts ------------------------------------------------------------------

std::string_view verdict_word(const BoundaryVerdict& v) {
  // The words are picked by variant index, so their order must follow the order of alternatives in
  // BoundaryVerdict.
  static constexpr std::string_view kWords[] = {"vanishes", "nonzero", "unknown"};
  return kWords[v.index()];
}

std::string verdict_reason(const BoundaryVerdict& v, bool exact) {
  if (std::holds_alternative<Vanishes>(v)) return "the boundary difference was proved to vanish in exact arithmetic";
  if (const auto* nz = std::get_if<Nonzero>(&v))
    return fmt::format("the boundary difference is not identically zero: b({}) != 0{}", nz->witness_n,
                       exact ? " in exact arithmetic" : "");
  return std::get<Undecided>(v).reason;
}

// The sentence depends on the verdict because each one licenses a different claim: a homogeneous
// recurrence, an inhomogeneous one with b(n), or none for the sum.
std::vector<std::string> verdict_sentence(const BoundaryVerdict& v, std::string_view range_text) {
  if (std::holds_alternative<Vanishes>(v))
    return {fmt::format(
        "the boundary difference for {} was proved to vanish in exact arithmetic, so the homogeneous recurrence "
        "sum_i a_i(n)*S(n+i) = 0 holds for the sum; it is a statement about the integers n at which the summand, the "
        "certificate and the sum are all defined",
        range_text)};
  if (const auto* nz = std::get_if<Nonzero>(&v))
    return {fmt::format(
        "the boundary difference for {} does not vanish, so the recurrence for the sum is the inhomogeneous "
        "sum_i a_i(n)*S(n+i) = b(n) with b(n) returned explicitly (b({}) != 0 in exact arithmetic); the HOMOGENEOUS "
        "recurrence is FALSE for this sum",
        range_text, nz->witness_n)};
  return {fmt::format(
      "the boundary difference for {} could not be decided ({}); the certificate proves the telescoping identity in k "
      "and NOTHING follows about sum_k F(n,k) until this is discharged independently",
      range_text, std::get<Undecided>(v).reason)};
}

std::string range_text(const ExprPool& pool, ExprId lo, ExprId hi) {
  return fmt::format("k = {}..{}", to_plain_string(pool, lo), to_plain_string(pool, hi));
}

// Puts the verdict sentence first, then the lower bound on n if there is one, then the interior
// points where G was not shown to be finite.
std::vector<std::string> side_conditions(const BoundaryReport& report, std::string_view range_text,
                                         const ExprPool& pool) {
  std::vector<std::string> out = verdict_sentence(report.verdict, range_text);
  if (report.valid_from)
    out.push_back(fmt::format(
        "this verdict is claimed for integers n >= {} only: the range {} runs backwards below that, where a sum over "
        "it is 0 under one reading and a signed sum under the other, and the relation above is FALSE",
        *report.valid_from, range_text));
  if (!report.certificate_poles.empty()) {
    std::string pts;
    for (ExprId p : report.certificate_poles) {
      if (!pts.empty()) pts += ", ";
      pts += to_plain_string(pool, p);
    }
    out.push_back(fmt::format(
        "the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior point(s) k = {} of {}, so "
        "the telescoping breaks inside the range and not at an endpoint",
        pts, range_text));
  }
  return out;
}

ExprId intern_zero(ExprPool& pool) { return pool.integer_i64(0); }

std::string affine_text(const AffineInN& x) {
  if (x.a == 0) return std::to_string(x.c);
  const std::string head = x.a == 1 ? "n" : fmt::format("{}*n", x.a);
  if (x.c == 0) return head;
  if (x.c > 0) return fmt::format("{} + {}", head, x.c);
  // The sign is flipped on an Integer because negating the smallest int64_t would overflow.
  return fmt::format("{} - {}", head, (-Integer(x.c)).to_string());
}

std::string rational_affine_text(const RationalAffineInN& x) {
  if (x.s.is_zero()) return int_or_frac(x.b);
  if (x.b.is_zero()) return fmt::format("{}*n", int_or_frac(x.s));
  return fmt::format("{}*n + {}", int_or_frac(x.s), int_or_frac(x.b));
}

// The constant b comes first and the slope s second, as poly_n expects.
RatFn affine_to_ratfn(const RationalAffineInN& x) { return poly_n({x.b, x.s}); }

ExprId affine_to_expr(const RationalAffineInN& x, ExprPool& pool, ExprId n) {
  return ratfn::to_expr(pool, n, affine_to_ratfn(x));
}

namespace {

using LimitRead = std::expected<AffineInN, std::string>;

// limit_affine, with the stop of the reading as the error.
std::expected<LimitRead, holonomic::HolonomicError> limit_affine_or_stop(ExprId limit, ExprId n, ExprId k,
                                                                        const ExprPool& pool) {
  // Two failures are kept apart: the outer error is a budget stop that must end the whole
  // decision, and the inner error is a text saying why the limit is unsuitable, which turns into
  // an undecided verdict.
  auto read = qfield::parse_affine_checked(limit, n, k, pool);
  if (!read && read.error().budget_refusal()) return std::unexpected(std::move(read.error()));
  const std::optional<qfield::Affine> f = read ? std::move(*read) : std::nullopt;
  if (!f)
    return LimitRead(
        std::unexpected(fmt::format("`{}` is not an integer-affine function of n", to_plain_string(pool, limit))));
  // A limit containing k is refused because k is bound by the sum; what remains must have the form
  // a·n + c with both numbers in 64 bits.
  if (f->b != 0)
    return LimitRead(std::unexpected(fmt::format("`{}` depends on the summation index k", to_plain_string(pool, limit))));
  if (!f->c.is_integer())
    return LimitRead(
        std::unexpected(fmt::format("`{}` has a non-integer constant part", to_plain_string(pool, limit))));
  auto c = as_i64(f->c);
  if (!c) return LimitRead(std::unexpected(std::string("the constant part is too large")));
  return LimitRead(AffineInN{f->a, *c});
}

}  // namespace

// Folds the two error levels into one text. Code that has to tell a budget stop from an unsuitable
// limit uses limit_affine_or_stop instead.
std::expected<AffineInN, std::string> limit_affine(ExprId limit, ExprId n, ExprId k, const ExprPool& pool) {
  auto r = limit_affine_or_stop(limit, n, k, pool);
  if (!r) return std::unexpected(fmt::format("`{}` is not an integer-affine function of n", to_plain_string(pool, limit)));
  return std::move(*r);
}

// --- exact values on a line -------------------------------------------------------

std::optional<Rational> rational_pow(const Rational& q, int64_t e) {
  // The exponent test comes first, so even powers of 1 beyond the cap give nothing. Within the
  // cap, 0^0 is 1 and a negative power of 0 has no value.
  if (e > kMaxPowExp || e < -kMaxPowExp) return std::nullopt;
  if (e == 0) return Rational(1, 1);
  if (q.is_zero()) {
    if (e < 0) return std::nullopt;
    return Rational(0, 1);
  }
  // Inverting first leaves a non-negative exponent for GMP. Numerator and denominator are coprime,
  // and so are their powers, so the result needs no reduction: (-2/3)^-2 becomes (-3/2)^2 = 9/4.
  const Rational base = e < 0 ? Rational(1, 1) / q : q;
  Rational out(1, 1);
  mpz_pow_ui(mpq_numref(out.get()), mpq_numref(base.get()), static_cast<unsigned long>(e < 0 ? -e : e));
  mpz_pow_ui(mpq_denref(out.get()), mpq_denref(base.get()), static_cast<unsigned long>(e < 0 ? -e : e));
  return out;
}

// Divides by (k - p(n)) as long as the remainder is zero, and returns the number of divisions with
// the cofactor. For k^2 - 2nk + n^2 and p = n the first pass gives quotient k - n, the second
// gives 1, so the result is multiplicity 2 and cofactor 1. The degree falls on each pass, which
// ends the loop.
std::pair<uint64_t, QnkPoly> root_multiplicity(QnkPoly P, const RatFn& p) {
  uint64_t count = 0;
  P = QnkPoly::trim(std::move(P));
  while (P.deg_k() >= 1) {
    const std::size_t d = static_cast<std::size_t>(P.deg_k());
    std::vector<RatFn> q(d);
    // Synthetic division from the top coefficient down; the last Horner step is the remainder,
    // that is, P evaluated at k = p(n).
    q[d - 1] = P.coeffs[d];
    for (std::size_t j = d - 1; j-- > 0;)
      q[j] = RatFn::add(P.coeffs[j + 1], RatFn::mul(p, q[j + 1], ratfn::metered), ratfn::metered);
    const RatFn rem = RatFn::add(P.coeffs[0], RatFn::mul(p, q[0], ratfn::metered), ratfn::metered);
    if (!rem.is_zero()) break;
    P = QnkPoly::trim(QnkPoly{std::move(q)});
    ++count;
  }
  return {count, std::move(P)};
}

std::string gamma_text(const GammaInN& g) {
  std::string arg;
  const Rational& c = g.c;
  if (g.a == 0) {
    arg = c.to_string();
  } else {
    const std::string head = g.a == 1 ? "n" : fmt::format("{}*n", g.a);
    if (c.is_zero()) arg = head;
    else if (c.sign() > 0) arg = fmt::format("{} + {}", head, c.to_string());
    else arg = fmt::format("{} - {}", head, (-c).to_string());
  }
  return fmt::format("gamma({})^{}", arg, g.e);
}

// Looks for a factor with positive exponent whose argument a·n + c is an integer <= 0 at some
// integer n >= n0. Factors free of n are skipped, since evaluate_on_line has already absorbed or
// rejected those that sit on a pole.
std::optional<std::pair<GammaInN, int64_t>> first_infinite_gamma(std::span<const GammaInN> factors, int64_t n0) {
  for (const GammaInN& g : factors) {
    if (g.e < 1 || !g.c.is_integer() || g.a == 0) continue;
    // The argument is zero at n = rho = -c/a. With a < 0 it is non-positive from there on, so a
    // pole is certain; with a > 0 it is non-positive up to there, so it matters only if n0 <= rho.
    const Rational rho = -g.c / Rational(Integer(g.a));
    if (g.a < 0) {
      // Computes ceil(rho) as -floor(-rho). For gamma(-2*n + 3), rho is 3/2 and the result is 2,
      // where the argument is -1.
      Integer ce = -floor_rational(-rho);
      int64_t at = ce.fits_i64() ? ce.to_i64() : (ce.sign() > 0 ? std::numeric_limits<int64_t>::max()
                                                                  : std::numeric_limits<int64_t>::min());
      return std::pair{g, std::max(n0, at)};
    }
    if (rho >= Rational(Integer(n0))) return std::pair{g, n0};
  }
  return std::nullopt;
}

// Evaluates M(n,k)·F(n+c,k) on the line k = s·n + b as a term in n. Zeros and poles in the
// direction of k are not substituted blindly: their orders are collected in U, and its final sign
// separates a zero, a finite value and a pole. With check_zero set, a zero is also refused if a
// remaining gamma factor is infinite at some n >= start_n.
EndpointValue evaluate_on_line(const QnkFrac& M, const HyperTerm& F, int64_t c, int64_t s, int64_t b,
                               bool check_zero, int64_t start_n) {
  // Only F is shifted by c, not M. The shift reappears below as the constant w^c and as a·c in the
  // gamma arguments, and the three must stay in step.
  const QnkFrac rc = QnkFrac::shift_n(F.rational, c);
  const QnkFrac prod = QnkFrac::normalize({QnkPoly::mul(M.num, rc.num), QnkPoly::mul(M.den, rc.den)});
  if (prod.num.is_zero()) return EvZero{};
  const RatFn p = poly_n({Rational(Integer(b)), Rational(Integer(s))});
  auto [muN, Np] = root_multiplicity(prod.num, p);
  auto [muD, Dp] = root_multiplicity(prod.den, p);
  // Order of vanishing in (k - p) so far: zeros of the numerator less zeros of the denominator.
  // The cofactors Np and Dp are what is left to evaluate at k = p(n).
  __int128 U = static_cast<__int128>(muN) - static_cast<__int128>(muD);
  const RatFn Nv = QnkPoly::eval_k(Np, p);
  const RatFn Dv = QnkPoly::eval_k(Dp, p);
  if (Dv.is_zero()) return EvFailed{"the rational part's denominator vanishes identically at the endpoint"};
  auto vq = RatFn::div(Nv, Dv, ratfn::metered);
  if (!vq) return EvFailed{"the rational part is not invertible at the endpoint"};
  RatFn v = std::move(*vq);
  auto zs = rational_pow(F.z, s);
  auto zb = rational_pow(F.z, b);
  auto wc = rational_pow(F.w, c);
  if (!zs || !zb || !wc) return EvFailed{"an exponential factor has an unmanageable exponent"};
  TermInN out;
  // On the line, z^k equals (z^s)^n · z^b and w^(n+c) equals w^n · w^c. The parts depending on n
  // form the base, and the constants z^b and w^c go into the rational factor.
  out.base = F.w * *zs;
  v = RatFn::mul(v, RatFn::from_const(*zb * *wc), ratfn::metered);
  for (const GammaFactor& g : F.gammas) {
    if (g.e > 64 || g.e < -64) return EvFailed{"a gamma factor has an unmanageable exponent"};
    // On the line the gamma argument is A2·n + g.c + shift. When A2 is 0 it no longer depends on
    // n, and it can then sit on a pole for all n at once.
    const __int128 A2 = static_cast<__int128>(g.a) + static_cast<__int128>(g.b) * s;
    const __int128 shift = static_cast<__int128>(g.b) * b + static_cast<__int128>(g.a) * c;
    if (!fits(A2) || !fits(shift) || !fits(static_cast<__int128>(g.b) * b) || !fits(static_cast<__int128>(g.a) * c))
      return EvFailed{"a gamma argument overflowed"};
    const Rational q2 = g.c + Rational(Integer(static_cast<int64_t>(shift)));
    if (A2 == 0 && q2.is_integer() && q2.sign() <= 0) {
      // Without k in the argument there is no order in (k - p) to offset against the rational
      // part, so the pole cannot be resolved along this line.
      if (g.b == 0) return EvFailed{"the summand has a gamma factor at a pole independent of k"};
      const Integer mz = (-q2).num();
      if (!mz.fits_u64() || mz.to_u64() > 4096) return EvFailed{"a gamma pole index is too large"};
      const uint64_t m = mz.to_u64();
      // Near -m, gamma(-m + b·e) behaves like (-1)^m / (m!·b·e), where e stands for k - p. The
      // constant goes into v and the order into U. For gamma(n - k) at k = n: A2 = 0, m = 0, the
      // constant is -1 and U drops by 1, a simple pole unless the rational part has a zero there.
      Rational res = Rational((m % 2 == 0) ? 1L : -1L, 1L) / (factorial(m) * Rational(Integer(g.b)));
      auto rp = rational_pow(res, g.e);
      if (!rp) return EvFailed{"a gamma residue has an unmanageable exponent"};
      v = RatFn::mul(v, RatFn::from_const(*rp), ratfn::metered);
      // With a negative exponent this raises U, which is how 1/gamma(k + 1) yields a zero at k =
      // -1.
      U -= g.e;
      continue;
    }
    out.gammas.push_back(GammaInN{static_cast<int64_t>(A2), q2, g.e});
  }
  // Decided only after the gamma loop, because a pole of the rational part may be cancelled by a
  // reciprocal gamma and the other way round.
  if (U < 0) return EvPole{static_cast<uint64_t>(-U)};
  if (U == 0 && !v.is_zero()) {
    out.rational = std::move(v);
    return out;
  }
  if (check_zero) {
    if (auto inf = first_infinite_gamma(out.gammas, start_n))
      return EvFailed{fmt::format(
          "the value was read off as an exact zero, but its factor {} is infinite at n = {}, an integer in the domain "
          "the verdict covers, and a zero times an infinity is not a zero",
          gamma_text(inf->first), inf->second)};
  }
  return EvZero{};
}

// Returns a reason on failure and nothing on success, including when the value is zero and no term
// is added. The coefficient carries the sign with which the term enters b(n).
std::optional<std::string> push_boundary_term(BoundaryTermList& list, EndpointValue value, const RatFn& coefficient) {
  if (std::holds_alternative<EvZero>(value)) return std::nullopt;
  if (const auto* p = std::get_if<EvPole>(&value))
    return fmt::format(
        "the value is unbounded there (pole of order {}), so the telescoped sum has no finite boundary value", p->order);
  if (auto* f = std::get_if<EvFailed>(&value)) return std::move(f->reason);
  TermInN t = std::move(std::get<TermInN>(value));
  t.rational = RatFn::mul(t.rational, coefficient, ratfn::metered);
  if (!t.rational.is_zero()) list.push_back(std::move(t));
  return std::nullopt;
}

// --- the decision of the difference ---------------------------------------------------

Integer floor_rational(const Rational& q) {
  Integer out;
  // Rounds towards minus infinity also for negative input, so -3/2 gives -2; canonical needs this
  // to keep the fractional part in [0, 1).
  mpz_fdiv_q(out.get(), q.num_ptr(), q.den_ptr());
  return out;
}

namespace {

// Sum of the canonical terms that share gamma factors and base; rational accumulates their
// coefficients, so cancellation shows as a zero rational function.
struct Group {
  std::vector<GammaInN> gammas;
  Rational base;
  RatFn rational;
};

// A term in canonical shape: gamma constants in [0, 1), sorted and merged.
std::expected<std::optional<TermInN>, budget::BudgetError> canonical(const TermInN& t) {
  TermInN out;
  out.base = t.base;
  out.rational = t.rational;
  for (const GammaInN& g : t.gammas) {
    // Integer shifts are limited to 512, since m linear factors are multiplied out below and then
    // raised to the gamma exponent.
    const Integer mi = floor_rational(g.c);
    if (!mi.fits_i64() || mi.to_i64() > 512 || mi.to_i64() < -512) return std::optional<TermInN>();
    const int64_t m = mi.to_i64();
    const Rational f = g.c - Rational(mi);
    if (g.a == 0 && f.is_zero()) {
      // gamma at a positive integer m is (m-1)! and is folded into the rational part. At m <= 0 it
      // has no finite value, so the term has no canonical form.
      if (m <= 0) return std::optional<TermInN>();
      auto p = rational_pow(factorial(static_cast<uint64_t>(m - 1)), g.e);
      if (!p) return std::optional<TermInN>();
      out.rational = RatFn::mul(out.rational, RatFn::from_const(*p), ratfn::metered);
      continue;
    }
    RatFn prod = RatFn::one();
    // Moves the integer part of the constant into the rational function. gamma(n + 3) has m = 3
    // and becomes gamma(n)·n(n+1)(n+2); gamma(n - 1) has m = -1 and becomes gamma(n)/(n - 1),
    // which is why the exponent changes sign for negative m.
    const int64_t lo = m >= 0 ? 0 : m, hi = m >= 0 ? m : 0;
    for (int64_t j = lo; j < hi; ++j)
      prod = RatFn::mul(prod, poly_n({f + Rational(Integer(j)), Rational(Integer(g.a))}), ratfn::metered);
    auto pe_or_stop = RatFn::pow_or_stop(prod, m >= 0 ? g.e : -static_cast<int64_t>(g.e), ratfn::metered);
    if (!pe_or_stop) return std::unexpected(pe_or_stop.error());
    const std::optional<RatFn>& pe = *pe_or_stop;
    if (!pe) return std::optional<TermInN>();
    out.rational = RatFn::mul(out.rational, *pe, ratfn::metered);
    out.gammas.push_back(GammaInN{g.a, f, g.e});
  }
  // Sorting makes equal factors adjacent for the merge and fixes one order, so that
  // decide_difference can compare whole gamma lists with ==.
  std::sort(out.gammas.begin(), out.gammas.end(), [](const GammaInN& x, const GammaInN& y) {
    return x.a != y.a ? x.a < y.a : x.c < y.c;
  });
  std::vector<GammaInN> merged;
  for (GammaInN& g : out.gammas) {
    if (!merged.empty() && merged.back().a == g.a && merged.back().c == g.c) {
      const int64_t e = static_cast<int64_t>(merged.back().e) + g.e;
      if (e > std::numeric_limits<int32_t>::max() || e < std::numeric_limits<int32_t>::min()) return std::optional<TermInN>();
      merged.back().e = static_cast<int32_t>(e);
    } else {
      merged.push_back(std::move(g));
    }
  }
  // Cancelled factors must go, otherwise gamma(n)·gamma(n)^-1 would not match a term without
  // gammas.
  std::erase_if(merged, [](const GammaInN& g) { return g.e == 0; });
  out.gammas = std::move(merged);
  return out;
}

// The exact value of a term at n0; nothing when n0 is unusable.
std::optional<Rational> sample(const TermInN& t, int64_t n0) {
  // A pole of the rational part at n0 makes this index unusable for the term, not the whole
  // decision.
  auto r = RatFn::eval_at(t.rational, Rational(Integer(n0)));
  if (!r) return std::nullopt;
  auto bp = rational_pow(t.base, n0);
  if (!bp) return std::nullopt;
  Rational v = *r * *bp;
  bool zero = false;
  for (const GammaInN& g : t.gammas) {
    const __int128 an = static_cast<__int128>(g.a) * n0;
    if (!fits(an)) return std::nullopt;
    const Rational x = Rational(Integer(static_cast<int64_t>(an))) + g.c;
    auto xi = as_i64(x);
    // Gamma is evaluated only at integers up to 4096, so a half-integer argument gives no sample
    // and the index is passed over.
    if (!xi || *xi > 4096) return std::nullopt;
    if (*xi <= 0) {
      if (g.e > 0) return std::nullopt;
      // A reciprocal gamma at a pole is zero, but the loop goes on: a later factor may be
      // infinite, and then the product must not be reported as 0.
      zero = true;
      continue;
    }
    auto p = rational_pow(factorial(static_cast<uint64_t>(*xi - 1)), g.e);
    if (!p) return std::nullopt;
    v = v * *p;
  }
  return zero ? Rational(0, 1) : v;
}

ExprId constant_expr(ExprPool& pool, const Rational& q) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

ExprId group_expr(const Group& g, ExprId n, ExprPool& pool) {
  std::vector<ExprId> f{ratfn::to_expr(pool, n, g.rational)};
  if (g.base != Rational(1, 1)) f.push_back(pool.pow(constant_expr(pool, g.base), n));
  for (const GammaInN& x : g.gammas) {
    std::vector<ExprId> parts;
    if (x.a == 1) parts.push_back(n);
    else if (x.a != 0) parts.push_back(pool.mul({pool.integer_i64(x.a), n}));
    // The constant is also written when it is 0 and there is no n term, so the argument of gamma
    // is never empty.
    if (!x.c.is_zero() || parts.empty()) parts.push_back(constant_expr(pool, x.c));
    const ExprId arg = build::sum_of(std::move(parts), pool);
    ExprId gf = pool.func("gamma", {arg});
    if (x.e != 1) gf = pool.pow(gf, pool.integer_i64(x.e));
    f.push_back(gf);
  }
  return build::product_of(std::move(f), pool);
}

}  // namespace

// First looks for structural cancellation, then for a witness. Zero coefficients in all groups
// prove that the difference vanishes, and an empty list counts as vanishing too. Nonzero
// coefficients alone prove nothing, since differently written gamma products can still be related,
// so Nonzero also requires a sampled n with a nonzero exact sum.
std::expected<BoundaryVerdict, HolonomicError> decide_difference(const BoundaryTermList& terms, ExprId n,
                                                                int64_t start_n, ExprPool& pool) {
  std::vector<Group> groups;
  for (const TermInN& t : terms) {
    auto c_or_stop = canonical(t);
    if (!c_or_stop) return std::unexpected(HolonomicError::stopped(c_or_stop.error()));
    std::optional<TermInN>& c = *c_or_stop;
    if (!c) return Undecided{"a boundary term could not be put in canonical hypergeometric form"};
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.gammas == c->gammas && g.base == c->base; });
    // The base is copied and the other two parts are moved, so c must not be read after this
    // statement.
    if (it == groups.end()) groups.push_back(Group{std::move(c->gammas), c->base, std::move(c->rational)});
    else it->rational = RatFn::add(it->rational, c->rational, ratfn::metered);
  }
  if (std::all_of(groups.begin(), groups.end(), [](const Group& g) { return g.rational.is_zero(); })) return Vanishes{};
  // At most 16 consecutive integers are tried, with the end clamped near the top of the 64-bit
  // range. Because powers are capped at 4096, a start_n above that cap leaves no usable sample.
  const int64_t end = start_n > std::numeric_limits<int64_t>::max() - 16 ? std::numeric_limits<int64_t>::max() : start_n + 16;
  for (int64_t n0 = start_n; n0 < end; ++n0) {
    if (auto s = budget::poll(); !s) return std::unexpected(HolonomicError::stopped(s.error()));
    Rational sum(0, 1);
    bool usable = true;
    // The original terms are sampled rather than the groups; one term without a value discards the
    // whole index, because a partial sum would be no witness.
    for (const TermInN& t : terms) {
      auto v = sample(t, n0);
      if (!v) {
        usable = false;
        break;
      }
      sum += *v;
    }
    if (!usable || sum.is_zero()) continue;
    std::vector<ExprId> parts;
    for (const Group& g : groups)
      if (!g.rational.is_zero()) parts.push_back(group_expr(g, n, pool));
    const ExprId raw = build::sum_of(std::move(parts), pool);
    auto simplified = rules::simplified_or_stop(raw, pool);
    if (!simplified) return std::unexpected(HolonomicError::stopped(simplified.error()));
    return Nonzero{n0, *simplified};
  }
  return BoundaryVerdict{Undecided{
      "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
      "anything nonzero at a sampled integer n; it may well vanish, but that was not proved"}};
}

// --- the decision ------------------------------------------------------------------

namespace {

// Works under the convention sum_i a_i(n)·F(n+i,k) = G(n,k+1) - G(n,k). The interior checks must
// come before b(n) is built: summing this identity over the range cancels the inner values of G
// only if they are finite.
std::expected<BoundaryReport, HolonomicError> decide_boundary(const CertificateInput& cert, ExprId F, ExprId n,
                                                              ExprId k, std::optional<std::pair<ExprId, ExprId>> range,
                                                              ExprPool& pool) {
  if (!range)
    return undecided(std::nullopt,
                     "the summation limits were not supplied, so there is no range over which to evaluate the boundary; "
                     "pass (k_lo, k_hi) — the usual choice is k = 0..n");
  auto term = qfield::parse_term(F, n, k, pool);
  // The same split is applied to the parses below: a budget refusal leaves as an error, and any
  // other failure to parse is an undecided verdict.
  if (!term) {
    if (term.error().budget_refusal()) return std::unexpected(std::move(term.error()));
    return undecided(std::nullopt, "the summand did not re-parse as a proper hypergeometric term");
  }
  auto R_read = qfield::parse_rational_checked(cert.R, n, k, pool);
  if (!R_read && R_read.error().budget_refusal()) return std::unexpected(std::move(R_read.error()));
  const std::optional<QnkFrac> R = R_read ? std::move(*R_read) : std::nullopt;
  if (!R) return undecided(std::nullopt, "the certificate did not re-parse as an element of Q(n)(k)");
  auto lo_read = limit_affine_or_stop(range->first, n, k, pool);
  if (!lo_read) return std::unexpected(std::move(lo_read.error()));
  const LimitRead& lo = *lo_read;
  if (!lo) return undecided(std::nullopt, "lower limit k_lo: " + lo.error());
  auto hi_read = limit_affine_or_stop(range->second, n, k, pool);
  if (!hi_read) return std::unexpected(std::move(hi_read.error()));
  const LimitRead& hi = *hi_read;
  if (!hi) return undecided(std::nullopt, "upper limit k_hi: " + hi.error());
  const uint64_t J = cert.coeffs.empty() ? 0 : cert.coeffs.size() - 1;
  // The slopes are widened before negation, so the smallest int64_t is handled. N bounds how far
  // the end points move at the largest shift J, and the margin below uses it for that.
  const unsigned __int128 N = static_cast<unsigned __int128>(J) *
                              (static_cast<unsigned __int128>(lo->a < 0 ? -static_cast<__int128>(lo->a) : lo->a) +
                               static_cast<unsigned __int128>(hi->a < 0 ? -static_cast<__int128>(hi->a) : hi->a));
  if (N > kMaxCorrections) {
    const std::string count = N > std::numeric_limits<uint64_t>::max()
                                  ? std::string("more than 2^64")
                                  : std::to_string(static_cast<uint64_t>(N));
    return undecided(std::nullopt,
                     fmt::format("the summation limits move with n fast enough to need {} correction terms, past the "
                                 "supported limit of {}",
                                 count, kMaxCorrections));
  }
  const __int128 da = static_cast<__int128>(hi->a) - lo->a, dc = static_cast<__int128>(hi->c) - lo->c;
  // Every end point formed below stays inside 64 bits.
  const __int128 margin = static_cast<__int128>(N) + 2;
  if (!fits(da) || !fits(dc) || !fits(static_cast<__int128>(hi->c) + margin) ||
      !fits(static_cast<__int128>(hi->c) - margin) || !fits(static_cast<__int128>(lo->c) + margin) ||
      !fits(static_cast<__int128>(lo->c) - margin))
    return undecided(std::nullopt, "the summation limits are too large to compare");
  std::optional<int64_t> vf;
  // dc = -1 is let through on purpose: then k_hi = k_lo - 1 and the sum is empty under both
  // readings. From -2 downwards the readings differ.
  if (da == 0 && dc <= -2) return undecided(std::nullopt, "the range is empty at every n: " + range_sentence_bw());
  if (da < 0) return undecided(std::nullopt, "the range is empty for every sufficiently large n: " + range_sentence_bw());
  if (da > 0) {
    // ceil((-1 - dc) / da).
    const __int128 num = -1 - dc;
    __int128 q = num / da;
    if (num % da != 0 && num > 0) ++q;
    vf = static_cast<int64_t>(q);
  }
  // Sampling and the zero check start at n = 1 or later even if the range is already valid for
  // smaller n. For k = 0..n the bound vf is -1 and start_n is 1.
  const int64_t start_n = vf ? std::max<int64_t>(*vf, 1) : 1;

  // Interior singular points of G = R F and of F.
  std::vector<RationalAffineInN> points;
  std::vector<ExprId> poles;
  if (lo->a <= hi->a) {
    const QnkFrac Rr = QnkFrac::mul(*R, term->rational);
    // The denominator of the reduced product alone is not enough, since a pole of F can be
    // cancelled by a zero of R; the separate denominators bring such points back in as candidates.
    const QnkPoly* polys[] = {&term->rational.den, &R->den, &Rr.den};
    std::vector<RationalAffineInN> cands;
    for (const QnkPoly* P : polys) {
      auto factored = k_factors(*P);
      if (!factored) return std::unexpected(HolonomicError::stopped(factored.error()));
      const std::optional<std::vector<BiFactor>>& fs = *factored;
      if (!fs) {
        return undecided(vf, "the denominators of the summand and the certificate could not be factored, so their "
                             "zeros inside the range were not analysed");
      }
      for (const BiFactor& f : *fs) {
        const int64_t dk = static_cast<int64_t>(f.p.size()) - 1;
        const int64_t dn = deg_n(f.p);
        if (dk >= 2 && dn <= 0) continue;  // irreducible over ℚ of degree >= 2: no rational zero
        // Accepts alpha·k + beta·n + gamma with a constant alpha. Anything else, such as n·k - 1,
        // has zeros that the line evaluation cannot follow, so the decision stops there.
        const bool affine = dk == 1 && deg_n(poly::IntBiPoly{f.p[1]}) <= 0 && deg_n(poly::IntBiPoly{f.p[0]}) <= 1;
        if (!affine) {
          auto factor_expr = bi_to_expr(f.p, pool, n, k);
          if (!factor_expr) return std::unexpected(HolonomicError::stopped(factor_expr.error()));
          return undecided(vf, fmt::format("the denominator factor {} of the summand or the certificate has zeros in k "
                                           "that are not affine in n; its integer points inside the range were not "
                                           "analysed",
                                           to_plain_string(pool, *factor_expr)));
        }
        const Rational alpha(coeff_at(f.p, 1, 0));
        // Solves the factor for k. For 2k - n - 1 this gives s = 1/2 and b = 1/2, so the zero lies
        // on k = (n + 1)/2.
        RationalAffineInN c{-Rational(coeff_at(f.p, 0, 1)) / alpha, -Rational(coeff_at(f.p, 0, 0)) / alpha};
        if (std::none_of(cands.begin(), cands.end(),
                         [&](const RationalAffineInN& x) { return x.s == c.s && x.b == c.b; }))
          cands.push_back(std::move(c));
      }
    }
    const QnkFrac one = QnkFrac::one();
    for (const RationalAffineInN& c : cands) {
      if (auto s = budget::poll(); !s) return std::unexpected(HolonomicError::stopped(s.error()));
      // Integer for infinitely many n: with L = lcm(den s, den b), gcd(sL, L) | bL.
      Integer L;
      mpz_lcm(L.get(), c.s.den_ptr(), c.b.den_ptr());
      const Rational Lq(L);
      const Integer A = (c.s * Lq).num(), B = (c.b * Lq).num();
      Integer g;
      mpz_gcd(g.get(), A.get(), L.get());
      // The line meets integers only if A·n + B = 0 mod L is solvable. For k = n/2 + 1/3: L = 6, A
      // = 3, B = 2, and gcd 3 does not divide 2, so no n gives an integer. For k = (n + 1)/2: L =
      // 2, A = B = 1, and the odd n do.
      if (mpz_divisible_p(B.get(), g.get()) == 0) continue;
      const Rational alo(Integer(lo->a)), ahi(Integer(hi->a)), clo(Integer(lo->c)), chi(Integer(hi->c));
      // Compares the line with the limits for large n: the slope decides, and the constant only
      // breaks ties. Both ends belong to the range; k_hi + 1 is left to the end point evaluation.
      const bool above = c.s > alo || (c.s == alo && c.b >= clo);
      const bool below = c.s < ahi || (c.s == ahi && c.b <= chi);
      if (!above || !below) continue;
      auto si = as_i64(c.s), bi = as_i64(c.b);
      // A point counts as singular until shown otherwise. It is cleared only if both G and F have
      // a finite value there, and lines with fractional slope or constant are not evaluated, so
      // they stay recorded.
      bool record = true;
      if (si && bi) {
        const EndpointValue gv = evaluate_on_line(*R, *term, 0, *si, *bi, false, start_n);
        if (std::holds_alternative<EvZero>(gv) || std::holds_alternative<TermInN>(gv)) {
          const EndpointValue fv = evaluate_on_line(one, *term, 0, *si, *bi, false, start_n);
          record = std::holds_alternative<EvPole>(fv) || std::holds_alternative<EvFailed>(fv);
        }
      }
      if (record) points.push_back(c);
    }
  }
  if (!points.empty()) {
    std::string txt;
    for (const RationalAffineInN& p : points) {
      if (!txt.empty()) txt += ", ";
      txt += rational_affine_text(p);
      poles.push_back(affine_to_expr(p, pool, n));
    }
    return undecided(vf,
                     fmt::format("the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior "
                                 "point(s) k = {}, which are integers inside the declared range for infinitely many n; "
                                 "the telescoping breaks there and not at an endpoint",
                                 txt),
                     std::move(poles));
  }

  // Gamma poles of the summand: a linear argument takes its minimum over the
  // range at an end, so a pole inside the range for all large n shows there.
  const bool nonempty_large = da > 0 || dc >= 0;
  if (nonempty_large) {
    const QnkFrac one = QnkFrac::one();
    for (const GammaFactor& g : term->gammas) {
      // Only factors that can be infinite at an integer k matter here: positive exponent,
      // dependence on k and an integer constant. Reciprocal gammas contribute zeros instead.
      if (g.e < 1 || g.b == 0 || !g.c.is_integer()) continue;
      for (const AffineInN* end : {&*lo, &*hi}) {
        const __int128 alpha = static_cast<__int128>(g.a) + static_cast<__int128>(g.b) * end->a;
        const __int128 beta0 = static_cast<__int128>(g.b) * end->c;
        // The 0 is a placeholder that avoids narrowing an oversized product; the next line leaves
        // the function in that case before beta is used.
        const Rational beta = Rational(Integer(static_cast<int64_t>(fits(beta0) ? beta0 : 0))) + g.c;
        if (!fits(alpha) || !fits(beta0)) return undecided(vf, "the summation limits are too large to compare");
        // At this end the argument is alpha·n + beta, which is <= 0 for all large n exactly when
        // alpha < 0, or alpha = 0 and beta <= 0. For gamma(n - k) over k = 0..n the lower end
        // gives alpha = 1 and passes, while the upper end gives alpha = 0, beta = 0 and is
        // examined.
        if (!(alpha < 0 || (alpha == 0 && beta.sign() <= 0))) continue;
        const EndpointValue fv = evaluate_on_line(one, *term, 0, end->a, end->c, false, start_n);
        const RationalAffineInN pt{Rational(Integer(end->a)), Rational(Integer(end->c))};
        std::vector<ExprId> pp{affine_to_expr(pt, pool, n)};
        if (std::holds_alternative<EvPole>(fv) || std::holds_alternative<EvFailed>(fv))
          return undecided(vf,
                           fmt::format("the summand is undefined at k = {}, which lies inside the summation range k = "
                                       "{}..{}: that term of S(n) is a division by zero, so the sum has no value and no "
                                       "recurrence for it follows from the certificate",
                                       affine_text(*end), affine_text(*lo), affine_text(*hi)),
                           std::move(pp));
        // A finite value at the end settles nothing for its neighbours, where the same gamma may
        // be infinite without the cancelling factor, so this case is undecided as well.
        return undecided(
            vf, fmt::format("the summand's factor gamma({})^{} is infinite at k = {} inside the range and "
                            "cancelled there by another factor; the rest of the range was not analysed",
                            to_plain_string(pool, qfield::poly_to_expr(pool, n, k, qfield::gamma_argument(g))), g.e,
                            affine_text(*end)));
      }
    }
  }

  // b(n) as a list of terms in n.
  BoundaryTermList list;
  {
    // Telescoping over k_lo..k_hi leaves G(n, k_hi+1) with sign + and G(n, k_lo) with sign -, both
    // unshifted in n.
    auto v = evaluate_on_line(*R, *term, 0, hi->a, hi->c + 1, true, start_n);
    if (auto why = push_boundary_term(list, std::move(v), RatFn::one()))
      return undecided(vf, "G(n, k_hi+1) could not be evaluated: " + *why);
    auto w = evaluate_on_line(*R, *term, 0, lo->a, lo->c, true, start_n);
    if (auto why = push_boundary_term(list, std::move(w), RatFn::neg(RatFn::one())))
      return undecided(vf, "G(n, k_lo) could not be evaluated: " + *why);
  }
  const QnkFrac one = QnkFrac::one();
  for (uint64_t i = 0; i <= J && !cert.coeffs.empty(); ++i) {
    auto ai_read = qfield::parse_rational_checked(cert.coeffs[i], n, k, pool);
    if (!ai_read && ai_read.error().budget_refusal()) return std::unexpected(std::move(ai_read.error()));
    const std::optional<QnkFrac> ai = ai_read ? std::move(*ai_read) : std::nullopt;
    const std::string bad = fmt::format("recurrence coefficient a_{}(n) is not an element of Q(n)", i);
    // The coefficients must be free of k, as they are taken outside the sum over k.
    if (!ai || ai->num.deg_k() > 0 || ai->den.deg_k() > 0) return undecided(vf, bad);
    auto a = RatFn::div(ai->num.coeff(0), ai->den.coeff(0), ratfn::metered);
    if (!a) return undecided(vf, bad);
    // A zero coefficient contributes no correction, and skipping it keeps an unusable value of F
    // at that shift from spoiling the verdict.
    if (a->is_zero()) continue;
    const RatFn neg = RatFn::neg(*a);
    // S(n+i) runs to k_hi(n+i) = k_hi(n) + m, while the telescoped identity covers the range at n.
    const int64_t m = static_cast<int64_t>(i) * hi->a;
    // If the upper limit grows, the terms t = 1..m are missing and are added; if it falls, t =
    // m+1..0 are surplus and are subtracted. For k_hi = n and i = 2, m = 2 and F(n+2, n+1) and
    // F(n+2, n+2) enter with +a_2. With m = 0 the loop is empty.
    for (int64_t t = m > 0 ? 1 : m + 1; t <= (m > 0 ? m : 0); ++t) {
      if (auto s = budget::poll(); !s) return std::unexpected(HolonomicError::stopped(s.error()));
      auto v = evaluate_on_line(one, *term, static_cast<int64_t>(i), hi->a, hi->c + t, true, start_n);
      if (auto why = push_boundary_term(list, std::move(v), m > 0 ? *a : neg))
        return undecided(vf, "the upper range-shift correction failed: " + *why);
    }
    const int64_t ml = static_cast<int64_t>(i) * lo->a;
    // The signs are reversed at the lower end: a rising limit drops the terms t = 0..ml-1, which
    // are subtracted, and a falling one gains t = ml..-1, which are added. For k_lo = n and i = 2,
    // F(n+2, n) and F(n+2, n+1) enter with -a_2.
    for (int64_t t = ml >= 0 ? 0 : ml; t <= (ml >= 0 ? ml - 1 : -1); ++t) {
      if (auto s = budget::poll(); !s) return std::unexpected(HolonomicError::stopped(s.error()));
      auto v = evaluate_on_line(one, *term, static_cast<int64_t>(i), lo->a, lo->c + t, true, start_n);
      if (auto why = push_boundary_term(list, std::move(v), ml >= 0 ? neg : *a))
        return undecided(vf, "the lower range-shift correction failed: " + *why);
    }
  }
  auto verdict = decide_difference(list, n, start_n, pool);
  if (!verdict) return std::unexpected(std::move(verdict.error()));
  return BoundaryReport{vf, {}, std::move(*verdict)};
}

}  // namespace

// An error from decide_boundary is passed on unchanged; only a finished report is checked against
// the meter, and it is discarded if the meter has stopped.
std::expected<BoundaryReport, HolonomicError> boundary_at(const CertificateInput& cert, ExprId F, ExprId n, ExprId k,
                                                          std::optional<std::pair<ExprId, ExprId>> range,
                                                          ExprPool& pool) {
  auto report = decide_boundary(cert, F, n, k, range, pool);
  // With the field meter on, the arithmetic and the samplings of ℚ(n)(k)
  // answer partial values once a budget stop halted it: a report made then
  // is not a verdict but that stop (the meter's refusal).
  if (report)
    if (std::optional<budget::BudgetError> stop = poly::FieldMeter::budget_stop())
      return std::unexpected(HolonomicError::stopped(*stop));
  return report;
}

}  // namespace tessaryn::boundary

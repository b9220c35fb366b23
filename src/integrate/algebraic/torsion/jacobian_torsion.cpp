// Torsion by reduction modulo primes, and its entry for residue divisors.
#include "integrate/algebraic/torsion/jacobian_torsion.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "gfp/gfp.h"
#include "integrate/algebraic/curves/sqrt_normal_form.h"
#include "integrate/risch/alg_rde.h"
#include "poly/ratunipoly.h"

namespace tessaryn::jacobian_torsion {

namespace {

using mumford::Pair;


// Negative input matters here: −3 modulo 7 must give 4, not −3, for the unsigned field arithmetic.
// p must not be 0.
uint64_t mod_of(mpz_srcptr z, uint64_t p) {
  // Non-negative remainder.
  return mpz_fdiv_ui(z, p);
}


// The curve of one prime, with its scaling of points.
struct Reduced {
  CurveModP curve;
  uint64_t lambda = 0;  // X = λ·x
  uint64_t alpha = 0;   // Y = λ^g·y
};

// Returns nothing for a prime that cannot be used: one that divides a coefficient's denominator,
// kills the leading coefficient or gives F a repeated root. The caller then moves on to another
// prime. f must be trimmed and of degree d, because f[0..d] is indexed directly.
std::optional<Reduced> reduce_curve(const RatUniPoly& f, uint64_t d, uint64_t g, uint64_t k) {
  std::vector<uint64_t> fp(d + 1);
  for (uint64_t i = 0; i <= d; ++i) {
    auto c = rational_mod_p(f[i], k);
    if (!c) return std::nullopt;
    fp[i] = *c;
  }
  const uint64_t lambda = fp[d];
  // Without its leading term the reduced polynomial would have a lower degree, and the genus g
  // would no longer fit it.
  if (lambda == 0) return std::nullopt;
  PolyModP F(d + 1);
  // Multiplying y² = f(x) by λ^(d−1) and setting X = λ·x makes the polynomial monic. For d = 5 the
  // constant term gains λ⁴ and the x⁴ coefficient is unchanged. Since d − 1 = 2g, the matching
  // factor for y is λ^g.
  for (uint64_t i = 0; i < d; ++i) F[i] = gfp::mul_mod(fp[i], gfp::pow_mod(lambda, d - 1 - i, k), k);
  F[d] = 1;
  F = trim_mod_p(std::move(F));
  // A repeated root modulo the prime makes the reduced curve singular, and its divisor arithmetic
  // would say nothing about the order over ℚ.
  if (gcd_mod_p(F, derivative_mod_p(F, k), k).size() != 1) return std::nullopt;
  return Reduced{CurveModP{std::move(F), k, g}, lambda, gfp::pow_mod(lambda, g, k)};
}

bool on_curve_mod_p(const Reduced& r, uint64_t X, uint64_t Y) {
  const uint64_t p = r.curve.p;
  return eval_mod_p(r.curve.F, X, p) == gfp::mul_mod(Y, Y, p);
}

// acc += m·(class of (X, Y)).
void add_multiple(const Reduced& r, MumfordModP& acc, uint64_t X, uint64_t Y, const Integer& m) {
  const uint64_t p = r.curve.p;
  MumfordModP cls = mumford::point_class_mod_p(p, X, Y);
  Integer a = m.abs();
  // to_u64 relies on the caller having checked that |m| fits; reduce_divisor does so before each
  // call. The sign is applied afterwards by negating the class.
  cls = mumford::scalar_mul_mod_p(r.curve, a.to_u64(), cls);
  if (m.sign() < 0) cls = negate_mod_p(cls, p);
  acc = cantor_add_mod_p(r.curve, acc, cls);
}

// The class of the divisor modulo one prime; nothing when the prime is
// unusable for it.
std::optional<MumfordModP> reduce_divisor(const Reduced& r, std::span<const IntegralPlace> places,
                                          std::span<const ResidueFamily> families) {
  const uint64_t p = r.curve.p;
  MumfordModP acc;
  for (const IntegralPlace& pl : places) {
    auto x = rational_mod_p(pl.x, p);
    auto y = rational_mod_p(pl.y, p);
    // A missing value means p divides a denominator of the coordinates, so the point has no affine
    // image modulo p. This and the curve test also run for places of multiplicity 0, which can
    // therefore rule out a prime.
    if (!x || !y) return std::nullopt;
    uint64_t X = gfp::mul_mod(r.lambda, *x, p), Y = gfp::mul_mod(r.alpha, *y, p);
    if (!on_curve_mod_p(r, X, Y)) return std::nullopt;
    if (!pl.mult.abs().fits_u64()) return std::nullopt;
    if (!pl.mult.is_zero()) add_multiple(r, acc, X, Y, pl.mult);
  }
  for (const ResidueFamily& fam : families) {
    RatUniPoly m = qgcd::trimmed(fam.m);
    if (qgcd::degree(m) < 1) return std::nullopt;
    std::vector<uint64_t> mp;
    for (const Rational& c : m) {
      auto v = rational_mod_p(c, p);
      if (!v) return std::nullopt;
      mp.push_back(*v);
    }
    // mp is deliberately left untrimmed, so a leading coefficient that vanishes modulo p is still
    // visible here.
    if (mp.back() == 0) return std::nullopt;
    std::vector<uint64_t> roots;
    // Tries every residue, so the cost grows with p; kMaxReductionPrime bounds it. Roots come out
    // distinct and in ascending order.
    for (uint64_t t = 0; t < p; ++t)
      if (eval_mod_p(mp, t, p) == 0) roots.push_back(t);
    // Accepts only primes where m splits into distinct linear factors, so that every conjugate
    // point has coordinates in the prime field. For m = t² − 2, p = 7 gives the roots 3 and 4 and
    // is kept, while p = 5 gives none and is skipped.
    if (roots.size() != static_cast<size_t>(qgcd::degree(m))) return std::nullopt;
    if (!fam.mult.abs().fits_u64()) return std::nullopt;
    if (fam.mult.is_zero()) continue;
    auto A = poly_mod_p(fam.A, p);
    auto B = poly_mod_p(fam.B, p);
    if (!A || !B) return std::nullopt;
    // A family that stands for a single root is represented by the smallest root modulo p.
    if (!fam.all_roots) roots.resize(1);
    for (uint64_t t : roots) {
      uint64_t X = gfp::mul_mod(r.lambda, eval_mod_p(*A, t, p), p);
      uint64_t Y = gfp::mul_mod(r.alpha, eval_mod_p(*B, t, p), p);
      if (!on_curve_mod_p(r, X, Y)) return std::nullopt;
      add_multiple(r, acc, X, Y, fam.mult);
    }
  }
  return acc;
}

// The exact Mumford pair of a family over all roots of m whose x-polynomial
// is linear, in the model X = L·x, Y = M·y; declined when there is none, the
// budget's stop when it stops a charged product or division.
CurveResult<Pair> family_pair(const ResidueFamily& fam, const mumford::Curve& c, const Rational& L,
                              const Rational& M) {
  // A single root of m is in general not rational, whereas the full set of conjugates gives
  // polynomials u and v over ℚ.
  if (!fam.all_roots) return curve_declined();
  RatUniPoly m = qgcd::trimmed(fam.m);
  RatUniPoly A = qgcd::trimmed(fam.A);
  // With A linear, t can be written as a polynomial in X, which is what lets m and B be rewritten
  // in X below.
  if (qgcd::degree(m) < 1 || qgcd::degree(A) != 1) return curve_declined();
  // X = L·(a0 + a1 t)  <=>  t = (X − L·a0) / (L·a1).
  const Rational c1 = Rational(1, 1) / (L * A[1]);
  // Together t = c1·X + c0. With L = 1 and A = 1 + 2t this gives c1 = 1/2 and c0 = −1/2, so X = 3
  // returns t = 1.
  const Rational c0 = -(L * A[0]) * c1;
  // The roots of u are the X-coordinates of the family's points, and v takes the matching Y at
  // each of them once reduced modulo u.
  RatUniPoly u = qgcd::monic(qgcd::compose_linear(m, c1, c0));
  if (qgcd::gcd(u, qgcd::derivative(u)).size() != 1) return curve_declined();
  const RatUniPoly v0 = qgcd::scale(qgcd::compose_linear(qgcd::trimmed(fam.B), c1, c0), M);
  auto reduced = qgcd::div_rem_charged_or_stop(v0, u);
  if (!reduced) return curve_stopped(reduced.error());
  RatUniPoly v = std::move(reduced->second);
  const auto vv = qgcd::mul_charged_or_stop(v, v);
  if (!vv) return curve_stopped(vv.error());
  const auto qr = qgcd::div_rem_charged_or_stop(qgcd::sub(c.F, *vv), u);
  if (!qr) return curve_stopped(qr.error());
  // u dividing F − v² is the defining condition of a Mumford pair; a remainder means some point of
  // the family is off the curve.
  if (!qr->second.empty()) return curve_declined();
  return Pair{std::move(u), std::move(v)};
}

// acc += m·d exactly; declined when the multiple cannot be formed, the
// budget's stop when it refuses.
CurveResult<bool> add_exact(const mumford::Curve& c, Pair& acc, const Pair& d, const Integer& m) {
  // A zero multiple leaves acc as it is. On the other paths acc is replaced only after every step
  // has succeeded, so a failure does not disturb the sum. The bool is true on each success;
  // failure travels in the error.
  if (m.is_zero()) return true;
  Integer a = m.abs();
  if (!a.fits_u64()) return curve_declined();
  auto mult = mumford::scalar_mul(c, a.to_u64(), d);
  if (!mult) return std::unexpected(mult.error());
  if (m.sign() < 0) {
    auto negated = mumford::checked_negate(*mult);
    if (!negated) return std::unexpected(negated.error());
    *mult = std::move(*negated);
  }
  auto sum = mumford::checked_cantor_add(c, acc, *mult);
  if (!sum) return std::unexpected(sum.error());
  acc = std::move(*sum);
  return true;
}


// Whether every point of the divisor is a Weierstrass point (y = 0, f(x) =
// 0); the budget's refusal when it stops a composition.
std::expected<bool, budget::BudgetError> all_weierstrass(const RatUniPoly& f, std::span<const IntegralPlace> places,
                                                         std::span<const ResidueFamily> families) {
  // Places of multiplicity 0 are not part of the divisor and cannot spoil the answer.
  for (const IntegralPlace& pl : places)
    if (!pl.mult.is_zero() && (!pl.y.is_zero() || !alg_rde::qpoly_eval(f, pl.x).is_zero())) return false;
  for (const ResidueFamily& fam : families) {
    if (fam.mult.is_zero()) continue;
    RatUniPoly m = qgcd::trimmed(fam.m);
    if (qgcd::degree(m) < 1 || !qgcd::trimmed(fam.B).empty()) return false;
    // f(A(t)) being 0 modulo m means f vanishes at the x-coordinate of every root of m, checked
    // without computing the roots.
    const auto at_family = qgcd::compose_mod_or_stop(f, qgcd::trimmed(fam.A), m);
    if (!at_family) return std::unexpected(at_family.error());
    if (!at_family->empty()) return false;
  }
  return true;
}

}  // namespace

// For a prime p any non-zero denominator residue has an inverse; a denominator divisible by p
// gives nothing. Example: 3/4 modulo 7 is 3·2 = 6, since 4·2 leaves remainder 1.
std::optional<uint64_t> rational_mod_p(const Rational& q, uint64_t p) {
  if (p == 0) panic("rational_mod_p: modulus 0");
  uint64_t den = mod_of(q.den_ptr(), p);
  if (den == 0) return std::nullopt;
  uint64_t num = mod_of(q.num_ptr(), p);
  return gfp::mul_mod(num, inverse_mod_p(den, p), p);
}

// One coefficient without an image modulo p rejects the whole polynomial. The result is trimmed,
// so its degree may be lower than that of the input.
std::optional<PolyModP> poly_mod_p(std::span<const Rational> coefficients, uint64_t p) {
  PolyModP out;
  out.reserve(coefficients.size());
  for (const Rational& c : coefficients) {
    auto v = rational_mod_p(c, p);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return trim_mod_p(std::move(out));
}

Rational rational_pow(const Rational& q, int64_t e) {
  Rational r(1, 1);
  // Adding 1 before negating avoids overflow at the smallest int64_t. For e = −3 it computes −(−2)
  // + 1 = 3. A negative exponent needs a non-zero q, because the result is inverted at the end.
  uint64_t n = e < 0 ? static_cast<uint64_t>(-(e + 1)) + 1 : static_cast<uint64_t>(e);
  Rational b = q;
  while (n) {
    if (n & 1) r *= b;
    n >>= 1;
    // Skipping the square after the last bit avoids building a large rational that would never be
    // used.
    if (n) b *= b;
  }
  return e < 0 ? Rational(1, 1) / r : r;
}

// Each pair is (p, N), with N the order found modulo p. Reduction modulo a good odd p keeps the
// part of a torsion order prime to p, so for every prime l ≠ p the power of l in N must agree
// across the pairs. Returns nothing on a contradiction and 0 when the order exceeds 64 bits. Pairs
// (5, 2) and (7, 10) combine to 10: the missing factor 5 is allowed at p = 5.
std::optional<uint64_t> combine_orders(std::span<const std::pair<uint64_t, uint64_t>> pairs) {
  auto valuation = [](uint64_t n, uint64_t l) {
    uint64_t v = 0;
    while (n && n % l == 0) {
      n /= l;
      ++v;
    }
    return v;
  };
  std::vector<uint64_t> primes;
  for (const auto& [p, N] : pairs) {
    uint64_t rest = N;
    // Comparing j with rest / j instead of squaring j avoids overflow. Whatever exceeds 1 after
    // the loop is itself a prime.
    for (uint64_t j = 2; rest > 1 && j <= rest / j; ++j) {
      if (rest % j) continue;
      if (std::find(primes.begin(), primes.end(), j) == primes.end()) primes.push_back(j);
      while (rest % j == 0) rest /= j;
    }
    if (rest > 1 && std::find(primes.begin(), primes.end(), rest) == primes.end()) primes.push_back(rest);
  }
  unsigned __int128 n = 1;
  for (uint64_t l : primes) {
    std::optional<uint64_t> e;
    for (const auto& [p, N] : pairs) {
      // The power of l seen modulo l itself may be too small, so it does not take part in the
      // equality test.
      if (p == l) continue;
      uint64_t v = valuation(N, l);
      if (e && *e != v) return std::nullopt;
      e = v;
    }
    // Reached only if no pair has a prime other than l; there is then no evidence for a power of
    // l.
    if (!e) continue;
    for (const auto& [p, N] : pairs) {
      if (p != l) continue;
      // The reduced order divides a true finite order, so even at p = l it may not show more
      // factors of l than the other primes do.
      if (valuation(N, l) > *e) return std::nullopt;
      break;
    }
    for (uint64_t i = 0; i < *e; ++i) {
      n *= l;
      // Tested after every factor, so the 128-bit product itself cannot wrap. 0 is free as a
      // signal because no order is 0, and reduction_test turns it into kUndecided.
      if (n > UINT64_MAX) return uint64_t{0};
    }
  }
  return static_cast<uint64_t>(n);
}

namespace {

// Orders modulo several primes first propose the only possible order n, or contradict each other;
// exact arithmetic over ℚ then confirms or refutes n. Passing the modular stage alone is no proof
// of torsion, except for the Weierstrass case handled in between.
TorsionResult reduction_test(const RatUniPoly& f_in, std::span<const IntegralPlace> places,
                             std::span<const ResidueFamily> families) {
  const RatUniPoly f = qgcd::trimmed(f_in);
  const int64_t d = qgcd::degree(f);
  if (d < 5 || d % 2 == 0) return {kUndecided, 0};
  const uint64_t g = static_cast<uint64_t>(d - 1) / 2;

  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  uint64_t additions_left = kMaxReductionAdditions;
  // Starts at 3 and visits odd numbers only, since y² = f(x) is singular in characteristic 2.
  // Unusable primes do not count towards kReductionPrimes, and all searches draw on one shared
  // allowance of additions.
  for (uint64_t k = 3; k <= kMaxReductionPrime && pairs.size() < kReductionPrimes && additions_left > 0; k += 2) {
    if (!gfp::is_prime_u64(k)) continue;
    if (auto s = budget::poll(); !s) return torsion_stopped(s.error());
    auto reduced = reduce_curve(f, static_cast<uint64_t>(d), g, k);
    if (!reduced) continue;
    auto cls = reduce_divisor(*reduced, places, families);
    if (!cls) continue;
    mumford::OrderSearch search =
        mumford::order_mod_p(reduced->curve, *cls, std::min(mumford::kMaxOrderSearchSteps, additions_left));
    // The inner minimum keeps the unsigned counter from wrapping below zero.
    additions_left -= std::min(additions_left, search.additions);
    if (search.status == mumford::OrderStatus::Stopped) return torsion_stopped(*search.stop);
    // A search that ends without an order adds no pair, and the loop goes on to the next prime.
    if (search.status == mumford::OrderStatus::Found) pairs.emplace_back(k, search.order);
  }
  // With a single prime p there would be nothing to compare, and the p-part of the order would
  // remain unknown.
  if (pairs.size() < 2) return {kUndecided, 0};
  std::optional<uint64_t> n = combine_orders(pairs);
  // No finite order fits all the reductions, so the class has infinite order and the exact check
  // is not needed.
  if (!n) return {kNonTorsion, 0};
  // The upper limit makes every accepted order fit in 32 bits, the width of N in the logarithm
  // construction.
  if (*n == 0 || *n >= (uint64_t{1} << 32)) return {kUndecided, 0};

  if (!families.empty()) {
    const auto weierstrass = all_weierstrass(f, places, families);
    if (!weierstrass) return torsion_stopped(weierstrass.error());
    // Twice a Weierstrass point is equivalent to twice the base point, so such a divisor is
    // certainly torsion and n is its order. This settles families for which family_pair has no
    // exact pair, and so must come before the exact check.
    if (*weierstrass) return {kTorsion, *n};
  }

  // The exact check over ℚ in the monic model X = L·x, Y = L^g·y.
  const Rational L = f.back();
  mumford::Curve curve;
  curve.g = g;
  curve.F.resize(static_cast<size_t>(d) + 1);
  // The scaling has to match reduce_curve, with L and M in place of lambda and alpha, so that both
  // stages treat the same divisor.
  for (int64_t i = 0; i < d; ++i) curve.F[i] = f[i] * rational_pow(L, d - 1 - i);
  curve.F[d] = Rational(1, 1);
  curve.F = qgcd::trimmed(curve.F);
  const Rational M = rational_pow(L, static_cast<int64_t>(g));
  Pair acc;
  for (const IntegralPlace& pl : places) {
    if (pl.mult.is_zero()) continue;
    Rational X = L * pl.x, Y = M * pl.y;
    if (alg_rde::qpoly_eval(curve.F, X) != Y * Y) return {kUndecided, 0};
    if (auto added = add_exact(curve, acc, mumford::from_point(X, Y), pl.mult); !added) return torsion_undecided(added.error());
  }
  for (const ResidueFamily& fam : families) {
    if (fam.mult.is_zero()) continue;
    auto pair = family_pair(fam, curve, L, M);
    if (!pair) return torsion_undecided(pair.error());
    if (auto added = add_exact(curve, acc, *pair, fam.mult); !added) return torsion_undecided(added.error());
  }
  auto R = mumford::scalar_mul(curve, *n, acc);
  if (!R) return torsion_undecided(R.error());
  if (mumford::is_identity(*R)) return {kTorsion, *n};
  // If the class were torsion its order would have to be n, so a non-zero n·acc shows that the
  // order is infinite.
  return {kNonTorsion, 0};
}

}  // namespace

TorsionResult torsion_by_reduction(const RatUniPoly& f, std::span<const IntegralPlace> places,
                                   std::span<const ResidueFamily> families) {
  return reduction_test(f, places, families);
}

// Substitutes x = r + 1/X and clears denominators. P(r) = 0 removes the top term of the reversed
// polynomial, leaving an odd degree with one point at infinity. For P = x⁴ − 1 and r = 1, the
// shift x⁴ + 4x³ + 6x² + 4x reverses to 4X³ + 6X² + 4X + 1, and the place (−1, 0) moves to (−1/2,
// 0).
std::optional<std::pair<RatUniPoly, std::vector<IntegralPlace>>> move_root_to_infinity(
    const RatUniPoly& P_in, const Rational& r, std::span<const IntegralPlace> places) {
  const RatUniPoly P = qgcd::trimmed(P_in);
  const int64_t d = qgcd::degree(P);
  if (d < 2 || d % 2 != 0) return std::nullopt;
  RatUniPoly Q = qgcd::compose_linear(P, Rational(1, 1), r);
  RatUniPoly rev(static_cast<size_t>(d) + 1);
  for (int64_t j = 0; j <= d; ++j) rev[j] = qgcd::coeff(Q, d - j);
  rev = qgcd::trimmed(rev);
  // The degree stays d when r is not a root and falls below d − 1 when r is a repeated root; both
  // are refused.
  if (qgcd::degree(rev) != d - 1) return std::nullopt;
  std::vector<IntegralPlace> mapped;
  for (const IntegralPlace& pl : places) {
    // The point over r has no finite image, so callers drop it or choose a different root
    // beforehand.
    if (pl.x == r) return std::nullopt;
    Rational X = Rational(1, 1) / (pl.x - r);
    mapped.push_back(IntegralPlace{X, pl.y * rational_pow(X, d / 2), pl.mult});
  }
  return std::make_pair(std::move(rev), std::move(mapped));
}

// mult replaces the family's own multiplicity and is not multiplied into it. A zero yields
// nothing, which lets the caller leave the family out.
std::optional<ResidueFamily> scale_family(const ResidueFamily& family, const Integer& mult) {
  if (mult.is_zero()) return std::nullopt;
  return ResidueFamily{qgcd::trimmed(family.m), family.A, qgcd::trimmed(family.B), mult,
                       family.all_roots};
}

namespace {

TorsionResult residue_test(uint64_t n, const RatUniPoly& P_in, std::span<const ResiduePlace> places,
                           std::span<const ResidueFamily> families) {
  if (n != 2) return {kUndecided, 0};
  const RatUniPoly P = qgcd::trimmed(P_in);
  const int64_t d = qgcd::degree(P);
  // Degrees below 5 have genus at most 1 and are not handled by the reduction test.
  if (d < 5) return {kUndecided, 0};
  std::vector<const ResiduePlace*> finite;
  Integer L(1);
  for (const ResiduePlace& pl : places) {
    if (pl.at_infinity) continue;
    finite.push_back(&pl);
    Integer den = pl.residue.den();
    L = (L * den).floor_div(L.gcd(den));
  }
  std::vector<Integer> w, W;
  Integer G(0);
  for (const ResiduePlace* pl : finite) {
    Rational s = pl->residue * Rational(L);
    w.push_back(s.num());
    G = G.gcd(w.back());
  }
  for (const ResidueFamily& fam : families) {
    // Family multiplicities are integers already, but they need the same factor L as the residues
    // to keep the proportions of the divisor.
    W.push_back(fam.mult * L);
    G = G.gcd(W.back());
  }
  if (G.is_zero()) return {kUndecided, 0};
  std::vector<IntegralPlace> integral;
  for (size_t i = 0; i < finite.size(); ++i) {
    // The division is exact because G divides every weight, and so it does not change the relative
    // weights.
    Integer m = w[i].floor_div(G);
    if (!m.is_zero()) integral.push_back(IntegralPlace{finite[i]->x, finite[i]->y, m});
  }
  std::vector<ResidueFamily> fams;
  for (size_t i = 0; i < families.size(); ++i)
    if (auto s = scale_family(families[i], W[i].floor_div(G))) fams.push_back(std::move(*s));
  if (integral.empty() && fams.empty()) return {kUndecided, 0};
  // For odd degree the single place at infinity is the base point, so its residue is not
  // consulted.
  if (d % 2 == 1) return torsion_by_reduction(P, integral, fams);

  // move_root_to_infinity maps rational places only and has no counterpart for families.
  if (!fams.empty()) return {kUndecided, 0};
  for (const ResiduePlace& pl : places)
    if (pl.at_infinity && !pl.residue.is_zero()) return {kUndecided, 0};
  RatUniPoly Q = P;
  // Looks for a rational root of P that is not the x of any place in the divisor. Every rejected
  // root is divided out of Q, so its degree falls on each pass and the search ends.
  for (;;) {
    const auto root = find_order::rational_root_or_stop(Q);
    if (!root) return torsion_stopped(root.error());
    const std::optional<Rational>& r = *root;
    if (!r) return {kUndecided, 0};
    bool used = std::any_of(integral.begin(), integral.end(), [&](const IntegralPlace& pl) { return pl.x == *r; });
    if (!used) {
      // The move uses the full P; Q has lost factors and serves only to find roots.
      auto moved = move_root_to_infinity(P, *r, integral);
      if (!moved) return {kUndecided, 0};
      return torsion_by_reduction(moved->first, moved->second, {});
    }
    const auto deflated = qgcd::div_rem_charged_or_stop(Q, RatUniPoly{-*r, Rational(1, 1)});
    if (!deflated) return torsion_stopped(deflated.error());
    Q = qgcd::trimmed(deflated->first);
    if (qgcd::degree(Q) < 1) return {kUndecided, 0};
  }
}

}  // namespace

TorsionResult residue_divisor_torsion(uint64_t n, const RatUniPoly& P, std::span<const ResiduePlace> places,
                                      std::span<const ResidueFamily> families) {
  return residue_test(n, P, places, families);
}

std::expected<ExprId, budget::BudgetError> normalize_on_curve(ExprId F, ExprId P, ExprId x, ExprPool& pool) {
  return sqrt_normal_form::normalize(F, P, x, pool);
}

}  // namespace tessaryn::jacobian_torsion

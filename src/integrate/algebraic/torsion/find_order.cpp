// The order of a residue divisor's class: genus dispatch, the genus-one
// decision on a Weierstrass model, the genus formula and small points.
#include "integrate/algebraic/torsion/find_order.h"

#include <numeric>

#include "budget/budget.h"
#include "integrate/risch/alg_rde.h"
#include "poly/ratunipoly.h"

namespace tessaryn::find_order {

namespace {

using mumford::Pair;


// Zero passes and negative values fail. The test is run on numerator and denominator separately,
// which settles whether a fraction in lowest terms is a rational square.
bool perfect_square(mpz_srcptr z) { return mpz_sgn(z) >= 0 && mpz_perfect_square_p(z) != 0; }

// mpz_sqrt rounds down, so the result is the exact root only when both parts are perfect squares;
// small_rational_point checks that first. For 9/4 the parts give 3 and 2, hence 3/2.
Rational isqrt_ratio(const Rational& v) {
  Integer n, d;
  mpz_sqrt(n.get(), v.num_ptr());
  mpz_sqrt(d.get(), v.den_ptr());
  return Rational(n, d);
}

// A point of the genus-one curve after the change of model: nothing for the
// identity (the base point), or (X, Y) on the monic cubic.
struct MappedPoint {
  // When set, X and Y carry no meaning and the summation loop skips the point.
  bool identity = false;
  Rational X, Y;
};

// The monic cubic Y² = F(X) of y² = C(x) (C cubic), X = lc·x, Y = lc·y.
mumford::Curve monic_cubic(const RatUniPoly& C) {
  const Rational lc = C.back();
  mumford::Curve c;
  c.g = 1;
  // Multiplying y² = C(x) by lc² and substituting X = lc·x, Y = lc·y leaves X³ monic. For 2x³ + 3x
  // + 5 this gives X³ + 6X + 20: at x = 1, C is 10, and at X = 2 the new cubic is 40 = 2²·10.
  c.F = RatUniPoly{C[0] * lc * lc, C[1] * lc, C[2], Rational(1, 1)};
  c.F = qgcd::trimmed(c.F);
  return c;
}

// Works in three stages: move the curve and places onto a cubic, form S = Σ k[i]·pts[i] exactly,
// then search for the smallest multiple of S that vanishes. pts, places and k must stay
// index-aligned throughout, since the weights are read only in the last loops.
TorsionResult genus_one(const RatUniPoly& P, std::span<const ResiduePlace> places, std::span<const Integer> k) {
  const int64_t d = qgcd::degree(P);
  RatUniPoly cubic;
  std::vector<MappedPoint> pts(places.size());
  if (d == 3) {
    cubic = P;
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i].at_infinity) pts[i].identity = true;
      else pts[i] = {false, places[i].x, places[i].y};
    }
  } else if (d == 4) {
    for (const ResiduePlace& pl : places)
      if (pl.at_infinity && !pl.residue.is_zero()) return {kUndecided, 0};
    const auto root = rational_root_or_stop(P);
    if (!root) return jacobian_torsion::torsion_stopped(root.error());
    if (const std::optional<Rational>& r = *root) {
      std::vector<jacobian_torsion::IntegralPlace> rest;
      std::vector<size_t> index;
      for (size_t i = 0; i < places.size(); ++i) {
        // The substitution sends the point over r to infinity, where it is the identity of the
        // group. A place at infinity that reaches this line has residue 0, so its mark has no
        // effect on the sum.
        if (places[i].at_infinity || places[i].x == *r) {
          pts[i].identity = true;
          continue;
        }
        // The multiplicity 1 is a filler that the move merely carries along; the real weights stay
        // in k, and index restores the original positions afterwards.
        rest.push_back({places[i].x, places[i].y, Integer(1)});
        index.push_back(i);
      }
      auto moved = jacobian_torsion::move_root_to_infinity(P, *r, rest);
      if (!moved) return {kUndecided, 0};
      cubic = moved->first;
      for (size_t j = 0; j < index.size(); ++j) pts[index[j]] = {false, moved->second[j].x, moved->second[j].y};
    } else {
      auto pt = small_rational_point(P);
      if (!pt) return {kUndecided, 0};
      const Rational& x0 = pt->first;
      const Rational& a = pt->second;
      // The map below divides by x − x0, so a place over x0 has no image under it.
      for (const ResiduePlace& pl : places)
        if (!pl.at_infinity && pl.x == x0) return {kUndecided, 0};
      // w² = Q(s) with x = x0 + 1/s, w = y·s²: Q is the reversal of P(x0 + s),
      // of leading coefficient a². With t = w − a s² − (b/2a) s the curve
      // becomes η² = Δ(t), η = 2(2a t − c')s + (b/a) t − d.
      RatUniPoly shifted;
      {
        RatUniPoly lin{x0, Rational(1, 1)};
        // Horner's scheme from the top coefficient down, with s + x0 in the role of the variable,
        // expands P(x0 + s).
        for (size_t i = P.size(); i-- > 0;) {
          const auto step = qgcd::mul_charged_or_stop(shifted, lin);
          if (!step) return jacobian_torsion::torsion_stopped(step.error());
          shifted = qgcd::add(*step, RatUniPoly{P[i]});
        }
      }
      auto Qc = [&](int64_t j) { return qgcd::coeff(shifted, 4 - j); };
      const Rational b = Qc(3), c = Qc(2), dd = Qc(1), e = Qc(0);
      const Rational two(2, 1), four(4, 1);
      // Putting w = a·s² + (b/2a)·s + t into w² = Q(s) cancels the s⁴ and s³ terms. What is left
      // is (2a·t − cp)·s² + (ba·t − dd)·s + (t² − e) = 0, a quadratic in s whose discriminant is
      // Δ(t). The divisions by a are valid because small_rational_point returns only non-zero
      // roots.
      const Rational cp = c - b * b / (four * a * a);
      const Rational ba = b / a;
      // Δ(t) = (ba t − dd)² − 4 (2a t − cp)(t² − e).
      RatUniPoly lin1{-dd, ba};
      RatUniPoly lin2{-cp, two * a};
      RatUniPoly quad{-e, Rational(0, 1), Rational(1, 1)};
      const auto square = qgcd::mul_charged_or_stop(lin1, lin1);
      if (!square) return jacobian_torsion::torsion_stopped(square.error());
      const auto product = qgcd::mul_charged_or_stop(lin2, quad);
      if (!product) return jacobian_torsion::torsion_stopped(product.error());
      // The t³ coefficient comes from the second product alone and is −8a.
      cubic = qgcd::sub(*square, qgcd::scale(*product, four));
      if (qgcd::degree(cubic) != 3) return {kUndecided, 0};
      for (size_t i = 0; i < places.size(); ++i) {
        if (places[i].at_infinity) {
          pts[i].identity = true;
          continue;
        }
        Rational s = Rational(1, 1) / (places[i].x - x0);
        Rational w = places[i].y * s * s;
        Rational t = w - a * s * s - b / (two * a) * s;
        // This is the derivative of the quadratic with respect to s, and its square equals the
        // discriminant at a root s, so (t, eta) satisfies the cubic.
        Rational eta = two * (two * a * t - cp) * s + ba * t - dd;
        pts[i] = {false, t, eta};
      }
    }
  } else {
    return {kUndecided, 0};
  }
  // A gcd of size 1 is a non-zero constant, meaning no repeated root; the group law needs a
  // nonsingular cubic.
  if (qgcd::gcd(cubic, qgcd::derivative(cubic)).size() != 1) return {kUndecided, 0};
  const mumford::Curve E = monic_cubic(cubic);
  const Rational lc = cubic.back();
  Pair S;
  for (size_t i = 0; i < places.size(); ++i) {
    if (pts[i].identity || k[i].is_zero()) continue;
    Rational X = lc * pts[i].X, Y = lc * pts[i].Y;
    // Catches a place whose y does not belong to its x before it enters the group arithmetic.
    if (alg_rde::qpoly_eval(E.F, X) != Y * Y) return {kUndecided, 0};
    Integer mag = k[i].abs();
    if (!mag.fits_u64() || mag.to_u64() > mumford::kMaxExactMultiple) return {kUndecided, 0};
    auto term = mumford::scalar_mul(E, mag.to_u64(), mumford::from_point(X, Y));
    if (!term) return jacobian_torsion::torsion_undecided(term.error());
    if (k[i].sign() < 0) {
      auto negated = mumford::checked_negate(*term);
      if (!negated) return jacobian_torsion::torsion_undecided(negated.error());
      *term = std::move(*negated);
    }
    auto sum = mumford::checked_cantor_add(E, S, *term);
    if (!sum) return jacobian_torsion::torsion_undecided(sum.error());
    S = std::move(*sum);
  }
  Pair multiple = S;
  // At the top of each pass multiple equals j·S, so the first hit is the exact order. If S = (X,
  // 0), j = 1 fails and j = 2 returns order 2. Exhausting the bound proves infinite order, because
  // a rational torsion point cannot have a larger one.
  for (uint64_t j = 1; j <= kMaxEllipticTorsion; ++j) {
    if (mumford::is_identity(multiple)) return {kTorsion, j};
    auto next = mumford::checked_cantor_add(E, multiple, S);
    if (!next) return jacobian_torsion::torsion_undecided(next.error());
    multiple = std::move(*next);
  }
  return {kNonTorsion, 0};
}

}  // namespace

std::optional<uint64_t> squarefree_check(uint64_t n, const RatUniPoly& P_in) {
  RatUniPoly P = qgcd::trimmed(P_in);
  const int64_t d = qgcd::degree(P);
  if (d <= 0 || n <= 1) return std::nullopt;
  if (qgcd::degree(qgcd::gcd(P, qgcd::derivative(P))) >= 1) return std::nullopt;
  const uint64_t a = std::gcd(n, static_cast<uint64_t>(d));
  // The 128-bit product cannot overflow for large n. With n = 2 and d = 5 the gcd is 1 and t = 4,
  // giving genus 2; with d = 4 the gcd is 2 and t = 2, giving genus 1.
  const __int128 t = static_cast<__int128>(n - 1) * (d - 1) + 1 - static_cast<__int128>(a);
  if (t < 0 || t % 2 != 0) return std::nullopt;
  return static_cast<uint64_t>(t / 2);
}

std::optional<std::pair<Rational, Rational>> small_rational_point(const RatUniPoly& P_in) {
  RatUniPoly P = qgcd::trimmed(P_in);
  if (qgcd::degree(P) != 4) return std::nullopt;
  for (long q = 1; q <= 4; ++q) {
    for (long a = -8; a <= 8; ++a) {
      Rational x0(a, q);
      Rational v = alg_rde::qpoly_eval(P, x0);
      // A value of 0 is excluded as well, since genus_one divides by the returned root.
      if (v.sign() > 0 && perfect_square(v.num_ptr()) && perfect_square(v.den_ptr()))
        return std::make_pair(x0, isqrt_ratio(v));
    }
  }
  return std::nullopt;
}

std::vector<Integer> integer_coefficients(std::span<const ResiduePlace> places, const Integer& L) {
  std::vector<Integer> out;
  out.reserve(places.size());
  // L must be a common multiple of the residue denominators: num() takes the numerator alone, so a
  // leftover denominator would vanish silently.
  for (const ResiduePlace& pl : places) out.push_back((pl.residue * Rational(L)).num());
  return out;
}

namespace {

TorsionResult order_of(const RatUniPoly& P, std::span<const ResiduePlace> places) {
  Rational total(0, 1);
  bool all_zero = true;
  for (const ResiduePlace& pl : places) {
    total += pl.residue;
    if (!pl.residue.is_zero()) all_zero = false;
  }
  // Only a divisor of degree 0 has a class whose order can be asked for.
  if (!total.is_zero()) return {kUndecided, 0};
  if (all_zero) return {kTorsion, 1};
  std::optional<uint64_t> g = squarefree_check(2, P);
  if (!g) return {kUndecided, 0};
  // In genus 0 every divisor of degree 0 is principal, so the order is 1.
  if (*g == 0) return {kTorsion, 1};
  if (*g >= 2) return jacobian_torsion::residue_divisor_torsion(2, P, places, {});
  Integer L(1);
  for (const ResiduePlace& pl : places) {
    Integer den = pl.residue.den();
    L = (L * den).floor_div(L.gcd(den));
  }
  std::vector<Integer> w = integer_coefficients(places, L);
  Integer G(0);
  for (const Integer& v : w) G = G.gcd(v);
  if (G.is_zero()) return {kTorsion, 1};
  // Dividing out the content makes the order refer to the primitive divisor, as construct_log_part
  // does with its own weights. Residues 2/3 and −2/3 give L = 3, weights 2 and −2, G = 2, and
  // finally 1 and −1.
  for (Integer& v : w) v = v.floor_div(G);
  return genus_one(qgcd::trimmed(P), places, w);
}

}  // namespace

TorsionResult torsion_order(const RatUniPoly& P, std::span<const ResiduePlace> places) {
  return order_of(P, places);
}

}  // namespace tessaryn::find_order

// The order of the residue divisor's class on y² = P(x): whether the
// logarithmic part of ∫ B(x)·√P(x) dx can be elementary. Genus 0 is always
// torsion; genus 1 is decided exactly on a Weierstrass model over ℚ (a
// rational point of finite order has order at most 12); genus 2 and more go
// to the reduction test (jacobian_torsion.h).
//
// Also here, shared with the genus-one and function-field code: the genus
// of yⁿ = P(x) for squarefree P, and a small rational point on a quartic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/records.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"

namespace tessaryn::find_order {

using jacobian_torsion::TorsionResult;

// The largest order of a rational torsion point on an elliptic curve over ℚ.
inline constexpr uint64_t kMaxEllipticTorsion = 12;

// The genus of yⁿ = P(x): ((n − 1)(d − 1) + 1 − gcd(n, d)) / 2 for squarefree
// P of degree d ≥ 1 and n ≥ 2; nothing when P is zero or constant, n ≤ 1, P
// is not squarefree, or the formula gives no integer ≥ 0.
std::optional<uint64_t> squarefree_check(uint64_t n, const RatUniPoly& P);

// For deg P = 4: the first x0 = a/q (q = 1..4 outer, a = −8..8 inner, lowest
// terms) with P(x0) a positive rational square, as (x0, √P(x0)); nothing
// otherwise.
std::optional<std::pair<Rational, Rational>> small_rational_point(const RatUniPoly& P);

// For every place, the numerator of residue·L.
std::vector<Integer> integer_coefficients(std::span<const ResiduePlace> places, const Integer& L);

// The verdict on the divisor Σ residue·place (places at infinity included)
// on y² = P, with the order of its class for kTorsion: 1 for genus 0 and for
// the zero divisor, at most 12 for genus 1, the reduction test's order for
// genus 2 and more. kUndecided when the residues do not sum to 0, P is not
// squarefree, no model is found, a place is off the curve, or a weight
// exceeds mumford::kMaxExactMultiple.
TorsionResult torsion_order(const RatUniPoly& P, std::span<const ResiduePlace> places);

}  // namespace tessaryn::find_order

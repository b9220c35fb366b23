// Divisor classes on hyperelliptic curves y² = F(x) (F monic, squarefree,
// of odd degree 2g + 1) in Mumford form (u, v): u monic, deg v < deg u,
// u dividing F − v²; the identity is u = 1, v = 0; a class is reduced when
// deg u ≤ g. The single place at infinity is the base point.
//
// Two layers share one interface shape:
//  - over GF(p) for a word-size prime p (polynomials of machine words, the
//    zero polynomial empty): the field operations, Cantor's composition and
//    reduction, multiples by double-and-add and the order of a class by
//    repeated addition under a named cap and budget polls;
//  - over ℚ (RatUniPoly, the zero polynomial empty): the extended gcd,
//    Cantor's addition and multiples, which grow in height like the square
//    of the multiplier and are therefore capped and polled.
//
// All functions are pure. Programming errors (p = 0, a zero divisor, two zero
// inputs to the rational extended gcd) panic.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn::jacobian_torsion {

// A polynomial over GF(p): coefficients in [0, p), constant term first, no
// trailing zero; the zero polynomial is empty.
using PolyModP = std::vector<uint64_t>;

struct CurveModP {
  PolyModP F;    // monic, squarefree, degree 2g + 1
  uint64_t p = 0;
  uint64_t g = 0;
};

struct MumfordModP {
  PolyModP u{1};  // monic
  PolyModP v{};   // deg v < deg u
  friend bool operator==(const MumfordModP&, const MumfordModP&) = default;
};

// Trailing zeros dropped.
PolyModP trim_mod_p(PolyModP a);
PolyModP add_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
PolyModP sub_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
// The schoolbook product, trimmed; empty when either factor is empty.
PolyModP mul_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
// (q, r) with a = q·b + r and deg r < deg b; b must be non-zero.
std::pair<PolyModP, PolyModP> div_rem_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
// (a / lc(a), lc(a)); zero gives (empty, 0).
std::pair<PolyModP, uint64_t> monic_mod_p(const PolyModP& a, uint64_t p);
// Every coefficient times c, same length (not trimmed).
PolyModP scale_mod_p(const PolyModP& a, uint64_t c, uint64_t p);
// Trimmed; a constant gives the empty polynomial.
PolyModP derivative_mod_p(const PolyModP& a, uint64_t p);
// The monic gcd; gcd(0, 0) is empty.
PolyModP gcd_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
// (g, s, t) with s·a + t·b = g, g monic.
std::tuple<PolyModP, PolyModP, PolyModP> xgcd_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p);
// The value at x by Horner's rule.
uint64_t eval_mod_p(const PolyModP& a, uint64_t x, uint64_t p) noexcept;
// The inverse of a non-zero residue by Fermat's little theorem.
uint64_t inverse_mod_p(uint64_t a, uint64_t p);

// (u, (−v) mod u).
MumfordModP negate_mod_p(const MumfordModP& d, uint64_t p);
// The reduced class of d1 + d2 (both reduced).
MumfordModP cantor_add_mod_p(const CurveModP& c, const MumfordModP& d1, const MumfordModP& d2);

// (g, s, t) over ℚ[x] with s·a + t·b = g, g monic; a and b not both zero.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_rational(std::span<const Rational> a,
                                                              std::span<const Rational> b);
// The same, the budget's refusal (also recorded in the slot) when it stops a
// charged product or division of the recursion.
std::expected<std::tuple<RatUniPoly, RatUniPoly, RatUniPoly>, budget::BudgetError> xgcd_rational_or_stop(
    std::span<const Rational> a, std::span<const Rational> b);

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

using jacobian_torsion::CurveModP;
using jacobian_torsion::MumfordModP;

// The most single additions one order search modulo p performs: 2^17 (the
// Hasse–Weil bound of genus 2 at p = 199 is about 52000).
inline constexpr uint64_t kMaxOrderSearchSteps = uint64_t{1} << 17;
// Hasse–Weil bounds up to this are searched by single additions; wider
// intervals by baby steps and giant steps with at most kMaxBabySteps baby
// steps (and the search is skipped to single additions when that would
// exceed the step cap).
inline constexpr uint64_t kNaiveOrderSearch = 4096;
inline constexpr uint64_t kMaxBabySteps = uint64_t{1} << 16;
// The order search polls the budget once per this many additions, and
// charges it one step per addition (a step limit then stops a search on a
// curve of large genus, whose additions are slow, as soon as a small one).
inline constexpr uint64_t kOrderPollInterval = 1024;
// The largest multiplier |k| of an exact multiple over ℚ: heights grow like
// k², so beyond this the exact route declines.
inline constexpr uint64_t kMaxExactMultiple = 256;

// The class of the affine point (X, Y): u = x − X, v = Y (empty for Y = 0).
MumfordModP point_class_mod_p(uint64_t p, uint64_t X, uint64_t Y);
// n·D by double-and-add (low bit first); cheap for every 64-bit n.
MumfordModP scalar_mul_mod_p(const CurveModP& c, uint64_t n, const MumfordModP& d);

enum class OrderStatus : uint8_t {
  Found,    // the order is in `order`
  Capped,   // no order up to the search limit
  Stopped,  // the budget refused (the refusal is `stop`; it is also recorded in the thread's slot)
};
struct OrderSearch {
  OrderStatus status = OrderStatus::Capped;
  uint64_t order = 0;
  uint64_t additions = 0;  // single additions performed
  std::optional<budget::BudgetError> stop = std::nullopt;  // with Stopped
};
// The Hasse–Weil bound ⌈(√p + 1)^(2g)⌉ in double precision, saturated at
// 2^64 − 1.
uint64_t hasse_weil_bound(uint64_t p, uint64_t g) noexcept;
// The smallest j ≥ 1 with j·D = 0 (1 when u is constant): for a Hasse–Weil
// bound up to kNaiveOrderSearch by adding D to a running multiple while
// j ≤ min(bound + 4, step_cap); beyond it by baby steps and giant steps over
// the Hasse–Weil interval, which find a multiple of the order there, then
// the order itself by dividing out prime factors. Capped when no order is
// found within the additions allowed by step_cap.
OrderSearch order_mod_p(const CurveModP& c, const MumfordModP& d, uint64_t step_cap = kMaxOrderSearchSteps);

// The exact curve Y² = F(X) over ℚ (F monic of degree 2g + 1).
struct Curve {
  RatUniPoly F;
  uint64_t g = 0;
};
struct Pair {
  RatUniPoly u{Rational(1, 1)};
  RatUniPoly v{};
  friend bool operator==(const Pair&, const Pair&) = default;
};

// The pair of the single affine point (X, Y): u = x − X, v = Y (empty for
// Y = 0).
Pair from_point(const Rational& X, const Rational& Y);
// (u, (−v) mod u).
Pair negate(const Pair& d);
// The same, the budget's stop when it stops the division.
CurveResult<Pair> checked_negate(const Pair& d);
// The reduced sum by Cantor's composition and reduction over ℚ; declined
// when a division that must be exact is not (the inputs are no valid
// classes), the budget's stop when it refuses a reduction step or the charge
// of a product or division (also recorded in the slot).
CurveResult<Pair> checked_cantor_add(const Curve& c, const Pair& d1, const Pair& d2);
// As checked_cantor_add, nothing for either refusal (a stop is left in the
// thread's slot).
std::optional<Pair> cantor_add(const Curve& c, const Pair& d1, const Pair& d2);
// n·D by double-and-add; declined for n > kMaxExactMultiple or an invalid
// class, the budget's stop when it refuses (polled before every addition).
CurveResult<Pair> scalar_mul(const Curve& c, uint64_t n, const Pair& d);
// Whether u is a non-zero constant (the class is the identity).
bool is_identity(const Pair& d);

}  // namespace tessaryn::mumford

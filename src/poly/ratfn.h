// Rational functions in one variable over the rationals: the one ℚ(x) of the
// library.
//
// A RatFn is a numerator and a denominator RatUniPoly (poly/ratunipoly.h). The
// variable is not stored: whoever turns a value into an expression names it.
// It is the base field of the Risch towers, the coefficient field ℚ(n) of
// ℚ(n)(k) (holonomic/qnk.h), the shift quotient of Gosper's algorithm and of
// symbolic products, and the value type of recurrence coefficients and
// certificates. Its normal form: numerator and denominator trimmed and
// coprime over ℚ, the denominator non-zero and monic, zero exactly
// (empty, [1]); two equal functions then have equal representations
// (operator== compares them). Zero test: the numerator is empty.
//
// One set of operations (add, sub, mul, div, neg, recip, pow) in three
// arithmetics, chosen per call by a `ratfn::Arith` argument:
//  - canonical (the default): every operation ends in `make`: one FLINT gcd
//    (qgcd::gcd) per result, the large products and divisions charged to
//    the budget (qgcd's `_charged`);
//  - metered: the field arithmetic of creative telescoping (also normalize,
//    from_num_den, shift, eval_at): with the field meter on
//    (poly/int_gcd.h), each operation reports its work to the meter before
//    it starts (FieldMeter::work), and `add`, `mul` and the gcd helpers
//    reduce through the metered subresultant gcd over Z[x], which gives up
//    (answers 1) past the meter's limits -- values then stay correct but may
//    be unreduced. Once the meter is halted by a budget stop, operations
//    return at once an abandoned value: zero, an absent value from eval_at,
//    1 from metered_gcd, copies from cross_cancel (pow stops on the budget
//    by itself). `normalize` reduces through FLINT's gcd, which the meter
//    cannot stop. With the meter off nothing is counted, and a metered
//    result in normal form equals the canonical one;
//  - plain: metered work, the products over the product of the
//    denominators charged to the budget (a stop leaves the placeholder of
//    qgcd::mul_charged, which the caller's next poll discards), then
//    `normalize`.
// Nothing here fails but `make` on a zero denominator: a division by zero,
// an inexact division or an evaluation at a pole gives an absent result.
//
// Unreduced fractions are RatFn values outside the normal form: the
// fractions that expressions convert into (expr_to_qx_fraction), which keep
// whatever common factors their operands bring.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

namespace ratfn {

// The arithmetic of an operation (see above).
enum class Arith : uint8_t { canonical, metered, plain };
inline constexpr Arith canonical = Arith::canonical;
inline constexpr Arith metered = Arith::metered;
inline constexpr Arith plain = Arith::plain;

// The largest |n| of RatFn::pow.
inline constexpr int64_t kMaxPowExponent = 4096;

}  // namespace ratfn

struct RatFn {
  RatUniPoly num;
  RatUniPoly den{Rational(1, 1)};

  bool is_zero() const { return num.empty(); }
  friend bool operator==(const RatFn& a, const RatFn& b) = default;

  // --- construction -----------------------------------------------------------------

  // 0/1 and 1/1.
  static RatFn zero();
  static RatFn one();
  // n/1.
  static RatFn from_i64(int64_t n);
  // c/1 (empty numerator for c = 0).
  static RatFn from_const(Rational c);
  // p/1 with p unchanged (not trimmed).
  static RatFn from_poly(RatUniPoly p);
  // normalize(p/1).
  static RatFn from_poly_normalized(RatUniPoly p);
  // Trimmed with a monic denominator, no gcd taken (metered); a zero
  // numerator gives 0/1, a zero denominator (with a non-zero numerator)
  // stays empty.
  static RatFn from_num_den(RatUniPoly num, RatUniPoly den);
  // x^a: 1/1 for a = 0, x^a/1 for a > 0, 1/x^-a for a < 0.
  static RatFn x_pow(int64_t a);

  // The normal form of num/den through qgcd::gcd, the divisions charged;
  // panics "RatFn: zero denominator" for a zero den (tested before the
  // numerator).
  static RatFn make(RatUniPoly num, RatUniPoly den);
  // The normal form through qgcd::gcd (metered); a zero denominator is left
  // unchanged.
  static RatFn normalize(RatFn f);

  // --- arithmetic ---------------------------------------------------------------------

  // a + b. Canonical: make(a.num·b.den + b.num·a.den, a.den·b.den), no gcd
  // before the products. Metered: over the lcm of the denominators,
  // cancelling only through the gcd of the denominators. Plain: over the
  // product of the denominators, then normalize.
  static RatFn add(const RatFn& a, const RatFn& b, ratfn::Arith arith = ratfn::canonical);
  // add(a, neg(b), arith).
  static RatFn sub(const RatFn& a, const RatFn& b, ratfn::Arith arith = ratfn::canonical);
  // The numerator negated, the denominator kept (a normal form stays one).
  static RatFn neg(RatFn a);
  // a·b. Canonical: make(a.num·b.num, a.den·b.den). Metered: with
  // cross-cancellation before the product. Plain: the product, then
  // normalize.
  static RatFn mul(const RatFn& a, const RatFn& b, ratfn::Arith arith = ratfn::canonical);
  // a/b; absent when b is zero. Metered: a·from_num_den(b.den, b.num);
  // otherwise a·recip(b), both in `arith`.
  static std::optional<RatFn> div(const RatFn& a, const RatFn& b, ratfn::Arith arith = ratfn::canonical);
  // 1/f; absent when f is zero. Canonical: make(f.den, f.num). Metered and
  // plain: normalize(f.den/f.num).
  static std::optional<RatFn> recip(const RatFn& f, ratfn::Arith arith = ratfn::canonical);
  // r^n by |n| products from 1 in `arith`, polling the budget before each
  // (for n < 0 the base is from_num_den(r.den, r.num) in the metered
  // arithmetic, recip(r) otherwise): 1 for n = 0, also for r = 0; nothing
  // for a zero r with n != 0, for |n| > ratfn::kMaxPowExponent and when the
  // budget stops the products.
  static std::optional<RatFn> pow(const RatFn& r, int64_t n, ratfn::Arith arith = ratfn::canonical);
  // The same power, a budget stop answered as the budget's refusal (also
  // recorded in the slot); nothing for the other refusals of pow.
  static std::expected<std::optional<RatFn>, budget::BudgetError> pow_or_stop(const RatFn& r, int64_t n,
                                                                              ratfn::Arith arith = ratfn::canonical);
  // Metered: f(x + s).
  static RatFn shift(const RatFn& f, int64_t s);
  // Metered: f(r); absent when the denominator vanishes at r.
  static std::optional<Rational> eval_at(const RatFn& f, const Rational& r);

  // --- checked forms -------------------------------------------------------------------
  // The same operations answering a budget stop as the budget's refusal
  // (also recorded in the slot) instead of a placeholder: a refused charge
  // of a product or division (canonical and plain), or the field meter
  // halted by a budget stop (metered, normalize, eval_at). Their other
  // answers are those of the plain forms.

  static std::expected<RatFn, budget::BudgetError> make_or_stop(RatUniPoly num, RatUniPoly den);
  static std::expected<RatFn, budget::BudgetError> normalize_or_stop(RatFn f);
  static std::expected<RatFn, budget::BudgetError> add_or_stop(const RatFn& a, const RatFn& b,
                                                               ratfn::Arith arith = ratfn::canonical);
  static std::expected<RatFn, budget::BudgetError> sub_or_stop(const RatFn& a, const RatFn& b,
                                                               ratfn::Arith arith = ratfn::canonical);
  static std::expected<RatFn, budget::BudgetError> mul_or_stop(const RatFn& a, const RatFn& b,
                                                               ratfn::Arith arith = ratfn::canonical);
  static std::expected<std::optional<RatFn>, budget::BudgetError> recip_or_stop(
      const RatFn& f, ratfn::Arith arith = ratfn::canonical);
  static std::expected<std::optional<Rational>, budget::BudgetError> eval_at_or_stop(const RatFn& f,
                                                                                     const Rational& r);

  // Canonical: mul(element, m) for every element.
  static std::vector<RatFn> mul_each(std::span<const RatFn> xs, const RatFn& m);
  // Canonical: drops the first `skip` elements, then element i of the rest
  // times the integer start + skip + i.
  static std::vector<RatFn> index_multiples(std::span<const RatFn> xs, int64_t start, std::size_t skip);
  // Canonical: element i times the integer start + 1 + i.
  static std::vector<RatFn> index_multiples(std::span<const RatFn> xs, int64_t start);
  // For each element, num · (l quo den): the numerators over a common
  // multiple l of the denominators.
  static std::vector<RatUniPoly> numerators_over(std::span<const RatFn> xs, std::span<const Rational> l);
};

namespace ratfn {

// --- gcd and normalisation ----------------------------------------------------------

// The monic gcd over ℚ through the subresultant gcd over Z[x]: a zero
// operand gives the other made monic, a non-zero constant operand gives 1;
// 1 when the field meter stops the integer gcd.
RatUniPoly metered_gcd(std::span<const Rational> p, std::span<const Rational> q);
// (p/g, q/g) for g = metered_gcd(p, q) when deg g >= 1 and both divide
// exactly; copies otherwise (also when either has at most one coefficient).
std::pair<RatUniPoly, RatUniPoly> cross_cancel(std::span<const Rational> p, std::span<const Rational> q);

// --- conversion from and to expressions ---------------------------------------------

// The expression N (den = [1]) or N * D^-1 in `var` (qgcd::to_expr for
// the two polynomials).
ExprId to_expr(ExprPool& pool, ExprId var, const RatFn& f);

// How a conversion meets large work and the budget.
enum class Work : uint8_t {
  // Plain products and powers; no cap on the degree of a power, no poll.
  Unbounded,
  // Plain products; a power is refused when max(1, degree of the base)·|k|
  // exceeds qgcd::kMaxPowerDegree, and its squarings poll the budget.
  PolledPowers,
  // As PolledPowers, with every product and every squaring of a power
  // charged to the budget by its size (qgcd::mul_charged) and every 64th
  // operand of a sum or product polling it: a conversion that refuses
  // nothing for its size and stops on the budget.
  Charged,
  // Products admitted by size (qgcd::mul_admitted_or_stop); a power is
  // refused by the same degree cap, when its estimated size passes four
  // admitted products, or when the budget refuses the charge of its size;
  // every 64th operand of a sum or product polls the budget.
  Admitted,
};

// The rules of expr_to_qx_fraction. The defaults: Integer exponents up to
// 2^32 − 1 in magnitude, polled powers, sums always cross-multiplied.
// Integer and Rational leaves are read exactly, whatever their size.
struct ExprRules {
  // Reads an exponent as a 64-bit integer, nothing when it is not one;
  // nullptr reads Integer nodes only.
  std::optional<int64_t> (*exponent)(ExprId exp, const ExprPool& pool) = nullptr;
  // The largest |k| of an exponent.
  uint64_t max_exponent = (uint64_t{1} << 32) - 1;
  Work work = Work::PolledPowers;
  // A sum whose next operand has the sum's denominator so far adds the
  // numerators alone.
  bool merge_equal_denominators = false;
};

// expr as an unreduced fraction in `var`, or nothing when it is not a
// rational function of `var` over the rationals by `rules`. Accepted: `var`
// (x over 1); Integer and Rational nodes; sums (n₁d₂ + n₂d₁ over d₁d₂) and
// products (n₁n₂ over d₁d₂) of accepted operands; powers of an accepted base
// to an exponent k read by the rules: numerator and denominator raised to
// |k|, swapped for k < 0 (a zero numerator refused then); 0^0 is 1.
// Everything else (other symbols, floats, functions, other node kinds) is
// refused. The denominator is never zero. Post-order on an explicit stack,
// each shared node converted once; a budget refusal is recorded in the
// thread's slot and the conversion answers nothing.
std::optional<RatFn> expr_to_qx_fraction(ExprId expr, ExprId var, const ExprPool& pool, const ExprRules& rules = {});

// Why expr_to_qx_fraction refused an expression: the kind, and for a stop
// the budget's refusal.
enum class QxRefusalKind : uint8_t {
  // Not a rational function of `var` over the rationals: another symbol, a
  // float, a function, a non-integer or symbolic exponent, 0 to a negative
  // power.
  NotRational,
  // A rational function, but an integer exponent passes the rules' largest
  // |k| (or 64 bits), a power passes the degree cap, or a product or power
  // passes the admitted size.
  TooLarge,
  // The denominator is the zero polynomial.
  ZeroDenominator,
  // The budget stopped the conversion (made by stopped(), which carries the
  // refusal).
  Stopped,
};
using QxRefusal = budget::KindOrStop<QxRefusalKind, QxRefusalKind::Stopped>;
// The same conversion, with the reason of a refusal; a budget stop (met in
// the conversion, or already pending on the thread) is Stopped with its
// refusal, which also stays recorded in the thread's slot.
std::expected<RatFn, QxRefusal> expr_to_qx_fraction_or_refusal(ExprId expr, ExprId var, const ExprPool& pool,
                                                               const ExprRules& rules = {});

}  // namespace ratfn
}  // namespace tessaryn

// The fields of the exponential case θ = exp(η) over ℚ(x) and its
// algebraic extensions:
//  - unreduced fractions over a number field;
//  - the radical function fields ℚ(x)(y) and expressions as their elements;
//  - the test whether exp(η) is algebraic over ℚ̄(x) when η′ ∈ ℚ(x). Only a
//    transcendental θ makes "the Risch equation has no rational solution" a
//    proof of non-elementarity; exp(log(x)/2) = √x is not such a θ.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/nf_poly.h"
#include "kernel/pool.h"
#include "nfield/field.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn::exp_case {

// num/den over a number field K, never reduced here.
struct NfFrac {
  NfPoly num;
  NfPoly den;
};
// p + q, or the budget's refusal when it stops one of the products.
std::expected<NfFrac, budget::BudgetError> nf_frac_add(const numfield::NumberField& k, const NfFrac& p,
                                                       const NfFrac& q);

// The node is the integer 0 (not the float 0.0).
bool is_integer_zero(ExprId e, const ExprPool& pool);

// Whether exp(η) with η′ = num/den is algebraic over ℚ̄(x). It is exactly
// when η′ is a proper fraction with only simple poles whose residues are all
// rational numbers (then exp(η) = C·Π (x − a)^r). Undecided when a residue
// field cannot be built; the budget's refusal when it stops the polynomial
// or number-field work.
enum class ExpAlgebraicity : std::uint8_t { Transcendental, Algebraic, Undecided };
std::expected<ExpAlgebraicity, budget::BudgetError> exp_algebraicity_or_stop(const RatUniPoly& num,
                                                                               const RatUniPoly& den);

// The radical function field ℚ(x)(y), y^n = a(x), n ≥ 2: an element is
// Σ c_i·y^i (i < n) with c_i ∈ ℚ(x), always n coefficients. Inverses solve
// the multiplication matrix over ℚ(x); when y^n − a is reducible a zero
// divisor has none (nothing).
class RadicalField {
 public:
  using Elem = std::vector<RatFn>;
  RadicalField(std::uint32_t n, RatUniPoly a);
  // ℚ(x)(y) with y a root of the monic m (coefficients from y⁰ to y^n, the
  // last one 1); the radicand is then empty.
  static RadicalField with_modulus(std::vector<RatFn> m);
  std::uint32_t degree() const { return n_; }
  const RatUniPoly& radicand() const { return a_; }
  Elem from_base(const RatFn& c) const;
  Elem from_i64(std::int64_t v) const;
  // y^k for 0 ≤ k < n.
  Elem gen_power(std::uint32_t k) const;
  Elem add(const Elem& u, const Elem& v) const;
  Elem mul(const Elem& u, const Elem& v) const;
  std::optional<Elem> inverse(const Elem& u) const;
  // u^e by repeated squaring; nothing for |e| > kMaxRadicalPower or a
  // missing inverse.
  std::optional<Elem> pow(const Elem& u, std::int64_t e) const;
  static bool is_zero(const Elem& u);

 private:
  RadicalField() = default;
  std::uint32_t n_ = 0;
  RatUniPoly a_;
  std::vector<RatFn> m_;  // monic, n_ + 1 coefficients
};
inline constexpr std::int64_t kMaxRadicalPower = 1024;

// y^((n/q)·p) when q ≥ 2 divides n and b, read as a polynomial in x, is the
// radicand; nothing otherwise.
std::optional<RadicalField::Elem> resolve_radical_power(ExprId b, std::int64_t p, std::int64_t q,
                                                        const RadicalField& f, ExprId x, const ExprPool& pool);
// An expression built from polynomials in x by sums, products, integer powers
// and the radicals b^(p/q), sqrt(b), cbrt(b) of the radicand as an element of
// f; nothing for anything else.
std::optional<RadicalField::Elem> expr_to_radical_elem(ExprId e, const RadicalField& f, ExprId x,
                                                       const ExprPool& pool);

}  // namespace tessaryn::exp_case

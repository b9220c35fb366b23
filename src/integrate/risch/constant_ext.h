// Radical constants of an expression (√n, a^(1/m), cbrt(n) with integer
// radicands) and the number field they generate; coefficients read as
// polynomials and fractions in x over that field and written back; the
// roots of linear and quadratic polynomials over ℚ(√n).
//
// The field is always a true field: radicals are first reduced (4^(1/4) is
// √2, √8 is 2·√2, √2 beside √8 is one square root), and the defining
// polynomial is proved irreducible before the field is built. A radical
// that reduces into the field of another one keeps its node as an alias
// with its image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/risch/nf_poly.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "nfield/field.h"

namespace tessaryn {

// One node standing for an element of the field (coefficients in t).
using RadicalImage = std::pair<ExprId, RatUniPoly>;

struct ConstantExtension {
  enum class Kind : uint8_t { OneSqrt, TwoSqrts, Radical };
  Kind kind = Kind::OneSqrt;
  // OneSqrt: a = n, node_a = √n (t = √n). TwoSqrts: radicands a < b with
  // nodes √a, √b (t = √a + √b). Radical: a^(1/index) at node_a (t = it).
  int64_t a = 0;
  int64_t b = 0;
  uint32_t index = 2;
  ExprId node_a{};
  ExprId node_b{};
  // Further radical nodes of the expression that lie in the field.
  std::vector<RadicalImage> aliases;

  RatUniPoly minimal_polynomial() const;
  // The field and the image of every radical node (the primary nodes first,
  // then the aliases). A defining polynomial that is not irreducible (it
  // cannot be after the reduction) is refused, never used.
  std::expected<std::pair<numfield::NumberField, std::vector<RadicalImage>>, numfield::NumberFieldError> number_field()
      const;
  // An element as an expression in the primary radical nodes.
  ExprId element_to_expr(std::span<const Rational> c, ExprPool& pool) const;
};

namespace exp_case {

// Exact tests (GMP), for n ≥ 0 and m ≥ 1.
bool is_perfect_square(int64_t n);
bool is_perfect_power(int64_t n, uint32_t m);

struct SqrtRecord {
  int64_t n;
  ExprId node;
};
struct RadicalRecord {
  int64_t a;
  uint32_t m;
  ExprId node;
};
// kStopped (with the refusal) when the budget stopped the walk: fewer are
// recorded then.
walk::WalkedOutcome collect_radical_constants(ExprId e, const ExprPool& pool, std::vector<SqrtRecord>& sqrts,
                                              std::vector<RadicalRecord>& radicals);
// The extension of the radical constants of e: nothing without radicals, or
// when they do not reduce to one square root, two independent square roots
// or one radical; the budget's refusal when it stops the walk.
std::expected<std::optional<ConstantExtension>, budget::BudgetError> find_constant_extension_or_stop(ExprId e,
                                                                                                   ExprPool& pool);

ExprId sqrt_element_to_expr(std::span<const Rational> c, ExprId s, ExprPool& pool);

// Expressions in x and the radical nodes as polynomials / fractions over K:
// nothing when e is not one; a budget stop is answered as the budget's
// refusal (also recorded).
std::expected<std::optional<NfPoly>, budget::BudgetError> expr_to_ext_poly_or_stop(
    ExprId e, ExprId x, std::span<const RadicalImage> images, const numfield::NumberField& k, const ExprPool& pool);
std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> expr_to_ext_fraction_or_stop(
    ExprId e, ExprId x, std::span<const RadicalImage> images, const numfield::NumberField& k, const ExprPool& pool);
ExprId ext_poly_to_expr(const NfPoly& p, ExprId x, const ConstantExtension& ext, ExprPool& pool);
ExprId ext_fraction_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, const ConstantExtension& ext,
                            ExprPool& pool);
// The one-square-root family: s stands for t.
std::expected<std::optional<NfPoly>, budget::BudgetError> expr_to_sqrt_poly_or_stop(ExprId e, ExprId x, ExprId s,
                                                                                    const numfield::NumberField& k,
                                                                                    const ExprPool& pool);
std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> expr_to_sqrt_fraction_or_stop(
    ExprId e, ExprId x, ExprId s, const numfield::NumberField& k, const ExprPool& pool);
ExprId sqrt_poly_to_expr(const NfPoly& p, ExprId x, ExprId s, ExprPool& pool);
ExprId sqrt_fraction_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, ExprId s, ExprPool& pool);

}  // namespace exp_case

namespace number_field {

// What the root finder may use of K. Tag kQuadraticFieldTag: K = ℚ(√d), d
// the value, modulus t² − d (a square root of α + β√d is sought as u + v√d
// with rational u, v); tag kGeneralFieldTag: any field proved irreducible
// (square roots by NfPolyOps::sqrt, Trager's norm factorisation). Any
// other tag finds no square root.
inline constexpr uint32_t kQuadraticFieldTag = 0;
inline constexpr uint32_t kGeneralFieldTag = 1;
struct NfDescriptor {
  uint32_t tag = kQuadraticFieldTag;
  int64_t value = 0;
};
// ℚ(√n) for one square root, the general tag otherwise.
NfDescriptor descriptor_of(const ConstantExtension& ext);

// The roots in K of a monic p of degree 1 or 2: −c₀ for x + c₀;
// (−b + √Δ)/2 and (−b − √Δ)/2, in this order, for x² + b·x + c when
// Δ = b² − 4c has a square root in K that the descriptor lets it find
// (Δ = 0 gives the double root twice). Nothing otherwise, for other degrees,
// for a tag-0 descriptor whose K is not ℚ(√d), and when a square root is
// refused; the budget's refusal (also recorded) when it stops the square
// root's factorisation.
std::expected<std::optional<std::vector<NfElem>>, budget::BudgetError> roots_deg_le2(const numfield::NumberField& k,
                                                                                    const NfPoly& p,
                                                                                    NfDescriptor descriptor);

}  // namespace number_field
}  // namespace tessaryn

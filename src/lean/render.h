// Expressions as Lean 4 terms of type ℝ, and the shape tests with which the
// certificate writers choose lemmas and tactics.
//
// Every certificate states facts about real numbers, so an expression is
// written as a real-valued term: a symbol x as "(x : ℝ)", 3 as "(3 : ℝ)",
// 1/2 as "(1 / 2 : ℝ)", sums and products fully parenthesised in stored
// order, x^-1 as "((x : ℝ))⁻¹", x^2 as "((x : ℝ)) ^ (2 : ℕ)", sin as
// "Real.sin (...)". What has no real reading becomes the word "sorry", which
// every writer turns into a withheld certificate:
//   - nodes without one (Piecewise, predicates, quantifiers, O(), root sums),
//     integers and rationals outside the signed 64-bit range, NaN and
//     infinite floats;
//   - symbols a real variable would misrepresent: the infinity symbol, the
//     imaginary unit, symbols of domain Complex, non-commuting symbols (a
//     real-number statement about them proves nothing about them);
//   - symbol and function names that Lean cannot read (lean/names.h);
//   - a term whose text would exceed kMaxTermBytes.
// The writer streams the text from an explicit stack, so its work is
// proportional to the text it writes, at any depth; the cap bounds it on
// DAGs whose text (a tree) would be exponentially long.
//
// Conventions of the shape tests: the variable v is compared by id; a
// *number* is an Integer or Rational node; *fits* means representable as a
// signed 64-bit integer. An id the pool never handed out panics "ExprPool:
// ExprId out of range".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

inline constexpr std::size_t kMaxTermBytes = std::size_t{1} << 22;

// The real and natural type ascriptions that close "(x : ℝ)" and "(2 : ℕ)",
// and the inverse "⁻¹", as every writer of Lean text spells them.
inline constexpr std::string_view kReal = " : \xE2\x84\x9D)";  // " : ℝ)"
inline constexpr std::string_view kNat = " : \xE2\x84\x95)";   // " : ℕ)"
inline constexpr std::string_view kInverse = "\xE2\x81\xBB\xC2\xB9";  // "⁻¹"

// --- terms -------------------------------------------------------------------

// The Lean text of `e` as a real term. With `negation_sugar`, a product with
// exactly one factor -1 is written as a negation: "(-" t ")" for one other
// factor, "(-(" t1 " * " t2 ... "))" for several.
std::string expr_to_lean(ExprId e, const ExprPool& pool, bool negation_sugar = false);

// "(" name " : ℝ)" for a symbol that has a real reading, else "sorry".
std::string symbol_term(ExprId symbol, const ExprPool& pool);

// Why an expression has no real reading, when it has none; the first
// obstacle met in a depth-first walk, by kind in this order of preference.
enum class Obstacle : uint8_t {
  ComplexOnly,     // the imaginary unit or a symbol of domain Complex
  NonCommutative,  // a symbol whose commutative flag is clear
  NonFinite,       // the infinity symbol, a NaN or infinite float
  Name,            // a symbol or function name Lean cannot read
  Term,            // a node kind or number without a Lean term
};
std::string_view obstacle_word(Obstacle o) noexcept;  // "complex_only", ...
// The obstacle of `e` (of every node below it); nothing when the term text
// holds no "sorry"; or the budget's stop of the walk.
std::expected<std::optional<Obstacle>, budget::BudgetError> reading_obstacle(ExprId e, const ExprPool& pool);

// The Lean name of the variable: a symbol's identifier text (lean/names.h),
// "sorry" for a name Lean cannot read, and "x" for any other node.
std::string var_name(ExprId v, const ExprPool& pool);

// --- fragments ---------------------------------------------------------------

// Numbers and symbols, sums and products of such, v^n with an Integer n
// from 0 to 2^63 - 1, and sin, cos, exp, sinh, cosh of v itself; with
// `extended` also sqrt and log of v. A budget stop of the walk is the
// error.
std::expected<bool, budget::BudgetError> is_certifiable_fragment(ExprId e, const ExprPool& pool, ExprId v,
                                                                 bool extended);

// Whether the infinity symbol occurs strictly below `e` (through Add, Mul,
// Func and Pow children; `e` itself is not compared), or the budget's stop
// of the search.
std::expected<bool, budget::BudgetError> contains_infinity(ExprId e, const ExprPool& pool);

// --- shape tests -------------------------------------------------------------

bool is_number(ExprId e, const ExprPool& pool);
bool is_number_one(ExprId e, const ExprPool& pool);       // Integer 1 or a Rational equal to 1
bool is_number_zero(ExprId e, const ExprPool& pool);      // a number whose numerator is 0
bool is_positive_number(ExprId e, const ExprPool& pool);  // a number greater than 0
bool is_integer(ExprId e, const ExprPool& pool, int64_t n);

// A Func with exactly one argument, and that argument is v.
bool is_application_to(ExprId e, const ExprPool& pool, ExprId v);
// The operands of a Mul in stored order; [e] for any other node.
std::vector<ExprId> product_factors(ExprId e, const ExprPool& pool);
// The operands of a Mul; nothing for any other node.
std::optional<std::vector<ExprId>> mul_operands(ExprId e, const ExprPool& pool);
// The factors of a product with every Integer -1 removed.
std::vector<ExprId> factors_without_minus_one(ExprId e, const ExprPool& pool);
// b when e is Pow(b, -1).
std::optional<ExprId> reciprocal_base(ExprId e, const ExprPool& pool);
// b when e is Pow(Pow(b, -1), -1).
std::optional<ExprId> double_reciprocal_base(ExprId e, const ExprPool& pool);
// (base, k) for Pow(base, Integer k) with k that fits; else (e, 1).
std::pair<ExprId, int64_t> as_power(ExprId e, const ExprPool& pool);
// (base, k) for Pow(base, Integer k) with k that fits; else nothing.
std::optional<std::pair<ExprId, int64_t>> integer_power_parts(ExprId e, const ExprPool& pool);
// k for v^k with an Integer k that fits.
std::optional<int64_t> var_power(ExprId e, const ExprPool& pool, ExprId v);
// n for v^n with n < 0 that fits.
std::optional<int64_t> negative_power_of(ExprId e, const ExprPool& pool, ExprId v);
bool is_square_of(ExprId e, ExprId v, const ExprPool& pool);  // v^2
// The slope of an affine term in v: for v times a number c (either order), c;
// for a sum of exactly two terms, one a number, the Integer 1 when the other
// term is v, else the slope of the other term. Nothing otherwise (v alone
// included).
std::optional<ExprId> linear_coefficient(ExprId e, ExprPool& pool, ExprId v);
// The number and the other factor of a Mul of exactly two factors of which
// one is a number, and whether the number is the first factor (the first
// factor is tried first).
struct NumberSplit {
  ExprId number;
  ExprId other;
  bool number_first;
};
std::optional<NumberSplit> split_number_factor(ExprId e, const ExprPool& pool);
// The text of a number (negation sugar cleared); nothing for other nodes.
std::optional<std::string> number_text(ExprId e, const ExprPool& pool);
// (function name, symbol name) for a Func of exactly one argument that is a
// Symbol.
std::optional<std::pair<std::string, std::string>> function_of_symbol(ExprId e, const ExprPool& pool);

// For Pow(Add[a, b], -1) with exactly two terms: 1 when a is the number 1 and
// b is v^2, 0 when a is v^2 and b is the number 1; 2 in every other case
// (every other shape included).
int classify_reciprocal(ExprId e, const ExprPool& pool, ExprId v);

// Derivative shapes: code 3 with n for v (n = 1) and v^n (1 <= n < 2^63);
// 1, 0, 2 for sin, cos, exp of v; 5 for a one-argument function of an inner
// argument that has a HasDerivAt term (the chain rule); nothing otherwise.
struct DerivativeShape {
  uint8_t code;
  int64_t n = 0;
};
std::optional<DerivativeShape> derivative_shape(ExprId e, const ExprPool& pool, ExprId v);

// --- HasDerivAt terms ----------------------------------------------------------

// "hasDerivAt_pow " n " " name for v^n with an Integer n > 1 that fits.
std::optional<std::string> pow_deriv_lemma(ExprId e, const ExprPool& pool, ExprId v, std::string_view name);
// For a product of two factors, v and a number c: "(hasDerivAt_id' x).mul_const
// c" when v comes first, "(hasDerivAt_id' x).const_mul c" when c does.
std::optional<std::string> identity_factor_proof(ExprId a, ExprId b, const ExprPool& pool, ExprId v,
                                                 std::string_view name);
// A HasDerivAt term of the product a·b when one factor is a number:
// identity_factor_proof, else "(" pow lemma ").mul_const " c or
// "(" pow lemma ").const_mul " c.
std::optional<std::string> constant_multiple_proof(ExprId a, ExprId b, const ExprPool& pool, ExprId v,
                                                   std::string_view name);
// A HasDerivAt term of e: the sum rule "(" D(a) ").add (" D(b) ")" for two
// terms, constant_multiple_proof for two factors, "Real.hasDerivAt_sin x"
// (cos, exp) for those functions of v itself.
std::optional<std::string> deriv_lemma_for(ExprId e, const ExprPool& pool, ExprId v, std::string_view name);
// The Mathlib lemma "Real.hasDerivAt_sin" (cos, exp) of the function named
// f, or nothing for any other name.
std::optional<std::string> elementary_lemma(std::string_view f);

// The HasDerivAt term of an affine argument u, x the variable's name and c
// the text of a number: "hasDerivAt_id' x" for v itself; for a product of
// two factors (scaled_identity_term) "(hasDerivAt_id' x).mul_const c" (v
// first) or "(hasDerivAt_id' x).const_mul c" (c first); for a sum of two
// terms (shifted_affine_term) "(" T ").add_const c" (number second) or "("
// T ").const_add c" (number first), T the term of the other summand by the
// first two rules.
std::optional<std::string> affine_derivative_term(ExprId u, const ExprPool& pool, ExprId v);
std::optional<std::string> scaled_identity_term(ExprId u, const ExprPool& pool, ExprId v);
std::optional<std::string> shifted_affine_term(ExprId u, const ExprPool& pool, ExprId v);
// For a product of two factors: scaled_identity_term, else for a power of v
// with its pow_deriv_lemma T and a number c, "(" T ").mul_const " c (power
// first) or "(" T ").const_mul " c (number first).
std::optional<std::string> scaled_product_term(ExprId first, ExprId second, const ExprPool& pool, ExprId v);
// The HasDerivAt term of an inner argument: a sum of exactly two terms by
// shifted_affine_term, a product of exactly two factors by
// scaled_product_term, "Real.hasDerivAt_sin x" (cos, exp) for those
// functions of v itself.
std::optional<std::string> inner_derivative_term(ExprId u, const ExprPool& pool, ExprId v);

// --- text closures -------------------------------------------------------------

// A text built from a point text s (the name of the variable or a term in
// it), as the integral certificate writes an antiderivative at x, a and b.
using TextAt = std::function<std::string(std::string_view)>;

TextAt sine_text();        // "Real.sin (" s ")"
TextAt exponential_text(); // "Real.exp (" s ")"
TextAt arctan_text();      // "Real.arctan (" s ")"
TextAt negated_cosine_text();  // "-Real.cos (" s ")"
TextAt power_over_text(int64_t n);  // "(" s ") ^ (" n " : ℕ) / (" n ")"
TextAt product_text_first(std::string t, TextAt g);  // "(" t ") * (" g(s) ")"
TextAt product_text_last(std::string t, TextAt g);   // "(" g(s) ") * (" t ")"
TextAt sum_text(TextAt f, TextAt g);                  // "(" f(s) ") + (" g(s) ")"
// Writes F applied to the term b (written for the variable named w), with
// every "(" w " : ℝ)" of b replaced by "(" s ")" when s differs from w: F "
// (" b' ")" with `bare`, else "(" F " (" b' ")) / (" d ")".
TextAt renaming_text(std::string b, std::string w, std::string f, std::string d, bool bare);

}  // namespace tessaryn::lean

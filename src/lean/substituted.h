// Lean terms in which the variable is written as a name of the writer's
// choice (a bound variable t or k, or a point), natural-number terms, and
// the complete Lean file of a sum evaluated by a telescoping antidifference.
//
// Conventions as in lean/render.h. The variable's text t is used as given:
// callers pass an identifier (lean/names.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

// A term's text, nothing when it has none, or the budget's stop of the walk
// that writes it.
using CheckedTerm = std::expected<std::optional<std::string>, budget::BudgetError>;

// "(" t " : ℝ)" when `e` is v; otherwise real_term_with.
CheckedTerm real_term_or_variable(ExprId e, ExprId v, std::string_view t, const ExprPool& pool);

// The real term of `e` with v written as t: numbers that fit, sums and
// products of such terms and of v, and powers: "(B) ^ t" for the exponent v,
// "(B) ^ " with the natural-number term of an exponent that mentions v,
// "(B)⁻¹" and "(B)⁻¹ ^ (n : ℕ)" for negative Integer exponents down to -2^63,
// "(B) ^ (n : ℕ)" for non-negative ones, "(B) ^ " with the real term of any
// other exponent. Nothing for any other node (another symbol, a Float, a
// function, ...), for a term that holds such a node, and for a term deeper
// than 2048.
CheckedTerm real_term_with(ExprId e, ExprId v, std::string_view t, const ExprPool& pool);

// The natural-number term of `e` with v written as t bare: the digits of a
// non-negative Integer that fits, "(" a " + " b ")" and "(" a " * " b ")";
// nothing for any other node (v itself as `e` included).
CheckedTerm nat_term_with(ExprId e, ExprId v, std::string_view t, const ExprPool& pool);

// "(0 : ℝ)" when `e` is the Integer 0, "(1 : ℝ)" when it is 1; otherwise the
// text of `term` (negation sugar cleared).
std::string real_zero_one_or_term(ExprId e, ExprId term, const ExprPool& pool);

// A bound of a sum: a non-negative number or the identifier of a symbol.
using SumBound = std::variant<int64_t, std::string>;

// The text of bound + 1: the digits for a number, "(" s " + 1)" for a name.
std::string successor_text(const SumBound& bound);

// The header of the Finset certificates: three imports, an empty line,
// "open Finset" and an empty line (131 bytes).
std::string_view finset_header();

// The Lean file certifying sum_{I = lo}^{hi} F = C through the antidifference
// G (written in t) of F (written in k): G(k + 1) - G(k) = F(k) for every k
// (for every k of the range with `in_range`, when the identity needs k ≠ 0),
// summed over Icc lo hi by sum_range_sub; `pow_succ` when the identity's
// proof needs that lemma. The telescoping step is proved for lo = 0 with any
// hi, lo = 1 with any hi, and a larger lo with a numeric hi; for every other
// range (a symbolic lower bound, or lo > 1 below a symbolic hi) there is no
// proof, and the answer is the empty text.
std::string telescoping_sum_theorem(std::string_view g, std::string_view f, std::string_view c,
                                    std::string_view index, const SumBound& lo, const SumBound& hi, bool in_range,
                                    bool pow_succ);

}  // namespace tessaryn::lean

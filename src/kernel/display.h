// The printers of the expression kernel.
//
// The plain printer writes the textual form of an expression used throughout
// the system (str() of an Expr, error messages, derivation logs): fully
// parenthesised, operands in stored order, signs never folded, so the text
// shows the stored node structure exactly.
//
// The Unicode and LaTeX printers render for people: parentheses by
// precedence, negative coefficients as minus signs, the numeric coefficient
// of a product in front, repeated factors as powers, negative integer powers
// in a denominator, and conventional notation for roots, built-in functions
// and Greek-letter names.
//
// None of the printers recurses on the depth of the expression (they keep
// explicit work stacks), and each does work linear in the size of its output;
// an expression DAG that shares sub-expressions can of course have a text
// exponentially longer than its node count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::display {

// --- plain text ------------------------------------------------------------

// Appends the plain text of `id` to `sink`. An id the pool never handed out
// panics "ExprPool: ExprId out of range".
void fmt_plain(const ExprPool& pool, ExprId id, std::string& sink);

// The plain text of one operand of a power: wrapped in parentheses when the
// operand is a Rational, Pow, Piecewise, Predicate, Forall, Exists, BigO or
// RootSum. (The printer additionally wraps a base whose text starts with "-".)
std::string fmt_plain_operand(const ExprPool& pool, ExprId id);

// "num/den" in decimal, or only "num" when the denominator is 1.
void fmt_rational_plain(const Rational& value, std::string& sink);

// The text of a float of declared precision `prec` bits: NaN, -NaN, inf,
// -inf, 0 and -0 by name; any other value with m = 1 + ceil(prec * log10 2)
// significant digits (the count that reads back to the same float),
// positional when the decimal exponent E (value = 0.d1..dm * 10^E) satisfies
// 1 <= E <= m, else scientific "d1.d2..dm" "e" (E - 1); ".0" is appended to
// a text without ".", "e" or "E".
void fmt_float_plain(const Float& value, uint32_t prec, std::string& sink);

// --- Unicode and LaTeX -------------------------------------------------------

// A rendered expression and how tightly its text binds (higher binds tighter):
//   2 Forall/Exists, 4 Or, 6 And, 8 comparisons, 9 Not, 10 Add and RootSum,
//   20 Mul, fractions and floats with an exponent, 25 texts starting with "-",
//   30 Pow, exp (and Unicode sqrt), 100 everything else.
struct Rendered {
  std::string text;
  int precedence = 100;
};

Rendered fmt_latex(const ExprPool& pool, ExprId id);
Rendered fmt_unicode(const ExprPool& pool, ExprId id);
std::string to_latex_string(const ExprPool& pool, ExprId id);
std::string to_unicode_string(const ExprPool& pool, ExprId id);

// The numeric coefficient of a product and its other factors.
struct ProductSplit {
  int sign = 1;              // -1 when the coefficient is negative
  Rational coefficient;      // |product of the Integer and Rational factors|
  std::vector<ExprId> others;  // the remaining factors, in stored order
};
ProductSplit split_product(const ExprPool& pool, std::span<const ExprId> factors);

// Maps "+", "-" and the digits to their superscript forms; nullopt when the
// text holds any other character. The empty text maps to itself.
std::optional<std::string> superscript(std::string_view text);

// The single vulgar-fraction character for the eighteen fractions that have
// one (1/2 "½", 3/4 "¾", ...); "num/den" for every other value.
std::string unicode_fraction(const Rational& value);

}  // namespace tessaryn::display

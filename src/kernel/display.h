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
// exponentially longer than its node count (80 nodes can stand for a tree of
// 2^40). Entry points that print expressions they did not build themselves
// use the checked printers at the end of this header, which refuse such a
// text up front and poll the budget while they write.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::display {

// --- plain text ------------------------------------------------------------

// Appends the plain text of `id` to `sink`. An id the pool never handed out
// panics "ExprPool: ExprId out of range".
void fmt_plain(const ExprPool& pool, ExprId id, std::string& sink);

// "num/den" in decimal, or only "num" when the denominator is 1.
void fmt_rational_plain(const Rational& value, std::string& sink);

// The text of a float of declared precision `prec` bits: NaN, -NaN, inf,
// -inf, 0 and -0 by name; any other value with m = 1 + ceil(prec * log10 2)
// significant digits (the count that reads back to the same float),
// positional when the decimal exponent E (value = 0.d1..dm * 10^E) satisfies
// 1 <= E <= m, else scientific "d1.d2..dm" "e" (E - 1); ".0" is appended to
// a text without ".", "e" or "E".
void fmt_float_plain(const Float& value, uint32_t prec, std::string& sink);

// A double in exponent form, the exponent written as a plain integer (no
// plus sign, no leading zeros): "1.234e5", "6.279e-1", "2.000e0", "1e13".
// With `decimals` (0 to 100), that many digits after the point, rounded as
// printf's "%.*e" rounds; without, the fewest significant digits that read
// back to v (std::to_chars's scientific form). NaN and the infinities are
// written as printf writes them: "nan", "-nan", "inf", "-inf".
std::string exponent_text(double v, std::optional<int> decimals = std::nullopt);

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

// A built-in function name that the LaTeX and Unicode printers write
// differently in the generic function form ("log" as "\\ln" and "ln").
struct FunctionName {
  std::string_view name;
  std::string_view latex;
  std::string_view unicode;
};
// All of them. The registry's test checks that each names a registered
// built-in function.
std::span<const FunctionName> function_names() noexcept;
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

// --- checked printing ----------------------------------------------------------

// The plain text of e for a message: the plain printer's text when e, printed
// as a tree, has at most kMaxMessageTreeNodes nodes; beyond, a description of
// its size, since the text of a DAG with shared subterms can be exponentially
// longer than its number of nodes. Work linear in the distinct nodes of e.
inline constexpr std::uint64_t kMaxMessageTreeNodes = 20000;
std::string message_text(const ExprPool& pool, ExprId e);

// The number of nodes of the tree that `id` unfolds to, every occurrence of
// a shared sub-expression counted (a leaf is 1, any other node 1 plus the
// sizes of its children), computed on the DAG with each node visited once
// and saturating at UINT64_MAX; the refusal when the budget stops the walk
// (also left in the thread's pending slot).
std::expected<std::uint64_t, budget::BudgetError> tree_size(const ExprPool& pool, ExprId id);

// The ceiling of a printed text when the process-wide single-result ceiling
// is unknown (the system reports no physical memory): 2^38 bytes, as for the
// output of batch calls.
inline constexpr std::uint64_t kTextCeilingWithoutCap = std::uint64_t{1} << 38;

// Texts of trees larger than this are written with the interpreter lock
// released by the bindings (a smaller one is printed in well under a
// millisecond).
inline constexpr std::uint64_t kSmallTextTree = std::uint64_t{1} << 16;

// Admission of the text of `id`, before any of it is written: every
// occurrence of a node writes at least one byte, so the tree size is a lower
// bound on the length of each of the three texts. It is admitted by
// budget::check_alloc_bytes (ResultTooLarge above the process-wide
// single-result ceiling, Memory above a frame's byte limit), or against
// kTextCeilingWithoutCap when that ceiling is unknown. Also answers a budget
// stop of the tree-size walk. On success, the tree size.
std::expected<std::uint64_t, budget::BudgetError> admit_text(const ExprPool& pool, ExprId id);

// The plain, Unicode and LaTeX texts written while the budget is polled
// every few thousand steps of the printer: a wall or step limit, a cancel or
// Ctrl-C stops the printing, and the refusal is answered (and left in the
// thread's pending slot) instead of a partial text.
std::expected<std::string, budget::BudgetError> plain_text_polled(const ExprPool& pool, ExprId id);
std::expected<std::string, budget::BudgetError> unicode_text_polled(const ExprPool& pool, ExprId id);
std::expected<std::string, budget::BudgetError> latex_text_polled(const ExprPool& pool, ExprId id);

// admit_text, then the polled printer.
std::expected<std::string, budget::BudgetError> plain_text_checked(const ExprPool& pool, ExprId id);
std::expected<std::string, budget::BudgetError> unicode_text_checked(const ExprPool& pool, ExprId id);
std::expected<std::string, budget::BudgetError> latex_text_checked(const ExprPool& pool, ExprId id);

}  // namespace tessaryn::display

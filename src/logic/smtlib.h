// The SMT-LIB 2 writer: a predicate or quantified expression as a complete
// script (comment, logic, options, declarations, domain guards, the
// assertion, check-sat and get-model). The formula is read without
// simplification, so the script mirrors the expression. Everything outside
// the fragment (polynomial (in)equalities over Int/Real symbols, Boolean
// structure, quantifiers, piecewise terms, abs) is refused; nothing is
// approximated.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/logic_formula.h"

namespace tessaryn::logic::smtlib {

inline constexpr int64_t MAX_POW_EXPANSION = 128;
// The longest text of one printed term or formula; abs and powers repeat
// their argument, so nested ones would otherwise grow exponentially.
inline constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{1} << 24;

struct SmtOptions {
  std::optional<std::string> logic;  // absent: automatic choice
  bool check_sat = true;
  bool get_model = true;
};

class SmtError {
 public:
  enum class Kind : uint8_t {
    UnsupportedExpression,
    UnsupportedDomain,
    UnsupportedFunction,
    UnsupportedPower,
    UnusableLogic,
    SymbolConflict,
    NotAFormula,
    // The budget stopped the export: the value carries the refusal.
    Stopped,
  };
  SmtError(Kind k, std::string detail) : kind_(k), detail_(std::move(detail)) {}
  // The budget stopped the export with `refusal`.
  explicit SmtError(budget::BudgetError refusal) : kind_(Kind::Stopped), stop_(std::move(refusal)) {}
  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }
  // "E-SMT-002"; for Stopped the refusal's own "E-BUDGET-00n".
  std::string_view code() const noexcept { return stop_ ? stop_->code() : std::string_view("E-SMT-002"); }
  // The kind's message form filled with the detail, e.g. "to_smtlib:
  // unsupported power: <detail>"; for Stopped the refusal's message.
  std::string message() const;
  // The key of the kind's message form in the error catalogue.
  static std::string_view form_key(Kind k) noexcept;
  // The budget refusal of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  Kind kind_;
  std::string detail_;
  std::optional<budget::BudgetError> stop_;
};

enum class Sort : uint8_t { Int, Real };

struct DeclaredSymbol {
  std::string name;
  Sort sort;
  Domain domain;
};

struct SmtScript {
  std::string text;
  std::string logic;
  std::vector<DeclaredSymbol> declared;
  bool uses_int = false, uses_real = false, nonlinear = false, quantified = false;
};

struct LogicCapabilities {
  bool quantifiers, nonlinear, int_sort, real_sort;
};

// The fifteen logic names in their listed order.
const std::array<std::string_view, 15>& logic_names() noexcept;
std::optional<LogicCapabilities> logic_capabilities(std::string_view name) noexcept;
// The written form of a symbol name. A name that is a function symbol of a
// standard theory (true, and, +, <=, =>, ite, distinct, select, bvadd, ...),
// or that begins with "@" or "." (reserved for solver-generated symbols),
// with "str.", "re." or "fp." (theory symbol families), or with "ts~", is
// renamed to "ts~" followed by the name; this renaming is one-to-one, so
// distinct names stay distinct. The result is written bare when it is a
// legal simple symbol and no reserved word, command or sort name, else
// between vertical bars. A name with '|', '\' or a control character other
// than tab and line ends is refused (SymbolConflict).
std::expected<std::string, SmtError> quote_symbol(std::string_view name);
// A name in debug form: double quotes, backslash escapes.
std::string debug_text(std::string_view s);

std::expected<SmtScript, SmtError> write_script(const Formula& f, const ExprPool& pool, const SmtOptions& options);
// Converts (a LogicError becomes NotAFormula) and writes; the script text.
std::expected<std::string, SmtError> to_smtlib(const ExprPool& pool, ExprId id, const SmtOptions& options);

}  // namespace tessaryn::logic::smtlib

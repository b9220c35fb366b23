// The error of every fallible engine operation.
//
// The first fourteen variants are the engine's ordinary errors. The last two
// end a whole program run: `Stopped` for the conditions that stop the engine
// outright (a panic action, an action that fails while a rule's matches are
// applied, an unsound merge found by the run loop's rebuild, an unknown
// option, ...), and `Budget` for a refusal of the caller's budget or the
// cancel flag. Neither is ever caught or wrapped by the engine itself: they
// travel up to the caller of the run unchanged.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "ast/command.h"
#include "ast/type_error.h"
#include "ast/value.h"
#include "budget/budget.h"

namespace tessaryn::egraph {

struct EngineError {
  struct ParseError { egraph::ParseError error; };
  struct NotFoundError { std::string text; };
  struct TypeError { egraph::TypeError error; };
  struct TypeErrors { std::vector<egraph::TypeError> errors; };
  struct CheckError { std::vector<Fact> facts; Span span; };
  struct NoSuchRuleset { Symbol name; Span span; };
  struct CombinedRulesetError { Symbol name; Span span; };
  struct PrimitiveError { Symbol primitive; std::vector<Value> args; };
  struct MergeError { Symbol function; Value first; Value second; };
  struct Pop { Span span; };
  struct ExpectFail { Span span; };
  struct IoError { std::string path; std::string system_error; Span span; };
  struct SubsumeMergeError { Symbol function; };
  struct ExtractError { Value value; };
  struct Stopped { std::string message; };
  struct Budget { budget::BudgetError refusal; };

  enum class Kind : std::uint8_t {
    ParseError, NotFoundError, TypeError, TypeErrors, CheckError, NoSuchRuleset, CombinedRulesetError,
    PrimitiveError, MergeError, Pop, ExpectFail, IoError, SubsumeMergeError, ExtractError, Stopped, Budget
  };

  std::variant<ParseError, NotFoundError, TypeError, TypeErrors, CheckError, NoSuchRuleset, CombinedRulesetError,
               PrimitiveError, MergeError, Pop, ExpectFail, IoError, SubsumeMergeError, ExtractError, Stopped, Budget>
      kind;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, EngineError>)
  EngineError(T v) : kind(std::move(v)) {}  // NOLINT(implicit)

  static EngineError stopped(std::string message) { return EngineError(Stopped{std::move(message)}); }

  Kind which() const noexcept { return static_cast<Kind>(kind.index()); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&kind); }
  // A stop of the whole run (Stopped or Budget).
  bool ends_run() const noexcept { return which() == Kind::Stopped || which() == Kind::Budget; }

  // The display text. A budget refusal reads "[[budget]][E-BUDGET-00n] <text>".
  std::string message() const;
};

// The text of an operating-system error number: "<description> (os error n)".
std::string os_error_text(int err);

}  // namespace tessaryn::egraph

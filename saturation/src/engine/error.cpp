/*
 * Turns engine failures into the text shown to a user. EngineError::message dispatches on the
 * alternative held in `kind` and builds its string on the spot, reading the stored spans, symbols
 * and values without changing them. A separate helper words operating-system error numbers, in a
 * form that can be stored in an IoError's system_error.
 */
#include "engine/error.h"

#include <cstring>

#include <fmt/format.h>

#include "ast/printer.h"

namespace tessaryn::egraph {

std::string EngineError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // The chain must be `if constexpr`: the visitor is instantiated once per alternative, and
        // a plain `if` would fail to compile on members such as `errors` or `facts` that the
        // others lack.
        if constexpr (std::is_same_v<T, ParseError>) {
          return e.error.render();
        } else if constexpr (std::is_same_v<T, NotFoundError>) {
          return "Not found: " + e.text;
        } else if constexpr (std::is_same_v<T, TypeError>) {
          return e.error.message();
        } else if constexpr (std::is_same_v<T, TypeErrors>) {
          std::string out = "Errors:\n";
          for (std::size_t i = 0; i < e.errors.size(); ++i) {
            if (i) out += '\n';
            out += e.errors[i].message();
          }
          return out;
        } else if constexpr (std::is_same_v<T, CheckError>) {
          std::string out = e.span.render() + "\nCheck failed: \n";
          for (std::size_t i = 0; i < e.facts.size(); ++i) {
            if (i) out += '\n';
            print_fact(out, e.facts[i]);
          }
          return out;
        } else if constexpr (std::is_same_v<T, NoSuchRuleset>) {
          return e.span.render() + "\nNo such ruleset: " + e.name.string();
        } else if constexpr (std::is_same_v<T, CombinedRulesetError>) {
          return e.span.render() + "\nAttempted to add a rule to combined ruleset " + e.name.string() +
                 ". Combined rulesets may only depend on other rulesets.";
        } else if constexpr (std::is_same_v<T, PrimitiveError>) {
          std::string p = "Prim(" + e.primitive.string() + ")";
          // With arguments that print as a and b, primitive f gives "Evaluating primitive Prim(f)
          // failed. (Prim(f) a b)"; without arguments the space before the closing bracket stays.
          std::string out = "Evaluating primitive " + p + " failed. (" + p + " ";
          for (std::size_t i = 0; i < e.args.size(); ++i) {
            if (i) out += ' ';
            out += value_debug(e.args[i]);
          }
          return out + ")";
        } else if constexpr (std::is_same_v<T, MergeError>) {
          return fmt::format("Illegal merge attempted for function {}, {} != {}", e.function, value_debug(e.first),
                             value_debug(e.second));
        } else if constexpr (std::is_same_v<T, Pop>) {
          return e.span.render() + "\nTried to pop too much";
        } else if constexpr (std::is_same_v<T, ExpectFail>) {
          return e.span.render() + "\nCommand should have failed.";
        } else if constexpr (std::is_same_v<T, IoError>) {
          return e.span.render() + "\nIO error: " + e.path + ": " + e.system_error;
        } else if constexpr (std::is_same_v<T, SubsumeMergeError>) {
          return "Cannot subsume function with merge: " + e.function.string();
        } else if constexpr (std::is_same_v<T, ExtractError>) {
          return "extraction failure: " + value_debug(e.value);
        } else if constexpr (std::is_same_v<T, Stopped>) {
          return e.message;
        } else {
          return fmt::format("{}[{}] {}", budget::kBudgetMarker, e.refusal.code(), e.refusal.message());
        }
      },
      kind);
}

std::string os_error_text(int err) {
  char buf[256];
  // Assigning the result to a char pointer relies on the GNU strerror_r, which may return a static
  // string and leave buf untouched, so only `text` is read. Error 2 gives "No such file or
  // directory (os error 2)" on Linux.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

}  // namespace tessaryn::egraph

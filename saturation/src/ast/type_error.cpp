/*
 * Turns the variant inside a TypeError into text, once as a readable message and once as a compact
 * debugging form. Both methods visit kind with a generic lambda whose if constexpr chain picks the
 * branch at compile time. The last branch of each takes AllAlternativeFailed and calls the same
 * method on the inner errors, so nested errors are rendered recursively. Neither method changes
 * the error.
 */
#include "ast/type_error.h"

#include <fmt/format.h>

#include "ast/printer.h"
#include "ast/sort_interface.h"
#include "util/text.h"

namespace tessaryn::egraph {
namespace {

// A null handle prints as a question mark, so an error that carries an unset sort can still be
// rendered without dereferencing it.
std::string sort_name(const SortRef& s) { return s ? s->name().string() : std::string("?"); }

// Two inputs of sort i64 give "i64, i64"; null entries go through sort_name and keep their place
// in the list.
std::string sort_names(const std::vector<SortRef>& sorts) { return join_texts(sorts, ", ", sort_name); }

}  // namespace

std::string TypeError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // The tests have to be if constexpr: the lambda is instantiated once for each alternative,
        // and a branch such as this one reads fields that other alternatives do not have.
        if constexpr (std::is_same_v<T, Arity>) {
          // Arity, Mismatch and InferenceFailure store no span of their own, so the location comes
          // from the offending expression.
          return fmt::format("{}\nArity mismatch, expected {} args: {}", e.expr.span.render(), e.expected,
                             expr_text(e.expr));
        } else if constexpr (std::is_same_v<T, Mismatch>) {
          return fmt::format("{}\n Expect expression {} to have type {}, but get type {}", e.expr.span.render(),
                             expr_text(e.expr), sort_name(e.expected), sort_name(e.actual));
        } else if constexpr (std::is_same_v<T, Unbound>) {
          return fmt::format("{}\nUnbound symbol {}", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, UndefinedSort>) {
          return fmt::format("{}\nUndefined sort {}", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, DisallowedSort>) {
          return fmt::format("{}\nSort {} definition is disallowed: {}", e.span.render(), e.name, e.reason);
        } else if constexpr (std::is_same_v<T, UnboundFunction>) {
          return fmt::format("{}\nUnbound function {}", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, FunctionAlreadyBound>) {
          return fmt::format("{}\nFunction already bound {}", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, SortAlreadyBound>) {
          return fmt::format("{}\nSort {} already declared.", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, PrimitiveAlreadyBound>) {
          return fmt::format("{}\nPrimitive {} already declared.", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, FunctionTypeMismatch>) {
          // There is no span to print, as this kind carries only sorts. Inputs come before the
          // output on both sides: one String input and an i64 output on the expected side read
          // "expected String => i64".
          return fmt::format("Function type mismatch: expected {} => {}, actual {} => {}", sort_names(e.expected_inputs),
                             sort_name(e.expected_output), sort_names(e.actual_inputs), sort_name(e.actual_output));
        } else if constexpr (std::is_same_v<T, PresortNotFound>) {
          return fmt::format("{}\nPresort {} not found.", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, InferenceFailure>) {
          return fmt::format("{}\nFailed to infer a type for: {}", e.expr.span.render(), expr_text(e.expr));
        } else if constexpr (std::is_same_v<T, AlreadyDefined>) {
          return fmt::format("{}\nVariable {} was already defined", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, ConstructorOutputNotSort>) {
          return fmt::format("{}\nThe output type of constructor function {} must be sort", e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, LookupInRuleDisallowed>) {
          return fmt::format("{}\nValue lookup of non-constructor function {} in rule is disallowed.", e.span.render(),
                             e.name);
        } else if constexpr (std::is_same_v<T, UngroundedVariable>) {
          return fmt::format("{}\nVariable {} is not bound by any atom of the rule's query (an equality alone does "
                             "not bind it)",
                             e.span.render(), e.name);
        } else if constexpr (std::is_same_v<T, Stopped>) {
          // The struct has no fields, so the text is fixed and names neither a place nor a cause.
          return std::string("Type checking stopped before it finished");
        } else {
          // Only AllAlternativeFailed is left here. The branch has no test of its own, so a newly
          // added kind without a branch above lands in it and fails to compile unless it has a
          // matching errors member.
          std::string out = "All alternative definitions considered failed\n";
          for (const TypeError& inner : e.errors) {
            // The indent is put once before each inner message, not before each of its lines. An
            // inner Unbound error therefore has its span indented and its second line starting at
            // the margin.
            out += "  ";
            out += inner.message();
            out += '\n';
          }
          // Every inner message is followed by a line break, so the text ends in one; with an
          // empty list only the heading line is returned.
          return out;
        }
      },
      kind);
}

// Follows the same chain as message, but puts the kind's name first and never starts with a
// rendered span. The two chains are separate, so a new kind needs a branch in both.
std::string TypeError::debug() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // Shared form for the kinds that hold just a name and a span. An Unbound error for x gives
        // "Unbound(x, ...)", with the span's debugging text in second place.
        auto named = [](const char* kind, Symbol name, const Span& span) {
          return fmt::format("{}({}, {})", kind, name, span_debug(span));
        };
        if constexpr (std::is_same_v<T, Arity>) {
          // Doubled braces are fmt's escape for literal ones, so an expected count of 2 ends the
          // text with "expected: 2 }". The expression's span is not included.
          return fmt::format("Arity {{ expr: {}, expected: {} }}", expr_text(e.expr), e.expected);
        } else if constexpr (std::is_same_v<T, Mismatch>) {
          return fmt::format("Mismatch {{ expr: {}, expected: {}, actual: {} }}", expr_text(e.expr),
                             sort_debug(e.expected), sort_debug(e.actual));
        } else if constexpr (std::is_same_v<T, Unbound>) {
          return named("Unbound", e.name, e.span);
        } else if constexpr (std::is_same_v<T, UndefinedSort>) {
          return named("UndefinedSort", e.name, e.span);
        } else if constexpr (std::is_same_v<T, DisallowedSort>) {
          // The reason is free text and goes through debug_string here, whereas message inserts it
          // as it stands.
          return fmt::format("DisallowedSort({}, {}, {})", e.name, debug_string(e.reason), span_debug(e.span));
        } else if constexpr (std::is_same_v<T, UnboundFunction>) {
          return named("UnboundFunction", e.name, e.span);
        } else if constexpr (std::is_same_v<T, FunctionAlreadyBound>) {
          return named("FunctionAlreadyBound", e.name, e.span);
        } else if constexpr (std::is_same_v<T, SortAlreadyBound>) {
          return named("SortAlreadyBound", e.name, e.span);
        } else if constexpr (std::is_same_v<T, PrimitiveAlreadyBound>) {
          return named("PrimitiveAlreadyBound", e.name, e.span);
        } else if constexpr (std::is_same_v<T, FunctionTypeMismatch>) {
          // Fields follow the order of the struct, output before inputs, which is the reverse of
          // the order in message.
          return fmt::format("FunctionTypeMismatch({}, {}, {}, {})", sort_debug(e.expected_output),
                             sorts_debug(e.expected_inputs), sort_debug(e.actual_output),
                             sorts_debug(e.actual_inputs));
        } else if constexpr (std::is_same_v<T, PresortNotFound>) {
          return named("PresortNotFound", e.name, e.span);
        } else if constexpr (std::is_same_v<T, InferenceFailure>) {
          return fmt::format("InferenceFailure({})", expr_text(e.expr));
        } else if constexpr (std::is_same_v<T, AlreadyDefined>) {
          return named("AlreadyDefined", e.name, e.span);
        } else if constexpr (std::is_same_v<T, ConstructorOutputNotSort>) {
          return named("ConstructorOutputNotSort", e.name, e.span);
        } else if constexpr (std::is_same_v<T, LookupInRuleDisallowed>) {
          return named("LookupInRuleDisallowed", e.name, e.span);
        } else if constexpr (std::is_same_v<T, UngroundedVariable>) {
          return named("UngroundedVariable", e.name, e.span);
        } else if constexpr (std::is_same_v<T, Stopped>) {
          return std::string("Stopped");
        } else {
          // The inner errors are joined on one line in their debugging form, unlike the
          // one-per-entry layout of message.
          return join_texts(e.errors, ", ", [](const TypeError& x) { return x.debug(); }, "AllAlternativeFailed([", "])");
        }
      },
      kind);
}

}  // namespace tessaryn::egraph

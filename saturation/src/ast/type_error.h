// The error value of type checking: seventeen kinds, each with its message,
// and Stopped. Every message but FunctionTypeMismatch's,
// AllAlternativeFailed's and Stopped's begins with the rendered span.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/expr.h"
#include "ast/value.h"

namespace tessaryn::egraph {

struct TypeError {
  struct Arity { ProgramExpr expr; std::uint64_t expected = 0; };
  struct Mismatch { ProgramExpr expr; SortRef expected; SortRef actual; };
  struct Unbound { Symbol name; Span span; };
  struct UndefinedSort { Symbol name; Span span; };
  struct DisallowedSort { Symbol name; std::string reason; Span span; };
  struct UnboundFunction { Symbol name; Span span; };
  struct FunctionAlreadyBound { Symbol name; Span span; };
  struct SortAlreadyBound { Symbol name; Span span; };
  struct PrimitiveAlreadyBound { Symbol name; Span span; };
  struct FunctionTypeMismatch {
    SortRef expected_output;
    std::vector<SortRef> expected_inputs;
    SortRef actual_output;
    std::vector<SortRef> actual_inputs;
  };
  struct PresortNotFound { Symbol name; Span span; };
  struct InferenceFailure { ProgramExpr expr; };
  struct AlreadyDefined { Symbol name; Span span; };
  struct ConstructorOutputNotSort { Symbol name; Span span; };
  struct LookupInRuleDisallowed { Symbol name; Span span; };
  // A variable of a rule's actions that no atom of its query binds once the
  // query's equalities between variables are eliminated, as in
  // (rule ((= q x)) ((union q 1))): the equality alone binds neither.
  struct UngroundedVariable { Symbol name; Span span; };
  struct AllAlternativeFailed { std::vector<TypeError> errors; };
  // Checking gave up because the stop check installed by its caller asked
  // it to (util/stop.h); the caller reports its own reason instead.
  struct Stopped {};

  std::variant<Arity, Mismatch, Unbound, UndefinedSort, DisallowedSort, UnboundFunction, FunctionAlreadyBound,
               SortAlreadyBound, PrimitiveAlreadyBound, FunctionTypeMismatch, PresortNotFound, InferenceFailure,
               AlreadyDefined, ConstructorOutputNotSort, LookupInRuleDisallowed, UngroundedVariable, AllAlternativeFailed,
               Stopped>
      kind;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, TypeError>)
  TypeError(T v) : kind(std::move(v)) {}  // NOLINT(implicit)

  std::string message() const;
  // Debugging text: the kind's name with its fields.
  std::string debug() const;
};

}  // namespace tessaryn::egraph

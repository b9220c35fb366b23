// The e-graph as primitives applied inside actions see it.
//
// The runtime implements this interface and passes it to
// EnginePrimitive::apply when an action evaluates a primitive call (inside a
// query no engine is given).
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "ast/command.h"
#include "ast/run_error.h"
#include "ast/sort_interface.h"
#include "ast/typed.h"

namespace tessaryn::egraph {

class EngineAccess {
 public:
  virtual ~EngineAccess() = default;
  virtual UnionFindAccess& union_find() = 0;
  virtual const TypeRegistry& type_registry() const = 0;
  virtual NameGenerator& name_generator() = 0;
  // Evaluates a resolved expression as an action would (looking rows up and
  // making missing constructor rows), with `binding[i]` holding `values[i]`.
  // The runtime lowers it with lower_expr_to_core, compiles and runs it; a
  // failure of that run is answered as a RunError with the failure's text.
  virtual std::expected<Value, RunError> eval_expr(const ResolvedExpr& expr, const std::vector<ResolvedVar>& binding,
                                                   std::span<const Value> values) = 0;
};

}  // namespace tessaryn::egraph

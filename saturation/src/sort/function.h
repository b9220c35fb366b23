// The function sort: (sort F (UnstableFn (I1 ... In) O)) holds function
// values, each a function name with captured leading arguments, made by
// "unstable-fn" and applied by "unstable-app".
#pragma once

#include <expected>

#include "sort/container.h"

namespace tessaryn::egraph {

class EngineAccess;

class FunctionSort final : public EngineSort {
 public:
  // A function value: the called name and the captured (sort, value)
  // arguments. Equality and hashing ignore the sorts.
  struct ValueFunction {
    Symbol name;
    std::vector<std::pair<SortRef, Value>> args;
    std::uint64_t hash() const;
    friend bool operator==(const ValueFunction& a, const ValueFunction& b);
  };

  FunctionSort(Symbol name, std::vector<SortRef> inputs, SortRef output)
      : name_(name), inputs_(std::move(inputs)), output_(std::move(output)) {}

  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  // One input sort of the declaration (a bare sort name). A non-name is
  // refused; an unknown name records UndefinedSort(name, span) in `failure`.
  static SortRef input_sort_of(const ProgramExpr& arg, const TypeRegistry& reg, const Span& span,
                               std::optional<TypeError>& failure);
  // Variable expressions for the arguments of an application.
  static std::vector<ResolvedExpr> argument_expressions(std::vector<ResolvedVar> vars);
  // Adds the cheapest terms of the captured arguments to the accumulator;
  // nothing when one has none.
  using Accumulator = ExtractedChildren;
  static std::optional<Accumulator> extract_arguments(const std::vector<std::pair<SortRef, Value>>& captured,
                                                      Accumulator acc, ExtractorAccess& ex, TermDagAccess& dag);

  Symbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }
  bool is_eq_container_sort() const override;
  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  std::vector<std::pair<SortRef, Value>> contained_values(Value v) const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  // (unstable-fn "name" captured...) with cost 1 plus the captured costs.
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  const std::vector<SortRef>& inputs() const noexcept { return inputs_; }
  const SortRef& output() const noexcept { return output_; }
  Value store_function(ValueFunction f) const;
  std::shared_ptr<const ValueFunction> load_function(Value v) const;
  // Applies the function value to the arguments on the engine: resolves the
  // name against (captured sorts, inputs, output) and evaluates the call.
  std::expected<Value, RunError> apply_function(EngineAccess& engine, Value f, std::span<const Value> args) const;

 private:
  Symbol name_;
  std::vector<SortRef> inputs_;
  SortRef output_;
  mutable SharedTable<ValueFunction> functions_;
};

// The type constraint of "unstable-fn": the first argument names the
// function (a string), the rest are captured leading arguments, the result
// has the function sort.
class FunctionValueConstraint final : public PrimitiveTypeConstraint {
 public:
  FunctionValueConstraint(Span span, std::shared_ptr<const FunctionSort> sort, Symbol name)
      : span_(std::move(span)), sort_(std::move(sort)), name_(name) {}
  std::vector<ConstraintPtr> constraints_for(const std::vector<AtomArg>& terms, const TypeRegistry& reg) const override;

 private:
  Span span_;
  std::shared_ptr<const FunctionSort> sort_;
  Symbol name_;
};

}  // namespace tessaryn::egraph

/*
 * Implements function values: a function name plus the leading arguments already captured,
 * interned so that a value is an index. Declaring the sort fixes the inputs still to come and the
 * output. unstable-fn stores such a value, its terms having been related to the named function's
 * signature by FunctionValueConstraint; unstable-app loads it, appends the remaining arguments,
 * resolves the name against the combined sorts and has the engine evaluate the call.
 * Canonicalizing and extraction walk the captured arguments, using the sort kept beside each one.
 */
#include "sort/function.h"

#include <fmt/format.h>

#include "sort/engine_access.h"
#include "util/internal_error.h"

namespace tessaryn::egraph {

using Vals = std::span<const Value>;

// Mixes the name, the argument count and each argument's bits. The captured sorts are left out, as
// they are in operator==, so equal values hash alike.
std::uint64_t FunctionSort::ValueFunction::hash() const {
  std::uint64_t h = name.id();
  h = (((h << 5) | (h >> 59)) ^ args.size()) * 0x517cc1b727220a95ull;
  for (const auto& a : args) h = (((h << 5) | (h >> 59)) ^ a.second.bits) * 0x517cc1b727220a95ull;
  return h;
}

bool operator==(const FunctionSort::ValueFunction& a, const FunctionSort::ValueFunction& b) {
  if (a.name != b.name || a.args.size() != b.args.size()) return false;
  for (std::size_t i = 0; i < a.args.size(); ++i)
    if (a.args[i].second != b.args[i].second) return false;
  return true;
}

std::span<const char* const> FunctionSort::reserved_primitive_names() {
  static const char* const names[] = {"unstable-fn", "unstable-app"};
  return names;
}

// Expects a bare name, which make_sort has checked. An unknown sort gives null and fills
// `failure`, reported at the span of the whole input list.
SortRef FunctionSort::input_sort_of(const ProgramExpr& arg, const TypeRegistry& reg, const Span& span,
                                    std::optional<TypeError>& failure) {
  SortRef s = reg.lookup_sort(arg.var);
  if (!s) failure = TypeError(TypeError::UndefinedSort{arg.var, span});
  return s;
}

std::expected<SortRef, TypeError> FunctionSort::make_sort(TypeRegistry& reg, Symbol name,
                                                          const std::vector<ProgramExpr>& args) {
  if (args.size() != 2 || !args[1].is_var())
    return std::unexpected(TypeError(TypeError::DisallowedSort{
        name, "function sort must be called with list of input args and output sort", decl_span(args)}));
  SortRef output = reg.lookup_sort(args[1].var);
  if (!output) return std::unexpected(TypeError(TypeError::UndefinedSort{args[1].var, args[1].span}));
  const ProgramExpr& in = args[0];
  // An empty input list arrives as the unit literal, not as a call, and leaves `inputs` empty.
  bool unit = in.is_lit() && in.lit.kind == Literal::Kind::Unit;
  bool names = in.is_call();
  if (names)
    for (const ProgramExpr& a : in.args) names = names && a.is_var();
  if (!unit && !names)
    return std::unexpected(
        TypeError(TypeError::DisallowedSort{name, "function sort must be called with list of input sorts", in.span}));
  // With arguments `(i64 String) bool`, the head i64 and the argument String give inputs {i64,
  // String}, and the output is bool.
  std::vector<SortRef> inputs;
  if (names) {
    // (A B ...) reads as a call whose head is the first sort name.
    SortRef first = reg.lookup_sort(in.head);
    if (!first) return std::unexpected(TypeError(TypeError::UndefinedSort{in.head, in.span}));
    inputs.push_back(std::move(first));
    std::optional<TypeError> failure;
    for (const ProgramExpr& a : in.args) {
      SortRef s = input_sort_of(a, reg, in.span, failure);
      if (failure) return std::unexpected(std::move(*failure));
      inputs.push_back(std::move(s));
    }
  }
  return std::make_shared<FunctionSort>(name, std::move(inputs), std::move(output));
}

std::vector<ResolvedExpr> FunctionSort::argument_expressions(std::vector<ResolvedVar> vars) {
  std::vector<ResolvedExpr> out;
  out.reserve(vars.size());
  for (ResolvedVar& v : vars) out.push_back(ResolvedExpr::make_var(Span::here(), std::move(v)));
  return out;
}

std::optional<FunctionSort::Accumulator> FunctionSort::extract_arguments(
    const std::vector<std::pair<SortRef, Value>>& captured, Accumulator acc, ExtractorAccess& ex, TermDagAccess& dag) {
  // Each captured argument adds its cheapest term and its cost (the sum
  // saturates); the first argument without a term ends the extraction with
  // nothing, whatever was accumulated before it.
  for (const auto& [sort, value] : captured) {
    if (!acc.add(value, sort, ex, dag)) return std::nullopt;
  }
  return acc;
}

bool FunctionSort::is_eq_container_sort() const {
  for (const SortRef& s : inputs_)
    if (s->is_eq_sort()) return true;
  return false;
}

Value FunctionSort::store_function(ValueFunction f) const {
  return Value{functions_.store(std::make_shared<const ValueFunction>(std::move(f)))};
}

std::shared_ptr<const FunctionSort::ValueFunction> FunctionSort::load_function(Value v) const {
  return functions_.load(v.bits);
}

bool FunctionSort::canonicalize(Value& v, UnionFindAccess& uf) const {
  ValueFunction f = *load_function(v);
  bool changed = false;
  // Each argument goes through its own sort, and the call precedes || so that a change in one does
  // not skip the rest.
  for (auto& [sort, value] : f.args) changed = sort->canonicalize(value, uf) || changed;
  v = store_function(std::move(f));
  return changed;
}

std::vector<std::pair<SortRef, Value>> FunctionSort::contained_values(Value v) const { return load_function(v)->args; }

std::optional<ExtractedTerm> FunctionSort::extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const {
  auto f = load_function(v);
  Accumulator acc;
  // The function itself costs 1: captured arguments costing 3 and 4 make 8. The name comes first
  // among the children, where unstable-fn expects it.
  acc.cost = 1;
  acc.children.push_back(dag.add_literal(Literal::of_string(f->name)));
  std::optional<Accumulator> done = extract_arguments(f->args, std::move(acc), ex, dag);
  if (!done) return std::nullopt;
  return ExtractedTerm{done->cost, dag.app(Symbol("unstable-fn"), done->children)};
}

std::string FunctionSort::debug() const {
  return fmt::format("FunctionSort {{ name: {}, inputs: {}, output: {}, functions: [{} functions] }}", name_,
                     sorts_debug(inputs_),
                     output_->debug(), functions_.size());
}

std::expected<Value, RunError> FunctionSort::apply_function(EngineAccess& engine, Value fv,
                                                            std::span<const Value> args) const {
  auto f = load_function(fv);
  std::vector<SortRef> sorts;
  std::vector<Value> values;
  for (const auto& [sort, value] : f->args) {
    sorts.push_back(sort);
    values.push_back(value);
  }
  // `sorts` ends up as captured, declared inputs, output, while `values` has captured then
  // supplied arguments. With one captured and two inputs that is 4 sorts against 3 values, hence
  // the + 1 below.
  for (const SortRef& s : inputs_) sorts.push_back(s);
  sorts.push_back(output_);
  for (Value a : args) values.push_back(a);
  if (values.size() + 1 != sorts.size()) internal_error("wrong number of arguments");
  // The name is resolved at each application, against the full signature, since the value holds no
  // resolved target. A failure here becomes a run error.
  auto target = ResolvedCall::try_resolve(f->name, sorts, engine.type_registry());
  if (!target) return std::unexpected(RunError{target.error()});
  std::vector<ResolvedVar> vars;
  for (std::size_t p = 0; p < values.size(); ++p)
    vars.push_back(ResolvedVar{Symbol(fmt::format("__arg_{}", p)), sorts[p], false});
  // Copied before `vars` is moved into the call, since eval_expr needs the same variables to match
  // binding[i] with values[i].
  std::vector<ResolvedVar> binding = vars;
  ResolvedExpr call = ResolvedExpr::make_call(Span::here(), std::move(*target), argument_expressions(std::move(vars)));
  return engine.eval_expr(call, binding, values);
}

std::vector<ConstraintPtr> FunctionValueConstraint::constraints_for(const std::vector<AtomArg>& terms,
                                                                    const TypeRegistry& reg) const {
  std::vector<ConstraintPtr> out;
  SortRef fsort = std::static_pointer_cast<const EngineSort>(sort_);
  if (terms.size() < 2) {
    out.push_back(make_unsatisfiable(FailureCase::arity(span_, name_, terms, 2)));
    return out;
  }
  SortRef str = reg.literal_sort(Literal::Kind::String);
  const AtomArg& t0 = terms[0];
  const FuncType* fn = nullptr;
  // `fn` stays null for a name that is not a string literal or is not a function known to the
  // registry; both take the looser path at the end.
  if (t0.is_literal() && t0.lit.kind == Literal::Kind::String) fn = reg.lookup_function(t0.lit.s);
  if (fn != nullptr) {
    std::size_t k = terms.size() - 2;
    const std::vector<SortRef>& f_in = sort_->inputs();
    // The k captured terms and the sort's inputs together must fill the function's inputs. For a
    // function of 3 inputs and a sort of 2, k must be 1, so `want` is 3 - 2 + 2 = 3 terms. When
    // the sort has more inputs than the function, the guard keeps the unsigned subtraction from
    // wrapping and reports 2.
    if (k + f_in.size() != fn->input.size()) {
      std::size_t want = fn->input.size() >= f_in.size() ? fn->input.size() - f_in.size() + 2 : 2;
      out.push_back(make_unsatisfiable(FailureCase::arity(span_, name_, terms, want)));
      return out;
    }
    bool same = sort_->output()->name() == fn->output->name();
    // Captured arguments take the first k inputs, so the sort's inputs are compared by name from
    // position k on.
    for (std::size_t i = 0; same && i < f_in.size(); ++i) same = f_in[i]->name() == fn->input[k + i]->name();
    if (!same) {
      std::vector<SortRef> rest(fn->input.begin() + static_cast<std::ptrdiff_t>(k), fn->input.end());
      out.push_back(make_unsatisfiable(FailureCase::function_mismatch(sort_->output(), f_in, fn->output, rest)));
      return out;
    }
    out.push_back(make_has_sort(terms.back(), fsort));
    out.push_back(make_has_sort(t0, str));
    for (std::size_t i = 0; i < k; ++i) out.push_back(make_has_sort(terms[i + 1], fn->input[i]));
    return out;
  }
  // Without a known signature nothing is required here of the captured terms; their sorts have to
  // come from other constraints.
  out.push_back(make_has_sort(t0, str));
  out.push_back(make_has_sort(terms.back(), fsort));
  return out;
}

namespace {

class UnstableFnPrimitive final : public EnginePrimitive {
 public:
  explicit UnstableFnPrimitive(std::shared_ptr<const FunctionSort> sort) : sort_(std::move(sort)) {}
  Symbol name() const override { return Symbol("unstable-fn"); }
  std::unique_ptr<PrimitiveTypeConstraint> type_constraint(const Span& span) const override {
    return std::make_unique<FunctionValueConstraint>(span, sort_, name());
  }
  ApplyResult apply(Vals values, std::span<const SortRef> input, const SortRef&, EngineAccess*) const override {
    if (values.empty() || values.size() != input.size()) internal_error("wrong number of arguments");
    FunctionSort::ValueFunction f;
    f.name = value_string(values[0]);
    // Keeps the sort beside each captured value, as apply_function later resolves by these sorts.
    // Index 0 is the name.
    for (std::size_t i = 1; i < values.size(); ++i) f.args.emplace_back(input[i], values[i]);
    return some(sort_->store_function(std::move(f)));
  }

 private:
  std::shared_ptr<const FunctionSort> sort_;
};

}  // namespace

void FunctionSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // Both primitives hold this shared pointer, so the sort and its table of functions live as long
  // as they do.
  auto fsort = std::static_pointer_cast<const FunctionSort>(self);
  reg.add_primitive(std::make_shared<UnstableFnPrimitive>(fsort));
  std::vector<SortRef> sorts{self};
  for (const SortRef& s : inputs_) sorts.push_back(s);
  sorts.push_back(output_);
  add_fixed(reg, Symbol("unstable-app"), std::move(sorts),
                       [fsort](Vals v, EngineAccess* engine) -> ApplyResult {
                         // Inside a query there is no engine to evaluate with; this is reported as
                         // an error, whereas the containers' rebuild answers with no value.
                         if (engine == nullptr)
                           return std::unexpected(RunError{"`unstable-app` is not supported yet in facts."});
                         auto r = fsort->apply_function(*engine, v[0], v.subspan(1));
                         if (!r) return std::unexpected(std::move(r.error()));
                         return some(*r);
                       });
}

}  // namespace tessaryn::egraph

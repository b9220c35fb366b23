// The type registry and command type checking.
//
// The TypeRegistry is the engine's table of everything that has a type: the
// sorts, the primitives the sorts contribute, the program's function
// signatures, the sorts of its global bindings, the container-sort
// constructors (presorts) and the primitive names they reserve. It lives in
// the e-graph for its whole life and only grows; a push of the e-graph copies
// it (sort and primitive objects are shared).
//
// The registry knows sorts only through the EngineSort interface. The
// built-in sorts (Unit, String, bool, i64, f64, BigInt, BigRat), the
// presorts and "value-eq" are added by new_type_registry (sort/builtin.h);
// the sorts of literals are the registered built-in sorts of their names.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "ast/desugar.h"
#include "ast/type_error.h"
#include "ast/typed.h"
#include "util/internal_error.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph {

// A presort's make-sort operation: (registry, new sort's name, argument
// expressions of the declaration) -> the new sort, or a type error.
using MakeSortFn = std::expected<SortRef, TypeError> (*)(TypeRegistry&, Symbol, const std::vector<ProgramExpr>&);

// A variable known to have a sort when an expression or action is checked.
using VarBindings = OrderedMap<Symbol, std::pair<Span, SortRef>>;

// The typed command, with the seventeen kinds of NormalizedCommand.
using ResolvedCommand = GenericNormalizedCommand<ResolvedCall, ResolvedVar, ResolvedFunctionDecl>;

class TypeRegistry {
 public:
  // A registry without any sort, primitive or presort; new_type_registry
  // (sort/builtin.h) fills one with the built-in content.
  static TypeRegistry empty() { return TypeRegistry(); }

  // Records the sort under its name and runs its register_primitives;
  // SortAlreadyBound when the name is taken (nothing changes then).
  std::expected<void, TypeError> add_sort(SortRef sort, const Span& span);
  // Appends a primitive under its name; never fails.
  void add_primitive(PrimitiveRef prim);
  // Records a presort's operation and the primitive names it reserves.
  void add_presort(Symbol name, MakeSortFn make, std::span<const char* const> reserved);

  // The first registered sort (in registration order) whose concrete type is
  // T; none is a broken invariant ("Failed to lookup sort: " and
  // `type_name`). The sort library names the lookups of its built-in sorts
  // (get_sort_i64 and its family).
  template <class T>
  std::shared_ptr<const T> get_sort(const char* type_name) const {
    for (const auto& [name, sort] : sorts)
      if (auto found = sort_cast<T>(EngineSort::as_any(sort))) return found;
    internal_error(std::string("Failed to lookup sort: ") + type_name);
  }
  // The registered built-in sort of a literal kind (i64, f64, String, bool,
  // Unit); none is a broken invariant.
  SortRef literal_sort(Literal::Kind kind) const;

  // Name lookups.
  SortRef lookup_sort(Symbol name) const;
  const std::vector<PrimitiveRef>* lookup_primitives(Symbol name) const;
  const FuncType* lookup_function(Symbol name) const;
  SortRef lookup_global(Symbol name) const;
  bool is_global(Symbol name) const { return globals.contains(name); }
  bool is_reserved(Symbol name) const { return reserved_names.count(name) != 0; }
  MakeSortFn lookup_presort(Symbol name) const;

  // Checking (each may register what the command declares).
  std::expected<ResolvedCommand, TypeError> check_command(NameGenerator& gen, const NormalizedCommand& cmd);
  std::expected<ResolvedExpr, TypeError> check_expr(NameGenerator& gen, const ProgramExpr& e,
                                                    const VarBindings& bindings);
  std::expected<ResolvedAction, TypeError> check_action(NameGenerator& gen, const Action& a,
                                                        const VarBindings& bindings);
  std::expected<std::vector<ResolvedFact>, TypeError> check_facts(NameGenerator& gen, const std::vector<Fact>& facts);
  std::expected<ResolvedRule, TypeError> check_rule(NameGenerator& gen, const Rule& rule);
  std::expected<ResolvedSchedule, TypeError> check_schedule(NameGenerator& gen, const Schedule& s);

  OrderedMap<Symbol, MakeSortFn> presorts;
  std::unordered_set<Symbol> reserved_names;
  OrderedMap<Symbol, SortRef> sorts;
  OrderedMap<Symbol, std::vector<PrimitiveRef>> primitives;
  OrderedMap<Symbol, FuncType> functions;
  OrderedMap<Symbol, SortRef> globals;

 private:
  TypeRegistry() = default;
  std::expected<ResolvedCommand, TypeError> check_sort(const typename NormalizedCommand::Sort& s);
  std::expected<ResolvedFunctionDecl, TypeError> check_function(NameGenerator& gen, const FunctionDecl& d);
};

namespace typecheck {
// Checks the commands in order; the first error wins (what earlier commands
// registered stays registered).
std::expected<std::vector<ResolvedCommand>, TypeError> typecheck_command(TypeRegistry& reg, NameGenerator& gen,
                                                                         const std::vector<NormalizedCommand>& cmds);
}  // namespace typecheck

}  // namespace tessaryn::egraph

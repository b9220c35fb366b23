/*
 * Builds the registry in dependency order: concrete sorts first, then presorts, each contributing
 * a factory and its reserved primitive names, and last the equality primitive, which needs a sort
 * that is already registered.
 */
#include "sort/builtin.h"

#include "sort/base.h"
#include "sort/bignum.h"
#include "sort/function.h"
#include "sort/map.h"
#include "sort/multiset.h"
#include "sort/set.h"
#include "sort/vec.h"
#include "util/internal_error.h"

namespace tessaryn::egraph {

TypeRegistry new_type_registry() {
  TypeRegistry reg = TypeRegistry::empty();
  // A refused built-in has no caller to report to, so it ends in an internal error, not a
  // TypeError.
  auto add = [&reg](SortRef s) {
    if (!reg.add_sort(std::move(s), Span::here())) internal_error("registering a built-in sort failed");
  };
  add(std::make_shared<UnitSort>());
  add(std::make_shared<StringSort>());
  add(std::make_shared<BoolSort>());
  add(std::make_shared<I64Sort>());
  add(std::make_shared<F64Sort>());
  add(std::make_shared<BigIntSort>());
  add(std::make_shared<BigRatSort>());
  reg.add_presort(Symbol("Map"), &MapSort::make_sort, MapSort::reserved_primitive_names());
  reg.add_presort(Symbol("Set"), &SetSort::make_sort, SetSort::reserved_primitive_names());
  reg.add_presort(Symbol("Vec"), &VecSort::make_sort, VecSort::reserved_primitive_names());
  reg.add_presort(Symbol("UnstableFn"), &FunctionSort::make_sort, FunctionSort::reserved_primitive_names());
  reg.add_presort(Symbol("MultiSet"), &MultiSetSort::make_sort, MultiSetSort::reserved_primitive_names());
  // Takes the unit sort back from the registry, so it must follow the UnitSort added above.
  reg.add_primitive(make_value_eq_primitive(get_sort_unit(reg)));
  return reg;
}

}  // namespace tessaryn::egraph

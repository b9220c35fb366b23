/*
 * Each check looks only at the kind of the node itself, never at its children, and on refusal
 * returns false with the LogicError already pending.
 */
#include "expr/formula_operands.h"

#include "lib/errors.h"
#include "lib/exceptions.h"

namespace tessaryn::lib {

bool check_formula_operand(const ExprPool& pool, ExprId id, std::string_view builder, std::string_view param) {
  const Kind k = pool.kind(id);
  // A symbol passes here and as a bound variable; an integer node falls through to the error.
  if (k == Kind::Predicate || k == Kind::Forall || k == Kind::Exists || k == Kind::Symbol) return true;
  raise_catalogued_form(Exc::LogicError, "E-LOGIC-001", "operand", {builder, param, kind_name(k)});
  return false;
}

bool check_bound_variable(const ExprPool& pool, ExprId id, std::string_view builder, std::string_view param) {
  const Kind k = pool.kind(id);
  if (k == Kind::Symbol) return true;
  raise_catalogued_form(Exc::LogicError, "E-LOGIC-001", "binder", {builder, param, kind_name(k)});
  return false;
}

}  // namespace tessaryn::lib

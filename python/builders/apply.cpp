// Interning of built-in function nodes for the builder functions.
#include "builders/apply.h"

#include <vector>

#include "lib/call.h"
#include "lib/types.h"

namespace tessaryn::lib {

namespace {

// Interns a named function node over one to three operands and pairs its id with a reference to
// the pool. The apply functions collect the operand ids and pass them here, and wrap_applied turns
// the pair into a Python object. A failed step gives an empty optional, which wrap_applied passes
// on as nullptr.
std::optional<std::pair<Ref, ExprId>> intern_call(const char* name, PyObject* pool_object, std::vector<ExprId> ids) {
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return std::nullopt;
  const ExprId id = pool_of(pool_object).func(name, std::move(ids));
  // The pair owns a pool reference, so the id stays usable after the operands are released.
  return std::pair{Ref::borrow(pool_object), id};
}

}  // namespace

std::optional<std::pair<Ref, ExprId>> apply_unary_function(const char* name, const ExprRef& e) {
  return intern_call(name, e.pool.get(), {e.id});
}

std::optional<std::pair<Ref, ExprId>> apply_two_argument_function(const char* name, const ExprRef& first,
                                                                  const ExprRef& second) {
  // Only the first operand's pool is used below, so an id from another pool would name an
  // unrelated node there.
  if (!check_same_pool(name, {{"a", first.pool.get()}, {"b", second.pool.get()}})) return std::nullopt;
  return intern_call(name, first.pool.get(), {first.id, second.id});
}

std::optional<std::pair<Ref, ExprId>> apply_three_argument_function(const char* name, const ExprRef& first,
                                                                    const ExprRef& second, const ExprRef& third) {
  if (!check_same_pool(name, {{"a", first.pool.get()}, {"b", second.pool.get()}, {"c", third.pool.get()}})) {
    return std::nullopt;
  }
  return intern_call(name, first.pool.get(), {first.id, second.id, third.id});
}

PyObject* wrap_applied(const std::optional<std::pair<Ref, ExprId>>& r) {
  if (!r) return nullptr;
  return wrap_expr(r->first.get(), r->second);
}

}  // namespace tessaryn::lib

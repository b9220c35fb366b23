// The body shared by module functions that take one expression, run a
// simplifier-like core routine on it without the interpreter lock, and
// answer its Derived as a DerivedResult.
#pragma once

#include <type_traits>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/errors.h"

namespace tessaryn::lib {

// Matches `spec` (one required expression), borrows the pool shared, applies
// the depth check that exempts inputs the core walks under its stack guard,
// then answers run(id, pool) as a DerivedResult of the expression's pool.
// A run that answers std::expected<Derived, budget::BudgetError> has its
// stop raised as BudgetExceededError.
template <class Run>
PyObject* derived_of_one_expr(const ArgSpec& spec, PyObject* args, PyObject* kwargs, Run&& run) {
  auto e = extract_expr_arguments<1>(spec, args, kwargs);
  if (!e) return nullptr;
  const ExprRef& expr = (*e)[0];
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth_unless_exempt(pool, expr.id)) return nullptr;
  const ExprId id = expr.id;
  auto r = without_gil([&] { return run(id, pool); });
  if constexpr (std::is_same_v<decltype(r), Derived>) {
    return wrap_derived_result(expr.pool.get(), std::move(r));
  } else {
    if (!r) return raise_budget_stop(r.error()), nullptr;
    return wrap_derived_result(expr.pool.get(), std::move(*r));
  }
}

}  // namespace tessaryn::lib

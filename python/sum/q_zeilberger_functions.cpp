// The q-recurrence module functions: cyclotomic_polynomial, the modulus of
// a specialisation at a primitive root of unity.
#include <fmt/format.h>

#include "budget/budget.h"
#include "expr/args.h"
#include "holonomic/q_cyclotomic.h"
#include "holonomic/uni_rat_fn.h"
#include "lib/guard.h"
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {

constexpr Param kCyclotomicParams[] = {{"pool", true}, {"d", true}, {"var", false}};
constexpr ArgSpec kCyclotomicArgs{"cyclotomic_polynomial()", kCyclotomicParams};

PyObject* py_cyclotomic_polynomial(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCyclotomicArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kExprPoolClass)) return argument_error("pool"), nullptr;
  auto d = extract_u64(a[1], "d");
  if (!d) return nullptr;
  if (*d > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_OverflowError, "d must fit in 32 bits");
    return argument_error("d"), nullptr;
  }
  std::optional<ExprRef> var;
  if (a[2] && a[2] != Py_None) {
    var = expr_argument(a[2], "var");
    if (!var) return nullptr;
    if (!check_same_pool("cyclotomic_polynomial", {{"pool", a[0]}, {"var", var->pool.get()}})) return nullptr;
  }
  if (*d == 0) {
    PyErr_SetString(PyExc_ValueError, "the order of a root of unity must be at least 1");
    return nullptr;
  }
  if (*d > qzeil::kMaxRootOrder) {
    PyErr_SetString(PyExc_ValueError, fmt::format("the order must be at most {}, got {}", qzeil::kMaxRootOrder, *d).c_str());
    return nullptr;
  }
  auto phi = qzeil::cyclotomic(static_cast<uint32_t>(*d));
  if (!phi) {
    if (budget_error_to_pyerr()) return nullptr;
    raise_internal_failure("cyclotomic_polynomial: the coefficients of Phi_d could not be computed");
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(a[0], kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(a[0]);
  const ExprId x = var ? var->id : pool.symbol("q", Domain::Real);
  const ExprId e = qfield::UniRatFn::to_expr(pool, x, qfield::UniRatFn::from_poly(std::move(*phi)));
  return wrap_expr(a[0], e);
}

}  // namespace

TESSARYN_PY_FUNCTION(cyclotomic_polynomial, py_cyclotomic_polynomial,
                     "cyclotomic_polynomial(pool, d, var=None)\n--\n\n"
                     "The d-th cyclotomic polynomial Phi_d (1 <= d <= 512) as an Expr in var, or in the real symbol q "
                     "of the pool when var is None: monic of degree phi(d), with integer coefficients and irreducible "
                     "over Q; its roots are the primitive d-th roots of unity. d = 0 and d > 512 raise ValueError.");

}  // namespace tessaryn::lib

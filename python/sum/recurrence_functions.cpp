// solve_linear_recurrence_homogeneous: the order-1/2 homogeneous closed
// forms (interpreter lock held).
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"
#include "recurrence/homogeneous.h"

namespace tessaryn::lib {

namespace {

// Turns Python arguments into the inputs of the closed-form solver and wraps its answer as an
// expression of n's pool. Coefficients pass through two stages, first pairs of 64-bit integers and
// then rationals, with the pool check between them. The pool is borrowed only once every argument
// has been converted, and each failure returns nullptr with a Python exception set.
constexpr Param kParams[] = {{"n", true}, {"coeffs", true}, {"initials", true}};
constexpr ArgSpec kArgs{"solve_linear_recurrence_homogeneous()", kParams};

// A Python int as a signed 64-bit integer; the conversion's error pending on
// failure.
std::optional<long long> extract_i64(PyObject* obj) {
  // -1 is both a legal value and the error return, so only a pending exception tells them apart: a
  // coefficient of -1 passes through as -1.
  const long long v = PyLong_AsLongLong(obj);
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  return v;
}

PyObject* py_solve_linear_recurrence_homogeneous(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kArgs, args, kwargs, a)) return nullptr;
  auto n = expr_argument(a[0], "n");
  if (!n) return nullptr;

  // The Ref must outlive the loop, because the item macros hand out borrowed references into this
  // sequence.
  Ref seq = Ref::steal(PySequence_Fast(a[1], "coeffs must be a sequence of (numerator, denominator) pairs"));
  if (!seq) return nullptr;
  // The number of coefficients is not capped before they are read (the
  // order is checked by the solver): the read and the conversion to
  // rationals poll (conversion_may_go_on).
  std::vector<std::pair<long long, long long>> pairs;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq.get());
  pairs.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!conversion_may_go_on()) return nullptr;
    Ref pair = Ref::steal(
        PySequence_Fast(PySequence_Fast_GET_ITEM(seq.get(), i), "coeffs items must be (numerator, denominator) pairs"));
    if (!pair) return nullptr;
    if (PySequence_Fast_GET_SIZE(pair.get()) != 2) {
      PyErr_SetString(PyExc_TypeError, "coeffs items must be (numerator, denominator) pairs");
      return nullptr;
    }
    auto num = extract_i64(PySequence_Fast_GET_ITEM(pair.get(), 0));
    if (!num) return nullptr;
    auto den = extract_i64(PySequence_Fast_GET_ITEM(pair.get(), 1));
    if (!den) return nullptr;
    pairs.emplace_back(*num, *den);
  }
  auto items = expr_items_argument(a[2], "initials");
  if (!items) return nullptr;

  PoolCheck check("solve_linear_recurrence_homogeneous");
  check.visit("n", n->pool.get());
  // These ids are used only after finish() succeeds, since the solver reads them all against n's
  // pool.
  std::vector<ExprId> initials = visit_expr_items(check, "initials", items->items);
  if (!check.finish()) return nullptr;

  std::vector<Rational> coeffs;
  coeffs.reserve(pairs.size());
  for (const auto& [p, q] : pairs) {
    if (!conversion_may_go_on()) return nullptr;
    // Tested before the Rational is built. As this runs after the pool check, a pair (1, 0)
    // together with mismatched pools reports the pool error.
    if (q == 0) {
      PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
      return nullptr;
    }
    coeffs.emplace_back(Integer(p), Integer(q));
  }

  // Held until return, so it covers both the solver and wrap_expr.
  Borrow borrow;
  if (!borrow.acquire(n->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  auto r = recurrence::solve_linear_homogeneous(n->core(), n->id, coeffs, initials);
  if (!r) {
    raise_core_error(Exc::LinearRecurrenceError, r.error());
    return nullptr;
  }
  return wrap_expr(n->pool.get(), *r);
}

}  // namespace

// Coefficients run from the lowest shift up: u(n+1) = 2*u(n) is written [(-2, 1), (1, 1)], and
// with initials [3] the solution is 3*2**n.
TESSARYN_PY_FUNCTION(solve_linear_recurrence_homogeneous, py_solve_linear_recurrence_homogeneous,
                     "solve_linear_recurrence_homogeneous(n, coeffs, initials)\n--\n\n"
                     "The closed form of u with c_0*u(n) + c_1*u(n+1) [+ c_2*u(n+2)] = 0 and\n"
                     "u(i) = initials[i], for coeffs [(num, den), ...] of length 2 or 3. Order 2\n"
                     "needs real characteristic roots; a repeated root other than 0 is solved.\n"
                     "LinearRecurrenceError E-REC-001 names the condition that fails: an order other\n"
                     "than 1 or 2, a zero leading coefficient, complex characteristic roots, or the\n"
                     "double root 0. A wrong number of initial values raises E-REC-002; a zero\n"
                     "denominator ZeroDivisionError.");

}  // namespace tessaryn::lib

// RootInterval, real_roots and refine_root: exact real-root isolation of
// univariate integer polynomials and the refinement of one root to a ball.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"
#include "poly/unipoly.h"
#include "ratfun/arb_ball_class.h"
#include "ratfun/root_interval_class.h"
#include "roots/real_roots.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

using real_roots::RealRootError;
using real_roots::RootInterval;

using PyRootInterval = Instance<RootInterval>;
// Carries real roots between Python and the exact root code as intervals with rational ends. The
// search returns a list of interval objects, and the refinement takes one of them back with its
// polynomial and variable and returns an ArbBall, so the caller has to pair an interval with the
// polynomial it was found for. Both calls check that their expressions share a pool, borrow it
// shared, check the depth and then work without the interpreter lock. Python can read the ends as
// truncated doubles, which suit display, or as decimal strings, which are exact.
constinit ClassSpec kRootIntervalClass = {
    "RootInterval", "tessaryn",
    "A closed rational interval `[lo, hi]` isolating exactly one real root.\n\n"
    "Both ends are equal for an exact rational root. real_roots returns these, sorted by lower end; "
    "refine_root takes one.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyRootInterval), nullptr};

// A double in plain decimal notation with the shortest digits that read
// back to it, never with an exponent: 1, 0.25, 0.0000000001, inf, -inf, NaN.
std::string plain_double(double v) {
  // Kept away from to_chars, whose own text for NaN is in lower case and may carry a sign.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Room for the longest fixed form: the largest double has 309 digits, and 5e-324 takes 326
  // characters, "0." with 323 zeros and a 5. The result's error code is therefore not tested.
  char buf[1100];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // to_chars writes no terminator, so the end pointer sets the length.
  return std::string(buf, r.ptr);
}

// A rational to a double by truncation toward zero.
double truncated(const Rational& q) { return mpq_get_d(q.get()); }


// --- RootInterval ----------------------------------------------------------------------

bool receiver(PyObject* self) { return check_instance(self, kRootIntervalClass); }

// Truncation moves an end toward zero, whichever end it is: a lower end of -1/3 comes out slightly
// above -1/3, and an upper end of 1/3 slightly below 1/3. The two doubles therefore need not
// enclose the root; code that relies on enclosure has to use lo_exact and hi_exact.
PyObject* get_lo(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(truncated(PyRootInterval::value_of(self).lo));
}
PyObject* get_hi(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(truncated(PyRootInterval::value_of(self).hi));
}

PyObject* exact_pair(const Rational& q) {
  // The N format hands both new strings over to the tuple, so nothing is released here. If either
  // conversion returned null, Py_BuildValue returns null as well and leaves that exception in
  // place. An end of 1/2 gives ("1", "2"), strings and not ints.
  return Py_BuildValue("(NN)", str_from_utf8_lossy(q.num().to_string()), str_from_utf8_lossy(q.den().to_string()));
}
PyObject* lo_exact(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return exact_pair(PyRootInterval::value_of(self).lo);
}
PyObject* hi_exact(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return exact_pair(PyRootInterval::value_of(self).hi);
}

PyObject* interval_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const RootInterval& iv = PyRootInterval::value_of(self);
  // One printed value is thus no proof of an exact root: the ends 1/3 and 1/3 + 10^-30 both
  // truncate to 0.3333333333333333, yet their exact pairs differ.
  const double lo = truncated(iv.lo), hi = truncated(iv.hi);
  // Doubles are compared, not the rationals: an interval narrower than the
  // spacing of doubles prints as one value.
  if (lo == hi || (std::isnan(lo) && std::isnan(hi))) return str_from_utf8_lossy("RootInterval(" + plain_double(lo) + ")");
  return str_from_utf8_lossy("RootInterval(" + plain_double(lo) + ", " + plain_double(hi) + ")");
}

const PyMethodDef kIntervalMethods[] = {
    method_def<&lo_exact>("lo_exact",
                          "lo_exact($self)\n--\n\nThe lower end exactly, as (numerator, denominator) in decimal."),
    method_def<&hi_exact>("hi_exact",
                          "hi_exact($self)\n--\n\nThe upper end exactly, as (numerator, denominator) in decimal."),
};
// The null after each getter stands where a setter would, which makes lo and hi read-only in
// Python.
const PyGetSetDef kIntervalGetters[] = {
    {"lo", getter_fn<&get_lo>(), nullptr, "The lower end as a double (truncated toward zero).", nullptr},
    {"hi", getter_fn<&get_hi>(), nullptr, "The upper end as a double (truncated toward zero).", nullptr},
};
// No constructor slot is listed; the objects made here come from create_instance, called in
// py_real_roots and wrap_root_interval.
const PyType_Slot kIntervalSlots[] = {{Py_tp_repr, slot<&interval_repr>()}, {Py_tp_str, slot<&interval_repr>()}};
ItemTable kIntervalItems{kIntervalMethods, kIntervalGetters, {}, kIntervalSlots};

// --- functions ---------------------------------------------------------------------------

constexpr Param kRealRootsParams[] = {{"poly", true}, {"var", true}};
constexpr ArgSpec kRealRootsArgs{"real_roots()", kRealRootsParams};

PyObject* py_real_roots(PyObject*, PyObject* args, PyObject* kwargs) {
  auto ops = extract_expr_arguments<2>(kRealRootsArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [poly, var] = *ops;
  if (!check_same_pool("real_roots", {{"poly", poly.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(poly.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  // A const view is enough, since the results leave as intervals and not as new expressions in the
  // pool.
  const ExprPool& pool = poly.core();
  if (!check_depth(pool, poly.id)) return nullptr;
  auto r = without_gil([&] { return real_roots::real_roots(poly.id, var.id, pool); });
  if (!r) {
    // A stopped search is reported as the budget refusal it left pending.
    const bool stopped = r.error().kind() == RealRootError::Kind::Stopped;
    return raise_core_error(Exc::RealRootError, r.error(), stopped ? PendingBudget::First : PendingBudget::Ignore),
           nullptr;
  }
  // Each interval is moved into its Python object, so *r is spent afterwards; the list keeps the
  // order in which the search returned them.
  return list_from(*r, [&](auto& item) {
    return create_instance<PyRootInterval>(kRootIntervalClass, std::move(item));
  });
}

constexpr Param kRefineParams[] = {{"poly", true}, {"interval", true}, {"var", true}};
constexpr ArgSpec kRefineArgs{"refine_root()", kRefineParams};

PyObject* py_refine_root(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRefineArgs, args, kwargs, a)) return nullptr;
  auto poly = expr_argument(a[0], "poly");
  if (!poly) return nullptr;
  // Must come before value_of, which reads the object's storage as a RootInterval. argument_error
  // runs after the check has failed, to tie the error to the argument's name.
  if (!check_instance(a[1], kRootIntervalClass)) return argument_error("interval"), nullptr;
  // A copy and not a reference: the refinement runs without the interpreter lock and so works on
  // data owned by this frame, whatever happens to the Python object meanwhile.
  const RootInterval interval = PyRootInterval::value_of(a[1]);
  auto var = expr_argument(a[2], "var");
  if (!var) return nullptr;
  if (!check_same_pool("refine_root", {{"poly", poly->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(poly->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = poly->core();
  if (!check_depth(pool, poly->id)) return nullptr;
  // The lock is taken back between this step and the refinement, because raising the error for an
  // expression that is no polynomial needs it.
  auto p = without_gil([&] { return poly::UniPoly::from_expr(poly->id, var->id, pool); });
  // The conversion error is wrapped in a RealRootError, so that a bad polynomial raises through
  // the same exception class here as in py_real_roots.
  if (!p) return raise_core_error(Exc::RealRootError, RealRootError(RealRootError::NotAPolynomial{p.error()})), nullptr;
  // 53 is the precision in bits, the width of a double's significand. The call yields a ball and
  // no error value to test, so the checks of the input all have to come earlier.
  auto ball = without_gil([&] { return real_roots::refine(p->poly, interval, 53); });
  return wrap_arb_ball(std::move(ball));
}

}  // namespace

// The class spec is local to this file, so code elsewhere makes RootInterval objects through this
// function. The interval is taken by value and moved into the new object.
PyObject* wrap_root_interval(RootInterval interval) {
  return create_instance<PyRootInterval>(kRootIntervalClass, std::move(interval));
}

TESSARYN_PY_CLASS_ITEMS(root_interval, kRootIntervalClass, kIntervalItems);
TESSARYN_PY_CLASS(RootInterval, kRootIntervalClass);

// For (x - 1)^2 * (x + 2) the list has two entries, the one for -2 first and a single one for the
// double root 1.
TESSARYN_PY_FUNCTION(real_roots, py_real_roots,
                     "real_roots(poly, var)\n--\n\n"
                     "Isolates every real root of a univariate polynomial with rational coefficients: a list of "
                     "RootInterval sorted by lower end, each holding exactly one root of the square-free part "
                     "(both ends equal for an exact rational root). A repeated root is listed once.");
TESSARYN_PY_FUNCTION(refine_root, py_refine_root,
                     "refine_root(poly, interval, var)\n--\n\n"
                     "Narrows a RootInterval that real_roots returned for the integer polynomial `poly` to an "
                     "ArbBall of working precision 53 that contains the root.");

}  // namespace tessaryn::lib

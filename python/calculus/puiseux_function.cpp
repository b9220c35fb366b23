// The module function puiseux_series and its result class PuiseuxExpansion.
#include <fmt/format.h>

#include "calculus/puiseux.h"
#include "error_catalog/error_catalog.h"
#include "expr/args.h"
#include "kernel/display.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

// Keeps the pool object beside the expansion, because the ExprIds in the expansion mean nothing
// without the pool they came from. The getters pass both to wrap_expr.
struct PuiseuxValue : PoolHold {
  puiseux::PuiseuxExpansion value;
  PuiseuxValue(PyObject* pool_object, puiseux::PuiseuxExpansion v) noexcept : PoolHold(pool_object), value(std::move(v)) {}
};
using PyPuiseux = Instance<PuiseuxValue>;
// This one spec serves registration, create_instance and check_instance, so the type that is built
// and the type that the getters accept cannot drift apart.
constinit ClassSpec kPuiseuxClass = {
    "PuiseuxExpansion", "tessaryn.experimental",
    "A verified Puiseux expansion — the result of\n`puiseux_series`: terms in fractional powers of var - point, "
    "the truncation order, the ramification index and the evidence of the numeric check.",
    nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyPuiseux), nullptr};

// Reads the instance without checking its type, so call it only after check_instance has
// succeeded, as each getter and the repr do.
const PuiseuxValue& held(PyObject* self) { return PyPuiseux::value_of(self); }

// Turns a Rational into a new reference owned by the caller, or null with the conversion's
// exception pending. Exponents go through here so that fractional powers such as 1/2 stay exact
// and are not rounded to a float.
PyObject* number(const Rational& q) {
  auto r = rational_to_py_number(q);
  if (!r) return nullptr;
  return r->release();
}

PyObject* get_expr(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  return wrap_expr(held(self).pool, held(self).value.expr);
}
PyObject* get_terms(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  const auto& v = held(self);
  // The list is built anew on each read, so a caller that changes it does not alter the stored
  // expansion.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.value.terms.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < v.value.terms.size(); ++i) {
    // Each step runs only if the one before it succeeded, so after a failure the later pointers
    // are null. PyTuple_Pack takes its own references to e and c; ours are dropped on both paths,
    // with Py_XDECREF because either may be null.
    PyObject* e = number(v.value.terms[i].first);
    PyObject* c = e ? wrap_expr(v.pool, v.value.terms[i].second) : nullptr;
    PyObject* t = c ? PyTuple_Pack(2, e, c) : nullptr;
    Py_XDECREF(e);
    Py_XDECREF(c);
    if (t == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_SET_ITEM steals the reference to t, so there is no decref here. If a later term
    // fails, releasing the list frees the tuples already placed and skips the slots still null.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), t);
  }
  return list;
}
PyObject* get_valuation(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  const auto& t = held(self).value.terms;
  // An expansion without terms has no leading exponent, and front() on it would be undefined.
  // Otherwise the first term is the leading one, as terms ascend in exponent.
  if (t.empty()) Py_RETURN_NONE;
  return number(t.front().first);
}
PyObject* get_ramification(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(held(self).value.ramification);
}
PyObject* get_remainder_order(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  return number(held(self).value.remainder_order);
}
PyObject* get_evidence(PyObject* self, void*) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  const puiseux::Evidence& e = held(self).value.evidence;
  // Py_BuildValue is variadic and converts nothing, so the counts are cast to the exact type that
  // K reads. The O format adds its own reference to Py_True or Py_False.
  return Py_BuildValue("{s:K,s:K,s:d,s:O}", "rungs", static_cast<unsigned long long>(e.rungs), "conclusive_rungs",
                       static_cast<unsigned long long>(e.conclusive_rungs), "worst_margin", e.worst_margin,
                       "power_check_passed", e.power_check_passed ? Py_True : Py_False);
}
PyObject* puiseux_repr(PyObject* self) {
  if (!check_instance(self, kPuiseuxClass)) return nullptr;
  auto text = expr_plain_text(held(self).pool, held(self).value.expr);
  if (!text) return nullptr;
  const std::string out = fmt::format("PuiseuxExpansion({}, ramification={})", *text, held(self).value.ramification);
  // With "replace", a malformed byte in the text becomes a substitution character, so repr() does
  // not raise a decoding error.
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "replace");
}

// The null after each getter is the setter slot, which makes the attributes read-only from Python.
const PyGetSetDef kPuiseuxGetters[] = {
    {"expr", getter_fn<&get_expr>(), nullptr, "The expansion as one expression, O term included.", nullptr},
    {"terms", getter_fn<&get_terms>(), nullptr, "(exponent, coefficient) pairs, ascending in exponent.", nullptr},
    {"valuation", getter_fn<&get_valuation>(), nullptr, "The leading exponent, or None.", nullptr},
    {"ramification", getter_fn<&get_ramification>(), nullptr, "The ramification index.", nullptr},
    {"remainder_order", getter_fn<&get_remainder_order>(), nullptr, "The exclusive truncation exponent.", nullptr},
    {"evidence", getter_fn<&get_evidence>(), nullptr, "What was checked before the expansion was released.", nullptr},
};
const PyType_Slot kPuiseuxSlots[] = {{Py_tp_repr, slot<&puiseux_repr>()}};
ItemTable kPuiseuxItems{{}, kPuiseuxGetters, {}, kPuiseuxSlots};

constexpr Param kPuiseuxParams[] = {{"expr", true}, {"var", true}, {"point", true}, {"order", true}};
constexpr ArgSpec kPuiseuxArgs{"puiseux_series()", kPuiseuxParams};

PyObject* py_puiseux_series(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPuiseuxArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  // The order is parsed ahead of the point, so when both are bad the error is about the order.
  auto order = extract_u64(a[3], "order");
  if (!order) return nullptr;
  if (!check_same_pool("puiseux_series", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  // The point is resolved against the pool of expr, which is why it is absent from the pool
  // comparison above.
  auto point = expr_id_in_pool(expr->pool.get(), a[2]);
  if (!point) return nullptr;
  // The order stays 64 bits wide until this check has accepted it; the narrowing cast happens only
  // in the call below.
  if (!check_max_order("puiseux order", *order)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id) || !check_depth(pool, var->id) || !check_depth(pool, *point)) return nullptr;
  const ExprId e = expr->id, v = var->id, p = *point;
  auto r = without_gil([&] { return puiseux::puiseux_series(e, v, p, static_cast<uint32_t>(*order), pool); });
  // A stop (also one that another refusal followed) is the budget kind,
  // raised as its refusal's BudgetExceededError.
  if (!r) return raise_core_error(Exc::SeriesError, r.error()), nullptr;
  // The expansion is moved into the new instance together with the pool object, so the getters can
  // work long after this call has returned.
  return create_instance<PyPuiseux>(kPuiseuxClass, expr->pool.get(), std::move(*r));
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(puiseux_expansion, kPuiseuxClass, kPuiseuxItems);
TESSARYN_PY_CLASS(PuiseuxExpansion, kPuiseuxClass);
TESSARYN_PY_FUNCTION(puiseux_series, py_puiseux_series,
                     "puiseux_series(expr, var, point, order)\n--\n\n"
                     "The expansion of `expr` in fractional powers of var - point (from above), every term of "
                     "exponent below `order`, as a PuiseuxExpansion, released only after its truncation residual "
                     "was seen to decay at that order. SeriesError (E-SERIES-005, E-SERIES-006) otherwise.");

}  // namespace tessaryn::lib

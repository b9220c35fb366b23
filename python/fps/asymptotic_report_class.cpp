// The class AsymptoticReport and the module functions that answer with one:
// coefficient_asymptotics (rational generating functions) and
// euler_maclaurin (sums).
#include <climits>

#include <fmt/format.h>

#include "expr/args.h"
#include "fps/euler_maclaurin.h"
#include "fps/singularity.h"
#include "fps/asymptotic_report_class.h"
#include "lib/registry.h"
#include "lib/quote.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {
namespace {

// Runs two asymptotic methods on pool expressions and presents their reports to Python. Each
// module function converts its arguments, checks that the expressions share one pool, takes a
// shared borrow, checks expression depth, and then computes with the GIL released. The report is
// stored next to a hold on the pool, because its terms are meaningful only there; as a base class,
// the hold is set up before the report and released after it. The getters convert parts of the
// stored report on demand.
struct ReportValue : PoolHold {
  fps::AsymptoticReport report;
  ReportValue(PyObject* pool_object, fps::AsymptoticReport r) noexcept : PoolHold(pool_object), report(std::move(r)) {}
};
using PyReport = Instance<ReportValue>;
constinit ClassSpec kReportClass = {
    "AsymptoticReport", nullptr,
    "An asymptotic expansion together with the evidence for it.\n\nThe common report of the asymptotic methods: "
    "the terms (most significant first), the rigor, the hypotheses marked checked or assumed, the verification "
    "against exact reference values and the derivation.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyReport), nullptr};

// The reference points into the Python object, so it is valid only while self is alive.
const ReportValue& held(PyObject* self) { return PyReport::value_of(self); }

PyObject* get_method(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  return str_from_utf8_lossy(held(self).report.method);
}
// The terms are stored in pool form, so the pool is passed along to turn them into Python
// expressions.
PyObject* get_terms(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  return wrap_expr_list(held(self).pool, held(self).report.terms);
}
PyObject* get_leading(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  auto l = held(self).report.leading();
  // A report without terms has no leading term, which is answered with None and not with an error.
  if (!l) Py_RETURN_NONE;
  return wrap_expr(held(self).pool, *l);
}
PyObject* get_rigor(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  return str_from_utf8_lossy(fps::rigor_text(held(self).report.rigor));
}
// Builds a list of pairs, status first. A failed string makes the lambda return null, which stands
// for a failed item.
PyObject* get_hypotheses(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  const auto& hs = held(self).report.hypotheses;
  return list_from(hs, [](const auto& h) -> PyObject* {
    Ref st = Ref::steal(str_from_utf8_lossy(h.status_text()));
    Ref sm = Ref::steal(str_from_utf8_lossy(h.statement));
    if (!st || !sm) return nullptr;
    // PyTuple_Pack takes its own references, so st and sm still release theirs at the end of the
    // lambda.
    return PyTuple_Pack(2, st.get(), sm.get());
  });
}
PyObject* get_all_checked(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  return PyBool_FromLong(held(self).report.all_hypotheses_checked());
}
// Each row is a tuple of four floats, so at also reaches Python as a float even where it stands
// for a whole number.
PyObject* get_verification(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  const auto& vs = held(self).report.verification;
  return list_from(vs, [](const auto& v) {
    return Py_BuildValue("(dddd)", v.at, v.reference, v.approximation, v.relative_error);
  });
}
// Computed from the rows at each access and not stored. None means that there was no error to take
// a maximum of, which differs from 0.0, a perfect match.
PyObject* get_max_relative_error(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  auto m = fps::max_relative_error(held(self).report.verification);
  if (!m) Py_RETURN_NONE;
  return PyFloat_FromDouble(*m);
}
PyObject* get_derivation(PyObject* self, void*) {
  if (!check_instance(self, kReportClass)) return nullptr;
  const auto& ds = held(self).report.derivation;
  return list_from(ds, [&](const auto& item) { return str_from_utf8_lossy(item); });
}

// Shows the number of terms and not the terms themselves, so printing a report needs no access to
// the pool.
PyObject* report_repr(PyObject* self) {
  if (!check_instance(self, kReportClass)) return nullptr;
  const auto& r = held(self).report;
  return str_from_utf8_lossy(fmt::format("AsymptoticReport(method={}, terms={}, rigor={})", quoted(r.method), r.terms.size(),
                          quoted(fps::rigor_text(r.rigor))));
}

// No entry has a setter, so a report is read-only from Python. The lists are built anew at each
// access, and changing one leaves the report as it was.
const PyGetSetDef kReportGetters[] = {
    {"method", getter_fn<&get_method>(), nullptr, "The method that produced the expansion.", nullptr},
    {"terms", getter_fn<&get_terms>(), nullptr, "The terms, most significant first.", nullptr},
    {"leading", getter_fn<&get_leading>(), nullptr, "The first term, or None.", nullptr},
    {"rigor", getter_fn<&get_rigor>(), nullptr, "\"proved_under_hypotheses\" or \"numerically_consistent\".",
     nullptr},
    {"hypotheses", getter_fn<&get_hypotheses>(), nullptr, "(status, statement) pairs.", nullptr},
    {"all_hypotheses_checked", getter_fn<&get_all_checked>(), nullptr, "Whether every hypothesis was checked.",
     nullptr},
    {"verification", getter_fn<&get_verification>(), nullptr,
     "(at, reference, approximation, relative_error) rows of the numeric check.", nullptr},
    {"max_relative_error", getter_fn<&get_max_relative_error>(), nullptr,
     "The largest relative error of the rows (NaN passed over), or None.", nullptr},
    {"derivation", getter_fn<&get_derivation>(), nullptr, "The derivation log.", nullptr},
};
const PyType_Slot kReportSlots[] = {{Py_tp_repr, slot<&report_repr>()}};
ItemTable kReportItems{{}, kReportGetters, {}, kReportSlots};

// Creates the instance with two constructor arguments, which reach ReportValue as the pool to hold
// and the report to own.
PyObject* wrap_report(PyObject* pool_object, fps::AsymptoticReport r) {
  return create_instance<PyReport>(kReportClass, pool_object, std::move(r));
}

constexpr Param kCoefficientParams[] = {{"gf", true}, {"z", true}, {"n", true}};
constexpr ArgSpec kCoefficientArgs{"coefficient_asymptotics()", kCoefficientParams};

PyObject* py_coefficient_asymptotics(PyObject*, PyObject* args, PyObject* kwargs) {
  auto ops = extract_expr_arguments<3>(kCoefficientArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [gf, z, n] = *ops;
  // All three ids are looked up below in the pool of gf alone, and an id from another pool would
  // name an unrelated expression there. This check therefore has to come before the first use of
  // the pool.
  if (!check_same_pool("coefficient_asymptotics",
                       {{"gf", gf.pool.get()}, {"z", z.pool.get()}, {"n", n.pool.get()}}))
    return nullptr;
  // The borrow lasts until the function returns, so it covers the depth checks, the computation
  // and the wrapping. It is shared, as the pool is not claimed for exclusive use here.
  Borrow borrow;
  if (!borrow.acquire(gf.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = gf.core();
  // Each of the three expressions is tested before the core walks them; one that fails ends the
  // call before the GIL is released.
  if (!check_depth(pool, gf.id) || !check_depth(pool, z.id) || !check_depth(pool, n.id)) return nullptr;
  // Other Python threads run during this call, so the lambda may not touch Python objects: it uses
  // just the ids and the pool reference obtained beforehand.
  auto r = without_gil([&] { return fps::singularity::coefficient_asymptotics(gf.id, z.id, n.id, pool); });
  if (!r) return raise_core_error(Exc::AsymptoticError, r.error(), PendingBudget::First), nullptr;
  // The report gets the pool of gf, which the checks above made the pool of z and n as well.
  return wrap_report(gf.pool.get(), std::move(*r));
}

// The third flag on corrections makes it keyword-only, matching the * in the documented signature.
constexpr Param kEulerParams[] = {
    {"summand", true}, {"k", true}, {"a", true}, {"n", true}, {"corrections", false, true}};
constexpr ArgSpec kEulerArgs{"euler_maclaurin()", kEulerParams};

std::optional<int64_t> extract_i64(PyObject* obj, const char* name) {
  // Stricter than extract_i32: an object that merely offers __index__ is refused. bool passes,
  // being a subclass of int, so True is read as 1.
  if (!PyLong_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected an int, got %s", Py_TYPE(obj)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // Overflow is tested first because the call then returns -1 without raising anything; the later
  // -1 test would not notice it, and 2**64 would be read as -1.
  if (overflow != 0) {
    PyErr_Format(PyExc_OverflowError, "argument '%s': value does not fit a signed 64-bit integer", name);
    return std::nullopt;
  }
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The lower limit a is a concrete integer while the upper limit n is an expression, so the two are
// read by different converters. Arguments are converted in signature order, and the first bad one
// decides which error is raised.
PyObject* py_euler_maclaurin(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEulerArgs, args, kwargs, a)) return nullptr;
  auto summand = expr_argument(a[0], "summand");
  if (!summand) return nullptr;
  auto k = expr_argument(a[1], "k");
  if (!k) return nullptr;
  auto lower = extract_i64(a[2], "a");
  if (!lower) return nullptr;
  auto n = expr_argument(a[3], "n");
  if (!n) return nullptr;
  // Kept when the keyword is left out, which shows as a null entry in a. It must agree with the
  // default in the docstring.
  uint64_t corrections = 2;
  if (a[4] != nullptr) {
    auto c = extract_u64(a[4], "corrections");
    if (!c) return nullptr;
    corrections = *c;
  }
  // The lower limit is left out of the check, since a plain integer belongs to no pool.
  if (!check_same_pool("euler_maclaurin",
                       {{"summand", summand->pool.get()}, {"k", k->pool.get()}, {"n", n->pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(summand->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = summand->core();
  if (!check_depth(pool, summand->id) || !check_depth(pool, k->id) || !check_depth(pool, n->id)) return nullptr;
  // The lambda captures by reference, which works because the call finishes before any of these
  // locals goes out of scope.
  auto r = without_gil(
      [&] { return fps::euler_maclaurin::euler_maclaurin(summand->id, k->id, *lower, n->id, corrections, pool); });
  if (!r) return raise_core_error(Exc::AsymptoticError, r.error(), PendingBudget::First), nullptr;
  return wrap_report(summand->pool.get(), std::move(*r));
}

}  // namespace

// wrap_report has internal linkage, so this function is the way for other translation units to
// turn a report into a Python object.
PyObject* wrap_asymptotic_report(PyObject* pool_object, fps::AsymptoticReport r) {
  return wrap_report(pool_object, std::move(r));
}

TESSARYN_PY_CLASS_ITEMS(asymptotic_report, kReportClass, kReportItems);
TESSARYN_PY_CLASS(AsymptoticReport, kReportClass);
TESSARYN_PY_FUNCTION(coefficient_asymptotics, py_coefficient_asymptotics,
                     "coefficient_asymptotics(gf, z, n)\n--\n\n"
                     "The leading term C·n^(m−1)·(1/ρ)ⁿ of the coefficients of the rational generating function "
                     "`gf` in `z`, from its unique real pole ρ of smallest modulus, as an AsymptoticReport "
                     "(method \"singularity-analysis\", numerically consistent). AsymptoticError when gf is not "
                     "rational, the dominant pole is complex or shares its modulus.");
// The text before the "--" line is the signature shown by help(); parameter names there must match
// kEulerParams, or keyword calls written from the documentation would fail.
TESSARYN_PY_FUNCTION(euler_maclaurin, py_euler_maclaurin,
                     "euler_maclaurin(summand, k, a, n, *, corrections=2)\n--\n\n"
                     "The asymptotic expansion of Σ_{k=a}^{n} summand as n → ∞ by the Euler–Maclaurin formula "
                     "with `corrections` Bernoulli terms (0 to 8) and a numerically fitted constant, every term "
                     "checked against the exact sums, as an AsymptoticReport. AsymptoticError otherwise.");

}  // namespace tessaryn::lib

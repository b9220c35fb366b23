// solve_numerical and CertifiedSolution.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "lib/py_text.h"
#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "ratfun/arb_ball_class.h"
#include "solve/homotopy_bridge.h"

namespace tessaryn::lib {

namespace {

// Holds one endpoint for Python: the pool, the variables and the solver's result, set together
// when py_solve_numerical creates the instance. vars[i] names s.coordinates[i]; cs_to_dict walks
// both vectors by one index, so they must keep the same length and order.
struct CertifiedValue : MaybePool {
  std::vector<ExprId> vars;
  homotopy::CertifiedSolution s;
  CertifiedValue(PyObject* pool_object, std::vector<ExprId> v, homotopy::CertifiedSolution c)
      : MaybePool(pool_object), vars(std::move(v)), s(std::move(c)) {}
};
using PyCertified = Instance<CertifiedValue>;

}  // namespace

constinit ClassSpec kCertifiedSolutionClass = {
    "CertifiedSolution", nullptr,
    "One homotopy endpoint with optional Smale diagnostics.\n"
    "coordinates, max_residual, smale_alpha (the alpha-theory number, a floating-point diagnostic), "
    "smale_certified (a Krawczyk test at the certification precision proved a unique root in the enclosures) and "
    "enclosures() (None unless certified).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyCertified), nullptr};

namespace {

// Does no check of its own: the getters, methods and repr below call receiver first and reach val
// only when it returned true.
CertifiedValue& val(PyObject* o) { return PyCertified::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kCertifiedSolutionClass); }

PyObject* cs_coordinates(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  const auto& c = val(self).s.coordinates;
  return list_from(c, &PyFloat_FromDouble);
}
PyObject* cs_residual(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(val(self).s.max_residual);
}
PyObject* cs_alpha(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  const auto& a = val(self).s.smale_alpha;
  // Tests whether a number is present, not its value: an alpha of 0.0 is returned as a float, not
  // as None.
  if (!a) Py_RETURN_NONE;
  return PyFloat_FromDouble(*a);
}
PyObject* cs_certified(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(val(self).s.smale_certified ? 1 : 0);
}
PyObject* cs_enclosures(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const auto& s = val(self).s;
  // The flag decides, not the length of s.enclosures, so an uncertified endpoint gives None and
  // not an empty list.
  if (!s.smale_certified) Py_RETURN_NONE;
  return list_from(s.enclosures, [](const ArbBall& b) { return wrap_arb_ball(b); });
}
PyObject* cs_to_dict(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  const CertifiedValue& v = val(self);
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  for (std::size_t i = 0; i < v.vars.size(); ++i) {
    Ref k = Ref::steal(wrap_expr(v.pool, v.vars[i]));
    Ref f = Ref::steal(PyFloat_FromDouble(v.s.coordinates[i]));
    // PyDict_SetItem takes references of its own, so k and f can drop theirs at the end of each
    // turn. A failure drops the partly filled dict with d.
    if (!k || !f || PyDict_SetItem(d.get(), k.get(), f.get()) != 0) return nullptr;
  }
  return d.release();
}
PyObject* cs_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const auto& s = val(self).s;
  // The residual goes through Python's own float repr. A certified endpoint with residual 0.5
  // reads CertifiedSolution(residual=0.5, certified=true), with a lower-case true.
  Ref r = Ref::steal(PyFloat_FromDouble(s.max_residual));
  if (!r) return nullptr;
  Ref text = Ref::steal(PyObject_Repr(r.get()));
  if (!text) return nullptr;
  // PyUnicode_AsUTF8 returns a buffer that belongs to text, so text must stay alive until the
  // format is done.
  const std::string out = fmt::format("CertifiedSolution(residual={}, certified={})", PyUnicode_AsUTF8(text.get()),
                                      s.smale_certified ? "true" : "false");
  return str_from_utf8(out);
}

const PyMethodDef kCsMethods[] = {
    method_def<&cs_enclosures>("enclosures",
                               "enclosures($self)\n--\n\nOne ArbBall per coordinate holding the root, or None when "
                               "the endpoint is not certified."),
    method_def<&cs_to_dict>("to_dict", "to_dict($self)\n--\n\nThe coordinates keyed by the variables."),
};
// The null after each getter is the setter slot: Python code can read these attributes but not
// assign them.
const PyGetSetDef kCsGetters[] = {
    {"coordinates", getter_fn<&cs_coordinates>(), nullptr, "The coordinates, in the order of vars.", nullptr},
    {"max_residual", getter_fn<&cs_residual>(), nullptr, "The largest |f_i| at the coordinates.", nullptr},
    {"smale_alpha", getter_fn<&cs_alpha>(), nullptr, "The alpha-theory number, or None at a singular Jacobian.",
     nullptr},
    {"smale_certified", getter_fn<&cs_certified>(), nullptr, "Whether the enclosures are proved to hold one root.",
     nullptr},
};
const PyType_Slot kCsSlots[] = {{Py_tp_repr, slot<&cs_repr>()}};
ItemTable kCsItems{kCsMethods, kCsGetters, {}, kCsSlots};

// The order here fixes the indices a[0] to a[3] in py_solve_numerical, so a reordering must change
// both. The entries with a second true are those after the * in the signature.
constexpr Param kSnParams[] = {
    {"equations", true}, {"vars", true}, {"max_bezout_paths", false, true}, {"certify_prec_bits", false, true}};
constexpr ArgSpec kSnArgs{"solve_numerical()", kSnParams};

// Converts and checks the arguments with the interpreter lock held, releases it for the solve
// alone, then takes it back to raise the error or warning and wrap the endpoints.
PyObject* py_solve_numerical(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSnArgs, args, kwargs, a)) return nullptr;
  auto eqs = expr_items_argument(a[0], "equations");
  if (!eqs) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  homotopy::HomotopyOpts opts;
  // A null slot leaves the default that HomotopyOpts sets for itself; the same holds for the
  // precision below.
  if (a[2] != nullptr) {
    auto v = extract_u64(a[2], "max_bezout_paths");
    if (!v) return nullptr;
    opts.max_bezout_paths = *v;
  }
  if (a[3] != nullptr) {
    auto v = extract_u64(a[3], "certify_prec_bits");
    if (!v) return nullptr;
    // The range is checked on the 64-bit value, before the cast: 4294967424 (2^32 + 128) would
    // otherwise narrow to 128 and pass as a valid precision.
    if (*v == 0 || *v > 0x7FFFFFFFull) {
      PyErr_SetString(PyExc_ValueError, "precision out of range");
      return nullptr;
    }
    opts.certify_prec_bits = static_cast<uint32_t>(*v);
  }
  // One check visits both lists, because the ids of equations and variables alike are later read
  // in the single pool taken from the first equation.
  PoolCheck check("solve_numerical");
  std::vector<ExprId> eq_ids = visit_expr_items(check, "equations", eqs->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  // Must come before the pool is taken below, which reads eqs->items[0].
  if (eq_ids.empty() || var_ids.empty()) {
    PyErr_SetString(PyExc_ValueError, "solve_numerical requires at least one equation and one variable");
    return nullptr;
  }
  PyObject* pool_obj = PyExpr::value_of(eqs->items[0]).pool;
  // The shared borrow lasts until the function returns, so it covers the solve that runs without
  // the interpreter lock.
  Borrow borrow;
  if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(pool_obj);
  for (ExprId id : eq_ids)
    if (!check_depth(pool, id)) return nullptr;
  // A repeated variable would also collapse two coordinates into one key in cs_to_dict.
  if (!distinct_variables("solve_numerical", var_ids, pool)) return nullptr;
  homotopy::HomotopyStats stats;
  // The lambda works on ids, the pool and plain options and must not touch Python objects, since
  // the lock is released. It captures locals by reference, which is sound because the call ends
  // before they do. The solver fills stats through the pointer.
  auto r = without_gil([&] { return homotopy::solve_numerical(eq_ids, var_ids, pool, opts, &stats); });
  if (!r) return homotopy_error_to_pyerr(r.error()), nullptr;
  // Roots the refinement could not tell apart are said: the list may lack one.
  if (stats.merged > 0) {
    const std::string text = "solve_numerical: " + homotopy_merged_text(stats.merged);
    // A warnings filter can turn the warning into an exception; the result is then non-zero and
    // the call fails without a list.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) return nullptr;
  }
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (auto& s : *r) {
    // Each instance gets its own copy of var_ids, while s is moved out, so the elements of *r must
    // not be read after this loop.
    Ref o = Ref::steal(create_instance<PyCertified>(kCertifiedSolutionClass, pool_obj, var_ids, std::move(s)));
    if (!o || PyList_Append(list.get(), o.get()) != 0) return nullptr;
  }
  return list.release();
}

}  // namespace

// Carries no function name, as callers add their own prefix: py_solve_numerical here, and the
// homotopy route of solve, which may join it to other notes. A count of 1 gives "1 continuation
// endpoint ended", 2 gives "2 continuation endpoints ended".
std::string homotopy_merged_text(uint64_t merged) {
  return fmt::format(
      "{} continuation endpoint{} ended at a real root already listed, with no second root certified beside it: "
      "roots closer than the refinement in doubles separates may be merged into one, so a solution may be missing "
      "(solve without numeric=True solves a polynomial that factors over Q exactly)",
      merged, merged == 1 ? "" : "s");
}

// Shared with solve. The wrapped causes are tried first, so a budget stop or a SolverError inside
// the homotopy error keeps its own exception type; what remains is raised as HomotopyError.
PyErrSet homotopy_error_to_pyerr(const homotopy::HomotopyError& e) {
  GilGuard gil;
  if (const budget::BudgetError* b = e.budget_refusal()) return raise_budget_stop(*b);
  if (const SolverError* s = e.solver_error()) return raise_core_error(Exc::SolverError, *s);
  return raise_core_error(Exc::HomotopyError, e);
}

TESSARYN_PY_CLASS_ITEMS(CertifiedSolution, kCertifiedSolutionClass, kCsItems);
TESSARYN_PY_CLASS(CertifiedSolution, kCertifiedSolutionClass);

TESSARYN_PY_FUNCTION(solve_numerical, py_solve_numerical,
                     "solve_numerical(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)\n--\n\n"
                     "The real solutions of a square polynomial system by homotopy continuation (from the "
                     "total-degree start system, or from the polyhedral start cells for a deficient system of two "
                     "equations in two variables), as CertifiedSolution objects sorted by their coordinates. Failed "
                     "paths and complex endpoints are omitted, without a warning (solve(..., method=\"homotopy\") "
                     "warns about them); a UserWarning says when endpoints met at a certified root with no second "
                     "root certified beside it (close roots may be merged). An endpoint is certified when a Krawczyk test at certify_prec_bits (default "
                     "128) proves that its enclosures hold exactly one root. HomotopyError E-HOMOTOPY-002 when the "
                     "number of paths (the Bézout number, or the mixed volume on the polyhedral route) exceeds "
                     "max_bezout_paths (default 20000); ValueError when `vars` names a variable twice.");

}  // namespace tessaryn::lib

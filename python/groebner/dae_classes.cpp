// DAE, RosenfeldGroebnerResult, ParametricRosenfeldGroebnerResult and
// rosenfeld_groebner: differential elimination of polynomial DAEs.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "diffalg/diffalg.h"
#include "kernel/display.h"
#include "expr/args.h"
#include "groebner/dae_class.h"
#include "groebner/gb_classes.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// Exposes differential elimination to Python: a DAE object goes in, and one of two result objects
// comes out, depending on whether parameters are given. Each Python object wraps a C++ value
// together with the pool its expression ids belong to. Accessors first check the receiver's class,
// then convert the stored value on demand, so results are kept as ids until asked for. The
// elimination itself runs with the GIL released under a shared pool borrow, after all arguments
// have been extracted and checked against one pool.
struct RgValue : MaybePool {
  diffalg::RosenfeldGroebnerResult r;
  RgValue(PyObject* pool_object, diffalg::RosenfeldGroebnerResult x) : MaybePool(pool_object), r(std::move(x)) {}
};
struct PrgValue : MaybePool {
  diffalg::ParametricRosenfeldGroebnerResult r;
  // Kept beside the result because parameters() returns them and final_basis() needs them to
  // describe the coefficient field; the jet variables in `r` do not include them.
  std::vector<ExprId> params;
  PrgValue(PyObject* pool_object, diffalg::ParametricRosenfeldGroebnerResult x, std::vector<ExprId> p)
      : MaybePool(pool_object), r(std::move(x)), params(std::move(p)) {}
};
using PyRg = Instance<RgValue>;
using PyPrg = Instance<PrgValue>;

}  // namespace

// constinit guarantees that the spec is initialized at compile time, so registration code running
// during static initialization, in whatever order, finds it complete. It has external linkage
// because the header declares it for other areas.
constinit ClassSpec kDaeClass = {
    "DAE", nullptr,
    "Symbolic differential-algebraic equation system.\n\n"
    "An implicit system: equations (each meaning expression = 0), variables with their "
    "derivative symbols (entry i stands for the time derivative of variable i) and the time variable.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDae), nullptr};
constinit ClassSpec kRosenfeldGroebnerResultClass = {
    "RosenfeldGroebnerResult", nullptr,
    "V2-13 — result of Rosenfeld–Gröbner-style differential elimination.\n\n"
    "The result of rosenfeld_groebner over ℚ: the prolonged system, the jet variables and the final basis "
    "(absent when the equations are inconsistent).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyRg), nullptr};
constinit ClassSpec kParametricRosenfeldGroebnerResultClass = {
    "ParametricRosenfeldGroebnerResult", nullptr,
    "M9 × V2-13 — result of a **parametric** differential elimination.\n\n"
    "The result of rosenfeld_groebner over ℚ(params): as RosenfeldGroebnerResult, with a ParametricGroebnerBasis "
    "and the first informative round of the elimination.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyPrg), nullptr};

// Takes the system by value and moves it into the new object. Callers passing an lvalue therefore
// hand over a copy, while dae_new moves its own.
PyObject* wrap_dae(PyObject* pool, dae::DAE d) { return create_instance<PyDae>(kDaeClass, pool, std::move(d)); }
PyObject* wrap_rosenfeld_groebner_result(PyObject* pool, diffalg::RosenfeldGroebnerResult r) {
  return create_instance<PyRg>(kRosenfeldGroebnerResultClass, pool, std::move(r));
}

namespace {

// Gives lower-case words for the reprs, so they read consistent=true, not Python's True.
const char* flag(bool b) { return b ? "true" : "false"; }

// --- DAE --------------------------------------------------------------------------------------

DaeValue& dval(PyObject* o) { return PyDae::value_of(o); }
// Has to succeed before dval() is used on the object. On false the accessors return null at once,
// relying on the error being set by the check.
bool dae_receiver(PyObject* self) { return check_instance(self, kDaeClass); }

// The order of this table fixes the indices used below: a[0] holds the equations and a[3] the time
// variable.
constexpr Param kNewParams[] = {{"equations", true}, {"variables", true}, {"derivatives", true}, {"time_var", true}};
constexpr ArgSpec kNewArgs{"DAE.new()", kNewParams};

// Builds a DAE in three stages: extract all arguments, confirm that they share a pool, then check
// the depth of every expression. Nothing here sets the differentiation index.
PyObject* dae_new(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto eqs = expr_items_argument(a[0], "equations");
  if (!eqs) return nullptr;
  auto vars = expr_items_argument(a[1], "variables");
  if (!vars) return nullptr;
  auto ders = expr_items_argument(a[2], "derivatives");
  if (!ders) return nullptr;
  auto t = extract_ref(a[3]);
  if (!t) return argument_error("time_var"), nullptr;
  PoolCheck check("DAE");
  dae::DAE d;
  // The ids are stored while the check is still collecting. If finish() reports a mismatch, `d` is
  // dropped as a whole, so no mixed system reaches Python.
  d.equations = visit_expr_items(check, "equations", eqs->items);
  d.variables = visit_expr_items(check, "variables", vars->items);
  d.derivatives = visit_expr_items(check, "derivatives", ders->items);
  check.visit("time_var", t->pool.get());
  if (!check.finish()) return nullptr;
  d.time_var = t->id;
  {
    Borrow borrow;
    // The borrow covers only the depth checks and ends with this block, before the Python object
    // is created.
    if (!borrow.acquire(t->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
    const ExprPool& pool = pool_of(t->pool.get());
    // Looping over pointers walks the three lists without copying them. The first expression that
    // is too deep ends the construction.
    for (const auto* list : {&d.equations, &d.variables, &d.derivatives})
      for (ExprId id : *list)
        if (!check_depth(pool, id)) return nullptr;
    if (!check_depth(pool, d.time_var)) return nullptr;
  }
  return wrap_dae(t->pool.get(), std::move(d));
}

PyObject* dae_n_equations(PyObject* self, void*) {
  if (!dae_receiver(self)) return nullptr;
  return PyLong_FromSize_t(dval(self).d.equations.size());
}
PyObject* dae_n_variables(PyObject* self, void*) {
  if (!dae_receiver(self)) return nullptr;
  return PyLong_FromSize_t(dval(self).d.variables.size());
}
PyObject* dae_time_var(PyObject* self, void*) {
  if (!dae_receiver(self)) return nullptr;
  return wrap_expr(dval(self).pool, dval(self).d.time_var);
}
PyObject* dae_index(PyObject* self, void*) {
  if (!dae_receiver(self)) return nullptr;
  // The test is on presence, not on value: an index of 0 is returned as 0, and only an unset one
  // becomes None.
  if (!dval(self).d.index) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*dval(self).d.index);
}
// The list is built anew from the stored ids on each call, so changing it in Python does not alter
// the DAE. The two accessors below work the same way.
PyObject* dae_equations(PyObject* self, PyObject*) {
  if (!dae_receiver(self)) return nullptr;
  return wrap_expr_list(dval(self).pool, dval(self).d.equations);
}
PyObject* dae_variables(PyObject* self, PyObject*) {
  if (!dae_receiver(self)) return nullptr;
  return wrap_expr_list(dval(self).pool, dval(self).d.variables);
}
PyObject* dae_derivatives(PyObject* self, PyObject*) {
  if (!dae_receiver(self)) return nullptr;
  return wrap_expr_list(dval(self).pool, dval(self).d.derivatives);
}

// Writes one indented line per equation. Two equations a and b give "DAE(\n  a = 0\n  b = 0\n)",
// and a system with none gives "DAE(\n\n)". Variables, derivatives and time are not shown.
PyObject* dae_repr(PyObject* self) {
  if (!dae_receiver(self)) return nullptr;
  const DaeValue& v = dval(self);
  Borrow borrow;
  // Formatting reads the expressions out of the pool, so the shared borrow must be held until the
  // loop is done.
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  std::string s = "DAE(\n";
  for (std::size_t i = 0; i < v.d.equations.size(); ++i) {
    if (i > 0) s += "\n";
    s += "  ";
    // fmt_plain appends to `s`, which is why the indent goes in before it and the " = 0" after it.
    display::fmt_plain(pool_of(v.pool), v.d.equations[i], s);
    s += " = 0";
  }
  s += "\n)";
  return str_from_utf8(s);
}

// METH_STATIC makes `new` callable on the class itself, which is why dae_new ignores its first
// parameter and has no receiver check.
const PyMethodDef kDaeMethods[] = {
    method_def<&dae_new>("new",
                         "new(equations, variables, derivatives, time_var)\n--\n\nA DAE from its equations (each "
                         "meaning expression = 0), variables, derivative symbols and time variable.",
                         METH_STATIC),
    method_def<&dae_equations>("equations", "equations($self)\n--\n\nThe equations, each meaning expression = 0."),
    method_def<&dae_variables>("variables", "variables($self)\n--\n\nThe dependent variables."),
    method_def<&dae_derivatives>("derivatives",
                                 "derivatives($self)\n--\n\nThe derivative symbols, entry i for variable i."),
};
// These are read as attributes, while the lists in the method table need a call: d.n_equations but
// d.equations(). The null setter makes each attribute read-only.
const PyGetSetDef kDaeGetters[] = {
    {"n_equations", getter_fn<&dae_n_equations>(), nullptr, "The number of equations.", nullptr},
    {"n_variables", getter_fn<&dae_n_variables>(), nullptr, "The number of variables.", nullptr},
    {"time_var", getter_fn<&dae_time_var>(), nullptr, "The time variable.", nullptr},
    {"index", getter_fn<&dae_index>(), nullptr, "The differentiation index, or None before an index reduction.",
     nullptr},
};
const PyType_Slot kDaeSlots[] = {{Py_tp_repr, slot<&dae_repr>()}};
ItemTable kDaeItems{kDaeMethods, kDaeGetters, {}, kDaeSlots};

// --- RosenfeldGroebnerResult -------------------------------------------------------------------

RgValue& rval(PyObject* o) { return PyRg::value_of(o); }
// Plays the same part for rval() as dae_receiver does for dval().
bool rg_receiver(PyObject* self) { return check_instance(self, kRosenfeldGroebnerResultClass); }

PyObject* rg_consistent(PyObject* self, void*) {
  if (!rg_receiver(self)) return nullptr;
  return PyBool_FromLong(rval(self).r.consistent ? 1 : 0);
}
PyObject* rg_truncated(PyObject* self, void*) {
  if (!rg_receiver(self)) return nullptr;
  return PyBool_FromLong(rval(self).r.truncated ? 1 : 0);
}
// Counts rounds that added relations, so it can be lower than the max_prolong_rounds that was
// asked for.
PyObject* rg_rounds(PyObject* self, void*) {
  if (!rg_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(rval(self).r.prolongation_rounds);
}
PyObject* rg_working_dae(PyObject* self, PyObject*) {
  if (!rg_receiver(self)) return nullptr;
  // wrap_dae takes its argument by value, so the prolonged system is copied here. Each call yields
  // an independent DAE, and the result keeps its own.
  return wrap_dae(rval(self).pool, rval(self).r.working_dae);
}
PyObject* rg_variables(PyObject* self, PyObject*) {
  if (!rg_receiver(self)) return nullptr;
  return wrap_expr_list(rval(self).pool, rval(self).r.variables);
}
PyObject* rg_final_basis(PyObject* self, PyObject*) {
  if (!rg_receiver(self)) return nullptr;
  const RgValue& v = rval(self);
  // Decides on the presence of the basis, not on the `consistent` flag, so the dereference below
  // never meets an empty value.
  if (!v.r.final_basis) Py_RETURN_NONE;
  // The variables go along with the basis because their order says which variable each exponent
  // slot stands for.
  return wrap_groebner_basis(v.pool, v.r.variables, *v.r.final_basis);
}
// Shows the two flags only, for example "RosenfeldGroebnerResult(consistent=true,
// truncated=false)". It needs no borrow, as no expression is rendered.
PyObject* rg_repr(PyObject* self) {
  if (!rg_receiver(self)) return nullptr;
  return str_from_utf8(fmt::format("RosenfeldGroebnerResult(consistent={}, truncated={})", flag(rval(self).r.consistent),
                          flag(rval(self).r.truncated)));
}

const PyMethodDef kRgMethods[] = {
    method_def<&rg_working_dae>("working_dae", "working_dae($self)\n--\n\nThe prolonged system as a new DAE."),
    method_def<&rg_variables>("variables", "variables($self)\n--\n\nThe jet variables in exponent-slot order."),
    method_def<&rg_final_basis>("final_basis", "final_basis($self)\n--\n\nThe final GroebnerBasis over the jet "
                                               "variables, or None for an inconsistent system."),
};
const PyGetSetDef kRgGetters[] = {
    {"consistent", getter_fn<&rg_consistent>(), nullptr, "False exactly when the unit ideal was reached.", nullptr},
    {"truncated", getter_fn<&rg_truncated>(), nullptr,
     "True when the round budget, not saturation, stopped the prolongation.", nullptr},
    {"prolongation_rounds", getter_fn<&rg_rounds>(), nullptr, "The rounds that contributed new relations.", nullptr},
};
const PyType_Slot kRgSlots[] = {{Py_tp_repr, slot<&rg_repr>()}};
ItemTable kRgItems{kRgMethods, kRgGetters, {}, kRgSlots};

// --- ParametricRosenfeldGroebnerResult ---------------------------------------------------------

PrgValue& prval(PyObject* o) { return PyPrg::value_of(o); }
// Guards prval() in the same way; the parametric result is a class of its own, so the accessors of
// the plain result are not shared with it.
bool prg_receiver(PyObject* self) { return check_instance(self, kParametricRosenfeldGroebnerResultClass); }

PyObject* prg_consistent(PyObject* self, void*) {
  if (!prg_receiver(self)) return nullptr;
  return PyBool_FromLong(prval(self).r.consistent ? 1 : 0);
}
PyObject* prg_truncated(PyObject* self, void*) {
  if (!prg_receiver(self)) return nullptr;
  return PyBool_FromLong(prval(self).r.truncated ? 1 : 0);
}
PyObject* prg_rounds(PyObject* self, void*) {
  if (!prg_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(prval(self).r.prolongation_rounds);
}
PyObject* prg_minimal(PyObject* self, void*) {
  if (!prg_receiver(self)) return nullptr;
  // None means that no informative round was recorded, which differs from a recorded round 0.
  if (!prval(self).r.minimal_prolongation_rounds) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*prval(self).r.minimal_prolongation_rounds);
}
PyObject* prg_working_dae(PyObject* self, PyObject*) {
  if (!prg_receiver(self)) return nullptr;
  return wrap_dae(prval(self).pool, prval(self).r.working_dae);
}
PyObject* prg_variables(PyObject* self, PyObject*) {
  if (!prg_receiver(self)) return nullptr;
  return wrap_expr_list(prval(self).pool, prval(self).r.variables);
}
PyObject* prg_parameters(PyObject* self, PyObject*) {
  if (!prg_receiver(self)) return nullptr;
  // Read from the wrapper's own `params`, in the order in which they were passed to
  // rosenfeld_groebner.
  return wrap_expr_list(prval(self).pool, prval(self).params);
}
PyObject* prg_final_basis(PyObject* self, PyObject*) {
  if (!prg_receiver(self)) return nullptr;
  const PrgValue& v = prval(self);
  if (!v.r.final_basis) Py_RETURN_NONE;
  // Variables and parameters are handed over separately: the former label the exponent slots, the
  // latter the coefficients in ℚ(params).
  return wrap_parametric_basis(v.pool, v.r.variables, v.params, *v.r.final_basis);
}
PyObject* prg_repr(PyObject* self) {
  if (!prg_receiver(self)) return nullptr;
  const auto& r = prval(self).r;
  // The optional round is written as Some(n) or None, so a recorded round 2 ends the repr with
  // "minimal_prolongation_rounds=Some(2))".
  const std::string m =
      r.minimal_prolongation_rounds ? fmt::format("Some({})", *r.minimal_prolongation_rounds) : std::string("None");
  return str_from_utf8(fmt::format(
      "ParametricRosenfeldGroebnerResult(consistent={}, truncated={}, prolongation_rounds={}, "
      "minimal_prolongation_rounds={})",
      flag(r.consistent), flag(r.truncated), r.prolongation_rounds, m));
}

const PyMethodDef kPrgMethods[] = {
    method_def<&prg_working_dae>("working_dae", "working_dae($self)\n--\n\nThe prolonged system as a new DAE."),
    method_def<&prg_variables>("variables", "variables($self)\n--\n\nThe jet variables in exponent-slot order. The "
                                            "parameters are **not** here — they are in the coefficient field."),
    method_def<&prg_parameters>("parameters", "parameters($self)\n--\n\nThe parameters, in order."),
    method_def<&prg_final_basis>("final_basis", "final_basis($self)\n--\n\nThe final ParametricGroebnerBasis, or "
                                                "None for an inconsistent system."),
};
const PyGetSetDef kPrgGetters[] = {
    {"consistent", getter_fn<&prg_consistent>(), nullptr, "False exactly when the unit ideal was reached.", nullptr},
    {"truncated", getter_fn<&prg_truncated>(), nullptr,
     "True when the round budget or minimal=True stopped the prolongation.", nullptr},
    {"prolongation_rounds", getter_fn<&prg_rounds>(), nullptr, "The rounds that contributed new relations.", nullptr},
    {"minimal_prolongation_rounds", getter_fn<&prg_minimal>(), nullptr,
     "The first round whose basis had an element free of the eliminated variables and their jets (None without "
     "eliminate=); a cost signal, not a certificate.",
     nullptr},
};
const PyType_Slot kPrgSlots[] = {{Py_tp_repr, slot<&prg_repr>()}};
ItemTable kPrgItems{kPrgMethods, kPrgGetters, {}, kPrgSlots};

// --- rosenfeld_groebner -------------------------------------------------------------------------

PyErrSet diffalg_error(const diffalg::DiffAlgError& e) {
  if (e.kind == diffalg::DiffAlgError::Kind::Budget) {
    // The dereference relies on the rule that an error of kind Budget has its `budget` filled in.
    return raise_carried_budget_stop(*e.budget);
  }
  PyErr_SetString(PyExc_ValueError, e.message().c_str());
  return PyErrSet{};
}

// Only `dae` is marked as required. The positions here are the a[0] to a[5] read below, so a new
// parameter belongs at the end.
constexpr Param kRgParams[] = {{"dae", true},   {"order"},    {"max_prolong_rounds"},
                               {"params"},      {"eliminate"}, {"minimal"}};
constexpr ArgSpec kRgArgs{"rosenfeld_groebner()", kRgParams};

// Serves two engines behind one signature. An empty parameter list selects the plain elimination
// over ℚ, otherwise the parametric one runs; the choice also decides the class of the object
// returned.
PyObject* py_rosenfeld_groebner(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRgArgs, args, kwargs, a)) return nullptr;
  // The comma chain runs in order: raise the type error, tie it to the argument `dae`, then return
  // null.
  if (!is_instance(a[0], kDaeClass)) return downcast_error(a[0], "DAE"), argument_error("dae"), nullptr;
  groebner::MonomialOrder order = groebner::MonomialOrder::GrevLex;
  if (a[1] != nullptr && a[1] != Py_None) {
    auto s = extract_str(a[1], "order");
    if (!s) return nullptr;
    // An unknown name is not an error: order="foo" gives GrevLex, the same as leaving the argument
    // out.
    order = groebner::MonomialOrder::from_name(*s).value_or(groebner::MonomialOrder::GrevLex);
  }
  // Omitting the argument or passing None keeps 8. Any other value that extracts is passed on
  // unchanged, 0 included.
  uint64_t rounds = 8;
  if (a[2] != nullptr && a[2] != Py_None) {
    auto r = extract_u64(a[2], "max_prolong_rounds");
    if (!r) return nullptr;
    rounds = *r;
  }
  // An unset optional means that the argument was omitted or None. Once past these blocks, a set
  // one holds items that were extracted without error.
  std::optional<ExprItems> params, elim;
  if (a[3] != nullptr && a[3] != Py_None) {
    params = expr_items_argument(a[3], "params");
    if (!params) return nullptr;
  }
  if (a[4] != nullptr && a[4] != Py_None) {
    elim = expr_items_argument(a[4], "eliminate");
    if (!elim) return nullptr;
  }
  // The result is optional so that a failed extraction can be told from a plain False. An omitted
  // argument takes the default given here.
  const auto minimal_arg = extract_bool(a[5], "minimal", false);
  if (!minimal_arg) return nullptr;
  const bool minimal = *minimal_arg;
  const DaeValue& dv = dval(a[0]);
  PoolCheck check("rosenfeld_groebner");
  check.visit("dae", dv.pool);
  std::vector<ExprId> param_ids, elim_ids;
  if (params) param_ids = visit_expr_items(check, "params", params->items);
  if (elim) elim_ids = visit_expr_items(check, "eliminate", elim->items);
  if (!check.finish()) return nullptr;
  // params=[] counts the same as no params. Then eliminate=["x"]-style lists with an entry, or
  // minimal=True, are refused rather than ignored, since the plain engine takes neither;
  // eliminate=[] passes.
  if (param_ids.empty()) {
    if (!elim_ids.empty() || minimal) {
      PyErr_SetString(PyExc_ValueError,
                      "eliminate= and minimal= are only available on the parametric path; pass params=[...] as well");
      return nullptr;
    }
  } else if (minimal && elim_ids.empty()) {
    PyErr_SetString(PyExc_ValueError,
                    "minimal=True needs eliminate=[...]: there is no notion of an informative prolongation round "
                    "without knowing which variables are being eliminated");
    return nullptr;
  }
  Borrow borrow;
  // Acquired while the GIL is still held, because a failure sets a Python error. It then stays in
  // force through the elimination, when other Python threads may run.
  if (!borrow.acquire(dv.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(dv.pool);
  if (param_ids.empty()) {
    // The lambda must not touch Python objects or raise, since the GIL is released inside it.
    // Errors come back as a value and become exceptions only after the GIL is held again.
    auto r = without_gil([&] { return diffalg::rosenfeld_groebner(dv.d, pool, order, rounds); });
    if (!r) return diffalg_error(r.error()), nullptr;
    return create_instance<PyRg>(kRosenfeldGroebnerResultClass, dv.pool, std::move(*r));
  }
  diffalg::RosenfeldGroebnerOptions options;
  // The ids are copied into the options, whose order and round limit are the same values the plain
  // path passes directly.
  options.eliminate = elim_ids;
  options.max_prolong_rounds = rounds;
  options.order = order;
  options.minimal = minimal;
  auto r = without_gil([&] { return diffalg::rosenfeld_groebner_parametric(dv.d, pool, param_ids, options); });
  if (!r) return diffalg_error(r.error()), nullptr;
  // Released before the warning is issued, because PyErr_WarnEx can run Python code such as a
  // custom showwarning hook, which might want the same pool.
  borrow.release();
  // Warns only when rounds were spent beyond the first informative one: 5 rounds with a minimal
  // round of 2 warns, 2 with 2 does not. With minimal=True the caller already asked for the early
  // stop.
  if (!minimal && r->minimal_prolongation_rounds && *r->minimal_prolongation_rounds < r->prolongation_rounds) {
    const std::string w = fmt::format(
        "rosenfeld_groebner prolonged {} rounds, but the elimination ideal was already non-empty after {}; the extra "
        "rounds are correct but can cost orders of magnitude. Pass minimal=True to stop at the first informative "
        "round (see minimal_prolongation_rounds for its scope).",
        r->prolongation_rounds, *r->minimal_prolongation_rounds);
    // Under a warnings filter set to "error" this call raises. The function must then return null,
    // and the computed result is discarded. Stack level 1 points the warning at the calling Python
    // line.
    if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) != 0) return nullptr;
  }
  // The last use of both values, so they are moved: `r` had to stay intact for the warning test
  // above, and `param_ids` for the run.
  return create_instance<PyPrg>(kParametricRosenfeldGroebnerResultClass, dv.pool, std::move(*r), std::move(param_ids));
}

}  // namespace

// Each class is registered twice, once for its table of methods, getters and slots and once for
// the class itself, both tied to the same spec.
TESSARYN_PY_CLASS_ITEMS(DAE, kDaeClass, kDaeItems);
TESSARYN_PY_CLASS(DAE, kDaeClass);
TESSARYN_PY_CLASS_ITEMS(RosenfeldGroebnerResult, kRosenfeldGroebnerResultClass, kRgItems);
TESSARYN_PY_CLASS(RosenfeldGroebnerResult, kRosenfeldGroebnerResultClass);
TESSARYN_PY_CLASS_ITEMS(ParametricRosenfeldGroebnerResult, kParametricRosenfeldGroebnerResultClass, kPrgItems);
TESSARYN_PY_CLASS(ParametricRosenfeldGroebnerResult, kParametricRosenfeldGroebnerResultClass);

TESSARYN_PY_FUNCTION(rosenfeld_groebner, py_rosenfeld_groebner,
                     "rosenfeld_groebner(dae, order=None, max_prolong_rounds=None, params=None, eliminate=None, "
                     "minimal=False)\n--\n\n"
                     "Differential elimination by prolongation: differentiates the equations round after round, "
                     "each jet a new indeterminate, until the ideal saturates or max_prolong_rounds (default 8) "
                     "rounds are done. Order \"lex\", \"grlex\" or \"grevlex\" (default; unknown names too). With "
                     "params the coefficients live in ℚ(params) (the parameters must not be DAE variables, "
                     "derivatives or the time variable), and eliminate= names states whose jets come first; "
                     "minimal=True stops at the first round whose basis is free of them. Failures are ValueError.");

}  // namespace tessaryn::lib

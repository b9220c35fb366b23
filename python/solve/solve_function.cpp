// solve and solve_side_conditions.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "simplify/engine.h"
#include "solve/homotopy_bridge.h"
#include "solver/solve/solve.h"
#include "solver/transcendental/transcendental.h"
#include "lib/quote.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

PyErrSet solve_value_error(const std::string& m) {
  PyErr_SetString(PyExc_ValueError, m.c_str());
  return PyErrSet{};
}

PyObject* budget_refusal(const budget::BudgetError& error) {
  raise_budget_stop(error);
  return nullptr;
}

// The tuples as a list of dicts: values simplified in one batch, or floats.
PyObject* solve_result_to_python(const std::vector<solver::Tuple>& tuples, const std::vector<ExprId>& var_ids,
                              std::span<PyObject* const> var_items, bool numeric, PyObject* pool_obj,
                              ExprPool& pool) {
  // Values: simplified in one batch, or as floats.
  std::vector<ExprId> flat;
  for (const solver::Tuple& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
  std::vector<PyObject*> values;  // owned references
  auto release = [&] {
    for (PyObject* o : values) Py_XDECREF(o);
  };
  if (numeric) {
    const jit::BindingMap none(0);
    for (ExprId id : flat) {
      const std::optional<double> d = eval::eval_f64_fresh(id, none, pool);
      values.push_back(PyFloat_FromDouble(d ? *d : std::nan("")));
    }
  } else {
    std::vector<Derived> simplified = without_gil([&] { return engine::simplify_batch(flat, pool); });
    if (budget::stopped()) return budget_refusal(*budget::take_refusal());
    for (const Derived& d : simplified) {
      PyObject* o = wrap_expr(pool_obj, d.value);
      if (o == nullptr) return release(), nullptr;
      values.push_back(o);
    }
  }
  PyObject* list = PyList_New(0);
  if (list == nullptr) return release(), nullptr;
  std::size_t at = 0;
  bool ok = true;
  for (std::size_t t = 0; t < tuples.size() && ok; ++t) {
    PyObject* dict = PyDict_New();
    ok = dict != nullptr;
    for (std::size_t i = 0; i < var_ids.size() && ok; ++i, ++at) {
      ok = values[at] != nullptr && PyDict_SetItem(dict, var_items[i], values[at]) == 0;
    }
    ok = ok && PyList_Append(list, dict) == 0;
    Py_XDECREF(dict);
  }
  release();
  if (!ok) {
    Py_DECREF(list);
    return nullptr;
  }
  return list;
}

// The longest expression, counted in nodes as written out, that the warning
// prints in full. An expression that shares sub-expressions can be
// exponentially longer written out than its node count; beyond this it is
// named by its size instead.
constexpr double kWarningTextNodes = 4096;

// The Unicode text of e, or "⟨an expression of N nodes⟩" when e written out
// has more than kWarningTextNodes nodes.
std::string warning_text(ExprId e, const ExprPool& pool) {
  auto written = [](ExprId, const ExprData& n, const walk::NodeMemo<double>& memo) -> std::optional<double> {
    double size = 1;
    for (ExprId c : n.ids()) size += memo.at(c);
    return size;
  };
  const std::optional<double> size = walk::post_order_map<double>(e, pool, written);
  if (size && *size <= kWarningTextNodes) return display::to_unicode_string(pool, e);
  if (!size) return "⟨an expression⟩";
  return fmt::format("⟨an expression of {:.0f} nodes⟩", *size);
}

// The warning for a solution taken on a principal branch: the equation in
// its kernel, the principal value, and the other real solutions, simplified.
std::string principal_branch_warning(const transcendental::PrincipalBranch& b, ExprPool& pool) {
  using transcendental::Inverse;
  const bool lambert = b.inverse == Inverse::LambertW;
  std::vector<ExprId> ids{lambert ? pool.mul({b.argument, b.kernel}) : b.kernel, b.argument, b.level, b.principal};
  ids.insert(ids.end(), b.others.begin(), b.others.end());
  const std::vector<Derived> s = engine::simplify_batch(ids, pool);
  auto text = [&](std::size_t i) { return warning_text(s[i].value, pool); };
  const std::string lhs = text(0), arg = text(1), level = text(2);
  const std::string head = fmt::format("solve took the principal branch of {}: {} = {} gives {} = {}",
                                       transcendental::inverse_name(b.inverse), lhs, level, arg, text(3));
  if (lambert) {
    const std::string when = b.second_real_branch == transcendental::PrincipalBranch::Second::Yes
                                 ? std::string()
                                 : fmt::format(" when −1/e < {} < 0", level);
    return fmt::format(
        "{}, the branch W₀; the branch W₋₁ gives the other real solution {} = W₋₁({}){}; the "
        "returned list holds the principal value only",
        head, arg, level, when);
  }
  std::vector<ExprId> seen;
  std::string others;
  for (std::size_t i = 4; i < s.size(); ++i) {
    if (std::find(seen.begin(), seen.end(), s[i].value) != seen.end()) continue;
    seen.push_back(s[i].value);
    others += fmt::format("{}{} = {}", others.empty() ? "" : " and ", arg, text(i));
  }
  return fmt::format(
      "{}; all real solutions are {} for every integer {}; the returned list holds the principal value only", head,
      others, display::to_unicode_string(pool, b.n));
}

constexpr Param kSolveParams[] = {
    {"equations", true}, {"vars", true}, {"numeric", false, true}, {"method", false, true}};
constexpr ArgSpec kSolveArgs{"solve()", kSolveParams};

PyObject* py_solve(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSolveArgs, args, kwargs, a)) return nullptr;
  auto eqs = expr_items_argument(a[0], "equations");
  if (!eqs) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  const auto numeric_arg = extract_bool(a[2], "numeric", false);
  if (!numeric_arg) return nullptr;
  const bool numeric = *numeric_arg;
  std::string method = "groebner";
  if (a[3] != nullptr) {
    auto m = extract_str(a[3], "method");
    if (!m) return nullptr;
    method = *m;
  }
  PoolCheck check("solve");
  std::vector<ExprId> eq_ids = visit_expr_items(check, "equations", eqs->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  if (eq_ids.empty() || var_ids.empty())
    return solve_value_error("solve requires at least one equation and one variable"), nullptr;
  PyObject* pool_obj = PyExpr::value_of(eqs->items[0]).pool;
  Borrow borrow;
  if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_obj);
  for (ExprId id : eq_ids)
    if (!check_depth(pool, id)) return nullptr;
  clear_solver_side_conditions();
  if (method != "homotopy" && method != "groebner")
    return solve_value_error("unknown solve method: " + quoted(method) + " (expected 'groebner' or 'homotopy')"),
           nullptr;
  // Homotopy continuation with the default options: floats, whatever
  // numeric says.
  auto by_homotopy = [&]() -> PyObject* {
    auto h = without_gil([&] { return homotopy::solve_numerical(eq_ids, var_ids, pool, homotopy::HomotopyOpts{}); });
    if (!h) return homotopy_error_to_pyerr(h.error()), nullptr;
    return list_from(*h, [&](const homotopy::CertifiedSolution& s) {
      Ref d = Ref::steal(PyDict_New());
      if (!d) return Ref();
      for (std::size_t i = 0; i < var_ids.size(); ++i) {
        Ref f = Ref::steal(PyFloat_FromDouble(s.coordinates[i]));
        if (!f || PyDict_SetItem(d.get(), vars->items[i], f.get()) != 0) return Ref();
      }
      return d;
    });
  };
  if (method == "homotopy") return by_homotopy();

  // One equation in one variable: the closed forms of the transcendental
  // shapes first; nothing recorded then, but a solution taken on a principal
  // branch is reported by a warning naming the other solutions.
  if (eq_ids.size() == 1 && var_ids.size() == 1) {
    auto t = without_gil([&] { return transcendental::solve_transcendental(eq_ids[0], var_ids[0], pool); });
    if (t) {
      std::vector<solver::Tuple> tuples;
      for (const transcendental::Solution& v : *t) tuples.push_back({v.value});
      Ref list = Ref::steal(solve_result_to_python(tuples, var_ids, vars->items, numeric, pool_obj, pool));
      if (!list) return nullptr;
      for (const transcendental::Solution& v : *t) {
        if (!v.branch) continue;
        const std::string text = without_gil([&] { return principal_branch_warning(*v.branch, pool); });
        if (budget::stopped()) return budget_refusal(*budget::take_refusal());
        if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) return nullptr;
      }
      return list.release();
    }
  }
  auto r = without_gil([&] { return solver::solve(eq_ids, var_ids, pool); });
  {
    // The conditions of the solve, whether it answered or failed.
    std::vector<std::string> texts;
    for (const AssumptionFact& f : r ? r->side_conditions : r.error().side_conditions)
      texts.push_back(f.to_string(pool));
    replace_thread_notes(ThreadNotes::Solve, std::move(texts));
  }
  if (!r) {
    const auto& cause = r.error().cause;
    if (auto* b = std::get_if<budget::BudgetError>(&cause)) return budget_refusal(*b);
    if (auto* u = std::get_if<solver::UndefinedEquation>(&cause))
      return raise_core_error(Exc::SolverError, *u), nullptr;
    const solver::SolverError& e = std::get<solver::SolverError>(cause);
    if (numeric && e.kind() == solver::SolverError::Kind::DegreeTooHigh) return by_homotopy();
    return raise_core_error(Exc::SolverError, e), nullptr;
  }
  switch (r->kind) {
    case solver::SolveOutput::Kind::NoSolution: return PyList_New(0);
    case solver::SolveOutput::Kind::Basis: {
      std::vector<ExprId> all = var_ids;
      all.insert(all.end(), r->params.begin(), r->params.end());
      return wrap_groebner_basis(pool_obj, std::move(all),
                                 groebner::GroebnerBasis{std::move(r->basis), groebner::MonomialOrder::Lex});
    }
    case solver::SolveOutput::Kind::Solutions: break;
  }
  return solve_result_to_python(r->solutions, var_ids, vars->items, numeric, pool_obj, pool);
}

PyObject* py_solve_side_conditions(PyObject*, PyObject*) { return thread_notes_to_list(ThreadNotes::Solve); }

}  // namespace

TESSARYN_PY_FUNCTION(solve, py_solve,
                     "solve(equations, vars, *, numeric=False, method=\"groebner\")\n--\n\n"
                     "Solves the polynomial or rational system `equations` (each expression e stands for e = 0) "
                     "for `vars`: a list of dicts mapping each variable to an exact value (a float with "
                     "numeric=True), [] when there is no solution, or the reduced lex GroebnerBasis (over vars "
                     "followed by the other symbols) when no finite list of closed forms is found. Every "
                     "univariate step must have degree at most 2 (SolverError E-SOLVE-002 otherwise; with numeric=True "
                     "homotopy continuation answers instead, as with method=\"homotopy\"). The "
                     "expressions assumed non-zero are listed by solve_side_conditions().\n\n"
                     "One equation in one variable that is affine in sin, cos or tan of an affine argument, or "
                     "of the Lambert shape a*x*exp(x) + b, is solved in closed form on the principal branch of "
                     "the inverse (asin, acos, atan, lambert_w): the list then holds that principal value only, "
                     "not the solution set (sin(x) = 1/2 gives asin(1/2), not also pi - asin(1/2) + 2*pi*n), "
                     "and a UserWarning names the other real solutions. Equations in a single exp or log "
                     "kernel are solved by the real log or exp, which gives every real solution.");

TESSARYN_PY_FUNCTION(solve_side_conditions, py_solve_side_conditions,
                     "solve_side_conditions()\n--\n\n"
                     "The conditions (\"a ≠ 0\") the last solve on this thread relied on, as a list of str.");

}  // namespace tessaryn::lib

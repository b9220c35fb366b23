// solve and solve_side_conditions.
#include <fmt/format.h>

#include <algorithm>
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

// The longest expression, counted in nodes as written out, that the warning
// prints in full. An expression that shares sub-expressions can be
// exponentially longer written out than its node count; beyond this it is
// named by its size instead.
constexpr double kWarningTextNodes = 4096;

// The Unicode text of e, or "⟨an expression of N nodes⟩" when e written out
// has more than kWarningTextNodes nodes; a budget stop of the size walk is
// its refusal.
std::expected<std::string, budget::BudgetError> warning_text(ExprId e, const ExprPool& pool) {
  auto written = [](ExprId, const ExprData& n, const walk::NodeMemo<double>& memo) -> std::optional<double> {
    double size = 1;
    for (ExprId c : n.ids()) size += memo.at(c);
    return size;
  };
  const walk::Computed<double> size = walk::post_order_compute<double>(e, pool, written);
  if (!size) return std::unexpected(size.error().refusal);
  if (!*size) return "⟨an expression⟩";
  if (**size <= kWarningTextNodes) return display::to_unicode_string(pool, e);
  return fmt::format("⟨an expression of {:.0f} nodes⟩", **size);
}

// The values of a tuple as floats, or why there are none.
struct NumericTuple {
  std::vector<double> values;
  bool non_real = false;          // some value is not real: the tuple is left out
  std::optional<std::size_t> none;  // the position of a value without a float
};

// The tuples as a list of dicts: values simplified in one batch, or floats.
// With numeric=True a tuple with a value that is not real is left out, and
// a UserWarning says how many were; a value that has no float (a free
// symbol, an unevaluable function) refuses the call with E-SOLVE-007.
// `non_real`, when given, marks per tuple the values known not to be real.
PyObject* solve_result_to_python(const std::vector<solver::Tuple>& tuples, const std::vector<ExprId>& var_ids,
                                 std::span<PyObject* const> var_items, bool numeric, PyObject* pool_obj,
                                 ExprPool& pool, const std::vector<bool>& non_real = {}) {
  std::vector<std::vector<PyObject*>> rows;  // owned references, one row per tuple kept
  auto release = [&] {
    for (auto& row : rows)
      for (PyObject* o : row) Py_XDECREF(o);
  };
  std::size_t left_out = 0;
  if (numeric) {
    std::expected<std::vector<NumericTuple>, budget::BudgetError> numeric_tuples =
        without_gil([&]() -> std::expected<std::vector<NumericTuple>, budget::BudgetError> {
          std::vector<NumericTuple> out;
          for (std::size_t t = 0; t < tuples.size(); ++t) {
            NumericTuple n;
            const bool known = t < non_real.size() && non_real[t];
            for (std::size_t i = 0; i < tuples[t].size() && !n.non_real; ++i) {
              const std::expected<solver::NumericValue, budget::BudgetError> v =
                  solver::numeric_value(tuples[t][i], pool, known);
              if (!v) return std::unexpected(v.error());
              if (v->kind == solver::NumericValue::Kind::NonReal) n.non_real = true;
              else if (v->kind == solver::NumericValue::Kind::None && !n.none) n.none = i;
              n.values.push_back(v->value);
            }
            out.push_back(std::move(n));
          }
          return out;
        });
    if (!numeric_tuples) return budget_refusal(numeric_tuples.error());
    const std::vector<NumericTuple>& converted = *numeric_tuples;
    for (std::size_t t = 0; t < converted.size(); ++t) {
      const NumericTuple& n = converted[t];
      // A tuple with a value that is not real is left out whatever its other
      // values are.
      if (n.none && !n.non_real) {
        const ExprId value = tuples[t][*n.none];
        const std::string var = display::to_unicode_string(pool, var_ids[*n.none]);
        const std::expected<std::string, budget::BudgetError> text =
            without_gil([&] { return warning_text(value, pool); });
        if (!text) return budget_refusal(text.error());
        std::vector<ExprId> syms;
        walk::append_arithmetic_symbols(value, pool, syms);
        if (syms.empty())
          return raise_catalogued_form(Exc::SolverError, "E-SOLVE-007", "value", {var, *text}), nullptr;
        std::string names;
        for (ExprId sym : syms) names += (names.empty() ? "" : ", ") + display::to_unicode_string(pool, sym);
        return raise_catalogued(Exc::SolverError, "E-SOLVE-007", {var, *text, names}), nullptr;
      }
    }
    for (const NumericTuple& n : converted) {
      if (n.non_real) {
        ++left_out;
        continue;
      }
      std::vector<PyObject*>& row = rows.emplace_back();
      for (double d : n.values) {
        PyObject* o = PyFloat_FromDouble(d);
        if (o == nullptr) return release(), nullptr;
        row.push_back(o);
      }
    }
  } else {
    std::vector<ExprId> flat;
    for (const solver::Tuple& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
    std::expected<std::vector<Derived>, budget::BudgetError> simplified =
        without_gil([&] { return engine::simplify_batch_or_stop(flat, pool); });
    if (!simplified) return budget_refusal(simplified.error());
    std::size_t at = 0;
    for (const solver::Tuple& t : tuples) {
      std::vector<PyObject*>& row = rows.emplace_back();
      for (std::size_t i = 0; i < t.size(); ++i, ++at) {
        PyObject* o = wrap_expr(pool_obj, (*simplified)[at].value);
        if (o == nullptr) return release(), nullptr;
        row.push_back(o);
      }
    }
  }
  PyObject* list = PyList_New(0);
  if (list == nullptr) return release(), nullptr;
  bool ok = true;
  for (std::size_t t = 0; t < rows.size() && ok; ++t) {
    PyObject* dict = PyDict_New();
    ok = dict != nullptr;
    for (std::size_t i = 0; i < var_ids.size() && i < rows[t].size() && ok; ++i)
      ok = PyDict_SetItem(dict, var_items[i], rows[t][i]) == 0;
    ok = ok && PyList_Append(list, dict) == 0;
    Py_XDECREF(dict);
  }
  release();
  if (!ok) {
    Py_DECREF(list);
    return nullptr;
  }
  if (left_out > 0) {
    const std::string text = fmt::format(
        "solve(numeric=True) left out {} solution{} with a coordinate that is not real: numeric=True lists the real "
        "solutions as floats; solve without numeric=True gives every solution exactly",
        left_out, left_out == 1 ? "" : "s");
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

// The texts of simplified values for a warning, keeping the first stop of
// their size walks: after it every text is empty, and `stop()` holds the
// refusal.
class WarningTexts {
 public:
  explicit WarningTexts(const ExprPool& pool) noexcept : pool_(pool) {}
  std::string operator()(ExprId e) {
    if (stop_) return {};
    std::expected<std::string, budget::BudgetError> t = warning_text(e, pool_);
    if (!t) {
      stop_ = std::move(t.error());
      return {};
    }
    return std::move(*t);
  }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  const ExprPool& pool_;
  std::optional<budget::BudgetError> stop_;
};

// The warning for a solution taken on a principal branch: the equation in
// its kernel, the principal value, and the other solutions, simplified; or
// the budget stop of the simplification or of a text.
std::expected<std::string, budget::BudgetError> principal_branch_warning(const transcendental::PrincipalBranch& b,
                                                                         ExprPool& pool) {
  using transcendental::Inverse;
  const bool lambert = b.inverse == Inverse::LambertW;
  std::vector<ExprId> ids{lambert ? pool.mul({b.argument, b.kernel}) : b.kernel, b.argument, b.level, b.principal};
  ids.insert(ids.end(), b.others.begin(), b.others.end());
  const std::expected<std::vector<Derived>, budget::BudgetError> simplified = engine::simplify_batch_or_stop(ids, pool);
  if (!simplified) return std::unexpected(simplified.error());
  const std::vector<Derived>& s = *simplified;
  WarningTexts texts(pool);
  auto text = [&](std::size_t i) { return texts(s[i].value); };
  const std::string lhs = text(0), arg = text(1), level = text(2);
  const std::string head = fmt::format("solve took the principal branch of {}: {} = {} gives {} = {}",
                                       transcendental::inverse_name(b.inverse), lhs, level, arg, text(3));
  if (texts.stop()) return std::unexpected(*texts.stop());
  constexpr std::string_view tail = "the returned list holds the principal value only";
  if (lambert) {
    using Second = transcendental::PrincipalBranch::Second;
    if (b.non_real)
      return fmt::format(
          "{}, the branch W₀, which is not real: no solution is real here ({} < −1/e), and the other branches give "
          "the other solutions {} = W_k({}) for every integer k ≠ 0; {}",
          head, level, arg, level, tail);
    if (b.second_real_branch == Second::No)
      return fmt::format(
          "{}, the branch W₀, the only real solution; the other branches give the complex solutions {} = W_k({}) "
          "for every integer k ≠ 0; {}",
          head, arg, level, tail);
    const std::string when =
        b.second_real_branch == Second::Yes ? std::string() : fmt::format(" when −1/e < {} < 0", level);
    return fmt::format("{}, the branch W₀; the branch W₋₁ gives the other real solution {} = W₋₁({}){}; {}", head,
                       arg, level, when, tail);
  }
  std::vector<ExprId> seen;
  std::string others;
  for (std::size_t i = 4; i < s.size(); ++i) {
    if (std::find(seen.begin(), seen.end(), s[i].value) != seen.end()) continue;
    seen.push_back(s[i].value);
    others += fmt::format("{}{} = {}", others.empty() ? "" : " and ", arg, text(i));
  }
  if (texts.stop()) return std::unexpected(*texts.stop());
  // The families of asin, acos and atan at a real principal value are the
  // real solutions; those of log, and those at a value that is not real,
  // are every solution.
  const bool real_families = !b.non_real && b.inverse != Inverse::Log;
  const std::string kind = b.non_real ? fmt::format("no solution is real, and all solutions are")
                           : real_families ? std::string("all real solutions are")
                                           : std::string("all solutions are");
  return fmt::format("{}; {} {} for every integer {}; {}", head, kind, others,
                     display::to_unicode_string(pool, b.n), tail);
}

// The warning for a real unknown's empty list beside complex solutions: no
// solution is real, the complex ones exist (the principal one named where
// it is formed), and how to ask for them; or the budget stop of the
// simplification or of a text.
std::expected<std::string, budget::BudgetError> complex_only_warning(const transcendental::ComplexOnly& c, ExprId var,
                                                                     ExprPool& pool) {
  const std::string x = display::to_unicode_string(pool, var);
  const std::string_view domain = tessaryn::domain_name(pool.node(var).kind() == Kind::Symbol ? pool.node(var).domain()
                                                                                              : Domain::Real);
  if (c.principal && c.principal->branch) {
    const transcendental::PrincipalBranch& b = *c.principal->branch;
    const bool lambert = b.inverse == transcendental::Inverse::LambertW;
    const std::vector<ExprId> ids{lambert ? pool.mul({b.argument, b.kernel}) : b.kernel, b.level,
                                  c.principal->value};
    const std::expected<std::vector<Derived>, budget::BudgetError> s = engine::simplify_batch_or_stop(ids, pool);
    if (!s) return std::unexpected(s.error());
    WarningTexts texts(pool);
    const std::string lhs = texts((*s)[0].value), level = texts((*s)[1].value), value = texts((*s)[2].value);
    if (texts.stop()) return std::unexpected(*texts.stop());
    return fmt::format(
        "solve found no real solution: {} = {} holds for no real {}, but complex solutions exist, the principal one "
        "{} = {}; solve gives the real solutions of the unknown {} of domain {} only, and returned []; declare {} "
        "with Domain.Complex to get the complex solutions",
        lhs, level, x, x, value, x, domain, x);
  }
  // A kernel polynomial whose roots are not real: the complex solutions are
  // not formed in closed form, so no domain brings them.
  const std::expected<std::vector<Derived>, budget::BudgetError> s =
      engine::simplify_batch_or_stop(std::vector<ExprId>{*c.kernel}, pool);
  if (!s) return std::unexpected(s.error());
  const std::expected<std::string, budget::BudgetError> kernel = warning_text((*s)[0].value, pool);
  if (!kernel) return std::unexpected(kernel.error());
  return fmt::format(
      "solve found no real solution: the equation is a polynomial in {} whose roots are not real, so no real {} "
      "solves it; complex solutions exist, which solve does not give in closed form, and it returned []",
      *kernel, x);
}

constexpr Param kSolveParams[] = {
    {"equations", true}, {"vars", true}, {"numeric", false, true}, {"method", false, true}};
constexpr ArgSpec kSolveArgs{"solve()", kSolveParams};

void store_conditions(const std::vector<AssumptionFact>& facts, const ExprPool& pool) {
  std::vector<std::string> texts;
  for (const AssumptionFact& f : facts) texts.push_back(f.to_string(pool));
  replace_thread_notes(ThreadNotes::Solve, std::move(texts));
}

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
  if (!distinct_variables("solve", var_ids, pool)) return nullptr;
  if (method != "homotopy" && method != "groebner")
    return solve_value_error("unknown solve method: " + quoted(method) + " (expected 'groebner' or 'homotopy')"),
           nullptr;
  const std::vector<Domain> domains = solver::declared_domains(var_ids, pool);
  // The homotopy route (floats, whatever numeric says), after the
  // conditions `earlier` of a failed exact solve that hands over.
  auto by_homotopy = [&](const std::vector<AssumptionFact>& earlier) -> PyObject* {
    auto h = without_gil([&] { return solver::solve_by_homotopy(eq_ids, var_ids, pool, earlier); });
    if (!h) return homotopy_error_to_pyerr(h.error()), nullptr;
    store_conditions(h->side_conditions, pool);
    const homotopy::HomotopyStats& stats = h->stats;
    Ref list = Ref::steal(list_from(h->solutions, [&](const homotopy::CertifiedSolution& s) {
      Ref d = Ref::steal(PyDict_New());
      if (!d) return Ref();
      for (std::size_t i = 0; i < var_ids.size(); ++i) {
        Ref f = Ref::steal(PyFloat_FromDouble(s.coordinates[i]));
        if (!f || PyDict_SetItem(d.get(), vars->items[i], f.get()) != 0) return Ref();
      }
      return d;
    }));
    if (!list) return nullptr;
    // The homotopy answer holds the real endpoints only: the non-real ones
    // left out, and paths that never reached t = 1 (whose solutions may be
    // missing, unless every root was certified), are said.
    std::string text;
    if (stats.non_real > 0)
      text = fmt::format(
          "solve left out {} solution{} with a coordinate that is not real ({}): the homotopy route "
          "(numeric=True past degree 2, or method=\"homotopy\") lists the real solutions as floats",
          stats.non_real, stats.non_real == 1 ? "" : "s",
          stats.complete ? "roots off the real line, each certified in a box of its own"
                         : "distinct endpoints of the homotopy paths off the real line");
    if (stats.reached < stats.paths && !stats.complete)
      text += fmt::format("{}{} of the {} continuation paths did not reach t = 1, so solutions may be missing",
                          text.empty() ? "solve: " : "; ", stats.paths - stats.reached, stats.paths);
    if (stats.merged > 0)
      text += fmt::format("{}{}", text.empty() ? "solve: " : "; ", homotopy_merged_text(stats.merged));
    // One unknown: as many paths as the degree, so fewer distinct endpoints
    // than paths mean a multiple root, or roots the paths did not tell apart
    // (one of them possibly missing), unless every root was certified.
    const std::size_t distinct = h->solutions.size() + static_cast<std::size_t>(stats.non_real);
    if (var_ids.size() == 1 && !stats.complete && stats.reached == stats.paths && distinct < stats.paths)
      text += fmt::format(
          "{}the {} continuation paths ended at {} distinct points: a solution is multiple, or solutions closer "
          "than the paths tell apart came out as one and some may be missing",
          text.empty() ? "solve: " : "; ", stats.paths, distinct);
    // A real endpoint without a certified box may be a multiple root, or
    // stand for roots that doubles cannot tell apart (a pair off the real
    // line among them): it is answered, and said.
    const std::size_t unsure = static_cast<std::size_t>(std::count_if(
        h->solutions.begin(), h->solutions.end(),
        [](const homotopy::CertifiedSolution& s) { return s.enclosures.empty(); }));
    if (unsure > 0)
      text += fmt::format(
          "{}{} of the {} real solution{} could not be certified in a box holding exactly one root (a multiple "
          "root, or roots closer than doubles tell apart, which may also be a pair off the real line)",
          text.empty() ? "solve: " : "; ", unsure, h->solutions.size(), h->solutions.size() == 1 ? "" : "s");
    if (!text.empty() && PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) return nullptr;
    return list.release();
  };
  if (method == "homotopy") return by_homotopy({});

  // One equation in one variable: the closed forms of the transcendental
  // shapes first, kept by the unknown's domain in the core
  // (solver::keep_transcendental_in_domain); a principal value outside the
  // domain beside other solutions that may lie in it refuses the call
  // (E-SOLVE-006). A solution taken on a principal branch is reported by a
  // warning naming the other solutions.
  if (eq_ids.size() == 1 && var_ids.size() == 1) {
    auto answer =
        without_gil([&] { return transcendental::solve_transcendental(eq_ids[0], var_ids[0], pool); });
    if (answer && answer->complex_only) {
      // A real unknown, no real solution, complex ones: [] and the warning.
      store_conditions({}, pool);
      const std::expected<std::string, budget::BudgetError> text =
          without_gil([&] { return complex_only_warning(*answer->complex_only, var_ids[0], pool); });
      if (!text) return budget_refusal(text.error());
      Ref list = Ref::steal(PyList_New(0));
      if (!list || PyErr_WarnEx(PyExc_UserWarning, text->c_str(), 1) != 0) return nullptr;
      return list.release();
    }
    if (answer) {
      auto in_domain = without_gil(
          [&] { return solver::keep_transcendental_in_domain(answer->solutions, var_ids[0], domains[0], pool); });
      if (!in_domain) return budget_refusal(in_domain.error());
      if (in_domain->outside_principal) {
        const std::string var = display::to_unicode_string(pool, var_ids[0]);
        const std::expected<std::string, budget::BudgetError> value =
            without_gil([&]() -> std::expected<std::string, budget::BudgetError> {
              const std::expected<std::vector<Derived>, budget::BudgetError> s =
                  engine::simplify_batch_or_stop(std::vector<ExprId>{*in_domain->outside_principal}, pool);
              if (!s) return std::unexpected(s.error());
              return warning_text((*s)[0].value, pool);
            });
        if (!value) return budget_refusal(value.error());
        store_conditions({}, pool);
        const std::string_view domain = tessaryn::domain_name(domains[0]);
        return raise_catalogued(Exc::SolverError, "E-SOLVE-006", {var, *value, domain, var}), nullptr;
      }
      store_conditions(in_domain->side_conditions, pool);
      const std::vector<transcendental::Solution>& kept = in_domain->solutions;
      std::vector<solver::Tuple> tuples;
      std::vector<bool> non_real;
      for (const transcendental::Solution& v : kept) {
        tuples.push_back({v.value});
        non_real.push_back(v.non_real);
      }
      Ref list =
          Ref::steal(solve_result_to_python(tuples, var_ids, vars->items, numeric, pool_obj, pool, non_real));
      if (!list) return nullptr;
      for (const transcendental::Solution& v : kept) {
        if (!v.branch) continue;
        const std::expected<std::string, budget::BudgetError> text =
            without_gil([&] { return principal_branch_warning(*v.branch, pool); });
        if (!text) return budget_refusal(text.error());
        if (PyErr_WarnEx(PyExc_UserWarning, text->c_str(), 1) != 0) return nullptr;
      }
      return list.release();
    }
  }
  auto r = without_gil([&] { return solver::solve(eq_ids, var_ids, pool); });
  // The conditions of the solve, whether it answered or failed.
  store_conditions(r ? r->side_conditions : r.error().side_conditions, pool);
  if (!r) {
    const auto& cause = r.error().cause;
    if (auto* b = std::get_if<budget::BudgetError>(&cause)) return budget_refusal(*b);
    if (auto* u = std::get_if<UndefinedEquation>(&cause))
      return raise_core_error(Exc::SolverError, *u), nullptr;
    if (solver::hands_over_to_homotopy(r.error(), numeric)) return by_homotopy(r.error().side_conditions);
    return raise_core_error(Exc::SolverError, std::get<SolverError>(cause)), nullptr;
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
                     "Solves the polynomial or rational system `equations` (each expression e stands for e = 0; an "
                     "equation object a = b is refused with E-SOLVE-001: pass a - b) for `vars`, each named once "
                     "(ValueError otherwise): a list of dicts mapping each variable to an exact value (a float with "
                     "numeric=True), [] when there is no solution, or the reduced lex GroebnerBasis (over vars "
                     "followed by the other symbols) when no finite list of closed forms is found. Every "
                     "univariate step must have degree at most 2, or rational coefficients and factors over Q of "
                     "degree at most 2 (SolverError E-SOLVE-002 otherwise; with numeric=True homotopy "
                     "continuation answers instead, as with method=\"homotopy\", and a UserWarning says when "
                     "close roots may have been merged into one, how many real solutions could not be "
                     "certified in a box holding exactly one root, and when the paths of one unknown ended at "
                     "fewer distinct points than its degree). The "
                     "expressions assumed non-zero, and the values assumed to lie in their unknown's domain, are "
                     "listed by solve_side_conditions().\n\n"
                     "Domains: a value outside the domain declared for its unknown is no solution. Positive, "
                     "NonNegative and Integer admit real values only (> 0, >= 0, an integer), NonZero every value "
                     "but 0, Real and Complex every value (an unknown of the default domain Real keeps the complex "
                     "roots of a polynomial; the transcendental shapes below give it real solutions only). A "
                     "solution with a value decided to lie outside is left out; one whose "
                     "membership is not decided (it depends on a parameter, or neither its exact value, its "
                     "simplified form, its sign nor a ball settles it) is kept, and \"value \u2208 Domain\" is "
                     "listed by solve_side_conditions(). A GroebnerBasis answer does not apply the domains. On the "
                     "homotopy route a float is decided by its certified enclosure, else within 1e-6 of its size, "
                     "and the condition is written with the float.\n\n"
                     "numeric=True gives the real solutions as floats: a solution with a coordinate that is not "
                     "real is left out and a UserWarning says how many were; a value that has no float (it "
                     "depends on another symbol) is refused with E-SOLVE-007.\n\n"
                     "One equation in one variable that is affine in sin, cos or tan of an affine argument, of "
                     "the Lambert shape a*x*exp(x) + b, or of degree at most 2 in a single exp or log kernel with "
                     "rational roots (exp(k*u) for a positive integer k counts as exp(u)**k, so exp(2*x) - "
                     "3*exp(x) + 2 is a quadratic in exp(x)), is solved in closed form on the principal branch of the inverse (asin, acos, "
                     "atan, lambert_w, log). An unknown of a real domain (Real, the default, Positive, NonNegative, "
                     "Integer) gets real solutions only here: where the equation has no real solution the result "
                     "is [], and where it has complex ones a UserWarning says that no solution is real, names the "
                     "principal complex one, and that declaring the unknown with Domain.Complex gives the complex "
                     "solutions (cos(x) - 2, x*exp(x) + 1, exp(x) + 1 and exp(2*x) + 1 give [] with that warning; "
                     "a kernel argument with complex constants, not real for a real unknown, keeps the principal "
                     "value). "
                     "An unknown of domain Complex or NonZero gets the principal complex value instead (sin(w) = 2 "
                     "gives asin(2), exp(w) = -1 gives log(-1) = i*pi, w*exp(w) = -1 gives lambert_w(-1)). Where a "
                     "solution is given, the list holds the principal value only, not the solution set, and a "
                     "UserWarning names the other solutions (sin(x) = 1/2 gives asin(1/2) and names pi - asin(1/2) "
                     "+ 2*pi*n and asin(1/2) + 2*pi*n). Not so for exp(x) = c > 0 and log(x) = c of a real "
                     "unknown, whose one real solution log(c) or exp(c) comes without a warning; for an unknown of "
                     "domain Complex or NonZero the warning of exp(w) = c and of the Lambert shape names the "
                     "complex solutions as well. [] without a warning means that no solution exists (exp(x) = 0). "
                     "A real principal value outside the unknown's domain is left out when no other solution of "
                     "the domain exists, and the call is refused with E-SOLVE-006 when other solutions may lie in "
                     "the domain (sin(x) = -1/2 for a Positive x). A kernel polynomial whose roots are irrational "
                     "goes to the polynomial road, which refuses it with E-SOLVE-001; one whose roots are not real "
                     "gives [] with a warning for a real unknown (its complex solutions are not formed in closed "
                     "form) and goes to the polynomial road for a Complex or NonZero one.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x, y = pool.symbol(\"x\"), pool.symbol(\"y\")\n"
                     "    >>> print(tessaryn.solve([x**2 - 4], [x]))\n"
                     "    [{x: 2}, {x: -2}]\n"
                     "    >>> print(tessaryn.solve([x + y - 3, x - y - 1], [x, y]))\n"
                     "    [{x: 2, y: 1}]\n");

TESSARYN_PY_FUNCTION(solve_side_conditions, py_solve_side_conditions,
                     "solve_side_conditions()\n--\n\n"
                     "The conditions (\"a ≠ 0\") the last solve on this thread relied on, as a list of str.");

}  // namespace tessaryn::lib

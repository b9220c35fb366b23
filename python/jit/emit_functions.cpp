// The module functions horner, emit_c, emit_c_expr and emit_c_vec: Horner
// forms and C source of expressions. Every name that goes into the C text
// is checked by the emitters (ValueError naming it otherwise).
#include <functional>
#include <string>
#include <vector>

#include "horner/horner.h"
#include "expr/args.h"
#include "jit/emit_args.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {

constexpr Param kHornerParams[] = {{"expr", true}, {"var", true}};
constexpr ArgSpec kHornerArgs{"horner()", kHornerParams};

// Converts both arguments, makes sure they share a pool, borrows that pool and leaves the work to
// horner_form. The resulting id is wrapped with expr's pool object, because the new form lives in
// the same pool as its input.
PyObject* py_horner(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<2>(kHornerArgs, args, kwargs);
  if (!a) return nullptr;
  auto& [expr, var] = *a;
  // Only expr's pool is handed to the core, and an id has a meaning only within its own pool:
  // var.id from another pool would name an unrelated node.
  if (!check_same_pool("horner", {{"expr", expr.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  Borrow borrow;
  // The borrow is a local of the whole function, so it also covers the stretch without the
  // interpreter lock, when other Python threads can run.
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  // Without the lock: a large polynomial takes long to convert and build,
  // and Ctrl-C reaches the budget polls.
  auto r = without_gil([&] { return horner::horner_form(expr.id, var.id, pool); });
  if (!r) {
    // The error is a variant: a budget stop is raised as such, and the rest is read as a
    // ConversionError. std::get throws on any other alternative, so a further error type needs its
    // own branch before this point.
    if (const auto* stop = std::get_if<budget::BudgetError>(&r.error())) return raise_budget_stop(*stop), nullptr;
    return raise_value_error(std::get<poly::ConversionError>(r.error()).message()), nullptr;
  }
  return wrap_expr(expr.pool.get(), *r);
}

// Entries without true are optional: they arrive as nullptr when left out, and the function then
// keeps its default. The position in this table is the index into a, so reordering the entries
// means changing each a[i] below.
constexpr Param kEmitCParams[] = {{"expr", true}, {"var", true}, {"var_name"}, {"fn_name"}};
constexpr ArgSpec kEmitCArgs{"emit_c()", kEmitCParams};

// Accepts the variable alone or in a one-element sequence. The two names are converted before the
// variable is looked at, so a bad var_name is reported ahead of a bad var.
PyObject* py_emit_c(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEmitCArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  std::string var_name = "x", fn_name = "eval_poly";
  if (a[2] != nullptr) {
    auto s = extract_str(a[2], "var_name");
    if (!s) return nullptr;
    var_name = *s;
  }
  if (a[3] != nullptr) {
    auto s = extract_str(a[3], "fn_name");
    if (!s) return nullptr;
    fn_name = *s;
  }
  // Remembered because the vector no longer shows whether var came alone or in a sequence, and the
  // pool check labels the two cases differently.
  const bool single = is_expr_object(a[1]);
  jit_args::ExprList vars = jit_args::expr_or_sequence(a[1]);
  // Must come before the ok test: a lone Expr that failed to convert also has ok false, and the
  // TypeError below would overwrite its more exact error.
  if (PyErr_Occurred()) return nullptr;
  if (!vars.ok) {
    PyErr_SetString(PyExc_TypeError,
                    "var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, "
                    "e.g. emit_c(expr, x) or emit_c(expr, [x])");
    return nullptr;
  }
  PoolCheck check("emit_c");
  check.visit("expr", expr->pool.get());
  for (const ExprRef& v : vars.items) check.visit(single ? "e" : "seq", v.pool.get());
  // The pools are compared before the length, so a two-element list holding an Expr of another
  // pool is reported as a pool mismatch and not as a wrong length.
  if (!check.finish()) return nullptr;
  // Catches the empty sequence as well as a long one: [] gives "length 0" and [x, y] gives "length
  // 2". The emitter call below relies on this when it reads items[0].
  if (vars.items.size() != 1) {
    PyErr_Format(PyExc_TypeError,
                 "var must be a single Expr (or a one-element list/tuple); got a sequence of length %zd. emit_c "
                 "only supports univariate polynomials.",
                 static_cast<Py_ssize_t>(vars.items.size()));
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  auto r = without_gil([&] { return horner::emit_c(expr->id, vars.items[0].id, var_name, fn_name, pool); });
  if (!r) {
    if (const auto* stop = std::get_if<budget::BudgetError>(&r.error())) return raise_budget_stop(*stop), nullptr;
    return raise_value_error(horner::message_of(r.error())), nullptr;
  }
  return PyUnicode_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()));
}

// The variables and their C names of emit_c_expr and emit_c_vec, after the
// pool check of the variables against `pool_object`.
struct Variables {
  // Runs parallel to names: names[i] is the C name of ids[i], and variables() returns the two only
  // with equal lengths.
  std::vector<ExprId> ids;
  std::vector<std::string> names;
};

// Converts the variables, adds them to the caller's pool check, runs before_names and only then
// settles the names. The pool must be borrowed by the time symbol names are read: emit_c_expr
// takes the borrow inside before_names, while emit_c_vec already holds it. With run_pool_check
// false the pools are visited, but finish is left to the caller.
std::optional<Variables> variables(PyObject* vars_obj, PyObject* names_obj, PoolCheck& check, const ExprPool* pool,
                                   bool run_pool_check, const std::function<bool()>& before_names) {
  jit_args::ExprList vars = jit_args::expr_or_sequence(vars_obj);
  // An error pending from a lone Expr is passed on as it is, before the general message could
  // replace it.
  if (PyErr_Occurred()) return std::nullopt;
  if (!vars.ok) {
    PyErr_SetString(PyExc_TypeError, "vars must be an Expr or a list of Expr");
    return std::nullopt;
  }
  // The variables are as many as the caller gives: each pass over them polls
  // (conversion_may_go_on).
  for (const ExprRef& v : vars.items) {
    if (!conversion_may_go_on()) return std::nullopt;
    check.visit("vars", v.pool.get());
  }
  if (run_pool_check && !check.finish()) return std::nullopt;
  if (!before_names()) return std::nullopt;
  std::optional<std::vector<std::string>> names;
  // None or a missing argument leaves names empty, which selects the symbol names below. An empty
  // list is different: it counts as zero names and fails the length test unless there are no
  // variables either.
  if (!jit_args::names_argument(names_obj, names)) {
    PyErr_SetString(PyExc_TypeError, "var_names must be a str or list of str");
    return std::nullopt;
  }
  Variables out;
  out.ids.reserve(vars.items.size());
  for (const ExprRef& v : vars.items) out.ids.push_back(v.id);
  if (names) {
    // A single str counts as one name, so vars=[x, y] with var_names="xy" is refused with "got 2
    // and 1".
    if (names->size() != out.ids.size()) {
      raise_value_error("vars and var_names must have the same length (got " + std::to_string(out.ids.size()) + " and " +
                  std::to_string(names->size()) + ")");
      return std::nullopt;
    }
    out.names = std::move(*names);
  } else {
    out.names.reserve(out.ids.size());
    for (ExprId id : out.ids) {
      if (!conversion_may_go_on()) return std::nullopt;
      auto n = pool->symbol_name(id);
      // A variable that is not a symbol has no name of its own; the emitter
      // refuses the empty name with its identifier message.
      out.names.push_back(n ? *n : std::string());
    }
  }
  return out;
}

constexpr Param kEmitExprParams[] = {{"expr", true}, {"vars", true}, {"var_names"}, {"fn_name"}};
constexpr ArgSpec kEmitExprArgs{"emit_c_expr()", kEmitExprParams};

// The checks run in a fixed order, which decides the error a caller sees when several arguments
// are bad: expr, fn_name, the variables, their pools, the borrow, the depth, and the variable
// names last.
PyObject* py_emit_c_expr(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEmitExprArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  std::string fn_name = "f";
  if (a[3] != nullptr) {
    auto s = extract_str(a[3], "fn_name");
    if (!s) return nullptr;
    fn_name = *s;
  }
  PoolCheck check("emit_c_expr");
  check.visit("expr", expr->pool.get());
  const ExprPool& pool = expr->core();
  // Declared outside the lambda that acquires it, so the borrow outlasts variables() and still
  // holds while the C text is emitted.
  Borrow borrow;
  auto vars = variables(a[1], a[2], check, &pool, true, [&] {
    if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return false;
    return check_depth(pool, expr->id);
  });
  if (!vars) return nullptr;
  const ExprId e = expr->id;
  auto r = without_gil([&] { return horner::emit_c_functions(e, vars->ids, vars->names, fn_name, pool); });
  if (!r) {
    // A null budget_refusal means an ordinary refusal, such as an unusable name, which becomes a
    // ValueError with the emitter's message.
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return raise_budget_stop(*stop), nullptr;
    return raise_value_error(r.error().message()), nullptr;
  }
  return PyUnicode_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()));
}

constexpr Param kEmitVecParams[] = {{"exprs", true}, {"vars", true}, {"var_names"}, {"fn_name"}};
constexpr ArgSpec kEmitVecArgs{"emit_c_vec()", kEmitVecParams};

// Differs from emit_c_expr in its order: the pool is borrowed and the depth of all expressions
// checked before vars is read, so an expression that fails the depth check is reported ahead of a
// bad vars.
PyObject* py_emit_c_vec(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEmitVecArgs, args, kwargs, a)) return nullptr;
  auto exprs = jit_args::expr_sequence_argument(a[0], "exprs", false);
  if (!exprs) return nullptr;
  std::string fn_name = "eval_vec";
  if (a[3] != nullptr) {
    auto s = extract_str(a[3], "fn_name");
    if (!s) return nullptr;
    fn_name = *s;
  }
  PoolCheck check("emit_c_vec");
  for (const ExprRef& e : *exprs) {
    if (!conversion_may_go_on()) return nullptr;
    check.visit("exprs", e.pool.get());
  }
  // Settles the expressions' pools among themselves first, since the pool of the first one stands
  // for all of them from here on. The same check object then goes to variables(), which adds the
  // variables and finishes it again.
  if (!check.finish()) return nullptr;
  // An empty sequence converts without error, so it has to be refused here, before element 0
  // supplies the pool.
  if (exprs->empty()) return raise_value_error("emit_c_vec requires at least one expression"), nullptr;
  const ExprPool& pool = (*exprs)[0].core();
  std::vector<ExprId> ids;
  ids.reserve(exprs->size());
  // Keeps the order of exprs, because the position of an id decides which out[i] its value is
  // written to.
  for (const ExprRef& e : *exprs) ids.push_back(e.id);
  Borrow borrow;
  if (!borrow.acquire((*exprs)[0].pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  if (!check_depth_all(pool, ids)) return nullptr;
  // The callback has nothing left to do, as the borrow and the depth check are already done.
  auto vars = variables(a[1], a[2], check, &pool, true, [] { return true; });
  if (!vars) return nullptr;
  auto r = without_gil([&] { return horner::emit_c_vector(ids, vars->ids, vars->names, fn_name, pool); });
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return raise_budget_stop(*stop), nullptr;
    return raise_value_error(r.error().message()), nullptr;
  }
  return PyUnicode_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size()));
}

}  // namespace

TESSARYN_PY_FUNCTION(horner, py_horner,
                     "horner(expr, var)\n--\n\n"
                     "The Horner form a0 + var*(a1 + var*(...)) of `expr`, a polynomial in `var` with integer "
                     "coefficients (zero coefficients kept). ValueError for any other expression.");
TESSARYN_PY_FUNCTION(emit_c, py_emit_c,
                     "emit_c(expr, var, var_name=\"x\", fn_name=\"eval_poly\")\n--\n\n"
                     "C source of a function double fn_name(double var_name) that evaluates the integer "
                     "polynomial `expr` in `var` in Horner form. The names must be C identifiers.");
TESSARYN_PY_FUNCTION(emit_c_expr, py_emit_c_expr,
                     "emit_c_expr(expr, vars, var_names=None, fn_name=\"f\")\n--\n\n"
                     "C source (needing only <math.h>) of a function returning the double value of `expr` over "
                     "the variables `vars` (an Expr or a list), named by `var_names` or by their symbol names. "
                     "ValueError for names that are not usable C identifiers, unlisted symbols, functions "
                     "without a <math.h> equivalent and node kinds C cannot express.");
TESSARYN_PY_FUNCTION(emit_c_vec, py_emit_c_vec,
                     "emit_c_vec(exprs, vars, var_names=None, fn_name=\"eval_vec\")\n--\n\n"
                     "C source of a function void fn_name(double v0, ..., double *out) writing the value of the "
                     "i-th expression of `exprs` into out[i]; sub-expressions shared by the outputs are computed "
                     "once.");

}  // namespace tessaryn::lib

// The module functions to_stablehlo, plot_dot and plot_svg.
#include <string>
#include <vector>

#include "expr/args.h"
#include "jit/emit_args.h"
#include "jit/plot.h"
#include "lib/call.h"
#include "lib/registry.h"
#include "stablehlo/stablehlo.h"
#include "lib/py_text.h"

namespace tessaryn::lib {
namespace {

constexpr Param kHloParams[] = {{"expr", true}, {"inputs", true}, {"fn_name"}};
constexpr ArgSpec kHloArgs{"to_stablehlo()", kHloParams};

// Follows the same path as the C emitters, but inputs must be a list or tuple: a lone Expr is
// refused, even for a function of one variable.
PyObject* py_to_stablehlo(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHloArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto inputs = jit_args::expr_sequence_argument(a[1], "inputs", false);
  if (!inputs) return nullptr;
  std::string fn_name = "tessaryn_fn";
  if (a[2] != nullptr) {
    auto s = extract_str(a[2], "fn_name");
    if (!s) return nullptr;
    fn_name = *s;
  }
  PoolCheck check("to_stablehlo");
  check.visit("expr", expr->pool.get());
  for (const ExprRef& r : *inputs) check.visit("inputs", r.pool.get());
  // One check covers expr and all inputs, because print_module receives bare ids together with
  // expr's pool only.
  if (!check.finish()) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  std::vector<ExprId> ids;
  // The ids keep the caller's order of inputs, and repeated inputs are passed on as they are.
  for (const ExprRef& r : *inputs) ids.push_back(r.id);
  const ExprId eid = expr->id;
  auto r = without_gil([&] { return stablehlo::print_module(eid, ids, fn_name, pool); });
  if (!r) {
    // The error is plain text here, with no separate budget case, so each refusal of the printer
    // becomes a ValueError.
    PyErr_SetString(PyExc_ValueError, r.error().c_str());
    return nullptr;
  }
  return str_from_utf8(*r);
}

constexpr Param kDotParams[] = {{"expr", true}};
constexpr ArgSpec kDotArgs{"plot_dot()", kDotParams};

// Runs with the interpreter lock held throughout, and plot_dot hands back its text directly, so
// the checks before it are the only source of refusals apart from the final conversion to str.
PyObject* py_plot_dot(PyObject*, PyObject* args, PyObject* kwargs) {
  auto a = extract_expr_arguments<1>(kDotArgs, args, kwargs);
  if (!a) return nullptr;
  const ExprRef& expr = (*a)[0];
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  if (!check_depth(expr.core(), expr.id)) return nullptr;
  return str_from_utf8(plot::plot_dot(expr.id, expr.core()));
}

constexpr Param kSvgParams[] = {{"expr", true}, {"var", true},    {"lo", true},    {"hi", true},
                                {"width"},      {"height"},       {"n_pts"},       {"padding"}};
constexpr ArgSpec kSvgArgs{"plot_svg()", kSvgParams};

// Converts and limits the arguments first, then borrows the pool and samples without the
// interpreter lock. The ends lo and hi are only converted here: equal or non-finite ends reach
// plot_svg, whose refusal comes back as a ValueError.
PyObject* py_plot_svg(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSvgArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  auto lo = extract_f64(a[2], "lo");
  if (!lo) return nullptr;
  auto hi = extract_f64(a[3], "hi");
  if (!hi) return nullptr;
  // The three arrays run in parallel: defaults, positions in kSvgParams and names for messages.
  // Position 6, n_pts, is left out because it stays 64 bits wide and has a limit of its own.
  uint64_t dims[3] = {640, 400, 10};
  const int slots[3] = {4, 5, 7};
  const char* names[3] = {"width", "height", "padding"};
  for (int i = 0; i < 3; ++i) {
    // An argument that was left out keeps its default from dims.
    if (a[slots[i]] == nullptr) continue;
    auto v = extract_u64(a[slots[i]], names[i]);
    if (!v) return nullptr;
    // Tested while the value still has 64 bits, so the casts to uint32_t below lose nothing.
    // Without it a width of 4294967296 would silently become 0.
    if (*v > 0xFFFFFFFFu) {
      PyErr_Format(PyExc_OverflowError, "%s must fit in 32 bits", names[i]);
      return argument_error(names[i]), nullptr;
    }
    dims[i] = *v;
  }
  uint64_t n_pts = 300;
  if (a[6] != nullptr) {
    auto v = extract_u64(a[6], "n_pts");
    if (!v) return nullptr;
    n_pts = *v;
  }
  if (!check_same_pool("plot_svg", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  constexpr uint64_t kMaxPoints = 10000000;
  // Checked before the borrow and before any sampling: 10000000 points are accepted and 10000001
  // are refused. There is no lower limit here, so 0 goes on to plot_svg.
  if (n_pts > kMaxPoints) {
    PyErr_Format(PyExc_ValueError, "n_pts must be at most %llu (got %llu)", static_cast<unsigned long long>(kMaxPoints),
                 static_cast<unsigned long long>(n_pts));
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // Sampling up to 10^7 points takes seconds: the interpreter lock is
  // released while the plot polls the budget.
  const ExprId e = expr->id, v = var->id;
  const double from = *lo, to = *hi;
  // The lambda works on plain numbers, ids and the core pool and touches no Python object, as it
  // must while the interpreter lock is released.
  auto r = without_gil([&] {
    // The order differs from the Python signature only in types, not in position: n_pts goes in at
    // full width between the narrowed height and padding, so dims[2] comes after it.
    return plot::plot_svg(e, v, from, to, static_cast<uint32_t>(dims[0]), static_cast<uint32_t>(dims[1]), n_pts,
                          static_cast<uint32_t>(dims[2]), pool);
  });
  if (!r) {
    PyErr_SetString(PyExc_ValueError, r.error().c_str());
    return nullptr;
  }
  return str_from_utf8(*r);
}

}  // namespace

TESSARYN_PY_FUNCTION(to_stablehlo, py_to_stablehlo,
                     "to_stablehlo(expr, inputs, fn_name=\"tessaryn_fn\")\n--\n\n"
                     "The text of an MLIR module in the StableHLO dialect with one function of the inputs "
                     "(tensor<f64> scalars) returning `expr`; the empty string when some node has no StableHLO "
                     "lowering. ValueError for a function name that is not an MLIR symbol name.");
TESSARYN_PY_FUNCTION(plot_dot, py_plot_dot,
                     "plot_dot(expr)\n--\n\nThe expression DAG as a Graphviz DOT graph: one box per distinct node, "
                     "one edge per operand.");
TESSARYN_PY_FUNCTION(plot_svg, py_plot_svg,
                     "plot_svg(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)\n--\n\n"
                     "An SVG line plot of `expr` sampled at n_pts points of [lo, hi] (non-finite values dropped). "
                     "ValueError when lo = hi, when an end is not finite, or when 2 * padding leaves no drawing "
                     "area.");

}  // namespace tessaryn::lib

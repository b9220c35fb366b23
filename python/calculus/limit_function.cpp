// The module function limit: a one-variable limit, one- or two-sided, at a
// finite point or at ±∞, as a DerivedResult.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "calculus/limits.h"
#include "error_catalog/error_catalog.h"
#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/convert.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kLimitParams[] = {{"expr", true}, {"var", true}, {"point", true}, {"dir", false}};
constexpr ArgSpec kLimitArgs{"limit()", kLimitParams};

// "+" from above, "-" from below, "+-", "both" or the empty text two-sided
// (Unicode white space around is ignored). Any other text ("left", "right")
// is refused: taken as two-sided it would answer a one-sided question with a
// two-sided value, e.g. 0 for sqrt(x) at 0 "from the left", where the
// function has no real value.
std::optional<limits::LimitDirection> direction_of(std::string_view text) {
  text = trim_unicode_space(text);
  if (text == "+") return limits::LimitDirection::Plus;
  if (text == "-") return limits::LimitDirection::Minus;
  if (text == "+-" || text.empty() || text == "both") return limits::LimitDirection::Both;
  return std::nullopt;
}

PyObject* py_limit(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLimitArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  auto point = expr_argument(a[2], "point");
  if (!point) return nullptr;
  std::string dir_text = "+-";
  if (a[3] != nullptr) {
    auto t = extract_str(a[3], "dir");  // its TypeError names the argument
    if (!t) return nullptr;
    dir_text = std::string(*t);
  }
  if (!check_same_pool("limit", {{"expr", expr->pool.get()}, {"var", var->pool.get()}, {"point", point->pool.get()}}))
    return nullptr;
  const std::optional<limits::LimitDirection> dir = direction_of(dir_text);
  if (!dir) {
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("argument 'dir': the direction must be \"+\" (from above), \"-\" (from below) or "
                                "\"+-\" / None (two-sided), not '{}'",
                                dir_text)
                        .c_str());
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id) || !check_depth(pool, var->id) || !check_depth(pool, point->id)) return nullptr;
  if (!require_symbol("limit", "var", -1, pool, var->id)) return nullptr;
  const ExprId e = expr->id, v = var->id, p = point->id;
  const limits::LimitDirection direction = *dir;
  auto r = without_gil([&] { return limits::limit(e, v, p, direction, pool); });
  if (!r) {
    const limits::LimitError& err = r.error();
    // A stop raises its refusal as BudgetExceededError (a run that stopped
    // answers nothing else).
    if (err.budget_refusal()) return raise_core_error(Exc::LimitError, err), nullptr;
    if (err.kind() == limits::LimitError::Kind::CannotCompute) {
      if (auto note = limits::failure_note()) {
        // The parameter's sign is known and the expression's is not: the
        // remediation asks for the condition the message names.
        if (!note->above.empty())
          return raise_core_error_with(Exc::LimitError, "E-LIMIT-006", limits::unknown_sign_message(*note),
                                       error_catalog::raised_variant("E-LIMIT-006", "expression")),
                 nullptr;
        return raise_core_error(Exc::LimitError, "E-LIMIT-006", limits::unknown_sign_message(*note)), nullptr;
      }
    }
    return raise_core_error(Exc::LimitError, err), nullptr;
  }
  Derived d;
  d.value = *r;
  return wrap_derived_result(expr->pool.get(), std::move(d), lean::LimitClaim{e, v, p});
}

}  // namespace

TESSARYN_PY_FUNCTION(limit, py_limit,
                     "limit(expr, var, point, dir=None)\n--\n\n"
                     "The limit of `expr` as `var` tends to `point` (an Expr; pool.pos_infinity() and its negative "
                     "for ±∞), from above with dir \"+\", from below with \"-\", two-sided with None or \"+-\", as a "
                     "DerivedResult. LimitError when no rule decides it or the numeric check near the point "
                     "contradicts the value.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> print(tessaryn.limit(tessaryn.sin(x) / x, x, pool.integer(0)).value)\n"
                     "    1\n"
                     "    >>> print(tessaryn.limit((x + 1) / (2 * x), x, pool.pos_infinity()).value)\n"
                     "    1/2\n"
                     "    >>> print(tessaryn.limit(1 / x, x, pool.integer(0), \"+\").value)\n"
                     "    \u221e\n");

}  // namespace tessaryn::lib

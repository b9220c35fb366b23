// The helpers of gb_classes.h: term maps as expressions, the variable
// context of results, the conversions of SolverError.
#include <fmt/format.h>

#include <algorithm>

#include "groebner/gb_classes.h"
#include "kernel/display.h"
#include "lib/call.h"
#include "lib/errors.h"

namespace tessaryn::lib {

// Helpers that turn polynomial results back into expressions and check what the Python classes are
// given. A result being read back first settles its pool and slot names through the variable
// context, then builds its expressions in that pool. Index and duplicate checks run before any
// polynomial is touched. Those that refuse an argument leave a Python exception pending, while the
// term-map conversion only returns nothing, so its caller has to raise.
std::optional<ExprId> poly_terms_to_expr(std::span<const std::pair<groebner::Exponents, Integer>> terms,
                                         std::span<const ExprId> vars, ExprPool& pool) {
  std::size_t n = 0;
  for (const auto& [e, c] : terms) n = std::max(n, e.size());
  std::vector<groebner::GbTerm> gb;
  gb.reserve(terms.size());
  for (const auto& [e, c] : terms) {
    groebner::Exponents padded = e;
    // All terms must share one exponent length before they form a polynomial: [3] and [0, 2]
    // become [3, 0] and [0, 2].
    padded.resize(n, 0);
    gb.push_back(groebner::GbTerm{std::move(padded), Rational(c)});
  }
  return groebner::GbPoly::to_expr(groebner::GbPoly::from_terms(n, std::move(gb)), vars, pool);
}

std::optional<VariableContext> resolve_variable_context(std::span<PyObject* const> vars_items, PyObject* stored_pool,
                                                        std::span<const ExprId> stored_vars, const char* class_name) {
  // An empty sequence counts as none given. Otherwise the first element's pool stands for all of
  // them, so callers run their pool check before coming here.
  if (!vars_items.empty()) {
    VariableContext c;
    c.pool = Ref::borrow(PyExpr::value_of(vars_items[0]).pool);
    for (PyObject* item : vars_items) c.vars.push_back(PyExpr::value_of(item).id);
    return c;
  }
  if (stored_pool != nullptr) return VariableContext{Ref::borrow(stored_pool), {stored_vars.begin(), stored_vars.end()}};
  const std::string message =
      fmt::format("{} carries no variable context; pass vars=[...] naming exponent slots 0, 1, \u2026", class_name);
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return std::nullopt;
}

std::optional<std::size_t> basis_index(PyObject* index, Py_ssize_t len, const char* class_name) {
  if (!PyIndex_Check(index)) {
    const std::string m = fmt::format("'{}' object cannot be interpreted as an integer", python_type_name(index));
    PyErr_SetString(PyExc_TypeError, m.c_str());
    argument_error("index");
    return std::nullopt;
  }
  Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_OverflowError);
  // -1 is also a legal index, so only a pending exception tells a failed conversion apart from it.
  if (i == -1 && PyErr_Occurred()) {
    argument_error("index");
    return std::nullopt;
  }
  if (i < 0) i += len;
  // With len 3, -1 has become 2 and passes, while -4 has become -1 and is refused; an empty basis
  // refuses every index.
  if (i < 0 || i >= len) {
    PyErr_Format(PyExc_IndexError, "%s index out of range", class_name);
    return std::nullopt;
  }
  return static_cast<std::size_t>(i);
}

bool distinct_variables(const char* function, std::span<const ExprId> vars, const ExprPool& pool) {
  for (std::size_t i = 1; i < vars.size(); ++i) {
    // Each variable is searched among those before it, so [x, y, x] is reported at the second x.
    if (std::find(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(i), vars[i]) ==
        vars.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    const std::string name = display::to_unicode_string(pool, vars[i]);
    const std::string m =
        fmt::format("{}: the variable {} appears more than once in vars; list each variable once", function, name);
    PyErr_SetString(PyExc_ValueError, m.c_str());
    return false;
  }
  return true;
}

PyErrSet conversion_error_to_pyerr(const SolverError& error) {
  if (budget_error_to_pyerr()) return PyErrSet{};
  const std::string text = error.message();
  PyErr_SetString(PyExc_ValueError, text.c_str());
  return PyErrSet{};
}

}  // namespace tessaryn::lib

// The module function multilimit: a two-variable limit as a dict verdict.
#include "calculus/multilimit.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

constexpr Param kMultilimitParams[] = {{"f", true}, {"x", true}, {"y", true}, {"a", true}, {"b", true}};
constexpr ArgSpec kMultilimitArgs{"multilimit()", kMultilimitParams};

// Takes over the caller's reference to value: PyDict_SetItemString adds its own, so the one passed
// in is dropped whether or not the insertion worked. A null value means its constructor failed,
// and false is returned with that exception still pending, which lets calls be nested without
// checks in between.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  if (value == nullptr) return false;
  const int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}

PyObject* path_dict(PyObject* pool_object, const multilimit::PathValue& p) {
  PyObject* d = PyDict_New();
  if (d == nullptr) return nullptr;
  // The || chain stops at the first failure, so no further Python object is created while an
  // exception is pending.
  if (!set_item(d, "description", PyUnicode_FromStringAndSize(p.description.data(), static_cast<Py_ssize_t>(p.description.size()))) ||
      !set_item(d, "value", wrap_expr(pool_object, p.value)) ||
      !set_item(d, "value_numeric", PyFloat_FromDouble(p.value_numeric))) {
    Py_DECREF(d);
    return nullptr;
  }
  return d;
}

PyObject* py_multilimit(PyObject*, PyObject* args, PyObject* kwargs) {
  auto ops = extract_expr_arguments<5>(kMultilimitArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [f, x, y, a, b] = *ops;
  if (!check_same_pool("multilimit", {{"f", f.pool.get()}, {"x", x.pool.get()}, {"y", y.pool.get()},
                                      {"a", a.pool.get()}, {"b", b.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(f.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = f.core();
  // All five operands are depth-checked, the point's coordinates a and b included, since each may
  // be a whole expression.
  for (ExprId id : {f.id, x.id, y.id, a.id, b.id})
    if (!check_depth(pool, id)) return nullptr;
  const std::expected<multilimit::Verdict, budget::BudgetError> verdict =
      without_gil([&] { return multilimit::multilimit(f.id, x.id, y.id, a.id, b.id, pool); });
  // The error type is a budget stop alone. A limit that could not be settled is no error but the
  // Undecided status, returned as a normal dict.
  if (!verdict) return raise_budget_stop(verdict.error()), nullptr;
  const multilimit::Verdict& v = *verdict;
  PyObject* d = PyDict_New();
  if (d == nullptr) return nullptr;
  // Each case fills the same dict and records success in ok, so one exit below releases a partly
  // filled dict.
  bool ok = true;
  switch (v.status) {
    case multilimit::Verdict::Status::Value:
      ok = set_item(d, "status", PyUnicode_FromString("value")) && set_item(d, "value", wrap_expr(f.pool.get(), v.value));
      break;
    case multilimit::Verdict::Status::Dne:
      // Dne dereferences both paths, so a verdict with this status must carry path_a and path_b. A
      // path_dict that fails returns null, which set_item turns into false.
      ok = set_item(d, "status", PyUnicode_FromString("dne")) && set_item(d, "path_a", path_dict(f.pool.get(), *v.path_a)) &&
           set_item(d, "path_b", path_dict(f.pool.get(), *v.path_b));
      break;
    case multilimit::Verdict::Status::Undecided: ok = set_item(d, "status", PyUnicode_FromString("undecided")); break;
  }
  if (!ok) {
    Py_DECREF(d);
    return nullptr;
  }
  return d;
}

}  // namespace

TESSARYN_PY_FUNCTION(multilimit, py_multilimit,
                     "multilimit(f, x, y, a, b)\n--\n\n"
                     "The limit of f as (x, y) -> (a, b), as a dict: {'status': 'value', 'value': Expr}, "
                     "{'status': 'dne', 'path_a': …, 'path_b': …} with two approach paths of different values, or "
                     "{'status': 'undecided'}. Numeric and heuristic: sample rings, ten paths, a radial check.");

}  // namespace tessaryn::lib

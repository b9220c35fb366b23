// The module function subs: substitution of sub-expressions, with the
// comparisons that become decidable folded.
#include <optional>

#include "ball/predicate.h"
#include "expr/args.h"
#include "kernel/substitute.h"
#include "lib/call.h"
#include "lib/registry.h"

namespace tessaryn::lib {

namespace {

// Whether id surely holds no comparison or piecewise node where
// fold_decided_predicates would look (through sums, products, powers and
// function arguments), which then answers id itself. Looks at no more than
// 64 nodes, counted with repetition; a larger expression is folded.
bool surely_nothing_to_fold(const ExprPool& pool, ExprId id) {
  ExprId stack[64];
  std::size_t top = 0, seen = 0;
  stack[top++] = id;
  while (top > 0) {
    if (++seen > 64) return false;
    const ExprData& n = pool.node(stack[--top]);
    switch (n.kind()) {
      case Kind::Predicate:
      case Kind::Piecewise:
        return false;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
      case Kind::Func:
        for (ExprId c : n.ids()) {
          if (top == std::size(stack)) return false;
          stack[top++] = c;
        }
        break;
      default:
        break;  // numbers, symbols, and binders whose operands stay as they are
    }
  }
  return true;
}

constexpr Param kSubsParams[] = {{"expr", true}, {"mapping", true}};
constexpr ArgSpec kSubsArgs{"subs()", kSubsParams};

PyObject* subs_matched(const Args& a);

// Called with the vectorcall convention: subs(expr, mapping) is matched here
// without building an argument tuple; every other form goes through
// extract_arguments.
PyObject* py_subs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args a;
  if (nargs == 2 && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) {
    // What extract_arguments matches for subs(expr, mapping).
    a.slot[0] = args[0];
    a.slot[1] = args[1];
    return subs_matched(a);
  }
  std::optional<PackedArguments> packed = pack_arguments(args, nargs, kwnames);
  if (!packed) return nullptr;
  if (!extract_arguments(kSubsArgs, packed->args.get(), packed->kwargs.get(), a)) return nullptr;
  return subs_matched(a);
}

PyObject* subs_matched(const Args& a) {
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  PyObject* mapping = a[1];
  if (!PyDict_Check(mapping)) return downcast_error(mapping, "PyDict"), argument_error("mapping"), nullptr;
  PyObject* pool_object = expr->pool.get();
  SubstMap map;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  const Py_ssize_t size = PyDict_Size(mapping);
  // The checks of Python's own dict iteration: a conversion may run Python
  // code that changes the dict, its size (checked after each item) or its
  // keys (more items met than it had).
  Py_ssize_t left = size;
  while (PyDict_Next(mapping, &pos, &key, &value)) {
    if (!conversion_may_go_on()) return nullptr;
    if (left-- == 0) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return nullptr;
    }
    Ref k = Ref::borrow(key), v = Ref::borrow(value);
    auto kid = expr_id_in_pool(pool_object, k.get());
    if (!kid) return nullptr;
    auto vid = expr_id_in_pool(pool_object, v.get());
    if (!vid) return nullptr;
    if (PyDict_Size(mapping) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return nullptr;
    }
    map.insert_or_assign(*kid, *vid);
  }
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // The walks poll the budget; a stop leaves its refusal pending, which the
  // call's guard raises in place of the result.
  const ExprId root = expr->id;
  const std::optional<ExprId> r = without_gil([&]() -> std::optional<ExprId> {
    const std::optional<ExprId> s = substitute_polled(pool, root, map);
    if (!s) return std::nullopt;
    return surely_nothing_to_fold(pool, *s) ? *s : eval_const::fold_decided_predicates(pool, *s);
  });
  if (!r) return nullptr;
  return wrap_expr(pool_object, *r);
}

}  // namespace

TESSARYN_PY_FUNCTION(subs, py_subs,
                     "subs(expr, mapping)\n--\n\n"
                     "`expr` with every sub-expression that is a key of the dict `mapping` replaced by its "
                     "value (numbers are accepted and converted); comparisons that become decidable are "
                     "folded to True or False. Bound variables of quantifiers and root sums are not "
                     "replaced.");

}  // namespace tessaryn::lib

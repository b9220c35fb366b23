/*
 * Moves expressions between Python objects and pool-and-id pairs, and refuses those nested too
 * deeply. Extraction checks the class and takes a shared borrow before reading the handle;
 * wrapping builds new Expr objects that keep their pool alive. Classes that merely stand for an
 * expression are found through a linked list filled during static initialisation. Failures are
 * reported as a pending Python error plus an empty, false or null result, except in expr_value_of,
 * where an empty result just means no match.
 */
#include "lib/expr_object.h"

#include "lib/call.h"
#include "base/panic.h"
#include "lib/errors.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

constinit ClassSpec kExprPoolClass = {
    "ExprPool", nullptr, "", "()", TESSARYN_INSTANCE_LAYOUT(PyExprPool), nullptr,
};

constinit ClassSpec kExprClass = {
    "Expr", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyExpr), nullptr,
};

std::optional<ExprRef> extract_ref(PyObject* obj) {
  if (!check_instance(obj, kExprClass)) return std::nullopt;
  Borrow borrow;
  if (!borrow.acquire(obj, kExprClass, Borrow::kShared)) return std::nullopt;
  const ExprHandle& h = PyExpr::value_of(obj);
  return ExprRef{Ref::borrow(h.pool), h.id};
}

std::optional<ExprRef> extract_expr_of_pool(PyObject* obj, PyObject* expected_pool, const char* function,
                                            const char* phrase) {
  std::optional<ExprRef> e = extract_ref(obj);
  if (!e) return std::nullopt;
  // Pools are compared by object identity, since an id has meaning only within its own pool and
  // could denote an unrelated node in another.
  if (e->pool.get() != expected_pool) {
    raise_pool_mismatch("expression", {function, phrase});
    return std::nullopt;
  }
  return e;
}

namespace {
// The registered classes, linked by register_expr_valued_class; filled by
// static registrars before the module is imported, read-only afterwards.
constinit ExprValuedClass* g_expr_valued = nullptr;
}  // namespace

// The entry is linked in, not copied, so it must live as long as the list is used. It must also be
// registered only once: adding the current head again would link it to itself and the walk in
// expr_value_of would not end.
void register_expr_valued_class(ExprValuedClass& entry) noexcept {
  entry.next = g_expr_valued;
  g_expr_valued = &entry;
}

std::optional<ExprValue> expr_value_of(PyObject* obj) noexcept {
  for (const ExprValuedClass* c = g_expr_valued; c != nullptr; c = c->next) {
    if (is_instance(obj, *c->spec)) return c->read(obj);
  }
  return std::nullopt;
}

// The value of `spec` must really be an ExprHandle, as the cast relies on it. The pool pointer in
// `out` carries no reference of its own, so it is good only while `self` keeps its pool.
bool borrow_handle(PyObject* self, const ClassSpec& spec, Borrow& borrow, ExprValue& out) {
  if (!borrow.acquire(self, spec, Borrow::kShared)) return false;
  const ExprHandle& h = Instance<ExprHandle>::value_of(self);
  out = {h.pool, h.id};
  return true;
}

PyObject* wrap_expr(PyObject* pool_object, ExprId id) {
  return create_instance<PyExpr>(kExprClass, pool_object, id);
}

PyObject* wrap_expr_list(PyObject* pool_object, std::span<const ExprId> ids) {
  return list_from(ids, [&](ExprId id) { return wrap_expr(pool_object, id); });
}

PyObject* wrap_expr_pairs(PyObject* pool_object, std::span<const std::pair<ExprId, ExprId>> pairs) {
  return list_from(pairs, [&](const std::pair<ExprId, ExprId>& pair) -> PyObject* {
    Ref a = Ref::steal(wrap_expr(pool_object, pair.first));
    Ref b = Ref::steal(wrap_expr(pool_object, pair.second));
    // PyTuple_Pack takes its own references, so both Refs release theirs on success as well as on
    // failure.
    if (!a || !b) return nullptr;
    return PyTuple_Pack(2, a.get(), b.get());
  });
}

bool check_depth(const ExprPool& pool, ExprId id) {
  auto r = pool.check_depth(id);
  if (r) return true;
  depth_error_to_pyerr(r.error());
  return false;
}

bool check_depth_all(const ExprPool& pool, std::span<const ExprId> ids) {
  auto r = pool.check_depth_all(ids);
  if (r) return true;
  depth_error_to_pyerr(r.error());
  return false;
}

// The limit is inclusive: depth 2048 passes outright, while 2049 passes only if the pool has not
// marked the expression as mentioning a Positive or NonZero symbol.
bool check_depth_unless_exempt(const ExprPool& pool, ExprId id) {
  const PoolEntry& e = pool.entry(id);
  if (e.depth() <= kMaxExprDepth) return true;
  // A Positive symbol implies the facts "positive" and "non-zero", a NonZero
  // symbol "non-zero"; the pool records whether the expression mentions one.
  if (!e.mentions_nonzero_symbol()) return true;
  depth_error_to_pyerr(DepthLimitError{e.depth(), kMaxExprDepth});
  return false;
}

PyObject* compare_by_equality(PyObject* self, PyObject* other, int op, PyObject* (*eq)(PyObject*, PyObject*)) {
  switch (op) {
    case Py_EQ:
      return eq(self, other);
    case Py_NE: {
      // Going through the full Python comparison gives the other operand its turn when `eq`
      // answers NotImplemented, and treats an object as equal to itself. The result is therefore a
      // bool or an error, whereas the `==` case may return NotImplemented.
      const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
      if (equal < 0) return nullptr;
      return PyBool_FromLong(!equal);
    }
    case Py_LT:
    case Py_LE:
    case Py_GT:
    case Py_GE:
      Py_RETURN_NOTIMPLEMENTED;
    default:
      panic("invalid compareop");
  }
}

}  // namespace tessaryn::lib

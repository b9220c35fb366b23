// The objects through which every expression crosses the boundary, and the
// depth guard.
//
// A PyExprPool (class ExprPool) owns one ExprPool by value. A PyExpr (class
// Expr) holds a strong reference to its pool object and an ExprId, so a pool
// lives as long as any of its expressions. Two Expr objects denote the same
// expression exactly when they hold the same pool object and the same id.
//
// The class descriptions kExprPoolClass and kExprClass are defined here; the
// classes' methods and slots are attached by the files that implement them
// (TESSARYN_PY_CLASS_ITEMS), which also register the classes in the module.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/pool.h"
#include "lib/types.h"

namespace tessaryn::lib {

// A strong reference to a pool object inside the value of an instance that
// keeps its pool alive (Expr, Series, DerivedResult, Matrix): taken when the
// value is built, released when it is destroyed.
struct PoolHold {
  PyObject* pool;  // the PyExprPool object
  explicit PoolHold(PyObject* pool_object) noexcept : pool(pool_object) { Py_INCREF(pool); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  ~PoolHold() { Py_DECREF(pool); }
};

// The value of an Expr object (and of other classes that hold one
// expression: a Series holds its expansion).
struct ExprHandle : PoolHold {
  ExprId id;
  ExprHandle(PyObject* pool_object, ExprId expr_id) noexcept : PoolHold(pool_object), id(expr_id) {}
};

using PyExprPool = Instance<ExprPool, kWeakref>;
using PyExpr = Instance<ExprHandle>;

extern constinit ClassSpec kExprPoolClass;
extern constinit ClassSpec kExprClass;

inline bool is_pool_object(PyObject* obj) { return is_instance(obj, kExprPoolClass); }
inline bool is_expr_object(PyObject* obj) { return is_instance(obj, kExprClass); }

// The pool inside a pool object (which the caller has checked).
inline ExprPool& pool_of(PyObject* pool_object) noexcept { return PyExprPool::value_of(pool_object); }

// --- extraction -------------------------------------------------------------------

struct ExprRef {
  Ref pool;  // the PyExprPool object
  ExprId id;
  ExprPool& core() const noexcept { return pool_of(pool.get()); }
};

// The pool object and id of an Expr; TypeError "'<type>' object cannot be
// converted to 'Expr'" for anything else (or the borrow error).
std::optional<ExprRef> extract_ref(PyObject* obj);
// As extract_ref, then PoolError "[E-POOL-001] <function>(): <phrase>
// belongs to a different ExprPool than the expression" when the Expr's pool
// object is not `expected_pool`.
std::optional<ExprRef> extract_expr_of_pool(PyObject* obj, PyObject* expected_pool, const char* function,
                                            const char* phrase);

// --- objects that stand for an expression -----------------------------------------------

// Instances of some classes above this folder stand for one expression of a
// pool without being an Expr: a DerivedResult stands for its value. Such a
// class registers how to read that expression (TESSARYN_PY_EXPR_VALUED_CLASS),
// so that the argument conversions accept its instances wherever they accept
// an Expr, without depending on the class.
struct ExprValue {
  PyObject* pool;  // the pool object (borrowed from the instance)
  ExprId id;
};
struct ExprValuedClass {
  ClassSpec* spec;
  ExprValue (*read)(PyObject* instance) noexcept;  // an instance of *spec
  ExprValuedClass* next = nullptr;
};
void register_expr_valued_class(ExprValuedClass& entry) noexcept;

// The expression that `obj` stands for when it is an instance of a
// registered class; nothing for any other object (an Expr included).
std::optional<ExprValue> expr_value_of(PyObject* obj) noexcept;

struct ExprValuedRegistrar {
  explicit ExprValuedRegistrar(ExprValuedClass& entry) noexcept { register_expr_valued_class(entry); }
};

// A shared borrow of `self`, an instance of `spec` whose value is an
// ExprHandle, and the pool object and id it holds in `out`; false with the
// borrow error pending.
[[nodiscard]] bool borrow_handle(PyObject* self, const ClassSpec& spec, Borrow& borrow, ExprValue& out);

// --- wrapping ------------------------------------------------------------------------

// A new Expr of the pool object (which gains a reference).
PyObject* wrap_expr(PyObject* pool_object, ExprId id);
// A new list of Expr, in order.
PyObject* wrap_expr_list(PyObject* pool_object, std::span<const ExprId> ids);
// A new list of 2-tuples (Expr, Expr).
PyObject* wrap_expr_pairs(PyObject* pool_object, std::span<const std::pair<ExprId, ExprId>> pairs);

// The hash of the expression `id` of the pool object at `pool`. A number
// node (Integer, Rational, a Float other than NaN) hashes as Python hashes
// the number it holds, since an Expr compares equal to that number; any
// other node hashes by SipHash-1-3 over the id (4 bytes) and the pool
// object's address (8 bytes), both little-endian, with -1 replaced by -2.
// Expr hashes this way, and so does a DerivedResult (by its value), since
// each compares equal to the other.
Py_hash_t expr_hash_value(ExprId id, const void* pool);

// `==` of the expression `id` of the pool object with `other`, an object that
// is no Expr: a number node (Integer, Rational, Float) against a Python
// number coerced into the pool as the arithmetic operators coerce it (a NaN
// Float equals no number); NotImplemented for any other node, for an object
// that stands for an expression and for an object that is no number. A new
// reference, or nullptr with an error pending.
PyObject* number_node_equal(PyObject* pool_object, ExprId id, PyObject* other);

// The rich comparison of the expression-like classes: `==` is `eq(self,
// other)` (a new reference or NotImplemented), `!=` is Python's `==` of the
// two objects negated, order comparisons are NotImplemented.
PyObject* compare_by_equality(PyObject* self, PyObject* other, int op, PyObject* (*eq)(PyObject*, PyObject*));

// --- the depth guard --------------------------------------------------------------------

// Refuses an expression nested deeper than 2048 with DepthLimitError
// "E-DEPTH-001" (false with the error pending). Reads one stored number.
[[nodiscard]] bool check_depth(const ExprPool& pool, ExprId id);
[[nodiscard]] bool check_depth_all(const ExprPool& pool, std::span<const ExprId> ids);
// The simplify family's variant: an expression deeper than 2048 passes when
// no symbol in it carries a fact-bearing domain (Positive or NonZero), and is
// refused otherwise. A body that lets a deep expression pass must hand it
// only to code that is iterative or runs under the rewrite engine's stack
// guard.
[[nodiscard]] bool check_depth_unless_exempt(const ExprPool& pool, ExprId id);

}  // namespace tessaryn::lib

// Registers ENTRY (an ExprValuedClass) when the module's code is loaded; TAG
// makes the registrar's name unique within the file.
#define TESSARYN_PY_EXPR_VALUED_CLASS(TAG, ENTRY) \
  [[maybe_unused]] static const ::tessaryn::lib::ExprValuedRegistrar tsr_expr_valued_##TAG{ENTRY}

// The Python class Expr: node views, arithmetic operators, the three
// printers, hashing and equality, and pickling.
//
// Operators convert the operand that is not the receiver: an Expr of the
// same pool gives its id, an Expr of another pool raises PoolError, Python
// numbers (int, float, Fraction, Decimal, anything with __index__ or
// __float__) become nodes, and anything else makes the slot answer
// NotImplemented. Nodes are built by the canonical constructors; nothing is
// simplified, so x - x is a sum and not zero.
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "expr/args.h"
#include "kernel/dag_format.h"
#include "kernel/display.h"
#include "lib/registry.h"
#include "lib/siphash.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// --- operands --------------------------------------------------------------------------

// The receiver's pool object and id, under a shared borrow of the receiver.
bool receiver_of(PyObject* self, Borrow& borrow, ExprValue& out) {
  return borrow_handle(self, kExprClass, borrow, out);
}

enum class Operand { kId, kDeclined, kError };

// PyExpr::coerce_operand: the id of `other` in the receiver's pool.
Operand coerce_operand(PyObject* pool_object, PyObject* other, ExprId& out) {
  if (is_expr_object(other)) {
    Borrow b;
    if (!b.acquire(other, kExprClass, Borrow::kShared)) return Operand::kError;
    const ExprHandle& h = PyExpr::value_of(other);
    if (h.pool != pool_object) {
      raise_pool_mismatch();
      return Operand::kError;
    }
    out = h.id;
    return Operand::kId;
  }
  auto r = extract_rational(pool_of(pool_object), other);
  if (!r) return Operand::kError;
  if (!*r) return Operand::kDeclined;
  out = **r;
  return Operand::kId;
}

// Runs `build(pool, receiver id, operand id)` for a two-operand slot and
// wraps the node; NotImplemented when the operand does not convert.
template <class Build>
PyObject* with_operand(PyObject* self, PyObject* other, Build build) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprId o;
  switch (coerce_operand(r.pool, other, o)) {
    case Operand::kError:
      return nullptr;
    case Operand::kDeclined:
      Py_RETURN_NOTIMPLEMENTED;
    case Operand::kId:
      break;
  }
  std::optional<ExprId> id = build(pool_of(r.pool), r.id, o);
  if (!id) return nullptr;
  return wrap_expr(r.pool, *id);
}

ExprId minus_one(ExprPool& pool) { return pool.integer_i32(-1); }

std::optional<ExprId> divide(ExprPool& pool, ExprId numerator, ExprId denominator) {
  if (is_literal_zero(pool, denominator)) {
    PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
    return std::nullopt;
  }
  return pool.mul({numerator, pool.pow(denominator, minus_one(pool))});
}

PyObject* add_forward(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId a, ExprId b) -> std::optional<ExprId> { return p.add({a, b}); });
}
PyObject* add_reflected(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId b, ExprId a) -> std::optional<ExprId> { return p.add({a, b}); });
}
PyObject* sub_forward(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId a, ExprId b) -> std::optional<ExprId> {
    return p.add({a, p.mul({minus_one(p), b})});
  });
}
PyObject* sub_reflected(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId b, ExprId a) -> std::optional<ExprId> {
    return p.add({a, p.mul({minus_one(p), b})});
  });
}
PyObject* mul_forward(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId a, ExprId b) -> std::optional<ExprId> { return p.mul({a, b}); });
}
PyObject* mul_reflected(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId b, ExprId a) -> std::optional<ExprId> { return p.mul({a, b}); });
}
PyObject* div_forward(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId a, ExprId b) { return divide(p, a, b); });
}
PyObject* div_reflected(PyObject* self, PyObject* other) {
  return with_operand(self, other, [](ExprPool& p, ExprId b, ExprId a) { return divide(p, a, b); });
}

PyObject* expr_power(PyObject* left, PyObject* right, PyObject* modulus) {
  if (!is_instance(left, kExprClass)) Py_RETURN_NOTIMPLEMENTED;
  if (modulus != Py_None) {
    PyErr_SetString(PyExc_TypeError,
                    "pow() with a modulus is not supported for Expr; reduce the result with a modular primitive "
                    "instead of passing a third argument");
    return nullptr;
  }
  return with_operand(left, right, [](ExprPool& p, ExprId a, ExprId b) -> std::optional<ExprId> { return p.pow(a, b); });
}

PyObject* expr_negative(PyObject* self) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(r.pool);
  return wrap_expr(r.pool, pool.mul({minus_one(pool), r.id}));
}

// --- comparison and hashing ------------------------------------------------------------

PyObject* expr_equal(PyObject* self, PyObject* other) {
  Borrow borrow;
  if (!borrow.acquire(self, kExprClass, Borrow::kShared)) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  if (!is_expr_object(other)) Py_RETURN_NOTIMPLEMENTED;
  const ExprHandle& a = PyExpr::value_of(self);
  const ExprHandle& b = PyExpr::value_of(other);
  return PyBool_FromLong(a.pool == b.pool && a.id == b.id);
}

PyObject* expr_richcompare(PyObject* self, PyObject* other, int op) {
  return compare_by_equality(self, other, op, &expr_equal);
}

Py_hash_t expr_hash(PyObject* self) {
  Borrow borrow;
  if (!borrow.acquire(self, kExprClass, Borrow::kShared)) return -1;
  const ExprHandle& h = PyExpr::value_of(self);
  return expr_hash_value(h.id, h.pool);
}

// --- printing --------------------------------------------------------------------------

// Prints the receiver with `print` after the depth guard.
template <class Print>
PyObject* print_guarded(PyObject* self, Print print) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(r.pool);
  if (!check_depth(pool, r.id)) return nullptr;
  return str_from_utf8_lossy(print(pool, r.id));
}

PyObject* expr_str(PyObject* self) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  auto text = expr_plain_text(r.pool, r.id);
  if (!text) return nullptr;
  return str_from_utf8_lossy(*text);
}

PyObject* expr_display_latex(PyObject* self, PyObject*) {
  return print_guarded(self, [](const ExprPool& p, ExprId id) { return display::to_latex_string(p, id); });
}

PyObject* expr_display_unicode(PyObject* self, PyObject*) {
  return print_guarded(self, [](const ExprPool& p, ExprId id) { return display::to_unicode_string(p, id); });
}

// --- node views ------------------------------------------------------------------------

template <bool Exact>
PyObject* expr_node(PyObject* self, PyObject*) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  return node_to_python(r.pool, r.id, Exact);
}

PyObject* expr_node_tag(PyObject* self, PyObject*) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  switch (pool_of(r.pool).kind(r.id)) {
    case Kind::Symbol:
      return PyUnicode_FromString("symbol");
    case Kind::Integer:
      return PyUnicode_FromString("integer");
    default:
      return PyUnicode_FromString("other");
  }
}

constexpr Param kExpParams[] = {{"exp", true}};
PyObject* expr_pow_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"Expr.pow_expr()", kExpParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  auto exp = expr_argument(a[0], "exp");
  if (!exp) return nullptr;
  if (!check_same_pool("Expr.pow_expr", {{"self.pool", r.pool}, {"exp", exp->pool.get()}})) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return wrap_expr(r.pool, pool_of(r.pool).pow(r.id, exp->id));
}

// --- pickling --------------------------------------------------------------------------

PyObject* expr_reduce(PyObject* self, PyObject*) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Ref pool = Ref::borrow(r.pool);
  Ref data;
  {
    Borrow pool_borrow;
    if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
    const ExprId roots[1] = {r.id};
    const std::string bytes = pool_persist::dag_to_bytes(pool_of(r.pool), roots);
    data = Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!data) return nullptr;
  }
  Ref module = Ref::steal(PyImport_ImportModule("tessaryn._pickle"));
  if (!module) return nullptr;
  Ref reduce = Ref::steal(PyObject_GetAttrString(module.get(), "_reduce_expr"));
  if (!reduce) return nullptr;
  return PyObject_CallFunctionObjArgs(reduce.get(), pool.get(), data.get(), nullptr);
}

// --- the class -------------------------------------------------------------------------

const PyMethodDef kExprMethods[] = {
    method_def<&expr_node<false>>(
        "node",
        "node($self)\n--\n\n"
        "The node as a list: its kind (\"symbol\", \"integer\", \"rational\", \"float\", \"add\", \"mul\", "
        "\"pow\", \"func\", \"piecewise\", \"predicate\", \"forall\", \"exists\", \"big_o\", \"root_sum\") "
        "followed by its parts; children are Expr objects, numbers decimal texts."),
    method_def<&expr_node<true>>("_node_exact",
                                 "_node_exact($self)\n--\n\n"
                                 "As node(), with the parts of integers and rationals as Python ints."),
    method_def<&expr_node_tag>("node_tag",
                               "node_tag($self)\n--\n\n\"symbol\", \"integer\" or \"other\"."),
    method_def<&expr_pow_expr>("pow_expr",
                               "pow_expr($self, exp)\n--\n\n"
                               "The power self^exp, with `exp` an Expr of the same pool."),
    method_def<&expr_display_latex>("display_latex", "display_latex($self)\n--\n\nThe LaTeX form."),
    method_def<&expr_display_unicode>("display_unicode", "display_unicode($self)\n--\n\nThe Unicode form."),
    method_def<&expr_reduce>(
        "__reduce__",
        "__reduce__($self)\n--\n\n"
        "Pickles the expression as the DAG bytes of its nodes together with its pool's token; unpickling "
        "re-interns the nodes through the pool's hardened DAG reader."),
};

const PyType_Slot kExprSlots[] = {
    {Py_tp_repr, slot<&expr_str>()},
    {Py_tp_str, slot<&expr_str>()},
    {Py_tp_hash, slot<&expr_hash>()},
    {Py_tp_richcompare, slot<&expr_richcompare>()},
    {Py_nb_negative, slot<&expr_negative>()},
    {Py_nb_add, slot<&binary_operator<kExprClass, &add_forward, &add_reflected>>()},
    {Py_nb_subtract, slot<&binary_operator<kExprClass, &sub_forward, &sub_reflected>>()},
    {Py_nb_multiply, slot<&binary_operator<kExprClass, &mul_forward, &mul_reflected>>()},
    {Py_nb_true_divide, slot<&binary_operator<kExprClass, &div_forward, &div_reflected>>()},
    {Py_nb_power, slot<&expr_power>()},
};
ItemTable kExprItems{kExprMethods, {}, {}, kExprSlots};

}  // namespace

Py_hash_t expr_hash_value(ExprId id, const void* pool) {
  unsigned char buf[12];
  const uint64_t address = reinterpret_cast<uintptr_t>(pool);
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<unsigned char>(id >> (8 * i));
  for (int i = 0; i < 8; ++i) buf[4 + i] = static_cast<unsigned char>(address >> (8 * i));
  auto h = static_cast<Py_hash_t>(siphash13_zero_key(buf, sizeof buf));
  return h == -1 ? -2 : h;
}

std::optional<std::string> expr_plain_text(PyObject* pool_object, ExprId id) {
  Borrow pool_borrow;
  if (!pool_borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return std::nullopt;
  const ExprPool& pool = pool_of(pool_object);
  if (!check_depth(pool, id)) return std::nullopt;
  return to_plain_string(pool, id);
}

TESSARYN_PY_CLASS_ITEMS(expr, kExprClass, kExprItems);
TESSARYN_PY_CLASS(Expr, kExprClass);

}  // namespace tessaryn::lib

// The Python class Expr: node views, arithmetic operators, the three
// printers, hashing and equality, and pickling.
//
// Operators convert the operand that is not the receiver: an Expr of the
// same pool gives its id, an Expr of another pool raises PoolError, Python
// numbers (int, float, Fraction, Decimal, anything with __index__ or
// __float__) become nodes, and anything else makes the slot answer
// NotImplemented. Nodes are built by the canonical constructors; nothing is
// simplified, so x - x is a sum and not zero. `==` coerces a number operand
// the same way, so a number node equals the Python number it holds, and
// such a node hashes as that number does.
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "expr/args.h"
#include "kernel/dag_format.h"
#include "kernel/display.h"
#include "lib/errors.h"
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

// `==`: an Expr equals another Expr of the same pool object holding the same
// id. A Python number is first coerced into the receiver's pool as the
// arithmetic operators coerce it (so Integer 2 == 2 and Rational 1/2 ==
// Fraction(1, 2)); a NaN Float equals no number. Objects that stand for an
// expression (a DerivedResult) and objects that are no number answer
// NotImplemented, so their own comparison decides.
PyObject* expr_equal(PyObject* self, PyObject* other) {
  Borrow borrow;
  if (!borrow.acquire(self, kExprClass, Borrow::kShared)) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  const ExprHandle& a = PyExpr::value_of(self);
  if (is_expr_object(other)) {
    const ExprHandle& b = PyExpr::value_of(other);
    return PyBool_FromLong(a.pool == b.pool && a.id == b.id);
  }
  return number_node_equal(a.pool, a.id, other);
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

// The text of `id` by the polling printer `print`, after the admission of
// its size (display::admit_text): a DAG whose text would be exponentially
// longer than its node count is refused up front, and printing runs with the
// lock released, so that a wall or step limit, a cancel and Ctrl-C stop it.
// A refusal is raised as BudgetExceededError.
template <class Print>
std::optional<std::string> checked_text(const ExprPool& pool, ExprId id, Print print) {
  auto text = without_gil([&]() -> std::expected<std::string, budget::BudgetError> {
    if (auto admitted = display::admit_text(pool, id); !admitted) return std::unexpected(admitted.error());
    return print(pool, id);
  });
  if (!text) return raise_budget_stop(text.error()), std::nullopt;
  return std::move(*text);
}

// Prints the receiver with `print` (a checked printer) after the depth guard.
template <class Print>
PyObject* print_guarded(PyObject* self, Print print) {
  Borrow borrow;
  ExprValue r;
  if (!receiver_of(self, borrow, r)) return nullptr;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(r.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(r.pool);
  if (!check_depth(pool, r.id)) return nullptr;
  auto text = checked_text(pool, r.id, print);
  if (!text) return nullptr;
  return str_from_utf8_lossy(*text);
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
  return print_guarded(self, &display::latex_text_polled);
}

PyObject* expr_display_unicode(PyObject* self, PyObject*) {
  return print_guarded(self, &display::unicode_text_polled);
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

namespace {

// Python's hash of numbers, which every numeric type shares so that equal
// numbers of different types hash alike: the value modulo the Mersenne
// prime 2^61 - 1, the sign kept, -1 replaced by -2.
constexpr uint64_t kHashModulus = (uint64_t{1} << 61) - 1;
constexpr Py_hash_t kHashInfinity = 314159;

uint64_t mul_mod(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % kHashModulus);
}

uint64_t pow_mod(uint64_t base, uint64_t exponent) {
  uint64_t r = 1;
  for (; exponent != 0; exponent >>= 1, base = mul_mod(base, base))
    if (exponent & 1) r = mul_mod(r, base);
  return r;
}

// |z| modulo the prime (GMP's unsigned long holds 64 bits here); for a
// negative z, mpz_fdiv_ui gives the residue of z, the prime minus that of |z|.
uint64_t magnitude_mod(mpz_srcptr z) {
  const uint64_t r = mpz_fdiv_ui(z, kHashModulus);
  return mpz_sgn(z) < 0 && r != 0 ? kHashModulus - r : r;
}

Py_hash_t signed_hash(uint64_t magnitude, bool negative) {
  auto h = static_cast<Py_hash_t>(magnitude);
  if (negative) h = -h;
  return h == -1 ? -2 : h;
}

// The hash of num/den (den > 0), as fractions.Fraction computes it.
Py_hash_t rational_hash(mpz_srcptr num, mpz_srcptr den) {
  const bool negative = mpz_sgn(num) < 0;
  const uint64_t d = mpz_fdiv_ui(den, kHashModulus);
  // A denominator divisible by the prime has no inverse: such a fraction
  // hashes as infinity.
  if (d == 0) return signed_hash(static_cast<uint64_t>(kHashInfinity), negative);
  return signed_hash(mul_mod(magnitude_mod(num), pow_mod(d, kHashModulus - 2)), negative);
}

}  // namespace

PyObject* number_node_equal(PyObject* pool_object, ExprId id, PyObject* other) {
  if (expr_value_of(other)) Py_RETURN_NOTIMPLEMENTED;
  // Only number nodes can equal a number: for any other node the operand is
  // neither converted nor interned.
  const ExprPool& pool = pool_of(pool_object);
  const Kind kind = pool.kind(id);
  if (kind != Kind::Integer && kind != Kind::Rational && kind != Kind::Float) Py_RETURN_NOTIMPLEMENTED;
  Borrow pool_borrow;
  if (!pool_borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprId b;
  switch (coerce_operand(pool_object, other, b)) {
    case Operand::kError:
      // A number whose conversion fails (a Decimal infinity's ratio, a
      // failing __float__) is no value this expression could equal.
      PyErr_Clear();
      [[fallthrough]];
    case Operand::kDeclined:
      Py_RETURN_NOTIMPLEMENTED;
    case Operand::kId:
      break;
  }
  if (kind == Kind::Float && pool.node(id).flt().is_nan()) Py_RETURN_FALSE;
  return PyBool_FromLong(id == b);
}

Py_hash_t expr_hash_value(ExprId id, const void* pool) {
  // The pool only grows and its nodes never change, so reading one needs no
  // borrow of the pool object.
  const ExprPool& core = pool_of(const_cast<PyObject*>(static_cast<const PyObject*>(pool)));
  const ExprData& node = core.node(id);
  switch (node.kind()) {
    case Kind::Integer: {
      mpz_srcptr z = node.integer().get();
      return signed_hash(magnitude_mod(z), mpz_sgn(z) < 0);
    }
    case Kind::Rational:
      return rational_hash(node.rational().num_ptr(), node.rational().den_ptr());
    case Kind::Float:
      if (!node.flt().is_nan()) {
        Ref f = Ref::steal(PyFloat_FromDouble(node.flt().to_double()));
        if (!f) return -1;
        return PyObject_Hash(f.get());
      }
      break;
    default:
      break;
  }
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
  return checked_text(pool, id, &display::plain_text_polled);
}

TESSARYN_PY_CLASS_ITEMS(expr, kExprClass, kExprItems);
TESSARYN_PY_CLASS(Expr, kExprClass);

}  // namespace tessaryn::lib

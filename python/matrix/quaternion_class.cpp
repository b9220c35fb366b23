// The Python class Quaternion: w + x i + y j + z k with components of one
// ExprPool, its algebra and the rotation conversions.
//
// The object holds the four ids and a strong reference to the pool object;
// it never changes. Equality compares the pool object and the four ids; the
// class has no hash.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>

#include "expr/args.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "matrix/matrix_class.h"
#include "matrix/quaternion.h"

namespace tessaryn::lib {

namespace {

// The value stored inside each Python object. The ids have a meaning only within their pool, so
// the pool is held next to them and stays alive as long as the quaternion does.
struct QuaternionValue : PoolHold {
  Quaternion q;
  QuaternionValue(PyObject* pool_object, Quaternion value) noexcept : PoolHold(pool_object), q(value) {}
};

using PyQuaternion = Instance<QuaternionValue>;

// constinit guarantees that the spec is complete before any dynamic initialiser runs, so a
// registration may refer to it whatever the start-up order.
constinit ClassSpec kQuaternionClass = {
    "Quaternion", "tessaryn.experimental",
    "A Hamilton quaternion ``w + xi + yj + zk``.\n\nIts four components are expressions of one ExprPool.",
    "(w, x, y, z, pool=None)", TESSARYN_INSTANCE_LAYOUT(PyQuaternion), nullptr,
};

// Results are always created as the base class Quaternion, so an operation on an instance of a
// Python subclass gives a plain Quaternion. Only quaternion_new respects the subclass.
PyObject* wrap_quaternion(PyObject* pool_object, const Quaternion& q) {
  return create_instance<PyQuaternion>(kQuaternionClass, pool_object, q);
}

// The returned token lets a caller raise and return in one expression, as in `return
// type_error(...), nullptr`.
PyErrSet type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return PyErrSet{};
}

// Tests without raising, unlike check_instance. The binary operators need that, because a foreign
// operand is no error there.
bool is_quaternion(PyObject* obj) { return is_instance(obj, kQuaternionClass); }
const QuaternionValue& value_of(PyObject* obj) { return PyQuaternion::value_of(obj); }

// The receiver check and a shared borrow of its pool.
const QuaternionValue* receiver(PyObject* self, Borrow& borrow) {
  // The order matters: the type test protects value_of, and value_of supplies the pool to borrow.
  // The result points into `self`, and the caller owns the borrow, which has to last as long as
  // the components are used.
  if (!check_instance(self, kQuaternionClass)) return nullptr;
  const QuaternionValue& v = value_of(self);
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return &v;
}

// The items of a sequence argument that is not a str, with a TypeError
// naming `name` otherwise; `holder` keeps them alive.
std::optional<std::span<PyObject* const>> sequence_argument(PyObject* obj, const char* name, Ref& holder) {
  // A str is itself a sequence, so without the first test "xyz" would be split into three
  // one-character items. Sets and generators fail the second test because they cannot be indexed.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    type_error(fmt::format("expected a sequence, got {}", python_type_name(obj)));
    // Works on the error already pending, so it has to come after the raise.
    argument_error(name);
    return std::nullopt;
  }
  // The tuple is a fixed snapshot: converting an item may run Python code, and that code could
  // otherwise resize a list while it is being read.
  holder = Ref::steal(PySequence_Tuple(obj));
  if (!holder) {
    argument_error(name);
    return std::nullopt;
  }
  // The span points into the tuple's own storage, so it is valid only while `holder` lives. The
  // number of items is not tested here.
  return std::span<PyObject* const>(&PyTuple_GET_ITEM(holder.get(), 0),
                                    static_cast<std::size_t>(PyTuple_GET_SIZE(holder.get())));
}

PyObject* expr_tuple(PyObject* pool_object, std::span<const ExprId> ids) {
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(ids.size())));
  if (!t) return nullptr;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PyObject* e = wrap_expr(pool_object, ids[i]);
    if (e == nullptr) return nullptr;
    // The tuple takes over the reference to `e`, so nothing is released here. If a later item
    // fails, `t` drops the partly filled tuple; its remaining slots are null, which tuple
    // deallocation accepts.
    PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), e);
  }
  return t.release();
}

// --- construction ------------------------------------------------------------------------

constexpr Param kNewParams[] = {{"w", true}, {"x", true}, {"y", true}, {"z", true}, {"pool", false}};
// The position of a parameter is its index in the extracted arguments: w, x, y, z are 0 to 3 and
// pool is 4. Reordering the list means changing quaternion_new as well.
constexpr ArgSpec kNewArgs{"Quaternion()", kNewParams};

PyObject* quaternion_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  Ref pool;
  // pool is the one optional parameter, and its entry stays null when it is not given.
  if (a[4] != nullptr) {
    if (!check_instance(a[4], kExprPoolClass)) return argument_error("pool"), nullptr;
    pool = Ref::borrow(a[4]);
  } else {
    PyObject* const items[4] = {a[0], a[1], a[2], a[3]};
    // Without the keyword the first Expr among the components supplies the pool: Quaternion(1, x,
    // 0, 0) takes the pool of x, while Quaternion(1, 0, 0, 0) has none to offer and ends in the
    // TypeError.
    pool = pool_of_first_expr(items);
    if (!pool)
      return type_error("Quaternion could not determine an ExprPool: pass at least one Expr component, or the pool= "
                        "keyword"),
             nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  std::array<ExprId, 4> ids{};
  for (int i = 0; i < 4; ++i) {
    // All four components are resolved against the one chosen pool. The object is created only
    // after the loop, so a failure at any component leaves no half-built quaternion.
    auto id = expr_id_in_pool(pool.get(), a[i]);
    if (!id) return nullptr;
    ids[i] = *id;
  }
  // Uses `type` and not the fixed class, so that calling a Python subclass creates an instance of
  // that subclass.
  return create_instance_of<PyQuaternion>(type, pool.get(), Quaternion{ids[0], ids[1], ids[2], ids[3]});
}

constexpr Param kPoolParams[] = {{"pool", true}};
constexpr ArgSpec kIdentityArgs{"identity()", kPoolParams};

// The pool is a required argument because the constants 1 and 0 offer no Expr from which it could
// be inferred.
PyObject* quaternion_identity(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIdentityArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kExprPoolClass)) return argument_error("pool"), nullptr;
  Borrow borrow;
  if (!borrow.acquire(a[0], kExprPoolClass, Borrow::kShared)) return nullptr;
  return wrap_quaternion(a[0], Quaternion::identity(pool_of(a[0])));
}

constexpr Param kAxisAngleParams[] = {{"axis", true}, {"angle", true}};
constexpr ArgSpec kAxisAngleArgs{"from_axis_angle()", kAxisAngleParams};

// A static method, so the first parameter carries no receiver and the pool must be found among the
// arguments. As an example of the result, axis (0, 0, 2) has the unit vector (0, 0, 1), which
// gives (cos(angle/2), 0, 0, sin(angle/2)).
PyObject* quaternion_from_axis_angle(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kAxisAngleArgs, args, kwargs, a)) return nullptr;
  Ref holder;
  auto items = sequence_argument(a[0], "axis", holder);
  if (!items) return nullptr;
  // The angle is searched after the axis items. In from_axis_angle([0, 0, 1], t) the axis holds
  // only plain numbers, so the pool comes from t.
  std::vector<PyObject*> candidates(items->begin(), items->end());
  candidates.push_back(a[1]);
  Ref pool = pool_of_first_expr(candidates);
  if (!pool)
    return type_error("Quaternion.from_axis_angle could not determine an ExprPool: the axis or the angle must contain "
                      "an Expr"),
           nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  auto axis = extract_vec3(pool.get(), *items, "Quaternion.from_axis_angle(axis)");
  if (!axis) return nullptr;
  auto angle = expr_id_in_pool(pool.get(), a[1]);
  if (!angle) return nullptr;
  ExprPool& p = pool_of(pool.get());
  // The guard works on ids, so it can run only after the conversions. The axis and the angle are
  // both tested because the core receives both.
  if (!check_depth_all(p, {axis->data(), 3}) || !check_depth(p, *angle)) return nullptr;
  auto r = Quaternion::from_axis_angle(*axis, *angle, p);
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_quaternion(pool.get(), *r);
}

constexpr Param kMatrixParams[] = {{"m", true}};
constexpr ArgSpec kFromMatrixArgs{"from_rotation_matrix()", kMatrixParams};

PyObject* quaternion_from_rotation_matrix(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromMatrixArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kMatrixClass)) return argument_error("m"), nullptr;
  // The matrix already knows its pool, so no search is needed, and the resulting quaternion shares
  // that pool. The reference points into the argument, which the caller's argument tuple keeps
  // alive.
  const MatrixValue& m = PyMatrix::value_of(a[0]);
  Borrow borrow;
  if (!borrow.acquire(m.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(m.pool);
  if (!check_depth_all(pool, m.matrix.entries())) return nullptr;
  auto r = Quaternion::from_rotation_matrix(m.matrix, pool);
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_quaternion(m.pool, *r);
}

// --- reading ----------------------------------------------------------------------------------

template <ExprId Quaternion::*Field>
PyObject* quaternion_component(PyObject* self, void*) {
  // Only an id stored in the object is read and wrapped here. The pool's contents are not
  // consulted, so no borrow is taken, in contrast to the methods that go through receiver().
  if (!check_instance(self, kQuaternionClass)) return nullptr;
  const QuaternionValue& v = value_of(self);
  return wrap_expr(v.pool, v.q.*Field);
}

PyObject* quaternion_components(PyObject* self, PyObject*) {
  if (!check_instance(self, kQuaternionClass)) return nullptr;
  const QuaternionValue& v = value_of(self);
  // Scalar first, the same order as the constructor's parameters, so the tuple can be unpacked
  // straight back into Quaternion(...).
  const ExprId ids[4] = {v.q.w, v.q.x, v.q.y, v.q.z};
  return expr_tuple(v.pool, ids);
}

PyObject* quaternion_vector_part(PyObject* self, PyObject*) {
  if (!check_instance(self, kQuaternionClass)) return nullptr;
  const QuaternionValue& v = value_of(self);
  const ExprId ids[3] = {v.q.x, v.q.y, v.q.z};
  return expr_tuple(v.pool, ids);
}

// Needs the borrow, unlike the getters, because turning a component into text reads its expression
// from the pool.
PyObject* quaternion_repr(PyObject* self) {
  Borrow borrow;
  const QuaternionValue* v = receiver(self, borrow);
  if (v == nullptr) return nullptr;
  const ExprId ids[4] = {v->q.w, v->q.x, v->q.y, v->q.z};
  std::string parts[4];
  for (int i = 0; i < 4; ++i) {
    auto text = expr_plain_text(v->pool, ids[i]);
    if (!text) return nullptr;
    parts[i] = std::move(*text);
  }
  const std::string s = fmt::format("Quaternion({}, {}, {}, {})", parts[0], parts[1], parts[2], parts[3]);
  // With "replace", a malformed byte sequence becomes the replacement character, so repr does not
  // fail on it with a decoding error.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// Equal quaternions have equal components in the same pool.
bool same_quaternion(const QuaternionValue& a, const QuaternionValue& b) { return a.pool == b.pool && a.q == b.q; }
using QuaternionSlots = ValueSlots<kQuaternionClass, &PyQuaternion::value_of>;

// --- operations ----------------------------------------------------------------------------------

// The components the core will walk, through the depth guard.
bool depth_ok(const QuaternionValue& v) {
  // The guard takes a contiguous span, so the four fields are gathered into an array first. Call
  // this with the pool borrowed, as receiver() leaves it.
  const ExprId ids[4] = {v.q.w, v.q.x, v.q.y, v.q.z};
  return check_depth_all(pool_of(v.pool), ids);
}

// A quaternion-valued operation of one quaternion; its error (a budget stop
// among them) is raised.
template <std::expected<Quaternion, QuaternionError> (*Op)(const Quaternion&, ExprPool&)>
PyObject* quaternion_unary(PyObject* self, PyObject*) {
  Borrow borrow;
  const QuaternionValue* v = receiver(self, borrow);
  // The null test must stand first, since depth_ok dereferences `v`. Either way a Python error is
  // already pending, so returning nullptr is enough.
  if (v == nullptr || !depth_ok(*v)) return nullptr;
  // The operation runs with the interpreter lock held, unlike matrix_det and matrix_inverse, which
  // release it around the core call.
  auto r = Op(v->q, pool_of(v->pool));
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_quaternion(v->pool, *r);
}

// Follows the same steps as quaternion_unary but for operations that yield one expression, such as
// the norm, so the result is wrapped as an Expr of the same pool.
template <std::expected<ExprId, QuaternionError> (*Op)(const Quaternion&, ExprPool&)>
PyObject* quaternion_scalar(PyObject* self, PyObject*) {
  Borrow borrow;
  const QuaternionValue* v = receiver(self, borrow);
  if (v == nullptr || !depth_ok(*v)) return nullptr;
  auto r = Op(v->q, pool_of(v->pool));
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_expr(v->pool, *r);
}

constexpr Param kVParams[] = {{"v", true}};
constexpr ArgSpec kRotateArgs{"rotate()", kVParams};

PyObject* quaternion_rotate(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRotateArgs, args, kwargs, a)) return nullptr;
  Borrow borrow;
  // The receiver comes before the vector because it supplies the pool. That is why `v` may consist
  // of plain numbers only, as in q.rotate([1, 0, 0]), where from_axis_angle would need an Expr.
  const QuaternionValue* v = receiver(self, borrow);
  if (v == nullptr) return nullptr;
  Ref holder;
  auto items = sequence_argument(a[0], "v", holder);
  if (!items) return nullptr;
  auto vec = extract_vec3(v->pool, *items, "Quaternion.rotate(v)");
  if (!vec) return nullptr;
  ExprPool& pool = pool_of(v->pool);
  if (!depth_ok(*v) || !check_depth_all(pool, {vec->data(), 3})) return nullptr;
  // The core divides out the length of q. With q = 2k the vector (1, 0, 0) goes to 2k · i · (-k/2)
  // = -i, that is (-1, 0, 0), the same as for q = k.
  auto r = Quaternion::rotate(v->q, *vec, pool);
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return expr_tuple(v->pool, *r);
}

PyObject* quaternion_to_rotation_matrix(PyObject* self, PyObject*) {
  Borrow borrow;
  const QuaternionValue* v = receiver(self, borrow);
  if (v == nullptr || !depth_ok(*v)) return nullptr;
  auto r = Quaternion::to_rotation_matrix(v->q, pool_of(v->pool));
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_matrix(v->pool, std::move(*r));
}

PyObject* quaternion_to_axis_angle(PyObject* self, PyObject*) {
  Borrow borrow;
  const QuaternionValue* v = receiver(self, borrow);
  if (v == nullptr || !depth_ok(*v)) return nullptr;
  auto r = Quaternion::to_axis_angle(v->q, pool_of(v->pool));
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  // The core answers with a pair: the three axis ids first, then the angle. Each half is held by a
  // Ref, so the axis tuple is released if wrapping the angle fails.
  Ref axis = Ref::steal(expr_tuple(v->pool, r->first));
  if (!axis) return nullptr;
  Ref angle = Ref::steal(wrap_expr(v->pool, r->second));
  if (!angle) return nullptr;
  // PyTuple_Pack takes its own references, unlike PyTuple_SET_ITEM in expr_tuple, so both Refs
  // keep theirs and release them on return.
  return PyTuple_Pack(2, axis.get(), angle.get());
}

// Gives negation the signature quaternion_unary expects, by scaling with -1: (1, 2, 3, 4) becomes
// (-1, -2, -3, -4). The negated quaternion still describes the same rotation, since the sign
// cancels in q v q^-1.
std::expected<Quaternion, QuaternionError> negate(const Quaternion& q, ExprPool& pool) {
  return Quaternion::scale(q, pool.integer_i32(-1), pool);
}

// The number slot passes only the operand, whereas quaternion_unary has the shape of a method; its
// second parameter is unused, so nullptr will do.
PyObject* quaternion_neg(PyObject* self) { return quaternion_unary<&negate>(self, nullptr); }

using Binary = std::expected<Quaternion, QuaternionError> (*)(const Quaternion&, const Quaternion&, ExprPool&);

template <Binary Op>
PyObject* quaternion_binary(PyObject* left, PyObject* right) {
  // Python may call the slot with the foreign operand on either side, as in 2 * q, so both have to
  // be tested. NotImplemented lets the other type try, and Python raises TypeError if it declines
  // too. Scaling by a number is therefore not offered by `*` here.
  if (!is_quaternion(left) || !is_quaternion(right)) Py_RETURN_NOTIMPLEMENTED;
  const QuaternionValue& a = value_of(left);
  const QuaternionValue& b = value_of(right);
  // Ids of different pools cannot be combined, since each is resolved in its own pool. Testing
  // this first also means that one borrow covers both operands.
  if (a.pool != b.pool) return raise_pool_mismatch(), nullptr;
  Borrow borrow;
  if (!borrow.acquire(a.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  if (!depth_ok(a) || !depth_ok(b)) return nullptr;
  // The operands must keep their order, because the Hamilton product does not commute: i * j is k,
  // but j * i is -k.
  auto r = Op(a.q, b.q, pool_of(a.pool));
  if (!r) return raise_core_error(Exc::QuaternionError, r.error()), nullptr;
  return wrap_quaternion(a.pool, *r);
}

// --- the class -----------------------------------------------------------------------------------

const PyMethodDef kQuaternionMethods[] = {
    method_def<&quaternion_identity>("identity",
                                     "identity(pool)\n--\n\nThe quaternion 1 + 0i + 0j + 0k of `pool`.",
                                     METH_STATIC),
    method_def<&quaternion_from_axis_angle>(
        "from_axis_angle",
        "from_axis_angle(axis, angle)\n--\n\n"
        "The quaternion (cos(angle/2), sin(angle/2) u) of the right-handed rotation by `angle` about the "
        "unit vector u along `axis` (three components). QuaternionError E-QUAT-001 unless the axis's squared "
        "length is proved non-zero.",
        METH_STATIC),
    method_def<&quaternion_from_rotation_matrix>(
        "from_rotation_matrix",
        "from_rotation_matrix(m)\n--\n\n"
        "The unit quaternion (Float components) of a numeric 3x3 proper rotation matrix. QuaternionError "
        "E-QUAT-003 for another shape, an entry that is no finite number, columns that are not orthonormal, "
        "det != +1 or a result that does not reproduce the matrix (tolerance 1e-9).",
        METH_STATIC),
    method_def<&quaternion_components>("components",
                                       "components($self)\n--\n\nThe tuple (w, x, y, z), scalar first."),
    method_def<&quaternion_vector_part>("vector_part", "vector_part($self)\n--\n\nThe tuple (x, y, z)."),
    method_def<&quaternion_unary<&Quaternion::conjugate>>("conjugate",
                                                          "conjugate($self)\n--\n\nw - x i - y j - z k."),
    method_def<&quaternion_scalar<&Quaternion::norm_squared>>(
        "norm_squared", "norm_squared($self)\n--\n\nw^2 + x^2 + y^2 + z^2, simplified."),
    method_def<&quaternion_scalar<&Quaternion::norm>>("norm",
                                                      "norm($self)\n--\n\nsqrt(w^2 + x^2 + y^2 + z^2), simplified."),
    method_def<&quaternion_unary<&Quaternion::inverse>>(
        "inverse",
        "inverse($self)\n--\n\nconj(q) / |q|^2. QuaternionError E-QUAT-001 unless |q|^2 is proved non-zero."),
    method_def<&quaternion_unary<&Quaternion::normalize>>(
        "normalize", "normalize($self)\n--\n\nq / |q|. QuaternionError E-QUAT-001 unless |q|^2 is proved non-zero."),
    method_def<&quaternion_rotate>("rotate",
                                   "rotate($self, v)\n--\n\n"
                                   "The active rotation q v q^-1 of the 3-vector v, as a tuple of three Exprs; "
                                   "the scale of q does not matter. QuaternionError E-QUAT-001 unless |q|^2 is "
                                   "proved non-zero."),
    method_def<&quaternion_to_rotation_matrix>("to_rotation_matrix",
                                               "to_rotation_matrix($self)\n--\n\n"
                                               "The 3x3 Matrix R with R v = rotate(v) for every v (divided by "
                                               "|q|^2, so q need not be a unit quaternion)."),
    method_def<&quaternion_to_axis_angle>("to_axis_angle",
                                          "to_axis_angle($self)\n--\n\n"
                                          "((ax, ay, az), angle): the unit axis v/|v| of the vector part v and "
                                          "the angle 2 atan2(|v|, w). QuaternionError E-QUAT-002 unless |v|^2 is "
                                          "proved non-zero (the identity rotation has no axis)."),
    method_def<&quaternion_unary<&Quaternion::simplify>>("simplify",
                                                         "simplify($self)\n--\n\nEvery component simplified."),
};
// The null setters make the components read-only: assigning to q.w raises AttributeError, which
// keeps the object unchangeable after construction.
const PyGetSetDef kQuaternionGetters[] = {
    {"w", getter_fn<&quaternion_component<&Quaternion::w>>(), nullptr, "The real part.", nullptr},
    {"x", getter_fn<&quaternion_component<&Quaternion::x>>(), nullptr, "The i component.", nullptr},
    {"y", getter_fn<&quaternion_component<&Quaternion::y>>(), nullptr, "The j component.", nullptr},
    {"z", getter_fn<&quaternion_component<&Quaternion::z>>(), nullptr, "The k component.", nullptr},
};
// Setting the hash slot explicitly makes hash(q) raise TypeError, so a quaternion cannot be a dict
// key or a set member. Equality goes by ids, so components that are equal in value but written as
// different expressions may compare unequal. The three binary slots share quaternion_binary and
// differ only in the core function.
const PyType_Slot kQuaternionSlots[] = {
    {Py_tp_new, slot<&quaternion_new>()},
    {Py_tp_repr, slot<&quaternion_repr>()},
    QuaternionSlots::equality<&same_quaternion>(),
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_nb_add, slot<&quaternion_binary<&Quaternion::add>>()},
    {Py_nb_subtract, slot<&quaternion_binary<&Quaternion::sub>>()},
    {Py_nb_multiply, slot<&quaternion_binary<&Quaternion::mul>>()},
    {Py_nb_negative, slot<&quaternion_neg>()},
};
// The order is positional: methods, getters, an empty third table, then the type slots.
ItemTable kQuaternionItems{kQuaternionMethods, kQuaternionGetters, {}, kQuaternionSlots};

}  // namespace

// Two registrations are needed here because this file both defines the class and supplies its
// items; the matrix files shown only add items to a class declared elsewhere.
TESSARYN_PY_CLASS_ITEMS(Quaternion, kQuaternionClass, kQuaternionItems);
TESSARYN_PY_CLASS(Quaternion, kQuaternionClass);

}  // namespace tessaryn::lib

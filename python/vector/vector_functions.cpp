// The vector-calculus module functions: gradient, divergence, curl, both
// Laplacians (in a Coordinates chart) and dot, cross and norm (in an
// orthonormal frame). Vector results are tuples of three Expr.
#include "expr/args.h"
#include "vector/vector.h"
#include "vector_python.h"

namespace tessaryn::lib {
namespace {

// Returns a new reference to a tuple of three, or null with the exception set. Each wrapped
// component is handed over to the tuple, so a failure at the second one releases the first along
// with t.
PyObject* wrap_vec(PyObject* pool, const vector::VecField& v) {
  Ref t = Ref::steal(PyTuple_New(3));
  if (!t) return nullptr;
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyObject* e = wrap_expr(pool, v[static_cast<std::size_t>(i)]);
    if (!e) return nullptr;
    PyTuple_SET_ITEM(t.get(), i, e);
  }
  return t.release();
}

// The chart argument `coords`.
PyObject* chart_argument(PyObject* obj) {
  // Callers pass the result straight to PyCoordinates::value_of, so the class has to be confirmed
  // here. The pointer returned is the borrowed argument itself, not a new reference.
  if (!is_instance(obj, kCoordinatesClass)) {
    downcast_error(obj, "Coordinates");
    argument_error("coords");
    return nullptr;
  }
  return obj;
}

// The scalar and the field operators differ only in the name of their first parameter; in both
// lists slot 1 is the chart, which scalar_call and field_call rely on.
constexpr Param kScalarParams[] = {{"f", true}, {"coords", true}};
constexpr ArgSpec kGradientArgs{"gradient()", kScalarParams};
constexpr ArgSpec kLaplacianArgs{"laplacian()", kScalarParams};
constexpr Param kFieldParams[] = {{"field", true}, {"coords", true}};
constexpr ArgSpec kDivergenceArgs{"divergence()", kFieldParams};
constexpr ArgSpec kCurlArgs{"curl()", kFieldParams};
constexpr ArgSpec kVectorLaplacianArgs{"vector_laplacian()", kFieldParams};

// Runs the checks common to gradient and laplacian, then calls op with the id, the chart and the
// pool. The borrow lasts until op has returned, so op does both the computation and the wrapping
// of its result under it.
template <class Op>
PyObject* scalar_call(PyObject* args, PyObject* kwargs, const ArgSpec& spec, Op op) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  PyObject* c = chart_argument(a[1]);
  if (!c) return nullptr;
  // The chart decides the pool, and f is resolved against it, because the operator combines f with
  // the chart's symbols and scale factors in one expression.
  PyObject* pool = PyCoordinates::value_of(c).pool;
  auto f = expr_id_in_pool(pool, a[0]);
  if (!f) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(pool);
  // Needs the core pool and therefore comes after the borrow; op is reached only with an
  // expression that passed.
  if (!check_depth(core, *f)) return nullptr;
  return op(*f, PyCoordinates::value_of(c).chart, core, pool);
}

// Counterpart of scalar_call for operators on a vector field. The chart supplies the pool here
// too, so a field without a single Expr is not refused for want of one, unlike in py_norm. The
// label names the call and argument for extract_vec3.
template <class Op>
PyObject* field_call(PyObject* args, PyObject* kwargs, const ArgSpec& spec, const char* label, Op op) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // The field is looked at before the chart, so when both arguments are wrong the error is about
  // the field. The tuple t has to stay alive until extract_vec3 has read the span.
  auto t = vector_sequence_argument(a[0], "field");
  if (!t) return nullptr;
  PyObject* c = chart_argument(a[1]);
  if (!c) return nullptr;
  PyObject* pool = PyCoordinates::value_of(c).pool;
  auto v = extract_vec3(pool, tuple_span(*t), label);
  if (!v) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(pool);
  if (!check_depth_all(core, *v)) return nullptr;
  return op(*v, PyCoordinates::value_of(c).chart, core, pool);
}

// The lambda spells out its return type because its two returns have different types, nullptr and
// PyObject*, from which none could be deduced. The same holds for the other operators below.
PyObject* py_gradient(PyObject*, PyObject* args, PyObject* kwargs) {
  return scalar_call(args, kwargs, kGradientArgs,
                     [](ExprId f, const vector::Coordinates& ch, ExprPool& core, PyObject* pool) -> PyObject* {
                       auto r = vector::gradient(f, ch, core);
                       if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
                       return wrap_vec(pool, *r);
                     });
}
// A scalar goes in and a scalar comes out, so the result is wrapped as one Expr and not as a
// tuple.
PyObject* py_laplacian(PyObject*, PyObject* args, PyObject* kwargs) {
  return scalar_call(args, kwargs, kLaplacianArgs,
                     [](ExprId f, const vector::Coordinates& ch, ExprPool& core, PyObject* pool) -> PyObject* {
                       auto r = vector::laplacian(f, ch, core);
                       if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
                       return wrap_expr(pool, *r);
                     });
}
// Takes three components but yields one expression, hence field_call for the input and wrap_expr
// for the output.
PyObject* py_divergence(PyObject*, PyObject* args, PyObject* kwargs) {
  return field_call(
      args, kwargs, kDivergenceArgs, "divergence(field=...)",
      [](const vector::VecField& F, const vector::Coordinates& ch, ExprPool& core, PyObject* pool) -> PyObject* {
        auto r = vector::divergence(F, ch, core);
        if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
        return wrap_expr(pool, *r);
      });
}
// Both input and output are vectors; the three resulting ids belong to the chart's pool and are
// wrapped with it.
PyObject* py_curl(PyObject*, PyObject* args, PyObject* kwargs) {
  return field_call(
      args, kwargs, kCurlArgs, "curl(field=...)",
      [](const vector::VecField& F, const vector::Coordinates& ch, ExprPool& core, PyObject* pool) -> PyObject* {
        auto r = vector::curl(F, ch, core);
        if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
        return wrap_vec(pool, *r);
      });
}
// Uses the same path as curl; the choice between the Cartesian and the general formula is left to
// the core function, which gets the chart.
PyObject* py_vector_laplacian(PyObject*, PyObject* args, PyObject* kwargs) {
  return field_call(
      args, kwargs, kVectorLaplacianArgs, "vector_laplacian(field=...)",
      [](const vector::VecField& F, const vector::Coordinates& ch, ExprPool& core, PyObject* pool) -> PyObject* {
        auto r = vector::vector_laplacian(F, ch, core);
        if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
        return wrap_vec(pool, *r);
      });
}

// These functions take no chart, so the pool has to come from the operands themselves.
constexpr Param kPairParams[] = {{"a", true}, {"b", true}};
constexpr ArgSpec kDotArgs{"dot()", kPairParams};
constexpr ArgSpec kCrossArgs{"cross()", kPairParams};
constexpr Param kNormParams[] = {{"a", true}};
constexpr ArgSpec kNormArgs{"norm()", kNormParams};

// Both operands are extracted together, which gives two vectors and the one pool they share. The
// pair p holds that pool and is declared before the borrow, so it outlives it.
PyObject* py_dot(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDotArgs, args, kwargs, a)) return nullptr;
  auto p = extract_vec3_pair(a[0], a[1], "dot(a, b)");
  if (!p) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(p->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(p->pool.get());
  // The second vector is checked only if the first passes, so at most one of the two checks can
  // fail and raise.
  if (!check_depth_all(core, p->a) || !check_depth_all(core, p->b)) return nullptr;
  auto r = vector::dot(p->a, p->b, core);
  if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
  return wrap_expr(p->pool.get(), *r);
}

// The order of the operands matters, unlike in dot: swapping a and b negates all three components,
// so p->a and p->b must keep the order of the call.
PyObject* py_cross(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCrossArgs, args, kwargs, a)) return nullptr;
  auto p = extract_vec3_pair(a[0], a[1], "cross(a, b)");
  if (!p) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(p->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(p->pool.get());
  if (!check_depth_all(core, p->a) || !check_depth_all(core, p->b)) return nullptr;
  auto r = vector::cross(p->a, p->b, core);
  if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
  return wrap_vec(p->pool.get(), *r);
}

// With a single operand the pool is found from its first Expr. norm((x, 3, 4)) works in the pool
// of x, while norm((1, 2, 2)) raises TypeError, although its length would be 3, because no
// component names a pool to build the result in.
PyObject* py_norm(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNormArgs, args, kwargs, a)) return nullptr;
  auto t = vector_sequence_argument(a[0], "a");
  if (!t) return nullptr;
  Ref pool = pool_of_first_expr(tuple_span(*t));
  if (!pool) {
    PyErr_SetString(PyExc_TypeError,
                    "norm(a) could not determine an ExprPool: at least one component must be an Expr");
    return nullptr;
  }
  // Components that are not Expr are brought into the pool just found, so all three ids can be
  // combined by the core.
  auto v = extract_vec3(pool.get(), tuple_span(*t), "norm(a)");
  if (!v) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(pool.get());
  if (!check_depth_all(core, *v)) return nullptr;
  auto r = vector::norm(*v, core);
  if (!r) return raise_core_error(Exc::VectorError, r.error()), nullptr;
  return wrap_expr(pool.get(), *r);
}

}  // namespace

// The functions take effect in Python only through these registrations; as in the class's method
// table, the part before "--" is the signature and has to agree with the spec of the function.
TESSARYN_PY_FUNCTION(gradient, py_gradient,
                     "gradient(f, coords)\n--\n\nThe gradient of the scalar `f` in physical components of the chart "
                     "`coords`, a tuple of three Expr.");
TESSARYN_PY_FUNCTION(divergence, py_divergence,
                     "divergence(field, coords)\n--\n\nThe divergence of the 3-vector `field` (physical components) "
                     "in the chart `coords`.");
TESSARYN_PY_FUNCTION(curl, py_curl,
                     "curl(field, coords)\n--\n\nThe curl of the 3-vector `field` in the chart `coords` "
                     "(right-handed frame), a tuple of three Expr.");
TESSARYN_PY_FUNCTION(laplacian, py_laplacian,
                     "laplacian(f, coords)\n--\n\nThe scalar Laplacian of `f` in the chart `coords`.");
TESSARYN_PY_FUNCTION(vector_laplacian, py_vector_laplacian,
                     "vector_laplacian(field, coords)\n--\n\nThe vector Laplacian: componentwise in a Cartesian "
                     "chart, ∇(∇·F) − ∇×(∇×F) in any other.");
TESSARYN_PY_FUNCTION(dot, py_dot, "dot(a, b)\n--\n\nΣ aᵢbᵢ of two 3-vectors, simplified.");
TESSARYN_PY_FUNCTION(cross, py_cross, "cross(a, b)\n--\n\nThe cross product of two 3-vectors (ê₁ × ê₂ = ê₃).");
TESSARYN_PY_FUNCTION(norm, py_norm, "norm(a)\n--\n\nsqrt(a·a) of a real 3-vector, simplified.");

}  // namespace tessaryn::lib

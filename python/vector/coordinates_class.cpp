// The class Coordinates: an orthogonal chart of three-dimensional space (three
// coordinate symbols, their scale factors and a name), made by the standard
// charts or derived from a Cartesian embedding after its orthogonality and
// non-degeneracy are proved.
#include <fmt/format.h>

#include "expr/args.h"
#include "kernel/display.h"
#include "vector/vector.h"
#include "vector_python.h"

namespace tessaryn::lib {

// Charts are recognised by this spec as well as built from it: the methods below and the argument
// check in vector_functions.cpp both test objects against kCoordinatesClass.
constinit ClassSpec kCoordinatesClass = {
    "Coordinates", "tessaryn.experimental",
    "An orthogonal coordinate system — three coordinate symbols and their scale\nfactors (Lamé coefficients) "
    "and a name. Made by cartesian, cylindrical, spherical and from_embedding.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyCoordinates), nullptr};

// A str counts as a sequence in CPython, so it is turned away first; otherwise "xyz" would become
// three one-character strings. Sets and generators fail PySequence_Check and get the same
// TypeError. The returned tuple owns references to its items, so later changes to a caller's list
// cannot alter what is being read.
std::optional<Ref> vector_sequence_argument(PyObject* obj, const char* name) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, fmt::format("expected a sequence, got {}", python_type_name(obj)).c_str());
    argument_error(name);
    return std::nullopt;
  }
  Ref t = Ref::steal(PySequence_Tuple(obj));
  if (!t) {
    argument_error(name);
    return std::nullopt;
  }
  return t;
}

// The span borrows the tuple's item array, so it is valid only while t is alive; callers keep the
// Ref in a local for as long as they use it.
std::span<PyObject* const> tuple_span(const Ref& t) {
  return {&PyTuple_GET_ITEM(t.get(), 0), static_cast<std::size_t>(PyTuple_GET_SIZE(t.get()))};
}

namespace {

// Does no type check of its own, so a method must pass check_instance on self before calling it.
const vector::Coordinates& chart_of(PyObject* self) { return PyCoordinates::value_of(self).chart; }

using Build = std::expected<vector::Coordinates, vector::VectorError> (*)(ExprId, ExprId, ExprId, ExprPool&);

// Shared body of the three standard charts. Make is a template argument, so each chart gets its
// own instantiation and the wrappers differ only in the spec and the name used in messages.
template <Build Make>
PyObject* standard(PyObject* args, PyObject* kwargs, const ArgSpec& spec, const char* function) {
  auto ops = extract_expr_arguments<3>(spec, args, kwargs);
  if (!ops) return nullptr;
  const auto& [a, b, c] = *ops;
  // Make receives only the pool of a, so the ids of b and c have to belong to that same pool
  // before they are handed over.
  if (!check_same_pool(function, {{spec.params[0].name, a.pool.get()},
                                  {spec.params[1].name, b.pool.get()},
                                  {spec.params[2].name, c.pool.get()}}))
    return nullptr;
  // Declared after ops, so it is destroyed first, while ops still holds the pool object.
  Borrow borrow;
  if (!borrow.acquire(a.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  auto chart = Make(a.id, b.id, c.id, a.core());
  if (!chart) return raise_core_error(Exc::VectorError, chart.error()), nullptr;
  // The chart keeps bare expression ids, so the instance is created together with the pool object
  // they belong to; tuple_of and coords_repr read it back from there.
  return create_instance<PyCoordinates>(kCoordinatesClass, a.pool.get(), std::move(*chart));
}

// The parameter names also serve as labels in the pool check of standard, which reads
// spec.params[0] to [2]; each of these specs therefore needs at least three entries.
constexpr Param kCartesianParams[] = {{"x", true}, {"y", true}, {"z", true}};
constexpr ArgSpec kCartesianArgs{"Coordinates.cartesian()", kCartesianParams};
constexpr Param kCylindricalParams[] = {{"rho", true}, {"phi", true}, {"z", true}};
constexpr ArgSpec kCylindricalArgs{"Coordinates.cylindrical()", kCylindricalParams};
constexpr Param kSphericalParams[] = {{"r", true}, {"theta", true}, {"phi", true}};
constexpr ArgSpec kSphericalArgs{"Coordinates.spherical()", kSphericalParams};

PyObject* coords_cartesian(PyObject*, PyObject* args, PyObject* kwargs) {
  return standard<&vector::Coordinates::cartesian>(args, kwargs, kCartesianArgs, "Coordinates.cartesian");
}
PyObject* coords_cylindrical(PyObject*, PyObject* args, PyObject* kwargs) {
  return standard<&vector::Coordinates::cylindrical>(args, kwargs, kCylindricalArgs, "Coordinates.cylindrical");
}
PyObject* coords_spherical(PyObject*, PyObject* args, PyObject* kwargs) {
  return standard<&vector::Coordinates::spherical>(args, kwargs, kSphericalArgs, "Coordinates.spherical");
}

// The false flag makes label optional, which is why its slot is tested for null below while the
// first two slots are used directly.
constexpr Param kEmbeddingParams[] = {{"coordinates", true}, {"embedding", true}, {"label", false}};
constexpr ArgSpec kEmbeddingArgs{"Coordinates.from_embedding()", kEmbeddingParams};

// Python input is fully checked and turned into ids first, and only then is the pool borrowed and
// the chart derived. Each failing step leaves its exception set and returns null at once.
PyObject* coords_from_embedding(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEmbeddingArgs, args, kwargs, a)) return nullptr;
  auto tc = vector_sequence_argument(a[0], "coordinates");
  if (!tc) return nullptr;
  auto te = vector_sequence_argument(a[1], "embedding");
  if (!te) return nullptr;
  std::string label = default_coordinates_label();
  // Leaving label out and passing None mean the same: the chart is then called "custom".
  if (a[2] != nullptr && a[2] != Py_None) {
    auto s = extract_str(a[2], "label");
    if (!s) return nullptr;
    label = std::string(*s);
  }
  if (!check_three_components(tuple_span(*tc).size(), "Coordinates.from_embedding(coordinates=...)")) return nullptr;
  if (!check_three_components(tuple_span(*te).size(), "Coordinates.from_embedding(embedding=...)")) return nullptr;
  // Plain values carry no pool, so the first Expr found decides it, with the coordinates searched
  // before the embedding. With coordinates (u, v, w) made of Expr, the embedding may hold plain
  // values and still gets the pool of u.
  Ref pool = pool_of_first_expr(tuple_span(*tc));
  if (!pool) pool = pool_of_first_expr(tuple_span(*te));
  if (!pool) {
    PyErr_SetString(PyExc_TypeError,
                    "Coordinates.from_embedding could not determine an ExprPool: at least one coordinate or "
                    "embedding component must be an Expr");
    return nullptr;
  }
  // Both vectors are extracted against the one chosen pool, so the ids in u and e can be used
  // together in the derivation.
  auto u = extract_vec3(pool.get(), tuple_span(*tc), "coordinates");
  if (!u) return nullptr;
  auto e = extract_vec3(pool.get(), tuple_span(*te), "embedding");
  if (!e) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& core = pool_of(pool.get());
  if (!check_depth_all(core, *e)) return nullptr;
  auto chart = vector::from_embedding(*u, *e, std::move(label), core);
  if (!chart) return raise_core_error(Exc::VectorError, chart.error()), nullptr;
  return create_instance<PyCoordinates>(kCoordinatesClass, pool.get(), std::move(*chart));
}

// The ids are wrapped with the chart's own pool, since they have no meaning in another one.
// PyTuple_SET_ITEM takes over the reference to e, so it is not released here. If wrapping fails
// midway, t drops the partly filled tuple; its remaining slots are null, which tuple deallocation
// accepts.
PyObject* tuple_of(PyObject* self, const std::array<ExprId, 3>& ids) {
  PyObject* pool = PyCoordinates::value_of(self).pool;
  Ref t = Ref::steal(PyTuple_New(3));
  if (!t) return nullptr;
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyObject* e = wrap_expr(pool, ids[static_cast<std::size_t>(i)]);
    if (!e) return nullptr;
    PyTuple_SET_ITEM(t.get(), i, e);
  }
  return t.release();
}

PyObject* coords_vars(PyObject* self, PyObject*) {
  if (!check_instance(self, kCoordinatesClass)) return nullptr;
  return tuple_of(self, chart_of(self).vars);
}
PyObject* coords_scale_factors(PyObject* self, PyObject*) {
  if (!check_instance(self, kCoordinatesClass)) return nullptr;
  return tuple_of(self, chart_of(self).scale_factors);
}
// Decoding with "replace" turns bytes that are not valid UTF-8 into U+FFFD instead of making the
// attribute raise.
PyObject* coords_label(PyObject* self, void*) {
  if (!check_instance(self, kCoordinatesClass)) return nullptr;
  const std::string& l = chart_of(self).label;
  return PyUnicode_DecodeUTF8(l.data(), static_cast<Py_ssize_t>(l.size()), "replace");
}
// Only the name and the coordinates are shown, not the scale factors: symbols u, v, w under the
// default label give Coordinates(custom, (u, v, w)).
PyObject* coords_repr(PyObject* self) {
  if (!check_instance(self, kCoordinatesClass)) return nullptr;
  const auto& c = chart_of(self);
  PyObject* pool = PyCoordinates::value_of(self).pool;
  std::string parts[3];
  for (int i = 0; i < 3; ++i) {
    auto t = expr_plain_text(pool, c.vars[i]);
    if (!t) return nullptr;
    parts[i] = std::move(*t);
  }
  const std::string out = fmt::format("Coordinates({}, ({}, {}, {}))", c.label, parts[0], parts[1], parts[2]);
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "replace");
}

// METH_STATIC makes CPython pass a null self, so the four constructors ignore their first
// parameter and are called on the class itself. The text before "--" in each docstring is what
// CPython exposes as the signature, so it must match the parameter specs above.
const PyMethodDef kCoordinatesMethods[] = {
    method_def<&coords_cartesian>("cartesian", "cartesian(x, y, z)\n--\n\nThe Cartesian chart, scale factors (1, 1, 1).",
                                  METH_STATIC),
    method_def<&coords_cylindrical>("cylindrical",
                                    "cylindrical(rho, phi, z)\n--\n\nThe cylindrical chart (x = ρ cos φ, y = ρ sin φ), "
                                    "scale factors (1, rho, 1).",
                                    METH_STATIC),
    method_def<&coords_spherical>("spherical",
                                  "spherical(r, theta, phi)\n--\n\nThe spherical chart (θ polar from +z, φ azimuth), "
                                  "scale factors (1, r, r·sin(theta)).",
                                  METH_STATIC),
    method_def<&coords_from_embedding>(
        "from_embedding",
        "from_embedding(coordinates, embedding, label=None)\n--\n\nThe chart of the Cartesian embedding (x(u), "
        "y(u), z(u)) once its tangent vectors are proved orthogonal and of non-zero length (VectorError "
        "E-VEC-004 / E-VEC-005 otherwise).",
        METH_STATIC),
    method_def<&coords_vars>("vars", "vars($self)\n--\n\nThe coordinate symbols (u1, u2, u3)."),
    method_def<&coords_scale_factors>("scale_factors", "scale_factors($self)\n--\n\nThe scale factors (h1, h2, h3)."),
};
// The null setter makes label read-only from Python.
const PyGetSetDef kCoordinatesGetters[] = {
    {"label", getter_fn<&coords_label>(), nullptr, "The chart's name.", nullptr},
};
const PyType_Slot kCoordinatesSlots[] = {{Py_tp_repr, slot<&coords_repr>()}};
ItemTable kCoordinatesItems{kCoordinatesMethods, kCoordinatesGetters, {}, kCoordinatesSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(coordinates_items, kCoordinatesClass, kCoordinatesItems);
TESSARYN_PY_CLASS(Coordinates, kCoordinatesClass);

}  // namespace tessaryn::lib

#include "matrix/matrix_class.h"

#include <fmt/format.h>

#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "expr/args.h"
#include "kernel/display.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "lib/siphash.h"

namespace tessaryn::lib {

constinit ClassSpec kMatrixClass = {
    "Matrix", nullptr, "", "(rows)", TESSARYN_INSTANCE_LAYOUT(PyMatrix), nullptr,
};

PyObject* wrap_matrix(PyObject* pool_object, Matrix m) {
  return create_instance<PyMatrix>(kMatrixClass, pool_object, std::move(m));
}

namespace {

inline constexpr const char* kNoPoolMessage =
    "Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or DerivedResult "
    "(bare int/float entries are coerced into that pool, but the pool cannot be inferred from numbers alone)";

bool is_matrix(PyObject* obj) { return is_instance(obj, kMatrixClass); }
MatrixValue& value_of(PyObject* obj) { return PyMatrix::value_of(obj); }

// --- construction ----------------------------------------------------------------------

// The items of a sequence argument that is not a str (TypeError naming
// `rows` otherwise); `holder` keeps them alive.
std::optional<std::span<PyObject* const>> sequence_items(PyObject* obj, Ref& holder) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    raise_message(PyExc_TypeError, fmt::format("expected a sequence of rows, got {}", python_type_name(obj)));
    argument_error("rows");
    return std::nullopt;
  }
  // A tuple copy: converting an entry may run Python code (__index__,
  // __float__), which must not be able to change the items under us.
  holder = Ref::steal(PySequence_Tuple(obj));
  if (!holder) {
    argument_error("rows");
    return std::nullopt;
  }
  return std::span<PyObject* const>(&PyTuple_GET_ITEM(holder.get(), 0),
                                    static_cast<std::size_t>(PyTuple_GET_SIZE(holder.get())));
}

// The matrix of a sequence of rows, each a sequence of entries.
PyObject* matrix_from_python(PyTypeObject* type, PyObject* rows_arg) {
  Ref outer_holder;
  auto outer = sequence_items(rows_arg, outer_holder);
  if (!outer) return nullptr;
  if (outer->empty()) return raise_message(PyExc_ValueError, "Matrix must have at least one row"), nullptr;
  // The rows as tuples of their entries.
  std::vector<Ref> row_holders(outer->size());
  std::vector<std::span<PyObject* const>> rows;
  rows.reserve(outer->size());
  for (std::size_t r = 0; r < outer->size(); ++r) {
    auto items = sequence_items((*outer)[r], row_holders[r]);
    if (!items) return nullptr;
    rows.push_back(*items);
  }
  for (const auto& row : rows)
    if (row.empty())
      return raise_message(PyExc_ValueError, "Matrix must have at least one column (a row is empty)"), nullptr;
  // The pool of the first Expr or DerivedResult entry, in row-major order.
  Ref pool;
  for (const auto& row : rows)
    if ((pool = pool_of_first_expr(row))) break;
  if (!pool) return raise_message(PyExc_TypeError, kNoPoolMessage), nullptr;
  PyObject* pool_object = pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  // Runs of entries that are ints of a machine word are interned together
  // (their look-ups overlap); any other entry is converted on its own, after
  // the run before it, so the nodes are made in row-major order either way.
  ExprPool& expr_pool = pool_of(pool_object);
  std::vector<std::vector<ExprId>> ids(rows.size());
  std::vector<int64_t> words;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ids[r].reserve(rows[r].size());
    const auto flush = [&] {
      // A short run gains nothing from overlapping its look-ups.
      if (words.size() < 4) {
        for (int64_t w : words) ids[r].push_back(expr_pool.integer_i64(w));
      } else {
        const std::size_t at = ids[r].size();
        ids[r].resize(at + words.size());
        expr_pool.integers_i64(words, std::span<ExprId>(ids[r]).subspan(at));
      }
      words.clear();
    };
    for (PyObject* entry : rows[r]) {
      const bool is_int = PyLong_Check(entry);
      if (is_int) {
        if (const auto w = py_int_word(entry)) {
          words.push_back(*w);
          continue;
        }
      }
      flush();
      auto id = is_int ? intern_int_beyond_word(expr_pool, entry) : expr_id_in_pool(pool_object, entry);
      if (!id) return nullptr;
      ids[r].push_back(*id);
    }
    flush();
  }
  auto m = Matrix::from_rows(std::move(ids));
  if (!m) return raise_matrix_error(Exc::MatrixError, m.error()), nullptr;
  return create_instance_of<PyMatrix>(type, pool_object, std::move(*m));
}

constexpr Param kRowsParams[] = {{"rows", true}};
constexpr ArgSpec kNewArgs{"Matrix()", kRowsParams};
constexpr ArgSpec kFromRowsArgs{"from_rows()", kRowsParams};

PyObject* matrix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  return matrix_from_python(type, a[0]);
}

PyObject* matrix_from_rows(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromRowsArgs, args, kwargs, a)) return nullptr;
  PyTypeObject* type = kMatrixClass.type != nullptr ? kMatrixClass.type : type_object_or_panic(kMatrixClass);
  return matrix_from_python(type, a[0]);
}

// --- the receiver --------------------------------------------------------------------------

// TypeError unless `self` is a Matrix.
bool check_receiver(PyObject* self) { return check_instance(self, kMatrixClass); }

// The receiver check and a shared borrow of the matrix's pool.
bool borrow_pool(PyObject* self, Borrow& borrow) {
  if (!check_receiver(self)) return false;
  return borrow.acquire(value_of(self).pool, kExprPoolClass, Borrow::kShared);
}

// The result of a core operation as a new Matrix of `pool_object`, or the
// MatrixError it reported (a budget stop as BudgetExceededError).
PyObject* wrap_result(PyObject* pool_object, std::expected<Matrix, MatrixError> r) {
  if (!r) return raise_matrix_error(Exc::MatrixError, r.error()), nullptr;
  return wrap_matrix(pool_object, std::move(*r));
}

// --- reading ----------------------------------------------------------------------------------

PyObject* matrix_rows(PyObject* self, void*) {
  if (!check_receiver(self)) return nullptr;
  return PyLong_FromSize_t(value_of(self).matrix.rows());
}

PyObject* matrix_cols(PyObject* self, void*) {
  if (!check_receiver(self)) return nullptr;
  return PyLong_FromSize_t(value_of(self).matrix.cols());
}

PyObject* matrix_shape(PyObject* self, PyObject*) {
  if (!check_receiver(self)) return nullptr;
  const Matrix& m = value_of(self).matrix;
  return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(m.rows()), static_cast<Py_ssize_t>(m.cols()));
}

constexpr Param kGetParams[] = {{"r", true}, {"c", true}};
constexpr ArgSpec kGetArgs{"get()", kGetParams};

PyObject* matrix_get(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGetArgs, args, kwargs, a)) return nullptr;
  if (!check_receiver(self)) return nullptr;
  auto r = extract_usize_or_overflow(a[0]);
  if (!r) return argument_error("r"), nullptr;
  auto c = extract_usize_or_overflow(a[1]);
  if (!c) return argument_error("c"), nullptr;
  const MatrixValue& v = value_of(self);
  if (!*r || !*c || **r >= v.matrix.rows() || **c >= v.matrix.cols()) {
    // The indices as the caller gave them (negative or huge ones included).
    Ref rs = Ref::steal(PyObject_Str(a[0]));
    Ref cs = Ref::steal(PyObject_Str(a[1]));
    if (!rs || !cs) return nullptr;
    return raise_message(PyExc_IndexError,
                     fmt::format("matrix index ({}, {}) out of range for a {}x{} matrix",
                                 PyUnicode_AsUTF8(rs.get()), PyUnicode_AsUTF8(cs.get()), v.matrix.rows(),
                                 v.matrix.cols())),
           nullptr;
  }
  return wrap_expr(v.pool, v.matrix.at(**r, **c));
}

PyObject* matrix_to_list(PyObject* self, PyObject*) {
  if (!check_receiver(self)) return nullptr;
  return rows_for_python(value_of(self));
}

PyObject* matrix_transpose(PyObject* self, PyObject*) {
  if (!check_receiver(self)) return nullptr;
  const MatrixValue& v = value_of(self);
  return wrap_matrix(v.pool, Matrix::transpose(v.matrix));
}

PyObject* matrix_trace(PyObject* self, PyObject*) {
  Borrow borrow;
  if (!borrow_pool(self, borrow)) return nullptr;
  const MatrixValue& v = value_of(self);
  if (!v.matrix.is_square()) return raise_message(PyExc_ValueError, "trace() requires a square matrix"), nullptr;
  const ExprId sum = pool_of(v.pool).add(Matrix::diagonal(v.matrix, 0, v.matrix.rows()));
  return wrap_expr(v.pool, sum);
}

PyObject* matrix_repr(PyObject* self) {
  Borrow borrow;
  if (!borrow_pool(self, borrow)) return nullptr;
  const MatrixValue& v = value_of(self);
  // An entry whose text cannot fit (a DAG of shared sub-expressions standing
  // for a huge tree) is refused before anything is printed.
  for (ExprId e : v.matrix.entries()) {
    if (auto admitted = display::admit_text(pool_of(v.pool), e); !admitted)
      return raise_budget_stop(admitted.error()), nullptr;
  }
  const std::string text = Matrix::fmt(v.matrix, pool_of(v.pool));
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// --- equality and hashing ----------------------------------------------------------------------

// Two matrices are equal when they have the same shape and, entry by entry,
// the same node of the same pool object: the structural equality of Expr,
// so two matrices built alike compare equal. Anything that is not a Matrix
// is NotImplemented. A Matrix never changes, so it hashes by the same data.
PyObject* matrix_equal(PyObject* self, PyObject* other) {
  if (!is_matrix(self) || !is_matrix(other)) Py_RETURN_NOTIMPLEMENTED;
  const MatrixValue& a = value_of(self);
  const MatrixValue& b = value_of(other);
  return PyBool_FromLong(a.pool == b.pool && a.matrix.rows() == b.matrix.rows() &&
                         a.matrix.cols() == b.matrix.cols() && a.matrix.entries() == b.matrix.entries());
}

PyObject* matrix_richcompare(PyObject* self, PyObject* other, int op) {
  return compare_by_equality(self, other, op, &matrix_equal);
}

// SipHash-1-3 over the shape, the pool object's address and the entry ids,
// all little-endian; -1 is replaced by -2.
Py_hash_t matrix_hash(PyObject* self) {
  if (!check_receiver(self)) return -1;
  const MatrixValue& v = value_of(self);
  std::vector<unsigned char> bytes;
  bytes.reserve(24 + 4 * v.matrix.entries().size());
  const auto put = [&](uint64_t word, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
  };
  put(v.matrix.rows(), 8);
  put(v.matrix.cols(), 8);
  put(reinterpret_cast<uintptr_t>(v.pool), 8);
  for (ExprId id : v.matrix.entries()) put(id, 4);
  auto h = static_cast<Py_hash_t>(siphash13_zero_key(bytes.data(), bytes.size()));
  return h == -1 ? -2 : h;
}

// --- combining ----------------------------------------------------------------------------------

using Binary = std::expected<Matrix, MatrixError> (*)(const Matrix&, const Matrix&, ExprPool&);

// The core operation of two matrices after the pool check under `name`.
PyObject* combine(PyObject* self, PyObject* other, const char* name, Binary op) {
  const MatrixValue& a = value_of(self);
  const MatrixValue& b = value_of(other);
  if (!check_same_pool(name, {{"self.pool", a.pool}, {"other.pool", b.pool}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(a.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(a.pool);
  // A product of large matrices takes long: without the lock; the product
  // polls per row and answers a budget stop as its error.
  auto r = without_gil([&] { return op(a.matrix, b.matrix, pool); });
  return wrap_result(a.pool, std::move(r));
}

template <const char* Name, Binary Op>
PyObject* matrix_binary(PyObject* left, PyObject* right) {
  if (!is_matrix(left) || !is_matrix(right)) Py_RETURN_NOTIMPLEMENTED;
  return combine(left, right, Name, Op);
}

constexpr char kAddName[] = "Matrix.__add__";
constexpr char kSubName[] = "Matrix.__sub__";
constexpr char kMatmulName[] = "Matrix.__matmul__";

// A scalar operand against the matrix's pool: its id, nothing for an object
// that is no number (no error pending then), or the conversion's error.
PyResult<std::optional<ExprId>> scalar_operand(PyObject* pool_object, PyObject* obj) {
  if (is_expr_object(obj) || expr_value_of(obj)) {
    auto id = expr_id_in_pool(pool_object, obj);
    if (!id) return std::unexpected(id.error());
    return std::optional<ExprId>(*id);
  }
  if (is_matrix(obj) || PyUnicode_Check(obj)) return std::optional<ExprId>();
  return extract_rational(pool_of(pool_object), obj);
}

// `m` scaled by the scalar `obj`, or NotImplemented when `obj` is no scalar.
PyObject* scale_or_not_implemented(PyObject* m, PyObject* obj) {
  const MatrixValue& v = value_of(m);
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  auto s = scalar_operand(v.pool, obj);
  if (!s) return nullptr;
  if (!*s) Py_RETURN_NOTIMPLEMENTED;
  return wrap_matrix(v.pool, Matrix::scalar_mul(v.matrix, **s, pool_of(v.pool)));
}

PyObject* matrix_multiply_slot(PyObject* left, PyObject* right) {
  if (is_matrix(left)) {
    if (is_matrix(right)) return combine(left, right, kMatmulName, &Matrix::matmul);
    PyObject* r = scale_or_not_implemented(left, right);
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  if (is_matrix(right)) return scale_or_not_implemented(right, left);
  Py_RETURN_NOTIMPLEMENTED;
}

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kMultiplyArgs{"multiply()", kOtherParams};
constexpr ArgSpec kScalarMulArgs{"scalar_mul()", kOtherParams};
constexpr ArgSpec kHadamardArgs{"hadamard()", kOtherParams};

// The `other` argument of a method, which must be a Matrix.
PyObject* matrix_argument(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kMatrixClass)) return argument_error("other"), nullptr;
  return a[0];
}

PyObject* matrix_multiply(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* other = matrix_argument(kMultiplyArgs, args, kwargs);
  if (other == nullptr || !check_receiver(self)) return nullptr;
  return combine(self, other, kMatmulName, &Matrix::matmul);
}

PyObject* matrix_hadamard(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* other = matrix_argument(kHadamardArgs, args, kwargs);
  if (other == nullptr || !check_receiver(self)) return nullptr;
  return combine(self, other, "Matrix.hadamard", &Matrix::hadamard);
}

PyObject* matrix_scalar_mul(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kScalarMulArgs, args, kwargs, a)) return nullptr;
  if (!check_receiver(self)) return nullptr;
  PyObject* r = scale_or_not_implemented(self, a[0]);
  if (r != Py_NotImplemented) return r;
  Py_DECREF(r);
  return raise_message(PyExc_TypeError, "scalar_mul expects a scalar (Expr, DerivedResult, int, or float)"), nullptr;
}

PyObject* matrix_power(PyObject* base, PyObject* exponent, PyObject* modulus) {
  if (modulus != Py_None || !is_matrix(base)) Py_RETURN_NOTIMPLEMENTED;
  if (!PyLong_Check(exponent) && !PyIndex_Check(exponent)) Py_RETURN_NOTIMPLEMENTED;
  int overflow = 0;
  Ref index = Ref::steal(PyNumber_Index(exponent));
  if (!index) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  const long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (overflow != 0 || (n == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  if (n < 0)
    return raise_message(PyExc_TypeError,
                     "matrix power requires a non-negative integer exponent (matrix inverse for negative powers "
                     "is not supported via **; use .inverse())"),
           nullptr;
  const MatrixValue& v = value_of(base);
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(v.pool);
  const Matrix& m = v.matrix;
  // Long powers run without the lock; they poll the budget and admit the
  // size of what they build (a refusal is answered as the power's error).
  auto r = without_gil([&] { return Matrix::power(m, static_cast<uint64_t>(n), pool); });
  return wrap_result(v.pool, std::move(r));
}

PyObject* matrix_simplify(PyObject* self, PyObject*) {
  Borrow borrow;
  if (!borrow_pool(self, borrow)) return nullptr;
  const MatrixValue& v = value_of(self);
  ExprPool& pool = pool_of(v.pool);
  const Matrix& m = v.matrix;
  std::expected<Matrix, budget::BudgetError> r = without_gil([&] { return Matrix::check_simplify(m, pool); });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  return wrap_matrix(v.pool, std::move(*r));
}

// --- the class -----------------------------------------------------------------------------------

const PyMethodDef kMatrixMethods[] = {
    method_def<&matrix_from_rows>("from_rows",
                                  "from_rows(rows)\n--\n\n"
                                  "The matrix of a sequence of rows, as the constructor builds it: entries may "
                                  "be Exprs, DerivedResults or numbers, and the pool is that of the first Expr "
                                  "or DerivedResult entry.",
                                  METH_STATIC),
    method_def<&matrix_shape>("shape", "shape($self)\n--\n\nThe pair (rows, cols)."),
    method_def<&matrix_get>("get",
                            "get($self, r, c)\n--\n\n"
                            "The entry in row r, column c (zero-based); IndexError outside the matrix."),
    method_def<&matrix_to_list>("to_list", "to_list($self)\n--\n\nThe entries as a list of rows of Expr."),
    method_def<&matrix_transpose>("transpose", "transpose($self)\n--\n\nThe transpose."),
    method_def<&matrix_trace>("trace",
                              "trace($self)\n--\n\n"
                              "The sum of the diagonal entries, not simplified; ValueError for a matrix that "
                              "is not square."),
    method_def<&matrix_multiply>("multiply",
                                 "multiply($self, other)\n--\n\n"
                                 "The matrix product self @ other (entries not simplified)."),
    method_def<&matrix_scalar_mul>("scalar_mul",
                                   "scalar_mul($self, other)\n--\n\n"
                                   "Every entry multiplied by the scalar `other` (an Expr, a DerivedResult or "
                                   "a number)."),
    method_def<&matrix_hadamard>("hadamard",
                                 "hadamard($self, other)\n--\n\n"
                                 "The entry-wise product of two matrices of the same shape."),
    method_def<&matrix_simplify>("simplify",
                                 "simplify($self)\n--\n\n"
                                 "Every entry through the default simplifier; the shape stays the same."),
};
const PyGetSetDef kMatrixGetters[] = {
    {"rows", getter_fn<&matrix_rows>(), nullptr, "The number of rows.", nullptr},
    {"cols", getter_fn<&matrix_cols>(), nullptr, "The number of columns.", nullptr},
};
const PyType_Slot kMatrixSlots[] = {
    {Py_tp_new, slot<&matrix_new>()},
    {Py_tp_repr, slot<&matrix_repr>()},
    {Py_tp_richcompare, slot<&matrix_richcompare>()},
    {Py_tp_hash, slot<&matrix_hash>()},
    {Py_nb_add, slot<&matrix_binary<kAddName, &Matrix::add>>()},
    {Py_nb_subtract, slot<&matrix_binary<kSubName, &Matrix::sub>>()},
    {Py_nb_matrix_multiply, slot<&matrix_binary<kMatmulName, &Matrix::matmul>>()},
    {Py_nb_multiply, slot<&matrix_multiply_slot>()},
    {Py_nb_power, slot<&matrix_power>()},
};
ItemTable kMatrixItems{kMatrixMethods, kMatrixGetters, {}, kMatrixSlots};

}  // namespace

PyObject* rows_for_python(const MatrixValue& v) {
  return list_from(std::views::iota(std::size_t{0}, v.matrix.rows()), [&](std::size_t r) {
    const std::vector<ExprId> row = Matrix::row(v.matrix, r, 0, v.matrix.cols());
    return wrap_expr_list(v.pool, row);
  });
}

TESSARYN_PY_CLASS_ITEMS(matrix, kMatrixClass, kMatrixItems);
TESSARYN_PY_CLASS(Matrix, kMatrixClass);

}  // namespace tessaryn::lib

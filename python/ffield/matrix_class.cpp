// GfMatrix (dense matrices over a FiniteField, on FLINT) and GfRref.
#include <algorithm>
#include <ranges>
#include <string>

#include "ffield/ffield_classes.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Gives Python dense matrices over a finite field, and the result object of their row reduction.
// Entries are converted by element_from_py while the interpreter lock is held; the C++ matrix is
// then built from them, without the lock when it is large. The algebraic operations share one
// pattern: take a shared borrow, compute through maybe_released, and turn the outcome into a new
// object or a FiniteFieldError. set_entry is the one method that changes a matrix, and it asks for
// an exclusive borrow, so that it does not overlap with a computation in another thread.
constinit ClassSpec kGfMatrixClass = {
    "GfMatrix", "tessaryn",
    "A dense matrix over GF(q).\n\n"
    "Any shape; stored in FLINT's nmod_mat / fq_nmod_mat. "
    "Entries are given as field elements (ints, or coordinate lists over GF(p)); A + B, A - B, A @ B, -A.",
    "(field, rows)", TESSARYN_INSTANCE_LAYOUT(PyGfMatrix), nullptr};

// Gives a plain GfMatrix; gm_new uses create_instance_of for the type it was called on.
PyObject* wrap_gf_matrix(ffield::GfMatrix m) { return create_instance<PyGfMatrix>(kGfMatrixClass, std::move(m)); }

namespace {

// Owns its two matrices as Python objects, so that the getters can hand out the same object on
// repeated reads. `shape` is the shape of the matrix that was reduced, kept for the repr.
struct GfRrefValue {
  std::vector<uint64_t> pivots;
  Ref matrix;
  Ref transform;
  uint64_t rank = 0;
  ffield::Shape shape;
};
using PyGfRref = Instance<GfRrefValue>;
// Its slots hold no constructor; gm_rref is where these objects are made.
constinit ClassSpec kGfRrefClass = {
    "GfRref", "tessaryn",
    "The result of :meth:`GfMatrix.rref`.\n\n"
    "The reduced row echelon form R of A with an invertible transform U (U @ A == R), the pivot columns and "
    "the rank.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyGfRref), nullptr};

// Work above this many entries runs with the interpreter lock released.
constexpr uint64_t kReleaseEntries = 4096;

// Not const, because set_entry writes through it. The type of the object has to be checked before
// the call.
ffield::GfMatrix& mat(PyObject* o) { return PyGfMatrix::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kGfMatrixClass); }

// The common exit for operations that yield a matrix. It creates Python objects or raises, so it
// runs with the lock held, after the released work has returned.
PyObject* result(std::expected<ffield::GfMatrix, ffield::FiniteFieldError> r) {
  if (!r) return raise_core_error(Exc::FiniteFieldError, r.error()), nullptr;
  return wrap_gf_matrix(std::move(*r));
}

// Runs `work` without the interpreter lock when a matrix of this shape is
// large.
template <class F>
auto released_for(uint64_t rows, uint64_t cols, F&& work) {
  // Tests rows * cols >= 4096 by a division rounded up, because the product of two unchecked
  // 64-bit sizes could overflow. With 100 rows the bound is (4096 + 99) / 100 = 41 columns: 40
  // columns (4000 entries) keep the lock, 41 release it. The test for zero rows guards the
  // division.
  if (rows != 0 && cols >= (kReleaseEntries + rows - 1) / rows) return without_gil(std::forward<F>(work));
  return work();
}
// Weighs the shape of `m` alone. `work` may run without the lock, so it must not touch Python
// objects or set Python errors; it returns its failure as a value, and the caller raises it.
template <class F>
auto maybe_released(const ffield::GfMatrix& m, F&& work) {
  return released_for(m.rows(), m.cols(), std::forward<F>(work));
}

// Both types pass PySequence_Check, and the items of bytes are ints that would be accepted as
// field elements, so the callers exclude them first.
bool is_str_like(PyObject* o) { return PyUnicode_Check(o) || PyBytes_Check(o); }

constexpr Param kNewParams[] = {{"field", true}, {"rows", true}};
constexpr ArgSpec kNewArgs{"GfMatrix()", kNewParams};

// Works in two phases: the Python rows are read into vectors under the lock, then joined and
// handed to from_flat without it if there are many. No matrix exists until the whole input has
// been converted, so a refusal leaves nothing half built.
PyObject* gm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kFiniteFieldClass)) return argument_error("field"), nullptr;
  const ffield::FiniteField field = PyFiniteField::value_of(a[0]);
  PyObject* rows = a[1];
  if (is_str_like(rows) || PySequence_Check(rows) == 0) {
    PyErr_SetString(PyExc_TypeError, "GfMatrix(field, rows) expects a sequence of rows");
    return nullptr;
  }
  Ref seq = Ref::steal(PySequence_Fast(rows, "GfMatrix(field, rows) expects a sequence of rows"));
  if (!seq) return nullptr;
  const uint64_t nrows = static_cast<uint64_t>(PySequence_Fast_GET_SIZE(seq.get()));
  // Set by the first row. Without rows it stays 0, so an empty list describes a 0 x 0 matrix;
  // zeros() takes the column count explicitly.
  uint64_t ncols = 0;
  // Read row by row (each row's vector sized once), so that no growing
  // vector of all the entries is moved while the lock is held; the vector of
  // rows is reserved, not filled, so that a read that stops early has made
  // (and frees) only the rows it read.
  std::vector<std::vector<ffield::GfElement>> read;
  read.reserve(nrows);
  for (uint64_t u = 0; u < nrows; ++u) {
    // Polled per row too, so that empty rows are counted.
    if (!conversion_may_go_on()) return nullptr;
    PyObject* row = PySequence_Fast_GET_ITEM(seq.get(), static_cast<Py_ssize_t>(u));
    if (is_str_like(row) || PySequence_Check(row) == 0) {
      PyErr_Format(PyExc_TypeError, "row %llu is not a sequence of entries", static_cast<unsigned long long>(u));
      return nullptr;
    }
    Ref rseq = Ref::steal(PySequence_Fast(row, "row is not a sequence of entries"));
    if (!rseq) return nullptr;
    const uint64_t len = static_cast<uint64_t>(PySequence_Fast_GET_SIZE(rseq.get()));
    read.emplace_back();
    if (u == 0) {
      ncols = len;
    } else if (len != ncols) {
      // The second pair names the offending row, counted from 1, and its length: [[1, 2], [3]]
      // reports {2, 2} against {2, 1}.
      return raise_core_error<ffield::FiniteFieldError>(
                 Exc::FiniteFieldError,
                 ffield::FiniteFieldError::DimensionMismatch{"fill", {nrows, ncols}, {u + 1, len}}),
             nullptr;
    }
    for (uint64_t j = 0; j < len; ++j) {
      PyObject* item = PySequence_Fast_GET_ITEM(rseq.get(), static_cast<Py_ssize_t>(j));
      // An element of an extension field is a list of up to k coefficients.
      if (!conversion_may_go_on(conversion_work(item) + field.degree() - 1)) return nullptr;
      auto e = element_from_py(field, item);
      if (!e) return nullptr;
      // Reserved after the first entry has converted, so an empty row or one refused at its first
      // entry allocates nothing here.
      if (j == 0) read[u].reserve(len);
      read[u].push_back(std::move(*e));
    }
  }
  // The rows are joined, and the entries (one small vector each) freed,
  // while the lock is released too.
  auto m = released_for(nrows, ncols, [&] {
    // Row after row, the order in which the entries were read, which makes the flat vector
    // row-major.
    std::vector<ffield::GfElement> entries;
    entries.reserve(nrows * ncols);
    for (auto& row : read) {
      std::move(row.begin(), row.end(), std::back_inserter(entries));
      // Swapping with an empty vector gives the storage back at once, where clear() would keep it.
      // `read` belongs to the function, so without this its memory would be freed after the lock
      // is taken again.
      std::vector<ffield::GfElement>().swap(row);
    }
    auto made = ffield::GfMatrix::from_flat(field, nrows, ncols, entries);
    std::vector<ffield::GfElement>().swap(entries);
    return made;
  });
  if (!m) return raise_core_error(Exc::FiniteFieldError, m.error()), nullptr;
  return create_instance_of<PyGfMatrix>(type, std::move(*m));
}

constexpr Param kZerosParams[] = {{"field", true}, {"rows", true}, {"cols", true}};
constexpr ArgSpec kZerosArgs{"GfMatrix.zeros()", kZerosParams};

// The sizes are not limited here; they go to the core as given, and a refusal comes back through
// result(). The field is used by reference while the lock may be released, which works because the
// call's arguments keep its object alive.
PyObject* gm_zeros(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kZerosArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kFiniteFieldClass)) return argument_error("field"), nullptr;
  auto r = extract_u64(a[1], "rows");
  if (!r) return nullptr;
  auto c = extract_u64(a[2], "cols");
  if (!c) return nullptr;
  const ffield::FiniteField& field = PyFiniteField::value_of(a[0]);
  return result(released_for(*r, *c, [&] { return ffield::GfMatrix::zeros(field, *r, *c); }));
}

constexpr Param kIdentityParams[] = {{"field", true}, {"n", true}};
constexpr ArgSpec kIdentityArgs{"GfMatrix.identity()", kIdentityParams};

PyObject* gm_identity(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIdentityArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kFiniteFieldClass)) return argument_error("field"), nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  const ffield::FiniteField& field = PyFiniteField::value_of(a[0]);
  // The matrix is square, so the lock is released from n = 64 on: 64 * 64 is exactly 4096.
  return result(released_for(*n, *n, [&] { return ffield::GfMatrix::identity(field, *n); }));
}

constexpr Param kFlatParams[] = {{"field", true}, {"rows", true}, {"cols", true}, {"entries", true}};
constexpr ArgSpec kFlatArgs{"GfMatrix.from_flat()", kFlatParams};

// Differs from the constructor in that the caller states the shape. The number of entries is not
// compared with it here; all three are passed to the core together.
PyObject* gm_from_flat(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFlatArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kFiniteFieldClass)) return argument_error("field"), nullptr;
  const ffield::FiniteField field = PyFiniteField::value_of(a[0]);
  auto r = extract_u64(a[1], "rows");
  if (!r) return nullptr;
  auto c = extract_u64(a[2], "cols");
  if (!c) return nullptr;
  PyObject* ents = a[3];
  if (is_str_like(ents) || PySequence_Check(ents) == 0) {
    PyErr_SetString(PyExc_TypeError, "entries must be a sequence");
    return nullptr;
  }
  Ref seq = Ref::steal(PySequence_Fast(ents, "entries must be a sequence"));
  if (!seq) return nullptr;
  std::vector<ffield::GfElement> entries;
  entries.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq.get())));
  // The size is read afresh on each pass because converting an item can run Python code (an
  // __index__ method), and for a list the sequence is the caller's own object, which that code may
  // resize.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on(conversion_work(item) + field.degree() - 1)) return nullptr;
    auto e = element_from_py(field, item);
    if (!e) return nullptr;
    entries.push_back(std::move(*e));
  }
  return result(released_for(*r, *c, [&] {
    auto made = ffield::GfMatrix::from_flat(field, *r, *c, entries);
    // `entries` lives in the function and not in this lambda, so it is emptied here to have its
    // many small vectors freed before the lock is taken back.
    std::vector<ffield::GfElement>().swap(entries);
    return made;
  }));
}

PyObject* gm_nrows(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(mat(self).rows());
}
PyObject* gm_ncols(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(mat(self).cols());
}
// Builds a new Python object on each read. Two reads compare equal through same_field but are not
// the same object, so compare with == and not with `is`.
PyObject* gm_field(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return wrap_finite_field(mat(self).field());
}
PyObject* gm_shape(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // K expects an unsigned long long. The casts matter because the arguments are variadic and
  // uint64_t may be another type on some platforms.
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(mat(self).rows()),
                       static_cast<unsigned long long>(mat(self).cols()));
}

constexpr Param kEntryParams[] = {{"i", true}, {"j", true}};
constexpr ArgSpec kEntryArgs{"GfMatrix.entry()", kEntryParams};

PyObject* gm_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEntryArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto j = extract_u64(a[1], "j");
  if (!j) return nullptr;
  // The checked access: a bad index comes back as an error value, unlike entry_unchecked in
  // gm_to_list, whose indices come from the matrix's own ranges.
  auto e = mat(self).entry(*i, *j);
  if (!e) return raise_core_error(Exc::FiniteFieldError, e.error()), nullptr;
  return element_to_py(mat(self).field(), *e);
}

constexpr Param kSetParams[] = {{"i", true}, {"j", true}, {"value", true, false, false}};
constexpr ArgSpec kSetArgs{"GfMatrix.set_entry()", kSetParams};

// Changes the matrix in place, which is why GfMatrix has no hash.
PyObject* gm_set_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSetArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  Borrow borrow;
  // Taken before the arguments are converted and held until the return, so Python code run by a
  // conversion also meets the exclusive borrow. If it is not granted, the call ends with the
  // matrix unchanged.
  if (!borrow.acquire(self, kGfMatrixClass, Borrow::kExclusive)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto j = extract_u64(a[1], "j");
  if (!j) return nullptr;
  auto e = element_from_py(mat(self).field(), a[2]);
  if (!e) return nullptr;
  auto r = mat(self).set_entry(*i, *j, *e);
  if (!r) return raise_core_error(Exc::FiniteFieldError, r.error()), nullptr;
  Py_RETURN_NONE;
}

// Entries converted between two pauses of a long to_list (about 25 ms).
constexpr uint64_t kListBlock = uint64_t{1} << 16;

// Holds a shared borrow throughout, because other threads may run during the pauses and the rows
// still to be read must not change.
PyObject* gm_to_list(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  // The number of rows that make up about one block of entries: 1000 columns give 65536 / 1000 =
  // 65 rows. The inner max avoids a division by zero for a matrix without columns; the outer one
  // keeps at least one row per block when a row is longer than the block.
  const std::size_t row_block = static_cast<std::size_t>(std::max<uint64_t>(1, kListBlock / std::max<uint64_t>(1, m.cols())));
  return list_from(
      std::views::iota(uint64_t{0}, m.rows()),
      [&](uint64_t i) {
        return list_from(std::views::iota(uint64_t{0}, m.cols()),
                         [&](uint64_t j) { return element_to_py(m.field(), m.entry_unchecked(i, j)); }, kListBlock);
      },
      row_block);
}

PyObject* gm_is_zero(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(mat(self).is_zero() ? 1 : 0);
}

// Shared by the three specs below, which differ in the name that error messages show.
constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kAddArgs{"GfMatrix.add()", kOtherParams};
constexpr ArgSpec kSubArgs{"GfMatrix.sub()", kOtherParams};
constexpr ArgSpec kMulArgs{"GfMatrix.mul()", kOtherParams};

enum class BinOp { Add, Sub, Mul };

// Both callers have checked that the operands are matrices. Two shared borrows allow A + A, where
// both are the same object. They last until the function returns, so they cover the time spent
// without the lock.
PyObject* binop(PyObject* self, PyObject* other, BinOp op) {
  Borrow b1, b2;
  if (!b1.acquire(self, kGfMatrixClass, Borrow::kShared) || !b2.acquire(other, kGfMatrixClass, Borrow::kShared))
    return nullptr;
  const ffield::GfMatrix& x = mat(self);
  const ffield::GfMatrix& y = mat(other);
  switch (op) {
    case BinOp::Add: return result(maybe_released(x, [&] { return x.add(y); }));
    case BinOp::Sub: return result(maybe_released(x, [&] { return x.sub(y); }));
    case BinOp::Mul: return result(maybe_released(x, [&] { return x.mul(y); }));
  }
  // Not reached for the three enumerators; it gives the path behind the switch a return value.
  return nullptr;
}

// The named form, as in A.add(B). A wrong operand is an error about the argument "other", in
// contrast to the operator form.
template <const ArgSpec& Spec, BinOp Op>
PyObject* gm_binop_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  if (!check_instance(a[0], kGfMatrixClass)) return argument_error("other"), nullptr;
  return binop(self, a[0], Op);
}

// The operator form. Python may call it with the matrix on either side, as in 3 + A, so both
// operands are tested. is_instance is used because no error may be pending when NotImplemented is
// returned; Python then tries the other operand's type and raises TypeError itself if that fails
// too.
template <BinOp Op>
PyObject* gm_binop_slot(PyObject* left, PyObject* right) {
  if (!is_instance(left, kGfMatrixClass) || !is_instance(right, kGfMatrixClass)) Py_RETURN_NOTIMPLEMENTED;
  return binop(left, right, Op);
}

PyObject* gm_neg(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return result(maybe_released(m, [&] { return m.checked_neg(); }));
}
// The number slot takes one argument and the method two, so this adapts the signature; the second
// one is unused.
PyObject* gm_neg_slot(PyObject* self) { return gm_neg(self, nullptr); }

constexpr Param kScalarParams[] = {{"c", true, false, false}};
constexpr ArgSpec kScalarArgs{"GfMatrix.scalar_mul()", kScalarParams};

PyObject* gm_scalar_mul(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kScalarArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  // Converted before the borrow is taken, since the conversion may run Python code, which can then
  // still work with this matrix.
  auto c = element_from_py(mat(self).field(), a[0]);
  if (!c) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  // The scalar is already a C++ element of the matrix's own field, so the released work needs no
  // Python object.
  return result(maybe_released(m, [&] { return m.scalar_mul(*c); }));
}

PyObject* gm_transpose(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return result(maybe_released(m, [&] { return m.checked_transpose(); }));
}

PyObject* gm_rank(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  // The rank is a plain number and not a matrix, so result() does not fit and the error is raised
  // here.
  auto r = maybe_released(m, [&] { return m.checked_rank(); });
  if (!r) return raise_core_error(Exc::FiniteFieldError, r.error()), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

// The elimination yields R, U, the pivots and the rank in one pass through the core; the rest
// wraps them for Python with the lock held.
PyObject* gm_rref(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  auto r = maybe_released(m, [&] { return m.rref(); });
  if (!r) return raise_core_error(Exc::FiniteFieldError, r.error()), nullptr;
  // Each matrix gets an owner as soon as it is wrapped, so if a later step fails, those already
  // made are released.
  Ref rm = Ref::steal(wrap_gf_matrix(std::move(r->matrix)));
  if (!rm) return nullptr;
  Ref um = Ref::steal(wrap_gf_matrix(std::move(r->transform)));
  if (!um) return nullptr;
  // The shape comes from the matrix being reduced, still valid here because its borrow is held to
  // the end.
  return create_instance<PyGfRref>(kGfRrefClass,
                                   GfRrefValue{std::move(r->pivots), std::move(rm), std::move(um), r->rank, m.shape()});
}

PyObject* gm_nullspace(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return result(maybe_released(m, [&] { return m.nullspace(); }));
}

constexpr Param kSolveParams[] = {{"rhs", true}};
constexpr ArgSpec kSolveArgs{"GfMatrix.solve()", kSolveParams};

// The type of rhs is checked before the borrows, so a wrong argument is reported by name. Whether
// the shapes fit and a solution exists is left to the core, whose refusal result() raises.
PyObject* gm_solve(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSolveArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  if (!check_instance(a[0], kGfMatrixClass)) return argument_error("rhs"), nullptr;
  Borrow b1, b2;
  if (!b1.acquire(self, kGfMatrixClass, Borrow::kShared) || !b2.acquire(a[0], kGfMatrixClass, Borrow::kShared))
    return nullptr;
  const ffield::GfMatrix& m = mat(self);
  const ffield::GfMatrix& rhs = mat(a[0]);
  return result(maybe_released(m, [&] { return m.solve(rhs); }));
}

PyObject* gm_inverse(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return result(maybe_released(m, [&] { return m.inverse(); }));
}

// The result is a field element, so over an extension Python receives a coordinate list and over a
// prime field an int.
PyObject* gm_determinant(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  auto d = maybe_released(m, [&] { return m.determinant(); });
  if (!d) return raise_core_error(Exc::FiniteFieldError, d.error()), nullptr;
  return element_to_py(m.field(), *d);
}

PyObject* gm_charpoly(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  auto c = maybe_released(m, [&] { return m.charpoly(); });
  if (!c) return raise_core_error(Exc::FiniteFieldError, c.error()), nullptr;
  // The constant term comes first: for the 1 x 1 matrix [[2]] over GF(7) the polynomial is x - 2,
  // so the list is [5, 1].
  return list_from(*c, [&](const auto& item) { return element_to_py(m.field(), item); });
}

// Called by Python's copy.copy. A later set_entry on the copy leaves the original as it was, which
// plain assignment in Python would not give.
PyObject* gm_copy(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kGfMatrixClass, Borrow::kShared)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return result(maybe_released(m, [&] { return m.checked_clone(); }));
}

// Shows the size and the field but no entries, so it stays short for a large matrix; str() goes
// through text() instead.
PyObject* gm_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const ffield::GfMatrix& m = mat(self);
  return str_from_utf8("GfMatrix(" + std::to_string(m.rows()) + "x" + std::to_string(m.cols()) + " over " + m.field().text() +
              ")");
}

using GfMatrixSlots = ValueSlots<kGfMatrixClass, &mat>;

const PyMethodDef kGmMethods[] = {
    method_def<&gm_zeros>("zeros", "zeros($cls, field, rows, cols)\n--\n\nThe rows x cols zero matrix.", METH_CLASS),
    method_def<&gm_identity>("identity", "identity($cls, field, n)\n--\n\nThe n x n identity.", METH_CLASS),
    method_def<&gm_from_flat>("from_flat",
                              "from_flat($cls, field, rows, cols, entries)\n--\n\nFrom row-major entries.",
                              METH_CLASS),
    method_def<&gm_shape>("shape", "shape($self)\n--\n\n(rows, cols)."),
    method_def<&gm_entry>("entry", "entry($self, i, j)\n--\n\nThe entry at row i, column j (0-based)."),
    method_def<&gm_set_entry>("set_entry", "set_entry($self, i, j, value)\n--\n\nOverwrites one entry in place."),
    method_def<&gm_to_list>("to_list", "to_list($self)\n--\n\nThe entries as a list of rows."),
    method_def<&gm_is_zero>("is_zero", "is_zero($self)\n--\n\nWhether every entry is zero."),
    method_def<&gm_binop_method<kAddArgs, BinOp::Add>>("add", "add($self, other)\n--\n\nself + other."),
    method_def<&gm_binop_method<kSubArgs, BinOp::Sub>>("sub", "sub($self, other)\n--\n\nself - other."),
    method_def<&gm_neg>("neg", "neg($self)\n--\n\n-self."),
    method_def<&gm_binop_method<kMulArgs, BinOp::Mul>>("mul", "mul($self, other)\n--\n\nThe product self @ other."),
    method_def<&gm_scalar_mul>("scalar_mul", "scalar_mul($self, c)\n--\n\nEvery entry times the element c."),
    method_def<&gm_transpose>("transpose", "transpose($self)\n--\n\nThe transpose."),
    method_def<&gm_rank>("rank", "rank($self)\n--\n\nThe rank over the field."),
    method_def<&gm_rref>("rref", "rref($self)\n--\n\nThe reduced row echelon form with its transform (GfRref)."),
    method_def<&gm_nullspace>(
        "nullspace", "nullspace($self)\n--\n\nA cols x nullity matrix whose columns span {x : self @ x == 0}."),
    method_def<&gm_solve>("solve", "solve($self, rhs)\n--\n\nOne X with self @ X == rhs."),
    method_def<&gm_inverse>("inverse", "inverse($self)\n--\n\nThe inverse."),
    method_def<&gm_determinant>("determinant", "determinant($self)\n--\n\nThe determinant."),
    method_def<&gm_charpoly>("charpoly",
                             "charpoly($self)\n--\n\nThe coefficients of det(x*I - self), ascending, monic."),
    method_def<&gm_copy>("__copy__", "__copy__($self)\n--\n\nAn independent copy."),
};
// No setters: a matrix keeps its shape and field for life, and its entries change through
// set_entry.
const PyGetSetDef kGmGetters[] = {
    {"nrows", getter_fn<&gm_nrows>(), nullptr, "The number of rows.", nullptr},
    {"ncols", getter_fn<&gm_ncols>(), nullptr, "The number of columns.", nullptr},
    {"field", getter_fn<&gm_field>(), nullptr, "The field of the entries.", nullptr},
};
// The operators +, - and @ reach the same binop as add, sub and mul. Hashing is refused with
// TypeError because equality compares contents and set_entry can change them; a matrix used as a
// dict key could no longer be found afterwards.
const PyType_Slot kGmSlots[] = {
    {Py_tp_new, slot<&gm_new>()},
    {Py_nb_add, slot<&gm_binop_slot<BinOp::Add>>()},
    {Py_nb_subtract, slot<&gm_binop_slot<BinOp::Sub>>()},
    {Py_nb_matrix_multiply, slot<&gm_binop_slot<BinOp::Mul>>()},
    {Py_nb_negative, slot<&gm_neg_slot>()},
    {Py_tp_repr, slot<&gm_repr>()},
    GfMatrixSlots::str<&ffield::GfMatrix::text>(),
    GfMatrixSlots::equality<&ffield::GfMatrix::eq, OtherOperand::kUnequal>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
};
ItemTable kGmItems{kGmMethods, kGmGetters, {}, kGmSlots};

// --- GfRref ---

const GfRrefValue& rr(PyObject* o) { return PyGfRref::value_of(o); }

// Hands out a new reference to the stored object, not a copy: borrow adds a count and release
// passes it to the caller. A set_entry on the returned matrix is therefore visible in later reads
// of this attribute.
PyObject* rref_matrix(PyObject* self, void*) {
  if (!check_instance(self, kGfRrefClass)) return nullptr;
  return Ref::borrow(rr(self).matrix.get()).release();
}
PyObject* rref_transform(PyObject* self, void*) {
  if (!check_instance(self, kGfRrefClass)) return nullptr;
  return Ref::borrow(rr(self).transform.get()).release();
}
PyObject* rref_rank(PyObject* self, void*) {
  if (!check_instance(self, kGfRrefClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(rr(self).rank);
}
// Makes a fresh list on each call, so changing the list does not affect the stored pivots.
PyObject* rref_pivots(PyObject* self, PyObject*) {
  if (!check_instance(self, kGfRrefClass)) return nullptr;
  const auto& p = rr(self).pivots;
  return list_from(p, [&](const auto& item) { return PyLong_FromUnsignedLongLong(item); });
}
// A rank 2 result for a 2 x 3 matrix with pivots 0 and 2 reads GfRref(rank=2, pivots=[0, 2],
// shape=(2, 3)).
PyObject* rref_repr(PyObject* self) {
  if (!check_instance(self, kGfRrefClass)) return nullptr;
  const GfRrefValue& v = rr(self);
  std::string s = "GfRref(rank=" + std::to_string(v.rank) + ", pivots=[";
  for (std::size_t i = 0; i < v.pivots.size(); ++i) s += (i != 0 ? ", " : "") + std::to_string(v.pivots[i]);
  s += "], shape=(" + std::to_string(v.shape.first) + ", " + std::to_string(v.shape.second) + "))";
  return str_from_utf8(s);
}

const PyMethodDef kRrefMethods[] = {
    method_def<&rref_pivots>("pivots", "pivots($self)\n--\n\nThe pivot columns, one per non-zero row of R."),
};
const PyGetSetDef kRrefGetters[] = {
    {"matrix", getter_fn<&rref_matrix>(), nullptr, "R, the reduced row echelon form.", nullptr},
    {"transform", getter_fn<&rref_transform>(), nullptr, "U, invertible, with U @ A == R.", nullptr},
    {"rank", getter_fn<&rref_rank>(), nullptr, "The rank.", nullptr},
};
// With no equality slot given here, two results are not compared by content; compare their
// matrices instead.
const PyType_Slot kRrefSlots[] = {{Py_tp_repr, slot<&rref_repr>()}};
ItemTable kRrefItems{kRrefMethods, kRrefGetters, {}, kRrefSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(gf_matrix, kGfMatrixClass, kGmItems);
TESSARYN_PY_CLASS(GfMatrix, kGfMatrixClass);
TESSARYN_PY_CLASS_ITEMS(gf_rref, kGfRrefClass, kRrefItems);
TESSARYN_PY_CLASS(GfRref, kGfRrefClass);

}  // namespace tessaryn::lib

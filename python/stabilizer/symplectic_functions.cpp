// symplectic_form, symplectic_gram_matrix, is_symplectic,
// symplectic_complement, symplectic_gram_schmidt: the symplectic form over
// GF(2), its Gram matrix, membership in Sp(2n, q), the complement of a span
// and the split of a span into hyperbolic pairs and a radical.
#include "ffield/ffield_classes.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "stabilizer/stabilizer_classes.h"
#include "stabilizer/symplectic.h"

namespace tessaryn::lib {
namespace {

namespace sp = stabilizer::symplectic;

// Offers module-level functions for vectors and matrices under the symplectic form. Each wrapper
// reads its arguments into C++ values, calls the matching core function in sp and turns the result
// into new Python objects, raising StabilizerError for a core error. The matrix test and the two
// span functions run inside without_gil, which is why the Python lists are converted to bit
// vectors first: Python objects must not be handled while the lock is released. The span functions
// use bit lists, whereas is_symplectic takes a GfMatrix.
constexpr Param kFormParams[] = {{"u", true}, {"v", true}};
constexpr ArgSpec kFormArgs{"symplectic_form()", kFormParams};
constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kGramArgs{"symplectic_gram_matrix()", kNParams};
constexpr Param kMParams[] = {{"m", true}};
constexpr ArgSpec kIsSpArgs{"is_symplectic()", kMParams};
constexpr Param kVecParams[] = {{"vectors", true}, {"n", true}};
constexpr ArgSpec kComplementArgs{"symplectic_complement()", kVecParams};
constexpr ArgSpec kGramSchmidtArgs{"symplectic_gram_schmidt()", kVecParams};

// With n = 1, u = [1, 0] and v = [0, 1] give 1·1 + 0·0 = 1.
PyObject* symplectic_form_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFormArgs, args, kwargs, a)) return nullptr;
  auto u = bits_from_ints(a[0], "u");
  if (!u) return nullptr;
  auto v = bits_from_ints(a[1], "v");
  if (!v) return nullptr;
  auto s = sp::symplectic_form(*u, *v);
  if (!s) return raise_core_error(Exc::StabilizerError, s.error()), nullptr;
  return PyLong_FromLong(*s);
}

// n = 1 gives [[0, 1], [1, 0]]; no minus sign is needed because -1 = 1 in GF(2).
PyObject* symplectic_gram_matrix_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGramArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  auto m = sp::gram_matrix(*n);
  if (!m) return raise_core_error(Exc::StabilizerError, m.error()), nullptr;
  return wrap_gf_matrix(std::move(*m));
}

PyObject* is_symplectic_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIsSpArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kGfMatrixClass)) return argument_error("m"), nullptr;
  // The reference aims into the argument object, which the caller's arguments keep alive for the
  // length of the call.
  const auto& m = PyGfMatrix::value_of(a[0]);
  auto r = without_gil([&] { return sp::is_symplectic(m); });
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}

// n is asked for separately because an empty list of vectors says nothing about their length; its
// complement is the whole space of 2n bits.
PyObject* symplectic_complement_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComplementArgs, args, kwargs, a)) return nullptr;
  auto vectors = bit_rows_from_sequence(a[0], "vectors");
  if (!vectors) return nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  auto r = without_gil([&] { return sp::complement(*vectors, *n); });
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  return bit_rows_list(*r);
}

// Take n = 2 and the vectors [1, 0, 0, 0], [0, 0, 1, 0] and [0, 1, 0, 0]. The first two pair to 1
// and form a hyperbolic pair; the third pairs to 0 with both and spans the radical. The dimensions
// add up as 3 = 2·1 + 1.
PyObject* symplectic_gram_schmidt_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGramSchmidtArgs, args, kwargs, a)) return nullptr;
  auto vectors = bit_rows_from_sequence(a[0], "vectors");
  if (!vectors) return nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  auto r = without_gil([&] { return sp::gram_schmidt(*vectors, *n); });
  if (!r) return raise_core_error(Exc::StabilizerError, r.error()), nullptr;
  // A null from the lambda marks a failed item. PyTuple_Pack takes its own references, so u and v
  // still release theirs when the Refs go out of scope.
  Ref pairs = Ref::steal(list_from(r->pairs, [](const auto& pair) -> PyObject* {
    Ref u = Ref::steal(bit_list(pair.first));
    if (!u) return nullptr;
    Ref v = Ref::steal(bit_list(pair.second));
    if (!v) return nullptr;
    return PyTuple_Pack(2, u.get(), v.get());
  }));
  if (!pairs) return nullptr;
  Ref radical = Ref::steal(bit_rows_list(r->radical));
  if (!radical) return nullptr;
  return PyTuple_Pack(2, pairs.get(), radical.get());
}

}  // namespace

TESSARYN_PY_FUNCTION(symplectic_form, &symplectic_form_fn,
                     "symplectic_form(u, v)\n--\n\n<u, v> = u_x.v_z + u_z.v_x mod 2 for two (x | z) vectors of "
                     "length 2n.");
TESSARYN_PY_FUNCTION(symplectic_gram_matrix, &symplectic_gram_matrix_fn,
                     "symplectic_gram_matrix(n)\n--\n\nThe 2n x 2n GF(2) matrix [[0, I], [I, 0]] of the form.");
TESSARYN_PY_FUNCTION(is_symplectic, &is_symplectic_fn,
                     "is_symplectic(m)\n--\n\nWhether m^T Omega m = Omega for a GfMatrix m over any GF(q), Omega = "
                     "[[0, I], [-I, 0]] over m's field.");

TESSARYN_PY_FUNCTION(symplectic_complement, &symplectic_complement_fn,
                     "symplectic_complement(vectors, n)\n--\n\nA basis of the (x | z) vectors w with <v, w> = 0 for "
                     "every v in the span of vectors (each of length 2n).");
TESSARYN_PY_FUNCTION(symplectic_gram_schmidt, &symplectic_gram_schmidt_fn,
                     "symplectic_gram_schmidt(vectors, n)\n--\n\n(pairs, radical): hyperbolic pairs (u, v) with "
                     "<u, v> = 1 and every other pairing 0, and a basis of the radical of span(vectors).");

}  // namespace tessaryn::lib

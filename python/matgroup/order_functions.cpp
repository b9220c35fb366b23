// matgroup_gl_order, matgroup_sl_order, matgroup_sp_order: the closed-form
// orders of GL(n, q), SL(n, q) and Sp(2n, q).
#include "lib/registry.h"
#include "matgroup/classical.h"
#include "matgroup/matgroup_classes.h"

namespace tessaryn::lib {
namespace {

using matgroup::classical::Family;

// Computes the orders of the three classical families from q and n alone, without building a group
// or a stabilizer chain. One template, order_of, converts the arguments, calls checked_order and
// returns a Python int; the registrations below choose the family.
constexpr Param kQNParams[] = {{"q", true}, {"n", true}};
constexpr ArgSpec kGlArgs{"matgroup_gl_order()", kQNParams};
constexpr ArgSpec kSlArgs{"matgroup_sl_order()", kQNParams};
constexpr ArgSpec kSpArgs{"matgroup_sp_order()", kQNParams};

template <const ArgSpec& Spec, Family Which>
PyObject* order_of(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  auto q = extract_u64(a[0], "q");
  if (!q) return nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  auto r = matgroup::classical::checked_order(Which, *q, *n);
  // A q or n that checked_order refuses ends here as a MatGroupError, whereas a value that is not
  // a fitting integer has failed earlier in extract_u64.
  if (!r) return raise_core_error(Exc::MatGroupError, r.error()), nullptr;
  auto z = integer_to_py_int(*r);
  if (!z) return nullptr;
  return z->release();
}

}  // namespace

// The parentheses keep the comma between the template arguments from splitting the macro argument.
// For q = 3, n = 2: (9 - 1)(9 - 3) = 48.
TESSARYN_PY_FUNCTION(matgroup_gl_order, (order_of<kGlArgs, Family::GL>),
                     "matgroup_gl_order(q, n)\n--\n\n|GL(n, q)| = prod_{i<n} (q^n - q^i) for a prime power q "
                     "(n <= 16; 1 for n = 0).");
// Continuing that example, 48 / (3 - 1) = 24.
TESSARYN_PY_FUNCTION(matgroup_sl_order, (order_of<kSlArgs, Family::SL>),
                     "matgroup_sl_order(q, n)\n--\n\n|SL(n, q)| = |GL(n, q)| / (q - 1) for a prime power q (n <= 16; "
                     "1 for n = 0).");
// Here n is half the matrix size: q = 2, n = 2 means 4 x 4 matrices, with 2^4 * 3 * 15 = 720.
TESSARYN_PY_FUNCTION(matgroup_sp_order, (order_of<kSpArgs, Family::Sp>),
                     "matgroup_sp_order(q, n)\n--\n\n|Sp(2n, q)| = q^(n^2) prod_{i=1..n} (q^(2i) - 1) for a prime "
                     "power q; the matrices are 2n x 2n (n <= 8; 1 for n = 0).");

}  // namespace tessaryn::lib

// The modular-method building blocks: modular_reduce, modular_lift_crt,
// modular_mignotte_bound, modular_select_lucky_prime and
// modular_rational_reconstruction.
#include <string>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "lib/registry.h"
#include "modular/modular_classes.h"
#include "lib/py_text.h"
#include "lib/convert.h"

namespace tessaryn::lib {

namespace {

// A null result means that a Python error is set and the caller must return at once. The pointer
// looks into the Python object and owns nothing, so it holds only while the call's arguments keep
// that object alive.
const MultiPolyValue* multipoly_argument(PyObject* obj, const char* name) {
  if (!check_instance(obj, kMultiPolyClass)) return argument_error(name), nullptr;
  return &PyMultiPoly::value_of(obj);
}

// The items of a sequence argument (not a str), as a tuple holding them.
std::optional<Ref> sequence_argument(PyObject* obj, const char* name) {
  // A str passes PySequence_Check, so it needs its own test: without it "12" would become the
  // items "1" and "2". Sets and dicts fail PySequence_Check and are refused as well.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PySequence'", python_type_name(obj).c_str());
    argument_error(name);
    return std::nullopt;
  }
  // The tuple fixes the items and their number: if the caller's list changes while the items are
  // converted, the loops over the tuple are not affected.
  Ref t = Ref::steal(PySequence_Tuple(obj));
  if (!t) return argument_error(name), std::nullopt;
  return t;
}

// Gives up at the first item that fails, so no partial list gets out. An empty sequence gives an
// empty vector, which is a valid result and not the same as nullopt.
std::optional<std::vector<uint64_t>> u64_list_argument(PyObject* obj, const char* name) {
  auto t = sequence_argument(obj, name);
  if (!t) return std::nullopt;
  std::vector<uint64_t> out;
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(t->get()); ++k) {
    auto v = extract_u64(PyTuple_GET_ITEM(t->get(), k), name);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// The order of this table fixes the indices below: a[0] is poly and a[1] is p. Both are marked
// required, which is why neither is tested for null before use.
constexpr Param kReduceParams[] = {{"poly", true}, {"p", true}};
constexpr ArgSpec kReduceArgs{"modular_reduce()", kReduceParams};

PyObject* py_modular_reduce(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kReduceArgs, args, kwargs, a)) return nullptr;
  const MultiPolyValue* poly = multipoly_argument(a[0], "poly");
  if (poly == nullptr) return nullptr;
  auto p = extract_u64(a[1], "p");
  if (!p) return nullptr;
  auto r = modular::reduce(poly->p, *p);
  if (!r) return raise_core_error(Exc::ModularError, r.error()), nullptr;
  // The image takes over the pool of poly, from where modular_lift_crt can pass it on to the
  // lifted polynomial.
  return wrap_multipoly_fp(poly->pool, std::move(*r));
}

constexpr Param kLiftParams[] = {{"polys", true}, {"primes", true}};
constexpr ArgSpec kLiftArgs{"modular_lift_crt()", kLiftParams};

PyObject* py_modular_lift_crt(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLiftArgs, args, kwargs, a)) return nullptr;
  auto polys = sequence_argument(a[0], "polys");
  if (!polys) return nullptr;
  // These pointers are borrowed. They stay valid because polys, the tuple that owns the items,
  // lives until the function returns.
  std::vector<PyObject*> images;
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(polys->get()); ++k) {
    PyObject* item = PyTuple_GET_ITEM(polys->get(), k);
    if (!check_instance(item, kMultiPolyFpClass)) return argument_error("polys"), nullptr;
    images.push_back(item);
  }
  auto primes = u64_list_argument(a[1], "primes");
  if (!primes) return nullptr;
  // This must come before the loop that indexes primes by image: three images with two primes
  // would read past the end of primes.
  if (primes->size() != images.size()) return raise_value_error("polys and primes must have the same length"), nullptr;
  std::vector<std::pair<modular::MultiPolyFp, uint64_t>> pairs;
  pairs.reserve(images.size());
  // Each polynomial is copied out of its Python object, so the lift without the lock works on
  // values that belong to this call alone.
  for (std::size_t k = 0; k < images.size(); ++k) pairs.emplace_back(PyMultiPolyFp::value_of(images[k]).p, (*primes)[k]);
  // front() is undefined on an empty vector, so empty input goes on with a null pool and the core
  // decides its outcome.
  PyObject* pool = images.empty() ? nullptr : PyMultiPolyFp::value_of(images.front()).pool;
  auto r = without_gil([&] { return modular::crt_lift(pairs); });
  if (!r) return raise_core_error(Exc::ModularError, r.error()), nullptr;
  return wrap_multipoly(pool, std::move(*r));
}

constexpr Param kBoundParams[] = {{"poly", true}};
constexpr ArgSpec kBoundArgs{"modular_mignotte_bound()", kBoundParams};

PyObject* py_modular_mignotte_bound(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kBoundArgs, args, kwargs, a)) return nullptr;
  const MultiPolyValue* poly = multipoly_argument(a[0], "poly");
  if (poly == nullptr) return nullptr;
  auto r = modular::mignotte_bound(poly->p);
  // The error of the bound is a budget stop, so it becomes BudgetExceededError and not
  // ModularError.
  if (!r) return budget_to_py_exception(exception_class(Exc::BudgetExceededError), r.error()), nullptr;
  return str_from_utf8(r->to_string());
}

constexpr Param kLuckyParams[] = {{"avoid_divisor_str", true}, {"used", true}};
constexpr ArgSpec kLuckyArgs{"modular_select_lucky_prime()", kLuckyParams};

PyObject* py_modular_select_lucky_prime(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLuckyArgs, args, kwargs, a)) return nullptr;
  auto avoid = extract_big_int_arg(a[0], "avoid_divisor");
  if (!avoid) return nullptr;
  auto used = u64_list_argument(a[1], "used");
  if (!used) return nullptr;
  // The result has two levels: the outer one fails on a budget stop, the inner one is empty when
  // the search found no prime. Both are tested before **p is read.
  auto p = without_gil([&] { return modular::select_lucky_prime(*avoid, *used); });
  if (!p) return raise_budget_stop(p.error()), nullptr;
  if (!*p) panic("select_lucky_prime: no suitable prime found below 1_000_000");
  return PyLong_FromUnsignedLongLong(**p);
}

constexpr Param kRrParams[] = {{"n_str", true}, {"m_str", true}};
constexpr ArgSpec kRrArgs{"modular_rational_reconstruction()", kRrParams};

PyObject* py_modular_rational_reconstruction(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRrArgs, args, kwargs, a)) return nullptr;
  auto n = extract_big_int_arg(a[0], "n");
  if (!n) return nullptr;
  auto m = extract_big_int_arg(a[1], "m");
  if (!m) return nullptr;
  auto r = without_gil([&] { return modular::rational_reconstruction(*n, *m); });
  if (!r) return raise_budget_stop(r.error()), nullptr;
  // No fraction within the bounds is an ordinary answer, not an error. For n = 34 and m = 101 the
  // bound is floor(sqrt(50.5)) = 7, and a = 1, b = 3 fits because 3*34 = 102 = 1 (mod 101).
  if (!*r) Py_RETURN_NONE;
  // The N format hands both new strings over to the tuple, so they must not be released here.
  return Py_BuildValue("(NN)", str_from_utf8((*r)->first.to_string()), str_from_utf8((*r)->second.to_string()));
}

}  // namespace

// CPython reads the first docstring line, up to the "--", as the signature shown by help(). Its
// parameter names repeat those of the Param table by hand, so the two must change together.
TESSARYN_PY_FUNCTION(modular_reduce, py_modular_reduce,
                     "modular_reduce(poly, p)\n--\n\n"
                     "The MultiPolyFp of `poly` modulo the prime p, residues in [0, p); ModularError E-MOD-001 "
                     "when p is not prime.");
TESSARYN_PY_FUNCTION(modular_lift_crt, py_modular_lift_crt,
                     "modular_lift_crt(polys, primes)\n--\n\n"
                     "The MultiPoly whose coefficients are the Chinese-remainder combinations of the images, in "
                     "the symmetric range; the i-th image goes with the i-th prime (equal lengths, one variable "
                     "list, each image's modulus its prime, no prime twice).");
TESSARYN_PY_FUNCTION(modular_mignotte_bound, py_modular_mignotte_bound,
                     "modular_mignotte_bound(poly)\n--\n\n"
                     "2**d times the sum of the absolute coefficients (d the total degree), as a decimal str; "
                     "convert with int().");
TESSARYN_PY_FUNCTION(modular_select_lucky_prime, py_modular_select_lucky_prime,
                     "modular_select_lucky_prime(avoid_divisor_str, used)\n--\n\n"
                     "The smallest prime not in `used` that does not divide the given integer (an int or a "
                     "decimal str; 0 means no constraint).");
TESSARYN_PY_FUNCTION(modular_rational_reconstruction, py_modular_rational_reconstruction,
                     "modular_rational_reconstruction(n_str, m_str)\n--\n\n"
                     "(a, b) as decimal strs with a = b*n (mod m) and |a|, b at most floor(sqrt(m/2)), or None "
                     "when there is no such fraction; convert with _decimal_to_int or int().");

}  // namespace tessaryn::lib

// The folder python/nt holds `nt_isprime`, `nt_factorint`, `nt_nextprime`, `nt_totient`,
// `nt_jacobi`, `nt_nthroot_mod`, `nt_discrete_log`, the integer functions (`partition_number` …
// `sum_of_squares`), `DirichletChi`; the number-theory error conversions.
//
// The nt_ module functions: primality, factorisation, next prime, totient,
// Jacobi symbols, modular roots and discrete logarithms of integers of any
// size (a Python int or a decimal str). The work runs without the
// interpreter lock, long inputs on a watched worker so that Ctrl-C stops
// them between steps.
#include <string>
#include <vector>

#include "lib/registry.h"
#include "nt/long_work.h"
#include "nt/nt_errors.h"
#include "nt/number_theory.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

// One text argument, the core on it (lock released), the conversion of its
// error and of its value.
template <class Core, class Wrap>
PyObject* unary(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs, Core core, Wrap wrap) {
  // Everything that touches Python objects happens before or after run_released. core runs without
  // the lock, perhaps on another thread, so it may use only the text it is given; wrap runs with
  // the lock held and may build objects.
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto n = integer_text_argument(a[0], name);
  if (!n) return nullptr;
  const std::string t = std::move(*n);
  auto r = run_released(digit_count(t), [&] { return core(t); });
  // Must come before the test of the core's result, since reading through an empty optional is
  // undefined. Here the signal's exception is already pending, while a refusal on the next line
  // has none until it is converted.
  if (!r) return nullptr;
  if (!*r) return arithmetic_error_to_pyerr(r->error(), Exc::NumberTheoryError), nullptr;
  return wrap(**r);
}

constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kIsprimeArgs{"nt_isprime()", kNParams};
constexpr ArgSpec kTotientArgs{"nt_totient()", kNParams};
constexpr ArgSpec kFactorintArgs{"nt_factorint()", kNParams};

PyObject* py_nt_isprime(PyObject*, PyObject* args, PyObject* kwargs) {
  return unary(kIsprimeArgs, "n", args, kwargs, [](const std::string& t) { return nt::isprime(t); },
               [](bool b) { return PyBool_FromLong(b ? 1 : 0); });
}

// The value stays decimal text and is returned as a str, not an int: 12 gives the str 4.
PyObject* py_nt_totient(PyObject*, PyObject* args, PyObject* kwargs) {
  return unary(kTotientArgs, "n", args, kwargs, [](const std::string& t) { return nt::totient(t); },
               [](const std::string& s) { return str_from_utf8(s); });
}

// The sign is kept apart from the primes, so -12 gives (-1, [("2", 2), ("3", 1)]).
PyObject* py_nt_factorint(PyObject*, PyObject* args, PyObject* kwargs) {
  return unary(kFactorintArgs, "n", args, kwargs, [](const std::string& t) { return nt::factorint(t); },
               [](const nt::TextFactorization& f) -> PyObject* {
                 Ref list = Ref::steal(list_from(f.factors, [](const auto& factor) {
                   // N hands the new str over to the tuple, so it needs no release here, and a
                   // null str makes Py_BuildValue fail with the pending exception kept. K reads an
                   // unsigned long long from the variable arguments, hence the cast of the
                   // exponent.
                   return Py_BuildValue("(NK)", str_from_utf8(factor.first),
                                        static_cast<unsigned long long>(factor.second));
                 }));
                 if (!list) return nullptr;
                 // O takes a reference of its own for the tuple, and the Ref drops its one on
                 // return. N would be wrong here, because the Ref still owns the list and would
                 // release it a second time.
                 return Py_BuildValue("(iO)", f.sign, list.get());
               });
}

// Only n is marked as required; a missing proved is filled in by extract_bool.
constexpr Param kNextprimeParams[] = {{"n", true}, {"proved"}};
constexpr ArgSpec kNextprimeArgs{"nt_nextprime()", kNextprimeParams};

// Written out instead of going through unary because the core takes a second argument. The result
// is strictly greater than n: 13 gives 17, not 13.
PyObject* py_nt_nextprime(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNextprimeArgs, args, kwargs, a)) return nullptr;
  auto n = integer_text_argument(a[0], "n");
  if (!n) return nullptr;
  // Read before the search starts, so a value of the wrong type is refused without doing any work.
  // The last argument is the value used when proved is omitted.
  const auto proved_arg = extract_bool(a[1], "proved", true);
  if (!proved_arg) return nullptr;
  const bool proved = *proved_arg;
  const std::string t = std::move(*n);
  auto r = run_released(digit_count(t), [&] { return nt::nextprime(t, proved); });
  if (!r) return nullptr;
  if (!*r) return arithmetic_error_to_pyerr(r->error(), Exc::NumberTheoryError), nullptr;
  return str_from_utf8(**r);
}

constexpr Param kJacobiParams[] = {{"a", true}, {"n", true}};
constexpr ArgSpec kJacobiArgs{"nt_jacobi()", kJacobiParams};

// An argument of nt_jacobi as an integer: an int through its digits (no
// decimal text), a decimal str read with the lock released.
std::optional<Integer> jacobi_argument(PyObject* obj, const char* name) {
  // An int converts directly and fails only with an exception from the conversion, so it never
  // meets the parser's refusals below.
  if (PyLong_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return std::nullopt;
    return std::move(*z);
  }
  // A str or an object of a wrong type gets here; integer_text_argument raises the TypeError for
  // the latter.
  auto text = integer_text_argument(obj, name);
  if (!text) return std::nullopt;
  const std::string t = std::move(*text);
  // Parses the local copy t, not the str object's own buffer. The work stays on the calling
  // thread, so the parser's own result is the only one to test.
  auto z = without_gil([&] { return integer::parse_decimal(t); });
  if (!z) return arithmetic_error_to_pyerr(z.error(), Exc::NumberTheoryError), std::nullopt;
  return std::move(*z);
}

// Both arguments are converted in full before the symbol is computed, a first, so its error is the
// one reported when both are bad. A result of 1 does not prove that a is a square modulo n: (2 |
// 15) = 1, yet no square is 2 modulo 15.
PyObject* py_nt_jacobi(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kJacobiArgs, args, kwargs, a)) return nullptr;
  auto x = jacobi_argument(a[0], "a");
  if (!x) return nullptr;
  auto n = jacobi_argument(a[1], "n");
  if (!n) return nullptr;
  // Plain C++ integers owned by this call, which the lambda can read without the lock.
  const Integer& xv = *x;
  const Integer& nv = *n;
  auto r = without_gil([&] { return integer::jacobi(xv, nv); });
  if (!r) return arithmetic_error_to_pyerr(r.error(), Exc::NumberTheoryError), nullptr;
  return PyLong_FromLong(*r);
}

constexpr Param kNthrootParams[] = {{"a", true}, {"k", true}, {"p", true}};
constexpr ArgSpec kNthrootArgs{"nt_nthroot_mod()", kNthrootParams};

// For k = 3, p = 11 the inverse of 3 modulo 10 is 7, so a = 2 gives 2^7 = 128 = 7 (mod 11), and
// indeed 7^3 = 343 = 2 (mod 11).
PyObject* py_nt_nthroot_mod(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNthrootArgs, args, kwargs, a)) return nullptr;
  auto x = integer_text_argument(a[0], "a");
  if (!x) return nullptr;
  auto k = extract_u64(a[1], "k");
  if (!k) return nullptr;
  auto p = integer_text_argument(a[2], "p");
  if (!p) return nullptr;
  const std::string xs = std::move(*x), ps = std::move(*p);
  const uint64_t kk = *k;
  // Only the length of p picks the thread; the lengths of a and k play no part.
  auto r = run_released(digit_count(ps), [&] { return integer::nthroot_mod(xs, kk, ps); });
  if (!r) return nullptr;
  if (!*r) return arithmetic_error_to_pyerr(r->error(), Exc::NumberTheoryError), nullptr;
  return str_from_utf8(**r);
}

constexpr Param kDlogParams[] = {{"residue", true}, {"base", true}, {"modulus", true}};
constexpr ArgSpec kDlogArgs{"nt_discrete_log()", kDlogParams};

// residue 6, base 3, modulus 7 gives 3, since the powers of 3 run 1, 3, 2, 6 for exponents 0 to 3.
PyObject* py_nt_discrete_log(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDlogArgs, args, kwargs, a)) return nullptr;
  auto r0 = integer_text_argument(a[0], "residue");
  if (!r0) return nullptr;
  auto b0 = integer_text_argument(a[1], "base");
  if (!b0) return nullptr;
  auto m0 = integer_text_argument(a[2], "modulus");
  if (!m0) return nullptr;
  // A modulus below 2^64 has at most 20 digits, which run_released would keep on the calling
  // thread. That is why the worker is called directly here, whatever the length.
  const std::string rs = std::move(*r0), bs = std::move(*b0), ms = std::move(*m0);
  // The modulus is below 2^64 whenever there is work to do; a watched worker
  // makes the logarithm's giant steps stoppable by Ctrl-C.
  auto r = run_on_worker([&] { return integer::discrete_log(rs, bs, ms); });
  if (!r) return nullptr;
  if (!*r) return arithmetic_error_to_pyerr(r->error(), Exc::NumberTheoryError), nullptr;
  return str_from_utf8(**r);
}

}  // namespace

TESSARYN_PY_FUNCTION(nt_isprime, py_nt_isprime,
                     "nt_isprime(n)\n--\n\n"
                     "Whether the positive integer n (an int or a decimal str) is prime: a deterministic test "
                     "below 2^64, above it a probable-prime test and a proof (FLINT's fmpz_is_prime). Primes "
                     "above 1536 bits are refused with ArithmeticError E-NT-006 rather than proved for an "
                     "unbounded time.");
TESSARYN_PY_FUNCTION(nt_factorint, py_nt_factorint,
                     "nt_factorint(n)\n--\n\n"
                     "The factorisation of n != 0 as (sign, [(prime as decimal str, exponent), ...]) with the "
                     "primes ascending. Runs without the interpreter lock, step by step: a budget's wall clock, "
                     "step limit or a cancel (Ctrl-C) stops it between steps.");
// The default in the signature text must match the one given to extract_bool in py_nt_nextprime,
// as the two are written separately.
TESSARYN_PY_FUNCTION(nt_nextprime, py_nt_nextprime,
                     "nt_nextprime(n, proved=True)\n--\n\n"
                     "The least prime greater than n, as a decimal str; with proved=False the least probable "
                     "prime (BPSW). `proved` must be a bool.");
TESSARYN_PY_FUNCTION(nt_totient, py_nt_totient,
                     "nt_totient(n)\n--\n\n"
                     "Euler's totient of the positive integer n, as a decimal str (convert with int()).");
TESSARYN_PY_FUNCTION(nt_jacobi, py_nt_jacobi,
                     "nt_jacobi(a, n)\n--\n\n"
                     "The Jacobi symbol (a | n), one of -1, 0, 1, for any a and odd n > 1.");
TESSARYN_PY_FUNCTION(nt_nthroot_mod, py_nt_nthroot_mod,
                     "nt_nthroot_mod(a, k, p)\n--\n\n"
                     "A k-th root of a modulo the prime p as a decimal str in [0, p): the modular square root "
                     "for k = 2, otherwise a raised to the inverse of k modulo p - 1, which needs "
                     "gcd(k, p - 1) = 1.");
TESSARYN_PY_FUNCTION(nt_discrete_log, py_nt_discrete_log,
                     "nt_discrete_log(residue, base, modulus)\n--\n\n"
                     "The least e >= 0 with base**e = residue (mod modulus), the modulus prime, as a decimal "
                     "str (Pohlig-Hellman with baby steps and giant steps; moduli of at most 64 bits whose "
                     "group order has no prime factor above 2^42).");

}  // namespace tessaryn::lib

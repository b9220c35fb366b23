// The integer functions: partition, Bernoulli, Euler, harmonic and
// Stirling numbers, the Moebius function, divisor sums and sums of squares.
// Each refuses arguments past its work cap (ArithmeticError E-NT-006); the
// ones that factor their argument run without the interpreter lock, on a
// watched worker for long arguments.
#include <string>
#include <vector>

#include "lib/py_list.h"
#include "lib/registry.h"
#include "nt/arith.h"
#include "nt/long_work.h"
#include "nt/nt_errors.h"

namespace tessaryn::lib {

namespace {

// release gives up the Ref's ownership, so the caller receives a new reference; null passes on a
// failed conversion.
PyObject* int_of(const std::string& s) {
  auto r = decimal_text_to_py_int(s);
  return r ? r->release() : nullptr;
}

// Numerator -1 and denominator 2, the value of B_1, become Fraction(-1, 2).
PyObject* fraction_of(const Rational& q) {
  auto r = rational_to_py_fraction(q.num(), q.den());
  return r ? r->release() : nullptr;
}

// An int-or-str argument: an int's decimal text, or str() of anything else.
std::optional<std::string> any_text(PyObject* obj) {
  auto t = extract_integer_text(obj);
  if (!t) return std::nullopt;
  return std::move(*t);
}

// Common ending of these wrappers. A refusal becomes ArithmeticError, where the nt_ functions pass
// Exc::NumberTheoryError, and a value goes through wrap. Both paths touch Python objects, so it
// must run with the lock held again.
template <class T>
PyObject* finish(const std::expected<T, nt::ArithmeticError>& r, PyObject* (*wrap)(const T&)) {
  if (!r) return arithmetic_error_to_pyerr(r.error(), Exc::ArithmeticError), nullptr;
  return wrap(*r);
}

PyObject* wrap_text(const std::string& s) { return int_of(s); }
PyObject* wrap_rational(const Rational& q) { return fraction_of(q); }
// Takes the small value by reference because finish expects a pointer to a function of const T&.
PyObject* wrap_i32(const int32_t& v) { return PyLong_FromLong(v); }

constexpr Param kNParams[] = {{"n", true}};
constexpr Param kNKParams[] = {{"n", true}, {"k", true}};
// k comes first here, while the Stirling functions take n first. The order decides which index of
// a[] holds which argument, so it must agree with the reads in k_then_n.
constexpr Param kKNParams[] = {{"k", true}, {"n", true}};

// Shared body of the functions of a single 64-bit n. Core is a template argument, so each wrapper
// gets its own instance; T must be the value type that Core returns and wrap accepts.
template <auto Core, class T>
PyObject* by_u64(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject* (*wrap)(const T&)) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  // A plain copy, so the lambda below uses no Python object.
  const uint64_t v = *n;
  // Large arguments take up to about a second: without the lock.
  auto r = without_gil([&] { return Core(v); });
  return finish<T>(r, wrap);
}

constexpr ArgSpec kPartitionArgs{"partition_number()", kNParams};
constexpr ArgSpec kBernoulliArgs{"bernoulli_number()", kNParams};
constexpr ArgSpec kEulerArgs{"euler_number()", kNParams};
constexpr ArgSpec kHarmonicArgs{"harmonic_number()", kNParams};

PyObject* wrap_int_list(const std::vector<Integer>& zs) {
  return integer_list_to_py(zs);
}

// Items converted between two pauses of polled_int_list.
constexpr std::size_t kConvertBlock = 4096;

// The values as a list of ints, built in polled blocks (millions of them
// take a while under the lock).
PyObject* polled_int_list(const std::vector<Integer>& zs) {
  // The lambda passes on ownership of each new int, or null when a conversion fails. With blocks
  // of 4096, a list of 10000 values is handled as 4096, 4096 and 1808 items.
  return list_from(zs, [](const Integer& z) -> PyObject* {
    auto o = integer_to_py_int(z);
    return o ? o->release() : nullptr;
  }, kConvertBlock);
}

constexpr ArgSpec kCyclotomicArgs{"cyclotomic_polynomial_coeffs()", kNParams};

// Follows the steps of by_u64, written out because the result can be long enough to need a polled
// conversion and a release of its memory outside the lock. For n = 1 the polynomial is x - 1 and
// the list is [-1, 1].
PyObject* py_cyclotomic_polynomial_coeffs(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCyclotomicArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  const uint64_t v = *n;
  // Large orders take FLINT a while: without the lock.
  auto r = without_gil([&] { return arith::cyclotomic_polynomial(v); });
  // Only a refusal goes through finish, and wrap_int_list is there to fit its signature; values
  // take the polled route below.
  if (!r) return finish<std::vector<Integer>>(r, wrap_int_list);
  // The list may be null after a failed conversion. There is no early return for that: the values
  // are freed either way and the null is passed on. The swap moves the buffer into a temporary
  // that dies inside the released section, whereas leaving r to the end of the function would free
  // it under the lock.
  PyObject* list = polled_int_list(*r);
  // Millions of values are freed without the lock too.
  without_gil([&] { std::vector<Integer>().swap(*r); });
  return list;
}

// The core returns decimal text, which wrap_text turns into a Python int: p(5) = 7 travels as the
// text 7.
PyObject* py_partition_number(PyObject*, PyObject* args, PyObject* kwargs) {
  return by_u64<arith::partition_number, std::string>(kPartitionArgs, args, kwargs, wrap_text);
}
PyObject* py_bernoulli_number(PyObject*, PyObject* args, PyObject* kwargs) {
  return by_u64<arith::bernoulli_number, Rational>(kBernoulliArgs, args, kwargs, wrap_rational);
}
PyObject* py_euler_number(PyObject*, PyObject* args, PyObject* kwargs) {
  return by_u64<arith::euler_number, std::string>(kEulerArgs, args, kwargs, wrap_text);
}
// The core returns an exact rational, so nothing is rounded: n = 3 gives 1 + 1/2 + 1/3 =
// Fraction(11, 6).
PyObject* py_harmonic_number(PyObject*, PyObject* args, PyObject* kwargs) {
  return by_u64<arith::harmonic_number, Rational>(kHarmonicArgs, args, kwargs, wrap_rational);
}

// Shared body of the three Stirling functions. n is read before k, so when both are bad the error
// is about n.
template <auto Core>
PyObject* stirling(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  auto k = extract_u64(a[1], "k");
  if (!k) return nullptr;
  const uint64_t nn = *n, kk = *k;
  // The first kind takes up to seconds: without the lock.
  auto r = without_gil([&] { return Core(nn, kk); });
  return finish<std::string>(r, wrap_text);
}

constexpr ArgSpec kStirling1Args{"stirling_first()", kNKParams};
constexpr ArgSpec kStirling1uArgs{"stirling_first_unsigned()", kNKParams};
constexpr ArgSpec kStirling2Args{"stirling_second()", kNKParams};

// The sign is that of (-1)^(n - k): three elements have 3 permutations with two cycles, so s(3, 2)
// = -3.
PyObject* py_stirling_first(PyObject*, PyObject* args, PyObject* kwargs) {
  return stirling<arith::stirling_first>(kStirling1Args, args, kwargs);
}
// The same count without the sign: n = 3, k = 2 gives 3.
PyObject* py_stirling_first_unsigned(PyObject*, PyObject* args, PyObject* kwargs) {
  return stirling<arith::stirling_first_unsigned>(kStirling1uArgs, args, kwargs);
}
// Counts the ways to split n elements into k non-empty blocks: n = 4, k = 2 gives 7, four splits
// of 1 + 3 and three of 2 + 2.
PyObject* py_stirling_second(PyObject*, PyObject* args, PyObject* kwargs) {
  return stirling<arith::stirling_second>(kStirling2Args, args, kwargs);
}

constexpr ArgSpec kMoebiusArgs{"moebius_mu()", kNParams};

// n stays text all the way to the core, so it is not limited to 64 bits. 30 = 2 * 3 * 5 gives -1,
// and 12 gives 0 because 4 divides it.
PyObject* py_moebius_mu(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMoebiusArgs, args, kwargs, a)) return nullptr;
  auto n = any_text(a[0]);
  if (!n) return nullptr;
  const std::string t = std::move(*n);
  // The length of the whole text picks the thread, so a sign or leading zeros count too: up to 40
  // characters run on the calling thread, longer text on the worker.
  auto r = run_released(digit_count(t), [&] { return arith::moebius_mu(t); });
  // Empty means a signal stopped the work and its exception is pending, so finish, which would set
  // another one, must not be reached.
  if (!r) return nullptr;
  return finish<int32_t>(*r, wrap_i32);
}

// Shared body of the two functions taking k and then n. k must fit 64 bits while n may have any
// length, so only n's length decides where the work runs.
template <auto Core>
PyObject* k_then_n(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto k = extract_u64(a[0], "k");
  if (!k) return nullptr;
  auto n = any_text(a[1]);
  if (!n) return nullptr;
  const std::string t = std::move(*n);
  const uint64_t kk = *k;
  auto r = run_released(digit_count(t), [&] { return Core(kk, t); });
  if (!r) return nullptr;
  return finish<std::string>(*r, wrap_text);
}

constexpr ArgSpec kSigmaArgs{"divisor_sigma()", kKNParams};
constexpr ArgSpec kSquaresArgs{"sum_of_squares()", kKNParams};

// k = 1, n = 6 gives 1 + 2 + 3 + 6 = 12, and k = 0 counts the divisors, 4.
PyObject* py_divisor_sigma(PyObject*, PyObject* args, PyObject* kwargs) {
  return k_then_n<arith::divisor_sigma>(kSigmaArgs, args, kwargs);
}
// Order and signs both count: k = 2, n = 5 gives 8, from 1 and 2 in either order with four choices
// of sign each.
PyObject* py_sum_of_squares(PyObject*, PyObject* args, PyObject* kwargs) {
  return k_then_n<arith::sum_of_squares>(kSquaresArgs, args, kwargs);
}

}  // namespace

// The docstrings open with a signature closed by a line of two dashes, the form CPython splits off
// as __text_signature__. Names and order there must stay in step with the Param tables above.
TESSARYN_PY_FUNCTION(cyclotomic_polynomial_coeffs, py_cyclotomic_polynomial_coeffs,
                     "cyclotomic_polynomial_coeffs(n)\n--\n\nThe coefficients of the n-th cyclotomic polynomial, "
                     "constant term first ([1] for n = 0; phi(n) <= 2^24).");
TESSARYN_PY_FUNCTION(partition_number, py_partition_number,
                     "partition_number(n)\n--\n\nThe number of partitions p(n), exactly (n <= 1000000).");
TESSARYN_PY_FUNCTION(bernoulli_number, py_bernoulli_number,
                     "bernoulli_number(n)\n--\n\nThe Bernoulli number B_n as a Fraction, B_1 = -1/2 (n <= 50000).");
TESSARYN_PY_FUNCTION(euler_number, py_euler_number,
                     "euler_number(n)\n--\n\nThe Euler (secant) number E_n: 1, 0, -1, 0, 5, 0, -61, ... (n <= 20000).");
TESSARYN_PY_FUNCTION(harmonic_number, py_harmonic_number,
                     "harmonic_number(n)\n--\n\nH_n = 1 + 1/2 + ... + 1/n as a Fraction, H_0 = 0 (n <= 1000000).");
TESSARYN_PY_FUNCTION(stirling_first, py_stirling_first,
                     "stirling_first(n, k)\n--\n\nThe signed Stirling number of the first kind s(n, k) (n, k <= 10000).");
TESSARYN_PY_FUNCTION(stirling_first_unsigned, py_stirling_first_unsigned,
                     "stirling_first_unsigned(n, k)\n--\n\n"
                     "The number of permutations of n elements with k cycles (n, k <= 10000).");
TESSARYN_PY_FUNCTION(stirling_second, py_stirling_second,
                     "stirling_second(n, k)\n--\n\nThe Stirling number of the second kind S(n, k) (n, k <= 10000).");
TESSARYN_PY_FUNCTION(moebius_mu, py_moebius_mu,
                     "moebius_mu(n)\n--\n\nThe Moebius function of n > 0 (an int, or any object whose str() is a "
                     "decimal integer): -1, 0 or 1.");
TESSARYN_PY_FUNCTION(divisor_sigma, py_divisor_sigma,
                     "divisor_sigma(k, n)\n--\n\nsigma_k(n), the sum of the k-th powers of the divisors of n > 0; the "
                     "result's size is admitted by the budget first.");
TESSARYN_PY_FUNCTION(sum_of_squares, py_sum_of_squares,
                     "sum_of_squares(k, n)\n--\n\n"
                     "r_k(n), the number of ordered representations of n >= 0 as a sum of k squares, signs "
                     "counted (n <= 10^12 for k = 3 and 5, n <= 100000 for k >= 6).");

}  // namespace tessaryn::lib

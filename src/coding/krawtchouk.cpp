// Krawtchouk values and polynomials.
#include "coding/krawtchouk.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "budget/budget.h"
#include "coding/admission.h"

namespace tessaryn::coding {

namespace detail {

// Computes Krawtchouk values exactly over big integers, and their coefficients in x over
// rationals. Each public routine bounds the bit size of its results first, and that bound sets the
// price of one arithmetic step. A single value and a polynomial must be admitted on that estimate
// before any work, while a whole column of values relies on polling alone. A value with x inside 0
// to n is a direct alternating sum, and any other x goes through the three-term recurrence that
// also yields the columns. The saturating helpers keep a huge estimate from wrapping round to a
// small one that would be admitted.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
uint64_t bit_length(uint64_t v) { return v == 0 ? 0 : 64 - static_cast<uint64_t>(std::countl_zero(v)); }

// One operation costs one step per started block of 4096 bits, so a 10000-bit operand is charged
// 10000 / 4096 + 1 = 3 steps.
uint64_t steps_per_op(uint64_t bits) { return std::max<uint64_t>(1, bits / 4096 + 1); }

// The memory check comes first, and the growth check runs only if it passes. A refusal of either
// is recorded here, so callers just return it.
budget::CheckResult admit_work(uint64_t ops, uint64_t bits) {
  budget::CheckResult r = budget::check_bit_alloc(bits, 4);
  if (r) r = budget::check_growth(0, sat_mul(ops, steps_per_op(bits)));
  if (!r) budget::record_refusal(r.error());
  return r;
}

}  // namespace detail

namespace krawtchouk {

using detail::bit_length;
using detail::sat_add;
using detail::sat_mul;

Integer binomial(const Integer& x, uint64_t j) {
  if (j == 0) return Integer(1);
  // Over the non-negative integers C(x, j) = 0 for j > x, and GMP's
  // binomial takes any sign of x for j in a machine word.
  Integer out;
  mpz_bin_ui(out.get(), x.get(), j);
  return out;
}

namespace {

// A bound on the bits of any K_i(x; n, q) with i <= k.
uint64_t value_bits(uint64_t k, int64_t x, uint64_t n, uint64_t q) {
  // Negating x + 1 instead of x keeps INT64_MIN in range: x = -5 gives 4 + 1 = 5.
  const uint64_t ax = x < 0 ? static_cast<uint64_t>(-(x + 1)) + 1 : static_cast<uint64_t>(x);
  const uint64_t spread = bit_length(sat_add(sat_add(ax, n), k)) + 1;
  // With k = 3, x = 2, n = 10, q = 2 the spread is bit_length(15) + 1 = 5, so the bound is 3 * (2
  // + 5) + 64 = 85 bits.
  return sat_add(sat_mul(k, sat_add(bit_length(q), spread)), 64);
}

// K_k by the three-term recurrence (i + 1) K_{i+1} = (i + Q (n − i) − q x) K_i
// − Q (n − i + 1) K_{i−1}, polled; the values K_0 … K_k into `out` when given.
std::expected<Integer, budget::BudgetError> recurrence(uint64_t k, int64_t x, uint64_t n, uint64_t q,
                                                      std::vector<Integer>* out, uint64_t bits) {
  const Integer Q(q - 1);
  const Integer qx = Integer(q) * Integer(static_cast<long long>(x));
  const Integer N(n);
  Integer prev(0), cur(1), next, a, b;
  if (out != nullptr) out->push_back(cur);
  const uint64_t charge = detail::steps_per_op(bits);
  for (uint64_t i = 0; i < k; ++i) {
    if ((i & 63) == 0) {
      if (auto s = budget::poll(charge * 64); !s) return std::unexpected(s.error());
    }
    const Integer I(i);
    const Integer nmi = N - I;
    a = I + Q * nmi - qx;
    b = Q * (nmi + Integer(1));
    next = a * cur - b * prev;
    // The division is exact because K_{i+1} is an integer at integer x, and mpz_divexact_ui is
    // valid only then. For n = 3, q = 2, x = 1 the step i = 1 gives (1 * 1 - 3 * 1) / 2 = -1.
    mpz_divexact_ui(next.get(), next.get(), i + 1);
    prev = std::move(cur);
    cur = std::move(next);
    next = Integer();
    if (out != nullptr) out->push_back(cur);
  }
  return cur;
}

}  // namespace

std::expected<Integer, budget::BudgetError> value(uint64_t k, int64_t x, uint64_t n, uint64_t q) {
  if (x >= 0 && static_cast<uint64_t>(x) <= n) {
    const uint64_t ux = static_cast<uint64_t>(x);
    const uint64_t y = n - ux;
    if (k > n) return Integer(0);
    // Below jlo the factor C(y, k - j) vanishes, above jhi C(x, j) does. With n = 5, x = 2, k = 4
    // only j = 1 and j = 2 remain.
    const uint64_t jlo = k > y ? k - y : 0;
    const uint64_t jhi = std::min(k, ux);
    if (jlo > jhi) return Integer(0);
    const uint64_t bits = value_bits(k, x, n, q);
    if (auto r = detail::admit_work(sat_add(sat_add(jhi - jlo, k), 1), bits); !r) return std::unexpected(r.error());
    // From j = jhi down to jlo: C(x, j−1) = C(x, j)·j/(x − j + 1) and
    // C(y, m+1) = C(y, m)·(y − m)/(m + 1) with m = k − j.
    const uint64_t Q = q - 1;
    Integer a = binomial(Integer(ux), jhi);
    Integer b = binomial(Integer(y), k - jhi);
    Integer qp;
    mpz_ui_pow_ui(qp.get(), Q, k - jhi);
    Integer sum, term;
    const uint64_t charge = detail::steps_per_op(bits);
    // Going down in j lets the power of Q grow by multiplication. The exit test sits before the
    // decrement because jlo can be 0 and j is unsigned.
    for (uint64_t j = jhi;; --j) {
      if (((jhi - j) & 63) == 0) {
        if (auto s = budget::poll(charge * 64); !s) return std::unexpected(s.error());
      }
      term = a * b;
      term *= qp;
      if ((j & 1) != 0) sum -= term;
      else sum += term;
      if (j == jlo) break;
      // Each factor is multiplied before it is divided, which makes the quotient a binomial again
      // and the division exact.
      mpz_mul_ui(a.get(), a.get(), j);
      mpz_divexact_ui(a.get(), a.get(), ux - j + 1);
      const uint64_t m = k - j;
      mpz_mul_ui(b.get(), b.get(), y - m);
      mpz_divexact_ui(b.get(), b.get(), m + 1);
      mpz_mul_ui(qp.get(), qp.get(), Q);
    }
    return sum;
  }
  const uint64_t bits = value_bits(k, x, n, q);
  if (auto r = detail::admit_work(sat_add(k, 1), bits); !r) return std::unexpected(r.error());
  return recurrence(k, x, n, q, nullptr, bits);
}

std::expected<std::vector<Integer>, budget::BudgetError> values_at(int64_t x, uint64_t n, uint64_t q, uint64_t kmax) {
  std::vector<Integer> out;
  out.reserve(kmax + 1);
  if (auto r = recurrence(kmax, x, n, q, &out, value_bits(kmax, x, n, q)); !r) return std::unexpected(r.error());
  return out;
}

std::expected<std::vector<Rational>, budget::BudgetError> polynomial(uint64_t k, uint64_t n, uint64_t q) {
  if (n < k) return std::vector<Rational>{Rational()};
  if (!budget::admit_terms(sat_add(k, 1))) {
    const budget::BudgetError refusal{budget::BudgetError::Steps{budget::kMaxDenseTerms, sat_add(k, 1)}};
    budget::record_refusal(refusal);
    return std::unexpected(refusal);
  }
  // The bound is taken at x = n, clamped so that the cast to int64_t cannot overflow.
  const uint64_t bits = value_bits(k, static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX)), n, q);
  if (auto r = detail::admit_work(sat_mul(sat_add(k, 1), sat_add(k, 2)), bits); !r) return std::unexpected(r.error());
  const Rational Q(Integer(q - 1), Integer(1));
  const Rational qq(Integer(q), Integer(1));
  const Rational N(Integer(n), Integer(1));
  std::vector<Rational> prev;            // K_{i-1}
  std::vector<Rational> cur{Rational(1, 1)};  // K_i
  const uint64_t charge = detail::steps_per_op(bits);
  for (uint64_t i = 0; i < k; ++i) {
    if (auto s = budget::poll(sat_mul(charge, i + 1)); !s) return std::unexpected(s.error());
    const Rational I(Integer(i), Integer(1));
    const Rational a = I + Q * (N - I);
    const Rational b = Q * (N - I + Rational(1, 1));
    // Multiplying K_i by (a - q x) raises the degree by one, hence i + 2 coefficients: a keeps a
    // coefficient in place and q moves it up one. On the first pass prev is empty and stands for
    // K_{-1} = 0.
    std::vector<Rational> next(i + 2);
    for (uint64_t c = 0; c <= i; ++c) {
      if (cur[c].is_zero()) continue;
      next[c] += a * cur[c];
      next[c + 1] -= qq * cur[c];
    }
    for (uint64_t c = 0; c < prev.size(); ++c)
      if (!prev[c].is_zero()) next[c] -= b * prev[c];
    // Rationals are needed here, since the coefficients need not be integers: K_3 for n = 3, q = 2
    // has leading coefficient -8/6 = -4/3.
    const Rational div(Integer(i + 1), Integer(1));
    for (Rational& c : next) c = c / div;
    prev = std::move(cur);
    cur = std::move(next);
  }
  return cur;
}

}  // namespace krawtchouk

}  // namespace tessaryn::coding

/*
 * Does exact arithmetic on univariate polynomials over the rationals, stored as dense vectors with
 * the coefficient of x^i at index i and zero as the empty vector. Inputs may carry trailing zeros,
 * which are trimmed as a view before sizes are compared. Small products and divisions run as
 * schoolbook loops and large ones in FLINT; gcds and factorisations clear denominators, work on
 * integer polynomials and return monic results. Plain operations ignore the budget, charged ones
 * report to it, and the _or_stop forms hand a refusal back as an error, which their
 * optional-returning wrappers flatten to an empty result.
 */
#include "poly/ratunipoly.h"

#include <flint/fmpz_vec.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/poly_raw.h"
#include "poly/unipoly.h"

namespace tessaryn::qgcd {

namespace {

// Trailing zeros do not count: [1, 0, 0] has size 1, and a vector of zeros has size 0, like the
// empty one.
std::size_t trimmed_size(std::span<const Rational> p) {
  std::size_t n = p.size();
  while (n > 0 && p[n - 1].is_zero()) --n;
  return n;
}

// This is a view into the caller's storage, so it must not outlive the polynomial it was made
// from.
std::span<const Rational> trimmed_span(std::span<const Rational> p) { return p.first(trimmed_size(p)); }

RatUniPoly copy_trimmed(std::span<const Rational> a) {
  const std::span<const Rational> t = trimmed_span(a);
  return RatUniPoly(t.begin(), t.end());
}

// Products and divisions of at least this many coefficient pairs, or of
// operands and result of at least this many words, run in FLINT on a common
// denominator; below both the schoolbook loops are cheaper than the
// conversion, and cost no budget step.
constexpr uint64_t kFlintPairs = 4096;
constexpr uint64_t kFlintWords = 4096;
// A charged product or division costs one budget step per this many 64-bit
// words of its operands and result.
constexpr uint64_t kWordsPerStep = 256;

// An overflowing product is answered as UINT64_MAX, which the threshold tests then read as very
// large work. The test on b comes first because the overflow check divides by it.
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// A zero coefficient still counts one word, since its numerator has size 0 but its denominator 1
// has size 1.
uint64_t words_of(std::span<const Rational> p) {
  uint64_t w = 0;
  for (const Rational& c : p) w += mpz_size(mpq_numref(c.get())) + mpz_size(mpq_denref(c.get()));
  return w;
}

// The work of a product or division, as words of its operands plus the
// estimated words of its result: the number of result coefficients times
// the sum of the average operand coefficient sizes.
uint64_t work_words(std::span<const Rational> a, std::span<const Rational> b, uint64_t result_terms) {
  // With 10 coefficients in 20 words, 5 in 10 words and 14 result terms, avg is 2 + 2 + 1 = 5 and
  // the estimate is 20 + 10 + 70 = 100. The added 1 makes up for averages that round down, and the
  // max with 1 prevents a division by zero.
  const uint64_t wa = words_of(a), wb = words_of(b);
  const uint64_t avg = wa / std::max<uint64_t>(a.size(), 1) + wb / std::max<uint64_t>(b.size(), 1) + 1;
  return wa + wb + sat_mul(result_terms, avg);
}

// Charges the work to the budget: the refusal when it stops the run (also
// recorded in the thread's slot, so a caller that completes the operation
// exactly stops at its next poll).
budget::CheckResult charge(uint64_t words) {
  // Work below one step is free and does not even poll. 600 words cost 2 steps, as the quotient
  // rounds down.
  if (words < kWordsPerStep) return {};
  return budget::poll(words / kWordsPerStep);
}

using flint::ScopedFmpqPoly;

// Either limit alone is enough: two operands of 64 coefficients reach 4096 pairs, while short
// operands with huge coefficients pass the word limit.
bool product_in_flint(std::span<const Rational> a, std::span<const Rational> b, uint64_t work) {
  return sat_mul(a.size(), b.size()) >= kFlintPairs || work >= kFlintWords;
}

// The schoolbook product of two trimmed non-zero polynomials.
RatUniPoly schoolbook_mul(std::span<const Rational> a, std::span<const Rational> b) {
  // Sizes 3 and 2 give 4 coefficients, indices 0 to 3. Both operands must be non-empty, because
  // two empty ones would make the unsigned size wrap around.
  RatUniPoly out(a.size() + b.size() - 1);
  Rational t;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (b[j].is_zero()) continue;
      mpq_mul(t.get(), a[i].get(), b[j].get());
      mpq_add(out[i + j].get(), out[i + j].get(), t.get());
    }
  }
  trim(out);
  return out;
}

// Nothing here polls, so once started the product runs to its end.
RatUniPoly flint_mul(std::span<const Rational> a, std::span<const Rational> b) {
  ScopedFmpqPoly fa(a), fb(b), out;
  fmpq_poly_mul(out.get(), fa.get(), fb.get());
  return flint::rationals_from_fmpq_poly(out.get());
}

// The charged product: the numerators over the common denominators are
// multiplied by flint::poly_mul_or_stop, which charges the budget and runs a
// large product in a child process that a stop ends (FLINT's product polls
// nothing). On a stop, the budget's refusal.
std::expected<RatUniPoly, budget::BudgetError> flint_mul_or_stop(std::span<const Rational> a,
                                                                 std::span<const Rational> b) {
  ScopedFmpqPoly fa(a), fb(b), out;
  fmpz_poly_t na, nb, prod;
  fmpz_poly_init(na);
  fmpz_poly_init(nb);
  fmpz_poly_init(prod);
  fmpq_poly_get_numerator(na, fa.get());
  fmpq_poly_get_numerator(nb, fb.get());
  const budget::CheckResult done = flint::poly_mul_or_stop(prod, na, nb);
  if (done) {
    fmpz_t den;
    fmpz_init(den);
    // The integer product still lacks both denominators. For x/2 times x/3 the numerators give x^2
    // and den is 6, so the result is x^2 / 6.
    fmpz_mul(den, fa.get()->den, fb.get()->den);
    fmpq_poly_set_fmpz_poly(out.get(), prod);
    fmpq_poly_scalar_div_fmpz(out.get(), out.get(), den);
    fmpz_clear(den);
  }
  fmpz_poly_clear(na);
  fmpz_poly_clear(nb);
  fmpz_poly_clear(prod);
  // The refusal is returned only after the raw FLINT integers are cleared, as they have no
  // destructor and an earlier return would leak them.
  if (!done) return std::unexpected(done.error());
  return flint::rationals_from_fmpq_poly(out.get());
}

RatUniPoly product(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in), b = trimmed_span(b_in);
  // A zero factor must be answered here, since schoolbook_mul cannot size its result for empty
  // operands.
  if (a.empty() || b.empty()) return {};
  const uint64_t work = work_words(a, b, a.size() + b.size() - 1);
  if (!product_in_flint(a, b, work)) return schoolbook_mul(a, b);
  return flint_mul(a, b);
}

std::expected<RatUniPoly, budget::BudgetError> charged_product(std::span<const Rational> a_in,
                                                               std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in), b = trimmed_span(b_in);
  if (a.empty() || b.empty()) return RatUniPoly{};
  const uint64_t work = work_words(a, b, a.size() + b.size() - 1);
  // A product below both limits costs nothing, so it is computed even when the budget would
  // refuse.
  if (!product_in_flint(a, b, work)) return schoolbook_mul(a, b);
  return flint_mul_or_stop(a, b);
}

// The long division of trimmed a by a trimmed non-zero b.
std::pair<RatUniPoly, RatUniPoly> schoolbook_div_rem(std::span<const Rational> a, std::span<const Rational> b) {
  RatUniPoly r(a.begin(), a.end());
  if (r.size() < b.size()) return {RatUniPoly{}, std::move(r)};
  const std::size_t db = b.size() - 1;
  // Dividing 5 coefficients by 3 leaves room for 3 in the quotient. Entries the loop skips keep
  // their zero.
  RatUniPoly q(r.size() - db);
  Rational inv;
  mpq_inv(inv.get(), b.back().get());
  const bool monic_divisor = b.back() == Rational(1, 1);
  Rational t;
  // Each pass cancels the leading term of r. For x^2 - 1 by x - 1, r starts as [-1, 0, 1]; k = 1
  // and c = 1 leave [-1, 1], then k = 0 and c = 1 leave [], so q is [1, 1] and the remainder is
  // zero.
  while (!r.empty() && r.size() - 1 >= db) {
    const std::size_t k = r.size() - 1 - db;
    Rational c = monic_divisor ? r.back() : r.back() * inv;
    for (std::size_t j = 0; j < db; ++j) {
      if (b[j].is_zero()) continue;
      mpq_mul(t.get(), c.get(), b[j].get());
      mpq_sub(r[k + j].get(), r[k + j].get(), t.get());
    }
    // The top coefficient cancels exactly by the choice of c, so it is dropped without computing
    // it, which is why the inner loop stops before db. c was taken from r.back() earlier and must
    // be.
    r.pop_back();
    q[k] = std::move(c);
    // Lower coefficients may have cancelled too. Trimming makes r.back() non-zero for the next
    // pass and lets k fall by more than one.
    trim(r);
  }
  trim(q);
  return {std::move(q), std::move(r)};
}

// The division; `charged` charges a large one to the budget, and
// `stop_on_refusal` then answers the refusal instead of the exact result
// (which is computed and answered otherwise, the refusal recorded).
std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError> division(std::span<const Rational> a_in,
                                                                               std::span<const Rational> b_in,
                                                                               bool charged, bool stop_on_refusal) {
  const std::span<const Rational> a = trimmed_span(a_in), b = trimmed_span(b_in);
  if (b.empty()) panic("division by zero");
  // A dividend of lower degree is its own remainder; this is answered without charge.
  if (a.size() < b.size()) return std::pair{RatUniPoly{}, RatUniPoly(a.begin(), a.end())};
  // The quotient has a.size() - b.size() + 1 coefficients and the remainder at most b.size() - 1,
  // so together they have at most a.size().
  const uint64_t work = work_words(a, b, a.size());
  if (sat_mul(a.size() - b.size() + 1, b.size()) < kFlintPairs && work < kFlintWords) return schoolbook_div_rem(a, b);
  if (charged) {
    budget::CheckResult charged_work = charge(work);
    // Without stop_on_refusal the refusal is dropped here and the division goes on to its exact
    // result.
    if (!charged_work && stop_on_refusal) return std::unexpected(charged_work.error());
  }
  ScopedFmpqPoly fa(a), fb(b), q, r;
  fmpq_poly_divrem(q.get(), r.get(), fa.get(), fb.get());
  return std::pair{flint::rationals_from_fmpq_poly(q.get()), flint::rationals_from_fmpq_poly(r.get())};
}

// The division that completes exactly whatever the budget says.
std::pair<RatUniPoly, RatUniPoly> exact_division(std::span<const Rational> a, std::span<const Rational> b,
                                                 bool charged) {
  // With stop_on_refusal false, division has no path that returns an error, so the result can be
  // dereferenced untested.
  return *division(a, b, charged, false);
}

}  // namespace

// --- construction -------------------------------------------------------------------

void trim(RatUniPoly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

RatUniPoly trimmed(RatUniPoly p) {
  trim(p);
  return p;
}

RatUniPoly trimmed(std::span<const Rational> p) {
  const std::span<const Rational> t = trimmed_span(p);
  return RatUniPoly(t.begin(), t.end());
}

// The constant zero becomes the empty vector and not [0], which keeps the result trimmed.
RatUniPoly from_constant(Rational c) {
  if (c.is_zero()) return {};
  RatUniPoly p;
  p.push_back(std::move(c));
  return p;
}

RatUniPoly one() { return RatUniPoly{Rational(1, 1)}; }

RatUniPoly x() {
  RatUniPoly p(2);
  p[1] = Rational(1, 1);
  return p;
}

// The zero polynomial has degree -1, also when it is given as a run of zeros.
long degree(std::span<const Rational> p) { return static_cast<long>(trimmed_size(p)) - 1; }

bool is_zero(std::span<const Rational> p) {
  return std::all_of(p.begin(), p.end(), [](const Rational& c) { return c.is_zero(); });
}

// Trailing zeros are ignored, so [1, 0] equals [1].
bool equal(std::span<const Rational> a, std::span<const Rational> b) {
  const std::span<const Rational> ta = trimmed_span(a), tb = trimmed_span(b);
  return std::equal(ta.begin(), ta.end(), tb.begin(), tb.end());
}

// Indices outside the stored range, negative ones included, read as zero.
Rational coeff(std::span<const Rational> p, long i) {
  if (i < 0 || static_cast<uint64_t>(i) >= p.size()) return Rational();
  return p[static_cast<std::size_t>(i)];
}

// The range is half open and padded with zeros: [1, 2] read from -1 to 3 gives 0, 1, 2, 0. It is
// empty when hi is not above lo.
std::vector<Rational> coeffs(std::span<const Rational> p, long lo, long hi) {
  std::vector<Rational> out;
  for (long i = lo; i < hi; ++i) out.push_back(coeff(p, i));
  return out;
}

// --- arithmetic ---------------------------------------------------------------------

RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b) {
  RatUniPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < a.size()) out[i] += a[i];
    if (i < b.size()) out[i] += b[i];
  }
  // Leading terms may cancel, as in (x + 1) + (-x), whose raw sum [1, 0] must shrink to [1].
  trim(out);
  return out;
}

RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b) {
  return add(a, scale(b, Rational(-1, 1)));
}

RatUniPoly neg(std::span<const Rational> a) { return scale(a, Rational(-1, 1)); }

RatUniPoly scale(std::span<const Rational> p, const Rational& c) {
  if (c.is_zero()) return {};
  RatUniPoly out;
  out.reserve(p.size());
  for (const Rational& x : p) out.push_back(x * c);
  trim(out);
  return out;
}

RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b) { return product(a, b); }

RatUniPoly mul_charged(std::span<const Rational> a, std::span<const Rational> b) {
  std::expected<RatUniPoly, budget::BudgetError> out = charged_product(a, b);
  // After a refusal the answer is the constant 1 and not the product. The value alone does not
  // show this, so a caller that needs to know should use mul_charged_or_stop.
  if (!out) return one();
  return std::move(*out);
}

std::expected<RatUniPoly, budget::BudgetError> mul_charged_or_stop(std::span<const Rational> a,
                                                                   std::span<const Rational> b) {
  return charged_product(a, b);
}

// There are three outcomes: an error for a budget stop, an empty optional when the estimate
// exceeds kMaxProductWords, and the product otherwise. A zero operand is answered before the
// estimate, and a product over the limit is turned down before anything is charged.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> mul_admitted_or_stop(std::span<const Rational> a_in,
                                                                                   std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in), b = trimmed_span(b_in);
  if (a.empty() || b.empty()) return std::optional<RatUniPoly>(RatUniPoly{});
  if (work_words(a, b, a.size() + b.size() - 1) > kMaxProductWords) return std::optional<RatUniPoly>();
  std::expected<RatUniPoly, budget::BudgetError> out = charged_product(a, b);
  if (!out) return std::unexpected(out.error());
  return std::optional<RatUniPoly>(std::move(*out));
}

RatUniPoly pow(std::span<const Rational> p, uint32_t k) {
  RatUniPoly acc = one();
  RatUniPoly base = copy_trimmed(p);
  // Square and multiply over the bits of k: for k = 5 acc takes p, base moves on through p^2 to
  // p^4, and acc becomes p^5. With k = 0 the result is 1, even for the zero polynomial.
  while (k > 0) {
    if (k & 1u) acc = mul(acc, base);
    k >>= 1;
    // The test skips a last squaring, the largest of all, whose result would not be used.
    if (k > 0) base = mul(base, base);
  }
  return acc;
}

std::expected<std::optional<RatUniPoly>, budget::BudgetError> pow_capped_or_stop(std::span<const Rational> p,
                                                                                 uint32_t k) {
  // Degrees below 1 count as 1, so the cap also limits the exponent of a constant, whose degree
  // does not grow while its coefficient does.
  const uint64_t d = static_cast<uint64_t>(std::max<long>(degree(p), 1));
  // d <= 2^63 and k < 2^32: the product overflows only when d is huge, which
  // the quotient test catches before multiplying.
  if (k != 0 && d > kMaxPowerDegree / k) return std::optional<RatUniPoly>();
  if (k == 0) {
    // No product polls: the one poll of the loop below, so that a refusal
    // pending at entry is still the power's stop.
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    return std::optional<RatUniPoly>(one());
  }
  // The power grows by one factor p per pass, with a poll before each product, so a stop takes
  // effect between small products that are themselves free.
  RatUniPoly out = one();
  for (uint32_t i = 0; i < k; ++i) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    std::expected<RatUniPoly, budget::BudgetError> next = charged_product(out, p);
    if (!next) return std::unexpected(next.error());
    out = std::move(*next);
  }
  return std::optional<RatUniPoly>(std::move(out));
}

std::optional<RatUniPoly> pow_capped(std::span<const Rational> p, uint32_t k) {
  auto out = pow_capped_or_stop(p, k);
  // An empty result therefore means either a power over the degree cap or a budget stop;
  // pow_capped_or_stop keeps the two apart.
  if (!out) return std::nullopt;
  return std::move(*out);
}

// The powers come back in the order of the factors. One failed power discards them all, so a
// result has as many entries as the input.
std::optional<std::vector<RatUniPoly>> factor_powers(std::span<const std::pair<RatUniPoly, uint32_t>> factors) {
  std::vector<RatUniPoly> out;
  out.reserve(factors.size());
  for (const auto& [p, k] : factors) {
    std::optional<RatUniPoly> power = pow_capped(p, k);
    if (!power) return std::nullopt;
    out.push_back(std::move(*power));
  }
  return out;
}

std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b) {
  return exact_division(a, b, false);
}

std::pair<RatUniPoly, RatUniPoly> div_rem_charged(std::span<const Rational> a, std::span<const Rational> b) {
  return exact_division(a, b, true);
}

std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError> div_rem_charged_or_stop(
    std::span<const Rational> a, std::span<const Rational> b) {
  return division(a, b, true, true);
}

RatUniPoly quo_charged(std::span<const Rational> a, std::span<const Rational> b) {
  return exact_division(a, b, true).first;
}

std::optional<RatUniPoly> exact_div(std::span<const Rational> p, std::span<const Rational> d) {
  // A zero divisor is caught here because division would panic on it.
  if (degree(d) < 0) return std::nullopt;
  auto [q, r] = div_rem(p, d);
  // x^2 - 1 by x - 1 passes with quotient x + 1, while x^2 + 1 by x - 1 leaves remainder 2 and
  // gives no result.
  if (!r.empty()) return std::nullopt;
  // q is a structured binding, which a return statement does not move from by itself.
  return std::move(q);
}

// Divisibility is a precondition here: a remainder panics, where exact_div would answer an empty
// optional.
RatUniPoly exquo(std::span<const Rational> a, std::span<const Rational> b) {
  auto [q, r] = div_rem(a, b);
  if (!r.empty()) panic("RatUniPoly::exquo: not divisible");
  return std::move(q);
}

RatUniPoly monic(std::span<const Rational> p) {
  const std::span<const Rational> a = trimmed_span(p);
  if (a.empty()) return {};
  const Rational& lc = a.back();
  if (lc == Rational(1, 1)) return RatUniPoly(a.begin(), a.end());
  Rational inv;
  // The leading coefficient is inverted once, and it is non-zero because the view is trimmed. For
  // 2x + 4, [4, 2] times 1/2 gives [2, 1].
  mpq_inv(inv.get(), lc.get());
  RatUniPoly out;
  out.reserve(a.size());
  for (const Rational& c : a) out.push_back(c * inv);
  return out;
}

RatUniPoly derivative(std::span<const Rational> a) {
  if (a.size() <= 1) return {};
  RatUniPoly out;
  out.reserve(a.size() - 1);
  // The coefficient at i moves down to i - 1 multiplied by i: [0, 2, 0, 1], that is x^3 + 2x,
  // gives [2, 0, 3].
  for (std::size_t i = 1; i < a.size(); ++i) out.push_back(a[i] * Rational(static_cast<long>(i), 1));
  trim(out);
  return out;
}

Rational eval_at(std::span<const Rational> p, const Rational& r) {
  Rational acc;
  // Horner's scheme from the top: [1, 2, 3] at 2 goes 3, then 3*2 + 2 = 8, then 8*2 + 1 = 17. The
  // decrement sits in the condition because i is unsigned, and an empty p gives 0.
  for (std::size_t i = p.size(); i-- > 0;) {
    mpq_mul(acc.get(), acc.get(), r.get());
    mpq_add(acc.get(), acc.get(), p[i].get());
  }
  return acc;
}

RatUniPoly compose_linear(std::span<const Rational> p_in, const Rational& alpha, const Rational& beta) {
  const std::size_t n = trimmed_size(p_in);
  if (n == 0) return {};
  // acc <- acc * (alpha x + beta) + p_i, from the top coefficient down.
  RatUniPoly acc{p_in[n - 1]};
  Rational t;
  for (std::size_t i = n - 1; i-- > 0;) {
    // The new zero on top makes room for the degree that the factor alpha x + beta adds. For p =
    // x^2, alpha = 2 and beta = 1, acc runs [1], [1, 2], [1, 4, 4], which is (2x + 1)^2.
    acc.emplace_back();
    // The update works in place and must run downwards, because each entry needs the old value of
    // its lower neighbour.
    for (std::size_t j = acc.size() - 1; j > 0; --j) {
      // new[j] = alpha * acc[j-1] + beta * acc[j]
      mpq_mul(acc[j].get(), acc[j].get(), beta.get());
      mpq_mul(t.get(), acc[j - 1].get(), alpha.get());
      mpq_add(acc[j].get(), acc[j].get(), t.get());
    }
    mpq_mul(acc[0].get(), acc[0].get(), beta.get());
    mpq_add(acc[0].get(), acc[0].get(), p_in[i].get());
  }
  // With alpha zero the upper entries are all zero and only the constant p(beta) can remain.
  trim(acc);
  return acc;
}

// Substitutes r x for x by multiplying the coefficient at j by r^j: [1, 1, 1] with r = 3 becomes
// [1, 3, 9]. With r = 0 only the constant term can survive.
RatUniPoly scale_variable(std::span<const Rational> p, const Rational& r) {
  RatUniPoly out(p.size());
  Rational power(1, 1);
  for (std::size_t j = 0; j < p.size(); ++j) {
    out[j] = p[j] * power;
    power *= r;
  }
  trim(out);
  return out;
}

// The result is L times p, where L is the lcm of the denominators, and L itself is not returned.
// [1/2, 1/3] has L = 6 and gives [3, 2].
std::vector<Integer> to_integer_coefficients(std::span<const Rational> p) {
  const std::size_t n = trimmed_size(p);
  Integer L(1);
  for (std::size_t i = 0; i < n; ++i)
    if (!p[i].is_integer()) mpz_lcm(L.get(), L.get(), p[i].den_ptr());
  std::vector<Integer> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i].is_zero()) continue;
    // Dividing L by the denominator first is exact, as L is a multiple of it, and keeps the
    // intermediate number smaller than multiplying first.
    mpz_divexact(out[i].get(), L.get(), p[i].den_ptr());
    mpz_mul(out[i].get(), out[i].get(), p[i].num_ptr());
  }
  return out;
}

RatUniPoly from_flint(const flint::FlintPoly& f) {
  RatUniPoly out;
  for (Integer& c : f.to_integers()) out.emplace_back(c);
  trim(out);
  return out;
}

// --- modular arithmetic -------------------------------------------------------------

namespace {

// The modular operations: with `answer_stop`, the budget's refusal when a
// charge stops the run; without, the exact result (a product's placeholder
// after a refused charge, as mul_charged gives it), the refusal recorded.
std::expected<RatUniPoly, budget::BudgetError> rem_impl(std::span<const Rational> a, std::span<const Rational> m,
                                                        bool answer_stop) {
  // A zero modulus means no reduction, so a comes back trimmed; division would panic on it.
  if (trimmed_size(m) == 0) return copy_trimmed(a);
  auto qr = division(a, m, true, answer_stop);
  if (!qr) return std::unexpected(qr.error());
  return std::move(qr->second);
}

std::expected<RatUniPoly, budget::BudgetError> mul_mod_impl(std::span<const Rational> a, std::span<const Rational> b,
                                                            std::span<const Rational> m, bool answer_stop) {
  // In this mode a refused product goes on as the placeholder 1 and is reduced like any other
  // value.
  if (!answer_stop) return rem_impl(mul_charged(a, b), m, false);
  auto ab = charged_product(a, b);
  if (!ab) return std::unexpected(ab.error());
  return rem_impl(*ab, m, true);
}

std::expected<RatUniPoly, budget::BudgetError> compose_mod_impl(std::span<const Rational> f,
                                                                std::span<const Rational> g,
                                                                std::span<const Rational> m, bool answer_stop) {
  RatUniPoly acc;
  // Horner's scheme with a reduction in each step, so the intermediate degree stays below that of
  // a non-constant m instead of growing with the degree of f.
  for (std::size_t i = f.size(); i-- > 0;) {
    auto next = mul_mod_impl(acc, g, m, answer_stop);
    if (!next) return next;
    acc = std::move(*next);
    if (!f[i].is_zero()) acc = add(acc, RatUniPoly{f[i]});
  }
  // Adding f[i] comes after the reduction, so with a non-zero constant modulus acc may still hold
  // that constant; this last step takes it to zero.
  return rem_impl(acc, m, answer_stop);
}

}  // namespace

RatUniPoly rem(std::span<const Rational> a, std::span<const Rational> m) { return *rem_impl(a, m, false); }

std::expected<RatUniPoly, budget::BudgetError> rem_or_stop(std::span<const Rational> a, std::span<const Rational> m) {
  return rem_impl(a, m, true);
}

RatUniPoly mul_mod(std::span<const Rational> a, std::span<const Rational> b, std::span<const Rational> m) {
  return *mul_mod_impl(a, b, m, false);
}

std::expected<RatUniPoly, budget::BudgetError> mul_mod_or_stop(std::span<const Rational> a,
                                                               std::span<const Rational> b,
                                                               std::span<const Rational> m) {
  return mul_mod_impl(a, b, m, true);
}

RatUniPoly square_mod(std::span<const Rational> a, std::span<const Rational> m) { return *mul_mod_impl(a, a, m, false); }

std::expected<RatUniPoly, budget::BudgetError> square_mod_or_stop(std::span<const Rational> a,
                                                                  std::span<const Rational> m) {
  return mul_mod_impl(a, a, m, true);
}

RatUniPoly compose_mod(std::span<const Rational> f, std::span<const Rational> g, std::span<const Rational> m) {
  return *compose_mod_impl(f, g, m, false);
}

std::expected<RatUniPoly, budget::BudgetError> compose_mod_or_stop(std::span<const Rational> f,
                                                                   std::span<const Rational> g,
                                                                   std::span<const Rational> m) {
  return compose_mod_impl(f, g, m, true);
}

namespace {

// The extended Euclidean algorithm on (m, a mod m) in FLINT, the cofactors of
// a only; `polled` polls the budget once per division and answers a stop as
// its refusal (never when `polled` is false).
std::expected<std::optional<RatUniPoly>, budget::BudgetError> inverse_mod_impl(std::span<const Rational> a,
                                                                               std::span<const Rational> m,
                                                                               bool polled) {
  const std::span<const Rational> mt = trimmed_span(m);
  // Modulo zero or a constant no inverse is given, and this is answered before any poll.
  if (mt.size() < 2) return std::optional<RatUniPoly>();
  if (polled) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  }
  ScopedFmpqPoly r0(mt), r1, s0, s1, q, r, t;
  {
    ScopedFmpqPoly fa(a);
    fmpq_poly_rem(r1.get(), fa.get(), r0.get());
  }
  // Together with s0, which starts as zero, this sets up the invariant a·s0 ≡ r0 and a·s1 ≡ r1
  // (mod m): m itself has cofactor 0 and a mod m has cofactor 1.
  fmpq_poly_one(s1.get());
  // The remainder sequence m, a mod m, ... with the cofactors of a; one
  // budget poll per division, charged with the size of the remainders.
  while (!fmpq_poly_is_zero(r1.get())) {
    if (polled) {
      // The size is the length times the limbs of the denominator, the limbs of the largest
      // numerator and 2. Length 100 with 10 and 20 limbs gives 100 * 32 = 3200 words, so the poll
      // asks for 1 + 12 = 13 steps.
      const uint64_t words =
          static_cast<uint64_t>(fmpq_poly_length(r0.get())) *
          (fmpz_size(fmpq_poly_denref(r0.get())) + 2 + _fmpz_vec_max_limbs(fmpq_poly_numref(r0.get()), fmpq_poly_length(r0.get())));
      if (auto s = budget::poll(1 + words / kWordsPerStep); !s) return std::unexpected(s.error());
    }
    fmpq_poly_divrem(q.get(), r.get(), r0.get(), r1.get());
    // The two swaps shift the sequence without copying: r0 takes the old r1, r1 the new remainder,
    // and r is left with the old r0, which the next division overwrites.
    fmpq_poly_swap(r0.get(), r1.get());
    fmpq_poly_swap(r1.get(), r.get());
    // The cofactors follow the remainders: the new s1 is s0 - q·s1, which keeps the invariant for
    // the new r1.
    fmpq_poly_mul(t.get(), q.get(), s1.get());
    fmpq_poly_sub(t.get(), s0.get(), t.get());
    fmpq_poly_swap(s0.get(), s1.get());
    fmpq_poly_swap(s1.get(), t.get());
  }
  // r0 is the gcd, s0 its cofactor: a·s0 ≡ r0 (mod m).
  if (fmpq_poly_degree(r0.get()) != 0) return std::optional<RatUniPoly>();
  {
    flint::ScopedFmpq c;
    // The gcd is a non-zero constant c with a·s0 ≡ c, so dividing s0 by c gives the inverse. For a
    // = 2 modulo x the loop ends with c = 2 and s0 = 1, and the answer is 1/2.
    fmpq_poly_get_coeff_fmpq(c.get(), r0.get(), 0);
    fmpq_poly_scalar_div_fmpq(s0.get(), s0.get(), c.get());
  }
  ScopedFmpqPoly fm(mt);
  fmpq_poly_rem(s0.get(), s0.get(), fm.get());
  return std::optional<RatUniPoly>(flint::rationals_from_fmpq_poly(s0.get()));
}

}  // namespace

std::optional<RatUniPoly> inverse_mod(std::span<const Rational> a, std::span<const Rational> m) {
  return *inverse_mod_impl(a, m, false);
}

std::optional<RatUniPoly> inverse_mod_polled(std::span<const Rational> a, std::span<const Rational> m) {
  auto r = inverse_mod_impl(a, m, true);
  // A stop and a missing inverse both come back empty; inverse_mod_or_stop tells them apart.
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<std::optional<RatUniPoly>, budget::BudgetError> inverse_mod_or_stop(std::span<const Rational> a,
                                                                                  std::span<const Rational> m) {
  return inverse_mod_impl(a, m, true);
}

// --- gcd and factorisation ----------------------------------------------------------

std::expected<RatUniPoly, budget::BudgetError> gcd_budgeted_or_stop(std::span<const Rational> a,
                                                                    std::span<const Rational> b) {
  // This single poll is the only one: the gcd that follows polls nothing, unlike
  // gcd_polled_or_stop.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  return gcd(a, b);
}

std::optional<RatUniPoly> gcd_budgeted(std::span<const Rational> a, std::span<const Rational> b) {
  auto g = gcd_budgeted_or_stop(a, b);
  if (!g) return std::nullopt;
  return std::move(*g);
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  RatUniPoly r0 = copy_trimmed(a_in);
  RatUniPoly r1 = copy_trimmed(b_in);
  // Two zero inputs must leave here, because the scaling at the end reads r0.back(), which needs a
  // non-empty r0.
  if (r0.empty() && r1.empty()) return {RatUniPoly{}, one(), RatUniPoly{}};
  // s_i a + t_i b = r_i along the remainder sequence. The recursion
  // xgcd(a, b) = (t1, s1 - q t1, g) with (s1, t1, g) = xgcd(b, a rem b)
  // composes the same quotient steps, so its coefficients are these.
  RatUniPoly s0 = one(), t0;
  // The starting rows are 1·a + 0·b = a and 0·a + 1·b = b.
  RatUniPoly s1, t1 = one();
  while (!r1.empty()) {
    auto [q, r2] = div_rem(r0, r1);
    // Subtracting q times the second row from the first keeps the identity. For a = x and b = x -
    // 1, q = 1 gives the row 1·a - 1·b = 1, which is the gcd.
    RatUniPoly s2 = sub(s0, mul(q, s1));
    RatUniPoly t2 = sub(t0, mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r2);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  Rational inv = Rational(1, 1) / r0.back();
  // All three are scaled by the same number, so the gcd becomes monic and s a + t b = g still
  // holds.
  return {scale(s0, inv), scale(t0, inv), scale(r0, inv)};
}

RatUniPoly lcm(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in), b = trimmed_span(b_in);
  if (a.empty() || b.empty()) return {};
  return monic(quo_charged(mul_charged(a, b), gcd(a, b)));
}

namespace {

// The leading coefficient and an empty factor list; the factors themselves
// are the caller's. Nothing more to do for zero and constants.
bool factor_prelude(std::span<const Rational> p, Factorization& out) {
  // p must already be trimmed so that its last entry is the leading coefficient. False tells the
  // caller that out is complete as it stands.
  if (p.empty()) return false;
  out.unit = p.back();
  return p.size() > 1;
}

}  // namespace

// p times the lcm of its denominators has the same irreducible factors.
Factorization factor(std::span<const Rational> p_in) {
  const std::span<const Rational> p = trimmed_span(p_in);
  Factorization out;
  if (!factor_prelude(p, out)) return out;
  auto fac = poly::factor_raw_or_stop(to_flint_cleared(p));
  if (!fac) {
    // A budget stop sets refused and stop together, while a refusal without a stop sets only
    // refused; is_irreducible_or_stop relies on this difference.
    out.refused = true;
    out.stop = fac.error();
    return out;
  }
  if (!*fac) {
    out.refused = true;
    return out;
  }
  // Constant factors are dropped and the others made monic, since out.unit already holds the
  // leading coefficient: 2x^2 - 2 gives unit 2 with factors x - 1 and x + 1.
  for (const auto& [f, e] : (*fac)->factors)
    if (f.degree() >= 1) out.factors.emplace_back(monic(from_flint(f)), e);
  return out;
}

// Calls FLINT directly without polling, so neither refused nor stop is set here.
Factorization factor_unguarded(std::span<const Rational> p_in) {
  const std::span<const Rational> p = trimmed_span(p_in);
  Factorization out;
  if (!factor_prelude(p, out)) return out;
  for (const auto& [f, e] : to_flint_cleared(p).factor_flint().factors)
    out.factors.emplace_back(monic(from_flint(f)), e);
  return out;
}

std::optional<bool> is_irreducible(std::span<const Rational> p) {
  auto r = is_irreducible_or_stop(p);
  if (!r) return std::nullopt;
  return *r;
}

std::expected<std::optional<bool>, budget::BudgetError> is_irreducible_or_stop(std::span<const Rational> p) {
  const Factorization f = factor(p);
  if (f.stop) return std::unexpected(*f.stop);
  if (f.refused) return std::optional<bool>();
  // Zero and constants have an empty factor list and so count as not irreducible. (x - 1)^2 has a
  // single factor but fails on its exponent 2.
  return std::optional<bool>(f.factors.size() == 1 && f.factors[0].second == 1);
}

budget::CheckResult factor_admission(std::span<const Rational> p) {
  const std::size_t n = trimmed_size(p);
  // The charge grows with the length times the total size. 32 coefficients in 64 words give 32 *
  // 96 = 3072, so 1 + 12 = 13 steps.
  return budget::poll(1 + sat_mul(n, words_of(p.first(n)) + n) / kWordsPerStep);
}

bool factor_refused(std::span<const Rational> p) { return !factor_admission(p); }

flint::FlintPoly to_flint_cleared(std::span<const Rational> a) {
  // The polynomial is multiplied by the lcm of its denominators: [1/2, 0, 3/4] has L = 4 and
  // becomes [2, 0, 3]. This non-zero factor changes a gcd or the irreducible factors only by a
  // constant, which the callers here remove with monic.
  Integer L(1);
  for (const Rational& c : a)
    if (!c.is_zero()) mpz_lcm(L.get(), L.get(), c.den_ptr());
  std::vector<Integer> ints(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    mpz_divexact(ints[i].get(), L.get(), a[i].den_ptr());
    mpz_mul(ints[i].get(), ints[i].get(), a[i].num_ptr());
  }
  return flint::FlintPoly::from_integers(ints);
}

namespace {

RatUniPoly monic_of(const flint::FlintPoly& g) {
  RatUniPoly out;
  for (Integer& c : g.to_integers()) out.emplace_back(c);
  while (!out.empty() && out.back().is_zero()) out.pop_back();
  return monic(out);
}

}  // namespace

RatUniPoly gcd(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in);
  const std::span<const Rational> b = trimmed_span(b_in);
  // With one operand zero the gcd is the other one made monic, and with both zero it is the empty
  // polynomial.
  if (b.empty()) return monic(a);
  if (a.empty()) return monic(b);
  // A non-zero constant divides everything over the rationals, so the gcd is 1 and no conversion
  // is needed.
  if (a.size() == 1 || b.size() == 1) return {Rational(1, 1)};
  return monic_of(flint::FlintPoly::gcd(to_flint_cleared(a), to_flint_cleared(b)));
}

std::expected<RatUniPoly, budget::BudgetError> gcd_polled_or_stop(std::span<const Rational> a_in,
                                                                  std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed_span(a_in);
  const std::span<const Rational> b = trimmed_span(b_in);
  if (b.empty()) return monic(a);
  if (a.empty()) return monic(b);
  if (a.size() == 1 || b.size() == 1) return RatUniPoly{Rational(1, 1)};
  const flint::FlintPoly fa = to_flint_cleared(a);
  const flint::FlintPoly fb = to_flint_cleared(b);
  flint::FlintPoly g;
  // Same cases and result as gcd, but the FLINT step goes through poly_gcd_or_stop, which can
  // answer a refusal.
  if (auto s = flint::poly_gcd_or_stop(flint::raw(g), flint::raw(fa), flint::raw(fb)); !s)
    return std::unexpected(s.error());
  return monic_of(g);
}

std::optional<RatUniPoly> gcd_polled(std::span<const Rational> a, std::span<const Rational> b) {
  auto g = gcd_polled_or_stop(a, b);
  if (!g) return std::nullopt;
  return std::move(*g);
}

std::expected<std::optional<std::vector<std::pair<RatUniPoly, uint64_t>>>, budget::BudgetError>
squarefree_factors_or_stop(std::span<const Rational> p) {
  std::vector<std::pair<RatUniPoly, uint64_t>> factors;
  // Yun's algorithm: b holds the product of the factors still to be split off, and d vanishes on
  // just those of the current multiplicity. For x^3 + x^2 the gcd with the derivative is x, so b =
  // x^2 + x, c = 3x + 2 and d = x + 1. Pass 1 finds x + 1 and pass 2 finds x, which gives the
  // pairs (x + 1, 1) and (x, 2).
  const RatUniPoly chi = monic(trimmed_span(p));
  const RatUniPoly d0 = derivative(chi);
  auto g = gcd_polled_or_stop(chi, d0);
  if (!g) return std::unexpected(g.error());
  RatUniPoly b = *exact_div(chi, *g);
  RatUniPoly c = *exact_div(d0, *g);
  RatUniPoly d = sub(c, derivative(b));
  // A multiplicity cannot exceed the degree of chi, so the bound on m does not cut off a factor
  // and guarantees that the loop ends.
  for (uint64_t m = 1; degree(b) >= 1 && m <= chi.size(); ++m) {
    auto ga = gcd_polled_or_stop(b, d);
    if (!ga) return std::unexpected(ga.error());
    RatUniPoly a = std::move(*ga);
    auto b2 = exact_div(b, a);
    auto c2 = exact_div(d, a);
    if (!b2 || !c2) return std::nullopt;
    b = std::move(*b2);
    c = std::move(*c2);
    d = sub(c, derivative(b));
    // A constant a means that no factor has multiplicity m, so that m is left out of the list. a
    // is moved away here, so both divisions by it must come first.
    if (degree(a) >= 1) factors.emplace_back(std::move(a), m);
  }
  return factors;
}

std::optional<std::vector<std::pair<RatUniPoly, uint64_t>>> squarefree_factors(std::span<const Rational> p) {
  auto r = squarefree_factors_or_stop(p);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// --- conversion from and to expressions ---------------------------------------------

namespace {

// A whole number becomes an integer node, so 2 is not built as the rational 2/1.
ExprId constant_expr(const Rational& c, ExprPool& pool) {
  if (c.is_integer()) return pool.integer(c.num());
  return pool.rational_from_mpq(c.get());
}

}  // namespace

ExprId to_expr(std::span<const Rational> p, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  const Rational one(1, 1);
  for (std::size_t j = 0; j < p.size(); ++j) {
    if (p[j].is_zero()) continue;
    if (j == 0) {
      terms.push_back(constant_expr(p[j], pool));
      continue;
    }
    // The variable itself stands for power 1, and a coefficient of one adds no product node: [1/2,
    // 1, 3] becomes the terms 1/2, x and 3·x^2, in rising order.
    const ExprId power = j == 1 ? var : pool.pow(var, pool.integer(Integer(static_cast<unsigned long>(j))));
    terms.push_back(p[j] == one ? power : pool.mul({constant_expr(p[j], pool), power}));
  }
  // A sum node is built only for two or more terms; zero becomes the integer 0 and a single term
  // stands alone.
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace tessaryn::qgcd

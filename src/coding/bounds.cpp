// The Singleton, Hamming and Delsarte bounds on A_q(n, d).
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "budget/budget.h"
#include "coding/admission.h"
#include "coding/krawtchouk.h"
#include "flint/isolated.h"
#include "lp/simplex.h"

namespace tessaryn::coding {

namespace {

// One big-number call on numbers of about `bits` bits, polled: GMP's power
// and division are single calls that poll nothing (a power of a hundred
// million bits of result, or the division of 5·10^8 bits by 4·10^4 bits,
// takes about a second or two), so from kApartBits bits on the call is
// charged as one operation on such numbers and runs in a child process that
// a budget stop ends. A stop answers the Budget kind.
constexpr uint64_t kApartBits = uint64_t{1} << 22;
std::expected<Integer, CodingError> big_call_polled(uint64_t bits, const std::function<void(Integer&)>& compute) {
  const bool large = bits >= kApartBits;
  // Below kApartBits nothing is charged here. The same flag goes on to integer_compute_or_stop, so
  // the charge and the choice of a child process cannot disagree.
  if (large)
    if (auto s = budget::poll(detail::steps_per_op(bits)); !s) return std::unexpected(CodingError(s.error()));
  std::expected<Integer, budget::BudgetError> out = flint::integer_compute_or_stop(large, compute);
  if (!out) return std::unexpected(CodingError(out.error()));
  return std::move(*out);
}

// q^e of about `bits` bits, polled.
std::expected<Integer, CodingError> power_polled(uint64_t q, uint64_t e, uint64_t bits) {
  return big_call_polled(bits, [&](Integer& out) { mpz_ui_pow_ui(out.get(), q, static_cast<uint32_t>(e)); });
}

}  // namespace

// The order of the tests matters: a zero length is reported as such before d is compared with it.
// Callers rely on 1 <= d <= n afterwards, since n - d + 1 and (d - 1) / 2 are computed unsigned
// and would wrap otherwise.
std::expected<void, CodingError> check_alphabet(uint64_t n, uint64_t d, uint64_t q) {
  if (n == 0) return std::unexpected(CodingError(CodingError::NonPositiveLength{0}));
  if (d < 1 || d > n) return std::unexpected(CodingError(CodingError::DistanceOutOfRange{d, n}));
  if (q < 2)
    return std::unexpected(
        CodingError(CodingError::UnusableAlphabet{std::to_string(q), "an alphabet needs at least two symbols"}));
  return {};
}

// The bound is q^(n-d+1): deleting d - 1 coordinates keeps codewords distinct, so there are at
// most as many as words of the remaining length. For n = 7, d = 3, q = 2 that is 2^5 = 32.
std::expected<Integer, CodingError> singleton_bound(uint64_t n, uint64_t d, uint64_t q) {
  if (auto ok = check_alphabet(n, d, q); !ok) return std::unexpected(std::move(ok.error()));
  const uint64_t e = n - d + 1;
  const uint64_t b = detail::bit_length(q);
  // With b the bit length of q, q < 2^b, so q^e fits in e·b bits. The saturating product keeps an
  // enormous length from wrapping round to a small size that would be admitted.
  if (auto r = budget::check_bit_alloc(detail::sat_mul(e, b), 4); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(CodingError(r.error()));
  }
  return power_polled(q, e, detail::sat_mul(e, b));
}

// Balls of radius t = (d-1)/2 around codewords are disjoint, so the code has at most floor(q^n /
// volume) words, the volume being the sum of C(n,i)(q-1)^i for i <= t. For n = 23, d = 7, q = 2: t
// = 3, the volume is 1 + 23 + 253 + 1771 = 2048, and 2^23 / 2^11 = 4096.
std::expected<Integer, CodingError> hamming_bound(uint64_t n, uint64_t d, uint64_t q) {
  if (auto ok = check_alphabet(n, d, q); !ok) return std::unexpected(std::move(ok.error()));
  const uint64_t b = detail::bit_length(q);
  const uint64_t bits = detail::sat_mul(n, b);
  if (auto r = budget::check_bit_alloc(bits, 4); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(CodingError(r.error()));
  }
  const uint64_t t = (d - 1) / 2;
  // The volume's terms are built one from the other: t big products and
  // divisions of up to n·b bits, admitted as work and polled.
  if (auto r = detail::admit_work(t + 1, bits); !r) return std::unexpected(CodingError(r.error()));
  const uint64_t charge = detail::steps_per_op(bits);
  Integer term(1), volume(1);
  for (uint64_t i = 0; i < t; ++i) {
    if (auto s = budget::poll(charge); !s) return std::unexpected(CodingError(s.error()));
    mpz_mul_ui(term.get(), term.get(), q - 1);
    mpz_mul_ui(term.get(), term.get(), n - i);
    // Before this step the term holds C(n,i)(q-1)^(i+1)(n-i), and C(n,i)(n-i) = C(n,i+1)(i+1), so
    // the division leaves no remainder. mpz_divexact_ui is correct only in that case, so both
    // multiplications have to come first. With n = 23, q = 2, i = 1: 23·22 = 506, divided by 2
    // gives 253.
    mpz_divexact_ui(term.get(), term.get(), i + 1);
    volume += term;
  }
  auto qn = power_polled(q, n, bits);
  if (!qn) return std::unexpected(std::move(qn.error()));
  // The quotient of q^n by the volume, polled as the power is.
  return big_call_polled(bits, [&](Integer& out) { mpz_fdiv_q(out.get(), qn->get(), volume.get()); });
}

// Rechecks the dual solution without the simplex code: y >= 0 and 1 + Σ y_k K_k(i) <= 0 for every
// i from d to n. Such a y proves that a code of distance d has at most 1 + Σ y_k K_k(0) words.
// False means the proof fails; the error channel carries only a budget stop. For n = d = 3, q = 2,
// y = (1/3, 0, 0) works: K_1(3) = -3 gives 1 - 1 = 0, and K_1(0) = 3 gives the value 2.
std::expected<bool, budget::BudgetError> DelsarteBound::verify_certificate() const {
  const uint64_t n = length, d = distance, q = alphabet_size;
  if (certificate.size() != n) return false;
  for (const Rational& y : certificate)
    if (y.sign() < 0) return false;
  const Rational one(1, 1);
  for (uint64_t i = d; i <= n; ++i) {
    Rational s = one;
    for (uint64_t k = 1; k <= n; ++k) {
      const Rational& y = certificate[k - 1];
      // A zero multiplier adds nothing, so its Krawtchouk value is not computed at all; simplex
      // vertices often have many zeros.
      if (y.is_zero()) continue;
      auto v = krawtchouk::value(k, static_cast<int64_t>(i), n, q);
      if (!v) return std::unexpected(v.error());
      s += y * Rational(*v);
    }
    if (s.sign() > 0) return false;
  }
  Rational s = one;
  for (uint64_t k = 1; k <= n; ++k) {
    const Rational& y = certificate[k - 1];
    if (y.is_zero()) continue;
    auto v = krawtchouk::value(k, 0, n, q);
    if (!v) return std::unexpected(v.error());
    s += y * Rational(*v);
  }
  // Exact rational equality: a feasible certificate that proves some other value than the recorded
  // optimum is rejected too.
  return s == optimum;
}

// Rechecks the primal solution: A_0 = 1, no negative entry, zeros at the distances 1 to d - 1, and
// Σ A_i K_k(i) >= 0 for each k. It shows that the programme attains the optimum, not that a code
// with this distribution exists.
std::expected<bool, budget::BudgetError> DelsarteBound::verify_distribution() const {
  const uint64_t n = length, d = distance, q = alphabet_size;
  if (distribution.size() != n + 1) return false;
  if (!(distribution[0] == Rational(1, 1))) return false;
  for (const Rational& a : distribution)
    if (a.sign() < 0) return false;
  for (uint64_t i = 1; i < d && i <= n; ++i)
    if (!distribution[i].is_zero()) return false;
  // k = 0 needs no test: K_0 is constantly 1, so its sum is the total of entries already known not
  // to be negative.
  for (uint64_t k = 1; k <= n; ++k) {
    Rational s;
    for (uint64_t i = 0; i <= n; ++i) {
      if (distribution[i].is_zero()) continue;
      auto v = krawtchouk::value(k, static_cast<int64_t>(i), n, q);
      if (!v) return std::unexpected(v.error());
      s += distribution[i] * Rational(*v);
    }
    if (s.sign() < 0) return false;
  }
  Rational total;
  for (const Rational& a : distribution) total += a;
  return total == optimum;
}

namespace delsarte {

std::expected<DelsarteBound, CodingError> lp_bound(uint64_t n, uint64_t d, uint64_t q) {
  if (auto ok = check_alphabet(n, d, q); !ok) return std::unexpected(std::move(ok.error()));
  // The cap comes before the (n+1) by (n+1) table of rationals and both simplex runs, whose cost
  // grows with n.
  if (n > MAX_LP_LENGTH) return std::unexpected(CodingError(CodingError::LpTooLong{n, MAX_LP_LENGTH}));
  // T(k, i) = K_k(i; n, q), one column i at a time by the recurrence in k.
  std::vector<std::vector<Rational>> T(n + 1, std::vector<Rational>(n + 1));
  for (uint64_t i = 0; i <= n; ++i) {
    auto col = krawtchouk::values_at(static_cast<int64_t>(i), n, q, n);
    if (!col) return std::unexpected(CodingError(col.error()));
    for (uint64_t k = 0; k <= n; ++k) T[k][i] = Rational((*col)[k]);
  }
  // The unknowns are A_d … A_n, so x[0] of the primal stands for A_d. A_0 = 1 is not a variable:
  // it moves to the right-hand side as -K_k(0) and returns as the starting 1 of P.
  const uint64_t m = n - d + 1;
  const auto outcome_text = [](const lp::LpOutcome& o) {
    return o.kind == lp::LpOutcome::Kind::Optimal ? std::string("Optimal") : o.debug_text();
  };

  lp::LinearProgram primal = lp::new_problem(m);
  // The coefficients are -1 because the solver minimises: the smallest -Σ A_i is the largest Σ
  // A_i.
  for (Rational& c : primal.objective) c = Rational(-1, 1);
  for (uint64_t k = 1; k <= n; ++k) {
    lp::LpRow row;
    row.coefficients.reserve(m);
    for (uint64_t i = d; i <= n; ++i) row.coefficients.push_back(T[k][i]);
    row.relation = lp::LpRelation::Ge;
    row.rhs = -T[k][0];
    primal.rows.push_back(std::move(row));
  }
  lp::LpOutcome po = lp::solve(primal);
  // A budget stop is looked for before the kind is tested, so that running out of budget is not
  // reported as an uncertified simplex result.
  if (const budget::BudgetError* stop = po.budget_refusal()) return std::unexpected(CodingError(*stop));
  if (po.kind != lp::LpOutcome::Kind::Optimal)
    return std::unexpected(CodingError(CodingError::SimplexUncertified{fmt::format(
        "the primal programme for A_{}({}, {}) returned {}, but it is feasible (A = 0 works) and bounded "
        "(Σ A_i ≤ q^n − 1)",
        q, n, d, outcome_text(po))}));
  Rational P(1, 1);
  for (const Rational& a : po.x) P += a;

  // One variable y_k for each primal row and one row for each unknown A_i. The right-hand side -1
  // is the cost of A_i, and the objective K_k(0) is the negated primal right-hand side.
  lp::LinearProgram dual = lp::new_problem(n);
  for (uint64_t k = 1; k <= n; ++k) dual.objective[k - 1] = T[k][0];
  for (uint64_t i = d; i <= n; ++i) {
    lp::LpRow row;
    row.coefficients.reserve(n);
    for (uint64_t k = 1; k <= n; ++k) row.coefficients.push_back(T[k][i]);
    row.relation = lp::LpRelation::Le;
    row.rhs = Rational(-1, 1);
    dual.rows.push_back(std::move(row));
  }
  lp::LpOutcome dout = lp::solve(dual);
  if (const budget::BudgetError* stop = dout.budget_refusal()) return std::unexpected(CodingError(*stop));
  if (dout.kind != lp::LpOutcome::Kind::Optimal)
    return std::unexpected(CodingError(CodingError::SimplexUncertified{
        fmt::format("the dual programme for A_{}({}, {}) returned {}; by LP duality it must have an optimum "
                    "whenever the primal does",
                    q, n, d, outcome_text(dout))}));
  Rational D(1, 1);
  for (uint64_t k = 1; k <= n; ++k) D += dout.x[k - 1] * T[k][0];
  // Both optima are exact rationals, so they must agree exactly and no tolerance is involved.
  if (!(P == D))
    return std::unexpected(CodingError(CodingError::SimplexUncertified{
        fmt::format("strong duality failed for A_{}({}, {}): the primal optimum is {} and the dual optimum is {}", q,
                    n, d, P.to_string(), D.to_string())}));

  DelsarteBound out;
  out.distribution.reserve(n + 1);
  out.distribution.push_back(Rational(1, 1));
  for (uint64_t i = 1; i < d; ++i) out.distribution.emplace_back();
  // The pieces line up as 1 + (d - 1) + (n - d + 1) = n + 1 entries, so index i holds A_i. Moving
  // the values empties po.x, which is why P is summed earlier.
  for (Rational& a : po.x) out.distribution.push_back(std::move(a));
  out.certificate = std::move(dout.x);
  // A code size is an integer, so the optimum is rounded down: 16/3 would give 5. This has to read
  // D before the next line moves it away.
  mpz_fdiv_q(out.bound.get(), D.num_ptr(), D.den_ptr());
  out.optimum = std::move(D);
  out.length = n;
  out.distance = d;
  out.alphabet_size = q;
  // The checks read length, distance, alphabet_size and optimum as well as the two vectors, so all
  // fields must be filled in first.
  const auto certified = out.verify_certificate();
  if (!certified) return std::unexpected(CodingError(certified.error()));
  if (!*certified)
    return std::unexpected(CodingError(CodingError::SimplexUncertified{fmt::format(
        "the dual certificate for A_{}({}, {}) failed its own exact feasibility check; the bound it would have "
        "supported is not proved and is withheld",
        q, n, d)}));
  const auto feasible = out.verify_distribution();
  if (!feasible) return std::unexpected(CodingError(feasible.error()));
  if (!*feasible)
    return std::unexpected(CodingError(CodingError::SimplexUncertified{
        fmt::format("the primal vertex for A_{}({}, {}) is not feasible for the programme it was supposed to optimise",
                    q, n, d)}));
  return out;
}

}  // namespace delsarte

}  // namespace tessaryn::coding

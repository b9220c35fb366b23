// Krawtchouk polynomials K_k(x; n, q) = Σ_j (−1)^j (q − 1)^(k−j) C(x, j)
// C(n − x, k − j), the eigenvalues of the Hamming association scheme, and
// the code bounds on A_q(n, d): Singleton, Hamming and the certified
// Delsarte linear-programming bound (`DelsarteBound`).
//
// Big computations are admitted before they start and poll the budget. The
// Krawtchouk values and polynomials answer a refusal or stop as the
// budget's refusal (also recorded in the calling thread's pending slot);
// the bounds answer it as CodingError's Budget kind, carrying the refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "coding/errors.h"
#include "kernel/numbers.h"

namespace tessaryn::coding {

inline constexpr uint64_t MAX_LP_LENGTH = 96;

namespace krawtchouk {

// C(X, j) = X (X − 1) … (X − j + 1) / j! for any integer X.
Integer binomial(const Integer& x, uint64_t j);
// K_k(x; n, q) exactly, q >= 2. For 0 <= x <= n only the terms with
// max(0, k − (n − x)) <= j <= min(k, x) are summed (k > n gives 0 at once);
// otherwise the k + 1 terms are admitted and polled.
std::expected<Integer, budget::BudgetError> value(uint64_t k, int64_t x, uint64_t n, uint64_t q);
// K_0(x) … K_kmax(x) at one integer x by the three-term recurrence in k.
std::expected<std::vector<Integer>, budget::BudgetError> values_at(int64_t x, uint64_t n, uint64_t q, uint64_t kmax);
// The coefficients of K_k(x; n, q) in x, constant term first: [0] for
// k > n; k + 1 rationals otherwise.
std::expected<std::vector<Rational>, budget::BudgetError> polynomial(uint64_t k, uint64_t n, uint64_t q);

}  // namespace krawtchouk

// n = 0, then d outside 1 … n, then q < 2.
std::expected<void, CodingError> check_alphabet(uint64_t n, uint64_t d, uint64_t q);
// q^(n − d + 1).
std::expected<Integer, CodingError> singleton_bound(uint64_t n, uint64_t d, uint64_t q);
// ⌊q^n / V⌋, V the volume of a Hamming ball of radius ⌊(d − 1)/2⌋.
std::expected<Integer, CodingError> hamming_bound(uint64_t n, uint64_t d, uint64_t q);

struct DelsarteBound {
  std::vector<Rational> distribution;  // A_0 … A_n, an optimal primal vertex
  std::vector<Rational> certificate;   // y_1 … y_n, an optimal dual vertex
  Integer bound;                       // ⌊optimum⌋
  Rational optimum;
  uint64_t length = 0;
  uint64_t distance = 0;
  uint64_t alphabet_size = 0;

  // The certificate re-checked from krawtchouk::value alone; the refusal
  // when the budget stops a value.
  std::expected<bool, budget::BudgetError> verify_certificate() const;
  // The distribution re-checked as a feasible point of the programme with
  // the optimum as its objective value; the refusal as above.
  std::expected<bool, budget::BudgetError> verify_distribution() const;
};

namespace delsarte {

// The optimum of the Delsarte programme, certified by strong duality and
// both exact verifications; SimplexUncertified when anything fails, the
// Budget kind (carrying the refusal) when the budget stops it.
std::expected<DelsarteBound, CodingError> lp_bound(uint64_t n, uint64_t d, uint64_t q);

}  // namespace delsarte

}  // namespace tessaryn::coding

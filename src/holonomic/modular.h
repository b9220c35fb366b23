// P-recursive sequences and binomial coefficients modulo prime powers, in
// machine words.
//
// A ModularRecurrence sum_{i=0..J} a_i(n) S(n+i) = b(n) with integer
// polynomial coefficients and J initial values is evaluated modulo p^k
// without forming S(n) over the integers. One forward pass runs modulo the
// largest power p^G <= 2^62 with a precision counter: a singular step (p |
// a_J(n)) divides by p^v and costs v digits, so the pass delivers k correct
// digits exactly when the singular steps cost at most G - k digits in total;
// the reported working precision is k plus that cost. Inverses of the
// leading coefficients' unit parts are batched per block of 1024 steps, the
// caller's budget is polled per block, step counts are 128-bit and the pass
// refuses more than kMaxSteps steps (E-HOLO-008).
//
// binomial_mod(a, b, p, k) is Granville's factorisation of n! into a power
// of p and its p-free part, whose product over blocks of p consecutive
// integers is a polynomial table of k coefficients; the cost is bounded by
// an estimate p*k*(k^2 + digits of a) <= 2^31 checked before any work.
//
// Failures are ModularHolonomicError values (E-HOLO-004, 006, 007, 008); a
// budget stop is answered as the Stopped value, which carries the refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn::modular {

// "E-HOLO-006", "E-HOLO-007", "E-HOLO-008", "E-HOLO-004", then the budget's
// stop.
enum class ModularHolonomicErrorKind : uint8_t {
  UnsupportedModulus,
  NotDeterminedPAdically,
  WorkLimitExceeded,
  InvalidInput,
  Stopped
};

}  // namespace tessaryn::modular

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::modular::ModularHolonomicErrorKind> {
  static constexpr std::string_view codes[] = {"E-HOLO-006", "E-HOLO-007", "E-HOLO-008", "E-HOLO-004", ""};
};

namespace tessaryn::modular {

// "holonomic: unsupported modulus: {detail}" and the others; Stopped
// carries the budget's refusal (its own code and message).
class ModularHolonomicError : public error_catalog::StopCodedError<ModularHolonomicErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static ModularHolonomicError unsupported(std::string m) {
    return ModularHolonomicError(Kind::UnsupportedModulus, std::move(m));
  }
  static ModularHolonomicError not_determined(std::string m) {
    return ModularHolonomicError(Kind::NotDeterminedPAdically, std::move(m));
  }
  static ModularHolonomicError work_limit(std::string m) {
    return ModularHolonomicError(Kind::WorkLimitExceeded, std::move(m));
  }
  static ModularHolonomicError invalid(std::string m) { return ModularHolonomicError(Kind::InvalidInput, std::move(m)); }
  static ModularHolonomicError stopped(budget::BudgetError stop) { return ModularHolonomicError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

struct ModularRecurrence {
  std::vector<std::vector<Integer>> coeffs;  // a_0..a_J, lowest degree first
  std::vector<Integer> rhs;                  // b(n); empty = 0
  std::vector<Rational> initial;             // S(start) .. S(start+J-1)
  int64_t start = 0;

  uint64_t order() const noexcept { return coeffs.size() - 1; }
  // The checks of a well-formed recurrence; initial values as (num, den).
  static std::expected<ModularRecurrence, ModularHolonomicError> make(std::vector<std::vector<Integer>> coeffs,
                                                                      std::vector<Integer> rhs,
                                                                      std::vector<std::pair<Integer, Integer>> initial,
                                                                      int64_t start);
};

struct ModularEvaluation {
  std::vector<uint64_t> residues;        // one per requested index, increasing
  std::vector<int64_t> singular_indices; // the first 64
  uint64_t prime = 0;
  uint64_t modulus = 0;
  uint64_t n_singular = 0;
  uint64_t steps = 0;
  uint32_t precision = 0;
  uint32_t working_precision = 0;
};

inline constexpr uint64_t kMaxSteps = uint64_t{1} << 40;

// indices strictly increasing.
std::expected<ModularEvaluation, ModularHolonomicError> values_mod(const ModularRecurrence& rec,
                                                                   std::span<const int64_t> indices, uint64_t p,
                                                                   uint32_t k);
std::expected<uint64_t, ModularHolonomicError> value_mod(const ModularRecurrence& rec, int64_t n, uint64_t p,
                                                         uint32_t k);
// z mod m in [0, m).
uint64_t residue(const Integer& z, uint64_t m);

// binomial(a, b) mod p^k; 0 for b < 0 or b > a. k is signed so that k <= 0
// meets the modulus refusal.
std::expected<uint64_t, ModularHolonomicError> binomial_mod(uint64_t a, __int128 b, uint64_t p, int64_t k);

}  // namespace tessaryn::modular

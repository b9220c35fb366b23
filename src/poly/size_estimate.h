// Size estimates that admit a polynomial result before it is computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "budget/budget.h"

namespace tessaryn::poly {

// The bound on the number of terms of p^e for p with t terms whose dense
// result has S coefficients: C(e + t - 1, t - 1), or S once that is reached.
double term_bound(double t, double e, double S);

// Estimates below 1 MiB pass; above 256 GiB they are refused unless the
// process-wide single-result ceiling is enabled; the rest must pass the
// budget's byte admission (whose own refusal is dropped).
bool bytes_admitted(double bytes);
// The refusal behind a false bytes_admitted: ResultTooLarge for the
// estimate above 256 GiB without a process-wide ceiling, else the budget's
// byte admission's own refusal; nothing when admitted.
std::optional<budget::BudgetError> bytes_refusal(double bytes);

// The budget steps of building a result of about `bytes` bytes: one per
// 2 KiB (256 words), at least one; the charge of one product or power that
// runs without a poll inside.
uint64_t steps_for_bytes(double bytes);

// The estimated bytes of a product of multivariate operands with na and nb
// terms, at most `dense` distinct monomials, coefficients of about `bits`
// bits, exponent vectors of k entries.
double product_bytes(double na, double nb, double dense, double bits, double k);

// The poll of a loop of coefficient products, charged by the operands' size
// rather than by their count: each product adds the product of its operands'
// limb counts, and once that work reaches kPollWork limb products (4096
// one-limb products, or a single product of that size) the budget is polled
// before the product, charging one step per kPollWork.
class ProductPoll {
 public:
  static constexpr uint64_t kPollWork = 4096;
  // The budget's refusal when it stops the loop (also recorded); called
  // before the product of operands of `bits_a` and `bits_b` bits.
  budget::CheckResult poll_before(std::size_t bits_a, std::size_t bits_b) {
    work_ += limbs(bits_a) * limbs(bits_b);
    if (work_ < kPollWork) return {};
    const uint64_t steps = work_ / kPollWork;
    work_ = 0;
    return budget::poll(steps);
  }

 private:
  static uint64_t limbs(std::size_t bits) { return static_cast<uint64_t>(bits / 64) + 1; }
  uint64_t work_ = 0;
};

}  // namespace tessaryn::poly

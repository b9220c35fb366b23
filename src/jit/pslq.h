// Integer relations among real constants: small integers a_i, not all zero,
// with sum a_i x_i ~ 0, found by the exact LLL reduction of the lattice code
// (delta 3/4) of the identity basis extended by the constants scaled to
// integers.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::pslq {

class PslqError {
 public:
  enum class Kind : uint8_t { Lattice, TooFewConstants, MagnitudesVanished, PrecisionTooLow };
  PslqError(Kind k, std::string code, std::string text) : kind_(k), code_(std::move(code)), text_(std::move(text)) {}
  static PslqError too_few();
  static PslqError vanished();
  static PslqError precision(uint32_t bits);
  // A refusal of the lattice reduction, with its own code and message; a
  // budget stop of the reduction is carried as that stop.
  static PslqError lattice(std::string code, std::string text, const budget::BudgetError* stop = nullptr) {
    PslqError e{Kind::Lattice, std::move(code), std::move(text)};
    if (stop) e.stop_ = *stop;
    return e;
  }
  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept { return code_; }
  const std::string& message() const noexcept { return text_; }
  // The budget stop of the lattice reduction, raised as that stop.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  Kind kind_;
  std::string code_;
  std::string text_;
  std::optional<budget::BudgetError> stop_;
};

// The relation (one coefficient per value, in order), nothing when none is
// found, or the refusal. The working precision is the least of
// precision_bits, 16384 and the precisions of the values (each value
// carries its own: 53 bits for a double), and a relation is returned only
// when its residual is below n·2^-floor(3P/4) and also 2^20 times below
// H^-(n-1), the residual that coefficients up to H reach by chance.
std::expected<std::optional<std::vector<Integer>>, PslqError> guess_relation(
    const std::vector<Float>& values, uint32_t precision_bits, const std::optional<Integer>& max_abs_coeff);

}  // namespace tessaryn::pslq

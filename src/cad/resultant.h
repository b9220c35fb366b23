// The resultant of two integer polynomials in one variable by evaluation
// and interpolation modulo word-size primes, combined by the Chinese
// remainder theorem; the remaining variables are packed into one
// (Kronecker) when there are several. Every block of evaluation points and
// every prime polls the budget, so a large projection stops within a
// fraction of a second, where one FLINT call would run on for seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "budget/budget.h"
#include "poly/multipoly.h"

namespace tessaryn::cad {

// Why no resultant came back: a budget stop, carrying its refusal (also
// recorded in the thread's slot), or operands outside the method's reach.
class ModularResultantStop {
 public:
  enum class Kind : uint8_t { Stopped, Unsupported };
  static ModularResultantStop stopped(const budget::BudgetError& refusal) { return ModularResultantStop(refusal); }
  static ModularResultantStop unsupported() { return ModularResultantStop(std::nullopt); }

  Kind kind() const noexcept { return stop_ ? Kind::Stopped : Kind::Unsupported; }
  // The refusal of Stopped; nullptr for Unsupported.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  explicit ModularResultantStop(std::optional<budget::BudgetError> stop) : stop_(stop) {}
  std::optional<budget::BudgetError> stop_;
};

// Res_k(a, b) for a, b over the same variables (at least two), both of
// degree at least one in variable k, whose resultant has a packed degree
// below 2^16 (Unsupported otherwise): the terms over the other variables
// (trimmed exponent vectors, ascending), the standard resultant (the
// Sylvester determinant with a's rows first).
std::expected<poly::TermMap, ModularResultantStop> modular_resultant(const poly::MultiPoly& a,
                                                                     const poly::MultiPoly& b, std::size_t k);

}  // namespace tessaryn::cad

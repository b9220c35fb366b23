// Integer shifts between the irreducible factors of two polynomials over ℚ.
//
// Gosper's normal form (of a term ratio in ℚ(k)) and the Gosper split of
// Zeilberger's algorithm (over ℚ(n)(k)) both need every shift h with
// gcd(p(k), q(k+h)) != 1. Both are read off the irreducible factors: the
// gcd is non-trivial exactly when some irreducible f | p equals g(k+h) for an
// irreducible g | q, and comparing the coefficients of k^d and k^(d-1) of f
// and g gives the only candidate h for that pair, which is then checked
// exactly. No shift is ever missed, however large.
//
// The factorisation is admitted before FLINT's factoriser runs (poly's
// factor_raw): a budget refusal of it, and a budget stop met between pairs,
// are answered as the refusal; a factorisation refused for another reason
// answers nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::qfield {

// The integers h >= min_shift, ascending, with gcd(p(k), q(k+h)) != 1 over
// ℚ (p and q dense, constant term first; a zero or constant operand has no
// shifts); nothing when a factorisation was refused, the refusal when the
// budget stopped the search.
std::expected<std::optional<std::vector<uint64_t>>, budget::BudgetError> integer_shifts(std::span<const Rational> p,
                                                                                         std::span<const Rational> q,
                                                                                         uint64_t min_shift);

}  // namespace tessaryn::qfield

// The sign of an expression for the limit engine and its neighbours.
//
// sign_of asks the assumptions first (assumptions::known_sign: numbers,
// symbol domains, the thread's assumption frames) and, only when they leave
// the sign open, evaluates the expression in double precision without any
// binding: a finite value gives its sign (either zero is zero); a failed
// evaluation or a non-finite value is unknown.
#pragma once

#include <expected>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/assumptions.h"

namespace tessaryn::sign {

Sign sign_of(ExprId expr, const ExprPool& pool);
// sign_of, or the budget's stop that cut its evaluation short (recorded in
// the thread's pending slot as well), where sign_of answers unknown.
std::expected<Sign, budget::BudgetError> sign_of_or_stop(ExprId expr, const ExprPool& pool);

// sign_of, and when that is unknown: an even integer power of a real base
// counts as positive (zero and negative even exponents included). The limit
// rules use it for the leading coefficient of an expansion, where a zero
// coefficient has already been skipped; it answers "positive" even where
// the base could vanish.
Sign sign_with_even_powers(ExprId expr, const ExprPool& pool);
// sign_with_even_powers, or the stop of sign_of_or_stop.
std::expected<Sign, budget::BudgetError> sign_with_even_powers_or_stop(ExprId expr, const ExprPool& pool);

// A structural test, without assumptions or evaluation: positive numbers;
// products of evidently positive factors (the empty product included); an
// even integer power of a base that is real by its symbols' domains (x^2,
// x^0, x^-4: positive wherever the base does not vanish); any other power
// of an evidently positive base to an exponent real by its symbols' domains;
// exp and cosh of
// an argument that is real by its symbols' domains. Everything else
// (symbols, floats, sums, odd powers, other functions) is not.
bool is_evidently_positive(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::sign

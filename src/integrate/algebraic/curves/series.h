// Truncated Laurent series at a place x = x0 + t^e of a curve: the
// expansion of a polynomial there, reciprocals and powers of series, the
// series of a Puiseux branch in its local parameter, and the expansion of a
// whole integrand sum_i c_i(x) y^i once the series of y is known.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"
#include "poly/ratfn.h"

namespace tessaryn::vanhoeij {

// p(x0 + t^e) truncated below `precision` (e >= 1).
LaurentSeries poly_series_at(std::span<const Rational> p, const Rational& x0, int64_t e, int64_t precision);
// 1/s truncated below `precision`; nothing for the zero series. The
// coefficient loop polls the budget every 64 coefficients: a stop answers
// the budget's refusal (also recorded).
std::expected<std::optional<LaurentSeries>, budget::BudgetError> series_reciprocal_or_stop(const LaurentSeries& s,
                                                                                          int64_t precision);
// s^k truncated below `precision` (k truncated products from 1).
LaurentSeries series_power(const LaurentSeries& s, uint64_t k, int64_t precision);
// sum_i c_i(x0 + t^e) y(t)^i, every product truncated below `precision`; a
// coefficient whose denominator series is cut to zero contributes nothing.
// The budget's refusal (also recorded) when it stops a reciprocal.
std::expected<LaurentSeries, budget::BudgetError> expand_at_place_or_stop(std::span<const RatFn> integrand,
                                                                          const Rational& x0, int64_t e,
                                                                          int64_t precision, const LaurentSeries& y);
// The series in t of a branch sum c_k s^(q_k) with s = t^e: the term
// (q, c) goes to the exponent q e. Nothing when some q e is not an integer
// or does not fit 64 bits: such a branch is left out by the callers (and a
// place left out makes the residue-sum certificate refuse), rather than
// filed under a wrong exponent.
std::optional<LaurentSeries> series_from_rational_exponents(std::span<const std::pair<Rational, Rational>> terms,
                                                            int64_t e);

}  // namespace tessaryn::vanhoeij

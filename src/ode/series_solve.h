// Power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0 about x0,
// with exact rational coefficients.
//
// At an ordinary point (p(x0) != 0) two power series from the recurrence of
// q/p and r/p. At a regular singular point the indicial equation
// s² + (a_0 − 1)s + b_0 = 0 of a = t·q/p, b = t²·r/p (t = x − x0) must have
// rational roots ρ₁ >= ρ₂; the first solution is the Frobenius series at ρ₁,
// the second the series at ρ₂ when the gap is not an integer, else a
// logarithmic solution (equal roots, or an integer gap solved bracket by
// bracket for the log coefficient). Every solution passes an exact check:
// the residual t^(2−ρ)·(p·y'' + q·y' + r·y) has zero coefficients at every
// index the computed coefficients determine (0 … N−1+v, v the order of p's
// zero at x0); a solution that fails is never returned. The recurrences
// poll the budget; a stop is the Stopped error (the refusal waits in the
// thread's slot).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::series_solve {

// The largest order accepted (the Python layer refuses more with ValueError).
inline constexpr std::uint64_t kMaxOrder = std::uint64_t{1} << 20;

// In code order E-ODE-040 … E-ODE-045; Stopped is a budget stop.
enum class SeriesOdeErrorKind : std::uint8_t {
  NotAnalytic = 0,
  IrregularSingular = 1,
  IrrationalIndicialRoots = 2,
  ZeroLeadingCoefficient = 3,
  ResidualCheckFailed = 4,
  SecondSolutionDeclined = 5,
  Stopped = 6,
};

}  // namespace tessaryn::series_solve

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::series_solve::SeriesOdeErrorKind> {
  static constexpr std::string_view codes[] = {"E-ODE-040", "E-ODE-041", "E-ODE-042", "E-ODE-043",
                                               "E-ODE-044", "E-ODE-045", ""};
};

namespace tessaryn::series_solve {

// "series_solve: not analytic at x₀: {detail}", ...; Stopped, made by
// stopped(), carries the budget's refusal and shows its code and message.
class SeriesOdeError : public error_catalog::StopCodedError<SeriesOdeErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  // The budget stopped the computation: the refusal's own code and message.
  static SeriesOdeError stopped(budget::BudgetError stop) { return SeriesOdeError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

// y = t^ρ·Σ c_k t^k + C·log(t)·t^ρ₁·Σ a_k t^k (the second part only when
// log_coeff is present).
struct SeriesSolutionRecord {
  std::vector<Rational> coeffs;
  Rational exponent;
  std::optional<Rational> log_coeff;
  Rational log_exponent;           // ρ₁ of the log part
  std::vector<Rational> log_series;  // a_k of the log part
};

struct SeriesSolution {
  enum class Kind : std::uint8_t { Ordinary, RegularSingular };
  std::vector<SeriesSolutionRecord> solutions;
  std::uint64_t order = 0;  // the order requested
  ExprId x0 = 0;
  Kind kind = Kind::Ordinary;
};

// `order` above kMaxOrder is a broken precondition (the caller refuses it).
std::expected<SeriesSolution, SeriesOdeError> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                           std::uint64_t order, ExprPool& pool);

// The exact check of one record with N coefficients against the Taylor
// coefficient lists P, Q, R of p, q, r at x0 (P not all zero): every
// coefficient of the residual t^(2−ρ)·(P y'' + Q y' + R y) at 0 … N−1+v,
// v = P's valuation, is zero; else ResidualCheckFailed naming the first.
std::expected<void, SeriesOdeError> residual_check(const std::vector<Rational>& P, const std::vector<Rational>& Q,
                                                   const std::vector<Rational>& R, const SeriesSolutionRecord& record,
                                                   std::size_t N);

// The truncated series of one record in x − x0 (x itself when x0 is 0):
// terms below `order`, O((x − x0)^order), and the log part.
ExprId solution_expr(const SeriesSolutionRecord& record, ExprId x, ExprId x0, std::uint64_t order, ExprPool& pool);

}  // namespace tessaryn::series_solve

// The report every asymptotic method answers with (terms, rigor, checked and
// assumed hypotheses, verification against exact reference values, the
// derivation), the numeric gate that decides how many candidate terms the
// numbers corroborate, and the error of these methods.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::fps {

enum class Rigor : uint8_t { ProvedUnderHypotheses = 0, NumericallyConsistent = 1 };
std::string_view rigor_text(Rigor r) noexcept;

struct Hypothesis {
  enum class Status : uint8_t { Checked = 0, Assumed = 1 };
  std::string statement;
  Status status = Status::Checked;
  static Hypothesis checked(std::string_view text) { return {std::string(text), Status::Checked}; }
  static Hypothesis assumed(std::string_view text) { return {std::string(text), Status::Assumed}; }
  std::string_view status_text() const noexcept { return status == Status::Checked ? "checked" : "assumed"; }
};

struct VerificationPoint {
  double at = 0;
  double reference = 0;
  double approximation = 0;
  double relative_error = 0;
};

struct AsymptoticReport {
  std::string method;
  ExprId variable = 0;
  std::vector<ExprId> terms;
  Rigor rigor = Rigor::NumericallyConsistent;
  std::vector<Hypothesis> hypotheses;
  std::vector<VerificationPoint> verification;
  std::vector<std::string> derivation;

  std::optional<ExprId> leading() const {
    if (terms.empty()) return std::nullopt;
    return terms.front();
  }
  bool all_hypotheses_checked() const noexcept;
};

// The kinds of error of the asymptotic methods.
enum class AsymptoticFailureKind : uint8_t {
  BadTermCount = 1,         // E-ASYMPT-001
  NoSeriesAtInfinity = 2,   // E-ASYMPT-002
  Differentiation = 3,      // E-ASYMPT-003
  NumericGateRejected = 4,  // E-ASYMPT-004
  UnsupportedScale = 5,     // E-ASYMPT-005
  Stopped = 6,              // the budget's stop, with the refusal's own code
};

}  // namespace tessaryn::fps

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::fps::AsymptoticFailureKind> {
  static constexpr std::string_view codes[] = {"", "E-ASYMPT-001", "E-ASYMPT-002", "E-ASYMPT-003", "E-ASYMPT-004",
                                               "E-ASYMPT-005", ""};
};

// The forms of the kinds: a report's missing series at infinity and its
// failed derivative have forms of their own under the codes the series-based
// asymptotics also raise.
template <>
struct tessaryn::error_catalog::KindForms<tessaryn::fps::AsymptoticFailureKind> {
  static constexpr std::string_view keys[] = {"", "", "report", "report", "", "", ""};
};

namespace tessaryn::fps {

// The error of the asymptotic methods: the kind (codes E-ASYMPT-001 … 005)
// and the message, which is the family's fixed text except for a failed
// derivative, which carries the differentiation error's own message as its
// detail; Stopped carries the budget's refusal (its own code and message).
class AsymptoticFailure : public error_catalog::StopCodedError<AsymptoticFailureKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;
  static AsymptoticFailure of(Kind k) { return AsymptoticFailure(k); }
  static AsymptoticFailure stopped(budget::BudgetError stop) { return AsymptoticFailure(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

// How many leading rows (most significant first) the reference values
// corroborate: each row finite, smaller than its predecessor at every point
// by a ratio that does not grow, the residual within 4·|term| + 1e-12, and
// (with several points) the relative residual shrinking from the first to
// the last point.
std::size_t numeric_gate(std::span<const double> reference, std::span<const std::vector<double>> rows);

// One point per check point, approximated by the sum of the first k rows.
std::vector<VerificationPoint> verification_points(std::span<const double> points, std::span<const double> reference,
                                                   std::span<const std::vector<double>> rows, std::size_t k);

// The largest relative error (NaN never wins); nothing for no points.
std::optional<double> max_relative_error(std::span<const VerificationPoint> points);

// The shortest decimal text that reads back as the same double.
std::string shortest_double(double x);

}  // namespace tessaryn::fps

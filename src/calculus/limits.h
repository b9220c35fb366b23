// One-variable limits: lim expr as var → point (a finite expression, +∞ =
// the symbol "∞", or −∞ = (−1)·∞), two-sided or from one side.
//
// The driver prepares the expression (assumed equalities), runs the
// recursive core (direct substitution, known limits of functions, powers,
// the Gruntz comparison of exponential growth at +∞, the substitution
// x = ±1/t at infinity, L'Hôpital, series), and accepts the value only when
// a numeric cross-check near the point — at finite points, at ±∞ (large
// arguments, balls) and with parameters bound to sample values — does not
// contradict it; an infinite value must have the sign of the samples.
//
// One outermost call on a thread is one run: every nested limit (the Gruntz
// sub-limits) shares the run's recursion depth, its count of calls, its
// node budget and a memo keyed by (expression, point, direction), and all
// of them poll the thread's budget. A budget stop ends the run with the
// Stopped kind, which carries the refusal (also left pending on the thread).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "calculus/series_error.h"
#include "diff/diff_error.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"

namespace tessaryn::limits {

enum class LimitDirection : uint8_t { Both = 0, Plus = 1, Minus = 2 };

// The kinds of a LimitError and their payloads, in kind order.
struct LimitErrorFields {
  // E-LIMIT-001 to E-LIMIT-005 in order; Stopped is a budget refusal.
  enum class Kind : uint8_t { SeriesFailed, DiffFailed, TwoSidedPole, DepthExceeded, CannotCompute, Stopped };

  // The series expansion's refusal; its message fills the form.
  struct SeriesFailed {
    SeriesError error;
    auto fields() const { return std::tuple(error.message()); }
    bool operator==(const SeriesFailed&) const = default;
  };
  // The derivative's refusal; its message fills the form.
  struct DiffFailed {
    DiffError error;
    auto fields() const { return std::tuple(error.message()); }
    bool operator==(const DiffFailed&) const = default;
  };
  using TwoSidedPole = error_catalog::NoFields<struct TwoSidedPoleTag>;
  // The run's own recursion, call or node limits (never a budget stop).
  using DepthExceeded = error_catalog::NoFields<struct DepthExceededTag>;
  using CannotCompute = error_catalog::NoFields<struct CannotComputeTag>;
  using Payload =
      std::variant<SeriesFailed, DiffFailed, TwoSidedPole, DepthExceeded, CannotCompute, budget::BudgetError>;
};

// code() is "E-LIMIT-001" … "E-LIMIT-005", for a budget refusal its own
// "E-BUDGET-00n"; remediation() the catalogue's raised text of the code.
class LimitError : public error_catalog::FieldedError<LimitErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget refusal, for Kind::Stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::limits

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::limits::LimitError::Kind> {
  static constexpr std::string_view codes[] = {"E-LIMIT-001", "E-LIMIT-002", "E-LIMIT-003", "E-LIMIT-004",
                                               "E-LIMIT-005", ""};
};

namespace tessaryn::limits {

using LimitResult = std::expected<ExprId, LimitError>;

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, ExprPool& pool);

// The unknown-sign note of the last run on this thread: the parameter's
// name and the rendered expression whose sign decides the limit. When every
// parameter of that expression has a known sign (a declared or assumed
// a > 0 leaves log(a) open), `above` and `below` hold the two conditions
// that would decide it ("a > 1" and "a < 1"); they are empty otherwise.
struct FailureNote {
  std::string parameter;
  std::string expression;
  std::string above = {};
  std::string below = {};
};
std::optional<FailureNote> failure_note();
// The budget refusal that stopped the last run on this thread, if any: the
// one its Stopped error carries.
std::optional<budget::BudgetError> last_failure_detail();

// The text of the unknown-sign refusal (E-LIMIT-006).
std::string unknown_sign_message(const FailureNote& note);

// Whether simplifying e would fold numbers beyond kMaxFoldedBits: a bound
// over the DAG on the bits of the exact numbers its sums, products and
// integer powers of numbers make (sums and products add their operands'
// bits, a power multiplies them by the exponent). Such a value has no double
// either, and a single product of such numbers runs longer than a budget
// may wait for its next poll, so the limit code does not fold it. A stopped
// walk answers true.
inline constexpr std::uint64_t kMaxFoldedBits = std::uint64_t{1} << 22;
bool folds_huge_numbers(ExprId e, const ExprPool& pool);
// folds_huge_numbers, or the refusal that stopped its walk (also left
// pending, as the budget's poll leaves it).
std::expected<bool, budget::BudgetError> folds_huge_numbers_or_stop(ExprId e, const ExprPool& pool);

ExprId negative_infinity(ExprPool& pool);
bool is_infinity(ExprId e, const ExprPool& pool);
bool is_negative_infinity(ExprId e, const ExprPool& pool);

}  // namespace tessaryn::limits

// Puiseux series: expansions in fractional powers of h = var − point.
//
// The recursive expander (`expand_node`) works node by node in exact
// rational exponents: every node is first offered to the ordinary series
// core (Taylor/Laurent); rational powers fall back on the generalised
// binomial series, other heads on composing their Taylor series with the
// expansion of their argument. The driver `puiseux_series` truncates at the
// requested order, computes the ramification index and releases the
// expansion only after two checks: the expansion raised to the
// ramification index against an independent expansion of f^e, and the rate
// at which the truncation residual decays at sample points.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::rules {
class CheckedSimplifier;
}  // namespace tessaryn::rules

namespace tessaryn::puiseux {

inline constexpr uint64_t kMaxRamification = 8;
// Work limits of the expander.
inline constexpr uint32_t kMaxDepth = 25;
inline constexpr uint64_t kMaxTerms = 96;
inline constexpr uint32_t kMaxCoreCoefficients = 256;
inline constexpr uint64_t kWorkCeilingNodes = 50000;

// A truncated series: exponent → coefficient (never the literal 0), every
// exponent below `order`, the remainder O(t^order).
struct PuiseuxSeries {
  std::map<Rational, ExprId> terms;
  Rational order;
};
// The smallest stored exponent, or the order when there are no terms.
Rational valuation(const PuiseuxSeries& s);

enum class NoExpansionReason : uint8_t {
  LogOfVanishing,
  HeadAtPole,
  RamificationTooLarge,
  UnsupportedShape,
  IndeterminateCoefficient
};
enum class UnverifiedReason : uint8_t { ResidualDecay, NothingMeasured, PowerCheckDisagreed };

struct PuiseuxError {
  enum class Kind : uint8_t { InvalidOrder, Budget, WorkCeiling, Diff, NoExpansion, Unverified };
  PuiseuxError(Kind k) : kind(k) {}  // NOLINT: implicit, so {Kind::X} reads as the error
  Kind kind;
  std::optional<budget::BudgetError> budget;  // Kind::Budget
  std::string diff_text;                      // Kind::Diff
  NoExpansionReason no_expansion = NoExpansionReason::UnsupportedShape;
  UnverifiedReason unverified = UnverifiedReason::NothingMeasured;

  static PuiseuxError invalid_order() { return {Kind::InvalidOrder}; }
  static PuiseuxError work_ceiling() { return {Kind::WorkCeiling}; }
  static PuiseuxError stopped(budget::BudgetError refusal) {
    PuiseuxError e{Kind::Budget};
    e.budget = std::move(refusal);
    return e;
  }
  static PuiseuxError no(NoExpansionReason r) {
    PuiseuxError e{Kind::NoExpansion};
    e.no_expansion = r;
    return e;
  }
  static PuiseuxError unverified_because(UnverifiedReason r) {
    PuiseuxError e{Kind::Unverified};
    e.unverified = r;
    return e;
  }
  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept {
    return kind == Kind::Budget && budget ? &*budget : nullptr;
  }
  std::string message() const;
  std::string_view code() const noexcept;
  // The catalogue's remediation for the code; for an invalid order and a
  // stop on the work ceiling, the catalogue's variant "puiseux" of it.
  std::optional<std::string_view> remediation() const noexcept;
};

}  // namespace tessaryn::puiseux

// The codes of the kinds, in the order of the kind enum: a budget stop and a
// stop on the work ceiling share E-SERIES-003.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::puiseux::PuiseuxError::Kind> {
  static constexpr std::string_view codes[] = {"E-SERIES-002", "E-SERIES-003", "E-SERIES-003",
                                               "E-SERIES-001", "E-SERIES-005", "E-SERIES-006"};
};

namespace tessaryn::puiseux {

struct Evidence {
  uint64_t rungs = 0;
  uint64_t conclusive_rungs = 0;
  double worst_margin = 0;
  bool power_check_passed = false;
};

struct PuiseuxExpansion {
  std::vector<std::pair<Rational, ExprId>> terms;  // ascending exponents, nonzero coefficients
  Rational remainder_order;
  uint64_t ramification = 1;
  ExprId h = 0;
  ExprId expr = 0;
  Evidence evidence;
};

// --- the expander ------------------------------------------------------------
// The simplifier of the coefficients of one expansion. The forms below that
// take one simplify through it and leave the first budget stop of those
// simplifications in it (their caller answers it). Without one, expand_node,
// via_series_core and pow_series answer that stop themselves, in place of a
// value or of a refusal of another kind that followed it; add, mul, add_term
// and constant leave it in the pending slot only.
using Simplify = rules::CheckedSimplifier;

// The per-thread maximum pool length the expander works within (0: none).
uint64_t& node_cap();
// Continue (nothing), or the error that ends the work: the budget (cancel,
// wall clock, steps), or WorkCeiling past the node cap.
std::optional<PuiseuxError> stop_check(const ExprPool& pool);

// The expansion of `a` about t = 0 to order at least p where the rules
// allow (callers compare the order).
std::expected<PuiseuxSeries, PuiseuxError> expand_node(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                       uint32_t depth = 0);
std::expected<PuiseuxSeries, PuiseuxError> expand_node(ExprId a, ExprId t, const Rational& p, ExprPool& pool,
                                                       uint32_t depth, Simplify& simp);
// The integer-exponent route through the series core: nothing when the core
// cannot expand `a` (a differentiation failure, an undefined coefficient).
std::expected<std::optional<PuiseuxSeries>, PuiseuxError> via_series_core(ExprId a, ExprId t, const Rational& p,
                                                                          ExprPool& pool);
std::expected<std::optional<PuiseuxSeries>, PuiseuxError> via_series_core(ExprId a, ExprId t, const Rational& p,
                                                                          ExprPool& pool, Simplify& simp);
// B^q to order p by the generalised binomial theorem.
std::expected<PuiseuxSeries, PuiseuxError> pow_series(const PuiseuxSeries& B, const Rational& q, const Rational& p,
                                                      ExprPool& pool);
std::expected<PuiseuxSeries, PuiseuxError> pow_series(const PuiseuxSeries& B, const Rational& q, const Rational& p,
                                                      ExprPool& pool, Simplify& simp);
PuiseuxSeries add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
PuiseuxSeries add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool, Simplify& simp);
PuiseuxSeries mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
PuiseuxSeries mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool, Simplify& simp);
void add_term(PuiseuxSeries& s, const Rational& e, ExprId c, ExprPool& pool);
void add_term(PuiseuxSeries& s, const Rational& e, ExprId c, ExprPool& pool, Simplify& simp);
PuiseuxSeries constant(ExprId c, const Rational& p, ExprPool& pool);
PuiseuxSeries constant(ExprId c, const Rational& p, ExprPool& pool, Simplify& simp);
void truncate(PuiseuxSeries& s, const Rational& p);

// F^e pushed inward: a product becomes the product of the factors' powers,
// b^x with a numeric x becomes b^(x·e), sqrt(u) becomes u^(e/2).
ExprId pow_inward(ExprId f, const Rational& e, ExprPool& pool);
// False when e holds a node other than a number, symbol, sum, product,
// power or function; appends every symbol other than var once, depth first.
bool collect_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& list);
// collect_parameters, or the budget's stop of its walk (where it answers
// false).
std::expected<bool, budget::BudgetError> collect_parameters_or_stop(ExprId e, ExprId var, const ExprPool& pool,
                                                                    std::vector<ExprId>& list);

// --- the checks and the driver -----------------------------------------------
// The exact check of an expansion with terms below the order p and
// ramification e >= 2: S^e against an independent expansion of expr^e.
// NotApplicable when the independent expansion does not form or a
// difference cannot be evaluated; Disagreed when a difference is not zero
// to 1e-9.
enum class PowerCheck : uint8_t { NotApplicable, Passed, Disagreed };
PowerCheck power_check(const std::vector<std::pair<Rational, ExprId>>& terms, const Rational& p, uint64_t e,
                       ExprId expr, ExprId var, ExprId point, ExprPool& pool);
// power_check, or the budget's stop of its expansions, simplifications,
// zero tests and evaluations (where power_check answers NotApplicable).
std::expected<PowerCheck, budget::BudgetError> power_check_or_stop(const std::vector<std::pair<Rational, ExprId>>& terms,
                                                                   const Rational& p, uint64_t e, ExprId expr,
                                                                   ExprId var, ExprId point, ExprPool& pool);

std::expected<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                              ExprPool& pool);

}  // namespace tessaryn::puiseux

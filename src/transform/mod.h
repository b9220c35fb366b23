// The shared part of the integral transforms: their error types, the
// hypotheses a transform records about symbolic parameters (SideConditions)
// and the answer that carries them (Transformed), plus the small expression
// helpers the transforms share.
//
// A transform does not refuse an input whose answer holds only under a
// hypothesis about a symbol (a delay a ≥ 0, an under-damped quadratic, a
// symbolic partial-fraction split with distinct poles): it records the
// hypothesis and answers. Before recording, a hypothesis that is already
// known to hold (literals, symbol domains, the facts of an optional
// assumption context) is dropped. The Laplace pair, the inverse Z transform
// and the Fourier pair answer their value with the facts recorded on the
// way; the forward Z transform records none and answers the value alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "poly/partial_fractions.h"
#include "simplify/assumption_fact.h"
#include "simplify/assumptions.h"

namespace tessaryn::transform {

// The largest exponent the transforms expand by repeated differentiation
// or factorials: t^n (Laplace), a pole of multiplicity m (inverse Laplace),
// n^m (Z). Larger ones are refused instead of running unbounded work.
inline constexpr uint64_t kMaxExponent = 4096;

// --- errors ------------------------------------------------------------------

inline constexpr std::string_view kUnilateralPrefix = "unilateral hypothesis refuted: ";
inline constexpr std::string_view kConvergencePrefix = "convergence hypothesis refuted: ";

// The error of the Laplace pair. A refuted unilateral hypothesis is a kind
// of its own for each direction (E-TRANSFORM-004, the inverse with its own
// form); its detail begins with "unilateral hypothesis refuted: ". A stop of
// the budget is Stopped, which carries the refusal and shows its code and
// message.
struct TransformError {
  enum class Kind : uint8_t {
    NoRule = 0,
    CannotInvert = 1,
    SameVariables = 2,
    UnilateralRefuted = 3,
    UnilateralRefutedInverse = 4,
    Stopped = 5,
  };
  Kind kind = Kind::NoRule;
  std::string detail;                      // every kind but SameVariables and Stopped
  std::optional<budget::BudgetError> stop;  // Stopped

  // A text that begins with "unilateral hypothesis refuted: " is the
  // refutation of the direction.
  static TransformError no_rule(std::string m);
  static TransformError cannot_invert(std::string m);
  static TransformError same_variables() { return {Kind::SameVariables, {}, {}}; }
  // "unilateral hypothesis refuted: {reason}", of the forward transform and
  // of the inverse.
  static TransformError unilateral_refuted(std::string_view reason) {
    return {Kind::UnilateralRefuted, std::string(kUnilateralPrefix) + std::string(reason), {}};
  }
  static TransformError unilateral_refuted_inverse(std::string_view reason) {
    return {Kind::UnilateralRefutedInverse, std::string(kUnilateralPrefix) + std::string(reason), {}};
  }
  // The budget stopped the transform.
  static TransformError stopped(budget::BudgetError refusal) { return {Kind::Stopped, {}, std::move(refusal)}; }

  // The error is a refuted unilateral hypothesis.
  bool refutes_unilateral() const noexcept;
  std::string_view code() const noexcept;
  std::string message() const;  // the display text
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
};

}  // namespace tessaryn::transform

// The codes of the kinds, in the order of the kind enum, and their forms:
// the two refutations share E-TRANSFORM-004, the inverse's under its own key;
// a stop has no code of its own.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::transform::TransformError::Kind> {
  static constexpr std::string_view codes[] = {"E-TRANSFORM-001", "E-TRANSFORM-002", "E-TRANSFORM-003",
                                               "E-TRANSFORM-004", "E-TRANSFORM-004", ""};
};

template <>
struct tessaryn::error_catalog::KindForms<tessaryn::transform::TransformError::Kind> {
  static constexpr std::string_view keys[] = {"", "", "", "", "inverse", ""};
};

namespace tessaryn::transform {

// The kinds of error of the Z pair, in code order E-TRANSFORM-101 .. 103,
// then the budget's stop.
enum class ZTransformErrorKind : uint8_t { NoRule = 0, CannotInvert = 1, SameVariables = 2, Stopped = 3 };

}  // namespace tessaryn::transform

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::transform::ZTransformErrorKind> {
  static constexpr std::string_view codes[] = {"E-TRANSFORM-101", "E-TRANSFORM-102", "E-TRANSFORM-103", ""};
};

namespace tessaryn::transform {

// The error of the Z pair: "z_transform: no rule for <m>",
// "inverse_z_transform: cannot invert <m>", "z_transform: index and frequency
// variables must differ"; a stop of the budget (Stopped) shows the refusal's
// own code and message.
class ZTransformError : public error_catalog::StopCodedError<ZTransformErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static ZTransformError no_rule(std::string m) { return ZTransformError(Kind::NoRule, std::move(m)); }
  static ZTransformError cannot_invert(std::string m) { return ZTransformError(Kind::CannotInvert, std::move(m)); }
  static ZTransformError same_variables() { return ZTransformError(Kind::SameVariables); }
  // The budget stopped the transform.
  static ZTransformError stopped(budget::BudgetError refusal) { return ZTransformError(std::move(refusal)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }
};

// The error of the Fourier pair. A refuted convergence hypothesis is a kind
// of its own (E-TRANSFORM-013); its detail begins with "convergence
// hypothesis refuted: ". A stop of the budget is Stopped, which carries the
// refusal and shows its code and message.
struct FourierError {
  enum class Kind : uint8_t { VariablesCoincide = 0, Unsupported = 1, ConvergenceRefuted = 2, Stopped = 3 };
  Kind kind = Kind::Unsupported;
  std::string detail;                      // every kind but VariablesCoincide and Stopped
  std::optional<budget::BudgetError> stop;  // Stopped

  // A text that begins with "convergence hypothesis refuted: " is the
  // refutation.
  static FourierError unsupported(std::string m);
  static FourierError coincide() { return {Kind::VariablesCoincide, {}, {}}; }
  // "convergence hypothesis refuted: {reason}".
  static FourierError convergence_refuted(std::string_view reason) {
    return {Kind::ConvergenceRefuted, std::string(kConvergencePrefix) + std::string(reason), {}};
  }
  // The budget stopped the transform.
  static FourierError stopped(budget::BudgetError refusal) { return {Kind::Stopped, {}, std::move(refusal)}; }

  // The error is a refuted convergence hypothesis.
  bool refutes_convergence() const noexcept;
  std::string_view code() const noexcept;
  std::string message() const;
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
};

}  // namespace tessaryn::transform

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::transform::FourierError::Kind> {
  static constexpr std::string_view codes[] = {"E-TRANSFORM-012", "E-TRANSFORM-011", "E-TRANSFORM-013", ""};
};

namespace tessaryn::transform {

// --- stops met by steps that answer a bare value ----------------------------------

// The first budget stop met by a step of a transform that answers a bare
// value (a simplification, the decision of a hypothesis): the step takes its
// callee's stop as a value, notes it here and goes on with a bare value
// (after a stop, the simplifications do no more work), and the transform's
// entry point answers it as the family's stop (unless_stopped).
class StopRecord {
 public:
  void note(const budget::BudgetError& refusal) {
    if (!stop_) stop_ = refusal;
  }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }
  // rules::simplified_or_stop; on a stop (this one or one noted before),
  // e as it is.
  ExprId simplified(ExprId e, ExprPool& pool);

 private:
  std::optional<budget::BudgetError> stop_;
};

// --- deciding and recording hypotheses ----------------------------------------------

// Whether `fact` is known to hold: literals, the facts the subject's symbol
// domains imply, the derived facts and the asserted predicates of `context`
// (which may be null). A stop of a simplification on the way is noted in
// `stops` (and decides nothing).
bool side_condition_holds(const assumptions::AssumptionContext* context, const AssumptionFact& fact,
                          ExprPool& pool, StopRecord& stops);
// The same, a stop left unnoted (the refusal is pending).
bool side_condition_holds(const assumptions::AssumptionContext* context, const AssumptionFact& fact,
                          ExprPool& pool);

struct SideConditions {
  std::vector<AssumptionFact> facts;  // recording order, no duplicates
  const assumptions::AssumptionContext* context = nullptr;
  // The stops of the transform's bare steps (the deciders below note theirs).
  mutable StopRecord stops;

  // x < 0 is known: simplify(-x) is decided positive.
  bool known_negative(ExprId x, ExprPool& pool) const;
  // Records one fact by its kind (a non-zero fact factor by factor, a
  // positive fact through record_positive). The recorders below answer the
  // budget's refusal, recording nothing, when it stops the conversion or the
  // factorisation of a non-zero fact.
  [[nodiscard]] budget::CheckResult record(const AssumptionFact& fact, ExprPool& pool);
  // Records x > 0; for x = c^(2k) with c real, records c ≠ 0 instead.
  [[nodiscard]] budget::CheckResult record_positive(ExprId x, ExprPool& pool);
  // Records x ≠ 0 as one fact per distinct non-constant irreducible factor
  // of x (x itself when it cannot be factored).
  [[nodiscard]] budget::CheckResult record_nonzero_factors(ExprId x, ExprPool& pool);
  // Records x > 0 as it stands, unless it is known to hold or present.
  void require_positive(ExprId x, ExprPool& pool);

 private:
  void append(const AssumptionFact& fact);
};

// --- shared expression helpers ------------------------------------------------------

// The operands of a product, else the expression alone.
std::vector<ExprId> factors_of(const ExprPool& pool, ExprId e);
// The operands of a sum, else the expression alone.
std::vector<ExprId> terms_of(const ExprPool& pool, ExprId e);
// An Integer or Rational node.
bool is_number_literal(const ExprPool& pool, ExprId e);
// Whether e is the interned integer v.
bool is_int(ExprPool& pool, ExprId e, int64_t v);
// The plain text of `e` for a refusal's message, or "an expression of more
// than N printed terms" when its tree is larger than that: an expression
// with shared subterms can print as a text exponentially longer than
// itself, and a refusal must not spend longer on its message than the
// transform spent on the work.
std::string shown(const ExprPool& pool, ExprId e);
// Whether e is the function `name` of one argument.
bool is_func1(const ExprPool& pool, ExprId e, std::string_view name);
// The product of every factor of `fs` but the i-th.
ExprId product_without(ExprPool& pool, const std::vector<ExprId>& fs, std::size_t i);
// c with term = c·key and c free of `var`: 1 when term is key, else the
// other factors of a product that has key among its factors; nothing when
// neither holds.
std::optional<ExprId> cofactor_of(ExprId term, ExprId key, ExprId var, ExprPool& pool);
// The exponent m >= 1 of a factor var^m (var itself gives 1); nothing for
// any other factor. An exponent above kMaxExponent gives the text
// "<what> <m> is above the limit of <kMaxExponent>" as its error.
std::optional<std::expected<uint64_t, std::string>> positive_power_of(const ExprPool& pool, ExprId factor,
                                                                      ExprId var, std::string_view what);

// A term N·B^(-k) over one base B that depends on `var`: the factors of
// the term that are powers of such a base to a negative Integer exponent
// give B and k (the last one read gives k), the other factors multiply to N.
// No base means no such factor. Nothing is returned when two such factors
// have different bases or a |k| does not fit 64 bits.
struct PolePower {
  std::optional<ExprId> base;
  uint64_t multiplicity = 0;
  ExprId numerator;
};
std::optional<PolePower> split_pole_power(ExprId term, ExprId var, ExprPool& pool);

// The partial fractions of `f` in `var` for an inverse transform (over Q,
// else over the rational functions in the parameters, whose hypotheses are
// recorded in `conditions`): the split, or the family's CannotInvert with the
// text "apart failed: <the split's refusal>", or the family's stop when the
// budget stopped the split.
template <class Error>
std::expected<ExprId, Error> partial_fraction_split(ExprPool& pool, ExprId f, ExprId var, SideConditions& conditions) {
  auto split = partial_fractions::apart(pool, f, var);
  if (!split) {
    if (const budget::BudgetError* stop = split.error().budget_refusal()) return std::unexpected(Error::stopped(*stop));
    return std::unexpected(
        Error::cannot_invert("apart failed: " + std::string(partial_fractions::text(split.error()))));
  }
  for (const AssumptionFact& c : split->side_conditions)
    if (auto recorded = conditions.record(c, pool); !recorded) return std::unexpected(Error::stopped(recorded.error()));
  return split->value;
}

// The answer of a transform that records hypotheses: the image and the
// facts it holds under, in recording order.
struct Transformed {
  ExprId value = 0;
  std::vector<AssumptionFact> side_conditions;
};

// The answer of a transform's entry point: `r`, unless a step of the work
// noted a stop in `stops`, which is then the answer as the family's stop
// (`r`'s own stop first). A step that answers a bare value (a
// simplification, the decision of a hypothesis) goes on after its stop, so
// an answer or an error met after it may be cut short.
template <class T, class Error>
std::expected<T, Error> unless_stopped(std::expected<T, Error> r, const StopRecord& stops) {
  if (!r && r.error().budget_refusal()) return r;
  if (const std::optional<budget::BudgetError>& stop = stops.stop()) return std::unexpected(Error::stopped(*stop));
  return r;
}

// Runs `run(conditions)` for a transform that records its hypotheses (run
// answers std::expected<ExprId, Error>): its image with the recorded facts,
// or its error; a stop of the budget is the family's stop (unless_stopped,
// with the stops noted in conditions.stops).
template <class Run>
auto recording_side_conditions(Run&& run)
    -> std::expected<Transformed, typename decltype(run(std::declval<SideConditions&>()))::error_type> {
  using Error = typename decltype(run(std::declval<SideConditions&>()))::error_type;
  SideConditions conditions;
  auto r = unless_stopped(run(conditions), conditions.stops);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::expected<Transformed, Error>(Transformed{*r, std::move(conditions.facts)});
}

// A transform that is linear: the image of a sum is the sum of `one(op)`
// over its operands, the first error returned as it is.
template <class One>
auto termwise(ExprPool& pool, std::span<const ExprId> ops, One&& one) -> decltype(one(std::declval<ExprId>())) {
  std::vector<ExprId> out;
  for (ExprId op : ops) {
    auto r = one(op);
    if (!r) return r;
    out.push_back(*r);
  }
  return build::sum_of(std::move(out), pool);
}

// A transform that is linear: the operands of a product free of `var` are
// constants in front of `dependent(product of the other operands)`.
template <class Dependent>
auto constants_in_front(ExprPool& pool, std::span<const ExprId> ops, ExprId var, Dependent&& dependent)
    -> decltype(dependent(std::declval<ExprId>())) {
  std::vector<ExprId> free, dep;
  for (ExprId op : ops) (pool.contains_free(op, var) ? dep : free).push_back(op);
  auto g = dependent(build::product_of(dep, pool));
  if (!g) return g;
  if (free.empty()) return *g;
  return pool.mul({build::product_of(free, pool), *g});
}

}  // namespace tessaryn::transform

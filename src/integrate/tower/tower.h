// The folder src/integrate/tower holds the exponential and logarithmic cases of a transcendental
// tower: the Laurent polynomial in an exponential generator with one Risch equation per power
// (polynomial, rational, number-field and one-logarithm coefficients, rational exponent
// derivatives, exponents whose derivative is a lower exponential, coefficients over one square
// root, one radical, two square roots or a nested square root), the exponential of an algebraic
// argument, the polynomial in a logarithm integrated from the top coefficient with its
// limited-integration test and the integration below the logarithm, the Risch-class tests, the
// single radical over the tower; the engine's Risch method installed from `src/startup`.
//
// Integration over the top level of a transcendental tower: the exponential
// case (θ = exp(u): the integrand as a Laurent polynomial in θ, one Risch
// differential equation per power) and the logarithmic case (θ = log(u): a
// polynomial in θ integrated from the top coefficient down), the Risch-class
// tests that route an integrand here, and the engine method that ties them
// to the integration engine.
//
// Every level integrator answers an antiderivative or an IntegrationError:
// NonElementary only with a proof that no elementary antiderivative exists;
// NotImplemented when it declines or cannot decide; the Stopped error (the
// budget's refusal) as soon as the budget refuses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "integrate/errors.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "simplify/rule.h"

namespace tessaryn {

using integrate::IntegrationError;
using integrate::TowerLevel;
using LevelResult = std::expected<ExprId, IntegrationError>;

// The answer of a Risch case that may not apply to its integrand.
struct RischCaseOutcome {
  enum class Kind : std::uint8_t { Integrated, Failed, NotApplicable };
  Kind kind = Kind::NotApplicable;
  std::vector<RewriteStep> steps;
  ExprId value = 0;
  std::optional<IntegrationError> error;
};

namespace risch {

// f = rest + Σ c·θ^k: the terms of f in which θ (θ itself, θ^n, or exp(w)
// with w = k·u + a constant for an integer k) is a factor are grouped by
// their power k ≠ 0 in ascending order; the rest holds the others (the
// Integer 0 when there are none).
struct GeneratorPowers {
  ExprId rest = 0;
  std::vector<std::pair<ExprId, std::int64_t>> terms;
};
GeneratorPowers collect_by_generator_power(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool);
// The same grouping, a budget stop of its simplifications answered as the
// refusal.
std::expected<GeneratorPowers, budget::BudgetError> collect_by_generator_power_or_stop(ExprId f,
                                                                                      const TowerLevel& level,
                                                                                      ExprId x, ExprPool& pool);

// The level the tower integrators work on: a generator that no other
// generator's argument contains, the highest in the tower first (an exponential
// before a logarithm of the same height); a budget stop of the generator
// walks as the refusal.
std::expected<std::optional<TowerLevel>, budget::BudgetError> top_level(ExprId f, ExprId x, ExprPool& pool);

}  // namespace risch

// The exponential case (level kind Exp) and the logarithmic case (Log);
// steps are appended to `log`.
LevelResult integrate_exp_tower(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& log);
LevelResult integrate_log_tower(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& log);
// Integration below the logarithm θ; with `forbid_generator` an
// antiderivative containing θ is not accepted.
LevelResult integrate_base(ExprId c, ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& log,
                           bool forbid_generator);

namespace exp_case {

// θ^k as an expression: 1, θ, or exp(k·u).
ExprId generator_power(std::int64_t k, ExprId u, ExprId theta, ExprPool& pool);
ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool);
// The exponential case when du/dx contains a tower generator itself.
LevelResult integrate_transcendental_eta(ExprId R, const std::vector<std::pair<ExprId, std::int64_t>>& terms,
                                         ExprId u, ExprId theta, ExprId eta, ExprId x, ExprPool& pool,
                                         std::vector<RewriteStep>& log);

bool is_exp_risch_class(ExprId e, ExprId x, ExprPool& pool);
bool has_radical_in(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace exp_case

namespace log_case {

bool is_log_risch_class(ExprId e, ExprId x, ExprPool& pool);
// An antiderivative of c over K(x), K the field of c's radical constants,
// made of a rational part and logarithms of linear factors x − a with a in K
// (k_rational_integrate::integrate_rational_over_nf); each logarithm in its
// real form ½·log((x − a)²). Nothing when c has no radical constants, is not
// a fraction over K(x), or its logarithmic part does not split over K into
// factors of degree at most two; a budget stop as the Stopped error.
std::expected<std::optional<ExprId>, integrate::IntegrationError> integrate_rational_over_nf_logs(ExprId c, ExprId x,
                                                                                                 ExprPool& pool);
// Whether (integrand, θ, x) is being integrated by the engine below
// integrate_base on this thread (the re-entry guard).
bool is_active_log_integrand(ExprId c, ExprId theta, ExprId x);

}  // namespace log_case

namespace tower_integrate {

struct Radical {
  std::uint64_t index = 0;
  ExprId radicand = 0;
  friend bool operator==(const Radical&, const Radical&) = default;
};
bool is_radicand_over_tower(ExprId x, ExprId a, const ExprPool& pool);
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out);
std::optional<Radical> find_single_radical(ExprId f, ExprId x, const ExprPool& pool);
// The same radical, a budget stop of the walks answered as the refusal
// instead of an answer read from part of f.
std::expected<std::optional<Radical>, budget::BudgetError> find_single_radical_or_stop(ExprId f, ExprId x,
                                                                                      const ExprPool& pool);

// The engine's Risch-class test: the exponential test, the logarithmic
// test, then a single radical over the tower.
bool is_risch_class(ExprId f, ExprId x, ExprPool& pool);
// The engine method: the level integrator of the top level of f; nothing
// when f has no tower generator.
std::optional<integrate::IntegralResult> candidates(ExprId f, ExprId x, ExprPool& pool);
// Installs both into the engine.
void install() noexcept;

}  // namespace tower_integrate

}  // namespace tessaryn

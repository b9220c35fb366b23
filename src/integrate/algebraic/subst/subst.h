// The substitution entry of the algebraic fallback, and the rationalising
// substitution.
//
// The rationalising substitution takes integrands that depend on x only
// through one radicand F(a x + b), F one of tan, cot, tanh, exp, and its
// radicals: with N the lcm of the radical indices (2 ≤ N ≤ 12),
// u = F(a x + b)^(1/N) makes the integrand a rational function h(u), since
// dF/dx is a polynomial in F. h is integrated by a nested integration and by
// a numeric fit over its partial-fraction basis; each candidate is taken back
// to x and the first that the gate accepts is the answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "kernel/pool.h"

namespace tessaryn::subst {

inline constexpr uint64_t kMaxSubstitutionIndex = 12;

struct RadicalOccurrence {
  uint64_t index = 0;
  ExprId base = 0;
};

enum class RadicandKind : uint8_t { Tan = 0, Cot = 1, Tanh = 2, Exp = 3 };

// The radicals of e: rational powers (denominator > 1) and sqrt/cbrt of
// something that contains x; the arguments of other functions are searched.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalOccurrence>& out);

// The numeric fit of ∫ num/den du (coefficients in double precision,
// constant first; 1 ≤ deg den ≤ 8) over the partial-fraction basis of the
// roots of den: powers of u, log(u - r) and (u - r)^-m for real roots,
// log(Q), atan((u - p)/q) and Q^-m, u·Q^-m for complex pairs; every fitted
// coefficient must be recognised as an exact constant. Nothing otherwise.
std::optional<ExprId> partial_fraction_fit(const std::vector<double>& num, const std::vector<double>& den, ExprId u,
                                           ExprPool& pool);
// The same fit, or the budget's refusal when it stops a derivative, an
// evaluation or a simplification of the fit.
std::expected<std::optional<ExprId>, budget::BudgetError> partial_fraction_fit_or_stop(const std::vector<double>& num,
                                                                                       const std::vector<double>& den,
                                                                                       ExprId u, ExprPool& pool);

// Nothing when it does not apply; NotImplemented when neither the nested
// integration nor the fit gave a candidate; a budget error on a stop.
std::optional<integrate::IntegralResult> rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool);

// The rationalising substitution for the radicand R (tan, cot, tanh or exp
// of a linear argument) with the index N (1 ≤ N ≤ 12): u = R^(1/N).
std::optional<integrate::IntegralResult> rationalize_through(ExprId f, ExprId x, ExprId R, uint64_t N,
                                                             ExprPool& pool);

// For integrands without radicals that depend on x only through one
// tan, cot, tanh or exp of a linear argument (other exponentials of x taken
// as integer powers of it): u = that function makes the integrand rational.
// The engine tries it after its Rothstein-Trager stage.
std::optional<integrate::IntegralResult> transcendental_substitution(ExprId f, ExprId x, ExprPool& pool);

// The rationalising substitution, then the generator substitution.
std::optional<integrate::IntegralResult> try_substitutions(ExprId f, ExprId x, ExprPool& pool);

}  // namespace tessaryn::subst

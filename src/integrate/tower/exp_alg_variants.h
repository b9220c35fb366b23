// The exponential case over algebraic coefficient fields: one term c·θ^k
// (θ = exp(η), η' a polynomial) whose coefficient holds square roots or a
// radical of polynomials in x. Each variant reads the factor c₀ of c that
// depends on x into its field, solves the Risch equation y' + k·η'·y = c₀
// there and answers the term's antiderivative κ·y·θ^k; or it does not apply
// (nothing), so that the next variant is tried.
//
//  - one square root √p: the split A + B·√p, two equations over ℚ(x);
//  - one radical a^(1/n), n ≥ 3, a squarefree: one equation per component;
//  - two square roots √p, √q: one equation over ℚ(x)(√p + √q);
//  - one nested square root √(a + √b): one equation over ℚ(x)(√(a + √b)).
//
// A missing solution is a proof of non-elementarity only when the defining
// polynomial of the field is irreducible over ℚ(x); otherwise (a square
// radicand, a reducible quartic) the equation is reported undecided.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/tower/tower.h"
#include "poly/ratunipoly.h"

namespace tessaryn::exp_case {

struct RadicalTerm {
  ExprId c = 0;      // the whole coefficient
  ExprId c0 = 0;     // its factor that depends on x
  ExprId kappa = 0;  // the constant factor (Integer 1 when none)
  ExprId e = 0;      // θ^k
  std::int64_t k = 0;
  std::span<const Rational> eta;  // η' as a polynomial
};

// Named limits of the variants: the radical index, and the integer
// exponents of powers read from the coefficient.
inline constexpr std::uint64_t kMaxVariantRadicalIndex = 64;
inline constexpr std::int64_t kMaxVariantPower = 1024;

// The four variants in order; the first that claims the term answers.
std::optional<LevelResult> integrate_exp_radical_variants(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                          std::vector<RewriteStep>& log);

std::optional<LevelResult> integrate_exp_sqrt_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                   std::vector<RewriteStep>& log);
std::optional<LevelResult> integrate_exp_radical_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                      std::vector<RewriteStep>& log);
std::optional<LevelResult> integrate_exp_compositum_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                         std::vector<RewriteStep>& log);
std::optional<LevelResult> integrate_exp_nested_radical_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                             std::vector<RewriteStep>& log);

// The radicals of polynomials of degree ≥ 1 in e: (index, radicand), from
// sqrt, cbrt and powers with a non-integer rational exponent; the arguments
// of other functions are not entered.
struct PolyRadical {
  std::uint64_t index = 0;
  RatUniPoly radicand;
};
void collect_poly_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<PolyRadical>& out);
// The one distinct radical of e (same index and radicand), if exactly one.
std::optional<PolyRadical> find_single_poly_radical(ExprId e, ExprId x, const ExprPool& pool);

// The nested radicand a + √b of a node (b not the square of a polynomial).
struct NestedRadicand {
  RatUniPoly a, b;
};
std::optional<NestedRadicand> parse_nested_radicand(ExprId node, ExprId x, const ExprPool& pool);
// √r for a rational r when it is rational.
std::optional<Rational> rational_sqrt(const Rational& r);

}  // namespace tessaryn::exp_case

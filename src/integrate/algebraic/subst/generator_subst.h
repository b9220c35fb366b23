// The generator substitution t = g(x): integrands holding a radical of a
// non-polynomial built from sin, cos, tan, sinh, cosh, tanh or exp of a
// linear argument L, such as cos(x)·√(1 + sin x) or √(1 + e^x). For a
// generator g of L (tan, cot, sin, cos, sec, csc, their hyperbolic
// counterparts, or exp) f dx is rewritten as h(t) dt, h is integrated by a
// nested integration and the answer is taken back with t = g(x); the
// candidate that the gate accepts and that is finite at the most sample
// points wins.
//
// At most 8 reductions are integrated per call, and the substitution routes
// nest at most a fixed number of levels deep on one thread. A budget stop
// inside a nested integration is passed on as the budget error, never quoted
// inside another message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "integrate/engine.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::generator_subst {

inline constexpr unsigned kMaxAttempts = 8;

enum class GeneratorKind : uint8_t {
  Tan = 0, Cot = 1, Sin = 2, Csc = 3, Cos = 4, Sec = 5,
  Tanh = 6, Coth = 7, Sinh = 8, Csch = 9, Cosh = 10, Sech = 11,
  Exp = 12
};

struct GeneratorReduction {
  uint32_t tag = 2;  // 0 plain, 1 with a radical correction, 2 not applicable
  ExprId correction = 0;
  uint8_t sign_flag = 0;
  ExprId sign_base = 0;
  ExprId reduced = 0;
  ExprId generator = 0;
};

// --- rewriting helpers ------------------------------------------------------------
// tan(A) -> sin(A)·cos(A)^-1 and tanh(A) likewise, for A depending on x.
ExprId split_tangents(ExprId e, ExprId x, ExprPool& pool);
// sqrt(E) -> X and E^(n/2) -> X^n (E compared by id).
ExprId replace_square_root(ExprId e, ExprId E, ExprId X, ExprPool& pool);

// --- scans --------------------------------------------------------------------------
// Whether e holds a sqrt, cbrt or rational power of something that depends
// on x and is not a polynomial in x; kStopped when the budget stops the
// search.
walk::Search has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool);
// The arguments (depending on x) of sin, cos, exp, sinh and cosh, first met
// first, without repeats.
void collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out);
// The names of the functions among sin, cos, sinh, cosh, exp applied to L.
void functions_of_argument(ExprId e, ExprId L, const ExprPool& pool, std::set<std::string>& out);
// -6, -6 + 0.0731, ... below 6.
std::vector<double> sample_grid();
// e with t = g, simplified; the budget error on a stop.
std::expected<ExprId, integrate::IntegrationError> back_substitute(ExprId e, ExprId t, ExprId g, ExprPool& pool);

// --- reduction by one generator ------------------------------------------------------
ExprId generator_derivative(GeneratorKind kind, ExprId L, const Rational& a, int32_t n, ExprPool& pool);
std::optional<ExprId> companion_square(GeneratorKind kind, ExprId t, ExprPool& pool);
ExprId rebase_exponentials(ExprId e, ExprId x, ExprId L, const Rational& a, const Rational& b, ExprPool& pool);
std::optional<ExprId> rewrite_companion_powers(ExprId e, ExprId x, ExprId L, GeneratorKind kind, ExprId t,
                                               ExprPool& pool);
void collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool, std::vector<ExprId>& out);
// The reduction of f_s dx to h(t) dt by the generator of `kind` (tag 2 when
// it does not apply); the budget error when a simplification stops.
std::expected<GeneratorReduction, integrate::IntegrationError> reduce_by_generator(ExprId f_s, ExprId f, ExprId x,
                                                                                   ExprId L, const Rational& a,
                                                                                   GeneratorKind kind, ExprId t,
                                                                                   ExprPool& pool);

// --- the route --------------------------------------------------------------------------
// Nothing when it does not apply; a Derived with the step
// "generator_substitution"; NotImplemented when reductions were integrated
// but none gave an accepted antiderivative; a budget error on a stop.
std::optional<integrate::IntegralResult> generator_substitution(ExprId f, ExprId x, ExprPool& pool);

}  // namespace tessaryn::generator_subst

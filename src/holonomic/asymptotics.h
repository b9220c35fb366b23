// Asymptotics of P-recursive sequences from their recurrence.
//
// For sum_{i=0..J} p_i(n) u(n+i) = 0 the Poincaré–Perron theorem gives
// u(n) ~ C rho^n n^alpha. What follows from the recurrence alone is derived:
// the characteristic polynomial chi(t) = sum_i [n^D]p_i t^i and its
// companion chi_1 (the coefficients of n^(D-1)), the roots of chi with
// exact multiplicities (Yun's squarefree decomposition over ℚ, each factor
// solved numerically and polished by Newton's method), the verdict, rho
// (exact when rational) and alpha = -chi_1(rho)/(rho chi'(rho)). The
// connection constant C depends on the initial terms and is only fitted:
// the terms are run forward exactly to base + 1024, u(N)/(rho^N N^alpha) is
// formed in 192-bit arithmetic at two index triples, each extrapolated as
// C + a/N + b/N^2, and the two constants' relative drift decides
// convergence; a numeric gate at four more indices decides whether a
// leading term is emitted. Degenerate cases are verdicts, not errors.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "fps/asymptotic_report.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::asymptotics {

using Poly = std::vector<Rational>;  // constant term first, trimmed (zero = [])

struct CharacteristicRoot {
  double re = 0, im = 0, modulus = 0;
  uint64_t multiplicity = 1;
};

struct RecurrenceVerdict {
  enum class Kind : uint8_t {
    SingleDominantRoot,
    EqualModulusRoots,
    RepeatedDominantRoot,
    DegenerateLeadingCoefficient,
    EventuallyZero
  };
  Kind kind = Kind::SingleDominantRoot;
  uint64_t count = 0;         // equal-modulus roots
  double modulus = 0;         // their modulus
  uint64_t multiplicity = 0;  // repeated dominant root
  uint64_t deg_chi = 0;       // degenerate leading coefficient
  uint64_t order = 0;
  int64_t zero_from = 0;      // eventually zero
};

struct ConnectionFit {
  enum class Status : uint8_t { Converged, NotConverged, NoFit };
  Status status = Status::NoFit;
  double constant = 0;
  int64_t fitted_at = 0;
  double refit_constant = 0;
  int64_t refit_at = 0;
  double drift = 0;
};

struct RecurrenceAsymptotics {
  uint64_t order = 0;
  uint64_t coefficient_degree = 0;
  Poly chi, chi1;
  RecurrenceVerdict verdict;
  std::optional<double> growth_rate, polynomial_exponent;
  std::optional<Rational> growth_rate_exact, polynomial_exponent_exact;
  std::vector<CharacteristicRoot> roots;
  std::vector<int64_t> singular_indices;
  bool singular_indices_complete = true;
  ConnectionFit fit;
  std::optional<bool> follows_dominant_root;
  std::optional<ExprId> leading_term;
  std::vector<fps::Hypothesis> hypotheses;
  std::vector<fps::VerificationPoint> verification;
  std::vector<std::string> derivation;
  ExprId n = 0;
};

// terms: absent when none were supplied; terms[0] = u(start). A budget stop
// is answered as AsymptoticFailure::Kind::Stopped, which carries the refusal.
std::expected<RecurrenceAsymptotics, fps::AsymptoticFailure> asymptotics_from_recurrence(
    std::span<const ExprId> coeffs, ExprId n, const std::optional<std::vector<Rational>>& terms, int64_t start,
    ExprPool& pool);

std::string verdict_message(const RecurrenceVerdict& v);
// "single_dominant_root", ... in the order of the kinds.
std::string_view verdict_word(const RecurrenceVerdict& v);

// The roots of chi, modulus-descending; nothing when the root finder fails;
// the refusal when the budget stops a gcd or the root finder.
std::expected<std::optional<std::vector<CharacteristicRoot>>, budget::BudgetError> check_characteristic_roots(
    const Poly& chi);
// The exact rational root of chi closest to rho within max(|rho|, 1) 1e-6.
std::optional<Rational> exact_rational_root(const Poly& chi, double rho);
// The integer zeros n >= start of p (increasing) and whether the
// enumeration was exhaustive.
std::pair<std::vector<int64_t>, bool> leading_integer_zeros(const Poly& p, int64_t start);
std::vector<uint64_t> divisors(uint64_t m);
std::string format_roots(std::span<const CharacteristicRoot> roots);

}  // namespace tessaryn::asymptotics

namespace tessaryn::recurrence_asymptotics {

// The result as the report of the asymptotics family, by copying: the
// leading term (when there is one) as the only term, the hypotheses, the
// verification rows and the derivation; method "poincare-perron", rigor
// numerically consistent, the result's variable. Computes nothing.
fps::AsymptoticReport to_report(const asymptotics::RecurrenceAsymptotics& r);

}  // namespace tessaryn::recurrence_asymptotics

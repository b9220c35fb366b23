// The folder src/holonomic holds the exact field ℚ(n)(k) and hypergeometric terms: polynomials and
// fractions in k over ℚ(n) (`QnkPoly`, `QnkFrac`), the proper hypergeometric term model
// (`HyperTerm`) with its parser and shift quotients, integer shift sets of polynomials, creative
// telescoping (Zeilberger's search with its verified certificate, boundary verdicts over summation
// ranges with exact values of terms on lines), P-recursive sequences and binomial coefficients
// modulo prime powers (`ModularRecurrence`, `binomial_mod`), asymptotics of P-recursive sequences
// from their recurrence (characteristic roots, verdicts, fitted connection constants), q-creative
// telescoping: the field Q(q)(q^n)(q^k) over those fractions (`QqnkPoly`, `QqnkFrac`),
// q-hypergeometric terms (`QTerm`) with their parser and shift quotients, the q-Zeilberger search
// with its verified certificate, support windows, boundary verdicts and exact sums, specialisation
// at roots of unity with residues modulo cyclotomic polynomials, the support window of a
// q-telescoping summand, cyclotomic polynomials for the q-code, multi-index creative telescoping:
// sparse polynomials and fractions in n and the bound indices (`MdPoly`, `MdFrac`), the multi-index
// term model (`MdTerm`) with its parser and shift quotients, the fixed-denominator ansatz search
// with its verified certificate and the boundary verdicts on constant boxes (`Telescoping2dError`),
// `HolonomicError` and the parsers' refusal values.
//
// Creative telescoping for proper hypergeometric terms (Zeilberger's
// algorithm, with Gosper's algorithm as its inner step).
//
// For a summand F(n, k) the search finds polynomials a_0(n), ..., a_J(n)
// and a rational certificate R(n, k) with
//
//   sum_{i=0..J} a_i(n) F(n+i, k) = G(n, k+1) - G(n, k),   G = R F,
//
// and returns the relation only after re-checking it as an exact identity
// in ℚ(n)(k). Probes (order J, certificate degree d) are tried cheapest
// first (cost 3(J-1) + d) or, with `minimal`, order by order. Each order's
// data (n-shift quotients, their common denominator, Gosper's split of the
// k-shift quotient) is built once; each probe solves one linear system over
// ℚ(n) by Gauss–Jordan elimination.
//
// Work control: the field meter of the exact gcds (int_gcd.h) is on for the
// whole search (its operation count restarts at every probe), and the
// caller's budget is polled per probe and per elimination row. A budget stop
// ends the search with HolonomicError::Kind::Stopped, which carries the
// refusal (also left pending on the thread), never with a certificate from a
// cut search; a meter ceiling ends it with
// SearchExhausted naming the ceiling. The probe grid max_order*(max_degree+1)
// is capped at kMaxProbes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "holonomic/errors.h"
#include "holonomic/qnk.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::zeilberger {

using holonomic::HolonomicError;
using qfield::QnkFrac;
using qfield::QnkPoly;

struct ZeilbergerOpts {
  uint64_t max_order = 4;
  uint64_t max_degree = 16;
  bool minimal = false;
};

// The largest probe grid max_order*(max_degree+1) a search accepts.
inline constexpr uint64_t kMaxProbes = 4096;

struct ZeilbergerResult {
  std::vector<ExprId> coeffs;  // a_0(n) .. a_J(n), integer polynomials in n
  uint64_t order = 0;          // J
  ExprId certificate = 0;      // R(n, k)
  uint64_t probes = 0;         // probes made, the successful one included
  bool order_is_minimal = false;
  DerivationLog derivation;    // one "zeilberger_certificate" step
  // The exact values behind the expressions.
  std::vector<RatUniPoly> a;
  QnkFrac R;
};

std::expected<ZeilbergerResult, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                          const ZeilbergerOpts& opts);

// Gauss–Jordan elimination over ℚ(n); a particular solution (free variables
// 0), nothing when the system is inconsistent or a metered operation of the
// field refused (poly::FieldMeter::pending() tells), the refusal when a
// budget poll of the elimination stopped it.
std::expected<std::optional<std::vector<RatFn>>, budget::BudgetError> solve_linear_system(
    std::vector<std::vector<RatFn>> rows, std::vector<RatFn> rhs);

// a_0..a_J over a common denominator, as polynomials with integer
// coefficients without a common factor and a positive leading coefficient of
// the last non-zero one.
std::vector<RatUniPoly> normalize_coefficients(std::span<const RatFn> a);
// Scales the coefficient vectors (in place) by one rational so that they are
// integers with no common factor and the last non-zero vector has a positive
// leading coefficient.
void clear_denominators(std::vector<RatUniPoly>& polys);

// Whether some order in [start, end) had fewer than max_degree + 1 probes
// (counters[j - 1] is the count of order j).
bool lower_order_unswept(uint64_t start, uint64_t end, std::span<const uint64_t> counters, uint64_t max_degree);

// k^j.
QnkPoly k_power(uint64_t j);
// Every polynomial times m.
std::vector<QnkPoly> scale_each(std::span<const QnkPoly> ps, const QnkPoly& m);

// The probe plan: (order, degree) pairs in search order.
std::vector<std::pair<uint64_t, uint64_t>> probe_plan(const ZeilbergerOpts& opts);

}  // namespace tessaryn::zeilberger

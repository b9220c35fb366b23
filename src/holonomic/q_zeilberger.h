// q-creative telescoping (the q-analogue of Zeilberger's algorithm).
//
// For a q-hypergeometric summand F(n, k) (q_term.h) the search finds an
// order J >= 1, coefficients A_0 .. A_J, polynomials in q and N = q^n, and
// a certificate R in Q(q)(q^n)(q^k) with
//
//   sum_j A_j F(n + j, k) = G(n, k + 1) - G(n, k),   G = R F,
//
// and returns them only after re-checking the identity exactly in the
// field (q_field.h). Probes (order J, degree D of the Gosper polynomial in
// q^k) run lightest first by 3(J - 1) + D, or order by order with
// `minimal`; each order's data (n-shift quotients, their common
// denominator, the q-Gosper normal form of the k-shift quotient) is built
// once, and each probe solves one linear system over Q(q)(N) by
// Gauss–Jordan elimination.
//
// Work control: a probe whose system has more than 4000 cells, or that
// would take the search past 20000 cells, is refused without being tried;
// an entry that grows past 6000 stored rationals refuses the probe; the
// field meter (int_gcd.h) is on for the whole search and its 2,000,000
// ticks end it. Refusals make the exhausted message say so. The caller's
// budget is polled per probe, per eliminated row and per verification
// step, and inside every operation of the field arithmetic (qnk.h): a stop
// leaves the refusal pending in the thread's slot, makes the operation in
// progress return at once, and ends the search with the Stopped error, which
// carries the refusal, never a partial certificate.
//
// The boundary verdict decides whether the identity sums to the recurrence
// sum_j A_j S(n + j) = 0 for S(n) = sum over all integers k of F(n, k): it
// needs every F(n + i, k), i = 0 .. J, to be finite at every integer k and
// zero outside a finite window of k, and the certificate G = R F to be
// finite at every integer k for those shifts (so that the telescoped sum of
// G(n, k + 1) - G(n, k) is zero).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "holonomic/q_term.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::qzeil {

struct QZeilbergerOpts {
  uint64_t max_order = 3;
  uint64_t max_degree = 6;
  int64_t n_min = 0;
  bool minimal = false;
};

inline constexpr uint64_t kMaxSystemCells = 4000;
inline constexpr uint64_t kMaxCumulativeSystemCells = 20000;
inline constexpr uint64_t kMaxGuardTicks = 2'000'000;

struct QZeilbergerSolution {
  std::vector<ExprId> coeffs;  // A_0 .. A_J as expressions in q and q^n
  std::vector<QnkPoly> A;      // polynomials in N with coefficients in Q[q]
  QqnkFrac R;
  uint64_t order = 0;
  ExprId certificate = 0;
  uint64_t probes = 0;
  bool order_is_minimal = false;
};

// The probe schedule: (order, degree) pairs in search order, at most
// `limit` of them (the whole schedule when it is shorter).
std::vector<std::pair<uint64_t, uint64_t>> q_probe_plan(const QZeilbergerOpts& opts, uint64_t limit);

std::expected<QZeilbergerSolution, QHolonomicError> search(const QTerm& F, ExprId q, ExprId n, ExprId k,
                                                           ExprPool& pool, const QZeilbergerOpts& opts);

// Where the summand lives: integer windows lo(n) <= k <= hi(n) outside
// which it vanishes, as a n + b with rational a, b.
struct SupportBound {
  Rational a;  // coefficient of n
  Rational b;
};

struct QBoundaryVerdict {
  bool vanishes = false;
  std::string reason;  // Unknown: why
  std::optional<std::pair<std::string, std::string>> window;
  std::optional<std::pair<SupportBound, SupportBound>> bounds;  // the window of shift 0
  int64_t n_min = 0;
};

struct QZeilbergerCertificate {
  QZeilbergerSolution solution;
  QBoundaryVerdict verdict;
  QTerm term;
  DerivationLog derivation;
};

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(ExprId term, ExprId q, ExprId n, ExprId k,
                                                                    ExprPool& pool, const QZeilbergerOpts& opts);

std::vector<std::string> certificate_side_conditions(const QBoundaryVerdict& v);
std::string boundary_reason(const QBoundaryVerdict& v);

// The verdict for the sum over all integers k of F(n + i, k), i = 0 .. J,
// for n >= n_min.
QBoundaryVerdict boundary_verdict(const QTerm& F, const QqnkFrac& R, uint64_t order, int64_t n_min);

// The widest window hi - lo that a summand's support may span when it is
// summed.
inline constexpr int64_t kWindowLimit = 4096;

// The integer window lo <= k <= hi at n = n0 outside which the summand
// vanishes (affine_floor_at and affine_ceil_at round the bounds); Unsupported
// when the support was not established, is not a single affine bound on each
// side, spans more than kWindowLimit terms, or its ends do not fit 64 bits.
std::expected<std::pair<int64_t, int64_t>, QHolonomicError> support_window_at(const QTerm& F, int64_t n0,
                                                                              int64_t n_min);

// S(n0) = sum over all integers k of F(n0, k) in Q(q), from the proved
// window; Unsupported when no window was proved, when it is not affine on
// both sides or spans more than 4096 terms, or when the summand has a pole
// in it.
std::expected<RatFn, QHolonomicError> definite_sum_at(const QZeilbergerCertificate& c, int64_t n0);

}  // namespace tessaryn::qzeil

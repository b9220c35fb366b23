// Multi-index creative telescoping (Apagodu–Zeilberger with fixed
// certificate denominators) and its boundary verdicts.
//
// For a proper hypergeometric F(n, x_1, ..., x_m) (md_term.h) the search
// finds polynomials a_0(n) .. a_J(n) and rational certificates c_1 .. c_m
// with
//
//   sum_i a_i(n) F(n + i, x) = sum_t ( c_t(x + e_t) F(x + e_t) - c_t(x) F(x) ),
//
// re-checked as an exact identity in Q(n, x) before it is returned. Probes
// (order J, a-degree a, certificate box degree c) run in plain ascending
// order; each solves one linear system over Q exactly. The denominators of
// the c_t are fixed in advance (the product of the quotient denominators),
// so a summand whose certificate needs another denominator ends as an
// exhausted search, never as a wrong answer.
//
// Work control: a probe with more than 400 unknowns is never attempted, and
// probes of 150 unknowns or more may spend 300 unknowns per call; since the
// unknown count grows with the order, the search stops at the first order
// whose cheapest probe is past the ceiling. The caller's budget is polled
// once per order, before every probe, per certificate column, per column and
// per row update of the elimination. A stop ends the search with the
// Stopped error, which carries the refusal (also left pending on the
// thread), never with a partial certificate.
//
// The boundary verdict decides, for a box of constant integer limits,
// whether the identity sums to sum_i a_i(n) S(n + i) = 0: "vanishes" only
// when the summand is shown defined at every point of the box and its faces
// (gamma poles, zeros of the rational prefactor's denominator, and poles of
// every certificate, reduced by the gcd of its numerator and denominator,
// at points where the summand does not vanish to their order) and every
// face term c_t F vanishes identically; otherwise "unknown" with a reason.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/md_poly.h"
#include "holonomic/md_term.h"
#include "kernel/pool.h"

namespace tessaryn::telescoping2d {

struct Telescoping2dOpts {
  uint64_t max_order = 2;
  uint64_t max_a_degree = 2;
  uint64_t max_cert_degree = 2;
};

inline constexpr uint64_t MAX_ANSATZ_UNKNOWNS = 400;
inline constexpr uint64_t LARGE_PROBE_UNKNOWNS = 150;
inline constexpr uint64_t MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300;
inline constexpr uint64_t BOUNDARY_SCAN_POINTS = 200000;

struct TelescopingMdCertificate {
  std::vector<ExprId> coeffs;  // a_0(n) .. a_J(n)
  std::vector<ExprId> certs;   // c_1 .. c_m
  uint64_t order = 0;
  uint64_t probes = 0;         // probes attempted, the successful one included
};

struct Telescoping2dCertificate {
  std::vector<ExprId> coeffs;
  uint64_t order = 0;
  ExprId cert1 = 0;
  ExprId cert2 = 0;
  uint64_t probes = 0;
};

struct AnsatzSolution {
  std::vector<MdPoly> coeffs;  // in n only
  std::vector<MdFrac> certs;
  uint64_t order = 0;
};

// The unknown count (J + 1)(a + 1) + m (c + 1)^(m + 1); nothing when
// (c + 1)^(m + 1) overflows, the largest value when the rest does.
std::optional<uint64_t> unknown_count(uint64_t J, uint64_t m, uint64_t a, uint64_t c);

// The caller's budget, charged `steps` steps (0 counts as 1): nothing, or
// the Stopped error with the refusal (a refusal already pending first; it
// is left pending on the thread).
std::optional<Telescoping2dError> check_budget(uint64_t steps = 1);

// One probe; nothing when it has no solution with a_J != 0.
std::expected<std::optional<AnsatzSolution>, Telescoping2dError> solve_ansatz(
    uint64_t J, std::size_t m, uint64_t a, uint64_t c, std::span<const MdFrac> n_quotients,
    std::span<const MdFrac> index_quotients, std::size_t vars);

std::expected<TelescopingMdCertificate, Telescoping2dError> telescope_md(ExprId term, ExprId n,
                                                                         std::span<const ExprId> indices,
                                                                         ExprPool& pool,
                                                                         const Telescoping2dOpts& opts);
std::expected<Telescoping2dCertificate, Telescoping2dError> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k,
                                                                        ExprPool& pool,
                                                                        const Telescoping2dOpts& opts);

struct BoundaryStatus {
  enum class Kind : uint8_t { Vanishes, Nonzero, Unknown };
  Kind kind = Kind::Unknown;
  ExprId value = 0;    // Nonzero: the witness (never produced here)
  std::string reason;  // Unknown: why
  std::string_view word() const;
};

// An exact integer limit, or the refusal text; the budget's refusal when a
// stop ends the reading.
std::expected<std::expected<Integer, std::string>, budget::BudgetError> constant_limit(
    ExprId limit, ExprId n, std::span<const ExprId> indices, const ExprPool& pool);

// The verdict over a box of constant integer limits (every obstacle is the
// Unknown kind with its reason), or the Stopped value of a budget stop.
std::expected<BoundaryStatus, Telescoping2dError> boundary_status_md(const TelescopingMdCertificate& cert, ExprId term,
                                                                     ExprId n, std::span<const ExprId> indices,
                                                                     std::span<const std::pair<ExprId, ExprId>> limits,
                                                                     ExprPool& pool);
std::expected<BoundaryStatus, Telescoping2dError> boundary_status_2d(const Telescoping2dCertificate& cert, ExprId term,
                                                                     ExprId n, ExprId j, ExprId k, ExprId j_lo,
                                                                     ExprId j_hi, ExprId k_lo, ExprId k_hi,
                                                                     ExprPool& pool);

// The side-condition sentences of a verdict: `ranges` are the range texts
// ("j = 0..3", ...); the two-index form for m = 2 through side_conditions_2d.
std::vector<std::string> side_conditions_md(const BoundaryStatus& s, std::span<const std::string> ranges,
                                            std::size_t m, const ExprPool& pool);
std::vector<std::string> side_conditions_2d(const BoundaryStatus& s, const std::string& j_range,
                                            const std::string& k_range, const ExprPool& pool);

}  // namespace tessaryn::telescoping2d

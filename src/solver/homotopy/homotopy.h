// The folder src/solver/homotopy holds the real solutions of a square polynomial system by homotopy
// continuation (from the polyhedral start cells for a deficient two-variable system, else from the
// total-degree start system), certified by a Krawczyk test in balls.
//
// The real solutions of a square polynomial system by homotopy
// continuation: the start system x_i^d_i − 1 deformed into F with a random
// unit factor γ (total degree), or, for a deficient system in two variables,
// the binomial systems of its polyhedral start cells deformed along the
// lifted homotopy (one path per mixed-volume root instead of one per Bézout
// start); every start point tracked by an Euler predictor and a damped
// Newton corrector, real endpoints polished by real Newton (until the step,
// not only the residual, is small: a flat polynomial's residual is small far
// from its roots) and merged when closer than dedup_tol, unless both are
// certified in disjoint boxes (two roots closer than dedup_tol); a second
// endpoint at a certified root is searched from by Newton deflated at that
// root, for the root beside it that the tracker did not tell apart. For one
// unknown, where a real root stays without a box of its own, a second
// endpoint finds no root beside the first or a path does not reach t = 1,
// Newton at higher precision on the exact coefficients of each irreducible
// factor over Q (from the endpoints, then deflated by the roots found)
// looks for all of its roots, each certified in a box of its own (a box
// that is its own mirror image across the real line holds a real root, one
// that leaves the line out a complex one): when all are found the real ones
// are the answer, a simple one certified by the Krawczyk test of F too and
// a multiple one without an enclosure, so two roots 10^-8 apart both come
// out, and a pair of complex roots that doubles cannot tell from a real
// double root is left out as not real.
//
// Two paths that end at one regular real root (a path jumped) are tracked again
// with smaller steps, twice at most; on the polyhedral route at any regular
// root, real or complex. There the corrector measures H relative to the size
// of its terms (the cells' coordinates may grow large between t = 0 and 1).
//
// Certification: an endpoint is certified when the Krawczyk operator of F
// over a box around it, evaluated in balls at certify_prec_bits, maps the
// box into its interior (then the box holds exactly one root); the
// enclosures are that image. An endpoint that is not certified carries no
// enclosures (no containment claim). The alpha-theory number is kept as a
// floating-point diagnostic only. Paths that fail (a singular Jacobian, a
// corrector that does not converge, the step cap) and endpoints that stay
// complex or fail refinement are omitted from the answer.
//
// Every path and every tracker step poll the budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "solver/errors/solver_error.h"

namespace tessaryn::homotopy {

struct HomotopyOpts {
  std::optional<uint64_t> gamma_angle_seed;
  uint64_t max_tracker_steps = 50000;
  double dt_initial = 0.02;
  double dt_min = 1e-8;
  double corrector_tol = 1e-10;
  double refine_tol = 1e-12;
  uint64_t newton_max_iters = 48;
  double dedup_tol = 1e-5;
  uint64_t max_bezout_paths = 20000;
  uint32_t certify_prec_bits = 128;
};

struct CertifiedSolution {
  std::vector<double> coordinates;
  std::vector<ArbBall> enclosures;  // empty unless certified
  double max_residual = 0;
  std::optional<double> smale_alpha;
  bool smale_certified = false;
};

// The kinds of a HomotopyError and their payloads, in kind order.
struct HomotopyErrorFields {
  // Solver (a SolverError, passed on with its own code and text), then
  // E-HOMOTOPY-002 to E-HOMOTOPY-004 in order; Budget is a budget stop
  // (E-BUDGET-00n), passed on unchanged.
  enum class Kind : uint8_t { Solver, BezoutBudgetExceeded, SingularJacobian, TrackerFailed, Budget };

  // The number of paths the start system needs.
  struct BezoutBudgetExceeded {
    uint64_t paths;
    auto fields() const { return std::tie(paths); }
    bool operator==(const BezoutBudgetExceeded&) const = default;
  };
  struct SingularJacobian {
    bool operator==(const SingularJacobian&) const = default;
  };
  // Why no path reached t = 1.
  using TrackerFailed = error_catalog::TextField<struct TrackerFailedTag>;
  using Payload = std::variant<SolverError, BezoutBudgetExceeded, SingularJacobian, TrackerFailed, budget::BudgetError>;
};

// code() is "E-HOMOTOPY-002" .. "004" (the solver error's own code for
// Solver, the refusal's own for Budget); message() "Bézout path budget <n>
// exceeds max_bezout_paths — use mixed-volume starts for large sparse
// systems", "singular Jacobian", "path tracker failed: <reason>", or the
// solver error's or the refusal's text.
class HomotopyError : public error_catalog::FieldedError<HomotopyErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The solver's refusal, for Kind::Solver; nullptr otherwise.
  const SolverError* solver_error() const noexcept { return get_if<SolverError>(); }
  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::homotopy

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::homotopy::HomotopyError::Kind> {
  static constexpr std::string_view codes[] = {"", "E-HOMOTOPY-002", "E-HOMOTOPY-003", "E-HOMOTOPY-004", ""};
};

namespace tessaryn::homotopy {

// What a call tracked: the route, the paths started, the paths that reached
// t = 1, the paths tracked again after a jump and the predictor–corrector
// attempts of all of them.
struct HomotopyStats {
  enum class Route : uint8_t { TotalDegree, Polyhedral };
  Route route = Route::TotalDegree;
  uint64_t paths = 0;
  uint64_t reached = 0;
  uint64_t retracked = 0;
  uint64_t attempts = 0;
  // The distinct endpoints (within dedup_tol) with a coordinate that is not
  // real, which the answer leaves out.
  uint64_t non_real = 0;
  // The endpoints taken for a regular real root already answered with no
  // other root found beside it: two roots closer than the refinement in
  // doubles tells apart (1 and 1 + 10^-8) come out as one, so a root may be
  // missing from the answer.
  uint64_t merged = 0;
  // Every root was found, each certified in a box of its own (one unknown,
  // at higher precision): no solution is missing, whatever the paths did.
  bool complete = false;
};

// The real solutions, sorted by their coordinates. A deficient system of two
// equations in two variables (polyhedral::is_deficient) is budgeted by its
// mixed volume and tracked from its polyhedral start cells; every other
// system from the total-degree start system. `stats`, when given, receives
// what was tracked (it is left alone when the call fails before tracking),
// with the count of the non-real endpoints left out. A stop of the budget
// (a stopped conversion of an equation included) is the Budget error.
std::expected<std::vector<CertifiedSolution>, HomotopyError> solve_numerical(std::span<const ExprId> equations,
                                                                             std::span<const ExprId> vars,
                                                                             const ExprPool& pool,
                                                                             const HomotopyOpts& opts,
                                                                             HomotopyStats* stats = nullptr);

}  // namespace tessaryn::homotopy

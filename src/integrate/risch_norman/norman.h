// The folder src/integrate/risch_norman holds the Risch–Norman ansatz: the ring of generators with
// its exponent lattice, the ansatz and its sparse linear system, the exact sparse solve, the
// assembly and check of the antiderivative; parallel on oneTBB under the caller's budget frame; the
// engine method installed from `src/startup`.
//
// The Risch–Norman ansatz: an elementary integrand becomes a fraction N/D of
// polynomials in one ring of generators (the variable x, exponentials and
// logarithms, made algebraically independent by an exponent lattice and a
// rank test), the antiderivative is posited as (sum c_m m)/D + sum d_j
// log(p_j) over a box of monomials m and a list of logarithm candidates
// p_j, and one sparse linear system over Q for the unknowns is built and
// solved exactly. A candidate is returned only after it differentiates back
// to the integrand (in the ring, or by the antiderivative check).
//
// The heuristic never raises. A decline is an ordinary value with a reason
// and is never a statement that no elementary antiderivative exists.
//
// The independent parts of the work (the derivatives of the candidates,
// their scaling to one denominator, the row updates of each elimination
// step, the final re-check of the equations) run on oneTBB workers. Every
// worker adopts the caller's budget frame and polls it together with the
// process-wide cancel flag; a refusal met on any worker stops the others
// and ends the call with the decline `Stopped`, which carries it. The order of every result is fixed by index, so the
// answer does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::norman {

enum class NormanVerification : std::uint8_t { Exact = 0, Numeric = 1 };

struct NormanDecline {
  enum class Kind : std::uint8_t {
    OutsideRing = 0,
    NotIndependent = 1,
    AnsatzDidNotClose = 2,
    SolverGaveUp = 3,
    SizeCap = 4,
    RingArithmetic = 5,
    GateFailed = 6,
    // The budget (wall clock, steps, memory) or the cancel flag stopped the
    // work; `refusal` is the first stop.
    Stopped = 7,
  };
  Kind kind = Kind::AnsatzDidNotClose;
  std::string text;  // OutsideRing, NotIndependent, SizeCap: the detail
  std::optional<budget::BudgetError> refusal;  // Stopped

  static NormanDecline outside(std::string t) { return {Kind::OutsideRing, std::move(t), {}}; }
  static NormanDecline not_independent(std::string t) { return {Kind::NotIndependent, std::move(t), {}}; }
  static NormanDecline did_not_close() { return {Kind::AnsatzDidNotClose, {}, {}}; }
  static NormanDecline gave_up() { return {Kind::SolverGaveUp, {}, {}}; }
  static NormanDecline size_cap(std::string what) { return {Kind::SizeCap, std::move(what), {}}; }
  static NormanDecline ring_arithmetic() { return {Kind::RingArithmetic, {}, {}}; }
  static NormanDecline gate_failed() { return {Kind::GateFailed, {}, {}}; }
  static NormanDecline stopped(budget::BudgetError e) { return {Kind::Stopped, {}, e}; }

  // The display text of the reason.
  std::string message() const;
};

struct NormanSolved {
  ExprId antiderivative = 0;
  NormanVerification verification = NormanVerification::Exact;
};

using NormanResult = std::expected<NormanSolved, NormanDecline>;

struct NormanOptions {
  // Worker threads; 0 lets oneTBB choose (all cores).
  unsigned threads = 0;
};

NormanResult integrate_parallel_risch(ExprId expr, ExprId var, ExprPool& pool, const NormanOptions& options = {});

// Installs the ansatz as the integration engine's Risch–Norman method.
void install_engine_method() noexcept;

}  // namespace tessaryn::norman

// Internal pieces of the Risch–Norman ansatz (this folder only): the ring,
// the ansatz, the sparse solver and the worker pool wrapper.
#pragma once

#include <tbb/parallel_for.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch_norman/norman.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/multipoly.h"
#include "poly/rational_function.h"

namespace tessaryn::norman {

using poly::Exponents;
using poly::MultiPoly;
using poly::RationalFunction;

inline constexpr std::uint32_t kMaxDepth = 256;
// The largest product of ring elements the conversion computes: 2^20 words
// (8 MiB) of estimated result. FLINT takes about a tenth of a second for one
// of that size and cannot be polled inside it.
inline constexpr std::uint64_t kMaxElementWords = std::uint64_t{1} << 20;

// Runs f(i) for i in [0, n) on the oneTBB workers of the current arena;
// every worker adopts the caller's budget frame and polls it (and the cancel
// flag) before each item. An item answers the budget stop its work met (a
// std::optional<budget::BudgetError>, nothing when it ran through). The
// first refusal, of a poll or of an item, stops the remaining items and is
// kept for the caller.
class Workers {
 public:
  static constexpr std::size_t kInlineBelow = 16;
  // Below this many elementary steps (term or entry operations, as the
  // caller estimates them) the loop stays on the calling thread: the task
  // dispatch and the workers' cold caches would cost more than they save.
  static constexpr std::size_t kParallelWork = std::size_t{1} << 12;
  Workers() : frame_(budget::current_frame()) {}
  template <typename F>
  void for_each(std::size_t n, F&& f) {
    for_each(n, static_cast<std::size_t>(-1), std::forward<F>(f));
  }
  // As above, with `work` the estimated number of elementary steps of the
  // whole loop.
  template <typename F>
  void for_each(std::size_t n, std::size_t work, F&& f) {
    if (stop_.load(std::memory_order_relaxed) || n == 0) return;
    if (n < kInlineBelow || work < kParallelWork) {
      // Too little work to pay for a task dispatch: the calling thread runs
      // the items, with the same polls.
      for (std::size_t i = 0; i < n; ++i) {
        // The calling thread's poll: a refusal already pending on it is the
        // first stop, and the pool's.
        if (auto c = budget::poll(); !c) return note(c.error());
        if (const std::optional<budget::BudgetError> stop = f(i)) return note(*stop);
      }
      return;
    }
    // A refusal already pending on the calling thread is the pool's first
    // stop; the workers poll with check(), which records nothing on them.
    if (auto c = budget::poll(); !c) return note(c.error());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
      budget::AdoptFrame adopt(frame_);
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        if (stop_.load(std::memory_order_relaxed)) return;
        if (auto c = budget::check(); !c) return note(c.error());
        const std::optional<budget::BudgetError> stop = f(i);
        // The polls of the item's callees also recorded its stop in this
        // thread's slot: a worker's slot is emptied into the note, so that
        // no later task on the worker meets it.
        if (auto t = budget::take_refusal()) note(*t);
        if (stop) return note(*stop);
      }
    });
  }
  bool stopped() const noexcept { return stop_.load(); }
  const std::optional<budget::BudgetError>& refusal() const noexcept { return refusal_; }

 private:
  void note(const budget::BudgetError& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!refusal_) refusal_ = e;
    stop_.store(true);
  }
  budget::FrameRef frame_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::optional<budget::BudgetError> refusal_;
};

struct Ring {
  std::vector<ExprId> vars;          // x, exponential generators, logarithm nodes
  std::vector<std::uint8_t> kinds;   // per variable after x: 0 exp, 1 log
  std::vector<ExprId> basis;         // plain atoms, logarithm atoms, then "one"
  std::size_t plain_atoms = 0;
  Integer delta{1};
  std::vector<std::vector<Integer>> rows;
  std::vector<std::size_t> pivots;
  std::vector<ExprId> gen_args;      // theta_i = exp(gen_args[i])
  std::vector<ExprId> log_args;      // l_j = log(log_args[j])
  std::vector<MultiPoly> P;          // d/dx var_i = P[i] / L
  MultiPoly L;
  ExprId var = 0;
};

template <typename T>
using Ok = std::expected<T, NormanDecline>;

// The decline of failed ring arithmetic: its budget stop, else the
// arithmetic's failure.
inline NormanDecline arithmetic_decline(const poly::ConversionError& e) {
  if (const budget::BudgetError* r = e.budget_refusal()) return NormanDecline::stopped(*r);
  return NormanDecline::ring_arithmetic();
}

Ok<Ring> build_ring(ExprId g, ExprId var, ExprPool& pool);
Ok<RationalFunction> to_ring(ExprId e, const Ring& ring, ExprPool& pool, std::uint32_t depth);

MultiPoly monomial(const std::vector<ExprId>& vars, const Exponents& e);
MultiPoly constant(const std::vector<ExprId>& vars, long c);
bool is_constant_one(const MultiPoly& p);
MultiPoly partial_derivative(const MultiPoly& p, std::size_t i);
// L p' for a polynomial p over the ring.
Ok<MultiPoly> derivation_numerator(const MultiPoly& p, const Ring& ring);
// The lcm over ℤ; a budget stop of the gcd or a product as the stop.
Ok<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b);

// One sparse equation: (unknown, coefficient) ascending, no zeros.
struct Row {
  std::vector<std::pair<std::uint32_t, Rational>> entries;
  Rational rhs;
};
struct System {
  std::vector<Row> rows;
  std::size_t unknowns = 0;
};

struct Ansatz {
  std::vector<Exponents> box;
  std::vector<MultiPoly> logs;
  System system;
};
Ok<Ansatz> build_ansatz(const Ring& ring, const MultiPoly& N, const MultiPoly& D, Workers& workers);

enum class SolveOutcome { Solved, Inconsistent, GaveUp, Stopped };
SolveOutcome sparse_solve(const System& s, std::vector<Rational>& solution, Workers& workers);

// The antiderivative of a solved ansatz, simplified; a budget stop of the
// simplification as the stop.
Ok<ExprId> assemble(const Ring& ring, const MultiPoly& D, const Ansatz& a, const std::vector<Rational>& sol,
                    ExprPool& pool);

}  // namespace tessaryn::norman

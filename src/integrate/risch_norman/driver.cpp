// The Risch–Norman driver: nesting guard, simplification, ring, ansatz,
// solve, assembly and the check of the candidate; and the engine method.
#include <tbb/task_arena.h>

#include <unordered_map>

#include "diff/diff.h"
#include "integrate/check.h"
#include "integrate/engine.h"
#include "integrate/risch_norman/internal.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::norman {
namespace {

// Depth of the integrand counted through sums, products, powers and
// function arguments, each node once, with an explicit stack.
bool deeper_than(ExprId root, std::uint32_t limit, const ExprPool& pool) {
  // The first node deeper than the limit ends the walk.
  const auto depth = walk::post_order_compute<std::uint32_t>(
      root, pool,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<std::uint32_t>& memo) -> std::optional<std::uint32_t> {
        std::uint32_t d = 1;
        if (walk::ArithmeticChildren{}(id, n))
          for (ExprId c : n.ids()) d = std::max(d, memo.at(c) + 1);
        if (d > limit) return std::nullopt;
        return d;
      },
      walk::ArithmeticChildren{});
  // A budget stop is not a depth: the refusal pending is reported instead.
  if (!depth) return false;
  return !*depth;
}

// The ring, the ansatz, the solve and the checks for the integrand `expr`
// written as `g` (an equal expression).
NormanResult solve_as(ExprId expr, ExprId g, ExprId var, ExprPool& pool) {
  auto stopped = [&]() -> std::optional<NormanDecline> {
    if (auto s = budget::poll(); !s) return NormanDecline::stopped(s.error());
    return std::nullopt;
  };
  auto ring = build_ring(g, var, pool);
  if (!ring) return std::unexpected(ring.error());
  auto f = to_ring(g, *ring, pool, 0);
  if (!f) return std::unexpected(f.error());
  if (auto s = stopped()) return std::unexpected(*s);
  ExprId F = 0;
  if (f->is_zero()) {
    F = pool.integer_i32(0);
  } else {
    Workers workers;
    auto a = build_ansatz(*ring, f->numer, f->denom, workers);
    if (!a) return std::unexpected(a.error());
    std::vector<Rational> sol;
    switch (sparse_solve(a->system, sol, workers)) {
      case SolveOutcome::Inconsistent:
        return std::unexpected(NormanDecline::did_not_close());
      case SolveOutcome::GaveUp:
        return std::unexpected(NormanDecline::gave_up());
      case SolveOutcome::Stopped:
        return std::unexpected(NormanDecline::stopped(*workers.refusal()));
      case SolveOutcome::Solved:
        break;
    }
    if (sol.size() != a->system.unknowns) return std::unexpected(NormanDecline::did_not_close());
    const Ok<ExprId> assembled = assemble(*ring, f->denom, *a, sol, pool);
    if (!assembled) return std::unexpected(assembled.error());
    F = *assembled;
  }
  // The check: in the ring first, then the antiderivative check. A stop of
  // either is the stop, never a failed check.
  auto d = diff_impl::diff(F, var, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal())
      return std::unexpected(NormanDecline::stopped(*stop));
  } else {
    const auto ds = rules::simplified_or_stop(d->value, pool);
    if (!ds) return std::unexpected(NormanDecline::stopped(ds.error()));
    auto dr = to_ring(*ds, *ring, pool, 0);
    if (!dr && dr.error().kind == NormanDecline::Kind::Stopped) return std::unexpected(dr.error());
    if (dr) {
      auto diffr = RationalFunction::sub(std::move(*dr), *f);
      if (!diffr && diffr.error().budget_refusal()) return std::unexpected(arithmetic_decline(diffr.error()));
      if (diffr && diffr->is_zero()) return NormanSolved{F, NormanVerification::Exact};
    }
  }
  const auto verdict = integrate::antiderivative_verdict_or_stop(F, expr, var, pool);
  if (!verdict) return std::unexpected(NormanDecline::stopped(verdict.error()));
  switch (*verdict) {
    case integrate::Verdict::Exact:
      return NormanSolved{F, NormanVerification::Exact};
    case integrate::Verdict::Numeric:
      return NormanSolved{F, NormanVerification::Numeric};
    case integrate::Verdict::Failed:
      break;
  }
  return std::unexpected(NormanDecline::gate_failed());
}

NormanResult run(ExprId expr, ExprId var, ExprPool& pool) {
  if (deeper_than(expr, kMaxDepth, pool)) return std::unexpected(NormanDecline::size_cap("expression nesting depth"));
  const auto g = rules::simplified_or_stop(expr, pool);
  if (!g) return std::unexpected(NormanDecline::stopped(g.error()));
  if (auto s = budget::poll(); !s) return std::unexpected(NormanDecline::stopped(s.error()));
  NormanResult r = solve_as(expr, *g, var, pool);
  if (r || r.error().kind != NormanDecline::Kind::SizeCap) return r;
  // Exponentials whose arguments have a large common denominator give large
  // powers of the one generator (exp(x)·exp(101x/100) is exp(x/100)^201):
  // with the exponential factors of every product merged into one,
  // exp(u)·exp(v) = exp(u + v) and exp(u)^n = exp(n·u), the integrand may
  // need only small powers. The merged form is tried once; when it does not
  // answer either, the first decline stands.
  const auto merged = rules::simplify_with_rules_or_stop(*g, pool, rules::limit_rules(), SimplifyConfig{});
  if (!merged) return std::unexpected(NormanDecline::stopped(merged.error()));
  if (merged->value == *g) return r;
  NormanResult m = solve_as(expr, merged->value, var, pool);
  if (m || m.error().kind == NormanDecline::Kind::Stopped) return m;
  return r;
}

std::optional<integrate::IntegralResult> engine_method(ExprId expr, ExprId var, ExprPool& pool) {
  auto r = integrate_parallel_risch(expr, var, pool);
  if (r) {
    Derived d;
    d.value = r->antiderivative;
    d.log.steps.push_back(RewriteStep{"risch_norman", expr, r->antiderivative, {}});
    return d;
  }
  if (r.error().kind == NormanDecline::Kind::Stopped && r.error().refusal)
    return std::unexpected(integrate::IntegrationError::stopped(*r.error().refusal));
  return std::nullopt;
}

}  // namespace

std::string NormanDecline::message() const {
  switch (kind) {
    case Kind::OutsideRing:
      return "integrand is outside the exp/log ring: " + text;
    case Kind::NotIndependent:
      return "generators are not certifiably independent: " + text;
    case Kind::AnsatzDidNotClose:
      return "the Risch–Norman ansatz did not close (this is not a non-elementarity result)";
    case Kind::SolverGaveUp:
      return "the linear solver gave up (this is not a statement about the integrand)";
    case Kind::SizeCap:
      return text + " exceeded the size cap";
    case Kind::RingArithmetic:
      return "exact ring arithmetic failed";
    case Kind::GateFailed:
      return "the candidate antiderivative failed the d/dx F = f gate";
    case Kind::Stopped:
      return "the budget stopped the Risch–Norman ansatz: " + (refusal ? refusal->message() : std::string());
  }
  return {};
}

NormanResult integrate_parallel_risch(ExprId expr, ExprId var, ExprPool& pool, const NormanOptions& options) {
  // The arena fixes the number of workers; the calling thread joins it and
  // runs the sequential phases itself.
  const budget::FrameRef frame = budget::current_frame();
  NormanResult out = std::unexpected(NormanDecline::did_not_close());
  auto body = [&] {
    budget::AdoptFrame adopt(frame);
    out = run(expr, var, pool);
  };
  std::optional<budget::BudgetError> pending;
  if (options.threads == 0) {
    body();
    return out;
  }
  tbb::task_arena arena(static_cast<int>(options.threads));
  arena.execute([&] {
    body();
    // The pending refusal belongs to the caller's thread.
    pending = budget::take_refusal();
  });
  if (pending) budget::record_refusal(*pending);
  return out;
}

void install_engine_method() noexcept { integrate::install_risch_norman(&engine_method); }

}  // namespace tessaryn::norman

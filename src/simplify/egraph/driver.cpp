#include "simplify/egraph/driver.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "ball/predicate.h"
#include "base/panic.h"
#include "budget/budget.h"
#include "simplify/egraph/fold.h"
#include "simplify/egraph/prepared.h"
#include "simplify/egraph/program.h"
#include "simplify/egraph/translate.h"
#include "simplify/engine.h"

namespace tessaryn::egraph {

// --- the cache of prepared e-graphs -----------------------------------------------------

namespace {

struct PreparedCache {
  std::unordered_map<std::string, EGraph> entries;
  bool busy = false;
};

PreparedCache& thread_cache() {
  thread_local PreparedCache cache;
  return cache;
}

// Marks the cache in use for a scope; a nested use is a broken invariant.
class CacheUse {
 public:
  explicit CacheUse(PreparedCache& c) : c_(c) {
    if (c_.busy) panic("prepared e-graph cache used re-entrantly");
    c_.busy = true;
  }
  ~CacheUse() { c_.busy = false; }
  CacheUse(const CacheUse&) = delete;
  CacheUse& operator=(const CacheUse&) = delete;

 private:
  PreparedCache& c_;
};

}  // namespace

std::expected<EGraph, EngineError> prepared_egraph(const std::string& prelude) {
  PreparedCache& cache = thread_cache();
  {
    CacheUse use(cache);
    if (auto it = cache.entries.find(prelude); it != cache.entries.end()) return it->second;
  }
  EGraph g;
  g.forbid_file_access();
  auto ran = g.run_program_text(std::nullopt, prelude);
  if (!ran) return std::unexpected(std::move(ran.error()));
  CacheUse use(cache);
  if (cache.entries.size() >= kPreparedCacheEntries) cache.entries.clear();
  cache.entries.emplace(prelude, g);
  return g;
}

std::size_t prepared_cache_size() {
  PreparedCache& cache = thread_cache();
  CacheUse use(cache);
  return cache.entries.size();
}

void clear_prepared_cache() {
  PreparedCache& cache = thread_cache();
  CacheUse use(cache);
  cache.entries.clear();
}

// --- subterms and the zero test ---------------------------------------------------------

void collect_subterms(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId>& out,
                      std::vector<ExprId>* order) {
  const auto add = [&](ExprId id) {
    if (!out.insert(id).second) return false;
    if (order != nullptr) order->push_back(id);
    return true;
  };
  if (!add(expr)) return;
  std::vector<ExprId> stack{expr};
  // Written out: the order (each node's children listed when the node is
  // reached) is part of the result, and `out` is shared with the caller.
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    for (ExprId c : pool.node(id).ids())
      if (add(c)) stack.push_back(c);
  }
}

std::uint8_t decide_zero(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: return n.integer().is_zero() ? kZero : kNonZero;
    case Kind::Rational: return n.rational().is_zero() ? kZero : kNonZero;
    case Kind::Float:
      if (n.flt().is_nan()) return kUndecided;
      return n.flt().is_zero() ? kZero : kNonZero;
    case Kind::Symbol:
      if (n.domain() == Domain::Positive || n.domain() == Domain::NonZero) return kNonZero;
      break;
    default: break;
  }
  // Only a rigorous decision counts: exact arithmetic or ball enclosures.
  ExprPool& p = const_cast<ExprPool&>(pool);
  const ExprId zero = p.integer_i32(0);
  const ExprId args[] = {e, zero};
  switch (eval_const::decide_predicate(PredicateKind::Ne, args, pool)) {
    case eval_const::kTrue: return kNonZero;
    case eval_const::kFalse: return kZero;
    default: return kUndecided;
  }
}

std::expected<std::uint8_t, budget::BudgetError> is_zero(ExprPool& pool, ExprId expr) {
  const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(expr, pool);
  if (!simplified) return std::unexpected(simplified.error());
  return decide_zero(pool, *simplified);
}

namespace {

// --- the guard ---------------------------------------------------------------------------

enum class BaseClass : std::uint8_t { NonZero, Zero, Test };

// The classification of a power's base without the zero test: symbols,
// nonzero numbers and NaN are taken as nonzero, numeric zeros as zero.
BaseClass classify_base(const ExprPool& pool, ExprId base) {
  const ExprData& n = pool.node(base);
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Rational: return BaseClass::NonZero;
    case Kind::Integer: return n.integer().is_zero() ? BaseClass::Zero : BaseClass::NonZero;
    case Kind::Float: return n.flt().is_zero() ? BaseClass::Zero : BaseClass::NonZero;
    default: return BaseClass::Test;
  }
}

// The sign of a numeric exponent: -1, 0, 1; 2 for NaN or a non-number.
int numeric_sign(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: return n.integer().sign();
    case Kind::Rational: return n.rational().sign();
    case Kind::Float:
      if (n.flt().is_nan()) return 2;
      return n.flt().is_zero() ? 0 : (n.flt().sign_bit() ? -1 : 1);
    default: return 2;
  }
}

struct GuardOutcome {
  bool zero_pole = false;        // a zero base under a negative exponent: leave it to the rewrite engine
  bool cancel_inverses = true;   // every base that may meet x·x^-1 is known to be nonzero
};

// Looks at every power reachable from the expression. A power whose
// exponent is a negative number has its base classified (zero test for
// compound bases); so has a power whose exponent is a sum, product, power or
// function application, since the engine may rewrite such an exponent to
// -1. A zero base under a
// negative numeric exponent declines the engine; a base that is zero or
// undecided elsewhere drops the cancellation rewrites. A budget refusal of
// the rewrite engine's run over the bases is the answer.
std::expected<GuardOutcome, budget::BudgetError> guard(const std::vector<ExprId>& nodes, ExprPool& pool) {
  GuardOutcome out;
  struct Pending {
    ExprId base;
    bool negative;  // under a negative numeric exponent
  };
  std::vector<Pending> tests;
  for (ExprId id : nodes) {
    const ExprData& n = pool.node(id);
    if (n.kind() != Kind::Pow) continue;
    const int s = numeric_sign(pool, n.exp());
    // Only a negative number, or an exponent the engine can rewrite (a
    // structural one), can stand as -1 in the e-graph.
    if (s == 0 || s == 1) continue;
    if (s == 2 && !is_structural(node_view(pool, n.exp()).kind)) continue;
    const bool negative = s == -1;
    switch (classify_base(pool, n.base())) {
      case BaseClass::NonZero: break;
      case BaseClass::Zero:
        if (negative) out.zero_pole = true;
        out.cancel_inverses = false;
        break;
      case BaseClass::Test: tests.push_back({n.base(), negative}); break;
    }
  }
  if (out.zero_pole || tests.empty()) return out;
  std::vector<ExprId> bases;
  bases.reserve(tests.size());
  for (const Pending& t : tests) bases.push_back(t.base);
  // One rewrite-engine run over all bases (one memo shared by them).
  std::expected<std::vector<Derived>, budget::BudgetError> simplified =
      ::tessaryn::engine::simplify_batch_or_stop(bases, pool);
  if (!simplified) return std::unexpected(std::move(simplified.error()));
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::uint8_t v = decide_zero(pool, (*simplified)[i].value);
    if (v == kNonZero) continue;
    out.cancel_inverses = false;
    if (v == kZero && tests[i].negative) {
      out.zero_pole = true;
      return out;
    }
  }
  return out;
}

Derived unchanged(ExprId expr) { return Derived{{}, expr}; }

// The engine's stop as the driver's: the engine answers its refusal without
// recording it, and the driver's stops, like the rewrite engine's, are left
// in the thread's pending slot as well (as a poll leaves its refusal).
std::unexpected<budget::BudgetError> engine_stop(const budget::BudgetError& refusal) {
  budget::record_refusal(refusal);
  return std::unexpected(refusal);
}

// The engine's answer for the schedule, converted back; nothing when the
// engine failed; the engine's budget refusal when it stopped.
std::expected<std::optional<ExprId>, budget::BudgetError> run_engine(const std::string& prelude,
                                                                     const std::string& schedule, ExprPool& pool,
                                                                     const SexprContext& ctx) {
  auto prepared = prepared_egraph(prelude);
  if (!prepared) {
    if (auto* b = prepared.error().get_if<EngineError::Budget>()) return engine_stop(b->refusal);
    return std::nullopt;
  }
  EGraph g = std::move(*prepared);
  g.disable_messages();
  auto ran = g.run_program_text(std::nullopt, schedule);
  if (!ran) {
    if (auto* b = ran.error().get_if<EngineError::Budget>()) return engine_stop(b->refusal);
    return std::nullopt;
  }
  const std::optional<ExtractReport>& report = g.extract_report();
  if (!report || report->kind != ExtractReport::Kind::Best || !report->termdag) return std::nullopt;
  TermMemo memo;
  Converted c = term_to_expr(*report->termdag, report->term, pool, ctx.names, memo);
  if (!c.ok) return std::nullopt;
  return c.id;
}

// --- the driver --------------------------------------------------------------------------

}  // namespace

std::expected<Derived, budget::BudgetError> simplify_egraph_or_stop(ExprId expr, ExprPool& pool,
                                                                    const EgraphConfig& config) {
  // Inputs the engine must not see go to the rewrite engine.
  if (!pool.is_commutative(expr) || pool.mentions_nonfinite(expr)) return rules::simplify_or_stop(expr, pool);
  absl::flat_hash_set<ExprId> reachable;
  std::vector<ExprId> nodes;
  collect_subterms(expr, pool, reachable, &nodes);
  const std::expected<GuardOutcome, budget::BudgetError> g = guard(nodes, pool);
  if (!g) return std::unexpected(g.error());
  if (g->zero_pole) return rules::simplify_or_stop(expr, pool);

  if (config.node_limit && reachable.size() > *config.node_limit) {
    Derived d = unchanged(expr);
    d.log.steps.push_back(RewriteStep{"egraph_node_limit_exceeded", expr, expr, {}});
    return d;
  }
  if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());

  // The program.
  SexprContext ctx(pool);
  std::string root, lets;
  if (has_shared_structure(pool, expr)) {
    LetMemo memo;
    expr_to_sexpr_shared(ctx, expr, root, memo, lets);
  } else {
    expr_to_sexpr(ctx, expr, root);
  }
  const std::string prelude = prelude_text(prelude_options(config, g->cancel_inverses));
  const std::string schedule = schedule_text(config, lets, root);
  lets.clear();
  lets.shrink_to_fit();

  ExprId extracted = expr;
  const std::expected<std::optional<ExprId>, budget::BudgetError> engine_answer =
      run_engine(prelude, schedule, pool, ctx);
  if (!engine_answer) return std::unexpected(engine_answer.error());
  if (*engine_answer) extracted = **engine_answer;

  FoldMemo powers, terms, basic;
  Folded result = fold_integer_powers_memo(extracted, pool, powers);
  if (result) result = merge_like_terms_memo(*result, pool, terms);
  if (result) result = fold_basic_memo(*result, pool, basic);
  if (!result) return std::unexpected(result.error());

  Derived d = unchanged(*result);
  if (*result != expr) d.log.steps.push_back(RewriteStep{"egraph_simplify", expr, *result, {}});
  return d;
}

}  // namespace tessaryn::egraph

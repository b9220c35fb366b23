// The parallel simplifiers (fork-join and level-scheduled), the choice
// between them, and how a budget stops them on every thread.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "kernel/pool_file.h"
#include "kernel/stack_guard.h"
#include "kernel/walk.h"
#include "sampling.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/parallel.h"
#include "simplify/rules.h"
#include "simplify/strategy.h"

namespace tessaryn::parallel_test {
namespace {

using sampling::C;
using Driver = std::function<std::expected<Derived, budget::BudgetError>(ExprId, ExprPool&)>;
using testing_support::unstopped;

// Runs `fn` inside an arena of `threads` worker threads.
template <class F>
auto in_arena(int threads, F&& fn) {
  tbb::task_arena arena(threads);
  return arena.execute(std::forward<F>(fn));
}

struct Drivers {
  const char* name;
  Driver run;
};
const Drivers kDrivers[] = {
    {"simplify_par", [](ExprId e, ExprPool& p) { return rules::simplify_par_or_stop(e, p); }},
    {"simplify_redex", [](ExprId e, ExprPool& p) { return redex::simplify_redex_or_stop(e, p); }},
    {"simplify_auto", [](ExprId e, ExprPool& p) { return dispatch::simplify_auto_or_stop(e, p); }},
};

// Random expressions that give the default rules work at every level:
// like terms, neutral elements, numbers to fold, powers of products,
// functions of foldable arguments; sums wide enough to fork.
struct Gen {
  ExprPool& p;
  std::mt19937_64 rng;
  std::vector<ExprId> syms;
  int pick(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
  ExprId n(int v) { return p.integer_i32(v); }
  ExprId atom() {
    switch (pick(4)) {
      case 0: return n(pick(7) - 3);
      case 1: return p.rational_i32(1 + pick(4), 3);
      default: return syms[pick(static_cast<int>(syms.size()))];
    }
  }
  ExprId expr(int depth) {
    if (depth == 0) return atom();
    const ExprId a = expr(depth - 1), b = expr(depth - 1);
    switch (pick(10)) {
      case 0: return p.add({a, b});
      case 1: return p.add({a, p.mul({n(-1), b})});
      case 2: return p.mul({a, b});
      case 3: return p.add({p.mul({a, a}), p.mul({b, n(0)}), a});
      case 4: return p.pow(a, n(pick(4)));
      case 5: return p.func(pick(2) ? "sin" : "exp", {p.add({a, n(0)})});
      case 6: return p.add({a, b, a, n(2), p.mul({n(-1), b}), p.mul({n(3), a})});
      case 7: return p.func("sqrt", {p.mul({a, a})});
      case 8: return p.mul({p.pow(a, n(2)), p.pow(a, n(-1)), b, n(1)});
      default: return p.add({p.mul({n(2), a}), p.mul({n(3), b}), p.mul({n(-2), a}), b, n(0)});
    }
  }
  // A sum of `terms` random subterms.
  ExprId wide(int terms, int depth) {
    std::vector<ExprId> t;
    for (int i = 0; i < terms; ++i) t.push_back(expr(1 + pick(depth)));
    return p.add(std::move(t));
  }
};

bool close(C a, C b) { return std::abs(a - b) <= 1e-9 * (1 + std::abs(a)); }

// Every driver, on 1 and on 8 threads, gives a value equal to the input and
// to the sequential engine's value at random real points.
TEST(ParallelSimplify, ValuesAgreeWithTheSequentialEngine) {
  ExprPool p;
  Gen g{p, std::mt19937_64(1215), {p.symbol("x", Domain::Real), p.symbol("y", Domain::Real),
                                   p.symbol("t", Domain::Real)}};
  std::mt19937_64 pts(99);
  std::uniform_real_distribution<double> U(-2.0, 2.0);
  int compared = 0;
  for (int e = 0; e < 120; ++e) {
    const ExprId in = e % 3 == 0 ? g.expr(1 + g.pick(4)) : g.wide(2 + g.pick(40), 3);
    const Derived seq = rules::simplify(in, p);
    ASSERT_TRUE(rules::simplify(seq.value, p).log.empty());
    for (const Drivers& d : kDrivers) {
      for (int threads : {1, 8}) {
        const Derived par = unstopped(in_arena(threads, [&] { return d.run(in, p); }));
        ASSERT_FALSE(budget::stopped()) << d.name;
        // A fixpoint of the rules, as the engine's value is: nothing is
        // left unrewritten (a node wrongly taken as settled would be).
        EXPECT_TRUE(rules::simplify(par.value, p).log.empty())
            << d.name << ": " << to_plain_string(p, in) << " -> " << to_plain_string(p, par.value) << "\n"
            << rules::simplify(par.value, p).log.fmt(p);
        for (int k = 0; k < 3; ++k) {
          sampling::Point pt;
          for (ExprId s : g.syms) pt[s] = C(U(pts), 0);
          sampling::out_of_range = false;
          auto a = sampling::value(p, in, pt);
          auto b = sampling::value(p, seq.value, pt);
          auto c = sampling::value(p, par.value, pt);
          ASSERT_TRUE(a && b && c) << d.name << ": " << to_plain_string(p, in);
          if (sampling::out_of_range || !sampling::finite(*a)) continue;
          ++compared;
          EXPECT_TRUE(close(*a, *c) && close(*b, *c))
              << d.name << " on " << threads << " threads: " << to_plain_string(p, in) << " -> "
              << to_plain_string(p, par.value) << " (sequential " << to_plain_string(p, seq.value) << ")";
        }
      }
    }
  }
  EXPECT_GT(compared, 1500);
}

// An expression's text with the operands of every sum and commutative
// product sorted by their own texts: equal for expressions that differ only
// in the id order of those operands (ids depend on creation order).
std::string canonical_text(const ExprPool& p, ExprId id) {
  const ExprData& n = p.node(id);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      std::vector<std::string> parts;
      bool commutative = true;
      for (ExprId a : n.args()) {
        parts.push_back(canonical_text(p, a));
        commutative &= p.is_commutative(a);
      }
      if (commutative) std::sort(parts.begin(), parts.end());
      std::string out = n.kind() == Kind::Add ? "Add[" : "Mul[";
      for (const std::string& t : parts) out += t + ",";
      return out + "]";
    }
    case Kind::Pow: return "Pow[" + canonical_text(p, n.base()) + "," + canonical_text(p, n.exp()) + "]";
    case Kind::Func: {
      std::string out = std::string(n.name()) + "[";
      for (ExprId a : n.args()) out += canonical_text(p, a) + ",";
      return out + "]";
    }
    default: return to_plain_string(p, id);
  }
}

// The level-scheduled log: on one pool, repeated runs on 1, 2 and 8
// threads give the same text; on fresh pools built alike, the same steps
// (rule, before, after) in the same order, up to the id order of the
// operands of sums and products.
TEST(ParallelSimplify, LevelScheduledLogDoesNotDependOnThreads) {
  auto inputs = [](ExprPool& p) {
    Gen g{p, std::mt19937_64(7), {p.symbol("x", Domain::Real), p.symbol("y", Domain::Real)}};
    std::vector<ExprId> in;
    for (int e = 0; e < 30; ++e) in.push_back(g.wide(12 + g.pick(30), 3));
    return in;
  };
  auto canonical_log = [&](int threads) {
    ExprPool p;
    std::vector<std::string> lines;
    for (ExprId in : inputs(p)) {
      const Derived d = in_arena(threads, [&] { return unstopped(redex::simplify_redex_or_stop(in, p)); });
      for (const RewriteStep& s : d.log.steps) {
        lines.push_back(std::string(s.rule) + ": " + canonical_text(p, s.before) + " -> " +
                        canonical_text(p, s.after));
      }
      lines.push_back("=> " + canonical_text(p, d.value));
    }
    return lines;
  };
  const std::vector<std::string> one = canonical_log(1);
  EXPECT_GT(one.size(), 1000u);
  EXPECT_EQ(canonical_log(8), one);
  EXPECT_EQ(canonical_log(2), one);

  ExprPool p;
  const std::vector<ExprId> in = inputs(p);
  auto texts = [&](int threads) {
    std::string text;
    for (ExprId e : in) {
      const Derived d = in_arena(threads, [&] { return unstopped(redex::simplify_redex_or_stop(e, p)); });
      text += d.log.fmt(p) + "\n=> " + to_plain_string(p, d.value) + "\n";
    }
    return text;
  };
  const std::string first = texts(8);
  EXPECT_EQ(texts(1), first);
  EXPECT_EQ(texts(2), first);
  EXPECT_EQ(texts(8), first);
}

// Sums wide enough that the collection of like terms splits its loops
// across the fork-join threads: like terms with rational coefficients,
// groups that cancel to zero, numbers, functions, duplicated operands.
ExprId wide_like_terms(ExprPool& p, std::mt19937_64& rng, int operands) {
  std::vector<ExprId> x;
  for (int i = 0; i < 12; ++i) x.push_back(p.symbol("w" + std::to_string(i), Domain::Real));
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  std::vector<ExprId> terms;
  for (int k = 0; k < operands; ++k) {
    const ExprId c = p.rational_i32(pick(7) - 3, 1 + pick(3));
    const ExprId m = p.mul({x[pick(12)], x[pick(12)]});
    switch (pick(6)) {
      case 0: terms.push_back(p.mul({c, m, p.integer_i32(1)})); break;
      case 1: terms.push_back(p.mul({c, p.func("sin", {x[pick(12)]})})); break;
      case 2: terms.push_back(p.rational_i32(pick(9) - 4, 1 + pick(4))); break;
      case 3: terms.push_back(p.add({m, p.mul({p.integer_i32(-1), m})})); break;
      default: terms.push_back(p.mul({c, m}));
    }
    if (pick(20) == 0) terms.push_back(terms.back());
  }
  return p.add(std::move(terms));
}

// On wide sums the fork-join value is the sequential engine's (the same
// node, on one pool, after the engine ran; the same text up to the id order
// of operands on a fresh pool), with the same steps; the level-scheduled
// driver, which keeps the rules' loops on their thread, writes the same log
// text on fresh pools for every thread count.
TEST(ParallelSimplify, WideSumsAgreeWithTheSequentialEngine) {
  for (uint64_t seed : {3u, 17u, 29u}) {
    const int operands = 1500 + static_cast<int>(seed) * 97;
    for (int threads : {1, 8}) {
      ExprPool p;
      std::mt19937_64 rng(seed);
      const ExprId in = wide_like_terms(p, rng, operands);
      ASSERT_GE(p.node(in).args().size(), static_cast<std::size_t>(rules::kWideLoopItems));
      const Derived par = in_arena(threads, [&] { return unstopped(rules::simplify_par_or_stop(in, p)); });
      const Derived seq = rules::simplify(in, p);
      ASSERT_FALSE(budget::stopped());
      EXPECT_EQ(par.value, seq.value) << threads << " threads, seed " << seed;
      EXPECT_TRUE(rules::simplify(par.value, p).log.empty());
      auto step_set = [](const Derived& d) {
        std::vector<std::tuple<std::string, ExprId, ExprId>> v;
        for (const RewriteStep& s : d.log.steps) v.emplace_back(std::string(s.rule), s.before, s.after);
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
      };
      EXPECT_EQ(step_set(par), step_set(seq));
      // The collection at the wide node leaves no like terms behind, and
      // the value is the input's at random points.
      bool collected_wide = false;
      for (const RewriteStep& s : par.log.steps) {
        if (s.rule != "collect_add_terms" || p.node(s.before).args().size() < rules::kWideLoopItems) continue;
        collected_wide = true;
        // On a thread of its own: the collection's memory of the sums it
        // built is per thread.
        bool again = true;
        std::thread([&] { again = rules::collect_add_terms().apply(s.after, p).has_value(); }).join();
        EXPECT_FALSE(again) << to_plain_string(p, s.after);
      }
      EXPECT_TRUE(collected_wide);
      std::mt19937_64 pts(seed);
      std::uniform_real_distribution<double> U(-2.0, 2.0);
      sampling::Point pt;
      for (int i = 0; i < 12; ++i) pt[p.symbol("w" + std::to_string(i), Domain::Real)] = C(U(pts), 0);
      const auto a = sampling::value(p, in, pt), b = sampling::value(p, par.value, pt);
      ASSERT_TRUE(a && b);
      EXPECT_TRUE(close(*a, *b)) << *a << " vs " << *b;

      ExprPool q;
      std::mt19937_64 rng2(seed);
      const ExprId in2 = wide_like_terms(q, rng2, operands);
      const Derived seq2 = rules::simplify(in2, q);
      EXPECT_EQ(canonical_text(q, seq2.value), canonical_text(p, par.value));
    }
    auto level_text = [&](int threads) {
      ExprPool p;
      std::mt19937_64 rng(seed);
      const ExprId in = wide_like_terms(p, rng, operands);
      const Derived d = in_arena(threads, [&] { return unstopped(redex::simplify_redex_or_stop(in, p)); });
      return d.log.fmt(p) + "\n=> " + to_plain_string(p, d.value);
    };
    const std::string one = level_text(1);
    EXPECT_EQ(level_text(8), one);
    EXPECT_EQ(level_text(2), one);
  }
}

// An input of tens of thousands of distinct nodes under a narrow root:
// the fork-join memo outgrows its first table in the first pass (entries
// go to the locked shards), is rebuilt larger between passes, and keeps
// the settled entries across the rebuild. Run again in the same pool, a
// run meets every node already interned. The value is the sequential
// engine's, the same node.
TEST(ParallelSimplify, LargeInputsUnderANarrowRootAgreeWithTheSequentialEngine) {
  for (uint64_t seed : {5u, 41u}) {
    ExprPool p;
    Gen g{p, std::mt19937_64(seed), {}};
    for (int i = 0; i < 12; ++i) g.syms.push_back(p.symbol("z" + std::to_string(i), Domain::Real));
    const ExprId in =
        p.mul({p.func("exp", {g.wide(2500, 4)}), p.add({p.func("sin", {g.wide(2500, 4)}), g.wide(3000, 3)})});
    ASSERT_GT(p.len(), 20000u);
    const Derived seq = rules::simplify(in, p);
    for (int threads : {1, 8, 8}) {
      const Derived par = in_arena(threads, [&] { return unstopped(rules::simplify_par_or_stop(in, p)); });
      ASSERT_FALSE(budget::stopped());
      EXPECT_EQ(par.value, seq.value) << threads << " threads, seed " << seed;
      EXPECT_TRUE(rules::simplify(par.value, p).log.empty());
    }
  }
}

// The fork-join workers take their new ids in blocks of their own. After
// runs on 8 threads in a fresh pool every node's id is still above its
// children's, and the pool file of the pool (which leaves the unused ids
// out) loads into a pool where the value has the same text and is still a
// fixpoint of the rules.
TEST(ParallelSimplify, ForkJoinRunsKeepThePoolSound) {
  ExprPool p;
  Gen g{p, std::mt19937_64(77), {p.symbol("x", Domain::Real), p.symbol("y", Domain::Real)}};
  const ExprId in = g.wide(3000, 4);
  const Derived par = in_arena(8, [&] { return unstopped(rules::simplify_par_or_stop(in, p)); });
  ASSERT_FALSE(budget::stopped());
  const ExprId with_z = p.add({in, p.symbol("z", Domain::Real)});
  const Derived again = in_arena(8, [&] { return unstopped(rules::simplify_par_or_stop(with_z, p)); });
  std::vector<ExprId> position(p.claimed_ids(), 0);
  ExprId next = 0;
  for (ExprId id = 0; id < p.claimed_ids(); ++id) {
    if (!p.contains_id(id)) continue;
    position[id] = next++;
    for (ExprId c : p.node(id).ids()) ASSERT_LT(c, id);
  }
  ASSERT_EQ(next, p.len());
  const std::string bytes = pool_persist::pool_file_bytes(p);
  pool_persist::MemorySource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  auto q = pool_persist::load_pool_source(src);
  ASSERT_TRUE(q.has_value());
  ASSERT_EQ((*q)->len(), p.len());
  for (ExprId v : {par.value, again.value}) {
    EXPECT_EQ(to_plain_string(**q, position[v]), to_plain_string(p, v));
    EXPECT_TRUE(rules::simplify(position[v], **q).log.empty());
  }
}

TEST(ParallelSimplify, SmallShapesAndPassLimit) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  for (const Drivers& d : kDrivers) {
    const Derived r = unstopped(d.run(x, p));
    EXPECT_EQ(r.value, x) << d.name;
    EXPECT_TRUE(r.log.empty()) << d.name;
  }
  // No pass at all: the fact stage still runs (q is Positive, so sqrt(q^2)
  // becomes q there), as in the engine.
  const ExprId q = p.symbol("q", Domain::Positive);
  const ExprId in = p.add({p.func("sqrt", {p.pow(q, p.integer_i32(2))}), p.mul({x, p.integer_i32(0)})});
  SimplifyConfig none;
  none.max_iterations = 0;
  const Derived seq = rules::simplify_with_rules(in, p, rules::default_rules(none), none);
  const Derived fj = unstopped(rules::simplify_fork_join_or_stop(in, p, none));
  const Derived ls = unstopped(redex::simplify_level_scheduled_or_stop(in, p, none));
  EXPECT_NE(seq.value, in);
  EXPECT_EQ(fj.value, seq.value);
  EXPECT_EQ(ls.value, seq.value);
  EXPECT_EQ(fj.log.fmt(p), seq.log.fmt(p));
  EXPECT_EQ(ls.log.fmt(p), seq.log.fmt(p));
}

// Sums of four or more operands fork, three do not; levels of eight or more
// nodes run in parallel, seven do not.
TEST(ParallelSimplify, ForkThresholds) {
  ExprPool p;
  std::vector<ExprId> s;
  for (int i = 0; i < 8; ++i) s.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
  auto forks = [&](const Driver& d, ExprId e) {
    const uint64_t before = simplify::fork_count();
    (void)d(e, p);
    return simplify::fork_count() - before;
  };
  const Driver fj = [](ExprId e, ExprPool& pl) { return rules::simplify_par_or_stop(e, pl); };
  const Driver ls = [](ExprId e, ExprPool& pl) { return redex::simplify_redex_or_stop(e, pl); };
  auto sum = [&](int k) { return p.add(std::vector<ExprId>(s.begin(), s.begin() + k)); };
  EXPECT_EQ(forks(fj, sum(3)), 0u);
  EXPECT_GE(forks(fj, sum(4)), 1u);
  // Seven symbols and their sum: levels of 7 and 1 nodes.
  EXPECT_EQ(forks(ls, sum(7)), 0u);
  EXPECT_GE(forks(ls, sum(8)), 1u);
}

// The stopping state reaches every worker and every segment: a step limit,
// a deadline and the cancel flag each end the run with the refusal as its
// stop, also left in the calling thread's slot, and no worker keeps a
// refusal for later runs.
TEST(ParallelSimplify, BudgetStopsReachEveryWorker) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  std::vector<ExprId> terms;
  for (int i = 0; i < 3000; ++i) {
    const ExprId yi = p.symbol("y" + std::to_string(i), Domain::Real);
    terms.push_back(p.add({p.mul({x, p.integer_i32(i % 11)}), p.mul({yi, p.integer_i32(0)}), p.func("sin", {yi})}));
  }
  const ExprId wide = p.add(terms);
  const uint64_t nodes = unstopped(dispatch::dag_shape_or_stop(wide, p)).nodes;
  for (const Drivers& d : kDrivers) {
    // Steps of all threads count against the caller's frame.
    budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
    const Derived full = unstopped(in_arena(8, [&] { return d.run(wide, p); }));
    const uint64_t taken = budget::current_frame().steps_taken();
    budget::pop_budget();
    ASSERT_FALSE(budget::stopped()) << d.name;
    EXPECT_GE(taken, nodes) << d.name;

    budget::push_budget(budget::Budget{.max_steps = 500});
    std::expected<Derived, budget::BudgetError> stopped = in_arena(8, [&] { return d.run(wide, p); });
    budget::pop_budget();
    std::optional<budget::BudgetError> r = budget::take_refusal();
    ASSERT_TRUE(r) << d.name;
    ASSERT_FALSE(stopped.has_value()) << d.name;
    EXPECT_EQ(stopped.error(), *r) << d.name;
    EXPECT_EQ(r->kind(), budget::BudgetError::Kind::Steps) << d.name;

    // After the stop the same workers run an unlimited call to its end.
    const Derived again = unstopped(in_arena(8, [&] { return d.run(wide, p); }));
    EXPECT_FALSE(budget::take_refusal()) << d.name;
    EXPECT_EQ(again.value, full.value) << d.name;

    budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
    stopped = in_arena(8, [&] { return d.run(wide, p); });
    budget::pop_budget();
    r = budget::take_refusal();
    ASSERT_TRUE(r) << d.name;
    ASSERT_FALSE(stopped.has_value()) << d.name;
    EXPECT_EQ(stopped.error(), *r) << d.name;
    EXPECT_EQ(r->kind(), budget::BudgetError::Kind::WallClock) << d.name;
  }
}

TEST(ParallelSimplify, CancelDuringARunStopsIt) {
  const Driver fj = [](ExprId e, ExprPool& pl) { return rules::simplify_par_or_stop(e, pl); };
  const Driver ls = [](ExprId e, ExprPool& pl) { return redex::simplify_redex_or_stop(e, pl); };
  for (const Driver& d : {fj, ls}) {
    // A fresh pool each time, so the run has all of its work still to do.
    ExprPool q;
    const ExprId xx = q.symbol("x", Domain::Real);
    std::vector<ExprId> t;
    for (int i = 0; i < 300000; ++i) {
      t.push_back(q.mul({q.func("sin", {q.mul({xx, q.integer_i32(i % 13)})}), q.integer_i32(i % 7), xx, xx}));
    }
    const ExprId e = q.add(t);
    std::atomic<bool> started{false};
    std::thread canceller([&] {
      while (!started.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      budget::request_cancel();
    });
    started = true;
    const std::expected<Derived, budget::BudgetError> stopped = in_arena(8, [&] { return d(e, q); });
    canceller.join();
    budget::clear_cancel();
    std::optional<budget::BudgetError> r = budget::take_refusal();
    ASSERT_TRUE(r);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), *r);
    EXPECT_EQ(r->kind(), budget::BudgetError::Kind::Cancelled);
  }
}

// A deep chain: the fork-join recursion moves onto stack segments, the
// segments stop on the caller's step limit, and unlimited runs agree with
// the engine.
TEST(ParallelSimplify, DeepChainsRunOnSegments) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  ExprId chain = p.add({x, x});
  for (int i = 0; i < 3000; ++i) chain = p.func(i % 2 ? "sin" : "exp", {chain});
  const Derived seq = rules::simplify(chain, p);
  const uint64_t before = stack::segments_started();
  const Derived fj = unstopped(rules::simplify_par_or_stop(chain, p));
  EXPECT_GT(stack::segments_started(), before);
  EXPECT_EQ(fj.value, seq.value);
  EXPECT_EQ(fj.log.fmt(p), seq.log.fmt(p));
  const Derived ls = unstopped(redex::simplify_redex_or_stop(chain, p));
  EXPECT_EQ(ls.value, seq.value);
  EXPECT_FALSE(budget::stopped());

  for (const Drivers& d : kDrivers) {
    ExprPool q;
    const ExprId y = q.symbol("y", Domain::Real);
    ExprId c = q.add({y, y});
    for (int i = 0; i < 3000; ++i) c = q.func("sin", {c});
    budget::push_budget(budget::Budget{.max_steps = 1500});
    const std::expected<Derived, budget::BudgetError> stopped = d.run(c, q);
    budget::pop_budget();
    std::optional<budget::BudgetError> r = budget::take_refusal();
    ASSERT_TRUE(r) << d.name;
    ASSERT_FALSE(stopped.has_value()) << d.name;
    EXPECT_EQ(stopped.error(), *r) << d.name;
    EXPECT_EQ(r->kind(), budget::BudgetError::Kind::Steps) << d.name;
  }
}

// The fork-join simplifier run from a worker thread of the pool, with the
// calling thread outside the arena: every deep operand is rewritten on a
// worker, whose own guard record hands it to a segment of its own, and the
// result is the engine's.
TEST(ParallelSimplify, DeepOperandsOnWorkerThreadsMoveToTheirOwnSegments) {
  const struct {
    int chains;   // operands of the sum (1: the chain alone)
    int depth;    // applications of sin in each
    int workers;  // threads of the arena, none of them the caller
  } cases[] = {{1, 3000, 2}, {8, 1500, 1}, {8, 1500, 4}, {16, 900, 8}};
  for (const auto& c : cases) {
    ExprPool p;
    std::vector<ExprId> chains;
    for (int i = 0; i < c.chains; ++i) {
      const ExprId xi = p.symbol("x" + std::to_string(i), Domain::Real);
      ExprId e = p.add({xi, xi});
      for (int k = 0; k < c.depth; ++k) e = p.func("sin", {e});
      chains.push_back(e);
    }
    const ExprId in = c.chains == 1 ? chains[0] : p.add(chains);
    const Derived seq = rules::simplify(in, p);

    const std::thread::id caller = std::this_thread::get_id();
    const uint64_t caller_before = stack::segments_started();
    std::thread::id worker;
    uint64_t worker_segments = 0;
    std::optional<Derived> par;
    std::promise<void> done;
    tbb::task_arena arena(c.workers, 0);  // no slot for the caller: the run is a worker's
    arena.enqueue([&] {
      worker = std::this_thread::get_id();
      const uint64_t before = stack::segments_started();
      par = unstopped(rules::simplify_fork_join_or_stop(in, p, SimplifyConfig{}));
      worker_segments = stack::segments_started() - before;
      done.set_value();
    });
    done.get_future().wait();

    EXPECT_NE(worker, caller);
    EXPECT_EQ(stack::segments_started(), caller_before) << "the caller started no segment";
    ASSERT_TRUE(par);
    EXPECT_EQ(par->value, seq.value) << c.chains << "x" << c.depth;
    EXPECT_EQ(par->log.size(), seq.log.size()) << c.chains << "x" << c.depth;
    EXPECT_FALSE(budget::stopped());
    // The worker that ran the call handed its own deep operands on: all of
    // them when it is the only thread, at least the one chain otherwise.
    if (c.workers == 1) {
      EXPECT_GE(worker_segments, static_cast<uint64_t>(c.chains));
    }
    if (c.chains == 1) {
      EXPECT_GE(worker_segments, 1u);
      EXPECT_EQ(par->log.fmt(p), seq.log.fmt(p));
    }
  }
}

// The facts of the calling thread's assumption frames count, as in the
// engine.
TEST(ParallelSimplify, AmbientAssumptionsCount) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  std::vector<ExprId> terms;
  for (int i = 0; i < 40; ++i) {
    const ExprId yi = p.symbol("y" + std::to_string(i), Domain::Real);
    terms.push_back(p.mul({yi, p.func("sqrt", {p.pow(x, p.integer_i32(2))})}));
  }
  const ExprId in = p.add(terms);
  const ExprId positive = p.gt(x, p.integer_i32(0));
  const Derived plain = rules::simplify(in, p);
  assumptions::push_context(std::span<const ExprId>(&positive, 1), p);
  const Derived seq = rules::simplify(in, p);
  ASSERT_NE(seq.value, plain.value);
  for (const Drivers& d : kDrivers) {
    const Derived r = unstopped(in_arena(8, [&] { return d.run(in, p); }));
    EXPECT_EQ(r.value, seq.value) << d.name << ": " << to_plain_string(p, r.value);
  }
  assumptions::pop_context();
}

// With expansion on, powers too large to expand are logged once each, at
// the end of the passes, wherever in the sum (and on whichever worker)
// they were met, as the engine logs them.
TEST(ParallelSimplify, ExpansionLimitEventsOfWorkersAreLogged) {
  ExprPool p;
  std::vector<ExprId> s;
  for (int i = 0; i < 5; ++i) s.push_back(p.symbol("e" + std::to_string(i), Domain::Real));
  const ExprId base = p.add(std::vector<ExprId>(s));
  std::vector<ExprId> terms;
  for (int i = 0; i < 40; ++i) {
    const ExprId yi = p.symbol("y" + std::to_string(i), Domain::Real);
    terms.push_back(p.mul({yi, p.pow(base, p.integer_i32(30 + i % 3))}));
  }
  const ExprId in = p.add(terms);
  SimplifyConfig config;
  config.expand = true;
  auto limit_steps = [&](const Derived& d) {
    std::vector<std::string> out;
    for (const RewriteStep& st : d.log.steps) {
      if (st.rule == "expand_pow_limit_reached") out.push_back(to_plain_string(p, st.before));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> seq = limit_steps(rules::simplify_with_rules(in, p, rules::default_rules(config), config));
  ASSERT_EQ(seq.size(), 3u);
  for (int threads : {1, 8}) {
    EXPECT_EQ(limit_steps(in_arena(threads,
                                   [&] { return unstopped(rules::simplify_fork_join_or_stop(in, p, config)); })),
              seq);
    EXPECT_EQ(limit_steps(in_arena(threads,
                                   [&] { return unstopped(redex::simplify_level_scheduled_or_stop(in, p, config)); })),
              seq);
  }
}

TEST(Strategy, ChoiceByWorkersAndShape) {
  ExprPool p;
  auto syms = [&](int k) {
    std::vector<ExprId> v;
    for (int i = 0; i < k; ++i) v.push_back(p.symbol("a" + std::to_string(i), Domain::Real));
    return v;
  };
  const ExprId one = p.symbol("z", Domain::Real);
  ExprId chain = one;
  for (int i = 0; i < 50; ++i) chain = p.func("sin", {chain});
  const ExprId s100 = p.add(syms(100)), s15 = p.add(syms(15)), s14 = p.add(syms(14));
  using dispatch::Strategy;
  struct Row {
    ExprId e;
    uint64_t nodes;
    uint32_t height;
    Strategy at8;
  };
  const Row rows[] = {{one, 1, 0, Strategy::LevelScheduled},
                      {s100, 101, 1, Strategy::ForkJoin},
                      {chain, 51, 50, Strategy::LevelScheduled},
                      {s15, 16, 1, Strategy::ForkJoin},  // ratio exactly 8
                      {s14, 15, 1, Strategy::LevelScheduled}};
  for (const Row& r : rows) {
    const dispatch::DagShape s = unstopped(dispatch::dag_shape_or_stop(r.e, p));
    EXPECT_EQ(s.nodes, r.nodes) << to_plain_string(p, r.e);
    EXPECT_EQ(s.height, r.height) << to_plain_string(p, r.e);
    EXPECT_EQ(unstopped(dispatch::choose_strategy_for_or_stop(r.e, p, 8)), r.at8) << to_plain_string(p, r.e);
    EXPECT_EQ(unstopped(dispatch::choose_strategy_for_or_stop(r.e, p, 16)), r.at8);
    EXPECT_EQ(unstopped(dispatch::choose_strategy_for_or_stop(r.e, p, 7)), Strategy::LevelScheduled);
    EXPECT_EQ(in_arena(4, [&] { return unstopped(dispatch::choose_strategy_or_stop(r.e, p)); }),
              Strategy::LevelScheduled);
    EXPECT_EQ(in_arena(8, [&] { return unstopped(dispatch::choose_strategy_or_stop(r.e, p)); }), r.at8);
  }
  EXPECT_EQ(dispatch::strategy_name(Strategy::ForkJoin), "fork_join");
  EXPECT_EQ(dispatch::strategy_name(Strategy::LevelScheduled), "level_scheduled");
  // Shared subexpressions count once; every kind of child counts
  // (piecewise conditions, quantifier variables).
  const ExprId u = p.func("sin", {one});
  const ExprId shared = p.add({u, p.mul({u, u, p.integer_i32(2)}), p.pow(u, p.integer_i32(2))});
  // z, sin z, 2, sin z * sin z * 2 (a product keeps its repeated factor), u^2, the sum.
  EXPECT_EQ(unstopped(dispatch::dag_shape_or_stop(shared, p)).nodes, 6u);
  const ExprId cond = p.gt(one, p.integer_i32(0));
  const std::pair<ExprId, ExprId> branch{cond, u};
  const ExprId pw = p.piecewise(std::span(&branch, 1), one);
  // z, 0, z > 0, sin z, the piecewise: heights 0, 0, 1, 1, 2.
  const dispatch::DagShape ps = unstopped(dispatch::dag_shape_or_stop(pw, p));
  EXPECT_EQ(ps.nodes, 5u);
  EXPECT_EQ(ps.height, 2u);
  const ExprId fa = p.forall(one, cond);
  EXPECT_EQ(unstopped(dispatch::dag_shape_or_stop(fa, p)).nodes, 4u);
}

// A runner of wide loops on the arena's threads, like the fork-join
// driver's.
struct ArenaRunner final : rules::WideLoopRunner {
  void run(std::size_t n, void* ctx, void (*body)(void*, std::size_t)) const override {
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) { body(ctx, i); });
  }
};

// The wide sort gives std::sort's order, and the wide sum and product the
// pool's own node, on lists around the wide-loop bound: repeated ids, a
// single repeated value, the largest ids, nested sums and products, and a
// product with a factor that does not commute (taken by the pool as is).
// The checked drivers, the shape walk and the choice answer the stop under
// every way of stopping them (the refusal also left pending), and their
// values when nothing stops them.
TEST(Strategy, CheckedRunsAnswerTheStop) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId y = p.symbol("y", Domain::Real);
  const ExprId in = p.add({p.mul({x, p.integer_i32(2)}), p.mul({x, p.integer_i32(3)}), p.mul({y, p.integer_i32(0)}),
                           p.func("sin", {p.add({y, p.integer_i32(0)})})});
  const Derived seq = rules::simplify(in, p);
  // The shape walk polls once per walk::kPollNodes visits: a sum of more
  // symbols than that.
  std::vector<ExprId> symbols;
  for (std::uint32_t i = 0; i < walk::kPollNodes + 100; ++i) {
    symbols.push_back(p.symbol("w" + std::to_string(i), Domain::Real));
  }
  const ExprId wide = p.add(symbols);
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Drivers& d : kDrivers) {
    calls.emplace_back(d.name, [&]() -> std::optional<budget::BudgetError> {
      const std::expected<Derived, budget::BudgetError> r = in_arena(8, [&] { return d.run(in, p); });
      if (!r) return r.error();
      EXPECT_EQ(r->value, seq.value) << d.name;
      return std::nullopt;
    });
  }
  calls.emplace_back("dag_shape_or_stop", [&]() -> std::optional<budget::BudgetError> {
    const std::expected<dispatch::DagShape, budget::BudgetError> r = dispatch::dag_shape_or_stop(wide, p);
    if (!r) return r.error();
    EXPECT_EQ(r->nodes, symbols.size() + 1);
    EXPECT_EQ(r->height, 1u);
    return std::nullopt;
  });
  calls.emplace_back("choose_strategy_for_or_stop", [&]() -> std::optional<budget::BudgetError> {
    const std::expected<dispatch::Strategy, budget::BudgetError> r = dispatch::choose_strategy_for_or_stop(wide, p, 8);
    if (!r) return r.error();
    EXPECT_EQ(*r, dispatch::Strategy::ForkJoin);
    return std::nullopt;
  });
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(WideLoops, SortAndConstructorsAgreeWithThePlainOnes) {
  const ArenaRunner runner;
  in_arena(8, [&] {
    const rules::WideLoopScope scope(&runner);
    std::mt19937_64 rng(11);
    for (std::size_t n : {rules::kWideLoopItems - 1, rules::kWideLoopItems, std::size_t{6000}}) {
      const std::vector<std::vector<ExprId>> lists = {
          [&] {
            std::vector<ExprId> v(n);
            for (ExprId& x : v) x = static_cast<ExprId>(rng() % (n / 3 + 1));
            return v;
          }(),
          std::vector<ExprId>(n, 42),
          [&] {
            std::vector<ExprId> v(n);
            for (ExprId& x : v) x = static_cast<ExprId>(0xffffffffu - rng() % 5000);
            return v;
          }(),
      };
      for (std::vector<ExprId> v : lists) {
        std::vector<ExprId> want = v;
        std::sort(want.begin(), want.end());
        rules::sort_ids_wide(v);
        EXPECT_EQ(v, want) << n;
      }

      ExprPool p;
      std::vector<ExprId> syms;
      for (int i = 0; i < 200; ++i) syms.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
      auto pick = [&] { return syms[rng() % syms.size()]; };
      for (Kind kind : {Kind::Add, Kind::Mul}) {
        std::vector<ExprId> ops(n);
        for (ExprId& x : ops) {
          switch (rng() % 5) {
            case 0: x = p.add({pick(), pick(), p.integer_i32(static_cast<int>(rng() % 7))}); break;
            case 1: x = p.mul({pick(), pick()}); break;
            case 2: x = p.integer_i32(static_cast<int>(rng() % 9) - 4); break;
            default: x = pick(); break;
          }
        }
        auto plain = [&](std::span<const ExprId> o) { return kind == Kind::Add ? p.add(o) : p.mul(o); };
        const ExprId want = plain(ops);
        EXPECT_EQ(rules::sum_or_product_wide(p, kind, ops), want) << n;
        std::vector<ExprId> sorted_ops = ops;
        std::sort(sorted_ops.begin(), sorted_ops.end());
        EXPECT_EQ(rules::sum_or_product_wide(p, kind, sorted_ops), plain(sorted_ops)) << n;
        if (kind == Kind::Mul) {
          // A factor that does not commute keeps the product's order.
          ops[ops.size() / 2] = p.intern(ExprData::symbol("Q", Domain::Complex, false));
          const ExprId ordered = rules::sum_or_product_wide(p, kind, ops);
          EXPECT_EQ(ordered, p.mul(std::span<const ExprId>(ops))) << n;
          EXPECT_FALSE(p.is_commutative(ordered));
        }
      }
    }
  });
}

// Counts the live objects of its type.
struct Counted {
  static inline std::atomic<long> live{0};
  int value = 7;
  Counted() noexcept { live.fetch_add(1, std::memory_order_relaxed); }
  ~Counted() { live.fetch_sub(1, std::memory_order_relaxed); }
};

// A runner whose loops stop early, as a loop of a run whose context was
// cancelled does: only the items below half of each loop are run.
struct CancelledRunner final : rules::WideLoopRunner {
  void run(std::size_t n, void* ctx, void (*body)(void*, std::size_t)) const override {
    for (std::size_t i = 0; i < n / 2; ++i) body(ctx, i);
  }
};

// A wide array's elements are value-initialised, on memory that held other
// values before, and each is destroyed once: with a runner and without, on
// both sides of the wide-loop bound, and when the runner leaves part of its
// loops undone.
TEST(WideLoops, WideArrayConstructsAndDestroysEveryElement) {
  const ArenaRunner arena_runner;
  const CancelledRunner cancelled_runner;
  for (const rules::WideLoopRunner* runner :
       std::initializer_list<const rules::WideLoopRunner*>{nullptr, &arena_runner, &cancelled_runner}) {
    in_arena(8, [&] {
      const rules::WideLoopScope scope(runner);
      for (std::size_t n : {std::size_t{0}, rules::kWideLoopItems - 1, std::size_t{300000}}) {
        {
          // Freed memory the array may be given again, full of ones.
          std::vector<uint32_t> dirty(n, 0xFFFFFFFFu);
          asm volatile("" : : "r"(dirty.data()) : "memory");
        }
        {
          const rules::WideArray<uint32_t> words(n);
          ASSERT_EQ(words.size(), n);
          EXPECT_EQ(std::count(words.span().begin(), words.span().end(), 0u), static_cast<std::ptrdiff_t>(n)) << n;
        }
        {
          rules::WideArray<Counted> objects(n);
          EXPECT_EQ(Counted::live.load(), static_cast<long>(n)) << n;
          long sum = 0;
          for (const Counted& c : objects.span()) sum += c.value;
          EXPECT_EQ(sum, 7 * static_cast<long>(n));
        }
        EXPECT_EQ(Counted::live.load(), 0) << n;
      }
    });
  }
}

}  // namespace
}  // namespace tessaryn::parallel_test

// The walking and building vocabulary: visits, descent control, bottom-up
// values, depth, sharing and budget stops.
#include "kernel/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "../support/pool_fixture.h"

namespace tessaryn::walk_test {
namespace {

struct Walk : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Real);

  // e_(k+1) = e_k·x + e_k·y, kept unflattened: 2^levels paths through
  // 3·levels + 3 distinct nodes.
  ExprId doubling(int levels) {
    ExprId e = z;
    for (int k = 0; k < levels; ++k)
      e = p.intern(ExprData::add({p.intern(ExprData::mul({e, x})), p.intern(ExprData::mul({e, y}))}));
    return e;
  }
  // sin(sin(...sin(x)...)), `depth` deep.
  ExprId chain(int depth) {
    ExprId e = x;
    for (int k = 0; k < depth; ++k) e = p.intern(ExprData::func("sin", {e}));
    return e;
  }
};

TEST_F(Walk, AnyNodeFindsAndRespectsDescent) {
  const ExprId e = p.add({p.func("sin", {p.pow(x, n(2))}), p.mul({y, p.func("cos", {z})})});
  auto is = [](ExprId t) { return [t](ExprId id, const ExprData&) { return id == t; }; };
  EXPECT_EQ(walk::find_node(e, p, is(x)), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(e, p, is(z)), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(e, p, is(p.symbol("w", Domain::Real))), walk::Search::kAbsent);
  // A descent that stops at functions does not see their arguments.
  auto no_func = [](ExprId, const ExprData& d) { return d.kind() != Kind::Func; };
  EXPECT_EQ(walk::find_node(e, p, is(x), no_func), walk::Search::kAbsent);
  EXPECT_EQ(walk::find_node(e, p, is(y), no_func), walk::Search::kFound);
  // A descent that lists children: only the base of a power.
  const ExprId pw = p.pow(y, x);
  auto bases = [](ExprId, const ExprData& d) -> std::vector<ExprId> {
    if (d.kind() == Kind::Pow) return {d.base()};
    return {d.ids().begin(), d.ids().end()};
  };
  EXPECT_EQ(walk::find_node(pw, p, is(y), bases), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(pw, p, is(x), bases), walk::Search::kAbsent);
  // The polynomial shape: terms, factors and bases; no exponents, no calls.
  EXPECT_EQ(walk::find_node(p.mul({pw, z}), p, is(z), walk::TermsFactorsAndBases{}), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(pw, p, is(x), walk::TermsFactorsAndBases{}), walk::Search::kAbsent);
  EXPECT_EQ(walk::find_node(e, p, is(x), walk::TermsFactorsAndBases{}), walk::Search::kAbsent);
  // The same with calls entered.
  EXPECT_EQ(walk::find_node(e, p, is(x), walk::ArithmeticBases{}), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(p.func("sin", {pw}), p, is(x), walk::ArithmeticBases{}), walk::Search::kAbsent);
  // Arithmetic children only: a piecewise value is not entered.
  std::pair<ExprId, ExprId> br[] = {{p.lt(y, n(1)), x}};
  const ExprId pwise = p.func("exp", {p.piecewise(br, n(0))});
  EXPECT_EQ(walk::find_node(pwise, p, is(x)), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(pwise, p, is(x), walk::ArithmeticChildren{}), walk::Search::kAbsent);
}

TEST_F(Walk, SharedGraphsAreVisitedOncePerNodeAndDeepOnesAreSafe) {
  const ExprId e = doubling(60);  // 2^60 paths
  std::size_t visits = 0;
  walk::for_each_node(e, p, [&](ExprId, const ExprData&) { ++visits; });
  EXPECT_EQ(visits, 3u * 60 + 3);
  EXPECT_EQ(walk::find_node(e, p, [&](ExprId id, const ExprData&) { return id == n(7); }), walk::Search::kAbsent);
  // A million nested calls: no recursion anywhere.
  const ExprId deep = chain(1'000'000);
  EXPECT_EQ(walk::find_node(deep, p, [&](ExprId id, const ExprData&) { return id == x; }), walk::Search::kFound);
  auto depth = walk::post_order_compute<std::size_t>(deep, p, [&](ExprId, const ExprData& d, const auto& memo) {
    std::size_t m = 0;
    for (ExprId c : d.ids()) m = std::max(m, memo.at(c) + 1);
    return std::optional<std::size_t>(m);
  });
  ASSERT_TRUE(depth && *depth);
  EXPECT_EQ(**depth, 1'000'000u);
}

TEST_F(Walk, ForEachNodeOrderAndPruning) {
  // Pre-order, first child first; a visit answering false prunes.
  const ExprId e = p.intern(ExprData::func("f", {p.intern(ExprData::func("g", {x})), y}));
  std::vector<ExprId> order;
  walk::for_each_node(e, p, [&](ExprId id, const ExprData& d) {
    order.push_back(id);
    return !(d.kind() == Kind::Func && d.name() == "g");
  });
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], e);
  EXPECT_EQ(p.node(order[1]).name(), "g");
  EXPECT_EQ(order[2], y);
  // Last first: y before g(x) and x.
  order.clear();
  walk::for_each_node(e, p, [&](ExprId id, const ExprData&) { order.push_back(id); },
                      walk::LastFirst<walk::AllChildren>{});
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[1], y);
  EXPECT_EQ(order[3], x);
  // The operands of the pool's children(): O() is entered, a piecewise is not.
  std::pair<ExprId, ExprId> br[] = {{p.lt(y, n(1)), z}};
  const ExprId mixed = p.add({p.big_o(p.pow(x, n(3))), p.piecewise(br, n(0))});
  auto is = [](ExprId t) { return [t](ExprId id, const ExprData&) { return id == t; }; };
  EXPECT_EQ(walk::find_node(mixed, p, is(x), walk::OperandChildren{}), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(mixed, p, is(z), walk::OperandChildren{}), walk::Search::kAbsent);
  EXPECT_EQ(walk::find_node(mixed, p, is(x), walk::ArithmeticChildren{}), walk::Search::kAbsent);
}

TEST_F(Walk, PostOrderComputeValuesFailuresAndMemo) {
  // The number of distinct paths from the root to a leaf.
  const ExprId e = doubling(20);
  auto leaf_paths = [](ExprId, const ExprData& d, const auto& memo) -> std::optional<double> {
    if (d.ids().empty()) return 1.0;
    double s = 0;
    for (ExprId c : d.ids()) s += memo.at(c);
    return s;
  };
  walk::NodeMemo<double> memo;
  auto v = walk::post_order_compute<double>(e, p, memo, leaf_paths);
  ASSERT_TRUE(v && *v);
  // P_0 = 1 and P_(k+1) = 2 (P_k + 1): P_k = 3·2^k - 2.
  EXPECT_DOUBLE_EQ(**v, 3.0 * (1 << 20) - 2);
  // The memo is reused: a second walk of a sub-graph costs no call.
  int calls = 0;
  auto counting = [&](ExprId id, const ExprData& d, const auto& m) {
    ++calls;
    return leaf_paths(id, d, m);
  };
  auto sub = walk::post_order_compute<double>(p.node(e).ids()[0], p, memo, counting);
  EXPECT_TRUE(sub && *sub);
  EXPECT_EQ(calls, 0);
  // The first failure ends the walk with nothing.
  const ExprId bad = p.add({p.func("sin", {x}), y});
  auto no_sin = [](ExprId, const ExprData& d, const auto&) -> std::optional<int> {
    if (d.kind() == Kind::Func) return std::nullopt;
    return 0;
  };
  EXPECT_EQ(walk::post_order_compute<int>(bad, p, no_sin), walk::Computed<int>(std::optional<int>()));
}

TEST_F(Walk, BudgetStopEndsWalksAndIsReported) {
  const ExprId deep = chain(50'000);
  budget::request_cancel();
  const walk::Search found = walk::find_node(deep, p, [&](ExprId id, const ExprData&) { return id == x; });
  std::size_t visits = 0;
  walk::for_each_node(deep, p, [&](ExprId, const ExprData&) { ++visits; });
  auto v = walk::post_order_compute<int>(deep, p, [](ExprId, const ExprData&, const auto&) { return std::optional<int>(0); });
  budget::clear_cancel();
  EXPECT_EQ(found, walk::Search::kStopped);
  EXPECT_LE(visits, walk::kPollNodes);
  EXPECT_FALSE(v.has_value());
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

TEST_F(Walk, AStopIsItsOwnOutcomeNeverAnAnswer) {
  // The same searches, complete and stopped: found, absent and stopped are
  // three outcomes, and a computing walk tells its value, nothing and a stop
  // apart.
  const ExprId deep = chain(50'000);
  const auto is_x = [&](ExprId id, const ExprData&) { return id == x; };
  const auto is_w = [&](ExprId id, const ExprData&) { return id == p.symbol("w", Domain::Real); };
  const auto zero = [](ExprId, const ExprData&, const auto&) { return std::optional<int>(0); };
  const auto no_symbol = [](ExprId, const ExprData& d, const auto&) -> std::optional<int> {
    if (d.kind() == Kind::Symbol) return std::nullopt;
    return 0;
  };
  EXPECT_EQ(walk::find_node(deep, p, is_x), walk::Search::kFound);
  EXPECT_EQ(walk::find_node(deep, p, is_w), walk::Search::kAbsent);
  EXPECT_EQ(walk::for_each_node(deep, p, [](ExprId, const ExprData&) {}), walk::Walked::kComplete);
  EXPECT_EQ(walk::post_order_compute<int>(deep, p, zero), walk::Computed<int>(std::optional<int>(0)));
  EXPECT_EQ(walk::post_order_compute<int>(deep, p, no_symbol), walk::Computed<int>(std::optional<int>()));
  EXPECT_FALSE(budget::stopped());
  budget::request_cancel();
  const walk::SearchOutcome found = walk::find_node(deep, p, is_x);
  const walk::SearchOutcome absent = walk::find_node(deep, p, is_w);
  const walk::WalkedOutcome walked = walk::for_each_node(deep, p, [](ExprId, const ExprData&) {});
  const walk::Computed<int> value = walk::post_order_compute<int>(deep, p, zero);
  const walk::Computed<int> nothing = walk::post_order_compute<int>(deep, p, no_symbol);
  budget::clear_cancel();
  // Each stopped outcome carries the cancel's refusal.
  const budget::BudgetError cancelled{budget::BudgetError::Cancelled{}};
  EXPECT_EQ(found, walk::Search::kStopped);
  EXPECT_EQ(absent, walk::Search::kStopped);
  EXPECT_EQ(walked, walk::Walked::kStopped);
  for (const budget::BudgetError* stop : {found.stop(), absent.stop(), walked.stop()}) {
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(*stop, cancelled);
  }
  EXPECT_EQ(value, walk::Computed<int>(std::unexpected(walk::Stopped{cancelled})));
  EXPECT_EQ(nothing, walk::Computed<int>(std::unexpected(walk::Stopped{cancelled})));
  // The refusal is left in the pending slot for the entry point.
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

TEST_F(Walk, OccurrenceWalkVisitsEachOccurrenceInTreeOrder) {
  // f(x, g(x), x): x three times, pre-order, first child first.
  const ExprId g = p.intern(ExprData::func("g", {x}));
  const ExprId f = p.intern(ExprData::func("f", {x, g, x}));
  std::vector<ExprId> order;
  EXPECT_EQ(walk::for_each_occurrence(f, p, walk::kNoOccurrenceCap,
                                      [&](ExprId id, const ExprData&) { order.push_back(id); }),
            walk::Occurrences::kComplete);
  EXPECT_EQ(order, (std::vector<ExprId>{f, x, g, x, x}));
  // A skip leaves out what is below that occurrence only; an end ends the walk.
  order.clear();
  walk::for_each_occurrence(f, p, walk::kNoOccurrenceCap, [&](ExprId id, const ExprData&) {
    order.push_back(id);
    return id != g;
  });
  EXPECT_EQ(order, (std::vector<ExprId>{f, x, g, x}));
  order.clear();
  EXPECT_EQ(walk::for_each_occurrence(f, p, walk::kNoOccurrenceCap,
                                      [&](ExprId id, const ExprData&) {
                                        order.push_back(id);
                                        return id == g ? walk::Step::kEnd : walk::Step::kDescend;
                                      }),
            walk::Occurrences::kEnded);
  EXPECT_EQ(order, (std::vector<ExprId>{f, x, g}));
  // On e_(k+1) = e_k·x + e_k·y every path is an occurrence: z occurs 2^k
  // times, and the tree has t_k = 2·t_(k-1) + 5 nodes (t_0 = 1), against the
  // 3·k + 3 distinct ones.
  const int levels = 12;
  std::uint64_t tree = 1;
  for (int k = 0; k < levels; ++k) tree = 2 * tree + 5;
  std::uint64_t visits = 0, zs = 0;
  EXPECT_EQ(walk::for_each_occurrence(doubling(levels), p, walk::kNoOccurrenceCap,
                                      [&](ExprId id, const ExprData&) {
                                        ++visits;
                                        zs += id == z;
                                      }),
            walk::Occurrences::kComplete);
  EXPECT_EQ(visits, tree);
  EXPECT_EQ(zs, std::uint64_t{1} << levels);
  // A cap of exactly the tree's size is enough; one less is not.
  EXPECT_EQ(walk::for_each_occurrence(doubling(levels), p, tree, [](ExprId, const ExprData&) {}),
            walk::Occurrences::kComplete);
  visits = 0;
  EXPECT_EQ(walk::for_each_occurrence(doubling(levels), p, tree - 1, [&](ExprId, const ExprData&) { ++visits; }),
            walk::Occurrences::kCapped);
  EXPECT_EQ(visits, tree - 1);
}

TEST_F(Walk, OccurrenceWalkOfAnExponentialTreeStopsUnderTheBudget) {
  // 2^60 paths: only the cap or the budget ends the walk.
  const ExprId e = doubling(60);
  std::uint64_t visits = 0;
  EXPECT_EQ(walk::for_each_occurrence(e, p, 100'000, [&](ExprId, const ExprData&) { ++visits; }),
            walk::Occurrences::kCapped);
  EXPECT_EQ(visits, 100'000u);
  // Without a cap a wall limit stops it, well within a second.
  budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(50)});
  const auto t0 = std::chrono::steady_clock::now();
  const walk::Occurrences r = walk::for_each_occurrence(e, p, walk::kNoOccurrenceCap, [](ExprId, const ExprData&) {});
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  budget::pop_budget();
  EXPECT_EQ(r, walk::Occurrences::kStopped);
  EXPECT_LT(elapsed, std::chrono::seconds(1));
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::WallClock);
  // A cancel stops it within kPollNodes visits, also on a deep chain.
  budget::request_cancel();
  visits = 0;
  EXPECT_EQ(walk::for_each_occurrence(chain(50'000), p, walk::kNoOccurrenceCap,
                                      [&](ExprId, const ExprData&) { ++visits; }),
            walk::Occurrences::kStopped);
  budget::clear_cancel();
  EXPECT_LE(visits, walk::kPollNodes);
  EXPECT_TRUE(budget::take_refusal().has_value());
}

TEST_F(Walk, SymbolsAndBuilders) {
  const ExprId e = p.add({p.mul({y, p.pi()}), p.pow(x, z), p.func("f", {y, p.imaginary_unit()})});
  // The arithmetic list: x, y, z once each, pi and I left out, nothing
  // repeated that was already there.
  std::vector<ExprId> arith{y};
  walk::append_arithmetic_symbols(e, p, arith);
  EXPECT_EQ(arith.size(), 3u);
  EXPECT_EQ(arith.front(), y);
  for (ExprId s : {x, z}) EXPECT_EQ(std::count(arith.begin(), arith.end(), s), 1);
  // x + ∀z (z > y) + g(pi): the arithmetic list does not look below the
  // binder; the free list does, leaves the bound z out, keeps pi and is in
  // ascending id order.
  const ExprId bound = p.add({x, p.forall(z, p.gt(z, y)), p.func("g", {p.pi()})});
  std::vector<ExprId> outside;
  walk::append_arithmetic_symbols(bound, p, outside);
  EXPECT_EQ(outside, std::vector<ExprId>{x});
  std::vector<ExprId> want{x, y, p.pi()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(walk::free_symbols_by_id(bound, p), want);
  const auto names = walk::symbol_names(e, p);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* s : {"x", "y", "z"}) EXPECT_NE(std::find(names.begin(), names.end(), s), names.end()) << s;
  auto skip_y = [&](ExprId id, const ExprData&) { return id == y; };
  const auto all = walk::symbols(e, p, walk::ArithmeticChildren{});
  EXPECT_EQ(std::count(all.begin(), all.end(), y), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), p.pi()), 1);
  const auto no_y = walk::symbols_if(e, p, skip_y, walk::ArithmeticChildren{});
  EXPECT_EQ(std::count(no_y.begin(), no_y.end(), y), 0);
  EXPECT_EQ(std::count(no_y.begin(), no_y.end(), x), 1);

  EXPECT_EQ(build::neg(x, p), p.mul({n(-1), x}));
  EXPECT_EQ(build::recip(x, p), p.pow(x, n(-1)));
  EXPECT_EQ(build::sum_of(std::vector<ExprId>{}, p), n(0));
  EXPECT_EQ(build::product_of(std::vector<ExprId>{}, p), n(1));
  EXPECT_EQ(build::sum_of(std::vector<ExprId>{x}, p), x);
  EXPECT_EQ(build::sum_of(std::vector<ExprId>{x, y}, p), p.add({y, x}));
  EXPECT_EQ(build::small_integer(p.integer_i64(INT64_MIN), p), INT64_MIN);
  EXPECT_FALSE(build::small_integer(p.integer(*Integer::from_string("9223372036854775808")), p));
  EXPECT_FALSE(build::small_integer(p.rational_i64_pair(1, 2), p));
  EXPECT_FALSE(build::small_integer(x, p));
  EXPECT_EQ(build::small_int32(n(-5), p), -5);
  EXPECT_FALSE(build::small_int32(p.integer_i64(int64_t{1} << 31), p));
}

}  // namespace
}  // namespace tessaryn::walk_test

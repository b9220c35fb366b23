// Hybrid models (guards in event order, appending events by value), the
// node views of the expansion pass, the square-root subterms of an
// expression and the Lean case-split text of sum-of-squares certificates.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/panic.h"
#include "kernel/pool.h"
#include "ode/lean_case_split.h"
#include "ode/model.h"
#include "ode/node_views.h"
#include "ode/sqrt_subterms.h"

namespace tessaryn::hybrid_small_ops_test {
namespace {

TEST(HybridOde, GuardsAndWithEvent) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), v = pool.symbol("v", Domain::Real);
  const ExprId t = pool.symbol("t", Domain::Real);
  auto ode = ode::ODE::create({x, v}, {v, pool.mul({pool.integer_i32(-1), x})}, t, pool);
  ASSERT_TRUE(ode.has_value());
  ode::HybridODE h0{*ode, {}};
  EXPECT_TRUE(h0.guards().empty());
  ode::Event bounce{"bounce", x, {{v, pool.mul({pool.integer_i32(-1), v})}}, -1};
  ode::Event mark{"mark", v, {}, 0};
  const ode::HybridODE h1 = ode::HybridODE::with_event(ode::HybridODE::with_event(h0, bounce), mark);
  EXPECT_TRUE(h0.events.empty());  // taken by value: the original is unchanged
  EXPECT_EQ(h1.guards(), (std::vector<ExprId>{x, v}));
  ASSERT_EQ(h1.events.size(), 2u);
  // The record is appended unchanged.
  EXPECT_EQ(h1.events[0].name, "bounce");
  EXPECT_EQ(h1.events[0].direction, -1);
  EXPECT_EQ(h1.events[0].reset_map, bounce.reset_map);
  EXPECT_EQ(h1.ode.state_vars, ode->state_vars);
  // The same guard twice is listed twice.
  EXPECT_EQ(ode::HybridODE::with_event(h1, mark).guards(), (std::vector<ExprId>{x, v, v}));
}

TEST(NodeViews, PowerExponents) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    ExprId exp;
    bool known;
    std::uint32_t value;
  };
  const Case cases[] = {
      {pool.integer_i32(0), true, 0},
      {pool.integer_i32(3), true, 3},
      {pool.integer_i64(4294967295LL), true, 4294967295u},
      {pool.integer_i64(4294967296LL), false, 0},
      {pool.integer_i64(1LL << 40), false, 0},
      {pool.integer_i32(-1), false, 0},
      {pool.rational_i32(1, 2), false, 0},
      {pool.symbol("n", Domain::Integer), false, 0},
  };
  for (const Case& c : cases) {
    const ExprId p = pool.pow(x, c.exp);
    ASSERT_EQ(pool.kind(p), Kind::Pow);
    auto view = node_view::sum_product_power(pool, p);
    ASSERT_TRUE(std::holds_alternative<node_view::Power>(view)) << c.value;
    const auto& pw = std::get<node_view::Power>(view);
    EXPECT_EQ(pw.base, x);
    EXPECT_EQ(pw.exponent_known, c.known) << c.value;
    if (c.known) EXPECT_EQ(pw.exponent, c.value);
  }
}

TEST(NodeViews, SumsProductsCallsAndOthers) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId s = pool.add({x, y});
  const ExprId sin_s = pool.func("sin", {s});
  auto v1 = node_view::sum_product_power(pool, sin_s);
  ASSERT_TRUE(std::holds_alternative<node_view::Children>(v1));
  EXPECT_EQ(std::get<node_view::Children>(v1).ids, (std::vector<ExprId>{s}));
  auto v2 = node_view::sum_or_call(pool, sin_s);
  ASSERT_TRUE(std::holds_alternative<node_view::Call>(v2));
  EXPECT_EQ(std::get<node_view::Call>(v2).name, "sin");
  EXPECT_EQ(std::get<node_view::Call>(v2).args, (std::vector<ExprId>{s}));

  const auto sum_ops = pool.children(s);
  auto v3 = node_view::sum_product_power(pool, s);
  ASSERT_TRUE(std::holds_alternative<node_view::Children>(v3));
  EXPECT_EQ(std::get<node_view::Children>(v3).ids, std::vector<ExprId>(sum_ops.begin(), sum_ops.end()));
  auto v4 = node_view::sum_or_call(pool, s);
  ASSERT_TRUE(std::holds_alternative<node_view::Sum>(v4));
  EXPECT_EQ(std::get<node_view::Sum>(v4).ids, std::vector<ExprId>(sum_ops.begin(), sum_ops.end()));

  const ExprId m = pool.mul({x, y});
  const auto mul_ops = pool.children(m);
  auto v5 = node_view::sum_product_power(pool, m);
  ASSERT_TRUE(std::holds_alternative<node_view::Factors>(v5));
  EXPECT_EQ(std::get<node_view::Factors>(v5).ids, std::vector<ExprId>(mul_ops.begin(), mul_ops.end()));
  EXPECT_TRUE(std::holds_alternative<node_view::Other>(node_view::sum_or_call(pool, m)));
  EXPECT_TRUE(std::holds_alternative<node_view::Other>(node_view::sum_or_call(pool, pool.pow(x, y))));

  const std::pair<ExprId, ExprId> branch{pool.symbol("c", Domain::Real), x};
  const ExprId pw = pool.piecewise(std::span(&branch, 1), y);
  for (ExprId id : {x, pool.integer_i32(7), pool.rational_i32(2, 3), pw}) {
    EXPECT_TRUE(std::holds_alternative<node_view::Other>(node_view::sum_product_power(pool, id)));
    EXPECT_TRUE(std::holds_alternative<node_view::Other>(node_view::sum_or_call(pool, id)));
  }
}

TEST(NodeViews, UnknownIdPanics) {
  ExprPool pool;
  const ExprId bad = static_cast<ExprId>(pool.len() + 100);
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) (void)node_view::sum_product_power(pool, bad);
      else (void)node_view::sum_or_call(pool, bad);
      ADD_FAILURE() << "no panic for an unknown id";
    } catch (const InternalFailure& e) {
      EXPECT_STREQ(e.what(), "ExprPool: ExprId out of range");
    }
  }
}

TEST(SqrtSubterms, DistinctInFirstVisitOrder) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId one = pool.integer_i32(1);
  const ExprId sx = pool.func("sqrt", {x}), sy = pool.func("sqrt", {y});
  auto collect = [&](ExprId e) {
    std::vector<ExprId> out;
    collect_sqrt_subterms(e, pool, out);
    return out;
  };
  using V = std::vector<ExprId>;
  EXPECT_EQ(collect(pool.add({x, sx, pool.mul({sx, y})})), (V{sx}));
  const ExprId nested = pool.func("sqrt", {pool.add({sx, one})});
  EXPECT_EQ(collect(nested), (V{nested}));
  // The base of the power is visited before the other factor whatever the
  // product's operand order, so read that order from the node.
  const ExprId inv = pool.pow(pool.add({one, sx}), pool.integer_i32(-1));
  const ExprId prod = pool.mul({inv, sy});
  const auto ops = pool.children(prod);
  EXPECT_EQ(collect(prod), ops[0] == inv ? (V{sx, sy}) : (V{sy, sx}));
  // The exponent is walked after the base.
  EXPECT_EQ(collect(pool.pow(sy, pool.add({sx, one}))), (V{sy, sx}));
  // A two-argument "sqrt" is an ordinary call: its arguments are walked.
  EXPECT_EQ(collect(pool.func("sqrt", {sy, sx})), (V{sy, sx}));
  EXPECT_TRUE(collect(pool.add({x, pool.func("exp", {y})})).empty());
  // Piecewise nodes are not entered.
  const std::pair<ExprId, ExprId> branch{pool.symbol("c", Domain::Real), sx};
  EXPECT_TRUE(collect(pool.piecewise(std::span(&branch, 1), sy)).empty());
  // The list is appended to: entries already there are not repeated.
  std::vector<ExprId> acc{sy};
  collect_sqrt_subterms(pool.add({sx, sy}), pool, acc);
  EXPECT_EQ(acc, (V{sy, sx}));
}

TEST(SqrtSubterms, DeepNestingUsesNoCallStack) {
  ExprPool pool;
  ExprId e = pool.symbol("x", Domain::Real);
  for (int i = 0; i < 200000; ++i) e = pool.func("f", {e});
  const ExprId s = pool.func("sqrt", {pool.symbol("y", Domain::Real)});
  std::vector<ExprId> out;
  collect_sqrt_subterms(pool.add({e, s}), pool, out);
  EXPECT_EQ(out, (std::vector<ExprId>{s}));
}

TEST(LeanCaseSplit, NlinarithLine) {
  const std::vector<std::string> abc{"a", "b", "c"};
  EXPECT_EQ(sos_cert::nlinarith_line(abc, "h0", 0), "nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b, sq_nonneg c]");
  EXPECT_EQ(sos_cert::nlinarith_line(abc, "hz'", 2), "nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a, sq_nonneg b]");
  EXPECT_EQ(sos_cert::nlinarith_line({"a"}, "hz", 0), "nlinarith [sq_pos_of_ne_zero hz]");
}

TEST(LeanCaseSplit, Texts) {
  const std::string i6(6, ' '), i8(8, ' ');
  EXPECT_EQ(sos_cert::lean_case_split({"a"}, 0, "hz", 6), i6 + "nlinarith [sq_pos_of_ne_zero hz]\n");
  EXPECT_EQ(sos_cert::lean_case_split({"a", "b"}, 0, "hz", 6),
            i6 + "rcases not_and_or.mp hz with h0 | hz'\n" +  //
                i6 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b]\n" +
                i6 + "· nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a]\n");
  EXPECT_EQ(sos_cert::lean_case_split({"a", "b", "c"}, 0, "hz", 6),
            i6 + "rcases not_and_or.mp hz with h0 | hz'\n" +  //
                i6 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b, sq_nonneg c]\n" + i6 + "·\n" +
                i8 + "rcases not_and_or.mp hz' with h0 | hz'\n" +
                i8 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg a, sq_nonneg c]\n" +
                i8 + "· nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a, sq_nonneg b]\n");
}

TEST(LeanCaseSplit, LineCounts) {
  for (std::size_t n = 1; n <= 7; ++n) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back("v" + std::to_string(k));
    const std::string text = sos_cert::lean_case_split(names, 0, "hz", 6);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::size_t rcases = 0, nlin = 0, pos = 0;
    while ((pos = text.find("rcases", pos)) != std::string::npos) ++rcases, ++pos;
    pos = 0;
    while ((pos = text.find("nlinarith", pos)) != std::string::npos) ++nlin, ++pos;
    EXPECT_EQ(rcases, n - 1) << n;
    EXPECT_EQ(nlin, n) << n;
    // The deepest level sits at 6 + 2(n - 2) spaces.
    if (n >= 2) EXPECT_NE(("\n" + text).find("\n" + std::string(6 + 2 * (n - 2), ' ') + "rcases"), std::string::npos);
  }
}

}  // namespace
}  // namespace tessaryn::hybrid_small_ops_test

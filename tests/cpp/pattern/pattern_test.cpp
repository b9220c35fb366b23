// Rule matching: views, the associative-commutative matcher (against an
// exhaustive permutation search, its bounds and budget stops) and user
// pattern rules in the rewrite engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "budget/budget.h"
#include "pattern/match.h"
#include "pattern/pattern_rule.h"
#include "pattern/views.h"
#include "simplify/engine.h"

namespace tessaryn {
namespace {

using matcher::Bindings;

// The first character of a name decides, as a whole code point: é and É both begin with byte C3,
// and α and Α with CE, so a test of the first byte alone could not separate these pairs.
TEST(PatternViews, WildcardNames) {
  ExprPool p;
  struct Case { const char* name; bool wild; };
  const Case cases[] = {{"x", true}, {"a1", true}, {"\xC3\xA9", true} /* é */, {"\xCE\xB1", true} /* α */,
                        {"X", false}, {"_x", false}, {"1a", false}, {"", false}, {"\xC3\x89", false} /* É */,
                        {"\xCE\x91", false} /* Α */};
  for (const Case& c : cases) {
    ExprId s = p.symbol(c.name, Domain::Real);
    EXPECT_EQ(matcher::is_wildcard(p, s, matcher::kWildcardsOn), c.wild) << c.name;
    // With flags 0 even a lowercase name is a literal, and the view below then carries it as a
    // plain symbol.
    EXPECT_FALSE(matcher::is_wildcard(p, s, 0)) << c.name;
    auto v = matcher::pattern_view(p, s, 0);
    ASSERT_TRUE(std::holds_alternative<matcher::SymbolView>(v));
    EXPECT_EQ(std::get<matcher::SymbolView>(v).name, c.name);
  }
}

TEST(PatternViews, NodeShapesForRebuilding) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), X = p.symbol("X", Domain::Real);
  const ExprId alpha = p.symbol("\xCE\xB1", Domain::Real);  // α
  const ExprId Alpha = p.symbol("\xCE\x91", Domain::Real);  // Α
  const ExprId empty = p.symbol("", Domain::Real);
  const ExprId two = p.integer_i32(2), half = p.rational_i32(1, 2);
  const ExprId sum = p.add({x, X, two}), prod = p.mul({X, alpha}), pw = p.pow(x, two);
  const ExprId call = p.func("f", {X, x, two});
  const ExprId piece = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, two), X}}, x);
  const ExprId rel = p.lt(x, X);
  // 0 name, 1 other, 2 sum, 3 product, 4 power, 5 call.
  struct Case { ExprId e; std::size_t kind; const char* what; };
  const std::vector<Case> cases = {
      {x, 0, "x"},       {alpha, 0, "alpha"}, {X, 1, "X"},       {Alpha, 1, "Alpha"}, {empty, 1, "empty name"},
      {two, 1, "2"},     {half, 1, "1/2"},    {piece, 1, "piecewise"}, {rel, 1, "relation"},
      {sum, 2, "sum"},   {prod, 3, "product"}, {pw, 4, "power"}, {call, 5, "call"},
  };
  for (const Case& c : cases) {
    const matcher::NodeShape shape = matcher::node_shape(p, c.e);
    // The kind numbers are positions in the NodeShape variant, so reordering its alternatives
    // breaks this table even if every shape is still recognised.
    ASSERT_EQ(shape.index(), c.kind) << c.what;
    const ExprData& n = p.node(c.e);
    if (const auto* w = std::get_if<matcher::Wildcard>(&shape)) {
      EXPECT_EQ(w->name, n.name()) << c.what;
    }
    if (const auto* v = std::get_if<matcher::AddView>(&shape)) {
      // Compared with the node's own operand list and not with the list given to add, because the
      // builder decides the order of a sum. Call arguments keep their given order, so f is checked
      // against a literal list below.
      EXPECT_EQ(v->operands, std::vector<ExprId>(n.ids().begin(), n.ids().end()));
    }
    if (const auto* v = std::get_if<matcher::MulView>(&shape)) {
      EXPECT_EQ(v->operands, std::vector<ExprId>(n.ids().begin(), n.ids().end()));
    }
    if (const auto* v = std::get_if<matcher::PowView>(&shape)) {
      EXPECT_EQ(v->base, x);
      EXPECT_EQ(v->exponent, two);
    }
    if (const auto* v = std::get_if<matcher::FuncView>(&shape)) {
      EXPECT_EQ(v->name, "f");
      EXPECT_EQ(v->args, (std::vector<ExprId>{X, x, two}));
    }
  }
  // A template rebuilt from its shapes: the names are replaced by their
  // bindings, every other node is kept, sums and products are rebuilt by the
  // canonical builders.
  Bindings b;
  // Only x and α are bound. In the template, y has a wildcard's name but no binding, and Α is no
  // wildcard, so both must come through unchanged: g(x, Α) + α*x^2 + y becomes g(X, Α) + 2*X^2 +
  // y.
  b.emplace("x", X);
  b.emplace("\xCE\xB1", two);
  const ExprId tmpl = p.add({p.func("g", {x, Alpha}), p.mul({alpha, p.pow(x, two)}), p.symbol("y", Domain::Real)});
  EXPECT_EQ(pattern::pattern_instantiate(tmpl, b, p),
            p.add({p.func("g", {X, Alpha}), p.mul({two, p.pow(X, two)}), p.symbol("y", Domain::Real)}));
}

TEST(PatternViews, WalkOrderAndOpaqueNodes) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId two = p.integer_i32(2);
  ExprId sx = p.func("sin", {x});
  ExprId e = p.pow(sx, two);
  // A lone wildcard matches every subterm: the matches come in visiting
  // order (a power's base before its exponent), a shared subterm once.
  const ExprId u = p.symbol("u", Domain::Real);
  const auto visited = [&](ExprId target) {
    std::vector<ExprId> order;
    // Since u matches whatever node it is tried on, the value bound to it is the visited node
    // itself, and the list of matches doubles as a trace of the walk.
    for (const matcher::Bindings& b : matcher::find_matches(u, target, p, true).matches) order.push_back(b.at("u"));
    return order;
  };
  EXPECT_EQ(visited(e), (std::vector<ExprId>{e, sx, x, two}));
  // In sin(x)^x the walk meets x first inside the sine; the exponent is the same id and is not
  // reported again, which leaves three entries.
  const ExprId shared = p.pow(sx, x);
  EXPECT_EQ(visited(shared), (std::vector<ExprId>{shared, sx, x}));
  // A piecewise node is reported itself, but the walk does not descend into its conditions or
  // branches, although sin(x) and x both occur there.
  ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, two), sx}}, x);
  EXPECT_TRUE(std::holds_alternative<matcher::OtherView>(matcher::node_view(p, pw)));
  EXPECT_EQ(visited(pw), (std::vector<ExprId>{pw}));
  // A pattern matching sin(x) is not found inside the piecewise node.
  EXPECT_TRUE(matcher::find_matches(sx, pw, p, true).matches.empty());
  std::vector<ExprId> ops{x, two, sx};
  // Operands come back in the order of the positions, not of the operand list: 2 then 0 gives
  // sin(x), x.
  std::vector<std::size_t> pos{2, 0};
  EXPECT_EQ(matcher::gather_operands(pos, ops), (std::vector<ExprId>{sx, x}));
  // Position 3 is one past the last of the three operands and must be refused by throwing.
  std::vector<std::size_t> bad{3};
  EXPECT_ANY_THROW(matcher::gather_operands(bad, ops));
}

// The reference: the first permutation in lexicographic order under which
// every operand matches, by enumerating all of them.
std::optional<Bindings> brute_commutative(std::span<const ExprId> P, std::span<const ExprId> T, ExprPool& pool) {
  if (P.size() != T.size()) return std::nullopt;
  std::vector<std::size_t> perm(T.size());
  // next_permutation reaches all n! arrangements only from the sorted one; it returns false when
  // it wraps round, which ends the loop.
  std::iota(perm.begin(), perm.end(), 0);
  do {
    // State and bindings start afresh for each arrangement, so a name bound in a failed one cannot
    // constrain the next.
    matcher::SearchState s{pool, matcher::kWildcardsOn, 1u << 30};
    Bindings b;
    bool ok = true;
    for (std::size_t j = 0; j < P.size() && ok; ++j) {
      // Each operand is matched under the bindings of those before it, so a wildcard used twice
      // must meet the same expression both times.
      auto m = matcher::match_node(P[j], T[perm[j]], b, 1, s);
      if (m) b = *m; else ok = false;
    }
    if (ok) return b;
  } while (std::next_permutation(perm.begin(), perm.end()));
  return std::nullopt;
}

TEST(AcMatching, AgreesWithExhaustivePermutations) {
  // The fixed seed gives the same rounds on every run of a build, so the round printed by a
  // failure can be replayed.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    ExprPool p;
    // Targets are built from these atoms alone. None is a wildcard name, so wildcards occur only
    // in patterns; with just two of them, repeated names are common and test the consistency of
    // bindings.
    std::vector<ExprId> atoms = {p.symbol("A", Domain::Real), p.symbol("B", Domain::Real), p.integer_i32(2),
                                 p.integer_i32(3)};
    std::vector<ExprId> wild = {p.symbol("u", Domain::Real), p.symbol("v", Domain::Real)};
    auto leaf = [&](bool pattern) {
      if (pattern && rng() % 3 == 0) return wild[rng() % wild.size()];
      return atoms[rng() % atoms.size()];
    };
    auto term = [&](bool pattern) {
      switch (rng() % 3) {
        case 0: return leaf(pattern);
        case 1: return p.func(rng() % 2 ? "sin" : "cos", {leaf(pattern)});
        default: return p.pow(leaf(pattern), leaf(pattern));
      }
    };
    // Two to five operands keep the reference cheap, at most 5! = 120 arrangements.
    const std::size_t n = 2 + rng() % 4;
    std::vector<ExprId> pt, tt;
    for (std::size_t i = 0; i < n; ++i) pt.push_back(term(true));
    for (std::size_t i = 0; i < n; ++i) tt.push_back(term(false));
    ExprId pat = p.add(pt), tgt = p.add(tt);
    // The builder may simplify the operands to something that is no sum; such a round has no two
    // operand lists to compare and is skipped. The lists are read back from the built nodes for
    // the same reason.
    if (p.kind(pat) != Kind::Add || p.kind(tgt) != Kind::Add) continue;
    const auto& P = p.node(pat).ids();
    const auto& T = p.node(tgt).ids();
    std::vector<ExprId> Pv(P.begin(), P.end()), Tv(T.begin(), T.end());
    auto want = brute_commutative(Pv, Tv, p);
    matcher::SearchState s{p, matcher::kWildcardsOn, 1u << 30};
    auto got = matcher::match_node(pat, tgt, {}, 0, s);
    ASSERT_EQ(want.has_value(), got.has_value()) << round;
    if (want) {
      // Equal bindings are required, not just agreement that a match exists: where several
      // arrangements fit, the matcher must return the lexicographically first.
      EXPECT_EQ(*want, *got) << round;
    }
  }
}

TEST(AcMatching, TrailingWildcardAbsorbsTheRest) {
  ExprPool p;
  ExprId t = p.symbol("T", Domain::Real), s2 = p.symbol("S", Domain::Real), three = p.integer_i32(3);
  ExprId u = p.symbol("u", Domain::Real);
  ExprId pat0 = p.func("sin", {u});
  ExprId pat1 = p.func("cos", {u});
  ExprId r = p.symbol("r", Domain::Real);  // interned last: the last operand of the pattern sum
  // Here sin(u) binds u to T, cos(u) agrees with it, and the two operands left over, 3 and S, go
  // to r together as the sum 3 + S.
  ExprId pat = p.add({pat0, pat1, r});
  ExprId tgt = p.add({p.func("cos", {t}), three, s2, p.func("sin", {t})});
  auto res = matcher::find_matches(pat, tgt, p, true);
  ASSERT_EQ(res.matches.size(), 1u);
  EXPECT_EQ(res.matches[0].at("u"), t);
  EXPECT_EQ(res.matches[0].at("r"), p.add({three, s2}));
  // With wildcards off the same pattern is literal and matches nothing.
  EXPECT_TRUE(matcher::find_matches(pat, tgt, p, false).matches.empty());
  // Every distinct subexpression is tried once: x in x*x + x reported once.
  ExprId x = p.symbol("X", Domain::Real);
  // X is uppercase and so a literal. It stands in the target three times, as a summand, as a
  // factor and as the argument of f, yet gives one match.
  auto all = matcher::find_matches(x, p.add({p.mul({x, p.func("f", {x})}), x}), p, true);
  EXPECT_EQ(all.matches.size(), 1u);
}

// A sum of 12 wildcards and a literal that occurs nowhere: the exhaustive
// search would try 12! arrangements before failing.
struct HardCase {
  ExprPool p;
  ExprId pat = 0, tgt = 0;
  HardCase() {
    std::vector<ExprId> targets, pats;
    for (int i = 0; i < 12; ++i) targets.push_back(p.symbol("S" + std::to_string(i), Domain::Real));
    for (int i = 0; i < 12; ++i) pats.push_back(p.symbol("w" + std::to_string(i), Domain::Real));
    // Inside g a wildcard can take any g(S) but not Other, and no bare wildcard is left that could
    // absorb the remaining operands.
    for (auto& w : pats) w = p.func("g", {w});
    for (auto& t : targets) t = p.func("g", {t});
    pats.push_back(p.symbol("Missing", Domain::Real));
    targets.push_back(p.symbol("Other", Domain::Real));
    pat = p.add(pats);
    tgt = p.add(targets);
  }
};

TEST(AcMatching, SearchIsBoundedAndPollsTheBudget) {
  {
    HardCase h;
    auto t0 = std::chrono::steady_clock::now();
    auto res = matcher::find_matches(h.pat, h.tgt, h.p, true);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(res.matches.empty());
    // An empty match list with truncated set means the search gave up at its own bound, which is
    // not a budget stop: neither the result nor the thread holds a refusal.
    EXPECT_TRUE(res.truncated);
    EXPECT_FALSE(res.stop.has_value());
    EXPECT_FALSE(budget::take_refusal().has_value());
  }
  {
    HardCase h;
    budget::Budget b;
    b.max_steps = 100;
    budget::push_budget(b);
    auto res = matcher::find_matches(h.pat, h.tgt, h.p, true);
    // Popped before the assertions, because a failing ASSERT returns from the test and would leave
    // the budget in force for later ones.
    budget::pop_budget();
    ASSERT_TRUE(res.stop.has_value());
    EXPECT_EQ(res.stop->kind(), budget::BudgetError::Kind::Steps);
    EXPECT_EQ(res.stop->code(), "E-BUDGET-002");
    // The stop is reported twice, in the result and as the thread's pending refusal; taking it
    // here also keeps it from reaching the next block.
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Steps);
  }
  {
    HardCase h;
    budget::request_cancel();
    auto res = matcher::find_matches(h.pat, h.tgt, h.p, true);
    // The request is made before the search starts and stays set until cleared, so it is withdrawn
    // before an assertion can return early.
    budget::clear_cancel();
    ASSERT_TRUE(res.stop.has_value());
    EXPECT_EQ(res.stop->kind(), budget::BudgetError::Kind::Cancelled);
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
  }
}

TEST(PatternRules, MatchingAndInstantiation) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), a = p.symbol("A", Domain::Real), b = p.symbol("B", Domain::Real);
  ExprId c = p.symbol("C", Domain::Real), y = p.symbol("Y", Domain::Real), z = p.symbol("Z", Domain::Real);
  ExprId one = p.integer_i32(1), two = p.integer_i32(2), m1 = p.integer_i32(-1);
  auto sq = [&](ExprId e) { return p.pow(e, two); };
  auto sin = [&](ExprId e) { return p.func("sin", {e}); };
  auto cos = [&](ExprId e) { return p.func("cos", {e}); };
  struct Case { ExprId lhs, rhs, target; std::optional<ExprId> want; };
  const ExprId u = p.symbol("u", Domain::Real), v = p.symbol("v", Domain::Real);
  // A repeated name needs equal arguments: f(x, x) takes f(Y, Y) but not f(Y, Z). A rule u + v or
  // u*v does not match three operands. The name k, bound by nothing on the left, stays as it is in
  // the result, and a literal A matches although its domain differs from the target's.
  const Case cases[] = {
      {sq(sin(x)), p.add({one, p.mul({m1, sq(cos(x))})}), sq(sin(p.add({a, b}))),
       p.add({one, p.mul({m1, sq(cos(p.add({a, b})))})})},
      {p.func("f", {x, x}), p.mul({two, x}), p.func("f", {y, y}), p.mul({two, y})},
      {p.func("f", {x, x}), p.mul({two, x}), p.func("f", {y, z}), std::nullopt},
      {p.mul({u, v}), one, p.mul({a, b, c}), std::nullopt},
      {p.add({u, v}), one, p.add({a, b, c}), std::nullopt},
      {x, x, a, std::nullopt},
      {p.func("h", {x}), p.add({x, p.symbol("k", Domain::Real)}), p.func("h", {a}),
       p.add({a, p.symbol("k", Domain::Real)})},
      {p.func("h", {p.symbol("A", Domain::Positive)}), p.integer_i32(0), p.func("h", {a}), p.integer_i32(0)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    pattern::PatternRule rule(cases[i].lhs, cases[i].rhs);
    auto r = rule.apply(cases[i].target, p);
    ASSERT_EQ(r.has_value(), cases[i].want.has_value()) << i;
    if (r) {
      EXPECT_EQ(r->result, *cases[i].want) << i;
      // One application logs exactly one step; the assertion also guards the index below.
      ASSERT_EQ(r->steps.size(), 1u);
      EXPECT_EQ(r->steps[0].rule, "pattern_rule");
    }
  }
}

TEST(PatternRules, RunawayRuleIsBoundedPerNode) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), a = p.symbol("A", Domain::Real);
  // f(x) -> f(f(x)) matches its own result forever.
  const pattern::PatternRule rule(p.func("f", {x}), p.func("f", {p.func("f", {x})}));
  // The rule list holds a pointer, so the rule must outlive this call.
  Derived d = rules::simplify_with_rules(p.func("f", {a}), p, RuleList{&rule}, SimplifyConfig{});
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.steps.back().rule, "rewrite_limit_reached");
  // The extra entry is the closing limit notice. The bound covers the whole log, so the nested f
  // nodes that the rule creates must not each add a full allowance of rewrites.
  EXPECT_LE(d.log.size(), rules::kMaxRewritesPerNode + 1);
  EXPECT_FALSE(budget::take_refusal().has_value());
}

}  // namespace
}  // namespace tessaryn

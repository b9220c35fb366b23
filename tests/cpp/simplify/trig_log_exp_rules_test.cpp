// The trigonometric normal-form list, the logarithm/exponential list and the
// value tests they use: rule cases one node at a time, and value
// preservation of whole runs on random expressions at random points.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "kernel/display.h"
#include "sampling.h"
#include "simplify/egraph/trig_normal_form.h"
#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "simplify/log_exp_rules.h"
#include "simplify/rules.h"
#include "budget/budget.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::trig_log_exp_rules_test {
namespace {

// Ids have meaning only inside the pool that made them, so an input and the result it is compared
// with must come from the same fixture. The extra symbols cover the complex, positive and
// non-negative domains, on which the logarithm rules decide whether they may rewrite.
struct Fixture : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Complex);
  ExprId pos = p.symbol("q", Domain::Positive);
  ExprId nn = p.symbol("w", Domain::NonNegative);
  // Interns the node directly instead of going through p.add, so a case decides exactly which
  // operands the rule sees and in which order. Expected results use p.add and p.mul where a rule
  // is to answer what the pool's own builders give.
  ExprId add(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }  // stored order kept
  ExprId mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  ExprId f(std::string_view name, std::vector<ExprId> a) { return p.func(name, std::move(a)); }
  ExprId sq(std::string_view name, ExprId a) { return pw(f(name, {a}), n(2)); }
};

// The rule is held as its accessor and the expressions as functions, because each case is built in
// a pool of its own. A nullptr in the last place makes an empty std::function, which is how a case
// says that the rule must decline.
struct Case {
  const char* label;
  const SimplifyRule& (*rule)();
  std::function<ExprId(Fixture&)> input;
  std::function<ExprId(Fixture&)> expected;  // empty: declined
};

// Applies the rule once to the root of the input, without the engine, so a result shows what that
// single rule does and not what a run over a rule list would reach.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Fixture fx;
    const ExprId in = c.input(fx);
    auto got = c.rule().apply(in, fx.p);
    // The message dereferences got, which is sound because gtest evaluates the streamed text only
    // when the expectation fails, and then a result exists.
    if (!c.expected) {
      EXPECT_FALSE(got) << c.label << ": rewrote " << fx.text(in) << " to " << fx.text(got->result);
      continue;
    }
    // A wrong decline returns from run_cases, so the cases after it in the list do not run. The
    // stop is needed because the lines below dereference got.
    ASSERT_TRUE(got) << c.label << ": declined " << fx.text(in);
    const ExprId want = c.expected(fx);
    // Nodes are interned, so comparing ids compares structure: a result that is mathematically
    // equal but built differently fails here.
    EXPECT_EQ(got->result, want) << c.label << ": " << fx.text(got->result) << " vs " << fx.text(want);
    // One application must log exactly one step. The assertion also guards the accesses to
    // steps[0] below.
    ASSERT_EQ(got->steps.size(), 1u) << c.label;
    EXPECT_EQ(got->steps[0].rule, c.rule().name()) << c.label;
    EXPECT_EQ(got->steps[0].before, in) << c.label;
    EXPECT_TRUE(got->steps[0].side_conditions.empty()) << c.label;
  }
}

TEST(TrigNormalForm, PythagoreanMultiAngleCases) {
  using namespace rulesets;
  // A pair matches when both terms have the same argument and the same remaining factors.
  // 2·sin²(x) + cos²(x) is declined because the rests are 2 and nothing. In sin²(y)·sin²(x) +
  // sin²(y)·cos²(x) the first term offers two squares to pair, and only taking sin²(x) leaves
  // equal rests, giving sin²(y).
  run_cases({
      {"later pair", &pythagorean_multi_angle,
       [](Fixture& f) { return f.add({f.sq("sin", f.y), f.sq("sin", f.x), f.sq("cos", f.x)}); },
       [](Fixture& f) { return f.p.add({f.sq("sin", f.y), f.n(1)}); }},
      {"coefficients fold", &pythagorean_multi_angle,
       [](Fixture& f) {
         // The 3 stands before the square in one term and after it in the other. The pair gives
         // 3·1, and adding the untouched 2 must fold to the single number 5, not to a sum.
         return f.add({f.mul({f.n(3), f.sq("sin", f.x)}), f.n(2), f.mul({f.sq("cos", f.x), f.n(3)})});
       },
       [](Fixture& f) { return f.n(5); }},
      {"rest as multiset", &pythagorean_multi_angle,
       [](Fixture& f) {
         // The rests are x, y and y, x, placed on different sides of the square, so a comparison
         // in stored order would miss this pair.
         return f.add({f.mul({f.sq("sin", f.x), f.x, f.y}), f.mul({f.y, f.x, f.sq("cos", f.x)})});
       },
       [](Fixture& f) { return f.p.mul({f.x, f.y}); }},
      {"second sin^2 in a term", &pythagorean_multi_angle,
       [](Fixture& f) { return f.add({f.mul({f.sq("sin", f.y), f.sq("sin", f.x)}), f.mul({f.sq("sin", f.y), f.sq("cos", f.x)})}); },
       [](Fixture& f) { return f.sq("sin", f.y); }},
      {"different rest", &pythagorean_multi_angle,
       [](Fixture& f) { return f.add({f.mul({f.n(2), f.sq("sin", f.x)}), f.sq("cos", f.x)}); }, nullptr},
      {"different argument", &pythagorean_multi_angle,
       [](Fixture& f) { return f.add({f.sq("sin", f.x), f.sq("cos", f.y)}); }, nullptr},
      {"one term", &pythagorean_multi_angle, [](Fixture& f) { return f.sq("sin", f.x); }, nullptr},
  });
}

TEST(TrigNormalForm, ListOrderAndNames) {
  const RuleList a = rulesets::trig_normal_form_rules();
  const RuleList b = rulesets::trig_normal_form_rules();
  // 17 default rules and 4 trigonometric ones. The size is asserted first because the checks below
  // index the list up to 20.
  ASSERT_EQ(a.size(), 21u);
  // The entries are pointers to rules, so equal lists mean that both calls hand out the same rule
  // objects, not merely rules with equal names.
  EXPECT_EQ(a, b);
  // The first 17 entries are compared with the default list built with expand switched on, so a
  // change to that configuration's list or its order shows up here too.
  SimplifyConfig expanded;
  expanded.expand = true;
  const RuleList defaults = rules::default_rules(expanded);
  ASSERT_EQ(defaults.size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(a[i], defaults[i]);
  const char* tail[] = {"sin_neg", "cos_neg", "sin_sq_plus_cos_sq", "pythagorean_multi_angle"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a[17 + i]->name(), tail[i]);
  EXPECT_EQ(a[17], &rulesets::sin_neg());  // the trigonometric list's own objects
}

// Tells whether a call of fname with one argument occurs anywhere under id, the root included.
// With compound_only, only a sum or product as the argument counts: sin(a + b) and sin(2·a) do,
// sin(a) and sin(a^2) do not. The walk uses its own stack and keeps no visited set, so a shared
// subexpression is walked once for each path to it.
bool mentions(const ExprPool& pool, ExprId id, std::string_view fname, bool compound_only) {
  std::vector<ExprId> stack{id};
  while (!stack.empty()) {
    const ExprId t = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(t);
    if (n.kind() == Kind::Func && n.name() == fname && n.args().size() == 1) {
      const Kind k = pool.kind(n.args()[0]);
      if (!compound_only || k == Kind::Add || k == Kind::Mul) return true;
    }
    for (ExprId c : n.ids()) stack.push_back(c);
  }
  return false;
}

// Every entry of R^T R - I is 0 for the rotation R = Rz(a) Ry(b) Rx(c), and no
// compound angle appears on the way.
TEST(TrigNormalForm, RotationMatrixIsOrthogonal) {
  Fixture f;
  ExprPool& p = f.p;
  const ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real), c = p.symbol("c", Domain::Real);
  auto S = [&](ExprId t) { return p.func("sin", {t}); };
  auto Cs = [&](ExprId t) { return p.func("cos", {t}); };
  auto neg = [&](ExprId t) { return p.mul({p.integer_i32(-1), t}); };
  using M = std::array<std::array<ExprId, 3>, 3>;
  const ExprId zero = p.integer_i32(0), one = p.integer_i32(1);
  M rz{{{Cs(a), neg(S(a)), zero}, {S(a), Cs(a), zero}, {zero, zero, one}}};
  M ry{{{Cs(b), zero, S(b)}, {zero, one, zero}, {neg(S(b)), zero, Cs(b)}}};
  M rx{{{one, zero, zero}, {zero, Cs(c), neg(S(c))}, {zero, S(c), Cs(c)}}};
  // Multiplies by building each entry as a sum of three products, with no rule run in between. The
  // entries of R are therefore nested sums of products, and the run under test has to multiply
  // them out before squares can pair.
  auto mm = [&](const M& u, const M& v) {
    M r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        std::vector<ExprId> t;
        for (int k = 0; k < 3; ++k) t.push_back(p.mul({u[i][k], v[k][j]}));
        r[i][j] = p.add(t);
      }
    return r;
  };
  const M r = mm(mm(rz, ry), rx);
  // Summing r[k][i]·r[k][j] over k is the dot product of columns i and j, which is entry (i, j) of
  // R^T R. On the diagonal the -1 subtracts the identity. For i = j = 0 the terms are
  // cos²(a)·cos²(b) + sin²(a)·cos²(b) + sin²(b) - 1, which shrink to cos²(b) + sin²(b) - 1 and
  // then to 0.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      std::vector<ExprId> t;
      for (int k = 0; k < 3; ++k) t.push_back(p.mul({r[k][i], r[k][j]}));
      if (i == j) t.push_back(p.integer_i32(-1));
      const Derived d = rulesets::simplify_trig_normal_form(p.add(t), p);
      EXPECT_EQ(d.value, zero) << i << j << ": " << f.text(d.value);
      // Checking the final value alone would accept a run that merges angles on the way and still
      // ends at 0, so the result of each logged step is searched as well.
      for (const RewriteStep& s : d.log.steps) {
        EXPECT_FALSE(mentions(p, s.after, "sin", true)) << s.rule << ": " << f.text(s.after);
        EXPECT_FALSE(mentions(p, s.after, "cos", true)) << s.rule << ": " << f.text(s.after);
      }
    }
}

TEST(LogExpRules, RuleCases) {
  using namespace rulesets;
  auto E = [](Fixture& f, ExprId a) { return f.f("exp", {a}); };
  // log(exp(u)) is u only when u is known to be real, since the principal logarithm keeps
  // imaginary parts within pi: for z = 4i it gives (4 - 2·pi)i. A real symbol inside a function is
  // not enough: sqrt(y) and log(y) leave the reals for negative y, and asin(y) does so beyond 1.
  // An odd integer power of a real stays real and is rewritten.
  run_cases({
      {"real x", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.x)}); }, [](Fixture& f) { return f.x; }},
      {"complex z", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.z)}); }, nullptr},
      {"sqrt of non-negative", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.f("sqrt", {f.nn}))}); },
       [](Fixture& f) { return f.f("sqrt", {f.nn}); }},
      {"sqrt of real", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.f("sqrt", {f.y}))}); }, nullptr},
      {"log of positive", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.f("log", {f.pos}))}); },
       [](Fixture& f) { return f.f("log", {f.pos}); }},
      {"log of real", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.f("log", {f.y}))}); }, nullptr},
      {"asin", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.f("asin", {f.y}))}); }, nullptr},
      {"ln is not log", &log_of_exp, [&](Fixture& f) { return f.f("ln", {E(f, f.x)}); }, nullptr},
      {"odd power of real", &log_of_exp, [&](Fixture& f) { return f.f("log", {E(f, f.pw(f.x, f.n(3)))}); },
       [](Fixture& f) { return f.pw(f.x, f.n(3)); }},
      {"half power of real", &log_of_exp,
       [&](Fixture& f) { return f.f("log", {E(f, f.pw(f.x, f.p.rational_i32(1, 2)))}); }, nullptr},
      {"two exps and c", &product_of_exps, [&](Fixture& f) { return f.mul({E(f, f.x), E(f, f.y), f.z}); },
       [&](Fixture& f) { return f.p.mul({f.z, E(f, f.p.add({f.x, f.y}))}); }},
      {"one exp", &product_of_exps, [&](Fixture& f) { return f.mul({E(f, f.x), f.z}); }, nullptr},
      {"same exp twice", &product_of_exps, [&](Fixture& f) { return f.mul({E(f, f.x), E(f, f.x)}); },
       [&](Fixture& f) { return E(f, f.p.add({f.x, f.x})); }},
      {"cube", &pow_of_exp, [&](Fixture& f) { return f.pw(E(f, f.x), f.n(3)); },
       [&](Fixture& f) { return E(f, f.p.mul({f.n(3), f.x})); }},
      {"inverse", &pow_of_exp, [&](Fixture& f) { return f.pw(E(f, f.x), f.n(-1)); },
       [&](Fixture& f) { return E(f, f.p.mul({f.n(-1), f.x})); }},
      {"half", &pow_of_exp, [&](Fixture& f) { return f.pw(E(f, f.x), f.p.rational_i32(1, 2)); }, nullptr},
      {"float exponent", &pow_of_exp, [&](Fixture& f) { return f.pw(E(f, f.x), f.p.float_f64(53, 2.0)); },
       nullptr},
  });
}

TEST(LogExpRules, ListAndRunWithFacts) {
  Fixture f;
  const RuleList l = rulesets::log_exp_rules();
  ASSERT_EQ(l.size(), 4u);
  const char* names[] = {"log_of_exp", "product_of_exps", "pow_of_exp", "collect_add_terms"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l[i]->name(), names[i]);
  // exp(a)·exp(a) ends as exp(2·a) through collect_add_terms.
  const ExprId ea = f.f("exp", {f.x});
  EXPECT_EQ(rulesets::simplify_log_exp(f.mul({ea, ea}), f.p, {}).value,
            f.f("exp", {f.p.mul({f.n(2), f.x})}));
  // exp(log(u)) with u real: left alone without a fact, rewritten with one.
  const ExprId el = f.f("exp", {f.f("log", {f.y})});
  // A run that changes nothing must answer the very id it was given.
  EXPECT_EQ(rulesets::simplify_log_exp(el, f.p, {}).value, el);
  // The symbol y keeps its real domain, and positivity reaches the run only through this fact.
  // Without it y could be 0, where log(y) has no finite value. The span refers to this local,
  // which must stay alive during the call.
  AssumptionFact fact;
  fact.kind = AssumptionFact::Positive;
  fact.subject = f.y;
  const Derived d = rulesets::simplify_log_exp(el, f.p, std::span<const AssumptionFact>(&fact, 1));
  EXPECT_EQ(d.value, f.y) << f.text(d.value);
}

// --- value preservation -----------------------------------------------------------

using sampling::C;

// Builds random expressions whose blocks have the shapes the rules look for. All choices come from
// one engine, so a seed fixes the sequence for a given standard library, and adding a case or an
// extra draw changes every expression generated after it. The fixture is held by reference and
// must outlive the generator.
struct Gen {
  Fixture& f;
  std::mt19937_64 rng;
  std::vector<ExprId> syms;
  // Uniform in 0 to n - 1, so n must be at least 1. For atom() this means syms has to be filled
  // before the first draw.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  ExprId atom() { return syms[pick(int(syms.size()))]; }
  // The two atoms of a sum are drawn independently and may be the same symbol, so x + x occurs as
  // an angle too.
  ExprId angle() {
    switch (pick(4)) {
      case 0: return atom();
      case 1: return f.p.mul({f.n(-1), atom()});
      case 2: return f.p.add({atom(), atom()});
      default: return f.p.mul({f.n(2), atom()});
    }
  }
  // Gives 1, 2 or 3, a symbol, or a negated symbol. A block uses one k in both of its terms, so
  // the two terms share their rest.
  ExprId coef() {
    switch (pick(3)) {
      case 0: return f.n(1 + pick(3));
      case 1: return atom();
      default: return f.p.mul({f.n(-1), atom()});
    }
  }
  ExprId F(std::string_view n, ExprId a) { return f.p.func(n, {a}); }
  ExprId trig_block() {
    ExprPool& p = f.p;
    const ExprId u = angle(), v = angle(), k = coef(), m1 = f.n(-1);
    // Cases 0 and 1 equal k, case 2 is k·sin(2·u), case 3 is cos(2·u), and cases 4 and 5 are
    // k·sin(u - v) and k·cos(u - v). Cases 6 and 7 negate an argument, case 8 is a square to
    // multiply out, and the default adds a term with no partner inside its own block.
    switch (pick(10)) {
      case 0: return p.add({p.mul({k, f.sq("sin", u)}), p.mul({k, f.sq("cos", u)})});
      case 1: return p.add({p.mul({k, f.sq("cosh", u)}), p.mul({m1, k, f.sq("sinh", u)})});
      case 2: return p.mul({f.n(2), F("sin", u), F("cos", u), k});
      case 3: return p.add({f.sq("cos", u), p.mul({m1, f.sq("sin", u)})});
      case 4: return p.add({p.mul({k, F("sin", u), F("cos", v)}), p.mul({m1, k, F("cos", u), F("sin", v)})});
      case 5: return p.add({p.mul({k, F("cos", u), F("cos", v)}), p.mul({k, F("sin", u), F("sin", v)})});
      case 6: return F("sin", p.mul({m1, u}));
      case 7: return p.mul({k, F("cos", p.mul({m1, u}))});
      case 8: return p.pow(p.add({F("sin", u), F("cos", v)}), f.n(2));
      default: return p.mul({k, F("sinh", u)});
    }
  }
  ExprId log_exp_block() {
    ExprPool& p = f.p;
    const ExprId u = angle(), k = coef();
    // Some shapes are there to be left alone when a rewrite would change the branch. For atoms of
    // -1, log((-1)·(-1)) is 0 while log(-1) + log(-1) is 2·pi·i. The exponents in case 2 run from
    // -2 to 2, so the power 0 is covered.
    switch (pick(7)) {
      case 0: return F("log", F("exp", u));
      case 1: return p.mul({F("exp", u), F("exp", angle()), k});
      case 2: return p.pow(F("exp", u), f.n(pick(5) - 2));
      case 3: return F("exp", F("log", atom()));
      case 4: return F("log", p.mul({atom(), atom()}));
      case 5: return p.pow(F("exp", u), p.rational_i32(1, 2));
      default: return p.mul({k, F("log", F("exp", p.pow(atom(), f.n(2))))});
    }
  }
};

// Rewrites 150 random expressions with run and compares input and result numerically at four
// points each, at most 600 comparisons. The flag trig selects the seed, the symbols and the kind
// of block.
void check_preserves(const char* label, bool trig, const std::function<Derived(ExprId, ExprPool&)>& run) {
  Fixture f;
  Gen g{f, std::mt19937_64(trig ? 2024 : 4048), {}};
  if (trig) {
    // The trigonometric runs use real symbols only, while the log/exp runs mix the domains,
    // because their rules depend on them.
    g.syms = {f.x, f.y, f.p.symbol("t", Domain::Real)};
  } else {
    g.syms = {f.x, f.y, f.z, f.pos, f.nn};
  }
  // The points have an engine of their own, so drawing them does not alter the sequence of
  // expressions.
  std::mt19937_64 pts(7);
  // Positive and non-negative symbols are both drawn from 0.05 upwards, which keeps them away from
  // the singularity of log at 0. The value 0 itself is not sampled.
  std::uniform_real_distribution<double> U(-1.5, 1.5), P(0.05, 2.0);
  int compared = 0;
  for (int e = 0; e < 150; ++e) {
    std::vector<ExprId> terms;
    const int nt = 1 + g.pick(4);
    for (int i = 0; i < nt; ++i) terms.push_back(trig ? g.trig_block() : g.log_exp_block());
    // A single block is passed as it is, so rules also meet these shapes at the root and not only
    // as terms of a sum.
    const ExprId in = terms.size() == 1 ? terms[0] : f.p.add(terms);
    const Derived d = run(in, f.p);
    for (int k = 0; k < 4; ++k) {
      sampling::Point pt;
      for (ExprId s : g.syms) {
        const Domain dom = f.p.node(s).domain();
        if (dom == Domain::Positive || dom == Domain::NonNegative) pt[s] = C(P(pts), 0);
        else if (dom == Domain::Complex) pt[s] = C(U(pts), U(pts) * 3.0);  // imaginary parts past pi
        else pt[s] = C(U(pts), 0);
      }
      // The flag is shared by both evaluations and read after them, so it is cleared for each
      // point. Otherwise a mark from an earlier point would skip this one as well.
      sampling::out_of_range = false;
      auto a = sampling::value(f.p, in, pt);
      auto b = sampling::value(f.p, d.value, pt);
      // An expression without a value ends the whole check instead of being skipped.
      ASSERT_TRUE(a && b) << label << ": " << f.text(in) << " -> " << f.text(d.value);
      // Only the input's value is tested for being finite. If the input is finite and the result
      // is not, the comparison below runs and fails, as it should for a rewrite that introduces a
      // singularity.
      if (sampling::out_of_range || !sampling::finite(*a)) continue;
      ++compared;
      // The tolerance is absolute near 0 and relative for large values: at |a| = 1000 it is about
      // 1e-6.
      EXPECT_LE(std::abs(*a - *b), 1e-9 * (1 + std::abs(*a)))
          << label << ": " << f.text(in) << " -> " << f.text(d.value);
    }
  }
  // Keeps the check from passing because nearly all points were skipped: at least 401 of the 600
  // must have been compared.
  EXPECT_GT(compared, 400) << label;
}

TEST(TrigLogExpValues, RunsPreserveValues) {
  check_preserves("trig list", true, [](ExprId id, ExprPool& p) {
    return rules::simplify_with_rules(id, p, rulesets::trig_rules(), SimplifyConfig{});
  });
  check_preserves("normal form", true, [](ExprId id, ExprPool& p) { return rulesets::simplify_trig_normal_form(id, p); });
  check_preserves("log/exp", false, [](ExprId id, ExprPool& p) { return rulesets::simplify_log_exp(id, p, {}); });
}

// The checked runs of the two lists answer the runs' results when nothing
// stops them (exp(x)·exp(x) to exp(2·x); sin(x)² + cos(x)² to 1), and under
// every way of stopping, the stop, left pending as well.
TEST(TrigLogExpRuns, TheCheckedRunsAnswerTheirStop) {
  Fixture f;
  const ExprId ex = f.f("exp", {f.x});
  // Built with the order-keeping helpers, so the two equal factors, like the two squares below,
  // reach the run as separate operands.
  const ExprId exps = f.mul({ex, ex});
  const ExprId pythagoras = f.add({f.sq("sin", f.x), f.sq("cos", f.x)});
  // Each entry answers nullopt when its run completes and the error when it is stopped, and the
  // value is checked only on completion. The lambdas hold the fixture and the ids by reference, so
  // they can be called repeatedly on the same expressions.
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"simplify_log_exp_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const auto r = rulesets::simplify_log_exp_or_stop(exps, f.p, {});
         if (!r) return r.error();
         EXPECT_EQ(r->value, f.f("exp", {f.p.mul({f.n(2), f.x})})) << f.text(r->value);
         return std::nullopt;
       }},
      {"simplify_trig_normal_form_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const auto r = rulesets::simplify_trig_normal_form_or_stop(pythagoras, f.p);
         if (!r) return r.error();
         EXPECT_EQ(r->value, f.n(1)) << f.text(r->value);
         return std::nullopt;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

// The eleven shape-testing rules are offered every node kind, those outside
// the eight named kind bits included.
// The rules whose inner computation polls the budget answer its stop as
// their outcome, not as a decline: the expansions' size admission (and,
// under a byte limit, its refusal of the products' bytes), the collection's
// loop over the groups of a wide sum, the pair scans of the trigonometric
// rules and of the normal form's multi-angle rule, the real-value walk of log_of_exp. Unstopped each rewrites its
// input; under every way of stopping it, it answers that way's refusal, the
// one left pending.
TEST(RuleStops, ARuleAnswersTheStopOfItsInnerComputation) {
  // Makes count real symbols named by the stem and an index. Two different stems in one pool give
  // disjoint symbols, as the products of two sums need.
  const auto symbols = [](Fixture& f, const char* stem, int count) {
    std::vector<ExprId> out;
    for (int i = 0; i < count; ++i) out.push_back(f.p.symbol(stem + std::to_string(i), Domain::Real));
    return out;
  };
  struct StopCase {
    const char* label;
    const SimplifyRule& (*rule)();
    std::function<ExprId(Fixture&)> input;
    bool byte_limit;  // the admission of the products' bytes refuses under a byte limit too
  };
  // The inputs are large so that the rule meets a poll of the budget inside its own loop. In the
  // pair scans the partner sits at the end, so a match takes a walk over the whole sum.
  const std::vector<StopCase> cases{
      {"expand_pow of a 70-term square (4900 products)", rules::expand_pow,
       [&](Fixture& f) { return f.pw(f.p.add(symbols(f, "c", 70)), f.n(2)); }, true},
      {"expand_mul of two 70-term sums", rules::expand_mul,
       [&](Fixture& f) { return f.p.mul({f.p.add(symbols(f, "c", 70)), f.p.add(symbols(f, "d", 70))}); }, true},
      {"collect_add_terms of 3000 pairs of like terms", rules::collect_add_terms,
       [&](Fixture& f) {
         std::vector<ExprId> terms = symbols(f, "c", 3000);
         // Each symbol c_i appears once alone and once as 2·c_i, giving 6000 terms in 3000 groups,
         // and each group can collapse to 3·c_i.
         for (std::size_t i = 0; i < 3000; ++i) terms.push_back(f.p.mul({f.n(2), terms[i]}));
         return f.p.add(terms);
       },
       false},
      {"cosh_sq_minus_sinh_sq matching the last of 101 terms", rulesets::cosh_sq_minus_sinh_sq,
       [&](Fixture& f) {
         const std::vector<ExprId> xs = symbols(f, "c", 100);
         std::vector<ExprId> terms;
         for (ExprId x : xs) terms.push_back(f.sq("cosh", x));
         // Only the last cosh² term has the argument of this sinh², so the 99 before it cannot
         // pair.
         terms.push_back(f.mul({f.n(-1), f.sq("sinh", xs.back())}));
         return f.add(terms);
       },
       false},
      {"cos_angle_sub matching the last of 101 terms", rulesets::cos_angle_sub,
       [&](Fixture& f) {
         const std::vector<ExprId> xs = symbols(f, "c", 100), ys = symbols(f, "d", 100);
         std::vector<ExprId> terms;
         for (std::size_t i = 0; i < xs.size(); ++i)
           terms.push_back(f.mul({f.f("cos", {xs[i]}), f.f("cos", {ys[i]})}));
         // Uses the last x and the last y, so the only match is cos(u)·cos(v) + sin(u)·sin(v) for
         // that pair, which is cos(u - v).
         terms.push_back(f.mul({f.f("sin", {xs.back()}), f.f("sin", {ys.back()})}));
         return f.add(terms);
       },
       false},
      {"pythagorean_multi_angle matching the last of 101 terms", rulesets::pythagorean_multi_angle,
       [&](Fixture& f) {
         const std::vector<ExprId> cs = symbols(f, "c", 100);
         std::vector<ExprId> terms;
         // All the squares share the argument x and differ only in the coefficient, so it is the
         // comparison of the rests that rules out the first 99 terms.
         for (ExprId c : cs) terms.push_back(f.mul({c, f.sq("sin", f.x)}));
         terms.push_back(f.mul({cs.back(), f.sq("cos", f.x)}));
         return f.add(terms);
       },
       false},
      {"log_of_exp of a 5000-term real sum", rulesets::log_of_exp,
       [&](Fixture& f) { return f.f("log", {f.f("exp", {f.p.add(symbols(f, "c", 5000))})}); }, false},
  };
  for (const StopCase& c : cases) {
    Fixture f;
    const ExprId in = c.input(f);
    // The unstopped run comes first and proves that the rule does rewrite this input. A decline
    // under a stop can then only come from the stop being lost.
    EXPECT_TRUE(c.rule().apply(in, f.p).has_value()) << c.label;
    ASSERT_FALSE(budget::stopped()) << c.label;
    std::vector<testing_support::StopWay> ways = testing_support::stop_ways();
    // The 4096-byte frame is tried only for the two expansions, whose products are admitted by
    // size. Its end pops the frame that its begin pushed, so the two must stay paired.
    if (c.byte_limit) {
      ways.push_back({"E-BUDGET-004", [] { budget::push_budget(budget::Budget{.max_bytes = 4096}); },
                      [] { budget::pop_budget(); }});
    }
    for (const testing_support::StopWay& way : ways) {
      // Only the call of the rule lies between begin and end, so building the input and checking
      // the outcome are not themselves stopped.
      way.begin();
      const RuleOutcome got = c.rule().apply(in, f.p);
      way.end();
      // Taking the refusal also clears it, so the next way starts with none pending.
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      // The outcome has three states: rewrote, declined and stopped. A plain test of got would not
      // tell a decline from a stop, so stopped() is asked, and stop() is read only after it holds.
      ASSERT_TRUE(got.stopped()) << c.label << " " << way.code << (got ? ": rewrote" : ": declined");
      EXPECT_EQ(got.stop().code(), way.code) << c.label;
      EXPECT_EQ(pending, got.stop()) << c.label << " " << way.code;
    }
  }
}

TEST(AnyKindRules, MaskAdmitsEveryKind) {
  // The mask has sixteen bits, all set, so a rule carrying it is not filtered out by the kind of a
  // node and has to test the shape itself.
  EXPECT_EQ(rules::any_kind_mask(), 0xffff);
  const std::pair<const SimplifyRule*, const char*> named[] = {
      {&rulesets::sin_neg(), "sin_neg"},
      {&rulesets::cos_neg(), "cos_neg"},
      {&rulesets::tan_expand(), "tan_expand"},
      {&rulesets::sin_sq_plus_cos_sq(), "sin_sq_plus_cos_sq"},
      {&rulesets::cosh_sq_minus_sinh_sq(), "cosh_sq_minus_sinh_sq"},
      {&rulesets::sin_double_angle(), "sin_double_angle"},
      {&rulesets::cos_double_angle(), "cos_double_angle"},
      {&rulesets::sin_angle_sub(), "sin_angle_sub"},
      {&rulesets::cos_angle_sub(), "cos_angle_sub"},
      {&rulesets::log_of_exp(), "log_of_exp"},
      {&rulesets::pythagorean_multi_angle(), "pythagorean_multi_angle"},
  };
  for (const auto& [rule, name] : named) {
    EXPECT_EQ(rule->name(), name);
    EXPECT_EQ(rule->kind_mask(), 0xffff) << name;
    // Given the full mask, this fails only if the bit of Kind::Piecewise lies outside the sixteen
    // bits, which would leave such nodes excluded despite a mask that looks complete.
    EXPECT_NE(rule->kind_mask() & kind_bit(Kind::Piecewise), 0) << name;
  }
}

}  // namespace
}  // namespace tessaryn::trig_log_exp_rules_test

// Polynomial expansion: the estimate, the pre-pass and its limits, and
// simplify_expanded against an independent expansion written here.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "budget/budget.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "simplify/poly_expand.h"
#include "simplify/rules.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::expand_test {
namespace {

using poly_expand::expansion_estimate;

// --- an independent expansion ---------------------------------------------------------

// A monomial: (atom id, exponent) pairs sorted by id; atoms are symbols and
// function applications.
using Monomial = std::vector<std::pair<ExprId, uint32_t>>;
using Coeffs = std::map<Monomial, Rational>;

// Merges two lists sorted by atom id, as the merge step of a merge sort does, adding exponents
// where both hold the atom. Both inputs must be sorted with no id twice; the result then is too,
// which lets equal monomials be equal map keys. For example {(3,1),(5,2)} times {(5,1)} gives
// {(3,1),(5,3)}, and an empty list, the constant monomial, leaves the other unchanged.
Monomial mono_mul(const Monomial& a, const Monomial& b) {
  Monomial out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The end tests come before the element reads: once one list is used up, the rest of the other
    // is copied without looking at the finished one.
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else {
      out.emplace_back(a[i].first, a[i].second + b[j].second);
      ++i;
      ++j;
    }
  }
  return out;
}

// Adds c to the coefficient of m and keeps the rule that no zero coefficient is stored. Without
// the erase, x - x would leave an entry with value 0 and compare unequal to the empty map that
// stands for zero.
void add_into(Coeffs& acc, const Monomial& m, const Rational& c) {
  // try_emplace leaves an existing entry as it is, so c is added by hand exactly when the monomial
  // was already there.
  auto [it, inserted] = acc.try_emplace(m, c);
  if (!inserted) it->second += c;
  if (it->second.is_zero()) acc.erase(it);
}

// Multiplies every term by every term and lets add_into collect: in (x + y)(x - y) the two x*y
// products cancel and their entry disappears. An empty operand, zero, gives an empty result.
Coeffs naive_mul(const Coeffs& a, const Coeffs& b) {
  Coeffs out;
  for (const auto& [ma, ca] : a)
    for (const auto& [mb, cb] : b) add_into(out, mono_mul(ma, mb), ca * cb);
  return out;
}

// Schoolbook expansion, node by node (no memo: the test expressions are
// small trees).
Coeffs naive(const ExprPool& p, ExprId id) {
  const ExprData& n = p.node(id);
  Coeffs out;
  switch (n.kind()) {
    case Kind::Integer:
      // Zero is the empty map, so an integer 0 stores nothing; the empty monomial is the key of
      // the constant term.
      if (!n.integer().is_zero()) out[{}] = Rational(n.integer());
      return out;
    case Kind::Rational: out[{}] = n.rational(); return out;
    case Kind::Symbol:
    // A function application is one opaque atom under its own id: its argument is not expanded, so
    // two applications count as the same atom only if they are the same node.
    case Kind::Func: out[{{id, 1}}] = Rational(1, 1); return out;
    case Kind::Add:
      for (ExprId a : n.args())
        for (const auto& [m, c] : naive(p, a)) add_into(out, m, c);
      return out;
    case Kind::Mul: {
      // The product starts at the constant 1; starting from the empty map, which is zero, would
      // make every product zero.
      out[{}] = Rational(1, 1);
      for (ExprId a : n.args()) out = naive_mul(out, naive(p, a));
      return out;
    }
    case Kind::Pow: {
      // The exponent has to be a non-negative integer node. Exponent 0 skips the loop and leaves
      // the constant 1, and exponent k multiplies by the base k times.
      const int64_t k = p.node(n.exp()).integer().to_i64();
      const Coeffs b = naive(p, n.base());
      out[{}] = Rational(1, 1);
      for (int64_t i = 0; i < k; ++i) out = naive_mul(out, b);
      return out;
    }
    default: ADD_FAILURE() << "not a polynomial node"; return out;
  }
}

// Whether `id` is a sum of monomials: no sum below a product or a power.
bool expanded_form(const ExprPool& p, ExprId id) {
  // Walks the factors with an explicit stack and fails at the first sum. Function arguments are
  // not entered, so sin(x + 1) still counts as an atom, while (x + 1)^-1 fails because the base of
  // a power is examined whatever its exponent.
  auto monomial = [&](ExprId t) {
    std::vector<ExprId> stack{t};
    while (!stack.empty()) {
      const ExprData& n = p.node(stack.back());
      stack.pop_back();
      if (n.kind() == Kind::Add) return false;
      if (n.kind() == Kind::Mul)
        for (ExprId a : n.args()) stack.push_back(a);
      if (n.kind() == Kind::Pow) stack.push_back(n.base());
    }
    return true;
  };
  const ExprData& n = p.node(id);
  if (n.kind() != Kind::Add) return monomial(id);
  // Each term goes through the same walk, so a sum nested directly inside the top sum is rejected
  // as well.
  for (ExprId t : n.args())
    if (!monomial(t)) return false;
  return true;
}

// Adds three more symbols to the fixture. Their initialisers run after the base part is
// constructed, so they can use its pool, and the ids belong to that one pool.
struct F : testing_support::PoolFixtureXY {
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId pw(ExprId base, int e) { return p.pow(base, n(e)); }
  ExprId sum(std::vector<ExprId> v) { return p.add(std::move(v)); }
};

TEST(ExpansionEstimate, CountsWhatThereIsToMultiplyOut) {
  F f;
  poly_expand::EstimateCache cache;
  EXPECT_EQ(expansion_estimate(f.p.add({f.p.mul({f.x, f.y}), f.n(3)}), f.p, cache), 0u);
  // Two terms times one term make 2 products; the square below makes 2 * 2 = 4. The inputs with
  // nothing to distribute, including a sum hidden inside a function and a power of a lone symbol,
  // count 0.
  EXPECT_EQ(expansion_estimate(f.p.mul({f.sum({f.a, f.b}), f.c}), f.p, cache), 2u);
  EXPECT_EQ(expansion_estimate(f.pw(f.sum({f.a, f.b}), 2), f.p, cache), 4u);
  EXPECT_EQ(expansion_estimate(f.p.func("sin", {f.pw(f.sum({f.a, f.b}), 2)}), f.p, cache), 0u);
  EXPECT_EQ(expansion_estimate(f.pw(f.x, 7), f.p, cache), 0u);
  // Saturating: a huge power does not wrap.
  ExprId huge = f.p.pow(f.sum({f.a, f.b, f.c}), f.p.integer(Integer(4000000000UL)));
  EXPECT_EQ(expansion_estimate(huge, f.p, cache), UINT64_MAX);
}

TEST(SimplifyExpanded, SmallCasesAndTheirSteps) {
  struct Case {
    const char* what;
    // Input and expected value are functions of the fixture because every case runs in its own
    // pool. Both are built in that same pool, so comparing ids compares expressions.
    std::function<ExprId(F&)> in;
    std::function<ExprId(F&)> want;
    // Whether the log has to open with the pre-pass's expand_polynomial step.
    bool pre_pass_step;
  };
  const std::vector<Case> cases = {
      {"x y + 3", [](F& f) { return f.p.add({f.p.mul({f.x, f.y}), f.n(3)}); },
       [](F& f) { return f.p.add({f.p.mul({f.x, f.y}), f.n(3)}); }, false},
      {"(a + b) c", [](F& f) { return f.p.mul({f.sum({f.a, f.b}), f.c}); },
       [](F& f) { return f.sum({f.p.mul({f.a, f.c}), f.p.mul({f.b, f.c})}); }, true},
      {"(a + b)^2", [](F& f) { return f.pw(f.sum({f.a, f.b}), 2); },
       [](F& f) { return f.sum({f.pw(f.a, 2), f.p.mul({f.n(2), f.a, f.b}), f.pw(f.b, 2)}); }, true},
      {"(x + 1)^2", [](F& f) { return f.pw(f.sum({f.x, f.n(1)}), 2); },
       [](F& f) { return f.sum({f.pw(f.x, 2), f.p.mul({f.n(2), f.x}), f.n(1)}); }, true},
      {"1/2 x + 1/2 x (x + 1)", [](F& f) {
         ExprId h = f.p.rational_i32(1, 2);
         return f.sum({f.p.mul({h, f.x}), f.p.mul({h, f.x, f.sum({f.x, f.n(1)})})});
       },
       [](F& f) {
         // x/2 + (x/2)(x + 1) is x/2 + x^2/2 + x/2, and the two halves join into x with no
         // coefficient left.
         ExprId h = f.p.rational_i32(1, 2);
         return f.sum({f.x, f.p.mul({h, f.pw(f.x, 2)})});
       },
       true},
      {"sin(t) (x + 1)^2", [](F& f) {
         ExprId s = f.p.func("sin", {f.p.symbol("t", Domain::Real)});
         return f.p.mul({s, f.pw(f.sum({f.x, f.n(1)}), 2)});
       },
       [](F& f) {
         // Naming t again relies on the pool answering the id it gave for the same symbol in the
         // input.
         ExprId s = f.p.func("sin", {f.p.symbol("t", Domain::Real)});
         return f.sum({f.p.mul({s, f.pw(f.x, 2)}), f.p.mul({f.n(2), s, f.x}), s});
       },
       true},
      {"(x + 1)^-1 is left alone", [](F& f) { return f.pw(f.sum({f.x, f.n(1)}), -1); },
       [](F& f) { return f.pw(f.sum({f.x, f.n(1)}), -1); }, false},
  };
  for (const Case& c : cases) {
    F f;
    const ExprId in = c.in(f);
    Derived d = simplify::simplify_expanded(in, f.p);
    EXPECT_EQ(d.value, c.want(f)) << c.what << ": " << to_plain_string(f.p, d.value);
    // Only the first step is examined, since the pre-pass logs ahead of the engine's rules; the
    // emptiness test has to precede the indexing.
    const bool has_step = !d.log.empty() && d.log.steps[0].rule == "expand_polynomial";
    EXPECT_EQ(has_step, c.pre_pass_step) << c.what << "\n" << d.log.fmt(f.p);
    if (has_step) {
      // The pre-pass logs the rewrite of the whole input, not of one of its subexpressions.
      EXPECT_EQ(d.log.steps[0].before, in) << c.what;
    }
  }
}

TEST(PolyExpand, NodesAndWhatIsDeclined) {
  F f;
  // Answers the number of collected terms, or nothing when the expansion is declined, so a
  // declined input cannot be confused with one of zero terms.
  auto terms = [&](ExprId e) -> std::optional<std::size_t> {
    auto t = poly_expand::expand_to_terms(e, f.p);
    if (!t) return std::nullopt;
    return t->terms.size();
  };
  EXPECT_EQ(terms(f.pw(f.sum({f.x, f.y}), 5)), 6u);
  EXPECT_EQ(terms(f.pw(f.sum({f.a, f.b, f.c, f.x, f.y}), 6)), 210u);   // C(10, 4)
  // The base collects to x^2 - 1 first, so its fifth power has the six terms x^10, x^8, ..., 1.
  EXPECT_EQ(terms(f.pw(f.p.mul({f.sum({f.x, f.n(1)}), f.sum({f.x, f.n(-1)})}), 5)), 6u);
  EXPECT_EQ(terms(f.pw(f.p.mul({f.n(-1), f.x}), 3)), 1u);
  EXPECT_EQ(terms(f.pw(f.p.mul({f.n(2), f.x}), 10)), 1u);
  EXPECT_EQ(terms(f.pw(f.p.mul({f.n(2), f.x, f.y}), 10)), 1u);
  EXPECT_EQ(terms(f.p.mul({f.x, f.x, f.x, f.x, f.x, f.y})), 1u);
  ExprId x1 = f.sum({f.x, f.n(1)});
  // Six equal factors act as (x + 1)^6, which has 7 terms.
  EXPECT_EQ(terms(f.p.mul({x1, x1, x1, x1, x1, x1})), 7u);
  EXPECT_EQ(terms(f.pw(f.sum({f.x, f.n(1)}), 1)), 2u);
  EXPECT_FALSE(terms(f.pw(f.sum({f.x, f.n(1)}), 0)));
  EXPECT_FALSE(terms(f.pw(f.sum({f.x, f.n(1)}), -1)));
  // The numerator 3 takes 2 bits, so this power is put at 140000 bits and declined, while the
  // exponent 30000 below, at 60000 bits, is accepted: the size limit lies between the two.
  EXPECT_FALSE(terms(f.p.pow(f.p.rational_i32(3, 2), f.n(70000))));  // 70000 * 2 bits
  EXPECT_TRUE(terms(f.p.pow(f.p.rational_i32(3, 2), f.n(30000))));
  // One factor that is not an exact rational polynomial, such as a float, the imaginary unit or
  // infinity, declines the whole product, even though the sum beside it could be distributed.
  EXPECT_FALSE(terms(f.p.mul({f.sum({f.x, f.n(1)}), f.p.float_f64(53, 1.5)})));
  EXPECT_FALSE(terms(f.p.mul({f.sum({f.x, f.n(1)}), f.p.imaginary_unit()})));
  EXPECT_FALSE(terms(f.p.mul({f.sum({f.x, f.n(1)}), f.p.infinity()})));
  ExprId A = f.p.intern(ExprData::symbol("A", Domain::Real, false));
  EXPECT_FALSE(terms(f.p.mul({f.sum({f.x, f.n(1)}), A})));
  // Held with one common denominator, in lowest terms.
  auto q = poly_expand::expand_to_terms(
      f.p.mul({f.sum({f.p.mul({f.p.rational_i32(1, 2), f.x}), f.p.mul({f.p.rational_i32(1, 3), f.y})}), f.n(1)}),
      f.p);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->terms.size(), 2u);
  // x/2 + y/3 is held as (3x + 2y)/6, so the first term carries the denominator 6 and not its own
  // 2 or 3.
  EXPECT_EQ(q->terms[0].denominator, Integer(6));
  auto half = poly_expand::expand_to_terms(
      f.p.mul({f.sum({f.p.mul({f.p.rational_i32(1, 2), f.x}), f.p.mul({f.p.rational_i32(1, 2), f.x})}), f.n(1)}),
      f.p);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->terms.size(), 1u);
  // 1/2 + 1/2 gives 2/2, which has to be reduced to 1/1 after the like terms are collected.
  EXPECT_EQ(half->terms[0].denominator, Integer(1));
  EXPECT_EQ(half->terms[0].numerator, Integer(1));
}

TEST(PolyExpand, LimitsLeaveNodesWithLimitSteps) {
  // (x1 + ... + x30)^20 has C(49, 29), about 2.8e13, terms: refused before
  // any arithmetic, with one limit step at the end of the log.
  ExprPool p;
  std::vector<ExprId> xs;
  for (int i = 0; i < 30; ++i) xs.push_back(p.symbol("x" + std::to_string(i), Domain::Real));
  const ExprId big = p.pow(p.add(xs), p.integer_i32(20));
  const auto t0 = std::chrono::steady_clock::now();
  Derived d = simplify::simplify_expanded(big, p);
  // The time bound is what shows that the size is judged before multiplying: trillions of terms
  // could not be produced in two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(d.value, big);
  ASSERT_EQ(d.log.size(), 1u) << d.log.fmt(p);
  EXPECT_EQ(d.log.steps[0].rule, "expand_pow_limit_reached");
  EXPECT_EQ(d.log.steps[0].before, big);
  // A 1000-term sum to the fourth power: 4.2e10 terms, refused as well
  // (the rule engine's small-exponent path is admitted the same way).
  std::vector<ExprId> ys;
  for (int i = 0; i < 1000; ++i) ys.push_back(p.symbol("y" + std::to_string(i), Domain::Real));
  const ExprId fourth = p.pow(p.add(ys), p.integer_i32(4));
  Derived e = simplify::simplify_expanded(fourth, p);
  EXPECT_EQ(e.value, fourth);
  ASSERT_EQ(e.log.size(), 1u);
  EXPECT_EQ(e.log.steps[0].rule, "expand_pow_limit_reached");
  // A product whose result would exceed the term limit.
  const ExprId prod = p.mul({p.pow(p.add(std::vector<ExprId>(xs.begin(), xs.begin() + 8)), p.integer_i32(6)),
                             p.pow(p.add(std::vector<ExprId>(xs.begin() + 8, xs.begin() + 16)), p.integer_i32(6))});
  // Each factor has 8 symbols and degree 6, hence C(13, 6) = 1716 terms. The factors share no
  // symbol, so nothing collects and the product would have 1716 * 1716 = 2944656 terms.
  Derived g = simplify::simplify_expanded(prod, p);
  bool limit = false;
  // The log may hold other steps too, so it is searched for the limit step whose input is the
  // whole product.
  for (const RewriteStep& s : g.log.steps) limit |= s.rule == "expand_mul_limit_reached" && s.before == prod;
  EXPECT_TRUE(limit) << g.log.fmt(p);
}

TEST(PolyExpand, BudgetStopsThePrePass) {
  ExprPool p;
  ExprId f = p.pow(p.add({p.integer_i32(1), p.symbol("x", Domain::Real), p.symbol("y", Domain::Real),
                          p.symbol("z", Domain::Real), p.symbol("t", Domain::Real)}),
                   p.integer_i32(20));
  ExprId e = p.mul({f, p.add({f, p.integer_i32(1)})});
  budget::request_cancel();
  Derived d = simplify::simplify_expanded(e, p);
  budget::clear_cancel();
  // Taking the refusal also empties the slot, so the step-limit half below reads its own refusal
  // and not this one.
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code(), "E-BUDGET-003");
  EXPECT_EQ(d.value, e);
  // A step limit reached inside the pre-pass.
  budget::push_budget(budget::Budget{.max_steps = 2});
  // Two steps are too few for the pre-pass to finish, and the input has to come back whole, not
  // partly expanded.
  Derived s = simplify::simplify_expanded(e, p);
  budget::pop_budget();
  refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code(), "E-BUDGET-002");
  EXPECT_EQ(s.value, e);
}

TEST(PolyExpand, APrePassStopIsItsRefusal) {
  // Under every way of stopping, and under a byte limit below the size of
  // the expanded power, the pre-pass ends with the refusal left pending as
  // its stop; without a stop it has none.
  auto input = [](ExprPool& p) {
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    // The exact count is C(402, 2) = 80601 terms.
    return p.pow(p.add({p.integer_i32(1), x, y}), p.integer_i32(400));  // about 80000 terms
  };
  std::vector<testing_support::StopWay> ways = testing_support::stop_ways();
  // 1 << 20 is 1048576 bytes, about 13 for each of those terms.
  ways.push_back({"E-BUDGET-004", [] { budget::push_budget(budget::Budget{.max_bytes = 1 << 20}); },
                  [] { budget::pop_budget(); }});
  for (const testing_support::StopWay& way : ways) {
    ExprPool p;
    const ExprId e = input(p);
    // The state keeps the stop of its pass, so every way of stopping gets a new one, along with a
    // new pool.
    poly_expand::PassState state{p, {}, {}, {}, {}};
    way.begin();
    poly_expand::expand_pass(e, state);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(state.stop.has_value()) << way.code;
    EXPECT_EQ(state.stop->code(), way.code);
    EXPECT_EQ(pending, state.stop) << way.code;
  }
  ExprPool p;
  poly_expand::PassState state{p, {}, {}, {}, {}};
  // Building the input twice yields the same id, so a different id from the pass means that it did
  // expand the power.
  EXPECT_NE(poly_expand::expand_pass(input(p), state), input(p));
  EXPECT_FALSE(state.stop.has_value());
  EXPECT_FALSE(budget::stopped());
}

TEST(PolyExpand, TheCheckedNodeExpansionAnswersItsStop) {
  // Unstopped, the checked form answers the expansion (a sum of six terms
  // for (x + y)^5) with no refusal; under every way of stopping, the
  // refusal, left pending as well, where the plain form declines. A negative
  // power is declined, not stopped.
  F f;
  const ExprId fifth = f.pw(f.sum({f.x, f.y}), 5);
  const ExprId inverse = f.pw(f.sum({f.x, f.n(1)}), -1);
  const testing_support::FailingCalls<budget::BudgetError> calls{
      {"expand_node_or_stop (x + y)^5", [&]() -> std::optional<budget::BudgetError> {
         auto r = poly_expand::expand_node_or_stop(fifth, f.p);
         if (!r) return r.error();
         EXPECT_TRUE(r->has_value());
         // The result has two layers: the outer one tells a stop from an answer, the inner one a
         // declined node from an expansion. Both must hold a value before the id is read.
         if (*r) {
           EXPECT_EQ(f.p.kind(**r), Kind::Add);
           EXPECT_EQ(f.p.node(**r).args().size(), 6u);
         }
         return std::nullopt;
       }}};
  testing_support::expect_refusal_under_every_way(calls);
  const auto declined = poly_expand::expand_node_or_stop(inverse, f.p);
  ASSERT_TRUE(declined.has_value());
  EXPECT_FALSE(declined->has_value());
  budget::request_cancel();
  const std::optional<ExprId> plain = poly_expand::expand_node(fifth, f.p);
  budget::clear_cancel();
  // The plain form answers nothing both for a declined node and for a stop, so the pending refusal
  // is what tells the two apart.
  EXPECT_FALSE(plain.has_value());
  EXPECT_TRUE(budget::take_refusal().has_value());
}

TEST(SimplifyExpanded, DeepExpressionsSkipThePrePass) {
  F f;
  ExprId e = f.pw(f.sum({f.x, f.y}), 2);
  for (int i = 0; i < 300; ++i) e = f.p.func("sin", {e});
  // The sum a + b beside the deep chain gives the top node something to distribute, so the missing
  // pre-pass step is not due to a lack of work.
  ExprId top = f.p.mul({e, f.sum({f.a, f.b})});
  Derived d = simplify::simplify_expanded(top, f.p);
  for (const RewriteStep& s : d.log.steps) EXPECT_NE(s.rule, "expand_polynomial");
  // The engine's expansion rules still distribute, and they reach the
  // power at the bottom of the sine chain too (expand_pow, then the
  // collection of like terms).
  ExprId inner = f.sum({f.pw(f.x, 2), f.p.mul({f.n(2), f.x, f.y}), f.pw(f.y, 2)});
  for (int i = 0; i < 300; ++i) inner = f.p.func("sin", {inner});
  EXPECT_EQ(d.value, f.sum({f.p.mul({f.a, inner}), f.p.mul({f.b, inner})})) << d.log.fmt(f.p).substr(0, 2000);
  bool pow_step = false;
  for (const RewriteStep& s : d.log.steps) pow_step |= s.rule == "expand_pow";
  EXPECT_TRUE(pow_step);
}

// Random polynomial expressions in three symbols and a function atom.
ExprId random_poly(std::mt19937_64& rng, F& f, ExprId atom, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  if (depth == 0 || pick(4) == 0) {
    switch (pick(6)) {
      case 0: return f.n(pick(7) - 3);
      // Numerators run from -4 to 4 and denominators from 1 to 4, so zeros and reducible fractions
      // such as 2/4 occur as well.
      case 1: return f.p.rational_i32(pick(9) - 4, 1 + pick(4));
      case 2: return atom;
      case 3: return f.x;
      case 4: return f.y;
      default: return f.a;
    }
  }
  auto sub = [&] { return random_poly(rng, f, atom, depth - 1); };
  switch (pick(4)) {
    case 0: return f.p.add({sub(), sub(), sub()});
    case 1: return f.p.mul({sub(), sub()});
    // Exponents run from 1 to 5, within what the independent expansion accepts.
    case 2: return f.p.pow(f.p.add({sub(), sub()}), f.n(1 + pick(5)));
    default: return f.p.add({f.p.mul({sub(), sub()}), sub()});
  }
}

TEST(SimplifyExpanded, AgreesWithAnIndependentExpansion) {
  std::mt19937_64 rng(4242);
  int nontrivial = 0;
  for (int i = 0; i < 300; ++i) {
    F f;
    // b is not among the random leaves, so it occurs only inside the cosine. The argument is
    // already simplified, so the atom keeps its id and both expansions use the same key.
    const ExprId atom = f.p.func("cos", {f.b});
    const ExprId e = random_poly(rng, f, atom, 1 + static_cast<int>(rng() % 3));
    Derived d = simplify::simplify_expanded(e, f.p);
    // The form is checked separately because the coefficient comparison below would also accept an
    // input returned unexpanded.
    ASSERT_TRUE(expanded_form(f.p, d.value)) << to_plain_string(f.p, e) << " -> " << to_plain_string(f.p, d.value);
    const Coeffs want = naive(f.p, e), got = naive(f.p, d.value);
    ASSERT_EQ(got, want) << to_plain_string(f.p, e) << " -> " << to_plain_string(f.p, d.value);
    // The expanded value has exactly one term per monomial.
    const std::size_t count = f.p.kind(d.value) == Kind::Add ? f.p.node(d.value).args().size()
                                                             : (want.empty() ? 0 : 1);
    // This catches like terms left apart, such as x + x, which the coefficient maps merge. A value
    // that is not a sum counts as one term, or as none when the polynomial is zero.
    EXPECT_EQ(count, want.size()) << to_plain_string(f.p, d.value);
    nontrivial += want.size() > 3;
  }
  // Guards against a run that proves little: more than 50 of the 300 inputs must have at least
  // four monomials.
  EXPECT_GT(nontrivial, 50);
}

TEST(SimplifyExpanded, FatemanSizedProductsAreExpanded) {
  // (1 + x + y + z + t)^8 times itself plus one: 495 terms each, 4845 in
  // the product; checked against the coefficient of a few monomials.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real),
         t = p.symbol("t", Domain::Real);
  ExprId f = p.pow(p.add({p.integer_i32(1), x, y, z, t}), p.integer_i32(8));
  // The product is f^2 + f. The second part has degree 8 at most, so it only changes coefficients
  // of monomials already in f^2 and the count stays that of degree 16.
  ExprId e = p.mul({f, p.add({f, p.integer_i32(1)})});
  Derived d = simplify::simplify_expanded(e, p);
  ASSERT_EQ(p.kind(d.value), Kind::Add);
  EXPECT_EQ(p.node(d.value).args().size(), 4845u);  // C(20, 4)
  // The constant term is 2 and the coefficient of x^16 is 1.
  bool constant = false, top = false;
  // The constant is 1 * 1 from f^2 plus 1 from f. x^16 arises only as x^8 * x^8, so it must appear
  // as a bare power without a coefficient.
  for (ExprId term : p.node(d.value).args()) {
    constant |= term == p.integer_i32(2);
    top |= term == p.pow(x, p.integer_i32(16));
  }
  EXPECT_TRUE(constant);
  EXPECT_TRUE(top);
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.steps[0].rule, "expand_polynomial");
}

}  // namespace
}  // namespace tessaryn::expand_test

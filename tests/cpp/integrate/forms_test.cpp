// Equivalent forms for integration by parts: normalised powers,
// rationalised square-root denominators, like terms, merged square roots,
// the dependent roots, and the by-parts answers the extra forms allow.
// Expectations are derived by hand; rewrites that change the shape are also
// compared numerically with the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eval/tree_f64.h"
#include "integrate/by_parts.h"
#include "integrate/forms.h"
#include "diff/diff.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::integrate::by_parts::forms_test {
namespace {

struct Fx : testing_support::PoolFixtureXY {
  ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
  void same_values(ExprId a, ExprId b) {
    int used = 0;
    for (double t : {0.3, 0.7, 1.7, 2.9, 4.1}) {
      auto u = jit::eval_univariate(a, x, p, t), v = jit::eval_univariate(b, x, p, t);
      if (!u || !v || !std::isfinite(*u) || !std::isfinite(*v)) continue;
      EXPECT_NEAR(*u, *v, 1e-9 * (std::fabs(*u) + 1)) << text(a) << " vs " << text(b) << " at " << t;
      ++used;
    }
    EXPECT_GE(used, 3);
  }
};

TEST(Forms, NormalizePowers) {
  Fx f;
  const ExprId r = f.sqrt(f.x);
  struct Case {
    ExprId in, out;
  };
  const std::vector<Case> cases = {
      {f.pw(r, f.n(4)), f.pw(f.x, f.n(2))},
      {f.pw(r, f.n(-3)), f.mul({f.pw(f.x, f.n(-1)), f.pw(r, f.n(-1))})},
      {f.pw(f.mul({f.x, f.y}), f.n(3)), f.mul({f.pw(f.x, f.n(3)), f.pw(f.y, f.n(3))})},
      {f.pw(f.pw(f.x, f.n(2)), f.n(3)), f.pw(f.x, f.n(6))},
      {f.pw(f.pw(f.x, f.n(2)), f.q(1, 2)), f.pw(f.pw(f.x, f.n(2)), f.q(1, 2))},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_powers(c.in, f.p), c.out) << f.text(c.in) << " -> " << f.text(normalize_powers(c.in, f.p));
}

TEST(Forms, RationalizeSqrtDenominators) {
  Fx f;
  const ExprId r = f.sqrt(f.x);
  const ExprId e = f.pw(f.add({f.n(1), r}), f.n(-1));
  const ExprId out = rationalize_sqrt_denominators(e, f.p);
  EXPECT_NE(out, e);
  // (1 - sqrt(x))/(1 - x): the denominator no longer holds the root.
  const ExprData& d = f.p.node(out);
  ASSERT_EQ(d.kind(), Kind::Pow) << f.text(out);
  EXPECT_EQ(tessaryn::rules::simplify(out, f.p).value, tessaryn::rules::simplify(f.mul({f.add({f.n(1), f.neg(r)}), f.pw(f.add({f.n(1), f.neg(f.x)}), f.n(-1))}), f.p).value)
      << f.text(out);
  f.same_values(out, e);
  // Two roots: left alone.
  const ExprId two = f.pw(f.add({r, f.sqrt(f.y)}), f.n(-1));
  EXPECT_EQ(rationalize_sqrt_denominators(two, f.p), two);
  // x - sqrt(x^2): the new denominator x^2 - x^2 simplifies to zero.
  const ExprId z = f.pw(f.add({f.x, f.neg(f.sqrt(f.pw(f.x, f.n(2))))}), f.n(-1));
  EXPECT_EQ(rationalize_sqrt_denominators(z, f.p), z);
}

TEST(Forms, LikeTermsAndRationalCoefficient) {
  Fx f;
  EXPECT_EQ(collect_like_terms(f.add({f.mul({f.n(2), f.x}), f.mul({f.n(3), f.x}), f.mul({f.n(-5), f.x})}), f.p), f.n(0));
  EXPECT_EQ(collect_like_terms(f.add({f.mul({f.q(1, 2), f.x}), f.mul({f.q(1, 2), f.x})}), f.p), f.x);
  const ExprId one = collect_like_terms(f.add({f.q(1, 3), f.q(2, 3)}), f.p);
  EXPECT_EQ(one, f.n(1));
  EXPECT_EQ(f.p.node(one).kind(), Kind::Integer);
  auto [c, rest] = rational_coefficient(f.mul({f.q(3, 4), f.x, f.n(2)}), f.p);
  EXPECT_EQ(mpq_cmp_si(c.get(), 3, 2), 0);
  EXPECT_EQ(rest, f.x);
  auto [c1, r1] = rational_coefficient(f.sqrt(f.x), f.p);
  EXPECT_EQ(mpq_cmp_si(c1.get(), 1, 1), 0);
  EXPECT_EQ(r1, f.sqrt(f.x));
}

TEST(Forms, MergeSquareRootsAndDependentRoots) {
  Fx f;
  // sqrt(x) sqrt(x^3 + x) = x sqrt(x^2 + 1) (least power 2, m = 1).
  auto m = merge_square_roots(f.mul({f.sqrt(f.x), f.sqrt(f.add({f.pw(f.x, f.n(3)), f.x}))}), f.x, f.p);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, tessaryn::rules::simplify(f.mul({f.x, f.sqrt(f.add({f.pw(f.x, f.n(2)), f.n(1)}))}), f.p).value) << f.text(*m);
  // sqrt(x) sqrt(x + 1) = sqrt(x^2 + x) (least power 1, m = 0).
  auto m2 = merge_square_roots(f.mul({f.sqrt(f.x), f.sqrt(f.add({f.x, f.n(1)}))}), f.x, f.p);
  ASSERT_TRUE(m2);
  f.same_values(*m2, f.sqrt(f.add({f.pw(f.x, f.n(2)), f.x})));
  EXPECT_EQ(f.p.node(*m2).kind(), Kind::Func) << f.text(*m2);
  EXPECT_FALSE(merge_square_roots(f.mul({f.n(3), f.sqrt(f.x)}), f.x, f.p));
  // Everywhere: inside a sum.
  const ExprId s = f.add({f.n(1), f.mul({f.sqrt(f.x), f.sqrt(f.add({f.x, f.n(1)}))})});
  const ExprId se = merge_square_roots_everywhere(s, f.x, f.p);
  EXPECT_NE(se, s);
  f.same_values(se, s);
  // Dependent roots: the outer root only (the inner one is inside it); a
  // root of a constant is not listed, a second root beside it is.
  const ExprId inner = f.sqrt(f.x);
  const ExprId outer = f.sqrt(f.add({f.n(1), inner}));
  EXPECT_EQ(collect_dependent_roots(f.add({outer, f.sqrt(f.n(2))}), f.x, f.p), (std::vector<ExprId>{outer}));
  const ExprId other = f.sqrt(f.add({f.x, f.n(3)}));
  const auto two = collect_dependent_roots(f.mul({outer, other}), f.x, f.p);
  EXPECT_EQ(two.size(), 2u);
  // A radicand that holds x only inside a piecewise part depends on x; one
  // whose piecewise part is in y does not.
  auto piece = [&](ExprId v, ExprId w) {
    return f.p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{f.p.lt(v, f.n(0)), w}}, f.n(1));
  };
  const ExprId in_x = f.sqrt(f.add({f.n(2), piece(f.x, f.n(3))}));
  const ExprId in_y = f.sqrt(f.add({f.n(2), piece(f.y, f.n(3))}));
  EXPECT_EQ(collect_dependent_roots(f.mul({in_x, in_y}), f.x, f.p), (std::vector<ExprId>{in_x}));
}

TEST(Forms, SqrtSubtermsInFirstVisitOrder) {
  Fx f;
  const ExprId one = f.n(1);
  const ExprId sx = f.sqrt(f.x), sy = f.sqrt(f.y);
  auto collect = [&](ExprId e) {
    std::vector<ExprId> out;
    collect_sqrt_subterms(e, f.p, out);
    return out;
  };
  using V = std::vector<ExprId>;
  // One entry for the interned node met twice.
  EXPECT_EQ(collect(f.add({f.x, sx, f.mul({sx, f.y})})), (V{sx}));
  // A root nested inside a collected one is not listed.
  const ExprId nested = f.sqrt(f.add({sx, one}));
  EXPECT_EQ(collect(nested), (V{nested}));
  EXPECT_EQ(collect(f.add({nested, sx})).size(), 2u);
  // Operands in the node's order: the base of the power is visited with its
  // factor's position, the exponent after the base.
  const ExprId inv = f.pw(f.add({one, sx}), f.n(-1));
  const ExprId prod = f.mul({inv, sy});
  const auto ops = f.p.children(prod);
  EXPECT_EQ(collect(prod), ops[0] == inv ? (V{sx, sy}) : (V{sy, sx}));
  EXPECT_EQ(collect(f.p.pow(sy, f.add({sx, one}))), (V{sy, sx}));
  // A two-argument "sqrt" is an ordinary call; piecewise nodes are not entered.
  EXPECT_EQ(collect(f.p.func("sqrt", {sy, sx})), (V{sy, sx}));
  EXPECT_TRUE(collect(f.add({f.x, f.p.func("exp", {f.y})})).empty());
  const std::pair<ExprId, ExprId> branch{f.p.symbol("c", Domain::Real), sx};
  EXPECT_TRUE(collect(f.p.piecewise(std::span(&branch, 1), sy)).empty());
  // Appends to what the list holds.
  V acc{sy};
  collect_sqrt_subterms(f.add({sx, sy}), f.p, acc);
  EXPECT_EQ(acc, (V{sy, sx}));
}

TEST(Forms, SquarePartsAndQuotientRoots) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  // x^3 + 2x^2 + x = (x + 1)^2 x.
  const ExprId cubic = f.add({f.pw(f.x, f.n(3)), f.mul({f.n(2), x2}), f.x});
  auto sp = square_part_of_radicand(cubic, f.x, f.p);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->first, f.add({f.x, f.n(1)})) << f.text(sp->first);
  EXPECT_EQ(sp->second, f.x) << f.text(sp->second);
  EXPECT_EQ(extract_square_factors(f.sqrt(cubic), f.x, f.p), f.mul({f.add({f.x, f.n(1)}), f.sqrt(f.x)}));
  // 4x^2: the content stays inside the root.
  auto four = square_part_of_radicand(f.mul({f.n(4), x2}), f.x, f.p);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->first, f.x);
  EXPECT_EQ(four->second, f.n(4));
  EXPECT_FALSE(square_part_of_radicand(f.x, f.x, f.p));
  EXPECT_FALSE(square_part_of_radicand(f.add({x2, f.n(1)}), f.x, f.p));
  // sqrt((1 - x)/(1 + x)) = sqrt(1 - x)/sqrt(1 + x).
  const ExprId one_minus = f.add({f.n(1), f.neg(f.x)}), one_plus = f.add({f.x, f.n(1)});
  const ExprId q1 = f.sqrt(f.mul({one_minus, f.pw(one_plus, f.n(-1))}));
  const ExprId s1 = split_root_of_quotient(q1, f.x, f.p);
  EXPECT_EQ(s1, f.mul({f.sqrt(one_minus), f.pw(f.sqrt(one_plus), f.n(-1))})) << f.text(s1);
  // sqrt((x - 1)/(x + 1)): both pairs use two points; the later, negated one wins.
  const ExprId q2 = f.sqrt(f.mul({f.add({f.x, f.n(-1)}), f.pw(one_plus, f.n(-1))}));
  const ExprId s2 = split_root_of_quotient(q2, f.x, f.p);
  const ExprId want = f.mul({f.sqrt(tessaryn::rules::simplify(f.neg(f.add({f.x, f.n(-1)})), f.p).value),
                             f.pw(f.sqrt(tessaryn::rules::simplify(f.neg(one_plus), f.p).value), f.n(-1))});
  EXPECT_EQ(s2, want) << f.text(s2);
}

TEST(Forms, NextIntegrandAndAntiderivativeForms) {
  Fx f;
  // g = 2x/2 + x/3 style sums come back collected; every form equals g.
  const ExprId gm = f.mul({f.sqrt(f.x), f.sqrt(f.add({f.x, f.n(1)})), f.add({f.x, f.n(1)})});
  const ExprId g = tessaryn::rules::simplify(gm, f.p).value;
  const auto forms = next_integrand_forms(g, gm, f.x, f.p);
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(forms[0], g);
  for (std::size_t i = 0; i < forms.size(); ++i)
    for (std::size_t j = i + 1; j < forms.size(); ++j) EXPECT_NE(forms[i], forms[j]);
  for (ExprId h : forms) f.same_values(h, g);
  // Two roots: the radical rewriting adds forms, each equal to g at table B.
  const ExprId gm2 = f.mul({f.sqrt(f.x), f.sqrt(f.add({f.pw(f.x, f.n(3)), f.x}))});
  const ExprId g2 = tessaryn::rules::simplify(gm2, f.p).value;
  const auto forms2 = next_integrand_forms(g2, gm2, f.x, f.p);
  EXPECT_NE(std::find(forms2.begin(), forms2.end(),
                      tessaryn::rules::simplify(f.mul({f.x, f.sqrt(f.add({f.pw(f.x, f.n(2)), f.n(1)}))}), f.p).value),
            forms2.end());
  for (ExprId h : forms2) f.same_values(h, g2);
  const ExprId c = f.pw(f.add({f.n(1), f.sqrt(f.x)}), f.n(-1));
  const auto af = antiderivative_forms(c, f.x, f.p);
  ASSERT_GE(af.size(), 3u);
  for (ExprId h : af) f.same_values(h, c);
}

TEST(Forms, SmallerAntiderivative) {
  Fx f;
  // v = (1 + x)^3 (1 + x)^(-1) + 5 for dv = 2x + 2: a smaller form is
  // chosen, and it still differentiates back to dv.
  const ExprId dv = f.add({f.mul({f.n(2), f.x}), f.n(2)});
  const ExprId bulky = f.add({f.mul({f.pw(f.add({f.n(1), f.x}), f.n(3)), f.pw(f.add({f.n(1), f.x}), f.n(-1))}), f.n(5)});
  const ExprId v = smaller_v(bulky, dv, f.x, f.p);
  EXPECT_NE(v, bulky) << f.text(v);
  auto dvv = diff_impl::diff(v, f.x, f.p);
  ASSERT_TRUE(dvv);
  f.same_values(dvv->value, dv);
  // A wrong "smaller" form is never taken: v = x^2 + 2x for dv = 2x + 2 is
  // kept when nothing smaller differentiates back.
  const ExprId exact = f.add({f.pw(f.x, f.n(2)), f.mul({f.n(2), f.x})});
  const ExprId k = smaller_v(exact, dv, f.x, f.p);
  auto d = diff_impl::diff(k, f.x, f.p);
  ASSERT_TRUE(d);
  f.same_values(d->value, dv);
}

// The checked forms answer what the plain forms answer, and a budget stop met
// by a walk (past its poll interval), a simplification or an evaluation as
// the stop, the refusal left pending; the by-parts pieces built on them
// alike.
TEST(Forms, CheckedFormsAnswerTheStop) {
  Fx f;
  const ExprId gm = f.mul({f.sqrt(f.x), f.sqrt(f.add({f.pw(f.x, f.n(3)), f.x}))});
  const ExprId g = tessaryn::rules::simplify(gm, f.p).value;
  const ExprId c = f.pw(f.add({f.n(1), f.sqrt(f.x)}), f.n(-1));
  const ExprId dv = f.add({f.mul({f.n(2), f.x}), f.n(2)});
  const ExprId bulky = f.add({f.mul({f.pw(f.add({f.n(1), f.x}), f.n(3)), f.pw(f.add({f.n(1), f.x}), f.n(-1))}), f.n(5)});
  // A product of powers past the walks' poll interval, with roots in it.
  std::vector<ExprId> factors{f.sqrt(f.x)};
  for (int k = 0; k < 2100; ++k) factors.push_back(f.pw(f.add({f.x, f.n(k + 2)}), f.n(2)));
  const ExprId wide = f.mul(factors);

  const auto next = next_integrand_forms_or_stop(g, gm, f.x, f.p);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, next_integrand_forms(g, gm, f.x, f.p));
  const auto anti = antiderivative_forms_or_stop(c, f.x, f.p);
  ASSERT_TRUE(anti);
  EXPECT_EQ(*anti, antiderivative_forms(c, f.x, f.p));
  const auto normalized = normalize_powers_or_stop(wide, f.p);
  ASSERT_TRUE(normalized);
  EXPECT_EQ(*normalized, normalize_powers(wide, f.p));
  std::vector<ExprId> roots, plain_roots;
  ASSERT_TRUE(collect_sqrt_subterms_or_stop(wide, f.p, roots));
  collect_sqrt_subterms(wide, f.p, plain_roots);
  EXPECT_EQ(roots, plain_roots);
  EXPECT_EQ(roots, std::vector<ExprId>{f.sqrt(f.x)});
  const auto smaller = smaller_v_or_stop(bulky, dv, f.x, f.p);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(*smaller, smaller_v(bulky, dv, f.x, f.p));
  const ExprId split = f.mul({f.x, f.fn("log", f.x)});
  const auto listed = candidates_or_stop(split, f.x, f.p);
  ASSERT_TRUE(listed);
  const auto plain_listed = candidates(split, f.x, f.p);
  ASSERT_EQ(listed->size(), plain_listed.size());
  for (std::size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].u, plain_listed[i].u);
    EXPECT_EQ((*listed)[i].priority, plain_listed[i].priority);
  }
  EXPECT_FALSE(budget::stopped());

  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"next_integrand_forms_or_stop", [&] { return stop_of(next_integrand_forms_or_stop(g, gm, f.x, f.p)); }},
      {"antiderivative_forms_or_stop", [&] { return stop_of(antiderivative_forms_or_stop(c, f.x, f.p)); }},
      {"normalize_powers_or_stop", [&] { return stop_of(normalize_powers_or_stop(wide, f.p)); }},
      {"collect_sqrt_subterms_or_stop",
       [&] {
         std::vector<ExprId> out;
         return stop_of(collect_sqrt_subterms_or_stop(wide, f.p, out));
       }},
      {"smaller_v_or_stop", [&] { return stop_of(smaller_v_or_stop(bulky, dv, f.x, f.p)); }},
      {"factor_priority_or_stop", [&] { return stop_of(factor_priority_or_stop(wide, f.x, f.p)); }},
      {"candidates_or_stop", [&] { return stop_of(candidates_or_stop(f.pw(wide, f.n(3)), f.x, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::integrate::by_parts::forms_test

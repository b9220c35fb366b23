// The dense rational polynomials of qgcd: ring operations, division, the
// extended Euclidean algorithm against the textbook recursion, arithmetic
// modulo a polynomial and the factorisation over the rationals (reference
// values from SymPy).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <tuple>

#include "base/panic.h"
#include "budget/budget.h"
#include "poly/ratunipoly.h"
#include "../support/budget_stops.h"

namespace tessaryn::qpoly_test {
namespace {

RatUniPoly P(std::initializer_list<std::pair<long, long>> cs) {
  RatUniPoly p;
  for (auto [a, b] : cs) p.push_back(Rational(a, b));
  return p;
}
RatUniPoly Z(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long a : cs) p.push_back(Rational(a, 1));
  return p;
}

// The textbook recursion, as the reference for the iterative xgcd.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_recursive(const RatUniPoly& a, const RatUniPoly& b) {
  if (!b.empty()) {
    auto [q, r] = qgcd::div_rem(a, b);
    auto [s1, t1, g] = xgcd_recursive(b, r);
    return {t1, qgcd::sub(s1, qgcd::mul(q, t1)), g};
  }
  if (!a.empty()) {
    const Rational inv = Rational(1, 1) / a.back();
    RatUniPoly g;
    for (const Rational& c : a) g.push_back(c * inv);
    return {qgcd::from_constant(inv), RatUniPoly{}, g};
  }
  return {RatUniPoly{}, Z({1}), RatUniPoly{}};
}

TEST(QPolyKernel, ArithmeticEdgeCases) {
  EXPECT_TRUE(qgcd::from_constant(Rational(0, 1)).empty());
  const RatUniPoly p = P({{1, 2}, {0, 1}, {-3, 4}});
  EXPECT_TRUE(qgcd::add(p, qgcd::neg(p)).empty());
  EXPECT_TRUE(qgcd::sub(p, p).empty());
  EXPECT_TRUE(qgcd::mul(p, {}).empty());
  EXPECT_EQ(qgcd::trimmed(Z({1, 2, 0, 0})), Z({1, 2}));
  EXPECT_EQ(qgcd::x(), Z({0, 1}));
  EXPECT_EQ(qgcd::mul(Z({1, 1}), Z({-1, 1})), Z({-1, 0, 1}));
  // (x^2 - 1) / (2x - 2) = x/2 + 1/2.
  auto [q1, r1] = qgcd::div_rem(Z({-1, 0, 1}), Z({-2, 2}));
  EXPECT_EQ(q1, P({{1, 2}, {1, 2}}));
  EXPECT_TRUE(r1.empty());
  auto [q2, r2] = qgcd::div_rem(Z({1, 1}), Z({0, 0, 1}));
  EXPECT_TRUE(q2.empty());
  EXPECT_EQ(r2, Z({1, 1}));
  EXPECT_EQ(qgcd::exquo(Z({-1, 0, 1}), Z({-1, 1})), Z({1, 1}));
  EXPECT_THROW((void)qgcd::exquo(Z({1, 0, 1}), Z({-1, 1})), InternalFailure);
  EXPECT_THROW((void)qgcd::div_rem(Z({1, 1}), {}), InternalFailure);
  // Trailing zeros in an operand do not matter.
  EXPECT_EQ(qgcd::div_rem(Z({-1, 0, 1, 0}), Z({-1, 1, 0})).first, Z({1, 1}));
}

TEST(QPolyKernel, ExtendedGcd) {
  auto [s, t, g] = qgcd::xgcd(Z({2, 2}), {});
  EXPECT_EQ(s, P({{1, 2}}));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(g, Z({1, 1}));
  auto [s0, t0, g0] = qgcd::xgcd({}, {});
  EXPECT_TRUE(s0.empty());
  EXPECT_EQ(t0, Z({1}));
  EXPECT_TRUE(g0.empty());
  const RatUniPoly a = Z({-1, 0, 1}), b = Z({1, 2, 1});
  auto [sa, ta, ga] = qgcd::xgcd(a, b);
  EXPECT_EQ(ga, Z({1, 1}));
  EXPECT_EQ(qgcd::add(qgcd::mul(sa, a), qgcd::mul(ta, b)), ga);

  // Random operands: the same coefficients as the recursion, a monic gcd,
  // and the Bezout identity.
  std::mt19937_64 rng(31);
  auto random_poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i)
      p.push_back(Rational(static_cast<long>(rng() % 19) - 9, static_cast<long>(rng() % 4) + 1));
    if (p.back().is_zero()) p.back() = Rational(1, 1);
    return p;
  };
  for (int trial = 0; trial < 60; ++trial) {
    const RatUniPoly common = random_poly(static_cast<int>(rng() % 3));
    const RatUniPoly u = qgcd::mul(random_poly(static_cast<int>(rng() % 6)), common);
    const RatUniPoly v = trial % 7 == 0 ? RatUniPoly{} : qgcd::mul(random_poly(static_cast<int>(rng() % 6)), common);
    auto got = qgcd::xgcd(u, v);
    EXPECT_EQ(got, xgcd_recursive(u, v));
    const auto& [gs, gt, gg] = got;
    ASSERT_FALSE(gg.empty());
    EXPECT_EQ(gg.back(), Rational(1, 1));
    EXPECT_EQ(qgcd::add(qgcd::mul(gs, u), qgcd::mul(gt, v)), gg);
    EXPECT_TRUE(qgcd::div_rem(u, gg).second.empty());
  }
  // A remainder sequence thousands of steps long (consecutive Fibonacci-like
  // polynomials): no recursion, so no deep stack.
  RatUniPoly f0 = Z({1}), f1 = Z({0, 1});
  for (int k = 0; k < 3000; ++k) {
    RatUniPoly f2 = qgcd::add(qgcd::mul(Z({0, 1}), f1), f0);
    f0 = std::move(f1);
    f1 = std::move(f2);
  }
  auto [fs, ft, fg] = qgcd::xgcd(f1, f0);
  EXPECT_EQ(fg, Z({1}));
}

TEST(QPolyKernel, ArithmeticModuloAPolynomial) {
  const RatUniPoly m = Z({-2, 0, 0, 1});  // x^3 - 2
  // x^5 + 3x^4 - x + 1/2 = 2x^2 + 5x + 1/2 mod m; trailing zeros of either
  // operand do not matter, and a zero modulus leaves the operand (trimmed).
  const RatUniPoly a = P({{1, 2}, {-1, 1}, {0, 1}, {0, 1}, {3, 1}, {1, 1}, {0, 1}});
  EXPECT_EQ(qgcd::rem(a, m), P({{1, 2}, {5, 1}, {2, 1}}));
  EXPECT_EQ(qgcd::rem(a, Z({-2, 0, 0, 1, 0})), P({{1, 2}, {5, 1}, {2, 1}}));
  EXPECT_EQ(qgcd::rem(a, {}), qgcd::trimmed(a));
  EXPECT_EQ(qgcd::rem(Z({1, 1}), m), Z({1, 1}));
  // (x^2 + x + 1)(2x^2 - 1/3), (x^2 - x)^2, and (x^3 + 2x + 5) at x^2 + 1.
  EXPECT_EQ(qgcd::mul_mod(Z({1, 1, 1}), P({{-1, 3}, {0, 1}, {2, 1}}), m), P({{11, 3}, {11, 3}, {5, 3}}));
  EXPECT_EQ(qgcd::square_mod(Z({0, -1, 1}), m), Z({-4, 2, 1}));
  EXPECT_EQ(qgcd::square_mod(Z({1, 1}), Z({1, 0, 1})), Z({0, 2}));
  EXPECT_EQ(qgcd::compose_mod(Z({5, 2, 0, 1}), Z({1, 0, 1}), m), Z({12, 6, 5}));
  EXPECT_TRUE(qgcd::compose_mod({}, Z({1, 1}), m).empty());

  // Inverses: both variants agree when the budget does not stop them, the
  // result is reduced below deg m, and a common factor or a constant modulus
  // gives nothing.
  const std::vector<std::pair<RatUniPoly, RatUniPoly>> inverses = {
      {Z({1, 1}), P({{1, 3}, {-1, 3}, {1, 3}})},
      {P({{0, 1}, {1, 1}, {3, 2}}), P({{-6, 31}, {9, 31}, {2, 31}})},
      {Z({1, -1, 0, 0, 1}), P({{1, 3}, {-1, 3}, {1, 3}})},  // x^4 - x + 1 = x + 1 mod m
  };
  for (const auto& [u, inv] : inverses) {
    EXPECT_EQ(qgcd::inverse_mod(u, m), inv);
    EXPECT_EQ(qgcd::inverse_mod_polled(u, m), inv);
    EXPECT_EQ(qgcd::mul_mod(u, inv, m), Z({1}));
  }
  EXPECT_FALSE(qgcd::inverse_mod(Z({-1, 1}), Z({-1, 0, 1})).has_value());
  EXPECT_FALSE(qgcd::inverse_mod({}, m).has_value());
  EXPECT_FALSE(qgcd::inverse_mod(Z({1, 1}), Z({3})).has_value());
  EXPECT_FALSE(qgcd::inverse_mod_polled(Z({-1, 1}), Z({-1, 0, 1})).has_value());
}

TEST(QPolyKernel, LeastCommonMultiple) {
  // Random operands sharing a random factor, some with trailing zeros or
  // zero: the lcm is symmetric, monic, divisible by both operands, and its
  // product with the gcd is the monic product; a zero operand gives zero.
  std::mt19937_64 rng(47);
  auto random_poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i)
      p.push_back(Rational(static_cast<long>(rng() % 21) - 10, static_cast<long>(rng() % 5) + 1));
    if (p.back().is_zero()) p.back() = Rational(-3, 2);
    return p;
  };
  for (int trial = 0; trial < 80; ++trial) {
    const RatUniPoly common = random_poly(static_cast<int>(rng() % 3));
    RatUniPoly a = qgcd::mul(random_poly(static_cast<int>(rng() % 5)), common);
    const RatUniPoly b = trial % 9 == 0 ? RatUniPoly{} : qgcd::mul(random_poly(static_cast<int>(rng() % 5)), common);
    if (trial % 4 == 1) a.push_back(Rational());
    const RatUniPoly l = qgcd::lcm(a, b);
    EXPECT_EQ(l, qgcd::lcm(b, a));
    if (qgcd::is_zero(a) || qgcd::is_zero(b)) {
      EXPECT_TRUE(l.empty());
      continue;
    }
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), Rational(1, 1));
    EXPECT_TRUE(qgcd::exact_div(l, a).has_value());
    EXPECT_TRUE(qgcd::exact_div(l, b).has_value());
    EXPECT_EQ(qgcd::mul(l, qgcd::gcd(a, b)), qgcd::monic(qgcd::mul(a, b)));
  }
  // Fixed cases: the degree of the lcm is deg a + deg b - deg gcd.
  EXPECT_EQ(qgcd::lcm(Z({0, 2}), Z({0, 0, 1})), Z({0, 0, 1}));
  EXPECT_EQ(qgcd::lcm(Z({-1, 0, 1}), Z({2, 2})), Z({-1, 0, 1}));
  EXPECT_EQ(qgcd::lcm(Z({3}), P({{1, 2}, {1, 3}})), P({{3, 2}, {1, 1}}));
  EXPECT_EQ(qgcd::lcm(Z({-1, 1}), Z({1, 1})), Z({-1, 0, 1}));
  EXPECT_TRUE(qgcd::lcm({}, {}).empty());
  EXPECT_TRUE(qgcd::lcm(Z({0, 0}), Z({5})).empty());
}

TEST(QPolyKernel, FactorisationOverTheRationals) {
  // 3/4 (x + 2/3)^2 (x^2 - 2) and 2x^4 - 2: the leading coefficient and the
  // monic irreducible factors with their multiplicities, in any order.
  struct Case {
    RatUniPoly p;
    Rational unit;
    std::vector<std::pair<RatUniPoly, uint32_t>> factors;
  };
  const RatUniPoly x_plus_two_thirds = P({{2, 3}, {1, 1}});
  const std::vector<Case> cases = {
      {qgcd::scale(qgcd::mul(qgcd::mul(x_plus_two_thirds, x_plus_two_thirds), Z({-2, 0, 1})), Rational(3, 4)),
       Rational(3, 4),
       {{x_plus_two_thirds, 2}, {Z({-2, 0, 1}), 1}}},
      {Z({-2, 0, 0, 0, 2}), Rational(2, 1), {{Z({-1, 1}), 1}, {Z({1, 1}), 1}, {Z({1, 0, 1}), 1}}},
      {Z({0, 0, 5, 0}), Rational(5, 1), {{Z({0, 1}), 2}}},
      {P({{3, 7}, {0, 1}}), Rational(3, 7), {}},
      {Z({0, 0}), Rational(0, 1), {}},
  };
  for (const Case& c : cases) {
    for (const qgcd::Factorization& f : {qgcd::factor(c.p), qgcd::factor_unguarded(c.p)}) {
      EXPECT_FALSE(f.refused);
      EXPECT_EQ(f.unit, c.unit);
      ASSERT_EQ(f.factors.size(), c.factors.size());
      for (const auto& want : c.factors)
        EXPECT_NE(std::find(f.factors.begin(), f.factors.end(), want), f.factors.end()) << qgcd::degree(want.first);
    }
    // The budgeted run lists its factors by increasing degree.
    const qgcd::Factorization f = qgcd::factor(c.p);
    EXPECT_TRUE(std::is_sorted(f.factors.begin(), f.factors.end(),
                               [](const auto& u, const auto& v) { return u.first.size() < v.first.size(); }));
  }
  // A cancelled run refuses, records the refusal and gives no factor (and
  // no irreducibility verdict); the unguarded run does not ask the budget.
  const RatUniPoly sextic = Z({-6, 3, 0, 3, 0, 0, 7});  // Eisenstein at 3
  budget::request_cancel();
  const qgcd::Factorization stopped = qgcd::factor(sextic);
  const qgcd::Factorization direct = qgcd::factor_unguarded(sextic);
  const std::optional<bool> irreducible = qgcd::is_irreducible(sextic);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  EXPECT_TRUE(stopped.refused);
  EXPECT_TRUE(stopped.factors.empty());
  EXPECT_EQ(stopped.unit, Rational(7, 1));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->code(), "E-BUDGET-003");
  EXPECT_FALSE(irreducible.has_value());  // not known, never "reducible"
  EXPECT_FALSE(direct.refused);
  ASSERT_EQ(direct.factors.size(), 1u);
  EXPECT_EQ(direct.factors[0], (std::pair<RatUniPoly, uint32_t>{qgcd::monic(sextic), 1}));
  EXPECT_EQ(qgcd::is_irreducible(sextic), true);
  EXPECT_EQ(qgcd::is_irreducible(P({{-1, 3}, {0, 1}, {2, 5}})), true);
  EXPECT_EQ(qgcd::is_irreducible(Z({-4, 0, 1})), false);
  EXPECT_EQ(qgcd::is_irreducible(Z({0, 0, 1})), false);
  EXPECT_EQ(qgcd::is_irreducible(Z({7})), false);
}

// The checked forms answer what the plain forms answer when nothing stops
// them, nothing (not a stop) past a size cap, and under a spent step frame
// or a cancel the budget's refusal left pending, never a placeholder.
TEST(QPolyKernel, CheckedFormsAnswerAStopAsTheRefusal) {
  // Operands past the schoolbook sizes, so that FLINT multiplies and divides
  // and the work is charged.
  std::mt19937_64 rng(11);
  auto random_poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i)
      p.push_back(Rational(static_cast<long>(rng() % 2000001) - 1000000, static_cast<long>(rng() % 89) + 1));
    p.back() = Rational(5, 3);
    return p;
  };
  const RatUniPoly a = random_poly(90), b = random_poly(70), c = random_poly(160);
  const RatUniPoly cubic = Z({-6, 3, 0, 7});

  auto product = qgcd::mul_charged_or_stop(a, b);
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(*product, qgcd::mul(a, b));
  auto admitted = qgcd::mul_admitted_or_stop(a, b);
  ASSERT_TRUE(admitted.has_value() && admitted->has_value());
  EXPECT_EQ(**admitted, qgcd::mul(a, b));
  auto cube = qgcd::pow_capped_or_stop(b, 3);
  ASSERT_TRUE(cube.has_value() && cube->has_value());
  EXPECT_EQ(**cube, qgcd::mul(qgcd::mul(b, b), b));
  auto division = qgcd::div_rem_charged_or_stop(c, b);
  ASSERT_TRUE(division.has_value());
  EXPECT_EQ(*division, qgcd::div_rem(c, b));
  EXPECT_EQ(qgcd::add(qgcd::mul(division->first, b), division->second), qgcd::trimmed(c));
  EXPECT_TRUE(qgcd::factor_admission(cubic).has_value());
  // The polled inverse modulo x^5 + 1 and the budgeted gcd: the plain
  // answers; a common factor gives nothing, which is not a stop.
  const RatUniPoly modulus = Z({1, 0, 0, 0, 0, 1});
  auto inverse = qgcd::inverse_mod_or_stop(cubic, modulus);
  ASSERT_TRUE(inverse.has_value() && inverse->has_value());
  EXPECT_EQ(**inverse, qgcd::inverse_mod(cubic, modulus));
  EXPECT_EQ(qgcd::mul_mod(cubic, **inverse, modulus), Z({1}));
  auto no_inverse = qgcd::inverse_mod_or_stop(Z({1, 1}), modulus);
  ASSERT_TRUE(no_inverse.has_value());
  EXPECT_FALSE(no_inverse->has_value());
  auto common = qgcd::gcd_budgeted_or_stop(qgcd::mul(cubic, Z({1, 1})), modulus);
  ASSERT_TRUE(common.has_value());
  EXPECT_EQ(*common, Z({1, 1}));
  // The polled gcd and Yun's decomposition of (x + 2/3)^2 (x^2 - 2) x^3.
  const RatUniPoly x_plus_two_thirds = P({{2, 3}, {1, 1}});
  const RatUniPoly repeated =
      qgcd::mul(qgcd::mul(qgcd::mul(x_plus_two_thirds, x_plus_two_thirds), Z({-2, 0, 1})), Z({0, 0, 0, 1}));
  auto polled_gcd = qgcd::gcd_polled_or_stop(a, qgcd::mul(b, cubic));
  ASSERT_TRUE(polled_gcd.has_value());
  EXPECT_EQ(*polled_gcd, qgcd::gcd(a, qgcd::mul(b, cubic)));
  EXPECT_EQ(qgcd::gcd_polled_or_stop(qgcd::mul(a, cubic), qgcd::mul(b, cubic)), qgcd::monic(cubic));
  auto squarefree = qgcd::squarefree_factors_or_stop(qgcd::scale(repeated, Rational(-3, 2)));
  ASSERT_TRUE(squarefree.has_value() && squarefree->has_value());
  const std::vector<std::pair<RatUniPoly, uint64_t>> yun = {
      {Z({-2, 0, 1}), 1}, {x_plus_two_thirds, 2}, {Z({0, 1}), 3}};
  EXPECT_EQ(**squarefree, yun);
  EXPECT_EQ(qgcd::squarefree_factors(repeated), yun);
  // Past the degree cap: nothing, which is not a stop.
  auto capped = qgcd::pow_capped_or_stop(qgcd::x(), static_cast<uint32_t>(qgcd::kMaxPowerDegree) + 1);
  ASSERT_TRUE(capped.has_value());
  EXPECT_FALSE(capped->has_value());
  // The modular forms against the uncharged division: a mod b, a·b and a²
  // mod c, and cubic(a) mod b from the powers of a.
  EXPECT_EQ(qgcd::rem_or_stop(c, b), qgcd::div_rem(c, b).second);
  EXPECT_EQ(qgcd::mul_mod_or_stop(a, b, c), qgcd::div_rem(qgcd::mul(a, b), c).second);
  EXPECT_EQ(qgcd::square_mod_or_stop(a, c), qgcd::div_rem(qgcd::mul(a, a), c).second);
  RatUniPoly composed, a_power = Z({1});
  for (const Rational& coefficient : cubic) {
    composed = qgcd::add(composed, qgcd::scale(a_power, coefficient));
    a_power = qgcd::mul(a_power, a);
  }
  EXPECT_EQ(qgcd::compose_mod_or_stop(cubic, a, b), qgcd::div_rem(composed, b).second);
  for (const auto& [poly, irreducible] : {std::pair{cubic, true}, std::pair{qgcd::mul(cubic, Z({1, 1})), false}}) {
    auto decided = qgcd::is_irreducible_or_stop(poly);
    ASSERT_TRUE(decided.has_value() && decided->has_value());
    EXPECT_EQ(**decided, irreducible);
  }
  EXPECT_FALSE(budget::take_refusal().has_value());

  auto error_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"mul_charged_or_stop", [&] { return error_of(qgcd::mul_charged_or_stop(a, b)); }},
      {"mul_admitted_or_stop", [&] { return error_of(qgcd::mul_admitted_or_stop(a, b)); }},
      {"pow_capped_or_stop", [&] { return error_of(qgcd::pow_capped_or_stop(b, 3)); }},
      {"pow_capped_or_stop of the zeroth power", [&] { return error_of(qgcd::pow_capped_or_stop(b, 0)); }},
      {"div_rem_charged_or_stop", [&] { return error_of(qgcd::div_rem_charged_or_stop(c, b)); }},
      {"factor_admission", [&] { return error_of(qgcd::factor_admission(cubic)); }},
      {"inverse_mod_or_stop", [&] { return error_of(qgcd::inverse_mod_or_stop(cubic, modulus)); }},
      {"gcd_budgeted_or_stop", [&] { return error_of(qgcd::gcd_budgeted_or_stop(cubic, modulus)); }},
      {"gcd_polled_or_stop", [&] { return error_of(qgcd::gcd_polled_or_stop(a, b)); }},
      {"squarefree_factors_or_stop", [&] { return error_of(qgcd::squarefree_factors_or_stop(repeated)); }},
      {"rem_or_stop", [&] { return error_of(qgcd::rem_or_stop(c, b)); }},
      {"mul_mod_or_stop", [&] { return error_of(qgcd::mul_mod_or_stop(a, b, c)); }},
      {"square_mod_or_stop", [&] { return error_of(qgcd::square_mod_or_stop(a, c)); }},
      {"compose_mod_or_stop", [&] { return error_of(qgcd::compose_mod_or_stop(cubic, a, b)); }},
      {"is_irreducible_or_stop", [&] { return error_of(qgcd::is_irreducible_or_stop(cubic)); }},
  };
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      stop.begin();
      const std::optional<budget::BudgetError> err = call();
      stop.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_TRUE(err.has_value()) << name << " " << stop.code;
      EXPECT_EQ(err->code(), stop.code) << name;
      ASSERT_TRUE(pending.has_value()) << name;
      EXPECT_EQ(*err, *pending) << name;
    }
  }
}

}  // namespace
}  // namespace tessaryn::qpoly_test

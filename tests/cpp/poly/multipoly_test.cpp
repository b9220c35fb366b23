// Multivariate polynomials, the FLINT bridge, rational functions,
// cancellation and resultants.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/cancel.h"
#include "poly/common_factor.h"
#include "poly/logic_formula.h"
#include "poly/multipoly.h"
#include "poly/ratunipoly.h"
#include "poly/rational_function.h"
#include "poly/resultant.h"
#include "poly/unipoly.h"
#include "../support/budget_stops.h"

namespace tessaryn::poly::multipoly_test {
namespace {

struct Mp : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
  ExprId neg(ExprId e) { return pool.mul({i(-1), e}); }
  MultiPoly M(ExprId e, std::vector<ExprId> vars) {
    auto r = MultiPoly::from_expr(e, std::move(vars), pool);
    if (!r) panic("conversion failed: " + r.error().message());
    return std::move(*r);
  }
  std::string S(const MultiPoly& p) { return MultiPoly::to_string(p, &pool); }
};

TEST_F(Mp, ConversionDisplayAndRefusals) {
  EXPECT_EQ(S(M(pool.add({pool.mul({i(2), x, y}), i(-3)}), {x, y})), "-3 + 2xy");
  EXPECT_EQ(S(M(pool.add({pw(x, 2), neg(y)}), {x, y})), "-y + x^2");
  const MultiPoly p = M(pool.mul({pool.add({x, i(-1)}), pool.add({x, y})}), {x, y});
  EXPECT_EQ(S(p), "-y - x + xy + x^2");
  EXPECT_EQ(MultiPoly::to_string(p, nullptr), "-x1 - x0 + x0x1 + x0^2");
  EXPECT_EQ(MultiPoly::total_degree(p), 2u);
  struct Case {
    ExprId e;
    const char* code;
  };
  const std::vector<Case> cases = {
      {z, "E-POLY-001"},
      {pw(z, 0), "E-POLY-001"},
      {pool.mul({pool.rational_i32(1, 2), x}), "E-POLY-002"},
      {pw(x, -1), "E-POLY-003"},
      {pool.pow(x, pool.integer(Integer::pow2(32))), "E-POLY-004"},
      {pool.mul({pool.pow(x, pool.integer(Integer(4294967295ul))), y}), "E-POLY-004"},
      {pool.pow(x, pool.rational_i32(1, 2)), "E-POLY-005"},
      {pool.func("sin", {x}), "E-POLY-006"},
  };
  for (const Case& c : cases) {
    auto r = MultiPoly::from_expr(c.e, {x, y}, pool);
    ASSERT_FALSE(r) << to_plain_string(pool, c.e);
    EXPECT_EQ(r.error().code(), c.code);
  }
  const ExprId pwise = pool.piecewise(std::vector<std::pair<ExprId, ExprId>>{{pool.lt(x, i(0)), x}}, i(1));
  EXPECT_EQ(MultiPoly::from_expr(pwise, {x}, pool).error().name(), "piecewise_or_predicate");
  // A non-symbol in the list does not make it a variable.
  EXPECT_FALSE(MultiPoly::from_expr(pool.func("sin", {x}), {pool.func("sin", {x})}, pool));
  // Zero: display, degree, content.
  const MultiPoly zero = M(pool.add({x, neg(x)}), {x});
  EXPECT_EQ(S(zero), "0");
  EXPECT_EQ(MultiPoly::to_expr(zero, pool), i(0));
  EXPECT_EQ(MultiPoly::content(zero), Integer(0));
  // Content and primitive part of -4x + 6.
  const MultiPoly c = M(pool.add({pool.mul({i(-4), x}), i(6)}), {x});
  EXPECT_EQ(MultiPoly::content(c), Integer(2));
  EXPECT_EQ(S(MultiPoly::primitive_part(c)), "3 - 2x");
  // Round trip through expressions.
  EXPECT_EQ(MultiPoly::to_expr(M(neg(x), {x, y}), pool), neg(x));
}

TEST_F(Mp, ProductRoutesAgree) {
  // 11 x 12 term operands go through FLINT, 11 x 11 through the schoolbook
  // product; both must equal the schoolbook result computed term by term.
  auto dense = [&](int n, ExprId v, ExprId w) {
    std::vector<ExprId> terms;
    for (int k = 0; k < n; ++k) terms.push_back(pool.mul({i(k + 1), pw(v, k), pw(w, (k * 7) % 5)}));
    return M(pool.add(terms), {x, y});
  };
  const MultiPoly a = dense(11, x, y);
  const MultiPoly b = dense(12, y, x);
  const MultiPoly c = dense(11, y, x);
  auto via_flint = MultiPoly::mul(a, b);
  auto small = MultiPoly::mul(a, c);
  ASSERT_TRUE(via_flint && small);
  // The reference: accumulate single-term products (always schoolbook).
  auto reference = [&](const MultiPoly& u, const MultiPoly& v) {
    MultiPoly acc{u.vars, {}};
    for (const Term& t : u.terms) {
      MultiPoly one{u.vars, {t}};
      acc = MultiPoly::add(std::move(acc), *MultiPoly::mul(one, v));
    }
    return acc;
  };
  EXPECT_EQ(S(*via_flint), S(reference(a, b)));
  EXPECT_EQ(S(*small), S(reference(a, c)));
  // Powers by binary powering and through FLINT agree with products.
  const MultiPoly s = M(pool.add({x, y, i(1)}), {x, y});
  auto sq = MultiPoly::pow(s.terms, 2);
  auto cube = MultiPoly::pow(s.terms, 3);
  EXPECT_EQ(S(MultiPoly{s.vars, *sq}), S(*MultiPoly::mul(s, s)));
  EXPECT_EQ(S(MultiPoly{s.vars, *cube}), S(*MultiPoly::mul(*MultiPoly::mul(s, s), s)));
  EXPECT_THROW(MultiPoly::add(M(x, {x, y}), M(x, {y, x})), InternalFailure);
}

// FLINT products of random operands against the termwise product, over
// exponent ranges that FLINT packs in 8-bit to 64-bit fields (products of
// exponents below 2^30 need 33 bits with FLINT's spare bit; total degrees
// stay within 32 bits) and coefficients of one word and of several.
TEST(MultiPolyProducts, FlintRouteAgreesWithTheTermwiseProductOnRandomOperands) {
  ExprPool pool;
  std::vector<ExprId> all;
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) all.push_back(pool.symbol(n, Domain::Real));
  std::mt19937_64 rng(20261216);
  struct Case {
    std::size_t vars;
    uint32_t max_exp;
    int coeff_bits;
  };
  for (const Case c : {Case{2, 9, 20}, Case{4, 200, 62}, Case{4, 1u << 20, 120}, Case{6, (1u << 28) - 1, 40},
                       Case{2, (1u << 30) - 1, 70}, Case{3, 40000, 200}}) {
    const std::vector<ExprId> vars(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.vars));
    auto random_poly = [&](int terms) {
      MultiPoly p{vars, {}};
      for (int t = 0; t < terms; ++t) {
        Exponents e(c.vars);
        for (uint32_t& v : e) v = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() % (uint64_t{c.max_exp} + 1));
        while (!e.empty() && e.back() == 0) e.pop_back();
        Integer k(static_cast<long>(rng() % 2000) - 1000);
        for (int b = 60; b < c.coeff_bits; b += 60) k = k * Integer(static_cast<long>(rng() >> 4)) + Integer(1);
        if (k.is_zero()) continue;
        p = MultiPoly::add(std::move(p), MultiPoly{vars, {Term{std::move(e), std::move(k)}}});
      }
      return p;
    };
    for (int round = 0; round < 3; ++round) {
      const MultiPoly u = random_poly(20), v = random_poly(30);
      ASSERT_GE(u.terms.size() * v.terms.size(), 128u);  // the FLINT route
      auto product = MultiPoly::mul(u, v);
      ASSERT_TRUE(product) << c.vars << " " << c.max_exp << " " << c.coeff_bits << ": " << product.error().message();
      MultiPoly reference{vars, {}};
      for (const Term& t : u.terms)
        reference = MultiPoly::add(std::move(reference), *MultiPoly::mul(MultiPoly{vars, {t}}, v));
      ASSERT_EQ(product->terms.size(), reference.terms.size()) << c.vars << " " << c.max_exp;
      for (std::size_t k = 0; k < reference.terms.size(); ++k) {
        EXPECT_EQ(product->terms[k].exp, reference.terms[k].exp);
        EXPECT_TRUE(product->terms[k].coeff == reference.terms[k].coeff);
      }
    }
  }
}

// Products, sums, differences and negations kept in FLINT against the
// termwise arithmetic of term maps, on random operands: chains that mix
// FLINT-held results with term-map operands, cancellation to zero, copies
// that are written to, and reads of one shared result from several threads.
TEST(MultiPolyStores, FlintHeldArithmeticAgreesWithTermwiseArithmetic) {
  ExprPool pool;
  std::vector<ExprId> vars;
  for (const char* n : {"a", "b", "c", "d"}) vars.push_back(pool.symbol(n, Domain::Real));
  std::mt19937_64 rng(161226);
  auto ref_mul = [](const TermMap& u, const TermMap& v) {
    // One term of the shorter side at a time: single-term products stay
    // below the FLINT threshold.
    const TermMap& s = u.size() <= v.size() ? u : v;
    const TermMap& l = u.size() <= v.size() ? v : u;
    TermMap acc;
    for (const Term& t : s)
      for (std::size_t at = 0; at < l.size(); at += 100) {
        const TermMap piece(l.begin() + static_cast<std::ptrdiff_t>(at),
                            l.begin() + static_cast<std::ptrdiff_t>(std::min(l.size(), at + 100)));
        acc = MultiPoly::add_terms(std::move(acc), *MultiPoly::mul_terms(TermMap{t}, piece));
      }
    return acc;
  };
  auto ref_neg = [](TermMap u) {
    for (Term& t : u) t.coeff = -t.coeff;
    return u;
  };
  auto same = [](const MultiPoly& p, const TermMap& r) {
    if (p.terms.size() != r.size()) return false;
    for (std::size_t k = 0; k < r.size(); ++k)
      if (p.terms[k].exp != r[k].exp || !(p.terms[k].coeff == r[k].coeff)) return false;
    return true;
  };
  auto held_in_flint = [](const MultiPoly& p) { return p.terms.flint() != nullptr && !p.terms.has_view(); };
  for (const uint32_t max_exp : {6u, 1u << 20}) {
    auto random_terms = [&](int n) {
      TermMap acc;
      for (int t = 0; t < n; ++t) {
        Exponents e(vars.size());
        for (uint32_t& v : e) v = static_cast<uint32_t>(rng() % (uint64_t{max_exp} + 1));
        while (!e.empty() && e.back() == 0) e.pop_back();
        Integer k(static_cast<long>(rng() % 2001) - 1000);
        if (rng() % 4 == 0) k = k * Integer(static_cast<long>(rng() >> 2)) * Integer(static_cast<long>(rng() >> 2));
        if (!k.is_zero()) acc = MultiPoly::add_terms(std::move(acc), TermMap{Term{std::move(e), std::move(k)}});
      }
      return acc;
    };
    for (int round = 0; round < 4; ++round) {
      const TermMap ta = random_terms(25), tb = random_terms(20), tc = random_terms(3), td = random_terms(30);
      const MultiPoly A{vars, ta}, B{vars, tb}, C{vars, tc}, D{vars, td};
      const MultiPoly AB = *MultiPoly::mul(A, B);
      ASSERT_TRUE(held_in_flint(AB));
      const TermMap rab = ref_mul(ta, tb);
      const MultiPoly S = MultiPoly::add(AB, C);  // held + small term map
      EXPECT_TRUE(held_in_flint(S));
      const TermMap rs = MultiPoly::add_terms(rab, tc);
      const MultiPoly T = MultiPoly::sub(S, AB);  // held - held: C again
      const MultiPoly N = MultiPoly::neg(S);
      EXPECT_TRUE(held_in_flint(N));
      const MultiPoly P = *MultiPoly::mul(S, D);  // held x term map
      const MultiPoly Q = *MultiPoly::mul(T, AB);  // held x held
      const MultiPoly Z = MultiPoly::sub(AB, AB);
      EXPECT_TRUE(Z.is_zero());
      EXPECT_EQ(Z.terms.size(), 0u);
      EXPECT_TRUE(held_in_flint(T));
      EXPECT_TRUE(same(Q, ref_mul(tc, rab))) << max_exp << " " << round;
      EXPECT_TRUE(same(P, ref_mul(rs, td))) << max_exp << " " << round;
      EXPECT_TRUE(same(N, ref_neg(rs)));
      EXPECT_TRUE(same(T, tc));
      EXPECT_TRUE(same(S, rs));
      EXPECT_TRUE(same(AB, rab));
      // A held sum with a larger term map goes termwise, with the same terms.
      EXPECT_TRUE(same(MultiPoly::add(*MultiPoly::mul(C, B), MultiPoly{vars, rab}),
                       MultiPoly::add_terms(ref_mul(tc, tb), rab)));
      // A copy shares the FLINT form; writing to it leaves the original.
      MultiPoly copy = *MultiPoly::mul(A, D);
      const MultiPoly original = copy;
      copy.terms[0].coeff += Integer(1);
      const TermMap rad = ref_mul(ta, td);
      EXPECT_TRUE(same(original, rad));
      EXPECT_FALSE(same(copy, rad));
      EXPECT_TRUE(same(*MultiPoly::mul(copy, B), ref_mul(copy.terms, tb)));
    }
  }
  // One held result read from several threads at once.
  const TermMap tu = [&] {
    TermMap acc;
    for (uint32_t i = 0; i < 40; ++i)
      acc = MultiPoly::add_terms(std::move(acc), TermMap{Term{{i % 7, i % 5, i % 3}, Integer(long(i) - 17)}});
    return acc;
  }();
  const MultiPoly U{vars, tu};
  const MultiPoly shared = *MultiPoly::mul(U, U);
  ASSERT_TRUE(held_in_flint(shared));
  const TermMap expected = ref_mul(tu, tu);
  std::vector<int> ok(6, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < ok.size(); ++t) threads.emplace_back([&, t] { ok[t] = same(shared, expected) ? 1 : 0; });
  for (std::thread& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

TEST_F(Mp, PowerAdmission) {
  const MultiPoly s = M(pool.add({x, y}), {x, y});
  // The degree 4e9 fits in 32 bits; the 4e9 terms with coefficients of
  // billions of bits do not fit in memory: the size refusal, carried by the
  // error (the budget's slot untouched).
  auto r = MultiPoly::pow(s.terms, 4000000000u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-006");
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_FALSE(budget::stopped());
  // A small byte limit refuses a power whose estimate is above 1 MiB, as the
  // memory limit.
  const MultiPoly t = M(pool.add({x, y, z, i(1)}), {x, y, z});
  budget::push_budget(budget::Budget{.max_bytes = 100000});
  auto refused = MultiPoly::pow(t.terms, 60);
  budget::pop_budget();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-BUDGET-004");
  // The denominator of a rational base's power is admitted as well: its
  // refusal by the byte limit is the conversion's stop, the one recorded.
  const ExprId tiny = pool.mul({x, pool.pow(i(3), i(-1000))});
  (void)budget::take_refusal();
  budget::push_budget(budget::Budget{.max_bytes = 100000});
  auto scaled = MultiPoly::from_expr(pool.pow(tiny, i(1 << 20)), {x}, pool);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(scaled);
  EXPECT_EQ(scaled.error().code(), "E-BUDGET-004") << scaled.error().message();
  ASSERT_NE(scaled.error().budget_refusal(), nullptr);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*scaled.error().budget_refusal(), *pending);
}

TEST_F(Mp, CancelCommonFactor) {
  const std::vector<ExprId> v{x, y};
  auto cancelled = [&](ExprId n, ExprId d) {
    auto [a, b] = cancel_common_factor(M(n, v), M(d, v));
    return std::pair{S(a), S(b)};
  };
  using P = std::pair<std::string, std::string>;
  const ExprId x2p1 = pool.add({pw(x, 2), i(1)});
  struct Case {
    ExprId n, d;
    P expected;
  };
  const Case cases[] = {
      {pool.mul({x, y}), x, {"y", "1"}},
      // The constant 1 on either side: unchanged.
      {i(1), x2p1, {"1", "1 + x^2"}},
      {x2p1, i(1), {"1 + x^2", "1"}},
      // Coprime: unchanged.
      {pool.add({x, i(1)}), pool.add({x, i(2)}), {"1 + x", "2 + x"}},
      // The gcd carries the integer content: 6x + 6 over 4x + 4 is 3/2.
      {pool.add({pool.mul({i(6), x}), i(6)}), pool.add({pool.mul({i(4), x}), i(4)}), {"3", "2"}},
      // (x² − y²) / (x + y)² = (x − y) / (x + y).
      {pool.add({pw(x, 2), neg(pw(y, 2))}), pw(pool.add({x, y}), 2), {"-y + x", "y + x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cancelled(c.n, c.d), c.expected);
  // Different variable lists give no gcd: the pair comes back unchanged.
  auto [a, b] = cancel_common_factor(M(pool.mul({x, y}), {x, y}), M(x, {y, x}));
  EXPECT_EQ(S(a), "xy");
  EXPECT_EQ(S(b), "x");
  // The reduction of a rational function goes through it.
  auto r = RationalFunction::from_exprs(pool.add({pw(x, 2), neg(pw(y, 2))}), pool.mul({pool.add({x, y}), z}), {x, y, z},
                                        pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(S(r->numer), "-y + x");
  EXPECT_EQ(S(r->denom), "z");
}

TEST_F(Mp, GcdDividesFactor) {
  const MultiPoly f = M(pool.mul({pool.add({x, i(-1)}), pool.add({x, y})}), {x, y});
  const MultiPoly g = M(pool.mul({pool.add({x, i(1)}), pool.add({x, y})}), {x, y});
  EXPECT_EQ(S(*MultiPoly::gcd(f, g)), "y + x");
  const MultiPoly mx = M(neg(x), {x, y});
  EXPECT_EQ(S(*MultiPoly::gcd(mx, mx)), "x");
  // gcd with zero is the other operand, made positive.
  EXPECT_EQ(S(*MultiPoly::gcd(MultiPoly{{x, y}, {}}, mx)), "x");
  EXPECT_EQ(S(*MultiPoly::gcd(MultiPoly{{x, y}, {}}, MultiPoly{{x, y}, {}})), "0");
  EXPECT_FALSE(MultiPoly::gcd(M(x, {x, y}), M(x, {y, x})));
  EXPECT_EQ(S(*MultiPoly::gcd(MultiPoly::from_i64({}, -4), MultiPoly::from_i64({}, 6))), "2");
  const MultiPoly x2m1 = M(pool.add({pw(x, 2), i(-1)}), {x});
  EXPECT_EQ(S(*MultiPoly::divides(x2m1, M(pool.add({x, i(-1)}), {x}))), "1 + x");
  EXPECT_FALSE(MultiPoly::divides(M(pool.add({pw(x, 2), i(1)}), {x}), M(pool.add({x, i(-1)}), {x})));
  EXPECT_FALSE(MultiPoly::divides(x2m1, MultiPoly{{x}, {}}));
  // Factorisations: order, unit, verification.
  auto fz = factor_z(M(pool.add({pool.mul({i(-2), pw(x, 2)}), i(2)}), {x}));
  ASSERT_TRUE(fz);
  EXPECT_EQ(fz->unit, Integer(-2));
  ASSERT_EQ(fz->factors.size(), 2u);
  EXPECT_EQ(S(fz->factors[0].first), "-1 + x");
  EXPECT_EQ(S(fz->factors[1].first), "1 + x");
  auto cube = factor_z(M(pool.add({pw(x, 3), i(-1)}), {x}));
  EXPECT_EQ(S(cube->factors[0].first), "-1 + x");
  EXPECT_EQ(factor_z(MultiPoly::from_i64({x}, 6))->unit, Integer(6));
  EXPECT_EQ(factor_z(MultiPoly{{x}, {}}).error().code(), "E-POLY-008");
  const MultiPoly big = M(pool.mul({pw(pool.add({x, y, z}), 3), pw(pool.add({x, neg(y)}), 2), i(-3)}), {x, y, z});
  auto fb = factor_z(big);
  ASSERT_TRUE(fb);
  EXPECT_TRUE(verify_factorization(fb->unit, fb->factors, big));
  EXPECT_EQ(fb->unit, Integer(-3));
  ASSERT_EQ(fb->factors.size(), 2u);
  EXPECT_EQ(fb->factors[0].second + fb->factors[1].second, 5u);
}

// The display without a pool (variables by position) and the negation, on
// functions built as they stand, with nothing reduced or normalised.
TEST_F(Mp, RationalFunctionDisplayAndNegation) {
  auto poly = [&](std::vector<ExprId> vars, TermMap terms) { return MultiPoly{std::move(vars), std::move(terms)}; };
  auto terms_of = [](const MultiPoly& p) {
    std::vector<std::pair<Exponents, std::string>> out;
    for (const Term& t : p.terms) out.emplace_back(t.exp, t.coeff.to_string(10));
    return out;
  };
  using Listed = std::vector<std::pair<Exponents, std::string>>;
  const TermMap one_plus_x0 = {Term{{}, Integer(1)}, Term{{1}, Integer(1)}};
  struct Case {
    TermMap denom;
    const char* text;
  };
  const Case cases[] = {
      {{Term{{}, Integer(1)}}, "1 + x0"},
      {{Term{{}, Integer(2)}}, "(1 + x0) / (2)"},
      {{Term{{}, Integer(-1)}}, "(1 + x0) / (-1)"},
      {{Term{{1}, Integer(1)}}, "(1 + x0) / (x0)"},
  };
  for (const Case& c : cases) {
    RationalFunction f{poly({x}, one_plus_x0), poly({x}, c.denom)};
    EXPECT_EQ(RationalFunction::to_string(f, nullptr), c.text);
  }
  // -((x0 - 1)/x1) = (1 - x0)/x1: coefficients negated, denominator moved over.
  RationalFunction g{poly({x, y}, {Term{{}, Integer(-1)}, Term{{1}, Integer(1)}}), poly({x, y}, {Term{{0, 1}, Integer(1)}})};
  RationalFunction h = RationalFunction::neg(g);
  EXPECT_EQ(terms_of(h.numer), (Listed{{{}, "1"}, {{1}, "-1"}}));
  EXPECT_EQ(h.numer.vars, (std::vector<ExprId>{x, y}));
  EXPECT_EQ(terms_of(h.denom), (Listed{{{0, 1}, "1"}}));
  EXPECT_EQ(RationalFunction::to_string(h, nullptr), "(1 - x0) / (x1)");
  // Unreduced stays unreduced: -(2/(-4)) keeps both parts.
  RationalFunction u{poly({x}, {Term{{}, Integer(2)}}), poly({x}, {Term{{}, Integer(-4)}})};
  EXPECT_EQ(RationalFunction::to_string(RationalFunction::neg(u), nullptr), "(-2) / (-4)");
}

TEST_F(Mp, RationalFunctions) {
  auto rf = [&](ExprId n, ExprId d, std::vector<ExprId> v) {
    auto r = RationalFunction::from_exprs(n, d, std::move(v), pool);
    if (!r) panic(r.error().message());
    return RationalFunction::to_string(*r, &pool);
  };
  EXPECT_EQ(rf(pool.add({pool.mul({i(2), x}), i(2)}), pool.add({pool.mul({i(4), x}), i(4)}), {x}), "(1) / (2)");
  EXPECT_EQ(rf(x, neg(x), {x}), "-1");
  EXPECT_EQ(rf(pool.add({pw(x, 2), i(-1)}), pool.add({x, i(-1)}), {x}), "1 + x");
  // A zero function is 0/1 whatever the variable order.
  EXPECT_EQ(rf(i(0), pool.add({pool.mul({i(2), x}), i(4)}), {y, x}), "0");
  EXPECT_EQ(RationalFunction::from_exprs(x, i(0), {x}, pool).error().code(), "E-POLY-007");
  // x/y + 1/y over [x, y] is (x + 1)/y.
  auto a = *RationalFunction::from_exprs(x, y, {x, y}, pool);
  auto b = *RationalFunction::from_exprs(i(1), y, {x, y}, pool);
  EXPECT_EQ(RationalFunction::to_string(*RationalFunction::add(a, b), &pool), "(1 + x) / (y)");
  EXPECT_EQ(RationalFunction::div(a, *RationalFunction::from_exprs(i(0), i(1), {x, y}, pool)).error().code(),
            "E-POLY-007");
  auto diff = *RationalFunction::sub(a, a);
  EXPECT_TRUE(diff.is_zero());
  EXPECT_EQ(RationalFunction::to_string(diff, &pool), "0");
  // (2x + 2)/(-4x): content and sign out.
  EXPECT_EQ(rf(pool.add({pool.mul({i(2), x}), i(2)}), pool.mul({i(-4), x}), {x}), "(-1 - x) / (2x)");
}

TEST_F(Mp, CancelAndNormalForms) {
  auto c = [&](ExprId e, std::vector<ExprId> gens) {
    auto r = cancel::cancel(e, std::move(gens), pool);
    if (!r) panic(r.error().message());
    return *r;
  };
  const ExprId inv = [&](ExprId e) { return pool.pow(e, i(-1)); }(pool.add({x, i(-1)}));
  EXPECT_EQ(c(pool.mul({pool.add({pw(x, 2), i(-1)}), inv}), {x}), pool.add({i(1), x}));
  EXPECT_EQ(c(pool.mul({x, pw(x, -1)}), {x}), i(1));
  EXPECT_EQ(c(pool.mul({i(0), x}), {x}), i(0));
  EXPECT_EQ(c(pool.mul({pool.add({x, neg(x)}), pw(y, -1)}), {x, y}), i(0));
  // 1/x + 1/y -> (x + y) (xy)^-1.
  const ExprId r = c(pool.add({pw(x, -1), pw(y, -1)}), {x, y});
  EXPECT_EQ(r, pool.mul({pool.add({x, y}), pool.intern(ExprData::pow(pool.mul({x, y}), i(-1)))}));
  // sin(x)/sin(x)^2 -> 1 * sin(x)^-1.
  const ExprId s = pool.func("sin", {x});
  EXPECT_EQ(c(pool.mul({s, pw(pw(s, 2), -1)}), {x}), pool.mul({i(1), pool.pow(s, i(-1))}));
  EXPECT_EQ(c(pool.rational_i32(3, 2), {}), pool.mul({i(3), pool.pow(i(2), i(-1))}));
  EXPECT_EQ(c(pool.pow(x, y), {x}), pool.pow(x, y));
  struct Case {
    ExprId e;
    const char* code;
  };
  for (const Case& k : std::vector<Case>{
           {pool.mul({pool.float_f64(53, 0.5), x}), "E-POLY-002"},
           {pool.pow(pool.add({x, neg(x)}), i(-1)), "E-POLY-007"},
           {pool.pow(x, pool.integer(-Integer::pow2(40))), "E-POLY-004"},
           // The power is admitted by its size before any product is formed.
           {pool.pow(pool.add({x, y}), pool.integer(Integer(4000000000ul))), "E-BUDGET-006"},
       }) {
    auto e = cancel::cancel(k.e, {x, y}, pool);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code(), k.code);
  }
  // Generators: the given ones, then the atoms in order of first occurrence.
  auto tm = cancel::to_multipolys(pool.add({s, pool.func("cos", {x})}), {x}, pool);
  ASSERT_TRUE(tm);
  EXPECT_EQ(tm->second, (std::vector<ExprId>{x, s, pool.func("cos", {x})}));
  auto pn = normalize_expr(pool.add({pw(pool.add({x, i(1)}), 2), neg(pw(x, 2))}), {x}, pool);
  EXPECT_EQ(*pn, pool.add({i(1), pool.mul({i(2), x})}));
  EXPECT_EQ(normalize_expr(pool.pow(x, pool.rational_i32(1, 2)), {x}, pool).error().code(), "E-POLY-005");
}

// A conversion the budget stops reports the budget's refusal (its code and
// text) and leaves it in the thread's slot, whichever converter ran and
// however it was stopped; never a refusal of the input.
TEST_F(Mp, StoppedConversionsReportTheStop) {
  ExprId e = pool.add({x, y, i(1)});
  for (int k = 0; k < 8; ++k) e = pool.mul({e, pool.add({i(1), e})});
  ExprId u = pool.add({x, i(1)});
  for (int k = 0; k < 9; ++k) u = pool.mul({u, pool.add({i(1), u})});
  const std::vector<ExprId> v{x, y};
  using Convert = std::function<std::optional<ConversionError>()>;
  auto error_of = [](const auto& r) -> std::optional<ConversionError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, Convert>> converters = {
      {"cancel", [&] { return error_of(cancel::cancel(pool.mul({e, pw(pool.add({e, x}), -1)}), v, pool)); }},
      {"normalize_expr", [&] { return error_of(poly::normalize_expr(e, v, pool)); }},
      {"from_exprs", [&] { return error_of(RationalFunction::from_exprs(e, pool.add({e, i(1)}), v, pool)); }},
      {"MultiPoly::from_expr", [&] { return error_of(MultiPoly::from_expr(e, v, pool)); }},
      {"UniPoly::from_expr", [&] { return error_of(UniPoly::from_expr(u, x, pool)); }},
  };
  const std::vector<testing_support::StopWay> stops = {
      {"E-BUDGET-002", [] { budget::push_budget(budget::Budget{.max_steps = 40}); }, [] { budget::pop_budget(); }},
      {"E-BUDGET-003", [] { budget::request_cancel(); }, [] { budget::clear_cancel(); }},
  };
  for (const testing_support::StopWay& stop : stops) {
    for (const auto& [name, convert] : converters) {
      stop.begin();
      const std::optional<ConversionError> err = convert();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_TRUE(err.has_value()) << name << " " << stop.code;
      EXPECT_EQ(err->code(), stop.code) << name;
      ASSERT_NE(err->budget_refusal(), nullptr) << name;
      ASSERT_TRUE(refusal.has_value()) << name << " " << stop.code;
      EXPECT_EQ(refusal->code(), stop.code) << name;
      EXPECT_EQ(err->message(), refusal->message()) << name;
    }
  }
  // With no limit the same conversions succeed.
  for (const auto& [name, convert] : converters) EXPECT_FALSE(convert().has_value()) << name;
}

// A product of few terms with huge coefficients runs long in its first few
// coefficient products: the poll is charged by the coefficients' size, so a
// step limit stops it before the work and a wall limit between products.
TEST_F(Mp, ProductsOfHugeCoefficientsStop) {
  TermMap a, b;
  for (uint32_t k = 0; k < 10; ++k) {
    a.push_back(Term{k ? Exponents{k} : Exponents{}, Integer::pow2(6000000 + k) + Integer(1)});
    b.push_back(Term{k ? Exponents{0, k} : Exponents{}, Integer::pow2(6000000 + 2 * k) - Integer(3)});
  }
  budget::push_budget(budget::Budget{.max_steps = 1000});
  auto by_steps = MultiPoly::mul_terms(a, b);
  budget::pop_budget();
  ASSERT_FALSE(by_steps);
  EXPECT_EQ(by_steps.error().code(), "E-BUDGET-002");
  EXPECT_EQ(budget::take_refusal()->code(), "E-BUDGET-002");
  budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(50)});
  const auto start = std::chrono::steady_clock::now();
  auto by_wall = MultiPoly::mul_terms(a, b);
  const auto took = std::chrono::steady_clock::now() - start;
  budget::pop_budget();
  ASSERT_FALSE(by_wall);
  EXPECT_EQ(by_wall.error().code(), "E-BUDGET-001");
  EXPECT_EQ(budget::take_refusal()->code(), "E-BUDGET-001");
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  // A small product is unchanged by the poll: (x + 2)(3y - 1).
  auto small = MultiPoly::mul_terms({Term{{}, Integer(2)}, Term{{1}, Integer(1)}},
                                    {Term{{}, Integer(-1)}, Term{{0, 1}, Integer(3)}});
  ASSERT_TRUE(small);
  std::vector<std::pair<Exponents, long>> got;
  for (const Term& t : *small) got.emplace_back(t.exp, t.coeff.to_i64());
  const std::vector<std::pair<Exponents, long>> want = {{{}, -2}, {{0, 1}, 6}, {{1}, -1}, {{1, 1}, 3}};
  EXPECT_EQ(got, want);
}

// A resultant or a remainder sequence that the budget stops while it
// computes answers Stopped with the thread's refusal (its code and text),
// and one stopped while its operands convert answers NotPolynomial carrying
// the conversion's stop: never a failure of FLINT. Every step limit below
// the unstopped run's count is tried.
TEST_F(Mp, StoppedResultantsCarryTheRefusal) {
  const ExprId a = pool.add({pw(x, 12), pool.mul({i(3), pw(x, 7)}), pool.mul({i(-5), pw(x, 2)}), i(2)});
  const ExprId b = pool.add({pool.mul({i(4), pw(x, 9)}), neg(pw(x, 5)), pool.mul({i(7), x}), i(1)});
  const ExprId a2 = pool.add({a, pool.mul({y, pw(x, 4)})});
  const ExprId b2 = pool.add({b, neg(pw(y, 3))});
  const std::vector<std::pair<const char*, std::function<std::optional<ResultantError>()>>> runs = {
      {"resultant",
       [&]() -> std::optional<ResultantError> {
         auto r = resultant::resultant(a2, b2, x, pool);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"subresultant_prs",
       [&]() -> std::optional<ResultantError> {
         auto r = resultant::subresultant_prs(a, b, x, pool);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  for (const auto& [name, run] : runs) {
    std::size_t stopped = 0;
    uint64_t limit = 1;
    for (;; ++limit) {
      ASSERT_LT(limit, 100000u) << name;
      budget::push_budget(budget::Budget{.max_steps = limit});
      const std::optional<ResultantError> err = run();
      budget::pop_budget();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      if (!err) break;
      ASSERT_TRUE(refusal.has_value()) << name << " " << limit;
      EXPECT_EQ(refusal->code(), "E-BUDGET-002") << name;
      ASSERT_NE(err->kind(), ResultantError::Kind::FlintFailure) << name << " " << limit;
      if (err->kind() == ResultantError::Kind::NotPolynomial) {
        ASSERT_NE(err->conversion()->budget_refusal(), nullptr) << name << " " << limit;
        EXPECT_EQ(*err->conversion()->budget_refusal(), *refusal) << name;
        continue;
      }
      ++stopped;
      ASSERT_NE(err->budget_refusal(), nullptr) << name << " " << limit;
      EXPECT_EQ(*err->budget_refusal(), *refusal) << name;
      EXPECT_EQ(err->code(), "E-BUDGET-002") << name;
      EXPECT_EQ(err->message(), refusal->message()) << name;
    }
    EXPECT_GT(stopped, 0u) << name;
    EXPECT_GT(limit, 1u) << name;
  }
  // A refusal of the input carries no stop.
  auto bad = resultant::resultant(pool.add({pool.mul({pool.rational_i32(1, 2), x}), i(1)}), x, x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().budget_refusal(), nullptr);
}

// The FLINT routes with a stop value (the gcd, the factorisation, the
// resultant, and the factorisation's error) and the polled conversion to an
// expression answer a stop as its refusal, the one left pending, and
// unstopped no refusal.
TEST_F(Mp, TheFlintRoutesAnswerTheStopAsItsRefusal) {
  const std::vector<ExprId> v{x, y, z};
  const MultiPoly f = M(pool.mul({pool.add({x, y, i(1)}), pool.add({pw(x, 2), neg(z), i(3)})}), v);
  const MultiPoly g = M(pool.mul({pool.add({x, y, i(1)}), pool.add({y, pool.mul({i(2), z})})}), v);
  const MultiPoly a = M(pool.add({pw(x, 3), pool.mul({y, x}), i(-2)}), {x, y});
  const MultiPoly b = M(pool.add({pool.mul({i(2), pw(x, 2)}), neg(pw(y, 2)), i(1)}), {x, y});
  using Refusal = std::optional<budget::BudgetError>;
  const auto refusal_of = [](const auto& r) -> Refusal {
    if (r) return std::nullopt;
    return r.error();
  };
  const auto carried = [](const auto& r) -> Refusal {
    if (r) return std::nullopt;
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return *stop;
    return std::nullopt;
  };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"gcd_or_stop", [&] { return refusal_of(MultiPoly::gcd_or_stop(f, g)); }},
      {"factor_or_stop", [&] { return refusal_of(factor_or_stop(f)); }},
      {"factor_z", [&] { return carried(factor_z(f)); }},
      {"flint_resultant_or_stop", [&] { return carried(flint_resultant_or_stop(a, b, 0)); }},
      {"flint_resultant_or_stop in three variables", [&] { return carried(flint_resultant_or_stop(f, g, 0)); }},
      {"to_expr_or_stop", [&] { return refusal_of(MultiPoly::to_expr_or_stop(f, pool)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // The expression reads back as the polynomial.
  auto back = MultiPoly::to_expr_or_stop(f, pool);
  ASSERT_TRUE(back);
  EXPECT_EQ(S(M(*back, v)), S(f));
  // The unstopped answers: the common factor and the two factors.
  auto common = MultiPoly::gcd_or_stop(f, g);
  ASSERT_TRUE(common && *common);
  EXPECT_EQ(S(**common), S(M(pool.add({x, y, i(1)}), v)));
  auto fs = factor_or_stop(f);
  ASSERT_TRUE(fs && *fs);
  EXPECT_EQ((*fs)->factors.size(), 2u);
  EXPECT_TRUE(verify_factorization((*fs)->unit, (*fs)->factors, f));
}

TEST_F(Mp, ResultantsAndSubresultants) {
  auto res = resultant::resultant(pool.add({pw(x, 2), pw(y, 2), i(-1)}), pool.add({y, neg(x)}), y, pool);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->value, pool.add({i(-1), pool.mul({i(2), pw(x, 2)})}));
  EXPECT_EQ(res->log.steps.at(0).rule, "Resultant");
  EXPECT_EQ(resultant::resultant(pool.add({pw(x, 2), i(-1)}), pool.add({x, i(-1)}), x, pool)->value, i(0));
  auto bad = resultant::resultant(pool.add({pool.mul({pool.rational_i32(1, 2), x}), i(1)}), x, x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-RES-001");
  EXPECT_EQ(bad.error().message(), "not a polynomial: non-integer coefficient (rational or float) in polynomial");
  auto prs = [&](ExprId p, ExprId q) {
    std::vector<std::vector<long>> out;
    auto seq = resultant::subresultant_prs(p, q, x, pool);
    if (!seq) panic(seq.error().message());
    for (ExprId e : seq->polys) {
      std::vector<long> c;
      for (const Integer& k : UniPoly::from_expr(e, x, pool)->poly.to_integers()) c.push_back(k.to_i64());
      out.push_back(c);
    }
    return out;
  };
  using V = std::vector<std::vector<long>>;
  EXPECT_EQ(prs(pool.add({pw(x, 4), i(1)}), pool.add({pw(x, 3), x})),
            (V{{1, 0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, -1}, {0, 2}, {4}}));
  EXPECT_EQ(prs(pool.add({pw(x, 2), i(1)}), pool.add({x, i(1)})), (V{{1, 0, 1}, {1, 1}, {2}}));
  EXPECT_EQ(prs(pool.add({pw(x, 3), i(1)}), x), (V{{1, 0, 0, 1}, {0, 1}, {-1}}));
  EXPECT_EQ(prs(pool.add({pw(x, 2), i(-1)}), pool.add({x, i(-1)})), (V{{-1, 0, 1}, {-1, 1}}));
  EXPECT_EQ(prs(x, pool.add({pw(x, 3), i(1)})), (V{{1, 0, 0, 1}, {0, 1}, {-1}}));
  // The classic example with a degree gap.
  const ExprId A = pool.add({pw(x, 8), pw(x, 6), pool.mul({i(-3), pw(x, 4)}), pool.mul({i(-3), pw(x, 3)}),
                             pool.mul({i(8), pw(x, 2)}), pool.mul({i(2), x}), i(-5)});
  const ExprId B = pool.add({pool.mul({i(3), pw(x, 6)}), pool.mul({i(5), pw(x, 4)}), pool.mul({i(-4), pw(x, 2)}),
                             pool.mul({i(-9), x}), i(21)});
  const V seq = prs(A, B);
  ASSERT_EQ(seq.size(), 6u);
  EXPECT_EQ(seq[2], (std::vector<long>{15, 0, -5, 0, 25}));
  EXPECT_EQ(seq[3], (std::vector<long>{-637, 325, 169}));
  EXPECT_EQ(seq[4], (std::vector<long>{-12300, 9326}));
  // The last element is the resultant.
  EXPECT_EQ(UniPoly::from_expr(resultant::resultant(A, B, x, pool)->value, x, pool)->poly.coeff(0),
            Integer(seq[5][0]));
}

// Truncating division of every coefficient, one pair per term in map order.
TEST(MultiPolyDivideCoefficients, TruncatesTowardZeroAndKeepsEveryTerm) {
  struct Case {
    std::vector<long> coeffs;
    long divisor;
    std::vector<long> quotients;
  };
  const Case cases[] = {
      {{6, -9}, -3, {-2, 3}},
      {{7}, -2, {-3}},
      {{-7}, 2, {-3}},
      {{1, 4}, 2, {0, 2}},
  };
  for (const Case& c : cases) {
    TermMap terms;
    for (std::size_t k = 0; k < c.coeffs.size(); ++k) terms.push_back({{static_cast<uint32_t>(k), 1}, Integer(c.coeffs[k])});
    auto out = MultiPoly::divide_coefficients(terms, Integer(c.divisor));
    ASSERT_EQ(out.size(), c.quotients.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k].first, terms[k].exp);
      EXPECT_EQ(out[k].second, Integer(c.quotients[k]));
    }
  }
  EXPECT_TRUE(MultiPoly::divide_coefficients({}, Integer(0L)).empty());
  EXPECT_TRUE(MultiPoly::divide_coefficients({}, Integer(5L)).empty());
  EXPECT_THROW(MultiPoly::divide_coefficients({{{1}, Integer(3L)}}, Integer(0L)), InternalFailure);
}

TEST(Qgcd, DenseRationalGcd) {
  auto R = [](long n, long d) { return Rational(n, d); };
  EXPECT_TRUE(qgcd::gcd(RatUniPoly{}, RatUniPoly{}).empty());
  EXPECT_EQ(qgcd::gcd(RatUniPoly{R(2, 1), R(4, 1)}, RatUniPoly{}), (RatUniPoly{R(1, 2), R(1, 1)}));
  EXPECT_EQ(qgcd::gcd(RatUniPoly{}, RatUniPoly{R(0, 1), R(3, 1)}), (RatUniPoly{R(0, 1), R(1, 1)}));
  EXPECT_EQ(qgcd::gcd(RatUniPoly{R(5, 1)}, RatUniPoly{R(1, 1), R(1, 1)}), (RatUniPoly{R(1, 1)}));
  EXPECT_EQ(qgcd::gcd(RatUniPoly{R(-1, 2), R(-1, 2), R(1, 1)}, RatUniPoly{R(-3, 1), R(2, 1), R(1, 1)}),
            (RatUniPoly{R(-1, 1), R(1, 1)}));
  EXPECT_EQ(qgcd::gcd(RatUniPoly{R(1, 1), R(1, 1), R(0, 1), R(0, 1)}, RatUniPoly{R(1, 1), R(1, 1)}),
            (RatUniPoly{R(1, 1), R(1, 1)}));
  EXPECT_TRUE(qgcd::derivative(RatUniPoly{R(7, 1)}).empty());
  EXPECT_EQ(qgcd::derivative(RatUniPoly{R(1, 1), R(1, 2), R(0, 1)}), (RatUniPoly{R(1, 2)}));
  EXPECT_EQ(qgcd::derivative(RatUniPoly{R(0, 1), R(0, 1), R(1, 3)}), (RatUniPoly{R(0, 1), R(2, 3)}));
  EXPECT_EQ(qgcd::monic(RatUniPoly{R(1, 1), R(3, 1)}), (RatUniPoly{R(1, 3), R(1, 1)}));
}

TEST_F(Mp, LogicFormulasBecomeNodes) {
  using logic::LogicFormula;
  auto atom = [&](ExprId a, ExprId b) {
    return std::make_unique<LogicFormula>(LogicFormula{LogicFormula::Atom{PredicateKind::Lt, {a, b}}});
  };
  LogicFormula inner{LogicFormula::And{atom(x, y), atom(y, z)}};
  LogicFormula f{LogicFormula::And{std::make_unique<LogicFormula>(std::move(inner)), atom(z, x)}};
  const ExprId e = logic::formula_to_expr(f, pool);
  const ExprData& n = pool.node(e);
  ASSERT_EQ(n.kind(), Kind::Predicate);
  EXPECT_EQ(n.predicate_kind(), PredicateKind::And);
  EXPECT_EQ(pool.node(n.args()[0]).predicate_kind(), PredicateKind::And);
  EXPECT_EQ(logic::formula_to_expr(LogicFormula{LogicFormula::True{}}, pool), pool.pred_true());
  LogicFormula q{LogicFormula::Forall{x, atom(x, y)}};
  EXPECT_EQ(logic::formula_to_expr(q, pool), pool.forall(x, pool.lt(x, y)));
}

}  // namespace
}  // namespace tessaryn::poly::multipoly_test

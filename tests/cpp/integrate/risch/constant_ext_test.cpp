// Radical constants and their number field: the reduction to a true field
// (√2 beside √8, 4^(1/4), 8^(1/6), exact perfect-power tests), images that
// satisfy their defining relations, conversions of coefficients over the
// field and back, and roots of quadratics over ℚ(√d). Expected values are
// derived by hand. The arithmetic over the field and the equations solved
// over it answer a budget stop as the refusal.
#include <gtest/gtest.h>

#include <functional>

#include "integrate/risch/constant_ext.h"
#include "integrate/risch/exp_poly_rde.h"
#include "integrate/risch/nf_rde.h"
#include "support.h"
#include "../../support/budget_stops.h"

namespace tessaryn::constant_ext_test {
namespace {

using namespace risch_test;
using namespace exp_case;
using testing_support::unstopped;
using Kind = ConstantExtension::Kind;

struct RischConstants : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId R(long n, long d) { return p.intern(ExprData::rational(Rational(n, d))); }
  ExprId sqrt(long n) { return p.func("sqrt", {I(n)}); }
  ExprId root(long a, long m) { return p.pow(I(a), R(1, m)); }

  // Every image satisfies the relation of its node: img² = n for a square
  // root node, img^m = a for a^(1/m).
  void expect_images_exact(const ConstantExtension& e, const std::vector<std::pair<ExprId, long>>& radicands,
                           long index = 2) {
    auto field = e.number_field();
    ASSERT_TRUE(field.has_value()) << field.error().message();
    const numfield::NumberField& k = field->first;
    EXPECT_EQ(qgcd::is_irreducible(k.modulus()), true);
    for (const auto& [node, n] : radicands) {
      const RatUniPoly* img = nullptr;
      for (const auto& [nd, im] : field->second) {
        if (nd == node) img = &im;
      }
      ASSERT_NE(img, nullptr);
      RatUniPoly pw = k.from_i64(1);
      for (long i = 0; i < index; ++i) pw = k.mul(pw, *img);
      EXPECT_EQ(pw, k.from_i64(n));
    }
  }
};

TEST_F(RischConstants, ShapesOfExtensions) {
  auto one = unstopped(find_constant_extension_or_stop(p.add({p.mul({sqrt(2), x}), sqrt(2)}), p));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->kind, Kind::OneSqrt);
  EXPECT_EQ(one->a, 2);
  expect_images_exact(*one, {{sqrt(2), 2}});

  auto two = unstopped(find_constant_extension_or_stop(p.add({sqrt(3), sqrt(2)}), p));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->kind, Kind::TwoSqrts);
  EXPECT_EQ(two->a, 2);
  EXPECT_EQ(two->b, 3);
  EXPECT_EQ(two->minimal_polynomial(), Pi({1, 0, -10, 0, 1}));
  expect_images_exact(*two, {{sqrt(2), 2}, {sqrt(3), 3}});

  auto rad = unstopped(find_constant_extension_or_stop(p.add({root(5, 3), x}), p));
  ASSERT_TRUE(rad.has_value());
  EXPECT_EQ(rad->kind, Kind::Radical);
  EXPECT_EQ(rad->index, 3u);
  expect_images_exact(*rad, {{root(5, 3), 5}}, 3);

  // Not recorded: perfect powers, radicands ≤ 1, exponents other than 1/m.
  for (ExprId e : {sqrt(4), root(8, 3), sqrt(1), p.func("sqrt", {I(-2)}), p.pow(I(2), R(2, 3)), x}) {
    EXPECT_FALSE(unstopped(find_constant_extension_or_stop(e, p)).has_value());
  }
  // A square root beside a radical, two different radicals, three square
  // roots: no supported shape.
  EXPECT_FALSE(unstopped(find_constant_extension_or_stop(p.add({sqrt(2), root(3, 4)}), p)).has_value());
  EXPECT_FALSE(unstopped(find_constant_extension_or_stop(p.add({root(2, 3), root(3, 3)}), p)).has_value());
  EXPECT_FALSE(unstopped(find_constant_extension_or_stop(p.add({sqrt(2), sqrt(3), sqrt(5)}), p)).has_value());
}

// The fields that are not fields: each is reduced to a true field first.
TEST_F(RischConstants, ReducibleRadicalsBecomeTrueFields) {
  // √2 and √8: t⁴ − 20t² + 36 = (t² − 2)(t² − 18) is reducible; √8 = 2√2.
  EXPECT_EQ(qgcd::is_irreducible(Pi({36, 0, -20, 0, 1})), false);
  auto e = unstopped(find_constant_extension_or_stop(p.add({sqrt(2), p.mul({x, sqrt(8)})}), p));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, Kind::OneSqrt);
  EXPECT_EQ(e->a, 2);
  expect_images_exact(*e, {{sqrt(2), 2}, {sqrt(8), 8}});
  // √12 beside √3 beside √2: two classes, Q(√2, √3), and √12 ↦ 2·√3.
  auto e2 = unstopped(find_constant_extension_or_stop(p.add({sqrt(12), sqrt(2), sqrt(3)}), p));
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->kind, Kind::TwoSqrts);
  expect_images_exact(*e2, {{sqrt(2), 2}, {sqrt(3), 3}, {sqrt(12), 12}});
  // 4^(1/4) = √2 (t⁴ − 4 = (t² − 2)(t² + 2)); 8^(1/6) = √2; 9^(1/6) = 3^(1/3).
  EXPECT_EQ(qgcd::is_irreducible(Pi({-4, 0, 0, 0, 1})), false);
  for (auto [node, n] : {std::pair{root(4, 4), 2L}, std::pair{root(8, 6), 2L}}) {
    auto r = unstopped(find_constant_extension_or_stop(node, p));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, Kind::OneSqrt);
    EXPECT_EQ(r->a, n);
    expect_images_exact(*r, {{node, n}});
  }
  auto r3 = unstopped(find_constant_extension_or_stop(root(9, 6), p));
  ASSERT_TRUE(r3.has_value());
  EXPECT_EQ(r3->kind, Kind::Radical);
  EXPECT_EQ(r3->a, 3);
  EXPECT_EQ(r3->index, 3u);
  // 4^(1/4) and √2 together are one square root.
  auto both = unstopped(find_constant_extension_or_stop(p.add({root(4, 4), sqrt(2)}), p));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->kind, Kind::OneSqrt);
  expect_images_exact(*both, {{root(4, 4), 2}, {sqrt(2), 2}});
  // Exact perfect-power tests where a double square root is off by one.
  EXPECT_TRUE(is_perfect_power(int64_t{1} << 62, 2));
  EXPECT_FALSE(is_perfect_power((int64_t{1} << 62) + 1, 2));
  EXPECT_TRUE(is_perfect_square(3037000499LL * 3037000499LL));
  EXPECT_FALSE(is_perfect_square(3037000499LL * 3037000499LL + 1));
  EXPECT_FALSE(is_perfect_square(3037000499LL * 3037000499LL - 1));
  EXPECT_TRUE(is_perfect_power(2097151LL * 2097151LL * 2097151LL, 3));
  EXPECT_FALSE(is_perfect_power(2097151LL * 2097151LL * 2097151LL - 1, 3));
}

TEST_F(RischConstants, ElementsRoundTripThroughExpressions) {
  auto two = unstopped(find_constant_extension_or_stop(p.add({sqrt(3), sqrt(2)}), p));
  ASSERT_TRUE(two.has_value());
  auto field = two->number_field();
  ASSERT_TRUE(field.has_value());
  const numfield::NumberField& k = field->first;
  // 1 + t² = 6 + 2√2√3.
  const ExprId e = two->element_to_expr(Pi({1, 0, 1, 0}), p);
  EXPECT_EQ(e, p.add({I(6), p.mul({I(2), p.mul({sqrt(2), sqrt(3)})})}));
  for (const RatUniPoly& c : {Pi({1, 0, 1, 0}), P({q(1, 2), q(-3), q(0), q(2, 7)}), Pi({0, 1}), Pi({})}) {
    auto back = unstopped(expr_to_ext_poly_or_stop(two->element_to_expr(c, p), x, field->second, k, p));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(NfPolyOps::eq(*back, NfPolyOps::trim(NfPoly{k.reduce(c)})));
  }
}

TEST_F(RischConstants, CoefficientsOverTheField) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const ExprId s = sqrt(2);
  auto a = unstopped(expr_to_sqrt_poly_or_stop(p.add({p.mul({x, s}), I(3)}), x, s, k, p));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*a, {Pi({3}), Pi({0, 1})}));
  EXPECT_EQ(sqrt_poly_to_expr(*a, x, s, p), p.add({I(3), p.mul({s, x})}));
  const ExprId inv = p.pow(p.add({x, s}), I(-1));
  EXPECT_FALSE(unstopped(expr_to_sqrt_poly_or_stop(inv, x, s, k, p)).has_value());
  auto f = unstopped(expr_to_sqrt_fraction_or_stop(inv, x, s, k, p));
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(NfPolyOps::eq(f->first, {Pi({1})}));
  EXPECT_TRUE(NfPolyOps::eq(f->second, {Pi({0, 1}), Pi({1})}));
  auto c = unstopped(expr_to_sqrt_poly_or_stop(p.pow(s, I(-3)), x, s, k, p));
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*c, {P({q(0), q(1, 4)})}));
  EXPECT_FALSE(unstopped(expr_to_sqrt_fraction_or_stop(p.pow(I(0), I(-1)), x, s, k, p)).has_value());
  // An integer of any size is a constant of the field, read exactly.
  auto big = unstopped(expr_to_sqrt_poly_or_stop(p.integer(Integer::pow2(70)), x, s, k, p));
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*big, {P({Rational(Integer::pow2(70))})}));
  const ExprId third_of_big = p.intern(ExprData::rational(Rational(Integer::pow2(70), Integer(3))));
  EXPECT_TRUE(unstopped(expr_to_sqrt_poly_or_stop(third_of_big, x, s, k, p)).has_value());
  EXPECT_FALSE(unstopped(expr_to_sqrt_poly_or_stop(sqrt(3), x, s, k, p)).has_value());
  EXPECT_FALSE(unstopped(expr_to_sqrt_poly_or_stop(p.pow(x, I(1L << 32)), x, s, k, p)).has_value());
  // A large power is refused by the power cap instead of being multiplied out.
  EXPECT_FALSE(unstopped(expr_to_sqrt_poly_or_stop(p.pow(p.add({x, s}), I(1L << 20)), x, s, k, p)).has_value());
  const ExprId half = sqrt_fraction_to_expr({Pi({0, 1})}, {Pi({2})}, x, s, p);
  EXPECT_EQ(half, p.mul({s, p.pow(I(2), I(-1))}));
  EXPECT_EQ(sqrt_fraction_to_expr({Pi({0, 1})}, {Pi({1, 0})}, x, s, p), s);
}

TEST_F(RischConstants, QuadraticRootsOverQuadraticFields) {
  struct Case {
    long d;
    NfPoly poly;
    std::optional<std::vector<NfElem>> roots;
  };
  const std::vector<Case> cases{
      {2, {Pi({-2}), Pi({}), Pi({1})}, std::vector<NfElem>{Pi({0, 1}), Pi({0, -1})}},
      // (x − √2)²: the double root twice.
      {2, {Pi({2}), Pi({0, -2}), Pi({1})}, std::vector<NfElem>{Pi({0, 1}), Pi({0, 1})}},
      // x² − 3 over ℚ(√2): no root; not monic: nothing.
      {2, {Pi({-3}), Pi({}), Pi({1})}, std::nullopt},
      {2, {Pi({-2}), Pi({}), Pi({2})}, std::nullopt},
      {5, {Pi({-1}), Pi({-1}), Pi({1})}, std::vector<NfElem>{P({q(1, 2), q(1, 2)}), P({q(1, 2), q(-1, 2)})}},
      {-1, {Pi({1}), Pi({}), Pi({1})}, std::vector<NfElem>{Pi({0, 1}), Pi({0, -1})}},
      {2, {P({q(-1, 2), q(-1, 2)}), Pi({1}), Pi({1})}, std::vector<NfElem>{P({q(0), q(1, 2)}), P({q(-1), q(-1, 2)})}},
      {2, {Pi({3}), Pi({1})}, std::vector<NfElem>{Pi({-3})}},
      {2, {Pi({3})}, std::nullopt},
      {2, {Pi({1}), Pi({}), Pi({}), Pi({1})}, std::nullopt},
  };
  for (const Case& c : cases) {
    ConstantExtension ext;
    ext.kind = Kind::OneSqrt;
    ext.a = c.d;
    auto k = numfield::NumberField::make(ext.minimal_polynomial());
    ASSERT_TRUE(k.has_value());
    auto r = unstopped(number_field::roots_deg_le2(*k, c.poly, number_field::descriptor_of(ext)));
    // The general tag (Trager's square root) finds the same roots, perhaps
    // with the other square root first.
    auto rg = unstopped(number_field::roots_deg_le2(*k, c.poly, {number_field::kGeneralFieldTag, 0}));
    EXPECT_EQ(rg.has_value(), r.has_value());
    if (r && rg && r->size() == 2) {
      EXPECT_TRUE(*rg == *r || (rg->at(0) == r->at(1) && rg->at(1) == r->at(0)));
    }
    ASSERT_EQ(r.has_value(), c.roots.has_value());
    if (!r) continue;
    ASSERT_EQ(r->size(), c.roots->size());
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i], qgcd::trimmed((*c.roots)[i]));
      // And each is a root: evaluate p at it in K.
      NfElem v;
      NfElem pw = k->from_i64(1);
      for (const NfElem& co : c.poly) {
        v = k->add(v, k->mul(co, pw));
        pw = k->mul(pw, (*r)[i]);
      }
      EXPECT_TRUE(v.empty());
    }
  }
  ConstantExtension two;
  two.kind = Kind::TwoSqrts;
  two.a = 2;
  two.b = 3;
  auto k4 = numfield::NumberField::make(two.minimal_polynomial());
  ASSERT_TRUE(k4.has_value());
  // ℚ(√2, √3) is not ℚ(√d): a tag-0 descriptor finds nothing there, the
  // general one finds ±√2 (the image of √2 under t = √2 + √3).
  EXPECT_FALSE(
      unstopped(number_field::roots_deg_le2(*k4, {Pi({-2}), Pi({}), Pi({1})}, {number_field::kQuadraticFieldTag, 2})));
  EXPECT_EQ(number_field::descriptor_of(two).tag, number_field::kGeneralFieldTag);
  auto r4 = unstopped(number_field::roots_deg_le2(*k4, {Pi({-2}), Pi({}), Pi({1})}, number_field::descriptor_of(two)));
  ASSERT_TRUE(r4);
  ASSERT_EQ(r4->size(), 2u);
  for (const NfElem& root : *r4) EXPECT_EQ(k4->mul(root, root), k4->from_i64(2));
  EXPECT_EQ(k4->add((*r4)[0], (*r4)[1]), NfElem{});
}

// The checked arithmetic over K = ℚ(√2), the conversions into it and the
// equations solved over it: unstopped each answers no refusal; under every
// way of stopping each answers the refusal left pending, never a product of
// one, "not a polynomial" or "no solution".
TEST_F(RischConstants, StopsAreTheRefusal) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const NfElem s2 = Pi({0, 1});
  // (x + √2)^10 and its square: products of more than 64 coefficient pairs.
  NfPoly a{k.from_i64(1)};
  for (int i = 0; i < 10; ++i) a = NfPolyOps::mul(k, a, {s2, k.from_i64(1)});
  const NfPoly a2 = NfPolyOps::mul(k, a, a);
  const NfPoly one{k.from_i64(1)}, xp{NfElem{}, k.from_i64(1)};
  // y' + (x^9 + √2)·y = a for y = x^9: its check multiplies 10 × 10 pairs.
  NfPoly p9(10), y9(10);
  p9[0] = s2;
  p9[9] = k.from_i64(1);
  y9[9] = k.from_i64(1);
  const NfPoly rhs9 = NfPolyOps::add(k, NfPolyOps::derivative(k, y9), NfPolyOps::mul(k, p9, y9));
  // (x + √2)^10 · (x − √2)^10 as an expression.
  const RadicalImage img{sqrt(2), Pi({0, 1})};
  const std::span<const RadicalImage> images(&img, 1);
  const ExprId power = p.mul({p.pow(p.add({x, sqrt(2)}), I(10)), p.pow(p.add({x, p.mul({I(-1), sqrt(2)})}), I(10))});
  const ExprId quotient = p.mul({power, p.pow(p.add({x, I(3)}), I(-1))});
  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto refusal = [](auto r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  auto rde_refusal = [](auto r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error().budget;
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"mul_or_stop", [&] { return refusal(NfPolyOps::mul_or_stop(k, a, a)); }},
      {"pow_or_stop", [&] { return refusal(NfPolyOps::pow_or_stop(k, a, 3)); }},
      {"div_rem_or_stop", [&] { return refusal(NfPolyOps::div_rem_or_stop(k, a2, a)); }},
      {"div_exact_or_stop", [&] { return refusal(NfPolyOps::div_exact_or_stop(k, a2, a)); }},
      {"gcd_or_stop", [&] { return refusal(NfPolyOps::gcd_or_stop(k, a2, a)); }},
      {"expr_to_ext_poly_or_stop", [&] { return refusal(expr_to_ext_poly_or_stop(power, x, images, k, p)); }},
      {"expr_to_ext_fraction_or_stop",
       [&] { return refusal(expr_to_ext_fraction_or_stop(quotient, x, images, k, p)); }},
      {"solve_poly_rde_k", [&] { return rde_refusal(poly_rde::solve_poly_rde_k(k, 1, p9, rhs9)); }},
      // y' = √2/x has no rational solution, y' = (x + √2)^10 one.
      {"solve_rde_over_nf", [&] { return rational_rde::solve_rde_over_nf(k, {}, {s2}, xp).budget; }},
      {"solve_rde_over_nf (solvable)", [&] { return rational_rde::solve_rde_over_nf(k, {}, a, one).budget; }},
      {"solve_limited_over_nf", [&] { return rational_rde::solve_limited_over_nf(k, one, xp, one, xp, 0).budget; }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::constant_ext_test

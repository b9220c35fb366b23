// Polynomials over a coefficient field, number fields and polynomials over
// them. References: products, inverses and minimal polynomials of random
// elements computed by SymPy (rem, invert, the squarefree part of the
// resultant Res_t(m, X − a)); the generic rational arithmetic of an
// unchecked field; values derived by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/risch/coeff_poly.h"
#include "integrate/risch/nf_poly.h"
#include "nfield/field.h"
#include "support.h"
#include "../../support/budget_stops.h"

namespace tessaryn::number_field_test {
namespace {

using testing_support::unstopped;

using namespace risch_test;
using namespace number_field;

TEST(RischCoeffPoly, GenericRoutinesOverQAndQx) {
  const RationalField Q;
  EXPECT_TRUE(poly_add<RationalField>(Q, Pi({1, 2}), Pi({-1, -2})).empty());
  EXPECT_TRUE(poly_mul<RationalField>(Q, Pi({0, 0}), Pi({1, 1})).empty());
  auto [q1, r1] = poly_div_rem<RationalField>(Q, Pi({-1, 0, 1}), Pi({1, 1}));
  EXPECT_EQ(q1, Pi({-1, 1}));
  EXPECT_TRUE(r1.empty());
  auto [q2, r2] = poly_div_rem<RationalField>(Q, Pi({1, 0, 1}), Pi({0, 2, 0, 0}));
  EXPECT_EQ(q2, P({q(0), q(1, 2)}));
  EXPECT_EQ(r2, Pi({1}));
  auto [g0, s0, t0] = poly_ext_gcd<RationalField>(Q, Pi({}), Pi({}));
  EXPECT_TRUE(g0.empty());
  EXPECT_EQ(s0, Pi({1}));
  EXPECT_TRUE(t0.empty());
  auto [g1, s1, t1] = poly_ext_gcd<RationalField>(Q, Pi({2, 4}), Pi({}));
  EXPECT_EQ(g1, P({q(1, 2), q(1)}));
  EXPECT_EQ(s1, P({q(1, 4)}));
  EXPECT_EQ(qgcd::inverse_mod(Pi({0, 1}), Pi({-2, 0, 1})), P({q(0), q(1, 2)}));
  EXPECT_FALSE(qgcd::inverse_mod(Pi({-1, 1}), Pi({-1, 0, 1})).has_value());
  EXPECT_FALSE(qgcd::inverse_mod(Pi({}), Pi({-2, 0, 1})).has_value());
  EXPECT_THROW(poly_div_rem<RationalField>(Q, Pi({1}), Pi({0})), InternalFailure);
  // s·a + t·b = g over Q(x): a = y² − x, b = y − 1 (coefficients in x).
  const std::vector<RatFn> a{RatFn::make(Pi({0, -1}), Pi({1})), RatFn{}, RatFn::from_i64(1)};
  const std::vector<RatFn> b{RatFn::from_i64(-1), RatFn::from_i64(1)};
  const RatFnField QX;
  auto [g, s, t] = poly_ext_gcd<RatFnField>(QX, a, b);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0], RatFn::from_i64(1));
  EXPECT_EQ(poly_add<RatFnField>(QX, poly_mul_ratfn(s, a), poly_mul_ratfn(t, b)), g);
  auto inv = poly_inverse_mod_ratfn(b, a);
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(poly_div_rem_ratfn(poly_mul_ratfn(*inv, b), a).second, std::vector<RatFn>{RatFn::from_i64(1)});
}

struct NfReference {
  RatUniPoly m, a, b, product, inverse, minpoly;
};

TEST(RischNumberField, AgreesWithSympyOnRandomElements) {
  const std::vector<NfReference> table{
      {{q(-1, 1), q(-1, 1), q(0, 1), q(1, 1)}, {q(0, 1), q(1, 3), q(-5, 1)}, {q(3, 1), q(0, 1), q(-5, 3)}, {q(-5, 9), q(79, 9), q(-20, 3)}, {q(-717, 3599), q(-675, 3599), q(672, 3599)}, {q(3599, 27), q(269, 9), q(10, 1), q(1, 1)}},
      {{q(-1, 1), q(-1, 1), q(0, 1), q(1, 1)}, {q(-2, 1), q(-2, 1), q(1, 1)}, {q(-2, 1), q(3, 2), q(-5, 3)}, {q(53, 6), q(25, 6), q(-10, 3)}, {q(1, 11), q(3, 11), q(-5, 11)}, {q(11, 1), q(7, 1), q(4, 1), q(1, 1)}},
      {{q(-1, 1), q(-1, 1), q(0, 1), q(1, 1)}, {q(-4, 1), q(5, 3), q(4, 1)}, {q(4, 3), q(1, 1), q(-2, 1)}, {q(-14, 3), q(-82, 9), q(7, 1)}, {q(-255, 3593), q(612, 3593), q(75, 3593)}, {q(-3593, 27), q(-205, 9), q(4, 1), q(1, 1)}},
      {{q(-2, 1), q(0, 1), q(1, 1)}, {q(3, 1), q(-1, 2)}, {q(-1, 1), q(-4, 3)}, {q(-5, 3), q(-7, 2)}, {q(6, 17), q(1, 17)}, {q(17, 2), q(-6, 1), q(1, 1)}},
      {{q(-2, 1), q(0, 1), q(1, 1)}, {q(-1, 3), q(5, 1)}, {q(-4, 3), q(4, 3)}, {q(124, 9), q(-64, 9)}, {q(3, 449), q(45, 449)}, {q(-449, 9), q(2, 3), q(1, 1)}},
      {{q(-2, 1), q(0, 1), q(1, 1)}, {q(-1, 1), q(-4, 3)}, {q(-4, 3), q(-5, 3)}, {q(52, 9), q(31, 9)}, {q(9, 23), q(-12, 23)}, {q(-23, 9), q(2, 1), q(1, 1)}},
      {{q(5, 1), q(-3, 1), q(0, 1), q(0, 1), q(2, 1)}, {q(-1, 1), q(5, 3), q(1, 2), q(2, 3)}, {q(1, 1), q(-1, 1), q(-1, 1), q(-2, 1)}, {q(41, 4), q(1, 12), q(2, 3), q(-3, 2)}, {q(20178, 134737), q(-21504, 134737), q(-1620, 134737), q(-28092, 134737)}, {q(134737, 5184), q(2539, 288), q(155, 18), q(1, 1), q(1, 1)}},
      {{q(5, 1), q(-3, 1), q(0, 1), q(0, 1), q(2, 1)}, {q(2, 1), q(3, 2), q(0, 1), q(1, 1)}, {q(4, 1), q(-4, 3), q(1, 1), q(0, 1)}, {q(34, 3), q(-7, 6), q(3, 2), q(11, 2)}, {q(2374, 8863), q(-716, 8863), q(-136, 8863), q(-620, 8863)}, {q(8863, 32), q(-3353, 16), q(291, 4), q(-25, 2), q(1, 1)}},
      {{q(5, 1), q(-3, 1), q(0, 1), q(0, 1), q(2, 1)}, {q(1, 1), q(-5, 3), q(-4, 3), q(2, 1)}, {q(0, 1), q(0, 1), q(2, 3), q(2, 1)}, {q(95, 9), q(-3, 1), q(-34, 3), q(62, 9)}, {q(-141, 404), q(-39, 202), q(-3, 202), q(21, 202)}, {q(20402, 81), q(12625, 54), q(230, 9), q(-13, 1), q(1, 1)}},
  };
  for (const NfReference& r : table) {
    auto k = numfield::NumberField::make(r.m);
    ASSERT_TRUE(k.has_value());
    ASSERT_TRUE(k->is_proved_field());
    const numfield::NumberField generic = numfield::NumberField::unchecked(r.m);
    const RatUniPoly want_product = qgcd::trimmed(r.product);
    EXPECT_EQ(k->mul(r.a, r.b), want_product);
    EXPECT_EQ(generic.mul(r.a, r.b), want_product);
    EXPECT_EQ(k->inverse(r.a), qgcd::trimmed(r.inverse));
    EXPECT_EQ(generic.inverse(r.a), qgcd::trimmed(r.inverse));
    EXPECT_EQ(k->element(k->reduce(r.a))->minimal_polynomial(), r.minpoly);
    // Unreduced input is reduced: a·t^n against a·(t^n mod m).
    RatUniPoly tn(static_cast<std::size_t>(k->degree() + 1));
    tn.back() = q(1);
    EXPECT_EQ(k->mul(r.a, tn), generic.mul(r.a, generic.reduce(tn)));
    // The trace is the sum of the conjugates: minus the second coefficient
    // of the characteristic polynomial, the minimal polynomial to the power
    // n / deg.
    const int64_t dm = qgcd::degree(r.minpoly);
    EXPECT_EQ(k->trace(r.a), -r.minpoly[static_cast<std::size_t>(dm - 1)] * q(static_cast<int64_t>(k->degree()) / dm));
  }
}

TEST(RischNumberField, QuadraticFieldByHand) {
  auto k = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->mul(Pi({0, 1}), Pi({0, 1})), Pi({2}));
  EXPECT_TRUE(k->from_i64(0).empty());
  EXPECT_EQ(k->neg(Pi({1, 1})), Pi({-1, -1}));
  EXPECT_EQ(k->inverse(Pi({0, 1})), P({q(0), q(1, 2)}));
  EXPECT_FALSE(k->inverse(Pi({0, 0})).has_value());
  EXPECT_EQ(k->trace(Pi({3, 5})), q(6));
  const auto M = k->mul_matrix(Pi({0, 1}));
  EXPECT_EQ(M[0], Pi({0, 2}));
  EXPECT_EQ(M[1], Pi({1, 0}));
  EXPECT_EQ(k->from_rational(q(3)).minimal_polynomial(), Pi({-3, 1}));
}

// Defining polynomials that do not give a field are refused, the
// reducible ones naming a factor: √2 beside √8 (t² − 8 is irreducible, but
// the field of √2 and √8 is ℚ(√2): t⁴ − 10t² + 16 = (t² − 2)(t² − 8)),
// 4^(1/4) (t⁴ − 4 = (t² − 2)(t² + 2)), a square, t², and a constant (degree
// 0).
TEST(RischNumberField, ReducibleModuliAreNotFields) {
  using Kind = numfield::NumberFieldError::Kind;
  struct Case {
    RatUniPoly m;
    Kind kind;
    std::vector<std::string> factors;  // one of them is named
  };
  const std::vector<Case> cases{
      {Pi({16, 0, -10, 0, 1}), Kind::Reducible, {"x^2 - 2", "x^2 - 8"}},
      {Pi({-4, 0, 0, 0, 1}), Kind::Reducible, {"x^2 - 2", "x^2 + 2"}},
      {Pi({4, -4, 1}), Kind::Reducible, {"x - 2"}},
      {Pi({3}), Kind::DegreeOutOfRange, {}},
      {Pi({0, 0, 1}), Kind::Reducible, {"x"}},
  };
  for (const Case& c : cases) {
    auto k = numfield::NumberField::make(c.m);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(k.error().kind(), c.kind);
    if (const auto* r = k.error().get_if<numfield::NumberFieldError::Reducible>()) {
      EXPECT_TRUE(std::find(c.factors.begin(), c.factors.end(), r->factor) != c.factors.end()) << r->factor;
    }
  }
  EXPECT_EQ(qgcd::is_irreducible(Pi({-8, 0, 1})), true);
  EXPECT_EQ(qgcd::is_irreducible(P({q(-1, 3), q(0), q(2, 5)})), true);
  EXPECT_EQ(qgcd::is_irreducible(Pi({-4, 0, 1})), false);
  qgcd::Factorization f = qgcd::factor(P({q(-1, 2), q(0), q(1, 2)}));
  EXPECT_EQ(f.unit, q(1, 2));
  ASSERT_EQ(f.factors.size(), 2u);
  // In a reducible "field" a zero divisor has no inverse; only the unchecked
  // construction admits it.
  const numfield::NumberField bad = numfield::NumberField::unchecked(Pi({-4, 0, 0, 0, 1}));
  EXPECT_FALSE(bad.inverse(Pi({-2, 0, 1})).has_value());
}

// Square roots in K: squares of random elements are found (up to sign),
// and elements whose square root generates a field of a degree K cannot
// contain (√2 in a cubic field, √3 and √6 in ℚ(√2), √5 in ℚ(√2, √3)) are
// proved non-squares.
TEST(RischNumberField, SquareRoots) {
  using Kind = NfPolyOps::SqrtOutcome::Kind;
  struct Case {
    RatUniPoly m;
    RatUniPoly x;
    bool square;
  };
  const std::vector<Case> cases{
      {Pi({-2, 0, 1}), Pi({2}), true},       {Pi({-2, 0, 1}), Pi({3, 2}), true},
      {Pi({-2, 0, 1}), Pi({3}), false},      {Pi({-2, 0, 1}), Pi({6}), false},
      {Pi({1, 0, 1}), Pi({-1}), true},       {Pi({1, 0, 1}), Pi({0, 2}), true},
      {Pi({-1, -1, 0, 1}), Pi({2}), false},  {Pi({1, 0, -10, 0, 1}), Pi({6}), true},
      {Pi({1, 0, -10, 0, 1}), Pi({5}), false}, {Pi({1, 0, -10, 0, 1}), Pi({2}), true},
      {Pi({-2, 0, 1}), Pi({}), true},
  };
  for (const Case& c : cases) {
    auto k = numfield::NumberField::make(c.m);
    ASSERT_TRUE(k.has_value());
    NfPolyOps::SqrtOutcome r = NfPolyOps::sqrt(*k, c.x);
    ASSERT_EQ(r.kind, c.square ? Kind::Root : Kind::NotASquare);
    if (c.square) {
      EXPECT_EQ(k->mul(r.root, r.root), k->reduce(c.x));
    }
  }
  std::mt19937 rng(8);
  std::uniform_int_distribution<long> d(-4, 4);
  for (const RatUniPoly& m : {Pi({-1, -1, 0, 1}), Pi({5, -3, 0, 0, 2})}) {
    auto k = numfield::NumberField::make(m);
    ASSERT_TRUE(k.has_value());
    for (int round = 0; round < 6; ++round) {
      RatUniPoly a;
      for (uint64_t i = 0; i < k->degree(); ++i) a.push_back(q(d(rng), 1 + (d(rng) & 1)));
      a = qgcd::trimmed(a);
      NfPolyOps::SqrtOutcome r = NfPolyOps::sqrt(*k, k->mul(a, a));
      ASSERT_EQ(r.kind, Kind::Root);
      EXPECT_TRUE(r.root == a || r.root == k->neg(a));
    }
  }
  EXPECT_EQ(NfPolyOps::sqrt(numfield::NumberField::unchecked(Pi({-4, 0, 1})), Pi({2})).kind, Kind::Refused);
}

TEST(RischNumberField, FactorsOfSquarefreePolynomials) {
  // Known splittings: x⁴ − 2 = (x² − √2)(x² + √2) over ℚ(√2); x³ − 2 =
  // (x − c)(x² + c·x + c²) over ℚ(c), c = 2^(1/3); x² + 1 stays over ℚ(√2).
  auto k2 = numfield::NumberField::make(Pi({-2, 0, 1}));
  auto k3 = numfield::NumberField::make(Pi({-2, 0, 0, 1}));
  ASSERT_TRUE(k2 && k3);
  auto degrees = [](const std::vector<NfPoly>& f) {
    std::vector<int64_t> d;
    for (const NfPoly& p : f) d.push_back(NfPolyOps::degree(p));
    std::sort(d.begin(), d.end());
    return d;
  };
  auto product = [](const numfield::NumberField& k, const std::vector<NfPoly>& f) {
    NfPoly out{k.from_i64(1)};
    for (const NfPoly& p : f) out = NfPolyOps::mul(k, out, p);
    return out;
  };
  auto lift = [](const numfield::NumberField& k, std::initializer_list<long> cs) {
    return NfPolyOps::from_rational_coeffs(k, Pi(cs));
  };
  struct Case {
    const numfield::NumberField* k;
    NfPoly p;
    std::vector<int64_t> degrees;
  };
  const std::vector<Case> cases{
      {&*k2, lift(*k2, {-2, 0, 0, 0, 1}), {2, 2}},  {&*k2, lift(*k2, {-2, 0, 1}), {1, 1}},
      {&*k2, lift(*k2, {1, 0, 1}), {2}},            {&*k3, lift(*k3, {-2, 0, 0, 1}), {1, 2}},
      {&*k3, lift(*k3, {-4, 0, 0, 0, 0, 0, 1}), {1, 1, 2, 2}},  // x⁶ − 4 = (x³ − 2)(x³ + 2)
      {&*k2, lift(*k2, {-1, 1}), {1}},
  };
  for (const Case& c : cases) {
    auto f = unstopped(NfPolyOps::factor_squarefree_or_stop(*c.k, c.p));
    ASSERT_TRUE(f);
    EXPECT_EQ(degrees(*f), c.degrees);
    EXPECT_TRUE(NfPolyOps::eq(product(*c.k, *f), c.p));
  }
  // Random products of linear factors over ℚ(√2) come apart completely.
  std::mt19937 rng(3);
  std::uniform_int_distribution<long> d(-5, 5);
  for (int round = 0; round < 8; ++round) {
    NfPoly p{k2->from_i64(1)};
    std::vector<NfElem> roots;
    for (int i = 0; i < 3; ++i) {
      NfElem r = k2->reduce(RatUniPoly{q(d(rng)), q(d(rng) + 11 * i + 23 * round)});
      roots.push_back(r);
      p = NfPolyOps::mul(*k2, p, NfPoly{k2->neg(r), k2->from_i64(1)});
    }
    auto f = unstopped(NfPolyOps::factor_squarefree_or_stop(*k2, p));
    ASSERT_TRUE(f);
    EXPECT_EQ(degrees(*f), (std::vector<int64_t>{1, 1, 1}));
    for (const NfPoly& lin : *f)
      EXPECT_TRUE(std::find(roots.begin(), roots.end(), k2->neg(lin[0])) != roots.end());
  }
  // Not squarefree, constant, or on an unchecked modulus: nothing.
  EXPECT_FALSE(unstopped(NfPolyOps::factor_squarefree_or_stop(*k2, lift(*k2, {1, 2, 1}))));
  EXPECT_FALSE(unstopped(NfPolyOps::factor_squarefree_or_stop(*k2, lift(*k2, {3}))));
  EXPECT_FALSE(unstopped(
      NfPolyOps::factor_squarefree_or_stop(numfield::NumberField::unchecked(Pi({-4, 0, 1})), lift(*k2, {1, 0, 1}))));
  // Stopped: the refusal, the one left pending; a square root through the
  // factorisation is refused with it.
  budget::request_cancel();
  auto stopped = NfPolyOps::factor_squarefree_or_stop(*k2, lift(*k2, {-2, 0, 0, 0, 1}));
  std::optional<budget::BudgetError> pending = budget::take_refusal();
  const NfPolyOps::SqrtOutcome root = NfPolyOps::sqrt(*k2, Pi({3}));
  std::optional<budget::BudgetError> root_pending = budget::take_refusal();
  budget::clear_cancel();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  EXPECT_EQ(pending, stopped.error());
  EXPECT_EQ(root.kind, NfPolyOps::SqrtOutcome::Kind::Refused);
  ASSERT_TRUE(root.stop.has_value());
  EXPECT_EQ(root_pending, root.stop);
}

TEST(RischNfPoly, ArithmeticDivisionGcd) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const NfElem one = Pi({1}), s2 = Pi({0, 1}), zero;
  EXPECT_EQ(NfPolyOps::degree({Pi({0, 0}), Pi({0, 0})}), -1);
  EXPECT_TRUE(NfPolyOps::eq({Pi({1, 0})}, {Pi({1})}));
  // (x − √2)(x + √2) = x² − 2.
  const NfPoly a{k.neg(s2), one}, b{s2, one};
  const NfPoly ab = NfPolyOps::mul(k, a, b);
  EXPECT_TRUE(NfPolyOps::eq(ab, NfPolyOps::from_rational_coeffs(k, Pi({-2, 0, 1}))));
  auto d = unstopped(NfPolyOps::div_exact_or_stop(k, ab, a));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*d, b));
  EXPECT_FALSE(unstopped(NfPolyOps::div_exact_or_stop(k, NfPolyOps::add(k, ab, {one}), a)).has_value());
  EXPECT_FALSE(unstopped(NfPolyOps::div_rem_or_stop(k, ab, {zero})).has_value());
  auto low = unstopped(NfPolyOps::div_rem_or_stop(k, a, ab));
  ASSERT_TRUE(low.has_value());
  EXPECT_TRUE(low->first.empty());
  EXPECT_TRUE(NfPolyOps::eq(low->second, a));
  // gcd(x² − 2, x² − 2√2·x + 2) = x − √2.
  const NfPoly sq = NfPolyOps::mul(k, a, a);
  auto g = unstopped(NfPolyOps::gcd_or_stop(k, ab, sq));
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*g, a));
  EXPECT_FALSE(unstopped(NfPolyOps::gcd_or_stop(k, {}, {})).has_value());
  auto e0 = unstopped(NfPolyOps::ext_gcd_or_stop(k, {}, {}));
  ASSERT_TRUE(e0.has_value());
  EXPECT_TRUE(std::get<0>(*e0).empty());
  // Inverse of x + √2 modulo x² + 1, checked by multiplication.
  const NfPoly mod = NfPolyOps::from_rational_coeffs(k, Pi({1, 0, 1}));
  auto iv = unstopped(NfPolyOps::inverse_mod_or_stop(k, b, mod));
  ASSERT_TRUE(iv.has_value());
  auto chk = unstopped(NfPolyOps::rem_or_stop(k, NfPolyOps::mul(k, *iv, b), mod));
  ASSERT_TRUE(chk.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*chk, {one}));
  EXPECT_TRUE(NfPolyOps::eq(*unstopped(NfPolyOps::pow_or_stop(k, a, 0)), {one}));
  EXPECT_TRUE(NfPolyOps::eq(*unstopped(NfPolyOps::pow_or_stop(k, a, 2)), sq));
  EXPECT_FALSE(unstopped(NfPolyOps::pow_or_stop(k, a, 8193)).has_value());
  EXPECT_TRUE(NfPolyOps::derivative(k, {s2}).empty());
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::derivative(k, sq), NfPolyOps::scale(k, a, Pi({2}))));
  const NfPoly integ = NfPolyOps::integral(k, {s2});
  ASSERT_EQ(integ.size(), 2u);
  EXPECT_TRUE(integ[0].empty());
  EXPECT_EQ(integ[1], s2);
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::derivative(k, NfPolyOps::integral(k, sq)), sq));
  auto mn = NfPolyOps::monic(k, {one, Pi({0, 2})});
  ASSERT_TRUE(mn.has_value());
  EXPECT_TRUE(NfPolyOps::eq(*mn, {P({q(0), q(1, 4)}), one}));
  EXPECT_TRUE(NfPolyOps::monic(k, {}).has_value());
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::s_minus_t_q(k, Pi({1, 2}), Pi({0, 3})), {Pi({1}), Pi({2, -3})}));

  // A stop by the cancel flag is the refusal, not a wrong result; a
  // dividend of lower degree needs no division step.
  budget::request_cancel();
  const auto stopped_division = NfPolyOps::div_rem_or_stop(k, ab, a);
  const auto stopped_gcd = NfPolyOps::gcd_or_stop(k, ab, sq);
  const auto low_division = NfPolyOps::div_rem_or_stop(k, a, ab);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  ASSERT_FALSE(stopped_division.has_value());
  EXPECT_EQ(stopped_division.error(), *pending);
  ASSERT_FALSE(stopped_gcd.has_value());
  EXPECT_EQ(stopped_gcd.error(), *pending);
  EXPECT_TRUE(low_division && *low_division);
}

// The checked extended gcd, inverse, remainder and factorisation: unstopped
// they answer what the identities they stand for require; under every way
// of stopping they answer the refusal left pending, never nothing.
TEST(RischNfPoly, CheckedFormsAnswerTheStop) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const NfElem one = Pi({1}), s2 = Pi({0, 1});
  // a = (x − √2)²(x + 1), b = x² + 1 + √2·x: coprime over ℚ(√2).
  const NfPoly lin{k.neg(s2), one};
  const NfPoly a = NfPolyOps::mul(k, NfPolyOps::mul(k, lin, lin), {one, one});
  const NfPoly b{Pi({1}), s2, one};
  auto e = NfPolyOps::ext_gcd_or_stop(k, a, b);
  ASSERT_TRUE(e && *e);
  const auto& [g, sa, tb] = **e;
  EXPECT_TRUE(NfPolyOps::eq(g, {one}));
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::add(k, NfPolyOps::mul(k, sa, a), NfPolyOps::mul(k, tb, b)), g));
  auto iv = NfPolyOps::inverse_mod_or_stop(k, a, b);
  ASSERT_TRUE(iv && *iv);
  auto chk = NfPolyOps::rem_or_stop(k, NfPolyOps::mul(k, **iv, a), b);
  ASSERT_TRUE(chk && *chk);
  EXPECT_TRUE(NfPolyOps::eq(**chk, {one}));
  // Not coprime: no inverse, and that is not a stop.
  auto none = NfPolyOps::inverse_mod_or_stop(k, a, lin);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // x⁴ − 4 = (x − √2)(x + √2)(x² + 2) over ℚ(√2): the product of the factors.
  const NfPoly quartic = NfPolyOps::from_rational_coeffs(k, Pi({-4, 0, 0, 0, 1}));
  auto f = NfPolyOps::factor_squarefree_or_stop(k, quartic);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->size(), 3u);
  NfPoly product{one};
  for (const NfPoly& v : **f) product = NfPolyOps::mul(k, product, v);
  EXPECT_TRUE(NfPolyOps::eq(product, quartic));

  auto refusal = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"ext_gcd", [&] { return refusal(NfPolyOps::ext_gcd_or_stop(k, a, b)); }},
      {"inverse_mod", [&] { return refusal(NfPolyOps::inverse_mod_or_stop(k, a, b)); }},
      {"rem", [&] { return refusal(NfPolyOps::rem_or_stop(k, a, b)); }},
      {"factor_squarefree", [&] { return refusal(NfPolyOps::factor_squarefree_or_stop(k, quartic)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::number_field_test

// The Risch differential equation over K(x): random solvable equations over
// Q(√2) and a cubic field solved and substituted back exactly, hand-derived
// "no solution" cases, the limited equation's constant, and refusals (cap,
// budget stop, unproved field) kept apart from "no solution".
#include "integrate/risch/nf_rde.h"

#include <gtest/gtest.h>

#include <random>

#include "budget/budget.h"
#include "support.h"

namespace tessaryn::nf_rde_test {
namespace {

using namespace risch_test;
using namespace rational_rde;

struct Fraction {
  NfPoly num, den;
};

Fraction deriv(const numfield::NumberField& k, const Fraction& y) {
  return {NfPolyOps::sub(k, NfPolyOps::mul(k, NfPolyOps::derivative(k, y.num), y.den),
                         NfPolyOps::mul(k, y.num, NfPolyOps::derivative(k, y.den))),
          NfPolyOps::mul(k, y.den, y.den)};
}

// y' + P·y as one fraction.
Fraction apply(const numfield::NumberField& k, const NfPoly& p, const Fraction& y) {
  Fraction d = deriv(k, y);
  return {NfPolyOps::add(k, d.num, NfPolyOps::mul(k, NfPolyOps::mul(k, p, y.num), y.den)), d.den};
}

bool same(const numfield::NumberField& k, const Fraction& a, const Fraction& b) {
  return NfPolyOps::eq(NfPolyOps::mul(k, a.num, b.den), NfPolyOps::mul(k, b.num, a.den));
}

NfPoly xpoly(const numfield::NumberField& k) { return {NfElem{}, k.from_i64(1)}; }

TEST(RischNfRde, RandomEquationsSolvedExactly) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<long> c(-3, 3);
  for (const RatUniPoly& m : {Pi({-2, 0, 1}), Pi({-1, -1, 0, 1})}) {
    auto kk = numfield::NumberField::make(m);
    ASSERT_TRUE(kk.has_value());
    const numfield::NumberField& k = *kk;
    const std::size_t n = static_cast<std::size_t>(k.degree());
    auto elem = [&] {
      RatUniPoly e;
      for (std::size_t i = 0; i < n; ++i) e.push_back(q(c(rng), 1 + (c(rng) & 1)));
      return k.reduce(e);
    };
    auto poly = [&](int d) {
      NfPoly p;
      for (int i = 0; i <= d; ++i) p.push_back(elem());
      if (numfield::NumberField::is_zero(p.back())) p.back() = k.from_i64(1);
      return p;
    };
    for (int round = 0; round < 16; ++round) {
      const NfPoly P = round % 4 == 0 ? NfPoly{} : poly(round % 3);
      Fraction y{poly(round % 3), NfPolyOps::mul(k, poly(1), round % 2 ? poly(1) : NfPoly{k.from_i64(1)})};
      const Fraction g = apply(k, P, y);
      NfRdeOutcome o = solve_rde_over_nf(k, P, g.num, g.den);
      ASSERT_TRUE(o.is_solved()) << "round " << round << " kind " << static_cast<int>(o.kind);
      ASSERT_FALSE(o.den.empty());
      EXPECT_EQ(o.den.back(), k.from_i64(1));
      EXPECT_TRUE(same(k, apply(k, P, {o.num, o.den}), g));
    }
  }
}

TEST(RischNfRde, HandCases) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const NfPoly one{k.from_i64(1)}, x = xpoly(k), s2{Pi({0, 1})};
  // y' = 1: y = x.
  NfRdeOutcome a = solve_rde_over_nf(k, {}, one, one);
  ASSERT_TRUE(a.is_solved());
  EXPECT_TRUE(NfPolyOps::eq(a.num, x));
  EXPECT_TRUE(NfPolyOps::eq(a.den, one));
  // g = 0: y = 0 even with a zero denominator.
  NfRdeOutcome z = solve_rde_over_nf(k, {}, {}, {});
  ASSERT_TRUE(z.is_solved());
  EXPECT_TRUE(z.num.empty());
  // y' = √2/x has only the logarithm √2·log x: no rational solution.
  EXPECT_TRUE(solve_rde_over_nf(k, {}, s2, x).is_no_solution());
  // y' + √2·y = 1/x: a pole of y gives a double pole; polynomial y gives a
  // polynomial.
  EXPECT_TRUE(solve_rde_over_nf(k, s2, one, x).is_no_solution());
  // Degree cap: y' = x^510.
  NfPoly big(511);
  big.back() = k.from_i64(1);
  NfRdeOutcome capped = solve_rde_over_nf(k, {}, big, one);
  ASSERT_TRUE(capped.is_refused());
  EXPECT_EQ(capped.error, AlgRdeError::AnsatzTooLarge);
  EXPECT_FALSE(capped.budget.has_value());
  // A modulus not proved irreducible is refused, not used.
  const numfield::NumberField bad = numfield::NumberField::unchecked(Pi({-4, 0, 1}));
  NfRdeOutcome nb = solve_rde_over_nf(bad, {}, one, x);
  ASSERT_TRUE(nb.is_refused());
  EXPECT_EQ(nb.error, AlgRdeError::NotProvedIrreducible);
  // A budget stop is a refusal, also where the answer would be "no solution".
  budget::request_cancel();
  NfRdeOutcome st = solve_rde_over_nf(k, {}, s2, x);
  LimitedOutcome lt = solve_limited_over_nf(k, one, x, one, x, 0);
  budget::clear_cancel();
  ASSERT_TRUE(st.is_refused());
  EXPECT_TRUE(st.budget.has_value());
  EXPECT_EQ(lt.kind, LimitedOutcome::Kind::Refused);
  EXPECT_TRUE(lt.budget.has_value());
  EXPECT_TRUE(budget::take_refusal().has_value());
}

TEST(RischNfRde, LimitedEquation) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  const NfPoly one{k.from_i64(1)}, x = xpoly(k), s2{Pi({0, 1})};
  EXPECT_EQ(solve_limited_over_nf(k, {}, one, one, x, 0).kind, LimitedOutcome::Kind::Constant);
  EXPECT_EQ(solve_limited_over_nf(k, one, x, {}, x, 0).kind, LimitedOutcome::Kind::ZeroG);
  LimitedOutcome c1 = solve_limited_over_nf(k, one, x, one, x, 0);
  ASSERT_EQ(c1.kind, LimitedOutcome::Kind::Constant);
  EXPECT_EQ(c1.c, k.from_i64(1));
  LimitedOutcome c2 = solve_limited_over_nf(k, s2, x, one, x, 0);
  ASSERT_EQ(c2.kind, LimitedOutcome::Kind::Constant);
  EXPECT_EQ(c2.c, Pi({0, 1}));
  // y' + c/(x + 1) = 1/x: the residue at 0 cannot be cancelled.
  const NfPoly x1{k.from_i64(1), k.from_i64(1)};
  EXPECT_EQ(solve_limited_over_nf(k, one, x, one, x1, 0).kind, LimitedOutcome::Kind::NoSolution);
  // a = y' + c·(n+1)·g with g = 1/(x − √2) (not a derivative in K(x)) and
  // y of higher degree than g: c is recovered.
  const NfPoly xs{k.neg(Pi({0, 1})), k.from_i64(1)};
  const NfElem want = P({q(3, 2), q(-1)});
  for (int64_t n : {0, 2}) {
    // y = x³/(x + 1); y' = (2x³ + 3x²)/(x + 1)².
    const NfPoly yn{NfElem{}, NfElem{}, NfElem{}, k.from_i64(1)};
    const NfPoly yd = x1;
    const NfPoly dn = NfPolyOps::sub(k, NfPolyOps::mul(k, NfPolyOps::derivative(k, yn), yd),
                                     NfPolyOps::mul(k, yn, NfPolyOps::derivative(k, yd)));
    const NfPoly dd = NfPolyOps::mul(k, yd, yd);
    const NfElem cg = k.mul(want, k.from_i64(n + 1));
    // a = dn/dd + cg/(x − √2) = (dn·xs + cg·dd)/(dd·xs).
    const NfPoly an = NfPolyOps::add(k, NfPolyOps::mul(k, dn, xs), NfPolyOps::scale(k, dd, cg));
    const NfPoly ad = NfPolyOps::mul(k, dd, xs);
    LimitedOutcome r = solve_limited_over_nf(k, an, ad, one, xs, n);
    ASSERT_EQ(r.kind, LimitedOutcome::Kind::Constant);
    EXPECT_EQ(r.c, want);
  }
}

TEST(RischNfRde, LinearSystemOverK) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  const numfield::NumberField& k = *kk;
  // √2·a + b = 3, a − √2·b = 0  →  b = a/√2, 3a/√2 = 3, a = √2, b = 1.
  auto s = solve_linear_system_nf(k, {{Pi({0, 1}), Pi({1})}, {Pi({1}), Pi({0, -1})}}, {Pi({3}), Pi({})}, 2);
  ASSERT_TRUE(s && *s);
  EXPECT_EQ((**s)[0], Pi({0, 1}));
  EXPECT_EQ((**s)[1], Pi({1}));
  auto bad = solve_linear_system_nf(k, {{Pi({}), Pi({})}}, {Pi({1})}, 2);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->has_value());
}

}  // namespace
}  // namespace tessaryn::nf_rde_test

// Mumford divisor classes: the group law, principal divisors, texts, orders
// against PARI's ellorder/elladd (torsion_fixtures.txt, torsion_make.gp) and
// genus-2 orders from explicit functions; the size caps.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "budget/budget.h"
#include "funcfield/divisor.h"
#include "funcfield/divisor_class.h"
#include "funcfield/element.h"
#include "support.h"

namespace tessaryn::funcfield::class_test {
namespace {

using namespace testing;

// Turns a list of terms into its class in two steps, divisor first and class second, so a failure
// reports the text of the step that refused. The terms have to sum to degree zero on the given
// curve; tests of a refusal therefore call DivisorClass::of directly.
DivisorClass cls(const FunctionField& F, std::initializer_list<std::pair<Place, long>> ts) {
  auto D = make_divisor(F, T(ts));
  EXPECT_TRUE(D) << D.error().message();
  auto c = DivisorClass::of(F, *D);
  EXPECT_TRUE(c) << c.error().message();
  return *c;
}

TEST(DivisorClass, GroupLawAndTexts) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  const Place inf = Place::infinity();
  const DivisorClass P = cls(F, {{pt(0, 1), 1}, {inf, -1}});
  // u and v list their coefficients from the constant term up: u = x vanishes at the point's x =
  // 0, and v = 1 is its y.
  EXPECT_EQ(P.u(), Z({0, 1}));
  EXPECT_EQ(P.v(), Z({1}));
  EXPECT_EQ(P.weight(), 1u);
  EXPECT_EQ(P.fmt(), "[u = [0, 1], v = [1]]");
  // The line y = 1 meets y² = x³ + 1 where x³ = 0, three times at (0, 1). So 3P is the identity
  // and 2P = −P, the class of (0, −1).
  const DivisorClass P2 = *P.add(P);
  EXPECT_TRUE(DivisorClass::eq(P2, cls(F, {{pt(0, -1), 1}, {inf, -1}})));
  EXPECT_TRUE(P2.add(P)->is_identity());
  EXPECT_TRUE(DivisorClass::eq(*P.scale(Integer(2)), P2));
  EXPECT_TRUE(DivisorClass::eq(*P.scale(Integer(-1)), P.neg()));
  EXPECT_TRUE(P.scale(Integer(0))->is_identity());
  EXPECT_TRUE(P.sub(P)->is_identity());
  const DivisorClass I = *DivisorClass::identity(F);
  EXPECT_EQ(I.fmt(), "[0]");
  EXPECT_TRUE(DivisorClass::eq(*I.add(P), P));
  // The word limit applies to the multiplier itself, so 2^64 is refused even though P has order 3
  // and its multiples stay small. 2^64 − 1 below is the largest multiplier that passes.
  auto big = P.scale(Integer::pow2(64));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-FFLD-010");
  EXPECT_NE(big.error().message().find("the multiplier 18446744073709551616 exceeds a machine word"),
            std::string::npos);
  EXPECT_TRUE(I.scale(Integer::pow2(64) - Integer(1))->is_identity());
  // A class of finite order times 2^64 − 1 (≡ 0 mod 3) stays small: the
  // size admission follows the actual growth.
  auto huge = P.scale(Integer::pow2(64) - Integer(1));
  ASSERT_TRUE(huge) << huge.error().message();
  EXPECT_TRUE(huge->is_identity());
  // Classes on different curves compare unequal without an error, while adding them is refused,
  // even when both are identities.
  const DivisorClass other = *DivisorClass::identity(hyp(Z({1, 1, 0, 1})));
  EXPECT_FALSE(DivisorClass::eq(I, other));
  EXPECT_EQ(I.add(other).error().code(), "E-FFLD-009");
}

TEST(DivisorClass, RefusalsOfOf) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  auto deg1 = DivisorClass::of(F, *make_divisor(F, T({{pt(0, 1), 1}})));
  ASSERT_FALSE(deg1);
  EXPECT_EQ(deg1.error().code(), "E-FFLD-005");
  EXPECT_NE(deg1.error().message().find("divisor has degree 1,"), std::string::npos);
  // y² = x⁴ + 1 has even degree, and already the identity class is refused there.
  auto real = DivisorClass::identity(hyp(Z({1, 0, 0, 0, 1})));
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().code(), "E-FFLD-002");
  // The two multiplicities cancel to degree 0, so the degree refusal above does not apply and the
  // size of a single multiplicity decides. The terms go in through add_term because 2^64 does not
  // fit the long that cls takes.
  Divisor huge = *make_divisor(F, {});
  huge.add_term(pt(0, 1), Integer::pow2(64));
  huge.add_term(Place::infinity(), -Integer::pow2(64));
  auto h = DivisorClass::of(F, huge);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().code(), "E-FFLD-010");
  EXPECT_NE(h.error().message().find("multiplicity 18446744073709551616 at (0, 1) exceeds a machine word"),
            std::string::npos);
}

TEST(DivisorClass, MonicisedModelAndReducedDivisor) {
  const FunctionField F = hyp(Z({1, 0, 0, 4}));  // y² = 4x³ + 1: Y² = X³ + 16
  const DivisorClass P = cls(F, {{pt(0, 1), 1}, {Place::infinity(), -1}});
  // Multiplying y² = 4x³ + 1 by 16 gives (4y)² = (4x)³ + 16, so X = 4x and Y = 4y. The point (0,
  // 1) becomes (0, 4), hence v = 4 below, while reduced_divisor answers in the coordinates of the
  // original curve.
  EXPECT_EQ(monic_model(F).A, Z({16, 0, 0, 1}));
  EXPECT_EQ(P.u(), Z({0, 1}));
  EXPECT_EQ(P.v(), Z({4}));
  EXPECT_EQ(P.reduced_divisor()->fmt(), "(0, 1) + -1·∞");
  // Genus 2, y² = x⁵ + 1: (0, 1) + (−1, 0) − 2∞ is reduced with u = x(x + 1);
  // its reduced divisor comes back.
  const FunctionField G = hyp(Z({1, 0, 0, 0, 0, 1}));
  const DivisorClass Q = cls(G, {{pt(0, 1), 1}, {pt(-1, 0), 1}, {Place::infinity(), -2}});
  EXPECT_EQ(Q.weight(), 2u);
  EXPECT_EQ(Q.reduced_divisor()->fmt(), "(-1, 0) + (0, 1) + -2·∞");
  // On y² = x⁵ − x + 1 the sum of (0, 1), (1, 1) and (−1, 1) less 3∞ reduces
  // to an irreducible quadratic u: weight answers, reduced_divisor refuses.
  const FunctionField H = hyp(Z({1, -1, 0, 0, 0, 1}));
  // All three points lie on y = 1, where x⁵ − x = x(x² − 1)(x² + 1) = 0. The remaining
  // intersections are the roots of x² + 1, and negating y gives v = −1. Those roots are not
  // rational, so the class has no representative made of rational points.
  const DivisorClass W = cls(H, {{pt(0, 1), 1}, {pt(1, 1), 1}, {pt(-1, 1), 1}, {Place::infinity(), -3}});
  EXPECT_EQ(W.weight(), 2u);
  EXPECT_EQ(W.fmt(), "[u = [1, 0, 1], v = [-1]]");
  auto rd = W.reduced_divisor();
  ASSERT_FALSE(rd);
  EXPECT_EQ(rd.error().code(), "E-FFLD-003");
  EXPECT_NE(rd.error().message().find("the reduced representative's Mumford u(X) (degree 2) does not split over ℚ"),
            std::string::npos);
}

// Each row is the function (p + q·y)/d on its curve, for example y − 1 on y² = x³ + 1 or x·y/(4 −
// x²) on the genus 2 curve. The zeros and poles of these functions all lie at rational points or
// at infinity.
TEST(DivisorClass, PrincipalDivisorsReduceToTheIdentity) {
  const FunctionField C = hyp(Z({0, 4, 0, -5, 0, 1}));  // x(x²−1)(x²−4), genus 2
  const FunctionField E = hyp(Z({1, 0, 0, 1}));
  struct Case {
    const FunctionField* F;
    RatUniPoly p, q, d;
  } cases[] = {
      {&E, Z({0, 1}), {}, Z({1})},   {&E, Z({-1}), Z({1}), Z({1})}, {&E, Z({-2, 1}), {}, Z({0, 1})},
      {&C, {}, Z({1}), Z({1})},      {&C, Z({0, 1}), {}, Z({-1, 1})}, {&C, {}, Z({0, 1}), Z({4, 0, -1})},
  };
  for (const Case& c : cases) {
    auto e = FunctionFieldElement::with_denominator(*c.F, c.p, c.q, c.d);
    auto D = divisor_of_function(*e);
    ASSERT_TRUE(D) << D.error().message();
    EXPECT_EQ(D->degree(), Integer(0));
    EXPECT_TRUE(*c.F->is_principal(*D)) << D->fmt();
    EXPECT_EQ(DivisorClass::of(*c.F, *D)->fmt(), "[0]");
  }
  // A point of infinite order is not principal; degree 1 is a malformed question.
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  EXPECT_FALSE(*N.is_principal(*make_divisor(N, T({{pt(0, 1), 1}, {Place::infinity(), -1}}))));
  EXPECT_EQ(N.is_principal(*make_divisor(N, T({{pt(0, 1), 1}}))).error().code(), "E-FFLD-005");
  // An empty divisor still belongs to the curve it was made for, so N refuses one made for E
  // instead of calling it principal.
  EXPECT_EQ(N.is_principal(*make_divisor(E, {})).error().code(), "E-FFLD-009");
}

// A point on y² = a(x), its order and its double. Order 0 stands for infinite order, and x2 and y2
// are filled only when the double is not at infinity.
struct Fixture {
  uint64_t order;
  RatUniPoly a;
  Rational x, y;
  bool double_at_infinity;
  Rational x2, y2;
};

std::vector<Fixture> fixtures() {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/funcfield/torsion_fixtures.txt");
  EXPECT_TRUE(in.good());
  std::vector<Fixture> out;
  std::string line;
  // mpq_set_str does not reduce the fraction, and GMP's comparison and arithmetic expect canonical
  // form, so 2/4 has to become 1/2 here.
  auto rat = [](const std::string& s) {
    Rational r;
    EXPECT_EQ(mpq_set_str(r.get(), s.c_str(), 10), 0) << s;
    mpq_canonicalize(r.get());
    return r;
  };
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    Fixture f;
    std::string bar, t[4], x, y, x2, y2;
    // bar swallows the separator tokens. y2 is read later because a double at infinity has the
    // single token inf in place of two coordinates. No line is skipped, so every line of the file
    // has to be a fixture.
    ss >> f.order >> bar >> t[0] >> t[1] >> t[2] >> t[3] >> bar >> x >> y >> bar >> x2;
    for (auto& s : t) f.a.push_back(rat(s));
    f.x = rat(x);
    f.y = rat(y);
    f.double_at_infinity = x2 == "inf";
    if (!f.double_at_infinity) {
      ss >> y2;
      f.x2 = rat(x2);
      f.y2 = rat(y2);
    }
    out.push_back(std::move(f));
  }
  return out;
}

TEST(DivisorClassOrder, GenusOneAgainstPari) {
  const auto fs = fixtures();
  // An unreadable file gives an empty list; without this bound the loop would check nothing.
  ASSERT_GE(fs.size(), 12u);
  for (const Fixture& f : fs) {
    // PARI's curves have a = 4x³ + …; the field removes the square 4 from
    // the content, so points move to the normalised y = scale·Y.
    const FunctionField F = hyp(f.a);
    const Rational k = F.normalisation_record().scale;
    const DivisorClass P = cls(F, {{Place::finite(f.x, k * f.y), 1}, {Place::infinity(), -1}});
    // The group law: 2P as elladd gives it.
    const DivisorClass P2 = *P.add(P);
    if (f.double_at_infinity)
      EXPECT_TRUE(P2.is_identity());
    else
      EXPECT_TRUE(DivisorClass::eq(P2, cls(F, {{Place::finite(f.x2, k * f.y2), 1}, {Place::infinity(), -1}})));
    auto n = P.order();
    // For infinite order the two questions differ: order refuses, while is_torsion answers a
    // definite false.
    if (f.order == 0) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error().code(), "E-FFLD-007") << n.error().message();
      EXPECT_FALSE(*P.is_torsion());
    } else {
      ASSERT_TRUE(n) << f.order << ": " << n.error().message();
      EXPECT_EQ(*n, f.order);
      EXPECT_TRUE(*P.is_torsion());
    }
  }
}

TEST(DivisorClassOrder, GenusTwoFromExplicitFunctions) {
  const FunctionField G = hyp(Z({1, 0, 0, 0, 0, 1}));  // y² = x⁵ + 1
  const Place inf = Place::infinity();
  // div(y − 1) = 5·(0, 1) − 5∞ and div(x + 1) = 2·(−1, 0) − 2∞.
  EXPECT_EQ(*cls(G, {{pt(0, 1), 1}, {inf, -1}}).order(), 5u);
  EXPECT_EQ(*cls(G, {{pt(-1, 0), 1}, {inf, -1}}).order(), 2u);
  // The classes above have orders 5 and 2, which are coprime, so their sum has order 10.
  EXPECT_EQ(*cls(G, {{pt(0, 1), 1}, {pt(-1, 0), 1}, {inf, -2}}).order(), 10u);
  EXPECT_EQ(*DivisorClass::identity(G)->order(), 1u);
  // x(x²−1)(x²−4): the 2-torsion of the branch points.
  const FunctionField C = hyp(Z({0, 4, 0, -5, 0, 1}));
  // Twice each branch point less 2∞ is the divisor of x − 1 or x − 2, so doubling this class gives
  // the identity. The class itself is reduced with weight 2, so its order is not 1.
  EXPECT_EQ(*cls(C, {{pt(1, 0), 1}, {pt(2, 0), 1}, {inf, -2}}).order(), 2u);
}

TEST(DivisorClassOrder, SoundCaps) {
  // A class of infinite order times 2^40: refused by the size admission
  // within moments instead of growing heights like 2^80.
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  const DivisorClass P = cls(N, {{pt(0, 1), 1}, {Place::infinity(), -1}});
  const auto t0 = std::chrono::steady_clock::now();
  auto big = P.scale(Integer::pow2(40));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-FFLD-010");
  // 2^40 fits a machine word, so this refusal comes from the growth of the class and not from the
  // word limit, though both share a code.
  Divisor D = *make_divisor(N, {});
  D.add_term(pt(0, 1), Integer::pow2(40));
  D.add_term(Place::infinity(), -Integer::pow2(40));
  EXPECT_EQ(DivisorClass::of(N, D).error().code(), "E-FFLD-010");
  // Genus 10: the searches modulo small primes would need about 10^10
  // additions; the total cap answers undecided.
  RatUniPoly a = Z({1, 1});
  a.resize(22);
  a[21] = R(1);
  const FunctionField H = hyp(a);  // y² = x^21 + x + 1
  ASSERT_EQ(H.genus(), 10u);
  auto o = cls(H, {{pt(0, 1), 1}, {Place::infinity(), -1}}).order();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code(), "E-FFLD-006");
  // An undecided order has to stay an error here too: answering false would claim that the class
  // has infinite order.
  EXPECT_EQ(cls(H, {{pt(0, 1), 1}, {Place::infinity(), -1}}).is_torsion().error().code(), "E-FFLD-006");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

TEST(DivisorClassOrder, BudgetStopIsNoAnswer) {
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  const DivisorClass P = cls(N, {{pt(0, 1), 1}, {Place::infinity(), -1}});
  // P is built before the limit is set, so the three steps are spent in order alone. The budget is
  // popped before the first ASSERT, whose early return would otherwise leave it in force for later
  // tests on this thread. The pending refusal outlives the pop and is taken afterwards.
  budget::push_budget(budget::Budget{.max_steps = 3});
  auto o = P.order();
  budget::pop_budget();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().kind, FunctionFieldErrorKind::Stopped);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  ASSERT_NE(o.error().budget_refusal(), nullptr);
  EXPECT_EQ(*o.error().budget_refusal(), *pending);
  EXPECT_EQ(o.error().code(), "E-BUDGET-002");
}

}  // namespace
}  // namespace tessaryn::funcfield::class_test

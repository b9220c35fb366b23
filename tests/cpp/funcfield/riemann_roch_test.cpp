// Riemann–Roch spaces: dimensions from the theorem and the Weierstrass gaps
// at infinity, div u + D ≥ 0 for every basis element, and the size caps.
#include <gtest/gtest.h>

#include "funcfield/divisor.h"
#include "funcfield/element.h"
#include "funcfield/riemann_roch.h"
#include "support.h"

namespace tessaryn::funcfield::riemann_roch_test {
namespace {

using namespace testing;

// Tests the space L(D) of functions u with div u + D ≥ 0 in two ways: its dimension is compared
// with a value worked out by hand or from the theorem, and its basis elements are put back into
// the defining inequality by this helper. The helper needs the divisor of each basis element, so
// it is used on curves whose radicand splits over ℚ. Later tests cover small special cases, then
// the limits on system size, word size and denominator degree, where the order of the checks
// decides which refusal appears.
void expect_basis_in_space(const RiemannRochSpace& L) {
  for (const FunctionFieldElement& u : L.basis) {
    auto du = divisor_of_function(u);
    ASSERT_TRUE(du) << du.error().message();
    EXPECT_TRUE(add_divisors(*du, L.divisor)->is_effective()) << du->fmt() << " against " << L.divisor.fmt();
  }
}

TEST(RiemannRoch, MultiplesOfInfinityMatchTheGaps) {
  // Split curves of genus 1, 2, 3, so every basis element has a divisor on
  // rational places.
  const RatUniPoly curves[] = {Z({0, -1, 0, 1}), Z({0, 4, 0, -5, 0, 1}), Z({0, -36, 0, 49, 0, -14, 0, 1})};
  for (const RatUniPoly& a : curves) {
    const FunctionField F = hyp(a);
    const int64_t g = static_cast<int64_t>(F.genus());
    // The range starts in the gaps, where y is not yet allowed, and runs past 2g + 1, the pole
    // order of y at infinity.
    for (int64_t m = 0; m <= 2 * g + 3; ++m) {
      const Divisor D = *make_divisor(F, T({{Place::infinity(), static_cast<long>(m)}}));
      auto L = F.riemann_roch(D);
      ASSERT_TRUE(L) << L.error().message();
      // 1, x, x², … (pole order 2i) and y, x·y, … (pole order 2i + 2g + 1).
      int64_t expected = m / 2 + 1 + (m >= 2 * g + 1 ? (m - 2 * g - 1) / 2 + 1 : 0);
      // For g = 2 and m = 5 the functions are 1, x, x² and y, so the count is 3 + 1 = 4. The guard
      // in the formula matters: at m = 4, truncating division would turn −1/2 into 0 and count y
      // too early.
      EXPECT_EQ(static_cast<int64_t>(L->dimension()), expected) << "g = " << g << ", m = " << m;
      // Above degree 2g − 2 the correction term of the theorem is zero, so the dimension is
      // exactly m − g + 1. This checks the counting formula as well as the code.
      if (m > 2 * g - 2) {
        EXPECT_EQ(static_cast<int64_t>(L->dimension()), m - g + 1);
      }
      expect_basis_in_space(*L);
    }
  }
}

TEST(RiemannRoch, FinitePlacesAgainstTheTheorem) {
  const FunctionField C = hyp(Z({0, 4, 0, -5, 0, 1}));  // g = 2
  const Place inf = Place::infinity();
  // A non-negative `dim` is the expected value itself. In the row −(0, 0) + 2·∞ the poles allow 1
  // and x, but the function must vanish at (0, 0), which leaves x and dimension 1. A divisor of
  // negative degree gives 0.
  struct Case {
    std::vector<std::pair<Place, Integer>> terms;
    int64_t dim;  // -1: deg D > 2g − 2, use the theorem
  } cases[] = {
      {T({{pt(0, 0), 3}}), -1},
      {T({{pt(0, 0), 2}, {pt(1, 0), 1}, {inf, 1}}), -1},
      {T({{pt(1, 0), 2}, {pt(2, 0), 2}, {inf, -1}}), -1},
      {T({{pt(0, 0), 1}, {pt(-1, 0), 1}, {pt(2, 0), 1}, {inf, -2}}), -1},
      {T({{pt(0, 0), 2}}), 2},  // div x = 2·(0, 0) − 2∞: L(2·(0,0)) = ⟨1, 1/x⟩
      {T({{pt(0, 0), -1}, {inf, 2}}), 1},
      {T({{pt(1, 0), -1}}), 0},
  };
  for (const Case& c : cases) {
    const Divisor D = *make_divisor(C, c.terms);
    auto L = C.riemann_roch(D);
    ASSERT_TRUE(L) << D.fmt() << ": " << L.error().message();
    // The 2 is the genus of C, so this is deg D − g + 1. For 3·(0, 0) it gives 3 − 2 + 1 = 2.
    const int64_t expected = c.dim >= 0 ? c.dim : D.degree().to_i64() - 2 + 1;
    EXPECT_EQ(static_cast<int64_t>(L->dimension()), expected) << D.fmt();
    expect_basis_in_space(*L);
  }
}

TEST(RiemannRoch, CasesOnXCubedPlusOne) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  const Place P = pt(0, 1), Q = pt(0, -1), inf = Place::infinity();
  // On a curve of genus 1 a single simple pole is impossible, so only the constants remain.
  auto L = F.riemann_roch(*make_divisor(F, T({{P, 1}})));
  ASSERT_TRUE(L);
  ASSERT_EQ(L->dimension(), 1u);
  EXPECT_TRUE(L->basis[0].equals(FunctionFieldElement::make(F, Z({1}), {})));
  EXPECT_EQ(L->basis[0].d(), Z({0, 1}));  // x/x, not reduced
  EXPECT_EQ(F.riemann_roch(*make_divisor(F, T({{P, -1}})))->dimension(), 0u);
  // P + Q is the polar divisor of 1/x, so 1/x joins the constants.
  EXPECT_EQ(F.riemann_roch(*make_divisor(F, T({{P, 1}, {Q, 1}})))->dimension(), 2u);
  EXPECT_EQ(F.riemann_roch(*make_divisor(F, {}))->dimension(), 1u);
  // The largest system accepted: 4096 unknowns pass, and one more is refused below.
  EXPECT_EQ(F.riemann_roch(*make_divisor(F, T({{inf, 4096}})))->dimension(), 4096u);
  auto over = F.riemann_roch(*make_divisor(F, T({{inf, 4097}})));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code(), "E-FFLD-010");
  EXPECT_NE(over.error().message().find("the Riemann–Roch system would have 4097 unknowns"), std::string::npos);
  // A ramified expansion and genus 0.
  const FunctionField C = hyp(Z({0, -1, 0, 1}));
  // At (0, 0) y vanishes, so x has order 2 there and cannot serve as the local parameter.
  EXPECT_EQ(C.riemann_roch(*make_divisor(C, T({{pt(0, 0), 1}})))->dimension(), 1u);
  const FunctionField G0 = hyp(Z({0, 1}));
  // On y² = x the function y has a simple pole at infinity, so it belongs to the space beside 1.
  auto L0 = G0.riemann_roch(*make_divisor(G0, T({{inf, 1}})));
  ASSERT_TRUE(L0);
  ASSERT_EQ(L0->dimension(), 2u);
  EXPECT_TRUE(L0->basis[1].equals(FunctionFieldElement::y(G0)));
  // The divisor has no terms, yet its curve still has to match that of the field.
  auto across = hyp(Z({1, 1, 0, 1})).riemann_roch(*make_divisor(F, {}));
  ASSERT_FALSE(across);
  EXPECT_EQ(across.error().code(), "E-FFLD-009");
  // The divisor is built directly as a record because the checked constructors refuse even degree.
  // That lets the refusal come from `riemann_roch` and carry its name.
  auto real = hyp(Z({1, 0, 0, 0, 1})).riemann_roch(Divisor{{}, Z({1, 0, 0, 0, 1})});
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().code(), "E-FFLD-002");
  EXPECT_NE(real.error().message().find("`riemann_roch`"), std::string::npos);
}

TEST(RiemannRoch, WordSizeAndDenominatorCaps) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  const Place P = pt(0, 1), inf = Place::infinity();
  Divisor D = *make_divisor(F, {});
  // `T` takes multiplicities as `long`, so 2^70 has to be added separately as an `Integer`.
  D.add_term(P, Integer::pow2(70));
  auto deg = F.riemann_roch(D);
  ASSERT_FALSE(deg);
  EXPECT_EQ(deg.error().code(), "E-FFLD-010");
  EXPECT_NE(deg.error().message().find("deg D = 1180591620717411303424 does not fit"), std::string::npos);
  // The degree is now 0 and passes the first check, which exposes the separate check on single
  // multiplicities.
  D.add_term(inf, -Integer::pow2(70));
  auto mult = F.riemann_roch(D);
  ASSERT_FALSE(mult);
  EXPECT_NE(mult.error().message().find("multiplicity 1180591620717411303424 at (0, 1) does not fit"),
            std::string::npos);
  // M·P + M·ι(P) − 2M·∞ has one unknown and no condition but needs
  // h = x^M: refused before h is expanded.
  Divisor H = *make_divisor(F, {});
  // 2^40 and 2^41 fit a machine word and the degree is 0, so the earlier checks pass and the cap
  // on h is the one reached.
  H.add_term(P, Integer::pow2(40));
  H.add_term(pt(0, -1), Integer::pow2(40));
  H.add_term(inf, -Integer::pow2(41));
  auto h = F.riemann_roch(H);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().code(), "E-FFLD-010");
  EXPECT_NE(h.error().message().find("the denominator h of the Riemann–Roch ansatz would have degree above 4096"),
            std::string::npos);
}

}  // namespace
}  // namespace tessaryn::funcfield::riemann_roch_test

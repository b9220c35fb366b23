// Certificates of integrals, sums, products and limits.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "lean/certificate.h"
#include "lean/certificates.h"
#include "lean/substituted.h"
#include "lint.h"
#include "../support/budget_stops.h"

namespace tessaryn::certificates_test {
namespace {

using lean::testing::expect_clean;
using lean::testing::golden;

// Only the lengths are pinned here: an edit that keeps a header's size passes this test, and one
// that adds or drops a character fails it until the number is updated.
TEST(LeanCertificates, HeadersHaveTheirExactSizes) {
  EXPECT_EQ(lean::integral_header().size(), 364u);
  EXPECT_EQ(lean::log_integral_header().size(), 403u);
  EXPECT_EQ(lean::finset_header().size(), 131u);
  EXPECT_EQ(lean::limit_header().size(), 358u);
}

// --- integrals ------------------------------------------------------------------------

TEST(LeanIntegral, DefiniteIntegralsMatchTheirFiles) {
  {
    // Each block builds its own pool, since the ids made by one pool are passed back together with
    // that same pool.
    ExprPool p;
    const ExprId zero = p.integer_i64(0), one = p.integer_i64(1);
    const ExprId x = p.symbol("x", Domain::Real);
    // The arguments are integrand, variable, lower bound, upper bound and pool. A refusal is an
    // empty string inside a successful result, so value() fails the test on an error rather than
    // letting it pass for a refusal.
    const std::string text = lean::integral_certificate(p.func("cos", {x}), x, zero, one, p).value();
    EXPECT_EQ(text, golden("integral_cos.lean"));
    expect_clean(text, {"x"});
  }
  {
    ExprPool p;
    const ExprId three = p.integer_i64(3), two = p.integer_i64(2);
    const ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
    const ExprId m = p.mul({three, p.func("sin", {x})});
    // The integrand is 3·sin(x) + x^2, so one certificate has to combine a sum, a constant
    // multiple, a function and a power. The symbolic bounds a and b need no sign hypothesis here,
    // unlike those of the logarithm.
    const ExprId f = p.add({m, p.pow(x, two)});
    const std::string text = lean::integral_certificate(f, x, a, b, p).value();
    EXPECT_EQ(text, golden("integral_sum.lean"));
    expect_clean(text, {"x", "a", "b"});
  }
  {
    ExprPool p;
    const ExprId one = p.integer_i64(1), two = p.integer_i64(2);
    const ExprId x = p.symbol("x", Domain::Real);
    // The logarithm needs an interval that stays above 0. Both bounds are positive numbers here,
    // so no hypothesis has to be supplied.
    const std::string text = lean::integral_certificate(p.func("log", {x}), x, one, two, p).value();
    EXPECT_EQ(text, golden("integral_log.lean"));
    expect_clean(text, {"x"});
  }
}

TEST(LeanIntegral, TermKinds) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
  const auto i = [&](int64_t v) { return p.integer_i64(v); };
  // The third argument is the variable's name as it is spelled inside the proof terms. The result
  // tests false when the integrand is not recognised, so every use below is guarded by an
  // ASSERT_TRUE before the dereference.
  const auto proof = [&](ExprId f) { return lean::antiderivative_proof(f, x, "x", p); };
  auto pr = proof(x);
  ASSERT_TRUE(pr);
  // The bare variable is handled as x^1: the derivative of x^2 is 2x, and dividing by the constant
  // 2 gives back x.
  EXPECT_EQ(pr->deriv_term, "(hasDerivAt_pow 2 x).div_const 2");
  EXPECT_EQ(pr->integrable_term, "continuous_id.intervalIntegrable _ _");
  // render writes the antiderivative at the point whose text it is given. The text is wrapped in
  // parentheses, so a compound bound such as n + 1 would still be raised to the power as a whole.
  EXPECT_EQ(pr->render("b"), "(b) ^ (2 : ℕ) / (2)");
  pr = proof(p.pow(x, i(4)));
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->integrable_term, "(continuous_pow 4).intervalIntegrable _ _");
  // cos(2x): slope 2.
  const ExprId two_x = p.intern(ExprData::mul({i(2), x}));
  // The antiderivative is sin(2x)/2. The derivative of sin(2x) is 2·cos(2x), and div_const by the
  // slope 2 cancels the factor. The argument was interned directly, which keeps the factors in the
  // order written.
  pr = proof(p.func("cos", {two_x}));
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->deriv_term, "(((hasDerivAt_id' x).const_mul (2 : ℝ)).sin).div_const ((2 : ℝ))");
  EXPECT_EQ(pr->integrable_term, "((by continuity) : Continuous _).intervalIntegrable _ _");
  // At the variable's own name the point appears with its type, as (x : ℝ). Other text, as in the
  // next check, goes in as passed with parentheses around it, which is why an already typed a ends
  // up doubly parenthesised.
  EXPECT_EQ(pr->render("x"), "(Real.sin (((2 : ℝ) * (x : ℝ)))) / ((2 : ℝ))");
  EXPECT_EQ(pr->render("(a : ℝ)"), "(Real.sin (((2 : ℝ) * ((a : ℝ))))) / ((2 : ℝ))");
  // sin(x + 1): slope 1, so no division.
  pr = proof(p.func("sin", {p.intern(ExprData::add({x, i(1)}))}));
  ASSERT_TRUE(pr);
  // The derivative of cos(x + 1) is -sin(x + 1), and the outer neg turns it into the integrand.
  EXPECT_EQ(pr->deriv_term, "(((hasDerivAt_id' x).add_const (1 : ℝ)).cos).neg");
  EXPECT_EQ(pr->render("b"), "-Real.cos (((b) + (1 : ℝ)))");
  // Arctangents, in both orders of the sum.
  const ExprId x2 = p.pow(x, i(2));
  pr = proof(p.pow(p.intern(ExprData::add({i(1), x2})), i(-1)));
  ASSERT_TRUE(pr);
  // With the 1 first, the integrand has the very form of the library lemma, so the lemma is used
  // as it stands.
  EXPECT_EQ(pr->deriv_term, "Real.hasDerivAt_arctan' x");
  const ExprId r0 = p.pow(p.intern(ExprData::add({x2, i(1)})), i(-1));
  pr = proof(r0);
  ASSERT_TRUE(pr);
  // With x^2 first, the statement differs from the lemma by the order of the sum. Lean does not
  // treat the two as the same text, so the goal is restated and simpa closes the gap with
  // add_comm.
  EXPECT_EQ(pr->deriv_term, "(show HasDerivAt Real.arctan ((((x : ℝ)) ^ (2 : ℕ) + (1 : ℝ)))⁻¹ x by simpa [add_comm] using "
                            "Real.hasDerivAt_arctan' x)");
  // The inverse is continuous only where the denominator is nonzero. The term proves that for
  // every t from t^2 ≥ 0 and 0 < 1, so it needs nothing from the bounds.
  EXPECT_EQ(pr->integrable_term,
            "(((continuous_pow 2).add continuous_const).inv₀ (fun t => (add_pos_of_nonneg_of_pos (sq_nonneg t) "
            "zero_lt_one).ne')).intervalIntegrable _ _");
  // A number after the term.
  pr = proof(p.intern(ExprData::mul({p.func("exp", {x}), p.rational_i32(1, 2)})));
  ASSERT_TRUE(pr);
  // The factor 1/2 stands on the right in the interned product, so the proof uses mul_const and
  // render also puts the number last. Swapping one without the other would make the derivative's
  // statement disagree with the integrand.
  EXPECT_EQ(pr->deriv_term, "(Real.hasDerivAt_exp x).mul_const ((1 / 2 : ℝ))");
  EXPECT_EQ(pr->render("b"), "(Real.exp (b)) * ((1 / 2 : ℝ))");
  // Not recognised.
  for (ExprId f : {p.func("tan", {x}), i(3), a, p.mul({x, x}), p.func("cos", {x2}), p.pow(x, i(-1))})
    EXPECT_FALSE(proof(f));
  // The proof terms checked above as fragments are put into whole certificates here, one each for
  // the power, arctangent and slope cases, with symbolic bounds.
  for (ExprId f : {x, r0, p.func("cos", {two_x})}) expect_clean(lean::integral_certificate(f, x, a, b, p).value(), {"x", "a", "b"});
}

// Each refusal is an empty certificate in a successful result. The accepted calls among them show
// that the refusal comes from the one input that was changed.
TEST(LeanIntegral, RefusedIntegrals) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), q = p.symbol("q", Domain::Real), r = p.symbol("r", Domain::Real);
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1);
  const ExprId inf = p.infinity();
  const ExprId cosx = p.func("cos", {x}), logx = p.func("log", {x});
  EXPECT_EQ(lean::integral_certificate(cosx, x, zero, inf, p).value(), "");
  // The infinity sits inside a sum here, so testing only whether the bound itself is the infinity
  // node would not be enough.
  EXPECT_EQ(lean::integral_certificate(cosx, x, zero, p.add({one, inf}), p).value(), "");
  EXPECT_EQ(lean::integral_certificate(cosx, x, zero, x, p).value(), "");  // a bound in the variable
  EXPECT_EQ(lean::integral_certificate(p.func("tan", {x}), x, zero, one, p).value(), "");
  // Two numbers can be shown positive directly and two symbols get the hypotheses ha and hb. One
  // of each fits neither form, although log is integrable from 1 to a positive q.
  EXPECT_EQ(lean::integral_certificate(logx, x, one, q, p).value(), "");   // mixed bounds
  EXPECT_EQ(lean::integral_certificate(logx, x, zero, one, p).value(), "");  // 0 is no positive bound
  // The name hb is what the two-symbol certificate calls its second positivity hypothesis, as the
  // check of the example for q and r shows. A bound of that name would clash with it.
  const ExprId hb = p.symbol("hb", Domain::Real);
  EXPECT_EQ(lean::integral_certificate(logx, x, q, hb, p).value(), "");     // a bound named like a hypothesis
  // Bounds named like library constants are no free variables (pi is
  // Real.pi under open Real), in either writer.
  const ExprId pi = p.symbol("pi", Domain::Real), expn = p.symbol("exp", Domain::Real);
  EXPECT_EQ(lean::integral_certificate(logx, x, q, pi, p).value(), "");
  EXPECT_EQ(lean::integral_certificate(cosx, x, zero, pi, p).value(), "");
  EXPECT_EQ(lean::integral_certificate(cosx, x, expn, q, p).value(), "");
  // The same call with an ordinary name succeeds, so the refusals above are due to the names pi
  // and exp alone.
  EXPECT_NE(lean::integral_certificate(cosx, x, zero, q, p).value(), "");
  // A bare symbol bound named like one of the example's own names.
  EXPECT_EQ(lean::integral_certificate(cosx, x, zero, p.symbol("hint", Domain::Real), p).value(), "");
  // The same symbol as both bounds must be bound once, with one hypothesis. A second binder q
  // would shadow the first and leave ha speaking of another variable.
  const std::string same = lean::integral_certificate(logx, x, q, q, p).value();
  EXPECT_NE(same.find("example (q : ℝ) (ha : 0 < q) : ∫"), std::string::npos);
  // A point of the unordered interval lies at or above min(q, q). lt_min needs a proof for each
  // bound, so ha is passed twice, and the result gives 0 < x.
  EXPECT_NE(same.find("lt_of_lt_of_le (lt_min ha ha) hx.1"), std::string::npos);
  EXPECT_NE(same.find("(Set.not_mem_uIcc_of_lt ha ha)"), std::string::npos);
  expect_clean(same, {"x", "q"});
  // Two different symbols get two binders and two hypotheses, ha for the lower bound and hb for
  // the upper, in that order.
  const std::string two = lean::integral_certificate(logx, x, q, r, p).value();
  EXPECT_NE(two.find("example (q : ℝ) (r : ℝ) (ha : 0 < q) (hb : 0 < r) : ∫"), std::string::npos);
  expect_clean(two, {"x", "q", "r"});
}

TEST(LeanIntegral, AntiderivativeCertificates) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId sinx = p.func("sin", {x}), cosx = p.func("cos", {x});
  // The antiderivative comes first and the integrand second. The certificate proves that the
  // derivative of the first is the second, so the order matters.
  const std::string text = lean::derivative_certificate(sinx, cosx, x, p).value();
  ASSERT_FALSE(text.empty());
  expect_clean(text, {"x"});
  // The comment is matched together with the start of the first step, so it must stand directly
  // before the steps. The text is compared exactly, including the typed (x : ℝ).
  const std::string comment =
      "-- ∫ Real.cos ((x : ℝ)) dx = Real.sin ((x : ℝ))\n"
      "-- certified via the FTC derivative relation: deriv (fun x => Real.sin ((x : ℝ))) x = Real.cos ((x : ℝ))\n"
      "-- Step 1";
  EXPECT_NE(text.find(comment), std::string::npos);
  EXPECT_TRUE(text.starts_with(lean::calculus_header()));
  // F = x^3 + sin(x), f = 3x^2 + cos(x).
  const ExprId big_f = p.add({p.pow(x, p.integer_i64(3)), sinx});
  const ExprId f = p.add({p.mul({p.integer_i64(3), p.pow(x, p.integer_i64(2))}), cosx});
  expect_clean(lean::derivative_certificate(big_f, f, x, p).value(), {"x"});
  // A wrong antiderivative, and one outside the fragment.
  EXPECT_EQ(lean::derivative_certificate(sinx, sinx, x, p).value(), "");
  // This pair is correct, since the derivative of tan(x) is cos(x)^-2. The refusal therefore comes
  // from the fragment and not from a failed comparison, unlike the pair before it.
  EXPECT_EQ(lean::derivative_certificate(p.func("tan", {x}), p.pow(p.func("cos", {x}), p.integer_i64(-2)), x, p).value(), "");
}

// --- sums --------------------------------------------------------------------------------

TEST(LeanSum, TelescopingSumsMatchTheirFiles) {
  ExprPool p;
  const ExprId half = p.rational_i32(1, 2), mhalf = p.rational_i32(-1, 2), two = p.integer_i64(2);
  const ExprId zero = p.integer_i64(0);
  const ExprId k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  // This is G(k) = k^2/2 - k/2, for which G(k+1) - G(k) = k. For example G(4) - G(3) = 6 - 3 = 3.
  const ExprId g = p.add({p.mul({half, p.pow(k, two)}), p.mul({mhalf, k})});
  // The fields are summand, index, whether the sum is definite, lower bound, upper bound,
  // antidifference and stated value. An indefinite sum has no value to state, hence nullopt.
  const std::string indefinite = lean::sum_certificate({k, k, false, 0, 0, g, std::nullopt}, p).value();
  EXPECT_EQ(indefinite, golden("sum_indefinite.lean"));
  expect_clean(indefinite);
  // The closed form is G(n+1) - G(0). For n = 3 it gives 9/2 + 3/2 = 6, which is 0 + 1 + 2 + 3.
  const ExprId v = p.add({p.mul({half, p.pow(n, two)}), p.mul({half, n})});
  const std::string definite = lean::sum_certificate({k, k, true, zero, n, g, v}, p).value();
  EXPECT_EQ(definite, golden("sum_definite_0_n.lean"));
  expect_clean(definite, {"n"});
  // An upper bound named like a library constant is no variable.
  const ExprId range = p.symbol("range", Domain::Integer), m = p.symbol("m", Domain::Integer);
  // Each bound gets its own correct closed form, so the calls for range and m differ in nothing
  // but the name, and a wrong value cannot be the cause of the refusal.
  const auto value_at = [&](ExprId hi) { return p.add({p.mul({half, p.pow(hi, two)}), p.mul({half, hi})}); };
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, range, g, value_at(range)}, p).value(), "");
  EXPECT_NE(lean::sum_certificate({k, k, true, zero, m, g, value_at(m)}, p).value(), "");
}

TEST(LeanSum, ReciprocalSummands) {
  ExprPool p;
  const ExprId one = p.integer_i64(1), m1 = p.integer_i64(-1), ten = p.integer_i64(10), zero = p.integer_i64(0);
  const ExprId v = p.rational_i32(10, 11);
  const ExprId k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  const ExprId kinv = p.pow(k, m1);
  const ExprId f = p.mul({kinv, p.pow(p.add({one, k}), m1)});
  // With G(k) = -1/k the step G(k+1) - G(k) is 1/k - 1/(k+1) = 1/(k(k+1)). Summed from 1 to 10
  // this gives G(11) - G(1) = -1/11 + 1 = 10/11, the value v.
  const ExprId g = p.mul({m1, kinv});
  const std::string text = lean::sum_certificate({f, k, true, one, ten, g, v}, p).value();
  EXPECT_EQ(text, golden("sum_definite_1_10.lean"));
  expect_clean(text);
  // 1/(k(k+1)) has no certificate as an indefinite sum or from 0, but has one
  // from 1 to n.
  EXPECT_EQ(lean::sum_certificate({f, k, false, 0, 0, g, std::nullopt}, p).value(), "");
  const ExprId vn = p.add({one, p.mul({m1, p.pow(p.add({one, n}), m1)})});
  // At k = 0 the telescoping step is false in Lean, where the inverse of 0 is 0: the summand is 0
  // but G(1) - G(0) is -1. So a lower bound of 0 must be refused, and so must the indefinite form,
  // which carries no condition on k.
  EXPECT_EQ(lean::sum_certificate({f, k, true, zero, n, g, vn}, p).value(), "");
  const std::string from_one = lean::sum_certificate({f, k, true, one, n, g, vn}, p).value();
  EXPECT_NE(from_one.find("example (n : ℕ) :"), std::string::npos);
  // The step is proved only for indices inside the range, so the rewriting under the sum must hand
  // the membership proof hk to hΔ. Without it k could be 0.
  EXPECT_NE(from_one.find("sum_congr rfl fun k hk => (hΔ k hk).symm"), std::string::npos);
  expect_clean(from_one, {"n"});
}

TEST(LeanSum, ExponentialsBoundsAndRefusals) {
  ExprPool p;
  const ExprId two = p.integer_i64(2), m1 = p.integer_i64(-1), zero = p.integer_i64(0), ten = p.integer_i64(10);
  const ExprId k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  const ExprId two_k = p.pow(two, k);
  // The power 2^k is its own antidifference: 2^(k+1) - 2^k = 2^k, for example 16 - 8 = 8 at k = 3.
  // The proof needs pow_succ to split the exponent k + 1.
  const std::string geo = lean::sum_certificate({two_k, k, false, 0, 0, two_k, std::nullopt}, p).value();
  EXPECT_NE(geo.find("\n  try rw [pow_succ]\n"), std::string::npos);
  EXPECT_NE(geo.find("\n    simp [G, pow_succ]\n"), std::string::npos);
  expect_clean(geo);
  const ExprId half_k = p.pow(p.rational_i32(1, 2), k);
  // The antidifference -2·(1/2)^k is correct, for at k = 1 the step is -1/2 + 1 = 1/2. The refusal
  // is thus about which powers the writer handles, not about the mathematics.
  EXPECT_EQ(lean::sum_certificate({half_k, k, false, 0, 0, p.mul({m1, two, half_k}), std::nullopt}, p).value(), "");
  // A summand that is not arithmetic in k.
  EXPECT_EQ(lean::sum_certificate({p.func("sin", {k}), k, false, 0, 0, k, std::nullopt}, p).value(), "");
  EXPECT_EQ(lean::sum_certificate({p.add({k, n}), k, false, 0, 0, k, std::nullopt}, p).value(), "");
  // Bounds: lower bound 2 with a symbolic upper bound has no telescoping
  // proof; with 10 it does.
  const ExprId g = p.add({p.mul({p.rational_i32(1, 2), p.pow(k, two)}), p.mul({p.rational_i32(-1, 2), k})});
  EXPECT_EQ(lean::sum_certificate({k, k, true, two, n, g, n}, p).value(), "");
  // The value is G(11) - G(2) = 55 - 1 = 54, the sum of 2 to 10.
  const std::string from_two = lean::sum_certificate({k, k, true, two, ten, g, p.integer_i64(54)}, p).value();
  // A range starting at 2 is shifted to start at 0 by using G(2 + i). It has 10 - 2 + 1 = 9 terms,
  // so the shifted sum ends at G(2 + 9) = G(11).
  EXPECT_NE(from_two.find("    convert sum_range_sub (fun i => G (2 + i)) 9 using 1\n"), std::string::npos);
  expect_clean(from_two);
  EXPECT_EQ(lean::sum_certificate({k, k, true, ten, two, g, zero}, p).value(), "");  // lo > hi
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, p.infinity(), g, zero}, p).value(), "");
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, p.add({n, p.infinity()}), g, zero}, p).value(), "");
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, n, g, std::nullopt}, p).value(), "");  // no value
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, n, g, k}, p).value(), "");  // a value in the index
  // An upper bound named like a name the theorem binds.
  const ExprId big_g = p.symbol("G", Domain::Integer);
  // The theorem names its antidifference G, as the simp [G, pow_succ] line above shows, so a bound
  // called G would be captured by it.
  EXPECT_EQ(lean::sum_certificate({k, k, true, zero, big_g, g, big_g}, p).value(), "");
}

TEST(LeanSum, TheTelescopingTheoremHasAProofOfEveryStepOrNothing) {
  using lean::SumBound;
  // The strings are placed in the theorem as given, so this test needs no pool. A SumBound holds
  // either a number or the name of a symbol.
  const std::string from_one = lean::telescoping_sum_theorem("G", "F", "C", "k", SumBound{int64_t{1}}, SumBound{int64_t{10}}, false, false);
  EXPECT_NE(from_one.find("G 11 - G 1"), std::string::npos);
  // From 1 to 10 there are 10 terms, and the shift i + 1 turns G 1 and G 11 into the two ends of a
  // range starting at 0.
  EXPECT_NE(from_one.find("convert sum_range_sub (fun i => G (i + 1)) 10 using 1"), std::string::npos);
  const std::string from_zero = lean::telescoping_sum_theorem("G", "F", "C", "k", SumBound{int64_t{0}}, SumBound{"n"}, false, false);
  EXPECT_NE(from_zero.find("example (n : ℕ) :\n    ∑ k ∈ Icc (0 : ℕ) n, F = C := by"), std::string::npos);
  // From 0 no shift is needed, so sum_range_sub closes the goal directly. The closed interval from
  // 0 to n has n + 1 terms, hence the argument.
  EXPECT_NE(from_zero.find("    exact sum_range_sub G ((n + 1))\n"), std::string::npos);
  EXPECT_NE(from_zero.find("G (n + 1) - G 0"), std::string::npos);
  // Nothing proves the telescoping step from 2 to n, or from a symbolic
  // lower bound: no theorem at all rather than one with an empty proof.
  EXPECT_EQ(lean::telescoping_sum_theorem("G", "F", "C", "k", SumBound{int64_t{2}}, SumBound{"n"}, false, false), "");
  EXPECT_EQ(lean::telescoping_sum_theorem("G", "F", "C", "k", SumBound{"m"}, SumBound{"n"}, false, false), "");
  // A numeric bound is incremented while the text is written. A symbolic one becomes a
  // parenthesised sum, so that it can stand as a function argument, as in G (n + 1).
  EXPECT_EQ(lean::successor_text(SumBound{int64_t{9}}), "10");
  EXPECT_EQ(lean::successor_text(SumBound{"n"}), "(n + 1)");
}

// --- products -------------------------------------------------------------------------------

TEST(LeanProduct, FactorialOnly) {
  ExprPool p;
  const ExprId k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  const ExprId one = p.integer_i64(1);
  const std::string text = lean::product_certificate(k, k, one, n, p).value();
  EXPECT_EQ(text, golden("product_factorial.lean"));
  expect_clean(text, {"n"});
  const std::string comment = "-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n";
  // The size counts bytes: the line has 65 characters including the newline, and the product sign
  // takes three bytes in UTF-8.
  EXPECT_EQ(comment.size(), 67u);
  // A numeric upper bound needs no variable, so the example has no binder and the number itself
  // goes to Nat.factorial and to the lemma.
  const std::string five = lean::product_certificate(k, k, one, p.integer_i64(5), p).value();
  EXPECT_NE(five.find("\nexample : ∏ k ∈ Icc (1 : ℕ) 5, k = Nat.factorial 5 := by\n"), std::string::npos);
  EXPECT_TRUE(five.ends_with("exact prod_Ico_id_eq_factorial 5\n"));
  expect_clean(five);
  // The comment keeps the letters k and n whatever the names.
  const ExprId j = p.symbol("j", Domain::Integer), m = p.symbol("m", Domain::Integer);
  EXPECT_NE(lean::product_certificate(j, j, one, m, p).value().find(comment), std::string::npos);
  // Only a lower bound of exactly 1 is accepted. The product from 2 also equals n! for n ≥ 1, but
  // it is not the statement the lemma proves.
  for (ExprId lo : {p.integer_i64(0), p.integer_i64(2), n}) EXPECT_EQ(lean::product_certificate(k, k, lo, n, p).value(), "");
  // With the upper bound 0 the product is empty and equals 0! = 1, yet no certificate is written
  // for it.
  EXPECT_EQ(lean::product_certificate(k, k, one, p.integer_i64(0), p).value(), "");
  EXPECT_EQ(lean::product_certificate(k, k, one, p.pi(), p).value(), "");
  EXPECT_EQ(lean::product_certificate(k, k, one, p.symbol("pi", Domain::Integer), p).value(), "");  // Real.pi
  EXPECT_EQ(lean::product_certificate(k, k, one, p.infinity(), p).value(), "");
  EXPECT_EQ(lean::product_certificate(p.add({k, one}), k, one, n, p).value(), "");
}

// --- limits -------------------------------------------------------------------------------------

TEST(LeanLimit, TextbookLimits) {
  ExprPool p;
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1), m1 = p.integer_i64(-1);
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId inf = p.infinity();
  const ExprId sinx = p.func("sin", {x});
  const ExprId xinv = p.pow(x, m1);
  // The arguments are function, variable, point and claimed limit. This writer returns the text
  // itself, so there is no value() call, and an empty string again means a refusal.
  const std::string sinc = lean::limit_certificate(p.mul({sinx, xinv}), x, zero, one, p);
  EXPECT_EQ(sinc, golden("limit_sinc.lean"));
  expect_clean(sinc, {"x"});
  const std::string quartic = lean::limit_certificate(p.pow(x, p.integer_i64(4)), x, inf, inf, p);
  EXPECT_EQ(quartic, golden("limit_power.lean"));
  expect_clean(quartic, {"x"});

  const ExprId exp_neg = p.func("exp", {p.mul({m1, x})});
  const std::string decay = lean::limit_certificate(exp_neg, x, inf, zero, p);
  EXPECT_NE(decay.find(") Filter.atTop (nhds (0 : ℝ)) :=\n  tendsto_exp_neg_atTop_nhds_zero\n"), std::string::npos);
  expect_clean(decay, {"x"});
  const std::string cubic = lean::limit_certificate(p.mul({p.pow(x, p.integer_i64(3)), exp_neg}), x, inf, zero, p);
  EXPECT_NE(cubic.find("tendsto_pow_mul_exp_neg_atTop_nhds_zero 3\n"), std::string::npos);
  // The limit is still 0 and the shape is that of the cubic above, so it is the size of the
  // exponent that makes the writer refuse.
  EXPECT_EQ(lean::limit_certificate(p.mul({p.pow(x, p.integer_i64(65)), exp_neg}), x, inf, zero, p), "");
  // This is (1 + 2/x)^x, whose limit is exp(2). The constant 2 has to be read out of the sum and
  // passed to the lemma.
  const ExprId compound = p.pow(p.add({one, p.mul({p.integer_i64(2), xinv})}), x);
  const std::string ci = lean::limit_certificate(compound, x, inf, p.func("exp", {p.integer_i64(2)}), p);
  EXPECT_NE(ci.find("tendsto_one_plus_div_rpow_exp (2 : ℝ)"), std::string::npos);
  expect_clean(ci, {"x"});
  // The claimed limit is compared with the constant found in the function: exp(3) does not match
  // the 2 in (1 + 2/x)^x.
  EXPECT_EQ(lean::limit_certificate(compound, x, inf, p.func("exp", {p.integer_i64(3)}), p), "");
  EXPECT_EQ(lean::limit_certificate(xinv, x, inf, one, p), "");
  expect_clean(lean::limit_certificate(xinv, x, inf, zero, p), {"x"});
  expect_clean(lean::limit_certificate(p.func("exp", {x}), x, inf, inf, p), {"x"});
  expect_clean(lean::limit_certificate(x, x, inf, inf, p), {"x"});
  // The lemma is about one point: the same shape elsewhere is another limit.
  EXPECT_EQ(lean::limit_certificate(p.pow(x, p.integer_i64(2)), x, p.mul({m1, inf}), inf, p), "");
  // At infinity sin(x)/x tends to 0, so the value 1, which is right at 0, would be a false claim
  // here.
  EXPECT_EQ(lean::limit_certificate(p.mul({sinx, xinv}), x, inf, one, p), "");
  // The limit 0 belongs to the point infinity. Near 0 the function 1/x is unbounded.
  EXPECT_EQ(lean::limit_certificate(xinv, x, zero, zero, p), "");
  // The point label does not follow the variable's name.
  const ExprId t = p.symbol("t", Domain::Real);
  const std::string named = lean::limit_certificate(p.pow(t, p.integer_i64(2)), t, inf, inf, p);
  EXPECT_NE(named.find("-- Filter.Tendsto certificate: lim_{x→+∞} f(x) = +∞\n"), std::string::npos);
  // The bound variable in the Lean statement does follow the name, unlike the x in the comment
  // line.
  EXPECT_NE(named.find("fun (t : ℝ) => ((t : ℝ)) ^ (2 : ℕ)"), std::string::npos);
}

// The term walks of the sum writer poll the budget (once every 4096 nodes)
// and answer a stop as the error, never as "no term".
TEST(LeanSubstituted, TermWalksAnswerTheStop) {
  ExprPool p;
  const ExprId k = p.symbol("k", Domain::Integer);
  // 1100 terms c_i·k^i (a real term) and 2100 terms c_i·k (a natural-number
  // term): above 4096 nodes each.
  std::vector<ExprId> powers, multiples;
  for (int64_t i = 1; i <= 2100; ++i) {
    // The coefficients run from 5001 to 7100, so they differ from one another and from the
    // exponents 1 to 1100, and no two terms are the same expression. A power term has about five
    // nodes and a multiple three, giving about 5500 and 6300 nodes, both above the 4096 needed for
    // a poll.
    const ExprId c = p.integer_i64(i + 5000);
    if (i <= 1100) powers.push_back(p.mul({c, p.pow(k, p.integer_i64(i))}));
    multiples.push_back(p.mul({c, k}));
  }
  const ExprId real = p.add(powers), nat = p.add(multiples);
  // Both terms must exist without a limit. Otherwise a later failure could come from an
  // unsupported expression instead of the budget.
  ASSERT_TRUE(lean::real_term_with(real, k, "t", p).value());
  ASSERT_TRUE(lean::nat_term_with(nat, k, "t", p).value());
  // Success maps to nullopt even if the result holds no term, so a walk that turned a stop into
  // "no term" would be reported as not refusing.
  const auto refusal = [](const lean::CheckedTerm& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"real_term_with", [&] { return refusal(lean::real_term_with(real, k, "t", p)); }},
      {"real_term_or_variable", [&] { return refusal(lean::real_term_or_variable(real, k, "t", p)); }},
      {"nat_term_with", [&] { return refusal(lean::nat_term_with(nat, k, "t", p)); }},
  };
  // Each call is made anew by its lambda for every way of stopping, and each must come back with
  // the budget error.
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::certificates_test

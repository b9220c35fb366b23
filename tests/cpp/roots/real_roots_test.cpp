// Real-root isolation: the fixed interval lists, roots far from the origin
// and in tight clusters, random, Mignotte, Wilkinson and Chebyshev
// polynomials checked against an independent Sturm count (each returned
// interval holds exactly one root, and the intervals hold all of them), the
// refinement to balls, and the budget stop.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "../support/budget_stops.h"
#include "flint/poly_raw.h"
#include "kernel/pool.h"
#include "roots/real_roots.h"

namespace tessaryn::real_roots {
namespace {

// The answer of taylor_shift_one.
using Shifted = std::expected<FlintPoly, budget::BudgetError>;

Rational r(long n, long d = 1) { return Rational(n, d); }

FlintPoly from(std::vector<long> c) {
  std::vector<int64_t> v(c.begin(), c.end());
  return FlintPoly::from_i64s(v);
}
FlintPoly prod(std::vector<FlintPoly> fs) {
  FlintPoly p = FlintPoly::constant_i64(1);
  for (const FlintPoly& f : fs) p = FlintPoly::mul(p, f);
  return p;
}
FlintPoly linear(const Integer& root) { return FlintPoly::from_integers(std::vector<Integer>{-root, Integer(1)}); }

// --- an independent real-root count: a Sturm sequence over Z in FLINT --------------
//
// s0 = the square-free part, s1 = s0', s_{k+1} = -prem(s_{k-1}, s_k) made
// positive-proportional to the true negated remainder (the pseudo-remainder
// carries lc(s_k)^d) and primitive.

class Sturm {
 public:
  explicit Sturm(const FlintPoly& p) {
    fmpz_poly_t f, d, g;
    fmpz_poly_init(f);
    fmpz_poly_init(d);
    fmpz_poly_init(g);
    fmpz_poly_set(f, flint::raw(p));
    fmpz_poly_derivative(d, f);
    fmpz_poly_gcd(g, f, d);
    fmpz_poly_div(f, f, g);  // the square-free part
    fmpz_poly_derivative(d, f);
    push(f);
    while (!fmpz_poly_is_zero(d)) {
      push(d);
      ulong e = 0;
      fmpz_poly_pseudo_rem(g, &e, f, d);
      const fmpz* lc = fmpz_poly_lead(d);
      const bool flip = fmpz_sgn(lc) < 0 && (e % 2 == 1);
      if (!flip) fmpz_poly_neg(g, g);
      // Divide by the (positive) content, keeping the signs.
      fmpz_t c;
      fmpz_init(c);
      fmpz_poly_content(c, g);
      if (fmpz_cmp_ui(c, 1) > 0) fmpz_poly_scalar_divexact_fmpz(g, g, c);
      fmpz_clear(c);
      fmpz_poly_swap(f, d);
      fmpz_poly_swap(d, g);
    }
    fmpz_poly_clear(f);
    fmpz_poly_clear(d);
    fmpz_poly_clear(g);
  }
  // Sign changes of the sequence at q.
  int changes(const Rational& x) const {
    fmpq_t xx, v;
    fmpq_init(xx);
    fmpq_init(v);
    fmpq_set_mpq(xx, x.get());
    int last = 0, n = 0;
    for (const FlintPoly& e : seq_) {
      fmpz_poly_evaluate_fmpq(v, flint::raw(e), xx);
      const int s = fmpq_sgn(v);
      if (s == 0) continue;
      if (last != 0 && s != last) ++n;
      last = s;
    }
    fmpq_clear(xx);
    fmpq_clear(v);
    return n;
  }
  // Distinct roots in (a, b].
  int count(const Rational& a, const Rational& b) const { return changes(a) - changes(b); }

 private:
  void push(const fmpz_poly_t p) {
    seq_.emplace_back();
    fmpz_poly_set(flint::raw(seq_.back()), p);
  }
  std::vector<FlintPoly> seq_;
};

// A bound above every |root|: 1 + max |a_i / a_n| (Cauchy).
Rational cauchy(const FlintPoly& p) {
  Rational m;
  const Integer lc = p.leading_coeff().abs();
  for (int64_t i = 0; i < p.degree(); ++i) m = std::max(m, Rational(p.coeff(static_cast<uint64_t>(i)).abs(), lc));
  return m + r(1);
}

// Every interval holds exactly one root, they do not overlap, and together
// they hold all real roots.
void check_against_sturm(const FlintPoly& p, const std::vector<RootInterval>& roots, const char* what) {
  const Sturm s(p);
  const Rational B = cauchy(p);
  EXPECT_EQ(static_cast<int>(roots.size()), s.count(-B, B)) << what;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const RootInterval& iv = roots[i];
    EXPECT_LE(iv.lo, iv.hi) << what;
    if (iv.is_point()) {
      EXPECT_TRUE(p.eval_rational(iv.lo).is_zero()) << what << " point " << iv.lo.to_string();
    } else {
      const bool lo_root = p.eval_rational(iv.lo).is_zero();
      // (lo, hi) holds one root; an end that is a root is a listed point.
      EXPECT_EQ(s.count(iv.lo, iv.hi) - (p.eval_rational(iv.hi).is_zero() ? 1 : 0), 1) << what << " #" << i;
      if (lo_root) {
        bool listed = false;
        for (const RootInterval& o : roots) listed = listed || (o.is_point() && o.lo == iv.lo);
        EXPECT_TRUE(listed) << what;
      }
    }
    if (i + 1 < roots.size()) EXPECT_LE(iv.hi, roots[i + 1].lo) << what << " overlap at #" << i;
  }
}

std::vector<RootInterval> iso(const FlintPoly& p) {
  auto res = isolate(p);
  EXPECT_TRUE(res.has_value());
  return res ? *res : std::vector<RootInterval>{};
}

TEST(RealRoots, FixedIntervalLists) {
  struct Case {
    const char* what;
    FlintPoly p;
    std::vector<RootInterval> want;
  };
  const Case cases[] = {
      {"x^2 - 4", from({-4, 0, 1}), {{r(-2), r(-2)}, {r(2), r(2)}}},
      {"x^2 - 2", from({-2, 0, 1}), {{r(-3, 2), r(-1)}, {r(1), r(3, 2)}}},
      {"(x-1)^2 (x+3)", prod({from({-1, 1}), from({-1, 1}), from({3, 1})}), {{r(-3), r(-3)}, {r(1), r(1)}}},
      {"x^3 - x", from({0, -1, 0, 1}), {{r(-1), r(-1)}, {r(0), r(0)}, {r(1), r(1)}}},
      {"(x^2-2)(x-1)", prod({from({-2, 0, 1}), from({-1, 1})}), {{r(-3, 2), r(-1)}, {r(1), r(1)}, {r(1), r(2)}}},
      {"(3x-1)(5x+2)(x-7)", prod({from({-1, 3}), from({2, 5}), from({-7, 1})}),
       {{r(-2, 5), r(-2, 5)}, {r(1, 3), r(1, 3)}, {r(7), r(7)}}},
      {"2x - 1", from({-1, 2}), {{r(1, 2), r(1, 2)}}},
      {"x - 300000", from({-300000, 1}), {{r(300000), r(300000)}}},
      {"-x^2 + 4 (negative leading coefficient)", from({4, 0, -1}), {{r(-2), r(-2)}, {r(2), r(2)}}},
      {"x^2 + 1", from({1, 0, 1}), {}},
      {"7", from({7}), {}},
  };
  for (const Case& c : cases) {
    const std::vector<RootInterval> got = iso(c.p);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].lo, c.want[i].lo) << c.what << " #" << i;
      EXPECT_EQ(got[i].hi, c.want[i].hi) << c.what << " #" << i;
    }
  }
  auto zero = isolate(FlintPoly());
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), RealRootError::Kind::ZeroPolynomial);
  EXPECT_EQ(zero.error().code(), "E-ROOT-002");
  EXPECT_EQ(zero.error().message(), "zero polynomial has infinitely many roots (E-ROOT-002)");
}

TEST(RealRoots, RootsFarOutAreAllFound) {
  // Beyond the reach of a sign search capped at half a million, and
  // clusters that no sign change between powers of two reveals.
  const Integer M(1000000);
  const Integer E30 = [] {
    Integer t(1);
    for (int k = 0; k < 30; ++k) t *= Integer(10);
    return t;
  }();
  struct Case {
    const char* what;
    FlintPoly p;
    std::size_t count;
  };
  const Case cases[] = {
      {"x - 10^6", linear(M), 1},
      {"(x - 10^6)(x - 10^6 - 1)", prod({linear(M), linear(M + Integer(1))}), 2},
      {"(x - 10^6)(x + 10^6 + 3)", prod({linear(M), linear(-(M + Integer(3)))}), 2},
      {"x - 10^30", linear(E30), 1},
      {"(x - 10^30)(x - 10^30 - 1)(x - 7)", prod({linear(E30), linear(E30 + Integer(1)), linear(Integer(7))}), 3},
      {"x^2 - 10^30 - 1", FlintPoly::from_integers(std::vector<Integer>{-(E30 + Integer(1)), Integer(0), Integer(1)}), 2},
      {"(x^2 - 2)(3x - 10^30)", prod({from({-2, 0, 1}), FlintPoly::from_integers(std::vector<Integer>{-E30, Integer(3)})}),
       3},
  };
  for (const Case& c : cases) {
    const std::vector<RootInterval> got = iso(c.p);
    EXPECT_EQ(got.size(), c.count) << c.what;
    check_against_sturm(c.p, got, c.what);
  }
  EXPECT_EQ(iso(linear(M))[0].lo, Rational(M));
  EXPECT_EQ(iso(linear(E30))[0].lo, Rational(E30));
}

// Roots of many thousand bits, repeated and not: the far root comes back as
// the exact point, with the others, whatever route the square-free part and
// the shifts towards the far root take.
TEST(RealRoots, RootsOfManyThousandBitsAreExact) {
  const auto two_to = [](unsigned k) {
    Integer t(1);
    mpz_mul_2exp(t.get(), t.get(), k);
    return t;
  };
  const auto power = [](const FlintPoly& f, unsigned m) {
    FlintPoly p = FlintPoly::constant_i64(1);
    for (unsigned i = 0; i < m; ++i) p = FlintPoly::mul(p, f);
    return p;
  };
  struct Case {
    unsigned k;  // the far root is -(2^k + 1) or 2^k + 3
    unsigned m;  // its multiplicity
    bool negative;
  };
  for (const Case& c : {Case{3000, 1, true}, Case{3000, 4, true}, Case{20000, 10, true}, Case{5000, 2, false},
                        Case{5000, 1, false}}) {
    const Integer far = c.negative ? -(two_to(c.k) + Integer(1)) : two_to(c.k) + Integer(3);
    // (x - far)^m (x - 1) for a negative far root; (x - far)^m (x + 5) (x^2 - 2) for a positive one.
    const FlintPoly p = c.negative ? prod({power(linear(far), c.m), from({-1, 1})})
                                   : prod({power(linear(far), c.m), from({5, 1}), from({-2, 0, 1})});
    const std::string what = "k " + std::to_string(c.k) + " m " + std::to_string(c.m);
    const std::vector<RootInterval> got = iso(p);
    if (c.negative) {
      ASSERT_EQ(got.size(), 2u) << what;
      EXPECT_EQ(got[0].lo, Rational(far)) << what;
      EXPECT_EQ(got[0].hi, Rational(far)) << what;
      EXPECT_EQ(got[1].lo, r(1)) << what;
      EXPECT_EQ(got[1].hi, r(1)) << what;
      continue;
    }
    ASSERT_EQ(got.size(), 4u) << what;
    EXPECT_EQ(got[0].lo, r(-5)) << what;
    EXPECT_EQ(got[0].hi, r(-5)) << what;
    // -sqrt 2 and sqrt 2, each inside its own interval.
    for (int i : {1, 2}) {
      const Rational lo = i == 1 ? -got[i].hi : got[i].lo, hi = i == 1 ? -got[i].lo : got[i].hi;
      EXPECT_TRUE(lo.sign() >= 0 && lo * lo < r(2) && r(2) < hi * hi && hi < r(2)) << what << " #" << i;
    }
    EXPECT_EQ(got[3].lo, Rational(far)) << what;
    EXPECT_EQ(got[3].hi, Rational(far)) << what;
  }
}

TEST(RealRoots, RandomMignotteWilkinsonAndChebyshev) {
  std::mt19937_64 rng(42);
  for (int t = 0; t < 30; ++t) {
    const int n = 5 + static_cast<int>(rng() % 60);
    std::vector<Integer> c;
    for (int i = 0; i <= n; ++i) c.emplace_back(static_cast<long>(rng() % (1u << 21)) - (1L << 20));
    if (c.back().is_zero()) c.back() = Integer(1);
    const FlintPoly p = FlintPoly::from_integers(c);
    check_against_sturm(p, iso(p), "random");
  }
  // Random products with repeated and rational roots.
  for (int t = 0; t < 20; ++t) {
    std::vector<FlintPoly> fs;
    for (int k = 0; k < 4; ++k) {
      const long a = static_cast<long>(rng() % 21) - 10, b = 1 + static_cast<long>(rng() % 5);
      fs.push_back(from({a, b}));
      if (k % 2 == 0) fs.push_back(from({a, 0, b}));
    }
    fs.push_back(fs[0]);
    const FlintPoly p = prod(fs);
    check_against_sturm(p, iso(p), "random product");
  }
  // Mignotte: x^n - 2 (a x - 1)^2, two roots closer than a^-(n+2)/2.
  for (int n : {8, 15, 24, 40}) {
    for (long a : {10L, 100L, 1000L}) {
      FlintPoly p = FlintPoly::sub(FlintPoly::monomial(Integer(1), static_cast<uint64_t>(n)),
                                   FlintPoly::mul(FlintPoly::constant_i64(2), FlintPoly::mul(from({-1, a}), from({-1, a}))));
      const std::vector<RootInterval> got = iso(p);
      check_against_sturm(p, got, "mignotte");
      EXPECT_GE(got.size(), 2u);
    }
  }
  // Wilkinson: (x - 1) ... (x - 20) gives the twenty points.
  std::vector<FlintPoly> w;
  for (long k = 1; k <= 20; ++k) w.push_back(from({-k, 1}));
  const FlintPoly W = prod(w);
  const std::vector<RootInterval> wr = iso(W);
  ASSERT_EQ(wr.size(), 20u);
  for (long k = 1; k <= 20; ++k) EXPECT_EQ(wr[static_cast<std::size_t>(k - 1)].lo, r(k));
  // A perturbed Wilkinson polynomial and a shifted one with roots k/3.
  const FlintPoly W1 = FlintPoly::add(W, FlintPoly::monomial(Integer(1), 19));
  check_against_sturm(W1, iso(W1), "perturbed wilkinson");
  std::vector<FlintPoly> w3;
  for (long k = -10; k <= 10; ++k) w3.push_back(from({-k, 3}));
  check_against_sturm(prod(w3), iso(prod(w3)), "roots k/3");
  // Chebyshev T_n: n distinct irrational roots in (-1, 1).
  FlintPoly t0 = from({1}), t1 = from({0, 1});
  for (int n = 2; n <= 40; ++n) {
    FlintPoly t2 = FlintPoly::sub(FlintPoly::mul(from({0, 2}), t1), t0);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  const std::vector<RootInterval> cr = iso(t1);
  EXPECT_EQ(cr.size(), 40u);
  check_against_sturm(t1, cr, "chebyshev");
}

TEST(RealRoots, ConversionFromExpressions) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  // x^2 - 1/4: rational coefficients are cleared, the roots stay.
  const ExprId e = pool.add({pool.pow(x, pool.integer_i32(2)), pool.rational_i32(-1, 4)});
  auto got = real_roots(e, x, pool);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].lo, r(-1, 2));
  EXPECT_EQ((*got)[1].hi, r(1, 2));
  auto bad = real_roots(pool.mul({x, y}), x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-ROOT-001");
  EXPECT_EQ(bad.error().message().rfind("not a polynomial: ", 0), 0u);
}

// A polynomial written with negative powers of constants (x * 3^-1) is read
// as a fraction with a constant denominator: under every step limit that
// reading and the isolation answer the unstopped intervals or the stop,
// never "not a polynomial".
TEST(RealRoots, TheFractionReadingAnswersTheRootsOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId third = pool.pow(pool.integer_i32(3), pool.integer_i32(-1));
  std::vector<ExprId> factors;
  for (int k = 1; k <= 12; ++k)
    factors.push_back(pool.add({pool.mul({x, third}), pool.rational_i32(-k, 7)}));
  const ExprId e = pool.mul(std::move(factors));
  const auto same = [](const std::vector<RootInterval>& a, const std::vector<RootInterval>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].lo != b[i].lo || a[i].hi != b[i].hi) return false;
    return true;
  };
  const auto roots = real_roots(e, x, pool);
  ASSERT_TRUE(roots) << roots.error().message();
  EXPECT_EQ(roots->size(), 12u);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(60, [&] { return real_roots(e, x, pool); }, same), 0);
}

// Whether the ball's exact interval [mid - rad, mid + rad] contains the root
// of p inside (lo, hi): p changes sign across the ball's ends.
bool ball_brackets(const ArbBall& b, const FlintPoly& p) {
  Rational mid, rad;
  mpfr_get_q(mid.get(), b.mid().get());
  mpfr_get_q(rad.get(), b.rad().get());
  const Rational a = mid - rad, c = mid + rad;
  return p.eval_rational(a).sign() * p.eval_rational(c).sign() <= 0;
}

TEST(RealRoots, RefinementToBalls) {
  const FlintPoly p = from({-2, 0, 1});
  const ArbBall b = refine(p, {r(1), r(3, 2)}, 53);
  EXPECT_EQ(b.prec(), 53u);
  EXPECT_TRUE(ball_brackets(b, p));
  EXPECT_LT(mpfr_get_d(b.rad().get(), MPFR_RNDU), 1e-15);
  EXPECT_NEAR(mpfr_get_d(b.mid().get(), MPFR_RNDN), 1.4142135623730951, 1e-15);
  // A higher precision keeps its own bits and a tighter radius.
  const ArbBall b200 = refine(p, {r(1), r(3, 2)}, 200);
  EXPECT_EQ(b200.prec(), 200u);
  EXPECT_TRUE(ball_brackets(b200, p));
  // A precision below 53 is raised to 53.
  EXPECT_EQ(refine(p, {r(1), r(2)}, 10).prec(), 53u);
  // Point intervals give radius 0; endpoints of one sign give the interval.
  const ArbBall point = refine(p, {r(2), r(2)}, 53);
  EXPECT_TRUE(point.rad().is_zero());
  EXPECT_EQ(mpfr_get_d(point.mid().get(), MPFR_RNDN), 2.0);
  const ArbBall same = refine(p, {r(2), r(3)}, 53);
  EXPECT_EQ(mpfr_get_d(same.mid().get(), MPFR_RNDN), 2.5);
  EXPECT_EQ(mpfr_get_d(same.rad().get(), MPFR_RNDN), 0.5);
  // The zero polynomial gives the point ball at lo; a root at an end gives it.
  EXPECT_TRUE(refine(FlintPoly(), {r(1), r(2)}, 53).rad().is_zero());
  EXPECT_EQ(mpfr_get_d(refine(from({-2, 1}), {r(1), r(2)}, 53).mid().get(), MPFR_RNDN), 2.0);
  // Every interval of a random polynomial refines to a bracketing ball.
  std::mt19937_64 rng(8);
  for (int t = 0; t < 10; ++t) {
    std::vector<Integer> c;
    for (int i = 0; i <= 25; ++i) c.emplace_back(static_cast<long>(rng() % 2001) - 1000);
    const FlintPoly q = FlintPoly::from_integers(c);
    for (const RootInterval& iv : iso(q)) EXPECT_TRUE(ball_brackets(refine(q, iv, 80), q));
  }
  // A midpoint outside the double range: radius +inf.
  const ArbBall huge = interval_to_ball(Rational(Integer::pow2(2000)), Rational(Integer::pow2(2000)), 53);
  EXPECT_TRUE(huge.rad().is_inf());
}

TEST(RealRoots, HelpersAndBounds) {
  EXPECT_EQ(taylor_shift_one(from({0, 0, 1})), Shifted(from({1, 2, 1})));
  EXPECT_EQ(reflect(from({1, 2, 3, 4})), from({1, -2, 3, -4}));
  EXPECT_EQ(primitive_part(from({6, -9, 12})), from({2, -3, 4}));
  EXPECT_EQ(int_poly_gcd(from({-2, 0, 2}), from({2, 2})), from({1, 1}));
  EXPECT_EQ(eval_at_int(from({1, 1, 1}), 10), Integer(111));
  // 8 (x^2 - x/2 - 1/4) at 1/2 and 3/2: signs of q(1/2) and q(3/2).
  EXPECT_EQ(eval_homogeneous(from({-2, -4, 8}), Integer(1), Integer(2)).sign(), -1);
  EXPECT_EQ(eval_homogeneous(from({-2, -4, 8}), Integer(3), Integer(2)), Integer(40));
  // The bound lies above the largest positive root.
  for (long root : {1L, 7L, 1000L, 123456789L}) {
    const std::optional<int64_t> e = positive_root_bound_log2(from({-root, 1}));
    ASSERT_TRUE(e);
    EXPECT_GT(std::ldexp(1.0, static_cast<int>(*e)), static_cast<double>(root));
  }
  EXPECT_FALSE(positive_root_bound_log2(from({1, 2, 3})).has_value());
}

// The shift by one of long polynomials with wide coefficients, on both sides
// of the length below which it is one FLINT call, against FLINT's shift.
TEST(RealRoots, TheShiftByOneOfLongPolynomialsIsFlints) {
  flint_rand_t state;
  flint_randinit(state);
  for (const slong len : {127L, 128L, 129L, 255L, 600L, 1501L}) {
    for (const flint_bitcnt_t bits : {8UL, 300UL}) {
      FlintPoly q;
      fmpz_poly_struct* p = tessaryn::flint::raw(q);
      fmpz_poly_fit_length(p, len);
      for (slong i = 0; i < len; ++i) fmpz_randtest_not_zero(p->coeffs + i, state, bits);
      _fmpz_poly_set_length(p, len);
      FlintPoly want;
      fmpz_t one;
      fmpz_init_set_ui(one, 1);
      fmpz_poly_taylor_shift(tessaryn::flint::raw(want), p, one);
      fmpz_clear(one);
      EXPECT_EQ(taylor_shift_one(q), Shifted(want)) << len << " " << bits;
    }
  }
  flint_randclear(state);
}

// The shift of a long polynomial polls between its halves: a stop is its
// refusal, the one left pending, under every way of stopping it.
TEST(RealRoots, TheShiftByOneAnswersTheStop) {
  FlintPoly q;
  fmpz_poly_struct* p = tessaryn::flint::raw(q);
  const slong len = 1501;
  fmpz_poly_fit_length(p, len);
  for (slong i = 0; i < len; ++i) fmpz_set_si(p->coeffs + i, (i % 7) - 3 + (i == len - 1 ? 10 : 0));
  _fmpz_poly_set_length(p, len);
  _fmpz_poly_normalise(p);
  testing_support::expect_refusal_under_every_way(
      std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>>{
          {"taylor_shift_one", [&]() -> std::optional<budget::BudgetError> {
             auto r = taylor_shift_one(q);
             if (r) return std::nullopt;
             return r.error();
           }}});
}

TEST(RealRoots, TheIsolationStopsOnTheBudget) {
  std::vector<Integer> c;
  std::mt19937_64 rng(3);
  for (int i = 0; i <= 80; ++i) c.emplace_back(static_cast<long>(rng() % 2001) - 1000);
  const FlintPoly p = FlintPoly::from_integers(c);
  budget::take_refusal();
  budget::push_budget(budget::Budget{.max_steps = 2});
  auto got = isolate(p);
  budget::pop_budget();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), RealRootError::Kind::Stopped);
  EXPECT_EQ(got.error().code(), "E-BUDGET-002");
  ASSERT_TRUE(budget::take_refusal().has_value());
}

// Under every step limit the isolation of far roots (the shift search, the
// power-of-two shifts) and of irrational ones (the refinement) answers the
// unstopped intervals or the stop carrying the pending refusal.
TEST(RealRoots, EveryStepLimitGivesTheAnswerOrTheStop) {
  Integer far(1);
  mpz_mul_2exp(far.get(), far.get(), 700);
  const FlintPoly p = prod({linear(far + Integer(3)), linear(far + Integer(3)), from({-2, 0, 3}), from({5, 1})});
  const auto same = [](const std::vector<RootInterval>& a, const std::vector<RootInterval>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].lo != b[i].lo || a[i].hi != b[i].hi) return false;
    return true;
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, [&] { return isolate(p); }, same), 0);
}

}  // namespace
}  // namespace tessaryn::real_roots

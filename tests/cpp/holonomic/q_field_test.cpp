// The field Q(q)(q^n)(q^k), the q-term reader and the q-Zeilberger probe
// schedule: values checked at integer points, not by representation.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "holonomic/q_term.h"
#include "holonomic/q_zeilberger.h"

namespace tessaryn::qzeil::q_field_test {
namespace {

Rational r(long a, long b = 1) { return Rational(a, b); }

// f(q0) for a RatFn in q.
std::optional<Rational> at(const RatFn& f, const Rational& q0) { return RatFn::eval_at(f, q0); }

// q0^e exactly.
Rational qpow(const Rational& q0, long e) {
  Rational out(1, 1);
  const Rational b = e < 0 ? Rational(1, 1) / q0 : q0;
  for (long i = 0; i < (e < 0 ? -e : e); ++i) out = out * b;
  return out;
}

struct Env {
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QContext cx{pool, q, n, k};
  ExprId I(long v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId add(std::vector<ExprId> xs) { return pool.add(std::move(xs)); }
  ExprId mul(std::vector<ExprId> xs) { return pool.mul(std::move(xs)); }
};

TEST(QField, ReaderMonomialsAndValues) {
  Env e;
  // q^(2n + k - 1) at (n, k) = (2, 3) is q^6.
  auto m = q_frac_from_expr(e.pw(e.q, e.add({e.mul({e.I(2), e.n}), e.k, e.I(-1)})), e.cx);
  ASSERT_TRUE(m);
  auto v = QqnkFrac::eval(*m, 2, 3);
  ASSERT_TRUE(v);
  EXPECT_EQ(*at(*v, r(2, 3)), qpow(r(2, 3), 6));
  EXPECT_EQ(*m, *QqnkFrac::monomial(2, 1, -1));
  // (1 - q^(n+1))/(1 - q) at n = 3 is 1 + q + q^2 + q^3.
  auto f = q_frac_from_expr(
      e.mul({e.add({e.I(1), e.mul({e.I(-1), e.pw(e.q, e.add({e.n, e.I(1)}))})}),
             e.pw(e.add({e.I(1), e.mul({e.I(-1), e.q})}), e.I(-1))}),
      e.cx);
  ASSERT_TRUE(f);
  EXPECT_EQ(*at(*QqnkFrac::eval(*f, 3, 0), r(5, 7)), r(1) + r(5, 7) + qpow(r(5, 7), 2) + qpow(r(5, 7), 3));
  // Bare indices and large integer powers are not elements; large exponents of q are.
  EXPECT_FALSE(q_frac_from_expr(e.mul({e.pw(e.q, e.n), e.n}), e.cx));
  EXPECT_FALSE(q_frac_from_expr(e.pw(e.q, e.I(40)), e.cx));
  EXPECT_TRUE(q_frac_from_expr(e.pw(e.q, e.add({e.n, e.I(40)})), e.cx));
  EXPECT_EQ(*QqnkFrac::monomial(0, 0, 0), QqnkFrac::one());
  EXPECT_EQ(*at(*QqnkFrac::eval(*QqnkFrac::monomial(0, -2, 0), 0, 3), r(3)), qpow(r(3), -6));
}

TEST(QField, ShiftsPolesAndPowers) {
  // K/(1 - K) shifted in k is qK/(1 - qK): compare values at k = 2.
  const QqnkFrac K = *QqnkFrac::monomial(0, 1, 0);
  const QqnkFrac x = *QqnkFrac::div(K, QqnkFrac::sub(QqnkFrac::one(), K));
  auto s = QqnkFrac::shift_k(x, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(*at(*QqnkFrac::eval(*s, 0, 2), r(2, 3)), *at(*QqnkFrac::eval(x, 0, 3), r(2, 3)));
  EXPECT_EQ(s->den.leading_coeff(), QnkFrac::one());  // monic denominator
  // The n-shift moves N only.
  const QqnkFrac NK = QqnkFrac::mul(*QqnkFrac::monomial(1, 0, 0), K);
  auto t = QqnkFrac::shift_n(NK, 2);
  EXPECT_EQ(*at(*QqnkFrac::eval(*t, 1, 1), r(2, 3)), qpow(r(2, 3), 4));
  // 1/(1 - N K) has a pole at (0, 0) and the value 1/(1 - q^2) at (1, 1).
  const QqnkFrac y = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), NK));
  EXPECT_FALSE(QqnkFrac::eval(y, 0, 0));
  EXPECT_EQ(*at(*QqnkFrac::eval(y, 1, 1), r(2)), r(1) / (r(1) - r(4)));
  EXPECT_FALSE(QqnkFrac::recip(QqnkFrac::zero()));
  EXPECT_FALSE(QqnkFrac::pow(QqnkFrac::zero(), -1));
  EXPECT_EQ(*QqnkFrac::pow(y, 0), QqnkFrac::one());
  EXPECT_EQ(*at(*QqnkFrac::eval(*QqnkFrac::pow(y, -3), 1, 1), r(2)), (r(1) - r(4)) * (r(1) - r(4)) * (r(1) - r(4)));
  // Dense powers past the limit are refused, not built.
  EXPECT_FALSE(QqnkFrac::monomial(0, qfield::kMaxDenseExponent + 1, 0));
}

TEST(QField, DivisionStopsAtTheSizeCeiling) {
  qfield::q_field_stop() = {};
  // A coefficient of the dividend storing more than 6000 rationals.
  RatFn big = RatFn::from_poly(RatUniPoly(6001, Rational(1, 1)));
  QqnkPoly a{{QnkFrac::from_const(big), QnkFrac::one(), QnkFrac::one()}};
  QqnkPoly b{{QnkFrac::one(), QnkFrac::one()}};
  EXPECT_FALSE(QqnkPoly::div_rem(a, b));
  ASSERT_TRUE(qfield::q_field_stop().size);
  EXPECT_GT(*qfield::q_field_stop().size, qfield::kMaxFieldElementTerms);
  EXPECT_EQ(QqnkPoly::gcd(a, b), QqnkPoly::one());  // a stopped gcd is 1
  qfield::q_field_stop() = {};
}

TEST(QTerm, QuadraticExponentReader) {
  Env e;
  struct Case {
    ExprId x;
    std::optional<std::array<long, 6>> twice;  // 2 * (k^2, nk, n^2, k, n, 1)
  };
  const ExprId nk = e.add({e.n, e.k});
  const Case cases[] = {
      {e.mul({e.pool.rational_i32(1, 2), e.n, nk}), std::array<long, 6>{0, 1, 1, 0, 0, 0}},
      {e.pw(nk, e.I(2)), std::array<long, 6>{2, 4, 2, 0, 0, 0}},
      {e.pw(nk, e.I(3)), std::nullopt},
      {e.mul({e.n, e.k, e.n}), std::nullopt},
      {e.pw(e.n, e.I(-1)), std::nullopt},
      {e.pw(e.k, e.I(0)), std::array<long, 6>{0, 0, 0, 0, 0, 2}},
      {e.mul({e.q, e.n}), std::nullopt},
      {e.pool.rational_i32(3, 4), std::array<long, 6>{0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto got = quad_from_expr(c.x, e.cx);
    ASSERT_EQ(got.has_value(), c.twice.has_value());
    if (!got) continue;
    if (c.x == e.pool.rational_i32(3, 4)) {
      EXPECT_EQ(got->r[5], r(3, 4));
      continue;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got->r[i] * r(2), r((*c.twice)[i])) << i;
  }
  // The zero form has six zero coefficients; a sum starts from it, so a sum
  // whose terms cancel reads as it.
  const QuadExponent zero = md_zero_linear_form();
  for (const Rational& c : zero.r) EXPECT_TRUE(c.is_zero());
  EXPECT_TRUE(zero.is_constant());
  EXPECT_EQ(zero.at(3, -5), r(0));
  auto cancelled = quad_from_expr(e.pool.intern(ExprData::add(IdVec{e.n, e.mul({e.I(-1), e.n})})), e.cx);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->r, zero.r);
  // Deep nesting reads as nothing.
  ExprId deep = e.n;
  for (int i = 0; i < 70; ++i) deep = e.add({deep, e.pool.symbol("z" + std::to_string(i), Domain::Real)});
  EXPECT_FALSE(quad_from_expr(deep, e.cx));
}

TEST(QTerm, ParserAndShiftQuotients) {
  Env e;
  auto qp = [&](ExprId u, long d, ExprId v) { return e.pool.func("qpochhammer", {u, e.I(d), v}); };
  auto t = parse_qterm(e.pool.func("qbinomial", {e.n, e.k}), e.cx);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->factors.size(), 3u);
  EXPECT_EQ(t->factors[0].power, 1);
  EXPECT_EQ(t->factors[1].power, -1);
  EXPECT_EQ(t->factors[2].power, -1);
  auto bad = parse_qterm(e.pool.func("qbinomial", {e.n, e.k, e.I(1)}), e.cx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().detail(),
            "qbinomial/3 is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)");
  // (q; q)_k and (q; q^2)_k under the k-shift: 1 - q^(k+1) and 1 - q^(1+2k), at k = 2.
  for (long d : {1L, 2L}) {
    auto f = parse_qterm(qp(e.I(1), d, e.k), e.cx);
    ASSERT_TRUE(f);
    auto s = f->shift_k_quotient();
    ASSERT_TRUE(s);
    EXPECT_EQ(*at(*QqnkFrac::eval(*s, 0, 2), r(2, 3)), r(1) - qpow(r(2, 3), 1 + 2 * d));
  }
  // 2^n 3^k: w_n = 2, w_k = 3; quotients 4 (n-shift by 2) and 3.
  auto w = parse_qterm(e.mul({e.pw(e.I(2), e.n), e.pw(e.I(3), e.k)}), e.cx);
  ASSERT_TRUE(w);
  EXPECT_EQ(*at(*QqnkFrac::eval(*w->shift_n_quotient(2), 0, 0), r(1)), r(4));
  EXPECT_EQ(*at(*QqnkFrac::eval(*w->shift_k_quotient(), 0, 0), r(1)), r(3));
  // q^(n(n-1)/2) is accepted (difference n); qpochhammer(1, 2, k) is (q; q^2)_k.
  auto g = parse_qterm(e.pw(e.q, e.mul({e.n, e.add({e.n, e.I(-1)}), e.pool.rational_i32(1, 2)})), e.cx);
  ASSERT_TRUE(g);
  EXPECT_EQ(*at(*QqnkFrac::eval(*g->shift_n_quotient(1), 5, 0), r(2)), qpow(r(2), 5));
  EXPECT_EQ(*at(*QqnkFrac::eval(*g->shift_n_quotient(0), 5, 0), r(2)), r(1));
  auto h = parse_qterm(qp(e.I(1), 2, e.k), e.cx);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->factors[0], (QPochFactor{{0, 0, 1}, 2, {0, 1, 0}, 1}));
  // qpochhammer(1, 1/2, k): the step must be an integer literal.
  auto half = parse_qterm(e.pool.func("qpochhammer", {e.I(1), e.pool.rational_i32(1, 2), e.k}), e.cx);
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message(),
            "q-holonomic: not a q-hypergeometric term: qpochhammer(u, d, v): d must be a positive integer literal");
}

TEST(QTerm, ValuesFromTheDefinition) {
  // (q^-2; q)_3 = 0, (q; q)_-1 has a pole, (q^2; q)_-1 = 1/(1 - q).
  const QPochFactor a{{0, 0, -2}, 1, {0, 0, 3}, 1};
  EXPECT_TRUE(qpochhammer_value(a, 0, 0)->is_zero());
  const QPochFactor b{{0, 0, 1}, 1, {0, 0, -1}, 1};
  EXPECT_FALSE(qpochhammer_value(b, 0, 0));
  const QPochFactor c{{0, 0, 2}, 1, {0, 0, -1}, 1};
  EXPECT_EQ(*at(*qpochhammer_value(c, 0, 0), r(1, 2)), r(2));
}

TEST(QZeilberger, BoundaryVerdictNeedsAFiniteCertificateTerm) {
  Env e;
  auto F = parse_qterm(e.pool.func("qbinomial", {e.n, e.k}), e.cx);
  ASSERT_TRUE(F);
  const QqnkFrac K = *QqnkFrac::monomial(0, 1, 0);
  // 1/(1 - q^k) has a pole at k = 0 inside the window: not cancelled by any factor.
  const QqnkFrac bad = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), K));
  const QBoundaryVerdict v = boundary_verdict(*F, bad, 1, 0);
  EXPECT_FALSE(v.vanishes);
  EXPECT_NE(v.reason.find("G = R*F was not proved finite"), std::string::npos) << v.reason;
  // 1/(1 - q^(n - k + 1)) extends 1/(q; q)_(n-k) to 1/(q; q)_(n-k+1): finite, the verdict stands.
  const QqnkFrac good = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), *QqnkFrac::monomial(1, -1, 1)));
  const QBoundaryVerdict w = boundary_verdict(*F, good, 1, 0);
  EXPECT_TRUE(w.vanishes) << w.reason;
  ASSERT_TRUE(w.window);
  EXPECT_EQ(w.window->first, "0");
  EXPECT_EQ(w.window->second, "n");
  // A coefficient 1/(1 - q^(n+1)) has its pole at n = -1, below n_min = 0; 1/(1 - q^(n-2)) at n = 2.
  const QqnkFrac cn = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), *QqnkFrac::monomial(1, 0, 1)));
  EXPECT_TRUE(boundary_verdict(*F, cn, 1, 0).vanishes);
  const QqnkFrac c2 = *QqnkFrac::recip(QqnkFrac::sub(QqnkFrac::one(), *QqnkFrac::monomial(1, 0, -2)));
  const QBoundaryVerdict u = boundary_verdict(*F, c2, 1, 0);
  EXPECT_FALSE(u.vanishes);
  EXPECT_NE(u.reason.find("may have a pole at some n >= 0"), std::string::npos) << u.reason;
}

TEST(QTerm, EvaluationExponentsAreCapped) {
  Env e;
  auto t = parse_qterm(e.mul({e.pw(e.q, e.mul({e.n, e.n})), e.pool.func("qbinomial", {e.n, e.k})}), e.cx);
  ASSERT_TRUE(t);
  auto big = qterm_value(*t, int64_t{1} << 30, 0);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-HOLO-024");
  auto small = qterm_value(*t, 3, 1);
  ASSERT_TRUE(small && *small);
  // q^9 * [3 choose 1]_q = q^9 (1 + q + q^2).
  EXPECT_EQ(*at(**small, r(2)), qpow(r(2), 9) * r(7));
}

TEST(QZeilberger, ProbeSchedules) {
  using P = std::pair<uint64_t, uint64_t>;
  QZeilbergerOpts def;
  // By weight 3(J - 1) + D, J ascending within a weight: (3, 0) and (2, 3) share weight 6.
  const auto plan = q_probe_plan(def, 1000);
  ASSERT_EQ(plan.size(), 21u);
  const std::vector<P> head = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 4}, {2, 1}, {1, 5}, {2, 2}, {1, 6}, {2, 3}, {3, 0}, {2, 4}};
  EXPECT_EQ(std::vector<P>(plan.begin(), plan.begin() + 13), head);
  EXPECT_EQ(plan.back(), (P{3, 6}));
  QZeilbergerOpts small{1, 1, 0, false};
  EXPECT_EQ(q_probe_plan(small, 10), (std::vector<P>{{1, 0}, {1, 1}}));
  QZeilbergerOpts minimal{2, 1, 0, true};
  EXPECT_EQ(q_probe_plan(minimal, 10), (std::vector<P>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  // Huge options saturate instead of wrapping: the schedule still starts lightest first.
  QZeilbergerOpts huge{~uint64_t{0}, ~uint64_t{0}, 0, false};
  EXPECT_EQ(q_probe_plan(huge, 3), (std::vector<P>{{1, 0}, {1, 1}, {1, 2}}));
}

}  // namespace
}  // namespace tessaryn::qzeil::q_field_test

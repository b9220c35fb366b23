// Multi-index telescoping: the sparse polynomials, the term reader with its
// refusals and limits, shift quotients, the search's entry checks, ceilings
// and budget stops, and the boundary verdicts on constant boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "budget/budget.h"
#include "holonomic/md_poly.h"
#include "holonomic/md_telescope.h"
#include "holonomic/md_term.h"
#include "kernel/pool.h"

#include "../support/budget_stops.h"

namespace tessaryn::telescoping2d::md_telescope_test {
namespace {

struct Env {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId j = pool.symbol("j", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  std::vector<ExprId> jk{j, k};
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId neg(ExprId x) { return mul({i(-1), x}); }
  ExprId f(std::string_view name, std::vector<ExprId> args) { return pool.func(name, std::move(args)); }
  ExprId binom(ExprId a, ExprId b) { return f("binomial", {a, b}); }
  MdFrac frac(ExprId e) { return *frac_from_expr(e, n, jk, pool); }
  std::string err(ExprId term) {
    auto t = MdTerm::parse(term, n, jk, pool);
    return t ? std::string("accepted") : t.error().message();
  }
};

Rational q(long a, long b = 1) { return Rational(a, b); }

TEST(MdPoly, ArithmeticEdgeCases) {
  const std::size_t v = 3;
  EXPECT_TRUE(MdPoly::constant(q(0), v).is_zero());
  const MdPoly x = MdPoly::add(MdPoly::var(0, v), MdPoly::constant(q(3), v));  // n + 3
  EXPECT_TRUE(MdPoly::mul(x, MdPoly()).is_zero());
  EXPECT_TRUE(MdPoly::add(x, MdPoly::neg(x)).is_zero());
  EXPECT_EQ(MdPoly::pow(x, 0), MdPoly::constant(q(1), v));
  EXPECT_TRUE(MdPoly::pow(MdPoly(), 3).is_zero());
  EXPECT_EQ(MdPoly::shift(x, 0, 0), x);
  EXPECT_EQ(*MdPoly::as_constant(MdPoly()), q(0));
  EXPECT_EQ(*MdPoly::as_constant(MdPoly::constant(q(3), v)), q(3));
  EXPECT_FALSE(MdPoly::as_constant(x));
  // (n + 3)^2 shifted by -3 in n is n^2; substituting n := 2 gives 25.
  const MdPoly sq = MdPoly::pow(x, 2);
  EXPECT_EQ(MdPoly::shift(sq, 0, -3), MdPoly::pow(MdPoly::var(0, v), 2));
  EXPECT_EQ(*MdPoly::as_constant(*MdPoly::substitute_or_stop(sq, 0, MdPoly::constant(q(2), v))), q(25));
  // Fractions: unreduced, compared by cross-multiplication.
  EXPECT_TRUE(MdFrac::equals(MdFrac::constant(q(1, 2), v), MdFrac{MdPoly::constant(q(2), v), MdPoly::constant(q(4), v)}));
  EXPECT_FALSE(MdFrac::pow(MdFrac{MdPoly(), MdPoly::constant(q(1), v)}, -1));
  auto one = MdFrac::pow(MdFrac{MdPoly(), MdPoly::constant(q(2), v)}, 0);
  ASSERT_TRUE(one);
  EXPECT_TRUE(MdFrac::equals(*one, MdFrac::one(v)));
}

TEST(MdPoly, ToExpr) {
  Env e;
  const std::size_t v = 3;
  // n^2 k - 1 over (n, [j, k]) and its half.
  MdKey key(v, 0);
  key[0] = 2;
  key[2] = 1;
  MdPoly p = MdPoly::constant(q(-1), v);
  p.terms.emplace(key, q(1));
  const ExprId want = e.add({e.i(-1), e.mul({e.pow(e.n, e.i(2)), e.k})});
  EXPECT_EQ(MdPoly::to_expr(p, e.pool, e.n, e.jk), want);
  EXPECT_EQ(MdFrac::to_expr(MdFrac{p, MdPoly::constant(q(1), v)}, e.pool, e.n, e.jk), want);
  EXPECT_EQ(MdFrac::to_expr(MdFrac{p, MdPoly::constant(q(2), v)}, e.pool, e.n, e.jk),
            e.mul({want, e.pow(e.i(2), e.i(-1))}));
}

TEST(MdTerm, ReadsTheClass) {
  Env e;
  // (-1)^k binomial(n, k) 2^j: z = (2, -1), three gamma factors.
  auto t = MdTerm::parse(e.mul({e.pow(e.i(-1), e.k), e.binom(e.n, e.k), e.pow(e.i(2), e.j)}), e.n, e.jk, e.pool);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->z, (std::vector<Rational>{q(2), q(-1)}));
  EXPECT_EQ(t->w, q(1));
  ASSERT_EQ(t->gammas.size(), 3u);
  EXPECT_EQ(t->gammas[0], (MdGammaFactor{MdAffine{{1, 0, 0}, q(1)}, 1}));
  EXPECT_EQ(t->gammas[1], (MdGammaFactor{MdAffine{{0, 0, 1}, q(1)}, -1}));
  EXPECT_EQ(t->gammas[2], (MdGammaFactor{MdAffine{{1, 0, -1}, q(1)}, -1}));
  // 2^(n - k + 3): w = 2, z_k = 1/2, R = 8.
  auto x = MdTerm::parse(e.pow(e.i(2), e.add({e.n, e.neg(e.k), e.i(3)})), e.n, e.jk, e.pool);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->w, q(2));
  EXPECT_EQ(x->z[1], q(1, 2));
  EXPECT_TRUE(MdFrac::equals(x->R, MdFrac::constant(q(8), 3)));
  // gamma(n + 1/2) keeps its constant; gamma(n)^-32 is inside the range.
  EXPECT_EQ(e.err(e.f("gamma", {e.add({e.n, e.pool.rational_i64_pair(1, 2)})})), "accepted");
  EXPECT_EQ(e.err(e.pow(e.f("gamma", {e.n}), e.i(-32))), "accepted");
}

TEST(MdTerm, TermWithFactorsIsNeutralElsewhere) {
  const MdGammaFactor a{MdAffine{{1, 0}, q(1)}, 1};
  const MdGammaFactor b{MdAffine{{0, 2, -1}, q(1, 2)}, -3};
  const MdGammaFactor c{MdAffine{{1, -1, 0, 4}, q(0)}, 32};
  struct Case {
    std::size_t m;
    std::vector<MdGammaFactor> factors;
  };
  const std::vector<Case> cases = {{1, {}}, {1, {a}}, {2, {b, b}}, {3, {c, a, b}}};
  for (const Case& cs : cases) {
    const MdTerm t = md_term_with_factors(cs.m, cs.factors);
    EXPECT_EQ(t.m, cs.m);
    EXPECT_EQ(t.w, q(1));
    EXPECT_EQ(t.z, std::vector<Rational>(cs.m, q(1)));
    EXPECT_EQ(t.gammas, cs.factors);
    EXPECT_TRUE(MdFrac::equals(t.R, MdFrac::one(cs.m + 1)));
    EXPECT_EQ(t.R.num.vars(), cs.m + 1);
  }
  // The reader builds a function head's term with it: binomial(n, k) over
  // (j, k) is three gamma factors and nothing else.
  Env e;
  auto t = MdTerm::parse(e.binom(e.n, e.k), e.n, e.jk, e.pool);
  ASSERT_TRUE(t);
  const MdTerm want = md_term_with_factors(2, {MdGammaFactor{MdAffine{{1, 0, 0}, q(1)}, 1},
                                               MdGammaFactor{MdAffine{{0, 0, 1}, q(1)}, -1},
                                               MdGammaFactor{MdAffine{{1, 0, -1}, q(1)}, -1}});
  EXPECT_EQ(t->gammas, want.gammas);
  EXPECT_EQ(t->z, want.z);
  EXPECT_EQ(t->w, want.w);
  EXPECT_TRUE(MdFrac::equals(t->R, want.R));
}

TEST(MdTerm, RefusalTexts) {
  Env e;
  const ExprId x = e.pool.symbol("x", Domain::Real);
  const struct {
    ExprId term;
    std::string text;
  } cases[] = {
      {e.f("gamma", {e.n, e.k}),
       "telescoping2d: not a proper hypergeometric term: function `gamma/2` is not part of the proper hypergeometric "
       "class (supported: gamma, factorial, binomial, pochhammer)"},
      {e.f("sin", {e.n}),
       "telescoping2d: not a proper hypergeometric term: function `sin/1` is not part of the proper hypergeometric "
       "class (supported: gamma, factorial, binomial, pochhammer)"},
      {e.f("gamma", {e.mul({e.n, e.pool.rational_i64_pair(1, 2)})}),
       "telescoping2d: not a proper hypergeometric term: gamma argument (n * 1/2) is not integer-affine in the bound "
       "indices"},
      {e.pow(e.f("gamma", {e.n}), e.i(33)),
       "telescoping2d: not a proper hypergeometric term: exponent 33 is outside the supported range (|e| <= 32)"},
      {e.pow(e.add({e.n, e.i(1)}), e.i(40)),
       "telescoping2d: not a proper hypergeometric term: exponent 40 is outside the supported range (|e| <= 32)"},
      // Nested powers: the exponent a factor ends up with is what is held to 32.
      {e.pow(e.pow(e.f("gamma", {e.add({e.n, e.k})}), e.i(32)), e.i(32)),
       "telescoping2d: not a proper hypergeometric term: exponent 32 is outside the supported range (|e| <= 32)"},
      {e.pow(e.pow(e.add({e.n, e.k}), e.i(32)), e.i(32)),
       "telescoping2d: not a proper hypergeometric term: exponent 32 is outside the supported range (|e| <= 32)"},
      {e.pow(e.i(2), e.mul({e.n, e.pool.rational_i64_pair(1, 2)})),
       "telescoping2d: not a proper hypergeometric term: exponent (n * 1/2) is not integer-affine in the bound "
       "indices"},
      {e.pow(e.i(2), e.add({e.n, e.pool.rational_i64_pair(1, 2)})),
       "telescoping2d: not a proper hypergeometric term: constant part of an exponential exponent must be an integer"},
      {e.pow(e.i(0), e.n), "telescoping2d: not a proper hypergeometric term: 0 raised to a symbolic power"},
      {e.pow(x, e.n),
       "telescoping2d: not a proper hypergeometric term: power with symbolic exponent needs a rational base, got x"},
      {e.pow(e.i(2), e.mul({e.i(2000), e.n})),
       "telescoping2d: search exhausted: exponential factor exponent exceeds the supported limit"},
      {e.pow(e.i(2), e.add({e.n, e.pool.integer(*Integer::from_string("100000000000000000000"))})),
       "telescoping2d: search exhausted: exponent too large"},
  };
  for (const auto& c : cases) EXPECT_EQ(e.err(c.term), c.text) << to_plain_string(e.pool, c.term);
  const std::string unsupported = e.err(e.mul({x, e.f("gamma", {e.n})}));
  EXPECT_EQ(unsupported.rfind("telescoping2d: not a proper hypergeometric term: unsupported node Symbol", 0), 0u)
      << unsupported;
}

TEST(MdTerm, ShiftQuotients) {
  Env e;
  // (n + j)/(k^2 + 1) in k: ((n + j)(k^2 + 1), ((k + 1)^2 + 1)(n + j)).
  const ExprId nj = e.add({e.n, e.j});
  const ExprId k21 = e.add({e.pow(e.k, e.i(2)), e.i(1)});
  auto t = MdTerm::parse(e.mul({nj, e.pow(k21, e.i(-1))}), e.n, e.jk, e.pool);
  ASSERT_TRUE(t);
  auto qk = MdTerm::shift_quotient(*t, 2, 1);
  ASSERT_TRUE(qk);
  EXPECT_TRUE(MdFrac::equals(*qk, e.frac(e.mul({k21, e.pow(e.add({e.pow(e.add({e.k, e.i(1)}), e.i(2)), e.i(1)}), e.i(-1))}))));
  // Gamma(2n + k): 600 linear factors are refused before any is built.
  auto g = MdTerm::parse(e.f("gamma", {e.add({e.mul({e.i(2), e.n}), e.k})}), e.n, e.jk, e.pool);
  ASSERT_TRUE(g);
  auto big = MdTerm::shift_quotient(*g, 0, 300);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "telescoping2d: search exhausted: gamma argument shift 600 exceeds the supported limit of 512");
  // Gamma(k + 1/2)^-1 under k -> k - 2: (k - 1/2)(k - 3/2).
  auto h = MdTerm::parse(e.pow(e.f("gamma", {e.add({e.k, e.pool.rational_i64_pair(1, 2)})}), e.i(-1)), e.n, e.jk, e.pool);
  ASSERT_TRUE(h);
  auto qh = MdTerm::shift_quotient(*h, 2, -2);
  ASSERT_TRUE(qh);
  EXPECT_TRUE(MdFrac::equals(*qh, e.frac(e.mul({e.add({e.k, e.pool.rational_i64_pair(-1, 2)}),
                                              e.add({e.k, e.pool.rational_i64_pair(-3, 2)})}))));
  // A zero term: shift 0 is 1/1, any other shift is refused.
  auto z = MdTerm::parse(e.i(0), e.n, e.jk, e.pool);
  ASSERT_TRUE(z);
  EXPECT_TRUE(MdFrac::equals(*MdTerm::shift_quotient(*z, 1, 0), MdFrac::one(3)));
  EXPECT_EQ(MdTerm::shift_quotient(*z, 1, 1).error().message(), "telescoping2d: not a proper hypergeometric term: term vanishes identically");
  // w = 2 under n + 3 multiplies by 8; z_k = -1 under k + 1 by -1.
  auto w = MdTerm::parse(e.mul({e.pow(e.i(2), e.n), e.pow(e.i(-1), e.k)}), e.n, e.jk, e.pool);
  ASSERT_TRUE(w);
  EXPECT_TRUE(MdFrac::equals(*MdTerm::shift_quotient(*w, 0, 3), MdFrac::constant(q(8), 3)));
  EXPECT_TRUE(MdFrac::equals(*MdTerm::shift_quotient(*w, 2, 1), MdFrac::constant(q(-1), 3)));
}

TEST(MdSearch, UnknownCounts) {
  EXPECT_EQ(unknown_count(1, 2, 2, 3), 134u);   // 2*3 + 2*4^3
  EXPECT_EQ(unknown_count(2, 2, 2, 4), 259u);   // 9 + 2*5^3
  EXPECT_EQ(unknown_count(1, 3, 0, 3), 770u);   // 2 + 3*4^4, never attempted
  EXPECT_FALSE(unknown_count(1, 2, 0, uint64_t{1} << 40));  // (c + 1)^3 overflows
  EXPECT_EQ(unknown_count(uint64_t{1} << 40, 1, uint64_t{1} << 40, 0), std::numeric_limits<uint64_t>::max());
}

TEST(MdSearch, EntryChecksInOrder) {
  Env e;
  const ExprId t = e.binom(e.n, e.k);
  const Telescoping2dOpts opts;
  EXPECT_EQ(telescope_md(t, e.n, {}, e.pool, Telescoping2dOpts{0, 0, 0}).error().message(),
            "telescoping2d: invalid input: at least one bound index is required");
  const ExprId dup[2] = {e.k, e.k};
  EXPECT_EQ(telescope_md(t, e.n, dup, e.pool, Telescoping2dOpts{0, 0, 0}).error().message(),
            "telescoping2d: invalid input: n and every bound index must be pairwise distinct symbols");
  const ExprId withn[1] = {e.n};
  EXPECT_EQ(telescope_md(t, e.n, withn, e.pool, opts).error().code(), "E-HOLO-042");
  const ExprId ks[1] = {e.k};
  EXPECT_EQ(telescope_md(t, e.n, ks, e.pool, Telescoping2dOpts{0, 2, 2}).error().message(),
            "telescoping2d: invalid input: max_order must be at least 1");
}

TEST(MdSearch, BinomialRowSum) {
  Env e;
  // sum_k binomial(n, k): 2 F(n, k) - F(n + 1, k) telescopes in k.
  const ExprId ks[1] = {e.k};
  auto c = telescope_md(e.binom(e.n, e.k), e.n, ks, e.pool, Telescoping2dOpts{});
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->order, 1u);
  ASSERT_EQ(c->coeffs.size(), 2u);
  EXPECT_EQ(c->coeffs[0], e.i(2));
  EXPECT_EQ(c->coeffs[1], e.i(-1));
  ASSERT_EQ(c->certs.size(), 1u);
}

TEST(MdSearch, CeilingNoteAndBareExhaustion) {
  Env e;
  const ExprId ks[1] = {e.k};
  // No certificate in reach. A huge certificate degree ends at the first
  // degree past the single-probe ceiling (the rest only grow), and the
  // message carries the ceiling note.
  const ExprId t = e.pow(e.add({e.pow(e.n, e.i(2)), e.pow(e.k, e.i(2)), e.i(1)}), e.i(-1));
  auto r = telescope_md(t, e.n, ks, e.pool, Telescoping2dOpts{1, 2, uint64_t{1000000000000}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-HOLO-041");
  EXPECT_NE(r.error().detail().find("no verified 1-index certificate of order <= 1 was found for"), std::string::npos);
  EXPECT_NE(r.error().detail().find("MAX_ANSATZ_UNKNOWNS = 400 unknowns for any single probe; "
                                    "MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300 total across every probe at or above 150"),
            std::string::npos);
  // Within the ceilings: the bare message.
  auto s = telescope_md(t, e.n, ks, e.pool, Telescoping2dOpts{1, 2, 2});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().detail().ends_with("within a_degree <= 2 and certificate degree <= 2")) << s.error().detail();
}

TEST(MdSearch, HugeOptionsDoNotOverflow) {
  Env e;
  const ExprId ks[1] = {e.k};
  const uint64_t huge = uint64_t{1000000000000};
  auto r = telescope_md(e.binom(e.n, e.k), e.n, ks, e.pool, Telescoping2dOpts{huge, huge, huge});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->order, 1u);
}

TEST(MdSearch, BudgetStopIsPendingAndNamed) {
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  budget::take_refusal();
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  auto r = telescope_md(e.mul({e.binom(e.n, e.j), e.binom(e.n, e.k), e.binom(e.add({e.j, e.k}), e.j)}), e.n, jk, e.pool,
                        Telescoping2dOpts{});
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Telescoping2dError::Kind::Stopped) << r.error().message();
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  auto pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().message(), pending->message());
}

// A refusal already pending when the search is entered is an earlier stop:
// the search answers it as the Stopped value (and leaves it pending) instead
// of a certificate it would otherwise find.
TEST(MdSearch, RefusalPendingAtEntryEndsTheSearch) {
  Env e;
  const ExprId ks[1] = {e.k};
  const ExprId term = e.binom(e.n, e.k);
  ASSERT_TRUE(telescope_md(term, e.n, ks, e.pool, Telescoping2dOpts{}));
  const budget::BudgetError earlier = budget::BudgetError::Steps{7, 8};
  budget::record_refusal(earlier);
  auto r = telescope_md(term, e.n, ks, e.pool, Telescoping2dOpts{});
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Telescoping2dError::Kind::Stopped) << r.error().message();
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), earlier);
  EXPECT_EQ(pending, earlier);
}

// Wherever a step limit stops the multi-index search, its failure is the
// Stopped value with the pending refusal, and a Stopped value always has
// one pending.
TEST(MdSearch, EveryStopIsTheStopValue) {
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  const ExprId t = e.mul({e.binom(e.n, e.j), e.binom(e.n, e.k)});
  EXPECT_GT(testing_support::sweep_step_limits(50000, [&] { return telescope_md(t, e.n, jk, e.pool, Telescoping2dOpts{}); }), 5);
}

TEST(MdBoundary, LimitsAndShapes) {
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  const ExprId t = e.mul({e.binom(e.n, e.j), e.binom(e.n, e.k)});
  auto c = telescope_md(t, e.n, jk, e.pool, Telescoping2dOpts{});
  ASSERT_TRUE(c) << c.error().message();
  const std::pair<ExprId, ExprId> one_pair[1] = {{e.i(0), e.i(3)}};
  EXPECT_EQ(boundary_status_md(*c, t, e.n, jk, one_pair, e.pool).value().reason, "2 bound indices were supplied but 1 limit pairs");
  const std::pair<ExprId, ExprId> nbox[2] = {{e.i(0), e.n}, {e.i(0), e.i(3)}};
  auto u = boundary_status_md(*c, t, e.n, jk, nbox, e.pool).value();
  EXPECT_EQ(u.kind, BoundaryStatus::Kind::Unknown);
  EXPECT_EQ(u.reason,
            "limit n depends on n or on a bound index; this module only supports constant (n-independent) rectangular "
            "ranges — see the module docs");
  const std::pair<ExprId, ExprId> half[2] = {{e.i(0), e.pool.rational_i64_pair(1, 2)}, {e.i(0), e.i(3)}};
  EXPECT_EQ(boundary_status_md(*c, t, e.n, jk, half, e.pool).value().reason, "limit 1/2 is not an integer");
  // binomial(n, j) carries gamma(n + 1): always refused by the pole criterion.
  const std::pair<ExprId, ExprId> box[2] = {{e.i(0), e.i(3)}, {e.i(0), e.i(3)}};
  auto p = boundary_status_md(*c, t, e.n, jk, box, e.pool).value();
  EXPECT_EQ(p.kind, BoundaryStatus::Kind::Unknown);
  EXPECT_NE(p.reason.find("its factor gamma(n + 1)^1 has a non-positive integer argument"), std::string::npos) << p.reason;
  EXPECT_EQ(p.word(), "unknown");
}

TEST(MdBoundary, PrefactorAndCertificatePoles) {
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  TelescopingMdCertificate cert;
  cert.order = 1;
  cert.coeffs = {e.i(1), e.i(-1)};
  const std::pair<ExprId, ExprId> box[2] = {{e.i(0), e.i(2)}, {e.i(0), e.i(2)}};
  // 1/(j - k) divides by zero at the first point j = k in scan order.
  const ExprId recip = e.mul({e.pow(e.f("gamma", {e.add({e.j, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.j), e.i(3)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.k, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.k), e.i(3)})}), e.i(-1))});
  cert.certs = {e.i(0), e.i(0)};
  const ExprId t1 = e.mul({recip, e.pow(e.add({e.j, e.neg(e.k)}), e.i(-1))});
  auto s1 = boundary_status_md(cert, t1, e.n, jk, box, e.pool).value();
  EXPECT_NE(s1.reason.find("its rational prefactor divides by zero at x1 = 0, x2 = 0, for every n"), std::string::npos)
      << s1.reason;
  const ExprId t2 = e.mul({recip, e.pow(e.add({e.n, e.neg(e.j)}), e.i(-1))});
  auto s2 = boundary_status_md(cert, t2, e.n, jk, box, e.pool).value();
  EXPECT_NE(s2.reason.find("denominator at x1 = 0, x2 = 0 still depends on n"), std::string::npos) << s2.reason;
  // With zero certificates the faces j = -1, j = 3, k = -1, k = 3 vanish
  // through the reciprocal gammas.
  const std::pair<ExprId, ExprId> wide[2] = {{e.i(-1), e.i(2)}, {e.i(-1), e.i(2)}};
  EXPECT_EQ(boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value().kind, BoundaryStatus::Kind::Vanishes);
  // A certificate with a pole inside the box where the summand is non-zero
  // is never "vanishes", whatever the faces say.
  cert.certs = {e.pow(e.add({e.j, e.i(-1)}), e.i(-1)), e.i(0)};
  auto s3 = boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value();
  EXPECT_EQ(s3.kind, BoundaryStatus::Kind::Unknown);
  EXPECT_NE(s3.reason.find("certificate 1 divides by zero at x1 = 1, x2 = -1, for every n"), std::string::npos) << s3.reason;
  // A common factor of a certificate's numerator and denominator is not a
  // pole: (j + 1)/(2 (j + 1)) is the constant 1/2.
  cert.certs = {e.mul({e.add({e.j, e.i(1)}), e.pow(e.mul({e.i(2), e.add({e.j, e.i(1)})}), e.i(-1))}), e.i(0)};
  EXPECT_EQ(boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value().kind, BoundaryStatus::Kind::Vanishes);
  cert.certs = {e.pow(e.add({e.j, e.neg(e.n)}), e.i(-1)), e.i(0)};
  auto s4 = boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value();
  EXPECT_EQ(s4.kind, BoundaryStatus::Kind::Unknown);
  EXPECT_NE(s4.reason.find("certificate 1 has a pole at x1 = 0, x2 = 0, n = 0, where the summand does not vanish"), std::string::npos) << s4.reason;
}

// A budget stop of the box analysis is the Stopped value carrying the
// refusal, never the Unknown kind: a step limit met by its scan, and a
// refusal already pending when it is entered.
TEST(MdBoundary, StopIsTheStoppedValue) {
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  TelescopingMdCertificate cert;
  cert.order = 1;
  cert.coeffs = {e.i(1), e.i(-1)};
  cert.certs = {e.i(0), e.i(0)};
  const ExprId recip = e.mul({e.pow(e.f("gamma", {e.add({e.j, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.j), e.i(3)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.k, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.k), e.i(3)})}), e.i(-1))});
  const std::pair<ExprId, ExprId> wide[2] = {{e.i(-1), e.i(2)}, {e.i(-1), e.i(2)}};
  ASSERT_EQ(boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value().kind, BoundaryStatus::Kind::Vanishes);
  budget::request_cancel();
  auto cancelled = boundary_status_md(cert, recip, e.n, jk, wide, e.pool);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> taken = budget::take_refusal();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Telescoping2dError::Kind::Stopped) << cancelled.error().message();
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
  ASSERT_NE(cancelled.error().budget_refusal(), nullptr);
  EXPECT_EQ(taken, *cancelled.error().budget_refusal());

  const budget::BudgetError earlier = budget::BudgetError::Steps{7, 8};
  budget::record_refusal(earlier);
  auto pending = boundary_status_md(cert, recip, e.n, jk, wide, e.pool);
  const std::optional<budget::BudgetError> left = budget::take_refusal();
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().code(), "E-BUDGET-002");
  ASSERT_NE(pending.error().budget_refusal(), nullptr);
  EXPECT_EQ(*pending.error().budget_refusal(), earlier);
  EXPECT_EQ(left, earlier);

  // Under every step limit the scan of the box answers the verdict or the
  // stop carrying the refusal, never a verdict while a refusal is pending.
  const auto same = [](const BoundaryStatus& a, const BoundaryStatus& b) {
    return a.kind == b.kind && a.reason == b.reason;
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                300, [&] { return boundary_status_md(cert, recip, e.n, jk, wide, e.pool); }, same),
            5);
}

// The checked products and powers answer the values of the plain ones, and a
// stop met in a charged product or a power's poll as the budget's refusal
// (recorded), not as a partial value. (1 + x + y)^8 has 45 terms: its square
// charges two steps; a small product charges none.
TEST(MdPoly, CheckedArithmeticAnswersTheStop) {
  const MdPoly s = MdPoly::add(MdPoly::add(MdPoly::var(0, 2), MdPoly::var(1, 2)), MdPoly::constant(q(1), 2));
  const MdPoly big = MdPoly::pow(s, 8);
  ASSERT_EQ(big.terms.size(), 45u);
  EXPECT_EQ(MdPoly::mul_or_stop(big, big).value(), MdPoly::mul(big, big));
  EXPECT_EQ(MdPoly::pow_or_stop(s, 8).value(), big);
  EXPECT_EQ(MdPoly::pow_or_stop(MdPoly(), 3).value(), MdPoly());
  for (std::size_t i : {0u, 1u}) EXPECT_EQ(MdPoly::substitute_or_stop(big, i, s).value(), MdPoly::substitute(big, i, s)) << i;
  const MdFrac f{big, s}, g{MdPoly::neg(s), MdPoly::add(big, s)};
  EXPECT_TRUE(MdFrac::equals(MdFrac::add_or_stop(f, g).value(), MdFrac::add(f, g)));
  EXPECT_TRUE(MdFrac::equals(MdFrac::mul_or_stop(f, g).value(), MdFrac::mul(f, g)));
  for (int32_t e : {-3, 0, 2}) {
    auto checked = MdFrac::pow_or_stop(g, e);
    auto plain = MdFrac::pow(g, e);
    ASSERT_TRUE(checked && *checked && plain) << e;
    EXPECT_TRUE(MdFrac::equals(**checked, *plain)) << e;
  }
  auto pole = MdFrac::pow_or_stop(MdFrac{MdPoly(), s}, -1);
  ASSERT_TRUE(pole);
  EXPECT_FALSE(*pole);
  EXPECT_FALSE(budget::take_refusal());

  const MdFrac wide{big, big};
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto product = MdPoly::mul_or_stop(big, big);
    auto power = MdPoly::pow_or_stop(s, 8);
    auto sum = MdFrac::add_or_stop(wide, wide);
    auto frac_power = MdFrac::pow_or_stop(g, 2);
    auto substituted = MdPoly::substitute_or_stop(big, 1, s);
    way.end();
    const std::optional<budget::BudgetError> left = budget::take_refusal();
    ASSERT_TRUE(left) << way.code;
    ASSERT_FALSE(product) << way.code;
    EXPECT_EQ(product.error().code(), way.code);
    EXPECT_EQ(product.error(), *left);
    ASSERT_FALSE(power) << way.code;
    EXPECT_EQ(power.error(), *left);
    ASSERT_FALSE(sum) << way.code;
    EXPECT_EQ(sum.error(), *left);
    ASSERT_FALSE(frac_power) << way.code;
    EXPECT_EQ(frac_power.error(), *left);
    ASSERT_FALSE(substituted) << way.code;
    EXPECT_EQ(substituted.error(), *left);
  }
}

// The checked affine reader answers the form, nothing for what is not one,
// and the pending refusal (its polynomial arithmetic stops without an error
// of its own) rather than nothing or a partial form: a stopped power j^2
// reads as the constant 1.
TEST(MdTerm, CheckedAffineReaderAnswersTheStop) {
  Env e;
  const ExprId affine = e.add({e.mul({e.i(2), e.n}), e.neg(e.k), e.i(3)});
  const ExprId square = e.pow(e.j, e.i(2)), product = e.mul({e.j, e.k});
  auto read = MdAffine::from_expr_checked(affine, e.n, e.jk, e.pool);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->a, (std::vector<int64_t>{2, 0, -1}));
  EXPECT_EQ((*read)->c, q(3));
  auto none = MdAffine::from_expr_checked(square, e.n, e.jk, e.pool);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const budget::BudgetError earlier = budget::BudgetError::Steps{5, 6};
  for (ExprId x : {square, product, affine}) {
    budget::record_refusal(earlier);
    auto stopped = MdAffine::from_expr_checked(x, e.n, e.jk, e.pool);
    const std::optional<budget::BudgetError> left = budget::take_refusal();
    ASSERT_FALSE(stopped) << to_plain_string(e.pool, x);
    EXPECT_EQ(stopped.error(), earlier);
    EXPECT_EQ(left, earlier);
  }
}

// A byte limit met while a certificate is cleared of a common factor is the
// budget's stop: the uncleared certificate (j + 1) A / ((j + 1) B) divides
// by zero on the face j = -1, so going on with it would answer Unknown where
// the unbudgeted verdict is Vanishes. Every limit answers that verdict or
// the memory stop.
TEST(MdBoundary, ByteLimitOnTheCertificateIsTheStop) {
  ASSERT_TRUE(budget::ensure_gmp_accounting());
  Env e;
  const ExprId jk[2] = {e.j, e.k};
  TelescopingMdCertificate cert;
  cert.order = 1;
  cert.coeffs = {e.i(1), e.i(-1)};
  const ExprId recip = e.mul({e.pow(e.f("gamma", {e.add({e.j, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.j), e.i(3)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.k, e.i(1)})}), e.i(-1)),
                              e.pow(e.f("gamma", {e.add({e.neg(e.k), e.i(3)})}), e.i(-1))});
  Integer a, b;
  mpz_ui_pow_ui(a.get(), 3, 20000);
  mpz_ui_pow_ui(b.get(), 2, 20000);
  const ExprId A = e.pool.integer(std::move(a)), B = e.pool.integer(std::move(b));
  const ExprId j1 = e.add({e.j, e.i(1)});
  cert.certs = {e.mul({A, j1, e.pow(e.mul({B, j1}), e.i(-1))}), e.i(0)};
  const std::pair<ExprId, ExprId> wide[2] = {{e.i(-1), e.i(2)}, {e.i(-1), e.i(2)}};
  const BoundaryStatus unbudgeted = boundary_status_md(cert, recip, e.n, jk, wide, e.pool).value();
  ASSERT_EQ(unbudgeted.kind, BoundaryStatus::Kind::Vanishes) << unbudgeted.reason;
  int stops = 0, answers = 0;
  for (std::uint64_t limit = 256; limit <= 65536; limit += 256) {
    budget::push_budget(budget::Budget{.max_bytes = limit});
    auto got = boundary_status_md(cert, recip, e.n, jk, wide, e.pool);
    budget::pop_budget();
    const std::optional<budget::BudgetError> left = budget::take_refusal();
    if (got) {
      EXPECT_EQ(got->kind, BoundaryStatus::Kind::Vanishes) << limit << ": " << got->reason;
      EXPECT_FALSE(left) << limit;
      ++answers;
    } else {
      EXPECT_EQ(got.error().code(), "E-BUDGET-004") << limit << ": " << got.error().message();
      ASSERT_NE(got.error().budget_refusal(), nullptr) << limit;
      EXPECT_EQ(left, *got.error().budget_refusal()) << limit;
      EXPECT_EQ(answers, 0) << "stopped at " << limit << " bytes after answering at a smaller limit";
      ++stops;
    }
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(answers, 0);
}

}  // namespace
}  // namespace tessaryn::telescoping2d::md_telescope_test

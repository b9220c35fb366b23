// Hypergeometric terms: parsing into R(n,k) z^k w^n Π Γ(a n + b k + c)^e,
// the refusal texts, the size limits, and the shift quotients.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "budget/budget.h"

#include "error_catalog/error_catalog.h"
#include "holonomic/errors.h"
#include "holonomic/hyper_term.h"
#include "holonomic/md_term.h"
#include "holonomic/modular.h"
#include "holonomic/q_term.h"
#include "holonomic/shifts.h"
#include "kernel/pool.h"
#include "poly/int_gcd.h"

#include "../support/budget_stops.h"

namespace tessaryn::qfield::term_test {
namespace {

// Pool, index symbols and short expression builders for the tests below. The pool is declared
// first because n and k are created from it and members are initialised in declaration order.
struct Env {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId r(long a, long b) { return pool.rational_i64_pair(a, b); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(std::string_view name, std::vector<ExprId> args) { return pool.func(name, std::move(args)); }
  // Dereferences the parse result without a check, so it is only for expressions that are rational
  // in n and k; the tests build their expected quotients with it.
  QnkFrac frac(ExprId e) { return *parse_rational(e, n, k, pool); }
};

Rational q(long a, long b = 1) { return Rational(a, b); }

TEST(HyperTerm, BinomialAndExponentials) {
  Env e;
  auto t = parse_term(e.f("binomial", {e.n, e.k}), e.n, e.k, e.pool);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rational, QnkFrac::one());
  // Each factor reads {a, b, c, e} for Γ(a n + b k + c)^e, so this is Γ(n+1) / (Γ(k+1) Γ(n-k+1)).
  // The vector comparison fixes the order of the factors as well as their values.
  const std::vector<GammaFactor> want{{1, 0, q(1), 1}, {0, 1, q(1), -1}, {1, -1, q(1), -1}};
  EXPECT_EQ(t->gammas, want);
  // F(n, k+1)/F(n, k) = (n - k)/(k + 1).
  auto kq = k_shift_quotient(*t);
  // The step from k to k + 1 turns 1/Γ(k+1) into a factor 1/(k+1) and 1/Γ(n-k+1) into n - k;
  // Γ(n+1) does not depend on k and cancels.
  ASSERT_TRUE(kq);
  EXPECT_EQ(*kq, e.frac(e.mul({e.add({e.n, e.mul({e.i(-1), e.k})}), e.pow(e.add({e.k, e.i(1)}), e.i(-1))})));
  // F(n+1, k)/F(n, k) = (n + 1)/(n + 1 - k).
  auto nq = n_shift_quotient(*t, 1);
  ASSERT_TRUE(nq);
  EXPECT_EQ(*nq, e.frac(e.mul({e.add({e.n, e.i(1)}), e.pow(e.add({e.n, e.i(1), e.mul({e.i(-1), e.k})}), e.i(-1))})));

  auto g = parse_term(e.mul({e.pow(e.i(2), e.k), e.pow(e.i(3), e.n)}), e.n, e.k, e.pool);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->z, q(2));
  EXPECT_EQ(g->w, q(3));
  auto h = parse_term(e.pow(e.i(2), e.add({e.n, e.mul({e.i(2), e.k}), e.i(3)})), e.n, e.k, e.pool);
  ASSERT_TRUE(h);
  // 2^(n + 2k + 3) splits by the parts of its exponent: the constant gives 2^3 = 8 in the rational
  // part, the k coefficient gives z = 2^2 = 4 and the n coefficient gives w = 2^1 = 2.
  EXPECT_EQ(h->rational, QnkFrac::from_const(RatFn::from_const(q(8))));
  EXPECT_EQ(h->z, q(4));
  EXPECT_EQ(h->w, q(2));
  auto half = parse_term(e.f("gamma", {e.add({e.k, e.r(1, 2)})}), e.n, e.k, e.pool);
  ASSERT_TRUE(half);
  // Only the index coefficients of a gamma argument have to be integers; the constant c may be a
  // fraction.
  EXPECT_EQ(half->gammas[0].c, q(1, 2));
}

TEST(HyperTerm, RefusalTexts) {
  Env e;
  const ExprId x = e.pool.symbol("x", Domain::Real);
  struct Case {
    ExprId expr;
    std::string_view code;
    std::string detail;
  };
  // Details are compared in full, so the way the pool prints an expression is part of them:
  // (1/2)*k appears as (k * 1/2). E-HOLO-001 marks input outside the accepted class, E-HOLO-002 a
  // size limit, as for 2^(2000k), whose form is otherwise acceptable. The three-argument binomial
  // shows that a function is matched by name and argument count.
  const Case cases[] = {
      {e.pow(e.i(2), e.mul({e.r(1, 2), e.k})), "E-HOLO-001", "exponent (k * 1/2) is not integer-affine in the two indices"},
      {e.pow(e.i(2), e.add({e.k, e.r(1, 2)})), "E-HOLO-001", "constant part of an exponential exponent must be an integer"},
      {e.pow(e.i(2), e.mul({e.i(2000), e.k})), "E-HOLO-002", "exponential factor exponent exceeds the supported limit"},
      {e.pow(x, e.k), "E-HOLO-001", "power with symbolic exponent needs a rational base, got x"},
      {e.pow(e.i(0), e.k), "E-HOLO-001", "0 raised to a symbolic power"},
      {e.pow(e.add({e.k, e.i(1)}), e.i(40)), "E-HOLO-001", "exponent 40 is outside the supported range (|e| ≤ 32)"},
      {e.pow(e.k, e.i(33)), "E-HOLO-001", "exponent 33 is outside the supported range (|e| ≤ 32)"},
      {e.f("gamma", {e.mul({e.r(1, 2), e.n})}), "E-HOLO-001",
       "gamma argument (n * 1/2) is not integer-affine in the two indices"},
      {e.f("sin", {e.k}), "E-HOLO-001",
       "function `sin/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
      {e.f("binomial", {e.n, e.k, e.i(1)}), "E-HOLO-001",
       "function `binomial/3` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
  };
  for (const Case& c : cases) {
    auto t = parse_term(c.expr, e.n, e.k, e.pool);
    ASSERT_FALSE(t) << c.detail;
    EXPECT_EQ(t.error().code(), c.code);
    EXPECT_EQ(t.error().detail(), c.detail);
  }
  auto other = parse_term(x, e.n, e.k, e.pool);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().detail(),
            "unsupported node Symbol { name: \"x\", domain: Real, commutative: true } in x");
  // rfind from position 0 returns 0 only when the message starts with this text, so this checks
  // that message() puts the family and the kind of failure before the detail.
  EXPECT_EQ(other.error().message().rfind("holonomic: not a proper hypergeometric term: unsupported node", 0), 0u);
}

TEST(HyperTerm, DepthLimit) {
  Env e;
  // A power nested 65 levels below the top is refused; 64 still parses.
  auto nest = [&](int levels) {
    // Each level wraps the term in a power of 1, which adds depth without changing the value.
    ExprId t = e.f("gamma", {e.k});
    for (int d = 0; d < levels; ++d) t = e.pow(t, e.i(1));
    return t;
  };
  // The last argument is the starting depth. From 61, three powers put gamma(k) at depth 64, the
  // last one accepted; from 62 it lands on 65 and is refused.
  EXPECT_TRUE(parse_term(nest(3), e.n, e.k, e.pool, 61));
  auto deep = parse_term(nest(3), e.n, e.k, e.pool, 62);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().detail(), "expression nests deeper than the parser supports");
  EXPECT_FALSE(parse_term(e.k, e.n, e.k, e.pool, 65));
  EXPECT_TRUE(parse_term(e.k, e.n, e.k, e.pool, 64));
}

TEST(HyperTerm, NestedPowersAreCappedNotBlownUp) {
  Env e;
  // ((k+1)^32)^32)^32 would reach degree 32768: refused as a size limit.
  ExprId p = e.add({e.k, e.i(1)});
  // Each exponent is 32, the largest allowed for a single power, so what gets refused is the
  // accumulated degree, 32^3 = 32768. That is why the code is E-HOLO-002 and not the E-HOLO-001 of
  // an exponent out of range.
  for (int i = 0; i < 3; ++i) p = e.pow(p, e.i(32));
  auto t = parse_term(p, e.n, e.k, e.pool);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code(), "E-HOLO-002");
  EXPECT_FALSE(parse_rational(p, e.n, e.k, e.pool));
  // (gamma(k)^32)^32: the gamma exponent 1024 is refused.
  auto g = parse_term(e.pow(e.pow(e.f("gamma", {e.k}), e.i(32)), e.i(32)), e.n, e.k, e.pool);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().code(), "E-HOLO-002");
  HyperTerm big;
  big.gammas.push_back({0, 1, q(0), 1 << 30});
  // The term is built by hand, so HyperTerm::pow meets it without the parser's exponent check in
  // front. Doubling the gamma exponent 2^30 would give 2^31, one past the largest signed 32-bit
  // value.
  EXPECT_FALSE(HyperTerm::pow(big, 2));
  HyperTerm two;
  two.z = q(2);
  // The limit is 32 in both directions: 33 and -33 are refused, while -32 still works and gives z
  // = 1/2^32.
  EXPECT_FALSE(HyperTerm::pow(two, 33));
  EXPECT_FALSE(HyperTerm::pow(two, -33));
  auto inv = HyperTerm::pow(two, -32);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->z, Rational(Integer(1), Integer::pow2(32)));
  HyperTerm zero;
  zero.rational = QnkFrac::zero();
  EXPECT_FALSE(HyperTerm::pow(zero, -1));
}

TEST(HyperTerm, PochhammerAndShiftQuotients) {
  Env e;
  const QnkPoly x = QnkPoly::k();
  EXPECT_EQ(*pochhammer_ratio(x, 0), QnkFrac::one());
  auto far = pochhammer_ratio(x, 513);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().detail(), "gamma argument shift 513 exceeds the supported limit of 512");
  // For a negative shift the ratio is one over a product of lower factors: Γ(2 - 2)/Γ(2) = 1/((2 -
  // 1)(2 - 2)), and the zero factor is the pole.
  auto pole = pochhammer_ratio(QnkPoly::constant(RatFn::from_const(q(2))), -2);
  ASSERT_FALSE(pole);
  EXPECT_EQ(pole.error().detail(), "gamma pole");
  HyperTerm zero;
  // A shift quotient divides by the term itself, so both directions have to refuse a term that is
  // identically zero.
  zero.rational = QnkFrac::zero();
  EXPECT_EQ(k_shift_quotient(zero).error().detail(), "term vanishes identically");
  EXPECT_EQ(n_shift_quotient(zero, 1).error().detail(), "term vanishes identically");
  // Gamma shifts in n: Γ(2n + k) shifted by s = 3 needs (2n + k)_6.
  HyperTerm g;
  g.gammas.push_back({2, 1, q(0), 1});
  auto q3 = n_shift_quotient(g, 3);
  ASSERT_TRUE(q3);
  // Each of the six factors 2n + k + j, for j = 0 to 5, is linear in k, which makes the degree 6.
  EXPECT_EQ(q3->num.deg_k(), 6);
  HyperTerm huge;
  // The gamma argument moves by a times s, here 2^62 * 4 = 2^64, which does not fit in int64_t.
  // The overflow has to be detected, since a product wrapped to 64 bits would be 0 and look like
  // no shift at all.
  huge.gammas.push_back({int64_t{1} << 62, 0, q(0), 1});
  auto over = n_shift_quotient(huge, 4);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail(), "gamma shift overflow");
  EXPECT_EQ(over.error().code(), "E-HOLO-002");
}

TEST(HyperTerm, QuotientOfTermsIsRationalUpToIntegerShifts) {
  Env e;
  // binomial(n, k-1)/binomial(n, k) = k/(n - k + 1).
  auto a = parse_term(e.f("binomial", {e.n, e.add({e.k, e.i(-1)})}), e.n, e.k, e.pool);
  auto b = parse_term(e.f("binomial", {e.n, e.k}), e.n, e.k, e.pool);
  ASSERT_TRUE(a && b);
  auto r = term_quotient(*a, *b);
  // The answer has two levels: the outer one fails on a refusal, and the inner optional is empty
  // when the quotient is not rational.
  ASSERT_TRUE(r && *r);
  // The gammas pair up with arguments an integer apart: Γ(k+1)/Γ(k) = k and Γ(n-k+1)/Γ(n-k+2) =
  // 1/(n-k+1).
  EXPECT_EQ(**r, e.frac(e.mul({e.k, e.pow(e.add({e.n, e.i(1), e.mul({e.i(-1), e.k})}), e.i(-1))})));
  // Γ(k + 1/2)/Γ(k) is not rational.
  auto c = parse_term(e.f("gamma", {e.add({e.k, e.r(1, 2)})}), e.n, e.k, e.pool);
  auto d = parse_term(e.f("gamma", {e.k}), e.n, e.k, e.pool);
  // The two constants differ by 1/2, so no integer shift relates them. value() unwraps the outer
  // level, so this expects an empty answer and not a refusal.
  EXPECT_FALSE(term_quotient(*c, *d).value());
  // Different bases are not rational either.
  auto z = parse_term(e.pow(e.i(2), e.k), e.n, e.k, e.pool);
  EXPECT_FALSE(term_quotient(*z, *d).value());
}

TEST(HyperTerm, ConversionsBackToExpressions) {
  Env e;
  const ExprId src = e.mul({e.add({e.k, e.n}), e.pow(e.add({e.mul({e.i(2), e.k}), e.i(1)}), e.i(-1))});
  const QnkFrac f = e.frac(src);
  EXPECT_EQ(e.frac(frac_to_expr(e.pool, e.n, e.k, f)), f);
  auto t = parse_term(e.mul({src, e.f("factorial", {e.n}), e.pow(e.i(3), e.k)}), e.n, e.k, e.pool);
  ASSERT_TRUE(t);
  // The parsed parts are compared and not the expression ids, so term_to_expr may write n! and 3^k
  // in another shape as long as it parses back to the same term.
  auto again = parse_term(term_to_expr(e.pool, e.n, e.k, *t), e.n, e.k, e.pool);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rational, t->rational);
  EXPECT_EQ(again->z, t->z);
  EXPECT_EQ(again->gammas, t->gammas);
}

TEST(Holonomic, SmallHelpers) {
  EXPECT_EQ(holonomic::rational_to_i64(q(7)), 7);
  // -2^63 is INT64_MIN and fits, while 2^63 is one past INT64_MAX and does not. A fraction gives
  // nothing; it is not rounded.
  EXPECT_EQ(holonomic::rational_to_i64(Rational(-Integer::pow2(63), Integer(1))), INT64_MIN);
  EXPECT_FALSE(holonomic::rational_to_i64(Rational(Integer::pow2(63), Integer(1))));
  EXPECT_FALSE(holonomic::rational_to_i64(q(1, 2)));
  EXPECT_EQ(holonomic::refusal::exponent_too_large(), (holonomic::ParserRefusal{1, "exponent too large"}));
  EXPECT_EQ(holonomic::refusal::qpochhammer_v_not_affine().text.size(), 57u);
  EXPECT_EQ(holonomic::refusal::exponential_base_overflow().text.size(), 25u);
  EXPECT_EQ(holonomic::gamma_shift_overflow().message(), "holonomic: search exhausted: gamma shift overflow");
  EXPECT_EQ(error_catalog::remediation_for(holonomic::HolonomicError::invalid_input("x").code()),
            "n and k must be distinct symbols; max_order and max_degree must be positive");
}

// Every refusal of the four holonomic error types reads "<family>: <what
// failed>: <detail>" under its own code; a detail with braces in it is
// carried as it is.
TEST(Holonomic, RefusalTextsByCode) {
  using holonomic::HolonomicError;
  using modular::ModularHolonomicError;
  using qzeil::QHolonomicError;
  using telescoping2d::Telescoping2dError;
  // The braces look like format placeholders, so a message that used the detail as a format string
  // would alter or reject it.
  const std::string d = "F(n, {k}) at {}";
  struct Case {
    std::string_view code;
    std::string message;
    std::string_view want_code;
    std::string want;
  };
  const auto c = [](const auto& e, std::string_view code, std::string_view prefix) {
    return Case{e.code(), e.message(), code, std::string(prefix) + "F(n, {k}) at {}"};
  };
  const auto t = [](const Telescoping2dError& e, std::string_view code, std::string_view prefix) {
    return Case{e.code(), e.message(), code, std::string(prefix) + "F(n, {k}) at {}"};
  };
  // A code does not identify the error type by itself: the invalid-input refusals of
  // HolonomicError and ModularHolonomicError share E-HOLO-004 and one prefix.
  const Case cases[] = {
      c(HolonomicError::not_proper(d), "E-HOLO-001", "holonomic: not a proper hypergeometric term: "),
      c(HolonomicError::search_exhausted(d), "E-HOLO-002", "holonomic: search exhausted: "),
      c(HolonomicError::certificate_failed(d), "E-HOLO-003", "holonomic: certificate failed exact verification: "),
      c(HolonomicError::invalid_input(d), "E-HOLO-004", "holonomic: invalid input: "),
      c(ModularHolonomicError::invalid(d), "E-HOLO-004", "holonomic: invalid input: "),
      c(ModularHolonomicError::unsupported(d), "E-HOLO-006", "holonomic: unsupported modulus: "),
      c(ModularHolonomicError::not_determined(d), "E-HOLO-007", "holonomic: not determined p-adically: "),
      c(ModularHolonomicError::work_limit(d), "E-HOLO-008", "holonomic: work limit exceeded: "),
      c(QHolonomicError::not_q(d), "E-HOLO-020", "q-holonomic: not a q-hypergeometric term: "),
      c(QHolonomicError::exhausted(d), "E-HOLO-021", "q-holonomic: search exhausted: "),
      c(QHolonomicError::verification(d), "E-HOLO-022", "q-holonomic: certificate failed exact verification: "),
      c(QHolonomicError::invalid(d), "E-HOLO-023", "q-holonomic: invalid input: "),
      c(QHolonomicError::unsupported(d), "E-HOLO-024", "q-holonomic: unsupported: "),
      t(Telescoping2dError::not_hypergeometric(d), "E-HOLO-040", "telescoping2d: not a proper hypergeometric term: "),
      t(Telescoping2dError::exhausted(d), "E-HOLO-041", "telescoping2d: search exhausted: "),
      t(Telescoping2dError::invalid(d), "E-HOLO-042", "telescoping2d: invalid input: "),
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.code, k.want_code) << k.want;
    EXPECT_EQ(k.message, k.want) << k.want_code;
  }
  // An empty detail leaves the prefix with its trailing space.
  EXPECT_EQ(QHolonomicError::verification("").message(), "q-holonomic: certificate failed exact verification: ");
}

// The Stopped value of each holonomic family shows its refusal's own code
// and text, and only it carries a refusal.
TEST(Holonomic, StopValuesShowTheirRefusal) {
  using holonomic::HolonomicError;
  using modular::ModularHolonomicError;
  using qzeil::QHolonomicError;
  using telescoping2d::Telescoping2dError;
  const budget::BudgetError steps = budget::BudgetError::Steps{10, 11};
  // stop points into an error object, so the five errors are named locals that outlive the table.
  // The errors behind other_carries are temporaries, whose pointer is reduced to a bool while they
  // still exist.
  struct Case {
    std::string code, message;
    const budget::BudgetError* stop;
    bool other_carries;
  };
  const HolonomicError h = HolonomicError::stopped(steps);
  const ModularHolonomicError m = ModularHolonomicError::stopped(steps);
  const QHolonomicError qe = QHolonomicError::stopped(steps);
  const Telescoping2dError t = Telescoping2dError::stopped(steps);
  const Telescoping2dError from = Telescoping2dError::from(h);
  const Case cases[] = {
      {std::string(h.code()), h.message(), h.budget_refusal(),
       HolonomicError::search_exhausted("x").budget_refusal() != nullptr},
      {std::string(m.code()), m.message(), m.budget_refusal(),
       ModularHolonomicError::work_limit("x").budget_refusal() != nullptr},
      {std::string(qe.code()), qe.message(), qe.budget_refusal(), QHolonomicError::exhausted("x").budget_refusal() != nullptr},
      {std::string(t.code()), t.message(), t.budget_refusal(), Telescoping2dError::exhausted("x").budget_refusal() != nullptr},
      {std::string(from.code()), from.message(), from.budget_refusal(),
       Telescoping2dError::from(HolonomicError::search_exhausted("x")).budget_refusal() != nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, "E-BUDGET-002");
    EXPECT_EQ(c.message, steps.message());
    ASSERT_NE(c.stop, nullptr);
    EXPECT_EQ(*c.stop, steps);
    EXPECT_FALSE(c.other_carries);
  }
  EXPECT_EQ(from.kind(), Telescoping2dError::Kind::Stopped);
}

// Under a cancel the term parser and the q-code's stop check answer the
// Stopped value with the pending refusal (E-BUDGET-003), not a search
// that was exhausted.
TEST(Holonomic, ACancelIsTheStopValue) {
  Env e;
  // Drops a refusal left by earlier work, so that the one taken below comes from this cancel.
  budget::take_refusal();
  budget::request_cancel();
  auto parsed = parse_term(e.mul({e.f("gamma", {e.add({e.n, e.k})}), e.k}), e.n, e.k, e.pool);
  std::optional<qzeil::QHolonomicError> q_stop = qzeil::stop_check();
  // The cancel is lifted before the first ASSERT, because a failing ASSERT returns from the test
  // at once and would leave the cancel set for whatever runs next.
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->code(), "E-BUDGET-003");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind(), holonomic::HolonomicError::Kind::Stopped) << parsed.error().message();
  ASSERT_NE(parsed.error().budget_refusal(), nullptr);
  EXPECT_EQ(*parsed.error().budget_refusal(), *pending);
  ASSERT_TRUE(q_stop);
  EXPECT_EQ(q_stop->kind(), qzeil::QHolonomicError::Kind::Stopped) << q_stop->message();
  ASSERT_NE(q_stop->budget_refusal(), nullptr);
  EXPECT_EQ(*q_stop->budget_refusal(), *pending);
  EXPECT_EQ(q_stop->code(), "E-BUDGET-003");
}

// The affine reader, the shift search and the quotient of two terms answer
// a stop as the refusal itself (the reader and the quotient as
// HolonomicError's Stopped kind), never as "no such form", "no shifts" or
// "not rational"; unstopped they answer the form, the shifts and the
// quotient.
// With the field meter on, the affine reader of a form whose reading
// multiplies out and cancels powers of n + k answers, under every step
// limit, the unstopped form or the stop it met in that arithmetic, never a
// form read from partial values.
TEST(Holonomic, MeteredAffineReaderAnswersTheFormOrTheStop) {
  Env e;
  // The common factor (n + 3k + 7)^12 appears once as it is and once inverted, so the whole
  // product equals 2n - 3k + 1/2. Reading it as affine depends on that cancellation.
  const ExprId common = e.pool.pow(e.add({e.n, e.mul({e.i(3), e.k}), e.i(7)}), e.i(12));
  const ExprId affine = e.add({e.mul({e.i(2), e.n}), e.mul({e.i(-3), e.k}), e.r(1, 2)});
  const ExprId expr = e.mul({common, affine, e.pool.pow(common, e.i(-1))});
  // The meter scope lives inside the lambda, so the reference read and the limited reads run under
  // the same metering, which ends with each call.
  auto read = [&]() {
    poly::FieldMeterScope meter;
    return parse_affine_checked(expr, e.n, e.k, e.pool);
  };
  const auto want = read();
  ASSERT_TRUE(want && *want);
  EXPECT_EQ((*want)->a, 2);
  EXPECT_EQ((*want)->b, -3);
  EXPECT_EQ((*want)->c, q(1, 2));
  const int stops = testing_support::expect_the_answer_or_the_stop(400, read, [](const auto& got, const auto& wanted) {
    return got.has_value() == wanted.has_value() &&
           (!got || (got->a == wanted->a && got->b == wanted->b && got->c == wanted->c));
  });
  // Without at least one stop the sweep would have compared only complete reads and shown nothing
  // about stopping.
  EXPECT_GT(stops, 0);
}

// The three calls first run unstopped to fix their answers and then repeat with the same inputs
// under each stop way, so a failure in the loop comes from the stop and not from the input.
TEST(Holonomic, AffineReaderShiftSearchAndQuotientAnswerTheStop) {
  Env e;
  // binomial(n, k - 1)/binomial(n, k) = k/(n - k + 1).
  auto below = parse_term(e.f("binomial", {e.n, e.add({e.k, e.i(-1)})}), e.n, e.k, e.pool);
  auto at = parse_term(e.f("binomial", {e.n, e.k}), e.n, e.k, e.pool);
  ASSERT_TRUE(below && at);
  auto quotient = term_quotient(*below, *at);
  ASSERT_TRUE(quotient && *quotient);
  const ExprId affine = e.add({e.mul({e.i(2), e.n}), e.mul({e.i(-3), e.k}), e.r(1, 2)});
  // p with roots 4 and -5, x with roots -1 and -2: gcd(p(k), x(k + h)) is
  // non-trivial exactly when h is a root of x minus a root of p.
  const long p_roots[] = {4, -5}, x_roots[] = {-1, -2};
  // Coefficients of (k - r0)(k - r1), lowest degree first: r0 r1, then -(r0 + r1), then 1. Roots 4
  // and -5 give -20, 1, 1; roots -1 and -2 give 2, 3, 1.
  auto from_roots = [](const long (&r)[2]) { return std::vector<Rational>{q(r[0] * r[1]), q(-(r[0] + r[1])), q(1)}; };
  const std::vector<Rational> x5 = from_roots(p_roots), p = from_roots(x_roots);
  std::set<uint64_t> want;
  // The differences a - b are -5, 4, -6 and 3. The negative ones are dropped because shifts are
  // unsigned, leaving 3 and 4, and the set yields them in the ascending order the comparison below
  // expects.
  for (long a : x_roots)
    for (long b : p_roots)
      if (a - b >= 0) want.insert(static_cast<uint64_t>(a - b));
  auto read = parse_affine_checked(affine, e.n, e.k, e.pool);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->a, 2);
  EXPECT_EQ((*read)->b, -3);
  EXPECT_EQ((*read)->c, q(1, 2));
  // The order of the arguments matters: the polynomial with roots 4 and -5 goes first. Swapped,
  // the differences would change sign and the shifts would be 5 and 6.
  auto shifts = integer_shifts(x5, p, 0);
  ASSERT_TRUE(shifts && *shifts);
  EXPECT_EQ(**shifts, std::vector<uint64_t>(want.begin(), want.end()));
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto stopped_read = parse_affine_checked(affine, e.n, e.k, e.pool);
    auto stopped_shifts = integer_shifts(x5, p, 0);
    auto stopped_quotient = term_quotient(*below, *at);
    // The stop is ended and the refusal taken before any assertion, so a failed ASSERT does not
    // carry the stop into later tests. It is taken once for the three calls, so their errors must
    // all equal that same refusal.
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending) << way.code;
    EXPECT_EQ(pending->code(), way.code);
    ASSERT_FALSE(stopped_read) << way.code;
    EXPECT_EQ(stopped_read.error().kind(), holonomic::HolonomicError::Kind::Stopped) << stopped_read.error().message();
    ASSERT_NE(stopped_read.error().budget_refusal(), nullptr);
    EXPECT_EQ(*stopped_read.error().budget_refusal(), *pending);
    ASSERT_FALSE(stopped_shifts) << way.code;
    EXPECT_EQ(stopped_shifts.error(), *pending);
    ASSERT_FALSE(stopped_quotient) << way.code;
    EXPECT_EQ(stopped_quotient.error().kind(), holonomic::HolonomicError::Kind::Stopped)
        << stopped_quotient.error().message();
    ASSERT_NE(stopped_quotient.error().budget_refusal(), nullptr);
    EXPECT_EQ(*stopped_quotient.error().budget_refusal(), *pending);
  }
}

}  // namespace
}  // namespace tessaryn::qfield::term_test

// The double, exact and ball back ends of evaluate, and the texts of
// evaluation errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "eval/complex_eval.h"
#include "eval/error_text.h"
#include "eval/evaluate.h"
#include "eval/nonfinite.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::evaluate_test {
namespace {

// Fixture for the three back ends. GoogleTest builds a new one for each test, so both binding maps
// start empty and no binding leaks from one test to the next. The maps are independent: a symbol
// bound in fb is still unbound for eval_exact, so tests that run both modes fill both maps.
struct Evaluate : ::testing::Test, testing_support::PoolFixtureXY {
  evaluate::F64Bindings fb;
  evaluate::ExactBindings eb;
  ExprId big(const Integer& v) { return p.integer(v); }
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  // Interns a predicate node straight from its kind and argument list. This is how the tests get
  // malformed nodes, such as Lt with one argument or Not with two, which p.lt(a, b) and
  // p.pred_not(a) have no way to express.
  ExprId raw_predicate(PredicateKind k, std::vector<ExprId> args) {
    return p.intern(ExprData::predicate(k, IdVec(args)));
  }
  // Reduces a result to "ok" or its code, so that one comparison covers both outcomes. The code is
  // copied into a std::string, which stays valid after r is gone.
  std::string f64_code(ExprId e) {
    auto r = evaluate::eval_f64_finite(e, p, fb);
    return r ? "ok" : std::string(r.error().code());
  }
  std::string exact_code(ExprId e) {
    auto r = evaluate::eval_exact(e, p, eb);
    return r ? "ok" : std::string(r.error().code());
  }
  // For evaluations that must succeed. A failure is recorded with the expression and its code, and
  // a default Rational is returned so the test goes on; ASSERT_TRUE can't be used here because it
  // needs a function returning void.
  Rational exact(ExprId e) {
    auto r = evaluate::eval_exact(e, p, eb);
    EXPECT_TRUE(r) << to_plain_string(p, e) << ": " << (r ? "" : std::string(r.error().code()));
    return r ? *r : Rational();
  }
};

TEST_F(Evaluate, ExactArithmetic) {
  // The exact mode takes 0^0 as 1.
  EXPECT_EQ(exact(p.pow(n(0), n(0))), Rational(1, 1));
  EXPECT_EQ(exact_code(p.pow(n(0), n(-1))), "E-EVAL-004");
  EXPECT_EQ(exact(p.pow(n(0), big(Integer::pow2(100)))), Rational(0, 1));
  // For a base of -1 just the parity of the exponent matters: 2^100 + 1 is odd and gives -1, while
  // 2^100 below is even and gives 1. Neither may be refused for the size of its exponent.
  EXPECT_EQ(exact(p.pow(n(-1), big(Integer::pow2(100) + Integer(1)))), Rational(-1, 1));
  EXPECT_EQ(exact(p.pow(n(-1), big(Integer::pow2(100)))), Rational(1, 1));
  EXPECT_EQ(exact(p.pow(p.rational_i32(1, 2), n(-3))), Rational(8, 1));
  // A negative exponent inverts the base first: (-2/3)^-3 = (-3/2)^3 = -27/8. The minus sign has
  // to move from the old numerator to the new one.
  EXPECT_EQ(exact(p.pow(p.rational_i32(-2, 3), n(-3))), Rational(-27, 8));
  // 2^(2^23) needs 2^23 + 1 bits, inside the 2^24 cap; one more doubles past it.
  const Rational huge = exact(p.pow(n(2), big(Integer::pow2(23))));
  // In base 2 mpz_sizeinbase is exact, and 2^k has k + 1 bits.
  EXPECT_EQ(mpz_sizeinbase(huge.num_ptr(), 2), (1u << 23) + 1);
  // The result itself would have 2^23 + 2 bits, still under 2^24. This line and the one before
  // therefore pin the exponent at which the evaluator's size accounting starts to refuse, not the
  // size of the finished number.
  EXPECT_EQ(exact_code(p.pow(n(2), big(Integer::pow2(23) + Integer(1)))), "E-EVAL-012");
  // The numerator stays 1 here, so the refusal must come from the growth of the denominator.
  EXPECT_EQ(exact_code(p.pow(p.rational_i32(1, 3), big(Integer::pow2(40)))), "E-EVAL-012");
  // The low 64 bits of 3 * 2^64 are all zero. An exponent cut down to 64 bits would read as 0 and
  // give 3^0 = 1 instead of the refusal.
  EXPECT_EQ(exact_code(p.pow(n(3), big(Integer::pow2(64) * Integer(3)))), "E-EVAL-012");

  eb.insert_or_assign(x, Rational(3, 4));
  eb.insert_or_assign(y, Rational(2, 1));
  // 9/16 + 1/16 + 2 = 10/16 + 2 = 21/8, in lowest terms.
  EXPECT_EQ(exact(p.add({p.mul({x, x}), p.rational_i32(1, 16), y})), Rational(21, 8));
  EXPECT_EQ(exact_code(p.pow(x, p.rational_i32(1, 2))), "E-EVAL-003");
  EXPECT_EQ(exact_code(p.pow(x, y)), "E-EVAL-003");  // the exponent must be a literal
  // x is bound, so the float literal is the one operand that can fail. It is refused although 0.5
  // is an exact binary fraction.
  EXPECT_EQ(exact_code(p.add({x, p.float_f64(53, 0.5)})), "E-EVAL-002");
  // Pi has no rational value, and the exact mode reports it under the code of an unbound symbol.
  // The double mode below gives it a value.
  EXPECT_EQ(exact_code(p.pi()), "E-EVAL-001");
  auto sin1 = evaluate::eval_exact(fn("sin", {n(1)}), p, eb);
  EXPECT_EQ(sin1.error().code(), "E-EVAL-005");
  EXPECT_EQ(sin1.error().text, "sin");
  // The base's error comes before the exponent's.
  EXPECT_EQ(exact_code(p.pow(p.symbol("u", Domain::Real), p.rational_i32(1, 2))), "E-EVAL-001");
}

TEST_F(Evaluate, DoubleArithmetic) {
  EXPECT_EQ(*evaluate::eval_f64_finite(p.pi(), p, fb), 3.141592653589793);
  fb.insert_or_assign(x, 0.25);
  // Compared bit for bit, so the expected value repeats the evaluator's order: start from 0.0,
  // then add sqrt, log and exp from left to right. Double addition is not associative, and another
  // grouping may differ in the last bit.
  EXPECT_EQ(*evaluate::eval_f64_finite(p.add({fn("sqrt", {x}), fn("log", {x}), fn("exp", {x})}), p, fb),
            (0.0 + std::sqrt(0.25)) + std::log(0.25) + std::exp(0.25));
  EXPECT_EQ(f64_code(fn("tan", {n(1)})), "E-EVAL-005");
  EXPECT_EQ(f64_code(fn("atan2", {n(1), n(2)})), "E-EVAL-005");
  EXPECT_EQ(f64_code(fn("sin", {n(1), n(2)})), "E-EVAL-005");
  // A wrong argument count for sin is found before any argument is evaluated; otherwise the
  // unbound u would give E-EVAL-001. An unknown name with one argument, on the next line, goes the
  // other way round.
  EXPECT_EQ(f64_code(fn("sin", {p.symbol("u", Domain::Real), n(2)})), "E-EVAL-005");  // before the arguments
  EXPECT_EQ(f64_code(fn("tan", {p.symbol("u", Domain::Real)})), "E-EVAL-001");      // the argument first
  EXPECT_EQ(f64_code(fn("sqrt", {n(-1)})), "E-EVAL-009");
  // The double mode lets 0^-1 become infinite and refuses the final value as not finite, where the
  // exact mode has E-EVAL-004 for the same expression.
  EXPECT_EQ(f64_code(p.pow(n(0), n(-1))), "E-EVAL-009");
  // An infinite intermediate in a branch that is not taken is fine.
  fb.insert_or_assign(y, 0.0);
  const std::pair<ExprId, ExprId> br{p.gt(y, n(0)), p.pow(y, n(-1))};
  // With y = 0 the condition y > 0 is false, so y^-1, which would be infinite, plays no part and
  // the default 7 is the answer.
  EXPECT_EQ(*evaluate::eval_f64_finite(p.piecewise({&br, 1}, n(7)), p, fb), 7.0);
  // The parity of huge exponents.
  const double neg = *evaluate::eval_f64_finite(p.pow(p.rational_i32(-1, 2), big(Integer::pow2(60) + Integer(1))), p, fb);
  // The magnitude underflows to zero and leaves just the sign to check. A double has 53
  // significant bits, so 2^60 + 1 would round to the even 2^60; the parity has to be read from the
  // integer, before any conversion.
  EXPECT_EQ(neg, 0.0);
  // -0.0 == 0.0 holds, so the equality above can't see the sign.
  EXPECT_TRUE(std::signbit(neg));
  const double pos = *evaluate::eval_f64_finite(p.pow(p.rational_i32(-1, 2), big(Integer::pow2(60))), p, fb);
  EXPECT_EQ(pos, 0.0);
  EXPECT_FALSE(std::signbit(pos));
}

TEST_F(Evaluate, PredicatesAndPiecewise) {
  // x is 2 in both modes because each case below runs in both, so no case can fail merely for an
  // unbound x. The symbol u is left unbound on purpose: reaching it shows up as E-EVAL-001.
  fb.insert_or_assign(x, 2.0);
  eb.insert_or_assign(x, Rational(2, 1));
  const ExprId u = p.symbol("u", Domain::Real);
  struct Case {
    ExprId e;
    const char* code;  // in both modes
  };
  // The malformed Not sits inside a sum to show that its error passes up unchanged. A number such
  // as 1 is not accepted as a condition. The root sum is refused by both back ends here, though
  // eval_f64_fresh in complex_test.cpp gives one a value.
  const std::vector<Case> cases = {
      {raw_predicate(PredicateKind::Lt, {x}), "E-EVAL-007"},
      {p.add({n(1), raw_predicate(PredicateKind::Not, {x, x})}), "E-EVAL-007"},
      {raw_predicate(PredicateKind::True, {x}), "E-EVAL-007"},
      {p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{n(1), n(2)}}, n(3)), "E-EVAL-008"},
      {p.forall(x, p.gt(x, n(0))), "E-EVAL-006"},
      {p.exists(x, p.gt(x, n(0))), "E-EVAL-006"},
      {p.big_o(x), "E-EVAL-006"},
      {p.root_sum(p.add({p.pow(x, n(2)), n(-2)}), x, x), "E-EVAL-006"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f64_code(c.e), c.code) << to_plain_string(p, c.e);
    EXPECT_EQ(exact_code(c.e), c.code) << to_plain_string(p, c.e);
  }
  // Besides the code, an arity error carries the count the predicate takes and the count it got;
  // True takes none, so its expected count is 0.
  auto arity = evaluate::eval_f64_finite(raw_predicate(PredicateKind::Not, {x, x}), p, fb);
  EXPECT_EQ(arity.error().expected, 1u);
  EXPECT_EQ(arity.error().actual, 2u);
  EXPECT_EQ(evaluate::eval_exact(raw_predicate(PredicateKind::Lt, {x}), p, eb).error().expected, 2u);
  EXPECT_EQ(evaluate::eval_exact(raw_predicate(PredicateKind::True, {x}), p, eb).error().expected, 0u);
  EXPECT_EQ(evaluate::eval_exact(p.big_o(x), p, eb).error().text, "BigO");

  // And() is true, Or() false; the first decisive argument ends the walk, so
  // an unbound symbol after it is never met.
  EXPECT_EQ(exact(p.pred_and({})), Rational(1, 1));
  EXPECT_EQ(exact(p.pred_or({})), Rational(0, 1));
  // x > 1 is true for x = 2 and decides the Or. On the next line x > 3 is false, which decides
  // nothing for an Or, so the walk goes on to u and fails. For the And after it the same false is
  // decisive.
  EXPECT_EQ(exact(p.pred_or({p.gt(x, n(1)), p.gt(u, n(0))})), Rational(1, 1));
  EXPECT_EQ(exact_code(p.pred_or({p.gt(x, n(3)), p.gt(u, n(0))})), "E-EVAL-001");
  EXPECT_EQ(exact(p.pred_and({p.gt(x, n(3)), p.gt(u, n(0))})), Rational(0, 1));
  EXPECT_EQ(exact(p.pred_not(p.le(x, n(2)))), Rational(0, 1));

  // Exact comparisons see what doubles cannot: 1/3 against its double.
  const ExprId third = p.rational_i32(1, 3);
  // This fraction is the double nearest to 1/3. Three times its numerator is 2^54 - 1, so it lies
  // below 1/3 by 1/(3 * 2^54): exact arithmetic finds it smaller, while as doubles the two are
  // equal.
  const ExprId near_third = p.rational_from_parts(Integer(6004799503160661), Integer::pow2(54));
  EXPECT_EQ(exact(p.lt(near_third, third)), Rational(1, 1));
  EXPECT_EQ(*evaluate::eval_f64_finite(p.pred_eq(near_third, third), p, fb), 1.0);
  for (PredicateKind k : {PredicateKind::Le, PredicateKind::Ge, PredicateKind::Eq, PredicateKind::Ne}) {
    // Both sides are 2, so Le, Ge and Eq hold and just Ne fails.
    const bool want = k != PredicateKind::Ne;
    EXPECT_EQ(exact(raw_predicate(k, {x, n(2)})), Rational(want ? 1 : 0, 1));
  }

  // Piecewise: the first true branch; later conditions and other values are
  // not evaluated.
  const std::vector<std::pair<ExprId, ExprId>> branches = {
      {p.lt(x, n(0)), u}, {p.lt(x, n(5)), p.mul({n(3), x})}, {p.gt(u, n(0)), u}};
  // With x = 2 the first condition fails and its value u is skipped; 2 < 5 holds, and 3 * 2 = 6 is
  // returned before the third condition can touch u.
  EXPECT_EQ(exact(p.piecewise(branches, u)), Rational(6, 1));
  EXPECT_EQ(*evaluate::eval_f64_finite(p.piecewise(branches, u), p, fb), 6.0);
  const std::vector<std::pair<ExprId, ExprId>> none = {{p.lt(x, n(0)), u}};
  EXPECT_EQ(exact(p.piecewise(none, p.rational_i32(1, 2))), Rational(1, 2));
}

TEST_F(Evaluate, Balls) {
  BallContext ctx;
  ctx.prec = 128;
  // x is the ball 2 ± 1e-20, held to 128 bits.
  ctx.bindings.insert_or_assign(x, ArbBall(Float(128, 2.0), Float(128, 1e-20), 128));
  auto b = evaluate::eval_ball(p.add({fn("exp", {x}), p.pi()}), p, ctx);
  ASSERT_TRUE(b);
  // The reference value e^2 + pi is worked out at 300 bits, so its own rounding error is
  // negligible beside the radius of the ball that must contain it.
  Float want(300), pi(300);
  mpfr_set_ui(want.get(), 2, MPFR_RNDN);
  mpfr_exp(want.get(), want.get(), MPFR_RNDN);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_add(want.get(), want.get(), pi.get(), MPFR_RNDN);
  EXPECT_TRUE(b->contains(want));
  // e^2 * 1e-20 is about 7.4e-20, which leaves little room below 1e-19. Work at double precision
  // would already add an error near 1e-15 and fail.
  EXPECT_LT(b->rad().to_double(), 1e-19);  // e^2 times the radius of x, little more
  // y has no ball in ctx. This back end reports it under its one interval code, not as E-EVAL-001,
  // and log(-1) on the next line gets the same code.
  EXPECT_EQ(evaluate::eval_ball(y, p, ctx).error().code(), "E-EVAL-010");
  EXPECT_EQ(evaluate::eval_ball(fn("log", {n(-1)}), p, ctx).error().code(), "E-EVAL-010");
}

// Every code of the family is reached by some evaluation, carries a text
// that says what happened and the catalogue's remediation.
TEST_F(Evaluate, EveryCodeHasItsText) {
  // x = 0 puts log(x) at the complex branch point and makes x^-1 infinite in doubles. y must stay
  // unbound in eb and in ctx, since two cases rely on that.
  fb.insert_or_assign(x, 0.0);
  complex_eval::Bindings cb;
  cb.insert_or_assign(x, {0.0, 0.0});
  // A null remediation means that its wording is not compared; the catalogue must still have one
  // for the code.
  struct Case {
    std::optional<EvalError> error;
    const char* code;
    const char* text;  // a part of the message
    const char* remediation;
  };
  // These helpers call error() without a check, so they may be given just expressions whose
  // evaluation fails: error() on a result that holds a value is undefined behaviour. They return
  // the error by value, because the result it sits in is a temporary.
  auto f64 = [&](ExprId e) { return evaluate::eval_f64_finite(e, p, fb).error(); };
  auto ex = [&](ExprId e) { return evaluate::eval_exact(e, p, eb).error(); };
  auto cx = [&](ExprId e) { return complex_eval::eval_complex(e, p, cb).error(); };
  BallContext ctx;
  const std::vector<Case> cases = {
      {ex(y), "E-EVAL-001", "unbound symbol 'y'", "bind every free symbol before evaluation"},
      {ex(p.float_f64(53, 0.5)), "E-EVAL-002", "float literal", "use mode='f64' or 'complex' for float literals"},
      {ex(p.pow(n(2), p.rational_i32(1, 2))), "E-EVAL-003", "integer", "only integer exponents are supported in exact mode"},
      {ex(p.pow(n(0), n(-2))), "E-EVAL-004", "negative power", "0 to a negative power is undefined"},
      {f64(fn("tan", {x})), "E-EVAL-005", "function 'tan'", "register the function or use a supported evaluation mode"},
      {f64(p.big_o(x)), "E-EVAL-006", "BigO", "this expression form is not evaluable in the requested mode"},
      {f64(raw_predicate(PredicateKind::Gt, {x, x, x})), "E-EVAL-007", "predicate Gt takes 2 arguments, got 3", "check predicate arity"},
      {f64(p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{x, x}}, x)), "E-EVAL-008", "not a predicate",
       "predicate truth value is not uniform over the input domain"},
      {f64(p.pow(x, n(-1))), "E-EVAL-009", "not finite", "result is not finite"},
      {evaluate::eval_ball(y, p, ctx).error(), "E-EVAL-010", "interval", "interval evaluation failed or branch is indeterminate"},
      {cx(fn("log", {x})), "E-EVAL-011", "branch cut",
       "principal Arg/log branch cut \xE2\x80\x94 expression stays unevaluated at this point"},
      {ex(p.pow(n(3), big(Integer::pow2(30)))), "E-EVAL-012", "2^24 bits",
       "the exponent is an exact integer whose power the requested representation cannot hold \xE2\x80\x94 reduce the "
       "exponent, or evaluate a base of 0 or \xC2\xB1" "1 where the answer is the parity alone"},
      {cx(p.pow(p.add({n(1), p.imaginary_unit()}), big(Integer::pow2(64)))), "E-EVAL-012", "too large", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.error) << c.code;
    EXPECT_EQ(c.error->code(), c.code);
    const std::string message = eval::error_message(*c.error, p);
    EXPECT_NE(message.find(c.text), std::string::npos) << c.code << ": " << message;
    std::optional<std::string_view> r = error_catalog::remediation_for(c.error->code());
    ASSERT_TRUE(r) << c.code;
    if (c.remediation != nullptr) EXPECT_EQ(*r, c.remediation) << c.code;
    // Looks the text up again under the expected code, which holds for the cases without a wording
    // too.
    EXPECT_EQ(*r, *error_catalog::remediation_for(c.code));
  }
  // The word decides the code, compared exactly.
  EXPECT_EQ(EvalError::unsupported("Branch_cut").code(), "E-EVAL-006");
}

// The message of every evaluation error, word for word: each kind, an
// unbound symbol by name and (not a symbol, or an id the pool never handed
// out) by number, an arity in the singular and the plural, and the words of
// Unsupported that have codes of their own.
TEST_F(Evaluate, ErrorMessagesWordForWord) {
  using K = EvalErrorKind;
  const uint8_t gt = static_cast<uint8_t>(PredicateKind::Gt);
  // An integer node, not a symbol, so the message has no name to print and falls back to the
  // expression id.
  const ExprId two = n(2);
  auto unbound = [](ExprId symbol) {
    EvalError e = EvalError::of(K::UnboundSymbol);
    e.symbol = symbol;
    return e;
  };
  auto unknown_function = [](std::string name) {
    EvalError e = EvalError::of(K::UnknownFunction);
    e.text = std::move(name);
    return e;
  };
  // The errors are put together by hand, so Gt can be given counts that don't belong to it. That
  // way one predicate covers 2, 1 and 0 expected arguments; the wording is singular for 1 and
  // plural for 0.
  auto arity = [&](uint32_t expected, uint32_t actual) {
    EvalError e = EvalError::of(K::PredicateArity);
    e.predicate_kind = gt;
    e.expected = expected;
    e.actual = actual;
    return e;
  };
  // The text is a std::string because one expected message is built at run time from an id, and a
  // pointer into that temporary would dangle.
  struct Case {
    EvalError error;
    const char* code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {unbound(y), "E-EVAL-001", "unbound symbol 'y'"},
      {unbound(two), "E-EVAL-001",
       "unbound symbol (expression id " + std::to_string(two) + ")"},
      {unbound(4000000000u), "E-EVAL-001", "unbound symbol (expression id 4000000000)"},
      {EvalError::of(K::FloatInExactMode), "E-EVAL-002", "float literal in exact mode"},
      {EvalError::of(K::NonIntegerExponent), "E-EVAL-003", "exact mode needs an integer literal as exponent"},
      {EvalError::of(K::ZeroToNegativePower), "E-EVAL-004", "0 raised to a negative power"},
      {unknown_function("tan"), "E-EVAL-005", "function 'tan' has no value in this evaluation mode"},
      {EvalError::unsupported("BigO"), "E-EVAL-006", "expression form not evaluable in this mode: BigO"},
      {EvalError::unsupported(""), "E-EVAL-006", "expression form not evaluable in this mode: "},
      {arity(2, 3), "E-EVAL-007",
       "predicate Gt takes 2 arguments, got 3"},
      {arity(1, 0), "E-EVAL-007",
       "predicate Gt takes 1 argument, got 0"},
      {arity(0, 1), "E-EVAL-007",
       "predicate Gt takes 0 arguments, got 1"},
      {EvalError::of(K::NotAPredicate), "E-EVAL-008", "condition is not a predicate"},
      {EvalError::of(K::NonFinite), "E-EVAL-009", "result is not finite"},
      {EvalError::of(K::IntervalFailed), "E-EVAL-010", "interval evaluation failed"},
      {EvalError::unsupported("branch_cut"), "E-EVAL-011", "the value lies on a principal branch cut"},
      {EvalError::unsupported("unrepresentable_exponent"), "E-EVAL-012",
       "the exact integer exponent is too large for a complex power"},
      {EvalError::unsupported("exact_pow_overflow"), "E-EVAL-012", "the exact power would exceed 2^24 bits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.text;
    // Compares the whole message, where EveryCodeHasItsText looks for a part of it.
    EXPECT_EQ(eval::error_message(c.error, p), c.text) << c.code;
  }
}

// The clause that names the cause of a non-finite double, word for word,
// for each kind of cause and each kind of node it can sit at.
TEST_F(Evaluate, NonFiniteCausesWordForWord) {
  using K = eval::NonFiniteCause::Kind;
  const ExprId logx = fn("log", {x});
  const ExprId inv = p.pow(x, n(-1));
  const ExprId prod = p.mul({x, y});
  struct Case {
    eval::NonFiniteCause cause;
    const char* text;
  };
  // Nothing is evaluated: each cause is a kind, a node and the argument values found there. The
  // node picks the wording, so Domain reads differently for a function, a power and a product.
  // Where the values are missing, a binding prints nan and a negative base prints a question mark.
  const std::vector<Case> cases = {
      {{K::Binding, x, {INFINITY}}, "the symbol x is bound to inf"},
      {{K::Binding, x, {}}, "the symbol x is bound to nan"},
      {{K::DivisionByZero, inv, {0.0, -1.0}}, "x^-1 divides by zero (its base is 0)"},
      {{K::Domain, logx, {-1.5}}, "log(x) has no real value: its argument -1.5 lies outside the real domain of log"},
      {{K::Domain, fn("log", {x, y}), {-1.0, 0.25}},
       "log(x, y) has no real value: its argument -1, 0.25 lies outside the real domain of log"},
      {{K::Domain, p.pow(x, p.rational_i32(1, 2)), {-2.0, 0.5}},
       "x^(1/2) has no real value: a negative base (-2) to a power that is not an integer"},
      {{K::Domain, inv, {}}, "x^-1 has no real value: a negative base (?) to a power that is not an integer"},
      {{K::Domain, prod, {}}, "(x * y) is not a number"},
      {{K::Singularity, logx, {0.0}}, "log(x) is at a singularity of log (argument 0), where it has no finite value"},
      {{K::Overflow, n(5), {}}, "the number 5 lies beyond the double range (magnitude above 1.8e308)"},
      {{K::Overflow, fn("exp", {x}), {1000.0}},
       "exp(x) overflows the double range: at argument 1000 its value is finite but above 1.8e308 in magnitude"},
      {{K::Overflow, prod, {1e200, 1e200}},
       "(x * y) overflows the double range: its value is finite but above 1.8e308 in magnitude"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval::nonfinite_text(c.cause, p), c.text);
}

// Exact sums and products are admitted before they are formed: repeated
// squaring of 3 under a frame of one mebibyte stops with the memory refusal
// instead of allocating its way through gigabytes.
TEST_F(Evaluate, ExactSizesAreAdmitted) {
  ExprId e = n(3);
  // After k rounds the value is 3^(2^k), about 1.58 * 2^k bits. One mebibyte is 2^23 bits, so the
  // value outgrows the frame at round 23 of 40; the full result would take over 200 gigabytes. The
  // expression is built before the budget is pushed, so the frame is in force for the evaluation
  // alone.
  for (int i = 0; i < 40; ++i) e = p.mul({p.pow(e, n(1)), p.pow(e, n(1))});
  budget::push_budget(budget::Budget{.max_bytes = uint64_t{1} << 20});
  auto r = evaluate::eval_exact(e, p, eb);
  // Popped before the first ASSERT, which leaves the test at once when it fails and would
  // otherwise leave the frame in force for later tests.
  budget::pop_budget();
  ASSERT_FALSE(r);
  // The refusal is still pending after its frame is gone, and the error must carry an equal copy
  // in its stop field.
  std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-004");
  ASSERT_TRUE(r.error().stop.has_value());
  EXPECT_EQ(*r.error().stop, *refusal);
}

// A budget stop of the exact, double and complex evaluators is the error's
// refusal (the one left pending), under the code the callers have always
// read for it, E-EVAL-006; an unstopped run has none.
TEST_F(Evaluate, StopsCarryTheRefusal) {
  ExprId e = x;
  // A chain 300 levels deep gives the evaluators many steps at which to be stopped. Since y is
  // 1/4, each level shrinks what came before, and the value ends near 400: an unstopped run stays
  // finite and the exact fractions stay small.
  for (int i = 0; i < 300; ++i) e = p.add({p.mul({e, y}), n(i + 1)});
  fb.insert_or_assign(x, 0.5);
  fb.insert_or_assign(y, 0.25);
  eb.insert_or_assign(x, Rational(1, 2));
  eb.insert_or_assign(y, Rational(1, 4));
  complex_eval::Bindings cb;
  cb.insert_or_assign(x, complex_eval::Complex{0.5, 0.0});
  cb.insert_or_assign(y, complex_eval::Complex{0.25, 0.0});
  // Generic because the three evaluators return different value types. It answers nothing for a
  // finished run and the carried refusal for a failed one, and checks the code on the way.
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    EXPECT_EQ(r.error().code(), "E-EVAL-006");
    return r.error().stop;
  };
  // Each entry runs a whole evaluation anew whenever it is called. The lambdas hold references to
  // the expression and the bindings, so those must outlive the check below and stay unchanged
  // during it.
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"exact", [&] { return stop_of(evaluate::eval_exact(e, p, eb)); }},
      {"f64", [&] { return stop_of(evaluate::eval_f64_finite(e, p, fb)); }},
      {"complex", [&] { return stop_of(complex_eval::eval_complex(e, p, cb)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::evaluate_test

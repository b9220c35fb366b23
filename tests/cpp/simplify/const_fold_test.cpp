// Constant folding of single nodes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "kernel/display.h"
#include "simplify/rules.h"
#include "../support/pool_fixture.h"

namespace tessaryn::const_fold_test {
namespace {

// Every F carries its own pool p, and an ExprId has meaning only in the pool that made it. Input,
// fold and expected value therefore have to come from the same F before two ids can be compared.
struct F : testing_support::PoolFixtureXY {
  ExprId r(int a, int b) { return p.rational_i32(a, b); }
  ExprId I() { return p.imaginary_unit(); }
  // Interns the Add data directly, whereas the expected sides go through p.add, so a row hands the
  // folder exactly the operand list it spells out. raw_mul does the same for products.
  ExprId raw_add(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }
  ExprId raw_mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

// Both sides are callables because the table is built before any pool exists; each one is run
// later against the F of its own row.
struct Case {
  const char* label;
  std::function<ExprId(F&)> input;
  std::function<ExprId(F&)> expected;  // empty: declined
};

TEST(ConstFold, Table) {
  const std::vector<Case> cases = {
      {"2+3", [](F& f) { return f.raw_add({f.n(2), f.n(3)}); }, [](F& f) { return f.n(5); }},
      {"2+x+3", [](F& f) { return f.raw_add({f.n(2), f.x, f.n(3)}); },
       [](F& f) { return f.p.add({f.n(5), f.x}); }},
      {"1/2+1/2+x", [](F& f) { return f.raw_add({f.r(1, 2), f.r(1, 2), f.x}); },
       [](F& f) { return f.p.add({f.n(1), f.x}); }},
      {"1/2+1/3+x", [](F& f) { return f.raw_add({f.r(1, 2), f.r(1, 3), f.x}); },
       [](F& f) { return f.p.add({f.r(5, 6), f.x}); }},
      {"1-1+x", [](F& f) { return f.raw_add({f.n(1), f.n(-1), f.x}); }, [](F& f) { return f.x; }},
      {"0.5+0.25", [](F& f) { return f.raw_add({f.p.float_f64(53, 0.5), f.p.float_f64(53, 0.25)}); }, nullptr},
      {"2*3*x", [](F& f) { return f.raw_mul({f.n(2), f.n(3), f.x}); }, [](F& f) { return f.p.mul({f.n(6), f.x}); }},
      {"1/2*2*x", [](F& f) { return f.raw_mul({f.r(1, 2), f.n(2), f.x}); }, [](F& f) { return f.x; }},
      {"I*I", [](F& f) { return f.raw_mul({f.I(), f.I()}); }, [](F& f) { return f.n(-1); }},
      {"I*I*I", [](F& f) { return f.raw_mul({f.I(), f.I(), f.I()}); },
       [](F& f) { return f.p.mul({f.n(-1), f.I()}); }},
      {"I^2*I^3", [](F& f) { return f.raw_mul({f.pw(f.I(), f.n(2)), f.pw(f.I(), f.n(3))}); },
       [](F& f) { return f.I(); }},
      {"2*I", [](F& f) { return f.raw_mul({f.n(2), f.I()}); }, nullptr},
      {"0*2*x", [](F& f) { return f.raw_mul({f.n(0), f.n(2), f.x}); }, [](F& f) { return f.n(0); }},
      // Products within the bit budget of a power fold (65536 bits for the
      // numerators, and for the denominators) are formed; larger ones stay.
      {"2^32767*2^32767 fits",
       [](F& f) { return f.raw_mul({f.p.integer(Integer::pow2(32767)), f.p.integer(Integer::pow2(32767))}); },
       [](F& f) { return f.p.integer(Integer::pow2(65534)); }},
      {"2^32767*2^32768*x too big",
       [](F& f) { return f.raw_mul({f.p.integer(Integer::pow2(32767)), f.p.integer(Integer::pow2(32768)), f.x}); },
       nullptr},
      {"2^-32767*2^-32768*x too big",
       [](F& f) {
         // The denominators are 32768 and 32769 bits long, 65537 together, one more than the 65536
         // bits of the two factors in the row that fits. Both numerators are 1, so the denominator
         // side alone has to cause the refusal.
         return f.raw_mul({f.p.rational_from_parts(Integer(1), Integer::pow2(32767)),
                           f.p.rational_from_parts(Integer(1), Integer::pow2(32768)), f.x});
       },
       nullptr},
      {"2^40000*2^-40000*x: both sides fit",
       [](F& f) {
         // The two sides are measured separately: 40001 bits plus 1 for the numerators, 1 plus
         // 40001 for the denominators, each below 65536. The product is then 1, which is dropped,
         // leaving x.
         return f.raw_mul({f.p.integer(Integer::pow2(40000)), f.p.rational_from_parts(Integer(1), Integer::pow2(40000)),
                           f.x});
       },
       [](F& f) { return f.x; }},
      {"0*2^40000*2^40000*x: a factor 0 decides",
       [](F& f) {
         // The two large factors have 80002 bits together and could not be multiplied within the
         // budget, but a zero factor settles the result without forming that product.
         return f.raw_mul({f.p.integer(Integer::pow2(40000)), f.n(0), f.p.integer(Integer::pow2(40000)), f.x});
       },
       [](F& f) { return f.n(0); }},
      {"I*I*2^40000*2^40000: the powers of I fold, the numbers stay",
       [](F& f) {
         return f.raw_mul({f.I(), f.p.integer(Integer::pow2(40000)), f.I(), f.p.integer(Integer::pow2(40000))});
       },
       [](F& f) { return f.p.mul({f.n(-1), f.p.integer(Integer::pow2(40000)), f.p.integer(Integer::pow2(40000))}); }},
      {"(2^40000*2^40000*x)^2: no coefficient is split off",
       [](F& f) {
         // Splitting off a coefficient needs the product of the Integer factors first. Here it
         // would take 80002 bits, so there is no coefficient to raise to the power and the whole
         // node is declined.
         return f.pw(f.raw_mul({f.p.integer(Integer::pow2(40000)), f.p.integer(Integer::pow2(40000)), f.x}), f.n(2));
       },
       nullptr},
      {"0*2*0^-1", [](F& f) { return f.raw_mul({f.n(0), f.n(2), f.pw(f.n(0), f.n(-1))}); }, nullptr},
      {"I^5", [](F& f) { return f.pw(f.I(), f.n(5)); }, [](F& f) { return f.I(); }},
      {"I^-1", [](F& f) { return f.pw(f.I(), f.n(-1)); }, [](F& f) { return f.p.mul({f.n(-1), f.I()}); }},
      {"I^7", [](F& f) { return f.pw(f.I(), f.n(7)); }, [](F& f) { return f.p.mul({f.n(-1), f.I()}); }},
      {"1^(1/3)", [](F& f) { return f.pw(f.n(1), f.r(1, 3)); }, [](F& f) { return f.n(1); }},
      {"(-x)^2", [](F& f) { return f.pw(f.p.mul({f.n(-1), f.x}), f.n(2)); }, [](F& f) { return f.pw(f.x, f.n(2)); }},
      {"(x^2)^3", [](F& f) { return f.pw(f.pw(f.x, f.n(2)), f.n(3)); }, [](F& f) { return f.pw(f.x, f.n(6)); }},
      {"(6x)^2", [](F& f) { return f.pw(f.p.mul({f.n(6), f.x}), f.n(2)); },
       [](F& f) { return f.p.mul({f.pw(f.n(6), f.n(2)), f.pw(f.x, f.n(2))}); }},
      // Several Integer factors: their product is the coefficient.
      {"(2*3*x)^2", [](F& f) { return f.pw(f.raw_mul({f.n(2), f.n(3), f.x}), f.n(2)); },
       [](F& f) { return f.p.mul({f.pw(f.n(6), f.n(2)), f.pw(f.x, f.n(2))}); }},
      {"(-1*-1*x*y)^3: the coefficient 1 is not split off",
       [](F& f) { return f.pw(f.raw_mul({f.n(-1), f.n(-1), f.x, f.y}), f.n(3)); }, nullptr},
      {"(1/2*x)^2: rationals are not collected", [](F& f) { return f.pw(f.p.mul({f.r(1, 2), f.x}), f.n(2)); },
       nullptr},
      // An exponent product beyond the machine word.
      {"(x^(2^40))^(2^40)",
       [](F& f) {
         // The exponents have to be multiplied exactly: 2^40 * 2^40 = 2^80, which 64-bit
         // arithmetic would wrap to 0.
         const ExprId e = f.p.integer(Integer::pow2(40));
         return f.pw(f.pw(f.x, e), e);
       },
       [](F& f) { return f.pw(f.x, f.p.integer(Integer::pow2(80))); }},
      {"(x^-3)^-5", [](F& f) { return f.pw(f.pw(f.x, f.n(-3)), f.n(-5)); }, [](F& f) { return f.pw(f.x, f.n(15)); }},
      {"(-1)^7", [](F& f) { return f.pw(f.n(-1), f.n(7)); }, [](F& f) { return f.n(-1); }},
      {"2^10", [](F& f) { return f.pw(f.n(2), f.n(10)); }, [](F& f) { return f.n(1024); }},
      {"(2/3)^-2", [](F& f) { return f.pw(f.r(2, 3), f.n(-2)); }, [](F& f) { return f.r(9, 4); }},
      {"0^-1", [](F& f) { return f.pw(f.n(0), f.n(-1)); }, nullptr},
      {"0^0", [](F& f) { return f.pw(f.n(0), f.n(0)); }, [](F& f) { return f.n(1); }},
      {"2^32768 fits", [](F& f) { return f.pw(f.n(2), f.n(32768)); },
       [](F& f) { return f.p.integer(Integer::pow2(32768)); }},
      {"2^32769 too big", [](F& f) { return f.pw(f.n(2), f.n(32769)); }, nullptr},
      {"3^(2^32)", [](F& f) { return f.pw(f.n(3), f.p.integer(Integer::pow2(32))); }, nullptr},
      {"exp(0)", [](F& f) { return f.f1("exp", f.n(0)); }, [](F& f) { return f.n(1); }},
      {"sin(0)", [](F& f) { return f.f1("sin", f.n(0)); }, [](F& f) { return f.n(0); }},
      {"log(1)", [](F& f) { return f.f1("log", f.n(1)); }, [](F& f) { return f.n(0); }},
      {"cos(0.0)", [](F& f) { return f.f1("cos", f.p.float_f64(53, 0.0)); }, nullptr},
      {"sin(0, 1)", [](F& f) { return f.p.func("sin", {f.n(0), f.n(1)}); }, nullptr},
      {"arg(I)", [](F& f) { return f.f1("arg", f.I()); }, [](F& f) { return f.p.mul({f.r(1, 2), f.p.pi()}); }},
      {"arg(-I)", [](F& f) { return f.f1("arg", f.p.mul({f.n(-1), f.I()})); },
       [](F& f) { return f.p.mul({f.n(-1), f.p.mul({f.r(1, 2), f.p.pi()})}); }},
      {"arg(3)", [](F& f) { return f.f1("arg", f.n(3)); }, [](F& f) { return f.n(0); }},
      {"arg(-3)", [](F& f) { return f.f1("arg", f.n(-3)); }, nullptr},
      {"conjugate(I)", [](F& f) { return f.f1("conjugate", f.I()); }, [](F& f) { return f.p.mul({f.n(-1), f.I()}); }},
      {"conjugate(conjugate(y))", [](F& f) { return f.f1("conjugate", f.f1("conjugate", f.y)); },
       [](F& f) { return f.y; }},
      {"conjugate(5)", [](F& f) { return f.f1("conjugate", f.n(5)); }, [](F& f) { return f.n(5); }},
      {"re(1/2)", [](F& f) { return f.f1("re", f.r(1, 2)); }, [](F& f) { return f.r(1, 2); }},
      {"im(7)", [](F& f) { return f.f1("im", f.n(7)); }, [](F& f) { return f.n(0); }},
      {"an Integer is never folded", [](F& f) { return f.n(4); }, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh pool for each row keeps nodes interned by an earlier row from influencing this one.
    F f;
    ExprId in = c.input(f);
    auto app = const_fold::fold_node(in, f.p);
    // A row written with nullptr holds an empty std::function, which tests as false; the folder
    // must then return no application at all, not one that repeats the input.
    if (!c.expected) {
      EXPECT_FALSE(app) << c.label << " -> " << (app ? to_plain_string(f.p, app->result) : "");
      continue;
    }
    // The expected node is built only after the fold has run, so the fold has to create its result
    // itself and cannot merely find it in the pool.
    ExprId want = c.expected(f);
    ASSERT_TRUE(app) << c.label;
    // The pool interns its nodes, so comparing two ids compares the whole expressions. The text is
    // only for the failure message.
    EXPECT_EQ(app->result, want) << c.label << ": " << to_plain_string(f.p, app->result) << " vs "
                                 << to_plain_string(f.p, want);
    // This has to be an ASSERT because steps[0] is read next. However many numbers were combined,
    // a fold logs a single step, and it never attaches a side condition.
    ASSERT_EQ(app->steps.size(), 1u);
    EXPECT_EQ(app->steps[0].rule, "const_fold");
    EXPECT_TRUE(app->steps[0].side_conditions.empty());
  }
}

// Sums, products and integer powers of numbers on both sides of the
// machine-word range (|v| near 2^62 and 2^63, beyond it, small ones,
// fractions), folded in one pool, against the value worked out with GMP
// rationals here: the result is the node of that value (with x beside it),
// whatever mix of small and large operands and partial results the fold
// meets.
TEST(ConstFold, WordAndGmpArithmeticAgree) {
  F f;
  // The fixed seed, and plain remainders instead of the library's distributions, give the same
  // operands on every run, so a reported round number can be reproduced.
  std::mt19937_64 rng(7);
  // 3037000499 and 3037000500 sit on either side of the square root of 2^63: the first squares to
  // 9223372030926249001, which fits a signed 64-bit integer, the second to 9223372037000250000,
  // which does not. The entries around 2^62 do the same for sums, since 2^62 + 2^62 = 2^63 is one
  // past the signed maximum.
  const std::vector<std::string> magnitudes = {"0",
                                               "1",
                                               "2",
                                               "3",
                                               "7",
                                               "12",
                                               "1000003",
                                               "3037000499",
                                               "3037000500",
                                               "4611686018427387903",
                                               "4611686018427387904",
                                               "4611686018427387905",
                                               "9223372036854775807",
                                               "9223372036854775808",
                                               "18446744073709551617",
                                               "340282366920938463463374607431768211457"};
  // Half of the draws are negated, so sums can cancel and partial results can shrink back from the
  // large range into the small one.
  auto pick = [&]() {
    Integer v;
    mpz_set_str(v.get(), magnitudes[rng() % magnitudes.size()].c_str(), 10);
    return rng() % 2 == 0 ? v : -v;
  };
  // Returns the pool's node for a random fraction and stores the same number in value, which the
  // caller uses to work out the expected result independently. A zero denominator must be replaced
  // before the Rational is built. The further one-in-three replacement by 1 mixes plain integers
  // in with the fractions.
  auto random_number = [&](Rational& value) {
    Integer num = pick();
    Integer den = pick().abs();
    if (den.is_zero() || rng() % 3 == 0) den = Integer(long{1});
    value = Rational(num, den);
    return f.p.rational_from_mpq(value.get());
  };
  auto node_of = [&](const Rational& q) { return f.p.rational_from_mpq(q.get()); };
  for (int round = 0; round < 400; ++round) {
    // Between 2 and 5 numbers, since the remainder is 0 to 3. With at least two there is always
    // something to combine, which is why the sum and product checks below demand a fold.
    const int count = 2 + static_cast<int>(rng() % 4);
    std::vector<ExprId> ops;
    // The product has to start from 1/1; starting from zero it would stay zero.
    Rational sum, product(1, 1);
    for (int i = 0; i < count; ++i) {
      Rational v;
      ops.push_back(random_number(v));
      sum += v;
      product *= v;
    }
    // The symbol keeps the result from being a bare number, so the check also covers how the
    // folded number is put back beside the other operands.
    ops.push_back(f.x);
    {
      auto app = const_fold::fold_node(f.raw_add(ops), f.p);
      ASSERT_TRUE(app) << round;
      // A sum of 0 disappears and leaves x itself, not a one-operand Add or 0 + x.
      const ExprId want = sum.is_zero() ? f.x : f.p.add({node_of(sum), f.x});
      EXPECT_EQ(app->result, want) << round << ": " << to_plain_string(f.p, app->result) << " vs "
                                   << to_plain_string(f.p, want);
    }
    {
      auto app = const_fold::fold_node(f.raw_mul(ops), f.p);
      ASSERT_TRUE(app) << round;
      // Zero and one are special: a zero product swallows x, and a product of 1 leaves x alone.
      // Otherwise the number stays as one factor. Five factors of at most 129 bits have at most
      // 645 bits, far below the size budget, so no product is refused.
      ExprId want = f.p.mul({node_of(product), f.x});
      if (product.is_zero()) want = f.n(0);
      if (mpq_cmp_ui(product.get(), 1, 1) == 0) want = f.x;
      EXPECT_EQ(app->result, want) << round << ": " << to_plain_string(f.p, app->result) << " vs "
                                   << to_plain_string(f.p, want);
    }
    {
      Rational base;
      const ExprId b = random_number(base);
      // The range is -70 to 70. It includes 0, where the expected value is 1 even for base 0,
      // because mpz_pow_ui gives 0^0 = 1.
      const long e = static_cast<long>(rng() % 141) - 70;
      auto app = const_fold::fold_node(f.p.intern(ExprData::pow(b, f.n(static_cast<int>(e)))), f.p);
      // Zero to a negative power has no value, so the folder must decline. The check also has to
      // come before the swap below, which would put the 0 into the denominator.
      if (base.is_zero() && e < 0) {
        EXPECT_FALSE(app) << round;
        continue;
      }
      // The expected power is num^k / den^k with k = |e|, turned over for a negative exponent:
      // (2/3)^-2 gives 4 and 9, then 9/4. After the swap the sign can sit in the denominator, as
      // in (-3)^-1, where Rational receives 1 and -3.
      Integer num, den;
      const unsigned long k = static_cast<unsigned long>(e < 0 ? -e : e);
      mpz_pow_ui(num.get(), base.num_ptr(), k);
      mpz_pow_ui(den.get(), base.den_ptr(), k);
      if (e < 0) std::swap(num, den);
      const Rational power(num, den);
      // The predicate from the rules decides which outcome is expected, so this checks that the
      // folder and the budget test agree, not where the limit lies.
      if (!rules::power_within_bit_budget(base, k)) {
        EXPECT_FALSE(app) << round << ": over the size limit";
        continue;
      }
      ASSERT_TRUE(app) << round;
      EXPECT_EQ(app->result, node_of(power)) << round << ": " << to_plain_string(f.p, app->result);
    }
  }
}

// Id 0 is an ordinary id: an Integer coefficient that is the pool's first
// node is split off like any other.
TEST(ConstFold, CoefficientWithTheFirstId) {
  // A bare pool is used because the first node interned has to be the coefficient; a fixture that
  // creates x and y beforehand would already have taken id 0.
  ExprPool p;
  const ExprId two = p.integer_i32(2);
  // The premise of the test: with any other id the case would pass without covering what it is
  // for.
  ASSERT_EQ(two, 0u);
  const ExprId x = p.symbol("x", Domain::Real);
  // Interning makes this the same node as the coefficient, so id 0 is both the factor and the
  // exponent in (2*x)^2. The expected result is 2^2 * x^2, with the coefficient's power left as a
  // separate node.
  const ExprId e2 = p.integer_i32(2);
  auto app = const_fold::fold_node(p.pow(p.mul({two, x}), e2), p);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->result, p.mul({p.pow(two, e2), p.pow(x, e2)}));
}

TEST(ConstFold, ArgAndPiUseThePoolsConstant) {
  F f;
  auto app = const_fold::fold_node(f.f1("arg", f.I()), f.p);
  ASSERT_TRUE(app);
  // The product holds the same pi node that the pool hands out, so a
  // difference with pi/2 written by the caller cancels.
  const ExprData& m = f.p.node(app->result);
  ASSERT_EQ(m.kind(), Kind::Mul);
  bool has_pi = false;
  // Compares ids, so a second, equal-looking pi node in the product would not count.
  for (ExprId a : m.args()) has_pi |= a == f.p.pi();
  EXPECT_TRUE(has_pi);
}

}  // namespace
}  // namespace tessaryn::const_fold_test

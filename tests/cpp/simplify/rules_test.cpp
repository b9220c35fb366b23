// The rules of the default list, one node at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "kernel/builtin_names.h"
#include "kernel/display.h"
#include "primitive/primitive.h"
#include "simplify/rules.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::rules_test {
namespace {

// Two ways of building nodes live side by side here. The add and mul members intern an operand
// list exactly as given, so a case can hand a rule an input that is still out of order or nested,
// while the pool's own p.add and p.mul give the canonical form that expected results are stated
// in. With f.add({f.y, f.x}) the order y, x survives for canonical_order to repair.
struct Fixture : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Complex);
  // The three symbols differ in domain because sqrt_of_even_power decides by it: the same even
  // power may be rewritten for q or w and declined for x or z.
  ExprId pos = p.symbol("q", Domain::Positive);
  ExprId nn = p.symbol("w", Domain::NonNegative);
  ExprId r(int a, int b) { return p.rational_i32(a, b); }
  ExprId add(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }  // unsorted, unflattened
  ExprId mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  ExprId f(std::string_view name, std::vector<ExprId> a) { return p.func(name, std::move(a)); }
  ExprId inf() { return p.infinity(); }
  ExprId I() { return p.imaginary_unit(); }
};

// Applies `rule` to the node built by `input` and compares the result with
// the node built by `expected` (or checks that the rule declines).
struct Case {
  const char* label;
  const SimplifyRule& (*rule)();
  // The builders receive the fixture instead of capturing nodes, because an id has meaning only in
  // the pool that made it and run_cases gives each case a pool of its own.
  std::function<ExprId(Fixture&)> input;
  std::function<ExprId(Fixture&)> expected;  // empty: declined
};

// Each case runs in a fresh pool, so no node left by one case can influence the next. A rewrite
// must return the expected node and also describe itself in exactly one step that leads from the
// input to the result under the rule's own name.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Fixture fx;
    ExprId in = c.input(fx);
    const SimplifyRule& rule = c.rule();
    auto app = rule.apply(in, fx.p);
    if (!c.expected) {
      EXPECT_FALSE(app.has_value()) << c.label << ": rewrote " << fx.text(in) << " to "
                                    << (app ? fx.text(app->result) : "");
      // A declined case ends here, since there is no expected node to build and no outcome whose
      // result or steps could be read.
      continue;
    }
    // The expected node is built after the rule has run, so the rule cannot have met it in the
    // pool beforehand. Interning gives equal structures the same id, which makes the id comparison
    // below a full structural one.
    ExprId want = c.expected(fx);
    ASSERT_TRUE(app.has_value()) << c.label << ": declined " << fx.text(in);
    EXPECT_EQ(app->result, want) << c.label << ": got " << fx.text(app->result) << ", want " << fx.text(want);
    // The size is asserted before steps[0] is read. A failing assertion returns from run_cases, so
    // the later cases of the same table are then not run.
    ASSERT_EQ(app->steps.size(), 1u) << c.label;
    EXPECT_EQ(app->steps[0].rule, rule.name()) << c.label;
    EXPECT_EQ(app->steps[0].before, in) << c.label;
    EXPECT_EQ(app->steps[0].after, app->result) << c.label;
  }
}

// Only exact zeros and ones are dropped: 0.0 + x and x^1.0 are declined. A zero factor does not
// absorb a pole such as 0^-1 or an infinity, because those products have no value 0 to give, and a
// literal 0^0 is declined by pow_zero. A sum or product made up only of neutral operands still has
// to leave one behind, as 0+0 gives 0 and 1*1 gives 1.
TEST(IdentityRules, ZerosOnesAndUnitPowers) {
  using namespace rules;
  run_cases({
      {"0+0", add_zero, [](Fixture& f) { return f.add({f.n(0), f.n(0)}); }, [](Fixture& f) { return f.n(0); }},
      {"0+x", add_zero, [](Fixture& f) { return f.add({f.n(0), f.x}); }, [](Fixture& f) { return f.x; }},
      {"0+x+y", add_zero, [](Fixture& f) { return f.add({f.n(0), f.y, f.x}); },
       [](Fixture& f) { return f.p.add({f.x, f.y}); }},
      {"x+y", add_zero, [](Fixture& f) { return f.add({f.x, f.y}); }, nullptr},
      {"0.0+x", add_zero, [](Fixture& f) { return f.add({f.p.float_f64(53, 0.0), f.x}); }, nullptr},
      {"1*1", mul_one, [](Fixture& f) { return f.mul({f.n(1), f.n(1)}); }, [](Fixture& f) { return f.n(1); }},
      {"1*x", mul_one, [](Fixture& f) { return f.mul({f.n(1), f.x}); }, [](Fixture& f) { return f.x; }},
      {"2*x", mul_one, [](Fixture& f) { return f.mul({f.n(2), f.x}); }, nullptr},
      {"x^1", pow_one, [](Fixture& f) { return f.pw(f.x, f.n(1)); }, [](Fixture& f) { return f.x; }},
      {"x^1.0", pow_one, [](Fixture& f) { return f.pw(f.x, f.p.float_f64(53, 1.0)); }, nullptr},
      {"0*x", mul_zero, [](Fixture& f) { return f.mul({f.n(0), f.x}); }, [](Fixture& f) { return f.n(0); }},
      {"0*0^-1", mul_zero, [](Fixture& f) { return f.mul({f.n(0), f.pw(f.n(0), f.n(-1))}); }, nullptr},
      {"0*inf", mul_zero, [](Fixture& f) { return f.mul({f.n(0), f.inf()}); }, nullptr},
      {"x^0", pow_zero, [](Fixture& f) { return f.pw(f.x, f.n(0)); }, [](Fixture& f) { return f.n(1); }},
      {"0^0 by pow_zero", pow_zero, [](Fixture& f) { return f.pw(f.n(0), f.n(0)); }, nullptr},
  });
}

TEST(IdentityRules, PowZeroRecordsNonZeroBase) {
  Fixture f;
  ExprId in = f.pw(f.x, f.n(0));
  auto app = rules::pow_zero().apply(in, f.p);
  ASSERT_TRUE(app);
  // For a symbolic base the rule does not refuse but rewrites to 1 and hands on the assumption it
  // made. Code that builds this step must keep the condition, as nothing else in the result 1
  // tells that x was ever there.
  ASSERT_EQ(app->steps[0].side_conditions.size(), 1u);
  EXPECT_EQ(app->steps[0].side_conditions[0].to_string(f.p), "x \u2260 0");
}

TEST(StructuralRules, FlattenOrderAndCollect) {
  using namespace rules;
  // Coefficients are added as exact rationals, so x + x/2 gives 1 + 1/2 = 3/2 times x, and 2x - 2x
  // gives the plain number 0. Products add exponents the same way: x^2 * x^-2 has exponent 0 and
  // becomes 1.
  run_cases({
      {"flatten nested product", flatten_mul,
       [](Fixture& f) {
         // Asking the pool for a symbol with the same name and domain again gives the same node,
         // so the expected builder below can name a to d afresh. The product is nested three deep,
         // and one application has to flatten all of it.
         ExprId a = f.p.symbol("a", Domain::Real), b = f.p.symbol("b", Domain::Real);
         ExprId c = f.p.symbol("c", Domain::Real), d = f.p.symbol("d", Domain::Real);
         return f.mul({a, f.mul({b, f.mul({c, d})})});
       },
       [](Fixture& f) {
         return f.p.mul({f.p.symbol("a", Domain::Real), f.p.symbol("b", Domain::Real),
                         f.p.symbol("c", Domain::Real), f.p.symbol("d", Domain::Real)});
       }},
      {"flat sum", flatten_add, [](Fixture& f) { return f.add({f.x, f.y}); }, nullptr},
      {"unsorted sum", canonical_order, [](Fixture& f) { return f.add({f.y, f.x}); },
       [](Fixture& f) { return f.p.add({f.x, f.y}); }},
      {"x+x is ordered", canonical_order, [](Fixture& f) { return f.add({f.x, f.x}); }, nullptr},
      {"x+x", collect_add_terms, [](Fixture& f) { return f.add({f.x, f.x}); },
       [](Fixture& f) { return f.p.mul({f.n(2), f.x}); }},
      {"2x-2x", collect_add_terms,
       [](Fixture& f) { return f.add({f.p.mul({f.n(2), f.x}), f.p.mul({f.n(-2), f.x})}); },
       [](Fixture& f) { return f.n(0); }},
      {"x+x/2", collect_add_terms, [](Fixture& f) { return f.add({f.x, f.p.mul({f.r(1, 2), f.x})}); },
       [](Fixture& f) { return f.p.mul({f.r(3, 2), f.x}); }},
      {"2+3+x", collect_add_terms, [](Fixture& f) { return f.add({f.n(2), f.n(3), f.x}); },
       [](Fixture& f) { return f.p.add({f.n(5), f.x}); }},
      {"float coefficients", collect_add_terms,
       [](Fixture& f) {
         // Equal rests are not enough for a merge: with Float coefficients 2.0 and 3.0 the two
         // terms stay apart and the rule declines.
         return f.add({f.p.mul({f.p.float_f64(53, 2.0), f.x}), f.p.mul({f.p.float_f64(53, 3.0), f.x})});
       },
       nullptr},
      {"pole against pole", collect_add_terms,
       [](Fixture& f) {
         // The coefficients 1 and -1 add up to 0, but dropping the term would claim that 0^-1 -
         // 0^-1 is 0. The same holds for inf - inf, whereas inf + inf has the nonzero coefficient
         // 2 and may be collected.
         ExprId pole = f.pw(f.n(0), f.n(-1));
         return f.add({pole, f.p.mul({f.n(-1), pole})});
       },
       nullptr},
      {"inf - inf", collect_add_terms, [](Fixture& f) { return f.add({f.inf(), f.p.mul({f.n(-1), f.inf()})}); },
       nullptr},
      {"inf + inf", collect_add_terms, [](Fixture& f) { return f.add({f.inf(), f.inf()}); },
       [](Fixture& f) { return f.p.mul({f.n(2), f.inf()}); }},
      {"distinct rests", collect_add_terms, [](Fixture& f) { return f.add({f.y, f.x}); }, nullptr},
      {"x*x", collect_mul_factors, [](Fixture& f) { return f.mul({f.x, f.x}); },
       [](Fixture& f) { return f.pw(f.x, f.n(2)); }},
      {"x^2*x^-2", collect_mul_factors, [](Fixture& f) { return f.mul({f.pw(f.x, f.n(2)), f.pw(f.x, f.n(-2))}); },
       [](Fixture& f) { return f.n(1); }},
      {"sqrt x * sqrt x", collect_mul_factors,
       [](Fixture& f) {
         // Each factor x^(1/2) counts as a base of its own with exponent 1, so the result is
         // (x^(1/2))^2. The fractional exponents are not added up to give x.
         ExprId h = f.pw(f.x, f.r(1, 2));
         return f.mul({h, h});
       },
       [](Fixture& f) { return f.pw(f.pw(f.x, f.r(1, 2)), f.n(2)); }},
      {"x^0*y", collect_mul_factors, [](Fixture& f) { return f.mul({f.pw(f.x, f.n(0)), f.y}); },
       [](Fixture& f) { return f.y; }},
      {"pole*pole", collect_mul_factors,
       [](Fixture& f) {
         ExprId pole = f.pw(f.n(0), f.n(-1));
         return f.mul({pole, pole});
       },
       nullptr},
  });
}

// Like terms whose coefficients lie on both sides of the machine-word range
// (|c| near 2^62 and 2^63, beyond it, small ones, fractions, products of
// two numbers, and bare terms, coefficient 1), collected and compared with the sums worked out
// with GMP rationals here: each rest keeps its first place, a zero sum
// drops its term, whatever mix of word-sized and large values the sums
// pass through.
TEST(StructuralRules, CollectedCoefficientsMatchExactSums) {
  // The values sit at the edges where word arithmetic gives way: 2^62 - 1, 2^62, 2^63 - 1, 2^63
  // and 2^128 + 1. The entry 3037000500 fits a word easily, but its square, 9223372037000250000,
  // is just above 2^63 - 1, so a product of two such coefficients overflows a signed word.
  const std::vector<const char*> magnitudes = {"1", "2", "3", "1000003", "3037000500", "4611686018427387903",
                                               "4611686018427387904", "9223372036854775807", "9223372036854775808",
                                               "340282366920938463463374607431768211457"};
  // The generator's sequence is fixed by the C++ standard and the draws use % instead of a library
  // distribution, so the round number in a failure message names the same input on any platform.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    Fixture fx;
    const std::vector<ExprId> rests = {fx.x, fx.y, fx.pw(fx.x, fx.n(2))};
    auto pick = [&]() {
      Integer v;
      mpz_set_str(v.get(), magnitudes[rng() % magnitudes.size()], 10);
      return rng() % 2 == 0 ? v : -v;
    };
    std::vector<ExprId> terms;
    // These three lists run parallel to rests: the exact coefficient expected for a rest, the
    // index of the first term that uses it (-1 while there is none), and how many terms use it.
    std::vector<Rational> sums(rests.size());
    std::vector<int> first(rests.size(), -1);
    std::vector<int> uses(rests.size(), 0);
    const int count = 2 + static_cast<int>(rng() % 7);
    for (int i = 0; i < count; ++i) {
      const std::size_t j = rng() % rests.size();
      // Every path through the loop body pushes exactly one term, so i is also the index that term
      // gets in the list.
      if (first[j] < 0) first[j] = i;
      ++uses[j];
      if (rng() % 5 == 0) {
        terms.push_back(rests[j]);
        sums[j] += Rational(1, 1);
        continue;
      }
      Integer num = pick();
      // A third of the draws take a random denominator. The list of magnitudes has no zero, so the
      // fraction is always defined.
      Integer den = rng() % 3 == 0 ? pick().abs() : Integer(long{1});
      const Rational c(num, den);
      if (rng() % 3 == 0) {
        // Two numeric factors in one raw product: the coefficient is their
        // product.
        const Rational c2(pick(), Integer(long{1}));
        // The expected sum takes the product of both numbers, for example 2 and 3 around x count
        // as 6x. The raw product keeps them apart, so the rule has to multiply them itself.
        sums[j] += c * c2;
        terms.push_back(fx.mul({fx.p.rational_from_mpq(c.get()), rests[j], fx.p.rational_from_mpq(c2.get())}));
        continue;
      }
      sums[j] += c;
      terms.push_back(fx.p.mul({fx.p.rational_from_mpq(c.get()), rests[j]}));
    }
    // One exactly cancelling pair now and then.
    if (rng() % 4 == 0) {
      // The pair adds c and -c, which leaves the expected sum as it was, so only the use count
      // changes. Those two uses alone oblige the rule to apply, and if nothing else uses this rest
      // it must vanish from the result.
      const std::size_t j = rng() % rests.size();
      const Rational c(pick(), Integer(long{1}));
      if (first[j] < 0) first[j] = static_cast<int>(terms.size());
      uses[j] += 2;
      terms.push_back(fx.p.mul({fx.p.rational_from_mpq(c.get()), rests[j]}));
      terms.push_back(fx.p.mul({fx.p.rational_from_mpq((-c).get()), rests[j]}));
    }
    const ExprId in = fx.add(terms);
    // Each entry carries the place of its rest's first term, so sorting restores the order in
    // which the rests appeared. No two rests share a first place, so the id in the pair never
    // decides the order.
    std::vector<std::pair<int, ExprId>> expected_terms;
    for (std::size_t j = 0; j < rests.size(); ++j) {
      if (first[j] < 0 || sums[j].is_zero()) continue;
      expected_terms.emplace_back(first[j], rules::build_term(sums[j], rests[j], fx.p));
    }
    std::sort(expected_terms.begin(), expected_terms.end());
    std::vector<ExprId> want_list;
    for (const auto& [at, t] : expected_terms) want_list.push_back(t);
    // Total cancellation leaves the number 0 and a single surviving term stands by itself, without
    // a sum around it.
    const ExprId want = want_list.empty() ? fx.n(0) : want_list.size() == 1 ? want_list[0] : fx.p.add(want_list);
    auto app = rules::collect_add_terms().apply(in, fx.p);
    // The rule may decline only when no rest occurs twice. With three rests, four or more terms
    // always repeat one, so this branch sees two or three terms. A lone raw product with two
    // numbers is no reason to rewrite either: there is nothing to merge it with.
    if (std::all_of(uses.begin(), uses.end(), [](int u) { return u < 2; })) {
      EXPECT_FALSE(app) << round << ": nothing to collect in " << fx.text(in);
      continue;
    }
    ASSERT_TRUE(app) << round << ": declined " << fx.text(in);
    EXPECT_EQ(app->result, want) << round << ": got " << fx.text(app->result) << ", want " << fx.text(want);
  }
}

// The collection answers a sum it has just built as it answers that sum on
// a thread that never collected: a collected sum whose terms include a
// sum (a group of coefficient 1 whose rest is a sum, or a raw sum kept as
// it is) is spliced and may collect again; any other declines. Random sums
// of numbers, multiples of atoms and sums, short and wide.
TEST(StructuralRules, ACollectedSumIsAnsweredAsOnAFreshThread) {
  std::mt19937_64 rng(11);
  // The two counters record how often the second application declined and how often it rewrote, so
  // that the test cannot pass by meeting just one of the two.
  int final_sums = 0, collected_again = 0;
  for (int round = 0; round < 300; ++round) {
    Fixture fx;
    // The false argument makes A a symbol that does not commute, so products holding it keep their
    // factor order.
    const ExprId A = fx.p.intern(ExprData::symbol("A", Domain::Real, false));
    const std::vector<ExprId> atoms = {fx.x, fx.y, fx.p.add({fx.x, fx.n(1)}), fx.p.add({fx.x, fx.y}), A,
                                       fx.f("sin", {fx.y}), fx.p.mul({fx.x, fx.y}), fx.n(1)};
    const std::vector<ExprId> numbers = {fx.n(1), fx.n(-1), fx.n(2), fx.n(3), fx.r(1, 3), fx.r(-1, 3)};
    auto atom = [&]() { return atoms[rng() % atoms.size()]; };
    auto number = [&]() { return numbers[rng() % numbers.size()]; };
    std::vector<ExprId> terms;
    // Every tenth round draws 1500 to 1999 times, and the extra term added below doubles that to
    // between 3000 and 3998 terms. The other rounds have 2 to 9.
    const std::size_t count = round % 10 == 0 ? 1500 + rng() % 500 : 2 + rng() % 8;
    for (std::size_t i = 0; i < count; ++i) {
      switch (rng() % 5) {
        case 0: terms.push_back(atom()); break;
        case 1: terms.push_back(number()); break;
        case 2: terms.push_back(fx.mul({number(), atom()})); break;  // raw
        case 3: terms.push_back(fx.add({atom(), number()})); break;  // a raw sum as a term
        default: terms.push_back(fx.p.mul({number(), atom()})); break;
      }
      // Wide sums get terms of their own as well, so that most groups stay
      // single.
      if (count > 100) terms.push_back(fx.p.mul({number(), fx.p.symbol("s" + std::to_string(i), Domain::Real)}));
    }
    // Half of the sums go in raw, with nested sums and unordered terms intact, and half in the
    // pool's canonical form.
    const ExprId in = rng() % 2 == 0 ? fx.add(terms) : fx.p.add(terms);
    auto app = rules::collect_add_terms().apply(in, fx.p);
    if (!app) continue;
    const ExprId r = app->result;
    // This call runs on the thread that has just built r and may therefore answer from what that
    // thread remembers. The new thread below starts with no such memory and has to work the answer
    // out. Joining it before going on keeps the two threads from using the pool at the same time
    // and makes sure fresh is filled in when it is read.
    auto again = rules::collect_add_terms().apply(r, fx.p);
    RuleOutcome fresh;
    std::thread([&] { fresh = rules::collect_add_terms().apply(r, fx.p); }).join();
    // Agreement on whether there is a result comes first, because the branch below tests fresh
    // alone and then reads both.
    ASSERT_EQ(again.has_value(), fresh.has_value()) << round << ": " << fx.text(r);
    if (fresh) {
      ++collected_again;
      EXPECT_EQ(again->result, fresh->result) << round;
    } else {
      ++final_sums;
    }
  }
  // Both kinds of collected sums were met.
  EXPECT_GT(final_sums, 20);
  EXPECT_GT(collected_again, 20);
}

// A term that says it rebuilds itself from its split is taken as it is by
// the collection of like terms; rebuilding must give exactly that term.
// Random products in canonical and raw forms (unsorted, nested, two
// numbers, a factor 1, non-commuting factors, floats), numbers and other
// nodes, with and without rationals as coefficients.
TEST(StructuralRules, TermsThatRebuildThemselvesDo) {
  using namespace rules;
  std::mt19937_64 rng(5);
  int rebuilt_products = 0;
  for (int round = 0; round < 400; ++round) {
    Fixture fx;
    const ExprId A = fx.p.intern(ExprData::symbol("A", Domain::Real, false));
    // The atoms cover rests that are easy to rebuild wrongly: a power, a function, a non-commuting
    // symbol, a Float, which is a number but not an exact coefficient, and a sum.
    const std::vector<ExprId> atoms = {fx.x, fx.y, fx.pw(fx.x, fx.n(2)), fx.f("sin", {fx.y}), A,
                                       fx.p.float_f64(53, 0.5), fx.p.add({fx.x, fx.n(1)})};
    const std::vector<ExprId> numbers = {fx.n(1), fx.n(-1), fx.n(2), fx.n(0), fx.r(1, 3), fx.r(-7, 2),
                                         fx.p.integer_i64(int64_t{1} << 40)};
    auto atom = [&]() { return atoms[rng() % atoms.size()]; };
    auto number = [&]() { return numbers[rng() % numbers.size()]; };
    std::vector<ExprId> factors;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) factors.push_back(rng() % 3 == 0 ? number() : atom());
    // A product pushed as a factor of its own gives the raw form below a nested product, with a
    // second number inside it.
    if (rng() % 4 == 0) factors.push_back(fx.p.mul({number(), atom(), atom()}));
    ExprId term;
    switch (rng() % 4) {
      case 0: term = fx.p.mul(factors); break;  // canonical
      // A raw product needs two factors; with one, the factor itself is the term.
      case 1: term = factors.size() < 2 ? factors[0] : fx.mul(factors); break;  // raw
      case 2: term = number(); break;
      default: term = fx.p.mul({number(), atom()}); break;
    }
    for (const bool rational : {false, true}) {
      const SplitTerm s = split_coefficient(term, fx.p, rational);
      // The promise is one-sided. A term that does not claim to rebuild itself is passed over,
      // since the collection then builds it anew, and the test does not object to a claim that is
      // missing.
      if (!s.rebuilds_itself) continue;
      // A split without a coefficient stands for coefficient 1, so a bare term x must come back as
      // x and not as a product 1*x.
      const ExprId back = build_term(s.coefficient ? *s.coefficient : CompactRational(1), s.rest, fx.p);
      EXPECT_EQ(back, term) << round << ": " << fx.text(term) << " rebuilt as " << fx.text(back);
      // Only products with a coefficient of their own are counted, as bare terms would reach the
      // threshold without exercising the shortcut. One term can count twice, once for each setting
      // of the flag.
      if (fx.p.kind(term) == Kind::Mul && s.coefficient) ++rebuilt_products;
    }
  }
  // The canonical products with one number take the shortcut.
  EXPECT_GT(rebuilt_products, 50);
}

// Equal factors may be merged only where they stand next to each other. A*A*B becomes A^2*B, but
// in A*B*A the factor B separates them and moving A past it would change the value. For the same
// reason canonical_order leaves B*A alone.
TEST(StructuralRules, NonCommutativeProducts) {
  Fixture f;
  ExprId A = f.p.intern(ExprData::symbol("A", Domain::Real, false));
  ExprId B = f.p.intern(ExprData::symbol("B", Domain::Real, false));
  ExprId aab = f.p.mul({A, A, B});
  auto app = rules::collect_mul_factors().apply(aab, f.p);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->result, f.p.mul({f.pw(A, f.n(2)), B}));
  ExprId aba = f.p.mul({A, B, A});
  EXPECT_FALSE(rules::collect_mul_factors().apply(aba, f.p));
  EXPECT_FALSE(rules::canonical_order().apply(f.mul({B, A}), f.p));
}

TEST(ExpansionRules, NegationAndDistribution) {
  using namespace rules;
  // The rule distributes -1 over a sum when these are the only two factors, in either order; a
  // further factor, as in -x(y+z), makes it decline. The expansion of a power likewise takes
  // positive integer exponents and declines -2 and 1/2.
  run_cases({
      {"-(x + 2y + 3)", distribute_neg_over_add,
       [](Fixture& f) { return f.mul({f.n(-1), f.p.add({f.x, f.p.mul({f.n(2), f.y}), f.n(3)})}); },
       [](Fixture& f) {
         // The negated terms in operand order of the sum as the pool built it.
         ExprId s = f.p.add({f.x, f.p.mul({f.n(2), f.y}), f.n(3)});
         std::vector<ExprId> neg;
         // The expected terms follow whatever operand order the pool chose for the sum, so the
         // case does not depend on that order. The term 2y turns into -2y with a single
         // coefficient, not into -1 times 2y.
         for (ExprId t : f.p.node(s).args()) {
           if (t == f.x) neg.push_back(f.p.mul({f.n(-1), f.x}));
           else if (t == f.n(3)) neg.push_back(f.n(-3));
           else neg.push_back(f.p.mul({f.n(-2), f.y}));
         }
         return f.p.add(neg);
       }},
      {"(x+y)*-1", distribute_neg_over_add, [](Fixture& f) { return f.mul({f.p.add({f.x, f.y}), f.n(-1)}); },
       [](Fixture& f) {
         ExprId a = f.p.mul({f.n(-1), f.x});
         ExprId b = f.p.mul({f.n(-1), f.y});
         return f.p.add({a, b});
       }},
      {"-x", distribute_neg_over_add, [](Fixture& f) { return f.mul({f.n(-1), f.x}); }, nullptr},
      {"-x(y+z)", distribute_neg_over_add, [](Fixture& f) { return f.mul({f.n(-1), f.x, f.p.add({f.y, f.z})}); },
       nullptr},
      {"(x+y)^2", expand_pow, [](Fixture& f) { return f.pw(f.p.add({f.x, f.y}), f.n(2)); },
       [](Fixture& f) {
         // The expansion writes out all 2 * 2 = 4 products and merges nothing: xy appears twice,
         // and x*x is not yet x^2. Gathering them is left to the collecting rules.
         ExprId xx = f.p.mul({f.x, f.x}), xy = f.p.mul({f.x, f.y}), yy = f.p.mul({f.y, f.y});
         return f.p.add({xx, xy, xy, yy});
       }},
      {"(x+y)^-2", expand_pow, [](Fixture& f) { return f.pw(f.p.add({f.x, f.y}), f.n(-2)); }, nullptr},
      {"(x+y)^(1/2)", expand_pow, [](Fixture& f) { return f.pw(f.p.add({f.x, f.y}), f.r(1, 2)); }, nullptr},
      {"x(y+z)", expand_mul, [](Fixture& f) { return f.p.mul({f.x, f.p.add({f.y, f.z})}); },
       [](Fixture& f) { return f.p.add({f.p.mul({f.y, f.x}), f.p.mul({f.z, f.x})}); }},
  });
}

TEST(ExponentialRules, PowersAndProductsOfExponentials) {
  using namespace rules;
  // An integer power multiplies the argument, but a square root is declined. For a complex
  // argument halving can pick the wrong root: at 2*pi*i the exponential is 1 with root 1, while
  // the exponential of pi*i is -1. An exp with two arguments is not the exponential function, so
  // it is left alone.
  run_cases({
      {"exp(x)^3", exp_pow, [](Fixture& f) { return f.pw(f.f("exp", {f.x}), f.n(3)); },
       [](Fixture& f) { return f.f("exp", {f.p.mul({f.n(3), f.x})}); }},
      {"exp(x)^-1", exp_pow, [](Fixture& f) { return f.pw(f.f("exp", {f.x}), f.n(-1)); },
       [](Fixture& f) { return f.f("exp", {f.p.mul({f.n(-1), f.x})}); }},
      {"exp(x)^(1/2)", exp_pow, [](Fixture& f) { return f.pw(f.f("exp", {f.x}), f.r(1, 2)); }, nullptr},
      {"exp(x, y)^2", exp_pow, [](Fixture& f) { return f.pw(f.f("exp", {f.x, f.y}), f.n(2)); }, nullptr},
      {"exp(x) exp(y)", collect_exp, [](Fixture& f) { return f.p.mul({f.f("exp", {f.x}), f.f("exp", {f.y})}); },
       [](Fixture& f) { return f.f("exp", {f.p.add({f.x, f.y})}); }},
      {"2 exp(x) y exp(-x)", collect_exp,
       [](Fixture& f) {
         return f.mul({f.n(2), f.f("exp", {f.x}), f.y, f.f("exp", {f.p.mul({f.n(-1), f.x})})});
       },
       [](Fixture& f) {
         // The exponents are joined into one sum but not simplified, so the argument stays x +
         // (-1)x here and the factor does not become 1 in the same step.
         ExprId e = f.f("exp", {f.p.add({f.x, f.p.mul({f.n(-1), f.x})})});
         return f.p.mul({f.n(2), f.y, e});
       }},
      {"2 exp(x)", collect_exp, [](Fixture& f) { return f.p.mul({f.n(2), f.f("exp", {f.x})}); }, nullptr},
      {"log(x) log(y)", collect_exp, [](Fixture& f) { return f.p.mul({f.f("log", {f.x}), f.f("log", {f.y})}); },
       nullptr},
  });
  RuleList list = rules::limit_rules();
  // The length is asserted before the two fixed positions are read. The exponential rules must
  // stay at the end of this list.
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[15]->name(), "exp_pow");
  EXPECT_EQ(list[16]->name(), "collect_exp");
}

TEST(ExpansionRules, AppendLimitStepsAfterARewritesSteps) {
  Fixture f;
  // Refused expansions are recorded outside the pool, in a store the thread keeps between tests,
  // so the tests that count events empty it first.
  rules::clear_expand_limit_events();
  // These steps are made up and no rule has produced them. They only give the appended steps
  // something to follow.
  const std::vector<RewriteStep> earlier{RewriteStep{"mul_one", f.x, f.y, {}}, RewriteStep{"add_zero", f.y, f.z, {}}};
  auto rule_names = [](const std::vector<RewriteStep>& steps) {
    std::vector<std::string> out;
    for (const RewriteStep& s : steps) out.emplace_back(s.rule);
    return out;
  };
  // No event recorded: the steps come back as they were, flag or not.
  for (bool flag : {false, true}) {
    auto same = rules::append_expand_limit_steps(earlier, flag, f.p);
    EXPECT_EQ(rule_names(same), rule_names(earlier));
  }
  // Two refused expansions: without the flag nothing is appended and the
  // events stay recorded; with it they follow the existing steps in
  // recorded order, and a second call finds nothing more.
  ExprId a = f.pw(f.p.add({f.x, f.y}), f.n(13));
  ExprId b = f.pw(f.p.add({f.x, f.z}), f.n(14));
  // A binomial to the 13th power has 2^13 = 8192 products and to the 14th 16384, both past the
  // 4096 allowed for exponents this large, so each call leaves one event.
  EXPECT_FALSE(rules::expand_pow().apply(a, f.p));
  EXPECT_FALSE(rules::expand_pow().apply(b, f.p));
  EXPECT_EQ(rules::append_expand_limit_steps(earlier, false, f.p).size(), earlier.size());
  auto steps = rules::append_expand_limit_steps(earlier, true, f.p);
  EXPECT_EQ(rule_names(steps), (std::vector<std::string>{"mul_one", "add_zero", "expand_pow_limit_reached",
                                                         "expand_pow_limit_reached"}));
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].after, f.y);
  EXPECT_EQ(steps[2].before, a);
  // A refusal changes nothing, so its step has the same node before and after; code that walks the
  // steps cannot take every step for a rewrite.
  EXPECT_EQ(steps[2].after, a);
  EXPECT_EQ(steps[3].before, b);
  EXPECT_EQ(steps[3].after, b);
  EXPECT_EQ(rules::append_expand_limit_steps(steps, true, f.p).size(), 4u);
  EXPECT_TRUE(rules::take_expand_limit_steps(f.p).empty());
  // An installed sink is the one drained; the thread's own is left alone.
  EXPECT_FALSE(rules::expand_pow().apply(f.pw(f.p.add({f.y, f.z}), f.n(15)), f.p));
  // The sink is declared outside the block so that it outlives the scope object that refers to it.
  // The refusal of the 15th power above went to the thread's own store before the sink was
  // installed.
  rules::EventSink installed;
  {
    rules::EventSinkScope scope(&installed);
    EXPECT_FALSE(rules::expand_pow().apply(a, f.p));
    auto inner = rules::append_expand_limit_steps({}, true, f.p);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].before, a);
  }
  // With the scope gone the thread's own store is in use again and still holds exactly the event
  // of the 15th power. The one recorded inside the block did not leak into it.
  EXPECT_EQ(rules::take_expand_limit_steps(f.p).size(), 1u);
}

TEST(ExpansionRules, PowerLimitEventsOncePerNodeAndPool) {
  Fixture f;
  rules::clear_expand_limit_events();
  ExprId s = f.p.add({f.x, f.y});
  ExprId p12 = f.pw(s, f.n(12));
  auto big = rules::expand_pow().apply(p12, f.p);
  ASSERT_TRUE(big);
  // 2^12 = 4096 sits exactly on the limit and is still admitted. The count also shows that equal
  // products are not merged during expansion.
  EXPECT_EQ(f.p.node(big->result).args().size(), 4096u);
  ExprId p13 = f.pw(s, f.n(13));
  EXPECT_FALSE(rules::expand_pow().apply(p13, f.p));
  EXPECT_FALSE(rules::expand_pow().apply(p13, f.p));
  // An exponent of 2^32 is declined without an event: the steps taken below hold p13 and nothing
  // of this node.
  ExprId huge = f.pw(s, f.p.integer(Integer::pow2(32)));
  EXPECT_FALSE(rules::expand_pow().apply(huge, f.p));
  // The same id in another pool is another node: its event is kept apart
  // and never shows in the first pool's steps.
  Fixture g;
  // This power has 3^9 = 19683 products, so it is refused as well and records an event for the
  // second pool.
  ExprId other = g.pw(g.p.add({g.x, g.y, g.z}), g.n(9));
  EXPECT_FALSE(rules::expand_pow().apply(other, g.p));
  // Taking the events of one pool removes that pool's alone; those of g are still there
  // afterwards. The two refusals of p13 come out as a single step.
  auto steps = rules::take_expand_limit_steps(f.p);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, "expand_pow_limit_reached");
  EXPECT_EQ(steps[0].before, p13);
  EXPECT_EQ(steps[0].after, p13);
  EXPECT_TRUE(rules::take_expand_limit_steps(f.p).empty());
  auto others = rules::take_expand_limit_steps(g.p);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].before, other);
}

TEST(ExpansionRules, SmallExponentsAreAdmittedToo) {
  // A power up to the fourth is expanded whatever its base when the
  // products stay within 2^20; a 1000-term sum to the fourth (10^12
  // products) is refused with an event instead of being built.
  Fixture f;
  rules::clear_expand_limit_events();
  std::vector<ExprId> ten, thousand;
  for (int i = 0; i < 10; ++i) ten.push_back(f.p.symbol("a" + std::to_string(i), Domain::Real));
  for (int i = 0; i < 1000; ++i) thousand.push_back(f.p.symbol("b" + std::to_string(i), Domain::Real));
  // Ten terms to the fourth give 10^4 = 10000 products. That is above the 4096 that binds larger
  // exponents but well below 2^20 = 1048576, so the expansion goes ahead.
  ExprId small = f.pw(f.p.add(ten), f.n(4));
  auto app = rules::expand_pow().apply(small, f.p);
  ASSERT_TRUE(app);
  EXPECT_EQ(f.p.node(app->result).args().size(), 10000u);
  ExprId large = f.pw(f.p.add(thousand), f.n(4));
  EXPECT_FALSE(rules::expand_pow().apply(large, f.p));
  // A product of many sums is refused before its first distribution.
  std::vector<ExprId> sums;
  // Each of the twelve sums has four terms and a different mix of symbols and numbers, so the pool
  // cannot join equal factors into a power and the whole expansion is weighed as a product.
  for (int i = 0; i < 12; ++i) sums.push_back(f.p.add({ten[i % 10], thousand[i], f.n(i + 1), thousand[i + 100]}));
  ExprId product = f.p.mul(sums);  // 4^12 = 2^24 products in full
  EXPECT_FALSE(rules::expand_mul().apply(product, f.p));
  auto steps = rules::take_expand_limit_steps(f.p);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].rule, "expand_pow_limit_reached");
  EXPECT_EQ(steps[0].before, large);
  EXPECT_EQ(steps[1].rule, "expand_mul_limit_reached");
  EXPECT_EQ(steps[1].before, product);
}

TEST(ExpansionRules, AnAdmissionStopIsItsRefusal) {
  // From 4096 products on the admission asks the budget: a stop (steps,
  // cancel, the byte limit) is its answer, left pending too, and the rule
  // declines without an expansion-limit event; past the limit it is false.
  std::vector<testing_support::StopWay> ways = testing_support::stop_ways();
  // The byte limit is added to the shared ways as a budget pushed at the start and popped at the
  // end, so begin and end must be called in pairs.
  ways.push_back({"E-BUDGET-004", [] { budget::push_budget(budget::Budget{.max_bytes = 4096}); },
                  [] { budget::pop_budget(); }});
  for (const testing_support::StopWay& way : ways) {
    Fixture f;
    rules::clear_expand_limit_events();
    std::vector<ExprId> terms;
    for (int i = 0; i < 100; ++i) terms.push_back(f.p.symbol("c" + std::to_string(i), Domain::Real));
    // The symbols, the sum and the power are built before the stop begins; otherwise the setup
    // would already run into it. The 10^4 products are enough for the budget to be asked and still
    // within 2^20, so a refusal can come only from the stop.
    const ExprId square = f.pw(f.p.add(terms), f.n(2));  // 10^4 products
    way.begin();
    const std::expected<bool, budget::BudgetError> admitted = rules::rule_expansion_admitted(10000, 1 << 20);
    // The pending stop is taken before the rule runs, so that the value compared below is the one
    // the admission left and not one from expand_pow.
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    const bool declined = !rules::expand_pow().apply(square, f.p);
    // The stop is ended before anything is asserted, because a failing ASSERT returns from the
    // test and would leave the budget in force for the tests that follow. The refusal left by
    // expand_pow is then discarded so that the next way starts with none pending.
    way.end();
    budget::take_refusal();
    // An expected value converts to true whenever it holds an answer, even the answer false. This
    // line therefore asks for an error, not for a refusal by size.
    ASSERT_FALSE(admitted) << way.code;
    EXPECT_EQ(admitted.error().code(), way.code);
    EXPECT_EQ(pending, admitted.error()) << way.code;
    EXPECT_TRUE(declined) << way.code;
    EXPECT_TRUE(rules::take_expand_limit_steps(f.p).empty()) << way.code;
  }
  // With no stop in force both calls give plain answers: 10000 lies within 2^20 and is admitted,
  // and 5000 exceeds 4096 and is refused with false instead of an error.
  EXPECT_EQ(rules::rule_expansion_admitted(10000, 1 << 20), true);
  EXPECT_EQ(rules::rule_expansion_admitted(5000, 4096), false);
  EXPECT_FALSE(budget::stopped());
}

TEST(SqrtRules, PerfectSquaresAndEvenPowers) {
  using namespace rules;
  run_cases({
      {"sqrt 16", sqrt_integer, [](Fixture& f) { return f.f("sqrt", {f.n(16)}); }, [](Fixture& f) { return f.n(4); }},
      {"sqrt 15", sqrt_integer, [](Fixture& f) { return f.f("sqrt", {f.n(15)}); }, nullptr},
      {"sqrt 0", sqrt_integer, [](Fixture& f) { return f.f("sqrt", {f.n(0)}); }, nullptr},
      {"sqrt (2^64-1)^... largest word square", sqrt_integer,
       [](Fixture& f) { return f.f("sqrt", {f.p.integer(Integer(4294967295UL) * Integer(4294967295UL))}); },
       [](Fixture& f) { return f.p.integer(Integer(4294967295UL)); }},
      {"sqrt 2^64", sqrt_integer, [](Fixture& f) { return f.f("sqrt", {f.p.integer(Integer::pow2(64))}); },
       nullptr},
      {"sqrt(x^4) real", sqrt_of_even_power, [](Fixture& f) { return f.f("sqrt", {f.pw(f.x, f.n(4))}); },
       [](Fixture& f) { return f.pw(f.x, f.n(2)); }},
      {"sqrt(w^2) nonneg", sqrt_of_even_power, [](Fixture& f) { return f.f("sqrt", {f.pw(f.nn, f.n(2))}); },
       [](Fixture& f) { return f.nn; }},
      {"sqrt(x^2) real only", sqrt_of_even_power, [](Fixture& f) { return f.f("sqrt", {f.pw(f.x, f.n(2))}); },
       nullptr},
      {"(q^6)^(1/2)", sqrt_of_even_power, [](Fixture& f) { return f.pw(f.pw(f.pos, f.n(6)), f.r(1, 2)); },
       [](Fixture& f) { return f.pw(f.pos, f.n(3)); }},
      {"sqrt(z^4) complex", sqrt_of_even_power, [](Fixture& f) { return f.f("sqrt", {f.pw(f.z, f.n(4))}); },
       nullptr},
  });
}

TEST(SqrtRules, EvenPowerSideConditions) {
  Fixture f;
  auto real = rules::sqrt_of_even_power().apply(f.f("sqrt", {f.pw(f.x, f.n(4))}), f.p);
  ASSERT_TRUE(real);
  // Each rewrite records the assumption it rests on: being real is enough when the halved exponent
  // is even, as with 4 to 2, but halving 2 to 1 needs a base that is not negative. Using at(0)
  // turns a missing condition into a failed test instead of an invalid read.
  EXPECT_EQ(real->steps[0].side_conditions.at(0).to_string(f.p), "x \u2208 Real");
  auto nonneg = rules::sqrt_of_even_power().apply(f.f("sqrt", {f.pw(f.nn, f.n(2))}), f.p);
  ASSERT_TRUE(nonneg);
  EXPECT_EQ(nonneg->steps[0].side_conditions.at(0).to_string(f.p), "w \u2208 NonNegative");
}

TEST(DefaultRules, ListOrderAndExpansion) {
  SimplifyConfig plain;
  RuleList list = rules::default_rules(plain);
  // The order itself is under test, since a rule's position decides which rule gets to see a node
  // first. The expansion rules are appended after these fifteen, so turning them on does not move
  // any of the others.
  const char* names[] = {"flatten_mul",       "flatten_add",         "mul_zero",           "add_zero",
                         "mul_one",           "pow_zero",            "pow_one",            "const_fold",
                         "primitive_simplify", "sqrt_integer",       "collect_add_terms",  "collect_mul_factors",
                         "canonical_order",   "distribute_neg_over_add", "sqrt_of_even_power"};
  ASSERT_EQ(list.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(list[i]->name(), names[i]);
  SimplifyConfig expand;
  expand.expand = true;
  RuleList ex = rules::default_rules(expand);
  ASSERT_EQ(ex.size(), 17u);
  EXPECT_EQ(ex[15]->name(), "expand_pow");
  EXPECT_EQ(ex[16]->name(), "expand_mul");
  // A rule's mask holds the kind_bit of each node kind it is meant for. A bit lost here would keep
  // the rule from nodes it handles without any error, which is why the masks are pinned as
  // numbers.
  EXPECT_EQ(rules::const_fold().kind_mask(), 0x2f);
  EXPECT_EQ(rules::sqrt_of_even_power().kind_mask(), 0xc);
  EXPECT_EQ(rules::canonical_order().kind_mask(), 0x3);
}

TEST(DefaultRules, PrimitiveHookAndArityGate) {
  Fixture f;
  // gamma(4) = 6 through the function's own hook; a wrong argument count is
  // never handed to the hook.
  auto app = rules::primitive_simplify().apply(f.f("gamma", {f.n(4)}), f.p);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->result, f.n(6));
  // The first call below has a known name with one argument too many, the second a name with
  // nothing registered. Both must come back as declined, not as a failure.
  EXPECT_FALSE(rules::primitive_simplify().apply(f.f("gamma", {f.n(4), f.n(2)}), f.p));
  EXPECT_FALSE(rules::primitive_simplify().apply(f.f("unknown_fn", {f.n(1)}), f.p));
}

// The rule keeps the arity and registry entry of the names it met last: on
// a random sequence of more names than it keeps, some longer than it keeps
// at all, it answers as the function's own hook does.
TEST(DefaultRules, PrimitiveHookThroughRememberedNames) {
  // One pool and one thread serve all 600 draws, so names leave the rule's memory and come back.
  // An entry kept under the wrong name would then show up as a different answer.
  Fixture f;
  const std::vector<std::string> names = {"sin",   "cos",  "exp",   "log",  "sqrt",  "atan",  "tan",
                                          "sinh",  "cosh", "tanh",  "asin", "acos",  "gamma", "erf",
                                          "abs",   "sign", "an_unregistered_function_with_a_long_name",
                                          "fresh"};
  const std::vector<ExprId> arguments = {f.n(0), f.n(1), f.n(4), f.x, f.r(1, 2)};
  std::mt19937_64 rng(5);
  int applied = 0, declined = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string& name = names[rng() % names.size()];
    std::vector<ExprId> args{arguments[rng() % arguments.size()]};
    // One call in five gets a second argument, so a remembered arity is also tested with a count
    // it has to refuse.
    if (rng() % 5 == 0) args.push_back(arguments[rng() % arguments.size()]);
    const ExprId node = f.f(name, args);
    auto app = rules::primitive_simplify().apply(node, f.p);
    // The answer looked up afresh.
    std::optional<ExprId> want;
    const primitive::BuiltinArity arity = primitive::builtin_arity(name);
    const PrimitiveFunction* fn = PrimitiveRegistry::global_unprobed().find(name);
    // A name without a known arity passes the count check with any number of arguments, and then
    // the registry alone decides.
    if ((!arity.known || arity.admits(args.size())) && fn != nullptr) {
      want = fn->simplify(std::span<const ExprId>(args), f.p);
      // A hook that returns the very node it was given has changed nothing, so the rule has to
      // report that as declined; otherwise the same node could be rewritten to itself without end.
      if (want && *want == node) want.reset();
    }
    ASSERT_EQ(app.has_value(), want.has_value()) << f.text(node);
    if (app) {
      EXPECT_EQ(app->result, *want) << f.text(node);
      ++applied;
    } else {
      ++declined;
    }
  }
  // Both answers are met.
  EXPECT_GT(applied, 5);
  EXPECT_GT(declined, 5);
}

}  // namespace
}  // namespace tessaryn::rules_test

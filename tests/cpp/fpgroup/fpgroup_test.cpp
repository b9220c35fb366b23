// The core of finitely presented groups: the parser's positions and texts,
// word limits, the enumeration's caps and table, the lattice tools, the
// cohomology refusals and values, and budget stops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "fpgroup/abelian.h"
#include "fpgroup/presentation.h"
#include "fpgroup/todd_coxeter.h"
#include "fpgroup/word.h"

namespace tessaryn::fpgroup {
namespace {

// The result of create is unwrapped without a check, so callers must pass names it accepts;
// NameChecks calls create directly for the refused ones.
FreeGroup names(std::vector<std::string> n) { return *FreeGroup::create(std::move(n)); }

// Builds a group from texts. Both the parse and the final create are unwrapped unchecked, so
// relators must parse over the given generator names.
FpGroup group(std::vector<std::string> gens, std::vector<std::string> rels) {
  FreeGroup f = names(std::move(gens));
  std::vector<Word> words;
  for (const auto& r : rels) words.push_back(*f.parse(r));
  // The free group is moved from here, so the relators have to be parsed before this point.
  return *FpGroup::create(std::move(f), std::move(words));
}

std::vector<Integer> ints(std::vector<long> v) {
  std::vector<Integer> out;
  for (long x : v) out.emplace_back(x);
  return out;
}

TEST(WordParser, AcceptedTextsAndTheirWords) {
  // Letters are signed and 1-based: a is 1, b is 2, and an inverse is the negated number.
  const FreeGroup ab = names({"a", "b"});
  struct Case {
    const char* text;
    std::vector<int32_t> letters;
  };
  // Expected letters are in reduced form. For "(a*b)^-2" the inverse of a*b is b^-1*a^-1, or {-2,
  // -1}, written twice. A leading star is accepted, although a trailing one is refused in the next
  // test.
  const std::vector<Case> cases = {
      {"", {}},           {"   ", {}},          {"1", {}},         {"()", {}},
      {"a*a^-1", {}},     {"ab", {1, 2}},       {"a*b", {1, 2}},   {"*a", {1}},
      {"(a*b)^-2", {-2, -1, -2, -1}},           {"a^0", {}},       {"a^ +3", {1, 1, 1}},
      {"(a^2)^3", {1, 1, 1, 1, 1, 1}},          {"a\f*\tb\r\n", {1, 2}},
  };
  for (const Case& c : cases) {
    auto w = ab.parse(c.text);
    ASSERT_TRUE(w) << c.text << ": " << w.error().message();
    EXPECT_EQ(w->letters(), c.letters) << c.text;
  }
  EXPECT_EQ(word::display(*ab.parse("(a*b)^-2"), ab.names()), "b^-1*a^-1*b^-1*a^-1");
  // The empty word prints as "1", which the parser also reads back as the empty word.
  EXPECT_EQ(ab.parse("a*a^-1")->fmt(), "1");
  // The longest name wins: with a and ab, "aab" is a * ab.
  const FreeGroup prefix = names({"a", "ab"});
  // At byte 0 the text "aa" does not match ab, so a is taken; at byte 1 ab matches and is
  // preferred to a.
  EXPECT_EQ(prefix.parse("aab")->letters(), (std::vector<int32_t>{1, 2}));
  // 64 nested parentheses parse, 65 do not.
  const std::string deep64 = std::string(64, '(') + "a" + std::string(64, ')');
  EXPECT_EQ(ab.parse(deep64)->letters(), (std::vector<int32_t>{1}));
  EXPECT_EQ(ab.parse("a^100000")->size(), 100000u);
  // 100000 * 100 is exactly the 10000000-letter cap, so the cap itself is still allowed.
  EXPECT_EQ(ab.parse("(a^100000)^100")->size(), 10000000u);
}

TEST(WordParser, RefusalsCarryPositionAndDetail) {
  const FreeGroup ab = names({"a", "b"});
  // The text is a std::string because the case with 65 parentheses is built at run time.
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string star = "`*` must be followed by a generator or a sub-word";
  // Positions are 0-based byte offsets. Spaces are skipped before a missing operand is reported,
  // so "a* *b" gives 3 and not 2, while an exponent error points just after the caret. In "12" the
  // 1 is read as the identity, which leaves the 2 at byte 1 as the fault.
  const std::vector<Case> cases = {
      {"a*", "cannot parse word at byte 2: " + star},
      {"a**b", "cannot parse word at byte 2: " + star},
      {"a*)", "cannot parse word at byte 2: " + star},
      {"a* *b", "cannot parse word at byte 3: " + star},
      {"a)", "cannot parse word at byte 1: unexpected ')'"},
      {"(a", "cannot parse word at byte 2: unclosed `(`"},
      {"a^- 3", "cannot parse word at byte 2: `^` must be followed by an integer exponent"},
      {"a^+-3", "cannot parse word at byte 2: `^` must be followed by an integer exponent"},
      {"a^", "cannot parse word at byte 2: `^` must be followed by an integer exponent"},
      {"a^2^3", "cannot parse word at byte 3: expected a generator name, `1`, or `(`"},
      {"12", "cannot parse word at byte 1: expected a generator name, `1`, or `(`"},
      {"c", "cannot parse word at byte 0: expected a generator name, `1`, or `(`"},
      {"a^100001", "cannot parse word at byte 2: exponent 100001 is above the literal cap 100000"},
      {"a^1234567890123456789012345",
       "cannot parse word at byte 2: exponent 1234567890123456789012345 does not fit"},
      {std::string(65, '(') + "a" + std::string(65, ')'),
       "cannot parse word at byte 65: parentheses nested more than 64 deep"},
  };
  for (const Case& c : cases) {
    auto w = ab.parse(c.text);
    ASSERT_FALSE(w) << c.text;
    // An exponent above the literal cap shares this code with plain syntax errors; a result that
    // is too long has its own code, checked below.
    EXPECT_EQ(w.error().code(), "E-FPGRP-003") << c.text;
    EXPECT_EQ(w.error().message(), c.message) << c.text;
  }
  // Both exponents are within the literal cap of 100000, so it is the product, 100000 * 101 =
  // 10100000 letters, that is refused.
  auto big = ab.parse("(a^100000)^101");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-FPGRP-013");
  EXPECT_EQ(big.error().message(),
            "this word would have 10100000 letters, above the cap 10000000; exponents nest, so the ceiling is on the "
            "length of the result and not on any one exponent");
  // Products are capped too: juxtaposed powers that reach past the cap.
  auto product = ab.parse("(a^100000)^100*b");
  // The power alone fills the cap exactly, and the single b takes it one letter over.
  ASSERT_FALSE(product);
  EXPECT_EQ(product.error().code(), "E-FPGRP-013");
}

TEST(Words, ReductionPowersSumsAndDisplay) {
  EXPECT_EQ(Word::create({1, -1, 2})->letters(), (std::vector<int32_t>{2}));
  // Word::create is given no rank, which is why the message speaks of a presentation with 0
  // generators.
  auto zero = Word::create({0});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(),
            "word letter 0 names no generator of a presentation with 0 of them; letters are signed and 1-based (+1 "
            "is the first generator, -1 its inverse) and 0 is not a letter");
  // The negation of INT32_MIN does not fit in int32_t, so such a letter could have no inverse.
  EXPECT_FALSE(Word::create({INT32_MIN}));
  // (a b a^-1)^3 = a b^3 a^-1, but the unreduced length is what is capped.
  const Word conj = *Word::create({1, 2, -1});
  EXPECT_EQ(conj.pow(3)->letters(), (std::vector<int32_t>{1, 2, 2, 2, -1}));
  // The unreduced length is 3 * 5000000 = 15000000, above the cap, although the reduced word would
  // have just 5000002 letters.
  EXPECT_EQ(conj.pow(5'000'000).error().code(), "E-FPGRP-013");
  // The magnitude of INT32_MIN is 2^31, which int32_t cannot hold; the reported length shows that
  // it was taken in a wider type.
  EXPECT_EQ(Word::letter(1).pow(INT32_MIN).error().get_if<FpGroupError::WordTooLong>()->length,
            static_cast<unsigned __int128>(2147483648u));
  // One sum per generator: a occurs twice and b once inverted, which gives {2, -1}.
  EXPECT_EQ(Word::create({1, 1, -2})->exponent_sums(2).value(), (std::vector<int64_t>{2, -1}));
  auto bad = Word::create({1, 1, -2})->exponent_sums(1);
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().get_if<FpGroupError::BadLetter>(), nullptr);
  // The offending letter is reported here with its sign, unlike the relator checks further down,
  // which report 3 for -3.
  EXPECT_EQ(bad.error().get_if<FpGroupError::BadLetter>()->letter, -2);
  EXPECT_EQ(bad.error().get_if<FpGroupError::BadLetter>()->rank, 1u);
  // Only neighbouring equal letters fold into a power, so the last x1 stays apart from x1^2.
  // Without names the generators print as x1, x2.
  EXPECT_EQ(Word::create({1, 1, -2, 1})->fmt(), "x1^2*x2^-1*x1");
  EXPECT_EQ(word::display(*Word::create({1, 1, -2, 1}), {"a", "b"}), "a^2*b^-1*a");
  // A rank too large to admit is a budget refusal, not an allocation.
  budget::push_budget(budget::Budget{.max_bytes = 1 << 20});
  // 2^60 sums of 8 bytes would take 2^63 bytes against a budget of 1 MiB.
  auto huge = Word::letter(1).exponent_sums(uint64_t{1} << 60);
  // The frame is popped before the assertions because a failing ASSERT returns from the test and
  // would leave the budget in force for later ones.
  budget::pop_budget();
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), FpGroupError::Kind::Budget);
}

TEST(FreeGroups, NameChecks) {
  EXPECT_TRUE(FreeGroup::create({}));
  EXPECT_TRUE(FreeGroup::create({"a2", "x_1"}));
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"a b"}, "malformed presentation: generator name \"a b\" contains the reserved character ' '"},
      {{"a-b"}, "malformed presentation: generator name \"a-b\" contains the reserved character '-'"},
      {{"a.b"}, "malformed presentation: generator name \"a.b\" contains the reserved character '.'"},
      {{"a,b"}, "malformed presentation: generator name \"a,b\" contains the reserved character ','"},
      {{"a\tb"}, "malformed presentation: generator name \"a\\tb\" contains the reserved character '\\t'"},
      {{"a\xc2\xa0"}, "malformed presentation: generator name \"a\\u{a0}\" contains the reserved character '\\u{a0}'"},
      {{"^"}, "malformed presentation: generator name \"^\" contains the reserved character '^'"},
      {{"2a"}, "malformed presentation: generator name \"2a\" starts with a digit"},
      {{"a", ""}, "malformed presentation: generator 1 has an empty name"},
      {{"a", "b", "a"}, "malformed presentation: generator name \"a\" is used twice"},
  };
  for (const Case& c : cases) {
    auto f = FreeGroup::create(c.names);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().code(), "E-FPGRP-002");
    EXPECT_EQ(f.error().message(), c.message);
  }
  // The 1025 names are also duplicates of each other, so this pins the rank check ahead of the
  // duplicate check.
  EXPECT_EQ(FreeGroup::create(std::vector<std::string>(1025, "a")).error().message(),
            "malformed presentation: rank 1025 exceeds MAX_FREE_RANK (1024)");
  // A word made through the free group is checked against its rank, here 2, whereas Word::create
  // has no rank to check.
  EXPECT_EQ(names({"a", "b"}).word({3}).error().get_if<FpGroupError::BadLetter>()->rank, 2u);
}

TEST(Presentations, ConstructionDisplayAndQueries) {
  const FpGroup a5 = group({"a", "b"}, {"a^2", "b^3", "(a*b)^5"});
  // A relator is printed from its letters, not from the text it was parsed from, so (a*b)^5 comes
  // out as ten letters while a^2 still folds.
  EXPECT_EQ(a5.fmt(), "⟨a, b | a^2, b^3, a*b*a*b*a*b*a*b*a*b⟩");
  EXPECT_EQ(FpGroup::free(0)->fmt(), "⟨ | ⟩");
  EXPECT_EQ(FpGroup::free(2)->fmt(), "⟨x1, x2 | ⟩");
  EXPECT_EQ(FpGroup::free(1025).error().code(), "E-FPGRP-002");
  // Word::create accepts -3 because it knows no rank, so the group's create has to check each
  // relator against the free group.
  auto bad = FpGroup::create(names({"a", "b"}), {*Word::create({1, -3})});
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().get_if<FpGroupError::BadLetter>(), nullptr);
  EXPECT_EQ(bad.error().get_if<FpGroupError::BadLetter>()->letter, 3);
  EXPECT_EQ(bad.error().get_if<FpGroupError::BadLetter>()->rank, 2u);
  // The argument is a 0-based index and the error names a 1-based letter, so index 2 is reported
  // as 3.
  EXPECT_EQ(a5.generator(2).error().get_if<FpGroupError::BadLetter>()->letter, 3);
  EXPECT_EQ(*a5.order(200000), Integer(60L));
  EXPECT_EQ(*FpGroup::free(0)->order(1), Integer(1L));
  // With no relators an enumeration could just run into its cap; the abelianisation proves the
  // group infinite and gives a definite answer instead.
  auto inf = group({"a"}, {}).order(1000);
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().message(),
            "the group is infinite: its abelianisation is Z, which has an infinite cyclic factor, so no finite order "
            "exists to report");
  EXPECT_EQ(a5.index({}, 0).error().message(),
            "a coset cap of 0 is above the ceiling of 16000000 for this rank; the table costs 2 * rank machine "
            "words per coset");
}

TEST(ToddCoxeter, TableOfCyclicGroupAndQueries) {
  const FpGroup c3 = group({"a"}, {"a^3"});
  auto t = c3.coset_table({}, 200000);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->index(), 3u);
  // One row per coset, with the images under a and then a^-1. From coset 0, a leads to 1 and a^-1
  // leads to 2.
  EXPECT_EQ(t->rows(), (std::vector<std::vector<uint64_t>>{{1, 2}, {2, 0}, {0, 1}}));
  auto tr = t->transversal();
  ASSERT_TRUE(tr);
  // Coset 2 is represented by a^-1, which is shorter than the equivalent a^2.
  EXPECT_EQ(*tr, (std::vector<Word>{Word(), Word::letter(1), Word::letter(-1)}));
  EXPECT_EQ(t->trace(3, Word()).error().message(),
            "coset 3 is outside 0..3; cosets are 0-based and coset 0 is the subgroup H itself");
  EXPECT_EQ(t->image(0, 0).error().code(), "E-FPGRP-001");
  // Both arguments are bad here, and the code differs from the line above: the coset is checked
  // before the letter.
  EXPECT_EQ(t->image(3, 0).error().code(), "E-FPGRP-007");
  // Every generator as subgroup: index 1, all entries 0.
  auto whole = group({"a", "b"}, {"a^2", "b^3", "(a*b)^5"}).coset_table({Word::letter(1), Word::letter(2)}, 1000);
  ASSERT_TRUE(whole);
  // Two columns per generator, hence four zeros for the one coset at rank 2.
  EXPECT_EQ(whole->rows(), (std::vector<std::vector<uint64_t>>{{0, 0, 0, 0}}));
  // Rank 0 needs no cap check.
  auto trivial = todd_coxeter::enumerate(0, {}, {}, 0);
  // The cap passed is 0, which is refused for a5 above, yet rank 0 has a single coset and an empty
  // row.
  ASSERT_TRUE(trivial);
  EXPECT_EQ(trivial->index(), 1u);
}

TEST(ToddCoxeter, CapsAndLimits) {
  EXPECT_EQ(todd_coxeter::default_coset_cap(1), 200000u);
  // At high rank the default shrinks with the table's width: 31250 cosets * 2 * 1024 columns =
  // 64000000 entries. The ceilings give the same product, with 32000000 cosets at rank 1 and
  // 16000000 at rank 2.
  EXPECT_EQ(todd_coxeter::default_coset_cap(1024), 31250u);
  const Word a = Word::letter(1);
  EXPECT_TRUE(todd_coxeter::enumerate(1, {a.pow(3).value()}, {}, 32'000'000));
  // The requested cap itself is refused, although the group needs just 3 cosets.
  EXPECT_EQ(todd_coxeter::enumerate(1, {a.pow(3).value()}, {}, 32'000'001).error().code(), "E-FPGRP-006");
  // The free group on two generators stops at the cap without a verdict.
  auto f2 = todd_coxeter::enumerate(2, {}, {}, 5000);
  ASSERT_FALSE(f2);
  EXPECT_EQ(f2.error().code(), "E-FPGRP-004");
  EXPECT_NE(f2.error().message().find("this is NOT a claim that the group is infinite, nor that it is finite"),
            std::string::npos);
  // A finite group beyond the cap is refused, and enumerated with a larger cap.
  const FpGroup s4 = group({"a", "b"}, {"a^2", "b^3", "(a*b)^4"});
  // The group has 24 elements, so 10 cosets cannot hold the table over the trivial subgroup.
  EXPECT_EQ(s4.order(10).error().code(), "E-FPGRP-004");
  EXPECT_EQ(*s4.order(1000), Integer(24L));
  // A relator naming generator 3 of a rank-2 group, before any enumeration.
  auto bad = todd_coxeter::enumerate(2, {Word::letter(-3)}, {}, 100);
  EXPECT_EQ(bad.error().code(), "E-FPGRP-001");
  EXPECT_EQ(bad.error().get_if<FpGroupError::BadLetter>()->letter, 3);
}

TEST(ToddCoxeter, TheCheckRefusesABrokenTable) {
  // In the flat tables below each coset has two entries, for a and a^-1. With {1, 1, 0, 0},
  // following a three times from coset 0 goes 1, 0, 1 and does not return to 0, so a^3 fails to
  // close.
  const std::vector<Word> rels = {Word::letter(1).pow(3).value()};
  // Consistent but wrong for a^3: the table of a^2.
  const CosetTable t = CosetTable::from_parts(1, 2, {1, 1, 0, 0}, {}, 2, 0, 10);
  auto r = CosetTable::check(t, rels, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "internal fp-group invariant violated: relator x1^3 does not close at coset 0");
  // Here a^-1 takes coset 0 to 1, but a takes coset 1 to itself instead of back to 0.
  const CosetTable inconsistent = CosetTable::from_parts(1, 2, {1, 1, 1, 0}, {}, 2, 0, 10);
  // No relators are passed, so the failure can come from the consistency check alone.
  EXPECT_EQ(CosetTable::check(inconsistent, {}, {}).error().message(),
            "internal fp-group invariant violated: coset table is not consistent: (0, 1) -> 1 but (1, 0) does not "
            "come back");
}

TEST(ToddCoxeter, BudgetStopsALongEnumeration) {
  // S8 by its Coxeter presentation over the trivial subgroup: 40320 cosets,
  // far more than 3 steps of the budget.
  std::vector<std::string> gens;
  std::vector<std::string> rels;
  // Each generator is an involution, neighbours s_i and s_(i+1) have a product of order 3, and
  // generators further apart commute, written as a product of order 2.
  for (int i = 1; i <= 7; ++i) {
    gens.push_back("s" + std::to_string(i));
    rels.push_back("s" + std::to_string(i) + "^2");
    if (i < 7) rels.push_back("(s" + std::to_string(i) + "*s" + std::to_string(i + 1) + ")^3");
    for (int j = i + 2; j <= 7; ++j) rels.push_back("(s" + std::to_string(i) + "*s" + std::to_string(j) + ")^2");
  }
  const FpGroup s8 = group(gens, rels);
  budget::push_budget(budget::Budget{.max_steps = 3});
  auto stopped = s8.index({}, 200000);
  budget::pop_budget();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), FpGroupError::Kind::Budget);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
  // The same group object is enumerated again without the budget: the earlier stop must leave
  // nothing behind that spoils a later run. The index is 8! = 40320.
  EXPECT_EQ(*s8.index({}, 200000), 40320u);
}

TEST(Abelian, LatticeQuotientsAndKernels) {
  using abelian::Vector;
  // The quotient is Z/4 + Z/6, reported by invariant factors that divide one another: the gcd 2
  // and the lcm 12.
  auto q = abelian::quotient_invariants(2, abelian::unit_rows(2), {ints({4, 0}), ints({0, 6})});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->fmt(), "Z/2 + Z/12");
  EXPECT_EQ(abelian::quotient_invariants(2, abelian::unit_rows(2), {ints({2, 0})})->fmt(), "Z + Z/2");
  EXPECT_EQ(abelian::quotient_invariants(2, abelian::unit_rows(2), {ints({0, 0})})->fmt(), "Z^2");
  // A quotient with a free part has no order, so the result is empty rather than zero.
  EXPECT_FALSE(abelian::quotient_invariants(2, abelian::unit_rows(2), {})->order());
  EXPECT_EQ(*abelian::quotient_invariants(1, abelian::unit_rows(1), {ints({6})})->order(), Integer(6L));
  EXPECT_EQ(abelian::quotient_invariants(1, abelian::unit_rows(1), {ints({1})})->fmt(), "0");
  // The relation 1 does not lie in the lattice 2Z, so there is no quotient to form.
  EXPECT_EQ(abelian::quotient_invariants(1, {ints({2})}, {ints({1})}).error().code(), "E-FPGRP-012");
  // With 0 columns nothing constrains the row vectors, so the kernel is the whole of Z^2 and has
  // two basis vectors.
  EXPECT_EQ(abelian::kernel_mod({ints({1}), ints({2})}, 2, 0, {})->size(), 2u);
  auto k = abelian::kernel_mod({ints({2})}, 1, 1, ints({4}));
  ASSERT_TRUE(k);
  ASSERT_EQ(k->size(), 1u);
  // 2x is 0 mod 4 exactly when x is even, so the kernel is generated by 2 or -2; the sign of a
  // basis vector is free.
  EXPECT_EQ((*k)[0][0].abs(), Integer(2L));
  // The blocked kernel of a 150-column map spans the same lattice as the
  // direct one: compare the Hermite bases.
  std::vector<Vector> a;
  for (long i = 0; i < 5; ++i) {
    Vector row;
    // The remainder lies in 0..10, so entries range over -5..5.
    for (long j = 0; j < 150; ++j) row.emplace_back((i * 7 + j * 3 + i * j) % 11 - 5);
    a.push_back(row);
  }
  Vector moduli;
  for (long j = 0; j < 150; ++j) moduli.emplace_back(j % 3 == 0 ? 6L : j % 3 == 1 ? 4L : 9L);
  auto direct = abelian::kernel_mod(a, 5, 150, moduli);
  auto blocked = abelian::blocked_kernel_mod(a, 5, 150, moduli);
  ASSERT_TRUE(direct);
  ASSERT_TRUE(blocked);
  // A lattice has many bases, so the two results can differ row by row; their echelon forms are
  // what must agree.
  EXPECT_EQ(abelian::echelon_basis(*direct, 5)->first, abelian::echelon_basis(*blocked, 5)->first);
}

TEST(Cohomology, TextbookValues) {
  // An invariant of 0 stands for a Z summand and d for Z/d. The action holds one matrix per
  // generator.
  struct Case {
    std::vector<std::string> gens, rels;
    std::vector<long> invariants;
    std::vector<std::vector<std::vector<long>>> action;  // empty: trivial
    uint64_t degree;
    const char* expected;
  };
  const std::vector<std::string> c2 = {"a^2"}, c3 = {"a^3"}, c4 = {"a^4"};
  const std::vector<std::string> klein = {"a^2", "b^2", "a*b*a^-1*b^-1"};
  const std::vector<std::string> s3 = {"a^2", "b^2", "(a*b)^3"};
  // As an example, take C2 acting on Z by -1. Fixed points satisfy -x = x, so H^0 is 0. A cocycle
  // may send a to any x, because x + (-x) = 0, and the coboundaries are the even numbers, so H^1
  // is Z/2.
  const std::vector<Case> cases = {
      {{"a"}, c3, {0}, {}, 0, "Z"},
      {{"a"}, c3, {0}, {}, 1, "0"},
      {{"a"}, c3, {0}, {}, 2, "Z/3"},
      {{"a"}, c2, {2}, {}, 0, "Z/2"},
      {{"a"}, c2, {2}, {}, 1, "Z/2"},
      {{"a"}, c2, {2}, {}, 2, "Z/2"},
      {{"a"}, c2, {0}, {{{-1}}}, 0, "0"},
      {{"a"}, c2, {0}, {{{-1}}}, 1, "Z/2"},
      {{"a"}, c2, {0}, {{{-1}}}, 2, "0"},
      {{"a"}, c4, {0}, {{{-1}}}, 1, "Z/2"},
      {{"a"}, c4, {0}, {{{-1}}}, 2, "0"},
      {{"a", "b"}, klein, {0}, {}, 1, "0"},
      {{"a", "b"}, klein, {0}, {}, 2, "Z/2 + Z/2"},
      {{"a", "b"}, klein, {2}, {}, 1, "Z/2 + Z/2"},
      {{"a", "b"}, klein, {2}, {}, 2, "Z/2 + Z/2 + Z/2"},
      {{"a", "b"}, s3, {0}, {}, 2, "Z/2"},
      {{"a"}, c2, {0, 0}, {{{0, 1}, {1, 0}}}, 1, "0"},  // the regular module Z[C2] is induced
  };
  for (const Case& c : cases) {
    const FpGroup g = group(c.gens, c.rels);
    std::vector<GModule::Matrix> act;
    for (const auto& m : c.action) {
      GModule::Matrix mm;
      for (const auto& row : m) mm.push_back(ints(row));
      act.push_back(mm);
    }
    // The trivial module has no matrices to count, so it must be told the rank; cohomology refuses
    // a module whose matrix count differs from the group's.
    auto module = c.action.empty() ? GModule::trivial(ints(c.invariants), g.rank())
                                   : GModule::create(ints(c.invariants), act);
    ASSERT_TRUE(module) << module.error().message();
    auto h = g.cohomology(c.degree, *module);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->fmt(), c.expected) << g.fmt() << " H^" << c.degree;
  }
}

TEST(Cohomology, RefusalsInOrder) {
  const FpGroup c2 = group({"a"}, {"a^2"});
  const GModule z2 = *GModule::trivial(ints({2}), 1);
  EXPECT_EQ(c2.cohomology(3, z2).error().message(),
            "group cohomology is implemented for degrees 0..=2; H^3 is not available");
  EXPECT_EQ(c2.cohomology(1, *GModule::trivial(ints({2}), 2)).error().message(),
            "malformed module: the module carries 2 action matrices but the presentation has 1 generators");
  // The free group on one generator is infinite, and the refusal applies even in degree 0.
  EXPECT_EQ(group({"a"}, {}).cohomology(0, z2).error().code(), "E-FPGRP-005");
  const FpGroup c13 = group({"a"}, {"a^13"});
  // Degree 1 maps into degree-2 cochains, of rank 13^2 = 169, while degree 2 below needs degree 3,
  // where 13^3 = 2197 passes the limit.
  EXPECT_TRUE(c13.cohomology(1, z2));
  EXPECT_EQ(c13.cohomology(2, z2).error().message(),
            "cohomology computation too large: the degree-3 cochain group has rank(M)*|G|^3 = 2197 generators, "
            "above MAX_COCHAIN_DIMENSION (2000)");
  EXPECT_EQ(group({"a"}, {"a^33"}).cohomology(0, z2).error().message(),
            "cohomology computation too large: |G| = 33 is above MAX_COHOMOLOGY_GROUP_ORDER (32)");
  // The module is accepted on its own because create sees no relators. Paired with C2 it fails:
  // a*a is the identity and should act as 1, but the matrices give 2 * 2 = 4.
  auto doubling = GModule::create(ints({0}), {{ints({2})}});
  ASSERT_TRUE(doubling);
  EXPECT_EQ(c2.cohomology(1, *doubling).error().message(),
            "the supplied matrices do not define an action of this group on this module: A(g*x) != A(g)*A(x) for "
            "element 1 and generator 0, so some relator does not act as the identity on M");
  // Module checks.
  EXPECT_TRUE(GModule::create(ints({2}), {{ints({1})}}));
  // Columns are the images of the module's generators. Generator 0 has order 2, so twice its image
  // must vanish, but the entry 1 in the Z summand doubles to 2.
  EXPECT_EQ(GModule::create(ints({2, 0}), {{ints({1, 0}), ints({1, 1})}}).error().message(),
            "the supplied matrices do not define an action of this group on this module: generator 0's matrix does "
            "not respect the module's relations: entry (1,0) is 1 and 2 * that is not 0 in Z/0");
  EXPECT_EQ(GModule::trivial({}, 1).error().message(), "malformed module: a module needs at least one generator");
  EXPECT_EQ(GModule::create(ints(std::vector<long>(9, 2)), {}).error().message(),
            "malformed module: rank 9 exceeds MAX_MODULE_RANK (8)");
  EXPECT_EQ(GModule::create(ints({-1}), {}).error().message(),
            "malformed module: invariant 0 is -1; use 0 for a Z summand and d >= 1 for Z/d");
  EXPECT_EQ(GModule::create(ints({0, 0}), {{ints({1, 0, 0}), ints({0, 1, 0})}}).error().message(),
            "malformed module: row 0 of action matrix 0 has 3 entries, expected 2");
  // 2^20 is the smallest positive number that needs 21 bits; 2^20 - 1 below still fits in 20.
  EXPECT_EQ(GModule::create(ints({0}), {{ints({1L << 20})}}).error().message(),
            "malformed module: action matrix 0 has an entry of 21 bits, above the 20-bit limit");
  EXPECT_TRUE(GModule::create(ints({0}), {{ints({(1L << 20) - 1})}}));
}

TEST(Reidemeister, PresentationsOfSubgroups) {
  const FpGroup a5 = group({"a", "b"}, {"a^2", "b^3", "(a*b)^5"});
  auto whole = a5.subgroup_presentation({Word::letter(1), Word::letter(2)}, 1000);
  ASSERT_TRUE(whole) << whole.error().message();
  // The subgroup is the whole group, so the rewritten presentation is the original with the
  // generators renamed to y1 and y2.
  EXPECT_EQ(whole->presentation().fmt(), "⟨y1, y2 | y1^2, y2^3, y1*y2*y1*y2*y1*y2*y1*y2*y1*y2⟩");
  auto cyclic = a5.subgroup_presentation({Word::letter(1)}, 1000);
  ASSERT_TRUE(cyclic);
  EXPECT_EQ(cyclic->index(), 30u);
  // Schreier's formula gives index * (rank - 1) + 1 generators, here 30 * 1 + 1 = 31.
  EXPECT_EQ(cyclic->rank(), 31u);
  // The subgroup generated by a has order 2, so the 31 generators and their relators must collapse
  // to a group of two elements.
  EXPECT_EQ(*cyclic->presentation().order(200000), Integer(2L));
  auto c3 = group({"a"}, {"a^3"}).subgroup_presentation({}, 100);
  ASSERT_TRUE(c3);
  // Index 3 at rank 1 gives 3 * 0 + 1 = 1 generator, y1 = a^3; the relator a^3 rewrites to y1
  // itself, which makes the subgroup trivial.
  EXPECT_EQ(c3->presentation().fmt(), "⟨y1 | y1⟩");
  EXPECT_EQ(c3->generator_words()[0].letters(), (std::vector<int32_t>{1, 1, 1}));
  // Index 1025 in a rank-2 group needs 1026 generators.
  auto big = group({"a", "b"}, {"a^1025", "b"}).subgroup_presentation({}, 5000);
  // The group is cyclic of order 1025 because b is trivial, so the formula gives 1025 * 1 + 1 =
  // 1026, above the free-rank limit of 1024. The cap of 5000 leaves room for the enumeration, so
  // it is not what refuses.
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-FPGRP-002");
  EXPECT_NE(big.error().message().find("this subgroup needs 1026 Schreier generators"), std::string::npos);
}

}  // namespace
}  // namespace tessaryn::fpgroup

// The modular pieces of Dixon–Schneider and the error family of the
// character area: what the Python tests do not reach.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "character/character_error.h"
#include "character/dixon.h"
#include "character/table.h"
#include "error_catalog/error_catalog.h"
#include "group/perm_group.h"
#include "../support/budget_stops.h"

namespace tessaryn::character {
namespace {

TEST(Dixon, WorkingPrimesRootsAndSquareRoots) {
  // The first argument is the modulus e and the second the bound: the prime must be 1 more than a
  // multiple of e and lie above the bound. For (12, 24), 25 is 5^2 and 37 is the next candidate.
  // For (6, 6) the expected answer is 13 although 7 also meets both conditions, so a caller must
  // not count on the least such prime.
  EXPECT_EQ(*dixon::find_working_prime(12, 24), 37u);
  EXPECT_EQ(*dixon::find_working_prime(6, 6), 13u);
  EXPECT_EQ(*dixon::find_working_prime(1, 1), 3u);
  EXPECT_EQ(*dixon::find_working_prime(3, 3), 7u);
  // A modulus of 0 is reported as a broken internal invariant, not as a failed search.
  EXPECT_EQ(dixon::find_working_prime(0, 5).error().code(), "E-CHAR-009");
  // Near the top of the word no candidate fits: a search-bound miss.
  auto none = dixon::find_working_prime(uint64_t{1} << 62, ~uint64_t{0} - 10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "E-CHAR-004");
  // The powers of 4 modulo 7 are 4, 2, 1, so its order is exactly 3.
  EXPECT_EQ(*dixon::root_of_unity_mod_p(7, 3), 4u);
  EXPECT_EQ(*dixon::root_of_unity_mod_p(13, 1), 1u);
  // These exponents divide 36 = 37 - 1, so a root of that order exists. The loop counts
  // multiplications until the power returns to 1, which also catches a root whose order is only a
  // proper divisor of e; checking w^e = 1 would let that through.
  for (uint64_t e : {2u, 4u, 6u, 12u}) {
    const uint64_t w = *dixon::root_of_unity_mod_p(37, e);
    uint64_t x = 1;
    uint64_t order = 0;
    do {
      x = x * w % 37;
      ++order;
    } while (x != 1);
    EXPECT_EQ(order, e);
  }
  EXPECT_EQ(dixon::root_of_unity_mod_p(13, 5).error().message(),
            "internal character-table invariant violated: 5 does not divide p - 1 = 12");
  // 3·5 = 15 = 1 modulo 7.
  EXPECT_EQ(*dixon::inverse_mod_p(3, 7), 5u);
  // The argument is reduced first: 14 is 0 modulo 7 and has no inverse.
  EXPECT_EQ(dixon::inverse_mod_p(14, 7).error().message(),
            "internal character-table invariant violated: tried to invert 0 modulo 7");
  // The values 24, 25 and 26 sit around a perfect square, where a root that is off by one shows.
  // The last value is the largest 64-bit word.
  for (uint64_t x : {0ull, 1ull, 24ull, 25ull, 26ull, (1ull << 52) + 1, ~0ull}) {
    const uint64_t s = dixon::isqrt(x);
    // The products are taken in 128 bits because for the largest word s is 2^32 - 1, and (s + 1)^2
    // = 2^64 no longer fits 64 bits.
    EXPECT_LE(static_cast<unsigned __int128>(s) * s, x);
    EXPECT_GT(static_cast<unsigned __int128>(s + 1) * (s + 1), x);
  }
}

TEST(Dixon, SplittingNeedsEnoughMatrices) {
  // S3's class matrices split GF(13)^3 into three lines.
  const std::vector<std::vector<std::vector<uint64_t>>> s3 = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {3, 0, 3}, {0, 2, 0}}, {{0, 0, 1}, {0, 2, 0}, {2, 0, 1}}};
  // The second matrix has the eigenvalues 3, -3 and 0, which stay distinct modulo 13, so it
  // separates the three lines by itself. The third has 2 twice and -1 once, so alone it would
  // leave a plane unsplit.
  auto lines = dixon::split_class_space(13, 3, s3);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 3u);
  // The identity matrix alone leaves the whole space as one eigenspace.
  auto stuck = dixon::split_class_space(13, 3, {s3[0]});
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().code(), "E-CHAR-008");
  EXPECT_EQ(stuck.error().message(),
            "the class multiplication matrices split the space into 1 common eigenspaces, not the 3 required");
  // The matrix has the required three rows but only two entries in each, so the row length has to
  // be checked as well as the number of rows.
  auto bad = dixon::split_class_space(13, 3, {{{1, 0}, {0, 1}, {0, 0}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "internal character-table invariant violated: a class multiplication matrix row has 2 entries, not 3");
  // The modulus 12 is not prime, so there is no field to work in, and the finite-field layer's own
  // refusal comes back wrapped.
  auto composite = dixon::split_class_space(12, 3, s3);
  ASSERT_FALSE(composite);
  EXPECT_EQ(composite.error().kind(), CharacterError::Kind::FiniteField);
}

// The eigenspace split stops as the Budget kind carrying the refusal, also
// left pending: under a spent step frame and a cancel, under growing step
// limits, and when a refusal of the enclosing computation is already
// pending at entry (that refusal is kept, never wiped, and ends the call).
TEST(Dixon, StopsOfTheSplitAreTheBudgetKind) {
  const std::vector<std::vector<std::vector<uint64_t>>> s3 = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {3, 0, 3}, {0, 2, 0}}, {{0, 0, 1}, {0, 2, 0}, {2, 0, 1}}};
  const testing_support::FailingCalls<CharacterError> calls = {
      {"split_class_space",
       [&] { return testing_support::failure([&] { return dixon::split_class_space(13, 3, s3); }); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  EXPECT_GT(testing_support::sweep_step_limits(200, [&] { return dixon::split_class_space(13, 3, s3); }), 3);
  // A cancel stands in for an earlier stop of an enclosing computation. No budget frame is pushed
  // here, so the recorded refusal is the only reason for the call below to fail.
  const budget::BudgetError earlier{budget::BudgetError::Cancelled{}};
  (void)budget::take_refusal();
  budget::record_refusal(earlier);
  auto r = dixon::split_class_space(13, 3, s3);
  // Taking the refusal also clears the slot, which the last call of this test depends on.
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, earlier);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CharacterError::Kind::Budget);
  EXPECT_EQ(*r.error().budget_refusal(), earlier);
  // The same input splits into three lines once nothing is pending, so the failure above came from
  // the refusal and not from the matrices.
  EXPECT_EQ(dixon::split_class_space(13, 3, s3)->size(), 3u);
}

// A wrapped error answers with the inner layer's code, text and category, so a caller sees
// E-GRP-005 and not a code of the character area. The exception is a budget stop, which becomes
// the Budget kind whichever layer it came through.
TEST(CharacterError, WrappedErrorsKeepTheirOwnCodes) {
  const CharacterError g = CharacterError::group(group::GroupError::BsgsDegreeLimit{300, 256});
  EXPECT_EQ(g.code(), "E-GRP-005");
  EXPECT_EQ(g.message(), group::GroupError(group::GroupError::BsgsDegreeLimit{300, 256}).message());
  // The remediation lookup goes by code, so it has to know the inner layer's codes too.
  EXPECT_TRUE(error_catalog::remediation_for(g.code()).has_value());
  const CharacterError n = CharacterError::number_field(numfield::NumberFieldError::NotInvertible{});
  EXPECT_EQ(n.code(), "E-NUMF-005");
  EXPECT_EQ(n.category(), 1);
  // The three numbers are the exponent, the field degree and the ceiling. 1000 = 2^3·5^3, so
  // phi(1000) = 4·100 = 400, which is above 256.
  const CharacterError e = CharacterError::ExponentFieldCeiling{1000, 400, 256};
  EXPECT_EQ(e.code(), "E-CHAR-003");
  EXPECT_EQ(e.message(),
            "exp G = 1000, so character values live in Q(zeta_1000) of degree phi(1000) = 400, above this module's "
            "ceiling of 256");
  // The first string names the check and the second gives the finding; the message puts both into
  // one sentence.
  const CharacterError c = CharacterError::CheckFailed{"degree sum", "the squared degrees sum to 5, not to |G| = 6"};
  EXPECT_EQ(c.message(),
            "the computed result failed its own degree sum check and was withheld: the squared degrees sum to 5, not "
            "to |G| = 6");
  EXPECT_EQ(c.category(), 4);
  // The stop is nested two deep, a budget error inside a group error, and must still surface as
  // Budget with the budget code.
  const CharacterError b =
      CharacterError::group(group::GroupError(budget::BudgetError(budget::BudgetError::Cancelled{})));
  EXPECT_EQ(b.kind(), CharacterError::Kind::Budget);
  EXPECT_EQ(b.code(), "E-BUDGET-003");
  // A wrapped finite-field error keeps its own category: a singular matrix is
  // a mathematical condition, a matrix too large a resource limit.
  const CharacterError s = CharacterError::finite_field(ffield::FiniteFieldError::Singular{{2, 2}});
  EXPECT_EQ(s.category(), 1);
  const CharacterError big =
      CharacterError::finite_field(ffield::FiniteFieldError::DimensionTooLarge{{1u << 20, 1u << 20}});
  EXPECT_EQ(big.category(), 3);
  EXPECT_EQ(big.kind(), CharacterError::Kind::FiniteField);
  // A finite-field stop is the Budget kind, read from the value alone.
  (void)budget::take_refusal();
  const CharacterError stopped =
      CharacterError::finite_field(ffield::FiniteFieldError(budget::BudgetError(budget::BudgetError::Cancelled{})));
  EXPECT_EQ(stopped.kind(), CharacterError::Kind::Budget);
  EXPECT_EQ(stopped.code(), "E-BUDGET-003");
}

// The refusals built directly, each with its exact text: the search-bound
// miss of the working prime is never reached from Python.
TEST(CharacterError, RefusalTexts) {
  // Most entries are built by hand, while two come from find_working_prime itself, so those also
  // check the values the search puts into its refusal. Large numbers such as the group order are
  // handed over as text.
  const struct {
    CharacterError error;
    std::string_view code;
    std::string_view text;
  } cases[] = {
      {CharacterError::ClassCap{20000, "40320"}, "E-CHAR-001",
       "the group has order 40320, above the conjugacy-class enumeration cap of 20000; classes here are found by "
       "conjugating every element, so its order is known exactly but its classes will not be listed"},
      {CharacterError::ClassCapCeiling{300000, kMaxClassCap}, "E-CHAR-002",
       "a conjugacy-class cap of 300000 is above the hard ceiling of 200000"},
      // No candidate k·e + 1 fits a word, so the last one tried is 0.
      {dixon::find_working_prime(uint64_t{1} << 62, ~uint64_t{0} - 10).error(), "E-CHAR-004",
       "no prime p = 1 (mod 4611686018427387904) with p > 18446744073709551605 was found at or below 0"},
      {CharacterError::NoWorkingPrime{12, 1000009, "83333"}, "E-CHAR-004",
       "no prime p = 1 (mod 12) with p > 83333 was found at or below 1000009"},
      {CharacterError::NotInGroup{"(0 1 2 3)"}, "E-CHAR-005", "(0 1 2 3) is not an element of this group"},
      {CharacterError::ClassIndex{7, 3}, "E-CHAR-006",
       "class index 7 is out of range: this group has 3 conjugacy classes"},
      {CharacterError::SplitIncomplete{2, 5}, "E-CHAR-008",
       "the class multiplication matrices split the space into 2 common eigenspaces, not the 5 required"},
      {dixon::find_working_prime(0, 5).error(), "E-CHAR-009",
       "internal character-table invariant violated: exp G came out as 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.text) << c.code;
  }
}

}  // namespace
}  // namespace tessaryn::character

namespace tessaryn::character {
namespace {

// S3's table with one change applied; checked() must withhold it.
std::expected<CharacterTable, CharacterError> s3_table(void (*change)(std::vector<uint64_t>&,
                                                                      std::vector<CharacterTable::Row>&,
                                                                      const numfield::NumberField&)) {
  // The cap of 100 is far above the order 6 of the group, so listing the classes cannot be refused
  // for size.
  auto classes = ConjugacyClasses::of_with_cap(*group::PermutationGroup::symmetric(3), 100);
  // The sixth cyclotomic field has degree 2 over the rationals. The true S3 characters are
  // integers, but a change can use the generator to plant a value that is not rational.
  auto k = numfield::NumberField::cyclotomic(6);
  const auto z = [&](long v) { return k->from_integer(Integer(v)); };
  // The degrees are kept apart from the first column of the rows, so a change can make the two
  // disagree.
  std::vector<uint64_t> degrees{1, 1, 2};
  // The columns follow the classes of the identity, the 3 transpositions and the 2 three-cycles,
  // so the class sizes are 1, 3 and 2. The rows are the trivial character, the sign and the
  // character of degree 2.
  std::vector<CharacterTable::Row> rows{{z(1), z(1), z(1)}, {z(1), z(-1), z(1)}, {z(2), z(0), z(-1)}};
  // The change runs before the classes and rows are moved into checked(), so it may edit or
  // shorten both lists freely.
  change(degrees, rows, *k);
  return CharacterTable::checked(std::move(*classes), degrees, std::move(rows), *k, 6, 13);
}

TEST(CharacterTable, TablesThatFailTheirChecksAreWithheld) {
  auto ok = s3_table([](auto&, auto&, const auto&) {});
  // The unchanged table must pass; otherwise the refusals below could not be put down to the
  // changes.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->render(), "Q(zeta_6)  1^1  2^3  3^2\nchi_0      1    1    1\nchi_1      1    -1   1\nchi_2      2    0    -1\n");
  // The changes are lambdas without captures, which convert to the plain function pointer that
  // s3_table takes.
  struct Case {
    void (*change)(std::vector<uint64_t>&, std::vector<CharacterTable::Row>&, const numfield::NumberField&);
    const char* message;
  };
  // The checks run in a fixed order, and the texts depend on it. A degree of 4 also disagrees with
  // the 2 in the table, but the divisor test comes first and reports it. A degree of 3 divides 6,
  // so it gets as far as the comparison with the table. Setting both places to 1 satisfies these
  // two tests and fails the sum, 1 + 1 + 1 = 3.
  const Case cases[] = {
      {[](auto& d, auto& r, const auto&) { d.pop_back(), r.pop_back(); },
       "the computed result failed its own character count check and was withheld: 2 irreducible characters for 3 "
       "conjugacy classes"},
      {[](auto& d, auto&, const auto&) { d[2] = 4; },
       "the computed result failed its own degree check and was withheld: chi_2(1) = 4 does not divide |G| = 6"},
      {[](auto& d, auto&, const auto&) { d[2] = 3; },
       "the computed result failed its own degree check and was withheld: chi_2(1) is recorded as 3 but the table "
       "holds 2"},
      {[](auto& d, auto& r, const auto& k) { d[2] = 1, r[2][0] = k.one(); },
       "the computed result failed its own degree sum check and was withheld: the squared degrees sum to 3, not to "
       "|G| = 6"},
      {[](auto&, auto& r, const auto& k) { r[2][2] = k.generator(); },
       "the computed result failed its own row orthogonality check and was withheld: <chi_0, chi_2> came out as "
       "1/3*a + 1/3, which is not a rational number"},
      {[](auto&, auto& r, const auto&) { std::swap(r[1][1], r[1][2]); },
       "the computed result failed its own row orthogonality check and was withheld: <chi_0, chi_1> = 1/3, "
       "expected 0"},
  };
  // The last two texts follow from the class sizes 1, 3 and 2. With the generator a in the last
  // entry of chi_2 the product with chi_0 is (2 + 0 + 2a)/6 = 1/3·a + 1/3. With the sign row
  // changed to 1, 1, -1 it is (1 + 3 - 2)/6 = 1/3, where orthogonal rows give 0.
  for (const Case& c : cases) {
    auto t = s3_table(c.change);
    ASSERT_FALSE(t);
    // The code is the same for each failed check, so only the message tells which one withheld the
    // table.
    EXPECT_EQ(t.error().code(), "E-CHAR-007");
    EXPECT_EQ(t.error().message(), c.message);
  }
}

}  // namespace
}  // namespace tessaryn::character

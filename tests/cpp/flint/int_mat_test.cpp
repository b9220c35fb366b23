// Integer matrices on FLINT: Hermite and Smith forms and determinants
// against PARI/GP (tests/cpp/nt/reference/int_mat.txt), the transform, the
// row echelon form, exact rational determinants and the size admission.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "flint/int_mat.h"
#include "kernel/pool.h"
#include "../support/budget_stops.h"

namespace tessaryn::flint_mat::int_mat_test {
namespace {

// Empty fields between separators are kept, but a trailing separator adds none: "a||b" gives three
// fields and "a|" only one. So a reference line whose last field is empty fails the count of five.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// An empty field stands for a matrix without entries. Each token must parse, since the result of
// from_string is dereferenced unchecked.
std::vector<Integer> ints(const std::string& s) {
  std::vector<Integer> out;
  if (s.empty()) return out;
  for (const std::string& t : split(s, ',')) out.push_back(*Integer::from_string(t));
  return out;
}

// Row-major product, where b has a.cols rows and bcols columns. The sums start from
// default-constructed entries, so those must be zero.
std::vector<Integer> product(const IntegerMatrix& a, std::span<const Integer> b, std::size_t bcols) {
  std::vector<Integer> out(a.rows * bcols);
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < bcols; ++j)
      for (std::size_t k = 0; k < a.cols; ++k) out[i * bcols + j] += a.entries[i * a.cols + k] * b[k * bcols + j];
  return out;
}

TEST(IntegerMatrixOnFlint, NormalFormsAndDeterminantsAgreeWithPari) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/nt/reference/int_mat.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The fields are the shape "r c", the entries by rows, the Hermite form, the Smith diagonal
    // and the determinant, which is read for square shapes only.
    auto f = split(line, '|');
    ASSERT_EQ(f.size(), 5u) << line;
    auto shape = split(f[0], ' ');
    const std::size_t r = std::stoul(shape[0]), c = std::stoul(shape[1]);
    const std::vector<Integer> a = ints(f[1]);
    auto h = hnf(a, r, c);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->entries, ints(f[2])) << "HNF of " << f[0] << " " << f[1].substr(0, 60);
    auto s = snf_diagonal(a, r, c);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, ints(f[3])) << "SNF of " << f[0] << " " << f[1].substr(0, 60);
    if (r == c) {
      auto d = det(a, r);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->to_string(), f[4]);
    }
    // The transform: U A = H, with the same H, and |det U| = 1.
    auto ht = hnf_transform(a, r, c);
    ASSERT_TRUE(ht);
    EXPECT_EQ(ht->first.entries, h->entries);
    EXPECT_EQ(product(ht->second, a, c), h->entries);
    // The product alone would not pin U down: for a zero matrix A, every U gives U A = H. A
    // determinant of 1 or -1 makes U invertible over the integers.
    EXPECT_EQ(det(ht->second.entries, r)->abs(), Integer(1));
    ++cases;
  }
  // With a file that cannot be opened or is empty the loop never runs, and without this count the
  // test would pass having compared nothing.
  EXPECT_GE(cases, 20);
}

TEST(IntegerMatrixOnFlint, EmptyShapesAndEdgeValues) {
  auto h = hnf_transform({}, 0, 3);
  EXPECT_EQ(h->first.rows, 0u);
  EXPECT_EQ(h->first.cols, 3u);
  EXPECT_EQ(h->second.rows, 0u);
  auto h2 = hnf_transform({}, 2, 0);
  EXPECT_EQ(h2->first.rows, 2u);
  EXPECT_EQ(h2->first.cols, 0u);
  // With no columns every U satisfies U A = H, so this fixes the choice: the identity.
  EXPECT_EQ(h2->second.entries, (std::vector<Integer>{1, 0, 0, 1}));
  EXPECT_TRUE(snf_diagonal({}, 3, 0)->empty());
  // The gcd of the entries is 2 and the determinant is 16 - 24 = -8, so the second invariant
  // factor is 8 / 2 = 4.
  EXPECT_EQ(*snf_diagonal(std::vector<Integer>{2, 4, 6, 8}, 2, 2), (std::vector<Integer>{2, 4}));
  EXPECT_EQ(*snf_diagonal(std::vector<Integer>{4, 6, 8}, 3, 1), (std::vector<Integer>{2}));
  EXPECT_EQ(*det({}, 0), Integer(1));
  // The one-word boundary of the transfer.
  const Integer lo = -Integer::pow2(63), hi = Integer::pow2(63);
  // -2^63 still fits a signed 64-bit word while 2^63 is one past the largest, so the two entries
  // lie on either side of the limit.
  auto d = det(std::vector<Integer>{lo, Integer(0), Integer(0), hi}, 2);
  EXPECT_EQ(*d, lo * hi);
  auto r = rref(std::vector<Integer>{1, 2, 3, 2, 4, 7}, 2, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rank, 2u);
  // R = den * rref: rref is [[1, 2, 0], [0, 0, 1]].
  std::vector<Integer> expect{r->den, 2 * r->den, 0, 0, 0, r->den};
  // The expected entries are scaled by the returned den, so the test holds for whichever common
  // denominator rref picks.
  EXPECT_EQ(r->r.entries, expect);
}

TEST(IntegerMatrixOnFlint, RationalDeterminantsThroughThePool) {
  ExprPool pool;
  auto q = [&](long n, long d) { return pool.rational_from_parts(Integer(n), Integer(d)); };
  const ExprId m1[] = {q(1, 2), q(1, 3), q(1, 1), q(1, 1)};
  const auto det_of = [&](std::span<const ExprId> m, std::size_t n) {
    return testing_support::unstopped(det_rational(m, n, pool));
  };
  // 1/2 * 1 - 1/3 * 1 = 1/6.
  EXPECT_EQ(det_of(m1, 2), q(1, 6));
  const ExprId m2[] = {q(2, 1), q(0, 1), q(0, 1), q(3, 1)};
  EXPECT_EQ(det_of(m2, 2), pool.integer_i32(6));
  EXPECT_EQ(det_of({}, 0), pool.integer_i32(1));
  const ExprId m3[] = {q(1, 1), pool.symbol("x", Domain::Real), q(0, 1), q(1, 1)};
  // The determinant would be 1 whatever x is, yet a symbolic entry gives no result, even where it
  // would cancel.
  EXPECT_FALSE(det_of(m3, 2));
  // A stop of FLINT's determinant is the error, the refusal left pending.
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"det_rational", [&]() -> std::optional<budget::BudgetError> {
         auto d = det_rational(m1, 2, pool);
         if (d) return std::nullopt;
         return d.error();
       }}});
  // The characteristic polynomial of [[1/2, 1], [0, 1/2]]: x^2 - x + 1/4.
  const Rational m4[] = {Rational(1, 2), Rational(1, 1), Rational(0, 1), Rational(1, 2)};
  auto cp = charpoly_rational(m4, 2);
  ASSERT_TRUE(cp);
  // Coefficients run from the constant term up: (x - 1/2)^2 gives 1/4, -1, 1.
  EXPECT_EQ(*cp, (std::vector<Rational>{Rational(1, 4), Rational(-1, 1), Rational(1, 1)}));
}

TEST(IntegerMatrixOnFlint, SizeAdmissionRefusesBeforeFlint) {
  // A 64 x 64 matrix of 2^14-bit entries: the Hermite form's entries may need
  // some 2^20 bits each, 4096 of them far beyond a 1 MiB budget.
  std::vector<Integer> big(64 * 64, Integer::pow2(1 << 14));
  // 2^20 bits are 128 KiB, so 4096 such entries come to 512 MiB against this limit of 1 MiB.
  budget::push_budget(budget::Budget{.max_bytes = 1 << 20});
  auto h = hnf(big, 64, 64);
  auto s = snf_diagonal(big, 64, 64);
  // Popped before the assertions, because a failing ASSERT returns from the test and would leave
  // the limit in force for later ones.
  budget::pop_budget();
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().code(), "E-BUDGET-004");
  ASSERT_FALSE(s);
}

}  // namespace
}  // namespace tessaryn::flint_mat::int_mat_test

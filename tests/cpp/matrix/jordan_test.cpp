// The Jordan form: block sizes from nullities, chains, and the proof of
// M P = P J before an answer is returned.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flint/qmat.h"
#include "matrix/jordan.h"
#include "matrix/rational.h"
#include "zero_test/zero_test.h"

namespace tessaryn::jordan_test {
namespace {

TEST(Jordan, BlockSizesFromNullities) {
  struct Case {
    std::vector<std::size_t> d, sizes;
  };
  const std::vector<Case> cases = {
      {{1, 2}, {2}},          {{2, 2}, {1, 1}},          {{2, 3, 3}, {2, 1}},
      {{1, 2, 3}, {3}},       {{3, 3, 3}, {1, 1, 1}},    {{2, 4, 5, 5, 5}, {3, 2}},
      {{3, 5, 6, 6, 6, 6}, {3, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(jordan_block_sizes(c.d), c.sizes);
}

using Rows = std::vector<std::vector<long>>;

Rows mul(const Rows& a, const Rows& b) {
  Rows c(a.size(), std::vector<long>(b[0].size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b[0].size(); ++j)
      for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// U J U^-1 for random unimodular U: the Jordan form must come back with the
// same blocks, and M P = P J must hold exactly with P invertible.
TEST(Jordan, ConjugatedJordanMatricesComeBackVerified) {
  std::mt19937 rng(99);
  const std::vector<std::vector<std::pair<long, std::size_t>>> specs = {
      {{1, 2}}, {{2, 2}, {2, 1}}, {{0, 3}, {0, 1}}, {{-1, 2}, {3, 1}, {3, 1}}, {{2, 3}, {5, 2}},
  };
  for (const auto& spec : specs) {
    std::size_t n = 0;
    for (auto [l, s] : spec) n += s;
    Rows j(n, std::vector<long>(n)), u(n, std::vector<long>(n)), v(n, std::vector<long>(n));
    std::size_t o = 0;
    for (auto [l, s] : spec) {
      for (std::size_t i = 0; i < s; ++i) {
        j[o + i][o + i] = l;
        if (i + 1 < s) j[o + i][o + i + 1] = 1;
      }
      o += s;
    }
    for (std::size_t i = 0; i < n; ++i) u[i][i] = v[i][i] = 1;
    for (std::size_t r = 0; r < 2 * n; ++r) {
      const std::size_t a = rng() % n, b = (a + 1 + rng() % (n - 1)) % n;
      const long c = rng() % 2 ? 1 : -1;
      for (std::size_t k = 0; k < n; ++k) u[a][k] += c * u[b][k];
      for (std::size_t k = 0; k < n; ++k) v[k][b] -= c * v[k][a];
    }
    const Rows m = mul(mul(u, j), v);
    ExprPool pool;
    std::vector<ExprId> e;
    for (const auto& row : m)
      for (long x : row) e.push_back(pool.integer_i64(x));
    const Matrix mm(e, n, n);
    auto r = jordan_form(mm, pool);
    ASSERT_TRUE(r);
    const auto p = *matrix::to_rational_rows(Matrix::check_simplify(r->p, pool).value(), pool);
    const auto jj = *matrix::to_rational_rows(Matrix::check_simplify(r->j, pool).value(), pool);
    const auto mp = *matrix::to_rational_rows(Matrix::check_simplify(*Matrix::matmul(mm, r->p, pool), pool).value(), pool);
    const auto pj = *matrix::to_rational_rows(Matrix::check_simplify(*Matrix::matmul(r->p, r->j, pool), pool).value(), pool);
    EXPECT_EQ(mp, pj);
    EXPECT_TRUE(qmat::inverse(p).has_value());
    // The superdiagonal ones of J count n minus the number of blocks.
    std::size_t ones = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) ones += jj[i][i + 1] == Rational(1, 1);
    EXPECT_EQ(ones, n - spec.size());
  }
  ExprPool pool;
  EXPECT_EQ(jordan_form(Matrix(std::vector<ExprId>(6, pool.integer_i32(1)), 2, 3), pool).error().kind(),
            LinearAlgebraError::Kind::NotSquare);
}

}  // namespace
}  // namespace tessaryn::jordan_test

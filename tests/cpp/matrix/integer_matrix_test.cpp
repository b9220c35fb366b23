// Constant matrix entries as polynomials, and integer matrices.
#include <gtest/gtest.h>

#include "flint/int_mat.h"
#include "matrix/canonical_form.h"
#include "poly/ratunipoly.h"

namespace tessaryn::integer_matrix_test {
namespace {

// Checks how constant expressions are read as polynomials with rational coefficients, and how
// integer matrices are built. P and Z write the expected polynomials, P from numerator and
// denominator pairs and Z from integers. Failures are checked by code and, for a ragged matrix, by
// message.
RatUniPoly P(std::initializer_list<std::pair<long, long>> cs) {
  RatUniPoly p;
  for (auto [a, b] : cs) p.push_back(Rational(a, b));
  return p;
}
RatUniPoly Z(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long a : cs) p.push_back(Rational(a, 1));
  return p;
}

TEST(MatrixConstantEntries, ConstantExpressionsAsPolynomials) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // 1/2 + 3 folds to 7/2, held as the single constant coefficient.
  auto sum = normal_form::from_constant_expr(pool, pool.add({pool.rational_i32(1, 2), pool.integer_i32(3)}));
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, P({{7, 2}}));
  // The node is interned directly to get a product with no factors, whose value is 1.
  auto empty_mul = normal_form::from_constant_expr(pool, pool.intern(ExprData::mul({})));
  ASSERT_TRUE(empty_mul);
  EXPECT_EQ(*empty_mul, Z({1}));
  auto zero = normal_form::from_constant_expr(pool, pool.mul({pool.integer_i32(0), pool.integer_i32(5)}));
  ASSERT_TRUE(zero);
  // The zero polynomial is the empty list, not a list holding one zero coefficient.
  EXPECT_TRUE(zero->empty());
  auto bad = normal_form::from_constant_expr(pool, pool.mul({pool.integer_i32(2), x}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-LINALG-009");
  EXPECT_FALSE(normal_form::from_constant_expr(pool, pool.float_f64(53, 1.5)));
  // A power is refused even though 2^2 is a rational constant; a Float is refused too.
  EXPECT_FALSE(normal_form::from_constant_expr(pool, pool.pow(pool.integer_i32(2), pool.integer_i32(2))));

}

TEST(IntegerMatrixRoutines, IdentityAndConstruction) {
  const IntegerMatrix one = IntegerMatrix::identity(1);
  EXPECT_EQ(one.entries, std::vector<Integer>{Integer(1)});
  const IntegerMatrix three = IntegerMatrix::identity(3);
  int ones = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    ones += three.entries[i] == Integer(1);
    // In a row-major 3x3 matrix the diagonal sits at indices 0, 4 and 8.
    EXPECT_EQ(three.entries[i] == Integer(1), i % 4 == 0);
  }
  EXPECT_EQ(ones, 3);
  EXPECT_TRUE(IntegerMatrix::identity(0).entries.empty());

  auto m = IntegerMatrix::from_nested({{Integer(1), Integer(2)}, {Integer(3), Integer(4)}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rows, 2u);
  EXPECT_EQ(m->entries[3], Integer(4));
  // The first row sets the expected width, and the message counts rows from zero.
  auto ragged = IntegerMatrix::from_nested({{Integer(1), Integer(2)}, {Integer(3)}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().code(), "E-NFM-001");
  EXPECT_EQ(ragged.error().message(), "row 1 has 1 columns, expected 2");
  EXPECT_EQ(NormalFormError::shape_mismatch(2, 3).message(), "cannot multiply 2-wide matrix by matrix with 3 rows");
  auto none = IntegerMatrix::from_nested({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows + none->cols, 0u);
}

}  // namespace
}  // namespace tessaryn::integer_matrix_test

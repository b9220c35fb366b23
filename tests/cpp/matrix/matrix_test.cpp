// The matrix record: construction, structure, arithmetic shapes and entries,
// simplification, text, the error texts and the text order of expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diff/diff.h"
#include "kernel/display.h"
#include "base/panic.h"
#include "matrix/matrix.h"
#include "ode/sensitivity.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"

namespace tessaryn::matrix_test {
namespace {

// Each test makes its own F, so the ids it compares all come from one pool. The tests use id
// equality as structural equality: building the same expression again in the same pool must give
// the same id.
struct F {
  ExprPool p;
  // The symbols are made from p in their member initializers, so p has to stay declared above
  // them.
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId d = p.symbol("d", Domain::Real);
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId n(int v) { return p.integer_i32(v); }
  // Takes rows of equal length only; the ragged cases call from_rows directly, since they need its
  // error.
  Matrix m(std::vector<std::vector<ExprId>> rows) {
    auto r = Matrix::from_rows(std::move(rows));
    EXPECT_TRUE(r);
    return *r;
  }
  std::string text(const Matrix& m) { return Matrix::fmt(m, p); }
};

TEST(MatrixConstruction, ShapesAndRaggedRows) {
  F f;
  auto empty = Matrix::from_rows({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows(), 0u);
  EXPECT_EQ(empty->cols(), 0u);
  // The row count survives when the rows have no entries: two empty rows give 2 by 0, not 0 by 0.
  auto empty_rows = Matrix::from_rows({{}, {}});
  ASSERT_TRUE(empty_rows);
  EXPECT_EQ(empty_rows->rows(), 2u);
  EXPECT_EQ(empty_rows->cols(), 0u);

  // The first row sets the width. Here it is 2, and row 1 brings 1, which gives "expected 2
  // columns, got 1".
  auto ragged = Matrix::from_rows({{f.a, f.b}, {f.c}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().kind(), MatrixError::Kind::DimensionMismatch);
  EXPECT_EQ(ragged.error().message(), "dimension mismatch: expected 2 columns, got 1");
  EXPECT_EQ(ragged.error().code(), "E-MAT-001");
  // The first offending row is the one reported.
  auto later = Matrix::from_rows({{f.a}, {f.b}, {f.c, f.d, f.x}, {f.y, f.a}});
  ASSERT_FALSE(later);
  ASSERT_TRUE(later.error().get_if<MatrixError::DimensionMismatch>());
  // The payload holds only the detail; message() puts "dimension mismatch: " in front of it.
  EXPECT_EQ(later.error().get_if<MatrixError::DimensionMismatch>()->text, "expected 1 columns, got 3");

  Matrix m = f.m({{f.a, f.b}, {f.c, f.d}});
  // Entries lie row by row, so entry (i, j) of this matrix is at index 2 * i + j.
  EXPECT_EQ(m.entries(), (std::vector<ExprId>{f.a, f.b, f.c, f.d}));
  EXPECT_EQ(f.text(m), "[[a, b], [c, d]]");
  EXPECT_EQ(f.text(*empty), "[]");
  EXPECT_EQ(f.text(*empty_rows), "[[], []]");
  // No rows gives "[]" whatever the column count; entry texts stand as they
  // are, commas and brackets included.
  EXPECT_EQ(f.text(Matrix({}, 0, 3)), "[]");
  EXPECT_EQ(f.text(f.m({{f.p.func("g", {f.a, f.b})}})), "[[g(a, b)]]");
}

TEST(MatrixConstruction, StructureRoutines) {
  F f;
  // A non-square matrix, so that mixing up rows and columns would change the result.
  Matrix m = f.m({{f.a, f.b, f.c}, {f.d, f.x, f.y}});
  Matrix t = Matrix::transpose(m);
  EXPECT_EQ(t.rows(), 3u);
  EXPECT_EQ(t.cols(), 2u);
  EXPECT_EQ(f.text(t), "[[a, d], [b, x], [c, y]]");
  // The arguments are the row, then a half-open column range: columns 1 and 2 of row 1 (d, x, y)
  // are x and y.
  EXPECT_EQ(Matrix::row(m, 1, 1, 3), (std::vector<ExprId>{f.x, f.y}));

  Matrix sq = f.m({{f.a, f.b, f.c}, {f.d, f.x, f.y}, {f.n(1), f.n(2), f.n(3)}});
  // The minor leaves out row 1 and column 0; rows 0 and 2 with columns 1 and 2 remain, in their
  // old order.
  EXPECT_EQ(f.text(Matrix::minor(sq, 1, 0)), "[[b, c], [2, 3]]");
  EXPECT_EQ(f.text(Matrix::minor(sq, 2, 2)), "[[a, b], [d, x]]");
  // The diagonal takes a half-open range too: positions 1 and 2 of a, x, 3.
  EXPECT_EQ(Matrix::diagonal(sq, 1, 3), (std::vector<ExprId>{f.x, f.n(3)}));
  EXPECT_EQ(f.text(Matrix::identity(3, f.p)), "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]");
  EXPECT_EQ(Matrix::identity(0, f.p).rows(), 0u);
  EXPECT_THROW((void)m.at(2, 0), InternalFailure);
  // The bounds hold for each index separately. Row 0, column 3 would be flat index 0 * 3 + 3 = 3,
  // which is inside the six entries, so a check on the flat index alone would return d.
  EXPECT_THROW((void)m.at(0, 3), InternalFailure);
}

TEST(MatrixArithmetic, ProductShapesAndEntries) {
  F f;
  Matrix m = f.m({{f.a, f.b}, {f.c, f.d}});
  auto sq = Matrix::matmul(m, m, f.p);
  ASSERT_TRUE(sq);
  // Entry (0, 1) is the sum node of a*b and b*d, built unsimplified.
  EXPECT_EQ(sq->at(0, 1), f.p.add({f.p.mul({f.a, f.b}), f.p.mul({f.b, f.d})}));
  // Each term has the entry of the left matrix first, and the terms follow the inner index: c*a
  // for k = 0, then d*c for k = 1.
  EXPECT_EQ(sq->at(1, 0), f.p.add({f.p.mul({f.c, f.a}), f.p.mul({f.d, f.c})}));

  // No inner dimension: Integer zeros; one: the bare product.
  Matrix two_by_zero(std::vector<ExprId>{}, 2, 0);
  // The inner dimensions agree at 0, so the product is defined. Its shape comes from the outer
  // ones, 2 by 3, and each entry is an empty sum.
  Matrix zero_by_three(std::vector<ExprId>{}, 0, 3);
  auto zeros = Matrix::matmul(two_by_zero, zero_by_three, f.p);
  ASSERT_TRUE(zeros);
  EXPECT_EQ(f.text(*zeros), "[[0, 0, 0], [0, 0, 0]]");
  auto one = Matrix::matmul(f.m({{f.x}}), f.m({{f.y}}), f.p);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(0, 0), f.p.mul({f.x, f.y}));
  // A single term is not wrapped in a sum node.
  EXPECT_EQ(f.p.kind(one->at(0, 0)), Kind::Mul);

  Matrix r = f.m({{f.a, f.b, f.c}, {f.d, f.x, f.y}});
  // The left operand has 3 columns and the right one 2 rows, so equal shapes do not help here.
  auto bad = Matrix::matmul(r, r, f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "dimension mismatch: cannot multiply 2\u00d73 by 2\u00d73");
}

TEST(MatrixArithmetic, SumsDifferencesScalarsAndHadamard) {
  F f;
  Matrix m = f.m({{f.a, f.b}, {f.c, f.d}});
  Matrix col = f.m({{f.x}, {f.y}});
  struct Case {
    const char* name;
    std::expected<Matrix, MatrixError> result;
    const char* text;
  };
  // The texts name the left operand's shape first, which is why sub is called with its operands
  // the other way round from add. The Hadamard product and the power have wordings of their own,
  // but all four share one code.
  const Case mismatches[] = {
      {"add", Matrix::add(m, col, f.p), "dimension mismatch: 2\u00d72 vs 2\u00d71"},
      {"sub", Matrix::sub(col, m, f.p), "dimension mismatch: 2\u00d71 vs 2\u00d72"},
      {"hadamard", Matrix::hadamard(m, col, f.p),
       "dimension mismatch: cannot take Hadamard product of 2\u00d72 and 2\u00d71: shapes must match"},
      {"power", Matrix::power(col, 2, f.p), "dimension mismatch: cannot raise a non-square 2\u00d71 matrix to a power"},
  };
  for (const Case& c : mismatches) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().message(), c.text) << c.name;
    EXPECT_EQ(c.result.error().code(), "E-MAT-001") << c.name;
  }

  auto sum = Matrix::add(m, m, f.p);
  ASSERT_TRUE(sum);
  // c + c stays a sum of two terms and is not collected into 2*c.
  EXPECT_EQ(sum->at(1, 0), f.p.add({f.c, f.c}));
  // a - a stays a + (-1)*a until simplified.
  auto diff = Matrix::sub(m, m, f.p);
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->at(0, 0), f.p.add({f.a, f.p.mul({f.n(-1), f.a})}));
  // A difference that is zero in value is not the zero node yet, so a test against 0 by id needs
  // the simplification below first.
  EXPECT_NE(diff->at(0, 0), f.n(0));
  const Matrix zero = Matrix::check_simplify(*diff, f.p).value();
  EXPECT_EQ(f.text(zero), "[[0, 0], [0, 0]]");

  EXPECT_EQ(Matrix::scalar_mul(m, f.x, f.p).at(1, 1), f.p.mul({f.x, f.d}));
  auto h = Matrix::hadamard(m, m, f.p);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->at(0, 1), f.p.mul({f.b, f.b}));
  // The row form gives the products of row 1 alone, as a plain vector of entries.
  EXPECT_EQ(Matrix::hadamard_row(m, m, 1, f.p), (std::vector<ExprId>{f.p.mul({f.c, f.c}), f.p.mul({f.d, f.d})}));
}

TEST(MatrixArithmetic, PowersMultiplyOnTheRight) {
  F f;
  Matrix m = f.m({{f.a, f.b}, {f.c, f.d}});
  auto p0 = Matrix::power(m, 0, f.p);
  ASSERT_TRUE(p0);
  EXPECT_EQ(f.text(*p0), "[[1, 0], [0, 1]]");
  auto p1 = Matrix::power(m, 1, f.p);
  ASSERT_TRUE(p1);
  // The first power has the very entries of m. A product with the identity would leave
  // unsimplified sums such as 1*a + 0*c in their place.
  EXPECT_EQ(p1->entries(), m.entries());
  auto p3 = Matrix::power(m, 3, f.p);
  auto m2 = Matrix::matmul(m, m, f.p);
  ASSERT_TRUE(p3 && m2);
  auto m3 = Matrix::matmul(*m2, m, f.p);
  ASSERT_TRUE(m3);
  // Products are not simplified, so the grouping shows in the nodes. Entry (0, 0) of (m*m)*m
  // starts from (a*a + b*c)*a, that of m*(m*m) from a*(a*a + b*c); equal ids therefore fix the
  // side on which m is multiplied.
  EXPECT_EQ(p3->entries(), m3->entries());
  // A numeric check of the product: [[1, 1], [0, 1]]^5 = [[1, 5], [0, 1]].
  Matrix shear = f.m({{f.n(1), f.n(1)}, {f.n(0), f.n(1)}});
  auto p5 = Matrix::power(shear, 5, f.p);
  ASSERT_TRUE(p5);
  EXPECT_EQ(f.text(Matrix::check_simplify(*p5, f.p).value()), "[[1, 5], [0, 1]]");
}

TEST(MatrixRows, SimplifiedRowsAndScaledColumn) {
  F f;
  // The entries are left unsimplified on purpose of the checks below: x + x, 2*3 and y*1 all
  // change under simplification.
  Matrix m = f.m({{f.p.add({f.x, f.x}), f.p.mul({f.n(2), f.n(3)})}, {f.p.mul({f.y, f.n(1)}), f.n(0)}});
  // Row 0, columns 0 up to but not including 2; the product 2*3 comes back as the integer 6.
  EXPECT_EQ(testing_support::unstopped(Matrix::simplified_row(m, 0, 0, 2, f.p)),
            (std::vector<ExprId>{rules::simplify(f.p.add({f.x, f.x}), f.p).value, f.n(6)}));
  // The factor 3 multiplies column 0 in rows 0 and 1, and each product is simplified.
  const std::vector<ExprId> col = Matrix::scaled_first_column_or_stop(m, f.n(3), 0, 2, f.p).value();
  ASSERT_EQ(col.size(), 2u);
  EXPECT_EQ(col[0], rules::simplify(f.p.mul({f.n(3), f.p.add({f.x, f.x})}), f.p).value);
  // The entry is y*1, yet 3*y is expected, since the factor 1 drops out.
  EXPECT_EQ(col[1], rules::simplify(f.p.mul({f.n(3), f.y}), f.p).value);
  EXPECT_EQ(testing_support::unstopped(Matrix::scaled_first_column_or_stop(m, f.n(3), 0, 2, f.p)), col);
  // Each checked form answers a stop as its error, the refusal left pending.
  using Refusal = std::optional<budget::BudgetError>;
  // Turns a result of any value type into its error alone. A call that succeeds gives an empty
  // optional, so a missed stop shows as a missing refusal.
  const auto refusal_of = [](auto r) -> Refusal { return r ? Refusal{} : Refusal{r.error()}; };
  // The calls are wrapped in lambdas, so building the table runs none of them.
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"simplified_row", [&] { return refusal_of(Matrix::simplified_row(m, 0, 0, 2, f.p)); }},
      {"expanded_diagonal", [&] { return refusal_of(Matrix::expanded_diagonal(m, 0, 2, f.p)); }},
      {"scaled_first_column_or_stop", [&] { return refusal_of(Matrix::scaled_first_column_or_stop(m, f.n(3), 0, 2, f.p)); }},
  });
}

TEST(MatrixErrorText, VariantsCodesAndDebugForm) {
  // The quotes inside the text show that debug() escapes them, while the variants without a
  // payload print only their name.
  const MatrixError dm = MatrixError::DimensionMismatch{"expected 2 columns, got \"1\""};
  EXPECT_EQ(dm.debug(), "DimensionMismatch { msg: \"expected 2 columns, got \\\"1\\\"\" }");
  EXPECT_EQ(MatrixError(MatrixError::NotSquare{}).code(), "E-MAT-002");
  EXPECT_EQ(MatrixError(MatrixError::NotSquare{}).message(), "matrix is not square");
  EXPECT_EQ(MatrixError(MatrixError::NotSquare{}).debug(), "NotSquare");
  EXPECT_EQ(MatrixError(MatrixError::SingularMatrix{}).code(), "E-MAT-003");
  EXPECT_EQ(MatrixError(MatrixError::SingularMatrix{}).message(),
            "matrix is singular, or its determinant could not be proven non-zero");
  EXPECT_EQ(MatrixError(MatrixError::SingularMatrix{}).debug(), "SingularMatrix");
}

TEST(Jacobian, EntriesAreTheSimplifiedDerivatives) {
  F f;
  const ExprId xy = f.p.mul({f.x, f.y});
  const ExprId s = f.p.func("sin", {f.p.mul({f.x, f.x})});
  const ExprId fs[] = {xy, s, f.n(7)};
  const ExprId vs[] = {f.x, f.y};
  auto j = sensitivity::jacobian(fs, vs, f.p);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->rows(), 3u);
  ASSERT_EQ(j->cols(), 2u);
  // One row per function and one column per variable, each entry having the same id as the single
  // derivative.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(j->at(i, k), diff_impl::diff(fs[i], vs[k], f.p)->value);
  EXPECT_EQ(j->at(0, 0), f.y);
  EXPECT_EQ(j->at(1, 1), f.n(0));
  EXPECT_EQ(j->at(2, 0), f.n(0));

  // Without functions there are no rows to take a width from, so the shape is 0 by 0 even though
  // two variables are given.
  auto none = sensitivity::jacobian({}, vs, f.p);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows(), 0u);
  EXPECT_EQ(none->cols(), 0u);
}

TEST(Jacobian, FirstFailureRowByRow) {
  F f;
  // Row 0 fails at column 1 (a power with a symbolic exponent in y); row 1
  // would fail at column 0 with another error.
  const ExprId fs[] = {f.p.mul({f.x, f.p.pow(f.n(2), f.p.func("gamma2", {f.y}))}),
                       f.p.func("unknown_f", {f.x})};
  const ExprId vs[] = {f.x, f.y};
  // The power has no x in it, so row 0 passes column 0 and fails only for y. Its error is taken
  // here by itself for the comparison below.
  auto direct = diff_impl::diff(fs[0], f.y, f.p);
  ASSERT_FALSE(direct);
  auto j = sensitivity::jacobian(fs, vs, f.p);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error(), direct.error());
  // Row 1 alone does fail, so the error above was chosen by order and not because row 0 held the
  // only one.
  auto second = sensitivity::jacobian(std::span<const ExprId>(fs + 1, 1), vs, f.p);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "cannot differentiate unknown function 'unknown_f'");
}

}  // namespace
}  // namespace tessaryn::matrix_test

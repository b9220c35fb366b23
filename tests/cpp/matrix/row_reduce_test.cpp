// The reduced row echelon form on both routes, the pivot search, and the
// rank, row and column spaces read from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/display.h"
#include "matrix/rational.h"
#include "matrix/row_reduce.h"
#include "poly/cancel.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"
#include "../support/pool_fixture.h"

namespace tessaryn::row_reduce_test {
namespace {

struct F : testing_support::PoolFixtureXY {
  Matrix m(std::vector<std::vector<ExprId>> rows) {
    auto r = Matrix::from_rows(std::move(rows));
    EXPECT_TRUE(r);
    return *r;
  }
  // Whether a - b cancels to exactly zero.
  bool same(ExprId a, ExprId b) {
    auto c = cancel::cancel(p.add({a, p.mul({n(-1), b})}), {}, p);
    return c && zero_test::is_exact_zero(p, rules::simplify(*c, p).value);
  }
};

TEST(RowReduction, RationalRoute) {
  F f;
  struct Case {
    std::vector<std::vector<ExprId>> rows;
    std::vector<std::vector<ExprId>> reduced;
    std::vector<std::size_t> pivots;
  };
  std::vector<Case> cases = {
      {{{f.n(1), f.n(2), f.n(3)}, {f.n(2), f.n(4), f.n(7)}}, {{f.n(1), f.n(2), f.n(0)}, {f.n(0), f.n(0), f.n(1)}}, {0, 2}},
      // Denominators are scaled away row by row; the echelon form is the input's.
      {{{f.q(1, 2), f.n(1)}, {f.n(1), f.n(2)}}, {{f.n(1), f.n(2)}, {f.n(0), f.n(0)}}, {0}},
      {{{f.n(0), f.q(3, 4)}, {f.n(2), f.n(1)}}, {{f.n(1), f.n(0)}, {f.n(0), f.n(1)}}, {0, 1}},
      {{{f.n(2), f.n(1)}, {f.n(4), f.n(3)}, {f.n(6), f.n(4)}}, {{f.n(1), f.n(0)}, {f.n(0), f.n(1)}, {f.n(0), f.n(0)}}, {0, 1}},
      {{{f.n(0), f.n(0)}}, {{f.n(0), f.n(0)}}, {}},
  };
  for (const Case& c : cases) {
    Matrix m = f.m(c.rows);
    auto r = linalg::rref(m, f.p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pivot_columns, c.pivots);
    EXPECT_EQ(r->reduced.entries(), f.m(c.reduced).entries()) << Matrix::fmt(r->reduced, f.p);
    for (std::size_t i = 0; i < m.rows(); ++i) EXPECT_EQ(r->pivot_rows[i], i < c.pivots.size());
    EXPECT_EQ(*linalg::rank(m, f.p), c.pivots.size());
    auto cols = linalg::column_space(m, f.p);
    ASSERT_EQ(cols->size(), c.pivots.size());
    for (std::size_t k = 0; k < c.pivots.size(); ++k)
      EXPECT_EQ((*cols)[k].entries(), Matrix::column(m, c.pivots[k]).entries());
    auto rows = linalg::row_space(m, f.p);
    ASSERT_EQ(rows->size(), c.pivots.size());
    for (std::size_t k = 0; k < rows->size(); ++k)
      EXPECT_EQ((*rows)[k].entries(), Matrix::row(r->reduced, k, 0, m.cols()));
  }
  // Shapes with a zero dimension: no pivots, the shape kept.
  for (Matrix m : {Matrix({}, 0, 3), Matrix({}, 2, 0)}) {
    auto r = linalg::rref(m, f.p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->pivot_columns.empty());
    EXPECT_EQ(r->reduced.rows(), m.rows());
    EXPECT_EQ(r->reduced.cols(), m.cols());
  }
}

TEST(RowReduction, SymbolicRouteDecidesEveryPivot) {
  F f;
  // [[x, 1], [1, y]]: y - 1/x is proved non-zero, the form is the identity.
  auto r = linalg::rref(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pivot_columns, (std::vector<std::size_t>{0, 1}));
  const Matrix& red = r->reduced;
  EXPECT_TRUE(f.same(red.at(0, 0), f.n(1)) && f.same(red.at(0, 1), f.n(0)) && f.same(red.at(1, 0), f.n(0)) &&
              f.same(red.at(1, 1), f.n(1)))
      << Matrix::fmt(red, f.p);
  // [[x, x*y], [2x, 2xy]]: the second row is eliminated to zeros, rank 1,
  // and the row space is [1, y].
  auto dep = linalg::rref(f.m({{f.x, f.p.mul({f.x, f.y})}, {f.p.mul({f.n(2), f.x}), f.p.mul({f.n(2), f.x, f.y})}}),
                          f.p);
  ASSERT_TRUE(dep);
  EXPECT_EQ(dep->pivot_columns, (std::vector<std::size_t>{0}));
  EXPECT_TRUE(f.same(dep->reduced.at(0, 1), f.y)) << Matrix::fmt(dep->reduced, f.p);
  EXPECT_TRUE(f.same(dep->reduced.at(1, 1), f.n(0))) << Matrix::fmt(dep->reduced, f.p);
  // x - x is proved zero and skipped: the pivot of column 0 is the 1 below it.
  const ExprId zero_sum = f.p.add({f.x, f.p.mul({f.n(-1), f.x})});
  auto skip = linalg::rref(f.m({{zero_sum, f.y}, {f.n(1), f.n(0)}}), f.p);
  ASSERT_TRUE(skip);
  EXPECT_EQ(skip->pivot_columns, (std::vector<std::size_t>{0, 1}));
}

TEST(RowReduction, UndecidedPivotsAndTheBudget) {
  F f;
  // sin^2 + cos^2 - 1 vanishes, but nothing here proves it.
  const ExprId s = f.p.func("sin", {f.x}), c = f.p.func("cos", {f.x});
  const ExprId u = f.p.add({f.p.pow(s, f.n(2)), f.p.pow(c, f.n(2)), f.n(-1)});
  // Undecided above a non-zero entry: the non-zero one is the pivot.
  std::vector<std::vector<ExprId>> rows = {{u}, {f.n(3)}};
  auto found = linalg::find_pivot(rows, 0, 2, 0, f.p);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->first, 1u);
  // Only undecided candidates: refused, naming the first one.
  auto r = linalg::rref(f.m({{u, f.n(1)}, {f.p.mul({f.n(2), u}), f.n(2)}}), f.p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LinearAlgebraError::Kind::FieldUnsupported);
  const zero_test::ZeroTestDetail* detail = r.error().undecided();
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->is_determinant);
  EXPECT_NE(detail->text.find("sin(x)"), std::string::npos);
  // A cancelled reduction answers the stop, also pending, with no record.
  budget::request_cancel();
  auto stopped = linalg::rref(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p);
  budget::clear_cancel();
  EXPECT_FALSE(stopped);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-003");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().undecided(), nullptr);
  EXPECT_EQ(stopped.error().kind(), LinearAlgebraError::Kind::Budget);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

}  // namespace
}  // namespace tessaryn::row_reduce_test

// LU, QR and Cholesky: the documented small cases, and products that
// multiply back on random matrices.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <cmath>

#include "budget/budget.h"
#include "eval/complex_eval.h"
#include "kernel/display.h"
#include "matrix/factor_lu_qr.h"
#include "matrix/rational.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"
#include "../support/pool_fixture.h"
#include "matrix_rows.h"

namespace tessaryn::factor_lu_qr_test {
namespace {

// Checks LU, QR and Cholesky in two ways: small matrices against exact printed factors, and
// reconstruction, where the factors are multiplied and compared with the input. Matrices and
// factors of a test live in the fixture's one pool p, so entries can be compared directly as
// ExprIds. Reconstruction goes through mul and equal, and for LU also through permuted, because L
// U matches the input only after its rows are put in the order perm. Refusals are checked by their
// code and by the undecided record they carry or lack.
struct F : testing_support::MatrixRows<testing_support::PoolFixtureXY> {
  std::string fmt(const Matrix& a) { return Matrix::fmt(a, p); }
  // Whether a and b agree: exactly when both are rational, otherwise
  // numerically at x = 0.7, y = 1.3 (relative 1e-12).
  bool equal(const Matrix& a, const Matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (std::size_t i = 0; i < a.entries().size(); ++i) {
      // The difference a - b picks the branch. If it reads as a rational it must be exactly zero,
      // and no tolerance applies to it.
      const ExprId d = p.add({a.entries()[i], p.mul({n(-1), b.entries()[i]})});
      if (auto v = matrix::eval_rational(d, p)) {
        if (!v->is_zero()) return false;
        continue;
      }
      // Reached when the difference is no rational constant to eval_rational, for example when x
      // or sqrt(2) is left in it, even if its terms would cancel.
      complex_eval::Bindings bind;
      bind.insert_or_assign(x, {0.7, 0.0});
      bind.insert_or_assign(y, {1.3, 0.0});
      auto u = complex_eval::eval_complex(a.entries()[i], p, bind);
      auto w = complex_eval::eval_complex(b.entries()[i], p, bind);
      // An entry that cannot be evaluated counts as a mismatch, so a failed evaluation cannot pass
      // for agreement.
      if (!u || !w) return false;
      // The 1 keeps the tolerance usable when w is near zero. For |w| = 99 the allowed gap is
      // 1e-10.
      if (std::hypot(u->re - w->re, u->im - w->im) > 1e-12 * (1 + std::hypot(w->re, w->im))) return false;
    }
    return true;
  }
  // The product is dereferenced unchecked, so the columns of a must match the rows of b.
  Matrix mul(const Matrix& a, const Matrix& b) { return *Matrix::matmul(a, b, p); }
  // The rows of m in the order perm.
  Matrix permuted(const Matrix& a, const std::vector<std::size_t>& perm) {
    std::vector<std::vector<ExprId>> rows;
    // perm[i] names the source row for place i: {1, 0} puts row 1 first. This is the reading under
    // which P A = L U.
    for (std::size_t i : perm) rows.push_back(Matrix::row(a, i, 0, a.cols()));
    return m(rows);
  }
};

TEST(Lu, DocumentedCases) {
  F f;
  auto swap = linalg::lu(f.ints({{0, 1}, {1, 0}}), f.p);
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->perm, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(f.fmt(swap->l), "[[1, 0], [0, 1]]");
  EXPECT_EQ(f.fmt(swap->u), "[[1, 0], [0, 1]]");
  // The 3 is taken as pivot although the 1 above it is non-zero, hence perm {1, 0}. The multiplier
  // is 1/3, and the last entry becomes 2 - 4/3 = 2/3.
  auto big = linalg::lu(f.ints({{1, 2}, {3, 4}}), f.p);
  EXPECT_EQ(big->perm, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(f.fmt(big->l), "[[1, 0], [1/3, 1]]");
  EXPECT_EQ(f.fmt(big->u), "[[3, 4], [0, 2/3]]");
  auto wide = linalg::lu(f.ints({{1, 2, 3}, {4, 5, 6}}), f.p);
  EXPECT_EQ(wide->l.rows(), 2u);
  EXPECT_EQ(wide->u.cols(), 3u);
  // Column 0 offers no pivot. U keeps a 0 at its corner, and the factors must still multiply back.
  auto zero_col = linalg::lu(f.ints({{0, 1}, {0, 2}}), f.p);
  EXPECT_EQ(zero_col->u.at(0, 0), f.n(0));
  EXPECT_TRUE(f.equal(f.mul(zero_col->l, zero_col->u), f.permuted(f.ints({{0, 1}, {0, 2}}), zero_col->perm)));
  // With no rows there are no entries to show the width, so U must take its 3 columns from the
  // shape.
  auto empty = linalg::lu(Matrix({}, 0, 3), f.p);
  EXPECT_EQ(empty->u.cols(), 3u);
  EXPECT_TRUE(empty->perm.empty());
}

TEST(Lu, MultipliesBackOnRandomAndSymbolicMatrices) {
  F f;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> num(-6, 6), den(1, 3), zero(0, 3);
  for (int trial = 0; trial < 25; ++trial) {
    // Both sizes repeat after five trials, giving 1x1, 2x4, 3x2, 4x5 and 5x3, five times each:
    // square, wide and tall.
    const std::size_t r = 1 + trial % 5, c = 1 + (trial * 3) % 5;
    std::vector<ExprId> e;
    // A quarter of the entries are forced to zero, beyond the zeros num draws itself, so that
    // missing pivots and row exchanges occur.
    for (std::size_t i = 0; i < r * c; ++i) e.push_back(zero(rng) == 0 ? f.n(0) : f.q(num(rng), den(rng)));
    const Matrix m(e, r, c);
    auto res = linalg::lu(m, f.p);
    ASSERT_TRUE(res);
    EXPECT_TRUE(f.equal(f.mul(res->l, res->u), f.permuted(m, res->perm))) << f.fmt(m);
    for (std::size_t i = 0; i < r; ++i) {
      EXPECT_EQ(res->l.at(i, i), f.n(1));
      for (std::size_t j = i + 1; j < r; ++j) EXPECT_EQ(res->l.at(i, j), f.n(0));
      // The bound j < c matters for tall shapes, where U has fewer columns than rows.
      for (std::size_t j = 0; j < i && j < c; ++j) EXPECT_EQ(res->u.at(i, j), f.n(0));
    }
  }
  const Matrix s = f.m({{f.x, f.n(1), f.y}, {f.n(1), f.y, f.n(2)}, {f.y, f.n(0), f.x}});
  auto res = linalg::lu(s, f.p);
  ASSERT_TRUE(res);
  EXPECT_TRUE(f.equal(f.mul(res->l, res->u), f.permuted(s, res->perm))) << f.fmt(res->u);
  // Undecided pivot column: refused, naming the entry.
  const ExprId u = f.p.add({f.p.pow(f.p.func("sin", {f.x}), f.n(2)), f.p.pow(f.p.func("cos", {f.x}), f.n(2)), f.n(-1)});
  // u vanishes for all x, but the elimination cannot decide that. Both rows hold it in column 0,
  // so there is no decided pivot to swap in.
  auto bad = linalg::lu(f.m({{u, f.n(1)}, {u, f.n(2)}}), f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-LINALG-007");
  ASSERT_TRUE(bad.error().undecided());
  EXPECT_NE(bad.error().undecided()->text.find("sin(x)"), std::string::npos);
  EXPECT_FALSE(bad.error().undecided()->is_determinant);
}

TEST(Qr, OrthonormalColumnsThatMultiplyBack) {
  F f;
  const std::vector<Matrix> ms = {f.ints({{1, 1}, {1, 1}}), f.ints({{3, 1}, {4, 2}}),
                                  f.ints({{1, 2, 0}, {0, 1, 1}, {1, 0, 1}}), f.ints({{1, 0}, {0, 1}, {1, 1}}),
                                  f.m({{f.x, f.n(1)}, {f.n(1), f.x}})};
  for (const Matrix& m : ms) {
    auto res = linalg::qr(m, f.p);
    ASSERT_TRUE(res) << f.fmt(m);
    EXPECT_TRUE(f.equal(f.mul(res->q, res->r), m)) << f.fmt(m) << " Q=" << f.fmt(res->q) << " R=" << f.fmt(res->r);
    // Q keeps as many columns as m: for the 3x2 input Q^T Q must be 2x2, since equal rejects a
    // different shape.
    const Matrix qtq = f.mul(Matrix::transpose(res->q), res->q);
    for (std::size_t i = 0; i < m.cols(); ++i)
      for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(res->r.at(i, j), f.n(0));
    // Q^T Q is the identity, except for zero columns (none here but the
    // rank-deficient case, which gets a completing unit direction).
    EXPECT_TRUE(f.equal(qtq, Matrix::identity(m.cols(), f.p))) << f.fmt(qtq);
  }
  // [[1, 1], [1, 1]]: R[1][1] = 0 and the second column completes Q.
  auto dep = linalg::qr(f.ints({{1, 1}, {1, 1}}), f.p);
  // The second column equals the first, so nothing is left once its projection on the first
  // direction is removed.
  EXPECT_EQ(dep->r.at(1, 1), f.n(0));
}

TEST(Cholesky, DocumentedCasesAndTheMendedSymbolicRoute) {
  F f;
  // By hand: the corner is sqrt(4) = 2, below it 2/2 = 1, and the last entry is sqrt(3 - 1^2) =
  // sqrt(2).
  auto ok = linalg::cholesky(f.ints({{4, 2}, {2, 3}}), f.p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(f.fmt(*ok), "[[2, 0], [1, sqrt(2)]]");
  auto two = linalg::cholesky(f.ints({{2}}), f.p);
  EXPECT_EQ(f.fmt(*two), "[[sqrt(2)]]");
  struct Bad {
    Matrix m;
    std::string code;
  };
  // The first matrix is symmetric but has the radicand 1 - 2^2 = -3, the second is not symmetric,
  // and the third is not square, which has its own code.
  const std::vector<Bad> bad = {
      {f.ints({{1, 2}, {2, 1}}), "E-LINALG-003"},
      {f.ints({{1, 2}, {3, 4}}), "E-LINALG-003"},
      {f.ints({{1, 2, 3}}), "E-LINALG-001"},
      // symbolic: the second radicand x^2 - x^2 is proved zero (nothing divides by its root).
      {f.m({{f.n(1), f.x}, {f.x, f.p.pow(f.x, f.n(2))}}), "E-LINALG-003"},
      // symbolic with a negative constant radicand.
      {f.m({{f.x, f.n(0)}, {f.n(0), f.n(-4)}}), "E-LINALG-003"},
  };
  for (const Bad& b : bad) {
    auto r = linalg::cholesky(b.m, f.p);
    ASSERT_FALSE(r) << f.fmt(b.m);
    EXPECT_EQ(r.error().code(), b.code) << f.fmt(b.m);
    // These refusals are decided, so they must carry no undecided record.
    EXPECT_EQ(r.error().undecided(), nullptr) << f.fmt(b.m);
  }
  // An undecided radicand is refused with its record.
  const ExprId u = f.p.add({f.p.pow(f.p.func("sin", {f.x}), f.n(2)), f.p.pow(f.p.func("cos", {f.x}), f.n(2)), f.n(-1)});
  auto und = linalg::cholesky(f.m({{u}}), f.p);
  ASSERT_FALSE(und);
  EXPECT_EQ(und.error().code(), "E-LINALG-007");
  ASSERT_TRUE(und.error().undecided());
  EXPECT_NE(und.error().undecided()->text.find("sin(x)"), std::string::npos);
  // Random symmetric positive definite rational matrices (A^T A + I) and a
  // symbolic one: L L^T gives the matrix back, L is lower triangular.
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> num(-4, 4), den(1, 3);
  for (int trial = 0; trial < 10; ++trial) {
    const std::size_t n = 1 + trial % 4;
    std::vector<ExprId> e;
    for (std::size_t i = 0; i < n * n; ++i) e.push_back(f.q(num(rng), den(rng)));
    const Matrix a(e, n, n);
    // v^T (A^T A + I) v = |A v|^2 + |v|^2 is positive for v != 0, so even a singular draw of A
    // gives a valid input.
    const Matrix spd = *Matrix::add(f.mul(Matrix::transpose(a), a), Matrix::identity(n, f.p), f.p);
    const Matrix s = Matrix::check_simplify(spd, f.p).value();
    auto l = linalg::cholesky(s, f.p);
    ASSERT_TRUE(l) << f.fmt(s);
    EXPECT_TRUE(f.equal(f.mul(*l, Matrix::transpose(*l)), s)) << f.fmt(*l);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) EXPECT_EQ(l->at(i, j), f.n(0));
  }
  const ExprId x2 = f.p.add({f.p.pow(f.x, f.n(2)), f.n(1)});
  // The determinant (x^2 + 1)^2 - x^2 = x^4 + x^2 + 1 is positive for real x, so the matrix is
  // positive definite throughout.
  const Matrix sym = f.m({{x2, f.x}, {f.x, x2}});
  auto ls = linalg::cholesky(sym, f.p);
  ASSERT_TRUE(ls);
  EXPECT_TRUE(f.equal(f.mul(*ls, Matrix::transpose(*ls)), sym)) << f.fmt(*ls);
}

TEST(VectorHelpers, IsqrtUnitColumnAndNorm) {
  F f;
  EXPECT_EQ(linalg::exact_isqrt(Integer(49))->to_string(), "7");
  EXPECT_EQ(linalg::exact_isqrt(Integer(0))->to_string(), "0");
  // Only perfect squares have an answer: 50 is not rounded down to 7, and a negative input yields
  // none.
  EXPECT_FALSE(linalg::exact_isqrt(Integer(50)));
  EXPECT_FALSE(linalg::exact_isqrt(Integer(-4)));
  // The zero-based position comes first, then the length.
  EXPECT_EQ(f.fmt(linalg::unit_column(1, 3, f.p)), "[[0], [1], [0]]");
  EXPECT_EQ(linalg::norm({f.n(3), f.n(4)}, f.p), f.n(5));
  EXPECT_EQ(linalg::dot({}, {}, f.p), f.n(0));
}

}  // namespace
}  // namespace tessaryn::factor_lu_qr_test

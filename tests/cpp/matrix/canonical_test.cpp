// The Smith form over Q[x], the rational canonical form, quaternions and
// their numeric rotation conversions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/display.h"
#include "flint/qmat.h"
#include "matrix/canonical_form.h"
#include "matrix/quaternion.h"
#include "matrix/rational.h"
#include "matrix/smith.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"
#include "../support/budget_stops.h"

namespace tessaryn::canonical_test {
namespace {

using Poly = RatUniPoly;

// Integer coefficients, constant term first.
Poly P(std::vector<long> c) {
  Poly p;
  for (long v : c) p.push_back(Rational(v, 1));
  // Trimming drops zero leading coefficients, so the zero polynomial is the empty vector, which is
  // how the helpers below recognise a zero entry. P({0, 1}) is x.
  return qgcd::trimmed(p);
}

// The rows are taken by value, so a caller can build from the same rows again, as
// PollsTheBudgetPerRound does.
PolyMatrix pm(std::vector<std::vector<Poly>> rows) {
  auto r = PolyMatrix::from_rows(std::move(rows));
  EXPECT_TRUE(r);
  return *r;
}

// The shorter side bounds the walk, so a 2x3 and a 3x2 matrix both give two entries and the
// expected lists have that length.
std::vector<Poly> diagonal(const PolyMatrix& m) {
  std::vector<Poly> d;
  for (std::size_t i = 0; i < std::min(m.rows(), m.cols()); ++i) d.push_back(m.at(i, i));
  return d;
}

// A Smith form may be rectangular, so this walks the whole matrix rather than a square part of it.
bool off_diagonal_zero(const PolyMatrix& m) {
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j)
      if (i != j && !m.at(i, j).empty()) return false;
  return true;
}

TEST(SmithForm, HandDerivedCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<Poly>> rows;
    std::vector<Poly> diag;
  };
  // A default-constructed Poly has no coefficients, which makes it the zero polynomial.
  const Poly x = P({0, 1}), one = P({1}), zero;
  // The k-th diagonal entry is the monic gcd of the k x k minors divided by that of the (k-1) x
  // (k-1) minors. For diag(x, x+1) the entries are coprime, giving 1 first and then x(x+1) = x^2 +
  // x, written {0, 1, 1}. The 2x3 case has a minor 1*1 - 0*x = 1 in its last two columns, so both
  // entries are 1. Zero entries come last, since everything divides zero.
  const std::vector<Case> cases = {
      {"2x-4", {{P({-4, 2})}}, {P({-2, 1})}},
      {"zero 1x1", {{zero}}, {zero}},
      {"diag(x, x+1)", {{x, zero}, {zero, P({1, 1})}}, {one, P({0, 1, 1})}},
      {"diag(x-1, (x-1)^2)", {{P({-1, 1}), zero}, {zero, P({1, -2, 1})}}, {P({-1, 1}), P({1, -2, 1})}},
      {"column (x^2, x)", {{P({0, 0, 1})}, {x}}, {x}},
      {"lower block diag(x, 0)",
       {{zero, zero, zero}, {zero, x, zero}, {zero, zero, zero}},
       {x, zero, zero}},
      {"2x3", {{x, one, zero}, {zero, x, one}}, {one, one}},
      {"3x2", {{x, zero}, {one, x}, {zero, one}}, {one, one}},
  };
  for (const auto& c : cases) {
    const PolyMatrix in = pm(c.rows);
    const PolyMatrix s = smith_poly::smith_form(in);
    EXPECT_EQ(s.rows(), in.rows()) << c.name;
    EXPECT_EQ(s.cols(), in.cols()) << c.name;
    EXPECT_TRUE(off_diagonal_zero(s)) << c.name;
    EXPECT_EQ(diagonal(s), c.diag) << c.name;
  }
  // Three empty rows make a 3x0 matrix; its shape must survive although there is no entry to
  // reduce.
  const PolyMatrix empty = smith_poly::smith_form(pm({{}, {}, {}}));
  EXPECT_EQ(empty.rows(), 3u);
  EXPECT_EQ(empty.cols(), 0u);
  EXPECT_TRUE(empty.entries().empty());
}

// For random integer matrices A the Smith form of xI - A is a monic chain
// (each entry divides the next) whose product is det(xI - A), the
// characteristic polynomial computed independently by FLINT through the
// rational determinant at n + 1 points and interpolation-free comparison:
// the product evaluated at integers t equals det(tI - A).
TEST(SmithForm, InvariantFactorsOfRandomMatricesFormAChainWhoseProductIsTheCharpoly) {
  // The fixed seed gives the same matrices on each run of one standard library, so a reported
  // trial number can be replayed.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> dist(-3, 3);
  ExprPool pool;
  for (int trial = 0; trial < 40; ++trial) {
    // The sizes cycle through 2, 3, 4 and 5.
    const std::size_t n = 2 + trial % 4;
    // In the structured trials A has 2 on the diagonal and a 1 right of it in even rows, that is
    // 2x2 Jordan blocks. Trial 3 has n = 5 and blocks of size 2, 2 and 1, so its invariant factors
    // are 1, 1, x-2, (x-2)^2, (x-2)^2.
    std::vector<std::vector<long>> a(n, std::vector<long>(n));
    // Some trials get repeated structure so that non-trivial chains occur.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) a[i][j] = trial % 3 == 0 ? (i == j ? 2 : (j == i + 1 && i % 2 == 0)) : dist(rng);
    // These rows hold xI - A: x - a on the diagonal, written {-a, 1}, and the constant -a
    // elsewhere, which trims to the zero polynomial when a is 0.
    PolyMatrix::Rows rows(n, PolyMatrix::Row(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) rows[i][j] = i == j ? P({-a[i][j], 1}) : P({-a[i][j]});
    const PolyMatrix s = smith_poly::smith_form(pm(rows));
    ASSERT_TRUE(off_diagonal_zero(s));
    Poly prod = P({1});
    for (std::size_t i = 0; i < n; ++i) {
      const Poly& d = s.at(i, i);
      // det(xI - A) is monic of degree n, so no invariant factor can be zero. The assertion also
      // guards d.back(), which needs a non-empty vector.
      ASSERT_FALSE(d.empty());
      EXPECT_EQ(d.back(), Rational(1, 1)) << "monic";
      if (i + 1 < n) {
        // The second part of div_rem is the remainder; an empty one means that d divides the next
        // entry.
        EXPECT_TRUE(qgcd::div_rem(s.at(i + 1, i + 1), d).second.empty()) << "divides the next";
      }
      prod = qgcd::mul(prod, d);
    }
    // The degree of the product must be exactly n, hence n + 1 coefficients.
    ASSERT_EQ(prod.size(), n + 1);
    // This range has n + 5 integers. Two polynomials of degree n that agree at n + 1 points are
    // equal, so agreement here settles the whole polynomial and not just samples of it.
    for (long t = -2; t <= 2 + static_cast<long>(n); ++t) {
      // The matrix tI - A is built from the integers again, so the determinant does not depend on
      // the polynomial code under test.
      RationalRows m(n, std::vector<Rational>(n));
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m[i][j] = Rational((i == j ? t : 0) - a[i][j], 1);
      const ExprId det = *testing_support::unstopped(
          flint_mat::check_det_rational(matrix::from_rational_rows(m, n, pool), pool));
      Rational value;
      // Horner's rule from the highest coefficient down. For x^2 - 3x + 2 at t = 3 the value goes
      // 1, then 1*3 - 3 = 0, then 0*3 + 2 = 2. Testing k before decrementing it lets the unsigned
      // index stop at 0.
      for (std::size_t k = prod.size(); k-- > 0;) value = value * Rational(t, 1) + prod[k];
      EXPECT_EQ(*matrix::eval_rational(det, pool), value) << "trial " << trial << " t " << t;
    }
  }
}

// smith_form returns a plain matrix, so a stop shows only in the refusal left pending on the
// thread, and that is what this test reads.
TEST(SmithForm, PollsTheBudgetPerRound) {
  const std::size_t n = 6;
  PolyMatrix::Rows rows(n, PolyMatrix::Row(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = i == j ? P({-long(i), 1}) : P({long(i + 2 * j) % 5 - 2});
  // A refusal left over from earlier work would make the checks below pass for the wrong reason,
  // so it is dropped first.
  budget::take_refusal();
  budget::push_budget(budget::Budget{.max_steps = 2});
  (void)smith_poly::smith_form(pm(rows));
  // Popping the frame lifts the limit but leaves the refusal pending; stopped() stays true until
  // take_refusal() removes it.
  budget::pop_budget();
  EXPECT_TRUE(budget::stopped());
  EXPECT_TRUE(budget::take_refusal().has_value());
  // Without a limit the same matrix completes.
  const PolyMatrix s = smith_poly::smith_form(pm(rows));
  // This holds only because the refusal was taken above; a pending one would still count as a
  // stop.
  EXPECT_FALSE(budget::stopped());
  EXPECT_TRUE(off_diagonal_zero(s));
}

// The checked form answers the stop of a round as its error value, the
// refusal left pending, under the code of the way it was stopped; unstopped
// it is the Smith form.
TEST(SmithForm, TheCheckedFormAnswersTheStop) {
  const std::size_t n = 5;
  PolyMatrix::Rows rows(n, PolyMatrix::Row(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = i == j ? P({-long(i), 1}) : P({long(i + 3 * j) % 7 - 3});
  // One matrix serves the free run and every way of stopping, so a failure in the loop comes from
  // the stop and not from the input.
  const PolyMatrix m = pm(rows);
  const auto free = smith_poly::check_smith_form(m);
  ASSERT_TRUE(free);
  EXPECT_TRUE(off_diagonal_zero(*free));
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    const auto stopped = smith_poly::check_smith_form(m);
    // The way is ended before the refusal is taken, so that neither its limit nor the pending
    // refusal reaches the next round.
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped) << way.code;
    EXPECT_EQ(stopped.error().code(), way.code);
    // The comparison also fails when nothing is pending, since an empty optional never equals a
    // value.
    EXPECT_EQ(pending, stopped.error());
  }
}

// The expression ids made here belong to the pool p, so matrices from m() must be used with the
// same Pool object.
struct Pool {
  ExprPool p;
  ExprId n(int v) { return p.integer_i32(v); }
  Matrix m(const std::vector<std::vector<int>>& rows) {
    std::vector<std::vector<ExprId>> ids;
    for (const auto& r : rows) {
      ids.emplace_back();
      for (int v : r) ids.back().push_back(n(v));
    }
    return *Matrix::from_rows(std::move(ids));
  }
  // Entries are simplified before they are read as rationals, because a product from matmul may
  // still hold unevaluated sums. Comparing the values then tests the numbers and not the form of
  // the expressions.
  std::vector<std::vector<Rational>> values(const Matrix& m) {
    return *matrix::to_rational_rows(Matrix::check_simplify(m, p).value(), p);
  }
};

TEST(RationalCanonicalForm, HandDerivedCasesAndTheirCertificates) {
  Pool f;
  struct Case {
    std::vector<std::vector<int>> a, c;
  };
  // Each invariant factor gives a companion block with ones below the diagonal and the negated
  // coefficients in its last column. For {{0, 1}, {-2, -3}} the factor is x^2 + 3x + 2, so that
  // column is (-2, -3). For diag(2, 2, 3) the factors are x - 2 and x^2 - 5x + 6, giving the block
  // (2) followed by a 2x2 block with last column (-6, 5).
  const std::vector<Case> cases = {
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {{{0, 0, -5}, {1, 0, 2}, {0, 1, 0}}, {{0, 0, -5}, {1, 0, 2}, {0, 1, 0}}},
      {{{0, 1}, {-2, -3}}, {{0, -2}, {1, -3}}},
      {{{2, 0}, {0, 3}}, {{0, -6}, {1, 5}}},
      {{{2, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {{2, 0, 0}, {0, 0, -6}, {0, 1, 5}}},
  };
  for (const auto& c : cases) {
    const Matrix a = f.m(c.a);
    auto r = normal_form::rational_canonical_form(a, f.p);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.values(r->first), f.values(f.m(c.c)));
    // A P = P C exactly, P invertible.
    const auto ap = f.values(*Matrix::matmul(a, r->second, f.p));
    const auto pc = f.values(*Matrix::matmul(r->second, r->first, f.p));
    EXPECT_EQ(ap, pc);
    // Without this check a zero P would satisfy A P = P C for any C.
    EXPECT_TRUE(qmat::inverse(f.values(r->second)).has_value());
  }
  // The identity's transform is I; the companion matrix's too.
  EXPECT_EQ(f.values(normal_form::rational_canonical_form(f.m({{1, 0}, {0, 1}}), f.p)->second),
            f.values(f.m({{1, 0}, {0, 1}})));
  // The columns of P here are a start vector and its images under A. The companion matrix sends e0
  // to e1 and e1 to e2, which gives I. For diag(2, 3) the vector e0 is only scaled by A, while e0
  // + e1 = (1, 1) goes to (2, 3), and these two columns form the P expected below.
  EXPECT_EQ(f.values(normal_form::rational_canonical_form(f.m({{0, 0, -5}, {1, 0, 2}, {0, 1, 0}}), f.p)->second),
            f.values(f.m({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})));
  // diag(2, 3): e0 and e1 fail, e0 + e1 is taken.
  EXPECT_EQ(f.values(normal_form::rational_canonical_form(f.m({{2, 0}, {0, 3}}), f.p)->second),
            f.values(f.m({{1, 2}, {1, 3}})));
}

// Each refusal has its own kind, so a caller can tell a symbolic entry from a wrong shape and from
// an empty matrix.
TEST(RationalCanonicalForm, Refusals) {
  Pool f;
  using K = LinearAlgebraError::Kind;
  const ExprId x = f.p.symbol("x", Domain::Real);
  auto sym = Matrix({x, f.n(1), f.n(0), f.n(1)}, 2, 2);
  EXPECT_EQ(normal_form::rational_canonical_form(sym, f.p).error().kind(), K::NotRational);
  EXPECT_EQ(normal_form::rational_canonical_form(Matrix(std::vector<ExprId>(6, f.n(1)), 2, 3), f.p).error().kind(),
            K::NotSquare);
  // The 0x0 matrix: FieldUnsupported naming no entry.
  auto empty = normal_form::rational_canonical_form(Matrix({}, 0, 0), f.p);
  // The assertion ends the test on an unexpected success, before error() is read from a result
  // that holds none.
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), K::FieldUnsupported);
  EXPECT_EQ(empty.error().undecided(), nullptr);
}

// --- quaternions ----------------------------------------------------------------

using Mat3 = std::array<double, 9>;

// The rotation by `angle` about the unit axis u (Rodrigues' formula).
Mat3 rodrigues(std::array<double, 3> u, double angle) {
  // The axis must have length 1, and the entries are stored row by row. For the z axis and a
  // quarter turn c = 0, s = 1 and t = 1, which gives {0, -1, 0, 1, 0, 0, 0, 0, 1} and sends (1, 0,
  // 0) to (0, 1, 0).
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double x = u[0], y = u[1], z = u[2];
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
          t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

double max_diff(const Mat3& a, const Mat3& b) { return Quaternion::max_entry_discrepancy(a, b); }

TEST(QuaternionNumeric, ShepperdBranchesAndScaleInvariance) {
  struct Case {
    Mat3 r;
    std::array<double, 4> q;
  };
  // The identity has trace 3 and a real part of 1. The three half turns have trace -1 and a real
  // part of 0, so the recovery cannot divide by w and must start from x, y or z instead. The
  // results are exactly 0 or 1, which allows the comparison by equality.
  const std::vector<Case> cases = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
      {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
      {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
      {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(quaternion::from_rotation_f64(c.r), c.q);
  EXPECT_EQ(quaternion::rotation_matrix_f64(2, 0, 0, 0), (Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Random rotations: the quaternion's matrix is Rodrigues' matrix, and the
  // recovered quaternion is +-(cos(a/2), sin(a/2) u).
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int k = 0; k < 200; ++k) {
    std::array<double, 3> u{d(rng), d(rng), d(rng)};
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // rodrigues needs a unit axis, so the random vector is scaled to length 1.
    for (double& c : u) c /= len;
    // The angle runs from 0 to just under a full turn, so cos(angle / 2) takes both signs and both
    // halves of the sign choice below are reached.
    const double angle = 3.14159 * (d(rng) + 1);
    const Mat3 r = rodrigues(u, angle);
    const double w = std::cos(angle / 2), s = std::sin(angle / 2);
    // All four components carry a factor 3, so the matrix is right only if the conversion divides
    // by the squared norm.
    EXPECT_LT(max_diff(quaternion::rotation_matrix_f64(3 * w, 3 * s * u[0], 3 * s * u[1], 3 * s * u[2]), r), 1e-12);
    const auto q = quaternion::from_rotation_f64(r);
    // q and -q describe the same rotation. The sign of their dot product with the expected
    // quaternion says which of the two was recovered, and the comparison follows it.
    const double sign = q[0] * w + q[1] * s * u[0] + q[2] * s * u[1] + q[3] * s * u[2] > 0 ? 1 : -1;
    EXPECT_NEAR(q[0], sign * w, 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i + 1], sign * s * u[i], 1e-9);
  }
}

struct QF {
  ExprPool p;
  ExprId n(int v) { return p.integer_i32(v); }
  std::string text(ExprId e) {
    std::string s;
    display::fmt_plain(p, e, s);
    return s;
  }
  // The memo table is made anew for each call, since values kept from one binding would be wrong
  // under another. A failed evaluation gives NaN, which also fails the caller's own comparison.
  double num(ExprId e, const jit::BindingMap& b = {}) {
    jit::MemoTable memo;
    auto v = jit::eval_f64(e, b, p, memo);
    EXPECT_TRUE(v);
    return v.value_or(NAN);
  }
};

TEST(QuaternionAlgebra, ProductsConjugateAndRefusals) {
  QF f;
  const Quaternion one = Quaternion::identity(f.p);
  const Quaternion i{f.n(0), f.n(1), f.n(0), f.n(0)}, j{f.n(0), f.n(0), f.n(1), f.n(0)},
      k{f.n(0), f.n(0), f.n(0), f.n(1)};
  const Quaternion mk = *Quaternion::scale(k, f.n(-1), f.p);
  EXPECT_EQ(*Quaternion::mul(one, i, f.p), i);
  EXPECT_EQ(*Quaternion::mul(i, j, f.p), k);
  EXPECT_EQ(*Quaternion::mul(j, i, f.p), mk);
  // Hamilton's relation ijk = -1; together with ij = k and ji = -k it fixes the order of the
  // factors in mul.
  EXPECT_EQ(*Quaternion::mul(*Quaternion::mul(i, j, f.p), k, f.p), *Quaternion::scale(one, f.n(-1), f.p));
  const ExprId a = f.p.symbol("a", Domain::Real), b = f.p.symbol("b", Domain::Real),
               c = f.p.symbol("c", Domain::Real), d = f.p.symbol("d", Domain::Real);
  const Quaternion q{a, b, c, d};
  const Quaternion cq = *Quaternion::conjugate(q, f.p);
  EXPECT_EQ(cq.w, a);
  EXPECT_EQ(f.text(cq.x), f.text(f.p.mul({f.n(-1), b})));
  // q conj(q) = |q|^2 (checked at a point).
  const Quaternion qq = *Quaternion::mul(q, cq, f.p);
  jit::BindingMap at;
  at.insert_or_assign(a, 0.3);
  at.insert_or_assign(b, -1.2);
  at.insert_or_assign(c, 2.0);
  at.insert_or_assign(d, 0.7);
  // The four terms are the squares of 0.3, -1.2, 2.0 and 0.7. The other three components must
  // cancel, which the next line checks up to rounding.
  EXPECT_NEAR(f.num(qq.w, at), 0.09 + 1.44 + 4 + 0.49, 1e-12);
  for (ExprId e : {qq.x, qq.y, qq.z}) EXPECT_NEAR(f.num(e, at), 0, 1e-12);

  const Quaternion zero{f.n(0), f.n(0), f.n(0), f.n(0)};
  auto inv = Quaternion::inverse(zero, f.p);
  ASSERT_FALSE(inv);
  EXPECT_EQ(inv.error().code(), "E-QUAT-001");
  EXPECT_EQ(inv.error().message(), "quaternion has zero norm (|q|² = `0`); it has no inverse");
  // The identity has a zero vector part, so no axis can be read from it and the call refuses.
  auto axis = Quaternion::to_axis_angle(one, f.p);
  ASSERT_FALSE(axis);
  EXPECT_EQ(axis.error().code(), "E-QUAT-002");
  EXPECT_NE(axis.error().message().find("`1 + 0i + 0j + 0k`"), std::string::npos);
  // k has real part 0, so it is the half turn about the z axis: angle pi, axis (0, 0, 1).
  auto aa = Quaternion::to_axis_angle(k, f.p);
  ASSERT_TRUE(aa);
  EXPECT_EQ(aa->first, (Quaternion::Vec3{f.n(0), f.n(0), f.n(1)}));
  EXPECT_NEAR(f.num(aa->second), M_PI, 1e-15);
  // A zero axis cannot be scaled to length 1; it is refused under the same code as the inverse of
  // a zero quaternion.
  EXPECT_EQ(Quaternion::from_axis_angle({f.n(0), f.n(0), f.n(0)}, a, f.p).error().code(), "E-QUAT-001");
}

// Rotations of symbolic quaternions agree with Rodrigues' matrix; the
// rotation matrix applied to v equals rotate(v); composition multiplies
// matrices; and from_rotation_matrix inverts to_rotation_matrix.
TEST(QuaternionRotation, AgreesWithExplicitRotationMatrices) {
  QF f;
  const ExprId t = f.p.symbol("t", Domain::Real);
  const ExprId vx = f.p.symbol("vx", Domain::Real), vy = f.p.symbol("vy", Domain::Real),
               vz = f.p.symbol("vz", Domain::Real);
  // The axes have lengths 1, 3, 5 and the square root of 3, so normalisation is tried with
  // rational and irrational lengths.
  const std::array<std::array<int, 3>, 4> axes = {{{0, 0, 1}, {1, 2, 2}, {-3, 0, 4}, {1, 1, 1}}};
  for (const auto& ax : axes) {
    auto q = Quaternion::from_axis_angle({f.n(ax[0]), f.n(ax[1]), f.n(ax[2])}, t, f.p);
    ASSERT_TRUE(q);
    auto r = Quaternion::to_rotation_matrix(*q, f.p);
    ASSERT_TRUE(r);
    auto v = Quaternion::rotate(*q, {vx, vy, vz}, f.p);
    ASSERT_TRUE(v);
    // from_axis_angle gets the axis unscaled, but rodrigues needs a unit one, so the length is
    // divided out for the expected matrix.
    const double len = std::sqrt(double(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]));
    for (double angle : {0.4, 1.9, -2.6}) {
      jit::BindingMap b;
      b.insert_or_assign(t, angle);
      b.insert_or_assign(vx, 0.5);
      b.insert_or_assign(vy, -1.5);
      b.insert_or_assign(vz, 2.25);
      const Mat3 want = rodrigues({ax[0] / len, ax[1] / len, ax[2] / len}, angle);
      Mat3 got{};
      for (int e = 0; e < 9; ++e) got[e] = f.num(r->entries()[e], b);
      EXPECT_LT(max_diff(got, want), 1e-12);
      const double in[3] = {0.5, -1.5, 2.25};
      for (int row = 0; row < 3; ++row) {
        const double expect = want[3 * row] * in[0] + want[3 * row + 1] * in[1] + want[3 * row + 2] * in[2];
        EXPECT_NEAR(f.num((*v)[row], b), expect, 1e-12);
      }
    }
  }
  // Composition: R(q1 q2) = R(q1) R(q2), numerically.
  const Quaternion q1{f.n(1), f.n(2), f.n(-1), f.n(3)}, q2{f.n(-2), f.n(1), f.n(1), f.n(1)};
  const Matrix r12 = *Quaternion::to_rotation_matrix(*Quaternion::mul(q1, q2, f.p), f.p);
  const Matrix prod = *Matrix::matmul(*Quaternion::to_rotation_matrix(q1, f.p), *Quaternion::to_rotation_matrix(q2, f.p), f.p);
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(f.num(r12.entries()[e]), f.num(prod.entries()[e]), 1e-12);
  // Round trip through the numeric recovery (up to sign).
  auto back = Quaternion::from_rotation_matrix(r12, f.p);
  ASSERT_TRUE(back);
  // The matrices are compared, not the quaternions, because a rotation matrix keeps neither the
  // sign nor the length of the quaternion it came from.
  const Matrix again = *Quaternion::to_rotation_matrix(*back, f.p);
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(f.num(again.entries()[e]), f.num(r12.entries()[e]), 1e-12);
  // The recovery works on doubles, so its components are floats even where the input matrix was
  // exact.
  EXPECT_EQ(f.p.kind(back->w), Kind::Float);
  // 1/|q|^2 cancels for (2, 0, 0, 0).
  const Matrix id = *Quaternion::to_rotation_matrix({f.n(2), f.n(0), f.n(0), f.n(0)}, f.p);
  EXPECT_EQ(id.entries(), Matrix::identity(3, f.p).entries());
}

TEST(QuaternionRotation, FromRotationMatrixRefusals) {
  QF f;
  auto m = [&](std::vector<ExprId> e) { return Matrix(std::move(e), 3, 3); };
  const ExprId x = f.p.symbol("x", Domain::Real);
  const ExprId o = f.n(1), z = f.n(0), mo = f.n(-1);
  struct Case {
    Matrix in;
    std::string text;
  };
  // The cases pass one more check each: shape, numeric entries, orthonormal columns, determinant.
  // In the third, 501/500 = 1.002 squares to 1.004004, so the reported deviation from 1 is
  // 4.004e-3. The last is -I, whose columns are orthonormal but whose determinant is (-1)^3 = -1.
  const std::vector<Case> cases = {
      {Matrix(std::vector<ExprId>(6, o), 2, 3), "not a proper rotation matrix: expected a 3×3 matrix, got 2×3"},
      {m({o, z, z, z, x, z, z, z, o}),
       "not a proper rotation matrix: entry (1,1) = `x` is not a finite number; the branch selection is a "
       "comparison between entries and there is none to make on a symbol"},
      {m({f.p.rational_i32(501, 500), z, z, z, o, z, z, z, o}),
       "not a proper rotation matrix: columns are not orthonormal: worst |RᵀR − I| entry is 4.004e-3 (tolerance "
       "1e-9)"},
      {m({mo, z, z, z, mo, z, z, z, mo}),
       "not a proper rotation matrix: det R = -1.000000, not +1; an orthogonal matrix with det = −1 is a reflection "
       "and is not in the image of the quaternion rotation map"},
  };
  for (const auto& c : cases) {
    auto r = Quaternion::from_rotation_matrix(c.in, f.p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-QUAT-003");
    EXPECT_EQ(r.error().message(), c.text);
  }
  auto id = Quaternion::from_rotation_matrix(m({o, z, z, z, o, z, z, z, o}), f.p);
  ASSERT_TRUE(id);
  EXPECT_EQ(f.num(id->w), 1.0);
  // Two negative diagonal entries give determinant +1, so this is a proper rotation: the half turn
  // about the x axis, with w = 0 and x = 1.
  auto flip = Quaternion::from_rotation_matrix(m({o, z, z, z, mo, z, z, z, mo}), f.p);
  ASSERT_TRUE(flip);
  EXPECT_EQ(f.num(flip->x), 1.0);
}

}  // namespace
}  // namespace tessaryn::canonical_test

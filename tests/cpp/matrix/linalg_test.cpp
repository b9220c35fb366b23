// Determinants, the fraction-free route, inverses and their side
// conditions, powers under the budget, the shared helpers and the error
// families.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/display.h"
#include "matrix/det.h"
#include "matrix/exp_gate.h"
#include "matrix/inverse.h"
#include "matrix/matrix.h"
#include "matrix/poly_det.h"
#include "matrix/rational.h"
#include "poly/cancel.h"
#include "poly/multipoly.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::linalg_test {
namespace {

// Tests exact linear algebra on symbolic and constant matrices, together with its error values.
// Small cases are compared node by node. Larger symbolic answers are either evaluated at random
// rational points and compared with FLINT's determinant, or subtracted from the answer of a second
// route and cancelled to zero. The random generators have fixed seeds, so runs repeat. Budget
// frames, the cancel request and the pending refusal outlive a call, so a test that sets one of
// them undoes it and takes the refusal before it goes on.
struct F : testing_support::PoolFixtureXY {
  std::vector<ExprId> sym;  // s0 ... s24
  F() {
    for (int i = 0; i < 25; ++i) sym.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
  }
  Matrix m(std::vector<std::vector<ExprId>> rows) {
    auto r = Matrix::from_rows(std::move(rows));
    EXPECT_TRUE(r);
    return *r;
  }
  std::string text(ExprId e) { return to_plain_string(p, e); }
  // The value of a constant expression after simplification.
  std::optional<Rational> value(ExprId e) {
    // Simplification comes first because eval_rational by itself does not read a constant power
    // such as 2^3, which a substitution can produce.
    return matrix::eval_rational(rules::simplify(e, p).value, p);
  }
  // `e` with each symbol of `point` replaced by its rational value.
  ExprId at(ExprId e, const SubstMap& point) { return p.substitute(e, point); }
  // Whether e cancels to exactly zero.
  bool cancels_to_zero(ExprId e) {
    auto c = cancel::cancel(e, {}, p);
    // An expression that cancel declines counts as not shown to be zero, so a declined
    // cancellation fails the caller's check.
    return c && zero_test::is_exact_zero(p, rules::simplify(*c, p).value);
  }
};

// A random matrix: symbolic entries with probability `symbolic`, otherwise
// small integers (some zero) and rationals.
Matrix random_matrix(F& f, std::mt19937_64& rng, std::size_t n, int symbolic_percent) {
  std::vector<std::vector<ExprId>> rows(n);
  for (auto& row : rows) {
    for (std::size_t c = 0; c < n; ++c) {
      // One roll decides the kind of entry. With 40 percent, rolls 0 to 39 are symbolic, the 15
      // multiples of 4 from 40 to 96 give fractions, and the other 45 give integers.
      const int roll = static_cast<int>(rng() % 100);
      if (roll < symbolic_percent) {
        // Only s0 to s5 are drawn, the same six that random_point assigns. Widening one range
        // needs the other widened too, or numeric_at meets entries without a value.
        const ExprId s = f.sym[rng() % 6];
        // About a third of the symbolic entries are sums s + k with k from -2 to 2, so that
        // products of entries need expansion.
        row.push_back(rng() % 3 == 0 ? f.p.add({s, f.n(static_cast<int>(rng() % 5) - 2)}) : s);
      } else if (roll % 4 == 0) {
        // The denominator runs from 2 to 6 and the fraction may reduce: 4/2 becomes an integer and
        // 0/3 becomes zero.
        row.push_back(f.q(static_cast<int>(rng() % 11) - 5, static_cast<int>(rng() % 5) + 2));
      } else {
        row.push_back(f.n(static_cast<int>(rng() % 9) - 4));
      }
    }
  }
  return f.m(std::move(rows));
}

// Gives values to s0 to s5, x and y. The symbols s6 to s24 stay free, so a matrix that uses them
// does not become numeric at such a point.
SubstMap random_point(F& f, std::mt19937_64& rng) {
  SubstMap point;
  // Numerators run from -20 to 20 and denominators from 1 to 7. Zero is possible, so a point may
  // make a non-zero determinant vanish; both sides of a comparison then give 0.
  for (int i = 0; i < 6; ++i) point[f.sym[i]] = f.q(static_cast<int>(rng() % 41) - 20, static_cast<int>(rng() % 7) + 1);
  point[f.x] = f.q(static_cast<int>(rng() % 41) - 20, static_cast<int>(rng() % 7) + 1);
  point[f.y] = f.q(static_cast<int>(rng() % 41) - 20, static_cast<int>(rng() % 7) + 1);
  return point;
}

// The matrix with every entry evaluated at `point` as Integer and Rational
// nodes.
Matrix numeric_at(F& f, const Matrix& m, const SubstMap& point) {
  std::vector<ExprId> entries;
  for (ExprId e : m.entries()) {
    auto v = f.value(f.at(e, point));
    EXPECT_TRUE(v);
    // The entry is rebuilt from its value alone, so the FLINT routine receives plain numbers and
    // no leftover sums or powers.
    entries.push_back(f.p.rational_from_mpq(v->get()));
  }
  return Matrix(std::move(entries), m.rows(), m.cols());
}

// --- determinants --------------------------------------------------------------------------

TEST(Determinant, EdgeCasesAndRoutes) {
  F f;
  auto empty = det::det(Matrix(), f.p);
  ASSERT_TRUE(empty);
  // The determinant of the 0x0 matrix is the empty product, 1.
  EXPECT_EQ(*empty, f.n(1));
  const ExprId xx = f.p.add({f.x, f.x});
  auto one = det::det(f.m({{xx}}), f.p);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, xx);  // a 1x1 determinant is the raw entry
  auto rect = det::det(f.m({{f.x, f.y, f.x}, {f.y, f.x, f.y}}), f.p);
  ASSERT_FALSE(rect);
  EXPECT_EQ(rect.error().code(), "E-MAT-002");
  EXPECT_EQ(rect.error().message(), "matrix is not square");

  const ExprId a = f.sym[0], b = f.sym[1], c = f.sym[2], d = f.sym[3];
  auto two = det::det(f.m({{a, b}, {c, d}}), f.p);
  ASSERT_TRUE(two);
  // Node equality fixes the form of the answer as well as its value: the 2x2 determinant is the
  // simplified a d - b c.
  EXPECT_EQ(*two, rules::simplify(f.p.add({f.p.mul({a, d}), f.neg(f.p.mul({b, c}))}), f.p).value);

  // Integer entries: FLINT's exact value as one Integer node.
  auto ints = det::det(f.m({{f.n(2), f.n(-1), f.n(0)}, {f.n(1), f.n(3), f.n(4)}, {f.n(5), f.n(1), f.n(6)}}), f.p);
  ASSERT_TRUE(ints);
  // Expansion along row 0: 2 (3*6 - 4*1) + 1 (1*6 - 4*5) = 28 - 14 = 14.
  EXPECT_EQ(*ints, f.n(2 * (18 - 4) + 1 * (6 - 20)));
  auto rats = det::det(f.m({{f.q(1, 2), f.n(1), f.n(0)}, {f.n(0), f.q(1, 3), f.n(1)}, {f.n(1), f.n(0), f.q(1, 5)}}), f.p);
  ASSERT_TRUE(rats);
  // The diagonal gives 1/2 * 1/3 * 1/5 = 1/30 and the cycle of three ones gives 1, together 31/30.
  EXPECT_EQ(*rats, f.q(1 * 1 + 30, 30));  // 1/30 + 1
  // A row whose denominators' lcm does not fit a machine word.
  const Integer two70 = Integer::pow2(70);
  const ExprId tiny = f.p.rational_from_parts(Integer(1), two70);
  // Row 0 needs the multiplier 2^70. The result is 5/(3 * 2^70) from the diagonal plus 1 from the
  // cycle of ones, which is (5 + 3 * 2^70) / (3 * 2^70).
  auto wide = det::det(f.m({{tiny, f.n(1), f.n(0)}, {f.n(0), f.q(1, 3), f.n(1)}, {f.n(1), f.n(0), f.n(5)}}), f.p);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, f.p.rational_from_parts(Integer(5) + Integer(3) * two70, Integer(3) * two70));
  // A Float is symbolic here: the expansion runs (the simplifier leaves a
  // Float times an Integer as it is).
  auto flt = det::det(f.m({{f.p.float_f64(53, 0.5), f.n(1), f.n(0)}, {f.n(0), f.n(1), f.n(0)}, {f.n(0), f.n(0), f.n(2)}}),
                      f.p);
  ASSERT_TRUE(flt);
  ASSERT_EQ(f.p.kind(*flt), Kind::Mul);
  const auto ops = f.p.node(*flt).args();
  ASSERT_EQ(ops.size(), 2u);
  // The order of the two factors is not part of the contract, so both orders are accepted.
  EXPECT_TRUE((f.p.kind(ops[0]) == Kind::Float && ops[1] == f.n(2)) ||
              (f.p.kind(ops[1]) == Kind::Float && ops[0] == f.n(2)));
}

TEST(Determinant, MemoSharesNumericMinorsWithFlint) {
  F f;
  // Symbols in column 0 only: every 3x3 minor of columns 1..3 is numeric.
  Matrix m = f.m({{f.sym[0], f.n(1), f.n(2), f.n(3)},
                  {f.sym[1], f.n(4), f.n(5), f.n(6)},
                  {f.sym[2], f.n(7), f.n(8), f.n(10)},
                  {f.sym[3], f.n(1), f.n(0), f.n(1)}});
  MinorMemo memo = det::new_minor_memo(m, f.p);
  // There is one mask per row, with bit c set when column c holds a symbol. Here only bit 0 is set
  // in each row.
  EXPECT_EQ(memo.symbolic_masks, (std::vector<uint64_t>{1, 1, 1, 1}));
  // The masks 0xF select all four rows and all four columns, so this is the full determinant.
  const ExprId d = testing_support::unstopped(det::check_expand(memo, m, 0xF, 0xF, f.p));
  // Sub-determinants remembered: the 3x3 ones on columns {1,2,3} (numeric)
  // and those containing column 0 on rows 1..3 and below.
  const auto numeric = memo.values.find({0xE, 0xE});
  // 0xE has bits 1 to 3 set, so the key stands for rows 1 to 3 and columns 1 to 3, the minor
  // beside s0.
  ASSERT_NE(numeric, memo.values.end());
  // The value is 4 (8 - 0) - 5 (7 - 10) + 6 (0 - 8) = 32 + 15 - 48 = -1. An Integer node shows
  // that the numeric minor was stored as a number and not as a sum of products.
  EXPECT_EQ(f.p.kind(numeric->second), Kind::Integer);
  // Expanding along the lowest row: det = s0 * M00 - 1 * M01 + 2 * M02 - 3 * M03.
  std::mt19937_64 rng(5);
  for (int k = 0; k < 5; ++k) {
    const SubstMap pt = random_point(f, rng);
    auto expect = flint_mat::check_det_rational(numeric_at(f, m, pt), f.p);
    // Two levels are checked: the call must succeed, and the successful result must hold a
    // determinant.
    ASSERT_TRUE(expect && *expect);
    EXPECT_EQ(f.value(f.at(d, pt)), f.value(**expect));
  }
}

TEST(Determinant, AgreesWithFlintOnRandomPoints) {
  F f;
  std::mt19937_64 rng(123);
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 1 + rng() % 6;
    Matrix m = random_matrix(f, rng, n, 40);
    auto d = det::det(m, f.p);
    ASSERT_TRUE(d);
    // The comparison at a point is exact, but two different polynomials can meet at one point.
    // Three random points make such an accident unlikely.
    for (int k = 0; k < 3; ++k) {
      const SubstMap pt = random_point(f, rng);
      auto expect = flint_mat::check_det_rational(numeric_at(f, m, pt), f.p);
      ASSERT_TRUE(expect && *expect);
      EXPECT_EQ(f.value(f.at(*d, pt)), f.value(**expect)) << Matrix::fmt(m, f.p);
    }
  }
}

// The memo describes columns by uint64_t masks, one bit for each column. A 65th column has no bit,
// so this size cannot use it and must still give the exact result.
TEST(Determinant, SixtyFiveRowsTakeTheRouteWithoutMemory) {
  F f;
  // The identity with x at (0, 0) and a 1 at (0, 64): det = x.
  Matrix id = Matrix::identity(65, f.p);
  std::vector<ExprId> e = id.entries();
  // Entries are row-major with 65 in a row: index 0 is (0, 0), index 64 is (0, 64) and index 64 *
  // 65 is (64, 0).
  e[0] = f.x;
  e[64] = f.n(1);
  // The corner opposite the added 1 must be zero. Then the determinant is x * 1 - 1 * 0 = x.
  e[64 * 65 + 0] = f.n(0);
  auto d = det::det(Matrix(e, 65, 65), f.p);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, f.x);
  // Numeric: straight to FLINT.
  e[0] = f.n(3);
  auto d3 = det::det(Matrix(e, 65, 65), f.p);
  ASSERT_TRUE(d3);
  EXPECT_EQ(*d3, f.n(3));
}

TEST(Determinant, StopsOnTheBudgetWithTheRefusalPending) {
  F f;
  // With 144 distinct symbols no terms cancel, so the full expansion would have 12! = 479001600
  // products. It can only end here by being stopped.
  std::vector<std::vector<ExprId>> rows(12);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) rows[r].push_back(f.p.symbol("g" + std::to_string(r * 12 + c), Domain::Real));
  budget::request_cancel();
  auto cancelled = det::det(f.m(rows), f.p);
  // The request is withdrawn and the refusal taken before the first ASSERT. A failing ASSERT
  // leaves the test at once, and the request would then reach the tests after it.
  budget::clear_cancel();
  auto r = budget::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "E-BUDGET-003");
  ASSERT_FALSE(cancelled);
  ASSERT_NE(cancelled.error().budget_refusal(), nullptr);
  // The stop is reported twice, as the error value and as the pending refusal, and the two must be
  // equal.
  EXPECT_EQ(*cancelled.error().budget_refusal(), *r);
  // A step limit stops the expansion part-way.
  budget::push_budget(budget::Budget{.max_steps = 2000});
  auto limited = det::det(f.m(rows), f.p);
  // The frame is popped before the checks for the same reason: the limit must not stay in force if
  // one of them fails.
  budget::pop_budget();
  r = budget::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "E-BUDGET-002");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind(), MatrixError::Kind::Budget);
  EXPECT_EQ(limited.error().code(), "E-BUDGET-002");
}

// The checked expansions answer a stop as their error value, the refusal
// left pending; unstopped they agree with det.
TEST(Determinant, TheCheckedExpansionsAnswerTheStop) {
  F f;
  std::vector<std::vector<ExprId>> rows(5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) rows[r].push_back(f.p.symbol("h" + std::to_string(r * 5 + c), Domain::Real));
  const Matrix m = f.m(rows);
  using Stop = std::optional<budget::BudgetError>;
  // Turns a result into an optional stop, empty on success, so that it can be compared directly
  // with what take_refusal returns.
  const auto error_of = [](const det::CheckedDet& d) -> Stop { return d ? Stop{} : Stop{d.error()}; };
  // Each call builds what it needs afresh. With a shared memo, minors remembered from the
  // unstopped run could let a later run finish before it meets the stop.
  const std::vector<std::pair<const char*, std::function<det::CheckedDet()>>> calls = {
      {"check_expand",
       [&] {
         MinorMemo memo = det::new_minor_memo(m, f.p);
         return det::check_expand(memo, m, 0x1F, 0x1F, f.p);
       }},
      {"check_det_cofactor", [&] { return det::check_det_cofactor(m, f.p); }},
      {"check_minor_det",
       [&] {
         MinorMemo memo = det::new_minor_memo(m, f.p);
         return det::check_minor_det(m, 0, 0, memo, f.p);
       }},
  };
  const ExprId d = det::det(m, f.p).value();
  // check_minor_det(m, 0, 0) must equal the determinant of m without row 0 and column 0. The other
  // two calls give the full determinant, hence the choice by name in the loop below.
  const ExprId minor = det::det(Matrix::minor(m, 0, 0), f.p).value();
  for (const auto& [name, call] : calls) {
    const det::CheckedDet free = call();
    ASSERT_TRUE(free) << name;
    EXPECT_TRUE(f.cancels_to_zero(f.p.add({*free, f.neg(std::string_view(name) == "check_minor_det" ? minor : d)})))
        << name;
  }
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      way.begin();
      const Stop err = error_of(call());
      // The way is ended before the refusal is taken, so the comparison further down runs without
      // the stop in force.
      way.end();
      const Stop pending = budget::take_refusal();
      ASSERT_TRUE(err) << name << " " << way.code;
      EXPECT_EQ(err->code(), way.code) << name;
      EXPECT_EQ(pending, err) << name;
    }
  }
}

// --- the fraction-free route ---------------------------------------------------------------

TEST(FractionFree, DeterminantAndMinorsAgreeWithTheExpansion) {
  F f;
  std::mt19937_64 rng(99);
  int converted = 0;
  for (int trial = 0; trial < 25; ++trial) {
    const std::size_t n = 2 + rng() % 4;
    Matrix m = random_matrix(f, rng, n, 50);
    // The outer level is a stop and the inner one a decline. value() insists that there was no
    // stop, while an empty inner value only means that this matrix is not for this route.
    auto input = poly_det::check_to_poly_matrix(m, f.p).value();
    if (!input) continue;  // no symbol drawn
    ++converted;
    auto r = poly_det::check_determinant_and_minors(*input, f.p).value();
    ASSERT_TRUE(r);
    auto d = det::det(m, f.p);
    ASSERT_TRUE(d);
    EXPECT_TRUE(f.cancels_to_zero(f.p.add({r->det, f.neg(*d)}))) << Matrix::fmt(m, f.p);
    // Missing minors are acceptable only for a singular matrix, so the independent determinant
    // must cancel to zero as well.
    if (!r->minors) {
      EXPECT_TRUE(f.cancels_to_zero(*d));
      continue;
    }
    // One memo serves all minors of this m, so submatrices they share are expanded once. It
    // describes the entries of m and must not be used for another matrix.
    MinorMemo memo = det::new_minor_memo(m, f.p);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const ExprId expect = testing_support::unstopped(det::check_minor_det(m, i, j, memo, f.p));
        // Minors are stored row by row: index i * n + j is the one without row i and column j. It
        // has no cofactor sign, as the match with check_minor_det shows.
        EXPECT_TRUE(f.cancels_to_zero(f.p.add({(*r->minors)[i * n + j], f.neg(expect)})))
            << Matrix::fmt(m, f.p) << " minor " << i << "," << j;
      }
  }
  // Trials that decline are skipped, so this count keeps the test from passing without enough real
  // comparisons: at least 16 of the 25 must convert.
  EXPECT_GT(converted, 15);
}

TEST(FractionFree, DeclinesAndGuard) {
  F f;
  const ExprId a = f.sym[0], b = f.sym[1], c = f.sym[2], d = f.sym[3];
  // Places one entry in the corner of a 4x4 matrix that otherwise holds only symbols and integers,
  // so the outcome depends on that entry alone.
  auto with = [&](ExprId corner) {
    return f.m({{corner, b, f.n(1), f.n(2)}, {c, d, f.n(3), a}, {f.n(1), a, b, f.n(0)}, {d, f.n(2), c, b}});
  };
  EXPECT_TRUE(poly_det::check_to_poly_matrix(with(f.x), f.p).value());
  EXPECT_TRUE(poly_det::check_to_poly_matrix(with(f.p.pow(f.p.add({f.x, f.n(1)}), f.n(3))), f.p).value());
  // A square root, a Float and a negative power are not polynomials with rational coefficients.
  // Each gives a decline, not an error.
  EXPECT_FALSE(poly_det::check_to_poly_matrix(with(f.p.func("sqrt", {f.x})), f.p).value());
  EXPECT_FALSE(poly_det::check_to_poly_matrix(with(f.p.float_f64(53, 0.5)), f.p).value());
  EXPECT_FALSE(poly_det::check_to_poly_matrix(with(f.p.pow(f.x, f.n(-1))), f.p).value());
  // No symbol at all.
  EXPECT_FALSE(poly_det::check_to_poly_matrix(Matrix::identity(4, f.p), f.p).value());
  // A non-commutative symbol.
  const ExprId nc = f.p.intern(ExprData::symbol("N", Domain::Real, false));
  // Polynomial multiplication commutes, so a N and N a would become the same term. A symbol whose
  // order matters must therefore be declined.
  EXPECT_FALSE(poly_det::check_to_poly_matrix(with(nc), f.p).value());

  // The guard: 4 leaves to the 5th passes (1024), 6 leaves to the 5th
  // (7776) does not, and a sum of six symbols in one entry of five rows
  // counts as its fifth power.
  const ExprId s4 = f.p.add({f.sym[4], f.sym[5], f.sym[6], f.sym[7]});
  const ExprId s6 = f.p.add({f.sym[4], f.sym[5], f.sym[6], f.sym[7], f.sym[8], f.sym[9]});
  // The result is compared with a bool and not tested for truth, because its truth only says that
  // the guard was not stopped. The verdict is the value inside.
  EXPECT_EQ(poly_det::expansion_guard_trips(with(f.p.pow(s4, f.n(5))), f.p), false);
  EXPECT_EQ(poly_det::expansion_guard_trips(with(f.p.pow(s6, f.n(5))), f.p), true);
  // The leaf count 6^(2^40) is beyond integer and double range, and the guard must still answer
  // that it trips.
  EXPECT_EQ(poly_det::expansion_guard_trips(with(f.p.pow(s6, f.p.integer_i64(1LL << 40))), f.p), true);
  std::vector<std::vector<ExprId>> rows(5, std::vector<ExprId>(5, f.n(1)));
  for (int i = 0; i < 5; ++i) rows[i][i] = s6;
  // The five diagonal sums have six leaves each, so one product along the diagonal expands to 6^5
  // = 7776 terms.
  EXPECT_EQ(poly_det::expansion_guard_trips(f.m(rows), f.p), true);
  rows[4][4] = f.x;  // four rows: S = 4 passes whatever the size
  EXPECT_EQ(poly_det::expansion_guard_trips(f.m(rows), f.p), false);
  // A tripped guard makes the conversion decline with an empty value; it does not make it fail.
  EXPECT_FALSE(poly_det::check_to_poly_matrix(with(f.p.pow(s6, f.n(5))), f.p).value());
  // A stop of the guard's simplification of a sum is its refusal, the one
  // left pending (each run a sum of fresh symbols, which no memo holds).
  int fresh = 0;
  // The counter is never reset, so one run uses g0 to g5, the next g6 to g11, and no sum is met
  // twice.
  const auto fresh_sum = [&] {
    std::vector<ExprId> terms;
    for (int i = 0; i < 6; ++i) terms.push_back(f.p.symbol("g" + std::to_string(fresh++), Domain::Real));
    return f.p.add(std::move(terms));
  };
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"expansion_guard_trips", [&]() -> std::optional<budget::BudgetError> {
         const auto r = poly_det::expansion_guard_trips(with(f.p.pow(fresh_sum(), f.n(5))), f.p);
         if (r) return std::nullopt;
         return r.error();
       }}});
}

TEST(FractionFree, RowScalesSingularAndCancellation) {
  F f;
  const ExprId a = f.sym[0], b = f.sym[1];
  // x/2 and y/3 in row 0: the row is scaled by 6.
  Matrix m = f.m({{f.p.mul({f.q(1, 2), f.x}), f.p.mul({f.q(1, 3), f.y}), f.n(0), f.n(0)},
                  {f.n(1), a, f.n(0), f.n(0)},
                  {f.n(0), f.n(0), b, f.n(1)},
                  {f.n(0), f.n(0), f.n(1), f.n(2)}});
  auto input = poly_det::check_to_poly_matrix(m, f.p).value();
  ASSERT_TRUE(input);
  // The least common multiple of 2 and 3 is 6, which turns the row into 3 x and 2 y. Row 1 has
  // only integer coefficients and keeps the scale 1.
  EXPECT_EQ(input->row_scales[0], Integer(6));
  EXPECT_EQ(input->row_scales[1], Integer(1));
  auto r = poly_det::check_determinant_and_minors(*input, f.p).value();
  ASSERT_TRUE(r && r->minors);
  auto d = det::det(m, f.p);
  ASSERT_TRUE(d);
  // The scaled rows have 6 times the wanted determinant, (a x / 2 - y / 3)(2 b - 1). Agreement
  // with det shows that the row scale was divided out again.
  EXPECT_TRUE(f.cancels_to_zero(f.p.add({r->det, f.neg(*d)})));

  // Column 0 zero: singular, determinant 0, no minors.
  Matrix s = f.m({{f.n(0), a, f.n(1), f.n(0)}, {f.n(0), b, f.n(0), f.n(1)}, {f.n(0), f.n(1), a, b},
                  {f.n(0), f.n(2), f.n(3), f.x}});
  auto si = poly_det::check_to_poly_matrix(s, f.p).value();
  ASSERT_TRUE(si);
  auto sr = poly_det::check_determinant_and_minors(*si, f.p).value();
  ASSERT_TRUE(sr);
  EXPECT_EQ(sr->det, f.n(0));
  // The absence of minors says nothing about their values: with column 0 zero, the minors that
  // leave this column out may well be non-zero.
  EXPECT_FALSE(sr->minors);

  // A cancelled call declines at the first pivot, recording nothing.
  budget::request_cancel();
  auto cancelled = poly_det::check_determinant_and_minors(*input, f.p).value();
  budget::clear_cancel();
  // The decline is an empty value inside a successful result, and unlike the byte limit below it
  // leaves no refusal pending.
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(budget::take_refusal());

  // A product the frame's byte limit refuses is the Memory refusal, as the
  // error value and recorded: it is not met again once the product is not
  // formed, and the caller must report the stop rather than take another
  // route.
  budget::push_budget(budget::Budget{.max_bytes = 64});
  auto checked = poly_det::check_determinant_and_minors(*input, f.p);
  budget::pop_budget();
  // The recorded refusal is taken out before the ASSERTs, so that it cannot be seen as the stop of
  // a later call.
  const std::optional<budget::BudgetError> recorded = budget::take_refusal();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code(), "E-BUDGET-004");
  EXPECT_EQ(recorded, checked.error());
  // A refusal already pending is the stop of the checked conversion, not a
  // decline.
  const budget::BudgetError wall = budget::BudgetError::WallClock{};
  budget::record_refusal(wall);
  auto converted = poly_det::check_to_poly_matrix(m, f.p);
  // The conversion reports the pending refusal but does not consume it: it is still there for the
  // caller to take.
  EXPECT_EQ(budget::take_refusal(), wall);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), wall);
}

// --- inverses ---------------------------------------------------------------------------------

TEST(Inverse, RationalRoute) {
  F f;
  // The determinant is 4 - 6 = -2, and the adjugate [[4, -2], [-3, 1]] divided by it gives the
  // expected entries.
  auto inv = inverse::inverse(f.m({{f.n(1), f.n(2)}, {f.n(3), f.n(4)}}), f.p);
  ASSERT_TRUE(inv);
  EXPECT_EQ(Matrix::fmt(inv->value, f.p), "[[-2, 1], [3/2, -1/2]]");
  EXPECT_EQ(f.p.kind(inv->value.at(1, 0)), Kind::Rational);
  // A constant non-zero determinant leaves no hypothesis to state.
  EXPECT_TRUE(inv->side_conditions.empty());
  // The zero in the corner cannot serve as a pivot, so this case needs a row exchange.
  auto swap = inverse::inverse(f.m({{f.n(0), f.n(1)}, {f.n(1), f.n(0)}}), f.p);
  ASSERT_TRUE(swap);
  EXPECT_EQ(Matrix::fmt(swap->value, f.p), "[[0, 1], [1, 0]]");
  auto empty = inverse::inverse(Matrix(), f.p);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value.rows(), 0u);
  auto sing = inverse::inverse(f.m({{f.n(1), f.n(2)}, {f.n(2), f.n(4)}}), f.p);
  ASSERT_FALSE(sing);
  EXPECT_EQ(sing.error().code(), "E-MAT-003");
  // 1 * 4 - 2 * 2 is decided to be zero, so the error must not claim an undecided determinant.
  EXPECT_EQ(sing.error().undecided(), nullptr);
  auto rect = inverse::inverse(f.m({{f.n(1), f.n(2)}}), f.p);
  ASSERT_FALSE(rect);
  EXPECT_EQ(rect.error().code(), "E-MAT-002");

  // M * M^-1 = I exactly for random invertible rational matrices.
  std::mt19937_64 rng(7);
  int inverted = 0;
  for (int trial = 0; trial < 30; ++trial) {
    // With 0 percent symbols the sizes 1 to 7 are filled with integers and fractions only.
    Matrix m = random_matrix(f, rng, 1 + rng() % 7, 0);
    auto r = inverse::inverse(m, f.p);
    auto d = det::det(m, f.p);
    ASSERT_TRUE(d);
    if (!r) {
      // A refused inverse is accepted only if det gives exactly 0 for the same matrix.
      EXPECT_EQ(*d, f.n(0));
      continue;
    }
    ++inverted;
    EXPECT_TRUE(r->side_conditions.empty());
    auto prod = Matrix::matmul(m, r->value, f.p);
    ASSERT_TRUE(prod);
    // matmul leaves its entries as unevaluated sums of products, so they are simplified before the
    // text is compared with the identity.
    EXPECT_EQ(Matrix::fmt(Matrix::check_simplify(*prod, f.p).value(), f.p), Matrix::fmt(Matrix::identity(m.rows(), f.p), f.p));
  }
  // Singular draws are skipped above, so this asks for at least 21 real inversions in 30 trials.
  EXPECT_GT(inverted, 20);
}

TEST(Inverse, SymbolicRouteAndItsSideCondition) {
  F f;
  const ExprId a = f.sym[0], b = f.sym[1], c = f.sym[2], d = f.sym[3];
  auto inv = inverse::inverse(f.m({{a, b}, {c, d}}), f.p);
  ASSERT_TRUE(inv);
  const ExprId det_ad = rules::simplify(f.p.add({f.p.mul({a, d}), f.neg(f.p.mul({b, c}))}), f.p).value;
  // The expected entries follow the adjugate formula, each a signed cofactor times k = 1 / (a d -
  // b c): d k at (0, 0) and -b k at (0, 1).
  const ExprId k = rules::simplify(f.p.pow(det_ad, f.n(-1)), f.p).value;
  EXPECT_EQ(inv->value.at(0, 0), rules::simplify(f.p.mul({f.n(1), d, k}), f.p).value);
  EXPECT_EQ(inv->value.at(0, 1), rules::simplify(f.p.mul({f.n(-1), b, k}), f.p).value);
  const auto& conds = inv->side_conditions;
  ASSERT_EQ(conds.size(), 1u);
  EXPECT_EQ(conds[0].kind, AssumptionFact::NonZero);
  // The condition is compared by cancellation, so its subject may be written in another form or
  // order than det_ad.
  EXPECT_TRUE(f.cancels_to_zero(f.p.add({conds[0].subject, f.neg(det_ad)})));
  EXPECT_EQ(conds[0].to_string(f.p), f.text(conds[0].subject) + " \u2260 0");

  // x + 1 - x is no rational matrix, and its determinant 2 leaves nothing.
  const ExprId one = f.p.add({f.x, f.n(1), f.neg(f.x)});
  auto two = inverse::inverse(f.m({{one, f.n(1)}, {f.n(-1), one}}), f.p);
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->side_conditions.empty());

  // Two inverses in a row: each result names its own determinant.
  auto first = inverse::inverse(f.m({{a, b}, {c, d}}), f.p);
  // The determinant here is x y. Its condition must name that and not the a d - b c of the call
  // before it.
  auto second = inverse::inverse(f.m({{f.x, f.n(1)}, {f.n(0), f.y}}), f.p);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->side_conditions.size(), 1u);
  EXPECT_TRUE(f.cancels_to_zero(f.p.add({first->side_conditions[0].subject, f.neg(det_ad)})));
  ASSERT_EQ(second->side_conditions.size(), 1u);
  EXPECT_TRUE(f.cancels_to_zero(f.p.add({second->side_conditions[0].subject, f.neg(f.p.mul({f.x, f.y}))})));
  // A failure after a success carries no record of anything.
  auto failed = inverse::inverse(f.m({{f.x, f.x}, {f.x, f.x}}), f.p);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), MatrixError::Kind::SingularMatrix);
  EXPECT_EQ(failed.error().undecided(), nullptr);
}

TEST(Inverse, RandomSymbolicMatricesInvertExactly) {
  F f;
  std::mt19937_64 rng(2024);
  int inverted = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t n = 1 + rng() % 5;  // up to 5 rows: the fraction-free route from 4 on
    Matrix m = random_matrix(f, rng, n, 45);
    auto r = inverse::inverse(m, f.p);
    // A refusal is not examined here; the count after the loop limits how many trials may end this
    // way.
    if (!r) continue;
    ++inverted;
    const auto& conds = r->side_conditions;
    auto prod = Matrix::matmul(m, r->value, f.p);
    ASSERT_TRUE(prod);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        EXPECT_TRUE(f.cancels_to_zero(f.p.add({prod->at(i, j), f.n(i == j ? -1 : 0)})))
            << Matrix::fmt(m, f.p) << " entry " << i << "," << j;
    // The hypothesis is det(M) != 0, true of the input: it is the
    // determinant and non-zero at a random point.
    auto d = det::det(m, f.p);
    ASSERT_TRUE(d);
    ASSERT_LE(conds.size(), 1u);
    if (conds.empty()) {
      // A missing condition is right only when the determinant is a constant, since otherwise it
      // depends on the symbols and could vanish.
      EXPECT_TRUE(matrix::eval_rational(rules::simplify(*d, f.p).value, f.p)) << Matrix::fmt(m, f.p);
    } else {
      EXPECT_TRUE(f.cancels_to_zero(f.p.add({conds[0].subject, f.neg(*d)})));
      // The recorded hypothesis must also be one that the zero test can settle as non-zero, not
      // merely fail to decide.
      EXPECT_EQ(zero_test::check_zero(f.p, conds[0].subject).value(), zero_test::ZeroVerdict::NonZero);
    }
  }
  EXPECT_GT(inverted, 15);
}

TEST(Inverse, SingularAndUndecidedDeterminants) {
  F f;
  const ExprId a = f.sym[0], b = f.sym[1];
  // Proved singular: E-MAT-003, no record.
  auto zero = inverse::inverse(f.m({{a, b}, {f.p.mul({f.n(2), a}), f.p.mul({f.n(2), b})}}), f.p);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), MatrixError::Kind::SingularMatrix);
  EXPECT_EQ(zero.error().undecided(), nullptr);
  // A 4x4 singular matrix through the fraction-free route.
  Matrix s4 = f.m({{a, b, f.n(1), f.n(2)}, {f.n(1), a, b, f.n(0)}, {a, b, f.n(1), f.n(2)}, {f.n(3), f.n(1), a, b}});
  // Rows 0 and 2 of s4 are equal, so its determinant vanishes whatever a and b are.
  auto z4 = inverse::inverse(s4, f.p);
  ASSERT_FALSE(z4);
  EXPECT_EQ(z4.error().undecided(), nullptr);
  // sin(x)^2 + cos(x)^2 - 1 is zero but nothing here proves it: the
  // determinant is undecided, and the record names it.
  const ExprId sin2 = f.p.pow(f.p.func("sin", {f.x}), f.n(2));
  const ExprId cos2 = f.p.pow(f.p.func("cos", {f.x}), f.n(2));
  Matrix u = f.m({{sin2, f.n(1)}, {f.n(-1), cos2}});  // det = sin^2 cos^2 + 1: non-zero
  // The undecided identity does not occur here: sin^2 cos^2 + 1 is at least 1 for real x, and the
  // inverse must succeed.
  ASSERT_TRUE(inverse::inverse(u, f.p));
  Matrix v = f.m({{sin2, f.n(1)}, {f.p.add({f.n(1), f.neg(cos2)}), f.n(1)}});  // det = sin^2 + cos^2 - 1
  auto undecided = inverse::inverse(v, f.p);
  ASSERT_FALSE(undecided);
  EXPECT_EQ(undecided.error().kind(), MatrixError::Kind::SingularMatrix);
  const zero_test::ZeroTestDetail* detail = undecided.error().undecided();
  ASSERT_TRUE(detail);
  // The record is marked as a determinant, which tells it apart from one about a single matrix
  // entry.
  EXPECT_TRUE(detail->is_determinant);
  EXPECT_NE(detail->text.find("sin(x)"), std::string::npos);
  // The next failure on this thread names nothing of that determinant.
  auto after = inverse::inverse(f.m({{a, b}, {f.p.mul({f.n(2), a}), f.p.mul({f.n(2), b})}}), f.p);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().undecided(), nullptr);
}

// The term bound of the expanded determinant against the measured terms,
// for a table of matrices: never below, and at most `factor` times above.
TEST(Inverse, TheDeterminantBoundIsWithinAFactorOfTheMeasuredSize) {
  F f;
  // Each step replaces e by e (1 + e) and so doubles the degree. Five steps from x + 1 reach
  // degree 32, which is at most 33 terms in one symbol, although the unexpanded form shows far
  // more factors.
  auto nested = [&f](ExprId base, int times) {
    ExprId e = base;
    for (int i = 0; i < times; ++i) e = f.p.mul({e, f.p.add({f.n(1), e})});
    return e;
  };
  auto pw = [&f](ExprId b, int e) { return f.p.pow(b, f.n(e)); };
  const ExprId x = f.x, y = f.y;
  const ExprId e5 = nested(f.p.add({x, f.n(1)}), 5);
  const ExprId g5 = nested(f.p.add({y, f.n(-2)}), 5);
  // A row names the matrix, the symbols its determinant is a polynomial in, and how far the bound
  // may exceed the measured number of terms; 1.0 asks for the exact count.
  struct Row {
    const char* name;
    std::vector<std::vector<ExprId>> rows;
    std::vector<ExprId> vars;
    double factor;
  };
  std::vector<ExprId> v4(f.sym.begin(), f.sym.begin() + 4);
  // Row i is 1, v, v^2, v^3. The determinant has 4! = 24 terms, while total degree 6 in four
  // symbols allows C(10, 4) = 210, a ratio of 8.75; hence the factor 10 in the table.
  std::vector<std::vector<ExprId>> vandermonde(4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) vandermonde[i].push_back(j == 0 ? f.n(1) : pw(v4[i], j));
  const std::vector<Row> table = {
      {"nested 1x1", {{e5}}, {x}, 1.0},
      {"nested 2x2", {{e5, x}, {f.n(1), f.p.add({g5, f.n(3)})}}, {x, y}, 1.1},
      {"nested 6 levels 1x1", {{nested(f.p.add({x, f.n(1)}), 6)}}, {x}, 1.0},
      {"powers 3x3",
       {{pw(f.p.add({x, y, f.n(1)}), 2), x, f.n(1)},
        {y, pw(f.p.add({x, f.neg(y)}), 2), f.n(2)},
        {f.n(1), f.p.mul({x, y}), pw(f.p.add({x, f.n(1)}), 3)}},
       {x, y},
       2.0},
      {"dense 2x2 of (x+y+1)^6", {{pw(f.p.add({x, y, f.n(1)}), 6), x}, {y, pw(f.p.add({x, y, f.n(2)}), 6)}}, {x, y}, 1.2},
      // The product of the differences is homogeneous: no bound here sees
      // that, and the simplex of total degree 6 in four symbols remains.
      {"Vandermonde 4x4", vandermonde, v4, 10.0},
  };
  for (const Row& r : table) {
    const Matrix m = f.m(r.rows);
    auto d = det::det(m, f.p);
    ASSERT_TRUE(d) << r.name;
    // The determinant is fully expanded before it is read as a polynomial, so the terms counted
    // are those left after cancellation.
    auto measured = poly::MultiPoly::from_expr(testing_support::unstopped(zero_test::check_expanded(f.p, *d)), r.vars, f.p);
    ASSERT_TRUE(measured) << r.name << ": " << measured.error().message();
    const double terms = static_cast<double>(measured->terms.size());
    const double bound = inverse::expanded_det_terms_bound(m, f.p);
    // A bound below the true count would let a result through that is larger than what was
    // admitted.
    EXPECT_GE(bound, terms) << r.name;
    EXPECT_LE(bound, r.factor * terms) << r.name << ": bound " << bound << ", measured " << terms;
    // The admitted bytes stay far below any ceiling for these small results.
    EXPECT_LT(inverse::expanded_result_bytes(m, f.p), 1e8) << r.name;
  }
}

TEST(Inverse, SizeIsAdmittedBeforeTheCofactorRoute) {
  F f;
  // A 9x9 matrix of sums of ten symbols (no fraction-free route: a square
  // root in one entry): the expanded determinant would be 10^9 * ... terms.
  std::vector<ExprId> ten(f.sym.begin(), f.sym.begin() + 10);
  const ExprId sum = f.p.add(ten);
  std::vector<std::vector<ExprId>> rows(9, std::vector<ExprId>(9, sum));
  // The cubed diagonal gives the top degree, 9 * 3 = 27, used in the limits below.
  for (int i = 0; i < 9; ++i) rows[i][i] = f.p.pow(sum, f.n(3));
  // One square root is enough to make the fraction-free conversion decline, which leaves the
  // cofactor route.
  rows[0][1] = f.p.func("sqrt", {f.x});
  // The determinant has degree 27 in 11 generators (the symbols and the
  // square root), so at most C(38, 11) terms; its top part holds the
  // C(36, 9) monomials of degree 27 of the sum's power.
  const double bound = inverse::expanded_det_terms_bound(f.m(rows), f.p);
  EXPECT_GE(bound, 94143280.0);
  // The bound is a double, so the upper limit allows a relative rounding error of 1e-6.
  EXPECT_LE(bound, 1203322288.0 * (1 + 1e-6));
  // 2^30 bytes spread over at least 94143280 terms leave about 11 bytes a term, so the expanded
  // result cannot be admitted.
  budget::push_budget(budget::Budget{.max_bytes = uint64_t{1} << 30});
  auto r = inverse::inverse(f.m(rows), f.p);
  budget::pop_budget();
  EXPECT_FALSE(r);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  // Either of the two codes is accepted, so the test does not fix which limit refuses first.
  EXPECT_TRUE(refusal->code() == "E-BUDGET-004" || refusal->code() == "E-BUDGET-006") << refusal->code();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().undecided(), nullptr);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *refusal);
}

// --- powers ---------------------------------------------------------------------------------------

TEST(MatrixPower, SquaringGivesTheNodeOfRepeatedProductsAndTheBudgetHolds) {
  F f;
  // The bases are a symbol, a product, a sum and a non-commutative symbol, whose powers may be
  // built as different kinds of node.
  for (ExprId e : {f.x, f.p.mul({f.x, f.y}), f.p.add({f.x, f.n(1)}), f.p.intern(ExprData::symbol("N", Domain::Real, false))}) {
    Matrix m = f.m({{e}});
    // The exponents have different bit patterns: 16 is a single bit, 7 = 111 in binary has all
    // bits set, and 33 = 100001 has only its two ends set.
    for (uint64_t k : {2u, 3u, 7u, 16u, 33u}) {
      Matrix naive = m;
      // naive starts as m itself, so k - 1 products give the k-th power.
      for (uint64_t i = 1; i < k; ++i) naive = *Matrix::matmul(naive, m, f.p);
      auto fast = Matrix::power(m, k, f.p);
      ASSERT_TRUE(fast);
      // The entries are compared as nodes, so the fast power must give the identical expression
      // and not only an equal value.
      EXPECT_EQ(fast->entries(), naive.entries()) << f.text(e) << "^" << k;
    }
  }
  // 10^12 products are refused at once, not run: the power answers the
  // stop itself, the same refusal that is pending on the thread.
  auto huge = Matrix::power(f.m({{f.x}}), 1000000000000ULL, f.p);
  auto refusal = budget::take_refusal();
  ASSERT_FALSE(huge);
  ASSERT_NE(huge.error().budget_refusal(), nullptr);
  EXPECT_EQ(huge.error().code(), "E-BUDGET-006");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, *huge.error().budget_refusal());
  auto square = Matrix::power(f.m({{f.x, f.n(1)}, {f.n(0), f.y}}), 1000000000000ULL, f.p);
  // Taking the refusal also clears it, so that the cancelled call below starts with none pending.
  EXPECT_TRUE(budget::take_refusal());
  ASSERT_FALSE(square);
  EXPECT_EQ(square.error().kind(), MatrixError::Kind::Budget);
  // A cancel request stops the products.
  budget::request_cancel();
  // The code checked below is that of the cancel request. An exponent of 1000 must therefore not
  // be refused for its size, as 10^12 is above.
  auto cancelled = Matrix::power(f.m({{f.x, f.n(1)}, {f.n(0), f.y}}), 1000, f.p);
  budget::clear_cancel();
  refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-003");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
}

// --- helpers ----------------------------------------------------------------------------------------

TEST(MatrixHelpers, RationalReadingsColumnsAndShift) {
  F f;
  EXPECT_EQ(matrix::eval_rational(f.p.add({f.q(1, 2), f.n(3)}), f.p), Rational(7, 2));
  EXPECT_EQ(matrix::eval_rational(f.p.intern(ExprData::mul({})), f.p), Rational(1, 1));
  // Nested sums and products are folded: 2/3 * (1 + 1/2) = 2/3 * 3/2 = 1.
  EXPECT_EQ(matrix::eval_rational(f.p.mul({f.q(2, 3), f.p.add({f.n(1), f.q(1, 2)})}), f.p), Rational(1, 1));
  EXPECT_FALSE(matrix::eval_rational(f.x, f.p));
  // A Float is refused even when its value is a whole number, because only exact nodes are read.
  EXPECT_FALSE(matrix::eval_rational(f.p.float_f64(53, 1.0), f.p));
  // Powers are not folded, even 2^3. A caller that may hold one simplifies first, as the fixture's
  // value does.
  EXPECT_FALSE(matrix::eval_rational(f.p.pow(f.n(2), f.n(3)), f.p));
  // One entry that is not rational refuses the whole matrix; no partial rows are returned.
  EXPECT_FALSE(matrix::to_rational_rows(f.m({{f.n(1), f.n(2)}, {f.x, f.n(3)}}), f.p));
  auto rows = matrix::to_rational_rows(f.m({{f.n(1), f.q(1, 2)}}), f.p);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (RationalRows{{Rational(1, 1), Rational(1, 2)}}));

  // With no columns there is no height to give the result, so the answer is empty.
  EXPECT_FALSE(linalg::hstack_columns({}));
  Matrix c1 = f.m({{f.x}, {f.y}, {f.n(1)}});
  Matrix c2 = f.m({{f.n(2)}, {f.n(3)}, {f.n(4)}});
  auto h = linalg::hstack_columns({c1, c2});
  ASSERT_TRUE(h);
  EXPECT_EQ(Matrix::fmt(*h, f.p), "[[x, 2], [y, 3], [1, 4]]");
  // The columns must have equal height, and, as the next check shows, each input must be a single
  // column: a 1x2 matrix is refused.
  EXPECT_FALSE(linalg::hstack_columns({c1, f.m({{f.x}, {f.y}})}));
  EXPECT_FALSE(linalg::hstack_columns({f.m({{f.x, f.y}})}));
  EXPECT_EQ(Matrix::column(*h, 1).entries(), c2.entries());
  EXPECT_EQ(Matrix::row_text(*h, f.p, 0), "[x, 2]");

  Matrix shifted = linalg::shift_diagonal(Matrix::identity(2, f.p), f.n(1), f.p);
  // The diagonal holds the raw sum 1 + (-1) * 1 and not 0. Code that needs to see the zero has to
  // simplify the shifted matrix first.
  EXPECT_EQ(shifted.at(0, 0), f.p.add({f.n(1), f.p.mul({f.n(-1), f.n(1)})}));
  EXPECT_EQ(f.p.kind(shifted.at(1, 1)), Kind::Add);
  EXPECT_EQ(shifted.at(0, 1), f.n(0));

  // The expanded diagonal.
  Matrix sq = f.m({{f.p.pow(f.p.add({f.x, f.n(1)}), f.n(2)), f.n(0)}, {f.n(0), f.x}});
  const std::vector<ExprId> diag = testing_support::unstopped(Matrix::expanded_diagonal(sq, 0, 2, f.p));
  EXPECT_TRUE(f.cancels_to_zero(f.p.add({diag[0], f.neg(f.p.add({f.p.pow(f.x, f.n(2)), f.p.mul({f.n(2), f.x}), f.n(1)}))})));
  // The kind is checked because cancellation to zero would accept the unexpanded (x + 1)^2 as
  // well.
  EXPECT_EQ(f.p.kind(diag[0]), Kind::Add);
  EXPECT_EQ(diag[1], f.x);
}

TEST(MatrixErrors, FamiliesCodesTextsAndRemediations) {
  EXPECT_EQ(error_catalog::remediation_for(MatrixError(MatrixError::SingularMatrix{}).code()),
            "check your system of equations for linear dependence; if the entries are symbolic, substitute concrete "
            "values for the parameters");
  const LinearAlgebraError f5 = LinearAlgebraError::Factor{poly::FactorError::Kind::ZeroPolynomial};
  EXPECT_EQ(f5.code(), "E-LINALG-005");
  EXPECT_EQ(f5.message(), "factorization failed: cannot factor the zero polynomial");
  // Not each code has advice, so a lookup may come back empty and the caller has to allow for
  // that.
  EXPECT_FALSE(error_catalog::remediation_for(f5.code()));
  const LinearAlgebraError cp = LinearAlgebraError::CharPoly{poly::ConversionError::negative_exponent()};
  EXPECT_EQ(cp.code(), "E-LINALG-004");
  EXPECT_EQ(cp.message(), "characteristic polynomial: negative exponent yields a rational function, not a polynomial");
  EXPECT_EQ(LinearAlgebraError(LinearAlgebraError::MinpolyFactorDegree{3}).message(),
            "irreducible factor of degree 3 in minimal polynomial");
  EXPECT_EQ(LinearAlgebraError(LinearAlgebraError::FieldUnsupported{}).code(), "E-LINALG-007");
  EXPECT_EQ(LinearAlgebraError(LinearAlgebraError::NotRational{}).code(), "E-LINALG-009");
  EXPECT_EQ(LinearAlgebraError(LinearAlgebraError::NotRational{}).message(), "matrix entry is not a rational constant");
  EXPECT_EQ(EigenError(EigenError::NotSquare{}).code(), "E-EIGEN-001");
  EXPECT_EQ(EigenError(EigenError::NoClosedForm{4}).code(), "E-EIGEN-004");
  EXPECT_NE(EigenError(EigenError::NoClosedForm{4}).message().find("characteristic factor of degree 4:"),
            std::string::npos);
  EXPECT_FALSE(
      error_catalog::remediation_for(EigenError(EigenError::Factor{poly::FactorError::Kind::FlintFailure}).code()));
  EXPECT_EQ(EigenError(EigenError::SingularEigenbasis{}).code(), "E-EIGEN-007");
  // The flag selects the sentence: true states that the norm is zero, false only that it could not
  // be shown to be non-zero.
  EXPECT_EQ(QuaternionError(QuaternionError::ZeroNorm{"0", true}).message(),
            "quaternion has zero norm (|q|² = `0`); it has no inverse");
  EXPECT_EQ(QuaternionError(QuaternionError::ZeroNorm{"a^2", false}).message(),
            "|q|² = `a^2` could not be shown to be non-zero, and this operation divides by it");
  EXPECT_EQ(QuaternionError(QuaternionError::NotARotation{"expected a 3×3 matrix, got 2×2"}).code(), "E-QUAT-003");
  EXPECT_EQ(PolyMatrixError::dimension_mismatch(1, 2, 3).debug(), "DimensionMismatch { row: 1, expected_cols: 2, got: 3 }");
  EXPECT_EQ(PolyMatrixError::incompatible_multiply(2, 3).debug(), "IncompatibleMultiply { left_cols: 2, right_rows: 3 }");
}

// An error reports the record of its cause when it carries one, with the
// record's code and text, and its own code and text otherwise.
TEST(MatrixErrors, ReportedCauses) {
  // This record and the next differ only in the flag: true marks a determinant and false a matrix
  // entry.
  const zero_test::ZeroTestDetail det{"sin(x)^2 + cos(x)^2 - 1", true};
  const zero_test::ZeroTestDetail entry{"sin(x)^2 + cos(x)^2 - 1", false};
  const spectrum::SpectrumRefusal refusal{{"1", "2"}, {0.5, 0.25}, {1.0, 0.0}, {2.0, 0.0}};
  const exp_gate::MatrixExpRefusal refused_exp{"the eigenvalue gap could not be settled", true};
  struct Case {
    ReportedError reported;
    std::string_view code;
    std::string message;
  };
  // The variants appear with and without a cause. MinpolyFactorDegree{3, refusal} reports the
  // refusal's E-EIGEN-008, while MinpolyFactorDegree{3} falls back to its own E-LINALG-006.
  const Case cases[] = {
      {MatrixError(MatrixError::SingularMatrix{det}).reported(), "E-MAT-004", zero_test::fmt_undecided(det)},
      {MatrixError(MatrixError::SingularMatrix{}).reported(), "E-MAT-003",
       MatrixError(MatrixError::SingularMatrix{}).message()},
      {LinearAlgebraError(LinearAlgebraError::FieldUnsupported{entry}).reported(), "E-LINALG-010",
       zero_test::fmt_undecided(entry)},
      {LinearAlgebraError(LinearAlgebraError::MinpolyFactorDegree{3, refusal}).reported(), "E-EIGEN-008",
       refusal.message()},
      {LinearAlgebraError(LinearAlgebraError::FieldUnsupported{refused_exp}).reported(), "E-LINALG-011",
       refused_exp.text},
      {LinearAlgebraError(LinearAlgebraError::MinpolyFactorDegree{3}).reported(), "E-LINALG-006",
       LinearAlgebraError(LinearAlgebraError::MinpolyFactorDegree{3}).message()},
      {EigenError(EigenError::NoClosedForm{4, refusal}).reported(), "E-EIGEN-008", refusal.message()},
      {EigenError(EigenError::Eigenvectors{entry}).reported(), "E-LINALG-010", zero_test::fmt_undecided(entry)},
      {EigenError(EigenError::NoClosedForm{4}).reported(), "E-EIGEN-004",
       EigenError(EigenError::NoClosedForm{4}).message()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reported.code(), c.code);
    EXPECT_EQ(c.reported.message(), c.message) << c.code;
    // A reported code must also be in the catalog, so that it can be looked up there.
    EXPECT_NE(error_catalog::find(c.reported.code()), nullptr) << c.code;
  }
}

// The texts of the variants and refusals that no caller below reaches with a
// matrix of its own, word for word: the embedded inner errors, the payload
// numbers and the printed doubles each sit where their sentence puts them.
TEST(MatrixErrors, VariantTexts) {
  const poly::ConversionError negative = poly::ConversionError::negative_exponent();
  const poly::FactorError zero_poly = poly::FactorError::Kind::ZeroPolynomial;
  // The negative imaginary part shows that the sign is not merged into the sum: 1 and -0.125 print
  // as "1 + -0.125i". The whole number 2.0 prints as 2.
  const spectrum::SpectrumRefusal refusal{{"1", "sqrt(2)"}, {0.53, 0.29}, {1.0, -0.125}, {2.0, 0.0}};
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Some payloads test the edges of the formatting: an empty detail, the largest 64-bit unsigned
  // degree, braces that must print as they are, an empty eigenvalue list shown as [], and 1e-3
  // printed as 0.001.
  const Case cases[] = {
      {MatrixError(MatrixError::DimensionMismatch{"2×2 vs 1×2"}).message(), "dimension mismatch: 2×2 vs 1×2"},
      {MatrixError(MatrixError::DimensionMismatch{""}).message(), "dimension mismatch: "},
      {LinearAlgebraError(LinearAlgebraError::NotSquare{}).message(), "operation requires a square matrix"},
      {LinearAlgebraError(LinearAlgebraError::NullspaceFailed{}).message(), "could not compute nullspace basis"},
      {LinearAlgebraError(LinearAlgebraError::NotPositiveDefinite{}).message(),
       "matrix is not symmetric positive definite"},
      {LinearAlgebraError(LinearAlgebraError::MinpolyFactorDegree{18446744073709551615u}).message(),
       "irreducible factor of degree 18446744073709551615 in minimal polynomial"},
      {LinearAlgebraError(LinearAlgebraError::FieldUnsupported{}).message(),
       "this routine could not answer over the field the entries live in: a Smith-based decomposition needs "
       "rational constants, elimination needs entries whose vanishing it can decide, and the matrix exponential "
       "needs a confirmed spectrum whose eigenvalue gaps are settled"},
      {LinearAlgebraError(LinearAlgebraError::SimilarityTransform{}).message(),
       "the similarity transform could not be produced: the computed transform is singular, or it does not "
       "conjugate the matrix to the canonical form that was computed for it"},
      {EigenError(EigenError::NotSquare{}).message(), "eigen decomposition requires a square matrix"},
      {EigenError(EigenError::CharPoly{negative}).message(),
       "characteristic polynomial: negative exponent yields a rational function, not a polynomial"},
      {EigenError(EigenError::Factor{zero_poly}).message(), "factorization failed: cannot factor the zero polynomial"},
      {EigenError(EigenError::NoClosedForm{5}).message(),
       "no usable closed form for a characteristic factor of degree 5: either the factor is irreducible of degree "
       "> 3, for which there is no formula here, or its radicals did not check out as the spectrum"},
      {EigenError(EigenError::NotDiagonalizable{}).message(),
       "no diagonalization is available: either an eigenvalue's geometric multiplicity is smaller than its "
       "algebraic one, or M·P = P·D could not be proven for the eigenbasis that was computed"},
      {EigenError(EigenError::Eigenvectors{}).message(),
       "could not compute eigenvectors (nullspace) for this coefficient field"},
      {EigenError(EigenError::SingularEigenbasis{}).message(),
       "eigenvector matrix is singular — no diagonal decomposition"},
      {QuaternionError(QuaternionError::IdentityRotation{"2 + 0i + 0j + 0k"}).message(),
       "`2 + 0i + 0j + 0k` has zero vector part: it is the identity rotation, and every unit vector is an axis for "
       "it"},
      {QuaternionError(QuaternionError::NotARotation{"det R = 0"}).message(),
       "not a proper rotation matrix: det R = 0"},
      {QuaternionError(QuaternionError::ZeroNorm{"{a}", true}).message(),
       "quaternion has zero norm (|q|² = `{a}`); it has no inverse"},
      {refusal.message(),
       "the closed-form eigenvalues [1, sqrt(2)] are not roots of the characteristic polynomial when their radicals "
       "are read on principal branches: at z = 0.53 + 0.29i, Π(z − λ) = 1 + -0.125i but det(zI − A) = 2 + 0i. "
       "Refusing rather than returning a spectrum whose correctness depends on a branch convention nothing in the "
       "expression records"},
      {spectrum::SpectrumRefusal{{}, {1e-3, 0.0}, {0.0, 0.0}, {0.0, 0.0}}.message(),
       "the closed-form eigenvalues [] are not roots of the characteristic polynomial when their radicals are read "
       "on principal branches: at z = 0.001 + 0i, Π(z − λ) = 0 + 0i but det(zI − A) = 0 + 0i. Refusing rather than "
       "returning a spectrum whose correctness depends on a branch convention nothing in the expression records"},
      {exp_gate::inconclusive_text(3),
       "the closed-form e^A of this 3×3 matrix could not be compared with an independent e^A at any sample point (an "
       "entry did not evaluate to a finite number, or the scaling overflowed), so nothing confirms it. Refusing "
       "rather than returning an unchecked matrix"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace tessaryn::linalg_test

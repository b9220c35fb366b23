// A budget stop met by a routine of the matrix families comes back as the
// family's own stop (Kind::Budget, budget_refusal() set, the stop's
// E-BUDGET code), the same refusal that is left pending on the thread, and
// never as another kind of error.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "matrix/canonical_form.h"
#include "matrix/charpoly.h"
#include "matrix/det.h"
#include "matrix/eigen.h"
#include "matrix/factor_lu_qr.h"
#include "matrix/inverse.h"
#include "matrix/jordan.h"
#include "matrix/matrix_exp.h"
#include "matrix/nullspace.h"
#include "matrix/quaternion.h"
#include "matrix/rational.h"
#include "matrix/row_reduce.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"
#include "matrix_rows.h"

namespace tessaryn::matrix_budget_stop_test {
namespace {

struct F : testing_support::MatrixRows<testing_support::PoolFixtureXY> {
};

// What one call answered: success, or the error's code, its kind index and
// the stop it carries.
struct Outcome {
  bool ok = false;
  std::string code;
  std::optional<budget::BudgetError> stop;
};

template <class T, class E>
Outcome outcome(const std::expected<T, E>& r) {
  if (r) return {true, "", std::nullopt};
  const budget::BudgetError* s = r.error().budget_refusal();
  // The Budget kind and the carried refusal go together.
  EXPECT_EQ(s != nullptr, r.error().kind() == E::Kind::Budget) << r.error().code();
  return {false, std::string(r.error().code()), s ? std::optional(*s) : std::nullopt};
}

struct Case {
  const char* name;
  std::function<Outcome(F&)> run;
};

std::vector<Case> cases() {
  return {
      {"det", [](F& f) { return outcome(det::det(f.m({{f.x, f.y, f.n(1)}, {f.n(2), f.x, f.y}, {f.y, f.n(3), f.x}}), f.p)); }},
      {"matmul",
       [](F& f) {
         const Matrix a = f.m({{f.x, f.y}, {f.n(1), f.x}});
         return outcome(Matrix::matmul(a, a, f.p));
       }},
      {"power", [](F& f) { return outcome(Matrix::power(f.m({{f.x, f.y}, {f.n(1), f.x}}), 5, f.p)); }},
      {"power of one entry", [](F& f) { return outcome(Matrix::power(f.m({{f.x}}), 5, f.p)); }},
      {"basis extension",
       [](F& f) {
         const auto extends = normal_form::extends_basis({f.m({{f.x}, {f.n(1)}})}, {f.m({{f.y}, {f.x}})}, f.p);
         return outcome(extends ? std::expected<bool, LinearAlgebraError>(*extends)
                                : std::unexpected(LinearAlgebraError(extends.error())));
       }},
      {"inverse symbolic",
       [](F& f) { return outcome(inverse::inverse(f.m({{f.x, f.y}, {f.n(1), f.x}}), f.p)); }},
      {"rref", [](F& f) { return outcome(linalg::rref(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p)); }},
      {"rank", [](F& f) { return outcome(linalg::rank(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p)); }},
      {"rank of products of polynomials",
       [](F& f) {
         const ExprId a = f.p.add({f.x, f.n(1)}), b = f.p.add({f.y, f.n(-2)});
         const Matrix m = f.m({{a, b, f.p.mul({a, b})},
                               {f.p.mul({f.x, a}), f.p.mul({f.x, b}), f.p.mul({f.x, a, b})},
                               {f.n(1), f.y, f.x}});
         return outcome(linalg::rank(m, f.p));
       }},
      {"nullspace",
       [](F& f) { return outcome(linalg::nullspace(f.m({{f.x, f.y, f.n(1)}, {f.n(2), f.x, f.y}}), f.p)); }},
      {"nullspace 2x2",
       [](F& f) {
         return outcome(linalg::nullspace(
             f.m({{f.x, f.y}, {f.p.mul({f.n(2), f.x}), f.p.mul({f.n(2), f.y})}}), f.p));
       }},
      {"lu symbolic", [](F& f) { return outcome(linalg::lu(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p)); }},
      {"lu rational", [](F& f) { return outcome(linalg::lu(f.ints({{2, 1, 3}, {4, 1, 1}, {1, 5, 2}}), f.p)); }},
      {"qr", [](F& f) { return outcome(linalg::qr(f.m({{f.x, f.n(1)}, {f.n(1), f.y}}), f.p)); }},
      {"cholesky", [](F& f) { return outcome(linalg::cholesky(f.ints({{4, 2}, {2, 3}}), f.p)); }},
      {"characteristic polynomial",
       [](F& f) { return outcome(eigen::characteristic_polynomial(f.m({{f.x, f.n(1)}, {f.n(2), f.x}}), f.p)); }},
      {"eigenvalues", [](F& f) { return outcome(eigen::eigenvalues(f.ints({{2, 1}, {1, 3}}), f.p)); }},
      {"eigenvalues of a symbolic 2x2",
       [](F& f) { return outcome(eigen::eigenvalues(f.m({{f.x, f.n(2)}, {f.n(2), f.x}}), f.p)); }},
      {"eigenvalues by Cardano's formula",
       [](F& f) { return outcome(eigen::eigenvalues(f.ints({{0, 0, 2}, {1, 0, 0}, {0, 1, 0}}), f.p)); }},
      {"eigenvects", [](F& f) { return outcome(eigen::eigenvects(f.ints({{2, 1}, {1, 3}}), f.p)); }},
      {"diagonalize", [](F& f) { return outcome(eigen::diagonalize(f.ints({{2, 1}, {1, 3}}), f.p)); }},
      {"jordan form", [](F& f) { return outcome(jordan_form(f.ints({{2, 1}, {0, 2}}), f.p)); }},
      {"rational canonical form",
       [](F& f) {
         return outcome(normal_form::rational_canonical_form(f.ints({{0, 1, 0}, {0, 0, 1}, {1, 2, 3}}), f.p));
       }},
      {"matrix exponential", [](F& f) { return outcome(matrix_exp::exp(f.ints({{1, 2}, {3, 4}}), f.p)); }},
      {"matrix exponential of a Jordan block",
       [](F& f) { return outcome(matrix_exp::exp(f.ints({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}), f.p)); }},
      {"matrix exponential of a symbolic diagonal matrix",
       [](F& f) { return outcome(matrix_exp::exp(f.m({{f.x, f.n(0)}, {f.n(0), f.y}}), f.p)); }},
      {"matrix exponential of a symbolic triangle",
       [](F& f) { return outcome(matrix_exp::exp(f.m({{f.x, f.n(1)}, {f.n(0), f.y}}), f.p)); }},
      {"nullspace over the Gaussian rationals",
       [](F& f) {
         const ExprId i = f.p.imaginary_unit();
         return outcome(linalg::nullspace(f.m({{i, f.n(1)}, {f.n(-1), i}}), f.p));
       }},
      {"nullspace over a quadratic field",
       [](F& f) {
         const ExprId r = f.p.func("sqrt", {f.n(2)});
         return outcome(linalg::nullspace(f.m({{r, f.n(2)}, {f.n(1), r}}), f.p));
       }},
      {"inverse rational", [](F& f) { return outcome(inverse::inverse(f.ints({{2, 1}, {7, 4}}), f.p)); }},
      {"qr of numbers", [](F& f) { return outcome(linalg::qr(f.ints({{1, 2}, {3, 4}}), f.p)); }},
      {"quaternion inverse",
       [](F& f) { return outcome(Quaternion::inverse(Quaternion{f.x, f.y, f.n(1), f.n(0)}, f.p)); }},
      {"quaternion from axis and angle",
       [](F& f) { return outcome(Quaternion::from_axis_angle({f.x, f.n(1), f.y}, f.y, f.p)); }},
  };
}

class MatrixBudgetStop : public ::testing::Test {
 protected:
  void SetUp() override { budget::take_refusal(); }
  void TearDown() override {
    budget::clear_cancel();
    budget::take_refusal();
  }
};

// Every case answers without a limit (so a stop below is the budget's
// doing), and with the cancel flag set answers the Cancelled stop that is
// also pending.
TEST_F(MatrixBudgetStop, ACancelledCallAnswersTheStop) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    F f;
    const Outcome free = c.run(f);
    EXPECT_TRUE(free.ok) << free.code;
    EXPECT_FALSE(budget::take_refusal());
    budget::request_cancel();
    const Outcome stopped = c.run(f);
    budget::clear_cancel();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped.ok);
    ASSERT_TRUE(stopped.stop) << "answered " << stopped.code << " instead of the stop";
    EXPECT_EQ(stopped.code, "E-BUDGET-003");
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, *stopped.stop);
  }
}

// A frame of one step: the first poll past it stops the call with Steps.
TEST_F(MatrixBudgetStop, AStepLimitAnswersTheStop) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    F f;
    budget::push_budget(budget::Budget{.max_steps = 1});
    const Outcome stopped = c.run(f);
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped.ok);
    ASSERT_TRUE(stopped.stop) << "answered " << stopped.code << " instead of the stop";
    EXPECT_EQ(stopped.code, "E-BUDGET-002");
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, *stopped.stop);
  }
}

// A refusal already pending on the thread (an enclosing computation
// stopped) is the stop every routine answers, unchanged.
TEST_F(MatrixBudgetStop, APendingRefusalIsAnsweredAsItIs) {
  const budget::BudgetError wall = budget::BudgetError::WallClock{};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    F f;
    budget::record_refusal(wall);
    const Outcome stopped = c.run(f);
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped.ok);
    ASSERT_TRUE(stopped.stop) << "answered " << stopped.code << " instead of the stop";
    EXPECT_EQ(*stopped.stop, wall);
    EXPECT_EQ(stopped.code, wall.code());
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, wall);
  }
}

// Rational rows become a matrix, or the stop of the per-row poll as the
// error value, the refusal also pending.
TEST_F(MatrixBudgetStop, RationalRowsAnswerTheStop) {
  F f;
  const RationalRows rows = {{Rational(1, 2), Rational(3, 1)}, {Rational(-5, 7), Rational()}};
  auto free = matrix::check_from_rational_rows(rows, 2, f.p);
  ASSERT_TRUE(free);
  EXPECT_EQ(free->at(1, 0), f.q(-5, 7));
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto stopped = matrix::check_from_rational_rows(rows, 2, f.p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped) << way.code;
    EXPECT_EQ(stopped.error().code(), way.code);
    EXPECT_EQ(pending, stopped.error());
  }
}

// A power whose size the frame's byte limit refuses is the Memory stop of
// the rational values, not an entry without a value (which would send the
// caller to its symbolic route); unlimited, it is the power.
TEST_F(MatrixBudgetStop, AByteLimitOnARationalPowerIsTheStop) {
  F f;
  const ExprId big = f.p.pow(f.n(3), f.p.integer_i64(100000));
  Integer want;
  mpz_ui_pow_ui(want.get(), 3, 100000);
  const eigen::CheckedRational free = eigen::check_rational_value(big, f.p);
  ASSERT_TRUE(free && *free);
  EXPECT_EQ(**free, Rational(want));
  const Matrix m = f.m({{big, f.n(1)}, {f.n(2), f.n(5)}});
  budget::push_budget(budget::Budget{.max_bytes = 64});
  const eigen::CheckedRational value = eigen::check_rational_value(big, f.p);
  const eigen::CheckedRationals coeffs = eigen::rational_charpoly_coefficients(m, f.p);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().code(), "E-BUDGET-004");
  ASSERT_FALSE(coeffs);
  EXPECT_EQ(coeffs.error().code(), "E-BUDGET-004");
  EXPECT_EQ(pending, value.error());
  // Behind an entry without a rational value (in a matrix past the closed
  // form of 2 x 2 ones), the power is read by the paths over Q(i) and
  // Q(sqrt 2): its refusal is their stop as well, not an entry they cannot
  // read.
  const ExprId i = f.p.func("sqrt", {f.n(-1)});
  const ExprId r2 = f.p.func("sqrt", {f.n(2)});
  for (const ExprId unit : {i, r2}) {
    const Matrix behind = f.m({{unit, big, f.n(0)}, {f.n(1), f.n(1), f.n(0)}, {f.n(0), f.n(0), f.n(1)}});
    SCOPED_TRACE(Matrix::fmt(behind, f.p));
    ASSERT_TRUE(linalg::nullspace(behind, f.p).has_value());
    budget::push_budget(budget::Budget{.max_bytes = 64});
    const auto basis = linalg::nullspace(behind, f.p);
    budget::pop_budget();
    const std::optional<budget::BudgetError> refused = budget::take_refusal();
    ASSERT_FALSE(basis.has_value());
    ASSERT_NE(basis.error().budget_refusal(), nullptr) << basis.error().message();
    EXPECT_EQ(basis.error().code(), "E-BUDGET-004");
    EXPECT_EQ(refused, *basis.error().budget_refusal());
  }
}

// Under every step limit, a call whose pivots only the zero test's cascade
// settles ((x^2 - 1)/(x - 1) - (x + 1), and a square of a sum with sqrt(2))
// answers what it answers without a limit, or the stop carrying the refusal
// left pending: never an undecided entry or determinant in place of a stop.
TEST_F(MatrixBudgetStop, AStepLimitNeverTurnsIntoAnUndecidedPivot) {
  F f;
  const ExprId quotient = f.p.mul({f.p.add({f.p.pow(f.x, f.n(2)), f.n(-1)}), f.p.pow(f.p.add({f.x, f.n(-1)}), f.n(-1))});
  const ExprId r2 = f.p.func("sqrt", {f.n(2)});
  const ExprId root_zero =
      f.p.add({f.p.pow(f.p.add({f.n(1), r2}), f.n(2)), f.n(-3), f.p.mul({f.n(-2), r2})});
  const Matrix a = f.m({{f.p.add({f.x, f.n(1)}), quotient}, {f.n(1), f.n(1)}});
  const Matrix b = f.m({{f.p.add({root_zero, f.y}), f.n(1)}, {f.n(0), f.x}});
  using testing_support::expect_the_answer_or_the_stop;
  const auto same_size = [](std::size_t u, std::size_t v) { return u == v; };
  EXPECT_GT(expect_the_answer_or_the_stop(60, [&] { return linalg::rank(a, f.p); }, same_size), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(60, [&] { return linalg::nullspace(a, f.p); },
                                          [](const auto& u, const auto& v) { return u.size() == v.size(); }),
            0);
  EXPECT_GT(expect_the_answer_or_the_stop(60, [&] { return inverse::inverse(b, f.p); },
                                          [](const auto& u, const auto& v) { return u.value.entries() == v.value.entries(); }),
            0);
  EXPECT_EQ(linalg::rank(a, f.p).value(), 1u);
  // The bases over Q(i) and Q(sqrt 2) simplify their entries after the
  // elimination: a stop there is the stop too, and a stop of the quadratic
  // path is the step limit's own refusal.
  const ExprId i = f.p.func("sqrt", {f.n(-1)});
  const Matrix over_i = f.m({{f.n(1), i, f.n(0)}, {i, f.n(-1), f.n(0)}, {f.n(0), f.n(0), f.n(1)}});
  const Matrix over_r2 = f.m({{f.n(1), r2, f.n(0)}, {r2, f.n(2), f.n(0)}, {f.n(0), f.n(0), f.n(1)}});
  const auto same_basis = [](const std::vector<Matrix>& u, const std::vector<Matrix>& v) {
    if (u.size() != v.size()) return false;
    for (std::size_t k = 0; k < u.size(); ++k)
      if (u[k].entries() != v[k].entries()) return false;
    return true;
  };
  for (const Matrix* m : {&over_i, &over_r2}) {
    SCOPED_TRACE(Matrix::fmt(*m, f.p));
    ASSERT_EQ(linalg::nullspace(*m, f.p).value().size(), 1u);
    EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return linalg::nullspace(*m, f.p); }, same_basis), 0);
  }
}

// The simplifications that answer a value (a matrix's entries in one batch,
// one expression after another, a polynomial from its coefficients) answer
// the stop as their error value, the refusal also pending.
TEST_F(MatrixBudgetStop, TheCheckedSimplificationsAnswerTheStop) {
  F f;
  const Matrix m = f.m({{f.p.add({f.x, f.x}), f.n(1)}, {f.p.mul({f.y, f.y}), f.x}});
  const ExprId e = f.p.add({f.x, f.p.mul({f.n(2), f.x})});
  using Stop = std::optional<budget::BudgetError>;
  const auto error_of = [](const auto& r) -> Stop { return r ? Stop{} : Stop{r.error()}; };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"check_simplify", [&] { return error_of(Matrix::check_simplify(m, f.p)); }},
      {"checked simplifier",
       [&] {
         rules::CheckedSimplifier simplified(f.p);
         const ExprId once = simplified(e);
         // After a stop the input comes back unchanged, without a run.
         if (simplified.stop()) EXPECT_EQ(once, e);
         EXPECT_EQ(simplified(f.x), f.x);
         return simplified.stop();
       }},
      {"polynomial_expr",
       [&] { return error_of(eigen::polynomial_expr({Rational(1, 1), Rational(-2, 3), Rational(5, 1)}, f.x, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // Unstopped, the batch is each entry's own simplification.
  const std::expected<Matrix, budget::BudgetError> batch = Matrix::check_simplify(m, f.p);
  ASSERT_TRUE(batch.has_value());
  for (std::size_t i = 0; i < m.entries().size(); ++i)
    EXPECT_EQ(batch->entries()[i], rules::simplified_or_stop(m.entries()[i], f.p).value()) << i;
}

// Under every step limit the eigenvalue formulas (the symbolic 2x2 route,
// the quadratic and Cardano's formula on integer factors) and the proof of
// a diagonalisation answer what they answer without a limit or the stop
// carrying the refusal left pending: never a list cut short by a stop.
TEST_F(MatrixBudgetStop, TheEigenvalueFormulasAnswerTheListOrTheStop) {
  F f;
  const Matrix symbolic = f.m({{f.x, f.n(2)}, {f.n(3), f.y}});
  const Matrix quadratic = f.ints({{1, 2}, {3, 4}});
  const Matrix cubic = f.ints({{0, 0, 2}, {1, 0, 0}, {0, 1, 0}});
  using testing_support::expect_the_answer_or_the_stop;
  const auto same = [](const EigenPairs& u, const EigenPairs& v) { return u == v; };
  for (const Matrix* m : {&symbolic, &quadratic, &cubic}) {
    SCOPED_TRACE(Matrix::fmt(*m, f.p));
    EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return eigen::eigenvalues_with_multiplicity(*m, f.p); }, same),
              0);
  }
  const auto same_pd = [](const DiagonalizeResult& u, const DiagonalizeResult& v) {
    return u.p.entries() == v.p.entries() && u.d.entries() == v.d.entries();
  };
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return eigen::diagonalize(quadratic, f.p); }, same_pd), 0);
}

// Under every step limit the matrix exponential (a diagonal, a triangular
// and a diagonalisable matrix, through the numeric gate) answers what it
// answers without a limit or the stop carrying the refusal left pending:
// never a value resting on a simplification or a walk a stop cut short.
TEST_F(MatrixBudgetStop, TheMatrixExponentialAnswersTheValueOrTheStop) {
  F f;
  const Matrix diagonal = f.m({{f.x, f.n(0)}, {f.n(0), f.y}});
  const Matrix triangle = f.m({{f.x, f.n(1)}, {f.n(0), f.y}});
  const Matrix rational = f.ints({{1, 2}, {3, 4}});
  using testing_support::expect_the_answer_or_the_stop;
  const auto same = [](const matrix_exp::MatrixExpOutput& u, const matrix_exp::MatrixExpOutput& v) {
    return u.value.entries() == v.value.entries() && u.side_conditions.size() == v.side_conditions.size();
  };
  for (const Matrix* m : {&diagonal, &triangle, &rational}) {
    SCOPED_TRACE(Matrix::fmt(*m, f.p));
    EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return matrix_exp::exp(*m, f.p); }, same), 0);
  }
}

// Under every step limit the quaternion operations that answer a value (an
// inverse, a rotation, the axis-angle and matrix forms) answer what they
// answer without a limit or the stop carrying the refusal left pending:
// never components a stop left half simplified.
TEST_F(MatrixBudgetStop, TheQuaternionOperationsAnswerTheValueOrTheStop) {
  F f;
  const Quaternion q{f.x, f.n(1), f.y, f.n(2)};
  const Quaternion::Vec3 v{f.y, f.n(0), f.x};
  using testing_support::expect_the_answer_or_the_stop;
  const auto same = [](const auto& u, const auto& w) { return u == w; };
  const auto same_matrix = [](const Matrix& u, const Matrix& w) { return u.entries() == w.entries(); };
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::checked_norm_squared(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::inverse(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::normalize(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::rotate(q, v, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::to_axis_angle(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::from_axis_angle(v, f.x, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(40, [&] { return Quaternion::to_rotation_matrix(q, f.p); }, same_matrix),
            0);
  // The operations without a refusal of their own: sums, products, scaling,
  // the conjugate, the norms and the simplification of each component.
  const Quaternion r{f.y, f.x, f.n(3), f.x};
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::add(q, r, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::sub(q, r, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::mul(q, r, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::scale(q, f.y, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::conjugate(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::norm_squared(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::norm(q, f.p); }, same), 0);
  EXPECT_GT(expect_the_answer_or_the_stop(20, [&] { return Quaternion::simplify(r, f.p); }, same), 0);
}

// The nullspace basis tells a stop from an undecided entry.
TEST_F(MatrixBudgetStop, TheNullspaceBasisCarriesTheStop) {
  F f;
  const Matrix a = f.m({{f.x, f.y, f.n(1)}, {f.n(2), f.x, f.y}});
  budget::request_cancel();
  auto r = eigen::nullspace_basis(a, f.p, false);
  budget::clear_cancel();
  ASSERT_FALSE(r);
  const auto* stop = std::get_if<budget::BudgetError>(&r.error());
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->code(), "E-BUDGET-003");
  EXPECT_TRUE(budget::take_refusal());
}

// The stop keeps its own code and message through every family, and an
// eigen stop stays a stop in the linear-algebra family.
TEST_F(MatrixBudgetStop, TheStopKindCarriesTheRefusal) {
  const budget::BudgetError steps = budget::BudgetError::Steps{};
  const MatrixError me(steps);
  const LinearAlgebraError le(steps);
  const EigenError ee(steps);
  EXPECT_EQ(me.code(), steps.code());
  EXPECT_EQ(me.message(), steps.message());
  EXPECT_EQ(me.debug(), "Budget");
  EXPECT_EQ(me.reported().code(), steps.code());
  EXPECT_EQ(le.reported().message(), steps.message());
  EXPECT_EQ(ee.reported().code(), steps.code());
  const LinearAlgebraError converted = LinearAlgebraError::from_eigen(ee);
  ASSERT_NE(converted.budget_refusal(), nullptr);
  EXPECT_EQ(*converted.budget_refusal(), steps);
  // The other kinds carry no stop.
  EXPECT_EQ(MatrixError(MatrixError::SingularMatrix{}).budget_refusal(), nullptr);
  EXPECT_EQ(LinearAlgebraError(LinearAlgebraError::FieldUnsupported{}).budget_refusal(), nullptr);
  EXPECT_EQ(EigenError(EigenError::NotDiagonalizable{}).budget_refusal(), nullptr);
}

}  // namespace
}  // namespace tessaryn::matrix_budget_stop_test

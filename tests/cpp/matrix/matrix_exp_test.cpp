// The exponential gate, Putzer's method and the matrix exponential.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "eval/complex_eval.h"
#include "kernel/display.h"
#include "matrix/exp_gate.h"
#include "matrix/matrix_exp.h"
#include "matrix/putzer.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"
#include "../support/budget_stops.h"

namespace tessaryn::matrix_exp_test {
namespace {

using cd = std::complex<double>;

struct F {
  ExprPool p;
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId t = p.symbol("t", Domain::Real);
  ExprId n(int v) { return p.integer_i32(v); }
  Matrix m(std::size_t r, std::size_t c, std::vector<ExprId> e) { return Matrix(std::move(e), r, c); }
  std::string text(ExprId e) {
    std::string s;
    display::fmt_plain(p, e, s);
    return s;
  }
  cd value(ExprId e, std::vector<std::pair<ExprId, double>> at = {}) {
    complex_eval::Bindings bind;
    for (auto [s, v] : at) bind.insert_or_assign(s, {v, 0.0});
    auto r = complex_eval::eval_complex(e, p, bind);
    EXPECT_TRUE(r);
    return r ? cd(r->re, r->im) : cd(NAN, NAN);
  }
};

// A naive independent e^A: the Taylor series summed to 200 terms in
// complex long double, after scaling by 2^-8 and squaring back.
std::vector<std::vector<cd>> reference_expm(const std::vector<std::vector<cd>>& a) {
  const std::size_t n = a.size();
  using M = std::vector<std::vector<std::complex<long double>>>;
  M b(n, std::vector<std::complex<long double>>(n)), e(n, std::vector<std::complex<long double>>(n)), t = e;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) b[i][j] = std::complex<long double>(a[i][j]) / 256.0L;
  for (std::size_t i = 0; i < n; ++i) e[i][i] = t[i][i] = 1;
  auto mul = [&](const M& x, const M& y) {
    M z(n, std::vector<std::complex<long double>>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n; ++k) z[i][j] += x[i][k] * y[k][j];
    return z;
  };
  for (int k = 1; k < 200; ++k) {
    t = mul(t, b);
    for (auto& r : t)
      for (auto& z : r) z /= static_cast<long double>(k);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) e[i][j] += t[i][j];
  }
  for (int s = 0; s < 8; ++s) e = mul(e, e);
  std::vector<std::vector<cd>> out(n, std::vector<cd>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out[i][j] = cd(e[i][j]);
  return out;
}

TEST(ExpGate, VerdictsAndTexts) {
  F f;
  const Matrix nil = f.m(2, 2, {f.n(0), f.n(1), f.n(0), f.n(0)});
  const Matrix right = f.m(2, 2, {f.n(1), f.n(1), f.n(0), f.n(1)});
  auto v = exp_gate::check(nil, right, f.p);
  ASSERT_TRUE(std::holds_alternative<exp_gate::Agreed>(v));
  EXPECT_EQ(std::get<exp_gate::Agreed>(v).points, 3u);
  auto wrong = exp_gate::check(nil, Matrix::identity(2, f.p), f.p);
  ASSERT_TRUE(std::holds_alternative<exp_gate::Disagreement>(wrong));
  EXPECT_EQ(std::get<exp_gate::Disagreement>(wrong).text,
            "the closed-form e^A disagrees with e^A computed by scaling and squaring: at entry (0, 1) the closed form "
            "is 0 + 0i and the independent value is 1 + 0i (matrix norm 2.000000). Refusing rather than returning a "
            "matrix that is not the exponential it claims to be");
  // [[x]] against [[exp(x)]] at the three points.
  const Matrix ax = f.m(1, 1, {f.a});
  EXPECT_EQ(std::get<exp_gate::Agreed>(exp_gate::check(ax, f.m(1, 1, {f.p.func("exp", {f.a})}), f.p)).points, 3u);
  // Byte order of the printed names: x10 takes the first value, x2 the
  // second; the candidate exp(1.7) * exp(0.6)-style check only agrees if so.
  const ExprId x10 = f.p.symbol("x10", Domain::Real), x2 = f.p.symbol("x2", Domain::Real);
  const Matrix a2 = f.m(2, 2, {x2, f.n(0), f.n(0), x10});
  const Matrix c2 = f.m(2, 2, {f.p.func("exp", {x2}), f.n(0), f.n(0), f.p.func("exp", {x10})});
  EXPECT_TRUE(std::holds_alternative<exp_gate::Agreed>(exp_gate::check(a2, c2, f.p)));
  const Matrix c2_swapped = f.m(2, 2, {f.p.func("exp", {x10}), f.n(0), f.n(0), f.p.func("exp", {x2})});
  EXPECT_TRUE(std::holds_alternative<exp_gate::Disagreement>(exp_gate::check(a2, c2_swapped, f.p)));
  // A function the evaluator does not know: Inconclusive, and the gate
  // refuses it rather than accepting an unchecked candidate.
  const Matrix odd = f.m(1, 1, {f.p.func("besselj", {f.n(0), f.a})});
  EXPECT_TRUE(std::holds_alternative<exp_gate::Inconclusive>(exp_gate::check(ax, odd, f.p)));
  auto refused = exp_gate::accept_or_refuse(ax, odd, f.p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), LinearAlgebraError::Kind::FieldUnsupported);
  const exp_gate::MatrixExpRefusal* rec = refused.error().exp_refusal();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->from_gate);
  EXPECT_EQ(rec->text, exp_gate::inconclusive_text(1));
  EXPECT_EQ(refused.error().undecided(), nullptr);
  // A disagreement is refused with its own text; an agreement passes C on.
  auto wrong_c = exp_gate::accept_or_refuse(nil, Matrix::identity(2, f.p), f.p);
  ASSERT_FALSE(wrong_c);
  ASSERT_TRUE(wrong_c.error().exp_refusal());
  EXPECT_EQ(wrong_c.error().exp_refusal()->text, std::get<exp_gate::Disagreement>(wrong).text);
  auto accepted = exp_gate::accept_or_refuse(nil, right, f.p);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->entries(), right.entries());
  // Shape mismatch is inconclusive too.
  EXPECT_TRUE(std::holds_alternative<exp_gate::Inconclusive>(exp_gate::check(nil, ax, f.p)));
  // Scaling exponents.
  for (auto [norm, s] : std::vector<std::pair<double, int64_t>>{
           {0.5, 0}, {0.6, 1}, {1.0, 1}, {3.0, 3}, {std::ldexp(1.0, 59), 60}, {std::ldexp(1.0, 59) * 1.01, 61}})
    EXPECT_EQ(exp_gate::scaling_exponent(norm), s) << norm;
}

// A decider that calls equal ids confluent and everything else distinct.
struct ById : putzer::GapDecider {
  std::expected<std::pair<bool, ExprId>, budget::BudgetError> decide(ExprId mu, ExprId lambda,
                                                                     ExprPool& pool) override {
    const ExprId g = simplify::simplify_expanded(pool.add({mu, pool.mul({pool.integer_i32(-1), lambda})}), pool).value;
    return std::pair{mu != lambda, g};
  }
};

TEST(Putzer, FunctionsAndSmallExpansions) {
  F f;
  ById d;
  auto r = testing_support::unstopped(putzer::check_functions({f.n(1), f.n(2)}, d, f.p));
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(r[1].size(), 2u);
  EXPECT_EQ(r[1][0].power, 0u);
  EXPECT_EQ(f.text(r[1][0].coeff), "-1");
  EXPECT_EQ(r[1][0].exponent, f.n(1));
  EXPECT_EQ(f.text(r[1][1].coeff), "1");
  EXPECT_EQ(r[1][1].exponent, f.n(2));
  // Confluent pair: r2 = t e^{lambda t}.
  auto c = testing_support::unstopped(putzer::check_functions({f.a, f.a}, d, f.p));
  ASSERT_EQ(c[1].size(), 1u);
  EXPECT_EQ(c[1][0].power, 1u);
  EXPECT_EQ(f.text(c[1][0].coeff), "1");
  EXPECT_TRUE(testing_support::unstopped(putzer::check_functions({}, d, f.p)).empty());
  EXPECT_FALSE(testing_support::unstopped(putzer::check_exp_at(Matrix::identity(1, f.p), {}, f.t, d, f.p)));
  // [[lambda]] and [[0]].
  auto one = testing_support::unstopped(putzer::check_exp_at(f.m(1, 1, {f.a}), {f.a}, f.t, d, f.p));
  ASSERT_TRUE(one);
  EXPECT_NEAR(std::abs(f.value(one->at(0, 0), {{f.a, 0.7}, {f.t, 1.3}}) - std::exp(0.91)), 0, 1e-12);
  EXPECT_EQ(testing_support::unstopped(putzer::check_exp_at(f.m(1, 1, {f.n(0)}), {f.n(0)}, f.t, d, f.p))->at(0, 0),
            f.n(1));
  auto nil = testing_support::unstopped(
      putzer::check_exp_at(f.m(2, 2, {f.n(0), f.n(1), f.n(0), f.n(0)}), {f.n(0), f.n(0)}, f.n(1), d, f.p));
  ASSERT_TRUE(nil);
  EXPECT_EQ(nil->entries(), (std::vector<ExprId>{f.n(1), f.n(1), f.n(0), f.n(1)}));
}

// The checked expansion answers a stop as its error value, the refusal
// left pending, under the code of the way it was stopped; unstopped it is
// e^{A t} (at t = 0 the identity).
TEST(Putzer, TheCheckedExpansionAnswersTheStop) {
  F f;
  ById d;
  const Matrix a = f.m(2, 2, {f.a, f.n(1), f.n(0), f.n(2)});
  const std::vector<ExprId> eigenvalues{f.a, f.n(2)};
  auto free = putzer::check_exp_at(a, eigenvalues, f.t, d, f.p);
  ASSERT_TRUE(free && *free);
  EXPECT_NEAR(std::abs(f.value((**free).at(0, 0), {{f.a, 0.7}, {f.t, 1.3}}) - std::exp(0.91)), 0, 1e-12);
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto stopped = putzer::check_exp_at(a, eigenvalues, f.t, d, f.p);
    auto functions = putzer::check_functions(eigenvalues, d, f.p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped) << way.code;
    EXPECT_EQ(stopped.error().code(), way.code);
    ASSERT_FALSE(functions) << way.code;
    EXPECT_EQ(functions.error(), stopped.error());
    EXPECT_EQ(pending, stopped.error());
  }
}

// Defective and symbolic matrices through Putzer with t symbolic: the
// result satisfies d/dt e^{tA} = A e^{tA} and e^{0A} = I at sample values.
TEST(Putzer, SolvesTheMatrixDifferentialEquation) {
  F f;
  ById d;
  struct Case {
    Matrix a;
    std::vector<ExprId> eig;
  };
  const std::vector<Case> cases = {
      {f.m(3, 3, {f.n(2), f.n(1), f.n(0), f.n(0), f.n(2), f.n(1), f.n(0), f.n(0), f.n(2)}), {f.n(2), f.n(2), f.n(2)}},
      {f.m(2, 2, {f.a, f.n(1), f.n(0), f.b}), {f.a, f.b}},
      {f.m(3, 3, {f.a, f.n(1), f.n(3), f.n(0), f.a, f.n(-1), f.n(0), f.n(0), f.b}), {f.a, f.a, f.b}},
  };
  for (const auto& c : cases) {
    auto e = testing_support::unstopped(putzer::check_exp_at(c.a, c.eig, f.t, d, f.p));
    ASSERT_TRUE(e);
    const std::size_t n = c.a.rows();
    const std::vector<std::pair<ExprId, double>> base{{f.a, 0.8}, {f.b, -0.45}};
    auto at = [&](double tv) {
      auto env = base;
      env.emplace_back(f.t, tv);
      std::vector<cd> v;
      for (ExprId x : e->entries()) v.push_back(f.value(x, env));
      return v;
    };
    std::vector<cd> av;
    for (ExprId x : c.a.entries()) av.push_back(f.value(x, base));
    const auto zero = at(0.0);
    for (std::size_t i = 0; i < n * n; ++i) EXPECT_NEAR(std::abs(zero[i] - cd(i % (n + 1) == 0 ? 1 : 0)), 0, 1e-12);
    const double t0 = 0.6, h = 1e-5;
    const auto mid = at(t0), up = at(t0 + h), down = at(t0 - h);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const cd deriv = (up[i * n + j] - down[i * n + j]) / (2 * h);
        cd rhs = 0;
        for (std::size_t k = 0; k < n; ++k) rhs += av[i * n + k] * mid[k * n + j];
        EXPECT_NEAR(std::abs(deriv - rhs), 0, 1e-6);
      }
  }
}

std::vector<std::vector<cd>> values(F& f, const Matrix& m, std::vector<std::pair<ExprId, double>> at = {}) {
  std::vector<std::vector<cd>> out(m.rows());
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j) out[i].push_back(f.value(m.at(i, j), at));
  return out;
}

TEST(MatrixExp, RoutesAgreeWithAnIndependentExponential) {
  F f;
  const std::vector<Matrix> cases = {
      f.m(2, 2, {f.n(1), f.n(2), f.n(3), f.n(4)}),
      f.m(2, 2, {f.n(0), f.n(-1), f.n(1), f.n(0)}),
      f.m(3, 3, {f.n(1), f.n(1), f.n(0), f.n(0), f.n(1), f.n(0), f.n(0), f.n(0), f.n(2)}),
      f.m(3, 3, {f.n(3), f.n(1), f.n(0), f.n(-1), f.n(1), f.n(0), f.n(0), f.n(0), f.n(2)}),
      f.m(2, 2, {f.p.rational_i32(1, 2), f.n(0), f.n(0), f.n(-3)}),
  };
  for (const Matrix& a : cases) {
    auto e = matrix_exp::exp(a, f.p);
    ASSERT_TRUE(e) << Matrix::fmt(a, f.p);
    const auto want = reference_expm(values(f, a));
    const auto got = values(f, e->value);
    for (std::size_t i = 0; i < a.rows(); ++i)
      for (std::size_t j = 0; j < a.cols(); ++j)
        EXPECT_NEAR(std::abs(got[i][j] - want[i][j]), 0, 1e-12 * std::max(1.0, std::abs(want[i][j])))
            << Matrix::fmt(a, f.p) << " (" << i << "," << j << ")";
    EXPECT_TRUE(e->side_conditions.empty()) << Matrix::fmt(a, f.p);
  }
  // [[0, 1], [0, 0]] is defective: Putzer's route, no side condition.
  auto nil = matrix_exp::exp(f.m(2, 2, {f.n(0), f.n(1), f.n(0), f.n(0)}), f.p);
  ASSERT_TRUE(nil);
  EXPECT_EQ(nil->value.entries(), (std::vector<ExprId>{f.n(1), f.n(1), f.n(0), f.n(1)}));
  EXPECT_TRUE(nil->side_conditions.empty());
  // Diagonal: exp of each entry, no gate, no condition.
  auto diag = matrix_exp::exp(f.m(2, 2, {f.a, f.n(0), f.n(0), f.b}), f.p);
  ASSERT_TRUE(diag);
  EXPECT_EQ(f.text(diag->value.at(0, 0)), "exp(a)");
  EXPECT_EQ(diag->value.at(0, 1), f.n(0));
  EXPECT_TRUE(diag->side_conditions.empty());
  EXPECT_EQ(matrix_exp::exp(Matrix({}, 0, 0), f.p)->value.rows(), 0u);
  EXPECT_EQ(matrix_exp::exp(f.m(2, 3, std::vector<ExprId>(6, f.n(1))), f.p).error().kind(),
            LinearAlgebraError::Kind::NotSquare);
}

// A symbolic matrix: the answer is checked at sample values against the
// independent exponential, and what it divided by is reported.
TEST(MatrixExp, SymbolicAnswersCarryTheirSideConditions) {
  F f;
  auto e = matrix_exp::exp(f.m(2, 2, {f.a, f.n(1), f.n(0), f.b}), f.p);
  ASSERT_TRUE(e);
  std::vector<ExprId> conds;
  for (const AssumptionFact& c : e->side_conditions) {
    EXPECT_EQ(c.kind, AssumptionFact::NonZero);
    conds.push_back(c.subject);
  }
  ASSERT_FALSE(conds.empty());
  for (auto [av, bv] : std::vector<std::pair<double, double>>{{0.3, -1.1}, {2.0, 0.5}}) {
    const std::vector<std::pair<ExprId, double>> at{{f.a, av}, {f.b, bv}};
    const auto want = reference_expm({{av, 1}, {0, bv}});
    const auto got = values(f, e->value, at);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(std::abs(got[i][j] - want[i][j]), 0, 1e-12);
    // Every recorded condition vanishes where a = b, and not here.
    for (ExprId c : conds) EXPECT_GT(std::abs(f.value(c, at)), 1e-9) << f.text(c);
  }
  for (ExprId c : conds) EXPECT_NEAR(std::abs(f.value(c, {{f.a, 0.7}, {f.b, 0.7}})), 0, 1e-12) << f.text(c);
  // Triangular: the eigenvalues are the diagonal, so the entry below it is
  // exactly 0 and the one condition is the gap a - b itself (its sign
  // follows a - b on both sides of a = b, which no radical of (a - b)^2
  // does).
  EXPECT_EQ(e->value.at(1, 0), f.n(0)) << f.text(e->value.at(1, 0));
  ASSERT_EQ(conds.size(), 1u);
  for (auto [av, bv] : std::vector<std::pair<double, double>>{{0.3, -1.1}, {-0.4, 2.0}})
    EXPECT_NEAR(std::abs(f.value(conds[0], {{f.a, av}, {f.b, bv}}) - (av - bv)), 0, 1e-12) << f.text(conds[0]);

  // Putzer's decider lists gaps with symbols, not numbers.
  matrix_exp::MatrixExpGapDecider d;
  EXPECT_TRUE(d.decide(f.a, f.b, f.p)->first);
  EXPECT_TRUE(d.decide(f.n(1), f.n(2), f.p)->first);
  EXPECT_FALSE(d.decide(f.a, f.a, f.p)->first);
  EXPECT_TRUE(d.decide(f.a, f.b, f.p)->first);
  ASSERT_EQ(d.conditions().size(), 1u);
  EXPECT_NEAR(std::abs(f.value(d.conditions()[0], {{f.a, 2.5}, {f.b, 1.0}}) - 1.5), 0, 1e-15);

  // Denominators with symbols, each once.
  std::vector<ExprId> dens;
  const ExprId inv = f.p.pow(f.p.add({f.a, f.n(1)}), f.n(-1));
  ASSERT_TRUE(
      matrix_exp::symbolic_denominators(f.p, f.p.add({f.p.mul({f.b, inv}), inv, f.p.pow(f.n(3), f.n(-1))}), dens));
  ASSERT_EQ(dens.size(), 1u);
  EXPECT_EQ(dens[0], f.p.add({f.a, f.n(1)}));
}

}  // namespace
}  // namespace tessaryn::matrix_exp_test

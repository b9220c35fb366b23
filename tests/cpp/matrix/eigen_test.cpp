// Characteristic polynomials, eigenvalues, the spectrum check,
// eigenvectors and diagonalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/complex_eval.h"
#include "kernel/display.h"
#include "matrix/det.h"
#include "matrix/eigen.h"
#include "matrix/printed_order.h"
#include "matrix/rational.h"
#include "matrix/spectrum.h"
#include "poly/unipoly.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "matrix/row_reduce.h"
#include "zero_test/zero_test.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"
#include "matrix_rows.h"

namespace tessaryn::eigen_test {
namespace {

using cd = std::complex<double>;

struct F : testing_support::MatrixRows<testing_support::PoolFixture> {
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId d = p.symbol("d", Domain::Real);
  ExprId q(int u, int v) { return p.rational_i32(u, v); }
  // The value of e with the symbols bound to the given values.
  cd value(ExprId e, const std::vector<std::pair<ExprId, double>>& at = {}) {
    complex_eval::Bindings bind;
    for (auto [s, v] : at) bind.insert_or_assign(s, {v, 0.0});
    auto r = complex_eval::eval_complex(e, p, bind);
    EXPECT_TRUE(r) << text(e);
    return r ? cd(r->re, r->im) : cd(NAN, NAN);
  }
  // Integer coefficients (constant term first) of an expression in var.
  std::vector<Integer> coeffs(ExprId e, ExprId var) {
    auto u = poly::UniPoly::from_expr_rational(simplify::simplify_expanded(e, p).value, var, p);
    EXPECT_TRUE(u) << text(e);
    return u ? u->poly.to_integers() : std::vector<Integer>{};
  }
};

std::vector<long> as_longs(const std::vector<Integer>& v) {
  std::vector<long> out;
  for (const Integer& i : v) out.push_back(i.to_i64());
  return out;
}

TEST(CharacteristicPolynomial, FormsAndFreshSymbols) {
  F f;
  // 0x0: the polynomial 1.
  auto empty = eigen::characteristic_polynomial(Matrix({}, 0, 0), f.p);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->first, f.n(1));
  // [[1, 2], [3, 4]]: lambda^2 - 5 lambda - 2, monic in lambda.
  auto cp = eigen::characteristic_polynomial(f.ints({{1, 2}, {3, 4}}), f.p);
  ASSERT_TRUE(cp);
  EXPECT_EQ(as_longs(f.coeffs(cp->first, cp->second)), (std::vector<long>{-2, -5, 1}));
  // Two calls: two symbols with consecutive counter values, the same polynomial otherwise.
  auto again = eigen::characteristic_polynomial(f.ints({{1, 2}, {3, 4}}), f.p);
  ASSERT_TRUE(again);
  EXPECT_NE(again->second, cp->second);
  const std::string name1 = *f.p.symbol_name(cp->second), name2 = *f.p.symbol_name(again->second);
  ASSERT_EQ(name1.rfind("__eigen_lambda_", 0), 0u);
  const uint64_t k1 = std::stoull(name1.substr(15)), k2 = std::stoull(name2.substr(15));
  EXPECT_EQ(k2, k1 + 1);
  EXPECT_EQ(f.p.substitute(cp->first, {{cp->second, again->second}}), again->first);
  // A 2x3 matrix is refused and does not move the counter.
  auto bad = eigen::characteristic_polynomial(f.ints({{1, 2, 3}, {4, 5, 6}}), f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-EIGEN-001");
  auto after = eigen::characteristic_polynomial(f.ints({{7}}), f.p);
  EXPECT_EQ(*f.p.symbol_name(after->second), "__eigen_lambda_" + std::to_string(k2 + 1));
  // A user symbol with the next name is skipped: [[u]] gives lambda - u with
  // lambda another symbol.
  const ExprId user = f.p.symbol("__eigen_lambda_" + std::to_string(k2 + 2), Domain::Complex);
  auto skip = eigen::characteristic_polynomial(f.m({{user}}), f.p);
  ASSERT_TRUE(skip);
  EXPECT_NE(skip->second, user);
  EXPECT_EQ(*f.p.symbol_name(skip->second), "__eigen_lambda_" + std::to_string(k2 + 3));
  const ExprId diff = f.p.add({skip->first, f.p.mul({f.n(-1), f.p.add({skip->second, f.p.mul({f.n(-1), user})})})});
  EXPECT_EQ(zero_test::check_zero(f.p, diff).value(), zero_test::ZeroVerdict::Zero) << f.text(skip->first);
}

TEST(CharacteristicPolynomial, ExactRouteAgreesWithTheDeterminant) {
  // FLINT's polynomial against det(lambda I - M) by cofactor expansion, on
  // random rational matrices up to 5x5.
  F f;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> num(-9, 9), den(1, 4);
  for (int trial = 0; trial < 12; ++trial) {
    const std::size_t n = 1 + trial % 5;
    std::vector<ExprId> e;
    for (std::size_t i = 0; i < n * n; ++i) e.push_back(f.q(num(rng), den(rng)));
    const Matrix m(e, n, n);
    auto cp = eigen::characteristic_polynomial(m, f.p);
    ASSERT_TRUE(cp);
    const ExprId t = f.p.symbol("t", Domain::Complex);
    std::vector<ExprId> shifted;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        shifted.push_back(i == j ? f.p.add({t, f.p.mul({f.n(-1), m.at(i, j)})}) : f.p.mul({f.n(-1), m.at(i, j)}));
    const det::CheckedDet det = det::check_det_cofactor(Matrix(shifted, n, n), f.p);
    ASSERT_TRUE(det.has_value());
    EXPECT_EQ(f.coeffs(f.p.substitute(cp->first, {{cp->second, t}}), t), f.coeffs(*det, t)) << f.text(cp->first);
  }
  // The symbolic route: [[x, 1], [2, x]] gives lambda^2 - 2 x lambda + x^2 - 2.
  auto sym = eigen::characteristic_polynomial(f.m({{f.x, f.n(1)}, {f.n(2), f.x}}), f.p);
  ASSERT_TRUE(sym);
  const ExprId l = sym->second;
  const ExprId expect = f.p.add({f.p.pow(l, f.n(2)), f.p.mul({f.n(-2), f.x, l}), f.p.pow(f.x, f.n(2)), f.n(-2)});
  EXPECT_EQ(zero_test::check_zero(f.p, f.p.add({sym->first, f.p.mul({f.n(-1), expect})})).value(), zero_test::ZeroVerdict::Zero)
      << f.text(sym->first);
}

TEST(CharacteristicPolynomial, StopsOnTheBudget) {
  F f;
  budget::request_cancel();
  auto r = eigen::characteristic_polynomial(f.m({{f.x, f.n(1)}, {f.n(2), f.x}}), f.p);
  budget::clear_cancel();
  auto refusal = budget::take_refusal();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, *r.error().budget_refusal());
}

// Whether each listed eigenvalue is numerically a root of det(zI - M) with
// the right total multiplicity: the list against the roots of the
// characteristic polynomial evaluated at the eigenvalue, and the sum of the
// multiplicities against n.
void expect_roots(F& f, const Matrix& m, const EigenPairs& pairs,
                  const std::vector<std::pair<ExprId, double>>& at = {}) {
  uint64_t total = 0;
  for (const auto& [v, k] : pairs) {
    total += k;
    const cd z = f.value(v, at);
    // det(zI - M) numerically by cofactor expansion in complex doubles (a
    // code path independent of the spectrum check's elimination).
    const std::size_t n = m.rows();
    std::vector<cd> a(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) a[i * n + j] = (i == j ? z : cd(0)) - f.value(m.at(i, j), at);
    std::function<cd(std::vector<std::size_t>, std::vector<std::size_t>)> det = [&](std::vector<std::size_t> rows,
                                                                                    std::vector<std::size_t> cols) {
      if (rows.empty()) return cd(1);
      cd s = 0;
      for (std::size_t k2 = 0; k2 < cols.size(); ++k2) {
        std::vector<std::size_t> r2(rows.begin() + 1, rows.end()), c2 = cols;
        c2.erase(c2.begin() + static_cast<long>(k2));
        s += (k2 % 2 ? -1.0 : 1.0) * a[rows[0] * n + cols[k2]] * det(r2, c2);
      }
      return s;
    };
    std::vector<std::size_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = i;
    EXPECT_LT(std::abs(det(idx, idx)), 1e-8 * (1 + std::pow(std::abs(z), n))) << f.text(v);
  }
  EXPECT_EQ(total, m.rows());
}

TEST(Eigenvalues, ExactRoute) {
  F f;
  struct Case {
    std::vector<std::vector<int>> rows;
    std::vector<uint64_t> mults;
  };
  const std::vector<Case> cases = {
      {{{2, 0}, {0, 1}}, {1, 1}},
      {{{2, 0}, {0, 2}}, {2}},
      {{{0, -1}, {1, 0}}, {1, 1}},
      {{{1, 1}, {1, 0}}, {1, 1}},
      {{{0, 0, -1}, {1, 0, 3}, {0, 1, 0}}, {1, 1, 1}},  // companion of x^3 - 3x + 1 (three real roots)
      {{{0, 0, 2}, {1, 0, 0}, {0, 1, 0}}, {1, 1, 1}},   // companion of x^3 - 2
      {{{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 0, -1}, {0, 0, 1, 0}}, {1, 1, 1, 1}},
      {{{5}}, {1}},
      {{{2, 1, 0}, {0, 2, 0}, {0, 0, 3}}, {2, 1}},
  };
  for (const Case& c : cases) {
    const Matrix m = f.ints(c.rows);
    auto r = eigen::eigenvalues(m, f.p);
    ASSERT_TRUE(r) << Matrix::fmt(m, f.p) << " " << r.error().message();
    std::vector<uint64_t> mults;
    for (auto& pr : *r) mults.push_back(pr.second);
    EXPECT_EQ(mults, c.mults) << Matrix::fmt(m, f.p);
    expect_roots(f, m, *r);
    // Listed by ascending text.
    for (std::size_t i = 1; i < r->size(); ++i)
      EXPECT_FALSE(expr_order::printed_less(f.p, (*r)[i].first, (*r)[i - 1].first));
  }
  // diag(2, 1) lists 1 first.
  auto d = eigen::eigenvalues(f.ints({{2, 0}, {0, 1}}), f.p);
  EXPECT_EQ((*d)[0].first, f.n(1));
  // The trigonometric and the Cardano branches build what they say.
  auto trig = eigen::eigenvalues(f.ints({{0, 0, -1}, {1, 0, 3}, {0, 1, 0}}), f.p);
  for (auto& [v, k] : *trig) EXPECT_NE(f.text(v).find("cos"), std::string::npos) << f.text(v);
  auto card = eigen::eigenvalues(f.ints({{0, 0, 2}, {1, 0, 0}, {0, 1, 0}}), f.p);
  int complex_roots = 0;
  for (auto& [v, k] : *card) complex_roots += std::abs(f.value(v).imag()) > 1e-6;
  EXPECT_EQ(complex_roots, 2);
  // An irreducible quartic: refused with its degree.
  auto quartic = eigen::eigenvalues(f.ints({{0, 0, 0, -2}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), f.p);
  ASSERT_FALSE(quartic);
  EXPECT_EQ(quartic.error().code(), "E-EIGEN-004");
  EXPECT_NE(quartic.error().message().find("degree 4"), std::string::npos);
  // The empty matrix has no eigenvalues.
  auto none = eigen::eigenvalues(Matrix({}, 0, 0), f.p);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Eigenvalues, CubicFormulasOnRandomIrreducibleCubics) {
  // Companion matrices of random cubics: whatever the branch, the three
  // roots are roots (checked numerically) and pass the spectrum check.
  F f;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-20, 20);
  for (int trial = 0; trial < 40; ++trial) {
    const int c0 = coef(rng), c1 = coef(rng), c2 = coef(rng);
    // x^3 + c2 x^2 + c1 x + c0
    const Matrix m = f.ints({{0, 0, -c0}, {1, 0, -c1}, {0, 1, -c2}});
    auto r = eigen::eigenvalues(m, f.p);
    ASSERT_TRUE(r) << c0 << " " << c1 << " " << c2 << ": " << r.error().message();
    expect_roots(f, m, *r);
  }
}

TEST(Eigenvalues, SymbolicRoute) {
  F f;
  // [[a, b], [c, d]]: the trace and discriminant formula, checked at a point.
  const Matrix m = f.m({{f.a, f.b}, {f.c, f.d}});
  auto r = eigen::eigenvalues(m, f.p);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  expect_roots(f, m, *r, {{f.a, 1.5}, {f.b, 0.25}, {f.c, 2.0}, {f.d, -0.75}});
  // A zero discriminant: [[x, 0], [0, x]] gives (x, 2).
  auto twice = eigen::eigenvalues(f.m({{f.x, f.n(0)}, {f.n(0), f.x}}), f.p);
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 1u);
  EXPECT_EQ((*twice)[0].second, 2u);
  EXPECT_EQ((*twice)[0].first, f.x);
  // 3x3: triangular with symbolic diagonal reads the cubic.
  const Matrix t = f.m({{f.x, f.n(1), f.n(0)}, {f.n(0), f.n(2), f.n(0)}, {f.n(0), f.n(0), f.n(3)}});
  auto tr = eigen::eigenvalues(t, f.p);
  ASSERT_TRUE(tr) << tr.error().message();
  expect_roots(f, t, *tr, {{f.x, 0.7}});
  // x*I (3x3): p and q are proved zero, one eigenvalue of multiplicity 3.
  const Matrix s = f.m({{f.x, f.n(0), f.n(0)}, {f.n(0), f.x, f.n(0)}, {f.n(0), f.n(0), f.x}});
  auto triple = eigen::eigenvalues(s, f.p);
  ASSERT_TRUE(triple);
  ASSERT_EQ(triple->size(), 1u);
  EXPECT_EQ((*triple)[0].second, 3u);
  // [x]: its entry, once.
  auto one = eigen::eigenvalues(f.m({{f.x}}), f.p);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].first, f.x);
  EXPECT_EQ((*one)[0].second, 1u);
  // Not square.
  auto ns = eigen::eigenvalues(f.ints({{1, 2}}), f.p);
  ASSERT_FALSE(ns);
  EXPECT_EQ(ns.error().code(), "E-EIGEN-001");
}

TEST(SpectrumCheck, VerdictsAndTheRefusalText) {
  F f;
  const Matrix d12 = f.ints({{1, 0}, {0, 2}});
  auto ok = spectrum::check_spectrum(d12, {f.n(1), f.n(2)}, f.p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, spectrum::SpectrumVerdict::Kind::Confirmed);
  EXPECT_EQ(ok->count, 6u);
  auto empty = spectrum::check_spectrum(Matrix({}, 0, 0), {}, f.p);
  EXPECT_EQ(empty->count, 6u);
  // Wrong length, not square: unchecked.
  EXPECT_EQ(spectrum::check_spectrum(d12, {f.n(1)}, f.p)->kind, spectrum::SpectrumVerdict::Kind::Unchecked);
  EXPECT_EQ(spectrum::check_spectrum(f.ints({{1, 2}}), {f.n(1)}, f.p)->kind,
            spectrum::SpectrumVerdict::Kind::Unchecked);
  // An unevaluable entry: unchecked.
  const ExprId g = f.p.func("undefined_thing", {f.x});
  EXPECT_EQ(spectrum::check_spectrum(f.m({{g}}), {g}, f.p)->kind, spectrum::SpectrumVerdict::Kind::Unchecked);
  // [1, 1] for diag(1, 2): refused at the first point.
  auto bad = spectrum::check_spectrum(d12, {f.n(1), f.n(1)}, f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().z.re, 0.53);
  const std::string text = bad.error().message();
  EXPECT_EQ(text.rfind("the closed-form eigenvalues [1, 1] are not roots of the characteristic polynomial when their "
                       "radicals are read on principal branches: at z = 0.53 + 0.29i, Π(z − λ) = ",
                       0),
            0u)
      << text;
  // P = (z-1)^2 and D = (z-1)(z-2) at z = 0.53 + 0.29i, independently.
  const cd z(0.53, 0.29), P = (z - 1.0) * (z - 1.0), D = (z - 1.0) * (z - 2.0);
  EXPECT_NEAR(bad.error().product.re, P.real(), 1e-15);
  EXPECT_NEAR(bad.error().det.im, D.imag(), 1e-15);
  EXPECT_NE(text.find(" but det(zI − A) = "), std::string::npos);
  // A matrix with the first shift point as eigenvalue gives that point up only.
  const ExprId z0 = f.p.add({f.q(53, 100), f.p.mul({f.q(29, 100), f.p.imaginary_unit()})});
  auto at_point = spectrum::check_spectrum(f.m({{z0}}), {z0}, f.p);
  ASSERT_TRUE(at_point);
  EXPECT_EQ(at_point->count, 4u);
  // Symbols are bound in text order: with b, a, c, only a = 1.7 makes [[a]]'s
  // list [1.7] right for the first set; the second set then refuses.
  const Matrix sym = f.m({{f.b, f.n(0), f.n(0)}, {f.n(0), f.a, f.n(0)}, {f.n(0), f.n(0), f.c}});
  auto bound = spectrum::check_spectrum(sym, {f.q(3, 5), f.q(17, 10), f.q(23, 10)}, f.p);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().z.re, 0.53);  // first point of the second probe set
  // The eigen error that carries the refusal, and its conversion to the
  // linear-algebra family, which carries it on; an error without one
  // gains none.
  const EigenError refused = EigenError::NoClosedForm{2, bad.error()};
  EXPECT_EQ(refused.kind(), EigenError::Kind::NoClosedForm);
  ASSERT_TRUE(refused.get_if<EigenError::NoClosedForm>());
  EXPECT_EQ(refused.get_if<EigenError::NoClosedForm>()->degree, 2u);
  ASSERT_TRUE(refused.spectrum_refusal());
  EXPECT_EQ(refused.spectrum_refusal()->message(), text);
  const LinearAlgebraError onward = LinearAlgebraError::from_eigen(refused);
  EXPECT_EQ(onward.kind(), LinearAlgebraError::Kind::MinpolyFactorDegree);
  EXPECT_EQ(onward.message(), "irreducible factor of degree 2 in minimal polynomial");
  ASSERT_TRUE(onward.spectrum_refusal());
  EXPECT_EQ(onward.spectrum_refusal()->message(), text);
  const LinearAlgebraError plain = LinearAlgebraError::from_eigen(EigenError::NoClosedForm{4});
  EXPECT_EQ(plain.kind(), LinearAlgebraError::Kind::MinpolyFactorDegree);
  EXPECT_EQ(plain.spectrum_refusal(), nullptr);
}

TEST(SpectrumCheck, ShortestDecimals) {
  const std::vector<std::pair<double, std::string>> cases = {
      {2.31, "2.31"}, {-0.43, "-0.43"}, {1.0, "1"}, {0.0, "0"}, {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [v, s] : cases) EXPECT_EQ(spectrum::shortest_decimal(v), s);
}

TEST(Nullspace, PathsAndEdgeCases) {
  F f;
  const auto texts = [&](const std::vector<Matrix>& basis) {
    std::vector<std::string> out;
    for (const Matrix& v : basis) out.push_back(Matrix::fmt(v, f.p));
    return out;
  };
  struct Case {
    Matrix m;
    std::vector<std::string> basis;
  };
  const std::vector<Case> cases = {
      {f.ints({{1, 2}, {3, 4}}), {}},
      {f.ints({{1, 2}, {2, 4}}), {"[[-2], [1]]"}},
      {f.ints({{0, 0}, {3, 6}}), {"[[-6], [3]]"}},
      {f.ints({{1, 2, 3}, {2, 4, 6}, {0, 0, 0}}), {"[[-2], [1], [0]]", "[[-3], [0], [1]]"}},
      {f.ints({{0, 0}, {0, 0}}), {"[[1], [0]]", "[[0], [1]]"}},
      {f.ints({{1, 1, 1}}), {"[[-1], [1], [0]]", "[[-1], [0], [1]]"}},
  };
  for (const Case& c : cases) {
    auto r = linalg::nullspace(c.m, f.p);
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), c.basis) << Matrix::fmt(c.m, f.p);
  }
  // The Gaussian-rational path: [[1 + i, 2], [1, 1 - i]] has the kernel
  // spanned by (-(1 - i), 1) (a 3x3 padding keeps it off the 2x2 form).
  const ExprId i = eigen::imaginary_unit(f.p);
  const ExprId one_i = f.p.add({f.n(1), i}), one_mi = f.p.add({f.n(1), f.p.mul({f.n(-1), i})});
  const Matrix g = f.m({{one_i, f.n(2), f.n(0)}, {f.n(1), one_mi, f.n(0)}, {f.n(0), f.n(0), f.n(1)}});
  auto gr = linalg::nullspace(g, f.p);
  ASSERT_TRUE(gr);
  ASSERT_EQ(gr->size(), 1u);
  for (std::size_t r = 0; r < 3; ++r) {
    cd s = 0;
    for (std::size_t k = 0; k < 3; ++k) s += f.value(g.at(r, k)) * f.value((*gr)[0].at(k, 0));
    EXPECT_LT(std::abs(s), 1e-12);
  }
  EXPECT_NE(Matrix::fmt((*gr)[0], f.p).find("sqrt(-1)"), std::string::npos) << Matrix::fmt((*gr)[0], f.p);
  // The quadratic-field path: A - lambda I for the golden ratio of
  // [[1, 1], [1, 0]] padded to 3x3, lambda written as the eigenvalue code
  // writes it (a product of 1/2 and a sum with sqrt(5)). Exact: the kernel
  // vector has entries a + b sqrt(5) and annihilates the matrix numerically.
  {
    const ExprId r5 = f.p.func("sqrt", {f.n(5)});
    const ExprId phi = f.p.mul({f.q(1, 2), f.p.add({f.n(1), r5})});
    const ExprId neg = f.p.mul({f.n(-1), phi});
    const Matrix a = f.m({{f.p.add({f.n(1), neg}), f.n(1), f.n(0)},
                          {f.n(1), neg, f.n(0)},
                          {f.n(0), f.n(0), f.p.add({f.n(2), neg})}});
    auto qr = eigen::nullspace_basis(a, f.p, false);
    ASSERT_TRUE(qr);
    ASSERT_EQ(qr->size(), 1u);
    for (std::size_t r = 0; r < 3; ++r) {
      cd s = 0;
      for (std::size_t k = 0; k < 3; ++k) s += f.value(a.at(r, k)) * f.value((*qr)[0].at(k, 0));
      EXPECT_LT(std::abs(s), 1e-12);
    }
    EXPECT_EQ(Matrix::fmt((*qr)[0], f.p).find("^-1"), std::string::npos) << Matrix::fmt((*qr)[0], f.p);
  }
  // Symbolic: [[x, x^2], [1, x]] has the kernel (-x, 1).
  const Matrix s = f.m({{f.x, f.p.pow(f.x, f.n(2)), f.n(0)}, {f.n(1), f.x, f.n(0)}, {f.n(0), f.n(0), f.n(0)}});
  auto sr = linalg::nullspace(s, f.p);
  ASSERT_TRUE(sr);
  ASSERT_EQ(sr->size(), 2u);
  for (const Matrix& v : *sr)
    for (std::size_t r = 0; r < 3; ++r) {
      std::vector<ExprId> terms;
      for (std::size_t k = 0; k < 3; ++k) terms.push_back(f.p.mul({s.at(r, k), v.at(k, 0)}));
      EXPECT_EQ(zero_test::check_zero(f.p, f.p.add(terms)).value(), zero_test::ZeroVerdict::Zero);
    }
  // An undecided pivot column: refused, naming the entry.
  const ExprId u = f.p.add({f.p.pow(f.p.func("sin", {f.x}), f.n(2)), f.p.pow(f.p.func("cos", {f.x}), f.n(2)), f.n(-1)});
  auto ur = linalg::nullspace(f.m({{u, f.n(0), f.n(0)}, {f.n(0), f.n(1), f.n(0)}, {f.n(0), f.n(0), f.n(1)}}), f.p);
  ASSERT_FALSE(ur);
  EXPECT_EQ(ur.error().kind(), LinearAlgebraError::Kind::FieldUnsupported);
  const zero_test::ZeroTestDetail* detail = ur.error().undecided();
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->is_determinant);
  EXPECT_NE(detail->text.find("sin(x)"), std::string::npos);
}

TEST(Nullspace, RandomRationalMatricesAreAnnihilated) {
  // Random low-rank rational matrices: every basis vector is annihilated
  // exactly, and rank + nullity = cols.
  F f;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> num(-5, 5), den(1, 3);
  for (int trial = 0; trial < 20; ++trial) {
    const std::size_t r = 2 + trial % 4, c = 2 + (trial * 7) % 5, k = 1 + trial % 3;
    RationalRows left(r, std::vector<Rational>(k)), right(k, std::vector<Rational>(c));
    for (auto& row : left)
      for (auto& v : row) v = Rational(num(rng), den(rng));
    for (auto& row : right)
      for (auto& v : row) v = Rational(num(rng), den(rng));
    RationalRows prod(r, std::vector<Rational>(c));
    for (std::size_t i = 0; i < r; ++i)
      for (std::size_t j = 0; j < c; ++j)
        for (std::size_t l = 0; l < k; ++l) prod[i][j] = prod[i][j] + left[i][l] * right[l][j];
    const Matrix m = matrix::from_rational_rows(prod, c, f.p);
    auto basis = linalg::nullspace(m, f.p);
    ASSERT_TRUE(basis);
    auto rank = linalg::rank(m, f.p);
    EXPECT_EQ(*rank + basis->size(), c);
    for (const Matrix& v : *basis)
      for (std::size_t i = 0; i < r; ++i) {
        Rational s;
        for (std::size_t j = 0; j < c; ++j) s = s + prod[i][j] * *testing_support::unstopped(eigen::check_rational_value(v.at(j, 0), f.p));
        EXPECT_TRUE(s.is_zero());
      }
  }
}

TEST(Nullspace, RationalValuesOfPowersAreAdmitted) {
  F f;
  const auto rational_value = [&](ExprId e) { return testing_support::unstopped(eigen::check_rational_value(e, f.p)); };
  EXPECT_EQ(rational_value(f.p.pow(f.q(2, 3), f.n(3)))->to_string(), "8/27");
  EXPECT_EQ(rational_value(f.p.pow(f.n(0), f.n(0)))->to_string(), "1");
  EXPECT_FALSE(rational_value(f.p.pow(f.n(2), f.n(-1))));
  // (10^100)^(2^31 - 1) would need about 7e11 bits: no value, at once.
  const ExprId big = f.p.integer(*Integer::from_string("1" + std::string(100, '0')));
  EXPECT_FALSE(rational_value(f.p.pow(big, f.p.integer_i64(2147483647))));
  EXPECT_FALSE(rational_value(f.p.pow(f.n(3), f.p.integer_i64(2147483648))));
  EXPECT_FALSE(budget::stopped());
}

TEST(Eigenvectors, TriplesAndDiagonalisation) {
  F f;
  auto t = eigen::eigenvects(f.ints({{2, 0}, {0, 3}}), f.p);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0].value, f.n(2));
  EXPECT_EQ(Matrix::fmt((*t)[0].basis[0], f.p), "[[-1], [0]]");
  EXPECT_EQ(Matrix::fmt((*t)[1].basis[0], f.p), "[[0], [-1]]");
  // Defective: one vector for multiplicity 2.
  auto def = eigen::eigenvects(f.ints({{0, 1}, {0, 0}}), f.p);
  ASSERT_TRUE(def);
  ASSERT_EQ(def->size(), 1u);
  EXPECT_EQ((*def)[0].multiplicity, 2u);
  EXPECT_EQ((*def)[0].basis.size(), 1u);
  auto refused = eigen::diagonalize(f.ints({{1, 1}, {0, 1}}), f.p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-EIGEN-005");
  // Diagonalisable matrices, rational and irrational spectra: M P = P D
  // numerically, and D is diagonal.
  const std::vector<Matrix> ms = {f.ints({{2, 0}, {0, 3}}), f.ints({{0, -1}, {1, 0}}), f.ints({{1, 1}, {1, 0}}),
                                  f.ints({{2, 1, 0}, {1, 2, 0}, {0, 0, 5}}), f.ints({{4, 1, 2}, {0, 3, 1}, {0, 0, 2}}),
                                  f.ints({{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}), f.m({{f.a, f.b}, {f.b, f.a}})};
  for (const Matrix& m : ms) {
    auto r = eigen::diagonalize(m, f.p);
    ASSERT_TRUE(r) << Matrix::fmt(m, f.p) << ": " << r.error().message();
    const std::size_t n = m.rows();
    const std::vector<std::pair<ExprId, double>> at = {{f.a, 1.3}, {f.b, 0.4}};
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < n; ++c) {
        cd lhs = 0, rhs = 0;
        for (std::size_t k = 0; k < n; ++k) {
          lhs += f.value(m.at(i, k), at) * f.value(r->p.at(k, c), at);
          rhs += f.value(r->p.at(i, k), at) * f.value(r->d.at(k, c), at);
        }
        EXPECT_LT(std::abs(lhs - rhs), 1e-9) << Matrix::fmt(m, f.p);
        if (i != c) {
          EXPECT_EQ(r->d.at(i, c), f.n(0));
        }
      }
    // P is invertible: its determinant, numerically, by the rule of Sarrus
    // (or the 2x2 formula).
    const auto P = [&](std::size_t i, std::size_t j) { return f.value(r->p.at(i, j), at); };
    const cd det = n == 2 ? P(0, 0) * P(1, 1) - P(0, 1) * P(1, 0)
                          : P(0, 0) * P(1, 1) * P(2, 2) + P(0, 1) * P(1, 2) * P(2, 0) + P(0, 2) * P(1, 0) * P(2, 1) -
                                P(0, 2) * P(1, 1) * P(2, 0) - P(0, 0) * P(1, 2) * P(2, 1) - P(0, 1) * P(1, 0) * P(2, 2);
    EXPECT_GT(std::abs(det), 1e-9) << Matrix::fmt(m, f.p);
  }
}

TEST(Eigenvectors, SettleFoldsSquaresOfTheImaginaryUnit) {
  F f;
  const ExprId i = eigen::imaginary_unit(f.p);
  const ExprId e = f.p.add({f.p.pow(i, f.n(2)), f.n(1)});
  const auto settle = [&](ExprId x) { return testing_support::unstopped(linalg::check_settle(x, f.p)); };
  EXPECT_EQ(settle(e), f.n(0)) << f.text(settle(e));
  const ExprId g = f.p.mul({f.x, f.p.pow(i, f.n(2))});
  EXPECT_EQ(settle(g), settle(f.p.mul({f.n(-1), f.x})));
}

}  // namespace
}  // namespace tessaryn::eigen_test

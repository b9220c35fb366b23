// The minimal polynomial of a matrix against PARI/GP
// (tests/cpp/nt/reference/minpoly.txt), its refusals and admission; the
// complex MPFR operations.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/display.h"
#include "kernel/pool.h"
#include "modular/minpoly.h"
#include "poly/complex.h"
#include "poly/unipoly.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"

namespace tessaryn::minpoly_complex_test {
namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

Rational rational(const std::string& t) {
  auto parts = split(t, '/');
  Integer n = *Integer::from_string(parts[0]);
  Integer d = parts.size() > 1 ? *Integer::from_string(parts[1]) : Integer(1);
  return Rational(n, d);
}

struct Minpoly : ::testing::Test {
  ExprPool pool;
  Matrix matrix(const std::vector<std::string>& entries, std::size_t n) {
    std::vector<ExprId> ids;
    for (const auto& t : entries) {
      Rational q = rational(t);
      ids.push_back(pool.rational_from_parts(q.num(), q.den()));
    }
    return Matrix(std::move(ids), n, n);
  }
  std::expected<std::pair<ExprId, ExprId>, modular::MinpolyError> run(const Matrix& m) {
    return modular::minimal_polynomial(m, pool, modular::rational_charpoly, modular::exact_zero_test);
  }
  // The coefficients of the answer, made monic.
  std::vector<Rational> monic(std::pair<ExprId, ExprId> r) {
    auto u = poly::UniPoly::from_expr(r.first, r.second, pool);
    EXPECT_TRUE(u);
    std::vector<Integer> c = u->poly.to_integers();
    std::vector<Rational> out;
    for (const Integer& v : c) out.push_back(Rational(v, c.back()));
    return out;
  }
};

TEST_F(Minpoly, AgreesWithPari) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/nt/reference/minpoly.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = split(line, '|');
    const std::size_t n = std::stoul(f[1]);
    auto r = run(matrix(split(f[2], ','), n));
    ASSERT_TRUE(r) << line << ": " << r.error().code();
    std::vector<Rational> expect;
    for (const auto& t : split(f[3], ',')) expect.push_back(rational(t));
    EXPECT_EQ(monic(*r), expect) << line;
    ++cases;
  }
  EXPECT_GE(cases, 10);
}

TEST_F(Minpoly, TheShapesOfTheAnswer) {
  // The identity: lambda - 1; a Jordan block at 0: lambda^2; diag(1/2, 1/2):
  // the primitive 2 lambda - 1.
  for (auto [entries, text] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"1", "0", "0", "1"}, "-1 + L"}, {{"0", "1", "0", "0"}, "L^2"}, {{"1/2", "0", "0", "1/2"}, "-1 + 2L"}}) {
    auto r = run(matrix(entries, 2));
    ASSERT_TRUE(r);
    auto u = poly::UniPoly::from_expr(r->first, r->second, pool);
    std::vector<Integer> c = u->poly.to_integers();
    std::string s;
    for (std::size_t k = 0; k < c.size(); ++k) {
      if (c[k].is_zero()) continue;
      if (!s.empty()) s += " + ";
      if (k == 0 || !c[k].is_one()) s += c[k].to_string();
      if (k >= 1) s += "L";
      if (k >= 2) s += "^" + std::to_string(k);
    }
    EXPECT_EQ(s, text);
    EXPECT_EQ(pool.symbol_name(r->second)->rfind("__eigen_lambda_", 0), 0u);
  }
  // Two calls make two different symbols.
  auto a = run(matrix({"1", "0", "0", "1"}, 2)), b = run(matrix({"1", "0", "0", "1"}, 2));
  EXPECT_NE(a->second, b->second);
}

TEST_F(Minpoly, Refusals) {
  Matrix wide({pool.integer_i32(1), pool.integer_i32(2)}, 1, 2);
  EXPECT_EQ(run(wide).error().code(), "E-LINALG-001");
  // A symbolic entry: no characteristic polynomial here.
  const ExprId x = pool.symbol("x", Domain::Real);
  Matrix sym({x, pool.integer_i32(0), pool.integer_i32(0), x}, 2, 2);
  EXPECT_EQ(run(sym).error().code(), "E-LINALG-001");
  // An undecided zero test ends the search and names the entry. (A matrix
  // of rationals is decided in exact arithmetic; a symbolic one, here with
  // its characteristic polynomial given, goes through the zero test.)
  auto undecided = modular::minimal_polynomial(
      sym, pool,
      [&](const Matrix&, ExprPool& p) -> std::optional<std::pair<ExprId, ExprId>> {
        const ExprId l = p.symbol("l", Domain::Real);
        return std::pair{p.pow(p.add({l, p.integer_i32(-1)}), p.integer_i32(2)), l};
      },
      [](ExprPool&, ExprId) { return modular::Verdict::Undecided; });
  ASSERT_FALSE(undecided);
  EXPECT_EQ(undecided.error().code(), "E-LINALG-007");
  EXPECT_EQ(undecided.error().detail(),
            to_plain_string(pool, rules::simplified(pool.add({x, pool.integer_i32(-1)}), pool)));
  // A characteristic polynomial that is not a polynomial: E-LINALG-004.
  auto bad = modular::minimal_polynomial(
      matrix({"1", "0", "0", "1"}, 2), pool,
      [&](const Matrix&, ExprPool& p) -> std::optional<std::pair<ExprId, ExprId>> {
        const ExprId l = p.symbol("l", Domain::Real);
        return std::pair{p.pow(l, p.integer_i32(-1)), l};
      },
      modular::exact_zero_test);
  EXPECT_EQ(bad.error().code(), "E-LINALG-004");
}

TEST_F(Minpoly, CandidatesAreAdmitted) {
  // diag(1, 1, 2, 2, ..., 12, 12): 2^12 candidates, beyond a step limit of
  // 1000.
  const std::size_t n = 24;
  std::vector<std::string> e(n * n, "0");
  for (std::size_t k = 0; k < n; ++k) e[k * n + k] = std::to_string(k / 2 + 1);
  const Matrix m = matrix(e, n);
  budget::push_budget(budget::Budget{.max_steps = 1000});
  auto r = run(m);
  budget::pop_budget();
  ASSERT_FALSE(r);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code(), "E-BUDGET-002");
  EXPECT_EQ(r.error().kind(), modular::MinpolyError::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *refusal);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

// A stop answers Stopped carrying the thread's refusal, never another kind:
// on the road of exact matrix products, on the symbolic road (the zero test
// decides every entry), and when the characteristic polynomial's callback
// answers nothing because it stopped.
TEST_F(Minpoly, AStopIsTheStoppedValue) {
  const ExprId x = pool.symbol("x", Domain::Real);
  const Matrix jordan = matrix({"2", "1", "0", "0", "2", "0", "0", "0", "3"}, 3);
  const Matrix sym({x, pool.integer_i32(0), pool.integer_i32(0), x}, 2, 2);
  const modular::CharPolyFn given = [&](const Matrix&, ExprPool& p) -> std::optional<std::pair<ExprId, ExprId>> {
    const ExprId l = p.symbol("l", Domain::Real);
    return std::pair{p.pow(p.add({l, p.integer_i32(-1)}), p.integer_i32(2)), l};
  };
  // A callback that polls and finds no characteristic polynomial: a stop is
  // its answer, as rational_charpoly's is.
  const modular::CharPolyFn polling = [](const Matrix&, ExprPool&) -> modular::CheckedCharPoly {
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
    return std::nullopt;
  };
  const modular::ZeroTestFn zero = [](ExprPool&, ExprId) { return modular::Verdict::Zero; };
  using Answer = std::expected<std::pair<ExprId, ExprId>, modular::MinpolyError>;
  const std::vector<std::pair<const char*, std::function<Answer()>>> calls = {
      {"rational", [&] { return run(jordan); }},
      {"symbolic", [&] { return modular::minimal_polynomial(sym, pool, given, zero); }},
      {"callback", [&] { return modular::minimal_polynomial(jordan, pool, polling, modular::exact_zero_test); }},
  };
  // A zero test whose own work stops (under a frame of its own, which the
  // routine's polls do not see) answers the refusal: that is the stop, not
  // an undecided entry.
  const modular::ZeroTestFn stopping = [](ExprPool&, ExprId) -> modular::CheckedVerdict {
    budget::push_budget(budget::Budget{.max_steps = 1});
    budget::CheckResult c;
    while ((c = budget::check())) {
    }
    budget::pop_budget();
    return std::unexpected(c.error());
  };
  const Answer own = modular::minimal_polynomial(sym, pool, given, stopping);
  (void)budget::take_refusal();
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().kind(), modular::MinpolyError::Kind::Stopped) << own.error().code();
  EXPECT_EQ(own.error().code(), "E-BUDGET-002");
  // Unstopped, the first two answer (the callback's refusal is E-LINALG-001).
  ASSERT_TRUE(calls[0].second());
  ASSERT_TRUE(calls[1].second());
  EXPECT_EQ(calls[2].second().error().code(), "E-LINALG-001");
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      stop.begin();
      auto r = call();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_FALSE(r) << name << " " << stop.code;
      ASSERT_TRUE(refusal) << name << " " << stop.code;
      EXPECT_EQ(r.error().kind(), modular::MinpolyError::Kind::Stopped) << name << " " << stop.code;
      ASSERT_NE(r.error().budget_refusal(), nullptr) << name;
      EXPECT_EQ(*r.error().budget_refusal(), *refusal) << name;
      EXPECT_EQ(r.error().code(), stop.code) << name;
    }
  }
  // Under every step limit the rational and the symbolic roads answer their
  // unstopped polynomial (in a fresh variable per call) or the stop carrying
  // the refusal left pending.
  const auto same = [&](const std::pair<ExprId, ExprId>& u, const std::pair<ExprId, ExprId>& v) {
    return monic(u) == monic(v);
  };
  // MinpolyError has no message: the sweep reports its code instead.
  struct Failed {
    modular::MinpolyError e;
    const budget::BudgetError* budget_refusal() const { return e.budget_refusal(); }
    std::string_view code() const { return e.code(); }
    std::string message() const { return std::string(e.code()); }
  };
  for (std::size_t k = 0; k < 2; ++k) {
    const auto call = [&]() -> std::expected<std::pair<ExprId, ExprId>, Failed> {
      auto r = calls[k].second();
      if (!r) return std::unexpected(Failed{r.error()});
      return *r;
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, call, same), 0) << calls[k].first;
  }
}

using complex::Complex;

Complex c(double re, double im, mpfr_prec_t prec = 128) { return Complex{Float(prec, re), Float(prec, im)}; }

TEST(ComplexMpfr, LogarithmsAndPowers) {
  EXPECT_FALSE(complex::log(c(-1, 0)));
  EXPECT_FALSE(complex::log(c(0, 0)));
  auto l = complex::log(c(0, 1));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->re.is_zero());
  Float half_pi(128);
  mpfr_const_pi(half_pi.get(), MPFR_RNDN);
  mpfr_div_2ui(half_pi.get(), half_pi.get(), 1, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(l->im.get(), half_pi.get()), 0);
  EXPECT_EQ(l->im.precision(), 128);
  EXPECT_FALSE(complex::pow(c(0, 0), c(-1, 0)));
  auto one = complex::pow(c(0, 0), c(0, 0));
  EXPECT_EQ(one->re.to_double(), 1.0);
  EXPECT_TRUE(one->im.is_zero());
  auto m1 = complex::pow(c(0, 1), c(2, 0));
  EXPECT_EQ(m1->re.to_double(), -1.0);
  EXPECT_TRUE(m1->im.is_zero());
  EXPECT_FALSE(complex::pow(c(-8, 0), c(1.0 / 3.0, 0)));
  auto inv = complex::pow(c(0, 2), c(-1, 0));  // 1 / (2i) = -i/2
  EXPECT_EQ(inv->re.to_double(), 0.0);
  EXPECT_EQ(inv->im.to_double(), -0.5);
}

TEST(ComplexMpfr, LargeIntegerPowersOnTheUnitCircle) {
  // (cos t + i sin t)^n = cos nt + i sin nt, here for n = 10^6 + 7 at 200
  // bits, against MPFR's cos and sin of n t.
  const mpfr_prec_t prec = 200;
  Float t(prec, 0.001), cs(prec), sn(prec);
  mpfr_sin_cos(sn.get(), cs.get(), t.get(), MPFR_RNDN);
  Complex z{cs, sn};
  const long n = 1000007;
  Complex w{Float(prec, static_cast<double>(n)), Float(prec, 0.0)};
  auto r = complex::pow(z, w);
  ASSERT_TRUE(r);
  Float nt(prec), ec(prec), es(prec);
  mpfr_mul_si(nt.get(), t.get(), n, MPFR_RNDN);
  mpfr_sin_cos(es.get(), ec.get(), nt.get(), MPFR_RNDN);
  Float diff(prec);
  mpfr_sub(diff.get(), r->re.get(), ec.get(), MPFR_RNDN);
  EXPECT_LT(std::abs(diff.to_double()), 1e-50);
  mpfr_sub(diff.get(), r->im.get(), es.get(), MPFR_RNDN);
  EXPECT_LT(std::abs(diff.to_double()), 1e-50);
  // exp(i t) is z itself; a product multiplies the angles.
  auto e = complex::exp(c(0, 0.001, prec));
  mpfr_sub(diff.get(), e.re.get(), cs.get(), MPFR_RNDN);
  EXPECT_LT(std::abs(diff.to_double()), 1e-55);
  auto zz = complex::mul(z, z);
  Float c2(prec), s2(prec), t2(prec);
  mpfr_mul_ui(t2.get(), t.get(), 2, MPFR_RNDN);
  mpfr_sin_cos(s2.get(), c2.get(), t2.get(), MPFR_RNDN);
  mpfr_sub(diff.get(), zz.im.get(), s2.get(), MPFR_RNDN);
  EXPECT_LT(std::abs(diff.to_double()), 1e-55);
}

}  // namespace
}  // namespace tessaryn::minpoly_complex_test

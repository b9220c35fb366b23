// Residue divisors, squarefree factorisations and integral-basis
// denominators against SymPy's values (curves_fixtures.txt, written by
// curves_make.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "integrate/algebraic/curves/integral_basis.h"
#include "integrate/algebraic/curves/residues.h"
#include "support.h"

namespace tessaryn::fixtures_test {
namespace {

// Reads rows of a text fixture file, picked by their leading kind word and cut at semicolons, and
// compares the library's results with the recorded values. Each test loops over the rows of one
// kind, so a new row needs no new code but must keep its kind's field order. Polynomial fields are
// comma-separated rationals from the constant term upwards. Rational data is compared exactly;
// only residues over irrational poles are compared in floating point.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t k = s.find(sep, at);
    out.push_back(s.substr(at, k == std::string::npos ? std::string::npos : k - at));
    // The piece after the last separator is kept even when empty, so fields stay at fixed
    // positions and an empty input gives one empty piece, not none.
    if (k == std::string::npos) break;
    at = k + sep.size();
  }
  return out;
}

std::string strip(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

Rational rat(const std::string& s) {
  Rational r;
  EXPECT_EQ(mpq_set_str(r.get(), strip(s).c_str(), 10), 0) << s;
  // mpq_set_str does not reduce, and GMP's comparisons need canonical form: "2/4" has to become
  // 1/2 here.
  mpq_canonicalize(r.get());
  return r;
}

RatUniPoly poly_of(const std::string& s) {
  RatUniPoly p;
  // A blank field is the zero polynomial; without this return, split would hand rat an empty
  // string, which fails to parse.
  if (strip(s).empty()) return p;
  for (const std::string& c : split(strip(s), ",")) p.push_back(rat(c));
  return qgcd::trimmed(p);
}

std::vector<std::vector<std::string>> fixture_lines(const std::string& kind) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/integrate/algebraic/curves/curves_fixtures.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    // A prefix test; the added space stops a kind from matching a longer word that begins with it.
    if (line.rfind(kind + " ", 0) != 0) continue;
    out.push_back(split(line.substr(kind.size() + 1), ";"));
  }
  // Without a matching row the calling test's loop would pass without checking anything.
  EXPECT_FALSE(out.empty()) << kind;
  return out;
}

TEST(CurveFixtures, SquarefreeFactorisation) {
  for (const auto& f : fixture_lines("sqf")) {
    const RatUniPoly p = poly_of(f[0]);
    std::vector<RatUniPoly> expected;
    for (std::size_t i = 1; i < f.size(); ++i) {
      auto parts = split(strip(f[i]), ":");
      const std::size_t m = std::stoul(parts[1]);
      // The factor of multiplicity m sits at index m - 1, and skipped multiplicities hold the
      // constant 1: multiplicities 1 and 3 give [f1, 1, f3]. m must be at least 1.
      if (expected.size() < m) expected.resize(m, RatUniPoly{Rational(1, 1)});
      expected[m - 1] = poly_of(parts[0]);
    }
    EXPECT_EQ(integral_basis::squarefree_factorization(p), expected) << f[0];
  }
}

TEST(CurveFixtures, IntegralBasisDenominators) {
  for (const auto& f : fixture_lines("basis")) {
    const uint64_t n = std::stoul(strip(f[0]));
    const RatUniPoly a = poly_of(f[1]);
    auto basis = integral_basis::radical_integral_basis(n, a);
    ASSERT_TRUE(basis) << f[1];
    ASSERT_EQ(basis->size(), n);
    for (uint64_t i = 0; i < n; ++i) {
      ASSERT_EQ((*basis)[i].size(), i + 1);
      // Element i stops at y^i, where its coefficient is 1/d_i; the row lists d_0 to d_(n-1) from
      // field 2 on.
      EXPECT_EQ((*basis)[i][i].den, poly_of(f[2 + i])) << "n=" << n << " a=" << f[1] << " i=" << i;
      EXPECT_EQ((*basis)[i][i].num, (RatUniPoly{Rational(1, 1)}));
    }
    // The power-sum test agrees on every row.
    std::vector<RatUniPoly> q(n + 1);
    // Coefficients of y^n - a by power of y; those between stay empty, that is zero. For n = 2
    // this is {-a, 0, 1}.
    q[0] = qgcd::scale(a, Rational(-1, 1));
    q[n] = RatUniPoly{Rational(1, 1)};
    for (uint64_t i = 0; i < n; ++i) EXPECT_TRUE(integral_basis::is_integral(q, (*basis)[i])) << f[1] << " i=" << i;
  }
}

TEST(CurveFixtures, ResidueDivisorsAtRationalPlaces) {
  for (const auto& f : fixture_lines("res")) {
    const RatUniPoly P = poly_of(f[0]);
    std::vector<RatFn> w{curves_test::frac(poly_of(f[1]), poly_of(f[2])),
                         curves_test::frac(poly_of(f[3]), poly_of(f[4]))};
    auto d = residues::residue_divisor(P, w);
    ASSERT_TRUE(d) << f[0];
    EXPECT_TRUE(d->components.empty());
    using Finite = std::tuple<Rational, Rational, Rational>;
    using Inf = std::pair<uint64_t, Rational>;
    std::vector<Finite> want_f, got_f;
    std::vector<Inf> want_i, got_i;
    // An empty list must be skipped, since split would still return one piece, with no v[1] to
    // read.
    if (!strip(f[5]).empty())
      for (const std::string& e : split(strip(f[5]), "|")) {
        auto v = split(e, ",");
        // Entries read "inf, branch, residue" or "x, y, residue".
        if (strip(v[0]) == "inf") want_i.emplace_back(std::stoul(v[1]), rat(v[2]));
        else want_f.emplace_back(rat(v[0]), rat(v[1]), rat(v[2]));
      }
    Rational total;
    for (const ResiduePlace& p : d->places) {
      total += p.residue;
      if (p.at_infinity) got_i.emplace_back(p.branch, p.residue);
      else got_f.emplace_back(p.x, p.y, p.residue);
    }
    // The residues of a differential over all places of a curve sum to zero, so a missed non-zero
    // residue shows up here.
    EXPECT_TRUE(total.is_zero());
    // Finite places are compared in sorted order, so the order of two places over one x does not
    // matter; those at infinity must come in the fixture's order.
    std::sort(want_f.begin(), want_f.end());
    std::sort(got_f.begin(), got_f.end());
    EXPECT_EQ(got_f, want_f) << f[0] << " ; " << f[5];
    EXPECT_EQ(got_i, want_i) << f[0] << " ; " << f[5];
    // The finite places come by ascending x.
    for (std::size_t i = 1; i < d->places.size(); ++i)
      if (!d->places[i].at_infinity) {
        EXPECT_LE(d->places[i - 1].x, d->places[i].x);
      }
  }
}

double at(const RatUniPoly& p, double x) {
  double v = 0;
  // Horner's rule from the top coefficient; the test before the decrement ends the unsigned count
  // at 0 and gives 0 for an empty p.
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + mpq_get_d(p[i].get());
  return v;
}

TEST(CurveFixtures, ComponentsOverIrrationalPoles) {
  // SymPy's residues at (theta, +-sqrt(P(theta))) for the real roots theta
  // of quadratic factors of the denominator, against ra(theta) + eta rb(theta).
  for (const auto& f : fixture_lines("comp")) {
    const RatUniPoly P = poly_of(f[0]);
    std::vector<RatFn> w{curves_test::frac(poly_of(f[1]), poly_of(f[2])),
                         curves_test::frac(poly_of(f[3]), poly_of(f[4]))};
    auto d = residues::residue_divisor(P, w);
    ASSERT_TRUE(d) << f[0];
    for (const ResiduePlace& p : d->places) EXPECT_TRUE(p.at_infinity);  // no rational finite pole
    EXPECT_EQ(d->components.size(), 2u);
    int matched = 0;
    for (const std::string& e : split(strip(f[5]), "|")) {
      auto v = split(e, ",");
      const double theta = std::stod(v[0]), eta = std::stod(v[1]), res = std::stod(v[2]);
      for (const residues::AlgebraicResidue& c : d->components) {
        // An entry belongs to the component whose m vanishes at theta, up to rounding.
        if (std::abs(at(c.m, theta)) > 1e-9) continue;
        ++matched;
        EXPECT_NEAR(at(c.ra, theta) + eta * at(c.rb, theta), res, 1e-9 * (1 + std::abs(res))) << f[0];
      }
    }
    // 2 components times 2 roots times 2 signs of eta; an entry that met no component would
    // otherwise go unnoticed.
    EXPECT_EQ(matched, 8) << f[0];
  }
}

}  // namespace
}  // namespace tessaryn::fixtures_test

// Gaussian-rational numbers and polynomials: division, normal forms,
// division with remainder, Taylor coefficients and truncated series.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/panic.h"
#include "poly/gauss.h"

namespace tessaryn::gauss::gauss_test {
namespace {

GaussRational g(long re, long im = 0, long den = 1) { return {Rational(re, den), Rational(im, den)}; }
GaussPoly P(std::initializer_list<GaussRational> c) { return GaussPoly(c); }

TEST(Gauss, DivisionAndItsRefusal) {
  // 1 / i = -i; (3 + 4i) / (1 + 2i) = (11 - 2i) / 5.
  EXPECT_EQ(*div(g(1), g(0, 1)), g(0, -1));
  EXPECT_EQ(*div(g(3, 4), g(1, 2)), (GaussRational{Rational(11, 5), Rational(-2, 5)}));
  EXPECT_FALSE(div(g(1, 1), g(0)).has_value());
  // Division undoes multiplication on random values.
  std::mt19937 rng(5);
  std::uniform_int_distribution<long> d(-40, 40);
  for (int i = 0; i < 200; ++i) {
    const GaussRational a = g(d(rng), d(rng), 1 + (d(rng) & 7)), b = g(d(rng), d(rng), 3);
    if (b.is_zero()) continue;
    EXPECT_EQ(*div(mul(a, b), b), a);
  }
}

TEST(Gauss, NormalFormsAndPowers) {
  EXPECT_EQ(trim_poly({}), P({g(0)}));
  EXPECT_EQ(trim_poly(P({g(1), g(0), g(0)})), P({g(1)}));
  EXPECT_EQ(trim_poly(P({g(0), g(0)})), P({g(0)}));
  EXPECT_EQ(linear_factor(g(1, 2)), P({g(-1, -2), g(1)}));
  // (x - i)^2 = x^2 - 2ix - 1.
  EXPECT_EQ(poly_pow(P({g(0, -1), g(1)}), 2), P({g(-1), g(0, -2), g(1)}));
  EXPECT_EQ(poly_pow(P({g(2), g(3)}), 0), P({g(1)}));
  // (x + 1)^5 has the binomial coefficients.
  EXPECT_EQ(poly_pow(P({g(1), g(1)}), 5), P({g(1), g(5), g(10), g(10), g(5), g(1)}));
  EXPECT_EQ(poly_mul({}, P({g(1)})), P({g(0)}));
}

TEST(Gauss, DivisionWithRemainder) {
  struct Case {
    GaussPoly f, g, q, r;
  };
  const Case cases[] = {
      {P({g(1), g(0), g(1)}), P({g(0, -1), g(1)}), P({g(0, 1), g(1)}), P({g(0)})},  // x^2+1 by x-i
      {P({g(5)}), P({g(-1), g(1)}), {}, P({g(5)})},                                  // degree too low
      {P({g(2), g(2)}), P({g(2)}), P({g(1), g(1)}), P({g(0)})},                       // by a constant
  };
  for (const Case& c : cases) {
    auto [q, r] = poly_divrem(c.f, c.g);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(r, c.r);
  }
  // f = q g + r with deg r < deg g on random Gaussian polynomials.
  std::mt19937 rng(9);
  std::uniform_int_distribution<long> d(-9, 9);
  for (int t = 0; t < 50; ++t) {
    GaussPoly f, h;
    for (int i = 0; i < 7; ++i) f.push_back(g(d(rng), d(rng), 2));
    for (int i = 0; i < 3; ++i) h.push_back(g(d(rng), d(rng)));
    h.push_back(g(1 + (d(rng) & 3), d(rng)));
    auto [q, r] = poly_divrem(f, h);
    GaussPoly back = poly_mul(q, h);
    back.resize(std::max(back.size(), r.size()));
    for (std::size_t i = 0; i < r.size(); ++i) back[i] = back[i] + r[i];
    EXPECT_EQ(trim_poly(back), trim_poly(f));
    EXPECT_LT(r.size(), h.size());
  }
  EXPECT_THROW(poly_divrem(P({g(1)}), P({g(0)})), InternalFailure);
}

TEST(Gauss, EvaluationTaylorAndSeries) {
  // x^2 + 1 vanishes at i; Taylor coefficients of x^2 at 1 are 1, 2, 1.
  EXPECT_TRUE(poly_eval(P({g(1), g(0), g(1)}), g(0, 1)).is_zero());
  EXPECT_EQ(taylor_coeffs(P({g(0), g(0), g(1)}), g(1), 2), P({g(1), g(2), g(1)}));
  EXPECT_EQ(taylor_coeffs(P({g(0), g(0), g(1)}), g(1), 0), P({g(1)}));
  // The Taylor coefficients of a polynomial at p reproduce its values near p:
  // a(p + h) = sum t_k h^k for h = 1/3 + i.
  const GaussPoly a = P({g(2, 1), g(-1), g(0, 3), g(4, -1)});
  const GaussRational p = g(1, -2), h{Rational(1, 3), Rational(1, 1)};
  const GaussPoly t = taylor_coeffs(a, p, 3);
  GaussRational sum, hp = GaussRational::one();
  for (const GaussRational& c : t) {
    sum = sum + mul(c, hp);
    hp = mul(hp, h);
  }
  EXPECT_EQ(sum, poly_eval(a, p + h));
  EXPECT_TRUE(poly_derivative(P({g(7)})).empty());

  EXPECT_EQ(*series_inverse(P({g(1), g(-1)})), P({g(1), g(1)}));
  EXPECT_FALSE(series_inverse(P({g(0), g(1)})).has_value());
  EXPECT_FALSE(series_inverse({}).has_value());
  EXPECT_EQ(*series_inverse(P({g(2)})), (GaussPoly{GaussRational{Rational(1, 2), Rational()}}));
  EXPECT_EQ(series_mul(P({g(1), g(1)}), P({g(1), g(1), g(1)})), P({g(1), g(2), g(2)}));
  // c * c^-1 = 1 to the series' length.
  const GaussPoly c = P({g(3, 1), g(0, 2), g(-1), g(5, 5)});
  const GaussPoly one = series_mul(c, *series_inverse(c));
  EXPECT_EQ(one, P({g(1), g(0), g(0), g(0)}));
}

}  // namespace
}  // namespace tessaryn::gauss::gauss_test

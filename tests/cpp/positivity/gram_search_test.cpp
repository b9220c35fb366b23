#include "positivity/gram_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "../support/budget_stops.h"
#include "positivity/sdp.h"

namespace tessaryn::positivity::gram_search_test {
namespace {

using testing_support::unstopped;

Rational q(long a, long b = 1) { return Rational(a, b); }

RatPoly P(std::size_t n, std::vector<std::pair<Rational, Exponents>> t) {
  std::vector<groebner::GbTerm> terms;
  for (auto& [c, e] : t) terms.push_back({e, c});
  return RatPoly::from_terms(n, std::move(terms));
}

RatPoly pw(const RatPoly& a, uint32_t k) { return *RatPoly::pow(a, k); }
RatPoly mulp(const RatPoly& a, const RatPoly& b) { return *RatPoly::mul(a, b); }

bool contains(const std::vector<std::string>& trail, const std::string& s) {
  for (const auto& l : trail)
    if (l.find(s) != std::string::npos) return true;
  return false;
}

TEST(RationalApproximation, ContinuedFractionTable) {
  struct Case {
    uint64_t d;
    double x;
    std::optional<Rational> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {1, 0.9, q(1)},
      {4, 0.3333333, q(1, 3)},
      {1, -2.7, q(-3)},
      {65536, 0.1, q(1, 10)},
      {1000, M_PI, q(355, 113)},
      {65536, 0.0, q(0)},
      {16, -0.75, q(-3, 4)},
      {65536, std::nan(""), std::nullopt},
      {65536, inf, std::nullopt},
      {65536, -inf, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = rational_approximation(c.d, c.x);
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.x;
    if (r) EXPECT_EQ(*r, *c.want) << c.x << " at " << c.d;
  }
}

TEST(RationalToDouble, RoundsToNearest) {
  EXPECT_EQ(to_double(q(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(to_double(q(-1, 3)), -1.0 / 3.0);
  EXPECT_EQ(to_double(q(2, 3)), 2.0 / 3.0);  // truncation would give the double below
  EXPECT_EQ(to_double(q(7)), 7.0);
}

TEST(Jacobi, DiagonalTwoByTwoAndRandom) {
  auto d = sdp::jacobi_eigen({{3, 0, 0}, {0, -1, 0}, {0, 0, 2}});
  EXPECT_EQ(d.values, (std::vector<double>{3, -1, 2}));
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(d.vectors[i][j], i == j ? 1.0 : 0.0);
  auto e = sdp::jacobi_eigen({{2, 1}, {1, 2}});
  EXPECT_NEAR(e.values[0], 1.0, 1e-15);
  EXPECT_NEAR(e.values[1], 3.0, 1e-15);
  EXPECT_NEAR(e.vectors[0][0], -e.vectors[0][1], 1e-15);  // (1, −1)/√2 belongs to 1
  // A random symmetric 6 × 6: A·v = λ·v and orthonormal vectors.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3, 3);
  sdp::DMatrix a(6, std::vector<double>(6));
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = i; j < 6; ++j) a[i][j] = a[j][i] = u(rng);
  auto r = sdp::jacobi_eigen(a);
  for (std::size_t k = 0; k < 6; ++k) {
    for (std::size_t i = 0; i < 6; ++i) {
      double av = 0;
      for (std::size_t j = 0; j < 6; ++j) av += a[i][j] * r.vectors[k][j];
      EXPECT_NEAR(av, r.values[k] * r.vectors[k][i], 1e-10);
    }
    for (std::size_t l = 0; l < 6; ++l) {
      double dot = 0;
      for (std::size_t i = 0; i < 6; ++i) dot += r.vectors[k][i] * r.vectors[l][i];
      EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
    }
  }
}

TEST(ProjectPsd, ClipsAtTheFloor) {
  auto z = sdp::project_psd({{1, 0}, {0, -1}}, 0.0);
  EXPECT_EQ(z, (sdp::DMatrix{{1, 0}, {0, 0}}));
  auto f = sdp::project_psd({{1, 0}, {0, -1}}, 0.3);
  EXPECT_EQ(f, (sdp::DMatrix{{1, 0}, {0, 0.3}}));
  const sdp::DMatrix psd{{2, 1}, {1, 2}};
  auto same = sdp::project_psd(psd, 0.0);
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(same[i][j], psd[i][j], 1e-14);
  // [[1, 2], [2, 1]] has eigenvalues 3 and −1: the projection is 3·vvᵀ.
  auto c = sdp::project_psd({{1, 2}, {2, 1}}, 0.0);
  EXPECT_NEAR(c[0][0], 1.5, 1e-14);
  EXPECT_NEAR(c[0][1], 1.5, 1e-14);
  EXPECT_EQ(sdp::min_eigenvalue({}), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(sdp::min_eigenvalue({{1, 2}, {2, 1}}), -1.0, 1e-14);
}

TEST(NearKernel, OrderByAbsoluteValue) {
  EXPECT_EQ(sdp::abs_order({3, -1, 0.5, -0.5}), (std::vector<std::size_t>{2, 3, 1, 0}));
  auto k = sdp::near_kernel({{3, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, -0.5}}, 2);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(k[1], (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(sdp::near_kernel({{1, 0}, {0, 2}}, 5).size(), 2u);
  const std::vector<std::vector<double>> vecs{{1, 0}, {0, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(sdp::smallest_eigenvectors({2, 3, 1, 0}, vecs, 2), (std::vector<std::vector<double>>{{2, 2}, {3, 3}}));
  EXPECT_EQ(sdp::smallest_eigenvectors({2, 3, 1, 0}, vecs, 9).size(), 4u);
}

TEST(HalfNewton, BoundThenPolytope) {
  // Support of x⁴y² + x²y⁴ + 1 (Motzkin's without the middle term).
  const std::vector<Exponents> support{{4, 2}, {2, 4}, {0, 0}};
  const auto kept = unstopped(gram::half_newton_filter(gram::monomials_up_to(2, 3), 2, {4, 4}, support));
  EXPECT_EQ(kept, (std::vector<Exponents>{{0, 0}, {1, 1}, {1, 2}, {2, 1}}));
  EXPECT_EQ(psd::exponent_column({{1, 2}, {3, 4}}, 1), (std::vector<Rational>{q(2), q(4)}));
}

TEST(Candidates, SingularFamilyAndDeterminism) {
  // A zero direction: every affine projection fails and back-substitution
  // skips every candidate.
  const sdp::DMatrix base{{1, 0}, {0, -1}};
  auto none = unstopped(sdp::candidates(base, {sdp::DMatrix{{0, 0}, {0, 0}}}));
  ASSERT_EQ(none.size(), 9u);
  for (const auto& c : none) EXPECT_FALSE(c.params.has_value());
  // diag(1, −1) + t·diag(0, 1) is PSD for t ≥ 1: the best candidate is.
  auto a = unstopped(sdp::candidates(base, {sdp::DMatrix{{0, 0}, {0, 1}}}));
  auto b = unstopped(sdp::candidates(base, {sdp::DMatrix{{0, 0}, {0, 1}}}));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].score, b[i].score);
    EXPECT_EQ(a[i].params, b[i].params);
  }
  ASSERT_TRUE(a[0].params.has_value());
  EXPECT_GE((*a[0].params)[0], 1.0 - 1e-9);
  EXPECT_GE(a[0].score, -1e-9);
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_LE(a[i].score, a[i - 1].score);
}

// A stop of the numeric search is its answer: the refusal, the one left
// pending, not the candidates it had so far.
TEST(Candidates, AStopIsTheRefusal) {
  const sdp::DMatrix base{{1, 0}, {0, -1}};
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    (void)budget::take_refusal();
    way.begin();
    auto got = sdp::candidates(base, {sdp::DMatrix{{0, 0}, {0, 1}}});
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(got) << way.code;
    EXPECT_EQ(got.error().code(), way.code);
    ASSERT_TRUE(pending);
    EXPECT_EQ(got.error(), *pending);
  }
}

TEST(SolveAffine, Table) {
  using linalg::solve_affine;
  auto one = unstopped(solve_affine({{q(1), q(1)}}, {q(2)}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->particular, (std::vector<Rational>{q(2), q(0)}));
  EXPECT_EQ(one->kernel, (std::vector<std::vector<Rational>>{{q(-1), q(1)}}));
  EXPECT_FALSE(unstopped(solve_affine({{q(1), q(1)}, {q(2), q(2)}}, {q(1), q(3)})));
  auto dup = unstopped(solve_affine({{q(1), q(1)}, {q(2), q(2)}}, {q(1), q(2)}));
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->particular, (std::vector<Rational>{q(1), q(0)}));
  EXPECT_EQ(dup->kernel, (std::vector<std::vector<Rational>>{{q(-1), q(1)}}));
  // First column zero: its unknown is free.
  auto free0 = unstopped(solve_affine({{q(0), q(2), q(4)}}, {q(6)}));
  ASSERT_TRUE(free0);
  EXPECT_EQ(free0->particular, (std::vector<Rational>{q(0), q(3), q(0)}));
  EXPECT_EQ(free0->kernel, (std::vector<std::vector<Rational>>{{q(1), q(0), q(0)}, {q(0), q(-2), q(1)}}));
  // Rational entries; rows beyond b do not take part.
  auto frac = unstopped(solve_affine({{q(1, 2), q(1, 3)}, {q(1, 4), q(-1)}, {q(5), q(5)}}, {q(1), q(2)}));
  ASSERT_TRUE(frac);
  EXPECT_TRUE(frac->kernel.empty());
  EXPECT_EQ(q(1, 2) * frac->particular[0] + q(1, 3) * frac->particular[1], q(1));
  EXPECT_EQ(q(1, 4) * frac->particular[0] - frac->particular[1], q(2));
  auto empty = unstopped(solve_affine({}, {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->particular.empty() && empty->kernel.empty());
}

TEST(ExactDecomposition, ChecksTheSquaresAgainstTheTarget) {
  // p = x² + 2xy + 2y² over the basis (y, x).
  const RatPoly p = P(2, {{q(1), {2, 0}}, {q(2), {1, 1}}, {q(2), {0, 2}}});
  const std::vector<Exponents> basis{{0, 1}, {1, 0}};
  psd::GramFamily good{{{q(2), q(1)}, {q(1), q(1)}}, {}};
  auto sq = unstopped(psd::exact_decomposition(p, basis, good, {}));
  ASSERT_TRUE(sq);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq, 2)), p);
  psd::GramFamily wrong{{{q(1), q(1)}, {q(1), q(1)}}, {}};
  EXPECT_FALSE(unstopped(psd::exact_decomposition(p, basis, wrong, {})));
  psd::GramFamily negative{{{q(-1), q(0)}, {q(0), q(1)}}, {}};
  EXPECT_FALSE(unstopped(psd::exact_decomposition(p, basis, negative, {})));
  // Extra parameters beyond the directions are ignored.
  psd::GramFamily dir{{{q(2), q(0)}, {q(0), q(1)}}, {{{q(0), q(1)}, {q(1), q(0)}}}};
  EXPECT_TRUE(unstopped(psd::exact_decomposition(p, basis, dir, {q(1), q(7)})));
  auto zero = unstopped(psd::exact_decomposition(RatPoly(2), basis, psd::GramFamily{{{q(0), q(0)}, {q(0), q(0)}}, {}}, {}));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  // Packing round trip.
  const psd::RatMatrix m{{q(1), q(2), q(3)}, {q(2), q(4), q(5)}, {q(3), q(5), q(6)}};
  EXPECT_EQ(psd::pack_upper(m), (std::vector<Rational>{q(1), q(2), q(3), q(4), q(5), q(6)}));
  EXPECT_EQ(psd::unpack_symmetric(3, psd::pack_upper(m)), m);
}

TEST(Symmetry, ActionsAndAverages) {
  const std::vector<Exponents> basis{{0, 0}, {0, 1}, {1, 0}};  // 1, y, x over (x, y)
  auto swap = psd::symmetry_action(basis, {{1, 0}, {false, false}});
  ASSERT_TRUE(swap);
  EXPECT_EQ(*swap, (std::vector<std::pair<std::size_t, int>>{{0, 1}, {2, 1}, {1, 1}}));
  auto flip = psd::symmetry_action(basis, {{0, 1}, {true, false}});
  ASSERT_TRUE(flip);
  EXPECT_EQ(*flip, (std::vector<std::pair<std::size_t, int>>{{0, 1}, {1, 1}, {2, -1}}));
  EXPECT_EQ(psd::signed_permute_monomial({3, 1}, {{1, 0}, {true, true}}), (std::pair<Exponents, int>{{1, 3}, 1}));
  // x⁴ + y⁴ + x²y² is invariant under swap and both sign flips: 8 symmetries.
  const RatPoly p = P(2, {{q(1), {4, 0}}, {q(1), {0, 4}}, {q(1), {2, 2}}});
  EXPECT_EQ(unstopped(psd::symmetries_of(p)).size(), 8u);
  const RatPoly asym = P(2, {{q(1), {4, 0}}, {q(2), {0, 4}}, {q(1), {1, 1}}});
  EXPECT_EQ(unstopped(psd::symmetries_of(asym)).size(), 2u);  // identity and (x, y) ↦ (−x, −y)
  // The average over {identity, swap} of a matrix on (1, y, x).
  const psd::RatMatrix g{{q(1), q(2), q(0)}, {q(2), q(3), q(4)}, {q(0), q(4), q(5)}};
  auto avg = psd::average_over_symmetries(g, {{{0, 1}, {1, 1}, {2, 1}}, *swap});
  EXPECT_EQ(avg, (psd::RatMatrix{{q(1), q(1), q(1)}, {q(1), q(4), q(4)}, {q(1), q(4), q(4)}}));
}

TEST(FullGramSearch, TraceLinesAndResults) {
  {
    // x² + y²: no free parameter, G₀ = identity, no "searching" line.
    std::vector<std::string> trail;
    auto sq = unstopped(psd::full_gram_search(P(2, {{q(1), {2, 0}}, {q(1), {0, 2}}}), 1, trail));
    ASSERT_TRUE(sq);
    EXPECT_EQ(sq->size(), 2u);
    for (const auto& s : *sq) EXPECT_EQ(s.w, q(1));
    EXPECT_TRUE(trail.empty());
  }
  {
    // (x² − y²)²: one parameter over y², xy, x².
    const RatPoly p = pw(P(2, {{q(1), {2, 0}}, {q(-1), {0, 2}}}), 2);
    std::vector<std::string> trail;
    auto sq = unstopped(psd::full_gram_search(p, 2, trail));
    ASSERT_TRUE(sq);
    EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq, 2)), p);
    EXPECT_EQ(trail, (std::vector<std::string>{
                         "PSD Gram search: searching a 1-parameter affine family over a 3-monomial basis"}));
  }
  {
    // (1 + x² + y² + z²)⁴: 35 monomials, 630 entries, 165 products.
    const RatPoly p = pw(P(3, {{q(1), {0, 0, 0}}, {q(1), {2, 0, 0}}, {q(1), {0, 2, 0}}, {q(1), {0, 0, 2}}}), 4);
    std::vector<std::string> trail;
    EXPECT_FALSE(unstopped(psd::full_gram_search(p, 4, trail)));
    EXPECT_EQ(trail, (std::vector<std::string>{
                         "PSD Gram search: NOT SEARCHED — the affine Gram family over this 35-monomial basis has at "
                         "least 465 free parameters, above the numeric-search ceiling of 200; no search was "
                         "attempted at this basis, so this is a budget that fired, not a search that came up "
                         "empty"}));
  }
  {
    // x⁴ + x: the basis shrinks to x, x², and x is no product: inconsistent.
    std::vector<std::string> trail;
    EXPECT_FALSE(unstopped(psd::full_gram_search(P(1, {{q(1), {4}}, {q(1), {1}}}), 2, trail)));
    EXPECT_EQ(trail, (std::vector<std::string>{"half-Newton-polytope reduction: 3 → 2 monomials in the Gram basis"}));
  }
}

TEST(FullGramSearch, CertifiesWhatTheDiagonallyDominantConeMisses) {
  // (x + y + z)² + (x² + y² + z²)/10: the Gram matrix J + I/10 is far from
  // diagonally dominant.
  const RatPoly l = P(3, {{q(1), {1, 0, 0}}, {q(1), {0, 1, 0}}, {q(1), {0, 0, 1}}});
  const RatPoly p = RatPoly::add(pw(l, 2), P(3, {{q(1, 10), {2, 0, 0}}, {q(1, 10), {0, 2, 0}}, {q(1, 10), {0, 0, 2}}}));
  EXPECT_FALSE(unstopped(gram::diagonally_dominant_search(p, 1)));
  std::vector<std::string> trail;
  auto sq = unstopped(psd::full_gram_search(p, 1, trail));
  ASSERT_TRUE(sq);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq, 3)), p);
  // A sum of two squares of quadratics in two variables (rank 2 on six
  // monomials), searched over a 6-parameter family.
  const RatPoly a = P(2, {{q(1), {2, 0}}, {q(1), {1, 1}}, {q(1), {0, 2}}, {q(1), {1, 0}}, {q(1), {0, 0}}});
  const RatPoly b = P(2, {{q(1), {1, 1}}, {q(-1), {0, 1}}, {q(2), {0, 0}}});
  const RatPoly p2 = RatPoly::add(pw(a, 2), pw(b, 2));
  std::vector<std::string> trail2;
  auto sq2 = unstopped(psd::full_gram_search(p2, 2, trail2));
  ASSERT_TRUE(sq2);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq2, 2)), p2);
  EXPECT_TRUE(contains(trail2, "PSD Gram search: searching a 6-parameter affine family over a 6-monomial basis"));
}

TEST(KernelReduction, CutsTheFamilyDownToTheFaceOfAZero) {
  // p = (x − 1)²·(x⁶ + x⁴ + x² + 1) vanishes at x = 1, so every PSD Gram
  // matrix over 1, x, …, x⁴ has (1, 1, 1, 1, 1) in its kernel. A numeric
  // matrix with that near-kernel vector (I − J/5) cuts the 6-parameter
  // family to a 3-parameter face, where the search succeeds.
  const RatPoly xm1 = P(1, {{q(1), {1}}, {q(-1), {0}}});
  const RatPoly p = mulp(pw(xm1, 2), P(1, {{q(1), {6}}, {q(1), {4}}, {q(1), {2}}, {q(1), {0}}}));
  const std::vector<Exponents> basis{{0}, {1}, {2}, {3}, {4}};
  // The family from the coefficient equations, as the full search builds it.
  std::vector<std::vector<Rational>> rows;
  std::vector<Rational> rhs;
  for (uint32_t deg = 0; deg <= 8; ++deg) {
    std::vector<Rational> row(15);
    std::size_t k = 0;
    for (uint32_t i = 0; i < 5; ++i)
      for (uint32_t j = i; j < 5; ++j, ++k)
        if (i + j == deg) row[k] = q(i == j ? 1 : 2);
    rows.push_back(row);
    Rational c;
    for (const auto& t : p.terms())
      if (t.exp[0] == deg) c = t.coeff;
    rhs.push_back(c);
  }
  auto sol = unstopped(linalg::solve_affine(rows, rhs));
  ASSERT_TRUE(sol);
  ASSERT_EQ(sol->kernel.size(), 6u);
  psd::GramFamily fam{psd::unpack_symmetric(5, sol->particular), {}};
  for (const auto& v : sol->kernel) fam.directions.push_back(psd::unpack_symmetric(5, v));
  sdp::DMatrix m(5, std::vector<double>(5, -0.2));
  for (std::size_t i = 0; i < 5; ++i) m[i][i] = 0.8;
  std::vector<std::string> trail;
  auto sq = unstopped(psd::kernel_reduction(p, basis, fam, {m}, trail));
  ASSERT_TRUE(sq);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq, 1)), p);
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail[0], "PSD Gram search: searching a 3-parameter affine family over a 5-monomial basis");
  // Without a usable kernel vector (the identity's eigenvectors are unit
  // vectors, which no PSD Gram matrix of p annihilates) nothing is found.
  sdp::DMatrix id(5, std::vector<double>(5, 0.0));
  for (std::size_t i = 0; i < 5; ++i) id[i][i] = 1.0;
  std::vector<std::string> none_trail;
  EXPECT_FALSE(unstopped(psd::kernel_reduction(p, basis, fam, {id}, none_trail)));
}

// The affine Gram family of p over the basis, as the full search builds it.
psd::GramFamily family_of(const RatPoly& p, const std::vector<Exponents>& basis) {
  const std::size_t n = basis.size();
  std::map<Exponents, std::vector<std::pair<std::size_t, Rational>>> prods;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j, ++k) {
      Exponents e(basis[i].size());
      for (std::size_t l = 0; l < e.size(); ++l) e[l] = basis[i][l] + basis[j][l];
      prods[e].push_back({k, q(i == j ? 1 : 2)});
    }
  std::vector<std::vector<Rational>> rows;
  std::vector<Rational> rhs;
  for (const auto& [e, list] : prods) {
    std::vector<Rational> row(k);
    for (const auto& [idx, c] : list) row[idx] = c;
    rows.push_back(row);
    Rational c;
    for (const auto& t : p.terms())
      if (t.exp == e) c = t.coeff;
    rhs.push_back(c);
  }
  auto sol = unstopped(linalg::solve_affine(rows, rhs));
  EXPECT_TRUE(sol.has_value());
  psd::GramFamily fam{psd::unpack_symmetric(n, sol->particular), {}};
  for (const auto& v : sol->kernel) fam.directions.push_back(psd::unpack_symmetric(n, v));
  return fam;
}

TEST(SymmetryReduction, AveragesOverTheSignFlipAndGates) {
  // (1 + x²)¹⁵ over 1, x, …, x¹⁵: 136 entries, 31 products, 105 directions;
  // x ↦ −x is a symmetry, and the averaged family is about half as large.
  const RatPoly p = pw(P(1, {{q(1), {2}}, {q(1), {0}}}), 15);
  std::vector<Exponents> basis;
  for (uint32_t i = 0; i <= 15; ++i) basis.push_back({i});
  const psd::GramFamily fam = family_of(p, basis);
  ASSERT_EQ(fam.directions.size(), 105u);
  std::vector<std::string> trail;
  auto sq = unstopped(psd::symmetry_reduction(p, basis, fam, trail));
  ASSERT_TRUE(sq);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(*sq, 1)), p);
  ASSERT_FALSE(trail.empty());
  EXPECT_TRUE(trail[0].starts_with("PSD Gram search: searching a "));
  const std::size_t b = std::stoul(trail[0].substr(std::string("PSD Gram search: searching a ").size()));
  EXPECT_LT(b, 60u);
  EXPECT_GT(b, 0u);
  // Gates: fewer than 100 directions, or no symmetry but the identity.
  psd::GramFamily small{fam.base, std::vector<psd::RatMatrix>(fam.directions.begin(), fam.directions.begin() + 99)};
  std::vector<std::string> t2;
  EXPECT_FALSE(unstopped(psd::symmetry_reduction(p, basis, small, t2)));
  EXPECT_TRUE(t2.empty());
  const RatPoly odd = RatPoly::add(p, P(1, {{q(1), {1}}}));  // + x breaks x ↦ −x
  EXPECT_EQ(unstopped(psd::symmetries_of(odd)).size(), 1u);
  EXPECT_FALSE(unstopped(psd::symmetry_reduction(odd, basis, family_of(odd, basis), t2)));
  EXPECT_TRUE(t2.empty());
}

TEST(FullGramSearch, BudgetStopsTheNumericIterations) {
  const RatPoly a = P(2, {{q(1), {2, 0}}, {q(1), {1, 1}}, {q(1), {0, 2}}, {q(1), {1, 0}}, {q(1), {0, 0}}});
  const RatPoly b = P(2, {{q(1), {1, 1}}, {q(-1), {0, 1}}, {q(2), {0, 0}}});
  const RatPoly p = RatPoly::add(pw(a, 2), pw(b, 2));
  budget::refusal_slot().reset();
  budget::Budget lim;
  lim.max_steps = 3;
  budget::push_budget(lim);
  std::vector<std::string> trail;
  auto sq = psd::full_gram_search(p, 2, trail);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  // The stop is the search's answer, the refusal left pending.
  ASSERT_FALSE(sq);
  EXPECT_EQ(sq.error().code(), "E-BUDGET-002");
  ASSERT_TRUE(pending);
  EXPECT_EQ(sq.error(), *pending);
}

TEST(AllPermutations, OrderOfTheExchanges) {
  using L = std::vector<std::uint64_t>;
  L items{1, 2, 3};
  std::vector<L> out;
  ASSERT_TRUE(unstopped(psd::all_permutations(items, 0, out)));
  EXPECT_EQ(out, (std::vector<L>{{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 2, 1}, {3, 1, 2}}));
  EXPECT_EQ(items, (L{1, 2, 3}));
  // The first entry kept in place; a depth at or above the length.
  std::vector<L> kept;
  ASSERT_TRUE(unstopped(psd::all_permutations(items, 1, kept)));
  EXPECT_EQ(kept, (std::vector<L>{{1, 2, 3}, {1, 3, 2}}));
  std::vector<L> whole, beyond;
  ASSERT_TRUE(unstopped(psd::all_permutations(items, 3, whole)));
  EXPECT_EQ(whole, (std::vector<L>{{1, 2, 3}}));
  ASSERT_TRUE(unstopped(psd::all_permutations(items, 4, beyond)));
  EXPECT_TRUE(beyond.empty());
  L none;
  std::vector<L> one;
  ASSERT_TRUE(unstopped(psd::all_permutations(none, 0, one)));
  EXPECT_EQ(one, (std::vector<L>{L{}}));
  // 7 items: 5040 distinct orderings; more than the cap: refused.
  L seven{0, 1, 2, 3, 4, 5, 6};
  std::vector<L> all;
  ASSERT_TRUE(unstopped(psd::all_permutations(seven, 0, all)));
  EXPECT_EQ(all.size(), 5040u);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  L eleven(psd::kMaxPermutationItems + 1, 0);
  std::vector<L> refused;
  EXPECT_FALSE(unstopped(psd::all_permutations(eleven, 0, refused)));
  EXPECT_TRUE(refused.empty());
  // A stop leaves out as it was.
  budget::request_cancel();
  std::vector<L> stopped{{9}};
  auto cancelled = psd::all_permutations(seven, 0, stopped);
  budget::clear_cancel();
  EXPECT_EQ(stopped, (std::vector<L>{{9}}));
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(pending);
  EXPECT_EQ(cancelled.error(), *pending);
}

// x² + y² + z² is invariant under every signed permutation: 3!·2³ of them,
// the permutations in the order of the exchanges, the identity first.
TEST(Symmetry, EverySignedPermutationInExchangeOrder) {
  const RatPoly p = P(3, {{q(1), {2, 0, 0}}, {q(1), {0, 2, 0}}, {q(1), {0, 0, 2}}});
  const auto syms = unstopped(psd::symmetries_of(p));
  ASSERT_EQ(syms.size(), 48u);
  std::vector<std::uint64_t> idx{0, 1, 2};
  std::vector<std::vector<std::uint64_t>> perms;
  ASSERT_TRUE(unstopped(psd::all_permutations(idx, 0, perms)));
  for (std::size_t k = 0; k < perms.size(); ++k)
    for (std::size_t m = 0; m < 8; ++m) {
      const psd::SignedPermutation& g = syms[8 * k + m];
      EXPECT_EQ(std::vector<std::uint64_t>(g.perm.begin(), g.perm.end()), perms[k]) << k;
      for (std::size_t l = 0; l < 3; ++l) EXPECT_EQ(g.negate[l], ((m >> l) & 1u) != 0) << k << " " << m;
    }
  // x² + 2y² + 3z² keeps only the sign flips.
  EXPECT_EQ(unstopped(psd::symmetries_of(P(3, {{q(1), {2, 0, 0}}, {q(2), {0, 2, 0}}, {q(3), {0, 0, 2}}}))).size(), 8u);
}

}  // namespace
}  // namespace tessaryn::positivity::gram_search_test

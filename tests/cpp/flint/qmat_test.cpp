// Dense linear algebra over Q: matrices built as C·R from a chosen reduced
// row echelon form R and a full-column-rank C have R as their echelon form,
// so the form, the pivots, the particular solution with free variables 0
// and the standard nullspace basis are known beforehand. Dense and sparse
// matrices of each shape take both routes (FLINT for the dense ones beyond
// the smallest, the direct elimination for the sparse ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>

#include <chrono>
#include <optional>
#include <tuple>

#include "budget/budget.h"
#include "flint/int_mat.h"
#include "flint/qmat.h"
#include "../support/budget_stops.h"

namespace tessaryn::qmat::qmat_test {
namespace {

Rational small(std::mt19937& g, int lo = -9, int hi = 9) {
  std::uniform_int_distribution<int> num(lo, hi), den(1, 7);
  return Rational(num(g), den(g));
}

Rows multiply(const Rows& a, const Rows& b) {
  const std::size_t inner = b.size(), cols = b.empty() ? 0 : b[0].size();
  Rows out(a.size(), std::vector<Rational>(cols));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < inner; ++k)
      if (!a[i][k].is_zero())
        for (std::size_t j = 0; j < cols; ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}

std::vector<Rational> times_vector(const Rows& a, const std::vector<Rational>& x) {
  std::vector<Rational> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) out[i] += a[i][j] * x[j];
  return out;
}

// A matrix with a known echelon form.
struct Known {
  Rows a;
  Rows r;                           // the non-zero rows of the echelon form
  std::vector<std::size_t> pivots;  // ascending
};

// rank ≤ min(m, n): pivots at random columns, the pivot rows with random
// entries right of their pivot outside the pivot columns; C is [I; random]
// with its rows shuffled, so it has full column rank. Sparse: each pivot
// row has at most one more entry and each row of C below I one entry.
Known known(std::size_t m, std::size_t n, std::size_t rank, std::mt19937& g, bool sparse_fill = false) {
  Known k;
  std::vector<std::size_t> cols(n);
  for (std::size_t j = 0; j < n; ++j) cols[j] = j;
  std::shuffle(cols.begin(), cols.end(), g);
  k.pivots.assign(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(rank));
  std::sort(k.pivots.begin(), k.pivots.end());
  std::vector<bool> is_pivot(n, false);
  for (std::size_t p : k.pivots) is_pivot[p] = true;
  std::bernoulli_distribution sparse(0.3);
  for (std::size_t i = 0; i < rank; ++i) {
    std::vector<Rational> row(n);
    row[k.pivots[i]] = Rational(1, 1);
    bool filled = false;
    for (std::size_t j = k.pivots[i] + 1; j < n; ++j)
      if (!is_pivot[j] && !sparse(g) && !(sparse_fill && filled)) {
        row[j] = small(g);
        filled = !row[j].is_zero();
      }
    k.r.push_back(std::move(row));
  }
  Rows c(m, std::vector<Rational>(rank));
  std::uniform_int_distribution<std::size_t> column(0, rank == 0 ? 0 : rank - 1);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < rank; ++j) c[i][j] = i < rank ? Rational(i == j ? 1 : 0, 1) : small(g, -3, 3);
  if (sparse_fill)
    for (std::size_t i = rank; i < m; ++i) {
      c[i].assign(rank, Rational());
      if (rank > 0) c[i][column(g)] = small(g, 1, 3);
    }
  std::shuffle(c.begin(), c.end(), g);
  k.a = multiply(c, k.r);
  if (rank == 0) k.a.assign(m, std::vector<Rational>(n));
  return k;
}

struct Shape {
  std::size_t m, n, rank;
};
const Shape kShapes[] = {{1, 1, 1}, {3, 4, 2}, {5, 5, 5}, {6, 9, 0}, {12, 14, 9},
                         {20, 16, 16}, {70, 80, 55}, {90, 60, 60}, {64, 65, 64}, {300, 310, 280}};

// Every shape dense and sparse, but the largest only sparse.
std::vector<std::pair<Shape, bool>> cases() {
  std::vector<std::pair<Shape, bool>> out;
  for (const Shape& s : kShapes) {
    if (s.m < 300) out.push_back({s, false});
    out.push_back({s, true});
  }
  return out;
}

TEST(Qmat, EchelonFormsPivotsAndRankAreTheKnownOnes) {
  std::mt19937 g(1201);
  for (const auto& [s, sparse] : cases()) {
    Known k = known(s.m, s.n, s.rank, g, sparse);
    auto e = rref(k.a, s.n);
    ASSERT_TRUE(e) << s.m << "x" << s.n;
    EXPECT_EQ(e->rank(), s.rank) << s.m << "x" << s.n;
    EXPECT_EQ(e->pivots, k.pivots) << s.m << "x" << s.n;
    EXPECT_EQ(e->rows, k.r) << s.m << "x" << s.n;
  }
}

TEST(Qmat, SolutionsHaveFreeVariablesZeroAndInconsistencyIsNone) {
  std::mt19937 g(77);
  for (const auto& [s, sparse] : cases()) {
    Known k = known(s.m, s.n, s.rank, g, sparse);
    // The solution with free variables 0 is the one sought.
    std::vector<Rational> x0(s.n);
    for (std::size_t p : k.pivots) x0[p] = small(g);
    const std::vector<Rational> b = times_vector(k.a, x0);
    auto x = solve(k.a, b, s.n);
    ASSERT_TRUE(x && *x) << s.m << "x" << s.n;
    EXPECT_EQ(**x, x0) << s.m << "x" << s.n;
    // Rows longer than n: only the first n entries count.
    Rows wide = k.a;
    for (auto& row : wide) row.push_back(small(g));
    auto xw = solve(wide, b, s.n);
    ASSERT_TRUE(xw && *xw);
    EXPECT_EQ(**xw, x0);
    // The sum of two rows (or a zero row) with a right-hand side off by one.
    Rows bad = k.a;
    std::vector<Rational> bb = b;
    std::vector<Rational> extra(s.n);
    Rational rhs = Rational(1, 1);
    if (s.m >= 2) {
      for (std::size_t j = 0; j < s.n; ++j) extra[j] = k.a[0][j] + k.a[1][j];
      rhs += b[0] + b[1];
    }
    bad.push_back(extra);
    bb.push_back(rhs);
    auto none = solve(bad, bb, s.n);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << s.m << "x" << s.n;
  }
}

TEST(Qmat, NullspaceIsTheStandardBasis) {
  std::mt19937 g(5);
  for (const auto& [s, sparse] : cases()) {
    Known k = known(s.m, s.n, s.rank, g, sparse);
    auto basis = nullspace(k.a, s.n);
    ASSERT_TRUE(basis);
    ASSERT_EQ(basis->size(), s.n - s.rank) << s.m << "x" << s.n;
    std::vector<bool> is_pivot(s.n, false);
    for (std::size_t p : k.pivots) is_pivot[p] = true;
    std::size_t v = 0;
    for (std::size_t f = 0; f < s.n; ++f) {
      if (is_pivot[f]) continue;
      const std::vector<Rational>& b = (*basis)[v++];
      // 1 at its own free column, 0 at the other free columns, in the kernel.
      for (std::size_t j = 0; j < s.n; ++j) {
        if (!is_pivot[j]) EXPECT_EQ(b[j], Rational(j == f ? 1 : 0, 1));
      }
      for (const Rational& y : times_vector(k.a, b)) EXPECT_TRUE(y.is_zero());
    }
  }
}

TEST(Qmat, EdgeShapes) {
  // No rows: n zeros, the unit vectors, the empty form.
  auto x = solve({}, {}, 3);
  ASSERT_TRUE(x && *x);
  EXPECT_EQ(**x, std::vector<Rational>(3));
  auto units = nullspace({}, 2);
  ASSERT_TRUE(units);
  EXPECT_EQ(*units, (Rows{{Rational(1, 1), Rational()}, {Rational(), Rational(1, 1)}}));
  EXPECT_EQ(rref({}, 4)->rank(), 0u);
  // A zero row with a non-zero right-hand side; no variables at all.
  EXPECT_FALSE(*solve(Rows{{Rational(), Rational()}}, {Rational(2, 1)}, 2));
  EXPECT_FALSE(*solve(Rows{{}}, {Rational(1, 1)}, 0));
  EXPECT_TRUE(*solve(Rows{{}}, {Rational()}, 0));
  // [1, 1, 0]: the basis [-1, 1, 0], [0, 0, 1].
  auto b = nullspace(Rows{{Rational(1, 1), Rational(1, 1), Rational()}}, 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (Rows{{Rational(-1, 1), Rational(1, 1), Rational()}, {Rational(), Rational(), Rational(1, 1)}}));
  // Short rows read as padded with zeros.
  auto e = rref(Rows{{Rational(2, 1)}, {Rational(), Rational(3, 1)}}, 3);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->pivots, (std::vector<std::size_t>{0, 1}));
}

TEST(Qmat, InversesMultiplyToTheIdentity) {
  std::mt19937 g(9);
  for (std::size_t n : {1u, 4u, 30u}) {
    Known k = known(n, n, n, g);
    auto inv = inverse(k.a);
    ASSERT_TRUE(inv);
    const Rows p = multiply(k.a, *inv);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(p[i][j], Rational(i == j ? 1 : 0, 1));
    Known s = known(n + 1, n + 1, n, g);
    EXPECT_FALSE(inverse(s.a));
  }
  EXPECT_EQ(inverse({})->size(), 0u);
}

// FLINT's own inverse and characteristic polynomial of the same rows: the
// reference of the modular routes.
std::optional<Rows> flint_inverse(const Rows& rows) {
  const slong n = static_cast<slong>(rows.size());
  fmpq_mat_t a, b;
  fmpq_mat_init(a, n, n);
  fmpq_mat_init(b, n, n);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) fmpq_set_mpq(fmpq_mat_entry(a, i, j), rows[i][j].get());
  std::optional<Rows> out;
  if (fmpq_mat_inv(b, a) != 0) {
    out.emplace(rows.size(), std::vector<Rational>(rows.size()));
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j) fmpq_get_mpq((*out)[i][j].get(), fmpq_mat_entry(b, i, j));
  }
  fmpq_mat_clear(a);
  fmpq_mat_clear(b);
  return out;
}

std::vector<Rational> flint_charpoly(const Rows& rows) {
  const slong n = static_cast<slong>(rows.size());
  fmpq_mat_t a;
  fmpq_mat_init(a, n, n);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) fmpq_set_mpq(fmpq_mat_entry(a, i, j), rows[i][j].get());
  fmpq_poly_t p;
  fmpq_poly_init(p);
  fmpq_mat_charpoly(p, a);
  std::vector<Rational> out(rows.size() + 1);
  fmpq_t c;
  fmpq_init(c);
  for (slong k = 0; k <= n; ++k) {
    fmpq_poly_get_coeff_fmpq(c, p, k);
    fmpq_get_mpq(out[k].get(), c);
  }
  fmpq_clear(c);
  fmpq_poly_clear(p);
  fmpq_mat_clear(a);
  return out;
}

std::vector<Rational> flat(const Rows& rows) {
  std::vector<Rational> out;
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

Rows random_rows(std::size_t n, int bits, bool fractions, std::mt19937& g) {
  Rows out(n, std::vector<Rational>(n));
  std::uniform_int_distribution<int> den(1, 97);
  for (auto& row : out)
    for (Rational& q : row) {
      Integer v;
      for (int b = 0; b < bits; b += 30) {
        mpz_mul_2exp(v.get(), v.get(), 30);
        mpz_add_ui(v.get(), v.get(), g() & ((1u << 30) - 1));
      }
      if (g() & 1) mpz_neg(v.get(), v.get());
      q = Rational(v, Integer(fractions ? den(g) : 1));
    }
  return out;
}

TEST(Qmat, ModularInverseAndCharpolyAgreeWithFlint) {
  std::mt19937 g(17);
  // Shapes with entries of one word to several hundred bits, integers and
  // fractions, a determinant divisible by the first modular prime (so that
  // prime is skipped), negative determinants and singular matrices.
  for (auto [n, bits, fractions] : {std::tuple{1u, 10, false}, std::tuple{2u, 200, true}, std::tuple{5u, 30, true},
                                    std::tuple{12u, 90, false}, std::tuple{20u, 300, true}, std::tuple{33u, 60, false}}) {
    Rows a = random_rows(n, bits, fractions, g);
    EXPECT_EQ(inverse(a), flint_inverse(a)) << n << " " << bits;
    EXPECT_EQ(*flint_mat::charpoly_rational(flat(a), n), flint_charpoly(a)) << n << " " << bits;
    if (n >= 2) {
      Rows s = a;
      s[n - 1] = s[0];
      for (Rational& q : s[n - 1]) q = q * Rational(-3, 7);
      EXPECT_FALSE(inverse(s));
      EXPECT_FALSE(budget::stopped());
      EXPECT_EQ(*flint_mat::charpoly_rational(flat(s), n), flint_charpoly(s));
    }
  }
  const Integer p(n_nextprime(UWORD(1) << 62, 1));
  Rows unlucky{{Rational(p), Rational(Integer(5))}, {Rational(Integer(0)), Rational(-1, 3)}};
  EXPECT_EQ(inverse(unlucky), flint_inverse(unlucky));
  Rows zero(3, std::vector<Rational>(3));
  EXPECT_FALSE(inverse(zero));
  EXPECT_EQ(*flint_mat::charpoly_rational(flat(zero), 3), flint_charpoly(zero));
}

TEST(Qmat, ModularInverseAndCharpolyStopOnTheBudget) {
  std::mt19937 g(5);
  Rows a = random_rows(60, 300, false, g);
  for (const budget::Budget& b : {budget::Budget{.max_steps = 20}, budget::Budget{.wall = std::chrono::milliseconds(20)}}) {
    budget::push_budget(b);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(inverse(a));
    EXPECT_TRUE(budget::stopped());
    budget::refusal_slot().reset();
    EXPECT_FALSE(flint_mat::charpoly_rational(flat(a), 60));
    budget::pop_budget();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
}

// The checked inverses answer a stop as its refusal, the one left pending,
// and unstopped the inverse (FLINT's) or nothing for a singular matrix.
TEST(Qmat, TheCheckedInversesAnswerTheStop) {
  std::mt19937 g(11);
  const Rows a = random_rows(14, 200, true, g);
  using Refusal = std::optional<budget::BudgetError>;
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"inverse_or_stop",
       [&]() -> Refusal {
         auto r = inverse_or_stop(a);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"inverse_scaled_or_stop",
       [&]() -> Refusal {
         auto r = inverse_scaled_or_stop(a);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  auto inv = inverse_or_stop(a);
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(*inv, flint_inverse(a));
  Rows s = a;
  s[13] = s[3];
  auto singular = inverse_or_stop(s);
  ASSERT_TRUE(singular.has_value());
  EXPECT_FALSE(singular->has_value());
  EXPECT_FALSE(budget::stopped());
}

TEST(Qmat, BudgetStopsBothRoutes) {
  std::mt19937 g(3);
  // Sparse: eliminated directly; dense: on FLINT.
  for (const auto& [s, sparse] : {std::pair{Shape{12, 14, 9}, true}, std::pair{Shape{70, 80, 55}, false}}) {
    Known k = known(s.m, s.n, s.rank, g, sparse);
    budget::push_budget(budget::Budget{.max_steps = 0});
    auto e = rref(k.a, s.n);
    auto x = solve(k.a, std::vector<Rational>(s.m), s.n);
    budget::pop_budget();
    EXPECT_FALSE(e) << s.m << "x" << s.n;
    EXPECT_FALSE(x) << s.m << "x" << s.n;
  }
}

}  // namespace
}  // namespace tessaryn::qmat::qmat_test

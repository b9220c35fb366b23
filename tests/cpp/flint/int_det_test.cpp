// The p-adic integer determinant against FLINT's fmpz_mat_det: random
// matrices of every entry size the fixed-width residuals take and of wider
// entries (digit residuals), matrices whose determinant has a large square
// factor (the denominator found by the solve is then far from all of it),
// singular matrices and matrices that are singular modulo the lifting primes
// only; the multimodular path on the same kinds.
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/int_det.h"

namespace tessaryn::flint {
namespace {

struct Mat {
  fmpz_mat_t m;
  explicit Mat(long n) { fmpz_mat_init(m, n, n); }
  ~Mat() { fmpz_mat_clear(m); }
  Mat(const Mat&) = delete;
  Mat& operator=(const Mat&) = delete;
};

// Entries uniform in (-2^bits, 2^bits), a share of them `big_bits` wide.
void fill(Mat& a, int bits, int big_bits, double big_share, std::mt19937_64& rng) {
  const long n = fmpz_mat_nrows(a.m);
  std::uniform_real_distribution<double> share(0, 1);
  ScopedFmpz v;
  for (long i = 0; i < n; ++i)
    for (long k = 0; k < n; ++k) {
      const int b = share(rng) < big_share ? big_bits : bits;
      fmpz_zero(v.get());
      for (int got = 0; got < b; got += 32) {
        const int w = std::min(32, b - got);
        fmpz_mul_2exp(v.get(), v.get(), static_cast<ulong>(w));
        fmpz_add_ui(v.get(), v.get(), rng() & ((1ULL << w) - 1));
      }
      if (rng() & 1) fmpz_neg(v.get(), v.get());
      fmpz_set(fmpz_mat_entry(a.m, i, k), v.get());
    }
}

std::string text(const fmpz_t v) {
  char* s = fmpz_get_str(nullptr, 10, v);
  std::string out(s);
  flint_free(s);
  return out;
}

void expect_flint_det(const Mat& a, bool dixon_applies, const std::string& what) {
  ScopedFmpz want, got, via;
  fmpz_mat_det(want.get(), a.m);
  const auto took = integer_det_dixon(got.get(), a.m);
  ASSERT_TRUE(took.has_value()) << what;
  EXPECT_EQ(*took, dixon_applies) << what;
  if (*took) {
    EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << what << ": " << text(got.get()) << " vs " << text(want.get());
  }
  EXPECT_TRUE(integer_det(via.get(), a.m)) << what;
  EXPECT_TRUE(fmpz_equal(via.get(), want.get())) << what;
}

TEST(IntegerDet, RandomMatricesOfEveryEntrySize) {
  std::mt19937_64 rng(20261228);
  struct Case {
    long n;
    int bits, big_bits;
    double big_share;
  };
  // One plane (up to 51 bits), two (a 52-bit entry), three (100 bits), and
  // the widest entries the residuals take at each size.
  const Case cases[] = {{1, 5, 5, 0},     {2, 3, 3, 0},      {5, 20, 20, 0},   {17, 1, 1, 0},
                        {40, 20, 20, 0},  {41, 51, 51, 0},   {45, 20, 52, 0.1}, {60, 20, 100, 0.75},
                        {64, 62, 62, 0},  {70, 63, 64, 0.5}, {50, 2, 116, 0.02}, {120, 10, 10, 0},
                        {33, 30, 117, 0.3}};
  for (const Case& c : cases) {
    for (int rep = 0; rep < 2; ++rep) {
      Mat a(c.n);
      fill(a, c.bits, c.big_bits, c.big_share, rng);
      expect_flint_det(a, true, "n=" + std::to_string(c.n) + " bits=" + std::to_string(c.big_bits));
    }
  }
}

TEST(IntegerDet, EntriesTooWideForOneWordTakeDigitResiduals) {
  std::mt19937_64 rng(7);
  struct Case {
    long n;
    int bits, big_bits;
    double big_share;
  };
  // Just past one word (119 + bit_length(40) + 2 > 126), a residual of
  // exactly a few digits, the shapes of the large-entry calls, and small
  // matrices of long entries.
  const Case cases[] = {{40, 20, 119, 0.05}, {40, 200, 200, 1}, {30, 145, 145, 1}, {25, 1000, 1000, 1},
                        {12, 3000, 3000, 1}, {4, 5000, 5000, 1}, {9, 1500, 1500, 0.5}, {60, 10, 640, 0.1},
                        {1, 900, 900, 1},    {2, 700, 700, 1}};
  for (const Case& c : cases) {
    Mat a(c.n);
    fill(a, c.bits, c.big_bits, c.big_share, rng);
    expect_flint_det(a, true, "n=" + std::to_string(c.n) + " bits=" + std::to_string(c.big_bits));
    ScopedFmpz want, got;
    fmpz_mat_det(want.get(), a.m);
    ASSERT_TRUE(integer_det_multimodular(got.get(), a.m));
    EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << "multimodular n=" << c.n;
  }
}

TEST(IntegerDet, FractionFreeEliminationOfSmallMatricesOfLongEntries) {
  std::mt19937_64 rng(17);
  for (long n : {1L, 2L, 4L, 7L, 13L}) {
    for (int bits : {3, 3000}) {
      Mat a(n);
      fill(a, bits, bits, 1, rng);
      if (n >= 4) {
        // Zero leading entries: the pivots come from rows further down.
        for (long k = 0; k < n; ++k) fmpz_zero(fmpz_mat_entry(a.m, 0, k));
        fmpz_set_ui(fmpz_mat_entry(a.m, 0, n - 1), 5);
        fmpz_zero(fmpz_mat_entry(a.m, 1, 1));
      }
      ScopedFmpz want, got, via;
      fmpz_mat_det(want.get(), a.m);
      ASSERT_TRUE(integer_det_bareiss(got.get(), a.m));
      EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << "n=" << n << " bits=" << bits;
      ASSERT_TRUE(integer_det(via.get(), a.m));
      EXPECT_TRUE(fmpz_equal(via.get(), want.get())) << "n=" << n << " bits=" << bits;
    }
  }
  // A repeated row: no pivot left in the last column.
  Mat s(9);
  fill(s, 4000, 4000, 1, rng);
  for (long k = 0; k < 9; ++k) fmpz_set(fmpz_mat_entry(s.m, 8, k), fmpz_mat_entry(s.m, 4, k));
  ScopedFmpz d;
  fmpz_set_si(d.get(), 3);
  ASSERT_TRUE(integer_det(d.get(), s.m));
  EXPECT_TRUE(fmpz_is_zero(d.get()));
  // Polled per row: a step limit stops it.
  Mat big(13);
  fill(big, 20000, 20000, 1, rng);
  budget::push_budget(budget::Budget{.max_steps = 30});
  const auto done = integer_det(d.get(), big.m);
  budget::pop_budget();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code(), "E-BUDGET-002");
  EXPECT_FALSE(budget::take_refusal().has_value());
}

TEST(IntegerDet, DeterminantsFarFromTheSolveDenominator) {
  std::mt19937_64 rng(11);
  // A = U D V with D = diag(1, ..., 1, f, f, ..., f): the largest invariant
  // factor is f while the determinant is f^m, so the cofactor needs many
  // primes; also f a product of primes near the lifting and cofactor primes.
  const long n = 48;
  const char* factors[] = {"3", "1000003", "576460752303423619", "4611686018427387847"};
  for (const char* f : factors) {
    for (long m : {2L, 9L, 30L}) {
      Mat u(n), v(n), a(n), t(n);
      fill(u, 3, 3, 0, rng);
      fill(v, 3, 3, 0, rng);
      fmpz_mat_mul(t.m, u.m, v.m);
      for (long i = 0; i < n; ++i)
        if (i >= n - m) {
          ScopedFmpz fv;
          fmpz_set_str(fv.get(), f, 10);
          for (long k = 0; k < n; ++k) fmpz_mul(fmpz_mat_entry(t.m, i, k), fmpz_mat_entry(t.m, i, k), fv.get());
        }
      fmpz_mat_mul(a.m, t.m, u.m);
      expect_flint_det(a, true, std::string("factor ") + f + " m=" + std::to_string(m));
    }
  }
}

TEST(IntegerDet, SingularMatrices) {
  std::mt19937_64 rng(3);
  // Rank n - 1: one row the sum of two others; a zero row; the zero matrix.
  Mat a(50);
  fill(a, 30, 30, 0, rng);
  for (long k = 0; k < 50; ++k)
    fmpz_add(fmpz_mat_entry(a.m, 7, k), fmpz_mat_entry(a.m, 3, k), fmpz_mat_entry(a.m, 11, k));
  expect_flint_det(a, false, "rank n-1");
  Mat z(45);
  fill(z, 10, 10, 0, rng);
  for (long k = 0; k < 45; ++k) fmpz_zero(fmpz_mat_entry(z.m, 44, k));
  expect_flint_det(z, false, "zero row");
  Mat zero(40);
  expect_flint_det(zero, false, "zero");
  // Wide entries: the multimodular path proves the zero.
  Mat w(20);
  fill(w, 400, 400, 1, rng);
  for (long k = 0; k < 20; ++k)
    fmpz_sub(fmpz_mat_entry(w.m, 19, k), fmpz_mat_entry(w.m, 2, k), fmpz_mat_entry(w.m, 5, k));
  expect_flint_det(w, false, "wide rank n-1");
  for (Mat* m : {&a, &z, &w}) {
    ScopedFmpz d;
    fmpz_set_si(d.get(), 5);
    ASSERT_TRUE(integer_det_multimodular(d.get(), m->m));
    EXPECT_TRUE(fmpz_is_zero(d.get()));
  }
}

TEST(IntegerDet, SingularModuloTheLiftingPrimesOnly) {
  // diag(p1 p2, 1, ..., 1) and diag(p1 p2, p3, 1, ..., 1) with p1, p2, p3 the
  // first lifting primes: the solve moves to the third prime, or gives up.
  const ulong p1 = n_nextprime((1UL << 59) - (1UL << 40), 1);
  const ulong p2 = n_nextprime(p1, 1);
  const ulong p3 = n_nextprime(p2, 1);
  for (int primes : {2, 3}) {
    Mat a(40);
    for (long i = 0; i < 40; ++i) fmpz_one(fmpz_mat_entry(a.m, i, i));
    fmpz_set_ui(fmpz_mat_entry(a.m, 0, 0), p1);
    fmpz_mul_ui(fmpz_mat_entry(a.m, 0, 0), fmpz_mat_entry(a.m, 0, 0), p2);
    if (primes == 3) fmpz_set_ui(fmpz_mat_entry(a.m, 1, 1), p3);
    fmpz_set_si(fmpz_mat_entry(a.m, 5, 3), -9);  // not diagonal
    expect_flint_det(a, primes == 2, "singular mod " + std::to_string(primes) + " primes");
  }
}

TEST(IntegerDet, StopsOnTheBudgetWithTheRefusalReturnedNotRecorded) {
  // 60 rows of 100-bit entries lift for about 210 steps, each polled.
  std::mt19937_64 rng(13);
  Mat a(60);
  fill(a, 100, 100, 0, rng);
  ScopedFmpz d, want;
  fmpz_set_si(d.get(), 7);
  budget::push_budget(budget::Budget{.max_steps = 20});
  const auto done = integer_det(d.get(), a.m);
  budget::pop_budget();
  ASSERT_FALSE(done);
  EXPECT_EQ(fmpz_get_si(d.get()), 7);  // untouched
  EXPECT_EQ(done.error().code(), "E-BUDGET-002");
  EXPECT_FALSE(budget::take_refusal().has_value());
  // Without the frame the same matrix has FLINT's determinant.
  ASSERT_TRUE(integer_det(d.get(), a.m));
  fmpz_mat_det(want.get(), a.m);
  EXPECT_TRUE(fmpz_equal(d.get(), want.get()));
  // The digit residuals and the multimodular path of a singular matrix of
  // 400-bit entries stop the same way, and so does a byte limit below the
  // digit planes of the p-adic path (the Memory refusal of their admission).
  Mat w(40);
  fill(w, 400, 400, 1, rng);
  Mat s(40);
  fill(s, 400, 400, 1, rng);
  for (long k = 0; k < 40; ++k) fmpz_set(fmpz_mat_entry(s.m, 39, k), fmpz_mat_entry(s.m, 0, k));
  struct Case {
    Mat* m;
    budget::Budget frame;
    const char* code;
  };
  const std::uint64_t planes_bytes = 8 * 9 * 40 * 40;  // about nine 50-bit digits per 400-bit entry
  for (const Case& c : {Case{&w, budget::Budget{.max_steps = 20}, "E-BUDGET-002"},
                        Case{&s, budget::Budget{.max_steps = 20}, "E-BUDGET-002"},
                        Case{&w, budget::Budget{.max_bytes = budget::bytes_used() + planes_bytes / 4}, "E-BUDGET-004"}}) {
    budget::push_budget(c.frame);
    const auto stopped_done = integer_det(d.get(), c.m->m);
    budget::pop_budget();
    ASSERT_FALSE(stopped_done) << c.code;
    EXPECT_EQ(stopped_done.error().code(), c.code);
    EXPECT_FALSE(budget::take_refusal().has_value()) << c.code;
  }
  // A refusal already pending is not the determinant's: it is left as it
  // was, neither answered nor discarded.
  const budget::BudgetError earlier = budget::BudgetError::Steps{3, 4};
  budget::record_refusal(earlier);
  ASSERT_TRUE(integer_det(d.get(), w.m));
  EXPECT_EQ(budget::take_refusal(), earlier);
  fmpz_mat_det(want.get(), w.m);
  EXPECT_TRUE(fmpz_equal(d.get(), want.get()));
}

}  // namespace
}  // namespace tessaryn::flint

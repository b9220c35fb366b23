// The lattice core below the Python surface: error texts and debugging
// renderings, the quadratic-form kernels (check order, LDL^T, inverse,
// rounding, Gram LLL), LLL validation and the dependent-row road, the exact
// verification's verdicts, the enumeration's node budget and orders, and the
// budget stops of every long loop.
#include <functional>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "lattice/enumerate.h"
#include "lattice/errors.h"
#include "flint/flint_int_matrix.h"
#include "lattice/flint_backend.h"
#include "lattice/lattice.h"
#include "lattice/lll.h"
#include "lattice/quadform.h"
#include "../support/budget_stops.h"

namespace tessaryn {
namespace {

using quadform::RatMat;

RatMat rat(std::initializer_list<std::initializer_list<long>> rows) {
  RatMat m;
  for (auto& r : rows) {
    std::vector<Rational> v;
    for (long x : r) v.emplace_back(x, 1);
    m.push_back(std::move(v));
  }
  return m;
}

lll::Rows ints(std::initializer_list<std::initializer_list<long>> rows) {
  lll::Rows m;
  for (auto& r : rows) {
    lll::Row v;
    for (long x : r) v.emplace_back(x);
    m.push_back(std::move(v));
  }
  return m;
}

// Clears the pending refusal slot around a test that provokes one.
struct SlotGuard {
  SlotGuard() { budget::refusal_slot().reset(); }
  ~SlotGuard() { budget::refusal_slot().reset(); }
};

TEST(LatticeErrors, TextsCodesAndDebugRenderings) {
  struct Case {
    LatticeGeometryError e;
    const char* code;
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {LllError::EmptyBasis{}, "E-LAT-001", "LLL expects at least one basis row", "Reduction(EmptyBasis)"},
      {LllError::RaggedBasis{1, 2, 1}, "E-LAT-002", "row 1 has length 1; expected ambient dimension 2",
       "Reduction(RaggedBasis { row: 1, expected_cols: 2, got: 1 })"},
      {LllError::InvalidDelta{Rational(1, 4)}, "E-LAT-003",
       "LLL Lov\xC3\xA1sz factor \xCE\xB4 must lie strictly between \xC2\xBC and 1", "Reduction(InvalidDelta(1/4))"},
      {LllError::IterationLimit{2000001}, "E-LAT-004",
       "LLL reduction aborted after 2000001 swaps (degenerate span or oversized basis)",
       "Reduction(IterationLimit { iterations: 2000001 })"},
      {LatticeGeometryError::NonSquareGram{1, 2}, "E-LAT-005", "a Gram matrix must be square; got 1x2",
       "NonSquareGram { rows: 1, cols: 2 }"},
      {LatticeGeometryError::AsymmetricGram{1, 0}, "E-LAT-006",
       "Gram matrix is not symmetric: entry (1,0) differs from (0,1)", "AsymmetricGram { row: 1, col: 0 }"},
      {LatticeGeometryError::NotPositiveDefinite{2}, "E-LAT-007",
       "quadratic form is not positive definite (leading minor 2 is not positive)", "NotPositiveDefinite { pivot: 2 }"},
      {LatticeGeometryError::RankTooLarge{30, 24}, "E-LAT-008",
       "lattice enumeration is capped at rank 24; this lattice has rank 30", "RankTooLarge { rank: 30, max: 24 }"},
      {LatticeGeometryError::EnumerationBudget{7}, "E-LAT-009",
       "lattice enumeration exceeded its budget of 7 nodes without finishing", "EnumerationBudget { budget: 7 }"},
      {LatticeGeometryError::NonIntegralGram{0, 1}, "E-LAT-010",
       "this operation needs an integral Gram matrix; entry (0,1) is not an integer",
       "NonIntegralGram { row: 0, col: 1 }"},
      {LatticeGeometryError::DimensionMismatch{3, 2}, "E-LAT-011", "expected a vector of length 3, got 2",
       "DimensionMismatch { expected: 3, got: 2 }"},
      {LatticeGeometryError::InvalidParameter{"D_n needs n >= 2"}, "E-LAT-012",
       "unsupported lattice parameter: D_n needs n >= 2", "InvalidParameter { detail: \"D_n needs n >= 2\" }"},
      {LatticeGeometryError::NoBasis{}, "E-LAT-013",
       "this lattice was built from a Gram matrix and has no ambient coordinates", "NoBasis"},
      {LatticeGeometryError::Internal{"x"}, "E-LAT-014", "internal lattice invariant violated: x",
       "Internal { detail: \"x\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.text);
    EXPECT_EQ(c.e.fmt_debug(), c.debug);
    EXPECT_EQ(c.e.budget_refusal(), nullptr);
  }
  // A budget stop is carried with its own code and text, directly or in a
  // wrapped reduction error; no other kind carries one.
  const budget::BudgetError stop = budget::BudgetError::Steps{3, 4};
  for (const LatticeGeometryError& e : {LatticeGeometryError(stop), LatticeGeometryError(LllError(stop))}) {
    EXPECT_EQ(e.code(), "E-BUDGET-002");
    EXPECT_EQ(e.message(), stop.message());
    ASSERT_NE(e.budget_refusal(), nullptr);
    EXPECT_EQ(*e.budget_refusal(), stop);
  }
  EXPECT_EQ(LatticeGeometryError(stop).fmt_debug(), "Budget(E-BUDGET-002)");
  EXPECT_EQ(LatticeGeometryError(LllError(stop)).fmt_debug(), "Reduction(Budget(E-BUDGET-002))");
  EXPECT_EQ(LllError(LllError::IterationLimit{5}).budget_refusal(), nullptr);
}

TEST(Quadform, CheckGramReportsTheFirstOffence) {
  EXPECT_EQ(quadform::check_gram({}).error().code(), "E-LAT-001");
  auto e = quadform::check_gram({{Rational(1, 1), Rational()}, {Rational()}});
  EXPECT_EQ(e.error().message(), "a Gram matrix must be square; got 2x1");
  // Row 1 asymmetric and row 2 ragged: row 1 is met first.
  auto a = quadform::check_gram(
      {{Rational(1, 1), Rational(2, 1), Rational()}, {Rational(3, 1), Rational(4, 1), Rational()}, {Rational()}});
  EXPECT_EQ(a.error().fmt_debug(), "AsymmetricGram { row: 1, col: 0 }");
  EXPECT_EQ(*quadform::check_gram(rat({{2, -1}, {-1, 2}})), 2u);
}

TEST(Quadform, LdlInverseAndRounding) {
  auto f = quadform::ldl(rat({{2, -1}, {-1, 2}}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->L[1][0], Rational(-1, 2));
  EXPECT_EQ(f->D[0], Rational(2, 1));
  EXPECT_EQ(f->D[1], Rational(3, 2));
  EXPECT_EQ(quadform::ldl(rat({{1, 2}, {2, 1}})).error().fmt_debug(), "NotPositiveDefinite { pivot: 2 }");
  EXPECT_EQ(quadform::ldl(rat({{0}})).error().fmt_debug(), "NotPositiveDefinite { pivot: 1 }");

  EXPECT_EQ(*quadform::inverse(rat({{2, 1}, {1, 1}})), rat({{1, -1}, {-1, 2}}));
  EXPECT_EQ(*quadform::inverse(rat({{0, 1}, {1, 0}})), rat({{0, 1}, {1, 0}}));
  EXPECT_EQ(quadform::inverse(rat({{1, 2}, {2, 4}})).error().fmt_debug(), "NotPositiveDefinite { pivot: 2 }");

  const std::pair<Rational, long> rounding[] = {{Rational(1, 2), 1},  {Rational(-1, 2), 0}, {Rational(3, 2), 2},
                                                {Rational(-3, 2), -1}, {Rational(7, 3), 2},  {Rational(-7, 3), -2}};
  for (const auto& [q, want] : rounding) EXPECT_EQ(quadform::round_half_up(q), Integer(want)) << q.to_string();
  // LLL rounds halves away from zero.
  EXPECT_EQ(lll::round_nearest(Rational(-1, 2)), Integer(-1));
  EXPECT_EQ(lll::round_nearest(Rational(5, 2)), Integer(3));
}

TEST(Quadform, GramLllExampleAndCap) {
  auto r = quadform::lll_gram(rat({{1, 1}, {1, 2}}), Rational(99, 100));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, rat({{1, 0}, {0, 1}}));
  EXPECT_EQ(r->second, (quadform::IntMat{{Integer(1), Integer(0)}, {Integer(-1), Integer(1)}}));
  // A budget stop is the refusal itself, as the Budget kind, also left
  // pending.
  SlotGuard guard;
  budget::request_cancel();
  auto s = quadform::lll_gram(rat({{5, 3, 1}, {3, 4, 1}, {1, 1, 9}}), Rational(99, 100));
  budget::clear_cancel();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), LatticeGeometryError::Kind::Budget);
  EXPECT_EQ(s.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(s.error().budget_refusal());
  ASSERT_TRUE(budget::refusal_slot());
  EXPECT_EQ(*s.error().budget_refusal(), *budget::refusal_slot());
}

TEST(Lll, ValidationOrderAndDelta) {
  EXPECT_EQ(lll::lll_reduce({}).error().message(), "LLL expects at least one basis row");
  EXPECT_EQ(lll::lll_reduce(ints({{1, 2}, {3}})).error().fmt_debug(), "RaggedBasis { row: 1, expected_cols: 2, got: 1 }");
  // Ragged rows are reported before a bad delta.
  EXPECT_EQ(lll::reduce_rows(ints({{1, 2}, {3}}), Rational(1, 1)).error().code(), "E-LAT-002");
  for (const Rational& d : {Rational(1, 4), Rational(1, 1), Rational(-1, 2)})
    EXPECT_EQ(lll::reduce_rows(ints({{1}}), d).error().code(), "E-LAT-003");
  for (const Rational& d : {Rational(1, 2), Rational(999999, 1000000)}) {
    auto r = lll::reduce_rows(ints({{1, 7, 3}, {2, 9, 4}, {5, 1, 1}}), d);
    ASSERT_TRUE(r);
    EXPECT_FALSE(lll::is_lll_reduced(*r, d));
  }
}

TEST(Lll, DependentRowsTakeTheExactRoad) {
  EXPECT_EQ(*lll::lll_reduce(ints({{1, 2}, {2, 4}})), ints({{0, 0}, {1, 2}}));
  EXPECT_EQ(*lll::lll_reduce(ints({{0, 0}})), ints({{0, 0}}));
  EXPECT_EQ(*lll::lll_reduce(ints({{5, -3}})), ints({{5, -3}}));
  EXPECT_EQ(*lll::lll_reduce(lll::Rows{lll::Row{}, lll::Row{}}), (lll::Rows{lll::Row{}, lll::Row{}}));
  auto r = lll::lll_reduce(ints({{3, 1, 4}, {6, 2, 8}, {1, 5, 9}, {2, 6, 5}}));
  ASSERT_TRUE(r);
  EXPECT_FALSE(lll::is_lll_reduced(*r, Rational(3, 4)));
}

TEST(Lll, VerificationVerdicts) {
  const Rational d(3, 4);
  EXPECT_EQ(*lll::is_lll_reduced({}, d), "shape");
  EXPECT_EQ(*lll::is_lll_reduced(ints({{1, 0}, {1}}), d), "shape");
  EXPECT_EQ(*lll::is_lll_reduced(ints({{1, 0}}), Rational(1, 1)), "delta");
  EXPECT_EQ(*lll::is_lll_reduced(ints({{1, 0}, {1, 1}}), d), "size");
  EXPECT_EQ(*lll::is_lll_reduced(ints({{3, 0}, {0, 1}}), d), "lovasz");
  // mu = 1/2 exactly is size-reduced, in full and in deficient rank.
  EXPECT_FALSE(lll::is_lll_reduced(ints({{2, 0}, {1, 2}}), d));
  EXPECT_FALSE(lll::is_lll_reduced(ints({{0, 0}, {2, 0}, {1, 2}}), d));
  EXPECT_EQ(*lll::is_lll_reduced(ints({{0, 0}, {2, 0}, {3, 2}}), d), "size");
}

TEST(Lll, ExactAlgorithmAgreesWithTheVerifierOnSeededBases) {
  std::mt19937_64 rng(20240611);
  for (int trial = 0; trial < 6; ++trial) {
    const std::size_t n = 3 + trial;
    lll::Rows rows(n, lll::Row(n));
    for (auto& row : rows)
      for (auto& v : row) v = Integer(static_cast<long>(rng() % 2000001) - 1000000);
    for (const Rational& d : {Rational(3, 4), Rational(99, 100)}) {
      auto exact = lll::exact_lll(rows, d);
      auto fast = lll::reduce_rows(rows, d);
      ASSERT_TRUE(exact && fast);
      EXPECT_FALSE(lll::is_lll_reduced(*exact, d));
      EXPECT_FALSE(lll::is_lll_reduced(*fast, d));
    }
  }
}

TEST(Lll, BudgetStopsTheExactAlgorithm) {
  SlotGuard guard;
  budget::request_cancel();
  auto r = lll::exact_lll(ints({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), Rational(3, 4));
  auto f = lll::lll_reduce(ints({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}));
  budget::clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LllError::Kind::Budget);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(f.error().budget_refusal());
  EXPECT_EQ(f.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_TRUE(budget::refusal_slot());
}

TEST(FlintBackend, HnfRowsDropZeroRowsAndMatrixIndexIsChecked) {
  auto h = flint_backend::hnf_rows(ints({{2, 4}, {1, 2}, {3, 6}}), 2);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, ints({{1, 2}}));
  EXPECT_TRUE(flint_backend::hnf_rows({}, 3)->empty());
  EXPECT_TRUE(flint_backend::hnf_rows(ints({{1}}), 0)->empty());
  // A shorter row is padded with zeros.
  EXPECT_EQ(*flint_backend::hnf_rows(ints({{0, 3}, {2}}), 2), ints({{2, 0}, {0, 3}}));
  flint::FlintIntMatrix m(2, 3);
  m.set(1, 2, Integer(-7));
  EXPECT_EQ(flint_backend::matrix_entry(m, 1, 2), Integer(-7));
  EXPECT_EQ(flint_backend::row_entries(m, 1, 1, 3), (lll::Row{Integer(0), Integer(-7)}));
  EXPECT_THROW((void)flint_backend::matrix_entry(m, 2, 0), InternalFailure);
  // A moved matrix keeps its entries; the one moved from is 0 x 0.
  flint::FlintIntMatrix moved(std::move(m));
  EXPECT_EQ(flint_backend::matrix_entry(moved, 1, 2), Integer(-7));
  EXPECT_EQ(m.rows(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW((void)flint_backend::matrix_entry(m, 0, 0), InternalFailure);
}

TEST(FlintBackend, HnfRowsAnswerAStopAsTheirError) {
  // A cancel comes back as the stop itself (E-BUDGET-003), not as an empty
  // answer; a step limit of one step, as E-BUDGET-002.
  {
    SlotGuard guard;
    budget::request_cancel();
    auto h = flint_backend::hnf_rows(ints({{2, 4}, {1, 3}}), 2);
    budget::clear_cancel();
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().code(), "E-BUDGET-003");
    EXPECT_EQ(h.error().kind(), budget::BudgetError::Kind::Cancelled);
  }
  {
    SlotGuard guard;
    budget::push_budget(budget::Budget{.max_steps = 1});
    (void)budget::check_charging(1);
    auto h = flint_backend::hnf_rows(ints({{2, 4}, {1, 3}}), 2);
    budget::pop_budget();
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().code(), "E-BUDGET-002");
  }
}

TEST(Lll, CertificateDecidesOrSizeReducesExactly) {
  using lll::Certificate;
  struct Case {
    lll::Rows rows;
    Certificate want;
    lll::Rows after;
  };
  const Case cases[] = {
      {ints({{1, 0}, {1, 1}}), Certificate::Reduced, ints({{1, 0}, {0, 1}})},
      {ints({{3, 0}, {0, 1}}), Certificate::LovaszFails, ints({{3, 0}, {0, 1}})},
      {ints({{2, 0}, {1, 2}}), Certificate::Reduced, ints({{2, 0}, {1, 2}})},  // mu = 1/2 exactly
      {ints({{5, 3}}), Certificate::Reduced, ints({{5, 3}})},
      // mu_10 = 15/4 rounds to 4; the reduced pair then fails Lovasz
      // (1 < (3/4 - 1/16) 16).
      {ints({{4, 0}, {15, 1}}), Certificate::LovaszFails, ints({{4, 0}, {-1, 1}})},
      {ints({{1, 0}, {15, 1}}), Certificate::Reduced, ints({{1, 0}, {0, 1}})},
      // A zero row: B_0 = 0, nothing is reduced against it and Lovasz holds.
      {ints({{0, 0}, {2, 0}, {1, 2}}), Certificate::Reduced, ints({{0, 0}, {2, 0}, {1, 2}})},
  };
  for (const Case& c : cases) {
    lll::Rows rows = c.rows;
    EXPECT_EQ(lll::certify(rows, Rational(3, 4)).verdict, c.want);
    EXPECT_EQ(rows, c.after);
  }
  // mu = 1/2 exactly with entries far beyond the range of doubles: the
  // exact data decide.
  Integer half(1);
  for (int i = 0; i < 2000; ++i) half *= Integer(3);  // 3^2000: 3170 significant bits
  const Integer big = half * Integer(2);
  lll::Rows tie = {{big, Integer(0)}, {half, big}};
  lll::Rows copy = tie;
  const auto c = lll::certify(copy, Rational(3, 4));
  EXPECT_EQ(c.verdict, Certificate::Reduced);
  EXPECT_GT(c.exact_decisions, 0u);
  EXPECT_EQ(copy, tie);
  EXPECT_EQ(*lll::lll_reduce(tie), tie);
}

// A stop of the exact data (the Gram matrix, the fraction-free rows), of
// the proposal (FLINT's calls, the floating-point LLL) or of the
// certificate comes back as the value: the certificate's Stopped verdict
// carries the refusal left pending, and under every step limit the exact
// reduction, the reduction with its Gram matrix and the plain one answer the
// unstopped rows or the stop.
TEST(Lll, StopsOfTheReductionAreValues) {
  std::mt19937_64 rng(11);
  lll::Rows rows;
  for (int i = 0; i < 10; ++i) {
    lll::Row r(11, Integer(0));
    r[i] = Integer(1);
    r[10] = Integer(static_cast<long>(rng() >> 4)) * Integer(static_cast<long>(rng() >> 4));
    rows.push_back(std::move(r));
  }
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    (void)budget::take_refusal();
    lll::Rows copy = rows;
    way.begin();
    const lll::Certification c = lll::certify(copy, Rational(3, 4));
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_EQ(c.verdict, lll::Certificate::Stopped) << way.code;
    ASSERT_TRUE(c.stop.has_value()) << way.code;
    EXPECT_EQ(c.stop->code(), way.code);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*c.stop, *pending);
  }
  const auto same_rows = [](const lll::Rows& a, const lll::Rows& b) { return a == b; };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                30, [&] { return lll::exact_lll(rows, Rational(3, 4)); }, same_rows),
            0);
  const auto same_gram = [](const lll::ReducedRows& a, const lll::ReducedRows& b) {
    return a.rows == b.rows && a.gram == b.gram && a.full_rank == b.full_rank;
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                30, [&] { return lll::reduce_with_gram(rows, Rational(99, 100)); }, same_gram),
            0);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(30, [&] { return lll::lll_reduce(rows); }, same_rows), 0);
}

// Lower-triangular rows (k_i0, ..., k_i,i-1, s_i, 0, ...): b*_j = s_j e_j, so
// mu_ij = k_ij / s_j and B_j = s_j^2 exactly, and the verdicts follow from
// integer comparisons: |mu_ij| > 1/2 iff |2 k_ij| > s_j, Lovasz at i iff
// q (s_i^2 + k_i,i-1^2) >= p s_i-1^2 for delta = p/q. With s near 2^60, a
// coefficient set to s/2 or s/2 +- 1 and a diagonal at the integer edge of
// the Lovasz bound lie within 2^-59 of the threshold, below what doubles
// resolve.
struct Triangular {
  std::vector<Integer> s;
  std::vector<std::vector<Integer>> k;  // k[i][j], j < i

  lll::Rows rows() const {
    const std::size_t n = s.size();
    lll::Rows r(n, lll::Row(n));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) r[i][j] = k[i][j];
      r[i][i] = s[i];
    }
    return r;
  }
  static Triangular of(const lll::Rows& r) {
    Triangular t;
    for (std::size_t i = 0; i < r.size(); ++i) {
      t.s.push_back(r[i][i]);
      t.k.emplace_back(r[i].begin(), r[i].begin() + static_cast<std::ptrdiff_t>(i));
      for (std::size_t j = i + 1; j < r[i].size(); ++j)
        if (!r[i][j].is_zero()) ADD_FAILURE() << "not lower triangular";
    }
    return t;
  }
  // The first failed test at delta, as is_lll_reduced names it, and its row.
  std::optional<std::pair<std::string, std::size_t>> verdict(const Rational& d) const {
    for (std::size_t i = 1; i < s.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        Integer two = k[i][j] * Integer(2);
        if (two.sign() < 0) two = -two;
        if (two > s[j]) return std::pair{std::string("size"), i};
      }
      const Integer& kk = k[i][i - 1];
      if (Integer(d.den()) * (s[i] * s[i] + kk * kk) < Integer(d.num()) * s[i - 1] * s[i - 1])
        return std::pair{std::string("lovasz"), i};
    }
    return std::nullopt;
  }
};

Integer isqrt_ceil(const Integer& a) {
  Integer r;
  mpz_sqrt(r.get(), a.get());
  if (r * r < a) r += Integer(1);
  return r;
}

// kind: 0 a coefficient well inside (-1/2, 1/2); 1 mu = 1/2 when s_j is
// even (else just below); 2 just above 1/2; 3 just below 1/2. The diagonal:
// 0 with a margin, 1 at the edge where Lovasz holds, 2 one below it.
Triangular near_threshold(std::mt19937_64& rng, std::size_t n, const Rational& d, int coeff_mix, int diag_mix) {
  Triangular t;
  t.s.push_back(Integer(static_cast<long>((rng() >> 5) | (uint64_t{1} << 58))));
  t.k.emplace_back();
  for (std::size_t i = 1; i < n; ++i) {
    std::vector<Integer> row;
    for (std::size_t j = 0; j < i; ++j) {
      const Integer& sj = t.s[j];
      Integer h;
      mpz_fdiv_q_2exp(h.get(), sj.get(), 1);  // floor(s_j / 2)
      const int kind = coeff_mix < 0 ? static_cast<int>(rng() % 4) : (rng() % 3 == 0 ? coeff_mix : 0);
      Integer v;
      if (kind == 0) {
        Integer span = h - Integer(1);
        mpz_set_ui(v.get(), rng());
        mpz_mod(v.get(), v.get(), span.get());
      } else if (kind == 1) {
        v = h;  // s_j / 2, or (s_j - 1) / 2 just below for an odd s_j
      } else if (kind == 2) {
        v = h + Integer(1);
      } else {
        v = mpz_even_p(sj.get()) ? h - Integer(1) : h;
      }
      if (rng() & 1) v = -v;
      row.push_back(v);
    }
    // Lovasz edge: the least s_i with q s_i^2 >= p s_{i-1}^2 - q k^2.
    const Integer& kk = row[i - 1];
    Integer num = Integer(d.num()) * t.s[i - 1] * t.s[i - 1] - Integer(d.den()) * kk * kk;
    mpz_cdiv_q(num.get(), num.get(), d.den_ptr());
    Integer edge = isqrt_ceil(num);
    const int kind = diag_mix < 0 ? static_cast<int>(rng() % 3) : diag_mix;
    if (kind == 0) edge += Integer(static_cast<long>(rng() % 1000000 + 1)) * Integer::pow2(30);
    if (kind == 2) edge -= Integer(1);
    t.s.push_back(edge);
    t.k.push_back(std::move(row));
  }
  return t;
}

TEST(Lll, CertificateDecidesNearThresholdBasesExactly) {
  std::mt19937_64 rng(20250101);
  std::size_t exact_in_edges = 0;
  for (const Rational& d : {Rational(3, 4), Rational(99, 100), Rational(51, 100), Rational(999999, 1000000)}) {
    for (int trial = 0; trial < 60; ++trial) {
      const std::size_t n = 2 + static_cast<std::size_t>(trial % 11);
      const Triangular t = near_threshold(rng, n, d, -1, -1);
      const lll::Rows rows = t.rows();
      const auto want = t.verdict(d);
      // The verification, which changes nothing.
      const auto got = lll::is_lll_reduced(rows, d);
      ASSERT_EQ(got.has_value(), want.has_value()) << n;
      if (want) {
        EXPECT_EQ(std::string(*got), want->first);
      }
      // The certificate size-reduces (rows stay lower triangular with the
      // same diagonal) and then judges the result.
      lll::Rows red = rows;
      const auto c = lll::certify(red, d);
      const Triangular after = Triangular::of(red);
      EXPECT_EQ(after.s, t.s);
      const auto left = after.verdict(d);
      if (c.verdict == lll::Certificate::Reduced) {
        EXPECT_FALSE(left) << left->first << " at " << left->second;
      } else {
        ASSERT_EQ(c.verdict, lll::Certificate::LovaszFails);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->first, "lovasz");
        EXPECT_EQ(left->second, c.position);
        // Rows after the failed one are untouched.
        for (std::size_t i = c.position + 1; i < n; ++i) EXPECT_EQ(red[i], rows[i]);
      }
      exact_in_edges += c.exact_decisions;
    }
  }
  EXPECT_GT(exact_in_edges, 0u);

  // Every test at the edge: the doubles decide none of them.
  for (int diag : {1, 2}) {
    const Triangular t = near_threshold(rng, 6, Rational(99, 100), 1, diag);
    lll::Rows red = t.rows();
    const auto c = lll::certify(red, Rational(99, 100));
    EXPECT_GT(c.exact_decisions, 0u);
    EXPECT_EQ(c.verdict == lll::Certificate::Reduced, !Triangular::of(red).verdict(Rational(99, 100)));
  }
  // Scaling the whole basis changes no verdict; entries of 330 bits and
  // Gram entries beyond the range of doubles take the scaled rows and, for
  // the open tests, FLINT's exact Gram product.
  Integer scale(1);
  for (int i = 0; i < 200; ++i) scale *= Integer(3);
  for (int trial = 0; trial < 20; ++trial) {
    const Rational d = trial % 2 ? Rational(99, 100) : Rational(3, 4);
    const Triangular t = near_threshold(rng, 2 + static_cast<std::size_t>(trial % 7), d, -1, -1);
    lll::Rows rows = t.rows();
    for (auto& r : rows)
      for (auto& v : r) v *= scale;
    const auto want = t.verdict(d);
    const auto got = lll::is_lll_reduced(rows, d);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(std::string(*got), want->first);
    }
  }
  // With margins everywhere the doubles decide everything, also at rank 60.
  const Triangular wide = near_threshold(rng, 60, Rational(99, 100), 0, 0);
  lll::Rows rows = wide.rows();
  const auto c = lll::certify(rows, Rational(99, 100));
  EXPECT_EQ(c.verdict, lll::Certificate::Reduced);
  EXPECT_EQ(c.exact_decisions, 0u);
  EXPECT_EQ(rows, wide.rows());
}

TEST(Lll, ReductionReturnsTheExactGramMatrix) {
  const lll::Rows rows = ints({{201, 37, 0}, {1648, 297, 1}, {3, 5, 7}});
  auto r = lll::reduce_with_gram(rows, Rational(99, 100));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->full_rank);
  EXPECT_FALSE(lll::is_lll_reduced(r->rows, Rational(99, 100)));
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      Integer g;
      for (std::size_t c = 0; c < 3; ++c) g += r->rows[i][c] * r->rows[j][c];
      EXPECT_EQ(r->gram[i][j], g);
    }
  // Dependent rows (the exact road) are not proved independent.
  auto dep = lll::reduce_with_gram(ints({{1, 2}, {2, 4}}), Rational(3, 4));
  ASSERT_TRUE(dep);
  EXPECT_FALSE(dep->full_rank);
  EXPECT_EQ(dep->gram, (lll::IntMat{{Integer(0), Integer(0)}, {Integer(0), Integer(5)}}));
}

// A knapsack basis: row i is e_i with a random entry of `bits` bits after
// it (n x (n + 1)).
lll::Rows knapsack(std::size_t n, unsigned bits, uint64_t seed) {
  std::mt19937_64 rng(seed);
  lll::Rows rows(n, lll::Row(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    rows[i][i] = Integer(1);
    Integer v;
    for (unsigned b = 0; b < bits; b += 32) {
      mpz_mul_2exp(v.get(), v.get(), 32);
      mpz_add_ui(v.get(), v.get(), static_cast<unsigned long>(rng() & 0xffffffffu));
    }
    mpz_fdiv_r_2exp(v.get(), v.get(), bits);
    rows[i][n] = v;
  }
  return rows;
}

TEST(Lll, FloatingPointProposalGivesAReducedBasisOfTheSameLattice) {
  struct Case {
    const char* name;
    lll::Rows rows;
  };
  std::mt19937_64 rng(77);
  lll::Rows uniform(24, lll::Row(24));
  for (auto& row : uniform)
    for (auto& v : row) v = Integer(static_cast<long>(rng() >> 4)) * Integer(static_cast<long>(rng() >> 4));
  // A unimodular basis with an entry of 2^1100: the squared norms need the
  // extended exponents, and the multiplier 2^1100 of the reduction is taken
  // over exactly.
  lll::Rows far = ints({{1, 0}, {0, 1}});
  mpz_ui_pow_ui(far[0][1].get(), 2, 1100);
  const Case cases[] = {
      {"knapsack 60 x 61, 62 bits", knapsack(60, 62, 1)},
      {"knapsack 30 x 31, 300 bits", knapsack(30, 300, 2)},
      {"uniform 24 x 24, 120 bits", uniform},
      // Already reduced, with a last row far off: one deep insertion.
      {"unit rows and one long row", ints({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {97, 45, 13, 1}})},
      // Entries beyond 2^400: extended precision.
      {"knapsack 30 x 31, 600 bits", knapsack(30, 600, 4)},
      {"unit basis with an entry of 2^1100", far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing_support::unstopped(lll::float_lll(c.rows, 0.99));
    ASSERT_TRUE(r);
    // The same lattice (the Hermite normal forms agree) ...
    EXPECT_EQ(*flint_backend::hnf_rows(*r, r->at(0).size()), *flint_backend::hnf_rows(c.rows, c.rows[0].size()));
    // ... and reduced: the certificate proves it at 98/100 once it has
    // size-reduced any coefficient that rounding left just above 1/2.
    lll::Rows rows = *r;
    EXPECT_EQ(lll::certify(rows, Rational(98, 100)).verdict, lll::Certificate::Reduced);
    EXPECT_FALSE(lll::is_lll_reduced(rows, Rational(98, 100)));
  }
  SlotGuard guard;
  // Dependent rows, entries of 2^1200 or more: nothing, no refusal.
  EXPECT_FALSE(testing_support::unstopped(lll::float_lll(ints({{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}), 0.99)));
  lll::Rows huge = ints({{1, 0}, {0, 1}});
  mpz_ui_pow_ui(huge[0][1].get(), 2, 1200);
  EXPECT_FALSE(testing_support::unstopped(lll::float_lll(huge, 0.99)));
  EXPECT_FALSE(budget::refusal_slot());
  // A cancel before the call: the refusal as the error, and pending.
  budget::request_cancel();
  const auto cancelled = lll::float_lll(knapsack(20, 62, 3), 0.99);
  budget::clear_cancel();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(budget::refusal_slot());
  EXPECT_EQ(*budget::refusal_slot(), cancelled.error());
}

TEST(Lll, ReductionStopsPromptlyWhereverTheWallLimitFalls) {
  // About 2.5 s uninterrupted here: FLINT's calls on growing prefixes (the
  // first 0.1 s), the floating-point insertion of the remaining rows (1.5 s
  // more), then the certificate. The limits fall before the first FLINT
  // call, among FLINT's calls and twice in the insertion, and each stops the
  // step it falls in; they stay below half the uninterrupted time so that a
  // faster machine still meets them, and the margin allows for a loaded
  // one. A cancel requested before the call refuses at once.
  const lll::Rows rows = knapsack(700, 62, 3);
  for (const int ms : {-1, 0, 50, 500, 1100}) {
    SCOPED_TRACE(ms);
    SlotGuard guard;
    if (ms < 0)
      budget::request_cancel();
    else
      budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(ms)});
    const auto t0 = std::chrono::steady_clock::now();
    auto r = lll::reduce_rows(rows, Rational(99, 100));
    const auto took = std::chrono::steady_clock::now() - t0;
    if (ms < 0)
      budget::clear_cancel();
    else
      budget::pop_budget();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), LllError::Kind::Budget);
    EXPECT_EQ(r.error().code(), ms < 0 ? "E-BUDGET-003" : "E-BUDGET-001");
    ASSERT_TRUE(budget::refusal_slot());
    EXPECT_EQ(budget::refusal_slot()->code(), ms < 0 ? "E-BUDGET-003" : "E-BUDGET-001");
    EXPECT_LT(took, std::chrono::milliseconds(ms <= 0 ? 50 : ms + 400));
  }
}

// The processor time the calling thread has used.
std::chrono::nanoseconds thread_cpu_time() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST(Quadform, LdlPollsWithinItsRows) {
  // Twelve rows of 200000-bit entries: a row of the fraction-free data takes
  // seconds near the end (the whole check about 25 s).
  std::mt19937_64 rng(5);
  RatMat rows(12, std::vector<Rational>(12));
  for (auto& row : rows)
    for (auto& v : row) {
      Integer x;
      for (int w = 0; w < 200000 / 64; ++w) {
        mpz_mul_2exp(x.get(), x.get(), 64);
        mpz_add_ui(x.get(), x.get(), static_cast<unsigned long>(rng()));
      }
      if (rng() & 1) mpz_neg(x.get(), x.get());
      v = Rational(x, Integer(1));
    }
  auto G = quadform::gram_of_rows(rows);
  ASSERT_TRUE(G);
  for (const int ms : {300, 1500}) {
    SCOPED_TRACE(ms);
    SlotGuard guard;
    budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(ms)});
    const auto t0 = thread_cpu_time();
    auto f = quadform::ldl(*G);
    const auto took = thread_cpu_time() - t0;
    budget::pop_budget();
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().code(), "E-BUDGET-001");
    ASSERT_TRUE(budget::refusal_slot());
    EXPECT_EQ(budget::refusal_slot()->code(), "E-BUDGET-001");
    // The processor time of this thread: time the thread spends waiting for
    // a core on a loaded machine passes the wall-clock deadline without
    // delaying the poll that notices it.
    EXPECT_LT(took, std::chrono::milliseconds(ms + 250));
  }
  // A step limit is met within the rows too (the check charges by size).
  SlotGuard guard;
  budget::push_budget(budget::Budget{.max_steps = 100});
  auto stepped = quadform::ldl(*G);
  budget::pop_budget();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().kind(), LatticeGeometryError::Kind::Budget);
  ASSERT_TRUE(budget::refusal_slot());
  EXPECT_EQ(budget::refusal_slot()->code(), "E-BUDGET-002");
}

enumerate::EnumerationContext context_of(const RatMat& G, uint64_t budget) {
  auto f = quadform::ldl(G);
  return enumerate::EnumerationContext(f->L, f->D, budget);
}

TEST(Enumerate, ThetaCountsNodeBudgetAndOrder) {
  auto z = context_of(rat({{1}}), 100);
  enumerate::ThetaCollector t;
  t.counts.assign(5, Integer());
  ASSERT_TRUE(enumerate::theta_counts(z, Rational(4, 1), true, t));
  EXPECT_EQ(t.counts, (std::vector<Integer>{1, 1, 0, 0, 1}));
  EXPECT_EQ(z.counter, 1u);

  // Budget 0 fails on the first call; 1 suffices for rank one only.
  for (auto [G, budget, ok] : {std::tuple{rat({{1}}), 0ul, false}, std::tuple{rat({{1}}), 1ul, true},
                               std::tuple{rat({{1, 0}, {0, 1}}), 1ul, false}}) {
    auto ctx = context_of(G, budget);
    enumerate::ShortVectorCollector c;
    auto r = enumerate::short_vectors(ctx, Rational(1, 1), true, c);
    EXPECT_EQ(static_cast<bool>(r), ok);
    if (!r) {
      EXPECT_EQ(r.error().fmt_debug(), "EnumerationBudget { budget: " + std::to_string(budget) + " }");
    }
  }

  // The hexagonal lattice: minimum 2, three pairs, the first one kept.
  auto hex = context_of(rat({{2, -1}, {-1, 2}}), 1000);
  enumerate::ShortVectorCollector c;
  c.keep_all = true;
  ASSERT_TRUE(enumerate::short_vectors(hex, Rational(2, 1), true, c));
  EXPECT_EQ(*c.best, Rational(2, 1));
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.kept.front(), c.best_vector);
  // Visiting order: ascending in (x_1, x_0), last non-zero coordinate positive.
  EXPECT_EQ(c.kept, (std::vector<enumerate::Coeffs>{{Integer(1), Integer(0)}, {Integer(0), Integer(1)},
                                                      {Integer(1), Integer(1)}}));

  // A negative bound and rank zero return at once.
  enumerate::ShortVectorCollector untouched;
  EXPECT_TRUE(enumerate::short_vectors(hex, Rational(-1, 1), true, untouched));
  EXPECT_FALSE(untouched.best);
}

TEST(Enumerate, ClosestBabaiAndLevelInterval) {
  auto z2 = context_of(rat({{1, 0}, {0, 1}}), 1000);
  const std::vector<Rational> y = {Rational(1, 2), Rational(-1, 2)};
  auto [bx, bd] = enumerate::babai(z2, y);
  EXPECT_EQ(bx, (enumerate::Coeffs{Integer(1), Integer(0)}));
  EXPECT_EQ(bd, Rational(1, 2));
  enumerate::ClosestCollector c;
  ASSERT_TRUE(enumerate::closest(z2, bd, y, false, c));
  EXPECT_EQ(*c.best, (enumerate::Coeffs{Integer(0), Integer(-1)}));
  EXPECT_EQ(*c.distance, Rational(1, 2));

  // D (x + c)^2 <= R exactly: 3 (x + 1/3)^2 <= 12 gives -7/3 <= x <= 5/3.
  auto [lo, hi] = enumerate::level_interval(Rational(3, 1), Rational(1, 3), Rational(12, 1));
  EXPECT_EQ(lo, Integer(-2));
  EXPECT_EQ(hi, Integer(1));
  auto [elo, ehi] = enumerate::level_interval(Rational(1, 1), Rational(), Rational(-1, 1));
  EXPECT_GT(elo, ehi);
}

TEST(Enumerate, BudgetStopEndsTheSearchWithThePendingRefusal) {
  SlotGuard guard;
  RatMat z8(8, std::vector<Rational>(8));
  for (int i = 0; i < 8; ++i) z8[i][i] = Rational(1, 1);
  auto ctx = context_of(z8, 1u << 30);
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  enumerate::ThetaCollector t;
  t.counts.assign(41, Integer());
  auto r = enumerate::theta_counts(ctx, Rational(40, 1), true, t);
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LatticeGeometryError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
  ASSERT_TRUE(budget::refusal_slot());
  EXPECT_EQ(*r.error().budget_refusal(), *budget::refusal_slot());
  EXPECT_GT(ctx.counter, 65535u);
}

TEST(Lattice, MemoIsSetOnlyBySuccessAndNamedSizesAreAdmitted) {
  auto e8 = Lattice::e8();
  ASSERT_TRUE(e8);
  EXPECT_EQ(e8->minimum_with_budget(1).error().code(), "E-LAT-009");
  EXPECT_FALSE(e8->memo_filled());
  EXPECT_EQ(*e8->kissing_number(), 240u);
  EXPECT_TRUE(e8->memo_filled());
  EXPECT_EQ(**e8->center_density_exact(), Rational(1, 16));

  SlotGuard guard;
  auto big = Lattice::zn(1000000000ull);
  ASSERT_FALSE(big);
  ASSERT_TRUE(big.error().budget_refusal());
  EXPECT_EQ(big.error().code(), big.error().budget_refusal()->code());
  ASSERT_TRUE(budget::refusal_slot());
  EXPECT_TRUE(budget::refusal_slot()->code() == "E-BUDGET-004" || budget::refusal_slot()->code() == "E-BUDGET-006");
}

// Under a cancel, every operation that polls answers the refusal itself,
// the Budget kind with the cancel's code, and not another kind.
TEST(Lattice, CancelIsAnsweredAsTheBudgetKind) {
  auto e8 = Lattice::e8();
  auto d4 = Lattice::from_basis(rat({{2, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}}));
  ASSERT_TRUE(e8 && d4);
  using Run = std::function<std::optional<LatticeGeometryError>()>;
  auto error_of = [](const auto& r) -> std::optional<LatticeGeometryError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::pair<const char*, Run> runs[] = {
      {"leech", [&] { return error_of(Lattice::leech()); }},
      {"dual", [&] { return error_of(d4->dual()); }},
      {"lll_reduced", [&] { return error_of(d4->lll_reduced()); }},
      {"minimal_vectors", [&] { return error_of(e8->minimal_vectors(kLatticeDefaultEnumNodeBudget)); }},
      {"gram_of_rows", [&] { return error_of(quadform::gram_of_rows(rat({{1, 2}, {3, 4}}))); }},
      {"inverse", [&] { return error_of(quadform::inverse(rat({{2, 1}, {1, 2}}))); }},
      {"ldl", [&] { return error_of(quadform::ldl(rat({{2, 1}, {1, 2}}))); }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    SlotGuard guard;
    budget::request_cancel();
    const std::optional<LatticeGeometryError> e = run();
    budget::clear_cancel();
    ASSERT_TRUE(e);
    ASSERT_NE(e->budget_refusal(), nullptr);
    EXPECT_EQ(e->budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
    EXPECT_EQ(e->code(), "E-BUDGET-003");
  }
}

TEST(Lattice, MemoIsSharedSafelyBetweenThreads) {
  auto d4 = Lattice::d_n(4);
  ASSERT_TRUE(d4);
  std::vector<uint64_t> seen(4, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      auto k = d4->kissing_number();
      seen[i] = k ? *k : 0;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(seen, (std::vector<uint64_t>(4, 24)));
  EXPECT_TRUE(d4->memo_filled());
  EXPECT_EQ(*d4->minimum(), Rational(2, 1));
}

}  // namespace
}  // namespace tessaryn

// SolverError texts and the solver's per-thread records.
#include <gtest/gtest.h>

#include <thread>

#include "solver/errors/solver_error.h"

namespace tessaryn::solver::records_test {
namespace {

TEST(SolverError, CodesAndTexts) {
  const SolverError a = SolverError::not_polynomial("function 'sin' is not a polynomial");
  EXPECT_EQ(a.code(), "E-SOLVE-001");
  EXPECT_EQ(a.message(), "not a polynomial: function 'sin' is not a polynomial");
  const SolverError b = SolverError::degree_too_high(5);
  EXPECT_EQ(b.code(), "E-SOLVE-002");
  EXPECT_EQ(b.message(),
            "back-substitution requires solving a degree-5 univariate polynomial (only degree \u2264 2 is currently "
            "supported)");
  const SolverError c = SolverError::equation_count_mismatch();
  EXPECT_EQ(c.code(), "E-SOLVE-003");
  EXPECT_EQ(c.message(), "number of equations must equal number of variables for zero-dimensional solving");
  EXPECT_EQ(UndefinedEquation{"1/(x - x)"}.message(), "equation is undefined everywhere: 1/(x - x)");
}

TEST(SolverRecords, FirstRecordingOrderWithoutDuplicates) {
  clear_records();
  record_side_condition(7);
  record_side_condition(3);
  record_side_condition(7);
  const std::vector<AssumptionFact> got = take_side_conditions();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], AssumptionFact::non_zero(7));
  EXPECT_EQ(got[1], AssumptionFact::non_zero(3));
  EXPECT_TRUE(take_side_conditions().empty());
  set_error_detail("first");
  set_error_detail("second");
  EXPECT_EQ(take_error_detail(), "second");
  EXPECT_FALSE(take_error_detail());
  record_side_condition(1);
  set_error_detail("x");
  clear_records();
  EXPECT_TRUE(take_side_conditions().empty());
  EXPECT_FALSE(take_error_detail());
}

TEST(SolverRecords, ThreadsSeeOnlyTheirOwn) {
  clear_records();
  record_side_condition(1);
  std::vector<std::size_t> sizes(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([t, &sizes] {
      for (ExprId id = 0; id < 100; ++id) record_side_condition(static_cast<ExprId>(1000 * (t + 1) + id % (t + 2)));
      set_error_detail("thread");
      sizes[t] = take_side_conditions().size();
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(sizes[t], t + 2);
  EXPECT_EQ(take_side_conditions().size(), 1u);
  EXPECT_FALSE(take_error_detail());
}

}  // namespace
}  // namespace tessaryn::solver::records_test

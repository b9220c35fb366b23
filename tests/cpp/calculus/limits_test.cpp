// The limit engine from C++: error texts and codes, the run state kept per
// thread, and the cross-check that refuses a value the samples contradict.
#include <gtest/gtest.h>

#include "calculus/limits.h"
#include "error_catalog/error_catalog.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"

namespace tessaryn::limits_test {
namespace {

using limits::LimitDirection;
using limits::LimitError;

TEST(LimitError, CodesAndTexts) {
  EXPECT_EQ(LimitError(LimitError::TwoSidedPole{}).code(), "E-LIMIT-003");
  EXPECT_EQ(LimitError(LimitError::TwoSidedPole{}).message(),
            "two-sided limit undefined at this pole; pass direction Plus or Minus");
  EXPECT_EQ(LimitError(LimitError::DepthExceeded{}).code(), "E-LIMIT-004");
  EXPECT_EQ(LimitError(LimitError::DepthExceeded{}).message(), "limit refinement depth exceeded");
  EXPECT_EQ(LimitError(LimitError::CannotCompute{}).code(), "E-LIMIT-005");
  EXPECT_EQ(LimitError(LimitError::CannotCompute{}).message(), "limit could not be computed with current rules");
  EXPECT_EQ(LimitError(LimitError::DiffFailed{DiffError::UnknownFunction{"f"}}).message(),
            "cannot differentiate unknown function 'f'");
  EXPECT_EQ(LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}).code(), "E-LIMIT-001");
  EXPECT_EQ(limits::unknown_sign_message({"k", "k"}),
            "the sign of `k` is unknown, and the limit depends on it (the sign of `k` decides it); assume `k > 0` "
            "or `k < 0`");
}

// A limit that failed in the series or the differentiation reads as that
// failure; the unknown-sign text names the parameter three times and the
// deciding expression once.
TEST(LimitError, CarriedTextsAndTheUnknownSign) {
  struct Row {
    LimitError error;
    std::string_view code;
    std::string_view text;
  };
  const Row rows[] = {
      {LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}), "E-LIMIT-001",
       "series order must be >= 1 and reachable: the expansion is not available at the order requested"},
      {LimitError(LimitError::SeriesFailed{SeriesError::diff(DiffError::UnknownFunction{"floor", true})}), "E-LIMIT-001",
       "cannot differentiate 'floor': the built-in function has no derivative rule"},
      {LimitError(LimitError::DiffFailed{DiffError::ForwardUnknownFunction{"erf"}}), "E-LIMIT-002",
       "diff_forward: unknown function 'erf'"},
      {LimitError(LimitError::DiffFailed{DiffError::ForwardNonIntegerExponent{}}), "E-LIMIT-002",
       "diff_forward: non-integer exponent"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.message(), r.text) << r.code;
  }
  EXPECT_EQ(limits::unknown_sign_message({"a", "a*exp(x)"}),
            "the sign of `a` is unknown, and the limit depends on it (the sign of `a*exp(x)` decides it); assume "
            "`a > 0` or `a < 0`");
}

// The remediation a LimitError carries is the catalogue's, and the one of
// the two-sided pole ends with the Python form of the direction.
TEST(LimitError, RemediationsAreTheCatalogues) {
  for (const LimitError& e : {LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}),
                              LimitError(LimitError::DiffFailed{DiffError::UnknownFunction{"f"}}),
                              LimitError(LimitError::TwoSidedPole{}), LimitError(LimitError::DepthExceeded{}),
                              LimitError(LimitError::CannotCompute{})}) {
    SCOPED_TRACE(std::string(e.code()));
    EXPECT_EQ(e.remediation(), error_catalog::remediation_for(e.code()));
  }
  EXPECT_TRUE(error_catalog::remediation_for(LimitError(LimitError::TwoSidedPole{}).code())->ends_with(
      "limit(expr, var, point, \"+\") from above or "
      "limit(expr, var, point, \"-\") from below"));
}

TEST(Limit, ValuesAndNotes) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId oo = pool.infinity();
  auto exp = [&](ExprId a) { return pool.func("exp", {a}); };
  // exp(x + 1)/exp(x) keeps its factor e: the value is e, not 1.
  auto r = limits::limit(pool.mul({pool.add({exp(pool.add({x, pool.integer_i32(1)})), pool.integer_i32(1)}),
                                   pool.pow(pool.add({exp(x), pool.integer_i32(1)}), pool.integer_i32(-1))}),
                         x, oo, LimitDirection::Both, pool);
  ASSERT_TRUE(r);
  EXPECT_NEAR(*eval::eval_f64_fresh(*r, jit::BindingMap{}, pool), 2.718281828459045, 1e-12);
  // k·exp(x): the sign of k decides; the note names it.
  auto u = limits::limit(pool.mul({k, exp(x)}), x, oo, LimitDirection::Both, pool);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind(), LimitError::Kind::CannotCompute);
  auto note = limits::failure_note();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->parameter, "k");
  // The next outermost call starts with an empty note.
  auto v = limits::limit(exp(x), x, limits::negative_infinity(pool), LimitDirection::Both, pool);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, pool.integer_i32(0));
  EXPECT_FALSE(limits::failure_note());
}

}  // namespace
}  // namespace tessaryn::limits_test

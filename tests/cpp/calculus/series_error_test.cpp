// The text and code of the series core's error.
#include <gtest/gtest.h>

#include "calculus/series_error.h"

namespace tessaryn::series_error_test {
namespace {

TEST(SeriesErrorText, OrderRefusalAndWrappedDifferentiationError) {
  const SeriesError order = SeriesError::invalid_order();
  EXPECT_EQ(order.code(), "E-SERIES-002");
  EXPECT_EQ(order.message(),
            "series order must be >= 1 and reachable: the expansion is not available at the order requested");

  const DiffError inner = DiffError::unknown_function("f");
  const SeriesError wrapped = SeriesError::diff(inner);
  EXPECT_EQ(wrapped.code(), "E-SERIES-001");
  EXPECT_EQ(wrapped.message(), "cannot differentiate unknown function 'f'");
  ASSERT_TRUE(wrapped.diff_error());
  EXPECT_EQ(*wrapped.diff_error(), inner);
  EXPECT_EQ(SeriesError::diff(DiffError::non_integer_exponent()).message(),
            "cannot differentiate power with non-integer exponent");

  // fmt appends to what the sink holds (the limit error embeds the text).
  std::string sink = "series failed: ";
  wrapped.fmt(sink);
  EXPECT_EQ(sink, "series failed: cannot differentiate unknown function 'f'");
}

}  // namespace
}  // namespace tessaryn::series_error_test

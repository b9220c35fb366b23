// The integer helpers of the Diophantine solver: the points of x² + y² = n
// against a direct scan.
#include <gtest/gtest.h>

#include "solver/diophantine/diophantine.h"

namespace tessaryn::diophantine::diophantine_test {
namespace {

// Every n below a bound: the same points as a scan, in the documented order.
TEST(Diophantine, CirclePointsAgreeWithAScan) {
  for (long n = 0; n <= 3000; ++n) {
    auto got = circle_points(Integer(n));
    ASSERT_TRUE(got) << n;
    std::vector<std::array<Integer, 2>> scan;
    for (long a = 0; a * a <= n; ++a) {
      const long r = n - a * a;
      long b = 0;
      while ((b + 1) * (b + 1) <= r) ++b;
      if (b * b != r) continue;
      if (a <= b) scan.push_back({Integer(a), Integer(b)});
      if (a < b) scan.push_back({Integer(b), Integer(a)});
    }
    auto sorted_got = *got, sorted_scan = scan;
    std::sort(sorted_got.begin(), sorted_got.end());
    std::sort(sorted_scan.begin(), sorted_scan.end());
    ASSERT_EQ(sorted_got, sorted_scan) << n;
    // After the first representation (one or two entries) the rest is in
    // scan order.
    if (got->empty()) continue;
    const std::size_t head = (*got)[0][0] == (*got)[0][1] ? 1 : 2;
    std::vector<std::array<Integer, 2>> rest(got->begin() + static_cast<long>(head), got->end());
    std::vector<std::array<Integer, 2>> scan_rest;
    for (const auto& p : scan)
      if (std::find(got->begin(), got->begin() + static_cast<long>(head), p) == got->begin() + static_cast<long>(head))
        scan_rest.push_back(p);
    EXPECT_EQ(rest, scan_rest) << n;
  }
}

}  // namespace
}  // namespace tessaryn::diophantine::diophantine_test

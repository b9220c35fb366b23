// Magnitude ordering, three-point extrapolation, coincident-pole count.
#include "transform/kernels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/panic.h"

namespace tessaryn {

// Provides three independent numeric helpers that share no state: a stable index sort by
// magnitude, a three-point fit and a tolerance count. Indices are checked before they are used,
// and a bad one panics; the sort checks them all up front because its comparator reads the table
// unchecked. Column values −5, 2, 3 for indices 0, 1, 2 give the order 0, 2, 1.
void euler_maclaurin::sort_rows_by_magnitude(std::vector<std::size_t>& indices,
                                             std::span<const std::vector<double>> rows, std::size_t column) {
  for (std::size_t i : indices) {
    if (i >= rows.size() || column >= rows[i].size()) panic("sort_rows_by_magnitude: index out of range");
  }
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(rows[b][column]) < std::fabs(rows[a][column]);
  });
}

std::optional<double> three_point_limit(std::span<const std::pair<double, double>> points) {
  std::array<std::array<double, 4>, 3> m{};
  for (std::size_t i = 0; i < 3 && i < points.size(); ++i) {
    const double x = points[i].first;
    m[i] = {1.0, 1.0 / x, 1.0 / (x * x), points[i].second};
  }
  std::array<bool, 3> used{};
  std::array<std::size_t, 3> pivot_of{};
  for (std::size_t col = 0; col < 3; ++col) {
    std::size_t best = 3;
    double best_mag = -1.0;
    for (std::size_t r = 0; r < 3; ++r) {
      if (used[r]) continue;
      const double mag = std::fabs(m[r][col]);
      if (mag >= best_mag) {  // a tie goes to the later row
        best_mag = mag;
        best = r;
      }
    }
    // Missing points leave zero rows, and repeated x values cancel to zero rows, so both end here
    // for want of a pivot.
    if (best == 3 || !(best_mag >= 1e-300)) return std::nullopt;
    used[best] = true;
    pivot_of[col] = best;
    // Clearing the column in all other rows, used ones included, removes the need for back
    // substitution. Points (1, 3), (2, 2.5), (4, 2.25) leave the first pivot row as 1, 0, 0, 2, so
    // c = 2.
    for (std::size_t r = 0; r < 3; ++r) {
      if (r == best) continue;
      const double f = m[r][col] / m[best][col];
      for (std::size_t c = 0; c < 4; ++c) m[r][c] -= f * m[best][c];
    }
  }
  const std::size_t r = pivot_of[0];
  const double c = m[r][3] / m[r][0];
  if (!std::isfinite(c)) return std::nullopt;
  return c;
}

std::size_t singularity::count_coincident_poles(std::span<const std::size_t> candidates,
                                                std::span<const std::pair<double, double>> poles,
                                                double target_re, double target_im, double rho) {
  // NaN needs its own case: std::max(NaN, 1.0) returns NaN, and no pole would pass the
  // comparisons. ρ = 50 gives 5e-5, ρ = 0.2 gives 1e-6.
  const double tol = std::isnan(rho) ? 1e-6 : std::max(rho, 1.0) * 1e-6;
  std::size_t count = 0;
  for (std::size_t i : candidates) {
    if (i >= poles.size()) panic("count_coincident_poles: candidate index out of range");
    const double dr = std::fabs(poles[i].first - target_re);
    const double di = std::fabs(poles[i].second - target_im);
    if (dr <= tol && di <= tol) ++count;
  }
  return count;
}

}  // namespace tessaryn

// Small double-precision kernels of the summation asymptotics and the
// singularity analysis: ordering table rows by the magnitude of a column,
// the limit of a sampled quantity fitted by c + a/x + b/x², and the count
// of poles that coincide with a dominant pole.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessaryn {

namespace euler_maclaurin {

// Reorders `indices` so that |rows[i][column]| is non-increasing along it;
// stable. Every index and the column must be in range (a broken invariant
// otherwise); the table is only read.
void sort_rows_by_magnitude(std::vector<std::size_t>& indices, std::span<const std::vector<double>> rows,
                            std::size_t column);

}  // namespace euler_maclaurin

// The constant c of the curve y = c + a/x + b/x² through the first three
// points (Gauss–Jordan with partial pivoting, ties to the later row).
// Nothing for fewer than three points, a near-singular system (a pivot
// below 1e-300) or a result that is not finite.
std::optional<double> three_point_limit(std::span<const std::pair<double, double>> points);

namespace singularity {

// How many candidates (indices into `poles`) lie within max(ρ, 1)·1e-6 of
// the target in both parts (inclusive; a NaN ρ gives 1e-6, a NaN difference
// does not count). An index out of range is a broken invariant.
std::size_t count_coincident_poles(std::span<const std::size_t> candidates,
                                   std::span<const std::pair<double, double>> poles, double target_re,
                                   double target_im, double rho);

}  // namespace singularity

}  // namespace tessaryn

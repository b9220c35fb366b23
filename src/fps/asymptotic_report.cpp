/*
 * Tests candidate terms against reference values and measures how far their partial sums are off.
 * Rows are indexed by term first and by check point second. The gate's result is the length of an
 * accepted prefix, the same kind of count that verification_points takes as k, and
 * max_relative_error reduces the resulting points to one number.
 */
#include "fps/asymptotic_report.h"

#include <charconv>
#include <cmath>

#include "error_catalog/error_catalog.h"

namespace tessaryn::fps {

std::string_view rigor_text(Rigor r) noexcept {
  return r == Rigor::ProvedUnderHypotheses ? "proved_under_hypotheses" : "numerically_consistent";
}

bool AsymptoticReport::all_hypotheses_checked() const noexcept {
  for (const Hypothesis& h : hypotheses)
    if (h.status != Hypothesis::Status::Checked) return false;
  return true;
}

std::size_t numeric_gate(std::span<const double> reference, std::span<const std::vector<double>> rows) {
  const std::size_t m = reference.size();
  if (m == 0 || rows.empty()) return 0;
  for (double r : reference)
    if (!std::isfinite(r)) return 0;
  for (const auto& row : rows)
    if (row.size() != m) return 0;
  // P holds the sum of the accepted rows and advances only after a row has passed all tests.
  std::vector<double> P(m, 0.0);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& T = rows[i];
    bool ok = true;
    for (double t : T)
      if (!std::isfinite(t)) ok = false;
    if (!ok) break;
    if (i >= 1) {
      const auto& prev = rows[i - 1];
      if (prev[0] == 0) break;
      double h = std::fabs(T[0] / prev[0]);
      if (h > 1) break;
      for (std::size_t j = 1; j < m && ok; ++j) {
        if (prev[j] == 0) {
          ok = false;
          break;
        }
        const double r = std::fabs(T[j] / prev[j]);
        // h is the ratio at the previous point, so ratios 0.5, 0.3, 0.2 pass while 0.5, 0.3, 0.4
        // fail. The factor just above 1 lets equal ratios differ by rounding.
        if (r > 1 || r > h * 1.000000001) ok = false;
        h = r;
      }
      if (!ok) break;
    }
    std::vector<double> Q(m), rho(m);
    bool any_large = false;
    for (std::size_t j = 0; j < m; ++j) {
      Q[j] = P[j] + T[j];
      const double e = std::fabs(reference[j] - Q[j]);
      if (e > 4 * std::fabs(T[j]) + 1e-12) ok = false;
      rho[j] = T[j] == 0 ? e : e / std::fabs(T[j]);
      if (rho[j] > 1e-12) any_large = true;
    }
    if (!ok) break;
    // Shrinkage is not demanded when all residuals are at rounding level. Otherwise rho[0] = 0.5
    // requires a last value of at most 0.495.
    if (m > 1 && any_large && !(rho[m - 1] <= 0.99 * rho[0])) break;
    P = std::move(Q);
    ++accepted;
  }
  return accepted;
}

std::vector<VerificationPoint> verification_points(std::span<const double> points, std::span<const double> reference,
                                                   std::span<const std::vector<double>> rows, std::size_t k) {
  std::vector<VerificationPoint> out;
  for (std::size_t j = 0; j < points.size(); ++j) {
    double approx = 0;
    for (std::size_t i = 0; i < k && i < rows.size(); ++i) approx += rows[i][j];
    const double R = reference[j];
    // The floor of 1e-300 avoids dividing by a zero reference.
    out.push_back({points[j], R, approx, std::fabs(R - approx) / std::max(std::fabs(R), 1e-300)});
  }
  return out;
}

std::optional<double> max_relative_error(std::span<const VerificationPoint> points) {
  if (points.empty()) return std::nullopt;
  double best = points[0].relative_error;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double v = points[i].relative_error;
    // A NaN in best gives way to the next value, so the result is NaN only if every error is.
    if (std::isnan(best) || (!std::isnan(v) && v > best)) best = v;
  }
  return best;
}

std::string shortest_double(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

}  // namespace tessaryn::fps

#include "fps/asymptotic_common.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tessaryn::fps::asymptotic_common {

std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c) {
  if (c.empty()) return std::nullopt;
  std::size_t d = c.size() - 1;
  while (d > 0 && std::fabs(c[d]) < 1e-300) --d;
  if (d == 0) return std::vector<ComplexRoot>{};
  using C = std::complex<double>;
  std::vector<double> m(d + 1);
  for (std::size_t i = 0; i <= d; ++i) m[i] = c[i] / c[d];
  std::vector<C> z(d);
  for (std::size_t j = 0; j < d; ++j) {
    const double th = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(d) + 0.4;
    z[j] = C(0.4 + 0.9 * std::cos(th), 0.9 * std::sin(th));
  }
  for (int sweep = 0; sweep < 2000; ++sweep) {
    double largest = 0;
    for (std::size_t j = 0; j < d; ++j) {
      C D(1, 0);
      for (std::size_t k = 0; k < d; ++k)
        if (k != j) D *= z[j] - z[k];
      if (std::abs(D) < 1e-300) return std::nullopt;
      C p(m[d], 0);
      for (std::size_t i = d; i-- > 0;) p = p * z[j] + m[i];
      const C step = p / D;
      z[j] -= step;
      largest = std::max(largest, std::abs(step));
    }
    if (largest < 1e-14) {
      std::vector<ComplexRoot> out;
      for (const C& r : z) out.push_back({r.real(), r.imag()});
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace tessaryn::fps::asymptotic_common

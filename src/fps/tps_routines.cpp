/*
 * Reads coefficients of truncated series by exponent and builds dense vectors from them. Both
 * range routines go through one reader, so the zeros below the valuation and the panic past the
 * stored coefficients apply to them alike.
 */
#include "fps/tps_routines.h"

#include <string>

#include "base/panic.h"

namespace tessaryn::fps {

namespace {

Rational read(const TpsView& s, int64_t e) {
  if (e < s.valuation) return Rational(0, 1);
  const int64_t i = e - s.valuation;
  // The bound is the number of stored coefficients; `precision` is not consulted.
  if (i >= static_cast<int64_t>(s.coefficients.size()))
    panic("truncated series read at exponent " + std::to_string(e) + ", past its known coefficients");
  return s.coefficients[static_cast<std::size_t>(i)];
}

}  // namespace

std::vector<Rational> coefficient_window(const TpsView& s, int64_t lo, int64_t hi) {
  std::vector<Rational> out;
  if (hi <= lo) return out;
  out.reserve(static_cast<std::size_t>(hi - lo));
  for (int64_t e = lo; e < hi; ++e) out.push_back(read(s, e));
  return out;
}

std::vector<Rational> add_range(const TpsView& p, const TpsView& q, int64_t lo, int64_t hi) {
  if (hi <= lo) return {};
  std::vector<Rational> out(static_cast<std::size_t>(hi - lo));
  for (int64_t e = lo; e < hi; ++e) out[static_cast<std::size_t>(e - lo)] = read(p, e) + read(q, e);
  return out;
}

void one_plus_or_minus(std::vector<Rational>& t, int64_t& i0, bool plus) {
  if (!plus)
    for (Rational& c : t) c = -c;
  if (i0 > 0) {
    t.insert(t.begin(), static_cast<std::size_t>(i0), Rational(0, 1));
    i0 = 0;
  } else if (i0 + static_cast<int64_t>(t.size()) <= 0) {
    // With i0 = -3 and two entries the vector covers -3 and -2; size 4 adds -1 and 0. An empty
    // vector with i0 = 0 also lands here.
    t.resize(static_cast<std::size_t>(-i0) + 1);
  }
  t[static_cast<std::size_t>(-i0)] += Rational(1, 1);
}

}  // namespace tessaryn::fps

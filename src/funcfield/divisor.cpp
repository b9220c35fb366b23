/*
 * Builds divisors as maps from places to multiplicities, each tied to the polynomial of its curve,
 * and combines them. The field's checks run when a divisor is built; a later sum or difference
 * compares the two curve polynomials and does not look at the places again.
 */
#include "funcfield/divisor.h"

#include "budget/budget.h"

namespace tessaryn::funcfield {

std::expected<Divisor, FunctionFieldError> make_divisor(const FunctionField& field,
                                                        std::span<const std::pair<Place, Integer>> terms) {
  if (auto r = field.require_imaginary("Divisor"); !r) return std::unexpected(r.error());
  Divisor d{{}, field.curve()};
  // The terms are as many as the caller gives: polled every 4096.
  std::size_t count = 0;
  for (const auto& [p, m] : terms) {
    if (++count % 4096 == 0)
      if (auto stop = budget::poll(4096); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
    if (!p.at_infinity && !field.contains_point(p.x, p.y))
      return std::unexpected(FunctionFieldError::catalogued(FunctionFieldErrorKind::PointNotOnCurve,
                                                            {rational_text(p.x), rational_text(p.y)}));
    auto [it, inserted] = d.terms.try_emplace(p, m);
    if (!inserted) it->second = it->second + m;
  }
  // Zeros are dropped after the loop because a later term can still cancel an earlier one: 2P
  // followed by -2P leaves no entry.
  std::erase_if(d.terms, [](const auto& kv) { return kv.second.sign() == 0; });
  return d;
}

std::expected<Divisor, FunctionFieldError> zero_divisor(const FunctionField& field) {
  if (auto r = field.require_imaginary("Divisor"); !r) return std::unexpected(r.error());
  return Divisor{{}, field.curve()};
}

FunctionFieldError different_curves(const RatUniPoly& a, const RatUniPoly& b) {
  return FunctionFieldError::catalogued(FunctionFieldErrorKind::DifferentCurves, {curve_text(a), curve_text(b)});
}

std::expected<Divisor, FunctionFieldError> add_divisors(const Divisor& a, const Divisor& b) {
  if (!qgcd::equal(a.curve, b.curve)) return std::unexpected(different_curves(a.curve, b.curve));
  return a.plus(b);
}

std::expected<Divisor, FunctionFieldError> sub_divisors(const Divisor& a, const Divisor& b) {
  return add_divisors(a, b.neg());
}

// Odd and even degrees round alike: 5 and 6 both give 2. Degrees up to 1 are answered first, so a
// negative value never reaches the unsigned conversion.
uint64_t divisor_genus(const Divisor& d) {
  const int64_t n = qgcd::degree(d.curve);
  return n <= 1 ? 0 : static_cast<uint64_t>((n - 1) / 2);
}

}  // namespace tessaryn::funcfield

/*
 * Computes binomials through GMP and flattens a keyed map into a vector of shifted entries.
 */
#include "sum/binomial.h"

namespace tessaryn::sum {

Integer binomial_coefficient(uint32_t n, uint32_t k) {
  Integer r;
  if (k > n) return r;
  mpz_bin_uiui(r.get(), n, k);
  return r;
}

void collect_shifted_entries(std::map<Rational, std::pair<Rational, uint32_t>>&& map, const Rational& c,
                             std::vector<ShiftedEntry>& out) {
  std::map<Rational, std::pair<Rational, uint32_t>> taken = std::move(map);
  out.reserve(out.size() + taken.size());
  // Map keys are const, so each is copied. Value 5/2 with c = 1/2 is stored as 2.
  for (auto& [key, entry] : taken) out.push_back(ShiftedEntry{entry.first - c, entry.second, key});
}

}  // namespace tessaryn::sum

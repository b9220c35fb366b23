#include "kernel/binomial.h"

#include <climits>
#include <iterator>

namespace tessaryn {

static_assert(sizeof(unsigned long) * CHAR_BIT >= 64, "GMP's word arguments hold 64-bit counts");

Integer binomial_coefficient(std::uint64_t n, std::uint64_t k) {
  Integer out;
  // n·(n−1)···(n−k+1) / k!, exact, by GMP.
  if (k <= n) mpz_bin_uiui(out.get(), static_cast<unsigned long>(n), static_cast<unsigned long>(k));
  return out;
}

void collect_shifted_entries(TaggedRationalMap&& entries, const Rational& c, std::vector<ShiftedEntry>& out) {
  out.reserve(out.size() + entries.size());
  while (!entries.empty()) {
    auto node = entries.extract(entries.begin());
    ShiftedEntry e;
    e.value = node.mapped().first - c;
    e.tag = node.mapped().second;
    e.key = std::move(node.key());
    out.push_back(std::move(e));
  }
}

}  // namespace tessaryn

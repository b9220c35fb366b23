// Exact binomial coefficients of machine integers, and the list of the
// entries of a rational-keyed map with their values shifted.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::sum {

// C(n, k) exactly (0 for k > n).
Integer binomial_coefficient(uint32_t n, uint32_t k);

struct ShiftedEntry {
  Rational value;  // the map's value minus the shift
  uint32_t tag;
  Rational key;
};

// Appends (value - c, tag, key) for every entry of `map`, in ascending key
// order; the map is consumed.
void collect_shifted_entries(std::map<Rational, std::pair<Rational, uint32_t>>&& map, const Rational& c,
                             std::vector<ShiftedEntry>& out);

}  // namespace tessaryn::sum

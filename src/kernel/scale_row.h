// Scaling a row of machine integers by one rational (the lattice code
// builds scaled basis rows with it).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::lattice {

// Element i is row[i] · scale, exact and in lowest terms; an empty row
// gives an empty result.
std::vector<Rational> scale_row(std::span<const int64_t> row, const Rational& scale);

}  // namespace tessaryn::lattice

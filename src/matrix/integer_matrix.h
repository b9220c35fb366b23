// Row helpers of the dense integer-matrix record. The record itself
// (`IntegerMatrix`, with its construction error `NormalFormError`) is the
// one the FLINT integer-matrix bridge returns: flint/int_mat.h.
#pragma once

#include <cstddef>
#include <vector>

#include "flint/int_mat.h"
#include "kernel/numbers.h"

namespace tessaryn::normal_form {

// Copies of the entries (row, from) ... (row, to - 1); empty when to <= from.
// An index outside the entries is a broken invariant.
std::vector<Integer> row_segment(const IntegerMatrix& m, std::size_t row, std::size_t from, std::size_t to);

}  // namespace tessaryn::normal_form

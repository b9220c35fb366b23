/*
 * Copies part of one row out of the row-major entry list, checking the flat index against the
 * list, not the column count.
 */
#include "matrix/integer_matrix.h"

#include "base/panic.h"

namespace tessaryn::normal_form {

std::vector<Integer> row_segment(const IntegerMatrix& m, std::size_t row, std::size_t from, std::size_t to) {
  std::vector<Integer> out;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t k = row * m.cols + c;
    if (k >= m.entries.size()) panic("index out of bounds");
    out.push_back(m.entries[k]);
  }
  return out;
}

}  // namespace tessaryn::normal_form

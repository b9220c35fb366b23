#include "stabilizer/bits.h"

#include <utility>

#include "budget/budget.h"

namespace tessaryn::stabilizer::detail {

void pack_bits(std::span<const uint8_t> bytes, uint64_t from, uint64_t count, uint64_t* out) {
  const uint64_t w = words_for(count);
  for (uint64_t i = 0; i < w; ++i) out[i] = 0;
  for (uint64_t j = 0; j < count; ++j)
    out[j >> 6] |= static_cast<uint64_t>(bytes[from + j] & 1) << (j & 63);
}

void unpack_bits(const uint64_t* words, uint64_t count, uint8_t* out) {
  for (uint64_t j = 0; j < count; ++j) out[j] = static_cast<uint8_t>((words[j >> 6] >> (j & 63)) & 1);
}

namespace {

// Gaussian elimination over GF(2) on packed rows, pivoting on the first
// `cols` columns; with `reduce` every other row is cleared at a pivot (the
// reduced echelon form), else only the rows below it. Rows at or past the
// rank are zero left of the current column, so swaps and row additions start
// at the pivot's word.
std::optional<uint64_t> eliminate(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols,
                                  bool reduce) {
  uint64_t rank = 0;
  for (uint64_t col = 0; col < cols && rank < rows; ++col) {
    const uint64_t wi = col >> 6;
    const uint64_t bit = uint64_t{1} << (col & 63);
    uint64_t pivot = rank;
    while (pivot < rows && (storage[pivot * words + wi] & bit) == 0) ++pivot;
    if (pivot == rows) continue;
    if (pivot != rank)
      for (uint64_t t = wi; t < words; ++t) std::swap(storage[pivot * words + t], storage[rank * words + t]);
    const uint64_t* pr = &storage[rank * words];
    for (uint64_t r = reduce ? 0 : rank + 1; r < rows; ++r) {
      if (r == rank) continue;
      uint64_t* row = &storage[r * words];
      if ((row[wi] & bit) == 0) continue;
      for (uint64_t t = wi; t < words; ++t) row[t] ^= pr[t];
    }
    ++rank;
    // One poll per 16 pivots: a pivot costs rows · words word operations.
    if ((rank & 15) == 0 && budget::stop_requested(1 + rows * words / 4096)) return std::nullopt;
  }
  return rank;
}

}  // namespace

std::optional<uint64_t> packed_rank(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words) {
  return eliminate(storage, rows, words, words * 64, false);
}

std::optional<uint64_t> packed_rref(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols) {
  return eliminate(storage, rows, words, cols, true);
}

}  // namespace tessaryn::stabilizer::detail

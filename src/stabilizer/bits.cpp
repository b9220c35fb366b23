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

std::optional<uint64_t> packed_rank(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words) {
  uint64_t rank = 0;
  for (uint64_t col = 0; col < words * 64 && rank < rows; ++col) {
    const uint64_t wi = col >> 6;
    const uint64_t bit = uint64_t{1} << (col & 63);
    uint64_t pivot = rank;
    while (pivot < rows && (storage[pivot * words + wi] & bit) == 0) ++pivot;
    if (pivot == rows) continue;
    uint64_t* pr = &storage[pivot * words];
    if (pivot != rank) {
      uint64_t* rr = &storage[rank * words];
      for (uint64_t t = wi; t < words; ++t) std::swap(pr[t], rr[t]);
      pr = rr;
    }
    for (uint64_t r = rank + 1; r < rows; ++r) {
      uint64_t* row = &storage[r * words];
      if ((row[wi] & bit) == 0) continue;
      for (uint64_t t = wi; t < words; ++t) row[t] ^= pr[t];
    }
    ++rank;
    // One poll per pivot: a pivot costs rows · words word operations.
    if ((rank & 15) == 0 && budget::stop_requested(1 + rows * words / 4096)) return std::nullopt;
  }
  return rank;
}

std::optional<uint64_t> packed_rref(std::vector<uint64_t>& storage, uint64_t rows, uint64_t words, uint64_t cols) {
  uint64_t rank = 0;
  for (uint64_t col = 0; col < cols && rank < rows; ++col) {
    const uint64_t wi = col >> 6;
    const uint64_t bit = uint64_t{1} << (col & 63);
    uint64_t pivot = rank;
    while (pivot < rows && (storage[pivot * words + wi] & bit) == 0) ++pivot;
    if (pivot == rows) continue;
    if (pivot != rank)
      for (uint64_t t = 0; t < words; ++t) std::swap(storage[pivot * words + t], storage[rank * words + t]);
    const uint64_t* pr = &storage[rank * words];
    for (uint64_t r = 0; r < rows; ++r) {
      if (r == rank) continue;
      uint64_t* row = &storage[r * words];
      if ((row[wi] & bit) == 0) continue;
      for (uint64_t t = wi; t < words; ++t) row[t] ^= pr[t];
    }
    ++rank;
    if ((rank & 15) == 0 && budget::stop_requested(1 + rows * words / 4096)) return std::nullopt;
  }
  return rank;
}

}  // namespace tessaryn::stabilizer::detail

// Sorting lists of expression ids into ascending order (the canonical order
// of commutative operands). Ids are distinct keys or repeated equal values,
// so every sorting method gives the same list: short lists use insertion
// sort, long ones a least-significant-digit radix sort on bytes, which
// skips the bytes all ids share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kernel/pool.h"

namespace tessaryn {

namespace detail {

inline void insertion_sort(ExprId* ids, std::size_t n) noexcept {
  for (std::size_t i = 1; i < n; ++i) {
    const ExprId v = ids[i];
    std::size_t j = i;
    while (j > 0 && ids[j - 1] > v) {
      ids[j] = ids[j - 1];
      --j;
    }
    ids[j] = v;
  }
}

inline void radix_sort(ExprId* ids, std::size_t n) {
  std::unique_ptr<ExprId[]> scratch(new ExprId[n]);
  uint32_t count[4][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId v = ids[i];
    ++count[0][v & 0xFF];
    ++count[1][(v >> 8) & 0xFF];
    ++count[2][(v >> 16) & 0xFF];
    ++count[3][v >> 24];
  }
  ExprId* from = ids;
  ExprId* to = scratch.get();
  for (int pass = 0; pass < 4; ++pass) {
    uint32_t* c = count[pass];
    const unsigned shift = 8u * static_cast<unsigned>(pass);
    // A byte that every id shares leaves the order as it is.
    if (c[(from[0] >> shift) & 0xFF] == n) continue;
    uint32_t at = 0;
    for (int d = 0; d < 256; ++d) {
      const uint32_t k = c[d];
      c[d] = at;
      at += k;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const ExprId v = from[i];
      to[c[(v >> shift) & 0xFF]++] = v;
    }
    std::swap(from, to);
  }
  if (from != ids) std::copy(from, from + n, ids);
}

}  // namespace detail

// Sorts `ids` into ascending order.
inline void sort_id_list(std::span<ExprId> ids) {
  const std::size_t n = ids.size();
  if (n <= 20) {
    detail::insertion_sort(ids.data(), n);
  } else if (n < 256) {
    std::sort(ids.begin(), ids.end());
  } else {
    detail::radix_sort(ids.data(), n);
  }
}

}  // namespace tessaryn

// An insertion-ordered interning table behind a lock: storing an item equal
// to a stored one answers that one's position; positions are dense from 0 and
// never change. Each load or store holds the lock for that operation only.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/internal_error.h"

namespace tessaryn::egraph {

// Hash(const T&) -> uint64; Eq(const T&, const T&) -> bool.
template <class T, class Hash, class Eq>
class InternTable {
 public:
  std::uint64_t store(T item) {
    std::uint64_t h = Hash{}(item);
    std::lock_guard<std::mutex> lock(mu_);
    auto [lo, hi] = index_.equal_range(h);
    for (auto it = lo; it != hi; ++it)
      if (Eq{}(items_[it->second], item)) return it->second;
    std::uint64_t pos = items_.size();
    items_.push_back(std::move(item));
    index_.emplace(h, pos);
    return pos;
  }

  T load(std::uint64_t pos) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (pos >= items_.size()) internal_error("a value's position is not in its interning table");
    return items_[pos];
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
  std::unordered_multimap<std::uint64_t, std::uint64_t> index_;
};

}  // namespace tessaryn::egraph

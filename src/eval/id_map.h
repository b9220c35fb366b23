// A hash map from expression ids to values, for the memo tables and binding
// maps of the evaluators.
//
// Open addressing with linear probing. The hash of an id is m XOR (m >> 32)
// with m = id * 0x9E3779B97F4A7C15 taken modulo 2^64 (Fibonacci hashing
// with a fold, no per-process seed), masked to the table size. The id
// 0xFFFFFFFF, which no pool hands out, marks an empty slot. Entries are never
// removed one by one; clear() empties the whole table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::eval {

inline constexpr ExprId kNoId = 0xFFFFFFFFu;

inline uint64_t id_hash(ExprId id) noexcept {
  const uint64_t m = uint64_t{id} * 0x9E3779B97F4A7C15ULL;
  return m ^ (m >> 32);
}

template <class V>
class IdMap {
 public:
  IdMap() = default;
  explicit IdMap(std::size_t expected) { reserve(expected); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value stored for `id`, or nullptr.
  const V* find(ExprId id) const noexcept {
    if (size_ == 0) return nullptr;
    std::size_t i = id_hash(id) & mask_;
    for (;;) {
      const ExprId k = keys_[i];
      if (k == id) return &values_[i].v;
      if (k == kNoId) return nullptr;
      i = (i + 1) & mask_;
    }
  }
  V* find(ExprId id) noexcept { return const_cast<V*>(std::as_const(*this).find(id)); }
  bool contains(ExprId id) const noexcept { return find(id) != nullptr; }

  // Stores `value` for `id`, replacing an earlier value.
  void insert_or_assign(ExprId id, V value) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = id_hash(id) & mask_;
    for (;;) {
      const ExprId k = keys_[i];
      if (k == id) {
        values_[i].v = std::move(value);
        return;
      }
      if (k == kNoId) {
        keys_[i] = id;
        values_[i].v = std::move(value);
        ++size_;
        return;
      }
      i = (i + 1) & mask_;
    }
  }

  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    if (cap > keys_.size()) rehash(cap);
  }

  void clear() noexcept {
    if (size_ == 0) return;
    for (ExprId& k : keys_) k = kNoId;
    size_ = 0;
  }

  // Calls f(id, value) for every entry, in slot order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] != kNoId) f(keys_[i], values_[i].v);
    }
  }

 private:
  void grow() { rehash(keys_.empty() ? 16 : keys_.size() * 2); }

  void rehash(std::size_t cap) {
    std::vector<ExprId> old_keys(cap, kNoId);
    std::vector<Box> old_values(cap);
    old_keys.swap(keys_);
    old_values.swap(values_);
    mask_ = cap - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] != kNoId) insert_or_assign(old_keys[i], std::move(old_values[i].v));
    }
  }

  // Values live in boxes, so that IdMap<bool> stores real bools.
  struct Box {
    V v{};
  };
  std::vector<ExprId> keys_;
  std::vector<Box> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tessaryn::eval

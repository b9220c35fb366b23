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

// An id that no pool hands out.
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
      const Slot& s = slots_[i];
      if (s.gen != gen_) return nullptr;
      if (s.key == id) return &s.value;
      i = (i + 1) & mask_;
    }
  }
  V* find(ExprId id) noexcept { return const_cast<V*>(std::as_const(*this).find(id)); }
  bool contains(ExprId id) const noexcept { return find(id) != nullptr; }

  // Stores `value` for `id`, replacing an earlier value.
  void insert_or_assign(ExprId id, V value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = id_hash(id) & mask_;
    for (;;) {
      Slot& s = slots_[i];
      if (s.gen != gen_) {
        s.gen = gen_;
        s.key = id;
        s.value = std::move(value);
        ++size_;
        return;
      }
      if (s.key == id) {
        s.value = std::move(value);
        return;
      }
      i = (i + 1) & mask_;
    }
  }

  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }

  // Empties the table, keeping its storage. The values of the old entries
  // stay allocated until their slots are reused.
  void clear() noexcept {
    size_ = 0;
    if (++gen_ == 0) {
      for (Slot& s : slots_) s.gen = 0;
      gen_ = 1;
    }
  }

  void swap(IdMap& o) noexcept {
    slots_.swap(o.slots_);
    std::swap(mask_, o.mask_);
    std::swap(size_, o.size_);
    std::swap(gen_, o.gen_);
  }

  // The number of slots.
  std::size_t capacity() const noexcept { return slots_.size(); }

  // Calls f(id, value) for every entry, in slot order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.gen == gen_) f(s.key, s.value);
    }
  }

 private:
  // A slot is occupied when its generation is the table's.
  struct Slot {
    uint32_t gen = 0;
    ExprId key = 0;
    V value{};
  };

  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

  void rehash(std::size_t cap) {
    std::vector<Slot> old(cap);
    old.swap(slots_);
    const uint32_t old_gen = gen_;
    gen_ = 1;
    mask_ = cap - 1;
    size_ = 0;
    for (Slot& s : old) {
      if (s.gen == old_gen) insert_or_assign(s.key, std::move(s.value));
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  uint32_t gen_ = 1;
};

}  // namespace tessaryn::eval

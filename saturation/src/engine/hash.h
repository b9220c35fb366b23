// Hashing of value words and two open-addressing tables used throughout the
// runtime: ValueMap (a value word to a 32-bit number) and HashIndex (32-bit
// ids filed under 64-bit hashes, equality decided by the caller).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "ast/value.h"

namespace tessaryn::egraph::engine {

inline constexpr std::uint64_t kWordHashFactor = 0x517cc1b727220a95ull;

// The hash of one word and the fold over a sequence of words:
// h := (rotl(h, 5) ^ w) * factor, from 0.
inline std::uint64_t hash_word(std::uint64_t w) noexcept { return w * kWordHashFactor; }
inline std::uint64_t hash_values(std::span<const Value> words) noexcept {
  std::uint64_t h = 0;
  for (Value w : words) h = (((h << 5) | (h >> 59)) ^ w.bits) * kWordHashFactor;
  return h;
}

namespace detail {
// Slot of a hash in a table of 2^bits slots (Fibonacci hashing).
inline std::size_t slot_of(std::uint64_t h, unsigned bits) noexcept {
  return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace detail

// A map from value words to 32-bit numbers; entries are only added.
class ValueMap {
 public:
  static constexpr std::uint32_t npos = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t find(std::uint64_t key) const noexcept {
    if (size_ == 0) return npos;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = detail::slot_of(key, bits_);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.val == npos) return npos;
      if (s.key == key) return s.val;
    }
  }
  // Inserts when absent; returns the stored number (the existing one when
  // the key was present).
  std::uint32_t insert(std::uint64_t key, std::uint32_t val) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = detail::slot_of(key, bits_);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.val == npos) {
        s.key = key;
        s.val = val;
        ++size_;
        return val;
      }
      if (s.key == key) return s.val;
    }
  }
  void reserve(std::size_t n) {
    while (n * 4 > slots_.size() * 3) grow();
  }
  std::size_t size() const noexcept { return size_; }
  void clear() {
    slots_.clear();
    size_ = 0;
    bits_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t val = npos;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 3 : bits_ + 1;
    slots_.assign(std::size_t{1} << bits_, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.val == npos) continue;
      std::size_t i = detail::slot_of(s.key, bits_);
      while (slots_[i].val != npos) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned bits_ = 0;
};

// 32-bit ids filed under their 64-bit hashes. Lookups compare stored hashes
// first and then ask the caller whether the id is the one sought.
class HashIndex {
 public:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kTomb = kEmpty - 1;

  template <class Eq>
  std::uint32_t find(std::uint64_t hash, Eq&& eq) const {
    if (used_ == 0) return kEmpty;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = detail::slot_of(hash, bits_);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id == kEmpty) return kEmpty;
      if (s.id != kTomb && s.hash == hash && eq(s.id)) return s.id;
    }
  }
  void insert(std::uint64_t hash, std::uint32_t id) {
    if ((used_ + tombs_ + 1) * 4 > slots_.size() * 3) rehash(used_ + 1);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = detail::slot_of(hash, bits_);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kEmpty || s.id == kTomb) {
        if (s.id == kTomb) --tombs_;
        s.hash = hash;
        s.id = id;
        ++used_;
        return;
      }
    }
  }
  // Replaces the entry (hash, old_id) by (hash, new_id); false when absent.
  bool replace(std::uint64_t hash, std::uint32_t old_id, std::uint32_t new_id) {
    Slot* s = locate(hash, old_id);
    if (!s) return false;
    s->id = new_id;
    return true;
  }
  bool erase(std::uint64_t hash, std::uint32_t id) {
    Slot* s = locate(hash, id);
    if (!s) return false;
    s->id = kTomb;
    --used_;
    ++tombs_;
    return true;
  }
  void clear() {
    slots_.clear();
    used_ = tombs_ = 0;
    bits_ = 0;
  }
  std::size_t size() const noexcept { return used_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = kEmpty;
  };
  Slot* locate(std::uint64_t hash, std::uint32_t id) {
    if (used_ == 0) return nullptr;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = detail::slot_of(hash, bits_);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kEmpty) return nullptr;
      if (s.id == id && s.hash == hash) return &s;
    }
  }
  void rehash(std::size_t need) {
    std::vector<Slot> old = std::move(slots_);
    unsigned bits = 3;
    while ((std::size_t{1} << bits) < need * 2) ++bits;  // at most half full afterwards
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits_, Slot{});
    tombs_ = 0;
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kEmpty || s.id == kTomb) continue;
      std::size_t i = detail::slot_of(s.hash, bits_);
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t tombs_ = 0;
  unsigned bits_ = 0;
};

}  // namespace tessaryn::egraph::engine

// A table of per-node records of one run over a pool (a simplifier run, a
// differentiation), keyed by node id.
//
// The first kTiny records are kept in two small arrays inside the table and
// found by a scan, so that a short run (the derivative of a function's
// argument, a small simplification) allocates and hashes nothing. Past them
// the table is a hash map. Once it holds records for kMinDense
// nodes, and for at least one node per sixteen pages' worth of the pool's
// ids, the records move into pages of 512 records indexed by id, found
// through a directory with one pointer per page of ids: a look-up is then
// two loads and no hashing, and the nodes made one after another (an
// expression's nodes, the results of one pass) share pages. A small run in
// a large pool never pays for a directory spanning the pool.
//
// A record that was never written reads as a value-initialised Record once
// the table is paged (every id of an allocated page has one), so callers
// give Record a value-initialised state that means "nothing known".
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/id_hash.h"
#include "kernel/pool.h"

namespace tessaryn {

template <class Record>
class IdRecords {
 public:
  // The record of `id`, or null when the table has none for it (a paged
  // table may answer a value-initialised record instead).
  const Record* find(ExprId id) const noexcept {
    if (!dense()) return find_unpaged(id);
    const std::size_t p = id >> kPageBits;
    if (p >= directory_.size() || directory_[p] == nullptr) return nullptr;
    return directory_[p] + (id & (kPageSize - 1));
  }

  // The record of `id`, made (value-initialised) when there is none.
  Record& at(ExprId id, const ExprPool& pool) {
    if (dense()) [[likely]] {
      const std::size_t p = id >> kPageBits;
      if (p < directory_.size() && directory_[p] != nullptr) return directory_[p][id & (kPageSize - 1)];
    }
    return at_slow(id, pool);
  }

  // Calls keep(record) on every record; while the table is a hash map, a
  // record for which it answers false is removed (a paged table keeps the
  // record as keep left it).
  template <class Keep>
  void retain(Keep&& keep) {
    if (tiny_count_ <= kTiny) {
      uint32_t kept = 0;
      for (uint32_t i = 0; i < tiny_count_; ++i) {
        if (!keep(tiny_records_[i])) continue;
        tiny_ids_[kept] = tiny_ids_[i];
        tiny_records_[kept] = tiny_records_[i];
        ++kept;
      }
      tiny_count_ = kept;
      return;
    }
    if (!dense()) {
      for (auto it = small_.begin(); it != small_.end();) {
        if (!keep(it->second)) {
          small_.erase(it++);
          continue;
        }
        ++it;
      }
      return;
    }
    for (const std::unique_ptr<Record[]>& page : pages_) {
      for (std::size_t i = 0; i < kPageSize; ++i) keep(page[i]);
    }
  }

  bool dense() const noexcept { return !directory_.empty(); }

 private:
  static constexpr uint32_t kTiny = 16;
  static constexpr unsigned kPageBits = 9;
  static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;
  static constexpr std::size_t kMinDense = 2048;
  static constexpr std::size_t kFirstReserve = 24;

  [[gnu::noinline]] const Record* find_unpaged(ExprId id) const noexcept {
    return tiny_count_ <= kTiny ? find_tiny(id) : find_small(id);
  }
  const Record* find_tiny(ExprId id) const noexcept {
    for (uint32_t i = 0; i < tiny_count_; ++i) {
      if (tiny_ids_[i] == id) return &tiny_records_[i];
    }
    return nullptr;
  }

  // The page look-up is inlined at the callers; the hash map's is not.
  [[gnu::noinline]] const Record* find_small(ExprId id) const noexcept {
    auto it = small_.find(id);
    return it == small_.end() ? nullptr : &it->second;
  }

  [[gnu::noinline]] Record& at_slow(ExprId id, const ExprPool& pool) {
    if (tiny_count_ <= kTiny) {
      if (Record* r = const_cast<Record*>(find_tiny(id))) return *r;
      if (tiny_count_ < kTiny) {
        tiny_ids_[tiny_count_] = id;
        tiny_records_[tiny_count_] = Record{};
        return tiny_records_[tiny_count_++];
      }
      // The arrays are full: their records move into the hash map.
      small_.reserve(4 * kTiny);
      for (uint32_t i = 0; i < kTiny; ++i) small_.emplace(tiny_ids_[i], tiny_records_[i]);
      tiny_count_ = kTiny + 1;
    }
    if (!dense()) {
      // Room for a small run's records at once: growing the map from
      // nothing would allocate and rehash four times on the way.
      if (small_.capacity() == 0) small_.reserve(kFirstReserve);
      if (small_.size() < dense_at_) return small_[id];
      // The threshold is read off the pool once, when the table first
      // reaches kMinDense records.
      if (dense_at_ == kMinDense) {
        dense_at_ = std::max(kMinDense, (pool.len() >> kPageBits) / 16);
        if (small_.size() < dense_at_) return small_[id];
      }
      to_dense();
    }
    const std::size_t p = id >> kPageBits;
    if (p >= directory_.size()) directory_.resize(std::max(p + 1, directory_.size() * 2), nullptr);
    return page_for(p)[id & (kPageSize - 1)];
  }

  Record* page_for(std::size_t p) {
    Record*& page = directory_[p];
    if (page == nullptr) {
      pages_.push_back(std::make_unique<Record[]>(kPageSize));
      page = pages_.back().get();
    }
    return page;
  }

  void to_dense() {
    ExprId top = 0;
    for (const auto& [id, r] : small_) top = std::max(top, id);
    directory_.assign((std::size_t{top} >> kPageBits) + 1, nullptr);
    for (const auto& [id, r] : small_) page_for(id >> kPageBits)[id & (kPageSize - 1)] = r;
    small_ = {};
  }

  // tiny_count_ <= kTiny: the records are the first tiny_count_ of the
  // arrays; kTiny + 1: they have moved into the hash map (or the pages).
  uint32_t tiny_count_ = 0;
  ExprId tiny_ids_[kTiny];
  Record tiny_records_[kTiny];
  std::size_t dense_at_ = kMinDense;
  absl::flat_hash_map<ExprId, Record, ExprIdHash> small_;
  std::vector<Record*> directory_;                // by id >> kPageBits; empty while small
  std::vector<std::unique_ptr<Record[]>> pages_;  // owns the directory's pages
};

}  // namespace tessaryn

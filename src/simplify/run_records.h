// What one simplifier run knows of the nodes it met: the result of a node's
// last rewrite, whether that result is settled (unchanged, no step, all
// children settled), and whether every rule of the run declined the node.
//
// A run starts with a hash map. Once it holds records for kMinDense nodes,
// and for at least one node per sixteen pages' worth of the pool's ids,
// the records move into pages of 512 records indexed by id, found through
// a directory with one pointer per page of ids: a look-up is then two
// loads and no hashing, and the nodes made one after another (an
// expression's nodes, the results of one pass) share pages. A small run in
// a large pool never pays for a directory spanning the pool.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/id_hash.h"
#include "kernel/pool.h"

namespace tessaryn::rules {

class RunRecords {
 public:
  struct Record {
    uint32_t result_plus_one = 0;  // 0: no rewrite result recorded
    bool settled = false;
    bool irreducible = false;
  };

  // The recorded result of `id`'s rewrite, if any, with its settled flag.
  const Record* result(ExprId id) const noexcept {
    const Record* r = find(id);
    return r != nullptr && r->result_plus_one != 0 ? r : nullptr;
  }
  void set_result(ExprId id, ExprId result, bool settled, const ExprPool& pool) {
    Record& r = at(id, pool);
    r.result_plus_one = result + 1;
    r.settled = settled;
  }
  bool settled(ExprId id) const noexcept {
    const Record* r = result(id);
    return r != nullptr && r->settled;
  }
  bool irreducible(ExprId id) const noexcept {
    const Record* r = find(id);
    return r != nullptr && r->irreducible;
  }
  void mark_irreducible(ExprId id, const ExprPool& pool) { at(id, pool).irreducible = true; }

  // Forgets every result that is not settled (the irreducible marks stay).
  void drop_unsettled() {
    if (!dense()) {
      for (auto it = small_.begin(); it != small_.end();) {
        Record& r = it->second;
        if (r.result_plus_one != 0 && !r.settled) {
          if (!r.irreducible) {
            small_.erase(it++);
            continue;
          }
          r.result_plus_one = 0;
        }
        ++it;
      }
      return;
    }
    for (const std::unique_ptr<Record[]>& page : pages_) {
      for (std::size_t i = 0; i < kPageSize; ++i) {
        Record& r = page[i];
        if (r.result_plus_one != 0 && !r.settled) r.result_plus_one = 0;
      }
    }
  }

  bool dense() const noexcept { return !directory_.empty(); }

 private:
  static constexpr unsigned kPageBits = 9;
  static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;
  static constexpr std::size_t kMinDense = 2048;

  // The page look-up is inlined at the callers; the hash map's is not.
  const Record* find(ExprId id) const noexcept {
    if (!dense()) return find_small(id);
    const std::size_t p = id >> kPageBits;
    if (p >= directory_.size() || directory_[p] == nullptr) return nullptr;
    return directory_[p] + (id & (kPageSize - 1));
  }
  [[gnu::noinline]] const Record* find_small(ExprId id) const noexcept {
    auto it = small_.find(id);
    return it == small_.end() ? nullptr : &it->second;
  }

  Record& at(ExprId id, const ExprPool& pool) {
    if (dense()) [[likely]] {
      const std::size_t p = id >> kPageBits;
      if (p < directory_.size() && directory_[p] != nullptr) return directory_[p][id & (kPageSize - 1)];
    }
    return at_slow(id, pool);
  }
  [[gnu::noinline]] Record& at_slow(ExprId id, const ExprPool& pool) {
    if (!dense()) {
      if (small_.size() < dense_at_) return small_[id];
      // The threshold is read off the pool once, when the run first reaches
      // kMinDense records.
      if (dense_at_ == kMinDense) {
        dense_at_ = std::max(kMinDense, (pool.len() >> kPageBits) / 16);
        if (small_.size() < dense_at_) return small_[id];
      }
      to_dense();
    }
    const std::size_t p = id >> kPageBits;
    if (p >= directory_.size()) directory_.resize(std::max(p + 1, directory_.size() * 2), nullptr);
    Record*& page = directory_[p];
    if (page == nullptr) {
      pages_.push_back(std::make_unique<Record[]>(kPageSize));
      page = pages_.back().get();
    }
    return page[id & (kPageSize - 1)];
  }

  void to_dense() {
    ExprId top = 0;
    for (const auto& [id, r] : small_) top = std::max(top, id);
    directory_.assign((std::size_t{top} >> kPageBits) + 1, nullptr);
    for (const auto& [id, r] : small_) {
      Record*& page = directory_[id >> kPageBits];
      if (page == nullptr) {
        pages_.push_back(std::make_unique<Record[]>(kPageSize));
        page = pages_.back().get();
      }
      page[id & (kPageSize - 1)] = r;
    }
    small_ = {};
  }

  std::size_t dense_at_ = kMinDense;
  absl::flat_hash_map<ExprId, Record, ExprIdHash> small_;
  std::vector<Record*> directory_;                  // by id >> kPageBits; empty while small
  std::vector<std::unique_ptr<Record[]>> pages_;    // owns the directory's pages
};

}  // namespace tessaryn::rules

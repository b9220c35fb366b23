// A cache of compiled functions keyed by (expression id, input ids in
// order, compile options), so one expression of a pool is compiled once.
//
// The cache is bounded: it holds at most `capacity` entries and, when a new
// entry would pass that, drops the least recently used one (functions
// already handed out stay valid: entries share them by reference count).
// Counters: `compiles` counts compilations started through the cache (failed
// ones included), `hits` the answers from the cache; clearing keeps both.
// No lock: the Python class gives each cache to one thread at a time.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <list>
#include <span>
#include <vector>

#include "jit/compiled.h"

namespace tessaryn::jit {

struct CompileKey {
  ExprId expr = 0;
  std::vector<ExprId> inputs;
  CompileOptions options;
  friend bool operator==(const CompileKey&, const CompileKey&) = default;
  template <class H>
  friend H AbslHashValue(H h, const CompileKey& k) {
    return H::combine(std::move(h), k.expr, k.inputs, k.options.expected_evals.has_value(),
                      k.options.expected_evals.value_or(0), static_cast<uint8_t>(k.options.mode));
  }
};

class CompileCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  explicit CompileCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  std::expected<SharedCompiledFn, JitError> get_or_compile(ExprId expr, std::span<const ExprId> inputs,
                                                           const ExprPool& pool, CompileOptions options);
  bool contains(ExprId expr, std::span<const ExprId> inputs, CompileOptions options) const;
  void clear();

  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  std::size_t capacity() const noexcept { return capacity_; }
  uint64_t compiles() const noexcept { return compiles_; }
  uint64_t hits() const noexcept { return hits_; }
  uint64_t evictions() const noexcept { return evictions_; }

 private:
  struct Entry {
    SharedCompiledFn fn;
    std::list<CompileKey>::iterator age;  // position in the recency list
  };
  std::size_t capacity_;
  absl::flat_hash_map<CompileKey, Entry> map_;
  std::list<CompileKey> recency_;  // most recently used first
  uint64_t compiles_ = 0;
  uint64_t hits_ = 0;
  uint64_t evictions_ = 0;
};

}  // namespace tessaryn::jit

/*
 * Looks up a compiled function by its key and compiles it on a miss. The hash map finds entries
 * and the recency list orders them; an entry holds its own list position, so the two must change
 * together.
 */
#include "jit/cache.h"

namespace tessaryn::jit {

std::expected<SharedCompiledFn, JitError> CompileCache::get_or_compile(ExprId expr, std::span<const ExprId> inputs,
                                                                       const ExprPool& pool, CompileOptions options) {
  CompileKey key{expr, {inputs.begin(), inputs.end()}, options};
  if (!map_.empty()) {
    if (auto it = map_.find(key); it != map_.end()) {
      ++hits_;
      recency_.splice(recency_.begin(), recency_, it->second.age);
      return it->second.fn;
    }
  }
  ++compiles_;
  auto fn = compile_expr(expr, inputs, pool, options);
  // A failed compile returns here, before anything is evicted or stored, so the same request
  // compiles again next time.
  if (!fn) return std::unexpected(std::move(fn.error()));
  auto shared = std::make_shared<const CompiledFn>(std::move(*fn));
  while (map_.size() >= capacity_) {
    // The map entry goes first, because the key passed to erase lives in the list node that
    // pop_back destroys.
    map_.erase(recency_.back());
    recency_.pop_back();
    ++evictions_;
  }
  recency_.push_front(key);
  map_.insert_or_assign(std::move(key), Entry{shared, recency_.begin()});
  return shared;
}

bool CompileCache::contains(ExprId expr, std::span<const ExprId> inputs, CompileOptions options) const {
  if (map_.empty()) return false;
  return map_.contains(CompileKey{expr, {inputs.begin(), inputs.end()}, options});
}

void CompileCache::clear() {
  map_.clear();
  recency_.clear();
}

}  // namespace tessaryn::jit

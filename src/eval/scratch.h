// Per-thread tables reused by the evaluations of one kind (internal to
// src/eval).
#pragma once

#include <cstddef>

#include "eval/id_map.h"

namespace tessaryn::eval::detail {

// An empty table for the scope: the calling thread's kept table of this
// kind when no evaluation of the kind is using it, else a table of its own
// (an evaluation reached from inside another). Allocating the memo tables of
// large expressions anew for every evaluation costs more than the
// evaluation. A kept table that grew past kMaxKept slots is released at the
// end of the scope.
template <class V, class Tag>
class ScratchMap {
 public:
  ScratchMap() {
    Kept& k = kept();
    if (!k.busy) {
      k.busy = true;
      owner_ = true;
      map_ = &k.map;
      map_->clear();
    } else {
      map_ = &local_;
    }
  }
  ~ScratchMap() {
    if (!owner_) return;
    Kept& k = kept();
    if (k.map.capacity() > kMaxKept) k.map = IdMap<V>();
    k.busy = false;
  }
  ScratchMap(const ScratchMap&) = delete;
  ScratchMap& operator=(const ScratchMap&) = delete;

  IdMap<V>& map() noexcept { return *map_; }

 private:
  static constexpr std::size_t kMaxKept = std::size_t{1} << 20;
  struct Kept {
    IdMap<V> map;
    bool busy = false;
  };
  static Kept& kept() {
    thread_local Kept k;
    return k;
  }
  IdMap<V>* map_ = nullptr;
  IdMap<V> local_;
  bool owner_ = false;
};

}  // namespace tessaryn::eval::detail

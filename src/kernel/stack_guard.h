// The stack guard of deep recursion.
//
// Recursive code that can meet deep input (the rewrite engine rewrites a
// node by first rewriting its children, so its recursion is as deep as the
// expression) makes every recursive call through `rewrite_guarded`: while
// the current stack segment has room the work runs inline; otherwise it
// moves, with the whole recursion below it, onto a fresh thread with a
// 16 MiB stack (a "segment") while the calling thread waits. On an ordinary
// thread the limits are 512 KiB of stack or 32 nested guarded calls; on a
// segment 12 MiB or 768, after which the recursion moves on to a further
// segment. A panic on a segment continues on the waiting thread.
//
// A segment adopts the caller's per-thread state, so that results do not
// depend on where the recursion runs. The guard itself carries the state of
// the kernel and below: the innermost budget frame (deadlines, step limits
// and the cancel flag keep working below it), the creation gate and the
// id-block run (kernel/pool.h). Higher layers add their own per-thread state
// through an install point: an `AmbientHook` installed at start-up
// (`install_ambient_hook`, from install_layers) captures the layer's state
// on the calling thread and adopts it on the segment for the duration of the
// work. The simplifier installs one for its assumption frames, its
// expansion-limit sink and the words it carries for higher layers
// (simplify/ambient.h); the FLINT layer one that releases FLINT's per-thread
// caches when a segment ends. Before install_layers has run, a segment
// carries only the kernel's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace tessaryn::stack {

inline constexpr std::size_t kSegmentStackBytes = 16u << 20;   // 16 MiB
inline constexpr std::size_t kThreadAllowedBytes = 512u << 10;  // 512 KiB
inline constexpr uint32_t kThreadDepthLimit = 32;
inline constexpr std::size_t kSegmentAllowedBytes = 12u << 20;  // 12 MiB
inline constexpr uint32_t kSegmentDepthLimit = 768;

// The per-thread record of the guard.
struct StackGuard {
  uintptr_t base = 0;  // highest stack address seen by a guarded call; 0: none yet
  std::size_t allowed_bytes = kThreadAllowedBytes;
  uint32_t depth = 0;  // guarded calls now active on this segment
  uint32_t depth_limit = kThreadDepthLimit;
};

namespace detail {
// The calling thread's record (constant-initialised, so reaching it needs
// no initialisation guard).
extern thread_local constinit StackGuard t_guard;
}  // namespace detail

// The calling thread's record.
inline StackGuard& current_guard() noexcept { return detail::t_guard; }

// Runs fn(ctx) on a new thread with a 16 MiB stack whose guard starts with
// no base, 12 MiB allowed, depth 1 and limit 768, in the caller's state (the
// kernel's and that of the installed hooks); waits for it and rethrows
// what it threw. A thread that cannot be started panics "failed to spawn
// stack segment for deep recursion" followed by the system's reason.
void run_on_new_segment(void (*fn)(void*), void* ctx);

// Number of segments started by the calling thread so far (for tests).
uint64_t segments_started() noexcept;

// A higher layer's per-thread state that follows work onto a segment.
// `capture` runs on the calling thread before the segment starts and returns
// the state as an owned, opaque pointer (nullptr when there is nothing to
// carry). `adopt` runs on the segment: it makes `state` the thread's own,
// calls fn(ctx) and puts back what was there when fn returns or throws.
// `release` frees the state on the calling thread once the segment has
// ended, or when it could not be started. Hooks adopt in the order they were
// installed (the first outermost).
struct AmbientHook {
  void* (*capture)() = nullptr;
  void (*adopt)(void* state, void (*fn)(void*), void* ctx) = nullptr;
  void (*release)(void* state) noexcept = nullptr;
};
inline constexpr std::size_t kMaxAmbientHooks = 8;
// Installs a hook; call at start-up, before any work runs on a segment.
// Installing the same hook twice, one without all three functions, or more than
// kMaxAmbientHooks, is ignored.
void install_ambient_hook(AmbientHook hook) noexcept;

namespace detail {
// True (the depth taken) when the guarded call runs inline: the segment
// has room for it in depth and in bytes below the highest address seen.
inline bool enter(StackGuard& g, uintptr_t here) noexcept {
  const std::size_t used = (g.base != 0 && g.base > here) ? g.base - here : 0;
  if (g.base == 0 || here > g.base) g.base = here;
  if (g.depth < g.depth_limit && used < g.allowed_bytes) {
    ++g.depth;
    return true;
  }
  return false;
}
inline void leave(StackGuard& g) noexcept {
  if (g.depth > 0) --g.depth;
}
}  // namespace detail

// Runs `work(on_segment)` inline (on_segment false) or on a new segment (on_segment
// true), as described above. The engine's node rewrite and the fork-join
// simplifier's both come through here; a worker thread of the thread pool
// measures with its own record, so a deep operand it rewrites moves to a
// segment of its own.
template <class F>
void rewrite_guarded(F&& work) {
  StackGuard& g = current_guard();
  char marker;
  if (detail::enter(g, reinterpret_cast<uintptr_t>(&marker))) {
    struct Leave {
      StackGuard& g;
      ~Leave() { detail::leave(g); }
    } leave{g};
    work(false);
    return;
  }
  using W = std::remove_reference_t<F>;
  W* w = std::addressof(work);
  run_on_new_segment([](void* p) { (*static_cast<W*>(p))(true); },
                     const_cast<void*>(static_cast<const void*>(w)));
}

}  // namespace tessaryn::stack

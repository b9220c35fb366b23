// The per-thread state of a simplifier run that must travel with its work.
//
// A run consults three per-thread records: the innermost budget frame, the
// ambient assumption stack and the sink its expansion-limit events go to.
// Work that a run hands to another thread -- a stack segment of a deep
// recursion, a task of a parallel simplifier -- must see the same three, or
// its results would depend on the depth of the expression or on the
// schedule. A task of a parallel simplifier is handed the snapshot below:
// the handing thread takes it; the receiving thread adopts it for the
// duration of the work:
//
//   simplify::AmbientSnapshot s = simplify::capture_ambient();  // on the caller
//   ... on the worker:
//   simplify::AdoptAmbient adopt(s);                            // the caller's state here
//
// The budget frame is shared (steps count against one limit), the
// assumption view is an immutable list of frames, and the sink is shared
// (it is internally locked), so events recorded by every thread of a run
// end in that run's log.
//
// A stack segment (kernel/stack_guard.h) adopts the budget frame, the
// creation gate and the id-block run by the guard itself; the rest of the
// snapshot (the assumption view, the sink, the runner of wide rule loops and
// the carried words) follows it through the guard's hook that
// `install_stack_segment_hook` installs (from install_layers).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "budget/budget.h"
#include "simplify/assumptions.h"
#include "simplify/rules.h"

namespace tessaryn::simplify {

// A per-thread word of a higher layer that must travel with handed-off work
// as well (for example the integrator's root-sum policy): read on the
// handing thread, written on the worker for the duration of the work.
struct AmbientCarrier {
  uint64_t (*get)() noexcept = nullptr;
  void (*set)(uint64_t) noexcept = nullptr;
};
inline constexpr std::size_t kMaxAmbientCarriers = 8;
// Registers a carrier; call at start-up, before any work is handed off.
// Registering the same carrier twice, or more than kMaxAmbientCarriers, is ignored.
void register_ambient_carrier(AmbientCarrier c) noexcept;

// Installs the stack guard's hook that carries the simplifier's part of the
// calling thread's state onto a stack segment (see above).
void install_stack_segment_hook() noexcept;

struct AmbientSnapshot {
  budget::FrameRef frame;
  assumptions::StackView assumptions;
  rules::EventSink* events = nullptr;  // nullptr: the worker's own sink
  std::array<uint64_t, kMaxAmbientCarriers> carried{};
  // The creation gate of the handing thread (kernel/pool.h), so that a
  // stack segment of a gated task creates its nodes in the task's turn.
  CreationGate* gate = nullptr;
  // The handing thread's runner of wide rule loops (simplify/rules.h).
  const rules::WideLoopRunner* wide = nullptr;
  // The handing thread's id-block run (kernel/pool.h), so that the workers
  // of a run take their new ids in blocks of their own.
  IdBlockRun* id_blocks = nullptr;
};

// The calling thread's state.
AmbientSnapshot capture_ambient();

// `s` with its budget frame and assumption view held without a share in
// them, so that adopting it writes no reference count (many threads adopt
// one snapshot at once when a fork starts). Valid only while `s` lives.
AmbientSnapshot borrowed_ambient(const AmbientSnapshot& s);

// Makes `s` the calling thread's state for its scope; create and destroy on
// one thread, nested scopes in LIFO order.
class AdoptAmbient {
 public:
  explicit AdoptAmbient(const AmbientSnapshot& s);
  ~AdoptAmbient();
  AdoptAmbient(const AdoptAmbient&) = delete;
  AdoptAmbient& operator=(const AdoptAmbient&) = delete;

 private:
  budget::AdoptFrame frame_;
  assumptions::AdoptView view_;
  rules::EventSinkScope sink_;
  CreationGateScope gate_;
  rules::WideLoopScope wide_;
  IdBlockScope id_blocks_;
  std::array<uint64_t, kMaxAmbientCarriers> saved_{};
};

}  // namespace tessaryn::simplify

// State the binding layer keeps between calls.
//
// Per thread (created on first use, destroyed when the thread ends): the
// guards of the budget frames pushed from Python, the assumption scopes
// pushed from Python, and six lists of side-condition texts describing the
// most recent call of their kind on the thread. Process-wide: CONTEXT_DEPTH,
// the number of open Python-side contexts (tessaryn._context).
//
// A store is used only by one operation at a time; touching it re-entrantly,
// or during or after the thread's teardown, is an internal failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/ref.h"

namespace tessaryn::lib {

// --- the open-context counter -----------------------------------------------------

extern std::atomic<uint64_t> CONTEXT_DEPTH;
void note_context_push() noexcept;
// Never goes below 0.
void note_context_pop() noexcept;
inline uint64_t context_depth() noexcept { return CONTEXT_DEPTH.load(std::memory_order_acquire); }

// --- budget frames pushed from Python ------------------------------------------------

// Records a guard for the core frame that push_budget has just pushed; if the
// store cannot be reached the frame is popped again before the internal
// failure is raised.
void push_budget_guard();
// Drops the newest guard, which pops the innermost frame; false when this
// thread has no guard (Python pushed no frame here).
bool pop_budget_guard();

// --- assumption scopes pushed from Python ----------------------------------------------

// How the core's assumption stack is popped; set by the code that pushes
// scopes (push_assumptions), used to undo a push and at thread exit.
using CoreScopePop = void (*)();
void set_core_scope_pop(CoreScopePop pop) noexcept;
// Appends a strong reference to the Assumptions object whose scope was just
// pushed onto the core stack (on failure the core scope is popped again).
void push_assumption_scope(PyObject* assumptions);
// Pops the newest scope (core entry, then the reference); false when empty.
bool pop_assumption_scope();

// --- side-condition lists ----------------------------------------------------------------

enum class ThreadNotes : uint8_t {
  Prob,
  Apart,
  Solve,
  Transform,
  MatrixExp,
  MatrixInverse,
};
// Replaces the list wholesale.
void replace_thread_notes(ThreadNotes which, std::vector<std::string> texts);
void clear_solver_side_conditions();
// A copy of the list as a new Python list of str.
PyObject* thread_notes_to_list(ThreadNotes which);

}  // namespace tessaryn::lib

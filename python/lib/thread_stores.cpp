/*
 * Keeps per-thread records that mirror what Python has pushed onto the core's budget and
 * assumption stacks, plus the side-condition texts of recent calls. A push here follows the core's
 * own push and undoes it if recording fails; a pop here also pops the core. Access to a thread's
 * stores goes through a short-lived Use object, which rejects nested use and use after teardown.
 * The context counter is separate and shared by the whole process.
 */
#include "lib/thread_stores.h"

#include <array>

#include "budget/budget.h"
#include "base/panic.h"
#include "lib/guard.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

std::atomic<uint64_t> CONTEXT_DEPTH{0};

void note_context_push() noexcept { CONTEXT_DEPTH.fetch_add(1, std::memory_order_seq_cst); }

// A failed exchange reloads `old`, so the clamp is recomputed from the current value: 3 becomes 2,
// while 0 is replaced by 0 instead of wrapping round.
void note_context_pop() noexcept {
  uint64_t old = CONTEXT_DEPTH.load(std::memory_order_acquire);
  while (!CONTEXT_DEPTH.compare_exchange_weak(old, old > 0 ? old - 1 : 0, std::memory_order_seq_cst,
                                              std::memory_order_acquire)) {
  }
}

namespace {

constexpr const char* kTeardown = "cannot access a Thread Local Storage value during or after destruction";
constexpr const char* kReentrant = "a per-thread store of the binding layer is already in use on this thread";

std::atomic<CoreScopePop> g_core_scope_pop{nullptr};

struct Stores {
  std::size_t budget_guards = 0;          // one per frame pushed from Python
  std::vector<PyObject*> assumption_scopes;  // strong references
  std::array<std::vector<std::string>, 6> notes;
  bool in_use = false;

  ~Stores() {
    // Each remaining guard pops its frame. (The core's own frame stack was
    // created before this store and is destroyed after it.)
    try {
      for (; budget_guards > 0; --budget_guards) budget::pop_budget();
    } catch (...) {
    }
    CoreScopePop pop = g_core_scope_pop.load();
    while (!assumption_scopes.empty()) {
      if (pop != nullptr) {
        try {
          pop();
        } catch (...) {
        }
      }
      // The lock is not held here: the interpreter releases it later.
      release_later(assumption_scopes.back());
      assumption_scopes.pop_back();
    }
  }
};

// Lives outside StoreHolder and has no destructor, so it can still be read once the holder is
// gone.
enum class State : uint8_t { Unused, Alive, Destroyed };
thread_local constinit State t_state = State::Unused;

struct StoreHolder {
  Stores stores;
  StoreHolder() { t_state = State::Alive; }
  // Runs before the member `stores` is destroyed, so a Use attempted from within ~Stores already
  // panics.
  ~StoreHolder() { t_state = State::Destroyed; }
};

// Exclusive use of the calling thread's stores for one operation.
class Use {
 public:
  Use() {
    // Must precede the declaration of `holder`, which would otherwise be reached after its
    // destruction.
    if (t_state == State::Destroyed) panic(kTeardown);
    thread_local StoreHolder holder;
    stores_ = &holder.stores;
    // A throwing constructor skips ~Use, so the flag stays set for the outer operation that owns
    // it.
    if (stores_->in_use) panic(kReentrant);
    stores_->in_use = true;
  }
  ~Use() { stores_->in_use = false; }
  Stores* operator->() const noexcept { return stores_; }

 private:
  Stores* stores_;
};

}  // namespace

void push_budget_guard() {
  try {
    Use s;
    ++s->budget_guards;
  } catch (...) {
    budget::pop_budget();  // no frame is left without a guard
    throw;
  }
}

bool pop_budget_guard() {
  Use s;
  if (s->budget_guards == 0) return false;
  --s->budget_guards;
  budget::pop_budget();
  return true;
}

void set_core_scope_pop(CoreScopePop pop) noexcept { g_core_scope_pop.store(pop); }

void push_assumption_scope(PyObject* assumptions) {
  try {
    Use s;
    s->assumption_scopes.push_back(assumptions);
    // Counted after push_back has succeeded, so a failed allocation leaks no reference.
    Py_INCREF(assumptions);
  } catch (...) {
    if (CoreScopePop pop = g_core_scope_pop.load()) pop();
    throw;
  }
}

bool pop_assumption_scope() {
  PyObject* obj = nullptr;
  {
    Use s;
    if (s->assumption_scopes.empty()) return false;
    obj = s->assumption_scopes.back();
    s->assumption_scopes.pop_back();
  }
  if (CoreScopePop pop = g_core_scope_pop.load()) pop();
  Py_DECREF(obj);  // may run Python code, so outside the store
  return true;
}

void replace_thread_notes(ThreadNotes which, std::vector<std::string> texts) {
  // Declared outside the block so that the replaced texts are freed after the store is released.
  std::vector<std::string> old;
  {
    Use s;
    old = std::move(s->notes[static_cast<std::size_t>(which)]);
    s->notes[static_cast<std::size_t>(which)] = std::move(texts);
  }
}

void clear_solver_side_conditions() { replace_thread_notes(ThreadNotes::Solve, {}); }

PyObject* thread_notes_to_list(ThreadNotes which) {
  // Building Python objects can start a garbage collection that runs Python code, so the list is
  // made from a copy once the store is free again.
  std::vector<std::string> copy;
  {
    Use s;
    copy = s->notes[static_cast<std::size_t>(which)];
  }
  return str_list_from_utf8_lossy(copy);
}

}  // namespace tessaryn::lib

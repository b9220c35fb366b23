#include "lib/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

#include "lib/ref.h"

namespace tessaryn::lib {

namespace {

// --- the handler ------------------------------------------------------------------------

// The handler that was in place when ours was installed; ours calls it after
// its own work. Entries are written once, before they are published, and
// never changed: a handler running on another thread may be reading the one
// that was current when it started. The few handlers a process alternates
// between (CPython's own, behind every Python-level handler, perhaps one of
// another library) each take one entry.
struct Chained {
  void (*plain)(int) = nullptr;
  void (*action)(int, siginfo_t*, void*) = nullptr;
};
constexpr std::size_t kMaxChained = 8;
Chained g_chained_table[kMaxChained];
std::size_t g_chained_count = 0;  // under g_install_mutex
std::atomic<const Chained*> g_chained{nullptr};

// The token of the main thread's running section, or null between sections.
std::atomic<std::atomic<bool>*> g_target{nullptr};
// Handlers between reading g_target and setting the token: a section waits
// for none to be left before its token goes out of scope.
std::atomic<int> g_in_handler{0};

void on_sigint(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  g_in_handler.fetch_add(1);
  if (std::atomic<bool>* token = g_target.load()) token->store(true);
  g_in_handler.fetch_sub(1);
  errno = saved_errno;
  if (const Chained* next = g_chained.load(std::memory_order_acquire)) {
    if (next->action != nullptr) {
      next->action(sig, info, context);
    } else if (next->plain != nullptr) {
      next->plain(sig);
    }
  }
}

// sa_handler and sa_sigaction share their storage.
bool names_ours(const struct sigaction& a) noexcept {
  return a.sa_sigaction == &on_sigint;
}

bool is_default_or_ignored(const struct sigaction& a) noexcept {
  return (a.sa_flags & SA_SIGINFO) == 0 && (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN);
}

// The table entry for `a` (found or added); null when the table is full.
const Chained* chained_entry(const struct sigaction& a) noexcept {
  Chained wanted;
  if ((a.sa_flags & SA_SIGINFO) != 0) {
    wanted.action = a.sa_sigaction;
  } else {
    wanted.plain = a.sa_handler;
  }
  for (std::size_t i = 0; i < g_chained_count; ++i) {
    const Chained& c = g_chained_table[i];
    if (c.plain == wanted.plain && c.action == wanted.action) return &c;
  }
  if (g_chained_count == kMaxChained) return nullptr;
  g_chained_table[g_chained_count] = wanted;
  return &g_chained_table[g_chained_count++];
}

// Serialises the checks and installations (main thread and watcher); never
// taken by the signal handler.
std::mutex* g_install_mutex = new std::mutex;
// The last check found our handler in place.
std::atomic<bool> g_intercepting{false};

// Makes ours the installed SIGINT action when another handler is in place,
// wrapping it; leaves SIG_IGN and SIG_DFL alone. Whether ours is in place.
bool check_handler() noexcept {
  std::lock_guard lock(*g_install_mutex);
  struct sigaction current {};
  bool ours = false;
  if (sigaction(SIGINT, nullptr, &current) == 0) {
    if (names_ours(current) && (current.sa_flags & SA_SIGINFO) != 0) {
      ours = true;
    } else if (!is_default_or_ignored(current)) {
      // Ours restored without SA_SIGINFO (by code that saved the plain
      // handler) keeps the handler it wrapped; anything else is wrapped now.
      const Chained* next = names_ours(current) ? g_chained.load() : chained_entry(current);
      if (next != nullptr) {
        g_chained.store(next, std::memory_order_release);
        struct sigaction mine {};
        mine.sa_sigaction = &on_sigint;
        mine.sa_mask = current.sa_mask;
        // A one-shot handler would take ours away after the first signal.
        mine.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
        ours = sigaction(SIGINT, &mine, nullptr) == 0;
      }
    }
  }
  g_intercepting.store(ours);
  return ours;
}

// --- the watcher ------------------------------------------------------------------------
//
// Code may install another SIGINT handler at any time (signal.signal puts
// CPython's own in place of ours). Asking the system on every section would
// cost a system call per call; instead a watcher thread checks every
// kWatchTick while sections run, and a section that starts after a quiet
// spell checks at once. A handler installed meanwhile is wrapped within a
// tick: a signal in that first tick after a change reaches Python only when
// the call returns, like a signal that arrives just before a call.

constexpr auto kWatchTick = std::chrono::milliseconds(5);
constexpr int kQuietTicks = 200;  // one second without sections: the watcher sleeps

struct Watcher {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;  // a watcher thread exists (under mutex)
};
Watcher* g_watcher = new Watcher;  // never destroyed: the thread outlives static destruction
// A section started since the watcher last looked.
std::atomic<bool> g_active{false};
// The watcher waits for a section instead of checking every tick (also
// before it exists).
std::atomic<bool> g_asleep{true};

void watch() noexcept {
  // The watcher takes no signal: the process's other threads do.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Watcher& w = *g_watcher;
  std::unique_lock lock(w.mutex);
  int quiet = 0;
  for (;;) {
    w.cv.wait_for(lock, kWatchTick);
    if (g_active.exchange(false)) {
      quiet = 0;
      lock.unlock();
      check_handler();
      lock.lock();
      continue;
    }
    if (++quiet < kQuietTicks) continue;
    // Going to sleep: a section that starts now either sees g_asleep and
    // wakes the watcher, or its g_active is seen here.
    g_asleep.store(true);
    if (g_active.load()) {
      g_asleep.store(false);
      continue;
    }
    w.cv.wait(lock, [] { return !g_asleep.load(); });
    quiet = 0;
  }
}

void forget_in_child() noexcept {
  // The child has only the forking thread: no watcher, and no section of
  // the parent's main thread. Locks another thread held stay with the
  // parent's copies, which are left alone.
  g_target.store(nullptr);
  g_in_handler.store(0);
  g_install_mutex = new (std::nothrow) std::mutex;
  g_watcher = new (std::nothrow) Watcher;
  g_active.store(false);
  g_asleep.store(true);
}

// The first section after a quiet spell: checks the handler itself and
// wakes (or starts) the watcher.
[[gnu::noinline]] void wake_watcher() noexcept {
  check_handler();
  Watcher& w = *g_watcher;
  std::lock_guard lock(w.mutex);
  if (!g_asleep.load()) return;
  g_asleep.store(false);
  if (!w.running) {
    static bool fork_hook = false;  // registered once, in the parent
    if (!fork_hook) {
      fork_hook = true;
      pthread_atfork(nullptr, nullptr, &forget_in_child);
    }
    try {
      std::thread(watch).detach();
      w.running = true;
    } catch (...) {
      // No watcher: the next section checks again.
      g_asleep.store(true);
      return;
    }
  }
  w.cv.notify_all();
}

}  // namespace

InterruptWatch::InterruptWatch() noexcept {
  start(&own_);
  if (published_ != nullptr) scope_.emplace(&own_);
}

InterruptWatch::InterruptWatch(std::atomic<bool>* token) noexcept { start(token); }

void InterruptWatch::start(std::atomic<bool>* token) noexcept {
  if (!_PyOS_IsMainThread()) return;
  g_active.store(true);
  if (g_asleep.load()) [[unlikely]] wake_watcher();
  if (!g_intercepting.load(std::memory_order_relaxed)) return;
  // A call that an interrupt already stopped in an earlier section stops at
  // once in this one.
  if (detail::t_interrupt != detail::kNoInterrupt) token->store(true);
  g_target.store(token);
  published_ = token;
}

InterruptWatch::~InterruptWatch() {
  if (published_ == nullptr) return;
  scope_.reset();
  g_target.store(nullptr);
  while (g_in_handler.load() != 0) {
  }
  if (published_->load(std::memory_order_acquire) && detail::t_interrupt == detail::kNoInterrupt) {
    detail::t_interrupt = detail::kInterrupted;
  }
}

}  // namespace tessaryn::lib

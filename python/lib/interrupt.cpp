#include "lib/interrupt.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "lib/ref.h"

namespace tessaryn::lib {

namespace {

// --- the handler ------------------------------------------------------------------------

// The interpreter's own SIGINT handler, which ours calls first (null until
// ours is first installed). It is the one signal.signal puts in place for
// every Python-level handler.
std::atomic<void (*)(int)> g_interpreter_handler{nullptr};

// The token of the main thread's running section, or null between sections.
std::atomic<std::atomic<bool>*> g_target{nullptr};
// Handlers between reading g_target and setting the token: a section waits
// for none to be left before its token goes out of scope.
std::atomic<int> g_in_handler{0};

void on_sigint(int sig, siginfo_t*, void*) {
  // The interpreter notes the signal first: once the work sees its token,
  // PyErr_CheckSignals on the main thread finds the signal pending.
  if (void (*next)(int) = g_interpreter_handler.load()) next(sig);
  g_in_handler.fetch_add(1);
  if (std::atomic<bool>* token = g_target.load()) token->store(true);
  g_in_handler.fetch_sub(1);
}

// sa_handler and sa_sigaction share their storage (ours may come back
// without SA_SIGINFO from code that saved only the plain handler; the
// arguments after the signal number are not read then).
bool names_ours(const struct sigaction& a) noexcept { return a.sa_sigaction == &on_sigint; }

bool is_default_or_ignored(const struct sigaction& a) noexcept {
  return (a.sa_flags & SA_SIGINFO) == 0 && (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN);
}

// The handler lies in the interpreter's own code (CPython's handler), not
// in that of another library.
bool from_the_interpreter(const struct sigaction& a) noexcept {
  if ((a.sa_flags & SA_SIGINFO) != 0) return false;
  static void* const interpreter = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&PyErr_CheckSignals), &info) != 0 ? info.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return interpreter != nullptr && dladdr(reinterpret_cast<void*>(a.sa_handler), &info) != 0 &&
         info.dli_fbase == interpreter;
}

// Serialises the checks and installations (main thread and watcher); never
// taken by the signal handler.
std::mutex* g_install_mutex = new std::mutex;
// The last check found a handler that may reach ours in place.
std::atomic<bool> g_intercepting{false};

// Puts ours in place of the interpreter's handler, wrapping it. SIG_IGN and
// SIG_DFL mean no interception. A handler of another library is left alone
// (wrapping it, ours would go on calling it after that library put back the
// handler it replaced); when it calls the one it replaced, as a handler that
// replaced ours should, ours still runs. Whether a signal may reach ours.
bool check_handler() noexcept {
  std::lock_guard lock(*g_install_mutex);
  struct sigaction current {};
  bool reaches = false;
  if (sigaction(SIGINT, nullptr, &current) == 0 && !is_default_or_ignored(current)) {
    if (names_ours(current) || !from_the_interpreter(current)) {
      reaches = true;
    } else {
      g_interpreter_handler.store(current.sa_handler);
      struct sigaction mine {};
      mine.sa_sigaction = &on_sigint;
      mine.sa_mask = current.sa_mask;
      mine.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
      reaches = sigaction(SIGINT, &mine, nullptr) == 0;
    }
  }
  g_intercepting.store(reaches);
  return reaches;
}

// --- the watcher ------------------------------------------------------------------------
//
// Code may install another SIGINT handler at any time (signal.signal puts
// CPython's own in place of ours). Asking the system on every section would
// cost a system call per call (about as much as a cheap call's other
// overhead); instead a watcher thread checks every kWatchTick while
// sections run, and a section that starts after a quiet spell checks at
// once. The interpreter's handler put back meanwhile is wrapped within a
// tick: a signal in that first tick after the change reaches Python only
// when the call returns, like a signal that arrives just before a call.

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
      // Once the interpreter is being finalised its handler may no longer
      // be called: nothing is wrapped any more.
      if (!_Py_IsFinalizing()) check_handler();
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
  // Still set from an earlier section: the watcher sees it before it sleeps.
  if (!g_active.load(std::memory_order_relaxed)) g_active.store(true);
  if (g_asleep.load()) [[unlikely]] wake_watcher();
  if (!g_intercepting.load(std::memory_order_relaxed)) return;
  // A call that an interrupt already stopped in an earlier section stops at
  // once in this one.
  if (detail::t_interrupt != detail::kNoInterrupt) token->store(true);
  g_target.store(token, std::memory_order_release);
  published_ = token;
}

InterruptWatch::~InterruptWatch() {
  if (published_ == nullptr) return;
  scope_.reset();
  // Sequentially consistent with the handler's count and read: a handler
  // that still read this token is counted here.
  g_target.store(nullptr);
  while (g_in_handler.load() != 0) {
  }
  if (published_->load(std::memory_order_acquire) && detail::t_interrupt == detail::kNoInterrupt) {
    detail::t_interrupt = detail::kInterrupted;
  }
}

}  // namespace tessaryn::lib

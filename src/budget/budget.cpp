// Budgets, cancellation and big-number memory accounting (see budget.h).
#include "budget/budget.h"

#include <gmp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::budget {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Process-wide state

std::atomic<bool> g_cancel{false};
std::atomic<std::uint64_t> g_live_bytes{0};
std::atomic<bool> g_accounting{false};

using AllocFn = void* (*)(std::size_t);
using ReallocFn = void* (*)(void*, std::size_t, std::size_t);
using FreeFn = void (*)(void*, std::size_t);
std::atomic<AllocFn> g_saved_alloc{nullptr};
std::atomic<ReallocFn> g_saved_realloc{nullptr};
std::atomic<FreeFn> g_saved_free{nullptr};

// ---------------------------------------------------------------------------
// Per-thread state
//
// The hot fields live in one trivially destructible, constant-initialised
// thread_local, so the checks reach them with a single TLS look-up and no
// initialisation guard. The owning stack (shared handles) is a separate
// thread_local with a destructor, created on the thread's first push.

struct ThreadState {
  detail::FrameBlock* top = nullptr;  // innermost frame, null without one
  const std::atomic<bool>* token = nullptr;  // this call's cancel token
  std::uint32_t passed_checks = 0;    // for the address-space poll in check()
  bool torn_down = false;             // the owning stack has been destroyed
};
thread_local constinit ThreadState t_state{};
thread_local constinit std::optional<BudgetError> t_refusal{};

constexpr const char* kTeardownMessage =
    "cannot access a Thread Local Storage value during or after destruction";

struct FrameStack {
  // Innermost last. A null entry is an adopted "no frame".
  std::vector<std::shared_ptr<detail::FrameBlock>> entries;
  // pop_budget never removes entries below this depth (adopted frames).
  std::size_t floor = 0;

  void sync_top() const noexcept {
    t_state.top = entries.empty() ? nullptr : entries.back().get();
  }
  ~FrameStack() {
    t_state.top = nullptr;
    t_state.torn_down = true;
  }
};

FrameStack& frame_stack() {
  if (t_state.torn_down) panic(kTeardownMessage);
  thread_local FrameStack stack;
  return stack;
}

// ---------------------------------------------------------------------------
// Saturating arithmetic

constexpr std::uint64_t kU64Max = ~std::uint64_t{0};

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kU64Max : r;
}
constexpr std::uint64_t ceil_div8(std::uint64_t bits) noexcept {
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

// counter = max(counter - n, 0): memory that GMP allocated before the
// counting functions were installed may be freed through them.
//
// Every access to the live count is relaxed: it is a statistic compared with
// byte limits, and nothing else is published through it (atomicity of each
// update is all the count needs to stay exact).
void live_sub(std::uint64_t n) noexcept {
  std::uint64_t cur = g_live_bytes.load(std::memory_order_relaxed);
  while (!g_live_bytes.compare_exchange_weak(cur, cur > n ? cur - n : 0,
                                             std::memory_order_relaxed)) {
  }
}

// Each thread gathers its allocation deltas locally and moves them to the
// process-wide count once they pass kFlushBytes either way: one shared
// atomic updated by every GMP allocation of every thread made all parallel
// exact arithmetic contend on one cache line. A thread reading the count
// first moves its own delta, so one thread sees its own allocations exactly;
// another thread's unmoved delta is below kFlushBytes. A thread moves what it
// holds when it ends (and counts directly from then on: GMP values freed by
// later thread-exit destructors).
constexpr std::int64_t kFlushBytes = 32 * 1024;

// Each thread also keeps up to kPerClass of the small blocks GMP frees (limb
// arrays of 8 to 64 bytes, by exact size; at most 72 KiB a thread) and
// hands them back when GMP asks for that size again: small exact numbers and
// MPFR floats are made and dropped all the time, often a few hundred at once
// (the balls of a Taylor model), and the allocator's own free and malloc cost
// more than the arithmetic on them. A kept block is one the saved functions handed out for
// that size, so it is as good as a new one; the counts treat it as freed.
// The blocks are released through the saved free function when the thread
// ends.
//
// The delta and the block cache are one constant-initialised, trivially
// destructible thread_local: every counting call (each GMP and MPFR
// allocation of the whole library) reaches all it needs with one
// thread-local look-up, which in a shared object is a call into the
// dynamic loader.
struct ThreadAlloc {
  static constexpr std::size_t kClasses = 8;  // 8, 16, ..., 64 bytes
  static constexpr std::uint16_t kPerClass = 256;
  std::int64_t pending = 0;
  // The exit flusher exists and has not run: the fast paths may keep blocks
  // and gather the delta.
  bool usable = false;
  bool registered = false;  // the exit flusher of this thread exists
  bool exiting = false;     // the exit flusher has run
  void* head[kClasses]{};
  std::uint16_t count[kClasses]{};
};
thread_local constinit ThreadAlloc t_alloc{};

void move_delta(std::int64_t d) noexcept {
  if (d > 0) {
    g_live_bytes.fetch_add(static_cast<std::uint64_t>(d), std::memory_order_relaxed);
  } else if (d < 0) {
    live_sub(static_cast<std::uint64_t>(-d));
  }
}

void flush_live_delta(ThreadAlloc& t) noexcept {
  const std::int64_t d = t.pending;
  t.pending = 0;
  move_delta(d);
}

// The class of a block of `size` bytes, or kClasses when such blocks are
// not kept.
inline std::size_t block_class(std::size_t size) noexcept {
  return (size & 7) == 0 && size - 1 < 8 * ThreadAlloc::kClasses ? size / 8 - 1 : ThreadAlloc::kClasses;
}

void release_blocks(ThreadAlloc& t) noexcept {
  FreeFn free = g_saved_free.load(std::memory_order_acquire);
  for (std::size_t c = 0; c < ThreadAlloc::kClasses; ++c) {
    while (void* p = t.head[c]) {
      t.head[c] = *static_cast<void**>(p);
      free(p, 8 * (c + 1));
    }
    t.count[c] = 0;
  }
}

struct LiveDeltaFlusher {
  ~LiveDeltaFlusher() {
    ThreadAlloc& t = t_alloc;
    flush_live_delta(t);
    t.usable = false;
    t.exiting = true;
    release_blocks(t);
  }
};

// The delta d outside the fast path: the thread's first count (which
// creates its exit flusher), a delta that reaches kFlushBytes, or a count
// after the flusher has run.
[[gnu::noinline]] void count_slow(std::int64_t d) noexcept {
  ThreadAlloc& t = t_alloc;
  if (t.exiting) {
    move_delta(d);
    return;
  }
  if (!t.registered) {
    t.registered = true;
    thread_local LiveDeltaFlusher flusher;
    (void)flusher;
    t.usable = true;
  }
  t.pending += d;
  if (t.pending >= kFlushBytes || t.pending <= -kFlushBytes) flush_live_delta(t);
}

// Adds d to a usable thread's delta.
inline void count_delta(ThreadAlloc& t, std::int64_t d) noexcept {
  const std::int64_t next = t.pending + d;
  if (next < kFlushBytes && next > -kFlushBytes) [[likely]] {
    t.pending = next;
    return;
  }
  count_slow(d);
}

// The process-wide count after moving the calling thread's own delta.
std::uint64_t live_bytes_now() noexcept {
  ThreadAlloc& t = t_alloc;
  if (t.pending != 0) flush_live_delta(t);
  return g_live_bytes.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Counting GMP allocation functions. GMP may call them from any thread.
//
// GMP's own default functions print a message and abort the process when
// the allocator fails. When those defaults are the functions being wrapped,
// the counting functions call the C allocator themselves (the defaults do
// nothing else) and report a failure as std::bad_alloc, which the Python
// entry points raise as MemoryError: the work in progress is abandoned
// instead of the process. Any other saved functions are forwarded to as
// they are.

}  // namespace
}  // namespace tessaryn::budget

extern "C" {
void* __gmp_default_allocate(std::size_t);
void* __gmp_default_reallocate(void*, std::size_t, std::size_t);
}

namespace tessaryn::budget {
namespace {

std::atomic<bool> g_forward_to_libc{false};

void* raw_alloc(std::size_t size) {
  if (g_forward_to_libc.load(std::memory_order_relaxed)) {
    void* p = std::malloc(size);
    if (p == nullptr && size != 0) throw std::bad_alloc();
    return p;
  }
  return g_saved_alloc.load(std::memory_order_acquire)(size);
}

void* raw_realloc(void* ptr, std::size_t old_size, std::size_t new_size) {
  if (g_forward_to_libc.load(std::memory_order_relaxed)) {
    void* p = std::realloc(ptr, new_size);
    // A failed realloc leaves the old block to its owner, still counted.
    if (p == nullptr && new_size != 0) throw std::bad_alloc();
    return p;
  }
  return g_saved_realloc.load(std::memory_order_acquire)(ptr, old_size, new_size);
}

void* counting_alloc(std::size_t size) {
  ThreadAlloc& t = t_alloc;
  if (t.usable) [[likely]] {
    if (const std::size_t c = block_class(size); c < ThreadAlloc::kClasses) {
      if (void* p = t.head[c]) {
        t.head[c] = *static_cast<void**>(p);
        --t.count[c];
        count_delta(t, static_cast<std::int64_t>(size));
        return p;
      }
    }
    void* p = raw_alloc(size);
    count_delta(t, static_cast<std::int64_t>(size));
    return p;
  }
  void* p = raw_alloc(size);
  count_slow(static_cast<std::int64_t>(size));
  return p;
}

void* counting_realloc(void* ptr, std::size_t old_size, std::size_t new_size) {
  void* p = raw_realloc(ptr, old_size, new_size);
  const std::int64_t d = static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size);
  ThreadAlloc& t = t_alloc;
  if (t.usable) [[likely]] {
    count_delta(t, d);
  } else {
    count_slow(d);
  }
  return p;
}

void counting_free(void* ptr, std::size_t size) {
  ThreadAlloc& t = t_alloc;
  if (t.usable) [[likely]] {
    if (const std::size_t c = block_class(size); c < ThreadAlloc::kClasses && t.count[c] < ThreadAlloc::kPerClass) {
      *static_cast<void**>(ptr) = t.head[c];
      t.head[c] = ptr;
      ++t.count[c];
    } else {
      g_saved_free.load(std::memory_order_acquire)(ptr, size);
    }
    count_delta(t, -static_cast<std::int64_t>(size));
    return;
  }
  g_saved_free.load(std::memory_order_acquire)(ptr, size);
  count_slow(-static_cast<std::int64_t>(size));
}

bool install_counting_functions() {
  AllocFn alloc = nullptr;
  ReallocFn realloc = nullptr;
  FreeFn free = nullptr;
  mp_get_memory_functions(&alloc, &realloc, &free);
  if (alloc == nullptr || realloc == nullptr || free == nullptr) return false;
  g_saved_alloc.store(alloc, std::memory_order_seq_cst);
  g_saved_realloc.store(realloc, std::memory_order_seq_cst);
  g_saved_free.store(free, std::memory_order_seq_cst);
  g_forward_to_libc.store(alloc == &__gmp_default_allocate && realloc == &__gmp_default_reallocate,
                          std::memory_order_seq_cst);
  mp_set_memory_functions(counting_alloc, counting_realloc, counting_free);
  g_accounting.store(true, std::memory_order_seq_cst);
  return true;
}

// ---------------------------------------------------------------------------
// Checks on one frame

std::uint64_t used_of(const detail::FrameBlock& f) noexcept {
  std::uint64_t live = live_bytes_now();
  return live > f.gmp_baseline ? live - f.gmp_baseline : 0;
}

CheckResult tick(detail::FrameBlock& f, std::uint64_t steps = 1) {
  if (f.wall) {
    nanoseconds elapsed = std::chrono::duration_cast<nanoseconds>(steady_clock::now() - f.start);
    if (elapsed >= *f.wall) {
      return std::unexpected(BudgetError(BudgetError::WallClock{*f.wall, elapsed}));
    }
  }
  if (f.max_steps) {
    std::uint64_t before = f.steps_taken.fetch_add(steps, std::memory_order_relaxed);
    std::uint64_t taken = before > UINT64_MAX - steps ? UINT64_MAX : before + steps;
    if (taken > *f.max_steps) {
      return std::unexpected(BudgetError(BudgetError::Steps{*f.max_steps, taken}));
    }
  }
  return {};
}

}  // namespace

}  // namespace tessaryn::budget

// The codes of the kinds, in the order of the kind enum. The table stands here,
// not in budget.h, because code() below is its only reader.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::budget::BudgetError::Kind> {
  static constexpr std::string_view codes[] = {"E-BUDGET-001", "E-BUDGET-002", "E-BUDGET-003",
                                               "E-BUDGET-004", "E-BUDGET-005", "E-BUDGET-006"};
};

namespace tessaryn::budget {

// ---------------------------------------------------------------------------
// BudgetError

std::string_view BudgetError::code() const noexcept { return error_catalog::code_of(kind()); }

std::string BudgetError::message() const {
  using error_catalog::format_message;
  struct Visitor {
    std::string_view c;
    std::string operator()(const WallClock& e) const {
      return format_message(c, {format_duration(e.limit), format_duration(e.elapsed)});
    }
    std::string operator()(const Steps& e) const { return format_message(c, {e.limit, e.taken}); }
    std::string operator()(const Cancelled&) const { return format_message(c); }
    std::string operator()(const Memory& e) const { return format_message(c, {e.limit, e.live}); }
    std::string operator()(const AddressSpace& e) const {
      return format_message(c, {e.mapped, e.limit, e.reserve, kAllocatorName});
    }
    std::string operator()(const ResultTooLarge& e) const { return format_message(c, {e.bytes, e.ceiling}); }
  };
  return std::visit(Visitor{code()}, v_);
}

std::string format_duration(nanoseconds d) {
  std::string sign;
  // Magnitude as unsigned, so that the most negative count does not overflow.
  std::uint64_t ns = static_cast<std::uint64_t>(d.count());
  if (d.count() < 0) {
    sign = "-";
    ns = ~ns + 1;
  }
  // whole units, fractional part in nanoseconds, digits of the fraction
  auto with_fraction = [&](std::uint64_t unit, int digits, std::string_view suffix) {
    std::string text = sign + std::to_string(ns / unit);
    std::uint64_t frac = ns % unit;
    if (frac != 0) {
      std::string f = std::to_string(frac);
      f.insert(0, static_cast<std::size_t>(digits) - f.size(), '0');
      while (f.back() == '0') f.pop_back();
      text += '.';
      text += f;
    }
    text += suffix;
    return text;
  };
  if (ns >= 1'000'000'000) return with_fraction(1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(1'000, 3, "µs");
  return sign + std::to_string(ns) + "ns";
}

// ---------------------------------------------------------------------------
// Frames

void push_budget(const Budget& budget) {
  if (budget.max_bytes) ensure_gmp_accounting();
  FrameStack& stack = frame_stack();
  auto block = std::make_shared<detail::FrameBlock>();
  block->max_steps = budget.max_steps;
  block->seed = budget.seed;
  block->max_bytes = budget.max_bytes;
  if (budget.wall) block->wall = *budget.wall < nanoseconds::zero() ? nanoseconds::zero() : *budget.wall;
  block->gmp_baseline = live_bytes_now();
  block->start = steady_clock::now();
  stack.entries.push_back(std::move(block));
  stack.sync_top();
}

void pop_budget() {
  FrameStack& stack = frame_stack();
  if (stack.entries.size() <= stack.floor) return;
  stack.entries.pop_back();
  stack.sync_top();
}

bool is_budget_active() { return t_state.top != nullptr; }

std::optional<std::uint64_t> budget_seed() {
  const detail::FrameBlock* f = t_state.top;
  if (f == nullptr) return std::nullopt;
  return f->seed;
}

std::uint64_t bytes_used() {
  const detail::FrameBlock* f = t_state.top;
  return f == nullptr ? 0 : used_of(*f);
}

std::uint64_t gmp_live_bytes() { return live_bytes_now(); }

FrameRef current_frame() {
  detail::FrameBlock* f = t_state.top;
  if (f == nullptr) return FrameRef(nullptr, t_state.token);
  return FrameRef(f->shared_from_this(), t_state.token);
}

AdoptFrame::AdoptFrame(const FrameRef& frame) {
  FrameStack& stack = frame_stack();
  saved_depth_ = stack.entries.size();
  saved_floor_ = stack.floor;
  saved_token_ = t_state.token;
  t_state.token = frame.token_;
  stack.entries.push_back(frame.block_);
  stack.floor = stack.entries.size();
  stack.sync_top();
}

AdoptFrame::~AdoptFrame() {
  // Scoped objects end before the thread's stack is destroyed; a destructor
  // must not throw, so a torn-down stack is simply left alone.
  t_state.token = saved_token_;
  if (t_state.torn_down) return;
  FrameStack& stack = frame_stack();
  if (stack.entries.size() > saved_depth_) stack.entries.resize(saved_depth_);
  stack.floor = saved_floor_;
  stack.sync_top();
}

// ---------------------------------------------------------------------------
// Cancellation

void request_cancel() { g_cancel.store(true, std::memory_order_seq_cst); }
void clear_cancel() { g_cancel.store(false, std::memory_order_seq_cst); }

namespace {
// The process-wide flag or this thread's token.
bool cancel_requested() noexcept {
  if (g_cancel.load(std::memory_order_seq_cst)) [[unlikely]] return true;
  const std::atomic<bool>* token = t_state.token;
  return token != nullptr && token->load(std::memory_order_acquire);
}
}  // namespace

bool is_cancelled() { return cancel_requested(); }

CancelScope::CancelScope(const std::atomic<bool>* token) noexcept : saved_(t_state.token) { t_state.token = token; }
CancelScope::~CancelScope() { t_state.token = saved_; }

// ---------------------------------------------------------------------------
// Checks

CheckResult check_wall() {
  detail::FrameBlock* f = t_state.top;
  if (f == nullptr) [[likely]] return {};
  return tick(*f);
}

CheckResult check() { return check_charging(1); }

CheckResult check_charging(std::uint64_t steps) {
  if (cancel_requested()) [[unlikely]] {
    return std::unexpected(BudgetError(BudgetError::Cancelled{}));
  }
  ThreadState& ts = t_state;
  detail::FrameBlock* f = ts.top;
  if (f == nullptr) [[likely]] return {};
  if (auto r = tick(*f, steps == 0 ? 1 : steps); !r) return r;
  if (f->max_bytes) {
    std::uint64_t used = used_of(*f);
    if (used > *f->max_bytes) {
      return std::unexpected(BudgetError(BudgetError::Memory{*f->max_bytes, used}));
    }
  }
  // Every sixteenth passing check polls the address-space record (computed
  // once); nothing is compared against it yet.
  if ((++ts.passed_checks & 15u) == 0) (void)address_space_limit();
  return {};
}

namespace {

// The bytes of address space the process has mapped now (the first field of
// /proc/self/statm, in pages); nothing when it cannot be read.
std::optional<std::uint64_t> mapped_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return std::nullopt;
  unsigned long long pages = 0;
  const int got = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (got != 1 || page_size <= 0) return std::nullopt;
  return sat_mul(pages, static_cast<std::uint64_t>(page_size));
}

}  // namespace

CheckResult check_alloc_bytes(std::uint64_t n) {
  ResultCap cap = result_cap();
  if (cap.enabled && cap.ceiling < n) {
    return std::unexpected(BudgetError(BudgetError::ResultTooLarge{n, cap.ceiling}));
  }
  // Under a finite address-space limit, a large allocation that would not
  // fit beside what is mapped already (and a reserve for the work around
  // it) is refused now: past the limit the allocator fails, and GMP and
  // FLINT abort.
  if (n >= kAddressSpaceProbeBytes) {
    const AddressSpaceLimit as = address_space_limit();
    if (as.finite) {
      if (std::optional<std::uint64_t> mapped = mapped_bytes()) {
        const std::uint64_t reserve = std::max(kAddressSpaceReserve, as.limit / 16);
        if (sat_add(sat_add(*mapped, n), reserve) > as.limit) {
          return std::unexpected(BudgetError(BudgetError::AddressSpace{as.limit, *mapped, reserve}));
        }
      }
    }
  }
  const detail::FrameBlock* f = t_state.top;
  if (f != nullptr && f->max_bytes) {
    std::uint64_t projected = sat_add(used_of(*f), n);
    if (*f->max_bytes < projected) {
      return std::unexpected(BudgetError(BudgetError::Memory{*f->max_bytes, projected}));
    }
  }
  return {};
}

CheckResult check_bit_alloc(std::uint64_t bits, std::uint64_t count) {
  if (bits > kMaxBitsPerValue) {
    return std::unexpected(BudgetError(BudgetError::ResultTooLarge{ceil_div8(bits), kBitAllocCeiling}));
  }
  return check_alloc_bytes(sat_mul(ceil_div8(bits), count == 0 ? 1 : count));
}

bool admit_terms(std::uint64_t n) {
  if (n > kMaxDenseTerms) return false;
  if (n > kSmallDenseTerms) {
    const detail::FrameBlock* f = t_state.top;
    if (f != nullptr && f->max_bytes) {
      std::uint64_t need = sat_add(sat_add(sat_mul(8, n), 8), used_of(*f));
      if (*f->max_bytes < need) return false;
    }
  }
  return true;
}

std::expected<bool, BudgetError> admit_terms_or_stop(std::uint64_t n) {
  if (n > kMaxDenseTerms) return false;
  if (admit_terms(n)) return true;
  // Up to kMaxDenseTerms only the frame's byte limit refuses.
  const detail::FrameBlock* f = t_state.top;
  const BudgetError refusal(BudgetError::Memory{*f->max_bytes, sat_add(sat_add(sat_mul(8, n), 8), used_of(*f))});
  record_refusal(refusal);
  return std::unexpected(refusal);
}

CheckResult check_growth(std::uint64_t length, std::uint64_t index) {
  if (cancel_requested()) {
    return std::unexpected(BudgetError(BudgetError::Cancelled{}));
  }
  if (auto r = check_wall(); !r) return r;
  if (index < length) return {};
  const detail::FrameBlock* f = t_state.top;
  std::uint64_t allowance = (f != nullptr && f->max_steps) ? *f->max_steps : kDefaultGrowthAllowance;
  std::uint64_t growth = sat_add(index - length, 1);
  if (growth > allowance) {
    return std::unexpected(BudgetError(BudgetError::Steps{allowance, growth}));
  }
  return {};
}

ResultCap result_cap() {
  static const ResultCap cap = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return ResultCap{false, 0};
    return ResultCap{true, sat_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size))};
  }();
  return cap;
}

AddressSpaceLimit address_space_limit() {
  static const AddressSpaceLimit record = [] {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
      return AddressSpaceLimit{false, 0};
    }
    return AddressSpaceLimit{true, static_cast<std::uint64_t>(rl.rlim_cur)};
  }();
  return record;
}

// ---------------------------------------------------------------------------
// Pending refusal

std::optional<BudgetError>& refusal_slot() { return t_refusal; }

std::optional<BudgetError> take_refusal() { return std::exchange(t_refusal, std::nullopt); }

// ---------------------------------------------------------------------------
// Memory accounting

bool ensure_gmp_accounting() {
  static const bool installed = install_counting_functions();
  (void)installed;
  return g_accounting.load(std::memory_order_seq_cst);
}

bool is_budget_marker(std::string_view message) noexcept {
  return message.size() >= kBudgetMarker.size() && message.starts_with(kBudgetMarker);
}

}  // namespace tessaryn::budget

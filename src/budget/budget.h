// Budgets, cancellation and big-number memory accounting.
//
// Long computations are cooperative: they poll the calling thread's budget
// and stop with a BudgetError when a limit is reached or the caller asked
// them to stop.
//
// - Each thread has its own stack of budget frames (push_budget/pop_budget).
//   Only the innermost frame is ever consulted.
// - One process-wide cancel flag (request_cancel/clear_cancel/is_cancelled):
//   while it is set, every check() of every thread fails with Cancelled.
// - A per-call cancel token (CancelScope): a flag owned by one call, which
//   the checks of the thread it is installed on (and of workers adopting
//   that thread's frame) test beside the process-wide flag. Stopping one
//   call through its token touches nothing that other calls read.
// - GMP's allocation functions are replaced by counting wrappers
//   (ensure_gmp_accounting); gmp_live_bytes() is the number of bytes GMP
//   holds through them, and bytes_used() the part of it added since the
//   innermost frame was pushed.
// - Admission checks (check_alloc_bytes, check_bit_alloc, admit_terms,
//   check_growth) refuse an allocation before it is attempted. They exist
//   because FLINT aborts the process when an allocation fails, and so do
//   GMP's default allocation functions, so a refusal beforehand is the
//   surest outcome we can recover from. Where the counting functions wrap
//   GMP's defaults they allocate themselves and throw std::bad_alloc on a
//   failure instead of aborting (Python sees MemoryError).
//
// Worker threads. Frames are per thread, so a worker does not see the
// caller's budget by itself. Code that fans work out to other threads (TBB
// tasks, stack-segment threads, validated-bounds workers) carries the
// caller's innermost frame along:
//
//   budget::FrameRef frame = budget::current_frame();   // on the caller
//   ... in each task or worker thread:
//   budget::AdoptFrame adopt(frame);   // the caller's frame is innermost here
//   if (auto r = budget::check(); !r) return r.error();
//
// The adopted frame shares its limits, start instant and step counter with
// the caller's frame: steps taken by all workers count against one limit.
// A worker that meets a refusal returns it to the caller (the pending-refusal
// slot is per thread; the caller stores the refusal into its own slot).
// Threads that we create ourselves and that touch FLINT must call
// flint_cleanup() before they exit: FLINT caches cleared mpz's per thread,
// and that memory stays counted in gmp_live_bytes() until the cache is
// released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaryn::budget {

// The limits a caller pushes. A wall limit is measured from the push; a
// negative one is taken as zero.
struct Budget {
  std::optional<std::uint64_t> max_steps{};
  std::optional<std::uint64_t> seed{};  // for randomised algorithms (budget_seed)
  std::optional<std::uint64_t> max_bytes{};
  std::optional<std::chrono::nanoseconds> wall{};
};

// A refusal of one of the budget checks.
class BudgetError {
 public:
  struct WallClock {
    std::chrono::nanoseconds limit;
    std::chrono::nanoseconds elapsed;
    friend bool operator==(const WallClock&, const WallClock&) = default;
  };
  struct Steps {
    std::uint64_t limit;
    std::uint64_t taken;
    friend bool operator==(const Steps&, const Steps&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct Memory {
    std::uint64_t limit;
    std::uint64_t live;
    friend bool operator==(const Memory&, const Memory&) = default;
  };
  struct AddressSpace {
    std::uint64_t limit;
    std::uint64_t mapped;
    std::uint64_t reserve;
    friend bool operator==(const AddressSpace&, const AddressSpace&) = default;
  };
  struct ResultTooLarge {
    std::uint64_t bytes;
    std::uint64_t ceiling;
    friend bool operator==(const ResultTooLarge&, const ResultTooLarge&) = default;
  };

  // Variants in code order: E-BUDGET-001 ... E-BUDGET-006.
  enum class Kind : std::uint8_t { WallClock, Steps, Cancelled, Memory, AddressSpace, ResultTooLarge };
  using Variant = std::variant<WallClock, Steps, Cancelled, Memory, AddressSpace, ResultTooLarge>;

  constexpr BudgetError(WallClock v) noexcept : v_(v) {}       // NOLINT(implicit)
  constexpr BudgetError(Steps v) noexcept : v_(v) {}           // NOLINT(implicit)
  constexpr BudgetError(Cancelled v) noexcept : v_(v) {}       // NOLINT(implicit)
  constexpr BudgetError(Memory v) noexcept : v_(v) {}          // NOLINT(implicit)
  constexpr BudgetError(AddressSpace v) noexcept : v_(v) {}    // NOLINT(implicit)
  constexpr BudgetError(ResultTooLarge v) noexcept : v_(v) {}  // NOLINT(implicit)

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const noexcept { return v_; }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&v_); }

  // "E-BUDGET-001" ... "E-BUDGET-006".
  std::string_view code() const noexcept;
  // The display text, e.g. "budget exceeded: step limit 3 reached (4 steps taken)".
  std::string message() const;

  friend bool operator==(const BudgetError&, const BudgetError&) = default;

 private:
  Variant v_;
};

// Success, or the refusal of a check.
using CheckResult = std::expected<void, BudgetError>;

// The name of the general-purpose allocator that aborts beside GMP; it ends
// the AddressSpace message.
inline constexpr std::string_view kAllocatorName = "glibc malloc";
// Growth allowance of check_growth when no frame sets a step limit, and the
// largest dense result admit_terms lets through: 2^26.
inline constexpr std::uint64_t kDefaultGrowthAllowance = 67108864;
inline constexpr std::uint64_t kMaxDenseTerms = 67108864;
// Dense results up to this many coefficients are admitted without looking
// at the frame's byte limit.
inline constexpr std::uint64_t kSmallDenseTerms = 65535;
// check_bit_alloc refuses values wider than 2^31 bits outright, reporting
// this 256 MiB ceiling.
inline constexpr std::uint64_t kMaxBitsPerValue = std::uint64_t{1} << 31;
inline constexpr std::uint64_t kBitAllocCeiling = 268435456;
// check_alloc_bytes compares requests of at least this many bytes with the
// process address-space limit, keeping at least this reserve free.
inline constexpr std::uint64_t kAddressSpaceProbeBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kAddressSpaceReserve = std::uint64_t{64} << 20;
// Prefix of a budget refusal carried inside another subsystem's message
// error: "[[budget]][E-BUDGET-00n] <refusal text>".
inline constexpr std::string_view kBudgetMarker = "[[budget]]";

// A duration in its shortest natural unit: seconds when at least one second
// ("1.5s", "2s"), else the largest of "ms", "µs", "ns" in which it is at
// least 1 ("250ms", "1.25ms", "10µs", "0ns"); exact, no trailing zeros.
std::string format_duration(std::chrono::nanoseconds d);

// ---------------------------------------------------------------------------
// Frames

// Pushes a frame on the calling thread's stack: start = now, step counter 0,
// big-number baseline = gmp_live_bytes(). With a byte limit, installs the
// counting GMP functions first.
void push_budget(const Budget& budget);
// Removes the innermost frame; does nothing when there is none (and never
// removes a frame adopted with AdoptFrame).
void pop_budget();
// The calling thread has an innermost frame.
bool is_budget_active();
// The innermost frame's seed; nothing without a frame or seed.
std::optional<std::uint64_t> budget_seed();
// gmp_live_bytes() minus the innermost frame's baseline, 0 when the counter
// is below it or there is no frame.
std::uint64_t bytes_used();
// The number of bytes GMP holds through the counting functions (0 while
// they are not installed).
std::uint64_t gmp_live_bytes();

namespace detail {
// The state of one frame, shared by the thread that pushed it and any worker
// that adopted it.
struct FrameBlock : std::enable_shared_from_this<FrameBlock> {
  std::optional<std::uint64_t> max_steps;
  std::optional<std::uint64_t> seed;
  std::optional<std::uint64_t> max_bytes;
  std::chrono::steady_clock::time_point start;
  std::optional<std::chrono::nanoseconds> wall;
  std::atomic<std::uint64_t> steps_taken{0};
  std::uint64_t gmp_baseline = 0;
};
}  // namespace detail

// A shared handle to one budget frame; empty when taken without a frame.
// Reading it is safe from any thread.
class FrameRef {
 public:
  FrameRef() = default;
  explicit operator bool() const noexcept { return block_ != nullptr; }
  // The calling thread's cancel token when the handle was taken (carried to
  // the thread that adopts it, even when there is no frame).
  const std::atomic<bool>* cancel_token() const noexcept { return token_; }

  // All accessors require a non-empty handle.
  std::optional<std::uint64_t> max_steps() const noexcept { return block_->max_steps; }
  std::optional<std::uint64_t> seed() const noexcept { return block_->seed; }
  std::optional<std::uint64_t> max_bytes() const noexcept { return block_->max_bytes; }
  std::optional<std::chrono::nanoseconds> wall() const noexcept { return block_->wall; }
  std::chrono::steady_clock::time_point start() const noexcept { return block_->start; }
  std::uint64_t steps_taken() const noexcept { return block_->steps_taken.load(std::memory_order_relaxed); }
  std::uint64_t gmp_baseline() const noexcept { return block_->gmp_baseline; }

  // Same frame (not merely equal limits).
  friend bool operator==(const FrameRef& a, const FrameRef& b) noexcept { return a.block_ == b.block_; }

  // The same frame, held without a share in it: copying and dropping the
  // handle touch no reference count, which every thread adopting one frame
  // at once would otherwise write. Valid only while an owning handle lives.
  FrameRef borrowed() const noexcept {
    return FrameRef(std::shared_ptr<detail::FrameBlock>(std::shared_ptr<detail::FrameBlock>(), block_.get()), token_);
  }

 private:
  friend FrameRef current_frame();
  friend class AdoptFrame;
  explicit FrameRef(std::shared_ptr<detail::FrameBlock> b, const std::atomic<bool>* token) noexcept
      : block_(std::move(b)), token_(token) {}
  std::shared_ptr<detail::FrameBlock> block_;
  const std::atomic<bool>* token_ = nullptr;
};

// The calling thread's innermost frame (empty without one).
FrameRef current_frame();

// For its scope, makes `frame` the innermost frame of the calling thread
// (typically a worker running on behalf of the thread that took the
// FrameRef); an empty FrameRef means "no frame" for the scope, hiding any
// frames of the worker's own. Frames the scope pushes and leaves are removed
// when it ends; pop_budget inside the scope never removes the adopted frame.
// Create and destroy it on the same thread, nested scopes in LIFO order.
class AdoptFrame {
 public:
  explicit AdoptFrame(const FrameRef& frame);
  ~AdoptFrame();
  AdoptFrame(const AdoptFrame&) = delete;
  AdoptFrame& operator=(const AdoptFrame&) = delete;

 private:
  std::size_t saved_depth_;
  std::size_t saved_floor_;
  const std::atomic<bool>* saved_token_;
};

// ---------------------------------------------------------------------------
// Cancellation (process-wide, sequentially consistent)

void request_cancel();
void clear_cancel();
// The process-wide flag, or the calling thread's cancel token when one is
// installed and set.
bool is_cancelled();

// For its scope, makes `token` the calling thread's cancel token (nullptr:
// none): while the token holds true, every check of the thread fails with
// Cancelled, as for the process-wide flag. The owner sets the token (from
// any thread) to stop the work of this one call only. Create and destroy on
// the same thread, nested scopes in LIFO order; the token must outlive the
// scope and every worker that adopts a frame taken inside it.
class CancelScope {
 public:
  explicit CancelScope(const std::atomic<bool>* token) noexcept;
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* saved_;
};

// ---------------------------------------------------------------------------
// Checks

// The tick: with an innermost frame, fails with WallClock when its wall
// limit has elapsed, then counts one step and fails with Steps when the
// count exceeds the step limit. Ignores the cancel flag. Without a frame:
// one thread-local look-up, success.
CheckResult check_wall();
// The full check: Cancelled when the cancel flag is set, then check_wall,
// then Memory when bytes_used() exceeds the frame's byte limit.
CheckResult check();
// As check(), counting `steps` steps at once (0 counts as 1): the poll of a
// loop that polls every few iterations and charges the work done since.
CheckResult check_charging(std::uint64_t steps);
// Admission of n bytes about to be allocated: ResultTooLarge above the
// single-result ceiling; AddressSpace when the process has a finite
// address-space limit and n is at least kAddressSpaceProbeBytes, and the
// bytes mapped now plus n plus the reserve (the larger of
// kAddressSpaceReserve and a sixteenth of the limit) exceed it; Memory when
// bytes_used() + n exceeds the frame's byte limit.
CheckResult check_alloc_bytes(std::uint64_t n);
// Admission of `count` values of `bits` bits each (count 0 counts as one):
// ResultTooLarge for more than 2^31 bits per value; otherwise
// check_alloc_bytes of ceil(bits/8) * max(count, 1) bytes (saturating).
CheckResult check_bit_alloc(std::uint64_t bits, std::uint64_t count);
// Admission of a dense result of n coefficients: refused above 2^26; above
// 65535 also refused when the frame's byte limit is below 8n + 8 +
// bytes_used(). The caller reports a refusal as its own size error.
[[nodiscard]] bool admit_terms(std::uint64_t n);
// admit_terms(n) for callers that must tell a budget stop from a size no
// budget admits: true when admitted; false past kMaxDenseTerms (the caller's
// own "too large"); the frame's Memory refusal, recorded as a poll records
// it, when its byte limit alone refuses.
std::expected<bool, BudgetError> admit_terms_or_stop(std::uint64_t n);
// Allowance for growing a list of terms from `length` entries so that
// `index` becomes valid: Cancelled, then check_wall, then Steps {allowance,
// index - length + 1} when that growth exceeds the frame's step limit (2^26
// when no frame sets one).
CheckResult check_growth(std::uint64_t length, std::uint64_t index);

// The process-wide single-result ceiling: physical pages times page size,
// computed once; disabled when the system reports either as unknown.
struct ResultCap {
  bool enabled;
  std::uint64_t ceiling;
};
ResultCap result_cap();

// The process's address-space limit (RLIMIT_AS), computed once; finite when
// the limit is not infinite. check() polls it every sixteenth passing check
// of a thread without comparing anything against it; check_alloc_bytes (and
// so check_bit_alloc) refuses large requests with AddressSpace before they
// would reach it.
struct AddressSpaceLimit {
  bool finite;
  std::uint64_t limit;
};
AddressSpaceLimit address_space_limit();

// ---------------------------------------------------------------------------
// The pending refusal of the calling thread, for computations that poll from
// inside callbacks and cannot return an error: they store the refusal here
// and fail with an error of their own kind; the Python entry point takes it.

std::optional<BudgetError>& refusal_slot();
std::optional<BudgetError> take_refusal();

// Stores a refusal in the calling thread's slot unless it already holds one
// (the first refusal of a computation is the one reported).
inline void record_refusal(const BudgetError& refusal) {
  std::optional<BudgetError>& slot = refusal_slot();
  if (!slot) slot = refusal;
}

// The poll of algorithms that stop through the slot: the full check(); on a
// refusal, records it and answers true, and the algorithm stops and returns
// to its entry point, which reports the refusal instead of any value. Also
// true when the slot already holds a refusal (an inner computation stopped),
// so a stop propagates through every enclosing loop.
inline bool stop_requested() {
  if (refusal_slot()) return true;
  CheckResult r = check();
  if (r) return false;
  record_refusal(r.error());
  return true;
}

// As stop_requested(), charging `steps` steps (check_charging).
inline bool stop_requested(std::uint64_t steps) {
  if (refusal_slot()) return true;
  CheckResult r = check_charging(steps);
  if (r) return false;
  record_refusal(r.error());
  return true;
}

// Whether a computation on the calling thread has stopped on a refusal.
inline bool stopped() { return refusal_slot().has_value(); }

// The poll of algorithms that return a stop as a value through their own
// error channel: the refusal already pending on the thread (an inner
// computation stopped), else check(); a refusal is also recorded, so that
// enclosing computations without an error channel stop too. The caller
// returns the refusal as its family's stop, never as another kind of error.
inline CheckResult poll() {
  if (const std::optional<BudgetError>& pending = refusal_slot()) return std::unexpected(*pending);
  CheckResult r = check();
  if (!r) record_refusal(r.error());
  return r;
}

// As poll(), charging `steps` steps (check_charging).
inline CheckResult poll(std::uint64_t steps) {
  if (const std::optional<BudgetError>& pending = refusal_slot()) return std::unexpected(*pending);
  CheckResult r = check_charging(steps);
  if (!r) record_refusal(r.error());
  return r;
}


// ---------------------------------------------------------------------------
// Memory accounting

// Installs the counting GMP allocation functions once per process and
// returns whether they are active.
bool ensure_gmp_accounting();

// A refusal that is one of the kinds `K` or, for the kind `kStopped`, a
// budget stop carrying its refusal: the error of a conversion or a
// decomposition whose refusals are a bare enum besides the stop.
template <class K, K kStopped>
class KindOrStop {
 public:
  using Kind = K;
  KindOrStop(Kind k) : kind_(k) {}  // NOLINT(google-explicit-constructor)
  // The budget stopped the work with `refusal`.
  static KindOrStop stopped(const BudgetError& refusal) {
    KindOrStop e(kStopped);
    e.stop_ = refusal;
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The budget refusal of a stopped run, else null.
  const BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  friend bool operator==(const KindOrStop&, const KindOrStop&) = default;

 private:
  Kind kind_;
  std::optional<BudgetError> stop_;
};

// Whether a message-carrying error text holds a budget refusal: at least 10
// bytes, starting with "[[budget]]".
bool is_budget_marker(std::string_view message) noexcept;

}  // namespace tessaryn::budget

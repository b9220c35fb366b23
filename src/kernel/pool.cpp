// The pool's store: nodes, hashing, the sharded intern tables and the
// segmented append-only entry store.
#include "kernel/pool.h"

#include <sched.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "kernel/memory.h"

namespace tessaryn {

// ---------------------------------------------------------------------------
// Names

std::string_view kind_name(Kind k) noexcept {
  static constexpr std::string_view names[kKindCount] = {
      "Symbol", "Integer",   "Rational", "Float",  "Add",    "Mul",  "Pow",
      "Func",   "Piecewise", "Predicate", "Forall", "Exists", "BigO", "RootSum"};
  auto i = static_cast<unsigned>(k);
  return i < kKindCount ? names[i] : std::string_view("?");
}

std::string_view domain_name(Domain d) noexcept {
  static constexpr std::string_view names[kDomainCount] = {"Real",     "Complex",     "Integer",
                                                           "Positive", "NonNegative", "NonZero"};
  auto i = static_cast<unsigned>(d);
  return i < kDomainCount ? names[i] : std::string_view("?");
}

std::string_view predicate_kind_name(PredicateKind k) noexcept {
  static constexpr std::string_view names[kPredicateKindCount] = {
      "Lt", "Le", "Gt", "Ge", "Eq", "Ne", "And", "Or", "Not", "True", "False"};
  auto i = static_cast<unsigned>(k);
  return i < kPredicateKindCount ? names[i] : std::string_view("?");
}

std::string DepthLimitError::message() const { return error_catalog::format_message(code(), {depth, limit}); }

std::string PoolErrorFields::Arity::message(std::string_view c) const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  if (greatest == UINT32_MAX) return format_message_form(c, "unbounded", {name, least, given});
  if (least == greatest) {
    if (least == 1) return format_message_form(c, "one", {name, given});
    return format_message(c, {name, least, given});
  }
  if (uint64_t{greatest} == uint64_t{least} + 1) {
    return format_message_form(c, "pair", {name, least, greatest, given});
  }
  return format_message_form(c, "range", {name, least, greatest, given});
}

// ---------------------------------------------------------------------------
// IdVec

void IdVec::assign_heap(const ExprId* p, std::size_t n) {
  if (n > 0xFFFFFFFFu) panic("overflow");
  {
    heap_ = static_cast<ExprId*>(std::malloc(n * sizeof(ExprId)));
    if (heap_ == nullptr) throw std::bad_alloc();
    // A wide node's list is fresh memory more often than not.
    populate_for_write(heap_, n * sizeof(ExprId));
    std::memcpy(heap_, p, n * sizeof(ExprId));
    cap_ = static_cast<uint32_t>(n);
  }
  size_ = static_cast<uint32_t>(n);
}

void IdVec::steal(IdVec& o) noexcept {
  size_ = o.size_;
  cap_ = o.cap_;
  if (o.cap_ > kInline) {
    heap_ = o.heap_;
  } else {
    std::memcpy(inline_, o.inline_, sizeof(inline_));
  }
  o.size_ = 0;
  o.cap_ = kInline;
}

void IdVec::release() noexcept {
  if (cap_ > kInline) std::free(heap_);
  size_ = 0;
  cap_ = kInline;
}

void IdVec::push_back(ExprId id) {
  if (size_ == cap_) {
    if (cap_ >= 0x80000000u) panic("overflow");
    uint32_t ncap = cap_ * 2;
    auto* p = static_cast<ExprId*>(std::malloc(std::size_t{ncap} * sizeof(ExprId)));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, data(), size_ * sizeof(ExprId));
    if (cap_ > kInline) std::free(heap_);
    heap_ = p;
    cap_ = ncap;
  }
  data()[size_++] = id;
}

// ---------------------------------------------------------------------------
// ExprData

// A fresh node is an Add without operands and without a payload; only
// Symbol/Func (name) and the number kinds construct one.
ExprData::ExprData() noexcept : kind_(Kind::Add) {}

void ExprData::destroy_payload() noexcept {
  switch (kind_) {
    case Kind::Symbol:
    case Kind::Func: payload_.name.~basic_string(); break;
    case Kind::Rational: payload_.rational.~Rational(); break;
    case Kind::Float: payload_.flt.~Float(); break;
    case Kind::Integer: payload_.integer.~IntegerPayload(); break;
    default: break;
  }
}

void ExprData::copy_payload(const ExprData& o) {
  switch (o.kind_) {
    case Kind::Symbol:
    case Kind::Func: new (&payload_.name) std::string(o.payload_.name); break;
    case Kind::Rational: new (&payload_.rational) Rational(o.payload_.rational); break;
    case Kind::Float: new (&payload_.flt) Float(o.payload_.flt); break;
    case Kind::Integer: new (&payload_.integer) IntegerPayload(o.payload_.integer); break;
    default: break;
  }
}

void ExprData::move_payload(ExprData& o) noexcept {
  switch (o.kind_) {
    case Kind::Symbol:
    case Kind::Func: new (&payload_.name) std::string(std::move(o.payload_.name)); break;
    case Kind::Rational: new (&payload_.rational) Rational(std::move(o.payload_.rational)); break;
    case Kind::Float: new (&payload_.flt) Float(std::move(o.payload_.flt)); break;
    case Kind::Integer: new (&payload_.integer) IntegerPayload(std::move(o.payload_.integer)); break;
    default: break;
  }
}

ExprData::ExprData(const ExprData& o)
    : kind_(o.kind_), sub_(o.sub_), flag_(o.flag_), prec_or_depth_(o.prec()), ids_(o.ids_) {
  copy_payload(o);
}

ExprData::ExprData(ExprData&& o) noexcept
    : kind_(o.kind_), sub_(o.sub_), flag_(o.flag_), prec_or_depth_(o.prec()), ids_(std::move(o.ids_)) {
  // Sums, products and powers, most of the nodes moved into the pool, have
  // no payload.
  if (o.kind_ != Kind::Add && o.kind_ != Kind::Mul && o.kind_ != Kind::Pow) move_payload(o);
}

ExprData& ExprData::operator=(const ExprData& o) {
  if (this != &o) {
    ExprData tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

ExprData& ExprData::operator=(ExprData&& o) noexcept {
  if (this != &o) {
    destroy_payload();
    kind_ = o.kind_;
    sub_ = o.sub_;
    flag_ = o.flag_;
    entry_bits_ = 0;
    prec_or_depth_ = o.prec();
    ids_ = std::move(o.ids_);
    move_payload(o);
  }
  return *this;
}

ExprData::~ExprData() { destroy_payload(); }

ExprData ExprData::symbol(std::string_view name, Domain domain, bool commutative) {
  ExprData d;
  d.kind_ = Kind::Symbol;
  new (&d.payload_.name) std::string(name);
  d.sub_ = static_cast<uint8_t>(domain);
  d.flag_ = commutative;
  return d;
}

ExprData ExprData::integer(Integer value) {
  ExprData d;
  d.kind_ = Kind::Integer;
  new (&d.payload_.integer) IntegerPayload(std::move(value));
  return d;
}

ExprData ExprData::rational(Rational value) {
  ExprData d;
  d.kind_ = Kind::Rational;
  new (&d.payload_.rational) Rational(std::move(value));
  return d;
}

ExprData ExprData::floating(Float value, uint32_t prec) {
  ExprData d;
  d.kind_ = Kind::Float;
  new (&d.payload_.flt) Float(std::move(value));
  d.prec_or_depth_ = prec;
  return d;
}

ExprData ExprData::add(IdVec args) {
  ExprData d;
  d.kind_ = Kind::Add;
  d.ids_ = std::move(args);
  return d;
}

ExprData ExprData::mul(IdVec args) {
  ExprData d;
  d.kind_ = Kind::Mul;
  d.ids_ = std::move(args);
  return d;
}

ExprData ExprData::pow(ExprId base, ExprId exp) {
  ExprData d;
  d.kind_ = Kind::Pow;
  d.ids_ = IdVec{base, exp};
  return d;
}

ExprData ExprData::func(std::string_view name, IdVec args) {
  ExprData d;
  d.kind_ = Kind::Func;
  new (&d.payload_.name) std::string(name);
  d.ids_ = std::move(args);
  return d;
}

ExprData ExprData::piecewise(std::span<const std::pair<ExprId, ExprId>> branches, ExprId default_value) {
  ExprData d;
  d.kind_ = Kind::Piecewise;
  std::vector<ExprId> ids;
  ids.reserve(branches.size() * 2 + 1);
  for (auto [c, v] : branches) {
    ids.push_back(c);
    ids.push_back(v);
  }
  ids.push_back(default_value);
  d.ids_ = IdVec(ids);
  return d;
}

ExprData ExprData::predicate(PredicateKind kind, IdVec args) {
  ExprData d;
  d.kind_ = Kind::Predicate;
  d.sub_ = static_cast<uint8_t>(kind);
  d.ids_ = std::move(args);
  return d;
}

ExprData ExprData::forall(ExprId var, ExprId body) {
  ExprData d;
  d.kind_ = Kind::Forall;
  d.ids_ = IdVec{var, body};
  return d;
}

ExprData ExprData::exists(ExprId var, ExprId body) {
  ExprData d;
  d.kind_ = Kind::Exists;
  d.ids_ = IdVec{var, body};
  return d;
}

ExprData ExprData::big_o(ExprId arg) {
  ExprData d;
  d.kind_ = Kind::BigO;
  d.ids_ = IdVec{arg};
  return d;
}

ExprData ExprData::root_sum(ExprId poly, ExprId var, ExprId body) {
  ExprData d;
  d.kind_ = Kind::RootSum;
  d.ids_ = IdVec{poly, var, body};
  return d;
}

ExprData ExprData::with_ids(IdVec ids) const {
  ExprData d(*this);
  d.ids_ = std::move(ids);
  return d;
}

bool operator==(const ExprData& a, const ExprData& b) {
  if (a.kind_ != b.kind_ || a.sub_ != b.sub_ || a.flag_ != b.flag_ || a.prec() != b.prec()) return false;
  if (!(a.ids_ == b.ids_)) return false;
  switch (a.kind_) {
    case Kind::Symbol:
    case Kind::Func: return a.payload_.name == b.payload_.name;
    case Kind::Integer: return mpz_cmp(a.payload_.integer.value.get(), b.payload_.integer.value.get()) == 0;
    case Kind::Rational: return mpq_equal(a.payload_.rational.get(), b.payload_.rational.get()) != 0;
    case Kind::Float: {
      bool an = a.payload_.flt.is_nan(), bn = b.payload_.flt.is_nan();
      if (an || bn) return an && bn;
      return mpfr_equal_p(a.payload_.flt.get(), b.payload_.flt.get()) != 0;
    }
    default: return true;
  }
}

namespace {

inline uint64_t mix(uint64_t a, uint64_t b) noexcept {
  __uint128_t r = static_cast<__uint128_t>(a ^ 0x9E3779B97F4A7C15ull) * (b ^ 0xD6E8FEB86659FD93ull);
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t hash_bytes(uint64_t h, const void* p, std::size_t n) noexcept {
  const auto* c = static_cast<const unsigned char*>(p);
  h = mix(h, n);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, c, 8);
    h = mix(h, w);
    c += 8;
    n -= 8;
  }
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, c, n);
    h = mix(h, w ^ (uint64_t{n} << 56));
  }
  return h;
}

inline uint64_t hash_mpz(uint64_t h, mpz_srcptr z) noexcept {
  h = mix(h, static_cast<uint64_t>(static_cast<int64_t>(z->_mp_size)));
  return hash_bytes(h, mpz_limbs_read(z), mpz_size(z) * sizeof(mp_limb_t));
}

inline uint64_t hash_mpfr(uint64_t h, mpfr_srcptr f) noexcept {
  if (mpfr_nan_p(f)) return mix(h, 1);
  if (mpfr_zero_p(f)) return mix(h, 2);
  if (mpfr_inf_p(f)) return mix(h, mpfr_signbit(f) ? 3 : 4);
  h = mix(h, mpfr_signbit(f) ? 5 : 6);
  h = mix(h, static_cast<uint64_t>(static_cast<int64_t>(mpfr_get_exp(f))));
  const auto* limbs = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(f));
  std::size_t n = (mpfr_get_prec(f) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  std::size_t lo = 0;
  while (lo < n && limbs[lo] == 0) ++lo;  // trailing (least significant) zero limbs
  return hash_bytes(h, limbs + lo, (n - lo) * sizeof(mp_limb_t));
}

// The part of a node's hash that covers its header and children.
inline uint64_t hash_header_ids(uint64_t seed, uint64_t header, const ExprId* ids, std::size_t n) noexcept {
  uint64_t h = mix(seed, header);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) h = mix(h, uint64_t{ids[i]} | (uint64_t{ids[i + 1]} << 32));
  if (i < n) h = mix(h, uint64_t{ids[i]} | (uint64_t{0xFFFFFFFFu} << 32));
  return mix(h, n);
}

inline uint64_t hash_avalanche(uint64_t h) noexcept {
  // Final avalanche so that both the high bits (shard) and the low 32 bits
  // (table position) are well mixed.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

}  // namespace

uint64_t ExprData::hash(uint64_t seed) const noexcept {
  uint64_t h = hash_header_ids(seed, static_cast<uint64_t>(kind_) | (uint64_t{sub_} << 8) |
                                         (uint64_t{flag_} << 16) | (uint64_t{prec()} << 32),
                               ids_.data(), ids_.size());
  switch (kind_) {
    case Kind::Symbol:
    case Kind::Func: h = hash_bytes(h, payload_.name.data(), payload_.name.size()); break;
    case Kind::Integer: h = hash_mpz(h, payload_.integer.value.get()); break;
    case Kind::Rational:
      h = hash_mpz(h, payload_.rational.num_ptr());
      h = hash_mpz(h, payload_.rational.den_ptr());
      break;
    case Kind::Float: h = hash_mpfr(h, payload_.flt.get()); break;
    default: break;
  }
  return hash_avalanche(h);
}

// ---------------------------------------------------------------------------
// Shards

namespace {

// The writer lock of a shard: a test-and-test-and-set spin lock. Writers
// hold it only to append one entry and insert it into the table, so spinning
// with an occasional yield is cheaper than a kernel lock.
class SpinLock {
 public:
  void lock() noexcept {
    unsigned spins = 0;
    for (;;) {
      if (!held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire)) return;
      if (++spins < 64) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct LockGuard {
  explicit LockGuard(SpinLock& l) : l_(l) { l_.lock(); }
  ~LockGuard() { l_.unlock(); }
  SpinLock& l_;
};

// Sixteen shards per processor (at most 256): a writer that finds its
// shard's lock taken waits for one insertion, and with many shards two
// threads seldom want one shard at once.
uint32_t process_shard_count() {
  static const uint32_t count = [] {
    unsigned cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    if (cpus == 0) cpus = 1;
    uint64_t n = uint64_t{cpus} * 16;
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return static_cast<uint32_t>(std::clamp<uint64_t>(p, 4, 256));
  }();
  return count;
}

// Failures injected by fail_next_pool_allocations, per kind.
std::atomic<unsigned> g_failing_allocations[2] = {0, 0};

// Whether the hook wants this allocation of `kind` to fail (and counts it).
bool injected_failure(PoolAllocation kind) noexcept {
  std::atomic<unsigned>& left = g_failing_allocations[static_cast<int>(kind)];
  unsigned n = left.load(std::memory_order_relaxed);
  while (n != 0) {
    if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Entry storage of at least this size is mapped directly, aligned to 2 MiB
// and marked for transparent huge pages: a growing pool then takes one page
// fault per 2 MiB instead of one per 4 KiB, and pages are only touched when
// their entries are written. Smaller storage comes from malloc. The storage
// is raw: an entry is constructed in it when its slot is claimed. Either
// way it starts on a cache-line boundary.
constexpr std::size_t kHugeBucketBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

constexpr std::size_t round_up_to_line(std::size_t v) noexcept { return (v + 63) / 64 * 64; }

void* allocate_entry_storage(std::size_t bytes) noexcept {
  if (injected_failure(PoolAllocation::Bucket)) return nullptr;
  // On a line boundary: every entry is then one cache line.
  if (bytes < kHugeBucketBytes) return std::aligned_alloc(64, round_up_to_line(bytes));
  std::size_t len = bytes + kHugePage;
  void* base = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto addr = reinterpret_cast<uintptr_t>(base);
  uintptr_t aligned = (addr + kHugePage - 1) & ~(kHugePage - 1);
  // Trim the unaligned head and the tail so that the mapping is exactly
  // [aligned, aligned + bytes).
  if (aligned > addr) munmap(base, aligned - addr);
  uintptr_t end = aligned + bytes;
  uintptr_t map_end = addr + len;
  if (map_end > end) munmap(reinterpret_cast<void*>(end), map_end - end);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_entry_storage(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugeBucketBytes) {
    std::free(p);
  } else {
    munmap(p, bytes);
  }
}

// glibc raises its mmap threshold to the size of the largest mapped block
// freed so far (up to 32 MiB) and its trim threshold to twice that. Until
// the process has freed such a block, every allocation of 128 KiB or more
// (a pool's entry buckets and tables, a long derivation log, the buffers of
// a wide sum) is a fresh mapping whose pages fault in on first touch, and
// the top of the heap is handed back to the system after large frees, so
// the next computation faults it in again: the same derivative took 10 ms
// or 25 ms depending on what the process had freed before. Freeing one
// mapped block just under 32 MiB puts the allocator where a long-running
// process ends up anyway, before the first pool is made. Thresholds set by
// the user (mallopt, GLIBC_TUNABLES) stay as they are: glibc no longer
// adjusts them then.
void settle_allocator_thresholds() noexcept {
#ifdef __GLIBC__
  static const bool settled = [] {
    void* block = std::malloc((std::size_t{32} << 20) - (std::size_t{64} << 10));
    // Keeps the compiler from folding the pair away.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
    return true;
  }();
  (void)settled;
#endif
}

// The address ranges of a pool's first buckets (see ExprPool::flat_ids_):
// one range for the entries and one for the ready flags, reserved without
// access and made accessible bucket by bucket. The entry range starts on a
// 2 MiB boundary, and only its part from the first bucket of 4 MiB or more
// on is marked for transparent huge pages, as the separately allocated
// buckets are: a small pool keeps small pages.
struct FlatRegion {
  void* base = nullptr;     // the whole reservation
  std::size_t bytes = 0;
  PoolEntry* entries = nullptr;
  uint8_t* ready = nullptr;
  uint32_t accessible_ids = 0;  // ids whose pages are accessible
};

constexpr std::size_t kPageBytes = 4096;

std::size_t round_up(std::size_t v, std::size_t to) noexcept { return (v + to - 1) / to * to; }

// The first id of bucket b.
constexpr uint64_t bucket_first_id(int b) noexcept { return (uint64_t{32} << b) - 32; }

// A new reservation for `ids` ids, or an empty region when the address
// space refuses it.
FlatRegion reserve_flat_region(uint32_t ids) noexcept {
  const std::size_t entry_bytes = round_up(std::size_t{ids} * sizeof(PoolEntry), kHugePage);
  const std::size_t ready_bytes = round_up(ids, kPageBytes);
  const std::size_t bytes = entry_bytes + ready_bytes + kHugePage;
  void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return {};
  const auto addr = reinterpret_cast<uintptr_t>(base);
  const uintptr_t aligned = (addr + kHugePage - 1) & ~(kHugePage - 1);
  FlatRegion r;
  r.base = base;
  r.bytes = bytes;
  r.entries = reinterpret_cast<PoolEntry*>(aligned);
  r.ready = reinterpret_cast<uint8_t*>(aligned + entry_bytes);
  // The buckets from the first one of at least 4 MiB on get huge pages.
  int b = 0;
  while (b < 58 && (uint64_t{32} << b) * sizeof(PoolEntry) < kHugeBucketBytes) ++b;
  const std::size_t huge_from = round_up(bucket_first_id(b) * sizeof(PoolEntry), kHugePage);
  if (huge_from < entry_bytes) madvise(reinterpret_cast<char*>(aligned) + huge_from, entry_bytes - huge_from, MADV_HUGEPAGE);
  return r;
}

// Makes the pages of ids [first, end) accessible (entries and flags).
bool open_flat_ids(FlatRegion& r, uint64_t first, uint64_t end) noexcept {
  auto open = [](void* lo, void* hi) {
    const auto a = reinterpret_cast<uintptr_t>(lo) & ~(kPageBytes - 1);
    const auto z = round_up(reinterpret_cast<uintptr_t>(hi), kPageBytes);
    return mprotect(reinterpret_cast<void*>(a), z - a, PROT_READ | PROT_WRITE) == 0;
  };
  if (!open(r.entries + first, r.entries + end) || !open(r.ready + first, r.ready + end)) return false;
  r.accessible_ids = static_cast<uint32_t>(std::max<uint64_t>(r.accessible_ids, end));
  return true;
}

// Regions of destroyed pools, kept for the next pools: their pages are
// already there, as the heap blocks of freed buckets are for the next
// allocations, so a pool made after another one of its size takes no page
// fault (and no clearing of a fresh huge page) for its entries. Only the
// flags of the ids a pool used are cleared (entries are raw storage). Every
// kept region keeps the pages of its first kKeptRegionIds ids; the pages
// above them are kept while all kept regions' pages above that floor stay
// within kKeptRegionBytes (half of the freed heap glibc keeps once
// settle_allocator_thresholds has run), and a region beyond that gives the
// rest of its pages back first.
constexpr std::size_t kKeptRegions = 8;
constexpr uint64_t kKeptRegionIds = bucket_first_id(11);
constexpr std::size_t kKeptRegionBytes = std::size_t{32} << 20;
constexpr std::size_t kBytesPerId = sizeof(PoolEntry) + 1;
std::mutex g_kept_regions_mu;
FlatRegion g_kept_regions[kKeptRegions];
std::size_t g_kept_region_count = 0;

std::size_t bytes_above_floor(uint64_t accessible_ids) noexcept {
  return accessible_ids > kKeptRegionIds ? static_cast<std::size_t>(accessible_ids - kKeptRegionIds) * kBytesPerId : 0;
}

FlatRegion take_flat_region(uint32_t ids) noexcept {
  {
    std::lock_guard lock(g_kept_regions_mu);
    if (g_kept_region_count > 0) return g_kept_regions[--g_kept_region_count];
  }
  return reserve_flat_region(ids);
}

// Gives the pages of ids [keep_ids, accessible) back and makes them
// inaccessible again; the page holding id keep_ids stays accessible in both
// ranges.
void trim_flat_region(FlatRegion& r, uint64_t keep_ids) noexcept {
  auto close = [](void* lo, void* hi) {
    const auto a = round_up(reinterpret_cast<uintptr_t>(lo), kPageBytes);
    const auto z = round_up(reinterpret_cast<uintptr_t>(hi), kPageBytes);
    if (z <= a) return;
    madvise(reinterpret_cast<void*>(a), z - a, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(a), z - a, PROT_NONE);
  };
  close(r.entries + keep_ids, r.entries + r.accessible_ids);
  close(r.ready + keep_ids, r.ready + r.accessible_ids);
  r.accessible_ids = static_cast<uint32_t>(keep_ids);
}

void give_back_flat_region(FlatRegion r, uint64_t used_ids) noexcept {
  if (r.base == nullptr) return;
  std::memset(r.ready, 0, std::min<uint64_t>(used_ids, r.accessible_ids));
  {
    std::lock_guard lock(g_kept_regions_mu);
    if (g_kept_region_count < kKeptRegions) {
      // Each region is kept within the room the others leave, so the sum
      // never exceeds the budget.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < g_kept_region_count; ++i) kept += bytes_above_floor(g_kept_regions[i].accessible_ids);
      const std::size_t room = kKeptRegionBytes - kept;
      if (bytes_above_floor(r.accessible_ids) > room) trim_flat_region(r, kKeptRegionIds + room / kBytesPerId);
      g_kept_regions[g_kept_region_count++] = r;
      return;
    }
  }
  munmap(r.base, r.bytes);
}

uint64_t fresh_seed() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t base = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd();
  }();
  uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix(base ^ t, counter.fetch_add(1, std::memory_order_relaxed) + 0x632BE59BD9B4E019ull);
}

}  // namespace

// One open-addressing table of a shard. Slots hold (hash32 << 32) | (id + 1);
// 0 marks an empty slot. Beside each slot is a one-byte tag: 0 while the
// slot is empty, otherwise 0x80 and the top seven bits of the slot's hash.
// A look-up walks the tags and reads a slot only where the tag matches, so
// it touches an array an eighth of the slots' size (a node that is new,
// the common case, is told from the tags alone); the slots are read on a
// match, written on an insertion and copied when the table grows.
// Both arrays come from one allocation, in which only the tags are cleared
// (see Table::create), and every access to them goes through
// std::atomic_ref, since readers probe while the writer inserts.
// A table never changes size: growing installs a new table and keeps
// the old one until the pool is destroyed (retired tables add up to less than
// the live one), so a reader may keep probing a table that a writer has just
// replaced.
// Every probe reads `tags`, `slots` and `mask`; every insertion writes
// `count`. The count has a cache line of its own, so that insertions on one
// thread do not take the line that probes on the others read.
struct ExprPool::Table {
  uint64_t* slots;  // mask + 1 slots
  uint8_t* tags;    // mask + 1 tags, after the slots in the same allocation
  uint32_t mask;    // capacity - 1, capacity a power of two
  Table* retired;   // the table this one replaced
  alignas(64) uint32_t count;

  std::atomic_ref<uint64_t> slot(uint32_t i) const noexcept { return std::atomic_ref<uint64_t>(slots[i]); }
  std::atomic_ref<uint8_t> tag(uint32_t i) const noexcept { return std::atomic_ref<uint8_t>(tags[i]); }
  static uint8_t tag_of(uint32_t h32) noexcept { return static_cast<uint8_t>(0x80u | (h32 >> 25)); }

  static Table* create(uint64_t capacity, Table* retired) {
    // Only the tags are cleared: a slot is read only where its tag is set,
    // and its tag is set only after the slot is stored, so the slots need no
    // first value (clearing them would write the whole table once more).
    void* slots = injected_failure(PoolAllocation::Table) ? nullptr : std::malloc(capacity * (sizeof(uint64_t) + 1));
    if (slots == nullptr) throw std::bad_alloc();
    std::memset(static_cast<uint64_t*>(slots) + capacity, 0, capacity);
    auto* t = new (std::nothrow) Table{static_cast<uint64_t*>(slots),
                                       reinterpret_cast<uint8_t*>(static_cast<uint64_t*>(slots) + capacity),
                                       static_cast<uint32_t>(capacity - 1), retired, 0};
    if (t == nullptr) {
      std::free(slots);
      throw std::bad_alloc();
    }
    return t;
  }
  static void destroy(Table* t) noexcept {
    std::free(t->slots);
    delete t;
  }
};

// Asks for the cache line of `p` in a state fit for writing. Claiming a
// slot reads the shared counter and then adds to it, and a new node reads
// its shard's count and then takes the shard's lock on the same line; with
// the line first fetched for reading, the write needs a second transfer
// between cores whenever other threads intern too. PREFETCHW is used where
// the processor has it (CPUID 0x80000001, ECX bit 8); elsewhere nothing is
// done.
namespace {
#if defined(__x86_64__)
bool has_prefetchw() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 8)) != 0;
}
const bool kHasPrefetchw = has_prefetchw();
#endif
inline void prefetch_for_write(const void* p) noexcept {
#if defined(__x86_64__)
  if (kHasPrefetchw) asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1, 3);
#endif
}
}  // namespace

// Readers take no lock at all: a probe only reads slots (atomically), and a
// slot names an entry that was fully written before the slot was stored.
// A probe that races with an insertion may miss the new node; it then takes
// the writer lock and probes again, so no node is ever interned twice.
// `written` counts the entries this shard's writers have written and marked
// ready; it changes only under the writer lock (a plain increment published
// with release ordering), on the cache line the writer holds anyway. The
// pool's written count is the sum over the shards.
// `inserted` counts the nodes that have reached the table; it also changes
// only under the writer lock, after the node's slot is stored (release).
// A writer that read it before its lock-free probe and finds it unchanged
// once it holds the lock knows that the probe saw every node of the shard
// (those counted were published before the count it read, and no other
// could be inserted without the lock), so it does not probe again.
// The table pointer, which every probe reads, has a cache line of its own:
// the writer lock and the counts change on every insertion.
struct alignas(64) ExprPool::Shard {
  std::atomic<Table*> table{nullptr};
  alignas(64) SpinLock writer;
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> inserted{0};
};

uint64_t ExprPool::inserted_before_probe(const Shard& shard) noexcept {
  return shard.inserted.load(std::memory_order_acquire);
}

// Each shard's count only grows, so a later sum is never below an earlier
// one, and on a pool no thread is writing it is exact.
std::size_t ExprPool::len() const noexcept {
  uint64_t n = 0;
  for (uint32_t i = 0; i < shard_count_; ++i) n += shards_[i].written.load(std::memory_order_acquire);
  return static_cast<std::size_t>(n);
}

template <class Same>
bool ExprPool::probe_with(const Shard& shard, uint32_t h32, const Same& same, ExprId& found) const {
  const Table* t = shard.table.load(std::memory_order_acquire);
  if (t == nullptr) return false;
  const uint8_t want = Table::tag_of(h32);
  uint32_t i = h32 & t->mask;
  for (;;) {
    const uint8_t g = t->tag(i).load(std::memory_order_acquire);
    if (g == 0) return false;
    if (g == want) {
      // The slot was stored before its tag (release), so it is seen here.
      const uint64_t s = t->slot(i).load(std::memory_order_relaxed);
      if (static_cast<uint32_t>(s >> 32) == h32) {
        ExprId id = static_cast<ExprId>((s & 0xFFFFFFFFu) - 1);
        if (same(published_entry(id)->node)) {
          found = id;
          return true;
        }
      }
    }
    i = (i + 1) & t->mask;
  }
}

// The shard's table with room for one more entry (the load factor stays at
// most 1/2 so that misses stay short), grown and installed first when it is
// too full. Called under the shard's writer lock before a slot is claimed:
// when it throws (no memory, or a table that would outgrow 32-bit
// positions), nothing has changed.
ExprPool::Table* ExprPool::reserve_table(Shard& shard) {
  Table* t = shard.table.load(std::memory_order_relaxed);
  if (t != nullptr && uint64_t{t->count + 1} * 2 <= uint64_t{t->mask} + 1) return t;
  uint64_t ncap = t == nullptr ? 64 : (uint64_t{t->mask} + 1) * 2;
  if (ncap > (uint64_t{1} << 32)) panic("ExprPool: intern table overflow");
  Table* nt = Table::create(ncap, t);
  if (t != nullptr) {
    // The new table is not published yet, so it is filled with plain
    // stores; the old one only changes under the lock held here (readers
    // only read it), so it is read with plain loads. The old tags are
    // taken eight at a time (capacities are multiples of 64), and a slot is
    // read only where its tag is set; the new places are found on the new
    // tags.
    const uint64_t* old_slots = t->slots;
    const uint8_t* old_tags = t->tags;
    uint64_t* new_slots = nt->slots;
    uint8_t* new_tags = nt->tags;
    const uint32_t new_mask = nt->mask;
    const uint64_t old_capacity = uint64_t{t->mask} + 1;
    for (uint64_t base = 0; base < old_capacity; base += 8) {
      uint64_t group;
      std::memcpy(&group, old_tags + base, sizeof group);
      // Bit 7 of each byte: set exactly on the filled slots.
      uint64_t filled = group & 0x8080808080808080ull;
      while (filled != 0) {
        const uint64_t k = static_cast<uint64_t>(__builtin_ctzll(filled)) >> 3;
        filled &= filled - 1;
        const uint64_t s = old_slots[base + k];
        uint32_t j = static_cast<uint32_t>(s >> 32) & new_mask;
        while (new_tags[j] != 0) j = (j + 1) & new_mask;
        new_slots[j] = s;
        new_tags[j] = old_tags[base + k];
      }
    }
    nt->count = t->count;
  }
  shard.table.store(nt, std::memory_order_release);
  return nt;
}

// Inserts into a table that reserve_table made room in; cannot fail.
void ExprPool::insert_slot(Table& t, ExprId id, uint32_t h32) noexcept {
  uint32_t i = h32 & t.mask;
  while (t.tag(i).load(std::memory_order_relaxed) != 0) i = (i + 1) & t.mask;
  t.slot(i).store((uint64_t{h32} << 32) | (uint64_t{id} + 1), std::memory_order_relaxed);
  // The tag last: a reader that sees it sees the slot.
  t.tag(i).store(Table::tag_of(h32), std::memory_order_release);
  ++t.count;
}

// ---------------------------------------------------------------------------
// ExprPool

ExprPool::ExprPool() : ExprPool(uint64_t{0xFFFFFFFFu}) {}

ExprPool::ExprPool(uint64_t max_nodes, int flat_buckets) : max_nodes_(std::min<uint64_t>(max_nodes, 0xFFFFFFFFu)) {
  settle_allocator_thresholds();
  shard_count_ = process_shard_count();
  int log2 = __builtin_ctz(shard_count_);
  shard_shift_ = 64 - static_cast<uint32_t>(log2);
  shards_ = new Shard[shard_count_];
  hash_seed_ = fresh_seed();
  static std::atomic<uint64_t> last_uid{0};
  uid_ = last_uid.fetch_add(1, std::memory_order_relaxed) + 1;
  flat_buckets = std::clamp(flat_buckets, 0, kFlatBuckets);
  if (flat_buckets == 0) return;
  const auto ids = static_cast<uint32_t>(bucket_first_id(flat_buckets));
  const FlatRegion r = flat_buckets == kFlatBuckets ? take_flat_region(ids) : reserve_flat_region(ids);
  if (r.base != nullptr) {
    flat_base_ = r.base;
    flat_bytes_ = r.bytes;
    flat_entries_ = r.entries;
    flat_ready_ = r.ready;
    flat_accessible_ids_ = r.accessible_ids;
    flat_ids_ = ids;
    flat_buckets_ = flat_buckets;
  }
}

std::unique_ptr<ExprPool> ExprPool::with_flat_buckets(int buckets) {
  return std::unique_ptr<ExprPool>(new ExprPool(uint64_t{0xFFFFFFFFu}, buckets));
}

std::unique_ptr<ExprPool> ExprPool::with_node_limit(uint64_t max_nodes) {
  return std::unique_ptr<ExprPool>(new ExprPool(max_nodes));
}

ExprPool::~ExprPool() {
  // Every claimed slot was constructed and marked ready right away (nothing
  // between the two can fail), or is a hole that was never constructed, so
  // the kind bits of the ready flags name exactly the entries to destroy.
  uint64_t claimed = next_slot_.load(std::memory_order_acquire);
  for (int b = 0; b < kBuckets; ++b) {
    uint8_t* ready = ready_[b].load(std::memory_order_acquire);
    if (ready == nullptr) continue;
    PoolEntry* entries = entries_[b].load(std::memory_order_relaxed);
    uint64_t len = uint64_t{32} << b;
    uint64_t first_slot = len;
    uint64_t used = claimed <= first_slot ? 0 : std::min<uint64_t>(len, claimed - first_slot);
    for (uint64_t i = 0; i < used; ++i) {
      if ((std::atomic_ref<uint8_t>(ready[i]).load(std::memory_order_relaxed) & kReadyKindMask) != 0) {
        std::destroy_at(entries + i);
      }
    }
    if (b < flat_buckets_) continue;
    free_entry_storage(entries, len * sizeof(PoolEntry));
    std::free(ready);
  }
  if (flat_base_ != nullptr) {
    if (flat_buckets_ == kFlatBuckets) {
      FlatRegion r{flat_base_, flat_bytes_, flat_entries_, flat_ready_, flat_accessible_ids_};
      give_back_flat_region(r, std::min<uint64_t>(claimed - 32, flat_ids_));
    } else {
      munmap(flat_base_, flat_bytes_);
    }
  }
  for (uint32_t i = 0; i < shard_count_; ++i) {
    Table* t = shards_[i].table.load(std::memory_order_relaxed);
    while (t != nullptr) {
      Table* older = t->retired;
      Table::destroy(t);
      t = older;
    }
  }
  delete[] shards_;
}

PoolEntry* ExprPool::resolve_segmented(ExprId id) const noexcept {
  const uint64_t s = uint64_t{id} + 32;
  const int top = 63 - __builtin_clzll(s);
  const int b = top - 5;
  uint8_t* ready = ready_[b].load(std::memory_order_acquire);
  if (ready == nullptr) return nullptr;
  const uint64_t index = s - (uint64_t{1} << top);
  if ((std::atomic_ref<uint8_t>(ready[index]).load(std::memory_order_acquire) & kReadyKindMask) == 0) return nullptr;
  return entries_[b].load(std::memory_order_relaxed) + index;
}

uint8_t ExprPool::ready_byte_segmented(ExprId id) const noexcept {
  const uint64_t s = uint64_t{id} + 32;
  const int top = 63 - __builtin_clzll(s);
  const int b = top - 5;
  uint8_t* ready = ready_[b].load(std::memory_order_acquire);
  if (ready == nullptr) return 0;
  const uint64_t index = s - (uint64_t{1} << top);
  return std::atomic_ref<uint8_t>(ready[index]).load(std::memory_order_acquire);
}

void fail_next_pool_allocations(PoolAllocation kind, unsigned count) noexcept {
  g_failing_allocations[static_cast<int>(kind)].store(count, std::memory_order_relaxed);
}

void ExprPool::out_of_range() { panic("ExprPool: ExprId out of range"); }

ExprData ExprPool::get(ExprId id) const { return entry(id).node; }

uint32_t ExprPool::max_entry_depth(std::span<const ExprId> ids, uint32_t start) const {
  uint32_t result = start;
  for (ExprId id : ids) {
    const PoolEntry* e = resolve(id);
    if (e == nullptr) out_of_range();
    result = std::max(result, e->depth());
  }
  return result;
}

std::expected<void, DepthLimitError> ExprPool::check_depth_all(std::span<const ExprId> ids) const {
  for (ExprId id : ids) {
    uint32_t d = entry(id).depth();
    if (d > kMaxExprDepth) return std::unexpected(DepthLimitError{d, kMaxExprDepth});
  }
  return {};
}

std::expected<void, DepthLimitError> ExprPool::check_depth(ExprId id) const {
  return check_depth_all(std::span<const ExprId>(&id, 1));
}

ExprPool::Facts ExprPool::compute_facts(const ExprData& node) const {
  Facts e;
  e.depth = 1;
  e.commutative = true;
  e.mentions_nonzero_symbol = false;
  e.mentions_nonfinite = false;
  e.min_slot = 0;
  switch (node.kind()) {
    case Kind::Symbol:
      e.commutative = node.symbol_commutative();
      e.mentions_nonzero_symbol = node.domain() == Domain::Positive || node.domain() == Domain::NonZero;
      e.mentions_nonfinite = node.name() == kInfinityName;
      return e;
    case Kind::Integer:
    case Kind::Rational: return e;
    case Kind::Float: e.mentions_nonfinite = node.flt().is_nan() || node.flt().is_inf(); return e;
    default: break;
  }
  auto ids = node.ids();
  // The greatest depth among the children, by max_entry_depth; the bound
  // variable of a RootSum (its second id) counts for neither depth nor
  // commutativity. (Sums, products and powers come through compound_facts
  // and the operand summaries instead, which fold the same maximum into
  // their one pass over the operands.)
  const bool root_sum = node.kind() == Kind::RootSum && ids.size() >= 2;
  const uint32_t max_child =
      root_sum ? max_entry_depth(ids.subspan(2), max_entry_depth(ids.first(1), 0)) : max_entry_depth(ids, 0);
  ExprId max_id = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const PoolEntry* c = resolve(ids[i]);
    if (c == nullptr) out_of_range();
    max_id = std::max(max_id, ids[i]);
    e.mentions_nonzero_symbol |= c->mentions_nonzero_symbol();
    e.mentions_nonfinite |= c->mentions_nonfinite();
    if (root_sum && i == 1) continue;
    e.commutative &= c->commutative();
  }
  if (!ids.empty()) {
    e.depth = max_child == 0xFFFFFFFFu ? max_child : max_child + 1;
    e.min_slot = uint64_t{max_id} + 33;
  }
  return e;
}

// compute_facts of an Add, Mul or Pow node (at least one child, no bound
// variable), from the child list alone.
ExprPool::Facts ExprPool::compound_facts(std::span<const ExprId> ids) const {
  uint32_t max_child = 0;
  ExprId max_id = 0;
  bool commutative = true, nonzero = false, nonfinite = false;
  // The readable ids only grow: the bound read once serves every child.
  const uint32_t flat_ready = flat_ready_ids_.load(std::memory_order_acquire);
  for (const ExprId id : ids) {
    const PoolEntry* c;
    if (id < flat_ready) [[likely]] {
      c = (std::atomic_ref<uint8_t>(flat_ready_[id]).load(std::memory_order_acquire) & kReadyKindMask) != 0
              ? flat_entries_ + id
              : nullptr;
    } else {
      c = resolve(id);
    }
    if (c == nullptr) [[unlikely]] out_of_range();
    max_id = std::max(max_id, id);
    max_child = std::max(max_child, c->depth());
    commutative &= c->commutative();
    nonzero |= c->mentions_nonzero_symbol();
    nonfinite |= c->mentions_nonfinite();
  }
  return facts_from_children(max_child, max_id, commutative, nonzero, nonfinite);
}

ExprPool::Facts ExprPool::facts_from_children(uint32_t max_depth, ExprId max_id, bool commutative, bool nonzero,
                                              bool nonfinite) noexcept {
  // The depth saturates; the slot is 1 + the greatest child's (slot = id + 32).
  return Facts{max_depth == 0xFFFFFFFFu ? max_depth : max_depth + 1, commutative, nonzero, nonfinite,
               uint64_t{max_id} + 33};
}

ExprPool::OperandSummary ExprPool::summarize_operands(std::span<const ExprId> ids, Kind kind) const {
  OperandSummary s;
  s.kind = kind;
  s.count = ids.size();
  if (ids.empty()) return s;
  s.first = ids.front();
  s.last = ids.back();
  // The readable ids only grow: the bound read once serves every operand.
  const uint32_t flat_ready = flat_ready_ids_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId id = ids[i];
    const PoolEntry* c;
    uint8_t r;
    if (id < flat_ready) [[likely]] {
      r = std::atomic_ref<uint8_t>(flat_ready_[id]).load(std::memory_order_acquire);
      c = (r & kReadyKindMask) != 0 ? flat_entries_ + id : nullptr;
    } else {
      r = ready_byte(id);
      c = (r & kReadyKindMask) != 0 ? resolve(id) : nullptr;
    }
    if (c == nullptr) [[unlikely]] out_of_range();
    s.nested |= static_cast<Kind>((r & kReadyKindMask) - 1) == kind;
    s.sorted &= i == 0 || ids[i - 1] <= id;
    s.max_id = std::max(s.max_id, id);
    s.max_depth = std::max(s.max_depth, c->depth());
    s.commutative &= c->commutative();
    s.mentions_nonzero_symbol |= c->mentions_nonzero_symbol();
    s.mentions_nonfinite |= c->mentions_nonfinite();
  }
  return s;
}

ExprPool::OperandSummary ExprPool::join_summaries(const OperandSummary& left, const OperandSummary& right) noexcept {
  if (left.count == 0) return right;
  if (right.count == 0) return left;
  OperandSummary s = left;
  s.count = left.count + right.count;
  s.last = right.last;
  s.nested |= right.nested;
  s.sorted = left.sorted && right.sorted && left.last <= right.first;
  s.commutative &= right.commutative;
  s.mentions_nonzero_symbol |= right.mentions_nonzero_symbol;
  s.mentions_nonfinite |= right.mentions_nonfinite;
  s.max_depth = std::max(left.max_depth, right.max_depth);
  s.max_id = std::max(left.max_id, right.max_id);
  return s;
}

ExprId ExprPool::sum_or_product(std::span<const ExprId> operands, const OperandSummary& summary) {
  const bool add_kind = summary.kind == Kind::Add;
  if (!add_kind && summary.kind != Kind::Mul) panic("ExprPool: operand summary of a node that is no sum or product");
  if (summary.count != operands.size() ||
      (!operands.empty() && (summary.first != operands.front() || summary.last != operands.back()))) {
    panic("ExprPool: operand summary of another list");
  }
  // What add() and mul() do with a list that needs no splicing or sorting;
  // any other list (and the trivial ones) goes to them.
  if (operands.size() < 2 || !interned_as_given(summary.kind, summary.nested, summary.sorted, summary.commutative))
    return add_kind ? add(operands) : mul(operands);
  const Facts facts = facts_from_children(summary.max_depth, summary.max_id, summary.commutative,
                                          summary.mentions_nonzero_symbol, summary.mentions_nonfinite);
  return intern_compound(summary.kind, operands, &facts);
}

namespace {
thread_local CreationGate* t_creation_gate = nullptr;
}  // namespace

CreationGate* creation_gate() noexcept { return t_creation_gate; }

CreationGateScope::CreationGateScope(CreationGate* gate) noexcept : saved_(t_creation_gate) {
  t_creation_gate = gate;
}
CreationGateScope::~CreationGateScope() { t_creation_gate = saved_; }

namespace {
thread_local IdBlockRun* t_id_block_run = nullptr;
}  // namespace

IdBlockRun* id_block_run() noexcept { return t_id_block_run; }

IdBlockScope::IdBlockScope(IdBlockRun* run) noexcept : saved_(t_id_block_run) { t_id_block_run = run; }
IdBlockScope::~IdBlockScope() { t_id_block_run = saved_; }

ExprId ExprPool::intern(ExprData node) {
  // Canonical trivia.
  switch (node.kind_) {
    case Kind::Rational:
      if (mpz_cmp_ui(node.payload_.rational.den_ptr(), 1) == 0) {
        Integer num(node.payload_.rational.num_ptr());
        node = ExprData::integer(std::move(num));
      }
      break;
    case Kind::Float: {
      mpfr_ptr f = node.payload_.flt.get();
      if ((mpfr_zero_p(f) || mpfr_nan_p(f)) && mpfr_signbit(f)) mpfr_setsign(f, f, 0, MPFR_RNDN);
      break;
    }
    case Kind::Integer: {
      // A small value's id, once known, is answered without a probe.
      mpz_srcptr z = node.payload_.integer.value.get();
      if (is_small_value(z)) {
        const long v = mpz_get_si(z);
        std::atomic<uint32_t>& slot = small_ints_[v + kSmallIntegers];
        if (const uint32_t known = slot.load(std::memory_order_relaxed); known != 0) return known - 1;
        const uint64_t h = node.hash(hash_seed_);
        const ExprId id = intern_hashed(std::move(node), h, false);
        slot.store(id + 1, std::memory_order_relaxed);
        return id;
      }
      break;
    }
    case Kind::Add:
      if (node.ids_.empty()) return intern(ExprData::integer(Integer(0)));
      if (node.ids_.size() == 1) return node.ids_[0];
      break;
    case Kind::Mul:
      if (node.ids_.empty()) return intern(ExprData::integer(Integer(1)));
      if (node.ids_.size() == 1) return node.ids_[0];
      break;
    default: break;
  }

  const uint64_t h = node.hash(hash_seed_);
  return intern_hashed(std::move(node), h, false);
}

ExprId ExprPool::intern_compound(Kind kind, std::span<const ExprId> ids, const Facts* given) {
  if (kind == Kind::Add || kind == Kind::Mul) {
    if (ids.empty()) return intern(ExprData::integer(Integer(kind == Kind::Add ? 0 : 1)));
    if (ids.size() == 1) return ids[0];
  }
  // The hash ExprData::hash gives the node (no payload, header of the kind
  // alone), and a look-up that compares the children in place: a node that
  // is there already costs no node data.
  const uint64_t h = hash_avalanche(hash_header_ids(hash_seed_, static_cast<uint64_t>(kind), ids.data(), ids.size()));
  const uint32_t h32 = static_cast<uint32_t>(h);
  const uint64_t shard_index = shard_shift_ >= 64 ? 0 : (h >> shard_shift_);
  auto same = [&](const ExprData& e) {
    if (e.kind_ != kind || e.sub_ != 0 || e.flag_ || e.ids_.size() != ids.size()) return false;
    const ExprId* a = e.ids_.data();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (a[i] != ids[i]) return false;
    }
    return true;
  };
  ExprId found;
  Shard& shard = shards_[shard_index];
  // Most nodes asked for here are new. The table tag where the look-up
  // starts is fetched while the facts are worked out from the children
  // (whose entries were read just before, by the caller), so that the
  // look-up rarely waits for memory; a node that is found wastes the facts.
  if (const Table* t = shard.table.load(std::memory_order_acquire); t != nullptr) {
    __builtin_prefetch(t->tags + (h32 & t->mask));
  }
  // The shard's lock and counts share one line, which the other threads'
  // insertions keep taking: it is asked for, with the intent to write, at
  // the same time.
  prefetch_for_write(&shard.writer);
  const Facts facts = given != nullptr ? *given : compound_facts(ids);
  const uint64_t seen = inserted_before_probe(shard);
  if (probe_with(shard, h32, same, found)) return found;
  // A new node: its child list is made before any lock is taken (a list of
  // more than four children allocates), and the node is built once, in
  // place of the stored one.
  return insert_new(shard, h32, seen, same, facts, ExprData(kind, IdVec(ids)));
}

namespace {

// hash_mpz of the value v = (negative ? -1 : 1) * magnitude, from the words.
inline uint64_t hash_word_mpz(uint64_t h, bool negative, uint64_t magnitude) noexcept {
  if (magnitude == 0) return hash_bytes(mix(h, 0), nullptr, 0);
  h = mix(h, negative ? ~uint64_t{0} : uint64_t{1});
  const mp_limb_t limb = magnitude;
  return hash_bytes(h, &limb, sizeof limb);
}

}  // namespace

uint64_t ExprPool::word_number_hash(int64_t num, uint64_t den) const noexcept {
  // The hash ExprData::hash gives the Integer or Rational node (no ids, a
  // header of the kind alone), then the numerator and denominator as hash_mpz
  // hashes them.
  const Kind kind = den == 1 ? Kind::Integer : Kind::Rational;
  const uint64_t magnitude = num < 0 ? uint64_t{0} - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
  uint64_t h = hash_header_ids(hash_seed_, static_cast<uint64_t>(kind), nullptr, 0);
  h = hash_word_mpz(h, num < 0, magnitude);
  if (den != 1) h = hash_word_mpz(h, false, den);
  return hash_avalanche(h);
}

void ExprPool::integers_i64(std::span<const int64_t> values, std::span<ExprId> out) {
  if (out.size() != values.size()) panic("ExprPool::integers_i64: as many ids as values are needed");
  // Three passes over each batch: hash every value and ask for its first
  // table slot; walk each probe sequence to the first slot of the same hash
  // and ask for that node; then compare the nodes. A value whose look-up
  // ends without a node of that value (new, or a hash met by another node)
  // takes integer_i64's own way in the last pass, in order, so new nodes are
  // made exactly as value-by-value interning makes them.
  constexpr std::size_t kBatch = 16;
  constexpr ExprId kNone = ~ExprId{0};
  for (std::size_t base = 0; base < values.size(); base += kBatch) {
    const std::size_t n = std::min(kBatch, values.size() - base);
    uint32_t h32[kBatch];
    const Table* tables[kBatch];
    ExprId candidate[kBatch];
    for (std::size_t k = 0; k < n; ++k) {
      const int64_t v = values[base + k];
      candidate[k] = kNone;
      tables[k] = nullptr;
      if (v >= -kSmallIntegers && v <= kSmallIntegers) continue;
      const uint64_t h = word_number_hash(v, 1);
      h32[k] = static_cast<uint32_t>(h);
      const uint64_t shard_index = shard_shift_ >= 64 ? 0 : (h >> shard_shift_);
      const Table* t = shards_[shard_index].table.load(std::memory_order_acquire);
      tables[k] = t;
      if (t == nullptr) continue;
      const uint32_t i = h32[k] & t->mask;
      __builtin_prefetch(t->tags + i);
      __builtin_prefetch(t->slots + i);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const Table* t = tables[k];
      if (t == nullptr) continue;
      const uint8_t want = Table::tag_of(h32[k]);
      for (uint32_t i = h32[k] & t->mask;; i = (i + 1) & t->mask) {
        const uint8_t g = t->tag(i).load(std::memory_order_acquire);
        if (g == 0) break;
        if (g != want) continue;
        // The slot was stored before its tag (release), so it is seen here.
        const uint64_t s = t->slot(i).load(std::memory_order_relaxed);
        if (static_cast<uint32_t>(s >> 32) == h32[k]) {
          candidate[k] = static_cast<ExprId>((s & 0xFFFFFFFFu) - 1);
          __builtin_prefetch(&published_entry(candidate[k])->node);
          break;
        }
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      const int64_t v = values[base + k];
      if (candidate[k] != kNone) {
        const ExprData& e = published_entry(candidate[k])->node;
        int64_t w;
        if (e.kind_ == Kind::Integer && e.integer_word(w) && w == v) {
          out[base + k] = candidate[k];
          continue;
        }
      }
      out[base + k] = integer_i64(v);
    }
  }
}

ExprId ExprPool::intern_word_number(int64_t num, uint64_t den) {
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t) && GMP_NUMB_BITS == 64);
  const bool integer = den == 1;
  const Kind kind = integer ? Kind::Integer : Kind::Rational;
  const uint64_t h = word_number_hash(num, den);
  const uint32_t h32 = static_cast<uint32_t>(h);
  const uint64_t shard_index = shard_shift_ >= 64 ? 0 : (h >> shard_shift_);
  auto same = [&](const ExprData& e) {
    if (e.kind_ != kind) return false;
    if (integer) {
      int64_t w;
      return e.integer_word(w) && w == num;
    }
    return mpz_cmp_si(e.payload_.rational.num_ptr(), num) == 0 && mpz_cmp_ui(e.payload_.rational.den_ptr(), den) == 0;
  };
  ExprId found;
  const uint64_t seen = inserted_before_probe(shards_[shard_index]);
  if (probe_with(shards_[shard_index], h32, same, found)) return found;
  if (integer) return intern_hashed(ExprData::integer(Integer(long{num})), h, true, seen);
  Rational q;
  mpq_set_si(q.get(), num, den);
  return intern_hashed(ExprData::rational(std::move(q)), h, true, seen);
}

ExprId ExprPool::integer_from_limbs(bool negative, std::span<const uint64_t> magnitude) {
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t) && GMP_NUMB_BITS == 64);
  std::size_t n = magnitude.size();
  while (n > 0 && magnitude[n - 1] == 0) --n;
  const uint64_t* limbs = magnitude.data();
  // A value of a word (small ones included) takes the word's way.
  if (n == 0) return integer_i64(0);
  if (n == 1 && limbs[0] <= uint64_t{INT64_MAX}) {
    const auto w = static_cast<int64_t>(limbs[0]);
    return integer_i64(negative ? -w : w);
  }
  // The hash ExprData::hash gives the Integer node: a header of the kind
  // alone, then the value as hash_mpz hashes it (its signed size, then its
  // limbs).
  const auto size = static_cast<int64_t>(n);
  uint64_t h = hash_header_ids(hash_seed_, static_cast<uint64_t>(Kind::Integer), nullptr, 0);
  h = mix(h, static_cast<uint64_t>(negative ? -size : size));
  h = hash_avalanche(hash_bytes(h, limbs, n * sizeof(mp_limb_t)));
  const uint32_t h32 = static_cast<uint32_t>(h);
  const uint64_t shard_index = shard_shift_ >= 64 ? 0 : (h >> shard_shift_);
  auto same = [&](const ExprData& e) {
    if (e.kind_ != Kind::Integer) return false;
    mpz_srcptr z = e.payload_.integer.value.get();
    return z->_mp_size == (negative ? -size : size) && mpn_cmp(mpz_limbs_read(z), limbs, size) == 0;
  };
  ExprId found;
  const uint64_t seen = inserted_before_probe(shards_[shard_index]);
  if (probe_with(shards_[shard_index], h32, same, found)) return found;
  Integer v;
  std::copy_n(limbs, n, mpz_limbs_write(v.get(), size));
  mpz_limbs_finish(v.get(), negative ? -size : size);
  return intern_hashed(ExprData::integer(std::move(v)), h, true, seen);
}

ExprId ExprPool::intern_hashed(ExprData&& node, uint64_t h, bool looked, uint64_t seen) {
  uint32_t h32 = static_cast<uint32_t>(h);
  uint64_t shard_index = shard_shift_ >= 64 ? 0 : (h >> shard_shift_);
  Shard& shard = shards_[shard_index];
  auto same = [&](const ExprData& e) { return e == node; };
  ExprId found;
  if (!looked) {
    seen = inserted_before_probe(shard);
    if (probe_with(shard, h32, same, found)) return found;
  }
  // The facts resolve every child, so an unknown child id fails here,
  // before anything has changed.
  const Facts facts = compute_facts(node);
  return insert_new(shard, h32, seen, same, facts, std::move(node));
}

template <class Same>
ExprId ExprPool::insert_new(Shard& shard, uint32_t h32, uint64_t seen, const Same& same, const Facts& facts,
                            ExprData&& node) {
  ExprId found;
  // A new node: the thread's gate first (it may wait, so no lock is held),
  // then a fresh look, since another thread may have made it meanwhile.
  if (CreationGate* gate = t_creation_gate) {
    gate->before_create();
    seen = inserted_before_probe(shard);
    if (probe_with(shard, h32, same, found)) return found;
  }
  // The thread's next block, when it needs one, is taken before the lock.
  if (block_runs_.load(std::memory_order_relaxed) != 0) prepare_block_slot();
  LockGuard g(shard.writer);
  // Under the lock, a count unchanged since the last look means that look
  // missed on the complete table.
  if (shard.inserted.load(std::memory_order_relaxed) != seen && probe_with(shard, h32, same, found)) return found;

  // Everything that can fail comes before the slot is claimed, so a failure
  // leaves the pool as it was: room in the shard's table, the slot itself
  // (its bucket allocated first). From the claim on nothing can fail (the
  // node is moved, not copied), so a claimed id always becomes ready and
  // always reaches the table.
  Table* table = reserve_table(shard);
  Slot slot = block_runs_.load(std::memory_order_relaxed) == 0 ? claim_shared_slot() : claim_slot(facts.min_slot);
  new (slot.entry) PoolEntry{std::move(node)};
  slot.entry->set_facts(facts.depth, facts.commutative, facts.mentions_nonzero_symbol, facts.mentions_nonfinite);
  const uint8_t ready = static_cast<uint8_t>((1 + static_cast<int>(slot.entry->node.kind())) |
                                             (facts.commutative ? kReadyCommutative : 0));
  std::atomic_ref<uint8_t>(*slot.ready).store(ready, std::memory_order_release);
  shard.written.store(shard.written.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  ExprId id = static_cast<ExprId>(slot.slot - 32);
  insert_slot(*table, id, h32);
  shard.inserted.store(shard.inserted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return id;
}

// Installs bucket b unless it is there already; false when its memory could
// not be had (nothing is installed then).
bool ExprPool::install_bucket(int b) noexcept {
  std::lock_guard lock(bucket_install_);
  if (ready_[b].load(std::memory_order_relaxed) != nullptr) return true;
  if (b < flat_buckets_) {
    if (injected_failure(PoolAllocation::Bucket)) return false;
    const uint64_t first = bucket_first_id(b), end = bucket_first_id(b + 1);
    if (end > flat_accessible_ids_) {
      FlatRegion r{flat_base_, flat_bytes_, flat_entries_, flat_ready_, flat_accessible_ids_};
      if (!open_flat_ids(r, std::max<uint64_t>(first, flat_accessible_ids_), end)) return false;
      flat_accessible_ids_ = r.accessible_ids;
    }
    // The ids readable at a fixed offset: those of the installed buckets
    // from bucket 0 on, without a gap. They are published before the
    // bucket itself, so that whoever sees the bucket installed (and may
    // claim a slot in it) also sees its ids readable; until a slot is
    // written its flag reads 0, as for a slot not yet claimed.
    int k = 0;
    while (k < flat_buckets_ && (k == b || ready_[k].load(std::memory_order_relaxed) != nullptr)) ++k;
    flat_ready_ids_.store(static_cast<uint32_t>(bucket_first_id(k)), std::memory_order_release);
    entries_[b].store(flat_entries_ + first, std::memory_order_release);
    ready_[b].store(flat_ready_ + first, std::memory_order_release);
    return true;
  }
  std::size_t n = std::size_t{32} << b;
  void* entries = allocate_entry_storage(n * sizeof(PoolEntry));
  if (entries == nullptr) return false;
  // calloc: the flags start clear, and the pages of a large bucket's flags
  // are only touched when used.
  void* ready = std::calloc(n, 1);
  if (ready == nullptr) {
    free_entry_storage(entries, n * sizeof(PoolEntry));
    return false;
  }
  entries_[b].store(static_cast<PoolEntry*>(entries), std::memory_order_release);
  ready_[b].store(static_cast<uint8_t*>(ready), std::memory_order_release);
  return true;
}

ExprPool::Slot ExprPool::claim_slot(uint64_t min_slot) {
  if (IdBlockRun* run = t_id_block_run; run != nullptr && &run->pool_ == this && t_creation_gate == nullptr) {
    return claim_block_slot(*run, min_slot);
  }
  return claim_shared_slot();
}

ExprPool::Slot ExprPool::slot_at(uint64_t s) const noexcept {
  const int top = 63 - __builtin_clzll(s);
  const int b = top - 5;
  const uint64_t index = s - (uint64_t{1} << top);
  return Slot{s, entries_[b].load(std::memory_order_relaxed) + index, ready_[b].load(std::memory_order_acquire) + index};
}

bool ExprPool::reserve_block(uint64_t n, uint64_t& start) {
  uint64_t s = next_slot_.load(std::memory_order_relaxed);
  for (;;) {
    if (s - 32 + n > max_nodes_) return false;
    const int first = 58 - __builtin_clzll(s);
    const int last = 58 - __builtin_clzll(s + n - 1);
    for (int b = first; b <= last; ++b) {
      if (ready_[b].load(std::memory_order_acquire) == nullptr && !install_bucket(b)) throw std::bad_alloc();
    }
    if (next_slot_.compare_exchange_weak(s, s + n, std::memory_order_relaxed)) {
      start = s;
      return true;
    }
  }
}

namespace {

// A thread's current block: slots [next, end) of the run numbered `serial`,
// and the size of the block it takes next. Blocks start small, so that a
// short run leaves few holes, and double up to kMaxIdBlock.
struct IdBlockCache {
  uint64_t serial = 0;
  uint64_t next = 0;
  uint64_t end = 0;
  uint64_t size = 0;
};
thread_local IdBlockCache t_id_block;
constexpr uint64_t kFirstIdBlock = 32;
constexpr uint64_t kMaxIdBlock = 256;
// A node that cannot go into its thread's block takes a shared slot while at
// least this much of the block is left, else a fresh block.
constexpr uint64_t kKeptIdBlockRest = 16;

std::atomic<uint64_t> g_id_block_runs{0};

}  // namespace

// The calling thread's next block of `run` (its cache already of the run):
// false when the node limit leaves no room for one. The pages of the
// block's entries are touched here, so that the first writes of fresh
// memory -- a page fault each, and a huge page's clearing -- happen now,
// not when the entries are written under a shard's lock.
bool ExprPool::next_id_block(IdBlockRun& run) {
  IdBlockCache& c = t_id_block;
  uint64_t start = 0;
  {
    std::lock_guard lock(run.mu_);
    // Room in the list first: once the slots are taken, their record
    // cannot fail.
    run.blocks_.emplace_back(0, 0);
    bool reserved = false;
    try {
      reserved = reserve_block(c.size, start);
    } catch (...) {
      run.blocks_.pop_back();
      throw;
    }
    if (!reserved) {
      run.blocks_.pop_back();
      return false;
    }
    run.blocks_.back() = {start, start + c.size};
  }
  c.next = start;
  c.end = start + c.size;
  c.size = std::min(c.size * 2, kMaxIdBlock);
  // The entries are raw storage until written, and the block's slots are
  // this thread's alone.
  constexpr uint64_t kEntriesPerPage = std::max<uint64_t>(1, kPageBytes / sizeof(PoolEntry));
  for (uint64_t s = c.next; s < c.end; s += kEntriesPerPage) {
    *reinterpret_cast<volatile unsigned char*>(slot_at(s).entry) = 0;
  }
  *reinterpret_cast<volatile unsigned char*>(slot_at(c.end - 1).entry) = 0;
  populate_ahead(c.next, c.end);
  return true;
}

// When the block of slots [start, end) reaches a huge page of the flat
// entries that the slot before it does not lie in, the huge page after it
// is populated now, by this thread alone: threads whose blocks reach a
// huge page nobody has touched yet fault it at once, and the kernel clears
// a huge page for each of them before it keeps one. Populating writes no
// data, so the slots of that page, which other threads may claim in the
// meantime, are not touched.
void ExprPool::populate_ahead(uint64_t start, uint64_t end) noexcept {
  if (start <= 32 || end - 32 > flat_ready_ids_.load(std::memory_order_acquire)) return;
  const auto page_of = [](const void* p) { return reinterpret_cast<uintptr_t>(p) & ~(kHugePage - 1); };
  const uintptr_t last = page_of(flat_entries_ + (end - 33));
  if (last == page_of(flat_entries_ + (start - 33))) return;
  const uintptr_t ahead = last + kHugePage;
  // Only pages that hold entries of installed buckets, and only huge ones.
  const uint64_t ready_ids = flat_ready_ids_.load(std::memory_order_acquire);
  if (ahead + kHugePage > reinterpret_cast<uintptr_t>(flat_entries_ + ready_ids)) return;
  const uint64_t first_id = (ahead - reinterpret_cast<uintptr_t>(flat_entries_)) / sizeof(PoolEntry);
  int b = 0;
  while (bucket_first_id(b + 1) <= first_id) ++b;
  if ((uint64_t{32} << b) * sizeof(PoolEntry) < kHugeBucketBytes) return;
  madvise(reinterpret_cast<void*>(ahead), kHugePage, MADV_POPULATE_WRITE);
}

void ExprPool::prepare_block_slot() {
  IdBlockRun* run = t_id_block_run;
  if (run == nullptr || &run->pool_ != this || t_creation_gate != nullptr) return;
  IdBlockCache& c = t_id_block;
  if (c.serial != run->serial_) c = IdBlockCache{run->serial_, 0, 0, kFirstIdBlock};
  // Without room the claim under the lock decides.
  if (c.next >= c.end) next_id_block(*run);
}

ExprPool::Slot ExprPool::claim_block_slot(IdBlockRun& run, uint64_t min_slot) {
  IdBlockCache& c = t_id_block;
  if (c.serial != run.serial_) c = IdBlockCache{run.serial_, 0, 0, kFirstIdBlock};
  // A fresh block lies above every slot claimed so far, so above every
  // child of the new node. A node with a child above the block's next slot
  // (a child another thread made since the block was taken) cannot go into
  // the block: while much of the block is left, that node takes the next
  // slot of the shared counter instead, so that the block is not wasted.
  if (c.next < min_slot && c.next < c.end && c.end - c.next >= kKeptIdBlockRest) return claim_shared_slot();
  if (c.next >= c.end || c.next < min_slot) {
    // Too near the node limit for a block: the exact claim decides.
    if (!next_id_block(run)) return claim_shared_slot();
  }
  return slot_at(c.next++);
}

// A thread sees its own run's count (it made the run or adopted it after
// it was made), so a relaxed count suffices.
IdBlockRun::IdBlockRun(ExprPool& pool)
    : pool_(pool), serial_(g_id_block_runs.fetch_add(1, std::memory_order_relaxed) + 1) {
  pool_.block_runs_.fetch_add(1, std::memory_order_relaxed);
}

IdBlockRun::~IdBlockRun() {
  pool_.block_runs_.fetch_sub(1, std::memory_order_relaxed);
  // No thread interns through the run any more: every reserved slot that
  // was not written never will be.
  for (auto [first, end] : blocks_) {
    for (uint64_t s = first; s < end; ++s) {
      const ExprPool::Slot slot = pool_.slot_at(s);
      std::atomic_ref<uint8_t> flag(*slot.ready);
      if (flag.load(std::memory_order_acquire) == 0) flag.store(ExprPool::kReadyHole, std::memory_order_release);
    }
  }
}

// Claims the next slot once its bucket is installed. The counter only moves
// when the claim succeeds: a full pool or a bucket that cannot be allocated
// fails before it, so no slot is ever left claimed and unwritten.
namespace {
[[noreturn]] void pool_full(uint64_t max_nodes) {
  panic(fmt::format(
      "ExprPool: the pool is full: it holds the largest number of expressions ({}) that its ids can address",
      max_nodes));
}
}  // namespace

// A slot taken by the fetch-add of claim_shared_slot after other threads
// claimed slots since the load: checked like any other.
ExprPool::Slot ExprPool::claimed_slot(uint64_t t) {
  if (t - 32 >= max_nodes_) [[unlikely]] pool_full(max_nodes_);
  const int ttop = 63 - __builtin_clzll(t);
  const int b = ttop - 5;
  const uint64_t tlen = uint64_t{1} << ttop;
  const uint64_t index = t - tlen;
  uint8_t* ready = ready_[b].load(std::memory_order_acquire);
  if (ready == nullptr) [[unlikely]] {
    if (!install_bucket(b)) throw std::bad_alloc();
    ready = ready_[b].load(std::memory_order_acquire);
  }
  if (index == tlen - tlen / 8 && b + 1 < kBuckets && ready_[b + 1].load(std::memory_order_relaxed) == nullptr) {
    install_bucket(b + 1);
  }
  return Slot{t, entries_[b].load(std::memory_order_relaxed) + index, ready + index};
}

// The exact claim: the counter moves only when the claim succeeds, so a
// full pool or a bucket that cannot be allocated fails before any slot
// moves.
ExprPool::Slot ExprPool::claim_exact_slot(uint64_t s) {
  for (;;) {
    if (s - 32 >= max_nodes_) pool_full(max_nodes_);
    int top = 63 - __builtin_clzll(s);
    int b = top - 5;
    uint64_t len = uint64_t{1} << top;  // 32 * 2^b
    uint64_t index = s - len;
    uint8_t* ready = ready_[b].load(std::memory_order_acquire);
    if (ready == nullptr) {
      if (!install_bucket(b)) throw std::bad_alloc();
      ready = ready_[b].load(std::memory_order_acquire);
    }
    // Seven eighths of the way through a bucket the next one is allocated
    // ahead of need. Its failure is not this intern's: the bucket is tried
    // again when a slot in it is claimed.
    if (index == len - len / 8 && b + 1 < kBuckets && ready_[b + 1].load(std::memory_order_relaxed) == nullptr) {
      install_bucket(b + 1);
    }
    if (next_slot_.compare_exchange_weak(s, s + 1, std::memory_order_relaxed)) {
      return Slot{s, entries_[b].load(std::memory_order_relaxed) + index, ready + index};
    }
  }
}

// Claims the next slot once its bucket is installed. Far from the node
// limit and before the point of an installed bucket where the next one is
// installed, the slot is taken with one fetch-add: under many interning
// threads a compare-and-swap loop on the shared counter retries again and
// again. claim_exact_slot handles the rest; since it installs the next
// bucket before the counter passes that point, a slot that other threads'
// claims push past the end of the bucket finds the next one there.
inline ExprPool::Slot ExprPool::claim_shared_slot() {
  prefetch_for_write(&next_slot_);
  const uint64_t s = next_slot_.load(std::memory_order_relaxed);
  constexpr uint64_t kSlack = 4096;
  if (s - 32 + kSlack < max_nodes_) [[likely]] {
    const int top = 63 - __builtin_clzll(s);
    const uint64_t len = uint64_t{1} << top;
    const int b = top - 5;
    if (s - len < len - len / 8 && ready_[b].load(std::memory_order_acquire) != nullptr) [[likely]] {
      const uint64_t t = next_slot_.fetch_add(1, std::memory_order_relaxed);
      // No other thread claimed a slot since the load (the common case): the
      // slot lies in the installed bucket checked above, short of the place
      // where the next bucket is installed.
      if (t == s) [[likely]] {
        const uint64_t index = s - len;
        return Slot{s, entries_[b].load(std::memory_order_relaxed) + index,
                    ready_[b].load(std::memory_order_acquire) + index};
      }
      return claimed_slot(t);
    }
  }
  return claim_exact_slot(s);
}

const PoolEntry& ExprPool::settled_entry(ExprId id) const {
  const PoolEntry* e = settled_entry_or_hole(id);
  if (e == nullptr) out_of_range();
  return *e;
}

const PoolEntry* ExprPool::settled_entry_or_hole(ExprId id) const {
  // A slot at or past the node limit may have been counted by a claim that
  // was then refused: such an id is never written.
  if (uint64_t{id} + 32 >= next_slot_.load(std::memory_order_acquire) || uint64_t{id} >= max_nodes_) out_of_range();
  // A claimed id is written within a few hundred instructions, unless its
  // thread is descheduled: yield at first, then sleep in growing steps (at
  // most a millisecond), for as long as it takes. An id reserved by a
  // running id-block run waits for the run's end.
  for (unsigned round = 0;; ++round) {
    const uint8_t r = ready_byte(id);
    if ((r & kReadyKindMask) != 0) return resolve(id);
    if (r == kReadyHole) return nullptr;
    if (round < 64) {
      std::this_thread::yield();
    } else {
      unsigned shift = std::min(round - 64, 10u);
      std::this_thread::sleep_for(std::chrono::microseconds(1u << shift));
    }
  }
}

}  // namespace tessaryn

// The folder src/kernel holds the expression pool, nodes, canonical builders, walkers, printers,
// numbers, pool files, the DAG byte format and the population of fresh memory; the stack guard of
// deep recursion with its install point for the per-thread state of higher layers
// (`stack::install_ambient_hook`); assumed facts (`AssumptionFact`) and the steps of a derivation
// with the values that carry one (`RewriteStep`, `DerivationLog`, `Derived`).
//
// The expression pool: hash-consed expression nodes addressed by 32-bit ids.
//
// Every expression of the system lives in an ExprPool. Interning a node
// returns the id of the structurally equal node already in the pool, or
// appends the node and hands out the next id, so two ids of one pool are
// equal exactly when their expressions are structurally equal. The pool only
// grows; an id keeps its meaning for the pool's lifetime. Many threads may
// intern into and read from one pool at once (inside an id-block run, see
// IdBlockRun, each of them takes its new ids from blocks of its own).
//
// The constructors below put sums and products into canonical shape
// (nested sums/products spliced, commutative operands sorted by id) and build
// numbers in lowest terms; they never simplify.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn {

using ExprId = uint32_t;

// Node kinds, in the order that numbers them everywhere (also the tags of the
// expression-DAG byte format).
enum class Kind : uint8_t {
  Symbol = 0,
  Integer = 1,
  Rational = 2,
  Float = 3,
  Add = 4,
  Mul = 5,
  Pow = 6,
  Func = 7,
  Piecewise = 8,
  Predicate = 9,
  Forall = 10,
  Exists = 11,
  BigO = 12,
  RootSum = 13,
};
inline constexpr int kKindCount = 14;

enum class Domain : uint8_t {
  Real = 0,
  Complex = 1,
  Integer = 2,
  Positive = 3,
  NonNegative = 4,
  NonZero = 5,
};
inline constexpr int kDomainCount = 6;

enum class PredicateKind : uint8_t {
  Lt = 0,
  Le = 1,
  Gt = 2,
  Ge = 3,
  Eq = 4,
  Ne = 5,
  And = 6,
  Or = 7,
  Not = 8,
  True = 9,
  False = 10,
};
inline constexpr int kPredicateKindCount = 11;

std::string_view kind_name(Kind k) noexcept;          // "Symbol", "Integer", ...
std::string_view domain_name(Domain d) noexcept;      // "Real", "Complex", ...
std::string_view predicate_kind_name(PredicateKind k) noexcept;  // "Lt", ...

// The fixed names of three symbols that other code tests for.
inline constexpr std::string_view kInfinityName = "\xE2\x88\x9E";  // "∞"
inline constexpr std::string_view kImaginaryUnitName = "I";
inline constexpr std::string_view kPiName = "pi";

// A small vector of ids with room for four inline (most nodes have at most
// four children, so they need no heap block).
class IdVec {
 public:
  IdVec() noexcept = default;
  IdVec(std::initializer_list<ExprId> ids) { assign(ids.begin(), ids.size()); }
  IdVec(std::span<const ExprId> ids) { assign(ids.data(), ids.size()); }  // NOLINT(implicit)
  IdVec(const std::vector<ExprId>& ids) { assign(ids.data(), ids.size()); }  // NOLINT(implicit)
  IdVec(const IdVec& o) { assign(o.data(), o.size_); }
  IdVec(IdVec&& o) noexcept { steal(o); }
  IdVec& operator=(const IdVec& o) {
    if (this != &o) { release(); assign(o.data(), o.size_); }
    return *this;
  }
  IdVec& operator=(IdVec&& o) noexcept {
    if (this != &o) { release(); steal(o); }
    return *this;
  }
  ~IdVec() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const ExprId* data() const noexcept { return cap_ > kInline ? heap_ : inline_; }
  ExprId* data() noexcept { return cap_ > kInline ? heap_ : inline_; }
  const ExprId* begin() const noexcept { return data(); }
  const ExprId* end() const noexcept { return data() + size_; }
  ExprId operator[](std::size_t i) const noexcept { return data()[i]; }
  ExprId& operator[](std::size_t i) noexcept { return data()[i]; }
  operator std::span<const ExprId>() const noexcept { return {data(), size_}; }  // NOLINT
  std::span<const ExprId> span() const noexcept { return {data(), size_}; }
  std::vector<ExprId> to_vector() const { return {begin(), end()}; }
  void push_back(ExprId id);
  friend bool operator==(const IdVec& a, const IdVec& b) noexcept {
    if (a.size_ != b.size_) return false;
    const ExprId* x = a.data();
    const ExprId* y = b.data();
    for (uint32_t i = 0; i < a.size_; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }

 private:
  static constexpr uint32_t kInline = 4;
  void assign(const ExprId* p, std::size_t n) {
    if (n <= kInline) {
      cap_ = kInline;
      for (std::size_t i = 0; i < n; ++i) inline_[i] = p[i];
      size_ = static_cast<uint32_t>(n);
    } else {
      assign_heap(p, n);
    }
  }
  void assign_heap(const ExprId* p, std::size_t n);
  void steal(IdVec& o) noexcept;
  void release() noexcept;
  uint32_t size_ = 0;
  uint32_t cap_ = kInline;
  union {
    ExprId inline_[kInline];
    ExprId* heap_;
  };
};

// One node. The children of every compound kind are stored in one id list:
//   Add, Mul, Func, Predicate: the arguments;
//   Pow: [base, exp];  Forall, Exists: [var, body];  BigO: [arg];
//   RootSum: [poly, var, body];
//   Piecewise: [cond0, value0, cond1, value1, ..., default].
// Symbol and Func carry a name; Integer, Rational and Float a number.
class ExprData {
 public:
  static ExprData symbol(std::string_view name, Domain domain, bool commutative = true);
  static ExprData integer(Integer value);
  // Stored exactly as given (interning turns a denominator of exactly 1 into
  // an Integer and does nothing else).
  static ExprData rational(Rational value);
  // `prec` is the declared precision in bits, kept beside the MPFR value.
  static ExprData floating(Float value, uint32_t prec);
  static ExprData add(IdVec args);
  static ExprData mul(IdVec args);
  static ExprData pow(ExprId base, ExprId exp);
  static ExprData func(std::string_view name, IdVec args);
  static ExprData piecewise(std::span<const std::pair<ExprId, ExprId>> branches, ExprId default_value);
  static ExprData predicate(PredicateKind kind, IdVec args);
  static ExprData forall(ExprId var, ExprId body);
  static ExprData exists(ExprId var, ExprId body);
  static ExprData big_o(ExprId arg);
  static ExprData root_sum(ExprId poly, ExprId var, ExprId body);

  ExprData(const ExprData& o);
  ExprData(ExprData&& o) noexcept;
  ExprData& operator=(const ExprData& o);
  ExprData& operator=(ExprData&& o) noexcept;
  ~ExprData();

  Kind kind() const noexcept { return kind_; }

  // Symbol, Func: the name bytes.
  std::string_view name() const noexcept { return {payload_.name.data(), payload_.name.size()}; }
  // Symbol.
  Domain domain() const noexcept { return static_cast<Domain>(sub_); }
  bool symbol_commutative() const noexcept { return flag_; }
  // Integer / Rational / Float.
  const Integer& integer() const noexcept { return payload_.integer.value; }
  // Integer: true, with the value in `word`, when it fits a machine word.
  // Read from the node itself, not from the value's limbs.
  bool integer_word(int64_t& word) const noexcept {
    word = payload_.integer.word;
    return payload_.integer.fits_word;
  }
  const Rational& rational() const noexcept { return payload_.rational; }
  const Float& flt() const noexcept { return payload_.flt; }
  uint32_t prec() const noexcept { return kind_ == Kind::Float ? prec_or_depth_ : 0; }
  // Predicate.
  PredicateKind predicate_kind() const noexcept { return static_cast<PredicateKind>(sub_); }

  // All stored child ids (see the layout above).
  std::span<const ExprId> ids() const noexcept { return ids_.span(); }
  // Add, Mul, Func, Predicate: the argument list.
  std::span<const ExprId> args() const noexcept { return ids_.span(); }
  ExprId base() const noexcept { return ids_[0]; }      // Pow
  ExprId exp() const noexcept { return ids_[1]; }       // Pow
  ExprId var() const noexcept { return ids_[kind_ == Kind::RootSum ? 1 : 0]; }  // Forall, Exists, RootSum
  ExprId body() const noexcept { return ids_[kind_ == Kind::RootSum ? 2 : 1]; }  // Forall, Exists, RootSum
  ExprId poly() const noexcept { return ids_[0]; }      // RootSum
  ExprId arg() const noexcept { return ids_[0]; }       // BigO
  // Piecewise.
  std::size_t branch_count() const noexcept { return ids_.size() / 2; }
  ExprId condition(std::size_t i) const noexcept { return ids_[2 * i]; }
  ExprId value(std::size_t i) const noexcept { return ids_[2 * i + 1]; }
  ExprId default_value() const noexcept { return ids_[ids_.size() - 1]; }

  // The same node with another child list (same kind, name, predicate kind).
  ExprData with_ids(IdVec ids) const;

  // Structural equality, as interning compares nodes: kinds, names (bytes),
  // symbol flag and domain, numeric values (floats: equal declared precision
  // and both NaN or numerically equal), predicate kinds and the child lists
  // in order.
  friend bool operator==(const ExprData& a, const ExprData& b);

  // 64-bit hash that agrees with ==, mixed with `seed`.
  uint64_t hash(uint64_t seed) const noexcept;

 private:
  friend class ExprPool;
  friend struct PoolEntry;
  ExprData() noexcept;
  // An Add, Mul or Pow node with these children, no payload.
  ExprData(Kind kind, IdVec&& ids) noexcept : kind_(kind), ids_(std::move(ids)) {}
  void destroy_payload() noexcept;
  void copy_payload(const ExprData& o);
  void move_payload(ExprData& o) noexcept;

  Kind kind_ = Kind::Integer;
  uint8_t sub_ = 0;     // Domain of a Symbol, PredicateKind of a Predicate
  bool flag_ = false;   // commutative flag of a Symbol
  // The facts a pool entry keeps in its node (PoolEntry), so that an entry
  // fills one cache line: the bits of the facts, and the depth of a node of
  // any kind but Float in the word that holds a Float's declared precision
  // (a Float is a leaf: its depth is 1). Outside the pool both are 0 for
  // every kind but a Float's precision; copies and moves keep them so, and
  // neither equality nor the hash reads them.
  uint8_t entry_bits_ = 0;
  uint32_t prec_or_depth_ = 0;
  IdVec ids_;
  // An Integer's value, and the same value as a machine word when it fits
  // one (in bytes the union has anyway), so that the common small values
  // are read without a second memory access.
  struct IntegerPayload {
    explicit IntegerPayload(Integer v) noexcept
        : value(std::move(v)), fits_word(value.fits_i64()), word(fits_word ? value.to_i64() : 0) {}
    Integer value;
    bool fits_word;
    int64_t word;
  };
  union Payload {
    Payload() noexcept {}
    ~Payload() {}
    std::string name;
    IntegerPayload integer;
    Rational rational;
    Float flt;
  } payload_;
};

// The pool's record of one node and the facts computed when it was interned.
// Whether an entry is ready (fully written) is kept beside it, in its
// bucket's ready flags (see ExprPool::resolve). The facts live in the node's
// own spare words, so that an entry is one cache line (the store lays
// entries out on line boundaries): the kind, the children and the facts of
// a node are read with one miss.
struct PoolEntry {
  ExprData node;

  // 1 + deepest child (saturating); 1 without children.
  uint32_t depth() const noexcept { return node.kind_ == Kind::Float ? 1 : node.prec_or_depth_; }
  bool commutative() const noexcept { return (node.entry_bits_ & kCommutativeBit) != 0; }
  // Is or contains a Positive or NonZero symbol.
  bool mentions_nonzero_symbol() const noexcept { return (node.entry_bits_ & kNonzeroSymbolBit) != 0; }
  // Is or contains "∞" or a NaN/infinite float.
  bool mentions_nonfinite() const noexcept { return (node.entry_bits_ & kNonfiniteBit) != 0; }

 private:
  friend class ExprPool;
  static constexpr uint8_t kCommutativeBit = 1;
  static constexpr uint8_t kNonzeroSymbolBit = 2;
  static constexpr uint8_t kNonfiniteBit = 4;
  // Writes the facts of a node just moved into the entry.
  void set_facts(uint32_t depth, bool commutative, bool nonzero_symbol, bool nonfinite) noexcept {
    if (node.kind_ != Kind::Float) node.prec_or_depth_ = depth;
    node.entry_bits_ = static_cast<uint8_t>((commutative ? kCommutativeBit : 0) |
                                            (nonzero_symbol ? kNonzeroSymbolBit : 0) | (nonfinite ? kNonfiniteBit : 0));
  }
};
static_assert(sizeof(PoolEntry) == 64, "a pool entry fills one cache line");

inline constexpr uint32_t kMaxExprDepth = 2048;

// The refusal of an expression nested deeper than the recursion limit.
struct DepthLimitError {
  uint32_t depth = 0;
  uint32_t limit = kMaxExprDepth;
  std::string_view code() const noexcept { return "E-DEPTH-001"; }
  std::string message() const;
};

// The kinds of a PoolError and their payloads, in kind order.
struct PoolErrorFields {
  // E-POOL-002 (the other code of the pool, E-POOL-001, is raised by the
  // binding when an argument belongs to another pool).
  enum class Kind : uint8_t { Arity };

  // A built-in function name applied to a number of arguments outside the
  // name's range. Its message, "<name> takes <phrase> argument(s), got
  // <given>", has the phrase "at least L" (no upper bound), "L" (L = G),
  // "L or G" (G = L + 1) or "L to G", from the catalogue's forms; the
  // singular only when exactly one argument is accepted.
  struct Arity {
    std::string name;     // the function name
    uint64_t given = 0;   // the number of arguments given
    uint32_t least = 0;   // the least number accepted
    uint32_t greatest = 0;  // the greatest; UINT32_MAX (kUnboundedArity) for no bound
    std::string message(std::string_view code) const;
    bool operator==(const Arity&) const = default;
  };
  using Payload = std::variant<Arity>;
};

// The pool's refusal of a built-in function name applied to a number of
// arguments outside the name's range ("E-POOL-002").
class PoolError : public error_catalog::FieldedError<PoolErrorFields> {
 public:
  using FieldedError::FieldedError;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::PoolError::Kind> {
  static constexpr std::string_view codes[] = {"E-POOL-002"};
};

namespace tessaryn {

// A substitution: sub-expression -> replacement, all in one pool.
using SubstMap = std::unordered_map<ExprId, ExprId>;

// A per-thread hook that every node creation on the thread passes first: an
// intern that finds its node answers without it; one about to append a new
// node calls `before_create` (without any pool lock held) and then looks
// again. Parallel work that must hand out ids in a fixed order (the same
// ids on any number of threads) makes its tasks wait there for their turn.
class CreationGate {
 public:
  virtual void before_create() = 0;

 protected:
  ~CreationGate() = default;
};
// The calling thread's gate; nullptr (none) unless a scope set one.
CreationGate* creation_gate() noexcept;
// Installs `gate` on the calling thread for its scope (nullptr for none);
// scopes nest in LIFO order on one thread.
class CreationGateScope {
 public:
  explicit CreationGateScope(CreationGate* gate) noexcept;
  ~CreationGateScope();
  CreationGateScope(const CreationGateScope&) = delete;
  CreationGateScope& operator=(const CreationGateScope&) = delete;

 private:
  CreationGate* saved_;
};

class IdBlockRun;
// The id-block run of the calling thread (nullptr: none; see IdBlockRun).
IdBlockRun* id_block_run() noexcept;
// Installs `run` on the calling thread for its scope (nullptr for none);
// scopes nest in LIFO order on one thread.
class IdBlockScope {
 public:
  explicit IdBlockScope(IdBlockRun* run) noexcept;
  ~IdBlockScope();
  IdBlockScope(const IdBlockScope&) = delete;
  IdBlockScope& operator=(const IdBlockScope&) = delete;

 private:
  IdBlockRun* saved_;
};

class ExprPool {
 public:
  ExprPool();
  ~ExprPool();
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;

  // A number no other pool of the process has had: a cache that outlives a
  // pool tells a pool made where a freed one lay from the freed one by it.
  uint64_t uid() const noexcept { return uid_; }

  // A pool that refuses to hold more than `max_nodes` nodes (the normal limit
  // is 2^32 - 1, the most 32-bit ids address); lets tests reach the limit.
  static std::unique_ptr<ExprPool> with_node_limit(uint64_t max_nodes);
  // A pool whose first `buckets` store buckets (at most the usual number)
  // are laid out one after another, the rest allocated one by one; lets
  // tests reach the ids above the contiguous part with few nodes.
  static std::unique_ptr<ExprPool> with_flat_buckets(int buckets);

  // --- the store ---------------------------------------------------------
  // The single way into the pool: the id of the structurally equal node,
  // appending it when absent. Canonical trivia first: a Rational with
  // denominator exactly 1 becomes an Integer; a negative zero or NaN Float
  // loses its sign; an empty Add/Mul is Integer 0/1; a one-operand Add/Mul
  // is its operand.
  ExprId intern(ExprData node);

  // A deep copy of the stored node.
  ExprData get(ExprId id) const;
  // The stored entry (no copy). Panics "ExprPool: ExprId out of range" for
  // an id this pool never handed out.
  const PoolEntry& entry(ExprId id) const {
    PoolEntry* e = resolve(id);
    if (e == nullptr) [[unlikely]] out_of_range();
    return *e;
  }
  const ExprData& node(ExprId id) const { return entry(id).node; }
  // Read from the entry's ready flag, which holds the kind (see resolve), so
  // the entry itself is not touched.
  Kind kind(ExprId id) const {
    const uint8_t k = ready_byte(id) & kReadyKindMask;
    if (k == 0) [[unlikely]] out_of_range();
    return static_cast<Kind>(k - 1);
  }
  uint32_t depth(ExprId id) const { return entry(id).depth(); }
  // Number of fully written entries.
  std::size_t len() const noexcept;
  bool is_commutative(ExprId id) const {
    const uint8_t r = ready_byte(id);
    if ((r & kReadyKindMask) == 0) [[unlikely]] out_of_range();
    return (r & kReadyCommutative) != 0;
  }
  bool mentions_nonfinite(ExprId id) const { return entry(id).mentions_nonfinite(); }
  // Whether `id` is an id this pool handed out and fully wrote.
  bool contains_id(ExprId id) const noexcept { return resolve(id) != nullptr; }
  // The number of ids claimed so far: every id below it is written, being
  // written, reserved by a running id-block run (see IdBlockRun) or a hole
  // such a run left. Without id-block runs it equals len() once no thread
  // is interning.
  uint64_t claimed_ids() const noexcept { return next_slot_.load(std::memory_order_acquire) - 32; }
  // For an id below claimed_ids(): its entry once written, or nullptr when
  // it is a hole. Waits while the id is being written, or while it is
  // reserved by an id-block run that has not ended (the run's end turns
  // every id it reserved and did not use into a hole). Panics "ExprPool:
  // ExprId out of range" for an id that was never claimed.
  const PoolEntry* settled_entry_or_hole(ExprId id) const;
  // The entry of an id that has been handed out, waiting while the thread
  // that claimed it is still writing it (another thread's id may be claimed
  // but not yet written: every id below len() is claimed, but entries become
  // ready out of id order). Nothing can fail between claiming an id and
  // marking it ready, so the wait always ends (an id reserved by a running
  // id-block run waits for the run's end). Panics "ExprPool: ExprId out of
  // range" for an id that was never claimed, or is a hole.
  const PoolEntry& settled_entry(ExprId id) const;

  // The greatest depth among the entries of `ids` and `start`, compared as
  // unsigned values (`start` for an empty list): what interning a node other
  // than a sum, product or power takes its depth from (one more, saturating),
  // over its children. Reads only published
  // entries, so it may run while other threads intern; panics "ExprPool:
  // ExprId out of range" for an id that is not (yet) written.
  uint32_t max_entry_depth(std::span<const ExprId> ids, uint32_t start) const;

  // Refuses the first id deeper than 2048.
  std::expected<void, DepthLimitError> check_depth_all(std::span<const ExprId> ids) const;
  std::expected<void, DepthLimitError> check_depth(ExprId id) const;

  // --- sums and products -------------------------------------------------
  ExprId add(std::vector<ExprId> operands);
  ExprId mul(std::vector<ExprId> factors);
  // The same for operands the caller keeps (a buffer of its own, a node's
  // operand list): flattened and sorted in a small inline buffer, so that a
  // sum or product of a few operands allocates nothing unless it is new.
  ExprId add(std::span<const ExprId> operands);
  ExprId mul(std::span<const ExprId> factors);
  ExprId add(std::initializer_list<ExprId> operands) { return add(std::span<const ExprId>(operands)); }
  ExprId mul(std::initializer_list<ExprId> factors) { return mul(std::span<const ExprId>(factors)); }

  // What the sum and product constructors read of an operand list: whether
  // an operand is a node of the kind built (to be spliced), whether the
  // ids are in order, whether all operands commute, and the facts a new
  // node takes from its children. For a long list the children's entries
  // are scattered over memory that other threads wrote last; a caller may
  // summarise parts of the list on several threads and join the parts'
  // summaries in list order, so that the constructor reads none of them.
  struct OperandSummary {
    Kind kind = Kind::Add;
    std::size_t count = 0;
    ExprId first = 0, last = 0;  // the first and last ids (when count > 0)
    bool nested = false;
    bool sorted = true;
    bool commutative = true;
    bool mentions_nonzero_symbol = false;
    bool mentions_nonfinite = false;
    uint32_t max_depth = 0;  // the greatest depth among the operands
    ExprId max_id = 0;
  };
  // The summary of `ids` for a node of `kind` (Add or Mul). Reads only
  // written entries, so it may run while other threads intern; panics
  // "ExprPool: ExprId out of range" for an id that is not (yet) written.
  OperandSummary summarize_operands(std::span<const ExprId> ids, Kind kind) const;
  // The summary of a list made of `left`'s list followed by `right`'s.
  static OperandSummary join_summaries(const OperandSummary& left, const OperandSummary& right) noexcept;
  // add(operands) when `summary.kind` is Add, mul(operands) when it is Mul:
  // the same node, without reading the operands' entries again when the
  // list needs no splicing or sorting. `summary` must be that of
  // `operands` (its count and end ids are checked).
  ExprId sum_or_product(std::span<const ExprId> operands, const OperandSummary& summary);

  // --- other compound nodes, interned exactly as passed -------------------
  ExprId pow(ExprId base, ExprId exp);
  ExprId func(std::string_view name, std::vector<ExprId> args);
  // The same from a caller's list: up to four arguments need no heap block.
  ExprId func(std::string_view name, std::span<const ExprId> args);
  ExprId func(std::string_view name, std::initializer_list<ExprId> args) {
    return func(name, std::span<const ExprId>(args));
  }
  ExprId piecewise(std::span<const std::pair<ExprId, ExprId>> branches, ExprId default_value);
  ExprId forall(ExprId var, ExprId body);
  ExprId exists(ExprId var, ExprId body);
  ExprId big_o(ExprId arg);
  ExprId root_sum(ExprId poly, ExprId var, ExprId body);
  ExprId lt(ExprId a, ExprId b);
  ExprId le(ExprId a, ExprId b);
  ExprId gt(ExprId a, ExprId b);
  ExprId ge(ExprId a, ExprId b);
  ExprId pred_eq(ExprId a, ExprId b);
  ExprId pred_ne(ExprId a, ExprId b);
  ExprId pred_and(std::vector<ExprId> args);
  ExprId pred_or(std::vector<ExprId> args);
  ExprId pred_not(ExprId a);
  ExprId pred_true();
  ExprId pred_false();

  // --- symbols -------------------------------------------------------------
  ExprId symbol(std::string_view name, Domain domain);
  ExprId infinity();        // "∞", commutative, Positive
  ExprId imaginary_unit();  // "I", commutative, Complex
  ExprId pi();              // "pi", commutative, Real

  // --- numbers (canonical: lowest terms, positive denominator; a reduced
  // denominator of 1 gives an Integer; a zero denominator panics "division
  // by zero") ----------------------------------------------------------------
  ExprId integer_i32(int32_t v);
  ExprId integer_i64(int64_t v);
  // integer_i64 of each value, in order, into `out` (as many ids as values):
  // the look-ups of a batch are overlapped, so that a matrix or a list of
  // numbers is interned without waiting for one table read after another.
  void integers_i64(std::span<const int64_t> values, std::span<ExprId> out);
  ExprId integer(Integer v);
  // integer() of (negative ? -1 : 1) times the magnitude given as 64-bit
  // limbs, least significant first, looked up from the limbs: the GMP value
  // is made only when the node is new.
  ExprId integer_from_limbs(bool negative, std::span<const uint64_t> magnitude);
  // The Integer node of a value in [-kSmallIntegers, kSmallIntegers]: its
  // id is remembered once interned, so later requests build no number and
  // probe no table.
  static constexpr long kSmallIntegers = 512;
  // Whether z lies in [-kSmallIntegers, kSmallIntegers].
  static bool is_small_value(mpz_srcptr z) noexcept {
    return z->_mp_size == 0 ||
           ((z->_mp_size == 1 || z->_mp_size == -1) && z->_mp_d[0] <= static_cast<mp_limb_t>(kSmallIntegers));
  }
  ExprId small_integer(long v);
  // Whether `id` is the Integer node of v, for v in [-kSmallIntegers,
  // kSmallIntegers]: every Integer node is interned through intern(), which
  // records a small value's id before returning it, so a holder of the id
  // sees the record and the answer is one comparison.
  bool is_small_integer(ExprId id, long v) const noexcept {
    return small_ints_[v + kSmallIntegers].load(std::memory_order_relaxed) == uint64_t{id} + 1;
  }
  ExprId rational_i32(int32_t num, int32_t den);
  ExprId rational_i64_i32(int64_t num, int32_t den);
  ExprId rational_i64_pair(int64_t num, int64_t den);
  ExprId rational_from_parts(Integer num, Integer den);
  ExprId rational_from_mpq(mpq_srcptr q);   // q must be canonical
  ExprId rational_from_mpq_owned(Rational q);  // q must be canonical
  // A Float of `prec` bits set from `value`, rounding to nearest. Panics
  // "precision out of range" for prec 0.
  ExprId float_f64(uint32_t prec, double value);

  // --- decimal float literals -------------------------------------------------
  // The precision a decimal literal needs for every significant digit it
  // spells out: 53 bits up to 17 significant digits (counted from the first
  // non-zero digit of the mantissa), else floor((digits - 1) / log10 2),
  // capped at 2^32 - 1.
  static uint32_t decimal_precision(std::string_view text);
  // The Float node of a decimal literal at decimal_precision(text) bits:
  // read as a double when that is enough and exact in range, otherwise read
  // by MPFR and rounded to nearest. Nothing for a text that is not a decimal
  // literal, a value that is not finite, or a literal with a non-zero digit
  // that rounds to zero.
  std::optional<ExprId> float_literal(std::string_view text);

  // --- queries ---------------------------------------------------------------
  // Arguments of Add, Mul, Func; [base, exp] of Pow; [arg] of BigO; empty
  // for every other kind.
  std::vector<ExprId> children(ExprId id) const;
  // As children(), but empty for BigO.
  std::vector<ExprId> arith_children(ExprId id) const;
  std::optional<std::string> symbol_name(ExprId id) const;
  std::optional<Rational> as_rational(ExprId id) const;
  bool is_integer_one(ExprId id) const;
  bool is_imaginary_unit(ExprId id) const;
  bool is_pi_symbol(ExprId id) const;
  bool is_constant_symbol(ExprId id) const;
  // A Symbol reachable through Pow, Add, Mul and Func children.
  bool has_symbol(ExprId id) const;
  // A copy of the operands of an Add; nullopt for any other node.
  std::optional<std::vector<ExprId>> sum_operands(ExprId id) const;

  // --- walkers ---------------------------------------------------------------
  // Whether `target` occurs in `expr` at a position not bound by a binder of
  // `target` (Forall/Exists bind var in body; RootSum binds var in poly and
  // body, but a target equal to the bound var is still searched in poly).
  bool contains_free(ExprId expr, ExprId target) const;
  // Whether `expr` is built from symbols, numbers, sums, products, powers
  // and function applications only, none of them `target`: any other node
  // kind (piecewise, predicate, binder, BigO, …) answers false. Each shared
  // node is visited once, without recursion.
  bool is_arithmetic_free_of(ExprId expr, ExprId target) const;
  // Pushes the ids that the free-occurrence walk visits below `id`.
  void push_children(ExprId id, std::vector<ExprId>& stack, ExprId target) const;
  // Simultaneous, capture-avoiding substitution; parents are rebuilt through
  // add()/mul() (so results are flattened and sorted again) or interned as
  // they were. A replacement is never substituted again.
  ExprId substitute(ExprId expr, const SubstMap& map);

 private:
  struct Shard;
  struct Table;
  // The number of store buckets laid out one after another (ids below
  // 32 * 2^19 - 32, about 16.8 million).
  static constexpr int kFlatBuckets = 19;
  explicit ExprPool(uint64_t max_nodes, int flat_buckets = kFlatBuckets);
  // The entry of a written id, or nullptr. Takes no lock: the bucket's
  // flags pointer and the entry's ready flag are acquire loads, and both are
  // published (release) only after what they guard is written.
  // An entry's ready flag is 0 until the entry is written, then 1 + its
  // kind in the low four bits, with kReadyCommutative set for a commutative
  // entry. An id that an id-block run reserved and never used is a hole:
  // its flag is kReadyHole (no kind bits), and no entry is ever written.
  static constexpr uint8_t kReadyKindMask = 0x0F;
  static constexpr uint8_t kReadyCommutative = 0x20;
  static constexpr uint8_t kReadyHole = 0x40;
  PoolEntry* resolve(ExprId id) const noexcept {
    if (id < flat_ready_ids_.load(std::memory_order_acquire)) [[likely]] {
      if ((std::atomic_ref<uint8_t>(flat_ready_[id]).load(std::memory_order_acquire) & kReadyKindMask) == 0) {
        return nullptr;
      }
      return flat_entries_ + id;
    }
    if (id < flat_ids_) return nullptr;
    return resolve_segmented(id);
  }
  // resolve and ready_byte for an id above the flat buckets.
  PoolEntry* resolve_segmented(ExprId id) const noexcept;
  uint8_t ready_byte_segmented(ExprId id) const noexcept;
  // The ready flag of an id (0: not written, or never handed out;
  // kReadyHole: a hole).
  uint8_t ready_byte(ExprId id) const noexcept {
    if (id < flat_ready_ids_.load(std::memory_order_acquire)) [[likely]] {
      return std::atomic_ref<uint8_t>(flat_ready_[id]).load(std::memory_order_acquire);
    }
    if (id < flat_ids_) return 0;
    return ready_byte_segmented(id);
  }
  // The entry of an id read from a slot of an intern table: an id reaches a
  // table only after its entry is written and marked ready, and the slot is
  // loaded with acquire ordering, so neither flag needs checking.
  const PoolEntry* published_entry(ExprId id) const noexcept {
    if (id < flat_ids_) [[likely]] return flat_entries_ + id;
    uint64_t s = uint64_t{id} + 32;
    int top = 63 - __builtin_clzll(s);
    int b = top - 5;
    uint64_t index = s - (uint64_t{1} << top);
    return entries_[b].load(std::memory_order_relaxed) + index;
  }
  [[noreturn]] static void out_of_range();
  bool install_bucket(int b) noexcept;
  // A claimed slot: where its entry goes and its ready flag.
  struct Slot {
    uint64_t slot;
    PoolEntry* entry;
    uint8_t* ready;
  };
  // The slot of a new node whose children all have slots below `min_slot`
  // (0 for a node without children) while an id-block run of this pool is
  // alive: inside the run, the next one of the calling thread's block,
  // else the next one of the shared counter (claim_shared_slot, which
  // every new node takes while no run is alive).
  Slot claim_slot(uint64_t min_slot);
  Slot claim_shared_slot();
  Slot claimed_slot(uint64_t t);
  Slot claim_exact_slot(uint64_t s);
  Slot claim_block_slot(IdBlockRun& run, uint64_t min_slot);
  // Takes the calling thread's next block of `run` (false: no room under
  // the node limit).
  bool next_id_block(IdBlockRun& run);
  // Populates the huge page of flat entries after the one that the slots
  // [start, end) reach into first.
  void populate_ahead(uint64_t start, uint64_t end) noexcept;
  // Before a shard's lock is taken: the calling thread's next block of its
  // run of this pool, when its block is used up.
  void prepare_block_slot();
  Slot slot_at(uint64_t s) const noexcept;
  // Takes `n` consecutive slots off the shared counter, their buckets
  // installed first; false when the node limit leaves no room for them.
  bool reserve_block(uint64_t n, uint64_t& start);
  friend class IdBlockRun;
  struct OperandScan {
    bool nested = false;
    bool sorted = true;
    bool commutative = true;
  };
  OperandScan scan_operands(std::span<const ExprId> ids, Kind kind) const;
  template <class Same>
  bool probe_with(const Shard& shard, uint32_t h32, const Same& same, ExprId& found) const;
  // The tail of intern: `node` (canonical trivia done) with its hash.
  // `looked`: the lock-free look-up was done already and missed, after the
  // shard's insertion count was read as `seen` (see Shard::inserted).
  ExprId intern_hashed(ExprData&& node, uint64_t h, bool looked, uint64_t seen = 0);
  // The shard's insertion count, read before a lock-free look-up.
  static uint64_t inserted_before_probe(const Shard& shard) noexcept;
  // Interns the Add, Mul or Pow node with these children (as intern would,
  // trivia included), building the node's data only when it is new. With
  // `given`, the node's facts are those and the children are not read.
  struct Facts;
  ExprId intern_compound(Kind kind, std::span<const ExprId> ids, const Facts* given = nullptr);
  // Interns the number num/den given in lowest terms with den > 0 (an
  // Integer when den is 1), looking it up from the machine words: its GMP
  // value is made only when the node is new.
  ExprId intern_word_number(int64_t num, uint64_t den);
  // The hash intern_word_number looks num/den up with.
  uint64_t word_number_hash(int64_t num, uint64_t den) const noexcept;
  Table* reserve_table(Shard& shard);
  static void insert_slot(Table& table, ExprId id, uint32_t h32) noexcept;
  struct Facts {
    uint32_t depth;
    bool commutative;
    bool mentions_nonzero_symbol;
    bool mentions_nonfinite;
    uint64_t min_slot;  // 1 + the greatest slot among the children; 0 without children
  };
  Facts compute_facts(const ExprData& node) const;
  // The facts of an Add, Mul or Pow node with these children.
  Facts compound_facts(std::span<const ExprId> ids) const;
  // The facts of a node with children, from what its children give: their
  // greatest depth and id, whether all commute, whether one mentions a
  // nonzero symbol or a non-finite value.
  static Facts facts_from_children(uint32_t max_depth, ExprId max_id, bool commutative, bool nonzero,
                                   bool nonfinite) noexcept;
  // Whether a sum (or product) of operands scanned as these is interned as
  // given, with no splicing and no sorting: no operand of its kind, and the
  // ids in order or, for a product, some factor that does not commute.
  static bool interned_as_given(Kind kind, bool nested, bool sorted, bool commutative) noexcept {
    return !nested && (sorted || (kind == Kind::Mul && !commutative));
  }
  // Appends a node that the lock-free look-up (after reading the shard's
  // insertion count as `seen`) did not find: `same` tells a stored node
  // equal to it, `facts` are its facts, and `node` is moved into the entry.
  template <class Same>
  ExprId insert_new(Shard& shard, uint32_t h32, uint64_t seen, const Same& same, const Facts& facts,
                    ExprData&& node);

  static constexpr int kBuckets = 58;
  Shard* shards_ = nullptr;
  uint32_t shard_count_ = 0;
  uint32_t shard_shift_ = 0;
  uint64_t hash_seed_ = 0;
  uint64_t uid_ = 0;
  uint64_t max_nodes_ = 0;
  // The number of id-block runs of this pool alive: while it is 0, a new
  // node's slot is claimed without looking at the thread's run.
  std::atomic<uint32_t> block_runs_{0};
  // The segmented store: bucket b holds 32 * 2^b entries (raw storage; an
  // entry is constructed when its slot is claimed) and as many ready flags
  // (zeroed bytes, read and written through std::atomic_ref). A bucket's
  // entry storage is published before its flags, so a non-null flags
  // pointer means both are there.
  std::atomic<PoolEntry*> entries_[kBuckets]{};
  std::atomic<uint8_t*> ready_[kBuckets]{};
  std::mutex bucket_install_;   // serialises the (rare) installation of a bucket
  // The first flat_buckets_ buckets lie one after another in two address
  // ranges reserved when the pool is made (entries and ready flags, one per
  // id), whose pages are made accessible as their buckets are installed: an
  // id below flat_ids_ is then found at a fixed offset, without working out
  // its bucket. flat_ready_ids_ is the number of ids (from 0) whose buckets
  // are installed: their flags and entries may be read. Without the
  // reservation (the address space refused it) flat_ids_ is 0 and every
  // bucket is allocated on its own.
  PoolEntry* flat_entries_ = nullptr;
  uint8_t* flat_ready_ = nullptr;
  uint32_t flat_ids_ = 0;
  std::atomic<uint32_t> flat_ready_ids_{0};
  void* flat_base_ = nullptr;      // the reservation, given back when the pool ends
  std::size_t flat_bytes_ = 0;
  uint32_t flat_accessible_ids_ = 0;  // ids whose pages are accessible (under bucket_install_)
  int flat_buckets_ = 0;
  // small_integer's ids: slot v + kSmallIntegers holds id + 1 (0: not
  // interned through it yet). The id is read with relaxed ordering: its
  // entry is reached through its ready flag, which is published with
  // release ordering when the node is written.
  std::atomic<uint32_t> small_ints_[2 * kSmallIntegers + 1]{};
  // Every new node of every thread takes a slot here: the counter has a
  // cache line of its own, away from the bucket pointers every read uses.
  alignas(64) std::atomic<uint64_t> next_slot_{32};
  char next_slot_line_[64 - sizeof(std::atomic<uint64_t>)]{};
  // The count of fully written entries is kept per shard (see Shard): every
  // new node of every thread would otherwise write one shared cache line.
};

// An id-block run: parallel work in which each thread mostly builds on the
// nodes it made itself lets every thread take new ids in blocks of its own,
// instead of one at a time from the counter all threads share. A new node
// then writes only lines of its own thread (its entry, its ready flag, the
// block's place), where ids taken one at a time interleave the threads'
// nodes within every line. Ids then grow in creation order per thread only;
// a node's id is still greater than its children's (a thread whose block
// position lies below a child of the new node takes a fresh block).
//
// The run covers the threads that have it installed (IdBlockScope) and
// intern into its pool with no creation gate in force: work that needs ids
// in a fixed order does not use it. When the run is destroyed, after every
// thread has finished interning through it, the ids its blocks reserved and
// did not use become holes: they are never written, contains_id and
// resolve() refuse them, and the pool file leaves them out.
class IdBlockRun {
 public:
  explicit IdBlockRun(ExprPool& pool);
  ~IdBlockRun();
  IdBlockRun(const IdBlockRun&) = delete;
  IdBlockRun& operator=(const IdBlockRun&) = delete;

 private:
  friend class ExprPool;
  ExprPool& pool_;
  uint64_t serial_;  // unique per run, so that no thread's block outlives its run
  std::mutex mu_;
  std::vector<std::pair<uint64_t, uint64_t>> blocks_;  // [first, end) slot ranges taken
};

// What a pool allocation hook can make fail (see fail_next_pool_allocations).
enum class PoolAllocation : uint8_t { Table, Bucket };

// A test hook: the next `count` allocations of the given kind (intern tables
// or store buckets, by any pool on any thread) fail as if memory were
// exhausted; 0 turns failures of that kind off again. Lets tests check that a
// failed allocation leaves the pool as it was.
void fail_next_pool_allocations(PoolAllocation kind, unsigned count) noexcept;

// Convenience: the plain text of an expression (see kernel/display.h).
std::string to_plain_string(const ExprPool& pool, ExprId id);

// The ids in which `symbol` occurs free (ExprPool::contains_free: binders of
// the symbol hide it) and the others, each list in input order.
struct FreeSymbolSplit {
  std::vector<ExprId> with, without;
};
FreeSymbolSplit partition_by_free_symbol(std::span<const ExprId> ids, ExprId symbol, const ExprPool& pool);

}  // namespace tessaryn

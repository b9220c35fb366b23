// The expression-DAG byte format ("TSRD") and the node-record codec that it
// shares with the pool file ("TSRP", kernel/pool_file.h).
//
// A DAG byte string carries the nodes reachable from some root expressions,
// independent of the ids of the pool they came from:
//
//   "TSRD" | version u32 | reserved u32 | N u64 | N node records |
//   R u32 | R root positions u32
//
// All integers are unsigned little-endian. A node record is a tag byte (the
// Kind number) and its payload; a child is a u32 reference to an earlier
// record. Writers write version 5; readers accept versions 1 to 5.
//
// The readers treat their input as hostile: every declared size (node count,
// list count, text length, float precision) is compared with the bytes that
// remain and admitted by the budget before anything is allocated, and what a
// read may allocate beyond its input's own bytes (float significands of short
// texts, operands spliced out of nested sums and products) is capped by an
// allowance proportional to the input's size. Neither side recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::pool_persist {

// The version both writers write; readers accept 1 ..= kFormatVersion.
inline constexpr uint32_t kFormatVersion = 5;
// The largest precision a Float record may declare.
inline constexpr uint32_t kMaxFloatPrecision = 16777216;
// What a read may allocate beyond its input's bytes: a fixed part (room for
// eight floats at the largest precision, which a zero, an infinity or NaN
// can declare in a few bytes) plus a multiple of the input size (a finite
// float as the writer writes it has a text of p/4 digits for p/8 bytes of
// significand, so it never draws on the fixed part).
inline constexpr uint64_t kExpansionFixedBytes = uint64_t{16} << 20;
inline constexpr uint64_t kExpansionPerInputByte = 8;

// ---------------------------------------------------------------------------
// Errors

// The kinds of an IoError and their payloads, in kind order.
struct IoErrorFields {
  // The codes "E-IO-001" ... "E-IO-009" in order.
  enum class Kind : uint8_t {
    Io = 0,  // an operating-system error or an "invalid data" error
    BadMagic = 1,
    UnsupportedVersion = 2,
    Truncated = 3,
    BadUtf8 = 4,
    BadDomain = 5,
    BadTag = 6,
    BadPredicateKind = 7,
    BadNumeric = 8,
    Stopped = 9,  // a budget refusal of an admission check, with its own code
  };

  // An operating-system error (`os_error`, an errno value, with its text) or,
  // with `os_error` 0, a data error of kind "invalid data" with its message.
  struct Io {
    int os_error = 0;
    std::string text;
    auto fields() const { return std::tie(text); }
    bool operator==(const Io&) const = default;
  };
  struct BadMagic {
    bool operator==(const BadMagic&) const = default;
  };
  // The version read, beside the newest this build reads.
  struct UnsupportedVersion {
    uint32_t version;
    auto fields() const { return std::tuple(version, kFormatVersion); }
    bool operator==(const UnsupportedVersion&) const = default;
  };
  struct Truncated {
    bool operator==(const Truncated&) const = default;
  };
  struct BadUtf8 {
    bool operator==(const BadUtf8&) const = default;
  };
  // The byte read.
  struct BadDomain {
    uint32_t byte;
    auto fields() const { return std::tie(byte); }
    bool operator==(const BadDomain&) const = default;
  };
  // The tag read.
  struct BadTag {
    uint32_t tag;
    auto fields() const { return std::tie(tag); }
    bool operator==(const BadTag&) const = default;
  };
  // The code read.
  struct BadPredicateKind {
    uint32_t code;
    auto fields() const { return std::tie(code); }
    bool operator==(const BadPredicateKind&) const = default;
  };
  // A description of the numeric.
  using BadNumeric = error_catalog::TextField<struct BadNumericTag>;
  // The refusal of a budget admission check that stopped the read or the
  // write: it reports the refusal's code, and its message is the E-IO-001
  // form around "[[budget]][E-BUDGET-00n] <refusal text>".
  struct Stopped {
    budget::BudgetError refusal;
    std::string_view code() const noexcept { return refusal.code(); }
    std::string message() const;
    bool operator==(const Stopped&) const = default;
  };
  using Payload = std::variant<Io, BadMagic, UnsupportedVersion, Truncated, BadUtf8, BadDomain, BadTag,
                               BadPredicateKind, BadNumeric, Stopped>;
};

// The one error of the pool file and the DAG byte format. code() is
// "E-IO-001" ... "E-IO-009"; a stop reports its refusal's code
// ("E-BUDGET-00n"). message() is the display text, e.g.
// "pool file has unknown node tag 14".
class IoError : public error_catalog::FieldedError<IoErrorFields> {
 public:
  using FieldedError::FieldedError;

  // Io carrying the operating-system error `errnum` (an errno value).
  static IoError os(int errnum);
  // Io carrying a data error of kind "invalid data" with `message`.
  static IoError invalid_data(std::string message) { return Io{0, std::move(message)}; }
  // The stop by a budget refusal of an admission check.
  static IoError stopped(const budget::BudgetError& refusal) { return Stopped{refusal}; }
  static IoError bad_magic() { return BadMagic{}; }
  static IoError unsupported_version(uint32_t version) { return UnsupportedVersion{version}; }
  static IoError truncated() { return Truncated{}; }
  static IoError bad_utf8() { return BadUtf8{}; }
  static IoError bad_domain(uint8_t byte) { return BadDomain{byte}; }
  static IoError bad_tag(uint8_t tag) { return BadTag{tag}; }
  static IoError bad_predicate_kind(uint8_t code) { return BadPredicateKind{code}; }
  static IoError bad_numeric(std::string description) { return BadNumeric{std::move(description)}; }

  // The variant name with its payload in parentheses, e.g. "BadTag(14)".
  std::string debug() const;

  // Io: the errno of an operating-system error, 0 for a data error; 0 for
  // the other kinds.
  int os_error() const noexcept {
    const Io* io = get_if<Io>();
    return io != nullptr ? io->os_error : 0;
  }
  // Io: a data error of kind "invalid data" (a stop is its own kind).
  bool is_invalid_data() const noexcept {
    const Io* io = get_if<Io>();
    return io != nullptr && io->os_error == 0;
  }
  // The refusal of a stop; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept {
    const Stopped* s = get_if<Stopped>();
    return s != nullptr ? &s->refusal : nullptr;
  }
};

}  // namespace tessaryn::pool_persist

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::pool_persist::IoError::Kind> {
  static constexpr std::string_view codes[] = {"E-IO-001", "E-IO-002", "E-IO-003", "E-IO-004", "E-IO-005",
                                               "E-IO-006", "E-IO-007", "E-IO-008", "E-IO-009", ""};
};

namespace tessaryn::pool_persist {

// ---------------------------------------------------------------------------
// Bounded sources

// A source of bytes that knows how many remain. Reads never go past the
// bound; a file source reads through an 8192-byte buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The bound the source started with (the input's size).
  uint64_t size() const noexcept { return size_; }
  // Bytes of the bound not consumed yet.
  uint64_t remaining() const noexcept { return remaining_; }

  // Reads exactly n bytes into dst. False when fewer than n remain or the
  // underlying read fails (the source is then unusable).
  bool read(void* dst, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - cur_)) {
      if (n) std::memcpy(dst, cur_, n);
      cur_ += n;
      remaining_ -= n;
      return true;
    }
    return read_slow(dst, n);
  }
  bool read_u8(uint8_t& v) { return read(&v, 1); }
  bool read_u32(uint32_t& v) {
    unsigned char b[4];
    if (!read(b, 4)) return false;
    v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }
  bool read_u64(uint64_t& v) {
    uint32_t lo, hi;
    if (!read_u32(lo) || !read_u32(hi)) return false;
    v = uint64_t{lo} | uint64_t{hi} << 32;
    return true;
  }

 protected:
  explicit ByteSource(uint64_t size) noexcept : size_(size), remaining_(size) {}
  // Refills the buffer [cur_, end_) with at least one byte and at most
  // min(buffer size, remaining_) bytes; false at a premature end or error.
  virtual bool underflow() = 0;
  // Reads n bytes (n <= remaining_, n at least buffer_size_, the buffer
  // empty) straight into dst, bypassing the buffer; false on failure.
  virtual bool read_direct(void* dst, std::size_t n) = 0;

  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  uint64_t size_;
  uint64_t remaining_;
  std::size_t buffer_size_ = 0;  // 0: everything is in [cur_, end_) from the start

 private:
  bool read_slow(void* dst, std::size_t n);
};

// A source over bytes in memory (not copied; they must outlive the source).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> data) noexcept;

 protected:
  bool underflow() override { return false; }
  bool read_direct(void*, std::size_t) override { return false; }
};

// ---------------------------------------------------------------------------
// Node records

// A node as it travels through the codec: the kind and payload of an
// ExprData, with every child a u32 reference (a position in a DAG byte
// string, an id in a pool file) laid out as ExprData::ids() lays out ids.
struct RawNode {
  Kind kind = Kind::Integer;
  Domain domain = Domain::Real;           // Symbol
  bool commutative = true;                // Symbol
  PredicateKind predicate = PredicateKind::Eq;  // Predicate
  uint32_t prec = 0;                      // Float: declared precision
  std::string name;                       // Symbol, Func
  // Integer, Rational (canonical) or Float; empty for the other kinds.
  std::variant<std::monostate, Integer, Rational, Float> number;
  std::vector<uint32_t> refs;
};

// What a read may still allocate beyond its input's own bytes.
class ExpansionAllowance {
 public:
  explicit ExpansionAllowance(uint64_t input_size) noexcept;
  // Takes `bytes` from the allowance for the node at `position`; an Io data
  // error when they are not left.
  std::expected<void, IoError> charge(uint64_t bytes, uint64_t position);
  uint64_t left() const noexcept { return left_; }

 private:
  uint64_t input_size_;
  uint64_t limit_;
  uint64_t left_;
};

// Appends the record of `raw` to `out`.
void encode_record(const RawNode& raw, std::string& out);
// Appends the record of a pool node whose children are written as `refs`
// (one per entry of node.ids(), in that order).
void encode_node_record(const ExprData& node, std::span<const uint32_t> refs, std::string& out);

// Decodes one record of a format `version` (1 ..= 5) from `src`: the tag
// check, the version gates and every payload check. `position` is the
// record's position (for messages); `allowance` pays for float significands.
std::expected<RawNode, IoError> decode_record(ByteSource& src, uint32_t version, uint64_t position,
                                              ExpansionAllowance& allowance);

// The ExprData of `raw` with every reference k replaced by table[k]; an Io
// data error "pool file node {position} refers to node {k}, which is not an
// earlier node" for the first reference k >= position (the table holds the
// ids of the records before `position`). The number of `raw` moves into the
// node.
std::expected<ExprData, IoError> resolve_node(RawNode& raw, std::span<const ExprId> table, uint64_t position);

// Reads `count` records of `version` from `src` into `pool`, each resolved
// against the records before it and interned (Add through ExprPool::add, Mul
// through ExprPool::mul, every other kind through ExprPool::intern). Returns
// the id of each record by position. Nodes interned before an error stay in
// the pool.
std::expected<std::vector<ExprId>, IoError> read_records(ByteSource& src, ExprPool& pool, uint32_t version,
                                                         uint64_t count, ExpansionAllowance& allowance);

// ---------------------------------------------------------------------------
// The DAG byte string

// The bytes of the DAG reachable from `roots` (any number, repeats kept):
// every distinct node once, in depth-first post-order, children left to
// right. Never fails; may run while other threads intern into the pool.
std::string dag_to_bytes(const ExprPool& pool, std::span<const ExprId> roots);

// Parses a DAG byte string and interns its nodes into `pool`; one id per
// stored root, in stored order.
std::expected<std::vector<ExprId>, IoError> read_dag_bytes(ExprPool& pool, std::span<const uint8_t> data);
inline std::expected<std::vector<ExprId>, IoError> read_dag_bytes(ExprPool& pool, std::string_view data) {
  return read_dag_bytes(pool, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace tessaryn::pool_persist

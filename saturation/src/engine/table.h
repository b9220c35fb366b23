// Function tables: rows keyed by input values, timestamps, stale marks, the
// hash index of live keys, and the per-column indexes used by queries.
//
// Rows are appended and never edited in place, except for the subsumed mark:
// a change retires the old row (stamping it stale) and appends a new one, so
// rows stay in timestamp order and the rows written since a timestamp are a
// suffix found by binary search. Keys of one table all have the table's
// arity and are stored back to back.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ast/symbol.h"
#include "ast/value.h"
#include "engine/hash.h"

namespace tessaryn::egraph::engine {

inline constexpr std::uint32_t kLive = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

struct RowOutput {
  Value value;
  std::uint32_t timestamp = 0;   // when the row was written
  std::uint32_t stale_at = kLive;  // when it was retired; kLive while live
  bool subsumed = false;
};

class Table {
 public:
  explicit Table(std::size_t arity = 0) : arity_(arity) {}

  std::size_t arity() const noexcept { return arity_; }
  // Rows stored, live and stale (valid offsets are below it).
  std::size_t offset_count() const noexcept { return rows_.size(); }
  std::size_t n_stale() const noexcept { return n_stale_; }
  // Live rows.
  std::size_t len() const noexcept { return rows_.size() - n_stale_; }
  std::uint32_t max_ts() const noexcept { return max_ts_; }

  std::span<const Value> key(std::size_t off) const noexcept {
    return {keys_.data() + off * arity_, arity_};
  }
  const RowOutput& row(std::size_t off) const noexcept { return rows_[off]; }
  bool is_live(std::size_t off) const noexcept { return rows_[off].stale_at == kLive; }
  // Input c for c < arity, the output for c == arity.
  Value column(std::size_t off, std::size_t c) const noexcept {
    return c < arity_ ? keys_[off * arity_ + c] : rows_[off].value;
  }
  const std::vector<RowOutput>& rows() const noexcept { return rows_; }

  // The offset of the live row of the key, or kNoRow.
  std::uint32_t find(std::span<const Value> key) const;
  // The output of the live row of the key (its subsumed flag may be set in
  // place), or null.
  RowOutput* get(std::span<const Value> key);
  const RowOutput* get(std::span<const Value> key) const;

  // Sets the output of a key (no merging): a live row with the same output
  // and no subsumed mark stays; otherwise the live row is retired and a new
  // row appended with the old row's subsumed mark, or a first row appended.
  void insert(std::span<const Value> key, Value value, std::uint32_t ts);
  // insert for a key known to have no live row.
  void insert_new(std::span<const Value> key, Value value, std::uint32_t ts) {
    advance_ts(ts);
    append_row(key, value, ts, false);
  }
  // Retires the live row of the key; false when there is none.
  bool remove(std::span<const Value> key, std::uint32_t ts);
  // Retires the live row at an offset.
  void remove_at(std::uint32_t off, std::uint32_t ts);

  // Pieces of the merging insert of rebuilding.
  // Raises max_ts to ts; a smaller ts is a broken invariant.
  void advance_ts(std::uint32_t ts);
  // Retires the live row at `off` and appends its key anew with this output.
  void replace_row(std::uint32_t off, Value value, std::uint32_t ts, bool subsumed);
  // Appends a row for a key that has no live row.
  void append_row(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed);

  // Drops the stale rows (the live ones close up in their order) and
  // re-files the live keys.
  void rehash();

  // The first row whose timestamp is at least ts: none for an empty table or
  // max_ts < ts; the row count when no row qualifies.
  std::optional<std::size_t> first_row_at_or_after(std::uint32_t ts) const;
  // The offsets [begin, end) of the rows with lo <= timestamp < hi.
  std::pair<std::size_t, std::size_t> timestamp_range(std::uint32_t lo, std::uint32_t hi) const;
  // The number of row slots (live or not) whose timestamp lies in [lo, hi).
  std::size_t window_size(std::uint32_t lo, std::uint32_t hi) const;

 private:
  bool key_equals(std::uint32_t off, std::span<const Value> key) const noexcept {
    const Value* stored = keys_.data() + off * arity_;
    for (std::size_t i = 0; i < arity_; ++i)
      if (stored[i] != key[i]) return false;
    return true;
  }
  std::uint32_t push_row(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed);

  std::size_t arity_;
  std::vector<Value> keys_;
  std::vector<RowOutput> rows_;
  HashIndex hash_index_;
  std::size_t n_stale_ = 0;
  std::uint32_t max_ts_ = 0;
};

// A short list of 32-bit row offsets, two held inline.
class OffsetList {
 public:
  OffsetList() noexcept : size_(0), cap_(kInline) {}
  OffsetList(const OffsetList& o) : size_(0), cap_(kInline) { assign(o); }
  OffsetList& operator=(const OffsetList& o) {
    if (this != &o) {
      release();
      size_ = 0;
      cap_ = kInline;
      assign(o);
    }
    return *this;
  }
  OffsetList(OffsetList&& o) noexcept : size_(o.size_), cap_(o.cap_) {
    std::memcpy(&u_, &o.u_, sizeof u_);
    o.size_ = 0;
    o.cap_ = kInline;
  }
  OffsetList& operator=(OffsetList&& o) noexcept {
    if (this != &o) {
      release();
      size_ = o.size_;
      cap_ = o.cap_;
      std::memcpy(&u_, &o.u_, sizeof u_);
      o.size_ = 0;
      o.cap_ = kInline;
    }
    return *this;
  }
  ~OffsetList() { release(); }

  void push_back(std::uint32_t v) {
    if (size_ == cap_) grow();
    data()[size_++] = v;
  }
  std::uint32_t size() const noexcept { return size_; }
  const std::uint32_t* begin() const noexcept { return data(); }
  const std::uint32_t* end() const noexcept { return data() + size_; }
  std::uint32_t operator[](std::size_t i) const noexcept { return data()[i]; }

 private:
  static constexpr std::uint32_t kInline = 2;
  const std::uint32_t* data() const noexcept { return cap_ == kInline ? u_.inl : u_.heap; }
  std::uint32_t* data() noexcept { return cap_ == kInline ? u_.inl : u_.heap; }
  void assign(const OffsetList& o) {
    for (std::uint32_t v : o) push_back(v);
  }
  void grow() {
    std::uint32_t cap = cap_ * 2;
    auto* heap = new std::uint32_t[cap];
    std::memcpy(heap, data(), size_ * sizeof(std::uint32_t));
    release();
    u_.heap = heap;
    cap_ = cap;
  }
  void release() noexcept {
    if (cap_ != kInline) delete[] u_.heap;
  }
  std::uint32_t size_;
  std::uint32_t cap_;
  union {
    std::uint32_t inl[kInline];
    std::uint32_t* heap;
  } u_{};
};

// The rows holding each value of one column, values in order of first
// arrival. Entries are only added; an offset may belong to a row that has
// become stale since, so readers check liveness.
class ColumnIndex {
 public:
  explicit ColumnIndex(Symbol sort_name) : sort_name_(sort_name) {}
  Symbol sort_name() const noexcept { return sort_name_; }
  void add(Value v, std::uint32_t off) {
    std::uint32_t k = pos_.insert(v.bits, static_cast<std::uint32_t>(values_.size()));
    if (k == values_.size()) {
      values_.push_back(v);
      lists_.emplace_back();
    }
    lists_[k].push_back(off);
  }
  // The offsets of a value, or null.
  const OffsetList* get(Value v) const {
    std::uint32_t k = pos_.find(v.bits);
    return k == ValueMap::npos ? nullptr : &lists_[k];
  }
  // Distinct values.
  std::size_t size() const noexcept { return values_.size(); }
  Value value_at(std::size_t i) const noexcept { return values_[i]; }
  const OffsetList& list_at(std::size_t i) const noexcept { return lists_[i]; }
  void clear() {
    values_.clear();
    lists_.clear();
    pos_.clear();
  }

 private:
  Symbol sort_name_;
  std::vector<Value> values_;
  std::vector<OffsetList> lists_;
  ValueMap pos_;
};

}  // namespace tessaryn::egraph::engine

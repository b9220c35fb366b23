/*
 * Appends rows and finds them by key hash or by timestamp window. Each write extends keys_ and
 * rows_ together and files the new offset in the hash index, which holds live rows alone. Windows
 * use binary search, so timestamps must not fall from row to row: call advance_ts before
 * append_row or replace_row, as insert does. Offsets stay valid until rehash moves the rows.
 */
#include "engine/table.h"

#include <algorithm>

#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

std::uint32_t Table::find(std::span<const Value> key) const {
  // key_equals reads arity_ values from the key, so a shorter one must not reach it.
  if (key.size() != arity_) return kNoRow;
  std::uint64_t h = hash_values(key);
  // Only live rows are filed in the hash index.
  std::uint32_t off = hash_index_.find(h, [&](std::uint32_t o) { return key_equals(o, key); });
  return off == HashIndex::kEmpty ? kNoRow : off;
}

RowOutput* Table::get(std::span<const Value> key) {
  std::uint32_t off = find(key);
  return off == kNoRow ? nullptr : &rows_[off];
}

const RowOutput* Table::get(std::span<const Value> key) const {
  std::uint32_t off = find(key);
  return off == kNoRow ? nullptr : &rows_[off];
}

void Table::advance_ts(std::uint32_t ts) {
  if (ts < max_ts_) internal_error("assertion failed: ts >= self.max_ts");
  max_ts_ = ts;
}

std::uint32_t Table::push_row(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed) {
  if (rows_.size() >= kNoRow - 1) internal_error("a table has more rows than 32-bit offsets can address");
  auto off = static_cast<std::uint32_t>(rows_.size());
  const Value* kd = key.data();
  // replace_row passes a key that lies inside keys_, and growing keys_ may move that storage, so
  // its position is kept instead. With arity 2, six stored values and a key at position 2, keys_
  // grows to eight and values 2 and 3 are copied to 6 and 7.
  bool aliases = !keys_.empty() && kd >= keys_.data() && kd < keys_.data() + keys_.size();
  if (aliases) {
    std::size_t base = static_cast<std::size_t>(kd - keys_.data());
    keys_.resize(keys_.size() + arity_);
    std::copy_n(keys_.begin() + static_cast<std::ptrdiff_t>(base), arity_, keys_.end() - static_cast<std::ptrdiff_t>(arity_));
  } else {
    keys_.insert(keys_.end(), key.begin(), key.end());
  }
  rows_.push_back(RowOutput{value, ts, kLive, subsumed});
  return off;
}

void Table::replace_row(std::uint32_t off, Value value, std::uint32_t ts, bool subsumed) {
  std::uint64_t h = hash_values(key(off));
  rows_[off].stale_at = ts;
  ++n_stale_;
  std::uint32_t fresh = push_row(key(off), value, ts, subsumed);
  if (!hash_index_.replace(h, off, fresh)) internal_error("a live row is missing from its table's hash index");
}

void Table::append_row(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed) {
  std::uint64_t h = hash_values(key);
  std::uint32_t off = push_row(key, value, ts, subsumed);
  hash_index_.insert(h, off);
}

void Table::insert(std::span<const Value> key, Value value, std::uint32_t ts) {
  advance_ts(ts);
  std::uint32_t off = find(key);
  if (off != kNoRow) {
    const RowOutput& r = rows_[off];
    if (r.value == value && !r.subsumed) return;
    // r refers into rows_, which may move on the append; its mark is copied into the argument
    // first.
    replace_row(off, value, ts, r.subsumed);
    return;
  }
  append_row(key, value, ts, false);
}

bool Table::remove(std::span<const Value> key, std::uint32_t ts) {
  std::uint32_t off = find(key);
  if (off == kNoRow) return false;
  remove_at(off, ts);
  return true;
}

void Table::remove_at(std::uint32_t off, std::uint32_t ts) {
  // Retiring a row twice would count it twice in n_stale_ and make len() too small.
  if (!is_live(off)) internal_error("a stale row cannot be removed");
  hash_index_.erase(hash_values(key(off)), off);
  rows_[off].stale_at = ts;
  ++n_stale_;
}

void Table::rehash() {
  hash_index_.clear();
  std::size_t kept = 0;
  for (std::size_t off = 0; off < rows_.size(); ++off) {
    if (!is_live(off)) continue;
    // Rows move only to lower offsets, which the loop has already read. With rows 0 and 2 live and
    // 1 stale, row 2 moves to 1 and two rows remain; offsets held elsewhere, as in a ColumnIndex,
    // no longer match.
    if (kept != off) {
      rows_[kept] = rows_[off];
      std::copy_n(keys_.begin() + static_cast<std::ptrdiff_t>(off * arity_), arity_,
                  keys_.begin() + static_cast<std::ptrdiff_t>(kept * arity_));
    }
    ++kept;
  }
  rows_.resize(kept);
  keys_.resize(kept * arity_);
  for (std::size_t off = 0; off < kept; ++off) hash_index_.insert(hash_values(key(off)), static_cast<std::uint32_t>(off));
  n_stale_ = 0;
}

std::optional<std::size_t> Table::first_row_at_or_after(std::uint32_t ts) const {
  if (rows_.empty() || max_ts_ < ts) return std::nullopt;
  if (ts <= rows_.front().timestamp) return 0;
  // For timestamps 1, 1, 3 and max_ts_ 5, a ts of 2 gives offset 2, and 4 gives 3, the row count;
  // 6 has already returned none.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), ts,
                             [](const RowOutput& r, std::uint32_t t) { return r.timestamp < t; });
  return static_cast<std::size_t>(it - rows_.begin());
}

std::pair<std::size_t, std::size_t> Table::timestamp_range(std::uint32_t lo, std::uint32_t hi) const {
  if (rows_.empty() || max_ts_ < lo) return {0, 0};
  std::size_t start = *first_row_at_or_after(lo);
  // Neither dereference can meet an empty result, because the max_ts_ tests rule it out first. A
  // hi below lo gives an empty range at start.
  std::size_t end = max_ts_ < hi ? rows_.size() : *first_row_at_or_after(hi);
  return {start, std::max(start, end)};
}

std::size_t Table::window_size(std::uint32_t lo, std::uint32_t hi) const {
  auto s = first_row_at_or_after(lo);
  if (!s) return 0;
  auto e = first_row_at_or_after(hi);
  std::size_t end = e ? *e : rows_.size();
  return end > *s ? end - *s : 0;
}

}  // namespace tessaryn::egraph::engine

#include "fpgroup/todd_coxeter.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace tessaryn::fpgroup {
namespace {

constexpr uint64_t kUndef = 0;
// Definitions (and coincidence merges, and lookahead cosets) between two
// budget polls.
constexpr uint64_t kPollEvery = 4096;
// The most pending deductions; more are dropped and left to the scans.
constexpr std::size_t kDeductionCap = 1 << 16;
// Relators longer than this take no part in deduction scans: a scan of one
// costs up to its length at each of its rotations, which for long relators
// outweighs the cosets it saves; the HLT scans still cover them.
constexpr std::size_t kLongestDeductionRelator = 100;

enum class St : uint8_t { ok, cap, stop };

// The columns of a word: letter +k is column 2(k-1), -k column 2(k-1)+1.
std::vector<uint64_t> columns_of(const Word& w) {
  std::vector<uint64_t> out;
  out.reserve(w.size());
  for (int32_t x : w.letters()) {
    const uint64_t g = static_cast<uint64_t>(x > 0 ? x : -static_cast<int64_t>(x)) - 1;
    out.push_back(2 * g + (x < 0 ? 1 : 0));
  }
  return out;
}

// The working state of one enumeration. Cosets are numbered from 1 and
// entry 0 means undefined; row 0 exists and stays undefined.
class Enumeration {
 public:
  Enumeration(uint64_t rank, uint64_t cap) : r2_(2 * rank), cap_(cap) {
    table_.assign(2 * r2_, kUndef);
    parent_ = {0, 1};
  }

  std::vector<std::vector<uint64_t>> relators;
  std::vector<std::vector<uint64_t>> subgroup;

  // Runs the enumeration to a complete table (in 1-based working form, then
  // compacted), a cap failure or a budget stop.
  std::expected<void, FpGroupError> run() {
    prepare_rotations();
    for (;;) {
      const St s = main_loop();
      if (s == St::ok) return {};
      if (s == St::stop) return std::unexpected(FpGroupError(*stop_));
      // The cap was hit: look ahead.
      peak_ = std::max(peak_, defined_);
      const uint64_t live_before = live_count();
      if (lookahead_pass() == St::stop) return std::unexpected(FpGroupError(*stop_));
      compact();
      const uint64_t live_after = defined_;
      if (lookaheads_ >= todd_coxeter::kMaxLookaheads || 4 * live_after >= 3 * live_before)
        return std::unexpected(FpGroupError::CosetLimit{live_after, peak_, cap_});
      ++lookaheads_;
    }
  }

  // The finish: compaction and the 0-based table.
  std::expected<CosetTable, FpGroupError> finish(uint64_t rank, std::vector<Word> subgroup_words) {
    const uint64_t noted = defined_;
    compact();
    const uint64_t cosets_defined = std::max(peak_, noted);
    const uint64_t n = defined_;
    std::vector<uint64_t> out;
    out.resize(n * r2_);
    for (uint64_t c = 1; c <= n; ++c) {
      for (uint64_t j = 0; j < r2_; ++j) {
        const uint64_t e = entry(c, j);
        if (e == kUndef)
          return std::unexpected(
              FpGroupError::Internal{fmt::format("coset table entry ({}, {}) undefined after completion", c - 1, j)});
        out[(c - 1) * r2_ + j] = e - 1;
      }
    }
    return CosetTable::from_parts(rank, n, std::move(out), std::move(subgroup_words), cosets_defined, coincidences_,
                                  cap_);
  }

 private:
  uint64_t& entry(uint64_t c, uint64_t j) { return table_[c * r2_ + j]; }
  bool live(uint64_t c) const { return parent_[c] == c; }

  uint64_t live_count() const {
    uint64_t n = 0;
    for (uint64_t c = 1; c <= defined_; ++c) n += live(c) ? 1 : 0;
    return n;
  }

  // A step per 64 coset definitions or scans since the last poll.
  St poll() {
    if (auto r = budget::check_charging(kPollEvery / 64); !r) {
      stop_ = r.error();
      return St::stop;
    }
    return St::ok;
  }

  St define(uint64_t c, uint64_t j) {
    if (defined_ >= cap_) return St::cap;
    if (++since_poll_ >= kPollEvery) {
      since_poll_ = 0;
      if (poll() == St::stop) return St::stop;
    }
    // Rows are appended within a table that grows by doubling; rows past
    // `defined` are undefined (zero) already.
    const std::size_t need = (defined_ + 2) * r2_;
    if (need > table_.size()) {
      const std::size_t target = std::max(need, table_.size() * 2);
      if (auto r = budget::check_alloc_bytes((target - table_.size()) * sizeof(uint64_t)); !r) {
        stop_ = r.error();
        return St::stop;
      }
      table_.resize(target, kUndef);
    }
    ++defined_;
    const uint64_t d = defined_;
    parent_.push_back(d);
    entry(c, j) = d;
    entry(d, j ^ 1) = c;
    ++changes_;
    push_deduction(c, j);
    return St::ok;
  }

  uint64_t find(uint64_t c) {
    uint64_t root = c;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[c] != root) {
      const uint64_t next = parent_[c];
      parent_[c] = root;
      c = next;
    }
    return root;
  }

  // Merges the roots of a and b; the larger dies and joins the queue.
  void merge(uint64_t a, uint64_t b, std::vector<uint64_t>& queue) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent_[b] = a;
    ++coincidences_;
    ++changes_;
    queue.push_back(b);
  }

  St coincidence(uint64_t x, uint64_t y) {
    // The queue of dead cosets, first in first out; its storage is kept
    // between calls.
    std::vector<uint64_t>& queue = queue_;
    queue.clear();
    merge(x, y, queue);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const uint64_t d = queue[head];
      if ((head + 1) % kPollEvery == 0 && poll() == St::stop) return St::stop;
      for (uint64_t l = 0; l < r2_; ++l) {
        const uint64_t e = entry(d, l);
        if (e == kUndef) continue;
        if (entry(e, l ^ 1) != kUndef) {
          entry(e, l ^ 1) = kUndef;
          ++changes_;
        }
        const uint64_t p = find(d);
        const uint64_t q = find(e);
        if (entry(p, l) != kUndef) {
          merge(q, entry(p, l), queue);
        } else if (entry(q, l ^ 1) != kUndef) {
          merge(p, entry(q, l ^ 1), queue);
        } else {
          entry(p, l) = q;
          entry(q, l ^ 1) = p;
          ++changes_;
          push_deduction(p, l);
        }
      }
    }
    return St::ok;
  }

  // The HLT scan of one word at coset a, defining what is missing.
  St scan_and_fill(uint64_t a, const std::vector<uint64_t>& v) {
    if (v.empty()) return St::ok;
    uint64_t f = a, b = a;
    std::size_t i = 0;
    std::ptrdiff_t k = static_cast<std::ptrdiff_t>(v.size()) - 1;
    for (;;) {
      while (static_cast<std::ptrdiff_t>(i) <= k && entry(f, v[i]) != kUndef) f = entry(f, v[i++]);
      if (static_cast<std::ptrdiff_t>(i) > k) {
        if (f != b) return coincidence(f, b);
        return St::ok;
      }
      while (k >= static_cast<std::ptrdiff_t>(i) && entry(b, v[k] ^ 1) != kUndef) b = entry(b, v[k--] ^ 1);
      if (k < static_cast<std::ptrdiff_t>(i)) return coincidence(f, b);
      if (static_cast<std::ptrdiff_t>(i) == k) {
        entry(f, v[i]) = b;
        entry(b, v[i] ^ 1) = f;
        ++changes_;
        push_deduction(f, v[i]);
        return St::ok;
      }
      const St s = define(f, v[i]);
      if (s != St::ok) return s;
    }
  }

  // The same scan without definitions.
  St lookahead_scan(uint64_t w, const std::vector<uint64_t>& v) {
    if (v.empty()) return St::ok;
    uint64_t f = w;
    std::size_t i = 0;
    const std::size_t len = v.size();
    while (i < len && entry(f, v[i]) != kUndef) f = entry(f, v[i++]);
    if (i == len) {
      if (f != w) return coincidence(f, w);
      return St::ok;
    }
    uint64_t b = w;
    std::ptrdiff_t k = static_cast<std::ptrdiff_t>(len) - 1;
    while (k >= static_cast<std::ptrdiff_t>(i) && entry(b, v[k] ^ 1) != kUndef) b = entry(b, v[k--] ^ 1);
    if (k < static_cast<std::ptrdiff_t>(i)) return coincidence(f, b);
    if (static_cast<std::ptrdiff_t>(i) == k) {
      entry(f, v[i]) = b;
      entry(b, v[i] ^ 1) = f;
      ++changes_;
      push_deduction(f, v[i]);
    }
    return St::ok;
  }

  // The cyclic conjugates of the relators and of their inverses, by first
  // column: a new entry (c, j) is followed by the scans at c of the words
  // starting with column j and at its image of those starting with j ^ 1.
  void prepare_rotations() {
    rotations_.assign(r2_, {});
    for (const auto& rel : relators) {
      if (rel.size() > kLongestDeductionRelator) continue;
      std::vector<uint64_t> inv(rel.rbegin(), rel.rend());
      for (uint64_t& x : inv) x ^= 1;
      const std::vector<uint64_t>* words[] = {&rel, &inv};
      for (const auto* w : words) {
        const std::size_t n = w->size();
        for (std::size_t s = 0; s < n; ++s) {
          std::vector<uint64_t> rot(n);
          for (std::size_t t = 0; t < n; ++t) rot[t] = (*w)[(s + t) % n];
          auto& bucket = rotations_[rot[0]];
          if (std::find(bucket.begin(), bucket.end(), rot) == bucket.end()) bucket.push_back(std::move(rot));
        }
      }
    }
  }

  void push_deduction(uint64_t c, uint64_t j) {
    if (deductions_.size() < kDeductionCap) deductions_.push_back({c, j});
  }

  // Scans without definitions along the new entries: their deductions and
  // coincidences come at once instead of at the next HLT scan.
  St process_deductions() {
    uint64_t done = 0;
    while (!deductions_.empty()) {
      const auto [c, j] = deductions_.back();
      deductions_.pop_back();
      if (++done % kPollEvery == 0 && poll() == St::stop) return St::stop;
      if (c > defined_ || !live(c)) continue;
      for (const auto& rot : rotations_[j]) {
        if (!live(c)) break;
        if (St s = lookahead_scan(c, rot); s != St::ok) return s;
      }
      if (!live(c)) continue;
      const uint64_t d = entry(c, j);
      if (d == kUndef || !live(d)) continue;
      for (const auto& rot : rotations_[j ^ 1]) {
        if (!live(d)) break;
        if (St s = lookahead_scan(d, rot); s != St::ok) return s;
      }
    }
    return St::ok;
  }

  St scan_subgroup() {
    for (const auto& s : subgroup) {
      if (!live(1)) break;  // coset 1 never dies (it is the smallest)
      const St st = scan_and_fill(1, s);
      if (st != St::ok) return st;
    }
    return St::ok;
  }

  St main_loop() {
    for (;;) {
      if (St s = scan_subgroup(); s != St::ok) return s;
      // HLT pass.
      for (uint64_t w = 1; w <= defined_; ++w) {
        if (!live(w)) continue;
        if (w % 1024 == 0 && poll() == St::stop) return St::stop;
        for (const auto& rel : relators) {
          if (!live(w)) break;
          if (St s = scan_and_fill(w, rel); s != St::ok) return s;
          if (St s = process_deductions(); s != St::ok) return s;
        }
        for (uint64_t j = 0; j < r2_ && live(w); ++j) {
          if (entry(w, j) == kUndef) {
            if (St s = define(w, j); s != St::ok) return s;
            if (St s = process_deductions(); s != St::ok) return s;
          }
        }
      }
      // Closing pass.
      const uint64_t before = changes_;
      if (St s = scan_subgroup(); s != St::ok) return s;
      for (uint64_t w = 1; w <= defined_; ++w) {
        if (w % 1024 == 0 && poll() == St::stop) return St::stop;
        for (const auto& rel : relators) {
          if (!live(w)) break;
          if (St s = scan_and_fill(w, rel); s != St::ok) return s;
        }
      }
      if (changes_ != before) continue;
      bool complete = true;
      for (uint64_t w = 1; w <= defined_ && complete; ++w) {
        if (!live(w)) continue;
        for (uint64_t j = 0; j < r2_; ++j)
          if (entry(w, j) == kUndef) {
            complete = false;
            break;
          }
      }
      if (complete) return St::ok;
    }
  }

  St lookahead_pass() {
    for (uint64_t w = 1; w <= defined_; ++w) {
      if (w % 1024 == 0 && poll() == St::stop) return St::stop;
      for (const auto& rel : relators) {
        if (!live(w)) break;
        if (St s = lookahead_scan(w, rel); s != St::ok) return s;
      }
    }
    return St::ok;
  }

  void compact() {
    // Coset numbers change: pending deductions are dropped (the closing
    // pass finds whatever they would have found).
    deductions_.clear();
    std::vector<uint64_t> renumber(defined_ + 1, 0);
    uint64_t j = 0;
    for (uint64_t c = 1; c <= defined_; ++c)
      if (live(c)) renumber[c] = ++j;
    std::vector<uint64_t> fresh((j + 1) * r2_, kUndef);
    for (uint64_t c = 1; c <= defined_; ++c) {
      if (!live(c)) continue;
      const uint64_t nc = renumber[c];
      for (uint64_t l = 0; l < r2_; ++l) {
        const uint64_t e = entry(c, l);
        if (e != kUndef) fresh[nc * r2_ + l] = renumber[find(e)];
      }
    }
    table_ = std::move(fresh);
    parent_.resize(j + 1);
    for (uint64_t c = 0; c <= j; ++c) parent_[c] = c;
    defined_ = j;
  }

  uint64_t r2_;
  uint64_t cap_;
  std::vector<uint64_t> table_;
  std::vector<uint64_t> parent_;
  uint64_t defined_ = 1;
  uint64_t changes_ = 0;
  uint64_t coincidences_ = 0;
  uint64_t peak_ = 1;
  uint64_t lookaheads_ = 0;
  uint64_t since_poll_ = 0;
  std::optional<budget::BudgetError> stop_;
  std::vector<uint64_t> queue_;
  std::vector<std::vector<std::vector<uint64_t>>> rotations_;
  std::vector<std::pair<uint64_t, uint64_t>> deductions_;
};

}  // namespace

// --- tables -----------------------------------------------------------------------

CosetTable CosetTable::from_parts(uint64_t rank, uint64_t index, std::vector<uint64_t> table,
                                  std::vector<Word> subgroup, uint64_t cosets_defined, uint64_t coincidences,
                                  uint64_t max_cosets) {
  CosetTable t;
  t.rank_ = rank;
  t.index_ = index;
  t.table_ = std::move(table);
  t.subgroup_ = std::move(subgroup);
  t.cosets_defined_ = cosets_defined;
  t.coincidences_ = coincidences;
  t.max_cosets_ = max_cosets;
  return t;
}

std::vector<std::vector<uint64_t>> CosetTable::rows() const {
  std::vector<std::vector<uint64_t>> out;
  out.reserve(index_);
  const uint64_t w = 2 * rank_;
  for (uint64_t c = 0; c < index_; ++c) out.emplace_back(table_.begin() + c * w, table_.begin() + (c + 1) * w);
  return out;
}

std::expected<uint64_t, FpGroupError> CosetTable::image(uint64_t coset, int64_t letter) const {
  if (coset >= index_) return std::unexpected(FpGroupError::CosetOutOfRange{coset, index_});
  const uint64_t g = letter < 0 ? static_cast<uint64_t>(-letter) : static_cast<uint64_t>(letter);
  if (letter == 0 || g > rank_) return std::unexpected(FpGroupError::BadLetter{rank_, letter});
  return at(coset, 2 * (g - 1) + (letter < 0 ? 1 : 0));
}

std::expected<uint64_t, FpGroupError> CosetTable::trace(uint64_t coset, const Word& w) const {
  if (coset >= index_) return std::unexpected(FpGroupError::CosetOutOfRange{coset, index_});
  uint64_t c = coset;
  for (int32_t x : w.letters()) {
    auto next = image(c, x);
    if (!next) return std::unexpected(next.error());
    c = *next;
  }
  return c;
}

std::vector<CosetTable::Parent> CosetTable::bfs_parents() const {
  const uint64_t w = 2 * rank_;
  std::vector<Parent> parent(index_, Parent{0, w});
  std::vector<bool> seen(index_, false);
  if (index_ == 0) return parent;
  std::vector<uint64_t> queue{0};
  seen[0] = true;
  for (std::size_t qi = 0; qi < queue.size(); ++qi) {
    const uint64_t c = queue[qi];
    for (uint64_t j = 0; j < w; ++j) {
      const uint64_t e = at(c, j);
      if (e < index_ && !seen[e]) {
        seen[e] = true;
        parent[e] = Parent{c, j};
        queue.push_back(e);
      }
    }
  }
  return parent;
}

std::expected<std::vector<Word>, FpGroupError> CosetTable::transversal() const {
  const uint64_t w = 2 * rank_;
  std::vector<Word> words(index_);
  std::vector<bool> seen(index_, false);
  if (index_ == 0) return words;
  std::vector<uint64_t> queue{0};
  seen[0] = true;
  for (std::size_t qi = 0; qi < queue.size(); ++qi) {
    const uint64_t c = queue[qi];
    for (uint64_t j = 0; j < w; ++j) {
      const uint64_t e = at(c, j);
      if (e >= index_) return std::unexpected(FpGroupError::Internal{"transversal met an entry out of range"});
      if (seen[e]) continue;
      seen[e] = true;
      const int32_t letter = static_cast<int32_t>(j / 2 + 1) * (j % 2 == 0 ? 1 : -1);
      auto next = words[c].mul(Word::letter(letter));
      if (!next) return std::unexpected(next.error());
      words[e] = std::move(*next);
      queue.push_back(e);
    }
  }
  if (queue.size() != index_)
    return std::unexpected(FpGroupError::Internal{"the coset table is not connected: the transversal misses cosets"});
  return words;
}

std::expected<group::Permutation, FpGroupError> CosetTable::generator_permutation(uint64_t k) const {
  if (k >= rank_)
    return std::unexpected(
        FpGroupError::BadLetter{rank_, static_cast<int64_t>(std::min<uint64_t>(k, INT64_MAX - 1)) + 1});
  std::vector<uint64_t> images(index_);
  for (uint64_t c = 0; c < index_; ++c) images[c] = at(c, 2 * k);
  auto p = group::Permutation::from_images(std::move(images));
  if (!p) return std::unexpected(FpGroupError::group(p.error()));
  return std::move(*p);
}

std::expected<std::vector<group::Permutation>, FpGroupError> CosetTable::permutations() const {
  std::vector<group::Permutation> out;
  out.reserve(rank_);
  for (uint64_t k = 0; k < rank_; ++k) {
    auto p = generator_permutation(k);
    if (!p) return std::unexpected(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

std::expected<group::PermutationGroup, FpGroupError> CosetTable::complete_permutations() const {
  auto perms = permutations();
  if (!perms) return std::unexpected(perms.error());
  for (const auto& p : *perms)
    if (p.degree() != index_)
      return std::unexpected(FpGroupError::group(group::GroupError::DegreeMismatch{index_, p.degree()}));
  auto g = group::PermutationGroup::create(index_, std::move(*perms));
  if (!g) return std::unexpected(FpGroupError::group(g.error()));
  return std::move(*g);
}

std::expected<void, FpGroupError> CosetTable::check(const CosetTable& t, const std::vector<Word>& relators,
                                                    const std::vector<Word>& subgroup) {
  const uint64_t n = t.index_, w = 2 * t.rank_;
  if (t.table_.size() != n * w) return std::unexpected(FpGroupError::Internal{"coset table has the wrong size"});
  for (uint64_t c = 0; c < n; ++c) {
    for (uint64_t j = 0; j < w; ++j) {
      const uint64_t e = t.at(c, j);
      if (e >= n)
        return std::unexpected(
            FpGroupError::Internal{fmt::format("coset table entry ({}, {}) = {} is out of range", c, j, e)});
      if (t.at(e, j ^ 1) != c)
        return std::unexpected(FpGroupError::Internal{fmt::format(
            "coset table is not consistent: ({}, {}) -> {} but ({}, {}) does not come back", c, j, e, e, j ^ 1)});
    }
  }
  for (const Word& rel : relators) {
    if (rel.is_identity()) continue;
    for (uint64_t c = 0; c < n; ++c) {
      if (c % 4096 == 0)
        if (auto stop = poll_budget()) return std::unexpected(*stop);
      auto end = t.trace(c, rel);
      if (!end) return std::unexpected(end.error());
      if (*end != c)
        return std::unexpected(
            FpGroupError::Internal{fmt::format("relator {} does not close at coset {}", rel.fmt(), c)});
    }
  }
  for (const Word& s : subgroup) {
    if (s.is_identity()) continue;
    auto end = t.trace(0, s);
    if (!end) return std::unexpected(end.error());
    if (*end != 0)
      return std::unexpected(
          FpGroupError::Internal{fmt::format("subgroup generator {} does not fix the coset of H", s.fmt())});
  }
  return {};
}

// --- enumeration --------------------------------------------------------------------

namespace todd_coxeter {

uint64_t coset_ceiling(uint64_t rank) { return rank == 0 ? 0 : kTableWordCeiling / (2 * rank); }

uint64_t default_coset_cap(uint64_t rank) {
  return std::min<uint64_t>(kDefaultMaxCosets, std::max<uint64_t>(1, kTableWordCeiling / (2 * std::max<uint64_t>(rank, 1))));
}

std::expected<CosetTable, FpGroupError> enumerate(uint64_t rank, const std::vector<Word>& relators,
                                                  const std::vector<Word>& subgroup, uint64_t cap) {
  if (rank == 0) return CosetTable::from_parts(0, 1, {}, subgroup, 1, 0, cap);
  const uint64_t ceiling = coset_ceiling(rank);
  if (cap == 0 || cap > ceiling) return std::unexpected(FpGroupError::CosetCapTooLarge{cap, ceiling});
  for (const Word& w : relators)
    if (const uint64_t m = w.max_generator(); m > rank)
      return std::unexpected(FpGroupError::BadLetter{rank, static_cast<int64_t>(m)});
  for (const Word& w : subgroup)
    if (const uint64_t m = w.max_generator(); m > rank)
      return std::unexpected(FpGroupError::BadLetter{rank, static_cast<int64_t>(m)});
  if (auto stop = poll_budget()) return std::unexpected(*stop);
  Enumeration e(rank, cap);
  for (const Word& w : relators)
    if (!w.is_identity()) e.relators.push_back(columns_of(w));
  for (const Word& w : subgroup)
    if (!w.is_identity()) e.subgroup.push_back(columns_of(w));
  if (auto r = e.run(); !r) return std::unexpected(r.error());
  auto table = e.finish(rank, subgroup);
  if (!table) return table;
  if (auto ok = CosetTable::check(*table, relators, subgroup); !ok) return std::unexpected(ok.error());
  return table;
}

}  // namespace todd_coxeter

}  // namespace tessaryn::fpgroup

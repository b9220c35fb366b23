// Statistics of schedule runs: per-rule and per-ruleset durations, match
// counts, and whether the database changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ast/symbol.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph {

// Whole seconds and the nanoseconds below 10^9.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from(std::chrono::nanoseconds d);
  // Carries nanoseconds into the seconds; a seconds overflow is a broken
  // invariant ("overflow when adding durations").
  Duration& operator+=(const Duration& o);
  double seconds() const noexcept { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }
  std::uint64_t millis() const noexcept { return secs * 1000 + nanos / 1000000; }
  std::chrono::nanoseconds to_nanos() const noexcept;
};

struct RunReport {
  OrderedMap<Symbol, Duration> rule_search_times;
  OrderedMap<Symbol, Duration> rule_apply_times;
  OrderedMap<Symbol, Duration> ruleset_search_times;
  OrderedMap<Symbol, std::uint64_t> rule_match_counts;
  OrderedMap<Symbol, Duration> ruleset_apply_times;
  OrderedMap<Symbol, Duration> ruleset_rebuild_times;
  bool updated = false;

  // Per key, the sum of both reports' values (keys of a first, in a's order,
  // then those only in b); updated when either is.
  static RunReport merge(const RunReport& a, const RunReport& b);
  // merge(*this, b), in place.
  void merge_from(const RunReport& b);
  // Adds a duration to a key's entry (creating it).
  static void add(OrderedMap<Symbol, Duration>& m, Symbol key, Duration d);

  // The printed form: one line per rule, in ascending order of its total
  // milliseconds, then one line per ruleset.
  std::string fmt() const;
};

}  // namespace tessaryn::egraph

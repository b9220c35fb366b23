/*
 * Sums durations and match counts per symbol and renders them as text. Durations stay normalized,
 * with nanos below 10^9, which the carry in the addition and the millisecond sort both rely on.
 * Reports grow by merging: existing keys keep their place and new ones are created on first use.
 */
#include "engine/report.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "util/internal_error.h"

namespace tessaryn::egraph {

Duration Duration::from(std::chrono::nanoseconds d) {
  // A negative span counts as zero, since the unsigned fields could not hold it. 2500000000 ns
  // becomes secs 2 and nanos 500000000.
  std::int64_t n = d.count() < 0 ? 0 : d.count();
  return Duration{static_cast<std::uint64_t>(n / 1000000000), static_cast<std::uint32_t>(n % 1000000000)};
}

Duration& Duration::operator+=(const Duration& o) {
  // Summed in 64 bits before splitting: 700000000 + 600000000 gives carry 1 and leaves nanos
  // 300000000.
  std::uint64_t n = static_cast<std::uint64_t>(nanos) + o.nanos;
  std::uint64_t carry = n / 1000000000;
  // Both tests run before any field changes. The second adds secs and o.secs only once the first
  // has shown that this sum cannot wrap.
  if (secs > std::numeric_limits<std::uint64_t>::max() - o.secs ||
      secs + o.secs > std::numeric_limits<std::uint64_t>::max() - carry)
    internal_error("overflow when adding durations");
  secs += o.secs + carry;
  nanos = static_cast<std::uint32_t>(n % 1000000000);
  return *this;
}

std::chrono::nanoseconds Duration::to_nanos() const noexcept {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(secs * 1000000000 + nanos));
}

void RunReport::add(OrderedMap<Symbol, Duration>& m, Symbol key, Duration d) { m.get_or_insert(key) += d; }

namespace {

void merge_durations(OrderedMap<Symbol, Duration>& into, const OrderedMap<Symbol, Duration>& b) {
  for (const auto& [k, d] : b) into.get_or_insert(k) += d;
}

std::string cut_name(Symbol name) {
  std::string s = name.string();
  std::replace(s.begin(), s.end(), '\n', ' ');
  if (s.size() > 80) {
    // s[cut] is the first byte dropped. If a three-byte character fills bytes 79 to 81, byte 80 is
    // a continuation byte, so cut moves back to 79 and the whole character goes.
    std::size_t cut = 80;
    // Cut at a character boundary (never inside a UTF-8 sequence).
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "...";
  }
  return s;
}

}  // namespace

RunReport RunReport::merge(const RunReport& a, const RunReport& b) {
  RunReport r = a;
  r.merge_from(b);
  return r;
}

void RunReport::merge_from(const RunReport& b) {
  merge_durations(rule_search_times, b.rule_search_times);
  merge_durations(rule_apply_times, b.rule_apply_times);
  merge_durations(ruleset_search_times, b.ruleset_search_times);
  for (const auto& [k, n] : b.rule_match_counts) rule_match_counts.get_or_insert(k, 0) += n;
  merge_durations(ruleset_apply_times, b.ruleset_apply_times);
  merge_durations(ruleset_rebuild_times, b.ruleset_rebuild_times);
  updated = updated || b.updated;
}

std::string RunReport::fmt() const {
  auto secs = [](const OrderedMap<Symbol, Duration>& m, Symbol k) {
    const Duration* d = m.find(k);
    return d ? d->seconds() : 0.0;
  };
  auto millis = [](const OrderedMap<Symbol, Duration>& m, Symbol k) -> std::uint64_t {
    const Duration* d = m.find(k);
    return d ? d->millis() : 0;
  };
  std::string out;
  // The union of both maps, so a rule with only a search or only an apply time still gets a line;
  // the missing time prints as zero.
  OrderedSet<Symbol> rules;
  for (const auto& [k, d] : rule_search_times) rules.insert(k);
  for (const auto& [k, d] : rule_apply_times) rules.insert(k);
  std::vector<Symbol> order = rules.items();
  // Each time is cut to whole milliseconds before adding, so 0.9 ms of search plus 0.9 ms of apply
  // sorts as 0. Ties keep the order in which the rules were first collected.
  std::stable_sort(order.begin(), order.end(), [&](Symbol x, Symbol y) {
    return millis(rule_search_times, x) + millis(rule_apply_times, x) <
           millis(rule_search_times, y) + millis(rule_apply_times, y);
  });
  for (Symbol r : order) {
    const std::uint64_t* n = rule_match_counts.find(r);
    out += fmt::format("Rule {}: search {:.3f}s, apply {:.3f}s, num matches {}\n", cut_name(r),
                       secs(rule_search_times, r), secs(rule_apply_times, r), n ? *n : 0);
  }
  // Rulesets are printed in the order first met, search times first, without sorting.
  OrderedSet<Symbol> rulesets;
  for (const auto& [k, d] : ruleset_search_times) rulesets.insert(k);
  for (const auto& [k, d] : ruleset_apply_times) rulesets.insert(k);
  for (const auto& [k, d] : ruleset_rebuild_times) rulesets.insert(k);
  for (Symbol rs : rulesets)
    out += fmt::format("Ruleset {}: search {:.3f}s, apply {:.3f}s, rebuild {:.3f}s\n", rs, secs(ruleset_search_times, rs),
                       secs(ruleset_apply_times, rs), secs(ruleset_rebuild_times, rs));
  return out;
}

}  // namespace tessaryn::egraph

// The structural rules: flattening, canonical operand order, and the
// collection of like terms and like factors.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <type_traits>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/memory.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {

// Whether any two ids of the list are equal (a list of more than 16 ids
// whose ids spread too far for a bitmap is sorted in place in the caller's
// buffer, a wide one on the wide-loop runner).
bool has_duplicate(std::span<ExprId> ids) {
  if (ids.size() <= 16) {
    // Most lists are short: a pairwise look, with no sort.
    for (std::size_t i = 1; i < ids.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (ids[i] == ids[j]) return true;
      }
    }
    return false;
  }
  // The operands of a long sum or product are mostly the nodes of one
  // expression, made near one another: one bit per id between the least
  // and the greatest (at most 64 per listed id) finds a repeat in one pass.
  const auto [lo_it, hi_it] = std::minmax_element(ids.begin(), ids.end());
  const ExprId lo = *lo_it;
  const uint64_t span = uint64_t{*hi_it} - lo + 1;
  if (span <= 64 * uint64_t{ids.size()}) {
    std::vector<uint64_t> seen((span + 63) / 64, 0);
    for (ExprId id : ids) {
      const uint64_t k = id - lo;
      const uint64_t bit = uint64_t{1} << (k & 63);
      uint64_t& word = seen[k >> 6];
      if ((word & bit) != 0) return true;
      word |= bit;
    }
    return false;
  }
  sort_ids_wide(ids);
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// ---------------------------------------------------------------------------
// flatten_mul, flatten_add

class FlattenRule final : public SimplifyRule {
 public:
  constexpr FlattenRule(Kind kind, std::string_view name, uint16_t mask)
      : kind_(kind), name_(name), mask_(mask) {}
  std::string_view name() const noexcept override { return name_; }
  uint16_t kind_mask() const noexcept override { return mask_; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != kind_) return std::nullopt;
    bool nested = false;
    for (ExprId a : n.args()) {
      if (pool.kind(a) == kind_) {
        nested = true;
        break;
      }
    }
    if (!nested) return std::nullopt;
    std::vector<ExprId> list;
    list.reserve(n.args().size() + 4);
    for (ExprId a : n.args()) {
      const ExprData& an = pool.node(a);
      if (an.kind() == kind_) list.insert(list.end(), an.args().begin(), an.args().end());
      else list.push_back(a);
    }
    ExprId r = kind_ == Kind::Mul ? pool.mul(std::move(list)) : pool.add(std::move(list));
    if (r == node) return std::nullopt;
    return one_step(name_, node, r);
  }

 private:
  Kind kind_;
  std::string_view name_;
  uint16_t mask_;
};

// ---------------------------------------------------------------------------
// canonical_order

class CanonicalOrderRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "canonical_order"; }
  uint16_t kind_mask() const noexcept override { return KIND_ADD | KIND_MUL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Add && n.kind() != Kind::Mul) return std::nullopt;
    auto args = n.args();
    if (args.size() < 2) return std::nullopt;
    if (std::is_sorted(args.begin(), args.end())) return std::nullopt;
    if (n.kind() == Kind::Mul) {
      for (ExprId a : args) {
        if (!pool.is_commutative(a)) return std::nullopt;
      }
    }
    std::vector<ExprId> sorted(args.begin(), args.end());
    std::sort(sorted.begin(), sorted.end());
    ExprId r = n.kind() == Kind::Add ? pool.add(std::move(sorted)) : pool.mul(std::move(sorted));
    if (r == node) return std::nullopt;
    return one_step("canonical_order", node, r);
  }
};

// ---------------------------------------------------------------------------
// collect_add_terms

// The budget poll of the loops over a wide sum's terms, which may run on
// several threads of the run: every kPollItems items a loop polls, charging
// one step per kItemsPerStep items. A stop met on any thread is seen by all
// of the collection's loops, which return at once; the first refusal met is
// kept, and the rule answers it as its stop once the loops are done. (The
// poll also leaves it in the slot of the thread that met it, which the
// runner's chunks hand to the run.)
class CollectStop {
 public:
  static constexpr std::size_t kPollItems = 1024;
  static constexpr std::size_t kItemsPerStep = 64;
  // Whether the loop that has done `items` items since its last poll must
  // end; polls only when `items` reaches kPollItems.
  bool poll_after(std::size_t& items) {
    if (++items < kPollItems) return false;
    items = 0;
    return poll();
  }
  // For the items of a loop run in any order (for_each_index): whether
  // item i must be passed over, polling at every kPollItems-th index past
  // 0 (a range of indices run in order polls at least every kPollItems
  // items; a short loop never polls).
  bool poll_at(std::size_t i) { return i != 0 && i % kPollItems == 0 ? poll() : hit(); }
  bool poll() {
    if (hit_.load(std::memory_order_relaxed)) return true;
    budget::CheckResult r = budget::poll(kPollItems / kItemsPerStep);
    if (r) return false;
    // The first loop to stop writes the refusal; it is read only after
    // every loop has returned (the loops' join orders the write before).
    if (!claimed_.exchange(true, std::memory_order_acq_rel)) refusal_.emplace(r.error());
    hit_.store(true, std::memory_order_relaxed);
    return true;
  }
  bool hit() const noexcept { return hit_.load(std::memory_order_relaxed); }
  // The refusal that stopped the collection: once hit(), after its loops.
  std::unexpected<budget::BudgetError> refusal() const { return std::unexpected(*refusal_); }

 private:
  std::atomic<bool> hit_{false};
  std::atomic<bool> claimed_{false};
  std::optional<budget::BudgetError> refusal_;
};

// Groups split terms by rest, in first-seen order, summing coefficients.
struct TermGroup {
  ExprId rest = 0;
  CompactRational sum;
  // Whether the group has one term and rebuilding that term from its split
  // gives it back: the collected sum then takes the term as it is.
  bool single = false;
  ExprId term = 0;
};

// The groups of the terms at `indices` (ascending), in first-seen order;
// `first[g]` is the index of group g's first term. True when some group's
// coefficients sum to zero. Ends early, with the groups incomplete, on a
// stop.
bool group_terms(std::span<const SplitTerm> terms, std::span<const uint32_t> indices,
                 std::vector<TermGroup>& groups, std::vector<uint32_t>& first, CollectStop& stop) {
  absl::flat_hash_map<ExprId, std::size_t, ExprIdHash> index;
  index.reserve(indices.size());
  // Room for a group per term: a moved group's number, once it left the
  // word range, would be allocated anew (a GMP rational always holds a
  // denominator).
  groups.reserve(indices.size());
  first.reserve(indices.size());
  std::size_t since_poll = 0;
  for (uint32_t i : indices) {
    if (stop.poll_after(since_poll)) return false;
    const SplitTerm& t = terms[i];
    auto [it, inserted] = index.try_emplace(t.rest, groups.size());
    if (inserted) {
      groups.push_back(TermGroup{t.rest, t.coefficient ? *t.coefficient : CompactRational(1),
                                 t.rebuilds_itself, t.term});
      first.push_back(i);
      continue;
    }
    TermGroup& g = groups[it->second];
    g.single = false;
    if (t.coefficient) g.sum.add(*t.coefficient);
    else g.sum.add_one();
  }
  for (const TermGroup& g : groups) {
    if (g.sum.is_zero()) return true;
  }
  return false;
}

// The terms grouped by rest, in first-seen order (`order`), with their
// coefficients summed. A wide list is grouped in parts by a hash of the
// rest (a rest falls in one part), the parts possibly on several threads,
// and the groups are then ordered by their first terms: the same groups in
// the same order as one pass over the list gives. The partition into parts
// and the ordering run in chunks of the list, on the runner when there is
// one. On a stop the grouping is left incomplete (stop.hit()).
struct Grouping {
  std::vector<std::vector<TermGroup>> parts;
  std::vector<const TermGroup*> order;
  bool some_zero = false;  // some group's coefficients sum to zero

  Grouping(std::span<const SplitTerm> terms, CollectStop& stop) {
    constexpr std::size_t kParts = 64;
    const std::size_t n = terms.size();
    std::vector<std::vector<uint32_t>> first;
    if (n < kWideLoopItems) {
      std::vector<uint32_t> all(n);
      for (std::size_t i = 0; i < n; ++i) all[i] = static_cast<uint32_t>(i);
      parts.resize(1);
      first.resize(1);
      some_zero = group_terms(terms, all, parts[0], first[0], stop);
      if (stop.hit()) return;
      for (const TermGroup& g : parts[0]) order.push_back(&g);
      return;
    }
    // Every part lists its terms in ascending order.
    std::vector<uint32_t> members = populated_vector<uint32_t>(n);
    const std::vector<std::size_t> part_begin = partition_wide(
        n, kParts,
        [&](std::size_t i) { return (static_cast<uint64_t>(terms[i].rest) * 0x9e3779b97f4a7c15ULL) >> 58; },
        [&](std::size_t at, std::size_t i) { members[at] = static_cast<uint32_t>(i); });
    parts.resize(kParts);
    first.resize(kParts);
    std::vector<char> zero(kParts, 0);
    for_each_index(
        kParts,
        [&](std::size_t b) {
          const std::span<const uint32_t> mine(members.data() + part_begin[b], part_begin[b + 1] - part_begin[b]);
          if (stop.hit()) return;
          zero[b] = group_terms(terms, mine, parts[b], first[b], stop) ? 1 : 0;
        },
        1);
    if (stop.hit()) return;
    some_zero = std::find(zero.begin(), zero.end(), 1) != zero.end();
    // The first indices are distinct: a table by first index gives the
    // order (the parts fill it at disjoint places).
    std::vector<const TermGroup*> by_first = populated_vector<const TermGroup*>(n, nullptr);
    for_each_index(
        kParts,
        [&](std::size_t b) {
          for (std::size_t k = 0; k < parts[b].size(); ++k) by_first[first[b][k]] = &parts[b][k];
        },
        1);
    std::vector<std::size_t> start(kWideChunks + 1, 0);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
      std::size_t found = 0;
      for (std::size_t i = begin; i < end; ++i) found += by_first[i] != nullptr ? 1 : 0;
      start[c + 1] = found;
    });
    for (std::size_t c = 0; c < kWideChunks; ++c) start[c + 1] += start[c];
    order.resize(start[kWideChunks]);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
      std::size_t at_order = start[c];
      for (std::size_t i = begin; i < end; ++i) {
        if (by_first[i] != nullptr) order[at_order++] = by_first[i];
      }
    });
  }
  Grouping(const Grouping&) = delete;
  Grouping& operator=(const Grouping&) = delete;
  // The parts' numbers are freed part by part, possibly in parallel.
  ~Grouping() {
    for_each_index(parts.size(), [&](std::size_t b) { std::vector<TermGroup>().swap(parts[b]); }, 2);
  }
};

// Steps 3 to 6 of the collection on a list of split terms: the collected
// terms, or nothing when the rule must decline. `combinable`, when given,
// tells that the caller already found a zero coefficient or two terms with
// one rest, and whether some coefficient is zero: the terms are not looked
// at again for a zero, and the quick exit on a short list is not made again.
// Nothing, too, on a stop (stop.hit()).
std::optional<std::vector<ExprId>> collect_terms(std::span<const SplitTerm> terms, ExprPool& pool,
                                                 std::optional<bool> combinable, CollectStop& stop) {
  // Quick exit: nothing to combine and no explicit zero. (A wide list goes
  // straight to the grouping, whose parts may run in parallel: no two terms
  // share a rest exactly when there are as many groups as terms.)
  const bool zero_coeff =
      combinable ? *combinable : any_index_wide(terms.size(), [&](std::size_t i) {
        return terms[i].coefficient && terms[i].coefficient->is_zero();
      });
  if (!combinable && !zero_coeff && terms.size() < kWideLoopItems) {
    absl::InlinedVector<ExprId, 16> rests;
    rests.reserve(terms.size());
    for (const SplitTerm& t : terms) rests.push_back(t.rest);
    if (!has_duplicate(std::span<ExprId>(rests.data(), rests.size()))) return std::nullopt;
  }

  const Grouping grouping(terms, stop);
  if (stop.hit()) return std::nullopt;
  const std::vector<const TermGroup*>& groups = grouping.order;
  if (!zero_coeff && groups.size() == terms.size()) return std::nullopt;
  const bool some_zero = grouping.some_zero;
  if (some_zero) {
    for (const TermGroup* g : groups) {
      if (!g->sum.is_zero()) continue;
      // A pole does not cancel against itself.
      if (is_pole_power(pool, g->rest)) return std::nullopt;
      const ExprData& rn = pool.node(g->rest);
      if (rn.kind() == Kind::Mul) {
        for (ExprId f : rn.args()) {
          if (is_pole_power(pool, f)) return std::nullopt;
        }
      }
    }
  }
  if (!some_zero && groups.size() == terms.size()) return std::nullopt;
  std::vector<ExprId> built = populated_vector<ExprId>(groups.size(), 0);
  for_each_index(groups.size(), [&](std::size_t i) {
    if (stop.poll_at(i)) return;
    const TermGroup& g = *groups[i];
    if (g.sum.is_zero()) return;
    built[i] = g.single ? g.term : build_term(g.sum, g.rest, pool);
  });
  if (stop.hit()) return std::nullopt;
  // Without a zero sum every group gives a term.
  if (!some_zero) return built;
  std::vector<ExprId> out;
  out.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!groups[i]->sum.is_zero()) out.push_back(built[i]);
  }
  return out;
}

// The last sum the collection built on this thread that it knows it would
// not collect again (0 for none), with its pool's number. The rules start
// again at a rewritten node, so a sum the collection built is offered to
// it next; it declines at once instead of splitting every term again.
struct CollectedSum {
  uint64_t pool = 0;
  ExprId sum = 0;
};
thread_local CollectedSum t_collected_sum;

// Whether the sum of `terms`, the collected terms of a list without
// non-finite terms, declines the collection: its terms' rests are the
// groups' rests, all distinct, and no coefficient is zero, unless a term is
// itself a sum (a group of coefficient 1 whose rest is a sum), whose terms
// are spliced into the sum and may meet others.
bool collected_sum_is_final(std::span<const ExprId> terms, const ExprPool& pool) {
  if (terms.size() < 2) return false;
  return !any_index_wide(terms.size(), [&](std::size_t i) { return pool.kind(terms[i]) == Kind::Add; });
}

class CollectAddTermsRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "collect_add_terms"; }
  uint16_t kind_mask() const noexcept override { return KIND_ADD; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Add || n.args().size() < 2) return std::nullopt;
    if (t_collected_sum.sum == node && t_collected_sum.pool == pool.uid()) return std::nullopt;
    // The node's entry never moves, so its operand list stays valid while
    // the rule interns.
    const std::span<const ExprId> operands = n.args();
    const bool nonfinite = pool.mentions_nonfinite(node);
    // The terms of a wide sum are made, and their coefficients freed, on
    // the run's threads.
    std::optional<WideArray<SplitTerm>> made;
    CollectStop stop;
    bool zero = false;  // some coefficient is zero (when !nonfinite)
    if (!nonfinite && operands.size() >= kWideLoopItems) {
      // A wide sum is split in one loop, coefficients included, before the
      // quick exit of collect_terms: a second loop over its terms would
      // read them all again from the caches of the threads that made them.
      WideArray<SplitTerm>& t = made.emplace(operands.size());
      absl::InlinedVector<ExprId, 16> rests(operands.size());
      std::array<char, kWideChunks> zero_in{};
      for_each_chunk_fully(operands.size(), [&](std::size_t c, std::size_t begin, std::size_t end) {
        bool z = false;
        std::size_t since_poll = 0;
        for (std::size_t i = begin; i < end; ++i) {
          if (stop.poll_after(since_poll)) return;
          t[i] = split_coefficient(operands[i], pool, true);
          z |= t[i].coefficient && t[i].coefficient->is_zero();
          rests[i] = t[i].rest;
        }
        zero_in[c] = z ? 1 : 0;
      });
      if (stop.hit()) return stop.refusal();
      zero = std::find(zero_in.begin(), zero_in.end(), 1) != zero_in.end();
      if (!zero && !has_duplicate(std::span<ExprId>(rests.data(), rests.size()))) return std::nullopt;
    } else if (!nonfinite) {
      // The quick exit of collect_terms, on the shapes alone: the rests are
      // interned in the same order, and no coefficient is computed when the
      // rule declines.
      absl::InlinedVector<SplitShape, 8> shapes(operands.size());
      absl::InlinedVector<ExprId, 16> rests(operands.size());
      for (std::size_t i = 0; i < operands.size(); ++i) {
        shapes[i] = split_shape(operands[i], pool, true);
        zero |= shapes[i].zero;
        rests[i] = shapes[i].rest;
      }
      if (!zero && !has_duplicate(std::span<ExprId>(rests.data(), rests.size()))) return std::nullopt;
      WideArray<SplitTerm>& t = made.emplace(operands.size());
      for (std::size_t i = 0; i < operands.size(); ++i) t[i] = split_coefficient(operands[i], shapes[i], pool, true);
    } else {
      WideArray<SplitTerm>& t = made.emplace(operands.size());
      for_each_index(operands.size(), [&](std::size_t i) {
        if (!stop.poll_at(i)) t[i] = split_coefficient(operands[i], pool, true);
      });
      if (stop.hit()) return stop.refusal();
    }
    WideArray<SplitTerm>& terms = *made;

    std::vector<ExprId> out;
    if (nonfinite) {
      // Infinity minus infinity and zero times infinity are not collected:
      // a non-finite rest seen with both signs, or with a zero coefficient,
      // is set aside untouched.
      absl::flat_hash_set<ExprId, ExprIdHash> blocked;
      absl::flat_hash_map<ExprId, int, ExprIdHash> sign_of;
      for (const SplitTerm& t : terms.span()) {
        if (!pool.mentions_nonfinite(t.rest)) continue;
        if (t.coefficient && t.coefficient->is_zero()) {
          blocked.insert(t.rest);
          continue;
        }
        const int s = t.coefficient ? t.coefficient->sign() : 1;
        auto [it, inserted] = sign_of.try_emplace(t.rest, s);
        if (!inserted && it->second != s) blocked.insert(t.rest);
      }
      std::vector<SplitTerm> kept;
      std::vector<ExprId> aside;
      for (std::size_t i = 0; i < terms.size(); ++i) {
        if (blocked.contains(terms[i].rest)) aside.push_back(operands[i]);
        else kept.push_back(std::move(terms[i]));
      }
      auto collected = collect_terms(kept, pool, std::nullopt, stop);
      if (stop.hit()) return stop.refusal();
      if (!collected) return std::nullopt;
      out = std::move(*collected);
      out.insert(out.end(), aside.begin(), aside.end());
    } else {
      // The quick exit above found something to combine.
      auto collected = collect_terms(terms.span(), pool, zero, stop);
      if (stop.hit()) return stop.refusal();
      if (!collected) return std::nullopt;
      out = std::move(*collected);
    }
    ExprId r;
    if (out.empty()) r = pool.integer_i32(0);
    else if (out.size() == 1) r = out[0];
    else r = sum_or_product_wide(pool, Kind::Add, out);
    if (r == node) return std::nullopt;
    if (!nonfinite && collected_sum_is_final(out, pool)) t_collected_sum = {pool.uid(), r};
    return one_step("collect_add_terms", node, r);
  }
};

// ---------------------------------------------------------------------------
// collect_mul_factors

// A factor base^exponent of a product, the exponent an Integer or, when
// every exponent of the product is small, a machine word.
template <class E>
struct FactorPair {
  E exponent;
  ExprId base;
};

// The exponent operations the collection needs, for both representations.
// Word exponents are bounded by kWordExponent in magnitude, so a sum of up
// to 2^31 of them cannot overflow.
constexpr int64_t kWordExponent = int64_t{1} << 31;
inline int exponent_sign(int64_t e) noexcept { return (e > 0) - (e < 0); }
inline int exponent_sign(const Integer& e) noexcept { return e.sign(); }
inline bool exponent_is_zero(int64_t e) noexcept { return e == 0; }
inline bool exponent_is_zero(const Integer& e) noexcept { return e.is_zero(); }
inline bool exponent_is_one(int64_t e) noexcept { return e == 1; }
inline bool exponent_is_one(const Integer& e) noexcept { return e == 1; }
// The Integer node of a word exponent: pool.integer(Integer(e)) without
// building the number when e lies in the remembered small range (the node
// is the same one either way).
inline ExprId exponent_node(int64_t e, ExprPool& pool) {
  if (e >= -ExprPool::kSmallIntegers && e <= ExprPool::kSmallIntegers) return pool.small_integer(static_cast<long>(e));
  return pool.integer(Integer(static_cast<long>(e)));
}
inline ExprId exponent_node(const Integer& e, ExprPool& pool) { return pool.integer(e); }

template <class E>
ExprId rebuild_factor(const FactorPair<E>& p, ExprPool& pool) {
  if (exponent_is_one(p.exponent)) return p.base;
  ExprId e = exponent_node(p.exponent, pool);
  return pool.pow(p.base, e);
}

// The factor pairs of a product's operands: an operand base^k with an
// Integer k is (k, base), any other operand o is (1, o). With word
// exponents, nothing when some k is not small enough for a word.
template <class E, class Pairs>
bool factor_pairs(std::span<const ExprId> operands, const ExprPool& pool, Pairs& pairs, bool& all_commutative) {
  for (ExprId o : operands) {
    if (!pool.is_commutative(o)) all_commutative = false;
    const ExprData& on = pool.node(o);
    if (on.kind() == Kind::Pow && pool.kind(on.exp()) == Kind::Integer) {
      const Integer& k = pool.node(on.exp()).integer();
      if constexpr (std::is_same_v<E, int64_t>) {
        if (!k.fits_i64() || k.to_i64() > kWordExponent || k.to_i64() < -kWordExponent) return false;
        pairs.push_back(FactorPair<E>{k.to_i64(), on.base()});
      } else {
        pairs.push_back(FactorPair<E>{k, on.base()});
      }
    } else {
      pairs.push_back(FactorPair<E>{E(1), o});
    }
  }
  return true;
}

// collect_mul_factors past its quick exit, on the factor pairs of the
// product's operands. Both exponent representations take the same steps
// and intern the same nodes in the same order: the word one only avoids
// the numbers' allocations.
template <class E, class Pairs>
RuleOutcome collect_factor_pairs(ExprId node, Pairs& pairs, bool all_commutative, ExprPool& pool) {
  for (const FactorPair<E>& p : pairs) {
    if (exponent_sign(p.exponent) < 0 && is_integer_value(pool, p.base, 0)) return std::nullopt;
  }

  std::vector<ExprId> blocked_factors;
  if (pool.mentions_nonfinite(node)) {
    absl::flat_hash_set<ExprId, ExprIdHash> blocked;
    absl::flat_hash_map<ExprId, int, ExprIdHash> sign_of;
    for (const FactorPair<E>& p : pairs) {
      if (!pool.mentions_nonfinite(p.base)) continue;
      if (exponent_is_zero(p.exponent)) {
        blocked.insert(p.base);
        continue;
      }
      const int s = exponent_sign(p.exponent);
      auto [it, inserted] = sign_of.try_emplace(p.base, s);
      if (!inserted && it->second != s) blocked.insert(p.base);
    }
    if (!blocked.empty()) {
      if (!all_commutative) return std::nullopt;
      Pairs kept;
      for (FactorPair<E>& p : pairs) {
        if (blocked.contains(p.base)) blocked_factors.push_back(rebuild_factor(p, pool));
        else kept.push_back(std::move(p));
      }
      if (kept.size() < 2) return std::nullopt;
      pairs = std::move(kept);
    }
  }

  std::vector<ExprId> out;
  if (all_commutative) {
    // The sums of the exponents of each base, in the order the bases first
    // appear: a short product finds a base's sum by a scan, a long one by a
    // hash map.
    Pairs sums;
    if (pairs.size() <= 16) {
      for (const FactorPair<E>& p : pairs) {
        auto it = std::find_if(sums.begin(), sums.end(), [&](const FactorPair<E>& s) { return s.base == p.base; });
        if (it == sums.end()) sums.push_back(p);
        else it->exponent += p.exponent;
      }
    } else {
      absl::flat_hash_map<ExprId, std::size_t, ExprIdHash> index;
      for (const FactorPair<E>& p : pairs) {
        auto [it, inserted] = index.try_emplace(p.base, sums.size());
        if (inserted) sums.push_back(p);
        else sums[it->second].exponent += p.exponent;
      }
    }
    bool some_zero = false;
    for (const FactorPair<E>& s : sums) {
      if (exponent_is_zero(s.exponent)) some_zero = true;
    }
    if (!some_zero && sums.size() == pairs.size()) return std::nullopt;
    for (const FactorPair<E>& s : sums) {
      if (exponent_is_zero(s.exponent)) continue;
      out.push_back(rebuild_factor(s, pool));
    }
  } else {
    Pairs runs;
    bool merged = false, some_zero = false;
    for (const FactorPair<E>& p : pairs) {
      if (!runs.empty() && runs.back().base == p.base) {
        runs.back().exponent += p.exponent;
        merged = true;
      } else {
        runs.push_back(p);
      }
    }
    for (const FactorPair<E>& r : runs) {
      if (exponent_is_zero(r.exponent)) some_zero = true;
    }
    if (!merged && !some_zero) return std::nullopt;
    for (const FactorPair<E>& r : runs) {
      if (exponent_is_zero(r.exponent)) continue;
      out.push_back(rebuild_factor(r, pool));
    }
  }
  out.insert(out.end(), blocked_factors.begin(), blocked_factors.end());
  ExprId r;
  if (out.empty()) r = pool.integer_i32(1);
  else if (out.size() == 1) r = out[0];
  else r = pool.mul(std::move(out));
  if (r == node) return std::nullopt;
  return one_step("collect_mul_factors", node, r);
}

class CollectMulFactorsRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "collect_mul_factors"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Mul || n.args().size() < 2) return std::nullopt;
    // The node's entry never moves, so its operand list stays valid while
    // the rule interns.
    const std::span<const ExprId> operands = n.args();

    // Quick exit: no repeated key and no zero exponent.
    {
      bool zero_exp = false;
      absl::InlinedVector<ExprId, 16> keys;
      keys.reserve(operands.size());
      for (ExprId o : operands) {
        if (pool.kind(o) == Kind::Pow) {
          const ExprData& on = pool.node(o);
          if (pool.kind(on.exp()) == Kind::Integer) {
            keys.push_back(on.base());
            if (pool.is_small_integer(on.exp(), 0)) zero_exp = true;
            continue;
          }
        }
        keys.push_back(o);
      }
      if (!zero_exp && !has_duplicate(std::span<ExprId>(keys.data(), keys.size()))) return std::nullopt;
    }

    {
      bool all_commutative = true;
      absl::InlinedVector<FactorPair<int64_t>, 16> pairs;
      pairs.reserve(operands.size());
      if (factor_pairs<int64_t>(operands, pool, pairs, all_commutative)) {
        return collect_factor_pairs<int64_t>(node, pairs, all_commutative, pool);
      }
    }
    bool all_commutative = true;
    std::vector<FactorPair<Integer>> pairs;
    pairs.reserve(operands.size());
    factor_pairs<Integer>(operands, pool, pairs, all_commutative);
    return collect_factor_pairs<Integer>(node, pairs, all_commutative, pool);
  }
};

}  // namespace

const SimplifyRule& flatten_mul() {
  static const FlattenRule rule(Kind::Mul, "flatten_mul", KIND_MUL);
  return rule;
}
const SimplifyRule& flatten_add() {
  static const FlattenRule rule(Kind::Add, "flatten_add", KIND_ADD);
  return rule;
}
const SimplifyRule& canonical_order() {
  static const CanonicalOrderRule rule;
  return rule;
}
const SimplifyRule& collect_add_terms() {
  static const CollectAddTermsRule rule;
  return rule;
}
const SimplifyRule& collect_mul_factors() {
  static const CollectMulFactorsRule rule;
  return rule;
}

}  // namespace tessaryn::rules

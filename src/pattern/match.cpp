/*
 * Finds where a pattern fits inside an expression and what its wildcards then stand for.
 * find_matches walks the target and runs match_node afresh at each visited node; match_node
 * compares the two top nodes and recurses through the ordered or the commutative list matchers.
 * One SearchState goes by reference through the whole recursion and carries the comparison
 * allowance and the stop flags. Bindings travel the other way, as values: each step takes a const
 * set and returns an extended copy, so a failed branch leaves nothing to undo. An empty result
 * means either a mismatch or a cut-off search, and only the flags tell which.
 */
#include "pattern/match.h"

#include "budget/budget.h"
#include "kernel/walk.h"
#include "pattern/views.h"

namespace tessaryn::matcher {

// Once either flag is set, each later call fails at once, so the whole recursion unwinds without
// further work.
bool SearchState::tick() {
  if (stopped || exhausted) return false;
  if (attempts_left == 0) {
    exhausted = true;
    return false;
  }
  --attempts_left;
  // The counter runs on across subexpressions, as find_matches resets only the allowance; many
  // tiny matches therefore still reach a poll at every 256th comparison.
  if ((++poll & 0xFF) == 0) {
    if (budget::CheckResult r = budget::poll(); !r) {
      stopped = true;
      refusal = std::move(r.error());
      return false;
    }
  }
  return true;
}

// A name seen before must stand for the same id again, so f(a, a) fits f(X, X) but not f(X, Y). On
// failure the map keeps its first binding.
bool bind(Bindings& b, const std::string& name, ExprId id) {
  auto [it, inserted] = b.try_emplace(name, id);
  return inserted || it->second == id;
}

// Bindings run left to right, so an earlier operand restricts the later ones. There is no
// backtracking here: the first pair that fails ends the list.
std::optional<Bindings> match_in_order(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                       const Bindings& b, uint32_t depth, SearchState& s) {
  if (pattern.size() != target.size()) return std::nullopt;
  Bindings cur = b;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    auto next = match_node(pattern[i], target[i], cur, depth, s);
    if (!next) return std::nullopt;
    cur = std::move(*next);
  }
  return cur;
}

namespace {

// Places pattern operands [k, end) on the unused target positions, trying
// positions in ascending order and backtracking; `rest` (optional) binds
// the positions left over when every operand is placed.
std::optional<Bindings> place(std::span<const ExprId> pattern, std::size_t k, std::span<const ExprId> target,
                              std::vector<char>& used, const Bindings& b, uint32_t depth, SearchState& s,
                              const std::string* rest, bool is_sum) {
  if (k == pattern.size()) {
    if (!rest) return b;
    std::vector<ExprId> left;
    for (std::size_t i = 0; i < target.size(); ++i)
      if (!used[i]) left.push_back(target[i]);
    // Adding to the pool here is compatible with the spans in use, because match_node passes
    // operand lists copied into its own views, not storage of the pool.
    const ExprId r = left.size() == 1 ? left[0] : is_sum ? s.pool.add(std::move(left)) : s.pool.mul(std::move(left));
    Bindings out = b;
    // The rest wildcard may already be bound by an earlier operand; then the leftovers must build
    // that same id, or the caller moves on to another arrangement.
    if (!matcher::bind(out, *rest, r)) return std::nullopt;
    return out;
  }
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (used[i]) continue;
    auto m = match_node(pattern[k], target[i], b, depth, s);
    // A cut-off search also yields an empty result, so the flags are read before it is taken for a
    // mismatch.
    if (s.stopped || s.exhausted) return std::nullopt;
    if (!m) continue;
    used[i] = 1;
    auto done = place(pattern, k + 1, target, used, *m, depth, s, rest, is_sum);
    // The position is released before the result is looked at, so the next try starts from the
    // same occupancy as this one.
    used[i] = 0;
    if (done) return done;
    if (s.stopped || s.exhausted) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The last pattern operand must be a wildcard, otherwise std::get throws; match_commutative checks
// this before calling.
std::optional<Bindings> match_with_rest(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                        const Bindings& b, uint32_t depth, bool is_sum, SearchState& s) {
  const std::string rest = std::get<Wildcard>(pattern_view(s.pool, pattern.back(), s.flags)).name;
  std::vector<char> used(target.size(), 0);
  return place(pattern.first(pattern.size() - 1), 0, target, used, b, depth, s, &rest, is_sum);
}

// With equal counts each pattern operand takes exactly one target operand, a trailing wildcard
// included. With fewer pattern operands the trailing wildcard takes the surplus: X, Y, r against
// four operands gives X and Y one each and r the remaining two. When wildcards are off, unequal
// counts cannot match.
std::optional<Bindings> match_commutative(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                          const Bindings& b, uint32_t depth, bool is_sum, SearchState& s) {
  const std::size_t p = pattern.size(), t = target.size();
  if (p == 0) return t == 0 ? std::optional<Bindings>(b) : std::nullopt;
  if (t == 0 || p > t) return std::nullopt;
  if (p == t) {
    std::vector<char> used(t, 0);
    return place(pattern, 0, target, used, b, depth + 1, s, nullptr, is_sum);
  }
  if (!is_wildcard(s.pool, pattern.back(), s.flags)) return std::nullopt;
  return match_with_rest(pattern, target, b, depth + 1, is_sum, s);
}

std::optional<Bindings> match_node(ExprId pattern, ExprId target, const Bindings& b, uint32_t depth,
                                   SearchState& s) {
  // Each call costs one comparison, also when the pattern is a wildcard that fits at once.
  if (!s.tick()) return std::nullopt;
  PatternView pv = pattern_view(s.pool, pattern, s.flags);
  if (auto* w = std::get_if<Wildcard>(&pv)) {
    Bindings out = b;
    if (!matcher::bind(out, w->name, target)) return std::nullopt;
    return out;
  }
  NodeView tv = node_view(s.pool, target);
  if (auto* sym = std::get_if<SymbolView>(&pv)) {
    auto* ts = std::get_if<SymbolView>(&tv);
    if (ts && ts->name == sym->name) return b;
    return std::nullopt;
  }
  if (auto* a = std::get_if<AddView>(&pv)) {
    auto* ta = std::get_if<AddView>(&tv);
    if (!ta) return std::nullopt;
    // Both branches hand the operands on at depth + 1. Past the limit operands are paired by
    // position, which keeps nested arrangement searches from multiplying further.
    return depth < kCommutativeDepth ? match_commutative(a->operands, ta->operands, b, depth, true, s)
                                     : match_in_order(a->operands, ta->operands, b, depth + 1, s);
  }
  if (auto* m = std::get_if<MulView>(&pv)) {
    auto* tm = std::get_if<MulView>(&tv);
    if (!tm) return std::nullopt;
    return depth < kCommutativeDepth ? match_commutative(m->operands, tm->operands, b, depth, false, s)
                                     : match_in_order(m->operands, tm->operands, b, depth + 1, s);
  }
  if (auto* pw = std::get_if<PowView>(&pv)) {
    auto* tp = std::get_if<PowView>(&tv);
    if (!tp) return std::nullopt;
    // The base is matched first and its bindings constrain the exponent, so a^a fits only a power
    // whose base and exponent are the same id.
    auto base = match_node(pw->base, tp->base, b, depth + 1, s);
    if (!base) return std::nullopt;
    return match_node(pw->exponent, tp->exponent, *base, depth + 1, s);
  }
  if (auto* f = std::get_if<FuncView>(&pv)) {
    auto* tf = std::get_if<FuncView>(&tv);
    if (!tf || tf->name != f->name) return std::nullopt;
    return match_in_order(f->args, tf->args, b, depth + 1, s);
  }
  // Nodes without a view of their own, such as numbers, match by identity of their ids.
  return pattern == target ? std::optional<Bindings>(b) : std::nullopt;
}

MatchResult find_matches(ExprId pattern, ExprId target, ExprPool& pool, bool wildcards, uint64_t max_attempts) {
  MatchResult out;
  SearchState s{pool, static_cast<uint8_t>(wildcards ? kWildcardsOn : 0), max_attempts};
  // Every subterm through sums, products, powers and function arguments,
  // first operand first; a stop of the matcher (found) or of the walk ends
  // the search.
  const walk::SearchOutcome searched = walk::find_node(
      target, pool,
      [&](ExprId id, const ExprData&) {
        // Each subexpression gets the full allowance, so a costly one does not starve those
        // visited after it. The stopped flag is not reset, since a budget stop ends the whole
        // search.
        s.attempts_left = max_attempts;
        s.exhausted = false;
        auto m = match_node(pattern, id, Bindings{}, 0, s);
        if (s.stopped) return true;
        if (s.exhausted) out.truncated = true;  // counts as not matching
        else if (m) out.matches.push_back(std::move(*m));
        return false;
      },
      walk::ArithmeticChildren{});
  // The matcher and the walk can each meet a budget stop; the matcher's refusal is taken first,
  // the walk's otherwise. Matches collected before the stop stay in the result.
  if (s.refusal) out.stop = std::move(s.refusal);
  else if (const budget::BudgetError* refusal = searched.stop()) out.stop = *refusal;
  return out;
}

}  // namespace tessaryn::matcher

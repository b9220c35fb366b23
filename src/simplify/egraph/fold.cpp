#include "simplify/egraph/fold.h"

#include <absl/container/btree_map.h>

#include <cmath>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "simplify/egraph/translate.h"
#include "simplify/rules.h"

namespace tessaryn::egraph {

namespace {

// The children a pass folds: the arguments of Add, Mul and Func, base and
// exponent of Pow; other kinds are not entered.
bool entered(Kind k) noexcept { return k == Kind::Add || k == Kind::Mul || k == Kind::Pow || k == Kind::Func; }

constexpr std::uint32_t kPollEvery = 64;

// Runs a pass bottom-up from `root`: every entered node below it gets its
// memo entry from `combine(id, node, folded children)` (a folded node, or
// the refusal that stopped it); the root's own result is not entered.
// Returns the root's result, or the first budget refusal of a poll or of
// `combine`.
template <class Combine>
Folded run_pass(ExprId root, ExprPool& pool, FoldMemo& memo, Combine&& combine) {
  struct Frame {
    ExprId id;
    std::size_t next;
  };
  std::vector<Frame> stack{{root, 0}};
  std::vector<ExprId> folded;
  std::uint32_t polls = 0;
  ExprId result = root;
  // Written out: a rebuild whose root may stay out of the memo and that answers the root itself on a stop.
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ExprData& n = pool.node(f.id);
    const bool enter = entered(n.kind());
    std::span<const ExprId> kids = enter ? n.ids() : std::span<const ExprId>{};
    if (f.next < kids.size()) {
      const ExprId c = kids[f.next++];
      if (!memo.contains(c)) stack.push_back({c, 0});
      continue;
    }
    if (++polls % kPollEvery == 0) {
      if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
    }
    ExprId r = f.id;
    if (enter) {
      folded.clear();
      for (ExprId c : kids) folded.push_back(memo.at(c));
      Folded c = combine(f.id, n, folded);
      if (!c) return c;
      r = *c;
    }
    const bool is_root = stack.size() == 1;
    if (!is_root) memo.insert_or_assign(f.id, r);
    if (is_root) result = r;
    stack.pop_back();
  }
  return result;
}

// --- integer powers ------------------------------------------------------------------

// b^e for Integers b and e, or nothing when the power stays a power (its
// exponent is negative or too large, or the result would be larger than
// kMaxFoldedPowerBits or than the process can map); a refusal of the
// frame's byte limit is the pass's stop (recorded, as poll records one):
// the power is not computed, and leaving it unfolded would answer another
// value than the call without the limit.
std::expected<std::optional<ExprId>, budget::BudgetError> exact_power(const Integer& b, const Integer& e,
                                                                       ExprPool& pool) {
  if (b.is_one()) return pool.integer_i32(1);
  if (b == -1) return pool.integer_i32(mpz_odd_p(e.get()) ? -1 : 1);
  if (e.sign() < 0 || !e.fits_u64() || e.to_u64() > 0xFFFFFFFFull) return std::nullopt;
  const std::uint64_t k = e.to_u64();
  if (k == 0) return pool.integer_i32(1);
  if (b.is_zero()) return pool.integer_i32(0);
  // Bits of |b|^k, from above.
  const double bits = static_cast<double>(k) * b.log2_abs() + 2.0;
  if (!(bits <= static_cast<double>(kMaxFoldedPowerBits))) return std::nullopt;
  if (budget::CheckResult admitted = budget::check_bit_alloc(static_cast<std::uint64_t>(bits), 1); !admitted) {
    if (admitted.error().kind() != budget::BudgetError::Kind::Memory) return std::nullopt;
    budget::record_refusal(admitted.error());
    return std::unexpected(admitted.error());
  }
  Integer r;
  mpz_pow_ui(r.get(), b.get(), static_cast<unsigned long>(k));
  return pool.integer(std::move(r));
}

Folded combine_powers(ExprId, const ExprData& n, std::span<const ExprId> f, ExprPool& pool) {
  switch (n.kind()) {
    case Kind::Add: return pool.add(f);
    case Kind::Mul: return pool.mul(f);
    case Kind::Pow: {
      const ExprData& b = pool.node(f[0]);
      const ExprData& e = pool.node(f[1]);
      if (b.kind() == Kind::Integer && e.kind() == Kind::Integer) {
        // Copies: interning may grow the pool while the numbers are read.
        const Integer bv = b.integer(), ev = e.integer();
        auto r = exact_power(bv, ev, pool);
        if (!r) return std::unexpected(r.error());
        if (*r) return **r;
      }
      return pool.pow(f[0], f[1]);
    }
    default: {
      const std::string name(n.name());
      const ExprId g = pool.func(name, f);
      if (name == "sqrt") {
        RuleOutcome app = rules::sqrt_integer().apply(g, pool);
        if (app.stopped()) return std::unexpected(app.stop());
        if (app) return app->result;
      }
      return g;
    }
  }
}

// --- like terms ------------------------------------------------------------------------

// A collectable term: its base symbol and 64-bit coefficient.
std::optional<std::pair<ExprId, std::int64_t>> collectable(ExprId t, const ExprPool& pool) {
  const ExprData& n = pool.node(t);
  if (n.kind() == Kind::Symbol) return std::pair{t, std::int64_t{1}};
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const ExprData& k = pool.node(n.args()[i]);
    const ExprId other = n.args()[1 - i];
    if (k.kind() == Kind::Integer && k.integer().fits_i64() && pool.kind(other) == Kind::Symbol)
      return std::pair{other, k.integer().to_i64()};
  }
  return std::nullopt;
}

Folded combine_like_terms(ExprId, const ExprData& n, std::span<const ExprId> f, ExprPool& pool) {
  switch (n.kind()) {
    case Kind::Add: {
      absl::btree_map<ExprId, Integer> sums;  // bases in ascending id order
      std::vector<ExprId> rest;
      for (ExprId t : f) {
        if (auto c = collectable(t, pool)) {
          sums[c->first] += Integer(static_cast<long>(c->second));
        } else {
          rest.push_back(t);
        }
      }
      if (sums.empty()) return pool.add(f);
      for (auto& [base, c] : sums) {
        if (c.is_zero()) continue;
        if (c.is_one()) {
          rest.push_back(base);
        } else {
          const ExprId k = pool.integer(std::move(c));
          rest.push_back(pool.mul({k, base}));
        }
      }
      if (rest.empty()) return pool.integer_i32(0);
      if (rest.size() == 1) return rest[0];
      return pool.add(std::move(rest));
    }
    case Kind::Mul: return pool.mul(f);
    case Kind::Pow: return pool.pow(f[0], f[1]);
    default: return pool.func(std::string(n.name()), f);
  }
}

// --- basic folding ----------------------------------------------------------------------

// A rewritten node with its sums or products flattened again.
ExprId normalise(ExprId id, ExprPool& pool) {
  switch (pool.kind(id)) {
    case Kind::Mul: return build::product_of(flatten_mul_factors(id, pool), pool);
    case Kind::Add: return build::sum_of(flatten_add_terms(id, pool), pool);
    default: return id;
  }
}

// The rules at `n` until none rewrites; a rule's stop is the answer.
Folded rule_loop(ExprId n, ExprPool& pool) {
  static const SimplifyRule* const kRules[] = {&rules::add_zero(), &rules::mul_zero(), &rules::mul_one(),
                                               &rules::pow_zero(), &rules::pow_one(),  &rules::const_fold()};
  for (std::uint32_t round = 0; round < kMaxBasicRewrites; ++round) {
    std::optional<ExprId> next;
    const std::uint16_t bit = node_kind_bit(pool, n);
    for (const SimplifyRule* rule : kRules) {
      if ((rule->kind_mask() & bit) == 0) continue;
      RuleOutcome app = rule->apply(n, pool);
      if (app.declined()) continue;
      if (app.stopped()) return std::unexpected(app.stop());
      next = app->result;
      break;
    }
    if (!next || *next == n) return n;
    // Compared after normalising: a rewrite that normalises back to the
    // node it started from ends the loop.
    const ExprId m = normalise(*next, pool);
    if (m == n) return n;
    n = m;
  }
  return n;
}

Folded combine_basic(ExprId id, const ExprData& n, std::span<const ExprId> f, ExprPool& pool, FoldMemo& memo) {
  ExprId rebuilt;
  switch (n.kind()) {
    // The operands' folded forms are in the memo already (the pass folds
    // children first), so the flattening only looks them up.
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = n.kind() == Kind::Add;
      auto operands = sum ? flattened_terms(id, pool, memo) : flattened_factors(id, pool, memo);
      if (!operands) return std::unexpected(operands.error());
      rebuilt = sum ? build::sum_of(*operands, pool) : build::product_of(*operands, pool);
      break;
    }
    case Kind::Pow: rebuilt = pool.pow(f[0], f[1]); break;
    default: rebuilt = pool.func(std::string(n.name()), f); break;
  }
  return rule_loop(rebuilt, pool);
}

Flattened flattened_operands(ExprId id, Kind kind, ExprPool& pool, FoldMemo& memo) {
  std::vector<ExprId> operands;
  if (pool.kind(id) == kind) {
    const auto args = pool.node(id).args();
    operands.assign(args.begin(), args.end());
  } else {
    operands.push_back(id);
  }
  std::vector<ExprId> out;
  out.reserve(operands.size());
  for (ExprId op : operands) {
    const Folded r = fold_basic_memo(op, pool, memo);
    if (!r) return std::unexpected(r.error());
    const ExprId folded = *r;
    if (pool.kind(folded) == kind) {
      const auto args = pool.node(folded).args();
      out.insert(out.end(), args.begin(), args.end());
    } else {
      out.push_back(folded);
    }
  }
  return out;
}

}  // namespace

Folded fold_integer_powers(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return run_pass(id, pool, memo,
                  [&](ExprId i, const ExprData& n, std::span<const ExprId> f) { return combine_powers(i, n, f, pool); });
}

Folded merge_like_terms(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return run_pass(id, pool, memo, [&](ExprId i, const ExprData& n, std::span<const ExprId> f) {
    return combine_like_terms(i, n, f, pool);
  });
}

Folded fold_basic(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return run_pass(id, pool, memo, [&](ExprId i, const ExprData& n, std::span<const ExprId> f) {
    return combine_basic(i, n, f, pool, memo);
  });
}

namespace {

// The memo's entry for `id`, or the pass run on `id` with its result
// entered. A pass that the budget stopped answers its refusal, and nothing
// is entered.
Folded memoised(ExprId id, ExprPool& pool, FoldMemo& memo, Folded (*pass)(ExprId, ExprPool&, FoldMemo&)) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  Folded r = pass(id, pool, memo);
  if (r) memo.insert_or_assign(id, *r);
  return r;
}

}  // namespace

Folded fold_integer_powers_memo(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return memoised(id, pool, memo, &fold_integer_powers);
}
Folded merge_like_terms_memo(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return memoised(id, pool, memo, &merge_like_terms);
}
Folded fold_basic_memo(ExprId id, ExprPool& pool, FoldMemo& memo) { return memoised(id, pool, memo, &fold_basic); }

Flattened flattened_terms(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return flattened_operands(id, Kind::Add, pool, memo);
}
Flattened flattened_factors(ExprId id, ExprPool& pool, FoldMemo& memo) {
  return flattened_operands(id, Kind::Mul, pool, memo);
}

}  // namespace tessaryn::egraph

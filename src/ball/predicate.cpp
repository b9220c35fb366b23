// Predicate decision (exact for numeric leaves, rigorous balls otherwise) and
// folding of decided predicates and Piecewise branches.
#include "ball/predicate.h"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <vector>

#include "ball/eval.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"

namespace tessaryn::eval_const {

namespace {

// Predicate nests deeper than this are left undecided rather than recursed.
constexpr int kMaxNesting = 4096;

bool is_numeric_leaf(const ExprData& n) {
  return n.kind() == Kind::Integer || n.kind() == Kind::Rational || n.kind() == Kind::Float;
}

// The exact comparison of two numeric leaves: <0, 0, >0, or nothing when a
// NaN makes them unordered.
std::optional<int> compare_exact(const ExprData& a, const ExprData& b) {
  auto as_rational = [](const ExprData& n) {
    return n.kind() == Kind::Integer ? Rational(n.integer()) : n.rational();
  };
  const bool fa = a.kind() == Kind::Float;
  const bool fb = b.kind() == Kind::Float;
  if (!fa && !fb) {
    const int c = mpq_cmp(as_rational(a).get(), as_rational(b).get());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (fa && fb) {
    if (mpfr_nan_p(a.flt().get()) || mpfr_nan_p(b.flt().get())) return std::nullopt;
    return mpfr_cmp(a.flt().get(), b.flt().get());
  }
  const ExprData& f = fa ? a : b;
  if (mpfr_nan_p(f.flt().get())) return std::nullopt;
  const int c = mpfr_cmp_q(f.flt().get(), as_rational(fa ? b : a).get());
  return fa ? c : -c;
}

uint8_t decide_exact(PredicateKind kind, std::optional<int> c) {
  if (kind == PredicateKind::Ne) return (!c || *c != 0) ? kTrue : kFalse;
  if (!c) return kFalse;
  switch (kind) {
    case PredicateKind::Lt: return *c < 0 ? kTrue : kFalse;
    case PredicateKind::Le: return *c <= 0 ? kTrue : kFalse;
    case PredicateKind::Gt: return *c > 0 ? kTrue : kFalse;
    case PredicateKind::Ge: return *c >= 0 ? kTrue : kFalse;
    case PredicateKind::Eq: return *c == 0 ? kTrue : kFalse;
    default: return kUnknown;
  }
}

// One attempt of the ball path at `prec` bits; the budget's stop of an
// evaluation as its refusal.
CheckedTruth decide_by_balls(PredicateKind kind, ExprId left, ExprId right, const ExprPool& pool, uint32_t prec) {
  BallContext ctx;
  ctx.prec = prec;
  ball::CheckedBall a = ball::eval_expr_or_stop(ctx, left, pool);
  if (!a) return std::unexpected(std::move(a.error()));
  if (!*a) return kUnknown;
  ball::CheckedBall b = ball::eval_expr_or_stop(ctx, right, pool);
  if (!b) return std::unexpected(std::move(b.error()));
  if (!*b) return kUnknown;
  const std::optional<ArbBall>& ab = *a;
  const std::optional<ArbBall>& bb = *b;
  const bool less = mpfr_less_p(ab->upper().get(), bb->lower().get());
  const bool greater = mpfr_greater_p(ab->lower().get(), bb->upper().get());
  const bool equal = ab->is_exact() && bb->is_exact() && mpfr_equal_p(ab->mid().get(), bb->mid().get());
  auto verdict = [](bool yes, bool no) -> uint8_t { return yes ? kTrue : (no ? kFalse : kUnknown); };
  switch (kind) {
    case PredicateKind::Lt: return verdict(less, greater || equal);
    case PredicateKind::Le: return verdict(less || equal, greater);
    case PredicateKind::Gt: return verdict(greater, less || equal);
    case PredicateKind::Ge: return verdict(greater || equal, less);
    case PredicateKind::Eq: return verdict(equal, less || greater);
    case PredicateKind::Ne: return verdict(less || greater, equal);
    default: return kUnknown;
  }
}

uint8_t decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, int depth);

uint8_t truth_of(const ExprPool& pool, ExprId id, int depth) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Predicate) return kUnknown;
  if (depth >= kMaxNesting) return kUnknown;
  return decide(n.predicate_kind(), n.args(), pool, depth + 1);
}

uint8_t decide(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool, int depth) {
  switch (kind) {
    case PredicateKind::And:
      for (ExprId a : args) {
        const uint8_t t = truth_of(pool, a, depth);
        if (t != kTrue) return t;
      }
      return kTrue;
    case PredicateKind::Or:
      for (ExprId a : args) {
        const uint8_t t = truth_of(pool, a, depth);
        if (t != kFalse) return t;
      }
      return kFalse;
    case PredicateKind::Not: {
      if (args.size() != 1) return kUnknown;
      const uint8_t t = truth_of(pool, args[0], depth);
      return t == kUnknown ? kUnknown : static_cast<uint8_t>(1 - t);
    }
    case PredicateKind::True:
      return kTrue;
    case PredicateKind::False:
      return kFalse;
    default:
      break;
  }
  if (args.size() != 2) return kUnknown;
  // A stop of the balls is no verdict (the refusal is pending).
  return decide_comparison_or_stop(kind, args[0], args[1], pool).value_or(kUnknown);
}

bool is_predicate_of(const ExprPool& pool, ExprId id, PredicateKind k) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Predicate && n.predicate_kind() == k;
}

// The truth of an already folded operand: decided operands are the True and
// False nodes, anything else stayed undecided.
uint8_t folded_truth(const ExprPool& pool, ExprId id) {
  if (is_predicate_of(pool, id, PredicateKind::True)) return kTrue;
  if (is_predicate_of(pool, id, PredicateKind::False)) return kFalse;
  return kUnknown;
}

class Folder {
 public:
  explicit Folder(ExprPool& pool) : pool_(pool) {}

  ExprId run(ExprId root) {
    const auto fold = [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>&) -> std::optional<ExprId> {
      if (!folds_children(n.kind())) return id;
      return rebuild(id, n);
    };
    // Last operand first: the order in which the folded nodes are interned,
    // which fixes the order of commutative operands.
    const auto operands = [](ExprId, const ExprData& n) {
      return folds_children(n.kind()) ? walk::last_first(n.ids()) : std::vector<ExprId>{};
    };
    const walk::Computed<ExprId> folded = walk::post_order_compute<ExprId>(root, pool_, memo_, fold, operands);
    // A budget stop leaves root as it is: the one caller, subs(), hands the
    // result to the call guard, which reports the refusal instead.
    if (!folded) return root;
    return folded->value_or(root);
  }

 private:
  static bool folds_children(Kind k) {
    switch (k) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
      case Kind::Func:
      case Kind::Predicate:
      case Kind::Piecewise:
        return true;
      default:
        return false;  // leaves, and binders whose operands stay as they are
    }
  }

  ExprId rebuild(ExprId id, const ExprData& n) {
    std::vector<ExprId> folded;
    folded.reserve(n.ids().size());
    bool changed = false;
    for (ExprId c : n.ids()) {
      const ExprId f = memo_.at(c);
      changed |= f != c;
      folded.push_back(f);
    }
    switch (n.kind()) {
      case Kind::Add:
        return changed ? pool_.add(std::move(folded)) : id;
      case Kind::Mul:
        return changed ? pool_.mul(std::move(folded)) : id;
      case Kind::Pow:
        return changed ? pool_.pow(folded[0], folded[1]) : id;
      case Kind::Func:
        return changed ? pool_.func(n.name(), std::move(folded)) : id;
      case Kind::Predicate:
        return fold_predicate(id, n, std::move(folded), changed);
      case Kind::Piecewise:
        return fold_piecewise(n, folded);
      default:
        return id;
    }
  }

  ExprId fold_predicate(ExprId id, const ExprData& n, std::vector<ExprId> args, bool changed) {
    const PredicateKind k = n.predicate_kind();
    uint8_t t;
    switch (k) {
      case PredicateKind::And:
        t = kTrue;
        for (ExprId a : args) {
          t = folded_truth(pool_, a);
          if (t != kTrue) break;
        }
        break;
      case PredicateKind::Or:
        t = kFalse;
        for (ExprId a : args) {
          t = folded_truth(pool_, a);
          if (t != kFalse) break;
        }
        break;
      case PredicateKind::Not: {
        const uint8_t inner = args.size() == 1 ? folded_truth(pool_, args[0]) : kUnknown;
        t = inner == kUnknown ? kUnknown : static_cast<uint8_t>(1 - inner);
        break;
      }
      default:
        t = decide(k, args, pool_, 0);
        break;
    }
    if (t == kTrue) return pool_.pred_true();
    if (t == kFalse) return pool_.pred_false();
    return changed ? pool_.intern(ExprData::predicate(k, IdVec(args))) : id;
  }

  // A branch is taken only when every branch before it is decided false: the
  // first True condition whose predecessors are all False gives its value.
  // A True condition after an undecided one cannot be taken yet; it and
  // everything after it become the default (they can never be reached past
  // it). False branches are dropped.
  ExprId fold_piecewise(const ExprData& n, const std::vector<ExprId>& f) {
    const std::size_t count = n.branch_count();
    std::vector<std::pair<ExprId, ExprId>> kept;
    ExprId fallback = f.back();
    for (std::size_t i = 0; i < count; ++i) {
      const ExprId cond = f[2 * i];
      const ExprId value = f[2 * i + 1];
      const uint8_t t = folded_truth(pool_, cond);
      if (t == kFalse) continue;
      if (t == kTrue) {
        fallback = value;
        break;
      }
      kept.emplace_back(cond, value);
    }
    if (kept.empty()) return fallback;
    return pool_.piecewise(kept, fallback);
  }

  ExprPool& pool_;
  walk::NodeMemo<ExprId> memo_;
};

}  // namespace

CheckedTruth decide_comparison_or_stop(PredicateKind kind, ExprId left, ExprId right, const ExprPool& pool) {
  const ExprData& a = pool.node(left);
  const ExprData& b = pool.node(right);
  if (is_numeric_leaf(a) && is_numeric_leaf(b)) return decide_exact(kind, compare_exact(a, b));
  const CheckedTruth t = decide_by_balls(kind, left, right, pool, 128);
  if (!t || *t != kUnknown) return t;
  return decide_by_balls(kind, left, right, pool, 512);
}

uint8_t decide_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  return decide(kind, args, pool, 0);
}

uint8_t predicate_truth(const ExprPool& pool, ExprId id) { return truth_of(pool, id, 0); }

ExprId fold_decided_predicates(ExprPool& pool, ExprId id) { return Folder(pool).run(id); }

}  // namespace tessaryn::eval_const

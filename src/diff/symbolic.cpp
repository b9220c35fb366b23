// diff_impl::diff: the polynomial road and the rule road.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "diff/poly_path.h"
#include "diff/bottom_up_walk.h"
#include "kernel/id_records.h"
#include "kernel/builtin_names.h"
#include "primitive/primitive.h"
#include "simplify/engine.h"

namespace tessaryn::diff_impl {

namespace {

// A node's raw derivative (plus one; 0: not yet differentiated).
struct DiffRecord {
  uint32_t derivative_plus_one = 0;
};
using DiffMemo = IdRecords<DiffRecord>;
// Operand lists built per node: most nodes have a few operands.
using Ids = absl::InlinedVector<ExprId, 8>;
std::span<const ExprId> span_of(const Ids& ids) { return {ids.data(), ids.size()}; }

// One running rule-road differentiation on this thread. The memo belongs
// to the call that pushed the scope and outlives it: scopes are pushed and
// popped in call order.
struct DiffScope {
  const DiffMemo* memo;
  const ExprPool* pool;
  ExprId var;
};
thread_local std::vector<DiffScope> t_scopes;

// Pops the scope pushed by its constructor, also when unwinding.
class ScopeGuard {
 public:
  ScopeGuard(const DiffMemo* memo, const ExprPool* pool, ExprId var) {
    t_scopes.push_back(DiffScope{memo, pool, var});
  }
  ~ScopeGuard() { t_scopes.pop_back(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
};

// The memo of the innermost running differentiation of the same pool and
// variable, or null.
const DiffMemo* enclosing_memo(const ExprPool* pool, ExprId var) {
  for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
    if (it->pool == pool && it->var == var) return it->memo;
  }
  return nullptr;
}

bool is_numeric_leaf(Kind k) { return k == Kind::Integer || k == Kind::Rational || k == Kind::Float; }

bool is_var_power(const ExprPool& pool, ExprId id, ExprId var) {
  const ExprData& n = pool.node(id);
  return id == var || (n.kind() == Kind::Pow && n.base() == var && pool.kind(n.exp()) == Kind::Integer);
}

// Entry steps 1 to 3: inputs that skip the polynomial test.
bool obviously_rule_road(const ExprPool& pool, ExprId expr, ExprId var) {
  const ExprData& n = pool.node(expr);
  if (expr == var || n.kind() == Kind::Symbol || is_numeric_leaf(n.kind())) return true;
  if (is_var_power(pool, expr, var)) return true;
  if (n.kind() == Kind::Mul) {
    int var_like = 0;
    for (ExprId a : n.args()) {
      if (is_var_power(pool, a, var)) ++var_like;
      else if (!is_numeric_leaf(pool.kind(a))) return false;
    }
    return var_like == 1;
  }
  return false;
}

// A step of the rule road as the road records it: half of a
// RewriteStep's size and trivially copied, so the list doubling as it grows
// moves little memory. The steps become RewriteSteps once, at the end.
struct RoadStep {
  std::string_view rule;
  ExprId before;
  ExprId after;
};

class RuleRoad {
 public:
  RuleRoad(ExprPool& pool, ExprId var, DiffMemo& memo, const DiffMemo* outer, std::vector<RoadStep>& log)
      : pool_(pool), var_(var), memo_(memo), outer_(outer), log_(log) {}

  std::expected<ExprId, DiffError> run(ExprId root);

 private:
  std::optional<ExprId> known(ExprId id) const {
    if (const DiffRecord* r = memo_.find(id); r != nullptr && r->derivative_plus_one != 0) {
      return r->derivative_plus_one - 1;
    }
    if (outer_ != nullptr) {
      if (const DiffRecord* r = outer_->find(id); r != nullptr && r->derivative_plus_one != 0) {
        return r->derivative_plus_one - 1;
      }
    }
    return std::nullopt;
  }
  ExprId d(ExprId id) const { return *known(id); }
  ExprId num(int v) { return pool_.integer_i32(v); }
  // The children to differentiate before the node itself, or an error that
  // the node raises before any child is visited.
  std::expected<void, DiffError> children(ExprId id, std::vector<ExprId>& out);
  // The node's rule, its children done; the raw derivative and the step.
  std::expected<ExprId, DiffError> combine(ExprId id, std::string_view& step);
  std::expected<ExprId, DiffError> registry(const ExprData& n);

  ExprPool& pool_;
  ExprId var_;
  DiffMemo& memo_;
  const DiffMemo* outer_;
  std::vector<RoadStep>& log_;
};

std::expected<void, DiffError> RuleRoad::children(ExprId id, std::vector<ExprId>& out) {
  const ExprData& n = pool_.node(id);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
      for (ExprId a : n.args()) out.push_back(a);
      return {};
    case Kind::Pow: {
      auto r = pool_.as_rational(n.exp());
      if (!r) return std::unexpected(DiffError::NonIntegerExponent{});
      if (!r->is_zero()) out.push_back(n.base());
      return {};
    }
    case Kind::Piecewise:
      for (std::size_t i = 0; i < n.branch_count(); ++i) out.push_back(n.value(i));
      out.push_back(n.default_value());
      return {};
    case Kind::RootSum:
      // A sum over the roots does not depend on its own bound variable.
      if (n.var() == var_) return {};
      // The roots move with the variable when the polynomial depends on
      // it; differentiating the body alone would then be wrong.
      if (pool_.contains_free(n.poly(), var_)) return std::unexpected(DiffError::UnknownFunction{"RootSum"});
      out.push_back(n.body());
      return {};
    default:
      return {};
  }
}

std::expected<ExprId, DiffError> RuleRoad::registry(const ExprData& n) {
  const std::vector<ExprId> args(n.args().begin(), n.args().end());
  const primitive::BuiltinArity arity = primitive::builtin_arity(n.name());
  const PrimitiveRegistry& registry = PrimitiveRegistry::global_unprobed();
  // A count outside the name's range and a name without an entry are an
  // unknown function; an entry without a derivative has no rule.
  if ((arity.known && !arity.admits(args.size())) || !registry.is_registered(n.name()))
    return std::unexpected(DiffError::UnknownFunction{std::string(n.name())});
  // A stop of an argument's differentiation is the stop, not a missing rule.
  CheckedDerivative r = registry.diff_forward_by_name_or_stop(n.name(), args, var_, pool_);
  if (!r) return std::unexpected(DiffError(r.error()));
  if (!*r) return std::unexpected(DiffError::UnknownFunction{std::string(n.name()), true});
  return **r;
}

std::expected<ExprId, DiffError> RuleRoad::combine(ExprId id, std::string_view& step) {
  const ExprData& n = pool_.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      if (id == var_) {
        step = "diff_identity";
        return num(1);
      }
      step = "diff_const";
      return num(0);
    case Kind::Add: {
      step = "sum_rule";
      Ids ds;
      ds.reserve(n.args().size());
      for (ExprId a : n.args()) ds.push_back(d(a));
      return pool_.add(span_of(ds));
    }
    case Kind::Mul: {
      step = "product_rule";
      auto args = n.args();
      Ids ds;
      ds.reserve(args.size());
      for (ExprId a : args) ds.push_back(d(a));
      Ids terms;
      terms.reserve(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args.size() == 1) {
          terms.push_back(ds[i]);
        } else if (args.size() == 2) {
          terms.push_back(pool_.mul({ds[i], args[1 - i]}));
        } else {
          Ids others;
          others.reserve(args.size() - 1);
          for (std::size_t j = 0; j < args.size(); ++j) {
            if (j != i) others.push_back(args[j]);
          }
          ExprId rest = pool_.mul(span_of(others));
          terms.push_back(pool_.mul({ds[i], rest}));
        }
      }
      if (terms.empty()) return num(0);
      if (terms.size() == 1) return terms[0];
      return pool_.add(span_of(terms));
    }
    case Kind::Pow: {
      // An Integer exponent of machine size, the common case, needs no
      // rational arithmetic: c is the exponent node itself (interning makes
      // the node of a value unique) and r - 1 a machine integer.
      int64_t word;
      if (const ExprData& en = pool_.node(n.exp()); en.kind() == Kind::Integer && en.integer_word(word)) {
        const int64_t r = word;
        if (r == 0) {
          step = "power_rule_n0";
          return num(0);
        }
        const ExprId b = n.base();
        if (r == 1) {
          step = "power_rule_n1";
          return d(b);
        }
        if (r != std::numeric_limits<int64_t>::min()) {
          step = "power_rule";
          const ExprId db = d(b);
          const ExprId c = n.exp();
          const ExprId p = r - 1 == 1 ? b : pool_.pow(b, pool_.integer_i64(r - 1));
          if (pool_.is_small_integer(db, 1)) return pool_.mul({c, p});
          return pool_.mul({c, p, db});
        }
      }
      Rational r = *pool_.as_rational(n.exp());
      if (r.is_zero()) {
        step = "power_rule_n0";
        return num(0);
      }
      const ExprId b = n.base();
      if (mpq_cmp_ui(r.get(), 1, 1) == 0) {
        step = "power_rule_n1";
        return d(b);
      }
      step = "power_rule";
      const ExprId db = d(b);
      ExprId c = pool_.rational_from_mpq(r.get());
      Rational rm1 = r - Rational(1, 1);
      ExprId p;
      if (mpq_cmp_ui(rm1.get(), 1, 1) == 0) {
        p = b;
      } else {
        ExprId e = pool_.rational_from_mpq(rm1.get());
        p = pool_.pow(b, e);
      }
      if (pool_.node(db).kind() == Kind::Integer && pool_.node(db).integer() == 1) return pool_.mul({c, p});
      return pool_.mul({c, p, db});
    }
    case Kind::Func: {
      if (n.args().size() == 1) {
        const ExprId a = n.args()[0];
        const ExprId da = d(a);
        const std::string_view name = n.name();
        if (name == "sqrt") {
          step = "diff_sqrt";
          ExprId two = num(2);
          ExprId s = pool_.func("sqrt", {a});
          ExprId den = pool_.mul({two, s});
          return pool_.mul({da, pool_.pow(den, num(-1))});
        }
        if (name == "sin") {
          step = "diff_sin";
          return pool_.mul({pool_.func("cos", {a}), da});
        }
        if (name == "cos") {
          step = "diff_cos";
          ExprId m1 = num(-1);
          ExprId s = pool_.func("sin", {a});
          return pool_.mul({m1, s, da});
        }
        if (name == "exp") {
          step = "diff_exp";
          return pool_.mul({pool_.func("exp", {a}), da});
        }
        if (name == "log") {
          step = "diff_log";
          return pool_.mul({da, pool_.pow(a, num(-1))});
        }
      }
      step = "diff_primitive_registry";
      return registry(n);
    }
    case Kind::Piecewise: {
      step = "diff_piecewise";
      std::vector<std::pair<ExprId, ExprId>> branches;
      branches.reserve(n.branch_count());
      for (std::size_t i = 0; i < n.branch_count(); ++i) branches.emplace_back(n.condition(i), d(n.value(i)));
      return pool_.piecewise(branches, d(n.default_value()));
    }
    case Kind::RootSum:
      if (n.var() == var_) {
        step = "diff_const";
        return num(0);
      }
      step = "diff_root_sum";
      return pool_.root_sum(n.poly(), n.var(), d(n.body()));
    default:  // numbers, predicates, quantifiers, BigO
      step = "diff_const";
      return num(0);
  }
}

std::expected<ExprId, DiffError> RuleRoad::run(ExprId root) {
  auto walked = walk_bottom_up(
      root, [&](ExprId id) { return known(id).has_value(); },
      [&](ExprId id, std::vector<ExprId>& out) { return children(id, out); },
      [&](ExprId id) -> std::expected<void, DiffError> {
        std::string_view step;
        auto r = combine(id, step);
        if (!r) return std::unexpected(r.error());
        memo_.at(id, pool_).derivative_plus_one = *r + 1;
        // Room for a short log at once (a call answered from an enclosing
        // call's memo writes no step and allocates nothing).
        if (log_.capacity() == 0) log_.reserve(16);
        log_.push_back(RoadStep{step, id, *r});
        return {};
      });
  if (!walked) return std::unexpected(walked.error());
  if (*walked) return std::unexpected(DiffError(**walked));
  return d(root);
}

// The road's steps as the log's, with room for as many again: the
// simplifier records about as many steps as the road did (one per node it
// changes), and they follow in the same list.
std::vector<RewriteStep> log_of(const std::vector<RoadStep>& road) {
  std::vector<RewriteStep> steps;
  steps.reserve(std::max<std::size_t>(16, 2 * road.size()));
  for (const RoadStep& s : road) steps.push_back(RewriteStep{s.rule, s.before, s.after, {}});
  return steps;
}

// The simplified derivative, or the stop: one an inner computation left
// pending before the simplifier ran (the checked run answers it), or the
// simplifier's own.
std::expected<Derived, DiffError> finish(std::vector<RewriteStep> steps, ExprId raw, ExprId var, ExprPool& pool) {
  std::expected<Derived, budget::BudgetError> simplified = rules::simplify_or_stop(raw, pool);
  if (!simplified) return std::unexpected(DiffError(simplified.error()));
  // The simplifier's steps follow the road's, in the list that has room for
  // them.
  Derived out = std::move(*simplified);
  steps.insert(steps.end(), std::make_move_iterator(out.log.steps.begin()),
               std::make_move_iterator(out.log.steps.end()));
  out.log.steps = std::move(steps);
  out.log.variable = var;
  return out;
}

}  // namespace

std::expected<Derived, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool) {
  if (!obviously_rule_road(pool, expr, var)) {
    const walk::Computed<DegreeBound> bounded = poly_degree_bound(expr, var, pool);
    if (!bounded) return std::unexpected(DiffError(bounded.error().refusal));
    if (const std::optional<DegreeBound>& bound = *bounded) {
      const uint64_t need = bound->degree == UINT64_MAX ? UINT64_MAX : bound->degree + 1;
      const uint64_t have = bound->nodes > UINT64_MAX / 2 ? UINT64_MAX : 2 * bound->nodes;
      if (have >= need) {
        const std::expected<std::optional<ExprId>, budget::BudgetError> dp = differentiate_polynomial(expr, var, pool);
        if (!dp) return std::unexpected(DiffError(dp.error()));
        if (*dp) {
          std::vector<RewriteStep> steps;
          steps.reserve(16);
          steps.push_back(RewriteStep{"diff_univariate_poly", expr, **dp, {}});
          return finish(std::move(steps), **dp, var, pool);
        }
        // Declined by size: the walk below differentiates the expression.
      }
    }
  }
  const DiffMemo* outer = enclosing_memo(&pool, var);
  DiffMemo memo;
  std::vector<RoadStep> steps;
  std::expected<ExprId, DiffError> raw;
  {
    ScopeGuard scope(&memo, &pool, var);
    RuleRoad road(pool, var, memo, outer, steps);
    raw = road.run(expr);
  }
  if (!raw) return std::unexpected(raw.error());
  return finish(log_of(steps), *raw, var, pool);
}

std::expected<std::optional<ExprId>, budget::BudgetError> simplified_derivative_or_stop(ExprId expr, ExprId var,
                                                                                        ExprPool& pool) {
  auto d = diff(expr, var, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  auto simplified = rules::simplified_or_stop(d->value, pool);
  if (!simplified) return std::unexpected(simplified.error());
  return *simplified;
}

std::optional<std::vector<ExprId>> diff_values(std::span<const ExprId> exprs, ExprId var, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(exprs.size());
  for (ExprId e : exprs) {
    auto d = simplified_derivative_or_stop(e, var, pool);
    if (!d || !*d) return std::nullopt;
    out.push_back(**d);
  }
  return out;
}

}  // namespace tessaryn::diff_impl

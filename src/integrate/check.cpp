#include "integrate/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "diff/diff.h"
#include "kernel/id_hash.h"
#include "simplify/engine.h"

namespace tessaryn::integrate {

bool derivative_identity(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(F, var, pool);
  if (!d) return false;
  const ExprId dv = rules::simplify(d->value, pool).value;
  const ExprId z = rules::simplify(pool.add({dv, pool.mul({pool.integer_i32(-1), f})}), pool).value;
  const ExprData& n = pool.node(z);
  return n.kind() == Kind::Integer && n.integer().is_zero();
}

Agreement sample_agreement(ExprId d, ExprId f, ExprId var, const jit::BindingMap& bindings, const ExprPool& pool) {
  Agreement out;
  for (double x : kSamplePoints) {
    jit::BindingMap b = bindings;
    b.insert_or_assign(var, x);
    jit::MemoTable memo;
    const auto a = jit::eval_f64(d, b, pool, memo);
    jit::MemoTable memo2;
    const auto v = jit::eval_f64(f, b, pool, memo2);
    if (!a || !v || !std::isfinite(*v)) continue;
    if (!std::isfinite(*a) || std::fabs(*a - *v) > 1e-7 * (std::max(std::fabs(*a), std::fabs(*v)) + 1.0)) {
      out.agreed = false;
      return out;
    }
    ++out.compared;
  }
  return out;
}

namespace {
std::optional<ExprId> simplified_derivative(ExprId F, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(F, var, pool);
  if (!d) return std::nullopt;
  return rules::simplify(d->value, pool).value;
}
}  // namespace

void free_symbols_except(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
  // Iterative and memoised: a DAG with shared parts is visited once per node.
  std::unordered_set<ExprId, ExprIdHash> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
        if (id != var && n.name() != kInfinityName && n.name() != kPiName &&
            std::find(out.begin(), out.end(), id) == out.end())
          out.push_back(id);
        break;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
      case Kind::Func:
        for (auto it = n.ids().rbegin(); it != n.ids().rend(); ++it) stack.push_back(*it);
        break;
      default: break;
    }
  }
}

std::array<double, 3> parameter_sample_values(ExprId s, const ExprPool& pool) {
  switch (pool.node(s).domain()) {
    case Domain::Integer: return {-2.0, 1.0, 3.0};
    case Domain::Positive:
    case Domain::NonNegative: return {0.6131, 1.3719, 2.8123};
    default: return {-1.7231, 0.6131, 2.8123};
  }
}

std::vector<std::vector<std::pair<ExprId, double>>> parameter_assignments(const std::vector<ExprId>& extra,
                                                                          const ExprPool& pool, bool distinct) {
  std::vector<std::vector<std::pair<ExprId, double>>> out;
  const std::size_t k = extra.size();
  if (k == 0) return {{}};
  const std::size_t total = k == 1 ? 3 : k == 2 ? 9 : 3;
  for (std::size_t j = 0; j < total; ++j) {
    std::vector<std::pair<ExprId, double>> a;
    // Distinct values: symbol i's values scaled by 1 + 0.0917·i, so no two
    // symbols coincide (a − b stays non-zero).
    auto value = [&](std::size_t i, std::size_t idx) {
      const double v = parameter_sample_values(extra[i], pool)[idx];
      return distinct && pool.node(extra[i]).domain() != Domain::Integer ? v * (1.0 + 0.0917 * static_cast<double>(i)) : v;
    };
    if (k <= 2) {
      a.emplace_back(extra[0], value(0, j % 3));
      if (k == 2) a.emplace_back(extra[1], value(1, (j / 3) % 3));
    } else {
      for (std::size_t i = 0; i < k; ++i) a.emplace_back(extra[i], value(i, (j + i) % 3));
    }
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// d against f under every parameter assignment: numeric when each agrees at
// two or more points.
Verdict bound_agreement(ExprId d, ExprId f, ExprId var, const std::vector<ExprId>& extra, const ExprPool& pool,
                        bool distinct) {
  for (const auto& assignment : parameter_assignments(extra, pool, distinct)) {
    jit::BindingMap b;
    for (const auto& [s, v] : assignment) b.insert_or_assign(s, v);
    const Agreement a = sample_agreement(d, f, var, b, pool);
    if (!a.agreed || a.compared < 2) return Verdict::Failed;
  }
  return Verdict::Numeric;
}

std::vector<ExprId> further_symbols(ExprId F, ExprId f, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> extra;
  free_symbols_except(F, var, pool, extra);
  free_symbols_except(f, var, pool, extra);
  return extra;
}

}  // namespace

Verdict antiderivative_verdict(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  if (derivative_identity(F, f, var, pool)) return Verdict::Exact;
  const auto d = simplified_derivative(F, var, pool);
  if (!d) return Verdict::Failed;
  const Agreement a = sample_agreement(*d, f, var, jit::BindingMap{}, pool);
  if (!a.agreed) return Verdict::Failed;
  if (a.compared >= 2) return Verdict::Numeric;
  // Nothing could be compared with the parameters left unbound (F and f
  // then have no double value): bind them, so parametric integrands are
  // checked as well.
  const std::vector<ExprId> extra = further_symbols(F, f, var, pool);
  if (extra.empty()) return Verdict::Failed;
  return bound_agreement(*d, f, var, extra, pool, true);
}

Verdict check_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  if (derivative_identity(F, f, var, pool)) return Verdict::Exact;
  const std::vector<ExprId> extra = further_symbols(F, f, var, pool);
  if (extra.empty()) return antiderivative_verdict(F, f, var, pool);
  if (extra.size() >= 3) return Verdict::Failed;
  const auto d = simplified_derivative(F, var, pool);
  if (!d) return Verdict::Failed;
  return bound_agreement(*d, f, var, extra, pool, false);
}

}  // namespace tessaryn::integrate

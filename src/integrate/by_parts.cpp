#include "integrate/by_parts.h"
#include "integrate/forms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn::integrate::by_parts {
namespace {

thread_local std::uint32_t t_guard = 0;

struct GuardSet {
  GuardSet() { t_guard = 1; }
  ~GuardSet() { t_guard = 0; }
};

constexpr double kTableA[10] = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411, 4.4507, 5.2903, 6.1013, 7.3331};

// The stop of the chain, as the engine's error (the refusal is also
// recorded, so the engine reports it rather than "no antiderivative by
// parts"); nothing while the budget allows going on.
std::optional<IntegrationError> budget_stop() {
  if (auto s = budget::poll(); !s) return IntegrationError::stopped(s.error());
  return std::nullopt;
}

// The engine's stop error for a refusal met below.
IntegrationError stopped(const budget::BudgetError& refusal) { return IntegrationError::stopped(refusal); }

// simplified_or_stop with the stop as the engine's error.
std::expected<ExprId, IntegrationError> simplified(ExprId e, ExprPool& pool) {
  auto s = rules::simplified_or_stop(e, pool);
  if (!s) return std::unexpected(stopped(s.error()));
  return *s;
}

bool is_name(std::string_view n, std::initializer_list<std::string_view> names) {
  for (auto m : names)
    if (n == m) return true;
  return false;
}

std::expected<bool, budget::BudgetError> is_numeric_zero(ExprId e, const ExprPool& pool) {
  const Kind k = pool.kind(e);
  if (k != Kind::Integer && k != Kind::Rational && k != Kind::Float) return false;
  const auto v = eval::eval_f64_fresh_or_stop(e, {}, pool);
  if (!v) return std::unexpected(v.error());
  return *v && **v == 0.0;
}

std::uint64_t size_of(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func: {
      std::uint64_t s = 0;
      for (ExprId a : d.args()) s += size_of(a, pool) + 1;
      return s;
    }
    case Kind::Pow: return size_of(d.base(), pool) + size_of(d.exp(), pool) + 2;
    default: return 0;
  }
}

// Built from symbols and numbers by sums, products and integer powers: a
// rational function, which the rational-function method integrates exactly
// whatever its size. The budget's stop of the search is the error.
std::expected<bool, budget::BudgetError> is_rational_expr(ExprId e, const ExprPool& pool) {
  // A node that is none of these, or a power with another exponent, makes
  // e no rational function; the search enters sums, products and the bases
  // of integer powers.
  const walk::SearchOutcome other = walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        switch (d.kind()) {
          case Kind::Symbol:
          case Kind::Integer:
          case Kind::Rational:
          case Kind::Add:
          case Kind::Mul: return false;
          case Kind::Pow: return pool.kind(d.exp()) != Kind::Integer;
          default: return true;
        }
      },
      [](ExprId, const ExprData& d) -> std::span<const ExprId> {
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return d.ids();
        if (d.kind() == Kind::Pow) return d.ids().first(1);
        return {};
      });
  if (const budget::BudgetError* stop = other.stop()) return std::unexpected(*stop);
  return other == walk::Search::kAbsent;
}

// Size of the non-numeric part plus one.
std::uint64_t weight(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  const Kind k = d.kind();
  if (k == Kind::Integer || k == Kind::Rational) return 2;
  if (k != Kind::Mul) return size_of(e, pool) + 1;
  std::vector<ExprId> rest;
  for (ExprId a : d.args())
    if (pool.kind(a) != Kind::Integer && pool.kind(a) != Kind::Rational) rest.push_back(a);
  if (rest.empty()) return 2;
  std::uint64_t s = 0;
  if (rest.size() == 1) return size_of(rest[0], pool) + 1;
  for (ExprId a : rest) s += size_of(a, pool) + 1;
  return s + 1;
}

// The engine's antiderivative of e; nothing when the engine finds none, and
// its stop as the error.
ByPartsResult engine_integral(ExprId e, ExprId var, ExprPool& pool) {
  auto r = integrate_nested(e, var, pool);
  if (!r) {
    if (r.error().budget_refusal()) return std::unexpected(r.error());
    return std::optional<ExprId>{};
  }
  return r->value;
}

// g = (p/q)*s for small p/q: the ratio guessed at the points of table A,
// then proved exactly. Agreement at points is no proof: a ratio within the
// guess's tolerance of p/q (1.00000001 beside 1) must not be taken for it.
// The budget's stop of the evaluations, simplifications and zero test is the
// error.
std::expected<std::optional<std::pair<std::int64_t, std::int64_t>>, budget::BudgetError> cycle_ratio(ExprId g, ExprId s,
                                                                                                   ExprId var,
                                                                                                   ExprPool& pool) {
  double r = 0;
  int used = 0;
  for (double x : kTableA) {
    jit::BindingMap b;
    b.insert_or_assign(var, x);
    const auto gc = eval::eval_f64_fresh_or_stop(g, b, pool);
    if (!gc) return std::unexpected(gc.error());
    const auto sc = eval::eval_f64_fresh_or_stop(s, b, pool);
    if (!sc) return std::unexpected(sc.error());
    const std::optional<double> &gv = *gc, &sv = *sc;
    if (!gv || !sv) return std::nullopt;
    if (!std::isfinite(*gv) || !std::isfinite(*sv) || std::abs(*sv) < 1e-9) continue;
    const double q = *gv / *sv;
    if (used == 0) r = q;
    else if (std::abs(q - r) > (std::abs(r) + 1) * 1e-9) return std::nullopt;
    ++used;
  }
  if (used < 2 || !std::isfinite(r)) return std::nullopt;
  std::int64_t p = 0, q = 0;
  for (std::int64_t d = 1; d <= 12; ++d) {
    const double t = static_cast<double>(d) * r;
    const double n = std::round(t);  // halves away from zero
    if (std::abs(n) <= 144 && std::abs(t - n) < 1e-8) {
      p = static_cast<std::int64_t>(n);
      q = d;
      break;
    }
  }
  if (q == 0 || p == 0) return std::nullopt;
  const std::int64_t gcd = std::gcd(p, q);
  p /= gcd;
  q /= gcd;
  const ExprId d = pool.add({g, pool.mul({pool.integer_i32(-1), pool.rational_i64_pair(p, q), s})});
  const std::pair<std::int64_t, std::int64_t> ratio{p, q};
  const auto ds = rules::simplified_or_stop(d, pool);
  if (!ds) return std::unexpected(ds.error());
  const auto zero_simplified = is_numeric_zero(*ds, pool);
  if (!zero_simplified) return std::unexpected(zero_simplified.error());
  if (*zero_simplified) return ratio;
  const auto de = simplify::simplify_expanded_or_stop(d, pool);
  if (!de) return std::unexpected(de.error());
  const auto zero_expanded = is_numeric_zero(de->value, pool);
  if (!zero_expanded) return std::unexpected(zero_expanded.error());
  if (*zero_expanded) return ratio;
  const zero_test::CheckedVerdict zero = zero_test::check_zero(pool, d);
  if (!zero) return std::unexpected(zero.error());
  if (*zero == zero_test::ZeroVerdict::Zero) return ratio;
  return std::nullopt;
}

}  // namespace

std::expected<std::uint8_t, budget::BudgetError> factor_priority_or_stop(ExprId root, ExprId var,
                                                                        const ExprPool& pool) {
  // Post-order with a memo: a node shared many times in the DAG is
  // classified once. A sum or product takes the least priority of its
  // operands that depend on var (2 when none does); a power the priority of
  // its base; sqrt that of its argument.
  // The priority of a node that needs no operand, or the operands it takes
  // its priority from.
  auto direct = [&](ExprId e, std::vector<ExprId>& from) -> std::optional<std::uint8_t> {
    if (pool.is_arithmetic_free_of(e, var)) return 2;
    const ExprData& d = pool.node(e);
    switch (d.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: return 2;
      case Kind::Add:
      case Kind::Mul:
        for (ExprId a : d.args())
          if (!pool.is_arithmetic_free_of(a, var)) from.push_back(a);
        if (from.empty()) return 2;
        return std::nullopt;
      case Kind::Pow:
        if (pool.is_arithmetic_free_of(d.base(), var)) return 4;
        from.push_back(d.base());
        return std::nullopt;
      case Kind::Func: {
        const std::string_view n = d.name();
        if (n == "log") return 0;
        if (is_name(n, {"atan", "asin", "acos", "acot", "asec", "acsc", "asinh", "acosh", "atanh"})) return 1;
        if (n == "sqrt") {
          if (d.args().empty()) return 2;
          from.push_back(d.args()[0]);
          return std::nullopt;
        }
        if (is_name(n, {"sin", "cos", "tan", "sec", "csc", "cot", "sinh", "cosh", "tanh", "coth"})) return 3;
        if (n == "exp") return 4;
        return 5;
      }
      default: return 5;
    }
  };
  // Each node is read once: its priority, or the operands it takes its
  // priority from.
  struct Reading {
    std::optional<std::uint8_t> direct;
    std::vector<ExprId> from;
  };
  walk::NodeMemo<Reading> read;
  auto reading = [&](ExprId id) -> const Reading& {
    auto [it, fresh] = read.try_emplace(id);
    if (fresh) it->second.direct = direct(id, it->second.from);
    return it->second;
  };
  const auto priority = walk::post_order_compute<std::uint8_t>(
      root, pool,
      [&](ExprId id, const ExprData&, const walk::NodeMemo<std::uint8_t>& done) -> std::optional<std::uint8_t> {
        const Reading& r = reading(id);
        if (r.direct) return *r.direct;
        std::uint8_t best = 5;
        for (ExprId a : r.from) best = std::min(best, done.at(a));
        return best;
      },
      [&](ExprId id, const ExprData&) { return reading(id).from; });
  if (!priority) return std::unexpected(priority.error().refusal);
  return priority->value_or(5);
}

std::uint8_t factor_priority(ExprId root, ExprId var, const ExprPool& pool) {
  // The lowest priority when the budget stops the walk (the refusal is in
  // the pending slot).
  return factor_priority_or_stop(root, var, pool).value_or(5);
}

namespace {

// The candidates with the priorities that `priority` answers (a stop of it
// is the error).
template <class Priority>
std::expected<std::vector<ByPartsCandidate>, budget::BudgetError> candidates_by(ExprId e, ExprId var, ExprPool& pool,
                                                                               Priority priority) {
  std::vector<ByPartsCandidate> out;
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Mul) {
    std::vector<ExprId> dep, fre;
    for (ExprId a : d.args()) (pool.is_arithmetic_free_of(a, var) ? fre : dep).push_back(a);
    if (dep.size() >= 2) {
      for (std::size_t i = 0; i < dep.size(); ++i) {
        std::vector<ExprId> rest = fre;
        for (std::size_t j = 0; j < dep.size(); ++j)
          if (j != i) rest.push_back(dep[j]);
        const std::expected<std::uint8_t, budget::BudgetError> p = priority(dep[i]);
        if (!p) return std::unexpected(p.error());
        out.push_back({dep[i], build::product_of(rest, pool), *p, 0});
      }
    }
  }
  if (out.empty()) {
    const std::expected<std::uint8_t, budget::BudgetError> p = priority(e);
    if (!p) return std::unexpected(p.error());
    out.push_back({e, pool.integer_i32(1), *p, 1});
  }
  std::stable_sort(out.begin(), out.end(), [](const ByPartsCandidate& a, const ByPartsCandidate& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.whole < b.whole;
  });
  return out;
}

}  // namespace

std::expected<std::vector<ByPartsCandidate>, budget::BudgetError> candidates_or_stop(ExprId e, ExprId var,
                                                                                    ExprPool& pool) {
  return candidates_by(e, var, pool, [&](ExprId u) { return factor_priority_or_stop(u, var, pool); });
}

std::vector<ByPartsCandidate> candidates(ExprId e, ExprId var, ExprPool& pool) {
  return *candidates_by(e, var, pool, [&](ExprId u) -> std::expected<std::uint8_t, budget::BudgetError> {
    return factor_priority(u, var, pool);
  });
}

// A smaller antiderivative of dv among the equivalent forms of v (at most
// three passes): a form replaces the best so far when it is strictly smaller
// and still differentiates back to dv.
std::expected<ExprId, budget::BudgetError> smaller_v_or_stop(ExprId v, ExprId dv, ExprId var, ExprPool& pool) {
  ExprId best = v, c = v;
  for (int pass = 0; pass < 3; ++pass) {
    const ExprId before = best;
    const auto checked = antiderivative_forms_or_stop(c, var, pool);
    if (!checked) return std::unexpected(checked.error());
    const std::vector<ExprId>& forms = *checked;
    ExprId small = forms.front();
    for (ExprId f : forms)
      if (size_of(f, pool) < size_of(small, pool)) small = f;
    for (ExprId f : forms) {
      if (f == best || size_of(f, pool) >= size_of(best, pool)) continue;
      const auto verdict = antiderivative_verdict_or_stop(f, dv, var, pool);
      if (!verdict) return std::unexpected(verdict.error());
      if (*verdict != Verdict::Failed) best = f;
    }
    if (best == before && small == c) break;
    c = small;
  }
  return best;
}

ExprId smaller_v(ExprId v, ExprId dv, ExprId var, ExprPool& pool) {
  ExprId best = v, c = v;
  for (int pass = 0; pass < 3; ++pass) {
    const ExprId before = best;
    const std::vector<ExprId> forms = antiderivative_forms(c, var, pool);
    ExprId small = forms.front();
    for (ExprId f : forms)
      if (size_of(f, pool) < size_of(small, pool)) small = f;
    for (ExprId f : forms)
      if (f != best && size_of(f, pool) < size_of(best, pool) &&
          antiderivative_verdict(f, dv, var, pool) != Verdict::Failed)
        best = f;
    if (best == before && small == c) break;
    c = small;
  }
  return best;
}

ByPartsResult run_by_parts(ExprId s, const ByPartsCandidate& first, ExprId var, ExprPool& pool) {
  ExprId R = pool.integer_i32(0);
  std::int64_t c = -1;
  ExprId h = s;
  std::vector<ExprId> visited{s};
  ByPartsCandidate cand = first;
  for (int step = 0;;) {
    if (auto e = budget_stop()) return std::unexpected(*e);
    ExprId v = var;
    if (!pool.is_integer_one(cand.dv)) {
      ByPartsResult iv = engine_integral(cand.dv, var, pool);
      if (!iv || !*iv) return iv;
      const auto ivs = simplified(**iv, pool);
      if (!ivs) return std::unexpected(ivs.error());
      const auto smaller = smaller_v_or_stop(*ivs, cand.dv, var, pool);
      if (!smaller) return std::unexpected(stopped(smaller.error()));
      v = *smaller;
    }
    auto du = diff_impl::diff(cand.u, var, pool);
    if (!du) {
      if (const budget::BudgetError* stop = du.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
      return std::optional<ExprId>{};
    }
    const auto dus = simplified(du->value, pool);
    if (!dus) return std::unexpected(dus.error());
    const auto uv = simplified(pool.mul({cand.u, v}), pool);
    if (!uv) return std::unexpected(uv.error());
    const ExprId gm = pool.mul({v, *dus});
    const auto gs = simplified(gm, pool);
    if (!gs) return std::unexpected(gs.error());
    const ExprId g = *gs;
    const double a = static_cast<double>(weight(g, pool)), b = static_cast<double>(weight(h, pool));
    if (a > 1.6 * b && !(step == 0 && cand.whole == 1)) {
      const auto rational = is_rational_expr(g, pool);
      if (!rational) return std::unexpected(stopped(rational.error()));
      if (!*rational) return std::optional<ExprId>{};
    }
    const auto Rs = simplified(pool.add({R, pool.mul({pool.integer_i64(-c), *uv})}), pool);
    if (!Rs) return std::unexpected(Rs.error());
    R = *Rs;
    ++step;
    // Forms of the next integrand: as simplified, expanded, like terms
    // collected, square roots merged.
    const auto checked_forms = next_integrand_forms_or_stop(g, gm, var, pool);
    if (!checked_forms) return std::unexpected(stopped(checked_forms.error()));
    const std::vector<ExprId>& forms = *checked_forms;
    for (ExprId f : forms) {
      if (auto e = budget_stop()) return std::unexpected(*e);
      ByPartsResult I = engine_integral(f, var, pool);
      if (!I) return I;
      if (*I) return simplified(pool.add({R, pool.mul({pool.integer_i64(c), **I})}), pool);
    }
    for (ExprId f : forms) {
      auto terms = pool.sum_operands(f);
      if (!terms) continue;
      std::vector<ExprId> parts;
      bool ok = true;
      for (ExprId t : *terms) {
        if (auto e = budget_stop()) return std::unexpected(*e);
        ByPartsResult I = engine_integral(t, var, pool);
        if (!I) return I;
        if (!*I) { ok = false; break; }
        parts.push_back(**I);
      }
      if (ok) return simplified(pool.add({R, pool.mul({pool.integer_i64(c), pool.add(parts)})}), pool);
    }
    const auto ratio = cycle_ratio(g, s, var, pool);
    if (!ratio) return std::unexpected(stopped(ratio.error()));
    if (const auto& r = *ratio) {
      // F = R + c*(p/q)*F, so F = R * q/(q - c*p).
      const std::int64_t den = r->second - c * r->first;
      if (den == 0) return std::optional<ExprId>{};
      std::int64_t kn = r->second, kd = den;
      if (kd < 0) { kn = -kn; kd = -kd; }
      return simplified(pool.mul({pool.rational_i64_pair(kn, kd), R}), pool);
    }
    for (ExprId w : visited)
      if (w == g) return std::optional<ExprId>{};
    visited.push_back(g);
    const auto next = candidates_or_stop(g, var, pool);
    if (!next) return std::unexpected(stopped(next.error()));
    cand = next->front();
    h = g;
    c = -c;
    if (step >= 3) return std::optional<ExprId>{};
  }
}

ByPartsResult integrate_by_parts(ExprId f, ExprId var, ExprPool& pool, std::vector<RewriteStep>& steps) {
  if (t_guard != 0) return std::optional<ExprId>{};
  GuardSet guard;
  if (f == var || pool.is_arithmetic_free_of(f, var)) return std::optional<ExprId>{};
  const auto s = simplified(f, pool);
  if (!s) return std::unexpected(s.error());
  const auto listed = candidates_or_stop(*s, var, pool);
  if (!listed) return std::unexpected(stopped(listed.error()));
  for (const ByPartsCandidate& cand : *listed) {
    if (auto e = budget_stop()) return std::unexpected(*e);
    ByPartsResult F = run_by_parts(*s, cand, var, pool);
    if (!F) return F;
    if (!*F) continue;
    // The check answers the budget's stop met in its simplifications or its
    // sampling: the stop, not an unchecked answer or nothing.
    const auto verdict = antiderivative_verdict_or_stop(**F, f, var, pool);
    if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
    if (*verdict != Verdict::Failed) {
      steps.push_back(RewriteStep{"int_by_parts", f, **F, {}});
      return F;
    }
  }
  return std::optional<ExprId>{};
}

std::optional<IntegralResult> method(ExprId expr, ExprId var, ExprPool& pool) {
  std::vector<RewriteStep> steps;
  ByPartsResult F = integrate_by_parts(expr, var, pool, steps);
  if (!F) return IntegralResult(std::unexpected(F.error()));
  if (!*F) return std::nullopt;
  Derived d;
  d.log.steps = std::move(steps);
  d.value = **F;
  return IntegralResult(std::move(d));
}

}  // namespace tessaryn::integrate::by_parts

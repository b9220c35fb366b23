// The engine method of the tower integrators.
#include <algorithm>
#include <optional>
#include <vector>

#include "integrate/tower/common.h"
#include "integrate/tower/exp_algebraic.h"
#include "integrate/tower/radical_tower.h"

namespace tessaryn::tower_integrate {

bool is_risch_class(ExprId f, ExprId x, ExprPool& pool) {
  return exp_case::is_exp_risch_class(f, x, pool) || log_case::is_log_risch_class(f, x, pool) ||
         tower_integrate::find_single_radical(f, x, pool).has_value();
}

namespace {

using RischEntry = RischCaseOutcome (*)(ExprId f, ExprId x, ExprPool& pool);

// The radical entry cases, tried in this order before the level integrators;
// the first answer other than NotApplicable decides.
constexpr RischEntry kRadicalEntries[] = {
    &tower_integrate::integrate_radical_over_transcendental,
    &tower_integrate::integrate_exp_times_radical,
    &exp_algebraic::integrate_exp_of_algebraic,
    &radical_subst::integrate_radical_over_exp,
    &radical_subst::integrate_radical_over_log,
};

// The radicands whose radical entry cases have declined in an enclosing call
// that is still running its level integrator. The level integrators (and the
// by-parts steps inside them) hand pieces of the same radical integrand back
// to the engine, level after level; running the radical cases again on every
// piece repeats the same failed ansatz at each nesting level (tens of seconds
// for a radicand that is negative where the check samples). A nested
// integrand over such a radicand goes straight to the level integrators.
// The radicands are compared in the tower's normal form (the rewrites in
// between may write the same radicand differently).
thread_local std::vector<tower_integrate::Radical> t_declined_radicals;

struct DeclinedRadical {
  bool pushed = false;
  explicit DeclinedRadical(const std::optional<tower_integrate::Radical>& r) {
    if (!r) return;
    t_declined_radicals.push_back(*r);
    pushed = true;
  }
  ~DeclinedRadical() {
    if (pushed) t_declined_radicals.pop_back();
  }
  DeclinedRadical(const DeclinedRadical&) = delete;
  DeclinedRadical& operator=(const DeclinedRadical&) = delete;
};

// The single radical of f with its radicand in the tower's normal form.
std::optional<tower_integrate::Radical> normal_radical(ExprId f, ExprId x, ExprPool& pool) {
  auto rad = tower_integrate::find_single_radical(f, x, pool);
  if (!rad) return std::nullopt;
  if (auto t = tower_integrate::radicand_tower(rad->radicand, x, pool))
    if (auto rt = tower_integrate::expr_to_texpr(rad->radicand, *t, x, pool))
      rad->radicand = tower_integrate::texpr_to_expr(*rt, x, t->theta, pool);
  return rad;
}

bool declined_outside(const tower_integrate::Radical& r) {
  return std::find(t_declined_radicals.begin(), t_declined_radicals.end(), r) != t_declined_radicals.end();
}

}  // namespace

std::optional<integrate::IntegralResult> candidates(ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<tower_integrate::Radical> radical = normal_radical(f, x, pool);
  const bool skip_radical = radical && declined_outside(*radical);
  for (RischEntry entry : kRadicalEntries) {
    if (skip_radical) break;
    RischCaseOutcome o = entry(f, x, pool);
    if (o.kind == RischCaseOutcome::Kind::NotApplicable) continue;
    if (o.kind == RischCaseOutcome::Kind::Failed) return std::unexpected(*o.error);
    Derived d;
    d.log.steps = std::move(o.steps);
    d.value = o.value;
    return d;
  }
  const auto top = risch::top_level(f, x, pool);
  if (!top) return std::unexpected(integrate::IntegrationError::stopped(top.error()));
  const std::optional<TowerLevel>& level = *top;
  if (!level) return std::nullopt;
  const DeclinedRadical declined(skip_radical ? std::nullopt : radical);
  std::vector<RewriteStep> log;
  LevelResult r = level->is_log ? integrate_log_tower(f, *level, x, pool, log)
                                : integrate_exp_tower(f, *level, x, pool, log);
  if (!r) return std::unexpected(r.error());
  Derived d;
  d.log.steps = std::move(log);
  d.value = *r;
  return d;
}

void install() noexcept { integrate::install_risch(&is_risch_class, &candidates); }

}  // namespace tessaryn::tower_integrate

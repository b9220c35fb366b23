// The engine method of the tower integrators.
#include "integrate/tower/common.h"
#include "integrate/tower/exp_algebraic.h"
#include "integrate/tower/radical_tower.h"

namespace tessaryn::tower_method {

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
};

}  // namespace

std::optional<integrate::IntegralResult> candidates(ExprId f, ExprId x, ExprPool& pool) {
  for (RischEntry entry : kRadicalEntries) {
    RischCaseOutcome o = entry(f, x, pool);
    if (o.kind == RischCaseOutcome::Kind::NotApplicable) continue;
    if (o.kind == RischCaseOutcome::Kind::Failed) return std::unexpected(*o.error);
    Derived d;
    d.log.steps = std::move(o.steps);
    d.value = o.value;
    return d;
  }
  auto level = risch::top_level(f, x, pool);
  if (!level) return std::nullopt;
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

}  // namespace tessaryn::tower_method

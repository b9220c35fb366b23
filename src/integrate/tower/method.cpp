// The engine method of the tower integrators.
#include <algorithm>
#include <optional>
#include <vector>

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

// The radicands whose radical entry cases have declined in an enclosing call
// that is still running its level integrator. The level integrators (and the
// by-parts steps inside them) hand pieces of the same radical integrand back
// to the engine, level after level; running the radical cases again on every
// piece repeats the same failed ansatz at each nesting level (tens of seconds
// for a radicand that is negative where the check samples). A nested
// integrand over such a radicand goes straight to the level integrators.
thread_local std::vector<ExprId> t_declined_radicands;

struct DeclinedRadicand {
  bool pushed = false;
  explicit DeclinedRadicand(std::optional<ExprId> r) {
    if (!r) return;
    t_declined_radicands.push_back(*r);
    pushed = true;
  }
  ~DeclinedRadicand() {
    if (pushed) t_declined_radicands.pop_back();
  }
  DeclinedRadicand(const DeclinedRadicand&) = delete;
  DeclinedRadicand& operator=(const DeclinedRadicand&) = delete;
};

bool radicand_declined_outside(ExprId r) {
  return std::find(t_declined_radicands.begin(), t_declined_radicands.end(), r) != t_declined_radicands.end();
}

}  // namespace

std::optional<integrate::IntegralResult> candidates(ExprId f, ExprId x, ExprPool& pool) {
  std::optional<ExprId> radicand;
  if (auto rad = tower_integrate::find_single_radical(f, x, pool)) radicand = rad->radicand;
  const bool skip_radical = radicand && radicand_declined_outside(*radicand);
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
  auto level = risch::top_level(f, x, pool);
  if (!level) return std::nullopt;
  const DeclinedRadicand declined(skip_radical ? std::nullopt : radicand);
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

// The engine method of the tower integrators.
#include "integrate/tower/common.h"

namespace tessaryn::tower_method {

bool is_risch_class(ExprId f, ExprId x, ExprPool& pool) {
  return exp_case::is_exp_risch_class(f, x, pool) || log_case::is_log_risch_class(f, x, pool) ||
         tower_integrate::find_single_radical(f, x, pool).has_value();
}

std::optional<integrate::IntegralResult> candidates(ExprId f, ExprId x, ExprPool& pool) {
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

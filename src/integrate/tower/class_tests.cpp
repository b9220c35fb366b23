// The syntactic tests that route an integrand to the tower integrators, and
// the detection of a single radical over the tower.
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"

namespace tessaryn {

using namespace tower_detail;

namespace {

bool is_exp_node(const ExprData& d) { return d.kind() == Kind::Func && d.name() == "exp" && d.args().size() == 1; }
bool is_log_factor(const ExprData& d) { return d.kind() == Kind::Func && d.name() == "log" && d.args().size() == 1; }

bool linear_or_constant(ExprId a, ExprId x, const ExprPool& pool) {
  auto deg = rational_rde::expr_degree(a, x, pool);
  return deg.ok && deg.degree <= 1;
}

}  // namespace

namespace exp_case {

bool has_radical_in(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul:
      for (ExprId a : d.args())
        if (has_radical_in(a, x, pool)) return true;
      return false;
    case Kind::Func:
      return d.name() == "sqrt" && d.args().size() == 1 && pool.contains_free(d.args()[0], x);
    case Kind::Pow:
      if (pool.kind(d.exp()) == Kind::Rational) return pool.contains_free(d.base(), x);
      return has_radical_in(d.base(), x, pool);
    default: return false;
  }
}

bool is_exp_risch_class(ExprId e, ExprId x, ExprPool& pool) {
  const ExprData d = pool.get(e);
  switch (d.kind()) {
    case Kind::Add:
      for (ExprId a : d.args())
        if (is_exp_risch_class(a, x, pool)) return true;
      return false;
    case Kind::Pow: {
      if (auto fs = tower::distribute_power(e, pool)) return is_exp_risch_class(pool.mul(*fs), x, pool);
      return is_exp_risch_class(d.base(), x, pool) || is_exp_risch_class(d.exp(), x, pool);
    }
    case Kind::Func:
      if (!is_exp_node(d)) return false;
      if (!pool.contains_free(d.args()[0], x)) return false;
      return !linear_or_constant(d.args()[0], x, pool);
    case Kind::Mul: {
      bool hard = false, lin = false, ex = false, hasx = false, neg = false;
      std::uint32_t g = 0;
      for (ExprId f : d.args()) {
        const ExprData& fd = pool.node(f);
        if (is_exp_node(fd)) {
          const ExprId a = fd.args()[0];
          if (!pool.contains_free(a, x)) continue;
          if (linear_or_constant(a, x, pool)) {
            lin = true;
            if (a == x) ex = true;
          } else {
            hard = true;
          }
          continue;
        }
        if (f == x) hasx = true;
        auto deg = rational_rde::expr_degree(f, x, pool);
        if (deg.ok) {
          g = std::max(g, deg.degree);
        } else if (fd.kind() == Kind::Pow) {
          auto k = alg_tower::eval_small_int(fd.exp(), pool, 8);
          if (k && *k < 0 && pool.contains_free(fd.base(), x)) neg = true;
        }
      }
      if (hard) return true;
      if (lin && g > 1) return true;
      if (lin && g == 1) return neg || !(ex && hasx);
      if (lin && g == 0 && neg) return true;
      for (ExprId f : d.args()) {
        if (has_radical_in(f, x, pool)) {
          if (lin) return true;
          break;
        }
      }
      for (ExprId f : d.args())
        if (is_exp_risch_class(f, x, pool)) return true;
      return false;
    }
    default: return false;
  }
}

}  // namespace exp_case

namespace log_case {

bool is_log_risch_class(ExprId e, ExprId x, ExprPool& pool) {
  const ExprData d = pool.get(e);
  switch (d.kind()) {
    case Kind::Pow: {
      if (is_log_factor(pool.node(d.base()))) {
        auto k = alg_tower::eval_small_int(d.exp(), pool, 8);
        if (k && *k > 1) return true;
      }
      if (auto fs = tower::distribute_power(e, pool)) {
        for (ExprId f : *fs)
          if (is_log_risch_class(f, x, pool)) return true;
        return false;
      }
      return is_log_risch_class(d.base(), x, pool) || is_log_risch_class(d.exp(), x, pool);
    }
    case Kind::Mul: {
      bool has_log = false;
      for (ExprId f : d.args())
        if (is_log_factor(pool.node(f))) has_log = true;
      bool stopped = false;
      for (ExprId f : d.args()) {
        if (!pool.contains_free(f, x)) continue;
        if (!is_log_factor(pool.node(f))) {
          stopped = true;
          break;
        }
      }
      if (stopped && has_log) return true;
      for (ExprId f : d.args())
        if (is_log_risch_class(f, x, pool)) return true;
      return false;
    }
    case Kind::Add:
      for (ExprId a : d.args())
        if (is_log_risch_class(a, x, pool)) return true;
      return false;
    default: return false;
  }
}

}  // namespace log_case

namespace tower_integrate {

bool is_radicand_over_tower(ExprId x, ExprId a, const ExprPool& pool) {
  return pool.contains_free(a, x) && has_generators(a, x, pool);
}

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  // A power whose denominator is beyond 64 bits is entered, not recorded.
  tower_detail::for_each_radical(
      e, pool, [&](ExprId a) { return is_radicand_over_tower(x, a, pool); },
      [&](const Integer& q, ExprId a) {
        if (!q.fits_i64() || q.to_i64() <= 1) return false;
        out.push_back({static_cast<std::uint64_t>(q.to_i64()), a});
        return true;
      });
}

std::optional<Radical> find_single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Radical> all;
  collect_radicals(f, x, pool, all);
  std::vector<Radical> distinct;
  for (const Radical& r : all)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

}  // namespace tower_integrate

}  // namespace tessaryn

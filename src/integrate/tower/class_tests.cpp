// The syntactic tests that route an integrand to the tower integrators, and
// the detection of a single radical over the tower.
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "integrate/risch/expr_poly.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"
#include "kernel/id_hash.h"

namespace tessaryn {

using namespace tower_integrate::detail;

namespace {

bool is_exp_node(const ExprData& d) { return d.kind() == Kind::Func && d.name() == "exp" && d.args().size() == 1; }
bool is_log_factor(const ExprData& d) { return d.kind() == Kind::Func && d.name() == "log" && d.args().size() == 1; }

// What an "any of" walk learns at one node: its answer, or the operands
// whose answers, or-ed left to right, give it.
struct AnyStep {
  std::optional<bool> value;
  std::vector<ExprId> operands;
};
inline AnyStep answer(bool v) { return AnyStep{v, {}}; }
inline AnyStep any_of(std::vector<ExprId> ops) { return AnyStep{std::nullopt, std::move(ops)}; }

// An "any of" walk over a shared DAG on an explicit stack: each node is
// stepped once (the memo lives as long as the walker, so several roots may
// share it), and the operands after the first true one are not visited.
template <class StepFn>
class AnyWalk {
 public:
  explicit AnyWalk(StepFn step) : step_(std::move(step)) {}

  // Written out: the memo is shared by the roots of one walker, and a step
  // may intern nodes, in the order the operands are met.
  bool operator()(ExprId root) {
    if (auto it = memo_.find(root); it != memo_.end()) return it->second;
    struct Frame {
      ExprId id;
      std::vector<ExprId> operands;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](ExprId e) {
      AnyStep s = step_(e);
      if (s.value) memo_.emplace(e, *s.value);
      else stack.push_back(Frame{e, std::move(s.operands)});
    };
    open(root);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.operands.size()) {
        memo_.emplace(f.id, false);
        stack.pop_back();
        continue;
      }
      const ExprId c = f.operands[f.next];
      if (auto it = memo_.find(c); it != memo_.end()) {
        if (it->second) {
          memo_.emplace(f.id, true);
          stack.pop_back();
        } else {
          ++f.next;
        }
        continue;
      }
      open(c);  // may push: f is not used after this
    }
    return memo_.at(root);
  }

 private:
  StepFn step_;
  std::unordered_map<ExprId, bool, ExprIdHash> memo_;
};

// The degree of a polynomial in x with x-free coefficients, memoised over
// the DAG for the walks below.
class DegreeMemo {
 public:
  DegreeMemo(ExprId x, const ExprPool& pool) : x_(x), pool_(pool) {}
  rational_rde::ExprDegree operator()(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    return memo_.emplace(e, rational_rde::expr_degree(e, x_, pool_)).first->second;
  }

 private:
  ExprId x_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, rational_rde::ExprDegree, ExprIdHash> memo_;
};

auto radical_walk(ExprId x, const ExprPool& pool) {
  return AnyWalk([x, &pool](ExprId e) -> AnyStep {
    const ExprData& d = pool.node(e);
    switch (d.kind()) {
      case Kind::Add:
      case Kind::Mul: return any_of(std::vector<ExprId>(d.args().begin(), d.args().end()));
      case Kind::Func: return answer(d.name() == "sqrt" && d.args().size() == 1 && pool.contains_free(d.args()[0], x));
      case Kind::Pow:
        if (pool.kind(d.exp()) == Kind::Rational) return answer(pool.contains_free(d.base(), x));
        return any_of({d.base()});
      default: return answer(false);
    }
  });
}

}  // namespace

namespace exp_case {

bool has_radical_in(ExprId e, ExprId x, const ExprPool& pool) { return radical_walk(x, pool)(e); }

bool is_exp_risch_class(ExprId root, ExprId x, ExprPool& pool) {
  auto radical = radical_walk(x, pool);
  DegreeMemo degree(x, pool);
  auto linear_or_constant = [&](ExprId a) {
    auto deg = degree(a);
    return deg.ok && deg.degree <= 1;
  };
  AnyWalk walk([&](ExprId e) -> AnyStep {
    // A copy: distribute_power and mul may grow the pool.
    const ExprData d = pool.get(e);
    switch (d.kind()) {
      case Kind::Add: return any_of(std::vector<ExprId>(d.args().begin(), d.args().end()));
      case Kind::Pow:
        if (auto fs = tower::distribute_power(e, pool)) return any_of({pool.mul(*fs)});
        return any_of({d.base(), d.exp()});
      case Kind::Func:
        if (!is_exp_node(d)) return answer(false);
        if (!pool.contains_free(d.args()[0], x)) return answer(false);
        return answer(!linear_or_constant(d.args()[0]));
      case Kind::Mul: {
        bool hard = false, lin = false, ex = false, hasx = false, neg = false;
        std::uint32_t g = 0;
        for (ExprId f : d.args()) {
          const ExprData& fd = pool.node(f);
          if (is_exp_node(fd)) {
            const ExprId a = fd.args()[0];
            if (!pool.contains_free(a, x)) continue;
            if (linear_or_constant(a)) {
              lin = true;
              if (a == x) ex = true;
            } else {
              hard = true;
            }
            continue;
          }
          if (f == x) hasx = true;
          auto deg = degree(f);
          if (deg.ok) {
            g = std::max(g, deg.degree);
          } else if (fd.kind() == Kind::Pow) {
            auto k = alg_tower::eval_small_int(fd.exp(), pool, 8);
            if (k && *k < 0 && pool.contains_free(fd.base(), x)) neg = true;
          }
        }
        if (hard) return answer(true);
        if (lin && g > 1) return answer(true);
        if (lin && g == 1) return answer(neg || !(ex && hasx));
        if (lin && g == 0 && neg) return answer(true);
        for (ExprId f : d.args()) {
          if (radical(f)) {
            if (lin) return answer(true);
            break;
          }
        }
        return any_of(std::vector<ExprId>(d.args().begin(), d.args().end()));
      }
      default: return answer(false);
    }
  });
  return walk(root);
}

}  // namespace exp_case

namespace log_case {

bool is_log_risch_class(ExprId root, ExprId x, ExprPool& pool) {
  AnyWalk walk([&](ExprId e) -> AnyStep {
    const ExprData d = pool.get(e);
    switch (d.kind()) {
      case Kind::Pow: {
        if (is_log_factor(pool.node(d.base()))) {
          auto k = alg_tower::eval_small_int(d.exp(), pool, 8);
          if (k && *k > 1) return answer(true);
        }
        if (auto fs = tower::distribute_power(e, pool)) return any_of(std::move(*fs));
        return any_of({d.base(), d.exp()});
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
        if (stopped && has_log) return answer(true);
        return any_of(std::vector<ExprId>(d.args().begin(), d.args().end()));
      }
      case Kind::Add: return any_of(std::vector<ExprId>(d.args().begin(), d.args().end()));
      default: return answer(false);
    }
  });
  return walk(root);
}

}  // namespace log_case

namespace tower_integrate {

bool is_radicand_over_tower(ExprId x, ExprId a, const ExprPool& pool) {
  return pool.contains_free(a, x) && has_generators(a, x, pool);
}

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  // A power whose denominator is beyond 64 bits is entered, not recorded.
  tower_integrate::detail::for_each_radical(
      e, pool, [&](ExprId a) { return is_radicand_over_tower(x, a, pool); },
      [&](const Integer& q, ExprId a) {
        if (!q.fits_i64() || q.to_i64() <= 1) return false;
        out.push_back({static_cast<std::uint64_t>(q.to_i64()), a});
        return true;
      });
}

namespace {

// The one radical among `all` (repeats allowed); nothing for none or several.
std::optional<Radical> single_of(const std::vector<Radical>& all) {
  std::vector<Radical> distinct;
  for (const Radical& r : all)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  return distinct[0];
}

}  // namespace

std::optional<Radical> find_single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Radical> all;
  collect_radicals(f, x, pool, all);
  return single_of(all);
}

std::expected<std::optional<Radical>, budget::BudgetError> find_single_radical_or_stop(ExprId f, ExprId x,
                                                                                      const ExprPool& pool) {
  std::vector<Radical> all;
  // The first stop, of the walk or of a radicand's generator walk, ends it.
  std::optional<budget::BudgetError> stop;
  auto over_tower = [&](ExprId a) {
    if (stop || !pool.contains_free(a, x)) return false;
    auto has = tower_integrate::detail::has_generators_or_stop(a, x, pool);
    if (!has) stop = has.error();
    return has.value_or(false);
  };
  const walk::WalkedOutcome walked = tower_integrate::detail::for_each_radical(
      f, pool, over_tower, [&](const Integer& q, ExprId a) {
        if (!q.fits_i64() || q.to_i64() <= 1) return false;
        all.push_back({static_cast<std::uint64_t>(q.to_i64()), a});
        return true;
      });
  if (stop) return std::unexpected(*stop);
  if (const budget::BudgetError* r = walked.stop()) return std::unexpected(*r);
  return single_of(all);
}

}  // namespace tower_integrate

}  // namespace tessaryn

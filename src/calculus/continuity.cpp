#include "calculus/continuity.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "kernel/builtin_names.h"
#include "kernel/walk.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::limits {

namespace {

walk::SearchOutcome mentions_pi(ExprId e, const ExprPool& pool) {
  const auto arithmetic = [](ExprId, const ExprData& n) {
    return n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Pow;
  };
  return walk::find_node(
      e, pool, [&](ExprId id, const ExprData&) { return pool.is_pi_symbol(id); }, arithmetic);
}

// c with e = c·π, for pi itself and a product of pi and numbers.
std::optional<Rational> pi_multiple(ExprId e, const ExprPool& pool) {
  if (pool.is_pi_symbol(e)) return Rational(1, 1);
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul) return std::nullopt;
  Rational c(1, 1);
  int pis = 0;
  for (ExprId f : n.args()) {
    if (pool.is_pi_symbol(f)) {
      ++pis;
      continue;
    }
    const ExprData& d = pool.node(f);
    if (d.kind() == Kind::Integer) c *= Rational(d.integer());
    else if (d.kind() == Kind::Rational) c *= d.rational();
    else return std::nullopt;
  }
  if (pis != 1) return std::nullopt;
  return c;
}

// f(n·π/2 + u) for f in sin, cos, tan, or nothing when the argument holds
// no multiple of π/2; the stop of the search for π or of a simplification
// as the error value.
std::expected<std::optional<ExprId>, budget::BudgetError> reduce_trig(std::string_view name, ExprId a,
                                                                      ExprPool& pool) {
  const walk::SearchOutcome pi = mentions_pi(a, pool);
  if (const budget::BudgetError* stop = pi.stop()) return std::unexpected(*stop);
  if (pi != walk::Search::kFound) return std::nullopt;
  auto expanded = simplify::simplify_expanded_or_stop(a, pool);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  const ExprId ex = expanded->value;
  const ExprData& en = pool.node(ex);
  std::vector<ExprId> terms = en.kind() == Kind::Add ? std::vector<ExprId>(en.args().begin(), en.args().end())
                                                      : std::vector<ExprId>{ex};
  Rational c;
  std::vector<ExprId> rest;
  for (ExprId t : terms) {
    if (auto q = pi_multiple(t, pool)) c += *q;
    else rest.push_back(t);
  }
  // n = floor(2c): the argument is n·π/2 + (c − n/2)·π + rest.
  const Rational twice = c * Rational(2, 1);
  const Integer n = twice.num().floor_div(twice.den());
  if (n == 0L) return std::nullopt;
  const Rational frac = c - Rational(n, Integer(2));
  if (!frac.is_zero()) {
    const ExprId f = frac.is_integer() ? pool.integer(frac.num()) : pool.rational_from_parts(frac.num(), frac.den());
    rest.push_back(pool.mul({f, pool.pi()}));
  }
  auto simplified_rest = rules::simplified_or_stop(pool.add(rest), pool);
  if (!simplified_rest) return std::unexpected(std::move(simplified_rest.error()));
  const ExprId u = *simplified_rest;
  const long k = n.floor_mod(Integer(4)).to_i64();
  const ExprId s = pool.func("sin", {u}), co = pool.func("cos", {u});
  ExprId out;
  if (name == "sin") {
    const ExprId v[4] = {s, co, build::neg(s, pool), build::neg(co, pool)};
    out = v[k];
  } else if (name == "cos") {
    const ExprId v[4] = {co, build::neg(s, pool), build::neg(co, pool), s};
    out = v[k];
  } else {
    out = k % 2 == 0 ? pool.func("tan", {u}) : build::neg(pool.mul({co, build::recip(s, pool)}), pool);
  }
  auto simplified = rules::simplified_or_stop(out, pool);
  if (!simplified) return std::unexpected(std::move(simplified.error()));
  return *simplified;
}

// A value for a parameter of the given domain and known sign, away from the
// special points of the built-in functions; where the assumptions in force
// rule it out (c > 2), the first admissible of a few more.
double generic_value(ExprId s, const ExprPool& pool) {
  const Domain d = pool.node(s).domain();
  const bool negative = assumptions::known_sign(s, pool) == kSignNegative;
  const double v = d == Domain::Integer ? 3.0 : 0.7316;
  const double first = negative ? -v : v;
  if (assumptions::admissible_value(s, first, pool)) return first;
  static constexpr double kMore[] = {5.0, 13.0, 101.0, 1001.0, -5.0, -13.0, -101.0, -1001.0,
                                     7.7316, 31.7316, 0.1316, -7.7316, -31.7316, -0.1316};
  for (const double w : kMore)
    if (assumptions::admissible_value(s, w, pool)) return w;
  return first;
}

// rad ≤ 2^−40·(|mid| + 1): the ball pins its value down.
bool narrow(const ArbBall& b) {
  if (!b.is_finite()) return false;
  Float bound(64);
  mpfr_abs(bound.get(), b.mid().get(), MPFR_RNDU);
  mpfr_add_ui(bound.get(), bound.get(), 1, MPFR_RNDU);
  mpfr_mul_2si(bound.get(), bound.get(), -40, MPFR_RNDU);
  return mpfr_lessequal_p(b.rad().get(), bound.get()) != 0;
}

bool is_name(std::string_view n, std::initializer_list<std::string_view> names) {
  for (std::string_view m : names)
    if (n == m) return true;
  return false;
}

class Checker {
 public:
  Checker(ExprId var, ExprPool& pool) : var_(var), pool_(pool) { ctx_.prec = 128; }

  bool bind(ExprId e, ExprId point) {
    std::vector<ExprId> syms;
    walk::append_arithmetic_symbols(e, pool_, syms);
    walk::append_arithmetic_symbols(point, pool_, syms);
    for (ExprId s : syms) {
      if (s == var_ || pool_.is_pi_symbol(s)) continue;
      ctx_.bindings.insert_or_assign(s, ArbBall::exact_f64(generic_value(s, pool_), ctx_.prec));
    }
    auto p = ball(point);
    if (!p || !p->is_finite()) return false;
    ctx_.bindings.insert_or_assign(var_, std::move(*p));
    return true;
  }

  std::optional<ArbBall> ball(ExprId e) const { return ArbBall::eval_expr(ctx_, e, pool_); }

  // The operation of node n is continuous at its operands' values.
  bool node_ok(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Pow: return pow_ok(n.base(), n.exp());
      case Kind::Func: return func_ok(id, n);
      case Kind::Piecewise:
        for (std::size_t i = 0; i < n.branch_count(); ++i)
          if (!condition_ok(n.condition(i))) return false;
        return true;
      default: return true;
    }
  }

 private:
  bool pow_ok(ExprId b, ExprId k) {
    auto B = ball(b);
    if (!B || !B->is_finite()) return false;
    if (pool_.contains_free(k, var_)) return mpfr_sgn(B->lower().get()) > 0;
    const ExprData& kn = pool_.node(k);
    if (kn.kind() == Kind::Integer) return kn.integer().sign() >= 0 || !B->contains_zero();
    auto K = ball(k);
    if (!K || !K->is_finite()) return false;
    if (mpfr_sgn(B->lower().get()) > 0) return true;
    // A root of something that reaches 0 but not below: continuous where
    // it is defined, the one-sided domain being the driver's concern.
    return mpfr_sgn(B->lower().get()) == 0 && mpfr_sgn(K->lower().get()) > 0;
  }

  bool func_ok(ExprId id, const ExprData& n) {
    const std::string_view name = n.name();
    if (!primitive::builtin_arity(name).known) return true;
    if (is_name(name, {"re", "im", "conjugate", "abs", "min", "max"})) return true;
    if (n.args().size() != 1) {
      auto v = ball(id);
      return v && narrow(*v);
    }
    auto A = ball(n.args()[0]);
    if (!A || !A->is_finite()) return false;
    const double lo = A->lower_f64(), hi = A->upper_f64();
    if (is_name(name, {"sign", "heaviside", "arg", "diracdelta"})) return !A->contains_zero();
    if (is_name(name, {"floor", "ceil", "round"})) {
      const double shift = name == "round" ? 0.5 : 0.0;
      if (!(std::fabs(lo) < 0x1p52 && std::fabs(hi) < 0x1p52)) return false;
      const double a = lo + shift, b = hi + shift;
      return std::floor(a) == std::floor(b) && a != std::floor(a);
    }
    if (is_name(name, {"log", "ln"})) return mpfr_sgn(A->lower().get()) > 0;
    if (name == "acosh") return lo >= 1.0;
    if (name == "EllipticK") return hi < 1.0;
    if (name == "EllipticE") return hi <= 1.0;
    auto v = ball(id);
    return v && narrow(*v);
  }

  bool condition_ok(ExprId c) {
    // The comparisons in var under And, Or and Not: each must have a
    // difference of sides that a ball keeps away from zero.
    const auto in_var = [&](ExprId id, const ExprData& n) {
      return n.kind() == Kind::Predicate && pool_.contains_free(id, var_);
    };
    const auto connective = [&](ExprId id, const ExprData& n) {
      const PredicateKind k = n.predicate_kind();
      return in_var(id, n) && (k == PredicateKind::And || k == PredicateKind::Or || k == PredicateKind::Not);
    };
    const auto fails = [&](ExprId id, const ExprData& n) {
      if (!in_var(id, n) || connective(id, n)) return false;
      if (n.args().size() != 2) return true;
      const ExprId d = pool_.add({n.args()[0], build::neg(n.args()[1], pool_)});
      auto D = ball(d);
      return !D || !D->is_finite() || D->contains_zero();
    };
    // Last operand first, the order in which the differences are built.
    const auto operands = [&](ExprId id, const ExprData& n) {
      return connective(id, n) ? walk::last_first(n.args()) : std::vector<ExprId>{};
    };
    // A stopped walk shows nothing.
    return walk::find_node(c, pool_, fails, operands) == walk::Search::kAbsent;
  }

  ExprId var_;
  ExprPool& pool_;
  BallContext ctx_;
};

}  // namespace

std::expected<ExprId, budget::BudgetError> reduce_quarter_periods(ExprId e, ExprPool& pool,
                                                                  walk::NodeMemo<ExprId>& memo) {
  // A stop of reduce_trig, which ends the walk with nothing.
  std::optional<budget::BudgetError> stop;
  const auto reduce = [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>& done) -> std::optional<ExprId> {
    const Kind k = n.kind();
    if (k != Kind::Add && k != Kind::Mul && k != Kind::Pow && k != Kind::Func) return id;
    std::vector<ExprId> kids;
    bool changed = false;
    for (ExprId c : n.ids()) {
      kids.push_back(done.at(c));
      changed = changed || kids.back() != c;
    }
    ExprId out = id;
    if (changed) {
      switch (k) {
        case Kind::Add: out = pool.add(kids); break;
        case Kind::Mul: out = pool.mul(kids); break;
        case Kind::Pow: out = pool.pow(kids[0], kids[1]); break;
        default: out = pool.func(n.name(), kids); break;
      }
    }
    if (k == Kind::Func && kids.size() == 1 && is_name(n.name(), {"sin", "cos", "tan"})) {
      auto r = reduce_trig(n.name(), kids[0], pool);
      if (!r) {
        stop = std::move(r.error());
        return std::nullopt;
      }
      if (*r) out = **r;
    }
    return out;
  };
  // Last operand first: the order in which the rebuilt nodes are interned,
  // which fixes the order of commutative operands.
  const walk::LastFirst<walk::ArithmeticChildren> operands;
  const walk::Computed<ExprId> r = walk::post_order_compute<ExprId>(e, pool, memo, reduce, operands);
  if (stop) return std::unexpected(*std::move(stop));
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(e);
}

bool continuous_at(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  Checker check(var, pool);
  if (!check.bind(e, point)) return false;
  // Every node in which var occurs passes, through the operands of sums,
  // products, powers, functions and O(), last operand first (the order in
  // which the checks build their nodes).
  bool ok = true;
  const auto visit = [&](ExprId id, const ExprData&) {
    if (!ok || !pool.contains_free(id, var)) return false;
    if (!check.node_ok(id)) ok = false;
    return ok;
  };
  const auto operands = [&](ExprId id, const ExprData&) {
    std::vector<ExprId> c = pool.children(id);
    std::reverse(c.begin(), c.end());
    return c;
  };
  walk::for_each_node(e, pool, visit, operands);
  return ok;
}

}  // namespace tessaryn::limits

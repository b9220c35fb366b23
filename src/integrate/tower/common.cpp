/*
 * Turns budget stops into integration errors and reads expressions as the algebraic objects the
 * integrators compute with: a fraction over the rationals, a list of exp and log levels, or
 * coefficients in a generator. In the checked forms an error means the budget stopped the work,
 * while an empty optional or empty list is a finished answer, so callers must test the two
 * separately. The fraction conversion descends the expression recursively and shares one poll
 * state throughout, which is how a refusal deep in a product reaches the top. The plain forms give
 * up that distinction.
 */
#include "integrate/tower/common.h"

#include <cmath>

#include "ball/eval.h"
#include "budget/budget.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/tower_poly.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::tower_integrate::detail {

// Steps reach the log only after the simplification has succeeded; on a stop the log keeps exactly
// what it had.
std::expected<ExprId, IntegrationError> simp_into(ExprId e, ExprPool& pool, std::vector<RewriteStep>& log) {
  auto d = rules::simplify_or_stop(e, pool);
  if (!d) return std::unexpected(IntegrationError::stopped(d.error()));
  for (auto& s : d->log.steps) log.push_back(std::move(s));
  return d->value;
}

void add_step(std::vector<RewriteStep>& log, std::string_view tag, ExprId before, ExprId after) {
  log.push_back(RewriteStep{tag, before, after, {}});
}

std::expected<ExprId, IntegrationError> simplified_or_stopped(ExprId e, ExprPool& pool) {
  auto s = rules::simplified_or_stop(e, pool);
  if (!s) return std::unexpected(IntegrationError::stopped(s.error()));
  return *s;
}

std::optional<IntegrationError> stop_of(const rules::CheckedSimplifier& simp) {
  if (const auto& s = simp.stop()) return IntegrationError::stopped(*s);
  return std::nullopt;
}

std::optional<IntegrationError> budget_error() {
  if (auto s = budget::poll(); !s) return IntegrationError::stopped(s.error());
  return std::nullopt;
}

// Picks the error for a solver that gave up: the budget's stop if the poll reports one, otherwise
// a NotImplemented. The refusal has to be recorded before the poll, because the poll's answer is
// what gets returned.
IntegrationError budget_error_or(const std::optional<budget::BudgetError>& refusal) {
  // A refusal already pending is the first one met, and the one reported
  // (record_refusal keeps it).
  if (refusal) budget::record_refusal(*refusal);
  if (auto e = budget_error()) return *e;
  return IntegrationError::not_implemented("the budget stopped a Risch equation solver");
}

bool is_int(ExprId e, const ExprPool& pool, std::int64_t v) {
  auto k = build::small_integer(e, pool);
  return k && *k == v;
}

namespace {

// Bounds the exponent on its own, since the degree bound below never triggers for a constant base:
// 2^10000 has degree 0 but is still declined.
constexpr std::int64_t kMaxFractionPower = 8192;
constexpr std::int64_t kMaxFractionDegree = 8192;

int64_t ratfn_degree(const RatFn& f) {
  return std::max(qgcd::degree(f.num), qgcd::degree(f.den));
}

// The polls of one conversion: every 16th sum, product or square polls the
// budget; a large product or division charges its work when it is made
// (RatFn's checked arithmetic answers a refused charge). The first refusal
// is kept and ends the conversion.
struct QxPolls {
  std::uint64_t ops = 0;
  std::optional<budget::BudgetError> stop;
  // The counter moves only while no stop is held, so the polls fall on calls 16, 32, 48 and so on;
  // once a stop is held, every later call answers true without polling again.
  bool stop_met() {
    if (!stop && (++ops & 15) == 0) {
      if (auto s = budget::poll(); !s) stop = s.error();
    }
    return stop.has_value();
  }
  // The value of a checked operation, or nothing when it stopped (its
  // refusal kept unless one was met before).
  template <class T>
  std::optional<T> value(std::expected<T, budget::BudgetError> r) {
    if (r) return std::move(*r);
    if (!stop) stop = std::move(r.error());
    return std::nullopt;
  }
};

// Binary powering: for k = 5 (binary 101) acc takes base, base is squared twice, and acc takes
// base^4. An exponent of zero is answered first, so a zero base to the power 0 gives 1, while a
// zero base to a negative power gives nothing.
std::optional<RatFn> ratfn_pow(const RatFn& b, std::int64_t k, QxPolls& polls) {
  if (k == 0) return RatFn::from_i64(1);
  RatFn base = b;
  if (k < 0) {
    if (b.is_zero()) return std::nullopt;
    auto inv = polls.value(RatFn::recip_or_stop(b));
    if (!inv) return std::nullopt;
    // The outer optional is the poll's, the inner one belongs to the inversion; the zero test
    // above is what allows the inner one to be read without a check.
    base = std::move(**inv);
    k = -k;
  }
  // Declines before any multiplication is done: degree 3 with k = 3000 would reach 9000, over
  // 8192. Testing k first also keeps the product of degree and k small.
  if (k > kMaxFractionPower || ratfn_degree(base) * k > kMaxFractionDegree) return std::nullopt;
  RatFn acc = RatFn::from_i64(1);
  while (k > 0) {
    if (polls.stop_met()) return std::nullopt;
    if (k & 1) {
      auto next = polls.value(RatFn::mul_or_stop(acc, base));
      if (!next) return std::nullopt;
      acc = std::move(*next);
    }
    k >>= 1;
    // After the last bit no further square is needed, and making it would double the degree of
    // base for nothing.
    if (k > 0) {
      auto square = polls.value(RatFn::mul_or_stop(base, base));
      if (!square) return std::nullopt;
      base = std::move(*square);
    }
  }
  return acc;
}

// Nothing means either that e is not a rational function of x within the limits or that the budget
// stopped; polls.stop tells which. The depth limit bounds the recursion on deeply nested input.
std::optional<RatFn> qx_rec(ExprId e, ExprId x, const ExprPool& pool, int depth, QxPolls& polls) {
  if (depth > 200) return std::nullopt;
  // Coefficients run from the constant term up, so {0, 1} over {1} is x itself.
  if (e == x) return RatFn::make({Rational(0, 1), Rational(1, 1)}, {Rational(1, 1)});
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return RatFn::make({Rational(d.integer())}, {Rational(1, 1)});
    case Kind::Rational: return RatFn::make({d.rational()}, {Rational(1, 1)});
    case Kind::Add: {
      RatFn acc = RatFn::from_i64(0);
      for (ExprId a : d.args()) {
        auto v = qx_rec(a, x, pool, depth + 1, polls);
        if (!v || polls.stop_met()) return std::nullopt;
        auto next = polls.value(RatFn::add_or_stop(acc, *v));
        if (!next) return std::nullopt;
        acc = std::move(*next);
        // Checked after each term, because sums of fractions with different denominators can raise
        // the degree even when every term is small.
        if (ratfn_degree(acc) > kMaxFractionDegree) return std::nullopt;
      }
      return acc;
    }
    case Kind::Mul: {
      RatFn acc = RatFn::from_i64(1);
      for (ExprId a : d.args()) {
        auto v = qx_rec(a, x, pool, depth + 1, polls);
        if (!v || polls.stop_met()) return std::nullopt;
        auto next = polls.value(RatFn::mul_or_stop(acc, *v));
        if (!next) return std::nullopt;
        acc = std::move(*next);
        if (ratfn_degree(acc) > kMaxFractionDegree) return std::nullopt;
      }
      return acc;
    }
    case Kind::Pow: {
      // A fractional or symbolic exponent ends the conversion here, so x^(1/2) is not read as a
      // fraction.
      auto k = build::small_integer(d.exp(), pool);
      if (!k) return std::nullopt;
      auto b = qx_rec(d.base(), x, pool, depth + 1, polls);
      if (!b) return std::nullopt;
      return ratfn_pow(*b, *k, polls);
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::expected<std::optional<RatFn>, budget::BudgetError> qx_fraction_checked(ExprId e, ExprId x,
                                                                             const ExprPool& pool) {
  QxPolls polls;
  std::optional<RatFn> f = qx_rec(e, x, pool, 0, polls);
  // The stop is tested before f, which is empty in that case too and would otherwise pass for "not
  // a fraction".
  if (polls.stop) return std::unexpected(*polls.stop);
  return f;
}

// A budget stop comes back as nothing here, the same as an expression that is no fraction; use the
// checked form where the difference matters.
std::optional<RatFn> qx_fraction(ExprId e, ExprId x, const ExprPool& pool) {
  auto f = qx_fraction_checked(e, x, pool);
  return f ? *f : std::nullopt;
}

ExprId ratfn_to_expr(const RatFn& f, ExprId x, ExprPool& pool) {
  const ExprId n = qgcd::to_expr(f.num, x, pool);
  RatUniPoly den = qgcd::trimmed(f.den);
  // An empty denominator is treated as 1. A constant one other than 1 is kept as a factor, so x
  // over 2 becomes x * 2^(-1).
  if (den.empty() || (den.size() == 1 && den[0] == Rational(1, 1))) return n;
  return pool.mul({n, pool.pow(qgcd::to_expr(den, x, pool), pool.integer_i32(-1))});
}

std::vector<TowerLevel> generators(ExprId e, ExprId x, const ExprPool& pool) {
  return integrate::collect_tower_generators(e, x, pool);
}

bool has_generators(ExprId e, ExprId x, const ExprPool& pool) { return !generators(e, x, pool).empty(); }

std::expected<std::vector<TowerLevel>, budget::BudgetError> generators_or_stop(ExprId e, ExprId x,
                                                                              const ExprPool& pool) {
  // The walk of integrate::collect_tower_generators, its stops kept.
  integrate::DependenceCache dep(x, pool);
  std::vector<TowerLevel> out;
  std::optional<budget::BudgetError> stop;
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId id, const ExprData& d) {
    if (stop) return false;
    const std::expected<bool, budget::BudgetError> depends = dep.depends_or_stop(id);
    if (!depends) {
      stop = depends.error();
      return false;
    }
    // A subexpression free of x is not entered, so exp(2) adds no level.
    if (!*depends) return false;
    if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "exp" || d.name() == "log"))
      out.push_back(TowerLevel{d.name() == "log", d.args()[0], id});
    // The argument of an exp or log is walked as well, so exp(x + log(x)) yields a level for the
    // exp and another for the log.
    return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow ||
           (d.kind() == Kind::Func && d.args().size() == 1);
  });
  if (stop) return std::unexpected(*stop);
  if (const budget::BudgetError* r = walked.stop()) return std::unexpected(*r);
  return out;
}

std::expected<bool, budget::BudgetError> has_generators_or_stop(ExprId e, ExprId x, const ExprPool& pool) {
  auto levels = generators_or_stop(e, x, pool);
  if (!levels) return std::unexpected(levels.error());
  return !levels->empty();
}

// Tries e as it stands and pays for an expansion only if that fails. A coefficient that still
// contains theta disqualifies the list, since the caller could not treat it as a constant in
// theta. An empty optional means that the expanded form failed as well.
std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError> theta_coefficients(ExprId e, ExprId theta,
                                                                                        ExprPool& pool) {
  auto all_free = [&](const std::vector<ExprId>& cs) {
    for (ExprId c : cs)
      if (pool.contains_free(c, theta)) return false;
    return true;
  };
  auto cs = tower::poly_coefficients_or_stop(e, theta, pool);
  if (!cs) return std::unexpected(cs.error());
  if (*cs && all_free(**cs)) return cs;
  const auto ex = simplify::simplify_expanded_or_stop(e, pool);
  if (!ex) return std::unexpected(ex.error());
  cs = tower::poly_coefficients_or_stop(ex->value, theta, pool);
  if (!cs) return std::unexpected(cs.error());
  if (*cs && all_free(**cs)) return cs;
  return std::optional<std::vector<ExprId>>{};
}

// True proves that e is not identically zero in x, though it may vanish elsewhere; false proves
// nothing. For x - 1 the point 1 gives a ball containing zero and settles nothing, while the point
// 2 gives one around 1 and answers true.
bool proved_nonzero(ExprId e, ExprId x, const ExprPool& pool, std::initializer_list<double> points) {
  for (double p : points) {
    BallContext ctx;
    ctx.prec = 128;
    ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(p, 128));
    auto v = ArbBall::eval_expr(ctx, e, pool);
    if (!v) continue;
    // An enclosure with an infinite or NaN bound is no evidence, so the next point is tried.
    if (!std::isfinite(v->radius_f64()) || !std::isfinite(v->lower_f64()) || !std::isfinite(v->upper_f64()))
      continue;
    if (!v->contains_zero()) return true;
  }
  return false;
}

}  // namespace tessaryn::tower_integrate::detail

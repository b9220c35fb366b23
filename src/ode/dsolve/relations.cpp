// Relations Φ(x, y) = 0 solved for y by closed-form patterns: degree one
// or two in y, a separated y-part that is linear, one inverse function, a
// sum of logarithms, a linear term plus a logarithm (Lambert W).

#include <cmath>

#include "base/panic.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "ode/dsolve/first_order.h"
#include "ode/dsolve/shared.h"

namespace tessaryn::first_order {


// Peels nested one-operand sums and products until something else is on top. The solvers compare
// nodes by id, so a y still wrapped in a singleton Add or Mul would not be recognised as y.
ExprId strip_singleton(ExprId e, const ExprPool& pool) {
  for (;;) {
    const ExprData& n = pool.node(e);
    if ((n.kind() == Kind::Add || n.kind() == Kind::Mul) && n.ids().size() == 1) {
      e = n.ids()[0];
      continue;
    }
    return e;
  }
}

// The name of a one-argument call whose argument is `target` itself. atan(y) matches for y, while
// atan(2*y) does not, since only singleton wrappers are looked through.
std::optional<std::string_view> match_unary_call(ExprId e, ExprId target, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Func && n.args().size() == 1 && strip_singleton(n.args()[0], pool) == target)
    return n.name();
  return std::nullopt;
}

namespace {

std::optional<ExprId> log_arg(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Func && n.name() == "log" && n.args().size() == 1) return n.args()[0];
  return std::nullopt;
}

// The empty product is the integer 1, so a bare log gets coefficient 1 and an unused P or N in
// stage D drops out of the equation.
ExprId product_or_one(StopNote& note, const std::vector<ExprId>& fs, ExprPool& pool) {
  if (fs.empty()) return pool.integer_i32(1);
  return strip_singleton(simplified(note, pool.mul(fs), pool), pool);
}

}  // namespace

// Reads t as k*log(u) and answers (k, u): 3*x*log(y) gives (3*x, y). A product with two log
// factors is declined, even if one is a number such as log(2). k may still contain y, as in
// y*log(y), so callers have to test it.
std::optional<std::pair<ExprId, ExprId>> match_log_term(StopNote& note, ExprId t, ExprPool& pool) {
  if (auto u = log_arg(t, pool)) return std::pair{pool.integer_i32(1), *u};
  const ExprData& n = pool.node(t);
  if (n.kind() != Kind::Mul) return std::nullopt;
  std::optional<ExprId> u;
  std::vector<ExprId> rest;
  for (ExprId f : n.ids()) {
    if (auto a = log_arg(f, pool)) {
      if (u) return std::nullopt;
      u = a;
    } else {
      rest.push_back(f);
    }
  }
  if (!u) return std::nullopt;
  return std::pair{product_or_one(note, rest, pool), *u};
}

// exp(r/k) with an additive constant turned into a factor. For r = s + c, exp(r/k) =
// exp(c/k)*exp(s/k), and c takes the place of exp(c/k): r = x^2 + c with k = 1/2 gives
// c*exp(2*x^2). If r - c still contains c (c is absent, or its coefficient is not 1), the
// exponential is kept whole. The new c may take values that exp(c/k) cannot, so the result counts
// only once it is verified.
ExprId exp_absorbing_constant(StopNote& note, ExprId r, ExprId k, ExprId c, ExprPool& pool) {
  ExprId s = sub(note, r, c, pool);
  if (walk::depends_on(s, c, pool)) return simplified(note, pool.func("exp", {quotient(note, r, k, pool)}), pool);
  return simplified(note, pool.mul({c, pool.func("exp", {quotient(note, s, k, pool)})}), pool);
}

// Writes e as d*v + r with d = ∂e/∂v and answers -r/d: for 2*v - 6*x, d = 2, r = -6*x and v = 3*x.
// A d that is zero or depends on v is declined.
std::optional<ExprId> solve_linear_in(StopNote& note, ExprId e, ExprId v, ExprPool& pool) {
  auto d = partial(note, e, v, pool);
  if (!d || walk::depends_on(*d, v, pool) || is_zero(note, *d, pool)) return std::nullopt;
  ExprId r = sub(note, e, simplified(note, pool.mul({*d, v}), pool), pool);
  // A derivative free of v is not enough: if the subtraction did not cancel v from the remainder,
  // the quotient would still contain the unknown.
  if (walk::depends_on(r, v, pool)) return std::nullopt;
  return quotient(note, simplified(note, pool.mul({pool.integer_i32(-1), r}), pool), *d, pool);
}

namespace {

// Solves e = 0 as a polynomial in y of degree one or two, with coefficients read off from
// derivatives, so e need not be expanded. x plays no part here, and mixed terms such as x*y are
// accepted.
std::optional<ExprId> stage_a(StopNote& note, ExprId e, ExprId y, ExprPool& pool) {
  auto d1 = partial(note, e, y, pool);
  if (!d1) return std::nullopt;
  if (walk::depends_on(*d1, y, pool)) {
    auto d2 = partial(note, *d1, y, pool);
    if (!d2 || walk::depends_on(*d2, y, pool) || is_zero(note, *d2, pool)) return std::nullopt;
    // With e = alpha*y^2 + beta*y + gamma, d2 = 2*alpha and d1 = 2*alpha*y + beta. For y^2 + 2*x*y
    // - C this gives alpha = 1, beta = 2*x, gamma = -C and delta = 4*x^2 + 4*C. beta and gamma
    // must come out free of y, or the formula would define y by itself.
    ExprId alpha = simplified(note, pool.mul({dsolve::rational_i64(1, 2, pool), *d2}), pool);
    ExprId beta = sub(note, *d1, simplified(note, pool.mul({*d2, y}), pool), pool);
    if (walk::depends_on(beta, y, pool)) return std::nullopt;
    ExprId y2 = pool.pow(y, pool.integer_i32(2));
    ExprId gamma = sub(note, sub(note, e, simplified(note, pool.mul({alpha, y2}), pool), pool), simplified(note, pool.mul({beta, y}), pool), pool);
    if (walk::depends_on(gamma, y, pool)) return std::nullopt;
    ExprId delta = sub(note, simplified(note, pool.pow(beta, pool.integer_i32(2)), pool),
                       simplified(note, pool.mul({pool.integer_i32(4), alpha, sub(note, gamma, pool.integer_i32(0), pool)}), pool),
                       pool);
    // Only the root with +√delta is answered. When it does not verify, finish_relation falls back
    // on the implicit relation, which covers both.
    ExprId num = simplified(note, pool.add({pool.mul({pool.integer_i32(-1), beta}),
                                      simplified(note, pool.pow(delta, dsolve::rational_i64(1, 2, pool)), pool)}),
                            pool);
    return quotient(note, num, simplified(note, pool.mul({pool.integer_i32(2), alpha}), pool), pool);
  }
  if (is_zero(note, *d1, pool)) return std::nullopt;
  ExprId r = sub(note, e, simplified(note, pool.mul({*d1, y}), pool), pool);
  if (walk::depends_on(r, y, pool)) return std::nullopt;
  return quotient(note, sub(note, pool.integer_i32(0), r, pool), *d1, pool);
}

}  // namespace

namespace {

// log(u^k) rewritten as k*log(u) for Integer k, everywhere below e (an
// explicit stack, each node once). The integrator's real form of ∫ dy/y is
// log(y^2)/2; as log(y) it can be inverted, the sign of y going into the
// constant. Only the solving uses the rewritten relation: a candidate from
// it is verified, and the relation returned otherwise is the original one.
ExprId expand_log_powers(ExprId root, ExprPool& pool) {
  return dsolve::rebuild_bottom_up(root, pool, [&](const ExprData& n, std::vector<ExprId> args) {
    switch (n.kind()) {
      case Kind::Add: return pool.add(std::move(args));
      case Kind::Mul: return pool.mul(std::move(args));
      case Kind::Pow: return pool.pow(args[0], args[1]);
      default: break;
    }
    if (n.name() == "log" && args.size() == 1) {
      const ExprData& a = pool.node(args[0]);
      // Only an Integer exponent is pulled out, so log(y^2)/2 becomes 2*log(y)/2 and then
      // simplifies, while log(y^(1/2)) stays as it is.
      if (a.kind() == Kind::Pow && pool.kind(a.exp()) == Kind::Integer)
        return pool.mul({a.exp(), pool.func("log", {a.base()})});
    }
    return pool.func(n.name(), std::move(args));
  });
}

std::optional<ExprId> solve_by_stages(StopNote& note, ExprId e, ExprId x, ExprId y, ExprId c, ExprPool& pool);

}  // namespace

std::optional<ExprId> solve_relation_for(StopNote& note, ExprId e, ExprId x, ExprId y, ExprId c, ExprPool& pool) {
  if (auto v = solve_by_stages(note, e, x, y, c, pool)) return v;
  ExprId expanded = simplified(note, expand_log_powers(e, pool), pool);
  // The same id means that neither the rewrite nor the simplification changed the relation, and a
  // second pass would repeat the first.
  if (expanded == e) return std::nullopt;
  return solve_by_stages(note, expanded, x, y, c, pool);
}

namespace {

std::optional<ExprId> solve_by_stages(StopNote& note, ExprId e, ExprId x, ExprId y, ExprId c, ExprPool& pool) {
  if (auto v = stage_a(note, e, y, pool)) return v;
  // Stage B: Y(y) = R(x, C).
  if (x == y) return std::nullopt;
  std::vector<ExprId> yterms, rest;
  // Splits the sum into terms with y and terms without; c goes with the latter. A term holding
  // both x and y ends the attempt, because the later stages need Y(y) = R(x, C). For log(y) - x -
  // C the split is G = log(y) and R = x + C, which stage C turns into C*exp(x).
  for (ExprId t : dsolve::terms_of(e, pool)) {
    bool dy = walk::depends_on(t, y, pool), dx = walk::depends_on(t, x, pool);
    if (dy && dx) return std::nullopt;
    (dy ? yterms : rest).push_back(t);
  }
  if (yterms.empty()) return std::nullopt;
  ExprId Y = strip_singleton(simplified(note, pool.add(yterms), pool), pool);
  ExprId R = rest.empty() ? pool.integer_i32(0)
                          : strip_singleton(simplified(note, pool.mul({pool.integer_i32(-1), pool.add(rest)}), pool), pool);
  ExprId G = strip_singleton(simplified(note, Y, pool), pool);
  if (G == y) return R;
  auto d = partial(note, G, y, pool);
  if (!d) return std::nullopt;
  if (!walk::depends_on(*d, y, pool) && !is_zero(note, *d, pool)) {
    ExprId r = sub(note, G, simplified(note, pool.mul({*d, y}), pool), pool);
    if (!walk::depends_on(r, y, pool)) return quotient(note, sub(note, R, r, pool), *d, pool);
  }
  // Stage C: one inverse function.
  {
    std::optional<std::string_view> name;
    ExprId K = pool.integer_i32(1);
    // G is either f(y) alone or a product K*f(y). A product with two calls of y, such as
    // sin(y)*log(y), has no single inverse, so the name is dropped. The other factors are
    // collected unchecked, hence the test below that K is free of y and not zero.
    if ((name = match_unary_call(G, y, pool))) {
    } else if (pool.kind(G) == Kind::Mul) {
      std::vector<ExprId> others;
      int matches = 0;
      for (ExprId f : pool.node(G).ids()) {
        if (auto nm = match_unary_call(f, y, pool)) {
          ++matches;
          name = nm;
        } else {
          others.push_back(f);
        }
      }
      if (matches != 1) name.reset();
      K = product_or_one(note, others, pool);
    }
    if (name && !walk::depends_on(K, y, pool) && !is_zero(note, K, pool)) {
      // Maps each function found on the left to the one that undoes it: 2*atan(y) = x + C gives y
      // = tan((x + C)/2). log is handled apart so that the constant can become a factor, and other
      // names fall through to the next stages.
      static constexpr std::pair<std::string_view, std::string_view> kInverse[] = {
          {"atanh", "tanh"}, {"atan", "tan"}, {"asin", "sin"}, {"acos", "cos"}};
      for (const auto& [inv, fn] : kInverse)
        if (*name == inv) return simplified(note, pool.func(fn, {quotient(note, R, K, pool)}), pool);
      if (*name == "log") return exp_absorbing_constant(note, R, K, c, pool);
    }
  }
  // Stage D: k*log(P/N) = R with every argument linear in y.
  {
    std::vector<std::pair<ExprId, ExprId>> logs;
    bool all = true;
    for (ExprId t : dsolve::terms_of(G, pool)) {
      auto m = match_log_term(note, t, pool);
      if (!m) {
        all = false;
        break;
      }
      logs.push_back(*m);
    }
    // Every term is k*log(u) with k equal to k0 or -k0, so G = k0*log(P/N) and P - E*N = 0 with E
    // = exp(R/k0). For log(y-1) - log(y+1) = x + C, E = C*exp(x) and y = (1 + E)/(1 - E). Two logs
    // of the same sign make P*1 quadratic in y, which solve_linear_in declines.
    if (all && !logs.empty()) {
      const ExprId k0 = logs[0].first;
      bool ok = !walk::depends_on(k0, y, pool) && !is_zero(note, k0, pool);
      std::vector<ExprId> P, N;
      for (const auto& [k, u] : logs) {
        if (!ok) break;
        if (walk::depends_on(k, y, pool)) {
          ok = false;
          break;
        }
        auto du = partial(note, u, y, pool);
        if (!du || walk::depends_on(*du, y, pool) || is_zero(note, *du, pool)) {
          ok = false;
          break;
        }
        // The coefficients are compared through a double, within 1e-12 of 1 or -1. A ratio without
        // a numeric value, or one such as 2, ends this stage.
        auto ratio = eval_const::node_to_f64(pool, strip_singleton(quotient(note, k, k0, pool), pool));
        if (ratio && std::fabs(*ratio - 1.0) <= 1e-12) {
          P.push_back(u);
        } else if (ratio && std::fabs(*ratio + 1.0) <= 1e-12) {
          N.push_back(u);
        } else {
          ok = false;
        }
      }
      if (ok) {
        ExprId E = exp_absorbing_constant(note, R, k0, c, pool);
        ExprId Ph = product_or_one(note, P, pool), Nh = product_or_one(note, N, pool);
        if (auto v = solve_linear_in(note, sub(note, Ph, simplified(note, pool.mul({E, Nh}), pool), pool), y, pool)) return v;
      }
    }
  }
  // Stage E: a*y + k*log(y) = R.
  const ExprData& gn = pool.node(G);
  // Needs exactly two terms, one k*log(y) and one a*y, in either order. Dividing by k and
  // exponentiating gives w*exp(w) = (a/k)*exp(R/k) with w = a*y/k, hence y =
  // (k/a)*W((a/k)*exp(R/k)). For y + log(y) = x + C that is W(exp(x + C)).
  if (gn.kind() != Kind::Add || gn.ids().size() != 2) return std::nullopt;
  std::optional<ExprId> a, k;
  for (ExprId t : gn.ids()) {
    if (auto m = match_log_term(note, t, pool);
        m && strip_singleton(m->second, pool) == y && !walk::depends_on(m->first, y, pool)) {
      if (k) return std::nullopt;
      k = m->first;
      continue;
    }
    auto dt = partial(note, t, y, pool);
    if (!dt || walk::depends_on(*dt, y, pool) || is_zero(note, *dt, pool)) return std::nullopt;
    // The term must be a*y with nothing left over, since an offset hidden in it would be lost from
    // the formula.
    if (!is_zero(note, sub(note, t, simplified(note, pool.mul({*dt, y}), pool), pool), pool)) return std::nullopt;
    if (a) return std::nullopt;
    a = *dt;
  }
  if (!a || !k || is_zero(note, *k, pool) || is_zero(note, *a, pool)) return std::nullopt;
  ExprId inner = simplified(note, pool.mul({quotient(note, *a, *k, pool), simplified(note, pool.func("exp", {quotient(note, R, *k, pool)}), pool)}), pool);
  return simplified(note, pool.mul({quotient(note, *k, *a, pool), pool.func("lambert_w", {inner})}), pool);
}

}  // namespace

MethodOutcome finish_relation(StopNote& note, const DsolveRequest& rq, ExprId relation, std::vector<ExprId> constants,
                              std::string_view method, ExprPool& pool) {
  // constants[0] is the constant that the exponential forms absorb, so an empty list cannot be
  // served.
  if (constants.empty()) panic("a general solution carries a constant");
  if (auto y0 = solve_relation_for(note, relation, rq.x, rq.y, constants[0], pool);
      y0 && !walk::depends_on(*y0, rq.y, pool)) {
    MethodOutcome out = verify_explicit(note, rq, *y0, constants, method, pool);
    if (std::holds_alternative<Solved>(out)) return out;
    // A budget stop ends the method at once. Any other unsuccessful check of the explicit form
    // only discards that form, and the original relation, not the rewritten one, is then verified.
    // The explicit check got a copy of the constants because they are still needed here.
    if (auto* f = std::get_if<Failed>(&out); f && f->error.is_stopped()) return out;
  }
  return verify_implicit(note, rq, relation, std::move(constants), method, pool);
}

}  // namespace tessaryn::first_order

/*
 * Solves a first-order equation F(x, y, y') = 0: Clairaut's form is tried on F itself, then F is
 * brought to y' = f(x, y) and handed to the remaining methods in a fixed order. A method answers
 * Solved, NotApplicable or Failed. The try_ functions each own a StopNote; the helpers note a
 * budget stop there and go on with a stand-by value, and the note settles the outcome at the end.
 * solve returns at the first explicit solution, else the first implicit one, else one error joined
 * from the failures. The constant supply in ctx is shared, so solve winds it back between
 * attempts.
 */
#include "ode/dsolve/first_order.h"

#include <fmt/format.h>

#include <cmath>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "ode/dsolve/shared.h"
#include "ode/dsolve/verify.h"
#include "poly/cancel.h"
#include "poly/multipoly.h"
#include "simplify/engine.h"

namespace tessaryn::first_order {

using constant_coeff::antiderivative;
using constant_coeff::partial_coefficient;
using dsolve::is_zero_or_stop;
using dsolve::quotient_or_stop;
using dsolve::simplified_or_stop;
using dsolve::sub_or_stop;

// Once a stop is noted this returns its input untouched, so a method can chain steps without
// testing each one. The value is then only a placeholder: it must not reach a caller as a result,
// which is why the outcome goes through StopNote::answer.
ExprId simplified(StopNote& note, ExprId e, ExprPool& pool) {
  if (note.stop()) return e;
  std::expected<ExprId, DsolveError> r = simplified_or_stop(e, pool);
  if (!r) {
    note.note(r.error());
    return e;
  }
  return *r;
}

// Forms a·b^-1 and simplifies it. b is not tested for zero here; separable_method, for one, tests
// its denominators before it divides.
ExprId quotient(StopNote& note, ExprId a, ExprId b, ExprPool& pool) {
  return simplified(note, pool.mul({a, pool.pow(b, pool.integer_i32(-1))}), pool);
}

ExprId sub(StopNote& note, ExprId a, ExprId b, ExprPool& pool) {
  return simplified(note, pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool);
}

// False means "not shown to be zero", and it is also the answer after a stop. Code that takes the
// non-zero branch on false may therefore be running on a stopped note, and its result counts only
// if the note is still empty.
bool is_zero(StopNote& note, ExprId e, ExprPool& pool) {
  if (note.stop()) return false;
  std::expected<bool, DsolveError> z = is_zero_or_stop(e, pool);
  if (!z) {
    note.note(z.error());
    return false;
  }
  return *z;
}

ExprId substitute_simplified(StopNote& note, ExprId e, ExprId symbol, ExprId value, ExprPool& pool) {
  SubstMap map;
  map.emplace(symbol, value);
  return simplified(note, pool.substitute(e, map), pool);
}

// After a stop the plain exp(b) node is returned, so the caller still holds a well-formed
// expression to carry to its end.
ExprId exp_of(StopNote& note, ExprId b, ExprPool& pool) {
  if (note.stop()) return pool.func("exp", {b});
  std::expected<ExprId, DsolveError> r = dsolve::exp_of_or_stop(b, pool);
  if (!r) {
    note.note(r.error());
    return pool.func("exp", {b});
  }
  return *r;
}

// An empty answer has two causes: a stop, which is noted, or a derivative that could not be
// formed, which is not. A caller that must tell them apart looks at note.stop().
std::optional<ExprId> partial(StopNote& note, ExprId e, ExprId v, ExprPool& pool) {
  if (note.stop()) return std::nullopt;
  std::expected<ExprId, DsolveError> d = partial_coefficient(e, v, pool);
  if (!d) {
    if (d.error().is_stopped()) note.note(d.error());
    return std::nullopt;
  }
  return *d;
}

namespace {

// rules::simplified_or_stop, a stop noted and e kept.
ExprId rules_simplified(StopNote& note, ExprId e, ExprPool& pool) {
  if (note.stop()) return e;
  std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) {
    note.note(r.error());
    return e;
  }
  return *r;
}

// verify::eval_real by the checked evaluator: a stop is noted and is no
// value.
std::optional<double> real_value(StopNote& note, ExprId e, const verify::RealBinding& binding, const ExprPool& pool) {
  if (note.stop()) return std::nullopt;
  jit::MemoTable memo;
  std::expected<std::optional<double>, budget::BudgetError> v = jit::eval_f64_or_stop(e, binding, pool, memo);
  if (!v) {
    note.note(v.error());
    return std::nullopt;
  }
  return *v;
}

// The failure of a quadrature a method needs; a stop passes through as it is.
MethodOutcome quadrature_failed(std::string_view method, std::string_view label, ExprId integrand,
                                const DsolveError& err, const ExprPool& pool) {
  // A stop must keep its own kind here. Wrapped as QuadratureOpen it would look like an integral
  // that has no closed form, and solve would go on to the next method.
  if (err.is_stopped()) return Failed{err};
  return Failed{DsolveError::quadrature_open(
      fmt::format("{} needs {} = ∫ `{}`: {}", method, label, to_plain_string(pool, integrand), err.message()))};
}

// An Integer +1 or -1, or a Float equal to one of them: the sign.
std::optional<int> unit_sign(ExprId e, const ExprPool& pool) {
  // The kind test comes first, so a constant expression that merely evaluates to 1 is refused. The
  // comparison is exact: -1 and -1.0 give -1, while 2 and 1.0000001 give nothing.
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Integer && n.kind() != Kind::Float) return std::nullopt;
  std::optional<double> v = eval_const::node_to_f64(pool, e);
  if (!v) return std::nullopt;
  if (*v == 1.0) return 1;
  if (*v == -1.0) return -1;
  return std::nullopt;
}

// An empty list is a normal case: y' = x·y^3 has no term linear in y, so its linear coefficient is
// 0.
ExprId sum_or_zero(StopNote& note, const std::vector<ExprId>& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  return simplified(note, pool.add(terms), pool);
}

}  // namespace

// The one way an explicit candidate becomes Solved: it is simplified, then put through the
// substitution check. The note is read between the two because after a stop ys may be a
// placeholder, and checking that would report a failed verification instead of the stop.
MethodOutcome verify_explicit(StopNote& note, const DsolveRequest& rq, ExprId y, std::vector<ExprId> constants,
                              std::string_view method, ExprPool& pool) {
  ExprId ys = simplified(note, y, pool);
  if (note.stop()) return Failed{*note.stop()};
  auto v = verify::check_explicit(rq, ys, constants, pool);
  if (!v) return Failed{v.error()};
  return Solved{SolutionCandidate{std::move(constants), dsolve::SolutionForm::Explicit, ys, method}};
}

// The counterpart of verify_explicit for a relation that is equal to zero on solutions; the order
// of simplification, stop test and check matters for the same reason.
MethodOutcome verify_implicit(StopNote& note, const DsolveRequest& rq, ExprId relation, std::vector<ExprId> constants,
                              std::string_view method, ExprPool& pool) {
  ExprId rs = simplified(note, relation, pool);
  if (note.stop()) return Failed{*note.stop()};
  auto v = verify::check_implicit(rq, rs, constants, pool);
  if (!v) return Failed{v.error()};
  return Solved{SolutionCandidate{std::move(constants), dsolve::SolutionForm::Implicit, rs, method}};
}

// --- Clairaut ------------------------------------------------------------

namespace {

// Reads F = ±y + G(x, p) and solves for y = Q = -G/(±1), then asks that Q = x·p + g(p). The
// solution is y = C·x + g(C). For F = y - x·p - p^2: the sign is 1, G = -x·p - p^2, Q = x·p + p^2,
// g = p^2, and the candidate is C·x + C^2.
MethodOutcome clairaut_method(StopNote& note, const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y, p = rq.derivs[0], F = rq.equation;
  auto d = partial_coefficient(F, y, pool);
  if (!d) return Failed{d.error()};
  // Only a coefficient of exactly ±1 is taken; 2·y - 2·x·p - p^2 is declined although dividing by
  // 2 would give Clairaut's form.
  auto sign = unit_sign(simplified(note, *d, pool), pool);
  if (!sign) return NotApplicable{};
  ExprId G = sub(note, F, simplified(note, pool.mul({*d, y}), pool), pool);
  // If y survives the subtraction, F was not affine in y and Q would not be an expression for y.
  if (walk::depends_on(G, y, pool)) return NotApplicable{};
  ExprId Q = quotient(note, simplified(note, build::neg(G, pool), pool), pool.integer_i32(*sign), pool);
  ExprId g = sub(note, Q, simplified(note, pool.mul({x, p}), pool), pool);
  // g must be a function of p alone for C to replace p in it. Q must mention p, otherwise the
  // equation holds no derivative to solve for.
  if (walk::depends_on(g, x, pool) || walk::depends_on(g, y, pool) || !walk::depends_on(Q, p, pool))
    return NotApplicable{};
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId cand = simplified(note, pool.add({pool.mul({C, x}), substitute_simplified(note, g, p, C, pool)}), pool);
  return verify_explicit(note, rq, cand, {C}, "clairaut", pool);
}

}  // namespace

MethodOutcome try_clairaut(const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(clairaut_method(note, rq, ctx, pool));
}

// --- separable, linear, Bernoulli ----------------------------------------

std::optional<std::pair<ExprId, ExprId>> split_product(StopNote& note, ExprId e, ExprId x, ExprId y, ExprPool& pool) {
  std::vector<ExprId> xs, ys;
  for (ExprId f : dsolve::factors_of(e, pool)) {
    bool dx = walk::depends_on(f, x, pool), dy = walk::depends_on(f, y, pool);
    if (dx && dy) return std::nullopt;
    (dy ? ys : xs).push_back(f);
  }
  auto prod = [&](std::vector<ExprId>& v) {
    ExprId m = v.empty() ? pool.integer_i32(1) : pool.mul(v);
    return strip_singleton(simplified(note, m, pool), pool);
  };
  return std::pair{prod(xs), prod(ys)};
}

namespace {

// A polynomial (integer coefficients, generators x, y and the other atoms of
// e) as the product of its factors over the integers; e itself when it is
// not such a polynomial or does not factor. The cancelled numerator and
// denominator of a fraction come expanded (x + x*y), and only their factors
// separate.
ExprId factored(StopNote& note, ExprId e, ExprId x, ExprId y, ExprPool& pool) {
  if (note.stop()) return e;
  const std::vector<ExprId> given{x, y};
  // x and y come first among the generators; other atoms of e are added so that a polynomial with
  // parameters is still accepted.
  std::vector<ExprId> gens = given;
  cancel::collect_generators(e, given, pool, gens);
  auto mp = poly::MultiPoly::from_expr(e, gens, pool);
  if (!mp)
    if (const budget::BudgetError* stop = mp.error().budget_refusal()) note.note(*stop);
  // Zero is returned as it came, since it has no factorisation to rebuild.
  if (!mp || mp->is_zero()) return e;
  auto checked = poly::factor_or_stop(*mp);
  if (!checked) {
    note.note(checked.error());
    return e;
  }
  const std::optional<poly::MultiPolyFactorization>& fz = *checked;
  // With fewer than two distinct factors there is nothing to separate, so (x + y)^2 stays as it
  // is, while x + x·y becomes 1·x·(1 + y). The unit is kept in the product below, or the value of
  // e would change.
  if (!fz || fz->factors.size() < 2) return e;
  std::vector<ExprId> fs{pool.integer(fz->unit)};
  for (const auto& [f, k] : fz->factors)
    fs.push_back(pool.pow(poly::MultiPoly::to_expr(f, pool), pool.integer_i64(static_cast<std::int64_t>(k))));
  return pool.mul(std::move(fs));
}

}  // namespace

namespace {

// Writes f as g(x)·h(y) and integrates dy/h(y) = g(x) dx. Three splits are tried, from cheap to
// costly: the factors as they stand, the factors after the rule simplifier, then numerator and
// denominator apart. For f = x·y this gives g = x, h = y and the relation ∫ dy/y - x^2/2 - C = 0.
MethodOutcome separable_method(StopNote& note, const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y;
  auto split = split_product(note, f, x, y, pool);
  if (!split) split = split_product(note, rules_simplified(note, f, pool), x, y, pool);
  if (!split) {
    auto nd = cancel::num_den(f, {x, y}, pool);
    if (!nd) {
      if (const budget::BudgetError* stop = nd.error().budget_refusal()) return Failed{DsolveError::stopped(*stop)};
      return NotApplicable{};
    }
    // Numerator and denominator are split on their own, each factored only if the plain split
    // fails. For (x + x·y)/y the numerator gives (x, 1 + y) and the denominator (1, y), hence g =
    // x and h = (1 + y)/y.
    auto s1 = split_product(note, nd->first, x, y, pool);
    if (!s1) s1 = split_product(note, factored(note, nd->first, x, y, pool), x, y, pool);
    auto s2 = split_product(note, nd->second, x, y, pool);
    if (!s2) s2 = split_product(note, factored(note, nd->second, x, y, pool), x, y, pool);
    if (!s1 || !s2 || is_zero(note, s2->first, pool) || is_zero(note, s2->second, pool)) return NotApplicable{};
    split = std::pair{quotient(note, s1->first, s2->first, pool), quotient(note, s1->second, s2->second, pool)};
  }
  auto [g, h] = *split;
  // Without y in h the equation is y' = g(x), a plain integral, which the linear method covers
  // with P = 0.
  if (!walk::depends_on(h, y, pool)) return NotApplicable{};
  ExprId r = simplified(note, pool.pow(h, pool.integer_i32(-1)), pool);
  auto H = antiderivative({r}, y, pool);
  if (!H) return quadrature_failed("separable", "∫ dy/h(y)", r, H.error(), pool);
  auto G = antiderivative({g}, x, pool);
  if (!G) return quadrature_failed("separable", "∫ g(x) dx", g, G.error(), pool);
  // The constant is drawn only after both integrals have closed, so an open quadrature uses up
  // none.
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId phi = sub(note, sub(note, *H, *G, pool), C, pool);
  return finish_relation(note, rq, phi, {C}, "separable", pool);
}

}  // namespace

MethodOutcome try_separable(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(separable_method(note, rq, f, ctx, pool));
}

namespace {

// Reads f = P(x)·y + q(x) and works with y' + p·y = q, where p = -P. With μ = exp(∫ p dx) the left
// side times μ is (μ·y)', so y = (∫ μ·q dx + C)/μ. For y' = 2·y + 3: p = -2, μ = exp(-2x), ∫ μ·q
// dx = -3/2·exp(-2x), and y = -3/2 + C·exp(2x).
MethodOutcome linear_method(StopNote& note, const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y;
  auto P = partial_coefficient(f, y, pool);
  // A derivative that cannot be formed only means this method does not fit, so later methods still
  // get their turn; a stop has to end the call.
  if (!P) return P.error().is_stopped() ? MethodOutcome{Failed{P.error()}} : MethodOutcome{NotApplicable{}};
  if (walk::depends_on(*P, y, pool)) return NotApplicable{};
  ExprId q = sub(note, f, simplified(note, pool.mul({*P, y}), pool), pool);
  // Both tests are needed: the first shows that the slope in y is free of y, this one that
  // simplification really removed y from the remainder, which is integrated in x below.
  if (walk::depends_on(q, y, pool)) return NotApplicable{};
  ExprId p = simplified(note, build::neg(*P, pool), pool);
  auto I1 = antiderivative({p}, x, pool);
  if (!I1) return quadrature_failed("linear", "∫ p(x) dx", p, I1.error(), pool);
  ExprId mu = exp_of(note, *I1, pool);
  ExprId m = simplified(note, pool.mul({mu, q}), pool);
  auto I2 = antiderivative({m}, x, pool);
  if (!I2) return quadrature_failed("linear", "∫ μ(x)·q(x) dx", m, I2.error(), pool);
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId sol = quotient(note, simplified(note, pool.add({*I2, C}), pool), mu, pool);
  return verify_explicit(note, rq, sol, {C}, "linear", pool);
}

}  // namespace

MethodOutcome try_linear(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(linear_method(note, rq, f, ctx, pool));
}

// Writes t as c·y^n and returns (c, n), adding the exponents of repeated factors: x·y·y^2 gives
// (x, 3), and a term without y gives n = 0. It fails on a power of y whose exponent is not an
// integer literal, on y inside another factor such as sin(y), and on exponents that leave the
// 64-bit range.
std::optional<std::pair<ExprId, std::int64_t>> match_power_term(StopNote& note, ExprId t, ExprId y, ExprPool& pool) {
  std::int64_t n = 0;
  std::vector<ExprId> coeffs;
  for (ExprId f : dsolve::factors_of(t, pool)) {
    if (f == y) {
      if (__builtin_add_overflow(n, std::int64_t{1}, &n)) return std::nullopt;
      continue;
    }
    const ExprData& node = pool.node(f);
    if (node.kind() == Kind::Pow && node.base() == y) {
      const ExprData& e = pool.node(node.exp());
      if (e.kind() != Kind::Integer || !e.integer().fits_i64()) return std::nullopt;
      // The sum is checked because each exponent may fit 64 bits while their total does not; a
      // wrapped n would describe a different equation.
      if (__builtin_add_overflow(n, e.integer().to_i64(), &n)) return std::nullopt;
      continue;
    }
    if (walk::depends_on(f, y, pool)) return std::nullopt;
    coeffs.push_back(f);
  }
  ExprId c = simplified(note, coeffs.empty() ? pool.integer_i32(1) : pool.mul(coeffs), pool);
  return std::pair{c, n};
}

namespace {

// Handles f = -p·y + q·y^n with one integer n other than 0 and 1. Setting w = y^(1-n) turns it
// into w' + (1-n)·p·w = (1-n)·q, which is solved with an integrating factor as in linear_method.
// For y' = y + x·y^3: n = 3, p = -1, q = x, so A = 2, B = -2·x, μ = exp(2x), and y = w^(-1/2).
MethodOutcome bernoulli_method(StopNote& note, const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y;
  std::vector<ExprId> linear, power;
  std::optional<std::int64_t> n;
  for (ExprId t : dsolve::terms_of(f, pool)) {
    auto m = match_power_term(note, t, y, pool);
    if (!m || walk::depends_on(m->first, y, pool)) return NotApplicable{};
    if (m->second == 1) {
      linear.push_back(m->first);
    } else if (m->second == 0) {
      // A term free of y breaks the form: the substitution w = y^(1-n) would leave y in it.
      return NotApplicable{};
    } else {
      // Two different powers, as in y^2 + y^3, cannot both be made linear by one substitution.
      // Equal powers are fine, and their coefficients are summed.
      if (n && *n != m->second) return NotApplicable{};
      n = m->second;
      power.push_back(m->first);
    }
  }
  // Without a power term the equation is linear, and there is no n to work with.
  if (!n) return NotApplicable{};
  // 1 - n and 1/(1 - n) are formed exactly; beyond 2^31 the method declines
  // rather than build exponents no equation of practical use has.
  if (*n >= kMaxBernoulliExponent || *n <= -kMaxBernoulliExponent) return NotApplicable{};
  ExprId p = simplified(note, build::neg(sum_or_zero(note, linear, pool), pool), pool);
  ExprId q = sum_or_zero(note, power, pool);
  if (walk::depends_on(q, y, pool) || walk::depends_on(p, y, pool)) return NotApplicable{};
  // Never zero, because terms with n = 1 went to the linear list; the bound on n above keeps the
  // subtraction in range.
  const std::int64_t one_minus_n = 1 - *n;
  ExprId k = pool.integer_i64(one_minus_n);
  ExprId A = simplified(note, pool.mul({k, p}), pool);
  ExprId B = simplified(note, pool.mul({k, q}), pool);
  auto I1 = antiderivative({A}, x, pool);
  if (!I1) return quadrature_failed("bernoulli", "∫ (1−n)·p(x) dx", A, I1.error(), pool);
  ExprId mu = exp_of(note, *I1, pool);
  ExprId E = simplified(note, pool.mul({mu, B}), pool);
  auto I2 = antiderivative({E}, x, pool);
  if (!I2) return quadrature_failed("bernoulli", "∫ μ(x)·(1−n)·q(x) dx", E, I2.error(), pool);
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId w = quotient(note, simplified(note, pool.add({*I2, C}), pool), mu, pool);
  // Undoing w = y^(1-n) takes the exact rational power 1/(1-n), one branch of the root. Whether
  // that branch solves the equation is left to the check in verify_explicit.
  ExprId sol = simplified(note, pool.pow(w, dsolve::rational_i64(1, one_minus_n, pool)), pool);
  return verify_explicit(note, rq, sol, {C}, "bernoulli", pool);
}

}  // namespace

MethodOutcome try_bernoulli(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(bernoulli_method(note, rq, f, ctx, pool));
}

// --- exact and integrating factors ---------------------------------------

namespace {

// The last alternative form of r, cancelled as a fraction in x and y where
// that succeeds; a budget stop (also one of the cancellation) is Stopped.
std::expected<ExprId, DsolveError> normalise_ratio(StopNote& note, ExprId r, ExprId x, ExprId y, ExprPool& pool) {
  auto forms = dsolve::alternative_forms(r, pool);
  if (!forms) return std::unexpected(forms.error());
  // back() relies on the list having at least one form whenever the call succeeds.
  const ExprId alt = forms->back();
  auto c = cancel::cancel(alt, {x, y}, pool);
  if (!c) {
    if (const budget::BudgetError* stop = c.error().budget_refusal()) return std::unexpected(DsolveError::stopped(*stop));
    // A failed cancellation costs only the shorter form; the ratio itself is still usable, so this
    // is no error.
    return alt;
  }
  return simplified(note, *c, pool);
}

// μ·M (or μ·N) simplified and, when it is a rational function of x, y and
// other atoms, cancelled: the scaled coefficient of an integrating factor
// otherwise keeps a factor μ·μ^-1 split over a sum, and the exactness test
// and the x-freeness of N − ∂Φ₁/∂y then fail on expressions that are equal.
ExprId scaled(StopNote& note, ExprId mu, ExprId m, ExprId x, ExprId y, ExprPool& pool) {
  ExprId s = simplified(note, pool.mul({mu, m}), pool);
  if (note.stop()) return s;
  auto c = cancel::cancel(s, {x, y}, pool);
  if (!c)
    if (const budget::BudgetError* stop = c.error().budget_refusal()) note.note(*stop);
  // When s is not a fraction that can be cancelled, for example because of other functions of x,
  // the simplified product is used as it is.
  return c ? simplified(note, *c, pool) : s;
}

// e when it is free of v, else its cancelled form.
ExprId cancelled_if_mentions(StopNote& note, ExprId e, ExprId v, ExprId x, ExprId y, ExprPool& pool) {
  if (!walk::depends_on(e, v, pool) || note.stop()) return e;
  auto c = cancel::cancel(e, {x, y}, pool);
  if (!c)
    if (const budget::BudgetError* stop = c.error().budget_refusal()) note.note(*stop);
  return c ? simplified(note, *c, pool) : e;
}

// One equation m + n·y' = 0 to try for exactness, with the method name its solution will carry:
// the equation as given, or the same equation times an integrating factor.
struct ExactForm {
  ExprId m, n;
  std::string_view name;
};

}  // namespace

namespace {

// Reads F = M + N·y' and looks for Φ with ∂Φ/∂x = M and ∂Φ/∂y = N; the solution is Φ = C. If ∂M/∂y
// and ∂N/∂x differ, factors μ(x) and μ(y) are tried. For y - x·y' = 0: M = y, N = -x, the
// difference is 1 - (-1) = 2, and 2/N = -2/x gives μ = x^-2. Then M = y/x^2 and N = -1/x are
// exact, with Φ = -y/x.
MethodOutcome exact_method(StopNote& note, const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y, p = rq.derivs[0], F = rq.equation;
  auto N = partial_coefficient(F, p, pool);
  if (!N) return Failed{N.error()};
  // N must be free of y' for the split to hold, and non-zero since it is a divisor below.
  if (walk::depends_on(*N, p, pool) || is_zero(note, *N, pool)) return NotApplicable{};
  ExprId M = sub(note, F, simplified(note, pool.mul({*N, p}), pool), pool);
  if (walk::depends_on(M, p, pool)) return NotApplicable{};
  auto My = partial_coefficient(M, y, pool);
  auto Nx = partial_coefficient(*N, x, pool);
  if (!My || !Nx) {
    if (!My && My.error().is_stopped()) return Failed{My.error()};
    if (!Nx && Nx.error().is_stopped()) return Failed{Nx.error()};
    return NotApplicable{};
  }
  std::vector<ExactForm> forms;
  ExprId G = sub(note, *My, *Nx, pool);
  if (is_zero(note, G, pool)) {
    forms.push_back({M, *N, "exact"});
  } else {
    // (∂M/∂y - ∂N/∂x)/N free of y means μ(x) = exp(∫ K dx) makes the form exact. The ratio is
    // normalised first, because a y that would cancel makes the dependence test below refuse it.
    auto K = normalise_ratio(note, quotient(note, G, *N, pool), x, y, pool);
    if (!K) return Failed{K.error()};
    if (!walk::depends_on(*K, y, pool)) {
      auto I = antiderivative({*K}, x, pool);
      if (I) {
        ExprId mu = exp_of(note, *I, pool);
        // Both coefficients take the same μ; scaling only one of them would change the equation.
        forms.push_back({scaled(note, mu, M, x, y, pool), scaled(note, mu, *N, x, y, pool), "exact_integrating_factor_x"});
      } else if (I.error().is_stopped()) {
        return Failed{I.error()};
      }
    }
    // The mirror case: -(∂M/∂y - ∂N/∂x)/M free of x gives μ(y). It is examined even when μ(x) was
    // found, so two forms may be waiting, and the second serves if the first does not lead to a
    // solution.
    auto R = normalise_ratio(note, quotient(note, simplified(note, build::neg(G, pool), pool), M, pool), x, y, pool);
    if (!R) return Failed{R.error()};
    if (!walk::depends_on(*R, x, pool)) {
      auto I = antiderivative({*R}, y, pool);
      if (I) {
        ExprId mu = exp_of(note, *I, pool);
        forms.push_back({scaled(note, mu, M, x, y, pool), scaled(note, mu, *N, x, y, pool), "exact_integrating_factor_y"});
      } else if (I.error().is_stopped()) {
        return Failed{I.error()};
      }
    }
  }
  if (forms.empty()) return NotApplicable{};
  // A failing form does not end the method: its error is kept, the next form is tried, and the
  // first error is answered only if no form is solved.
  std::vector<DsolveError> errors;
  for (const ExactForm& form : forms) {
    if (auto s = dsolve::poll_stop()) return Failed{*s};
    auto a = partial_coefficient(form.m, y, pool);
    if (!a) {
      if (a.error().is_stopped()) return Failed{a.error()};
      errors.push_back(a.error());
      continue;
    }
    auto b = partial_coefficient(form.n, x, pool);
    if (!b) {
      if (b.error().is_stopped()) return Failed{b.error()};
      errors.push_back(b.error());
      continue;
    }
    // The multiplied form must pass the exactness test itself, since a potential exists only then.
    // A form not shown to be exact is dropped without an error.
    if (!is_zero(note, sub(note, *a, *b, pool), pool)) continue;
    auto phi1 = antiderivative({form.m}, x, pool);
    if (!phi1) {
      if (phi1.error().is_stopped()) return Failed{phi1.error()};
      errors.push_back(
          DsolveError::quadrature_open(fmt::format("exact needs ∫ M dx of `{}`: {}", to_plain_string(pool, form.m),
                                                   phi1.error().message())));
      continue;
    }
    auto d = partial_coefficient(*phi1, y, pool);
    if (!d) {
      if (d.error().is_stopped()) return Failed{d.error()};
      errors.push_back(d.error());
      continue;
    }
    // Φ1 = ∫ M dx fixes Φ up to a function of y, whose derivative is h = N - ∂Φ1/∂y. An x left in
    // h after cancelling means that the pieces do not fit, and integrating h in y would give a
    // wrong Φ.
    ExprId h = cancelled_if_mentions(note, sub(note, form.n, *d, pool), x, x, y, pool);
    if (walk::depends_on(h, x, pool)) continue;
    auto phi2 = antiderivative({h}, y, pool);
    if (!phi2) {
      if (phi2.error().is_stopped()) return Failed{phi2.error()};
      errors.push_back(
          DsolveError::quadrature_open(fmt::format("exact needs ∫ (N − ∂ₓ⁻¹) dy of `{}`: {}", to_plain_string(pool, h),
                                                   phi2.error().message())));
      continue;
    }
    ExprId phi = simplified(note, pool.add({*phi1, *phi2}), pool);
    // The snapshot lets the next form start from the same state of the supply if this one is not
    // solved, so a failed form does not use up a constant.
    auto snap = ctx.constant_supply.snapshot();
    ExprId C = ctx.constant_supply.fresh(pool);
    MethodOutcome out = finish_relation(note, rq, sub(note, phi, C, pool), {C}, form.name, pool);
    if (std::holds_alternative<Solved>(out)) return out;
    ctx.constant_supply.rollback(snap);
    if (auto* f = std::get_if<Failed>(&out)) {
      if (f->error.is_stopped()) return out;
      errors.push_back(f->error);
    }
  }
  // The forms are ordered, so this is the error of the earliest form that failed with one.
  if (!errors.empty()) return Failed{errors.front()};
  return NotApplicable{};
}

}  // namespace

MethodOutcome try_exact(const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(exact_method(note, rq, ctx, pool));
}

// --- homogeneous ---------------------------------------------------------

namespace {

// Handles f that depends on x and y only through v = y/x. With y = v·x the equation becomes x·v' =
// G(v) - v, so ∫ dv/(G(v) - v) = log(x) + C. For f = 1 + y/x: G = 1 + v, G - v = 1, the integral
// is v, and y = x·(log(x) + C). An explicit y is tried first, an implicit relation after that.
MethodOutcome homogeneous_method(StopNote& note, const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y;
  if (!walk::depends_on(f, x, pool) || !walk::depends_on(f, y, pool)) return NotApplicable{};
  const ExprId v = pool.symbol("__v_hom", Domain::Real);
  ExprId G = substitute_simplified(note, f, y, simplified(note, pool.mul({v, x}), pool), pool);
  if (walk::depends_on(G, x, pool)) {
    auto forms = dsolve::alternative_forms(G, pool);
    if (!forms) return Failed{forms.error()};
    G = forms->back();
  }
  // x is still in G after rewriting, which may be only a matter of form. Numeric samples weed out
  // the functions that are clearly not homogeneous before the exact test is attempted.
  if (walk::depends_on(G, x, pool)) {
    static constexpr double kPoints[4][2] = {{1.3, 0.7}, {0.9, 2.1}, {2.4, -1.1}, {0.6, 1.7}};
    auto at = [&](double a, double b) {
      verify::RealBinding bind;
      bind.insert_or_assign(x, a);
      bind.insert_or_assign(y, b);
      return real_value(note, f, bind, pool);
    };
    int passes = 0;
    for (const auto& pt : kPoints) {
      auto a = at(pt[0], pt[1]);
      if (!a || !std::isfinite(*a)) continue;
      // The tolerance grows with the value, and the added 1 keeps it from vanishing near zero: for
      // f = 0.3 it is 1.3e-9.
      const double tol = (std::fabs(*a) + 1.0) * 1e-9;
      // Homogeneous of degree 0 means f(s·x, s·y) = f(x, y). (x - y)/(x + y) at (1.3, 0.7) is
      // 0.6/2 = 0.3 and at twice the point 1.2/4 = 0.3, a pass; x + y gives 2 and then 4, and the
      // method declines.
      for (double scale : {2.0, 0.45}) {
        auto b = at(scale * pt[0], scale * pt[1]);
        if (b && std::isfinite(*b)) {
          if (std::fabs(*b - *a) > tol) return NotApplicable{};
          ++passes;
        }
      }
    }
    // There are at most 4·2 = 8 comparisons. Points without a finite value are passed over, so a
    // minimum is needed, or a function with no values at all would get through.
    if (passes < 4) return NotApplicable{};
    // Agreement of the samples to 1e-9 is no proof: (x - y)/(x + y) +
    // 10^-12 x passes them. G(x, v) must equal G(1, v) exactly.
    const ExprId G1 = substitute_simplified(note, G, x, pool.integer_i32(1), pool);
    if (walk::depends_on(G1, x, pool) || !is_zero(note, sub(note, G, G1, pool), pool)) return NotApplicable{};
    // G(1, v) is taken in place of G since it has no x, which the integration in v requires.
    G = G1;
  }
  ExprId H = sub(note, G, v, pool);
  // G = v is the equation y' = y/x, where the divisor G - v vanishes; it is left to the other
  // methods.
  if (is_zero(note, H, pool)) return NotApplicable{};
  ExprId r = simplified(note, pool.pow(H, pool.integer_i32(-1)), pool);
  auto I = antiderivative({r}, v, pool);
  if (!I) return quadrature_failed("homogeneous", "∫ dv/(G(v)−v)", r, I.error(), pool);
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId S = simplified(note, pool.add({pool.func("log", {x}), C}), pool);
  ExprId Rv = sub(note, *I, S, pool);
  if (auto vx = solve_relation_for(note, Rv, x, v, C, pool)) {
    ExprId ys = simplified(note, pool.mul({*vx, x}), pool);
    // A v left in ys means the relation was not really solved for v. The candidate is then dropped
    // and the implicit form below is used.
    if (!walk::depends_on(ys, v, pool)) {
      MethodOutcome out = verify_explicit(note, rq, ys, {C}, "homogeneous", pool);
      if (std::holds_alternative<Solved>(out)) return out;
      // Any failure but a stop is dropped here on purpose of the fallback: the same integral can
      // still pass as an implicit relation.
      if (auto* fl = std::get_if<Failed>(&out); fl && fl->error.is_stopped()) return out;
    }
  }
  // Putting v = y/x back into the integral gives the relation in x and y, with the same constant
  // as the explicit attempt; at most one of the two is returned.
  ExprId R = sub(note, substitute_simplified(note, *I, v, quotient(note, y, x, pool), pool), S, pool);
  if (walk::depends_on(R, v, pool)) return NotApplicable{};
  return verify_implicit(note, rq, R, {C}, "homogeneous", pool);
}

}  // namespace

MethodOutcome try_homogeneous(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(homogeneous_method(note, rq, f, ctx, pool));
}

// --- Riccati -------------------------------------------------------------

namespace {

// One of the two points with a finite value above 1e-6 in size is enough for true. False decides
// nothing: the value may be small, undefined or not obtained, so the caller still has to run the
// zero test.
bool clearly_nonzero(StopNote& note, ExprId e, ExprId x, const ExprPool& pool) {
  for (double x0 : {0.37, 1.21}) {
    verify::RealBinding b;
    b.insert_or_assign(x, x0);
    auto v = real_value(note, e, b, pool);
    if (v && std::isfinite(*v) && std::fabs(*v) > 1e-6) return true;
  }
  return false;
}

}  // namespace

// All tuples of length d over values, the last entry changing fastest: d = 2 over {0, 1} gives
// {0,0}, {0,1}, {1,0}, {1,1}. d = 0 gives one empty tuple. The size is values.size() to the power
// d, so both must stay small.
std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t d, std::span<const ExprId> values) {
  std::vector<std::vector<ExprId>> out{{}};
  for (std::size_t i = 0; i < d; ++i) {
    std::vector<std::vector<ExprId>> next;
    next.reserve(out.size() * values.size());
    for (const auto& t : out)
      for (ExprId v : values) {
        auto u = t;
        u.push_back(v);
        next.push_back(std::move(u));
      }
    out = std::move(next);
  }
  return out;
}

namespace {

// Handles f = q0 + q1·y + q2·y^2. Given one solution yp, y = yp + 1/w leads to w' + (q1 +
// 2·q2·yp)·w = -q2, which is linear. For f = 1 + x^2 - 2·x·y + y^2: yp = x, q1 + 2·q2·yp = -2x +
// 2x = 0, μ = 1, w = C - x, and y = x + 1/(C - x).
MethodOutcome riccati_method(StopNote& note, const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x, y = rq.y;
  std::vector<ExprId> groups[3];
  for (ExprId t : dsolve::terms_of(f, pool)) {
    auto m = match_power_term(note, t, y, pool);
    // The range test also guards the index into groups, which has room for the powers 0, 1 and 2
    // only.
    if (!m || walk::depends_on(m->first, y, pool) || m->second < 0 || m->second > 2) return NotApplicable{};
    groups[m->second].push_back(m->first);
  }
  ExprId q1 = sum_or_zero(note, groups[1], pool), q2 = sum_or_zero(note, groups[2], pool);
  // With q2 = 0 the equation is linear and needs no particular solution.
  if (is_zero(note, q2, pool)) return NotApplicable{};
  const ExprId values[] = {pool.integer_i32(0),        pool.integer_i32(1), pool.integer_i32(-1),
                           pool.integer_i32(2),        pool.integer_i32(-2), dsolve::rational_i64(1, 2, pool),
                           dsolve::rational_i64(-1, 2, pool), pool.integer_i32(3), pool.integer_i32(-3)};
  std::optional<ExprId> yp;
  // Low degrees come first, so a constant yp is found before longer ones are tried. Nine values
  // give 9, 81 and 729 candidates for degrees 0, 1 and 2, at most 819, and the budget is polled at
  // each one.
  for (std::size_t d = 0; d <= 2 && !yp; ++d) {
    bool stop_search = false;
    for (const auto& tuple : coefficient_tuples(d + 1, values)) {
      if (auto s = dsolve::poll_stop()) return Failed{*s};
      std::vector<ExprId> terms;
      for (std::size_t j = 0; j < tuple.size(); ++j) {
        if (dsolve::is_integer_zero(tuple[j], pool)) continue;
        // Entry j is the coefficient of x^j: {0, 1} is the candidate x, and {1, 0, -2} is 1 -
        // 2·x^2.
        terms.push_back(j == 0 ? tuple[0] : pool.mul({tuple[j], pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(j)))}));
      }
      ExprId cand = terms.empty() ? pool.integer_i32(0) : simplified(note, pool.add(terms), pool);
      auto dp = partial_coefficient(cand, x, pool);
      if (!dp) {
        if (dp.error().is_stopped()) return Failed{dp.error()};
        stop_search = true;
        break;
      }
      // The candidate is put into the whole of f, so q0 enters here and is not needed as a sum of
      // its own.
      ExprId residual = sub(note, *dp, substitute_simplified(note, f, y, cand, pool), pool);
      // A residual with a clearly non-zero value at two points is not zero;
      // only the others go to the (proving, slower) zero test.
      if (clearly_nonzero(note, residual, x, pool)) continue;
      if (is_zero(note, residual, pool)) {
        yp = cand;
        break;
      }
    }
    // A derivative failure gives up the search for all degrees, and the method then answers
    // NoParticular below.
    if (stop_search) break;
  }
  if (!yp)
    return Failed{DsolveError::no_particular(fmt::format(
        "riccati `y' = {}` has no polynomial particular solution of degree ≤ 2; the general solution is in terms "
        "of solutions of the associated second-order linear equation, which dsolve does not emit",
        to_plain_string(pool, f)))};
  ExprId B = simplified(note, pool.add({q1, simplified(note, pool.mul({pool.integer_i32(2), q2, *yp}), pool)}), pool);
  auto I1 = antiderivative({B}, x, pool);
  if (!I1) return quadrature_failed("riccati", "∫ (q₁ + 2q₂y_p) dx", B, I1.error(), pool);
  ExprId mu = exp_of(note, *I1, pool);
  ExprId m = simplified(note, pool.mul({mu, simplified(note, build::neg(q2, pool), pool)}), pool);
  auto I2 = antiderivative({m}, x, pool);
  if (!I2) return quadrature_failed("riccati", "∫ μ(x)·q₂ dx", m, I2.error(), pool);
  ExprId C = ctx.constant_supply.fresh(pool);
  ExprId w = quotient(note, simplified(note, pool.add({*I2, C}), pool), mu, pool);
  // Goes back from w to y = yp + 1/w; the result still has to pass the substitution check.
  ExprId sol = simplified(note, pool.add({*yp, simplified(note, pool.pow(w, pool.integer_i32(-1)), pool)}), pool);
  return verify_explicit(note, rq, sol, {C}, "riccati", pool);
}

}  // namespace

MethodOutcome try_riccati(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool) {
  StopNote note;
  return note.answer(riccati_method(note, rq, f, ctx, pool));
}

// --- the frame -----------------------------------------------------------

namespace {

// What the attempts have left so far: the failures in the order of the methods, and the first
// implicit candidate, held back in case a later method finds an explicit one.
struct AttemptLog {
  std::vector<std::pair<std::string_view, DsolveError>> failures;
  std::optional<SolutionCandidate> implicit;
};

// Folds one outcome: the finished list for an explicit solution.
std::optional<std::vector<SolutionCandidate>> record_attempt(AttemptLog& log, std::string_view name,
                                                             MethodOutcome&& out) {
  // NotApplicable matches neither branch and leaves no trace, so the final message names only
  // methods that got as far as failing.
  if (auto* f = std::get_if<Failed>(&out)) {
    log.failures.emplace_back(name, std::move(f->error));
  } else if (auto* s = std::get_if<Solved>(&out)) {
    if (s->candidate.form == dsolve::SolutionForm::Explicit) return std::vector<SolutionCandidate>{s->candidate};
    if (!log.implicit) log.implicit = std::move(s->candidate);
  }
  return std::nullopt;
}

// Runs when no method gave an explicit solution. An implicit one wins over all recorded failures;
// without one, the messages are joined and the kind comes from the most telling failure.
std::expected<std::vector<SolutionCandidate>, DsolveError> final_outcome(AttemptLog& log) {
  if (log.implicit) return std::vector<SolutionCandidate>{*log.implicit};
  if (log.failures.empty()) return std::unexpected(DsolveError::unsupported("no implemented first-order class matched"));
  std::string joined;
  int severity = 0;
  for (const auto& [name, err] : log.failures) {
    if (!joined.empty()) joined += "; ";
    joined += fmt::format("{}: {}", name, err.message());
    int s = 0;
    if (err.kind() == DsolveError::Kind::QuadratureOpen) {
      s = 3;
    } else if (err.kind() == DsolveError::Kind::NoParticular) {
      s = 2;
    } else if (err.kind() == DsolveError::Kind::VerificationFailed) {
      s = 1;
    }
    // The highest rank decides: an open quadrature (3) beside a failed verification (1) gives
    // QuadratureOpen. Ranks 1 and 0 both end as Unsupported, so a failed verification shows only
    // in the text.
    severity = std::max(severity, s);
  }
  std::string text = "no first-order class produced a verified solution (" + joined + ")";
  if (severity == 3) return std::unexpected(DsolveError::quadrature_open(std::move(text)));
  if (severity == 2) return std::unexpected(DsolveError::no_particular(std::move(text)));
  return std::unexpected(DsolveError::unsupported(std::move(text)));
}

// A stop met by a method ends the whole call: each method answers the
// stops of its steps as its outcome (StopNote).
std::optional<DsolveError> stop_of(const MethodOutcome& out) {
  if (auto* f = std::get_if<Failed>(&out); f && f->error.is_stopped()) return f->error;
  return std::nullopt;
}

}  // namespace

// Clairaut comes first because it accepts equations that are not linear in y', such as y = x·y' +
// y'^2, which the steps after it refuse. Those steps read F = A·y' + B and form f = -B/A, so 2·y'
// - x·y = 0 gives f = x·y/2. The method table then runs on f.
std::expected<std::vector<SolutionCandidate>, DsolveError> solve(const DsolveRequest& rq, DsolveContext& ctx,
                                                                 ExprPool& pool) {
  const ExprId p = rq.derivs[0];
  AttemptLog log;
  {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    auto snap = ctx.constant_supply.snapshot();
    MethodOutcome out = try_clairaut(rq, ctx, pool);
    if (auto s = stop_of(out)) return std::unexpected(*s);
    if (auto done = record_attempt(log, "clairaut", std::move(out))) return *done;
    // At most one candidate is returned, so attempts may reuse the same constants; without the
    // rollback the solution's constants would depend on how many methods failed before it.
    ctx.constant_supply.rollback(snap);
  }
  auto A = partial_coefficient(rq.equation, p, pool);
  if (!A) return std::unexpected(A.error());
  if (walk::depends_on(*A, p, pool))
    return std::unexpected(DsolveError::unsupported("equation is not linear in y' (or independent of y')"));
  // A = 0 has to be ruled out before the division that forms f, and it would mean that y' does not
  // occur.
  auto A_zero = is_zero_or_stop(*A, pool);
  if (!A_zero) return std::unexpected(A_zero.error());
  if (*A_zero) return std::unexpected(DsolveError::unsupported("equation is not linear in y' (or independent of y')"));
  auto Ap = simplified_or_stop(pool.mul({*A, p}), pool);
  if (!Ap) return std::unexpected(Ap.error());
  auto B = sub_or_stop(rq.equation, *Ap, pool);
  if (!B) return std::unexpected(B.error());
  // A free of y' is not yet enough: this confirms that the remainder B has lost y' too, so that f
  // is a function of x and y.
  if (walk::depends_on(*B, p, pool)) return std::unexpected(DsolveError::unsupported("equation is not affine in y'"));
  auto minus_B = simplified_or_stop(build::neg(*B, pool), pool);
  if (!minus_B) return std::unexpected(minus_B.error());
  auto quot = quotient_or_stop(*minus_B, *A, pool);
  if (!quot) return std::unexpected(quot.error());
  const ExprId f = *quot;

  using Method = MethodOutcome (*)(const DsolveRequest&, ExprId, DsolveContext&, ExprPool&);
  // The order decides the answer, since the first explicit solution ends the call. The exact
  // method has no function here because it works on F = M + N·y' from the request, not on f, and
  // so has a different signature; the loop calls it where the entry is null.
  static constexpr std::pair<std::string_view, Method> kMethods[] = {
      {"separable", &try_separable},
      {"linear", &try_linear},
      {"bernoulli", &try_bernoulli},
      {"exact", nullptr},
      {"homogeneous", &try_homogeneous},
      {"riccati", &try_riccati},
  };
  for (const auto& [name, method] : kMethods) {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    auto snap = ctx.constant_supply.snapshot();
    MethodOutcome out = method ? method(rq, f, ctx, pool) : try_exact(rq, ctx, pool);
    // The stop is looked for before the outcome is recorded; otherwise it would be logged as an
    // ordinary failure and the next method would start.
    if (auto s = stop_of(out)) return std::unexpected(*s);
    if (auto done = record_attempt(log, name, std::move(out))) return *done;
    ctx.constant_supply.rollback(snap);
  }
  return final_outcome(log);
}

}  // namespace tessaryn::first_order

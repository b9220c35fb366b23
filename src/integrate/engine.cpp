#include "integrate/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "diff/diff.h"
#include "integrate/branch_check.h"
#include "integrate/jump_check.h"
#include "integrate/by_parts.h"
#include "integrate/forms.h"
#include "integrate/risch/tower_work.h"
#include "integrate/special.h"
#include "integrate/sqrt_dispatch.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "simplify/engine.h"
#include "simplify/poly_expand.h"

namespace tessaryn::integrate {
namespace {

thread_local std::uint32_t t_nesting = 0;
thread_local std::uint8_t t_substitution_mode = 0;

ClassTest g_is_risch_class = nullptr;
Method g_risch_candidates = nullptr;
// The square-root dispatcher lives in this folder, so it is the default.
Method g_algebraic_fallback = sqrt_dispatch_method;
Method g_risch_norman = nullptr;
Method g_special = special::method;
SpecialForNonElementary g_special_for_non_elementary = special::for_non_elementary;
// Integration by parts lives in this folder, so it is the default method.
Method g_by_parts = by_parts::method;
Method g_rational = nullptr;
Method g_substitutions = nullptr;
TrigRuleList g_trig_rule_list = nullptr;

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void add_step(std::vector<RewriteStep>& steps, std::string_view rule, ExprId before, ExprId after) {
  steps.push_back(RewriteStep{rule, before, after, {}});
}

// The pending refusal of a computation below (simplification, differentiation
// poll through the thread's slot), or a fresh full check.
std::optional<IntegrationError> budget_refusal() {
  if (auto s = budget::poll(); !s) return IntegrationError::stopped(s.error());
  return std::nullopt;
}

// simplify(value) appended to the steps given, or the simplifier's stop.
IntegralResult finish(ExprPool& pool, std::vector<RewriteStep> steps, ExprId value) {
  auto checked = rules::simplify_or_stop(value, pool);
  if (!checked) return std::unexpected(IntegrationError::stopped(checked.error()));
  Derived& s = *checked;
  Derived d;
  d.log.steps = std::move(steps);
  for (auto& st : s.log.steps) d.log.steps.push_back(std::move(st));
  d.value = s.value;
  return d;
}

// A non-elementarity turned into a special-function answer when one is
// known, else E-INT-004; other errors pass unchanged.
IntegralResult hand_to_special(const IntegrationError& e, ExprId expr, ExprId var, ExprPool& pool) {
  if (e.kind() == IntegrationError::Kind::NonElementary && g_special_for_non_elementary != nullptr) {
    auto d = g_special_for_non_elementary(expr, var, e.get_if<IntegrationError::NonElementary>()->reason, pool);
    if (!d) return std::unexpected(d.error());
    if (*d) return **d;
    // A special-function form cut short by the budget is the budget's stop,
    // not the verdict that there is none.
    if (auto r = budget_refusal()) return std::unexpected(*r);
  }
  return std::unexpected(e);
}

// Substitution mode 2 for the lifetime of the guard, then the value found.
struct ModeGuard {
  std::uint8_t saved;
  ModeGuard() : saved(t_substitution_mode) { t_substitution_mode = 2; }
  ~ModeGuard() { t_substitution_mode = saved; }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;
};

struct NestingGuard {
  std::uint32_t depth;
  NestingGuard() : depth(t_nesting) { ++t_nesting; }
  ~NestingGuard() { t_nesting = t_nesting > 0 ? t_nesting - 1 : 0; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// ---------------------------------------------------------------------------
// The rule integrator.

class Rules {
 public:
  Rules(ExprId var, ExprPool& pool) : var_(var), pool_(pool), dep_(var, pool) {}

  std::expected<ExprId, IntegrationError> run(ExprId expr, std::vector<RewriteStep>& steps);

 private:
  ExprId var_;
  ExprPool& pool_;
  DependenceCache dep_;
  // Why the tan(x/2) substitution did not end in an antiderivative when its
  // rational function holds parameters; reported if nothing else answers.
  std::string weierstrass_note_;

  ExprId n(int v) { return pool_.integer_i32(v); }
  ExprId fn(std::string_view name, ExprId a) { return pool_.func(name, {a}); }
  // Whether F passes the antiderivative check, or the budget's stop that cut
  // the check short.
  std::expected<bool, IntegrationError> verified(ExprId F, ExprId f) {
    const auto verdict = antiderivative_verdict_or_stop(F, f, var_, pool_);
    if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
    return *verdict != Verdict::Failed;
  }
  bool is_unary(ExprId e, std::string_view name) {
    const ExprData& d = pool_.node(e);
    return d.kind() == Kind::Func && d.args().size() == 1 && d.name() == name;
  }
  std::vector<ExprId> factors(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (d.kind() == Kind::Mul) return {d.ids().begin(), d.ids().end()};
    return {e};
  }

  MaybeAntiderivative x_exp(ExprId expr);
  MaybeAntiderivative inverse_trig(ExprId expr);
  MaybeAntiderivative poly_trig(ExprId expr);
  MaybeAntiderivative exp_trig(ExprId expr);
  std::optional<ExprId> reciprocal_trig_power(ExprId expr);
  std::expected<std::optional<ExprId>, IntegrationError> weierstrass(ExprId expr);
  std::expected<std::optional<ExprId>, IntegrationError> polynomial(ExprId expr);
  std::expected<ExprId, IntegrationError> basic(ExprId expr, std::vector<RewriteStep>& steps);
};

MaybeAntiderivative Rules::x_exp(ExprId expr) {
  const ExprData& d = pool_.node(expr);
  if (d.kind() != Kind::Mul) return std::optional<ExprId>{};
  std::optional<std::size_t> ie, ix;
  for (std::size_t i = 0; i < d.ids().size(); ++i) {
    const ExprId f = d.ids()[i];
    if (!ie && is_unary(f, "exp") && pool_.node(f).args()[0] == var_) ie = i;
    else if (!ix && f == var_) ix = i;
  }
  if (!ie || !ix) return std::optional<ExprId>{};
  std::vector<ExprId> out{d.ids()[*ie], pool_.add({var_, n(-1)})};
  for (std::size_t i = 0; i < d.ids().size(); ++i) {
    if (i == *ie || i == *ix) continue;
    const auto depends = dep_.depends_or_stop(d.ids()[i]);
    if (!depends) return std::unexpected(IntegrationError::stopped(depends.error()));
    if (*depends) return std::optional<ExprId>{};
    out.push_back(d.ids()[i]);
  }
  return pool_.mul(out);
}

// P·F(var)^m with F inverse trigonometric (exactly one such factor), P free
// of inverse trigonometric functions, m <= 12; not while the rule already
// runs on this thread (its sub-integrals must not come back to it).
MaybeAntiderivative Rules::inverse_trig(ExprId expr) {
  if (inverse_trig_by_parts_active()) return std::optional<ExprId>{};
  std::optional<std::pair<std::string_view, std::int64_t>> found;
  std::vector<ExprId> rest;
  for (ExprId f : factors(expr)) {
    if (auto p = inverse_trig_power(f, var_, pool_)) {
      if (found) return std::optional<ExprId>{};
      found = p;
    } else {
      rest.push_back(f);
    }
  }
  if (!found || found->second > 12) return std::optional<ExprId>{};
  const ExprId P = build::product_of(rest, pool_);
  const auto listed = contains_listed_function_or_stop(P, pool_);
  if (!listed) return std::unexpected(IntegrationError::stopped(listed.error()));
  if (*listed) return std::optional<ExprId>{};
  InverseTrigByPartsScope active;
  return inverse_trig_by_parts(P, found->first, found->second, var_, pool_);
}

MaybeAntiderivative Rules::poly_trig(ExprId expr) {
  const ExprData& d = pool_.node(expr);
  if (d.kind() != Kind::Mul) return std::optional<ExprId>{};
  std::optional<std::size_t> it;
  for (std::size_t i = 0; i < d.ids().size(); ++i) {
    const ExprId f = d.ids()[i];
    if ((is_unary(f, "sin") || is_unary(f, "cos")) && linear_coefficients(pool_.node(f).args()[0], var_, pool_)) {
      if (it) return std::optional<ExprId>{};
      it = i;
    }
  }
  if (!it) return std::optional<ExprId>{};
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < d.ids().size(); ++i)
    if (i != *it) rest.push_back(d.ids()[i]);
  const ExprId P = build::product_of(rest, pool_);
  const auto polynomial = is_polynomial_in_or_stop(P, var_, pool_);
  if (!polynomial) return std::unexpected(IntegrationError::stopped(polynomial.error()));
  if (!*polynomial) return std::optional<ExprId>{};
  const ExprId T = d.ids()[*it];
  return poly_trig_by_parts(P, is_unary(T, "sin"), pool_.node(T).args()[0], var_, pool_);
}

MaybeAntiderivative Rules::exp_trig(ExprId expr) {
  const ExprData& d = pool_.node(expr);
  if (d.kind() != Kind::Mul) return std::optional<ExprId>{};
  std::optional<ExprId> e, t;
  std::vector<ExprId> other;
  for (ExprId f : d.ids()) {
    const auto depends = dep_.depends_or_stop(f);
    if (!depends) return std::unexpected(IntegrationError::stopped(depends.error()));
    if (is_unary(f, "exp") && *depends) {
      if (e) return std::optional<ExprId>{};
      e = f;
    } else if ((is_unary(f, "sin") || is_unary(f, "cos")) && *depends) {
      if (t) return std::optional<ExprId>{};
      t = f;
    } else if (*depends) {
      return std::optional<ExprId>{};
    } else {
      other.push_back(f);
    }
  }
  if (!e || !t) return std::optional<ExprId>{};
  const ExprId u1 = pool_.node(*e).args()[0], u2 = pool_.node(*t).args()[0];
  const auto l1 = linear_coefficients(u1, var_, pool_);
  const auto l2 = linear_coefficients(u2, var_, pool_);
  if (!l1 || !l2) return std::optional<ExprId>{};
  const ExprId a1 = l1->first, a2 = l2->first;
  const ExprId D = pool_.add({pool_.pow(a1, n(2)), pool_.pow(a2, n(2))});
  ExprId body;
  if (is_unary(*t, "sin"))
    body = pool_.add({pool_.mul({a1, fn("sin", u2)}), pool_.mul({n(-1), a2, fn("cos", u2)})});
  else
    body = pool_.add({pool_.mul({a2, fn("sin", u2)}), pool_.mul({a1, fn("cos", u2)})});
  std::vector<ExprId> out{*e, body, build::recip(D, pool_)};
  out.insert(out.end(), other.begin(), other.end());
  return pool_.mul(out);
}

std::optional<ExprId> Rules::reciprocal_trig_power(ExprId expr) {
  const ExprData& d = pool_.node(expr);
  if (d.kind() != Kind::Pow) return std::nullopt;
  const auto k = build::small_integer(d.exp(), pool_);
  if (!k) return std::nullopt;
  std::int64_t total = *k;
  ExprId B = d.base();
  if (pool_.node(B).kind() == Kind::Pow) {
    const auto m = build::small_integer(pool_.node(B).exp(), pool_);
    if (!m) return std::nullopt;
    if (__builtin_mul_overflow(*k, *m, &total)) return std::nullopt;
    B = pool_.node(B).base();
  }
  const ExprData& bd = pool_.node(B);
  if (bd.kind() != Kind::Func || bd.args().size() != 1) return std::nullopt;
  if (bd.name() != "sin" && bd.name() != "cos") return std::nullopt;
  if (total < -8 || total > -1) return std::nullopt;
  const ExprId u = bd.args()[0];
  const auto ab = linear_coefficients(u, var_, pool_);
  if (!ab) return std::nullopt;
  const ExprId R =
      bd.name() == "sin" ? csc_power_antiderivative(u, -total, pool_) : sec_power_antiderivative(u, -total, pool_);
  return pool_.mul({build::recip(ab->first, pool_), R});
}

// A polynomial in var written as products or powers of sums (in any
// nesting): its antiderivative from the expanded polynomial. With rational
// coefficients through the dense conversion, whose products are admitted by
// size and charged to the budget; with other constants (parameters) through
// the admitted expansion, then term by term. Nothing when neither admits it;
// the stop error when the budget stops it.
std::expected<std::optional<ExprId>, IntegrationError> Rules::polynomial(ExprId expr) {
  const auto nothing = [] { return std::optional<ExprId>{}; };
  const std::expected<bool, budget::BudgetError> polynomial = is_polynomial_in_or_stop(expr, var_, pool_);
  if (!polynomial) return std::unexpected(IntegrationError::stopped(polynomial.error()));
  if (!*polynomial) return nothing();
  // The degree as written (an upper bound), over the DAG: a polynomial of a
  // degree beyond what the dense arithmetic takes is not expanded at all.
  constexpr std::uint64_t kCap = qgcd::kMaxPowerDegree + 1;
  // The dependence of every node below expr, in one walk: the look-ups of
  // the walk below are answered from its table.
  if (auto d = dep_.depends_or_stop(expr); !d) return std::unexpected(IntegrationError::stopped(d.error()));
  const auto degree = walk::post_order_compute<std::uint64_t>(
      expr, pool_,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<std::uint64_t>& m) -> std::optional<std::uint64_t> {
        if (id == var_) return 1;
        if (!dep_.depends(id)) return 0;
        std::uint64_t g = 0;
        if (d.kind() == Kind::Add)
          for (ExprId c : d.ids()) g = std::max(g, m.at(c));
        else if (d.kind() == Kind::Mul)
          for (ExprId c : d.ids()) g = std::min(kCap, g + m.at(c));
        else if (d.kind() == Kind::Pow)
          g = std::min<std::uint64_t>(kCap, m.at(d.base()) * std::min<std::uint64_t>(kCap, *build::small_integer(d.exp(), pool_)));
        return g;
      },
      [&](ExprId id, const ExprData& d) -> std::span<const ExprId> {
        if (id == var_ || !dep_.depends(id)) return {};
        if (d.kind() == Kind::Pow) return d.ids().first(1);
        return d.ids();
      });
  if (!degree) return std::unexpected(IntegrationError::stopped(degree.error().refusal));
  if (!*degree || **degree >= kCap) return nothing();
  const ratfn::ExprRules admitted{.work = ratfn::Work::Admitted};
  auto f = ratfn::expr_to_qx_fraction_or_refusal(expr, var_, pool_, admitted);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
  } else {
    qgcd::trim(f->num);
    qgcd::trim(f->den);
    if (qgcd::degree(f->den) != 0) return nothing();
    const Rational inv = Rational(1, 1) / f->den[0];
    RatUniPoly F(f->num.size() + 1);
    for (std::size_t i = 0; i < f->num.size(); ++i) {
      if ((i & 255) == 0)
        if (auto s = budget::poll(); !s) return std::unexpected(IntegrationError::stopped(s.error()));
      F[i + 1] = f->num[i] * inv / Rational(static_cast<long>(i + 1), 1);
    }
    qgcd::trim(F);
    return qgcd::to_expr(F, var_, pool_);
  }
  // Rational coefficients alone (no symbol but var): the conversion was the
  // whole answer.
  const walk::SearchOutcome other_symbols =
      walk::find_node(expr, pool_, [&](ExprId id, const ExprData& d) { return d.kind() == Kind::Symbol && id != var_; });
  if (const budget::BudgetError* stop = other_symbols.stop()) return std::unexpected(IntegrationError::stopped(*stop));
  if (other_symbols != walk::Search::kFound) return nothing();
  const auto expanded = poly_expand::expand_node_or_stop(expr, pool_);
  if (!expanded) return std::unexpected(IntegrationError::stopped(expanded.error()));
  const std::optional<ExprId>& e = *expanded;
  if (!e) return nothing();
  if (*e == expr || pool_.kind(*e) != Kind::Add) return nothing();
  std::vector<RewriteStep> inner;
  auto r = run(*e, inner);
  if (!r) {
    if (r.error().budget_refusal()) return std::unexpected(r.error());
    return nothing();
  }
  return *r;
}

std::expected<ExprId, IntegrationError> Rules::basic(ExprId expr, std::vector<RewriteStep>& steps) {
  const ExprData& d = pool_.node(expr);
  // Whether e depends on var, or the stop of the walk as the error.
  std::optional<IntegrationError> stop;
  auto depends = [&](ExprId e) {
    const auto r = dep_.depends_or_stop(e);
    if (!r) {
      if (!stop) stop = IntegrationError::stopped(r.error());
      return false;
    }
    return *r;
  };
  auto fire = [&](std::string_view rule, ExprId F) -> std::expected<ExprId, IntegrationError> {
    add_step(steps, rule, expr, F);
    return F;
  };
  auto constant = [&]() { return fire("int_constant_rule", pool_.mul({expr, var_})); };
  if (expr == var_) return fire("int_power_rule", pool_.mul({pool_.pow(var_, n(2)), build::recip(n(2), pool_)}));
  switch (d.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return constant();
    case Kind::Add: {
      std::vector<ExprId> parts;
      for (ExprId t : d.ids()) {
        auto r = run(t, steps);
        if (!r) return r;
        parts.push_back(*r);
      }
      return fire("int_sum_rule", pool_.add(parts));
    }
    case Kind::Mul: {
      std::vector<ExprId> free, dependent;
      for (ExprId f : d.ids()) (depends(f) ? dependent : free).push_back(f);
      if (stop) return std::unexpected(*stop);
      if (dependent.empty()) return constant();
      const ExprId A = build::product_of(dependent, pool_);
      if (A == expr) {
        auto P = polynomial(expr);
        if (!P) return std::unexpected(P.error());
        if (*P) return fire("int_polynomial", **P);
      }
      if (A == expr)
        return std::unexpected(IntegrationError::not_implemented(
            fmt::format("∫ {} — irreducible product of var-dependent factors", display::message_text(pool_, expr))));
      auto r = run(A, steps);
      if (!r) return r;
      free.push_back(*r);
      return fire("int_constant_multiple_rule", pool_.mul(free));
    }
    case Kind::Pow: {
      const ExprId b = d.base(), e = d.exp();
      const ExprData& ed = pool_.node(e);
      const bool dependent = depends(expr);
      if (stop) return std::unexpected(*stop);
      if (!dependent) return constant();
      // (c·g)^k with an integer k and a factor c free of var: c^k·g^k, so
      // the constant-multiple rule takes the free factors out.
      if (ed.kind() == Kind::Integer && pool_.node(b).kind() == Kind::Mul) {
        std::vector<ExprId> powered;
        bool has_free = false;
        for (ExprId f : pool_.node(b).ids()) {
          has_free = has_free || !depends(f);
          if (stop) return std::unexpected(*stop);
          powered.push_back(pool_.pow(f, e));
        }
        const ExprId split = pool_.mul(powered);
        if (has_free && split != expr) return run(split, steps);
      }
      if (ed.kind() == Kind::Integer) {
        // k + 1 in big integers: no exponent overflows.
        const Integer k1 = ed.integer() + Integer(1);
        if (b == var_) {
          if (k1.is_zero()) return fire("log_rule", fn("log", var_));
          const ExprId kp = pool_.integer(k1);
          return fire("int_power_rule", pool_.mul({pool_.pow(var_, kp), build::recip(kp, pool_)}));
        }
        if (auto ab = linear_coefficients(b, var_, pool_)) {
          if (k1.is_zero()) return fire("int_linear_inv", pool_.mul({fn("log", b), build::recip(ab->first, pool_)}));
          // (a x + c)^k: the linear substitution u = a x + c.
          const ExprId kp = pool_.integer(k1);
          return fire("int_linear_power",
                      pool_.mul({pool_.pow(b, kp), build::recip(kp, pool_), build::recip(ab->first, pool_)}));
        }
      } else if (ed.kind() == Kind::Rational && !depends(e)) {
        if (stop) return std::unexpected(*stop);
        if (auto ab = linear_coefficients(b, var_, pool_)) {
          const Rational& q = ed.rational();
          // q + 1 = (num + den) / den, exactly.
          Integer num(mpq_numref(q.get())), den(mpq_denref(q.get()));
          const ExprId qp = pool_.rational_from_parts(num + den, den);
          return fire(b == var_ ? "int_power_rule" : "int_linear_power",
                      pool_.mul({pool_.pow(b, qp), build::recip(qp, pool_), build::recip(ab->first, pool_)}));
        }
      }
      if (stop) return std::unexpected(*stop);
      auto P = polynomial(expr);
      if (!P) return std::unexpected(P.error());
      if (*P) return fire("int_polynomial", **P);
      return std::unexpected(IntegrationError::not_implemented("∫ (expr)^(exp) where base or exp is non-trivial"));
    }
    case Kind::Func: {
      if (d.args().size() != 1) break;
      const ExprId u = d.args()[0];
      const std::string_view name = d.name();
      if (u == var_) {
        if (name == "sin") return fire("int_sin", build::neg(fn("cos", var_), pool_));
        if (name == "cos") return fire("int_cos", fn("sin", var_));
        if (name == "exp") return fire("int_exp", fn("exp", var_));
        if (name == "log")
          return fire("int_log", pool_.add({pool_.mul({fn("log", var_), var_}), build::neg(var_, pool_)}));
        if (name == "sinh") return fire("int_sinh", fn("cosh", var_));
        if (name == "cosh") return fire("int_cosh", fn("sinh", var_));
        if (name == "sqrt")
          return std::unexpected(IntegrationError::not_implemented("∫ sqrt(x) — not in the supported Risch subset"));
        return std::unexpected(IntegrationError::not_implemented(fmt::format("∫ {}(x)", name)));
      }
      const bool dependent = depends(u);
      if (stop) return std::unexpected(*stop);
      if (!dependent) return constant();
      if (auto ab = linear_coefficients(u, var_, pool_)) {
        const ExprId ia = build::recip(ab->first, pool_);
        if (name == "exp") return fire("int_exp_linear", pool_.mul({ia, fn("exp", u)}));
        // sin, cos, sinh, cosh and log of a linear argument: the linear
        // substitution u = a x + b.
        if (name == "sin") return fire("int_sin_linear", pool_.mul({n(-1), ia, fn("cos", u)}));
        if (name == "cos") return fire("int_cos_linear", pool_.mul({ia, fn("sin", u)}));
        if (name == "sinh") return fire("int_sinh_linear", pool_.mul({ia, fn("cosh", u)}));
        if (name == "cosh") return fire("int_cosh_linear", pool_.mul({ia, fn("sinh", u)}));
        if (name == "log")
          return fire("int_log_linear", pool_.add({pool_.mul({ia, u, fn("log", u)}), build::neg(var_, pool_)}));
      }
      return std::unexpected(IntegrationError::not_implemented(
          fmt::format("∫ {}(non-trivial arg) — no rule-engine chain rule; later tiers declined too", name)));
    }
    default: break;
  }
  return std::unexpected(IntegrationError::not_implemented("unsupported expression node"));
}

// The Weierstrass substitution t = tan(var/2) for integrands with a
// trigonometric denominator: the rational integrand in t through the engine
// (in substitution mode), substituted back. Nothing when the substitution
// does not apply or the integration in t fails; a budget stop is the error.
std::expected<std::optional<ExprId>, IntegrationError> Rules::weierstrass(ExprId expr) {
  const walk::SearchOutcome denominator = has_trig_denominator(expr, var_, pool_);
  if (const budget::BudgetError* stop = denominator.stop()) return std::unexpected(IntegrationError::stopped(*stop));
  if (denominator == walk::Search::kAbsent) return std::optional<ExprId>{};
  const ExprId t = pool_.symbol("__weierstrass_t", Domain::Real);
  const walk::Computed<ExprId> substituted = weierstrass_substitute(expr, var_, t, pool_);
  if (!substituted) return std::unexpected(IntegrationError::stopped(substituted.error().refusal));
  const std::optional<ExprId>& R = *substituted;
  if (!R) return std::optional<ExprId>{};
  const ExprId dx = pool_.mul({n(2), build::recip(pool_.add({n(1), pool_.pow(t, n(2))}), pool_)});
  const auto Xs = rules::simplified_or_stop(pool_.mul({*R, dx}), pool_);
  if (!Xs) return std::unexpected(IntegrationError::stopped(Xs.error()));
  ExprId X = *Xs;
  // With parameters the quotient is not brought to one fraction of
  // polynomials in t on the way (that happens over the rationals only): do it
  // here, so that the rational routes see N(t)/D(t).
  std::vector<ExprId> params;
  if (auto r = append_parameters_or_stop(X, t, pool_, params); !r)
    return std::unexpected(IntegrationError::stopped(r.error()));
  if (!params.empty()) {
    const auto c = cancel::cancel(X, {t}, pool_);
    if (!c)
      if (const budget::BudgetError* stop = c.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
    if (c) {
      const auto cs = rules::simplified_or_stop(*c, pool_);
      if (!cs) return std::unexpected(IntegrationError::stopped(cs.error()));
      X = *cs;
    }
  }
  IntegralResult G = [&] {
    ModeGuard mode;
    return integrate_nested(X, t, pool_);
  }();
  if (!G) {
    if (G.error().budget_refusal()) return std::unexpected(G.error());
    if (!params.empty()) {
      std::string names;
      for (ExprId p : params) names += (names.empty() ? "" : ", ") + display::message_text(pool_, p);
      const ExprId shown = pool_.substitute(X, SubstMap{{t, pool_.symbol("t", Domain::Real)}});
      weierstrass_note_ = fmt::format(
          "the substitution t = tan({}/2) turns the integrand into {}, a rational function of t whose coefficients "
          "hold the parameter{} {}, and no method integrates that function of t",
          display::message_text(pool_, var_), display::message_text(pool_, shown), params.size() == 1 ? "" : "s", names);
    }
    return std::optional<ExprId>{};
  }
  const ExprId back = fn("tan", pool_.mul({pool_.rational_i32(1, 2), var_}));
  const auto F = rules::simplified_or_stop(pool_.substitute(G->value, SubstMap{{t, back}}), pool_);
  if (!F) return std::unexpected(IntegrationError::stopped(F.error()));
  return std::optional<ExprId>{*F};
}

std::expected<ExprId, IntegrationError> Rules::run(ExprId expr, std::vector<RewriteStep>& steps) {
  if (auto r = budget_refusal()) return std::unexpected(*r);
  auto fired = [&](std::string_view tag, ExprId F) {
    add_step(steps, tag, expr, F);
    return F;
  };
  const MaybeAntiderivative xe = x_exp(expr);
  if (!xe) return std::unexpected(xe.error());
  if (*xe) return fired("int_x_exp", **xe);
  struct Checked {
    std::string_view tag;
    MaybeAntiderivative (Rules::*rule)(ExprId);
  };
  static constexpr Checked kBefore[] = {{"int_inverse_trig_ibp", &Rules::inverse_trig},
                                        {"int_poly_trig_ibp", &Rules::poly_trig},
                                        {"int_exp_trig_ibp", &Rules::exp_trig}};
  for (const Checked& c : kBefore) {
    MaybeAntiderivative F = (this->*c.rule)(expr);
    if (!F) return std::unexpected(F.error());
    if (!*F) continue;
    const auto ok = verified(**F, expr);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) return fired(c.tag, **F);
  }
  const MaybeRuleAnswer trig = trig_rules(expr, var_, pool_);
  if (!trig) return std::unexpected(trig.error());
  if (const std::optional<RuleAnswer>& a = *trig) return fired(a->tag, a->value);
  if (auto F = reciprocal_trig_power(expr)) {
    const auto ok = verified(*F, expr);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) return fired("int_reciprocal_trig_power", *F);
  }
  auto w = weierstrass(expr);
  if (!w) return std::unexpected(w.error());
  if (*w) {
    const auto ok = verified(**w, expr);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) return fired("int_weierstrass_trig", **w);
  }
  auto b = basic(expr, steps);
  if (!b && !weierstrass_note_.empty() && !b.error().budget_refusal() &&
      b.error().kind() == IntegrationError::Kind::NotImplemented)
    return std::unexpected(IntegrationError::not_implemented(weierstrass_note_));
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------

bool DependenceCache::depends(ExprId e) {
  // A predicate of every rule: a stop reads as false (independent) and the
  // refusal stays in the pending slot for the entry point.
  return depends_or_stop(e).value_or(false);
}

std::expected<bool, budget::BudgetError> DependenceCache::depends_or_stop(ExprId e) {
  // Atoms and var are leaves; binders and orders are asked as a whole
  // (their bound variables hide var); every other node depends on var when
  // one of its children does.
  auto is_atom = [](const ExprData& n) {
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: return true;
      default: return false;
    }
  };
  auto asked_whole = [](const ExprData& n) {
    switch (n.kind()) {
      case Kind::Forall:
      case Kind::Exists:
      case Kind::RootSum:
      case Kind::BigO: return true;
      default: return false;
    }
  };
  const auto depends = walk::post_order_compute<bool>(
      e, pool_, table_,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<bool>& memo) -> std::optional<bool> {
        if (id == var_) return true;
        if (is_atom(n)) return false;
        if (asked_whole(n)) return pool_.contains_free(id, var_);
        return std::ranges::any_of(n.ids(), [&](ExprId c) { return memo.at(c); });
      },
      [&](ExprId id, const ExprData& n) { return id != var_ && !asked_whole(n); });
  if (!depends) return std::unexpected(depends.error().refusal);
  return depends->value_or(false);
}

std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId u, ExprId var, ExprPool& pool) {
  if (u == var) return std::pair{pool.integer_i32(1), pool.integer_i32(0)};
  const ExprData& d = pool.node(u);
  auto coefficient_of = [&](const ExprData& m) -> std::optional<ExprId> {
    std::vector<ExprId> rest;
    bool found = false;
    for (ExprId f : m.ids()) {
      if (f == var && !found) {
        found = true;
        continue;
      }
      rest.push_back(f);
    }
    if (!found) return std::nullopt;
    const ExprId a = build::product_of(rest, pool);
    if (pool.contains_free(a, var)) return std::nullopt;
    return a;
  };
  if (d.kind() == Kind::Mul) {
    auto a = coefficient_of(d);
    if (!a) return std::nullopt;
    return std::pair{*a, pool.integer_i32(0)};
  }
  if (d.kind() == Kind::Add) {
    std::optional<ExprId> a;
    std::vector<ExprId> rest;
    for (ExprId t : d.ids()) {
      const ExprData& td = pool.node(t);
      if (t == var || (td.kind() == Kind::Mul && std::find(td.ids().begin(), td.ids().end(), var) != td.ids().end())) {
        if (a) return std::nullopt;
        if (t == var) {
          a = pool.integer_i32(1);
        } else {
          a = coefficient_of(td);
          if (!a) return std::nullopt;
        }
        continue;
      }
      if (pool.contains_free(t, var)) return std::nullopt;
      rest.push_back(t);
    }
    if (!a) return std::nullopt;
    const ExprId b = build::sum_of(rest, pool);
    return std::pair{*a, b};
  }
  return std::nullopt;
}

bool is_polynomial_in(ExprId e, ExprId var, const ExprPool& pool) {
  // A predicate of several rules: a stop reads as false (not a polynomial)
  // and the refusal stays in the pending slot for the entry point.
  return is_polynomial_in_or_stop(e, var, pool).value_or(false);
}

std::expected<bool, budget::BudgetError> is_polynomial_in_or_stop(ExprId e, ExprId var, const ExprPool& pool) {
  DependenceCache dep(var, pool);
  // The dependence of every node below e, in one walk: the look-ups below
  // are then answered from its table.
  if (auto d = dep.depends_or_stop(e); !d) return std::unexpected(d.error());
  // A non-negative integer power: the exponent of a polynomial power.
  auto polynomial_power = [&](const ExprData& d) {
    const auto k = build::small_integer(d.exp(), pool);
    return k && *k >= 0;
  };
  // The operands a polynomial is read through: those of a sum or a product
  // that depends on var, the base of a polynomial power.
  auto operands = [&](ExprId id, const ExprData& d) -> std::span<const ExprId> {
    if (id == var || !dep.depends(id)) return {};
    if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return d.ids();
    if (d.kind() == Kind::Pow && polynomial_power(d)) return d.ids().first(1);
    return {};
  };
  const auto polynomial = walk::post_order_compute<bool>(
      e, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<bool>& memo) -> std::optional<bool> {
        if (id == var || !dep.depends(id)) return true;
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul)
          return std::ranges::all_of(d.ids(), [&](ExprId c) { return memo.at(c); });
        if (d.kind() == Kind::Pow && polynomial_power(d)) return memo.at(d.base());
        return false;
      },
      operands);
  if (!polynomial) return std::unexpected(polynomial.error().refusal);
  return polynomial->value_or(false);
}

bool is_inverse_trig_name(std::string_view n) {
  if (n.size() == 4) return n == "atan" || n == "asin" || n == "acos";
  if (n.size() == 5) return n == "asinh" || n == "acosh" || n == "atanh";
  return false;
}

namespace {
// The operands of sums, products and applications and the base of a power:
// where a radical of an expression is looked for.
std::span<const ExprId> radical_search_children(ExprId, const ExprData& d) {
  if (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func) return d.ids();
  if (d.kind() == Kind::Pow) return d.ids().first(1);
  return {};
}
}  // namespace

// The three predicates below answer bool for the rules that ask them in
// conditions: a stop reads as false and the refusal stays in the pending
// slot for the entry point.
bool contains_radical(ExprId e, const ExprPool& pool) {
  return walk::find_node(
             e, pool,
             [&](ExprId, const ExprData& d) {
               return (d.kind() == Kind::Func && (d.name() == "sqrt" || d.name() == "cbrt")) ||
                      (d.kind() == Kind::Pow && pool.node(d.exp()).kind() == Kind::Rational);
             },
             radical_search_children) == walk::Search::kFound;
}

std::expected<bool, budget::BudgetError> contains_radical_of_or_stop(ExprId e, ExprId var, const ExprPool& pool) {
  const walk::SearchOutcome found = walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() == Kind::Func && (d.name() == "sqrt" || d.name() == "cbrt"))
          return d.args().size() == 1 && pool.contains_free(d.args()[0], var);
        return d.kind() == Kind::Pow && pool.node(d.exp()).kind() == Kind::Rational &&
               pool.contains_free(d.base(), var);
      },
      radical_search_children);
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kFound;
}

bool contains_radical_of(ExprId e, ExprId var, const ExprPool& pool) {
  // A stop reads as false, the refusal left pending.
  return contains_radical_of_or_stop(e, var, pool).value_or(false);
}

std::expected<bool, budget::BudgetError> contains_listed_function_or_stop(ExprId e, const ExprPool& pool) {
  const walk::SearchOutcome found = walk::find_node(
      e, pool, [&](ExprId, const ExprData& d) { return d.kind() == Kind::Func && is_inverse_trig_name(d.name()); },
      walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kFound;
}

bool contains_listed_function(ExprId e, const ExprPool& pool) {
  // A stop reads as false, the refusal left pending.
  return contains_listed_function_or_stop(e, pool).value_or(false);
}

std::optional<std::pair<std::string, ExprId>> logarithmic_integral_reason(ExprId f, ExprId var, ExprPool& pool) {
  const ExprData& d = pool.node(f);
  if (d.kind() != Kind::Pow) return std::nullopt;
  const auto k = build::small_integer(d.exp(), pool);
  if (!k || *k >= 0) return std::nullopt;
  const ExprData& b = pool.node(d.base());
  if (b.kind() != Kind::Func || b.name() != "log" || b.args().size() != 1) return std::nullopt;
  const ExprId u = b.args()[0];
  if (!linear_coefficients(u, var, pool)) return std::nullopt;
  return std::pair{fmt::format("1/{} is the logarithmic integral li, which is not elementary (Liouville's theorem)",
                               display::message_text(pool, d.base())),
                   u};
}

std::expected<std::optional<std::string>, budget::BudgetError> non_elementary_verdict_or_stop(ExprId expr, ExprId var,
                                                                                              ExprPool& pool) {
  if (auto r = logarithmic_integral_reason(expr, var, pool)) return r->first;
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Mul) return std::nullopt;
  DependenceCache dep(var, pool);
  // The dependence of every node below expr, in one walk: the look-ups
  // below are answered from its table.
  if (auto r = dep.depends_or_stop(expr); !r) return std::unexpected(r.error());
  std::string T;
  std::optional<std::pair<std::string, ExprId>> li;
  bool P = false;
  std::vector<ExprId> D;
  for (ExprId f : d.ids()) {
    if (!dep.depends(f)) continue;
    const ExprData& fd = pool.node(f);
    if (fd.kind() == Kind::Func && fd.args().size() == 1 &&
        (fd.name() == "exp" || fd.name() == "sin" || fd.name() == "cos" || fd.name() == "sinh" ||
         fd.name() == "cosh") &&
        linear_coefficients(fd.args()[0], var, pool)) {
      if (!T.empty()) return std::nullopt;
      T = display::message_text(pool, f);
      continue;
    }
    if (fd.kind() == Kind::Pow) {
      const auto k = build::small_integer(fd.exp(), pool);
      if (k && *k < 0) {
        if (auto r = logarithmic_integral_reason(f, var, pool)) {
          if (li) return std::nullopt;
          li = r;
          continue;
        }
        if (!dep.depends(fd.base())) return std::nullopt;
        const auto polynomial = is_polynomial_in_or_stop(fd.base(), var, pool);
        if (!polynomial) return std::unexpected(polynomial.error());
        if (!*polynomial) return std::nullopt;
        P = true;
        D.push_back(pool.pow(fd.base(), pool.integer(-pool.node(fd.exp()).integer())));
        continue;
      }
    }
    return std::nullopt;
  }
  if (!T.empty() && P)
    return fmt::format(
        "{} divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary "
        "(Liouville's theorem)",
        T);
  if (li) {
    if (D.empty()) return li->first;
    D.push_back(pool.pow(li->second, pool.integer_i32(-1)));
    const auto t = rules::simplified_or_stop(pool.mul(D), pool);
    if (!t) return std::unexpected(t.error());
    if (pool.contains_free(*t, var)) return li->first;
  }
  return std::nullopt;
}

std::optional<std::string> non_elementary_verdict(ExprId expr, ExprId var, ExprPool& pool) {
  // A stop gives no verdict, the refusal left pending.
  return non_elementary_verdict_or_stop(expr, var, pool).value_or(std::nullopt);
}

std::expected<ExprId, IntegrationError> integrate_by_rules(ExprId expr, ExprId var, ExprPool& pool,
                                                           std::vector<RewriteStep>& steps) {
  Rules r(var, pool);
  return r.run(expr, steps);
}

std::uint32_t nesting() { return t_nesting; }
std::uint8_t substitution_mode() { return t_substitution_mode; }

std::expected<std::vector<TowerLevel>, budget::BudgetError> collect_tower_generators_or_stop(ExprId e, ExprId var,
                                                                                             const ExprPool& pool) {
  DependenceCache dep(var, pool);
  // The dependence of every node below e, in one walk: the look-ups of the
  // walk below are answered from its table.
  if (auto d = dep.depends_or_stop(e); !d) return std::unexpected(d.error());
  std::vector<TowerLevel> out;
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId id, const ExprData& d) {
    if (!dep.depends(id)) return false;
    if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "exp" || d.name() == "log"))
      out.push_back(TowerLevel{d.name() == "log", d.args()[0], id});
    // Sums, products and powers are walked; of the applications only those
    // of one argument (the arguments of others are not tower material).
    return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow ||
           (d.kind() == Kind::Func && d.args().size() == 1);
  });
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return out;
}

std::vector<TowerLevel> collect_tower_generators(ExprId e, ExprId var, const ExprPool& pool) {
  DependenceCache dep(var, pool);
  std::vector<TowerLevel> out;
  walk::for_each_node(e, pool, [&](ExprId id, const ExprData& d) {
    if (!dep.depends(id)) return false;
    if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "exp" || d.name() == "log"))
      out.push_back(TowerLevel{d.name() == "log", d.args()[0], id});
    return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow ||
           (d.kind() == Kind::Func && d.args().size() == 1);
  });
  return out;
}

namespace {


// expr = R * G^n: (R, n), n != 0.
std::optional<std::pair<ExprId, std::int64_t>> split_power(ExprId e, ExprId G, ExprPool& pool, int depth) {
  if (depth > 64) return std::nullopt;
  if (e == G) return std::pair{pool.integer_i32(1), std::int64_t{1}};
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Mul) {
    std::int64_t n = 0;
    std::vector<ExprId> rest;
    for (ExprId f : d.ids()) {
      if (f == G) {
        if (__builtin_add_overflow(n, 1, &n)) return std::nullopt;
        continue;
      }
      if (auto s = split_power(f, G, pool, depth + 1)) {
        if (__builtin_add_overflow(n, s->second, &n)) return std::nullopt;
        const ExprData& r = pool.node(s->first);
        if (!(r.kind() == Kind::Integer && r.integer().is_one())) rest.push_back(s->first);
      } else {
        rest.push_back(f);
      }
    }
    if (n == 0) return std::nullopt;
    const ExprId R = build::product_of(rest, pool);
    return std::pair{R, n};
  }
  if (d.kind() == Kind::Pow) {
    const auto k = build::small_integer(d.exp(), pool);
    if (!k) return std::nullopt;
    if (d.base() == G) return std::pair{pool.integer_i32(1), *k};
    const Kind bk = pool.kind(d.base());
    if (bk != Kind::Mul && bk != Kind::Pow) return std::nullopt;
    auto s = split_power(d.base(), G, pool, depth + 1);
    if (!s) return std::nullopt;
    std::int64_t n = 0;
    if (__builtin_mul_overflow(s->second, *k, &n) || n == 0) return std::nullopt;
    return std::pair{pool.pow(s->first, d.exp()), n};
  }
  return std::nullopt;
}

ExprId reciprocal(ExprId e, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Mul) {
    std::vector<ExprId> r;
    for (ExprId f : d.ids()) r.push_back(reciprocal(f, pool));
    return pool.mul(r);
  }
  if (d.kind() == Kind::Pow) return pool.pow(d.base(), pool.mul({pool.integer_i32(-1), d.exp()}));
  return pool.pow(e, pool.integer_i32(-1));
}

// The size of e as a tree, saturating; memoised over the DAG. The budget's
// stop of the walk is the error.
std::expected<std::uint64_t, budget::BudgetError> tree_size(ExprId e, const ExprPool& pool,
                                                            walk::NodeMemo<std::uint64_t>& memo) {
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;
  const auto size = walk::post_order_compute<std::uint64_t>(
      e, pool, memo, [&](ExprId, const ExprData& d, const walk::NodeMemo<std::uint64_t>& m) {
        std::uint64_t s = 1;
        for (ExprId c : d.ids()) s = std::min<std::uint64_t>(s + m.at(c), kSaturated);
        return std::optional<std::uint64_t>{s};
      });
  if (!size) return std::unexpected(size.error().refusal);
  return size->value_or(kSaturated);
}

using Found = std::expected<std::optional<ExprId>, IntegrationError>;

Found u_substitution(ExprId expr, ExprId var, ExprPool& pool, int depth) {
  if (depth >= 3) return std::optional<ExprId>{};
  DependenceCache dep(var, pool);
  const ExprId U = pool.symbol("__usub_u", Domain::Real);
  // The forms: the integrand, then its trigonometric rewrite (sines and
  // cosines of differences and double angles, tan as sin/cos, the
  // Pythagorean identities) when that differs.
  std::vector<ExprId> forms{expr};
  if (g_trig_rule_list != nullptr) {
    const RuleList trig = g_trig_rule_list();
    const auto rewritten = rules::simplify_with_rules_or_stop(expr, pool, trig, SimplifyConfig{});
    if (!rewritten) return std::unexpected(IntegrationError::stopped(rewritten.error()));
    const ExprId h = rewritten->value;
    if (h != expr) forms.push_back(h);
  }
  // Candidates are shared by the forms (none is taken twice), and so are
  // the pairs (u, substituted integrand) already tried.
  std::unordered_map<ExprId, bool, ExprIdHash> taken;
  std::set<std::pair<ExprId, ExprId>> tried_pairs;
  walk::NodeMemo<std::uint64_t> sizes;
  for (const ExprId h : forms) {
    // The dependence of every node below h, in one walk: the look-ups of
    // `take` are answered from its table.
    if (auto d = dep.depends_or_stop(h); !d) return std::unexpected(IntegrationError::stopped(d.error()));
    std::vector<ExprId> list;
    auto take = [&](ExprId c) {
      if (c != var && dep.depends(c) && taken.emplace(c, true).second) list.push_back(c);
    };
    const walk::WalkedOutcome walked = walk::for_each_node(
        h, pool,
        [&](ExprId, const ExprData& d) {
          if (d.kind() == Kind::Pow) take(d.base());
          if (d.kind() == Kind::Func)
            for (ExprId a : d.args()) take(a);
        },
        walk::ArithmeticChildren{});
    if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(IntegrationError::stopped(*stop));
    // Sizes are read once per candidate, so that the order is consistent.
    std::unordered_map<ExprId, std::uint64_t, ExprIdHash> size_of;
    for (ExprId c : list) {
      const auto size = tree_size(c, pool, sizes);
      if (!size) return std::unexpected(IntegrationError::stopped(size.error()));
      size_of.emplace(c, *size);
    }
    std::stable_sort(list.begin(), list.end(), [&](ExprId a, ExprId b) { return size_of.at(a) > size_of.at(b); });
    if (pool.kind(h) == Kind::Mul)
      for (ExprId f : pool.node(h).ids()) take(f);
    const auto levels = collect_tower_generators_or_stop(h, var, pool);
    if (!levels) return std::unexpected(IntegrationError::stopped(levels.error()));
    for (const TowerLevel& l : *levels)
      if (!l.is_log) take(l.generator);

    std::size_t tried = 0;
    for (ExprId u : list) {
      if (tried >= 12) break;
      if (auto r = budget_refusal()) return std::unexpected(*r);
      const auto ds = diff_impl::simplified_derivative_or_stop(u, var, pool);
      if (!ds) return std::unexpected(IntegrationError::stopped(ds.error()));
      if (!*ds) continue;
      const ExprId d = **ds;
      const ExprData& dd = pool.node(d);
      if (dd.kind() == Kind::Integer && dd.integer().is_zero()) continue;
      ++tried;
      const ExprId quotient = pool.mul({h, reciprocal(d, pool)});
      // The simplified quotient may hold u in its simplified form.
      const auto us = rules::simplified_or_stop(u, pool);
      if (!us) return std::unexpected(IntegrationError::stopped(us.error()));
      const SubstMap to_U = *us == u ? SubstMap{{u, U}} : SubstMap{{u, U}, {*us, U}};
      const auto qs = rules::simplified_or_stop(quotient, pool);
      if (!qs) return std::unexpected(IntegrationError::stopped(qs.error()));
      ExprId r = pool.substitute(*qs, to_U);
      if (pool.contains_free(r, var)) {
        // The simplifier keeps an integer power of a product whole, so
        // 1/(x·(log(x)^2 + 1)) times x, the quotient for u = log(x), keeps
        // its x: with such powers written out as products of powers, the
        // factors of the quotient cancel.
        const auto written_out = by_parts::normalize_powers_or_stop(quotient, pool);
        if (!written_out) return std::unexpected(IntegrationError::stopped(written_out.error()));
        if (*written_out == quotient) continue;
        const auto ws = rules::simplified_or_stop(*written_out, pool);
        if (!ws) return std::unexpected(IntegrationError::stopped(ws.error()));
        r = pool.substitute(*ws, to_U);
        if (pool.contains_free(r, var)) continue;
      }
      if (!tried_pairs.emplace(u, r).second) continue;
      IntegralResult g = [&] {
        ModeGuard mode;
        return rothstein_trager(r, U, pool, depth + 1);
      }();
      if (!g) {
        if (g.error().budget_refusal()) return std::unexpected(g.error());
        continue;
      }
      const auto F = rules::simplified_or_stop(pool.substitute(g->value, SubstMap{{U, u}}), pool);
      if (!F) return std::unexpected(IntegrationError::stopped(F.error()));
      // Checked against the stage's own integrand, not the form.
      const auto verdict = antiderivative_verdict_or_stop(*F, expr, var, pool);
      if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
      if (*verdict != Verdict::Failed) return std::optional<ExprId>{*F};
    }
  }
  return std::optional<ExprId>{};
}

}  // namespace

std::expected<std::optional<Derived>, IntegrationError> log_derivative_rule_or_stop(ExprId expr, ExprId G, ExprId var,
                                                                                   ExprPool& pool) {
  const ExprData& g = pool.node(G);
  if (g.kind() != Kind::Func || g.name() != "log" || g.args().size() != 1) return std::nullopt;
  const ExprId u = g.args()[0];
  auto s = split_power(expr, G, pool, 0);
  if (!s) return std::nullopt;
  auto du = diff_impl::diff(u, var, pool);
  if (!du) {
    if (const budget::BudgetError* stop = du.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    return std::nullopt;
  }
  // R = c*u'/u exactly when R*u/u' simplifies to a rational constant.
  const auto cs = rules::simplified_or_stop(pool.mul({s->first, u, pool.pow(du->value, pool.integer_i32(-1))}), pool);
  if (!cs) return std::unexpected(IntegrationError::stopped(cs.error()));
  const ExprId c = *cs;
  const Kind ck = pool.kind(c);
  if (ck != Kind::Integer && ck != Kind::Rational) return std::nullopt;
  if (ck == Kind::Integer && pool.node(c).integer().is_zero()) return std::nullopt;
  ExprId raw;
  if (s->second == -1) {
    raw = pool.mul({c, pool.func("log", {G})});
  } else {
    const ExprId n1 = pool.integer(Integer(static_cast<long>(s->second)) + Integer(1));  // n + 1 exactly
    raw = pool.mul({c, pool.pow(n1, pool.integer_i32(-1)), pool.pow(G, n1)});
  }
  std::vector<RewriteStep> steps;
  IntegralResult finished = finish(pool, {}, raw);
  if (!finished) return std::unexpected(finished.error());
  Derived& d = *finished;
  const auto verdict = antiderivative_verdict_or_stop(d.value, expr, var, pool);
  if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
  if (*verdict == Verdict::Failed) return std::nullopt;
  add_step(steps, "log_derivative_rule", expr, d.value);
  for (auto& st : d.log.steps) steps.push_back(std::move(st));
  d.log.steps = std::move(steps);
  return std::optional<Derived>(std::move(d));
}

std::optional<Derived> log_derivative_rule(ExprId expr, ExprId G, ExprId var, ExprPool& pool) {
  // A stop answers nothing, the refusal left pending.
  auto r = log_derivative_rule_or_stop(expr, G, var, pool);
  if (!r) return std::nullopt;
  return std::move(*r);
}

namespace {

bool is_number_node(const ExprPool& pool, ExprId e) {
  const Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational || k == Kind::Float;
}

}  // namespace

std::pair<ExprId, ExprId> split_free_factor(ExprId expr, ExprId var, ExprPool& pool) {
  const ExprData& d = pool.node(expr);
  std::vector<ExprId> factors;
  if (d.kind() == Kind::Mul) {
    factors.assign(d.ids().begin(), d.ids().end());
  } else if (d.kind() == Kind::Pow && pool.kind(d.exp()) == Kind::Integer && pool.kind(d.base()) == Kind::Mul) {
    for (ExprId f : pool.node(d.base()).ids()) factors.push_back(pool.pow(f, d.exp()));
  } else {
    return {pool.integer_i32(1), expr};
  }
  const FreeSymbolSplit split = partition_by_free_symbol(factors, var, pool);
  if (split.without.empty()) return {pool.integer_i32(1), expr};
  return {build::product_of(split.without, pool), build::product_of(split.with, pool)};
}

IntegralResult rothstein_trager(ExprId expr, ExprId var, ExprPool& pool, int depth) {
  if (auto r = budget_refusal()) return std::unexpected(*r);
  std::vector<RewriteStep> steps;
  auto ruled = integrate_by_rules(expr, var, pool, steps);
  if (ruled) return finish(pool, std::move(steps), *ruled);
  if (ruled.error().kind() != IntegrationError::Kind::NotImplemented)
    return std::unexpected(ruled.error());
  // A refusal of the rational method that names its cause (the unknown sign
  // of a parameter) is reported when no later route answers. The rule
  // integrator and the rational method answer their stops as their errors.
  std::optional<IntegrationError> rational_refusal;
  if (g_rational != nullptr) {
    if (auto r = g_rational(expr, var, pool)) {
      if (*r || r->error().budget_refusal()) return *r;
      rational_refusal = r->error();
    }
    // c·g with c free of var but not a number (a parameter): the rational
    // integrator works over the rationals, so it takes g alone.
    const auto [c, g] = split_free_factor(expr, var, pool);
    if (g != expr && pool.contains_free(g, var) && !is_number_node(pool, c)) {
      if (auto r = g_rational(g, var, pool)) {
        if (!*r && r->error().budget_refusal()) return *r;
        if (*r) return finish(pool, std::move((*r)->log.steps), pool.mul({c, (*r)->value}));
        if (!rational_refusal) rational_refusal = r->error();
      }
    }
  }
  auto found = u_substitution(expr, var, pool, depth);
  if (!found) return std::unexpected(found.error());
  if (*found) {
    std::vector<RewriteStep> st;
    add_step(st, "u_substitution", expr, **found);
    return finish(pool, std::move(st), **found);
  }
  return std::unexpected(rational_refusal ? *rational_refusal : ruled.error());
}

void install_risch(ClassTest is_risch_class, Method candidates) noexcept {
  g_is_risch_class = is_risch_class;
  g_risch_candidates = candidates;
}
// The fallback itself is the square-root dispatcher's chain; a method
// installed here is the simple-radical route inside that chain.
void install_algebraic_fallback(Method fallback) noexcept { install_simple_radical_route(fallback); }
void install_risch_norman(Method ansatz) noexcept { g_risch_norman = ansatz; }
void install_special_functions(Method special, SpecialForNonElementary for_non_elementary) noexcept {
  g_special = special;
  g_special_for_non_elementary = for_non_elementary;
}
void install_by_parts(Method by_parts) noexcept { g_by_parts = by_parts; }
void install_rational(Method rational) noexcept { g_rational = rational; }
void install_substitutions(Method substitutions) noexcept { g_substitutions = substitutions; }
void install_trig_rule_list(TrigRuleList list) noexcept { g_trig_rule_list = list; }

namespace {

}  // namespace

MaybeRuleAnswer trig_power_substitution(ExprId expr, ExprId var, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (pool.kind(expr) == Kind::Mul) factors.assign(pool.node(expr).ids().begin(), pool.node(expr).ids().end());
  else factors.push_back(expr);
  std::vector<ExprId> coefficient;
  std::optional<ExprId> u;
  std::int64_t m = 0, n = 0;
  // (base, integer power) pairs: powers of products and of powers are
  // taken apart.
  std::vector<std::pair<ExprId, std::int64_t>> powers;
  for (ExprId f : factors) {
    if (!pool.contains_free(f, var)) {
      coefficient.push_back(f);
      continue;
    }
    // Written out: each entry carries the power it is raised to, and a
    // factor met twice counts twice.
    std::vector<std::pair<ExprId, std::int64_t>> stack{{f, 1}};
    while (!stack.empty()) {
      auto [g, k] = stack.back();
      stack.pop_back();
      const ExprData& gd = pool.node(g);
      if (gd.kind() == Kind::Mul) {
        for (ExprId h : gd.ids()) stack.emplace_back(h, k);
      } else if (gd.kind() == Kind::Pow) {
        const auto e = build::small_integer(gd.exp(), pool);
        std::int64_t ke = 0;
        if (!e || __builtin_mul_overflow(*e, k, &ke) || ke > 64 || ke < -64) return std::optional<RuleAnswer>{};
        stack.emplace_back(gd.base(), ke);
      } else if (!pool.contains_free(g, var)) {
        coefficient.push_back(k == 1 ? g : pool.pow(g, pool.integer_i64(k)));
      } else {
        powers.emplace_back(g, k);
      }
    }
  }
  for (const auto& [b, k] : powers) {
    const ExprData& bd = pool.node(b);
    if (bd.kind() != Kind::Func || bd.args().size() != 1) return std::optional<RuleAnswer>{};
    if (u && bd.args()[0] != *u) return std::optional<RuleAnswer>{};
    u = bd.args()[0];
    if (bd.name() == "sin") m += k;
    else if (bd.name() == "cos") n += k;
    else if (bd.name() == "tan") m += k, n -= k;
    else return std::optional<RuleAnswer>{};
  }
  if (!u || (m == 0 && n == 0)) return std::optional<RuleAnswer>{};
  const auto ab = linear_coefficients(*u, var, pool);
  if (!ab) return std::optional<RuleAnswer>{};
  const ExprId c = build::product_of(coefficient, pool);
  auto verified = [&](std::string_view tag, ExprId F) -> MaybeRuleAnswer {
    const auto Fs = rules::simplified_or_stop(F, pool);
    if (!Fs) return std::unexpected(IntegrationError::stopped(Fs.error()));
    const auto verdict = antiderivative_verdict_or_stop(*Fs, expr, var, pool);
    if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
    if (*verdict == Verdict::Failed) return std::optional<RuleAnswer>{};
    return RuleAnswer{tag, *Fs};
  };
  if (m % 2 == 0 && n % 2 == 0 && m >= 0 && n >= 0) {
    std::vector<ExprId> parts{c};
    if (m > 0) parts.push_back(pool.pow(pool.func("sin", {*u}), pool.integer_i64(m)));
    if (n > 0) parts.push_back(pool.pow(pool.func("cos", {*u}), pool.integer_i64(n)));
    const ExprId prod = pool.mul(parts);
    const MaybeAntiderivative F = linearize_trig_product(prod, var, pool, 32);
    if (!F) return std::unexpected(F.error());
    if (!*F) return std::optional<RuleAnswer>{};
    return verified("int_trig_linearize", **F);
  }
  const ExprId w = pool.symbol("__usub_u", Domain::Real);
  const ExprId one = pool.integer_i32(1), minus = pool.integer_i32(-1);
  const ExprId one_minus_w2 = pool.add({one, pool.mul({minus, pool.pow(w, pool.integer_i32(2))})});
  ExprId R, back;
  if (m % 2 != 0) {  // sin^m cos^n du = −(1 − w²)^((m−1)/2) w^n dw, w = cos u
    R = pool.mul({minus, pool.pow(one_minus_w2, pool.integer_i64((m - 1) / 2)), pool.pow(w, pool.integer_i64(n))});
    back = pool.func("cos", {*u});
  } else if (n % 2 != 0) {  // (1 − w²)^((n−1)/2) w^m dw, w = sin u
    R = pool.mul({pool.pow(one_minus_w2, pool.integer_i64((n - 1) / 2)), pool.pow(w, pool.integer_i64(m))});
    back = pool.func("sin", {*u});
  } else {  // w^m (1 + w²)^(−(m+n)/2 − 1) dw, w = tan u
    const ExprId one_plus_w2 = pool.add({one, pool.pow(w, pool.integer_i32(2))});
    R = pool.mul({pool.pow(w, pool.integer_i64(m)), pool.pow(one_plus_w2, pool.integer_i64(-(m + n) / 2 - 1))});
    back = pool.func("tan", {*u});
  }
  IntegralResult G = [&] {
    ModeGuard mode;
    return integrate_nested(R, w, pool);
  }();
  if (!G) {
    if (G.error().budget_refusal()) return std::unexpected(G.error());
    return std::optional<RuleAnswer>{};
  }
  const ExprId F = pool.mul({c, pool.pow(ab->first, minus), pool.substitute(G->value, SubstMap{{w, back}})});
  return verified("u_substitution", F);
}

namespace {

// Linearity through the whole engine, when nothing else answered: a factor
// free of var (a parameter) taken out, or a sum integrated term by term.
// Nothing when it does not apply or a part fails; a budget stop is returned.
std::optional<IntegralResult> by_linearity(ExprId expr, ExprId var, ExprPool& pool) {
  const auto [c, g] = split_free_factor(expr, var, pool);
  if (g != expr && pool.contains_free(g, var)) {
    IntegralResult r = integrate_nested(g, var, pool);
    if (!r) {
      if (r.error().budget_refusal()) return r;
      return std::nullopt;
    }
    return finish(pool, std::move(r->log.steps), pool.mul({c, r->value}));
  }
  // Sums only at the outermost call and without radicals: the algebraic
  // routes split sums over their radical themselves, and a declined sum
  // would otherwise be searched again once per term at every level.
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Add || nesting() > 1 || contains_radical(expr, pool)) return std::nullopt;
  const std::vector<ExprId> terms(d.ids().begin(), d.ids().end());
  std::vector<ExprId> parts;
  std::vector<RewriteStep> steps;
  for (ExprId t : terms) {
    IntegralResult r = integrate_nested(t, var, pool);
    if (!r) {
      if (r.error().budget_refusal()) return r;
      return std::nullopt;
    }
    parts.push_back(r->value);
    for (auto& st : r->log.steps) steps.push_back(std::move(st));
  }
  const ExprId sum = pool.add(parts);
  add_step(steps, "int_sum_rule", expr, sum);
  return finish(pool, std::move(steps), sum);
}

// c·x^r with r a rational that is not an integer (sqrt(x) counts as
// x^(1/2)) and c free of var, as the power x^r with the factors of c; nothing
// for any other integrand.
std::optional<ExprId> pure_rational_power(ExprId expr, ExprId var, ExprPool& pool) {
  auto power = [&](ExprId f) -> std::optional<ExprId> {
    const ExprData& d = pool.node(f);
    if (d.kind() == Kind::Pow && d.base() == var && pool.node(d.exp()).kind() == Kind::Rational) return f;
    if (d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1 && d.args()[0] == var)
      return pool.pow(var, pool.rational_i32(1, 2));
    return std::nullopt;
  };
  if (auto f = power(expr)) return f;
  const ExprData& d = pool.node(expr);
  if (d.kind() != Kind::Mul) return std::nullopt;
  std::vector<ExprId> factors;
  bool seen = false;
  for (ExprId f : d.ids()) {
    if (!pool.contains_free(f, var)) {
      factors.push_back(f);
      continue;
    }
    auto p = power(f);
    if (!p || seen) return std::nullopt;
    seen = true;
    factors.push_back(*p);
  }
  if (!seen) return std::nullopt;
  return pool.mul(factors);
}

// The method order, without the outermost checks.
IntegralResult run_methods(ExprId expr, ExprId var, ExprPool& pool) {
  // A power of var with a fractional exponent (times a constant): the power
  // rule, before the algebraic routes, which reach the same antiderivative
  // only through a parametrisation of the curve y^q = x^p.
  if (auto power = pure_rational_power(expr, var, pool)) {
    std::vector<RewriteStep> steps;
    auto ruled = integrate_by_rules(*power, var, pool, steps);
    if (ruled) return finish(pool, std::move(steps), *ruled);
    if (ruled.error().budget_refusal()) return std::unexpected(ruled.error());
  }
  // A radical free of var (√2) is a constant of the coefficient field, not
  // an algebraic generator.
  const auto radical = contains_radical_of_or_stop(expr, var, pool);
  if (!radical) return std::unexpected(IntegrationError::stopped(radical.error()));
  const bool R = *radical;
  std::expected<bool, budget::BudgetError> listed = false;
  if (R) listed = contains_listed_function_or_stop(expr, pool);
  if (!listed) return std::unexpected(IntegrationError::stopped(listed.error()));
  const bool algebraic = R && !*listed;
  const bool K = g_is_risch_class != nullptr && g_risch_candidates != nullptr && g_is_risch_class(expr, var, pool);
  std::string saved;

  // Stage 1: the Risch candidates and the algebraic fallback.
  auto fallback = [&]() -> std::optional<IntegralResult> {
    if (!algebraic || g_algebraic_fallback == nullptr) return std::nullopt;
    return g_algebraic_fallback(expr, var, pool);
  };
  if (K) {
    if (auto r = g_risch_candidates(expr, var, pool)) {
      if (*r) return *r;
      const IntegrationError& e = r->error();
      if (e.budget_refusal()) return *r;
      if (e.kind() != IntegrationError::Kind::NotImplemented) return hand_to_special(e, expr, var, pool);
      saved = *e.not_implemented_text();
      if (auto a = fallback()) {
        if (*a || a->error().budget_refusal()) return *a;
      }
    }
  } else if (auto a = fallback()) {
    if (*a || a->error().budget_refusal()) return *a;
    const IntegrationError& e = a->error();
    if (e.kind() != IntegrationError::Kind::NotImplemented) return hand_to_special(e, expr, var, pool);
    saved = *e.not_implemented_text();
  }
  if (auto r = budget_refusal()) return std::unexpected(*r);

  // Stage 2: the logarithmic-derivative rule.
  {
    const auto checked_levels = collect_tower_generators_or_stop(expr, var, pool);
    if (!checked_levels) return std::unexpected(IntegrationError::stopped(checked_levels.error()));
    const std::vector<TowerLevel>& levels = *checked_levels;
    if (levels.size() == 1 && levels[0].is_log) {
      auto d = log_derivative_rule_or_stop(expr, levels[0].generator, var, pool);
      if (!d) return std::unexpected(d.error());
      if (*d) return std::move(**d);
    }
  }

  // Stage 3: non-elementarity verdicts.
  const auto verdict = non_elementary_verdict_or_stop(expr, var, pool);
  if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
  if (const std::optional<std::string>& v = *verdict)
    return hand_to_special(IntegrationError::non_elementary(*v), expr, var, pool);

  // Stage 4: the Rothstein-Trager stage (rules, rational functions,
  // u-substitution), then the fallbacks.
  auto staged = rothstein_trager(expr, var, pool, 0);
  if (staged) return staged;
  if (staged.error().budget_refusal()) return staged;
  if (staged.error().kind() != IntegrationError::Kind::NotImplemented)
    return hand_to_special(staged.error(), expr, var, pool);
  const std::string m2 = *staged.error().not_implemented_text();
  if (auto r = budget_refusal()) return std::unexpected(*r);
  // Powers and quotients of sines and cosines of one linear argument.
  const MaybeRuleAnswer power = trig_power_substitution(expr, var, pool);
  if (!power) return std::unexpected(power.error());
  if (const std::optional<RuleAnswer>& a = *power) {
    std::vector<RewriteStep> st;
    add_step(st, a->tag, expr, a->value);
    return finish(pool, std::move(st), a->value);
  }

  // The special-function method answers an error only where a sign it
  // cannot decide is what stands in the way; that reason is reported.
  std::string undecided_sign;
  for (Method m : {g_substitutions, g_risch_norman, g_special, g_by_parts}) {
    if (auto r = budget_refusal()) return std::unexpected(*r);
    if (m == nullptr) continue;
    if (auto r = m(expr, var, pool)) {
      if (*r || r->error().budget_refusal()) return *r;
      if (m == g_special && r->error().kind() == IntegrationError::Kind::NotImplemented)
        undecided_sign = *r->error().not_implemented_text();
    }
  }
  if (auto r = budget_refusal()) return std::unexpected(*r);
  if (auto r = by_linearity(expr, var, pool)) return *r;
  if (auto r = budget_refusal()) return std::unexpected(*r);
  if (!undecided_sign.empty()) return std::unexpected(IntegrationError::not_implemented(undecided_sign));
  return std::unexpected(IntegrationError::not_implemented(saved.empty() ? m2 : saved));
}

IntegralResult enter(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t& depth_at_entry) {
  depth_at_entry = t_nesting;
  if (auto r = budget_refusal()) return std::unexpected(*r);
  if (t_nesting >= kMaxNesting)
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("integrate re-entered more than {} times on one integrand; declining", kMaxNesting)));
  NestingGuard guard;
  tower_field::TowerWorkScope tower_work;
  IntegralResult r = run_methods(expr, var, pool);
  // A refusal of the run closes with a poll: a method that answered another
  // error after a computation below it stopped answers the stop. The
  // methods installed from other folders (the Risch class test and its
  // candidates, the rational and simple-radical methods, the algebraic
  // routes of the square-root dispatcher) answer their refusals through
  // their own channels, but the engine passes them on as they come.
  if (!r && !r.error().budget_refusal())
    if (auto stop = budget_refusal()) return std::unexpected(*stop);
  return r;
}

}  // namespace

IntegralResult integrate_nested(ExprId expr, ExprId var, ExprPool& pool) {
  std::uint32_t d = 0;
  return enter(expr, var, pool, d);
}

std::expected<Integral, IntegrationError> integrate(ExprId expr, ExprId var, ExprPool& pool) {
  std::uint32_t d = 0;
  IntegralResult r = enter(expr, var, pool, d);
  if (!r) return std::unexpected(r.error());
  Integral out;
  out.derived = std::move(*r);
  if (d != 0) return out;  // a nested caller checks the final answer
  ExprId F = out.derived.value;
  // An antiderivative with no real value where the integrand is real (a
  // logarithm of a quantity that is negative there) is written in real form,
  // log(-u) or log(u^2)/2; one that cannot be is refused.
  const auto stopped = [](const budget::BudgetError& refusal) {
    return std::unexpected(IntegrationError::stopped(refusal));
  };
  const auto non_real = branch_check::find_non_real_antiderivative_or_stop(F, expr, var, pool);
  if (!non_real) return stopped(non_real.error());
  if (const std::optional<double>& x = *non_real) {
    std::optional<ExprId> real;
    const auto R = branch_check::real_logarithm_form_or_stop(F, expr, var, pool);
    if (!R) return stopped(R.error());
    if (*R) {
      const auto Rs = rules::simplified_or_stop(**R, pool);
      if (!Rs) return stopped(Rs.error());
      const auto still = branch_check::find_non_real_antiderivative_or_stop(*Rs, expr, var, pool);
      if (!still) return stopped(still.error());
      if (!*still) {
        const auto verdict = antiderivative_verdict_or_stop(*Rs, expr, var, pool);
        if (!verdict) return stopped(verdict.error());
        if (*verdict != Verdict::Failed) real = *Rs;
      }
    }
    if (!real)
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "the antiderivative found, {}, has no real value at {} = {}, where the integrand is real, and no real "
          "form of it was found; declining rather than returning it",
          display::message_text(pool, F), display::message_text(pool, var), shortest(*x))));
    add_step(out.derived.log.steps, "real_logarithm_form", F, *real);
    out.derived.value = F = *real;
  }
  const auto branch = branch_check::check_real_branch_or_stop(F, expr, var, pool);
  if (!branch) return stopped(branch.error());
  if (const std::optional<double>& v = *branch) {
    return std::unexpected(IntegrationError::not_implemented(fmt::format(
        "the antiderivative found, {}, differentiates back to the integrand where the integrand is real but not on "
        "its complex (principal) branch — it disagrees at {} = {} — so it is wrong by a branch on part of the line; "
        "declining rather than returning it",
        display::message_text(pool, F), display::message_text(pool, var), shortest(*v))));
  }
  // Answers for integrands with radicals of var can be antiderivatives only
  // piecewise (a sign change of a square factor under a root): refuse one
  // that jumps where the integrand stays bounded. Radical constants (sqrt(2))
  // make no piecewise answer, and the power rule's c·x^(r+1) for c·x^r is
  // continuous wherever c·x^r is finite: neither is sampled.
  const auto radical = contains_radical_of_or_stop(expr, var, pool);
  if (!radical) return stopped(radical.error());
  if (*radical && !pure_rational_power(expr, var, pool)) {
    const auto jump = find_jump(F, expr, var, pool);
    if (!jump) return stopped(jump.error());
    if (const std::optional<double>& x = *jump) {
      return std::unexpected(IntegrationError::not_implemented(fmt::format(
          "the antiderivative found, {}, differentiates back to the integrand but jumps at {} ≈ {} where the "
          "integrand stays bounded, so it is an antiderivative only piecewise; declining rather than returning it",
          display::message_text(pool, F), display::message_text(pool, var), shortest(*x))));
    }
  }
  const auto verdict = check_antiderivative_or_stop(F, expr, var, pool);
  if (!verdict) return std::unexpected(IntegrationError::stopped(verdict.error()));
  out.verdict = *verdict;
  out.verified = out.verdict != Verdict::Failed;
  if (!out.verified) {
    // Refuse an answer whose derivative contradicts the integrand; keep one
    // that could merely not be sampled, marked unverified.
    auto dF = diff_impl::diff(F, var, pool);
    if (!dF) {
      if (const budget::BudgetError* stop = dF.error().budget_refusal())
        return std::unexpected(IntegrationError::stopped(*stop));
    } else {
      const auto ds = rules::simplified_or_stop(dF->value, pool);
      if (!ds) return std::unexpected(IntegrationError::stopped(ds.error()));
      const Agreement agreement = sample_agreement(*ds, expr, var, jit::BindingMap{}, pool);
      if (agreement.stop) return std::unexpected(IntegrationError::stopped(*agreement.stop));
      if (!agreement.agreed)
        return std::unexpected(IntegrationError::not_implemented(
            fmt::format("the antiderivative found, {}, does not differentiate back to the integrand at a sample "
                        "point; declining rather than returning it",
                        display::message_text(pool, F))));
    }
  }
  return out;
}

}  // namespace tessaryn::integrate

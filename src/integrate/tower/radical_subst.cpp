// A radical of a + b·exp(λx) by the substitution uⁿ = a + b·exp(λx): the
// integrand becomes a function of u alone (exp(λx) = (uⁿ − a)/b,
// dx = n·u^(n−1)/(λ(uⁿ − a)) du), the engine integrates it in u, and the
// result, with u = R^(1/n) put back, is accepted after the numeric check.
// A radical of a polynomial in one logarithm θ = log(v) by the substitution
// t = θ: f = g(θ)·v'/v with g free of x integrates to G(θ), G = ∫ g(t) dt
// by the engine, accepted after the same check.
#include <algorithm>

#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/forms.h"
#include "integrate/risch/expr_poly.h"
#include "poly/rational_function.h"
#include "integrate/tower/common.h"
#include "integrate/tower/radical_tower.h"

namespace tessaryn::radical_subst {

using namespace tower_integrate::detail;

namespace {

struct Rad {
  std::int64_t index = 0;
  ExprId radicand = 0;
  friend bool operator==(const Rad&, const Rad&) = default;
};

// Radicals of e whose radicand contains x, pre-order, with repeats; a
// radical with an index beyond the limit is recorded as index 0 (declined).
void collect(ExprId e, ExprId x, const ExprPool& pool, std::vector<Rad>& out) {
  for_each_radical(
      e, pool, [&](ExprId a) { return pool.contains_free(a, x); },
      [&](const Integer& q, ExprId a) {
        const bool small = q.fits_i64() && q.to_i64() <= kMaxSubstIndex;
        out.push_back({small ? q.to_i64() : 0, a});
        return true;
      });
}

std::optional<Rational> number_of(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Integer) return Rational(d.integer());
  if (d.kind() == Kind::Rational) return d.rational();
  return std::nullopt;
}

// R at E = k, simplified: its number, nothing when it is not one; the
// simplifier's stop.
std::expected<std::optional<Rational>, budget::BudgetError> radicand_at(ExprId E, ExprId R, ExprId x, std::int32_t k,
                                                                        ExprPool& pool) {
  SubstMap m;
  m.emplace(E, pool.integer_i32(k));
  const auto v = rules::simplified_or_stop(pool.substitute(R, m), pool);
  if (!v) return std::unexpected(v.error());
  if (pool.contains_free(*v, x)) return std::optional<Rational>{};
  return number_of(*v, pool);
}

void map_radical_powers(ExprId e, ExprId R, std::int64_t n, ExprId u, ExprPool& pool, SubstMap& map) {
  // A mapped power is not entered; the operands of sums, products and other
  // powers are met last first, the order in which the replacements are
  // interned.
  walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        if (d.kind() == Kind::Pow) {
          const ExprData& ed = pool.node(d.exp());
          if (d.base() == R && ed.kind() == Kind::Rational) {
            const Integer p = ed.rational().num(), q = ed.rational().den();
            if (p.fits_i64() && q.fits_i64() && q.to_i64() > 0 && n % q.to_i64() == 0) {
              const std::int64_t k = p.to_i64() * (n / q.to_i64());
              if (k >= INT32_MIN && k <= INT32_MAX) {
                map.insert_or_assign(id, pool.pow(u, pool.integer_i32(static_cast<std::int32_t>(k))));
                return false;
              }
            }
          }
        } else if (d.kind() == Kind::Func) {
          if (d.args().size() == 1 && d.args()[0] == R &&
              ((d.name() == "cbrt" && n == 3) || (d.name() == "sqrt" && n == 2)))
            map.insert_or_assign(id, u);
        }
        return true;
      },
      [](ExprId, const ExprData& d) {
        const bool entered = d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow;
        return entered ? walk::last_first(d.ids()) : std::vector<ExprId>{};
      });
}

// λ with A = λ·x, λ a non-zero rational.
std::optional<Rational> linear_rate(ExprId a, ExprId x, const ExprPool& pool) {
  if (a == x) return Rational(1, 1);
  const ExprData& d = pool.node(a);
  if (d.kind() != Kind::Mul) return std::nullopt;
  Rational lam(1, 1);
  int xs = 0;
  for (ExprId f : d.args()) {
    if (f == x) {
      ++xs;
      continue;
    }
    auto q = number_of(f, pool);
    if (!q) return std::nullopt;
    lam *= *q;
  }
  if (xs != 1 || lam.is_zero()) return std::nullopt;
  return lam;
}

// The one radical of f (one radicand, one index of at least 2, however
// often it occurs); nothing when f has none or several.
std::optional<Rad> single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Rad> all;
  collect(f, x, pool, all);
  if (all.empty() || all[0].index < 2) return std::nullopt;
  for (const Rad& r : all)
    if (!(r == all[0])) return std::nullopt;
  return all[0];
}

}  // namespace

RischCaseOutcome integrate_radical_over_exp(ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<Rad> rad = single_radical(f, x, pool);
  if (!rad) return {};
  const std::int64_t n = rad->index;
  const ExprId R = rad->radicand;
  std::vector<TowerLevel> levels = generators(f, x, pool);
  if (levels.size() != 1 || levels[0].is_log) return {};
  const ExprId E = levels[0].generator;
  auto lam = linear_rate(levels[0].argument, x, pool);
  if (!lam) return {};
  std::optional<Rational> c[3];
  for (std::int32_t k = 0; k < 3; ++k) {
    auto ck = radicand_at(E, R, x, k, pool);
    if (!ck) return failed(IntegrationError::stopped(ck.error()));
    if (!*ck) return not_applicable();
    c[k] = std::move(*ck);
  }
  const Rational a = *c[0], b = *c[1] - *c[0];
  if (b.is_zero() || !(*c[2] == a + b + b)) return {};
  const ExprId u = pool.symbol("__u_radsubst", Domain::Real);
  const ExprId nn = pool.integer_i32(static_cast<std::int32_t>(n));
  const ExprId un = pool.pow(u, nn);
  const ExprId un_minus_a = pool.add({un, pool.rational_from_mpq_owned(-a)});
  SubstMap m;
  const auto Es =
      rules::simplified_or_stop(pool.mul({un_minus_a, pool.rational_from_mpq_owned(Rational(1, 1) / b)}), pool);
  if (!Es) return failed(IntegrationError::stopped(Es.error()));
  m.emplace(E, *Es);
  map_radical_powers(f, R, n, u, pool, m);
  const ExprId g = pool.substitute(f, m);
  if (pool.contains_free(g, E)) return {};
  const ExprId dxdu =
      pool.mul({nn, pool.pow(u, pool.integer_i32(static_cast<std::int32_t>(n - 1))),
                pool.pow(pool.mul({pool.rational_from_mpq_owned(*lam), un_minus_a}), pool.integer_i32(-1))});
  const auto hs = rules::simplified_or_stop(pool.mul({g, dxdu}), pool);
  if (!hs) return failed(IntegrationError::stopped(hs.error()));
  const ExprId h = *hs;
  if (pool.contains_free(h, x) || has_generators(h, u, pool)) return {};
  const auto reduced = as_reduced_rational_or_stop(h, u, pool);
  if (!reduced) return failed(IntegrationError::stopped(reduced.error()));
  auto r = integrate::integrate_nested(reduced->value_or(h), u, pool);
  if (!r) {
    if (r.error().budget_refusal()) return failed(r.error());
    return not_applicable();
  }
  SubstMap back;
  back.emplace(u, pool.pow(R, pool.rational_i32(1, static_cast<std::int32_t>(n))));
  const auto F = rules::simplified_or_stop(pool.substitute(r->value, back), pool);
  if (!F) return failed(IntegrationError::stopped(F.error()));
  return tower_integrate::checked("risch_radical_over_exp_subst", *F, f, x, pool);
}

RischCaseOutcome integrate_radical_over_log(ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<Rad> rad = single_radical(f, x, pool);
  if (!rad) return {};
  std::vector<TowerLevel> levels = generators(f, x, pool);
  if (levels.size() != 1 || !levels[0].is_log) return {};
  const ExprId theta = levels[0].generator, v = levels[0].argument;
  if (!pool.contains_free(rad->radicand, theta)) return {};
  auto dv = diff_impl::diff(v, x, pool);
  if (!dv) {
    if (const budget::BudgetError* stop = dv.error().budget_refusal()) return failed(IntegrationError::stopped(*stop));
    return {};
  }
  // g = f·v/v' with θ written as t; the simplifier keeps an integer power of
  // a product whole, so the quotient is also read with such powers written
  // out as products of powers, where its factors cancel.
  const ExprId t = pool.symbol("__t_logsubst", Domain::Real);
  const SubstMap to_t{{theta, t}};
  const ExprId quotient = pool.mul({f, v, pool.pow(dv->value, pool.integer_i32(-1))});
  std::optional<ExprId> g;
  for (const ExprId form : {quotient, integrate::by_parts::normalize_powers(quotient, pool)}) {
    const auto qs = rules::simplified_or_stop(form, pool);
    if (!qs) return failed(IntegrationError::stopped(qs.error()));
    const ExprId h = pool.substitute(*qs, to_t);
    if (!pool.contains_free(h, x)) {
      g = h;
      break;
    }
  }
  if (!g) return {};
  auto r = integrate::integrate_nested(*g, t, pool);
  if (!r) {
    if (r.error().budget_refusal()) return failed(r.error());
    return not_applicable();
  }
  const auto F = rules::simplified_or_stop(pool.substitute(r->value, SubstMap{{t, theta}}), pool);
  if (!F) return failed(IntegrationError::stopped(F.error()));
  return tower_integrate::checked("risch_radical_over_log_subst", *F, f, x, pool);
}

std::optional<ExprId> as_reduced_rational(ExprId e, ExprId u, ExprPool& pool) {
  auto r = as_reduced_rational_or_stop(e, u, pool);
  if (!r) return std::nullopt;
  return *r;
}

std::expected<std::optional<ExprId>, budget::BudgetError> as_reduced_rational_or_stop(ExprId e, ExprId u,
                                                                                     ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  std::vector<ExprId> factors;
  if (pool.kind(e) == Kind::Mul) factors.assign(pool.node(e).args().begin(), pool.node(e).args().end());
  else factors.push_back(e);
  std::vector<ExprId> num, den;
  for (ExprId fct : factors) {
    const ExprData& d = pool.node(fct);
    if (d.kind() == Kind::Pow) {
      const ExprData& k = pool.node(d.exp());
      const bool negative = (k.kind() == Kind::Integer && k.integer().sign() < 0) ||
                            (k.kind() == Kind::Rational && k.rational().sign() < 0);
      if (negative) {
        den.push_back(pool.pow(d.base(), pool.mul({pool.integer_i32(-1), d.exp()})));
        continue;
      }
    }
    num.push_back(fct);
  }
  auto product = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer_i32(1);
    return simp(v.size() == 1 ? v[0] : pool.mul(std::move(v)));
  };
  const ExprId N = product(num), D = product(den);
  if (simp.stop()) return std::unexpected(*simp.stop());
  auto rf = poly::RationalFunction::from_exprs(N, D, {u}, pool);
  if (!rf) return std::nullopt;
  const ExprId P = poly::MultiPoly::to_expr(rf->numer, pool);
  const ExprId Q = poly::MultiPoly::to_expr(rf->denom, pool);
  auto F = rules::simplified_or_stop(pool.mul({P, pool.pow(Q, pool.integer_i32(-1))}), pool);
  if (!F) return std::unexpected(F.error());
  return *F;
}

}  // namespace tessaryn::radical_subst

#include "integrate/rational/radical.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/rational.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/rde.h"
#include "kernel/display.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "poly/ratfn.h"
#include "simplify/engine.h"

namespace tessaryn::rational_integrate {
namespace {

// The radical (n, P) with its expression P_e, as found in the integrand.
struct Radical {
  uint64_t n = 0;
  RatUniPoly P;
  ExprId base = 0;  // an expression of P as written in the integrand (any one)
};

// (index, exponent numerator) of a radical node: P^(p/q), sqrt(P), cbrt(P).
std::optional<std::pair<ExprId, std::pair<int64_t, int64_t>>> radical_node(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Pow) {
    const ExprData& x = pool.node(d.exp());
    if (x.kind() != Kind::Rational) return std::nullopt;
    const Rational& r = x.rational();
    if (!r.num().fits_i64() || !r.den().fits_i64()) return std::nullopt;
    return std::pair{d.base(), std::pair{r.num().to_i64(), r.den().to_i64()}};
  }
  if (d.kind() == Kind::Func && d.args().size() == 1) {
    if (d.name() == "sqrt") return std::pair{d.args()[0], std::pair{int64_t{1}, int64_t{2}}};
    if (d.name() == "cbrt") return std::pair{d.args()[0], std::pair{int64_t{1}, int64_t{3}}};
  }
  return std::nullopt;
}

template <class T>
using Checked = std::expected<std::optional<T>, budget::BudgetError>;

// A radicand as a polynomial over ℚ (sums, products and powers expanded);
// the budget's refusal when it stops the conversion.
Checked<RatUniPoly> radicand_poly(ExprId e, ExprId x, const ExprPool& pool) {
  auto f = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, rational_integrate::kQxFractionRules);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  const RatUniPoly den = qgcd::trimmed(f->den);
  if (qgcd::degree(den) != 0) return std::nullopt;
  return qgcd::trimmed(qgcd::scale(f->num, Rational(1, 1) / den[0]));
}

// The single radical of the integrand: every radical node has the same
// index and the same polynomial radicand of degree ≥ 1; the budget's
// refusal when it stops the search or a radicand's conversion.
Checked<Radical> single_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::optional<Radical> found;
  std::optional<budget::BudgetError> stop;
  // A radical of a polynomial radicand is read and not entered; the operands
  // of other nodes are met last first, which decides the radical found.
  absl::flat_hash_set<ExprId, ExprIdHash> taken;
  const walk::SearchOutcome clash = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData&) {
        auto r = radical_node(id, pool);
        if (!r) return false;
        auto read = radicand_poly(r->first, x, pool);
        if (!read) {
          // Ends the search: the stop is the answer.
          stop = read.error();
          return true;
        }
        const std::optional<RatUniPoly>& P = *read;
        if (!P || qgcd::degree(*P) < 1) return false;
        taken.insert(id);
        const uint64_t n = static_cast<uint64_t>(r->second.second);
        if (!found) {
          found = Radical{n, qgcd::trimmed(*P), r->first};
          return false;
        }
        return found->n != n || found->P != qgcd::trimmed(*P);
      },
      [&](ExprId id, const ExprData&) {
        if (taken.contains(id)) return std::vector<ExprId>{};
        auto kids = pool.arith_children(id);
        std::reverse(kids.begin(), kids.end());
        return kids;
      });
  if (stop) return std::unexpected(*stop);
  if (const budget::BudgetError* refusal = clash.stop()) return std::unexpected(*refusal);
  // A clash: no single radical.
  if (clash != walk::Search::kAbsent) return std::nullopt;
  return found;
}

// Σ f_k·y^k with k any integer (before reduction by y^n = P).
using YMap = std::map<int64_t, RatFn>;

// The integrand as Σ f_k·y^k: nothing for another shape, and nothing with
// `stop` set when the budget stops a search or a conversion.
struct Converter {
  const Radical& rad;
  ExprId x;
  const ExprPool& pool;
  std::optional<budget::BudgetError> stop{};

  std::optional<YMap> run(ExprId e) {
    if (!pool.contains_free(e, rad.base)) {
      const walk::SearchOutcome radical = has_radical(e);
      if (const budget::BudgetError* refusal = radical.stop()) {
        stop = *refusal;
        return std::nullopt;
      }
      if (radical == walk::Search::kAbsent) {
        auto f = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool, rational_integrate::kQxFractionRules);
        if (!f) {
          if (const budget::BudgetError* refusal = f.error().budget_refusal()) stop = *refusal;
          return std::nullopt;
        }
        return YMap{{0, RatFn::make(f->num, f->den)}};
      }
    }
    if (auto r = radical_node(e, pool)) {
      auto read = radicand_poly(r->first, x, pool);
      if (!read) {
        stop = read.error();
        return std::nullopt;
      }
      const std::optional<RatUniPoly>& P = *read;
      if (!P || qgcd::trimmed(*P) != rad.P) return std::nullopt;
      const int64_t q = r->second.second;
      if (static_cast<int64_t>(rad.n) % q != 0) return std::nullopt;
      return YMap{{r->second.first * (static_cast<int64_t>(rad.n) / q), RatFn::from_i64(1)}};
    }
    const ExprData& d = pool.node(e);
    if (d.kind() == Kind::Add) {
      YMap acc;
      for (ExprId c : d.args()) {
        auto m = run(c);
        if (!m) return std::nullopt;
        for (auto& [k, f] : *m) {
          auto it = acc.find(k);
          if (it == acc.end()) {
            acc.emplace(k, f);
          } else {
            it->second = RatFn::add(it->second, f);
          }
        }
      }
      return acc;
    }
    if (d.kind() == Kind::Mul) {
      YMap acc{{0, RatFn::from_i64(1)}};
      for (ExprId c : d.args()) {
        auto m = run(c);
        if (!m) return std::nullopt;
        acc = mul(acc, *m);
        if (acc.size() > 64) return std::nullopt;
      }
      return acc;
    }
    if (d.kind() == Kind::Pow) {
      const ExprData& xe = pool.node(d.exp());
      if (xe.kind() != Kind::Integer || !xe.integer().fits_i64()) return std::nullopt;
      const int64_t k = xe.integer().to_i64();
      if (k > 64 || k < -64) return std::nullopt;
      auto m = run(d.base());
      if (!m) return std::nullopt;
      if (k >= 0) {
        YMap acc{{0, RatFn::from_i64(1)}};
        for (int64_t i = 0; i < k; ++i) acc = mul(acc, *m);
        return acc;
      }
      // A negative power only of a monomial c·y^j.
      if (m->size() != 1 || m->begin()->second.is_zero()) return std::nullopt;
      const auto& [j, f] = *m->begin();
      RatFn inv = *RatFn::recip(f);
      RatFn acc = RatFn::from_i64(1);
      for (int64_t i = 0; i < -k; ++i) acc = RatFn::mul(acc, inv);
      return YMap{{j * k, acc}};
    }
    return std::nullopt;
  }

  walk::SearchOutcome has_radical(ExprId e) {
    return walk::find_node(
        e, pool, [&](ExprId id, const ExprData&) { return radical_node(id, pool); },
        [&](ExprId id, const ExprData&) { return pool.arith_children(id); });
  }

  static YMap mul(const YMap& a, const YMap& b) {
    YMap out;
    for (const auto& [i, f] : a)
      for (const auto& [j, g] : b) {
        RatFn p = RatFn::mul(f, g);
        auto it = out.find(i + j);
        if (it == out.end()) {
          out.emplace(i + j, std::move(p));
        } else {
          it->second = RatFn::add(it->second, p);
        }
      }
    return out;
  }
};

// p^k by charged products, the budget's refusal when it stops one.
std::expected<RatUniPoly, budget::BudgetError> pow_poly(const RatUniPoly& p, uint64_t k) {
  RatUniPoly out{Rational(1, 1)};
  for (uint64_t i = 0; i < k; ++i) {
    auto next = qgcd::mul_charged_or_stop(out, p);
    if (!next) return std::unexpected(next.error());
    out = std::move(*next);
  }
  return out;
}

ExprId qfrac_to_expr(const RatUniPoly& num, const RatUniPoly& den, ExprId x, ExprPool& pool) {
  const ExprId n = qgcd::to_expr(num, x, pool);
  if (den.size() == 1 && den[0] == Rational(1, 1)) return n;
  return pool.mul({n, pool.pow(qgcd::to_expr(den, x, pool), pool.integer_i32(-1))});
}

}  // namespace

integrate::IntegrationError rde_undecided_error(std::string_view reason, ExprId integrand, const ExprPool& pool) {
  return integrate::IntegrationError::not_implemented(
      "∫ " + display::message_text(pool, integrand) +
      " dx: the Risch differential equation for a simple-radical component could not be decided: " +
      std::string(reason));
}

RouteOutcome simple_radical_risch(ExprId integrand, ExprId x, ExprPool& pool) {
  RouteOutcome declined;
  auto stopped = [](const budget::BudgetError& refusal) {
    RouteOutcome out;
    out.kind = RouteOutcome::Kind::Failed;
    out.error = integrate::IntegrationError::stopped(refusal);
    return out;
  };
  auto found = single_radical(integrand, x, pool);
  if (!found) return stopped(found.error());
  const std::optional<Radical>& rad = *found;
  // The largest radical index this route works with (its coefficient vectors
  // have one entry per power of the radical).
  constexpr uint64_t kMaxRadicalIndex = 64;
  if (!rad || rad->n < 3 || rad->n > kMaxRadicalIndex || qgcd::degree(rad->P) < 1) return declined;
  const RatUniPoly& P = rad->P;
  const uint64_t n = rad->n;
  const RatUniPoly Pp = qgcd::derivative(P);
  const bool squarefree = qgcd::degree(qgcd::gcd(P, Pp)) == 0;
  std::string_view tag = "simple_radical_risch";
  RatUniPoly S{Rational(1, 1)}, Q = P;
  std::vector<SquarefreeFactor> decQ;
  if (!squarefree) {
    if (!(P.back() == Rational(1, 1))) return declined;
    tag = "simple_radical_risch_general";
    auto dec = squarefree_decomposition_checked(P);
    if (!dec) return stopped(dec.error());
    if (!*dec) return declined;
    Q = RatUniPoly{Rational(1, 1)};
    // S·f^k (or Q·f^k) in place, the budget's refusal when it stops a
    // product.
    auto times_power = [](RatUniPoly& acc, const RatUniPoly& f, uint64_t k) -> budget::CheckResult {
      auto fk = pow_poly(f, k);
      if (!fk) return std::unexpected(fk.error());
      auto next = qgcd::mul_charged_or_stop(acc, *fk);
      if (!next) return std::unexpected(next.error());
      acc = std::move(*next);
      return {};
    };
    for (const SquarefreeFactor& f : **dec) {
      const uint64_t qj = f.multiplicity / n, rj = f.multiplicity - qj * n;
      if (qj > 0)
        if (auto done = times_power(S, f.poly, qj); !done) return stopped(done.error());
      if (rj != 0)
        if (auto done = times_power(Q, f.poly, rj); !done) return stopped(done.error());
    }
    auto dq = squarefree_decomposition_checked(Q);
    if (!dq) return stopped(dq.error());
    if (!*dq) return declined;
    decQ = std::move(**dq);
  }
  Converter conv{*rad, x, pool};
  auto m = conv.run(integrand);
  if (conv.stop) return stopped(*conv.stop);
  if (!m) return declined;
  // Reduce y^k = P^⌊k/n⌋·y^(k mod n).
  std::vector<RatFn> coeffs(n, RatFn::from_i64(0));
  for (const auto& [k, f] : *m) {
    int64_t q = k / static_cast<int64_t>(n), r = k % static_cast<int64_t>(n);
    if (r < 0) {
      r += static_cast<int64_t>(n);
      q -= 1;
    }
    RatFn g = f;
    const auto Pq = pow_poly(P, static_cast<uint64_t>(q < 0 ? -q : q));
    if (!Pq) return stopped(Pq.error());
    g = RatFn::mul(g, q >= 0 ? RatFn::make(*Pq, RatUniPoly{Rational(1, 1)}) : RatFn::make(RatUniPoly{Rational(1, 1)}, *Pq));
    coeffs[static_cast<std::size_t>(r)] = RatFn::add(coeffs[static_cast<std::size_t>(r)], g);
  }
  // The field arithmetic of the conversion and the reduction leaves a stop
  // pending (a placeholder in its value): answered here.
  if (auto polled = budget::poll(); !polled) return stopped(polled.error());
  RouteOutcome out;
  std::vector<ExprId> terms;
  const ExprId Pe = qgcd::to_expr(P, x, pool);
  for (uint64_t i = 0; i < n; ++i) {
    const RatFn& a = coeffs[i];
    if (a.is_zero()) continue;
    if (i == 0) {
      auto r = integrate::integrate_nested(qfrac_to_expr(a.num, a.den, x, pool), x, pool);
      if (!r) {
        if (r.error().budget_refusal()) {
          out.kind = RouteOutcome::Kind::Failed;
          out.error = r.error();
          return out;
        }
        return declined;  // the y-free part is left to the later methods
      }
      for (auto& st : r->log.steps) out.steps.push_back(std::move(st));
      terms.push_back(r->value);
      continue;
    }
    // D_i: the integral part of Q^(i/n).
    // The products of this component, the first stop kept (a stopped
    // product answers 1 and the component then answers the stop).
    std::optional<budget::BudgetError> stop;
    auto mul = [&](const RatUniPoly& u, const RatUniPoly& v) {
      if (stop) return RatUniPoly{Rational(1, 1)};
      auto r = qgcd::mul_charged_or_stop(u, v);
      if (!r) {
        stop = r.error();
        return RatUniPoly{Rational(1, 1)};
      }
      return std::move(*r);
    };
    auto power = [&](const RatUniPoly& u, uint64_t k) {
      if (stop) return RatUniPoly{Rational(1, 1)};
      auto r = pow_poly(u, k);
      if (!r) {
        stop = r.error();
        return RatUniPoly{Rational(1, 1)};
      }
      return std::move(*r);
    };
    RatUniPoly Di{Rational(1, 1)};
    for (const SquarefreeFactor& f : decQ)
      if (i * f.multiplicity >= n) Di = mul(Di, power(f.poly, i * f.multiplicity / n));
    const Rational ir{Integer(static_cast<unsigned long>(i))}, nr{Integer(static_cast<unsigned long>(n))};
    RatUniPoly fn, fd, gn, gd;
    const RatUniPoly Si = power(S, i);
    if (squarefree) {
      fn = qgcd::scale(Pp, ir);
      fd = qgcd::scale(P, nr);
      gn = a.num;
      gd = a.den;
    } else {
      const RatUniPoly Qp = qgcd::derivative(Q), Dp = qgcd::derivative(Di);
      fn = qgcd::sub(qgcd::scale(mul(Qp, Di), ir), qgcd::scale(mul(Q, Dp), nr));
      fd = qgcd::scale(mul(Q, Di), nr);
      gn = mul(mul(a.num, Si), Di);
      gd = a.den;
    }
    if (stop) return stopped(*stop);
    RdeOutcome sol = rational_rde::solve_rde(fn, fd, gn, gd);
    if (sol.is_no_solution()) return declined;  // no rational u: proves nothing without a log part
    if (sol.is_refused()) {
      if (sol.budget) {
        out.kind = RouteOutcome::Kind::Failed;
        out.error = integrate::IntegrationError::stopped(*sol.budget);
        return out;
      }
      out.kind = RouteOutcome::Kind::Failed;
      out.error = rde_undecided_error(fmt(sol.error), integrand, pool);
      return out;
    }
    if (qgcd::trimmed(sol.num).empty()) continue;
    const RatUniPoly den = squarefree ? sol.den : mul(mul(sol.den, Si), Di);
    if (stop) return stopped(*stop);
    terms.push_back(pool.mul({qfrac_to_expr(sol.num, den, x, pool),
                              pool.pow(Pe, pool.rational_i64_pair(static_cast<int64_t>(i), static_cast<int64_t>(n)))}));
  }
  const ExprId sum = build::sum_of(std::move(terms), pool);
  auto simplified = rules::simplify_or_stop(sum, pool);
  if (!simplified) return stopped(simplified.error());
  Derived& s = *simplified;
  for (auto& st : s.log.steps) out.steps.push_back(std::move(st));
  out.steps.push_back(RewriteStep{tag, integrand, s.value, {}});
  out.kind = RouteOutcome::Kind::Solved;
  out.value = s.value;
  return out;
}

}  // namespace tessaryn::rational_integrate

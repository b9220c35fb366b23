#include "calculus/puiseux.h"

#include <cmath>
#include <map>
#include <numeric>

#include "budget/budget.h"
#include "calculus/series.h"
#include "eval/tree_f64.h"
#include "simplify/engine.h"

namespace tessaryn::puiseux {

namespace {

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

ExprId h_power(ExprId h, const Rational& e, ExprPool& pool) {
  if (e.is_zero()) return pool.integer_i32(1);
  if (e == Rational(1, 1)) return h;
  if (e.is_integer()) return pool.pow(h, pool.integer(e.num()));
  return pool.pow(h, pool.rational_from_parts(e.num(), e.den()));
}

bool contains_log_of_vanishing(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  std::vector<ExprId> st{e};
  while (!st.empty()) {
    ExprId id = st.back();
    st.pop_back();
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Func && n.name() == "log" && n.args().size() == 1 && pool.contains_free(id, var)) {
      const ExprId at = simp(pool.substitute(n.args()[0], SubstMap{{var, point}}), pool);
      const ExprData& a = pool.node(at);
      if (a.kind() == Kind::Integer && a.integer().is_zero()) return true;
    }
    for (ExprId c : pool.children(id)) st.push_back(c);
  }
  return false;
}

constexpr const char* kLogText =
    "no Puiseux expansion at this point: the expansion contains a logarithm of a quantity vanishing at the point "
    "(log x, sqrt(x)*log x). That is a Puiseux-log / transseries term, not a Puiseux series, and this engine has no "
    "representation for one";
constexpr const char* kNoSeriesText =
    "no Puiseux expansion at this point: no ramification up to 8 turns the expression into a Laurent series (an "
    "essential singularity, a head without a series, or a ramification past the verifiable range)";

// (b)^e pushed into products and powers, exact for an integer e:
// (f·g)^e = f^e·g^e and (b^r)^e = b^(r·e) hold for every integer e.
ExprId pow_inward(ExprId f, uint64_t e, ExprPool& pool) {
  const ExprData& n = pool.node(f);
  if (n.kind() == Kind::Mul) {
    std::vector<ExprId> out;
    for (ExprId c : n.args()) out.push_back(pow_inward(c, e, pool));
    return pool.mul(std::move(out));
  }
  const ExprId E = pool.integer_i64(static_cast<int64_t>(e));
  if (n.kind() == Kind::Pow) return pool.pow(n.base(), simp(pool.mul({n.exp(), E}), pool));
  return pool.pow(f, E);
}

// Whether some power with a non-integer exponent has a base that depends on
// t and vanishes at t = 0: the series kernel has no exact leading term for
// it, so no independent expansion is attempted.
bool has_vanishing_radical(ExprId f, ExprId t, ExprPool& pool) {
  std::vector<ExprId> st{f};
  while (!st.empty()) {
    const ExprId id = st.back();
    st.pop_back();
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Pow && pool.kind(n.exp()) != Kind::Integer && pool.contains_free(n.base(), t)) {
      const ExprId at = simp(pool.substitute(n.base(), SubstMap{{t, pool.integer_i32(0)}}), pool);
      const ExprData& a = pool.node(at);
      if (a.kind() != Kind::Integer || a.integer().is_zero()) return true;
    }
    for (ExprId c : pool.children(id)) st.push_back(c);
  }
  return false;
}

}  // namespace

// The exact check of a ramified expansion: S^e, multiplied out from the
// terms, against an independent Laurent expansion of f^e in t = h. Both are
// exact up to min(p + (e − 1)·v, p·e) for S of valuation v and order p.
PowerCheck power_check(const std::vector<std::pair<Rational, ExprId>>& terms, const Rational& p, uint64_t e,
                       ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  if (terms.empty() || e < 2) return PowerCheck::NotApplicable;
  const ExprData& pn = pool.node(point);
  const bool at_zero = pn.kind() == Kind::Integer && pn.integer().is_zero();
  const Rational E(Integer(static_cast<long>(e)), Integer(1L));
  const Rational v = terms.front().first;
  Rational target = p + (E - Rational(1, 1)) * v;
  if (p * E < target) target = p * E;
  // P1 = S^e below target.
  std::map<Rational, ExprId> P1{{Rational(0, 1), pool.integer_i32(1)}};
  for (uint64_t i = 0; i < e; ++i) {
    std::map<Rational, std::vector<ExprId>> acc;
    for (auto& [qa, ca] : P1)
      for (auto& [qb, cb] : terms) {
        const Rational q = qa + qb;
        if (q + v * Rational(Integer(static_cast<long>(e - i - 1)), Integer(1L)) < target)
          acc[q].push_back(pool.mul({ca, cb}));
      }
    P1.clear();
    for (auto& [q, cs] : acc) P1.emplace(q, pool.add(std::move(cs)));
    if (budget::stop_requested()) return PowerCheck::NotApplicable;
  }
  // P2: the series of f^e in t.
  const ExprId t = pool.symbol("__pxi", Domain::Positive);
  const ExprId N = pool.substitute(expr, SubstMap{{var, at_zero ? t : pool.add({point, t})}});
  const ExprId F = simp(pow_inward(N, e, pool), pool);
  if (has_vanishing_radical(F, t, pool)) return PowerCheck::NotApplicable;
  const Rational ve = v * E;  // an integer: e is the lcm of the denominators
  // Enough coefficients to pass target whether the kernel counts them from
  // the valuation or from t^0: ceil(target) + |v·e|.
  if (!(ve < target)) return PowerCheck::NotApplicable;
  const Integer span = target.num() + target.den() * (ve.num().sign() < 0 ? -ve.num() : ve.num());
  if (!span.fits_u64() || span.sign() <= 0) return PowerCheck::NotApplicable;
  const uint64_t want = (span.to_u64() + target.den().to_u64() - 1) / target.den().to_u64();
  if (want > 4096) return PowerCheck::NotApplicable;
  auto P2 = series::expand_positive(F, t, static_cast<uint32_t>(want), pool);
  if (!P2 || budget::stopped() || series::first_bad_coefficient(P2->coefficients, pool)) return PowerCheck::NotApplicable;
  Rational limit(Integer(static_cast<long>(P2->valuation) + static_cast<long>(P2->coefficients.size())), Integer(1L));
  if (target < limit) limit = target;
  if (limit <= ve) return PowerCheck::NotApplicable;
  std::map<Rational, std::pair<ExprId, ExprId>> both;
  const ExprId zero = pool.integer_i32(0);
  for (auto& [q, c] : P1)
    if (q < limit) both[q] = {c, zero};
  for (std::size_t k = 0; k < P2->coefficients.size(); ++k) {
    const Rational q(Integer(static_cast<long>(P2->valuation) + static_cast<long>(k)), Integer(1L));
    if (!(q < limit)) break;
    auto [it, fresh] = both.try_emplace(q, zero, zero);
    it->second.second = P2->coefficients[k];
  }
  for (auto& [q, ab] : both) {
    const ExprId d = simp(pool.add({ab.first, pool.mul({pool.integer_i32(-1), ab.second})}), pool);
    const ExprData& dn = pool.node(d);
    if (dn.kind() == Kind::Integer && dn.integer().is_zero()) continue;
    auto dv = eval::eval_f64_fresh(d, jit::BindingMap{}, pool);
    if (!dv) return PowerCheck::NotApplicable;
    if (!(std::fabs(*dv) <= 1e-9)) return PowerCheck::Disagreed;
  }
  return PowerCheck::Passed;
}

std::expected<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                              ExprPool& pool) {
  using K = PuiseuxError::Kind;
  if (order == 0)
    return std::unexpected(PuiseuxError{K::InvalidOrder, "series order must be >= 1 and reachable: the expansion "
                                                         "is not available at the order requested"});
  std::vector<ExprId> psyms;
  pool.free_symbols(point, psyms);
  std::vector<ExprId> params;
  pool.free_symbols(expr, params);
  std::erase(params, var);
  if (!psyms.empty() || params.size() > 3)
    return std::unexpected(PuiseuxError{
        K::Unverified, "the expansion could not be verified numerically: nothing was measured (a symbolic point or "
                       "more than three parameters)"});
  if (contains_log_of_vanishing(expr, var, point, pool)) return std::unexpected(PuiseuxError{K::NoExpansion, kLogText});
  const series::NodeCap saved = series::node_cap_slot();
  series::node_cap_slot() = series::NodeCap{true, pool.len() + 50000};
  struct Restore {
    series::NodeCap cap;
    ~Restore() { series::node_cap_slot() = cap; }
  } restore{saved};

  const ExprId s = pool.symbol("__px_s", Domain::Positive);
  const ExprData& pn = pool.node(point);
  const bool at_zero = pn.kind() == Kind::Integer && pn.integer().is_zero();
  PuiseuxExpansion out;
  out.remainder_order = Rational(static_cast<long>(order), 1);
  out.h = series::expansion_variable(var, point, pool);
  bool found = false;
  for (uint64_t e = 1; e <= kMaxRamification && !found; ++e) {
    if (budget::stop_requested()) return std::unexpected(PuiseuxError{K::NoExpansion, kNoSeriesText});
    const ExprId se = e == 1 ? s : pool.pow(s, pool.integer_i64(static_cast<int64_t>(e)));
    const ExprId N = simp(pool.substitute(expr, SubstMap{{var, at_zero ? se : pool.add({point, se})}}), pool);
    const uint64_t n = order * e;
    if (n > 4096) break;
    auto ex = series::expand_positive(N, s, static_cast<uint32_t>(n), pool);
    if (!ex || budget::stopped() || series::first_bad_coefficient(ex->coefficients, pool)) continue;
    if (ex->coefficients.size() < n) continue;
    for (std::size_t i = 0; i < ex->coefficients.size(); ++i) {
      const ExprId c = simp(ex->coefficients[i], pool);
      const ExprData& cd = pool.node(c);
      if ((cd.kind() == Kind::Integer && cd.integer().is_zero())) continue;
      Rational ex_q(Integer(static_cast<long>(ex->valuation) + static_cast<long>(i)), Integer(static_cast<long>(e)));
      if (ex_q >= out.remainder_order) break;
      out.terms.emplace_back(ex_q, c);
    }
    found = true;
  }
  if (!found) return std::unexpected(PuiseuxError{K::NoExpansion, kNoSeriesText});
  uint64_t ram = 1;
  for (auto& [q, c] : out.terms) {
    const uint64_t d = q.den().to_u64();
    ram = std::lcm(ram, d);
  }
  out.ramification = ram;
  bool power_passed = false;
  if (!out.terms.empty() && ram > 1) {
    const PowerCheck pc = power_check(out.terms, out.remainder_order, ram, expr, var, point, pool);
    if (pc == PowerCheck::Disagreed)
      return std::unexpected(PuiseuxError{
          K::Unverified, "a Puiseux expansion was computed and withheld because it could not be verified: raising the "
                         "series to the ramification index disagreed with the independently computed expansion of "
                         "the same power"});
    power_passed = pc == PowerCheck::Passed;
  }
  // The expression.
  std::vector<ExprId> parts;
  for (auto& [q, c] : out.terms) parts.push_back(pool.mul({c, h_power(out.h, q, pool)}));
  parts.push_back(pool.big_o(pool.pow(out.h, pool.integer_i64(order))));
  out.expr = pool.add(parts);
  // Residual decay at h = 4^-1 … 4^-5 from above, parameters bound.
  jit::BindingMap b;
  for (ExprId p : params) b.insert_or_assign(p, 0.6131);
  auto pv = eval::eval_f64_fresh(point, jit::BindingMap{}, pool);
  if (!pv) return std::unexpected(PuiseuxError{K::Unverified, "the expansion could not be verified numerically: the point has no value"});
  std::vector<double> hs, res;
  for (int j = 1; j <= 5; ++j) {
    const double h = std::pow(4.0, -j);
    b.insert_or_assign(var, *pv + h);
    auto f = eval::eval_f64_fresh(expr, b, pool);
    if (!f || !std::isfinite(*f)) continue;
    double S = 0;
    bool ok = true;
    for (auto& [q, c] : out.terms) {
      auto cv = eval::eval_f64_fresh(c, b, pool);
      if (!cv) {
        ok = false;
        break;
      }
      S += *cv * std::pow(h, mpq_get_d(q.get()));
    }
    if (!ok) continue;
    hs.push_back(h);
    res.push_back(std::fabs(*f - S));
  }
  double worst = INFINITY;
  uint64_t rungs = 0, conclusive = 0;
  const double claimed = static_cast<double>(order);
  for (std::size_t j = 0; j + 1 < res.size(); ++j) {
    ++rungs;
    const double floor_j = 1e-11 * (1 + std::fabs(res[j]));
    if (res[j + 1] <= 1e-11) {
      ++conclusive;  // at the noise floor: the residual is gone
      continue;
    }
    if (res[j] <= floor_j) continue;
    const double rate = std::log(res[j] / res[j + 1]) / std::log(hs[j] / hs[j + 1]);
    ++conclusive;
    worst = std::min(worst, rate - claimed);
  }
  const double tolerance = std::min(0.55 / static_cast<double>(ram), 0.4);
  if (conclusive == 0 || (std::isfinite(worst) && worst < -tolerance))
    return std::unexpected(PuiseuxError{K::Unverified,
                                        "the expansion could not be verified numerically: the truncation residual "
                                        "does not decay at the claimed order"});
  out.evidence = Evidence{rungs, conclusive, std::isfinite(worst) ? worst : 0.0, power_passed};
  return out;
}

}  // namespace tessaryn::puiseux

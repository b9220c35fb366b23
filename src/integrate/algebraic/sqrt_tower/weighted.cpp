#include "integrate/algebraic/sqrt_tower/weighted.h"

#include "integrate/algebraic/curves/derivative_gate.h"
#include "integrate/algebraic/curves/integral_basis.h"
#include "integrate/algebraic/curves/quadratic_forms.h"

#include <cmath>
#include <string>

#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "flint/qmat.h"
#include "integrate/algebraic/sqrt_tower/alg_tower.h"
#include "integrate/algebraic/sqrt_tower/high_degree.h"
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"
#include "integrate/engine.h"
#include "integrate/rational/expr_tests.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/binomial.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "kernel/substitute.h"
#include "kernel/walk.h"

namespace tessaryn::genus_zero {
namespace {

using integrate::IntegrationError;

ExprId num(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq_owned(q); }

Outcome not_implemented(std::string text) { return std::unexpected(IntegrationError::not_implemented(std::move(text))); }

Outcome stopped(const budget::BudgetError& refusal) { return std::unexpected(IntegrationError::stopped(refusal)); }

// B = C·Bx with C the product of the factors free of x (Integer 1 when
// there is none).
struct ConstSplit {
  ExprId c = 0;
  ExprId rest = 0;
  bool has_constant = false;
};
ConstSplit split_constant(ExprId B, ExprId x, ExprPool& pool) {
  const ExprData& d = pool.node(B);
  if (d.kind() != Kind::Mul) {
    if (!pool.contains_free(B, x) && !poly_rde::rational_constant(B, pool)) return {B, pool.integer_i32(1), true};
    return {pool.integer_i32(1), B, false};
  }
  std::vector<ExprId> free, dep;
  for (ExprId f : d.ids()) {
    if (!pool.contains_free(f, x) && !poly_rde::rational_constant(f, pool)) free.push_back(f);
    else dep.push_back(f);
  }
  if (free.empty()) return {pool.integer_i32(1), B, false};
  const ExprId c = free.size() == 1 ? free[0] : pool.mul(free);
  const ExprId rest = build::product_of(dep, pool);
  return {c, rest, true};
}

ExprId times_constant(const ConstSplit& s, ExprId F, ExprPool& pool) {
  return s.has_constant ? pool.mul({s.c, F}) : F;
}

using PowerForm = std::expected<std::optional<std::pair<Rational, int64_t>>, budget::BudgetError>;

// f = c·P^k with k ≥ 0: (c, k), or nothing; the budget's refusal when the
// charge of a division stops.
PowerForm power_of(RatUniPoly f, std::span<const Rational> P) {
  f = qgcd::trimmed(std::move(f));
  if (f.empty()) return std::nullopt;
  int64_t k = 0;
  while (f.size() > 1) {
    if (f.size() < P.size()) return std::nullopt;
    auto qr = qgcd::div_rem_charged_or_stop(f, P);
    if (!qr) return std::unexpected(qr.error());
    if (!qgcd::trimmed(qr->second).empty()) return std::nullopt;
    f = qgcd::trimmed(std::move(qr->first));
    ++k;
  }
  return std::pair{f[0], k};
}

// B as c·P^k, k of either sign; the refusal as power_of answers it.
PowerForm as_power_weight(const RatFn& b, std::span<const Rational> P) {
  const auto n = power_of(b.num, P);
  if (!n) return n;
  const auto d = power_of(b.den, P);
  if (!d) return d;
  if (!*n || !*d) return std::nullopt;
  return std::pair{(*n)->first / (*d)->first, (*n)->second - (*d)->second};
}

Rational binomial(int64_t k, int64_t j) {
  return Rational(binomial_coefficient(static_cast<uint64_t>(k), static_cast<uint64_t>(j)));
}

Rational rpow(const Rational& b, int64_t e) {
  Rational r(1, 1);
  for (int64_t i = 0; i < e; ++i) r *= b;
  return r;
}

}  // namespace

ExprId int_power(ExprId u, int64_t k, ExprPool& pool) {
  if (k == 0) return pool.integer_i32(1);
  if (k == 1) return u;
  return pool.pow(u, pool.integer_i64(k));
}

ExprId qfrac_to_expr(std::span<const Rational> n, std::span<const Rational> d, ExprId x, ExprPool& pool) {
  const ExprId ne = qgcd::to_expr(n, x, pool);
  const RatUniPoly dt = qgcd::trimmed(RatUniPoly(d.begin(), d.end()));
  if (dt.size() == 1 && dt[0] == Rational(1, 1)) return ne;
  return pool.mul({ne, pool.pow(qgcd::to_expr(dt, x, pool), pool.integer_i32(-1))});
}

std::expected<bool, budget::BudgetError> numeric_derivative_check_or_stop(ExprId F, std::span<const RatFn> coefficients,
                                                                          std::span<const Rational> P, ExprId x,
                                                                          ExprPool& pool) {
  return derivative_gate_or_stop(F, coefficients, 2, P, x, pool);
}

std::expected<std::optional<RatUniPoly>, budget::BudgetError> radicand_polynomial_or_stop(ExprId P, ExprId x,
                                                                                         ExprPool& pool) {
  if (auto q = poly_rde::qpoly_from_expr(P, x, pool)) return q;
  auto f = ratfn::expr_to_qx_fraction_or_refusal(P, x, pool, rational_integrate::kQxFractionRules);
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  const RatUniPoly den = qgcd::trimmed(f->den);
  if (den.size() != 1) return std::nullopt;
  return qgcd::scale(qgcd::trimmed(f->num), Rational(1, 1) / den[0]);
}

Outcome integrate_const_radicand(ExprId B, ExprId r, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  auto I = integrate::integrate_by_rules(B, x, pool, steps);
  if (!I) return std::unexpected(I.error());
  const ExprId F = pool.mul({r, *I});
  steps.push_back(RewriteStep{"alg_sqrt_const", B, F, {}});
  return F;
}

Outcome integrate_linear_radicand(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                  std::vector<RewriteStep>& steps) {
  const auto read = radicand_polynomial_or_stop(P, x, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<RatUniPoly>& Pq = *read;
  if (!Pq || qgcd::degree(*Pq) != 1) return not_implemented("linear radicand extraction failed");
  const RatUniPoly Pt = qgcd::trimmed(*Pq);
  const Rational a = Pt[1], b = Pt[0];
  const std::string unhandled = "∫ B(x)·sqrt(P(x)) with P linear: B = " + display::message_text(pool, B) + " not handled";
  const ConstSplit cs = split_constant(B, x, pool);
  const auto weight = rational_integrate::reduced_ratfn_or_stop(cs.rest, x, pool);
  if (!weight) return std::unexpected(IntegrationError::stopped(weight.error()));
  const std::optional<RatFn>& w = *weight;
  if (!w) return not_implemented(unhandled);
  // A weight written as a power of the radicand (not read as a polynomial
  // in x) takes the power form.
  const auto power = as_power_weight(*w, Pt);
  if (!power) return stopped(power.error());
  const auto& pw = *power;
  const bool polynomial_shape = k_rational_integrate::degree_in(cs.rest, x, pool).has_value();
  // Polynomial weight: ∫ x^k √(a x + b) dx = Σ_j 2·C(k,j)·(−b)^(k−j)/((2j+3)·a^(k+1))·P^(j+1)·√P.
  if (w->den.size() == 1 && (polynomial_shape || !pw)) {
    const RatUniPoly c = qgcd::scale(w->num, Rational(1, 1) / w->den[0]);
    const int64_t n = qgcd::degree(c);
    if (n > kMaxWeightDegree) return not_implemented(unhandled);
    std::vector<Rational> coef(static_cast<std::size_t>(std::max<int64_t>(n, 0)) + 1);
    for (int64_t k = 0; k <= n; ++k) {
      if (c[k].is_zero()) continue;
      if (auto s = budget::poll(); !s) return stopped(s.error());
      const Rational ak1 = rpow(a, k + 1);
      for (int64_t j = 0; j <= k; ++j)
        coef[j] += Rational(2, 1) * c[k] * binomial(k, j) * rpow(-b, k - j) / (Rational(2 * j + 3, 1) * ak1);
    }
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < coef.size(); ++j)
      if (!coef[j].is_zero()) terms.push_back(pool.mul({num(coef[j], pool), int_power(P, static_cast<int64_t>(j) + 1, pool)}));
    const ExprId S = build::sum_of(terms, pool);
    const ExprId F = times_constant(cs, pool.mul({S, r}), pool);
    steps.push_back(RewriteStep{"alg_poly_linear", B, F, {}});
    return F;
  }
  // Power weight c·P^k: 2·c·P^(k+1)·√P/(a·(2k + 3)).
  if (pw) {
    const auto [c, k] = *pw;
    if (k > kMaxWeightExponent || k < -kMaxWeightExponent) return not_implemented(unhandled);
    const Rational coef = Rational(2, 1) * c / (a * Rational(2 * k + 3, 1));
    const ExprId F = times_constant(cs, pool.mul({num(coef, pool), int_power(P, k + 1, pool), r}), pool);
    const bool bare = !cs.has_constant && c == Rational(1, 1);
    steps.push_back(RewriteStep{bare ? "alg_p_power_linear" : "alg_rational_linear", B, F, {}});
    return F;
  }
  return not_implemented(unhandled);
}

Outcome integrate_quadratic_radicand(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                     std::vector<RewriteStep>& steps, coates::RootBranch branch) {
  const auto read = radicand_polynomial_or_stop(P, x, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<RatUniPoly>& Pq = *read;
  if (!Pq || qgcd::degree(*Pq) != 2) return not_implemented("quadratic radicand extraction failed");
  const RatUniPoly Pt = qgcd::trimmed(*Pq);
  const std::string unhandled = "∫ B(x)·sqrt(quadratic): B = " + display::message_text(pool, B) + " not handled";
  const ConstSplit cs = split_constant(B, x, pool);
  const auto weight = rational_integrate::reduced_ratfn_or_stop(cs.rest, x, pool);
  if (!weight) return std::unexpected(IntegrationError::stopped(weight.error()));
  const std::optional<RatFn>& w = *weight;
  if (!w) return not_implemented(unhandled);
  // A weight c·P^(±1): the closed forms of the curve toolkit (which record
  // their own step, before P), when their arcsine, inverse hyperbolic or
  // logarithmic part is real where P > 0 (disc ≠ 0, P positive somewhere).
  const auto power = as_power_weight(*w, Pt);
  if (!power) return stopped(power.error());
  if (const auto& pw = *power; pw && (pw->second == -1 || pw->second == 1)) {
    const Rational disc = Pt[1] * Pt[1] - Rational(4, 1) * Pt[2] * Pt[0];
    if (!disc.is_zero() && !(Pt[2].sign() < 0 && disc.sign() < 0)) {
      std::vector<RewriteStep> local;
      auto S = coates::quadratic_sqrt_power_integral(pw->second, P, r, x, num(Pt[2], pool), num(Pt[1], pool),
                                                     num(Pt[0], pool), pool, local, branch);
      if (!S && S.error().refusal) return stopped(*S.error().refusal);
      if (S) {
        const ExprId F = times_constant(cs, pw->first == Rational(1, 1) ? *S : pool.mul({num(pw->first, pool), *S}), pool);
        for (auto& st : local) steps.push_back(std::move(st));
        return F;
      }
    }
  }
  // B = N/(c·P^j): the integrand is M/(P^j·√P) with M = N·P/c.
  const auto den_power = power_of(w->den, Pt);
  if (!den_power) return stopped(den_power.error());
  const auto& den = *den_power;
  if (!den || den->second > kMaxWeightExponent) return not_implemented(unhandled);
  const int64_t j = den->second;
  const auto NP = qgcd::mul_charged_or_stop(w->num, Pt);
  if (!NP) return stopped(NP.error());
  const RatUniPoly M = qgcd::scale(*NP, Rational(1, 1) / den->first);
  // ∫ M/(P^j √P) = U·√P/P^j + λ·∫dx/√P with M = P·U' + (1/2 − j)·P'·U + λ·P^j.
  const int64_t degM = qgcd::degree(M);
  const int64_t du = std::max<int64_t>({degM - 1, 2 * j - 1, 0});
  const std::size_t nu = static_cast<std::size_t>(du) + 1;
  if (nu + 1 > kMaxQuadraticUnknowns) return not_implemented(unhandled);
  // The power answers its stop (a refusal pending at entry among them); it
  // stays recorded for the callers without an error channel.
  auto Pj_or_stop = qgcd::pow_capped_or_stop(Pt, static_cast<uint32_t>(j));
  if (!Pj_or_stop) {
    budget::record_refusal(Pj_or_stop.error());
    return std::unexpected(IntegrationError::stopped(Pj_or_stop.error()));
  }
  const std::optional<RatUniPoly>& Pj = *Pj_or_stop;
  if (!Pj) return not_implemented(unhandled);
  const RatUniPoly dP = qgcd::derivative(Pt);
  const Rational half_minus_j = Rational(1, 2) - Rational(j, 1);
  // P·U' + (1/2 − j)·P'·U, its products charged: the budget's refusal
  // (also recorded) when a charge stops one.
  auto reduced = [&](const RatUniPoly& u) -> std::expected<RatUniPoly, budget::BudgetError> {
    const auto a = qgcd::mul_charged_or_stop(Pt, qgcd::derivative(u));
    if (!a) return std::unexpected(a.error());
    const auto b = qgcd::mul_charged_or_stop(dP, u);
    if (!b) return std::unexpected(b.error());
    return qgcd::add(*a, qgcd::scale(*b, half_minus_j));
  };
  std::vector<RatUniPoly> cols;
  for (std::size_t i = 0; i < nu; ++i) {
    auto c = reduced(sqrt_rde::monomial(i));
    if (!c) return std::unexpected(IntegrationError::stopped(c.error()));
    cols.push_back(std::move(*c));
  }
  cols.push_back(*Pj);
  const auto D = sqrt_rde::max_degree(degM, cols);
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(std::max<int64_t>(*D, 0)) + 1);
  std::vector<Rational> rhs(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (const RatUniPoly& c : cols) rows[k].push_back(qgcd::coeff(c, static_cast<int64_t>(k)));
    rhs[k] = qgcd::coeff(M, static_cast<int64_t>(k));
  }
  // A stop is answered as the value and stays pending in the slot, so that
  // a caller without an error channel (a by-parts or substitution step that
  // only asks whether a nested integral exists) stops too. A refusal pending
  // before the columns was answered by the power above.
  auto solved = qmat::solve(std::move(rows), std::move(rhs), cols.size());
  if (!solved) {
    budget::record_refusal(solved.error());
    return std::unexpected(IntegrationError::stopped(solved.error()));
  }
  const std::optional<std::vector<Rational>>& sol = *solved;
  if (!sol) return not_implemented(unhandled);
  // Check the identity exactly.
  RatUniPoly U(sol->begin(), sol->begin() + static_cast<std::ptrdiff_t>(nu));
  U = qgcd::trimmed(std::move(U));
  const Rational lambda = sol->back();
  {
    const auto LU = reduced(U);
    if (!LU) return std::unexpected(IntegrationError::stopped(LU.error()));
    if (!qgcd::equal(qgcd::add(*LU, qgcd::scale(*Pj, lambda)), M)) return not_implemented(unhandled);
  }
  std::vector<ExprId> parts;
  if (!U.empty()) parts.push_back(pool.mul({qgcd::to_expr(U, x, pool), int_power(P, -j, pool), r}));
  if (!lambda.is_zero()) {
    auto J0 = coates::real_inverse_sqrt_quadratic_integral(r, x, Pt[2], Pt[1], Pt[0], pool, branch);
    if (!J0) return not_implemented(unhandled);
    parts.push_back(pool.mul({num(lambda, pool), *J0}));
  }
  const ExprId S = build::sum_of(parts, pool);
  const ExprId F = times_constant(cs, S, pool);
  // The step names the shape of the weight.
  std::string_view tag = "alg_quadratic_reduction";
  if (w->den.size() == 1 && qgcd::degree(w->num) <= 0) tag = "alg_const_sqrt_quad";
  else if (w->den.size() == 1 && qgcd::degree(w->num) == 1) tag = "alg_linear_sqrt_quad";
  else if (const auto& pw = *power) {
    if (pw->second == -1) tag = "alg_j0_quad";
    else if (pw->second == 1) tag = "alg_p_3_2_quad";
  }
  steps.push_back(RewriteStep{tag, B, F, {}});
  return F;
}

namespace {

// P = lc·z₁·z₂²·…·z_k^k (squarefree factorisation) = S²·Q with
// S = Π z_j^⌊j/2⌋ and Q = lc·Π_{j odd} z_j. When deg S ≥ 1,
// B·√P = (B·S)·w with w = √P/S and w² = Q: for deg Q ≤ 2 the routes of
// degree ≤ 2 on w (whose forms hold for either root, the sign of w
// following that of S), else (and for deg Q ≥ 3) the integrator on
// (B·S)·√Q with its root read as w, or its proof that there is no
// elementary antiderivative. Nothing when P has no square factor.
std::optional<Outcome> integrate_square_factor_radicand(ExprId B, const RatUniPoly& Pq, ExprId r, ExprId x,
                                                        ExprPool& pool, std::vector<RewriteStep>& steps) {
  auto stopped = [](const budget::BudgetError& refusal) {
    return Outcome(std::unexpected(IntegrationError::stopped(refusal)));
  };
  const auto factors = integral_basis::squarefree_factorization_or_stop(Pq);
  if (!factors) return stopped(factors.error());
  const std::vector<RatUniPoly>& z = *factors;
  // A squarefree P goes on to the route of its degree.
  if (z.size() < 2) return std::nullopt;
  // The loop polls once per factor: its products grow with the degrees.
  if (auto s = budget::poll(); !s) return stopped(s.error());
  RatUniPoly S{Rational(1, 1)};
  RatUniPoly Q{Pq.back()};
  for (std::size_t j = 0; j < z.size(); ++j) {
    const uint64_t m = j + 1;
    if (m % 2 == 1) {
      auto next = qgcd::mul_charged_or_stop(Q, z[j]);
      if (!next) return stopped(next.error());
      Q = std::move(*next);
    }
    for (uint64_t k = 0; k < m / 2; ++k) {
      auto next = qgcd::mul_charged_or_stop(S, z[j]);
      if (!next) return stopped(next.error());
      S = std::move(*next);
    }
  }
  S = qgcd::trimmed(std::move(S));
  Q = qgcd::trimmed(std::move(Q));
  const int64_t dq = qgcd::degree(Q);
  if (qgcd::degree(S) < 1) return std::nullopt;
  const ExprId Se = qgcd::to_expr(S, x, pool);
  const ExprId Qe = qgcd::to_expr(Q, x, pool);
  const ExprId w = pool.mul({r, pool.pow(Se, pool.integer_i32(-1))});
  const ExprId BS = pool.mul({B, Se});
  std::vector<RewriteStep> local;
  Outcome direct = dq == 0   ? integrate_const_radicand(BS, w, x, pool, local)
                   : dq == 1 ? integrate_linear_radicand(BS, Qe, w, x, pool, local)
                   : dq == 2 ? integrate_quadratic_radicand(BS, Qe, w, x, pool, local, coates::RootBranch::Either)
                             : not_implemented("non-squarefree radicand at deg ≥ 3");
  if (direct || direct.error().budget_refusal()) {
    for (auto& st : local) steps.push_back(std::move(st));
    return direct;
  }
  // A weight with poles off the roots of Q: the integrator on (B·S)·√Q, its
  // root then read as w. Kept only when the answer differentiates back to
  // ±(B·S)·√Q with √Q and with −√Q in its place (so that it holds on both
  // roots, whichever w is on an interval) and holds no radical of x but r
  // once w is in place.
  const auto read_weight = rational_integrate::reduced_ratfn_or_stop(BS, x, pool);
  if (!read_weight) return stopped(read_weight.error());
  const std::optional<RatFn>& weight = *read_weight;
  if (!weight) return direct;
  const ExprId s = pool.func("sqrt", {Qe});
  integrate::IntegralResult inner = integrate::integrate_nested(pool.mul({BS, s}), x, pool);
  if (!inner) {
    // ℚ(x, √P) = ℚ(x, √Q) (√P = S·√Q): a proof that (B·S)·√Q has no
    // elementary antiderivative is one for B·√P.
    if (inner.error().budget_refusal() || inner.error().kind() == IntegrationError::Kind::NonElementary)
      return Outcome(std::unexpected(inner.error()));
    return direct;
  }
  // The integrator may write the root as Q^(1/2).
  const ExprId half_power = pool.pow(Qe, pool.rational_i32(1, 2));
  const ExprId minus_s = pool.mul({pool.integer_i32(-1), s});
  const std::optional<ExprId> mirrored =
      substitute_polled(pool, inner->value, SubstMap{{s, minus_s}, {half_power, minus_s}});
  const std::vector<RatFn> on_root{RatFn::from_i64(0), *weight};
  const std::vector<RatFn> on_other_root{RatFn::from_i64(0), RatFn::neg(*weight)};
  // The substitution leaves a stop it meets pending (answered by the poll
  // below); the checks answer theirs.
  if (!mirrored) {
    if (auto st = budget::poll(); !st) return stopped(st.error());
    return direct;
  }
  const auto on_root_check = numeric_derivative_check_or_stop(inner->value, on_root, Q, x, pool);
  if (!on_root_check) return stopped(on_root_check.error());
  if (!*on_root_check) return direct;
  const auto other_root_check = numeric_derivative_check_or_stop(*mirrored, on_other_root, Q, x, pool);
  if (!other_root_check) return stopped(other_root_check.error());
  if (!*other_root_check) return direct;
  const std::optional<ExprId> F = substitute_polled(pool, inner->value, SubstMap{{s, w}, {half_power, w}});
  if (!F) {
    if (auto st = budget::poll(); !st) return Outcome(std::unexpected(IntegrationError::stopped(st.error())));
    return direct;
  }
  const walk::SearchOutcome other_root = walk::find_node(*F, pool, [&](ExprId id, const ExprData& d) {
    if (id == r) return false;
    if (d.kind() == Kind::Func && (d.name() == "sqrt" || d.name() == "cbrt"))
      return d.args().size() == 1 && pool.contains_free(d.args()[0], x);
    return d.kind() == Kind::Pow && pool.node(d.exp()).kind() == Kind::Rational && pool.contains_free(d.base(), x);
  }, [&](ExprId id, const ExprData&) { return id != r; });
  if (const budget::BudgetError* stop = other_root.stop()) return Outcome(std::unexpected(IntegrationError::stopped(*stop)));
  if (other_root == walk::Search::kFound) return direct;
  for (auto& st : inner->log.steps) steps.push_back(std::move(st));
  steps.push_back(RewriteStep{"alg_square_factor_radicand", B, *F, {}});
  return *F;
}

}  // namespace

Outcome integrate_weighted_sqrt(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps) {
  auto by_degree = [&](int64_t d) -> std::optional<Outcome> {
    switch (d) {
      case 0: return integrate_const_radicand(B, r, x, pool, steps);
      case 1: return integrate_linear_radicand(B, P, r, x, pool, steps);
      case 2: return integrate_quadratic_radicand(B, P, r, x, pool, steps);
      default: return std::nullopt;
    }
  };
  if (auto d = k_rational_integrate::degree_in(P, x, pool); d && *d <= 2) return *by_degree(*d);
  const auto read = radicand_polynomial_or_stop(P, x, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  if (const std::optional<RatUniPoly>& q = *read) {
    const int64_t d = qgcd::degree(*q);
    if (d <= 2) return *by_degree(std::max<int64_t>(d, 0));
    if (auto reduced = integrate_square_factor_radicand(B, qgcd::trimmed(*q), r, x, pool, steps)) return *reduced;
  }
  return integrate_sqrt_high_degree(B, P, r, x, pool, steps);
}

}  // namespace tessaryn::genus_zero

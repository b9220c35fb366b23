#include "integrate/algebraic/elliptic/output.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "poly/ratunipoly.h"
#include "integrate/algebraic/elliptic/ansatz.h"
#include "integrate/algebraic/elliptic/legendre.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/recognize.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/check.h"
#include "integrate/engine.h"
#include "kernel/walk.h"
#include "eval/tree_f64.h"
#include "simplify/engine.h"

namespace tessaryn::elliptic_output {
namespace {

namespace gate = integrate::gate;

// A value, or the budget's refusal that stopped its computation.
template <class T>
using Checked = std::expected<T, budget::BudgetError>;

// The refusal of a gate verdict that the budget stopped.
const budget::BudgetError* gate_stop(const gate::GateVerdict& v) {
  const auto* stopped = std::get_if<gate::Stopped>(&v);
  return stopped ? &stopped->refusal : nullptr;
}

// The gate's verdict on F, Stopped when the budget stopped the gate (its
// derivative, simplifications, evaluations and balls answer their stops).
// The targets' own evaluators here are double arithmetic, which polls
// nothing.
gate::GateVerdict gate_verdict(ExprId F, const gate::GateTarget& target, ExprId x, const GateDomain& domain,
                               const gate::GateConfig& config, ExprPool& pool) {
  return gate::verify_antiderivative(F, target, x, domain, config, pool);
}

double rational_to_double(mpq_srcptr q) {
  mpfr_t t;
  mpfr_init2(t, 53);
  mpfr_set_q(t, q, MPFR_RNDN);
  const double v = mpfr_get_d(t, MPFR_RNDN);
  mpfr_clear(t);
  return v;
}

// The double value of a constant built from integers and rationals by sums,
// products and powers; nothing for any other node; the budget's refusal when
// it stops the walk.
Checked<std::optional<double>> constant_value(ExprId id, const ExprPool& pool) {
  // Post-order with a memo over the DAG; the first node of another kind
  // ends the walk with nothing.
  auto compound = [](ExprId, const ExprData& d) {
    return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow;
  };
  const auto value = walk::post_order_compute<double>(
      id, pool,
      [&](ExprId, const ExprData& d, const walk::NodeMemo<double>& memo) -> std::optional<double> {
        switch (d.kind()) {
          case Kind::Integer: {
            const Rational q(d.integer());
            return rational_to_double(q.get());
          }
          case Kind::Rational: return rational_to_double(d.rational().get());
          case Kind::Add: {
            double v = 0;
            for (ExprId k : d.ids()) v += memo.at(k);
            return v;
          }
          case Kind::Mul: {
            double v = 1;
            for (ExprId k : d.ids()) v *= memo.at(k);
            return v;
          }
          case Kind::Pow: return std::pow(memo.at(d.base()), memo.at(d.exp()));
          default: return std::nullopt;
        }
      },
      compound);
  if (!value) return std::unexpected(value.error().refusal);
  return *value;
}

// B*P made free of x when its x-dependent factor is a rational function
// that reduces to a constant (the split A + B*sqrt(P) leaves such
// quotients of equal polynomials unreduced); otherwise unchanged. The
// budget's refusal when it stops the conversion, the division or the
// simplifier.
Checked<ExprId> constant_weight(ExprId e, ExprId x, ExprPool& pool) {
  if (!pool.contains_free(e, x)) return e;
  const auto [k, v] = poly_rde::split_constant_factor(e, x, pool);
  auto frac = ratfn::expr_to_qx_fraction_or_refusal(v, x, pool, rational_integrate::kQxFractionRules);
  if (!frac) {
    if (const budget::BudgetError* stop = frac.error().budget_refusal()) return std::unexpected(*stop);
    return e;
  }
  const RatUniPoly num = qgcd::trimmed(frac->num), den = qgcd::trimmed(frac->den);
  if (den.empty()) return e;
  if (num.empty()) return pool.integer_i32(0);
  const auto division = qgcd::div_rem_charged_or_stop(num, den);
  if (!division) return std::unexpected(division.error());
  const auto& [q, rem] = *division;
  if (!qgcd::trimmed(rem).empty() || qgcd::trimmed(q).size() != 1) return e;
  return rules::simplified_or_stop(pool.mul({k, pool.rational_from_mpq(qgcd::trimmed(q)[0].get())}), pool);
}

// P as double coefficients (constant term first) of degree 3 or 4 with a
// non-zero leading coefficient; the budget's refusal when it stops the
// conversion to a fraction.
Checked<std::optional<Coeffs>> radicand_coeffs(ExprId P, ExprId x, const ExprPool& pool) {
  // A polynomial over Q, also when written as a product of polynomials
  // (read as a fraction with a constant denominator).
  std::optional<RatUniPoly> q = poly_rde::qpoly_from_expr(P, x, pool);
  if (!q) {
    auto frac = ratfn::expr_to_qx_fraction_or_refusal(P, x, pool, rational_integrate::kQxFractionRules);
    if (!frac) {
      if (const budget::BudgetError* stop = frac.error().budget_refusal()) return std::unexpected(*stop);
      return std::nullopt;
    }
    const RatUniPoly den = qgcd::trimmed(frac->den);
    if (den.size() != 1) return std::nullopt;
    q = qgcd::scale(frac->num, Rational(1, 1) / den[0]);
  }
  *q = qgcd::trimmed(std::move(*q));
  // A square factor makes the curve rational (genus zero), not elliptic:
  // its Legendre forms degenerate (m = 0 or 1) and their answers change
  // sign with the factor. Such radicands belong to other routes.
  if (q->size() >= 2 && qgcd::trimmed(qgcd::gcd(*q, qgcd::derivative(*q))).size() >= 2)
    return std::nullopt;
  Coeffs p;
  for (const Rational& c : *q) p.push_back(rational_to_double(c.get()));
  if (p.size() != 4 && p.size() != 5) return std::nullopt;
  if (p.back() == 0) return std::nullopt;
  return p;
}

Coeffs to_doubles(const RatUniPoly& q) {
  Coeffs out;
  for (const Rational& c : q) out.push_back(rational_to_double(c.get()));
  return out;
}

bool passes(const gate::GateVerdict& v) { return gate::passed(v); }

// The value of an Integer or Rational node; nothing for any other node.
std::optional<Rational> rational_value(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Integer) return Rational(d.integer());
  if (d.kind() == Kind::Rational) return d.rational();
  return std::nullopt;
}

// Whether a rigorous ball proves F' != f at one of the points. The constants
// of an answer (the roots of the radicand behind m, the scale and the
// amplitude; the fitted coefficients) are recognised from double values, so
// an integrand whose numbers lie within the recognition tolerance of simpler
// ones (a radicand x^3 - x + 10^-15, a weight 1 + 10^-13) passes the gate's
// double samples with the answer of its simpler neighbour. The residual is
// evaluated at exact points with a working precision well above the bit size
// of the integrand's numbers, where the change such a number makes shows.
// False when no ball excludes 0 (also when a ball has no value there); the
// budget's stop when it stopped the derivative, the simplifier or a ball.
std::expected<bool, budget::BudgetError> refuted_by_balls(ExprId F, ExprId f, ExprId x, const GateDomain& domain,
                                                          ExprPool& pool) {
  const auto dFs = diff_impl::simplified_derivative_or_stop(F, x, pool);
  if (!dFs) return std::unexpected(dFs.error());
  if (!*dFs) return false;
  const ExprId residual = pool.add({**dFs, pool.mul({pool.integer_i32(-1), f})});
  const std::size_t bits = integrate::number_bits(f, pool);
  BallContext ctx;
  ctx.prec = static_cast<uint32_t>(std::min<std::size_t>(128 + 4 * bits, 16384));
  std::vector<double> points;
  for (double t : domain.points)
    if (std::isfinite(t) && (!domain.in_domain || domain.in_domain(t))) points.push_back(t);
  // At most four points, spread over the list.
  const std::size_t n = points.size(), step = std::max<std::size_t>(1, n / 4);
  for (std::size_t i = 0; i < n; i += step) {
    ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(points[i], ctx.prec));
    const auto v = ball::eval_expr_or_stop(ctx, residual, pool);
    if (!v) return std::unexpected(v.error());
    if (*v && (*v)->is_finite() && !(*v)->contains_zero()) return true;
  }
  return false;
}

// The gate's verdict on F against c_expr/sqrt(P), Stopped when the budget
// stops the simplifier or the gate.
gate::GateVerdict verify_first_kind(double c, ExprId F, const Coeffs& p, ExprId c_expr, ExprId P, ExprId x,
                                    const LegendreForm& form, ExprPool& pool, const gate::GateConfig& config) {
  const auto fs =
      rules::simplified_or_stop(pool.mul({c_expr, pool.pow(pool.func("sqrt", {P}), pool.integer_i32(-1))}), pool);
  if (!fs) return gate::Stopped{fs.error()};
  const ExprId f = *fs;
  gate::Evaluator numeric = [c, p](double t) -> std::optional<double> {
    const double v = horner(p, t);
    if (!(v > 1e-6)) return std::nullopt;
    return c / std::sqrt(v);
  };
  const GateDomain domain = verification_domain(p, cut_of(form));
  return gate_verdict(F, gate::GateTarget{f, numeric}, x, domain, config, pool);
}

// Least squares by Householder QR on column-scaled rows (the basis
// derivatives of the ansatz differ by orders of magnitude over a piece, which
// the normal equations do not survive): the coefficients, or nothing when
// there are not more rows than unknowns, a column is zero or the system is
// rank-deficient.
std::optional<std::vector<double>> qr_least_squares(std::vector<std::vector<double>> A, std::vector<double> y) {
  const std::size_t m = A.size(), n = m ? A[0].size() : 0;
  if (n == 0 || m <= n) return std::nullopt;
  std::vector<long double> scale(n, 0);
  for (const auto& row : A)
    for (std::size_t j = 0; j < n; ++j) scale[j] = std::max<long double>(scale[j], std::fabs(row[j]));
  for (long double sc : scale)
    if (!(sc > 0) || !std::isfinite(static_cast<double>(sc))) return std::nullopt;
  std::vector<std::vector<long double>> R(m, std::vector<long double>(n));
  std::vector<long double> b(y.begin(), y.end());
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) R[i][j] = A[i][j] / scale[j];
  for (std::size_t k = 0; k < n; ++k) {
    long double norm = 0;
    for (std::size_t i = k; i < m; ++i) norm += R[i][k] * R[i][k];
    norm = std::sqrt(norm);
    if (!(norm > 1e-13L)) return std::nullopt;
    const long double alpha = R[k][k] > 0 ? -norm : norm;
    std::vector<long double> v(m - k);
    for (std::size_t i = k; i < m; ++i) v[i - k] = R[i][k];
    v[0] -= alpha;
    long double vv = 0;
    for (long double t : v) vv += t * t;
    if (!(vv > 0)) return std::nullopt;
    for (std::size_t j = k; j < n; ++j) {
      long double d = 0;
      for (std::size_t i = k; i < m; ++i) d += v[i - k] * R[i][j];
      d = 2 * d / vv;
      for (std::size_t i = k; i < m; ++i) R[i][j] -= d * v[i - k];
    }
    long double d = 0;
    for (std::size_t i = k; i < m; ++i) d += v[i - k] * b[i];
    d = 2 * d / vv;
    for (std::size_t i = k; i < m; ++i) b[i] -= d * v[i - k];
  }
  std::vector<double> c(n);
  for (std::size_t k = n; k-- > 0;) {
    long double t = b[k];
    for (std::size_t j = k + 1; j < n; ++j) t -= R[k][j] * static_cast<long double>(c[j]) * scale[j];
    c[k] = static_cast<double>(t / R[k][k] / scale[k]);
  }
  return c;
}

// The linear system of a fit: a row of basis derivatives (simplified) at
// each point where the target and every derivative have finite values, and
// the target there.
struct FitSystem {
  std::vector<std::vector<double>> rows;
  std::vector<double> ys;
};

// The system of `basis` at the points; nothing when a derivative cannot be
// formed; the budget's refusal when it stops a derivative, the simplifier
// or an evaluation.
Checked<std::optional<FitSystem>> fit_system(const std::vector<ExprId>& basis, const std::vector<double>& points,
                                             const gate::Evaluator& target, ExprId x, ExprPool& pool) {
  std::vector<ExprId> derivs;
  for (ExprId b : basis) {
    const auto ds = diff_impl::simplified_derivative_or_stop(b, x, pool);
    if (!ds) return std::unexpected(ds.error());
    if (!*ds) return std::nullopt;
    derivs.push_back(**ds);
  }
  FitSystem out;
  for (double t : points) {
    const auto y = target(t);
    if (!y || !std::isfinite(*y)) continue;
    std::vector<double> row;
    for (ExprId d : derivs) {
      const auto v = jit::eval_univariate_or_stop(d, x, pool, t);
      if (!v) return std::unexpected(v.error());
      if (!*v || !std::isfinite(**v)) break;
      row.push_back(**v);
    }
    if (row.size() != derivs.size()) continue;
    out.rows.push_back(std::move(row));
    out.ys.push_back(*y);
  }
  return out;
}

// The gate's fit of n unknowns on the system (gate::fit_rows).
std::optional<std::vector<double>> normal_fit(const FitSystem& system, std::size_t n,
                                              const gate::FitSettings& settings) {
  return gate::fit_rows(system.rows, system.ys, n, settings);
}

// The scaled fit: the system solved by qr_least_squares; nothing without a
// fit within the residual tolerance at every row.
std::optional<std::vector<double>> qr_fit(const FitSystem& system, const gate::FitSettings& settings) {
  auto c = qr_least_squares(system.rows, system.ys);
  if (!c) return std::nullopt;
  for (std::size_t k = 0; k < system.rows.size(); ++k) {
    double sum = 0;
    for (std::size_t i = 0; i < c->size(); ++i) sum += system.rows[k][i] * (*c)[i];
    if (!(std::fabs(sum - system.ys[k]) <= settings.residual_tolerance * (1 + std::fabs(system.ys[k]))))
      return std::nullopt;
  }
  return c;
}

// The candidate of the gate (gate::build_candidate_or_stop), each
// coefficient written as the exact constant recognised from it.
Checked<std::optional<ExprId>> build_candidate(const std::vector<ExprId>& basis, const std::vector<double>& coefficients,
                                               const gate::FitSettings& settings, ExprPool& pool) {
  return gate::build_candidate_or_stop(
      basis, coefficients, settings, [](double v, ExprPool& p) { return *recognize_constant(p, v); }, pool);
}

// v snapped to 0 below 1e-7, else to the nearest p/q (q up to qmax) within
// a relative 1e-6; v itself when none is that close.
double snap_loose(double v, unsigned qmax) {
  if (std::fabs(v) < 1e-7) return 0;
  for (unsigned q = 1; q <= std::max(qmax, 1u); ++q) {
    const double r = std::round(v * q) / q;
    if (std::fabs(r - v) <= 1e-6 * (std::fabs(v) + 1)) return r;
  }
  return v;
}

// A simple rational strictly inside (lo, hi), or nothing.
std::optional<ExprId> rational_between(double lo, double hi, ExprPool& pool) {
  const double mid = (lo + hi) / 2;
  if (!std::isfinite(mid)) return std::nullopt;
  for (int64_t q = 1; q <= 1 << 20; q *= 2) {
    const double k = std::round(mid * static_cast<double>(q));
    if (std::fabs(k) > 1e15) return std::nullopt;
    const double v = k / static_cast<double>(q);
    if (lo < v && v < hi) return pool.rational_i64_pair(static_cast<int64_t>(k), q);
  }
  return std::nullopt;
}

// The amplitude arguments (depending on x) of the EllipticF, EllipticE and
// EllipticPi nodes of e.
std::vector<ExprId> amplitudes(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  // Operands are entered last first: the order of the list follows it.
  walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() != Kind::Func) return;
        const std::size_t n = d.args().size();
        std::optional<ExprId> a;
        if ((d.name() == "EllipticF" || d.name() == "EllipticE") && n == 2) a = d.args()[0];
        if (d.name() == "EllipticPi" && n == 3) a = d.args()[1];
        if (a && pool.contains_free(*a, x) && std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
      },
      [](ExprId, const ExprData& d) {
        const bool entered = d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func ||
                             d.kind() == Kind::Pow || d.kind() == Kind::Piecewise;
        return entered ? walk::last_first(d.ids()) : std::vector<ExprId>{};
      });
  return out;
}

// The answer made continuous across the breaks of its form: where the
// amplitude jumps by k*pi at a break b, the elliptic terms on the left of b
// take the amplitude phi + k*pi (F, E and Pi of phi + k*pi continue those of
// phi, with the same derivative). Unchanged when a jump is not a multiple
// of pi or b has no exact form. The budget's refusal when it stops an
// evaluation of the amplitude.
Checked<ExprId> continuous_across_breaks(const LegendreForm& form, ExprId answer, ExprId x, ExprPool& pool) {
  for (auto it = form.breaks.rbegin(); it != form.breaks.rend(); ++it) {
    const double b = *it, h = 1e-7 * (std::fabs(b) + 1);
    const auto left_value = jit::eval_univariate_or_stop(form.phi, x, pool, b - h);
    if (!left_value) return std::unexpected(left_value.error());
    const auto right_value = jit::eval_univariate_or_stop(form.phi, x, pool, b + h);
    if (!right_value) return std::unexpected(right_value.error());
    const std::optional<double>& l = *left_value;
    const std::optional<double>& r = *right_value;
    if (!l || !r) continue;
    const double q = (*r - *l) / M_PI;
    const double k = std::round(q);
    if (!std::isfinite(q) || k == 0 || std::fabs(q - k) > 0.01 || std::fabs(k) > 8) continue;
    const auto bc = recognize_constant(pool, b);
    if (!bc) continue;
    // The amplitudes as they stand in the simplified answer.
    SubstMap shift;
    for (ExprId a : amplitudes(answer, x, pool))
      shift.emplace(a, pool.add({a, pool.mul({pool.integer_i32(static_cast<int32_t>(k)), pool.pi()})}));
    if (shift.empty()) continue;
    const ExprId left = pool.substitute(answer, shift);
    const std::pair<ExprId, ExprId> branch{pool.lt(x, *bc), left};
    answer = pool.piecewise(std::span(&branch, 1), answer);
  }
  return answer;
}

// One answer per real piece (forms ordered by their intervals): the answer
// itself for one piece, otherwise a Piecewise that cuts the line at simple
// rationals inside the gaps between the pieces (where P < 0); the budget's
// refusal when it stops the continuation.
Checked<std::optional<ExprId>> assemble_pieces(const std::vector<LegendreForm>& forms,
                                               const std::vector<ExprId>& answers, ExprId x, ExprPool& pool) {
  std::vector<ExprId> cont;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto c = continuous_across_breaks(forms[i], answers[i], x, pool);
    if (!c) return std::unexpected(c.error());
    cont.push_back(*c);
  }
  if (cont.size() == 1) return cont[0];
  std::vector<std::pair<ExprId, ExprId>> branches;
  for (std::size_t i = 0; i + 1 < cont.size(); ++i) {
    auto c = rational_between(forms[i].hi, forms[i + 1].lo, pool);
    if (!c) return std::nullopt;
    branches.push_back({pool.lt(x, *c), cont[i]});
  }
  return pool.piecewise(branches, cont.back());
}

// The higher-kind ansatz on one piece: the candidates in order, fitted at
// the piece's abscissae, made exact and passed through the gate; the
// budget's refusal when it asks to stop.
std::expected<std::optional<ExprId>, budget::BudgetError> fit_on_form(const LegendreForm& form, const Coeffs& p, int d, std::size_t num_len,
                                  std::size_t den_len, const Coeffs& nf, const Coeffs& df, const Coeffs& df_simple,
                                  ExprId B, ExprId P, ExprId x,
                                  ExprPool& pool, const gate::GateConfig& config) {
  if (form.m >= 1 || !std::isfinite(form.scale) || !std::isfinite(form.m)) return std::nullopt;
  const auto mh = recognize_constant(pool, form.m);
  const auto sh = recognize_constant(pool, form.scale);
  if (!mh || !sh) return std::nullopt;
  const ExprId r = pool.func("sqrt", {P});
  // The terms of the candidates are simplified by one simplifier that keeps
  // the first stop; it is answered before the candidates are fitted.
  rules::CheckedSimplifier simplify(pool);
  const ExprId Fh = simplify(pool.mul({*sh, pool.func("EllipticF", {form.phi, *mh})}));
  const ExprId Eh = simplify(pool.mul({*sh, pool.func("EllipticE", {form.phi, *mh})}));

  const std::size_t ln = std::max<std::size_t>(num_len, 1), ld = std::max<std::size_t>(den_len, 1);
  const std::size_t K = (ln > ld ? ln - ld : 0) + 2;
  if (K > kMaxPolynomialTerms) return std::nullopt;
  std::vector<ExprId> T;
  for (unsigned k = 0; k < K; ++k) T.push_back(power_sqrt_term(x, r, k, pool));

  std::vector<double> roots;
  if (auto cr = complex_roots(p)) roots = split_roots(*cr).reals;
  sort_ascending(roots);
  const std::vector<double> amp = form.own_poles ? *form.own_poles : amplitude_poles(p, d);
  std::vector<double> singular = amp;
  singular.insert(singular.end(), roots.begin(), roots.end());

  // Candidates; one whose constants have no exact form is left out.
  std::vector<std::vector<ExprId>> cands;
  bool ok = true;
  auto R1 = [&](double c) {
    auto t = pole_sqrt_term(c, x, r, pool);
    ok = ok && t.has_value();
    return t.value_or(r);
  };
  auto R2 = [&](double c) {
    auto t = pole2_sqrt_term(c, x, r, pool);
    ok = ok && t.has_value();
    return t.value_or(r);
  };
  auto push = [&](std::vector<ExprId> c) {
    if (ok) cands.push_back(std::move(c));
    ok = true;
  };
  auto cat = [](std::vector<ExprId> a, const std::vector<ExprId>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  push(cat(T, {Fh, Eh}));
  if (!amp.empty()) {
    std::vector<ExprId> c = T;
    for (double a : amp) {
      c.push_back(R1(a));
      c.push_back(R2(a));
    }
    push(cat(c, {Fh, Eh}));
  }
  // With an arctangent amplitude, the algebraic part may have the
  // denominator Q = N^2 + D^2 of sin^2(phi) = N^2/Q: the terms sqrt(P)/Q
  // and x*sqrt(P)/Q.
  if (form.mobius) {
    const auto [al, be, ga, de] = *form.mobius;
    const auto q2 = recognize_constant(pool, al * al + ga * ga);
    const auto q1 = recognize_constant(pool, 2 * (al * be + ga * de));
    const auto q0 = recognize_constant(pool, be * be + de * de);
    if (q2 && q1 && q0) {
      const ExprId Q = pool.add({pool.mul({*q2, pool.pow(x, pool.integer_i32(2))}), pool.mul({*q1, x}), *q0});
      const ExprId invQ = pool.pow(Q, pool.integer_i32(-1));
      push(cat(T, {pool.mul({r, invQ}), pool.mul({x, r, invQ}), Fh, Eh}));
    }
  }
  const ExprId T0 = T[0], T1 = T[1];
  if (!roots.empty()) push({T0, T1, R1(roots.front()), Fh, Eh});
  if (roots.size() >= 2) {
    std::vector<ExprId> c{T0, T1};
    for (double rt : roots) c.push_back(R1(rt));
    push(cat(c, {Fh, Eh}));
  }
  // Third-kind terms, one per distinct characteristic n = 1/sin^2(phi(c))
  // of the poles c of B (also poles outside the piece, and complex poles
  // whose n is real). Where sin^2(phi) reaches 1/n inside the piece (at c
  // and at its other level points), EllipticPi(n, phi, m) is not real
  // beyond the first such point: it is written there as
  // EllipticPi(m/n, phi, m) and a logarithm (with F, which every candidate
  // holds), and those points are cut from the domain.
  // The pairs of the form's rational expression of sin^2(phi) first, then
  // those the amplitude itself gives at the real poles of B
  // (third_kind_pairs) that it missed, one per distinct characteristic.
  std::vector<PolePair> pairs = form_pole_pairs(form, nf, df_simple, p);
  const auto on_amplitude = third_kind_pairs(real_poles(nf, df_simple), roots, form.phi, x, pool);
  if (!on_amplitude) return std::unexpected(on_amplitude.error());
  for (const PolePair& pp : *on_amplitude) {
    bool seen = false;
    for (const PolePair& q : pairs) seen = seen || std::fabs(q.n - pp.n) <= 1e-6 * (1 + std::fabs(pp.n));
    if (!seen) pairs.push_back(pp);
  }
  // The third-kind terms carry the form's scale like F and E, so that their
  // coefficients are the simpler numbers of the reduced integral.
  auto scaled = [&](ExprId t) { return simplify(pool.mul({*sh, t})); };
  std::vector<ExprId> Pi;
  std::vector<double> jumps;
  bool pi_ok = !pairs.empty();
  for (const PolePair& pp : pairs) {
    if (pp.real) singular.push_back(pp.c);
    bool crossing = false;
    for (double t : level_points(form, 1 / pp.n)) {
      if (!(form.lo < t && t < form.hi)) continue;
      crossing = true;
      singular.push_back(t);
      if (!pp.real || std::fabs(t - pp.c) > 1e-6 * (std::fabs(pp.c) + 1)) jumps.push_back(t);
    }
    if (crossing && pp.n > 1) {
      const auto ct = pi_crossing_terms(pp, form.m, form.phi, *mh, pool, simplify);
      if (!ct) {
        pi_ok = false;
        break;
      }
      Pi.push_back(scaled(ct->first));
      Pi.push_back(ct->second);
    } else if (!pi_terms({pp}, form.phi, *mh, Pi, pool, simplify)) {
      pi_ok = false;
      break;
    } else {
      Pi.back() = scaled(Pi.back());
    }
  }
  if (pi_ok) {
    push(cat({T0, T1, Fh}, Pi));
    {
      std::vector<ExprId> c{T0, T1};
      if (!roots.empty()) c.push_back(R1(roots.front()));
      for (double a : amp) {
        c.push_back(R1(a));
        c.push_back(R2(a));
      }
      c.push_back(Fh);
      c.push_back(Eh);
      c = cat(c, Pi);
      for (const PolePair& pp : pairs)
        if (pp.real) c.push_back(R1(pp.c));
      push(std::move(c));
    }
    // With an amplitude of degree two, the part of 1/(x - c) that is odd
    // under x -> c2 (sin^2 phi(c2) = sin^2 phi(c)) gives an elementary term.
    std::vector<ExprId> odd;
    for (const PolePair& pp : pairs) {
      if (!pp.real) continue;
      for (double t : level_points(form, 1 / pp.n)) {
        if (std::fabs(t - pp.c) <= 1e-6 * (std::fabs(pp.c) + 1)) continue;
        if (auto o = odd_part_term(p, pp.c, t, r, x, pool, simplify)) odd.push_back(*o);
      }
    }
    if (!odd.empty()) {
      push(cat(cat({T0, T1, Fh}, Pi), odd));
      std::vector<ExprId> c{T0, T1};
      if (!roots.empty()) c.push_back(R1(roots.front()));
      c.push_back(Fh);
      c.push_back(Eh);
      push(cat(cat(c, Pi), odd));
    }
    // Logarithms at the other level points inside the piece: log((x - t)^2)
    // (real on both sides of t) and log(r + r(t)).
    std::vector<ExprId> logs;
    for (double t : jumps) {
      const auto mt = recognize_constant(pool, -t);
      if (!mt) continue;
      logs.push_back(pool.func("log", {pool.pow(pool.add({x, *mt}), pool.integer_i32(2))}));
      const auto value = jit::eval_univariate_or_stop(r, x, pool, t);
      if (!value) return std::unexpected(value.error());
      const std::optional<double>& v = *value;
      if (v && std::isfinite(*v) && *v > 0)
        if (auto rv = recognize_constant(pool, *v)) logs.push_back(pool.func("log", {pool.add({r, *rv})}));
    }
    if (!logs.empty()) {
      push(cat(cat({T0, T1, Fh}, Pi), logs));
      std::vector<ExprId> c{T0, T1};
      if (!roots.empty()) c.push_back(R1(roots.front()));
      c.push_back(Fh);
      c.push_back(Eh);
      push(cat(cat(c, Pi), logs));
    }
  }

  // Complex poles of B (at complex roots of P they are of the second
  // kind): the algebraic terms sqrt(P)/q and x*sqrt(P)/q for each real
  // quadratic factor q of the denominator.
  if (auto zs = complex_roots(df_simple)) {
    std::vector<ExprId> c = T;
    bool any = false;
    for (const auto& z : *zs) {
      if (!(z.imag() > 1e-7)) continue;
      const auto q1 = recognize_constant(pool, -2 * z.real());
      const auto q0 = recognize_constant(pool, std::norm(z));
      if (!q1 || !q0) continue;
      const ExprId invq = pool.pow(pool.add({pool.pow(x, pool.integer_i32(2)), pool.mul({*q1, x}), *q0}),
                                   pool.integer_i32(-1));
      c.push_back(pool.mul({r, invq}));
      c.push_back(pool.mul({x, r, invq}));
      any = true;
    }
    if (any) push(cat(c, {Fh, Eh}));
  }
  if (const auto& stop = simplify.stop()) return std::unexpected(*stop);

  const DomainCut merged = merge_breaks(cut_of(form), singular);
  std::vector<double> points = fit_abscissae(p, df, merged);
  // A short finite piece holds few grid abscissae: add 48 interior points.
  if (points.size() < 48 && std::isfinite(merged.lo) && std::isfinite(merged.hi)) {
    for (int i = 0; i < 48; ++i) {
      const double t = merged.lo + (merged.hi - merged.lo) * (i + 0.5) / 48;
      if (admissible(p, merged, t) && std::fabs(horner(df, t)) > 0.001) points.push_back(t);
    }
    sort_ascending(points);
  }
  const GateDomain domain = verification_domain(p, merged);
  gate::Evaluator numeric = [p, nf, df](double t) -> std::optional<double> {
    const double pv = horner(p, t), dv = horner(df, t);
    if (!(pv > 1e-6) || !(std::fabs(dv) >= 1e-12)) return std::nullopt;
    return std::sqrt(pv) * (nf.empty() ? 0.0 : horner(nf, t)) / dv;
  };
  const auto fs = rules::simplified_or_stop(pool.mul({B, r}), pool);
  if (!fs) return std::unexpected(fs.error());
  const ExprId f = *fs;
  const gate::GateTarget target{f, numeric};
  const gate::FitSettings settings{1e-7, 1e-10, 1e-12, 60};
  for (const auto& basis : cands) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // The gate's fit first; the scaled QR fit when it finds none or one
    // whose coefficients have no exact form. Both solve one system.
    const auto system = fit_system(basis, points, numeric, x, pool);
    if (!system) return std::unexpected(system.error());
    if (!*system) continue;
    std::optional<std::vector<double>> c = normal_fit(**system, basis.size(), settings);
    auto all_exact = [&](std::vector<double>& v) {
      for (double& e : v) {
        if (std::fabs(e) < settings.drop_threshold || recognize_constant(pool, e)) continue;
        e = snap_loose(e, settings.largest_denominator);
        if (std::fabs(e) >= settings.drop_threshold && !recognize_constant(pool, e)) return false;
      }
      return true;
    };
    if (!c || !all_exact(*c)) {
      c = qr_fit(**system, settings);
      if (!c || !all_exact(*c)) continue;
    }
    const auto candidate = build_candidate(basis, *c, settings, pool);
    if (!candidate) return std::unexpected(candidate.error());
    if (!*candidate) continue;
    const ExprId F = **candidate;
    const gate::GateVerdict verdict = gate_verdict(F, target, x, domain, config, pool);
    if (const budget::BudgetError* stop = gate_stop(verdict)) return std::unexpected(*stop);
    if (passes(verdict)) {
      // A refuted fit is the answer of a nearby integrand; the larger bases
      // fit that neighbour too.
      const auto refuted = refuted_by_balls(F, f, x, domain, pool);
      if (!refuted) return std::unexpected(refuted.error());
      if (*refuted) return std::nullopt;
      return F;
    }
  }
  return std::nullopt;
}

// The output of a stop.
EllipticOutput stopped(const budget::BudgetError& refusal) { return EllipticOutput{false, 0, refusal}; }

EllipticOutput first_kind_on_pieces(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                    const gate::GateConfig& config) {
  if (!is_zero_constant(A, pool)) return {};
  const auto BP = rules::simplified_or_stop(pool.mul({B, P}), pool);
  if (!BP) return stopped(BP.error());
  const auto weight = constant_weight(*BP, x, pool);
  if (!weight) return stopped(weight.error());
  const ExprId c_expr = *weight;
  if (pool.contains_free(c_expr, x)) return {};
  const auto value = constant_value(c_expr, pool);
  if (!value) return stopped(value.error());
  const std::optional<double>& c = *value;
  if (!c || *c == 0 || !std::isfinite(*c)) return {};
  const auto coeffs = radicand_coeffs(P, x, pool);
  if (!coeffs) return stopped(coeffs.error());
  const std::optional<Coeffs>& p = *coeffs;
  if (!p) return {};
  const int d = static_cast<int>(p->size()) - 1;
  const std::vector<LegendreForm> forms = piece_forms(p->back(), *p, d, x, pool);
  if (forms.empty()) return {};
  std::vector<ExprId> answers;
  for (const LegendreForm& form : forms) {
    // The factor recognised from c times the scale; for a rational weight
    // whose double is not recognised as the weight itself (1 + 10^-13 is
    // recognised as 1), the weight times the recognised scale.
    std::optional<ExprId> cs = recognize_constant(pool, *c * form.scale);
    if (const auto w = rational_value(c_expr, pool)) {
      const auto rc = recognize_constant(pool, *c);
      const auto rw = rc ? rational_value(*rc, pool) : std::nullopt;
      const auto s = recognize_constant(pool, form.scale);
      if ((!rw || *rw != *w) && s) cs = pool.mul({c_expr, *s});
    }
    const auto m = recognize_constant(pool, form.m);
    if (!cs || !m) return {};
    const auto Fs = rules::simplified_or_stop(pool.mul({*cs, pool.func("EllipticF", {form.phi, *m})}), pool);
    if (!Fs) return stopped(Fs.error());
    const ExprId F = *Fs;
    const gate::GateVerdict verdict = verify_first_kind(*c, F, *p, c_expr, P, x, form, pool, config);
    if (const budget::BudgetError* stop = gate_stop(verdict)) return stopped(*stop);
    if (!passes(verdict)) return {};
    const auto fs =
        rules::simplified_or_stop(pool.mul({c_expr, pool.pow(pool.func("sqrt", {P}), pool.integer_i32(-1))}), pool);
    if (!fs) return stopped(fs.error());
    const auto refuted = refuted_by_balls(F, *fs, x, verification_domain(*p, cut_of(form)), pool);
    if (!refuted) return stopped(refuted.error());
    if (*refuted) return {};
    answers.push_back(F);
  }
  const auto F = assemble_pieces(forms, answers, x, pool);
  if (!F) return stopped(F.error());
  if (!*F) return {};
  return {true, **F};
}

EllipticOutput higher_kind_on_pieces(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                     const gate::GateConfig& config) {
  if (!is_zero_constant(A, pool) || is_zero_constant(B, pool)) return {};
  const auto pc = radicand_coeffs(P, x, pool);
  if (!pc) return stopped(pc.error());
  if (!*pc) return {};
  const Coeffs& p = **pc;
  const int d = static_cast<int>(p.size()) - 1;
  auto frac = ratfn::expr_to_qx_fraction_or_refusal(B, x, pool, rational_integrate::kQxFractionRules);
  if (!frac) {
    if (const budget::BudgetError* stop = frac.error().budget_refusal()) return stopped(*stop);
    return {};
  }
  RatUniPoly num = qgcd::trimmed(std::move(frac->num));
  RatUniPoly den = qgcd::trimmed(std::move(frac->den));
  if (num.size() > kMaxWeightDegree + 1 || den.size() > kMaxWeightDegree + 1) return {};
  // The quotient of a charged division, or its stop.
  auto quotient = [](const RatUniPoly& a, const RatUniPoly& b) -> Checked<RatUniPoly> {
    auto qr = qgcd::div_rem_charged_or_stop(a, b);
    if (!qr) return std::unexpected(qr.error());
    return std::move(qr->first);
  };
  const RatUniPoly g = qgcd::gcd(num, den);
  if (g.size() >= 2) {
    auto n = quotient(num, g);
    if (!n) return stopped(n.error());
    auto dn = quotient(den, g);
    if (!dn) return stopped(dn.error());
    num = std::move(*n);
    den = std::move(*dn);
  }
  const Coeffs nf = to_doubles(num), df = to_doubles(den);
  if (std::all_of(df.begin(), df.end(), [](double v) { return v == 0; })) return {};
  // The squarefree part of the denominator: its roots (the poles of B) are
  // simple, so the root finder gets them to full precision.
  Coeffs df_simple = df;
  if (den.size() >= 3) {
    const RatUniPoly gd = qgcd::gcd(den, qgcd::derivative(den));
    if (gd.size() >= 2) {
      const auto simple = quotient(den, gd);
      if (!simple) return stopped(simple.error());
      df_simple = to_doubles(*simple);
    }
  }

  const std::vector<LegendreForm> forms = piece_forms(p.back(), p, d, x, pool);
  if (forms.empty()) return {};
  std::vector<ExprId> answers;
  for (const LegendreForm& form : forms) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    auto F = fit_on_form(form, p, d, num.size(), den.size(), nf, df, df_simple, B, P, x, pool, config);
    if (!F) return stopped(F.error());
    if (!*F) return {};
    answers.push_back(**F);
  }
  const auto F = assemble_pieces(forms, answers, x, pool);
  if (!F) return stopped(F.error());
  if (!*F) return {};
  return {true, **F};
}

}  // namespace

EllipticOutput first_kind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                 const gate::GateConfig& config) {
  return first_kind_on_pieces(A, B, P, x, pool, config);
}

EllipticOutput higher_kind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                  const gate::GateConfig& config) {
  return higher_kind_on_pieces(A, B, P, x, pool, config);
}

namespace {

std::optional<integrate::IntegralResult> as_result(const EllipticOutput& out) {
  if (out.stop) return integrate::IntegralResult(std::unexpected(integrate::IntegrationError::stopped(*out.stop)));
  if (!out.found) return std::nullopt;
  Derived d;
  d.value = out.antiderivative;
  return integrate::IntegralResult(std::move(d));
}

}  // namespace

std::optional<integrate::IntegralResult> first_kind_route(const integrate::SqrtParts& parts,
                                                          ExprPool& pool) {
  return as_result(
      first_kind_output(parts.a, parts.b, parts.radicand, parts.var, pool, integrate::gate::genus_one_config()));
}

std::optional<integrate::IntegralResult> higher_kind_route(const integrate::SqrtParts& parts,
                                                           ExprPool& pool) {
  return as_result(
      higher_kind_output(parts.a, parts.b, parts.radicand, parts.var, pool, integrate::gate::genus_one_config()));
}

void install_elliptic_output() {
  integrate::install_sqrt_route(integrate::SqrtRoute::FirstKindOutput, &first_kind_route);
  integrate::install_sqrt_route(integrate::SqrtRoute::HigherKindOutput, &higher_kind_route);
}

}  // namespace tessaryn::elliptic_output

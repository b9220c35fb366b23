// Radicals over a one-level transcendental tower: the conversions between
// expressions and K(θ), K(θ)[y]/(yⁿ − R); the numeric acceptance check; and
// the first two radical entry cases (the residue criterion they ask first is
// in residue_expr.cpp).
#include "integrate/tower/radical_tower.h"

#include <algorithm>
#include <cmath>

#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/tower/common.h"

namespace tessaryn::tower_integrate {

using namespace tower_integrate::detail;

namespace {

// Applied to each converter separately: to_ext_rec starts to_texpr_rec again at depth 0, so the
// two together can nest to about twice this. A deeper tree counts as not convertible.
constexpr int kMaxConversionDepth = 200;

// Coefficients run from the constant term upwards, so {0, 1} over {1} is x.
RatFn x_ratfn() { return RatFn::make({Rational(0, 1), Rational(1, 1)}, {Rational(1, 1)}); }

bool is_exp_kind(const TowerContext& t) { return t.derivation.kind == TowerDerivation::Kind::Exp; }

// exp(arg) = θ^k when arg = k·L for a non-zero integer k.
std::optional<std::int64_t> exp_multiple(ExprId arg, const TowerContext& t, ExprId x, const ExprPool& pool) {
  // With L = 2x, exp(6x) gives k = 3 and becomes θ³, while exp(x) gives k = 1/2 and is refused,
  // since θ^(1/2) is not in K(θ).
  auto p = poly_rde::qpoly_from_expr(arg, x, pool);
  if (!p) return std::nullopt;
  RatUniPoly a = qgcd::trimmed(*p);
  const RatUniPoly& l = t.l_poly;
  // Equal lengths of trimmed polynomials mean equal degrees, and a non-empty l has a non-zero
  // leading coefficient, so the division below is defined.
  if (a.size() != l.size() || l.empty()) return std::nullopt;
  Rational k = a.back() / l.back();
  if (!k.is_integer() || k.is_zero() || !k.num().fits_i64()) return std::nullopt;
  // The leading coefficients alone do not settle it: for L = 2x and arg = 2x + 1, k is 1 but the
  // constant terms differ.
  if (!qgcd::equal(a, qgcd::scale(l, k))) return std::nullopt;
  return k.num().to_i64();
}

// Maps e into K(θ) bottom up; one operand that has no image there makes the whole result empty.
// Fractional powers and sqrt or cbrt nodes are refused here, and that refusal is what tells
// to_ext_rec to look for the radical.
std::optional<TExpr> to_texpr_rec(ExprId e, const TowerContext& t, ExprId x, const ExprPool& pool, int depth) {
  if (depth > kMaxConversionDepth) return std::nullopt;
  if (e == x) return TExpr::from_base(x_ratfn());
  // θ is matched by node before the switch. In a logarithmic tower this is how the log node itself
  // converts, because the Func case below accepts nothing but multiples of an exponential.
  if (e == t.theta) return TExpr::generator();
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return TExpr::from_base(ratfn_from_rational(Rational(d.integer())));
    case Kind::Rational: return TExpr::from_base(ratfn_from_rational(d.rational()));
    case Kind::Add: {
      TExpr acc;
      for (ExprId a : d.args()) {
        auto v = to_texpr_rec(a, t, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = TExpr::add(acc, *v);
      }
      return acc;
    }
    case Kind::Mul: {
      TExpr acc = TExpr::one();
      for (ExprId a : d.args()) {
        auto v = to_texpr_rec(a, t, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = TExpr::mul(acc, *v);
      }
      return acc;
    }
    case Kind::Pow: {
      auto k = build::small_integer(d.exp(), pool);
      if (!k) return std::nullopt;
      auto b = to_texpr_rec(d.base(), t, x, pool, depth + 1);
      if (!b) return std::nullopt;
      return texpr_pow(*b, *k);
    }
    case Kind::Func: {
      // Other exponentials whose argument is an integer multiple of L are powers of θ too,
      // negative ones included: exp(−L) becomes θ⁻¹.
      if (is_exp_kind(t) && d.name() == "exp" && d.args().size() == 1)
        if (auto k = exp_multiple(d.args()[0], t, x, pool)) return texpr_pow(TExpr::generator(), *k);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Writes e as an element of K(θ)[y]/(yⁿ − R). The caller picks n, and each root of R met here must
// have an index that divides it.
std::optional<TowerAlgExt::Elem> to_ext_rec(ExprId e, std::uint64_t n, ExprId r, const TowerAlgExt& ext,
                                            const TowerContext& t, ExprId x, const ExprPool& pool, int depth) {
  if (depth > kMaxConversionDepth) return std::nullopt;
  // The whole subtree is tried in K(θ) first and then enters as a y-free element; only subtrees
  // that fail there are taken apart below. This repeats at each level down to the radical.
  if (auto v = to_texpr_rec(e, t, x, pool, 0)) return ext.from_texpr(*v);
  const ExprData& d = pool.node(e);
  const TowerAlgExt::Elem y = ext.generator();
  // Since yⁿ = R, a power of y up to 256·n stands for at most the 256th power of R, the same limit
  // the K(θ) conversion keeps.
  auto y_power = [&](std::int64_t k) -> std::optional<TowerAlgExt::Elem> {
    if (k > kMaxConversionPower * static_cast<std::int64_t>(n) || -k > kMaxConversionPower * static_cast<std::int64_t>(n))
      return std::nullopt;
    return ext.pow(y, k);
  };
  switch (d.kind()) {
    case Kind::Add: {
      TowerAlgExt::Elem acc;
      for (ExprId a : d.args()) {
        auto v = to_ext_rec(a, n, r, ext, t, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = ext.add(acc, *v);
      }
      return acc;
    }
    case Kind::Mul: {
      TowerAlgExt::Elem acc = ext.from_i64(1);
      for (ExprId a : d.args()) {
        auto v = to_ext_rec(a, n, r, ext, t, x, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = ext.mul(acc, *v);
      }
      return acc;
    }
    case Kind::Func: {
      if (d.args().size() != 1 || d.args()[0] != r) return std::nullopt;
      // With n = 6, sqrt(R) is y³ and cbrt(R) is y²; an index that does not divide n has no such
      // power and is refused.
      if (d.name() == "sqrt" && n % 2 == 0) return y_power(static_cast<std::int64_t>(n / 2));
      if (d.name() == "cbrt" && n % 3 == 0) return y_power(static_cast<std::int64_t>(n / 3));
      return std::nullopt;
    }
    case Kind::Pow: {
      const ExprData& ed = pool.node(d.exp());
      if (auto k = build::small_integer(d.exp(), pool)) {
        // The bound is tested before the base is converted, so an oversized exponent costs no
        // field arithmetic.
        if (*k > kMaxConversionPower || -*k > kMaxConversionPower) return std::nullopt;
        auto b = to_ext_rec(d.base(), n, r, ext, t, x, pool, depth + 1);
        if (!b) return std::nullopt;
        return ext.pow(*b, *k);
      }
      // The base must be the node R itself. For n = 6, R^(2/3) becomes y^((6/3)·2) = y⁴, and a
      // negative numerator gives an inverse power of y.
      if (ed.kind() == Kind::Rational && d.base() == r) {
        const Integer p = ed.rational().num(), q = ed.rational().den();
        if (!p.fits_i64() || !q.fits_i64()) return std::nullopt;
        const std::int64_t qi = q.to_i64();
        if (qi < 1 || n % static_cast<std::uint64_t>(qi) != 0) return std::nullopt;
        const std::int64_t pi = p.to_i64();
        // Limiting p before it is multiplied by n/q keeps the product within the limit that
        // y_power tests.
        if (pi > kMaxConversionPower || -pi > kMaxConversionPower) return std::nullopt;
        return y_power(static_cast<std::int64_t>(n / static_cast<std::uint64_t>(qi)) * pi);
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// --- conversions ------------------------------------------------------------------------

std::optional<TowerContext> radicand_tower(ExprId r, ExprId x, ExprPool& pool) {
  std::vector<TowerLevel> levels = generators(r, x, pool);
  // A radicand with no exponential or logarithm, or with two independent ones, is outside the
  // one-level tower and is declined.
  if (levels.size() != 1) return std::nullopt;
  const TowerLevel& lv = levels[0];
  auto p = poly_rde::qpoly_from_expr(lv.argument, x, pool);
  if (!p) return std::nullopt;
  TowerContext t;
  t.theta = lv.generator;
  t.argument = lv.argument;
  t.l_poly = qgcd::trimmed(*p);
  // A constant L would make θ a constant, so it would not be transcendental over K and the
  // derivation would be zero.
  if (qgcd::degree(t.l_poly) < 1) return std::nullopt;
  if (lv.is_log) {
    // For a logarithm the stored function is θ' itself: L = x² + 1 gives 2x/(x² + 1).
    auto dl = log_derivative_poly(t.l_poly);
    if (!dl) return std::nullopt;
    t.derivation = TowerDerivation{TowerDerivation::Kind::Log, *dl};
  } else {
    // For an exponential the stored function is θ'/θ = L', so L = 3x² stores 6x and the factor θ
    // is implied by the kind.
    t.derivation = TowerDerivation{TowerDerivation::Kind::Exp, RatFn::make(qgcd::derivative(t.l_poly), qgcd::one())};
  }
  return t;
}

std::optional<TExpr> expr_to_texpr(ExprId e, const TowerContext& t, ExprId x, const ExprPool& pool) {
  return to_texpr_rec(e, t, x, pool, 0);
}

std::optional<TExpr> texpr_pow(const TExpr& t, std::int64_t k) {
  if (k > kMaxConversionPower || -k > kMaxConversionPower) return std::nullopt;
  if (k == 0) return TExpr::one();
  TExpr base = t;
  // A negative power inverts once and then multiplies as for a positive one; an element without a
  // reciprocal gives nothing.
  if (k < 0) {
    auto inv = TExpr::recip(t);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    k = -k;
  }
  TExpr acc = TExpr::one();
  // Square and multiply. For k = 6 the bits from the lowest are 0, 1, 1: base becomes t², acc
  // takes t², base becomes t⁴, and acc ends as t⁶.
  while (k > 0) {
    if (k & 1) acc = TExpr::mul(acc, base);
    k >>= 1;
    // The square after the last bit would never be used and would have twice the degree, so it is
    // not formed.
    if (k > 0) base = TExpr::mul(base, base);
  }
  return acc;
}

std::optional<TowerAlgExt::Elem> expr_to_ext(ExprId e, std::uint64_t n, ExprId r, const TowerAlgExt& ext,
                                             const TowerContext& t, ExprId x, const ExprPool& pool) {
  return to_ext_rec(e, n, r, ext, t, x, pool, 0);
}

std::expected<std::optional<TowerAlgExt::Elem>, budget::BudgetError> expr_to_ext_or_stop(
    ExprId e, std::uint64_t n, ExprId r, const TowerAlgExt& ext, const TowerContext& t, ExprId x,
    const ExprPool& pool) {
  std::optional<TowerAlgExt::Elem> v = to_ext_rec(e, n, r, ext, t, x, pool, 0);
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  return v;
}

// c[i] is the coefficient of θ^i, so {1, 0, x} gives 1 + x·θ²; zero coefficients add no term.
ExprId theta_poly_to_expr(const TPoly& c, ExprId x, ExprId theta, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    ExprId ci = ratfn_to_expr(c[i], x, pool);
    if (i == 0) terms.push_back(ci);
    else terms.push_back(pool.mul({ci, pool.pow(theta, pool.integer_i32(static_cast<std::int32_t>(i)))}));
  }
  return build::sum_of(terms, pool);
}

ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool) {
  ExprId n = theta_poly_to_expr(t.num, x, theta, pool);
  // A denominator of exactly one is left out, so that polynomials in θ do not carry a needless
  // inverse.
  if (t.den.size() == 1 && t.den[0] == RatFn::from_i64(1)) return n;
  return pool.mul({n, pool.pow(theta_poly_to_expr(t.den, x, theta, pool), pool.integer_i32(-1))});
}

RatFn ratfn_from_rational(const Rational& q) { return RatFn::make({q}, {Rational(1, 1)}); }

std::optional<RatFn> log_derivative_poly(const RatUniPoly& p) {
  RatUniPoly t = qgcd::trimmed(p);
  if (t.empty()) return std::nullopt;
  // A non-zero constant has derivative zero, so its logarithmic derivative is 0 and not a failure.
  if (t.size() == 1) return RatFn::from_i64(0);
  return RatFn::make(qgcd::derivative(t), t);
}

// --- numeric check ------------------------------------------------------------------------

std::optional<double> eval_f64(ExprId e, ExprId x, double r, const ExprPool& pool) {
  return jit::eval_univariate(e, x, pool, r);
}

namespace {

// The centre of the 128-bit ball of e at x = r; nothing without a finite ball.
std::optional<double> eval_ball(ExprId e, ExprId x, double r, const ExprPool& pool) {
  BallContext ctx;
  ctx.prec = 128;
  ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(r, 128));
  auto v = ArbBall::eval_expr(ctx, e, pool);
  if (!v) return std::nullopt;
  const double lo = v->lower_f64(), hi = v->upper_f64();
  // An unbounded ball says nothing about the value, so it counts as no value at all.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return 0.5 * (lo + hi);
}

}  // namespace

namespace {

// cbrt(a) as a^(1/3) (the ball evaluator has no cbrt); the sample points
// keep every radicand of the cases positive.
ExprId cbrt_as_power(ExprId e, ExprPool& pool) {
  SubstMap m;
  // Operands are met last first, the order in which the powers are interned.
  walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        if (d.kind() == Kind::Func && d.name() == "cbrt" && d.args().size() == 1)
          m.emplace(id, pool.pow(d.args()[0], pool.rational_i32(1, 3)));
      },
      walk::LastFirst<walk::ArithmeticChildren>{});
  return m.empty() ? e : pool.substitute(e, m);
}

}  // namespace

std::expected<bool, budget::BudgetError> numeric_check(ExprId F, ExprId f_in, ExprId x, ExprPool& pool) {
  const auto ds = diff_impl::simplified_derivative_or_stop(F, x, pool);
  if (!ds) return std::unexpected(ds.error());
  // Without a derivative the candidate cannot be confirmed, which callers treat like a
  // disagreement.
  if (!*ds) return false;
  // Both sides are rewritten, because either may have to be evaluated by balls below.
  const ExprId g = cbrt_as_power(**ds, pool);
  const ExprId f = cbrt_as_power(f_in, pool);
  // The positive points first; when fewer than three of them lie in the
  // real domain (a radicand such as (x − 3)·eˣ + 2 is negative on most of
  // them), the negative and larger points as well.
  static constexpr double kPoints[] = {0.55,  1.3,   2.1,   0.83, 1.71, 2.63, 3.37, 4.19,
                                       -0.55, -1.3,  -2.1,  -0.83, -1.71, -2.63, -3.37, -4.19,
                                       5.3,   6.1,   -5.3,  -6.1};
  // This must match the layout of kPoints, whose first eight entries are the positive points tried
  // in every case.
  constexpr std::size_t kFirstPoints = 8;
  int agree = 0;
  for (std::size_t k = 0; k < std::size(kPoints); ++k) {
    // The early exit applies only after the first eight points. Three agreements among them do not
    // spare the rest, and one later disagreement still rejects F.
    if (k >= kFirstPoints && agree >= 3) break;
    const double p = kPoints[k];
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // Doubles first; a point where they disagree is decided by 128-bit balls
    // (cancellation in doubles), a point without a finite value is passed over.
    auto gv = eval_f64(g, x, p, pool);
    auto fv = eval_f64(f, x, p, pool);
    // Such a point counts neither for nor against F.
    if (!gv || !fv || !std::isfinite(*gv) || !std::isfinite(*fv)) continue;
    // The tolerance is relative for large values and absolute near zero: for |f| = 1000 the
    // difference may reach about 1e-6, for f = 0 it may reach 1e-9.
    if (std::fabs(*gv - *fv) > (std::fabs(*fv) + 1.0) * 1e-9) {
      auto gb = eval_ball(g, x, p, pool), fb = eval_ball(f, x, p, pool);
      // Here a missing ball value rejects F rather than skipping the point, since the doubles have
      // already disagreed.
      if (!gb || !fb || std::fabs(*gb - *fb) > (std::fabs(*fb) + 1.0) * 1e-12) return false;
    }
    ++agree;
  }
  return agree >= 3;
}

// --- radicals over the tower ------------------------------------------------------------------

RischCaseOutcome checked(std::string_view tag, ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto agrees = numeric_check(F, f, x, pool);
  if (!agrees) return failed(IntegrationError::stopped(agrees.error()));
  if (!*agrees) return not_applicable();
  return integrated(tag, f, F);
}

// Differentiating z·yⁱ gives (z' + (i/n)(R'/R)·z)·yⁱ, so powers of y never mix and each
// coefficient of f can be integrated on its own. The pieces are summed at the end and the sum must
// still pass numeric_check.
RischCaseOutcome integrate_radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool) {
  auto radread = find_single_radical_or_stop(f, x, pool);
  if (!radread) return failed(IntegrationError::stopped(radread.error()));
  const std::optional<Radical>& rad = *radread;
  if (!rad || rad->index < 2 || rad->index > kMaxRadicalIndex) return not_applicable();
  const std::uint64_t n = rad->index;
  const ExprId R = rad->radicand;
  auto t = radicand_tower(R, x, pool);
  if (!t) return not_applicable();
  auto rt = expr_to_texpr(R, *t, x, pool);
  // R = 0 has to be excluded before the extension is built, because the equations below need R'/R.
  if (!rt || rt->is_zero()) return not_applicable();
  const TowerAlgExt ext = TowerAlgExt::radical(t->derivation, *rt, n);
  auto aread = expr_to_ext_or_stop(f, n, R, ext, *t, x, pool);
  if (!aread) return failed(IntegrationError::stopped(aread.error()));
  const std::optional<TowerAlgExt::Elem>& a = *aread;
  if (!a) return not_applicable();
  // The criterion runs before any equation is solved, since it alone can return a proof of
  // non-existence; an unsolved equation further down only means that this case does not apply.
  auto fails = fails_residue_criterion(*a, *rt, t->theta, n, x, pool);
  if (!fails) return failed(IntegrationError::stopped(fails.error()));
  if (*fails) return failed(IntegrationError::non_elementary(std::string(kResidueReason)));
  auto rho = TExpr::log_derivative(t->derivation, *rt);
  if (!rho) return not_applicable();
  // The components with y first (cheap, exact), then the y-free part by the
  // engine, which may recurse deeply.
  std::vector<ExprId> terms;
  for (std::size_t i = 1; i < a->size(); ++i) {
    const TExpr& ai = (*a)[i];
    if (ai.is_zero()) continue;
    // ci is (i/n)·R'/R. For sqrt(eˣ + 1), with n = 2 and i = 1, it is eˣ/(2(eˣ + 1)).
    TExpr ci = TExpr::mul(TExpr::from_rational(Rational(static_cast<long>(i), static_cast<long>(n))), *rho);
    auto zread = tower_field::solve_rde_ansatz_or_stop(t->derivation, ci, ai, false, 0);
    // The fixed x-degree 5 first; then, with a fresh share, the degree bound
    // the data suggest when it is larger.
    const std::uint64_t b = tower_field::degree_bound(ci, ai, tower_field::delta_degree(t->derivation.delta));
    // The second attempt runs only if the first finished without a solution. If the first was
    // stopped, zread holds the error and is reported below.
    if (zread && !*zread && b > tower_field::kMinAnsatzDegree)
      zread = tower_field::solve_rde_ansatz_or_stop(t->derivation, ci, ai, true, b);
    if (!zread) return failed(IntegrationError::stopped(zread.error()));
    const std::optional<TExpr>& zi = *zread;
    // One unsolved component ends the case, because no other power of y can make up for it.
    if (!zi) return not_applicable();
    if (zi->is_zero()) continue;
    terms.push_back(pool.mul({texpr_to_expr(*zi, x, t->theta, pool),
                              pool.pow(R, pool.rational_i32(static_cast<std::int32_t>(i),
                                                            static_cast<std::int32_t>(n)))}));
  }
  if (!a->empty() && !(*a)[0].is_zero()) {
    auto r0 = integrate::integrate_nested(texpr_to_expr((*a)[0], x, t->theta, pool), x, pool);
    // Only a budget refusal is passed on. Other engine errors, whatever their verdict on a₀,
    // become "does not apply".
    if (!r0) {
      if (r0.error().budget_refusal()) return failed(r0.error());
      return not_applicable();
    }
    // The y-free part is computed last but placed first in the sum.
    terms.insert(terms.begin(), r0->value);
  }
  const auto F = rules::simplified_or_stop(build::sum_of(terms, pool), pool);
  if (!F) return failed(IntegrationError::stopped(F.error()));
  return checked("risch_radical_over_transcendental", *F, f, x, pool);
}

// --- exp(d) times a radical ---------------------------------------------------------------------

namespace {

// Looks for F = w·U with w = exp(d) and U in K(θ)(y). As F' = w·(U' + d'·U), dividing f by w
// leaves an equation for U in which w no longer occurs.
RischCaseOutcome solve_exp_times_radical(const TowerContext& t, ExprId w, const RatFn& dprime, ExprId f,
                                         std::uint64_t n, ExprId R, ExprId x, ExprPool& pool) {
  const ExprId winv = pool.pow(w, pool.integer_i32(-1));
  ExprId quotient;
  const ExprData& fd = pool.node(f);
  // A sum is divided term by term, so that w and its inverse meet inside each product and can
  // cancel there.
  if (fd.kind() == Kind::Add) {
    std::vector<ExprId> ts;
    for (ExprId a : fd.args()) ts.push_back(pool.mul({a, winv}));
    quotient = pool.add(ts);
  } else {
    quotient = pool.mul({f, winv});
  }
  const auto gread = rules::simplified_or_stop(quotient, pool);
  if (!gread) return failed(IntegrationError::stopped(gread.error()));
  const ExprId g = *gread;
  // A w that survives means f is not w times a w-free factor: f = w + 1 leaves 1 + w⁻¹.
  if (pool.contains_free(g, w)) return not_applicable();
  auto rt = expr_to_texpr(R, t, x, pool);
  if (!rt || rt->is_zero()) return not_applicable();
  const TowerAlgExt ext = TowerAlgExt::radical(t.derivation, *rt, n);
  // ext converts g and E solves the equation. Both must be built from the same derivation, R and
  // n, since the element G passes from one to the other.
  const RadicalExt E = RadicalExt::make(t.derivation, *rt, n);
  auto Gread = expr_to_ext_or_stop(g, n, R, ext, t, x, pool);
  if (!Gread) return failed(IntegrationError::stopped(Gread.error()));
  const std::optional<TowerAlgExt::Elem>& G = *Gread;
  if (!G) return not_applicable();
  // The braces make d' an extension element with only a y-free coefficient.
  auto Uread = E.solve_rde_or_stop({TExpr::from_base(dprime)}, *G);
  if (!Uread) return failed(IntegrationError::stopped(Uread.error()));
  const std::optional<RadicalExt::Elem>& U = *Uread;
  if (!U) return not_applicable();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < U->size(); ++i) {
    if ((*U)[i].is_zero()) continue;
    ExprId ui = texpr_to_expr((*U)[i], x, t.theta, pool);
    if (i == 0) terms.push_back(ui);
    else
      terms.push_back(pool.mul(
          {ui, pool.pow(R, pool.rational_i32(static_cast<std::int32_t>(i), static_cast<std::int32_t>(n)))}));
  }
  // U = 0 would make F zero, which is no useful candidate.
  if (terms.empty()) return not_applicable();
  const auto F = rules::simplified_or_stop(pool.mul({w, build::sum_of(terms, pool)}), pool);
  if (!F) return failed(IntegrationError::stopped(F.error()));
  return checked("risch_exp_times_radical_over_tower", *F, f, x, pool);
}

}  // namespace

// Splits the generators of f into θ, which belongs to the radicand, and one further exponential w
// = exp(d). For exp(x²)·sqrt(log(x)), θ is log(x), w is exp(x²) and d' is 2x.
RischCaseOutcome integrate_exp_times_radical(ExprId f, ExprId x, ExprPool& pool) {
  auto radread = find_single_radical_or_stop(f, x, pool);
  if (!radread) return failed(IntegrationError::stopped(radread.error()));
  const std::optional<Radical>& rad = *radread;
  if (!rad || rad->index < 2 || rad->index > kMaxRadicalIndex) return not_applicable();
  auto t = radicand_tower(rad->radicand, x, pool);
  if (!t) return not_applicable();
  std::optional<RatUniPoly> dpoly;
  ExprId w = 0;
  for (const TowerLevel& lv : generators(f, x, pool)) {
    // Further logarithms are passed over here, as are exponentials with a non-polynomial argument.
    // If one remains in f/w, the conversion to the extension refuses it.
    if (lv.is_log || lv.generator == t->theta) continue;
    auto p = poly_rde::qpoly_from_expr(lv.argument, x, pool);
    if (!p) continue;
    // A second candidate for w would need a product of exponentials or a sum over several, which
    // the single equation for U does not cover.
    if (dpoly) return not_applicable();
    dpoly = qgcd::trimmed(*p);
    w = lv.generator;
  }
  if (!dpoly) return not_applicable();
  const RatFn dprime = RatFn::make(qgcd::derivative(*dpoly), qgcd::one());
  return solve_exp_times_radical(*t, w, dprime, f, rad->index, rad->radicand, x, pool);
}

}  // namespace tessaryn::tower_integrate

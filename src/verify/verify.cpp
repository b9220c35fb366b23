// Verified integrals, signs and root exclusion.
#include "verify/verify.h"

#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "budget/budget.h"
#include "diff/diff.h"
#include "kernel/binomial.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "validated/box_interval.h"
#include "validated/stop.h"
#include "validated/taylor_eval.h"

namespace tessaryn::bounds {

namespace {

using ExpectedBall = std::expected<ArbBall, ValidatedError>;

bool is_num(const Float& f) { return mpfr_number_p(f.get()) != 0; }

// The first budget stop the simplifier or the differentiator answered
// during a search (the refusal is left pending on the thread as well, as
// every budget poll leaves it). The search goes on as after a stop of its
// scope: a simplification that stopped answers its input as it is, a
// derivative whose differentiation stopped is none, and the search reports
// the stop as its own (an integral with budget_exhausted, a verdict that has
// no proof by then Undecided), never as an error.
class SearchStop {
 public:
  void note(const budget::BudgetError& refusal) {
    if (!refusal_) refusal_ = refusal;
  }
  bool stopped() const noexcept { return refusal_.has_value(); }
  const std::optional<budget::BudgetError>& refusal() const noexcept { return refusal_; }

 private:
  std::optional<budget::BudgetError> refusal_;
};

// e simplified; e itself when the simplifier stopped (the stop noted).
ExprId simplified(ExprId e, ExprPool& pool, SearchStop& stop) {
  auto s = rules::simplified_or_stop(e, pool);
  if (s) return *s;
  stop.note(s.error());
  return e;
}

// The rational number e simplifies to, when it simplifies to one.
std::optional<Rational> simplified_rational(ExprId e, ExprPool& pool, SearchStop& stop) {
  const ExprData& n = pool.node(simplified(e, pool, stop));
  if (n.kind() == Kind::Integer) return Rational(n.integer());
  if (n.kind() == Kind::Rational) return n.rational();
  return std::nullopt;
}

// f is exactly zero at the point box (exact_zero_at), a stop of the
// simplifier noted.
bool exact_zero(ExprId f, ExprPool& pool, const Box& point, SearchStop& stop) {
  SubstMap map;
  for (const BoxEntry& e : point) {
    if (!is_num(e.lo) || !mpfr_equal_p(e.lo.get(), e.hi.get())) return false;
    Rational q;
    mpfr_get_q(const_cast<mpq_ptr>(q.get()), e.lo.get());
    map[e.var] = pool.rational_from_mpq(q.get());
  }
  const std::optional<Rational> v = simplified_rational(pool.substitute(f, map), pool, stop);
  return v && v->is_zero();
}

std::expected<void, ValidatedError> check_order(uint64_t order) {
  if (order < 1 || order > taylor::kMaxOrder) {
    return std::unexpected(ValidatedError::invalid("Taylor order must be in 1..=24"));
  }
  return {};
}

Box one_box(ExprId var, const Float& lo, const Float& hi) {
  Box b;
  b.push_back({var, lo, hi});
  return b;
}

Box point_box(ExprId var, const Float& x) { return one_box(var, x, x); }

// 2 rad + 2 rad 2^(2 - prec), to nearest.
Float ball_width(const ArbBall& b) {
  const uint32_t p = b.prec();
  Float w(p), t(p);
  mpfr_mul_2ui(w.get(), b.rad().get(), 1, MPFR_RNDN);
  if (p >= 2) mpfr_div_2ui(t.get(), w.get(), p - 2, MPFR_RNDN);
  else mpfr_mul_2ui(t.get(), w.get(), 2 - p, MPFR_RNDN);
  mpfr_add(w.get(), w.get(), t.get(), MPFR_RNDN);
  return w;
}

double width_up(const Float& lo, const Float& hi, uint32_t prec) {
  Float w(prec);
  mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDU);
  return mpfr_get_d(w.get(), MPFR_RNDU);
}

// The shortest plain decimal that reads back to the double.
std::string plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[1100];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// The exact centre (lo + hi) / 2 and half-width (hi - lo) / 2 of a panel
// of finite ends, lo < hi: at the precision that holds every bit of lo + hi
// and hi - lo (from the highest bit of the larger end plus one carry down to
// the lowest bit either end can hold), so that neither operation rounds;
// none if one did all the same.
std::optional<std::pair<Float, Float>> exact_centre_half(const Float& lo, const Float& hi) {
  mpfr_exp_t top = std::numeric_limits<mpfr_exp_t>::min(), bottom = std::numeric_limits<mpfr_exp_t>::max();
  for (const Float* x : {&lo, &hi}) {
    if (mpfr_zero_p(x->get())) continue;
    top = std::max(top, mpfr_get_exp(x->get()));
    bottom = std::min(bottom, mpfr_get_exp(x->get()) - static_cast<mpfr_exp_t>(mpfr_get_prec(x->get())));
  }
  const mpfr_prec_t wide =
      top < bottom ? MPFR_PREC_MIN : std::max<mpfr_prec_t>(static_cast<mpfr_prec_t>(top - bottom) + 2, MPFR_PREC_MIN);
  Float centre(wide), half(wide);
  if (mpfr_add(centre.get(), lo.get(), hi.get(), MPFR_RNDN) != 0 ||
      mpfr_sub(half.get(), hi.get(), lo.get(), MPFR_RNDN) != 0) {
    return std::nullopt;
  }
  mpfr_div_2ui(centre.get(), centre.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
  return std::pair{std::move(centre), std::move(half)};
}

// The evaluator's context of the panel [lo, hi] in its exact centre and
// half-width: t = -1 and t = 1 are the ends themselves.
TaylorEvalContext exact_panel_context(const ExprPool& pool, ExprId var, const Float& centre, const Float& half,
                                      const BoundsConfig& config) {
  TaylorEvalContext ctx;
  ctx.pool = &pool;
  ctx.order = config.order;
  ctx.prec = config.prec;
  ctx.vars = {var};
  ctx.centres = {centre};
  ctx.half_widths = {half};
  return ctx;
}

// The Taylor piece of one panel: the model's integral over t in [-1, 1]
// times the half-width. The model is built in the panel's exact centre c
// and half-width h, and the integral is h int_{-1}^{1} M(t) dt with that same
// h: every x in [lo, hi] is c + h t with t in [-1, 1], so
// int_lo^hi f(x) dx = h int_{-1}^{1} f(c + h t) dt lies in it. (The context
// of taylor_context, the rounded midpoint and the padded radius r of
// from_interval, covers [lo, hi] but its t = +-1 lie outside the panel: with
// h in place of r the integral was that of f over [c - r, c + r] times h / r,
// off by about 2^(2-prec) (|c| + h) / h relative, not covered by the radius;
// (x - 2^20)^2 - 1/3 over [2^20 - 1, 2^20 + 1] gave [1.64e-32, 1.64e-32].)
ExpectedBall taylor_piece(ExprId f, const ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                          const BoundsConfig& config) {
  if (auto ok = check_order(config.order); !ok) return std::unexpected(ok.error());
  if (!is_num(lo) || !is_num(hi)) {
    return std::unexpected(ValidatedError::invalid("box endpoints must be finite (improper domains are not supported)"));
  }
  if (mpfr_greater_p(lo.get(), hi.get())) return std::unexpected(ValidatedError::invalid("box interval has lo > hi"));
  auto ends = exact_centre_half(lo, hi);
  if (!ends) return std::unexpected(ValidatedError::not_finite("panel centre"));
  const auto& [centre, half] = *ends;
  TaylorEvalContext ctx = exact_panel_context(pool, var, centre, half, config);
  // At high precision the evaluation runs apart, so that a stop ends it.
  return validated::ball_apart(config.prec, [&]() -> ExpectedBall {
    auto model = taylor::eval_taylor_model(ctx, f);
    if (!model) return std::unexpected(model.error());
    auto integral = taylor::integrate_normalized_1d(*model);
    if (!integral) return std::unexpected(integral.error());
    ArbBall piece = ArbBall::mul_by_value(std::move(*integral), ArbBall::from_float(half, config.prec));
    if (!piece.is_finite()) return std::unexpected(ValidatedError::not_finite("integral piece"));
    return piece;
  });
}

// The quotient form N/D of an integrand with up to four derivative triples.
struct QuotientForm {
  ExprId N = 0, D = 0;
  struct Triple {
    ExprId N, D, Q;
  };
  std::vector<Triple> triples;
};

// The simplified derivative; nothing when there is none or the
// differentiation stopped (the stop noted).
std::optional<ExprId> derivative(ExprId e, ExprId var, ExprPool& pool, SearchStop& stop) {
  auto d = diff_impl::diff(e, var, pool);
  if (!d) {
    if (const budget::BudgetError* refusal = d.error().budget_refusal()) stop.note(*refusal);
    return std::nullopt;
  }
  return simplified(d->value, pool, stop);
}

std::optional<QuotientForm> quotient_form(ExprId f, ExprId var, ExprPool& pool, SearchStop& stop) {
  const ExprData& n = pool.node(f);
  std::vector<ExprId> factors;
  if (n.kind() == Kind::Mul) factors.assign(n.args().begin(), n.args().end());
  else if (n.kind() == Kind::Pow) factors.push_back(f);
  else return std::nullopt;
  std::vector<ExprId> num, den;
  for (ExprId c : factors) {
    const ExprData& cn = pool.node(c);
    if (cn.kind() == Kind::Pow) {
      const ExprData& e = pool.node(cn.exp());
      if (e.kind() == Kind::Integer && e.integer().sign() < 0 && e.integer().bit_length() < 64) {
        Integer m;
        mpz_neg(const_cast<mpz_ptr>(m.get()), e.integer().get());
        den.push_back(pool.pow(cn.base(), pool.integer(std::move(m))));
        continue;
      }
    }
    num.push_back(c);
  }
  if (den.empty()) return std::nullopt;
  QuotientForm q;
  q.N = build::product_of(num, pool);
  q.D = build::product_of(den, pool);
  ExprId Nj = q.N, Dj = q.D;
  for (int j = 1; j <= 4; ++j) {
    auto dn = derivative(Nj, var, pool, stop);
    if (!dn) break;
    auto dd = derivative(Dj, var, pool, stop);
    if (!dd) break;
    Nj = *dn;
    Dj = *dd;
    q.triples.push_back({Nj, Dj, pool.mul({Nj, pool.pow(Dj, pool.integer_i32(-1))})});
  }
  return q;
}

// The midpoint of the Taylor range at the point, when finite.
std::optional<Float> point_value(ExprId f, const ExprPool& pool, ExprId var, const Float& x, uint64_t order,
                                 uint32_t prec) {
  auto r = taylor_range(f, pool, point_box(var, x), order, prec);
  if (!r || !is_num(r->mid())) return std::nullopt;
  return r->mid();
}

bool vanishes_at(ExprId f, ExprPool& pool, ExprId var, const Float& x, const BoundsConfig& config,
                 SearchStop& stop) {
  return exact_zero(f, pool, point_box(var, x), stop) &&
         point_range_contains_zero(f, pool, var, x, config.order, config.prec);
}

std::optional<ArbBall> range_on(ExprId f, const ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                                const BoundsConfig& config) {
  BoundsConfig c = config;
  const BoxTriple box[1] = {{var, mpfr_get_d(lo.get(), MPFR_RNDD), mpfr_get_d(hi.get(), MPFR_RNDU)}};
  auto e = bound_on_box(f, pool, box, c);
  if (!e) return std::nullopt;
  return e->range;
}

// The weights L[m][i] of the weighted mean at a panel end: for the end t0
// (-1 or 1) of t in [-1, 1] and k >= 1,
//   k (t - t0)^-k int_{t0}^{t} (t - v)^(k-1) v^m dv = sum_i L[m][i] t^i,
//   L[m][i] = t0^(m-i) sum_{j=i}^{m} (-1)^(j-i) C(m, j) C(j, i) / C(j+k, k)
// (v = t0 + w, (t0 + w)^m expanded, int_0^d (d - w)^(k-1) w^j dw =
// d^(j+k) (k-1)! j! / (j+k)!, and (t - t0)^j expanded back). Row m holds
// i = 0 .. m.
std::vector<std::vector<Rational>> endpoint_mean_weights(uint64_t n, uint32_t k, int t0) {
  std::vector<std::vector<Rational>> L(n + 1);
  Rational term;
  for (uint64_t m = 0; m <= n; ++m) {
    L[m].resize(m + 1);
    for (uint64_t i = 0; i <= m; ++i) {
      Rational& sum = L[m][i];
      for (uint64_t j = i; j <= m; ++j) {
        const Integer c1 = binomial_coefficient(m, j) * binomial_coefficient(j, i);
        const Integer c3 = binomial_coefficient(j + k, k);
        mpq_set_num(term.get(), c1.get());
        mpq_set_den(term.get(), c3.get());
        mpq_canonicalize(term.get());
        if ((j - i) % 2 == 1) mpq_neg(term.get(), term.get());
        mpq_add(sum.get(), sum.get(), term.get());
      }
      if (t0 < 0 && (m - i) % 2 == 1) mpq_neg(sum.get(), sum.get());
    }
  }
  return L;
}

// The weighted mean of a one-variable model m (in t in [-1, 1]) at its end
// t0: the model of k (t - t0)^-k int_{t0}^{t} (t - v)^(k-1) g(v) dv for every
// g within m. The polynomial part maps by the weights of
// endpoint_mean_weights, and the remainder stays as it is (the weights
// k (t - v)^(k-1) (t - t0)^-k are positive with integral 1 over v).
TaylorModel endpoint_mean(const TaylorModel& m, const std::vector<std::vector<Rational>>& L) {
  const uint32_t p = m.prec();
  const uint64_t n = m.order();
  std::vector<std::optional<ArbBall>> out(n + 1);
  ArbBall w(p), term(p);
  for (std::size_t c = 0; c < m.size(); ++c) {
    const uint32_t e = m.exponents(c)[0];
    if (e > n) continue;  // not kept: no monomial is above the order
    const ArbBall& a = m.coefficient(c);
    for (uint32_t i = 0; i <= e; ++i) {
      const Rational& q = L[e][i];
      if (mpq_sgn(q.get()) == 0) continue;
      if (mpq_cmp_ui(q.get(), 1, 1) == 0) {
        term = a;
      } else {
        w = ArbBall::from_rational(q, p);
        term.assign_mul(w, a);
      }
      if (out[i]) out[i]->assign_add(*out[i], term);
      else out[i] = term;
    }
  }
  TaylorModel r = TaylorModel::zero(1, n, p);
  for (uint32_t i = 0; i <= n; ++i) {
    if (out[i]) {
      const uint32_t e[1] = {i};
      r.set_coefficient(e, std::move(*out[i]));
    }
  }
  r.set_remainder(m.remainder());
  return r;
}

// The removable-singularity piece of a panel [lo, hi] by Taylor models,
// when the common zero x0 of N and D is one of its ends. N and D vanish at
// x0 with their first k - 1 derivatives, so (Taylor's formula with the
// integral remainder)
//   N(x) = (k-1)!^-1 int_{x0}^{x} (x - y)^(k-1) N^(k)(y) dy
// and the same for D: off x0, f = N/D is the quotient of the weighted means
// of N^(k) and D^(k) (the factor (x - x0)^k / k! cancels). Their models are
// the endpoint means of the models of N^(k) and D^(k) over the panel, in
// the panel's exact centre and half-width (so that t = -1 and t = 1 are the
// ends themselves), and the quotient's model is integrated over the panel.
// None when x0 is not an end, a model fails or the denominator's reaches 0.
std::optional<ArbBall> removable_taylor_piece(ExprId Nk, ExprId Dk, uint32_t k, const ExprPool& pool, ExprId var,
                                              const Float& x0, const Float& lo, const Float& hi,
                                              const BoundsConfig& config) {
  const uint32_t p = config.prec;
  int t0;
  if (mpfr_equal_p(x0.get(), lo.get())) t0 = -1;
  else if (mpfr_equal_p(x0.get(), hi.get())) t0 = 1;
  else return std::nullopt;
  if (!is_num(lo) || !is_num(hi) || !mpfr_less_p(lo.get(), hi.get())) return std::nullopt;
  auto ends = exact_centre_half(lo, hi);
  if (!ends) return std::nullopt;
  const auto& [centre, half] = *ends;
  auto r = validated::ball_apart(p, [&]() -> ExpectedBall {
    TaylorEvalContext ctx = exact_panel_context(pool, var, centre, half, config);
    const auto L = endpoint_mean_weights(config.order, k, t0);
    auto num = taylor::eval_taylor_model(ctx, Nk);
    if (!num) return std::unexpected(num.error());
    auto den = taylor::eval_taylor_model(ctx, Dk);
    if (!den) return std::unexpected(den.error());
    auto q = endpoint_mean(*num, L).div(endpoint_mean(*den, L));
    if (!q) return std::unexpected(q.error());
    if (auto ok = q->check_finite("removable quotient"); !ok) return std::unexpected(ok.error());
    auto integral = taylor::integrate_normalized_1d(*q);
    if (!integral) return std::unexpected(integral.error());
    ArbBall piece = ArbBall::mul_by_value(*integral, ArbBall::from_float(half, p));
    if (!piece.is_finite()) return std::unexpected(ValidatedError::not_finite("integral piece"));
    return piece;
  });
  if (!r || validated::interrupted()) return std::nullopt;
  return std::move(*r);
}

// (hi - lo) (rounded to nearest, as width x range takes it) times the
// distance of the enclosures of Q at lo and at hi exceeds tol, rounded
// down: a lower bound of the width of any enclosure of (hi - lo) Q([lo, hi]).
bool ends_too_far_apart(ExprId Q, const ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                        const Float& tol, const BoundsConfig& config) {
  const uint32_t p = config.prec;
  auto at_lo = taylor_range(Q, pool, point_box(var, lo), config.order, p);
  if (!at_lo) return false;
  auto at_hi = taylor_range(Q, pool, point_box(var, hi), config.order, p);
  if (!at_hi) return false;
  const ArbBall a = at_lo->padded(), b = at_hi->padded();
  const Float al = a.lower(), au = a.upper(), bl = b.lower(), bu = b.upper();
  if (!is_num(al) || !is_num(au) || !is_num(bl) || !is_num(bu)) return false;
  Float gap(p), w(p);
  if (mpfr_greater_p(bl.get(), au.get())) mpfr_sub(gap.get(), bl.get(), au.get(), MPFR_RNDD);
  else if (mpfr_greater_p(al.get(), bu.get())) mpfr_sub(gap.get(), al.get(), bu.get(), MPFR_RNDD);
  else return false;
  mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDN);
  mpfr_mul(gap.get(), gap.get(), w.get(), MPFR_RNDD);
  return mpfr_greater_p(gap.get(), tol.get()) != 0;
}

// The closure of a panel at the common zero x0 of N and D: the first pair
// (N_k, D_k) whose denominator's range keeps away from 0, all earlier pairs
// vanishing at x0, gives width x range of N_k/D_k or its Taylor piece
// (removable_taylor_piece), whichever is narrower. The Taylor piece of the
// first pair is tried first: when it exists and meets the panel's
// tolerance `tol` it is the piece, without the ranges; `may_not_split` is
// the caller's at-limit state (a panel that is accepted whatever its piece).
std::optional<ArbBall> removable_closure(const QuotientForm& q, ExprPool& pool, ExprId var, const Float& x0,
                                         const Float& lo, const Float& hi, const Float& tol, bool may_not_split,
                                         const BoundsConfig& config, SearchStop& stop) {
  const uint32_t p = config.prec;
  std::optional<ArbBall> first;
  if (!q.triples.empty()) {
    first = removable_taylor_piece(q.triples[0].N, q.triples[0].D, 1, pool, var, x0, lo, hi, config);
    if (first && mpfr_lessequal_p(ball_width(*first).get(), tol.get())) return first;
    // A Taylor piece that misses the tolerance on a panel the caller may
    // still split: when width x range of N_1/D_1 cannot meet it either, the
    // panel is split whatever the ranges below give (the denominator's mean
    // keeps away from 0 at x0, so D_1(x0) != 0 and no later pair is reached),
    // and they are not made. The range of N_1/D_1 over the panel holds its
    // values at both ends, so that piece is at least (hi - lo) times their
    // distance wide.
    if (first && !may_not_split && ends_too_far_apart(q.triples[0].Q, pool, var, lo, hi, tol, config)) return first;
  }
  if (!range_on(q.D, pool, var, lo, hi, config) || !range_on(q.N, pool, var, lo, hi, config)) return std::nullopt;
  uint32_t k = 0;
  for (const auto& t : q.triples) {
    ++k;
    if (validated::interrupted()) return std::nullopt;
    auto rn = range_on(t.N, pool, var, lo, hi, config);
    auto rd = range_on(t.D, pool, var, lo, hi, config);
    if (!rn || !rd) return std::nullopt;
    if (!rd->contains_zero()) {
      std::optional<ArbBall> best =
          k == 1 ? std::move(first) : removable_taylor_piece(t.N, t.D, k, pool, var, x0, lo, hi, config);
      if (auto R = range_on(t.Q, pool, var, lo, hi, config)) {
        Float w(p);
        mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDN);
        ArbBall piece = ArbBall::mul_by_value(ArbBall::from_float(w, p), *R);
        if (piece.is_finite() && (!best || mpfr_less_p(ball_width(piece).get(), ball_width(*best).get()))) {
          best = std::move(piece);
        }
      }
      return best;
    }
    if (!vanishes_at(t.N, pool, var, x0, config, stop) || !vanishes_at(t.D, pool, var, x0, config, stop)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The value of f at the rational point x0, when it simplifies to a
// rational number.
std::optional<Rational> rational_value_at(ExprId f, ExprPool& pool, ExprId var, const Rational& x0,
                                          SearchStop& stop) {
  return simplified_rational(pool.substitute(f, SubstMap{{var, pool.rational_from_mpq(x0.get())}}), pool, stop);
}

// A common zero of N and D inside the panel that no float is: x0 =
// -D(0) / (D(1) - D(0)), the zero of D when D is affine in var, kept only
// when lo < x0 < hi and N(x0) = D(x0) = 0 exactly. The closure is then
// width x range of the first N_k/D_k whose denominator's range keeps away
// from 0, every earlier pair vanishing exactly at x0: by Cauchy's mean value
// theorem f(x) = N_k(xi)/D_k(xi) for some xi between x0 and x. (The Taylor
// piece needs x0 at an end of the panel.)
std::optional<ArbBall> rational_zero_closure(const QuotientForm& q, ExprPool& pool, ExprId var, const Float& lo,
                                             const Float& hi, const BoundsConfig& config, SearchStop& stop) {
  auto d0 = rational_value_at(q.D, pool, var, Rational(), stop);
  auto d1 = rational_value_at(q.D, pool, var, Rational(1), stop);
  if (!d0 || !d1 || *d1 == *d0) return std::nullopt;
  const Rational x0 = -*d0 / (*d1 - *d0);
  if (mpfr_cmp_q(lo.get(), x0.get()) >= 0 || mpfr_cmp_q(hi.get(), x0.get()) <= 0) return std::nullopt;
  auto zero_at = [&](ExprId e) {
    auto v = rational_value_at(e, pool, var, x0, stop);
    return v && v->is_zero();
  };
  if (!zero_at(q.D) || !zero_at(q.N)) return std::nullopt;
  const uint32_t p = config.prec;
  for (const auto& t : q.triples) {
    if (validated::interrupted()) return std::nullopt;
    auto rd = range_on(t.D, pool, var, lo, hi, config);
    if (!rd) return std::nullopt;
    if (!rd->contains_zero()) {
      auto R = range_on(t.Q, pool, var, lo, hi, config);
      if (!R) return std::nullopt;
      // The width as a ball: hi - lo need not be a float at p bits.
      const ArbBall w = ArbBall::from_float(hi, p).sub(ArbBall::from_float(lo, p));
      ArbBall piece = ArbBall::mul_by_value(w, *R);
      if (!piece.is_finite()) return std::nullopt;
      return piece;
    }
    if (!zero_at(t.D) || !zero_at(t.N)) return std::nullopt;
  }
  return std::nullopt;
}

// The removable-singularity piece of a panel [lo, hi] with the tolerance
// `tol`: removable_closure at the common zero of N and D in the panel.
std::optional<ArbBall> removable_piece(const QuotientForm& q, ExprPool& pool, ExprId var, const Float& lo,
                                       const Float& hi, const Float& tol, bool may_not_split,
                                       const BoundsConfig& config, SearchStop& stop) {
  const uint32_t p = config.prec;
  if (!mpfr_less_p(lo.get(), hi.get())) return std::nullopt;
  // The common zero: the first of lo, hi, the midpoint and up to six Newton
  // steps on D from the midpoint (made only when none of the three is one)
  // at which N and D vanish.
  std::vector<Float> candidates{lo, hi};
  Float m(p);
  mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  candidates.push_back(m);
  auto common_zero = [&](const Float& c) {
    return vanishes_at(q.N, pool, var, c, config, stop) && vanishes_at(q.D, pool, var, c, config, stop);
  };
  const Float* zero = nullptr;
  for (const Float& c : candidates) {
    if (common_zero(c)) {
      zero = &c;
      break;
    }
  }
  if (zero == nullptr && !q.triples.empty()) {
    Float x = m;
    for (int step = 0; step < 6; ++step) {
      auto dv = point_value(q.D, pool, var, x, config.order, p);
      auto d1 = point_value(q.triples[0].D, pool, var, x, config.order, p);
      if (!dv || !d1 || mpfr_zero_p(d1->get()) || !is_num(*d1)) break;
      Float nx(p), t(p);
      mpfr_div(t.get(), dv->get(), d1->get(), MPFR_RNDN);
      mpfr_sub(nx.get(), x.get(), t.get(), MPFR_RNDN);
      if (!is_num(nx) || mpfr_less_p(nx.get(), lo.get()) || mpfr_greater_p(nx.get(), hi.get()) ||
          mpfr_equal_p(nx.get(), x.get())) {
        break;
      }
      x = std::move(nx);
      if (common_zero(x)) return removable_closure(q, pool, var, x, lo, hi, tol, may_not_split, config, stop);
    }
  }
  if (zero == nullptr) return rational_zero_closure(q, pool, var, lo, hi, config, stop);
  return removable_closure(q, pool, var, *zero, lo, hi, tol, may_not_split, config, stop);
}

// f is 0 at the point x: its interval range at the point box, at `prec`
// with closed domains, is [0, 0] (an enclosure of f(x), so f(x) = 0). Polls
// nothing below validated::kApartPrecision.
bool interval_zero_at(ExprId f, const ExprPool& pool, ExprId var, const Float& x, uint32_t prec) {
  auto prog = IntervalProgram::compile(f, pool, {var}, prec, true);
  if (!prog) return false;
  Float l(prec), h(prec);
  return prog->eval_ends(point_box(var, x), l, h) && mpfr_zero_p(l.get()) && mpfr_zero_p(h.get());
}

// The closure of a removable panel after a stop, when no Taylor model can
// be made (their evaluation answers the stop, and so may the simplifier
// under the budget): N and D are 0 at an end x0 (interval_zero_at), N, D
// and Q_1 = N_1/D_1 have finite interval ranges over the panel, and the
// piece is (hi - lo) Q_1([lo, hi]) at `prec` (crude_piece). By Cauchy's mean
// value theorem, D_1 != 0 on the panel (its range keeps away from 0, else
// Q_1 had no finite range) gives f(x) = (N(x) - N(x0)) / (D(x) - D(x0)) =
// Q_1(xi) for some xi between x0 and x, so f takes its values in
// Q_1([lo, hi]) off x0. None otherwise.
std::optional<ArbBall> stopped_removable_piece(const QuotientForm& q, const ExprPool& pool, ExprId var,
                                               const Float& lo, const Float& hi, uint32_t prec) {
  if (q.triples.empty() || !mpfr_less_p(lo.get(), hi.get())) return std::nullopt;
  bool at_end = false;
  for (const Float* x0 : {&lo, &hi}) {
    if (interval_zero_at(q.N, pool, var, *x0, prec) && interval_zero_at(q.D, pool, var, *x0, prec)) {
      at_end = true;
      break;
    }
  }
  if (!at_end || !crude_piece(q.N, pool, var, lo, hi, prec) || !crude_piece(q.D, pool, var, lo, hi, prec)) {
    return std::nullopt;
  }
  return crude_piece(q.triples[0].Q, pool, var, lo, hi, prec);
}

int enclosure_sign(const ArbBall& r) {
  const ArbBall pr = r.padded();
  const Float L = pr.lower(), U = pr.upper();
  if (is_num(L) && mpfr_sgn(L.get()) > 0) return 1;
  if (is_num(U) && mpfr_sgn(U.get()) < 0) return 0;
  return 2;
}

bool is_exact_zero(const ArbBall& r) {
  const ArbBall pr = r.padded();
  const Float L = pr.lower(), U = pr.upper();
  return is_num(L) && is_num(U) && mpfr_zero_p(L.get()) && mpfr_zero_p(U.get());
}

enum class BoxSignClass : uint8_t { Below = 0, Above = 1, Zero = 2, Unknown = 4 };

BoxSignClass classify_sign_on_box(ExprId f, ExprPool& pool, const Box& box, const BoundsConfig& config,
                                  bool exact_test, SearchStop& stop) {
  auto r = taylor_range(f, pool, box, config.order, config.prec);
  if (!r) return BoxSignClass::Unknown;
  const int c = enclosure_sign(*r);
  if (c == 0) return BoxSignClass::Below;
  if (c == 1) return BoxSignClass::Above;
  if (is_exact_zero(*r)) return BoxSignClass::Zero;
  if (exact_test && r->contains_zero() && exact_zero(f, pool, box, stop)) return BoxSignClass::Zero;
  return BoxSignClass::Unknown;
}

Box mpfr_box(std::span<const BoxTriple> triples, uint32_t prec) {
  Box b;
  for (const BoxTriple& t : triples) {
    BoxEntry e{t.var, Float(prec), Float(prec)};
    mpfr_set_d(e.lo.get(), t.lo, MPFR_RNDD);
    mpfr_set_d(e.hi.get(), t.hi, MPFR_RNDU);
    b.push_back(std::move(e));
  }
  return b;
}

// Witness points: the centre, the face centres (lo then hi per entry), and
// for at most `max_corner_dims` entries every corner in binary counting
// order (entry 0 fastest).
std::vector<std::vector<double>> witness_points(std::span<const BoxTriple> box, std::size_t max_corner_dims) {
  std::vector<double> centre;
  for (const BoxTriple& t : box) centre.push_back((t.lo + t.hi) * 0.5);
  std::vector<std::vector<double>> pts{centre};
  for (std::size_t i = 0; i < box.size(); ++i) {
    auto a = centre, b = centre;
    a[i] = box[i].lo;
    b[i] = box[i].hi;
    pts.push_back(a);
    pts.push_back(b);
  }
  if (box.size() <= max_corner_dims) {
    for (uint64_t c = 0; c < (uint64_t{1} << box.size()); ++c) {
      std::vector<double> q;
      for (std::size_t j = 0; j < box.size(); ++j) q.push_back((c >> j) & 1 ? box[j].hi : box[j].lo);
      pts.push_back(q);
    }
  }
  return pts;
}

// --- collars ------------------------------------------------------------------------

struct CollarData {
  Float width;
  ArbBall leading;
  std::vector<ArbBall> middle;
  ArbBall remainder;
  uint32_t k = 0;
  uint32_t n = 0;
};

std::optional<CollarData> collar_data(ExprId g, ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                                      int direction, const BoundsConfig& config, SearchStop& stop) {
  const uint32_t p = config.prec;
  Float width(p);
  mpfr_sub(width.get(), hi.get(), lo.get(), MPFR_RNDD);
  if (!is_num(width) || mpfr_sgn(width.get()) <= 0) return std::nullopt;
  const Float& a = direction > 0 ? lo : hi;
  std::vector<ExprId> ders{g};
  uint32_t k = 0;
  if (exact_zero(g, pool, point_box(var, a), stop)) {
    if (!point_range_contains_zero(g, pool, var, a, config.order, p)) return std::nullopt;
    for (uint32_t j = 1;; ++j) {
      if (j == 17) return std::nullopt;
      auto d = derivative(ders.back(), var, pool, stop);
      if (!d) return std::nullopt;
      ders.push_back(*d);
      if (!exact_zero(*d, pool, point_box(var, a), stop)) {
        k = j;
        break;
      }
      if (!point_range_contains_zero(*d, pool, var, a, config.order, p)) return std::nullopt;
    }
  }
  const uint32_t n = k + 4;
  while (ders.size() <= n) {
    auto d = derivative(ders.back(), var, pool, stop);
    if (!d) return std::nullopt;
    ders.push_back(*d);
  }
  Float M(p);
  for (uint32_t j = 0; j <= n; ++j) {
    auto r = range_on(ders[j], pool, var, lo, hi, config);
    if (!r || !r->is_finite()) return std::nullopt;
    if (j == n) M = r->mag_upper();
  }
  std::vector<ArbBall> fact;
  {
    Float f(p);
    mpfr_set_ui(f.get(), 1, MPFR_RNDN);
    for (uint32_t j = 0; j <= n; ++j) {
      if (j > 0) mpfr_mul_ui(f.get(), f.get(), j, MPFR_RNDN);
      fact.push_back(ArbBall::from_float(f, p));
    }
  }
  auto at = [&](uint32_t j) -> std::optional<ArbBall> {
    auto r = taylor_range(ders[j], pool, point_box(var, a), config.order, p);
    if (!r) return std::nullopt;
    return *r;
  };
  auto lead_r = at(k);
  if (!lead_r) return std::nullopt;
  auto lead = ArbBall::checked_div(*lead_r, fact[k]);
  if (!lead || !lead->is_finite()) return std::nullopt;
  if (direction < 0 && k % 2 == 1) lead = lead->neg();
  CollarData out{width, *lead, {}, ArbBall::exact_f64(0.0, p), k, n};
  for (uint32_t j = k + 1; j <= k + 3; ++j) {
    auto r = at(j);
    if (!r) return std::nullopt;
    auto m = ArbBall::checked_div(r->abs(), fact[j]);
    if (!m || !m->is_finite()) return std::nullopt;
    out.middle.push_back(*m);
  }
  auto rem = ArbBall::checked_div(ArbBall::from_float(M, p), fact[n]);
  if (!rem || !rem->is_finite()) return std::nullopt;
  out.remainder = *rem;
  return out;
}

// (width, sign of the leading coefficient) of a collar on which the leading
// term dominates; none when the leading coefficient straddles 0 or no width
// of 240 halvings works.
std::optional<std::pair<Float, int>> collar_width(const CollarData& c, uint32_t prec) {
  const ArbBall pl = c.leading.padded();
  const Float L = pl.lower(), U = pl.upper();
  int sign;
  Float m(prec);
  if (is_num(L) && mpfr_sgn(L.get()) > 0) {
    sign = 1;
    mpfr_set(m.get(), L.get(), MPFR_RNDD);
  } else if (is_num(U) && mpfr_sgn(U.get()) < 0) {
    sign = -1;
    mpfr_neg(m.get(), U.get(), MPFR_RNDD);
  } else {
    return std::nullopt;
  }
  Float delta = c.width;
  for (int trial = 0; trial < 240; ++trial) {
    const ArbBall t = ArbBall::from_float(delta, prec);
    ArbBall T = c.remainder.mul(t.pow_i64(static_cast<int64_t>(c.n - c.k)));
    ArbBall tp = t;
    for (const ArbBall& mid : c.middle) {
      T = T.add(mid.mul(tp));
      tp = tp.mul(t);
    }
    const Float up = T.padded().upper();
    if (is_num(up) && mpfr_greater_p(m.get(), up.get())) return std::pair<Float, int>{delta, sign};
    mpfr_div_2ui(delta.get(), delta.get(), 1, MPFR_RNDN);
    if (!(mpfr_sgn(delta.get()) > 0) && !mpfr_nan_p(delta.get())) break;
  }
  return std::nullopt;
}

bool strict(SignPredicate p) { return p == SignPredicate::Positive || p == SignPredicate::Negative; }

std::optional<Verdict> endpoint_collars(ExprId f, ExprPool& pool, std::span<const BoxTriple> box,
                                        SignPredicate pred, const BoundsConfig& config, SearchStop& stop) {
  if (box.size() != 1) return std::nullopt;
  const BoxTriple& t = box[0];
  if (!std::isfinite(t.lo) || !std::isfinite(t.hi) || !(t.lo < t.hi)) return std::nullopt;
  const uint32_t p = config.prec;
  const ExprId g =
      pred == SignPredicate::Positive || pred == SignPredicate::NonNegative ? f : pool.mul({pool.integer_i32(-1), f});
  Float lo(p, t.lo), hi(p, t.hi);
  auto left = collar_data(g, pool, t.var, lo, hi, 1, config, stop);
  auto right = collar_data(g, pool, t.var, lo, hi, -1, config, stop);
  std::optional<std::pair<Float, int>> wl, wr;
  if (left) wl = collar_width(*left, p);
  if (right) wr = collar_width(*right, p);
  if ((wl && wl->second < 0) || (wr && wr->second < 0)) return Verdict::False;
  if (strict(pred) && ((left && left->k != 0) || (right && right->k != 0))) return Verdict::False;
  const bool has_l = wl && wl->second > 0, has_r = wr && wr->second > 0;
  if (!has_l && !has_r) return std::nullopt;
  Float ilo = lo, ihi = hi;
  if (has_l) mpfr_add(ilo.get(), lo.get(), wl->first.get(), MPFR_RNDD);
  if (has_r) mpfr_sub(ihi.get(), hi.get(), wr->first.get(), MPFR_RNDU);
  if (!mpfr_less_p(ilo.get(), ihi.get())) return Verdict::True;
  Box inner = one_box(t.var, ilo, ihi);
  auto b = branch_and_bound(g, pool, inner, config, SearchMode::Minimise, true);
  if (!b || mpfr_nan_p(b->value.get())) return std::nullopt;
  if (mpfr_sgn(b->value.get()) > 0) return Verdict::True;
  return std::nullopt;
}

// The precision of the width x range pieces that close the panels left
// after a stop at high precision.
constexpr uint32_t kStoppedPrecision = 128;

}  // namespace

// --- building blocks -------------------------------------------------------------------

namespace {

// crude_piece by a program of f compiled at `prec` with closed domains.
std::optional<ArbBall> crude_piece_by(IntervalProgram& prog, ExprId var, const Float& lo, const Float& hi,
                                      uint32_t prec) {
  Float l(prec), h(prec);
  mpfr_set(l.get(), lo.get(), MPFR_RNDD);
  mpfr_set(h.get(), hi.get(), MPFR_RNDU);
  if (!is_num(l) || !is_num(h) || mpfr_greater_p(l.get(), h.get())) return std::nullopt;
  auto range = prog.eval(one_box(var, l, h));
  if (!range || !range->is_finite()) return std::nullopt;
  Float wd(prec + 32), wu(prec + 32);
  mpfr_sub(wd.get(), h.get(), l.get(), MPFR_RNDD);
  mpfr_sub(wu.get(), h.get(), l.get(), MPFR_RNDU);
  ArbBall w = ArbBall::from_interval(wd, wu, prec);
  ArbBall piece = ArbBall::mul_by_value(std::move(w), std::move(*range));
  if (!piece.is_finite()) return std::nullopt;
  return piece;
}

}  // namespace

std::optional<ArbBall> crude_piece(ExprId f, const ExprPool& pool, ExprId var, const Float& lo, const Float& hi,
                                   uint32_t prec) {
  auto prog = IntervalProgram::compile(f, pool, {var}, prec, true);
  if (!prog) return std::nullopt;
  return crude_piece_by(*prog, var, lo, hi, prec);
}

std::expected<bool, budget::BudgetError> exact_zero_at(ExprId f, ExprPool& pool, const Box& point) {
  SearchStop stop;
  const bool zero = exact_zero(f, pool, point, stop);
  if (stop.refusal()) return std::unexpected(*stop.refusal());
  return zero;
}

bool point_range_contains_zero(ExprId f, const ExprPool& pool, ExprId var, const Float& x, uint64_t order,
                               uint32_t prec) {
  auto r = taylor_range(f, pool, point_box(var, x), order, prec);
  if (!r) return false;
  const Float L = r->lower(), U = r->upper();
  return is_num(L) && is_num(U) && mpfr_sgn(L.get()) <= 0 && mpfr_sgn(U.get()) >= 0;
}

std::optional<std::vector<BoxTriple>> extend_to_zero(std::span<const BoxTriple> box) {
  if (box.size() != 1) return std::nullopt;
  const BoxTriple& t = box[0];
  if (!std::isfinite(t.lo) || !std::isfinite(t.hi) || !(t.lo < t.hi)) return std::nullopt;
  if (t.lo > 0) return std::vector<BoxTriple>{{t.var, 0.0, t.hi}};
  if (t.hi < 0) return std::vector<BoxTriple>{{t.var, t.lo, 0.0}};
  return std::nullopt;
}

// --- verified_integral -------------------------------------------------------------------

std::expected<Enclosure, ValidatedError> verified_integral(ExprId f, ExprPool& pool, ExprId var, double a, double b,
                                                           const BoundsConfig& config) {
  if (!std::isfinite(a) || !std::isfinite(b)) {
    return std::unexpected(ValidatedError::invalid(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  }
  if (a > b) return std::unexpected(ValidatedError::invalid("verified_integral requires a <= b"));
  if (auto ok = check_order(config.order); !ok) return std::unexpected(ok.error());
  const uint32_t p = config.prec;
  if (a == b) return Enclosure{ArbBall::exact_f64(0.0, p), 0, false};
  validated::StopScope scope(config.cancel);
  Float A(p, a), B(p, b), W(p), tol(p, config.tol);
  mpfr_sub(W.get(), B.get(), A.get(), MPFR_RNDN);
  const double tiny = std::ldexp(mpfr_get_d(W.get(), MPFR_RNDU), -60);
  std::vector<std::pair<Float, Float>> stack;
  stack.emplace_back(A, B);
  std::optional<ArbBall> total;
  uint64_t subdivisions = 0;
  bool exhausted = false, stopped = false;
  bool quotient_analysed = false;
  std::optional<QuotientForm> quotient;
  // A stop of the simplifier or the differentiator in the removable
  // closures: the search's stop, as a stop of the scope is.
  SearchStop closure_stop;
  // The program of f for the width x range pieces, compiled once per
  // precision they are taken at.
  std::optional<IntervalProgram> crude_program;
  std::optional<uint32_t> crude_program_prec;
  auto crude_of_f = [&](const Float& lo, const Float& hi, uint32_t prec) -> std::optional<ArbBall> {
    if (crude_program_prec != prec) {
      crude_program = IntervalProgram::compile(f, pool, {var}, prec, true);
      crude_program_prec = prec;
    }
    if (!crude_program) return std::nullopt;
    return crude_piece_by(*crude_program, var, lo, hi, prec);
  };

  // A work list of subintervals, not an expression walk.
  while (!stack.empty()) {
    auto [lo, hi] = std::move(stack.back());
    stack.pop_back();
    if (!stopped && (validated::poll_pass() || closure_stop.stopped())) stopped = true;
    Float t(p);
    mpfr_sub(t.get(), hi.get(), lo.get(), MPFR_RNDN);
    mpfr_div(t.get(), t.get(), W.get(), MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), tol.get(), MPFR_RNDN);
    bool at_limit = width_up(lo, hi, p) <= tiny || subdivisions >= config.max_subdivisions || stopped;
    // After a stop the panels left are closed by width x range pieces. From
    // the precision on at which an evaluation runs apart (and a stop ends
    // it), those are computed at kStoppedPrecision bits: the interval
    // extension polls nothing, and at the working precision one of its
    // operations could take seconds. They stay rigorous, only wider.
    auto crude_prec = [&] { return stopped && p >= validated::kApartPrecision ? kStoppedPrecision : p; };

    // Accept the piece, or bisect the panel.
    auto accept_or_split = [&](ArbBall piece) {
      Float w = ball_width(piece);
      if (mpfr_greater_p(w.get(), t.get())) {
        if (auto crude = crude_of_f(lo, hi, crude_prec())) {
          Float cw = ball_width(*crude);
          if (mpfr_less_p(cw.get(), w.get())) {
            piece = std::move(*crude);
            w = std::move(cw);
          }
        }
      }
      if (mpfr_lessequal_p(w.get(), t.get()) || at_limit) {
        if (mpfr_greater_p(w.get(), t.get())) exhausted = true;
        total = total ? ArbBall::add_by_value(std::move(*total), std::move(piece)) : std::move(piece);
        return;
      }
      Float m(p);
      mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
      mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
      ++subdivisions;
      stack.emplace_back(m, hi);
      stack.emplace_back(lo, m);
    };

    auto piece = taylor_piece(f, pool, var, lo, hi, config);
    if (!stopped && validated::interrupted()) {
      // The stop came during the piece: this panel is the first one closed
      // as the stop closes panels.
      stopped = true;
      at_limit = true;
    }
    if (piece) {
      accept_or_split(std::move(*piece));
      continue;
    }
    const ValidatedError& E = piece.error();
    if (E.kind() != ValidatedError::Kind::DomainViolation && E.kind() != ValidatedError::Kind::NotFinite) {
      return std::unexpected(E);
    }
    // The singular panel.
    if (!quotient_analysed) {
      quotient_analysed = true;
      quotient = quotient_form(f, var, pool, closure_stop);
    }
    if (quotient) {
      if (auto r = removable_piece(*quotient, pool, var, lo, hi, t, at_limit, config, closure_stop)) {
        accept_or_split(std::move(*r));
        continue;
      }
    }
    if (auto crude = crude_of_f(lo, hi, crude_prec())) {
      accept_or_split(std::move(*crude));
      continue;
    }
    if (stopped || (at_limit && closure_stop.stopped())) {
      // A stop answers with a wider enclosure, never an error: the removable
      // panel by the mean value bound, any other panel no piece can close by
      // the whole line (budget_exhausted either way).
      std::optional<ArbBall> closed;
      if (quotient) closed = stopped_removable_piece(*quotient, pool, var, lo, hi, crude_prec());
      exhausted = true;
      ArbBall piece = closed ? std::move(*closed) : ArbBall::indeterminate(p);
      total = total ? ArbBall::add_by_value(std::move(*total), std::move(piece)) : std::move(piece);
      continue;
    }
    if (at_limit) {
      if (E.kind() != ValidatedError::Kind::DomainViolation) return std::unexpected(E);
      Float m(p);
      mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
      mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
      const char* place = mpfr_lessequal_p(lo.get(), A.get())     ? "the left endpoint"
                          : mpfr_greaterequal_p(hi.get(), B.get()) ? "the right endpoint"
                                                                   : "an interior point";
      return std::unexpected(ValidatedError::domain("no rigorous enclosure of the integrand could be built near " +
                                                    std::string(place) + " x \u2248 " +
                                                    plain(mpfr_get_d(m.get(), MPFR_RNDN)) +
                                                    ". The Taylor-model rule that stopped there was: " + E.text()));
    }
    Float m(p);
    mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
    mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
    ++subdivisions;
    stack.emplace_back(m, hi);
    stack.emplace_back(std::move(lo), std::move(m));
  }
  if (!total) return std::unexpected(ValidatedError::invalid("no enclosure was produced"));
  if (closure_stop.stopped()) exhausted = true;
  if (!total->is_finite()) {
    if (!stopped && !closure_stop.stopped()) return std::unexpected(ValidatedError::not_finite("integral enclosure"));
    total = ArbBall::indeterminate(p);
    exhausted = true;
  }
  return Enclosure{std::move(*total), subdivisions, exhausted};
}

// --- verified_sign --------------------------------------------------------------------------

std::expected<Verdict, ValidatedError> verified_sign(ExprId f, ExprPool& pool, std::span<const BoxTriple> box,
                                                     SignPredicate pred, const BoundsConfig& config) {
  auto E = bound_on_box(f, pool, box, config);
  if (!E) return std::unexpected(E.error());
  validated::StopScope scope(config.cancel);
  auto decide = [&](const ArbBall& r, bool& is_true, bool& is_false) {
    const Float L = r.lower(), U = r.upper();
    const bool l = is_num(L), u = is_num(U);
    switch (pred) {
      case SignPredicate::Positive:
        is_true = l && mpfr_sgn(L.get()) > 0;
        is_false = u && mpfr_sgn(U.get()) <= 0;
        break;
      case SignPredicate::Negative:
        is_true = u && mpfr_sgn(U.get()) < 0;
        is_false = l && mpfr_sgn(L.get()) >= 0;
        break;
      case SignPredicate::NonNegative:
        is_true = l && mpfr_sgn(L.get()) >= 0;
        is_false = u && mpfr_sgn(U.get()) < 0;
        break;
      case SignPredicate::NonPositive:
        is_true = u && mpfr_sgn(U.get()) <= 0;
        is_false = l && mpfr_sgn(L.get()) > 0;
        break;
    }
  };
  bool yes = false, no = false;
  decide(E->range, yes, no);
  if (yes) return Verdict::True;
  if (no) return Verdict::False;
  // Point witnesses.
  for (const auto& pt : witness_points(box, 3)) {
    if (validated::interrupted()) return Verdict::Undecided;
    std::vector<BoxTriple> pb;
    for (std::size_t i = 0; i < box.size(); ++i) pb.push_back({box[i].var, pt[i], pt[i]});
    auto Ep = bound_on_box(f, pool, pb, config);
    if (!Ep) continue;
    bool t = false, fl = false;
    decide(Ep->range, t, fl);
    if (fl) return Verdict::False;
  }
  // The sign-stop search.
  const bool minimise = pred == SignPredicate::Positive || pred == SignPredicate::NonNegative;
  auto S = branch_and_bound(f, pool, mpfr_box(box, config.prec), config,
                            minimise ? SearchMode::Minimise : SearchMode::Maximise, true);
  if (!S) return std::unexpected(S.error());
  if (!mpfr_nan_p(S->value.get())) {
    if (minimise && mpfr_sgn(S->value.get()) > 0) return Verdict::True;
    if (!minimise && mpfr_sgn(S->value.get()) < 0) return Verdict::True;
  }
  if (validated::poll_pass()) return Verdict::Undecided;
  // A stop of the simplifier or the differentiator in the collars leaves
  // the collar that needed them unproved; one stopped before the collars of
  // the larger box is the search's stop.
  SearchStop stop;
  if (auto v = endpoint_collars(f, pool, box, pred, config, stop)) return *v;
  if (validated::poll_pass() || stop.stopped()) return Verdict::Undecided;
  // The box extended to 0: only a proof on the larger box counts.
  auto X = extend_to_zero(box);
  if (!X) return Verdict::Undecided;
  auto v = endpoint_collars(f, pool, *X, pred, config, stop);
  if (v && *v == Verdict::True) return Verdict::True;
  return Verdict::Undecided;
}

// --- verified_no_roots ------------------------------------------------------------------------

std::expected<Verdict, ValidatedError> verified_no_roots(ExprId f, ExprPool& pool, std::span<const BoxTriple> box,
                                                         const BoundsConfig& config) {
  auto E = bound_on_box(f, pool, box, config);
  if (!E) return std::unexpected(E.error());
  if (!E->range.contains_zero()) return Verdict::True;
  validated::StopScope scope(config.cancel);
  const Box start = mpfr_box(box, config.prec);
  double largest = 0;
  for (const BoxEntry& e : start) largest = std::max(largest, entry_width(e, config.prec));
  const double tiny = std::ldexp(largest, -60);
  bool above = false, below = false;
  // A stop of the exact tests: a point whose test stopped is not proved a
  // root, and the search ends Undecided at its next poll.
  SearchStop stop;
  auto note = [&](BoxSignClass c) {
    if (c == BoxSignClass::Above) above = true;
    if (c == BoxSignClass::Below) below = true;
    return above && below;
  };
  // Candidate points at the working precision.
  {
    std::vector<Float> centre;
    for (const BoxEntry& e : start) {
      Float m(config.prec);
      mpfr_add(m.get(), e.lo.get(), e.hi.get(), MPFR_RNDN);
      mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
      centre.push_back(std::move(m));
    }
    std::vector<std::vector<Float>> pts{centre};
    for (std::size_t i = 0; i < start.size(); ++i) {
      auto a = centre, b = centre;
      a[i] = start[i].lo;
      b[i] = start[i].hi;
      pts.push_back(std::move(a));
      pts.push_back(std::move(b));
    }
    if (start.size() < 4) {
      for (uint64_t c = 0; c < (uint64_t{1} << start.size()); ++c) {
        std::vector<Float> q;
        for (std::size_t j = 0; j < start.size(); ++j) q.push_back((c >> j) & 1 ? start[j].hi : start[j].lo);
        pts.push_back(std::move(q));
      }
    }
    for (const auto& pt : pts) {
      Box pb;
      for (std::size_t i = 0; i < start.size(); ++i) pb.push_back({start[i].var, pt[i], pt[i]});
      const BoxSignClass c = classify_sign_on_box(f, pool, pb, config, true, stop);
      if (c == BoxSignClass::Zero) return Verdict::False;
      if (note(c)) return Verdict::False;
    }
  }
  std::deque<Box> queue{start};
  uint64_t counter = config.max_subdivisions;
  while (!queue.empty()) {
    Box b = std::move(queue.front());
    queue.pop_front();
    if (counter == 0 || validated::poll_pass() || stop.stopped()) return Verdict::Undecided;
    auto R = taylor_range(f, pool, b, config.order, config.prec);
    bool go_on = true;
    if (R) {
      const int c = enclosure_sign(*R);
      if (c != 2) {
        if (note(c == 1 ? BoxSignClass::Above : BoxSignClass::Below)) return Verdict::False;
        go_on = false;
      } else if (is_exact_zero(*R)) {
        return Verdict::False;
      }
    }
    if (go_on) {
      Box centre;
      for (const BoxEntry& e : b) {
        Float m(config.prec);
        mpfr_add(m.get(), e.lo.get(), e.hi.get(), MPFR_RNDN);
        mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
        centre.push_back({e.var, m, m});
      }
      const BoxSignClass c = classify_sign_on_box(f, pool, centre, config, false, stop);
      if (c == BoxSignClass::Zero) return Verdict::False;
      if (note(c)) return Verdict::False;
      double w = 0;
      for (const BoxEntry& e : b) w = std::max(w, entry_width(e, config.prec));
      if (w > tiny) {
        auto [l, r] = split_box(b, config.prec);
        queue.push_back(std::move(l));
        queue.push_back(std::move(r));
      }
    }
    --counter;
  }
  return Verdict::Undecided;
}

}  // namespace tessaryn::bounds

// The elementary Taylor-model rules and the frame they share.
#include "validated/rules.h"

#include <mpfr.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "ball/enclosure.h"
#include "validated/frame.h"
#include "validated/rounded.h"

namespace tessaryn::taylor {

namespace {

using ball::is_number;
using ball::lower_into;
using ball::upper_into;

ArbBall num(double v, uint32_t p) { return ArbBall::exact_f64(v, p); }

ArbBall uint_ball(uint64_t k, uint32_t p) { return ArbBall::exact_ui(k, p); }

// a / b appended to c, or the refusal of ArbBall::div. The quotient is built
// in its place in c (c has room reserved for it).
std::expected<void, ValidatedError> push_quotient(std::vector<ArbBall>& c, const ArbBall& a, const ArbBall& b) {
  ArbBall& q = c.emplace_back(std::max(a.prec(), b.prec()));
  if (q.assign_div(a, b)) return {};
  c.pop_back();
  return std::unexpected(ArbBall::division_refusal());
}

// The coefficients a rule composes, in balls kept per thread and nesting
// level (a rule may run others before it composes): a rule writes over the
// balls an earlier rule at its level left instead of building new ones.
// Every ball handed out is written whole (parts, precisions and working
// precision), so what it held before plays no part in the result. Balls
// above kKeptCoefPrec bits are not kept past the rule.
constexpr uint64_t kKeptCoefPrec = 4096;

struct CoefLevels {
  std::vector<std::unique_ptr<std::vector<ArbBall>>> levels;
  std::size_t depth = 0;
};

class Coefs {
 public:
  Coefs() : pool_(pool()) {
    if (pool_.depth == pool_.levels.size()) pool_.levels.push_back(std::make_unique<std::vector<ArbBall>>());
    balls_ = pool_.levels[pool_.depth++].get();
  }
  ~Coefs() {
    --pool_.depth;
    if (widest_ > kKeptCoefPrec) balls_->clear();
  }
  Coefs(const Coefs&) = delete;
  Coefs& operator=(const Coefs&) = delete;

  // The ball after the last one kept, for the caller to write whole at
  // working precision p (checked as ArbBall(p) checks it); keep() adds it.
  ArbBall& next(uint32_t p) {
    ball::check_prec(p);
    widest_ = std::max<uint64_t>(widest_, p);
    if (n_ == balls_->size()) balls_->emplace_back(p);
    return (*balls_)[n_];
  }
  void keep() { ++n_; }
  // A copy of b added.
  void push(const ArbBall& b) {
    ArbBall& slot = next(b.prec());
    slot = b;
    const mpfr_prec_t parts = std::max(mpfr_get_prec(b.mid().get()), mpfr_get_prec(b.rad().get()));
    widest_ = std::max<uint64_t>(widest_, static_cast<uint64_t>(parts));
    keep();
  }
  ArbBall& back() { return (*balls_)[n_ - 1]; }
  std::span<const ArbBall> view() const { return {balls_->data(), n_}; }

 private:
  static CoefLevels& pool() {
    thread_local CoefLevels levels;
    return levels;
  }
  CoefLevels& pool_;
  std::vector<ArbBall>* balls_ = nullptr;
  std::size_t n_ = 0;
  uint64_t widest_ = 0;
};

// a / b added to c, or the refusal of ArbBall::div.
std::expected<void, ValidatedError> push_quotient(Coefs& c, const ArbBall& a, const ArbBall& b) {
  ArbBall& q = c.next(std::max(a.prec(), b.prec()));
  if (!q.assign_div(a, b)) return std::unexpected(ArbBall::division_refusal());
  c.keep();
  return {};
}

// a * b added to c.
void push_product(Coefs& c, const ArbBall& a, const ArbBall& b) {
  c.next(std::max(a.prec(), b.prec())).assign_mul(a, b);
  c.keep();
}

#define TRY(expr)                                             \
  do {                                                        \
    if (auto try_result = (expr); !try_result) {              \
      return std::unexpected(std::move(try_result.error()));  \
    }                                                         \
  } while (false)

// lower(x) NaN or <= 0.
bool not_positive(const Float& x) { return mpfr_nan_p(x.get()) || mpfr_sgn(x.get()) <= 0; }

// The value of expr bound to var (in place: a reference to the result's
// value), or the error returned.
#define TRY_ASSIGN(var, expr)                            \
  auto var##_result = (expr);                            \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto& var = *var##_result

// Balls that depend only on the order and the precision (the factorials,
// 1/(n+1)!, the binomial coefficients of the square root), built once per
// thread and handed to every later rule at the same order and precision:
// the same balls, bit for bit, as building them in each call, without the
// divisions of each call. At most kSeriesEntries series are kept, and only
// up to kSeriesMaxPrec bits (so that the kept balls stay small); past that a
// series is built into the caller's `own` each time.
enum class Series : uint8_t { Factorials, InverseFactorial, InverseFactorials, HalfBinomials, Integers };

struct SeriesEntry {
  Series kind;
  uint64_t n;
  uint32_t p;
  std::vector<ArbBall> balls;
};

constexpr std::size_t kSeriesEntries = 64;
constexpr uint32_t kSeriesMaxPrec = 4096;

// The series `kind` for (n, p): `build(out)` fills out (or returns its
// refusal, which is passed on and not kept).
template <typename Build>
std::expected<const std::vector<ArbBall>*, ValidatedError> series(Series kind, uint64_t n, uint32_t p,
                                                                  std::vector<ArbBall>& own, Build build) {
  // A deque: the series handed out stay where they are when one is added.
  thread_local std::deque<SeriesEntry> kept;
  for (const SeriesEntry& e : kept) {
    if (e.kind == kind && e.n == n && e.p == p) return &e.balls;
  }
  std::vector<ArbBall> balls;
  if (auto ok = build(balls); !ok) return std::unexpected(std::move(ok.error()));
  if (kept.size() < kSeriesEntries && p <= kSeriesMaxPrec) {
    kept.push_back({kind, n, p, std::move(balls)});
    return &kept.back().balls;
  }
  own = std::move(balls);
  return &own;
}

// k! as ArbBall::factorial(k, p) gives it, k = 0 .. n + 1.
std::expected<const std::vector<ArbBall>*, ValidatedError> factorials(uint64_t n, uint32_t p,
                                                                      std::vector<ArbBall>& own) {
  return series(Series::Factorials, n, p, own, [&](std::vector<ArbBall>& out) -> std::expected<void, ValidatedError> {
    out.reserve(n + 2);
    for (uint64_t k = 0; k <= n + 1; ++k) out.push_back(ArbBall::factorial(k, p));
    return {};
  });
}

// 1/k! as 1 / factorials()[k], k = 0 .. n: a rule multiplies by them
// instead of dividing by the factorials in each call.
std::expected<const std::vector<ArbBall>*, ValidatedError> inverse_factorials(uint64_t n, uint32_t p,
                                                                              const std::vector<ArbBall>& fact,
                                                                              std::vector<ArbBall>& own) {
  return series(Series::InverseFactorials, n, p, own,
                [&](std::vector<ArbBall>& out) -> std::expected<void, ValidatedError> {
                  out.reserve(n + 1);
                  for (uint64_t k = 0; k <= n; ++k) TRY(push_quotient(out, num(1.0, p), fact[k]));
                  return {};
                });
}

// The integers k as uint_ball(k, p) gives them, k = 0 .. n + 1.
std::expected<const std::vector<ArbBall>*, ValidatedError> integers(uint64_t n, uint32_t p,
                                                                    std::vector<ArbBall>& own) {
  return series(Series::Integers, n, p, own, [&](std::vector<ArbBall>& out) -> std::expected<void, ValidatedError> {
    out.reserve(n + 2);
    for (uint64_t k = 0; k <= n + 1; ++k) out.push_back(uint_ball(k, p));
    return {};
  });
}

// Frame step 8: R = upper(padded((r +/- 0) * D)).
Float lagrange_bound(const Frame& f, const ArbBall& D) {
  ArbBall W = ArbBall::exact(remainder_power_bound(f.n, f.p, f.B), f.p);
  W.assign_mul(W, D);
  W.pad();
  return W.upper();
}

// Frame steps 9 and 10 with the remainder bound R.
ModelResult compose(const Frame& f, std::span<const ArbBall> c, const Float& R, const char* label) {
  TaylorModel result = f.t.compose_univariate(c, R);
  if (auto ok = result.check_finite(label); !ok) return std::unexpected(ok.error());
  return result;
}

// Frame steps 7 to 10.
ModelResult close_frame(const Frame& f, std::span<const ArbBall> c, const ArbBall& D, const char* label) {
  return compose(f, c, lagrange_bound(f, D), label);
}

// 1 / x.
std::expected<ArbBall, ValidatedError> inverse(const ArbBall& x, uint32_t p) { return num(1.0, p).div(x); }

}  // namespace

// ---------------------------------------------------------------------------
// Frame helpers

Frame::Frame(const TaylorModel& arg) : Frame(arg, arg.split_expansion_point()) {}

// x0 and t from the split (t = arg - from_float(x0), which is arg - X0), B
// and A, and the ends of padded(A).
Frame::Frame(const TaylorModel& arg, TaylorModel::Split split)
    : n(arg.order()),
      p(arg.prec()),
      x0(std::move(split.x0)),
      X0(ArbBall::from_float(x0, p)),
      t(std::move(split.centred)),
      B(t.bound_polynomial()),
      A(p),
      lo(p),
      hi(p) {
  B.assign_add(B, t.remainder());
  A.assign_add(X0, B);
  ArbBall pa = A;
  pa.pad();
  if (mpfr_get_prec(lo.get()) == pa.prec()) {
    lower_into(pa, lo.get());
    upper_into(pa, hi.get());
  } else {
    lo = pa.lower();
    hi = pa.upper();
  }
}

std::expected<Frame, ValidatedError> open_frame(const TaylorModel& arg, const char* label) {
  if (auto ok = arg.check_finite(label); !ok) return std::unexpected(ok.error());
  std::expected<Frame, ValidatedError> out(std::in_place, arg);
  return out;
}

Float remainder_power_bound(uint64_t n, uint32_t prec, const ArbBall& B) {
  const uint64_t e = n + 1;
  ArbBall pw = e > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? ArbBall::indeterminate(prec)
                                                                               : ArbBall::exact(B.mag_upper(), prec);
  if (e <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) pw.assign_pow_i64(pw, static_cast<int64_t>(e));
  pw.pad();
  return pw.upper();
}

std::optional<Float> geometric_tail_bound(const Float& a, const Float& b, uint64_t k, uint32_t prec) {
  if (mpfr_nan_p(b.get()) || mpfr_sgn(b.get()) <= 0 || !is_number(a)) return std::nullopt;
  auto Q = ArbBall::from_float(a, prec).div(ArbBall::from_float(b, prec));
  if (!Q) return std::nullopt;
  const Float q = Q->padded().upper();
  const Float l = num(1.0, prec).sub(ArbBall::exact(q, prec)).padded().lower();
  if (not_positive(l)) return std::nullopt;
  if (k > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const ArbBall qk = ArbBall::exact(q, prec).pow_i64(static_cast<int64_t>(k));
  auto t = qk.div(ArbBall::exact(l, prec).mul(uint_ball(k, prec)));
  if (!t) return std::nullopt;
  return t->padded().upper();
}

std::expected<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_series(const ArbBall& X0, int s, uint64_t n,
                                                                              uint32_t prec) {
  std::vector<ArbBall> g;
  if (n == 0) return g;
  g.reserve(n);
  const ArbBall q = X0.mul(X0).add(num(static_cast<double>(s), prec));
  std::optional<ArbBall> root = q.sqrt();
  if (!root) {
    return std::unexpected(ValidatedError::domain("inverse-hyperbolic expansion point is outside the real domain"));
  }
  TRY_ASSIGN(g0, inverse(*root, prec));
  g.push_back(std::move(g0));
  for (uint64_t k = 0; k + 2 <= n; ++k) {
    ArbBall top = uint_ball(2 * k + 1, prec).mul(X0).mul(g[k]);
    if (k >= 1) top = top.add(uint_ball(k, prec).mul(g[k - 1]));
    TRY_ASSIGN(next, top.neg().div(uint_ball(k + 1, prec).mul(q)));
    g.push_back(std::move(next));
  }
  return g;
}

// ---------------------------------------------------------------------------
// Exponential, logarithm, error function

ModelResult exp_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "exp argument"));
  if (!f.A.is_finite()) return std::unexpected(ValidatedError::not_finite("exp argument"));
  const ArbBall E0 = rounded_exp(f.X0);
  std::vector<ArbBall> own;
  TRY_ASSIGN(fact, factorials(f.n, f.p, own));
  Coefs c;
  std::vector<ArbBall> own_inverse;
  TRY_ASSIGN(inv_fact, inverse_factorials(f.n, f.p, *fact, own_inverse));
  for (uint64_t k = 0; k <= f.n; ++k) push_product(c, E0, (*inv_fact)[k]);
  TRY_ASSIGN(D, rounded_exp(f.A).div((*fact)[f.n + 1]));
  return close_frame(f, c.view(), D, "exp result");
}

ModelResult log_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "log argument"));
  const Float lo = f.A.padded().lower();
  if (not_positive(lo)) {
    return std::unexpected(ValidatedError::domain("log of an argument whose enclosure reaches 0 or below"));
  }
  std::optional<ArbBall> c0 = rounded_log(f.X0);
  if (!c0) return std::unexpected(ValidatedError::domain("log expansion point is not positive"));
  Coefs c;
  c.push(*c0);
  const ArbBall one = num(1.0, f.p);
  std::vector<ArbBall> own_ints;
  TRY_ASSIGN(ints, integers(f.n, f.p, own_ints));
  ArbBall d(f.p);
  for (uint64_t k = 1; k <= f.n; ++k) {
    d.assign_pow_i64(f.X0, static_cast<int64_t>(k));
    d.assign_mul(d, (*ints)[k]);
    TRY(push_quotient(c, one, d));
    if (k % 2 == 0) c.back().negate();
  }
  const ArbBall L = ArbBall::from_float(lo, f.p);
  TRY_ASSIGN(D, inverse(L.pow_i64(static_cast<int64_t>(f.n + 1)).mul((*ints)[f.n + 1]), f.p));
  return close_frame(f, c.view(), D, "log result");
}

ModelResult erf_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "erf argument"));
  if (!f.A.is_finite()) return std::unexpected(ValidatedError::not_finite("erf argument"));
  const uint32_t p = f.p;
  const uint64_t n = f.n;
  std::optional<ArbBall> root_pi = ArbBall::pi(p).sqrt();
  if (!root_pi) return std::unexpected(ValidatedError::not_finite("\u221a\u03c0"));
  TRY_ASSIGN(K, num(2.0, p).div(*root_pi));
  // Taylor coefficients of e^(-x^2) at x0: k g_k = -2 (x0 g_(k-1) + g_(k-2)).
  std::vector<ArbBall> g;
  g.reserve(n);
  if (n >= 1) g.push_back(rounded_exp(f.X0.mul(f.X0).neg()));
  if (n >= 2) g.push_back(num(2.0, p).mul(f.X0).mul(g[0]).neg());
  for (uint64_t k = 2; k < n; ++k) {
    const ArbBall s = f.X0.mul(g[k - 1]).add(g[k - 2]);
    TRY_ASSIGN(gk, num(2.0, p).mul(s).neg().div(uint_ball(k, p)));
    g.push_back(std::move(gk));
  }
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(f.X0.erf());
  for (uint64_t k = 0; k < n; ++k) {
    TRY_ASSIGN(ck, K.mul(g[k]).div(uint_ball(k + 1, p)));
    c.push_back(std::move(ck));
  }
  // Cauchy bound of the n-th Taylor coefficient of e^(-z^2) over A.
  const Float m = f.A.mag_lower();
  const double M = mpfr_get_d(m.get(), MPFR_RNDN);
  if (!std::isfinite(M)) return std::unexpected(ValidatedError::not_finite("erf argument enclosure"));
  const double nd = static_cast<double>(n);
  const double candidates[4] = {0.5, 1.0, std::max(std::sqrt(nd / 2.0), 0.25),
                                M > 0 ? std::max(nd / (2.0 * M), 0.25) : 1.0};
  const ArbBall mb = ArbBall::from_float(m, p);
  std::optional<ArbBall> kept;
  std::optional<Float> kept_upper;
  for (double rho : candidates) {
    if (!std::isfinite(rho) || !(rho > 0)) continue;
    const ArbBall r = num(rho, p);
    ArbBall E = M <= 2.5 * rho ? r.mul(r).sub(mb.mul(mb).mul(num(0.5, p))) : mb.sub(r).mul(mb.sub(r)).neg();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) continue;
    auto bound = rounded_exp(E).div(r.pow_i64(static_cast<int64_t>(n)));
    if (!bound || !bound->is_finite()) continue;
    Float up = bound->padded().upper();
    if (!kept || mpfr_less_p(up.get(), kept_upper->get())) {
      kept = std::move(*bound);
      kept_upper = std::move(up);
    }
  }
  if (!kept) return std::unexpected(ValidatedError::not_finite("erf derivative bound"));
  TRY_ASSIGN(D, K.mul(*kept).div(uint_ball(n + 1, p)));
  return close_frame(f, c, D, "erf result");
}

ModelResult erfc_rule(const TaylorModel& arg) {
  TRY_ASSIGN(e, erf_rule(arg));
  return TaylorModel::constant(num(1.0, arg.prec()), arg.nvars(), arg.order(), arg.prec()).sub(e);
}

// ---------------------------------------------------------------------------
// Square root, trigonometric and inverse trigonometric

ModelResult sqrt_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "sqrt argument"));
  const uint32_t p = f.p;
  const Float lo = f.A.padded().lower();
  if (not_positive(lo)) {
    return std::unexpected(
        ValidatedError::domain("sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"));
  }
  std::optional<ArbBall> S0 = f.X0.sqrt();
  if (!S0) return std::unexpected(ValidatedError::domain("sqrt expansion point is negative"));
  // b_k = C(1/2, k), k = 0 .. n + 1.
  std::vector<ArbBall> own;
  TRY_ASSIGN(bs, series(Series::HalfBinomials, f.n, p, own,
                        [&](std::vector<ArbBall>& out) -> std::expected<void, ValidatedError> {
                          out.reserve(f.n + 2);
                          out.push_back(num(1.0, p));
                          const ArbBall half = num(0.5, p);
                          ArbBall t(p);
                          for (uint64_t k = 0; k <= f.n; ++k) {
                            t.assign_sub(half, uint_ball(k, p));
                            t.assign_mul(out[k], t);
                            TRY(push_quotient(out, t, uint_ball(k + 1, p)));
                          }
                          return {};
                        }));
  const std::vector<ArbBall>& b = *bs;
  // c_k = b_k sqrt(X0) / X0^k: the powers of 1/X0 by one division and a
  // product per k (X0 > 0 here, inside the argument's positive range).
  TRY_ASSIGN(inv, inverse(f.X0, p));
  ArbBall q = *S0;
  Coefs c;
  for (uint64_t k = 0; k <= f.n; ++k) {
    push_product(c, b[k], q);
    q.assign_mul(q, inv);
  }
  const ArbBall L = ArbBall::from_float(lo, p);
  std::optional<ArbBall> SL = L.sqrt();
  if (!SL) return std::unexpected(ValidatedError::domain("sqrt lower bound is negative"));
  const ArbBall top = ArbBall::symmetric(b[f.n + 1].mag_upper(), p).mul(*SL);
  TRY_ASSIGN(D, top.div(L.pow_i64(static_cast<int64_t>(f.n + 1))));
  return close_frame(f, c.view(), D, "sqrt result");
}

ModelResult sin_cos_rule(const TaylorModel& arg, bool sine) {
  TRY_ASSIGN(f, open_frame(arg, "trig argument"));
  const ArbBall S0 = rounded_sin(f.X0);
  const ArbBall C0 = rounded_cos(f.X0);
  const ArbBall cycle[4] = {S0, C0, S0.neg(), C0.neg()};
  std::vector<ArbBall> own, own_inverse;
  TRY_ASSIGN(fact, factorials(f.n, f.p, own));
  std::vector<ArbBall> own_inv_fact;
  TRY_ASSIGN(inv_fact, inverse_factorials(f.n, f.p, *fact, own_inv_fact));
  Coefs c;
  for (uint64_t k = 0; k <= f.n; ++k) {
    const uint64_t u = sine ? k : k + 1;
    push_product(c, cycle[u % 4], (*inv_fact)[k]);
  }
  // 1/(n+1)!.
  TRY_ASSIGN(D, series(Series::InverseFactorial, f.n, f.p, own_inverse,
                       [&](std::vector<ArbBall>& out) -> std::expected<void, ValidatedError> {
                         TRY_ASSIGN(d, inverse((*fact)[f.n + 1], f.p));
                         out.push_back(std::move(d));
                         return {};
                       }));
  return close_frame(f, c.view(), D->front(), "trig result");
}

ModelResult tan_rule(const TaylorModel& arg) {
  TRY_ASSIGN(cm, sin_cos_rule(arg, false));
  if (cm.range().contains_zero()) {
    return std::unexpected(ValidatedError::domain("tan: cos enclosure contains zero (pole in the box)"));
  }
  TRY_ASSIGN(sm, sin_cos_rule(arg, true));
  return sm.div(cm);
}

ModelResult atan_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "atan argument"));
  const uint32_t p = f.p;
  const ArbBall atan0 = rounded_atan(f.X0);
  std::vector<ArbBall> own_ints;
  TRY_ASSIGN(ints, integers(f.n, p, own_ints));
  // c_k = (-1)^(k+1) sin(k phi) / (k rho0^k), phi = pi/2 - atan(X0), for
  // k >= 1. With sin(phi) = 1/rho0 and cos(phi) = X0/rho0,
  // e^(i phi) / rho0 = (X0 + i) / (1 + X0^2) = w, so
  // sin(k phi) / rho0^k = Im(w^k): the powers of w = u + i v by complex
  // products, without a sine or a power per k.
  // rho0 = sqrt(1 + X0^2) itself is not needed.
  const ArbBall den = num(1.0, p).add(f.X0.mul(f.X0));
  if (!den.is_finite()) return std::unexpected(ValidatedError::not_finite("atan expansion radius"));
  TRY_ASSIGN(u, f.X0.div(den));
  TRY_ASSIGN(v, inverse(den, p));
  ArbBall re = u, im = v, t1(p), t2(p);
  Coefs c;
  c.push(atan0);
  for (uint64_t k = 1; k <= f.n; ++k) {
    TRY(push_quotient(c, im, (*ints)[k]));
    if (k % 2 == 0) c.back().negate();
    if (k == f.n) break;
    t1.assign_mul(re, u);
    t2.assign_mul(im, v);
    t1.assign_sub(t1, t2);  // Re(w^(k+1))
    t2.assign_mul(re, v);
    im.assign_mul(im, u);
    im.assign_add(im, t2);  // Im(w^(k+1))
    re = t1;
  }
  const ArbBall m = ArbBall::from_float(f.A.mag_lower(), p);
  std::optional<ArbBall> rho = num(1.0, p).add(m.mul(m)).sqrt();
  if (!rho) return std::unexpected(ValidatedError::not_finite("atan derivative bound"));
  TRY_ASSIGN(D, inverse(rho->pow_i64(static_cast<int64_t>(f.n + 1)).mul((*ints)[f.n + 1]), p));
  return close_frame(f, c.view(), D, "atan result");
}

ModelResult asin_rule(const TaylorModel& arg) {
  const uint32_t p = arg.prec();
  const TaylorModel W = TaylorModel::constant(num(1.0, p), arg.nvars(), arg.order(), p).sub(arg.mul(arg));
  const Float lo = W.range().padded().lower();
  if (not_positive(lo)) {
    return std::unexpected(
        ValidatedError::domain("asin: the enclosure of 1-x\u00b2 reaches 0 or below (|x| \u2265 1)"));
  }
  TRY_ASSIGN(s, sqrt_rule(W));
  TRY_ASSIGN(q, arg.div(s));
  return atan_rule(q);
}

ModelResult acos_rule(const TaylorModel& arg) {
  TRY_ASSIGN(a, asin_rule(arg));
  const uint32_t p = arg.prec();
  const ArbBall half_pi = ArbBall::pi(p).mul(num(0.5, p));
  return TaylorModel::constant(half_pi, arg.nvars(), arg.order(), p).sub(a);
}

// ---------------------------------------------------------------------------
// Hyperbolic and inverse hyperbolic, reciprocal, integer powers

ModelResult sinh_cosh_rule(const TaylorModel& arg, bool sinh) {
  TRY_ASSIGN(f, open_frame(arg, "hyperbolic argument"));
  const ArbBall S0 = rounded_sinh(f.X0);
  const ArbBall C0 = f.X0.cosh();
  std::vector<ArbBall> own, own_inv_fact;
  TRY_ASSIGN(fact, factorials(f.n, f.p, own));
  TRY_ASSIGN(inv_fact, inverse_factorials(f.n, f.p, *fact, own_inv_fact));
  Coefs c;
  for (uint64_t k = 0; k <= f.n; ++k) {
    const bool use_cosh = (k % 2) == (sinh ? 1u : 0u);
    push_product(c, use_cosh ? C0 : S0, (*inv_fact)[k]);
  }
  const ArbBall top = ArbBall::from_float(f.A.mag_upper(), f.p).cosh();
  TRY_ASSIGN(D, top.div((*fact)[f.n + 1]));
  return close_frame(f, c.view(), D, "hyperbolic result");
}

// One composition of the tanh jet, instead of sinh times the reciprocal of
// cosh (three compositions and a product; no tighter).
ModelResult tanh_rule(const TaylorModel& arg) { return tanh_series_rule(arg); }

ModelResult reciprocal_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "reciprocal argument"));
  const uint32_t p = f.p;
  {
    const Float lo = f.A.lower(), hi = f.A.upper();
    if (!mpfr_nan_p(lo.get()) && !mpfr_nan_p(hi.get()) && mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0) {
      return std::unexpected(ValidatedError::domain("reciprocal of an enclosure containing zero"));
    }
  }
  // c_k = (-1)^k / X0^(k+1): the powers of -1/X0 by one division and a
  // product per k.
  TRY_ASSIGN(inv, inverse(f.X0, p));
  const ArbBall minus_inv = inv.neg();
  ArbBall q = inv;
  Coefs c;
  for (uint64_t k = 0; k <= f.n; ++k) {
    c.push(q);
    q.assign_mul(q, minus_inv);
  }
  const Float m = f.A.mag_lower();
  if (not_positive(m)) return std::unexpected(ValidatedError::domain("reciprocal argument touches zero"));
  const ArbBall M = ArbBall::from_float(m, p);
  TRY_ASSIGN(D, inverse(M.pow_i64(static_cast<int64_t>(f.n + 2)), p));
  return close_frame(f, c.view(), D, "reciprocal result");
}

ModelResult pow_int_rule(const TaylorModel& arg, int64_t e) {
  constexpr int64_t kLimit = int64_t{1} << 32;
  if (e >= 0 && e < kLimit) return arg.pow_u32(static_cast<uint32_t>(e));
  if (e == -1) return reciprocal_rule(arg);  // pow_u32(1) would be a copy of arg
  if (e < 0 && e > -kLimit) return reciprocal_rule(arg.pow_u32(static_cast<uint32_t>(-e)));
  return std::unexpected(
      ValidatedError::unsupported("integer exponent " + std::to_string(e) + " is too large for a Taylor model"));
}

ModelResult acosh_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "acosh argument"));
  const uint32_t p = f.p;
  const Float lo1 = f.A.sub(num(1.0, p)).padded().lower();
  if (not_positive(lo1)) {
    return std::unexpected(ValidatedError::domain(
        "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is unbounded at "
        "1)"));
  }
  TRY_ASSIGN(g, inv_sqrt_quadratic_series(f.X0, -1, f.n, p));
  std::optional<ArbBall> c0 = rounded_acosh(f.X0);
  if (!c0) return std::unexpected(ValidatedError::domain("acosh expansion point is below 1"));
  std::vector<ArbBall> c;
  c.reserve(f.n + 1);
  c.push_back(std::move(*c0));
  for (uint64_t k = 0; k < f.n; ++k) {
    TRY_ASSIGN(ck, g[k].div(uint_ball(k + 1, p)));
    c.push_back(std::move(ck));
  }
  const ArbBall L = ArbBall::from_float(lo1, p);
  TRY_ASSIGN(D, inverse(uint_ball(f.n + 1, p).mul(L.pow_i64(static_cast<int64_t>(f.n + 1))), p));
  const Float R1 = lagrange_bound(f, D);
  const std::optional<Float> T =
      geometric_tail_bound(f.B.mag_upper(), f.X0.sub(num(1.0, p)).padded().lower(), f.n + 1, p);
  return compose(f, c, min_float(R1, T), "acosh result");
}

ModelResult asinh_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "asinh argument"));
  const uint32_t p = f.p;
  if (!f.A.is_finite()) return std::unexpected(ValidatedError::not_finite("asinh argument"));
  TRY_ASSIGN(g, inv_sqrt_quadratic_series(f.X0, 1, f.n, p));
  std::vector<ArbBall> c;
  c.reserve(f.n + 1);
  c.push_back(rounded_asinh(f.X0));
  for (uint64_t k = 0; k < f.n; ++k) {
    TRY_ASSIGN(ck, g[k].div(uint_ball(k + 1, p)));
    c.push_back(std::move(ck));
  }
  const ArbBall m = ArbBall::from_float(f.A.mag_lower(), p);
  std::optional<ArbBall> rho = num(1.0, p).add(m.mul(m)).sqrt();
  if (!rho) return std::unexpected(ValidatedError::not_finite("asinh derivative bound"));
  TRY_ASSIGN(D, inverse(rho->pow_i64(static_cast<int64_t>(f.n + 1)).mul(uint_ball(f.n + 1, p)), p));
  const Float R1 = lagrange_bound(f, D);
  std::optional<ArbBall> rho0 = num(1.0, p).add(f.X0.mul(f.X0)).sqrt();
  if (!rho0) return std::unexpected(ValidatedError::not_finite("asinh convergence radius"));
  const std::optional<Float> T = geometric_tail_bound(f.B.mag_upper(), rho0->padded().lower(), f.n + 1, p);
  return compose(f, c, min_float(R1, T), "asinh result");
}

ModelResult atanh_rule(const TaylorModel& arg) {
  TRY_ASSIGN(f, open_frame(arg, "atanh argument"));
  const uint32_t p = f.p;
  const ArbBall one = num(1.0, p);
  const Float lp = f.A.add(one).padded().lower();
  const Float lm = one.sub(f.A).padded().lower();
  if (not_positive(lp) || not_positive(lm)) {
    return std::unexpected(ValidatedError::domain("atanh of an argument whose enclosure leaves or touches (-1, 1)"));
  }
  const ArbBall Om = one.sub(f.X0);
  const ArbBall Op = one.add(f.X0);
  std::optional<ArbBall> c0 = rounded_atanh(f.X0);
  if (!c0) return std::unexpected(ValidatedError::domain("atanh expansion point is outside (-1, 1)"));
  std::vector<ArbBall> c;
  c.reserve(f.n + 1);
  c.push_back(std::move(*c0));
  for (uint64_t k = 1; k <= f.n; ++k) {
    TRY_ASSIGN(a, inverse(Om.pow_i64(static_cast<int64_t>(k)), p));
    TRY_ASSIGN(b, inverse(Op.pow_i64(static_cast<int64_t>(k)), p));
    const ArbBall top = k % 2 == 1 ? a.add(b) : a.sub(b);
    TRY_ASSIGN(ck, top.div(uint_ball(2 * k, p)));
    c.push_back(std::move(ck));
  }
  const int64_t e = static_cast<int64_t>(f.n + 1);
  TRY_ASSIGN(im, inverse(ArbBall::from_float(lm, p).pow_i64(e), p));
  TRY_ASSIGN(ip, inverse(ArbBall::from_float(lp, p).pow_i64(e), p));
  TRY_ASSIGN(D, im.add(ip).div(uint_ball(2 * (f.n + 1), p)));
  const Float R1 = lagrange_bound(f, D);
  const Float mB = f.B.mag_upper();
  const std::optional<Float> T1 = geometric_tail_bound(mB, Om.padded().lower(), f.n + 1, p);
  const std::optional<Float> T2 = geometric_tail_bound(mB, Op.padded().lower(), f.n + 1, p);
  std::optional<Float> T;
  if (T1 && T2) {
    auto half = ArbBall::exact(*T1, p).add(ArbBall::exact(*T2, p)).div(num(2.0, p));
    if (half) T = half->padded().upper();
  }
  return compose(f, c, min_float(R1, T), "atanh result");
}

}  // namespace tessaryn::taylor

namespace tessaryn {

std::expected<TaylorModel, ValidatedError> TaylorModel::div(const TaylorModel& b) const {
  auto r = taylor::reciprocal_rule(b);
  if (!r) return std::unexpected(r.error());
  return mul(*r);
}

}  // namespace tessaryn

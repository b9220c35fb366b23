// Taylor-model arithmetic.
#include "validated/taylor_model.h"

#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ball/enclosure.h"
#include "base/panic.h"
#include "validated/stop.h"

namespace tessaryn {

using ball::is_number;
using ball::TempFloat;

namespace {

// Products between two polls of the stop scope.
constexpr uint32_t kPollEvery = 256;

// The work the arithmetic counts against the budget (validated::charge_work;
// a unit is about one word operation). At p bits a coefficient has w =
// ceil(p / 64) words: a sum or copy of two balls costs about w units plus a
// few for the radius, a product about w * w for the midpoint, w for its
// sum into the coefficient and a few for the radius terms, and a value of
// an elementary function (a coefficient of a rule's series) about 64 w.
uint64_t coef_words(uint32_t p) { return (static_cast<uint64_t>(p) + 63) / 64; }
uint64_t sum_work(uint32_t p) { return coef_words(p) + 4; }
uint64_t product_work(uint32_t p) {
  const uint64_t w = coef_words(p);
  return w * w + w + 4;
}
uint64_t function_work(uint32_t p) { return 64 * coef_words(p) + 64; }

// Lexicographic comparison of two exponent rows.
int compare_rows(const uint32_t* a, const uint32_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

uint64_t total_degree(const uint32_t* e, std::size_t n) {
  uint64_t d = 0;
  for (std::size_t i = 0; i < n; ++i) d += e[i];
  return d;
}

// Rigorous interval accumulation with directed rounding: lo rounded down,
// hi rounded up, at precision p. Non-finite input makes the interval the
// whole line.
class IntervalSum {
 public:
  explicit IntervalSum(uint32_t p) : lo_(p), hi_(p), p_(p) {}

  // + [l, u]
  void add(mpfr_srcptr l, mpfr_srcptr u) {
    mpfr_add(lo_.get(), lo_.get(), l, MPFR_RNDD);
    mpfr_add(hi_.get(), hi_.get(), u, MPFR_RNDU);
  }
  // + [-m, m], m >= 0
  void add_symmetric(mpfr_srcptr m) {
    mpfr_sub(lo_.get(), lo_.get(), m, MPFR_RNDD);
    mpfr_add(hi_.get(), hi_.get(), m, MPFR_RNDU);
  }
  // + hull(0, [l, u])
  void add_hull_zero(mpfr_srcptr l, mpfr_srcptr u) {
    if (mpfr_sgn(l) < 0 || mpfr_nan_p(l)) mpfr_add(lo_.get(), lo_.get(), l, MPFR_RNDD);
    if (mpfr_sgn(u) > 0 || mpfr_nan_p(u)) mpfr_add(hi_.get(), hi_.get(), u, MPFR_RNDU);
  }
  // The ball covering [lo, hi] at precision p: midpoint (lo + hi)/2 to
  // nearest, radius the larger distance to an end, rounded up.
  ArbBall ball() const {
    ArbBall out(p_);
    ball_into(out);
    return out;
  }
  // The same ball written over out's storage.
  void ball_into(ArbBall& out) const {
    out.reset(p_);
    if (!is_number(lo_.get()) || !is_number(hi_.get())) return set_indeterminate(out);
    mpfr_ptr m = out.mutable_mid().get();
    mpfr_add(m, lo_.get(), hi_.get(), MPFR_RNDN);
    mpfr_div_2ui(m, m, 1, MPFR_RNDN);
    if (!is_number(m)) return set_indeterminate(out);
    mpfr_ptr a = out.mutable_rad().get();
    TempFloat b(p_);
    mpfr_sub(a, hi_.get(), m, MPFR_RNDU);
    mpfr_sub(b.get(), m, lo_.get(), MPFR_RNDU);
    if (mpfr_less_p(a, b.get())) mpfr_set(a, b.get(), MPFR_RNDN);
    if (mpfr_sgn(a) < 0) mpfr_set_zero(a, 1);
    if (!is_number(a)) return set_indeterminate(out);
  }

 private:
  // ArbBall::indeterminate(p_) over out's storage.
  void set_indeterminate(ArbBall& out) const {
    out.reset(p_);
    mpfr_set_inf(out.mutable_rad().get(), 1);
  }

 public:

 private:
  TempFloat lo_, hi_;
  uint32_t p_;
};

// Upper bound of the radius of the product a*b: |a.mid| b.rad + |b.mid| a.rad
// + a.rad b.rad, rounded up into `out` (precision of out).
void product_radius(mpfr_ptr out, const ArbBall& a, const ArbBall& b, mpfr_ptr t) {
  mpfr_mul(out, a.mid().get(), b.rad().get(), MPFR_RNDA);
  mpfr_abs(out, out, MPFR_RNDU);
  mpfr_mul(t, b.mid().get(), a.rad().get(), MPFR_RNDA);
  mpfr_abs(t, t, MPFR_RNDU);
  mpfr_add(out, out, t, MPFR_RNDU);
  mpfr_mul(t, a.rad().get(), b.rad().get(), MPFR_RNDU);
  mpfr_add(out, out, t, MPFR_RNDU);
}

// The accumulator of one coefficient of a product: sum of ball products
// with a midpoint rounded once per term and a radius rounded upward.
struct Acc {
  std::optional<Float> mid;  // both absent until the first term arrives
  std::optional<Float> rad;
  bool present() const noexcept { return mid.has_value(); }
};

class ProductKernel {
 public:
  explicit ProductKernel(uint32_t p) : t_(p), r_(p), e_(p), lo_(p), hi_(p), p_(p) {}
  ProductKernel(const ProductKernel&) = delete;
  ProductKernel& operator=(const ProductKernel&) = delete;

  // acc += a*b.
  void accumulate(Acc& acc, const ArbBall& a, const ArbBall& b) {
    if (!acc.present()) {
      acc.mid.emplace(p_);
      acc.rad.emplace(p_);
    }
    mpfr_ptr mid = acc.mid->get();
    mpfr_ptr rad = acc.rad->get();
    product_radius(r_.get(), a, b, t_.get());
    mpfr_add(rad, rad, r_.get(), MPFR_RNDU);
    const mpfr_flags_t saved = mpfr_flags_save();
    mpfr_clear_underflow();
    const int inexact = mpfr_fma(mid, a.mid().get(), b.mid().get(), mid, MPFR_RNDN);
    const bool under = mpfr_underflow_p() != 0;
    mpfr_flags_restore(saved, MPFR_FLAGS_UNDERFLOW);
    if (inexact != 0) {
      // Rounding to nearest errs by at most half an ulp <= |result| 2^-p.
      mpfr_abs(e_.get(), mid, MPFR_RNDU);
      mpfr_div_2ui(e_.get(), e_.get(), p_, MPFR_RNDU);
      mpfr_add(rad, rad, e_.get(), MPFR_RNDU);
      if (under) mpfr_add(rad, rad, ball::underflow_allowance().get(), MPFR_RNDU);
    }
  }

  // [lo, hi] of the product a*b, rounded outward, into lo_/hi_.
  void product_interval(const ArbBall& a, const ArbBall& b) {
    product_radius(r_.get(), a, b, t_.get());
    mpfr_mul(lo_.get(), a.mid().get(), b.mid().get(), MPFR_RNDD);
    mpfr_mul(hi_.get(), a.mid().get(), b.mid().get(), MPFR_RNDU);
    mpfr_sub(lo_.get(), lo_.get(), r_.get(), MPFR_RNDD);
    mpfr_add(hi_.get(), hi_.get(), r_.get(), MPFR_RNDU);
    // MPFR has no subnormals: a product that underflowed may have lost up to
    // the smallest positive float.
    if (mpfr_zero_p(lo_.get()) || mpfr_zero_p(hi_.get())) {
      const Float tiny = ball::underflow_allowance();  // rare: a zero end
      mpfr_sub(lo_.get(), lo_.get(), tiny.get(), MPFR_RNDD);
      mpfr_add(hi_.get(), hi_.get(), tiny.get(), MPFR_RNDU);
    }
  }
  mpfr_srcptr lo() const { return lo_.get(); }
  mpfr_srcptr hi() const { return hi_.get(); }
  // max(|lo|, |hi|) into t_.
  mpfr_srcptr magnitude() {
    mpfr_abs(t_.get(), lo_.get(), MPFR_RNDU);
    if (mpfr_cmpabs(hi_.get(), t_.get()) > 0) mpfr_abs(t_.get(), hi_.get(), MPFR_RNDU);
    return t_.get();
  }

  ArbBall finish(Acc& acc) const {
    if (!is_number(*acc.mid) || !is_number(*acc.rad)) return ArbBall::indeterminate(p_);
    return ArbBall(std::move(*acc.mid), std::move(*acc.rad), p_);
  }

 private:
  TempFloat t_, r_, e_, lo_, hi_;
  uint32_t p_;
};

// Dense ranks of the exponent vectors of total degree <= N in n variables,
// in lexicographic order: rank(e) = sum_i C(N - s_i + n - i, n - i) -
// C(N - s_i - e_i + n - i, n - i), s_i the sum of the exponents before i.
class MonomialRanks {
 public:
  // `table` is storage for the counts, kept by the caller between products
  // together with the shape (`shape_n`, `shape_order`) it was last filled
  // for; it is refilled only for another shape.
  MonomialRanks(std::size_t n, uint64_t order, std::vector<uint64_t>& table, std::size_t& shape_n,
                uint64_t& shape_order)
      : n_(n), order_(order), table_(table) {
    if (shape_n == n && shape_order == order && table_.size() == (n + 1) * (order + 1)) return;
    table_.resize((n + 1) * (order + 1));
    for (std::size_t k = 0; k <= n; ++k) {
      for (uint64_t m = 0; m <= order; ++m) table_[k * (order + 1) + m] = binom(m + k, k);
    }
    shape_n = n;
    shape_order = order;
  }
  // C(m + k, k), the number of vectors of length k with sum <= m.
  uint64_t count(std::size_t k, uint64_t m) const { return table_[k * (order_ + 1) + m]; }
  uint64_t total() const { return count(n_, order_); }
  uint64_t rank(const uint32_t* e) const {
    uint64_t r = 0;
    uint64_t s = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const uint64_t left = order_ - s;
      r += count(n_ - i, left) - count(n_ - i, left - e[i]);
      s += e[i];
    }
    return r;
  }

 private:
  static uint64_t binom(uint64_t n, uint64_t k) {
    unsigned __int128 r = 1;
    for (uint64_t i = 1; i <= k; ++i) {
      r = r * (n - k + i) / i;
      if (r > std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(r);
  }
  std::size_t n_;
  uint64_t order_;
  std::vector<uint64_t>& table_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and access

TaylorModel::TaylorModel(uint64_t nvars, uint64_t order, uint32_t prec)
    : nvars_(nvars), order_(order), prec_(prec), remainder_(ArbBall::exact_f64(0.0, prec)) {}

TaylorModel TaylorModel::zero(uint64_t nvars, uint64_t order, uint32_t prec) {
  ball::check_prec(prec);
  return TaylorModel(nvars, order, prec);
}

TaylorModel TaylorModel::constant(const ArbBall& c, uint64_t nvars, uint64_t order, uint32_t prec) {
  TaylorModel m = zero(nvars, order, prec);
  m.exps_.assign(nvars, 0);
  m.coefs_.push_back(c);
  return m;
}

TaylorModel TaylorModel::variable(uint64_t i, const Float& centre, const Float& half_width, uint64_t nvars,
                                  uint64_t order, uint32_t prec) {
  if (i >= nvars) panic("TaylorModel::variable: index out of range");
  TaylorModel m = zero(nvars, order, prec);
  m.exps_.assign(nvars, 0);
  m.coefs_.push_back(ArbBall::from_float(centre, prec));
  if (order >= 1) {
    std::vector<uint32_t> e(nvars, 0);
    e[i] = 1;
    m.exps_.insert(m.exps_.end(), e.begin(), e.end());
    m.coefs_.push_back(ArbBall::from_float(half_width, prec));
  } else {
    m.remainder_ = ArbBall::symmetric(half_width, prec);
  }
  return m;
}

const ArbBall* TaylorModel::find(std::span<const uint32_t> e) const noexcept {
  if (e.size() != nvars_) return nullptr;
  std::size_t lo = 0, hi = coefs_.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int c = compare_rows(exps_.data() + mid * nvars_, e.data(), nvars_);
    if (c == 0) return &coefs_[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

const ArbBall* TaylorModel::constant_term() const noexcept {
  if (coefs_.empty()) return nullptr;
  // The constant monomial is the least row, so it can only be the first.
  for (std::size_t i = 0; i < nvars_; ++i) {
    if (exps_[i] != 0) return nullptr;
  }
  return &coefs_[0];
}

void TaylorModel::set_coefficient(std::span<const uint32_t> e, ArbBall c) {
  if (e.size() != nvars_) panic("TaylorModel::set_coefficient: exponent vector of the wrong length");
  std::size_t lo = 0, hi = coefs_.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int cmp = compare_rows(exps_.data() + mid * nvars_, e.data(), nvars_);
    if (cmp == 0) {
      coefs_[mid] = std::move(c);
      return;
    }
    if (cmp < 0) lo = mid + 1;
    else hi = mid;
  }
  exps_.insert(exps_.begin() + static_cast<std::ptrdiff_t>(lo * nvars_), e.begin(), e.end());
  coefs_.insert(coefs_.begin() + static_cast<std::ptrdiff_t>(lo), std::move(c));
}

uint64_t TaylorModel::monomial_bound(uint64_t nvars, uint64_t order) noexcept {
  // C(order + nvars, nvars) = C(order + nvars, order); use the smaller side.
  const uint64_t k = std::min(nvars, order);
  if (order > std::numeric_limits<uint64_t>::max() - nvars) return std::numeric_limits<uint64_t>::max();
  const uint64_t n = order + nvars;
  unsigned __int128 r = 1;
  for (uint64_t i = 1; i <= k; ++i) {
    r = r * (n - k + i) / i;
    if (r > std::numeric_limits<uint64_t>::max()) return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(r);
}

// ---------------------------------------------------------------------------
// Sums, negation, scaling

TaylorModel TaylorModel::add(const TaylorModel& b) const {
  TaylorModel out(nvars_, order_, prec_);
  const std::size_t n = nvars_;
  out.exps_.reserve((coefs_.size() + b.coefs_.size()) * n);
  out.coefs_.reserve(coefs_.size() + b.coefs_.size());
  std::size_t i = 0, j = 0;
  while (i < coefs_.size() || j < b.coefs_.size()) {
    int c;
    if (i == coefs_.size()) c = 1;
    else if (j == b.coefs_.size()) c = -1;
    else c = compare_rows(exps_.data() + i * n, b.exps_.data() + j * n, n);
    if (c < 0) {
      out.exps_.insert(out.exps_.end(), exps_.begin() + static_cast<std::ptrdiff_t>(i * n),
                       exps_.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
      out.coefs_.push_back(coefs_[i++]);
    } else if (c > 0) {
      out.exps_.insert(out.exps_.end(), b.exps_.begin() + static_cast<std::ptrdiff_t>(j * n),
                       b.exps_.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
      out.coefs_.push_back(b.coefs_[j++]);
    } else {
      out.exps_.insert(out.exps_.end(), exps_.begin() + static_cast<std::ptrdiff_t>(i * n),
                       exps_.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
      out.coefs_.emplace_back(std::max(coefs_[i].prec(), b.coefs_[j].prec())).assign_add(coefs_[i], b.coefs_[j]);
      ++i;
      ++j;
    }
  }
  out.remainder_.assign_add(remainder_, b.remainder_);
  validated::charge_work((out.coefs_.size() + 1) * (sum_work(prec_) + n));
  return out;
}

TaylorModel TaylorModel::neg() const {
  TaylorModel out = *this;
  for (ArbBall& c : out.coefs_) c.negate();
  out.remainder_.negate();
  validated::charge_work((out.coefs_.size() + 1) * (sum_work(prec_) + nvars_));
  return out;
}

TaylorModel TaylorModel::sub(const TaylorModel& b) const { return add(b.neg()); }

TaylorModel TaylorModel::add_constant(const ArbBall& c) const {
  TaylorModel out = *this;
  out.add_constant_in_place(c);
  validated::charge_work((out.coefs_.size() + 1) * (sum_work(prec_) + nvars_));
  return out;
}

void TaylorModel::add_constant_in_place(const ArbBall& c) {
  if (constant_term() != nullptr) {
    coefs_[0].assign_add(coefs_[0], c);
  } else {
    exps_.insert(exps_.begin(), nvars_, 0);
    coefs_.insert(coefs_.begin(), c);
  }
}

ArbBall& TaylorModel::slot(std::size_t k, uint32_t p) {
  if (k < coefs_.size()) {
    coefs_[k].reset(p);
    return coefs_[k];
  }
  return coefs_.emplace_back(p);
}

void TaylorModel::scale_into(TaylorModel& out, const TaylorModel& src, const ArbBall& c) {
  out.nvars_ = src.nvars_;
  out.order_ = src.order_;
  out.prec_ = src.prec_;
  out.exps_ = src.exps_;
  const std::size_t m = src.coefs_.size();
  out.coefs_.reserve(m);
  for (std::size_t k = 0; k < m; ++k) out.slot(k, src.prec_).assign_mul(src.coefs_[k], c);
  out.coefs_.erase(out.coefs_.begin() + static_cast<std::ptrdiff_t>(m), out.coefs_.end());
  out.remainder_.assign_mul(src.remainder_, c);
  validated::charge_work((m + 1) * (product_work(src.prec_) + src.nvars_));
}

TaylorModel TaylorModel::scale(const ArbBall& c) const {
  TaylorModel out(nvars_, order_, prec_);
  out.coefs_.reserve(coefs_.size());
  scale_into(out, *this, c);
  return out;
}

// ---------------------------------------------------------------------------
// Bounds

ArbBall TaylorModel::bound_polynomial() const {
  ArbBall out(prec_);
  bound_polynomial_into(out);
  return out;
}

void TaylorModel::bound_polynomial_into(ArbBall& out) const {
  IntervalSum s(prec_);
  const std::size_t n = nvars_;
  TempFloat lo(prec_), hi(prec_), mag(prec_);
  for (std::size_t k = 0; k < coefs_.size(); ++k) {
    const uint32_t* e = exps_.data() + k * n;
    bool all_zero = true, some_odd = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (e[i] != 0) all_zero = false;
      if (e[i] % 2 == 1) some_odd = true;
    }
    const ArbBall& c = coefs_[k];
    if (!c.is_finite()) {
      out.reset(prec_);
      mpfr_set_inf(out.mutable_rad().get(), 1);
      return;
    }
    if (some_odd) {
      // An upper bound of |c| over the ball.
      mpfr_abs(mag.get(), c.mid().get(), MPFR_RNDU);
      mpfr_add(mag.get(), mag.get(), c.rad().get(), MPFR_RNDU);
      s.add_symmetric(mag.get());
      continue;
    }
    mpfr_sub(lo.get(), c.mid().get(), c.rad().get(), MPFR_RNDD);
    mpfr_add(hi.get(), c.mid().get(), c.rad().get(), MPFR_RNDU);
    if (all_zero) s.add(lo.get(), hi.get());
    else s.add_hull_zero(lo.get(), hi.get());
  }
  s.ball_into(out);
  validated::charge_work((coefs_.size() + 1) * (sum_work(prec_) + n));
}

ArbBall TaylorModel::range() const { return bound_polynomial().add(remainder_); }

// ---------------------------------------------------------------------------
// Products

namespace {

// The double-precision radius path of a product. When every midpoint and
// radius of both operands is zero or of a moderate size (binary exponent in
// [-480, 480]) and the precision is at most 512 bits, the radius terms of
// the products (and the rounding errors of the midpoints) are summed in
// doubles: every term is then a normal double, each double operation errs by
// at most 2^-53 relatively, and the factor 1 + 2^-30 on every final sum covers
// the up to 2^22 operations a sum of the admitted model sizes can take. The
// midpoints stay in MPFR at the working precision. Otherwise the product
// runs in MPFR throughout (ProductKernel).
constexpr long kModerateExponent = 480;
constexpr uint32_t kFastMaxPrec = 512;
constexpr double kSafety = 1.0 + 0x1p-30;
constexpr double kShrink = 1.0 - 0x1p-50;
constexpr double kGrow = 1.0 + 0x1p-50;

bool moderate(const Float& f) {
  if (mpfr_zero_p(f.get())) return true;
  if (!mpfr_regular_p(f.get())) return false;
  const mpfr_exp_t e = mpfr_get_exp(f.get());
  return e >= -kModerateExponent && e <= kModerateExponent;
}

struct FastCoef {
  double mag_up;  // >= |mid|
  double mag_lo;  // <= |mid|
  double rad;     // >= rad
  int sign;       // of mid
};

// The truncation bounds of a dropped term c_a·c_b·t^e whose exponents are
// all even and positive: t^e ranges over [0, 1], so the term lies in the hull
// of 0 and the product, whose midpoint has the sign of sign_a·sign_b and whose
// magnitude lies in [mag_lo_a·mag_lo_b − E, mag_up_a·mag_up_b + E] (E the
// product's radius). Adds the part below 0 to `lo` and above 0 to `hi`.
inline void add_even_term_bounds(const FastCoef& ca, const FastCoef& cb, double E, double& lo, double& hi) {
  const int sign = ca.sign * cb.sign;
  const double up = ca.mag_up * cb.mag_up + E;
  const double low = ca.mag_lo * cb.mag_lo * kShrink - E * kGrow;  // <= |mid product| - E
  if (sign > 0) {
    hi += up;
    if (low < 0) lo += -low;
  } else if (sign < 0) {
    lo += up;
    if (low < 0) hi += -low;
  } else {
    lo += E;
    hi += E;
  }
}

static_assert(GMP_NUMB_BITS == 64 && sizeof(double) == 8);

// |x| rounded toward zero (down) and away from zero (up) to doubles, as
// mpfr_get_d gives them, read off the significand: x is zero or regular
// with a binary exponent in [-1000, 1000], where both are normal doubles
// (or zero). False for any other x.
bool abs_to_doubles(mpfr_srcptr x, double& down, double& up) {
  if (mpfr_zero_p(x)) {
    down = up = 0;
    return true;
  }
  if (!mpfr_regular_p(x)) return false;
  const mpfr_exp_t e = mpfr_get_exp(x);
  if (e < -1000 || e > 1000) return false;
  const auto* d = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  const std::size_t n = static_cast<std::size_t>((mpfr_get_prec(x) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  const mp_limb_t top = d[n - 1];  // its highest bit is set
  bool inexact = (top & 0x7ff) != 0;
  for (std::size_t i = 0; i + 1 < n && !inexact; ++i) inexact = d[i] != 0;
  // x = 0.1b...b * 2^e: the 53 leading bits are the double 1.b...b *
  // 2^(e - 1); the next double up is the next bit pattern.
  const uint64_t bits = (static_cast<uint64_t>(e + 1022) << 52) | ((top >> 11) & ((uint64_t{1} << 52) - 1));
  down = std::bit_cast<double>(bits);
  up = std::bit_cast<double>(bits + (inexact ? 1 : 0));
  return true;
}

// out = d, for a finite d >= 0, rounded up to out's precision (as
// mpfr_set_d with MPFR_RNDU); a normal d goes in exactly as its 53-bit
// integer significand times a power of two when out has 53 bits or more.
void set_double_up(mpfr_ptr out, double d) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const uint64_t biased = (bits >> 52) & 0x7ff;
  if (mpfr_get_prec(out) < 53 || biased == 0 || biased == 0x7ff || (bits >> 63) != 0) {
    mpfr_set_d(out, d, MPFR_RNDU);
    return;
  }
  const uint64_t mant = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  mpfr_set_ui_2exp(out, static_cast<unsigned long>(mant), static_cast<mpfr_exp_t>(biased) - 1075, MPFR_RNDN);
}

// mpfr_get_d(x, MPFR_RNDA) in absolute value.
double abs_up(mpfr_srcptr x) {
  double down, up;
  if (abs_to_doubles(x, down, up)) return up;
  return std::fabs(mpfr_get_d(x, MPFR_RNDA));
}

bool fast_coefs(const std::vector<ArbBall>& coefs, std::vector<FastCoef>& out) {
  out.clear();
  out.reserve(coefs.size());
  for (const ArbBall& c : coefs) {
    if (!moderate(c.mid()) || !moderate(c.rad())) return false;
    double lo, up, rad_lo, rad_up;
    abs_to_doubles(c.mid().get(), lo, up);  // moderate: within its range
    // mpfr_get_d(rad, MPFR_RNDU): up for a positive radius, down for a
    // negative one.
    abs_to_doubles(c.rad().get(), rad_lo, rad_up);
    const double rad = mpfr_sgn(c.rad().get()) < 0 ? -rad_lo : rad_up;
    out.push_back({up, lo, rad, mpfr_sgn(c.mid().get())});
  }
  return true;
}

// The working storage of a product, kept by each thread between products so
// that a product allocates nothing of its own beyond its result: the rank
// table, the exponent rows and degrees, the double parts of the fast path
// and the midpoint accumulators (MPFR floats over limbs held here, not
// allocated through GMP).
struct ProductScratch {
  std::vector<uint64_t> ranks;
  std::size_t ranks_n = SIZE_MAX;  // the shape the rank table holds
  uint64_t ranks_order = 0;
  std::vector<uint8_t> present;
  std::vector<uint32_t> rows;
  std::vector<uint64_t> deg_a, deg_b;
  std::vector<FastCoef> fa, fb;
  std::vector<double> rad;
  std::vector<uint32_t> e;
  std::vector<mp_limb_t> limbs;
  std::vector<__mpfr_struct> mids;
  bool busy = false;
};

// The calling thread's scratch, or `spare` when a product is already using
// it on this thread.
class ScratchLease {
 public:
  ScratchLease() {
    thread_local ProductScratch mine;
    if (!mine.busy) {
      s_ = &mine;
      mine.busy = true;
    } else {
      spare_.emplace();
      s_ = &*spare_;
    }
  }
  ~ScratchLease() {
    if (!spare_) s_->busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ProductScratch& operator*() const { return *s_; }

 private:
  ProductScratch* s_ = nullptr;
  std::optional<ProductScratch> spare_;
};

}  // namespace

TaylorModel TaylorModel::mul(const TaylorModel& b) const {
  TaylorModel out(nvars_, std::min(order_, b.order_), std::max(prec_, b.prec_));
  mul_into(out, *this, b);
  return out;
}

void TaylorModel::mul_into(TaylorModel& out, const TaylorModel& A, const TaylorModel& B, ArbBall* spare,
                           std::optional<ArbBall>* b_bound) {
  const uint64_t order = std::min(A.order_, B.order_);
  const uint32_t p = std::max(A.prec_, B.prec_);
  // A factor that is an exact-remainder constant scales the other (the same
  // products, without the bookkeeping of a full product).
  if (order == A.order_ && order == B.order_ && A.prec_ == B.prec_) {
    auto is_plain_constant = [](const TaylorModel& m) {
      return m.coefs_.size() == 1 && m.constant_term() != nullptr && m.remainder_.is_exact() &&
             mpfr_zero_p(m.remainder_.mid().get());
    };
    if (is_plain_constant(B)) {
      scale_into(out, A, B.coefs_[0]);
      return;
    }
    if (is_plain_constant(A)) {
      scale_into(out, B, A.coefs_[0]);
      out.nvars_ = A.nvars_;
      return;
    }
  }
  const std::size_t n = A.nvars_;
  out.nvars_ = A.nvars_;
  out.order_ = order;
  out.prec_ = p;
  out.exps_.clear();
  std::size_t filled = 0;  // coefficients of `out` written so far
  IntervalSum truncated(p);
  bool stopped = false;
  if (!A.coefs_.empty() && !B.coefs_.empty()) {
    ScratchLease lease;
    ProductScratch& S = *lease;
    const MonomialRanks ranks(n, order, S.ranks, S.ranks_n, S.ranks_order);
    const uint64_t dense = ranks.total();
    if (dense > uint64_t{1} << 22) panic("TaylorModel::mul: model too large (admit_model_size was not asked)");
    S.present.assign(dense, 0);
    S.rows.resize(dense * n);  // the exponent row of each dense slot, once filled
    S.deg_a.resize(A.coefs_.size());
    S.deg_b.resize(B.coefs_.size());
    for (std::size_t i = 0; i < A.coefs_.size(); ++i) S.deg_a[i] = total_degree(A.exps_.data() + i * n, n);
    for (std::size_t j = 0; j < B.coefs_.size(); ++j) S.deg_b[j] = total_degree(B.exps_.data() + j * n, n);
    const bool fast = p <= kFastMaxPrec && fast_coefs(A.coefs_, S.fa) && fast_coefs(B.coefs_, S.fb);
    std::optional<ProductKernel> slow;
    std::vector<Acc> acc;
    const std::size_t limbs_per = (mpfr_custom_get_size(p) + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
    if (fast) {
      S.rad.assign(dense, 0.0);
      S.limbs.resize(dense * limbs_per);
      S.mids.resize(dense);
    } else {
      slow.emplace(p);
      acc.resize(dense);
    }
    TempFloat prod(fast ? p : MPFR_PREC_MIN);
    // 2^-p (p <= kFastMaxPrec on the fast path): a product by it is ldexp by -p.
    const double ulp_scale = fast ? std::ldexp(1.0, -static_cast<int>(p)) : 0.0;
    double trunc_lo = 0, trunc_hi = 0;  // the truncated terms lie in [-trunc_lo, trunc_hi]
    S.e.resize(n);
    uint32_t* e = S.e.data();
    uint32_t since_poll = 0;
    // The products, counted per poll, and the passes over the dense slots.
    const uint64_t product_units = product_work(p) + n;
    validated::charge_work(dense);
    for (std::size_t i = 0; i < A.coefs_.size() && !stopped; ++i) {
      const uint32_t* ea = A.exps_.data() + i * n;
      for (std::size_t j = 0; j < B.coefs_.size(); ++j) {
        if (++since_poll == kPollEvery) {
          since_poll = 0;
          if (validated::charge_work(kPollEvery * product_units) || validated::poll_interrupt()) {
            stopped = true;
            break;
          }
        }
        const uint32_t* eb = B.exps_.data() + j * n;
        for (std::size_t k = 0; k < n; ++k) e[k] = ea[k] + eb[k];
        const bool kept = S.deg_a[i] + S.deg_b[j] <= order;
        if (!fast) {
          if (kept) {
            const uint64_t r = ranks.rank(e);
            if (!acc[r].present()) std::copy(e, e + n, S.rows.begin() + static_cast<std::ptrdiff_t>(r * n));
            S.present[r] = 1;
            slow->accumulate(acc[r], A.coefs_[i], B.coefs_[j]);
          } else {
            bool zero_or_odd = false;
            for (std::size_t k = 0; k < n; ++k) {
              if (e[k] == 0 || e[k] % 2 == 1) zero_or_odd = true;
            }
            slow->product_interval(A.coefs_[i], B.coefs_[j]);
            if (zero_or_odd) truncated.add_symmetric(slow->magnitude());
            else truncated.add_hull_zero(slow->lo(), slow->hi());
          }
          continue;
        }
        const FastCoef& ca = S.fa[i];
        const FastCoef& cb = S.fb[j];
        const double E = ca.mag_up * cb.rad + cb.mag_up * ca.rad + ca.rad * cb.rad;
        if (kept) {
          const uint64_t r = ranks.rank(e);
          mpfr_ptr mid = &S.mids[r];
          double err = 0;
          // Rounding to nearest errs by at most |result| 2^-p (plus the
          // smallest double for a result below the normal range).
          if (!S.present[r]) {
            S.present[r] = 1;
            std::copy(e, e + n, S.rows.begin() + static_cast<std::ptrdiff_t>(r * n));
            mpfr_custom_init_set(mid, MPFR_ZERO_KIND, 0, p, S.limbs.data() + r * limbs_per);
            if (mpfr_mul(mid, A.coefs_[i].mid().get(), B.coefs_[j].mid().get(), MPFR_RNDN) != 0) {
              err = abs_up(mid) * ulp_scale + 0x1p-1074;
            }
          } else {
            if (mpfr_mul(prod.get(), A.coefs_[i].mid().get(), B.coefs_[j].mid().get(), MPFR_RNDN) != 0) {
              err = abs_up(prod.get()) * ulp_scale + 0x1p-1074;
            }
            if (mpfr_add(mid, mid, prod.get(), MPFR_RNDN) != 0) {
              err += abs_up(mid) * ulp_scale + 0x1p-1074;
            }
          }
          S.rad[r] += E + err;
          continue;
        }
        bool zero_or_odd = false;
        for (std::size_t k = 0; k < n; ++k) {
          if (e[k] == 0 || e[k] % 2 == 1) zero_or_odd = true;
        }
        if (zero_or_odd) {
          const double m = (ca.mag_up + ca.rad) * (cb.mag_up + cb.rad);
          trunc_lo += m;
          trunc_hi += m;
          continue;
        }
        // Every exponent even and positive: the hull of 0 and the product.
        add_even_term_bounds(ca, cb, E, trunc_lo, trunc_hi);
      }
    }
    if (validated::charge_work(since_poll * product_units + dense)) stopped = true;
    std::size_t count = 0;
    for (uint64_t r = 0; r < dense; ++r) count += S.present[r];
    out.coefs_.reserve(count);
    out.exps_.reserve(count * n);
    for (uint64_t r = 0; r < dense; ++r) {
      if (!S.present[r]) continue;
      const uint32_t* row = S.rows.data() + r * n;
      if (n == 1) out.exps_.push_back(row[0]);
      else out.exps_.insert(out.exps_.end(), row, row + n);
      ArbBall& c = out.slot(filled++, p);
      if (fast) {
        mpfr_ptr radius = c.mutable_rad().get();
        set_double_up(radius, S.rad[r] * kSafety);
        if (is_number(&S.mids[r]) && is_number(radius)) {
          mpfr_set(c.mutable_mid().get(), &S.mids[r], MPFR_RNDN);
        } else {
          mpfr_set_zero(c.mutable_mid().get(), 1);
          mpfr_set_inf(radius, 1);
        }
      } else {
        c = slow->finish(acc[r]);
      }
    }
    if (!stopped && fast) {
      TempFloat l(p), h(p);
      mpfr_set_d(l.get(), -trunc_lo * kSafety, MPFR_RNDD);
      mpfr_set_d(h.get(), trunc_hi * kSafety, MPFR_RNDU);
      truncated.add(l.get(), h.get());
    }
  }
  out.coefs_.erase(out.coefs_.begin() + static_cast<std::ptrdiff_t>(filled), out.coefs_.end());
  if (stopped) {
    out.remainder_ = ArbBall::indeterminate(p);
    return;
  }
  // T + BA*RB + BB*RA + RA*RB; a zero remainder contributes nothing.
  truncated.ball_into(out.remainder_);
  const bool ra_zero = A.remainder_.is_exact() && mpfr_zero_p(A.remainder_.mid().get());
  const bool rb_zero = B.remainder_.is_exact() && mpfr_zero_p(B.remainder_.mid().get());
  if (ra_zero && rb_zero) return;
  std::optional<ArbBall> own;
  ArbBall& t = spare != nullptr ? *spare : own.emplace(p);
  if (!rb_zero) {
    A.bound_polynomial_into(t);
    t.assign_mul(t, B.remainder_);
    out.remainder_.assign_add(out.remainder_, t);
  }
  if (!ra_zero) {
    if (b_bound != nullptr) {
      // B's polynomial bound, kept by the caller across products with B.
      if (!*b_bound) b_bound->emplace(B.bound_polynomial());
      t.assign_mul(**b_bound, A.remainder_);
    } else {
      B.bound_polynomial_into(t);
      t.assign_mul(t, A.remainder_);
    }
    out.remainder_.assign_add(out.remainder_, t);
  }
  if (!ra_zero && !rb_zero) {
    t.assign_mul(A.remainder_, B.remainder_);
    out.remainder_.assign_add(out.remainder_, t);
  }
}

TaylorModel TaylorModel::pow_u32(uint32_t n) const {
  if (n == 0) return constant(ArbBall::exact_f64(1.0, prec_), nvars_, order_, prec_);
  if (n == 1) return *this;
  std::optional<TaylorModel> result;
  TaylorModel base = *this;
  uint32_t k = n;
  for (;;) {
    // The base is not needed after the last bit: it becomes the result.
    if (k & 1u) {
      if (result) result = result->mul(base);
      else if (k < 2) result = std::move(base);
      else result = base;
    }
    if (k < 2) break;
    base = base.mul(base);
    k >>= 1;
  }
  return std::move(*result);
}

bool TaylorModel::horner_step(const TaylorModel& t, ArbBall& spare, ArbBall& rem, std::optional<ArbBall>& t_bound) {
  const uint32_t p = prec_;
  if (nvars_ != 1 || t.nvars_ != 1 || order_ != t.order_ || prec_ != t.prec_ || p > kFastMaxPrec) return false;
  if (t.coefs_.size() != 2 || t.exps_[0] != 0 || t.exps_[1] != 1 || coefs_.empty()) return false;
  const std::size_t m = coefs_.size() - 1;
  const uint64_t n = order_;
  if (m > n) return false;
  for (std::size_t k = 0; k <= m; ++k) {
    if (exps_[k] != k) return false;
  }
  // A plain constant takes mul_into's scaling path.
  if (m == 0 && remainder_.is_exact() && mpfr_zero_p(remainder_.mid().get())) return false;
  ScratchLease lease;
  ProductScratch& S = *lease;
  if (!fast_coefs(coefs_, S.fa) || !fast_coefs(t.coefs_, S.fb)) return false;

  // The remainder first, from the old coefficients: T (the one truncated
  // term h_n t^(n+1), when h has full degree) + BA*RB + BB*RA + RA*RB.
  IntervalSum truncated(p);
  {
    double trunc_lo = 0, trunc_hi = 0;
    if (m == n) {
      const FastCoef& ca = S.fa[m];
      const FastCoef& cb = S.fb[1];
      const double E = ca.mag_up * cb.rad + cb.mag_up * ca.rad + ca.rad * cb.rad;
      if ((n + 1) % 2 == 1) {
        const double mag = (ca.mag_up + ca.rad) * (cb.mag_up + cb.rad);
        trunc_lo += mag;
        trunc_hi += mag;
      } else {
        add_even_term_bounds(ca, cb, E, trunc_lo, trunc_hi);
      }
    }
    TempFloat l(p), h(p);
    mpfr_set_d(l.get(), -trunc_lo * kSafety, MPFR_RNDD);
    mpfr_set_d(h.get(), trunc_hi * kSafety, MPFR_RNDU);
    truncated.add(l.get(), h.get());
  }
  truncated.ball_into(rem);
  const bool ra_zero = remainder_.is_exact() && mpfr_zero_p(remainder_.mid().get());
  const bool rb_zero = t.remainder_.is_exact() && mpfr_zero_p(t.remainder_.mid().get());
  if (!rb_zero) {
    bound_polynomial_into(spare);
    spare.assign_mul(spare, t.remainder_);
    rem.assign_add(rem, spare);
  }
  if (!ra_zero) {
    if (!t_bound) t_bound.emplace(t.bound_polynomial());
    spare.assign_mul(*t_bound, remainder_);
    rem.assign_add(rem, spare);
  }
  if (!ra_zero && !rb_zero) {
    spare.assign_mul(remainder_, t.remainder_);
    rem.assign_add(rem, spare);
  }

  // The kept products, slot by slot from the top, each written over the old
  // coefficient it replaces once no lower slot needs that coefficient: slot
  // r takes h_(r-1) t_1 and then h_r t_0, in mul_into's order.
  const std::size_t top = std::min<uint64_t>(m + 1, n);
  if (top > m) {
    coefs_.emplace_back(p);
    exps_.push_back(static_cast<uint32_t>(top));
  }
  const double ulp_scale = std::ldexp(1.0, -static_cast<int>(p));
  TempFloat mid(p), prod(p);
  for (std::size_t r = top + 1; r-- > 0;) {
    double rad = 0;
    bool first = true;
    auto term = [&](std::size_t i, std::size_t j) {
      const FastCoef& ca = S.fa[i];
      const FastCoef& cb = S.fb[j];
      const double E = ca.mag_up * cb.rad + cb.mag_up * ca.rad + ca.rad * cb.rad;
      double err = 0;
      if (first) {
        first = false;
        if (mpfr_mul(mid.get(), coefs_[i].mid().get(), t.coefs_[j].mid().get(), MPFR_RNDN) != 0) {
          err = abs_up(mid.get()) * ulp_scale + 0x1p-1074;
        }
      } else {
        if (mpfr_mul(prod.get(), coefs_[i].mid().get(), t.coefs_[j].mid().get(), MPFR_RNDN) != 0) {
          err = abs_up(prod.get()) * ulp_scale + 0x1p-1074;
        }
        if (mpfr_add(mid.get(), mid.get(), prod.get(), MPFR_RNDN) != 0) {
          err += abs_up(mid.get()) * ulp_scale + 0x1p-1074;
        }
      }
      rad += E + err;
    };
    if (r >= 1) term(r - 1, 1);
    if (r <= m) term(r, 0);
    ArbBall& c = coefs_[r];
    c.reset(p);
    mpfr_ptr radius = c.mutable_rad().get();
    set_double_up(radius, rad * kSafety);
    if (is_number(mid.get()) && is_number(radius)) {
      mpfr_set(c.mutable_mid().get(), mid.get(), MPFR_RNDN);
    } else {
      mpfr_set_zero(c.mutable_mid().get(), 1);
      mpfr_set_inf(radius, 1);
    }
  }
  // The new remainder takes the old one's place (the move swaps their
  // floats): the old one's storage is the caller's for the next step.
  remainder_ = std::move(rem);
  // Two products a slot and the remainder's few.
  validated::charge_work((2 * top + 6) * (product_work(p) + 1));
  return true;
}

TaylorModel TaylorModel::compose_univariate(std::span<const ArbBall> c, const Float& r) const {
  const uint64_t n = order_;
  if (c.size() < n + 1) panic("TaylorModel::compose_univariate: fewer coefficients than order + 1");
  TaylorModel h = constant(c[n], nvars_, n, prec_);
  // Each product is written over the storage of the model two steps back;
  // room for the coefficients is made once.
  TaylorModel next(nvars_, n, prec_);
  const std::size_t room = static_cast<std::size_t>(std::min<uint64_t>(monomial_bound(nvars_, n), 256));
  h.coefs_.reserve(room);
  next.coefs_.reserve(room);
  ArbBall spare(prec_), spare_remainder(prec_);
  std::optional<ArbBall> bound;  // of this model's polynomial, made when first needed
  // The rule's series coefficients, each a value of an elementary function.
  validated::charge_work(c.size() * function_work(prec_));
  for (uint64_t i = 0; i < n; ++i) {
    if (validated::poll_interrupt()) {
      h.remainder_ = ArbBall::indeterminate(prec_);
      return h;
    }
    if (!h.horner_step(*this, spare, spare_remainder, bound)) {
      mul_into(next, h, *this, &spare, &bound);
      std::swap(h, next);
    }
    if (validated::interrupted()) return h;
    h.add_constant_in_place(c[n - 1 - i]);
  }
  h.remainder_.assign_add(h.remainder_, ArbBall::symmetric(r, prec_));
  return h;
}

// ---------------------------------------------------------------------------
// The frame helpers

std::expected<void, ValidatedError> TaylorModel::check_finite(const char* label) const {
  if (!remainder_.is_finite()) return std::unexpected(ValidatedError::not_finite(label));
  for (const ArbBall& c : coefs_) {
    if (!c.is_finite()) return std::unexpected(ValidatedError::not_finite(label));
  }
  return {};
}

TaylorModel::Split TaylorModel::split_expansion_point() const {
  const ArbBall* k = constant_term();
  Float x0 = k != nullptr ? k->mid() : Float(prec_);
  ArbBall minus = ArbBall::from_float(x0, prec_).neg();
  TaylorModel centred = add_constant(minus);
  return {std::move(x0), std::move(centred)};
}

namespace taylor {

std::expected<void, ValidatedError> admit_model_size(uint64_t nvars, uint64_t order) {
  const uint64_t count = TaylorModel::monomial_bound(nvars, order);
  if (count <= kMaxModelMonomials) return {};
  const std::string shown =
      count == std::numeric_limits<uint64_t>::max() ? std::string("more than 2^64") : std::to_string(count);
  return std::unexpected(ValidatedError::invalid(
      fmt::format("a Taylor model of order {} in {} variables has up to {} monomials, more than the limit of {}; "
                  "lower the order or bound fewer variables at once",
                  order, nvars, shown, kMaxModelMonomials)));
}

std::expected<TaylorModel, ValidatedError> abs_rule(const TaylorModel& m) {
  const ArbBall e = m.range().padded();
  const Float lo = e.lower();
  const Float hi = e.upper();
  if (!mpfr_nan_p(lo.get()) && mpfr_sgn(lo.get()) >= 0) return m;
  if (!mpfr_nan_p(hi.get()) && mpfr_sgn(hi.get()) <= 0) return m.neg();
  return std::unexpected(ValidatedError::domain("abs over a box whose enclosure straddles zero is not smooth"));
}

namespace {

// The integral of integrate_normalized_1d in one pass, for a model whose
// balls all have working precision p <= kFastMaxPrec, midpoints of at most
// p bits and parts of moderate size: the midpoint, the sum of
// 2 mid_k / (k + 1) and 2 mid(R) rounded to nearest at p bits, and the
// radius, the sum of 2 rad_k / (k + 1), 2 rad(R) and every rounding error of
// the midpoints (at most |result| 2^-p each), rounded up at p + 32 bits and
// once more to p bits at the end. The ball operations (2 c_k, / (k + 1), +,
// each padded by (|mid| + rad) 2^(2-p)) give a radius no smaller: each of
// their paddings is at least four times the rounding error it stands for
// here. None for any other model.
std::optional<ArbBall> integrate_1d_fast(const TaylorModel& m) {
  const uint32_t p = m.prec();
  if (p > kFastMaxPrec) return std::nullopt;
  auto admitted = [p](const ArbBall& b) {
    return b.prec() == p && mpfr_get_prec(b.mid().get()) <= static_cast<mpfr_prec_t>(p) && moderate(b.mid()) &&
           moderate(b.rad()) && mpfr_sgn(b.rad().get()) >= 0;
  };
  if (!admitted(m.remainder())) return std::nullopt;
  for (std::size_t k = 0; k < m.size(); ++k) {
    if (!admitted(m.coefficient(k))) return std::nullopt;
  }
  const mpfr_prec_t wide = static_cast<mpfr_prec_t>(p) + 32;
  TempFloat sum(p), q(p), rad(wide), t(wide), err(p);
  // rad += |x| 2^-p, rounded up (x has p bits: |x| is exact, the shift too
  // unless it underflows, where rounding up keeps it a bound).
  auto add_error = [&](mpfr_srcptr x) {
    mpfr_abs(err.get(), x, MPFR_RNDU);
    mpfr_div_2ui(err.get(), err.get(), p, MPFR_RNDU);
    mpfr_add(rad.get(), rad.get(), err.get(), MPFR_RNDU);
  };
  auto add_term = [&](const ArbBall& c, uint32_t divisor) {
    mpfr_mul_2ui(q.get(), c.mid().get(), 1, MPFR_RNDN);  // exact: at most p bits, moderate
    mpfr_mul_2ui(t.get(), c.rad().get(), 1, MPFR_RNDU);
    if (divisor != 1) {
      if (mpfr_div_ui(q.get(), q.get(), divisor, MPFR_RNDN) != 0) add_error(q.get());
      mpfr_div_ui(t.get(), t.get(), divisor, MPFR_RNDU);
    }
    mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
    if (mpfr_add(sum.get(), sum.get(), q.get(), MPFR_RNDN) != 0) add_error(sum.get());
  };
  for (std::size_t k = 0; k < m.size(); ++k) {
    const uint32_t d = m.exponents(k)[0];
    if (d % 2 != 0) continue;
    add_term(m.coefficient(k), d + 1);
  }
  add_term(m.remainder(), 1);
  ArbBall out(p);
  mpfr_set(out.mutable_rad().get(), rad.get(), MPFR_RNDU);
  if (!is_number(sum.get()) || !is_number(out.rad())) return ArbBall::indeterminate(p);
  mpfr_set(out.mutable_mid().get(), sum.get(), MPFR_RNDN);
  return out;
}

}  // namespace

std::expected<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& m) {
  if (m.nvars() != 1) {
    return std::unexpected(ValidatedError::invalid("integrate_normalized_1d requires a univariate Taylor model"));
  }
  if (auto fast = integrate_1d_fast(m)) return std::move(*fast);
  const uint32_t p = m.prec();
  std::expected<ArbBall, ValidatedError> s(std::in_place, ArbBall::exact_f64(0.0, p));
  const ArbBall two = ArbBall::exact_f64(2.0, p);
  ArbBall q(p), den(p);
  for (std::size_t k = 0; k < m.size(); ++k) {
    const uint32_t d = m.exponents(k)[0];
    if (d % 2 != 0) continue;
    // den is exact(d + 1 rounded to p bits).
    den.reset(p);
    mpfr_set_ui(den.mutable_mid().get(), static_cast<unsigned long>(d) + 1, MPFR_RNDN);
    q.assign_mul(two, m.coefficient(k));
    if (!q.assign_div(q, den)) {
      return std::unexpected(ArbBall::division_refusal());
    }
    s->assign_add(*s, q);
  }
  q.assign_mul(two, m.remainder());
  s->assign_add(*s, q);
  return s;
}

const Float& min_float(const Float& x, const std::optional<Float>& y) {
  if (y && mpfr_less_p(y->get(), x.get())) return *y;
  return x;
}

void bessel_values(int64_t first, uint32_t count, const Float& x0, uint32_t point_prec, uint32_t prec,
                   std::vector<ArbBall>& out) {
  Float x(point_prec);
  mpfr_set(x.get(), x0.get(), MPFR_RNDN);
  Float v(static_cast<mpfr_prec_t>(prec) + 32);
  for (uint32_t i = 0; i < count; ++i) {
    mpfr_jn(v.get(), static_cast<long>(first + i), x.get(), MPFR_RNDN);
    out.push_back(ArbBall::from_float(v, prec));
  }
}

}  // namespace taylor

}  // namespace tessaryn

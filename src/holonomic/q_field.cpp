/*
 * Exact arithmetic in a tower: rational functions in q, fractions in N = q^n over them, then
 * polynomials and fractions in K = q^k over those. Fraction operations build a raw numerator and
 * denominator and pass them through normalize, which calls gcd, exact_div and finally div_rem,
 * where most stops are detected. An empty optional can mean an exponent out of range, a pole, a
 * zero divisor or a stop. The reason for a stopped division is left in a per-thread record. Once
 * the field meter has halted, several routines answer zero instead of failing, so a caller must
 * look at the stop state before believing a zero.
 */
#include "holonomic/q_field.h"

#include <algorithm>

namespace tessaryn::qfield {
namespace {

// The range is symmetric, so an accepted exponent can be negated without overflow; n_power and
// monomial rely on that.
bool dense_ok(int64_t e) { return e >= -kMaxDenseExponent && e <= kMaxDenseExponent; }

// a * b when it fits and stays within the dense limit.
std::optional<int64_t> checked_exponent(int64_t a, int64_t b) {
  int64_t r = 0;
  // The overflow test comes first because r holds a wrapped value when the product does not fit.
  if (__builtin_mul_overflow(a, b, &r) || !dense_ok(r)) return std::nullopt;
  return r;
}

QnkFrac frac_of(RatFn c) { return QnkFrac::from_const(std::move(c)); }

// The refusal that halted the field meter (poly::FieldMeter::halted): the
// computation's first one. The meter halts on its own budget refusal, which
// it recorded on the thread as it halted, or on a refusal already pending
// there; either way one is pending, and the poll answers it without
// checking the budget again.
std::optional<budget::BudgetError> halting_refusal() {
  if (std::optional<budget::BudgetError> own = poly::FieldMeter::budget_stop()) budget::record_refusal(*own);
  if (budget::CheckResult pending = budget::poll(); !pending) return pending.error();
  return std::nullopt;
}

}  // namespace

// --- Q(q) as RatFn ----------------------------------------------------------------

RatFn one_minus_x_pow(int64_t a) { return RatFn::sub(RatFn::one(), RatFn::x_pow(a), ratfn::metered); }

// Folds a budget stop into the refused value; a caller that must tell the two apart uses
// q_pochhammer_or_stop.
QPochhammerValue q_pochhammer(int64_t c, int64_t d, int64_t n) {
  auto v = q_pochhammer_or_stop(c, d, n);
  if (!v) return QPochhammerValue::refused();
  return std::move(*v);
}

// Multiplies the factors one at a time; a negative n builds the product of the |n| factors below c
// and inverts it at the end. With c = 1, d = 1, n = 3 the result is (1 - x)(1 - x^2)(1 - x^3);
// with c = 3, d = 1, n = -2 it is 1 / ((1 - x^2)(1 - x)).
std::expected<QPochhammerValue, budget::BudgetError> q_pochhammer_or_stop(int64_t c, int64_t d, int64_t n) {
  if (n == 0) return QPochhammerValue::of(RatFn::one());
  // Checked before n is negated below, so the negation cannot overflow.
  if (n > kMaxPochhammerLength || n < -kMaxPochhammerLength) return QPochhammerValue::refused();
  const bool reciprocal = n < 0;
  const int64_t count = reciprocal ? -n : n;
  RatFn acc = RatFn::one();
  for (int64_t i = 0; i < count; ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // Factor i is 1 - x^(c + d i), or 1 - x^(c - d (i + 1)) for n < 0.
    int64_t step = 0, e = 0;
    // The index starts at 1 for a negative length, because the factor at c itself belongs only to
    // the positive products.
    const int64_t j = reciprocal ? i + 1 : i;
    if (__builtin_mul_overflow(d, j, &step)) return QPochhammerValue::refused();
    if (reciprocal ? __builtin_sub_overflow(c, step, &e) : __builtin_add_overflow(c, step, &e))
      return QPochhammerValue::refused();
    // The factor 1 - x^0 is zero, which settles the whole result: zero as a product, a pole as a
    // reciprocal. For c = -2, d = 1, n = 5 this happens at i = 2.
    if (e == 0) return reciprocal ? QPochhammerValue::pole() : QPochhammerValue::of(RatFn::zero());
    // A denser power than the field represents would not fit in memory.
    if (e > kMaxDenseExponent || e < -kMaxDenseExponent) return QPochhammerValue::refused();
    acc = RatFn::mul(acc, one_minus_x_pow(e), ratfn::metered);
  }
  if (!reciprocal) return QPochhammerValue::of(std::move(acc));
  // No factor is zero, so the product is not and its reciprocal exists.
  return QPochhammerValue::of(RatFn::from_num_den(std::move(acc.den), std::move(acc.num)));
}

// One record per thread, returned by reference. It keeps its contents until they are overwritten
// or reset, so a reader must clear it before the computation whose stop it wants to see.
QFieldStop& q_field_stop() {
  thread_local QFieldStop stop;
  return stop;
}

// Both records are cleared together: a size stop left pending in the meter would make the next
// div_rem that enters its loop give up at once.
void QStopRecordsScope::reset() {
  q_field_stop() = {};
  poly::FieldMeter::pending().reset();
}

// --- Q(q)(N) -----------------------------------------------------------------------

std::size_t q_size(const QnkFrac& f) {
  std::size_t s = 0;
  for (const QnkPoly* p : {&f.num, &f.den})
    for (const RatFn& c : p->coeffs) s += c.num.size() + c.den.size();
  return s;
}

std::optional<RatFn> q_pow(int64_t e) {
  if (!dense_ok(e)) return std::nullopt;
  return RatFn::x_pow(e);
}

// The power is stored densely, with |a| zeros below the leading one, which is why the exponent is
// bounded first. For a = 3 the coefficients are 0, 0, 0, 1; for a = -3 the same polynomial is
// inverted.
std::optional<QnkFrac> n_power(int64_t a) {
  if (!dense_ok(a)) return std::nullopt;
  const uint64_t m = a < 0 ? static_cast<uint64_t>(-a) : static_cast<uint64_t>(a);
  QnkPoly p;
  p.coeffs.assign(m + 1, RatFn::zero());
  p.coeffs.back() = RatFn::one();
  QnkFrac f = QnkFrac::from_poly(std::move(p));
  if (a >= 0) return f;
  return recip(f);
}

// Replaces q^n by q^(n+s): the coefficient of N^i gains the factor q^(s*i), so s = 2 multiplies
// the N^3 coefficient by q^6. An empty result means an exponent out of range, while a halted meter
// yields an engaged zero polynomial.
std::optional<QnkPoly> shift_qn(const QnkPoly& p, int64_t s) {
  if (s == 0) return p;
  QnkPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    auto e = checked_exponent(s, static_cast<int64_t>(i));
    if (!e) return std::nullopt;
    if (poly::FieldMeter::halted()) return QnkPoly{};
    out.coeffs.push_back(i == 0 ? p.coeffs[i] : RatFn::mul(p.coeffs[i], RatFn::x_pow(*e), ratfn::metered));
  }
  return QnkPoly::trim(std::move(out));
}

std::optional<QnkFrac> shift_qn(const QnkFrac& f, int64_t s) {
  if (s == 0) return f;
  auto n = shift_qn(f.num, s);
  auto d = n ? shift_qn(f.den, s) : std::nullopt;
  if (!d) return std::nullopt;
  return QnkFrac::normalize(QnkFrac{std::move(*n), std::move(*d)});
}

// Substitutes N = q^a and sums the terms. Zero coefficients are skipped before the exponent check,
// so a large power that is not really present cannot cause a refusal.
std::optional<RatFn> eval_qn(const QnkPoly& p, int64_t a) {
  RatFn acc = RatFn::zero();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    auto e = checked_exponent(a, static_cast<int64_t>(i));
    if (!e) return std::nullopt;
    if (poly::FieldMeter::halted()) return RatFn::zero();
    acc = RatFn::add(acc, RatFn::mul(p.coeffs[i], RatFn::x_pow(*e), ratfn::metered), ratfn::metered);
  }
  return acc;
}

// The denominator goes first, so a pole is found before the numerator is evaluated. A meter that
// halts inside the denominator's loop also ends here, since the evaluation then answers zero.
std::optional<RatFn> eval_qn(const QnkFrac& f, int64_t a) {
  auto d = eval_qn(f.den, a);
  if (!d || d->is_zero()) return std::nullopt;
  auto n = eval_qn(f.num, a);
  if (!n) return std::nullopt;
  return RatFn::div(*n, *d, ratfn::metered);
}

QnkFrac neg(const QnkFrac& f) { return QnkFrac::sub(QnkFrac::zero(), f); }

// Swapping the parts can leave an unnormalised denominator, hence the normalisation. Zero has no
// reciprocal.
std::optional<QnkFrac> recip(const QnkFrac& f) {
  if (f.is_zero()) return std::nullopt;
  return QnkFrac::normalize(QnkFrac{f.den, f.num});
}

// --- QqnkPoly ----------------------------------------------------------------------

QqnkPoly QqnkPoly::one() { return QqnkPoly{{QnkFrac::one()}}; }

// The zero polynomial is the empty coefficient list, not a list holding one zero.
QqnkPoly QqnkPoly::constant(QnkFrac c) {
  if (c.is_zero()) return {};
  return QqnkPoly{{std::move(c)}};
}

QqnkPoly QqnkPoly::trim(QqnkPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

// Accepts untrimmed input, as deg does, so a list of zeros counts as zero just like the empty
// list.
bool QqnkPoly::is_zero() const {
  return std::all_of(coeffs.begin(), coeffs.end(), [](const QnkFrac& c) { return c.is_zero(); });
}

// Zero has degree -1, below every divisor's degree, which lets the division loop end on a zero
// remainder.
int64_t QqnkPoly::deg() const {
  for (std::size_t i = coeffs.size(); i-- > 0;)
    if (!coeffs[i].is_zero()) return static_cast<int64_t>(i);
  return -1;
}

QnkFrac QqnkPoly::leading_coeff() const {
  const int64_t d = deg();
  return d < 0 ? QnkFrac::zero() : coeffs[static_cast<std::size_t>(d)];
}

QnkFrac QqnkPoly::coeff(std::size_t i) const { return i < coeffs.size() ? coeffs[i] : QnkFrac::zero(); }

// The size of the largest single coefficient, not the total; div_rem compares it with the limit on
// field elements.
std::size_t QqnkPoly::size() const {
  std::size_t s = 0;
  for (const QnkFrac& c : coeffs) s = std::max(s, q_size(c));
  return s;
}

QqnkPoly QqnkPoly::add(const QqnkPoly& a, const QqnkPoly& b) {
  QqnkPoly out;
  const std::size_t m = std::max(a.coeffs.size(), b.coeffs.size());
  out.coeffs.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (i >= a.coeffs.size()) out.coeffs.push_back(b.coeffs[i]);
    else if (i >= b.coeffs.size()) out.coeffs.push_back(a.coeffs[i]);
    else out.coeffs.push_back(QnkFrac::add(a.coeffs[i], b.coeffs[i]));
  }
  // Leading terms may cancel, so the sum is trimmed.
  return trim(std::move(out));
}

QqnkPoly QqnkPoly::neg(const QqnkPoly& p) {
  QqnkPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QnkFrac& c : p.coeffs) out.coeffs.push_back(qfield::neg(c));
  return trim(std::move(out));
}

QqnkPoly QqnkPoly::sub(const QqnkPoly& a, const QqnkPoly& b) { return add(a, neg(b)); }

QqnkPoly QqnkPoly::mul(const QqnkPoly& a, const QqnkPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  // Trimming makes each list length its degree plus one. Neither list is empty after the zero test
  // above, so the length computed below cannot wrap.
  const QqnkPoly x = trim(a), y = trim(b);
  QqnkPoly out;
  out.coeffs.assign(x.coeffs.size() + y.coeffs.size() - 1, QnkFrac::zero());
  for (std::size_t i = 0; i < x.coeffs.size(); ++i) {
    if (x.coeffs[i].is_zero()) continue;
    // A product of large operands polls the budget per row; on a stop the
    // value is abandoned (zero) and the refusal stays pending, which every
    // caller's stop check turns into the stopped error.
    if (auto s = budget::poll(); !s) {
      // Keeps the first recorded refusal if several products are abandoned in a row.
      if (!q_field_stop().budget) q_field_stop().budget = s.error();
      return {};
    }
    for (std::size_t j = 0; j < y.coeffs.size(); ++j) {
      if (y.coeffs[j].is_zero()) continue;
      out.coeffs[i + j] = QnkFrac::add(out.coeffs[i + j], QnkFrac::mul(x.coeffs[i], y.coeffs[j]));
    }
  }
  return trim(std::move(out));
}

QqnkPoly QqnkPoly::scale(const QqnkPoly& p, const QnkFrac& c) {
  if (c.is_zero()) return {};
  QqnkPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QnkFrac& x : p.coeffs) out.coeffs.push_back(QnkFrac::mul(x, c));
  return trim(std::move(out));
}

QqnkPoly QqnkPoly::monic(const QqnkPoly& p) {
  if (p.is_zero()) return trim(p);
  auto r = recip(p.leading_coeff());
  if (!r) return trim(p);
  return scale(p, *r);
}

// Long division by the trimmed divisor d, keeping a = quot * d + rem after each pass. For K^2 - 1
// by K - 1 the first pass has shift 1 and leaves K - 1, the second has shift 0 and leaves 0,
// giving the quotient K + 1. An empty result means a zero divisor or a stop; for stops inside the
// loop the thread's record says which.
std::optional<std::pair<QqnkPoly, QqnkPoly>> QqnkPoly::div_rem(const QqnkPoly& a, const QqnkPoly& b) {
  const QqnkPoly d = trim(b);
  if (d.is_zero()) return std::nullopt;
  auto inv = recip(d.leading_coeff());
  if (!inv) return std::nullopt;
  const int64_t db = d.deg();
  QqnkPoly quot, rem = trim(a);
  while (rem.deg() >= db) {
    if (auto c = budget::check(); !c) {
      q_field_stop().budget = c.error();
      return std::nullopt;
    }
    // Tested before the pending size record, so that a budget halt is reported as a budget stop
    // and not as a size stop.
    if (poly::FieldMeter::halted()) {
      q_field_stop().budget = halting_refusal();
      return std::nullopt;
    }
    if (poly::FieldMeter::pending() || (poly::FieldMeter::is_on() && !poly::FieldMeter::tick(0))) {
      q_field_stop().size = rem.size();
      return std::nullopt;
    }
    // Coefficients of the remainder can swell from pass to pass even though its degree falls, so
    // their size is checked on each one.
    if (const std::size_t s = rem.size(); s > kMaxFieldElementTerms) {
      q_field_stop().size = s;
      return std::nullopt;
    }
    const std::size_t shift = static_cast<std::size_t>(rem.deg() - db);
    const QnkFrac t = QnkFrac::mul(rem.leading_coeff(), *inv);
    if (quot.coeffs.size() <= shift) quot.coeffs.resize(shift + 1, QnkFrac::zero());
    quot.coeffs[shift] = QnkFrac::add(quot.coeffs[shift], t);
    // Saved before the updates, because deg() would give a different answer once the leading term
    // has cancelled.
    const std::size_t top = static_cast<std::size_t>(rem.deg());
    // The first update needs no budget check of its own, as the one at the top of the loop has
    // just run.
    for (std::size_t i = 0; i < d.coeffs.size(); ++i) {
      if (d.coeffs[i].is_zero()) continue;
      // Each coefficient update is a product and a difference in Q(q)(q^n),
      // which can be long: the budget is polled before every one.
      if (i != 0) {
        if (auto c = budget::check(); !c) {
          q_field_stop().budget = c.error();
          return std::nullopt;
        }
      }
      rem.coeffs[i + shift] = QnkFrac::sub(rem.coeffs[i + shift], QnkFrac::mul(t, d.coeffs[i]));
    }
    // Storing the zero explicitly makes the degree fall on every pass, whatever the subtraction
    // produced, so the loop must end.
    rem.coeffs[top] = QnkFrac::zero();  // exact cancellation of the leading term
    rem = trim(std::move(rem));
  }
  return std::pair{trim(std::move(quot)), std::move(rem)};
}

// Empty both when a remainder is left and when the division was stopped; only the stop records
// tell these apart.
std::optional<QqnkPoly> QqnkPoly::exact_div(const QqnkPoly& a, const QqnkPoly& b) {
  auto qr = div_rem(a, b);
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

// Euclid's algorithm, made monic at the end so that the answer does not depend on the operands'
// scaling. If one operand is zero the result is the other made monic, and two zeros give zero.
QqnkPoly QqnkPoly::gcd(const QqnkPoly& a0, const QqnkPoly& b0) {
  QqnkPoly a = trim(a0), b = trim(b0);
  if (a.is_zero() && b.is_zero()) return {};
  while (!b.is_zero()) {
    auto qr = div_rem(a, b);
    // On a stopped division the answer is 1, which divides everything: normalize then cancels
    // nothing and the fraction keeps its value.
    if (!qr) return one();
    a = std::move(b);
    b = std::move(qr->second);
  }
  return monic(a);
}

QqnkPoly QqnkPoly::lcm(const QqnkPoly& a, const QqnkPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QqnkPoly prod = mul(a, b);
  // If the exact division fails, the plain product is returned. It is still a common multiple,
  // though perhaps not the least one.
  if (auto q = exact_div(prod, gcd(a, b))) return std::move(*q);
  return prod;
}

// Replaces q^k by q^(k+s), scaling the K^i coefficient by q^(s*i). The constant term never
// changes, so it is copied without a multiplication.
std::optional<QqnkPoly> QqnkPoly::shift_k(const QqnkPoly& p, int64_t s) {
  if (s == 0) return trim(p);
  QqnkPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    auto e = checked_exponent(s, static_cast<int64_t>(i));
    if (!e) return std::nullopt;
    if (poly::FieldMeter::halted()) return QqnkPoly{};
    out.coeffs.push_back(i == 0 ? p.coeffs[i] : QnkFrac::mul(p.coeffs[i], frac_of(RatFn::x_pow(*e))));
  }
  return trim(std::move(out));
}

// Shifts n inside each coefficient and leaves the powers of K alone; one coefficient out of range
// refuses the whole polynomial.
std::optional<QqnkPoly> QqnkPoly::shift_n(const QqnkPoly& p, int64_t s) {
  if (s == 0) return trim(p);
  QqnkPoly out;
  out.coeffs.reserve(p.coeffs.size());
  for (const QnkFrac& c : p.coeffs) {
    auto x = shift_qn(c, s);
    if (!x) return std::nullopt;
    out.coeffs.push_back(std::move(*x));
  }
  return trim(std::move(out));
}

// Substitutes N = q^a and K = q^b, so b = 2 turns K^3 into q^6. A pole in any single nonzero
// coefficient makes the result empty, even if the poles of several terms would cancel in the sum.
std::optional<RatFn> QqnkPoly::eval(const QqnkPoly& p, int64_t a, int64_t b) {
  RatFn acc = RatFn::zero();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    if (poly::FieldMeter::halted()) return RatFn::zero();
    auto c = eval_qn(p.coeffs[i], a);
    auto e = checked_exponent(b, static_cast<int64_t>(i));
    if (!c || !e) return std::nullopt;
    acc = RatFn::add(acc, RatFn::mul(*c, RatFn::x_pow(*e), ratfn::metered), ratfn::metered);
  }
  return acc;
}

// --- QqnkFrac ----------------------------------------------------------------------

QqnkFrac QqnkFrac::zero() { return QqnkFrac{{}, QqnkPoly::one()}; }
QqnkFrac QqnkFrac::one() { return QqnkFrac{QqnkPoly::one(), QqnkPoly::one()}; }
QqnkFrac QqnkFrac::from_poly(QqnkPoly p) { return normalize(QqnkFrac{std::move(p), QqnkPoly::one()}); }
QqnkFrac QqnkFrac::from_coeff(QnkFrac c) { return from_poly(QqnkPoly::constant(std::move(c))); }

// Builds q^c * N^a * K^b, that is q^(c + a*n + b*k). For a = 1, b = -2, c = 3 the result has
// numerator q^3 * N and denominator K^2.
std::optional<QqnkFrac> QqnkFrac::monomial(int64_t a, int64_t b, int64_t c) {
  auto qc = q_pow(c);
  auto na = qc ? n_power(a) : std::nullopt;
  if (!na || !dense_ok(b)) return std::nullopt;
  QqnkFrac out = from_coeff(QnkFrac::mul(frac_of(std::move(*qc)), *na));
  if (b == 0) return out;
  const uint64_t m = b < 0 ? static_cast<uint64_t>(-b) : static_cast<uint64_t>(b);
  QqnkPoly kp;
  kp.coeffs.assign(m + 1, QnkFrac::zero());
  kp.coeffs.back() = QnkFrac::one();
  QqnkFrac kf = from_poly(std::move(kp));
  if (b < 0) {
    auto r = recip(kf);
    if (!r) return std::nullopt;
    kf = std::move(*r);
  }
  return mul(out, kf);
}

// Brings a fraction to its standard form: common factors in K cancelled and the denominator monic,
// with zero stored as 0/1. The equal-denominator shortcut in add profits from this form.
QqnkFrac QqnkFrac::normalize(QqnkFrac x) {
  // After a budget stop the value is abandoned: zero, which also keeps a
  // fraction built from abandoned parts valid.
  if (poly::FieldMeter::halted()) return zero();
  x.num = QqnkPoly::trim(std::move(x.num));
  x.den = QqnkPoly::trim(std::move(x.den));
  if (x.num.is_zero()) return zero();
  // There is no leading coefficient to invert here, so the fraction goes back with only its parts
  // trimmed.
  if (x.den.is_zero()) return x;
  // If either part is constant in K, no common factor of positive degree can exist, and the costly
  // gcd is skipped.
  if (x.num.deg() >= 1 && x.den.deg() >= 1) {
    QqnkPoly g = QqnkPoly::gcd(x.num, x.den);
    if (g.deg() >= 1) {
      auto n = QqnkPoly::exact_div(x.num, g);
      auto d = n ? QqnkPoly::exact_div(x.den, g) : std::nullopt;
      // Both quotients are installed or neither, because replacing just one part would change the
      // value.
      if (n && d) {
        x.num = std::move(*n);
        x.den = std::move(*d);
      }
    }
  }
  // Dividing both parts by the leading coefficient fixes the remaining freedom of scale: 3/(2K)
  // becomes (3/2)/K.
  const QnkFrac l = x.den.leading_coeff();
  if (auto r = qfield::recip(l)) {
    x.num = QqnkPoly::scale(x.num, *r);
    x.den = QqnkPoly::scale(x.den, *r);
  }
  // Tested again because the meter may have halted during the gcd or the scaling, leaving
  // abandoned parts.
  if (poly::FieldMeter::halted()) return zero();
  return x;
}

QqnkFrac QqnkFrac::add(const QqnkFrac& a, const QqnkFrac& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  // With a shared denominator only the numerators are added, which avoids squaring the denominator
  // and then cancelling it again.
  if (a.den == b.den) return normalize(QqnkFrac{QqnkPoly::add(a.num, b.num), a.den});
  return normalize(QqnkFrac{QqnkPoly::add(QqnkPoly::mul(a.num, b.den), QqnkPoly::mul(b.num, a.den)),
                            QqnkPoly::mul(a.den, b.den)});
}

QqnkFrac QqnkFrac::sub(const QqnkFrac& a, const QqnkFrac& b) {
  // The negated fraction needs no normalisation, since its denominator is unchanged.
  return add(a, QqnkFrac{QqnkPoly::neg(b.num), b.den});
}

QqnkFrac QqnkFrac::mul(const QqnkFrac& a, const QqnkFrac& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  return normalize(QqnkFrac{QqnkPoly::mul(a.num, b.num), QqnkPoly::mul(a.den, b.den)});
}

std::optional<QqnkFrac> QqnkFrac::recip(const QqnkFrac& a) {
  if (a.is_zero()) return std::nullopt;
  return normalize(QqnkFrac{a.den, a.num});
}

std::optional<QqnkFrac> QqnkFrac::div(const QqnkFrac& a, const QqnkFrac& b) {
  auto r = recip(b);
  if (!r) return std::nullopt;
  return mul(a, *r);
}

// Empty for a negative power of zero and for a budget stop alike; pow_or_stop separates them.
std::optional<QqnkFrac> QqnkFrac::pow(const QqnkFrac& a, int64_t e) {
  auto p = pow_or_stop(a, e);
  if (!p) return std::nullopt;
  return std::move(*p);
}

// Multiplies repeatedly, polling the budget before each product. For e = -3 the base is inverted
// once and multiplied twice. Exponent 0 gives 1 for every base, zero included.
std::expected<std::optional<QqnkFrac>, budget::BudgetError> QqnkFrac::pow_or_stop(const QqnkFrac& a, int64_t e) {
  if (e == 0) return one();
  QqnkFrac base = a;
  if (e < 0) {
    auto r = recip(a);
    if (!r) return std::nullopt;
    base = std::move(*r);
  }
  // Negating in unsigned arithmetic keeps the magnitude right even for the smallest int64_t, whose
  // negation does not fit.
  const uint64_t m = e < 0 ? 0 - static_cast<uint64_t>(e) : static_cast<uint64_t>(e);
  QqnkFrac acc = base;
  for (uint64_t i = 1; i < m; ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    acc = mul(acc, base);
  }
  return acc;
}

std::optional<QqnkFrac> QqnkFrac::shift_k(const QqnkFrac& a, int64_t s) {
  auto n = QqnkPoly::shift_k(a.num, s);
  auto d = n ? QqnkPoly::shift_k(a.den, s) : std::nullopt;
  if (!d) return std::nullopt;
  // A shift can spoil the monic denominator: K + 1 shifted by 1 becomes q*K + 1, which
  // normalisation turns into K + 1/q while scaling the numerator to match.
  return normalize(QqnkFrac{std::move(*n), std::move(*d)});
}

std::optional<QqnkFrac> QqnkFrac::shift_n(const QqnkFrac& a, int64_t s) {
  auto n = QqnkPoly::shift_n(a.num, s);
  auto d = n ? QqnkPoly::shift_n(a.den, s) : std::nullopt;
  if (!d) return std::nullopt;
  return normalize(QqnkFrac{std::move(*n), std::move(*d)});
}

// Evaluates at n = i, k = j. The result is empty at a pole of the stored form, and also when the
// denominator comes back as zero from a halted meter.
std::optional<RatFn> QqnkFrac::eval(const QqnkFrac& a, int64_t i, int64_t j) {
  auto d = QqnkPoly::eval(a.den, i, j);
  if (!d || d->is_zero()) return std::nullopt;
  auto n = QqnkPoly::eval(a.num, i, j);
  if (!n) return std::nullopt;
  return RatFn::div(*n, *d, ratfn::metered);
}

// Computes r * f for each fraction, in input order, and requires a polynomial each time, so r must
// be a multiple of every reduced denominator. With r = K^2 - 1 and f = 1/(K - 1) the entry is K +
// 1. One failed or stopped division discards the whole list.
std::optional<std::vector<QqnkPoly>> clear_q_denominators_by(const QqnkPoly& r, std::span<const QqnkFrac> fs) {
  std::vector<QqnkPoly> out;
  out.reserve(fs.size());
  for (const QqnkFrac& f : fs) {
    auto q = QqnkPoly::exact_div(QqnkPoly::mul(r, f.num), f.den);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

}  // namespace tessaryn::qfield

/*
 * Implements exact arithmetic on dense coefficient vectors in k whose entries are rational
 * functions of n, and on fractions of such polynomials. Fraction operations multiply out
 * numerators and denominators and hand the raw pair to normalize, which moves both through
 * to_integer_form, takes the gcd over the integers and comes back through from_int_bipoly. The
 * field meter is shared state behind it all: loops consult it before using the next value, because
 * an abandoned zero looks just like a real one. A caller therefore has to check for a stop before
 * trusting a result.
 */
#include "holonomic/qnk.h"

#include <algorithm>

#include "poly/ratunipoly.h"

namespace tessaryn::qfield {

namespace {

// The rationals stored in all of p's coefficients: the size behind the work
// reported to the field meter.
uint64_t terms(std::span<const RatUniPoly> p) {
  uint64_t s = 0;
  for (const RatUniPoly& v : p) s += v.size();
  return s;
}

}  // namespace

// --- QnkPoly -----------------------------------------------------------------------

QnkPoly QnkPoly::constant(RatFn c) {
  // Zero becomes the empty vector rather than [0], so the result is already trimmed.
  if (c.is_zero()) return {};
  QnkPoly p;
  p.coeffs.push_back(std::move(c));
  return p;
}

QnkPoly QnkPoly::one() { return constant(RatFn::one()); }

QnkPoly QnkPoly::k() {
  QnkPoly p;
  p.coeffs.push_back(RatFn::zero());
  p.coeffs.push_back(RatFn::one());
  return p;
}

bool QnkPoly::is_zero() const {
  return std::all_of(coeffs.begin(), coeffs.end(), [](const RatFn& c) { return c.is_zero(); });
}

int64_t QnkPoly::deg_k() const {
  // The test runs before the decrement, so the unsigned index visits size - 1 down to 0 and stops
  // without wrapping.
  for (std::size_t i = coeffs.size(); i-- > 0;)
    if (!coeffs[i].is_zero()) return static_cast<int64_t>(i);
  return -1;
}

RatFn QnkPoly::coeff(std::size_t i) const { return i < coeffs.size() ? coeffs[i] : RatFn::zero(); }

RatFn QnkPoly::leading_coeff() const {
  // Going through deg_k instead of taking the last entry keeps this right for untrimmed vectors
  // with zeros at the top.
  const int64_t d = deg_k();
  return d < 0 ? RatFn::zero() : coeffs[static_cast<std::size_t>(d)];
}

QnkPoly QnkPoly::trim(QnkPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

QnkPoly QnkPoly::add(const QnkPoly& a, const QnkPoly& b) {
  if (poly::FieldMeter::halted()) return {};
  QnkPoly r;
  const std::size_t n = std::max(a.coeffs.size(), b.coeffs.size());
  r.coeffs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Past the end of the shorter operand the coefficient is copied, which avoids a metered
    // addition with zero.
    if (i >= a.coeffs.size()) r.coeffs.push_back(b.coeffs[i]);
    else if (i >= b.coeffs.size()) r.coeffs.push_back(a.coeffs[i]);
    else r.coeffs.push_back(RatFn::add(a.coeffs[i], b.coeffs[i], ratfn::metered));
  }
  // Top coefficients can cancel: (k + 1) + (-k) leaves [1, 0], trimmed to [1].
  return trim(std::move(r));
}

// Negation turns no non-zero coefficient into zero, so trimmed input gives trimmed output without
// another trim.
QnkPoly QnkPoly::neg(const QnkPoly& p) {
  QnkPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const RatFn& c : p.coeffs) r.coeffs.push_back(RatFn::neg(c));
  return r;
}

QnkPoly QnkPoly::sub(const QnkPoly& a, const QnkPoly& b) { return add(a, neg(b)); }

QnkPoly QnkPoly::mul(const QnkPoly& a, const QnkPoly& b) {
  // Besides saving work, this guards the size below: two empty vectors would give 0 + 0 - 1, which
  // wraps in unsigned arithmetic.
  if (a.is_zero() || b.is_zero()) return {};
  QnkPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, RatFn::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    // The products and sums in ℚ(n) report their own work; a stop met in
    // them ends the product here.
    if (poly::FieldMeter::halted()) return {};
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      r.coeffs[i + j] =
          RatFn::add(r.coeffs[i + j], RatFn::mul(a.coeffs[i], b.coeffs[j], ratfn::metered), ratfn::metered);
    }
  }
  return trim(std::move(r));
}

QnkPoly QnkPoly::scale(const QnkPoly& p, const RatFn& c) {
  if (c.is_zero() || poly::FieldMeter::halted()) return {};
  QnkPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const RatFn& x : p.coeffs) r.coeffs.push_back(RatFn::mul(x, c, ratfn::metered));
  return trim(std::move(r));
}

QnkPoly QnkPoly::monic(const QnkPoly& p) {
  // The inverse of the leading coefficient is built by swapping its numerator and denominator, so
  // zero has to be turned away first.
  const RatFn lc = p.leading_coeff();
  if (lc.is_zero()) return p;
  return scale(p, RatFn::from_num_den(lc.den, lc.num));
}

std::optional<std::pair<QnkPoly, QnkPoly>> QnkPoly::div_rem(const QnkPoly& a, const QnkPoly& b) {
  const int64_t db = b.deg_k();
  if (db < 0) return std::nullopt;
  const RatFn lcb = b.leading_coeff();
  // The inverse of b's leading coefficient, computed once for all steps. It exists because db >= 0
  // means that coefficient is non-zero.
  const RatFn beta = RatFn::from_num_den(lcb.den, lcb.num);
  QnkPoly r = trim(a);
  QnkPoly q;
  // Degree 5 by degree 2 needs 5 - 2 + 1 = 4 quotient slots. When the dividend has the lower
  // degree the clamp gives none, and the whole dividend is the remainder.
  q.coeffs.assign(static_cast<std::size_t>(std::max<int64_t>(r.deg_k() - db + 1, 0)), RatFn::zero());
  while (!r.coeffs.empty() && r.deg_k() >= db) {
    // Each step cancels the leading coefficient exactly; abandoned values
    // after a stop would not, so the division ends at once.
    if (poly::FieldMeter::halted()) return std::nullopt;
    // For (k^2 + 1) / (k + 1) the first step has shift 1 and t = 1, leaving -k + 1; the second has
    // shift 0 and t = -1, leaving 2. The quotient is k - 1 and the remainder 2.
    const std::size_t shift = static_cast<std::size_t>(r.deg_k() - db);
    const RatFn t = RatFn::mul(r.leading_coeff(), beta, ratfn::metered);
    q.coeffs[shift] = RatFn::add(q.coeffs[shift], t, ratfn::metered);
    QnkPoly term;
    term.coeffs.assign(shift, RatFn::zero());
    for (std::size_t j = 0; j <= static_cast<std::size_t>(db); ++j)
      term.coeffs.push_back(RatFn::mul(b.coeffs[j], t, ratfn::metered));
    r = sub(r, term);  // the leading coefficient cancels exactly
  }
  return std::make_pair(trim(std::move(q)), std::move(r));
}

std::optional<QnkPoly> QnkPoly::exact_div(const QnkPoly& a, const QnkPoly& b) {
  auto qr = div_rem(a, b);
  // A zero divisor, a stopped division and a non-zero remainder all come back as the same absent
  // result, so the caller can't tell them apart.
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

// Clears denominators in two stages, first the polynomials in n (L), then the rationals inside
// them (D), and then takes out the integer content C. For p = (2/3)k + 4/n, L = n gives the
// coefficients [4, (2/3)n]; D = 3 gives [12, 2n]; C = 2 leaves P = nk + 6 and c = C/D = 2/3.
std::tuple<poly::IntBiPoly, RatUniPoly, Rational> QnkPoly::to_integer_form(const QnkPoly& p) {
  const Rational one(1, 1);
  // Stands for zero, but L and c stay non-zero because normalize uses them as divisors.
  const auto abandoned = [&] {
    return std::tuple<poly::IntBiPoly, RatUniPoly, Rational>{poly::IntBiPoly{}, RatUniPoly{one}, one};
  };
  RatUniPoly L{one};
  for (const RatFn& c : p.coeffs) {
    if (c.is_zero()) continue;
    if (qgcd::degree(c.den) >= 1) {
      // The gcd with the lcm so far, a product and a division by the gcd.
      if (!poly::FieldMeter::work(3 * (L.size() + 1) * c.den.size())) return abandoned();
      const RatUniPoly g = qgcd::gcd(L, c.den);
      // Only the part of the denominator that L lacks is multiplied in: after n, the denominator
      // n(n + 1) has gcd n with L and contributes n + 1.
      L = qgcd::mul(L, qgcd::div_rem(c.den, g).first);
    }
  }
  std::vector<RatUniPoly> P;
  P.reserve(p.coeffs.size());
  for (const RatFn& c : p.coeffs) {
    if (c.is_zero()) {
      // An empty entry holds the place of a zero coefficient, so that positions in P still match
      // powers of k.
      P.emplace_back();
      continue;
    }
    const RatUniPoly d = c.den.empty() ? RatUniPoly{one} : c.den;
    if (!poly::FieldMeter::work(L.size() * d.size() + c.num.size() * L.size())) return abandoned();
    // L is a multiple of every denominator here, so the division is exact and its remainder can be
    // ignored.
    RatUniPoly v = qgcd::mul(c.num, qgcd::div_rem(L, d).first);
    qgcd::trim(v);
    P.push_back(std::move(v));
  }
  // An lcm, then a quotient and a product, for every rational; a gcd and a
  // quotient for every integer.
  if (!poly::FieldMeter::work(5 * terms(P))) return abandoned();
  Integer D(1);
  for (const RatUniPoly& v : P)
    for (const Rational& x : v)
      if (!x.is_integer()) mpz_lcm(D.get(), D.get(), x.den_ptr());
  poly::IntBiPoly out;
  out.reserve(P.size());
  for (const RatUniPoly& v : P) {
    poly::IntPoly w(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].is_zero()) continue;
      // Exact division is allowed because D is a multiple of this denominator; it must come before
      // the product with the numerator.
      mpz_divexact(w[i].get(), D.get(), v[i].den_ptr());
      mpz_mul(w[i].get(), w[i].get(), v[i].num_ptr());
    }
    out.push_back(poly::IntPolyOps::trim(std::move(w)));
  }
  out = poly::IntBiPolyOps::trim(std::move(out));
  // Starts at zero, and gcd(0, x) = |x|, so the first non-zero entry sets it. The content is never
  // negative, which leaves the sign of p in P.
  Integer C;
  for (const poly::IntPoly& w : out) {
    for (const Integer& x : w) {
      mpz_gcd(C.get(), C.get(), x.get());
      if (C.is_one()) break;
    }
    if (C.is_one()) break;
  }
  // Only the zero polynomial leaves C at zero; 1 keeps the returned factor non-zero.
  if (C.is_zero()) C = Integer(1);
  if (!C.is_one()) {
    for (poly::IntPoly& w : out)
      for (Integer& x : w) mpz_divexact(x.get(), x.get(), C.get());
    out = poly::IntBiPolyOps::trim(std::move(out));
  }
  return {std::move(out), std::move(L), Rational(C, D)};
}

// The result isn't trimmed here; gcd and normalize pass it to trim or scale.
QnkPoly QnkPoly::from_int_bipoly(const poly::IntBiPoly& p) {
  uint64_t n = 0;
  for (const poly::IntPoly& c : p) n += c.size();
  if (!poly::FieldMeter::work(n)) return {};
  QnkPoly r;
  r.coeffs.reserve(p.size());
  for (const poly::IntPoly& c : p) {
    RatUniPoly v;
    v.reserve(c.size());
    for (const Integer& x : c) v.emplace_back(x);
    r.coeffs.push_back(RatFn::from_poly(std::move(v)));
  }
  return r;
}

QnkPoly QnkPoly::shift_k(const QnkPoly& p, int64_t s) {
  if (s == 0 || p.is_zero()) return trim(p);
  QnkPoly lambda;
  lambda.coeffs.push_back(RatFn::from_const(Rational(static_cast<long>(s), 1L)));
  lambda.coeffs.push_back(RatFn::one());
  // Horner's scheme in k + s from the top coefficient down.
  const QnkPoly t = trim(p);
  // p is non-zero, so t has a last entry and that entry is non-zero. For k^2 and s = 3 the
  // accumulator runs 1, k + 3, k^2 + 6k + 9.
  QnkPoly acc = constant(t.coeffs.back());
  for (std::size_t i = t.coeffs.size() - 1; i-- > 0;) {
    if (poly::FieldMeter::halted()) return {};
    acc = add(mul(acc, lambda), constant(t.coeffs[i]));
  }
  return trim(std::move(acc));
}

QnkPoly QnkPoly::shift_n(const QnkPoly& p, int64_t s) {
  if (s == 0) return p;
  QnkPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const RatFn& c : p.coeffs) {
    if (poly::FieldMeter::halted()) return {};
    r.coeffs.push_back(RatFn::shift(c, s));
  }
  return trim(std::move(r));
}

RatFn QnkPoly::eval_k(const QnkPoly& p, const RatFn& q) {
  const int64_t d = p.deg_k();
  if (d < 0) return RatFn::zero();
  // Starting at the true degree skips any zero entries above it in an untrimmed p.
  RatFn acc = p.coeffs[static_cast<std::size_t>(d)];
  for (int64_t i = d; i-- > 0;) {
    if (poly::FieldMeter::halted()) return RatFn::zero();
    acc = RatFn::add(RatFn::mul(acc, q, ratfn::metered), p.coeffs[static_cast<std::size_t>(i)], ratfn::metered);
  }
  return acc;
}

std::optional<std::vector<Rational>> QnkPoly::specialize_n(const QnkPoly& p, uint64_t n0) {
  const int64_t d = p.deg_k();
  const Rational at{Integer(static_cast<unsigned long>(n0)), Integer(1)};
  std::vector<Rational> out;
  bool any = false;
  for (int64_t i = 0; i <= d; ++i) {
    auto v = RatFn::eval_at(p.coeffs[static_cast<std::size_t>(i)], at);
    if (!v) return std::nullopt;
    any = any || !v->is_zero();
    out.push_back(std::move(*v));
  }
  // The length follows the degree before substitution, so the result may end in zeros: (n - 2)k +
  // 1 at n0 = 2 gives [1, 0]. The zero polynomial never sets the flag and is absent too.
  if (!any) return std::nullopt;
  return out;
}

QnkPoly QnkPoly::gcd(const QnkPoly& a_in, const QnkPoly& b_in) {
  const QnkPoly a = trim(a_in), b = trim(b_in);
  if (a.is_zero() && b.is_zero()) return {};
  if (a.is_zero()) return monic(b);
  if (b.is_zero()) return monic(a);
  // A non-zero constant in k is a unit of ℚ(n)[k], so the gcd is 1 without any integer work.
  if (a.deg_k() == 0 || b.deg_k() == 0 || poly::FieldMeter::halted()) return one();
  // The L and c parts of the integer forms are dropped because they are units over ℚ(n) and can't
  // change the gcd in k.
  const poly::IntBiPoly G = poly::IntBiPolyOps::gcd(std::get<0>(to_integer_form(a)), std::get<0>(to_integer_form(b)));
  // Two or more entries mean positive degree in k. A common factor in n alone counts as 1.
  if (G.size() >= 2 && !poly::FieldMeter::halted()) return monic(trim(from_int_bipoly(G)));
  return one();
}

QnkPoly QnkPoly::lcm(const QnkPoly& a, const QnkPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  QnkPoly p = mul(a, b);
  // For k(k + 1) and k the product k^2(k + 1) over the gcd k gives k(k + 1). The result isn't made
  // monic.
  if (auto q = exact_div(p, gcd(a, b))) return std::move(*q);
  return p;
}

// --- QnkFrac -----------------------------------------------------------------------

QnkFrac QnkFrac::zero() { return {QnkPoly{}, QnkPoly::one()}; }
QnkFrac QnkFrac::one() { return {QnkPoly::one(), QnkPoly::one()}; }
QnkFrac QnkFrac::from_poly(QnkPoly p) { return normalize({std::move(p), QnkPoly::one()}); }
QnkFrac QnkFrac::from_const(RatFn c) { return from_poly(QnkPoly::constant(std::move(c))); }

QnkFrac QnkFrac::normalize(QnkFrac x) {
  // After a budget stop the value is abandoned: zero, which is also what
  // keeps a fraction built from abandoned parts valid.
  if (x.num.is_zero() || poly::FieldMeter::halted()) return zero();
  if (x.den.is_zero()) return x;
  x.num = QnkPoly::trim(std::move(x.num));
  x.den = QnkPoly::trim(std::move(x.den));
  // If either side is constant in k, the two can share only factors from ℚ(n), and the monic step
  // below absorbs those.
  if (x.num.deg_k() >= 1 && x.den.deg_k() >= 1) {
    auto [PN, LN, cN] = QnkPoly::to_integer_form(x.num);
    auto [PD, LD, cD] = QnkPoly::to_integer_form(x.den);
    const poly::IntBiPoly G = poly::IntBiPolyOps::gcd(PN, PD);
    if (poly::FieldMeter::halted()) return zero();
    if (G.size() >= 2) {
      auto QN = poly::IntBiPolyOps::exact_div(PN, G);
      auto QD = poly::IntBiPolyOps::exact_div(PD, G);
      if (QN && QD) {
        // With num = cN PN / LN and den = cD PD / LD, the fraction is (cN / cD)(LD / LN) times PN
        // / PD. F is that outer factor, put on the numerator. For (k/2) / (k/n) it is (1/2)n, and
        // both quotients are 1.
        const RatFn F =
            RatFn::mul(RatFn::from_const(cN / cD), RatFn::normalize({std::move(LD), std::move(LN)}), ratfn::metered);
        x.num = QnkPoly::scale(QnkPoly::from_int_bipoly(*QN), F);
        x.den = QnkPoly::trim(QnkPoly::from_int_bipoly(*QD));
      } else if (!poly::FieldMeter::pending()) {
        // The division over Q(n) runs on coefficients that a refused meter
        // no longer reduces, and can grow without bound: after a refusal the
        // fraction stays unreduced (still correct) instead.
        const QnkPoly gamma = QnkPoly::trim(QnkPoly::from_int_bipoly(G));
        auto n = QnkPoly::exact_div(x.num, gamma);
        auto d = QnkPoly::exact_div(x.den, gamma);
        // Both quotients are needed before either side is replaced, since dividing only one would
        // change the value.
        if (n && d) {
          x.num = std::move(*n);
          x.den = std::move(*d);
        }
      }
    }
  }
  // Scaling both sides by the same inverse keeps the value and makes the denominator monic, so
  // that equal reduced fractions compare equal member by member.
  const RatFn lc = x.den.leading_coeff();
  if (!lc.is_zero()) {
    const RatFn r = RatFn::from_num_den(lc.den, lc.num);
    x.num = QnkPoly::scale(x.num, r);
    x.den = QnkPoly::scale(x.den, r);
  }
  // A stop during the scaling can leave a zero denominator; returning 0/[1] keeps the fraction
  // valid.
  if (poly::FieldMeter::halted()) return zero();
  return x;
}

QnkFrac QnkFrac::add(const QnkFrac& a, const QnkFrac& b) {
  // The denominator is the plain product, not the lcm, and normalize removes the surplus: 1/k +
  // 1/k becomes 2k / k^2 and then 2/k.
  return normalize({QnkPoly::add(QnkPoly::mul(a.num, b.den), QnkPoly::mul(b.num, a.den)), QnkPoly::mul(a.den, b.den)});
}

QnkFrac QnkFrac::sub(const QnkFrac& a, const QnkFrac& b) { return add(a, {QnkPoly::neg(b.num), b.den}); }

QnkFrac QnkFrac::mul(const QnkFrac& a, const QnkFrac& b) {
  return normalize({QnkPoly::mul(a.num, b.num), QnkPoly::mul(a.den, b.den)});
}

std::optional<QnkFrac> QnkFrac::div(const QnkFrac& a, const QnkFrac& b) {
  // The numerator of b becomes a denominator in the next step, so it must not be zero.
  if (b.num.is_zero()) return std::nullopt;
  const QnkFrac v = normalize({b.den, b.num});
  return normalize({QnkPoly::mul(a.num, v.num), QnkPoly::mul(a.den, v.den)});
}

std::optional<QnkFrac> QnkFrac::pow(const QnkFrac& x, int32_t e) {
  if (e == 0) return one();
  QnkFrac base;
  // Held in 64 bits so that negating the smallest int32_t doesn't overflow.
  int64_t m = e;
  if (e < 0) {
    if (x.num.is_zero()) return std::nullopt;
    base = normalize({x.den, x.num});
    m = -m;
  } else {
    base = x;
  }
  QnkFrac acc = one();
  for (int64_t i = 0; i < m; ++i) {
    if (poly::FieldMeter::halted()) return zero();
    acc = normalize({QnkPoly::mul(acc.num, base.num), QnkPoly::mul(acc.den, base.den)});
  }
  return acc;
}

QnkFrac QnkFrac::shift_k(const QnkFrac& x, int64_t s) {
  // If the meter stops in either shift, normalize returns 0/[1], so a half-shifted pair never
  // leaves here.
  return normalize({QnkPoly::shift_k(x.num, s), QnkPoly::shift_k(x.den, s)});
}

QnkFrac QnkFrac::shift_n(const QnkFrac& x, int64_t s) {
  return normalize({QnkPoly::shift_n(x.num, s), QnkPoly::shift_n(x.den, s)});
}

std::optional<std::vector<QnkPoly>> QnkFrac::clear_denominators(std::span<const QnkFrac> fs, const QnkPoly& P) {
  std::vector<QnkPoly> out;
  out.reserve(fs.size());
  for (const QnkFrac& f : fs) {
    // Multiplying by P first lets f.den divide the product as a whole: P = k(k + 1) and f = 3/k
    // give 3(k + 1).
    auto q = QnkPoly::exact_div(QnkPoly::mul(P, f.num), f.den);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

std::vector<QnkFrac> QnkFrac::times_x_pow_each(std::span<const QnkFrac> fs, int64_t j0, int64_t s) {
  std::vector<QnkFrac> out;
  out.reserve(fs.size());
  for (std::size_t i = 0; i < fs.size(); ++i) {
    // With j0 = 1 and s = 2, the entries at positions 0, 1 and 2 are multiplied by n^2, n^4 and
    // n^6.
    const int64_t t = (j0 + static_cast<int64_t>(i)) * s;
    const QnkFrac X = from_poly(QnkPoly::constant(RatFn::x_pow(t)));
    out.push_back(normalize({QnkPoly::mul(fs[i].num, X.num), QnkPoly::mul(fs[i].den, X.den)}));
  }
  return out;
}

std::vector<QnkPoly> QnkFrac::times_to_poly_each(std::span<const QnkFrac> fs, const QnkFrac& m) {
  std::vector<QnkPoly> out;
  out.reserve(fs.size());
  for (const QnkFrac& f : fs) {
    QnkFrac y = normalize({QnkPoly::mul(f.num, m.num), QnkPoly::mul(f.den, m.den)});
    if (y.den.deg_k() == 0) {
      const RatFn c = y.den.leading_coeff();
      out.push_back(QnkPoly::scale(y.num, RatFn::from_num_den(c.den, c.num)));
    } else {
      // The denominator is dropped here, so the entry equals f * m only up to that factor.
      out.push_back(std::move(y.num));
    }
  }
  return out;
}

}  // namespace tessaryn::qfield

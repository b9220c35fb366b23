/*
 * Adds, multiplies, inverts, shifts and evaluates fractions of two rational polynomials, and
 * converts them from and to expressions. The canonical mode forms charged products and then
 * divides out the gcd, the metered mode cancels common factors around smaller products, and the
 * plain mode forms the straight products and normalises them. Functions ending in _or_stop report
 * a budget refusal as an error, where their plain counterparts fold it into an ordinary value or
 * an empty answer. The field meter is state shared by these operations: once it refuses work,
 * several of them answer zero, so a zero is conclusive only if the meter was not halted.
 * Converting an expression combines operands bottom-up and does not reduce the fraction.
 */
#include "poly/ratfn.h"

#include <algorithm>
#include <utility>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpq_bridge.h"
#include "kernel/walk.h"
#include "poly/int_gcd.h"

namespace tessaryn {

using poly::FieldMeter;

namespace {

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

// Expects a trimmed polynomial: [1, 0] also has the value one but fails the size test.
bool is_monic_one(const RatUniPoly& p) { return p.size() == 1 && p[0] == one_q(); }

// The argument must be non-zero, since mpq_inv divides by zero otherwise; callers pass the leading
// coefficient of a trimmed, non-empty polynomial.
Rational reciprocal(const Rational& c) {
  Rational r;
  mpq_inv(r.get(), c.get());
  return r;
}

// The work of the products of two polynomials, in coefficient products
// (FieldMeter::work).
uint64_t product_work(std::size_t a, std::size_t b) { return static_cast<uint64_t>(a) * b; }

// The refusal of a budget stop that halted the field meter; nothing while
// it runs (or is off).
std::optional<budget::BudgetError> meter_stop() { return FieldMeter::budget_stop(); }

// A charged product: with `answer_stop`, the budget's refusal when the
// charge stops the run; without, mul_charged's placeholder then (the
// refusal recorded).
std::expected<RatUniPoly, budget::BudgetError> charged_mul(std::span<const Rational> a, std::span<const Rational> b,
                                                           bool answer_stop) {
  // Only this branch can produce an error. Callers that pass false rely on that when they
  // dereference the result unchecked.
  if (answer_stop) return qgcd::mul_charged_or_stop(a, b);
  return qgcd::mul_charged(a, b);
}

// A charged quotient: with `answer_stop`, the budget's refusal when the
// charge stops the run; without, the exact quotient (the refusal recorded).
std::expected<RatUniPoly, budget::BudgetError> charged_quo(std::span<const Rational> a, std::span<const Rational> b,
                                                           bool answer_stop) {
  if (!answer_stop) return qgcd::quo_charged(a, b);
  auto qr = qgcd::div_rem_charged_or_stop(a, b);
  if (!qr) return std::unexpected(qr.error());
  return std::move(qr->first);
}

// Divides out the gcd and then makes the denominator monic. For (2x^2 - 2)/(2x + 2) with g = x + 1
// the quotients are 2x - 2 and 2, and scaling by 1/2 leaves (x - 1)/1. A constant factor in g
// would do no harm, as both parts are divided by it.
std::expected<RatFn, budget::BudgetError> make_impl(RatUniPoly num, RatUniPoly den, bool answer_stop) {
  num = qgcd::trimmed(std::move(num));
  den = qgcd::trimmed(std::move(den));
  // Tested before the numerator, so 0/0 panics here, whereas normalize_impl answers zero for it.
  if (den.empty()) panic("RatFn: zero denominator");
  if (num.empty()) return RatFn{};
  const RatUniPoly g = qgcd::gcd(num, den);
  auto qn = charged_quo(num, g, answer_stop);
  if (!qn) return std::unexpected(qn.error());
  auto qd = charged_quo(den, g, answer_stop);
  if (!qd) return std::unexpected(qd.error());
  num = std::move(*qn);
  den = std::move(*qd);
  if (!(den.back() == Rational(1, 1))) {
    const Rational inv = Rational(1, 1) / den.back();
    num = qgcd::scale(num, inv);
    den = qgcd::scale(den, inv);
  }
  return RatFn{std::move(num), std::move(den)};
}

// normalize; the meter's refusal when a budget stop halted it before the
// gcd (the plain form answers zero then).
std::expected<RatFn, budget::BudgetError> normalize_impl(RatFn f) {
  qgcd::trim(f.num);
  if (f.num.empty()) return RatFn::zero();
  qgcd::trim(f.den);
  // The gcd and the two divisions by it.
  if (!FieldMeter::work(product_work(f.num.size() + f.den.size(), std::min(f.num.size(), f.den.size()) + 1))) {
    // A halted meter is an error only when a budget stop is behind it; any other halt falls
    // through to zero.
    if (std::optional<budget::BudgetError> stop = meter_stop()) return std::unexpected(std::move(*stop));
    return RatFn::zero();
  }
  const RatUniPoly g = qgcd::gcd(f.num, f.den);
  // A gcd of one needs no division, which saves two passes over the coefficients for a fraction
  // already in lowest terms.
  if (!g.empty() && !is_monic_one(g)) {
    if (auto q = qgcd::exact_div(f.num, g)) f.num = std::move(*q);
    if (auto q = qgcd::exact_div(f.den, g)) f.den = std::move(*q);
  }
  // An empty denominator is passed on rather than rejected; testing for it first keeps back() from
  // being read on an empty vector.
  if (!f.den.empty() && f.den.back() != one_q()) {
    // Computed before the loops because the second one overwrites the leading coefficient it is
    // taken from.
    const Rational inv = reciprocal(f.den.back());
    for (Rational& c : f.num) c *= inv;
    for (Rational& c : f.den) c *= inv;
  }
  return f;
}

}  // namespace

// --- construction -------------------------------------------------------------------

RatFn RatFn::zero() { return {RatUniPoly{}, RatUniPoly{one_q()}}; }
RatFn RatFn::one() { return {RatUniPoly{one_q()}, RatUniPoly{one_q()}}; }

RatFn RatFn::from_i64(int64_t n) { return make(RatUniPoly{Rational(Integer(static_cast<long>(n)))}, qgcd::one()); }

RatFn RatFn::from_const(Rational c) {
  // Zero has to be stored as an empty numerator; the line below would store it as [0], which is
  // not trimmed.
  if (c.is_zero()) return zero();
  return {RatUniPoly{std::move(c)}, RatUniPoly{one_q()}};
}

// Takes p as it stands, without trimming it. from_poly_normalized is the form for coefficients
// that may end in zeros.
RatFn RatFn::from_poly(RatUniPoly p) { return {std::move(p), RatUniPoly{one_q()}}; }

RatFn RatFn::from_poly_normalized(RatUniPoly p) { return normalize(from_poly(std::move(p))); }

// Makes the denominator monic but looks for no common factor: (2x + 2)/(4x + 4) becomes (x/2 +
// 1/2)/(x + 1). The metered arithmetic uses it after doing its own cancelling.
RatFn RatFn::from_num_den(RatUniPoly num, RatUniPoly den) {
  qgcd::trim(num);
  if (num.empty()) return zero();
  qgcd::trim(den);
  // A zero denominator is handed back unchanged, so callers must exclude it beforehand; div and
  // pow_or_stop do so by testing the operand for zero before they swap its parts.
  if (den.empty()) return {std::move(num), std::move(den)};
  if (den.back() == one_q()) return {std::move(num), std::move(den)};
  // A refused charge answers zero, which the caller can tell from a true zero only by asking the
  // meter.
  if (!FieldMeter::work(num.size() + den.size())) return zero();
  const Rational inv = reciprocal(den.back());
  for (Rational& c : num) c *= inv;
  for (Rational& c : den) c *= inv;
  qgcd::trim(num);
  qgcd::trim(den);
  return {std::move(num), std::move(den)};
}

RatFn RatFn::x_pow(int64_t a) {
  if (a == 0) return one();
  // Negation in unsigned arithmetic stays defined for the lowest int64_t value, where -a would
  // overflow. For a = -3 the result is 1/x^3.
  const uint64_t m = a > 0 ? static_cast<uint64_t>(a) : 0 - static_cast<uint64_t>(a);
  RatUniPoly p(m + 1);
  p[m] = one_q();
  if (a > 0) return {std::move(p), RatUniPoly{one_q()}};
  return {RatUniPoly{one_q()}, std::move(p)};
}

// The dereference is valid because make_impl has no error path when answer_stop is false; a zero
// denominator panics instead.
RatFn RatFn::make(RatUniPoly num, RatUniPoly den) { return *make_impl(std::move(num), std::move(den), false); }

std::expected<RatFn, budget::BudgetError> RatFn::make_or_stop(RatUniPoly num, RatUniPoly den) {
  return make_impl(std::move(num), std::move(den), true);
}

RatFn RatFn::normalize(RatFn f) {
  auto r = normalize_impl(std::move(f));
  // A budget refusal is flattened to zero here; normalize_or_stop keeps the two apart.
  if (!r) return zero();
  return std::move(*r);
}

std::expected<RatFn, budget::BudgetError> RatFn::normalize_or_stop(RatFn f) { return normalize_impl(std::move(f)); }

// --- arithmetic ---------------------------------------------------------------------

namespace {

// The products of a sum over the product of the denominators, in the
// order num(a)·den(b), num(b)·den(a), den(a)·den(b).
std::expected<RatFn, budget::BudgetError> cross_sum(const RatFn& a, const RatFn& b, bool answer_stop) {
  // The three products run one after another and the first refusal ends the sum, so no further
  // work is charged after a stop. The result is not reduced.
  auto ab = charged_mul(a.num, b.den, answer_stop);
  if (!ab) return std::unexpected(ab.error());
  auto ba = charged_mul(b.num, a.den, answer_stop);
  if (!ba) return std::unexpected(ba.error());
  auto dd = charged_mul(a.den, b.den, answer_stop);
  if (!dd) return std::unexpected(dd.error());
  return RatFn{qgcd::add(*ab, *ba), std::move(*dd)};
}

// Reduces only after the full products are formed: 1/x + 1/x first becomes 2x/x^2 and then 2/x.
std::expected<RatFn, budget::BudgetError> add_canonical(const RatFn& a, const RatFn& b, bool answer_stop) {
  auto s = cross_sum(a, b, answer_stop);
  if (!s) return s;
  return make_impl(std::move(s->num), std::move(s->den), answer_stop);
}

std::expected<RatFn, budget::BudgetError> add_plain(const RatFn& a, const RatFn& b, bool answer_stop) {
  // All three products are charged in one sum before any is formed, so a refusal costs no
  // multiplication.
  if (!FieldMeter::work(product_work(a.num.size(), b.den.size()) + product_work(b.num.size(), a.den.size()) +
                        product_work(a.den.size(), b.den.size())))
    return RatFn::zero();
  auto s = cross_sum(a, b, answer_stop);
  if (!s) return s;
  // normalize can hide a stop behind zero. add_or_stop makes up for that by asking the meter
  // afterwards through unless_meter_stopped.
  return RatFn::normalize(std::move(*s));
}

// Keeps the intermediate polynomials small by splitting off the gcd g of the denominators first.
// For 1/(x^2 + x) + 1/(x^2 - x), g is x, the cofactors are x + 1 and x - 1, s is 2x and t is x^3 -
// x; h = x then cancels to give 2/(x^2 - 1).
RatFn add_metered(const RatFn& a, const RatFn& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (!FieldMeter::work(product_work(a.num.size(), b.den.size()) + product_work(b.num.size(), a.den.size()) +
                        product_work(a.den.size(), b.den.size())))
    return RatFn::zero();
  RatUniPoly g;
  // With a constant denominator there is nothing to share, so g stays empty and the test below
  // takes the direct route.
  if (a.den.size() > 1 && b.den.size() > 1) g = ratfn::metered_gcd(a.den, b.den);
  // If both operands are in lowest terms and their denominators are coprime, this sum is in lowest
  // terms too, so no second gcd is taken.
  if (qgcd::degree(g) <= 0) {
    return RatFn::from_num_den(qgcd::add(qgcd::mul(a.num, b.den), qgcd::mul(b.num, a.den)),
                               qgcd::mul(a.den, b.den));
  }
  auto ap = qgcd::exact_div(a.den, g);
  auto bp = qgcd::exact_div(b.den, g);
  if (!ap || !bp) return *add_plain(a, b, false);
  RatUniPoly s = qgcd::add(qgcd::mul(a.num, *bp), qgcd::mul(b.num, *ap));
  if (s.empty()) return RatFn::zero();
  RatUniPoly t = qgcd::mul(a.den, *bp);
  // For operands in lowest terms, any factor shared by s and t must divide g, so a gcd with the
  // small g replaces one with the whole denominator t.
  const RatUniPoly h = ratfn::metered_gcd(s, g);
  if (qgcd::degree(h) >= 1) {
    auto sh = qgcd::exact_div(s, h);
    auto th = qgcd::exact_div(t, h);
    if (sh && th) return RatFn::from_num_den(std::move(*sh), std::move(*th));
  }
  return RatFn::from_num_den(std::move(s), std::move(t));
}

// The products num(a)·num(b) and den(a)·den(b).
std::expected<RatFn, budget::BudgetError> straight_product(const RatFn& a, const RatFn& b, bool answer_stop) {
  auto n = charged_mul(a.num, b.num, answer_stop);
  if (!n) return std::unexpected(n.error());
  auto d = charged_mul(a.den, b.den, answer_stop);
  if (!d) return std::unexpected(d.error());
  return RatFn{std::move(*n), std::move(*d)};
}

std::expected<RatFn, budget::BudgetError> mul_canonical(const RatFn& a, const RatFn& b, bool answer_stop) {
  auto p = straight_product(a, b, answer_stop);
  if (!p) return p;
  return make_impl(std::move(p->num), std::move(p->den), answer_stop);
}

// Cancels each numerator against the other operand's denominator before multiplying. For x/(x + 1)
// times (x + 1)/x^2 the pairs shrink to 1 over x and 1 over 1, giving 1/x. With operands in lowest
// terms, nothing is left to cancel afterwards.
RatFn mul_metered(const RatFn& a, const RatFn& b) {
  if (a.is_zero() || b.is_zero()) return RatFn::zero();
  if (!FieldMeter::work(product_work(a.num.size(), b.num.size()) + product_work(a.den.size(), b.den.size())))
    return RatFn::zero();
  auto [an, bd] = ratfn::cross_cancel(a.num, b.den);
  auto [bn, ad] = ratfn::cross_cancel(b.num, a.den);
  return RatFn::from_num_den(qgcd::mul(an, bn), qgcd::mul(ad, bd));
}

std::expected<RatFn, budget::BudgetError> mul_plain(const RatFn& a, const RatFn& b, bool answer_stop) {
  if (!FieldMeter::work(product_work(a.num.size(), b.num.size()) + product_work(a.den.size(), b.den.size())))
    return RatFn::zero();
  auto p = straight_product(a, b, answer_stop);
  if (!p) return p;
  return RatFn::normalize(std::move(*p));
}

// A result of the metered or plain arithmetic, or the refusal of a budget
// stop that halted the meter (the result is then abandoned).
std::expected<RatFn, budget::BudgetError> unless_meter_stopped(std::expected<RatFn, budget::BudgetError> r) {
  // The argument is evaluated before the meter is read, so a stop raised during that arithmetic is
  // already visible here. An error carried by r takes precedence over the meter's.
  if (!r) return r;
  if (std::optional<budget::BudgetError> stop = meter_stop()) return std::unexpected(std::move(*stop));
  return r;
}

}  // namespace

RatFn RatFn::add(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  switch (arith) {
    case ratfn::Arith::canonical: return *add_canonical(a, b, false);
    case ratfn::Arith::metered: return add_metered(a, b);
    case ratfn::Arith::plain: return *add_plain(a, b, false);
  }
  panic("RatFn::add: unknown arithmetic");
}

std::expected<RatFn, budget::BudgetError> RatFn::add_or_stop(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  switch (arith) {
    case ratfn::Arith::canonical: return add_canonical(a, b, true);
    case ratfn::Arith::metered: return unless_meter_stopped(add_metered(a, b));
    case ratfn::Arith::plain: return unless_meter_stopped(add_plain(a, b, true));
  }
  panic("RatFn::add: unknown arithmetic");
}

std::expected<RatFn, budget::BudgetError> RatFn::sub_or_stop(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  return add_or_stop(a, neg(b), arith);
}

RatFn RatFn::sub(const RatFn& a, const RatFn& b, ratfn::Arith arith) { return add(a, neg(b), arith); }

// Changes its own copy of the argument, and only the numerator, so a monic denominator stays
// monic.
RatFn RatFn::neg(RatFn a) {
  for (Rational& c : a.num) mpq_neg(c.get(), c.get());
  return a;
}

RatFn RatFn::mul(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  switch (arith) {
    case ratfn::Arith::canonical: return *mul_canonical(a, b, false);
    case ratfn::Arith::metered: return mul_metered(a, b);
    case ratfn::Arith::plain: return *mul_plain(a, b, false);
  }
  panic("RatFn::mul: unknown arithmetic");
}

std::expected<RatFn, budget::BudgetError> RatFn::mul_or_stop(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  switch (arith) {
    case ratfn::Arith::canonical: return mul_canonical(a, b, true);
    case ratfn::Arith::metered: return unless_meter_stopped(mul_metered(a, b));
    case ratfn::Arith::plain: return unless_meter_stopped(mul_plain(a, b, true));
  }
  panic("RatFn::mul: unknown arithmetic");
}

// The two layers of the result differ in meaning: the outer error is a budget refusal, while an
// empty inner value says that f is zero and has no reciprocal.
std::expected<std::optional<RatFn>, budget::BudgetError> RatFn::recip_or_stop(const RatFn& f, ratfn::Arith arith) {
  if (f.is_zero()) return std::optional<RatFn>();
  std::expected<RatFn, budget::BudgetError> r = arith == ratfn::Arith::canonical
                                                    ? make_or_stop(f.den, f.num)
                                                    : normalize_or_stop({f.den, f.num});
  if (!r) return std::unexpected(r.error());
  return std::optional<RatFn>(std::move(*r));
}

std::optional<RatFn> RatFn::div(const RatFn& a, const RatFn& b, ratfn::Arith arith) {
  if (b.is_zero()) return std::nullopt;
  // Swapping the parts and making the new denominator monic is enough here, since the metered
  // product does the cancelling itself.
  if (arith == ratfn::Arith::metered) return mul(a, from_num_den(b.den, b.num), arith);
  // recip is empty only for a zero operand, which was excluded above, so the dereference holds.
  return mul(a, *recip(b, arith), arith);
}

std::optional<RatFn> RatFn::recip(const RatFn& f, ratfn::Arith arith) {
  if (f.is_zero()) return std::nullopt;
  switch (arith) {
    case ratfn::Arith::canonical: return make(f.den, f.num);
    case ratfn::Arith::metered:
    case ratfn::Arith::plain: return normalize({f.den, f.num});
  }
  panic("RatFn::recip: unknown arithmetic");
}

// Replaces x by x + s in both parts: 1/x with s = 2 becomes 1/(x + 2). A refused charge answers
// zero.
RatFn RatFn::shift(const RatFn& f, int64_t s) {
  if (s == 0) return f;
  // Horner's scheme in x + s: quadratic in the length of each polynomial.
  if (!FieldMeter::work(product_work(f.num.size(), f.num.size()) + product_work(f.den.size(), f.den.size())))
    return zero();
  const Rational beta(static_cast<long>(s), 1L);
  return normalize({qgcd::compose_linear(f.num, one_q(), beta), qgcd::compose_linear(f.den, one_q(), beta)});
}

// An empty answer merges two cases, a vanishing denominator and halted work; eval_at_or_stop
// separates out the budget stop.
std::optional<Rational> RatFn::eval_at(const RatFn& f, const Rational& r) {
  auto v = eval_at_or_stop(f, r);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::expected<std::optional<Rational>, budget::BudgetError> RatFn::eval_at_or_stop(const RatFn& f,
                                                                                   const Rational& r) {
  if (!FieldMeter::work(f.num.size() + f.den.size())) {
    if (std::optional<budget::BudgetError> stop = meter_stop()) return std::unexpected(std::move(*stop));
    return std::optional<Rational>();
  }
  const Rational d = qgcd::eval_at(f.den, r);
  // Looks at the stored denominator only, so an unreduced x/x has no value at 0 although it equals
  // one elsewhere.
  if (d.is_zero()) return std::optional<Rational>();
  return std::optional<Rational>(qgcd::eval_at(f.num, r) / d);
}

std::expected<std::optional<RatFn>, budget::BudgetError> RatFn::pow_or_stop(const RatFn& r, int64_t n,
                                                                            ratfn::Arith arith) {
  // Tested before the zero check, so a zero base to the power 0 gives one.
  if (n == 0) return std::optional<RatFn>(one());
  // This range check also keeps the lowest int64_t value away from the negation of n further down.
  if (r.is_zero() || n > ratfn::kMaxPowExponent || n < -ratfn::kMaxPowExponent) return std::optional<RatFn>();
  RatFn base = r;
  if (n < 0 && arith == ratfn::Arith::metered) {
    base = from_num_den(r.den, r.num);
  } else if (n < 0) {
    auto inv = recip_or_stop(r, arith);
    if (!inv) return std::unexpected(inv.error());
    // The first dereference opens the expected, the second the optional; the latter is filled
    // because r was found to be non-zero.
    base = std::move(**inv);
  }
  const int64_t count = n < 0 ? -n : n;
  RatFn acc = one();
  // Multiplies one factor at a time, so the budget is polled before each product and the running
  // result passes through the chosen arithmetic's cancelling each time.
  for (int64_t i = 0; i < count; ++i) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    auto next = mul_or_stop(acc, base, arith);
    if (!next) return std::unexpected(next.error());
    acc = std::move(*next);
  }
  return std::optional<RatFn>(std::move(acc));
}

std::optional<RatFn> RatFn::pow(const RatFn& r, int64_t n, ratfn::Arith arith) {
  auto out = pow_or_stop(r, n, arith);
  if (!out) return std::nullopt;
  // Passes on the empty answer for a zero base or an exponent out of range, which thereby looks
  // the same as the refusal above.
  return std::move(*out);
}

std::vector<RatFn> RatFn::mul_each(std::span<const RatFn> xs, const RatFn& m) {
  std::vector<RatFn> out;
  out.reserve(xs.size());
  for (const RatFn& x : xs) out.push_back(mul(x, m));
  return out;
}

namespace {

// The denominator is multiplied by one, which leaves its value alone but passes it through the
// charged product as well. make then reduces the result, so k = 0 ends as zero.
RatFn times_integer(const RatFn& x, int64_t k) {
  return RatFn::make(qgcd::mul_charged(x.num, RatUniPoly{Rational(Integer(static_cast<long>(k)))}),
                     qgcd::mul_charged(x.den, qgcd::one()));
}

}  // namespace

// The factor follows the position in xs, not in the output: with start 0 and skip 1, [a, b, c]
// gives [b, 2c], the pattern of a derivative's coefficients.
std::vector<RatFn> RatFn::index_multiples(std::span<const RatFn> xs, int64_t start, std::size_t skip) {
  std::vector<RatFn> out;
  if (skip >= xs.size()) return out;
  for (std::size_t i = skip; i < xs.size(); ++i) {
    out.push_back(times_integer(xs[i], start + static_cast<int64_t>(i)));
  }
  return out;
}

// Factors begin one above start here, so start 0 turns [a, b, c] into [a, 2b, 3c].
std::vector<RatFn> RatFn::index_multiples(std::span<const RatFn> xs, int64_t start) {
  std::vector<RatFn> out;
  out.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    out.push_back(times_integer(xs[i], start + 1 + static_cast<int64_t>(i)));
  }
  return out;
}

// Needs l to be a common multiple of the denominators, because quo_charged gives only the
// quotient. Over l = x^2 + x, the fractions 1/x and 1/(x + 1) yield x + 1 and x.
std::vector<RatUniPoly> RatFn::numerators_over(std::span<const RatFn> xs, std::span<const Rational> l) {
  std::vector<RatUniPoly> out;
  out.reserve(xs.size());
  for (const RatFn& x : xs) out.push_back(qgcd::mul_charged(x.num, qgcd::quo_charged(l, x.den)));
  return out;
}

namespace ratfn {

// --- gcd and normalisation ----------------------------------------------------------

RatUniPoly metered_gcd(std::span<const Rational> a, std::span<const Rational> b) {
  const long da = qgcd::degree(a), db = qgcd::degree(b);
  // The gcd with zero is the other operand made monic; two zeros give zero.
  if (da < 0) return qgcd::monic(b);
  if (db < 0) return qgcd::monic(a);
  // A non-zero constant shares no factor of positive degree with anything. The same answer, one,
  // serves when the meter refuses the work, so callers merely cancel less and the value they hold
  // stays right.
  if (da < 1 || db < 1) return {one_q()};
  // The integer forms (IntPolyOps::gcd reports its own work).
  if (!FieldMeter::work(a.size() + b.size())) return {one_q()};
  // Clearing denominators changes each operand only by a constant factor, which the final monic
  // removes: x/2 + 1/2 enters as x + 1.
  const poly::IntPoly g = poly::IntPolyOps::gcd(qgcd::to_integer_coefficients(a), qgcd::to_integer_coefficients(b));
  RatUniPoly out;
  out.reserve(g.size());
  for (const Integer& c : g) out.emplace_back(c);
  return qgcd::monic(qgcd::trimmed(std::move(out)));
}

// Every exit keeps the quotient p/q unchanged, because the parts are returned either both divided
// by g or both as they came. A refused charge therefore costs only the cancellation.
std::pair<RatUniPoly, RatUniPoly> cross_cancel(std::span<const Rational> p, std::span<const Rational> q) {
  RatUniPoly pc(p.begin(), p.end()), qc(q.begin(), q.end());
  if (p.size() <= 1 || q.size() <= 1) return {std::move(pc), std::move(qc)};
  const RatUniPoly g = metered_gcd(p, q);
  if (qgcd::degree(g) >= 1) {
    if (!FieldMeter::work(product_work(p.size() + q.size(), g.size()))) return {std::move(pc), std::move(qc)};
    auto pg = qgcd::exact_div(p, g);
    auto qg = qgcd::exact_div(q, g);
    if (pg && qg) return {std::move(*pg), std::move(*qg)};
  }
  return {std::move(pc), std::move(qc)};
}

// --- conversion from and to expressions ---------------------------------------------

ExprId to_expr(ExprPool& pool, ExprId var, const RatFn& f) {
  const ExprId n = qgcd::to_expr(f.num, var, pool);
  // A denominator of one is left out, so a polynomial converts to a plain sum without a power of
  // exponent -1.
  if (is_monic_one(f.den)) return n;
  const ExprId d = qgcd::to_expr(f.den, var, pool);
  return pool.mul({n, pool.pow(d, pool.integer_i32(-1))});
}

namespace {

const Rational kOne(1, 1);

// The budget's refusal that stopped a conversion step.
using Stop = std::unexpected<budget::BudgetError>;

// p^e by repeated squaring, polling the budget before every step, the
// products charged when `charged` is set; the budget's refusal on a stop.
std::expected<RatUniPoly, budget::BudgetError> power_polled(const RatUniPoly& p, uint64_t e, bool charged) {
  // One place decides between charged and uncharged products. The uncharged kind cannot fail, but
  // it shares the return type so that the loop below handles both alike.
  auto product = [charged](std::span<const Rational> a,
                           std::span<const Rational> b) -> std::expected<RatUniPoly, budget::BudgetError> {
    if (charged) return qgcd::mul_charged_or_stop(a, b);
    return qgcd::mul(a, b);
  };
  RatUniPoly acc{kOne};
  RatUniPoly base = p;
  // Reads e from its lowest bit. For e = 6 the first round only squares, the second takes p^2 into
  // acc, and the third multiplies it by p^4.
  while (e > 0) {
    if (auto polled = budget::poll(); !polled) return Stop(polled.error());
    if (e & 1u) {
      auto next = product(acc, base);
      if (!next) return Stop(next.error());
      acc = std::move(*next);
    }
    e >>= 1;
    if (e > 0) {
      auto square = product(base, base);
      if (!square) return Stop(square.error());
      base = std::move(*square);
    }
  }
  return acc;
}

// An upper bound on the words of p^k: at most min(deg·k + 1, C(t + k − 1,
// t − 1)) non-zero coefficients for t non-zero terms of p, each of at most
// k·(b + log2 t) + 1 bits, b the largest log2|num| + log2 den of p's
// coefficients (a multinomial coefficient is below t^k). Saturating.
uint64_t power_words(const RatUniPoly& p, uint32_t k) {
  // Clamps at the largest value on overflow, so a huge estimate fails the size limit instead of
  // wrapping to a small one that passes.
  auto sat_mul = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
  uint64_t t = 0, b = 0;
  for (const Rational& c : p) {
    if (c.is_zero()) continue;
    ++t;
    // mpz_sizeinbase in base 2 counts bits, so one less is the rounded-down logarithm; a
    // coefficient of 1 contributes 0.
    b = std::max<uint64_t>(b, mpz_sizeinbase(mpq_numref(c.get()), 2) - 1 + mpz_sizeinbase(mpq_denref(c.get()), 2) - 1);
  }
  if (t == 0 || k == 0) return 1;
  const uint64_t deg = static_cast<uint64_t>(std::max<int64_t>(qgcd::degree(p), 0));
  uint64_t terms = sat_mul(deg, k) + 1;
  unsigned __int128 multiset = 1;  // C(t + k - 1, t - 1), stopped once above terms
  // Each division is exact, as the running value is the binomial C(k + i, i). This bound wins for
  // sparse input: x^100 + 1 cubed has at most 4 terms, against 301 by degree.
  for (uint64_t i = 1; i < t && multiset <= terms; ++i) multiset = multiset * (k + i) / i;
  if (multiset < terms) terms = static_cast<uint64_t>(multiset);
  // Rounds log2 t up: t = 2 gives 1 and t = 3 gives 2.
  const uint64_t log2t = 64 - static_cast<uint64_t>(__builtin_clzll(t)) - ((t & (t - 1)) == 0 ? 1 : 0);
  // For p = 1 + x and k = 3 this is 4 coefficients of one word each, so 4.
  return sat_mul(terms, sat_mul(k, b + log2t) / 64 + 1);
}

// p^k by FLINT's powering, refused (nothing) when max(deg p, 1)·k exceeds
// the power cap or when the result would exceed four times the size of an
// admitted product; the budget's refusal when it stops the run. The
// powering charges one step per 256 words of the result.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> power_admitted(const RatUniPoly& p_in, uint32_t k) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  const int64_t deg = qgcd::degree(p);
  // Both size limits are tested before the poll, so a power that is refused for its size charges
  // nothing to the budget.
  if (static_cast<uint64_t>(std::max<int64_t>(deg, 1)) * k > qgcd::kMaxPowerDegree) return std::optional<RatUniPoly>();
  const uint64_t result = power_words(p, k);
  if (result > 4 * qgcd::kMaxProductWords) return std::optional<RatUniPoly>();
  // The charge grows with the estimate, not the true size: 1000 estimated words cost 1 + 3 = 4
  // steps.
  if (auto polled = budget::poll(1 + result / 256); !polled) return Stop(polled.error());
  // Comes before the test for an empty p, so the zero polynomial to the power 0 gives one.
  if (k == 0) return std::optional<RatUniPoly>(RatUniPoly{kOne});
  if (p.empty()) return std::optional<RatUniPoly>(RatUniPoly{});
  if (k <= 2) return qgcd::pow_capped_or_stop(p, k);
  // The scoped owners release the FLINT objects on every way out; f and c are only borrowed
  // pointers into them.
  flint::ScopedFmpqPoly f_owner;
  fmpq_poly_struct* const f = f_owner.get();
  flint::ScopedFmpq c_owner;
  fmpq* const c = c_owner.get();
  for (std::size_t i = 0; i < p.size(); ++i) {
    fmpq_set_mpq(c, p[i].get());
    fmpq_poly_set_coeff_fmpq(f, static_cast<slong>(i), c);
  }
  // FLINT allows the result to be the operand itself, so no second polynomial is needed.
  fmpq_poly_pow(f, f, k);
  RatUniPoly out(static_cast<std::size_t>(fmpq_poly_length(f)));
  for (slong i = 0; i < fmpq_poly_length(f); ++i) {
    fmpq_poly_get_coeff_fmpq(c, f, i);
    out[static_cast<std::size_t>(i)] = flint::rational_from_fmpq(c);
  }
  return std::optional<RatUniPoly>(std::move(out));
}

// The walk of expr_to_qx_fraction with its memo and its poll counter.
struct Converter {
  ExprId var;
  const ExprPool& pool;
  const ExprRules& rules;
  // Holds the fraction of each finished node. sum, prod and raise fetch their operands with at(),
  // so an operand must be finished before its parent is combined.
  walk::NodeMemo<RatFn> done;
  // Counts operands over the whole conversion, not per node, so many short sums still reach a
  // poll.
  uint64_t combined = 0;
  // The reason of the refusal met last (the walk stops at the first one).
  QxRefusal::Kind why = QxRefusal::Kind::NotRational;
  // The budget's refusal that stopped the conversion.
  std::optional<budget::BudgetError> stop;

  // Returns nullopt itself, so a caller can record the reason and give up in a single return
  // statement, whatever optional type it answers with.
  std::nullopt_t too_large() {
    why = QxRefusal::Kind::TooLarge;
    return std::nullopt;
  }

  std::nullopt_t stopped(const budget::BudgetError& refusal) {
    why = QxRefusal::Kind::Stopped;
    stop = refusal;
    return std::nullopt;
  }

  // Whether the budget is consulted (Work::Charged and Work::Admitted).
  bool polled() const { return rules.work == Work::Charged || rules.work == Work::Admitted; }

  // The poll of one operand of a sum or product: the budget every 64th
  // operand (a refusal pending at entry already ended the conversion).
  budget::CheckResult operand_poll() {
    if (!polled()) return {};
    // The mask is zero when the counter reaches 64, 128 and so on, so the budget is not asked for
    // every operand.
    if ((++combined & 63) == 0) return budget::poll();
    return {};
  }

  std::optional<RatUniPoly> product(std::span<const Rational> a, std::span<const Rational> b) {
    if (rules.work == Work::Admitted) {
      auto out = qgcd::mul_admitted_or_stop(a, b);
      if (!out) return stopped(out.error());
      // An outer error is a budget stop and an empty inner value a product refused for its size;
      // the two are recorded as different reasons.
      if (!*out) return too_large();
      return std::move(*out);
    }
    if (rules.work == Work::Charged) {
      auto out = qgcd::mul_charged_or_stop(a, b);
      if (!out) return stopped(out.error());
      return std::move(*out);
    }
    return qgcd::mul(a, b);
  }

  std::optional<int64_t> exponent(ExprId exp) const {
    // A reader supplied in the rules replaces the default entirely, so it can also accept exponent
    // nodes that are not plain Integers.
    if (rules.exponent) return rules.exponent(exp, pool);
    const ExprData& e = pool.node(exp);
    if (e.kind() != Kind::Integer || !e.integer().fits_i64()) return std::nullopt;
    return e.integer().to_i64();
  }

  // A leaf: the fraction of a number or of var; nothing for any other leaf
  // (the caller tells leaves from sums, products and powers).
  std::optional<RatFn> leaf(ExprId id, const ExprData& d) const {
    // Compared before the node's kind is looked at, so var may be any expression, such as a
    // function call or a power, and is then treated as the variable.
    if (id == var) return RatFn{qgcd::x(), RatUniPoly{kOne}};
    switch (d.kind()) {
      case Kind::Integer: return RatFn{qgcd::from_constant(Rational(d.integer())), RatUniPoly{kOne}};
      case Kind::Rational: return RatFn{qgcd::from_constant(d.rational()), RatUniPoly{kOne}};
      default: return std::nullopt;
    }
  }

  std::optional<RatFn> sum(std::span<const ExprId> kids) {
    RatUniPoly num, den{kOne};
    for (ExprId c : kids) {
      const RatFn& f = done.at(c);
      if (auto polled = operand_poll(); !polled) return stopped(polled.error());
      // Avoids needless growth: 1/x + 2/x stays 3/x, where the general step below would give
      // 3x/x^2.
      if (rules.merge_equal_denominators && qgcd::equal(f.den, den)) {
        num = qgcd::add(num, f.num);
        continue;
      }
      auto p1 = product(num, f.den);
      // Each product is tried only if the one before succeeded, so the recorded reason remains
      // that of the first refusal.
      auto p2 = p1 ? product(f.num, den) : std::nullopt;
      auto d2 = p2 ? product(den, f.den) : std::nullopt;
      if (!d2) return std::nullopt;
      num = qgcd::add(*p1, *p2);
      den = std::move(*d2);
    }
    return RatFn{qgcd::trimmed(std::move(num)), qgcd::trimmed(std::move(den))};
  }

  std::optional<RatFn> prod(std::span<const ExprId> kids) {
    RatUniPoly num{kOne}, den{kOne};
    for (ExprId c : kids) {
      const RatFn& f = done.at(c);
      if (auto polled = operand_poll(); !polled) return stopped(polled.error());
      auto n2 = product(num, f.num);
      // A zero operand does not end the loop: the denominators still multiply, and the result is
      // zero over their product.
      auto d2 = n2 ? product(den, f.den) : std::nullopt;
      if (!d2) return std::nullopt;
      num = std::move(*n2);
      den = std::move(*d2);
    }
    return RatFn{qgcd::trimmed(std::move(num)), qgcd::trimmed(std::move(den))};
  }

  std::optional<RatUniPoly> power(const RatUniPoly& p, uint32_t k) {
    // The four work modes differ in what a power may cost: Unbounded asks nobody, PolledPowers
    // polls between uncharged products, Charged also charges them, and Admitted tests the size
    // first.
    switch (rules.work) {
      case Work::Unbounded: return qgcd::pow(p, k);
      case Work::PolledPowers:
      case Work::Charged: {
        auto out = power_polled(p, k, rules.work == Work::Charged);
        if (!out) return stopped(out.error());
        return std::move(*out);
      }
      case Work::Admitted: {
        auto out = power_admitted(p, k);
        if (!out) return stopped(out.error());
        if (!*out) return too_large();
        return std::move(*out);
      }
    }
    return std::nullopt;
  }

  std::optional<RatFn> raise(const RatFn& b, int64_t n) {
    const uint32_t k = static_cast<uint32_t>(n < 0 ? -n : n);
    // These two modes need the degree limit here because power_polled has none. For Admitted,
    // power_admitted applies its own limit to each part.
    if (rules.work == Work::PolledPowers || rules.work == Work::Charged) {
      const uint64_t deg = static_cast<uint64_t>(std::max<long>({1, qgcd::degree(b.num), qgcd::degree(b.den)}));
      if (k != 0 && deg * k > qgcd::kMaxPowerDegree) return too_large();
    }
    if (n < 0 && b.num.empty()) {
      why = QxRefusal::Kind::ZeroDenominator;
      return std::nullopt;
    }
    // A negative exponent swaps the parts by reference, so (a/b)^-2 is computed as b^2 over a^2
    // without forming a reciprocal first.
    const RatUniPoly& top = n < 0 ? b.den : b.num;
    const RatUniPoly& bottom = n < 0 ? b.num : b.den;
    auto pt = power(top, k);
    if (!pt) return std::nullopt;
    auto pb = power(bottom, k);
    if (!pb) return std::nullopt;
    return RatFn{qgcd::trimmed(std::move(*pt)), qgcd::trimmed(std::move(*pb))};
  }

  // The exponent of a power whose base is converted; nothing when it is
  // refused.
  // An Integer exponent that is not read (beyond 64 bits, or beyond the
  // reader's own range) makes a rational function too large to form, not
  // something else.
  std::optional<int64_t> admitted_exponent(const ExprData& d) {
    const std::optional<int64_t> k = exponent(d.exp());
    if (!k) {
      if (pool.node(d.exp()).kind() == Kind::Integer) return too_large();
      why = QxRefusal::Kind::NotRational;
      return std::nullopt;
    }
    // The magnitude is taken in unsigned arithmetic, which stays defined for the lowest int64_t
    // value.
    const uint64_t mag = *k < 0 ? 0 - static_cast<uint64_t>(*k) : static_cast<uint64_t>(*k);
    if (mag > rules.max_exponent) return too_large();
    return k;
  }

  std::optional<RatFn> run(ExprId root) {
    // Sums, products and powers (other than var itself) are combined from
    // their operands, a power from its base only; a power whose exponent is
    // refused gets no operands and fails when its value is asked for.
    auto inner = [&](ExprId id, const ExprData& d) {
      // Leaving var out matters when var is itself a sum, product or power: its operands are then
      // not visited and it goes to leaf.
      return id != var && (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow);
    };
    auto operands = [&](ExprId id, const ExprData& d) -> std::span<const ExprId> {
      if (!inner(id, d)) return {};
      if (d.kind() != Kind::Pow) return d.ids();
      return admitted_exponent(d) ? d.ids().first(1) : std::span<const ExprId>{};
    };
    auto value = [&](ExprId id, const ExprData& d, const walk::NodeMemo<RatFn>&) -> std::optional<RatFn> {
      if (!inner(id, d)) return leaf(id, d);
      if (d.kind() == Kind::Add) return sum(d.ids());
      if (d.kind() == Kind::Mul) return prod(d.ids());
      // Reads the exponent a second time, because the walk asks for operands and value separately
      // and a refusal can end the conversion only here.
      const std::optional<int64_t> k = admitted_exponent(d);
      if (!k) return std::nullopt;
      return raise(done.at(d.base()), *k);
    };
    // Visiting operands first fills the memo that the value callback reads from. An operand
    // without a fraction ends the walk.
    const walk::Computed<RatFn> r = walk::post_order_compute<RatFn>(root, pool, done, value, operands);
    // The walk's own error is a budget refusal and still has to be recorded; a refusal from the
    // value callback has already set its reason.
    if (!r) return stopped(r.error().refusal);
    return *r;
  }
};

}  // namespace

std::expected<RatFn, QxRefusal> expr_to_qx_fraction_or_refusal(ExprId expr, ExprId var, const ExprPool& pool,
                                                               const ExprRules& rules) {
  Converter c{var, pool, rules};
  // Where the budget is consulted, a refusal already pending on the thread
  // (an earlier stop of the same call) is the conversion's stop at once.
  if (c.polled())
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(QxRefusal::stopped(s.error()));
  auto r = c.run(expr);
  if (!r) {
    // A stop met in the conversion is its stop whatever else it met.
    if (c.stop) return std::unexpected(QxRefusal::stopped(*c.stop));
    return std::unexpected(c.why);
  }
  // Last guard of the result: no fraction with a zero denominator reaches the caller.
  if (r->den.empty()) return std::unexpected(QxRefusal::Kind::ZeroDenominator);
  return std::move(*r);
}

// Drops the reason for a refusal; callers that must tell a budget stop from an unsuitable
// expression need the form above.
std::optional<RatFn> expr_to_qx_fraction(ExprId expr, ExprId var, const ExprPool& pool, const ExprRules& rules) {
  auto r = expr_to_qx_fraction_or_refusal(expr, var, pool, rules);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace ratfn
}  // namespace tessaryn

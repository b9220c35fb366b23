/*
 * Takes exact gcds and quotients of integer polynomials, first over Z and then over Z[n], where
 * the second set calls the first for its coefficient arithmetic. Both gcds strip the contents, run
 * pseudo-remainders until one is zero or constant, and multiply the common content back in. The
 * meter's state sits in thread-local cells that the arithmetic consults as it goes: remainder
 * steps tick, inner loops report work. A stop travels back as an ordinary value (false, absent,
 * zero or one), so a caller has to look at the pending refusal before it takes a result as
 * complete.
 */
#include "poly/int_gcd.h"

#include <algorithm>
#include <limits>

#include "base/panic.h"

namespace tessaryn::poly {

// --- the meter -------------------------------------------------------------------

namespace {

// The three cells belong together: an absent count means the meter is off, whatever pending holds,
// and gathered stays below kWorkPerStep between polls because poll_work keeps just the remainder.
struct MeterCells {
  std::optional<uint64_t> count;
  std::optional<FieldRefusal> pending;
  uint64_t gathered = 0;  // work units reported since the last budget poll
};

// Built on a thread's first use and kept until that thread ends, so the references handed out by
// count() and pending() stay good across calls but must not be passed to another thread.
MeterCells& cells() {
  thread_local MeterCells c;
  return c;
}

}  // namespace

std::optional<uint64_t>& FieldMeter::count() { return cells().count; }
std::optional<FieldRefusal>& FieldMeter::pending() { return cells().pending; }

namespace {

// A budget refusal halts the meter: it becomes the pending refusal (in place
// of a count or size refusal) and the thread's pending budget refusal.
void halt(MeterCells& c, const budget::BudgetError& refusal) {
  c.pending = FieldRefusal{FieldRefusal::Kind::Budget, refusal, 0};
  budget::record_refusal(refusal);
}

// Tests the count as well as the refusal, so a refusal seen while the meter is off does not read
// as a halt.
bool halted_cells(const MeterCells& c) {
  return c.count && c.pending && c.pending->kind == FieldRefusal::Kind::Budget;
}

// The order of the tests is part of the contract: a pending refusal stops the step before the
// budget is polled, and the poll comes before the count, so a step refused by the budget is not
// counted. An absent bits value skips the size test, which is how enter() differs from tick().
bool meter_step(std::optional<uint64_t> bits) {
  MeterCells& c = cells();
  if (!c.count) return true;
  if (c.pending) return false;
  // A refusal already pending on the thread (other code stopped) halts the
  // meter before anything is counted; budget::poll answers it, else polls.
  if (budget::CheckResult r = budget::poll(); !r) {
    halt(c, r.error());
    return false;
  }
  // Saturates instead of wrapping, since a wrapped count would fall below the limit again.
  if (*c.count != std::numeric_limits<uint64_t>::max()) ++*c.count;
  // The limit itself passes: step 2,000,000 goes on and step 2,000,001 is refused. A step that
  // breaks both limits is reported as TooManyOps, because the size is tested afterwards.
  if (*c.count > FieldMeter::kMaxOps) {
    c.pending = FieldRefusal{FieldRefusal::Kind::TooManyOps, std::nullopt, *c.count};
    return false;
  }
  if (bits && *bits > FieldMeter::kMaxBits) {
    c.pending = FieldRefusal{FieldRefusal::Kind::TooLarge, std::nullopt, *bits};
    return false;
  }
  return true;
}

}  // namespace

std::optional<budget::BudgetError> FieldMeter::budget_stop() {
  const MeterCells& c = cells();
  if (c.count && c.pending && c.pending->kind == FieldRefusal::Kind::Budget) return c.pending->budget;
  return std::nullopt;
}

bool FieldMeter::tick(uint64_t bits) { return meter_step(bits); }
bool FieldMeter::enter() { return meter_step(std::nullopt); }

namespace {

// The poll of report_work, charging the gathered work.
[[gnu::noinline]] bool poll_work(MeterCells& c) {
  // Whole steps are charged and the rest is carried over: 700 gathered units charge 2 steps and
  // leave 188 for the next poll.
  const uint64_t steps = c.gathered / FieldMeter::kWorkPerStep;
  c.gathered %= FieldMeter::kWorkPerStep;
  // A count or size refusal does not stop the arithmetic (its gcds answer
  // 1), so the budget is polled whatever else is pending; a refusal already
  // pending on the thread halts the meter as well.
  if (budget::CheckResult r = budget::poll(steps); !r) {
    halt(c, r.error());
    return false;
  }
  return true;
}

// FieldMeter::work on the cells of a meter that is on. Between polls only
// the meter's own refusal is looked at; a refusal that other code left in
// the thread's slot halts the meter at the next poll (the loops themselves
// test halted()).
inline bool report_work(MeterCells& c, uint64_t units) {
  // Only a budget refusal stops the work here; after a count or size refusal the loops go on until
  // the enclosing gcd notices.
  if (c.pending && c.pending->kind == FieldRefusal::Kind::Budget) return false;
  // A sum that wrapped would look small and skip the poll, so it is held at the maximum, which is
  // certain to reach the threshold below.
  c.gathered = units > std::numeric_limits<uint64_t>::max() - c.gathered ? std::numeric_limits<uint64_t>::max()
                                                                          : c.gathered + units;
  if (c.gathered < FieldMeter::kWorkPerStep) [[likely]]
    return true;
  return poll_work(c);
}

// The cells of the meter when it is on, else nullptr: a loop looks them up
// once and reports its work through report_work.
MeterCells* meter_on() {
  MeterCells& c = cells();
  return c.count ? &c : nullptr;
}

}  // namespace

bool FieldMeter::halted() { return halted_cells(cells()); }

void FieldMeter::reset_work() { cells().gathered = 0; }

bool FieldMeter::work(uint64_t units) {
  MeterCells& c = cells();
  return !c.count || report_work(c, units);
}

// saved_ takes the old count before the body overwrites it, so a nested scope counts from 0 and
// the outer count comes back unchanged. The pending refusal is not saved, so an outer scope has to
// read its own before a nested one opens.
FieldMeterScope::FieldMeterScope() : saved_(FieldMeter::count()) {
  FieldMeter::pending().reset();
  FieldMeter::count() = 0;
  FieldMeter::reset_work();
}

FieldMeterScope::~FieldMeterScope() {
  FieldMeter::count() = saved_;
  // gcd tests pending() without asking whether the meter is on, so a refusal left here would make
  // later unmetered gcds give up and answer 1.
  FieldMeter::pending().reset();
}

namespace {

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// One is added to the bit length so that every coefficient has a cost: 5 has three bits and counts
// 4. A length beyond 32 bits panics.
uint64_t coeff_bits(const Integer& c) {
  const std::size_t b = c.bit_length();
  if (b > std::numeric_limits<uint32_t>::max()) panic("overflow");
  return b + 1;
}

// The limbs of a coefficient, of all coefficients: the sizes behind the work
// units reported to the meter.
uint64_t limbs(const Integer& c) { return mpz_size(c.get()); }

// A zero has no limbs, so callers add a term for the number of coefficients to keep long runs of
// zeros from looking free.
uint64_t limbs(std::span<const Integer> p) {
  uint64_t s = 0;
  for (const Integer& c : p) s += mpz_size(c.get());
  return s;
}

}  // namespace

uint64_t bit_size(std::span<const Integer> p) {
  uint64_t s = 0;
  for (const Integer& c : p) s = sat_add(s, coeff_bits(c));
  return s;
}

uint64_t bit_size(const IntBiPoly& p) {
  uint64_t s = 0;
  // A zero coefficient, stored as an empty vector, still counts 1, so gaps in k add to the size.
  for (const IntPoly& c : p) s = sat_add(s, c.empty() ? 1 : bit_size(c));
  return s;
}

// --- Z[x] ------------------------------------------------------------------------

IntPoly IntPolyOps::trim(IntPoly p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}

namespace {

// Gives a view into the caller's storage, valid as long as that storage is; copy() is the variant
// that owns its coefficients. The public operations go through one of them where they need a true
// leading coefficient, since their arguments may carry trailing zeros.
std::span<const Integer> trimmed(std::span<const Integer> a) {
  std::size_t n = a.size();
  while (n > 0 && a[n - 1].is_zero()) --n;
  return a.first(n);
}

IntPoly copy(std::span<const Integer> a) {
  a = trimmed(a);
  return IntPoly(a.begin(), a.end());
}

}  // namespace

// Schoolbook multiplication, accumulating into default-built Integers that must start at zero. The
// output is separate from both inputs, so a caller may assign the product back to an operand, as
// pow_metered does.
IntPoly IntPolyOps::mul(std::span<const Integer> a_in, std::span<const Integer> b_in) {
  const auto a = trimmed(a_in), b = trimmed(b_in);
  if (a.empty() || b.empty()) return {};
  MeterCells* const m = meter_on();
  // The limbs of b are summed once, outside the loop, and just when the meter is on. A row with a
  // one-limb a[i] and three one-limb coefficients in b then reports 3*1 + 3 = 6 units.
  const uint64_t lb = m ? limbs(b) : 0;
  IntPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    // One row: the products of a[i] with every coefficient of b.
    if (m && !report_work(*m, b.size() * limbs(a[i]) + lb)) return {};
    for (std::size_t j = 0; j < b.size(); ++j) mpz_addmul(out[i + j].get(), a[i].get(), b[j].get());
  }
  return trim(std::move(out));
}

IntPoly IntPolyOps::sub(std::span<const Integer> a, std::span<const Integer> b) {
  if (!FieldMeter::work(std::max(a.size(), b.size()))) return {};
  IntPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) mpz_sub(out[i].get(), out[i].get(), b[i].get());
  // Equal leading terms cancel, so the difference can be much shorter than either operand: (x + 1)
  // - x leaves the single coefficient 1.
  return trim(std::move(out));
}

IntPoly IntPolyOps::scale(std::span<const Integer> p, const Integer& c) {
  if (c.is_zero()) return {};
  if (MeterCells* m = meter_on(); m && !report_work(*m, p.size() * (limbs(c) + 1))) return {};
  IntPoly out(p.begin(), p.end());
  if (!c.is_one())
    for (Integer& x : out) mpz_mul(x.get(), x.get(), c.get());
  return trim(std::move(out));
}

std::optional<IntPoly> IntPolyOps::exact_div_scalar(std::span<const Integer> p, const Integer& d) {
  if (d.is_zero()) return std::nullopt;
  if (MeterCells* m = meter_on(); m && !report_work(*m, p.size() * (limbs(d) + 1))) return std::nullopt;
  IntPoly out;
  out.reserve(p.size());
  for (const Integer& c : p) {
    // mpz_divexact gives a meaningful quotient just when the division is exact, so divisibility is
    // tested first. One failure drops the whole result, and callers keep their undivided
    // polynomial.
    if (mpz_divisible_p(c.get(), d.get()) == 0) return std::nullopt;
    Integer q;
    mpz_divexact(q.get(), c.get(), d.get());
    out.push_back(std::move(q));
  }
  return trim(std::move(out));
}

// Long division from the top, with r as the running remainder. Dividing 2x^2 + 3x + 1 by x + 1
// takes t = 2 at i = 2, which leaves x + 1, then t = 1 at i = 1, which leaves 0, so q is 2x + 1. A
// zero divisor is tested before a zero dividend, so 0 / 0 gives nothing.
std::optional<IntPoly> IntPolyOps::exact_div(std::span<const Integer> a_in, std::span<const Integer> b_in) {
  const auto a = trimmed(a_in), b = trimmed(b_in);
  if (b.empty()) return std::nullopt;
  if (a.empty()) return IntPoly{};
  if (a.size() < b.size()) return std::nullopt;
  const std::size_t db = b.size() - 1;
  IntPoly r(a.begin(), a.end());
  IntPoly q(a.size() - db);
  const Integer& c = b.back();
  MeterCells* const m = meter_on();
  const uint64_t lb = m ? limbs(b) : 0;
  for (std::size_t i = a.size(); i-- > db;) {
    // The quotient entry for a vanished term keeps its initial zero.
    if (r[i].is_zero()) continue;
    if (mpz_divisible_p(r[i].get(), c.get()) == 0) return std::nullopt;
    Integer t;
    mpz_divexact(t.get(), r[i].get(), c.get());
    // One row: a quotient and the products of it with every coefficient of b.
    if (m && !report_work(*m, b.size() * limbs(t) + lb)) return std::nullopt;
    for (std::size_t j = 0; j <= db; ++j) mpz_submul(r[i - db + j].get(), t.get(), b[j].get());
    q[i - db] = std::move(t);
  }
  // The entries below deg b were never divided; one that is non-zero is a true remainder, so b
  // does not divide a.
  for (std::size_t i = 0; i < db; ++i)
    if (!r[i].is_zero()) return std::nullopt;
  return trim(std::move(q));
}

// g starts at zero, and gcd(0, c) is |c|, so the first coefficient seeds the result and the empty
// polynomial has content 0.
Integer IntPolyOps::content(std::span<const Integer> p) {
  Integer g;
  // At most one gcd per coefficient (the loop stops at 1).
  if (MeterCells* m = meter_on(); m && !report_work(*m, p.size())) return Integer(1);
  for (const Integer& c : p) {
    mpz_gcd(g.get(), g.get(), c.get());
    if (g.is_one()) break;
  }
  return g;
}

IntPoly IntPolyOps::primitive_part(std::span<const Integer> p_in) {
  const auto p = trimmed(p_in);
  if (p.empty()) return {};
  Integer c = content(p);
  // Dividing by a negated content flips the signs as well: -6x - 4 has content 2, is divided by -2
  // and becomes 3x + 2.
  if (p.back().sign() < 0) c = -c;
  if (auto q = exact_div_scalar(p, c)) return std::move(*q);
  // Reached when the division is refused by the meter; the polynomial then comes back with its
  // content and sign as they were.
  return copy(p);
}

// Multiplies e times in a row, with one tick before each product on the size reached so far. An
// exponent of 0 gives 1 without a tick. The partial power is a valid polynomial but not p^e, so
// callers have to test for a refusal.
IntPoly IntPolyOps::pow_metered(std::span<const Integer> p, uint64_t e) {
  IntPoly acc{Integer(1)};
  for (uint64_t i = 0; i < e; ++i) {
    if (!FieldMeter::tick(bit_size(acc))) return acc;
    acc = mul(acc, p);
  }
  return acc;
}

namespace {

// The pseudo-remainder lc(b)^(deg a - deg b + 1) * a mod b, one metered
// step per reduction; nothing when the meter stops.
std::optional<IntPoly> prem(std::span<const Integer> a, std::span<const Integer> b) {
  IntPoly r = copy(a);
  const std::size_t db = b.size() - 1;
  // Signed on purpose: when a is shorter than b the number is zero or negative, neither loop runs,
  // and a comes back unscaled.
  int64_t steps = static_cast<int64_t>(r.size()) - static_cast<int64_t>(db);
  const Integer& beta = b.back();
  MeterCells* const m = meter_on();
  const uint64_t lb = m ? limbs(b) : 0;
  Integer lead;
  while (!r.empty() && r.size() - 1 >= db) {
    if (!FieldMeter::tick(bit_size(r))) return std::nullopt;
    // Copied before the scaling, which overwrites r's top entry while the subtraction still needs
    // its old value.
    lead = r.back();
    // r times beta, less lead times b.
    if (m && !report_work(*m, limbs(r) + r.size() * limbs(beta) + b.size() * limbs(lead) + lb))
      return std::nullopt;
    const std::size_t shift = r.size() - 1 - db;
    for (Integer& x : r) mpz_mul(x.get(), x.get(), beta.get());
    for (std::size_t j = 0; j <= db; ++j) mpz_submul(r[shift + j].get(), lead.get(), b[j].get());
    r = IntPolyOps::trim(std::move(r));
    --steps;
  }
  // One reduction can cancel several degrees at once, and the scalings skipped that way are made
  // up here. For x^2 + 1 modulo 2x one step leaves 2, and one more factor of 2 gives 4 = 2^2 * 1.
  // The divisors in gcd count on this exact power.
  for (; steps > 0; --steps) {
    if (m && !report_work(*m, limbs(r) + r.size() * limbs(beta))) return std::nullopt;
    for (Integer& x : r) mpz_mul(x.get(), x.get(), beta.get());
  }
  return r;
}

IntPoly positive(IntPoly p) {
  if (!p.empty() && p.back().sign() < 0)
    for (Integer& x : p) mpz_neg(x.get(), x.get());
  return p;
}

Integer ipow(const Integer& b, uint64_t e) {
  Integer r;
  mpz_pow_ui(r.get(), b.get(), e);
  return r;
}

}  // namespace

// For 6x^2 - 6 and 4x + 4 the contents are 6 and 4, so d = 2; the primitive parts are x^2 - 1 and
// x + 1, their pseudo-remainder is zero, and the answer is 2 * (x + 1). The loop ends because
// every remainder has a lower degree than B.
IntPoly IntPolyOps::gcd(std::span<const Integer> a_in, std::span<const Integer> b_in) {
  if (!FieldMeter::enter()) return {Integer(1)};
  IntPoly A = copy(a_in), B = copy(b_in);
  if (A.empty()) return positive(std::move(B));
  if (B.empty()) return positive(std::move(A));
  if (A.size() < B.size()) std::swap(A, B);
  const Integer a = content(A), b = content(B);
  const Integer d = a.gcd(b);
  if (auto q = exact_div_scalar(A, a)) A = std::move(*q);
  if (auto q = exact_div_scalar(B, b)) B = std::move(*q);
  // A constant B shares no factor of positive degree with A, so just the common content is left.
  if (B.size() == 1) return {d};
  Integer g(1), h(1);
  for (;;) {
    if (!FieldMeter::tick(sat_add(bit_size(A), bit_size(B)))) return {Integer(1)};
    const uint64_t delta = A.size() - B.size();
    std::optional<IntPoly> R = prem(A, B);
    // Giving up with 1 rather than with the current B matters: a half-finished B need not divide
    // both inputs, while 1 does.
    if (!R || FieldMeter::pending()) return {Integer(1)};
    // A zero remainder makes B the gcd up to a constant factor. That factor comes from the
    // remainder scaling, so it is removed before d goes back in.
    if (R->empty()) return scale(primitive_part(B), d);
    if (R->size() == 1) return {d};
    A = std::move(B);
    // Uses g and h as the previous round left them (1 and 1 at first), so it must come before
    // their update below. Dividing it out keeps coefficients from growing with every
    // pseudo-remainder.
    const Integer divisor = g * ipow(h, delta);
    if (auto q = exact_div_scalar(*R, divisor)) B = std::move(*q);
    else B = primitive_part(*R);
    g = A.back();
    // The new h is g^delta / h^(delta-1): for delta = 1 it is simply g. With delta = 0, possible
    // in the first round when the degrees are equal, h stays and the unsigned delta - 1 does not
    // wrap.
    if (delta != 0) {
      const Integer gd = ipow(g, delta);
      const Integer hd = ipow(h, delta - 1);
      if (!hd.is_zero() && mpz_divisible_p(gd.get(), hd.get()) != 0) {
        mpz_divexact(h.get(), gd.get(), hd.get());
      } else {
        h = gd;
      }
    }
  }
}


// --- Z[n][k] ---------------------------------------------------------------------

IntBiPoly IntBiPolyOps::one() { return {IntPoly{Integer(1)}}; }

// Looks for empty coefficients, so it relies on the coefficients being trimmed themselves; one
// holding a lone zero would count as a leading term.
IntBiPoly IntBiPolyOps::trim(IntBiPoly p) {
  while (!p.empty() && p.back().empty()) p.pop_back();
  return p;
}

// The result is not trimmed: multiplying by zero leaves a row of empty coefficients, so gcd trims
// what it gets from here.
IntBiPoly IntBiPolyOps::scale(const IntBiPoly& p, std::span<const Integer> c) {
  IntBiPoly out;
  out.reserve(p.size());
  for (const IntPoly& x : p) out.push_back(IntPolyOps::mul(x, c));
  return out;
}

std::optional<IntBiPoly> IntBiPolyOps::exact_div_coeffs(const IntBiPoly& p, std::span<const Integer> d) {
  IntBiPoly out;
  out.reserve(p.size());
  for (const IntPoly& x : p) {
    auto q = IntPolyOps::exact_div(x, d);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return trim(std::move(out));
}

namespace {

bool is_one_poly(const IntPoly& p) { return p.size() == 1 && p[0].is_one(); }

}  // namespace

// The first gcd has an empty left side and so gives the first coefficient with a positive leading
// sign. The early stop saves metered gcd calls, and a gcd that gave up with 1 ends the loop as
// well.
IntPoly IntBiPolyOps::content(const IntBiPoly& p) {
  IntPoly g;
  for (const IntPoly& c : p) {
    g = IntPolyOps::gcd(g, c);
    if (is_one_poly(g)) break;
  }
  return g;
}

// For 2nk + 4n the content is 2n and the result k + 2. The content has a positive leading
// coefficient, so the sign of p is kept, unlike in the Z[x] version.
IntBiPoly IntBiPolyOps::primitive_part(const IntBiPoly& p) {
  IntPoly c = content(p);
  if (c.empty() || is_one_poly(c)) return trim(p);
  if (auto q = exact_div_coeffs(p, c)) return std::move(*q);
  return trim(p);
}

// The same long division as over Z, with a division in Z[n] for every quotient term. It therefore
// fails as soon as one leading coefficient is not a multiple of b's in Z[n], even where a quotient
// over the fraction field exists.
std::optional<IntBiPoly> IntBiPolyOps::exact_div(const IntBiPoly& a_in, const IntBiPoly& b_in) {
  IntBiPoly b = trim(b_in);
  IntBiPoly r = trim(a_in);
  if (b.empty()) return std::nullopt;
  if (r.empty()) return IntBiPoly{};
  if (r.size() < b.size()) return std::nullopt;
  const std::size_t db = b.size() - 1;
  IntBiPoly q(r.size() - db);
  for (std::size_t i = r.size(); i-- > db;) {
    if (r[i].empty()) continue;
    auto t = IntPolyOps::exact_div(r[i], b.back());
    if (!t) return std::nullopt;
    for (std::size_t j = 0; j <= db; ++j) r[i - db + j] = IntPolyOps::sub(r[i - db + j], IntPolyOps::mul(*t, b[j]));
    q[i - db] = std::move(*t);
  }
  for (std::size_t i = 0; i < db; ++i)
    if (!r[i].empty()) return std::nullopt;
  return trim(std::move(q));
}

namespace {

// Follows prem with polynomial products in place of integer ones, and likewise needs b trimmed and
// non-empty.
std::optional<IntBiPoly> prem_bi(const IntBiPoly& a, const IntBiPoly& b) {
  IntBiPoly r = IntBiPolyOps::trim(a);
  const std::size_t db = b.size() - 1;
  int64_t steps = static_cast<int64_t>(r.size()) - static_cast<int64_t>(db);
  const IntPoly& beta = b.back();
  while (!r.empty() && r.size() - 1 >= db) {
    if (!FieldMeter::tick(bit_size(r))) return std::nullopt;
    const IntPoly lead = r.back();
    const std::size_t shift = r.size() - 1 - db;
    for (IntPoly& x : r) x = IntPolyOps::mul(x, beta);
    for (std::size_t j = 0; j <= db; ++j) r[shift + j] = IntPolyOps::sub(r[shift + j], IntPolyOps::mul(lead, b[j]));
    r = IntBiPolyOps::trim(std::move(r));
    --steps;
  }
  for (; steps > 0; --steps) {
    // Under a halted meter the products below would come back as zero and turn r into a false zero
    // remainder.
    if (FieldMeter::halted()) return std::nullopt;
    for (IntPoly& x : r) x = IntPolyOps::mul(x, beta);
  }
  return r;
}

}  // namespace

IntBiPoly IntBiPolyOps::gcd(const IntBiPoly& a_in, const IntBiPoly& b_in) {
  if (!FieldMeter::enter()) return one();
  IntBiPoly A = trim(a_in), B = trim(b_in);
  if (A.empty()) return B;
  if (B.empty()) return A;
  if (A.size() < B.size()) std::swap(A, B);
  const IntPoly cA = content(A), cB = content(B);
  const IntPoly c = IntPolyOps::gcd(cA, cB);
  if (auto q = exact_div_coeffs(A, cA)) A = std::move(*q);
  if (auto q = exact_div_coeffs(B, cB)) B = std::move(*q);
  if (B.size() == 1) return {c};
  IntPoly g{Integer(1)}, h{Integer(1)};
  for (;;) {
    if (!FieldMeter::tick(sat_add(bit_size(A), bit_size(B)))) return one();
    const uint64_t delta = A.size() - B.size();
    std::optional<IntBiPoly> R = prem_bi(A, B);
    // A halt inside prem_bi's last step can empty r and return it as a zero remainder, which would
    // pass for B dividing A. The pending test has to come before R is looked at.
    if (!R || FieldMeter::pending()) return one();
    if (R->empty()) {
      if (c.empty()) return {};
      return trim(scale(primitive_part(B), c));
    }
    if (R->size() == 1) return {c};
    A = std::move(B);
    // These powers are metered, so each of their multiplications counts towards the operation
    // limit, whereas the integer powers in the Z[x] gcd count none.
    const IntPoly divisor = IntPolyOps::mul(g, IntPolyOps::pow_metered(h, delta));
    // If the division does not go through, the primitive part takes its place: it differs from R
    // by a factor in Z[n], which leaves the gcd in k the same, and the content is restored at the
    // end.
    if (auto q = exact_div_coeffs(*R, divisor)) B = std::move(*q);
    else B = primitive_part(*R);
    g = A.back();
    if (delta != 0) {
      const IntPoly gd = IntPolyOps::pow_metered(g, delta);
      const IntPoly hd = IntPolyOps::pow_metered(h, delta - 1);
      if (auto q = IntPolyOps::exact_div(gd, hd)) h = std::move(*q);
      else h = gd;
    }
  }
}


}  // namespace tessaryn::poly

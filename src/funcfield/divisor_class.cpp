/*
 * Computes in the group of degree-zero divisor classes of a function field, each class held as a
 * reduced Mumford pair on a monic model of the curve. Finite places are scaled onto that model,
 * multiplied and summed by Cantor composition, and scaled back when a divisor is wanted.
 * Compositions over the rationals go through `pair_add`, which applies the size cap and the budget
 * before it starts. The order of a class is first searched modulo small primes, then confirmed by
 * exact multiples over the rationals. Pairs and printed forms are therefore in model coordinates,
 * not those of the field.
 */
#include "funcfield/divisor_class.h"

#include <gmp.h>

#include <algorithm>
#include <numeric>

#include "budget/budget.h"
#include "funcfield/divisor.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"

namespace tessaryn::funcfield {

namespace jt = jacobian_torsion;

namespace {

// The height of the largest coefficient, numerator and denominator bits added: 3/4 counts 2 + 3 =
// 5. An empty polynomial gives 0.
uint64_t coefficient_bits(const RatUniPoly& p) {
  uint64_t b = 0;
  for (const Rational& c : p)
    b = std::max<uint64_t>(b, mpz_sizeinbase(c.num_ptr(), 2) + mpz_sizeinbase(c.den_ptr(), 2));
  return b;
}
uint64_t pair_bits(const mumford::Pair& d) { return std::max(coefficient_bits(d.u), coefficient_bits(d.v)); }

FunctionFieldError undecided(const std::string& why) {
  return FunctionFieldError::catalogued(FunctionFieldErrorKind::OrderUndecided, {why});
}
FunctionFieldError not_torsion() {
  return FunctionFieldError::catalogued(FunctionFieldErrorKind::NotTorsion);
}

std::string list_text(const RatUniPoly& p) {
  std::string out = "[";
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i) out += ", ";
    out += rational_text(p[i]);
  }
  return out + "]";
}

// The first magnitude that no longer fits a uint64_t. Multipliers are compared with it before
// `to_u64`.
const Integer& two_to_64() {
  static const Integer v = Integer::pow2(64);
  return v;
}

}  // namespace

// Multiplies y² = a(x) by lc^(n-1) and substitutes X = lc·x, Y = lc^g·y. This needs n = 2g + 1, so
// that Y² takes exactly the factor lc^(n-1). For y² = 2x³ + 3x + 5 the factor is 4, and 4y² = 8x³
// + 12x + 20 becomes Y² = X³ + 6X + 20 with X = 2x and Y = 2y.
MonicModel monic_model(const FunctionField& field) {
  const RatUniPoly& a = field.curve();
  const int64_t n = qgcd::degree(a);
  const Rational lc = a.back();
  MonicModel m;
  for (int64_t k = 0; k <= n; ++k) m.A.push_back(a[static_cast<std::size_t>(k)] * jt::rational_pow(lc, n - 1 - k));
  m.A = qgcd::trimmed(std::move(m.A));
  m.x_scale = lc;
  m.y_scale = jt::rational_pow(lc, static_cast<int64_t>(field.genus()));
  m.genus = field.genus();
  return m;
}

std::expected<mumford::Pair, FunctionFieldError> DivisorClass::pair_add(const mumford::Curve& c,
                                                                        const mumford::Pair& a,
                                                                        const mumford::Pair& b) {
  // An estimate made from the input heights before any arithmetic: two pairs of 100 bits on a
  // curve of 10 bits predict 2·200 + 10 + 64 = 474. Coefficients can grow with each composition,
  // so the cap has to be tested at every step and not once per multiple.
  const uint64_t predicted = 2 * (pair_bits(a) + pair_bits(b)) + coefficient_bits(c.F) + 64;
  if (predicted > kMaxClassBits)
    return std::unexpected(FunctionFieldError::too_large(
        "a Cantor step here would need about " + std::to_string(predicted) +
        " bits per coefficient, past the cap of " + std::to_string(kMaxClassBits) +
        "; the heights of a class of infinite order grow like the square of the multiplier"));
  // A refused admission is the stop, recorded so that enclosing code
  // without an error channel stops too.
  if (auto r = budget::check_bit_alloc(predicted, 2 * c.g + 2); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(FunctionFieldError::stopped(r.error()));
  }
  if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
  // The composition answers the stop of its charged products and divisions.
  auto s = mumford::checked_cantor_add(c, a, b);
  if (s) return std::move(*s);
  if (const budget::BudgetError* stop = s.error().budget_refusal())
    return std::unexpected(FunctionFieldError::stopped(*stop));
  return std::unexpected(FunctionFieldError::withheld(
      "Cantor's composition met a division that was not exact, so the pair is not a reduced class of the curve"));
}

// Double and add from the lowest bit of n. For n = 5 the sum starts as D, the base is doubled to
// 2D and 4D, and one more composition gives 5D. For n = 0 the loop does not run and the default
// pair, which stands for the identity, is returned.
std::expected<mumford::Pair, FunctionFieldError> DivisorClass::pair_multiple(const mumford::Curve& c, uint64_t n,
                                                                             const mumford::Pair& d) {
  mumford::Pair acc, base = d;
  bool acc_is_identity = true;
  while (n != 0) {
    if (n & 1) {
      if (acc_is_identity) {
        acc = base;  // identity + base needs no composition
        acc_is_identity = false;
      } else {
        auto r = pair_add(c, acc, base);
        if (!r) return r;
        acc = std::move(*r);
      }
    }
    n >>= 1;
    // After the top bit no further doubling is made. It would be the largest pair of the run and
    // could hit the size cap for a result nobody uses.
    if (n != 0) {
      auto b = pair_add(c, base, base);
      if (!b) return b;
      base = std::move(*b);
    }
  }
  return acc;
}

// The pair stays at its default value, the same one from which `of` starts its sum.
std::expected<DivisorClass, FunctionFieldError> DivisorClass::identity(const FunctionField& field) {
  if (auto r = field.require_imaginary("DivisorClass"); !r) return std::unexpected(r.error());
  DivisorClass c;
  c.field_ = field;
  return c;
}

std::expected<DivisorClass, FunctionFieldError> DivisorClass::of(const FunctionField& field, const Divisor& D) {
  if (auto r = field.require_imaginary("DivisorClass"); !r) return std::unexpected(r.error());
  if (!qgcd::equal(field.curve(), D.curve)) return std::unexpected(different_curves(field.curve(), D.curve));
  const Integer deg = D.degree();
  // Degree zero makes the multiplicity at infinity minus the sum of the finite ones. That is why
  // the loop below can skip the infinite place without losing information.
  if (deg.sign() != 0)
    return std::unexpected(FunctionFieldError::catalogued(FunctionFieldErrorKind::NonZeroDegree, {deg.to_string()}));
  const MonicModel model = monic_model(field);
  const mumford::Curve curve = model.curve();
  mumford::Pair acc;
  for (const auto& [P, m] : D.terms) {
    if (P.at_infinity) continue;
    const Rational X = model.x_scale * P.x, Y = model.y_scale * P.y;
    const std::string at = "(" + rational_text(P.x) + ", " + rational_text(P.y) + ")";
    // The place is tested against the scaled equation, since the pair built from (X, Y) is
    // meaningful only for a point of the monic model.
    if (!(Y * Y == qgcd::eval_at(model.A, X)))
      return std::unexpected(FunctionFieldError::withheld(
          at + " failed the on-curve check after monicisation; the normalised model and the place disagree"));
    if (m.abs() >= two_to_64())
      return std::unexpected(
          FunctionFieldError::too_large("multiplicity " + m.to_string() + " at " + at + " exceeds a machine word"));
    auto Q = pair_multiple(curve, m.abs().to_u64(), mumford::from_point(X, Y));
    if (!Q) return std::unexpected(Q.error());
    // The multiple was taken with |m|, so the sign is applied here: -3P is computed as the
    // negation of 3P.
    if (m.sign() < 0) *Q = mumford::negate(*Q);
    auto s = pair_add(curve, acc, *Q);
    if (!s) return std::unexpected(s.error());
    acc = std::move(*s);
  }
  DivisorClass c;
  c.field_ = field;
  c.pair_ = std::move(acc);
  return c;
}

// The degree of u, which is the number of finite points in the reduced representative counted with
// multiplicity. The identity has a constant u and weight 0.
uint64_t DivisorClass::weight() const {
  const int64_t d = qgcd::degree(pair_.u);
  return d <= 0 ? 0 : static_cast<uint64_t>(d);
}

std::expected<DivisorClass, FunctionFieldError> DivisorClass::add(const DivisorClass& o) const {
  if (auto r = field_.ensure_same_curve(o.field_); !r) return std::unexpected(r.error());
  auto s = pair_add(monic_model(field_).curve(), pair_, o.pair_);
  if (!s) return std::unexpected(s.error());
  DivisorClass c;
  c.field_ = field_;
  c.pair_ = std::move(*s);
  return c;
}

DivisorClass DivisorClass::neg() const {
  DivisorClass c;
  c.field_ = field_;
  c.pair_ = mumford::negate(pair_);
  return c;
}

std::expected<DivisorClass, FunctionFieldError> DivisorClass::sub(const DivisorClass& o) const {
  return add(o.neg());
}

// Works on |n| and negates at the end, so a negative multiplier costs no extra composition. n = 0
// gives the identity.
std::expected<DivisorClass, FunctionFieldError> DivisorClass::scale(const Integer& n) const {
  if (n.abs() >= two_to_64())
    return std::unexpected(FunctionFieldError::too_large("the multiplier " + n.to_string() + " exceeds a machine word"));
  auto q = pair_multiple(monic_model(field_).curve(), n.abs().to_u64(), pair_);
  if (!q) return std::unexpected(q.error());
  DivisorClass c;
  c.field_ = field_;
  c.pair_ = n.sign() < 0 ? mumford::negate(*q) : std::move(*q);
  return c;
}

// Each root alpha of u, with multiplicity f, is the X coordinate of a point whose Y is v(alpha);
// dividing by the two scales returns it to the field's own curve. A class whose u has irrational
// roots is refused, because places here have rational coordinates.
std::expected<Divisor, FunctionFieldError> DivisorClass::reduced_divisor() const {
  const MonicModel model = monic_model(field_);
  auto roots = util::rational_roots(pair_.u);
  if (!roots) return std::unexpected(FunctionFieldError::stopped(roots.error()));
  if (!*roots)
    return std::unexpected(FunctionFieldError::non_rational("the reduced representative's Mumford u(X) (degree " +
                                                            std::to_string(qgcd::degree(pair_.u)) +
                                                            ") does not split over ℚ"));
  std::vector<std::pair<Place, Integer>> terms;
  Integer total(0);
  for (const auto& [alpha, f] : **roots) {
    const Integer fi(static_cast<uint64_t>(f));
    terms.emplace_back(Place::finite(alpha / model.x_scale, qgcd::eval_at(pair_.v, alpha) / model.y_scale), fi);
    total = total + fi;
  }
  // Infinity takes minus the finite total to bring the degree to zero. With no finite points this
  // term is 0 and `make_divisor` drops it.
  terms.emplace_back(Place::infinity(), -total);
  return make_divisor(field_, terms);
}

std::expected<uint64_t, FunctionFieldError> DivisorClass::order() const {
  if (is_identity()) return 1;
  const MonicModel model = monic_model(field_);
  const uint64_t g = model.genus;
  // The identity has already returned, so u is not constant and du is at least 1.
  const std::size_t du = pair_.u.size() - 1;
  const mumford::Curve curve = model.curve();
  // Whether n·D is the identity, as ⌈n/2⌉·D = −⌊n/2⌋·D (reduced pairs are
  // unique), which saves the last composition of the multiple.
  auto confirm = [&](uint64_t n) -> std::expected<bool, FunctionFieldError> {
    // For n = 5 this is 2D, and `other` becomes 3D; 5D is the identity exactly when 3D equals -2D.
    // For n = 1 it compares D itself with the identity.
    auto half = pair_multiple(curve, n / 2, pair_);
    std::expected<mumford::Pair, FunctionFieldError> other = half;
    if (half && n % 2 == 1) other = pair_add(curve, *half, pair_);
    if (!half || !other) {
      const FunctionFieldError e = !half ? half.error() : other.error();
      // A multiple that outgrows the size cap proves nothing either way.
      if (e.kind == FunctionFieldErrorKind::TooLarge)
        return std::unexpected(undecided("the exact confirmation of the candidate order " + std::to_string(n) +
                                         " outgrew its size cap"));
      return std::unexpected(e);
    }
    return *other == mumford::negate(*half);
  };
  std::vector<std::pair<uint64_t, uint64_t>> recorded;
  uint64_t additions_left = kMaxOrderAdditions;
  bool capped = false;
  // Tries the odd primes below 200 in increasing order until four orders are recorded.
  // `additions_left` is one allowance shared by all the searches, not a limit for each prime.
  for (uint64_t l = 3; l < 200 && recorded.size() < 4; l += 2) {
    bool prime = true;
    for (uint64_t f = 3; f * f <= l; f += 2)
      if (l % f == 0) prime = false;
    if (!prime) continue;
    if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
    auto A = jt::poly_mod_p(model.A, l);
    // The reduced curve must keep its degree 2g + 1 and stay monic, and the gcd test that follows
    // requires it to have no repeated root. Otherwise its group is not the reduction of this one
    // and an order found there would say nothing.
    if (!A || A->size() != 2 * g + 2 || A->back() != 1) continue;
    if (jt::gcd_mod_p(*A, jt::derivative_mod_p(*A, l), l).size() != 1) continue;
    auto u = jt::poly_mod_p(pair_.u, l);
    // u must keep its degree and v must stay below it, so that the reduced pair still has the
    // shape of a Mumford pair.
    if (!u || u->size() != du + 1 || u->back() != 1) continue;
    auto v = jt::poly_mod_p(pair_.v, l);
    if (!v || v->size() > du) continue;
    // The defining condition of a Mumford pair, that u divides v² - A, is tested again modulo l
    // before the search relies on it.
    const auto [q, r] = jt::div_rem_mod_p(jt::sub_mod_p(jt::mul_mod_p(*v, *v, l), *A, l), *u, l);
    if (!r.empty()) continue;
    const jt::CurveModP curve{*A, l, g};
    const auto search = mumford::order_mod_p(curve, jt::MumfordModP{*u, *v}, additions_left);
    // The minimum keeps the unsigned allowance from wrapping below zero.
    additions_left -= std::min(additions_left, search.additions);
    // The search answers Stopped with its refusal.
    if (search.status == mumford::OrderStatus::Stopped) return std::unexpected(FunctionFieldError::stopped(*search.stop));
    if (search.status == mumford::OrderStatus::Found) {
      recorded.emplace_back(l, search.order);
      // The order over ℚ is a multiple of every reduced order; when the first
      // one already kills the class, it is the order (certified exactly).
      if (recorded.size() == 1 && search.order <= kOrderConfirmationCap) {
        auto k = confirm(search.order);
        // Only a budget stop ends the search here. A confirmation that outgrew the size cap, or
        // one that answered no, leaves the order recorded, and further primes are tried.
        if (!k && k.error().budget_refusal()) return std::unexpected(k.error());
        if (k && *k) return search.order;
      }
    }
    if (search.status == mumford::OrderStatus::Capped || additions_left == 0) {
      capped = search.status == mumford::OrderStatus::Capped || capped;
      if (additions_left == 0) break;
    }
  }
  if (recorded.size() < 2) {
    if (capped)
      return std::unexpected(undecided("the order searches modulo the primes below 200 reached their cap of " +
                                       std::to_string(kMaxOrderAdditions) + " additions with only " +
                                       std::to_string(recorded.size()) + " order(s) found"));
    return std::unexpected(undecided("only " + std::to_string(recorded.size()) +
                                     " good prime(s) below 200 reduced this class faithfully; at least two are needed "
                                     "to pin the prime-to-p part of the order"));
  }
  const auto R0 = jt::combine_orders(recorded);
  // An empty result is taken as proof that the recorded orders fit no finite order, while 0 marks
  // a candidate too large for 64 bits and proves nothing.
  if (!R0) return std::unexpected(not_torsion());
  if (*R0 == 0)
    return std::unexpected(undecided("the reconstructed candidate order does not fit in 64 bits"));
  uint64_t R = *R0;
  if (R > kOrderConfirmationCap)
    return std::unexpected(undecided("the reconstructed candidate order " + std::to_string(R) +
                                     " is past the exact-confirmation cap of " +
                                     std::to_string(kOrderConfirmationCap)));
  // Reduction is a homomorphism, so every recorded order divides the order N
  // over ℚ, and so does their lcm L. When L·D is the identity, N divides L as
  // well: N = L, certified by this one exact multiple, and the walk over the
  // divisors of R is not needed.
  uint64_t L = 1;
  for (const auto& [l, n] : recorded) {
    const uint64_t common = std::gcd(L, n);
    // Tested before multiplying: the new L is at most the cap plus n, which can still exceed the
    // cap, hence the second test after the loop. Orders 6 and 4 give 6 / 2 · 4 = 12. L = 0 means
    // that the shortcut is given up.
    if (L / common > kOrderConfirmationCap / n + 1) {
      L = 0;
      break;
    }
    L = L / common * n;
  }
  if (L != 0 && L <= kOrderConfirmationCap) {
    auto k = confirm(L);
    if (!k) return std::unexpected(k.error());
    if (*k) return L;
  }
  auto killed = confirm(R);
  if (!killed) return std::unexpected(killed.error());
  // The answer is definite, so R has to be a multiple of every finite order that agrees with the
  // recorded ones.
  if (!*killed) return std::unexpected(not_torsion());
  std::vector<uint64_t> divisors;
  // Divisors come in pairs and unsorted: R = 12 gives 1, 12, 2, 6, 3, 4.
  for (uint64_t d = 1; d * d <= R; ++d)
    if (R % d == 0) {
      divisors.push_back(d);
      if (R / d != d) divisors.push_back(R / d);
    }
  // R shrinks to each smaller divisor that kills the class, and divisors not below the current R
  // are skipped, so the smallest one wins in any sequence. If the order is 3 and R = 12, then 2
  // fails, 6 and 3 succeed, and 4 is skipped.
  for (uint64_t d : divisors) {
    // [1]·D is D itself, which is not the identity here.
    if (d >= R || d == 1) continue;
    auto k = confirm(d);
    if (!k) return std::unexpected(k.error());
    if (*k) R = d;
  }
  return R;
}

// Only NotTorsion becomes false. An undecided order or a budget stop stays an error, because
// neither says that the class has infinite order.
std::expected<bool, FunctionFieldError> DivisorClass::is_torsion() const {
  auto o = order();
  if (o) return true;
  if (o.error().kind == FunctionFieldErrorKind::NotTorsion) return false;
  return std::unexpected(o.error());
}

// Comparing coefficients decides equality of classes because a class has exactly one reduced pair
// on a given curve.
bool DivisorClass::eq(const DivisorClass& a, const DivisorClass& b) {
  return a.field_.equals(b.field_) && a.pair_.u == b.pair_.u && a.pair_.v == b.pair_.v;
}

std::string DivisorClass::fmt() const {
  std::size_t top = pair_.u.size();
  while (top > 0 && pair_.u[top - 1].is_zero()) --top;
  // One remaining coefficient means a constant u, which is the identity.
  if (top == 1) return "[0]";
  return "[u = " + list_text(pair_.u) + ", v = " + list_text(pair_.v) + "]";
}

// A divisor is principal when its degree is zero and its class is the identity. A nonzero degree
// comes back as the error of `DivisorClass::of`, not as false.
std::expected<bool, FunctionFieldError> FunctionField::is_principal(const Divisor& D) const {
  if (!qgcd::equal(a_, D.curve)) return std::unexpected(different_curves(a_, D.curve));
  auto c = DivisorClass::of(*this, D);
  if (!c) return std::unexpected(c.error());
  return c->is_identity();
}

}  // namespace tessaryn::funcfield

// Polynomials and Mumford classes over GF(p) for word-size primes.
#include <cmath>
#include <unordered_map>

#include "base/panic.h"
#include "budget/budget.h"
#include "gfp/gfp.h"
#include "integrate/algebraic/torsion/mumford.h"

namespace tessaryn::jacobian_torsion {

namespace {

// Only zero is refused here. That p is prime stays a precondition of the callers, and
// inverse_mod_p rests on it, and with it division and the gcds.
void require_modulus(uint64_t p) {
  if (p == 0) panic("GF(p) arithmetic: modulus 0");
}


// Restores the form in which size() − 1 is the degree and back() the leading coefficient; the
// loops below read both that way.
void trim_in_place(PolyModP& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// r mod m for m of length above 1, empty otherwise (the class convention).
PolyModP reduce_v(const PolyModP& v, const PolyModP& u, uint64_t p) {
  if (u.size() <= 1) return {};
  return div_rem_mod_p(v, u, p).second;
}

}  // namespace

// Computes a^(p − 2). For a = 3, p = 7 this is 243 mod 7 = 5, and 3·5 = 15 ≡ 1. A zero residue has
// no inverse, so callers pass leading coefficients of trimmed polynomials.
uint64_t inverse_mod_p(uint64_t a, uint64_t p) {
  require_modulus(p);
  return gfp::pow_mod(a, p - 2, p);
}

PolyModP trim_mod_p(PolyModP a) {
  trim_in_place(a);
  return a;
}

PolyModP add_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p) {
  require_modulus(p);
  PolyModP r(std::max(a.size(), b.size()), 0);
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = gfp::add_mod(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0, p);
  // Leading terms may cancel, as x + (p − 1)·x does, so the sum can be shorter than both inputs.
  trim_in_place(r);
  return r;
}

PolyModP sub_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p) {
  require_modulus(p);
  PolyModP r(std::max(a.size(), b.size()), 0);
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = gfp::sub_mod(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0, p);
  trim_in_place(r);
  return r;
}

PolyModP mul_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p) {
  require_modulus(p);
  if (a.empty() || b.empty()) return {};
  PolyModP r(a.size() + b.size() - 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    for (size_t j = 0; j < b.size(); ++j) r[i + j] = gfp::add_mod(r[i + j], gfp::mul_mod(a[i], b[j], p), p);
  }
  trim_in_place(r);
  return r;
}

// Long division from the top coefficient down. Over GF(7), x² + 1 by x + 3 takes c = 1, then c =
// 4, giving q = x + 4 and r = 3.
std::pair<PolyModP, PolyModP> div_rem_mod_p(const PolyModP& a_in, const PolyModP& b_in, uint64_t p) {
  require_modulus(p);
  PolyModP b = trim_mod_p(b_in);
  if (b.empty()) panic("GF(p) division by the zero polynomial");
  PolyModP r = trim_mod_p(a_in);
  // Besides being the answer for a short dividend, this return keeps the size subtraction for q
  // below from wrapping.
  if (r.size() < b.size()) return {PolyModP{}, std::move(r)};
  uint64_t inv = inverse_mod_p(b.back(), p);
  size_t db = b.size() - 1;
  PolyModP q(r.size() - db, 0);
  for (size_t k = r.size(); k-- > db;) {
    uint64_t c = gfp::mul_mod(r[k], inv, p);
    if (c == 0) continue;
    q[k - db] = c;
    for (size_t j = 0; j <= db; ++j) r[k - db + j] = gfp::sub_mod(r[k - db + j], gfp::mul_mod(c, b[j], p), p);
  }
  // The positions from db upward have been cancelled to zero by the loop, so only the low db
  // coefficients form the remainder.
  r.resize(db);
  trim_in_place(r);
  trim_in_place(q);
  return {std::move(q), std::move(r)};
}

std::pair<PolyModP, uint64_t> monic_mod_p(const PolyModP& a_in, uint64_t p) {
  require_modulus(p);
  PolyModP a = trim_mod_p(a_in);
  if (a.empty()) return {PolyModP{}, 0};
  uint64_t lc = a.back();
  uint64_t inv = inverse_mod_p(lc, p);
  for (auto& c : a) c = gfp::mul_mod(c, inv, p);
  return {std::move(a), lc};
}

// A multiplier divisible by p leaves a vector of zeros, which is not the empty zero polynomial;
// callers that need the canonical form trim it, as xgcd_mod_p does.
PolyModP scale_mod_p(const PolyModP& a, uint64_t c, uint64_t p) {
  require_modulus(p);
  PolyModP r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = gfp::mul_mod(a[i], c % p, p);
  return r;
}

PolyModP derivative_mod_p(const PolyModP& a, uint64_t p) {
  require_modulus(p);
  if (a.size() <= 1) return {};
  PolyModP r(a.size() - 1);
  for (size_t i = 0; i + 1 < a.size(); ++i) r[i] = gfp::mul_mod((i + 1) % p, a[i + 1], p);
  // Terms whose exponent is a multiple of p vanish: over GF(7) the derivative of x⁷ is empty.
  trim_in_place(r);
  return r;
}

PolyModP gcd_mod_p(const PolyModP& a_in, const PolyModP& b_in, uint64_t p) {
  require_modulus(p);
  PolyModP a = trim_mod_p(a_in), b = trim_mod_p(b_in);
  while (!b.empty()) {
    PolyModP r = div_rem_mod_p(a, b, p).second;
    a = std::move(b);
    b = std::move(r);
  }
  return monic_mod_p(a, p).first;
}

std::tuple<PolyModP, PolyModP, PolyModP> xgcd_mod_p(const PolyModP& a, const PolyModP& b, uint64_t p) {
  require_modulus(p);
  PolyModP r0 = trim_mod_p(a), r1 = trim_mod_p(b);
  PolyModP s0{1}, s1{}, t0{}, t1{1};
  // Each pass keeps s0·a + t0·b = r0 and s1·a + t1·b = r1, so when r1 becomes zero the cofactors
  // of the gcd stand in s0 and t0.
  while (!r1.empty()) {
    auto [q, r] = div_rem_mod_p(r0, r1, p);
    PolyModP s2 = sub_mod_p(s0, mul_mod_p(q, s1, p), p);
    PolyModP t2 = sub_mod_p(t0, mul_mod_p(q, t1, p), p);
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  // Both inputs were zero: there is no leading coefficient to invert.
  if (r0.empty()) return {PolyModP{}, s0, t0};
  uint64_t inv = inverse_mod_p(r0.back(), p);
  // The cofactors are scaled by the same inverse as the gcd, otherwise the identity would break.
  return {trim_mod_p(scale_mod_p(r0, inv, p)), trim_mod_p(scale_mod_p(s0, inv, p)),
          trim_mod_p(scale_mod_p(t0, inv, p))};
}

uint64_t eval_mod_p(const PolyModP& a, uint64_t x, uint64_t p) noexcept {
  uint64_t acc = 0;
  for (size_t i = a.size(); i-- > 0;) acc = gfp::add_mod(gfp::mul_mod(acc, x, p), a[i], p);
  return acc;
}

MumfordModP negate_mod_p(const MumfordModP& d, uint64_t p) {
  PolyModP neg(d.v.size());
  for (size_t i = 0; i < d.v.size(); ++i) neg[i] = gfp::sub_mod(0, d.v[i], p);
  trim_in_place(neg);
  return MumfordModP{d.u, reduce_v(neg, d.u, p)};
}

// Composition followed by reduction. For a point and its negative, u1 = u2 and w is empty, so d =
// u1 and u = u1²/d² = 1: the identity.
MumfordModP cantor_add_mod_p(const CurveModP& c, const MumfordModP& d1, const MumfordModP& d2) {
  const uint64_t p = c.p;
  require_modulus(p);
  auto [dd1, e1, e2] = xgcd_mod_p(d1.u, d2.u, p);
  PolyModP w = add_mod_p(d1.v, d2.v, p);
  // Together the two gcds give d = s1·u1 + s2·u2 + c2·(v1 + v2). The second one matters when the
  // inputs share places, as in doubling.
  auto [d, c1, c2] = xgcd_mod_p(dd1, w, p);
  PolyModP s1 = mul_mod_p(c1, e1, p);
  PolyModP s2 = mul_mod_p(c1, e2, p);
  PolyModP u = monic_mod_p(div_rem_mod_p(mul_mod_p(d1.u, d2.u, p), mul_mod_p(d, d, p), p).first, p).first;
  PolyModP t = add_mod_p(add_mod_p(mul_mod_p(mul_mod_p(s1, d1.u, p), d2.v, p),
                                   mul_mod_p(mul_mod_p(s2, d2.u, p), d1.v, p), p),
                         mul_mod_p(c2, add_mod_p(mul_mod_p(d1.v, d2.v, p), c.F, p), p), p);
  // For valid classes this division and the one by d² are exact; the remainders are dropped
  // unchecked.
  PolyModP v = div_rem_mod_p(t, d, p).first;
  v = reduce_v(v, u, p);
  // Runs while deg u > g. Replacing u by (F − v²)/u lowers the degree each time: in genus 2 a
  // composed u of degree 4 has deg v ≤ 3, so F − v² has degree at most 6 and the new u at most 2.
  while (u.size() > c.g + 1) {
    PolyModP u2 = monic_mod_p(div_rem_mod_p(sub_mod_p(c.F, mul_mod_p(v, v, p), p), u, p).first, p).first;
    PolyModP neg(v.size());
    for (size_t i = 0; i < v.size(); ++i) neg[i] = gfp::sub_mod(0, v[i], p);
    trim_in_place(neg);
    // The new v is −v modulo the new u, so u2 must be computed from the old pair first.
    v = reduce_v(neg, u2, p);
    u = std::move(u2);
  }
  u = monic_mod_p(u, p).first;
  v = reduce_v(v, u, p);
  return MumfordModP{std::move(u), std::move(v)};
}

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

using jacobian_torsion::PolyModP;

MumfordModP point_class_mod_p(uint64_t p, uint64_t X, uint64_t Y) {
  MumfordModP d;
  // The outer remainder maps p back to 0 when X ≡ 0. For p = 7, X = 10 the constant is 4, that is
  // u = x − 3.
  d.u = PolyModP{(p - X % p) % p, 1};
  if (Y % p != 0) d.v = PolyModP{Y % p};
  return d;
}

MumfordModP scalar_mul_mod_p(const CurveModP& c, uint64_t n, const MumfordModP& d) {
  MumfordModP result;  // identity
  MumfordModP base = d;
  // result + n·base stays equal to the requested multiple. For n = 5 the result takes D, then 4D;
  // n = 0 returns the identity.
  while (n) {
    if (n & 1) result = jacobian_torsion::cantor_add_mod_p(c, result, base);
    n >>= 1;
    // No doubling after the last bit, since its value would not be used.
    if (n) base = jacobian_torsion::cantor_add_mod_p(c, base, base);
  }
  return result;
}

uint64_t hasse_weil_bound(uint64_t p, uint64_t g) noexcept {
  double b = std::pow(std::sqrt(static_cast<double>(p)) + 1.0, 2.0 * static_cast<double>(g));
  b = std::ceil(b);
  // The negated comparison also catches infinity and NaN, whose conversion to an integer would be
  // undefined. For p = 3, g = 2 the bound is 56.
  if (!(b < 18446744073709551615.0)) return UINT64_MAX;
  return static_cast<uint64_t>(b);
}

namespace {

uint64_t pair_hash(const MumfordModP& d) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](uint64_t w) {
    h ^= w + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h *= 1099511628211ULL;
  };
  for (uint64_t w : d.u) mix(w);
  // Separates u from v. Coefficients are below p and cannot equal this word.
  mix(UINT64_MAX);
  for (uint64_t w : d.v) mix(w);
  return h;
}

// The order of d from a multiple M of it: every prime factor is divided out
// while the quotient still kills d.
uint64_t order_from_multiple(const CurveModP& c, const MumfordModP& d, uint64_t M, uint64_t& additions) {
  // M must be non-zero and kill d, and stays a multiple of the order. With order 6 and M = 24, the
  // factor 2 is removed twice; 3·D and 2·D are then non-zero, so 6 remains.
  for (uint64_t l : gfp::distinct_prime_factors_u64(M)) {
    while (M % l == 0) {
      // A flat charge that covers the additions and doublings for any 64-bit multiplier.
      additions += 128;
      if (scalar_mul_mod_p(c, M / l, d).u.size() > 1) break;
      M /= l;
    }
  }
  return M;
}

}  // namespace

OrderSearch order_mod_p(const CurveModP& c, const MumfordModP& d, uint64_t step_cap) {
  if (d.u.size() <= 1) return {OrderStatus::Found, 1, 0};
  uint64_t bound = hasse_weil_bound(c.p, c.g);
  bound = bound > UINT64_MAX - 4 ? UINT64_MAX : bound + 4;

  // Wide Hasse–Weil intervals: the order divides #J, which lies in
  // [(√p − 1)^(2g), (√p + 1)^(2g)]; baby steps j·D (j < m) and giant steps
  // −lo·D − i·m·D meet at a multiple of the order inside the interval.
  if (bound > kNaiveOrderSearch && bound != UINT64_MAX) {
    double lo_d = std::pow(std::sqrt(static_cast<double>(c.p)) - 1.0, 2.0 * static_cast<double>(c.g));
    // Margins for the rounding of both bounds in double precision.
    uint64_t lo = lo_d < 2.0 ? 0 : static_cast<uint64_t>(std::floor(lo_d * (1.0 - 1e-9))) - 1;
    const uint64_t hi = bound > UINT64_MAX / 2 ? UINT64_MAX / 2 : bound + bound / 1000000000 + 4;
    const uint64_t width = hi - lo + 1;
    // About √width steps of each kind cover the interval. For p = 199, g = 2: lo = 29509, hi =
    // 52090, width 22582, m = 151 and 151 giant steps.
    const uint64_t m = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(width))));
    const uint64_t giants = (width + m - 1) / m + 1;
    if (m <= kMaxBabySteps && m + giants + 256 <= step_cap) {
      uint64_t additions = 0;
      std::vector<MumfordModP> baby;
      baby.reserve(m);
      std::unordered_multimap<uint64_t, uint64_t> table;
      table.reserve(m);
      MumfordModP cur;  // j·D
      for (uint64_t j = 0; j < m; ++j) {
        // Every smaller positive j was tested on an earlier pass, so j is the order itself and
        // needs no factoring.
        if (j > 0 && cur.u.size() <= 1) return {OrderStatus::Found, j, additions};
        if (j % kOrderPollInterval == 0 && j > 0)
          if (auto s = budget::poll(kOrderPollInterval); !s) return {OrderStatus::Stopped, 0, additions, s.error()};
        table.emplace(pair_hash(cur), j);
        baby.push_back(cur);
        cur = jacobian_torsion::cantor_add_mod_p(c, cur, d);
        ++additions;
      }
      // After the loop cur is m·D, which the loop's own test has not yet seen.
      if (cur.u.size() <= 1) return {OrderStatus::Found, m, additions};
      const MumfordModP giant = jacobian_torsion::negate_mod_p(cur, c.p);  // −m·D
      MumfordModP R = jacobian_torsion::negate_mod_p(scalar_mul_mod_p(c, lo, d), c.p);
      additions += 128;
      for (uint64_t i = 0; i < giants; ++i) {
        if (i % kOrderPollInterval == 0 && i > 0)
          if (auto s = budget::poll(kOrderPollInterval); !s) return {OrderStatus::Stopped, 0, additions, s.error()};
        auto [first, last] = table.equal_range(pair_hash(R));
        for (auto it = first; it != last; ++it) {
          // Equal hashes do not prove equal classes, so the stored pair decides.
          if (!(baby[it->second] == R)) continue;
          // R = −(lo + i·m)·D equals j·D here, hence M·D = 0. With lo = 29509, m = 151, i = 2, j =
          // 7, M is 29818.
          const uint64_t M = lo + i * m + it->second;
          // With lo = 0 the first giant step meets baby step 0 at M = 0, which holds for every
          // class and says nothing about the order.
          if (M == 0 || M > hi) continue;
          const uint64_t order = order_from_multiple(c, d, M, additions);
          return {OrderStatus::Found, order, additions};
        }
        R = jacobian_torsion::cantor_add_mod_p(c, R, giant);
        ++additions;
      }
      return {OrderStatus::Capped, 0, additions};
    }
  }

  const uint64_t limit = std::min(bound, step_cap);
  MumfordModP running = d;
  // Starts at 2 because D itself is already known not to be the identity; the first hit is
  // therefore the smallest multiple.
  for (uint64_t j = 2; j <= limit; ++j) {
    if (j % kOrderPollInterval == 0)
      if (auto s = budget::poll(kOrderPollInterval); !s) return {OrderStatus::Stopped, 0, j - 1, s.error()};
    running = jacobian_torsion::cantor_add_mod_p(c, running, d);
    if (running.u.size() <= 1) return {OrderStatus::Found, j, j - 1};
  }
  // The guard keeps a step_cap of 0 from wrapping the count.
  return {OrderStatus::Capped, 0, limit > 1 ? limit - 1 : 0};
}

}  // namespace tessaryn::mumford

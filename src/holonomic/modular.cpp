/*
 * Runs linear recurrences with polynomial coefficients forwards modulo a prime power, and computes
 * binomial coefficients modulo a prime power. values_mod calculates modulo the largest power of p
 * that fits 2^62, because dividing by a leading coefficient divisible by p costs p-adic digits;
 * the spare digits pay for that, and the answers are reduced to p^k at the end. It works in
 * blocks: a first pass splits the leading coefficients into a unit and a power of p, one inversion
 * serves the block, and a second pass computes the values. binomial_mod counts the power of p
 * separately and multiplies the p-free parts of three factorials.
 */
#include "holonomic/modular.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "budget/budget.h"
#include "budget/work_meter.h"
#include "error_catalog/error_catalog.h"
#include "gfp/gfp.h"

namespace tessaryn::modular {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;
using gfp::add_mod;
using gfp::inv_mod;
using gfp::mul_mod;
using gfp::pow_mod;
using gfp::sub_mod;
// Below this bound the sum of two residues fits 64 bits, and a product of two plus the multiple of
// m that redc adds fits 128.
constexpr uint64_t kCeiling = uint64_t{1} << 62;
// Steps per block: one budget poll and one modular inversion serve up to this many steps, and the
// buffers of values_mod have this length.
constexpr std::size_t kBlock = 1024;

std::string i128_text(i128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  // The most negative value has no positive counterpart in 128 bits, so 1 is added before the
  // negation and again afterwards in the unsigned type.
  u128 u = neg ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  std::string s;
  while (u > 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (neg) s.push_back('-');
  std::reverse(s.begin(), s.end());
  return s;
}

// p^k when it is at most 2^62.
std::optional<uint64_t> prime_power(uint64_t p, uint64_t k) {
  u128 q = 1;
  for (uint64_t i = 0; i < k; ++i) {
    // q is at most 2^62 before each multiplication, so the product with a 64-bit p cannot
    // overflow. With p at least 2 the loop ends within 63 rounds however large k is: 2^62 is
    // returned, 2^63 is not.
    q *= p;
    if (q > kCeiling) return std::nullopt;
  }
  return static_cast<uint64_t>(q);
}

// The order of the tests matters: k is known to be positive before it is cast to unsigned, and p
// is known to be prime, hence at least 2, before prime_power relies on its growth.
std::expected<uint64_t, ModularHolonomicError> check_modulus(uint64_t p, int64_t k, bool binomial) {
  if (k < 1)
    return std::unexpected(
        ModularHolonomicError::unsupported("precision k must be at least 1; p^0 = 1 has one residue and says nothing"));
  if (!gfp::is_prime_u64(p))
    return std::unexpected(ModularHolonomicError::unsupported(
        binomial ? fmt::format("{} is not prime; binomial_mod needs a prime power modulus", p)
                 : fmt::format("{} is not prime; the lifting argument this module rests on needs a prime power "
                               "modulus, and v_p is not defined otherwise",
                               p)));
  auto q = prime_power(p, static_cast<uint64_t>(k));
  if (!q)
    return std::unexpected(ModularHolonomicError::unsupported(fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a smaller prime", p, k)));
  return *q;
}

// v^-1 mod m when gcd(v, m) = 1.
std::optional<uint64_t> inverse(uint64_t v, uint64_t m) {
  // Modulo 1 there is one residue, 0, and it serves as its own inverse.
  if (m == 1) return 0;
  if (std::gcd(v % m, m) != 1) return std::nullopt;
  return inv_mod(v % m, m);
}

// Coefficients are stored lowest degree first: {1, 2, 3} at x = 2 runs through 3, 8, 17. An empty
// list gives 0. The coefficients and x must already be reduced modulo m.
uint64_t horner(std::span<const uint64_t> c, uint64_t x, uint64_t m) {
  uint64_t acc = 0;
  for (std::size_t i = c.size(); i-- > 0;) acc = add_mod(mul_mod(acc, x, m), c[i], m);
  return acc;
}

uint64_t reduce_i64(int64_t n, uint64_t m) {
  // The remainder takes the sign of n, so -7 modulo 5 first gives -2 and is then raised to 3. The
  // 128-bit type holds each int64_t and uint64_t exactly.
  const i128 r = static_cast<i128>(n) % static_cast<i128>(m);
  return static_cast<uint64_t>(r < 0 ? r + m : r);
}

// p(n), p(n+1), ... modulo m by forward differences: one addition per
// degree and step instead of a Horner evaluation.
class Stepper {
 public:
  Stepper(std::span<const uint64_t> c, int64_t n0, uint64_t m) : m_(m) {
    // An empty coefficient list becomes the constant 0, so d_ has at least one entry and value()
    // can be called.
    const std::size_t D = c.empty() ? 0 : c.size() - 1;
    d_.resize(D + 1);
    for (std::size_t t = 0; t <= D; ++t)
      d_[t] = horner(c, reduce_i64(static_cast<int64_t>(static_cast<i128>(n0) + static_cast<i128>(t)), m), m);
    // The values p(n0), p(n0 + 1), ... turn into differences in place; t runs downwards so that
    // d_[t - 1] is still the old entry. For p(n) = n^2 from 0 the values 0, 1, 4 become 0, 1, 2.
    for (std::size_t j = 1; j <= D; ++j)
      for (std::size_t t = D; t >= j; --t) d_[t] = sub_mod(d_[t], d_[t - 1], m);
  }
  uint64_t value() const { return d_[0]; }
  void advance() {
    // j runs upwards, so each entry takes the old value of its right neighbour. The differences 0,
    // 1, 2 of n^2 become 1, 3, 2 and then 4, 5, 2, with the squares in front. The last difference
    // is constant and stays.
    for (std::size_t j = 0; j + 1 < d_.size(); ++j) d_[j] = add_mod(d_[j], d_[j + 1], m_);
  }

 private:
  std::vector<uint64_t> d_;
  uint64_t m_;

 public:
  template <class A>
  void to(const A& ar) {
    // The conversion multiplies by a constant modulo m, so it commutes with the additions of
    // advance and one conversion serves the whole run. A second call would scale the entries
    // twice.
    for (uint64_t& x : d_) x = ar.to(x);
  }
};

// Residues as they are: the products of gfp::mul_mod.
struct PlainArith {
  uint64_t m;
  uint64_t to(uint64_t x) const { return x; }
  uint64_t from(uint64_t x) const { return x; }
  uint64_t mul(uint64_t a, uint64_t b) const { return gfp::mul_mod(a, b, m); }
};

// Montgomery form x 2^64 mod m for an odd modulus m < 2^62: a product is
// three word multiplications and no division. Sums and differences are
// those of the plain residues.
struct MontArith {
  uint64_t m, minv, r2;  // minv = -m^-1 mod 2^64, r2 = 2^128 mod m
  explicit MontArith(uint64_t mod) : m(mod) {
    uint64_t inv = mod;  // Newton iteration for mod^-1 mod 2^64
    // For odd mod, mod itself is an inverse modulo 8. Each round doubles the number of correct low
    // bits, 3, 6, 12, 24, 48, 96, so six rounds cover 64 bits. An even mod has no such inverse.
    for (int i = 0; i < 6; ++i) inv *= 2 - mod * inv;
    minv = ~inv + 1;
    const u128 r = (u128{1} << 64) % mod;
    r2 = static_cast<uint64_t>(r * r % mod);
  }
  uint64_t redc(u128 t) const {
    // q is chosen so that t + q m is divisible by 2^64 and the shift loses nothing. For t below m
    // 2^64, which a product of two residues satisfies, the result is below 2m, so one subtraction
    // is enough.
    const uint64_t q = static_cast<uint64_t>(t) * minv;
    const u128 u = (t + static_cast<u128>(q) * m) >> 64;
    const uint64_t v = static_cast<uint64_t>(u);
    return v >= m ? v - m : v;
  }
  uint64_t mul(uint64_t a, uint64_t b) const { return redc(static_cast<u128>(a) * b); }
  uint64_t to(uint64_t x) const { return mul(x, r2); }
  uint64_t from(uint64_t x) const { return redc(x); }
};

}  // namespace

// The floor division makes the residue nonnegative for negative z too.
uint64_t residue(const Integer& z, uint64_t m) { return mpz_fdiv_ui(z.get(), m); }

std::expected<ModularRecurrence, ModularHolonomicError> ModularRecurrence::make(
    std::vector<std::vector<Integer>> coeffs, std::vector<Integer> rhs, std::vector<std::pair<Integer, Integer>> initial,
    int64_t start) {
  // coeffs[i] is the polynomial a_i(n) in front of S(n + i), lowest degree first, and rhs is the
  // polynomial on the other side. S(n + 2) = S(n + 1) + S(n) is {{-1}, {-1}, {1}} with an empty
  // rhs and two initial values.
  if (coeffs.size() < 2)
    return std::unexpected(ModularHolonomicError::invalid(
        fmt::format("a recurrence needs at least one shift: got {} coefficient polynomials, so the order would be {}",
                    coeffs.size(), static_cast<int64_t>(coeffs.size()) - 1)));
  for (const auto& c : coeffs)
    if (c.empty())
      return std::unexpected(ModularHolonomicError::invalid(
          "every coefficient polynomial needs at least one coefficient; use [0] for a coefficient that is identically "
          "zero"));
  const uint64_t J = coeffs.size() - 1;
  if (std::all_of(coeffs.back().begin(), coeffs.back().end(), [](const Integer& c) { return c.sign() == 0; }))
    return std::unexpected(ModularHolonomicError::invalid(fmt::format(
        "the leading coefficient a_{}(n) is the zero polynomial, so the relation never determines S(n+{}); drop the "
        "trailing coefficient and use the order-{} recurrence it really is",
        J, J, J - 1)));
  if (initial.size() != J)
    return std::unexpected(ModularHolonomicError::invalid(
        fmt::format("an order-{} recurrence needs exactly {} initial values, got {}", J, J, initial.size())));
  ModularRecurrence r;
  // The order and the size of the initial values are the caller's: the
  // reduction of each fraction counts its limbs (budget::WorkMeter).
  budget::WorkMeter meter;
  for (std::size_t i = 0; i < initial.size(); ++i) {
    if (auto s = meter.poll(1 + mpz_size(initial[i].first.get()) + mpz_size(initial[i].second.get())); !s)
      return std::unexpected(ModularHolonomicError::stopped(s.error()));
    // The zero test has to come before the Rational is built from the pair.
    if (initial[i].second.sign() == 0)
      return std::unexpected(ModularHolonomicError::invalid(fmt::format("initial value {} has a zero denominator", i)));
    r.initial.emplace_back(initial[i].first, initial[i].second);
  }
  r.coeffs = std::move(coeffs);
  r.rhs = std::move(rhs);
  r.start = start;
  return r;
}

std::expected<ModularEvaluation, ModularHolonomicError> values_mod(const ModularRecurrence& rec,
                                                                   std::span<const int64_t> indices, uint64_t p,
                                                                   uint32_t k) {
  auto qk = check_modulus(p, k, false);
  if (!qk) return std::unexpected(std::move(qk.error()));
  if (indices.empty()) return std::unexpected(ModularHolonomicError::invalid("no target indices were given"));
  for (std::size_t i = 1; i < indices.size(); ++i)
    if (indices[i] <= indices[i - 1])
      return std::unexpected(ModularHolonomicError::invalid(fmt::format(
          "target indices must be strictly increasing, got {} after {}", indices[i], indices[i - 1])));
  if (indices[0] < rec.start)
    return std::unexpected(ModularHolonomicError::invalid(fmt::format(
        "target index {} is below start = {}; the recurrence is only run forwards", indices[0], rec.start)));
  const std::size_t J = rec.coeffs.size() - 1;
  const i128 N = indices.back();
  // S(start) to S(start + J - 1) are given, so the first step yields S(start + J). With start = 0,
  // J = 2 and a last index of 10 this makes 9 steps, n = 0 to 8. The 128-bit type keeps the
  // difference of two 64-bit indices exact.
  const i128 steps128 = std::max<i128>(N - rec.start - static_cast<i128>(J) + 1, 0);
  if (steps128 > static_cast<i128>(kMaxSteps))
    return std::unexpected(ModularHolonomicError::work_limit(fmt::format(
        "reaching index {} from start = {} takes {} forward steps, past the ceiling of 2^40", N == 0 ? "0" : i128_text(N),
        rec.start, i128_text(steps128))));
  const uint64_t steps = static_cast<uint64_t>(steps128);

  // The working modulus: the largest power of p not above 2^62.
  uint32_t G = 1;
  u128 L128 = p;
  // G digits are carried instead of the k asked for. For p = 3 that is G = 39, as 3^40 exceeds
  // 2^62, so with k = 2 up to 37 digits can be lost on the way. check_modulus has shown that p^k
  // fits, so G is at least k.
  while (L128 * p <= kCeiling) {
    L128 *= p;
    ++G;
  }
  const uint64_t L = static_cast<uint64_t>(L128);
  auto reduce = [&](const std::vector<Integer>& c) {
    std::vector<uint64_t> out;
    for (const Integer& x : c) out.push_back(residue(x, L));
    return out;
  };
  std::vector<std::vector<uint64_t>> a;
  for (const auto& c : rec.coeffs) a.push_back(reduce(c));
  const std::vector<uint64_t> b = reduce(rec.rhs);

  ModularEvaluation ev;
  ev.prime = p;
  ev.modulus = *qk;
  ev.precision = k;
  ev.steps = steps;
  // The whole run is generic in the arithmetic. Window entries, stepper values and units are kept
  // in the form of A; A.from has to come before anything that looks at divisibility by p or
  // reduces to p^k.
  auto pass = [&](const auto& A) -> std::expected<ModularEvaluation, ModularHolonomicError> {
  std::vector<uint64_t> window(J);
  for (std::size_t i = 0; i < J; ++i) {
    const Rational& v = rec.initial[i];
    auto inv = inverse(residue(v.den(), L), L);
    if (!inv)
      return std::unexpected(ModularHolonomicError::not_determined(fmt::format(
          "initial value {}/{} has a denominator divisible by {}, so it is not a p-adic integer and has no residue mod "
          "{}^{}",
          v.num().to_string(), v.den().to_string(), p, p, k)));
    window[i] = A.to(mul_mod(residue(v.num(), L), *inv, L));
  }
  std::size_t next = 0;
  // Targets among the initial values are answered directly, as no step produces them.
  while (next < indices.size() && static_cast<i128>(indices[next]) < static_cast<i128>(rec.start) + J) {
    ev.residues.push_back(A.from(window[static_cast<std::size_t>(indices[next] - rec.start)]) % *qk);
    ++next;
  }
  uint64_t total = 0;  // digits lost so far
  std::vector<uint64_t> unit(kBlock), inv(kBlock), pref(kBlock + 1), pv(kBlock);
  std::vector<uint32_t> val(kBlock);
  std::size_t head = 0;  // window[(head + i) % J] = S(n + i)
  Stepper lead(a[J], rec.start, L);
  lead.to(A);
  // a_J(n) mod p alone, to skip the valuation at unit steps.
  std::vector<uint64_t> aJp;
  for (uint64_t c : a[J]) aJp.push_back(c % p);
  // This stepper stays in plain residues modulo p and is not converted to A. Both lead steppers
  // must advance once for each n, on the unit path as well, or they fall out of step.
  Stepper lead_p(aJp, rec.start, p);
  std::vector<Stepper> lower;
  for (std::size_t i = 0; i < J; ++i) {
    lower.emplace_back(a[i], rec.start, L);
    lower.back().to(A);
  }
  Stepper rhs_step(b, rec.start, L);
  rhs_step.to(A);
  for (uint64_t done = 0; done < steps && next < indices.size(); done += kBlock) {
    if (auto polled = budget::poll(); !polled)
      return std::unexpected(ModularHolonomicError::stopped(polled.error()));
    const std::size_t len = static_cast<std::size_t>(std::min<uint64_t>(kBlock, steps - done));
    const int64_t n0 = static_cast<int64_t>(static_cast<i128>(rec.start) + done);
    for (std::size_t j = 0; j < len; ++j) {
      // First pass over the block: a_J(n) is written as unit[j] p^val[j], with pv[j] = p^val[j].
      // Collecting the units ahead of the values is what allows a single inversion.
      const int64_t n = n0 + static_cast<int64_t>(j);
      const uint64_t R = lead.value();
      lead.advance();
      const bool unit_step = lead_p.value() != 0;
      lead_p.advance();
      if (unit_step) {
        unit[j] = R;
        val[j] = 0;
        pv[j] = 1;
        continue;
      }
      uint32_t v = 0;
      uint64_t u = A.from(R), pw = 1;
      // Zero has the same form in both arithmetics, so R can be tested unconverted. It must be
      // caught here, since the loop that divides out p would not end for u = 0.
      if (R == 0) {
        // a_J(n) = 0 mod p^G: exactly zero, or a valuation past any budget.
        Integer acc(0);
        for (std::size_t i = rec.coeffs[J].size(); i-- > 0;) {
          acc = acc * Integer(static_cast<long>(n));
          acc = acc + rec.coeffs[J][i];
        }
        if (acc.sign() == 0)
          return std::unexpected(ModularHolonomicError::not_determined(fmt::format(
              "the leading coefficient a_{}(n) vanishes at n = {}, so the recurrence does not determine S({}) from the "
              "terms before it — no modulus can repair that",
              J, n, i128_text(static_cast<i128>(n) + J))));
        const uint64_t lost = total + G;
        return std::unexpected(ModularHolonomicError::work_limit(fmt::format(
            "the {} singular step(s) cost {} digits of p-adic precision, so answering to p^{} needs a working modulus "
            "of {}^{}, which is past the machine-word backend's ceiling of 2^62",
            ev.n_singular + 1, lost, k, p, lost + k)));
      }
      while (u % p == 0) {
        u /= p;
        pw *= p;
        ++v;
      }
      if (v > 0) {
        if (ev.singular_indices.size() < 64) ev.singular_indices.push_back(n);
        ++ev.n_singular;
        // Dividing by p^v leaves a value known to v fewer digits, and later values inherit the
        // loss through the window, so losses add up over the run. At least k good digits must
        // remain out of G.
        total += v;
        if (total + k > G)
          return std::unexpected(ModularHolonomicError::work_limit(fmt::format(
              "the {} singular step(s) cost {} digits of p-adic precision, so answering to p^{} needs a working modulus "
              "of {}^{}, which is past the machine-word backend's ceiling of 2^62",
              ev.n_singular, total, k, p, total + k)));
      }
      unit[j] = A.to(u);
      val[j] = v;
      pv[j] = pw;
    }
    // Batch inversion of the unit parts.
    pref[0] = A.to(1);
    // pref[j] is the product of the units before j. Each unit is prime to p, so the full product
    // is invertible modulo L.
    for (std::size_t j = 0; j < len; ++j) pref[j + 1] = A.mul(pref[j], unit[j]);
    auto W = inverse(A.from(pref[len]), L);
    if (!W)
      return std::unexpected(ModularHolonomicError::not_determined(fmt::format(
          "the unit part of a leading coefficient near n = {} is not invertible mod {}^{}; this is an internal "
          "invariant violation, please report it",
          n0, p, total + k)));
    uint64_t w = A.to(*W);
    for (std::size_t j = len; j-- > 0;) {
      // At this point w is the inverse of unit[0] ... unit[j], so multiplying by pref[j] leaves
      // the inverse of unit[j] alone. Multiplying w by unit[j] then prepares it for j - 1.
      inv[j] = A.mul(w, pref[j]);
      w = A.mul(w, unit[j]);
    }
    for (std::size_t j = 0; j < len && next < indices.size(); ++j) {
      const int64_t n = n0 + static_cast<int64_t>(j);
      uint64_t num = b.empty() ? 0 : rhs_step.value();
      rhs_step.advance();
      // Second pass: num becomes b(n) minus the sum of a_i(n) S(n + i) for i < J. The window is a
      // ring, and w starts at head, the oldest value S(n).
      for (std::size_t i = 0, w = head; i < J; ++i, w = w + 1 == J ? 0 : w + 1) {
        num = sub_mod(num, A.mul(lower[i].value(), window[w]), L);
        lower[i].advance();
      }
      if (val[j] > 0) {
        num = A.from(num);
        uint32_t wv = 0;
        uint64_t t = num;
        while (wv < val[j] && t % p == 0 && t != 0) {
          t /= p;
          ++wv;
        }
        // A residue of 0 stands for a multiple of p^G, so its valuation counts as sufficient; the
        // loop above leaves at once for t = 0.
        if (num == 0) wv = val[j];
        if (wv < val[j])
          return std::unexpected(ModularHolonomicError::not_determined(fmt::format(
              "at n = {} the leading coefficient a_{}(n) has v_{} = {} but the numerator has v_{} = {}, so S({}) is "
              "not a p-adic integer and has no residue mod a power of {}",
              n, J, p, val[j], p, wv, i128_text(static_cast<i128>(n) + J), p)));
        // The division is exact as an integer division once the valuation is known to suffice. For
        // p = 3, a leading coefficient 18 = 2 * 9 and numerator 36 give 36 / 9 = 4, and the
        // inverse of the unit 2 turns that into 2.
        num = A.to(num / pv[j]);
      }
      const uint64_t s = A.mul(num, inv[j]);
      window[head] = s;  // S(n + J) replaces S(n)
      head = head + 1 == J ? 0 : head + 1;
      // The targets increase strictly, so one comparison with the next target is enough for each
      // step.
      if (static_cast<i128>(indices[next]) == static_cast<i128>(n) + J) {
        ev.residues.push_back(A.from(s) % *qk);
        ++next;
      }
    }
  }
  // The digits really needed: k for the answer plus those lost at singular steps.
  ev.working_precision = static_cast<uint32_t>(k + total);
  return ev;
  };
  // L is even just for p = 2, where the Montgomery form does not exist and plain products are
  // used.
  if (L % 2 == 1) return pass(MontArith(L));
  return pass(PlainArith{L});
}

std::expected<uint64_t, ModularHolonomicError> value_mod(const ModularRecurrence& rec, int64_t n, uint64_t p,
                                                         uint32_t k) {
  const int64_t idx[] = {n};
  auto r = values_mod(rec, idx, p, k);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->residues[0];
}

// --- binomial coefficients --------------------------------------------------------

namespace {

// The modulus data shared by the factorial routines: q = p^k, and delta is the product modulo q of
// the integers from 1 to q that are prime to p.
struct Table {
  uint64_t p, q, k, delta;
};

uint64_t eval_poly(std::span<const uint64_t> g, uint64_t t, uint64_t q) { return horner(g, t % q, q); }

// The product of g(t) over t < n (the block recursion below); the refusal
// when a budget poll (every 2^16 factors or rows) stopped it.
std::expected<uint64_t, budget::BudgetError> block_product(const Table& T, std::vector<uint64_t> g, uint64_t n) {
  uint64_t out = 1;
  // Iterative form of the halving recursion: the tail factors of each level
  // multiply into the result, the block polynomial replaces g.
  while (n > 0) {
    // Few factors are multiplied out directly; otherwise n is divided by p, which is at least 2
    // and below n, so the loop makes progress.
    if (T.p >= n || n <= 64) {
      for (uint64_t t = 0; t < n; ++t) {
        if ((t & 0xFFFF) == 0xFFFF)
          if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
        out = mul_mod(out, eval_poly(g, t, T.q), T.q);
      }
      return out;
    }
    const std::size_t K = static_cast<std::size_t>(T.k);
    std::vector<std::vector<uint64_t>> pascal(K, std::vector<uint64_t>(K, 0));
    for (std::size_t h = 0; h < K; ++h) {
      pascal[h][0] = 1 % T.q;
      // Row h holds the binomials needed to expand (pT + l)^h; the last entry of a row has no
      // right-hand parent and takes 0 for it.
      for (std::size_t l = 1; l <= h; ++l) pascal[h][l] = add_mod(pascal[h - 1][l - 1], l < h ? pascal[h - 1][l] : 0, T.q);
    }
    std::vector<uint64_t> ppow(K, 1 % T.q);
    for (std::size_t l = 1; l < K; ++l) ppow[l] = mul_mod(ppow[l - 1], T.p % T.q, T.q);
    std::vector<uint64_t> r(K, 0);
    r[0] = 1 % T.q;
    std::vector<uint64_t> s(K), lpow(K), prod(K);
    // Writing t = pT + l, the p factors with the same T multiply to a new polynomial r(T), the
    // product of g(pT + l) over l. Multiplying r(T) over T < n / p then covers all complete
    // groups.
    for (uint64_t l = 0; l < T.p; ++l) {
      if ((l & 0xFFFF) == 0xFFFF)
        if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      lpow[0] = 1 % T.q;
      for (std::size_t e = 1; e < K; ++e) lpow[e] = mul_mod(lpow[e - 1], l % T.q, T.q);
      for (std::size_t L = 0; L < K; ++L) {
        uint64_t c = 0;
        for (std::size_t H = L; H < K && H < g.size(); ++H)
          c = add_mod(c, mul_mod(mul_mod(g[H], pascal[H][L], T.q), lpow[H - L], T.q), T.q);
        // s[L] is the coefficient of T^L in g(pT + l) and carries the factor p^L. Terms from T^k
        // on therefore vanish modulo p^k, which is why K = k coefficients suffice for s and for
        // the product r.
        s[L] = mul_mod(c, ppow[L], T.q);
      }
      std::fill(prod.begin(), prod.end(), 0);
      for (std::size_t i = 0; i < K; ++i) {
        if (r[i] == 0) continue;
        for (std::size_t j = 0; i + j < K; ++j) prod[i + j] = add_mod(prod[i + j], mul_mod(r[i], s[j], T.q), T.q);
      }
      r.swap(prod);
    }
    const uint64_t m = n / T.p;
    // The n % p arguments beyond the last complete group use the old g, so this has to happen
    // before g is replaced.
    for (uint64_t t = 0; t < n % T.p; ++t) out = mul_mod(out, eval_poly(g, T.p * m + t, T.q), T.q);
    g = std::move(r);
    n = m;
  }
  return out;
}

// The p-free part of x! mod q; the refusal when the budget stopped the
// table, the block product or the tail.
template <class TableFn>
std::expected<uint64_t, budget::BudgetError> p_free_factorial(const Table& T, TableFn&& table, uint64_t x) {
  // Multiplies the integers up to x that are prime to p. For p = 3, q = 9, x = 14: r = 5, e = 1, s
  // = 2; the block gives 1 * 2, the tail 4 * 5, together 40 = 4 mod 9. The one full period
  // contributes delta = 8, and 32 = 5 mod 9.
  const uint64_t r = x % T.q, e = r / T.p, s = r % T.p;
  uint64_t F = 1 % T.q;
  if (e != 0) {
    auto P = table();
    if (!P) return std::unexpected(P.error());
    auto B = block_product(T, **P, e);
    if (!B) return B;
    F = *B;
  }
  // Up to p - 1 factors: the budget is asked every 2^16 of them.
  for (uint64_t i = 1; i <= s;) {
    // The end of a chunk is derived from the distance to s, so it never passes s.
    const uint64_t end = s - i < 0xFFFF ? s : i + 0xFFFF;
    for (; i <= end; ++i) F = mul_mod(F, (static_cast<u128>(e) * T.p + i) % T.q, T.q);
    if (i <= s)
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
  }
  // A full period of q integers contributes delta, and delta squared is 1, so the parity of the
  // number of periods decides.
  if ((x / T.q) % 2 == 1) F = mul_mod(F, T.delta, T.q);
  return F;
}

}  // namespace

std::expected<uint64_t, ModularHolonomicError> binomial_mod(uint64_t a, __int128 b, uint64_t p, int64_t k) {
  auto qm = check_modulus(p, k, true);
  if (!qm) return std::unexpected(std::move(qm.error()));
  const uint64_t q = *qm;
  if (b < 0 || b > static_cast<i128>(a)) return 0;
  const uint64_t bb = static_cast<uint64_t>(b);
  uint64_t l = 0;
  if (a >= p) {
    // l becomes the exponent of p in the binomial, summed over the powers of p up to a. For a = 6,
    // b = 2, p = 3 the single term is 2 - 0 - 1 = 1, matching 15 = 3 * 5. Once l reaches k the
    // result is 0. The 128-bit m lets the loop pass a without wrapping.
    for (u128 m = p; m <= a; m *= p) {
      const uint64_t mm = static_cast<uint64_t>(m);
      l += a / mm - bb / mm - (a - bb) / mm;
      if (l >= static_cast<uint64_t>(k)) return 0;
    }
  }
  uint64_t d = 0;
  // d counts the digits of a in base p, which is also how many levels with nonzero u the factorial
  // loop below goes through.
  for (u128 x = a; x > 0; x /= p) ++d;
  d = std::max<uint64_t>(d, 1);
  const u128 estimate = static_cast<u128>(p) * static_cast<u128>(k) * (static_cast<u128>(k) * k + d);
  if (estimate > (u128{1} << 31))
    return std::unexpected(ModularHolonomicError::work_limit(fmt::format(
        "binomial({}, {}) mod {}^{} needs about {} unit operations, past the budget of {}; the cost is O(p·k³), so lower "
        "k or p",
        a, bb, p, k, i128_text(static_cast<i128>(estimate)), 2147483648ULL)));
  if (auto polled = budget::poll(); !polled) return std::unexpected(ModularHolonomicError::stopped(polled.error()));
  // By the generalised Wilson theorem the units modulo q multiply to -1, except for q = 2^k with k
  // at least 3, where they give 1: 1 * 3 * 5 * 7 = 105 = 1 mod 8.
  const Table T{p, q, static_cast<uint64_t>(k), (p == 2 && k >= 3) ? 1 % q : q - 1};
  // The block table c_j = P_j p^j of P(X) = prod_{i=1}^{p-1} (X + i) mod X^k,
  // built on first use: a factorial below p (always so for k = 1) needs none.
  std::vector<uint64_t> P;
  auto table = [&]() -> std::expected<const std::vector<uint64_t>*, budget::BudgetError> {
    // A nonempty P counts as complete. A poll that stops the build leaves it nonempty but
    // unfinished, so table must not be called again after an error; the callers below return at
    // once.
    if (!P.empty()) return &P;
    P.assign(static_cast<std::size_t>(k), 0);
    P[0] = 1 % q;
    for (uint64_t i = 1; i < p; ++i) {
      if ((i & 0xFFFF) == 0)
        if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      // Multiplies P by (X + i) in place, from the top down so that P[j - 1] is still the old
      // coefficient; powers from X^k on are dropped. For p = 3, k = 2 the result is 2 + 3X.
      for (std::size_t j = P.size(); j-- > 0;) P[j] = add_mod(mul_mod(P[j], i % q, q), j > 0 ? P[j - 1] : 0, q);
    }
    // Scaling by p^j substitutes X = pt, so the table evaluated at t is the product of pt + 1 to
    // pt + p - 1.
    uint64_t pj = 1 % q;
    for (std::size_t j = 0; j < P.size(); ++j) {
      P[j] = mul_mod(P[j], pj, q);
      pj = mul_mod(pj, p % q, q);
    }
    return &P;
  };
  // The multiples of p in x! are p times the factors of (x / p)!, so each level divides all three
  // numbers by p and takes the p-free part again. V collects the numerator and W the denominator.
  uint64_t u = a, w = bb, h = a - bb, V = 1 % q, W = 1 % q;
  while (true) {
    auto fu = p_free_factorial(T, table, u);
    if (!fu) return std::unexpected(ModularHolonomicError::stopped(fu.error()));
    auto fw = p_free_factorial(T, table, w);
    if (!fw) return std::unexpected(ModularHolonomicError::stopped(fw.error()));
    auto fh = p_free_factorial(T, table, h);
    if (!fh) return std::unexpected(ModularHolonomicError::stopped(fh.error()));
    V = mul_mod(V, *fu, q);
    W = mul_mod(W, mul_mod(*fw, *fh, q), q);
    // u is the largest of the three, so once it is 0 the others are 0 as well and no factors
    // remain.
    if (u == 0) break;
    u /= p;
    w /= p;
    h /= p;
  }
  auto Wi = inverse(W, q);
  if (!Wi)
    return std::unexpected(ModularHolonomicError::not_determined(fmt::format(
        "the p-free part of a factorial came out non-invertible mod {}^{}; this is an internal invariant violation, "
        "please report binomial({}, {}) mod {}^{}",
        p, k, a, bb, p, k)));
  // For binomial(6, 2) mod 9, V = 4 * 2 = 8 and W = 2 * 8 = 7 mod 9, whose inverse is 4. Then 8 *
  // 4 = 5 mod 9, and the factor 3^1 gives 15 = 6 mod 9. For k = 1 both p % q and l are 0 here, and
  // that power has to come out as 1.
  return mul_mod(mul_mod(pow_mod(p % q, l, q), V, q), *Wi, q);
}

}  // namespace tessaryn::modular

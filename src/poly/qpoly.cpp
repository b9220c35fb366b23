/*
 * Does exact arithmetic on coefficient vectors over the rationals and converts between such
 * polynomials and pool expressions. Inputs may end in zeros, while results are trimmed, so a
 * result's size minus one is its degree and an empty result is zero. The larger operations rest on
 * the smaller ones: exact_div on div_rem, sub on add and scale, and expr_to_fraction on mul and
 * add. No state is shared between calls; the budget is consulted only while a power is being
 * formed.
 */
#include "poly/qpoly.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"

namespace tessaryn::qpoly {

void trim(RatUniPoly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

long degree(std::span<const Rational> p) {
  std::size_t n = p.size();
  while (n > 0 && p[n - 1].is_zero()) --n;
  // The cast comes before the subtraction, so n = 0 gives -1 instead of wrapping as an unsigned
  // value; [3, 0, 0] leaves n = 1 and so degree 0.
  return static_cast<long>(n) - 1;
}

namespace {

// Gives the caller an owned vector whose back() is the true leading coefficient, whatever zeros
// the span ended in.
RatUniPoly copy_trimmed(std::span<const Rational> a) {
  RatUniPoly out(a.begin(), a.end());
  trim(out);
  return out;
}

}  // namespace

// Cancels the leading term of r in each round and records the factor in q. For x^2 - 1 by 2x + 2,
// inv is 1/2: the first round stores 1/2 at q[1] and leaves r = -x - 1, the second stores -1/2 at
// q[0] and leaves r empty.
std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b_in) {
  const RatUniPoly b = copy_trimmed(b_in);
  if (b.empty()) panic("division by zero");
  RatUniPoly r = copy_trimmed(a);
  // Must precede the allocation of q, whose size r.size() - db would wrap around for a dividend
  // that is too short.
  if (r.size() < b.size()) return {RatUniPoly{}, std::move(r)};
  const std::size_t db = b.size() - 1;
  RatUniPoly q(r.size() - db);
  Rational inv;
  mpq_inv(inv.get(), b.back().get());
  const bool monic_divisor = b.back() == Rational(1, 1);
  Rational t;
  while (!r.empty() && r.size() - 1 >= db) {
    const std::size_t k = r.size() - 1 - db;
    Rational c = monic_divisor ? r.back() : r.back() * inv;
    for (std::size_t j = 0; j < db; ++j) {
      if (b[j].is_zero()) continue;
      mpq_mul(t.get(), c.get(), b[j].get());
      mpq_sub(r[k + j].get(), r[k + j].get(), t.get());
    }
    // The leading term cancels exactly by the choice of c, so it is dropped without being
    // computed; that is why the loop above stops before db.
    r.pop_back();
    q[k] = std::move(c);
    // More than one degree can vanish in a round. The entries of q that are skipped then keep
    // their initial zero.
    trim(r);
  }
  trim(q);
  return {std::move(q), std::move(r)};
}

RatUniPoly monic(std::span<const Rational> p) {
  RatUniPoly a = copy_trimmed(p);
  if (a.empty()) return a;
  return qgcd::make_monic(a);
}

RatUniPoly scale(std::span<const Rational> p, const Rational& c) {
  if (c.is_zero()) return {};
  RatUniPoly out;
  out.reserve(p.size());
  for (const Rational& x : p) out.push_back(x * c);
  trim(out);
  return out;
}

// The final trim matters even for trimmed operands, since leading terms can cancel: [1, 1] + [0,
// -1] gives [1].
RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b) {
  RatUniPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < a.size()) out[i] += a[i];
    if (i < b.size()) out[i] += b[i];
  }
  trim(out);
  return out;
}

RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b) {
  return add(a, scale(b, Rational(-1, 1)));
}

RatUniPoly mul(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const RatUniPoly a = copy_trimmed(a_in);
  const RatUniPoly b = copy_trimmed(b_in);
  // Two empty operands would make the size computed below wrap around, so zero is answered first.
  if (a.empty() || b.empty()) return {};
  RatUniPoly out(a.size() + b.size() - 1);
  Rational t;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (b[j].is_zero()) continue;
      mpq_mul(t.get(), a[i].get(), b[j].get());
      mpq_add(out[i + j].get(), out[i + j].get(), t.get());
    }
  }
  trim(out);
  return out;
}

// Works in place on one vector that grows by a coefficient per round. For p = x^2 and alpha = beta
// = 1, acc goes from [1] to [1, 1] to [1, 2, 1].
RatUniPoly compose_linear(std::span<const Rational> p_in, const Rational& alpha, const Rational& beta) {
  std::size_t n = p_in.size();
  while (n > 0 && p_in[n - 1].is_zero()) --n;
  if (n == 0) return {};
  // acc <- acc * (alpha x + beta) + p_i, from the top coefficient down.
  RatUniPoly acc{p_in[n - 1]};
  Rational t;
  for (std::size_t i = n - 1; i-- > 0;) {
    acc.emplace_back();
    // Runs from the top index down because each entry needs the old value of its lower neighbour;
    // going upwards would read values already replaced.
    for (std::size_t j = acc.size() - 1; j > 0; --j) {
      // new[j] = alpha * acc[j-1] + beta * acc[j]
      mpq_mul(acc[j].get(), acc[j].get(), beta.get());
      mpq_mul(t.get(), acc[j - 1].get(), alpha.get());
      mpq_add(acc[j].get(), acc[j].get(), t.get());
    }
    mpq_mul(acc[0].get(), acc[0].get(), beta.get());
    mpq_add(acc[0].get(), acc[0].get(), p_in[i].get());
  }
  trim(acc);
  return acc;
}

std::optional<RatUniPoly> exact_div(std::span<const Rational> p, std::span<const Rational> d) {
  // div_rem panics on a zero divisor, so that case has to be answered before the call.
  if (degree(d) < 0) return std::nullopt;
  auto [q, r] = div_rem(p, d);
  if (!r.empty()) return std::nullopt;
  return std::move(q);
}

Rational eval_at(std::span<const Rational> p, const Rational& r) {
  Rational acc;
  for (std::size_t i = p.size(); i-- > 0;) {
    mpq_mul(acc.get(), acc.get(), r.get());
    mpq_add(acc.get(), acc.get(), p[i].get());
  }
  return acc;
}

// Multiplies each numerator by L over its own denominator. For [1/2, 2/3], L is 6 and the result
// is [3, 4]; a zero polynomial gives an empty vector.
std::vector<Integer> to_integer_coefficients(std::span<const Rational> p) {
  std::size_t n = p.size();
  while (n > 0 && p[n - 1].is_zero()) --n;
  Integer L(1);
  for (std::size_t i = 0; i < n; ++i)
    if (!p[i].is_integer()) mpz_lcm(L.get(), L.get(), p[i].den_ptr());
  std::vector<Integer> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i].is_zero()) continue;
    // mpz_divexact requires a division without remainder, which holds because L is a multiple of
    // every denominator.
    mpz_divexact(out[i].get(), L.get(), p[i].den_ptr());
    mpz_mul(out[i].get(), out[i].get(), p[i].num_ptr());
  }
  return out;
}

namespace {

ExprId constant_expr(const Rational& c, ExprPool& pool) {
  if (c.is_integer()) return pool.integer(c.num());
  return pool.rational_from_mpq(c.get());
}

}  // namespace

ExprId to_expr(std::span<const Rational> p, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  const Rational one(1, 1);
  for (std::size_t j = 0; j < p.size(); ++j) {
    if (p[j].is_zero()) continue;
    if (j == 0) {
      terms.push_back(constant_expr(p[j], pool));
      continue;
    }
    const ExprId power = j == 1 ? var : pool.pow(var, pool.integer(Integer(static_cast<unsigned long>(j))));
    terms.push_back(p[j] == one ? power : pool.mul({constant_expr(p[j], pool), power}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

namespace {

// Bounds the degree a power can reach in expr_to_fraction: (x + 1)^8192 is formed, while (x^2 +
// 1)^4097 would reach 8194 and is refused.
constexpr uint64_t kMaxPowerDegree = 8192;

// Raises a trimmed polynomial to e by repeated squaring, polling the
// budget between products; nothing on a refusal.
std::optional<RatUniPoly> power_polled(const RatUniPoly& p, uint64_t e) {
  RatUniPoly acc{Rational(1, 1)};
  RatUniPoly base = p;
  while (e > 0) {
    if (budget::stop_requested()) return std::nullopt;
    if (e & 1u) acc = mul(acc, base);
    e >>= 1;
    // Skipped after the last bit, where the square would be the largest product of the run and
    // would go unused.
    if (e > 0) base = mul(base, base);
  }
  return acc;
}

}  // namespace

// Finished fractions are memoised by node, so a shared subexpression is converted once. Any
// unsupported node ends the whole conversion, not just its own branch.
std::optional<Fraction> expr_to_fraction(ExprId root, ExprId var, const ExprPool& pool) {
  std::unordered_map<ExprId, Fraction> done;
  // Post-order walk with an explicit stack: an entry is expanded once (its
  // children pushed above it), then combined when it comes up again.
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    // A copy, because the pushes below can reallocate the stack and id is still needed after the
    // pop.
    auto [id, expanded] = stack.back();
    // A node used by several parents can be pushed again before its first entry is finished; the
    // later entry is discarded here.
    if (done.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& node = pool.node(id);
    Fraction f;
    switch (node.kind()) {
      case Kind::Symbol:
        if (id != var) return std::nullopt;
        f.num = {Rational(), Rational(1, 1)};
        f.den = {Rational(1, 1)};
        break;
      case Kind::Integer:
        if (!node.integer().fits_i64()) return std::nullopt;
        if (!node.integer().is_zero()) f.num = {Rational(node.integer())};
        f.den = {Rational(1, 1)};
        break;
      case Kind::Rational: {
        const Rational& q = node.rational();
        if (mpz_sgn(q.den_ptr()) == 0) return std::nullopt;
        Rational c = Rational(q.num(), q.den());
        if (!c.is_zero()) f.num = {std::move(c)};
        f.den = {Rational(1, 1)};
        break;
      }
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow: {
        // Only the base of a power is walked. The exponent is read straight from its node and
        // never becomes a fraction.
        const std::span<const ExprId> kids = node.kind() == Kind::Pow ? node.ids().first(1) : node.ids();
        if (node.kind() == Kind::Pow && pool.node(node.exp()).kind() != Kind::Integer) return std::nullopt;
        if (!expanded) {
          stack.back().second = true;
          for (ExprId k : kids)
            if (!done.contains(k)) stack.push_back({k, false});
          continue;
        }
        if (node.kind() == Kind::Add) {
          f.num = {};
          f.den = {Rational(1, 1)};
          for (ExprId k : kids) {
            const Fraction& g = done.at(k);
            // The numerator is updated first since it needs the old denominator. For x + 1/x the
            // pair goes from 0/1 to x/1 to (x^2 + 1)/x.
            f.num = add(mul(f.num, g.den), mul(g.num, f.den));
            f.den = mul(f.den, g.den);
          }
        } else if (node.kind() == Kind::Mul) {
          f.num = {Rational(1, 1)};
          f.den = {Rational(1, 1)};
          for (ExprId k : kids) {
            const Fraction& g = done.at(k);
            f.num = mul(f.num, g.num);
            f.den = mul(f.den, g.den);
          }
        } else {
          const Integer& k = pool.node(node.exp()).integer();
          const Integer mag = k.abs();
          if (!mag.fits_u64() || mag.to_u64() >= (uint64_t{1} << 32)) return std::nullopt;
          const uint64_t e = mag.to_u64();
          const Fraction& b = done.at(node.base());
          const uint64_t deg = static_cast<uint64_t>(std::max<long>({1, degree(b.num), degree(b.den)}));
          if (e != 0 && deg * e > kMaxPowerDegree) return std::nullopt;
          // Zero to a negative power would put an empty polynomial in the denominator after the
          // swap below.
          if (k.sign() < 0 && b.num.empty()) return std::nullopt;
          auto n = power_polled(b.num, e);
          if (!n) return std::nullopt;
          auto d = power_polled(b.den, e);
          if (!d) return std::nullopt;
          if (k.sign() < 0) {
            f.num = std::move(*d);
            f.den = std::move(*n);
          } else {
            f.num = std::move(*n);
            f.den = std::move(*d);
          }
        }
        break;
      }
      default:
        return std::nullopt;
    }
    stack.pop_back();
    done.emplace(id, std::move(f));
  }
  return std::move(done.at(root));
}

}  // namespace tessaryn::qpoly

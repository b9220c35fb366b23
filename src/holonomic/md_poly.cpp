/*
 * Does exact arithmetic on sparse polynomials in several variables, stored as maps from exponent
 * keys to rational coefficients, and on fractions of two such polynomials. Products go through one
 * metered routine, and powers, substitution and shifts are built on it, so large work is charged
 * to a shared budget. The stopping forms hand a refusal back as an error, while the plain forms
 * return a value regardless, so their callers must check the budget before relying on it. Stored
 * terms are kept non-zero, because zero is represented by having no terms. Fractions are never
 * reduced, and equality is decided by cross-multiplying. The last step turns either kind into pool
 * expressions.
 */
#include "holonomic/md_poly.h"

#include <algorithm>
#include <utility>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/walk.h"

namespace tessaryn::telescoping2d {

namespace {

// Sums can cancel and leave a zero coefficient behind. Removing it keeps term counts and the
// one-term tests in as_constant and MdFrac::to_expr meaningful.
void drop_zeros(MdPoly& p) {
  absl::erase_if(p.terms, [](const auto& kv) { return kv.second.is_zero(); });
}

// The product in full. Its charge is a step per 2^14 word operations: a
// term product is an exponent sum, a product and a sum of fractions and an
// insertion, counted as the variables plus 16; below 2^14 it is nothing, and
// the product polls nothing.
MdPoly product(const MdPoly& a, const MdPoly& b) {
  MdPoly out;
  if (a.is_zero() || b.is_zero()) return out;
  // The key and the fraction are scratch values reused for every pair of terms, which saves
  // building them anew in the inner loop.
  MdKey g;
  Rational t;
  for (const auto& [e, c] : a.terms) {
    for (const auto& [f, d] : b.terms) {
      const std::size_t len = std::min(e.size(), f.size());
      g.resize(len);
      for (std::size_t v = 0; v < len; ++v) g[v] = e[v] + f[v];
      mpq_mul(t.get(), c.get(), d.get());
      // A new key starts from a zero coefficient, so first and repeated contributions take the
      // same path. In (x + 1)(x - 1) the key of x receives -1 and then 1, and the zero that is
      // left is dropped after the loops.
      auto [it, fresh] = out.terms.try_emplace(g);
      it->second += t;
    }
  }
  drop_zeros(out);
  return out;
}

// Example: 100 by 100 terms in 3 variables is 10000 * 19 = 190000 operations, charged as 11 steps;
// 20 by 20 terms is 7600 and costs nothing.
uint64_t product_charge(const MdPoly& a, const MdPoly& b) {
  if (a.is_zero() || b.is_zero()) return 0;
  const uint64_t products = static_cast<uint64_t>(a.terms.size()) * static_cast<uint64_t>(b.terms.size());
  const uint64_t work = products * (std::max(a.vars(), b.vars()) + 16);
  return work >= (uint64_t{1} << 14) ? work >> 14 : 0;
}

// The product and the poll of its charge, whose refusal is also recorded
// in the budget's slot.
std::pair<MdPoly, budget::CheckResult> charged_product(const MdPoly& a, const MdPoly& b) {
  MdPoly out = product(a, b);
  if (const uint64_t steps = product_charge(a, b); steps != 0) return {std::move(out), budget::poll(steps)};
  return {std::move(out), {}};
}

}  // namespace

// The single key holds v zeros, so it lines up with keys of other polynomials in v variables. A
// zero constant gets no term at all.
MdPoly MdPoly::constant(const Rational& c, std::size_t v) {
  MdPoly p;
  if (!c.is_zero()) p.terms.emplace(MdKey(v, 0), c);
  return p;
}

MdPoly MdPoly::var(std::size_t i, std::size_t v) {
  if (i >= v) panic("MdPoly::var: variable number out of range");
  MdKey k(v, 0);
  k[i] = 1;
  MdPoly p;
  p.terms.emplace(std::move(k), Rational(1, 1));
  return p;
}

MdPoly MdPoly::add(const MdPoly& a, const MdPoly& b) {
  MdPoly out = a;
  for (const auto& [e, c] : b.terms) {
    auto [it, fresh] = out.terms.try_emplace(e);
    it->second += c;
  }
  drop_zeros(out);
  return out;
}

// The plain form of mul_or_stop: the product also on a stop, whose refusal
// stays recorded in the budget's slot for the caller's next check.
MdPoly MdPoly::mul(const MdPoly& a, const MdPoly& b) { return charged_product(a, b).first; }

std::expected<MdPoly, budget::BudgetError> MdPoly::mul_or_stop(const MdPoly& a, const MdPoly& b) {
  auto [out, charged] = charged_product(a, b);
  if (!charged) return std::unexpected(std::move(charged.error()));
  // The move is spelled out because a structured binding is not moved from implicitly on return.
  return std::move(out);
}

MdPoly MdPoly::scale(const MdPoly& p, const Rational& r) {
  MdPoly out = p;
  for (auto& [e, c] : out.terms) c *= r;
  // Needed for r = 0, which turns every coefficient into zero.
  drop_zeros(out);
  return out;
}

// Negating in place changes no key and cannot make a non-zero coefficient zero, so no clean-up
// follows.
MdPoly MdPoly::neg(const MdPoly& p) {
  MdPoly out = p;
  for (auto& [e, c] : out.terms) mpq_neg(c.get(), c.get());
  return out;
}

MdPoly MdPoly::pow(const MdPoly& p, uint32_t e) {
  // The plain form of pow_or_stop: on a stop the refusal is left recorded by
  // its polls and the answer, the constant 1, is to be discarded.
  std::expected<MdPoly, budget::BudgetError> r = pow_or_stop(p, e);
  return r ? std::move(*r) : constant(Rational(1, 1), p.vars());
}

// Repeated squaring from the lowest bit of e. For e = 5 the result takes p, the base goes through
// p^2 to p^4, and the result becomes p * p^4. A zero p gives zero for every e, including e = 0, so
// callers wanting 1 there must handle it first, as MdFrac::pow does.
std::expected<MdPoly, budget::BudgetError> MdPoly::pow_or_stop(const MdPoly& p, uint32_t e) {
  if (p.is_zero()) return MdPoly();
  MdPoly result = constant(Rational(1, 1), p.vars());
  MdPoly base = p;
  while (e != 0) {
    // Small products poll nothing themselves, so this poll in each round keeps a stop noticeable.
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    if (e & 1u) {
      auto r = mul_or_stop(result, base);
      if (!r) return std::unexpected(r.error());
      result = std::move(*r);
    }
    e >>= 1u;
    // Skips the squaring after the last bit, which would be the largest one and go unused.
    if (e != 0) {
      auto b = mul_or_stop(base, base);
      if (!b) return std::unexpected(b.error());
      base = std::move(*b);
    }
  }
  return result;
}

// Adding the same exponents to every key keeps distinct keys distinct, so no terms merge and no
// coefficient changes.
MdPoly MdPoly::mul_monomial(const MdPoly& p, std::span<const uint32_t> m) {
  MdPoly out;
  MdKey g;
  for (const auto& [e, c] : p.terms) {
    if (e.size() != m.size()) panic("MdPoly::mul_monomial: keys of different lengths");
    g = e;
    for (std::size_t v = 0; v < g.size(); ++v) g[v] += m[v];
    out.terms.emplace_hint(out.terms.end(), g, c);
  }
  return out;
}

namespace {

// The terms of p grouped by their exponent of x_i, with x_i taken out.
std::map<uint32_t, MdPoly> groups_by_exponent(const MdPoly& p, std::size_t i) {
  std::map<uint32_t, MdPoly> groups;
  for (const auto& [e, c] : p.terms) {
    MdKey k = e;
    const uint32_t g = k[i];
    k[i] = 0;
    groups[g].terms.emplace(std::move(k), c);
  }
  return groups;
}

}  // namespace

MdPoly MdPoly::substitute(const MdPoly& p, std::size_t i, const MdPoly& q) {
  // The plain form of substitute_or_stop: on a stop the refusal is left
  // recorded by its polls and the answer, 0, is to be discarded.
  std::expected<MdPoly, budget::BudgetError> r = substitute_or_stop(p, i, q);
  return r ? std::move(*r) : MdPoly{};
}

std::expected<MdPoly, budget::BudgetError> MdPoly::substitute_or_stop(const MdPoly& p, std::size_t i,
                                                                      const MdPoly& q) {
  MdPoly out;
  if (p.is_zero()) return out;
  const std::size_t v = p.vars();
  if (i >= v) panic("MdPoly::substitute_or_stop: variable number out of range");
  // Each power of q multiplies one group; the powers are built upwards from
  // the previous one.
  std::map<uint32_t, MdPoly> groups = groups_by_exponent(p, i);
  uint32_t have = 0;
  MdPoly qg = constant(Rational(1, 1), v);
  // The map runs in ascending order, so g - have never wraps. For x^5 + x^2 + 1 the groups are 0,
  // 2 and 5: the power stays 1, becomes q^2, then q^2 * q^3. Group 0 skips the power step, so the
  // constant part survives even when q is zero.
  for (auto& [g, rest] : groups) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    if (g != have) {
      auto step = pow_or_stop(q, g - have);
      if (!step) return std::unexpected(step.error());
      auto next = mul_or_stop(qg, *step);
      if (!next) return std::unexpected(next.error());
      qg = std::move(*next);
      have = g;
    }
    auto term = mul_or_stop(rest, qg);
    if (!term) return std::unexpected(term.error());
    out = add(out, *term);
  }
  return out;
}

// Replaces x_i by x_i + a; x^2 with a = 3 becomes x^2 + 6x + 9. It uses the plain substitute, so a
// stop yields 0 here too.
MdPoly MdPoly::shift(const MdPoly& p, std::size_t i, int64_t a) {
  if (a == 0 || p.is_zero()) return p;
  const std::size_t v = p.vars();
  Integer ai(static_cast<long>(a));
  return substitute(p, i, add(var(i, v), constant(Rational(ai), v)));
}

std::optional<Rational> MdPoly::as_constant(const MdPoly& p) {
  if (p.is_zero()) return Rational();
  if (p.terms.size() != 1) return std::nullopt;
  const auto& [e, c] = *p.terms.begin();
  if (std::any_of(e.begin(), e.end(), [](uint32_t x) { return x != 0; })) return std::nullopt;
  return c;
}

// Slot 0 of a key is the exponent of n, and slot v that of ys[v - 1].
ExprId MdPoly::to_expr(const MdPoly& p, ExprPool& pool, ExprId n, std::span<const ExprId> ys) {
  if (p.is_zero()) return pool.integer_i32(0);
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    if (e.size() < ys.size() + 1) panic("MdPoly::to_expr: key shorter than the variable list");
    std::vector<ExprId> factors;
    const bool has_var = std::any_of(e.begin(), e.end(), [](uint32_t x) { return x != 0; });
    // A coefficient of 1 is left out only when a variable follows, so the constant term 1 still
    // has a factor to show.
    if (!(c == Rational(1, 1) && has_var))
      factors.push_back(c.is_integer() ? pool.integer(c.num()) : pool.rational_from_mpq(c.get()));
    for (std::size_t v = 0; v <= ys.size(); ++v) {
      if (e[v] == 0) continue;
      const ExprId s = v == 0 ? n : ys[v - 1];
      factors.push_back(e[v] == 1 ? s : pool.pow(s, pool.integer_i64(static_cast<int64_t>(e[v]))));
    }
    terms.push_back(build::product_of(std::move(factors), pool));
  }
  return build::sum_of(std::move(terms), pool);
}

MdFrac MdFrac::constant(const Rational& c, std::size_t v) {
  return {MdPoly::constant(c, v), MdPoly::constant(Rational(1, 1), v)};
}

MdFrac MdFrac::one(std::size_t v) { return constant(Rational(1, 1), v); }

// The denominators are multiplied without looking for a common factor: 1/x + 1/x gives 2x/x^2.
MdFrac MdFrac::add(const MdFrac& a, const MdFrac& b) {
  return {MdPoly::add(MdPoly::mul(a.num, b.den), MdPoly::mul(b.num, a.den)), MdPoly::mul(a.den, b.den)};
}

std::expected<MdFrac, budget::BudgetError> MdFrac::add_or_stop(const MdFrac& a, const MdFrac& b) {
  auto ad = MdPoly::mul_or_stop(a.num, b.den);
  if (!ad) return std::unexpected(ad.error());
  auto bd = MdPoly::mul_or_stop(b.num, a.den);
  if (!bd) return std::unexpected(bd.error());
  auto dd = MdPoly::mul_or_stop(a.den, b.den);
  if (!dd) return std::unexpected(dd.error());
  return MdFrac{MdPoly::add(*ad, *bd), std::move(*dd)};
}

MdFrac MdFrac::sub(const MdFrac& a, const MdFrac& b) { return add(a, {MdPoly::neg(b.num), b.den}); }

MdFrac MdFrac::mul(const MdFrac& a, const MdFrac& b) {
  return {MdPoly::mul(a.num, b.num), MdPoly::mul(a.den, b.den)};
}

std::expected<MdFrac, budget::BudgetError> MdFrac::mul_or_stop(const MdFrac& a, const MdFrac& b) {
  auto nn = MdPoly::mul_or_stop(a.num, b.num);
  if (!nn) return std::unexpected(nn.error());
  auto dd = MdPoly::mul_or_stop(a.den, b.den);
  if (!dd) return std::unexpected(dd.error());
  return MdFrac{std::move(*nn), std::move(*dd)};
}

// Compares a.num * b.den with b.num * a.den, so 2x/x^2 and 2/x count as equal although their terms
// differ.
bool MdFrac::equals(const MdFrac& a, const MdFrac& b) {
  return MdPoly::add(MdPoly::mul(a.num, b.den), MdPoly::neg(MdPoly::mul(b.num, a.den))).is_zero();
}

std::optional<MdFrac> MdFrac::pow(const MdFrac& f, int32_t e) {
  if (e == 0) {
    // A zero numerator has no key to take the variable count from, so the denominator supplies it,
    // with 1 as the least count.
    std::size_t v = f.num.is_zero() ? f.den.vars() : f.num.vars();
    return one(v == 0 ? 1 : v);
  }
  if (e < 0) {
    if (f.num.is_zero()) return std::nullopt;
    // Widening before the negation keeps the smallest int32_t valid: its magnitude, 2^31, fits in
    // uint32_t but not in int32_t.
    const uint32_t m = static_cast<uint32_t>(-static_cast<int64_t>(e));
    return MdFrac{MdPoly::pow(f.den, m), MdPoly::pow(f.num, m)};
  }
  return MdFrac{MdPoly::pow(f.num, static_cast<uint32_t>(e)), MdPoly::pow(f.den, static_cast<uint32_t>(e))};
}

// Two outcomes are kept apart: the outer error is a budget stop, while an empty optional inside a
// success means a negative power of zero. For e = -2, num/den becomes den^2/num^2.
std::expected<std::optional<MdFrac>, budget::BudgetError> MdFrac::pow_or_stop(const MdFrac& f, int32_t e) {
  if (e == 0) return pow(f, 0);
  if (e < 0 && f.num.is_zero()) return std::nullopt;
  const uint32_t m = e < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(e)) : static_cast<uint32_t>(e);
  const MdPoly& top = e < 0 ? f.den : f.num;
  const MdPoly& bottom = e < 0 ? f.num : f.den;
  auto num = MdPoly::pow_or_stop(top, m);
  if (!num) return std::unexpected(num.error());
  auto den = MdPoly::pow_or_stop(bottom, m);
  if (!den) return std::unexpected(den.error());
  return std::optional(MdFrac{std::move(*num), std::move(*den)});
}

ExprId MdFrac::to_expr(const MdFrac& f, ExprPool& pool, ExprId n, std::span<const ExprId> ys) {
  const ExprId num = MdPoly::to_expr(f.num, pool, n, ys);
  if (f.num.is_zero()) return num;  // the zero function, whatever its denominator
  if (f.den.terms.size() == 1) {
    const auto& [e, c] = *f.den.terms.begin();
    // A denominator of exactly 1 is left out; any other, constants included, is written as a
    // factor to the power -1.
    if (c == Rational(1, 1) && std::all_of(e.begin(), e.end(), [](uint32_t x) { return x == 0; })) return num;
  }
  const ExprId den = MdPoly::to_expr(f.den, pool, n, ys);
  return pool.mul({num, pool.pow(den, pool.integer_i32(-1))});
}

}  // namespace tessaryn::telescoping2d

/*
 * Finds closed forms, in powers and Gamma functions, for products over k of a term that is a
 * rational function of k. The term is read into one fraction, both sides are cleared to integer
 * polynomials and factored, and the linear factors become Gamma functions; an irreducible factor
 * of higher degree is refused. The definite product first settles empty ranges, zero terms and
 * roots inside the range, because the Gamma form relies on none being left there. An infinite
 * bound is replaced by a fresh symbol, and the limit of that finite form is taken. A budget stop
 * is passed up as its own kind of error.
 */
#include "sum/product.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "budget/budget.h"
#include "calculus/limits.h"
#include "kernel/stack_guard.h"
#include "kernel/walk.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"
#include "simplify/engine.h"
#include "sum/infinite_bound.h"

namespace tessaryn::product {

namespace {

// Bounds the degree in k of a power before it is computed, and of a sum of fractions after each
// addition.
constexpr uint64_t kMaxTermDegree = 10000;

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

std::unexpected<ProductError> unsupported(std::string m) {
  return std::unexpected(ProductError::unsupported(std::move(m)));
}

// Kept apart from unsupported() so that callers can find the stop again through budget_refusal():
// term_of must pass it on at once, where an ordinary refusal may still be reworded.
std::unexpected<ProductError> stopped(const budget::BudgetError& stop) {
  return std::unexpected(ProductError::stopped(stop));
}

// The log holds exactly one step, from the input term to the value, so its `after` and the derived
// value are the same node.
Derived one_step(std::string_view rule, ExprId before, ExprId after) {
  Derived d;
  d.value = after;
  d.log.steps.push_back(RewriteStep{rule, before, after, {}});
  return d;
}

// The larger of the two degrees. The 0 in the list keeps a negative degree, should a side report
// one, from turning into a huge unsigned number in the cast.
uint64_t degree_of(const RatFn& r) {
  return static_cast<uint64_t>(std::max<long>({qgcd::degree(r.num), qgcd::degree(r.den), 0}));
}

// Square and multiply: for e = 5 (binary 101) acc takes b, then base runs through b^2 and b^4, and
// acc becomes b^5. An exponent of 0 leaves acc at 1 for every base.
std::expected<RatFn, ProductError> power(const RatFn& b, uint64_t e) {
  const uint64_t d = degree_of(b);
  // Dividing instead of multiplying d * e avoids overflow. With d = 3 the quotient is 3333, so e =
  // 3333 (degree 9999) passes and e = 3334 is refused. A constant base has d = 0 and must skip the
  // division.
  if (d != 0 && e > kMaxTermDegree / d)
    return unsupported("the power gives a rational function of degree above the limit of " +
                       std::to_string(kMaxTermDegree));
  RatFn acc = RatFn::one(), base = b;
  while (e > 0) {
    // A constant base passes the degree test with any exponent, so the budget is the brake on how
    // large its powers grow.
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    if (e & 1u) {
      auto next = RatFn::mul_or_stop(acc, base, ratfn::plain);
      if (!next) return stopped(next.error());
      acc = std::move(*next);
    }
    e >>= 1;
    // The last round needs no further square; computing it would cost the largest multiplication
    // of all for a value nobody reads.
    if (e > 0) {
      auto square = RatFn::mul_or_stop(base, base, ratfn::plain);
      if (!square) return stopped(square.error());
      base = std::move(*square);
    }
  }
  return acc;
}

// Declared ahead because term_of and term_guarded call each other: each descent into an operand
// goes through the guard.
std::expected<RatFn, ProductError> term_of(ExprId e, ExprId k, ExprPool& pool);

// The guard's callback returns nothing, so the result leaves through `out`. The optional is needed
// because there is no result to start with, and the final dereference relies on the callback
// having run by then.
std::expected<RatFn, ProductError> term_guarded(ExprId e, ExprId k, ExprPool& pool) {
  std::optional<std::expected<RatFn, ProductError>> out;
  stack::rewrite_guarded([&](bool) { out.emplace(term_of(e, k, pool)); });
  return std::move(*out);
}

std::expected<RatFn, ProductError> term_of(ExprId e, ExprId k, ExprPool& pool) {
  // k is recognised by node identity, before the switch. The caller must therefore pass the very
  // ExprId that occurs in the term; a symbol with any other id falls to the Symbol case and is
  // refused as free.
  if (e == k) return RatFn{qgcd::x(), RatUniPoly{one_q()}};
  const ExprData d = pool.get(e);
  switch (d.kind()) {
    case Kind::Symbol: return unsupported("free symbol `" + std::string(d.name()) + "` — term must be unary rational in k");
    case Kind::Integer: return RatFn::from_const(Rational(d.integer()));
    case Kind::Rational: return RatFn::from_const(d.rational());
    case Kind::Add: {
      // Serves as a test and as the source of the refusal message only. When it succeeds, the
      // value itself comes from the second reading below, since this one may be scaled.
      auto P = poly::UniPoly::from_expr_rational(e, k, pool);
      if (!P) {
        // A sum of fractions in k (1 + 1/k) is still an element of ℚ(k):
        // its terms are read one by one and added there. A term that is no
        // element of ℚ(k) keeps the refusal of the polynomial reading.
        if (const budget::BudgetError* stop = P.error().budget_refusal()) return stopped(*stop);
        RatFn acc = RatFn::from_i64(0);
        for (ExprId t : d.args()) {
          auto r = term_guarded(t, k, pool);
          if (!r) {
            // A stop must leave before the second reading of the same term, which would otherwise
            // spend more work and could replace the stop by a refusal about polynomials.
            if (r.error().budget_refusal()) return r;
            // A term of Q(k) refused for its size keeps its own refusal.
            auto why = ratfn::expr_to_qx_fraction_or_refusal(t, k, pool, {.work = ratfn::Work::Charged});
            // The second reading only chooses the message: a term that is too large returns its
            // own refusal r, and any other failure is reported as a sum that is not a polynomial.
            if (!why) {
              if (const budget::BudgetError* stop = why.error().budget_refusal()) return stopped(*stop);
              if (why.error().kind() == ratfn::QxRefusal::Kind::TooLarge) return r;
            }
            return unsupported("polynomial expected in k: " + P.error().message());
          }
          if (auto polled = budget::poll(); !polled) return stopped(polled.error());
          auto sum = RatFn::add_or_stop(acc, *r);
          if (!sum) return stopped(sum.error());
          acc = std::move(*sum);
          // Checked after each addition, because denominators multiply up: 1/k + 1/(k + 1) already
          // has degree 2 though each term has degree 1. Waiting for the end would let the
          // intermediate fraction grow first.
          if (degree_of(acc) > kMaxTermDegree)
            return unsupported("the sum gives a rational function of degree above the limit of " +
                               std::to_string(kMaxTermDegree));
        }
        return acc;
      }
      // The exact polynomial (from_expr_rational scales it by the lcm of
      // the coefficients' denominators).
      auto frac = ratfn::expr_to_qx_fraction_or_refusal(e, k, pool, {.work = ratfn::Work::Charged});
      if (!frac) {
        if (const budget::BudgetError* stop = frac.error().budget_refusal()) return stopped(*stop);
        if (frac.error().kind() == ratfn::QxRefusal::Kind::TooLarge)
          return unsupported("polynomial in k of an exponent or degree too large to expand");
        return unsupported("polynomial expected in k: not a polynomial over the rationals");
      }
      if (qgcd::degree(frac->den) != 0) return unsupported("polynomial expected in k: the sum has a denominator in k");
      // The denominator is a constant here, but not necessarily 1, so it is divided into the
      // coefficients: (k + 2)/2 becomes the polynomial k/2 + 1 over 1.
      return RatFn::from_poly(qgcd::scale(frac->num, Rational(1, 1) / frac->den[0]));
    }
    case Kind::Mul: {
      RatFn acc = RatFn::one();
      for (ExprId f : d.args()) {
        auto r = term_guarded(f, k, pool);
        if (!r) return r;
        auto next = RatFn::mul_or_stop(acc, *r, ratfn::plain);
        if (!next) return stopped(next.error());
        acc = std::move(*next);
      }
      // Factors are multiplied in plain mode and normalised once at the end. The step matters to
      // range_roots, which looks at the denominator alone: a factor k - 2 left on both sides would
      // be taken for a pole at k = 2.
      auto reduced = RatFn::normalize_or_stop(std::move(acc));
      if (!reduced) return stopped(reduced.error());
      return std::move(*reduced);
    }
    case Kind::Pow: {
      const ExprData& x = pool.node(d.exp());
      if (x.kind() != Kind::Integer) return unsupported("non-constant exponent");
      if (!x.integer().fits_i64() || x.integer().to_i64() < std::numeric_limits<int32_t>::min() ||
          x.integer().to_i64() > std::numeric_limits<int32_t>::max())
        return unsupported("exponent out of range");
      // Fits after the range test above, and in 64 bits the negation further down cannot overflow.
      const int64_t n = x.integer().to_i64();
      auto b = term_guarded(d.base(), k, pool);
      if (!b) return b;
      if (n >= 0) return power(*b, static_cast<uint64_t>(n));
      // A negative power inverts the base first and then raises it to -n. The result has two
      // layers: the outer one is a budget stop, the inner empty value means that the base is zero.
      auto inv_or_stop = RatFn::recip_or_stop(*b, ratfn::plain);
      if (!inv_or_stop) return stopped(inv_or_stop.error());
      const std::optional<RatFn>& inv = *inv_or_stop;
      if (!inv) return unsupported("invert zero");
      // The magnitude 2147483648 lies one above the int32 maximum, so the accepted exponents run
      // symmetrically from -2147483647 to 2147483647.
      if (n == std::numeric_limits<int32_t>::min()) return unsupported("exp");
      return power(*inv, static_cast<uint64_t>(-n));
    }
    default: return unsupported("expression is not a rational function of k with integer poly factors");
  }
}

// (u, w) of a linear factor u*k + w.
std::pair<Integer, Integer> linear_parts(const flint::FlintPoly& f) { return {f.coeff(1), f.coeff(0)}; }

// Unwraps two layers that must not be confused: an error is a budget stop, while an empty optional
// says that the factorisation itself gave no result.
std::expected<poly::IntFactorization, ProductError> factor(const flint::FlintPoly& p) {
  auto f = poly::factor_raw_or_stop(p);
  if (!f) return std::unexpected(ProductError::stopped(f.error()));
  if (!*f) return std::unexpected(ProductError::factorisation_failed());
  return std::move(**f);
}

}  // namespace

// Integral values become Integer nodes rather than fractions, the one kind that integer_bound and
// the exponent test in term_of accept.
ExprId rational_node(const Rational& value, ExprPool& pool) {
  if (value.is_integer()) return pool.integer(value.num());
  return pool.rational_from_mpq(value.get());
}

// The term is simplified before it is read, so what term_of accepts or refuses is decided on the
// simplified form and not on the expression as the caller wrote it.
std::expected<RatFn, ProductError> product_term(ExprId expr, ExprId k, ExprPool& pool) {
  auto simplified = rules::simplified_or_stop(expr, pool);
  if (!simplified) return std::unexpected(ProductError::stopped(simplified.error()));
  return term_guarded(*simplified, k, pool);
}

// Returns (L·p, L) with L the least common multiple of the denominators, coefficients in ascending
// order of degree. For 1/3 + k/2, L = 6 and the polynomial is 2 + 3k. The caller must divide by L
// again; clear_and_factor does so through its constant c. An empty p gives L = 1.
std::expected<std::pair<flint::FlintPoly, Integer>, ProductError> clear_denominators(std::span<const Rational> p) {
  Integer L(1);
  for (const Rational& c : p)
    if (!c.is_zero()) mpz_lcm(L.get(), L.get(), c.den_ptr());
  std::vector<Integer> ints(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Rational v = p[i] * Rational(L);
    if (!v.is_integer()) return unsupported("could not clear denominators");
    ints[i] = v.num();
  }
  return std::make_pair(flint::FlintPoly::from_integers(ints), std::move(L));
}

// Builds F with F(k+1)/F(k) = f(k), factor by factor: a constant v gives v^k, and u*k + w gives
// u^k Γ(k + w/u). For 2k + 1 this is 2^k Γ(k + 1/2), whose ratio is 2(k + 1/2) = 2k + 1.
std::expected<ExprId, ProductError> indefinite_factor_product(const poly::IntFactorization& f, ExprId k,
                                                              ExprPool& pool) {
  // The first stop of a simplification; the parts built after it mean
  // nothing.
  rules::CheckedSimplifier simp(pool);
  std::vector<ExprId> parts;
  const ExprId minus_one = pool.integer_i32(-1);
  if (f.content == Integer(-1L)) parts.push_back(pool.pow(minus_one, k));
  else if (!f.content.is_one()) parts.push_back(pool.pow(pool.integer(f.content), k));
  for (const auto& [g, e] : f.factors) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    const ExprId E = pool.integer_i64(e);
    if (g.degree() < 1) {
      const Integer v = g.is_zero() ? Integer(1) : g.coeff(0);
      // At integer k, (-1)^(e·k) is 1 for even e and (-1)^k for odd e, so the exponent e can be
      // dropped in both cases.
      if (v.is_one() || (v == Integer(-1L) && e % 2 == 0)) continue;
      if (v == Integer(-1L)) parts.push_back(pool.pow(minus_one, k));
      else parts.push_back(pool.pow(pool.integer(v), simp(pool.mul({E, k}))));
      continue;
    }
    // A single Gamma function of k + rho with rational rho covers only linear factors, so one such
    // as k^2 + 1 ends the whole product.
    if (g.degree() >= 2) return std::unexpected(ProductError::non_linear_factor());
    const auto [u, w] = linear_parts(g);
    if (u.is_zero()) return unsupported("degenerate linear");
    const Rational rho(w, u);
    if (!u.is_one()) parts.push_back(pool.pow(pool.integer(u), simp(pool.mul({E, k}))));
    const ExprId gamma = pool.func("gamma", {simp(pool.add({rational_node(rho, pool), k}))});
    // The multiplicity is applied to the Gamma function here, while for the leading coefficient u
    // it already sits in the exponent e·k.
    parts.push_back(e == 1 ? gamma : pool.pow(gamma, E));
  }
  const ExprId value = simp(build::product_of(std::move(parts), pool));
  if (simp.stop()) return stopped(*simp.stop());
  return value;
}

// The product of f(k) for k from lo to hi, where `count` must equal hi - lo + 1. A factor u*k + w
// with rho = w/u gives u^count Γ(hi + rho + 1)/Γ(lo + rho). For 2k + 1 from 1 to 3: 2^3
// Γ(9/2)/Γ(3/2) = 8 · 7/2 · 5/2 · 3/2 = 105 = 3 · 5 · 7.
std::expected<ExprId, ProductError> definite_factor_product(const poly::IntFactorization& f, ExprId lo, ExprId hi,
                                                            ExprId count, ExprPool& pool) {
  // The first stop of a simplification; the parts built after it mean
  // nothing.
  rules::CheckedSimplifier simp(pool);
  std::vector<ExprId> parts;
  const ExprId minus_one = pool.integer_i32(-1);
  // Empty for a symbolic hi, the symbol put in for ∞ included; such a product takes the direct
  // Gamma form below.
  const auto h = sum::integer_bound(hi, pool);
  if (f.content == Integer(-1L)) parts.push_back(pool.pow(minus_one, count));
  else if (!f.content.is_one()) parts.push_back(pool.pow(pool.integer(f.content), count));
  for (const auto& [g, e] : f.factors) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    const ExprId E = pool.integer_i64(e);
    if (g.degree() < 1) {
      const Integer v = g.is_zero() ? Integer(1) : g.coeff(0);
      if (v.is_one() || (v == Integer(-1L) && e % 2 == 0)) continue;
      if (v == Integer(-1L)) parts.push_back(pool.pow(minus_one, count));
      else parts.push_back(pool.pow(pool.integer(v), simp(pool.mul({count, E}))));
      continue;
    }
    if (g.degree() >= 2) return std::unexpected(ProductError::non_linear_factor());
    const auto [u, w] = linear_parts(g);
    if (u.is_zero()) return unsupported("degenerate linear");
    const Rational rho(w, u);
    if (!u.is_one()) parts.push_back(pool.pow(pool.integer(u), simp(pool.mul({count, E}))));
    if (e == 0) continue;
    ExprId ratio;
    // Only hi has to be known: as k <= hi, a negative hi + rho makes each factor negative even for
    // a symbolic lo. For k from -3 to -1, rho = 0 and count = 3, giving (-1)^3 Γ(4)/Γ(1) = -6,
    // whereas the direct form would need Γ(0)/Γ(-3).
    if (rho.is_integer() && h && *h + rho.num() < Integer(0L)) {
      // Every k + rho is negative: Π (k + rho) = (-1)^count Γ(1 - lo - rho)/Γ(-hi - rho),
      // with positive arguments (the direct form would divide poles).
      const ExprId top = pool.func(
          "gamma",
          {simp(pool.add({rational_node(one_q() - rho, pool), pool.mul({minus_one, lo})}))});
      // Both numbers are known integers, and by the test above the argument is at least 1.
      const ExprId bottom = pool.func("gamma", {pool.integer(-*h - rho.num())});
      ratio = simp(pool.mul({pool.pow(minus_one, count), top, pool.pow(bottom, minus_one)}));
    } else {
      const ExprId top =
          pool.func("gamma", {simp(pool.add({hi, rational_node(rho + one_q(), pool)}))});
      const ExprId bottom = pool.func("gamma", {simp(pool.add({lo, rational_node(rho, pool)}))});
      ratio = simp(pool.mul({top, pool.pow(bottom, minus_one)}));
    }
    parts.push_back(e == 1 ? ratio : pool.pow(ratio, E));
  }
  const ExprId value = simp(build::product_of(std::move(parts), pool));
  if (simp.stop()) return stopped(*simp.stop());
  return value;
}

// Drops powers of 1 with any exponent, symbolic ones included, and factors equal to 1, from nested
// products as well. It does not look inside sums or other powers. A product with nothing left is
// 1, and one with a single factor left is that factor itself, not a Mul of one operand.
ExprId strip_unit_factors(ExprId x, ExprPool& pool) {
  const ExprData d = pool.get(x);
  if (d.kind() == Kind::Pow && pool.is_integer_one(d.base())) return pool.integer_i32(1);
  if (d.kind() != Kind::Mul) return x;
  std::vector<ExprId> kept;
  for (ExprId op : d.args()) {
    const ExprId s = strip_unit_factors(op, pool);
    if (!pool.is_integer_one(s)) kept.push_back(s);
  }
  if (kept.empty()) return pool.integer_i32(1);
  if (kept.size() == 1) return kept[0];
  return pool.mul(std::move(kept));
}

namespace {

// The term written as c · N(k)/D(k) with integer polynomials N and D. The constant c has to be
// raised to the number of factors like any other constant of the term.
struct Cleared {
  poly::IntFactorization N;
  poly::IntFactorization D;
  Rational c;  // L_D / L_N
};

// The term must not be zero; both entry points answer that case before calling. For k/(k + 1/2), N
// = k with L_N = 1 and D = 2k + 1 with L_D = 2, so c = 2 and 2 · k/(2k + 1) is the term again.
std::expected<Cleared, ProductError> clear_and_factor(const RatFn& q) {
  auto n = clear_denominators(q.num);
  if (!n) return std::unexpected(std::move(n.error()));
  auto d = clear_denominators(q.den);
  if (!d) return std::unexpected(std::move(d.error()));
  auto fn = factor(n->first);
  if (!fn) return std::unexpected(std::move(fn.error()));
  auto fd = factor(d->first);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return Cleared{std::move(*fn), std::move(*fd), Rational(d->second, n->second)};
}

// The integer root -w/u of a linear factor, when there is one.
std::optional<Integer> integer_root(const flint::FlintPoly& g) {
  // For 2k - 6 the quotient w/u is -3 and the root 3; 2k + 1 has no integer root. Divisibility
  // must be tested first, as mpz_divexact is only defined for an exact quotient.
  if (g.degree() != 1) return std::nullopt;
  const auto [u, w] = linear_parts(g);
  if (mpz_divisible_p(w.get(), u.get()) == 0) return std::nullopt;
  Integer r;
  mpz_divexact(r.get(), w.get(), u.get());
  return -r;
}

// For integer bounds lo <= hi: a root of D inside the range is refused; a
// root of N inside makes the product 0 (answered as true). An infinite
// bound (hi = ∞, lo = −∞) leaves that end of the range open and counts as
// known. With one symbolic bound, a root on the known side of the range is
// a zero or a pole that the Γ closed form cannot pass, and is refused.
std::expected<bool, ProductError> range_roots(const Cleared& c, ExprId lo, ExprId hi, const ExprPool& pool) {
  const auto l = sum::integer_bound(lo, pool), h = sum::integer_bound(hi, pool);
  const bool lo_open = sum::bound_kind(lo, pool) == sum::BoundKind::MinusInfinity;
  const bool hi_open = sum::bound_kind(hi, pool) == sum::BoundKind::PlusInfinity;
  const bool lo_known = l || lo_open, hi_known = h || hi_open;
  // With two symbolic bounds no root can be placed, so the answer is false, which means "not known
  // to be zero" and lets the closed form go ahead.
  if (!lo_known && !hi_known) return false;
  // An end without an integer value does not restrict the test, so for a symbolic or infinite end
  // every root on that side counts as inside.
  auto inside = [&](const Integer& r) {
    return (!l || r >= *l) && (!h || r <= *h);
  };
  // Denominator roots come first, so a pole wins over a zero: (k - 2)/(k - 3) from 1 to 5 is
  // refused for k = 3 and not answered as 0 for k = 2.
  for (const auto& [g, e] : c.D.factors)
    if (auto r = integer_root(g); r && inside(*r)) {
      if (lo_known && hi_known)
        return std::unexpected(ProductError::bound_substitution(
            "the factor is undefined at k = " + r->to_string() +
            ", which lies inside the product range: the term there is a division by zero, so the product has no "
            "value"));
      return std::unexpected(ProductError::bound_substitution(
          "the factor is undefined at k = " + r->to_string() + ", which lies inside the product range whenever " +
          (hi_known ? "lo <= " : "hi >= ") + r->to_string() + "; the closed form through Γ would divide by a pole there"));
    }
  for (const auto& [g, e] : c.N.factors)
    if (auto r = integer_root(g); r && inside(*r)) {
      // Answered as 0 only when both ends are settled. Otherwise the zero depends on the symbolic
      // bound, and the refusal names the condition on it.
      if (lo_known && hi_known) return true;
      return std::unexpected(ProductError::bound_substitution(
          "the factor vanishes at k = " + r->to_string() + ", which lies inside the product range whenever " +
          (hi_known ? "lo <= " : "hi >= ") + r->to_string() +
          "; the product is 0 for those bounds and its closed form through Γ meets a pole there"));
    }
  return false;
}

// Π_{k=lo}^{hi} of the cleared and factored term, both bounds finite.
std::expected<ExprId, ProductError> finite_closed_form(const Cleared& c, ExprId lo, ExprId hi, ExprPool& pool) {
  // The number of factors, 3 for the range 1 to 3. At hi = lo - 1 it is 0 and the direct Gamma
  // ratio is Γ(lo + rho)/Γ(lo + rho) = 1, the empty product.
  auto count = rules::simplified_or_stop(pool.add({hi, pool.mul({pool.integer_i32(-1), lo}), pool.integer_i32(1)}), pool);
  if (!count) return stopped(count.error());
  auto pn = definite_factor_product(c.N, lo, hi, *count, pool);
  if (!pn) return std::unexpected(std::move(pn.error()));
  auto pd = definite_factor_product(c.D, lo, hi, *count, pool);
  if (!pd) return std::unexpected(std::move(pd.error()));
  std::vector<ExprId> parts;
  if (c.c != one_q()) parts.push_back(pool.pow(rational_node(c.c, pool), *count));
  parts.push_back(*pn);
  parts.push_back(pool.pow(*pd, pool.integer_i32(-1)));
  auto value = rules::simplified_or_stop(pool.mul(std::move(parts)), pool);
  if (!value) return stopped(value.error());
  return strip_unit_factors(*value, pool);
}

// Products with an infinite bound run up to hi = ∞ or down from lo = −∞,
// the other bound finite; any other infinite range is refused (E-PROD-004).
// The value is the limit of the finite product's closed form, with the
// symbol `hi` (or `lo`) for the infinite bound, as that symbol tends to the
// bound: a finite limit is the value, 0 included (the partial products
// tend to 0); a product that grows without bound has the value ∞ (or −∞);
// an undecided limit is refused (E-PROD-004).
std::optional<ProductError> infinite_range_refusal(ExprId lo, ExprId hi, const ExprPool& pool) {
  // product_definite asks this before it looks at the term's value, so even a zero term is refused
  // over such a range.
  const sum::BoundKind lk = sum::bound_kind(lo, pool), hk = sum::bound_kind(hi, pool);
  if (lk == sum::BoundKind::PlusInfinity || hk == sum::BoundKind::MinusInfinity)
    return ProductError::bound_substitution(
        "the range from " + to_plain_string(pool, lo) + " to " + to_plain_string(pool, hi) +
        " has an infinite bound at the wrong end: an infinite product runs up to hi = ∞ or down from lo = -∞, "
        "with the other bound finite");
  // After the test above, the one case left here is lo = -∞ together with hi = ∞.
  if (lk != sum::BoundKind::Finite && hk != sum::BoundKind::Finite)
    return ProductError::bound_substitution(
        "both bounds are infinite: the product over all integers is not evaluated; split it at a finite k into a "
        "product from lo = -∞ and one up to hi = ∞");
  return std::nullopt;
}

// Exactly one bound may be infinite, which infinite_range_refusal has to establish beforehand, and
// range_roots must have cleared the half-open range of integer roots.
std::expected<ExprId, ProductError> infinite_product(const Cleared& c, ExprId e, ExprId k, ExprId lo, ExprId hi,
                                                    ExprPool& pool) {
  const bool upper = sum::bound_kind(hi, pool) == sum::BoundKind::PlusInfinity;
  const ExprId finite = upper ? lo : hi;
  // The new symbol must differ by name from those in the term, from k and from the finite bound; a
  // finite bound that itself contains `hi` would otherwise be captured and move with the limit.
  const ExprId avoid[] = {e, k, finite};
  const ExprId var = sum::infinite_bound_symbol(upper ? "hi" : "lo", avoid, pool);
  auto closed = upper ? finite_closed_form(c, lo, var, pool) : finite_closed_form(c, var, hi, pool);
  if (!closed) return closed;
  // `upper` also gives the direction: the symbol tends to +∞ in place of hi and to -∞ in place of
  // lo.
  const sum::BoundLimit lim = sum::limit_at_infinite_bound(*closed, var, upper, pool);
  switch (lim.kind) {
    case sum::BoundLimit::Kind::Value: return lim.value;
    case sum::BoundLimit::Kind::PlusInfinity: return pool.infinity();
    case sum::BoundLimit::Kind::MinusInfinity: return limits::negative_infinity(pool);
    // The stop is present whenever the kind is Stopped, as limit_at_infinite_bound sets the two
    // together.
    case sum::BoundLimit::Kind::Stopped: return stopped(*lim.stop);
    case sum::BoundLimit::Kind::Undecided: break;
  }
  const std::string name = to_plain_string(pool, var);
  return std::unexpected(ProductError::bound_substitution(
      std::string(upper ? "the upper bound ∞" : "the lower bound -∞") +
      " is not substituted into the closed form: the product " + (upper ? "up to " : "down from ") + name + " is " +
      to_plain_string(pool, *closed) + ", and its limit as " + name + (upper ? " → ∞" : " → -∞") +
      " was not decided (" + lim.reason + "), so the infinite product has no value here"));
}

}  // namespace

// The result F satisfies F(k+1)/F(k) = e(k) and is fixed only up to a constant factor. For (k +
// 1)/k the two sides give Γ(k + 1)/Γ(k), which is k, and (k + 1)/k is indeed its ratio.
std::expected<Derived, ProductError> product_indefinite(ExprId e, ExprId k, ExprPool& pool) {
  auto q = product_term(e, k, pool);
  if (!q) return std::unexpected(std::move(q.error()));
  // No F with a non-zero value has the ratio 0, and the factorisation that follows expects a
  // non-zero numerator.
  if (q->is_zero()) return unsupported("indefinite product of zero unsupported");
  auto c = clear_and_factor(*q);
  if (!c) return std::unexpected(std::move(c.error()));
  auto pn = indefinite_factor_product(c->N, k, pool);
  if (!pn) return std::unexpected(std::move(pn.error()));
  auto pd = indefinite_factor_product(c->D, k, pool);
  if (!pd) return std::unexpected(std::move(pd.error()));
  std::vector<ExprId> parts;
  if (c->c != one_q()) parts.push_back(pool.pow(rational_node(c->c, pool), k));
  parts.push_back(*pn);
  parts.push_back(pool.pow(*pd, pool.integer_i32(-1)));
  auto value = rules::simplified_or_stop(pool.mul(std::move(parts)), pool);
  if (!value) return stopped(value.error());
  return one_step("product_indefinite", e, *value);
}

namespace {

// A product whose value is the Integer n, simplified as every value is.
std::expected<Derived, ProductError> integer_value(const char* rule, ExprId e, int n, ExprPool& pool) {
  auto value = rules::simplified_or_stop(pool.integer_i32(n), pool);
  if (!value) return stopped(value.error());
  return one_step(rule, e, *value);
}

}  // namespace

// The order of the tests decides the answer. The term is read first, so a term that is not
// rational in k is refused even over an empty range.
std::expected<Derived, ProductError> product_definite(ExprId e, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  auto q = product_term(e, k, pool);
  if (!q) return std::unexpected(std::move(q.error()));
  const auto l = sum::integer_bound(lo, pool), h = sum::integer_bound(hi, pool);
  // Must precede the root tests: from 5 to 4 there are no factors, so the value is 1 whatever
  // poles or zeros the term has. Only two integer bounds can show this.
  if (l && h && *h < *l) return integer_value("product_definite_empty", e, 1, pool);
  if (auto refusal = infinite_range_refusal(lo, hi, pool)) return std::unexpected(std::move(*refusal));
  if (q->is_zero()) return integer_value("product_definite_zero", e, 0, pool);
  auto c = clear_and_factor(*q);
  if (!c) return std::unexpected(std::move(c.error()));
  // Has to run before either closed form, whose Gamma functions would otherwise meet a pole at a
  // root inside the range.
  auto zero = range_roots(*c, lo, hi, pool);
  if (!zero) return std::unexpected(std::move(zero.error()));
  if (*zero) return integer_value("product_definite_zero", e, 0, pool);
  const bool infinite =
      sum::bound_kind(lo, pool) != sum::BoundKind::Finite || sum::bound_kind(hi, pool) != sum::BoundKind::Finite;
  // The refused ranges are gone by now, so at most one bound is infinite, as infinite_product
  // requires.
  auto value = infinite ? infinite_product(*c, e, k, lo, hi, pool) : finite_closed_form(*c, lo, hi, pool);
  if (!value) return std::unexpected(std::move(value.error()));
  return one_step("product_definite", e, *value);
}

}  // namespace tessaryn::product

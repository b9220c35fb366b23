/*
 * Replaces RootSum nodes by explicit sums over the roots of their polynomials. A polynomial is
 * split into linear and quadratic pieces, the exact sign of each quadratic's discriminant decides
 * between real and conjugate roots, and the roots are put into the body, a conjugate pair as twice
 * the real part. One expansion shares a simplifier that remembers the first budget stop, and that
 * stop is looked at once more at the end, before a result is handed out. The remaining functions
 * are independent passes that tidy powers of square roots, sums and term maps.
 */
#include "integrate/rational/rootsum_expand.h"

#include <algorithm>
#include <unordered_map>

#include "integrate/risch/expr_poly.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::rootsum_expand {
namespace {

const Rational kOne(1, 1);

Integer lcm_of(const Integer& a, const Integer& b) {
  Integer r;
  mpz_lcm(r.get(), a.get(), b.get());
  return r;
}

ExprId rat(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq(q.get()); }

std::optional<Rational> number_of(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Integer) return Rational(d.integer());
  if (d.kind() == Kind::Rational) return d.rational();
  return std::nullopt;
}

// Writes root only when it returns true. Zero counts as a square, with root 0.
bool perfect_square(const Integer& n, Integer& root) {
  if (n.sign() < 0) return false;
  if (mpz_perfect_square_p(n.get()) == 0) return false;
  mpz_sqrt(root.get(), n.get());
  return true;
}

}  // namespace

// Rewrites √(n/d) as √(n·d)/d and pulls square factors out of n·d. For 8/9 the product is 72; k =
// 2 leaves 18, k = 3 leaves 2, and c = 6, so the result is (6/9)·√2 = (2/3)·√2. A negative q stays
// under the root untouched.
ExprId sqrt_rational(const Rational& q, ExprPool& pool) {
  const Integer n = q.num(), d = q.den();
  Integer rn, rd;
  if (q.sign() >= 0 && perfect_square(n, rn) && perfect_square(d, rd)) return rat(Rational(rn, rd), pool);
  if (q.sign() < 0) return pool.func("sqrt", {rat(q, pool)});
  Integer m = n * d;
  Integer c(1L);
  // The bound caps the trial division. A square factor made of larger primes stays under the root,
  // which leaves the value exact but less reduced.
  for (long k = 2; k <= 10000; ++k) {
    const Integer k2(k * k);
    // m shrinks as squares are divided out, so this test often ends the loop long before the cap.
    if (k2 > m) break;
    while (mpz_divisible_p(m.get(), k2.get()) != 0) {
      mpz_divexact(m.get(), m.get(), k2.get());
      c = c * Integer(k);
    }
  }
  // Without a square factor the fraction stays as given: 1/2 yields √(1/2), not (1/2)·√2.
  if (c == Integer(1L)) return pool.func("sqrt", {rat(q, pool)});
  const ExprId root = pool.func("sqrt", {pool.integer(m)});
  const Rational coef(c, d);
  if (coef == kOne) return root;
  return pool.mul({rat(coef, pool), root});
}

ExprId sqrt_expr(ExprId e, ExprPool& pool) {
  if (auto q = number_of(e, pool)) return sqrt_rational(*q, pool);
  return pool.func("sqrt", {e});
}

// Pushes the sign inward instead of wrapping the expression: a sum is negated term by term, and a
// product has its first numeric factor flipped, so 3·√2 becomes −3·√2. A product without a numeric
// factor gains a factor −1.
ExprId negate(ExprId e, ExprPool& pool) {
  if (auto q = number_of(e, pool)) return rat(-*q, pool);
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Add) {
    std::vector<ExprId> xs;
    for (ExprId c : d.args()) xs.push_back(negate(c, pool));
    return pool.add(std::move(xs));
  }
  if (d.kind() == Kind::Mul) {
    std::vector<ExprId> xs(d.args().begin(), d.args().end());
    for (ExprId& c : xs) {
      if (auto q = number_of(c, pool)) {
        c = rat(-*q, pool);
        return pool.mul(std::move(xs));
      }
    }
    xs.push_back(pool.integer_i32(-1));
    return pool.mul(std::move(xs));
  }
  return build::neg(e, pool);
}

// Positive divisors of |n| in ascending order. The list is empty for zero and for |n| above 4096,
// so the rational root search below tries no candidates when its constant term or its common
// denominator is that large.
std::vector<Integer> small_divisors(const Integer& n_in) {
  std::vector<Integer> out;
  const Integer n = n_in.abs();
  if (n.is_zero() || n > Integer(4096L)) return out;
  const long v = static_cast<long>(n.to_i64());
  for (long k = 1; k <= v; ++k)
    if (v % k == 0) out.emplace_back(k);
  return out;
}

namespace {

// The splitter, complex parts and logarithms with the simplifications of
// one run, which keeps the first stop (`simp.stop()`); the public forms run
// their own.
std::pair<RootPiece, RootPiece> split_biquadratic_with(const Rational& a, const Rational& b, ExprPool& pool,
                                                       rules::CheckedSimplifier& simp);
std::optional<std::vector<RootPiece>> split_rational_poly_with(std::span<const Rational> p, ExprPool& pool,
                                                               rules::CheckedSimplifier& simp);
std::optional<std::pair<ExprId, ExprId>> complex_log_with(ExprId a, ExprId b, ExprPool& pool,
                                                          rules::CheckedSimplifier& simp);
std::optional<std::pair<ExprId, ExprId>> complex_parts_with(ExprId e, ExprId v, ExprId re, ExprId im, ExprPool& pool,
                                                            rules::CheckedSimplifier& simp);

}  // namespace

std::pair<RootPiece, RootPiece> split_biquadratic(const Rational& a, const Rational& b, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  return split_biquadratic_with(a, b, pool, simp);
}

std::optional<std::vector<RootPiece>> split_rational_poly(std::span<const Rational> p, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  return split_rational_poly_with(p, pool, simp);
}

namespace {

// Splits x⁴ + a·x² + b into two quadratics x² + p·x + q, each stored as p, q and the discriminant
// p² − 4q.
std::pair<RootPiece, RootPiece> split_biquadratic_with(const Rational& a, const Rational& b, ExprPool& pool,
                                                       rules::CheckedSimplifier& simp) {
  const Rational delta = a * a - Rational(4, 1) * b;
  // A negative delta forces b > 0 and 2√b > |a|, so with s = √b the quartic is (x² + s)² − (2s −
  // a)·x², which factors as (x² − r·x + s)(x² + r·x + s) with a real r = √(2s − a). Both factors
  // have discriminant −2s − a. For x⁴ + 1 this gives s = 1, r = √2 and discriminant −2.
  if (delta.sign() < 0) {
    const ExprId s = sqrt_rational(b, pool);
    const ExprId u = simp(pool.add({pool.mul({pool.integer_i32(2), s}), rat(-a, pool)}));
    const ExprId r = sqrt_expr(u, pool);
    const ExprId w = simp(pool.add({pool.mul({pool.integer_i32(-2), s}), rat(-a, pool)}));
    return {QuadraticPiece{negate(r, pool), s, w}, QuadraticPiece{r, s, w}};
  }
  // Here y² + a·y + b has real roots y1 and y2, and the pieces are x² − y1 and x² − y2 with
  // discriminants 4·y1 and 4·y2. For x⁴ − 5x² + 6 they are x² − 3 and x² − 2. Either y may be
  // negative, so the caller still has to test the sign.
  const ExprId d = sqrt_rational(delta, pool);
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId y1 = simp(pool.mul({half, pool.add({rat(-a, pool), d})}));
  const ExprId y2 = simp(pool.mul({half, pool.add({rat(-a, pool), negate(d, pool)})}));
  return {QuadraticPiece{pool.integer_i32(0), build::neg(y1, pool),
                         simp(pool.mul({pool.integer_i32(4), y1}))},
          QuadraticPiece{pool.integer_i32(0), build::neg(y2, pool),
                         simp(pool.mul({pool.integer_i32(4), y2}))}};
}

std::optional<std::vector<RootPiece>> split_rational_poly_with(std::span<const Rational> p, ExprPool& pool,
                                                               rules::CheckedSimplifier& simp) {
  int64_t deg = -1;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) deg = static_cast<int64_t>(i);
  std::vector<RootPiece> out;
  // A constant has no roots, so the answer is an empty list rather than a decline.
  if (deg <= 0) return out;
  // The leading entry must be non-zero: callers pass trimmed coefficients.
  if (p.back().is_zero()) return std::nullopt;
  const Rational lc = p[static_cast<std::size_t>(deg)];
  std::vector<Rational> c;
  for (int64_t i = 0; i <= deg; ++i) c.push_back(p[static_cast<std::size_t>(i)] / lc);
  if (deg == 1) {
    out.push_back(LinearPiece{rat(-c[0], pool)});
    return out;
  }
  if (deg == 2) {
    out.push_back(QuadraticPiece{rat(c[1], pool), rat(c[0], pool), rat(c[1] * c[1] - Rational(4, 1) * c[0], pool)});
    return out;
  }
  // Rational root search: multiplying the monic polynomial by L makes its coefficients integers
  // with leading coefficient L, so a rational root is ± a divisor of a0 over a divisor of L. For
  // 2x³ − x² + 2x − 1, L = 2 and a0 = −1; the candidates 1 and −1 fail and 1/2 is a root.
  Integer L(1L);
  for (const Rational& x : c) L = lcm_of(L, x.den());
  const Integer a0 = (c[0] * Rational(L)).num();
  std::optional<Rational> root;
  // Zero has no divisor list, so the root 0 is recognised directly from the missing constant term.
  if (a0.is_zero()) {
    root = Rational();
  } else {
    for (const Integer& pp : small_divisors(a0)) {
      for (const Integer& qq : small_divisors(L)) {
        for (int sgn : {1, -1}) {
          const Rational cand(sgn > 0 ? pp : -pp, qq);
          if (qgcd::eval_at(c, cand).is_zero()) {
            root = cand;
            break;
          }
        }
        if (root) break;
      }
      if (root) break;
    }
  }
  if (root) {
    // Synthetic division by x − r from the top.
    std::vector<Rational> q(static_cast<std::size_t>(deg));
    // The final remainder is not computed because the root was checked exactly. Dividing x³ − x²/2
    // + x − 1/2 by x − 1/2 leaves acc = 1, 0, 1 in turn, that is x² + 1.
    Rational acc;
    for (int64_t k = deg; k >= 1; --k) {
      acc = c[static_cast<std::size_t>(k)] + *root * acc;
      q[static_cast<std::size_t>(k - 1)] = acc;
    }
    // The quotient is split by the same rules, so a repeated root is found again and gets a piece
    // of its own each time. If the quotient cannot be split, the whole polynomial is declined,
    // since a partial list of roots would give a wrong sum.
    auto rest = split_rational_poly_with(qgcd::trimmed(std::move(q)), pool, simp);
    if (!rest) return std::nullopt;
    out = std::move(*rest);
    out.push_back(LinearPiece{rat(*root, pool)});
    return out;
  }
  // Reached only when the search above found no rational root. Other polynomials of degree three
  // or more, such as x³ − 2, are declined.
  if (deg == 4 && c[3].is_zero() && c[1].is_zero()) {
    auto [x, y] = split_biquadratic_with(c[2], c[0], pool, simp);
    out.push_back(x);
    out.push_back(y);
    return out;
  }
  return std::nullopt;
}

}  // namespace

// --- exact signs of r1 + r2·√q ---------------------------------------------------

namespace {

// e as (r1, r2, q) meaning r1 + r2·√q.
struct SurdForm {
  Rational r1, r2, q;
};

std::optional<SurdForm> surd_of(ExprId e, const ExprPool& pool);

std::optional<std::pair<Rational, Rational>> scaled_sqrt(ExprId e, const ExprPool& pool) {
  // c·sqrt(q) or sqrt(q): (c, q).
  const ExprData& d = pool.node(e);
  // A negative radicand is refused because the product rule for roots used below holds only for
  // non-negative radicands.
  if (d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1) {
    auto q = number_of(d.args()[0], pool);
    if (!q || q->sign() < 0) return std::nullopt;
    return std::pair{kOne, *q};
  }
  if (d.kind() == Kind::Pow) {
    auto q = number_of(d.base(), pool);
    auto ex = number_of(d.exp(), pool);
    if (q && ex && q->sign() >= 0 && *ex == Rational(1, 2)) return std::pair{kOne, *q};
    return std::nullopt;
  }
  // Multiplies numbers into c and radicands into q: 3·√2·√5 gives (3, 10). A factor of another
  // kind makes the whole product unreadable.
  if (d.kind() == Kind::Mul) {
    Rational c = kOne;
    std::optional<Rational> q;
    for (ExprId f : d.args()) {
      if (auto n = number_of(f, pool)) {
        c *= *n;
        continue;
      }
      auto s = scaled_sqrt(f, pool);
      if (!s) return std::nullopt;
      c *= s->first;
      if (q) {
        // √q·√q′ = √(q·q′) for non-negative q, q′
        q = *q * s->second;
      } else {
        q = s->second;
      }
    }
    if (!q) return std::nullopt;
    return std::pair{c, *q};
  }
  return std::nullopt;
}

std::optional<SurdForm> surd_of(ExprId e, const ExprPool& pool) {
  if (auto n = number_of(e, pool)) return SurdForm{*n, Rational(), Rational()};
  if (auto s = scaled_sqrt(e, pool)) return SurdForm{Rational(), s->first, s->second};
  const ExprData& d = pool.node(e);
  if (d.kind() != Kind::Add) return std::nullopt;
  SurdForm out;
  bool have_q = false;
  for (ExprId t : d.args()) {
    if (auto n = number_of(t, pool)) {
      out.r1 += *n;
      continue;
    }
    auto s = scaled_sqrt(t, pool);
    if (!s) return std::nullopt;
    // One form holds one radicand, compared as written: √2 + √8 is declined although √8 = 2·√2, so
    // callers simplify first.
    if (have_q && !(s->second == out.q)) return std::nullopt;
    have_q = true;
    out.q = s->second;
    out.r2 += s->first;
  }
  return out;
}

}  // namespace

// Decides the sign in rational arithmetic, without rounding. An absent result means the expression
// does not have the readable form; it does not mean zero.
std::optional<int> exact_sign(ExprId e, const ExprPool& pool) {
  auto s = surd_of(e, pool);
  if (!s) return std::nullopt;
  const int a = s->r1.sign();
  const int b = (s->q.is_zero() ? 0 : s->r2.sign());
  if (b == 0) return a;
  // With no conflict between the two parts, the radical part settles the sign.
  if (a == 0 || a == b) return b;
  // Opposite signs: compare r1² with r2²·q.
  const Rational lhs = s->r1 * s->r1, rhs = s->r2 * s->r2 * s->q;
  // The larger square wins. For 3 − 2·√2 the squares are 9 and 8, so the sign is that of 3; for 1
  // − √2 they are 1 and 2, so it is negative.
  if (lhs == rhs) return 0;
  return lhs > rhs ? a : b;
}

// --- complex parts ----------------------------------------------------------------

std::pair<ExprId, ExprId> complex_mul(ExprId a, ExprId b, ExprId c, ExprId d, ExprPool& pool) {
  return {pool.add({pool.mul({a, c}), pool.mul({pool.integer_i32(-1), b, d})}),
          pool.add({pool.mul({a, d}), pool.mul({b, c})})};
}

// Real and imaginary part of (a + i·b)^n by repeated multiplication. The products are not
// simplified on the way, so the bound of 64 on |n| limits how large the result can grow.
std::optional<std::pair<ExprId, ExprId>> complex_pow(ExprId a, ExprId b, int64_t n, ExprPool& pool) {
  if (n > 64 || n < -64) return std::nullopt;
  std::pair<ExprId, ExprId> acc{pool.integer_i32(1), pool.integer_i32(0)};
  if (n == 0) return acc;
  ExprId x = a, y = b;
  if (n < 0) {
    // Inverts the base first: 1/(a + i·b) = (a − i·b)/(a² + b²). After that the loop only needs a
    // positive exponent.
    const ExprId t = pool.pow(pool.add({pool.mul({a, a}), pool.mul({b, b})}), pool.integer_i32(-1));
    x = pool.mul({a, t});
    y = pool.mul({pool.integer_i32(-1), b, t});
    n = -n;
  }
  for (int64_t i = 0; i < n; ++i) acc = complex_mul(acc.first, acc.second, x, y, pool);
  return acc;
}

std::optional<std::pair<ExprId, ExprId>> complex_log(ExprId a, ExprId b, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  return complex_log_with(a, b, pool, simp);
}

std::optional<std::pair<ExprId, ExprId>> complex_parts(ExprId e, ExprId v, ExprId re, ExprId im, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  return complex_parts_with(e, v, re, im, pool, simp);
}

namespace {

// Gives log(a + i·b) up to an additive constant, with real part ½·log(a² + b²) and the angle as an
// arctangent. Dropping the constant suits antiderivatives in which the logarithm has a constant
// coefficient.
std::optional<std::pair<ExprId, ExprId>> complex_log_with(ExprId a, ExprId b, ExprPool& pool,
                                                          rules::CheckedSimplifier& simp) {
  const ExprId bs = simp(b);
  if (auto q = number_of(bs, pool); q && q->is_zero()) return std::pair{pool.func("log", {a}), pool.integer_i32(0)};
  const ExprId as = simp(a);
  const ExprId re =
      pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.add({pool.mul({as, as}), pool.mul({bs, bs})})})});
  // The part free of symbols goes into the denominator, so the arctangent has no jump where the
  // other part vanishes. For a = x, b = 1 the angle is −atan(x), while atan(1/x) would jump at x =
  // 0.
  if (!pool.has_symbol(bs)) {
    // arg(a + i·b) = −atan(a/b) + const, with a polynomial numerator.
    return std::pair{re, pool.mul({pool.integer_i32(-1),
                                   pool.func("atan", {pool.mul({as, pool.pow(bs, pool.integer_i32(-1))})})})};
  }
  if (!pool.has_symbol(as)) {
    return std::pair{re, pool.func("atan", {pool.mul({bs, pool.pow(as, pool.integer_i32(-1))})})};
  }
  // With symbols in both parts neither quotient has a constant denominator, so the logarithm is
  // declined.
  return std::nullopt;
}

// Computes the real and imaginary part of e with v replaced by re + i·im, recursing through sums,
// products, integer powers and logarithms. Any other node that contains v makes the whole
// expression decline.
std::optional<std::pair<ExprId, ExprId>> complex_parts_with(ExprId e, ExprId v, ExprId re, ExprId im, ExprPool& pool,
                                                            rules::CheckedSimplifier& simp) {
  if (e == v) return std::pair{re, im};
  // A subexpression without v is taken as real, symbols included. The step from a conjugate pair
  // to twice the real part depends on this.
  if (!pool.contains_free(e, v)) return std::pair{e, pool.integer_i32(0)};
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add: {
      std::vector<ExprId> rs, is;
      for (ExprId t : d.args()) {
        auto p = complex_parts_with(t, v, re, im, pool, simp);
        if (!p) return std::nullopt;
        rs.push_back(p->first);
        is.push_back(p->second);
      }
      return std::pair{pool.add(std::move(rs)), pool.add(std::move(is))};
    }
    case Kind::Mul: {
      std::pair<ExprId, ExprId> acc{pool.integer_i32(1), pool.integer_i32(0)};
      for (ExprId t : d.args()) {
        auto p = complex_parts_with(t, v, re, im, pool, simp);
        if (!p) return std::nullopt;
        acc = complex_mul(acc.first, acc.second, p->first, p->second, pool);
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& x = pool.node(d.exp());
      if (x.kind() != Kind::Integer || !x.integer().fits_i64()) return std::nullopt;
      auto p = complex_parts_with(d.base(), v, re, im, pool, simp);
      if (!p) return std::nullopt;
      return complex_pow(p->first, p->second, x.integer().to_i64(), pool);
    }
    case Kind::Func: {
      if (d.name() != "log" || d.args().size() != 1) return std::nullopt;
      auto p = complex_parts_with(d.args()[0], v, re, im, pool, simp);
      if (!p) return std::nullopt;
      return complex_log_with(p->first, p->second, pool, simp);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<bool, budget::BudgetError> contains_root_sum_or_stop(ExprId e, const ExprPool& pool) {
  const walk::SearchOutcome found =
      walk::find_node(e, pool, [](ExprId, const ExprData& d) { return d.kind() == Kind::RootSum; });
  // An interrupted search has proved nothing, so the stop is reported before the outcome can be
  // read as "not found".
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kFound;
}

namespace {

// The state of one expansion: the simplifications, which keep their first
// stop, and the stop of a search for nested root sums.
struct Run {
  ExprPool& pool;
  rules::CheckedSimplifier simp;
  std::optional<budget::BudgetError> stop;
  // The stop of the nested search comes before that of the simplifier.
  std::optional<budget::BudgetError> first_stop() const { return stop ? stop : simp.stop(); }
};

ExprId at(ExprId body, ExprId v, ExprId r, Run& run) {
  return run.simp(run.pool.substitute(body, SubstMap{{v, r}}));
}

// Sums body over the roots of poly in v. It declines when body holds another RootSum, when poly
// does not convert to a rational polynomial in v, when the splitter declines, or when a
// discriminant's sign or the body's complex parts cannot be worked out.
std::optional<ExprId> expand_one(ExprId poly, ExprId v, ExprId body, Run& run) {
  ExprPool& pool = run.pool;
  rules::CheckedSimplifier& simp = run.simp;
  const std::expected<bool, budget::BudgetError> nested = contains_root_sum_or_stop(body, pool);
  if (!nested) {
    run.stop = nested.error();
    return std::nullopt;
  }
  if (*nested) return std::nullopt;
  auto P = poly_rde::qpoly_from_expr(poly, v, pool);
  if (!P) return std::nullopt;
  auto pieces = split_rational_poly_with(qgcd::trimmed(std::move(*P)), pool, simp);
  if (!pieces) return std::nullopt;
  std::vector<ExprId> terms;
  const ExprId h = pool.rational_i32(1, 2);
  for (const RootPiece& pc : *pieces) {
    if (const auto* l = std::get_if<LinearPiece>(&pc)) {
      terms.push_back(at(body, v, l->root, run));
      continue;
    }
    const auto& q = std::get<QuadraticPiece>(pc);
    // Simplified first because exact_sign reads only rational numbers plus multiples of one square
    // root, and the splitter's discriminants may carry such a root.
    auto sg = exact_sign(simp(q.disc), pool);
    if (!sg) return std::nullopt;
    const ExprId np = negate(q.p, pool);
    if (*sg > 0) {
      const ExprId s = sqrt_expr(simp(q.disc), pool);
      const ExprId r1 = simp(pool.mul({h, pool.add({np, s})}));
      const ExprId r2 = simp(pool.mul({h, pool.add({np, negate(s, pool)})}));
      terms.push_back(pool.add({at(body, v, r1, run), at(body, v, r2, run)}));
    } else if (*sg == 0) {
      // A double root counts twice in the sum.
      terms.push_back(pool.mul({pool.integer_i32(2), at(body, v, simp(pool.mul({h, np})), run)}));
    } else {
      // The roots re ± i·im are conjugate, and for a body with real coefficients their two terms
      // add up to twice the real part of one. For v² + 1 and body v·log(x + v), re = 0 and im = 1;
      // the logarithm's angle is −atan(x), the product's real part is atan(x), and the term
      // becomes 2·atan(x).
      const ExprId re = simp(pool.mul({h, np}));
      const ExprId im = simp(pool.mul({h, sqrt_expr(simp(negate(q.disc, pool)), pool)}));
      auto parts = complex_parts_with(body, v, re, im, pool, simp);
      if (!parts) return std::nullopt;
      terms.push_back(pool.mul({pool.integer_i32(2), parts->first}));
    }
  }
  // A constant polynomial gives no pieces, and the empty sum is 0.
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Rebuilds an expression bottom-up with its root sums expanded. Results are remembered by id,
// declines included, so a shared subexpression is worked out once. One declined root sum declines
// the whole expression.
struct Expander {
  Run& state;
  ExprPool& pool;
  std::unordered_map<ExprId, std::optional<ExprId>, ExprIdHash> memo;

  std::optional<ExprId> run(ExprId e) {
    auto it = memo.find(e);
    if (it != memo.end()) return it->second;
    std::optional<ExprId> r = go(e);
    // Stored only after go returns, because the recursion adds entries to the same map.
    memo.emplace(e, r);
    return r;
  }
  std::optional<ExprId> go(ExprId e) {
    const ExprData d = pool.node(e);
    switch (d.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func: {
        std::vector<ExprId> xs;
        for (ExprId c : d.args()) {
          auto r = run(c);
          if (!r) return std::nullopt;
          xs.push_back(*r);
        }
        if (d.kind() == Kind::Add) return pool.add(std::move(xs));
        if (d.kind() == Kind::Mul) return pool.mul(std::move(xs));
        return pool.func(d.name(), std::move(xs));
      }
      case Kind::Pow: {
        auto b = run(d.base());
        auto x = run(d.exp());
        if (!b || !x) return std::nullopt;
        return pool.pow(*b, *x);
      }
      case Kind::RootSum:
        return expand_one(d.poly(), d.var(), d.body(), state);
      default:
        return e;
    }
  }
};

}  // namespace

std::expected<std::optional<ExprId>, budget::BudgetError> expand_root_sums_or_stop(ExprId e, ExprPool& pool) {
  Run state{pool, rules::CheckedSimplifier(pool), std::nullopt};
  Expander x{state, pool, {}};
  std::optional<ExprId> r = x.run(e);
  // The stop is tested before the result, since a stop may have cut short the simplifications
  // behind a value or caused a decline. An absent result without a stop is therefore a genuine
  // decline.
  if (std::optional<budget::BudgetError> stop = state.first_stop()) return std::unexpected(*stop);
  return r;
}

// --- clean-up passes --------------------------------------------------------------

ExprId reduce_sqrt_powers(ExprId e, ExprPool& pool) {
  const ExprData d = pool.node(e);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func: {
      std::vector<ExprId> xs;
      for (ExprId c : d.args()) xs.push_back(reduce_sqrt_powers(c, pool));
      if (d.kind() == Kind::Add) return pool.add(std::move(xs));
      if (d.kind() == Kind::Mul) return pool.mul(std::move(xs));
      return pool.func(d.name(), std::move(xs));
    }
    case Kind::Pow: {
      const ExprId b = reduce_sqrt_powers(d.base(), pool);
      const ExprId x = reduce_sqrt_powers(d.exp(), pool);
      const ExprData& bd = pool.node(b);
      const ExprData& xd = pool.node(x);
      if (bd.kind() == Kind::Func && bd.name() == "sqrt" && bd.args().size() == 1 && xd.kind() == Kind::Integer &&
          xd.integer().fits_i64()) {
        const int64_t n = xd.integer().to_i64();
        if (n >= 2 || n <= -2) {
          // k is n/2 rounded down, so an odd power leaves exactly one factor √u: (√u)³ = u·√u, and
          // (√u)^(−3) = u^(−2)·√u. Exponents −1, 0 and 1 are left alone.
          const int64_t k = n >= 0 ? n / 2 : -((-n + 1) / 2);
          const ExprId u = bd.args()[0];
          const ExprId uk = pool.pow(u, pool.integer_i64(k));
          if (n % 2 == 0) return uk;
          return pool.mul({uk, b});
        }
      }
      return pool.pow(b, x);
    }
    default:
      return e;
  }
}

ExprId collect_like_terms(ExprId e, ExprPool& pool) {
  const ExprData d = pool.node(e);
  switch (d.kind()) {
    case Kind::Pow:
      // Only the base is processed; the exponent is kept as it is.
      return pool.pow(collect_like_terms(d.base(), pool), d.exp());
    case Kind::Func:
    case Kind::Mul: {
      std::vector<ExprId> xs;
      for (ExprId c : d.args()) xs.push_back(collect_like_terms(c, pool));
      if (d.kind() == Kind::Mul) return pool.mul(std::move(xs));
      return pool.func(d.name(), std::move(xs));
    }
    case Kind::Add: {
      // Each term is split into a rational coefficient and a key made of its other factors, and
      // coefficients with equal keys are added. Plain numbers share the key 1.
      std::vector<std::pair<ExprId, Rational>> table;  // key, coefficient; first-occurrence order
      const ExprId one = pool.integer_i32(1);
      for (ExprId c : d.args()) {
        const ExprId t = collect_like_terms(c, pool);
        Rational coef = kOne;
        ExprId key = t;
        if (auto q = number_of(t, pool)) {
          coef = *q;
          key = one;
        } else if (pool.kind(t) == Kind::Mul) {
          std::vector<ExprId> rest;
          for (ExprId f : pool.node(t).args()) {
            if (auto q2 = number_of(f, pool)) {
              coef *= *q2;
            } else {
              rest.push_back(f);
            }
          }
          // Keys are compared by id, so the factors are put in a fixed order first. Then 2·x·y and
          // 3·y·x meet under one key and give 5·x·y.
          std::stable_sort(rest.begin(), rest.end());
          key = rest.empty() ? one : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
        }
        auto it = std::find_if(table.begin(), table.end(), [&](const auto& p) { return p.first == key; });
        if (it == table.end()) {
          table.emplace_back(key, coef);
        } else {
          it->second += coef;
        }
      }
      std::vector<ExprId> out;
      for (auto& [key, c] : table) {
        // Terms that cancel are dropped; when none is left the sum becomes 0.
        if (c.is_zero()) continue;
        out.push_back(c == kOne ? key : pool.mul({rat(c, pool), key}));
      }
      if (out.empty()) return pool.integer_i32(0);
      if (out.size() == 1) return out[0];
      return pool.add(std::move(out));
    }
    default:
      return e;
  }
}

// Adds two sparse maps: a copy of a receives the coefficients of b, and a key missing from a
// starts at zero. Zero entries are then erased, so x ↦ 2 plus x ↦ −2 leaves no entry, and zeros
// already present in a go as well.
TermMap clone_term_map(const TermMap& a, const TermMap& b) {
  TermMap out = a;
  for (const auto& [k, v] : b) out[k] += v;
  std::erase_if(out, [](const auto& kv) { return kv.second.is_zero(); });
  return out;
}

}  // namespace tessaryn::rootsum_expand

// The Z transform and its inverse.
#include "transform/ztransform.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "transform/laplace.h"

namespace tessaryn::ztransform {

using namespace transform;

namespace {

// Deepest nesting of rec() calls the forward transform accepts. The entry call has depth 0; each
// operand of a sum and each factor stripped from a product costs one level, so depth 32 still runs
// and depth 33 is refused with NoRule.
constexpr uint32_t kMaxDepth = 32;

ZTransformError no_rule(std::string m) { return ZTransformError::no_rule(std::move(m)); }
ZTransformError cannot(std::string m) { return ZTransformError::cannot_invert(std::move(m)); }
// The budget's refusal when a poll refuses.
std::optional<ZTransformError> polled_stop() {
  // Turns a refused poll into the family's Stopped error, which callers return at once. This
  // differs from a stop met inside simplified(), which is only noted in the StopRecord and
  // surfaces at the entry point.
  if (auto polled = budget::poll(); !polled) return ZTransformError::stopped(polled.error());
  return std::nullopt;
}

// Forward transform by table and theorems, from index n to frequency z. rec() dispatches on the
// shape of the expression, product() strips one factor at a time and calls rec() on the rest, and
// function() holds the sine and cosine entries. Only a StopRecord is carried, not SideConditions,
// because this direction records no hypotheses.
struct Forward {
  ExprId n, z;
  ExprPool& pool;
  StopRecord& stops;

  // rules::simplified, its stop noted in `stops`.
  ExprId simplified(ExprId e, ExprPool& p) { return stops.simplified(e, p); }

  std::expected<ExprId, ZTransformError> rec(ExprId a, uint32_t depth);
  std::expected<ExprId, ZTransformError> product(ExprId e, uint32_t depth);
  std::expected<ExprId, ZTransformError> function(std::string_view name, ExprId arg);
};

// Answers the image of a, unsimplified in the table cases; z_transform simplifies the whole at the
// end. The cases free of n and equal to n come before the switch, so the cases below see only
// expressions that depend on n in some other way.
std::expected<ExprId, ZTransformError> Forward::rec(ExprId a, uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(no_rule("recursion depth exceeded"));
  if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
  // A sequence constant in n is a·1^n, hence a·z/(z − 1). This also catches compound expressions
  // free of n, such as a symbolic product or a sine of a parameter, before their node kind is
  // looked at.
  if (!pool.contains_free(a, n)) return pool.mul({a, geometric(pool.integer_i32(1), z, pool)});
  const ExprId zm1 = pool.add({z, pool.integer_i32(-1)});
  // Table entry n → z/(z − 1)².
  if (a == n) return pool.mul({z, build::recip(pool.pow(zm1, pool.integer_i32(2)), pool)});
  const ExprData node = pool.get(a);
  switch (node.kind()) {
    case Kind::Pow:
      // n^n reads as a geometric term with a base that depends on n.
      if (node.base() == n && node.exp() != n) {
        // Table entry n² → z(z + 1)/(z − 1)³.
        if (is_int(pool, node.exp(), 2))
          return pool.mul(
              {z, pool.add({z, pool.integer_i32(1)}), build::recip(pool.pow(zm1, pool.integer_i32(3)), pool)});
        return std::unexpected(no_rule("n^e (only n and n^2 are tabulated): " + shown(pool, a)));
      }
      if (node.exp() == n) {
        // The geometric rule b^n → z/(z − b) needs b to be the same for every index, so a base
        // containing n is refused.
        if (pool.contains_free(node.base(), n))
          return std::unexpected(no_rule("base^n with base depending on n: " + shown(pool, a)));
        return geometric(node.base(), z, pool);
      }
      return std::unexpected(no_rule(shown(pool, a)));
    case Kind::Func:
      if (node.args().size() == 1) return function(node.name(), node.args()[0]);
      break;
    case Kind::Add: return termwise(pool, node.ids(), [&](ExprId op) { return rec(op, depth + 1); });
    // Factors free of n are pulled out first, so product() sees only factors that depend on n. The
    // depth is passed on unchanged because product() adds one itself when it calls rec().
    case Kind::Mul: return constants_in_front(pool, node.ids(), n, [&](ExprId x) { return product(x, depth); });
    default: break;
  }
  return std::unexpected(no_rule(shown(pool, a)));
}

// Strips one factor by a theorem and transforms the rest through rec(). Scaling is tried over all
// factors before any power of n, so in n·2^n the factor 2^n goes first and the rest, n, is a
// direct table entry.
std::expected<ExprId, ZTransformError> Forward::product(ExprId e, uint32_t depth) {
  const std::vector<ExprId> fs = factors_of(pool, e);
  auto rest_of = [&](std::size_t i) { return product_without(pool, fs, i); };
  // Scaling: b^n·x[n] has the transform X(z/b).
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const ExprData& node = pool.node(fs[i]);
    if (node.kind() != Kind::Pow || node.exp() != n || pool.contains_free(node.base(), n)) continue;
    const ExprId b = node.base();
    // The rest is transformed in plain z, and z/b is put in afterwards. For 2^n·n the rest gives
    // z/(z − 1)², and z → z/2 turns it into (z/2)/(z/2 − 1)², which is 2z/(z − 2)².
    auto x = rec(rest_of(i), depth + 1);
    if (!x) return x;
    return pool.substitute(*x, SubstMap{{z, simplified(pool.mul({z, build::recip(b, pool)}), pool)}});
  }
  // Multiplication by n^m: (−z·d/dz)^m X.
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const auto power = positive_power_of(pool, fs[i], n, "n^m: the exponent");
    // Two layers of result: an empty optional means this factor is no positive power of n and the
    // search goes on, while an inner error means the exponent is above kMaxExponent and ends the
    // transform.
    if (!power) continue;
    if (!*power) return std::unexpected(no_rule(power->error()));
    const uint64_t m = **power;
    auto x = rec(rest_of(i), depth + 1);
    if (!x) return x;
    ExprId big_x = *x;
    // Each pass applies −z·d/dz once, so m passes give the factor n^m. Simplifying after each pass
    // keeps the derivative from being taken of an ever larger unsimplified product, and the poll
    // lets the budget end a loop that may run up to kMaxExponent times.
    for (uint64_t j = 0; j < m; ++j) {
      if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
      auto d = diff_impl::diff(big_x, z, pool);
      if (!d) {
        if (const budget::BudgetError* stop = d.error().budget_refusal())
          return std::unexpected(ZTransformError::stopped(*stop));
        return std::unexpected(no_rule("differentiation theorem failed"));
      }
      big_x = simplified(pool.mul({pool.integer_i32(-1), z, d->value}), pool);
    }
    return big_x;
  }
  // A product with no factor to strip would come straight back here through rec(), so it is
  // refused. A single factor goes to rec(), which can still match it as a sum, a function or a
  // table entry.
  if (pool.kind(e) == Kind::Mul) return std::unexpected(no_rule(shown(pool, e)));
  return rec(e, depth + 1);
}

// Handles sin(ω·n) and cos(ω·n) only. The argument is split as first·n + second; a phase (second
// not 0) or a zero frequency is refused.
std::expected<ExprId, ZTransformError> Forward::function(std::string_view name, ExprId arg) {
  if (name != "sin" && name != "cos") return std::unexpected(no_rule(fmt::format("{}(...)", name)));
  auto wb = laplace::affine_in(arg, n, pool);
  if (!wb)
    return std::unexpected(no_rule(fmt::format("{} of non-affine argument: {}", name, shown(pool, arg))));
  if (!is_int(pool, wb->second, 0) || is_int(pool, wb->first, 0))
    return std::unexpected(no_rule(fmt::format("{}(ω n): argument must be a nonzero multiple of n", name)));
  const ExprId w = wb->first;
  const ExprId cw = pool.func("cos", {w});
  // Both images share the denominator z² − 2z·cos ω + 1. The numerators are z·sin ω for the sine
  // and z·(z − cos ω) for the cosine; unit_circle() looks for these same shapes in the other
  // direction.
  const ExprId d = pool.add({pool.pow(z, pool.integer_i32(2)), build::neg(pool.mul({pool.integer_i32(2), z, cw}), pool),
                             pool.integer_i32(1)});
  if (name == "sin") return pool.mul({pool.mul({z, pool.func("sin", {w})}), build::recip(d, pool)});
  return pool.mul({pool.mul({z, pool.add({z, build::neg(cw, pool)})}), build::recip(d, pool)});
}

// ---------------------------------------------------------------------------
// Inverse

std::optional<ExprId> coefficient_of(ExprId term, ExprId key, ExprId z, ExprPool& pool) {
  return cofactor_of(term, key, z, pool);
}

// Matches big_n = a·x·y and answers a, provided a is free of z. Factors and targets are simplified
// alike before being compared by identity, and each target removes one occurrence, so a factor
// cannot serve for both x and y.
std::optional<ExprId> factor_match(StopRecord& stops, ExprId big_n, ExprId x, ExprId y, ExprId z, ExprPool& pool) {
  std::vector<ExprId> fs = factors_of(pool, big_n);
  if (fs.size() < 2) return std::nullopt;
  for (ExprId& f : fs) f = stops.simplified(f, pool);
  for (ExprId target : {stops.simplified(x, pool), stops.simplified(y, pool)}) {
    auto it = std::find(fs.begin(), fs.end(), target);
    if (it == fs.end()) return std::nullopt;
    fs.erase(it);
  }
  const ExprId a = build::product_of(std::move(fs), pool);
  if (pool.contains_free(a, z)) return std::nullopt;
  return a;
}

// Reads big_n as P·z² + Q·z and answers (P, Q); 3z² + 2z gives (3, 2). Any other term, a constant
// included, gives nothing. The sum must already be expanded: z·(z + 1) does not match, since the
// cofactor of z still contains z.
std::optional<std::pair<ExprId, ExprId>> quadratic_numerator(ExprId big_n, ExprId z, ExprPool& pool) {
  const ExprId z2 = pool.pow(z, pool.integer_i32(2));
  std::vector<ExprId> ps, qs;
  for (ExprId op : terms_of(pool, big_n)) {
    if (auto c = coefficient_of(op, z2, z, pool)) {
      ps.push_back(*c);
    } else if (auto c1 = coefficient_of(op, z, z, pool)) {
      qs.push_back(*c1);
    } else {
      return std::nullopt;
    }
  }
  return std::pair{build::sum_of(std::move(ps), pool), build::sum_of(std::move(qs), pool)};
}

// Inverse transform from z to the index n. invert() first tries the whole input as a unit-circle
// sine or cosine, then splits X/z into partial fractions and hands each piece to term().
// Hypotheses about parameters, and stops met while simplifying, collect in conditions.
struct Inverse {
  ExprId z, n;
  ExprPool& pool;
  SideConditions& conditions;

  // rules::simplified, its stop noted in conditions.stops.
  ExprId simplified(ExprId e, ExprPool& p) { return conditions.stops.simplified(e, p); }

  std::optional<ExprId> unit_circle(ExprId x);
  std::expected<ExprId, ZTransformError> invert(ExprId x);
  std::expected<ExprId, ZTransformError> term(ExprId t);
};

// Recognises N/(z² − 2z·cos ω + 1) as a whole and answers A·sin(ωn) or A·cos(ωn). It runs before
// the split because with a symbolic ω the discriminant is no literal, which term() refuses.
// Nothing means only that the pattern does not apply, not that the input has no inverse.
std::optional<ExprId> Inverse::unit_circle(ExprId x) {
  std::optional<ExprId> d;
  ExprId big_n = pool.integer_i32(1);
  const ExprData& node = pool.node(x);
  if (node.kind() == Kind::Pow && is_int(pool, node.exp(), -1)) {
    d = node.base();
  } else if (node.kind() == Kind::Mul) {
    std::vector<ExprId> others;
    int count = 0;
    for (ExprId op : node.ids()) {
      const ExprData& on = pool.node(op);
      if (on.kind() == Kind::Pow && is_int(pool, on.exp(), -1)) {
        ++count;
        d = on.base();
      } else {
        others.push_back(op);
      }
    }
    // Exactly one reciprocal may be present; with two denominators the other one would be left out
    // of the match, so the input is left to partial fractions.
    if (count != 1) return std::nullopt;
    big_n = build::product_of(std::move(others), pool);
  }
  if (!d) return std::nullopt;
  auto bc = monic_quadratic(conditions.stops, *d, z, pool);
  // The constant term is the squared radius of the poles, so it must be the literal 1. Then −B/2
  // must simplify to a node cos(ω): for z² − 2z·cos ω + 1, B is −2cos ω and −B/2 is cos ω.
  if (!bc || !is_int(pool, bc->second, 1)) return std::nullopt;
  const ExprId w = simplified(pool.mul({pool.integer_i32(-1), bc->first, pool.rational_i32(1, 2)}), pool);
  if (!is_func1(pool, w, "cos")) return std::nullopt;
  const ExprId omega = pool.node(w).args()[0];
  const ExprId cw = pool.func("cos", {omega});
  const ExprId wn = pool.mul({omega, n});
  auto times = [&](ExprId a, ExprId f) { return is_int(pool, a, 1) ? f : pool.mul({a, f}); };
  if (auto a = factor_match(conditions.stops, big_n, z, pool.func("sin", {omega}), z, pool)) return times(*a, pool.func("sin", {wn}));
  if (auto a = factor_match(conditions.stops, big_n, z, simplified(pool.add({z, build::neg(cw, pool)}), pool), z, pool))
    return times(*a, pool.func("cos", {wn}));
  // The cosine numerator may also arrive expanded, as P·z² − P·z·cos ω. It is accepted when Q and
  // −P·cos ω simplify to the same expression.
  if (auto pq = quadratic_numerator(big_n, z, pool)) {
    if (simplified(pq->second, pool) == simplified(pool.mul({pool.integer_i32(-1), pq->first, cw}), pool))
      return times(pq->first, pool.func("cos", {wn}));
  }
  return std::nullopt;
}

std::expected<ExprId, ZTransformError> Inverse::invert(ExprId x) {
  if (z == n) return std::unexpected(ZTransformError::same_variables());
  if (auto r = unit_circle(x)) return *r;
  // Refuses an exponent above the limit before the partial fraction split starts on it.
  const walk::Computed<Integer> big = laplace::large_power(x, z, pool);
  if (!big) return std::unexpected(ZTransformError::stopped(big.error().refusal));
  if (*big)
    return std::unexpected(
        cannot(fmt::format("the exponent {} is above the limit of {}", (*big)->to_string(), kMaxExponent)));
  // X is divided by z before the split, and term() multiplies each piece by z again, so the pieces
  // take the tabulated form A·z/(z − a) instead of A/(z − a). For X = z/((z − 1)(z − 2)), X/z
  // splits into −1/(z − 1) + 1/(z − 2), and the answer is 2^n − 1.
  const ExprId y = simplified(pool.mul({x, build::recip(z, pool)}), pool);
  const auto split = partial_fraction_split<ZTransformError>(pool, y, z, conditions);
  if (!split) return std::unexpected(split.error());
  std::vector<ExprId> parts;
  for (ExprId tm : terms_of(pool, *split)) {
    auto r = term(tm);
    if (!r) return r;
    parts.push_back(*r);
  }
  return simplified(build::sum_of(std::move(parts), pool), pool);
}

// Inverts one piece tm of X/z. The piece times z is read as N·b^(−k); a quadratic b with complex
// roots gives a damped or growing oscillation, a linear b gives a^n or n·a^n, and anything else is
// refused with a text that names the obstacle.
std::expected<ExprId, ZTransformError> Inverse::term(ExprId tm) {
  if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
  const ExprId t = simplified(pool.mul({tm, z}), pool);
  const auto split = split_pole_power(t, z, pool);
  if (!split) return std::unexpected(cannot(shown(pool, t)));
  if (!split->base)
    return std::unexpected(cannot("constant term " + shown(pool, t) +
                                  " (Kronecker delta δ[n] — no discrete-impulse primitive)"));
  const ExprId b = *split->base;
  const uint64_t k = split->multiplicity;
  const ExprId big_n = split->numerator;
  const auto deg = laplace::polynomial_degree(b, z, pool);
  if (deg && *deg == 2) {
    if (k != 1)
      return std::unexpected(
          cannot(fmt::format("repeated complex-conjugate pole of order {} (only k = 1 is tabulated)", k)));
    auto bc = monic_quadratic(conditions.stops, b, z, pool);
    if (!bc) return std::unexpected(cannot("non-monic / non-quadratic denominator: " + shown(pool, b)));
    const auto [qb, qc] = *bc;
    const ExprId disc = simplified(
        pool.add({pool.pow(qb, pool.integer_i32(2)), build::neg(pool.mul({pool.integer_i32(4), qc}), pool)}), pool);
    // The sign of the discriminant decides whether the poles are complex, so it must be a number.
    // Past the next check it is negative, qb² < 4·qc, which makes qc positive and the square root
    // and divisions below well defined.
    if (!is_number_literal(pool, disc))
      return std::unexpected(
          cannot("quadratic denominator with non-literal discriminant: " + shown(pool, b)));
    if (pool.as_rational(disc)->sign() >= 0)
      return std::unexpected(cannot("real-root quadratic denominator (discriminant ≥ 0): " + shown(pool, b)));
    // The simplifier may leave the numerator factored, z·(P·z + Q).
    auto pq = quadratic_numerator(big_n, z, pool);
    if (!pq) {
      auto expanded = simplify::simplify_expanded_or_stop(big_n, pool);
      if (!expanded) return std::unexpected(ZTransformError::stopped(expanded.error()));
      pq = quadratic_numerator(expanded->value, z, pool);
    }
    if (!pq)
      return std::unexpected(
          cannot("complex-pole numerator not of the form P·z² + Q·z: " + shown(pool, big_n)));
    const auto [p, q] = *pq;
    const ExprId half = pool.rational_i32(1, 2);
    // The poles are r·e^(±iθ) with r = √qc, cos θ = −qb/(2r) and sin θ = √(1 − cos²θ). For z/(z² +
    // 2z + 2): r = √2, cos θ = −√2/2, θ = 3π/4, p = 0 and q = 1, so coef is 1 and the result is
    // (√2)^n·sin(3πn/4).
    const ExprId r = simplified(pool.pow(qc, half), pool);
    const ExprId ct = simplified(
        pool.mul({pool.integer_i32(-1), qb, build::recip(pool.mul({pool.integer_i32(2), r}), pool)}), pool);
    const ExprId st = simplified(
        pool.pow(pool.add({pool.integer_i32(1), build::neg(pool.pow(ct, pool.integer_i32(2)), pool)}), half), pool);
    const ExprId tn = simplified(pool.mul({pool.func("acos", {ct}), n}), pool);
    // P·z² + Q·z is split as P·z(z − r·cos θ) + (Q + P·r·cos θ)·z. The first part is the cosine
    // image, and dividing the second by r·sin θ gives the weight of the sine.
    const ExprId coef = simplified(
        pool.mul({pool.add({q, pool.mul({p, pool.mul({r, ct})})}), build::recip(pool.mul({r, st}), pool)}), pool);
    return simplified(pool.mul({pool.pow(r, n), pool.add({pool.mul({p, pool.func("cos", {tn})}),
                                                                 pool.mul({coef, pool.func("sin", {tn})})})}),
                             pool);
  }
  // A·z^p over a linear pole.
  std::vector<ExprId> a_factors;
  uint64_t p = 0;
  bool shaped = true;
  // The exponent p of a factor z^p, with z itself giving 1; a negative, non-integer or oversized
  // exponent gives nothing.
  auto z_power = [&](ExprId e) -> std::optional<uint64_t> {
    if (e == z) return 1;
    const ExprData& node = pool.node(e);
    if (node.kind() == Kind::Pow && node.base() == z && pool.kind(node.exp()) == Kind::Integer) {
      const Integer& v = pool.node(node.exp()).integer();
      if (v.sign() >= 0 && v.fits_u64()) return v.to_u64();
    }
    return std::nullopt;
  };
  if (auto e = z_power(big_n)) {
    p = *e;
  } else if (pool.kind(big_n) == Kind::Mul) {
    for (ExprId op : factors_of(pool, big_n)) {
      if (auto e2 = z_power(op)) {
        p += *e2;
      } else if (!pool.contains_free(op, z)) {
        a_factors.push_back(op);
      } else {
        shaped = false;
      }
    }
  } else if (!pool.contains_free(big_n, z)) {
    a_factors.push_back(big_n);
  } else {
    shaped = false;
  }
  if (!shaped)
    return std::unexpected(cannot("linear-pole numerator not of the form A·z^p: " + shown(pool, big_n)));
  // Only A·z over the pole is tabulated. X = 1/z shows the refusal: X/z is 1/z², times z is 1/z,
  // so the numerator is 1 and p is 0.
  if (p != 1)
    return std::unexpected(cannot(fmt::format("numerator power of z ({}) not in the table (expected A·z)", p)));
  const ExprId a_coef = build::product_of(std::move(a_factors), pool);
  if (!deg) return std::unexpected(cannot(shown(pool, b)));
  if (*deg != 1)
    return std::unexpected(cannot(fmt::format("denominator factor of degree {} (only linear poles are tabulated): {}",
                                              *deg, shown(pool, b))));
  auto kb = laplace::affine_in(b, z, pool);
  if (!kb) return std::unexpected(cannot(shown(pool, b)));
  if (!is_int(pool, kb->first, 1)) return std::unexpected(cannot("non-monic linear denominator"));
  // With b = z + c the pole lies at a = −c.
  const ExprId a = simplified(build::neg(kb->second, pool), pool);
  if (k == 1) {
    if (is_int(pool, a, 0))
      return std::unexpected(cannot("A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)"));
    if (is_int(pool, a, 1)) return a_coef;
    return pool.mul({a_coef, pool.pow(a, n)});
  }
  if (k == 2) {
    if (is_int(pool, a, 0)) return std::unexpected(cannot("A·z/z² term has no causal-sequence inverse in the table"));
    // A·z/(z − a)² is the image of A·n·a^(n−1), written here as (A/a)·n·a^n. That division needs a
    // ≠ 0, so the hypothesis is recorded before the answer is built. For A = 6 and a = 3 the
    // result is 2·n·3^n.
    if (auto recorded = conditions.record_nonzero_factors(a, pool); !recorded)
      return std::unexpected(ZTransformError::stopped(recorded.error()));
    return pool.mul({simplified(pool.mul({a_coef, build::recip(a, pool)}), pool), n, pool.pow(a, n)});
  }
  return std::unexpected(cannot(fmt::format("repeated linear pole of order {} (only k = 1, 2 are tabulated)", k)));
}

}  // namespace

// The image z/(z − b) of the sequence b^n; b = 1 gives the image of the constant sequence 1.
ExprId geometric(ExprId b, ExprId z, ExprPool& pool) {
  return pool.mul({z, build::recip(pool.add({z, build::neg(b, pool)}), pool)});
}

// Reads d = z² + B·z + C and answers (B, C), so z² − 2z·cos ω + 1 gives (−2cos ω, 1). Several
// terms in z, or free of z, are summed, but there must be exactly one z² term and its coefficient
// must simplify to 1. A factored d such as (z − 1)(z − 2) is not expanded and gives nothing.
std::optional<std::pair<ExprId, ExprId>> monic_quadratic(StopRecord& stops, ExprId d, ExprId z, ExprPool& pool) {
  const ExprId z2 = pool.pow(z, pool.integer_i32(2));
  std::vector<ExprId> bs, cs;
  int squares = 0;
  for (ExprId op : terms_of(pool, d)) {
    if (!pool.contains_free(op, z)) {
      cs.push_back(op);
      continue;
    }
    if (auto c2 = coefficient_of(op, z2, z, pool)) {
      ++squares;
      if (!is_int(pool, stops.simplified(*c2, pool), 1)) return std::nullopt;
      continue;
    }
    if (auto c1 = coefficient_of(op, z, z, pool)) {
      bs.push_back(*c1);
      continue;
    }
    return std::nullopt;
  }
  if (squares != 1) return std::nullopt;
  return std::pair{build::sum_of(std::move(bs), pool), build::sum_of(std::move(cs), pool)};
}

// Same reading for callers without a StopRecord: a stop noted during simplification is dropped
// with the local record and does not show in the result.
std::optional<std::pair<ExprId, ExprId>> monic_quadratic(ExprId d, ExprId z, ExprPool& pool) {
  StopRecord stops;
  return monic_quadratic(stops, d, z, pool);
}

// unless_stopped comes last because simplified() answers a bare value after a stop; a stop noted
// on the way therefore replaces even a successful result.
std::expected<ExprId, ZTransformError> z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool) {
  if (n == z) return std::unexpected(ZTransformError::same_variables());
  StopRecord stops;
  Forward fw{n, z, pool, stops};
  auto r = fw.rec(a, 0);
  if (r) r = stops.simplified(*r, pool);
  return unless_stopped(std::move(r), stops);
}

std::expected<Transformed, ZTransformError> inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool) {
  return recording_side_conditions([&](SideConditions& conditions) {
    // Inverse takes z before n, the reverse of Forward. Both are ExprId, so swapping them would
    // still compile. The facts gathered in conditions leave with the value as its side conditions,
    // for example a ≠ 0 for a symbolic double pole.
    Inverse inv{z, n, pool, conditions};
    return inv.invert(big_x);
  });
}

}  // namespace tessaryn::ztransform

// The Laplace transform and its inverse.
#include "transform/laplace.h"

#include <fmt/format.h>
#include <gmp.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "simplify/engine.h"

namespace tessaryn::laplace {

using namespace transform;

namespace {

// Computes Laplace transforms and their inverses by rule, building the answers in the caller's
// pool. Forward walks the tree of f: rec splits sums, moves constants out, and passes products to
// product and one-argument functions to function, where the shift rules and the table sit. Inverse
// peels off delays and constants, splits the rest into partial fractions and inverts each term as
// a linear or quadratic pole. Each run shares one SideConditions, which collects the sign
// hypotheses the answer rests on. The remaining helpers read affine coefficients, degrees and
// exact roots from the form of an expression.
constexpr uint32_t kMaxDepth = 32;

// n is not limited here. Both callers compare against kMaxExponent first, because n! soon becomes
// too large to build.
ExprId factorial(ExprPool& pool, uint64_t n) {
  Integer r;
  mpz_fac_ui(r.get(), n);
  return pool.integer(std::move(r));
}

// Whether e is an integer for every value of its symbols: integer literals
// and Integer symbols joined by sums, products and non-negative integer
// powers.
bool integer_valued(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: return true;
    case Kind::Symbol: return n.domain() == Domain::Integer;
    case Kind::Add:
    case Kind::Mul:
      for (ExprId op : n.ids())
        if (!integer_valued(op, pool)) return false;
      return true;
    case Kind::Pow:
      return pool.kind(n.exp()) == Kind::Integer && pool.node(n.exp()).integer().sign() >= 0 &&
             integer_valued(n.base(), pool);
    default: return false;
  }
}

// The budget's refusal when a poll refuses.
std::optional<TransformError> polled_stop() {
  if (auto polled = budget::poll(); !polled) return TransformError::stopped(polled.error());
  return std::nullopt;
}

std::string limit_text(std::string_view what, const Integer& v) {
  return fmt::format("{} {} is above the limit of {}", what, v.to_string(), kMaxExponent);
}

// ---------------------------------------------------------------------------
// Forward transform

struct Forward {
  // Fixed for the whole run. laplace_transform refuses t == s before it builds this struct; the
  // shift rules substitute for one of the two and rely on the other being a different variable.
  ExprId t, s;
  ExprPool& pool;
  SideConditions& conditions;

  // rules::simplified, its stop noted in conditions.stops.
  ExprId simplified(ExprId e, ExprPool& p) { return conditions.stops.simplified(e, p); }

  std::expected<ExprId, TransformError> rec(ExprId f, uint32_t depth);
  std::expected<ExprId, TransformError> product(ExprId e, uint32_t depth);
  std::expected<ExprId, TransformError> function(std::string_view name, ExprId arg);
  ExprId delay(ExprId a) { return pool.func("exp", {simplified(build::neg(pool.mul({a, s}), pool), pool)}); }
};

// A t-free f is settled first as f/s, so the later branches can count on t being present. Sums and
// the rules that call back into rec raise depth by one, which bounds the mutual recursion with
// product.
std::expected<ExprId, TransformError> Forward::rec(ExprId f, uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(TransformError::no_rule("recursion depth exceeded"));
  if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
  if (!pool.contains_free(f, t)) return pool.mul({f, build::recip(s, pool)});
  if (f == t) return build::recip(pool.pow(s, pool.integer_i32(2)), pool);
  const ExprData node = pool.get(f);
  switch (node.kind()) {
    case Kind::Add: return termwise(pool, node.ids(), [&](ExprId op) { return rec(op, depth + 1); });
    case Kind::Mul: return constants_in_front(pool, node.ids(), t, [&](ExprId g) { return product(g, depth); });
    case Kind::Pow:
      if (node.base() == t) {
        const ExprId e = node.exp();
        if (pool.kind(e) == Kind::Integer && pool.node(e).integer().sign() >= 0) {
          const Integer& n = pool.node(e).integer();
          // The limit is tested before the factorial is built, and fits_u64 before to_u64, so a
          // huge exponent is refused and not truncated. For t³ the result is 3!/s⁴ = 6/s⁴.
          if (!n.fits_u64() || n.to_u64() > kMaxExponent)
            return std::unexpected(TransformError::no_rule(limit_text("t^n: the exponent", n)));
          const uint64_t k = n.to_u64();
          return pool.mul({factorial(pool, k), build::recip(pool.pow(s, pool.integer(Integer(k + 1))), pool)});
        }
        // A symbolic exponent that is an integer (a sum or product of
        // integers and Integer symbols): t^n has the transform
        // Γ(n + 1)/s^(n + 1) for n ≥ 0, which is recorded as the hypothesis
        // n ∈ NonNegative; an n known to be negative has no transform (t^n is
        // not integrable at 0).
        if (pool.kind(e) != Kind::Integer && integer_valued(e, pool)) {
          if (conditions.known_negative(e, pool))
            return std::unexpected(TransformError::no_rule(
                "t^n with an integer exponent known to be negative (t^n is not integrable at t = 0): " +
                shown(pool, f)));
          if (auto recorded = conditions.record(AssumptionFact::in_domain(e, Domain::NonNegative), pool); !recorded)
            return std::unexpected(TransformError::stopped(recorded.error()));
          const ExprId n1 = simplified(pool.add({e, pool.integer_i32(1)}), pool);
          return pool.mul({pool.func("gamma", {n1}), build::recip(pool.pow(s, n1), pool)});
        }
        return std::unexpected(TransformError::no_rule("t^e with non-integer exponent: " + shown(pool, f)));
      }
      break;
    case Kind::Func:
      if (node.args().size() == 1) return function(node.name(), node.args()[0]);
      break;
    default: break;
  }
  return std::unexpected(TransformError::no_rule(shown(pool, f)));
}

// Each rule takes one factor away, transforms the rest through rec and adjusts that answer.
// Exponentials go before steps for a reason: the step rule replaces t with t + a, which would turn
// e^(k·t) into e^(k·t + k·a), and the first-shift rule skips an exponent with a constant part.
std::expected<ExprId, TransformError> Forward::product(ExprId e, uint32_t depth) {
  const std::vector<ExprId> fs = factors_of(pool, e);
  auto rest_of = [&](std::size_t i) { return product_without(pool, fs, i); };
  // First shift: e^(k·t)·g(t) has the transform G(s − k).
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (!is_func1(pool, fs[i], "exp")) continue;
    auto kb = affine_in(pool.node(fs[i]).args()[0], t, pool);
    if (!kb || !is_int(pool, kb->second, 0) || is_int(pool, kb->first, 0)) continue;
    // For e^(2t)·t the rest is t with G = 1/s², and putting s − 2 for s gives 1/(s − 2)². An
    // exponential on its own leaves the rest 1, with G = 1/s.
    auto g = rec(rest_of(i), depth + 1);
    if (!g) return g;
    const ExprId shifted = simplified(pool.add({s, build::neg(kb->first, pool)}), pool);
    return pool.substitute(*g, SubstMap{{s, shifted}});
  }
  // Second shift: θ(t − a)·g(t) has the transform e^(−a·s)·L{g(t + a)}.
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (!is_func1(pool, fs[i], "heaviside")) continue;
    auto kb = affine_in(pool.node(fs[i]).args()[0], t, pool);
    if (!kb || !is_int(pool, kb->first, 1)) continue;
    const ExprId a = simplified(build::neg(kb->second, pool), pool);
    if (auto ok = check_shift(a, pool, conditions); !ok) return std::unexpected(ok.error());
    const ExprId big_e = delay(a);
    const ExprId rest = rest_of(i);
    if (is_int(pool, rest, 1)) return pool.mul({big_e, build::recip(s, pool)});
    // For θ(t − 2)·t we have a = 2, and the rest becomes t + 2 with the transform 1/s² + 2/s, so
    // the answer is e^(−2s)·(1/s² + 2/s). Without this substitution the delay factor would belong
    // to the wrong function.
    const ExprId g =
        simplified(pool.substitute(rest, SubstMap{{t, simplified(pool.add({t, a}), pool)}}), pool);
    auto big_g = rec(g, depth + 1);
    if (!big_g) return big_g;
    return pool.mul({big_e, *big_g});
  }
  // Multiplication by t^n: (−1)^n dⁿG/dsⁿ.
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const auto power = positive_power_of(pool, fs[i], t, "t^n: the exponent");
    if (!power) continue;
    // Two levels of result: an empty optional above means that this factor is no positive power of
    // t and the loop goes on, while an error inside it means an exponent that is refused, which
    // ends the transform.
    if (!*power) return std::unexpected(TransformError::no_rule(power->error()));
    const uint64_t n = **power;
    auto g = rec(rest_of(i), depth + 1);
    if (!g) return g;
    ExprId big_g = *g;
    // For t·sin(t) the rest gives 1/(s² + 1); one derivative and the sign change give 2s/(s² +
    // 1)². The expression can grow with each derivative, so the budget is polled in every round
    // and not just once.
    for (uint64_t j = 0; j < n; ++j) {
      if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
      auto d = diff_impl::diff(big_g, s, pool);
      if (!d) {
        if (const budget::BudgetError* stop = d.error().budget_refusal())
          return std::unexpected(TransformError::stopped(*stop));
        return std::unexpected(TransformError::no_rule("frequency-diff failed"));
      }
      big_g = d->value;
    }
    return n % 2 == 1 ? build::neg(big_g, pool) : big_g;
  }
  // A product that no rule could reduce must stop here, since rec would send it straight back. A
  // single factor goes to rec, which picks the branch for its kind.
  if (pool.kind(e) == Kind::Mul) return std::unexpected(TransformError::no_rule(shown(pool, e)));
  return rec(e, depth + 1);
}

std::expected<ExprId, TransformError> Forward::function(std::string_view name, ExprId arg) {
  const bool trig = name == "sin" || name == "cos" || name == "sinh" || name == "cosh";
  // The name is screened before the argument is looked at, so that an unknown function is reported
  // by its name and not for a non-affine argument.
  if (name != "exp" && !trig && name != "heaviside" && name != "diracdelta")
    return std::unexpected(TransformError::no_rule(fmt::format("{}(...)", name)));
  auto kb = affine_in(arg, t, pool);
  if (name == "exp") {
    if (!kb)
      return std::unexpected(TransformError::no_rule("exp of non-affine argument: " + shown(pool, arg)));
    if (!is_int(pool, kb->second, 0))
      return std::unexpected(TransformError::no_rule("exp(a t + b): nonzero constant offset"));
    return build::recip(pool.add({s, build::neg(kb->first, pool)}), pool);
  }
  if (trig) {
    if (!kb)
      return std::unexpected(
          TransformError::no_rule(fmt::format("{} of non-affine argument: {}", name, shown(pool, arg))));
    if (!is_int(pool, kb->second, 0) || is_int(pool, kb->first, 0))
      return std::unexpected(
          TransformError::no_rule(fmt::format("{}(b t): argument must be a nonzero multiple of t", name)));
    const ExprId k = kb->first;
    const ExprData& kn = pool.node(k);
    // When k is itself a square root, k² is read off as its base. So sin(√2·t) gets s² + 2 in the
    // denominator without leaving that step to the simplifier.
    const ExprId k2 = kn.kind() == Kind::Pow && kn.exp() == pool.rational_i32(1, 2)
                          ? kn.base()
                          : simplified(pool.pow(k, pool.integer_i32(2)), pool);
    const ExprId s2 = pool.pow(s, pool.integer_i32(2));
    const bool hyperbolic = name == "sinh" || name == "cosh";
    // Circular functions give s² + k² and hyperbolic ones s² − k²; the numerator is k for the
    // sines and s for the cosines. So sinh(3t) becomes 3/(s² − 9) and cos(3t) becomes s/(s² + 9).
    const ExprId den = build::recip(pool.add({s2, hyperbolic ? build::neg(k2, pool) : k2}), pool);
    const bool sine = name == "sin" || name == "sinh";
    return pool.mul({sine ? k : s, den});
  }
  // heaviside and diracdelta
  if (!kb)
    return std::unexpected(
        TransformError::no_rule(fmt::format("{} of non-affine argument: {}", name, shown(pool, arg))));
  if (!is_int(pool, kb->first, 1))
    return std::unexpected(TransformError::no_rule(fmt::format("{}(c·t − a): coefficient of t must be 1", name)));
  // The constant part of the argument is −a: δ(t − 2) gives (1, −2), so a = 2 and the answer is
  // e^(−2s). A step at the same place has the further factor 1/s.
  const ExprId a = simplified(build::neg(kb->second, pool), pool);
  if (auto ok = check_shift(a, pool, conditions); !ok) return std::unexpected(ok.error());
  if (name == "heaviside") return pool.mul({delay(a), build::recip(s, pool)});
  return delay(a);
}

// ---------------------------------------------------------------------------
// Inverse transform

std::optional<ExprId> monomial_coefficient(ExprId term, uint64_t k, ExprId s, ExprPool& pool) {
  // Accepts a factor that is s^k as a whole. quadratic passes the total degree of the term as k,
  // so once this factor is removed the others have degree 0 in s. The product s·s written as two
  // factors has no such key for k = 2, and the method returns nothing.
  auto is_key = [&](ExprId e) {
    if (k == 1 && e == s) return true;
    const ExprData& node = pool.node(e);
    if (node.kind() != Kind::Pow || node.base() != s || pool.kind(node.exp()) != Kind::Integer) return false;
    const Integer& v = pool.node(node.exp()).integer();
    return v.fits_u64() && v.to_u64() == k;
  };
  if (is_key(term)) return pool.integer_i32(1);
  if (pool.kind(term) != Kind::Mul) return std::nullopt;
  const std::vector<ExprId> fs = factors_of(pool, term);
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (!is_key(fs[i])) continue;
    std::vector<ExprId> others;
    for (std::size_t j = 0; j < fs.size(); ++j)
      if (j != i) others.push_back(fs[j]);
    return build::product_of(std::move(others), pool);
  }
  return std::nullopt;
}

}  // namespace

// Returns the size of an exponent above kMaxExponent on a power that depends on var, an empty
// optional if there is none, or the walk's stop. Callers must keep the last two apart: a search
// that was stopped has not shown that the exponents are small.
walk::Computed<Integer> large_power(ExprId e, ExprId var, const ExprPool& pool) {
  std::optional<Integer> found;
  const walk::SearchOutcome searched = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& node) {
        if (node.kind() != Kind::Pow || pool.kind(node.exp()) != Kind::Integer || !pool.contains_free(id, var))
          return false;
        // The absolute value is tested, so that s^(−n) in a denominator is screened like s^n. A
        // value that does not fit 64 bits counts as large without further comparison.
        Integer mag = pool.node(node.exp()).integer().abs();
        if (mag.fits_u64() && mag.to_u64() <= kMaxExponent) return false;
        found = std::move(mag);
        return true;
      },
      // Through the arithmetic of the parts that depend on var, last operand
      // first: the power met first is the one the message names.
      [&](ExprId id, const ExprData& node) {
        if (!walk::ArithmeticChildren{}(id, node) || !pool.contains_free(id, var)) return std::vector<ExprId>{};
        return walk::last_first(node.ids());
      });
  if (searched == walk::Search::kStopped) return std::unexpected(walk::Stopped{*searched.stop()});
  return found;
}

namespace {

struct Inverse {
  // The roles are swapped against Forward: s is the variable to remove and t the one the answer is
  // written in. invert itself tests that they differ.
  ExprId s, t;
  ExprPool& pool;
  SideConditions& conditions;

  // rules::simplified, its stop noted in conditions.stops.
  ExprId simplified(ExprId e, ExprPool& p) { return conditions.stops.simplified(e, p); }

  std::expected<ExprId, TransformError> invert(ExprId f);
  std::expected<ExprId, TransformError> term(ExprId term);
  std::expected<ExprId, TransformError> quadratic(ExprId big_b, uint64_t m, ExprId num);
};

// Peels off a delay, then constant factors, and hands what remains to partial fractions. Each
// recursive call gets a product with at least one factor fewer, which is why there is no depth
// counter as in Forward.
std::expected<ExprId, TransformError> Inverse::invert(ExprId f) {
  if (s == t) return std::unexpected(TransformError::same_variables());
  if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
  const std::vector<ExprId> fs = factors_of(pool, f);
  // A delay e^(−a·s): a step at a and a shift by a.
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (!is_func1(pool, fs[i], "exp")) continue;
    auto kb = affine_in(pool.node(fs[i]).args()[0], s, pool);
    if (!kb || !is_int(pool, kb->second, 0) || is_int(pool, kb->first, 0)) continue;
    // For e^(−2s)/s² affine_in gives (−2, 0), so a = 2. The remaining 1/s² inverts to t, and the
    // result is θ(t − 2)·(t − 2). The step is needed because the inner answer holds for t ≥ 0
    // only, and the shift moves that start to a.
    const ExprId a = simplified(build::neg(kb->first, pool), pool);
    std::vector<ExprId> others;
    for (std::size_t j = 0; j < fs.size(); ++j)
      if (j != i) others.push_back(fs[j]);
    if (auto ok = check_shift(a, pool, conditions); !ok) {
      // A budget stop must go out unchanged. A refuted sign is reworded for the inverse, where a
      // negative a means an advance e^(+|a|·s).
      if (ok.error().budget_refusal()) return std::unexpected(std::move(ok.error()));
      return std::unexpected(TransformError::unilateral_refuted_inverse(
          "advance factor e^{" + shown(pool, simplified(build::neg(a, pool), pool)) +
          "·s} — the unilateral inverse needs a delay, not an advance, and no causal f has this transform"));
    }
    auto g = invert(build::product_of(std::move(others), pool));
    if (!g) return g;
    const ExprId tau = simplified(pool.add({t, build::neg(a, pool)}), pool);
    const ExprId shifted = pool.substitute(*g, SubstMap{{t, tau}});
    return simplified(pool.mul({pool.func("heaviside", {tau}), shifted}), pool);
  }
  // Constant factors.
  if (pool.kind(f) == Kind::Mul) {
    std::vector<ExprId> free, dep;
    for (ExprId op : fs) (pool.contains_free(op, s) ? dep : free).push_back(op);
    // Both lists must be non-empty. Without an s-free factor the recursive call would get f again
    // and never end; without an s-dependent one there is no pole to invert, and f goes on to be
    // refused as a whole in term.
    if (!free.empty() && !dep.empty()) {
      auto g = invert(build::product_of(dep, pool));
      if (!g) return g;
      return simplified(pool.mul({build::product_of(free, pool), *g}), pool);
    }
  }
  // Partial fractions, after a screen for exponents the split would expand
  // at a cost that grows with them.
  const walk::Computed<Integer> big = large_power(f, s, pool);
  if (!big) return std::unexpected(TransformError::stopped(big.error().refusal));
  if (*big) return std::unexpected(TransformError::cannot_invert(limit_text("the exponent", **big)));
  const auto split = partial_fraction_split<TransformError>(pool, f, s, conditions);
  if (!split) return std::unexpected(split.error());
  std::vector<ExprId> parts;
  for (ExprId tm : terms_of(pool, *split)) {
    // Terms are inverted one by one by linearity. The first one outside the table refuses the
    // whole f, since a sum with a term left out would be a wrong answer.
    auto r = term(tm);
    if (!r) return r;
    parts.push_back(*r);
  }
  return simplified(build::sum_of(std::move(parts), pool), pool);
}

// Reads the term as N/B^m and chooses by the degree of B in s: degree 1 is handled here, degree 2
// goes to quadratic, and other bases are refused. A term without a base has no pole, so there is
// nothing for either rule to work on.
std::expected<ExprId, TransformError> Inverse::term(ExprId tm) {
  if (auto stop = polled_stop()) return std::unexpected(std::move(*stop));
  const auto split = split_pole_power(tm, s, pool);
  if (!split) return std::unexpected(TransformError::cannot_invert(shown(pool, tm)));
  if (!split->base)
    return std::unexpected(TransformError::cannot_invert("polynomial part " + shown(pool, tm) +
                                                         " (δ / derivatives of δ — improper rational)"));
  const ExprId big_b = *split->base;
  const uint64_t m = split->multiplicity;
  const ExprId big_n = split->numerator;
  // The base depends on s, so a degree of 0 cannot come back here.
  const auto d = polynomial_degree(big_b, s, pool);
  const uint64_t degree = d.value_or(0);
  if (!d || (degree != 1 && degree != 2))
    return std::unexpected(
        TransformError::cannot_invert("denominator factor of degree > 2: " + shown(pool, big_b)));
  if (degree == 2) return quadratic(big_b, m, big_n);
  // A linear pole: N/(s − p)^m inverts to N·t^(m−1)·e^(pt)/(m−1)!.
  if (pool.contains_free(big_n, s))
    return std::unexpected(
        TransformError::cannot_invert("linear-pole numerator depends on s: " + shown(pool, big_n)));
  auto kb = affine_in(big_b, s, pool);
  if (!kb) return std::unexpected(TransformError::cannot_invert(shown(pool, big_b)));
  // The pole is read from the constant part alone, which is right only when s has the coefficient
  // 1: in 2s + 4 the constant part is 4, but the root is −2.
  if (!is_int(pool, kb->first, 1)) return std::unexpected(TransformError::cannot_invert("non-monic linear denominator"));
  if (m > kMaxExponent)
    return std::unexpected(TransformError::cannot_invert(limit_text("pole multiplicity", Integer(m))));
  // For 3/(s + 2)³ the base gives (1, 2), so p = −2 and m = 3, and the factors are 3, e^(−2t), t²
  // and 1/2!.
  const ExprId p = simplified(build::neg(kb->second, pool), pool);
  std::vector<ExprId> out{big_n, pool.func("exp", {pool.mul({p, t})})};
  // For a simple pole both extra factors would be 1, namely t⁰ and 1/0!, so they are not built.
  if (m > 1) {
    out.push_back(pool.pow(t, pool.integer(Integer(m - 1))));
    out.push_back(build::recip(factorial(pool, m - 1), pool));
  }
  return pool.mul(std::move(out));
}

// Completes the square, s² + b·s + c = (s − σ)² + ω² with σ = −b/2 and ω² = c − b²/4, and rewrites
// the numerator α·s + β as α·(s − σ) + (β + α·σ). For (s + 3)/(s² + 2s + 5) this gives σ = −1, ω²
// = 4, ω = 2 and β + α·σ = 2, so the answer is e^(−t)·(cos 2t + sin 2t).
std::expected<ExprId, TransformError> Inverse::quadratic(ExprId big_b, uint64_t m, ExprId big_n) {
  if (m >= 3)
    return std::unexpected(TransformError::cannot_invert("repeated irreducible quadratic pole (n ≥ 3) not in table"));
  std::vector<ExprId> as, bs, cs;
  for (ExprId op : terms_of(pool, big_b)) {
    auto d = monomial_degree(op, s, pool);
    if (!d || *d > 2) return std::unexpected(TransformError::cannot_invert(shown(pool, big_b)));
    if (*d == 0) {
      cs.push_back(op);
      continue;
    }
    auto c = monomial_coefficient(op, *d, s, pool);
    if (!c) return std::unexpected(TransformError::cannot_invert(shown(pool, big_b)));
    (*d == 1 ? bs : as).push_back(*c);
  }
  const ExprId a = build::sum_of(as, pool), b = build::sum_of(bs, pool), c = build::sum_of(cs, pool);
  // The formulas for σ and ω² below assume that s² has the coefficient 1; nothing later divides by
  // a.
  if (!is_int(pool, a, 1)) return std::unexpected(TransformError::cannot_invert("non-monic quadratic denominator"));
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId sigma = simplified(pool.mul({pool.integer_i32(-1), b, half}), pool);
  const ExprId w2 = simplified(
      pool.add({c, build::neg(pool.mul({pool.pow(b, pool.integer_i32(2)), pool.rational_i32(1, 4)}), pool)}), pool);
  bool hyperbolic = false;
  ExprId square = w2;
  // The sign of ω² picks the functions: cos and sin when it is positive, cosh and sinh with −ω²
  // under the root when it is negative. For s² − 2 we get ω² = −2 and ω = √2 in cosh and sinh.
  // Zero is refused because the formulas divide by ω. A symbolic ω² that is not known to be
  // negative is treated as positive.
  if (is_number_literal(pool, w2)) {
    const int sg = pool.as_rational(w2)->sign();
    if (sg == 0) return std::unexpected(TransformError::cannot_invert("degenerate quadratic pole (ω² = 0)"));
    hyperbolic = sg < 0;
  } else if (conditions.known_negative(w2, pool)) {
    hyperbolic = true;
  } else if (!side_condition_holds(conditions.context, AssumptionFact::positive(w2), pool, conditions.stops)) {
    // Reached when the context does not already prove ω² > 0. The choice of cos and sin then
    // becomes a recorded hypothesis, and if recording is stopped the method must fail, or the
    // answer would look unconditional.
    if (auto recorded = conditions.record_nonzero_factors(w2, pool); !recorded)
      return std::unexpected(TransformError::stopped(recorded.error()));
    if (auto recorded = conditions.record_positive(w2, pool); !recorded)
      return std::unexpected(TransformError::stopped(recorded.error()));
  }
  if (hyperbolic) square = simplified(build::neg(w2, pool), pool);
  // An exact root gives cos(2t) where the general power would leave 4^(1/2) to the simplifier. For
  // ω² = k² the root k may stand for a negative number, but this does no harm: cos(ωt), sin(ωt)/ω
  // and both double-pole expressions below keep their value when ω becomes −ω.
  const std::optional<ExprId> root = exact_sqrt(square, pool);
  const ExprId w = root ? *root : simplified(pool.pow(square, half), pool);
  auto ab = affine_in(big_n, s, pool);
  if (!ab) return std::unexpected(TransformError::cannot_invert(shown(pool, big_n)));
  const ExprId alpha = ab->first, beta = ab->second;
  const ExprId wt = pool.mul({w, t});
  const ExprId big_e = pool.func("exp", {pool.mul({sigma, t})});
  const ExprId big_c = pool.func(hyperbolic ? "cosh" : "cos", {wt});
  const ExprId big_s = pool.func(hyperbolic ? "sinh" : "sin", {wt});
  const ExprId shifted = pool.add({beta, pool.mul({alpha, sigma})});
  if (m == 1) {
    return pool.mul({big_e, pool.add({pool.mul({alpha, big_c}), pool.mul({shifted, build::recip(w, pool), big_s})})});
  }
  const ExprId two = pool.integer_i32(2);
  // Double pole, in two parts: (s − σ)/((s − σ)² + ω²)² inverts to e^(σt)·t·sin(ωt)/(2ω), and
  // 1/((s − σ)² + ω²)² to e^(σt)·(sin(ωt) − ωt·cos(ωt))/(2ω³). So 1/(s² + 1)² becomes (sin t −
  // t·cos t)/2.
  const ExprId first = pool.mul({alpha, t, big_s, build::recip(pool.mul({two, w}), pool)});
  const ExprId cube = build::recip(pool.mul({two, w, w, w}), pool);
  const ExprId wtc = pool.mul({w, t, big_c});
  // The hyperbolic bracket has the opposite order: 1/(s² − ω²)² inverts to (ωt·cosh(ωt) −
  // sinh(ωt))/(2ω³). With the circular order the answer would have the wrong sign.
  const ExprId bracket =
      hyperbolic ? pool.add({wtc, build::neg(big_s, pool)}) : pool.add({big_s, build::neg(wtc, pool)});
  return pool.mul({big_e, pool.add({first, pool.mul({shifted, cube, bracket})})});
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::pair<ExprId, ExprId>> linear_term(ExprId v, ExprId t, ExprPool& pool) {
  // The pair (k, b) stands for k·t + b. The argument is treated as one term, so at least one of
  // the two is 0: a term with t has b = 0, a term without t has k = 0. affine_in relies on this
  // when it keeps only the first part of a t-dependent term.
  if (v == t) return std::pair{pool.integer_i32(1), pool.integer_i32(0)};
  if (!pool.contains_free(v, t)) return std::pair{pool.integer_i32(0), v};
  auto c = cofactor_of(v, t, t, pool);
  if (!c) return std::nullopt;
  return std::pair{*c, pool.integer_i32(0)};
}

// Reads u as k·t + b from its form and returns (k, b), or nothing when that form does not show it;
// powers and functions that contain t are turned away, not expanded. For 3t + c·t − 2 it gives (3
// + c, −2). A t-free u succeeds with k = 0, so a caller that needs real dependence on t has to
// test k itself.
std::optional<std::pair<ExprId, ExprId>> affine_in(ExprId u, ExprId t, ExprPool& pool) {
  if (u == t) return std::pair{pool.integer_i32(1), pool.integer_i32(0)};
  if (!pool.contains_free(u, t)) return std::pair{pool.integer_i32(0), u};
  if (pool.kind(u) == Kind::Add) {
    std::vector<ExprId> ks, bs;
    for (ExprId op : terms_of(pool, u)) {
      if (!pool.contains_free(op, t)) {
        bs.push_back(op);
        continue;
      }
      auto lt = linear_term(op, t, pool);
      if (!lt) return std::nullopt;
      ks.push_back(lt->first);
    }
    return std::pair{build::sum_of(std::move(ks), pool), build::sum_of(std::move(bs), pool)};
  }
  if (pool.kind(u) == Kind::Mul) {
    auto lt = linear_term(u, t, pool);
    if (!lt || !is_int(pool, lt->second, 0)) return std::nullopt;
    return lt;
  }
  return std::nullopt;
}

// The integral starts at t = 0, so the factor e^(−a·s) is right only for a ≥ 0: θ(t + 3) equals 1
// on the whole range, and its transform is 1/s, not e^(3s)/s. A literal is decided here, and zero
// passes. A symbolic shift that is not known to be negative passes too, but the answer then
// carries the hypothesis a ≥ 0.
std::expected<void, TransformError> check_shift(ExprId a, ExprPool& pool, SideConditions& conditions) {
  if (is_number_literal(pool, a)) {
    if (pool.as_rational(a)->sign() < 0)
      return std::unexpected(TransformError::unilateral_refuted("shift a = " + shown(pool, a) +
                                                                " must be ≥ 0 for unilateral Heaviside/Dirac"));
    return {};
  }
  if (conditions.known_negative(a, pool))
    return std::unexpected(TransformError::unilateral_refuted("shift a = " + shown(pool, a) +
                                                              " is known to be negative; the unilateral "
                                                              "Heaviside/Dirac rule needs a ≥ 0"));
  if (auto recorded = conditions.record(AssumptionFact::in_domain(a, Domain::NonNegative), pool); !recorded)
    return std::unexpected(TransformError::stopped(recorded.error()));
  return {};
}

// The degree is taken from the form as written, as the largest among the terms: s² + 3s + 5 gives
// 2. A power of a sum such as (s + 1)² gives nothing, because monomial_degree accepts powers of
// the variable itself only. So an empty result means that no degree could be read, which differs
// from degree 0.
std::optional<uint64_t> polynomial_degree(ExprId b, ExprId var, const ExprPool& pool) {
  if (b == var) return 1;
  if (!pool.contains_free(b, var)) return 0;
  const Kind k = pool.kind(b);
  if (k == Kind::Mul || k == Kind::Pow) return monomial_degree(b, var, pool);
  if (k != Kind::Add) return std::nullopt;
  uint64_t best = 0;
  for (ExprId op : terms_of(pool, b)) {
    auto d = monomial_degree(op, var, pool);
    if (!d) return std::nullopt;
    best = std::max(best, *d);
  }
  return best;
}

// Adds up the degrees of the factors: 2·s³·s gives 0 + 3 + 1 = 4. A negative exponent, one beyond
// 64 bits, or a factor that is a sum containing s gives nothing.
std::optional<uint64_t> monomial_degree(ExprId e, ExprId s, const ExprPool& pool) {
  if (e == s) return 1;
  if (!pool.contains_free(e, s)) return 0;
  const ExprData& node = pool.node(e);
  if (node.kind() == Kind::Pow) {
    if (node.base() != s || pool.kind(node.exp()) != Kind::Integer) return std::nullopt;
    const Integer& k = pool.node(node.exp()).integer();
    if (k.sign() < 0 || !k.fits_u64()) return std::nullopt;
    return k.to_u64();
  }
  if (node.kind() == Kind::Mul) {
    uint64_t total = 0;
    for (ExprId op : node.ids()) {
      auto d = monomial_degree(op, s, pool);
      // The comparison uses the room left under the maximum, so the addition that follows cannot
      // wrap round.
      if (!d || *d > UINT64_MAX - total) return std::nullopt;
      total += *d;
    }
    return total;
  }
  return std::nullopt;
}

// Returns a root only if each part has an exact one: 9/4 gives 3/2 and 4·x² gives 2·x, while 2·x²
// gives nothing because 2 is no perfect square. For powers the sign is not tracked, x² yields x
// and not |x|, so a caller must get the same result from either sign, as quadratic does.
std::optional<ExprId> exact_sqrt(ExprId e, ExprPool& pool) {
  const ExprData node = pool.get(e);
  if (is_number_literal(pool, e)) {
    const Rational q = *pool.as_rational(e);
    if (q.sign() < 0) return std::nullopt;
    if (mpz_perfect_square_p(q.num_ptr()) == 0 || mpz_perfect_square_p(q.den_ptr()) == 0) return std::nullopt;
    Integer n, d;
    mpz_sqrt(n.get(), q.num_ptr());
    mpz_sqrt(d.get(), q.den_ptr());
    return pool.rational_from_parts(std::move(n), std::move(d));
  }
  if (node.kind() == Kind::Mul) {
    std::vector<ExprId> roots;
    for (ExprId op : node.ids()) {
      auto r = exact_sqrt(op, pool);
      if (!r) return std::nullopt;
      roots.push_back(*r);
    }
    return build::product_of(std::move(roots), pool);
  }
  if (node.kind() == Kind::Pow && pool.kind(node.exp()) == Kind::Integer) {
    const Integer& k = pool.node(node.exp()).integer();
    if (k.sign() <= 0 || mpz_even_p(k.get()) == 0) return std::nullopt;
    Integer j;
    // k is positive and even at this point, so dropping one bit halves it exactly: x⁶ gives x³,
    // and x² gives x itself.
    mpz_fdiv_q_2exp(j.get(), k.get(), 1);
    if (j.is_one()) return node.base();
    return pool.pow(node.base(), pool.integer(std::move(j)));
  }
  return std::nullopt;
}

std::expected<Transformed, TransformError> laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool) {
  if (t == s) return std::unexpected(TransformError::same_variables());
  return recording_side_conditions([&](SideConditions& conditions) -> std::expected<ExprId, TransformError> {
    Forward fw{t, s, pool, conditions};
    // rec starts at depth 0 and returns products and reciprocals as the rules build them, so the
    // whole answer is simplified once at the end.
    auto r = fw.rec(f, 0);
    if (!r) return r;
    return conditions.stops.simplified(*r, pool);
  });
}

// There is no simplification or comparison of s and t at this level: invert does both, and each
// answer it returns has already been simplified.
std::expected<Transformed, TransformError> inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool) {
  return recording_side_conditions([&](SideConditions& conditions) {
    Inverse inv{s, t, pool, conditions};
    return inv.invert(big_f);
  });
}

}  // namespace tessaryn::laplace

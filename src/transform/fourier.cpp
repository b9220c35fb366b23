// The Fourier transform pair by table.
#include "transform/fourier.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "budget/budget.h"
#include "poly/cancel.h"
#include "simplify/engine.h"
#include "transform/laplace.h"

namespace tessaryn::transform {

namespace {

// Turns an expression in x into its transform in xi by matching it against a fixed set of patterns
// and building the answer in the same pool. The two functions at the end open a SideConditions
// record and call forward, which runs Fourier::rec, simplifies the result and then normalises
// signs. rec hands products to product and one-argument functions to function; product calls back
// into rec for what is left once a factor is peeled off. Hypotheses on symbolic rates and
// simplifier stops gather in the shared SideConditions.
constexpr uint32_t kMaxDepth = 32;

using Result = std::expected<ExprId, FourierError>;

FourierError fail(std::string m) { return FourierError::unsupported(std::move(m)); }

// State of one run: x is the variable integrated away, xi the one the answer is written in, and
// neither changes during the recursion. For the inverse transform the two are filled the other way
// round, so the rules do not know which direction they serve.
struct Fourier {
  ExprId x, xi;
  ExprPool& pool;
  SideConditions& conditions;

  // rules::simplified, its stop noted in conditions.stops.
  ExprId simplified(ExprId e, ExprPool& p) { return conditions.stops.simplified(e, p); }

  ExprId two_pi_i() { return pool.mul({pool.integer_i32(2), pool.pi(), pool.imaginary_unit()}); }
  ExprId square(ExprId e) { return pool.pow(e, pool.integer_i32(2)); }

  Result rec(ExprId f, uint32_t depth);
  std::optional<Result> lorentzian(ExprId f);
  Result product(ExprId f, uint32_t depth);
  Result function(std::string_view name, ExprId arg);
  std::expected<void, FourierError> check_rate(ExprId r, std::string_view label);
  std::optional<ExprId> modulation(ExprId factor);
  std::optional<ExprId> coefficient_of(ExprId term, ExprId target);
  std::optional<std::tuple<ExprId, ExprId, ExprId>> split_quadratic(ExprId e);
};

// The order of the tests matters. An x-free f is settled first, so the later rules can count on x
// being present. lorentzian comes before the switch because it must see numerator and denominator
// together: product would move the numerator out as a constant, and a bare reciprocal is a Pow,
// for which the switch has no case.
Result Fourier::rec(ExprId f, uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(fail("recursion depth exceeded"));
  if (auto polled = budget::poll(); !polled) return std::unexpected(FourierError::stopped(polled.error()));
  if (!pool.contains_free(f, x)) return pool.mul({f, pool.func("diracdelta", {xi})});
  if (auto l = lorentzian(f)) return *l;
  const ExprData node = pool.get(f);
  switch (node.kind()) {
    case Kind::Add: {
      std::vector<ExprId> out;
      for (ExprId op : node.ids()) {
        // Linearity: the first term without a rule fails the whole sum, since a partial sum would
        // not be the transform of f.
        auto r = rec(op, depth + 1);
        if (!r) return r;
        out.push_back(*r);
      }
      return pool.add(std::move(out));
    }
    case Kind::Mul: return product(f, depth);
    case Kind::Func:
      if (node.args().size() == 1) return function(node.name(), node.args()[0]);
      break;
    default: break;
  }
  return std::unexpected(fail(shown(pool, f)));
}

// Matches N/(A + B·x²) only as the exact table entry: the numerator fixes a = N/2, and then A = a²
// and B = 4π² must both hold. For 6/(9 + 4π²x²), N = 6 gives a = 3 and a² = 9, so the answer is
// e^(−3|ξ|). An empty optional tells rec to try its other rules; a filled one that holds an error
// means the shape fits but the rate was refused, which ends the search.
std::optional<Result> Fourier::lorentzian(ExprId f) {
  std::optional<ExprId> den;
  std::vector<ExprId> num;
  for (ExprId fac : factors_of(pool, f)) {
    const ExprData& node = pool.node(fac);
    if (node.kind() == Kind::Pow && is_int(pool, node.exp(), -1) && pool.contains_free(node.base(), x)) {
      if (den) return std::nullopt;
      den = node.base();
    } else {
      num.push_back(fac);
    }
  }
  if (!den) return std::nullopt;
  const ExprId big_n = build::product_of(std::move(num), pool);
  if (pool.contains_free(big_n, x)) return std::nullopt;
  const ExprId x2 = square(x);
  std::vector<ExprId> consts;
  std::optional<ExprId> c2;
  for (ExprId term : terms_of(pool, *den)) {
    if (!pool.contains_free(term, x)) {
      consts.push_back(term);
      continue;
    }
    auto c = coefficient_of(term, x2);
    if (!c || c2) return std::nullopt;
    c2 = *c;
  }
  if (!c2) return std::nullopt;
  const ExprId a0 = build::sum_of(std::move(consts), pool);
  const ExprId a = simplified(pool.mul({big_n, pool.rational_i32(1, 2)}), pool);
  // Equality is tested by simplifying a difference to the literal 0, because equal values can be
  // built as different expressions. A difference that does not reduce to 0 counts as no match.
  if (!is_int(pool, simplified(pool.add({a0, build::neg(square(a), pool)}), pool), 0)) return std::nullopt;
  const ExprId four_pi2 = pool.mul({pool.integer_i32(4), square(pool.pi())});
  if (!is_int(pool, simplified(pool.add({*c2, build::neg(four_pi2, pool)}), pool), 0)) return std::nullopt;
  if (auto ok = check_rate(a, "Lorentzian 2a/(a² + 4π²x²)"); !ok) return Result(std::unexpected(ok.error()));
  return Result(pool.func("exp", {simplified(build::neg(pool.mul({a, pool.func("abs", {xi})}), pool), pool)}));
}

// Splits f into an x-free constant k and the factors dep that hold x, then tries the one-sided
// exponential, the modulation and last a lone factor. The rules work on dep alone, and k is
// multiplied back at the end. Two or more factors that no rule joins are refused, because the
// transform of a product is not the product of the transforms.
Result Fourier::product(ExprId f, uint32_t depth) {
  std::vector<ExprId> consts, dep;
  for (ExprId op : factors_of(pool, f)) (pool.contains_free(op, x) ? dep : consts).push_back(op);
  const bool has_k = !consts.empty();
  const ExprId k = has_k ? build::product_of(consts, pool) : pool.integer_i32(1);
  if (dep.empty()) return rec(k, depth + 1);
  auto others = [&](std::size_t i) {
    std::vector<ExprId> o;
    for (std::size_t j = 0; j < dep.size(); ++j)
      if (j != i) o.push_back(dep[j]);
    return build::product_of(std::move(o), pool);
  };
  std::optional<ExprId> transformed;
  // One-sided exponential θ(x)·e^(−a x).
  for (std::size_t i = 0; i < dep.size() && !transformed; ++i) {
    if (!is_func1(pool, dep[i], "heaviside") || pool.node(dep[i]).args()[0] != x) continue;
    const ExprId g = others(i);
    // A θ(x) with no partner leaves the loop here and takes the lone-factor path below, where
    // function has no entry for it and refuses it by name.
    if (is_int(pool, g, 1)) break;
    const std::string one_sided = "θ(x)·g(x): g is not a recognised one-sided exponential";
    if (!is_func1(pool, g, "exp")) return std::unexpected(fail(one_sided));
    auto lm = laplace::affine_in(pool.node(g).args()[0], x, pool);
    if (!lm) return std::unexpected(fail("one-sided exp: non-affine"));
    if (!is_int(pool, lm->second, 0) || is_int(pool, lm->first, 0)) return std::unexpected(fail(one_sided));
    // For θ(x)·e^(−3x) affine_in gives (−3, 0), so a = 3 and the answer is 1/(3 + 2πiξ). An
    // exponent with a constant part, such as −3x + 1, was already refused above.
    const ExprId a = simplified(build::neg(lm->first, pool), pool);
    if (auto ok = check_rate(a, "one-sided exponential θ(x)·e^{−a x}"); !ok) return std::unexpected(ok.error());
    transformed = build::recip(pool.add({a, pool.mul({two_pi_i(), xi})}), pool);
  }
  // Modulation e^(2πibx)·g(x): G(ξ − b).
  for (std::size_t i = 0; i < dep.size() && !transformed; ++i) {
    auto b = modulation(dep[i]);
    if (!b) continue;
    // The other factors are transformed first, and the shift is then a substitution of ξ − b for ξ
    // in their answer. If no other factor is left, the inner call gets 1 and yields δ(ξ), which
    // becomes δ(ξ − b).
    auto h = rec(others(i), depth + 1);
    if (!h) return h;
    transformed = pool.substitute(*h, SubstMap{{xi, simplified(pool.add({xi, build::neg(*b, pool)}), pool)}});
  }
  if (!transformed) {
    if (dep.size() >= 2) return std::unexpected(fail(shown(pool, build::product_of(dep, pool))));
    auto r = rec(dep[0], depth + 1);
    if (!r) return r;
    transformed = *r;
  }
  return has_k ? pool.mul({k, *transformed}) : *transformed;
}

// For exp the order is Gaussian, two-sided exponential, modulation. A later form is tried when the
// earlier shape does not fit, while a shape that fits but fails check_rate returns its error at
// once.
Result Fourier::function(std::string_view name, ExprId e) {
  if (name == "diracdelta") {
    auto lm = laplace::affine_in(e, x, pool);
    if (!lm) return std::unexpected(fail("diracdelta of non-affine argument: " + shown(pool, e)));
    if (!is_int(pool, lm->first, 1)) return std::unexpected(fail("diracdelta(c·x − a): coefficient of x must be 1"));
    // The constant part of the argument is −a: δ(x − 3) gives (1, −3), so a = 3 and the answer is
    // e^(−6πiξ).
    const ExprId a = simplified(build::neg(lm->second, pool), pool);
    return pool.func("exp", {simplified(build::neg(pool.mul({two_pi_i(), a, xi}), pool), pool)});
  }
  if (name != "exp") return std::unexpected(fail(std::string(name) + "(...)"));
  // Gaussian.
  auto q = split_quadratic(e);
  if (!q) {
    // A second attempt for exponents whose quadratic shape appears only after cancellation. A
    // budget refusal must be passed on as a stop; another error just leaves the exponent
    // unmatched, and the remaining forms are tried.
    auto c = cancel::cancel(e, {x}, pool);
    if (!c && c.error().budget_refusal()) return std::unexpected(FourierError::stopped(*c.error().budget_refusal()));
    if (c && *c != e) q = split_quadratic(*c);
  }
  if (q) {
    const auto [a2, a1, a0] = *q;
    const ExprId a = simplified(build::neg(a2, pool), pool);
    // A literal a ≤ 0 skips this rule instead of failing in check_rate. So e^(x²) reaches the end
    // of the method and is reported as an unrecognised form, not as refuted convergence.
    if (!(is_number_literal(pool, a) && pool.as_rational(a)->sign() <= 0)) {
      // Completes the square: −a·x² + a1·x + a0 = −a·(x − x0)² + c. For −x² + 2x this gives a = 1,
      // x0 = 1 and c = 1, and the answer is √π·e^(−π²ξ²)·e^(−2πiξ)·e. The shift x0 turns into a
      // phase factor and c into a constant factor; both are left out when they are 0.
      const ExprId x0 = simplified(pool.mul({a1, build::recip(pool.mul({pool.integer_i32(2), a}), pool)}), pool);
      const ExprId c = simplified(
          pool.add({a0, pool.mul({square(a1), build::recip(pool.mul({pool.integer_i32(4), a}), pool)})}), pool);
      if (auto ok = check_rate(a, "Gaussian e^{−a x²}"); !ok) return std::unexpected(ok.error());
      const ExprId pi = pool.pi();
      std::vector<ExprId> out{
          pool.pow(pool.mul({pi, build::recip(a, pool)}), pool.rational_i32(1, 2)),
          pool.func("exp", {simplified(
                               build::neg(pool.mul({square(pi), square(xi), build::recip(a, pool)}), pool), pool)})};
      if (!is_int(pool, x0, 0))
        out.push_back(pool.func("exp", {simplified(build::neg(pool.mul({two_pi_i(), x0, xi}), pool), pool)}));
      if (!is_int(pool, c, 0)) out.push_back(pool.func("exp", {c}));
      return simplified(pool.mul(std::move(out)), pool);
    }
  }
  // Two-sided exponential e^(−a|x|).
  if (pool.kind(e) == Kind::Mul) {
    const ExprId x2 = square(x);
    // Three spellings of |x|. Factors are compared with them by id, so another way of writing |x|
    // is not found here.
    const ExprId forms[3] = {pool.func("abs", {x}), pool.pow(x2, pool.rational_i32(1, 2)), pool.func("sqrt", {x2})};
    const std::vector<ExprId> fs = factors_of(pool, e);
    for (std::size_t i = 0; i < fs.size(); ++i) {
      if (std::find(std::begin(forms), std::end(forms), fs[i]) == std::end(forms)) continue;
      std::vector<ExprId> rest;
      bool free = true;
      for (std::size_t j = 0; j < fs.size(); ++j) {
        if (j == i) continue;
        if (pool.contains_free(fs[j], x)) free = false;
        rest.push_back(fs[j]);
      }
      if (!free) break;
      // The factors beside |x| make up −a. For e^(−3|x|) the rest is −3, so a = 3 and the answer
      // is 6/(9 + 4π²ξ²), the counterpart of the Lorentzian entry.
      const ExprId a = simplified(build::neg(build::product_of(std::move(rest), pool), pool), pool);
      if (auto ok = check_rate(a, "two-sided exponential e^{−a|x|}"); !ok) return std::unexpected(ok.error());
      const ExprId den = pool.add({square(a), pool.mul({pool.integer_i32(4), square(pool.pi()), square(xi)})});
      return pool.mul({pool.mul({pool.integer_i32(2), a}), build::recip(den, pool)});
    }
  }
  // Modulation e^(2πibx): δ(ξ − b).
  if (auto b = modulation(pool.func("exp", {e})))
    return pool.func("diracdelta", {simplified(pool.add({xi, build::neg(*b, pool)}), pool)});
  return std::unexpected(fail("exp(" + shown(pool, e) +
                              "): not a recognised Gaussian / two-sided-exponential / modulation form"));
}

// Must pass before an entry is returned, or the answer would lack the hypothesis it depends on. A
// literal rate is decided on the spot and leaves no hypothesis. Zero is refused together with the
// negative numbers, because without decay the integral behind the entry does not converge.
std::expected<void, FourierError> Fourier::check_rate(ExprId r, std::string_view label) {
  const std::string head = std::string(label) + ": " + shown(pool, r);
  if (is_number_literal(pool, r)) {
    if (pool.as_rational(r)->sign() <= 0)
      return std::unexpected(
          FourierError::convergence_refuted(head + " is not positive, so this table entry does not apply"));
    return {};
  }
  if (conditions.known_negative(r, pool))
    return std::unexpected(
        FourierError::convergence_refuted(head + " is known to be negative, so this table entry does not apply"));
  conditions.require_positive(r, pool);
  return {};
}

// Finds b by removing one factor each of i, π and the integer 2 from the coefficient of x; what
// remains is b, so 2·π·i·3 gives 3. All three must be there as separate factors. A further i in
// the remainder ends the match, since e^(2πi·(3i)·x) = e^(−6πx) decays instead of oscillating.
std::optional<ExprId> Fourier::modulation(ExprId factor) {
  if (!is_func1(pool, factor, "exp")) return std::nullopt;
  auto lm = laplace::affine_in(pool.node(factor).args()[0], x, pool);
  if (!lm || !is_int(pool, lm->second, 0) || is_int(pool, lm->first, 0)) return std::nullopt;
  std::vector<ExprId> fs = factors_of(pool, lm->first);
  for (ExprId want : {pool.imaginary_unit(), pool.pi(), pool.integer_i32(2)}) {
    auto it = std::find(fs.begin(), fs.end(), want);
    if (it == fs.end()) return std::nullopt;
    fs.erase(it);
  }
  const ExprId rest = build::product_of(std::move(fs), pool);
  if (pool.contains_free(rest, pool.imaginary_unit())) return std::nullopt;
  return simplified(rest, pool);
}

std::optional<ExprId> Fourier::coefficient_of(ExprId term, ExprId target) {
  return cofactor_of(term, target, x, pool);
}

// Collects e as a2·x² + a1·x + a0, term by term. Besides plain multiples of x² and x it opens
// r·(p·x + q)² into r·p², 2·r·p·q and r·q²: −3·(x − 2)² adds −3, 12 and −12 to the three lists.
// One x-dependent term of another shape gives up the whole match.
std::optional<std::tuple<ExprId, ExprId, ExprId>> Fourier::split_quadratic(ExprId e) {
  const ExprId x2 = square(x);
  const ExprId two = pool.integer_i32(2);
  std::vector<ExprId> l2, l1, l0;
  for (ExprId term : terms_of(pool, e)) {
    if (!pool.contains_free(term, x)) {
      l0.push_back(term);
      continue;
    }
    if (auto c = coefficient_of(term, x2)) {
      l2.push_back(*c);
      continue;
    }
    if (auto c = coefficient_of(term, x)) {
      l1.push_back(*c);
      continue;
    }
    std::optional<ExprId> p;
    std::vector<ExprId> rest;
    for (ExprId f : factors_of(pool, term)) {
      const ExprData& node = pool.node(f);
      if (node.kind() == Kind::Pow && node.exp() == two && pool.contains_free(node.base(), x)) {
        if (p) return std::nullopt;
        p = node.base();
      } else {
        rest.push_back(f);
      }
    }
    if (!p) return std::nullopt;
    const ExprId r = build::product_of(std::move(rest), pool);
    if (pool.contains_free(r, x)) return std::nullopt;
    auto pq = laplace::affine_in(*p, x, pool);
    if (!pq) return std::nullopt;
    l2.push_back(pool.mul({r, square(pq->first)}));
    l1.push_back(pool.mul({r, two, pq->first, pq->second}));
    l0.push_back(pool.mul({r, square(pq->second)}));
  }
  const ExprId a2 = simplified(build::sum_of(std::move(l2), pool), pool);
  // Quadratic parts can cancel, as in x² − x². What is left is no Gaussian, and the caller would
  // divide by a = −a2.
  if (is_int(pool, a2, 0)) return std::nullopt;
  return std::tuple{a2, build::sum_of(std::move(l1), pool), build::sum_of(std::move(l0), pool)};
}

// --- even-normalisation ------------------------------------------------------

ExprId strip_minus_one(ExprPool& pool, ExprId product) {
  std::vector<ExprId> fs = factors_of(pool, product);
  auto it = std::find(fs.begin(), fs.end(), pool.integer_i32(-1));
  if (it != fs.end()) fs.erase(it);
  return build::product_of(std::move(fs), pool);
}

// Looks for the literal −1 among the direct operands, so a product with a factor −3 does not count
// as signed.
bool has_minus_one(ExprPool& pool, ExprId e) {
  if (pool.kind(e) != Kind::Mul) return false;
  const ExprId m1 = pool.integer_i32(-1);
  for (ExprId op : pool.node(e).ids())
    if (op == m1) return true;
  return false;
}

// Rebuilds the tree from the leaves up and drops a factor −1 where it cannot change the value:
// under an even power, in abs and in diracdelta. Operands are normalised first, so the sign test
// sees their final form. (−x)² becomes x², and δ(−x) becomes δ(x).
ExprId normalize_even(ExprPool& pool, ExprId e) {
  const ExprData node = pool.get(e);
  switch (node.kind()) {
    case Kind::Add: {
      std::vector<ExprId> out;
      for (ExprId op : node.ids()) out.push_back(normalize_even(pool, op));
      return build::sum_of(std::move(out), pool);
    }
    case Kind::Mul: {
      std::vector<ExprId> out;
      for (ExprId op : node.ids()) {
        const ExprId n = normalize_even(pool, op);
        if (!is_int(pool, n, 1)) out.push_back(n);
      }
      return build::product_of(std::move(out), pool);
    }
    case Kind::Pow: {
      const ExprId b = normalize_even(pool, node.base());
      if (is_int(pool, b, 1)) return pool.integer_i32(1);
      // (−b)^k = b^k for an even integer k of any size.
      const bool even = pool.kind(node.exp()) == Kind::Integer && mpz_even_p(pool.node(node.exp()).integer().get());
      if (even && has_minus_one(pool, b))
        return pool.pow(normalize_even(pool, strip_minus_one(pool, b)), node.exp());
      return pool.pow(b, node.exp());
    }
    case Kind::Func: {
      std::vector<ExprId> args;
      for (ExprId a : node.args()) args.push_back(normalize_even(pool, a));
      if (args.size() == 1) {
        if (node.name() == "exp" && is_int(pool, args[0], 0)) return pool.integer_i32(1);
        if ((node.name() == "abs" || node.name() == "diracdelta") && has_minus_one(pool, args[0]))
          return pool.func(node.name(), {normalize_even(pool, strip_minus_one(pool, args[0]))});
      }
      return pool.func(node.name(), std::move(args));
    }
    default: return e;
  }
}

// The forward transform with simplification and normalisation, without
// touching the thread's list.
Result forward(ExprId f, ExprId x, ExprId xi, ExprPool& pool, SideConditions& conditions) {
  Fourier ft{x, xi, pool, conditions};
  auto r = ft.rec(f, 0);
  if (!r) return r;
  return normalize_even(pool, conditions.stops.simplified(*r, pool));
}

}  // namespace

std::expected<Transformed, FourierError> fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool) {
  return recording_side_conditions([&](SideConditions& conditions) -> std::expected<ExprId, FourierError> {
    if (xi == x) return std::unexpected(FourierError::coincide());
    return forward(f, x, xi, pool, conditions);
  });
}

std::expected<Transformed, FourierError> inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool) {
  return recording_side_conditions([&](SideConditions& conditions) -> std::expected<ExprId, FourierError> {
    if (xi == x) return std::unexpected(FourierError::coincide());
    auto r = forward(g, xi, x, pool, conditions);
    if (!r) return r;
    // The inverse is the forward rule set with the variables swapped, followed by x → −x. For δ(ξ
    // − 3) forward gives e^(−6πix), and the flip turns it into e^(6πix). The flip brings in new
    // factors −1, so the result is simplified and normalised a second time.
    const ExprId flipped = pool.substitute(*r, SubstMap{{x, build::neg(x, pool)}});
    return normalize_even(pool, conditions.stops.simplified(flipped, pool));
  });
}

}  // namespace tessaryn::transform

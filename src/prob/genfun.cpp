// Generating functions, cumulants, factorial and standardised moments, and
// the characteristic function.
#include "prob/genfun.h"

#include <gmp.h>

#include <string>

#include "kernel/binomial.h"
#include "prob/moments.h"
#include "prob/verify.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "transform/fourier.h"

namespace tessaryn::prob {

namespace {

// Turns a probability law into closed forms for its transforms and moment-type quantities, and
// releases one only after a numeric check has accepted it. The queries share one path: choose a
// formula by law kind or from raw moments, simplify it, hand it to a check in verify, record
// rewrite steps and finish. The moment and cumulant generating functions draw on one table and
// test the argument for convergence before the check. Failures travel up as ProbError values, so a
// budget stop ends the query at the step that met it.
ExprId integer_of(const Integer& v, ExprPool& pool) { return pool.integer(Integer(v)); }

// The wording speaks of t > 0; mgf_table turns away arguments known to be zero or negative before
// it asks for this text.
std::string lognormal_text(std::string_view name) {
  return "a log-normal has no " + std::string(name) +
         ": E[e^{tX}] = ∫e^{tx}p(x)dx diverges for every t > 0, because e^{tx} outgrows a density that is Gaussian "
         "in log x. Completing the square anyway yields a clean closed form that is the value of no integral. (The "
         "log-normal is also the standard example of a law not determined by its moments — C. C. Heyde, \"On a "
         "property of the lognormal distribution\", J. R. Statist. Soc. B 25 (1963) 392–393)";
}

// Shared by probability_generating_function and factorial_moment, which both need mass on 0, 1, 2,
// and so on. The kind is put into the text so that the refusal names the law that was passed.
std::string not_integer_support(const Distribution& law) {
  return "the probability generating function G_X(z) = E[z^X] = Σ_k z^k P(X = k) is defined for a law supported on "
         "the non-negative integers; " +
         std::string(kind_name(law.kind())) +
         " is not one of them. The formal rewrite E[z^X] = E[e^{X log z}] does produce a closed form, but it is the "
         "moment generating function at log z and says nothing about P(X = k) — which is zero for every k here. Ask "
         "for `moment_generating_function` if that is what was wanted";
}

// (1 - p) + p·w, the Bernoulli generating polynomial at w.
ExprId bernoulli_form(ExprId p, ExprId w, ExprPool& pool) {
  // At w = 1 the sum is 1, the total mass. Callers pass w = z, e^t or e^(it), so one form serves
  // three transforms, and its power by the trial count is the Binomial case, a sum of independent
  // Bernoulli variables.
  return pool.add({sub(pool.integer_i32(1), p, pool), pool.mul({p, w})});
}

// The MGF (or CGF when log is set) of the table, or its refusal.
std::expected<ExprId, ProbError> mgf_table(const Distribution& law, ExprId t, bool cgf, ExprPool& pool) {
  // K(t) = log M(t), so one switch serves both settings of the flag. Where M is an exponential
  // (Normal, Poisson) the exponent already is K and is returned bare, which spares the simplifier
  // a log of an exp.
  const ExprId one = pool.integer_i32(1), half = pool.rational_i32(1, 2), m1 = pool.integer_i32(-1);
  auto log = [&](ExprId e) { return pool.func("log", {e}); };
  switch (law.kind()) {
    case DistKind::Normal: {
      // K = μt + ½σ²t². With μ = 1, σ = 2 and t = 1 that is 1 + 2 = 3, so M = e^3.
      const ExprId k = pool.add({pool.mul({law.param(0), t}),
                                 pool.mul({half, pool.pow(law.param(1), pool.integer_i32(2)), pool.pow(t, pool.integer_i32(2))})});
      return cgf ? k : pool.func("exp", {k});
    }
    case DistKind::Uniform: {
      const ExprId a = law.param(0), b = law.param(1);
      // The integral of e^(tx) over [a, b] divided by the length b - a.
      const ExprId m = div(sub(pool.func("exp", {pool.mul({b, t})}), pool.func("exp", {pool.mul({a, t})}), pool),
                           pool.mul({t, sub(b, a, pool)}), pool);
      return cgf ? log(m) : m;
    }
    case DistKind::Exponential: {
      // λ/(λ - t) comes from integrating λe^(-(λ-t)x) over x ≥ 0, which needs t < λ. The table
      // does not test that; check_convergence_strip does, once the form is simplified.
      const ExprId m = div(law.param(0), sub(law.param(0), t, pool), pool);
      return cgf ? log(m) : m;
    }
    case DistKind::Gamma: {
      // The second parameter is a scale, so the base is 1 - θt. K is formed directly as -k·log(1 -
      // θt), with the shape already outside the logarithm.
      const ExprId base = sub(one, pool.mul({law.param(1), t}), pool);
      if (cgf) return pool.mul({m1, law.param(0), log(base)});
      return pool.pow(base, pool.mul({m1, law.param(0)}));
    }
    case DistKind::Bernoulli: {
      const ExprId m = bernoulli_form(law.param(0), pool.func("exp", {t}), pool);
      return cgf ? log(m) : m;
    }
    case DistKind::Binomial: {
      const ExprId m = bernoulli_form(law.param(1), pool.func("exp", {t}), pool);
      return cgf ? pool.mul({law.param(0), log(m)}) : pool.pow(m, law.param(0));
    }
    case DistKind::Poisson: {
      const ExprId k = pool.mul({law.param(0), sub(pool.func("exp", {t}), one, pool)});
      return cgf ? k : pool.func("exp", {k});
    }
    case DistKind::LogNormal: {
      // The sign of t decides which refusal applies, since the integral is finite for t ≤ 0 and
      // infinite for t > 0. A sign that cannot be settled falls through to the DoesNotExist
      // refusal together with a positive one.
      const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(t, pool);
      if (!sign_of_s) return std::unexpected(sign_of_s.error());
      const SignClass s = *sign_of_s;
      const std::string name = cgf ? "cumulant generating function" : "moment generating function";
      if (s == SignClass::Negative || s == SignClass::Zero)
        return std::unexpected(ProbError::NoClosedForm{
            cgf ? "the log-normal cumulant generating function at a non-positive argument"
                : "the log-normal moment generating function at a non-positive argument",
            "nothing this library could add — E[e^{tX}] is finite for t ≤ 0 but is not expressible in elementary or "
            "standard special functions"});
      return std::unexpected(ProbError::DoesNotExist{lognormal_text(name)});
    }
    case DistKind::Beta:
      if (cgf)
        return std::unexpected(ProbError::NoClosedForm{
            "the Beta cumulant generating function",
            "the confluent hypergeometric function ₁F₁(α; α+β; t), of which K is the logarithm. The Beta *cumulants* "
            "do exist and are returned by `cumulant` — K is analytic at 0, it simply has no name here"});
      return std::unexpected(ProbError::NoClosedForm{"the Beta moment generating function",
                                                     "the confluent hypergeometric function ₁F₁(α; α+β; t)"});
  }
  // Reached only if kind() holds a value outside the cases above, since each of them returns.
  return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
}

// Appends to steps the reason why E[e^{tX}] converges at t, or refuses. It has to run before the
// numeric check, because outside the strip the closed form has a value while the integral has
// none. LogNormal and Beta do not arrive here: mgf_table has already turned them away.
std::expected<void, ProbError> check_convergence_strip(std::vector<RewriteStep>& steps, ExprId closed,
                                                       const Distribution& law, ExprId t, std::string_view name,
                                                       ExprPool& pool) {
  // Of the laws that get this far, these two have tails that fall like an exponential, so a large
  // enough t defeats them. The others have bounded support or tails lighter than any exponential.
  if (law.kind() != DistKind::Exponential && law.kind() != DistKind::Gamma) {
    steps.push_back({"prob_mgf_converges_for_every_real_t", closed, closed, {}});
    return {};
  }
  const bool exponential = law.kind() == DistKind::Exponential;
  // d is written so that convergence means exactly d > 0: λ - t for the Exponential, 1 - θt for
  // the Gamma. With λ = 2 and t = 3, d is -1, while the table's form still gives 2/(2 - 3) = -2.
  const std::expected<ExprId, ProbError> simplified_d = simplified_or_stop(
      exponential ? sub(law.param(0), t, pool) : sub(pool.integer_i32(1), pool.mul({law.param(1), t}), pool), pool);
  if (!simplified_d) return std::unexpected(simplified_d.error());
  const ExprId d = *simplified_d;
  const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(d, pool);
  if (!sign_of_s) return std::unexpected(sign_of_s.error());
  const SignClass s = *sign_of_s;
  // Zero is refused along with Negative because the strip is open: at its edge the integrand has
  // no exponential decay left and the integral diverges.
  if (s == SignClass::Negative || s == SignClass::Zero)
    return std::unexpected(ProbError::DoesNotExist{
        "the " + std::string(name) + " of a " + std::string(kind_name(law.kind())) + " converges only for " +
        (exponential ? "t < lambda" : "t < 1/theta") +
        ", and the argument given is not: E[e^{tX}] = +∞ there. The closed form is still a finite, plausible number "
        "outside the strip, which is why it is refused rather than returned"});
  RewriteStep step{"prob_mgf_argument_inside_the_convergence_strip", closed, closed, {}};
  // A positive d needs no caveat. With free symbols the sign may stay unknown, and the answer then
  // carries d > 0 as a condition.
  if (s == SignClass::Unknown) step.side_conditions.push_back(SideCondition::positive(d));
  steps.push_back(std::move(step));
  return {};
}

}  // namespace

namespace genfun {

std::vector<ExprId> argument_samples(const Distribution& law, ExprPool& pool) {
  // Scaling by the edge of the strip keeps the samples inside it for any positive parameter. An
  // Exponential with λ = 2 is sampled at 1, -2 and 9/5, the last one close to the edge.
  auto scaled = [&](ExprId base) {
    return std::vector<ExprId>{pool.mul({pool.rational_i32(1, 2), base}), pool.mul({pool.integer_i32(-1), base}),
                               pool.mul({pool.rational_i32(9, 10), base})};
  };
  if (law.kind() == DistKind::Exponential) return scaled(law.param(0));
  // The edge for a Gamma is 1/θ, so θ = 4 gives the samples 1/8, -1/4 and 9/40.
  if (law.kind() == DistKind::Gamma) return scaled(pool.pow(law.param(1), pool.integer_i32(-1)));
  // These laws have no edge to respect, so fixed values do, one of each sign.
  return {pool.rational_i32(1, 2), pool.rational_i32(-3, 4)};
}

// The order matters: table, simplification, strip test, numeric check. An argument known to be
// outside the strip leaves before an integral is tried, and the verified entry joins the steps
// only after the check has passed.
std::expected<ProbResult, ProbError> moment_generating_function(const Distribution& law, ExprId t, ExprPool& pool) {
  auto m = mgf_table(law, t, false, pool);
  if (!m) return std::unexpected(m.error());
  const std::expected<ExprId, ProbError> simplified_m = simplified_or_stop(*m, pool);
  if (!simplified_m) return std::unexpected(simplified_m.error());
  const ExprId big_m = *simplified_m;
  std::vector<RewriteStep> steps{{"prob_moment_generating_function", t, big_m, {}}};
  if (auto c = check_convergence_strip(steps, big_m, law, t, "moment generating function", pool); !c)
    return std::unexpected(c.error());
  // x is the integration variable. t and big_m are passed along so that the new symbol stays clear
  // of theirs; a clash would change what e^(tx)·p(x) means.
  const ExprId x = fresh_variable({t, big_m}, pool);
  const ExprId integrand = pool.mul({pool.func("exp", {pool.mul({t, x})}), law.pdf(x, pool)});
  auto r = verify::check_generating_function(big_m, integrand, x, t, argument_samples(law, pool), law, pool);
  if (!r) return std::unexpected(r.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(big_m, law, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), big_m);
}

// Follows moment_generating_function with the table's cgf flag set. The strip test is the same,
// because K = log M is finite exactly where M is.
std::expected<ProbResult, ProbError> cumulant_generating_function(const Distribution& law, ExprId t, ExprPool& pool) {
  auto k = mgf_table(law, t, true, pool);
  if (!k) return std::unexpected(k.error());
  const std::expected<ExprId, ProbError> simplified_k = simplified_or_stop(*k, pool);
  if (!simplified_k) return std::unexpected(simplified_k.error());
  const ExprId big_k = *simplified_k;
  std::vector<RewriteStep> steps{{"prob_cumulant_generating_function", t, big_k, {}}};
  if (auto c = check_convergence_strip(steps, big_k, law, t, "cumulant generating function", pool); !c)
    return std::unexpected(c.error());
  const ExprId x = fresh_variable({t, big_k}, pool);
  const ExprId integrand = pool.mul({pool.func("exp", {pool.mul({t, x})}), law.pdf(x, pool)});
  // The integral yields M and not K, so exp(big_k) is what gets compared. Passing big_k itself
  // would reject a correct answer. The step pushed below records this detour.
  auto r = verify::check_generating_function(pool.func("exp", {big_k}), integrand, x, t, argument_samples(law, pool),
                                             law, pool);
  if (!r) return std::unexpected(r.error());
  steps.push_back({"prob_cgf_exponentiated_matches_the_moment_generating_integral", big_k, big_k, {}});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(big_k, law, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), big_k);
}

std::expected<ProbResult, ProbError> probability_generating_function(const Distribution& law, ExprId z,
                                                                     ExprPool& pool) {
  // The guard also protects the switch below, whose default arm treats whatever is left as
  // Poisson.
  if (!law.discrete()) return std::unexpected(ProbError::Unsupported{not_integer_support(law)});
  ExprId g;
  switch (law.kind()) {
    case DistKind::Bernoulli: g = bernoulli_form(law.param(0), z, pool); break;
    case DistKind::Binomial: g = pool.pow(bernoulli_form(law.param(1), z, pool), law.param(0)); break;
    // exp(λ(z - 1)) is the Poisson form. A further discrete kind would land here too, so it would
    // need a case of its own, both here and in factorial_moment.
    default: g = pool.func("exp", {pool.mul({law.param(0), sub(z, pool.integer_i32(1), pool)})}); break;
  }
  const std::expected<ExprId, ProbError> simplified_g = simplified_or_stop(g, pool);
  if (!simplified_g) return std::unexpected(simplified_g.error());
  g = *simplified_g;
  const ExprId x = fresh_variable({z, g}, pool);
  const ExprId integrand = pool.mul({pool.pow(z, x), law.pdf(x, pool)});
  // G(1) = 1 whatever the parameters are, so z = 1 would tell nothing; the samples lie on either
  // side of it. They need no scaling by the law, since these forms converge for every z.
  auto r = verify::check_generating_function(g, integrand, x, z, {pool.rational_i32(1, 2), pool.rational_i32(5, 4)},
                                             law, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<RewriteStep> steps{{"prob_probability_generating_function", z, g, {}}};
  steps.push_back({law.kind() == DistKind::Poisson ? "prob_pgf_is_entire_so_converges_for_all_z"
                                                   : "prob_pgf_is_a_polynomial_so_converges_for_all_z",
                   g, g, {}});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(g, law, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), g);
}

// E[X(X - 1)…(X - n + 1)], which is the n-th derivative of the probability generating function at
// z = 1, taken from a table instead of by differentiating.
std::expected<ProbResult, ProbError> factorial_moment(const Distribution& law, uint32_t n, ExprPool& pool) {
  if (!law.discrete()) return std::unexpected(ProbError::Unsupported{not_integer_support(law)});
  if (n > moments::MAX_MOMENT_ORDER)
    return std::unexpected(
        ProbError::Unsupported{"factorial moment order " + std::to_string(n) +
                               " exceeds MAX_MOMENT_ORDER = " + std::to_string(moments::MAX_MOMENT_ORDER)});
  ExprId c;
  // The empty product is 1, so order zero is the total mass. Settling it here leaves n ≥ 1 for the
  // switch, which the Bernoulli arm relies on when it answers 0 for every n other than 1.
  if (n == 0) {
    c = pool.integer_i32(1);
  } else {
    switch (law.kind()) {
      // X is 0 or 1, so X(X - 1) = 0 and all orders from 2 up vanish.
      case DistKind::Bernoulli: c = n == 1 ? law.param(0) : pool.integer_i32(0); break;
      case DistKind::Binomial: {
        const ExprData& nn = pool.node(law.param(0));
        uint32_t big_n = 0;
        if (nn.kind() == Kind::Integer && nn.integer().sign() >= 0 && mpz_sizeinbase(nn.integer().get(), 2) <= 32)
          big_n = static_cast<uint32_t>(mpz_get_ui(nn.integer().get()));
        // N(N - 1)…(N - n + 1)·p^n. With N = 5 and n = 3 that is 60p³; with N = 2 and n = 3
        // falling_factorial gives 0, as no outcome reaches 3.
        c = pool.mul({integer_of(moments::falling_factorial(big_n, n), pool), pool.pow(law.param(1), pool.integer_i64(n))});
        break;
      }
      // For the Poisson the series collapses to λ^n with no lower-order terms, unlike its raw
      // moments.
      default: c = pool.pow(law.param(0), pool.integer_i64(n)); break;
    }
  }
  const std::expected<ExprId, ProbError> simplified_c = simplified_or_stop(c, pool);
  if (!simplified_c) return std::unexpected(simplified_c.error());
  c = *simplified_c;
  const ExprId x = fresh_variable({c}, pool);
  std::vector<ExprId> factors;
  // Builds x, x - 1, up to x - n + 1, so n = 3 gives x(x - 1)(x - 2). With n = 0 the loop adds
  // nothing, a literal 1 takes the place of the product, and the check amounts to total mass 1.
  for (uint32_t k = 0; k < n; ++k) factors.push_back(sub(x, pool.integer_i64(k), pool));
  if (factors.empty()) factors.push_back(pool.integer_i32(1));
  factors.push_back(law.pdf(x, pool));
  auto r = verify::check_expectation(c, pool.mul(std::move(factors)), x, law, {}, pool);
  if (!r) return std::unexpected(r.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(c, law, pool);
  if (!verified) return std::unexpected(verified.error());
  return finish_query({{"prob_factorial_moment", x, c, {}}, std::move(*verified)}, c);
}

std::expected<ProbResult, ProbError> cumulant(const Distribution& law, uint32_t n, ExprPool& pool) {
  if (n == 0)
    return std::unexpected(ProbError::Unsupported{
        "there is no zeroth cumulant: K(0) = log M(0) = log 1 = 0 identically, for every law, and reporting it as κ₀ "
        "would be an answer about nothing"});
  if (n > MAX_CUMULANT_ORDER)
    return std::unexpected(ProbError::Unsupported{
        "cumulant order " + std::to_string(n) + " exceeds MAX_CUMULANT_ORDER = " + std::to_string(MAX_CUMULANT_ORDER) +
        "; past that there is no second, independent expression for κ_n in this module to check the "
        "moment–cumulant recursion against, and an unchecked cumulant is not an answer"});
  // This test stands before the n == 1 shortcut, so a log-normal is refused at order 1 too,
  // although Distribution::mean has a closed form for it.
  if (law.kind() == DistKind::LogNormal)
    return std::unexpected(ProbError::DoesNotExist{
        "a log-normal has no cumulants: κ_n = K^{(n)}(0) with K = log E[e^{tX}], and E[e^{tX}] = +∞ for every t > 0, "
        "so K exists on no neighbourhood of the origin and there is nothing to differentiate. The moment–cumulant "
        "recursion does run — it computes the coefficients of a divergent series. Skewness and excess kurtosis are "
        "defined from central moments instead, and `skewness`/`excess_kurtosis` return them"});
  // κ₁ is the mean, so the mean query answers, with its own check and its own step names.
  if (n == 1) return law.mean(pool);
  // Both vectors are indexed by order, and slot 0 only keeps the indices aligned: the loops read
  // kappa from 1 to m - 1 and raw from 1 to m.
  std::vector<ExprId> kappa{0}, raw{pool.integer_i32(1)};
  for (uint32_t j = 1; j <= n; ++j) raw.push_back(moments::raw_moment_closed_form(law, j, pool));
  // κ_m = μ'_m - Σ C(m-1, k-1)·κ_k·μ'_(m-k) over k = 1 to m - 1. For a Poisson and m = 3 this is
  // (λ³ + 3λ² + λ) - λ(λ² + λ) - 2·λ·λ = λ. m has to rise one at a time, since a round reads the
  // kappa of all earlier ones.
  for (uint32_t m = 1; m <= n; ++m) {
    std::vector<ExprId> terms{raw[m]};
    for (uint32_t k = 1; k < m; ++k) {
      Integer c = binomial_coefficient(m - 1, k - 1);
      mpz_neg(c.get(), c.get());
      terms.push_back(pool.mul({integer_of(c, pool), kappa[k], raw[m - k]}));
    }
    // Simplified in every round because κ_m is multiplied into later rounds; left raw, the sums
    // would nest inside one another.
    const std::expected<ExprId, ProbError> kappa_m = simplified_or_stop(pool.add(std::move(terms)), pool);
    if (!kappa_m) return std::unexpected(kappa_m.error());
    kappa.push_back(*kappa_m);
  }
  // Some cancellations appear only once products are multiplied out. For a Normal, κ₃ is μ³ + 3μs²
  // - μ(μ² + s²) - 2s²μ, which expands to 0.
  const auto expanded = simplify::simplify_expanded_or_stop(kappa[n], pool);
  if (!expanded) return std::unexpected(ProbError(expanded.error()));
  const ExprId value = expanded->value;
  const std::expected<ExprId, ProbError> simplified_mean = simplified_or_stop(moments::mean_closed_form(law, pool), pool);
  if (!simplified_mean) return std::unexpected(simplified_mean.error());
  const ExprId mean = *simplified_mean;
  const ExprId x = fresh_variable({value, mean}, pool);
  auto r = verify::check_cumulant(value, n, mean, x, law, pool);
  if (!r) return std::unexpected(r.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, law, pool);
  if (!verified) return std::unexpected(verified.error());
  return finish_query({{"prob_cumulant", mean, value, {}},
                       {"prob_cumulant_matches_its_central_moment_expression", value, value, {}},
                       std::move(*verified)},
                      value);
}

// Expands E[(X - m)^n] by the binomial theorem over raw moments. For n = 2 the terms are m² -
// 2m·μ'₁ + μ'₂, and as μ'₁ = m they add up to μ'₂ - m².
ExprId central_moment_closed_form(const Distribution& law, uint32_t n, ExprPool& pool) {
  const ExprId m = moments::mean_closed_form(law, pool);
  std::vector<ExprId> terms;
  for (uint32_t i = 0; i <= n; ++i) {
    Integer c = binomial_coefficient(n, i);
    // The sign belongs to (-m)^(n-i), so it flips when n - i is odd. The subtraction cannot wrap,
    // because i stops at n.
    if ((n - i) % 2 == 1) mpz_neg(c.get(), c.get());
    terms.push_back(pool.mul({integer_of(c, pool), moments::raw_moment_closed_form(law, i, pool),
                              pool.pow(m, pool.integer_i64(n - i))}));
  }
  return pool.add(std::move(terms));
}

// Divides the central moment by σ^order, written as the variance to the power order/2, then adds
// shift. An Exponential with order 3 gives (2/λ³)/(1/λ²)^(3/2) = 2; order 4 with shift -3 gives 9
// - 3 = 6.
std::expected<ProbResult, ProbError> standardized_moment(const Distribution& law, uint32_t order, int32_t shift,
                                                         std::string_view rule, ExprPool& pool) {
  const ExprId v = central_moment_closed_form(law, 2, pool), c = central_moment_closed_form(law, order, pool);
  const ExprId s = pool.integer_i32(shift);
  // Its calls hand back plain handles with no error attached, so stop() must be read before the
  // results are put to use in the numeric check below.
  rules::CheckedSimplifier simplified(pool);
  const ExprId big_s = simplified(pool.add({div(c, pool.pow(v, pool.rational_i64_i32(order, 2)), pool), s}));
  const ExprId mean = simplified(moments::mean_closed_form(law, pool));
  const ExprId x = fresh_variable({big_s, mean}, pool);
  const ExprId sd = pool.pow(simplified(v), pool.rational_i32(1, 2));
  const ExprId integrand =
      pool.mul({pool.pow(div(sub(x, mean, pool), sd, pool), pool.integer_i64(order)), law.pdf(x, pool)});
  // The integral gives the moment without the shift, so the shift is taken off again for the
  // comparison: an excess kurtosis of 6 is checked as 9. The step and the result keep the shifted
  // value.
  const ExprId unshifted = simplified(sub(big_s, s, pool));
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(ProbError(*stop));
  auto r = verify::check_expectation(unshifted, integrand, x, law, {}, pool);
  if (!r) return std::unexpected(r.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(big_s, law, pool);
  if (!verified) return std::unexpected(verified.error());
  return finish_query({{rule, x, big_s, {}}, std::move(*verified)}, big_s);
}

}  // namespace genfun

namespace charfun {

// The Exponential formula holds for x ≥ 0 alone, while the transform runs over the whole line, so
// heaviside removes the left half, where e^(-λx) would grow. An empty result lets the caller go on
// without the Fourier comparison.
std::optional<ExprId> fourier_density(const Distribution& law, ExprId x, ExprPool& pool) {
  if (law.kind() == DistKind::Normal) return law.pdf(x, pool);
  if (law.kind() == DistKind::Exponential) return pool.mul({pool.func("heaviside", {x}), law.pdf(x, pool)});
  return std::nullopt;
}

// No strip test is needed: |e^(itx)| = 1 for real t, so the defining integral converges for every
// law. The forms are those of mgf_table with it in place of t.
std::expected<ProbResult, ProbError> characteristic_function(const Distribution& law, ExprId t, ExprPool& pool) {
  const ExprId i = pool.imaginary_unit(), one = pool.integer_i32(1);
  const ExprId it = pool.mul({i, t});
  ExprId phi;
  switch (law.kind()) {
    case DistKind::Normal:
      // i² = -1 turns the +½σ²t² of the moment generating exponent into -½σ²t².
      phi = pool.func("exp", {pool.add({pool.mul({i, law.param(0), t}),
                                        pool.mul({pool.rational_i32(-1, 2), pool.pow(law.param(1), pool.integer_i32(2)),
                                                  pool.pow(t, pool.integer_i32(2))})})});
      break;
    case DistKind::Uniform: {
      const ExprId a = law.param(0), b = law.param(1);
      // Integrating e^(itx) brings down 1/(it), hence the i beside t in the denominator. For a =
      // -1 and b = 1 the quotient is sin(t)/t.
      phi = div(sub(pool.func("exp", {pool.mul({i, b, t})}), pool.func("exp", {pool.mul({i, a, t})}), pool),
                pool.mul({i, t, sub(b, a, pool)}), pool);
      break;
    }
    // λ - it has the real part λ > 0, so there is no pole at a real t, unlike λ/(λ - t).
    case DistKind::Exponential: phi = div(law.param(0), sub(law.param(0), it, pool), pool); break;
    case DistKind::Gamma:
      phi = pool.pow(sub(one, pool.mul({i, law.param(1), t}), pool), pool.mul({pool.integer_i32(-1), law.param(0)}));
      break;
    case DistKind::Bernoulli: phi = bernoulli_form(law.param(0), pool.func("exp", {it}), pool); break;
    case DistKind::Binomial: phi = pool.pow(bernoulli_form(law.param(1), pool.func("exp", {it}), pool), law.param(0)); break;
    case DistKind::Poisson: phi = pool.func("exp", {pool.mul({law.param(0), sub(pool.func("exp", {it}), one, pool)})}); break;
    case DistKind::LogNormal:
      return std::unexpected(ProbError::NoClosedForm{
          "the log-normal characteristic function",
          "nothing this library could add — φ for a log-normal has no closed form in elementary or standard special "
          "functions, and its moment series diverges for every t ≠ 0"});
    case DistKind::Beta:
      return std::unexpected(ProbError::NoClosedForm{"the Beta characteristic function",
                                                     "the confluent hypergeometric function ₁F₁(α; α+β; it)"});
  }
  const std::expected<ExprId, ProbError> simplified_phi = simplified_or_stop(phi, pool);
  if (!simplified_phi) return std::unexpected(simplified_phi.error());
  const ExprId v = *simplified_phi;
  // The Fourier cross-check: F{p}(ξ) at ξ = -t/(2π), when the table has it.
  std::optional<ExprId> cross;
  const ExprId x = fresh_variable({v, t}, pool);
  if (std::optional<ExprId> g = fourier_density(law, x, pool)) {
    // Drawn after x and told of it, so that the frequency and the density's variable are different
    // symbols.
    const ExprId xi = fresh_variable({*g, t, x}, pool);
    auto f = transform::fourier_transform(*g, x, xi, pool);
    // A stop ends the query; any other failure only skips the cross-check.
    if (!f) {
      if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(ProbError(*stop));
    } else {
      SubstMap map;
      // With F{p}(ξ) = ∫p(x)e^(-2πiξx)dx, this ξ turns the exponent into itx, and the transform
      // becomes φ(t).
      map.emplace(xi, div(pool.mul({pool.integer_i32(-1), t}), pool.mul({pool.integer_i32(2), pool.pi()}), pool));
      cross = pool.substitute(f->value, map);
    }
  }
  // cross may be empty, and the defining integrals are then the whole test. fourier_checked in the
  // report says which case applied, so the step list claims a Fourier match only if one was made.
  auto r = verify::check_characteristic_function(v, t, law, cross, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<RewriteStep> steps{{"prob_characteristic_function", t, v, {}}};
  if (r->fourier_checked) steps.push_back({"prob_charfun_matches_fourier_transform_at_minus_t_over_two_pi", v, v, {}});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(v, law, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), v);
}

}  // namespace charfun

}  // namespace tessaryn::prob

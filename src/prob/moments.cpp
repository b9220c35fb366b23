// Mean, variance, CDF, quantile and raw moments: the closed-form tables and
// the verified queries.
#include "prob/moments.h"

#include <gmp.h>

#include <array>
#include <string>

#include "budget/budget.h"
#include "kernel/binomial.h"
#include "prob/verify.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::prob {

namespace moments {

namespace {

// The closed-form CDF sums (Erlang, Bernstein) are built term by term; a
// literal parameter may reach 2^32 - 1, so their length is capped.
constexpr uint32_t kMaxFiniteSumTerms = 10000;

// Copies v, so the caller keeps its own number. The Erlang loop needs that, because it goes on
// multiplying the same factorial.
ExprId integer_of(const Integer& v, ExprPool& pool) { return pool.integer(Integer(v)); }

}  // namespace

// Φ(z) = ½(1 + erf(z/√2)); at z = 0 erf vanishes and the value is ½. The Normal CDF passes (x -
// μ)/σ, the LogNormal CDF the same with log x for x.
ExprId standard_normal_cdf(ExprId z, ExprPool& pool) {
  const ExprId arg = div(z, pool.func("sqrt", {pool.integer_i32(2)}), pool);
  return pool.mul({pool.rational_i32(1, 2), pool.add({pool.integer_i32(1), pool.func("erf", {arg})})});
}

// Accepts a positive integer literal that fits uint32_t, at most 4294967295. Zero, negative
// numbers, symbols and fractions give nullopt, which the CDF table answers with a NoClosedForm
// refusal. The size test has to precede mpz_get_ui, which would return just the low bits of a
// larger number.
std::optional<uint32_t> literal_count(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Integer) return std::nullopt;
  const Integer& v = n.integer();
  if (v.sign() <= 0 || mpz_sizeinbase(v.get(), 2) > 32) return std::nullopt;
  return static_cast<uint32_t>(mpz_get_ui(v.get()));
}

// Counts the ways to split n items into j non-empty groups, the weights that turn falling
// factorials into plain powers. A single row of the triangle is updated in place; for n = 3 and j
// = 2, row[2] goes through 0, 1 and 3.
Integer stirling2(uint32_t n, uint32_t j) {
  if (j == 0 || j > n) return Integer(0);
  std::vector<Integer> row(j + 1, Integer(0));
  // S(0, 0) = 1 seeds the recurrence: round m = 1 computes row[1] = 1·0 + 1 = 1 from it.
  row[0] = Integer(1);
  for (uint32_t m = 1; m <= n; ++m) {
    // i runs downwards so that row[i - 1] still belongs to round m - 1 when it is added; upwards
    // it would already hold round m. Starting at min(m, j) skips entries that are still zero.
    for (uint32_t i = std::min(m, j); i >= 1; --i) {
      // S(m, i) = i·S(m - 1, i) + S(m - 1, i - 1)
      mpz_mul_ui(row[i].get(), row[i].get(), i);
      mpz_add(row[i].get(), row[i].get(), row[i - 1].get());
    }
    // S(m, 0) = 0 for m ≥ 1. If the seed stayed at 1, it would be added into row[1] again in later
    // rounds.
    mpz_set_ui(row[0].get(), 0);
  }
  return row[j];
}

// The product a(a - 1)…(a - j + 1). (5, 3) gives 60, j = 0 gives the empty product 1, and (n, n)
// gives n!, which the Exponential moments use.
Integer falling_factorial(uint32_t a, uint32_t j) {
  Integer r(1);
  // With j > a the product runs through zero, so 0 is exact. Leaving here also keeps a - i from
  // wrapping round in unsigned arithmetic.
  if (a < j) return Integer(0);
  for (uint32_t i = 0; i < j; ++i) mpz_mul_ui(r.get(), r.get(), a - i);
  return r;
}

// These entries show the parametrisation the other tables must follow: the Exponential takes a
// rate (mean 1/λ), the Gamma a shape and a scale (mean kθ).
ExprId mean_closed_form(const Distribution& law, ExprPool& pool) {
  const ExprId two = pool.integer_i32(2);
  switch (law.kind()) {
    case DistKind::Normal: return law.param(0);
    case DistKind::LogNormal:
      // The mean lies above e^μ because of the s²/2 term: μ = 0 and s = 2 give e².
      return pool.func("exp", {pool.add({law.param(0), div(pool.pow(law.param(1), two), two, pool)})});
    case DistKind::Uniform: return div(pool.add({law.param(0), law.param(1)}), two, pool);
    case DistKind::Exponential: return pool.pow(law.param(0), pool.integer_i32(-1));
    case DistKind::Gamma: return pool.mul({law.param(0), law.param(1)});
    case DistKind::Beta: return div(law.param(0), pool.add({law.param(0), law.param(1)}), pool);
    case DistKind::Bernoulli: return law.param(0);
    case DistKind::Binomial: return pool.mul({law.param(0), law.param(1)});
    case DistKind::Poisson: return law.param(0);
  }
  // Not reached while kind() is one of the cases above. A kind added without a case would get 0
  // from here.
  return pool.integer_i32(0);
}

ExprId variance_closed_form(const Distribution& law, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), two = pool.integer_i32(2);
  switch (law.kind()) {
    case DistKind::Normal: return pool.pow(law.param(1), two);
    case DistKind::LogNormal: {
      const ExprId s2 = pool.pow(law.param(1), two);
      // E[X²] - E[X]² = e^(2μ + 2s²) - e^(2μ + s²), with the common factor e^(2μ + s²) taken out.
      return pool.mul({sub(pool.func("exp", {s2}), one, pool),
                       pool.func("exp", {pool.add({pool.mul({two, law.param(0)}), s2})})});
    }
    case DistKind::Uniform: return div(pool.pow(sub(law.param(1), law.param(0), pool), two), pool.integer_i32(12), pool);
    case DistKind::Exponential: return pool.pow(law.param(0), pool.integer_i32(-2));
    case DistKind::Gamma: return pool.mul({law.param(0), pool.pow(law.param(1), two)});
    case DistKind::Beta: {
      const ExprId a = law.param(0), b = law.param(1), ab = pool.add({a, b});
      // For α = 2 and β = 3 this is 2·3/(5²·6) = 1/25.
      return div(pool.mul({a, b}), pool.mul({pool.pow(ab, two), pool.add({ab, one})}), pool);
    }
    case DistKind::Bernoulli: return pool.mul({law.param(0), sub(one, law.param(0), pool)});
    case DistKind::Binomial: return pool.mul({law.param(0), law.param(1), sub(one, law.param(1), pool)});
    case DistKind::Poisson: return law.param(0);
  }
  return pool.integer_i32(0);
}

// Gives the formula that holds inside the support. Elsewhere it can leave the range 0 to 1, as the
// Uniform entry does, so Distribution::cdf settles arguments known to lie outside before it
// returns a value built from here.
std::expected<ExprId, ProbError> cdf_closed_form(const Distribution& law, ExprId x, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  switch (law.kind()) {
    case DistKind::Normal: return standard_normal_cdf(div(sub(x, law.param(0), pool), law.param(1), pool), pool);
    case DistKind::LogNormal:
      return standard_normal_cdf(div(sub(pool.func("log", {x}), law.param(0), pool), law.param(1), pool), pool);
    case DistKind::Uniform: return div(sub(x, law.param(0), pool), sub(law.param(1), law.param(0), pool), pool);
    case DistKind::Exponential: return sub(one, pool.func("exp", {pool.mul({m1, law.param(0), x})}), pool);
    case DistKind::Gamma: {
      // An integer shape k makes the incomplete gamma function a finite sum: F = 1 - e^(-y)·Σ
      // y^i/i! over i < k, with y = x/θ. For k = 2 that is 1 - e^(-y)(1 + y).
      std::optional<uint32_t> k = literal_count(law.param(0), pool);
      if (!k)
        return std::unexpected(ProbError::NoClosedForm{"the Gamma CDF with a non-integer shape",
                                                       "the regularised lower incomplete gamma P(k, x)"});
      if (*k > kMaxFiniteSumTerms)
        return std::unexpected(ProbError::Unsupported{
            "the Erlang sum of the Gamma CDF with shape " + std::to_string(*k) + " has " + std::to_string(*k) +
            " terms, past the ceiling of " + std::to_string(kMaxFiniteSumTerms)});
      const ExprId y = div(x, law.param(1), pool);
      std::vector<ExprId> terms;
      Integer fact(1);
      for (uint32_t i = 0; i < *k; ++i) {
        // The sum may have thousands of terms, so the budget is polled at i = 0 and then at every
        // 64th term. A stop discards the partial sum.
        if (i % 64 == 0)
          if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
        // Brings fact to i!. The first pass is left out because multiplying by 0 would wipe out 0!
        // = 1 and all later factorials with it.
        if (i > 0) mpz_mul_ui(fact.get(), fact.get(), i);
        terms.push_back(div(pool.pow(y, pool.integer_i64(i)), integer_of(fact, pool), pool));
      }
      return sub(one, pool.mul({pool.func("exp", {pool.mul({m1, y})}), pool.add(std::move(terms))}), pool);
    }
    case DistKind::Beta: {
      std::optional<uint32_t> a = literal_count(law.param(0), pool), b = literal_count(law.param(1), pool);
      if (!a || !b)
        return std::unexpected(ProbError::NoClosedForm{"the Beta CDF with a non-integer parameter",
                                                       "the regularised incomplete beta I_x(α, β)"});
      // The sum runs over i from a to a + b - 1, which is exactly b terms, hence the ceiling below
      // looks at b and not at a. The 64-bit type is needed because a + b - 1 can pass 2^32 - 1.
      const uint64_t m = uint64_t{*a} + *b - 1;
      if (*b > kMaxFiniteSumTerms)
        return std::unexpected(ProbError::Unsupported{
            "the Bernstein sum of the Beta CDF with parameters " + std::to_string(*a) + ", " + std::to_string(*b) +
            " has " + std::to_string(*b) + " terms, past the ceiling of " + std::to_string(kMaxFiniteSumTerms)});
      std::vector<ExprId> terms;
      for (uint64_t i = *a; i <= m; ++i) {
        if (i % 64 == 0)
          if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
        // The Beta CDF equals the chance of at least a successes in m trials of probability x, and
        // this is the term for i successes. For a = b = 2, m is 3 and the sum is 3x²(1 - x) + x³ =
        // 3x² - 2x³, which runs from 0 at x = 0 to 1 at x = 1.
        terms.push_back(pool.mul({pool.integer(binomial_coefficient(m, i)),
                                  pool.pow(x, pool.integer_i64(static_cast<int64_t>(i))),
                                  pool.pow(sub(one, x, pool), pool.integer_i64(static_cast<int64_t>(m - i)))}));
      }
      return pool.add(std::move(terms));
    }
    default:
      return std::unexpected(ProbError::NoClosedForm{
          "a discrete CDF", "a step function over the integers, which this module does not model symbolically",
          "discrete"});
  }
}

std::expected<ExprId, ProbError> quantile_closed_form(const Distribution& law, ExprId p, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  switch (law.kind()) {
    case DistKind::Uniform:
      return pool.add({law.param(0), pool.mul({p, sub(law.param(1), law.param(0), pool)})});
    case DistKind::Exponential:
      // Solves p = 1 - e^(-λx) for x. With λ = 1, p = ½ gives log 2.
      return div(pool.mul({m1, pool.func("log", {sub(one, p, pool)})}), law.param(0), pool);
    case DistKind::Normal:
    case DistKind::LogNormal:
      return std::unexpected(
          ProbError::NoClosedForm{"the Normal/LogNormal quantile", "the inverse error function erf⁻¹"});
    case DistKind::Gamma:
    case DistKind::Beta:
      return std::unexpected(ProbError::NoClosedForm{
          "the Gamma/Beta quantile",
          "the inverse of an incomplete gamma / incomplete beta, which has no elementary closed form at all"});
    default:
      return std::unexpected(ProbError::NoClosedForm{
          "a discrete quantile",
          "a generalised inverse of a step function, which this module does not model symbolically"});
  }
}

ExprId raw_moment_closed_form(const Distribution& law, uint32_t n, ExprPool& pool) {
  // Order 0 leaves first because the arms below count on n ≥ 1: the Bernoulli arm would answer p
  // and the Binomial arm 0 where the right value is 1.
  if (n == 0) return pool.integer_i32(1);
  const ExprId one = pool.integer_i32(1), two = pool.integer_i32(2);
  auto nn = [&](int64_t v) { return pool.integer_i64(v); };
  switch (law.kind()) {
    case DistKind::Normal: {
      const ExprId mu = law.param(0), s2 = pool.pow(law.param(1), two);
      ExprId prev = one, cur = mu;
      // μ'_(j+1) = μ·μ'_j + j·s²·μ'_(j-1), with prev and cur holding orders j - 1 and j. Order 2
      // comes out as μ² + s², order 3 as μ(μ² + s²) + 2s²μ = μ³ + 3μs². For n = 1 the loop does
      // not run and cur = μ is the answer.
      for (uint32_t j = 1; j < n; ++j) {
        const ExprId next = pool.add({pool.mul({mu, cur}), pool.mul({nn(j), s2, prev})});
        prev = cur;
        cur = next;
      }
      return cur;
    }
    case DistKind::LogNormal:
      // X^n is log-normal again, with parameters nμ and ns, so this is the mean of that law. n is
      // widened to int64_t before it is squared, so the product is formed in 64 bits.
      return pool.func("exp", {pool.add({pool.mul({nn(n), law.param(0)}),
                                         pool.mul({pool.rational_i64_i32(int64_t{n} * n, 2), pool.pow(law.param(1), two)})})});
    case DistKind::Uniform: {
      const ExprId a = law.param(0), b = law.param(1);
      // The integral of x^n over [a, b] divided by b - a; on [0, 1] it is 1/(n + 1).
      return div(sub(pool.pow(b, nn(n + 1)), pool.pow(a, nn(n + 1)), pool), pool.mul({nn(n + 1), sub(b, a, pool)}), pool);
    }
    case DistKind::Exponential: {
      Integer f = falling_factorial(n, n);
      return div(pool.integer(std::move(f)), pool.pow(law.param(0), nn(n)), pool);
    }
    case DistKind::Gamma: {
      std::vector<ExprId> f{pool.pow(law.param(1), nn(n))};
      // Builds θ^n·k(k + 1)…(k + n - 1). For n = 2 that is θ²k(k + 1), and taking off the squared
      // mean k²θ² leaves the variance kθ².
      for (uint32_t i = 0; i < n; ++i) f.push_back(pool.add({law.param(0), nn(i)}));
      return pool.mul(std::move(f));
    }
    case DistKind::Beta: {
      std::vector<ExprId> num, den;
      const ExprId ab = pool.add({law.param(0), law.param(1)});
      // Both products get n factors. For α = 2, β = 3 and n = 2 the quotient is (2·3)/(5·6) = 1/5.
      for (uint32_t i = 0; i < n; ++i) {
        num.push_back(pool.add({law.param(0), nn(i)}));
        den.push_back(pool.add({ab, nn(i)}));
      }
      return div(pool.mul(std::move(num)), pool.mul(std::move(den)), pool);
    }
    // X^n = X when X is 0 or 1, so every order from 1 up equals the mean.
    case DistKind::Bernoulli: return law.param(0);
    case DistKind::Binomial: {
      const uint32_t big_n = static_cast<uint32_t>(mpz_get_ui(pool.node(law.param(0)).integer().get()));
      std::vector<ExprId> terms;
      // Writes x^n as Σ S(n, j)·x(x - 1)…(x - j + 1) and takes the expectation term by term, which
      // gives N(N - 1)…(N - j + 1)·p^j. For N = 2 and n = 3: 1·2·p + 3·2·p² + 1·0·p³ = 2p + 6p².
      for (uint32_t j = 1; j <= n; ++j) {
        Integer c = stirling2(n, j);
        Integer ff = falling_factorial(big_n, j);
        mpz_mul(c.get(), c.get(), ff.get());
        // The falling factorial is 0 once j exceeds N; such terms are dropped so that no zero
        // product enters the sum.
        if (c.is_zero()) continue;
        terms.push_back(pool.mul({pool.integer(std::move(c)), pool.pow(law.param(1), nn(j))}));
      }
      // With N = 0 no term survives, and X is 0 with certainty.
      if (terms.empty()) return pool.integer_i32(0);
      return pool.add(std::move(terms));
    }
    case DistKind::Poisson: {
      std::vector<ExprId> terms;
      // The same expansion with λ^j as the j-th factorial moment; n = 3 gives λ + 3λ² + λ³.
      for (uint32_t j = 1; j <= n; ++j)
        terms.push_back(pool.mul({pool.integer(stirling2(n, j)), pool.pow(law.param(0), nn(j))}));
      return pool.add(std::move(terms));
    }
  }
  return pool.integer_i32(0);
}

}  // namespace moments

// --- the verified queries ------------------------------------------------------------------

namespace {

using verify::Bindings;

// Moments that are polynomials in the parameters are returned expanded, so that E[X³] of
// Normal(mu, s) reads mu^3 + 3·mu·s^2; the budget's stop is the query's stop.
std::expected<ExprId, ProbError> expanded(ExprId e, ExprPool& pool) {
  auto r = simplify::simplify_expanded_or_stop(e, pool);
  if (!r) return std::unexpected(ProbError(std::move(r.error())));
  return r->value;
}

// The expectation-type queries: closed form c = ∫ g(x)·p(x).
std::expected<ProbResult, ProbError> expectation_query(const Distribution& law, ExprId closed, ExprId g,
                                                       ExprId x, std::string_view rule, ExprPool& pool) {
  // The caller supplies g with E[g(X)] = closed. The integral works from the density and not from
  // the closed-form table, so a wrong table entry shows up as a mismatch. The result is put
  // together only after the check has succeeded.
  const ExprId integrand = pool.mul({g, law.pdf(x, pool)});
  auto report = verify::check_expectation(closed, integrand, x, law, {}, pool);
  if (!report) return std::unexpected(report.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(closed, law, pool);
  if (!verified) return std::unexpected(verified.error());
  std::vector<RewriteStep> steps{{rule, x, closed, {}}, std::move(*verified)};
  return finish_query(std::move(steps), closed);
}

void bind(Bindings& point, ExprId sym, Float value) {
  // Overwrites an existing value instead of appending a second entry for sym. cdf depends on this,
  // as it rebinds one symbol for each abscissa on the same copy of a point.
  for (auto& b : point)
    if (b.first == sym) {
      b.second = std::move(value);
      return;
    }
  point.emplace_back(sym, std::move(value));
}

}  // namespace

std::expected<ProbResult, ProbError> Distribution::mean(ExprPool& pool) const {
  const std::expected<ExprId, ProbError> m = simplified_or_stop(moments::mean_closed_form(*this, pool), pool);
  if (!m) return std::unexpected(m.error());
  const ExprId x = fresh_variable_avoiding(params_, {}, pool);
  // x serves both as the function g(x) = x and as the integration variable. It is drawn clear of
  // params_, since a clash would tie a parameter of the density to that variable.
  return expectation_query(*this, *m, x, x, "prob_mean", pool);
}

std::expected<ProbResult, ProbError> Distribution::variance(ExprPool& pool) const {
  const std::expected<ExprId, ProbError> v = simplified_or_stop(moments::variance_closed_form(*this, pool), pool);
  if (!v) return std::unexpected(v.error());
  const std::expected<ExprId, ProbError> mu = simplified_or_stop(moments::mean_closed_form(*this, pool), pool);
  if (!mu) return std::unexpected(mu.error());
  const ExprId x = fresh_variable_avoiding(params_, {}, pool);
  // The closed-form mean is the centre of the integrand, so a wrong mean would spoil this check as
  // well: E[(X - c)²] is the variance plus (μ - c)².
  return expectation_query(*this, *v, pool.pow(sub(x, *mu, pool), pool.integer_i32(2)), x, "prob_variance", pool);
}

std::expected<ProbResult, ProbError> Distribution::moment(uint32_t n, ExprPool& pool) const {
  if (n > moments::MAX_MOMENT_ORDER)
    return std::unexpected(ProbError::Unsupported{
        "moment order " + std::to_string(n) +
        " exceeds MAX_MOMENT_ORDER = " + std::to_string(moments::MAX_MOMENT_ORDER) +
        "; past that the verifying quadrature can no longer distinguish the right value from a wrong one, and an "
        "unfailable check is not a check"});
  const ExprId raw = moments::raw_moment_closed_form(*this, n, pool);
  // The raw moments of these five are polynomials in the parameters, so multiplying out gives a
  // plain sum. The others are quotients or exponentials and go through the ordinary simplifier.
  const bool polynomial = kind_ == DistKind::Normal || kind_ == DistKind::Gamma || kind_ == DistKind::Bernoulli ||
                          kind_ == DistKind::Binomial || kind_ == DistKind::Poisson;
  const std::expected<ExprId, ProbError> c = polynomial ? expanded(raw, pool) : simplified_or_stop(raw, pool);
  if (!c) return std::unexpected(c.error());
  const ExprId x = fresh_variable_avoiding(params_, {}, pool);
  // With n = 0 the integrand is the density itself, so the check confirms a total mass of 1.
  return expectation_query(*this, *c, pool.pow(x, pool.integer_i64(n)), x, "prob_raw_moment", pool);
}

// Works in three stages: settle arguments known to lie outside the support, verify the formula at
// a neutral symbol e, then put x in for e. Verifying at e tests the function as a whole, even if x
// is a constant.
std::expected<ProbResult, ProbError> Distribution::cdf(ExprId x, ExprPool& pool) const {
  // Called for its error alone; the value is dropped. A law without a closed-form CDF is thus
  // refused in the same way for every x, before the support tests could answer 0 or 1.
  if (auto f = moments::cdf_closed_form(*this, x, pool); !f) return std::unexpected(f.error());
  const Support support = this->support(pool);
  bool undecided = false;
  ExprId lo = 0, hi = 0;
  if (support.tag == Support::Tag::Positive || support.tag == Support::Tag::Interval) {
    lo = support.tag == Support::Tag::Positive ? pool.integer_i32(0) : support.lo;
    const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(sub(x, lo, pool), pool);
    if (!sign_of_s) return std::unexpected(sign_of_s.error());
    const SignClass s = *sign_of_s;
    // Only an argument strictly below the lower end stops here with 0; one equal to it goes on to
    // the formula.
    if (s == SignClass::Negative) {
      const ExprId zero = pool.integer_i32(0);
      return finish_query({{"prob_cdf_outside_support", x, zero, {}}}, zero);
    }
    undecided |= s == SignClass::Unknown;
  }
  if (support.tag == Support::Tag::Interval) {
    hi = support.hi;
    const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(sub(x, hi, pool), pool);
    if (!sign_of_s) return std::unexpected(sign_of_s.error());
    const SignClass s = *sign_of_s;
    // At x = hi the whole mass has been collected, so Zero counts with Positive and the answer is
    // 1.
    if (s == SignClass::Zero || s == SignClass::Positive) {
      const ExprId one = pool.integer_i32(1);
      return finish_query({{"prob_cdf_outside_support", x, one, {}}}, one);
    }
    // Adds to the result of the lower test: one unsettled side is enough to attach conditions
    // later.
    undecided |= s == SignClass::Unknown;
  }
  std::vector<ExprId> extra{x};
  const ExprId e = fresh_variable_avoiding(params_, extra, pool);
  auto g = moments::cdf_closed_form(*this, e, pool);
  if (!g) return std::unexpected(g.error());
  const std::expected<ExprId, ProbError> simplified_g = simplified_or_stop(*g, pool);
  if (!simplified_g) return std::unexpected(simplified_g.error());
  const ExprId big_g = *simplified_g;
  const std::expected<ExprId, budget::BudgetError> lowered = verify::lower_min_max(pdf(e, pool), pool);
  if (!lowered) return std::unexpected(ProbError(lowered.error()));
  const ExprId density = *lowered;
  auto sampled = verify::sample_points(big_g, density, e, *this, nullptr, {}, pool);
  if (!sampled) return std::unexpected(ProbError(sampled.error()));
  const std::vector<verify::SamplePoint>& points = *sampled;
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  uint64_t evaluated = 0, comparisons = 0;
  for (const verify::SamplePoint& point : points) {
    auto abscissae = verify::cdf_abscissae(*this, density, e, point, pool);
    if (!abscissae) return std::unexpected(ProbError(abscissae.error()));
    if (!*abscissae) continue;
    const std::vector<Float>& ts = **abscissae;
    std::vector<Float> gs;
    Bindings at = point;
    for (const Float& t : ts) {
      bind(at, e, t);
      auto v = verify::checked_mid(big_g, at, pool);
      if (!v) return std::unexpected(ProbError(v.error()));
      // An abscissa with no value ends the scan and leaves gs shorter than ts. The size test after
      // the loop then drops the whole point, because the comparisons below pair the two lists by
      // index.
      if (!*v) break;
      gs.push_back(std::move(**v));
    }
    if (gs.size() != ts.size()) continue;
    ++evaluated;
    // Ties F at the first abscissa to the mass the density has up to there. Increments alone would
    // miss a constant offset, since F + c has the same differences. If this integral does not
    // converge, the increments of the point are skipped too.
    verify::QuadOutcome level = verify::cdf_level(*this, density, e, ts[0], point, pool);
    if (level.stop) return std::unexpected(ProbError(*level.stop));
    if (!level.converged()) continue;
    if (auto c = verify::compare_relative(gs[0], level.value, "CDF level at the left sample"); !c)
      return std::unexpected(c.error());
    ++comparisons;
    // Compares F(t[k+1]) - F(t[k]) with the mass between the two abscissae, so three abscissae
    // give two tests. An integral that does not converge counts for nothing, while a mismatch ends
    // the query.
    for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
      verify::QuadOutcome inc = verify::integrate_between(*this, density, e, ts[k], ts[k + 1], point, pool);
      if (inc.stop) return std::unexpected(ProbError(*inc.stop));
      if (!inc.converged()) continue;
      Float d(verify::kPrec);
      mpfr_sub(d.get(), gs[k + 1].get(), gs[k].get(), MPFR_RNDN);
      if (auto c = verify::compare_relative(d, inc.value, "CDF increment"); !c) return std::unexpected(c.error());
      ++comparisons;
    }
  }
  // evaluated counts the points at which the formula gave numbers, comparisons the integrals that
  // converged and agreed. With none of the first the formula could not be evaluated at all; with
  // too few of the second there is not enough evidence for it.
  if (evaluated == 0) return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  // A single sample point needs one agreement; with more points two are required.
  if (comparisons < std::min<uint64_t>(points.size(), 2))
    return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  SubstMap map;
  // The form verified in e becomes the answer by substitution, so the value returned descends from
  // what was tested and not from the trial call at the top.
  map.emplace(e, x);
  const std::expected<ExprId, ProbError> simplified_value = simplified_or_stop(pool.substitute(big_g, map), pool);
  if (!simplified_value) return std::unexpected(simplified_value.error());
  const ExprId value = *simplified_value;
  std::vector<RewriteStep> steps;
  // Records the assumption under which the inner formula applies. On an interval both x - lo > 0
  // and hi - x > 0 are attached, even if just one side was unsettled.
  if (undecided) {
    RewriteStep inside{"prob_cdf_argument_inside_support", x, value, {}};
    if (support.tag == Support::Tag::Positive) {
      inside.side_conditions.push_back(SideCondition::positive(x));
    } else {
      for (ExprId d : {sub(x, lo, pool), sub(hi, x, pool)}) {
        const std::expected<ExprId, ProbError> simplified_d = simplified_or_stop(d, pool);
        if (!simplified_d) return std::unexpected(simplified_d.error());
        inside.side_conditions.push_back(SideCondition::positive(*simplified_d));
      }
    }
    steps.push_back(std::move(inside));
  }
  steps.push_back({"prob_cdf", x, value, {}});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, *this, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), value);
}

// Builds Q twice from the same table, at p for the answer and at a fresh symbol f for the check.
// The check integrates the density up to Q(f) and expects f back, so it does not depend on the p
// that was asked for.
std::expected<ProbResult, ProbError> Distribution::quantile(ExprId p, ExprPool& pool) const {
  if (auto c = check_probability(p, "p", pool); !c) return std::unexpected(c.error());
  auto q = moments::quantile_closed_form(*this, p, pool);
  if (!q) return std::unexpected(q.error());
  const std::expected<ExprId, ProbError> simplified_q = simplified_or_stop(*q, pool);
  if (!simplified_q) return std::unexpected(simplified_q.error());
  const ExprId value = *simplified_q;
  const ExprId f = fresh_variable_avoiding(params_, {p}, pool);
  auto r = moments::quantile_closed_form(*this, f, pool);
  if (!r) return std::unexpected(r.error());
  const std::expected<ExprId, ProbError> simplified_r = simplified_or_stop(*r, pool);
  if (!simplified_r) return std::unexpected(simplified_r.error());
  const ExprId big_r = *simplified_r;
  const ExprId x = fresh_variable({big_r, f}, pool);
  const std::expected<ExprId, budget::BudgetError> lowered = verify::lower_min_max(pdf(x, pool), pool);
  if (!lowered) return std::unexpected(ProbError(lowered.error()));
  const ExprId density = *lowered;
  auto sampled = verify::sample_points(big_r, density, x, *this, nullptr, {}, pool);
  if (!sampled) return std::unexpected(ProbError(sampled.error()));
  const std::vector<verify::SamplePoint>& points = *sampled;
  if (points.empty()) return std::unexpected(ProbError::Withheld{WithheldReason::NoAdmissiblePoint});
  uint64_t evaluated = 0, comparisons = 0;
  for (std::size_t j = 0; j < points.size(); ++j) {
    // pi is a probability here, not the constant. Even-numbered points try 0.25 and 0.75, odd ones
    // 0.5 and 0.9, so two points cover four levels at two integrals each.
    for (double pi : j % 2 == 0 ? std::array<double, 2>{0.25, 0.75} : std::array<double, 2>{0.5, 0.9}) {
      Bindings at = points[j];
      bind(at, f, Float(verify::kPrec, pi));
      auto qv = verify::checked_mid(big_r, at, pool);
      if (!qv) return std::unexpected(ProbError(qv.error()));
      if (!*qv) continue;
      // Counts levels and not points, unlike the counter in cdf, so one point can add two.
      ++evaluated;
      // For a Uniform on [0, 2], pi = 0.25 gives Q = 0.5, and the density ½ integrated up to there
      // is 0.25 again.
      verify::QuadOutcome level = verify::cdf_level(*this, density, x, **qv, points[j], pool);
      if (level.stop) return std::unexpected(ProbError(*level.stop));
      if (!level.converged()) continue;
      // The target is made from the same double that was bound to f, so the rounding of 0.9 is
      // common to both sides and does not appear as an error.
      if (auto c = verify::compare_relative(Float(verify::kPrec, pi), level.value, "quantile round-trip F(Q(p)) = p"); !c)
        return std::unexpected(c.error());
      ++comparisons;
    }
  }
  if (evaluated == 0) return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
  if (comparisons < std::min<uint64_t>(points.size(), 2))
    return std::unexpected(ProbError::Withheld{WithheldReason::QuadratureDidNotConverge});
  std::vector<RewriteStep> steps;
  const std::expected<SignClass, ProbError> sign_of_p = sign_class_or_stop(p, pool);
  if (!sign_of_p) return std::unexpected(sign_of_p.error());
  // If the sign of p is not known, as with a free symbol, the answer holds under p > 0 and 1 - p >
  // 0. Both conditions hang on this one sign test.
  if (*sign_of_p == SignClass::Unknown) {
    const std::expected<ExprId, ProbError> q_of_p = simplified_or_stop(sub(pool.integer_i32(1), p, pool), pool);
    if (!q_of_p) return std::unexpected(q_of_p.error());
    steps.push_back({"prob_quantile_argument_is_a_probability",
                     p,
                     value,
                     {SideCondition::positive(p), SideCondition::positive(*q_of_p)}});
  }
  steps.push_back({"prob_quantile", p, value, {}});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, *this, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), value);
}

}  // namespace tessaryn::prob

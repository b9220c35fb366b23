// Entropies and divergences.
#include "prob/entropy.h"

#include <gmp.h>

#include <algorithm>
#include <string>

#include "kernel/binomial.h"
#include "kernel/walk.h"
#include "prob/verify.h"
#include "simplify/engine.h"

namespace tessaryn::prob::entropy {

namespace {

ExprId log_of(ExprId e, ExprPool& pool) { return pool.func("log", {e}); }
ExprId digamma(ExprId e, ExprPool& pool) { return pool.func("digamma", {e}); }
ExprId gamma(ExprId e, ExprPool& pool) { return pool.func("gamma", {e}); }

// Without a factor the expression stays in nats. The same factor must go on the closed form and on
// the integrand, or the gate would compare values in different units.
ExprId apply_base(ExprId e, const std::optional<ExprId>& factor, ExprPool& pool) {
  return factor ? pool.mul({*factor, e}) : e;
}

// Whether e simplifies to a decided zero, or the budget's stop.
std::expected<bool, ProbError> is_zero(ExprId e, ExprPool& pool) {
  // Simplifying first lets terms cancel before the sign test. An Unknown sign gives false, so
  // callers may read true as proof of zero but must not read false as proof of a nonzero value.
  const std::expected<ExprId, ProbError> d = simplified_or_stop(e, pool);
  if (!d) return std::unexpected(d.error());
  const std::expected<SignClass, ProbError> s = sign_class_or_stop(*d, pool);
  if (!s) return std::unexpected(s.error());
  return *s == SignClass::Zero;
}

// Builds -p·log p - (1-p)·log(1-p), which is log 2 at p = 1/2. At p = 0 or p = 1 one term holds
// log 0, which is why entropy and cross_entropy test is_point_mass before they simplify it.
ExprId bernoulli_entropy(ExprId p, ExprPool& pool) {
  const ExprId q = sub(pool.integer_i32(1), p, pool);
  return pool.add({build::neg(pool.mul({p, log_of(p, pool)}), pool), build::neg(pool.mul({q, log_of(q, pool)}), pool)});
}

// Builds p1·log(p1/p2) + (1-p1)·log((1-p1)/(1-p2)). For p1 = 1/2 and p2 = 1/4 this is 1/2·log 2 +
// 1/2·log(2/3) = 1/2·log(4/3). The formula alone does not check that p2 leaves mass where p1 has
// some; support_containment does.
ExprId bernoulli_kl(ExprId p1, ExprId p2, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  return pool.add({pool.mul({p1, log_of(div(p1, p2, pool), pool)}),
                   pool.mul({sub(one, p1, pool), log_of(div(sub(one, p1, pool), sub(one, p2, pool), pool), pool)})});
}

ExprId two_pi_sigma_squared(ExprId sigma, ExprPool& pool) {
  return pool.mul({pool.integer_i32(2), pool.pi(), pool.pow(sigma, pool.integer_i32(2))});
}

// Zero stands both for a literal 0 and for anything that is not an integer in 0 to 2^32 - 1, so
// the result means something only for a count that is already known to be literal. The size test
// admits 2^32 - 1, which has 32 bits, and turns 2^32, which has 33, into 0.
uint32_t literal_n(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Integer || n.integer().sign() < 0 || mpz_sizeinbase(n.integer().get(), 2) > 32) return 0;
  return static_cast<uint32_t>(mpz_get_ui(n.integer().get()));
}

// Keeps the first occurrence and the order of insertion. The linear search compares whole
// conditions with ==, so two differently written forms of one condition can both stay.
void append_unique(std::vector<SideCondition>& list, const SideCondition& c) {
  if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}

// The Bernoulli and Binomial tables contain log p and log(1-p), so they need 0 < p < 1 strictly,
// more than a probability has to satisfy. Only undecided signs become conditions; the decided ends
// p = 0 and p = 1 are the point masses that callers handle beforehand. Other laws add nothing
// here.
std::expected<std::vector<SideCondition>, ProbError> entropy_hypotheses(const Distribution& law, ExprPool& pool) {
  std::vector<SideCondition> out;
  if (law.kind() != DistKind::Bernoulli && law.kind() != DistKind::Binomial) return out;
  const ExprId p = law.kind() == DistKind::Bernoulli ? law.param(0) : law.param(1);
  const std::expected<ExprId, ProbError> simplified_p = simplified_or_stop(p, pool);
  if (!simplified_p) return std::unexpected(simplified_p.error());
  const std::expected<SignClass, ProbError> sign_of_p = sign_class_or_stop(*simplified_p, pool);
  if (!sign_of_p) return std::unexpected(sign_of_p.error());
  // The sign is decided on the simplified form, but the condition is stated on p as the law holds
  // it; the one for 1 - p below uses the simplified difference.
  if (*sign_of_p == SignClass::Unknown) out.push_back(SideCondition::positive(p));
  const std::expected<ExprId, ProbError> d = simplified_or_stop(sub(pool.integer_i32(1), p, pool), pool);
  if (!d) return std::unexpected(d.error());
  const std::expected<SignClass, ProbError> sign_of_d = sign_class_or_stop(*d, pool);
  if (!sign_of_d) return std::unexpected(sign_of_d.error());
  if (*sign_of_d == SignClass::Unknown) out.push_back(SideCondition::positive(*d));
  return out;
}

// A strict condition demands difference > 0, a non-strict one only difference ≥ 0, so equal
// interval ends remain allowed.
SideCondition as_side_condition(const ContainmentCondition& c) {
  return c.strict ? SideCondition::positive(c.difference) : SideCondition::in_domain(c.difference, Domain::NonNegative);
}

// Each outcome that P may produce must have positive mass under Q. An undecided p1 counts as
// charging both outcomes, which asks for more rather than less. With p1 = 0 only 1 - p2 > 0
// remains; with p1 = 1 only p2 > 0.
std::expected<std::vector<ContainmentCondition>, ProbError> bernoulli_containment(ExprId p1, ExprId p2,
                                                                                  ExprPool& pool) {
  std::vector<ContainmentCondition> out;
  const ExprId one = pool.integer_i32(1);
  const std::expected<bool, ProbError> never_one = is_zero(p1, pool);
  if (!never_one) return std::unexpected(never_one.error());
  // Outcome 1 has mass p1 under P, so only a p1 proven zero frees Q from giving it mass.
  if (!*never_one) out.push_back({"q(1) > 0", p2, true});
  const std::expected<bool, ProbError> always_one = is_zero(sub(p1, one, pool), pool);
  if (!always_one) return std::unexpected(always_one.error());
  if (!*always_one) out.push_back({"q(0) > 0", sub(one, p2, pool), true});
  return out;
}

// Turns the still undecided containment conditions into order predicates and joins them to Q's own
// constraints, giving the one list that check_expectation_two_laws receives.
std::vector<ExprId> gate_constraints(const Distribution& q, const std::vector<ContainmentCondition>& containment,
                                     ExprPool& pool) {
  std::vector<ExprId> out = q.constraints(pool);
  const ExprId zero = pool.integer_i32(0);
  for (const ContainmentCondition& c : containment)
    out.push_back(c.strict ? pool.gt(c.difference, zero) : pool.ge(c.difference, zero));
  return out;
}

}  // namespace

// Builds the raw expression in nats without simplifying or checking it; entropy and cross_entropy
// do both afterwards. The Bernoulli and Binomial entries do not cover point masses.
std::expected<ExprId, ProbError> entropy_closed_form(const Distribution& law, ExprPool& pool) {
  const ExprId half = pool.rational_i32(1, 2), one = pool.integer_i32(1), two = pool.integer_i32(2);
  switch (law.kind()) {
    // This is 1/2·log(2·π·σ²) + 1/2, about 1.419 for σ = 1. The mean does not appear, because a
    // shift leaves differential entropy unchanged.
    case DistKind::Normal:
      return pool.add({pool.mul({half, log_of(two_pi_sigma_squared(law.param(1), pool), pool)}), half});
    // If X is normal, exp(X) has the entropy of X plus E[X], hence the normal formula with the
    // first parameter added.
    case DistKind::LogNormal:
      return pool.add({law.param(0), pool.mul({half, log_of(two_pi_sigma_squared(law.param(1), pool), pool)}), half});
    // A width below 1 gives a negative value, for instance -log 2 for the interval from 0 to 1/2.
    // That is correct for a differential entropy.
    case DistKind::Uniform: return log_of(sub(law.param(1), law.param(0), pool), pool);
    // The parameter is a rate, so a larger one concentrates the law and lowers the entropy; at
    // rate 1 the value is 1.
    case DistKind::Exponential: return sub(one, log_of(law.param(0), pool), pool);
    // With k = 1 both log Γ(1) and the digamma term vanish, leaving 1 + log θ, which is the
    // exponential entry at rate 1/θ.
    case DistKind::Gamma: {
      const ExprId k = law.param(0), theta = law.param(1);
      return pool.add({k, log_of(theta, pool), log_of(gamma(k, pool), pool),
                       pool.mul({sub(one, k, pool), digamma(k, pool)})});
    }
    // The first term is the log of the Beta function B(a, b) written with gammas. At a = b = 1
    // every term is zero, matching the uniform law on the unit interval.
    case DistKind::Beta: {
      const ExprId a = law.param(0), b = law.param(1), ab = pool.add({a, b});
      return pool.add({log_of(pool.mul({gamma(a, pool), gamma(b, pool), pool.pow(gamma(ab, pool), pool.integer_i32(-1))}), pool),
                       pool.mul({pool.integer_i32(-1), sub(a, one, pool), digamma(a, pool)}),
                       pool.mul({pool.integer_i32(-1), sub(b, one, pool), digamma(b, pool)}),
                       pool.mul({sub(ab, two, pool), digamma(ab, pool)})});
    }
    case DistKind::Bernoulli: return bernoulli_entropy(law.param(0), pool);
    case DistKind::Binomial: {
      const uint32_t n = literal_n(law.param(0), pool);
      // The sum below adds one term for each k from 1 to n - 1, so the cap bounds the size of the
      // expression that is later simplified and evaluated.
      if (n > MAX_BINOMIAL_ENTROPY_N)
        return std::unexpected(ProbError::Unsupported{
            "H(Binomial(n, p)) has no closed form; the identity n·H(Bernoulli(p)) - E[log C(n, k)] leaves a residual "
            "sum of n - 1 terms, and n = " +
            std::to_string(n) + " exceeds MAX_BINOMIAL_ENTROPY_N = " + std::to_string(MAX_BINOMIAL_ENTROPY_N)});
      const ExprId p = law.param(1);
      std::vector<ExprId> terms{pool.mul({law.param(0), bernoulli_entropy(p, pool)})};
      // The terms for k = 0 and k = n are left out because their coefficient is 1 and log 1 = 0.
      // Writing k + 1 <= n instead of k <= n - 1 avoids unsigned wraparound at n = 0. For n = 2
      // the loop adds the single term -2·p·(1-p)·log 2.
      for (uint32_t k = 1; k + 1 <= n; ++k) {
        if (k == n) break;
        const ExprId ce = pool.integer(binomial_coefficient(n, k));
        terms.push_back(pool.mul({pool.integer_i32(-1), ce, pool.pow(p, pool.integer_i64(k)),
                                  pool.pow(sub(one, p, pool), pool.integer_i64(n - k)), log_of(ce, pool)}));
      }
      return pool.add(std::move(terms));
    }
    case DistKind::Poisson:
      return std::unexpected(ProbError::NoClosedForm{
          "the Poisson entropy",
          "a closed form for e^{-λ} Σ_k λ^k log(k!)/k! — the residual sum after λ(1 - log λ) is not an elementary or "
          "standard special function, and only has asymptotic expansions"});
  }
  // Every listed kind returns inside the switch, so this is reached only by a kind value outside
  // the enumeration.
  return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
}

// The family comes from p alone and q is read by position, so the caller must first make sure that
// both laws are of the same kind. The result is in nats and assumes that the support of P lies
// within that of Q.
std::expected<ExprId, ProbError> kl_closed_form(const Distribution& p, const std::vector<ExprId>& q, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1), two = pool.integer_i32(2);
  const std::vector<ExprId>& a = p.params();
  switch (p.kind()) {
    // Both families share the formula because a divergence does not change when both laws go
    // through the same invertible map, here the logarithm. Means 0 and 1 with both σ equal to 1
    // give 0 + (1 + 1)/2 - 1/2 = 1/2.
    case DistKind::Normal:
    case DistKind::LogNormal: {
      const ExprId s1 = a[1], s2 = q[1];
      return pool.add({log_of(div(s2, s1, pool), pool),
                       div(pool.add({pool.pow(s1, two), pool.pow(sub(a[0], q[0], pool), two)}),
                           pool.mul({two, pool.pow(s2, two)}), pool),
                       pool.mul({pool.integer_i32(-1), pool.rational_i32(1, 2)})});
    }
    // This is the log of Q's width over P's. P on (0, 1) and Q on (0, 2) give log 2. Swapped, the
    // formula would give -log 2, a case that support_containment refuses.
    case DistKind::Uniform: return log_of(div(sub(q[1], q[0], pool), sub(a[1], a[0], pool), pool), pool);
    // Rates 1 and 2 give log(1/2) + 2 - 1 = 1 - log 2, about 0.307.
    case DistKind::Exponential:
      return pool.add({log_of(div(a[0], q[0], pool), pool), div(q[0], a[0], pool), pool.integer_i32(-1)});
    // With k1 = k2 = 1 this reduces to log(t2/t1) + t1/t2 - 1, the exponential entry with rates
    // 1/t1 and 1/t2.
    case DistKind::Gamma: {
      const ExprId k1 = a[0], t1 = a[1], k2 = q[0], t2 = q[1];
      return pool.add({pool.mul({sub(k1, k2, pool), digamma(k1, pool)}), pool.mul({k2, log_of(div(t2, t1, pool), pool)}),
                       pool.mul({k1, div(sub(t1, t2, pool), t2, pool)}), log_of(div(gamma(k2, pool), gamma(k1, pool), pool), pool)});
    }
    // The ratio is B(a2, b2)/B(a1, b1). The digamma differences are the means of log X and
    // log(1-X) under P, weighted by how far the exponents of the two densities differ.
    case DistKind::Beta: {
      const ExprId a1 = a[0], b1 = a[1], a2 = q[0], b2 = q[1];
      const ExprId ab1 = pool.add({a1, b1}), ab2 = pool.add({a2, b2}), m1 = pool.integer_i32(-1);
      const ExprId ratio = pool.mul({gamma(a2, pool), gamma(b2, pool), pool.pow(gamma(ab2, pool), m1),
                                     pool.pow(gamma(a1, pool), m1), pool.pow(gamma(b1, pool), m1), gamma(ab1, pool)});
      return pool.add({log_of(ratio, pool), pool.mul({sub(a1, a2, pool), sub(digamma(a1, pool), digamma(ab1, pool), pool)}),
                       pool.mul({sub(b1, b2, pool), sub(digamma(b1, pool), digamma(ab1, pool), pool)})});
    }
    case DistKind::Bernoulli: return bernoulli_kl(a[0], q[0], pool);
    // With equal n the coefficients C(n, k) cancel in the likelihood ratio, leaving n independent
    // Bernoulli divergences. With different n they do not cancel, so the case is refused.
    case DistKind::Binomial: {
      const uint32_t n1 = literal_n(a[0], pool), n2 = literal_n(q[0], pool);
      if (n1 != n2) {
        const std::string s1 = std::to_string(n1), s2 = std::to_string(n2);
        return std::unexpected(ProbError::Unsupported{"D(Binomial(" + s1 + ", p₁) ‖ Binomial(" + s2 +
                                                      ", p₂)) with n₁ ≠ n₂ has no closed form: log(dP/dQ) carries "
                                                      "log(C(" +
                                                      s1 + ",k)/C(" + s2 +
                                                      ",k)), which does not sum in closed form. Equal n gives "
                                                      "n·D(Bernoulli(p₁)‖Bernoulli(p₂))"});
      }
      return pool.mul({a[0], bernoulli_kl(a[1], q[1], pool)});
    }
    // The log(k!) that denies the Poisson entropy a closed form cancels between the two mass
    // functions here. Means 2 and 1 give 2·log 2 + 1 - 2, about 0.386.
    case DistKind::Poisson:
      return pool.add({pool.mul({a[0], log_of(div(a[0], q[0], pool), pool)}), q[0], pool.mul({pool.integer_i32(-1), a[0]})});
  }
  (void)one;
  return std::unexpected(ProbError::Withheld{WithheldReason::NotEvaluable});
}

// No base gives no factor and no conditions, which means nats. A base is refused only when it is
// decided ≤ 0 or decided equal to 1; undecided cases become conditions. Base 2 gives (log 2)^-1
// with no conditions, and a base between 0 and 1 is accepted with a negative factor.
std::expected<std::pair<std::optional<ExprId>, std::vector<SideCondition>>, ProbError> base_factor(
    std::optional<ExprId> base, ExprPool& pool) {
  std::pair<std::optional<ExprId>, std::vector<SideCondition>> out;
  if (!base) return out;
  const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(*base, pool);
  if (!sign_of_s) return std::unexpected(sign_of_s.error());
  const SignClass s = *sign_of_s;
  if (s == SignClass::Negative || s == SignClass::Zero)
    return std::unexpected(ProbError::InvalidParameter{"base", "> 0"});
  if (s == SignClass::Unknown) out.second.push_back(SideCondition::positive(*base));
  // The difference from 1 is simplified because its sign decides whether log(base) could be zero,
  // in which case the inverse taken below would not exist.
  const std::expected<ExprId, ProbError> simplified_d = simplified_or_stop(sub(*base, pool.integer_i32(1), pool), pool);
  if (!simplified_d) return std::unexpected(simplified_d.error());
  const ExprId d = *simplified_d;
  const std::expected<SignClass, ProbError> sign_of_sd = sign_class_or_stop(d, pool);
  if (!sign_of_sd) return std::unexpected(sign_of_sd.error());
  const SignClass sd = *sign_of_sd;
  if (sd == SignClass::Zero)
    return std::unexpected(ProbError::InvalidParameter{"base", "≠ 1 (log 1 = 0, so there is no such unit)"});
  if (sd == SignClass::Unknown) out.second.push_back(SideCondition::non_zero(d));
  out.first = pool.pow(log_of(*base, pool), pool.integer_i32(-1));
  return out;
}

// Degenerate here means p decided 0 or 1, or a Binomial with no trials. A symbolic p yields false,
// and entropy_hypotheses then records the conditions that exclude both ends.
std::expected<bool, ProbError> is_point_mass(const Distribution& law, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  ExprId p;
  switch (law.kind()) {
    case DistKind::Bernoulli: p = law.param(0); break;
    case DistKind::Binomial:
      // With zero trials the outcome is 0 whatever p is, so p need not be looked at.
      if (literal_n(law.param(0), pool) == 0) return true;
      p = law.param(1);
      break;
    default: return false;
  }
  const std::expected<bool, ProbError> never = is_zero(p, pool);
  // One return serves two cases: a budget stop is passed on as the error, and a p decided zero is
  // passed on as true.
  if (!never || *never) return never;
  return is_zero(sub(p, one, pool), pool);
}

// Only families whose support or charged outcomes depend on parameters produce candidates; the
// others share one support within the family. A candidate that is decided true is dropped, one
// decided false ends the query, and an undecided one is returned with its simplified difference.
std::expected<std::vector<ContainmentCondition>, ProbError> support_containment(const Distribution& p,
                                                                                const Distribution& q, ExprPool& pool) {
  // Identical parameter ids mean the same law within one family, so even symbolic parameters need
  // no conditions here. This relies on the caller having compared the kinds.
  if (p.params() == q.params()) return std::vector<ContainmentCondition>{};
  std::vector<ContainmentCondition> candidates;
  switch (p.kind()) {
    // Equal endpoints are fine for an interval, so both tests are non-strict. For P on (0, 2) and
    // Q on (0, 1) the differences are 0 and -1: the first holds, the second fails.
    case DistKind::Uniform:
      candidates.push_back({"a₁ ≥ a₂", sub(p.param(0), q.param(0), pool), false});
      candidates.push_back({"b₁ ≤ b₂", sub(q.param(1), p.param(1), pool), false});
      break;
    case DistKind::Bernoulli: {
      auto b = bernoulli_containment(p.param(0), q.param(0), pool);
      if (!b) return std::unexpected(b.error());
      candidates = std::move(*b);
      break;
    }
    case DistKind::Binomial:
      if (literal_n(q.param(0), pool) < literal_n(p.param(0), pool)) {
        // The constant -1 is decided negative, so the loop below refuses it through the same path
        // as any other failed containment.
        candidates.push_back({"{0…n₁} ⊆ {0…n₂}", pool.integer_i32(-1), true});
      } else {
        auto b = bernoulli_containment(p.param(1), q.param(1), pool);
        if (!b) return std::unexpected(b.error());
        candidates = std::move(*b);
      }
      break;
    default: break;
  }
  std::vector<ContainmentCondition> kept;
  for (ContainmentCondition c : candidates) {
    const std::expected<ExprId, ProbError> difference = simplified_or_stop(c.difference, pool);
    if (!difference) return std::unexpected(difference.error());
    c.difference = *difference;
    const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(c.difference, pool);
    if (!sign_of_s) return std::unexpected(sign_of_s.error());
    const SignClass s = *sign_of_s;
    // A zero difference fails only a strict condition. Bernoulli laws with p1 = 1/2 and p2 = 0
    // fail this way, since Q gives outcome 1 no mass.
    const bool fails = s == SignClass::Negative || (s == SignClass::Zero && c.strict);
    if (fails)
      return std::unexpected(ProbError::DoesNotExist{
          "D(P‖Q) = +∞: P charges a set Q gives probability zero (" + std::string(c.label) +
          " fails), so log(dP/dQ) is +∞ on a set of positive P-measure. The same-family closed form is derived under "
          "the containment hypothesis and returns a finite — often negative — number when it is substituted through "
          "regardless, which no divergence is"});
    if (s == SignClass::Unknown) kept.push_back(c);
  }
  return kept;
}

// The table value is simplified, then checked against the expectation of -log density under the
// law, and only then wrapped into steps. A law without a table entry is refused before the base is
// examined, and a failed check returns the error instead of a value.
std::expected<ProbResult, ProbError> entropy(const Distribution& law, std::optional<ExprId> base, ExprPool& pool) {
  auto h = entropy_closed_form(law, pool);
  if (!h) return std::unexpected(h.error());
  auto bf = base_factor(base, pool);
  if (!bf) return std::unexpected(bf.error());
  const auto& [factor, base_conditions] = *bf;
  const std::string_view rule = law.discrete() ? "prob_shannon_entropy" : "prob_differential_entropy";
  const std::expected<bool, ProbError> point_mass = is_point_mass(law, pool);
  if (!point_mass) return std::unexpected(point_mass.error());
  // The table expression holds log 0 when p is 0 or 1, so the exact 0 is returned before anything
  // is simplified or sent to the gate.
  if (*point_mass) {
    const ExprId zero = pool.integer_i32(0);
    return finish_query({{"prob_entropy_of_a_point_mass_is_zero", zero, zero, {}}}, zero);
  }
  const std::expected<ExprId, ProbError> simplified_value = simplified_or_stop(apply_base(*h, factor, pool), pool);
  if (!simplified_value) return std::unexpected(simplified_value.error());
  const ExprId value = *simplified_value;
  // The variable of integration must not occur in a parameter; otherwise that parameter would be
  // integrated over as well.
  const ExprId u = fresh_variable(law.params(), pool);
  const ExprId density = law.pdf(u, pool);
  const ExprId integrand = pool.mul({apply_base(build::neg(log_of(density, pool), pool), factor, pool), density});
  auto r = verify::check_expectation(value, integrand, u, law, {}, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<RewriteStep> steps{{rule, u, value, {}}};
  std::expected<std::vector<SideCondition>, ProbError> hypotheses = entropy_hypotheses(law, pool);
  if (!hypotheses) return std::unexpected(hypotheses.error());
  std::vector<SideCondition> hyp = std::move(*hypotheses);
  hyp.insert(hyp.end(), base_conditions.begin(), base_conditions.end());
  // This step maps the value to itself and exists only to carry the conditions, so it is left out
  // when there are none.
  if (!hyp.empty()) steps.push_back({"prob_entropy_hypotheses", value, value, std::move(hyp)});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, law, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), value);
}

// The table formula stays finite even where the divergence is infinite, so containment is settled
// before the value is simplified and checked. The conditions then collect the undecided
// containments, Q's undecided constraints and those of the base.
std::expected<ProbResult, ProbError> kl_divergence(const Distribution& p, const Distribution& q,
                                                   std::optional<ExprId> base, ExprPool& pool) {
  // This must precede the table lookup, which reads q's parameters by the positions of p's family.
  if (p.kind() != q.kind())
    return std::unexpected(ProbError::Unsupported{
        "D(" + std::string(kind_name(p.kind())) + " ‖ " + std::string(kind_name(q.kind())) +
        ") is a cross-family divergence; this table carries the same-family closed forms only. ∫p log(p/q) between "
        "different families generally has no elementary value, and the nearest same-family formula is not it"});
  auto d = kl_closed_form(p, q.params(), pool);
  if (!d) return std::unexpected(d.error());
  auto bf = base_factor(base, pool);
  if (!bf) return std::unexpected(bf.error());
  const auto& [factor, base_conditions] = *bf;
  auto containment = support_containment(p, q, pool);
  if (!containment) return std::unexpected(containment.error());
  const std::expected<ExprId, ProbError> simplified_value = simplified_or_stop(apply_base(*d, factor, pool), pool);
  if (!simplified_value) return std::unexpected(simplified_value.error());
  const ExprId value = *simplified_value;
  // The integrand contains both densities, so the variable has to avoid the parameters of both
  // laws.
  std::vector<ExprId> avoid = p.params();
  avoid.insert(avoid.end(), q.params().begin(), q.params().end());
  const ExprId z = fresh_variable(avoid, pool);
  const ExprId pz = p.pdf(z, pool);
  const ExprId integrand = pool.mul({apply_base(log_of(div(pz, q.pdf(z, pool), pool), pool), factor, pool), pz});
  auto r = verify::check_expectation_two_laws(value, integrand, z, p, q, gate_constraints(q, *containment, pool), pool);
  if (!r) return std::unexpected(r.error());
  std::vector<SideCondition> hyp;
  for (const ContainmentCondition& c : *containment) hyp.push_back(as_side_condition(c));
  // The closing verified_step is given only P, so Q's undecided constraints have to be collected
  // here. They can repeat a containment condition, hence append_unique.
  for (ExprId c : q.constraints(pool)) {
    std::expected<std::optional<SideCondition>, ProbError> sc = constraint_side_condition(c, pool);
    if (!sc) return std::unexpected(sc.error());
    if (*sc) append_unique(hyp, **sc);
  }
  for (const SideCondition& c : base_conditions) append_unique(hyp, c);
  std::vector<RewriteStep> steps{{"prob_kl_divergence", value, value, {}}};
  if (!hyp.empty()) steps.push_back({"prob_kl_support_containment_and_parameters", value, value, std::move(hyp)});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, p, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), value);
}

// Uses H(P, Q) = H(P) + D(P‖Q), so both tables must have an entry and the containment rules of the
// divergence apply unchanged.
std::expected<ProbResult, ProbError> cross_entropy(const Distribution& p, const Distribution& q,
                                                   std::optional<ExprId> base, ExprPool& pool) {
  if (p.kind() != q.kind())
    return std::unexpected(ProbError::Unsupported{"H(" + std::string(kind_name(p.kind())) + ", " +
                                                  std::string(kind_name(q.kind())) +
                                                  ") is a cross-family cross-entropy; this table carries the "
                                                  "same-family closed forms only"});
  // A Poisson pair stops here: its divergence has a closed form but its entropy does not.
  auto h = entropy_closed_form(p, pool);
  if (!h) return std::unexpected(h.error());
  auto d = kl_closed_form(p, q.params(), pool);
  if (!d) return std::unexpected(d.error());
  auto bf = base_factor(base, pool);
  if (!bf) return std::unexpected(bf.error());
  const auto& [factor, base_conditions] = *bf;
  auto containment = support_containment(p, q, pool);
  if (!containment) return std::unexpected(containment.error());
  const std::expected<bool, ProbError> point_mass = is_point_mass(p, pool);
  if (!point_mass) return std::unexpected(point_mass.error());
  // A point mass has entropy 0, so the cross entropy equals the divergence; for P certain of
  // outcome 1 and Q with p = 1/4 both are log 4. The answer then carries the divergence's rule
  // names.
  if (*point_mass) return kl_divergence(p, q, base, pool);
  const std::expected<ExprId, ProbError> simplified_value =
      simplified_or_stop(apply_base(pool.add({*h, *d}), factor, pool), pool);
  if (!simplified_value) return std::unexpected(simplified_value.error());
  const ExprId value = *simplified_value;
  std::vector<ExprId> avoid = p.params();
  avoid.insert(avoid.end(), q.params().begin(), q.params().end());
  const ExprId z = fresh_variable(avoid, pool);
  // The integrand is the direct definition, -log q weighted by p, not the sum used for the value.
  // The gate therefore tests the entropy entry, the divergence entry and the identity joining them
  // together.
  const ExprId integrand =
      pool.mul({apply_base(build::neg(log_of(q.pdf(z, pool), pool), pool), factor, pool), p.pdf(z, pool)});
  auto r = verify::check_expectation_two_laws(value, integrand, z, p, q, gate_constraints(q, *containment, pool), pool);
  if (!r) return std::unexpected(r.error());
  std::vector<SideCondition> hyp;
  for (const ContainmentCondition& c : *containment) hyp.push_back(as_side_condition(c));
  // The entropy part brings log p and log(1-p) of P into the value, so P's own strict bounds are
  // added to the containment conditions.
  const std::expected<std::vector<SideCondition>, ProbError> hypotheses = entropy_hypotheses(p, pool);
  if (!hypotheses) return std::unexpected(hypotheses.error());
  for (const SideCondition& c : *hypotheses) append_unique(hyp, c);
  for (ExprId c : q.constraints(pool)) {
    std::expected<std::optional<SideCondition>, ProbError> sc = constraint_side_condition(c, pool);
    if (!sc) return std::unexpected(sc.error());
    if (*sc) append_unique(hyp, **sc);
  }
  for (const SideCondition& c : base_conditions) append_unique(hyp, c);
  std::vector<RewriteStep> steps{{"prob_cross_entropy_is_entropy_plus_divergence", value, value, {}}};
  if (!hyp.empty()) steps.push_back({"prob_cross_entropy_hypotheses", value, value, std::move(hyp)});
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, p, pool);
  if (!verified) return std::unexpected(verified.error());
  steps.push_back(std::move(*verified));
  return finish_query(std::move(steps), value);
}

// Independence is the caller's assumption and is not tested. The value is then exactly 0 for laws
// of any two families, so no gate runs, yet an invalid base is still refused and undecided
// constraints of the base and both laws still travel with the answer.
std::expected<ProbResult, ProbError> mutual_information_independent(const Distribution& x, const Distribution& y,
                                                                    std::optional<ExprId> base, ExprPool& pool) {
  auto bf = base_factor(base, pool);
  if (!bf) return std::unexpected(bf.error());
  std::vector<SideCondition> conditions = bf->second;
  // The loop goes over pointers because an initializer list cannot hold references, and listing
  // the laws by value would copy them.
  for (const Distribution* law : {&x, &y})
    for (ExprId c : law->constraints(pool)) {
      std::expected<std::optional<SideCondition>, ProbError> sc = constraint_side_condition(c, pool);
      if (!sc) return std::unexpected(sc.error());
      if (*sc) append_unique(conditions, **sc);
    }
  const ExprId zero = pool.integer_i32(0);
  return finish_query({{"prob_mutual_information_under_assumed_independence", zero, zero, std::move(conditions)}},
                      zero);
}

}  // namespace tessaryn::prob::entropy

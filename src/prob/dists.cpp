// The nine laws: constructors with their parameter checks, constraints,
// supports, densities and standard forms; sign test and fresh variables.
#include "prob/dists.h"

#include <gmp.h>

#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/binomial.h"
#include "kernel/walk.h"
#include "prob/verify.h"
#include "simplify/engine.h"

namespace tessaryn::prob {

// Builds probability laws as expressions in a pool, and refuses parameters whose constraint is
// decidably broken. The factories test signs through sign_class_or_stop, which tries exact
// rational arithmetic first and a numeric ball second. An undecided sign is accepted;
// constraints() states the requirement as predicates, and constraint_side_condition turns an
// undecided comparison into a side condition. The density, support and standard form read
// parameters by position, so the order a factory stores them in must match those readers. A budget
// stop during a check comes back as an error, not as an undecided sign.
std::string_view kind_name(DistKind k) noexcept {
  switch (k) {
    case DistKind::Normal: return "Normal";
    case DistKind::LogNormal: return "LogNormal";
    case DistKind::Uniform: return "Uniform";
    case DistKind::Exponential: return "Exponential";
    case DistKind::Gamma: return "Gamma";
    case DistKind::Beta: return "Beta";
    case DistKind::Bernoulli: return "Bernoulli";
    case DistKind::Binomial: return "Binomial";
    case DistKind::Poisson: return "Poisson";
  }
  // Reached only by a value outside the cases above; the switch has no default label.
  return "?";
}

std::string_view Support::name() const noexcept {
  switch (tag) {
    case Tag::Real: return "real";
    case Tag::Positive: return "positive";
    case Tag::Interval: return "interval";
    case Tag::IntegersUpTo: return "integers_up_to";
    case Tag::NonNegativeIntegers: return "non_negative_integers";
  }
  return "?";
}

// --- utilities ----------------------------------------------------------------------

namespace {

// The exact value of an expression built from numbers by sums, products
// and integer powers (small exponents only); nothing for anything else.
std::optional<Rational> exact_value(ExprId e, const ExprPool& pool, int depth) {
  // Bounds the recursion. A deeper expression is not an error: sign_class_or_stop then falls back
  // to the ball.
  if (depth > 64) return std::nullopt;
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case Kind::Integer: return Rational(n.integer());
    case Kind::Rational: return n.rational();
    case Kind::Add:
    case Kind::Mul: {
      const bool add = n.kind() == Kind::Add;
      // The accumulator starts at the neutral element, so an empty sum is 0 and an empty product
      // is 1.
      Rational acc(add ? 0 : 1, 1);
      for (ExprId a : n.args()) {
        std::optional<Rational> v = exact_value(a, pool, depth + 1);
        // One operand without an exact value spoils the whole node, so a product with a symbol in
        // it is refused even when another factor is 0.
        if (!v) return std::nullopt;
        if (add)
          mpq_add(acc.get(), acc.get(), v->get());
        else
          mpq_mul(acc.get(), acc.get(), v->get());
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& x = pool.node(n.exp());
      // The exponent must itself be an integer node; one written as a sum, such as 1 + 1, is not
      // evaluated here.
      if (x.kind() != Kind::Integer || !x.integer().fits_i64()) return std::nullopt;
      const int64_t k = x.integer().to_i64();
      // Bounds the multiplication loop below, and makes negating k there free of overflow.
      if (k > 64 || k < -64) return std::nullopt;
      std::optional<Rational> b = exact_value(n.base(), pool, depth + 1);
      if (!b) return std::nullopt;
      // Zero to a negative power has no value, and mpq_inv below would divide by zero.
      if (k < 0 && mpq_sgn(b->get()) == 0) return std::nullopt;
      Rational r(1, 1);
      // Multiplies |k| times and inverts afterwards: (2/3)^-2 becomes 4/9, then 9/4. With k = 0
      // the loop does not run and the result is 1, for a zero base too.
      for (int64_t i = 0; i < (k < 0 ? -k : k); ++i) mpq_mul(r.get(), r.get(), b->get());
      if (k < 0) mpq_inv(r.get(), r.get());
      return r;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Unknown is an answer, not a failure; the error branch is taken only when the ball evaluation
// reports a budget stop. Callers therefore have to handle both.
std::expected<SignClass, ProbError> sign_class_or_stop(ExprId e, const ExprPool& pool) {
  // A rational expression is decided exactly: a ball of 1 - 1 carries the
  // padding of its operations and would straddle 0.
  if (std::optional<Rational> q = exact_value(e, pool, 0)) {
    const int s = mpq_sgn(q->get());
    return s > 0 ? SignClass::Positive : s < 0 ? SignClass::Negative : SignClass::Zero;
  }
  // Two layers of result: an outer failure is a budget stop and is passed up, while an empty inner
  // optional only means that no ball was obtained, which leaves the sign Unknown.
  const std::expected<std::optional<ArbBall>, budget::BudgetError> checked = verify::checked_ball(e, {}, pool);
  if (!checked) return std::unexpected(ProbError(checked.error()));
  const std::optional<ArbBall>& b = *checked;
  if (!b) return SignClass::Unknown;
  // Zero needs a ball of radius 0 centred on 0. The strict tests below would class such a ball as
  // Unknown.
  if (b->rad().is_zero() && b->mid().is_zero()) return SignClass::Zero;
  // The whole ball must lie on one side of 0: [0.2, 0.4] is Positive, [-0.1, 0.3] stays Unknown. A
  // NaN bound proves nothing and is skipped.
  const Float lo = b->lower();
  if (!lo.is_nan() && mpfr_sgn(lo.get()) > 0) return SignClass::Positive;
  const Float hi = b->upper();
  if (!hi.is_nan() && mpfr_sgn(hi.get()) < 0) return SignClass::Negative;
  return SignClass::Unknown;
}

// Tries _prob_z, _prob_z1, _prob_z2 and so on until one is not free in any expression of the list.
// The name is only fresh relative to that list, so two calls with the same list can return the
// same symbol; a caller needing two distinct variables must add the first to the list for the
// second.
ExprId fresh_variable(const std::vector<ExprId>& avoid, ExprPool& pool) {
  for (uint64_t i = 0;; ++i) {
    const std::string name = i == 0 ? std::string("_prob_z") : "_prob_z" + std::to_string(i);
    const ExprId s = pool.symbol(name, Domain::Real);
    bool used = false;
    for (ExprId a : avoid)
      if (pool.contains_free(a, s)) {
        used = true;
        break;
      }
    if (!used) return s;
  }
}

// Checks both lists together, since a name free of one may still occur in the other.
ExprId fresh_variable_avoiding(const std::vector<ExprId>& params, const std::vector<ExprId>& extra, ExprPool& pool) {
  std::vector<ExprId> all = params;
  all.insert(all.end(), extra.begin(), extra.end());
  return fresh_variable(all, pool);
}

// Compares node ids, not mathematical value, so an equal expression written differently is not
// found. A walk that was stopped is reported as an error, because answering false would claim an
// absence that was not established.
std::expected<bool, budget::BudgetError> contains(ExprId e, ExprId target, const ExprPool& pool) {
  const auto found =
      walk::find_node(e, pool, [&](ExprId id, const ExprData&) { return id == target; }, walk::ArithmeticChildren{});
  if (found == walk::Search::kStopped) return std::unexpected(*found.stop());
  return found == walk::Search::kFound;
}

// Writes a - b as a + (-1)·b, a shape exact_value can evaluate: for 5 and 2 it yields 5 + (-1)·2 =
// 3.
ExprId sub(ExprId a, ExprId b, ExprPool& pool) { return pool.add({a, pool.mul({pool.integer_i32(-1), b})}); }

// Writes a / b as a·b^(-1). No test for b = 0 is made here, so the divisor is the caller's
// concern.
ExprId div(ExprId a, ExprId b, ExprPool& pool) { return pool.mul({a, pool.pow(b, pool.integer_i32(-1))}); }

// Builds exp(-u²/2)·(2π)^(-1/2), the density shared by the normal and log-normal standard forms.
ExprId standard_normal_density(ExprId u, ExprPool& pool) {
  const ExprId two = pool.integer_i32(2);
  const ExprId expo = pool.mul({pool.rational_i32(-1, 2), pool.pow(u, two)});
  const ExprId norm = pool.func("sqrt", {pool.mul({two, pool.pi()})});
  return pool.mul({pool.func("exp", {expo}), pool.pow(norm, pool.integer_i32(-1))});
}

// Refuses only what is proven outside [0, 1]. The ends 0 and 1 pass, and so does a symbol of
// unknown sign.
std::expected<void, ProbError> check_probability(ExprId e, std::string_view name, const ExprPool& pool) {
  const std::expected<SignClass, ProbError> sign_of_p = sign_class_or_stop(e, pool);
  if (!sign_of_p) return std::unexpected(sign_of_p.error());
  if (*sign_of_p == SignClass::Negative)
    return std::unexpected(ProbError::InvalidParameter{std::string(name), "0 ≤ p ≤ 1"});
  ExprPool& mp = const_cast<ExprPool&>(pool);
  // The upper bound is tested as the sign of p - 1: for p = 3/2 the difference is 1/2, Positive,
  // hence refused; for p = 1 it is Zero and accepted.
  const std::expected<SignClass, ProbError> sign_above_one = sign_class_or_stop(sub(e, mp.integer_i32(1), mp), pool);
  if (!sign_above_one) return std::unexpected(sign_above_one.error());
  if (*sign_above_one == SignClass::Positive)
    return std::unexpected(ProbError::InvalidParameter{std::string(name), "0 ≤ p ≤ 1"});
  return {};
}

namespace {

// Reads a literal integer in 0..4294967295; symbols, fractions and unevaluated sums give nothing.
std::optional<uint32_t> literal_u32(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Integer) return std::nullopt;
  const Integer& v = n.integer();
  // The sign is tested first because the GMP size and conversion calls ignore it. 4294967295 takes
  // 32 bits and passes, 4294967296 takes 33 and does not, so the cast below loses nothing.
  if (v.sign() < 0 || mpz_sizeinbase(v.get(), 2) > 32) return std::nullopt;
  return static_cast<uint32_t>(mpz_get_ui(v.get()));
}

}  // namespace

std::expected<void, ProbError> check_literal_count(ExprId e, std::string_view name, const ExprPool& pool) {
  if (literal_u32(e, pool)) return {};
  // A literal count past 32 bits is a non-negative integer all the same: the
  // constraint it violates is the bound on the support's size.
  const ExprData& n = pool.node(e);
  // Zero was already accepted above, so a positive integer here can only be one that is too large.
  // A negative number, a fraction or a symbol gets the other text.
  if (n.kind() == Kind::Integer && n.integer().sign() > 0)
    return std::unexpected(
        ProbError::InvalidParameter{std::string(name), "a literal non-negative integer of at most 4294967295"});
  return std::unexpected(ProbError::InvalidParameter{std::string(name), "a literal non-negative integer"});
}

// Gives nothing for anything but a two-sided <, ≤, > or ≥, and nothing once the sign is decided,
// whichever way. An empty result therefore does not prove that the constraint holds; decidable
// violations are refused by the factories.
std::expected<std::optional<SideCondition>, ProbError> constraint_side_condition(ExprId pred, ExprPool& pool) {
  const ExprData n = pool.get(pred);
  if (n.kind() != Kind::Predicate || n.args().size() != 2) return std::nullopt;
  const PredicateKind k = n.predicate_kind();
  // Each comparison is turned into a difference d that must be positive (strict) or non-negative:
  // x < y gives d = y - x, x ≥ y gives d = x - y.
  ExprId d;
  bool strict;
  switch (k) {
    case PredicateKind::Lt: d = sub(n.args()[1], n.args()[0], pool); strict = true; break;
    case PredicateKind::Le: d = sub(n.args()[1], n.args()[0], pool); strict = false; break;
    case PredicateKind::Gt: d = sub(n.args()[0], n.args()[1], pool); strict = true; break;
    case PredicateKind::Ge: d = sub(n.args()[0], n.args()[1], pool); strict = false; break;
    default: return std::nullopt;
  }
  // The simplified difference serves twice: its sign is tested, and it is the expression the side
  // condition carries.
  const std::expected<ExprId, ProbError> simplified_d = simplified_or_stop(d, pool);
  if (!simplified_d) return std::unexpected(simplified_d.error());
  d = *simplified_d;
  const std::expected<SignClass, ProbError> sign_of_d = sign_class_or_stop(d, pool);
  if (!sign_of_d) return std::unexpected(sign_of_d.error());
  if (*sign_of_d != SignClass::Unknown) return std::nullopt;
  return strict ? SideCondition::positive(d) : SideCondition::in_domain(d, Domain::NonNegative);
}

// --- constructors ---------------------------------------------------------------------

namespace {

// Refused when the sign is decidably negative or zero.
std::expected<void, ProbError> check_positive(ExprId e, std::string_view name, std::string_view text,
                                              const ExprPool& pool) {
  const std::expected<SignClass, ProbError> sign_of_s = sign_class_or_stop(e, pool);
  if (!sign_of_s) return std::unexpected(sign_of_s.error());
  const SignClass s = *sign_of_s;
  // Unknown passes, so a symbolic sigma is accepted here and its requirement stays visible through
  // constraints().
  if (s == SignClass::Negative || s == SignClass::Zero)
    return std::unexpected(ProbError::InvalidParameter{std::string(name), std::string(text)});
  return {};
}

}  // namespace

// Indices follow the order in which the factory stored the parameters; one past the end is a
// programming error and panics.
ExprId Distribution::param(std::size_t i) const {
  if (i >= params_.size()) panic("prob: the law has no parameter " + std::to_string(i));
  return params_[i];
}

// Decides whether pdf is a probability mass at integers or a density, and makes standard_form
// decline.
bool Distribution::discrete() const noexcept {
  return kind_ == DistKind::Bernoulli || kind_ == DistKind::Binomial || kind_ == DistKind::Poisson;
}

// Only sigma is checked; mu may be any expression, as no constraint is stated for it.
std::expected<Distribution, ProbError> Distribution::normal(ExprId mu, ExprId sigma, ExprPool& pool) {
  if (auto r = check_positive(sigma, "sigma", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Normal, {mu, sigma});
}

std::expected<Distribution, ProbError> Distribution::log_normal(ExprId mu, ExprId sigma, ExprPool& pool) {
  if (auto r = check_positive(sigma, "sigma", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::LogNormal, {mu, sigma});
}

std::expected<Distribution, ProbError> Distribution::uniform(ExprId a, ExprId b, ExprPool& pool) {
  // The condition a < b is tested as b - a > 0 and reported against b. Equal ends give Zero and
  // are refused, which keeps 1/(b - a) in the density meaningful.
  if (auto r = check_positive(sub(b, a, pool), "b", "a < b", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Uniform, {a, b});
}

std::expected<Distribution, ProbError> Distribution::exponential(ExprId lambda, ExprPool& pool) {
  if (auto r = check_positive(lambda, "lambda", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Exponential, {lambda});
}

std::expected<Distribution, ProbError> Distribution::gamma(ExprId k, ExprId theta, ExprPool& pool) {
  // Checks run in parameter order and stop at the first failure, so only one bad parameter is
  // reported.
  if (auto r = check_positive(k, "k", "> 0", pool); !r) return std::unexpected(r.error());
  if (auto r = check_positive(theta, "theta", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Gamma, {k, theta});
}

std::expected<Distribution, ProbError> Distribution::beta(ExprId alpha, ExprId beta, ExprPool& pool) {
  if (auto r = check_positive(alpha, "alpha", "> 0", pool); !r) return std::unexpected(r.error());
  if (auto r = check_positive(beta, "beta", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Beta, {alpha, beta});
}

std::expected<Distribution, ProbError> Distribution::bernoulli(ExprId p, ExprPool& pool) {
  if (auto r = check_probability(p, "p", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Bernoulli, {p});
}

std::expected<Distribution, ProbError> Distribution::binomial(ExprId n, ExprId p, ExprPool& pool) {
  // Unlike the other parameters, n cannot be symbolic: support() has to store it as a plain
  // number.
  if (auto r = check_literal_count(n, "n", pool); !r) return std::unexpected(r.error());
  if (auto r = check_probability(p, "p", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Binomial, {n, p});
}

std::expected<Distribution, ProbError> Distribution::poisson(ExprId lambda, ExprPool& pool) {
  if (auto r = check_positive(lambda, "lambda", "> 0", pool); !r) return std::unexpected(r.error());
  return Distribution(DistKind::Poisson, {lambda});
}

// --- constraints, support, density ------------------------------------------------------

std::vector<ExprId> Distribution::constraints(ExprPool& pool) const {
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1);
  // Must agree with the checks in the factories, with the strict or non-strict comparison
  // matching: Uniform needs a < b, while a probability may equal 0 or 1.
  switch (kind_) {
    case DistKind::Normal:
    case DistKind::LogNormal: return {pool.gt(param(1), zero)};
    case DistKind::Uniform: return {pool.lt(param(0), param(1))};
    case DistKind::Exponential:
    case DistKind::Poisson: return {pool.gt(param(0), zero)};
    case DistKind::Gamma:
    case DistKind::Beta: return {pool.gt(param(0), zero), pool.gt(param(1), zero)};
    case DistKind::Bernoulli: return {pool.ge(param(0), zero), pool.le(param(0), one)};
    case DistKind::Binomial: return {pool.ge(param(0), zero), pool.ge(param(1), zero), pool.le(param(1), one)};
  }
  return {};
}

Support Distribution::support(ExprPool& pool) const {
  // Only the fields belonging to the chosen tag are set: lo and hi for Interval, n for
  // IntegersUpTo. The others keep their defaults and should not be read.
  Support s;
  switch (kind_) {
    case DistKind::Normal: s.tag = Support::Tag::Real; break;
    case DistKind::LogNormal:
    case DistKind::Exponential:
    case DistKind::Gamma: s.tag = Support::Tag::Positive; break;
    case DistKind::Uniform:
      s.tag = Support::Tag::Interval;
      s.lo = param(0);
      s.hi = param(1);
      break;
    case DistKind::Beta:
      s.tag = Support::Tag::Interval;
      s.lo = pool.integer_i32(0);
      s.hi = pool.integer_i32(1);
      break;
    case DistKind::Bernoulli:
      s.tag = Support::Tag::IntegersUpTo;
      s.n = 1;
      break;
    case DistKind::Binomial:
      s.tag = Support::Tag::IntegersUpTo;
      // A law built by binomial() has a literal n that fits, so the fallback 0 is not used for it.
      s.n = literal_u32(param(0), pool).value_or(0);
      break;
    case DistKind::Poisson: s.tag = Support::Tag::NonNegativeIntegers; break;
  }
  return s;
}

namespace {

// The exact coefficient C(n, k) is built when its size (at most
// min(k, n - k)·log2(n) bits) is small, or when the budget admits it;
// otherwise the Γ quotient stands for it.
std::optional<ExprId> exact_binomial(uint32_t n, uint32_t k, ExprPool& pool) {
  // Must precede the subtraction n - k, which would wrap around for unsigned values when k > n.
  if (k > n) return pool.integer_i32(0);
  const uint64_t m = std::min<uint64_t>(k, n - k);
  // The clz term is the bit length of n; the | 1 is there because clz of 0 is undefined. For n =
  // 10, k = 3 this gives 3·4 + 1 = 13 bits, enough for C(10, 3) = 120.
  const uint64_t bits = m * (64 - static_cast<uint64_t>(__builtin_clzll(uint64_t{n} | 1))) + 1;
  constexpr uint64_t kFreeBits = uint64_t{1} << 16, kMaxBits = uint64_t{1} << 24;
  // Up to 65536 bits the coefficient is built without asking, up to 16777216 the budget decides,
  // and beyond that it is not built. For n = 1000000, k = 5000 the estimate is 5000·20 + 1 =
  // 100001 bits, so the budget is asked. A refusal is not an error: pdf then uses the Γ form.
  if (bits > kMaxBits) return std::nullopt;
  if (bits > kFreeBits && !budget::check_bit_alloc(bits, 1)) return std::nullopt;
  return pool.integer(binomial_coefficient(n, k));
}

}  // namespace

// Returns the bare formula and does not cut it to 0 outside the support: Uniform on [2, 5] gives
// 1/3 whatever x is. The caller has to restrict x to support().
ExprId Distribution::pdf(ExprId x, ExprPool& pool) const {
  const ExprId m1 = pool.integer_i32(-1), one = pool.integer_i32(1), two = pool.integer_i32(2);
  auto sqrt_two_pi = [&] { return pool.func("sqrt", {pool.mul({two, pool.pi()})}); };
  auto gauss = [&](ExprId z, ExprId mu, ExprId sigma) {
    // exp(-(z - mu)^2 / (2·sigma^2))
    const ExprId num = pool.pow(sub(z, mu, pool), two);
    const ExprId den = pool.mul({two, pool.pow(sigma, two)});
    return pool.func("exp", {pool.mul({m1, div(num, den, pool)})});
  };
  switch (kind_) {
    case DistKind::Normal:
      return div(gauss(x, param(0), param(1)), pool.mul({param(1), sqrt_two_pi()}), pool);
    case DistKind::LogNormal:
      // The normal formula at log x, with the extra x in the denominator coming from the
      // derivative of log x.
      return div(gauss(pool.func("log", {x}), param(0), param(1)), pool.mul({x, param(1), sqrt_two_pi()}), pool);
    case DistKind::Uniform: return pool.pow(sub(param(1), param(0), pool), m1);
    case DistKind::Exponential: return pool.mul({param(0), pool.func("exp", {pool.mul({m1, param(0), x})})});
    // Here theta is a scale, whereas lambda in Exponential is a rate: k = 1 reduces this to
    // exp(-x/theta)/theta, the exponential law with lambda = 1/theta.
    case DistKind::Gamma: {
      const ExprId k = param(0), theta = param(1);
      const ExprId num = pool.mul({pool.pow(x, sub(k, one, pool)), pool.func("exp", {pool.mul({m1, div(x, theta, pool)})})});
      return div(num, pool.mul({pool.func("gamma", {k}), pool.pow(theta, k)}), pool);
    }
    case DistKind::Beta: {
      const ExprId a = param(0), b = param(1);
      // The constant that makes the integral over [0, 1] equal 1: for a = 2, b = 1 it is
      // Γ(3)/(Γ(2)Γ(1)) = 2, so the density is 2x.
      const ExprId norm = div(pool.func("gamma", {pool.add({a, b})}),
                              pool.mul({pool.func("gamma", {a}), pool.func("gamma", {b})}), pool);
      return pool.mul({norm, pool.pow(x, sub(a, one, pool)), pool.pow(sub(one, x, pool), sub(b, one, pool))});
    }
    case DistKind::Bernoulli: {
      const ExprId p = param(0);
      // One formula covers both outcomes: x = 1 leaves p, x = 0 leaves 1 - p.
      return pool.mul({pool.pow(p, x), pool.pow(sub(one, p, pool), sub(one, x, pool))});
    }
    case DistKind::Binomial: {
      const ExprId n = param(0), p = param(1);
      std::optional<ExprId> c;
      auto nn = literal_u32(n, pool), kk = literal_u32(x, pool);
      // An exact coefficient needs both n and x as literals. With a symbolic x, or when
      // exact_binomial declines, C(n, x) is written as Γ(n+1)/(Γ(x+1)Γ(n-x+1)).
      if (nn && kk) c = exact_binomial(*nn, *kk, pool);
      if (!c)
        c = div(pool.func("gamma", {pool.add({n, one})}),
                pool.mul({pool.func("gamma", {pool.add({x, one})}), pool.func("gamma", {pool.add({sub(n, x, pool), one})})}),
                pool);
      return pool.mul({*c, pool.pow(p, x), pool.pow(sub(one, p, pool), sub(n, x, pool))});
    }
    case DistKind::Poisson: {
      const ExprId l = param(0);
      // Γ(x + 1) stands for x!, which also allows a symbolic x; at x = 3 the divisor is Γ(4) = 6.
      return div(pool.mul({pool.pow(l, x), pool.func("exp", {pool.mul({m1, l})})}), pool.func("gamma", {pool.add({x, one})}),
                 pool);
    }
  }
  return pool.integer_i32(0);
}

// Describes a change of variable: x_of_u and u_of_x are inverse to each other, and density, lower
// and upper are all in terms of u. The density already includes the derivative of the map, so it
// must not be multiplied in again.
std::optional<StandardForm> Distribution::standard_form(ExprId x, ExprPool& pool) const {
  if (discrete()) return std::nullopt;
  // A law with one parameter repeats it here, which keeps the list below within bounds; the
  // duplicate does no harm.
  const ExprId second = params_.size() > 1 ? params_[1] : params_[0];
  // u must not occur in x or in a parameter, or it would be confused with a symbol already present
  // in the maps, the density or the bounds.
  const ExprId u = fresh_variable({x, params_[0], second}, pool);
  const ExprId m1 = pool.integer_i32(-1), zero = pool.integer_i32(0), one = pool.integer_i32(1);
  const ExprId inf = pool.infinity(), minus_inf = pool.mul({m1, pool.infinity()});
  StandardForm f;
  f.variable = u;
  switch (kind_) {
    case DistKind::Normal:
      // Since sigma > 0 the map is increasing, so the lower end stays the lower end. Sigma cancels
      // against the derivative, leaving a density free of both parameters.
      f.x_of_u = pool.add({param(0), pool.mul({param(1), u})});
      f.u_of_x = div(sub(x, param(0), pool), param(1), pool);
      f.density = standard_normal_density(u, pool);
      f.lower = minus_inf;
      f.upper = inf;
      break;
    case DistKind::LogNormal:
      f.x_of_u = pool.func("exp", {pool.add({param(0), pool.mul({param(1), u})})});
      f.u_of_x = div(sub(pool.func("log", {x}), param(0), pool), param(1), pool);
      f.density = standard_normal_density(u, pool);
      f.lower = minus_inf;
      f.upper = inf;
      break;
    case DistKind::Uniform:
      // The variable is merely renamed, so the parameters remain in the density and the bounds.
      f.x_of_u = u;
      f.u_of_x = x;
      f.density = pool.pow(sub(param(1), param(0), pool), m1);
      f.lower = param(0);
      f.upper = param(1);
      break;
    case DistKind::Exponential:
      // Scaling by lambda removes it from the density: with lambda = 2, x = 3 maps to u = 6 and
      // back to 6/2 = 3.
      f.x_of_u = div(u, param(0), pool);
      f.u_of_x = pool.mul({param(0), x});
      f.density = pool.func("exp", {pool.mul({m1, u})});
      f.lower = zero;
      f.upper = inf;
      break;
    case DistKind::Gamma:
      f.x_of_u = pool.mul({param(1), u});
      f.u_of_x = div(x, param(1), pool);
      // Only the scale theta disappears; the shape k = param(0) cannot be scaled away and stays in
      // the density.
      f.density = div(pool.mul({pool.pow(u, sub(param(0), one, pool)), pool.func("exp", {pool.mul({m1, u})})}),
                      pool.func("gamma", {param(0)}), pool);
      f.lower = zero;
      f.upper = inf;
      break;
    case DistKind::Beta:
      f.x_of_u = u;
      f.u_of_x = x;
      // The map is the identity, so the law's own density evaluated at u is already the right one.
      f.density = pdf(u, pool);
      f.lower = zero;
      f.upper = one;
      break;
    default: return std::nullopt;
  }
  return f;
}

}  // namespace tessaryn::prob

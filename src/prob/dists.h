// The folder src/prob holds probability: the nine laws (`Distribution`) with their checked
// parameters, constraints, supports, densities and standard forms; `ProbError` and `ProbResult`
// (value, steps and side conditions); the closed-form tables and the verified queries (mean,
// variance, raw moments, CDF, quantile; characteristic, moment, cumulant and probability generating
// functions, cumulants, factorial and standardised moments; entropies, divergences, cross
// entropies; expectations of expressions (finite sums, moments, standard-form integrals with kinks)
// and of affine combinations); the quadrature gate (parameter points, 192-bit evaluation and
// integrand preparation, tanh-sinh/sinh-sinh quadrature with its window search, discrete sums,
// comparisons).
//
// The nine probability laws, their parameters, constraints, supports,
// densities and standard forms, and the small utilities every probability
// query uses (the numeric sign test, fresh variables, the occurrence test).
//
// Parameters are expressions of one pool and may be symbolic. A constructor
// refuses a parameter only when a 192-bit ball proves it outside the law's
// constraint; an undecided parameter is accepted and its constraint later
// travels as a side condition of every verified answer. The trial count of
// Binomial is the exception: it must be a literal integer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/pool.h"
#include "prob/errors.h"

namespace tessaryn::prob {

enum class DistKind : uint8_t {
  Normal = 0,
  LogNormal = 1,
  Uniform = 2,
  Exponential = 3,
  Gamma = 4,
  Beta = 5,
  Bernoulli = 6,
  Binomial = 7,
  Poisson = 8,
};
// "Normal", "LogNormal", …, "Poisson".
std::string_view kind_name(DistKind k) noexcept;

struct Support {
  enum class Tag : uint8_t { Real = 0, Positive = 1, Interval = 2, IntegersUpTo = 3, NonNegativeIntegers = 4 };
  Tag tag = Tag::Real;
  ExprId lo = 0;  // Interval
  ExprId hi = 0;  // Interval
  uint32_t n = 0;  // IntegersUpTo
  bool discrete() const noexcept { return tag == Tag::IntegersUpTo || tag == Tag::NonNegativeIntegers; }
  // "real", "positive", "interval", "integers_up_to", "non_negative_integers".
  std::string_view name() const noexcept;
};

enum class SignClass : uint8_t { Positive = 0, Negative = 1, Zero = 2, Unknown = 3 };

// The change of variables x = x_of_u that maps a continuous law onto its
// standard form: the density of u and its limits.
struct StandardForm {
  ExprId variable = 0;
  ExprId x_of_u = 0;
  ExprId u_of_x = 0;
  ExprId density = 0;
  ExprId lower = 0;
  ExprId upper = 0;
};

class Distribution {
 public:
  static std::expected<Distribution, ProbError> normal(ExprId mu, ExprId sigma, ExprPool& pool);
  static std::expected<Distribution, ProbError> log_normal(ExprId mu, ExprId sigma, ExprPool& pool);
  static std::expected<Distribution, ProbError> uniform(ExprId a, ExprId b, ExprPool& pool);
  static std::expected<Distribution, ProbError> exponential(ExprId lambda, ExprPool& pool);
  static std::expected<Distribution, ProbError> gamma(ExprId k, ExprId theta, ExprPool& pool);
  static std::expected<Distribution, ProbError> beta(ExprId alpha, ExprId beta, ExprPool& pool);
  static std::expected<Distribution, ProbError> bernoulli(ExprId p, ExprPool& pool);
  static std::expected<Distribution, ProbError> binomial(ExprId n, ExprId p, ExprPool& pool);
  static std::expected<Distribution, ProbError> poisson(ExprId lambda, ExprPool& pool);

  DistKind kind() const noexcept { return kind_; }
  const std::vector<ExprId>& params() const noexcept { return params_; }
  // Parameter i; a parameter the law does not have is a broken invariant.
  ExprId param(std::size_t i) const;
  bool discrete() const noexcept;

  // The constraint predicates (Gt(sigma, 0), Lt(a, b), …), numeric ones
  // included as a record of what the constructor checked.
  std::vector<ExprId> constraints(ExprPool& pool) const;
  Support support(ExprPool& pool) const;
  // The density (mass function) at x on the support; not extended by zero.
  ExprId pdf(ExprId x, ExprPool& pool) const;
  // None for the discrete laws.
  std::optional<StandardForm> standard_form(ExprId x, ExprPool& pool) const;

  // --- verified queries (prob/moments.h) ---------------------------------------
  std::expected<ProbResult, ProbError> mean(ExprPool& pool) const;
  std::expected<ProbResult, ProbError> variance(ExprPool& pool) const;
  std::expected<ProbResult, ProbError> cdf(ExprId x, ExprPool& pool) const;
  std::expected<ProbResult, ProbError> quantile(ExprId p, ExprPool& pool) const;
  std::expected<ProbResult, ProbError> moment(uint32_t n, ExprPool& pool) const;

  friend bool operator==(const Distribution&, const Distribution&) = default;

 private:
  Distribution(DistKind k, std::vector<ExprId> params) : kind_(k), params_(std::move(params)) {}
  DistKind kind_ = DistKind::Normal;
  std::vector<ExprId> params_;
};

// The sign of e from a 192-bit ball without bindings ("pi" is bound), or
// the budget's stop that ended the evaluation.
std::expected<SignClass, ProbError> sign_class_or_stop(ExprId e, const ExprPool& pool);
// A symbol "_prob_z", "_prob_z1", "_prob_z2", … (commutative, Real) that
// occurs in none of the expressions; the count goes on as far as needed.
ExprId fresh_variable(const std::vector<ExprId>& avoid, ExprPool& pool);
ExprId fresh_variable_avoiding(const std::vector<ExprId>& params, const std::vector<ExprId>& extra, ExprPool& pool);
// Whether target occurs in e through Add, Mul, Pow and Func nodes (each
// shared node visited once); the budget's refusal when the walk stopped on
// it.
std::expected<bool, budget::BudgetError> contains(ExprId e, ExprId target, const ExprPool& pool);
// a + (-1)·b and a·b^-1, straight from the pool constructors.
ExprId sub(ExprId a, ExprId b, ExprPool& pool);
ExprId div(ExprId a, ExprId b, ExprPool& pool);
// exp(-1/2·u^2)·(√(2·π))^-1.
ExprId standard_normal_density(ExprId u, ExprPool& pool);
// Refused when e is provably negative or provably above 1.
std::expected<void, ProbError> check_probability(ExprId e, std::string_view name, const ExprPool& pool);
// Accepted only for an Integer node in 0 ..= 2^32 - 1.
std::expected<void, ProbError> check_literal_count(ExprId e, std::string_view name, const ExprPool& pool);
// The side condition that stands for an undecided order constraint (none
// for a decided one or another predicate), or the budget's stop.
std::expected<std::optional<SideCondition>, ProbError> constraint_side_condition(ExprId pred, ExprPool& pool);

}  // namespace tessaryn::prob

/*
 * Builds candidate terms symbolically, then lets sums in double arithmetic decide how many of them
 * survive. The summand is integrated and repeatedly differentiated to give terms in n, each logged
 * in a derivation, and the same summand is added up directly at five values of n. What the terms
 * leave over at the two largest points is tested as an additive constant. Terms and their value
 * rows are then sorted together by size, and numeric_gate decides how long a leading part is
 * reported. A budget stop or failure in a callee ends the run as an AsymptoticFailure, so no
 * partial report is returned.
 */
#include "fps/euler_maclaurin.h"

#include <string>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "fps/singularity.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "simplify/engine.h"

namespace tessaryn::fps::euler_maclaurin {

using K = AsymptoticFailure::Kind;

// Works in exact rationals, so no rounding enters the correction coefficients. For j = 2 the sum
// is 1·1 + 3·(−1/2) = −1/2; dividing by 3 and negating gives B₂ = 1/6. B₁ comes out as −1/2, and m
// = 0 returns just B₀.
std::vector<Rational> bernoulli_numbers(uint32_t m) {
  std::vector<Rational> B{Rational(1, 1)};
  for (uint32_t j = 1; j <= m; ++j) {
    // C(j+1, i) for i = 0 … j−1, built incrementally.
    Rational s(0, 1);
    Integer binom(1);  // C(j+1, 0)
    for (uint32_t i = 0; i < j; ++i) {
      s += Rational(binom) * B[i];
      // Steps from C(j+1, i) to C(j+1, i+1). The multiplication must come first, because
      // mpz_divexact_ui is only valid when the division leaves no remainder: for j = 3, i = 1, 4·3
      // = 12 and 12/2 = 6.
      mpz_mul_ui(binom.get(), binom.get(), j + 1 - i);
      mpz_divexact_ui(binom.get(), binom.get(), i + 1);
    }
    B.push_back(-(s / Rational(static_cast<long>(j + 1), 1)));
  }
  return B;
}

namespace {

// The finite double value of e at sym = x, nothing, or the evaluator's
// budget stop.
std::expected<std::optional<double>, budget::BudgetError> value_at(ExprId e, ExprId sym, double x,
                                                                   const ExprPool& pool) {
  jit::BindingMap bind;
  bind.insert_or_assign(sym, x);
  jit::MemoTable memo;
  const std::expected<std::optional<double>, budget::BudgetError> v = jit::eval_f64_or_stop(e, bind, pool, memo);
  if (!v) return std::unexpected(v.error());
  // A missing value and an infinite or NaN one both become nullopt, which the callers report as
  // NumericGateRejected. A budget stop stays an error of its own.
  if (!*v || !std::isfinite(**v)) return std::nullopt;
  return *v;
}

ExprId number_node(const Rational& q, ExprPool& pool) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

}  // namespace

namespace {

// A simplified expression, or the simplifier's stop as the expansion's.
std::expected<ExprId, AsymptoticFailure> simplified(ExprId e, ExprPool& pool) {
  const std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) return std::unexpected(AsymptoticFailure::stopped(r.error()));
  return *r;
}

// The expansion; every callee (the integrator, the differentiator, the
// simplifier, the double evaluator) answers a budget stop as its refusal,
// which ends the expansion as that stop.
std::expected<AsymptoticReport, AsymptoticFailure> summed_expansion(ExprId f, ExprId k, int64_t a, ExprId n,
                                                                    uint64_t c, ExprPool& pool) {
  // The bound on c also keeps the later narrowing to uint32_t harmless, so it has to be checked
  // first. k and n must differ because the sum runs over k while the finished terms are functions
  // of n.
  if (c > kMaxCorrections || k == n) return std::unexpected(AsymptoticFailure::of(K::BadTermCount));
  // From a >= 1 on the summation (and so the integral) lives on the positive
  // half-line: integrate in a positive variable of the same name, so the
  // antiderivative need only be real there (log(k), not log(k^2)/2).
  const bool positive = a >= 1 && pool.kind(k) == Kind::Symbol && pool.node(k).domain() != Domain::Positive;
  const std::string k_name(pool.node(k).kind() == Kind::Symbol ? pool.node(k).name() : std::string_view{});
  // f is rewritten in kp before integrating and the antiderivative is rewritten back to k below.
  // Without the way back, the substitution k → n would not find the variable and the first term
  // would keep kp.
  const ExprId kp = positive ? pool.symbol(k_name, Domain::Positive) : k;
  auto integral = integrate::integrate(positive ? pool.substitute(f, SubstMap{{k, kp}}) : f, kp, pool);
  if (!integral) {
    if (const budget::BudgetError* stop = integral.error().budget_refusal())
      return std::unexpected(AsymptoticFailure::stopped(*stop));
    return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  }
  const ExprId F = positive ? pool.substitute(integral->derived.value, SubstMap{{kp, k}}) : integral->derived.value;
  const SubstMap to_n{{k, n}};
  std::vector<ExprId> terms;
  std::vector<std::string> derivation;
  const std::expected<ExprId, AsymptoticFailure> F_at_n = simplified(pool.substitute(F, to_n), pool);
  if (!F_at_n) return std::unexpected(F_at_n.error());
  terms.push_back(*F_at_n);
  {
    std::string line = "∫f dk = ";
    display::fmt_plain(pool, F, line);
    line += ", evaluated at n";
    derivation.push_back(std::move(line));
  }
  const ExprId fn = pool.substitute(f, to_n);
  // The integral gives the upper endpoint only half its weight while the sum counts f(n) in full,
  // so the other half is added here.
  const std::expected<ExprId, AsymptoticFailure> boundary = simplified(pool.mul({pool.rational_i32(1, 2), fn}), pool);
  if (!boundary) return std::unexpected(boundary.error());
  terms.push_back(*boundary);
  derivation.push_back("boundary term f(n)/2");

  const std::vector<Rational> B = bernoulli_numbers(static_cast<uint32_t>(2 * c + 1));
  ExprId deriv = f;
  uint64_t order = 0;
  Rational fact(1, 1);
  for (uint64_t j = 1; j <= c; ++j) {
    // deriv and order carry over between rounds, so only the missing derivatives are taken: one
    // for j = 1 and two more for each later j, reaching orders 1, 3, 5 and so on.
    while (order < 2 * j - 1) {
      auto d = diff_impl::diff(deriv, k, pool);
      if (!d) {
        if (const budget::BudgetError* stop = d.error().budget_refusal())
          return std::unexpected(AsymptoticFailure::stopped(*stop));
        return std::unexpected(AsymptoticFailure{K::Differentiation, d.error().message()});
      }
      const std::expected<ExprId, AsymptoticFailure> next = simplified(d->value, pool);
      if (!next) return std::unexpected(next.error());
      deriv = *next;
      ++order;
    }
    // Two factors take fact from (2j−2)! to (2j)!, so it reads 2 and then 24. With B₂ = 1/6 and B₄
    // = −1/30 the coefficients become 1/12 and −1/720.
    fact *= Rational(static_cast<long>(2 * j - 1), 1);
    fact *= Rational(static_cast<long>(2 * j), 1);
    const Rational& b = B[2 * j];
    if (!b.is_zero()) {
      const ExprId coef = number_node(b / fact, pool);
      const std::expected<ExprId, AsymptoticFailure> correction =
          simplified(pool.mul({coef, pool.substitute(deriv, to_n)}), pool);
      if (!correction) return std::unexpected(correction.error());
      terms.push_back(*correction);
      derivation.push_back(fmt::format("Bernoulli correction j = {} (B_{} term)", j, 2 * j));
    }
  }

  const double points[5] = {64, 128, 256, 512, 1024};
  // Admission of the summand evaluations the reference sums need.
  uint64_t evaluations = 0;
  // Each reference sum starts again at a, so the counts add up: a = 1 gives 64 + 128 + 256 + 512 +
  // 1024 = 1984 evaluations. A point below a adds nothing.
  for (double N : points) {
    const int64_t top = static_cast<int64_t>(N);
    if (a <= top) evaluations += static_cast<uint64_t>(top - a) + 1;
  }
  // Every callee above answered its stop, so this refusal is the
  // computation's first; it is recorded as a poll records one.
  if (auto r = budget::check_growth(0, evaluations); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(AsymptoticFailure::stopped(r.error()));
  }
  std::vector<double> S;
  for (double N : points) {
    double sum = +0.0;
    const int64_t top = static_cast<int64_t>(N);
    uint64_t count = 0;
    for (int64_t i = a; i <= top; ++i) {
      // The count restarts at each point, so for a = 1 only the last sum, with its 1024 summands,
      // reaches this poll.
      if ((++count & 1023) == 0)
        if (auto stop = budget::poll(); !stop) return std::unexpected(AsymptoticFailure::stopped(stop.error()));
      const std::expected<std::optional<double>, budget::BudgetError> v =
          value_at(f, k, static_cast<double>(i), pool);
      if (!v) return std::unexpected(AsymptoticFailure::stopped(v.error()));
      if (!*v) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
      sum += **v;
    }
    if (!std::isfinite(sum)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
    S.push_back(sum);
  }
  // rows[t][j] is term t evaluated at points[j]. The fit, the sort and the gate read these
  // numbers, so rows must stay index for index in step with terms.
  std::vector<std::vector<double>> rows;
  for (ExprId t : terms) {
    std::vector<double> row;
    for (double N : points) {
      const std::expected<std::optional<double>, budget::BudgetError> v = value_at(t, n, N, pool);
      if (!v) return std::unexpected(AsymptoticFailure::stopped(v.error()));
      if (!*v) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
      row.push_back(**v);
    }
    rows.push_back(std::move(row));
  }

  // Gives what the reference sum at points[j] has left once the symbolic terms are subtracted.
  auto fitted = [&](std::size_t j) {
    double s = 0;
    for (const auto& row : rows) s += row[j];
    return S[j] - s;
  };
  const double c1024 = fitted(4), c512 = fitted(3);
  const double drift = std::fabs(c1024 - c512);
  const double scale = std::max(std::fabs(c1024), std::fabs(c512));
  std::optional<std::size_t> constant_index;  // before sorting
  // A constant leaves the same remainder at both points, so a move above 1% of the larger
  // remainder rules it out. Remainders 2.00 and 2.03 fail, since 0.03 > 0.0203, while 2.00 and
  // 2.01 pass. Two zero remainders also pass, because 0 > 0 is false.
  if (drift > 0.01 * scale) {
    derivation.push_back(fmt::format(
        "no additive constant is claimed: the fit moved from {} at n = {} to {} at n = {}, so it is not a constant "
        "— most likely a term of the expansion that `corrections` was too small to produce",
        shortest_double(c512), shortest_double(512), shortest_double(c1024), shortest_double(1024)));
  } else {
    derivation.push_back(fmt::format(
        "additive constant fitted numerically at n = {}: {} (it moved by {} from the fit at n = {}, so it is a "
        "constant)",
        shortest_double(1024), shortest_double(c1024), display::exponent_text(drift, 3), shortest_double(512)));
    auto q = singularity::rounded_rational(c1024, 13);
    const ExprId node = q ? number_node(*q, pool) : pool.integer_i32(0);
    // Must be read before the push, while the size is still the index the constant is about to
    // get.
    constant_index = terms.size();
    terms.push_back(node);
    rows.push_back(std::vector<double>(5, c1024));
  }

  // Stable insertion sort by |value at n = 1024|, largest first.
  std::vector<std::size_t> order_idx(terms.size());
  for (std::size_t i = 0; i < order_idx.size(); ++i) order_idx[i] = i;
  // Only indices move here; the strict comparison keeps terms of equal size in the order they were
  // built. Since a prefix is kept later, this order decides which terms are cut first.
  for (std::size_t i = 1; i < order_idx.size(); ++i) {
    const std::size_t cur = order_idx[i];
    std::size_t j = i;
    while (j > 0 && std::fabs(rows[order_idx[j - 1]][4]) < std::fabs(rows[cur][4])) {
      order_idx[j] = order_idx[j - 1];
      --j;
    }
    order_idx[j] = cur;
  }
  std::vector<ExprId> sorted_terms;
  std::vector<std::vector<double>> sorted_rows;
  std::optional<std::size_t> constant_pos;
  for (std::size_t i = 0; i < order_idx.size(); ++i) {
    if (constant_index && order_idx[i] == *constant_index) constant_pos = i;
    sorted_terms.push_back(terms[order_idx[i]]);
    sorted_rows.push_back(rows[order_idx[i]]);
  }

  // The gate's answer is a count of leading terms, so terms and rows are cut to the same length.
  // Keeping none is a failure, not an empty report.
  const std::size_t kept = numeric_gate(S, sorted_rows);
  if (kept == 0) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
  sorted_terms.resize(kept);
  sorted_rows.resize(kept);

  AsymptoticReport rep;
  rep.method = "euler-maclaurin";
  rep.variable = n;
  rep.rigor = Rigor::NumericallyConsistent;
  rep.terms = std::move(sorted_terms);
  rep.verification = verification_points(points, S, sorted_rows, kept);
  rep.hypotheses.push_back(
      Hypothesis::checked("the summand has a symbolic antiderivative and is finite at every check point"));
  rep.hypotheses.push_back(Hypothesis::assumed(
      "the summand is smooth on [a, ∞) and its high derivatives decay, so the Euler–Maclaurin remainder is "
      "asymptotically negligible"));
  // A constant can be fitted and still be cut by the gate, so its sorted position is compared with
  // kept before the assumption is stated.
  if (constant_pos && *constant_pos < kept) {
    rep.hypotheses.push_back(Hypothesis::assumed(
        "the additive constant was fitted numerically from the exact sum, not derived; it was refit at a second, "
        "larger point and agreed"));
  } else {
    rep.hypotheses.push_back(Hypothesis::checked("no numerically fitted additive constant is part of this expansion"));
  }
  // The log is not shortened with the terms: it still names those the gate cut.
  rep.derivation = std::move(derivation);
  return rep;
}

}  // namespace

std::expected<AsymptoticReport, AsymptoticFailure> euler_maclaurin(ExprId f, ExprId k, int64_t a, ExprId n,
                                                                    uint64_t c, ExprPool& pool) {
  return summed_expansion(f, k, a, n, c, pool);
}

}  // namespace tessaryn::fps::euler_maclaurin

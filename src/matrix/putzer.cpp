/*
 * Builds e^{A t} symbolically by turning the recurrence for r_k into lists of terms and pairing
 * each list with a matrix product. check_functions derives each list from the one before, through
 * next_terms and then merge; check_exp_at walks the lists while it advances P_k by one factor per
 * pass. All steps work in the same pool, and the first budget stop ends the computation without a
 * partial result.
 */
#include "matrix/putzer.h"

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/numbers.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn::putzer {

namespace {

// The expansion, or the stop that ended it (also one left pending before it).
std::expected<ExprId, budget::BudgetError> expanded(ExprPool& pool, ExprId e) {
  auto r = simplify::simplify_expanded_or_stop(e, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value;
}

// Builds 1 / g^k unsimplified; the callers pass k >= 1 and expand the whole product.
ExprId inverse_power(ExprPool& pool, ExprId g, uint64_t k) {
  return pool.pow(pool.pow(g, pool.integer(Integer(static_cast<unsigned long>(k)))), pool.integer_i32(-1));
}

// p! / (p - i)!
Integer falling_factorial(uint64_t p, uint64_t i) {
  // For p = 3 and i = 2 this is 3 * 2 = 6, and i = 0 gives 1. The callers keep i <= p, so the
  // unsigned difference never wraps.
  Integer r(1);
  for (uint64_t k = 0; k < i; ++k) r *= Integer(static_cast<unsigned long>(p - k));
  return r;
}

// The terms of r_k from those of r_{k-1} and lambda_k, before merging; the
// stop of the decider or of an expansion as the error value.
std::expected<std::vector<PutzerTerm>, budget::BudgetError> next_terms(const std::vector<PutzerTerm>& prev,
                                                                       ExprId lambda, GapDecider& decider,
                                                                       ExprPool& pool) {
  // Each term c t^p e^{mu t} of r_{k-1} is handled alone, as the solution of r' = lambda r + c t^p
  // e^{mu t} with r(0) = 0; by linearity these solutions add up to r_k.
  std::vector<PutzerTerm> out;
  for (const PutzerTerm& term : prev) {
    const uint64_t p = term.power;
    const auto decided = decider.decide(term.exponent, lambda, pool);
    if (!decided) return std::unexpected(decided.error());
    const auto [distinct, g] = *decided;
    if (!distinct) {
      // Without a gap the solution is c t^(p+1) / (p+1) e^{lambda t}; the formula below would
      // divide by a zero g.
      const auto c = expanded(pool, pool.mul({term.coeff, pool.pow(pool.integer(Integer(static_cast<unsigned long>(p + 1))),
                                                                     pool.integer_i32(-1))}));
      if (!c) return std::unexpected(c.error());
      // The exponent is stored as lambda, not as term.exponent: the two may be different ids, and
      // merge matches exponents by id.
      out.push_back({p + 1, *c, lambda});
      continue;
    }
    // Integration by parts gives p + 1 terms in e^{mu t} with alternating signs. For p = 1 they
    // are (c/g) t and -c/g^2, and the term after the loop adds c/g^2 in e^{lambda t}, which
    // cancels them at t = 0.
    for (uint64_t i = 0; i <= p; ++i) {
      Integer f = falling_factorial(p, i);
      if (i % 2 == 1) f = -f;
      const auto c = expanded(pool, pool.mul({term.coeff, pool.integer(f), inverse_power(pool, g, i + 1)}));
      if (!c) return std::unexpected(c.error());
      out.push_back({p - i, *c, term.exponent});
    }
    // w = -(-1)^p p!, so that r_k(0) = 0.
    Integer w = falling_factorial(p, p);
    if (p % 2 == 0) w = -w;
    const auto c = expanded(pool, pool.mul({term.coeff, pool.integer(w), inverse_power(pool, g, p + 1)}));
    if (!c) return std::unexpected(c.error());
    out.push_back({0, *c, lambda});
  }
  return out;
}

// Like terms merged, terms whose coefficient is proved zero dropped; the
// stop of an expansion or of the zero test as the error value.
std::expected<std::vector<PutzerTerm>, budget::BudgetError> merge(const std::vector<PutzerTerm>& terms,
                                                                  ExprPool& pool) {
  std::vector<PutzerTerm> kept;
  for (const PutzerTerm& t : terms) {
    bool merged = false;
    for (PutzerTerm& k : kept)
      if (k.power == t.power && k.exponent == t.exponent) {
        const auto sum = expanded(pool, pool.add({k.coeff, t.coeff}));
        if (!sum) return std::unexpected(sum.error());
        k.coeff = *sum;
        merged = true;
        break;
      }
    if (!merged) kept.push_back(t);
  }
  // The zero test waits until all sums are formed, since coefficients such as 1/g and -1/g vanish
  // only together.
  std::vector<PutzerTerm> out;
  for (const PutzerTerm& k : kept) {
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, k.coeff);
    if (!verdict) return std::unexpected(verdict.error());
    // An undecided coefficient stays, because dropping one that is not zero would change r_k.
    if (*verdict != zero_test::ZeroVerdict::Zero) out.push_back(k);
  }
  return out;
}

}  // namespace

CheckedFunctions check_functions(const std::vector<ExprId>& eigenvalues, GapDecider& decider, ExprPool& pool) {
  std::vector<std::vector<PutzerTerm>> r;
  if (eigenvalues.empty()) return r;
  r.push_back({{0, pool.integer_i32(1), eigenvalues[0]}});
  for (std::size_t k = 1; k < eigenvalues.size(); ++k) {
    if (r.empty()) panic("r_1 was pushed before the loop");
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
    auto terms = next_terms(r.back(), eigenvalues[k], decider, pool);
    if (!terms) return std::unexpected(terms.error());
    auto merged = merge(*terms, pool);
    if (!merged) return std::unexpected(merged.error());
    r.push_back(*std::move(merged));
  }
  return r;
}


// For A = [[2, 1], [0, 2]] with eigenvalues 2, 2 that the decider calls equal, r_1 = e^{2t}, r_2 =
// t e^{2t} and P_1 = [[0, 1], [0, 0]], so the result is [[e^{2t}, t e^{2t}], [0, e^{2t}]].
std::expected<std::optional<Matrix>, budget::BudgetError> check_exp_at(const Matrix& a,
                                                                       const std::vector<ExprId>& eigenvalues,
                                                                       ExprId t, GapDecider& decider,
                                                                       ExprPool& pool) {
  if (eigenvalues.empty()) return std::nullopt;
  const std::size_t n = a.rows();
  const CheckedFunctions r = check_functions(eigenvalues, decider, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<ExprId> s(n * n, pool.integer_i32(0));
  Matrix p = Matrix::identity(n, pool);
  // At the start of pass k, p holds P_k and s the sum of the earlier products, so s must take its
  // share before p advances.
  for (std::size_t k = 0; k < r->size(); ++k) {
    if (budget::CheckResult alive = budget::poll(); !alive) return std::unexpected(alive.error());
    std::vector<ExprId> terms;
    for (const PutzerTerm& term : (*r)[k]) {
      std::vector<ExprId> factors{term.coeff};
      if (term.power != 0) factors.push_back(pool.pow(t, pool.integer(Integer(static_cast<unsigned long>(term.power)))));
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, term.exponent);
      if (!verdict) return std::unexpected(verdict.error());
      // The exp factor is left out only for an exponent proved zero; an undecided one keeps it,
      // which is right in either case.
      if (*verdict != zero_test::ZeroVerdict::Zero) {
        const auto exponent = expanded(pool, pool.mul({term.exponent, t}));
        if (!exponent) return std::unexpected(exponent.error());
        factors.push_back(pool.func("exp", {*exponent}));
      }
      terms.push_back(pool.mul(std::move(factors)));
    }
    ExprId sk = pool.integer_i32(0);
    if (!terms.empty()) {
      const auto sum = expanded(pool, pool.add(std::move(terms)));
      if (!sum) return std::unexpected(sum.error());
      sk = *sum;
    }
    for (std::size_t i = 0; i < n * n; ++i) s[i] = pool.add({s[i], pool.mul({p.entries()[i], sk})});
    // The last pass needs no further product, as no r_k is left to multiply it.
    if (k + 1 < n) {
      const ExprId m1 = pool.integer_i32(-1);
      std::vector<ExprId> next(n * n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          std::vector<ExprId> sum;
          for (std::size_t q = 0; q < n; ++q) {
            ExprId shifted = a.at(i, q);
            if (i == q) shifted = pool.add({shifted, pool.mul({m1, eigenvalues[k]})});
            sum.push_back(pool.mul({shifted, p.at(q, j)}));
          }
          // Expanding each entry now keeps nested products from piling up through the later
          // passes.
          const auto entry = expanded(pool, pool.add(std::move(sum)));
          if (!entry) return std::unexpected(entry.error());
          next[i * n + j] = *entry;
        }
      p = Matrix(std::move(next), n, n);
    }
  }
  for (ExprId& e : s) {
    const auto entry = expanded(pool, e);
    if (!entry) return std::unexpected(entry.error());
    e = *entry;
  }
  return Matrix(std::move(s), n, n);
}


}  // namespace tessaryn::putzer

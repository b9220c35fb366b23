/*
 * Computes the resultant of two expressions with respect to one variable, and the subresultant
 * sequence of two univariate polynomials. The resultant is handed to FLINT; the sequence is built
 * here on integer coefficient vectors, constant term first, by alternating prem with exact scalar
 * divisions. In the helpers an empty optional means a zero divisor or an inexact division, which
 * the sequence reports as a FLINT failure, while a budget stop travels separately as the error.
 */
#include "poly/resultant.h"

#include <algorithm>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "poly/multipoly.h"
#include "poly/unipoly.h"

namespace tessaryn::resultant {

using poly::ConversionError;
using poly::MultiPoly;
using poly::UniPoly;

std::expected<Derived, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  // Both polynomials must be converted over the same variable list for their exponents to line up,
  // so the symbols of p and q are merged. Starting the set with var guarantees that the search for
  // k succeeds even when neither expression contains it.
  std::set<ExprId> symbols{var};
  for (ExprId e : {p, q})
    for (ExprId id : walk::symbols(e, pool)) symbols.insert(id);
  std::vector<ExprId> vars(symbols.begin(), symbols.end());
  const std::size_t k = static_cast<std::size_t>(std::find(vars.begin(), vars.end(), var) - vars.begin());
  auto P = MultiPoly::from_expr(p, vars, pool);
  if (!P) return std::unexpected(ResultantError::not_polynomial(P.error()));
  auto Q = MultiPoly::from_expr(q, vars, pool);
  if (!Q) return std::unexpected(ResultantError::not_polynomial(Q.error()));
  // A stop of FLINT's resultant comes back as the Stopped conversion error,
  // which not_polynomial turns into the resultant's stop; nothing is
  // FLINT's failure.
  auto r = poly::flint_resultant_or_stop(*P, *Q, k);
  if (!r) return std::unexpected(ResultantError::not_polynomial(std::move(r.error())));
  if (!*r) return std::unexpected(ResultantError::flint_failure());
  // The eliminated variable is gone from the result, so its slot is dropped while the others keep
  // their order.
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (i != k) rest.push_back(vars[i]);
  const ExprId value = MultiPoly::to_expr(MultiPoly{std::move(rest), std::move(**r)}, pool);
  Derived out;
  out.value = value;
  out.log.steps.push_back(RewriteStep{"Resultant", p, value, {}});
  return out;
}

namespace {

// Degrees are read as size() - 1 below, so leading zeros must go; the zero polynomial becomes the
// empty vector.
void normalise(IntVec& a) {
  while (!a.empty() && a.back().is_zero()) a.pop_back();
}

IntVec negated(const IntVec& a) {
  IntVec out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = -a[i];
  return out;
}

Integer power(const Integer& b, uint64_t e) {
  Integer r;
  mpz_pow_ui(r.get(), b.get(), static_cast<unsigned long>(e));
  return r;
}

IntVec scaled(const IntVec& a, const Integer& c) {
  IntVec out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] * c;
  normalise(out);
  return out;
}

UniPoly to_unipoly(const IntVec& v, ExprId var) { return UniPoly{flint::FlintPoly::from_integers(v), var}; }

}  // namespace

// The pseudo-remainder of a by b. Scaling a at the start by lc(b)^(deg a - deg b + 1) lets every
// step of the long division stay in the integers. For a = x^2 and b = 2x + 1 the factor is 4: 4x^2
// becomes -2x, then 1. An a of lower degree comes back unscaled, and a zero b gives nothing.
std::expected<std::optional<IntVec>, budget::BudgetError> prem(const IntVec& a_in, const IntVec& b_in) {
  IntVec b = b_in;
  normalise(b);
  if (b.empty()) return std::optional<IntVec>();
  IntVec a = a_in;
  normalise(a);
  if (a.size() < b.size()) return a;
  const std::size_t db = b.size() - 1;
  const Integer& lb = b.back();
  const Integer f = power(lb, a.size() - 1 - db + 1);
  for (Integer& c : a) c *= f;
  // Each step cancels the leading term, so a gets shorter every time. The emptiness test must come
  // first, or size() - 1 would wrap around.
  while (!a.empty() && a.size() - 1 >= db) {
    Integer c;
    Integer r;
    mpz_tdiv_qr(c.get(), r.get(), a.back().get(), lb.get());
    if (!r.is_zero()) return std::optional<IntVec>();
    const std::size_t shift = a.size() - 1 - db;
    for (std::size_t i = 0; i <= db; ++i) a[shift + i] -= c * b[i];
    normalise(a);
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
  }
  return std::optional<IntVec>(std::move(a));
}

std::optional<IntVec> exact_div_scalar(const IntVec& a, const Integer& d) {
  if (d.is_zero()) return std::nullopt;
  IntVec out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // mpz_divexact is only correct for an exact quotient, so divisibility is tested for each
    // coefficient first.
    if (mpz_divisible_p(a[i].get(), d.get()) == 0) return std::nullopt;
    mpz_divexact(out[i].get(), a[i].get(), d.get());
  }
  normalise(out);
  return out;
}

// For x^2 - 2 and 2x the sequence is x^2 - 2, 2x, -8: psi starts as 2, and the pseudo-remainder by
// -2x is 4x^2 - 8 reduced to -8, a constant, which ends the loop.
std::expected<Sequence, ResultantError> subresultant_prs(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  auto A = UniPoly::from_expr(p, var, pool);
  if (!A) return std::unexpected(ResultantError::not_polynomial(A.error()));
  auto B = UniPoly::from_expr(q, var, pool);
  if (!B) return std::unexpected(ResultantError::not_polynomial(B.error()));
  IntVec a = A->poly.to_integers();
  IntVec b = B->poly.to_integers();
  // The pseudo-division needs the higher degree first, so the sequence may start with q rather
  // than p.
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<IntVec> seq{a, b};
  // With a constant or zero second polynomial there is nothing to divide, and the sequence is just
  // the two inputs.
  if (b.size() >= 2) {
    Integer psi = power(b.back(), a.size() - b.size());
    // Dividing by the negated polynomial gives the remainders the signs of the subresultant
    // sequence; the same is done inside the loop.
    auto R_or_stop = prem(a, negated(b));
    if (!R_or_stop) return std::unexpected(ResultantError::stopped(R_or_stop.error()));
    if (!*R_or_stop) return std::unexpected(ResultantError::flint_failure());
    std::optional<IntVec> R = std::move(*R_or_stop);
    IntVec prev = b;
    while (!R->empty()) {
      // The drop in degree. Above 1, the stored member is R·lc(R)^(delta-1) / psi^(delta-1), so a
      // drop from degree 3 to 1 gives R·lc(R) / psi. R itself stays unscaled for the next
      // pseudo-division.
      const std::size_t delta = prev.size() - R->size();
      IntVec S;
      if (delta <= 1) {
        S = *R;
      } else {
        auto s = exact_div_scalar(scaled(*R, power(R->back(), delta - 1)), power(psi, delta - 1));
        if (!s) return std::unexpected(ResultantError::flint_failure());
        S = std::move(*s);
      }
      seq.push_back(S);
      if (R->size() == 1) break;
      auto r2_or_stop = prem(prev, negated(*R));
      if (!r2_or_stop) return std::unexpected(ResultantError::stopped(r2_or_stop.error()));
      if (!*r2_or_stop) return std::unexpected(ResultantError::flint_failure());
      const IntVec& r2 = **r2_or_stop;
      // Removes the known factor lc(prev)·psi^delta, which keeps the coefficients from swelling.
      // It must use the old prev and psi, so both are replaced only afterwards.
      auto r3 = exact_div_scalar(r2, prev.back() * power(psi, delta));
      if (!r3) return std::unexpected(ResultantError::flint_failure());
      prev = S;
      psi = S.back();
      R = std::move(*r3);
    }
  }
  Sequence out;
  for (const IntVec& v : seq) out.polys.push_back(UniPoly::to_expr(to_unipoly(v, var), pool));
  out.log.steps.push_back(RewriteStep{"SubresultantPRS", out.polys.front(), out.polys.back(), {}});
  return out;
}

}  // namespace tessaryn::resultant

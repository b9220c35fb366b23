/*
 * Builds det(lambda I - M) and returns it with the symbol it is written in.
 * characteristic_polynomial draws the symbol first, then asks for exact rational coefficients and
 * turns them into an expression with polynomial_expr; when an entry has no rational value it falls
 * back to a symbolic determinant. The rational helpers have three outcomes: a budget stop as the
 * error, an empty optional for "not rational", or the values. The one piece of state shared
 * between calls is the atomic counter behind the symbol names.
 */
#include "matrix/charpoly.h"

#include <atomic>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "budget/budget.h"
#include "flint/int_mat.h"
#include "kernel/walk.h"
#include "matrix/det.h"
#include "matrix/nullspace.h"
#include "simplify/engine.h"

namespace tessaryn::eigen {

namespace {

std::atomic<uint64_t> g_lambda_counter{0};

constexpr std::string_view kLambdaPrefix = "__eigen_lambda_";

}  // namespace

ExprId fresh_lambda(const Matrix& m, ExprPool& pool) {
  std::vector<ExprId> symbols;
  for (ExprId e : m.entries()) walk::append_arithmetic_symbols(e, pool, symbols);
  absl::flat_hash_set<std::string> taken;
  for (ExprId s : symbols) {
    auto name = pool.symbol_name(s);
    if (name && name->starts_with(kLambdaPrefix)) taken.insert(*name);
  }
  // The loop ends because taken is finite and each pass draws a new number. With __eigen_lambda_5
  // in the matrix and the counter at 5, the 5 is spent and the symbol numbered 6 is returned.
  for (;;) {
    const uint64_t k = g_lambda_counter.fetch_add(1, std::memory_order_seq_cst);
    std::string name = std::string(kLambdaPrefix) + std::to_string(k);
    if (!taken.contains(name)) return pool.symbol(name, Domain::Complex);
  }
}

CheckedRationals rational_entries(const Matrix& m, const ExprPool& pool) {
  std::vector<Rational> values;
  values.reserve(m.entries().size());
  for (ExprId e : m.entries()) {
    auto q = check_rational_value(e, pool);
    if (!q) return std::unexpected(std::move(q.error()));
    if (!*q) return std::nullopt;
    values.push_back(std::move(**q));
  }
  return values;
}

CheckedRationals rational_charpoly_coefficients(const Matrix& m, const ExprPool& pool) {
  // A non-square matrix gives the same empty answer as a non-rational one, so a caller that must
  // tell them apart checks the shape first.
  if (!m.is_square()) return std::nullopt;
  auto values = rational_entries(m, pool);
  if (!values || !*values) return values;
  // The determinant of the 0x0 matrix is 1, so its polynomial is the constant 1; FLINT is not
  // called for it.
  if (m.rows() == 0) return std::vector<Rational>{Rational(1, 1)};
  auto coeffs = flint_mat::charpoly_rational(**values, m.rows());
  if (!coeffs) {
    budget::record_refusal(coeffs.error());
    return std::unexpected(std::move(coeffs.error()));
  }
  return std::move(*coeffs);
}

std::expected<ExprId, budget::BudgetError> polynomial_expr(const std::vector<Rational>& coeffs, ExprId var,
                                                          ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const Rational& c = coeffs[k];
    // For the diagonal matrix of 2 and 3 the coefficients are {6, -5, 1}, giving 6 + (-5)*var +
    // 1*var^2; the factor 1 is left to the simplifier.
    if (c.is_zero()) continue;
    const ExprId cid = pool.rational_from_parts(c.num(), c.den());
    if (k == 0) terms.push_back(cid);
    else if (k == 1) terms.push_back(pool.mul({cid, var}));
    else terms.push_back(pool.mul({cid, pool.pow(var, pool.integer(Integer(static_cast<uint64_t>(k))))}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return rules::simplified_or_stop(build::sum_of(std::move(terms), pool), pool);
}

std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool) {
  const auto stopped = [](const budget::BudgetError& stop) { return std::unexpected(EigenError(stop)); };
  if (!m.is_square()) return std::unexpected(EigenError::NotSquare{});
  const std::size_t n = m.rows();
  const ExprId lambda = fresh_lambda(m, pool);
  if (auto s = budget::poll(); !s) return stopped(s.error());
  auto coeffs = rational_charpoly_coefficients(m, pool);
  if (!coeffs) return stopped(coeffs.error());
  if (*coeffs) {
    auto p = polynomial_expr(**coeffs, lambda, pool);
    if (!p) return stopped(p.error());
    return std::pair{*p, lambda};
  }
  // Row-major entries of lambda I - M: [[a, b], [c, d]] becomes [[lambda - a, -b], [-c, lambda -
  // d]].
  const ExprId minus_one = pool.integer_i32(-1);
  std::vector<ExprId> entries;
  entries.reserve(n * n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t c = 0; c < n; ++c) {
      const ExprId neg = pool.mul({minus_one, m.at(j, c)});
      entries.push_back(c == j ? pool.add({lambda, neg}) : neg);
    }
  }
  auto d = det::det(Matrix(std::move(entries), n, n), pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return stopped(*stop);
    // lambda I - M is square, so det has no other refusal.
    return std::unexpected(EigenError::NotSquare{});
  }
  auto p = rules::simplified_or_stop(*d, pool);
  if (!p) return stopped(p.error());
  return std::pair{*p, lambda};
}

}  // namespace tessaryn::eigen

/*
 * Builds Jordan chains one eigenvalue at a time, then proves the assembled similarity. The
 * nullities of successive powers of the shifted matrix fix the block sizes, and each size then
 * takes one chain from a nullspace. Chains and blocks are appended in step, so the columns of P
 * line up with the diagonal blocks of J. The choice of a chain may settle for a fallback, so the
 * result rests on the closing rank and entry checks. Budget stops pass through the helpers as
 * error values, apart from mathematical failures.
 */
#include "matrix/jordan.h"

#include <algorithm>
#include <functional>

#include "budget/budget.h"
#include "matrix/canonical_form.h"
#include "matrix/eigen.h"
#include "matrix/nullspace.h"
#include "matrix/rational.h"
#include "matrix/row_reduce.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace {

using zero_test::ZeroVerdict;

std::unexpected<LinearAlgebraError> stopped(const budget::BudgetError& stop) {
  return std::unexpected(LinearAlgebraError(stop));
}

// The simplified product of two square matrices of one size; the product
// fails only on a budget stop, which it answers (NullspaceFailed otherwise).
std::expected<Matrix, LinearAlgebraError> product(const Matrix& a, const Matrix& b, ExprPool& pool) {
  auto r = Matrix::matmul(a, b, pool);
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return stopped(*stop);
    return std::unexpected(LinearAlgebraError::NullspaceFailed{});
  }
  auto out = Matrix::check_simplify(*r, pool);
  if (!out) return stopped(out.error());
  return *std::move(out);
}

// B^s from the identity by s products.
std::expected<Matrix, LinearAlgebraError> power(const Matrix& b, std::size_t s, ExprPool& pool) {
  // Starting from the identity makes s = 0 valid and gives the first product the right shape.
  Matrix p = Matrix::identity(b.rows(), pool);
  for (std::size_t k = 0; k < s; ++k) {
    auto next = product(p, b, pool);
    if (!next) return next;
    p = *std::move(next);
  }
  return p;
}

// The nullspace of q; an undecided entry is FieldUnsupported carrying its
// record.
std::expected<std::vector<Matrix>, LinearAlgebraError> kernel(const Matrix& q, ExprPool& pool) {
  auto basis = eigen::nullspace_basis(q, pool, false);
  if (!basis) {
    // The error holds either a budget stop or the entry the zero test could not settle; the stop
    // must be told apart first, because std::get on the other alternative throws.
    if (const auto* stop = std::get_if<budget::BudgetError>(&basis.error())) return stopped(*stop);
    return std::unexpected(LinearAlgebraError::FieldUnsupported{
        zero_test::undecided_detail(pool, std::get<ExprId>(basis.error()), false)});
  }
  return *std::move(basis);
}

// Whether every entry of v is proved zero; a stop is the error value.
std::expected<bool, budget::BudgetError> all_zero(const Matrix& v, ExprPool& pool) {
  for (ExprId e : v.entries()) {
    auto simplified = rules::simplified_or_stop(e, pool);
    if (!simplified) return std::unexpected(simplified.error());
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *simplified);
    if (!verdict) return std::unexpected(verdict.error());
    // An undecided entry also answers false, so true means proved zero throughout; a vector
    // without entries answers true.
    if (*verdict != ZeroVerdict::Zero) return false;
  }
  return true;
}

}  // namespace

// The increase from d_{k-1} to d_k is the number of blocks of size at least k, and the difference
// of two neighbouring counts is the number of size exactly k. For d = {2, 3}: r[1] = 2 and r[2] =
// 1, so there is one block of size 1 and one of size 2, returned as {2, 1}. The nullities must not
// decrease, since the subtraction is unsigned.
std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& d) {
  const std::size_t m = d.size();
  std::vector<std::size_t> r(m + 2, 0);  // r[k]: blocks of size at least k
  for (std::size_t k = 1; k <= m; ++k) r[k] = d[k - 1] - (k >= 2 ? d[k - 2] : 0);
  std::vector<std::size_t> sizes;
  // r[m + 1] stays 0 and closes the last difference. The comparison comes before the unsigned
  // subtraction, which would wrap to a huge count if r[k] were the smaller.
  for (std::size_t k = 1; k <= m; ++k)
    for (std::size_t c = 0; r[k] > r[k + 1] && c < r[k] - r[k + 1]; ++c) sizes.push_back(k);
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  return sizes;
}

std::expected<JordanResult, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinearAlgebraError::NotSquare{});
  const std::size_t n = m.rows();
  auto eig = eigen::eigenvalues(m, pool);
  if (!eig) return std::unexpected(LinearAlgebraError::from_eigen(eig.error()));

  std::vector<Matrix> chosen;
  std::vector<Matrix> blocks;
  for (const auto& [lambda, mult] : *eig) {
    auto shifted = Matrix::check_simplify(linalg::shift_diagonal(m, lambda, pool), pool);
    if (!shifted) return stopped(shifted.error());
    const Matrix b = *std::move(shifted);
    std::vector<std::size_t> nullities;
    Matrix p = Matrix::identity(n, pool);
    // After the product p is B^k, so nullities[k - 1] belongs to the k-th power, the order
    // jordan_block_sizes expects.
    for (uint64_t k = 1; k <= mult; ++k) {
      auto next = product(p, b, pool);
      if (!next) return std::unexpected(next.error());
      p = *std::move(next);
      auto basis = kernel(p, pool);
      if (!basis) return std::unexpected(basis.error());
      nullities.push_back(basis->size());
    }
    for (std::size_t s : jordan_block_sizes(nullities)) {
      auto bs = power(b, s, pool);
      if (!bs) return std::unexpected(bs.error());
      auto basis = kernel(*bs, pool);
      if (!basis) return std::unexpected(basis.error());
      if (basis->empty()) return std::unexpected(LinearAlgebraError::NullspaceFailed{});
      std::optional<std::vector<Matrix>> taken, fallback;
      // Generators are tried from the last basis vector to the first; the decrement inside the
      // condition lets the unsigned index stop cleanly after 0.
      for (std::size_t c = basis->size(); c-- > 0;) {
        std::vector<Matrix> chain{(*basis)[c]};
        for (std::size_t k = 1; k < s; ++k) {
          auto next = product(b, chain.back(), pool);
          if (!next) return std::unexpected(next.error());
          chain.push_back(*std::move(next));
        }
        // The chain was built as v, B v, ..., and is reversed so that B maps each column to the
        // one before it and the first to zero. That order matches the ones above the diagonal in
        // the block below.
        std::reverse(chain.begin(), chain.end());
        const std::expected<bool, budget::BudgetError> vanishes = all_zero(chain.front(), pool);
        if (!vanishes) return stopped(vanishes.error());
        // A zero B^{s-1} v means that v already lies in the nullspace of a lower power, so its
        // chain is too short for a block of size s.
        if (*vanishes) continue;
        // The first full-length chain is kept in case no candidate is found to extend the columns
        // chosen so far.
        if (!fallback) fallback = chain;
        const std::expected<bool, budget::BudgetError> extends = normal_form::extends_basis(chosen, chain, pool);
        if (!extends) return stopped(extends.error());
        if (*extends) {
          taken = std::move(chain);
          break;
        }
      }
      // Without an extending chain the fallback is used, or else a single basis vector. Neither is
      // known to be independent of the earlier columns; the checks after the loop decide whether
      // the result stands.
      if (!taken) taken = fallback ? *fallback : std::vector<Matrix>{basis->back()};
      chosen.insert(chosen.end(), taken->begin(), taken->end());
      std::vector<ExprId> e(s * s, pool.integer_i32(0));
      for (std::size_t i = 0; i < s; ++i) {
        e[i * s + i] = lambda;
        if (i + 1 < s) e[i * s + i + 1] = pool.integer_i32(1);
      }
      blocks.emplace_back(std::move(e), s, s);
    }
  }
  // P needs exactly n columns to be square; this also keeps the entry loop below within the n * n
  // entries of both products.
  if (chosen.size() != n) return std::unexpected(LinearAlgebraError::NullspaceFailed{});
  auto p = linalg::hstack_columns(chosen);
  if (!p) return std::unexpected(LinearAlgebraError::NullspaceFailed{});
  // P must reduce to full rank; a reduction that cannot answer is a refusal
  // here, not something to pass over.
  auto reduced = linalg::rref(*p, pool);
  // A budget stop is returned unchanged before the general test, which would otherwise report it
  // as SimilarityTransform.
  if (!reduced && reduced.error().budget_refusal() != nullptr) return std::unexpected(reduced.error());
  if (!reduced || reduced->pivot_columns.size() != n) return std::unexpected(LinearAlgebraError::SimilarityTransform{});
  const Matrix j = normal_form::block_diag(blocks, pool);
  // M P = P J, entry by entry.
  auto mp = Matrix::matmul(m, *p, pool);
  auto pj = Matrix::matmul(*p, j, pool);
  for (const auto* r : {&mp, &pj})
    if (!*r && r->error().budget_refusal() != nullptr) return stopped(*r->error().budget_refusal());
  if (!mp || !pj) return std::unexpected(LinearAlgebraError::SimilarityTransform{});
  for (std::size_t k = 0; k < n * n; ++k) {
    const ExprId diff = pool.add({mp->entries()[k], pool.mul({pool.integer_i32(-1), pj->entries()[k]})});
    const auto settled = linalg::check_settle(diff, pool);
    if (!settled) return stopped(settled.error());
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *settled);
    if (!verdict) return stopped(verdict.error());
    // Undecided counts as failure too: only a difference proved zero is accepted.
    if (*verdict != ZeroVerdict::Zero) return std::unexpected(LinearAlgebraError::SimilarityTransform{});
  }
  return JordanResult{*std::move(p), j};
}

}  // namespace tessaryn

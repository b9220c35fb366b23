#include "matrix/inverse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "kernel/walk.h"
#include "matrix/det.h"
#include "matrix/poly_det.h"
#include "matrix/rational.h"
#include "poly/expansion_bound.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn::inverse {

namespace {

// Bytes per term of an expanded result counted by the admission (the term's
// product node, its factors and a one-word coefficient), and per further
// coefficient word.
constexpr double kBytesPerTerm = 96.0;
constexpr double kBytesPerWord = 8.0;

uint64_t full_mask(std::size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

std::unexpected<MatrixError> singular() { return std::unexpected(MatrixError(MatrixError::SingularMatrix{})); }

std::unexpected<MatrixError> stopped(const budget::BudgetError& stop) { return std::unexpected(MatrixError(stop)); }

// The bound of the expanded determinant; the budget's refusal when it stops
// the walk.
std::expected<poly::ExpansionBound, budget::BudgetError> expanded_det_bound(const Matrix& m, const ExprPool& pool) {
  poly::ExpansionBounds bounds(pool);
  std::vector<poly::ExpansionBound> entries;
  entries.reserve(m.rows() * m.cols());
  for (std::size_t r = 0; r < m.rows(); ++r) {
    for (std::size_t c = 0; c < m.cols(); ++c) {
      auto b = bounds.of_or_stop(m.at(r, c));
      if (!b) return std::unexpected(b.error());
      entries.push_back(std::move(*b));
    }
  }
  return poly::determinant_bound(entries, m.rows());
}

}  // namespace

double expanded_det_terms_bound(const Matrix& m, const ExprPool& pool) {
  auto b = expanded_det_bound(m, pool);
  return b ? b->terms : std::numeric_limits<double>::infinity();
}

namespace {

// expanded_result_bytes, the budget's refusal when it stops the bound's walk.
std::expected<double, budget::BudgetError> expanded_result_bytes_or_stop(const Matrix& m, const ExprPool& pool) {
  auto b = expanded_det_bound(m, pool);
  if (!b) return std::unexpected(b.error());
  const double n = static_cast<double>(m.rows());
  const double words = std::max(0.0, std::ceil((b->coefficient_bits() + 1.0) / 64.0) - 1.0);
  return b->terms * (kBytesPerTerm + kBytesPerWord * words) * (n * n + 1.0);
}

}  // namespace

double expanded_result_bytes(const Matrix& m, const ExprPool& pool) {
  return expanded_result_bytes_or_stop(m, pool).value_or(std::numeric_limits<double>::infinity());
}

std::expected<InverseOutput, MatrixError> inverse(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::NotSquare{});
  const std::size_t n = m.rows();

  // The rational route.
  if (auto rows = matrix::to_rational_rows(m, pool)) {
    auto inv = qmat::inverse_or_stop(*rows);
    if (!inv) return stopped(inv.error());
    if (!*inv) return singular();
    auto value = matrix::check_from_rational_rows(**inv, n, pool);
    if (!value) return stopped(value.error());
    return InverseOutput{*std::move(value), {}};
  }

  // The determinant, and the minors when the fraction-free route gives them.
  std::optional<ExprId> d;
  std::optional<std::vector<ExprId>> minors;
  if (n >= 4) {
    auto input = poly_det::check_to_poly_matrix(m, pool);
    if (!input) return stopped(input.error());
    if (*input) {
      auto r = poly_det::check_determinant_and_minors(**input, pool);
      if (!r) return stopped(r.error());
      if (*r) {
        d = (*r)->det;
        minors = std::move((*r)->minors);
      }
    }
  }
  // A poll, not only a look at the slot: a fraction-free route that
  // declined on the wall clock or the cancel flag recorded nothing, and
  // that refusal is the one to report.
  if (auto s = budget::poll(); !s) return stopped(s.error());
  MinorMemo memo = det::new_minor_memo(m, pool);
  if (!d) {
    // The cofactor route expands the determinant and every minor: their
    // size is admitted first.
    const auto expanded_bytes = expanded_result_bytes_or_stop(m, pool);
    if (!expanded_bytes) return stopped(expanded_bytes.error());  // the bound's walk stopped
    const double bytes = *expanded_bytes;
    const uint64_t admitted = bytes >= 1.8e19 ? ~uint64_t{0} : static_cast<uint64_t>(bytes);
    if (auto ok = budget::check_alloc_bytes(admitted); !ok) {
      budget::record_refusal(ok.error());
      return stopped(ok.error());
    }
    // One memo serves the determinant and the minors of the cofactor route.
    const det::CheckedDet raw =
        n <= 64 ? det::check_expand(memo, m, full_mask(n), full_mask(n), pool) : det::check_det_cofactor(m, pool);
    if (!raw) return stopped(raw.error());
    const zero_test::CheckedExpr simplified = zero_test::check_expanded(pool, *raw);
    if (!simplified) return stopped(simplified.error());
    d = *simplified;
  }

  // The zero test.
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *d);
  if (!verdict) return stopped(verdict.error());
  switch (*verdict) {
    case zero_test::ZeroVerdict::Undecided:
      return std::unexpected(MatrixError::SingularMatrix{zero_test::undecided_detail(pool, *d, true)});
    case zero_test::ZeroVerdict::Zero: return singular();
    case zero_test::ZeroVerdict::NonZero: break;
  }

  // The hypothesis, unless the determinant is a rational constant.
  std::vector<AssumptionFact> side_conditions;
  if (!matrix::eval_rational(*d, pool)) side_conditions.push_back(AssumptionFact::non_zero(*d));

  rules::CheckedSimplifier simplified(pool);
  const ExprId k = simplified(build::recip(*d, pool));
  std::vector<ExprId> entries;
  entries.reserve(n * n);
  if (n == 1) {
    entries.push_back(simplified(pool.mul({pool.integer_i32(1), pool.integer_i32(1), k})));
  } else {
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        ExprId o;
        if (minors) {
          o = (*minors)[c * n + r];
        } else {
          const det::CheckedDet minor = det::check_minor_det(m, c, r, memo, pool);
          if (!minor) return stopped(minor.error());
          const zero_test::CheckedExpr expanded = zero_test::check_expanded(pool, *minor);
          if (!expanded) return stopped(expanded.error());
          o = *expanded;
        }
        const ExprId s = pool.integer_i32((r + c) % 2 == 0 ? 1 : -1);
        entries.push_back(simplified(pool.mul({s, o, k})));
        if (simplified.stop()) return stopped(*simplified.stop());
      }
    }
  }
  if (simplified.stop()) return stopped(*simplified.stop());
  return InverseOutput{Matrix(std::move(entries), n, n), std::move(side_conditions)};
}

}  // namespace tessaryn::inverse

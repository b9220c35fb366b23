#include "matrix/inverse.h"

#include <cmath>
#include <limits>
#include <optional>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "kernel/walk.h"
#include "matrix/det.h"
#include "matrix/poly_det.h"
#include "matrix/rational.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn::inverse {

namespace {

// Bytes per term of an expanded result counted by the admission (the term's
// product node, its factors and its coefficient).
constexpr double kBytesPerTerm = 96.0;

// --- the size bound ------------------------------------------------------------------------

double power_terms(double t, double e) {
  if (t <= 1) return t;
  const double log_binom = std::lgamma(e + t) - std::lgamma(e + 1) - std::lgamma(t);
  return std::exp(std::min(log_binom, e * std::log(t)));
}

// The term bound of one entry (see expanded_det_terms_bound); infinity when
// the budget stops the walk.
double entry_terms(ExprId root, const ExprPool& pool, walk::NodeMemo<double>& memo) {
  const auto terms = [&pool](ExprId, const ExprData& n, const walk::NodeMemo<double>& done) {
    const Kind k = n.kind();
    double t = 1;
    if (k == Kind::Integer && n.integer().is_zero()) {
      t = 0;
    } else if (k == Kind::Add) {
      t = 0;
      for (ExprId c : n.args()) t += done.at(c);
    } else if (k == Kind::Mul) {
      for (ExprId c : n.args()) t *= done.at(c);
    } else if (k == Kind::Pow) {
      const ExprData& e = pool.node(n.exp());
      if (e.kind() == Kind::Integer && e.integer().sign() > 0 && e.integer().fits_i64())
        t = power_terms(done.at(n.base()), static_cast<double>(e.integer().to_i64()));
    }
    return t;
  };
  // Sums, products and powers are entered; every other node is an atom.
  const auto compound = [](ExprId, const ExprData& n) {
    const Kind k = n.kind();
    return k == Kind::Add || k == Kind::Mul || k == Kind::Pow;
  };
  return walk::post_order_map<double>(root, pool, memo, terms, compound)
      .value_or(std::numeric_limits<double>::infinity());
}

uint64_t full_mask(std::size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

std::unexpected<MatrixError> singular() { return std::unexpected(MatrixError::singular()); }

}  // namespace

double expanded_det_terms_bound(const Matrix& m, const ExprPool& pool) {
  walk::NodeMemo<double> memo;
  double bound = 1;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    double row = 0;
    for (std::size_t c = 0; c < m.cols(); ++c) row += entry_terms(m.at(r, c), pool, memo);
    bound *= row;
  }
  return bound;
}

std::expected<InverseOutput, MatrixError> inverse(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::not_square());
  const std::size_t n = m.rows();

  // The rational route.
  if (auto rows = matrix::to_rational_rows(m, pool)) {
    auto inv = qmat::inverse(*rows);
    if (!inv) return singular();
    return InverseOutput{matrix::from_rational_rows(*inv, n, pool), {}};
  }

  // The determinant, and the minors when the fraction-free route gives them.
  std::optional<ExprId> d;
  std::optional<std::vector<ExprId>> minors;
  if (n >= 4) {
    if (auto input = poly_det::to_poly_matrix(m, pool)) {
      if (auto r = poly_det::determinant_and_minors(*input, pool)) {
        d = r->det;
        minors = std::move(r->minors);
      }
    }
  }
  // A poll, not only a look at the slot: a fraction-free route that
  // declined on the wall clock or the cancel flag recorded nothing, and
  // that refusal is the one to report.
  if (budget::stop_requested()) return singular();
  MinorMemo memo = det::new_minor_memo(m, pool);
  if (!d) {
    // The cofactor route expands the determinant and every minor: their
    // size is admitted first.
    const double terms = expanded_det_terms_bound(m, pool);
    if (budget::stopped()) return singular();
    const double bytes = terms * kBytesPerTerm * static_cast<double>(n + 1);
    const uint64_t admitted = bytes >= 1.8e19 ? ~uint64_t{0} : static_cast<uint64_t>(bytes);
    if (auto ok = budget::check_alloc_bytes(admitted); !ok) {
      budget::record_refusal(ok.error());
      return singular();
    }
    // One memo serves the determinant and the minors of the cofactor route.
    const ExprId raw = n <= 64 ? det::expand(memo, m, full_mask(n), full_mask(n), pool) : det::det_cofactor(m, pool);
    if (budget::stopped()) return singular();
    d = zero_test::expanded(pool, raw);
  }
  if (budget::stopped()) return singular();

  // The zero test.
  switch (zero_test::is_zero(pool, *d)) {
    case zero_test::ZeroVerdict::Undecided:
      if (budget::stopped()) return singular();
      return std::unexpected(MatrixError::undecided_determinant(zero_test::undecided_detail(pool, *d, true)));
    case zero_test::ZeroVerdict::Zero: return singular();
    case zero_test::ZeroVerdict::NonZero: break;
  }

  // The hypothesis, unless the determinant is a rational constant.
  std::vector<AssumptionFact> side_conditions;
  if (!matrix::eval_rational(*d, pool)) side_conditions.push_back(AssumptionFact::non_zero(*d));

  const ExprId k = rules::simplified(build::recip(*d, pool), pool);
  std::vector<ExprId> entries;
  entries.reserve(n * n);
  if (n == 1) {
    entries.push_back(rules::simplified(pool.mul({pool.integer_i32(1), pool.integer_i32(1), k}), pool));
  } else {
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        const ExprId o = minors ? (*minors)[c * n + r] : zero_test::expanded(pool, det::minor_det(m, c, r, memo, pool));
        const ExprId s = pool.integer_i32((r + c) % 2 == 0 ? 1 : -1);
        entries.push_back(rules::simplified(pool.mul({s, o, k}), pool));
        if (budget::stopped()) return singular();
      }
    }
  }
  if (budget::stopped()) return singular();
  return InverseOutput{Matrix(std::move(entries), n, n), std::move(side_conditions)};
}

}  // namespace tessaryn::inverse

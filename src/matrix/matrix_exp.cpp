#include "matrix/matrix_exp.h"

#include <algorithm>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"
#include "matrix/eigen.h"
#include "matrix/exp_gate.h"
#include "matrix/inverse.h"
#include "matrix/rational.h"
#include "matrix/spectrum.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn::matrix_exp {

namespace {

using zero_test::ZeroVerdict;

std::unexpected<LinearAlgebraError> stopped(const budget::BudgetError& stop) {
  return std::unexpected(LinearAlgebraError(stop));
}

bool is_nonzero_number(const ExprPool& pool, ExprId g) {
  const Kind k = pool.kind(g);
  if (k != Kind::Integer && k != Kind::Rational && k != Kind::Float) return false;
  return zero_test::exact_verdict(pool, g) == ZeroVerdict::NonZero;
}

// The triangle (strictly below or strictly above the diagonal) is proved
// zero entry by entry; a stop is the error value.
std::expected<bool, budget::BudgetError> triangle_zero(const Matrix& a, bool lower, ExprPool& pool) {
  bool all_zero = true;
  const std::size_t n = a.rows();
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t j = 0; j < n; ++j) {
      if (lower ? j >= r : j <= r) continue;
      const auto e = rules::simplified_or_stop(a.at(r, j), pool);
      if (!e) return std::unexpected(e.error());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *e);
      if (!verdict) return std::unexpected(verdict.error());
      if (*verdict != ZeroVerdict::Zero) all_zero = false;
    }
  return all_zero;
}

void push_once(std::vector<ExprId>& list, ExprId e) {
  if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

// The facts "g != 0" of the listed expressions.
std::vector<AssumptionFact> non_zero_facts(const std::vector<ExprId>& list) {
  std::vector<AssumptionFact> out;
  out.reserve(list.size());
  for (ExprId e : list) out.push_back(AssumptionFact::non_zero(e));
  return out;
}

using Result = std::expected<MatrixExpOutput, LinearAlgebraError>;

// The diagonalisable route: P e^D P^-1 through the gate, or nothing when A
// is not diagonalisable (the error is dropped).
std::optional<Result> diagonalisable_route(const Matrix& a, ExprPool& pool) {
  auto diag = eigen::diagonalize(a, pool);
  if (!diag) {
    if (const budget::BudgetError* stop = diag.error().budget_refusal()) return Result(stopped(*stop));
    return std::nullopt;
  }
  auto ed_checked = exp_of_diagonal(diag->d, pool);
  if (!ed_checked) return Result(stopped(ed_checked.error()));
  const Matrix& ed = *ed_checked;
  auto inv = inverse::inverse(diag->p, pool);
  if (!inv) {
    if (const budget::BudgetError* stop = inv.error().budget_refusal()) return Result(stopped(*stop));
    return Result(std::unexpected(LinearAlgebraError::SimilarityTransform{}));
  }
  auto pe = Matrix::matmul(diag->p, ed, pool);
  auto c = pe ? Matrix::matmul(*pe, inv->value, pool) : pe;
  if (!c) {
    if (const budget::BudgetError* stop = c.error().budget_refusal()) return Result(stopped(*stop));
    return Result(std::unexpected(LinearAlgebraError::NotSquare{}));
  }
  auto closed = Matrix::check_simplify(*c, pool);
  if (!closed) return Result(stopped(closed.error()));
  auto gated = exp_gate::accept_or_refuse(a, *std::move(closed), pool);
  if (!gated) return Result(std::unexpected(gated.error()));
  // What this answer rests on: det P != 0 (the inverse's hypothesis) and the
  // eigenvectors' symbolic denominators.
  std::vector<ExprId> conditions;
  for (const AssumptionFact& f : inv->side_conditions) {
    if (pool.has_symbol(f.subject)) {
      push_once(conditions, f.subject);
      continue;
    }
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, f.subject);
    if (!verdict) return Result(stopped(verdict.error()));
    if (*verdict != ZeroVerdict::NonZero) push_once(conditions, f.subject);
  }
  for (ExprId e : diag->p.entries())
    if (auto walked = symbolic_denominators(pool, e, conditions); !walked) return Result(stopped(walked.error()));
  return Result(MatrixExpOutput{*std::move(gated), non_zero_facts(conditions)});
}

}  // namespace

budget::CheckResult symbolic_denominators(const ExprPool& pool, ExprId expr, std::vector<ExprId>& out) {
  const auto visit = [&](ExprId, const ExprData& node) {
    if (node.kind() != Kind::Pow) return;
    const ExprId base = node.base(), ex = node.exp();
    if (pool.kind(ex) == Kind::Integer && pool.node(ex).integer().sign() < 0 && pool.has_symbol(base))
      push_once(out, base);
  };
  const walk::WalkedOutcome walked = walk::for_each_node(expr, pool, visit, walk::TermsFactorsAndBases{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return {};
}

std::expected<std::pair<bool, ExprId>, budget::BudgetError> MatrixExpGapDecider::decide(ExprId mu, ExprId lambda,
                                                                                         ExprPool& pool) {
  auto gap = rules::simplified_or_stop(pool.add({mu, build::neg(lambda, pool)}), pool);
  if (!gap) return std::unexpected(std::move(gap.error()));
  const ExprId g = *gap;
  if (mu == lambda) return std::pair{false, g};
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, g);
  if (!verdict) return std::unexpected(verdict.error());
  if (*verdict == ZeroVerdict::Zero) return std::pair{false, g};
  const bool settled = is_nonzero_number(pool, g) || (!pool.has_symbol(g) && *verdict == ZeroVerdict::NonZero);
  if (!settled) push_once(conditions_, g);
  return std::pair{true, g};
}

std::expected<Matrix, budget::BudgetError> exp_of_diagonal(const Matrix& d, ExprPool& pool) {
  const std::size_t n = d.rows();
  std::vector<ExprId> e(n * n, pool.integer_i32(0));
  rules::CheckedSimplifier simplified(pool);
  for (std::size_t i = 0; i < n && !simplified.stop(); ++i)
    e[i * n + i] = simplified(pool.func("exp", {d.at(i, i)}));
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  return Matrix(std::move(e), n, n);
}

std::expected<std::vector<ExprId>, budget::BudgetError> diagonal_eigenvalues(const Matrix& a, ExprPool& pool) {
  std::vector<ExprId> out;
  rules::CheckedSimplifier simplified(pool);
  for (std::size_t i = 0; i < a.rows() && !simplified.stop(); ++i) out.push_back(simplified(a.at(i, i)));
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  return out;
}

namespace {

// The routes of exp; a budget stop of any step as the error value (the gap
// decider, which has no error channel, leaves its stop pending, and the
// expansion that follows each decision answers it).
Result exp_routes(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LinearAlgebraError::NotSquare{});
  const std::size_t n = a.rows();
  if (n == 0) {
    auto e = exp_of_diagonal(a, pool);
    if (!e) return stopped(e.error());
    return MatrixExpOutput{*std::move(e), {}};
  }

  // Diagonal: every off-diagonal entry proved zero.
  bool diagonal = true;
  for (std::size_t i = 0; i < n && diagonal; ++i)
    for (std::size_t j = 0; j < n && diagonal; ++j) {
      if (i == j) continue;
      const auto e = rules::simplified_or_stop(a.at(i, j), pool);
      if (!e) return stopped(e.error());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *e);
      if (!verdict) return stopped(verdict.error());
      if (*verdict != ZeroVerdict::Zero) diagonal = false;
    }
  if (diagonal) {
    auto e = exp_of_diagonal(a, pool);
    if (!e) return stopped(e.error());
    return MatrixExpOutput{*std::move(e), {}};
  }

  // A triangular matrix (upper or lower) has its eigenvalues on the
  // diagonal, so it goes to Putzer's expansion on that list: the
  // diagonalisable route would take them from the characteristic
  // polynomial, whose symbolic roots are radicals of the squared gaps
  // (sqrt((a - b)^2) for [[a, 1], [0, b]]) that neither cancel in P e^D P^-1
  // nor give the gap itself as the side condition.
  const std::expected<bool, budget::BudgetError> lower_zero = triangle_zero(a, true, pool);
  if (!lower_zero) return stopped(lower_zero.error());
  const std::expected<bool, budget::BudgetError> upper_zero = triangle_zero(a, false, pool);
  if (!upper_zero) return stopped(upper_zero.error());
  const bool triangular = *lower_zero || *upper_zero;
  if (!triangular)
    if (auto r = diagonalisable_route(a, pool)) return *std::move(r);

  // The eigenvalue list: the diagonal of a triangular matrix, else the
  // closed-form eigenvalues repeated by multiplicity.
  std::vector<ExprId> eigenvalues;
  if (triangular) {
    auto diagonal_values = diagonal_eigenvalues(a, pool);
    if (!diagonal_values) return stopped(diagonal_values.error());
    eigenvalues = *std::move(diagonal_values);
  } else {
    auto pairs = eigen::eigenvalues(a, pool);
    if (!pairs) return std::unexpected(LinearAlgebraError::from_eigen(pairs.error()));
    for (const auto& [value, mult] : *pairs) {
      const auto v = rules::simplified_or_stop(value, pool);
      if (!v) return stopped(v.error());
      for (uint64_t k = 0; k < mult; ++k) eigenvalues.push_back(*v);
    }
    if (eigenvalues.size() != n) return std::unexpected(LinearAlgebraError::MinpolyFactorDegree{n});
  }

  auto verdict = spectrum::check_spectrum(a, eigenvalues, pool);
  if (!verdict) return std::unexpected(LinearAlgebraError::MinpolyFactorDegree{n, std::move(verdict.error())});
  if (verdict->stop) return stopped(*verdict->stop);
  if (verdict->kind != spectrum::SpectrumVerdict::Kind::Confirmed) {
    return std::unexpected(LinearAlgebraError::FieldUnsupported{
        exp_gate::MatrixExpRefusal{error_catalog::format_message_form("E-LINALG-011", "unconfirmed", {n, n}), false}});
  }

  MatrixExpGapDecider decider;
  auto s = putzer::check_exp_at(a, eigenvalues, pool.integer_i32(1), decider, pool);
  if (!s) return stopped(s.error());
  if (!*s) return std::unexpected(LinearAlgebraError::NotSquare{});
  auto closed = Matrix::check_simplify(**s, pool);
  if (!closed) return stopped(closed.error());
  auto gated = exp_gate::accept_or_refuse(a, *std::move(closed), pool);
  if (!gated) return std::unexpected(gated.error());
  return MatrixExpOutput{*std::move(gated), non_zero_facts(decider.conditions())};
}

}  // namespace

std::expected<MatrixExpOutput, LinearAlgebraError> exp(const Matrix& a, ExprPool& pool) { return exp_routes(a, pool); }

}  // namespace tessaryn::matrix_exp

#include "ode/dsolve/variation.h"

#include "budget/budget.h"
#include "matrix/det.h"
#include "matrix/matrix.h"
#include "ode/dsolve/shared.h"

namespace tessaryn::variation {

using dsolve::DsolveError;
using dsolve::simplified;

std::expected<std::optional<ExprId>, DsolveError> particular_solution(const std::vector<ExprId>& basis, ExprId g,
                                                                     ExprId x, ExprPool& pool) {
  using Out = std::optional<ExprId>;
  const std::size_t n = basis.size();
  if (n == 0) return Out{};
  // The Wronskian matrix, row k holding the k-th derivatives.
  std::vector<ExprId> entries(basis);
  for (std::size_t k = 1; k < n; ++k) {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    for (std::size_t j = 0; j < n; ++j) {
      auto d = constant_coeff::partial_coefficient(entries[(k - 1) * n + j], x, pool);
      if (!d) return std::unexpected(d.error());
      entries.push_back(simplified(*d, pool));
    }
  }
  const Matrix m(std::move(entries), n, n);
  // The memoised expansion polls the budget at every new sub-determinant:
  // n·2^n work, not n!.
  auto W = det::det(m, pool);
  if (auto s = dsolve::pending_stop()) return std::unexpected(*s);
  if (!W) return std::unexpected(DsolveError::unsupported("the Wronskian could not be formed"));
  if (dsolve::is_zero(*W, pool)) return Out{};
  const std::vector<ExprId> forms = dsolve::alternative_forms(*W, pool);
  const ExprId W_alt = forms.back();
  MinorMemo memo = det::new_minor_memo(m, pool);
  std::vector<ExprId> contributions;
  for (std::size_t j = 0; j < n; ++j) {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    // Column j replaced by the last unit vector: the cofactor of (n-1, j).
    ExprId Wj = n == 1 ? pool.integer_i64(1) : det::minor_det(m, n - 1, j, memo, pool);
    if (auto s = dsolve::pending_stop()) return std::unexpected(*s);
    if ((n - 1 + j) % 2 == 1) Wj = simplified(pool.mul({pool.integer_i64(-1), Wj}), pool);
    if (dsolve::is_zero(Wj, pool)) continue;
    const ExprId num = simplified(pool.mul({Wj, g}), pool);
    std::vector<ExprId> candidates{dsolve::quotient(num, *W, pool)};
    if (W_alt != *W) candidates.push_back(dsolve::quotient(num, W_alt, pool));
    auto I = constant_coeff::antiderivative(candidates, x, pool);
    if (!I) return std::unexpected(I.error());
    contributions.push_back(pool.mul({basis[j], *I}));
  }
  return Out{simplified(pool.add(std::move(contributions)), pool)};
}

}  // namespace tessaryn::variation

// The differentiator answers the argument derivatives of the primitives'
// derivative slots. A slot reached from a running differentiation is
// answered from that differentiation's memo, where the argument's derivative
// already is.
#include "diff/diff.h"
#include "primitive/primitive.h"

namespace tessaryn::diff {

namespace {

// Nothing when the argument has no derivative; its stop when the budget
// stopped its differentiation.
CheckedDerivative argument_derivative(ExprId u, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(u, var, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  return d->value;
}

}  // namespace

void install_argument_differentiator() noexcept { primitive::install_argument_differentiator(&argument_derivative); }

}  // namespace tessaryn::diff

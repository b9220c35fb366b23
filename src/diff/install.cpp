// The differentiator answers the argument derivatives of the primitives'
// derivative slots. A slot reached from a running differentiation is
// answered from that differentiation's memo, where the argument's derivative
// already is.
#include "diff/diff.h"
#include "primitive/primitive.h"

namespace tessaryn::diff {

namespace {

std::optional<ExprId> argument_derivative(ExprId u, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(u, var, pool);
  if (!d) return std::nullopt;
  return d->value;
}

}  // namespace

void install_argument_differentiator() noexcept { primitive::install_argument_differentiator(&argument_derivative); }

}  // namespace tessaryn::diff

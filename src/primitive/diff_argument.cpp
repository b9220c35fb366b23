// The argument derivative that the primitives' derivative slots use: the
// symbolic differentiator, its derivation log discarded. A slot reached
// from a running differentiation is answered from that differentiation's
// memo, where the argument's derivative already is.
#include "diff/diff.h"
#include "primitive/primitive.h"

namespace tessaryn::primitive {

std::optional<ExprId> diff_argument(ExprId u, ExprId var, ExprPool& pool) {
  auto d = diff_impl::diff(u, var, pool);
  if (!d) return std::nullopt;
  return d->value;
}

}  // namespace tessaryn::primitive

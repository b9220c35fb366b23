// The argument derivative that the primitives' derivative slots use.
//
// The full symbolic differentiator is not part of this build yet. Until it
// is, an argument's derivative is formed only where it needs no rule: the
// variable itself gives 1, and any other symbol or number gives 0; every
// compound argument gives nothing, so the primitive's derivative slot
// answers nothing for it. When the differentiator lands, this body becomes a
// call of it (its derivation log discarded, a failure giving nothing).
#include "primitive/primitive.h"

namespace tessaryn::primitive {

std::optional<ExprId> diff_argument(ExprId u, ExprId var, ExprPool& pool) {
  switch (pool.kind(u)) {
    case Kind::Symbol:
      return pool.integer_i32(u == var ? 1 : 0);
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float:
      return pool.integer_i32(0);
    default:
      return std::nullopt;
  }
}

}  // namespace tessaryn::primitive

#include "matrix/printed_order.h"

#include "matrix/matrix.h"

namespace tessaryn::expr_order {

bool printed_less(const ExprPool& pool, ExprId a, ExprId b) { return display_less(pool, a, b); }

}  // namespace tessaryn::expr_order

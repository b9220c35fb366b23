// Read-only views of one pool node that copy out the parts a recursive pass
// needs, so that the caller can recurse (and intern) without holding the
// node. The expansion pre-pass reads its estimate and its rebuild of a
// declined node through sum_product_power; the fact-conditioned rules read
// their sums and one-argument calls through sum_or_call.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::node_view {

struct Children {  // the operands of a sum or the arguments of a call
  std::vector<ExprId> ids;
};
struct Factors {  // the operands of a product
  std::vector<ExprId> ids;
};
struct Power {
  ExprId base = 0;
  // True when the exponent is an Integer n with 0 <= n < 2^32; `exponent`
  // is n then and carries no meaning otherwise.
  bool exponent_known = false;
  std::uint32_t exponent = 0;
};
struct Other {};
using SumProductPowerView = std::variant<Children, Factors, Power, Other>;

struct Sum {
  std::vector<ExprId> ids;
};
struct Call {
  std::string name;
  std::vector<ExprId> args;
};
using SumOrCallView = std::variant<Sum, Call, Other>;

// An id the pool does not hold panics ("ExprPool: ExprId out of range").
SumProductPowerView sum_product_power(const ExprPool& pool, ExprId id);
SumOrCallView sum_or_call(const ExprPool& pool, ExprId id);

}  // namespace tessaryn::node_view

/*
 * Switches on a node's kind and returns a variant that owns its id lists and name; kinds without a
 * case become Other.
 */
#include "simplify/node_views.h"

namespace tessaryn::node_view {

namespace {
std::vector<ExprId> copy_args(const ExprData& n) { return {n.args().begin(), n.args().end()}; }
}  // namespace

SumProductPowerView sum_product_power(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Func:
      return Children{copy_args(n)};
    case Kind::Mul:
      return Factors{copy_args(n)};
    case Kind::Pow: {
      Power p{n.base(), false, 0};
      const ExprData& e = pool.node(n.exp());
      // The kind is tested first because integer() is read only from an Integer; 2^32 - 1 has 32
      // bits and passes, 2^32 has 33 and leaves the exponent unknown.
      if (e.kind() == Kind::Integer && e.integer().sign() >= 0 && e.integer().bit_length() <= 32) {
        p.exponent_known = true;
        p.exponent = static_cast<std::uint32_t>(e.integer().to_u64());
      }
      return p;
    }
    default:
      return Other{};
  }
}

SumOrCallView sum_or_call(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Add:
      return Sum{copy_args(n)};
    case Kind::Func:
      // Unlike Children above, this keeps the name, so callers can tell functions apart.
      return Call{std::string(n.name()), copy_args(n)};
    default:
      return Other{};
  }
}

}  // namespace tessaryn::node_view

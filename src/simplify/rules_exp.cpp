// The exponential rules of the limit code: powers of an exponential move
// into its argument, and the exponential factors of a product merge into one
// exponential of a sum, so that products and powers of exponentials end as a
// single exp whose argument the limit code can compare by growth.
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {

// The argument of exp(u) (a Func "exp" with exactly one argument).
std::optional<ExprId> exp_argument(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Func || n.name() != "exp" || n.args().size() != 1) return std::nullopt;
  return n.args()[0];
}

class ExpPowRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "exp_pow"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow) return std::nullopt;
    const ExprId base = n.base(), exponent = n.exp();
    if (pool.kind(exponent) != Kind::Integer) return std::nullopt;
    std::optional<ExprId> u = exp_argument(pool, base);
    if (!u) return std::nullopt;
    // exp(u)^n = exp(n u) for every integer n (zero and negative included).
    ExprId product = pool.mul({exponent, *u});
    ExprId r = pool.func("exp", {product});
    if (r == node) return std::nullopt;
    return one_step("exp_pow", node, r);
  }
};

class CollectExpRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "collect_exp"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Mul) return std::nullopt;
    std::vector<ExprId> arguments, others;
    for (ExprId f : n.args()) {
      if (std::optional<ExprId> u = exp_argument(pool, f)) {
        arguments.push_back(*u);
      } else {
        others.push_back(f);
      }
    }
    if (arguments.size() < 2) return std::nullopt;
    ExprId sum = pool.add(std::move(arguments));
    ExprId e = pool.func("exp", {sum});
    ExprId r = e;
    if (!others.empty()) {
      others.push_back(e);
      r = pool.mul(std::move(others));
    }
    if (r == node) return std::nullopt;
    return one_step("collect_exp", node, r);
  }
};

}  // namespace

const SimplifyRule& exp_pow() {
  static const ExpPowRule rule;
  return rule;
}
const SimplifyRule& collect_exp() {
  static const CollectExpRule rule;
  return rule;
}

RuleList limit_rules() {
  RuleList list = default_rules(SimplifyConfig{});
  list.push_back(&exp_pow());
  list.push_back(&collect_exp());
  return list;
}

}  // namespace tessaryn::rules

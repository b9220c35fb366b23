#include "simplify/log_exp_rules.h"

#include <optional>
#include <string_view>
#include <vector>

#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Func || n.name() != name || n.args().size() != 1) return std::nullopt;
  return n.args()[0];
}

class LogOfExpRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "log_of_exp"; }
  uint16_t kind_mask() const noexcept override { return KIND_ANY; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    auto a = unary_arg(pool, node, "log");
    if (!a) return std::nullopt;
    auto e = unary_arg(pool, *a, "exp");
    if (!e || !is_real_valued(pool, *e)) return std::nullopt;
    return single_step(name(), node, *e);
  }
};

class ProductOfExpsRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "product_of_exps"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    std::vector<ExprId> exps, others;
    {
      const ExprData& n = pool.node(node);
      if (n.kind() != Kind::Mul || n.args().size() < 2) return std::nullopt;
      for (ExprId f : n.args()) {
        if (auto x = unary_arg(pool, f, "exp")) {
          exps.push_back(*x);
        } else {
          others.push_back(f);
        }
      }
    }
    if (exps.size() < 2) return std::nullopt;
    const ExprId s = pool.add(std::move(exps));
    const ExprId e = pool.func("exp", {s});
    if (others.empty()) return single_step(name(), node, e);
    others.push_back(e);
    return single_step(name(), node, pool.mul(std::move(others)));
  }
};

class PowOfExpRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pow_of_exp"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow) return std::nullopt;
    const ExprId exponent = n.exp();
    const ExprData& en = pool.node(exponent);
    const bool integral = en.kind() == Kind::Integer || (en.kind() == Kind::Rational && en.rational().is_integer());
    if (!integral) return std::nullopt;
    auto x = unary_arg(pool, n.base(), "exp");
    if (!x) return std::nullopt;
    const ExprId prod = pool.mul({exponent, *x});
    return single_step(name(), node, pool.func("exp", {prod}));
  }
};

const LogOfExpRule kLogOfExp;
const ProductOfExpsRule kProductOfExps;
const PowOfExpRule kPowOfExp;

bool is_integer_constant(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Integer || (n.kind() == Kind::Rational && n.rational().is_integer());
}

bool is_arg_real_if(const ExprPool& pool, const ExprData& n, bool (*test)(const ExprPool&, ExprId)) {
  return n.args().size() == 1 && test(pool, n.args()[0]);
}

}  // namespace

const SimplifyRule& log_of_exp() { return kLogOfExp; }
const SimplifyRule& product_of_exps() { return kProductOfExps; }
const SimplifyRule& pow_of_exp() { return kPowOfExp; }

RuleList log_exp_rules() { return {&kLogOfExp, &kProductOfExps, &kPowOfExp, &rules::collect_add_terms()}; }

Derived simplify_log_exp(ExprId expr, ExprPool& pool, std::span<const AssumptionFact> facts) {
  SimplifyConfig config;
  config.facts.assign(facts.begin(), facts.end());
  config.max_iterations = 100;
  config.expand = false;
  return rules::simplify_with_rules(expr, pool, log_exp_rules(), config);
}

bool is_known_nonnegative(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: return n.domain() == Domain::Positive || n.domain() == Domain::NonNegative;
    case Kind::Integer: return n.integer().sign() >= 0;
    case Kind::Rational: return n.rational().sign() >= 0;
    case Kind::Float: return !n.flt().is_nan() && (n.flt().is_zero() || !n.flt().sign_bit());
    default: return false;
  }
}

bool is_known_positive(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: return n.domain() == Domain::Positive;
    case Kind::Integer: return n.integer().sign() > 0;
    case Kind::Rational: return n.rational().sign() > 0;
    case Kind::Float: return !n.flt().is_nan() && !n.flt().is_zero() && !n.flt().sign_bit();
    default: return false;
  }
}

bool is_real_valued(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: return n.domain() != Domain::Complex;
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return true;
    case Kind::Pow:
      return is_real_valued(pool, n.base()) && is_real_valued(pool, n.exp()) &&
             (is_integer_constant(pool, n.exp()) || is_known_nonnegative(pool, n.base()));
    case Kind::Func: {
      const std::string_view f = n.name();
      if (f == "ln" || f == "log") return is_arg_real_if(pool, n, &is_known_positive);
      if (f == "sqrt") return is_arg_real_if(pool, n, &is_known_nonnegative);
      for (std::string_view bad : {"asin", "acos", "acosh", "atanh", "arcsin", "arccos", "arccosh", "arctanh"})
        if (f == bad) return false;
      for (ExprId a : n.args())
        if (!is_real_valued(pool, a)) return false;
      return true;
    }
    default:
      for (ExprId a : n.ids())
        if (!is_real_valued(pool, a)) return false;
      return true;
  }
}

}  // namespace tessaryn::rulesets

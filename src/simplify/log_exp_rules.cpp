/*
 * Rewrites logs and exponentials with three local rules, which the engine runs to a fixpoint
 * together with collect_add_terms. Each rule answers nullopt to decline a node or one step to
 * replace it. Cancelling log against exp also depends on the realness test in the second half,
 * which walks the operand DAG and answers true only when it can show the value is real. That walk
 * can be stopped by the budget, so its refusal travels through the rule's outcome to the engine.
 */
#include "simplify/log_exp_rules.h"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

// Matches on the exact name and exactly one argument, so "ln" is not taken for "log" and a
// two-argument log is left alone.
std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Func || n.name() != name || n.args().size() != 1) return std::nullopt;
  return n.args()[0];
}

// log(exp(x)) becomes x only for x shown to be real. For x = 2*pi*i the exponential is 1 and its
// log is 0, not x.
class LogOfExpRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "log_of_exp"; }
  uint16_t kind_mask() const noexcept override { return rules::any_kind_mask(); }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    auto a = unary_arg(pool, node, "log");
    if (!a) return std::nullopt;
    auto e = unary_arg(pool, *a, "exp");
    if (!e) return std::nullopt;
    const std::expected<bool, budget::BudgetError> real = is_real_valued_or_stop(pool, *e);
    // A refusal is passed on as an error; answered as nullopt it would look like an ordinary
    // decline, and the stop would be lost.
    if (!real) return std::unexpected(real.error());
    if (!*real) return std::nullopt;
    return one_step(name(), node, *e);
  }
};

// Merges all exp factors of a product at once: y*exp(a)*exp(b) splits into others = {y} and exps =
// {a, b}, and becomes y*exp(a + b). This holds for complex exponents too, so no realness test is
// needed.
class ProductOfExpsRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "product_of_exps"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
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
    // A single exp factor has nothing to merge with. Declining here also keeps the rule from
    // firing again on its own result.
    if (exps.size() < 2) return std::nullopt;
    const ExprId s = pool.add(std::move(exps));
    const ExprId e = pool.func("exp", {s});
    if (others.empty()) return one_step(name(), node, e);
    others.push_back(e);
    return one_step(name(), node, pool.mul(std::move(others)));
  }
};

// exp(x)^n becomes exp(n*x) for integer constants n only. With n = 1/2 and x = 2*pi*i the left
// side is 1 but exp(pi*i) is -1.
class PowOfExpRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pow_of_exp"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow) return std::nullopt;
    const ExprId exponent = n.exp();
    const ExprData& en = pool.node(exponent);
    const bool integral = en.kind() == Kind::Integer || (en.kind() == Kind::Rational && en.rational().is_integer());
    if (!integral) return std::nullopt;
    auto x = unary_arg(pool, n.base(), "exp");
    if (!x) return std::nullopt;
    const ExprId prod = pool.mul({exponent, *x});
    return one_step(name(), node, pool.func("exp", {prod}));
  }
};

const LogOfExpRule kLogOfExp;
const ProductOfExpsRule kProductOfExps;
const PowOfExpRule kPowOfExp;

bool is_integer_constant(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Integer || (n.kind() == Kind::Rational && n.rational().is_integer());
}

// Any argument count other than one answers false, so a log with an explicit second argument is
// never reported as real.
bool is_arg_real_if(const ExprPool& pool, const ExprData& n, bool (*test)(const ExprPool&, ExprId)) {
  return n.args().size() == 1 && test(pool, n.args()[0]);
}

}  // namespace

const SimplifyRule& log_of_exp() { return kLogOfExp; }
const SimplifyRule& product_of_exps() { return kProductOfExps; }
const SimplifyRule& pow_of_exp() { return kPowOfExp; }

// The list points at the constants above, which live as long as the program, so copies of it stay
// valid.
RuleList log_exp_rules() { return {&kLogOfExp, &kProductOfExps, &kPowOfExp, &rules::collect_add_terms()}; }

namespace {

// The facts, 100 passes, no expansion.
SimplifyConfig log_exp_config(std::span<const AssumptionFact> facts) {
  SimplifyConfig config;
  config.facts.assign(facts.begin(), facts.end());
  config.max_iterations = 100;
  config.expand = false;
  return config;
}

}  // namespace

// The facts do not reach log_of_exp, whose realness test reads only the symbol domains stored in
// the pool; they act through the engine's fact-conditioned rebuild.
Derived simplify_log_exp(ExprId expr, ExprPool& pool, std::span<const AssumptionFact> facts) {
  return rules::simplify_with_rules(expr, pool, log_exp_rules(), log_exp_config(facts));
}

std::expected<Derived, budget::BudgetError> simplify_log_exp_or_stop(ExprId expr, ExprPool& pool,
                                                                     std::span<const AssumptionFact> facts) {
  return rules::simplify_with_rules_or_stop(expr, pool, log_exp_rules(), log_exp_config(facts));
}

// False means "not shown", not "negative": sums, products, powers and functions all answer false,
// even x^2 for real x.
bool is_known_nonnegative(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: return n.domain() == Domain::Positive || n.domain() == Domain::NonNegative;
    case Kind::Integer: return n.integer().sign() >= 0;
    case Kind::Rational: return n.rational().sign() >= 0;
    // The zero test comes before the sign bit so that -0.0 counts as non-negative; NaN is excluded
    // first.
    case Kind::Float: return !n.flt().is_nan() && (n.flt().is_zero() || !n.flt().sign_bit());
    default: return false;
  }
}

// The strict form: a NonNegative symbol may be zero, so unlike in is_known_nonnegative it does not
// qualify, and neither does a zero of any number kind.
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

// Names that keep real arguments real. An unlisted name answers false, which is the cautious side:
// asin is absent because asin(2) is not real.
bool real_on_reals(std::string_view name) noexcept {
  static constexpr std::string_view kReal[] = {
      "sin",   "cos",   "tan",  "exp",     "sinh",     "cosh",     "tanh",      "atan",      "asinh",
      "erf",   "erfc",  "sign", "floor",   "ceil",     "round",    "heaviside", "gamma",     "digamma",
      "trigamma", "fresnels", "fresnelc", "Si", "Shi", "Ei",       "bessel_j0", "bessel_j1", "min",
      "max",   "atan2", "conjugate"};
  for (std::string_view f : kReal)
    if (f == name) return true;
  return false;
}

namespace {

// The answer of is_real_valued for a node decided without its operands.
std::optional<bool> real_leaf(const ExprPool& pool, const ExprData& n) {
  // Left empty, this tells the caller that the operands must decide, as for sums, products, powers
  // and the functions in real_on_reals.
  std::optional<bool> leaf;
  switch (n.kind()) {
    case Kind::Symbol: leaf = n.domain() != Domain::Complex; break;
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: leaf = true; break;
    case Kind::Func: {
      const std::string_view name = n.name();
      // These are settled from the argument's sign alone, since log(-1) and sqrt(-1) are not real.
      // An argument whose sign is not known gives false, while re, im, abs and arg are real even
      // for complex arguments.
      if (name == "ln" || name == "log") leaf = is_arg_real_if(pool, n, &is_known_positive);
      else if (name == "sqrt") leaf = is_arg_real_if(pool, n, &is_known_nonnegative);
      else if (name == "re" || name == "im" || name == "abs" || name == "arg") leaf = true;
      else if (!real_on_reals(name)) leaf = false;
      break;
    }
    default: break;
  }
  return leaf;
}

}  // namespace

std::expected<bool, budget::BudgetError> is_real_valued_or_stop(const ExprPool& pool, ExprId id) {
  // Bottom-up over the DAG: a node is real when all its operands are (a
  // power also needs an integer exponent or a non-negative base), unless
  // real_leaf decides it alone.
  const auto real = [&](ExprId, const ExprData& n, const walk::NodeMemo<bool>& memo) -> std::optional<bool> {
    if (auto leaf = real_leaf(pool, n)) return leaf;
    for (ExprId a : n.ids())
      if (!memo.at(a)) return false;
    // With real operands, x^3 is real for any real x, but x^(1/2) needs a non-negative base:
    // (-1)^(1/2) is i.
    if (n.kind() == Kind::Pow) return is_integer_constant(pool, n.exp()) || is_known_nonnegative(pool, n.base());
    return true;
  };
  // Must agree with the leaf test in `real`: operands are visited exactly when real_leaf gives no
  // answer, which is when `real` looks them up in the memo.
  const auto operands = [&](ExprId, const ExprData& n) { return !real_leaf(pool, n); };
  const walk::Computed<bool> r = walk::post_order_compute<bool>(id, pool, real, operands);
  if (!r) return std::unexpected(r.error().refusal);
  // A walk that ends without an answer counts as not real, so log_of_exp declines.
  return r->value_or(false);
}

}  // namespace tessaryn::rulesets

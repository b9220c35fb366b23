#include "simplify/sign.h"

#include <cmath>
#include <vector>

#include "eval/tree_f64.h"
#include "kernel/walk.h"

namespace tessaryn::sign {

namespace {

// Real by the domains of its symbols alone (no assumption frames).
bool real_by_domains(ExprId id, const ExprPool& pool) {
  assumptions::AdoptView none(nullptr);
  return assumptions::is_real(id, pool);
}

bool even_integer_power(ExprId id, const ExprPool& pool, ExprId& base) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Pow) return false;
  const ExprData& e = pool.node(n.exp());
  if (e.kind() != Kind::Integer || !mpz_even_p(e.integer().get())) return false;
  base = n.base();
  return true;
}

}  // namespace

std::expected<Sign, budget::BudgetError> sign_of_or_stop(ExprId expr, const ExprPool& pool) {
  const Sign s = assumptions::known_sign(expr, pool, 0);
  if (s != kSignUnknown) return s;
  jit::BindingMap bindings;
  jit::MemoTable memo;
  const std::expected<std::optional<double>, budget::BudgetError> v = jit::eval_f64_or_stop(expr, bindings, pool, memo);
  if (!v) return std::unexpected(v.error());
  if (!*v || !std::isfinite(**v)) return kSignUnknown;
  if (**v > 0) return kSignPositive;
  if (**v < 0) return kSignNegative;
  return kSignZero;
}

Sign sign_of(ExprId expr, const ExprPool& pool) { return sign_of_or_stop(expr, pool).value_or(kSignUnknown); }

std::expected<Sign, budget::BudgetError> sign_with_even_powers_or_stop(ExprId expr, const ExprPool& pool) {
  const std::expected<Sign, budget::BudgetError> s = sign_of_or_stop(expr, pool);
  if (!s || *s != kSignUnknown) return s;
  ExprId base;
  if (even_integer_power(expr, pool, base) && assumptions::is_real(base, pool)) return kSignPositive;
  return kSignUnknown;
}

Sign sign_with_even_powers(ExprId expr, const ExprPool& pool) {
  return sign_with_even_powers_or_stop(expr, pool).value_or(kSignUnknown);
}

bool is_evidently_positive(ExprId root, const ExprPool& pool) {
  // Every node reached must pass: positive numbers, products, b^(2k) with
  // b real, b^e with e real and b passing, exp and cosh of a real argument.
  const auto fails = [&](ExprId id, const ExprData& n) {
    ExprId base;
    switch (n.kind()) {
      case Kind::Integer: return n.integer().sign() <= 0;
      case Kind::Rational: return n.rational().sign() <= 0;
      case Kind::Mul: return false;
      case Kind::Pow:
        if (even_integer_power(id, pool, base)) return !real_by_domains(base, pool);
        // b^e with b > 0 is positive only for a real exponent.
        return !real_by_domains(n.exp(), pool);
      case Kind::Func:
        if ((n.name() != "exp" && n.name() != "cosh") || n.args().size() != 1) return true;
        return !real_by_domains(n.args()[0], pool);
      default: return true;
    }
  };
  const auto operands = [&](ExprId id, const ExprData& n) -> std::vector<ExprId> {
    ExprId base;
    if (n.kind() == Kind::Mul) return {n.args().begin(), n.args().end()};
    if (n.kind() == Kind::Pow && !even_integer_power(id, pool, base)) return {n.base()};
    return {};
  };
  // Only a complete walk that meets no failing node shows it: a stopped one
  // shows nothing.
  return walk::find_node(root, pool, fails, operands) == walk::Search::kAbsent;
}

}  // namespace tessaryn::sign

#include "simplify/sign.h"

#include <cmath>
#include <vector>

#include "eval/tree_f64.h"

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

Sign sign_of(ExprId expr, const ExprPool& pool) {
  const Sign s = assumptions::known_sign(expr, pool, 0);
  if (s != kSignUnknown) return s;
  jit::BindingMap bindings;
  jit::MemoTable memo;
  std::optional<double> v = jit::eval_f64(expr, bindings, pool, memo);
  if (!v || !std::isfinite(*v)) return kSignUnknown;
  if (*v > 0) return kSignPositive;
  if (*v < 0) return kSignNegative;
  return kSignZero;
}

Sign sign_with_even_powers(ExprId expr, const ExprPool& pool) {
  const Sign s = sign_of(expr, pool);
  if (s != kSignUnknown) return s;
  ExprId base;
  if (even_integer_power(expr, pool, base) && assumptions::is_real(base, pool)) return kSignPositive;
  return kSignUnknown;
}

bool is_evidently_positive(ExprId root, const ExprPool& pool) {
  // Every node must pass; an explicit stack keeps deep products flat.
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    ExprId base;
    switch (n.kind()) {
      case Kind::Integer:
        if (n.integer().sign() <= 0) return false;
        break;
      case Kind::Rational:
        if (n.rational().sign() <= 0) return false;
        break;
      case Kind::Mul:
        for (ExprId f : n.args()) stack.push_back(f);
        break;
      case Kind::Pow:
        if (even_integer_power(id, pool, base)) {
          if (!real_by_domains(base, pool)) return false;
        } else {
          // b^e with b > 0 is positive only for a real exponent.
          if (!real_by_domains(n.exp(), pool)) return false;
          stack.push_back(n.base());
        }
        break;
      case Kind::Func:
        if ((n.name() != "exp" && n.name() != "cosh") || n.args().size() != 1) return false;
        if (!real_by_domains(n.args()[0], pool)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace tessaryn::sign

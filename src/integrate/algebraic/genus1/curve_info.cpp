#include "integrate/algebraic/genus1/curve_info.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "integrate/algebraic/torsion/find_order.h"
#include "kernel/id_hash.h"

namespace tessaryn::genus1_log {
namespace {

double to_double(const Rational& q) { return mpq_get_d(q.get()); }

}  // namespace

std::optional<double> eval_at_point(ExprId e, ExprId var, const ExprPool& pool, double t) {
  // Post-order over the DAG with a memo (no recursion on deep trees).
  std::unordered_map<ExprId, std::optional<double>, ExprIdHash> memo;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (memo.count(id)) continue;
    if (id == var) {
      memo[id] = t;
      continue;
    }
    const ExprData& d = pool.node(id);
    const Kind k = d.kind();
    if (k == Kind::Integer) {
      memo[id] = mpz_get_d(d.integer().get());
      continue;
    }
    if (k == Kind::Rational) {
      memo[id] = to_double(d.rational());
      continue;
    }
    const bool compound = k == Kind::Add || k == Kind::Mul || k == Kind::Pow ||
                          (k == Kind::Func && d.args().size() == 1 &&
                           (d.name() == "exp" || d.name() == "log" || d.name() == "sqrt" || d.name() == "cbrt"));
    if (!compound) {
      memo[id] = std::nullopt;
      continue;
    }
    if (!expanded) {
      stack.push_back({id, true});
      for (ExprId c : d.ids())
        if (!memo.count(c)) stack.push_back({c, false});
      continue;
    }
    std::optional<double> v;
    switch (k) {
      case Kind::Add: {
        double s = 0.0;
        bool ok = true;
        for (ExprId c : d.ids()) {
          const auto& cv = memo.at(c);
          if (!cv) { ok = false; break; }
          s += *cv;
        }
        if (ok) v = s;
        break;
      }
      case Kind::Mul: {
        double s = 1.0;
        bool ok = true;
        for (ExprId c : d.ids()) {
          const auto& cv = memo.at(c);
          if (!cv) { ok = false; break; }
          s *= *cv;
        }
        if (ok) v = s;
        break;
      }
      case Kind::Pow: {
        const auto& b = memo.at(d.base());
        const auto& x = memo.at(d.exp());
        if (b && x) v = std::pow(*b, *x);
        break;
      }
      default: {
        const auto& a = memo.at(d.args()[0]);
        if (!a) break;
        const std::string_view n = d.name();
        if (n == "exp") v = std::exp(*a);
        else if (n == "log") v = std::log(*a);
        else if (n == "sqrt") v = std::sqrt(*a);
        else v = std::cbrt(*a);
        break;
      }
    }
    memo[id] = v;
  }
  return memo.at(e);
}

std::string describe_curve(const RatUniPoly& P) {
  const int64_t d = qpoly::degree(P);
  // The genus formula answers only for a squarefree P of degree >= 1.
  if (const auto genus = find_order::squarefree_check(2, P))
    return "on y² = P, deg P = " + std::to_string(d) + " squarefree ⇒ genus " + std::to_string(*genus);
  return "on y² = P, deg P = " + std::to_string(d) +
         ", genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not describe the normalised curve)";
}

}  // namespace tessaryn::genus1_log

/*
 * Evaluates an expression DAG in doubles at one value of a variable, and separately words a
 * one-line description of y^2 = P. The evaluator gives one post-order walk two callbacks: one
 * picks the nodes whose operands matter, the other computes a node from its operands' memoised
 * values. A budget refusal and a missing value stay distinct all the way to the caller.
 */
#include "integrate/algebraic/genus1/curve_info.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "integrate/algebraic/torsion/find_order.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"

namespace tessaryn::genus1_log {
namespace {

double to_double(const Rational& q) { return mpq_get_d(q.get()); }

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> eval_at_point_or_stop(ExprId e, ExprId var,
                                                                              const ExprPool& pool, double t) {
  // Post-order over the DAG with a memo: var, numbers, sums, products,
  // powers and exp, log, sqrt, cbrt have values; every other node has none,
  // and neither has a node above it.
  auto compound = [&](ExprId id, const ExprData& d) {
    const Kind k = d.kind();
    return id != var && (k == Kind::Add || k == Kind::Mul || k == Kind::Pow ||
                         (k == Kind::Func && d.args().size() == 1 &&
                          (d.name() == "exp" || d.name() == "log" || d.name() == "sqrt" || d.name() == "cbrt")));
  };
  using Value = std::optional<double>;
  const auto value = walk::post_order_compute<Value>(
      e, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<Value>& memo) -> std::optional<Value> {
        if (id == var) return Value{t};
        const Kind k = d.kind();
        if (k == Kind::Integer) return Value{mpz_get_d(d.integer().get())};
        if (k == Kind::Rational) return Value{to_double(d.rational())};
        // The outer optional is engaged and the inner one empty: the node is finished, with no
        // value.
        if (!compound(id, d)) return Value{};
        Value v;
        switch (k) {
          case Kind::Add:
          case Kind::Mul: {
            const bool add = k == Kind::Add;
            double s = add ? 0.0 : 1.0;
            bool ok = true;
            for (ExprId c : d.ids()) {
              const auto& cv = memo.at(c);
              // One operand without a value voids the whole node, even in a product that already
              // holds a zero factor.
              if (!cv) {
                ok = false;
                break;
              }
              s = add ? s + *cv : s * *cv;
            }
            if (ok) v = s;
            break;
          }
          case Kind::Pow: {
            const auto& b = memo.at(d.base());
            const auto& x = memo.at(d.exp());
            // A negative base with a fractional exponent gives NaN: (-8)^(1/3) is NaN here, while
            // cbrt(-8) is -2.
            if (b && x) v = std::pow(*b, *x);
            break;
          }
          // Only one-argument exp, log, sqrt and cbrt get past the compound test, so args()[0]
          // exists and the final else can only be cbrt.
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
        return v;
      },
      compound);
  if (!value) return std::unexpected(value.error().refusal);
  if (!*value) return std::optional<double>{};
  return **value;
}

std::string describe_curve(const RatUniPoly& P) {
  const int64_t d = qgcd::degree(P);
  // The genus formula answers only for a squarefree P of degree >= 1.
  if (const auto genus = find_order::squarefree_check(2, P))
    return "on y² = P, deg P = " + std::to_string(d) + " squarefree ⇒ genus " + std::to_string(*genus);
  // For example y² = x²(x + 1) has degree 3, where the formula would give 1, yet its normalisation
  // has genus 0.
  return "on y² = P, deg P = " + std::to_string(d) +
         ", genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not describe the normalised curve)";
}

}  // namespace tessaryn::genus1_log

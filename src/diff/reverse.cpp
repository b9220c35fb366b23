// Reverse mode: adjoints from the root to the leaves in one sweep.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "kernel/id_hash.h"
#include "primitive/primitive.h"

namespace tessaryn::diff {

namespace {

using AdjointMap = absl::flat_hash_map<ExprId, ExprId, ExprIdHash>;

// Depth-first post-order of the nodes reachable through ExprPool::children,
// each once; the root comes last; or the budget's refusal.
std::expected<std::vector<ExprId>, budget::BudgetError> post_order(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId, ExprIdHash> visited;
  // `next` is the index of the next child to visit, so a node is resumed where it was left.
  struct Frame {
    ExprId node;
    std::size_t next;
  };
  std::vector<Frame> stack{{root, 0}};
  // Nodes are marked when pushed, not when finished, so a node shared by several parents enters
  // the stack once.
  visited.insert(root);
  // Written out: the order is the order of the adjoint sweep.
  while (!stack.empty()) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    // This reference dies when a child is pushed, which may reallocate the stack; the index is
    // therefore advanced before the push and the loop restarts at once.
    Frame& fr = stack.back();
    const ExprData& n = pool.node(fr.node);
    std::span<const ExprId> kids;
    ExprId pow_kids[2];
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        kids = n.args();
        break;
      case Kind::Pow:
        pow_kids[0] = n.base();
        pow_kids[1] = n.exp();
        kids = pow_kids;
        break;
      case Kind::BigO:
        kids = n.ids();
        break;
      // Piecewise and RootSum count as leaves here: grad differentiates them whole instead of
      // passing adjoints to their parts.
      default:
        break;
    }
    if (fr.next < kids.size()) {
      const ExprId c = kids[fr.next++];
      if (visited.insert(c).second) stack.push_back({c, 0});
      continue;
    }
    order.push_back(fr.node);
    stack.pop_back();
  }
  return order;
}

// The first contribution is stored as it is and later ones are added to it: 1 followed by cos(x)
// leaves 1 + cos(x). An insertion may rehash the map, so callers must not keep iterators or
// references into it across a call.
void accumulate(AdjointMap& map, ExprId node, ExprId contribution, ExprPool& pool) {
  auto [it, inserted] = map.try_emplace(node, contribution);
  if (!inserted) it->second = pool.add({it->second, contribution});
}

// The adjoint factor of the seven elementary functions, or nothing.
std::optional<ExprId> elementary_factor(std::string_view name, ExprId a, ExprPool& p) {
  // Each factor is the plain derivative at `a`, without the incoming adjoint, which grad
  // multiplies in.
  if (name == "sin") return p.func("cos", {a});
  if (name == "cos") {
    ExprId m1 = p.integer_i32(-1);
    return p.mul({m1, p.func("sin", {a})});
  }
  if (name == "exp") return p.func("exp", {a});
  if (name == "log") return p.pow(a, p.integer_i32(-1));
  if (name == "tan") return p.pow(p.func("cos", {a}), p.integer_i32(-2));
  if (name == "sqrt") {
    ExprId two = p.integer_i32(2);
    ExprId den = p.mul({two, p.func("sqrt", {a})});
    return p.pow(den, p.integer_i32(-1));
  }
  if (name == "atan") {
    ExprId one = p.integer_i32(1);
    ExprId sq = p.pow(a, p.integer_i32(2));
    ExprId den = p.add({one, sq});
    return p.pow(den, p.integer_i32(-1));
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool) {
  std::vector<ExprId> result;
  if (vars.empty()) return result;
  const auto ordered = post_order(expr, pool);
  if (!ordered) return std::unexpected(DiffError(ordered.error()));
  const std::vector<ExprId>& order = *ordered;
  AdjointMap adj;
  // The root's derivative with respect to itself is 1, which is also the answer when `expr` is one
  // of the variables.
  adj.emplace(expr, pool.integer_i32(1));
  // The distinct variables, for nodes that contribute to them directly.
  std::vector<ExprId> distinct;
  // A variable repeated in `vars` must receive a direct contribution only once, or its adjoint
  // would be doubled; the result still has an entry for each repetition.
  for (ExprId v : vars) {
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  }

  // A node with no reverse rule: its derivative with respect to each
  // variable it depends on, added to that variable's adjoint.
  auto contribute_directly = [&](ExprId node, ExprId h) -> std::expected<void, DiffError> {
    for (ExprId v : distinct) {
      if (!pool.contains_free(node, v)) continue;
      auto d = diff_impl::diff(node, v, pool);
      if (!d) return std::unexpected(d.error());
      // This may reach the variable after the sweep has passed it. Nothing is lost, since a symbol
      // passes nothing on and the results are read after the sweep.
      accumulate(adj, v, pool.mul({h, d->value}), pool);
    }
    return {};
  };
  auto depends = [&](ExprId node) {
    for (ExprId v : distinct) {
      if (pool.contains_free(node, v)) return true;
    }
    return false;
  };

  // Reversed post-order handles every parent before its operands, so a node's adjoint is complete
  // by the time it is passed on.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(DiffError(polled.error()));
    const ExprId node = *it;
    auto found = adj.find(node);
    if (found == adj.end()) continue;
    // Copied by value, because the accumulate calls below may rehash the map and invalidate
    // `found`.
    const ExprId h = found->second;
    const ExprData& n = pool.node(node);
    switch (n.kind()) {
      case Kind::Add:
        for (ExprId a : n.args()) accumulate(adj, a, h, pool);
        break;
      case Kind::Mul: {
        auto args = n.args();
        // Each factor receives h times the product of the others: in a*b*c, b gets h*(a*c).
        // Factors are told apart by position, so a repeated operand contributes once per
        // occurrence.
        for (std::size_t i = 0; i < args.size(); ++i) {
          ExprId l;
          if (args.size() == 1) {
            l = pool.integer_i32(1);
          } else if (args.size() == 2) {
            l = args[1 - i];
          } else {
            std::vector<ExprId> others;
            others.reserve(args.size() - 1);
            for (std::size_t j = 0; j < args.size(); ++j) {
              if (j != i) others.push_back(args[j]);
            }
            l = pool.mul(std::move(others));
          }
          accumulate(adj, args[i], pool.mul({h, l}), pool);
        }
        break;
      }
      case Kind::Pow: {
        const ExprId b = n.base(), e = n.exp();
        // A rational exponent is constant, so only the base gets an adjoint: x^3 passes h*3*x^2 to
        // x.
        if (auto r = pool.as_rational(e)) {
          Rational rm1 = *r - Rational(1, 1);
          ExprId em1 = pool.rational_from_mpq(rm1.get());
          ExprId p = pool.pow(b, em1);
          accumulate(adj, b, pool.mul({h, e, p}), pool);
        } else {
          // b^e with a symbolic exponent: e*b^(e-1) towards the base and
          // b^e*log(b) towards the exponent.
          ExprId m1 = pool.integer_i32(-1);
          ExprId em1 = pool.add({e, m1});
          ExprId p = pool.pow(b, em1);
          accumulate(adj, b, pool.mul({h, e, p}), pool);
          ExprId lb = pool.func("log", {b});
          accumulate(adj, e, pool.mul({h, node, lb}), pool);
        }
        break;
      }
      case Kind::Func: {
        if (n.args().size() == 1) {
          const ExprId a = n.args()[0];
          if (auto g = elementary_factor(n.name(), a, pool)) {
            accumulate(adj, a, pool.mul({h, *g}), pool);
            break;
          }
        }
        // A function free of all the variables is dropped here, so one without a derivative rule
        // causes no refusal when it is constant.
        if (!depends(node)) break;
        const std::vector<ExprId> args(n.args().begin(), n.args().end());
        // h is handed to the reverse rule, so the parts are accumulated without another
        // multiplication. No answer, or one whose length differs from the argument count, falls
        // back to the symbolic derivative.
        if (auto parts = PrimitiveRegistry::global_unprobed().diff_reverse_by_name(n.name(), args, h, pool);
            parts && parts->size() == args.size()) {
          for (std::size_t i = 0; i < args.size(); ++i) accumulate(adj, args[i], (*parts)[i], pool);
          break;
        }
        if (auto r = contribute_directly(node, h); !r) return std::unexpected(r.error());
        break;
      }
      case Kind::Piecewise:
      case Kind::RootSum:
        // The test spares constant nodes a symbolic differentiation that could only add zero or
        // fail.
        if (!depends(node)) break;
        if (auto r = contribute_directly(node, h); !r) return std::unexpected(r.error());
        break;
      default:
        break;
    }
  }
  const ExprId zero = pool.integer_i32(0);
  result.reserve(vars.size());
  for (ExprId v : vars) {
    auto it = adj.find(v);
    // A variable that no adjoint reached has derivative zero.
    result.push_back(it == adj.end() ? zero : it->second);
  }
  return result;
}

}  // namespace tessaryn::diff

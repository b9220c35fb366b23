// Forward mode: (value, tangent) pairs from the leaves to the root.
#include <absl/container/flat_hash_map.h>

#include <vector>

#include "budget/budget.h"
#include "diff/diff.h"
#include "diff/bottom_up_walk.h"
#include "kernel/id_hash.h"
#include "primitive/forward_shape.h"
#include "simplify/engine.h"

namespace tessaryn::diff {

namespace {

// The primal is the node rebuilt from its operands' primals, the tangent its raw derivative;
// nothing is simplified until diff_forward.
struct Pair {
  ExprId primal;
  ExprId tangent;
};
using TangentMemo = absl::flat_hash_map<ExprId, Pair, ExprIdHash>;

// combine tests every name here except atan and treats atan as the remaining case, so a name added
// here without its own branch there would get atan's tangent.
bool forward_name(std::string_view name) {
  return name == "sin" || name == "cos" || name == "exp" || name == "log" || name == "sqrt" || name == "atan";
}

// children names the operands a node needs and combine builds its pair from their memo entries.
// The two must agree: an operand that combine looks up but children did not list may have no
// entry.
class Forward {
 public:
  Forward(ExprPool& pool, ExprId var) : pool_(pool), var_(var) {}
  std::expected<Pair, DiffError> run(ExprId root);

 private:
  ExprId num(int v) { return pool_.integer_i32(v); }
  // A piecewise node counts as a constant unless it depends on the variable.
  bool varying_piecewise(ExprId id) { return pool_.contains_free(id, var_); }
  std::expected<void, DiffError> children(ExprId id, std::vector<ExprId>& out);
  std::expected<Pair, DiffError> combine(ExprId id);

  ExprPool& pool_;
  ExprId var_;
  // One entry per distinct node, so a shared subexpression is differentiated once. Only run
  // inserts, after combine has returned, so the references combine takes into the map are not
  // invalidated by a rehash.
  TangentMemo memo_;
};

std::expected<void, DiffError> Forward::children(ExprId id, std::vector<ExprId>& out) {
  const ExprData& n = pool_.node(id);
  // A piecewise node that depends on the variable is differentiated branch
  // by branch (the node classifier counts every piecewise as a constant).
  if (n.kind() == Kind::Piecewise) {
    // Conditions are never listed, because combine copies them unchanged; a node free of the
    // variable lists nothing and becomes a constant there.
    if (!varying_piecewise(id)) return {};
    for (std::size_t i = 0; i < n.branch_count(); ++i) out.push_back(n.value(i));
    out.push_back(n.default_value());
    return {};
  }
  const ForwardShape s = forward_shape(pool_, id, var_);
  if (auto* add = std::get_if<ForwardShape::Add>(&s.shape)) {
    out.insert(out.end(), add->operands.begin(), add->operands.end());
  } else if (auto* mul = std::get_if<ForwardShape::Mul>(&s.shape)) {
    out.insert(out.end(), mul->factors.begin(), mul->factors.end());
  } else if (auto* pw = std::get_if<ForwardShape::Pow>(&s.shape)) {
    const Kind ek = pool_.kind(pw->exp);
    // Refusing other exponents here lets combine read any exponent that is not an Integer as a
    // Rational without a further check.
    if (ek != Kind::Integer && ek != Kind::Rational) return std::unexpected(DiffError::ForwardNonIntegerExponent{});
    out.push_back(pw->base);
  } else if (auto* f = std::get_if<ForwardShape::Func>(&s.shape)) {
    // The application's own id marks one with no or several arguments.
    if (f->arg == id) return std::unexpected(DiffError::ForwardUnknownFunction{std::string(f->name)});
    out.push_back(f->arg);
  } else if (auto* rs = std::get_if<ForwardShape::RootSum>(&s.shape)) {
    // The sum's own bound variable hides the outer one, so the node is a constant; combine makes
    // the same test before it looks up the body.
    if (rs->var == var_) return {};
    // Roots that move with the variable are not followed.
    if (pool_.contains_free(rs->poly, var_)) return std::unexpected(DiffError::ForwardUnknownFunction{"RootSum"});
    out.push_back(rs->body);
  }
  return {};
}

std::expected<Pair, DiffError> Forward::combine(ExprId id) {
  const ExprData& n = pool_.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      return Pair{id, num(id == var_ ? 1 : 0)};
    case Kind::Add: {
      // One sum of all primals and one of all tangents: adding term by term
      // would rebuild the growing sum at every term, quadratic in its length.
      std::vector<ExprId> ps, ts;
      ps.reserve(n.args().size());
      ts.reserve(n.args().size());
      for (ExprId a : n.args()) {
        const Pair& c = memo_.at(a);
        ps.push_back(c.primal);
        ts.push_back(c.tangent);
      }
      return Pair{pool_.add(ps), pool_.add(ts)};
    }
    case Kind::Mul: {
      // Running product rule: P is the product so far and T its tangent. For x*y with respect to
      // x, the factor x turns (1, 0) into (x, 1), and y, whose tangent is 0, then gives (x*y, x*0
      // + y*1), which is y.
      ExprId P = num(1), T = num(0);
      for (ExprId a : n.args()) {
        const Pair c = memo_.at(a);
        ExprId l = pool_.mul({P, c.tangent});
        ExprId r = pool_.mul({c.primal, T});
        // T must be updated before P, since both halves of the rule use the product without the
        // current factor.
        T = pool_.add({l, r});
        P = pool_.mul({P, c.primal});
      }
      return Pair{P, T};
    }
    case Kind::Pow: {
      const Pair c = memo_.at(n.base());
      const ExprData& en = pool_.node(n.exp());
      if (en.kind() == Kind::Integer) {
        const Integer& k = en.integer();
        // Exponent 0 gives the constant 1 whatever the base, so no term 0*b^(-1) is built.
        if (k.is_zero()) return Pair{num(1), num(0)};
        if (k.is_one()) return c;
        ExprId kn = pool_.integer(k);
        ExprId p = pool_.pow(c.primal, kn);
        ExprId km1 = pool_.integer(k - Integer(1));
        ExprId q = pool_.pow(c.primal, km1);
        // Power rule times the base's tangent: x^3 gives 3*x^2*1.
        return Pair{p, pool_.mul({kn, q, c.tangent})};
      }
      // Same rule with a fractional exponent: x^(1/2) gives 1/2*x^(-1/2) times the base's tangent.
      const Rational& r = en.rational();
      ExprId rn = pool_.rational_from_mpq(r.get());
      ExprId p = pool_.pow(c.primal, rn);
      Rational rm1 = r - Rational(1, 1);
      ExprId q = pool_.pow(c.primal, pool_.rational_from_mpq(rm1.get()));
      return Pair{p, pool_.mul({rn, q, c.tangent})};
    }
    case Kind::Func: {
      const Pair c = memo_.at(n.args()[0]);
      const std::string_view name = n.name();
      // children lets any function of one argument through, so an unknown name is refused only
      // here, after its argument has been walked; an error inside the argument is therefore
      // reported first.
      if (!forward_name(name)) return std::unexpected(DiffError::ForwardUnknownFunction{std::string(name)});
      const ExprId a = c.primal, t = c.tangent;
      if (name == "sin") {
        ExprId p = pool_.func("sin", {a});
        return Pair{p, pool_.mul({pool_.func("cos", {a}), t})};
      }
      if (name == "cos") {
        ExprId p = pool_.func("cos", {a});
        ExprId m1 = num(-1);
        ExprId s = pool_.func("sin", {a});
        return Pair{p, pool_.mul({m1, s, t})};
      }
      if (name == "exp") {
        ExprId p = pool_.func("exp", {a});
        // The derivative of exp is exp itself, so the primal node is reused as the factor.
        return Pair{p, pool_.mul({p, t})};
      }
      if (name == "log") {
        ExprId p = pool_.func("log", {a});
        return Pair{p, pool_.mul({t, pool_.pow(a, num(-1))})};
      }
      if (name == "sqrt") {
        ExprId p = pool_.func("sqrt", {a});
        ExprId two = num(2);
        // The derivative is 1/(2*sqrt(a)), built from the primal already at hand.
        ExprId den = pool_.mul({two, p});
        return Pair{p, pool_.mul({t, pool_.pow(den, num(-1))})};
      }
      // atan
      ExprId p = pool_.func("atan", {a});
      ExprId one = num(1);
      ExprId sq = pool_.pow(a, num(2));
      ExprId den = pool_.add({one, sq});
      return Pair{p, pool_.mul({t, pool_.pow(den, num(-1))})};
    }
    case Kind::Piecewise: {
      if (!varying_piecewise(id)) return Pair{id, num(0)};
      std::vector<std::pair<ExprId, ExprId>> primals, tangents;
      for (std::size_t i = 0; i < n.branch_count(); ++i) {
        const Pair& c = memo_.at(n.value(i));
        // Primal and tangent keep the same conditions in the same order, so both select the same
        // branch.
        primals.emplace_back(n.condition(i), c.primal);
        tangents.emplace_back(n.condition(i), c.tangent);
      }
      const Pair& dflt = memo_.at(n.default_value());
      ExprId p = pool_.piecewise(primals, dflt.primal);
      return Pair{p, pool_.piecewise(tangents, dflt.tangent)};
    }
    case Kind::RootSum: {
      if (n.var() == var_) return Pair{id, num(0)};
      const Pair& b = memo_.at(n.body());
      ExprId p = pool_.root_sum(n.poly(), n.var(), b.primal);
      // Summing the body's tangent over the same roots is valid because children has refused a
      // polynomial that contains the variable.
      return Pair{p, pool_.root_sum(n.poly(), n.var(), b.tangent)};
    }
    default:  // numbers, predicates, quantifiers, BigO
      return Pair{id, num(0)};
  }
}

std::expected<Pair, DiffError> Forward::run(ExprId root) {
  // The walk has two failure channels: an error from children or combine comes back as the
  // unexpected value, while a budget stop comes back inside a successful result and is turned into
  // a DiffError below.
  auto walked = diff_impl::walk_bottom_up(
      root, [&](ExprId id) { return memo_.contains(id); },
      [&](ExprId id, std::vector<ExprId>& out) { return children(id, out); },
      [&](ExprId id) -> std::expected<void, DiffError> {
        auto r = combine(id);
        if (!r) return std::unexpected(r.error());
        memo_.emplace(id, *r);
        return {};
      });
  if (!walked) return std::unexpected(walked.error());
  if (*walked) return std::unexpected(DiffError(**walked));
  return memo_.at(root);
}

}  // namespace

std::expected<Derived, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool) {
  Forward fwd(pool, var);
  auto pair = fwd.run(expr);
  if (!pair) return std::unexpected(pair.error());
  // Only the tangent is simplified; the primal is dropped.
  auto simplified = rules::simplify_or_stop(pair->tangent, pool);
  if (!simplified) return std::unexpected(DiffError(simplified.error()));
  Derived& s = *simplified;
  Derived out;
  out.log.steps.reserve(s.log.steps.size() + 1);
  out.log.steps.push_back(RewriteStep{"diff_forward", expr, s.value, {}});
  // The simplifier's steps are moved out of its log, after the leading step; its value is still
  // read below.
  for (RewriteStep& st : s.log.steps) out.log.steps.push_back(std::move(st));
  out.log.variable = var;
  out.value = s.value;
  return out;
}

}  // namespace tessaryn::diff

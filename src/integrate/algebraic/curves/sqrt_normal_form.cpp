/*
 * Brings an expression with square roots of one polynomial P into a normal form, in two passes.
 * normalize reads the radicand as a polynomial and builds one root node from it; canonical_sqrt
 * then turns each matching radical it reaches into a power of that node, and rewrite replaces the
 * largest parts that can be read as (p + q y)/d. The order matters, because the second pass
 * recognises the root by node identity alone. Walk carries the memos of the second pass and the
 * first budget stop, which its entry functions turn into an error.
 */
#include "integrate/algebraic/curves/sqrt_normal_form.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "integrate/elliptic_sampling.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/engine.h"
#include "kernel/walk.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn {
namespace {



// Applied after each sum or product, so that an element growing too large is given up midway
// instead of at the end.
bool within_limit(const ElementParts& e) { return e.degree() <= ElementParts::kMaxDegree; }

}  // namespace

namespace sqrt_normal_form {
namespace {

// e as a polynomial in x over Q, nothing when it is none; a stop of the
// reading is the error value.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> as_polynomial(ExprId e, ExprId x, const ExprPool& pool) {
  std::expected<RatFn, ratfn::QxRefusal> f = ratfn::expr_to_qx_fraction_or_refusal(e, x, pool);
  if (!f) {
    // A budget stop must not pass for "not a polynomial", or normalize would return the expression
    // unchanged as if that were the answer.
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  RatUniPoly num = qgcd::trimmed(f->num), den = qgcd::trimmed(f->den);
  // A constant denominator is accepted and divided out: (2x^2 + 4)/2 becomes x^2 + 2. The degree
  // test ensures that den[0] is its only coefficient.
  if (den.empty() || qgcd::degree(den) > 0) return std::nullopt;
  return qgcd::scale(num, Rational(1, 1) / den[0]);
}

// The radicand Q of a square root equals P (given trimmed) as a polynomial
// in x.
bool equals_radicand(ExprId e, const RatUniPoly& P, ExprId x, const ExprPool& pool) {
  std::optional<RatUniPoly> q = poly_rde::qpoly_from_expr(e, x, pool);
  return q && integrate::jacobian_torsion::qpoly_equals_slice(P, std::move(*q));
}

}  // namespace

std::expected<ExprId, budget::BudgetError> canonical_sqrt(ExprId expr, const RatUniPoly& P_in, ExprId x, ExprId root,
                                                           ExprPool& pool) {
  // equals_radicand needs its polynomial trimmed, so trailing zeros of the caller's P are removed
  // once here.
  const RatUniPoly P = qgcd::trimmed(P_in);
  // sqrt(P) and its powers Q^(k/2) with Q = P as powers of root.
  auto replaced = [&](const ExprData& n) -> std::optional<ExprId> {
    if (n.kind() == Kind::Pow) {
      std::optional<Rational> ex = pool.as_rational(n.exp());
      // A reduced exponent with denominator 2 has an odd numerator k, and Q^(k/2) becomes root^k:
      // Q^(-3/2) turns into root^(-3). The bound on k keeps the cast to 32 bits lossless, and
      // these cheap tests run before the base is read as a polynomial.
      if (ex && ex->den() == Integer(2L) && ex->num().fits_i64() && std::abs(ex->num().to_i64()) <= INT32_MAX &&
          equals_radicand(n.base(), P, x, pool)) {
        const int64_t k = ex->num().to_i64();
        return k == 1 ? root : pool.pow(root, pool.integer_i32(static_cast<int32_t>(k)));
      }
    }
    if (n.kind() == Kind::Func && n.name() == "sqrt" && n.args().size() == 1 &&
        equals_radicand(n.args()[0], P, x, pool))
      return root;
    return std::nullopt;
  };
  auto arithmetic = [](const ExprData& n) {
    return n.kind() == Kind::Pow || n.kind() == Kind::Func || n.kind() == Kind::Add || n.kind() == Kind::Mul;
  };
  // Post-order: a node is rebuilt once its children are, the last child
  // first; a replaced node and root are not entered.
  walk::NodeMemo<ExprId> replacements;
  const auto r = walk::post_order_compute<ExprId>(
      expr, pool,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>& memo) -> std::optional<ExprId> {
        // Root is itself a square root of P, so it is tested first and kept as it is.
        if (id == root) return id;
        if (auto it = replacements.find(id); it != replacements.end()) return it->second;
        if (!arithmetic(n)) return id;
        // Only the base is listed as a child of a power, so the memo has no entry to rely on for
        // the exponent, which is kept unchanged together with any radical inside it.
        if (n.kind() == Kind::Pow) return pool.pow(memo.at(n.base()), n.exp());
        std::vector<ExprId> kids;
        for (ExprId c : n.ids()) kids.push_back(memo.at(c));
        if (n.kind() == Kind::Add) return pool.add(std::move(kids));
        if (n.kind() == Kind::Mul) return pool.mul(std::move(kids));
        return pool.func(n.name(), std::move(kids));
      },
      [&](ExprId id, const ExprData& n) -> std::vector<ExprId> {
        if (id == root || !arithmetic(n)) return {};
        if (auto v = replaced(n)) {
          replacements.emplace(id, *v);
          return {};
        }
        if (n.kind() == Kind::Pow) return {n.base()};
        return walk::last_first(n.ids());
      });
  if (!r) return std::unexpected(r.error().refusal);
  // When the walk yields no value, the original expression is the answer.
  return r->value_or(expr);
}

namespace {

// One walk of decompose and rewrite over a DAG: every node is looked at once
// (memos for the containment test, the decomposition and the rewrite), so a
// node shared by many paths costs one visit. The recursion is bounded by
// kMaxDepth: callers check the depth of the top expression first.
class Walk {
 public:
  Walk(ExprId root, const RatUniPoly& P, ExprId x, ExprPool& pool) : root_(root), P_(P), x_(x), pool_(pool) {}

  // Separates the parts that decompose_node reads directly as fractions in x from those it must
  // take apart, and lets rewrite_node leave parts without the root untouched.
  bool contains_root(ExprId e) {
    if (e == root_) return true;
    if (auto it = has_root_.find(e); it != has_root_.end()) return it->second;
    bool found = false;
    for (ExprId c : pool_.children(e)) {
      if (contains_root(c)) {
        found = true;
        break;
      }
    }
    has_root_.emplace(e, found);
    return found;
  }

  // Failures are memoised as well as successes, since rewrite tries a decomposition at each level
  // on its way down and would otherwise repeat the failed work below. After a budget stop nothing
  // more is read, and the empty answers that follow mean nothing until stop() has been checked.
  std::optional<ElementParts> decompose(ExprId expr) {
    if (stop_) return std::nullopt;
    if (auto it = dec_.find(expr); it != dec_.end()) return it->second;
    std::optional<ElementParts> r = decompose_node(expr);
    dec_.emplace(expr, r);
    return r;
  }

  // The first budget stop met by the walk's readings.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

  ExprId rewrite(ExprId expr) {
    if (auto it = rew_.find(expr); it != rew_.end()) return it->second;
    const ExprId r = rewrite_node(expr);
    rew_.emplace(expr, r);
    return r;
  }

 private:
  std::optional<ElementParts> decompose_node(ExprId expr) {
    // The root is (0 + 1 y)/1, in the order p, q, d.
    if (expr == root_) return ElementParts{{}, {Rational(1, 1)}, {Rational(1, 1)}};
    const ExprData n = pool_.get(expr);
    if (!contains_root(expr)) {
      const bool number = n.kind() == Kind::Integer || n.kind() == Kind::Rational;
      // A constant that is not a literal number, such as a symbol other than x, is refused before
      // any reading, so a sum containing it is not decomposed as a whole.
      if (!number && !pool_.contains_free(expr, x_)) return std::nullopt;
      std::expected<RatFn, ratfn::QxRefusal> f = ratfn::expr_to_qx_fraction_or_refusal(expr, x_, pool_);
      if (!f) {
        // A stop ends the walk: it is kept and answered by the entry.
        if (const budget::BudgetError* stop = f.error().budget_refusal(); stop && !stop_) stop_ = *stop;
        return std::nullopt;
      }
      if (qgcd::trimmed(f->den).empty()) return std::nullopt;
      ElementParts e = ElementParts::normalise({f->num, {}, f->den});
      if (!within_limit(e)) return std::nullopt;
      return e;
    }
    switch (n.kind()) {
      case Kind::Add: {
        // Zero, written as (0 + 0 y)/1, is the start of the sum.
        ElementParts acc{{}, {}, {Rational(1, 1)}};
        for (ExprId c : n.ids()) {
          std::optional<ElementParts> d = decompose(c);
          if (!d) return std::nullopt;
          acc = ElementParts::add(acc, *d);
          if (!within_limit(acc)) return std::nullopt;
        }
        return acc;
      }
      case Kind::Mul: {
        ElementParts acc = ElementParts::one();
        for (ExprId c : n.ids()) {
          std::optional<ElementParts> d = decompose(c);
          if (!d) return std::nullopt;
          // P is passed along because the product of two y parts falls back into the rational part
          // through y^2 = P: with P = x + 1, (x + y)(x + y) has p = x^2 + x + 1 and q = 2x.
          acc = ElementParts::mul(P_, acc, *d);
          if (!within_limit(acc)) return std::nullopt;
        }
        return acc;
      }
      case Kind::Pow: {
        // Fractional powers of P have become integer powers of root in canonical_sqrt; any other
        // exponent that is not a small integer leaves the element undefined here.
        std::optional<int64_t> k = build::small_integer(n.exp(), pool_);
        if (!k) return std::nullopt;
        std::optional<ElementParts> b = decompose(n.base());
        if (!b) return std::nullopt;
        return ElementParts::pow_by_degree(P_, *b, *k);
      }
      default:
        return std::nullopt;
    }
  }

  // Works from the top down, so the first node that decomposes is a maximal one and nothing below
  // it is visited for rewriting. When a node fails, its operands are tried one by one: log(y^2 +
  // y) is no element, but its argument is, and only that is rewritten.
  ExprId rewrite_node(ExprId expr) {
    if (!contains_root(expr)) return expr;
    if (std::optional<ElementParts> d = decompose(expr)) {
      // The inverse of d is built once and used in both terms: p = x, q = 1, d = x + 1 gives x (x
      // + 1)^(-1) + (x + 1)^(-1) sqrt(P).
      const ExprId E = pool_.pow(qgcd::to_expr(d->d, x_, pool_), pool_.integer_i32(-1));
      const ExprId rational = pool_.mul({qgcd::to_expr(d->p, x_, pool_), E});
      // The root can cancel, as in root * root = P, and then no term with the root is added.
      if (d->q.empty()) return rational;
      return pool_.add({rational, pool_.mul({qgcd::to_expr(d->q, x_, pool_), E, root_})});
    }
    const ExprData n = pool_.get(expr);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func: {
        std::vector<ExprId> kids;
        for (ExprId c : n.ids()) kids.push_back(rewrite(c));
        if (n.kind() == Kind::Add) return pool_.add(std::move(kids));
        if (n.kind() == Kind::Mul) return pool_.mul(std::move(kids));
        return pool_.func(n.name(), std::move(kids));
      }
      case Kind::Pow:
        // The exponent is left alone, even when the root occurs in it.
        return pool_.pow(rewrite(n.base()), n.exp());
      default:
        return expr;
    }
  }

  ExprId root_;
  // Held by reference, so the polynomial must outlive the walk. The memos below are valid only for
  // this root, P and x, which is why each entry function makes its own Walk.
  const RatUniPoly& P_;
  ExprId x_;
  ExprPool& pool_;
  std::unordered_map<ExprId, bool> has_root_;
  std::unordered_map<ExprId, std::optional<ElementParts>> dec_;
  std::optional<budget::BudgetError> stop_;
  std::unordered_map<ExprId, ExprId> rew_;
};

}  // namespace

std::expected<std::optional<ElementParts>, budget::BudgetError> decompose(ExprId expr, ExprId root, const RatUniPoly& P,
                                                                          ExprId x, ExprPool& pool) {
  // Tested before the walk starts, because the recursion has no depth check of its own.
  if (pool.depth(expr) > kMaxDepth) return std::nullopt;
  Walk walk(root, P, x, pool);
  std::optional<ElementParts> d = walk.decompose(expr);
  // An empty d may mean either "not an element" or "stopped", so the stop is asked for first.
  if (walk.stop()) return std::unexpected(*walk.stop());
  return d;
}

std::expected<ExprId, budget::BudgetError> rewrite(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x,
                                                   ExprPool& pool) {
  if (pool.depth(expr) > kMaxDepth) return expr;
  Walk walk(root, P, x, pool);
  const ExprId r = walk.rewrite(expr);
  // After a stop the rewriting still runs to its end with decompositions refused; that partial
  // result is discarded here.
  if (walk.stop()) return std::unexpected(*walk.stop());
  return r;
}

std::expected<ExprId, budget::BudgetError> normalize(ExprId expr, ExprId radicand, ExprId x, ExprPool& pool) {
  std::expected<std::optional<RatUniPoly>, budget::BudgetError> P = as_polynomial(radicand, x, pool);
  if (!P) return std::unexpected(P.error());
  // A constant radicand leaves nothing to normalise in x, so the expression is returned before any
  // root node is built.
  if (!*P || qgcd::degree(**P) < 1) return expr;
  // Built from the polynomial, not from the given radicand, so radicals whose radicands are
  // written differently but equal as polynomials end up at the same node.
  const ExprId root = pool.func("sqrt", {qgcd::to_expr(**P, x, pool)});
  std::expected<ExprId, budget::BudgetError> canonical = canonical_sqrt(expr, **P, x, root, pool);
  if (!canonical) return canonical;
  return rewrite(*canonical, root, **P, x, pool);
}

}  // namespace sqrt_normal_form
}  // namespace tessaryn

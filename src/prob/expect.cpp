// Expectations of expressions and of affine combinations of variates.
#include "prob/expect.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <absl/container/flat_hash_map.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/definite/definite.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "prob/moments.h"
#include "prob/verify.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"

namespace tessaryn::prob::expect {

namespace {

constexpr int kMaxSplits = 3;
constexpr std::size_t kMaxTerms = 64;
constexpr std::size_t kMaxProducts = 64;
constexpr int kMaxExpandDepth = 8;
constexpr int kMaxCoefficientDepth = 16;
constexpr std::size_t kMaxCoefficients = 13;
constexpr uint32_t kMaxFiniteTerms = 2000;

ExprId substitute_one(ExprId e, ExprId old, ExprId value, ExprPool& pool) {
  SubstMap map;
  map.emplace(old, value);
  return pool.substitute(e, map);
}

bool is_zero_integer(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer().is_zero();
}

// The convolution of two coefficient lists; none above 13 entries.
std::optional<std::vector<ExprId>> convolve(const std::vector<ExprId>& a, const std::vector<ExprId>& b, ExprPool& pool) {
  if (a.size() + b.size() - 1 > kMaxCoefficients) return std::nullopt;
  std::vector<ExprId> r(a.size() + b.size() - 1, pool.integer_i32(0));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = pool.add({r[i + j], pool.mul({a[i], b[j]})});
  return r;
}

// Whether expressions depend on one variable, as contains() reads it
// (through sums, products, powers and calls), each node decided once for all
// the questions of one computation; the budget's refusal when the walk
// stopped on it.
class Dependence {
 public:
  Dependence(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

  std::expected<bool, budget::BudgetError> operator()(ExprId e) {
    auto r = walk::post_order_compute<bool>(
        e, pool_, memo_,
        [&](ExprId id, const ExprData& n, const walk::NodeMemo<bool>& m) -> std::optional<bool> {
          if (id == var_) return true;
          if (!walk::ArithmeticChildren{}(id, n)) return false;
          for (ExprId c : n.ids())
            if (m.at(c)) return true;
          return false;
        },
        walk::ArithmeticChildren{});
    if (!r) return std::unexpected(r.error().refusal);
    return *r && **r;
  }

 private:
  ExprId var_;
  const ExprPool& pool_;
  walk::NodeMemo<bool> memo_;
};

// A memo key of a node read at a recursion depth (depths stay below 32).
uint64_t depth_key(ExprId id, int depth) { return (static_cast<uint64_t>(id) << 5) | static_cast<uint64_t>(depth); }

// polynomial_coefficients for one variable: every node read once at each
// depth (a shared subterm is met once per path to it, exponentially often
// in a nested expression), the budget polled at every new reading. A stop
// answers the stop.
class CoefficientReader {
 public:
  CoefficientReader(ExprId var, ExprPool& pool) : var_(var), pool_(pool), depends_(var, pool) {}

  std::expected<bool, budget::BudgetError> depends(ExprId e) { return depends_(e); }

  Coefficients read(ExprId e, int depth) {
    if (depth > kMaxCoefficientDepth) return std::nullopt;
    const std::expected<bool, budget::BudgetError> d = depends_(e);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::vector<ExprId>{e};
    if (e == var_) return std::vector<ExprId>{pool_.integer_i32(0), pool_.integer_i32(1)};
    const uint64_t key = depth_key(e, depth);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    Coefficients r = compute(e, depth);
    if (r) memo_.emplace(key, *r);
    return r;
  }

 private:
  Coefficients compute(ExprId e, int depth);

  ExprId var_;
  ExprPool& pool_;
  Dependence depends_;
  absl::flat_hash_map<uint64_t, std::optional<std::vector<ExprId>>> memo_;
};

Coefficients CoefficientReader::compute(ExprId e, int depth) {
  ExprPool& pool = pool_;
  const ExprData n = pool.get(e);
  switch (n.kind()) {
    case Kind::Add: {
      std::vector<ExprId> acc{pool.integer_i32(0)};
      for (ExprId t : n.args()) {
        auto read_t = read(t, depth + 1);
        if (!read_t || !*read_t) return read_t;
        const std::optional<std::vector<ExprId>>& c = *read_t;
        while (acc.size() < c->size()) acc.push_back(pool.integer_i32(0));
        for (std::size_t i = 0; i < c->size(); ++i) acc[i] = pool.add({acc[i], (*c)[i]});
      }
      return acc;
    }
    case Kind::Mul: {
      std::vector<ExprId> acc{pool.integer_i32(1)};
      for (ExprId f : n.args()) {
        auto read_f = read(f, depth + 1);
        if (!read_f || !*read_f) return read_f;
        const std::optional<std::vector<ExprId>>& c = *read_f;
        auto r = convolve(acc, *c, pool);
        if (!r) return std::nullopt;
        acc = std::move(*r);
      }
      return acc;
    }
    case Kind::Pow: {
      const ExprData& x = pool.node(n.exp());
      if (x.kind() != Kind::Integer || x.integer().sign() < 0 || !x.integer().fits_i64() || x.integer().to_i64() > 12)
        return std::nullopt;
      auto read_b = read(n.base(), depth + 1);
      if (!read_b || !*read_b) return read_b;
      const std::optional<std::vector<ExprId>>& b = *read_b;
      // Every intermediate power is held to 13 coefficients, so nested
      // powers ((x^12)^12)^… stop at once instead of expanding.
      std::vector<ExprId> acc{pool.integer_i32(1)};
      for (int64_t i = 0; i < x.integer().to_i64(); ++i) {
        auto r = convolve(acc, *b, pool);
        if (!r) return std::nullopt;
        acc = std::move(*r);
      }
      return acc;
    }
    default: return std::nullopt;
  }
}

// The length of the coefficient list of e in var with no ceiling on the
// degree: for a polynomial the coefficient rule refuses as too long (a power
// with any non-negative integer exponent, a product past 13 coefficients),
// the moment route names its degree rather than calling it no polynomial.
// Only lengths are computed, exactly, so a tower such as
// (((x^12)^12)^12)^12 costs four steps. Memoised by node and depth (the
// depth ceiling is part of the rule). The budget's refusal when a
// dependence walk stopped on it.
std::expected<std::optional<Integer>, budget::BudgetError> coefficient_list_length(ExprId e, ExprId var,
                                                                                   ExprPool& pool) {
  std::unordered_map<uint64_t, std::optional<Integer>> memo;
  Dependence depends(var, pool);
  std::optional<budget::BudgetError> stop;
  auto walk = [&](auto&& self, ExprId id, int depth) -> std::optional<Integer> {
    if (stop || depth > kMaxCoefficientDepth) return std::nullopt;
    const std::expected<bool, budget::BudgetError> d = depends(id);
    if (!d) {
      stop = d.error();
      return std::nullopt;
    }
    if (!*d) return Integer(1);
    if (id == var) return Integer(2);
    const uint64_t key = (static_cast<uint64_t>(id) << 5) | static_cast<uint64_t>(depth);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    const ExprData n = pool.get(id);
    std::optional<Integer> r;
    switch (n.kind()) {
      case Kind::Add: {
        Integer len(1);
        r = Integer(1);
        for (ExprId t : n.args()) {
          std::optional<Integer> c = self(self, t, depth + 1);
          if (!c) {
            r.reset();
            break;
          }
          if (len < *c) len = *c;
        }
        if (r) r = len;
        break;
      }
      case Kind::Mul: {
        Integer len(1);
        r = Integer(1);
        for (ExprId f : n.args()) {
          std::optional<Integer> c = self(self, f, depth + 1);
          if (!c) {
            r.reset();
            break;
          }
          len = len + *c - Integer(1);
        }
        if (r) r = len;
        break;
      }
      case Kind::Pow: {
        const ExprData& x = pool.node(n.exp());
        if (x.kind() != Kind::Integer || x.integer().sign() < 0) break;
        if (std::optional<Integer> b = self(self, n.base(), depth + 1))
          r = (*b - Integer(1)) * x.integer() + Integer(1);
        break;
      }
      default: break;
    }
    if (stop) return std::nullopt;
    memo.emplace(key, r);
    return r;
  };
  std::optional<Integer> length = walk(walk, e, 0);
  if (stop) return std::unexpected(*stop);
  return length;
}

// The payoff before and after the change of variable, in the shape the
// bounded expansion and the term splitting can use: a polynomial in u (a
// sum, a product or a power) is written out as Σ c_j·u^j, and a power of an
// exponential, exp(q)^r with a rational r, becomes exp(r·q). A power such as
// (μ + σ·u)^2, or exp(μ + σ·u)^2 of a log-normal, is one factor to the
// expansion, which distributes products over sums but leaves powers alone,
// and to the term splitting, which merges only exponentials; the integrator
// would meet (μ + σ·u)^2·e^(−u²/2) whole. exp(q)^r = exp(r·q) holds since q
// is real here (u and the parameters are), so exp(q) is positive. The walk
// goes through sums and products down to the expansion's depth; anything
// else is kept.
// expand_substituted_payoff of one call: every node rewritten once at each
// depth, the budget polled at every new rewrite (a stop answers the stop).
class PayoffExpander {
 public:
  PayoffExpander(ExprId u, ExprPool& pool) : u_(u), pool_(pool), reader_(u, pool) {}

  Rewritten run(ExprId e, int depth) {
    if (depth > kMaxExpandDepth) return e;
    const std::expected<bool, budget::BudgetError> d = reader_.depends(e);
    if (!d) return std::unexpected(d.error());
    if (!*d) return e;
    const uint64_t key = depth_key(e, depth);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const Rewritten r = compute(e, depth);
    if (r) memo_.emplace(key, *r);
    return r;
  }

 private:
  Rewritten compute(ExprId e, int depth) {
    ExprPool& pool = pool_;
    const ExprData n = pool.get(e);
    if (n.kind() != Kind::Add && n.kind() != Kind::Mul && n.kind() != Kind::Pow) return e;
    const Coefficients read = reader_.read(e, 0);
    if (!read) return std::unexpected(read.error());
    if (const std::optional<std::vector<ExprId>>& c = *read) {
      std::vector<ExprId> terms;
      for (std::size_t j = 0; j < c->size(); ++j) {
        const auto simplified_cj = rules::simplified_or_stop((*c)[j], pool);
        if (!simplified_cj) return std::unexpected(simplified_cj.error());
        const ExprId cj = *simplified_cj;
        if (is_zero_integer(cj, pool)) continue;
        if (j == 0)
          terms.push_back(cj);
        else
          terms.push_back(pool.mul({cj, j == 1 ? u_ : pool.pow(u_, pool.integer_i64(static_cast<int64_t>(j)))}));
      }
      return terms.empty() ? pool.integer_i32(0) : pool.add(std::move(terms));
    }
    if (n.kind() == Kind::Pow) {
      const ExprData& b = pool.node(n.base());
      const Kind ek = pool.node(n.exp()).kind();
      if (b.kind() == Kind::Func && b.name() == "exp" && b.args().size() == 1 &&
          (ek == Kind::Integer || ek == Kind::Rational))
        return pool.func("exp", {pool.mul({n.exp(), b.args()[0]})});
      return e;
    }
    std::vector<ExprId> parts;
    for (ExprId a : n.args()) {
      const Rewritten r = run(a, depth + 1);
      if (!r) return r;
      parts.push_back(*r);
    }
    return n.kind() == Kind::Add ? pool.add(std::move(parts)) : pool.mul(std::move(parts));
  }

  ExprId u_;
  ExprPool& pool_;
  CoefficientReader reader_;
  absl::flat_hash_map<uint64_t, ExprId> memo_;
};

Rewritten expand_substituted_payoff(ExprId e, ExprId u, ExprPool& pool) { return PayoffExpander(u, pool).run(e, 0); }

struct Piece {
  std::vector<SideCondition> side_conditions;
  ExprId lower = 0, upper = 0, expr = 0;
};

}  // namespace

Coefficients polynomial_coefficients(ExprId e, ExprId var, ExprPool& pool, int depth) {
  return CoefficientReader(var, pool).read(e, depth);
}

std::expected<std::optional<Kink>, ProbError> find_kink(ExprId e, ExprId var, ExprPool& pool) {
  // Depth first, left to right, through sums, products, powers and calls; a
  // max or min of two arguments is where the search ends, with the kink or
  // without (it does not look inside). abs(u) of a u that is real wherever
  // var is (var ranges over a real support) is max(u, −u).
  auto two_argument_max_min = [](const ExprData& n) {
    return n.kind() == Kind::Func && (n.name() == "max" || n.name() == "min") && n.args().size() == 2;
  };
  const ExprId real_var = pool.symbol("_prob_real_variate", Domain::Real);
  auto real_abs = [&](const ExprData& n) {
    return n.kind() == Kind::Func && n.name() == "abs" && n.args().size() == 1 &&
           assumptions::is_real(substitute_one(n.args()[0], var, real_var, pool), pool);
  };
  // A stop of a simplification, a reading or a sign ends the search (the
  // hit answers true) and is the answer.
  rules::CheckedSimplifier simplified(pool);
  std::optional<budget::BudgetError> read_stop;
  std::optional<Kink> found;
  const walk::SearchOutcome search = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        const bool is_abs = n.kind() == Kind::Func && n.name() == "abs";
        if (is_abs ? !real_abs(n) : !two_argument_max_min(n)) return false;
        const ExprId a0 = n.args()[0], a1 = is_abs ? pool.mul({pool.integer_i32(-1), a0}) : n.args()[1];
        const ExprId d = simplified(sub(a0, a1, pool));
        if (simplified.stop()) return true;
        const Coefficients read = polynomial_coefficients(d, var, pool);
        if (!read) {
          read_stop = read.error();
          return true;
        }
        if (!*read) return false;
        const std::optional<std::vector<ExprId>>& c = *read;
        if (c->size() < 2) return false;
        bool linear = true;
        for (std::size_t i = 2; i < c->size(); ++i) linear &= is_zero_integer(simplified((*c)[i]), pool);
        if (simplified.stop()) return true;
        if (!linear) return false;
        const ExprId c0 = simplified((*c)[0]), c1 = simplified((*c)[1]);
        if (simplified.stop()) return true;
        const std::expected<SignClass, ProbError> sign_of_c1 = sign_class_or_stop(c1, pool);
        if (!sign_of_c1) {
          read_stop = *sign_of_c1.error().budget_refusal();
          return true;
        }
        const SignClass s = *sign_of_c1;
        if (s == SignClass::Zero || s == SignClass::Unknown) return false;
        Kink k;
        k.node = id;
        k.point = simplified(div(pool.mul({pool.integer_i32(-1), c0}), c1, pool));
        if (simplified.stop()) return true;
        const bool up = s == SignClass::Positive;
        if (n.name() == "max" || is_abs) {
          k.left = up ? a1 : a0;
          k.right = up ? a0 : a1;
        } else {
          k.left = up ? a0 : a1;
          k.right = up ? a1 : a0;
        }
        found = k;
        return true;
      },
      [&](ExprId id, const ExprData& n) { return walk::ArithmeticChildren{}(id, n) && !two_argument_max_min(n); });
  if (search == walk::Search::kStopped) return std::unexpected(ProbError(*search.stop()));
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(ProbError(*stop));
  if (read_stop) return std::unexpected(ProbError(std::move(*read_stop)));
  return found;
}

namespace {

// expand_bounded of one call: every node expanded once at each depth (the
// expansion meets a shared subterm once per path to it), the budget polled
// at every new expansion (a stop answers the stop).
class BoundedExpander {
 public:
  explicit BoundedExpander(ExprPool& pool) : pool_(pool) {}

  Rewritten expand(ExprId e, int depth) {
    if (depth > kMaxExpandDepth) return e;
    const ExprData& d = pool_.node(e);
    if (d.kind() != Kind::Add && d.kind() != Kind::Mul) return e;
    const uint64_t key = depth_key(e, depth);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const Rewritten r = compute(e, depth);
    if (r) memo_.emplace(key, *r);
    return r;
  }

  std::expected<std::vector<std::vector<ExprId>>, budget::BudgetError> terms(std::span<const ExprId> ids, int depth) {
    std::vector<std::vector<ExprId>> out;
    out.reserve(ids.size());
    for (ExprId id : ids) {
      const Rewritten r = expand(id, depth + 1);
      if (!r) return std::unexpected(r.error());
      if (auto ops = pool_.sum_operands(*r))
        out.push_back(std::move(*ops));
      else
        out.push_back({*r});
    }
    return out;
  }

 private:
  Rewritten compute(ExprId e, int depth) {
    ExprPool& pool = pool_;
    const ExprData n = pool.get(e);
    if (n.kind() == Kind::Add) {
      std::vector<ExprId> terms;
      for (ExprId t : n.args()) {
        const Rewritten r = expand(t, depth + 1);
        if (!r) return r;
        terms.push_back(*r);
      }
      return pool.add(std::move(terms));
    }
    const auto factor_terms = this->terms(n.args(), depth);
    if (!factor_terms) return std::unexpected(factor_terms.error());
    std::vector<std::vector<ExprId>> products{{}};
    for (const std::vector<ExprId>& summands : *factor_terms) {
      if (products.size() * summands.size() > kMaxProducts) return e;
      std::vector<std::vector<ExprId>> next;
      for (const auto& p : products)
        for (ExprId s : summands) {
          next.push_back(p);
          next.back().push_back(s);
        }
      products = std::move(next);
    }
    std::vector<ExprId> terms;
    for (auto& p : products) terms.push_back(pool.mul(std::move(p)));
    return pool.add(std::move(terms));
  }

  ExprPool& pool_;
  absl::flat_hash_map<uint64_t, ExprId> memo_;
};

}  // namespace

Rewritten expand_bounded(ExprId e, ExprPool& pool, int depth) { return BoundedExpander(pool).expand(e, depth); }

std::expected<std::pair<ExprId, ExprId>, ProbError> split_term(ExprId term, ExprId u, ExprPool& pool) {
  std::vector<ExprId> factors;
  const ExprData n = pool.get(term);
  if (n.kind() == Kind::Mul)
    factors.assign(n.args().begin(), n.args().end());
  else
    factors = {term};
  std::vector<ExprId> constants, u_part, exponents;
  for (ExprId f : factors) {
    const ExprData& fn = pool.node(f);
    const std::expected<bool, budget::BudgetError> has_u = contains(f, u, pool);
    if (!has_u) return std::unexpected(ProbError(has_u.error()));
    if (!*has_u)
      constants.push_back(f);
    else if (fn.kind() == Kind::Func && fn.name() == "exp" && fn.args().size() == 1)
      exponents.push_back(fn.args()[0]);
    else
      u_part.push_back(f);
  }
  if (!exponents.empty()) u_part.push_back(pool.func("exp", {pool.add(std::move(exponents))}));
  ExprId c = pool.integer_i32(1);
  if (!constants.empty()) {
    const std::expected<ExprId, ProbError> simplified_c = simplified_or_stop(pool.mul(std::move(constants)), pool);
    if (!simplified_c) return std::unexpected(simplified_c.error());
    c = *simplified_c;
  }
  const ExprId t = u_part.empty() ? pool.integer_i32(1) : pool.mul(std::move(u_part));
  return std::pair{c, t};
}

namespace {

std::expected<ExprId, ProbError> map_endpoint(ExprId endpoint, ExprId var, ExprId u_of_x, ExprId support_end,
                                              ExprId mapped_end, ExprPool& pool) {
  if (endpoint == support_end) return mapped_end;
  return simplified_or_stop(substitute_one(u_of_x, var, endpoint, pool), pool);
}

std::expected<ExprId, ProbError> shift_bound(ExprId bound, ExprId shift, ExprPool& pool) {
  const ExprId inf = pool.infinity(), minus_inf = pool.mul({pool.integer_i32(-1), pool.infinity()});
  if (bound == inf || bound == minus_inf) return bound;
  return simplified_or_stop(pool.add({bound, shift}), pool);
}

struct Reduction {
  ExprId sum = 0;
  std::vector<RewriteStep> steps;
  std::vector<ExprId> breakpoints;
};

std::expected<Reduction, ProbError> continuous_reduction(ExprId f, ExprId var, const Distribution& law,
                                                         ExprPool& pool) {
  std::optional<StandardForm> sf = law.standard_form(var, pool);
  if (!sf) return std::unexpected(ProbError::Unsupported{"no reduction for this distribution"});
  const Support support = law.support(pool);
  const ExprId inf = pool.infinity(), minus_inf = pool.mul({pool.integer_i32(-1), pool.infinity()});
  ExprId lo, hi;
  switch (support.tag) {
    case Support::Tag::Interval: lo = support.lo, hi = support.hi; break;
    case Support::Tag::Positive: lo = pool.integer_i32(0), hi = inf; break;
    default: lo = minus_inf, hi = inf; break;
  }
  std::vector<Piece> pieces{{{}, lo, hi, f}};
  int splits = 0;
  Reduction out;
  for (;;) {
    if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
    std::size_t at = pieces.size();
    std::optional<Kink> kink;
    for (std::size_t i = 0; i < pieces.size() && !kink; ++i) {
      auto k = find_kink(pieces[i].expr, var, pool);
      if (!k) return std::unexpected(k.error());
      if ((kink = *k)) at = i;
    }
    if (!kink) break;
    Piece piece = pieces[at];
    // Where does the kink lie? Known below (or at) the lower end: the right
    // branch holds on the whole piece; known above (or at) the upper end:
    // the left branch does. Only a kink that may lie inside splits.
    std::optional<SignClass> below, above;
    if (piece.lower != minus_inf) {
      const std::expected<SignClass, ProbError> s = sign_class_or_stop(sub(kink->point, piece.lower, pool), pool);
      if (!s) return std::unexpected(s.error());
      below = *s;
    }
    if (piece.upper != inf) {
      const std::expected<SignClass, ProbError> s = sign_class_or_stop(sub(piece.upper, kink->point, pool), pool);
      if (!s) return std::unexpected(s.error());
      above = *s;
    }
    auto outside = [](const std::optional<SignClass>& s) {
      return s && (*s == SignClass::Negative || *s == SignClass::Zero);
    };
    if (outside(below)) {
      pieces[at].expr = substitute_one(piece.expr, kink->node, kink->right, pool);
      continue;
    }
    if (outside(above)) {
      pieces[at].expr = substitute_one(piece.expr, kink->node, kink->left, pool);
      continue;
    }
    if (++splits > kMaxSplits)
      return std::unexpected(ProbError::Unsupported{"the payoff has more than " + std::to_string(kMaxSplits + 1) +
                                                    " kinks in the integration variable"});
    std::vector<SideCondition> conds = piece.side_conditions;
    std::optional<ExprId> inside;
    if (below && *below == SignClass::Unknown)
      inside = sub(kink->point, piece.lower, pool);
    else if (above && *above == SignClass::Unknown)
      inside = sub(piece.upper, kink->point, pool);
    if (inside) {
      const std::expected<ExprId, ProbError> d = simplified_or_stop(*inside, pool);
      if (!d) return std::unexpected(d.error());
      conds.push_back(SideCondition::positive(*d));
    }
    Piece left{conds, piece.lower, kink->point, substitute_one(piece.expr, kink->node, kink->left, pool)};
    Piece right{conds, kink->point, piece.upper, substitute_one(piece.expr, kink->node, kink->right, pool)};
    pieces[at] = std::move(left);
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(right));
  }
  if (pieces.size() >= 2) out.steps.push_back({"prob_split_payoff_at_kink", f, f, {}});
  // The refusal of the integral of `integrand` over [lower, upper]. When it is
  // the whole integrand of a piece that holds without conditions (up to a
  // nonzero constant) and the integrator states that it diverges, the
  // expectation does not exist: E[f(X)] is the integral of f·p over the
  // support, and an integrable f·p has a convergent integral over every part
  // of it. A divergent summand says nothing about the sum.
  auto did_not_close = [&](ExprId lower, ExprId upper, ExprId integrand, const integrate::IntegrationError& error,
                           bool whole) -> ProbError {
    const std::string integral = "∫_{" + display::message_text(pool, lower) + "}^{" + display::message_text(pool, upper) +
                                 "} " + display::message_text(pool, integrand) + " d" +
                                 to_plain_string(pool, sf->variable) + " — ";
    if (whole && error.states_divergence())
      return ProbError::DoesNotExist{"E[f(X)] over " + std::string(kind_name(law.kind())) +
                                     " does not converge: " + integral + *error.not_implemented_text()};
    return ProbError::ReductionDidNotClose{integral + error.message()};
  };
  std::vector<ExprId> results;
  for (const Piece& piece : pieces) {
    const std::expected<ExprId, ProbError> mapped_lower = map_endpoint(piece.lower, var, sf->u_of_x, lo, sf->lower, pool);
    if (!mapped_lower) return std::unexpected(mapped_lower.error());
    const std::expected<ExprId, ProbError> mapped_upper = map_endpoint(piece.upper, var, sf->u_of_x, hi, sf->upper, pool);
    if (!mapped_upper) return std::unexpected(mapped_upper.error());
    const ExprId lower_u = *mapped_lower, upper_u = *mapped_upper;
    // Written out in x first, so that every power of x becomes a power of
    // x(u) on its own ((exp(q) − 1)^3 of a log-normal is no polynomial in u,
    // while exp(q)^3 − 3·exp(q)^2 + … is), then in u.
    const Rewritten payoff_x = expand_substituted_payoff(piece.expr, var, pool);
    if (!payoff_x) return std::unexpected(ProbError(payoff_x.error()));
    const Rewritten payoff_u =
        expand_substituted_payoff(substitute_one(*payoff_x, var, sf->x_of_u, pool), sf->variable, pool);
    if (!payoff_u) return std::unexpected(ProbError(payoff_u.error()));
    const std::expected<ExprId, ProbError> simplified_r = simplified_or_stop(pool.mul({*payoff_u, sf->density}), pool);
    if (!simplified_r) return std::unexpected(simplified_r.error());
    const ExprId r = *simplified_r;
    const Rewritten expanded = expand_bounded(r, pool);
    if (!expanded) return std::unexpected(ProbError(expanded.error()));
    const ExprId e = *expanded;
    std::vector<ExprId> terms;
    if (auto ops = pool.sum_operands(e))
      terms = *ops;
    else
      terms = {e};
    if (terms.size() > kMaxTerms)
      return std::unexpected(ProbError::Unsupported{"the reduced integrand expanded to " +
                                                    std::to_string(terms.size()) + " terms, past the ceiling of " +
                                                    std::to_string(kMaxTerms)});
    // A term whose own integral is refused (x^-2 of (1 − cos x)/x^2 on
    // [0, 1], whose terms diverge while their sum converges) sends the whole
    // piece to one integral instead.
    const std::size_t results_mark = results.size(), steps_mark = out.steps.size();
    bool term_refused = false;
    for (ExprId term : terms) {
      if (term_refused) break;
      if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
      const std::expected<std::pair<ExprId, ExprId>, ProbError> split = split_term(term, sf->variable, pool);
      if (!split) return std::unexpected(split.error());
      const auto [c, t] = *split;
      if (is_zero_integer(t, pool) || is_zero_integer(c, pool)) continue;
      ExprId t2 = t, c2 = c, lower2 = lower_u, upper2 = upper_u;
      // Completing the square in the first exponential factor.
      std::vector<ExprId> factors;
      const ExprData tn = pool.get(t);
      if (tn.kind() == Kind::Mul)
        factors.assign(tn.args().begin(), tn.args().end());
      else
        factors = {t};
      for (std::size_t i = 0; i < factors.size(); ++i) {
        const ExprData fn = pool.get(factors[i]);
        if (fn.kind() != Kind::Func || fn.name() != "exp" || fn.args().size() != 1) continue;
        const Coefficients read = polynomial_coefficients(fn.args()[0], sf->variable, pool);
        if (!read) return std::unexpected(ProbError(read.error()));
        std::optional<std::vector<ExprId>> q = *read;
        if (q && q->size() == 3) {
          for (ExprId& x : *q) {
            const std::expected<ExprId, ProbError> simplified_x = simplified_or_stop(x, pool);
            if (!simplified_x) return std::unexpected(simplified_x.error());
            x = *simplified_x;
          }
          const ExprId q0 = (*q)[0], q1 = (*q)[1], q2 = (*q)[2];
          std::optional<SignClass> sign_of_q2;
          if (!is_zero_integer(q1, pool)) {
            const std::expected<SignClass, ProbError> s = sign_class_or_stop(q2, pool);
            if (!s) return std::unexpected(s.error());
            sign_of_q2 = *s;
          }
          if (sign_of_q2 == SignClass::Negative) {
            const ExprId m = div(q1, pool.mul({pool.integer_i32(2), q2}), pool);
            const std::expected<ExprId, ProbError> k = simplified_or_stop(
                pool.func(
                    "exp",
                    {sub(q0, div(pool.pow(q1, pool.integer_i32(2)), pool.mul({pool.integer_i32(4), q2}), pool), pool)}),
                pool);
            if (!k) return std::unexpected(k.error());
            std::vector<ExprId> rest;
            for (std::size_t j = 0; j < factors.size(); ++j) {
              if (j == i) continue;
              const Rewritten shifted = expand_substituted_payoff(
                  substitute_one(factors[j], sf->variable, sub(sf->variable, m, pool), pool), sf->variable, pool);
              if (!shifted) return std::unexpected(ProbError(shifted.error()));
              rest.push_back(*shifted);
            }
            rest.push_back(pool.func("exp", {pool.mul({q2, pool.pow(sf->variable, pool.integer_i32(2))})}));
            const std::expected<ExprId, ProbError> shifted_t = simplified_or_stop(pool.mul(std::move(rest)), pool);
            if (!shifted_t) return std::unexpected(shifted_t.error());
            const std::expected<ExprId, ProbError> shifted_lower = shift_bound(lower_u, m, pool);
            if (!shifted_lower) return std::unexpected(shifted_lower.error());
            const std::expected<ExprId, ProbError> shifted_upper = shift_bound(upper_u, m, pool);
            if (!shifted_upper) return std::unexpected(shifted_upper.error());
            t2 = *shifted_t;
            lower2 = *shifted_lower;
            upper2 = *shifted_upper;
            out.steps.push_back({"prob_complete_the_square", t, t2, {}});
            c2 = pool.mul({c, *k});
          }
        }
        break;
      }
      // A completed square shifts the polynomial factors, (u − m)^j written
      // out again: its summands are integrated one by one, as the terms of
      // the expansion are.
      std::vector<ExprId> parts{t2};
      if (t2 != t) {
        const Rewritten shifted = expand_bounded(t2, pool);
        if (!shifted) return std::unexpected(ProbError(shifted.error()));
        if (auto ops = pool.sum_operands(*shifted); ops && ops->size() <= kMaxTerms) parts = *ops;
      }
      std::vector<ExprId> values;
      for (ExprId part : parts) {
        auto integral = definite::integrate_definite(part, sf->variable, lower2, upper2, pool);
        if (!integral)
          if (const budget::BudgetError* stop = integral.error().budget_refusal()) return std::unexpected(ProbError(*stop));
        if (!integral) {
          if (integral.error().kind() != integrate::IntegrationError::Kind::NotImplemented || terms.size() < 2)
            return std::unexpected(did_not_close(lower2, upper2, part, integral.error(),
                                                 terms.size() == 1 && parts.size() == 1 && piece.side_conditions.empty()));
          term_refused = true;
          break;
        }
        for (RewriteStep& s : integral->log.steps) out.steps.push_back(std::move(s));
        values.push_back(integral->value);
      }
      if (term_refused) break;
      results.push_back(pool.mul({c2, values.size() == 1 ? values[0] : pool.add(std::move(values))}));
    }
    if (term_refused) {
      results.resize(results_mark);
      out.steps.resize(steps_mark);
      auto whole = definite::integrate_definite(r, sf->variable, lower_u, upper_u, pool);
      if (!whole)
        if (const budget::BudgetError* stop = whole.error().budget_refusal()) return std::unexpected(ProbError(*stop));
      // The refusal of the whole integral: its terms' divergence says nothing
      // about the sum.
      if (!whole) return std::unexpected(did_not_close(lower_u, upper_u, r, whole.error(), piece.side_conditions.empty()));
      for (RewriteStep& s : whole->log.steps) out.steps.push_back(std::move(s));
      results.push_back(whole->value);
    }
    for (const SideCondition& c : piece.side_conditions)
      out.steps.push_back({"prob_kink_inside_support", piece.expr, piece.expr, {c}});
  }
  out.sum = results.empty() ? pool.integer_i32(0) : pool.add(std::move(results));
  for (std::size_t i = 1; i < pieces.size(); ++i) out.breakpoints.push_back(pieces[i].lower);
  return out;
}

std::expected<ProbResult, ProbError> expectation_of(ExprId f, ExprId var, const Distribution& law, ExprPool& pool) {
  const ExprId g = pool.mul({f, law.pdf(var, pool)});
  auto diverges = verify::diverges_at_every_point(g, var, law, pool);
  if (!diverges) return std::unexpected(ProbError(diverges.error()));
  if (*diverges)
    return std::unexpected(ProbError::DoesNotExist{
        "E[f(X)] over " + std::string(kind_name(law.kind())) +
        " does not converge: the integrand fails to decay at every admissible parameter point"});
  const Support support = law.support(pool);
  Reduction red;
  auto moment_route = [&]() -> std::expected<void, ProbError> {
    const Coefficients read = polynomial_coefficients(f, var, pool);
    if (!read) return std::unexpected(ProbError(read.error()));
    const std::optional<std::vector<ExprId>>& c = *read;
    if (!c) {
      // A polynomial past 13 coefficients is named by its degree, its
      // length minus one, read off without building it; only what is no
      // polynomial in var takes the text below.
      const std::expected<std::optional<Integer>, budget::BudgetError> len = coefficient_list_length(f, var, pool);
      if (!len) return std::unexpected(ProbError(len.error()));
      if (*len && **len > Integer(static_cast<long>(kMaxCoefficients)))
        return std::unexpected(
            ProbError::Unsupported{"polynomial degree " + (**len - Integer(1)).to_string() +
                                   " exceeds MAX_MOMENT_ORDER = " + std::to_string(moments::MAX_MOMENT_ORDER)});
    }
    if (!c)
      return std::unexpected(ProbError::Unsupported{
          "E[f(X)] over " + std::string(kind_name(law.kind())) +
          " needs f to be a polynomial in the variate: the support is countably infinite and a general f has no "
          "closed-form sum here"});
    if (c->size() > kMaxCoefficients)
      return std::unexpected(
          ProbError::Unsupported{"polynomial degree " + std::to_string(c->size() - 1) +
                                 " exceeds MAX_MOMENT_ORDER = " + std::to_string(moments::MAX_MOMENT_ORDER)});
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < c->size(); ++i) {
      const std::expected<ExprId, ProbError> ci = simplified_or_stop((*c)[i], pool);
      if (!ci) return std::unexpected(ci.error());
      if (is_zero_integer(*ci, pool)) continue;
      terms.push_back(pool.mul({*ci, moments::raw_moment_closed_form(law, static_cast<uint32_t>(i), pool)}));
    }
    const std::expected<ExprId, ProbError> sum = simplified_or_stop(pool.add(std::move(terms)), pool);
    if (!sum) return std::unexpected(sum.error());
    red.sum = *sum;
    red.steps.push_back({"prob_moment_expansion", f, red.sum, {}});
    return {};
  };
  if (support.tag == Support::Tag::IntegersUpTo) {
    if (support.n > kMaxFiniteTerms) {
      // A huge literal count is never enumerated: a polynomial f takes the
      // moments, anything else is refused before a term is built.
      const Coefficients c = polynomial_coefficients(f, var, pool);
      if (!c) return std::unexpected(ProbError(c.error()));
      if (!*c)
        return std::unexpected(ProbError::Unsupported{"E[f(X)] over Binomial(" + std::to_string(support.n) +
                                                      ", p) would sum " + std::to_string(support.n + 1ull) +
                                                      " terms, past the ceiling of " + std::to_string(kMaxFiniteTerms) +
                                                      "; a polynomial f is answered from the moments"});
      if (auto r = moment_route(); !r) return std::unexpected(r.error());
    } else {
      std::vector<ExprId> terms;
      for (uint32_t k = 0; k <= support.n; ++k) {
        if (k % 64 == 0)
          if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
        const ExprId kk = pool.integer_i64(k);
        terms.push_back(pool.mul({substitute_one(f, var, kk, pool), law.pdf(kk, pool)}));
      }
      const std::expected<ExprId, ProbError> sum = simplified_or_stop(pool.add(std::move(terms)), pool);
      if (!sum) return std::unexpected(sum.error());
      red.sum = *sum;
      red.steps.push_back({"prob_finite_expectation_sum", f, red.sum, {}});
    }
  } else if (support.tag == Support::Tag::NonNegativeIntegers) {
    if (auto r = moment_route(); !r) return std::unexpected(r.error());
  } else {
    auto r = continuous_reduction(f, var, law, pool);
    if (!r) return std::unexpected(r.error());
    red = std::move(*r);
  }
  const std::expected<ExprId, ProbError> simplified_sum = simplified_or_stop(red.sum, pool);
  if (!simplified_sum) return std::unexpected(simplified_sum.error());
  const ExprId value = *simplified_sum;
  auto check = verify::check_expectation(value, g, var, law, red.breakpoints, pool);
  if (!check) return std::unexpected(check.error());
  std::expected<RewriteStep, ProbError> verified = verify::verified_step(value, law, pool);
  if (!verified) return std::unexpected(verified.error());
  red.steps.push_back(std::move(*verified));
  return finish_query(std::move(red.steps), value);
}

}  // namespace

std::expected<ProbResult, ProbError> expectation(ExprId f, ExprId var, const Distribution& law, ExprPool& pool) {
  auto r = expectation_of(f, var, law, pool);
  // A limit reached anywhere inside stops the query, also where a callee saw
  // it without recording it and answered with a refusal of its own ("no
  // elementary antiderivative") or took another route: the budget is looked
  // at once more, and a reached limit is the answer.
  if (auto s = budget::poll(); !s) return std::unexpected(ProbError(s.error()));
  return r;
}

std::expected<std::pair<std::vector<ExprId>, ExprId>, ProbError> affine_decompose(ExprId expr, const Variates& variates,
                                                                                  ExprPool& pool) {
  std::vector<ExprId> coefficients(variates.size(), pool.integer_i32(0));
  ExprId constant = pool.integer_i32(0);
  rules::CheckedSimplifier simplified(pool);
  const ExprId e = simplified(expr);
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(ProbError(*stop));
  std::vector<ExprId> terms;
  if (auto ops = pool.sum_operands(e))
    terms = *ops;
  else
    terms = {e};
  for (ExprId t : terms) {
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < variates.size(); ++i) {
      const std::expected<bool, budget::BudgetError> has_variate = contains(t, variates[i].first, pool);
      if (!has_variate) return std::unexpected(ProbError(has_variate.error()));
      if (*has_variate) hits.push_back(i);
    }
    if (hits.empty()) {
      constant = pool.add({constant, t});
      continue;
    }
    if (hits.size() > 1)
      return std::unexpected(ProbError::Unsupported{
          "`" + display::message_text(pool, t) +
          "` involves more than one variate at once: its expectation depends on their joint law, which this module "
          "does not model"});
    const std::size_t i = hits[0];
    const ExprId v = variates[i].first;
    const Coefficients read = polynomial_coefficients(t, v, pool);
    if (!read) return std::unexpected(ProbError(read.error()));
    std::optional<std::vector<ExprId>> c = *read;
    if (c)
      for (ExprId& x : *c) x = simplified(x);
    if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(ProbError(*stop));
    if (!c || c->size() != 2 || !is_zero_integer((*c)[0], pool))
      return std::unexpected(ProbError::Unsupported{
          "E[·] of `" + display::message_text(pool, t) + "` is not affine in `" + display::message_text(pool, v) +
          "`; a non-linear function of a variate needs `expectation`, and a product of two variates needs a joint law "
          "this module does not model"});
    coefficients[i] = pool.add({coefficients[i], (*c)[1]});
  }
  for (ExprId& c : coefficients) c = simplified(c);
  const ExprId simplified_constant = simplified(constant);
  if (const std::optional<budget::BudgetError>& stop = simplified.stop()) return std::unexpected(ProbError(*stop));
  return std::pair{std::move(coefficients), simplified_constant};
}

std::expected<ProbResult, ProbError> expectation_affine(ExprId expr, const Variates& variates, ExprPool& pool) {
  auto d = affine_decompose(expr, variates, pool);
  if (!d) return std::unexpected(d.error());
  std::vector<ExprId> terms{d->second};
  std::vector<RewriteStep> steps;
  for (std::size_t i = 0; i < variates.size(); ++i) {
    if (is_zero_integer(d->first[i], pool)) continue;
    auto r = variates[i].second.mean(pool);
    if (!r) return std::unexpected(r.error());
    for (RewriteStep& s : r->steps) steps.push_back(std::move(s));
    terms.push_back(pool.mul({d->first[i], r->value}));
  }
  const std::expected<ExprId, ProbError> value = simplified_or_stop(pool.add(std::move(terms)), pool);
  if (!value) return std::unexpected(value.error());
  steps.push_back({"prob_linearity_of_expectation", expr, *value, {}});
  return finish_query(std::move(steps), *value);
}

std::expected<ProbResult, ProbError> variance_affine_independent(ExprId expr, const Variates& variates,
                                                                 ExprPool& pool) {
  auto d = affine_decompose(expr, variates, pool);
  if (!d) return std::unexpected(d.error());
  std::vector<ExprId> terms;
  std::vector<RewriteStep> steps;
  for (std::size_t i = 0; i < variates.size(); ++i) {
    if (is_zero_integer(d->first[i], pool)) continue;
    auto r = variates[i].second.variance(pool);
    if (!r) return std::unexpected(r.error());
    for (RewriteStep& s : r->steps) steps.push_back(std::move(s));
    terms.push_back(pool.mul({pool.pow(d->first[i], pool.integer_i32(2)), r->value}));
  }
  ExprId value = pool.integer_i32(0);
  if (!terms.empty()) {
    const std::expected<ExprId, ProbError> sum = simplified_or_stop(pool.add(std::move(terms)), pool);
    if (!sum) return std::unexpected(sum.error());
    value = *sum;
  }
  steps.push_back({"prob_variance_of_independent_sum", expr, value, {}});
  return finish_query(std::move(steps), value);
}

}  // namespace tessaryn::prob::expect

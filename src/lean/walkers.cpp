#include "lean/walkers.h"

#include <unordered_map>
#include <unordered_set>

#include "kernel/id_hash.h"
#include "lean/render.h"

namespace tessaryn::lean {

namespace {

// Visits every node reachable from `root` once; `visit(id, node, stack)`
// pushes what it wants visited next and answers false to stop the walk.
// Answers false when a visit stopped it.
template <class Visit>
bool walk(ExprId root, const ExprPool& pool, Visit&& visit) {
  std::vector<ExprId> stack{root};
  std::unordered_set<ExprId, ExprIdHash> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (!visit(id, pool.node(id), stack)) return false;
  }
  return true;
}

// The children that occurrence tests look through.
void push_mentioned_children(const ExprData& n, std::vector<ExprId>& out) {
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return;
    case Kind::RootSum:
      out.push_back(n.var());
      out.push_back(n.body());
      return;
    default:
      for (ExprId c : n.ids()) out.push_back(c);
  }
}

bool is_or_mentions(ExprId e, ExprId t, const ExprPool& pool) { return e == t || mentions(e, t, pool); }

// The exponent walk of exponent_bases_are_integers and
// integer_base_exponentials.
bool exponent_bases(ExprId e, ExprId t, const ExprPool& pool, bool positive_only) {
  return walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul) {
      for (ExprId c : n.args()) stack.push_back(c);
      return true;
    }
    if (n.kind() != Kind::Pow) return true;
    if (is_or_mentions(n.exp(), t, pool)) {
      auto b = small_integer(n.base(), pool);
      if (!b) return false;
      // The magnitude of -2^63 does not fit, but it is at least 2.
      const bool ok = positive_only ? *b > 1 : (*b >= 2 || *b <= -2);
      if (!ok) return false;
      stack.push_back(n.exp());
      return true;
    }
    stack.push_back(n.base());
    stack.push_back(n.exp());
    return true;
  });
}

}  // namespace

bool mentions(ExprId e, ExprId t, const ExprPool& pool) {
  std::vector<ExprId> children;
  return !walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    children.clear();
    push_mentioned_children(n, children);
    for (ExprId c : children) {
      if (c == t) return false;
      stack.push_back(c);
    }
    return true;
  });
}

uint64_t tree_size(ExprId root, const ExprPool& pool) {
  std::unordered_map<ExprId, uint64_t, ExprIdHash> memo;
  const auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    if (memo.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = pool.node(id);
    const bool compound = n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Func ||
                          n.kind() == Kind::Pow;
    if (!compound) {
      stack.pop_back();
      memo.emplace(id, 0);
      continue;
    }
    if (!expanded) {
      stack.back().second = true;
      for (ExprId c : n.ids())
        if (!memo.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    stack.pop_back();
    uint64_t size = 0;
    for (ExprId c : n.ids()) size = add(size, add(memo.at(c), 1));
    memo.emplace(id, size);
  }
  return memo.at(root);
}

bool mentions_sin_or_cos(ExprId e, const ExprPool& pool) {
  return !walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Func:
        if (n.name() == "sin" || n.name() == "cos") return false;
        [[fallthrough]];
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
        for (ExprId c : n.ids()) stack.push_back(c);
        return true;
      default: return true;
    }
  });
}

namespace {

constexpr uint32_t kFindDepthBudget = 256;

// The search of find_exp_or_log_of. A node searched without success at some
// depth finds nothing at any smaller depth either (more room below it only
// removes cut-offs, and a cut-off counts as found), so `clean` remembers
// the deepest such depth per node and the walk stays polynomial on shared
// subexpressions.
class ExpLogSearch {
 public:
  ExpLogSearch(const ExprPool& pool, ExprId v) : pool_(pool), v_(v) {}

  FoundNode run(ExprId e, uint32_t depth) {
    if (auto it = clean_.find(e); it != clean_.end() && depth <= it->second) return {};
    FoundNode r = search(e, depth);
    if (!r.found) {
      auto [it, inserted] = clean_.emplace(e, depth);
      if (!inserted && it->second < depth) it->second = depth;
    }
    return r;
  }

 private:
  FoundNode child(ExprId c, uint32_t depth) {
    if (depth + 1 > kFindDepthBudget) return {true, c};
    return run(c, depth + 1);
  }

  FoundNode search(ExprId e, uint32_t depth) {
    const ExprData& n = pool_.node(e);
    switch (n.kind()) {
      case Kind::Func:
        if (n.name() == "ln" || n.name() == "exp" || n.name() == "log") {
          for (ExprId a : n.args()) {
            if (a == v_) return {true, a};
            if (mentions(a, v_, pool_)) return {true, 0};
          }
        }
        [[fallthrough]];
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
        for (ExprId c : n.ids()) {
          if (FoundNode r = child(c, depth); r.found) return r;
        }
        return {};
      default: return {};
    }
  }

  const ExprPool& pool_;
  ExprId v_;
  std::unordered_map<ExprId, uint32_t, ExprIdHash> clean_;
};

}  // namespace

FoundNode find_exp_or_log_of(ExprId e, ExprId v, const ExprPool& pool, uint32_t depth) {
  return ExpLogSearch(pool, v).run(e, depth);
}

// --- shape tests -------------------------------------------------------------------

bool in_denominator(ExprId e, ExprId t, const ExprPool& pool) {
  return !walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Pow:
        if (const ExprData& k = pool.node(n.exp());
            k.kind() == Kind::Integer && k.integer().sign() < 0 && is_or_mentions(n.base(), t, pool))
          return false;
        [[fallthrough]];
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        for (ExprId c : n.ids()) stack.push_back(c);
        return true;
      default: return true;
    }
  });
}

bool is_polynomial_in(ExprId e, ExprId t, const ExprPool& pool) {
  return walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational: return true;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
        for (ExprId c : n.ids())
          if (c != t) stack.push_back(c);
        return true;
      default: return false;
    }
  });
}

bool in_exponent(ExprId e, ExprId t, const ExprPool& pool) {
  return !walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Pow:
        if (is_or_mentions(n.exp(), t, pool)) return false;
        stack.push_back(n.base());
        return true;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        for (ExprId c : n.args()) stack.push_back(c);
        return true;
      default: return true;
    }
  });
}

bool is_polynomial_avoiding(ExprId e, std::optional<ExprId> allowed, ExprId excluded, const ExprPool& pool) {
  return walk(e, pool, [&](ExprId id, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational: return true;
      case Kind::Symbol: return allowed && id == *allowed && n.name() != kInfinityName;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
        for (ExprId c : n.ids()) {
          if (c == excluded) return false;
          stack.push_back(c);
        }
        return true;
      default: return false;
    }
  });
}

bool exponent_bases_are_integers(ExprId e, ExprId t, const ExprPool& pool) {
  return exponent_bases(e, t, pool, false);
}

bool integer_base_exponentials(ExprId e, ExprId t, const ExprPool& pool) { return exponent_bases(e, t, pool, true); }

bool is_polynomial_in_reciprocal(ExprId e, ExprId v, const ExprPool& pool, bool& has_reciprocal) {
  return walk(e, pool, [&](ExprId, const ExprData& n, std::vector<ExprId>& stack) {
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: return true;
      case Kind::Add:
      case Kind::Mul:
        for (ExprId c : n.args()) stack.push_back(c);
        return true;
      case Kind::Pow: {
        auto k = small_integer(n.exp(), pool);
        if (n.base() != v || !k || *k >= 0) return false;
        has_reciprocal = true;
        return true;
      }
      default: return false;
    }
  });
}

bool is_basic_integrand(ExprId e, ExprId v, const ExprPool& pool) {
  // The state of a visit is the node and whether it is a factor of a
  // product; each pair is looked at once.
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  std::unordered_set<uint64_t> seen;
  while (!stack.empty()) {
    auto [id, in_product] = stack.back();
    stack.pop_back();
    if (!seen.insert(uint64_t{id} << 1 | (in_product ? 1 : 0)).second) continue;
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: break;
      case Kind::Add:
        if (in_product) return false;
        for (ExprId c : n.args()) stack.emplace_back(c, false);
        break;
      case Kind::Mul:
        for (ExprId c : n.args()) stack.emplace_back(c, true);
        break;
      case Kind::Pow:
        if (n.base() != v || pool.kind(n.exp()) != Kind::Integer) return false;
        break;
      case Kind::Func: {
        if (n.args().size() != 1) return false;
        const ExprId a = n.args()[0];
        const std::string_view f = n.name();
        if ((f == "atan" || f == "log") && a == v) break;
        if ((f == "sin" || f == "cos" || f == "exp") && affine_derivative_term(a, pool, v)) break;
        return false;
      }
      default: return false;
    }
  }
  return true;
}

bool is_integer_value(ExprId e, int64_t value, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().fits_i64() && n.integer().to_i64() == value;
  if (n.kind() == Kind::Rational) {
    const Rational& q = n.rational();
    return mpz_fits_slong_p(q.num_ptr()) && mpz_get_si(q.num_ptr()) == value && mpz_cmp_ui(q.den_ptr(), 1) == 0;
  }
  return false;
}

bool is_square_of(ExprId e, ExprId v, const ExprPool& pool) { return var_power(e, pool, v) == 2; }

bool is_reciprocal_of(ExprId e, ExprId v, const ExprPool& pool) { return var_power(e, pool, v) == -1; }

bool is_exp_of_negation(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.name() != "exp" || n.args().size() != 1) return false;
  const ExprData& m = pool.node(n.args()[0]);
  if (m.kind() != Kind::Mul || m.args().size() != 2) return false;
  const ExprId a = m.args()[0], b = m.args()[1];
  return (a == v && is_integer(b, pool, -1)) || (b == v && is_integer(a, pool, -1));
}

bool is_sin_over(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return false;
  const ExprId a = n.args()[0], b = n.args()[1];
  const auto sine = [&](ExprId f) { return is_application_to(f, pool, v) && pool.node(f).name() == "sin"; };
  return (sine(a) && is_reciprocal_of(b, v, pool)) || (sine(b) && is_reciprocal_of(a, v, pool));
}

bool is_one_times_reciprocal(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return false;
  const ExprId a = n.args()[0], b = n.args()[1];
  if (is_integer(a, pool, 1)) return is_reciprocal_of(b, v, pool);
  if (is_integer(b, pool, 1)) return is_reciprocal_of(a, v, pool);
  return false;
}

std::optional<SmallPower> small_power_of(ExprId e, ExprId v, const ExprPool& pool) {
  auto k = var_power(e, pool, v);
  if (!k) return std::nullopt;
  return SmallPower{*k >= 1 && *k <= 64, *k};
}

std::optional<int64_t> integer_multiple_of_reciprocal(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul) return std::nullopt;
  int64_t product = 1;
  int reciprocals = 0;
  for (ExprId f : n.args()) {
    if (is_reciprocal_of(f, v, pool)) {
      ++reciprocals;
      continue;
    }
    auto c = small_integer(f, pool);
    if (!c || __builtin_mul_overflow(product, *c, &product)) return std::nullopt;
  }
  if (reciprocals != 1) return std::nullopt;
  return product;
}

std::optional<int64_t> exp_of_integer(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.name() != "exp" || n.args().size() != 1) return std::nullopt;
  return small_integer(n.args()[0], pool);
}

std::optional<int64_t> one_plus_over_power(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Pow || n.exp() != v) return std::nullopt;
  const ExprData& s = pool.node(n.base());
  if (s.kind() != Kind::Add || s.args().size() != 2) return std::nullopt;
  ExprId h;
  if (is_integer(s.args()[0], pool, 1)) h = s.args()[1];
  else if (is_integer(s.args()[1], pool, 1)) h = s.args()[0];
  else return std::nullopt;
  if (is_reciprocal_of(h, v, pool)) return 1;
  return integer_multiple_of_reciprocal(h, v, pool);
}

std::optional<PointValue> limit_point(ExprId point, const ExprPool& pool) {
  const ExprData& n = pool.node(point);
  if (n.kind() == Kind::Symbol) {
    if (n.name() == kPiName || n.name() == kInfinityName) return std::nullopt;
    return PointValue{std::string(n.name())};
  }
  if (auto k = small_integer(point, pool); k && *k >= 0) return PointValue{*k};
  return std::nullopt;
}

std::optional<PointValue> finite_limit_point(ExprId point, ExprId v, const ExprPool& pool) {
  if (point == v) return std::nullopt;
  const ExprData& n = pool.node(point);
  if (n.kind() == Kind::Symbol && n.name() == kInfinityName && n.domain() == Domain::Positive &&
      n.symbol_commutative())
    return std::nullopt;
  return limit_point(point, pool);
}

std::string symbol_name_or_empty(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Symbol ? std::string(n.name()) : std::string();
}

// --- routines of other loops -------------------------------------------------------

std::vector<double> sample_values_by_domain(std::span<const ExprId> symbols, const ExprPool& pool) {
  std::vector<double> out;
  out.reserve(3 * symbols.size());
  for (ExprId s : symbols) {
    const ExprData& n = pool.node(s);
    const Domain d = n.kind() == Kind::Symbol ? n.domain() : Domain::Real;
    if (n.kind() == Kind::Symbol && d == Domain::Integer) out.insert(out.end(), {-2.0, 1.0, 3.0});
    else if (n.kind() == Kind::Symbol && (d == Domain::Positive || d == Domain::NonNegative))
      out.insert(out.end(), {0.6131, 1.3719, 2.8123});
    else out.insert(out.end(), {-1.7231, 0.6131, 2.8123});
  }
  return out;
}

std::vector<std::vector<ExprId>> expectation_terms(std::span<const ExprId> ids, uint32_t depth,
                                                   const ExpectationStep& step, const ExprPool& pool) {
  std::vector<std::vector<ExprId>> out;
  out.reserve(ids.size());
  for (ExprId id : ids) {
    const ExprId r = step(id, depth + 1);
    const ExprData& n = pool.node(r);
    if (n.kind() == Kind::Add) out.emplace_back(n.args().begin(), n.args().end());
    else out.push_back({r});
  }
  return out;
}

}  // namespace tessaryn::lean

/*
 * Answers questions about the shape of pooled expressions: their size, whether a variable sits in
 * an exponent, a denominator or a logarithm, and whether they match small patterns such as
 * sin(v)/v. Most larger tests phrase the question as a search for an offending or wanted node and
 * convert the outcome to a yes or no, passing a budget stop on as an error. The small matchers
 * look at a node and its near children only, and accept the factors or terms of a pair in either
 * order. Quotients appear here as powers with negative exponents.
 */
#include "lean/walkers.h"

#include <unordered_map>
#include <unordered_set>

#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "lean/render.h"

namespace tessaryn::lean {

std::expected<uint64_t, budget::BudgetError> tree_size(ExprId root, const ExprPool& pool) {
  // Saturates instead of wrapping: with shared nodes the expanded tree can double at each level,
  // and a wrapped sum would make a huge expression look small.
  const auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  const auto size = [&](ExprId, const ExprData& n, const walk::NodeMemo<uint64_t>& memo) -> std::optional<uint64_t> {
    if (!walk::ArithmeticChildren{}(0, n)) return 0;
    uint64_t out = 0;
    // Each child counts as its own size plus one, so the root is not counted: x + y has size 2,
    // and (x + y)^2 has 3 for the sum plus 1 for the exponent, 4 in all. Post order guarantees
    // that the child's size is in the memo by now, and a shared child is computed once but added
    // at each use.
    for (ExprId c : n.ids()) out = add(out, add(memo.at(c), 1));
    return out;
  };
  const walk::Computed<uint64_t> r = walk::post_order_compute<uint64_t>(root, pool, size, walk::ArithmeticChildren{});
  if (!r) return std::unexpected(r.error().refusal);
  // A result without a value is reported as the largest size, so it cannot pass for a small
  // expression.
  return r->value_or(UINT64_MAX);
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
    // A node recorded as clean at depth 10 is skipped at depth 7, but searched again at depth 12,
    // where the limit lies closer and a cut-off may now occur.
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
    // Limits the recursion of `run`, `search` and `child`. At depth 256 a further child is not
    // entered but reported as found, so an expression too deep to search is never declared free of
    // exp and log.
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
            // When the variable lies deeper inside the argument, the result carries 0 in place of
            // a node id; only a direct argument v is returned as the node.
            if (pool_.contains_free(a, v_)) return {true, 0};
          }
        }
        // A function that did not match is searched through its arguments like a sum or product,
        // so sin(exp(v)) is still found.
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

// A new search object is made for each call, because its memo is valid for one variable and one
// pool only.
FoundNode find_exp_or_log_of(ExprId e, ExprId v, const ExprPool& pool, uint32_t depth) {
  return ExpLogSearch(pool, v).run(e, depth);
}

// --- shape tests -------------------------------------------------------------------

namespace {

// Whether the search found a node, or its stop.
CheckedShape found(const walk::SearchOutcome& r) {
  // The stop is tested before the outcome is compared. Negating `found` to get `absent` would have
  // to keep the error apart, so each has its own conversion.
  if (const budget::BudgetError* stop = r.stop()) return std::unexpected(*stop);
  return r == walk::Search::kFound;
}

// Whether the search found no node, or its stop.
CheckedShape absent(const walk::SearchOutcome& r) {
  if (const budget::BudgetError* stop = r.stop()) return std::unexpected(*stop);
  return r == walk::Search::kAbsent;
}

}  // namespace

CheckedShape in_denominator(ExprId e, ExprId t, const ExprPool& pool) {
  return found(walk::find_node(
             e, pool,
             [&](ExprId, const ExprData& n) {
               // Only an Integer exponent below zero marks a denominator: (t + 1)^-1 counts, while
               // a negative Rational exponent does not.
               if (n.kind() != Kind::Pow) return false;
               const ExprData& k = pool.node(n.exp());
               return k.kind() == Kind::Integer && k.integer().sign() < 0 && pool.contains_free(n.base(), t);
             },
             walk::ArithmeticChildren{}));
}

CheckedShape is_polynomial_in(ExprId e, ExprId t, const ExprPool& pool) {
  // Every symbol that the walk enters is an offender, so 3·t^2 + 1 passes and t + y fails at y.
  // This works only because the child list below leaves t out.
  const auto other = [](ExprId, const ExprData& n) {
    const Kind k = n.kind();
    return k != Kind::Integer && k != Kind::Rational && k != Kind::Add && k != Kind::Mul && k != Kind::Pow;
  };
  // t itself is the polynomial's variable: not entered.
  const auto children = [&](ExprId, const ExprData& n) {
    std::vector<ExprId> out;
    for (ExprId c : n.ids())
      if (c != t) out.push_back(c);
    return out;
  };
  return absent(walk::find_node(e, pool, other, children));
}

CheckedShape in_exponent(ExprId e, ExprId t, const ExprPool& pool) {
  const auto children = [](ExprId, const ExprData& n) -> std::vector<ExprId> {
    switch (n.kind()) {
      // The exponent need not be entered: had it contained t, the test on this very node would
      // have ended the search.
      case Kind::Pow: return {n.base()};
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func: return {n.args().begin(), n.args().end()};
      default: return {};
    }
  };
  return found(walk::find_node(
      e, pool, [&](ExprId, const ExprData& n) { return n.kind() == Kind::Pow && pool.contains_free(n.exp(), t); },
      children));
}

CheckedShape is_polynomial_avoiding(ExprId e, std::optional<ExprId> allowed, ExprId excluded, const ExprPool& pool) {
  return absent(walk::find_node(e, pool, [&](ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Integer:
      case Kind::Rational: return false;
      // Only the allowed symbol passes, and not even that one if it bears the infinity name. With
      // no allowed symbol, every symbol is an offender and only numeric expressions remain.
      case Kind::Symbol: return !(allowed && id == *allowed && n.name() != kInfinityName);
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow:
        // The excluded node is recognised as an operand by its id, before the walk enters it, so
        // it may be a compound expression as well as a symbol.
        for (ExprId c : n.ids())
          if (c == excluded) return true;
        return false;
      default: return true;
    }
  }));
}

CheckedShape integer_base_exponentials(ExprId e, ExprId t, const ExprPool& pool) {
  // A power with t in its exponent needs an Integer base greater than 1 and
  // is searched in its exponent only; other powers in both parts.
  const auto bad_power = [&](ExprId, const ExprData& n) {
    // 2^t is accepted; 1^t fails on the bound and t^t fails because its base is not an integer.
    // t^2 is not judged here, as its exponent is free of t.
    if (n.kind() != Kind::Pow || !pool.contains_free(n.exp(), t)) return false;
    auto b = build::small_integer(n.base(), pool);
    return !b || *b <= 1;
  };
  const auto children = [&](ExprId, const ExprData& n) -> std::vector<ExprId> {
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: return {n.args().begin(), n.args().end()};
      case Kind::Pow:
        // The base was already shown to be an integer by the test above, so only the exponent can
        // hold something to examine.
        if (pool.contains_free(n.exp(), t)) return {n.exp()};
        return {n.base(), n.exp()};
      default: return {};
    }
  };
  return absent(walk::find_node(e, pool, bad_power, children));
}

CheckedShape is_polynomial_in_reciprocal(ExprId e, ExprId v, const ExprPool& pool, bool& has_reciprocal) {
  const auto other = [&](ExprId, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
      case Kind::Add:
      case Kind::Mul: return false;
      case Kind::Pow: {
        auto k = build::small_integer(n.exp(), pool);
        // v^-1 + 3·v is accepted and sets the flag, while v^2 or a power of another base ends the
        // search as an offender. The flag is never cleared, and it may be set before a later
        // offender is met, so callers must initialise it and read it only together with a true
        // answer.
        if (n.base() != v || !k || *k >= 0) return true;
        has_reciprocal = true;
        return false;
      }
      default: return true;
    }
  };
  // A power v^k is a leaf.
  const auto children = [](ExprId, const ExprData& n) { return n.kind() == Kind::Add || n.kind() == Kind::Mul; };
  return absent(walk::find_node(e, pool, other, children));
}

CheckedShape is_basic_integrand(ExprId e, ExprId v, const ExprPool& pool) {
  // The state of a visit is the node and whether it is a factor of a
  // product; each pair is looked at once. Written out: the walk vocabulary
  // visits a node once, not once per context. It polls the budget as the
  // walks do, every walk::kPollNodes visits.
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  std::unordered_set<uint64_t> seen;
  std::uint32_t visits = 0;
  while (!stack.empty()) {
    auto [id, in_product] = stack.back();
    stack.pop_back();
    // The context takes the lowest bit of the key: node 5 is recorded as 10 outside a product and
    // as 11 inside one. Merging the two would let a sum first seen on its own hide the same sum as
    // a factor.
    if (!seen.insert(uint64_t{id} << 1 | (in_product ? 1 : 0)).second) continue;
    if (++visits == walk::kPollNodes) {
      visits = 0;
      if (budget::CheckResult r = budget::poll(); !r) return std::unexpected(std::move(r.error()));
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: break;
      case Kind::Add:
        // A sum is accepted only outside products: v + 1 passes, and v · (v + 1) is refused
        // because it would first have to be expanded.
        if (in_product) return false;
        for (ExprId c : n.args()) stack.emplace_back(c, false);
        break;
      case Kind::Mul:
        for (ExprId c : n.args()) stack.emplace_back(c, true);
        break;
      case Kind::Pow:
        // The exponent may be any Integer, negative ones included, but the base must be v itself,
        // so (v + 1)^2 and 2^v are refused.
        if (n.base() != v || pool.kind(n.exp()) != Kind::Integer) return false;
        break;
      case Kind::Func: {
        if (n.args().size() != 1) return false;
        const ExprId a = n.args()[0];
        const std::string_view f = n.name();
        // atan and log are accepted of v alone, whereas sin, cos and exp may take any argument for
        // which an affine derivative term exists, such as 2·v + 1.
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
    // A Rational equals the integer when its denominator is 1. The fit test must come first, since
    // `mpz_get_si` gives a meaningless value for a number too large for a long.
    return mpz_fits_slong_p(q.num_ptr()) && mpz_get_si(q.num_ptr()) == value && mpz_cmp_ui(q.den_ptr(), 1) == 0;
  }
  return false;
}

// If e is not a power of v the optional is empty, and an empty optional never equals -1, so the
// answer is false.
bool is_reciprocal_of(ExprId e, ExprId v, const ExprPool& pool) { return var_power(e, pool, v) == -1; }

bool is_exp_of_negation(ExprId e, ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.name() != "exp" || n.args().size() != 1) return false;
  const ExprData& m = pool.node(n.args()[0]);
  if (m.kind() != Kind::Mul || m.args().size() != 2) return false;
  const ExprId a = m.args()[0], b = m.args()[1];
  // Matches exp(-1 · v) with the factors in either order; exp(-2 · v) and products of three
  // factors do not match.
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
  // Expects the product 1 · v^-1 in its unsimplified form; v^-1 on its own is not a product and is
  // refused earlier.
  if (is_integer(a, pool, 1)) return is_reciprocal_of(b, v, pool);
  if (is_integer(b, pool, 1)) return is_reciprocal_of(a, v, pool);
  return false;
}

std::optional<SmallPower> small_power_of(ExprId e, ExprId v, const ExprPool& pool) {
  auto k = var_power(e, pool, v);
  if (!k) return std::nullopt;
  // A power outside 1 to 64 is still returned, with the flag false: v^70 gives false and 70,
  // whereas an expression that is no power of v gives nothing.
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
    auto c = build::small_integer(f, pool);
    // Every factor other than the reciprocal must be an integer, and a product that leaves int64_t
    // gives nothing. 2 · 3 · v^-1 yields 6, while two reciprocals or none fail the count below.
    if (!c || __builtin_mul_overflow(product, *c, &product)) return std::nullopt;
  }
  if (reciprocals != 1) return std::nullopt;
  return product;
}

std::optional<int64_t> exp_of_integer(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.name() != "exp" || n.args().size() != 1) return std::nullopt;
  return build::small_integer(n.args()[0], pool);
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
  // A bare reciprocal has to be tested separately, because the function called next accepts
  // products only. So (1 + v^-1)^v yields 1 and (1 + 2 · v^-1)^v yields 2.
  if (is_reciprocal_of(h, v, pool)) return 1;
  return integer_multiple_of_reciprocal(h, v, pool);
}

std::optional<PointValue> limit_point(ExprId point, const ExprPool& pool) {
  const ExprData& n = pool.node(point);
  if (n.kind() == Kind::Symbol) {
    if (n.name() == kPiName || n.name() == kInfinityName) return std::nullopt;
    return PointValue{std::string(n.name())};
  }
  // Zero and positive integers are accepted as points; a negative one gives nothing.
  if (auto k = build::small_integer(point, pool); k && *k >= 0) return PointValue{*k};
  return std::nullopt;
}

std::optional<PointValue> finite_limit_point(ExprId point, ExprId v, const ExprPool& pool) {
  // The point must not be the limit variable itself, which `limit_point` would otherwise accept as
  // an ordinary symbol.
  if (point == v) return std::nullopt;
  const ExprData& n = pool.node(point);
  if (n.kind() == Kind::Symbol && n.name() == kInfinityName && n.domain() == Domain::Positive &&
      n.symbol_commutative())
    return std::nullopt;
  return limit_point(point, pool);
}

}  // namespace tessaryn::lean

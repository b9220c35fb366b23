/*
 * Rewrites an expression under assumed facts by recording equalities between its subexpressions
 * instead of replacing them at once. A two-colour union-find holds the equalities: colour 1 takes
 * those that rest on conditions, and colour 0 merges made by congruence are mirrored into colour
 * 1. Each iteration of colored_rebuild tries the rule table on a snapshot of the known nodes, lets
 * a rule propose a replacement once its conditions are entailed, and merges the two. It then
 * closes both colours under congruence, colour 0 first, extracts a term from colour 1 and adds
 * that term's nodes for the next iteration. The loop ends when no rule merges anything, after 32
 * iterations, or when the budget stops it.
 */
#include "simplify/colored.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "simplify/assumptions.h"
#include "simplify/node_views.h"

namespace tessaryn {

namespace {

// The children of a node as the node set and the congruence see them.
void push_children(const ExprData& n, std::vector<ExprId>& stack) {
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float:
    // The operands of a RootSum do not enter the node set through it, so no rule is tried on them
    // unless they also occur elsewhere.
    case Kind::RootSum: return;
    default: break;
  }
  auto ids = n.ids();
  // Pushed in reverse so that the first operand is popped first; add_subnodes thereby records
  // nodes parent first and left to right, which fixes the order in which rules are tried and steps
  // are recorded.
  for (std::size_t i = ids.size(); i-- > 0;) stack.push_back(ids[i]);
}

// The congruence key of a node: kind, name (Func) and the representatives
// of its operands in order. Only Add, Mul, Pow and Func take part; every
// other kind is never congruent to another node.
struct Signature {
  Kind kind;
  std::string_view name;
  std::vector<ExprId> reps;
  friend bool operator==(const Signature& a, const Signature& b) {
    return a.kind == b.kind && a.name == b.name && a.reps == b.reps;
  }
  template <class H>
  friend H AbslHashValue(H h, const Signature& s) {
    return H::combine(std::move(h), static_cast<int>(s.kind), s.name, s.reps);
  }
};

bool takes_part(Kind k) { return k == Kind::Add || k == Kind::Mul || k == Kind::Pow || k == Kind::Func; }

}  // namespace

ColoredUnionFind::ColoredUnionFind(ExprId root, const ExprPool& pool) { add_subnodes(root, pool); }

// An id without an entry is its own representative, so ids that were never added can be asked
// about too. The call changes the map: with the chain 9 -> 7 -> 4, find(9) returns 4 and leaves
// both 9 and 7 pointing straight at 4.
ExprId ColoredUnionFind::find(int color, ExprId id) {
  auto& parent = parent_[color];
  ExprId r = id;
  while (true) {
    auto it = parent.find(r);
    if (it == parent.end() || it->second == r) break;
    r = it->second;
  }
  // Path compression.
  ExprId cur = id;
  while (cur != r) {
    auto it = parent.find(cur);
    // The lookup cannot miss here: the first loop followed an entry for each id before r.
    const ExprId next = it->second;
    it->second = r;
    cur = next;
  }
  return r;
}

// Direction matters: the root of `into` stays the representative, which is how a rule's
// replacement comes to be preferred by extract. Returns false when both were already in one class.
// Only the given colour changes, so a caller merging in colour 0 must repeat the merge in colour 1
// to keep every colour 0 equality valid there.
bool ColoredUnionFind::merge_into(int color, ExprId from, ExprId into) {
  const ExprId a = find(color, from), b = find(color, into);
  if (a == b) return false;
  parent_[color][a] = b;
  return true;
}

// Unlike merge_into, the smaller root id becomes the representative whatever the argument order.
bool ColoredUnionFind::merge_congruent(int color, ExprId a, ExprId b) {
  bool changed = false;
  const ExprId ra = find(color, a), rb = find(color, b);
  if (ra != rb) {
    parent_[color][std::max(ra, rb)] = std::min(ra, rb);
    changed = true;
  }
  // Colour 1 must contain every equality of colour 0, so the merge is repeated there. The roots
  // are looked up afresh because the classes of colour 1 can be larger and have other
  // representatives.
  if (color == 0) {
    const ExprId ca = find(1, a), cb = find(1, b);
    if (ca != cb) {
      parent_[1][std::max(ca, cb)] = std::min(ca, cb);
      changed = true;
    }
  }
  return changed;
}

// Nodes come parent first, so a merge of operands may be seen too late for their parents. With a
// and b equal, pass 1 over f(g(a)) and f(g(b)) merges only g(a) with g(b), pass 2 merges the two f
// nodes, and pass 3 finds nothing and ends the loop. Returns whether anything was merged.
bool ColoredUnionFind::rebuild(const ExprPool& pool, int color) {
  const std::vector<ExprId> list = order_;
  bool any = false;
  for (int pass = 0; pass < 16; ++pass) {
    bool merged = false;
    absl::flat_hash_map<Signature, ExprId> seen;
    for (ExprId u : list) {
      const ExprData& n = pool.node(u);
      if (!takes_part(n.kind())) continue;
      Signature sig{n.kind(), n.kind() == Kind::Func ? n.name() : std::string_view{}, {}};
      sig.reps.reserve(n.ids().size());
      for (ExprId c : n.ids()) sig.reps.push_back(find(color, c));
      auto [it, inserted] = seen.try_emplace(std::move(sig), u);
      if (inserted) continue;
      // In colour 0 the pair is also compared in colour 1, so a merge missing only there is still
      // made.
      if (find(color, it->second) != find(color, u) || (color == 0 && find(1, it->second) != find(1, u))) {
        merged |= merge_congruent(color, it->second, u);
      }
    }
    any |= merged;
    if (!merged) break;
  }
  return any;
}

// Builds a term bottom up by replacing each node with its class representative and then extracting
// the operands of that representative. Results are kept per representative, so a shared class is
// built once. A colour other than 0 or 1 uses no classes and rebuilds the nodes as they stand.
ExprId ColoredUnionFind::extract(ExprId id, ExprPool& pool, int color) {
  auto rep = [&](ExprId x) { return (color == 0 || color == 1) ? find(color, x) : x; };
  absl::flat_hash_map<ExprId, ExprId, ExprIdHash> done;
  absl::flat_hash_set<ExprId, ExprIdHash> active;
  struct Item {
    ExprId r;
    std::size_t next = 0;
    std::vector<ExprId> kids;
  };
  std::vector<Item> stack;
  ExprId result = 0;
  // On false a new frame was pushed and the value comes later, when that frame finishes and hands
  // it to its parent.
  auto begin = [&](ExprId x) -> bool {  // true: `result` holds x's value now
    const ExprId r = rep(x);
    if (auto it = done.find(r); it != done.end()) {
      result = it->second;
      return true;
    }
    if (active.contains(r)) {  // a class that contains its own operand
      // Returning the representative as it stands ends the descent; following it again would never
      // finish.
      result = r;
      return true;
    }
    const Kind k = pool.kind(r);
    if (k == Kind::Symbol || k == Kind::Integer || k == Kind::Rational || k == Kind::Float) {
      result = r;
      return true;
    }
    active.insert(r);
    stack.push_back(Item{r, 0, {}});
    return false;
  };
  if (begin(id)) return result;
  // Written out: a rebuild through class representatives, with the active set guarding cycles.
  while (!stack.empty()) {
    Item& top = stack.back();
    const ExprData& n = pool.node(top.r);
    const std::size_t count = n.ids().size();
    if (top.next < count) {
      // The index is advanced before begin runs, because begin may push onto the stack and leave
      // `top` dangling. After a false return nothing may touch `top`, hence the continue.
      const ExprId child = n.ids()[top.next++];
      if (begin(child)) stack.back().kids.push_back(result);
      continue;
    }
    // Every child is extracted: rebuild the node.
    ExprId r = top.r;
    std::vector<ExprId> kids = std::move(top.kids);
    ExprId built;
    switch (n.kind()) {
      case Kind::Add: built = pool.add(std::move(kids)); break;
      case Kind::Mul: built = pool.mul(std::move(kids)); break;
      case Kind::Pow: built = pool.pow(kids[0], kids[1]); break;
      default: built = pool.intern(n.with_ids(IdVec(kids))); break;
    }
    // The frame's id and operands were taken out beforehand, since `top` dies with this pop.
    stack.pop_back();
    active.erase(r);
    done.emplace(r, built);
    result = built;
    if (!stack.empty()) stack.back().kids.push_back(built);
  }
  return result;
}

void ColoredUnionFind::add_subnodes(ExprId id, const ExprPool& pool) {
  std::vector<ExprId> stack{id};
  // Written out: the node set is the finder's, shared across calls, and the order is recorded.
  while (!stack.empty()) {
    const ExprId x = stack.back();
    stack.pop_back();
    // A node already present had its operands queued when it was first inserted, so its whole
    // subtree can be skipped. This keeps repeated calls with overlapping terms cheap.
    if (!nodes_.insert(x).second) continue;
    order_.push_back(x);
    push_children(pool.node(x), stack);
  }
}

namespace poly_expand {

namespace {

using Conditions = std::vector<AssumptionFact>;
using Entail = std::function<bool(const Conditions&)>;

// A rule returns one only after its conditions have been accepted; they are carried along so that
// the rewrite step can record what it relied on.
struct Proposal {
  ExprId replacement;
  Conditions conditions;
};

// True for an Integer node of value v only; a Float 2.0 does not count as 2.
bool is_integer(const ExprPool& pool, ExprId id, long v) {
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Integer && n.integer() == v;
}

bool is_plain_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer || n.kind() == Kind::Rational) return true;
  return n.kind() == Kind::Float && !n.flt().is_nan() && !n.flt().is_inf();
}

// e * log(b) needs a real e beside a positive b.
void require_real_exponent(const ExprPool& pool, ExprId e, Conditions& c) {
  // A finite literal is real by itself and adds no condition. A NaN or infinite Float is not
  // exempt and must pass the Real test like a symbolic exponent.
  if (!is_plain_number(pool, e)) c.push_back(AssumptionFact::in_domain(e, Domain::Real));
}

// The factors of a product (copied out: the rules intern while they read
// them), or nothing for any other node.
std::vector<ExprId> product_factors(ExprId id, const ExprPool& pool) {
  // Callers test for fewer than two factors, which also covers the empty answer for a node that is
  // no product.
  node_view::SumProductPowerView view = node_view::sum_product_power(pool, id);
  if (auto* f = std::get_if<node_view::Factors>(&view)) return std::move(f->ids);
  return {};
}

ExprId log_of(ExprPool& pool, ExprId x) { return pool.intern(ExprData::func("log", IdVec{x})); }

using Rule = std::optional<Proposal> (*)(ExprId, ExprPool&, const Entail&);

// sqrt(x^2) becomes x. Without a positive x this fails: at x = -3 the root is 3, not -3. Only the
// literal exponent 2 matches.
std::optional<Proposal> sqrt_of_square_positive(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("sqrt", v, pool);
  if (!a) return std::nullopt;
  const ExprData& p = pool.node(*a);
  if (p.kind() != Kind::Pow || !is_integer(pool, p.exp(), 2)) return std::nullopt;
  Conditions c{AssumptionFact::positive(p.base())};
  if (!ok(c)) return std::nullopt;
  return Proposal{p.base(), std::move(c)};
}

std::optional<Proposal> abs_of_positive(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("abs", v, pool);
  if (!a) return std::nullopt;
  Conditions c{AssumptionFact::positive(*a)};
  if (!ok(c)) return std::nullopt;
  return Proposal{*a, std::move(c)};
}

// log(x*y) becomes log(x) + log(y). Each factor must be positive by itself; a positive product is
// not enough, since (-2)*(-3) = 6 has a real log while its factors do not.
std::optional<Proposal> log_of_product_positive(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("log", v, pool);
  if (!a) return std::nullopt;
  const std::vector<ExprId> factors = product_factors(*a, pool);
  if (factors.size() < 2) return std::nullopt;
  Conditions c;
  for (ExprId f : factors) c.push_back(AssumptionFact::positive(f));
  if (!ok(c)) return std::nullopt;
  std::vector<ExprId> logs;
  for (ExprId f : factors) logs.push_back(log_of(pool, f));
  return Proposal{pool.add(std::move(logs)), std::move(c)};
}

std::optional<Proposal> exp_of_log(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("exp", v, pool);
  if (!a) return std::nullopt;
  std::optional<ExprId> x = match_unary("log", *a, pool);
  if (!x) return std::nullopt;
  Conditions c{AssumptionFact::positive(*x)};
  if (!ok(c)) return std::nullopt;
  return Proposal{*x, std::move(c)};
}

// The inverse of log_of_product_positive. Every term must be a log, so log(x) + log(y) + 1 is left
// alone. The two rules do not chase each other, because colored_rebuild ignores a replacement that
// is already in the node's class.
std::optional<Proposal> sum_of_logs(ExprId v, ExprPool& pool, const Entail& ok) {
  const node_view::SumOrCallView view = node_view::sum_or_call(pool, v);
  const auto* s = std::get_if<node_view::Sum>(&view);
  if (s == nullptr || s->ids.size() < 2) return std::nullopt;
  std::vector<ExprId> args;
  for (ExprId t : s->ids) {
    std::optional<ExprId> a = match_unary("log", t, pool);
    if (!a) return std::nullopt;
    args.push_back(*a);
  }
  Conditions c;
  for (ExprId a : args) c.push_back(AssumptionFact::positive(a));
  if (!ok(c)) return std::nullopt;
  return Proposal{log_of(pool, pool.mul(std::move(args))), std::move(c)};
}

// log(b^e) becomes e*log(b). For b = -3 and e = 2 the left side is log(9), about 2.197, while
// 2*log(-3) is not real, so b itself must be positive and a positive power does not suffice.
std::optional<Proposal> log_of_pow(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("log", v, pool);
  if (!a) return std::nullopt;
  const ExprData& p = pool.node(*a);
  if (p.kind() != Kind::Pow) return std::nullopt;
  const ExprId b = p.base(), e = p.exp();
  Conditions c{AssumptionFact::positive(b)};
  require_real_exponent(pool, e, c);
  if (!ok(c)) return std::nullopt;
  ExprId lb = log_of(pool, b);
  return Proposal{pool.mul({e, lb}), std::move(c)};
}

// Splits the product and pulls down the exponents in one go: log(x^2 * y^-1) becomes 2*log(x) +
// (-1)*log(y) under positive x and y. At least one factor must have a negative Integer exponent;
// after that every power among the factors is treated this way, whatever its exponent.
std::optional<Proposal> log_of_quotient(ExprId v, ExprPool& pool, const Entail& ok) {
  std::optional<ExprId> a = match_unary("log", v, pool);
  if (!a) return std::nullopt;
  const std::vector<ExprId> factors = product_factors(*a, pool);
  if (factors.size() < 2) return std::nullopt;
  bool quotient = false;
  for (ExprId f : factors) {
    const ExprData& fn = pool.node(f);
    if (fn.kind() == Kind::Pow && pool.kind(fn.exp()) == Kind::Integer && pool.node(fn.exp()).integer().sign() < 0)
      quotient = true;
  }
  if (!quotient) return std::nullopt;
  Conditions c;
  for (ExprId f : factors) {
    const ExprData& fn = pool.node(f);
    if (fn.kind() == Kind::Pow) {
      // The base is what must be positive, not the power: x^2 is positive at x = -3, yet log(x) is
      // needed in the result.
      c.push_back(AssumptionFact::positive(fn.base()));
      require_real_exponent(pool, fn.exp(), c);
    } else {
      c.push_back(AssumptionFact::positive(f));
    }
  }
  if (!ok(c)) return std::nullopt;
  std::vector<ExprId> terms;
  for (ExprId f : factors) {
    const ExprData& fn = pool.node(f);
    if (fn.kind() == Kind::Pow) {
      const ExprId b = fn.base(), e = fn.exp();
      ExprId lb = log_of(pool, b);
      terms.push_back(pool.mul({e, lb}));
    } else {
      terms.push_back(log_of(pool, f));
    }
  }
  return Proposal{pool.add(std::move(terms)), std::move(c)};
}

std::optional<Proposal> pow_zero_nonzero(ExprId v, ExprPool& pool, const Entail& ok) {
  const ExprData& p = pool.node(v);
  if (p.kind() != Kind::Pow || !is_integer(pool, p.exp(), 0)) return std::nullopt;
  Conditions c{AssumptionFact::non_zero(p.base())};
  if (!ok(c)) return std::nullopt;
  return Proposal{pool.integer_i32(1), std::move(c)};
}

// x * x^-1 becomes 1, in either factor order and for products of exactly two factors. The base is
// compared by id, so an equal but differently written base does not match.
std::optional<Proposal> mul_inverse_nonzero(ExprId v, ExprPool& pool, const Entail& ok) {
  const ExprData& m = pool.node(v);
  if (m.kind() != Kind::Mul || m.args().size() != 2) return std::nullopt;
  const ExprId f0 = m.args()[0], f1 = m.args()[1];
  auto inverse_of = [&](ExprId inv, ExprId x) {
    const ExprData& n = pool.node(inv);
    return n.kind() == Kind::Pow && n.base() == x && is_integer(pool, n.exp(), -1);
  };
  ExprId x;
  if (inverse_of(f1, f0)) x = f0;
  else if (inverse_of(f0, f1)) x = f1;
  else return std::nullopt;
  // This test cannot be left to the condition below: the sign query counts the symbol ∞ as
  // positive and hence non-zero, but ∞ * ∞^-1 is not 1.
  if (pool.mentions_nonfinite(x)) return std::nullopt;
  Conditions c{AssumptionFact::non_zero(x)};
  if (!ok(c)) return std::nullopt;
  return Proposal{pool.integer_i32(1), std::move(c)};
}

struct NamedRule {
  std::string_view name;
  Rule apply;
};

// All rules are tried on each node in this order, with no stop at the first match. When two give
// different replacements for one node, the later merge puts the earlier class under its own
// replacement's root.
constexpr NamedRule kRules[] = {
    {"sqrt_of_square_positive", &sqrt_of_square_positive},
    {"abs_of_positive", &abs_of_positive},
    {"log_of_product_positive", &log_of_product_positive},
    {"exp_of_log", &exp_of_log},
    {"sum_of_logs", &sum_of_logs},
    {"log_of_pow", &log_of_pow},
    {"log_of_quotient", &log_of_quotient},
    {"pow_zero_nonzero", &pow_zero_nonzero},
    {"mul_inverse_nonzero", &mul_inverse_nonzero},
};

// Kept by hand beside kRules: a rule added, renamed or moved there needs the same change here, or
// the reported names no longer agree with those in the rewrite steps.
constexpr std::string_view kRuleNames[] = {
    "sqrt_of_square_positive", "abs_of_positive", "log_of_product_positive",
    "exp_of_log",              "sum_of_logs",     "log_of_pow",
    "log_of_quotient",         "pow_zero_nonzero", "mul_inverse_nonzero",
};

// Decides from facts about the very same subject, without looking into the expression. A stronger
// fact serves a weaker condition, so Positive(x) also gives non-zero, non-negative and real.
bool literal_entailment(const AssumptionFact& c, std::span<const AssumptionFact> facts) {
  const ExprId s = c.subject;
  auto any = [&](auto pred) {
    return std::any_of(facts.begin(), facts.end(), [&](const AssumptionFact& f) { return f.subject == s && pred(f); });
  };
  // A fact's domain is consulted only for kinds above 1, that is, for facts that are neither
  // Positive nor NonZero.
  auto dom = [](const AssumptionFact& f, Domain d) { return f.kind > 1 && f.domain == d; };
  switch (c.kind) {
    case AssumptionFact::NonZero:
      return any([&](const AssumptionFact& f) {
        return f.kind == AssumptionFact::NonZero || f.kind == AssumptionFact::Positive || dom(f, Domain::NonZero) ||
               dom(f, Domain::Positive);
      });
    case AssumptionFact::Positive:
      return any([&](const AssumptionFact& f) { return f.kind == AssumptionFact::Positive || dom(f, Domain::Positive); });
    default: break;
  }
  switch (c.domain) {
    case Domain::Real:
      return any([&](const AssumptionFact& f) {
        // Being non-zero says nothing about being real, so neither the NonZero kind nor the
        // NonZero domain counts here, and Complex does not either.
        return f.kind == AssumptionFact::Positive ||
               (f.kind > 1 && f.domain != Domain::Complex && f.domain != Domain::NonZero);
      });
    case Domain::NonNegative:
      return any([&](const AssumptionFact& f) {
        return f.kind == AssumptionFact::Positive || dom(f, Domain::NonNegative) || dom(f, Domain::Positive);
      });
    case Domain::NonZero:
      return any([&](const AssumptionFact& f) {
        return f.kind == AssumptionFact::NonZero || f.kind == AssumptionFact::Positive || dom(f, Domain::NonZero) ||
               dom(f, Domain::Positive);
      });
    case Domain::Positive:
      return any([&](const AssumptionFact& f) { return f.kind == AssumptionFact::Positive || dom(f, Domain::Positive); });
    default:
      return any([&](const AssumptionFact& f) { return dom(f, c.domain); });
  }
}

}  // namespace

std::optional<ExprId> match_unary(std::string_view name, ExprId id, const ExprPool& pool) {
  // Only a call is worth copying out: a sum's operands are never needed here.
  if (pool.kind(id) != Kind::Func) return std::nullopt;
  const node_view::SumOrCallView view = node_view::sum_or_call(pool, id);
  const auto& call = std::get<node_view::Call>(view);
  if (call.name != name || call.args.size() != 1) return std::nullopt;
  return call.args[0];
}

std::span<const std::string_view> conditioned_rule_names() { return kRuleNames; }

// Facts are matched literally before signs are inferred, and that order carries meaning: a sign
// code cannot say "non-zero" or "zero or positive". With NonZero(x) as the only fact, the sign of
// x is unknown and only the literal match succeeds. An unknown sign never entails a condition.
bool entailed(const AssumptionFact& condition, std::span<const AssumptionFact> facts, const ExprPool& pool) {
  if (literal_entailment(condition, facts)) return true;
  const ExprId s = condition.subject;
  switch (condition.kind) {
    case AssumptionFact::NonZero: {
      const Sign sign = assumptions::known_sign_under(s, pool, facts);
      return sign == kSignPositive || sign == kSignNegative;
    }
    case AssumptionFact::Positive: return assumptions::known_sign_under(s, pool, facts) == kSignPositive;
    default: break;
  }
  switch (condition.domain) {
    case Domain::Real: return assumptions::is_real_under(s, pool, facts);
    case Domain::NonNegative: {
      const Sign sign = assumptions::known_sign_under(s, pool, facts);
      return sign == kSignPositive || sign == kSignZero;
    }
    case Domain::NonZero: {
      const Sign sign = assumptions::known_sign_under(s, pool, facts);
      return sign == kSignPositive || sign == kSignNegative;
    }
    case Domain::Positive: return assumptions::known_sign_under(s, pool, facts) == kSignPositive;
    // Integrality is not inferred: apart from a literal fact, only an Integer node or a symbol of
    // that domain qualifies, so a sum of integer symbols does not.
    case Domain::Integer: {
      const ExprData& n = pool.node(s);
      return n.kind() == Kind::Integer || (n.kind() == Kind::Symbol && n.domain() == Domain::Integer);
    }
    default: return false;
  }
}

RebuildResult colored_rebuild(ExprId expr, ExprPool& pool, std::span<const AssumptionFact> facts) {
  RebuildResult out;
  out.value = expr;
  // Without facts the expression comes back unchanged and no rule is tried, even where symbol
  // domains alone would satisfy a condition.
  if (facts.empty()) return out;
  ColoredUnionFind uf(expr, pool);
  const Entail ok = [&](const Conditions& c) {
    for (const AssumptionFact& f : c) {
      if (!entailed(f, facts, pool)) return false;
    }
    return true;
  };
  bool adopted_any = false;
  for (int iteration = 0; iteration < 32; ++iteration) {
    // On a stop the error is put in out.stop, while the merges of finished iterations still show
    // in out.value and out.steps.
    if (budget::CheckResult s = budget::poll(); !s) {
      out.stop = s.error();
      break;
    }
    bool changed = false;
    // A copy, because replacements add nodes while the loop runs; those are first tried in the
    // next iteration.
    const std::vector<ExprId> snapshot = uf.nodes();
    for (ExprId v : snapshot) {
      for (const NamedRule& rule : kRules) {
        std::optional<Proposal> p = rule.apply(v, pool, ok);
        if (!p) continue;
        const ExprId w = p->replacement;
        if (p->conditions.empty()) {
          bool merged = false;
          if (uf.find(0, v) != uf.find(0, w)) {
            uf.merge_into(0, v, w);
            uf.merge_into(1, v, w);
            merged = true;
          }
          if (merged) {
            out.steps.push_back(RewriteStep{rule.name, v, w, {}});
            changed = true;
          }
        } else if (uf.find(1, v) != uf.find(1, w)) {
          // The equality depends on the facts, so it goes into colour 1 alone and the step lists
          // the conditions used.
          uf.merge_into(1, v, w);
          out.steps.push_back(RewriteStep{rule.name, v, w, std::move(p->conditions)});
          changed = true;
        }
        // The replacement's nodes join the set, so later rules and the
        // congruence see them.
        uf.add_subnodes(w, pool);
      }
    }
    if (!changed) break;
    adopted_any = true;
    // Colour 0 comes first because its merges spill into colour 1, whose own closure can then
    // build on them.
    uf.rebuild(pool, 0);
    uf.rebuild(pool, 1);
    // Rules match written forms, not classes, so the combined result has to exist as a term. In
    // exp(log(x) + log(y)) with positive x and y, exp_of_log finds no log at first; after
    // sum_of_logs has merged the sum with log(x*y), extraction yields exp(log(x*y)), which it can
    // match in the next iteration.
    ExprId current = uf.extract(expr, pool, 1);
    uf.add_subnodes(current, pool);
  }
  if (!adopted_any) return out;
  out.value = uf.extract(expr, pool, 1);
  if (out.value != expr && out.steps.empty()) out.steps.push_back(RewriteStep{"colored_rebuild", expr, out.value, {}});
  return out;
}

}  // namespace poly_expand
}  // namespace tessaryn

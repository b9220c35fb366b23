/*
 * Rewrites trigonometric and hyperbolic patterns by splitting terms into factors and comparing
 * what is left over. Helper functions pull a square or a pair of function factors out of a term,
 * the rewrite functions match these splits and build the replacement, and a small adapter class
 * turns a rewrite function into a rule for the engine. The closing simplifier alternates a run of
 * these rules with a run that collects like terms, feeding the value of one into the other. A
 * budget stop travels from a pair scan through the adapter to the engine and ends the simplifier.
 */
#include "simplify/egraph/trig_rules.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "simplify/egraph/term_tools.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

// --- shared operations --------------------------------------------------------------

bool is_minus_one(const ExprPool& pool, ExprId id) { return rules::is_integer_value(pool, id, -1); }

// rest·x (x alone when rest is empty).
ExprId product_with(Ids rest, ExprId x, ExprPool& pool) {
  if (rest.empty()) return x;
  rest.push_back(x);
  return pool.mul(std::move(rest));
}

// A term taken apart around one squared function: 3·y·sin(x)^2 gives arg x and rest {3, y}. An
// empty rest means the term is the bare square, with coefficient 1.
struct SquareSplit {
  ExprId arg;
  Ids rest;
};

// The one factor name(x)^2 of a term and the other factors; nothing when
// the term has none or several such factors.
std::optional<SquareSplit> split_square(const ExprPool& pool, std::string_view name, ExprId term) {
  std::optional<ExprId> arg;
  Ids rest;
  for (ExprId f : product_factors(pool, term)) {
    if (auto x = square_argument(pool, name, f)) {
      // A second square declines even when its argument differs, so sin(a)^2·sin(b)^2 gives
      // nothing here; remove_square in the normal-form rules accepts that term.
      if (arg) return std::nullopt;
      arg = *x;
      continue;
    }
    rest.push_back(f);
  }
  if (!arg) return std::nullopt;
  return SquareSplit{*arg, std::move(rest)};
}

// A term taken apart around two function factors: for "sin" and "cos", 2·sin(a)·cos(b) gives x =
// a, y = b and rest {2}.
struct PairSplit {
  ExprId x;
  ExprId y;
  Ids rest;
};

// For different names: exactly one name1 and exactly one name2 factor (x
// and y their arguments); for equal names exactly two such factors, x the
// first. The other factors in order.
std::optional<PairSplit> split_function_pair(const ExprPool& pool, std::string_view name1, std::string_view name2,
                                             ExprId term) {
  Ids first, second, rest;
  for (ExprId f : product_factors(pool, term)) {
    if (auto a = unary_arg(pool, f, name1)) {
      first.push_back(*a);
    } else if (name1 != name2) {
      if (auto b = unary_arg(pool, f, name2)) {
        second.push_back(*b);
      } else {
        rest.push_back(f);
      }
    } else {
      rest.push_back(f);
    }
  }
  if (name1 == name2) {
    // With equal names, three matching factors decline as well: cos(a)·cos(b)·cos(c) does not say
    // which two belong together.
    if (first.size() != 2) return std::nullopt;
    return PairSplit{first[0], first[1], std::move(rest)};
  }
  if (first.size() != 1 || second.size() != 1) return std::nullopt;
  return PairSplit{first[0], second[0], std::move(rest)};
}

// Looks for a separate factor -1; a coefficient such as -2 does not count as a sign.
bool holds_minus_one(const ExprPool& pool, const Ids& ids) {
  return std::any_of(ids.begin(), ids.end(), [&](ExprId i) { return is_minus_one(pool, i); });
}

// The list without its first -1.
Ids without_first_minus_one(const ExprPool& pool, Ids ids) {
  // One -1 goes and the others stay, so the result can be compared with the factors of the
  // unsigned term. A list without -1 comes back unchanged.
  auto it = std::find_if(ids.begin(), ids.end(), [&](ExprId i) { return is_minus_one(pool, i); });
  if (it != ids.end()) ids.erase(it);
  return ids;
}

// 0 for no term, the term for one, the sum for more.
ExprId finish_sum(Ids terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// The coefficient of a collapsed pair: 1, the one rest factor, or the
// product of the rest.
ExprId coefficient(Ids rest, ExprPool& pool) {
  if (rest.empty()) return pool.integer_i32(1);
  if (rest.size() == 1) return rest[0];
  return pool.mul(std::move(rest));
}

// a + (-1)·b.
ExprId difference(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId neg = pool.mul({minus_one, b});
  return pool.add({a, neg});
}

// The remaining terms keep their order; i and j are positions in the original list.
Ids without(const Ids& terms, std::size_t i, std::size_t j) {
  Ids out;
  out.reserve(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k)
    if (k != i && k != j) out.push_back(terms[k]);
  return out;
}

ExprId replace_two_terms(const Ids& terms, std::size_t i, std::size_t j, ExprId fresh, ExprPool& pool) {
  Ids out = without(terms, i, j);
  // When the two terms were the whole sum, the replacement stands alone instead of in a sum of one
  // term.
  if (out.empty()) return fresh;
  out.push_back(fresh);
  return pool.add(std::move(out));
}

// The terms of an Add node, or nothing.
std::optional<Ids> add_terms(const ExprPool& pool, ExprId node) {
  const ExprData& n = pool.node(node);
  if (n.kind() != Kind::Add) return std::nullopt;
  return Ids(n.args().begin(), n.args().end());
}

// --- the rules ------------------------------------------------------------------------

// A rule's rewrite: the replacement, or nothing. A rewrite whose scan the
// budget stopped answers the node itself, with the refusal in `stop`, so
// that a rewrite declining with nothing is told apart by one test (the
// rules are tried on every node).
using Stop = std::optional<budget::BudgetError>;
using Rewrite = std::optional<ExprId> (*)(ExprId, ExprPool&, Stop& stop);

// Adapts a rewrite function to the engine's rule interface. The name is held as a view, so it must
// refer to storage that outlives the rule, as the string literals below do. It is also the name
// under which the step is logged.
class TrigRule final : public SimplifyRule {
 public:
  constexpr TrigRule(std::string_view name, Rewrite rewrite) : name_(name), rewrite_(rewrite) {}
  std::string_view name() const noexcept override { return name_; }
  uint16_t kind_mask() const noexcept override { return rules::any_kind_mask(); }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    Stop stop;
    std::optional<ExprId> r = rewrite_(node, pool, stop);
    if (!r) return std::nullopt;
    // The node itself as answer has two meanings, told apart by `stop`: with a refusal the scan
    // was cut short and the run must end, without one the rewrite changed nothing and counts as a
    // decline.
    if (*r == node) {
      if (stop) return std::unexpected(*stop);
      return std::nullopt;
    }
    return one_step(name_, node, *r);
  }

 private:
  std::string_view name_;
  Rewrite rewrite_;
};

// The product of a Mul's operands without its first -1.
std::optional<ExprId> strip_negative_one(ExprPool& pool, ExprId x) {
  const ExprData& n = pool.node(x);
  if (n.kind() != Kind::Mul) return std::nullopt;
  Ids args(n.args().begin(), n.args().end());
  auto it = std::find_if(args.begin(), args.end(), [&](ExprId a) { return is_minus_one(pool, a); });
  if (it == args.end()) return std::nullopt;
  args.erase(it);
  // A product whose sole operand was -1 leaves the empty product, 1.
  if (args.empty()) return pool.integer_i32(1);
  if (args.size() == 1) return args[0];
  return pool.mul(std::move(args));
}

// Takes one -1 out of the argument at a time: sin((-1)·2·y) becomes (-1)·sin(2·y). An argument
// that is no product declines, as strip_negative_one looks for the sign among the factors of a
// Mul.
std::optional<ExprId> rewrite_sin_neg(ExprId node, ExprPool& pool, Stop&) {
  auto a = unary_arg(pool, node, "sin");
  if (!a) return std::nullopt;
  auto y = strip_negative_one(pool, *a);
  if (!y) return std::nullopt;
  const ExprId s = pool.func("sin", {*y});
  const ExprId minus_one = pool.integer_i32(-1);
  return pool.mul({minus_one, s});
}

// Cosine is even, so the sign is dropped and no factor -1 appears outside.
std::optional<ExprId> rewrite_cos_neg(ExprId node, ExprPool& pool, Stop&) {
  auto a = unary_arg(pool, node, "cos");
  if (!a) return std::nullopt;
  auto y = strip_negative_one(pool, *a);
  if (!y) return std::nullopt;
  return pool.func("cos", {*y});
}

// Brings the tangent into sines and cosines, the form the later rules match on. Nothing in this
// file builds a tangent, so the step is not undone here.
std::optional<ExprId> rewrite_tan_expand(ExprId node, ExprPool& pool, Stop&) {
  auto x = unary_arg(pool, node, "tan");
  if (!x) return std::nullopt;
  const ExprId s = pool.func("sin", {*x});
  const ExprId c = pool.func("cos", {*x});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inv = pool.pow(c, minus_one);
  return pool.mul({s, inv});
}

// Worked example: in 3·sin(x)^2 + 3·cos(x)^2 + y the sine split is x with rest {3}, the cosine
// split is equal to it, y is kept and the coefficient 3 is appended. The first sine term is fixed
// before the cosine scan, so the work is linear in the terms and needs no pair count.
std::optional<ExprId> rewrite_sin_sq_plus_cos_sq(ExprId node, ExprPool& pool, Stop&) {
  auto terms = add_terms(pool, node);
  if (!terms) return std::nullopt;
  std::optional<std::size_t> i;
  std::optional<SquareSplit> sin_split;
  for (std::size_t k = 0; k < terms->size() && !i; ++k) {
    if (auto s = split_square(pool, "sin", (*terms)[k])) {
      i = k;
      sin_split = std::move(s);
    }
  }
  if (!i) return std::nullopt;
  for (std::size_t j = 0; j < terms->size(); ++j) {
    if (j == *i) continue;
    auto c = split_square(pool, "cos", (*terms)[j]);
    // The rest lists are compared element by element, order included, unlike the multiset
    // comparison of the pair-scanning rules.
    if (!c || c->arg != sin_split->arg || c->rest != sin_split->rest) continue;
    Ids rest = without(*terms, *i, j);
    rest.push_back(coefficient(sin_split->rest, pool));
    return finish_sum(fold_numeric_terms(pool, rest), pool);
  }
  return std::nullopt;
}

// The minus sign has to sit on the sinh term. In 2·cosh(x)^2 + (-1)·2·sinh(x)^2 the sinh rest {-1,
// 2} loses its -1, equals the cosh rest {2}, and the pair becomes 2.
std::optional<ExprId> rewrite_cosh_sq_minus_sinh_sq(ExprId node, ExprPool& pool, Stop& stop) {
  auto terms = add_terms(pool, node);
  if (!terms) return std::nullopt;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    auto c = split_square(pool, "cosh", (*terms)[i]);
    if (!c || holds_minus_one(pool, c->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      // Returning the node together with the filled `stop` is how a rewrite reports a stopped scan
      // to TrigRule::apply; nullopt would be taken for a decline and lose the refusal.
      if (pair_scan_stopped(pairs, stop)) return node;
      if (j == i) continue;
      auto s = split_square(pool, "sinh", (*terms)[j]);
      if (!s || s->arg != c->arg || !holds_minus_one(pool, s->rest)) continue;
      if (!same_multiset(without_first_minus_one(pool, s->rest), c->rest)) continue;
      Ids rest = without(*terms, i, j);
      rest.push_back(coefficient(c->rest, pool));
      return finish_sum(fold_numeric_terms(pool, rest), pool);
    }
  }
  return std::nullopt;
}

// Works on products: 2·sin(w)·cos(w)·y becomes y·sin(2·w). The 2 must be a factor of its own, so a
// coefficient 4 does not match.
std::optional<ExprId> rewrite_sin_double_angle(ExprId node, ExprPool& pool, Stop&) {
  const ExprData& n = pool.node(node);
  if (n.kind() != Kind::Mul) return std::nullopt;
  const Ids f(n.args().begin(), n.args().end());
  std::optional<std::size_t> two, sine, cosine;
  for (std::size_t k = 0; k < f.size() && !two; ++k)
    if (rules::is_integer_value(pool, f[k], 2)) two = k;
  for (std::size_t k = 0; k < f.size() && !sine; ++k)
    if (unary_arg(pool, f[k], "sin")) sine = k;
  if (!two || !sine) return std::nullopt;
  // The first sine factor fixes w, and the cosine must have the same argument. For
  // 2·sin(a)·sin(b)·cos(b), w is a, no cos(a) is found and the rule declines.
  const ExprId w = *unary_arg(pool, f[*sine], "sin");
  for (std::size_t k = 0; k < f.size() && !cosine; ++k)
    if (k != *sine && unary_arg(pool, f[k], "cos") == w) cosine = k;
  if (!cosine) return std::nullopt;
  const ExprId two_id = pool.integer_i32(2);
  const ExprId twice = pool.mul({two_id, w});
  const ExprId s = pool.func("sin", {twice});
  Ids rest;
  for (std::size_t k = 0; k < f.size(); ++k)
    if (k != *two && k != *sine && k != *cosine) rest.push_back(f[k]);
  // With nothing besides the three matched factors, the new sine is the whole result.
  if (rest.empty()) return s;
  rest.push_back(s);
  return pool.mul(std::move(rest));
}

std::optional<ExprId> rewrite_cos_double_angle(ExprId node, ExprPool& pool, Stop&) {
  auto terms = add_terms(pool, node);
  if (!terms) return std::nullopt;
  std::optional<std::size_t> i;
  ExprId x = 0;
  for (std::size_t k = 0; k < terms->size() && !i; ++k) {
    auto c = split_square(pool, "cos", (*terms)[k]);
    // The cosine square must have coefficient 1, and further down the sine square must have
    // exactly the rest {-1}. So 3 + cos(x)^2 + (-1)·sin(x)^2 becomes 3 + cos(2·x), while a pair
    // with a common factor 5 is left alone.
    if (c && c->rest.empty()) {
      i = k;
      x = c->arg;
    }
  }
  if (!i) return std::nullopt;
  for (std::size_t j = 0; j < terms->size(); ++j) {
    if (j == *i) continue;
    auto s = split_square(pool, "sin", (*terms)[j]);
    if (!s || s->arg != x || s->rest.size() != 1 || !is_minus_one(pool, s->rest[0])) continue;
    const ExprId two_id = pool.integer_i32(2);
    const ExprId twice = pool.mul({two_id, x});
    const ExprId c = pool.func("cos", {twice});
    return replace_two_terms(*terms, *i, j, c, pool);
  }
  return std::nullopt;
}

// Worked example: 3·sin(a)·cos(b) + (-1)·3·cos(a)·sin(b) gives p = (a, b, {3}) and q = (a, b, {-1,
// 3}); without its -1 the second rest equals the first, and the pair becomes 3·sin(a + (-1)·b).
std::optional<ExprId> rewrite_sin_angle_sub(ExprId node, ExprPool& pool, Stop& stop) {
  auto terms = add_terms(pool, node);
  if (!terms) return std::nullopt;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    auto p = split_function_pair(pool, "sin", "cos", (*terms)[i]);
    // Term i is the positive one, so a term with a factor -1 cannot take this part. The inner scan
    // covers positions on both sides of i, so the negative term may come first.
    if (!p || holds_minus_one(pool, p->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (pair_scan_stopped(pairs, stop)) return node;
      if (j == i) continue;
      // x' is the cosine's argument, y' the sine's.
      auto q = split_function_pair(pool, "cos", "sin", (*terms)[j]);
      // The names were passed as cos, sin for this split, so q->x belongs to the cosine and q->y
      // to the sine. The sine argument of term i must therefore be the cosine argument of term j,
      // and the other way round.
      if (!q || q->x != p->x || q->y != p->y || !holds_minus_one(pool, q->rest)) continue;
      if (!same_multiset(without_first_minus_one(pool, q->rest), p->rest)) continue;
      const ExprId d = difference(p->x, p->y, pool);
      const ExprId s = pool.func("sin", {d});
      const ExprId w = product_with(p->rest, s, pool);
      return replace_two_terms(*terms, i, j, w, pool);
    }
  }
  return std::nullopt;
}

std::optional<ExprId> rewrite_cos_angle_sub(ExprId node, ExprPool& pool, Stop& stop) {
  auto terms = add_terms(pool, node);
  if (!terms) return std::nullopt;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    auto p = split_function_pair(pool, "cos", "cos", (*terms)[i]);
    // Here both terms carry the same sign, and a factor -1 on the cosine term declines. As the
    // rests must agree, the sine term cannot carry one either.
    if (!p || holds_minus_one(pool, p->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (pair_scan_stopped(pairs, stop)) return node;
      if (j == i) continue;
      auto q = split_function_pair(pool, "sin", "sin", (*terms)[j]);
      if (!q) continue;
      // The factors of a product may come in either order, so cos(a)·cos(b) pairs with
      // sin(b)·sin(a) too. The difference below takes its order from the cosines; as cosine is
      // even, the value would be the same the other way round.
      const bool same_args = (q->x == p->x && q->y == p->y) || (q->x == p->y && q->y == p->x);
      if (!same_args || !same_multiset(q->rest, p->rest)) continue;
      const ExprId d = difference(p->x, p->y, pool);
      const ExprId c = pool.func("cos", {d});
      const ExprId w = product_with(p->rest, c, pool);
      return replace_two_terms(*terms, i, j, w, pool);
    }
  }
  return std::nullopt;
}

// Rule lists hold the addresses of these objects, so they have to outlive every list; at namespace
// scope they last for the whole program.
const TrigRule kSinNeg{"sin_neg", &rewrite_sin_neg};
const TrigRule kCosNeg{"cos_neg", &rewrite_cos_neg};
const TrigRule kTanExpand{"tan_expand", &rewrite_tan_expand};
const TrigRule kSinSqPlusCosSq{"sin_sq_plus_cos_sq", &rewrite_sin_sq_plus_cos_sq};
const TrigRule kCoshSqMinusSinhSq{"cosh_sq_minus_sinh_sq", &rewrite_cosh_sq_minus_sinh_sq};
const TrigRule kSinDoubleAngle{"sin_double_angle", &rewrite_sin_double_angle};
const TrigRule kCosDoubleAngle{"cos_double_angle", &rewrite_cos_double_angle};
const TrigRule kSinAngleSub{"sin_angle_sub", &rewrite_sin_angle_sub};
const TrigRule kCosAngleSub{"cos_angle_sub", &rewrite_cos_angle_sub};

}  // namespace

// The accessors return the same objects that trig_rules lists, which lets other lists, such as the
// normal form's, share them.
const SimplifyRule& sin_neg() { return kSinNeg; }
const SimplifyRule& cos_neg() { return kCosNeg; }
const SimplifyRule& tan_expand() { return kTanExpand; }
const SimplifyRule& sin_sq_plus_cos_sq() { return kSinSqPlusCosSq; }
const SimplifyRule& cosh_sq_minus_sinh_sq() { return kCoshSqMinusSinhSq; }
const SimplifyRule& sin_double_angle() { return kSinDoubleAngle; }
const SimplifyRule& cos_double_angle() { return kCosDoubleAngle; }
const SimplifyRule& sin_angle_sub() { return kSinAngleSub; }
const SimplifyRule& cos_angle_sub() { return kCosAngleSub; }

// Order decides between rules that match the same sum. For sin(x)^2 + cos(x)^2 + (-1)·sin(x)^2
// with the terms in this order, sin_sq_plus_cos_sq comes first and leaves (-1)·sin(x)^2 + 1, so
// cos_double_angle does not get to use the cosine.
RuleList trig_rules() {
  return RuleList{&rules::flatten_mul(), &rules::flatten_add(), &kSinNeg,          &kCosNeg,
                  &kTanExpand,           &kSinSqPlusCosSq,      &kCoshSqMinusSinhSq, &kSinDoubleAngle,
                  &kCosDoubleAngle,      &kSinAngleSub,         &kCosAngleSub};
}

// Each round starts from the collected value of the round before. On a stop the function answers
// the refusal alone, without the value and steps reached so far.
std::expected<Derived, budget::BudgetError> simplify_trig(ExprId expr, ExprPool& pool) {
  // Rounds of the rules and the collection; a round whose collection keeps
  // the value ends the loop. The bound only guards against rules and
  // collection undoing each other.
  constexpr int kRounds = 4;
  const RuleList trig = trig_rules();
  // Flattening comes first here too, so that like terms of nested sums stand in one sum when they
  // are collected.
  const RuleList collect{&rules::flatten_mul(), &rules::flatten_add(), &rules::collect_add_terms()};
  Derived out{{}, expr};
  for (int round = 0; round < kRounds; ++round) {
    std::expected<Derived, budget::BudgetError> t =
        rules::simplify_with_rules_or_stop(out.value, pool, trig, SimplifyConfig{});
    if (!t) return std::unexpected(std::move(t.error()));
    // The steps of the rule run are appended before collection starts, which keeps the log in the
    // order the value changed.
    out.log.steps.insert(out.log.steps.end(), t->log.steps.begin(), t->log.steps.end());
    std::expected<Derived, budget::BudgetError> c =
        rules::simplify_with_rules_or_stop(t->value, pool, collect, SimplifyConfig{});
    if (!c) return std::unexpected(std::move(c.error()));
    out.log.steps.insert(out.log.steps.end(), c->log.steps.begin(), c->log.steps.end());
    // Stored before the test below, so that leaving the loop still returns the latest value.
    out.value = c->value;
    // If collection left the value alone, the rules have just run on that same value, and another
    // round would start from what they already produced.
    if (c->value == t->value) break;
    // Another round is worth starting only if the budget still allows it.
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  }
  return out;
}

}  // namespace tessaryn::rulesets

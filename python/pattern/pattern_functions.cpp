// User pattern rules and pattern matching: RewriteRule, make_rule,
// simplify_with, match_pattern, and collect_like_terms (the default rules).
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "derived/derived_result.h"
#include "derived/one_expr_call.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "pattern/match.h"
#include "pattern/pattern_rule.h"
#include "simplify/engine.h"

namespace tessaryn::lib {
namespace {

// --- RewriteRule ----------------------------------------------------------------

struct RuleValue : PoolHold {
  // Both ids mean something only in the pool held by the base, so lhs and rhs must come from that
  // same pool. py_make_rule checks this before it creates the value.
  ExprId lhs;
  ExprId rhs;
  RuleValue(PyObject* pool_object, ExprId l, ExprId r) noexcept : PoolHold(pool_object), lhs(l), rhs(r) {}
};
using PyRewriteRule = Instance<RuleValue>;
constinit ClassSpec kRewriteRuleClass = {"RewriteRule", nullptr, "", nullptr,
                                         TESSARYN_INSTANCE_LAYOUT(PyRewriteRule), nullptr};

PyObject* get_lhs(PyObject* self, void*) {
  if (!check_instance(self, kRewriteRuleClass)) return nullptr;
  const RuleValue& v = PyRewriteRule::value_of(self);
  // The expression is wrapped with the rule's own pool, the one its id belongs to.
  return wrap_expr(v.pool, v.lhs);
}
PyObject* get_rhs(PyObject* self, void*) {
  if (!check_instance(self, kRewriteRuleClass)) return nullptr;
  const RuleValue& v = PyRewriteRule::value_of(self);
  return wrap_expr(v.pool, v.rhs);
}
PyObject* get_name(PyObject* self, void*) {
  // The name is the same for every rule and nothing is read from `self`, but the receiver's class
  // is checked as in the other getters.
  if (!check_instance(self, kRewriteRuleClass)) return nullptr;
  return PyUnicode_FromStringAndSize(pattern::kPatternRuleName.data(),
                                     static_cast<Py_ssize_t>(pattern::kPatternRuleName.size()));
}
const PyGetSetDef kRuleGetters[] = {
    {"name", getter_fn<&get_name>(), nullptr, "The rule's name, \"pattern_rule\".", nullptr},
    {"lhs", getter_fn<&get_lhs>(), nullptr, "The pattern.", nullptr},
    {"rhs", getter_fn<&get_rhs>(), nullptr, "The template.", nullptr}};
// Only getters are filled in: there are no setters and no constructor slot, so a rule is made
// through make_rule and its two sides stay as they were given.
ItemTable kRuleItems{{}, kRuleGetters, {}, {}};

constexpr Param kMakeRuleParams[] = {{"lhs", true}, {"rhs", true}};
constexpr ArgSpec kMakeRuleArgs{"make_rule()", kMakeRuleParams};

PyObject* py_make_rule(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<2>(kMakeRuleArgs, args, kwargs);
  if (!e) return nullptr;
  // The value stores a single pool for two ids. Without this check, an rhs from another pool would
  // later be looked up in the pool of lhs.
  if (!check_same_pool("make_rule", {{"lhs", (*e)[0].pool.get()}, {"rhs", (*e)[1].pool.get()}})) return nullptr;
  return create_instance<PyRewriteRule>(kRewriteRuleClass, (*e)[0].pool.get(), (*e)[0].id, (*e)[1].id);
}

// --- simplify_with ----------------------------------------------------------------

// The rule list of one simplify_with run: one PatternRule per (pattern,
// replacement) pair, in the order of the pairs, each allocated by itself and
// owned by the list. Every rule is named "pattern_rule" and is offered nodes
// of every kind; whether it rewrites one is decided by its match alone. The
// pairs are as many as the caller gives: the budget is polled every 4096, and
// a stop is the refusal.
std::expected<std::vector<std::unique_ptr<const SimplifyRule>>, budget::BudgetError> pattern_rules_from_pairs(
    std::span<const std::pair<ExprId, ExprId>> pairs) {
  std::vector<std::unique_ptr<const SimplifyRule>> rules;
  // The number of rules is known beforehand, so the list of pointers is allocated once.
  rules.reserve(pairs.size());
  for (auto [lhs, rhs] : pairs) {
    // The first poll comes when 4095 rules exist, just before the 4096th is made, and the next at
    // 8191. A list of 4095 pairs or fewer is therefore built without a poll.
    if (rules.size() % 4096 == 4095) {
      if (auto stop = budget::poll(4096); !stop) return std::unexpected(stop.error());
    }
    rules.push_back(std::make_unique<const pattern::PatternRule>(lhs, rhs));
  }
  return rules;
}

constexpr Param kWithParams[] = {{"expr", true}, {"rules", true}};
constexpr ArgSpec kWithArgs{"simplify_with()", kWithParams};

// The arguments are read in two stages. First the Python sequence is reduced to plain id pairs
// while the interpreter lock is held, then the rules are built from those pairs and run without
// the lock. All class, pool and depth checks lie between the two, so the run itself can only end
// in a result or a budget stop.
PyObject* py_simplify_with(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kWithArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  // A str or bytes object is itself a sequence, so without this test it would be split up and the
  // error would be about its first character or byte instead of the argument.
  if (PyUnicode_Check(a[1]) || PyBytes_Check(a[1])) {
    PyErr_SetString(PyExc_TypeError, "simplify_with(): argument 'rules': a string cannot be taken as a sequence");
    return nullptr;
  }
  // A list or tuple comes back as itself and any other iterable is copied into a new list. `items`
  // points into that object, so `seq` must stay alive for as long as `items` is used.
  Ref seq = Ref::steal(PySequence_Fast(a[1], "simplify_with(): argument 'rules' must be a sequence of RewriteRule"));
  if (!seq) return argument_error("rules"), nullptr;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  // The number of rules is not capped: the read and the depth checks poll
  // (conversion_may_go_on).
  std::vector<std::pair<ExprId, ExprId>> pairs;
  pairs.reserve(static_cast<std::size_t>(n));
  PoolCheck check("simplify_with");
  // `expr` is visited first and then every rule. The verdict is read once from finish(), after the
  // loop, so a wrong element type is reported before a pool mismatch.
  check.visit("expr", expr->pool.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return nullptr;
    // The plain test is used because the message is written here, naming the type of the offending
    // element.
    if (!is_instance(items[i], kRewriteRuleClass)) {
      PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'RewriteRule'", Py_TYPE(items[i])->tp_name);
      return argument_error("rules"), nullptr;
    }
    const RuleValue& v = PyRewriteRule::value_of(items[i]);
    check.visit("rules", v.pool);
    // Only the ids are kept, so the run without the interpreter lock does not have to touch the
    // rule objects.
    pairs.emplace_back(v.lhs, v.rhs);
  }
  if (!check.finish()) return nullptr;
  Borrow borrow;
  // The borrow is held to the end of the function, which covers the depth checks, the run and the
  // wrapping of the result. One borrow is enough because the check above tied all rules to this
  // pool.
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth_unless_exempt(pool, expr->id)) return nullptr;
  // The rule sides are matched and built recursively: they pass the strict check.
  for (auto [l, r] : pairs) {
    if (!conversion_may_go_on()) return nullptr;
    if (!check_depth(pool, l) || !check_depth(pool, r)) return nullptr;
  }
  const ExprId id = expr->id;
  // The rules are made once the arguments are checked, without the
  // interpreter lock, and dropped when the run returns. The run uses them
  // and nothing else: no facts, 100 passes, expansion off.
  std::expected<Derived, budget::BudgetError> d = without_gil([&]() -> std::expected<Derived, budget::BudgetError> {
    const auto owned = pattern_rules_from_pairs(pairs);
    // A stop while the rules are being built leaves by the same error type as a stop during the
    // run, so the caller handles both in one place.
    if (!owned) return std::unexpected(owned.error());
    RuleList list;
    list.reserve(owned->size());
    // `list` holds plain pointers into the rules of `owned`, in the order of the pairs. `owned` is
    // declared first and so outlives it.
    for (const auto& r : *owned) list.push_back(r.get());
    return rules::simplify_with_rules_or_stop(id, pool, list, SimplifyConfig{});
  });
  if (!d) return raise_budget_stop(d.error()), nullptr;
  return wrap_derived_result(expr->pool.get(), std::move(*d));
}

// --- match_pattern ----------------------------------------------------------------

constexpr Param kMatchParams[] = {{"pattern_expr", true}, {"expr", true}, {"wildcards", false, true}};
// `wildcards` is optional and can be given by keyword only.
constexpr ArgSpec kMatchArgs{"match_pattern()", kMatchParams};

PyObject* py_match_pattern(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMatchArgs, args, kwargs, a)) return nullptr;
  auto pat = expr_argument(a[0], "pattern_expr");
  if (!pat) return nullptr;
  auto expr = expr_argument(a[1], "expr");
  if (!expr) return nullptr;
  // An omitted argument gives true. The optional around the bool is empty when the value given
  // could not be read, which is different from false.
  const auto wildcards_arg = extract_bool(a[2], "wildcards", true);
  if (!wildcards_arg) return nullptr;
  const bool wildcards = *wildcards_arg;
  if (!check_same_pool("match_pattern", {{"pattern_expr", pat->pool.get()}, {"expr", expr->pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  // The ids are copied out of the argument objects, and the same array serves the depth check and
  // the search.
  const ExprId ids[] = {pat->id, expr->id};
  if (!check_depth_all(pool, ids)) return nullptr;
  // The arrangement search can be long: it runs without the interpreter lock.
  matcher::MatchResult res =
      without_gil([&] { return matcher::find_matches(ids[0], ids[1], pool, wildcards); });
  // A stop discards the whole answer: matches found before it are not returned, so a caller never
  // takes a partial list for a complete one.
  if (res.stop) return raise_budget_stop(*res.stop), nullptr;
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const matcher::Bindings& b : res.matches) {
    // Each match gets its own dict. A pattern without wildcards that matches gives an empty dict,
    // while no match at all gives an empty list.
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    for (const auto& [name, id] : b) {
      // The dict takes its own reference, so `v` can drop its one at the end of each turn. The
      // name is a wildcard's name, and the id is wrapped with the pool that the search ran in.
      Ref v = Ref::steal(wrap_expr(expr->pool.get(), id));
      if (!v || PyDict_SetItemString(d.get(), name.c_str(), v.get()) < 0) return nullptr;
    }
    if (PyList_Append(list.get(), d.get()) < 0) return nullptr;
  }
  return list.release();
}

// --- collect_like_terms -------------------------------------------------------------

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kCollectArgs{"collect_like_terms()", kExprParams};

// The shared one-expression helper is given the argument spec and the kernel call. The lambda only
// chooses which kernel function runs on the id and the pool.
PyObject* py_collect_like_terms(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kCollectArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return rules::simplify_or_stop(id, pool); });
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(rewrite_rule, kRewriteRuleClass, kRuleItems);
TESSARYN_PY_CLASS(RewriteRule, kRewriteRuleClass);

TESSARYN_PY_FUNCTION(make_rule, &py_make_rule,
                     "make_rule(lhs, rhs)\n--\n\n"
                     "A rewrite rule lhs -> rhs for simplify_with. Symbols of `lhs` whose names start with a "
                     "lower-case letter are wildcards that bind any subexpression; the same names in `rhs` are "
                     "replaced by what they bound.");
TESSARYN_PY_FUNCTION(simplify_with, &py_simplify_with,
                     "simplify_with(expr, rules)\n--\n\n"
                     "`expr` rewritten with only the given RewriteRule objects (the default arithmetic rules are "
                     "not included), in list order, until nothing changes, as a DerivedResult. Patterns match in "
                     "stored operand order. A rule that keeps matching its own result is stopped at each node "
                     "after a fixed number of rewrites, with a \"rewrite_limit_reached\" step.");
TESSARYN_PY_FUNCTION(match_pattern, &py_match_pattern,
                     "match_pattern(pattern_expr, expr, *, wildcards=True)\n--\n\n"
                     "All matches of `pattern_expr` anywhere in `expr`, each a dict from wildcard names to the "
                     "matched subexpressions. Sums and products match up to the order of their operands, and a "
                     "trailing wildcard of a sum or product absorbs the operands left over. Wildcards are symbols "
                     "whose names start with a lower-case letter; wildcards=False treats every symbol as a "
                     "literal. The arrangement search is bounded per subexpression (one that needs more counts "
                     "as not matching) and stops with BudgetExceededError when a budget of this thread runs out.");
TESSARYN_PY_FUNCTION(collect_like_terms, &py_collect_like_terms,
                     "collect_like_terms(expr)\n--\n\n"
                     "Collects like terms (2*x + 3*x -> 5*x) by running the default rewrite rules, the same rules "
                     "and settings as simplify, so the value equals simplify's; a DerivedResult.");

}  // namespace tessaryn::lib

// Module functions that only build logical and piecewise nodes: And, Or,
// Not, Forall, Exists and piecewise. None checks depths or that conditions
// are predicates.
#include <utility>
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {


// A builder of two Expr arguments that must hold the same pool object.
struct PairBuilder {
  // Names the function and its parameters for extract_expr_arguments, which reads the call by it.
  ArgSpec spec;
  // A plain function pointer, so only lambdas without captures fit; this is also what lets the
  // builders below be constexpr.
  ExprId (*build)(ExprPool&, ExprId, ExprId);
};

// The builder is a template argument, so each instantiation is a separate function with the
// signature CPython calls and needs no state at run time. B must therefore name an object of
// static storage, as the namespace constants below are.
template <const PairBuilder& B>
PyObject* pair_builder(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<2>(B.spec, args, kwargs);
  if (!e) return nullptr;
  const auto& [first, second] = *e;
  // An id has meaning only inside its own pool: the same number in another pool may name an
  // unrelated node. The pool objects are compared by identity, and this must come before the
  // build, which receives bare ids.
  if (first.pool.get() != second.pool.get()) return raise_pool_mismatch("same"), nullptr;
  return build_in_pool(first.pool.get(), [&](ExprPool& pool) { return B.build(pool, first.id, second.id); });
}

constexpr Param kABParams[] = {{"a", true}, {"b", true}};
// The order matters: var arrives in pair_builder as first and body as second, and the quantifier
// lambdas rely on that.
constexpr Param kQuantifierParams[] = {{"var", true}, {"body", true}};
constexpr PairBuilder kAnd{{"And()", kABParams},
                           [](ExprPool& p, ExprId a, ExprId b) { return p.pred_and({a, b}); }};
constexpr PairBuilder kOr{{"Or()", kABParams}, [](ExprPool& p, ExprId a, ExprId b) { return p.pred_or({a, b}); }};
constexpr PairBuilder kForall{{"Forall()", kQuantifierParams},
                              [](ExprPool& p, ExprId v, ExprId body) { return p.forall(v, body); }};
constexpr PairBuilder kExists{{"Exists()", kQuantifierParams},
                              [](ExprPool& p, ExprId v, ExprId body) { return p.exists(v, body); }};

constexpr Param kAParams[] = {{"a", true}};
// A single operand brings a single pool, so the pool comparison of pair_builder has no counterpart
// here.
PyObject* py_not(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"Not()", kAParams};
  auto e = extract_expr_arguments<1>(spec, args, kwargs);
  if (!e) return nullptr;
  const ExprRef& a = (*e)[0];
  return build_in_pool(a.pool.get(), [&](ExprPool& pool) { return pool.pred_not(a.id); });
}

// The (condition, value) pairs of `branches`: a sequence (not a str) of
// two-item sequences of Expr.
std::optional<std::vector<std::pair<ExprRef, ExprRef>>> extract_branches(PyObject* obj) {
  // Returns std::nullopt itself, which converts to the optional this function returns, so a
  // refusal is one return statement.
  auto fail = [](const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return std::nullopt;
  };
  // A str is a sequence too and has to be excluded by hand. Sets and generators fail
  // PySequence_Check, so they are refused rather than consumed.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    return fail("expected a sequence of (condition, value) pairs, got " + python_type_name(obj));
  }
  // The tuple fixes the length and keeps the items alive, even if Python code run during the
  // conversion changes the caller's list.
  Ref items = Ref::steal(PySequence_Tuple(obj));
  if (!items) return std::nullopt;
  std::vector<std::pair<ExprRef, ExprRef>> out;
  out.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(items.get())));
  // The number of branches is not capped: the read polls
  // (conversion_may_go_on).
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    // A borrowed reference, valid as long as items lives.
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    if (!conversion_may_go_on()) return std::nullopt;
    // Without the str test, "ab" would pass as a pair of two one-character items.
    if (PyUnicode_Check(item) || !PySequence_Check(item)) {
      return fail("expected a (condition, value) pair, got " + python_type_name(item));
    }
    Ref pair = Ref::steal(PySequence_Tuple(item));
    if (!pair) return std::nullopt;
    // A three-item entry is refused with "got a sequence of length 3", an empty one with length 0.
    if (PyTuple_GET_SIZE(pair.get()) != 2) {
      return fail("expected a (condition, value) pair, got a sequence of length " +
                  std::to_string(PyTuple_GET_SIZE(pair.get())));
    }
    auto cond = extract_ref(PyTuple_GET_ITEM(pair.get(), 0));
    if (!cond) return std::nullopt;
    auto value = extract_ref(PyTuple_GET_ITEM(pair.get(), 1));
    if (!value) return std::nullopt;
    out.emplace_back(std::move(*cond), std::move(*value));
  }
  // An empty sequence gives an empty vector, not nullopt, so the caller can tell no branches from
  // a failure.
  return out;
}

constexpr Param kPiecewiseParams[] = {{"branches", true}, {"default", true}};
PyObject* py_piecewise(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"piecewise()", kPiecewiseParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto branches = extract_branches(a[0]);
  // extract_branches does not know which parameter it reads, so the name is supplied here;
  // expr_argument takes it directly.
  if (!branches) return argument_error("branches"), nullptr;
  auto dflt = expr_argument(a[1], "default");
  if (!dflt) return nullptr;
  // The default is visited first, then the condition and value of each branch: two branches make
  // five visits. finish() then gives one verdict for all of them.
  PoolCheck check("piecewise");
  check.visit("default", dflt->pool.get());
  for (const auto& [cond, value] : *branches) {
    check.visit("branches", cond.pool.get());
    check.visit("branches", value.pool.get());
  }
  if (!check.finish()) return nullptr;
  // Bare ids are split from their pools only after the check has passed, since a mismatch could no
  // longer be seen afterwards.
  std::vector<std::pair<ExprId, ExprId>> ids;
  ids.reserve(branches->size());
  for (const auto& [cond, value] : *branches) ids.emplace_back(cond.id, value.id);
  // All pools are the same by now, so the default's stands for them; it is also there when the
  // branch list is empty.
  return build_in_pool(dflt->pool.get(), [&](ExprPool& pool) { return pool.piecewise(ids, dflt->id); });
}

}  // namespace

// CPython takes the text before the "--" line as the signature shown by inspect, so it must agree
// with kPiecewiseParams.
TESSARYN_PY_FUNCTION(piecewise, &py_piecewise,
                     "piecewise(branches, default)\n--\n\n"
                     "The piecewise expression of the (condition, value) pairs `branches`, tried in order, and "
                     "`default`. Build the conditions with the pool's predicate constructors (pool.lt, "
                     "pool.pred_eq, ...).");
TESSARYN_PY_FUNCTION(And, &pair_builder<kAnd>,
                     "And(a, b)\n--\n\nThe conjunction of two predicates of one pool."
                     "\n\nThe operands are not checked to be formulas: any expression is taken as it is. satisfiable answers None on a node it cannot read as a formula, and decide and to_smtlib refuse one (E-LOGIC-001).");
TESSARYN_PY_FUNCTION(Or, &pair_builder<kOr>, "Or(a, b)\n--\n\nThe disjunction of two predicates of one pool."
                     "\n\nThe operands are not checked to be formulas: any expression is taken as it is. satisfiable answers None on a node it cannot read as a formula, and decide and to_smtlib refuse one (E-LOGIC-001).");
TESSARYN_PY_FUNCTION(Not, &py_not, "Not(a)\n--\n\nThe negation of a predicate."
                     "\n\nThe operands are not checked to be formulas: any expression is taken as it is. satisfiable answers None on a node it cannot read as a formula, and decide and to_smtlib refuse one (E-LOGIC-001).");
// A hex escape runs on while hex digits follow. The v of var ends it here; text beginning with a
// digit or a letter from a to f would be swallowed into the escape.
TESSARYN_PY_FUNCTION(Forall, &pair_builder<kForall>,
                     "Forall(var, body)\n--\n\nThe sentence \xE2\x88\x80var: body."
                     "\n\nvar is not required to be a symbol and body is not checked to be a formula: the node is built as given. decide refuses a quantifier over anything but a symbol, to_smtlib refuses it with its E-SMT code, and satisfiable answers None.");
TESSARYN_PY_FUNCTION(Exists, &pair_builder<kExists>,
                     "Exists(var, body)\n--\n\nThe sentence \xE2\x88\x83var: body."
                     "\n\nvar is not required to be a symbol and body is not checked to be a formula: the node is built as given. decide refuses a quantifier over anything but a symbol, to_smtlib refuses it with its E-SMT code, and satisfiable answers None.");

}  // namespace tessaryn::lib

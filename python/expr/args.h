// Conversions of Python arguments into values of one pool, shared by the
// expression classes and the module functions: numbers into interned nodes,
// integers into big integers, lists of expressions into ids, domains,
// three-component vectors and boxes, and the Python description of a node.
//
// Every function needs the interpreter lock. A failure returns an error value
// with the Python exception already pending (PyErrSet).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/expr_object.h"
#include "lib/ref.h"

namespace tessaryn::lib {

// --- numbers -----------------------------------------------------------------------

// check_precision_bits, check_max_order and index_to_big_int are
// lib/convert.h's.

// The Integer node of an int (bool and int subclasses included): a
// machine-size value interned as a word, a larger one read by
// integer_from_py_int (an exact int from its digits).
PyResult<ExprId> intern_int(ExprPool& pool, PyObject* int_obj);
// intern_int of an int that py_int_word has found not to fit in a word.
PyResult<ExprId> intern_int_beyond_word(ExprPool& pool, PyObject* int_obj);
// The Integer node of index_to_big_int(obj).
PyResult<ExprId> intern_python_int(ExprPool& pool, PyObject* obj);

// A Python number as a node of `pool`, or nothing when the object is not a
// number this recognises (no error pending then):
//   float -> Float of 53 bits;  int -> Integer;  __index__ -> Integer;
//   integer numerator and denominator (Fraction) -> reduced Rational or
//   Integer, ZeroDivisionError "rational with a zero denominator" for a zero
//   denominator;  decimal.Decimal -> the exact value of as_integer_ratio();
//   anything float() accepts -> Float of 53 bits.
PyResult<std::optional<ExprId>> extract_rational(ExprPool& pool, PyObject* obj);

// An Expr of the pool object `pool_object` (its id) or an object that stands
// for an expression of it (expr_value_of: a DerivedResult gives the id of its
// value), a PoolError with the fixed mismatch text for either of another
// pool, else extract_rational; anything that declines (a str, None, a list)
// becomes the Integer node of index_to_big_int, so a str of digits is an
// Integer and anything else fails with the OverflowError "integer literal out
// of range or invalid: <text>".
PyResult<ExprId> expr_id_in_pool(PyObject* pool_object, PyObject* obj);

// True for an Integer or Rational zero and a Float equal to +-0 (not NaN).
bool is_literal_zero(const ExprPool& pool, ExprId id);

// --- Expr arguments -----------------------------------------------------------------

// Calculus is with respect to a symbol: anything else (a sum, a power, a
// number) is refused with ValueError "<function>(): <argument> must be a
// symbol, not <expression>" (the text cut after 200 characters) rather than
// answered with something meaningless. `index` numbers the item of a
// sequence argument (-1 for a single one). False with the error set.
bool require_symbol(const char* function, const char* argument, long index, const ExprPool& pool, ExprId id);

// The Expr argument `name`: extract_ref, with a TypeError naming the
// parameter on failure.
std::optional<ExprRef> expr_argument(PyObject* obj, const char* name);

// Argument matching, then the arguments a[0] .. a[N - 1] as Exprs, in order
// (TypeError naming the parameter for the first one that is not an Expr).
// Nothing, with the error pending, on failure.
template <std::size_t N>
std::optional<std::array<ExprRef, N>> extract_expr_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  std::array<ExprRef, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto e = expr_argument(a[i], spec.params[i].name);
    if (!e) return std::nullopt;
    out[i] = std::move(*e);
  }
  return out;
}

// Interns the node `build(pool)` in the pool object `pool_object` under a
// shared borrow of it and wraps it as an Expr (nullptr with the borrow error
// pending).
template <class Build>
PyObject* build_in_pool(PyObject* pool_object, Build&& build) {
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  return wrap_expr(pool_object, build(pool_of(pool_object)));
}

// --- lists of expressions --------------------------------------------------------------

// The Expr items of a Python sequence (not a str), borrowed from `holder`,
// which holds a reference to each (a tuple of them, or for a list a capsule
// of their copied references), so the span stays valid whatever Python code
// runs later. TypeError for a str, a
// non-sequence or an item that is not an Expr (the caller wraps it with the
// parameter's name).
struct ExprItems {
  Ref holder;                        // the tuple or capsule the items live in
  std::span<PyObject* const> items;  // each an Expr object
};
PyResult<ExprItems> extract_expr_items(PyObject* obj);
// The same for the sequence argument `name`, with a TypeError naming the
// parameter on failure.
std::optional<ExprItems> expr_items_argument(PyObject* obj, const char* name);

// The ids of `items` in order, each item's pool visited by `check` under the
// name `argument`.
std::vector<ExprId> visit_expr_items(PoolCheck& check, const char* argument, std::span<PyObject* const> items);

// The ids of `items`, which must all belong to the pool object `pool_object`;
// PoolError "[E-POOL-001] pool.<method>(): argument <i> belongs to a
// different ExprPool" for the first item that does not.
PyResult<std::vector<ExprId>> extract_args_of_pool(PyObject* pool_object, std::span<PyObject* const> items,
                                                   std::string_view method);

// --- bindings ---------------------------------------------------------------------------

// The bindings of a dict argument ({Expr: value}) read with the lock held, in
// dict order, before they go into the map the evaluator takes.
template <class V>
using ReadBindings = std::vector<std::pair<ExprId, V>>;

// The map of `read` (a later key for the same expression wins), freeing
// `read`: called with the lock released, as a table of a million bindings
// (each slot a value made when the table grows) takes a good part of a
// second to grow. The budget is polled every 4096 bindings; a stop ends the
// map where it is (the refusal waits in the thread's slot, and the
// evaluator it goes to stops at its first poll).
template <class Map, class V>
Map bindings_map(ReadBindings<V>& read) {
  Map map;
  map.reserve(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (i % 4096 == 4095 && !budget::poll(4096)) break;
    map.insert_or_assign(read[i].first, std::move(read[i].second));
  }
  ReadBindings<V>().swap(read);
  return map;
}

// --- domains and node descriptions -------------------------------------------------------

// None -> Real; a Domain -> its member; a str by exact, case-sensitive text
// ("complex", "integer", "positive", "nonneg"/"nonnegative", "nonzero"; every
// other text, "real" and "Positive" included, is Real: domain texts are a
// hint, never refused); else TypeError "domain must be a str (e.g. 'real') or
// tessaryn.Domain".
PyResult<Domain> domain_from_python(PyObject* obj);

// The Python description of the node `id` of the pool object: a list whose
// first item names the kind ("symbol", "add", "predicate", ...), children as
// new Expr objects; numbers as decimal texts, or as Python ints when `exact`.
PyObject* node_to_python(PyObject* pool_object, ExprId id, bool exact);

// The plain text of the expression `id` of the pool object, after the depth
// guard (DepthLimitError pending and nothing for an expression deeper than
// 2048) and the admission of its size (display::admit_text: a text far
// longer than the node count, which a DAG of shared sub-expressions can
// have, is refused up front with BudgetExceededError); it is written with
// the lock released, polling the budget. The text of Expr's str() and repr().
std::optional<std::string> expr_plain_text(PyObject* pool_object, ExprId id);

// --- vectors and boxes --------------------------------------------------------------------

// The pool object (a new reference) of the first item that is an Expr or
// stands for one (expr_value_of); nothing when there is none.
Ref pool_of_first_expr(std::span<PyObject* const> items);

// TypeError "<what> takes exactly 3 components, got <count>" unless count is 3.
PyResult<void> check_three_components(std::size_t count, std::string_view what);

// Exactly three items, each converted by expr_id_in_pool.
PyResult<std::array<ExprId, 3>> extract_vec3(PyObject* pool_object, std::span<PyObject* const> items,
                                             std::string_view what);

// Two Python sequences of three components (dot, cross): the pool of the
// first Expr among a's items, else among b's (TypeError "<name> could not
// determine an ExprPool: at least one component must be an Expr" when there
// is none), then both converted in that pool, a before b.
struct Vec3Pair {
  Ref pool;
  std::array<ExprId, 3> a;
  std::array<ExprId, 3> b;
};
PyResult<Vec3Pair> extract_vec3_pair(PyObject* a, PyObject* b, std::string_view name);

// One entry of a box: a variable with its lower and upper bound.
struct BoxEntry {
  ExprRef var;
  double lo;
  double hi;
};
struct BoxTriple {
  ExprId id;
  double lo;
  double hi;
};
// A box argument: any sequence (not a str) of tuples of exactly three items
// (Expr, float, float), in order; an argument error naming `name` otherwise
// (a list in place of a tuple included).
PyResult<std::vector<BoxEntry>> extract_box(PyObject* obj, const char* name);
// The pool object of the first entry and the (id, lo, hi) triples in entry
// order; consumes the entries, releasing their references. The callers
// refuse an empty box and run the pool check first; an empty box here is an
// internal failure.
std::pair<Ref, std::vector<BoxTriple>> split_box_argument(std::vector<BoxEntry>&& entries);

}  // namespace tessaryn::lib

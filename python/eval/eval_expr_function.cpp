// The module function eval_expr(expr, bindings): the double value of an
// expression under a dict of bindings, by the tree evaluator's rules.
//
// Numeric loops call eval_expr on one expression at many points. The second
// time the same expression is evaluated with the same binding keys, it is
// compiled into a register program, and later calls run the program: the
// program computes the same operations in the same order as the tree walk
// and has a value exactly where the walk has one, so nothing but the speed
// changes. Expressions without a program (Piecewise, predicates, root
// sums, ...) stay with the tree walk. The programs live in a small table
// shared by all threads and used only under the interpreter lock; an entry
// knows its pool through a weak reference, so it never keeps a pool alive
// and never answers for another pool that happens to reuse the address.
// The walk, the compilation and a run of a large program go on with the
// lock released: the run then holds its own reference to the program and
// takes the entry's scratch registers with it (a call that meets the entry
// meanwhile starts from a copy of the initial registers).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "eval/complex_eval.h"
#include "eval/eval_error.h"
#include "eval/nonfinite.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "expr/args.h"
#include "kernel/walk.h"
#include "lib/registry.h"
#include "lib/convert.h"

namespace tessaryn::lib {

namespace {

constexpr const char* kNotEvaluable = "expression could not be evaluated (unbound variable or unsupported node)";
// Raises the DomainError of a non-finite value: what happened, where
// (nonfinite_cause_or_stop), and what to do about it; a budget stop of that
// search is raised as the stop.
PyErrSet raise_nonfinite(ExprId root, const jit::BindingMap& bindings, const ExprPool& pool) {
  using K = eval::NonFiniteCause::Kind;
  const std::string_view code = EvalError::of(EvalErrorKind::NonFinite).code();
  const std::expected<std::optional<eval::NonFiniteCause>, budget::BudgetError> found =
      eval::nonfinite_cause_or_stop(root, bindings, pool);
  if (!found) return raise_budget_stop(found.error());
  const std::optional<eval::NonFiniteCause>& cause = *found;
  if (!cause) return raise_catalogued_form(Exc::DomainError, code, "point", {});
  const std::string_view key = cause->kind == K::DivisionByZero || cause->kind == K::Singularity ? "pole"
                               : cause->kind == K::Overflow                                       ? "range"
                                                                                                  : "cause";
  return raise_catalogued_form(Exc::DomainError, code, key, {eval::nonfinite_text(*cause, pool)});
}
// The ValueError text: the fixed sentence, then what was found. Symbols
// left unbound are named; an expression that has a complex value with the
// bindings (the imaginary unit in it, say) is said to be one, with that
// value and the call that gives it. Real doubles are all eval_expr computes.
std::string not_evaluable_text(ExprId root, const std::vector<ExprId>& ids, const std::vector<double>& values,
                               const ExprPool& pool) {
  std::string text = kNotEvaluable;
  std::vector<ExprId> symbols;  // without pi and I
  walk::append_arithmetic_symbols(root, pool, symbols);
  std::string unbound;
  for (ExprId s : symbols)
    if (std::find(ids.begin(), ids.end(), s) == ids.end()) unbound += (unbound.empty() ? "" : ", ") + to_plain_string(pool, s);
  if (!unbound.empty()) return text + ": unbound symbol " + unbound + " (give it a value in `bindings`)";
  // A stopped search reads as no imaginary unit: this only chooses the
  // wording of the message, and the call guard reports the refusal.
  const bool imaginary =
      walk::find_node(root, pool, [&](ExprId id, const ExprData&) { return pool.is_imaginary_unit(id); }) ==
          walk::Search::kFound &&
      std::find_if(ids.begin(), ids.end(), [&](ExprId id) { return pool.is_imaginary_unit(id); }) == ids.end();
  complex_eval::Bindings complex_values;
  for (std::size_t i = 0; i < ids.size(); ++i) complex_values.insert_or_assign(ids[i], {values[i], 0.0});
  auto z = complex_eval::eval_complex(root, pool, complex_values);
  if (z || imaginary) {
    text += imaginary ? ": the expression contains the imaginary unit, and eval_expr computes real doubles only"
                      : ": a node of the expression has no double value";
    if (z) text += fmt::format("; its complex value is {:.17g} {} {:.17g}i", z->re, z->im < 0 ? "-" : "+", std::fabs(z->im));
    return text + "; evaluate(expr, bindings, mode=\"complex\") gives complex values";
  }
  return text + ": a node of the expression has no double value";
}

// Programs with more registers than this are not kept.
constexpr std::size_t kMaxCachedRegisters = std::size_t{1} << 22;
// A run of a program of this many registers and more goes on with the lock
// released (a run of a smaller one is shorter than the release).
constexpr std::size_t kReleasedRunRegisters = std::size_t{1} << 14;

struct Key {
  PyObject* pool = nullptr;  // identity only; the entry's weak reference confirms it
  ExprId root = 0;
  std::vector<ExprId> inputs;
  bool matches(PyObject* p, ExprId r, const std::vector<ExprId>& in) const {
    return pool == p && root == r && inputs == in;
  }
};

struct Entry {
  Key key;
  Ref pool_ref;  // a weak reference to the pool object
  std::shared_ptr<const EvalProgram> program;  // null: the expression has no program
  std::vector<double> registers;         // scratch, used under the lock only
  uint64_t last_use = 0;
};

// The compiled programs and the expressions seen once, used under the
// interpreter lock. Never destroyed: it may hold references until the
// process ends.
struct ProgramTable {
  static constexpr std::size_t kEntries = 8;
  static constexpr std::size_t kSightings = 16;
  std::array<Entry, kEntries> entries;
  std::array<Key, kSightings> seen;
  std::size_t next_seen = 0;
  uint64_t clock = 0;

  Entry* find(PyObject* pool, ExprId root, const std::vector<ExprId>& inputs) {
    for (Entry& e : entries) {
      if (!e.key.matches(pool, root, inputs)) continue;
      if (!e.pool_ref || PyWeakref_GetObject(e.pool_ref.get()) != pool) {
        e = Entry{};  // a dead pool whose address came back
        return nullptr;
      }
      e.last_use = ++clock;
      return &e;
    }
    return nullptr;
  }

  // Whether the expression was seen before (and remembers it otherwise).
  bool seen_before(PyObject* pool, ExprId root, const std::vector<ExprId>& inputs) {
    for (const Key& k : seen) {
      if (k.matches(pool, root, inputs)) return true;
    }
    seen[next_seen] = Key{pool, root, inputs};
    next_seen = (next_seen + 1) % kSightings;
    return false;
  }

  Entry* insert(PyObject* pool, ExprId root, const std::vector<ExprId>& inputs, std::optional<EvalProgram> program) {
    Ref weak = Ref::steal(PyWeakref_NewRef(pool, nullptr));
    if (!weak) {
      PyErr_Clear();
      return nullptr;
    }
    Entry* slot = &entries[0];
    for (Entry& e : entries) {
      if (e.last_use < slot->last_use) slot = &e;
    }
    *slot = Entry{};
    slot->key = Key{pool, root, inputs};
    slot->pool_ref = std::move(weak);
    if (program) {
      slot->registers = program->initial_registers();
      slot->program = std::make_shared<const EvalProgram>(std::move(*program));
    }
    slot->last_use = ++clock;
    return slot;
  }
};

ProgramTable& table() {
  static ProgramTable* t = new ProgramTable();
  return *t;
}

constexpr Param kParams[] = {{"expr", true}, {"bindings", true}};
constexpr ArgSpec kArgs{"eval_expr()", kParams};

PyObject* py_eval_expr(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kArgs, args, kwargs, a)) return nullptr;
  PyObject* bindings = a[1];
  if (!PyDict_Check(bindings)) return downcast_error(bindings, "PyDict"), argument_error("bindings"), nullptr;
  PyObject* pool_object = nullptr;
  ExprId root = 0;
  Ref pool_hold;
  if (std::optional<ExprValue> v = expr_value_of(a[0])) {
    pool_object = v->pool;
    root = v->id;
    pool_hold = Ref::borrow(pool_object);
  } else {
    auto expr = expr_argument(a[0], "expr");
    if (!expr) return nullptr;
    pool_hold = expr->pool;
    pool_object = pool_hold.get();
    root = expr->id;
  }
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(pool_object);
  if (!check_depth(pool, root)) return nullptr;

  // The bindings in dict order; a later key for the same expression wins.
  std::vector<ExprId> ids;
  std::vector<double> values;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  const Py_ssize_t size = PyDict_Size(bindings);
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    if (!conversion_may_go_on()) return nullptr;
    Ref k = Ref::borrow(key), v = Ref::borrow(value);
    auto id = extract_expr_of_pool(k.get(), pool_object, "eval_expr", "a binding key");
    if (!id) return nullptr;
    const double x = PyFloat_AsDouble(v.get());
    if (x == -1.0 && PyErr_Occurred()) return nullptr;
    if (PyDict_Size(bindings) != size) return raise_message(PyExc_RuntimeError, "dictionary changed size during iteration"), nullptr;
    ids.push_back(id->id);
    values.push_back(x);
  }

  std::expected<std::optional<double>, budget::BudgetError> result = std::nullopt;
  ProgramTable& t = table();
  Entry* entry = t.find(pool_object, root, ids);
  if (entry == nullptr && t.seen_before(pool_object, root, ids)) {
    auto compiled = without_gil([&] { return program::compile_or_stop(pool, root, ids); });
    if (!compiled) return raise_budget_stop(compiled.error()), nullptr;
    std::optional<EvalProgram>& program = *compiled;
    if (program && program->initial_registers().size() > kMaxCachedRegisters) program.reset();
    entry = t.insert(pool_object, root, ids, std::move(program));
  }
  if (entry != nullptr && entry->program && entry->program->initial_registers().size() < kReleasedRunRegisters) {
    std::vector<double>& r = entry->registers;
    std::copy_n(values.begin(), values.size(), r.begin());
    result = program::run_or_stop(*entry->program, r);
    // Registers of inputs are only read and constants never written, so the
    // scratch file is ready for the next call as it is.
  } else if (entry != nullptr && entry->program) {
    std::shared_ptr<const EvalProgram> program = entry->program;
    std::vector<double> r = std::move(entry->registers);
    entry->registers.clear();
    result = without_gil([&] {
      if (r.empty()) r = program->initial_registers();
      std::copy_n(values.begin(), values.size(), r.begin());
      return program::run_or_stop(*program, r);
    });
    // Back to the entry, unless it went to another program meanwhile or
    // another call gave it registers back first.
    if (Entry* back = t.find(pool_object, root, ids); back != nullptr && back->program == program && back->registers.empty())
      back->registers = std::move(r);
  } else {
    result = without_gil([&] {
      jit::BindingMap map(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) map.insert_or_assign(ids[i], values[i]);
      return eval::eval_f64_fresh_or_stop(root, map, pool);
    });
  }
  if (!result) return raise_budget_stop(result.error()), nullptr;
  const std::optional<double>& got = *result;
  if (!got) return raise_message(PyExc_ValueError, not_evaluable_text(root, ids, values, pool).c_str()), nullptr;
  if (!std::isfinite(*got)) {
    jit::BindingMap map(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) map.insert_or_assign(ids[i], values[i]);
    return raise_nonfinite(root, map, pool), nullptr;
  }
  return PyFloat_FromDouble(*got);
}

}  // namespace

TESSARYN_PY_FUNCTION(eval_expr, py_eval_expr,
                     "eval_expr(expr, bindings)\n--\n\n"
                     "The value of `expr` (an Expr or a DerivedResult) as a float, with the symbols of the dict "
                     "`bindings` replaced by floats; \"pi\" is pi unless bound, and every built-in function "
                     "contributes its double value. Each number leaf is converted to the nearest double and "
                     "the arithmetic is done in doubles, so the result carries the rounding of every operation "
                     "(10**30 + 1 - 10**30 gives 0.0, and a cancellation can lose every digit); "
                     "evaluate(expr, bindings) with mode=\"exact\" or \"interval\" gives exact values and "
                     "rigorous balls, and mode=\"complex\" complex values. ValueError when the expression cannot "
                     "be evaluated in real doubles (an unbound symbol, which it names; the imaginary unit or "
                     "another node without a double value, with the complex value where there is one); "
                     "DomainError E-EVAL-009 when the value "
                     "is not finite, saying where and why (an overflow, a division by zero, an argument outside "
                     "a function's real domain, a pole).");

}  // namespace tessaryn::lib

#include "expr/args.h"

// g++ 12 reports disengaged std::optional payloads copied into std::expected
// as "may be used uninitialized"; they are never read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "expr/domain.h"
#include "kernel/display.h"
#include "base/panic.h"
#include "lib/call.h"
#include "lib/errors.h"
#include "lib/exceptions.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// Whether obj has the attribute `name`; an error of the lookup other than a
// missing attribute is returned.
PyResult<bool> has_attribute(PyObject* obj, const char* name) {
  auto attr = lookup_attribute(obj, interned_name(name));
  if (!attr) return error_pending();
  return static_cast<bool>(*attr);
}

constexpr const char kIndexName[] = "__index__";
constexpr const char kNumeratorName[] = "numerator";
constexpr const char kDenominatorName[] = "denominator";

// The attribute, or an empty Ref with no error pending when it cannot be
// read.
Ref attribute_if_readable(PyObject* obj, const char* name) {
  auto attr = lookup_attribute(obj, interned_name(name));
  if (!attr) {
    PyErr_Clear();
    return Ref();
  }
  return std::move(*attr);
}

}  // namespace

// --- numbers -----------------------------------------------------------------------
//
// These functions decide what kind of number an argument is; the conversion
// of its value into a core number is lib/convert.h's, and every argument goes
// through one conversion there (integer_from_py_int has its own fast path for
// values of 64 bits).

PyResult<ExprId> intern_int(ExprPool& pool, PyObject* int_obj) {
  if (const auto v = py_int_word(int_obj)) return pool.integer_i64(*v);
  return intern_int_beyond_word(pool, int_obj);
}

PyResult<ExprId> intern_int_beyond_word(ExprPool& pool, PyObject* int_obj) {
  // An exact int of up to 1024 bits is looked up from its limbs, without a
  // GMP value of its own.
  if (PyLong_CheckExact(int_obj)) {
    uint64_t limbs[16];
    bool negative = false;
    if (const auto n = exact_int_limbs(int_obj, limbs, negative)) {
      return pool.integer_from_limbs(negative, std::span<const uint64_t>(limbs, *n));
    }
  }
  auto z = integer_from_py_int(int_obj);
  if (!z) return error_pending();
  return pool.integer(std::move(*z));
}

PyResult<ExprId> intern_python_int(ExprPool& pool, PyObject* obj) {
  if (PyLong_Check(obj)) return intern_int(pool, obj);
  auto z = index_to_big_int(obj);
  if (!z) return error_pending();
  return pool.integer(std::move(*z));
}

PyResult<std::optional<ExprId>> extract_rational(ExprPool& pool, PyObject* obj) {
  using R = std::optional<ExprId>;
  // 1. float
  if (PyFloat_Check(obj)) {
    double d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred()) return error_pending();
    return R(pool.float_f64(53, d));
  }
  // 2. int (bool included)
  if (PyLong_Check(obj)) {
    auto id = intern_int(pool, obj);
    if (!id) return error_pending();
    return R(*id);
  }
  // An exact Fraction: its two parts as step 4 reads them, without the
  // attribute lookups through its class.
  if (auto parts = exact_fraction_parts(obj)) {
    // Both parts are ints: machine-size ones are reduced in words.
    const auto wn = py_int_word(parts->first.get()), wd = py_int_word(parts->second.get());
    if (wn && wd) {
      if (*wd == 0) return error_with(PyExc_ZeroDivisionError, "rational with a zero denominator");
      return R(pool.rational_i64_pair(*wn, *wd));
    }
    auto n = integer_from_py_int(parts->first.get());
    if (!n) return error_pending();
    auto d = integer_from_py_int(parts->second.get());
    if (!d) return error_pending();
    if (d->is_zero()) return error_with(PyExc_ZeroDivisionError, "rational with a zero denominator");
    return R(pool.rational_from_parts(std::move(*n), std::move(*d)));
  }
  // 3. __index__
  auto has_index = has_attribute(reinterpret_cast<PyObject*>(Py_TYPE(obj)), kIndexName);
  if (!has_index) return error_pending();
  if (*has_index) {
    Ref index = Ref::steal(PyObject_CallMethod(obj, "__index__", nullptr));
    if (index) {
      auto id = intern_python_int(pool, index.get());
      if (!id) return error_pending();
      return R(*id);
    }
    PyErr_Clear();
  }
  // 4. numerator and denominator, or the ratio of a Decimal
  Ref num = attribute_if_readable(obj, kNumeratorName);
  Ref den;
  if (num) den = attribute_if_readable(obj, kDenominatorName);
  if (!num || !den) {
    num.reset();
    den.reset();
    auto decimal = decimal_class();
    if (!decimal) return error_pending();
    int is_decimal = PyObject_IsInstance(obj, *decimal);
    if (is_decimal < 0) return error_pending();
    if (is_decimal) {
      Ref ratio = Ref::steal(PyObject_CallMethod(obj, "as_integer_ratio", nullptr));
      if (ratio && PyTuple_Check(ratio.get()) && PyTuple_GET_SIZE(ratio.get()) == 2) {
        num = Ref::borrow(PyTuple_GET_ITEM(ratio.get(), 0));
        den = Ref::borrow(PyTuple_GET_ITEM(ratio.get(), 1));
      } else {
        PyErr_Clear();
      }
    }
  }
  // 5. a pair of ints
  if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get())) {
    auto n = integer_from_py_int(num.get());
    if (!n) return error_pending();
    auto d = integer_from_py_int(den.get());
    if (!d) return error_pending();
    if (d->is_zero()) return error_with(PyExc_ZeroDivisionError, "rational with a zero denominator");
    return R(pool.rational_from_parts(std::move(*n), std::move(*d)));
  }
  // 6. anything float() accepts
  double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return R();
  }
  return R(pool.float_f64(53, d));
}

PyResult<ExprId> expr_id_in_pool(PyObject* pool_object, PyObject* obj) {
  // An int first: the commonest entry of a matrix or a list of numbers, and
  // never an Expr or an object standing for one.
  if (PyLong_Check(obj)) return intern_int(pool_of(pool_object), obj);
  if (is_expr_object(obj)) {
    auto e = extract_ref(obj);
    if (!e) return error_pending();
    if (e->pool.get() != pool_object) {
      raise_pool_mismatch();
      return error_pending();
    }
    return e->id;
  }
  if (auto v = expr_value_of(obj)) {
    if (v->pool != pool_object) {
      raise_pool_mismatch();
      return error_pending();
    }
    return v->id;
  }
  ExprPool& pool = pool_of(pool_object);
  auto r = extract_rational(pool, obj);
  if (!r) return error_pending();
  if (*r) return **r;
  // Not a number: its text as an integer literal (a str of digits is an
  // Integer), else the literal's OverflowError.
  return intern_python_int(pool, obj);
}

bool is_literal_zero(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Integer:
      return n.integer().is_zero();
    case Kind::Rational:
      return n.rational().is_zero();
    case Kind::Float:
      return !n.flt().is_nan() && n.flt().is_zero();
    default:
      return false;
  }
}

// --- lists of expressions --------------------------------------------------------------

namespace {

// The length from which a list's items are copied with the conversions'
// poll: a shorter copy takes well under a millisecond.
constexpr Py_ssize_t kPolledListCopy = 65536;

// A list's items, each with a reference of its own, in a capsule that
// drops the references when it goes.
constexpr const char* kListItemsCapsule = "tessaryn.list_items";

struct ListItems {
  std::vector<PyObject*> items;
  ~ListItems() {
    for (PyObject* o : items) Py_DECREF(o);
  }
};

void drop_list_items(PyObject* capsule) {
  delete static_cast<ListItems*>(PyCapsule_GetPointer(capsule, kListItemsCapsule));
}

// The items of a list, copied with the conversions' poll
// (conversion_may_go_on), which may let other threads run: a list whose
// length changes meanwhile is refused with RuntimeError, as Python's own
// iterations refuse a dict that changes size. The copy grows as it goes, so
// a stop early in a long list has touched little memory.
PyResult<ExprItems> polled_list_items(PyObject* list) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  auto owned = std::make_unique<ListItems>();
  owned->items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return error_pending();
    if (PyList_GET_SIZE(list) != n) return error_with(PyExc_RuntimeError, "the list of Expr changed size while it was read");
    PyObject* item = PyList_GET_ITEM(list, i);
    if (!is_expr_object(item)) return downcast_error(item, "Expr"), error_pending();
    if (PyExpr::cast(item)->borrow < 0) return error_with(PyExc_RuntimeError, "Already mutably borrowed");
    Py_INCREF(item);
    owned->items.push_back(item);
  }
  const std::span<PyObject* const> span(owned->items.data(), owned->items.size());
  Ref holder = Ref::steal(PyCapsule_New(owned.get(), kListItemsCapsule, &drop_list_items));
  if (!holder) return error_pending();
  owned.release();
  return ExprItems{std::move(holder), span};
}

}  // namespace

PyResult<ExprItems> extract_expr_items(PyObject* obj) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    return error_with(PyExc_TypeError, fmt::format("expected a sequence of Expr, got {}", python_type_name(obj)));
  }
  // A copy of a list's items: Python code that runs before the items are
  // used (the extraction of another argument, say) cannot change or free them.
  // A long list is copied with polls; a short one is one tuple copy.
  if (PyList_CheckExact(obj) && PyList_GET_SIZE(obj) >= kPolledListCopy) return polled_list_items(obj);
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) return error_pending();
  const Py_ssize_t n = PyTuple_GET_SIZE(seq.get());
  PyObject* const* items = &PyTuple_GET_ITEM(seq.get(), 0);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A sequence of any length: polled (the budget, the signals, other threads).
    if (!conversion_may_go_on()) return error_pending();
    PyObject* item = items[i];
    if (!is_expr_object(item)) return downcast_error(item, "Expr"), error_pending();
    if (PyExpr::cast(item)->borrow < 0) return error_with(PyExc_RuntimeError, "Already mutably borrowed");
  }
  return ExprItems{std::move(seq), std::span<PyObject* const>(items, static_cast<std::size_t>(n))};
}

std::optional<ExprRef> expr_argument(PyObject* obj, const char* name) {
  auto e = extract_ref(obj);
  if (!e) argument_error(name);
  return e;
}

std::optional<ExprItems> expr_items_argument(PyObject* obj, const char* name) {
  auto items = extract_expr_items(obj);
  if (!items) return argument_error(name), std::nullopt;
  return std::move(*items);
}

std::vector<ExprId> visit_expr_items(PoolCheck& check, const char* argument, std::span<PyObject* const> items) {
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  for (PyObject* item : items) {
    const ExprHandle& h = PyExpr::value_of(item);
    check.visit(argument, h.pool);
    ids.push_back(h.id);
  }
  return ids;
}

PyResult<std::vector<ExprId>> extract_args_of_pool(PyObject* pool_object, std::span<PyObject* const> items,
                                                   std::string_view method) {
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!conversion_may_go_on()) return error_pending();
    const ExprHandle& h = PyExpr::value_of(items[i]);
    if (h.pool != pool_object) {
      raise_pool_mismatch("argument", {method, i}, "constructor");
      return error_pending();
    }
    ids.push_back(h.id);
  }
  return ids;
}

// --- domains and node descriptions -------------------------------------------------------

PyResult<Domain> domain_from_python(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return Domain::Real;
  if (is_domain_object(obj)) {
    Borrow b;
    if (!b.acquire(obj, kDomainClass, Borrow::kShared)) return error_pending();
    return domain_of(obj);
  }
  if (PyUnicode_Check(obj)) {
    const std::string t = str_or(obj, "");
    if (t == "complex") return Domain::Complex;
    if (t == "integer") return Domain::Integer;
    if (t == "positive") return Domain::Positive;
    if (t == "nonneg" || t == "nonnegative") return Domain::NonNegative;
    if (t == "nonzero") return Domain::NonZero;
    return Domain::Real;
  }
  return error_with(PyExc_TypeError, "domain must be a str (e.g. 'real') or tessaryn.Domain");
}

namespace {

constexpr std::string_view kPredicateNames[kPredicateKindCount] = {"lt", "le", "gt",  "ge",   "eq",   "ne",
                                                                    "and", "or", "not", "true", "false"};

// A new list of Expr for `ids`.
PyObject* expr_list(PyObject* pool_object, std::span<const ExprId> ids) { return wrap_expr_list(pool_object, ids); }

PyObject* integer_item(const Integer& z, bool exact) {
  if (exact) {
    auto r = integer_to_py_int(z);
    return r ? r->release() : nullptr;
  }
  return str_from_utf8_lossy(z.to_string(10));
}

// Builds a list from new references (any of them null means failure).
PyObject* list_of(std::initializer_list<PyObject*> items) {
  bool ok = true;
  for (PyObject* o : items) ok &= o != nullptr;
  if (!ok) {
    for (PyObject* o : items) Py_XDECREF(o);
    return nullptr;
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
  if (list == nullptr) {
    for (PyObject* o : items) Py_DECREF(o);
    return nullptr;
  }
  Py_ssize_t i = 0;
  for (PyObject* o : items) PyList_SET_ITEM(list, i++, o);
  return list;
}

// The printer's float text without the ".0" that the printer appends to a
// text with neither a point nor an exponent: a zero, or a positional text of
// all m significant digits (m the round-trip digit count of the precision).
// A ".0" that holds the last significant digit (E = m - 1) stays.
std::string float_node_text(const Float& value, uint32_t prec) {
  std::string text;
  display::fmt_float_plain(value, prec, text);
  if (!text.ends_with(".0") || text.find_first_of(".eE") != text.size() - 2) return text;
  mpfr_srcptr x = value.get();
  if (!mpfr_zero_p(x)) {
    const mpfr_prec_t p = prec > 0 ? static_cast<mpfr_prec_t>(prec) : mpfr_get_prec(x);
    const std::size_t m = mpfr_get_str_ndigits(10, p);
    const std::size_t integer_digits = text.size() - 2 - (text.front() == '-' ? 1 : 0);
    if (integer_digits != m) return text;
  }
  text.resize(text.size() - 2);
  return text;
}

}  // namespace

PyObject* node_to_python(PyObject* pool_object, ExprId id, bool exact) {
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(pool_object);
  const ExprData& n = pool.node(id);
  auto kind = [](std::string_view k) { return str_from_utf8_lossy(k); };
  auto child = [&](ExprId c) { return wrap_expr(pool_object, c); };
  switch (n.kind()) {
    case Kind::Symbol:
      return list_of({kind("symbol"), str_from_utf8_lossy(n.name())});
    case Kind::Integer:
      return list_of({kind("integer"), integer_item(n.integer(), exact)});
    case Kind::Rational: {
      const Rational& q = n.rational();
      return list_of({kind("rational"), integer_item(q.num(), exact), integer_item(q.den(), exact)});
    }
    case Kind::Float:
      return list_of({kind("float"), str_from_utf8_lossy(float_node_text(n.flt(), n.prec()))});
    case Kind::Add:
      return list_of({kind("add"), expr_list(pool_object, n.args())});
    case Kind::Mul:
      return list_of({kind("mul"), expr_list(pool_object, n.args())});
    case Kind::Pow:
      return list_of({kind("pow"), child(n.base()), child(n.exp())});
    case Kind::Func:
      return list_of({kind("func"), str_from_utf8_lossy(n.name()), expr_list(pool_object, n.args())});
    case Kind::Piecewise: {
      std::vector<std::pair<ExprId, ExprId>> branches;
      branches.reserve(n.branch_count());
      for (std::size_t i = 0; i < n.branch_count(); ++i) branches.emplace_back(n.condition(i), n.value(i));
      return list_of({kind("piecewise"), wrap_expr_pairs(pool_object, branches), child(n.default_value())});
    }
    case Kind::Predicate:
      return list_of({kind("predicate"), str_from_utf8_lossy(kPredicateNames[static_cast<int>(n.predicate_kind())]),
                      expr_list(pool_object, n.args())});
    case Kind::Forall:
      return list_of({kind("forall"), child(n.var()), child(n.body())});
    case Kind::Exists:
      return list_of({kind("exists"), child(n.var()), child(n.body())});
    case Kind::BigO:
      return list_of({kind("big_o"), child(n.arg())});
    case Kind::RootSum:
      return list_of({kind("root_sum"), child(n.poly()), child(n.var()), child(n.body())});
  }
  panic("node_to_python: unknown node kind");
}

// --- vectors and boxes --------------------------------------------------------------------

Ref pool_of_first_expr(std::span<PyObject* const> items) {
  for (PyObject* item : items) {
    if (is_expr_object(item)) return Ref::borrow(PyExpr::value_of(item).pool);
    if (auto v = expr_value_of(item)) return Ref::borrow(v->pool);
  }
  return {};
}

PyResult<void> check_three_components(std::size_t count, std::string_view what) {
  if (count == 3) return {};
  return error_with(PyExc_TypeError, fmt::format("{} takes exactly 3 components, got {}", what, count));
}

PyResult<std::array<ExprId, 3>> extract_vec3(PyObject* pool_object, std::span<PyObject* const> items,
                                             std::string_view what) {
  if (!check_three_components(items.size(), what)) return error_pending();
  std::array<ExprId, 3> ids{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto id = expr_id_in_pool(pool_object, items[i]);
    if (!id) return error_pending();
    ids[i] = *id;
  }
  return ids;
}

namespace {

// The items of a sequence argument as a tuple (so that Python code run by a
// conversion cannot change them underneath); TypeError naming `name`.
PyResult<Ref> sequence_argument(PyObject* obj, const char* name) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, fmt::format("expected a sequence, got {}", python_type_name(obj)).c_str());
    argument_error(name);
    return error_pending();
  }
  Ref t = Ref::steal(PySequence_Tuple(obj));
  if (!t) {
    argument_error(name);
    return error_pending();
  }
  return t;
}

std::span<PyObject* const> tuple_items(const Ref& t) {
  return {&PyTuple_GET_ITEM(t.get(), 0), static_cast<std::size_t>(PyTuple_GET_SIZE(t.get()))};
}

}  // namespace

PyResult<Vec3Pair> extract_vec3_pair(PyObject* a, PyObject* b, std::string_view name) {
  auto ta = sequence_argument(a, "a");
  if (!ta) return error_pending();
  auto tb = sequence_argument(b, "b");
  if (!tb) return error_pending();
  Ref pool = pool_of_first_expr(tuple_items(*ta));
  if (!pool) pool = pool_of_first_expr(tuple_items(*tb));
  if (!pool) {
    return error_with(PyExc_TypeError,
                     fmt::format("{} could not determine an ExprPool: at least one component must be an Expr", name));
  }
  auto va = extract_vec3(pool.get(), tuple_items(*ta), name);
  if (!va) return error_pending();
  auto vb = extract_vec3(pool.get(), tuple_items(*tb), name);
  if (!vb) return error_pending();
  return Vec3Pair{std::move(pool), *va, *vb};
}

PyResult<std::vector<BoxEntry>> extract_box(PyObject* obj, const char* name) {
  auto t = sequence_argument(obj, name);
  if (!t) return error_pending();
  std::vector<BoxEntry> entries;
  for (PyObject* item : tuple_items(*t)) {
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 3) {
      PyErr_SetString(PyExc_TypeError,
                      fmt::format("expected a tuple (Expr, float, float), got {}",
                                  PyTuple_Check(item) ? fmt::format("a tuple of {} items", PyTuple_GET_SIZE(item))
                                                      : python_type_name(item))
                          .c_str());
      argument_error(name);
      return error_pending();
    }
    auto var = extract_ref(PyTuple_GET_ITEM(item, 0));
    if (!var) return argument_error(name), error_pending();
    const double lo = PyFloat_AsDouble(PyTuple_GET_ITEM(item, 1));
    if (lo == -1.0 && PyErr_Occurred()) return argument_error(name), error_pending();
    const double hi = PyFloat_AsDouble(PyTuple_GET_ITEM(item, 2));
    if (hi == -1.0 && PyErr_Occurred()) return argument_error(name), error_pending();
    entries.push_back({std::move(*var), lo, hi});
  }
  return entries;
}

std::pair<Ref, std::vector<BoxTriple>> split_box_argument(std::vector<BoxEntry>&& entries) {
  if (entries.empty()) panic("split_box_argument: the box is empty");
  std::vector<BoxEntry> owned = std::move(entries);
  Ref pool = owned.front().var.pool;
  std::vector<BoxTriple> triples;
  triples.reserve(owned.size());
  for (const BoxEntry& e : owned) triples.push_back({e.var.id, e.lo, e.hi});
  owned.clear();  // releases the entries' references
  return {std::move(pool), std::move(triples)};
}

bool require_symbol(const char* function, const char* argument, long index, const ExprPool& pool, ExprId id) {
  if (pool.kind(id) == Kind::Symbol) return true;
  std::string text = to_plain_string(pool, id);
  constexpr std::size_t kMaxShown = 200;
  if (text.size() > kMaxShown) text = text.substr(0, kMaxShown) + "...";
  const std::string where = index < 0 ? std::string(argument) : fmt::format("{}[{}]", argument, index);
  PyErr_SetString(PyExc_ValueError, fmt::format("{}(): {} must be a symbol, not {}", function, where, text).c_str());
  return false;
}

}  // namespace tessaryn::lib

// The module function evaluate(expr, bindings, *, mode="auto",
// precision_bits=None): the value of an expression in exact rationals,
// doubles, complex doubles or balls, answered as an EvaluationResult that
// says which back end ran and, when it failed, why.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "eval/complex_eval.h"
#include "eval/eval_error.h"
#include "eval/evaluate.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "ratfun/arb_ball_class.h"
#include "lib/convert.h"

namespace tessaryn::lib {

namespace {

// "<module>.<name>" of the object's type ("builtins.float"), or "<unknown>".
std::string qualified_type_name(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  if (!module || !name || !PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "<unknown>";
  }
  const char* m = PyUnicode_AsUTF8(module.get());
  const char* n = PyUnicode_AsUTF8(name.get());
  if (m == nullptr || n == nullptr) {
    PyErr_Clear();
    return "<unknown>";
  }
  return fmt::format("{}.{}", m, n);
}

// The integer attribute `name` of obj as a big integer, or nothing (any
// error discarded).
std::optional<Integer> int_attribute(PyObject* obj, const char* name) {
  auto found = lookup_attribute(obj, interned_name(name));
  if (!found || !*found) {
    PyErr_Clear();
    return std::nullopt;
  }
  Ref attr = std::move(*found);
  PyResult<Integer> v = integer_from_py_int(attr.get());
  if (!v) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::move(*v);
}

}  // namespace

PyResult<Rational> exact_binding_value(PyObject* value) {
  if (PyLong_Check(value) || PyIndex_Check(value)) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (index) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return Rational(static_cast<long>(v), 1);
    }
    PyErr_Clear();
  }
  static constexpr const char kNumerator[] = "numerator";
  static constexpr const char kDenominator[] = "denominator";
  std::optional<Integer> num = int_attribute(value, kNumerator);
  std::optional<Integer> den = num ? int_attribute(value, kDenominator) : std::nullopt;
  if (!num || !den) {
    raise_message(PyExc_TypeError,
              fmt::format("exact bindings must be int or fractions.Fraction, got {}", qualified_type_name(value)));
    return std::unexpected(PyErrSet{});
  }
  if (den->is_zero()) {
    raise_message(PyExc_ValueError, "exact binding denominator must be non-zero");
    return std::unexpected(PyErrSet{});
  }
  return Rational(*num, *den);
}

std::optional<std::pair<double, double>> extract_numeric_binding_parts(PyObject* value) {
  if (PyComplex_Check(value)) return std::pair{PyComplex_RealAsDouble(value), PyComplex_ImagAsDouble(value)};
  if (PyTuple_Check(value) && PyTuple_GET_SIZE(value) == 2) {
    const double re = PyFloat_AsDouble(PyTuple_GET_ITEM(value, 0));
    if (re == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    const double im = PyFloat_AsDouble(PyTuple_GET_ITEM(value, 1));
    if (im == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return std::pair{re, im};
  }
  return std::nullopt;
}

namespace {

bool is_arb_ball(PyObject* obj) { return is_instance(obj, kArbBallClass); }
const ArbBall& arb_ball_of(PyObject* obj) { return PyArbBall::value_of(obj); }

std::optional<complex_eval::Complex> extract_numeric_binding(PyObject* value) {
  auto parts = extract_numeric_binding_parts(value);
  if (!parts) return std::nullopt;
  return complex_eval::Complex{parts->first, parts->second};
}

// The items of the bindings dict in order, read so that a conversion which
// changes the dict is noticed. The dict's size is not capped: each route's
// read polls before each value (conversion_may_go_on).
class DictReader {
 public:
  explicit DictReader(PyObject* dict) : dict_(dict), size_(PyDict_Size(dict)), keys_(Ref::steal(PyDict_Keys(dict))) {}
  bool ok() const { return static_cast<bool>(keys_); }
  Py_ssize_t size() const { return size_; }
  PyObject* key(Py_ssize_t i) const { return PyList_GET_ITEM(keys_.get(), i); }
  // The value of key i (a new reference), or nullptr with an error when the
  // dict changed.
  Ref value(Py_ssize_t i) const {
    if (!still_same()) return Ref();
    PyObject* v = PyDict_GetItemWithError(dict_, key(i));
    if (v == nullptr) {
      if (!PyErr_Occurred()) raise_message(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return Ref();
    }
    return Ref::borrow(v);
  }
  // Checked after each conversion.
  bool still_same() const {
    if (PyDict_Size(dict_) != size_) {
      raise_message(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    return true;
  }

 private:
  PyObject* dict_;
  Py_ssize_t size_;
  Ref keys_;
};

struct Call {
  PyObject* pool_object;
  ExprId expr;
  std::string_view mode;  // a static text once checked
  std::optional<uint32_t> precision;
};

// The key of item i converted in the expression's pool.
std::optional<ExprId> binding_key(const Call& c, const DictReader& d, Py_ssize_t i) {
  auto k = extract_expr_of_pool(d.key(i), c.pool_object, "evaluate", "a binding key");
  if (!k) return std::nullopt;
  return k->id;
}

EvaluationRecord base_record(const Call& c) {
  EvaluationRecord r;
  r.requested_mode = c.mode;
  r.requested_precision_bits = c.precision;
  return r;
}

PyObject* failure(const Call& c, const EvalError& e) {
  EvaluationRecord r = base_record(c);
  r.status = "unsupported";
  r.backend = "none";
  r.reason = e.code();
  return wrap_evaluation_result(std::move(r));
}

PyObject* success(const Call& c, const char* backend, Ref value, std::optional<uint32_t> achieved, bool enclosure) {
  EvaluationRecord r = base_record(c);
  r.status = "ok";
  r.backend = backend;
  r.achieved_precision_bits = achieved;
  if (enclosure) r.enclosure = value;
  r.value = std::move(value);
  return wrap_evaluation_result(std::move(r));
}

PyObject* exact_route(const Call& c, const DictReader& d, ExprPool& pool) {
  // The exact values; the first value that does not convert ends them, and
  // the bindings are then not all exact (its error is dropped).
  ReadBindings<Rational> exact;
  exact.reserve(static_cast<std::size_t>(d.size()));
  bool all_exact = c.mode != "f64";  // mode "f64" goes to doubles whatever the values
  for (Py_ssize_t i = 0; all_exact && i < d.size(); ++i) {
    auto key = binding_key(c, d, i);
    if (!key) return nullptr;
    Ref v = d.value(i);
    if (!v) return nullptr;
    if (!conversion_may_go_on(conversion_work(v.get()))) return nullptr;
    // A float is never exact: skip building the refusal that is dropped.
    if (PyFloat_Check(v.get())) {
      all_exact = false;
      break;
    }
    PyResult<Rational> q = exact_binding_value(v.get());
    if (!d.still_same()) return nullptr;
    if (!q) {
      PyErr_Clear();
      all_exact = false;
      break;
    }
    exact.emplace_back(*key, std::move(*q));
  }
  if (c.mode == "exact" && !all_exact) return failure(c, EvalError::of(EvalErrorKind::FloatInExactMode));
  if (all_exact) {
    const ExprId e = c.expr;
    auto r = without_gil([&] {
      const evaluate::ExactBindings map = bindings_map<evaluate::ExactBindings>(exact);
      return evaluate::eval_exact(e, pool, map);
    });
    if (!r) return failure(c, r.error());
    PyResult<Ref> f = rational_to_py_fraction(r->num(), r->den());
    if (!f) return nullptr;
    return success(c, "exact_rational", std::move(*f), std::nullopt, false);
  }
  // Doubles, from the whole dict anew; Python's own error for a value that
  // is not a real number.
  ReadBindings<double> doubles;
  doubles.reserve(static_cast<std::size_t>(d.size()));
  for (Py_ssize_t i = 0; i < d.size(); ++i) {
    auto key = binding_key(c, d, i);
    if (!key) return nullptr;
    Ref v = d.value(i);
    if (!v) return nullptr;
    if (!conversion_may_go_on(conversion_work(v.get()))) return nullptr;
    const double x = PyFloat_AsDouble(v.get());
    if (x == -1.0 && PyErr_Occurred()) return nullptr;
    if (!d.still_same()) return nullptr;
    doubles.emplace_back(*key, x);
  }
  const ExprId e = c.expr;
  auto r = without_gil([&] {
    const evaluate::F64Bindings map = bindings_map<evaluate::F64Bindings>(doubles);
    return evaluate::eval_f64_finite(e, pool, map);
  });
  if (!r) return failure(c, r.error());
  return success(c, "interpreter_f64", Ref::steal(PyFloat_FromDouble(*r)), 53, false);
}

PyObject* complex_route(const Call& c, const DictReader& d, ExprPool& pool) {
  ReadBindings<complex_eval::Complex> values;
  values.reserve(static_cast<std::size_t>(d.size()));
  for (Py_ssize_t i = 0; i < d.size(); ++i) {
    auto key = binding_key(c, d, i);
    if (!key) return nullptr;
    Ref v = d.value(i);
    if (!v) return nullptr;
    if (!conversion_may_go_on(conversion_work(v.get()))) return nullptr;
    std::optional<complex_eval::Complex> z = extract_numeric_binding(v.get());
    if (!z) {
      const double x = PyFloat_AsDouble(v.get());
      if (!(x == -1.0 && PyErr_Occurred())) {
        z = complex_eval::Complex{x, 0.0};
      } else {
        PyErr_Clear();
        int overflow = 0;
        const long long n = PyLong_Check(v.get()) ? PyLong_AsLongLongAndOverflow(v.get(), &overflow) : -1;
        if (PyLong_Check(v.get()) && overflow == 0 && !PyErr_Occurred()) {
          z = complex_eval::Complex{static_cast<double>(n), 0.0};
        } else {
          PyErr_Clear();
          return raise_message(PyExc_TypeError, "complex bindings must be complex numbers (or real scalars in mode='complex')"),
                 nullptr;
        }
      }
    }
    if (!d.still_same()) return nullptr;
    values.emplace_back(*key, *z);
  }
  const ExprId e = c.expr;
  auto r = without_gil([&] {
    const complex_eval::Bindings map = bindings_map<complex_eval::Bindings>(values);
    return complex_eval::eval_complex(e, pool, map);
  });
  if (!r) return failure(c, r.error());
  return success(c, "interpreter_complex_f64", Ref::steal(PyComplex_FromDoubles(r->re, r->im)), 53, false);
}

PyObject* ball_route(const Call& c, const DictReader& d, ExprPool& pool, uint32_t prec) {
  ReadBindings<ArbBall> balls;
  balls.reserve(static_cast<std::size_t>(d.size()));
  for (Py_ssize_t i = 0; i < d.size(); ++i) {
    auto key = binding_key(c, d, i);
    if (!key) return nullptr;
    Ref v = d.value(i);
    if (!v) return nullptr;
    if (!conversion_may_go_on(conversion_work(v.get()))) return nullptr;
    if (!is_arb_ball(v.get())) return raise_message(PyExc_TypeError, "interval bindings must be ArbBall values"), nullptr;
    balls.emplace_back(*key, arb_ball_of(v.get()));
  }
  const ExprId e = c.expr;
  auto r = without_gil([&] {
    BallContext ctx;
    ctx.prec = prec;
    ctx.bindings = bindings_map<decltype(ctx.bindings)>(balls);
    return evaluate::eval_ball(e, pool, ctx);
  });
  if (!r) return failure(c, r.error());
  Ref ball = Ref::steal(wrap_arb_ball(std::move(*r)));
  if (!ball) return nullptr;
  return success(c, "mpfr_ball", std::move(ball), prec, true);
}

// Whether evaluating root with one symbol bound to a value of at most 64
// bits is small enough to run with the interpreter lock held (releasing
// and retaking it would cost more than the work): at most 32 nodes counted
// with repetition, only numbers, symbols, sums, products and powers with an
// integer exponent of at most 64 in size, and every exact value on the way
// at most 4096 bits long. The bound is (the bits of the leaves plus the
// number of nodes) times the product of the exponents: a sum of n terms is
// at most n bits longer than its terms together, a product no longer than
// its factors together, a k-th power k times its base. One pass, no
// recursion: it runs on every such call.
bool small_work(const ExprPool& pool, ExprId root) {
  constexpr uint64_t kMaxBits = 4096;
  constexpr int kMaxNodes = 32;
  ExprId stack[kMaxNodes];
  int top = 0, nodes = 0;
  uint64_t leaf_bits = 0, power = 1;
  stack[top++] = root;
  while (top > 0) {
    if (++nodes > kMaxNodes) return false;
    const ExprData& n = pool.node(stack[--top]);
    switch (n.kind()) {
      case Kind::Symbol: leaf_bits += 64; break;
      case Kind::Integer: leaf_bits += 64 * mpz_size(n.integer().get()); break;
      case Kind::Rational:
        leaf_bits += 64 * (mpz_size(n.rational().num_ptr()) + mpz_size(n.rational().den_ptr()));
        break;
      case Kind::Add:
      case Kind::Mul:
        for (ExprId c : n.args()) {
          if (top == kMaxNodes) return false;
          stack[top++] = c;
        }
        break;
      case Kind::Pow: {
        const ExprData& e = pool.node(n.exp());
        if (e.kind() != Kind::Integer || !e.integer().fits_i64()) return false;
        const int64_t k = e.integer().to_i64();
        if (k < -64 || k > 64) return false;
        power *= static_cast<uint64_t>(k < 0 ? -k : (k == 0 ? 1 : k));
        if (power > kMaxBits) return false;
        if (top == kMaxNodes) return false;
        stack[top++] = n.base();
        break;
      }
      default: return false;
    }
    if (leaf_bits > kMaxBits) return false;
  }
  return (leaf_bits + static_cast<uint64_t>(nodes)) * power <= kMaxBits;
}

// Runs work with the interpreter lock released unless it is small.
template <class F>
decltype(auto) without_gil_unless_small(bool small, F&& work) {
  if (small) return std::forward<F>(work)();
  return without_gil(std::forward<F>(work));
}

// The calling thread's map of its kind, emptied (its table is kept, so a
// call allocates none). The evaluators run no Python code, so no other call
// on this thread can use it meanwhile.
template <class Map>
Map& emptied_thread_map() {
  thread_local Map map;
  map.clear();
  return map;
}

// The common call evaluate(expr, {symbol: number}) in mode "auto": a dict of
// one item whose key is an Expr of the expression's pool and whose value is
// a float or an int of 64 bits (exact types, whose reading runs no Python
// code, so the dict cannot change meanwhile). Reads the item once, without
// the key lists and lookups of the general path, and answers what the
// general path answers for it. Nothing when the call is of another form.
std::optional<PyObject*> one_binding_route(const Call& c, PyObject* bindings, ExprPool& pool) {
  if (PyDict_GET_SIZE(bindings) != 1) return std::nullopt;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if (!PyDict_Next(bindings, &pos, &key, &value)) return std::nullopt;
  if (!is_expr_object(key) || PyExpr::cast(key)->borrow < 0) return std::nullopt;
  const ExprHandle& k = PyExpr::value_of(key);
  if (k.pool != c.pool_object) return std::nullopt;
  const ExprId e = c.expr;
  if (PyFloat_CheckExact(value)) {
    evaluate::F64Bindings& doubles = emptied_thread_map<evaluate::F64Bindings>();
    doubles.insert_or_assign(k.id, PyFloat_AS_DOUBLE(value));
    const bool small = small_work(pool, e);
    auto r = without_gil_unless_small(small, [&] { return evaluate::eval_f64_finite(e, pool, doubles); });
    if (!r) return failure(c, r.error());
    return success(c, "interpreter_f64", Ref::steal(PyFloat_FromDouble(*r)), 53, false);
  }
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0) return std::nullopt;
    evaluate::ExactBindings& exact = emptied_thread_map<evaluate::ExactBindings>();
    exact.insert_or_assign(k.id, Rational(static_cast<long>(v), 1));
    const bool small = small_work(pool, e);
    auto r = without_gil_unless_small(small, [&] { return evaluate::eval_exact(e, pool, exact); });
    if (!r) return failure(c, r.error());
    PyResult<Ref> f = rational_to_py_fraction(r->num(), r->den());
    if (!f) return nullptr;
    return success(c, "exact_rational", std::move(*f), std::nullopt, false);
  }
  return std::nullopt;
}

constexpr Param kParams[] = {
    {"expr", true}, {"bindings", true}, {"mode", false, true, false}, {"precision_bits", false, true, true}};
constexpr ArgSpec kArgs{"evaluate()", kParams};

PyObject* evaluate_matched(const Args& a);

// Called with the vectorcall convention: evaluate(expr, bindings) is matched
// here without building an argument tuple; every other form goes through
// extract_arguments.
PyObject* py_evaluate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args a;
  if (nargs == 2 && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) {
    // What extract_arguments matches for evaluate(expr, bindings).
    a.slot[0] = args[0];
    a.slot[1] = args[1];
    return evaluate_matched(a);
  }
  std::optional<PackedArguments> packed = pack_arguments(args, nargs, kwnames);
  if (!packed) return nullptr;
  if (!extract_arguments(kArgs, packed->args.get(), packed->kwargs.get(), a)) return nullptr;
  return evaluate_matched(a);
}

PyObject* evaluate_matched(const Args& a) {
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  PyObject* bindings = a[1];
  if (!PyDict_Check(bindings)) return downcast_error(bindings, "PyDict"), argument_error("bindings"), nullptr;
  Call c{expr->pool.get(), expr->id, "auto", std::nullopt};
  if (a[2] != nullptr) {
    auto m = extract_str(a[2], "mode");
    if (!m) return nullptr;
    c.mode = *m;
  }
  if (a[3] != nullptr) {
    PyResult<std::optional<uint32_t>> bits = extract_u32_or_overflow(a[3]);
    if (!bits) return argument_error("precision_bits"), nullptr;
    if (!*bits) {
      return raise_message(PyExc_OverflowError, fmt::format("argument 'precision_bits': {} is not an integer from 0 to "
                                                        "4294967295",
                                                        str_or(a[3], "?"))),
             nullptr;
    }
    c.precision = **bits;
  }

  // The mode as one of the static names (the result keeps it).
  static constexpr std::string_view kModes[] = {"auto", "exact", "f64", "complex", "interval"};
  const auto known = std::find(std::begin(kModes), std::end(kModes), c.mode);
  if (known == std::end(kModes)) {
    return raise_message(PyExc_ValueError, "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"), nullptr;
  }
  c.mode = *known;
  if (c.precision && !check_precision_bits(*c.precision)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(c.pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, c.expr)) return nullptr;

  if (c.mode == "auto" && !c.precision) {
    if (std::optional<PyObject*> r = one_binding_route(c, bindings, pool)) return *r;
  }

  DictReader d(bindings);
  if (!d.ok()) return nullptr;
  // Whether a value passes `test`, over a list of the values: no key is
  // hashed again (a million Expr keys take a good part of a second).
  Ref values = Ref::steal(PyDict_Values(bindings));
  if (!values) return nullptr;
  auto any = [&](auto&& test) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.get()); ++i) {
      if (test(PyList_GET_ITEM(values.get(), i))) return true;
    }
    return false;
  };
  if (c.mode == "interval") return ball_route(c, d, pool, c.precision.value_or(128));
  if (c.mode == "complex") return complex_route(c, d, pool);
  if (c.mode == "exact" || c.mode == "f64") return exact_route(c, d, pool);
  // auto
  if (c.precision) return ball_route(c, d, pool, *c.precision);
  if (any([](PyObject* v) { return is_arb_ball(v); })) return ball_route(c, d, pool, 128);
  if (any([](PyObject* v) { return extract_numeric_binding(v).has_value(); })) return complex_route(c, d, pool);
  return exact_route(c, d, pool);
}

}  // namespace

TESSARYN_PY_FUNCTION(evaluate, py_evaluate,
                     "evaluate(expr, bindings, *, mode=\"auto\", precision_bits=None)\n--\n\n"
                     "The value of `expr` with the symbols of the dict `bindings` replaced by numbers, as an "
                     "EvaluationResult. Modes: \"exact\" (rationals; int and Fraction bindings), \"f64\" "
                     "(doubles), \"complex\" (complex doubles on principal branches), \"interval\" (balls at "
                     "precision_bits, 128 by default; ArbBall bindings), and \"auto\", which picks balls when "
                     "precision_bits is given or a binding is an ArbBall, complex when a binding is complex, "
                     "else exact when every binding is exact and doubles otherwise. A value that the chosen "
                     "model cannot compute is reported in the result (status \"unsupported\" and the E-EVAL "
                     "code in reason), not raised.\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> r = tessaryn.evaluate(x**2 + 1, {x: 3})\n"
                     "    >>> print(r.status, r.value, r.backend)\n"
                     "    ok 10 exact_rational\n"
                     "    >>> print(tessaryn.evaluate(x**2 + 1, {x: 0.5}).value)\n"
                     "    1.25\n");

}  // namespace tessaryn::lib

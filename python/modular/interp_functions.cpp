// sparse_interp_univariate, sparse_interp and gcd_sparse.
//
// The interpolations call the Python black box for every point, so they
// keep the interpreter lock while they sample; the univariate one releases
// it for the work after its last call (Berlekamp–Massey, the roots, the
// logarithms, the solve), which touches no Python object. The oracle keeps
// the first Python error (a raising callable, a result that is not an
// integer in 0 .. 2^64 - 1) and answers 0 without calling Python again; the
// body raises that error after the core has returned, whatever the core
// answered. gcd_sparse calls no Python and runs without the lock. A budget
// stop is the core's Stopped error, raised as the refusal it carries.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "modular/modular_classes.h"

namespace tessaryn::lib {

namespace {

// The first Python error of an oracle, kept until the body raises it.
class ErrorSlot {
 public:
  bool pending() const noexcept { return type_.get() != nullptr; }
  void store() {
    if (pending()) {
      PyErr_Clear();
      return;
    }
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    type_ = Ref::steal(t);
    value_ = Ref::steal(v);
    tb_ = Ref::steal(tb);
  }
  PyErrSet raise() {
    PyErr_Restore(type_.release(), value_.release(), tb_.release());
    return PyErrSet{};
  }

 private:
  Ref type_, value_, tb_;
};

// Calls `fn` with the new reference `arg` (consumed; nullptr when building it
// failed) and reads the result as an unsigned 64-bit integer: an int or an
// object with __index__, negative or too large values failing with Python's
// OverflowError. A failure goes to the slot and answers 0.
uint64_t call_oracle(PyObject* fn, PyObject* arg, ErrorSlot& slot) {
  if (arg == nullptr) {
    slot.store();
    return 0;
  }
  Ref result = Ref::steal(PyObject_CallOneArg(fn, arg));
  Py_DECREF(arg);
  if (result) result = Ref::steal(PyNumber_Index(result.get()));
  if (!result) {
    slot.store();
    return 0;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(result.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    slot.store();
    return 0;
  }
  return static_cast<uint64_t>(v);
}

// The black box of the multivariate interpolation: eval(point) with the
// point as a new list of ints; 0 without calling Python once the slot holds
// an error.
uint64_t call_python_oracle_point(ErrorSlot& slot, PyObject* fn, std::span<const uint64_t> point) {
  if (slot.pending()) return 0;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(point.size()));
  if (list != nullptr) {
    for (std::size_t k = 0; k < point.size(); ++k) {
      PyObject* v = PyLong_FromUnsignedLongLong(point[k]);
      if (v == nullptr) {
        Py_DECREF(list);
        list = nullptr;
        break;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), v);
    }
  }
  return call_oracle(fn, list, slot);
}

// The black box of the univariate interpolation: eval(x) with one int.
uint64_t call_python_oracle_scalar(ErrorSlot& slot, PyObject* fn, uint64_t x) {
  if (slot.pending()) return 0;
  return call_oracle(fn, PyLong_FromUnsignedLongLong(x), slot);
}

std::optional<uint32_t> u32_argument(PyObject* obj, const char* name) {
  auto v = extract_u64(obj, name);
  if (!v) return std::nullopt;
  if (*v > UINT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "out of range integral type conversion attempted");
    argument_error(name);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*v);
}

bool callable_argument(PyObject* obj, const char* name) {
  if (PyCallable_Check(obj)) return true;
  PyErr_Format(PyExc_TypeError, "'%s' object is not callable", python_type_name(obj).c_str());
  argument_error(name);
  return false;
}

constexpr Param kUniParams[] = {{"eval", true}, {"term_bound", true}, {"prime", true}};
constexpr ArgSpec kUniArgs{"sparse_interp_univariate()", kUniParams};

PyObject* py_sparse_interp_univariate(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kUniArgs, args, kwargs, a)) return nullptr;
  PyObject* fn = a[0];
  if (!callable_argument(fn, "eval")) return nullptr;
  auto t = extract_u64(a[1], "term_bound");
  if (!t) return nullptr;
  auto p = extract_u64(a[2], "prime");
  if (!p) return nullptr;
  ErrorSlot slot;
  interp::UnivariateOracle oracle = [&](uint64_t x) { return call_python_oracle_scalar(slot, fn, x); };
  // The samples are taken with the lock held; the rest runs without it.
  auto r = interp::sparse_interp_univariate(oracle, *t, *p,
                                            [](const std::function<void()>& work) { without_gil(work); });
  if (slot.pending()) return slot.raise(), nullptr;
  if (!r) return raise_core_error(Exc::SparseInterpError, r.error()), nullptr;
  return list_from(*r, [&](const auto& item) {
    return Py_BuildValue("(KI)", static_cast<unsigned long long>(item.first), item.second);
  });
}

constexpr Param kInterpParams[] = {{"eval", true},  {"vars", true},  {"term_bound", true},
                                   {"degree_bound", true}, {"prime", true}, {"seed"}};
constexpr ArgSpec kInterpArgs{"sparse_interp()", kInterpParams};

PyObject* py_sparse_interp(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kInterpArgs, args, kwargs, a)) return nullptr;
  PyObject* fn = a[0];
  if (!callable_argument(fn, "eval")) return nullptr;
  auto items = expr_items_argument(a[1], "vars");
  if (!items) return nullptr;
  auto t = extract_u64(a[2], "term_bound");
  if (!t) return nullptr;
  auto d = u32_argument(a[3], "degree_bound");
  if (!d) return nullptr;
  auto p = extract_u64(a[4], "prime");
  if (!p) return nullptr;
  uint64_t seed = 0;
  if (a[5] != nullptr) {
    auto s = extract_u64(a[5], "seed");
    if (!s) return nullptr;
    seed = *s;
  }
  PoolCheck check("sparse_interp");
  std::vector<ExprId> vars = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  ErrorSlot slot;
  interp::Oracle oracle = [&](std::span<const uint64_t> point) { return call_python_oracle_point(slot, fn, point); };
  auto r = interp::sparse_interp(oracle, std::move(vars), *t, *d, *p, seed);
  if (slot.pending()) return slot.raise(), nullptr;
  if (!r) return raise_core_error(Exc::SparseInterpError, r.error()), nullptr;
  return wrap_multipoly_fp(nullptr, std::move(*r));
}

constexpr Param kGcdParams[] = {{"f", true}, {"g", true}, {"term_bound", true}, {"degree_bound", true}, {"seed"}};
constexpr ArgSpec kGcdArgs{"gcd_sparse()", kGcdParams};

PyObject* py_gcd_sparse(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGcdArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kMultiPolyClass)) return argument_error("f"), nullptr;
  if (!check_instance(a[1], kMultiPolyClass)) return argument_error("g"), nullptr;
  auto t = extract_u64(a[2], "term_bound");
  if (!t) return nullptr;
  auto d = u32_argument(a[3], "degree_bound");
  if (!d) return nullptr;
  uint64_t seed = 0;
  if (a[4] != nullptr) {
    auto s = extract_u64(a[4], "seed");
    if (!s) return nullptr;
    seed = *s;
  }
  const MultiPolyValue& f = PyMultiPoly::value_of(a[0]);
  const MultiPolyValue& g = PyMultiPoly::value_of(a[1]);
  if (!check_same_pool("gcd_sparse", {{"f.pool", f.pool}, {"g.pool", g.pool}})) return nullptr;
  // No Python call inside (the black box is the polynomials' own images):
  // the work runs without the lock.
  auto r = without_gil([&] { return interp::gcd_sparse(f.p, g.p, *t, *d, seed); });
  if (!r) return raise_core_error(Exc::SparseGcdError, r.error()), nullptr;
  return wrap_multipoly(f.pool != nullptr ? f.pool : g.pool, std::move(*r));
}

}  // namespace

TESSARYN_PY_FUNCTION(sparse_interp_univariate, py_sparse_interp_univariate,
                     "sparse_interp_univariate(eval, term_bound, prime)\n--\n\n"
                     "The (coefficient, exponent) pairs of a polynomial over GF(prime) with at most term_bound "
                     "terms, from exactly 2*term_bound calls eval(x) (one int each, the value mod prime "
                     "expected) at the powers of a primitive root; prime must exceed 2*term_bound.");
TESSARYN_PY_FUNCTION(sparse_interp, py_sparse_interp,
                     "sparse_interp(eval, vars, term_bound, degree_bound, prime, seed=0)\n--\n\n"
                     "The MultiPolyFp over `vars` modulo `prime` of a black box eval(point) (a list of ints, one "
                     "per variable, returning an int, the value mod prime) with at most term_bound terms and "
                     "degree at most degree_bound in each variable (Zippel's method); prime must exceed "
                     "2*term_bound and should exceed degree_bound. Another seed recovers from an occasional "
                     "singular Vandermonde system.");
TESSARYN_PY_FUNCTION(gcd_sparse, py_gcd_sparse,
                     "gcd_sparse(f, g, term_bound, degree_bound, seed=0)\n--\n\n"
                     "The primitive gcd (lex-leading coefficient positive) of two MultiPolys over the same "
                     "variable list by sparse modular interpolation: term_bound bounds the terms of each "
                     "coefficient in the first variable, degree_bound the degree in each later one. Every "
                     "answer is checked by trial division.");

}  // namespace tessaryn::lib

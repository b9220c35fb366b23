// asymptotics_from_recurrence and its result RecurrenceAsymptotics: the
// growth of a P-recursive sequence by Poincaré–Perron, what is derived kept
// apart from the fitted connection constant.
#include <fmt/format.h>

#include "expr/args.h"
#include "fps/asymptotic_report_class.h"
#include "holonomic/asymptotics.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "simplify/engine.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {
namespace {

using asymptotics::RecurrenceAsymptotics;

// Computes the growth law u(n) ~ C·ρⁿ·n^α of a sequence from its recurrence and gives Python an
// object to read it from. py_asymptotics turns the coefficients into ids in the pool of `n` and
// the terms into rationals, runs the core without the lock, and stores the outcome with exact
// nodes for ρ and α where they exist. Getters, methods and repr only read that stored outcome, and
// show None where a value is absent. The object keeps its pool beside the ids, because they have
// no meaning without it.
struct AsymValue : PoolHold {
  RecurrenceAsymptotics r;
  // Empty after construction; py_asymptotics fills them once the object exists, and they stay
  // empty when the core found no exact rational value.
  std::optional<ExprId> rho_exact, alpha_exact;
  AsymValue(PyObject* pool_object, RecurrenceAsymptotics v) noexcept : PoolHold(pool_object), r(std::move(v)) {}
};
using PyAsym = Instance<AsymValue>;
// The instance type carries no thread tie, unlike that of Fps.
constinit ClassSpec kAsymClass = {
    "RecurrenceAsymptotics", nullptr,
    "Asymptotics of a P-recursive sequence, read off its recurrence.\n\n"
    "What follows from the recurrence (the characteristic roots, the Poincaré–Perron verdict, the growth rate rho and "
    "the polynomial exponent alpha of u(n) ~ C*rho**n*n**alpha, the singular indices) is derived; the connection "
    "constant C depends on the initial terms and is only ever fitted, with a convergence test. Degenerate cases are "
    "reported through `verdict`, not refused. `report()` gives the common AsymptoticReport.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyAsym), nullptr};

// Callers run check_instance on `self` first, as nothing is checked here. No borrow is taken: the
// value is written only in py_asymptotics, before the object is handed out.
const AsymValue& held(PyObject* self) { return PyAsym::value_of(self); }

// None keeps a missing value apart from a real 0.0, which matters for an exponent that is exactly
// zero.
PyObject* opt_float(const std::optional<double>& v) {
  if (!v) Py_RETURN_NONE;
  return PyFloat_FromDouble(*v);
}
// The id must belong to `pool`, so callers pass the pool stored in the same AsymValue.
PyObject* opt_expr(PyObject* pool, const std::optional<ExprId>& v) {
  if (!v) Py_RETURN_NONE;
  return wrap_expr(pool, *v);
}
// True for every status but NoFit, so a constant that failed its convergence test is still shown.
// Whether it converged is a separate question, answered by connection_constant_converged.
bool fitted(const RecurrenceAsymptotics& r) { return r.fit.status != asymptotics::ConnectionFit::Status::NoFit; }

// BODY has to return on each path, as nothing follows it. Its commas must sit inside parentheses,
// or the preprocessor would take them as further macro arguments. The `(void)r` quiets the
// unused-variable warning in getters that read only `v`, such as get_rho_exact.
#define TSR_ASYM_GETTER(NAME, BODY)                      \
  PyObject* NAME(PyObject* self, void*) {                \
    if (!check_instance(self, kAsymClass)) return nullptr; \
    const AsymValue& v = held(self);                     \
    const RecurrenceAsymptotics& r = v.r;                \
    (void)r;                                             \
    BODY                                                 \
  }

// Where None is one arm of a ?: expression, the getters use `(Py_INCREF(Py_None), Py_None)`, since
// Py_RETURN_NONE is a statement and cannot stand there. get_follows has three outcomes: None when
// the terms were not examined, else True or False.
TSR_ASYM_GETTER(get_order, return PyLong_FromUnsignedLongLong(r.order);)
TSR_ASYM_GETTER(get_degree, return PyLong_FromUnsignedLongLong(r.coefficient_degree);)
TSR_ASYM_GETTER(get_verdict, return str_from_utf8_lossy(asymptotics::verdict_word(r.verdict));)
TSR_ASYM_GETTER(get_reason, return str_from_utf8_lossy(asymptotics::verdict_message(r.verdict));)
TSR_ASYM_GETTER(get_rho, return opt_float(r.growth_rate);)
TSR_ASYM_GETTER(get_rho_exact, return opt_expr(v.pool, v.rho_exact);)
TSR_ASYM_GETTER(get_alpha, return opt_float(r.polynomial_exponent);)
TSR_ASYM_GETTER(get_alpha_exact, return opt_expr(v.pool, v.alpha_exact);)
TSR_ASYM_GETTER(get_c, return fitted(r) ? PyFloat_FromDouble(r.fit.constant) : (Py_INCREF(Py_None), Py_None);)
TSR_ASYM_GETTER(get_converged,
                return PyBool_FromLong(r.fit.status == asymptotics::ConnectionFit::Status::Converged ? 1 : 0);)
TSR_ASYM_GETTER(get_drift, return fitted(r) ? PyFloat_FromDouble(r.fit.drift) : (Py_INCREF(Py_None), Py_None);)
TSR_ASYM_GETTER(get_fitted_at,
                return fitted(r) ? PyLong_FromLongLong(r.fit.fitted_at) : (Py_INCREF(Py_None), Py_None);)
TSR_ASYM_GETTER(get_follows, if (!r.follows_dominant_root) Py_RETURN_NONE;
                return PyBool_FromLong(*r.follows_dominant_root ? 1 : 0);)
TSR_ASYM_GETTER(get_leading, return opt_expr(v.pool, r.leading_term);)
TSR_ASYM_GETTER(get_complete, return PyBool_FromLong(r.singular_indices_complete ? 1 : 0);)
TSR_ASYM_GETTER(get_max_err, return opt_float(fps::max_relative_error(r.verification));)

PyObject* roots_list(const RecurrenceAsymptotics& r) {
  // The format `K` reads exactly an unsigned long long from the variable arguments, hence the
  // cast. A double root at 2 appears as (2.0, 0.0, 2.0, 2).
  return list_from(r.roots, [](const auto& x) {
    return Py_BuildValue("(dddK)", x.re, x.im, x.modulus, static_cast<unsigned long long>(x.multiplicity));
  });
}
PyObject* singular_list(const RecurrenceAsymptotics& r) {
  return list_from(r.singular_indices, [&](const auto& item) { return PyLong_FromLongLong(item); });
}

// Builds a new list on each call, so a caller can change what it gets without affecting the stored
// result.
PyObject* m_roots(PyObject* self, PyObject*) {
  if (!check_instance(self, kAsymClass)) return nullptr;
  return roots_list(held(self).r);
}
PyObject* m_singular(PyObject* self, PyObject*) {
  if (!check_instance(self, kAsymClass)) return nullptr;
  return singular_list(held(self).r);
}

// Takes over the reference `v` whether or not the insert works: PyDict_SetItemString adds its own
// reference, so this one has to be dropped. A null `v` means that making the value failed with its
// exception already set, which lets callers nest the making and the storing in one expression.
bool put(PyObject* d, const char* key, PyObject* v) {
  if (!v) return false;
  const int rc = PyDict_SetItemString(d, key, v);
  Py_DECREF(v);
  return rc == 0;
}

// Returns nested dicts: `derived` for what follows from the recurrence, `fitted` for what was
// estimated from the terms, and beside them the two results of the numeric checks.
PyObject* m_evidence(PyObject* self, PyObject*) {
  if (!check_instance(self, kAsymClass)) return nullptr;
  const RecurrenceAsymptotics& r = held(self).r;
  Ref derived = Ref::steal(PyDict_New());
  Ref fit = Ref::steal(PyDict_New());
  Ref out = Ref::steal(PyDict_New());
  // Tested together after all three are made; if one failed, the Ref holders free the others on
  // return.
  if (!derived || !fit || !out) return nullptr;
  auto none = [] { Py_RETURN_NONE; };
  const bool f = fitted(r);
  // The || chain stops at the first failure, so no further value is made while an exception is
  // pending. `refit_at` is given here but has no getter of its own. `converged` is plain False
  // when nothing was fitted, while its neighbours are None.
  if (!put(derived.get(), "order", PyLong_FromUnsignedLongLong(r.order)) ||
      !put(derived.get(), "verdict", str_from_utf8_lossy(asymptotics::verdict_word(r.verdict))) ||
      !put(derived.get(), "growth_rate", opt_float(r.growth_rate)) ||
      !put(derived.get(), "polynomial_exponent", opt_float(r.polynomial_exponent)) ||
      !put(derived.get(), "roots", roots_list(r)) || !put(derived.get(), "singular_indices", singular_list(r)) ||
      !put(fit.get(), "connection_constant", f ? PyFloat_FromDouble(r.fit.constant) : none()) ||
      !put(fit.get(), "converged",
           PyBool_FromLong(r.fit.status == asymptotics::ConnectionFit::Status::Converged ? 1 : 0)) ||
      !put(fit.get(), "relative_drift", f ? PyFloat_FromDouble(r.fit.drift) : none()) ||
      !put(fit.get(), "fitted_at", f ? PyLong_FromLongLong(r.fit.fitted_at) : none()) ||
      !put(fit.get(), "refit_at", f ? PyLong_FromLongLong(r.fit.refit_at) : none()))
    return nullptr;
  // Not done with put, because the Ref holders still own `derived` and `fit` and drop their
  // references at the end of the function.
  if (PyDict_SetItemString(out.get(), "derived", derived.get()) != 0 ||
      PyDict_SetItemString(out.get(), "fitted", fit.get()) != 0)
    return nullptr;
  PyObject* follows = r.follows_dominant_root ? PyBool_FromLong(*r.follows_dominant_root ? 1 : 0) : none();
  if (!put(out.get(), "follows_dominant_root", follows) ||
      !put(out.get(), "max_relative_error", opt_float(fps::max_relative_error(r.verification))))
    return nullptr;
  return out.release();
}

PyObject* m_report(PyObject* self, PyObject*) {
  if (!check_instance(self, kAsymClass)) return nullptr;
  const AsymValue& v = held(self);
  // Each call converts the stored result anew. The pool goes along because the ids in the report
  // belong to it.
  return wrap_asymptotic_report(v.pool, recurrence_asymptotics::to_report(v.r));
}

std::string shortest(double x) { return fps::shortest_double(x); }

PyObject* asym_repr(PyObject* self) {
  if (!check_instance(self, kAsymClass)) return nullptr;
  const RecurrenceAsymptotics& r = held(self).r;
  const std::string word(asymptotics::verdict_word(r.verdict));
  // Without a growth rate there is no law for an exponent or a constant to belong to, so the short
  // form leaves them out.
  if (!r.growth_rate) return str_from_utf8_lossy(fmt::format("RecurrenceAsymptotics(verdict=\"{}\", no growth law)", word));
  // The exponent and the constant can each be missing while the rate is known, so each falls back
  // to the text None separately.
  return str_from_utf8_lossy(fmt::format("RecurrenceAsymptotics(verdict=\"{}\", growth_rate={}, polynomial_exponent={}, "
                          "connection_constant={} [fitted])",
                          word, shortest(*r.growth_rate),
                          r.polynomial_exponent ? shortest(*r.polynomial_exponent) : "None",
                          fitted(r) ? shortest(r.fit.constant) : "None"));
}

// The null setters make these attributes read-only in Python. Several C names differ from the
// published ones: get_rho serves growth_rate and get_alpha serves polynomial_exponent.
const PyGetSetDef kAsymGetters[] = {
    {"order", getter_fn<&get_order>(), nullptr, "The recurrence order J.", nullptr},
    {"coefficient_degree", getter_fn<&get_degree>(), nullptr, "D, the largest coefficient degree.", nullptr},
    {"verdict", getter_fn<&get_verdict>(), nullptr, "One of the five verdict words.", nullptr},
    {"verdict_reason", getter_fn<&get_reason>(), nullptr, "What the verdict means.", nullptr},
    {"growth_rate", getter_fn<&get_rho>(), nullptr, "rho, or None without a single growth law.", nullptr},
    {"growth_rate_exact", getter_fn<&get_rho_exact>(), nullptr, "rho as an exact rational, when it is one.", nullptr},
    {"polynomial_exponent", getter_fn<&get_alpha>(), nullptr, "alpha in u(n) ~ C*rho**n*n**alpha.", nullptr},
    {"polynomial_exponent_exact", getter_fn<&get_alpha_exact>(), nullptr, "alpha exactly, when rho is rational.",
     nullptr},
    {"connection_constant", getter_fn<&get_c>(), nullptr, "C, fitted, never derived; None when not fitted.", nullptr},
    {"connection_constant_converged", getter_fn<&get_converged>(), nullptr,
     "Whether C agreed with a second extrapolation.", nullptr},
    {"connection_constant_drift", getter_fn<&get_drift>(), nullptr, "The relative move between the two fits.",
     nullptr},
    {"connection_constant_fitted_at", getter_fn<&get_fitted_at>(), nullptr, "The largest index C was fitted at.",
     nullptr},
    {"follows_dominant_root", getter_fn<&get_follows>(), nullptr,
     "Whether the terms follow the dominant root; None when not examined.", nullptr},
    {"leading_term", getter_fn<&get_leading>(), nullptr, "C*rho**n*n**alpha when every check passed.", nullptr},
    {"singular_indices_complete", getter_fn<&get_complete>(), nullptr,
     "Whether the integer zeros of the leading coefficient were enumerated exhaustively.", nullptr},
    {"max_relative_error", getter_fn<&get_max_err>(), nullptr, "The worst relative error of the numeric check.",
     nullptr},
};
const PyMethodDef kAsymMethods[] = {
    method_def<&m_roots>("roots", "roots($self)\n--\n\n(re, im, modulus, multiplicity) per root, modulus-descending."),
    method_def<&m_singular>("singular_indices",
                            "singular_indices($self)\n--\n\nThe integers n >= start where the leading coefficient "
                            "vanishes."),
    method_def<&m_evidence>("evidence", "evidence($self)\n--\n\nThe derived and fitted parts as a dict."),
    method_def<&m_report>("report", "report($self)\n--\n\nThe AsymptoticReport (method \"poincare-perron\")."),
};
const PyType_Slot kAsymSlots[] = {{Py_tp_repr, slot<&asym_repr>()}};
ItemTable kAsymItems{kAsymMethods, kAsymGetters, {}, kAsymSlots};

// The third flag marks a keyword-only parameter, matching the `*` before `terms` in the published
// signature.
constexpr Param kParams[] = {{"coeffs", true}, {"n", true}, {"terms", false, true}, {"start", false, true}};
constexpr ArgSpec kArgs{"asymptotics_from_recurrence()", kParams};

// str and bytes pass PySequence_Check, so without this test a text such as "123" would be taken
// apart character by character.
bool is_text(PyObject* o) { return PyUnicode_Check(o) || PyBytes_Check(o); }

PyObject* py_asymptotics(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kArgs, args, kwargs, a)) return nullptr;
  // Sets and generators are refused as well, because the loop below needs a length and access by
  // index.
  if (is_text(a[0]) || !PySequence_Check(a[0])) {
    PyErr_Format(PyExc_TypeError, "expected a sequence, got %s", Py_TYPE(a[0])->tp_name);
    return argument_error("coeffs"), nullptr;
  }
  auto n = expr_argument(a[1], "n");
  if (!n) return nullptr;
  if (a[2] && (is_text(a[2]) || !PySequence_Check(a[2]))) {
    PyErr_Format(PyExc_TypeError, "expected a sequence, got %s", Py_TYPE(a[2])->tp_name);
    return argument_error("terms"), nullptr;
  }
  int64_t start = 0;
  if (a[3]) {
    int overflow = 0;
    // On a value out of range this call sets `overflow` and raises nothing, so 2**63 reaches the
    // TypeError below with overflow = 1. An object that is not an int skips the call and is caught
    // by the same test. A bool is an int in Python, so True reads as 1.
    const long long v = PyLong_Check(a[3]) ? PyLong_AsLongLongAndOverflow(a[3], &overflow) : 0;
    if (!PyLong_Check(a[3]) || overflow != 0) {
      PyErr_SetString(PyExc_TypeError, "expected an int in the signed 64-bit range");
      return argument_error("start"), nullptr;
    }
    start = v;
  }
  // The pool of `n` is the one that counts: new nodes are built in it, and Expr coefficients must
  // come from it. The pointer is not an extra reference; `n` keeps the pool alive until the
  // function returns.
  PyObject* pool_object = n->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = n->core();
  // The order and the coefficients' degrees are not capped: the reads poll
  // per coefficient and per term (conversion_may_go_on).
  std::vector<ExprId> coeffs;
  // The length is read once. If the sequence shrinks while it is being read, the item lookup fails
  // and the call ends with that error.
  const Py_ssize_t len = PySequence_Size(a[0]);
  if (len < 0) return nullptr;
  for (Py_ssize_t i = 0; i < len; ++i) {
    if (!conversion_may_go_on()) return nullptr;
    Ref item = Ref::steal(PySequence_GetItem(a[0], i));
    if (!item) return nullptr;
    // An Expr coefficient is taken as it stands, while one given as a list is built and simplified
    // further down.
    if (is_expr_object(item.get())) {
      auto ref = extract_ref(item.get());
      if (!ref) return nullptr;
      // An id from another pool would silently name a different expression in this one.
      if (ref->pool.get() != pool_object) {
        raise_pool_mismatch();
        return nullptr;
      }
      coeffs.push_back(ref->id);
      continue;
    }
    if (is_text(item.get()) || !PySequence_Check(item.get())) {
      // The item is turned into text first because `%U` expects a str object. That step runs the
      // item's own code and can fail, in which case its exception is the one reported.
      Ref s = Ref::steal(PyObject_Str(item.get()));
      if (!s) return nullptr;
      PyErr_Format(PyExc_TypeError,
                   "coeffs[%zd] must be an tessaryn Expr or a sequence of integers (ascending coefficients of a "
                   "polynomial in n), got %U",
                   i, s.get());
      return nullptr;
    }
    const Py_ssize_t m = PySequence_Size(item.get());
    if (m < 0) return nullptr;
    std::vector<ExprId> parts;
    for (Py_ssize_t j = 0; j < m; ++j) {
      Ref c = Ref::steal(PySequence_GetItem(item.get(), j));
      if (!c) return nullptr;
      if (!conversion_may_go_on(conversion_work(c.get()))) return nullptr;
      // Tested before the integer conversion so that the message can explain why a float is
      // refused and name both indices.
      if (PyFloat_Check(c.get())) {
        PyErr_SetString(PyExc_TypeError,
                        fmt::format("coeffs[{}][{}] is a float; a recurrence coefficient must be an exact integer — the "
                                    "characteristic polynomial is computed in exact arithmetic and a rounded "
                                    "coefficient describes a different recurrence",
                                    i, j)
                            .c_str());
        return nullptr;
      }
      auto z = index_to_big_int(c.get());
      if (!z) return nullptr;
      // Zeros add no term, but `j` still advances, so the powers stay right: [0, 0, 3] gives the
      // single part 3·n².
      if (z->sign() == 0) continue;
      const ExprId cz = pool.integer(*z);
      // Position j is the power of `n`, with the constant first as a bare integer: [1, 2] gives
      // the parts 1 and 2·n.
      parts.push_back(j == 0 ? cz : pool.mul({cz, pool.pow(n->id, pool.integer_i64(j))}));
    }
    // An empty or all-zero list still needs its entry, because the position in `coeffs` is the
    // shift in u(n+i). The recurrence u(n+2) = u(n) is [[-1], [0], [1]]; dropping the middle entry
    // would turn it into u(n+1) = u(n).
    if (parts.empty()) {
      coeffs.push_back(pool.integer_i64(0));
      continue;
    }
    // A single part is used directly, with no sum around it. `parts` is moved from in the other
    // case and must not be read afterwards. Simplifying can hit the budget, and that refusal ends
    // the whole call.
    const std::expected<ExprId, budget::BudgetError> coefficient =
        rules::simplified_or_stop(parts.size() == 1 ? parts[0] : pool.add(std::move(parts)), pool);
    if (!coefficient) return raise_budget_stop(coefficient.error()), nullptr;
    coeffs.push_back(*coefficient);
  }
  // Done once all coefficients are known, so those built from lists are checked along with those
  // passed as Expr, and before the core starts work on them.
  if (!check_depth(pool, n->id)) return nullptr;
  for (ExprId c : coeffs)
    if (!check_depth(pool, c)) return nullptr;
  // An omitted `terms` stays an empty optional, while terms=[] becomes a present but empty vector,
  // so the core can tell the two apart.
  std::optional<std::vector<Rational>> terms;
  if (a[2]) {
    terms.emplace();
    const Py_ssize_t m = PySequence_Size(a[2]);
    if (m < 0) return nullptr;
    for (Py_ssize_t i = 0; i < m; ++i) {
      Ref t = Ref::steal(PySequence_GetItem(a[2], i));
      if (!t) return nullptr;
      if (!conversion_may_go_on(conversion_work(t.get()))) return nullptr;
      if (PyFloat_Check(t.get())) {
        PyErr_SetString(PyExc_TypeError,
                        fmt::format("terms[{}] is a float; sequence terms must be exact (an int, or a (numerator, "
                                    "denominator) pair) — a growth law fitted to rounded terms is a growth law for a "
                                    "different sequence",
                                    i)
                            .c_str());
        return nullptr;
      }
      // Only a tuple of exactly two items counts as a fraction, so (3, 6) means 3/6. Its items are
      // borrowed references, kept alive by `t`.
      if (PyTuple_Check(t.get()) && PyTuple_GET_SIZE(t.get()) == 2) {
        auto p = index_to_big_int(PyTuple_GET_ITEM(t.get(), 0));
        if (!p) return nullptr;
        auto q = index_to_big_int(PyTuple_GET_ITEM(t.get(), 1));
        if (!q) return nullptr;
        // Caught before the Rational is built, and reported with the index of the term.
        if (q->sign() == 0) {
          PyErr_Format(PyExc_ZeroDivisionError, "terms[%zd] has a zero denominator", i);
          return nullptr;
        }
        terms->emplace_back(*p, *q);
        continue;
      }
      auto z = index_to_big_int(t.get());
      if (!z) return nullptr;
      terms->emplace_back(*z);
    }
  }
  // The characteristic roots and the terms run forward take seconds at
  // high orders: without the lock.
  auto r = without_gil([&] { return asymptotics::asymptotics_from_recurrence(coeffs, n->id, terms, start, pool); });
  // Reached only by real failures; a degenerate recurrence comes back as a normal result whose
  // verdict says so.
  if (!r) return raise_core_error(Exc::AsymptoticError, r.error(), PendingBudget::First), nullptr;
  // The result is moved into the object, so from here on it is read through `v` and no longer
  // through `r`.
  PyObject* obj = create_instance<PyAsym>(kAsymClass, pool_object, std::move(*r));
  if (!obj) return nullptr;
  // `held` returns a const reference, but the object behind it is not const, so writing through
  // the cast is allowed. It happens before the object is returned to the caller.
  auto& v = const_cast<AsymValue&>(held(obj));
  // Whole numbers become integer nodes and the rest rational ones: 2 gives the integer 2, and 1/2
  // a rational node. The pool is still borrowed here, as `borrow` lasts until the function
  // returns.
  auto node = [&](const Rational& q) {
    return q.is_integer() ? pool.integer(q.num()) : pool.rational_from_parts(q.num(), q.den());
  };
  // For u(n+1) = 2·u(n) the rate is exactly 2 and gets a node. For the Fibonacci recurrence it is
  // the golden ratio, which is not rational, so growth_rate_exact reads as None beside the float.
  if (v.r.growth_rate_exact) v.rho_exact = node(*v.r.growth_rate_exact);
  if (v.r.polynomial_exponent_exact) v.alpha_exact = node(*v.r.polynomial_exponent_exact);
  return obj;
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(RecurrenceAsymptotics, kAsymClass, kAsymItems);
TESSARYN_PY_CLASS(RecurrenceAsymptotics, kAsymClass);
TESSARYN_PY_FUNCTION(asymptotics_from_recurrence, py_asymptotics,
                     "asymptotics_from_recurrence(coeffs, n, *, terms=None, start=0)\n--\n\n"
                     "Answers a RecurrenceAsymptotics.\n\n"
                     "The growth u(n) ~ C*rho**n*n**alpha of a sequence with sum_i coeffs[i](n)*u(n+i) = 0 by the "
                     "Poincaré–Perron theorem. Each coefficient is an Expr in n or a list of ints (ascending "
                     "coefficients). rho and alpha are derived from the recurrence (exact when rational); C is fitted "
                     "from the exact leading terms (terms[0] = u(start), each an int or a (numerator, denominator) "
                     "pair), never derived. Degenerate cases are verdicts, not errors; AsymptoticError E-ASYMPT-001 "
                     "for fewer than two coefficients, E-ASYMPT-005 for a coefficient that is not a polynomial in n "
                     "or a characteristic polynomial without a root of positive modulus.");

}  // namespace tessaryn::lib

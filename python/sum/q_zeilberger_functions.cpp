// The q-recurrence module functions: q_zeilberger with its answer class
// QZeilbergerCertificate (search with the interpreter lock released, the
// boundary verdict, exact sums), and cyclotomic_polynomial.
#include <fmt/format.h>

#include <climits>

#include "budget/budget.h"
#include "expr/args.h"
#include "holonomic/q_cyclotomic.h"
#include "holonomic/q_roots.h"
#include "holonomic/q_zeilberger.h"
#include "poly/ratfn.h"
#include "lib/guard.h"
#include "lib/registry.h"
#include "simplify/engine.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

// The payload behind the Python certificate object. PoolHold ties it to the expression pool, and
// the ids kept here and in core mean something only together with that pool. An instance is
// created holding nothing but the pool; py_q_zeilberger moves the search result in before handing
// the object to Python.
struct QCertificateValue : PoolHold {
  qzeil::QZeilbergerCertificate core;
  // qcert_specialize and qcert_sum_term read q to write their results in the same variable the
  // certificate was found for.
  ExprId q = 0, n = 0, k = 0;
  // Rendered to text during the search, while the pool was borrowed, so its getter can answer
  // without touching the pool.
  std::string derivation;
  QCertificateValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyQCertificate = Instance<QCertificateValue>;
constinit ClassSpec kQCertificateClass = {
    "QZeilbergerCertificate", nullptr,
    "A **verified** ``q``-Zeilberger certificate, from\n:func:`tessaryn.q_zeilberger`.\n\n"
    "It proves sum_j a_j(q, q**n)*F(n+j,k) = G(n,k+1) - G(n,k) with G = R*F, re-checked as an exact identity in "
    "Q(q)(q**n)(q**k) with q transcendental; that is an identity in k and only that. `boundary` says whether it sums "
    "to the recurrence sum_j a_j*S(n+j) = 0 for S(n) = sum over all integer k of F(n,k): \"vanishes\" (proved for "
    "n >= n_min: the summand and G are finite at every integer k and vanish outside a finite window) or \"unknown\" "
    "(nothing follows; `boundary_reason` says why). There is no \"nonzero\" arm: an inhomogeneity for a q-sum needs "
    "endpoint values that are not rational in q**n. q is treated as transcendental throughout; a verdict does not "
    "license specialising q to a root of unity.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyQCertificate), nullptr};

// Does no type check of its own here, so callers run check_instance first. The reference is const
// because a finished certificate is not modified; py_q_zeilberger casts that away once, on an
// object it has just created.
const QCertificateValue& qheld(PyObject* self) { return PyQCertificate::value_of(self); }

// Converts a Python int to a signed 64-bit value. An empty result means a Python exception is
// already set, so callers simply return nullptr.
std::optional<int64_t> extract_i64(PyObject* obj, const char* name) {
  // bool is a subclass of int in Python, so PyLong_Check alone would accept True as 1.
  if (!PyLong_Check(obj) || PyBool_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected an int, got %s", Py_TYPE(obj)->tp_name);
    // The exception is raised before argument_error is called with the parameter name; the comma
    // expression then yields the empty optional as the return value.
    return argument_error(name), std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // On overflow the C API returns -1 and sets the flag without raising anything, so the exception
  // has to be made here. For example 2**63 sets the flag to 1, while -2**63 still fits and passes.
  if (overflow != 0) {
    PyErr_SetString(PyExc_OverflowError, "the value does not fit in a signed 64-bit integer");
    return argument_error(name), std::nullopt;
  }
  // -1 is both a legal value and the error mark of the call, so the pending exception decides: a
  // plain n = -1 goes through.
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<int64_t>(v);
}

// Builds a getter that checks the type, binds the payload to c and runs BODY, which must return on
// its own. A comma in BODY has to sit inside parentheses, or the preprocessor would read it as a
// separate macro argument.
#define TSR_QCERT_GETTER(NAME, BODY)                                \
  PyObject* NAME(PyObject* self, void*) {                           \
    if (!check_instance(self, kQCertificateClass)) return nullptr;  \
    const QCertificateValue& c = qheld(self);                       \
    BODY                                                            \
  }

// The boundary word and the implies flag both come from verdict.vanishes, so "vanishes" and True
// go together by construction. The getters for expressions pass the pool along with the ids, since
// the ids alone cannot be resolved.
TSR_QCERT_GETTER(qget_order, return PyLong_FromUnsignedLongLong(c.core.solution.order);)
TSR_QCERT_GETTER(qget_minimal, return PyBool_FromLong(c.core.solution.order_is_minimal ? 1 : 0);)
TSR_QCERT_GETTER(qget_probes, return PyLong_FromUnsignedLongLong(c.core.solution.probes);)
TSR_QCERT_GETTER(qget_coeffs, return wrap_expr_list(c.pool, c.core.solution.coeffs);)
TSR_QCERT_GETTER(qget_certificate, return wrap_expr(c.pool, c.core.solution.certificate);)
TSR_QCERT_GETTER(qget_boundary, return str_from_utf8_lossy(c.core.verdict.vanishes ? "vanishes" : "unknown");)
TSR_QCERT_GETTER(qget_implies, return PyBool_FromLong(c.core.verdict.vanishes ? 1 : 0);)
TSR_QCERT_GETTER(qget_reason, return str_from_utf8_lossy(qzeil::boundary_reason(c.core.verdict));)
TSR_QCERT_GETTER(qget_side_conditions, return str_list_from_utf8_lossy(qzeil::certificate_side_conditions(c.core.verdict));)
TSR_QCERT_GETTER(qget_derivation, return str_from_utf8_lossy(c.derivation);)

PyObject* qget_support(PyObject* self, void*) {
  if (!check_instance(self, kQCertificateClass)) return nullptr;
  const QCertificateValue& c = qheld(self);
  // Both tests are needed: a verdict may vanish without a window being recorded, and a window
  // beside an unproved verdict must not be presented as the support.
  if (!c.core.verdict.vanishes || !c.core.verdict.window) Py_RETURN_NONE;
  Ref lo = Ref::steal(str_from_utf8_lossy(c.core.verdict.window->first));
  Ref hi = Ref::steal(str_from_utf8_lossy(c.core.verdict.window->second));
  // Both strings are built before this check; if one of them failed, the Ref destructor releases
  // the other.
  if (!lo || !hi) return nullptr;
  // PyTuple_Pack takes its own references to the items, so the two Refs can drop theirs on return.
  return PyTuple_Pack(2, lo.get(), hi.get());
}

// --- QRootOfUnitySpecialization -------------------------------------------------

struct QSpecValue : PoolHold {
  // The verdict with its exact polynomials. These are plain values rather than pool expressions
  // and become expressions on request in poly_expr.
  qzeil::QRootOfUnitySpecialization core;
  // The variable in which poly_expr writes the polynomials, copied from the certificate so that
  // the verdict does not need the certificate object to stay alive.
  ExprId q = 0;
  // The order of the recurrence, used for the text of the out-of-range error in specialised_value.
  uint64_t order = 0;
  QSpecValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyQSpec = Instance<QSpecValue>;
constinit ClassSpec kQSpecClass = {
    "QRootOfUnitySpecialization", nullptr,
    "The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n"
    "d-th root of unity, from :meth:`QZeilbergerCertificate.specialize_at_root_of_unity`.\n\n"
    "\"specializes\" is proved: every a_i(q**n) and every exact sum S(n+i) has non-negative Phi_d-adic valuation, and "
    "sum_i a_i(zeta**n)*S_zeta(n+i) = 0 was re-checked in exact arithmetic in Q[q]/(Phi_d). \"obstructed\" means a "
    "pole at zeta_d was exhibited and no specialised value is offered (not a proof that the specialised identity is "
    "false). \"unknown\" means nothing follows. Values are canonical representatives of degree < phi(d).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyQSpec), nullptr};

// The counterpart of qheld for the specialisation class, with the same precondition that
// check_instance has passed.
const QSpecValue& sheld(PyObject* self) { return PyQSpec::value_of(self); }

// Works like the certificate macro, but binds x directly to the core verdict; the variable q and
// the order beside it are not within its reach by name.
#define TSR_QSPEC_GETTER(NAME, BODY)                          \
  PyObject* NAME(PyObject* self, void*) {                     \
    if (!check_instance(self, kQSpecClass)) return nullptr;   \
    const qzeil::QRootOfUnitySpecialization& x = sheld(self).core; \
    BODY                                                      \
  }

using QStatus = qzeil::QRootOfUnitySpecialization::Status;
// The support_shrinks getter compares two counts: 3 surviving indices against 5 terms that are
// non-zero in Q(q) gives True, equal counts give False.
TSR_QSPEC_GETTER(sget_d, return PyLong_FromUnsignedLong(x.d);)
TSR_QSPEC_GETTER(sget_n, return PyLong_FromLongLong(x.n);)
TSR_QSPEC_GETTER(sget_status, return str_from_utf8_lossy(qzeil::status_word(x.status));)
TSR_QSPEC_GETTER(sget_specializes, return PyBool_FromLong(x.status == QStatus::Specializes ? 1 : 0);)
TSR_QSPEC_GETTER(sget_reason, return str_from_utf8_lossy(x.reason);)
TSR_QSPEC_GETTER(sget_vacuous, return PyBool_FromLong(x.is_vacuous() ? 1 : 0);)
TSR_QSPEC_GETTER(sget_leading, return PyBool_FromLong(x.leading_coefficient_survives() ? 1 : 0);)
TSR_QSPEC_GETTER(sget_regular, return PyBool_FromLong(x.termwise_regular ? 1 : 0);)
TSR_QSPEC_GETTER(sget_shrinks, return PyBool_FromLong(x.effective_support.size() < x.nonzero_terms ? 1 : 0);)
TSR_QSPEC_GETTER(sget_side_conditions, return str_list_from_utf8_lossy(qzeil::specialisation_side_conditions(x));)

PyObject* sget_window(PyObject* self, void*) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  const auto& x = sheld(self).core;
  if (!x.window) Py_RETURN_NONE;
  // The format code L reads a long long from the variable arguments, where no conversion takes
  // place, hence the explicit casts from the 64-bit type.
  return Py_BuildValue("(LL)", static_cast<long long>(x.window->first), static_cast<long long>(x.window->second));
}

PyObject* sget_support(PyObject* self, void*) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  const auto& x = sheld(self).core;
  return list_from(x.effective_support, [&](const auto& item) { return PyLong_FromLongLong(item); });
}

// Turns a polynomial of the verdict into an expression of the certificate's pool, by way of a
// rational function because that is what ratfn::to_expr accepts. Expects self to be checked
// already; modulus, sum_value and coefficient all end here.
PyObject* poly_expr(PyObject* self, const RatUniPoly& p) {
  const QSpecValue& v = sheld(self);
  // The borrow lives to the end of the function, so it covers both the building of the expression
  // and its wrapping.
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(v.pool);
  return wrap_expr(v.pool, ratfn::to_expr(pool, v.q, RatFn::from_poly(p)));
}

PyObject* qspec_modulus(PyObject* self, PyObject*) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  // There is no status test here: the modulus can be asked for whatever the verdict, unlike the
  // specialised sums and coefficients.
  return poly_expr(self, sheld(self).core.modulus);
}

// Shared by the three methods below, which differ in the name reported for argument errors; false
// marks i as optional.
constexpr Param kShiftParams[] = {{"i", false}};
constexpr ArgSpec kSumValueArgs{"QRootOfUnitySpecialization.sum_value()", kShiftParams};
constexpr ArgSpec kCoefficientArgs{"QRootOfUnitySpecialization.coefficient()", kShiftParams};
constexpr ArgSpec kValuationArgs{"QRootOfUnitySpecialization.sum_valuation()", kShiftParams};

// Reads the optional shift i, with 0 when it is absent. An empty result means an exception is set,
// which keeps it distinct from a valid index 0.
std::optional<uint64_t> shift_index(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  // An omitted argument leaves its slot null. An explicitly passed None is not null and goes on to
  // extract_u64 like other values.
  if (!a[0]) return uint64_t{0};
  return extract_u64(a[0], "i");
}

// Common body of sum_value and coefficient; sums selects the list and the argument spec. The tests
// run in the order arguments, status, range, so an obstructed verdict answers ValueError even for
// an index that would also be out of range.
PyObject* specialised_value(PyObject* self, PyObject* args, PyObject* kwargs, bool sums) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  auto i = shift_index(sums ? kSumValueArgs : kCoefficientArgs, args, kwargs);
  if (!i) return nullptr;
  const QSpecValue& v = sheld(self);
  // The lists are consulted only for a verdict that specialises. For the other two states the
  // message repeats the word and the reason, so the caller learns why there is no value.
  if (v.core.status != QStatus::Specializes) {
    PyErr_SetString(PyExc_ValueError, fmt::format("the specialisation is \"{}\", so no specialised value exists: {}",
                                                  qzeil::status_word(v.core.status), v.core.reason)
                                          .c_str());
    return nullptr;
  }
  const auto& list = sums ? v.core.sums : v.core.coefficients;
  // The index is unsigned, so one comparison covers the whole range: a list of 3 entries accepts
  // 0, 1 and 2 and refuses 3.
  if (*i >= list.size()) {
    PyErr_SetString(PyExc_IndexError,
                    fmt::format("shift index {} is out of range for a recurrence of order {}", *i, v.order).c_str());
    return nullptr;
  }
  return poly_expr(self, list[*i]);
}

PyObject* qspec_sum_value(PyObject* self, PyObject* args, PyObject* kwargs) {
  return specialised_value(self, args, kwargs, true);
}
PyObject* qspec_coefficient(PyObject* self, PyObject* args, PyObject* kwargs) {
  return specialised_value(self, args, kwargs, false);
}

// Unlike sum_value this does not ask for the "specializes" status, so recorded valuations can also
// be read for an obstructed verdict, where a negative one is informative.
PyObject* qspec_sum_valuation(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  auto i = shift_index(kValuationArgs, args, kwargs);
  if (!i) return nullptr;
  const auto& x = sheld(self).core;
  // Checked against the valuations themselves rather than the order; if none were recorded, every
  // index, 0 included, raises IndexError.
  if (*i >= x.valuations.size()) {
    PyErr_SetString(PyExc_IndexError, fmt::format("shift index {} is out of range", *i).c_str());
    return nullptr;
  }
  // An empty entry stands for a zero sum, which has no finite valuation. It becomes None and must
  // not be confused with the valuation 0.
  if (!x.valuations[*i]) Py_RETURN_NONE;
  return PyLong_FromLongLong(*x.valuations[*i]);
}

// Needs no borrow, since it prints numbers and words from the verdict and no pool expression.
PyObject* qspec_repr(PyObject* self) {
  if (!check_instance(self, kQSpecClass)) return nullptr;
  const auto& x = sheld(self).core;
  std::string note;
  // A vacuous verdict has all coefficients zero, the leading one among them, so the stronger note
  // wins and the weaker one is left out. The second note also tests the status, because the
  // survival flag is false for a verdict that does not specialise.
  if (x.is_vacuous()) note = ", vacuous";
  else if (x.status == QStatus::Specializes && !x.leading_coefficient_survives()) note = ", leading coefficient vanishes";
  // Independent of the note above, so both can appear: a vacuous verdict whose support shrinks
  // prints ", vacuous, support shrinks".
  const char* shrinks = x.effective_support.size() < x.nonzero_terms ? ", support shrinks" : "";
  return str_from_utf8_lossy(fmt::format("QRootOfUnitySpecialization(d={}, n={}, status={}{}{})", x.d, x.n,
                           qzeil::status_word(x.status), note, shrinks));
}

// The setter column is null in all rows, which makes the attributes read-only from Python.
const PyGetSetDef kQSpecGetters[] = {
    {"d", getter_fn<&sget_d>(), nullptr, "The order of the root of unity.", nullptr},
    {"n", getter_fn<&sget_n>(), nullptr, "The index the verdict is about; the recurrence relates n .. n + order.",
     nullptr},
    {"status", getter_fn<&sget_status>(), nullptr, "\"specializes\", \"obstructed\" or \"unknown\".", nullptr},
    {"specializes", getter_fn<&sget_specializes>(), nullptr, "True exactly for \"specializes\".", nullptr},
    {"reason", getter_fn<&sget_reason>(), nullptr, "Why the verdict came out so; \"\" when it specialises.", nullptr},
    {"is_vacuous", getter_fn<&sget_vacuous>(), nullptr,
     "True when it specialises and every specialised coefficient is zero (the recurrence is 0 = 0).", nullptr},
    {"leading_coefficient_survives", getter_fn<&sget_leading>(), nullptr,
     "True when it specialises and a_J(zeta**n) is non-zero.", nullptr},
    {"is_termwise_regular", getter_fn<&sget_regular>(), nullptr,
     "Whether S_zeta is also the sum of the specialised summands.", nullptr},
    {"support_shrinks", getter_fn<&sget_shrinks>(), nullptr,
     "True when fewer terms of the window survive at zeta_d than are non-zero in Q(q).", nullptr},
    {"window", getter_fn<&sget_window>(), nullptr, "The proved generic window (lo, hi) at this n, or None.", nullptr},
    {"effective_support", getter_fn<&sget_support>(), nullptr,
     "The k in the window at which the summand is non-zero at zeta_d.", nullptr},
    {"side_conditions", getter_fn<&sget_side_conditions>(), nullptr,
     "The hypotheses and caveats of this verdict.", nullptr},
};
const PyMethodDef kQSpecMethods[] = {
    method_def<&qspec_modulus>("modulus", "modulus($self)\n--\n\nPhi_d(q) as an Expr."),
    method_def<&qspec_sum_value>("sum_value",
                                 "sum_value($self, i=0)\n--\n\nS_zeta(n + i) as an Expr of degree < phi(d) in q; "
                                 "ValueError unless the status is \"specializes\"."),
    method_def<&qspec_coefficient>("coefficient",
                                   "coefficient($self, i=0)\n--\n\na_i(zeta**n) as an Expr of degree < phi(d) in q; "
                                   "ValueError unless the status is \"specializes\"."),
    method_def<&qspec_sum_valuation>("sum_valuation",
                                     "sum_valuation($self, i=0)\n--\n\nThe Phi_d-adic valuation of S(n + i), or None "
                                     "when S(n + i) is zero."),
};
// Kept apart from the method table because repr is reached through a type slot and not by name.
const PyType_Slot kQSpecSlots[] = {{Py_tp_repr, slot<&qspec_repr>()}};
ItemTable kQSpecItems{kQSpecMethods, kQSpecGetters, {}, kQSpecSlots};

constexpr Param kSpecializeParams[] = {{"d", true}, {"n", true}};
constexpr ArgSpec kSpecializeArgs{"QZeilbergerCertificate.specialize_at_root_of_unity()", kSpecializeParams};

// Asks the core for the verdict at d and n and wraps it in a new object on the same pool. A
// verdict of "obstructed" or "unknown" is a normal return value; exceptions are for bad arguments,
// budget stops and errors of the core.
PyObject* qcert_specialize(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kQCertificateClass)) return nullptr;
  const QCertificateValue& c = qheld(self);
  Args a;
  if (!extract_arguments(kSpecializeArgs, args, kwargs, a)) return nullptr;
  auto d = extract_u64(a[0], "d");
  if (!d) return nullptr;
  // Must come before the cast below, which would otherwise wrap: 2**32 + 3 would silently become
  // 3. The narrower limits on d are left to the core and surface as HolonomicError.
  if (*d > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_OverflowError, "d must fit in 32 bits");
    return argument_error("d"), nullptr;
  }
  auto n = extract_i64(a[1], "n");
  if (!n) return nullptr;
  // Works from the certificate's core alone; no pool is passed, so no borrow is taken.
  auto r = qzeil::specialize_at_root_of_unity(c.core, static_cast<uint32_t>(*d), *n);
  // A pending budget stop is reported first, ahead of whatever error r may carry.
  if (budget_error_to_pyerr()) return nullptr;
  if (!r) return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  PyObject* obj = create_instance<PyQSpec>(kQSpecClass, c.pool);
  if (!obj) return nullptr;
  // The cast is confined to this spot: the object was created just above and no Python code has a
  // reference to it yet, so filling it in cannot be observed.
  auto& v = const_cast<QSpecValue&>(sheld(obj));
  v.core = std::move(*r);
  // With q and the order copied, the verdict depends on the pool it holds and no longer on the
  // certificate.
  v.q = c.q;
  v.order = c.core.solution.order;
  return obj;
}

constexpr Param kSumTermParams[] = {{"n0", true}};
constexpr ArgSpec kSumTermArgs{"QZeilbergerCertificate.sum_term()", kSumTermParams};

// Computes the exact sum at n0 and simplifies it with the interpreter lock released, then turns
// the outcome into an expression or an exception once the lock is held again.
PyObject* qcert_sum_term(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kQCertificateClass)) return nullptr;
  const QCertificateValue& c = qheld(self);
  Args a;
  if (!extract_arguments(kSumTermArgs, args, kwargs, a)) return nullptr;
  auto n0 = extract_i64(a[0], "n0");
  if (!n0) return nullptr;
  // Taken before the lock is released and held until return, so the pool stays borrowed while
  // other Python threads may run.
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(c.pool);
  const int64_t v = *n0;
  // Carries results and errors out of the unlocked section as plain values, since Python
  // exceptions must not be raised without the lock.
  struct Out {
    std::expected<RatFn, qzeil::QHolonomicError> sum;
    ExprId e = 0;
    std::optional<budget::BudgetError> stop;  // of the simplification of the sum
  };
  Out out = without_gil([&] {
    Out o{qzeil::definite_sum_at(c.core, v), 0, std::nullopt};
    // Leaves e at its placeholder 0; the test of out.sum below returns before that id could be
    // wrapped.
    if (!o.sum) return o;
    std::expected<ExprId, budget::BudgetError> e = rules::simplified_or_stop(ratfn::to_expr(pool, c.q, *o.sum), pool);
    if (e) o.e = *e;
    else o.stop = e.error();
    return o;
  });
  // These three tests must all precede the use of out.e. A stop during simplification comes with a
  // valid sum, so looking at out.sum alone would miss it and wrap the placeholder id.
  if (out.stop) return raise_carried_budget_stop(*out.stop), nullptr;
  if (budget_error_to_pyerr()) return nullptr;
  if (!out.sum) return raise_core_error(Exc::HolonomicError, out.sum.error(), PendingBudget::First), nullptr;
  return wrap_expr(c.pool, out.e);
}

// Prints the coefficients as expressions, which means reading the pool, so this repr can fail when
// the borrow is refused.
PyObject* qcert_repr(PyObject* self) {
  if (!check_instance(self, kQCertificateClass)) return nullptr;
  const QCertificateValue& c = qheld(self);
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.pool);
  std::string coeffs;
  for (ExprId e : c.core.solution.coeffs) {
    // The separator goes before each item but the first, so coefficients printing as 1 and q give
    // "1, q" with no trailing comma.
    if (!coeffs.empty()) coeffs += ", ";
    coeffs += to_plain_string(pool, e);
  }
  // A minimal order 2 prints as "order=2 [minimal]"; without the mark, minimality has simply not
  // been established.
  return str_from_utf8_lossy(fmt::format("QZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}])", c.core.solution.order,
                           c.core.solution.order_is_minimal ? " [minimal]" : "",
                           c.core.verdict.vanishes ? "vanishes" : "unknown", coeffs));
}

// Read-only attributes again, with null setters throughout.
const PyGetSetDef kQCertificateGetters[] = {
    {"order", getter_fn<&qget_order>(), nullptr, "J; len(coeffs) == order + 1.", nullptr},
    {"order_is_minimal", getter_fn<&qget_minimal>(), nullptr,
     "True when every lower order received all its probes without a certificate; False means not established, never "
     "that a lower order exists.",
     nullptr},
    {"probes", getter_fn<&qget_probes>(), nullptr, "The (order, degree) probes started, the successful one included.",
     nullptr},
    {"coeffs", getter_fn<&qget_coeffs>(), nullptr, "[a_0, ..., a_J], polynomials in q and q**n.", nullptr},
    {"certificate", getter_fn<&qget_certificate>(), nullptr, "R(q, q**n, q**k), with G = R*F.", nullptr},
    {"boundary", getter_fn<&qget_boundary>(), nullptr, "\"vanishes\" or \"unknown\".", nullptr},
    {"implies_sum_recurrence", getter_fn<&qget_implies>(), nullptr, "True exactly for \"vanishes\".", nullptr},
    {"boundary_reason", getter_fn<&qget_reason>(), nullptr, "One sentence on the verdict.", nullptr},
    {"support", getter_fn<&qget_support>(), nullptr,
     "(lo, hi): the window lo <= k <= hi outside which the summand vanishes, as texts in n; None when not proved as "
     "single affine bounds.",
     nullptr},
    {"side_conditions", getter_fn<&qget_side_conditions>(), nullptr,
     "The hypotheses and limits of the certificate (never empty).", nullptr},
    {"derivation", getter_fn<&qget_derivation>(), nullptr, "The derivation log of the search.", nullptr},
};
const PyMethodDef kQCertificateMethods[] = {
    method_def<&qcert_specialize>(
        "specialize_at_root_of_unity",
        "specialize_at_root_of_unity($self, d, n)\n--\n\nDecides whether the proved Q(q) recurrence survives q = "
        "zeta_d, a primitive d-th root of unity (1 <= d <= 512), at the index n; answers a "
        "QRootOfUnitySpecialization. HolonomicError E-HOLO-023 for d outside 1..512 or n below n_min, E-HOLO-022 when "
        "an exact re-check fails."),
    method_def<&qcert_sum_term>(
    "sum_term",
    "sum_term($self, n0)\n--\n\nS(n0) = sum over all integer k of F(n0, k), exactly, as an Expr in q, from the "
    "proved support window. HolonomicError E-HOLO-024 when no window was proved, it spans more than 4096 terms or the "
    "summand is not finite in it.")};
const PyType_Slot kQCertificateSlots[] = {{Py_tp_repr, slot<&qcert_repr>()}};
ItemTable kQCertificateItems{kQCertificateMethods, kQCertificateGetters, {}, kQCertificateSlots};

// The position in this list is the index into a in py_q_zeilberger, so inserting a parameter
// shifts the indices used there. The second flag marks a required argument, the third the
// keyword-only ones after the star in the signature.
constexpr Param kQZeilbergerParams[] = {{"term", true},           {"q", true},
                                        {"n", true},              {"k", true},
                                        {"max_order", false, true}, {"max_degree", false, true},
                                        {"minimal", false, true},   {"n_min", false, true}};
constexpr ArgSpec kQZeilbergerArgs{"q_zeilberger()", kQZeilbergerParams};

// Validates the arguments, runs the search without the interpreter lock and stores the verified
// result in a new certificate object. All Python objects are dealt with before or after the
// unlocked section, which works on ids and the borrowed pool.
PyObject* py_q_zeilberger(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kQZeilbergerArgs, args, kwargs, a)) return nullptr;
  auto term = expr_argument(a[0], "term");
  if (!term) return nullptr;
  auto q = expr_argument(a[1], "q");
  if (!q) return nullptr;
  auto n = expr_argument(a[2], "n");
  if (!n) return nullptr;
  auto k = expr_argument(a[3], "k");
  if (!k) return nullptr;
  // Options not passed keep the defaults of this struct. The signature text at the registration
  // spells the defaults out separately, so a change to one has to be made in the other as well.
  qzeil::QZeilbergerOpts opts;
  if (a[4]) {
    auto v = extract_u64(a[4], "max_order");
    if (!v) return nullptr;
    opts.max_order = *v;
  }
  if (a[5]) {
    auto v = extract_u64(a[5], "max_degree");
    if (!v) return nullptr;
    opts.max_degree = *v;
  }
  if (a[6]) {
    const auto minimal = extract_bool(a[6], "minimal", false);
    if (!minimal) return nullptr;
    opts.minimal = *minimal;
  }
  if (a[7]) {
    // Signed, unlike the two limits above, so a negative n_min is accepted at this point.
    auto v = extract_i64(a[7], "n_min");
    if (!v) return nullptr;
    opts.n_min = *v;
  }
  // An id is meaningful only within its own pool; taken from another pool it could name an
  // unrelated expression, so mixed arguments are refused before any id is used.
  if (!check_same_pool("q_zeilberger",
                       {{"term", term->pool.get()}, {"q", q->pool.get()}, {"n", n->pool.get()}, {"k", k->pool.get()}}))
    return nullptr;
  PyObject* pool_object = term->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = term->core();
  // Runs under the borrow, because it reads the term, and before the search starts to work on it.
  if (!check_depth(pool, term->id)) return nullptr;
  // Plain ids are copied out so that the lambda below does not handle the Python-owning
  // references.
  const ExprId t = term->id, qv = q->id, nv = n->id, kv = k->id;
  struct Work {
    std::expected<qzeil::QZeilbergerCertificate, qzeil::QHolonomicError> cert;
    std::string derivation;
  };
  Work w = without_gil([&] {
    Work out{qzeil::q_zeilberger(t, qv, nv, kv, pool, opts), {}};
    // The log is formatted here, while the pool is borrowed and the lock is free, so the getter
    // later returns finished text. A failed search has no log to format.
    if (out.cert) out.derivation = out.cert->derivation.fmt(pool);
    return out;
  });
  // As in the other methods, a budget stop takes precedence over the search error, so exhaustion
  // of the budget raises its own exception type.
  if (budget_error_to_pyerr()) return nullptr;
  if (!w.cert) return raise_core_error(Exc::HolonomicError, w.cert.error(), PendingBudget::First), nullptr;
  PyObject* obj = create_instance<PyQCertificate>(kQCertificateClass, pool_object);
  if (!obj) return nullptr;
  auto& c = const_cast<QCertificateValue&>(qheld(obj));
  // The certificate is moved out of w, so w.cert must not be read after this.
  c.core = std::move(*w.cert);
  c.q = qv;
  c.n = nv;
  c.k = kv;
  c.derivation = std::move(w.derivation);
  return obj;
}

constexpr Param kCyclotomicParams[] = {{"pool", true}, {"d", true}, {"var", false}};
constexpr ArgSpec kCyclotomicArgs{"cyclotomic_polynomial()", kCyclotomicParams};

// Returns Phi_d in the given pool. The pool is an argument of its own because var may be absent
// and there is then no expression to take it from.
PyObject* py_cyclotomic_polynomial(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kCyclotomicArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(a[0], kExprPoolClass)) return argument_error("pool"), nullptr;
  auto d = extract_u64(a[1], "d");
  if (!d) return nullptr;
  if (*d > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_OverflowError, "d must fit in 32 bits");
    return argument_error("d"), nullptr;
  }
  std::optional<ExprRef> var;
  // None and an omitted argument mean the same: use the default symbol.
  if (a[2] && a[2] != Py_None) {
    var = expr_argument(a[2], "var");
    if (!var) return nullptr;
    // The result is built in the pool argument from the id of var, so var has to belong to that
    // pool.
    if (!check_same_pool("cyclotomic_polynomial", {{"pool", a[0]}, {"var", var->pool.get()}})) return nullptr;
  }
  if (*d == 0) {
    PyErr_SetString(PyExc_ValueError, "the order of a root of unity must be at least 1");
    return nullptr;
  }
  // Together with the 32-bit test this gives two kinds of error: d = 513 raises ValueError here,
  // while 2**32 has already raised OverflowError.
  if (*d > qzeil::kMaxRootOrder) {
    PyErr_SetString(PyExc_ValueError, fmt::format("the order must be at most {}, got {}", qzeil::kMaxRootOrder, *d).c_str());
    return nullptr;
  }
  // Pure polynomial arithmetic, done before the borrow since it does not involve the pool.
  auto phi = qzeil::cyclotomic(static_cast<uint32_t>(*d));
  if (!phi) {
    // With d already known to be in range, a failure is either a budget stop, which is raised as
    // such, or is reported as an internal failure.
    if (budget_error_to_pyerr()) return nullptr;
    raise_internal_failure("cyclotomic_polynomial: the coefficients of Phi_d could not be computed");
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(a[0], kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(a[0]);
  // Without var the polynomial is written in the pool's real symbol q; an expression using a q of
  // another domain would not share that symbol.
  const ExprId x = var ? var->id : pool.symbol("q", Domain::Real);
  // For d = 6 the polynomial is q**2 - q + 1, of degree phi(6) = 2.
  const ExprId e = ratfn::to_expr(pool, x, RatFn::from_poly(std::move(*phi)));
  return wrap_expr(a[0], e);
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(QRootOfUnitySpecialization, kQSpecClass, kQSpecItems);
TESSARYN_PY_CLASS(QRootOfUnitySpecialization, kQSpecClass);
TESSARYN_PY_CLASS_ITEMS(QZeilbergerCertificate, kQCertificateClass, kQCertificateItems);
TESSARYN_PY_CLASS(QZeilbergerCertificate, kQCertificateClass);
// CPython splits such a text at the "--" line: the part before it becomes the signature shown by
// introspection and the rest the docstring. The first line must therefore keep matching
// kQZeilbergerParams in names, order and the place of the star.
TESSARYN_PY_FUNCTION(
    q_zeilberger, py_q_zeilberger,
    "q_zeilberger(term, q, n, k, *, max_order=3, max_degree=6, minimal=False, n_min=0)\n--\n\n"
    "q-creative telescoping; answers a QZeilbergerCertificate.\n\n"
    "The summand F(n, k) is a product of qbinomial(N, K), qpochhammer(u, d, v) = (q**u; q**d)_v, powers q**E with E "
    "of degree <= 2 in n and k, powers w**(a*n + b*k + c) of a base in Q(q), and rational functions of q, q**n and "
    "q**k. Returns a verified certificate: sum_j a_j*F(n+j,k) = G(n,k+1) - G(n,k) with G = R*F is re-checked as an "
    "exact identity in Q(q)(q**n)(q**k) before it is returned. The search visits the (order, degree) grid lightest "
    "first by 3*(order-1) + degree, or order by order with minimal=True. `boundary` is \"vanishes\" when the "
    "homogeneous recurrence for S(n) = sum over all integer k of F(n,k) is proved for n >= n_min, else \"unknown\". "
    "Raises HolonomicError: E-HOLO-020 for a term outside the class, E-HOLO-021 for an exhausted search, E-HOLO-023 for "
    "invalid input, E-HOLO-024 for a shift quotient outside Q(q)(q**n)(q**k); a budget stop raises "
    "BudgetExceededError.");
// The signature line mirrors kCyclotomicParams, and the limit 512 quoted in the text has to agree
// with qzeil::kMaxRootOrder, which the function tests.
TESSARYN_PY_FUNCTION(cyclotomic_polynomial, py_cyclotomic_polynomial,
                     "cyclotomic_polynomial(pool, d, var=None)\n--\n\n"
                     "The d-th cyclotomic polynomial Phi_d (1 <= d <= 512) as an Expr in var, or in the real symbol q "
                     "of the pool when var is None: monic of degree phi(d), with integer coefficients and irreducible "
                     "over Q; its roots are the primitive d-th roots of unity. d = 0 and d > 512 raise ValueError.");

}  // namespace tessaryn::lib

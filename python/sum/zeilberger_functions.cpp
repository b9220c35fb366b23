// The module function zeilberger and its answer class ZeilbergerCertificate:
// Zeilberger's search (interpreter lock released around it), the boundary
// verdict over the summation range, and boundary_at for another range.
#include <fmt/format.h>

#include "budget/budget.h"
#include "expr/args.h"
#include "holonomic/boundary.h"
#include "holonomic/zeilberger.h"
#include "kernel/display.h"
#include "sum/expr_limits.h"
#include "lib/registry.h"
#include "simplify/engine.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

// Resolves one bound to an id in the given pool: an Expr must belong to that very pool object, an
// int is interned into it, and anything else is a TypeError that quotes `name`. On nullopt the
// callers return nullptr at once and leave the Python error as it is. bool is a subclass of int,
// so True counts as 1.
std::optional<ExprId> expr_or_int_in_pool(PyObject* obj, PyObject* pool_object, const char* name) {
  if (is_expr_object(obj)) {
    auto r = extract_ref(obj);
    if (!r) return std::nullopt;
    if (r->pool.get() != pool_object) {
      raise_pool_mismatch("term", {name});
      return std::nullopt;
    }
    return r->id;
  }
  if (PyLong_Check(obj)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    // -1 is both a valid value and the conversion's failure mark, so it counts as a failure only
    // when an exception is also pending; a real -1 is interned like any other number. An int
    // beyond 64 bits sets overflow, is not interned and ends in the TypeError below.
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return pool_of(pool_object).integer_i64(v);
    PyErr_Clear();
  }
  // str() of the type gives its full form, so a float bound reads "got <class 'float'>". %U takes
  // the str object itself, which type_text keeps alive during the call.
  Ref type_text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(obj))));
  if (!type_text) return std::nullopt;
  PyErr_Format(PyExc_TypeError, "%s must be an tessaryn Expr or an int, got %U", name, type_text.get());
  return std::nullopt;
}

namespace {

// Stores the search result, the verdict over the range k_lo..k_hi and the inputs term, n and k.
// The inputs are kept so that cert_boundary_at can judge another range with no new search.
// `report` belongs to the stored range alone; a verdict for another range is returned to the
// caller and never written back.
struct CertificateValue : PoolHold {
  uint64_t order = 0;
  bool minimal = false;
  std::vector<ExprId> coeffs;
  ExprId certificate = 0, boundary_term = 0, term = 0, n = 0, k = 0, k_lo = 0, k_hi = 0;
  std::string derivation;
  boundary::BoundaryReport report;
  CertificateValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyCertificate = Instance<CertificateValue>;
constinit ClassSpec kCertificateClass = {
    "ZeilbergerCertificate", nullptr,
    "A **verified** Zeilberger certificate, returned by :func:`tessaryn.zeilberger`.\n\n"
    "The certificate proves sum_i a_i(n)*F(n+i,k) = G(n,k+1) - G(n,k) with G = R*F, re-checked as an exact identity "
    "in Q(n)(k); that is an identity in k and only that. A recurrence for the sum S(n) = sum_{k=k_lo}^{k_hi} F(n,k) "
    "is a second statement, decided over `limits`: \"vanishes\" (proved: sum_i a_i(n)*S(n+i) = 0), \"nonzero\" "
    "(proved: sum_i a_i(n)*S(n+i) = b(n) with b(n) in `boundary_rhs`) or \"unknown\" (nothing follows about the "
    "sum; `boundary_reason` says what stopped the proof). For sum_{k=0}^{n} binomial(n,k)/(k+1) the certificate is "
    "valid but the homogeneous recurrence is false; the true relation is (n+2)*S(n+1) - (2n+2)*S(n) = 1. "
    "`boundary_valid_from` and `certificate_poles` bound the verdict.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyCertificate), nullptr};

const CertificateValue& held(PyObject* self) { return PyCertificate::value_of(self); }

PyObject* py_int_opt(const std::optional<int64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromLongLong(*v);
}

// Only a Nonzero verdict has a right-hand side. None therefore covers both a vanishing boundary
// and an undecided one, and a caller has to read the verdict word to tell them apart.
PyObject* rhs_of(PyObject* pool_object, const boundary::BoundaryVerdict& v) {
  if (const auto* nz = std::get_if<boundary::Nonzero>(&v)) return wrap_expr(pool_object, nz->rhs);
  Py_RETURN_NONE;
}

// BODY sees the checked value as `c` and must return on its own, as nothing follows it. Commas
// inside a call's parentheses are fine, but one outside them would split BODY into a further macro
// argument.
#define TSR_CERT_GETTER(NAME, BODY)                              \
  PyObject* NAME(PyObject* self, void*) {                        \
    if (!check_instance(self, kCertificateClass)) return nullptr; \
    const CertificateValue& c = held(self);                      \
    BODY                                                         \
  }

// get_implies answers True for every verdict but Undecided, so "nonzero" counts too: then it is
// the inhomogeneous recurrence that holds. In the class text's example n = 0 gives 2*S(1) - 2*S(0)
// = 2*3/2 - 2*1 = 1, so the right side is needed to state it.
TSR_CERT_GETTER(get_n, return wrap_expr(c.pool, c.n);)
TSR_CERT_GETTER(get_order, return PyLong_FromUnsignedLongLong(c.order);)
TSR_CERT_GETTER(get_minimal, return PyBool_FromLong(c.minimal ? 1 : 0);)
TSR_CERT_GETTER(get_coeffs, return wrap_expr_list(c.pool, c.coeffs);)
TSR_CERT_GETTER(get_certificate, return wrap_expr(c.pool, c.certificate);)
TSR_CERT_GETTER(get_boundary_term, return wrap_expr(c.pool, c.boundary_term);)
TSR_CERT_GETTER(get_boundary, return str_from_utf8_lossy(boundary::verdict_word(c.report.verdict));)
TSR_CERT_GETTER(get_boundary_rhs, return rhs_of(c.pool, c.report.verdict);)
TSR_CERT_GETTER(get_boundary_reason, return str_from_utf8_lossy(boundary::verdict_reason(c.report.verdict, true));)
TSR_CERT_GETTER(get_valid_from, return py_int_opt(c.report.valid_from);)
TSR_CERT_GETTER(get_poles, return wrap_expr_list(c.pool, c.report.certificate_poles);)
TSR_CERT_GETTER(get_implies, return PyBool_FromLong(std::holds_alternative<boundary::Undecided>(c.report.verdict) ? 0 : 1);)
TSR_CERT_GETTER(get_derivation, return str_from_utf8_lossy(c.derivation);)

PyObject* get_limits(PyObject* self, void*) {
  if (!check_instance(self, kCertificateClass)) return nullptr;
  const CertificateValue& c = held(self);
  Ref lo = Ref::steal(wrap_expr(c.pool, c.k_lo));
  Ref hi = Ref::steal(wrap_expr(c.pool, c.k_hi));
  if (!lo || !hi) return nullptr;
  return PyTuple_Pack(2, lo.get(), hi.get());
}

PyObject* get_side_conditions(PyObject* self, void*) {
  if (!check_instance(self, kCertificateClass)) return nullptr;
  const CertificateValue& c = held(self);
  // The conditions are not stored but written anew on each read, and the texts of the limits come
  // from the pool, hence the Borrow.
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.pool);
  return str_list_from_utf8_lossy(boundary::side_conditions(c.report, boundary::range_text(pool, c.k_lo, c.k_hi), pool));
}

constexpr Param kBoundaryAtParams[] = {{"k_lo", true}, {"k_hi", true}};
constexpr ArgSpec kBoundaryAtArgs{"ZeilbergerCertificate.boundary_at()", kBoundaryAtParams};

PyObject* cert_boundary_at(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kCertificateClass)) return nullptr;
  const CertificateValue& c = held(self);
  Args a;
  if (!extract_arguments(kBoundaryAtArgs, args, kwargs, a)) return nullptr;
  auto lo = expr_or_int_in_pool(a[0], c.pool, "k_lo");
  if (!lo) return nullptr;
  auto hi = expr_or_int_in_pool(a[1], c.pool, "k_hi");
  if (!hi) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(c.pool);
  // Only the new bounds are tested: the term, n and k passed check_depth in py_zeilberger before
  // this certificate could exist.
  if (!check_depth(pool, *lo) || !check_depth(pool, *hi)) return nullptr;
  const boundary::CertificateInput in{c.coeffs, c.certificate};
  const ExprId F = c.term, n = c.n, k = c.k, l = *lo, h = *hi;
  auto decided = without_gil([&] { return boundary::boundary_at(in, F, n, k, std::pair{l, h}, pool); });
  if (!decided) return raise_core_error(Exc::HolonomicError, decided.error()), nullptr;
  // A decided report is not enough: a budget stop recorded along the way must surface as an
  // exception before the verdict is put in the dict.
  if (budget_error_to_pyerr()) return nullptr;
  const boundary::BoundaryReport& report = *decided;
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // put takes over the reference to v and drops it on success and failure alike, because the dict
  // holds its own. A null v means its maker has already set an error, and false passes that on.
  auto put = [&](const char* key, PyObject* v) {
    if (!v) return false;
    const int rc = PyDict_SetItemString(d.get(), key, v);
    Py_DECREF(v);
    return rc == 0;
  };
  // The || chain stops at the first failure, so no later value is built while an exception is
  // pending. The texts use l and h, the range asked about, not the certificate's own limits.
  if (!put("boundary", str_from_utf8_lossy(boundary::verdict_word(report.verdict))) || !put("rhs", rhs_of(c.pool, report.verdict)) ||
      !put("reason", str_from_utf8_lossy(boundary::verdict_reason(report.verdict, false))) ||
      !put("valid_from", py_int_opt(report.valid_from)) ||
      !put("certificate_poles", wrap_expr_list(c.pool, report.certificate_poles)) ||
      !put("side_conditions", str_list_from_utf8_lossy(boundary::side_conditions(report, boundary::range_text(pool, l, h), pool))))
    return nullptr;
  return d.release();
}

PyObject* cert_repr(PyObject* self) {
  if (!check_instance(self, kCertificateClass)) return nullptr;
  const CertificateValue& c = held(self);
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.pool);
  std::string coeffs;
  for (ExprId e : c.coeffs) {
    if (!coeffs.empty()) coeffs += ", ";
    coeffs += to_plain_string(pool, e);
  }
  // The mark " [minimal]" is added only when the search established it; its absence says nothing
  // about lower orders. The verdict word shown is for the stored limits.
  return str_from_utf8_lossy(fmt::format("ZeilbergerCertificate(order={}{}, boundary={}, coeffs=[{}], certificate={})", c.order,
                          c.minimal ? " [minimal]" : "", boundary::verdict_word(c.report.verdict), coeffs,
                          to_plain_string(pool, c.certificate)));
}

const PyGetSetDef kCertificateGetters[] = {
    {"n", getter_fn<&get_n>(), nullptr, "The index symbol n the coefficients are written in.", nullptr},
    {"order", getter_fn<&get_order>(), nullptr, "J; len(coeffs) == order + 1.", nullptr},
    {"order_is_minimal", getter_fn<&get_minimal>(), nullptr,
     "True when every lower order was refused at every certificate degree up to max_degree; False means not "
     "established.",
     nullptr},
    {"coeffs", getter_fn<&get_coeffs>(), nullptr, "[a_0(n), ..., a_J(n)].", nullptr},
    {"certificate", getter_fn<&get_certificate>(), nullptr, "R(n, k).", nullptr},
    {"boundary_term", getter_fn<&get_boundary_term>(), nullptr, "G(n, k) = R(n, k)*F(n, k).", nullptr},
    {"limits", getter_fn<&get_limits>(), nullptr, "(k_lo, k_hi), the range the verdict is about.", nullptr},
    {"boundary", getter_fn<&get_boundary>(), nullptr, "\"vanishes\", \"nonzero\" or \"unknown\".", nullptr},
    {"boundary_rhs", getter_fn<&get_boundary_rhs>(), nullptr, "b(n) for \"nonzero\", else None.", nullptr},
    {"boundary_reason", getter_fn<&get_boundary_reason>(), nullptr, "One sentence on the verdict.", nullptr},
    {"boundary_valid_from", getter_fn<&get_valid_from>(), nullptr,
     "The smallest n the verdict is claimed for, or None.", nullptr},
    {"certificate_poles", getter_fn<&get_poles>(), nullptr,
     "Points k inside the range where the telescoping breaks, as expressions in n; non-empty implies \"unknown\".",
     nullptr},
    {"implies_sum_recurrence", getter_fn<&get_implies>(), nullptr, "True for \"vanishes\" and \"nonzero\".", nullptr},
    {"side_conditions", getter_fn<&get_side_conditions>(), nullptr,
     "The hypotheses the certificate does not establish (never empty).", nullptr},
    {"derivation", getter_fn<&get_derivation>(), nullptr, "The derivation log of the search.", nullptr},
};
const PyMethodDef kCertificateMethods[] = {method_def<&cert_boundary_at>(
    "boundary_at",
    "boundary_at($self, k_lo, k_hi)\n--\n\nRe-decides the boundary over another range without searching again; a "
    "dict with the keys boundary, rhs, reason, valid_from, certificate_poles, side_conditions.")};
const PyType_Slot kCertificateSlots[] = {{Py_tp_repr, slot<&cert_repr>()}};
ItemTable kCertificateItems{kCertificateMethods, kCertificateGetters, {}, kCertificateSlots};

constexpr Param kZeilbergerParams[] = {{"term", true},
                                       {"n", true},
                                       {"k", true},
                                       {"limits", false, true},
                                       {"max_order", false, true},
                                       {"max_degree", false, true},
                                       {"minimal", false, true}};
constexpr ArgSpec kZeilbergerArgs{"zeilberger()", kZeilbergerParams};

PyObject* py_zeilberger(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kZeilbergerArgs, args, kwargs, a)) return nullptr;
  auto term = expr_argument(a[0], "term");
  if (!term) return nullptr;
  auto n = expr_argument(a[1], "n");
  if (!n) return nullptr;
  auto k = expr_argument(a[2], "k");
  if (!k) return nullptr;
  PyObject* limits = a[3];
  // Only the shape is checked here; the two bounds are resolved later, once the pool is known to
  // be shared by term, n and k. A list of two bounds is refused as well.
  if (limits && (!PyTuple_Check(limits) || PyTuple_GET_SIZE(limits) != 2)) {
    PyErr_SetString(PyExc_TypeError, "limits must be None or a tuple (k_lo, k_hi)");
    return argument_error("limits"), nullptr;
  }
  // Options left out keep the initial values of ZeilbergerOpts, so the defaults named in the
  // signature text have to match that type.
  zeilberger::ZeilbergerOpts opts;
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
    // The test asks whether extraction failed, not whether the flag is off: minimal=False comes
    // back as a present value holding false.
    if (!minimal) return nullptr;
    opts.minimal = *minimal;
  }
  if (!check_same_pool("zeilberger", {{"term", term->pool.get()}, {"n", n->pool.get()}, {"k", k->pool.get()}}))
    return nullptr;
  PyObject* pool_object = term->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = term->core();
  // Without limits the sum runs over k = 0..n, so the upper end is the symbol n itself.
  ExprId lo = boundary::intern_zero(pool), hi = n->id;
  if (limits) {
    auto l = expr_or_int_in_pool(PyTuple_GET_ITEM(limits, 0), pool_object, "limits[0]");
    if (!l) return nullptr;
    auto h = expr_or_int_in_pool(PyTuple_GET_ITEM(limits, 1), pool_object, "limits[1]");
    if (!h) return nullptr;
    lo = *l;
    hi = *h;
  }
  if (!check_depth(pool, term->id) || !check_depth(pool, n->id) || !check_depth(pool, k->id) ||
      !check_depth(pool, lo) || !check_depth(pool, hi))
    return nullptr;
  const ExprId t = term->id, nv = n->id, kv = k->id;
  // Carries every outcome of the unlocked stretch, including failures, which can become exceptions
  // only after it. A default-made std::expected holds a value, so after an early return `report`
  // looks like a success; stop and search must be tested before it.
  struct Work {
    std::expected<zeilberger::ZeilbergerResult, holonomic::HolonomicError> search;
    ExprId G = 0;
    std::expected<boundary::BoundaryReport, holonomic::HolonomicError> report;
    std::string derivation;
    std::optional<budget::BudgetError> stop;  // of the simplification of the boundary term
  };
  Work w = without_gil([&] {
    Work out{zeilberger::zeilberger(t, nv, kv, pool, opts), 0, {}, {}, std::nullopt};
    if (!out.search) return out;
    out.derivation = out.search->derivation.fmt(pool);
    // G = R*F is formed from the certificate and the term and kept for the boundary_term
    // attribute. boundary_at below gets the certificate and the term, not G. A stop of the
    // simplifier is carried out in `stop`, as no Python exception can be raised here.
    std::expected<ExprId, budget::BudgetError> G = rules::simplified_or_stop(pool.mul({out.search->certificate, t}), pool);
    if (!G) {
      out.stop = G.error();
      return out;
    }
    out.G = *G;
    out.report = boundary::boundary_at({out.search->coeffs, out.search->certificate}, t, nv, kv, std::pair{lo, hi}, pool);
    return out;
  });
  // The order of these tests matters. Budget stops come first, so that a search cut short raises
  // the budget error and not a HolonomicError that would read as a finished refusal; the report
  // comes last because it has meaning only when all before it succeeded.
  if (w.stop) return raise_carried_budget_stop(*w.stop), nullptr;
  if (budget_error_to_pyerr()) return nullptr;
  if (!w.search) {
    raise_core_error(Exc::HolonomicError, w.search.error());
    return nullptr;
  }
  if (!w.report) return raise_core_error(Exc::HolonomicError, w.report.error()), nullptr;
  PyObject* obj = create_instance<PyCertificate>(kCertificateClass, pool_object);
  if (!obj) return nullptr;
  // The instance is still unknown to other code, so writing through the const view disturbs no
  // reader. Every field is set here, and nothing in this code changes them afterwards.
  auto& c = const_cast<CertificateValue&>(held(obj));
  c.order = w.search->order;
  c.minimal = w.search->order_is_minimal;
  c.coeffs = w.search->coeffs;
  c.certificate = w.search->certificate;
  c.boundary_term = w.G;
  c.term = t;
  c.n = nv;
  c.k = kv;
  c.k_lo = lo;
  c.k_hi = hi;
  c.derivation = std::move(w.derivation);
  c.report = std::move(*w.report);
  return obj;
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(ZeilbergerCertificate, kCertificateClass, kCertificateItems);
TESSARYN_PY_CLASS(ZeilbergerCertificate, kCertificateClass);
// With the defaults the grid holds 4 * (16 + 1) = 68 probes, far below the limit of 4096;
// max_order=16 with max_degree=255 gives 16 * 256 = 4096 and just fits.
TESSARYN_PY_FUNCTION(
    zeilberger, py_zeilberger,
    "zeilberger(term, n, k, *, limits=None, max_order=4, max_degree=16, minimal=False)\n--\n\n"
    "Answers a ZeilbergerCertificate.\n\n"
    "Returns a verified certificate: sum_i a_i(n)*F(n+i,k) = G(n,k+1) - G(n,k) with G = R*F is re-checked as an "
    "exact identity in Q(n)(k) before it is returned. The recurrence for the sum S(n) = sum_{k=k_lo}^{k_hi} F(n,k) is "
    "a separate claim decided here: `boundary` is \"vanishes\" (the homogeneous recurrence holds), \"nonzero\" (the "
    "inhomogeneous one holds, with b(n) in `boundary_rhs`) or \"unknown\" (nothing follows about the sum). `limits` "
    "is the summation range (k_lo, k_hi), each an Expr or an int; it defaults to (0, n). A range whose endpoints are "
    "not integer-affine in n is \"unknown\", never \"vanishes\". max_order and max_degree bound the search, which "
    "visits the (order, degree) grid cheapest candidate first and returns the first relation that passes exact "
    "verification, so the order is not claimed minimal unless `order_is_minimal` says so; minimal=True searches "
    "order-ascending instead. The grid max_order*(max_degree+1) is at most 4096 probes. Raises HolonomicError for a "
    "term outside the proper hypergeometric class (E-HOLO-001), an exhausted search (E-HOLO-002) or invalid input "
    "(E-HOLO-004); a budget stop raises BudgetExceededError.");

}  // namespace tessaryn::lib

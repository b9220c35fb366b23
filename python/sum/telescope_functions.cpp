// The multi-index creative-telescoping functions telescope2d and
// telescope_md with their answer classes Telescoping2dCertificate and
// TelescopingMdCertificate (the search runs with the interpreter lock
// released; boundary_status decides the sum over a constant box).
#include <fmt/format.h>

#include "lib/py_text.h"
#include "budget/budget.h"
#include "expr/args.h"
#include "holonomic/md_telescope.h"
#include "lib/guard.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "sum/expr_limits.h"

namespace tessaryn::lib {

namespace {

namespace t2 = telescoping2d;

// Holds what a later boundary_status call needs besides the proved certificate: the ids of the
// term and of n, j and k as the caller gave them. The ids start at 0 as placeholders until
// py_telescope2d fills them, just before it hands the object out. An id is read together with the
// pool passed to PoolHold, so the two must stay paired.
struct Md2Value : PoolHold {
  t2::Telescoping2dCertificate core;
  ExprId term = 0, n = 0, j = 0, k = 0;
  Md2Value(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyMd2 = Instance<Md2Value>;
constinit ClassSpec kMd2Class = {
    "Telescoping2dCertificate", nullptr,
    "A **verified** double-sum creative-telescoping certificate, returned by\n:func:`tessaryn.telescope2d`.\n\n"
    "It proves sum_i a_i(n)*F(n+i,j,k) = Delta_j G_1 + Delta_k G_2 with G_1 = cert1*F and G_2 = cert2*F, re-checked as "
    "an exact identity in Q(n,j,k); that is an identity in (j,k) and only that. `boundary_status(j_lo, j_hi, k_lo, "
    "k_hi)` decides separately whether it sums to sum_i a_i(n)*S(n+i) = 0 for S(n) the sum over that box: "
    "\"vanishes\" (proved) or \"unknown\" (nothing follows). Only boxes with constant integer limits are analysed; "
    "this version never answers \"nonzero\".",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyMd2), nullptr};

// Counterpart of Md2Value for a run-time number of bound indices. The order of `indices` is a
// contract: md_boundary matches limits[t] to indices[t] and takes the size as the required pair
// count, so the vector must not be sorted or trimmed after the search.
struct MdValue : PoolHold {
  t2::TelescopingMdCertificate core;
  ExprId term = 0, n = 0;
  std::vector<ExprId> indices;
  MdValue(PyObject* pool_object) noexcept : PoolHold(pool_object) {}
};
using PyMd = Instance<MdValue>;
constinit ClassSpec kMdClass = {
    "TelescopingMdCertificate", nullptr,
    "A **verified** `m`-bound-index creative-telescoping certificate, returned\nby :func:`tessaryn.telescope_md`.\n\n"
    "It proves sum_i a_i(n)*F(n+i,x) = sum_t Delta_t(c_t*F), re-checked as an exact identity in Q(n,x_1,...,x_m); "
    "`certs()` lists c_1 .. c_m in the order of the indices given. `boundary_status(limits)` decides separately "
    "whether it sums to sum_i a_i(n)*S(n+i) = 0 for S(n) the sum over the box of (lo, hi) pairs: \"vanishes\" "
    "(proved) or \"unknown\" (nothing follows). Only boxes with constant integer limits are analysed; this version "
    "never answers \"nonzero\".",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyMd), nullptr};

// Both accessors view a raw Python object as its stored value. The getters and methods call
// check_instance first, and the two module functions use them only on an instance they have just
// created; a new caller must keep to one of these two patterns.
const Md2Value& held2(PyObject* self) { return PyMd2::value_of(self); }
const MdValue& heldm(PyObject* self) { return PyMd::value_of(self); }

// Writes the separator before an element only if text is already there, so three ids give "x, y,
// z" and an empty span gives "". It reads expressions out of the pool, so the caller must hold a
// Borrow, as both repr functions do.
std::string joined(const ExprPool& pool, std::span<const ExprId> ids) {
  std::string s;
  for (ExprId e : ids) {
    if (!s.empty()) s += ", ";
    s += to_plain_string(pool, e);
  }
  return s;
}

// {"status", "implies_sum_recurrence", "side_conditions"}.
PyObject* status_dict(const t2::BoundaryStatus& s, const std::vector<std::string>& side) {
  // Each value is owned by a Ref because PyDict_SetItemString takes its own reference instead of
  // stealing ours. An early return therefore frees the partly filled dict and the value in hand,
  // and the Python error that stopped it stays set.
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  Ref word = Ref::steal(str_from_utf8_lossy(s.word()));
  if (!word || PyDict_SetItemString(d.get(), "status", word.get()) < 0) return nullptr;
  // Only a proved vanishing boundary licenses the homogeneous recurrence.
  Ref implies = Ref::steal(PyBool_FromLong(s.kind == t2::BoundaryStatus::Kind::Vanishes ? 1 : 0));
  if (!implies || PyDict_SetItemString(d.get(), "implies_sum_recurrence", implies.get()) < 0) return nullptr;
  Ref list = Ref::steal(list_from(side, &str_from_utf8_lossy));
  if (!list) return nullptr;
  if (PyDict_SetItemString(d.get(), "side_conditions", list.get()) < 0) return nullptr;
  return d.release();
}

// The four getters of this class share one shape: check the type, then turn stored ids or the
// order into Python objects. They compute nothing, so reading an attribute repeats no search. They
// take no Borrow here, unlike md2_repr, which reads the expressions themselves to print them.
PyObject* md2_order(PyObject* self, void*) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  return PyLong_FromUnsignedLongLong(held2(self).core.order);
}
PyObject* md2_coeffs(PyObject* self, void*) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  return wrap_expr_list(held2(self).pool, held2(self).core.coeffs);
}
PyObject* md2_cert1(PyObject* self, void*) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  return wrap_expr(held2(self).pool, held2(self).core.cert1);
}
PyObject* md2_cert2(PyObject* self, void*) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  return wrap_expr(held2(self).pool, held2(self).core.cert2);
}

// The order here fixes the slots a[0]..a[3], and md2_boundary relies on it twice: for the names in
// its error messages and for b[0]..b[3] in the core call. Reordering the table alone would swap
// bounds silently.
constexpr Param kBox2Params[] = {{"j_lo", true}, {"j_hi", true}, {"k_lo", true}, {"k_hi", true}};
constexpr ArgSpec kBox2Args{"Telescoping2dCertificate.boundary_status()", kBox2Params};

// Converts the four bounds to ids in the certificate's own pool, lets the core judge the box with
// the stored term and symbols, then builds the answer dict. The certificate is only read, so one
// object can be asked about many boxes.
PyObject* md2_boundary(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  const Md2Value& c = held2(self);
  Args a;
  if (!extract_arguments(kBox2Args, args, kwargs, a)) return nullptr;
  const char* names[4] = {"j_lo", "j_hi", "k_lo", "k_hi"};
  ExprId b[4];
  for (int i = 0; i < 4; ++i) {
    // An int bound is interned into the pool here, while an Expr must already belong to it. An
    // empty result means the Python error is already set and names the bound, for instance k_lo
    // for i = 2.
    auto e = expr_or_int_in_pool(a[i], c.pool, names[i]);
    if (!e) return nullptr;
    b[i] = *e;
  }
  // The shared Borrow lives until the function returns, so it spans the stretch without the
  // interpreter lock, when other Python threads can run and reach the same pool.
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(c.pool);
  struct Out {
    std::expected<t2::BoundaryStatus, t2::Telescoping2dError> status;
    std::vector<std::string> side;
  };
  // Nothing in the lambda may touch a Python object, since the interpreter lock is not held there.
  // It therefore returns plain C++ data, with the texts of the ranges and side conditions made
  // inside as well; status_dict builds the Python objects once the lock is back. A failed status
  // returns early, because the steps after it dereference the value.
  Out out = without_gil([&] {
    Out o;
    o.status = t2::boundary_status_2d(c.core, c.term, c.n, c.j, c.k, b[0], b[1], b[2], b[3], pool);
    if (!o.status) return o;
    const std::string jr = fmt::format("j = {}..{}", to_plain_string(pool, b[0]), to_plain_string(pool, b[1]));
    const std::string kr = fmt::format("k = {}..{}", to_plain_string(pool, b[2]), to_plain_string(pool, b[3]));
    o.side = t2::side_conditions_2d(*o.status, jr, kr, pool);
    return o;
  });
  // The comma operator raises first and then yields nullptr, the value Python expects along with a
  // set exception; the same form recurs below.
  if (!out.status) return raise_core_error(Exc::HolonomicError, out.status.error()), nullptr;
  return status_dict(*out.status, out.side);
}

PyObject* md2_repr(PyObject* self) {
  if (!check_instance(self, kMd2Class)) return nullptr;
  const Md2Value& c = held2(self);
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.pool);
  return str_from_utf8_lossy(fmt::format("Telescoping2dCertificate(order={}, coeffs=[{}], cert1={}, cert2={})", c.core.order,
                               joined(pool, c.core.coeffs), to_plain_string(pool, c.core.cert1),
                               to_plain_string(pool, c.core.cert2)));
}

// A null setter makes each attribute read-only, so Python code cannot pull the coefficients and
// the two certificates apart after they were proved together.
const PyGetSetDef kMd2Getters[] = {
    {"order", getter_fn<&md2_order>(), nullptr, "J; len(coeffs) == order + 1.", nullptr},
    {"coeffs", getter_fn<&md2_coeffs>(), nullptr, "[a_0(n), ..., a_J(n)], polynomials in n.", nullptr},
    {"cert1", getter_fn<&md2_cert1>(), nullptr, "c_1(n, j, k), with G_1 = c_1*F (the j-direction).", nullptr},
    {"cert2", getter_fn<&md2_cert2>(), nullptr, "c_2(n, j, k), with G_2 = c_2*F (the k-direction).", nullptr},
};
const PyMethodDef kMd2Methods[] = {method_def<&md2_boundary>(
    "boundary_status",
    "boundary_status($self, j_lo, j_hi, k_lo, k_hi)\n--\n\nThe verdict for S(n) = sum_{j=j_lo}^{j_hi} "
    "sum_{k=k_lo}^{k_hi} F(n,j,k): a dict with \"status\" (\"vanishes\" or \"unknown\"; \"nonzero\" is never "
    "produced in this version), \"implies_sum_recurrence\" (True exactly for \"vanishes\") and \"side_conditions\". "
    "Bounds are Exprs of the certificate's pool or ints; only constant integer bounds are analysed (for a natural "
    "range such as j = 0..n use a fixed bound safely beyond the support).")};
const PyType_Slot kMd2Slots[] = {{Py_tp_repr, slot<&md2_repr>()}};
ItemTable kMd2Items{kMd2Methods, kMd2Getters, {}, kMd2Slots};

PyObject* md_order(PyObject* self, void*) {
  if (!check_instance(self, kMdClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(heldm(self).core.order);
}
// The second parameter is PyObject*, not void*, because coeffs and certs are registered through
// kMdMethods and not as getters: Python code writes coeffs() here, but coeffs without a call on
// the two-index class.
PyObject* md_coeffs(PyObject* self, PyObject*) {
  if (!check_instance(self, kMdClass)) return nullptr;
  return wrap_expr_list(heldm(self).pool, heldm(self).core.coeffs);
}
PyObject* md_certs(PyObject* self, PyObject*) {
  if (!check_instance(self, kMdClass)) return nullptr;
  return wrap_expr_list(heldm(self).pool, heldm(self).core.certs);
}

constexpr Param kBoxParams[] = {{"limits", true}};
constexpr ArgSpec kBoxArgs{"TelescopingMdCertificate.boundary_status()", kBoxParams};

// Checks limits in stages: a sequence, then each entry a 2-tuple, then the count, and only then
// the bounds themselves. Since conversion interns ints, a call refused for its shape adds no
// bounds to the pool.
PyObject* md_boundary(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kMdClass)) return nullptr;
  const MdValue& c = heldm(self);
  Args a;
  if (!extract_arguments(kBoxArgs, args, kwargs, a)) return nullptr;
  PyObject* limits = a[0];
  // A str passes PySequence_Check, so it is excluded by name; otherwise "ab" would be reported as
  // a bad first pair and not as a wrong argument.
  if (PyUnicode_Check(limits) || !PySequence_Check(limits)) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of (lo, hi) tuples, got %s", Py_TYPE(limits)->tp_name);
    return argument_error("limits"), nullptr;
  }
  // PySequence_Tuple may run the sequence's own code, which can raise. The loops below then work
  // on a tuple, with borrowed items and a count that cannot change under them.
  Ref seq = Ref::steal(PySequence_Tuple(limits));
  if (!seq) return argument_error("limits"), nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(seq.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyTuple_GET_ITEM(seq.get(), i);
    // A list [0, 5] is refused although it has two entries; only a tuple such as (0, 5) passes.
    // The later PyTuple_GET_ITEM calls do no checking of their own and rest on this test.
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      PyErr_Format(PyExc_TypeError, "limits[%zd] must be a tuple (lo, hi), got %s", i, Py_TYPE(pair)->tp_name);
      return argument_error("limits"), nullptr;
    }
  }
  // The pair count is checked here, before the core's own texts.
  if (static_cast<std::size_t>(count) != c.indices.size()) {
    PyErr_SetString(PyExc_ValueError, fmt::format("expected {} (lo, hi) limit pairs, one per bound index, got {}",
                                                  c.indices.size(), count)
                                          .c_str());
    return nullptr;
  }
  std::vector<std::pair<ExprId, ExprId>> box;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyTuple_GET_ITEM(seq.get(), i);
    // The names must outlive the two conversions that take their c_str(). For i = 1 a bad upper
    // bound is reported as limits[1][1].
    const std::string lo_name = fmt::format("limits[{}][0]", i), hi_name = fmt::format("limits[{}][1]", i);
    auto lo = expr_or_int_in_pool(PyTuple_GET_ITEM(pair, 0), c.pool, lo_name.c_str());
    if (!lo) return nullptr;
    auto hi = expr_or_int_in_pool(PyTuple_GET_ITEM(pair, 1), c.pool, hi_name.c_str());
    if (!hi) return nullptr;
    box.emplace_back(*lo, *hi);
  }
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(c.pool);
  struct Out {
    std::expected<t2::BoundaryStatus, t2::Telescoping2dError> status;
    std::vector<std::string> side;
  };
  Out out = without_gil([&] {
    Out o;
    o.status = t2::boundary_status_md(c.core, c.term, c.n, c.indices, box, pool);
    if (!o.status) return o;
    std::vector<std::string> ranges;
    for (std::size_t t = 0; t < box.size(); ++t)
      ranges.push_back(fmt::format("{} = {}..{}", to_plain_string(pool, c.indices[t]),
                                   to_plain_string(pool, box[t].first), to_plain_string(pool, box[t].second)));
    o.side = t2::side_conditions_md(*o.status, ranges, c.indices.size(), pool);
    return o;
  });
  if (!out.status) return raise_core_error(Exc::HolonomicError, out.status.error()), nullptr;
  return status_dict(*out.status, out.side);
}

PyObject* md_repr(PyObject* self) {
  if (!check_instance(self, kMdClass)) return nullptr;
  const MdValue& c = heldm(self);
  Borrow borrow;
  if (!borrow.acquire(c.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.pool);
  return str_from_utf8_lossy(fmt::format("TelescopingMdCertificate(order={}, coeffs=[{}], certs=[{}])", c.core.order,
                               joined(pool, c.core.coeffs), joined(pool, c.core.certs)));
}

const PyGetSetDef kMdGetters[] = {
    {"order", getter_fn<&md_order>(), nullptr, "J; len(coeffs()) == order + 1.", nullptr},
};
const PyMethodDef kMdMethods[] = {
    method_def<&md_coeffs>("coeffs", "coeffs($self)\n--\n\n[a_0(n), ..., a_J(n)], polynomials in n."),
    method_def<&md_certs>("certs",
                          "certs($self)\n--\n\n[c_1, ..., c_m], one rational certificate per bound index, in the "
                          "order given to telescope_md."),
    method_def<&md_boundary>(
        "boundary_status",
        "boundary_status($self, limits)\n--\n\nThe verdict for the m-fold sum over the box x_t = limits[t][0] .. "
        "limits[t][1]: a dict with \"status\" (\"vanishes\" or \"unknown\"; \"nonzero\" is never produced in this "
        "version), \"implies_sum_recurrence\" (True exactly for \"vanishes\") and \"side_conditions\". `limits` is a "
        "sequence of (lo, hi) tuples, one per bound index (ValueError for another count); bounds are Exprs of the "
        "certificate's pool or ints, and only constant integer bounds are analysed."),
};
const PyType_Slot kMdSlots[] = {{Py_tp_repr, slot<&md_repr>()}};
ItemTable kMdItems{kMdMethods, kMdGetters, {}, kMdSlots};

// `a` points at the first of three consecutive slots, so both parameter tables must list the
// options in this order: telescope2d passes slot 4, telescope_md slot 3. A null slot keeps the
// caller's preset; with only max_order=4 given, the presets 2, 2, 3 become 4, 2, 3. A failed
// extraction returns false and leaves the later options unread.
bool read_opts(PyObject* const* a, t2::Telescoping2dOpts& opts) {
  const char* names[3] = {"max_order", "max_a_degree", "max_cert_degree"};
  uint64_t* slots[3] = {&opts.max_order, &opts.max_a_degree, &opts.max_cert_degree};
  for (int i = 0; i < 3; ++i) {
    if (!a[i]) continue;
    auto v = extract_u64(a[i], names[i]);
    if (!v) return false;
    *slots[i] = *v;
  }
  return true;
}

// As the signature text shows, the first flag marks a required argument and the second a
// keyword-only one. The positions matter: 0 to 3 are read by index below, and 4 onwards by
// read_opts.
constexpr Param kTelescope2dParams[] = {{"term", true},
                                        {"n", true},
                                        {"j", true},
                                        {"k", true},
                                        {"max_order", false, true},
                                        {"max_a_degree", false, true},
                                        {"max_cert_degree", false, true}};
constexpr ArgSpec kTelescope2dArgs{"telescope2d()", kTelescope2dParams};

PyObject* py_telescope2d(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTelescope2dArgs, args, kwargs, a)) return nullptr;
  auto term = expr_argument(a[0], "term");
  if (!term) return nullptr;
  auto n = expr_argument(a[1], "n");
  if (!n) return nullptr;
  auto j = expr_argument(a[2], "j");
  if (!j) return nullptr;
  auto k = expr_argument(a[3], "k");
  if (!k) return nullptr;
  t2::Telescoping2dOpts opts{2, 2, 3};
  if (!read_opts(&a.slot[4], opts)) return nullptr;
  // An id means nothing outside its pool, and the core call takes one pool for all four, so
  // expressions from different pools must be refused before their ids are used.
  if (!check_same_pool("telescope2d",
                       {{"term", term->pool.get()}, {"n", n->pool.get()}, {"j", j->pool.get()}, {"k", k->pool.get()}}))
    return nullptr;
  PyObject* pool_object = term->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = term->core();
  if (!check_depth(pool, term->id) || !check_depth(pool, n->id) || !check_depth(pool, j->id) ||
      !check_depth(pool, k->id))
    return nullptr;
  const ExprId t = term->id, nv = n->id, jv = j->id, kv = k->id;
  auto r = without_gil([&] {
    return t2::telescope2d(t, nv, jv, kv, pool, opts);
  });
  if (!r)
    return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  PyObject* obj = create_instance<PyMd2>(kMd2Class, pool_object);
  if (!obj) return nullptr;
  // Certificates are otherwise read through a const view. The const is cast away only here, where
  // the instance was just made and no other code has seen it yet.
  auto& c = const_cast<Md2Value&>(held2(obj));
  c.core = std::move(*r);
  c.term = t;
  c.n = nv;
  c.j = jv;
  c.k = kv;
  return obj;
}

constexpr Param kTelescopeMdParams[] = {{"term", true},
                                        {"n", true},
                                        {"indices", true},
                                        {"max_order", false, true},
                                        {"max_a_degree", false, true},
                                        {"max_cert_degree", false, true}};
constexpr ArgSpec kTelescopeMdArgs{"telescope_md()", kTelescopeMdParams};

PyObject* py_telescope_md(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kTelescopeMdArgs, args, kwargs, a)) return nullptr;
  auto term = expr_argument(a[0], "term");
  if (!term) return nullptr;
  auto n = expr_argument(a[1], "n");
  if (!n) return nullptr;
  auto items = expr_items_argument(a[2], "indices");
  if (!items) return nullptr;
  t2::Telescoping2dOpts opts{2, 2, 2};
  if (!read_opts(&a.slot[3], opts)) return nullptr;
  // check_same_pool is given a written-out list, while the number of indices is known only at run
  // time, so the pools are visited one by one. visit_expr_items also collects the ids; they may be
  // used only after finish() has succeeded.
  PoolCheck check("telescope_md");
  check.visit("term", term->pool.get());
  check.visit("n", n->pool.get());
  std::vector<ExprId> indices = visit_expr_items(check, "indices", items->items);
  if (!check.finish()) return nullptr;
  PyObject* pool_object = term->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = term->core();
  if (!check_depth(pool, term->id) || !check_depth(pool, n->id)) return nullptr;
  for (ExprId x : indices)
    if (!check_depth(pool, x)) return nullptr;
  const ExprId t = term->id, nv = n->id;
  auto r = without_gil([&] {
    return t2::telescope_md(t, nv, indices, pool, opts);
  });
  if (!r)
    return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  PyObject* obj = create_instance<PyMd>(kMdClass, pool_object);
  if (!obj) return nullptr;
  auto& c = const_cast<MdValue&>(heldm(obj));
  c.core = std::move(*r);
  c.term = t;
  c.n = nv;
  c.indices = std::move(indices);
  return obj;
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(Telescoping2dCertificate, kMd2Class, kMd2Items);
TESSARYN_PY_CLASS(Telescoping2dCertificate, kMd2Class);
TESSARYN_PY_CLASS_ITEMS(TelescopingMdCertificate, kMdClass, kMdItems);
TESSARYN_PY_CLASS(TelescopingMdCertificate, kMdClass);
TESSARYN_PY_FUNCTION(
    telescope2d, py_telescope2d,
    "telescope2d(term, n, j, k, *, max_order=2, max_a_degree=2, max_cert_degree=3)\n--\n\n"
    "Double-sum creative telescoping (experimental); answers a Telescoping2dCertificate.\n\n"
    "For a proper hypergeometric F(n, j, k) = R(n,j,k)*z_j**j*z_k**k*w**n*prod(gamma(a*n + b*j + c*k + d)**e) with "
    "integer a, b, c (also through factorial, binomial, pochhammer), finds a_0(n) .. a_J(n) and rational cert1, cert2 "
    "with sum_i a_i(n)*F(n+i,j,k) = Delta_j(cert1*F) + Delta_k(cert2*F), re-checked as an exact identity in Q(n,j,k) "
    "before it is returned. max_order, max_a_degree (degree of each a_i in n) and max_cert_degree (box degree, in "
    "each of n, j, k, of the certificate numerators) bound a plain ascending search. Raises HolonomicError: "
    "E-HOLO-040 for a term outside the class, E-HOLO-041 when the bounded search is exhausted (also when resource "
    "ceilings refused some probes), E-HOLO-042 for a malformed call; a budget stop raises BudgetExceededError.");
// The defaults that take effect are the presets in py_telescope_md, not this text, so the two must
// be changed together. The last one is 2 here and 3 in telescope2d.
TESSARYN_PY_FUNCTION(
    telescope_md, py_telescope_md,
    "telescope_md(term, n, indices, *, max_order=2, max_a_degree=2, max_cert_degree=2)\n--\n\n"
    "Multi-index creative telescoping (experimental); answers a TelescopingMdCertificate.\n\n"
    "The same as telescope2d for F(n, x_1, ..., x_m) with any m >= 1 bound indices, listed in `indices`: the "
    "identity sum_i a_i(n)*F(n+i,x) = sum_t Delta_t(c_t*F) is re-checked exactly in Q(n, x_1, ..., x_m). Resource "
    "ceilings (at most 400 unknowns per probe, 300 unknowns over all probes of 150 or more) keep a search with no "
    "certificate in reach a fast refusal. Raises HolonomicError: E-HOLO-040 outside the class, E-HOLO-041 search "
    "exhausted (also when a ceiling, not non-existence, is the reason), E-HOLO-042 for a malformed call such as an "
    "empty `indices` or a repeated symbol; a budget stop raises BudgetExceededError.");

}  // namespace tessaryn::lib

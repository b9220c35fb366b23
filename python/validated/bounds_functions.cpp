// The folder python/validated holds `bound_on_box`, `bounds_supported`, `verified_integral`,
// `verified_sign`, `verified_no_roots`, `Enclosure`, `BoundsSupport` and `interval_eval`.
//
// bound_on_box, bounds_supported and their result classes Enclosure and
// BoundsSupport.
//
// bound_on_box runs the core search on a worker thread with the interpreter
// lock released, checking for signals every 25 ms. A Ctrl-C stops the search
// through a cancel token of this call alone (the process-wide cancel flag is
// neither set nor cleared), and then surfaces as KeyboardInterrupt. The
// worker adopts the caller's innermost budget frame, so push_budget limits
// (wall clock, steps) apply to the search; running out of them, or of
// max_subdivisions, is not an error: the Enclosure comes back wider with
// budget_exhausted set.
#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expr/args.h"
#include "lib/registry.h"
#include "budget/budget.h"
#include "validated/bounds.h"
#include "validated/stop.h"
#include "validated/support.h"
#include "verify/verify.h"
#include "lib/quote.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

// A double in plain decimal notation with the shortest digits that read
// back to it, never with an exponent: 1, 0.25, 0.0000000001, inf, -inf, NaN.
std::string plain_double(double v) {
  // Both special cases return before to_chars runs, so NaN has one spelling whatever its sign bit,
  // and the code below sees finite values only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The size leaves ample room, which is why r.ec is not read: the largest finite double has 309
  // digits, and the smallest normal one, 2.2250738585072014e-308, needs 326 characters with its
  // leading zeros, plus one for a minus sign.
  char buf[1100];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// --- Enclosure ----------------------------------------------------------------------

struct EnclosureRecord {
  // A plain copy of a core answer: bound_on_box and verified_integral fill all four fields when
  // they create the object, and Python gets read access alone.
  double lower = 0;
  double upper = 0;
  uint64_t subdivisions = 0;
  // True marks a bound that is valid but may be wider than the tolerance asked for; it is a normal
  // result, not an error.
  bool budget_exhausted = false;
};
using PyEnclosure = Instance<EnclosureRecord>;
// constinit demands constant initialisation, so the spec is complete before any dynamic
// initialiser in the program can use it.
constinit ClassSpec kEnclosureClass = {
    "Enclosure", nullptr,
    "A **rigorous** enclosure: the true value is guaranteed to lie in\n"
    "[lower, upper]. The bound may be wide, never wrong; budget_exhausted tells whether the search stopped on "
    "its budget (subdivision limit, wall clock, steps) rather than on the tolerance.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyEnclosure), nullptr};

// Reads the record without checking the type of the object. A caller must have had true from
// enclosure_receiver on the same object first.
const EnclosureRecord& enclosure_of(PyObject* o) { return PyEnclosure::value_of(o); }
// On false the accessors return nullptr straight away, which tells Python that an exception is
// pending; they rely on check_instance having set it.
bool enclosure_receiver(PyObject* self) { return check_instance(self, kEnclosureClass); }

PyObject* enc_lower(PyObject* self, void*) {
  if (!enclosure_receiver(self)) return nullptr;
  return PyFloat_FromDouble(enclosure_of(self).lower);
}
PyObject* enc_upper(PyObject* self, void*) {
  if (!enclosure_receiver(self)) return nullptr;
  return PyFloat_FromDouble(enclosure_of(self).upper);
}
// The width is computed from the two rounded ends at each read, not stored, so it cannot drift
// from them. For [-0.25, 0] it is 0.25, and for [-inf, inf] it is inf.
PyObject* enc_width(PyObject* self, void*) {
  if (!enclosure_receiver(self)) return nullptr;
  const EnclosureRecord& e = enclosure_of(self);
  return PyFloat_FromDouble(e.upper - e.lower);
}
PyObject* enc_subdivisions(PyObject* self, void*) {
  if (!enclosure_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(enclosure_of(self).subdivisions);
}
PyObject* enc_exhausted(PyObject* self, void*) {
  if (!enclosure_receiver(self)) return nullptr;
  return PyBool_FromLong(enclosure_of(self).budget_exhausted ? 1 : 0);
}

constexpr Param kContainsParams[] = {{"v", true}};
constexpr ArgSpec kContainsArgs{"Enclosure.contains()", kContainsParams};

// The argument list is unpacked before the receiver is checked, and the value is converted after
// it, so a call with wrong arguments reports those first.
PyObject* enc_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!enclosure_receiver(self)) return nullptr;
  auto v = extract_f64(a[0], "v");
  if (!v) return nullptr;
  const EnclosureRecord& e = enclosure_of(self);
  // Both ends belong to the interval: with [-0.25, 0], the values -0.25 and 0 give True. A NaN
  // fails both comparisons, so it needs no case of its own.
  return PyBool_FromLong(e.lower <= *v && *v <= e.upper ? 1 : 0);
}

PyObject* enc_repr(PyObject* self) {
  if (!enclosure_receiver(self)) return nullptr;
  const EnclosureRecord& e = enclosure_of(self);
  // The flag is written in lower case, not as Python's True and False, and the ends go through
  // plain_double, so tiny bounds show no exponent: Enclosure([-0.25, 0], budget_exhausted=false,
  // subdivisions=3).
  return str_from_utf8_lossy(fmt::format("Enclosure([{}, {}], budget_exhausted={}, subdivisions={})", plain_double(e.lower),
                          plain_double(e.upper), e.budget_exhausted ? "true" : "false", e.subdivisions));
}

// The text up to the "--" line is the signature in CPython's docstring convention, where $self
// marks the bound receiver; inspect and help() read it from there.
const PyMethodDef kEnclosureMethods[] = {
    method_def<&enc_contains>("contains", "contains($self, v)\n--\n\nWhether lower <= v <= upper (False for NaN)."),
};
// The null after each getter is the setter slot, so assigning to one of these attributes raises
// AttributeError and an Enclosure stays as it was created.
const PyGetSetDef kEnclosureGetters[] = {
    {"lower", getter_fn<&enc_lower>(), nullptr, "The lower bound (rounded down to a double).", nullptr},
    {"upper", getter_fn<&enc_upper>(), nullptr, "The upper bound (rounded up to a double).", nullptr},
    {"width", getter_fn<&enc_width>(), nullptr, "upper - lower.", nullptr},
    {"subdivisions", getter_fn<&enc_subdivisions>(), nullptr, "The number of bisections the searches made.", nullptr},
    {"budget_exhausted", getter_fn<&enc_exhausted>(), nullptr, "Whether a search stopped on its budget.", nullptr},
};
const PyType_Slot kEnclosureSlots[] = {{Py_tp_repr, slot<&enc_repr>()}};
ItemTable kEnclosureItems{kEnclosureMethods, kEnclosureGetters, {}, kEnclosureSlots};

// --- BoundsSupport --------------------------------------------------------------------

struct SupportRecord {
  // Holds the same fact as an empty blocker. py_bounds_supported sets it from blocker just before
  // the object is created, so this initial value never reaches Python on its own.
  bool supported = true;
  // Empty means that no construct lacks a rule. An empty value also comes back from a stopped
  // probe, so it counts as a verdict only once the stop has been ruled out.
  std::optional<std::string> blocker;
  std::vector<std::string> functions;
  // Written on the calling thread after the probe, from the verdict and the blocker's text.
  std::string detail;
};
using PySupport = Instance<SupportRecord>;
constinit ClassSpec kSupportClass = {
    "BoundsSupport", nullptr,
    "Whether the validated-bounds subsystem can bound an expression at all.\n\n"
    "Truthy exactly when every construct has a rigorous Taylor-model rule; blocker names the first one without, "
    "functions lists every function without a rule.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PySupport), nullptr};

// Like enclosure_of, this does no type check of its own; support_receiver has to come first.
const SupportRecord& support_of(PyObject* o) { return PySupport::value_of(o); }
bool support_receiver(PyObject* self) { return check_instance(self, kSupportClass); }

PyObject* sup_supported(PyObject* self, void*) {
  if (!support_receiver(self)) return nullptr;
  return PyBool_FromLong(support_of(self).supported ? 1 : 0);
}
PyObject* sup_blocker(PyObject* self, void*) {
  if (!support_receiver(self)) return nullptr;
  // An absent blocker becomes None, so Python code can tell "no blocker" from a blocker with any
  // text.
  return str_or_none_from_utf8_lossy(support_of(self).blocker);
}
PyObject* sup_functions(PyObject* self, void*) {
  if (!support_receiver(self)) return nullptr;
  return str_list_from_utf8_lossy(support_of(self).functions);
}
PyObject* sup_detail(PyObject* self, void*) {
  if (!support_receiver(self)) return nullptr;
  return str_from_utf8_lossy(support_of(self).detail);
}

PyObject* sup_as_dict(PyObject* self, PyObject*) {
  if (!support_receiver(self)) return nullptr;
  const SupportRecord& s = support_of(self);
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // The four values are converted up front and owned by the array. A conversion that failed leaves
  // a null Ref, which the loop below finds.
  const std::pair<const char*, Ref> items[] = {
      {"supported", Ref::steal(PyBool_FromLong(s.supported ? 1 : 0))},
      {"blocker", Ref::steal(str_or_none_from_utf8_lossy(s.blocker))},
      {"functions", Ref::steal(str_list_from_utf8_lossy(s.functions))},
      {"detail", Ref::steal(str_from_utf8_lossy(s.detail))},
  };
  // PyDict_SetItemString takes a reference of its own, so the Refs still drop theirs at the end.
  // An early return also frees the half-filled dict through d.
  for (const auto& [key, value] : items) {
    if (!value || PyDict_SetItemString(d.get(), key, value.get()) < 0) return nullptr;
  }
  // Gives the one reference held by d to the caller; returning d.get() would hand out a dict that
  // is destroyed on the way out.
  return d.release();
}

// The nb_bool slot has three answers: 1, 0, and -1 for a pending exception. A failed receiver
// check must therefore give -1, since 0 would read as a plain False.
int sup_bool(PyObject* self) {
  if (!support_receiver(self)) return -1;
  return support_of(self).supported ? 1 : 0;
}

PyObject* sup_repr(PyObject* self) {
  if (!support_receiver(self)) return nullptr;
  const SupportRecord& s = support_of(self);
  // The branch tests blocker, not supported, because the second form dereferences blocker. The two
  // agree, as py_bounds_supported derives one from the other.
  if (!s.blocker) return str_from_utf8_lossy("BoundsSupport(supported=True)");
  return str_from_utf8_lossy("BoundsSupport(supported=False, blocker=" + quoted(*s.blocker) + ")");
}

const PyMethodDef kSupportMethods[] = {
    method_def<&sup_as_dict>(
        "as_dict", "as_dict($self)\n--\n\nA dict with the keys \"supported\", \"blocker\", \"functions\", \"detail\"."),
};
const PyGetSetDef kSupportGetters[] = {
    {"supported", getter_fn<&sup_supported>(), nullptr, "Whether every construct has a rigorous rule.", nullptr},
    {"blocker", getter_fn<&sup_blocker>(), nullptr, "The first construct without a rule, or None.", nullptr},
    {"functions", getter_fn<&sup_functions>(), nullptr, "Every function without a rule, sorted.", nullptr},
    {"detail", getter_fn<&sup_detail>(), nullptr, "One sentence explaining the verdict.", nullptr},
};
// Without the nb_bool entry Python would treat the object as true whatever the verdict, since it
// has no length either, and "if bounds_supported(e)" would lose its meaning.
const PyType_Slot kSupportSlots[] = {{Py_tp_repr, slot<&sup_repr>()}, {Py_nb_bool, slot<&sup_bool>()}};
ItemTable kSupportItems{kSupportMethods, kSupportGetters, {}, kSupportSlots};

// --- bound_on_box ----------------------------------------------------------------------

constexpr Param kBoundParams[] = {{"expr", true},
                                  {"box", true},
                                  {"order", false, true},
                                  {"prec", false, true},
                                  {"tol", false, true},
                                  {"max_subdivisions", false, true}};
// The position of an entry in the table is its index in Args: order is a[2], prec a[3], tol a[4]
// and max_subdivisions a[5]. Moving an entry means changing the reads in py_bound_on_box.
constexpr ArgSpec kBoundArgs{"bound_on_box()", kBoundParams};

// An unsigned 32-bit argument; an argument error naming it otherwise.
std::optional<uint32_t> u32_argument(PyObject* obj, const char* name) {
  // The answer has two levels. An empty outer optional means the conversion failed with its own
  // exception; an empty inner one means an integer outside the range, such as 4294967296, for
  // which the exception is still to be set.
  auto v = extract_u32_or_overflow(obj);
  if (!v) return argument_error(name), std::nullopt;
  if (!*v) {
    PyErr_SetString(PyExc_OverflowError, fmt::format("{} must be a non-negative integer that fits in 32 bits", name).c_str());
    // argument_error comes after PyErr_SetString because it works on the exception that is already
    // pending, to tie it to the argument's name.
    return argument_error(name), std::nullopt;
  }
  return **v;
}

PyObject* py_bound_on_box(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  // The checks run on the calling thread from cheap to costly: argument types, pools, an empty
  // box, precision, depth. Only then is the pool borrowed and a worker started, so a refused call
  // does no search.
  if (!extract_arguments(kBoundArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto box = extract_box(a[1], "box");
  if (!box) return nullptr;
  // An omitted order, tol or max_subdivisions keeps the default of BoundsConfig, so a change of
  // those defaults changes this function and the text of its docstring has to follow.
  bounds::BoundsConfig config;
  // A null entry stands for an argument that was not passed. The value is only converted here; an
  // order out of range, such as 25, is refused by the core as a malformed request.
  if (a[2] != nullptr) {
    auto v = extract_u64(a[2], "order");
    if (!v) return nullptr;
    config.order = *v;
  }
  // Kept apart from config until check_precision_bits has accepted it, so config never carries an
  // unchecked precision.
  uint32_t prec = 128;
  if (a[3] != nullptr) {
    auto v = u32_argument(a[3], "prec");
    if (!v) return nullptr;
    prec = *v;
  }
  if (a[4] != nullptr) {
    auto v = extract_f64(a[4], "tol");
    if (!v) return nullptr;
    config.tol = *v;
  }
  if (a[5] != nullptr) {
    auto v = extract_u64(a[5], "max_subdivisions");
    if (!v) return nullptr;
    config.max_subdivisions = *v;
  }
  // The core receives bare ids together with one pool. An id has meaning in its own pool alone, so
  // a box symbol from a second pool would be read as some unrelated expression if it got through.
  PoolCheck check("bound_on_box");
  check.visit("expr", expr->pool.get());
  for (const BoxEntry& e : *box) check.visit("box", e.var.pool.get());
  if (!check.finish()) return nullptr;
  if (box->empty()) {
    PyErr_SetString(PyExc_ValueError, "bound_on_box: the box must constrain at least one variable");
    return nullptr;
  }
  if (!check_precision_bits(prec)) return nullptr;
  config.prec = prec;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // The box is moved from here and must not be read afterwards, which is why the pool check and
  // the test for an empty box stand above this line.
  auto [box_pool, triples] = split_box_argument(std::move(*box));
  std::vector<bounds::BoxTriple> core_box;
  core_box.reserve(triples.size());
  // The binding layer and the core each have a type named BoxTriple; this copies the id and the
  // two ends from the first to the second.
  for (const BoxTriple& t : triples) core_box.push_back({t.id, t.lo, t.hi});
  Borrow borrow;
  // The worker reads the pool while other Python threads are free to run. The shared borrow lives
  // until the function returns, and so covers the whole search.
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  // The worker sees this flag, config, core_box and the id by reference or pointer into this stack
  // frame, so they must outlive the search: run_on_worker has to wait for the worker before it
  // returns.
  std::atomic<bool> cancel{false};
  config.cancel = &cancel;
  const ExprId id = expr->id;
  auto result = run_on_worker([&] { return bounds::bound_on_box(id, pool, core_box, config); }, &cancel);
  // An empty outer result means a Python exception is already pending, such as KeyboardInterrupt,
  // and nothing may overwrite it. A refusal by the core sits one level further in and is turned
  // into ValidatedError below.
  if (!result) return nullptr;
  if (!*result) {
    return raise_core_error(Exc::ValidatedError, result->error()), nullptr;
  }
  const bounds::Enclosure& e = **result;
  // lower_f64 rounds down and upper_f64 rounds up, so the interval of doubles still contains the
  // core's interval. Rounding both to nearest could cut off the true value.
  return create_instance<PyEnclosure>(kEnclosureClass, EnclosureRecord{e.lower_f64(), e.upper_f64(), e.subdivisions,
                                                                       e.budget_exhausted});
}

// --- verified_integral, verified_sign, verified_no_roots ---------------------------------

// order, prec, tol, max_subdivisions from a[first ..], into config and prec.
bool options(const Args& a, std::size_t first, bounds::BoundsConfig& config, uint32_t& prec) {
  // The four options must follow each other in the caller's parameter table: first is 4 for
  // verified_integral, 3 for verified_sign and 2 for verified_no_roots. An absent one leaves the
  // caller's value alone, so defaults are set before the call. After false, config may be partly
  // written and has to be dropped.
  if (a[first] != nullptr) {
    auto v = extract_u64(a[first], "order");
    if (!v) return false;
    config.order = *v;
  }
  if (a[first + 1] != nullptr) {
    auto v = u32_argument(a[first + 1], "prec");
    if (!v) return false;
    prec = *v;
  }
  if (a[first + 2] != nullptr) {
    auto v = extract_f64(a[first + 2], "tol");
    if (!v) return false;
    config.tol = *v;
  }
  if (a[first + 3] != nullptr) {
    auto v = extract_u64(a[first + 3], "max_subdivisions");
    if (!v) return false;
    config.max_subdivisions = *v;
  }
  return true;
}

// The answer is text because there are three outcomes. Python callers have to compare it: the
// string "false" is not empty and so counts as true in a condition.
PyObject* verdict_text(bounds::Verdict v) {
  switch (v) {
    case bounds::Verdict::True: return str_from_utf8_lossy("true");
    case bounds::Verdict::False: return str_from_utf8_lossy("false");
    case bounds::Verdict::Undecided: break;
  }
  // Undecided leaves the switch and ends here, so a value without a case of its own would claim
  // nothing rather than a proof.
  return str_from_utf8_lossy("undecided");
}

constexpr Param kIntegralParams[] = {{"expr", true},         {"var", true},          {"a", true},
                                     {"b", true},            {"order", false, true}, {"prec", false, true},
                                     {"tol", false, true},   {"max_subdivisions", false, true}};
constexpr ArgSpec kIntegralArgs{"verified_integral()", kIntegralParams};

PyObject* py_verified_integral(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIntegralArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  auto lo = extract_f64(a[2], "a");
  if (!lo) return nullptr;
  auto hi = extract_f64(a[3], "b");
  if (!hi) return nullptr;
  bounds::BoundsConfig config;
  // These two replace the defaults of BoundsConfig and must precede options(), which overwrites
  // them only when the caller passed a value. Set after it, they would discard the caller's
  // choice.
  config.order = 8;
  config.max_subdivisions = 4096;
  uint32_t prec = 128;
  if (!options(a, 4, config, prec)) return nullptr;
  // The variable is checked along with the integrand, since it too goes to the core as a bare id.
  PoolCheck check("verified_integral");
  check.visit("expr", expr->pool.get());
  check.visit("var", var->pool.get());
  if (!check.finish()) return nullptr;
  if (!check_precision_bits(prec)) return nullptr;
  config.prec = prec;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  std::atomic<bool> cancel{false};
  config.cancel = &cancel;
  const ExprId id = expr->id, v = var->id;
  const double x0 = *lo, x1 = *hi;
  // The ends go to the core as given; nothing here compares a with b. Cancellation, the pending
  // exception and the core's refusal work as in py_bound_on_box.
  auto result = run_on_worker([&] { return bounds::verified_integral(id, pool, v, x0, x1, config); }, &cancel);
  if (!result) return nullptr;
  if (!*result) {
    return raise_core_error(Exc::ValidatedError, result->error()), nullptr;
  }
  const bounds::Enclosure& e = **result;
  return create_instance<PyEnclosure>(kEnclosureClass, EnclosureRecord{e.lower_f64(), e.upper_f64(), e.subdivisions,
                                                                       e.budget_exhausted});
}

// The common part of the two verdict functions: arguments a[0] expr,
// a[1] box, options from a[opt]; the core call gets the pool, the triples
// and the config.
template <class Core>
PyObject* verdict_call(const char* name, const Args& a, std::size_t opt, const char* predicate_text, Core core) {
  // The arguments are already unpacked by the caller, but not converted. Conversion and checks
  // follow the order of py_bound_on_box, so the same mistake gives the same kind of error in these
  // functions.
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto box = extract_box(a[1], "box");
  if (!box) return nullptr;
  bounds::BoundsConfig config;
  uint32_t prec = 128;
  if (!options(a, opt, config, prec)) return nullptr;
  PoolCheck check(name);
  check.visit("expr", expr->pool.get());
  for (const BoxEntry& e : *box) check.visit("box", e.var.pool.get());
  if (!check.finish()) return nullptr;
  if (box->empty()) {
    PyErr_SetString(PyExc_ValueError, fmt::format("{}: the box must constrain at least one variable", name).c_str());
    return nullptr;
  }
  if (!check_precision_bits(prec)) return nullptr;
  config.prec = prec;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // A placeholder when predicate_text is null: verified_no_roots passes no text, and its callable
  // ignores the predicate it is given.
  bounds::SignPredicate predicate = bounds::SignPredicate::Positive;
  if (predicate_text != nullptr) {
    const std::string_view t = predicate_text;
    // The match is exact and case-sensitive, so "Positive" is refused. It happens after the box,
    // precision and depth checks, so an error in one of those is reported before a misspelt
    // predicate.
    if (t == "positive") predicate = bounds::SignPredicate::Positive;
    else if (t == "negative") predicate = bounds::SignPredicate::Negative;
    else if (t == "nonnegative") predicate = bounds::SignPredicate::NonNegative;
    else if (t == "nonpositive") predicate = bounds::SignPredicate::NonPositive;
    else {
      // The message can name verified_sign outright, because that is the one caller that passes a
      // predicate text.
      PyErr_SetString(PyExc_ValueError,
                      ("verified_sign: predicate must be one of 'positive', 'negative', 'nonnegative', "
                       "'nonpositive', got " + quoted(t)).c_str());
      return nullptr;
    }
  }
  auto [box_pool, triples] = split_box_argument(std::move(*box));
  std::vector<bounds::BoxTriple> core_box;
  for (const BoxTriple& t : triples) core_box.push_back({t.id, t.lo, t.hi});
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  std::atomic<bool> cancel{false};
  config.cancel = &cancel;
  const ExprId id = expr->id;
  // Both callables take the same five arguments, which lets one body serve the two core functions.
  // The predicate is settled by now, so the worker touches no Python object for it.
  auto result = run_on_worker([&] { return core(id, pool, core_box, predicate, config); }, &cancel);
  if (!result) return nullptr;
  if (!*result) {
    return raise_core_error(Exc::ValidatedError, result->error()), nullptr;
  }
  return verdict_text(**result);
}

constexpr Param kSignParams[] = {{"expr", true},         {"box", true},          {"predicate", true},
                                 {"order", false, true}, {"prec", false, true},  {"tol", false, true},
                                 {"max_subdivisions", false, true}};
constexpr ArgSpec kSignArgs{"verified_sign()", kSignParams};

PyObject* py_verified_sign(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSignArgs, args, kwargs, a)) return nullptr;
  auto pred = extract_str(a[2], "predicate");
  if (!pred) return nullptr;
  // verdict_call wants a terminated C string, so the text is copied into a string that lives until
  // that call has returned.
  const std::string ptext(*pred);
  return verdict_call("verified_sign", a, 3, ptext.c_str(),
                      [](ExprId e, ExprPool& pool, std::span<const bounds::BoxTriple> box, bounds::SignPredicate p,
                         const bounds::BoundsConfig& c) { return bounds::verified_sign(e, pool, box, p, c); });
}

constexpr Param kRootsParams[] = {{"expr", true},         {"box", true},         {"order", false, true},
                                  {"prec", false, true},  {"tol", false, true},  {"max_subdivisions", false, true}};
constexpr ArgSpec kRootsArgs{"verified_no_roots()", kRootsParams};

PyObject* py_verified_no_roots(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRootsArgs, args, kwargs, a)) return nullptr;
  // There is no predicate entry in this table, so the options start at a[2], one place earlier
  // than for verified_sign, and the null text skips the predicate parsing.
  return verdict_call("verified_no_roots", a, 2, nullptr,
                      [](ExprId e, ExprPool& pool, std::span<const bounds::BoxTriple> box, bounds::SignPredicate,
                         const bounds::BoundsConfig& c) { return bounds::verified_no_roots(e, pool, box, c); });
}

// --- bounds_supported -------------------------------------------------------------------

constexpr Param kSupportedParams[] = {{"expr", true}};
constexpr ArgSpec kSupportedArgs{"bounds_supported()", kSupportedParams};

struct ProbeOutcome {
  // Complete only when stop is empty: a stopped probe returns before the functions are collected,
  // and its blocker may be missing for want of time rather than because there is none.
  SupportRecord record;
  std::optional<budget::BudgetError> stop;  // the probe was stopped: its answer is not one
};

// From this many symbols on, the probe runs apart (validated::run_apart): its
// Taylor models have a coefficient per symbol, and their sums, which poll
// nothing, copy them at every node (a sum of 3000 sines of distinct symbols
// takes seconds in one evaluation). Below it the evaluation polls the scope
// often enough on this thread.
constexpr std::size_t kApartProbeSymbols = 128;

// taylor::bounds_supported, in a child process for expressions of many
// symbols; the child's answer comes back as text ("N" for none, "B" and the
// blocker's text), the same answer the thread would have found. Under a
// stopped scope the answer is not one.
std::optional<std::string> probe(ExprId id, const ExprPool& pool) {
  // The limit itself counts as many: 128 symbols go to the child process, 127 stay on this thread.
  if (taylor::collect_symbols_and_calls(id, pool).symbols.size() >= kApartProbeSymbols) {
    std::optional<std::string> text = validated::run_apart([&] {
      std::optional<std::string> b = taylor::bounds_supported(id, pool);
      // The leading letter separates "no blocker" from a blocker with any text. A blocker "foo"
      // travels as "Bfoo" and substr(1) below restores "foo"; no blocker travels as "N".
      return b ? "B" + *b : std::string("N");
    });
    // Tested before the text is looked at, so that a stopped run does not start the evaluation
    // again on this thread. The empty answer looks like "no blocker", and the caller has to ask
    // the scope which it was.
    if (validated::interrupted()) return std::nullopt;
    // If the child gave no text, or text with another first letter, control falls through to the
    // evaluation on this thread, so a failed child costs time but not the answer.
    if (text && !text->empty()) {
      if ((*text)[0] == 'N') return std::nullopt;
      if ((*text)[0] == 'B') return text->substr(1);
    }
  }
  return taylor::bounds_supported(id, pool);
}

// The probe evaluates a Taylor model in as many variables as the expression
// has symbols: for a long sum over many symbols, seconds. It runs on a
// worker with the interpreter lock released, under a stop scope (a cancel,
// Ctrl-C, the wall clock and the step limit, which the model's arithmetic
// charges, or a run apart its wait, stop it); a stopped probe raises the
// stop instead of answering.
PyObject* py_bounds_supported(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSupportedArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // A single expression is involved, so no pool comparison is needed, but the borrow is: the probe
  // reads the pool on the worker with the interpreter lock released.
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprId id = expr->id;
  std::atomic<bool> cancel{false};
  auto outcome = run_on_worker(
      [&] {
        ProbeOutcome out;
        SupportRecord& r = out.record;
        // Declared outside the inner block because the scope ends with that block, while the
        // decision below still needs to know whether it was stopped.
        bool stopped = false;
        {
          // The scope reads the call's cancel token (installed on the
          // worker) and the frame's deadline; the arithmetic charges the
          // frame's steps.
          validated::StopScope scope(nullptr);
          r.blocker = probe(id, pool);
          // Asked after the probe and before the scope is destroyed. Without it, a probe cut short
          // would pass for proof that the expression is supported.
          stopped = scope.stopped();
        }
        if (stopped) {
          // The step limit, the deadline or a cancel flag: the frame's own
          // check names it (a spent step count stays spent).
          budget::CheckResult c = budget::check();
          // If the budget check finds no reason of its own, the stop is recorded as a
          // cancellation, so out.stop is set on this path in either case.
          out.stop = c ? budget::BudgetError(budget::BudgetError::Cancelled{}) : c.error();
          return out;
        }
        // Reached only by a probe that ran to its end. It lists every function without a rule,
        // whereas the blocker is just the first construct found.
        r.functions = taylor::unsupported_functions(id, pool);
        return out;
      },
      &cancel);
  // Two failures are kept apart: an empty outcome has its Python exception pending already, while
  // a recorded stop is raised here, back on the thread that holds the interpreter lock.
  if (!outcome) return nullptr;
  if (outcome->stop) return raise_budget_stop(*outcome->stop), nullptr;
  SupportRecord r = std::move(outcome->record);
  // The verdict rests on the blocker alone. The list of functions is extra information and does
  // not change it.
  r.supported = !r.blocker;
  r.detail = r.supported
                 ? std::string("every construct has a rigorous Taylor-model rule; the validated-bounds entry points "
                               "will not refuse this expression with E-VALIDATED-001 (a particular box may still hit "
                               "a domain violation)")
                 : fmt::format("the validated-bounds subsystem has no rigorous Taylor-model rule for {}; bound_on_box "
                               "would refuse with E-VALIDATED-001",
                               *r.blocker);
  return create_instance<PySupport>(kSupportClass, std::move(r));
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(enclosure, kEnclosureClass, kEnclosureItems);
TESSARYN_PY_CLASS(Enclosure, kEnclosureClass);
TESSARYN_PY_CLASS_ITEMS(bounds_support, kSupportClass, kSupportItems);
TESSARYN_PY_CLASS(BoundsSupport, kSupportClass);

// The defaults in this signature are text and are not read by the code: prec comes from
// py_bound_on_box, the other three from BoundsConfig. A change in either place has to be repeated
// here.
TESSARYN_PY_FUNCTION(bound_on_box, py_bound_on_box,
                     "bound_on_box(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n--\n\n"
                     "A rigorous Enclosure of the values of `expr` over the box, a sequence of (symbol, lo, hi) "
                     "tuples: Taylor models of the given order at `prec` bits inside two branch-and-bound searches "
                     "(lower and upper end) that bisect until the gap is at most `tol`. The subdivision limit, "
                     "push_budget limits and cancellation end the searches early without error: the enclosure is "
                     "then wider and budget_exhausted is True. Refusals are ValidatedError E-VALIDATED-001 (no "
                     "rigorous rule), 002 (a symbol without interval), 003 (the box leaves a function's domain), 004 "
                     "(an enclosure overflowed), 005 (a malformed request: order outside 1..=24, lo > hi, "
                     "infinite ends, a model too large).\n\n"
                     "Example:\n"
                     "    >>> import tessaryn\n"
                     "    >>> pool = tessaryn.ExprPool()\n"
                     "    >>> x = pool.symbol(\"x\")\n"
                     "    >>> enc = tessaryn.bound_on_box(x**2 - x, [(x, 0, 1)])  # the range is [-1/4, 0]\n"
                     "    >>> print(round(enc.lower, 6), round(enc.upper, 6), enc.budget_exhausted)\n"
                     "    -0.25 0.0 False\n"
                     "    >>> enc.lower <= -0.25 and enc.upper >= 0.0\n"
                     "    True\n");
// Here order=8, max_subdivisions=4096 and prec=128 repeat values set in py_verified_integral,
// while tol is the default of BoundsConfig.
TESSARYN_PY_FUNCTION(verified_integral, py_verified_integral,
                     "verified_integral(expr, var, a, b, *, order=8, prec=128, tol=1e-9, max_subdivisions=4096)\n--\n\n"
                     "A rigorous Enclosure of the integral of `expr` over var in [a, b] by Taylor-model quadrature "
                     "with adaptive bisection (each panel gets its share of `tol`). Removable singularities of a "
                     "quotient N/D are closed by derivative quotients, bounded integrands at a domain edge by a "
                     "width x range bound; an unbounded integrand is refused with E-VALIDATED-003 naming the place. "
                     "Budgets, cancellation and the subdivision limit give a wider enclosure with budget_exhausted.");
TESSARYN_PY_FUNCTION(verified_sign, py_verified_sign,
                     "verified_sign(expr, box, predicate, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n"
                     "--\n\n"
                     "Whether `expr` is 'positive', 'negative', 'nonnegative' or 'nonpositive' on the whole box: "
                     "\"true\" or \"false\" with a rigorous proof (an enclosure, a witness point, an endpoint "
                     "collar), otherwise \"undecided\".");
TESSARYN_PY_FUNCTION(verified_no_roots, py_verified_no_roots,
                     "verified_no_roots(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n--\n\n"
                     "\"true\" when `expr` provably has no root in the box, \"false\" when points or sub-boxes of "
                     "rigorously opposite signs (or an exact zero) prove one, otherwise \"undecided\".");
TESSARYN_PY_FUNCTION(bounds_supported, py_bounds_supported,
                     "bounds_supported(expr)\n--\n\n"
                     "A BoundsSupport telling whether every construct of `expr` has a rigorous Taylor-model rule, "
                     "found by running the real evaluator on a probe box; when it is falsy, bound_on_box refuses "
                     "`expr` with E-VALIDATED-001 on any box.");

}  // namespace tessaryn::lib

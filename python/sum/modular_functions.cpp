// ModularRecurrence (a P-recursive recurrence evaluated modulo prime
// powers), its result ModularEvaluation, and binomial_mod. Evaluations run
// with the interpreter lock released; failures are HolonomicError (a pending
// budget refusal wins).
#include <fmt/format.h>

#include <algorithm>

#include "budget/budget.h"
#include "expr/args.h"
#include "holonomic/modular.h"
#include "lib/registry.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {
namespace {

using modular::ModularEvaluation;
using modular::ModularHolonomicError;
using modular::ModularRecurrence;

using PyRecurrence = Instance<ModularRecurrence>;
// Evaluates recurrences and binomial coefficients modulo prime powers for Python. recurrence_new
// turns Python iterables into Integer lists, and ModularRecurrence::make checks them and builds
// the stored value, which later calls read through a const reference. value_mod asks for one
// index, while values_mod and evaluate share run_values, which sorts and deduplicates the indices
// for a single forward pass. values_mod then restores the caller's order, and evaluate hands out
// the whole result as a ModularEvaluation. Arguments are converted before the lock is released.
// binomial_mod stands apart and needs no object.
constinit ClassSpec kRecurrenceClass = {
    "ModularRecurrence", nullptr,
    "A P-recursive recurrence prepared for evaluation modulo prime powers.\n\n"
    "sum_{i=0}^{J} a_i(n)*S(n+i) = b(n) with integer polynomial coefficients (item i of `coeffs` is a_i, lowest "
    "degree first) and the J initial values S(start), ..., S(start+J-1). The recurrence is a hypothesis about the "
    "caller's sequence: the class checks that it is well formed and that every forward step is determined "
    "p-adically, not that the sequence satisfies it (certify it with `zeilberger`). Nothing about p is fixed here, so "
    "one object serves a sweep over primes. Apery's recurrence "
    "ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5]) answers 1 for "
    "value_mod(12, 13, 3) and value_mod(10006, 10007, 3).",
    "(coeffs, initial, *, rhs=None, start=0)", TESSARYN_INSTANCE_LAYOUT(PyRecurrence), nullptr};

using PyEvaluation = Instance<ModularEvaluation>;
// The class has no constructor slot; evaluate creates its objects.
constinit ClassSpec kEvaluationClass = {
    "ModularEvaluation", nullptr,
    "The result of evaluating a :class:`tessaryn.ModularRecurrence`, with the\n"
    "p-adic precision accounting of its singular steps (where p divides the leading coefficient).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyEvaluation), nullptr};

// No type check happens here, so callers run check_instance first and return null when it fails.
const ModularRecurrence& rec_of(PyObject* self) { return PyRecurrence::value_of(self); }
const ModularEvaluation& ev_of(PyObject* self) { return PyEvaluation::value_of(self); }

// The items of an iterable as big integers through index_to_big_int (an int,
// an object with __index__, or a text of decimal digits such as "12" or
// "1_000"); an item that does not convert is refused with a TypeError naming
// it as <name>[<i>].
std::optional<std::vector<Integer>> extract_int_list(PyObject* seq, const std::string& name) {
  // Any iterable will do, a generator included, and it is walked once.
  Ref it = Ref::steal(PyObject_GetIter(seq));
  if (!it) return std::nullopt;
  std::vector<Integer> out;
  for (std::size_t j = 0;; ++j) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      // PyIter_Next returns null both at the end and on an error, and a pending exception is what
      // tells them apart.
      if (PyErr_Occurred()) return std::nullopt;
      return out;
    }
    // The poll counts the limbs of the int read (conversion_may_go_on).
    if (!conversion_may_go_on(conversion_work(item.get()))) return std::nullopt;
    auto z = index_to_big_int(item.get());
    if (!z) {
      // The conversion's own error is dropped in favour of one that gives the position: with name
      // coeffs[1] and j = 2 the message begins coeffs[1][2]. A Fraction such as 1/2 has no
      // __index__ and ends up here.
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError,
                   "%s[%zu] must be an int; coefficient polynomials are over Z, so clear denominators through the "
                   "whole relation first",
                   name.c_str(), j);
      return std::nullopt;
    }
    out.push_back(std::move(*z));
  }
}

// Stricter than index_to_big_int: an object that merely has __index__, or a decimal text, is
// refused. bool is a subclass of int and passes.
std::optional<int64_t> i64_arg(PyObject* obj, const char* name) {
  if (!PyLong_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected an int, got %s", Py_TYPE(obj)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // On overflow the call returns -1 without setting an exception, so this test must come before
  // the one on -1.
  if (overflow != 0) {
    PyErr_Format(PyExc_OverflowError, "argument '%s': value does not fit a signed 64-bit integer", name);
    return std::nullopt;
  }
  // -1 is also a valid value; it counts as a failure only with an exception pending.
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<uint32_t> u32_arg(PyObject* obj, const char* name) {
  auto v = extract_u64(obj, name);
  if (!v) return std::nullopt;
  // Without this test the cast would wrap, turning 2^32 into 0.
  if (*v > UINT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "argument '%s': value does not fit an unsigned 32-bit integer", name);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*v);
}

// The third flag makes rhs and start keyword-only, in line with the * in the class signature.
constexpr Param kNewParams[] = {{"coeffs", true}, {"initial", true}, {"rhs", false, true}, {"start", false, true}};
constexpr ArgSpec kNewArgs{"ModularRecurrence()", kNewParams};

// Arguments are indexed in the order of kNewParams: 0 coeffs, 1 initial, 2 rhs, 3 start. They are
// read in another order, start first and initial last, which decides the error reported when
// several are wrong.
PyObject* recurrence_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  int64_t start = 0;
  if (a[3]) {
    auto s = i64_arg(a[3], "start");
    if (!s) return nullptr;
    start = *s;
  }
  std::vector<std::vector<Integer>> coeffs;
  {
    Ref it = Ref::steal(PyObject_GetIter(a[0]));
    if (!it) return argument_error("coeffs"), nullptr;
    for (std::size_t i = 0;; ++i) {
      // One poll per row, besides the one per integer in extract_int_list, so a long run of empty
      // rows can be interrupted too.
      if (!conversion_may_go_on()) return nullptr;
      Ref item = Ref::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return nullptr;
        break;
      }
      auto c = extract_int_list(item.get(), fmt::format("coeffs[{}]", i));
      if (!c) return nullptr;
      coeffs.push_back(std::move(*c));
    }
  }
  std::vector<Integer> rhs;
  if (a[2]) {
    auto r = extract_int_list(a[2], "rhs");
    if (!r) return nullptr;
    rhs = std::move(*r);
  }
  std::vector<std::pair<Integer, Integer>> initial;
  {
    Ref it = Ref::steal(PyObject_GetIter(a[1]));
    if (!it) return argument_error("initial"), nullptr;
    for (std::size_t i = 0;; ++i) {
      if (!conversion_may_go_on()) return nullptr;
      Ref item = Ref::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return nullptr;
        break;
      }
      // An int has both attributes as well, with denominator 1, so ints and Fractions take the
      // same path.
      Ref num = Ref::steal(PyObject_GetAttrString(item.get(), "numerator"));
      Ref den = num ? Ref::steal(PyObject_GetAttrString(item.get(), "denominator")) : Ref();
      // A plain float lacks these attributes and fails by that alone; the float test also stops a
      // float subclass that defines them.
      if (!num || !den || PyFloat_Check(item.get())) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "initial[%zu] must be an exact rational (int or fractions.Fraction), got %s; a float cannot be "
                     "one, and evaluating a recurrence from rounded initial values evaluates a different sequence",
                     i, Py_TYPE(item.get())->tp_name);
        return nullptr;
      }
      // The parts convert like every other big integer argument; a failure
      // to read one is raised as it is. The poll counts their limbs.
      if (!conversion_may_go_on(conversion_work(num.get()) + conversion_work(den.get()))) return nullptr;
      auto nz = index_to_big_int(num.get());
      if (!nz) return nullptr;
      auto dz = index_to_big_int(den.get());
      if (!dz) return nullptr;
      // Moves the sign to the numerator, so that 3/-4 becomes -3/4. Fraction already keeps its
      // denominator positive, but another type with these attributes may not.
      if (dz->sign() < 0) {
        *nz = -*nz;
        *dz = -*dz;
      }
      initial.emplace_back(std::move(*nz), std::move(*dz));
    }
  }
  // The checks and the reduction of the initial values, polled, without the lock.
  auto r = without_gil(
      [&] { return ModularRecurrence::make(std::move(coeffs), std::move(rhs), std::move(initial), start); });
  if (!r) return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  return create_instance_of<PyRecurrence>(type, std::move(*r));
}

// The order, the degree and the size of the integers are the caller's, with
// no cap: the lists of the accessors poll as the conversions of a caller's
// list do, counting the limbs converted (conversion_may_go_on: the budget,
// the signals, other threads). A stop
// ends the list with the refusal or the signal's exception pending.
PyObject* int_list_polled(const std::vector<Integer>& v) {
  return list_from(v, [](const Integer& z) -> PyObject* {
    if (!conversion_may_go_on(conversion_work(z))) return nullptr;
    auto o = integer_to_py_int(z);
    return o ? o->release() : nullptr;
  });
}

// Picks the conversion by the signedness of T: an unsigned value above 2^63 - 1 would turn
// negative through the signed call, and -1 would come out as 2^64 - 1 through the unsigned one.
// Both branches compile for either type, so a plain conditional is enough.
template <class T>
PyObject* word_list(const std::vector<T>& v) {
  return list_from(v, [](T x) {
    return std::is_signed_v<T> ? PyLong_FromLongLong(static_cast<long long>(x))
                               : PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(x));
  });
}

PyObject* rec_order(PyObject* self, void*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(rec_of(self).order());
}
PyObject* rec_degree(PyObject* self, void*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  const auto& r = rec_of(self);
  // The size is tested first because size() - 1 on an empty list would wrap round to a huge
  // number. Apery's recurrence from the class text has three lists of four coefficients and no
  // rhs, so d starts at 0 and ends at 3.
  std::size_t d = r.rhs.empty() ? 0 : r.rhs.size() - 1;
  for (const auto& c : r.coeffs) d = std::max<std::size_t>(d, c.empty() ? 0 : c.size() - 1);
  return PyLong_FromSize_t(d);
}
PyObject* rec_start(PyObject* self, void*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  return PyLong_FromLongLong(rec_of(self).start);
}
// True for an empty rhs too, since all_of holds on an empty range; rhs = [0, 0] counts as
// homogeneous as well.
bool homogeneous(const ModularRecurrence& r) {
  return std::all_of(r.rhs.begin(), r.rhs.end(), [](const Integer& c) { return c.sign() == 0; });
}
PyObject* rec_homogeneous(PyObject* self, void*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  return PyBool_FromLong(homogeneous(rec_of(self)) ? 1 : 0);
}
PyObject* rec_coeffs(PyObject* self, PyObject*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  const auto& r = rec_of(self);
  return list_from(r.coeffs, [&](const auto& item) -> PyObject* {
    if (!conversion_may_go_on()) return nullptr;
    return int_list_polled(item);
  });
}
PyObject* rec_rhs(PyObject* self, PyObject*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  const auto& r = rec_of(self);
  // An all-zero rhs is reported as [], so [0, 0] does not come back as given. The conditional
  // yields a temporary copy, which lives until int_list_polled has returned.
  return int_list_polled(homogeneous(r) ? std::vector<Integer>{} : r.rhs);
}
// Integer values come back as int and the others as Fraction: a stored 5 gives 5, and 1/2 gives
// Fraction(1, 2).
PyObject* rec_initial(PyObject* self, PyObject*) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  const auto& r = rec_of(self);
  Ref fractions = Ref::steal(PyImport_ImportModule("fractions"));
  if (!fractions) return nullptr;
  Ref fraction = Ref::steal(PyObject_GetAttrString(fractions.get(), "Fraction"));
  if (!fraction) return nullptr;
  // The list starts with null slots, and freeing it half filled on an early return is allowed.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r.initial.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < r.initial.size(); ++i) {
    if (!conversion_may_go_on(conversion_work(r.initial[i].num()) + conversion_work(r.initial[i].den()))) return nullptr;
    auto num = integer_to_py_int(r.initial[i].num());
    if (!num) return nullptr;
    PyObject* v;
    if (r.initial[i].is_integer()) {
      // release gives up the reference, because PyList_SET_ITEM takes ownership of v.
      v = num->release();
    } else {
      auto den = integer_to_py_int(r.initial[i].den());
      if (!den) return nullptr;
      // Here num and den keep their references: the call borrows its arguments and returns a new
      // object, which the list then owns.
      v = PyObject_CallFunctionObjArgs(fraction.get(), num->get(), den->get(), nullptr);
      if (!v) return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

// The sorted distinct indices and, per requested position, its place there.
std::optional<std::pair<std::vector<int64_t>, std::vector<std::size_t>>> read_indices(PyObject* obj) {
  // Unlike the coefficient lists this needs a real sequence: a generator is refused, whereas a
  // range or a tuple works.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", Py_TYPE(obj)->tp_name);
    argument_error("indices");
    return std::nullopt;
  }
  const Py_ssize_t len = PySequence_Size(obj);
  if (len < 0) return std::nullopt;
  std::vector<int64_t> req;
  for (Py_ssize_t i = 0; i < len; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(obj, i));
    if (!item) return std::nullopt;
    auto v = i64_arg(item.get(), "indices");
    if (!v) return std::nullopt;
    req.push_back(*v);
  }
  // Duplicates are removed so that the forward pass gets strictly increasing indices. For a
  // request of [12, 3, 12], sorted ends as [3, 12].
  std::vector<int64_t> sorted = req;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::size_t> place;
  // Each v occurs in sorted, so lower_bound finds v itself: [12, 3, 12] gives the places [1, 0,
  // 1]. An empty request gives two empty vectors.
  for (int64_t v : req)
    place.push_back(static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin()));
  return std::pair{std::move(sorted), std::move(place)};
}

constexpr Param kValueParams[] = {{"n", true}, {"p", true}, {"k", true}};
constexpr ArgSpec kValueArgs{"ModularRecurrence.value_mod()", kValueParams};
// Shared by values_mod and evaluate, because run_values reads the same three positions for both.
constexpr Param kValuesParams[] = {{"indices", true}, {"p", true}, {"k", true}};
constexpr ArgSpec kValuesArgs{"ModularRecurrence.values_mod()", kValuesParams};
constexpr ArgSpec kEvaluateArgs{"ModularRecurrence.evaluate()", kValuesParams};

// The checks made here concern width: n must fit 64 signed bits, p 64 unsigned and k 32 unsigned.
// A negative n is therefore passed on to the core.
PyObject* rec_value_mod(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  Args a;
  if (!extract_arguments(kValueArgs, args, kwargs, a)) return nullptr;
  auto n = i64_arg(a[0], "n");
  if (!n) return nullptr;
  auto p = extract_u64(a[1], "p");
  if (!p) return nullptr;
  auto k = u32_arg(a[2], "k");
  if (!k) return nullptr;
  const ModularRecurrence& rec = rec_of(self);
  auto r = without_gil([&] { return modular::value_mod(rec, *n, *p, *k); });
  if (!r) return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

// Has two levels of failure. An empty optional means that a Python exception is pending; an
// expected value in its error state is a core error that the caller still has to raise. place is
// an output, of use only on success. self must already have passed the type check.
std::optional<std::expected<ModularEvaluation, ModularHolonomicError>> run_values(
    PyObject* self, const ArgSpec& spec, PyObject* args, PyObject* kwargs, std::vector<std::size_t>& place) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  auto idx = read_indices(a[0]);
  if (!idx) return std::nullopt;
  auto p = extract_u64(a[1], "p");
  if (!p) return std::nullopt;
  auto k = u32_arg(a[2], "k");
  if (!k) return std::nullopt;
  place = std::move(idx->second);
  const ModularRecurrence& rec = rec_of(self);
  // Moved into a local that outlives the call, as the lambda holds it by reference.
  const std::vector<int64_t> sorted = std::move(idx->first);
  return without_gil([&] { return modular::values_mod(rec, sorted, *p, *k); });
}

PyObject* rec_values_mod(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  std::vector<std::size_t> place;
  auto r = run_values(self, kValuesArgs, args, kwargs, place);
  if (!r) return nullptr;
  // One star opens the optional, two open the expected value inside it: !r was a pending
  // exception, !*r is a core error not yet raised.
  if (!*r) return raise_core_error(Exc::HolonomicError, r->error(), PendingBudget::First), nullptr;
  std::vector<uint64_t> out;
  // residues runs parallel to the sorted distinct indices. With places [1, 0, 1] and residues for
  // 3 and 12, the output is the residues for 12, 3 and 12.
  for (std::size_t i : place) out.push_back((**r).residues[i]);
  return word_list(out);
}

// place is filled but not used, so repeats and the asked order are lost here: a request of [12, 3,
// 12] gives two residues, for 3 and then 12.
PyObject* rec_evaluate(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  std::vector<std::size_t> place;
  auto r = run_values(self, kEvaluateArgs, args, kwargs, place);
  if (!r) return nullptr;
  if (!*r) return raise_core_error(Exc::HolonomicError, r->error(), PendingBudget::First), nullptr;
  return create_instance<PyEvaluation>(kEvaluationClass, std::move(**r));
}

PyObject* rec_repr(PyObject* self) {
  if (!check_instance(self, kRecurrenceClass)) return nullptr;
  const auto& r = rec_of(self);
  // Works out the degree as rec_degree does, and the two must stay in step. For Apery's recurrence
  // the text is ModularRecurrence(order=2, degree=3, start=0, homogeneous=true).
  std::size_t d = r.rhs.empty() ? 0 : r.rhs.size() - 1;
  for (const auto& c : r.coeffs) d = std::max<std::size_t>(d, c.empty() ? 0 : c.size() - 1);
  return str_from_utf8_lossy(fmt::format("ModularRecurrence(order={}, degree={}, start={}, homogeneous={})", r.order(), d, r.start,
                          homogeneous(r) ? "true" : "false"));
}

// Defines one getter per numeric field: EXPR is pasted in as the member name, and the value is
// returned as an unsigned integer. The expansion is a full function, so the uses below take no
// semicolon.
#define TSR_EV_GETTER(NAME, EXPR)                                \
  PyObject* NAME(PyObject* self, void*) {                        \
    if (!check_instance(self, kEvaluationClass)) return nullptr; \
    return PyLong_FromUnsignedLongLong(ev_of(self).EXPR);        \
  }
TSR_EV_GETTER(ev_prime, prime)
TSR_EV_GETTER(ev_precision, precision)
TSR_EV_GETTER(ev_working, working_precision)
TSR_EV_GETTER(ev_modulus, modulus)
TSR_EV_GETTER(ev_nsingular, n_singular)
TSR_EV_GETTER(ev_steps, steps)

PyObject* ev_residues(PyObject* self, PyObject*) {
  if (!check_instance(self, kEvaluationClass)) return nullptr;
  return word_list(ev_of(self).residues);
}
PyObject* ev_singular(PyObject* self, PyObject*) {
  if (!check_instance(self, kEvaluationClass)) return nullptr;
  return word_list(ev_of(self).singular_indices);
}
PyObject* ev_repr(PyObject* self) {
  if (!check_instance(self, kEvaluationClass)) return nullptr;
  const auto& e = ev_of(self);
  std::string rs;
  // The separator goes in front of each item but the first, which is recognised by rs still being
  // empty; no residues at all print as [].
  for (uint64_t r : e.residues) rs += (rs.empty() ? "" : ", ") + std::to_string(r);
  return str_from_utf8_lossy(fmt::format(
      "ModularEvaluation(residues=[{}], prime={}, precision={}, working_precision={}, n_singular={}, steps={})", rs,
      e.prime, e.precision, e.working_precision, e.n_singular, e.steps));
}

const PyGetSetDef kRecGetters[] = {
    {"order", getter_fn<&rec_order>(), nullptr, "J, the number of coefficient polynomials minus one.", nullptr},
    {"degree", getter_fn<&rec_degree>(), nullptr, "The largest degree among the coefficients and b(n).", nullptr},
    {"start", getter_fn<&rec_start>(), nullptr, "The index of the first initial value.", nullptr},
    {"is_homogeneous", getter_fn<&rec_homogeneous>(), nullptr, "Whether b(n) = 0.", nullptr},
};
const PyMethodDef kRecMethods[] = {
    method_def<&rec_coeffs>("coeffs", "coeffs($self)\n--\n\n[a_0, ..., a_J], each lowest degree first."),
    method_def<&rec_rhs>("rhs", "rhs($self)\n--\n\nb(n) lowest degree first; [] when homogeneous."),
    method_def<&rec_initial>("initial", "initial($self)\n--\n\n[S(start), ..., S(start+J-1)] (int or Fraction)."),
    method_def<&rec_value_mod>("value_mod",
                               "value_mod($self, n, p, k)\n--\n\nS(n) mod p**k, without forming S(n) over the "
                               "integers."),
    method_def<&rec_values_mod>("values_mod",
                                "values_mod($self, indices, p, k)\n--\n\n[S(n) mod p**k for n in indices], in one "
                                "forward pass, in the order asked."),
    method_def<&rec_evaluate>("evaluate",
                              "evaluate($self, indices, p, k)\n--\n\nThe evaluation with its precision accounting "
                              "(residues in increasing index order)."),
};
const PyType_Slot kRecSlots[] = {{Py_tp_new, slot<&recurrence_new>()}, {Py_tp_repr, slot<&rec_repr>()}};
ItemTable kRecItems{kRecMethods, kRecGetters, {}, kRecSlots};

const PyGetSetDef kEvGetters[] = {
    {"prime", getter_fn<&ev_prime>(), nullptr, "The prime p.", nullptr},
    {"precision", getter_fn<&ev_precision>(), nullptr, "k, asked for and delivered.", nullptr},
    {"working_precision", getter_fn<&ev_working>(), nullptr,
     "K = k plus the p-adic digits lost to singular steps.", nullptr},
    {"modulus", getter_fn<&ev_modulus>(), nullptr, "p**k.", nullptr},
    {"n_singular", getter_fn<&ev_nsingular>(), nullptr, "The number of singular steps.", nullptr},
    {"steps", getter_fn<&ev_steps>(), nullptr, "The number of forward steps.", nullptr},
};
const PyMethodDef kEvMethods[] = {
    method_def<&ev_residues>("residues", "residues($self)\n--\n\nThe residues, each in [0, p**k)."),
    method_def<&ev_singular>("singular_indices",
                             "singular_indices($self)\n--\n\nThe indices n where p divides a_J(n), the first 64."),
};
const PyType_Slot kEvSlots[] = {{Py_tp_repr, slot<&ev_repr>()}};
ItemTable kEvItems{kEvMethods, kEvGetters, {}, kEvSlots};

// --- binomial_mod ---------------------------------------------------------------------

constexpr Param kBinomialParams[] = {{"a", true}, {"b", true}, {"p", true}, {"k", true}};
constexpr ArgSpec kBinomialArgs{"binomial_mod()", kBinomialParams};

// The arguments pass through three stages: each becomes an Integer of any size, then is checked
// against the width the core takes, and is narrowed last. This order lets a value such as a = 2^70
// give a HolonomicError that prints it, not an overflow.
PyObject* py_binomial_mod(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kBinomialArgs, args, kwargs, a)) return nullptr;
  static constexpr const char* kNames[] = {"a", "b", "p", "k"};
  Integer v[4];
  for (int i = 0; i < 4; ++i) {
    // This test comes first because index_to_big_int would accept __index__ objects and decimal
    // text too.
    if (!PyLong_Check(a[i])) {
      PyErr_Format(PyExc_TypeError, "expected an int, got %s", Py_TYPE(a[i])->tp_name);
      return argument_error(kNames[i]), nullptr;
    }
    auto z = index_to_big_int(a[i]);
    if (!z) return nullptr;
    v[i] = std::move(*z);
  }
  auto invalid = [](std::string d) -> PyObject* {
    return raise_core_error(Exc::HolonomicError, ModularHolonomicError::invalid(std::move(d)), PendingBudget::First),
           nullptr;
  };
  // The largest a that passes is 2^64 - 1, and the same bound holds for p below.
  if (v[0].sign() < 0 || !v[0].fits_u64())
    return invalid(fmt::format("binomial_mod: a = {} must be an integer in 0 .. 2^64", v[0].to_string()));
  // mpz_sizeinbase ignores the sign, so this measures |b|: 2^127 - 1 has 127 bits and passes,
  // while 2^127 and -2^127 have 128 and are refused. What is left fits __int128 with either sign.
  if (mpz_sizeinbase(v[1].get(), 2) > 127)
    return invalid(fmt::format("binomial_mod: b = {} is outside the supported range (|b| < 2^127)", v[1].to_string()));
  if (v[2].sign() < 0 || !v[2].fits_u64())
    return invalid(fmt::format("binomial_mod: p = {} must be a prime below 2^64", v[2].to_string()));
  // fits_i64 is tested first, so that to_i64 is reached only for a value that fits. The window is
  // that of a signed 32-bit integer, though k goes on as int64_t.
  if (!v[3].fits_i64() || v[3].to_i64() > INT32_MAX || v[3].to_i64() < INT32_MIN)
    return invalid(fmt::format("binomial_mod: k = {} must be a positive integer", v[3].to_string()));
  // b as a signed 128-bit value.
  Integer mag;
  // The split works on the magnitude because mpz_fdiv rounds towards minus infinity: -(2^64 + 5)
  // itself would give the quotient -2, which no unsigned word can hold.
  mpz_abs(mag.get(), v[1].get());
  Integer hi, lo;
  mpz_fdiv_q_2exp(hi.get(), mag.get(), 64);
  mpz_fdiv_r_2exp(lo.get(), mag.get(), 64);
  // hi stays below 2^63 thanks to the 127-bit limit, so the shift does not overflow. For b =
  // -(2^64 + 5), hi = 1 and lo = 5 give 2^64 + 5, and the next line restores the sign.
  __int128 b = (static_cast<__int128>(hi.to_u64()) << 64) | lo.to_u64();
  if (v[1].sign() < 0) b = -b;
  const uint64_t av = v[0].to_u64(), pv = v[2].to_u64();
  const int64_t kv = v[3].to_i64();
  auto r = without_gil([&] { return modular::binomial_mod(av, b, pv, kv); });
  if (!r) return raise_core_error(Exc::HolonomicError, r.error(), PendingBudget::First), nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(ModularRecurrence, kRecurrenceClass, kRecItems);
TESSARYN_PY_CLASS(ModularRecurrence, kRecurrenceClass);
TESSARYN_PY_CLASS_ITEMS(ModularEvaluation, kEvaluationClass, kEvItems);
TESSARYN_PY_CLASS(ModularEvaluation, kEvaluationClass);
TESSARYN_PY_FUNCTION(binomial_mod, py_binomial_mod,
                     "binomial_mod(a, b, p, k)\n--\n\n"
                     "binomial(a, b) mod p**k for a prime p, without forming the binomial coefficient: exact (Lucas' "
                     "theorem at k = 1, Granville's factorisation of n! into its p-free part in general), with cost "
                     "O(p*k**3 + log_p(a)*p*k) that does not grow with a beyond the logarithm; b < 0 or b > a give 0. "
                     "Raises HolonomicError: E-HOLO-004 for arguments out of range, E-HOLO-006 for a modulus that is "
                     "not a prime power below 2**62, E-HOLO-008 past the work budget p*k*(k**2 + digits of a) <= "
                     "2**31.");

}  // namespace tessaryn::lib

// WeightEnumerator, DelsarteBound and the module functions krawtchouk,
// krawtchouk_poly, delsarte_lp_bound, singleton_bound and hamming_bound.
#include <string>

#include "budget/budget.h"
#include "coding/code.h"
#include "coding/coding_classes.h"
#include "coding/krawtchouk.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using coding::CodingError;
using coding::DelsarteBound;
using coding::WeightEnumerator;
using PyWeightEnumerator = Instance<WeightEnumerator>;
using PyDelsarteBound = Instance<DelsarteBound>;

// Objects of this type arise in two ways: we_new validates numbers given by the caller, and
// wrap_weight_enumerator takes a finished C++ value, such as the result of macwilliams.
constinit ClassSpec kWeightEnumeratorClass = {
    "WeightEnumerator", "tessaryn",
    "The weight enumerator ``W(x, y) = sum_i A_i x**(n-i) y**i`` of a code.\n\n"
    "The code is over an alphabet of q symbols; the distribution [A_0, ..., A_n] is validated: A_0 = 1 and no entry negative.",
    "(q, coeffs)", TESSARYN_INSTANCE_LAYOUT(PyWeightEnumerator), nullptr};

// The signature is null and kDbSlots has no Py_tp_new entry. delsarte_lp_bound_fn makes these
// objects, so their fields come from the solver and not from Python arguments.
constinit ClassSpec kDelsarteBoundClass = {
    "DelsarteBound", "tessaryn",
    "A certified Delsarte upper bound on ``A_q(n, d)``.\n\n"
    "Made by delsarte_lp_bound. Both the primal and the dual Delsarte programmes are solved in exact rationals, their optima agree, and the "
    "dual certificate and the primal distribution are re-checked before the bound is returned.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDelsarteBound), nullptr};

// This stands outside the anonymous namespace, so code in other files can link to it. The
// enumerator is taken by value and moved into the new object.
PyObject* wrap_weight_enumerator(WeightEnumerator e) {
  return create_instance<PyWeightEnumerator>(kWeightEnumeratorClass, std::move(e));
}

namespace {

// we() and db() read the object as the given instance type, so the matching receiver check has to
// come first.
const WeightEnumerator& we(PyObject* o) { return PyWeightEnumerator::value_of(o); }
const DelsarteBound& db(PyObject* o) { return PyDelsarteBound::value_of(o); }

// True means that the exception is already raised and the caller must return nullptr at once;
// after false the result may be dereferenced. It fits results whose error is a CodingError. Those
// that report a budget stop directly go to raise_budget_stop instead.
template <class T>
bool failed(const std::expected<T, CodingError>& r) {
  if (r) return false;
  raise_core_error(Exc::CodingError, r.error());
  return true;
}

PyObject* int_object(const Integer& z) {
  auto r = integer_to_py_int(z);
  if (!r) return nullptr;
  return r->release();
}
// Used where a value may be whole or fractional. Python sees an int or a Fraction, so callers
// should not rely on one of the two types.
PyObject* number_object(const Rational& q) {
  auto r = rational_to_py_number(q);
  if (!r) return nullptr;
  return r->release();
}
// The converter is a template argument, so each use names both the element type and the function,
// as in list_of<Integer, &int_object>.
template <class T, PyObject* (*Convert)(const T&)>
PyObject* list_of(const std::vector<T>& v) {
  return list_from(v, [&](const auto& item) { return Convert(item); });
}
PyObject* text_object(const std::string& s) {
  // The size is passed explicitly, so the text is not cut at an embedded zero byte. The bytes must
  // be valid UTF-8.
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// A Python int in the signed 128-bit range.
std::optional<Integer> extract_i128(PyObject* obj, const char* name) {
  auto z = integer_from_py_int(obj);
  if (!z) return argument_error(name), std::nullopt;
  // The signed range is -2^127 to 2^127 - 1. Up to 127 bits of magnitude always fits; with 128
  // bits only -2^127 does, and it is recognised by its lowest set bit being bit 127. So 2^127 - 1
  // passes, 2^127 fails on its sign, and -(2^127 + 1) fails because its lowest set bit is bit 0.
  if (z->bit_length() > 127 && !(z->sign() < 0 && z->bit_length() == 128 && mpz_scan1(z->get(), 0) == 127)) {
    PyErr_Format(PyExc_OverflowError, "argument '%s' must fit in a signed 128-bit integer", name);
    return std::nullopt;
  }
  return std::move(*z);
}

std::optional<int64_t> extract_i64(PyObject* obj, const char* name) {
  auto z = integer_from_py_int(obj);
  if (!z) return argument_error(name), std::nullopt;
  // The range is tested before to_i64 is called, so a large int raises OverflowError with the
  // argument's name instead of being narrowed.
  if (!z->fits_i64()) {
    PyErr_Format(PyExc_OverflowError, "argument '%s' must fit in a signed 64-bit integer", name);
    return std::nullopt;
  }
  return z->to_i64();
}

// --- WeightEnumerator ---

constexpr Param kWeNewParams[] = {{"q", true}, {"coeffs", true}};
constexpr ArgSpec kWeNewArgs{"WeightEnumerator()", kWeNewParams};

PyObject* we_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kWeNewArgs, args, kwargs, a)) return nullptr;
  auto q = extract_u64(a[0], "q");
  if (!q) return nullptr;
  PyObject* seq_obj = a[1];
  // A str counts as a sequence in CPython, so it is excluded by name. Sets, dicts and generators
  // fail PySequence_Check and get the same TypeError.
  if (PyUnicode_Check(seq_obj) || PySequence_Check(seq_obj) == 0) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of ints, got %s", python_type_name(seq_obj).c_str());
    return argument_error("coeffs"), nullptr;
  }
  // For a list or tuple this is the same object with a new reference; another sequence is first
  // copied into a list. seq must outlive the loop, since the items read from it are borrowed.
  Ref seq = Ref::steal(PySequence_Fast(seq_obj, "expected a sequence of ints"));
  if (!seq) return argument_error("coeffs"), nullptr;
  // The length n + 1 is not capped: the read polls (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<Integer> coeffs;
  coeffs.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    // Polled before each item with an estimate of that item's work, so a long list or a huge int
    // can be stopped midway. On false the function returns without setting an exception, relying
    // on the poll to have done so.
    if (!conversion_may_go_on(conversion_work(item))) return nullptr;
    // Each entry is reported under the name coeffs, so the message does not say which position
    // failed.
    auto z = extract_i128(item, "coeffs");
    if (!z) return nullptr;
    coeffs.push_back(std::move(*z));
  }
  // The rules on the distribution are applied here and not in the loop above. The list runs from
  // A_0 to A_n, so its length is one more than the code length: the binary repetition code of
  // length 3 is [1, 0, 0, 1].
  auto e = WeightEnumerator::create(*q, std::move(coeffs));
  if (failed(e)) return nullptr;
  return create_instance_of<PyWeightEnumerator>(type, std::move(*e));
}

bool we_receiver(PyObject* self) { return check_instance(self, kWeightEnumeratorClass); }

PyObject* we_length(PyObject* self, void*) {
  if (!we_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(we(self).length());
}
PyObject* we_alphabet_size(PyObject* self, void*) {
  if (!we_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(we(self).alphabet_size());
}
PyObject* we_coefficients(PyObject* self, PyObject*) {
  if (!we_receiver(self)) return nullptr;
  return list_of<Integer, &int_object>(we(self).coefficients());
}
PyObject* we_size(PyObject* self, PyObject*) {
  if (!we_receiver(self)) return nullptr;
  return int_object(we(self).size());
}
PyObject* we_minimum_distance(PyObject* self, PyObject*) {
  if (!we_receiver(self)) return nullptr;
  auto d = we(self).minimum_distance();
  // An empty optional means that no positive weight occurs, as in [1, 0, 0], and becomes None. For
  // [1, 0, 0, 1] the result is 3.
  if (!d) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*d);
}

constexpr Param kEvalParams[] = {{"x", true}, {"y", true}};
constexpr ArgSpec kEvalArgs{"WeightEnumerator.evaluate()", kEvalParams};

PyObject* we_evaluate(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEvalArgs, args, kwargs, a)) return nullptr;
  if (!we_receiver(self)) return nullptr;
  auto x = extract_i128(a[0], "x");
  if (!x) return nullptr;
  auto y = extract_i128(a[1], "y");
  if (!y) return nullptr;
  // The value has about n·max(bits x, bits y) bits: admitted first.
  const uint64_t bits = we(self).length() * std::max<uint64_t>(std::max(x->bit_length(), y->bit_length()), 1) + 64 +
                        we(self).size().bit_length();
  // The size estimate is checked before evaluate builds the number. |W(x, y)| is at most |C| times
  // max(|x|, |y|)^n, hence n times the larger bit length plus the bits of |C|, with 64 to spare;
  // the inner max with 1 covers x = y = 0. For [1, 0, 0, 1] at x = 1, y = 2 this gives 3*2 + 64 +
  // 2 = 72 bits, while the value is 9.
  if (auto ok = budget::check_bit_alloc(bits, 2); !ok) return raise_budget_stop(ok.error()), nullptr;
  return int_object(we(self).evaluate(*x, *y));
}

PyObject* we_macwilliams(PyObject* self, PyObject*) {
  if (!we_receiver(self)) return nullptr;
  // w refers into self, which the caller's reference keeps alive while the lock is released.
  const WeightEnumerator& w = we(self);
  // A stop comes back as the error's Budget kind, raised as that stop.
  auto m = without_gil([&] { return w.macwilliams(); });
  // The repetition code [1, 0, 0, 1] over two symbols gives [1, 0, 3, 0], the even-weight code:
  // B_2 = (3 + 3) / 2 = 3 and B_1 = (3 - 3) / 2 = 0.
  if (failed(m)) return nullptr;
  return wrap_weight_enumerator(std::move(*m));
}

PyObject* we_is_dual_feasible(PyObject* self, PyObject*) {
  if (!we_receiver(self)) return nullptr;
  const WeightEnumerator& w = we(self);
  const auto ok = without_gil([&] { return w.is_dual_feasible(); });
  // ok is a result that holds a bool, so !ok means the calculation was stopped and not that the
  // answer is False. The answer itself is *ok.
  if (!ok) return raise_budget_stop(ok.error()), nullptr;
  return PyBool_FromLong(*ok ? 1 : 0);
}

using WeSlots = ValueSlots<kWeightEnumeratorClass, &we>;

const PyMethodDef kWeMethods[] = {
    method_def<&we_coefficients>("coefficients", "coefficients($self)\n--\n\n[A_0, ..., A_n]."),
    method_def<&we_size>("size", "size($self)\n--\n\n|C|, the sum of the A_i."),
    method_def<&we_minimum_distance>("minimum_distance",
                                     "minimum_distance($self)\n--\n\nThe least i >= 1 with A_i > 0, or None."),
    method_def<&we_evaluate>("evaluate", "evaluate($self, x, y)\n--\n\nW(x, y) at integers x and y, exactly."),
    method_def<&we_macwilliams>(
        "macwilliams",
        "macwilliams($self)\n--\n\nThe enumerator of the dual code: B_j = (1/|C|) sum_i A_i K_j(i; n, q). Raises "
        "CodingError E-CODE-006 when the input cannot be the enumerator of a linear code over GF(q)."),
    method_def<&we_is_dual_feasible>(
        "is_dual_feasible",
        "is_dual_feasible($self)\n--\n\nWhether every Delsarte inequality sum_i A_i K_k(i; n, q) >= 0 holds."),
};
const PyGetSetDef kWeGetters[] = {
    {"length", getter_fn<&we_length>(), nullptr, "n.", nullptr},
    {"alphabet_size", getter_fn<&we_alphabet_size>(), nullptr, "q.", nullptr},
};
// str() and repr() are both built from WeightEnumerator::text. Equality is defined but hashing is
// switched off explicitly, so hash() raises TypeError and an enumerator cannot be a dict key or a
// set member.
const PyType_Slot kWeSlots[] = {
    {Py_tp_new, slot<&we_new>()},
    WeSlots::str<&WeightEnumerator::text>(),
    WeSlots::repr_in<"WeightEnumerator(", &WeightEnumerator::text>(),
    WeSlots::equality<>(),
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
};
ItemTable kWeItems{kWeMethods, kWeGetters, {}, kWeSlots};

// --- DelsarteBound ---

bool db_receiver(PyObject* self) { return check_instance(self, kDelsarteBoundClass); }

// The field is a pointer to member given as a template argument, so one body serves length,
// distance and alphabet_size. Another uint64_t field needs just a new line in kDbGetters.
template <uint64_t DelsarteBound::*Field>
PyObject* db_u64(PyObject* self, void*) {
  if (!db_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(db(self).*Field);
}
PyObject* db_bound(PyObject* self, void*) {
  if (!db_receiver(self)) return nullptr;
  // The bound is an Integer because it can grow like q^n, which passes 64 bits for quite short
  // codes.
  return int_object(db(self).bound);
}
PyObject* db_optimum(PyObject* self, PyObject*) {
  if (!db_receiver(self)) return nullptr;
  // This is the exact rational optimum, where the bound property is its floor: an optimum of 13/2
  // would go with a bound of 6.
  return number_object(db(self).optimum);
}
PyObject* db_distribution(PyObject* self, PyObject*) {
  if (!db_receiver(self)) return nullptr;
  return list_of<Rational, &number_object>(db(self).distribution);
}
PyObject* db_certificate(PyObject* self, PyObject*) {
  if (!db_receiver(self)) return nullptr;
  return list_of<Rational, &number_object>(db(self).certificate);
}
PyObject* db_verify_certificate(PyObject* self, PyObject*) {
  if (!db_receiver(self)) return nullptr;
  // Two levels again: an error means the check was stopped, and a finished check answers True or
  // False. Unlike is_dual_feasible, this runs with the interpreter lock held.
  const auto ok = db(self).verify_certificate();
  if (!ok) return raise_budget_stop(ok.error()), nullptr;
  return PyBool_FromLong(*ok ? 1 : 0);
}
PyObject* db_verify_distribution(PyObject* self, PyObject*) {
  if (!db_receiver(self)) return nullptr;
  const auto ok = db(self).verify_distribution();
  if (!ok) return raise_budget_stop(ok.error()), nullptr;
  return PyBool_FromLong(*ok ? 1 : 0);
}
PyObject* db_repr(PyObject* self) {
  if (!db_receiver(self)) return nullptr;
  const DelsarteBound& b = db(self);
  // The text shows the integer bound, not the exact optimum, so two results with different optima
  // can print alike.
  return text_object("DelsarteBound(n=" + std::to_string(b.length) + ", d=" + std::to_string(b.distance) +
                     ", q=" + std::to_string(b.alphabet_size) + ", bound=" + b.bound.to_string() + ")");
}

const PyMethodDef kDbMethods[] = {
    method_def<&db_optimum>("optimum",
                            "optimum($self)\n--\n\nThe exact optimum of the programme: an int or a Fraction."),
    method_def<&db_distribution>("distribution",
                                 "distribution($self)\n--\n\nThe optimal distribution [A_0, ..., A_n] found (a vertex "
                                 "of the relaxation, not the distribution of a particular code)."),
    method_def<&db_certificate>(
        "certificate",
        "certificate($self)\n--\n\nThe dual certificate [y_1, ..., y_n]: y_k >= 0 and sum_k y_k K_k(i; n, q) <= -1 "
        "for d <= i <= n."),
    method_def<&db_verify_certificate>("verify_certificate",
                                       "verify_certificate($self)\n--\n\nThe certificate re-checked from scratch in "
                                       "exact rational arithmetic."),
    method_def<&db_verify_distribution>(
        "verify_distribution",
        "verify_distribution($self)\n--\n\nThe distribution re-checked as a feasible point of the primal programme."),
};
const PyGetSetDef kDbGetters[] = {
    {"length", getter_fn<&db_u64<&DelsarteBound::length>>(), nullptr, "n.", nullptr},
    {"distance", getter_fn<&db_u64<&DelsarteBound::distance>>(), nullptr, "d.", nullptr},
    {"alphabet_size", getter_fn<&db_u64<&DelsarteBound::alphabet_size>>(), nullptr, "q.", nullptr},
    {"bound", getter_fn<&db_bound>(), nullptr, "floor(optimum), the certified upper bound on A_q(n, d).", nullptr},
};
// With repr as the single slot, the type defines no constructor, equality or ordering of its own.
const PyType_Slot kDbSlots[] = {{Py_tp_repr, slot<&db_repr>()}};
ItemTable kDbItems{kDbMethods, kDbGetters, {}, kDbSlots};

// --- functions ---

constexpr const char* kTwoSymbols = "an alphabet needs at least two symbols";

constexpr Param kKrawParams[] = {{"k", true}, {"x", true}, {"n", true}, {"q", true}};
constexpr ArgSpec kKrawArgs{"krawtchouk()", kKrawParams};
constexpr Param kKrawPolyParams[] = {{"k", true}, {"n", true}, {"q", true}};
constexpr ArgSpec kKrawPolyArgs{"krawtchouk_poly()", kKrawPolyParams};
// Three functions share this list. Its order must match the names array in bound_args and the
// unpacking into n, d and q.
constexpr Param kBoundParams[] = {{"n", true}, {"d", true}, {"q", true}};
constexpr ArgSpec kDelsarteArgs{"delsarte_lp_bound()", kBoundParams};
constexpr ArgSpec kSingletonArgs{"singleton_bound()", kBoundParams};
constexpr ArgSpec kHammingBoundArgs{"hamming_bound()", kBoundParams};

PyObject* krawtchouk_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kKrawArgs, args, kwargs, a)) return nullptr;
  auto k = extract_u64(a[0], "k");
  if (!k) return nullptr;
  // x is read as a signed number, unlike k, n and q, because K_k is a polynomial in x and may be
  // evaluated at negative integers.
  auto x = extract_i64(a[1], "x");
  if (!x) return nullptr;
  auto n = extract_u64(a[2], "n");
  if (!n) return nullptr;
  auto q = extract_u64(a[3], "q");
  if (!q) return nullptr;
  // This has to be settled before the call: errors from value() are raised as budget stops, which
  // would not describe a bad alphabet. krawtchouk_poly_fn tests q for the same reason.
  if (*q < 2) return PyErr_SetString(PyExc_ValueError, kTwoSymbols), nullptr;
  // Large degrees take seconds: without the lock.
  auto v = without_gil([&] { return coding::krawtchouk::value(*k, *x, *n, *q); });
  if (!v) return raise_budget_stop(v.error()), nullptr;
  // For k = 1, x = 1, n = 3, q = 2 the sum is C(1,0)*C(2,1) - C(1,1)*C(2,0) = 2 - 1 = 1.
  return int_object(*v);
}

PyObject* krawtchouk_poly_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kKrawPolyArgs, args, kwargs, a)) return nullptr;
  auto k = extract_u64(a[0], "k");
  if (!k) return nullptr;
  auto n = extract_u64(a[1], "n");
  if (!n) return nullptr;
  auto q = extract_u64(a[2], "q");
  if (!q) return nullptr;
  if (*q < 2) return PyErr_SetString(PyExc_ValueError, kTwoSymbols), nullptr;
  auto c = without_gil([&] { return coding::krawtchouk::polynomial(*k, *n, *q); });
  if (!c) return raise_budget_stop(c.error()), nullptr;
  // Index i holds the coefficient of x^i. For k = 2, n = 3, q = 2 the polynomial is 2x^2 - 6x + 3,
  // returned as [3, -6, 2]. Fractions can occur as well: for k = 3 the leading coefficient is
  // -4/3.
  return list_of<Rational, &number_object>(*c);
}

// The ArgSpec is a template argument, so each function gets messages under its own name while the
// parsing is shared. An empty result means that an exception is set.
template <const ArgSpec& Spec>
std::optional<std::array<uint64_t, 3>> bound_args(PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return std::nullopt;
  std::array<uint64_t, 3> out{};
  // These names are used in conversion errors, and their order decides which slot of out holds
  // which number.
  const char* names[] = {"n", "d", "q"};
  for (int i = 0; i < 3; ++i) {
    auto v = extract_u64(a[i], names[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

PyObject* delsarte_lp_bound_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  auto p = bound_args<kDelsarteArgs>(args, kwargs);
  if (!p) return nullptr;
  const auto n = (*p)[0], d = (*p)[1], q = (*p)[2];
  // Exact simplex work of up to seconds: without the lock.
  auto b = without_gil([&] { return coding::delsarte::lp_bound(n, d, q); });
  // lp_bound reports failure as a CodingError, so failed() raises it here, where the krawtchouk
  // functions go to raise_budget_stop.
  if (failed(b)) return nullptr;
  return create_instance<PyDelsarteBound>(kDelsarteBoundClass, std::move(*b));
}

// One body serves both closed-form bounds: Spec supplies the name for messages and Bound the
// function to call. Bound must take (n, d, q) and return an Integer or a CodingError.
template <const ArgSpec& Spec, auto Bound>
PyObject* integer_bound_fn(PyObject*, PyObject* args, PyObject* kwargs) {
  auto p = bound_args<Spec>(args, kwargs);
  if (!p) return nullptr;
  // The powers and the volume's products are long for long codes: the
  // bound is computed with the lock released.
  const auto n = (*p)[0], d = (*p)[1], q = (*p)[2];
  auto b = without_gil([&] { return Bound(n, d, q); });
  if (failed(b)) return nullptr;
  // For n = 7, d = 3, q = 2 the Singleton bound is 2^5 = 32. The Hamming bound is 2^7 / (1 + 7) =
  // 16, since a ball of radius 1 holds 8 words.
  return int_object(*b);
}

}  // namespace

// As the item tables are local to this file, they are joined to their specs here; the specs
// themselves have external linkage.
TESSARYN_PY_CLASS_ITEMS(weight_enumerator, kWeightEnumeratorClass, kWeItems);
TESSARYN_PY_CLASS(WeightEnumerator, kWeightEnumeratorClass);
TESSARYN_PY_CLASS_ITEMS(delsarte_bound, kDelsarteBoundClass, kDbItems);
TESSARYN_PY_CLASS(DelsarteBound, kDelsarteBoundClass);

TESSARYN_PY_FUNCTION(krawtchouk, &krawtchouk_fn,
                     "krawtchouk(k, x, n, q)\n--\n\nThe Krawtchouk value K_k(x; n, q) = sum_j (-1)^j (q-1)^(k-j) "
                     "C(x, j) C(n-x, k-j) at the integer x, exactly.");
TESSARYN_PY_FUNCTION(krawtchouk_poly, &krawtchouk_poly_fn,
                     "krawtchouk_poly(k, n, q)\n--\n\nThe coefficients of K_k(x; n, q) in x, constant term first "
                     "(ints or Fractions).");
TESSARYN_PY_FUNCTION(delsarte_lp_bound, &delsarte_lp_bound_fn,
                     "delsarte_lp_bound(n, d, q)\n--\n\nThe certified Delsarte linear-programming bound on A_q(n, d) "
                     "(n <= 96), a DelsarteBound.");
// The parentheses around the function are needed: the preprocessor would otherwise split the
// template arguments at their comma and pass too many macro arguments. The next registration needs
// them too.
TESSARYN_PY_FUNCTION(singleton_bound, (&integer_bound_fn<kSingletonArgs, &coding::singleton_bound>),
                     "singleton_bound(n, d, q)\n--\n\nThe Singleton bound q^(n - d + 1) on A_q(n, d).");
TESSARYN_PY_FUNCTION(hamming_bound, (&integer_bound_fn<kHammingBoundArgs, &coding::hamming_bound>),
                     "hamming_bound(n, d, q)\n--\n\nThe Hamming (sphere-packing) bound floor(q^n / V) on A_q(n, d), "
                     "V the volume of a ball of radius floor((d - 1)/2).");

}  // namespace tessaryn::lib

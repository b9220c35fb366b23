// The theta area, part two: SiegelMatrix, SiegelReduction, ThetaValues and
// the module functions (modular and elliptic functions, Riemann theta with
// characteristics, Siegel reduction, availability probes). Heavy work runs
// with the interpreter lock released; the accuracy loops and the lattice
// sums poll the budget, and a stop comes back as a ThetaError carrying the
// refusal, which raise_core_error raises as BudgetExceededError.
#include <array>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include "flint/acb/backend.h"
#include "flint/acb/complex_ops.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/registry.h"
#include "theta/modular.h"
#include "theta/riemann.h"
#include "theta/siegel.h"
#include "theta/theta_py.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using PySiegelMatrix = Instance<SiegelMatrix>;
using PySiegelReduction = Instance<SiegelReduction>;
using PyThetaValues = Instance<ThetaValues>;

// Exposes period matrices, their reduction and the theta and modular functions to Python as thin
// wrappers around the core. A module function reads its arguments, settles the precision, converts
// numbers to balls at that precision, runs the core function and wraps the result as a ball, a
// list or one of the three classes. Core errors come back as std::expected and pass through
// failed, which raises them; a nullptr return therefore means that an exception is already set.
// Calls made through released run without the interpreter lock, so arguments are converted before
// them and Python results are built after them. The tables and macros at the end publish the
// wrappers.
constinit ClassSpec kSiegelMatrixClass = {
    "SiegelMatrix", "tessaryn",
    "SiegelMatrix(genus, entries, prec=...)\n--\n\n"
    "A symmetric ``g x g`` complex matrix \xE2\x80\x94 a candidate point of the Siegel upper\n"
    "half-space, entries complex balls. Symmetry is checked as ball identity; build from independently computed "
    "entries with from_upper_triangle. prec defaults to 256.\n\n"
    "Entries are not checked for being finite, on purpose: an entry (a float, complex or ComplexBall) with a "
    "part of +inf or -inf is accepted, by the constructor, from_upper_triangle and genus_one alike, and holds a "
    "ball of infinite radius there. The theta functions (riemann_theta, riemann_theta_squared, "
    "riemann_theta_characteristic) refuse such a matrix later with ThetaError: E-THETA-007 when an imaginary "
    "part is infinite (Im(tau) cannot be proved positive definite), E-THETA-011 when only real parts are (the "
    "values cannot be bounded). siegel_reduce attempts no reduction of it: M is the identity.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PySiegelMatrix), nullptr};
// Instances are built in py_siegel_reduce; the slot table of this class has no constructor entry.
constinit ClassSpec kSiegelReductionClass = {
    "SiegelReduction", "tessaryn",
    "The result of ``siegel_reduce``: a symplectic matrix and the point it moves\n"
    "tau to, M . tau as enclosures.",
    nullptr,
    TESSARYN_INSTANCE_LAYOUT(PySiegelReduction), nullptr};
// Instances are built in py_riemann_theta_all, for plain and squared values alike; as with
// SiegelReduction, the slot table has no constructor entry.
constinit ClassSpec kThetaValuesClass = {
    "ThetaValues", "tessaryn",
    "The ``4^g`` values ``theta[a;b](z, tau)`` for one ``(z, tau)``, indexed by\n"
    "the characteristic (a << g) | b (or their squares when is_squared).",
    nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyThetaValues), nullptr};

namespace {

// True means that the exception is now pending and the caller has to return its error value at
// once; only after false may r be dereferenced. It raises a Python exception, so it has to run
// after released has returned, not inside the work.
template <class T>
bool failed(const std::expected<T, ThetaError>& r) {
  if (r) return false;
  raise_core_error(Exc::ThetaError, r.error());
  return true;
}

// Takes the matrix by value, so a matrix that belongs to another object is copied and the new
// Python object owns its entries alone.
PyObject* wrap_matrix(SiegelMatrix m) { return create_instance<PySiegelMatrix>(kSiegelMatrixClass, std::move(m)); }

// There is no test for a null obj, so this is for required arguments only. No limit on the genus
// is applied here either; the core functions get the number as it is.
std::optional<std::size_t> usize_arg(PyObject* obj, const char* name) {
  auto v = extract_u64(obj, name);
  if (!v) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

// --- SiegelMatrix --------------------------------------------------------------------

constexpr Param kSmNewParams[] = {{"genus", true}, {"entries", true}, {"prec"}};
constexpr ArgSpec kSmNewArgs{"SiegelMatrix()", kSmNewParams};
// prec is read before the entries because they are converted at it. An entry that is already a
// ComplexBall keeps its own precision. SiegelMatrix::make then judges the genus, the entries and
// their symmetry: Fraction(1, 3) in both mirror places gives the same ball twice, while two
// enclosures of one number computed in different ways need not be identical.
PyObject* sm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSmNewArgs, args, kwargs, a)) return nullptr;
  auto g = usize_arg(a[0], "genus");
  if (!g) return nullptr;
  auto prec = u32_arg(a[2], "prec", 256);
  if (!prec) return nullptr;
  auto e = balls_from_iterable(a[1], *prec);
  if (!e) return nullptr;
  auto m = SiegelMatrix::make(*g, std::move(*e));
  if (failed(m)) return nullptr;
  // Uses the type Python passed to the constructor; the static constructors below go through
  // wrap_matrix and give a plain SiegelMatrix.
  return create_instance_of<PySiegelMatrix>(type, std::move(*m));
}

// Shares the constructor's parameter table, so a[0], a[1] and a[2] mean genus, entries and prec in
// both; a change to the table touches both functions.
constexpr ArgSpec kUpperArgs{"SiegelMatrix.from_upper_triangle()", kSmNewParams};
// Works like the constructor but takes one triangle, so symmetry holds by construction and is not
// tested. Genus 2 needs three entries, in the order (0,0), (0,1), (1,1), and the second one also
// fills place (1,0).
PyObject* sm_from_upper(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kUpperArgs, args, kwargs, a)) return nullptr;
  auto g = usize_arg(a[0], "genus");
  if (!g) return nullptr;
  auto prec = u32_arg(a[2], "prec", 256);
  if (!prec) return nullptr;
  auto e = balls_from_iterable(a[1], *prec);
  if (!e) return nullptr;
  auto m = SiegelMatrix::from_upper_triangle(*g, *e);
  if (failed(m)) return nullptr;
  return wrap_matrix(std::move(*m));
}

constexpr Param kG1Params[] = {{"tau", true}, {"prec"}};
constexpr ArgSpec kG1Args{"SiegelMatrix.genus_one()", kG1Params};
// SiegelMatrix::genus_one returns a matrix and not an expected, so the only errors come from
// reading the arguments. A tau in the lower half-plane is accepted here.
PyObject* sm_genus_one(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kG1Args, args, kwargs, a)) return nullptr;
  auto prec = u32_arg(a[1], "prec", 256);
  if (!prec) return nullptr;
  auto t = ball_from_py(a[0], *prec);
  if (!t) return argument_error("tau"), nullptr;
  return wrap_matrix(SiegelMatrix::genus_one(std::move(*t)));
}

// Reads the matrix without checking the type: callers run check_instance or siegel_arg first. The
// reference stays valid only as long as the Python object.
const SiegelMatrix& sm(PyObject* o) { return PySiegelMatrix::value_of(o); }

PyObject* sm_genus(PyObject* self, void*) {
  if (!check_instance(self, kSiegelMatrixClass)) return nullptr;
  return PyLong_FromSize_t(sm(self).genus());
}

constexpr Param kEntryParams[] = {{"i", true}, {"j", true}};
constexpr ArgSpec kEntryArgs{"SiegelMatrix.entry()", kEntryParams};
PyObject* sm_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEntryArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kSiegelMatrixClass)) return nullptr;
  auto i = extract_u64(a[0], "i");
  if (!i) return nullptr;
  auto j = extract_u64(a[1], "j");
  if (!j) return nullptr;
  // Both indices are compared as 64-bit numbers before they reach entry(), so a huge one cannot be
  // cut down to a valid one. For genus 2, entry(0, 2) raises IndexError with "(0, 2) is outside a
  // 2x2 period matrix".
  const std::size_t g = sm(self).genus();
  if (*i >= g || *j >= g) {
    PyErr_SetString(PyExc_IndexError, ("(" + std::to_string(*i) + ", " + std::to_string(*j) +
                                       ") is outside a " + std::to_string(g) + "x" + std::to_string(g) +
                                       " period matrix")
                                          .c_str());
    return nullptr;
  }
  return wrap_ball(sm(self).entry(*i, *j));
}
PyObject* sm_entries(PyObject* self, PyObject*) {
  if (!check_instance(self, kSiegelMatrixClass)) return nullptr;
  return ball_list(sm(self).entries());
}

constexpr Param kPrecOnly[] = {{"prec"}};
constexpr ArgSpec kInSiegelArgs{"SiegelMatrix.in_siegel_upper_half_space()", kPrecOnly};
// There are three outcomes: an exception when the core reports an error, True when positivity is
// proved, False when it is not. A False may therefore turn into True at a higher prec. prec
// belongs to the factorisation; the entries keep the precision they were built with.
PyObject* sm_in_siegel(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kInSiegelArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kSiegelMatrixClass)) return nullptr;
  auto prec = u32_arg(a[0], "prec", 256);
  if (!prec) return nullptr;
  auto r = sm(self).in_siegel_upper_half_space(*prec);
  if (failed(r)) return nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}
PyObject* sm_repr(PyObject* self) {
  if (!check_instance(self, kSiegelMatrixClass)) return nullptr;
  // Gives the genus only, so the text stays short whatever the size of the matrix; entries() has
  // the numbers.
  return str_from_utf8("SiegelMatrix(genus=" + std::to_string(sm(self).genus()) + ")");
}

const PyMethodDef kSmMethods[] = {
    method_def<&sm_from_upper>(
        "from_upper_triangle",
        "from_upper_triangle(genus, entries, prec=...)\n--\n\nThe matrix from the g(g+1)/2 upper-triangle entries "
        "(0,0), (0,1), ..., (g-1,g-1), each copied to its mirror position.",
        METH_STATIC),
    method_def<&sm_genus_one>("genus_one", "genus_one(tau, prec=...)\n--\n\nThe 1x1 matrix [tau]; nothing is checked.",
                              METH_STATIC),
    method_def<&sm_entry>("entry", "entry($self, i, j)\n--\n\nA copy of entry (i, j)."),
    method_def<&sm_entries>("entries", "entries($self)\n--\n\nCopies of all g*g entries, row-major."),
    method_def<&sm_in_siegel>(
        "in_siegel_upper_half_space",
        "in_siegel_upper_half_space($self, prec=...)\n--\n\nIm(tau) is certainly positive definite (a ball Cholesky "
        "factorisation at prec bits succeeds); False means not proved, never proved false."),
};
const PyGetSetDef kSmGetters[] = {
    {"genus", getter_fn<&sm_genus>(), nullptr, "The genus (the side length of the matrix).", nullptr},
};
// The only one of the three slot tables in this file with a tp_new entry, which is what lets
// Python code call SiegelMatrix(...).
const PyType_Slot kSmSlots[] = {
    {Py_tp_new, slot<&sm_new>()},
    {Py_tp_repr, slot<&sm_repr>()},
};
ItemTable kSmItems{kSmMethods, kSmGetters, {}, kSmSlots};

// --- SiegelReduction ---------------------------------------------------------------

const SiegelReduction& sr(PyObject* o) { return PySiegelReduction::value_of(o); }
PyObject* sr_genus(PyObject* self, void*) {
  if (!check_instance(self, kSiegelReductionClass)) return nullptr;
  return PyLong_FromSize_t(sr(self).genus);
}
PyObject* sr_reduced(PyObject* self, void*) {
  if (!check_instance(self, kSiegelReductionClass)) return nullptr;
  // Wraps a copy, so the returned matrix outlives the reduction object. Each access to the
  // attribute makes a new one.
  return wrap_matrix(sr(self).reduced);
}
// The matrix is stored flat, row after row, and is cut into rows here. For genus 2, n is 4 and row
// 1 is entries 4 to 7. The storage has to hold n * n integers, or subspan would reach past its
// end.
PyObject* sr_symplectic(PyObject* self, PyObject*) {
  if (!check_instance(self, kSiegelReductionClass)) return nullptr;
  const std::size_t n = 2 * sr(self).genus;
  const std::span<const Integer> entries(sr(self).symplectic);
  return list_from(std::views::iota(std::size_t{0}, n),
                   [&](std::size_t i) { return integer_list_to_py(entries.subspan(i * n, n)); });
}
PyObject* sr_repr(PyObject* self) {
  if (!check_instance(self, kSiegelReductionClass)) return nullptr;
  return str_from_utf8("SiegelReduction(genus=" + std::to_string(sr(self).genus) + ")");
}
const PyMethodDef kSrMethods[] = {
    method_def<&sr_symplectic>("symplectic",
                               "symplectic($self)\n--\n\nM as 2g rows of 2g ints (M^T J M = J)."),
};
const PyGetSetDef kSrGetters[] = {
    {"genus", getter_fn<&sr_genus>(), nullptr, "The genus.", nullptr},
    {"reduced", getter_fn<&sr_reduced>(), nullptr, "M . tau as a SiegelMatrix of enclosures.", nullptr},
};
// The repr is the only slot; everything else is reached through the method and the two attributes.
const PyType_Slot kSrSlots[] = {{Py_tp_repr, slot<&sr_repr>()}};
ItemTable kSrItems{kSrMethods, kSrGetters, {}, kSrSlots};

// --- ThetaValues -------------------------------------------------------------------

const ThetaValues& tv(PyObject* o) { return PyThetaValues::value_of(o); }

// a and b: any sequence but a str, of ints 0..255.
std::optional<std::vector<uint8_t>> bits_arg(PyObject* obj, const char* name) {
  // A str is a sequence too and is refused by name, so "01" is not read character by character.
  // Sets and dicts fail the sequence test. A bytes object passes, since its items are ints.
  if (PyUnicode_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_SetString(PyExc_TypeError, "expected a sequence of ints");
    return argument_error(name), std::nullopt;
  }
  // A list or tuple comes back as itself, anything else is copied into a new list. The items read
  // below are borrowed from seq, which has to stay alive through the loop.
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of ints"));
  if (!seq) return argument_error(name), std::nullopt;
  // The length is not capped before it is read (the genus cap is the
  // callee's): the read polls (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<uint8_t> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    auto v = extract_u64(item, name);
    if (!v) return std::nullopt;
    // Tested before the cast to uint8_t, which would turn 256 into 0. This is a limit of the
    // storage, not a check for bits: a 2 passes here and goes on to the core function.
    if (*v > 255) {
      PyErr_SetString(PyExc_OverflowError, "bit entry out of range 0..255");
      return argument_error(name), std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(*v));
  }
  return out;
}

PyObject* tv_genus(PyObject* self, void*) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  return PyLong_FromSize_t(tv(self).genus());
}
PyObject* tv_squared(PyObject* self, void*) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  return PyBool_FromLong(tv(self).is_squared() ? 1 : 0);
}
PyObject* tv_worst(PyObject* self, void*) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  return PyLong_FromLongLong(tv(self).worst_accuracy_bits());
}
PyObject* tv_values(PyObject* self, PyObject*) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  return ball_list(tv(self).values());
}
constexpr Param kAbParams[] = {{"a", true}, {"b", true}};
constexpr ArgSpec kGetCharArgs{"ThetaValues.get_characteristic()", kAbParams};
// The lengths of a and b are not compared with the genus here; the core function gets both vectors
// and its refusal is raised by failed.
PyObject* tv_get_characteristic(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGetCharArgs, args, kwargs, a)) return nullptr;
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  auto av = bits_arg(a[0], "a");
  if (!av) return nullptr;
  auto bv = bits_arg(a[1], "b");
  if (!bv) return nullptr;
  auto r = tv(self).get_characteristic(*av, *bv);
  if (failed(r)) return nullptr;
  // The first star opens the expected, the second follows what it holds to the ball. wrap_ball
  // takes a copy, so the result does not depend on this object staying alive.
  return wrap_ball(**r);
}
// A length slot reports failure with -1 and a pending exception, where other slots return nullptr.
// For genus 2 the length is 4^2 = 16.
Py_ssize_t tv_len(PyObject* self) {
  if (!check_instance(self, kThetaValuesClass)) return -1;
  return static_cast<Py_ssize_t>(tv(self).values().size());
}
// Common end of tv_subscript and tv_item, which check the type of self before they call it. The
// IndexError matters beyond the message: the class has no iterator slot, so Python's for loop
// counts up through tv_item and takes IndexError as the end. Another exception type would break
// iteration.
PyObject* tv_at(PyObject* self, uint64_t ab) {
  const auto& v = tv(self).values();
  if (ab >= v.size()) {
    PyErr_SetString(PyExc_IndexError, ("characteristic " + std::to_string(ab) + " is outside 0..4^" +
                                       std::to_string(tv(self).genus()))
                                          .c_str());
    return nullptr;
  }
  return wrap_ball(v[ab]);
}
// Python tries the mapping slot first, so values[ab] arrives here. The key is the characteristic
// index itself: for genus 1, values[2] is the value at a = 1, b = 0.
PyObject* tv_subscript(PyObject* self, PyObject* key) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  auto ab = extract_u64(key, "ab");
  if (!ab) return nullptr;
  return tv_at(self, *ab);
}
PyObject* tv_item(PyObject* self, Py_ssize_t i) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  // When a length slot exists, Python's sequence interface adds the length to a negative index
  // before it calls this slot. With 16 values, -1 arrives as 15 and -17 as -1. What is still
  // negative lies before the start and has to be refused here, as the cast to uint64_t would make
  // it a huge number.
  if (i < 0) {
    PyErr_SetString(PyExc_IndexError, "negative characteristic index");
    return nullptr;
  }
  return tv_at(self, static_cast<uint64_t>(i));
}
PyObject* tv_repr(PyObject* self) {
  if (!check_instance(self, kThetaValuesClass)) return nullptr;
  const ThetaValues& t = tv(self);
  return str_from_utf8("ThetaValues(genus=" + std::to_string(t.genus()) + ", squared=" + (t.is_squared() ? "true" : "false") +
              ", n=" + std::to_string(t.values().size()) +
              ", worst_accuracy_bits=" + std::to_string(t.worst_accuracy_bits()) + ")");
}
const PyMethodDef kTvMethods[] = {
    method_def<&tv_get_characteristic>(
        "get_characteristic", "get_characteristic($self, a, b)\n--\n\nThe value at the characteristic (a, b)."),
    method_def<&tv_values>("values", "values($self)\n--\n\nAll values in characteristic order."),
};
const PyGetSetDef kTvGetters[] = {
    {"genus", getter_fn<&tv_genus>(), nullptr, "The genus.", nullptr},
    {"is_squared", getter_fn<&tv_squared>(), nullptr, "The values are theta squared.", nullptr},
    {"worst_accuracy_bits", getter_fn<&tv_worst>(), nullptr,
     "The smallest accuracy_bits over the values: look at it before believing any of them.", nullptr},
};
// Length and item access are registered under both protocols: the mapping slots serve values[ab],
// the sequence slots serve iteration and Python's sequence functions.
const PyType_Slot kTvSlots[] = {
    {Py_tp_repr, slot<&tv_repr>()},
    {Py_mp_length, slot<&tv_len>()},
    {Py_sq_length, slot<&tv_len>()},
    {Py_mp_subscript, slot<&tv_subscript>()},
    {Py_sq_item, slot<&tv_item>()},
};
ItemTable kTvItems{kTvMethods, kTvGetters, {}, kTvSlots};

// --- precision arguments -----------------------------------------------------------

std::optional<theta::Precision> precision_args(PyObject* prec_obj, PyObject* acc_obj, uint32_t& prec) {
  // Gives two results: the return value steers the computation, and prec is the precision at which
  // the caller converts its arguments. It therefore has to run before ball_from_py. With
  // accurate_to=100 and no prec, a Fraction is still converted at 256 bits, while the computation
  // gets only the target of 100.
  auto p = u32_arg(prec_obj, "prec", 256);
  if (!p) return std::nullopt;
  prec = *p;
  if (acc_obj == nullptr) return theta::Precision::bits(*p);
  // acc_obj is not null at this point, so the fallback 0 is not used; an explicit 0 is passed on
  // as a target of zero bits.
  auto t = u32_arg(acc_obj, "accurate_to", 0);
  if (!t) return std::nullopt;
  return theta::Precision::accurate_to(*t);
}

// The work must not touch Python objects or raise Python exceptions, as the lock is released while
// it runs. Errors travel back in the returned expected and are raised afterwards by failed.
template <class T>
auto released(T&& work) {
  return without_gil(std::forward<T>(work));
}

// --- modular and elliptic ---------------------------------------------------------

constexpr Param kTauParams[] = {{"tau", true}, {"prec"}, {"accurate_to"}};
using TauFn = std::expected<ComplexBall, ThetaError> (*)(const ComplexBall&, theta::Precision);

// One wrapper for the functions that take tau and return a single ball. F and Display are template
// arguments, so each function gets its own instantiation with a static ArgSpec that bears its
// name.
template <TauFn F, const char* Display>
PyObject* tau_function(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{Display, kTauParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[1], a[2], prec);
  if (!pr) return nullptr;
  auto tau = ball_from_py(a[0], prec);
  if (!tau) return nullptr;
  // Capturing by reference works because tau and pr are locals that outlive the call: released
  // returns only when F is done.
  auto r = released([&] { return F(*tau, *pr); });
  if (failed(r)) return nullptr;
  return wrap_ball(std::move(*r));
}

constexpr Param kZTauParams[] = {{"z", true}, {"tau", true}, {"prec"}, {"accurate_to"}};
using ZTauFn = std::expected<ComplexBall, ThetaError> (*)(const ComplexBall&, const ComplexBall&, theta::Precision);

// The same steps with a second ball in front. z is converted before tau, so when both are unusable
// the error is the one for z. Each is converted alone, and a ball passed for one does not change
// the precision of the other.
template <ZTauFn F, const char* Display>
PyObject* z_tau_function(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{Display, kZTauParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[2], a[3], prec);
  if (!pr) return nullptr;
  auto z = ball_from_py(a[0], prec);
  if (!z) return nullptr;
  auto tau = ball_from_py(a[1], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return F(*z, *tau, *pr); });
  if (failed(r)) return nullptr;
  return wrap_ball(std::move(*r));
}

// These names have to be arrays at namespace scope: a string literal cannot be a template
// argument, but the address of such an array can. They reach the error messages through ArgSpec.
constexpr char kEtaName[] = "dedekind_eta()";
constexpr char kJName[] = "j_invariant()";
constexpr char kLambdaName[] = "modular_lambda()";
constexpr char kDeltaName[] = "modular_discriminant()";
constexpr char kPName[] = "weierstrass_p()";
constexpr char kPpName[] = "weierstrass_p_prime()";
constexpr char kZetaName[] = "weierstrass_zeta()";
constexpr char kSigmaName[] = "weierstrass_sigma()";

constexpr ArgSpec kJacobiArgs{"jacobi_theta()", kZTauParams};
// Not an instance of z_tau_function, because the core returns several balls, which become a list.
// The argument handling is the same.
PyObject* py_jacobi_theta(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kJacobiArgs, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[2], a[3], prec);
  if (!pr) return nullptr;
  auto z = ball_from_py(a[0], prec);
  if (!z) return nullptr;
  auto tau = ball_from_py(a[1], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return theta::jacobi_theta(*z, *tau, *pr); });
  if (failed(r)) return nullptr;
  return ball_list(*r);
}

constexpr ArgSpec kJacobiNullArgs{"jacobi_theta_null()", kTauParams};
// The form of jacobi_theta for z = 0: there is no z to convert, so prec and accurate_to move up to
// a[1] and a[2], as the shared tau table has them.
PyObject* py_jacobi_theta_null(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kJacobiNullArgs, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[1], a[2], prec);
  if (!pr) return nullptr;
  auto tau = ball_from_py(a[0], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return theta::jacobi_theta_null(*tau, *pr); });
  if (failed(r)) return nullptr;
  return ball_list(*r);
}

constexpr ArgSpec kInvArgs{"weierstrass_invariants()", kTauParams};
PyObject* py_weierstrass_invariants(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kInvArgs, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[1], a[2], prec);
  if (!pr) return nullptr;
  auto tau = ball_from_py(a[0], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return theta::weierstrass_invariants(*tau, *pr); });
  if (failed(r)) return nullptr;
  // The balls are first gathered in a list and then copied into a tuple, since callers unpack a
  // fixed pair. The tuple takes its own references, so the list can go when list leaves scope. If
  // ball_list fails, its exception is passed on.
  Ref list = Ref::steal(ball_list(*r));
  if (!list) return nullptr;
  return PyList_AsTuple(list.get());
}

constexpr ArgSpec kRootsArgs{"weierstrass_roots()", kTauParams};
// Returns the roots as a list, unlike weierstrass_invariants, which returns a tuple; the steps up
// to the core call are the same.
PyObject* py_weierstrass_roots(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRootsArgs, args, kwargs, a)) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[1], a[2], prec);
  if (!pr) return nullptr;
  auto tau = ball_from_py(a[0], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return theta::weierstrass_roots(*tau, *pr); });
  if (failed(r)) return nullptr;
  return ball_list(*r);
}

constexpr Param kEisParams[] = {{"tau", true}, {"count", true}, {"prec"}, {"accurate_to"}};
constexpr ArgSpec kEisArgs{"eisenstein_series()", kEisParams};
PyObject* py_eisenstein_series(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEisArgs, args, kwargs, a)) return nullptr;
  // count is read before the precision and tau, so a bad count is reported without converting tau.
  // count = 3 gives E_4, E_6 and E_8. The upper limit is not tested here.
  auto count = extract_u64(a[1], "count");
  if (!count) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[2], a[3], prec);
  if (!pr) return nullptr;
  auto tau = ball_from_py(a[0], prec);
  if (!tau) return nullptr;
  auto r = released([&] { return theta::eisenstein_series(*tau, *count, *pr); });
  if (failed(r)) return nullptr;
  return ball_list(*r);
}

// --- Riemann theta -------------------------------------------------------------------

bool siegel_arg(PyObject* obj, const char* name) {
  // Has to succeed before sm() may read the argument. Nothing is converted: a nested list or a
  // bare tau is refused, and for genus 1 the caller builds the matrix with genus_one.
  if (is_instance(obj, kSiegelMatrixClass)) return true;
  downcast_error(obj, "SiegelMatrix");
  argument_error(name);
  return false;
}

constexpr Param kRtParams[] = {{"z", true}, {"tau", true}, {"prec"}, {"accurate_to"}};
// One body for both functions; Squared picks the core call and the name in messages. tau is
// checked before z is read, so a wrong matrix is refused without walking through a long iterable.
// The number of balls in z is not compared with the genus here.
template <bool Squared>
PyObject* py_riemann_theta_all(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{Squared ? "riemann_theta_squared()" : "riemann_theta()", kRtParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  if (!siegel_arg(a[1], "tau")) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[2], a[3], prec);
  if (!pr) return nullptr;
  auto z = balls_from_iterable(a[0], prec);
  if (!z) return nullptr;
  // The matrix is not copied: the caller's argument keeps the Python object alive for the whole
  // call, and the tables of the class have no entry that changes it. The work can therefore read
  // it with the lock released. A mutating method on SiegelMatrix would end that, and a copy would
  // be needed.
  const SiegelMatrix& tau = sm(a[1]);
  auto r = released([&] {
    return Squared ? acb::riemann_theta_squared(*z, tau, *pr) : acb::riemann_theta(*z, tau, *pr);
  });
  if (failed(r)) return nullptr;
  return create_instance<PyThetaValues>(kThetaValuesClass, std::move(*r));
}

constexpr Param kRtcParams[] = {{"z", true}, {"tau", true}, {"ab", true}, {"prec"}, {"accurate_to"}};
constexpr ArgSpec kRtcArgs{"riemann_theta_characteristic()", kRtcParams};
// Computes one value and returns a plain ball, where riemann_theta returns all 4^g. ab counts as
// in ThetaValues: for genus 2, a = (1, 0) and b = (0, 1) give ab = 9. A range error for ab would
// come from the core.
PyObject* py_riemann_theta_characteristic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRtcArgs, args, kwargs, a)) return nullptr;
  if (!siegel_arg(a[1], "tau")) return nullptr;
  auto ab = extract_u64(a[2], "ab");
  if (!ab) return nullptr;
  uint32_t prec = 256;
  auto pr = precision_args(a[3], a[4], prec);
  if (!pr) return nullptr;
  auto z = balls_from_iterable(a[0], prec);
  if (!z) return nullptr;
  const SiegelMatrix& tau = sm(a[1]);
  auto r = released([&] { return acb::riemann_theta_characteristic(*z, tau, *ab, *pr); });
  if (failed(r)) return nullptr;
  return wrap_ball(std::move(*r));
}

constexpr ArgSpec kIndexArgs{"theta_characteristic_index()", kAbParams};
// For a = [1, 0] and b = [0, 1] the genus is 2, a reads as binary 10 = 2 and b as binary 01 = 1,
// so the result is (2 << 2) | 1 = 9.
PyObject* py_theta_characteristic_index(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIndexArgs, args, kwargs, a)) return nullptr;
  auto av = bits_arg(a[0], "a");
  if (!av) return nullptr;
  auto bv = bits_arg(a[1], "b");
  if (!bv) return nullptr;
  auto r = theta_characteristic_index(*av, *bv);
  if (failed(r)) return nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

constexpr Param kAbGParams[] = {{"ab", true}, {"genus", true}};
constexpr ArgSpec kBitsArgs{"theta_characteristic_bits()", kAbGParams};
// The inverse of theta_characteristic_index: ab = 9 with genus 2 gives ([1, 0], [0, 1]). The genus
// has to be passed because leading zero bits cannot be told from the number alone.
PyObject* py_theta_characteristic_bits(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kBitsArgs, args, kwargs, a)) return nullptr;
  auto ab = extract_u64(a[0], "ab");
  if (!ab) return nullptr;
  auto g = usize_arg(a[1], "genus");
  if (!g) return nullptr;
  auto r = acb::theta_characteristic_bits(*ab, *g);
  if (failed(r)) return nullptr;
  // The bits become the ints 0 and 1, not bools, the same kind of numbers that bits_arg reads.
  auto to_list = [](const std::vector<bool>& v) {
    return list_from(v, [](bool bit) { return PyLong_FromLong(bit ? 1 : 0); });
  };
  Ref la = Ref::steal(to_list(r->first));
  Ref lb = Ref::steal(to_list(r->second));
  // Both lists are built before either is tested; if one failed, the Ref of the other frees it.
  // PyTuple_Pack takes references of its own, so la and lb can drop theirs on return.
  if (!la || !lb) return nullptr;
  return PyTuple_Pack(2, la.get(), lb.get());
}

constexpr ArgSpec kEvenArgs{"theta_characteristic_is_even()", kAbGParams};
// The parity is that of the number of places where a and b both have a 1. For genus 1, ab = 3
// means a = 1, b = 1 and is the only odd case; 0, 1 and 2 are even.
PyObject* py_theta_characteristic_is_even(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEvenArgs, args, kwargs, a)) return nullptr;
  auto ab = extract_u64(a[0], "ab");
  if (!ab) return nullptr;
  auto g = usize_arg(a[1], "genus");
  if (!g) return nullptr;
  auto r = theta_characteristic_is_even(*ab, *g);
  if (failed(r)) return nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}

constexpr Param kReduceParams[] = {{"tau", true}, {"prec"}};
constexpr ArgSpec kReduceArgs{"siegel_reduce()", kReduceParams};
PyObject* py_siegel_reduce(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kReduceArgs, args, kwargs, a)) return nullptr;
  if (!siegel_arg(a[0], "tau")) return nullptr;
  auto prec = u32_arg(a[1], "prec", 256);
  if (!prec) return nullptr;
  // Borrowed from the argument as in py_riemann_theta_all, and read while the lock is released.
  // The result is a separate object; tau itself is not moved.
  const SiegelMatrix& tau = sm(a[0]);
  auto r = released([&] { return acb::siegel_reduce(tau, *prec); });
  if (failed(r)) return nullptr;
  return create_instance<PySiegelReduction>(kSiegelReductionClass, std::move(*r));
}

constexpr Param kIsRedParams[] = {{"tau", true}, {"tol_exp"}, {"prec"}};
constexpr ArgSpec kIsRedArgs{"siegel_is_reduced()", kIsRedParams};
PyObject* py_siegel_is_reduced(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kIsRedArgs, args, kwargs, a)) return nullptr;
  if (!siegel_arg(a[0], "tau")) return nullptr;
  // The tolerance is an exponent of two: -10 stands for 2^-10, about 0.001. It is signed, so it is
  // read with PyLong_AsLongLong and not with extract_u64.
  int64_t tol = -10;
  if (a[1] != nullptr) {
    const long long v = PyLong_AsLongLong(a[1]);
    // PyLong_AsLongLong returns -1 for an error and also for a real -1, so the pending exception
    // decides. tol_exp=-1 is valid and means a tolerance of 1/2.
    if (v == -1 && PyErr_Occurred()) return argument_error("tol_exp"), nullptr;
    tol = v;
  }
  auto prec = u32_arg(a[2], "prec", 256);
  if (!prec) return nullptr;
  // Runs with the lock held, unlike the reduction. As with in_siegel_upper_half_space, False means
  // that the property was not proved.
  auto r = acb::siegel_is_reduced(sm(a[0]), tol, *prec);
  if (failed(r)) return nullptr;
  return PyBool_FromLong(*r ? 1 : 0);
}

// The two probes take no arguments and report a missing backend as False, so callers can test for
// it without catching an exception.
PyObject* py_riemann_theta_available(PyObject*, PyObject*) {
  return PyBool_FromLong(acb::riemann_theta_available() ? 1 : 0);
}
PyObject* py_arb_backend_available(PyObject*, PyObject*) {
  return PyBool_FromLong(acb::arb_backend_available() ? 1 : 0);
}

}  // namespace

// The item tables are in the unnamed namespace above, so the registrations have to stay in this
// source file, below them.
TESSARYN_PY_CLASS_ITEMS(siegel_matrix, kSiegelMatrixClass, kSmItems);
TESSARYN_PY_CLASS(SiegelMatrix, kSiegelMatrixClass);
TESSARYN_PY_CLASS_ITEMS(theta_values, kThetaValuesClass, kTvItems);
TESSARYN_PY_CLASS(ThetaValues, kThetaValuesClass);
TESSARYN_PY_CLASS_ITEMS(siegel_reduction, kSiegelReductionClass, kSrItems);
TESSARYN_PY_CLASS(SiegelReduction, kSiegelReductionClass);

// Has to remain a plain string literal: it is joined to the literals before it when the file is
// compiled. The four functions built on tau_function use it.
#define TSR_PREC_DOC "prec=... is the working precision; accurate_to=t doubles it until every ball carries t bits."
// The parentheses around the function are needed: the preprocessor would take the comma between
// the template arguments as the start of another macro argument. The entries without such a comma
// do without them.
TESSARYN_PY_FUNCTION(dedekind_eta, (&tau_function<&theta::dedekind_eta, kEtaName>),
                     "dedekind_eta(tau, prec=..., accurate_to=None)\n--\n\nThe Dedekind eta function. " TSR_PREC_DOC);
TESSARYN_PY_FUNCTION(j_invariant, (&tau_function<&theta::j_invariant, kJName>),
                     "j_invariant(tau, prec=..., accurate_to=None)\n--\n\nKlein's j, j(i) = 1728. " TSR_PREC_DOC);
TESSARYN_PY_FUNCTION(modular_lambda, (&tau_function<&theta::modular_lambda, kLambdaName>),
                     "modular_lambda(tau, prec=..., accurate_to=None)\n--\n\nThe modular lambda function. " TSR_PREC_DOC);
TESSARYN_PY_FUNCTION(modular_discriminant, (&tau_function<&theta::modular_discriminant, kDeltaName>),
                     "modular_discriminant(tau, prec=..., accurate_to=None)\n--\n\nDelta(tau) = eta(tau)^24. " TSR_PREC_DOC);
TESSARYN_PY_FUNCTION(eisenstein_series, &py_eisenstein_series,
                     "eisenstein_series(tau, count, prec=..., accurate_to=None)\n--\n\n[E_4, E_6, ..., "
                     "E_{2 count + 2}], normalised; count is at most 1048576.");
TESSARYN_PY_FUNCTION(jacobi_theta, &py_jacobi_theta,
                     "jacobi_theta(z, tau, prec=..., accurate_to=None)\n--\n\n[theta_1, theta_2, theta_3, theta_4] "
                     "at (z, tau), q = exp(pi i tau), w = exp(pi i z).");
TESSARYN_PY_FUNCTION(jacobi_theta_null, &py_jacobi_theta_null,
                     "jacobi_theta_null(tau, prec=..., accurate_to=None)\n--\n\nThe Jacobi theta functions at z = 0.");
TESSARYN_PY_FUNCTION(weierstrass_p, (&z_tau_function<&theta::weierstrass_p, kPName>),
                     "weierstrass_p(z, tau, prec=..., accurate_to=None)\n--\n\nWeierstrass p for Z + tau Z.");
TESSARYN_PY_FUNCTION(weierstrass_p_prime, (&z_tau_function<&theta::weierstrass_p_prime, kPpName>),
                     "weierstrass_p_prime(z, tau, prec=..., accurate_to=None)\n--\n\nThe derivative p'.");
TESSARYN_PY_FUNCTION(weierstrass_zeta, (&z_tau_function<&theta::weierstrass_zeta, kZetaName>),
                     "weierstrass_zeta(z, tau, prec=..., accurate_to=None)\n--\n\nWeierstrass zeta.");
TESSARYN_PY_FUNCTION(weierstrass_sigma, (&z_tau_function<&theta::weierstrass_sigma, kSigmaName>),
                     "weierstrass_sigma(z, tau, prec=..., accurate_to=None)\n--\n\nWeierstrass sigma.");
TESSARYN_PY_FUNCTION(weierstrass_invariants, &py_weierstrass_invariants,
                     "weierstrass_invariants(tau, prec=..., accurate_to=None)\n--\n\n(g2, g3) with "
                     "p'^2 = 4 p^3 - g2 p - g3.");
TESSARYN_PY_FUNCTION(weierstrass_roots, &py_weierstrass_roots,
                     "weierstrass_roots(tau, prec=..., accurate_to=None)\n--\n\n[e1, e2, e3], the roots of "
                     "4 x^3 - g2 x - g3.");
// This and riemann_theta_squared are the two instantiations of one wrapper, so a change to its
// argument handling reaches both.
TESSARYN_PY_FUNCTION(riemann_theta, &py_riemann_theta_all<false>,
                     "riemann_theta(z, tau, prec=..., accurate_to=None)\n--\n\nAll 4^g values theta[a;b](z, tau) as "
                     "ThetaValues, index (a << g) | b.");
TESSARYN_PY_FUNCTION(riemann_theta_squared, &py_riemann_theta_all<true>,
                     "riemann_theta_squared(z, tau, prec=..., accurate_to=None)\n--\n\nThe squares of all 4^g "
                     "values.");
TESSARYN_PY_FUNCTION(riemann_theta_characteristic, &py_riemann_theta_characteristic,
                     "riemann_theta_characteristic(z, tau, ab, prec=..., accurate_to=None)\n--\n\nThe single value "
                     "for the characteristic index ab.");
TESSARYN_PY_FUNCTION(theta_characteristic_index, &py_theta_characteristic_index,
                     "theta_characteristic_index(a, b)\n--\n\n(a << g) | b, a[0] the most significant bit.");
TESSARYN_PY_FUNCTION(theta_characteristic_bits, &py_theta_characteristic_bits,
                     "theta_characteristic_bits(ab, genus)\n--\n\n(a, b) as two lists of 0/1.");
TESSARYN_PY_FUNCTION(theta_characteristic_is_even, &py_theta_characteristic_is_even,
                     "theta_characteristic_is_even(ab, genus)\n--\n\nTheta[a;b] is an even function of z.");
TESSARYN_PY_FUNCTION(siegel_reduce, &py_siegel_reduce,
                     "siegel_reduce(tau, prec=...)\n--\n\nA symplectic M moving tau towards the fundamental domain "
                     "(LLL-reduced Im tau, |Re tau_ij| <= 1/2, |tau_00| >= 1) and the enclosure of M . tau.");
TESSARYN_PY_FUNCTION(siegel_is_reduced, &py_siegel_is_reduced,
                     "siegel_is_reduced(tau, tol_exp=-10, prec=...)\n--\n\ntau is certainly reduced with tolerance "
                     "2^tol_exp.");
TESSARYN_PY_FUNCTION(riemann_theta_available, &py_riemann_theta_available,
                     "riemann_theta_available()\n--\n\nThe genus-g Riemann theta layer is present.");
TESSARYN_PY_FUNCTION(arb_backend_available, &py_arb_backend_available,
                     "arb_backend_available()\n--\n\nThe FLINT ball layout self-test passed.");

}  // namespace tessaryn::lib

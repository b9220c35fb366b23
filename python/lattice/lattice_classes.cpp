// The lattice area of the module: the classes Lattice and LatticeVector,
// the refusals of the lattice core as LatticeGeometryError (and, for
// lat_lll_reduce_rows, LatticeError) through raise_core_error, and the
// module function lat_lll_reduce_rows.
#include <string>
#include <string_view>
#include <vector>

#include "lattice/lattice.h"
#include "lattice/lll.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/types.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using PyLattice = Instance<Lattice>;
using PyLatticeVector = Instance<LatticeVector>;

// The one description of the Python type: wrap_lattice passes it to create_instance,
// lattice_receiver to check_instance, and the registrations at the end name it again. The layout
// argument ties it to PyLattice, so the value that lat() reads has to be a Lattice. Being
// constinit, it is filled in before any dynamic initialiser runs, so its use does not depend on
// initialisation order.
constinit ClassSpec kLatticeClass = {
    "Lattice", "tessaryn",
    "A rank-`m` lattice, carried by its Gram matrix.\n\n"
    "The Gram matrix is exact and positive definite, with the basis rows it came from when it was built from a "
    "basis. Build one with Lattice.from_basis, Lattice.from_gram or the named lattices zn, a_n, "
    "d_n, e8 and leech.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyLattice), nullptr};

// Same arrangement for vectors. Python gets no constructor for them here: the objects come out of
// wrap_vector, as results of shortest_vector, minimal_vectors and closest_vector.
constinit ClassSpec kLatticeVectorClass = {
    "LatticeVector", "tessaryn",
    "A lattice vector produced by an exact enumeration.\n\n"
    "It holds integer coefficients against the lattice's basis, ambient "
    "coordinates when the lattice has a basis, and its exact norm.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyLatticeVector), nullptr};

namespace {

// Returns a reference into the Python object, not a copy, and does no type check itself. Each
// method below calls lattice_receiver first and reads the value only after that has succeeded.
const Lattice& lat(PyObject* o) { return PyLattice::value_of(o); }
const LatticeVector& vec(PyObject* o) { return PyLatticeVector::value_of(o); }
// On false the callers return nullptr at once, so they rely on check_instance having set the
// Python exception.
bool lattice_receiver(PyObject* self) { return check_instance(self, kLatticeClass); }
bool vector_receiver(PyObject* self) { return check_instance(self, kLatticeVectorClass); }

// Takes the lattice by value and moves it into the new object, which then owns it. It creates a
// Python object, so the interpreter lock must be held.
PyObject* wrap_lattice(Lattice l) { return create_instance<PyLattice>(kLatticeClass, std::move(l)); }
PyObject* wrap_vector(LatticeVector v) { return create_instance<PyLatticeVector>(kLatticeVectorClass, std::move(v)); }

// Turns a core Result into Python's error convention. True means an exception has been raised and
// the caller must return nullptr; `*r` may be read only after false. It touches Python state, so
// it is called once without_gil has returned.
template <class T>
bool failed(const Lattice::Result<T>& r) {
  if (r) return false;
  raise_core_error(Exc::LatticeGeometryError, r.error());
  return true;
}

// Gives the caller a new reference. An empty conversion result becomes nullptr, the usual sign to
// Python that an exception is pending.
PyObject* number(const Rational& q) {
  auto r = rational_to_py_number(q);
  return r ? r->release() : nullptr;
}
PyObject* integer(const Integer& z) {
  auto r = integer_to_py_int(z);
  return r ? r->release() : nullptr;
}

PyObject* rational_list(const std::vector<Rational>& v) {
  return list_from(v, [&](const auto& item) { return number(item); });
}

PyObject* integer_list(const std::vector<Integer>& v) {
  return list_from(v, [&](const auto& item) { return integer(item); });
}

PyObject* matrix_list(const LatRatMat& m) {
  return list_from(m, [&](const auto& item) { return rational_list(item); });
}

// "p", "-p", "+p" or the same over "/q": the decimal rational of an entry
// text (already trimmed).
std::optional<Rational> parse_rational_text(std::string_view s) {
  // An empty part counts as a failure, which is what refuses "3/", "/2" and a lone "+". Only ASCII
  // digits pass, so inner spaces, underscores, a decimal point and an exponent are refused too.
  auto digits = [](std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // `den` stays empty when there is no slash. With a slash it has to pass digits(), which refuses
  // empty text, so further down an empty `den` can only mean that no denominator was written.
  std::string_view num = s, den;
  if (auto slash = s.find('/'); slash != std::string_view::npos) {
    num = s.substr(0, slash);
    den = s.substr(slash + 1);
    // The sign belongs to the numerator alone: "3/-2" stops here. So does "1/2/3", because the
    // split is at the first slash and leaves "2/3" as the denominator.
    if (!digits(den)) return std::nullopt;
  }
  bool negative = false;
  // Strips one sign at most. "--3" becomes "-3", which the digit test then refuses.
  if (!num.empty() && (num[0] == '+' || num[0] == '-')) {
    negative = num[0] == '-';
    num.remove_prefix(1);
  }
  if (!digits(num)) return std::nullopt;
  auto p = Integer::from_string(std::string(num));
  if (!p) return std::nullopt;
  // The denominator of a plain integer text: "7" becomes 7 over 1.
  Integer q(1);
  if (!den.empty()) {
    auto d = Integer::from_string(std::string(den));
    // A zero denominator such as "5/0" is treated as unreadable text, so Rational is never built
    // here with a zero below the line.
    if (!d || d->is_zero()) return std::nullopt;
    q = *d;
  }
  // The sign goes on after the digits are parsed. For "-3/2" the steps are p = 3, q = 2, then p =
  // -3, giving the rational -3/2.
  if (negative) *p = -*p;
  return Rational(*p, q);
}

// One entry of a row or target as an exact rational (floats refused).
std::optional<Rational> entry_from_py(PyObject* obj) {
  // Tested before the other routes so that a float, or an instance of a float subclass, gets this
  // explanation. The text parser would refuse the point in "0.5" as well, but with the less
  // helpful message about unreadable text.
  if (PyFloat_Check(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "lattice entries are exact: pass an int, a string like '3/2', or a fractions.Fraction, not a "
                    "float");
    return std::nullopt;
  }
  // Short route for ints and objects with `__index__` whose value fits a long long. Anything that
  // does not succeed here falls through to the routes below instead of failing.
  if (PyIndex_Check(obj)) {
    Ref idx = Ref::steal(PyNumber_Index(obj));
    if (idx) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
      // -1 is both a legal value and the error return, so PyErr_Occurred has to tell them apart.
      // For 2**70 the overflow flag is set without an exception, and the entry goes on to the
      // later routes.
      if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return Rational(Integer(v));
    }
    // A failed `__index__` leaves an exception pending; it is dropped because the routes below
    // make Python calls of their own and decide the outcome.
    PyErr_Clear();
  }
  // The result has two layers: an empty outer optional ends the read as an error, while an empty
  // inner one means the object was not taken as a fraction and is tried as text next.
  auto q = fraction_to_rational(obj);
  if (!q) return std::nullopt;
  if (*q) return std::move(**q);
  // Both branches yield a new reference, so `s` owns exactly one whether the object was already a
  // str or was converted by str().
  Ref s = Ref::steal(PyUnicode_Check(obj) ? Py_NewRef(obj) : PyObject_Str(obj));
  if (!s) return std::nullopt;
  Py_ssize_t len = 0;
  // `raw` points into the UTF-8 buffer kept by `s`, so `s` must outlive the error message below,
  // which quotes the text as given, before stripping.
  const char* raw = PyUnicode_AsUTF8AndSize(s.get(), &len);
  if (raw == nullptr) return std::nullopt;
  // Python's own strip removes surrounding whitespace, Unicode spaces included, which lets
  // parse_rational_text assume trimmed input: " 3/2 " is read, "3 / 2" is not.
  Ref stripped = Ref::steal(PyObject_CallMethod(s.get(), "strip", nullptr));
  if (!stripped) return std::nullopt;
  Py_ssize_t tlen = 0;
  const char* t = PyUnicode_AsUTF8AndSize(stripped.get(), &tlen);
  if (t == nullptr) return std::nullopt;
  // The view carries an explicit length, so an embedded NUL does not cut the text short; the
  // parser sees it and refuses it as a non-digit.
  if (auto r = parse_rational_text(std::string_view(t, static_cast<std::size_t>(tlen)))) return r;
  const std::string msg = "could not read `" + std::string(raw, static_cast<std::size_t>(len)) +
                          "` as an exact rational number";
  PyErr_SetString(PyExc_ValueError, msg.c_str());
  return std::nullopt;
}

// Reads any iterable, generators included, into exact entries. An empty optional means that the
// read failed and nothing of it is kept; an empty iterable is a success and gives an empty vector.
std::optional<std::vector<Rational>> vector_from_py(PyObject* obj) {
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return std::nullopt;
  // The length is not capped before it is read (the lattice checks it): the
  // read polls, counting the limbs of each entry (conversion_may_go_on).
  std::vector<Rational> out;
  // The count only sizes the reservation. How many entries are read is decided by the iterator
  // alone.
  out.reserve(known_item_count(obj));
  while (PyObject* item = PyIter_Next(it.get())) {
    // PyIter_Next hands over a new reference; holding it here releases the item on each early
    // return as well as at the end of the pass.
    Ref hold = Ref::steal(item);
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    auto q = entry_from_py(item);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  // PyIter_Next returns null both at the end and when the iterator raises. Without this test an
  // iterator that fails halfway would pass for a shorter, complete vector.
  if (PyErr_Occurred()) return std::nullopt;
  return out;
}

// Reads the rows one by one through vector_from_py and stops at the first that fails. Row lengths
// are not compared here: a ragged matrix is passed on as it is to from_basis or from_gram.
std::optional<LatRatMat> rows_from_py(PyObject* obj) {
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return std::nullopt;
  // Polled per row too, so that empty rows are counted.
  LatRatMat out;
  out.reserve(known_item_count(obj));
  while (PyObject* item = PyIter_Next(it.get())) {
    Ref hold = Ref::steal(item);
    if (!conversion_may_go_on()) return std::nullopt;
    auto row = vector_from_py(item);
    if (!row) return std::nullopt;
    out.push_back(std::move(*row));
  }
  // As in vector_from_py, this separates a finished iterator from one that raised.
  if (PyErr_Occurred()) return std::nullopt;
  return out;
}

// An optional node budget (None or absent: the default).
std::optional<std::optional<uint64_t>> budget_arg(PyObject* obj) {
  // Three outcomes share the return type: an empty outer optional is a failed read, an empty inner
  // one means no budget was given, and a filled inner one is the caller's number. Callers must
  // test the outer layer first.
  if (obj == nullptr) return std::optional<uint64_t>{};
  auto b = extract_u64(obj, "budget");
  if (!b) return std::nullopt;
  return std::optional<uint64_t>(*b);
}

// --- constructors -------------------------------------------------------------------

constexpr Param kRowsParams[] = {{"rows", true}};
// The position in the Param table is the position in Args, so `rows` arrives as a[0]. The flag
// beside the name marks a required parameter. Both from_basis and from_gram use the same table;
// the ArgSpec differs only in the function name it carries.
constexpr ArgSpec kFromBasisArgs{"Lattice.from_basis()", kRowsParams};
constexpr ArgSpec kFromGramArgs{"Lattice.from_gram()", kRowsParams};
constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kZnArgs{"Lattice.zn()", kNParams};
constexpr ArgSpec kAnArgs{"Lattice.a_n()", kNParams};
constexpr ArgSpec kDnArgs{"Lattice.d_n()", kNParams};

// Common end of the functions that return a lattice: raise the core's refusal or wrap the value.
// Its argument is computed without the lock, but this step must run with the lock held again.
PyObject* finish_lattice(Lattice::Result<Lattice> r) {
  if (failed(r)) return nullptr;
  return wrap_lattice(std::move(*r));
}

// Works in two phases: the Python rows are first converted with the lock held, then the core runs
// without it on plain C++ values. The lambda may capture `rows` by reference because the call has
// returned before `rows` goes out of scope.
PyObject* lattice_from_basis(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromBasisArgs, args, kwargs, a)) return nullptr;
  auto rows = rows_from_py(a[0]);
  if (!rows) return nullptr;
  return finish_lattice(without_gil([&] { return Lattice::from_basis(*rows); }));
}

// Same path as from_basis. Symmetry and positive definiteness are not tested in this function; a
// refusal comes back in the Result and is raised by finish_lattice.
PyObject* lattice_from_gram(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromGramArgs, args, kwargs, a)) return nullptr;
  auto rows = rows_from_py(a[0]);
  if (!rows) return nullptr;
  return finish_lattice(without_gil([&] { return Lattice::from_gram(*rows); }));
}

// One body for zn, a_n and d_n. Spec and Make are template arguments, not captured values, so each
// instantiation is a separate plain function that a method table can point to. The lower limits on
// n are not tested here; n = 0 goes to Make like any other value.
template <const ArgSpec& Spec, Lattice::Result<Lattice> (*Make)(uint64_t)>
PyObject* lattice_named(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(Spec, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  const uint64_t size = *n;
  return finish_lattice(without_gil([size] { return Make(size); }));
}

// Registered as a static method, so the receiver and the argument pointer are both ignored.
PyObject* lattice_e8(PyObject*, PyObject*) { return finish_lattice(without_gil([] { return Lattice::e8(); })); }
PyObject* lattice_leech(PyObject*, PyObject*) { return finish_lattice(without_gil([] { return Lattice::leech(); })); }

// --- getters and plain queries ---------------------------------------------------------

PyObject* lattice_rank(PyObject* self, void*) {
  if (!lattice_receiver(self)) return nullptr;
  return PyLong_FromSize_t(lat(self).rank());
}
PyObject* lattice_ambient_dimension(PyObject* self, void*) {
  if (!lattice_receiver(self)) return nullptr;
  return PyLong_FromSize_t(lat(self).ambient_dimension());
}
PyObject* lattice_is_integral(PyObject* self, void*) {
  if (!lattice_receiver(self)) return nullptr;
  return PyBool_FromLong(lat(self).is_integral() ? 1 : 0);
}
PyObject* lattice_is_even(PyObject* self, void*) {
  if (!lattice_receiver(self)) return nullptr;
  return PyBool_FromLong(lat(self).is_even() ? 1 : 0);
}

PyObject* lattice_determinant(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  auto d = lat(self).determinant();
  if (failed(d)) return nullptr;
  return number(*d);
}
PyObject* lattice_covolume(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  auto v = lat(self).covolume();
  if (failed(v)) return nullptr;
  return PyFloat_FromDouble(*v);
}
// Builds fresh Python lists on each call, so changing the returned matrix does not alter the
// lattice.
PyObject* lattice_gram_matrix(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  return matrix_list(lat(self).gram());
}
PyObject* lattice_basis(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  // A lattice built from a Gram matrix alone has no basis. The optional has to be tested before it
  // is dereferenced on the next line.
  if (!lat(self).basis()) Py_RETURN_NONE;
  return matrix_list(*lat(self).basis());
}
PyObject* lattice_dual(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  // Large lattices take seconds: without the lock (a budget stop comes back
  // as the error's Budget kind, raised as BudgetExceededError).
  const Lattice lattice = lat(self);
  auto r = without_gil([&] { return lattice.dual(); });
  return finish_lattice(std::move(r));
}
PyObject* lattice_lll_reduced(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  // A copy of the value, as in lattice_dual: the work done without the lock reads this local
  // lattice and not the one stored in the Python object.
  const Lattice lattice = lat(self);
  return finish_lattice(without_gil([&] { return lattice.lll_reduced(); }));
}

// --- enumeration ------------------------------------------------------------------------

constexpr Param kBudgetParams[] = {{"budget", false}};
// The four specs share one table with an optional `budget`. When it is left out, a[0] is nullptr
// and budget_arg returns its empty inner optional.
constexpr ArgSpec kMinimumArgs{"Lattice.minimum()", kBudgetParams};
constexpr ArgSpec kShortestArgs{"Lattice.shortest_vector()", kBudgetParams};
constexpr ArgSpec kMinimalArgs{"Lattice.minimal_vectors()", kBudgetParams};
constexpr ArgSpec kKissingArgs{"Lattice.kissing_number()", kBudgetParams};
constexpr Param kThetaParams[] = {{"max_norm", true}, {"budget", false}};
// Here `budget` is the second parameter, so it is read from a[1], while a[0] is `max_norm`.
// Reordering the table would mean changing the indexes in lattice_theta_series too.
constexpr ArgSpec kThetaArgs{"Lattice.theta_series()", kThetaParams};
constexpr Param kClosestParams[] = {{"target", true}, {"budget", false}};
constexpr ArgSpec kClosestArgs{"Lattice.closest_vector()", kClosestParams};

PyObject* lattice_minimum(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMinimumArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  auto b = budget_arg(a[0]);
  if (!b) return nullptr;
  // A reference suffices here: the caller keeps `self` alive for the length of the call, and the
  // enumeration only reads the lattice.
  const Lattice& L = lat(self);
  const auto nodes = *b;
  // The condition tests whether a budget was given, not its value: budget=0 still takes the
  // minimum_with_budget branch with 0, and only an omitted budget takes minimum().
  auto r = without_gil([&] { return nodes ? L.minimum_with_budget(*nodes) : L.minimum(); });
  if (failed(r)) return nullptr;
  return number(*r);
}

PyObject* lattice_shortest_vector(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kShortestArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  auto b = budget_arg(a[0]);
  if (!b) return nullptr;
  const Lattice& L = lat(self);
  const auto nodes = *b;
  // Same choice as in lattice_minimum, with an explicit 0 counting as a given budget.
  auto r = without_gil([&] { return nodes ? L.shortest_vector_with_budget(*nodes) : L.shortest_vector(); });
  if (failed(r)) return nullptr;
  return wrap_vector(std::move(*r));
}

PyObject* lattice_kissing_number(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kKissingArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  auto b = budget_arg(a[0]);
  if (!b) return nullptr;
  const Lattice& L = lat(self);
  const auto nodes = *b;
  auto r = without_gil([&] { return nodes ? L.kissing_number_with_budget(*nodes) : L.kissing_number(); });
  if (failed(r)) return nullptr;
  return PyLong_FromUnsignedLongLong(*r);
}

PyObject* lattice_minimal_vectors(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMinimalArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  auto b = budget_arg(a[0]);
  if (!b) return nullptr;
  const Lattice& L = lat(self);
  // minimal_vectors takes the node budget as a plain argument, so the default is filled in here
  // and not by choosing between two methods. `b` itself was tested above; value_or looks at the
  // inner layer.
  const auto nodes = b->value_or(kLatticeDefaultEnumNodeBudget);
  auto r = without_gil([&] { return L.minimal_vectors(nodes); });
  if (failed(r)) return nullptr;
  // The items are taken by non-const reference and moved into their Python objects, which avoids
  // copying the coefficients. `*r` holds moved-from vectors afterwards and must not be read again.
  return list_from(*r, [&](auto& item) { return wrap_vector(std::move(item)); });
}

PyObject* lattice_theta_series(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kThetaArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  // Read before the budget, so when both arguments are bad the error about max_norm is the one
  // raised.
  auto max_norm = extract_u64(a[0], "max_norm");
  if (!max_norm) return nullptr;
  auto b = budget_arg(a[1]);
  if (!b) return nullptr;
  const Lattice& L = lat(self);
  const auto nodes = b->value_or(kLatticeDefaultEnumNodeBudget);
  const uint64_t norm = *max_norm;
  auto r = without_gil([&] { return L.theta_series(norm, nodes); });
  if (failed(r)) return nullptr;
  // The index in the list is the squared norm. For Lattice.zn(1) and max_norm = 4 the list is [1,
  // 2, 0, 0, 2]: the zero vector, then 1 and -1 at norm 1, then 2 and -2 at norm 4.
  return integer_list(*r);
}

PyObject* lattice_closest_vector(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kClosestArgs, args, kwargs, a)) return nullptr;
  if (!lattice_receiver(self)) return nullptr;
  // The budget is read before the target although it comes second in the signature, so a bad
  // budget is reported before a possibly long target is converted.
  auto b = budget_arg(a[1]);
  if (!b) return nullptr;
  auto target = vector_from_py(a[0]);
  if (!target) return nullptr;
  const Lattice& L = lat(self);
  const auto nodes = b->value_or(kLatticeDefaultEnumNodeBudget);
  // The target's length has not been compared with the lattice at this point; a mismatch is for
  // the core to report through the Result.
  auto r = without_gil([&] { return L.closest_vector(*target, nodes); });
  if (failed(r)) return nullptr;
  return wrap_vector(std::move(*r));
}

PyObject* lattice_center_density(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  auto r = lat(self).center_density();
  if (failed(r)) return nullptr;
  return PyFloat_FromDouble(*r);
}
PyObject* lattice_center_density_exact(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  auto r = lat(self).center_density_exact();
  if (failed(r)) return nullptr;
  // Two different negatives: failed() has dealt with an error, while an empty optional inside a
  // good Result means the value is irrational and becomes None. Z^2 gives (1/4)^1 / 1 = 1/4, but
  // A_2, with minimum 2 and determinant 3, gives (1/2)/sqrt(3) and so None.
  if (!*r) Py_RETURN_NONE;
  return number(**r);
}
PyObject* lattice_packing_density(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  // The centre density scaled by the unit ball: for Z^2 that is 1/4 times pi, about 0.785.
  auto r = lat(self).packing_density();
  if (failed(r)) return nullptr;
  return PyFloat_FromDouble(*r);
}
PyObject* lattice_hermite_invariant(PyObject* self, PyObject*) {
  if (!lattice_receiver(self)) return nullptr;
  // For A_2 the value is 2 / 3^(1/2), about 1.155.
  auto r = lat(self).hermite_invariant();
  if (failed(r)) return nullptr;
  return PyFloat_FromDouble(*r);
}

// Computes the determinant each time it is called, and that can fail; repr() then raises the
// core's error instead of returning a partial text.
PyObject* lattice_repr(PyObject* self) {
  if (!lattice_receiver(self)) return nullptr;
  const Lattice& l = lat(self);
  auto d = l.determinant();
  if (failed(d)) return nullptr;
  return str_from_utf8("Lattice(rank=" + std::to_string(l.rank()) + ", ambient_dimension=" +
              std::to_string(l.ambient_dimension()) + ", determinant=" + d->to_string() + ")");
}

// Each text opens with a signature closed by "--" and a blank line, the form from which CPython
// takes `__text_signature__`; the rest becomes the docstring. The signature is only text, so it
// must be kept in step with the Param tables by hand. METH_STATIC marks the constructors, which
// ignore their receiver; the other entries need one.
const PyMethodDef kLatticeMethods[] = {
    method_def<&lattice_from_basis>(
        "from_basis", "from_basis(rows)\n--\n\nThe lattice spanned by these linearly independent rows of exact "
                      "entries (int, Fraction or a text 'p/q'); G = B B^T.",
        METH_STATIC),
    method_def<&lattice_from_gram>(
        "from_gram", "from_gram(rows)\n--\n\nThe lattice of a symmetric positive-definite Gram matrix; no basis.",
        METH_STATIC),
    method_def<&lattice_named<kZnArgs, &Lattice::zn>>("zn", "zn(n)\n--\n\nZ^n with its standard basis; n >= 1.",
                                                       METH_STATIC),
    method_def<&lattice_named<kAnArgs, &Lattice::a_n>>(
        "a_n", "a_n(n)\n--\n\nThe root lattice A_n (rows e_i - e_{i+1} in Z^(n+1)); n >= 1.", METH_STATIC),
    method_def<&lattice_named<kDnArgs, &Lattice::d_n>>(
        "d_n", "d_n(n)\n--\n\nThe checkerboard lattice D_n; n >= 2.", METH_STATIC),
    method_def<&lattice_e8>("e8", "e8()\n--\n\nE_8 with a basis: even, unimodular, 240 vectors of norm 2.",
                            METH_STATIC),
    method_def<&lattice_leech>(
        "leech",
        "leech()\n--\n\nThe Leech lattice from the binary Golay code, verified before it is returned; Gram only: "
        "even, unimodular, minimum 4, 196560 vectors of norm 4.",
        METH_STATIC),
    method_def<&lattice_determinant>("determinant",
                                     "determinant($self)\n--\n\ndet G exactly (the squared covolume), int or Fraction."),
    method_def<&lattice_covolume>("covolume", "covolume($self)\n--\n\nsqrt(det G) as a float."),
    method_def<&lattice_gram_matrix>("gram_matrix", "gram_matrix($self)\n--\n\nThe Gram matrix as lists of exact numbers."),
    method_def<&lattice_basis>("basis", "basis($self)\n--\n\nThe basis rows, or None for a Gram-only lattice."),
    method_def<&lattice_dual>("dual", "dual($self)\n--\n\nThe dual lattice: Gram matrix G^-1, and the dual basis "
                                      "in the same ambient coordinates when a basis exists."),
    method_def<&lattice_lll_reduced>("lll_reduced", "lll_reduced($self)\n--\n\nThe same lattice, LLL-reduced."),
    method_def<&lattice_minimum>("minimum",
                                 "minimum($self, budget=None)\n--\n\nThe squared norm of a shortest non-zero vector."),
    method_def<&lattice_shortest_vector>("shortest_vector",
                                         "shortest_vector($self, budget=None)\n--\n\nA LatticeVector of minimal norm."),
    method_def<&lattice_minimal_vectors>(
        "minimal_vectors", "minimal_vectors($self, budget=None)\n--\n\nEvery vector of minimal norm, both signs."),
    method_def<&lattice_kissing_number>("kissing_number",
                                        "kissing_number($self, budget=None)\n--\n\nThe number of minimal vectors."),
    method_def<&lattice_theta_series>(
        "theta_series", "theta_series($self, max_norm, budget=None)\n--\n\nmax_norm + 1 ints: entry k counts the "
                        "vectors of squared norm exactly k (integral Gram matrix)."),
    method_def<&lattice_closest_vector>(
        "closest_vector", "closest_vector($self, target, budget=None)\n--\n\nA lattice vector closest to the target "
                          "(ambient coordinates); its norm is the squared distance to the target."),
    method_def<&lattice_center_density>("center_density",
                                        "center_density($self)\n--\n\n(lambda/4)^(n/2) / sqrt(det G) as a float."),
    method_def<&lattice_center_density_exact>(
        "center_density_exact",
        "center_density_exact($self)\n--\n\nThe centre density exactly, or None when it is irrational."),
    method_def<&lattice_packing_density>(
        "packing_density", "packing_density($self)\n--\n\nThe centre density times the volume of the unit ball."),
    method_def<&lattice_hermite_invariant>("hermite_invariant",
                                           "hermite_invariant($self)\n--\n\nlambda / det(G)^(1/n) as a float."),
};
// The null after each getter is the missing setter, which makes these attributes read-only from
// Python.
const PyGetSetDef kLatticeGetters[] = {
    {"rank", getter_fn<&lattice_rank>(), nullptr, "The rank (number of Gram rows).", nullptr},
    {"ambient_dimension", getter_fn<&lattice_ambient_dimension>(), nullptr,
     "The length of the basis rows, or the rank for a Gram-only lattice.", nullptr},
    {"is_integral", getter_fn<&lattice_is_integral>(), nullptr, "Every Gram entry is an integer.", nullptr},
    {"is_even", getter_fn<&lattice_is_even>(), nullptr, "Integral with every diagonal entry even.", nullptr},
};
// Both slots point to the same function, so str() and repr() give the same text.
const PyType_Slot kLatticeSlots[] = {
    {Py_tp_repr, slot<&lattice_repr>()},
    {Py_tp_str, slot<&lattice_repr>()},
};
ItemTable kLatticeItems{kLatticeMethods, kLatticeGetters, {}, kLatticeSlots};

PyObject* vector_coefficients(PyObject* self, PyObject*) {
  if (!vector_receiver(self)) return nullptr;
  return integer_list(vec(self).coefficients);
}
PyObject* vector_coordinates(PyObject* self, PyObject*) {
  if (!vector_receiver(self)) return nullptr;
  // Without a basis there are no ambient coordinates to give, so None is returned before the
  // optional is dereferenced.
  if (!vec(self).coordinates) Py_RETURN_NONE;
  return rational_list(*vec(self).coordinates);
}
// What the number measures depends on where the vector came from. For Z^2 and the target (1/4, 0),
// closest_vector picks the origin and this returns 1/16, the squared distance, not the origin's
// own norm 0.
PyObject* vector_norm(PyObject* self, PyObject*) {
  if (!vector_receiver(self)) return nullptr;
  return number(vec(self).norm);
}
PyObject* vector_repr(PyObject* self) {
  if (!vector_receiver(self)) return nullptr;
  std::string s = "LatticeVector(coefficients=[";
  const auto& c = vec(self).coefficients;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i != 0) s += ", ";
    // Each coefficient is written inside double quotes, so 1 and -1 appear as ["1", "-1"] in the
    // text, although coefficients() returns them as ints.
    s += "\"" + c[i].to_string() + "\"";
  }
  s += "], norm=" + vec(self).norm.to_string() + ")";
  return str_from_utf8(s);
}

const PyMethodDef kVectorMethods[] = {
    method_def<&vector_coefficients>("coefficients",
                                     "coefficients($self)\n--\n\nThe integer coefficients against the lattice's basis."),
    method_def<&vector_coordinates>("coordinates",
                                    "coordinates($self)\n--\n\nThe ambient coordinates, or None for a Gram-only lattice."),
    method_def<&vector_norm>("norm", "norm($self)\n--\n\nThe exact norm (for a closest vector: the squared distance "
                                     "to the target)."),
};
const PyType_Slot kVectorSlots[] = {
    {Py_tp_repr, slot<&vector_repr>()},
    {Py_tp_str, slot<&vector_repr>()},
};
ItemTable kVectorItems{kVectorMethods, {}, {}, kVectorSlots};

// --- lat_lll_reduce_rows ---------------------------------------------------------------

constexpr Param kLllParams[] = {{"rows", true}, {"delta_num", false}, {"delta_den", false}};
constexpr ArgSpec kLllArgs{"lat_lll_reduce_rows()", kLllParams};

// Stricter than entry_from_py: only ints and objects with `__index__` are taken, with no fallback
// to fractions or text. A value outside the signed 64-bit range fails in PyLong_AsLongLong. In
// both failures the Python exception is already set when argument_error is called with the
// parameter's name.
std::optional<int64_t> extract_i64(PyObject* obj, const char* name) {
  Ref idx = Ref::steal(PyNumber_Index(obj));
  if (!idx) return argument_error(name), std::nullopt;
  const long long v = PyLong_AsLongLong(idx.get());
  // -1 is also a legal entry, so it counts as a failure only when an exception is pending.
  if (v == -1 && PyErr_Occurred()) return argument_error(name), std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<lll::Rows> lll_rows_from_py(PyObject* obj) {
  const char kType[] = "expected a sequence of sequences of ints";
  // A str passes PySequence_Check and has to be excluded by name. Generators and sets fail the
  // check, so this function accepts fewer containers than rows_from_py does.
  if (PyUnicode_Check(obj) || PySequence_Check(obj) == 0) {
    PyErr_SetString(PyExc_TypeError, kType);
    return argument_error("rows"), std::nullopt;
  }
  // Gives back the list or tuple itself, or a new list made from another sequence. `seq` keeps it
  // alive while the borrowed items are read below.
  Ref seq = Ref::steal(PySequence_Fast(obj, kType));
  if (!seq) return argument_error("rows"), std::nullopt;
  // The rows and their lengths are not capped before they are read: the
  // read polls per row and per entry (conversion_may_go_on).
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  lll::Rows rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Polled once per row besides the poll per entry, so a long run of empty rows is counted too.
    if (!conversion_may_go_on()) return std::nullopt;
    // A borrowed reference, so it is not put into a Ref; the same holds for `entry` in the inner
    // loop.
    PyObject* r = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (PyUnicode_Check(r) || PySequence_Check(r) == 0) {
      PyErr_SetString(PyExc_TypeError, kType);
      return argument_error("rows"), std::nullopt;
    }
    Ref rs = Ref::steal(PySequence_Fast(r, kType));
    if (!rs) return argument_error("rows"), std::nullopt;
    const Py_ssize_t m = PySequence_Fast_GET_SIZE(rs.get());
    lll::Row row;
    row.reserve(static_cast<std::size_t>(m));
    for (Py_ssize_t j = 0; j < m; ++j) {
      PyObject* entry = PySequence_Fast_GET_ITEM(rs.get(), j);
      if (!conversion_may_go_on(conversion_work(entry))) return std::nullopt;
      // Errors in an entry are reported under the argument name "rows", the name the Python caller
      // used.
      auto v = extract_i64(entry, "rows");
      if (!v) return std::nullopt;
      row.emplace_back(static_cast<long>(*v));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One reduced row as signed 64-bit integers: exactly -2^63 .. 2^63 - 1.
std::optional<std::vector<int64_t>> lll_row_to_i64(const lll::Row& row) {
  std::vector<int64_t> out;
  out.reserve(row.size());
  for (const Integer& v : row) {
    // The range is tested before to_i64 is called, and one entry that does not fit rejects the
    // whole row.
    if (!v.fits_i64()) return std::nullopt;
    out.push_back(v.to_i64());
  }
  return out;
}

// The reduced rows as lists of Python ints; OverflowError "LLL matrix entry
// overflows i64" at the first entry outside the signed 64-bit range.
// The rows as machine integers (nothing when an entry does not fit);
// called with the lock released.
std::optional<std::vector<std::vector<int64_t>>> lll_rows_to_i64(const lll::Rows& rows) {
  // Works on C++ values only and sets no exception, which is what permits the call without the
  // lock. The empty optional tells the caller to raise the overflow error later.
  std::vector<std::vector<int64_t>> converted;
  converted.reserve(rows.size());
  for (const lll::Row& r : rows) {
    auto c = lll_row_to_i64(r);
    if (!c) return std::nullopt;
    converted.push_back(std::move(*c));
  }
  return converted;
}

// The rows as a list of lists of ints, written in blocks with a pause
// between them (a row may hold millions of entries).
PyObject* collect_lll_rows(const std::vector<std::vector<int64_t>>& converted) {
  // The block size is passed for the outer list and again for each row, since either can be the
  // long one. A row of 200000 entries takes four blocks: three of 65536 and one of 3392.
  constexpr std::size_t kBlock = 65536;
  return list_from(
      converted, [](const auto& row) { return list_from(row, &PyLong_FromLongLong, kBlock); }, kBlock);
}

PyObject* py_lat_lll_reduce_rows(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLllArgs, args, kwargs, a)) return nullptr;
  // The rows are read before the two delta arguments, so an error in the rows is raised first.
  auto rows = lll_rows_from_py(a[0]);
  if (!rows) return nullptr;
  std::optional<int64_t> num, den;
  // An argument left out skips the read and leaves `num` empty; one that is present but unreadable
  // ends the call. This keeps "not given" apart from "bad".
  if (a[1] != nullptr && !(num = extract_i64(a[1], "delta_num"))) return nullptr;
  if (a[2] != nullptr && !(den = extract_i64(a[2], "delta_den"))) return nullptr;
  // A zero denominator (or a missing part) means the default delta = 3/4.
  std::optional<std::vector<std::vector<int64_t>>> converted;
  // Reduction, conversion to machine integers and the release of the big integers all happen in
  // this one stretch without the lock. Nothing in the lambda may touch a Python object; results
  // leave through `converted` and the returned Result.
  auto r = without_gil([&] {
    // The presence tests come before `*den`, and the zero test keeps a zero denominator out of
    // Rational. 99 and 100 reduce at 99/100, while 99 alone, or 99 with 0, takes lll_reduce. The
    // size of delta is not tested here.
    auto reduced = (num && den && *den != 0) ? lll::reduce_rows(*rows, Rational(Integer(static_cast<long>(*num)),
                                                                                  Integer(static_cast<long>(*den))))
                                              : lll::lll_reduce(*rows);
    if (reduced) {
      converted = lll_rows_to_i64(*reduced);
      // Swapping with a temporary releases the storage at once, where clear() could keep the
      // capacity. It must follow the conversion, and from here on `reduced` tells only success or
      // failure, not the rows.
      lll::Rows().swap(*reduced);  // millions of big integers: freed without the lock
    }
    // The input rows are no longer needed once the reduction has returned, so they are released
    // here whether it succeeded or not.
    lll::Rows().swap(*rows);
    return reduced;
  });
  // Must be tested before `converted`, which is also empty when the reduction itself failed;
  // otherwise a core error would be reported as an overflow.
  if (!r) return raise_core_error(Exc::LatticeError, r.error()), nullptr;
  // The reduction succeeded but some entry lies outside the signed 64-bit range. The exception is
  // set here because the lock was not held when that was found.
  if (!converted) {
    PyErr_SetString(PyExc_OverflowError, "LLL matrix entry overflows i64");
    return nullptr;
  }
  return collect_lll_rows(*converted);
}

}  // namespace

// The class specs have external names, but the item tables live in the unnamed namespace, so these
// registrations have to stay in the same source file as the tables.
TESSARYN_PY_CLASS_ITEMS(lattice, kLatticeClass, kLatticeItems);
TESSARYN_PY_CLASS(Lattice, kLatticeClass);
TESSARYN_PY_CLASS_ITEMS(lattice_vector, kLatticeVectorClass, kVectorItems);
TESSARYN_PY_CLASS(LatticeVector, kLatticeVectorClass);

// The signature shows None for both delta parts; in the implementation an omitted part is a null
// entry in Args, and it selects the default.
TESSARYN_PY_FUNCTION(lat_lll_reduce_rows, py_lat_lll_reduce_rows,
                     "lat_lll_reduce_rows(rows, delta_num=None, delta_den=None)\n--\n\n"
                     "LLL-reduces integer rows exactly (every answer is verified size-reduced and Lovasz at delta). "
                     "delta = delta_num/delta_den when both are given and delta_den is not 0; otherwise the "
                     "default 3/4 (a delta_den of 0 also selects it). Entries are signed 64-bit ints in and out.");

}  // namespace tessaryn::lib

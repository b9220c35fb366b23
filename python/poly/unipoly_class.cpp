// UniPoly, UniPolyFactorization and UniPolyFactorModP, and the module
// function factor_univariate_mod_p.
#include <fmt/format.h>

#include <limits>
#include <ranges>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "poly/poly_classes.h"
#include "lib/py_text.h"
#include "lib/convert.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// The three specs are constant-initialised, so they are complete before any dynamic initialiser of
// the program runs, whatever the order of the translation units.
constinit ClassSpec kUniPolyClass = {
    "UniPoly", nullptr, "", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyUniPoly), nullptr};
constinit ClassSpec kUniPolyFactorizationClass = {
    "UniPolyFactorization", nullptr, "",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyUniPolyFactorization), nullptr};
constinit ClassSpec kUniPolyFactorModPClass = {
    "UniPolyFactorModP", nullptr, "", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyUniPolyFactorModP), nullptr};

PyObject* wrap_unipoly(poly::UniPoly p) { return create_instance<PyUniPoly>(kUniPolyClass, std::move(p)); }

PyObject* wrap_factor_mod_p(factor_mod::ModPFactorization f) {
  return create_instance<PyUniPolyFactorModP>(kUniPolyFactorModPClass, std::move(f));
}

// Only the status depends on `verified`; the evidence, the method and lean_checked = False are the
// same for each result. Returns a new reference, or null with the Python error set.
PyObject* factorization_verification_dict(bool verified) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  Ref status = Ref::steal(PyUnicode_FromString(verified ? "exactly_verified" : "unverified"));
  Ref evidence = Ref::steal(PyUnicode_FromString("factor_product"));
  Ref method = Ref::steal(PyUnicode_FromString("in_kernel_exact_reconstruction"));
  if (!status || !evidence || !method) return nullptr;
  // PyDict_SetItemString takes its own reference to the value, so the Refs still release theirs,
  // and the borrowed Py_False needs no extra count. A failure part way drops the dictionary with
  // whatever it holds.
  if (PyDict_SetItemString(d.get(), "status", status.get()) < 0 ||
      PyDict_SetItemString(d.get(), "evidence", evidence.get()) < 0 ||
      PyDict_SetItemString(d.get(), "method", method.get()) < 0 ||
      PyDict_SetItemString(d.get(), "lean_checked", Py_False) < 0)
    return nullptr;
  return d.release();
}

// The variable list has exactly one entry, u.var, even when the polynomial is constant or zero.
poly::MultiPoly unipoly_to_multipoly(const poly::UniPoly& u) {
  return poly::from_flint_univariate(u.poly, {u.var});
}

namespace {

using poly::FlintPoly;
using poly::UniPoly;

// Makes no class test of its own: a caller must first have passed the object through receiver(),
// both(), is_instance() or check_instance(). The reference points into the Python object and is
// valid only while that object lives.
const UniPoly& uni(PyObject* o) { return PyUniPoly::value_of(o).p; }

// The coefficient list, constant term first: its length and the size of
// its coefficients are the polynomial's, the caller's choice, so the build
// reads one coefficient at a time, polls the budget and the signals and
// lets the lock go now and then, counting the limbs converted
// (conversion_may_go_on); a stop ends it with the list made so far released.
PyObject* coefficient_list(const FlintPoly& f) {
  // The index runs over the whole length, so gaps appear as zeros: 3*x**2 + 1 has length 3 and
  // gives [1, 0, 3]. The zero polynomial has length 0 and gives an empty list.
  return list_from(std::views::iota(uint64_t{0}, f.length()), [&f](uint64_t i) -> PyObject* {
    const Integer c = f.coeff(i);
    // The work is counted before the conversion, so a stop takes effect before time is spent on a
    // large coefficient.
    if (!conversion_may_go_on(conversion_work(c))) return nullptr;
    auto o = integer_to_py_int(c);
    return o ? o->release() : nullptr;
  });
}

// --- construction --------------------------------------------------------------------

constexpr Param kFromSymbolicParams[] = {{"expr", true}, {"var", true}};
constexpr ArgSpec kFromSymbolicArgs{"UniPoly.from_symbolic()", kFromSymbolicParams};

// A static method, so the first parameter carries no receiver and is ignored. The pool is needed
// only during the conversion: the result keeps the id of var and the coefficients, not a reference
// to the pool.
PyObject* unipoly_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
  auto ops = extract_expr_arguments<2>(kFromSymbolicArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [expr, var] = *ops;
  // This must precede the borrow: only the pool of expr is borrowed, and the id of var is used in
  // it as well.
  if (!check_same_pool("UniPoly.from_symbolic", {{"expr", expr.pool.get()}, {"var", var.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  const ExprId e = expr.id, v = var.id;
  auto r = without_gil([&] { return UniPoly::from_expr(e, v, pool); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_unipoly(std::move(*r));
}

constexpr Param kFromCoefficientsParams[] = {{"coefficients", true}, {"var", true}};
constexpr ArgSpec kFromCoefficientsArgs{"UniPoly.from_coefficients()", kFromCoefficientsParams};

// Reads ints and integer Exprs, freely mixed, into exact Integers and builds the polynomial from
// them in one step, so a bad item leaves nothing half built. The index in the list is the
// exponent: [5, 0, 2] is 2*x**2 + 5.
PyObject* unipoly_from_coefficients(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromCoefficientsArgs, args, kwargs, a)) return nullptr;
  PyObject* seq = a[0];
  // A str satisfies PySequence_Check, so it is refused by name; otherwise its characters would be
  // taken as coefficients. Sets and generators lack the sequence protocol and are refused by the
  // second test.
  if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
    raise_message(PyExc_TypeError, fmt::format("expected a sequence of coefficients, got {}", python_type_name(seq)));
    return argument_error("coefficients"), nullptr;
  }
  // The tuple is a fixed snapshot. The loop may call an item's __index__ and may let the lock go,
  // and either can run Python code that changes the caller's list; the tuple keeps the length n
  // and the borrowed item pointers valid.
  Ref items = Ref::steal(PySequence_Tuple(seq));
  if (!items) return argument_error("coefficients"), nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(var->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = var->core();
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  // The coefficients are read exactly, of any size: the polynomial's
  // coefficients are FLINT integers. Their number and size are the caller's:
  // the loop polls the budget and the signals and lets the lock go now and
  // then, counting the limbs converted (conversion_may_go_on), and the copy
  // into the polynomial runs without the lock, polled as well.
  std::vector<Integer> coeffs;
  coeffs.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    if (!conversion_may_go_on(conversion_work(item))) return nullptr;
    // A lambda rather than a string, so that the text is formatted only when an item is refused
    // and not once per coefficient.
    auto prefix = [i] { return fmt::format("UniPoly.from_coefficients: coefficient at index {}", i); };
    if (!is_expr_object(item)) {
      // PyNumber_Index accepts ints, bools and any object with __index__, so True counts as 1,
      // while a float such as 2.0 is refused even though its value is whole.
      Ref index = Ref::steal(PyNumber_Index(item));
      if (index) {
        PyResult<Integer> v = integer_from_py_int(index.get());
        if (v) {
          coeffs.push_back(std::move(*v));
          continue;
        }
      }
      // Whatever the failed conversion raised is replaced by one TypeError that names the
      // position: for [1, 2, 0.5] it reads "coefficient at index 2 must be int or integer Expr".
      PyErr_Clear();
      return raise_message(PyExc_TypeError, prefix() + " must be int or integer Expr"), nullptr;
    }
    auto e = extract_ref(item);
    if (!e) return nullptr;
    // The node is looked up below in the pool of var, so an Expr from another pool has to be
    // refused first: its id would name an unrelated node there, or none.
    if (!check_same_pool("UniPoly.from_coefficients", {{"var", var->pool.get()}, {"expr", e->pool.get()}}))
      return nullptr;
    const ExprData& node = pool.node(e->id);
    if (node.kind() != Kind::Integer) return raise_message(PyExc_TypeError, prefix() + " is not an integer expression"), nullptr;
    // How large an Expr's integer is shows only once its node has been read, so its limbs are
    // counted here, before the copy into coeffs.
    if (!conversion_may_go_on(conversion_work(node.integer()))) return nullptr;
    coeffs.push_back(node.integer());
  }
  auto poly = without_gil([&] { return FlintPoly::from_integers_polled(coeffs); });
  if (!poly) return nullptr;
  return wrap_unipoly(UniPoly{std::move(*poly), var->id});
}

// --- reading --------------------------------------------------------------------------

bool receiver(PyObject* self) { return check_instance(self, kUniPolyClass); }

PyObject* unipoly_degree(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromLongLong(uni(self).degree());
}

PyObject* unipoly_is_zero(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(uni(self).is_zero() ? 1 : 0);
}

PyObject* unipoly_leading_coeff(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  auto v = integer_to_py_int(uni(self).leading_coeff());
  if (!v) return nullptr;
  return v->release();
}

PyObject* unipoly_coefficients(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return coefficient_list(uni(self).poly);
}

// Gives the text slots the bare FlintPoly. The variable id is not part of it, so polynomials with
// equal coefficients print alike whatever their variables are.
const FlintPoly& uni_poly(PyObject* o) { return uni(o).poly; }
using UniSlots = ValueSlots<kUniPolyClass, &uni_poly>;

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kGcdArgs{"UniPoly.gcd()", kOtherParams};

PyObject* unipoly_gcd(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGcdArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  if (!check_instance(a[0], kUniPolyClass)) return argument_error("other"), nullptr;
  const UniPoly& p = uni(self);
  const UniPoly& q = uni(a[0]);
  // Both operands need the same variable id, because the result carries only one, that of p.
  if (p.var != q.var) return raise_message(PyExc_ValueError, "gcd: variable mismatch"), nullptr;
  // Small operands keep the lock: releasing it would cost more than the gcd.
  auto words = [](const flint::FlintPoly& f) { return f.length() * (f.max_bits() / 64 + 1); };
  // Both branches run the same polled gcd and differ only in the lock. p and q are references into
  // the two Python objects, which the call's arguments keep alive while the lock is released.
  auto g = words(p.poly) + words(q.poly) < 4096 ? flint::FlintPoly::gcd_polled(p.poly, q.poly)
                                                 : without_gil([&] { return flint::FlintPoly::gcd_polled(p.poly, q.poly); });
  // An empty result means that the polled gcd was stopped, and the stop still has to be turned
  // into a Python exception here.
  if (!g) return budget_error_to_pyerr(), nullptr;
  return wrap_unipoly(UniPoly{std::move(*g), p.var});
}

PyObject* unipoly_factor_z(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  // The copy gives the unlocked factorisation an operand of its own. It is stored in the result
  // too, since ufac_verification later compares the factors with the input.
  const UniPoly p = uni(self);
  auto f = without_gil([&] { return poly::UniPolyFactorization::factor(p); });
  if (!f) return raise_core_error(Exc::FactorError, f.error(), factor_pending(f.error())), nullptr;
  return create_instance<PyUniPolyFactorization>(kUniPolyFactorizationClass,
                                                 UniPolyFactorizationValue{std::move(*f), p});
}

// --- operators ------------------------------------------------------------------------

bool both(PyObject* a, PyObject* b) { return is_instance(a, kUniPolyClass) && is_instance(b, kUniPolyClass); }

PyObject* unipoly_add(PyObject* left, PyObject* right) {
  if (!both(left, right)) Py_RETURN_NOTIMPLEMENTED;
  // Two UniPolys in different variables are a ValueError and not NotImplemented, so the caller
  // sees the actual reason in place of a general complaint about operand types.
  if (uni(left).var != uni(right).var)
    return raise_message(PyExc_ValueError, "UniPoly arithmetic requires both operands to share the same variable"), nullptr;
  return wrap_unipoly(UniPoly::add(uni(left), uni(right)));
}

PyObject* unipoly_sub(PyObject* left, PyObject* right) {
  if (!both(left, right)) Py_RETURN_NOTIMPLEMENTED;
  if (uni(left).var != uni(right).var)
    return raise_message(PyExc_ValueError, "UniPoly arithmetic requires both operands to share the same variable"), nullptr;
  return wrap_unipoly(UniPoly::sub(uni(left), uni(right)));
}

PyObject* unipoly_mul(PyObject* left, PyObject* right) {
  if (!both(left, right)) Py_RETURN_NOTIMPLEMENTED;
  const UniPoly& a = uni(left);
  const UniPoly& b = uni(right);
  if (a.var != b.var)
    return raise_message(PyExc_ValueError, "UniPoly arithmetic requires both operands to share the same variable"), nullptr;
  // mul_checked admits the dense product itself: a byte limit below its size
  // is raised as that budget stop, a size past any limit as a degree too large.
  auto r = UniPoly::mul_checked(a, b);
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_unipoly(std::move(*r));
}

// Serves // and %, each of which runs the full division and keeps one half, so using both costs
// two divisions. Pseudo-division stays in the integers by scaling the left operand by a power of
// the divisor's leading coefficient: for x**2 by 2*x + 1, 4*x**2 = (2*x - 1)*(2*x + 1) + 1. Hence
// quotient * right + remainder need not equal left.
PyObject* pseudo_division(PyObject* left, PyObject* right, bool quotient) {
  if (!both(left, right)) Py_RETURN_NOTIMPLEMENTED;
  if (uni(left).var != uni(right).var)
    return raise_message(PyExc_ValueError, quotient ? "//: variable mismatch" : "%: variable mismatch"), nullptr;
  // The zero divisor must be refused before the call, because the result of pseudo_div_rem is
  // dereferenced without a test.
  if (uni(right).is_zero())
    return raise_message(PyExc_ZeroDivisionError, "attempt to pseudo-divide a FlintPoly by the zero polynomial"), nullptr;
  auto qr = UniPoly::pseudo_div_rem(uni(left), uni(right));
  return wrap_unipoly(quotient ? std::move(qr->first) : std::move(qr->second));
}

PyObject* unipoly_floordiv(PyObject* left, PyObject* right) { return pseudo_division(left, right, true); }
PyObject* unipoly_mod(PyObject* left, PyObject* right) { return pseudo_division(left, right, false); }

PyObject* unipoly_pow(PyObject* base, PyObject* exponent, PyObject*) {
  // The base is tested as well as the exponent, since Python also tries this slot when the UniPoly
  // is the exponent, as in 2 ** p.
  if (!is_instance(base, kUniPolyClass) || !PyLong_Check(exponent)) Py_RETURN_NOTIMPLEMENTED;
  int overflow = 0;
  // A value beyond long long sets overflow and raises nothing, whereas -1 is ambiguous and needs
  // PyErr_Occurred to tell a real -1 from an error.
  const long long e = PyLong_AsLongLongAndOverflow(exponent, &overflow);
  // Admits exponents from 0 to 2**32 - 1, so the cast to uint32_t below loses nothing. p ** -1 and
  // p ** 2**32 both go back as NotImplemented, which Python turns into a TypeError.
  if (overflow != 0 || (e == -1 && PyErr_Occurred()) || e < 0 || e > std::numeric_limits<uint32_t>::max()) {
    // NotImplemented is a normal return value and must not leave the slot together with a pending
    // exception.
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  const UniPoly p = uni(base);
  auto r = without_gil([&] { return UniPoly::pow_checked(p, static_cast<uint32_t>(e)); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_unipoly(std::move(*r));
}

const PyMethodDef kUniPolyMethods[] = {
    method_def<&unipoly_from_symbolic>("from_symbolic",
                                       "from_symbolic(expr, var)\n--\n\n"
                                       "The integer polynomial of `expr` in `var`; ConversionError (E-POLY-001 .. "
                                       "006) when `expr` is not one.",
                                       METH_STATIC),
    method_def<&unipoly_from_coefficients>("from_coefficients",
                                           "from_coefficients(coefficients, var)\n--\n\n"
                                           "The polynomial of integer coefficients (ints or integer Exprs), "
                                           "constant term first.",
                                           METH_STATIC),
    method_def<&unipoly_coefficients>("coefficients",
                                      "coefficients($self)\n--\n\n"
                                      "The coefficients as exact ints, constant term first; [] for zero."),
    method_def<&unipoly_gcd>("gcd",
                             "gcd($self, other)\n--\n\n"
                             "The gcd over the integers (positive leading coefficient)."),
    method_def<&unipoly_factor_z>("factor_z",
                                  "factor_z($self)\n--\n\n"
                                  "The factorisation over the integers as a UniPolyFactorization."),
};
const PyGetSetDef kUniPolyGetters[] = {
    {"degree", getter_fn<&unipoly_degree>(), nullptr, "The degree; -1 for the zero polynomial.", nullptr},
    {"is_zero", getter_fn<&unipoly_is_zero>(), nullptr, "Whether this is the zero polynomial.", nullptr},
    {"leading_coeff", getter_fn<&unipoly_leading_coeff>(), nullptr, "The leading coefficient (0 for zero).",
     nullptr},
};
const PyType_Slot kUniPolySlots[] = {
    UniSlots::str<&FlintPoly::to_string, TextForm::kLossy>(),           UniSlots::repr_in<"UniPoly(", &FlintPoly::to_string, ")", TextForm::kLossy>(),
    {Py_nb_add, slot<&unipoly_add>()},           {Py_nb_subtract, slot<&unipoly_sub>()},
    {Py_nb_multiply, slot<&unipoly_mul>()},      {Py_nb_floor_divide, slot<&unipoly_floordiv>()},
    {Py_nb_remainder, slot<&unipoly_mod>()},     {Py_nb_power, slot<&unipoly_pow>()},
};
ItemTable kUniPolyItems{kUniPolyMethods, kUniPolyGetters, {}, kUniPolySlots};

// --- UniPolyFactorization -------------------------------------------------------------------

const UniPolyFactorizationValue& ufac(PyObject* o) { return PyUniPolyFactorization::value_of(o); }

PyObject* ufac_unit(PyObject* self, void*) {
  if (!check_instance(self, kUniPolyFactorizationClass)) return nullptr;
  return str_from_utf8_lossy(ufac(self).f.unit.to_string());
}

// Each call builds fresh UniPoly objects: wrap_unipoly takes its argument by value, so the stored
// factors are copied and the factorisation is left intact.
PyObject* ufac_factor_list(PyObject* self, PyObject*) {
  if (!check_instance(self, kUniPolyFactorizationClass)) return nullptr;
  const auto& factors = ufac(self).f.factors;
  return list_from(factors, [](const auto& factor) -> PyObject* {
    Ref f = Ref::steal(wrap_unipoly(factor.first));
    if (!f) return nullptr;
    // "O" takes its own reference while f releases the first one, so the pair ends as the sole
    // owner. "I" reads an unsigned int from the variable arguments, where nothing converts the
    // type, hence the cast.
    return Py_BuildValue("(OI)", f.get(), static_cast<unsigned>(factor.second));
  });
}

// The check is made anew on each read, with nothing cached: verify receives the unit, the factors
// and the input kept by unipoly_factor_z, and its answer selects "exactly_verified" or
// "unverified". The cost therefore grows with the polynomial.
PyObject* ufac_verification(PyObject* self, void*) {
  if (!check_instance(self, kUniPolyFactorizationClass)) return nullptr;
  const UniPolyFactorizationValue& v = ufac(self);
  return factorization_verification_dict(poly::UniPolyFactorization::verify(v.f.unit, v.f.factors, v.input));
}

const PyMethodDef kUniPolyFactorizationMethods[] = {
    method_def<&ufac_factor_list>("factor_list",
                                  "factor_list($self)\n--\n\n"
                                  "The (UniPoly, multiplicity) pairs in canonical order."),
};
const PyGetSetDef kUniPolyFactorizationGetters[] = {
    {"unit", getter_fn<&ufac_unit>(), nullptr, "The signed content, as a decimal string.", nullptr},
    {"verification", getter_fn<&ufac_verification>(), nullptr,
     "Exact in-kernel reconstruction evidence for this factorization.", nullptr},
};
ItemTable kUniPolyFactorizationItems{kUniPolyFactorizationMethods, kUniPolyFactorizationGetters, {}, {}};

// --- UniPolyFactorModP ------------------------------------------------------------------------

const factor_mod::ModPFactorization& mfac(PyObject* o) { return PyUniPolyFactorModP::value_of(o).f; }

PyObject* mfac_unit(PyObject* self, void*) {
  if (!check_instance(self, kUniPolyFactorModPClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(mfac(self).unit);
}

PyObject* mfac_modulus(PyObject* self, void*) {
  if (!check_instance(self, kUniPolyFactorModPClass)) return nullptr;
  return PyLong_FromUnsignedLongLong(mfac(self).modulus);
}

// Residues come out as plain ints and not as a UniPoly, since the factorisation records no
// variable. For (x + 1)**2 modulo 5 the list is [([1, 1], 2)].
PyObject* mfac_factor_list(PyObject* self, PyObject*) {
  if (!check_instance(self, kUniPolyFactorModPClass)) return nullptr;
  const auto& factors = mfac(self).factors;
  // PyList_New leaves its slots null until PyList_SET_ITEM fills them, and that macro takes over
  // the reference it is given. An early return may drop a partly filled list, because list
  // deallocation accepts null slots, but no Python code may see it before the loop ends.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(factors.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto& c = factors[i].first;
    Ref residues = Ref::steal(PyList_New(static_cast<Py_ssize_t>(c.size())));
    if (!residues) return nullptr;
    for (std::size_t j = 0; j < c.size(); ++j) {
      PyObject* v = PyLong_FromUnsignedLongLong(c[j]);
      if (v == nullptr) return nullptr;
      PyList_SET_ITEM(residues.get(), static_cast<Py_ssize_t>(j), v);
    }
    PyObject* pair = Py_BuildValue("(OI)", residues.get(), static_cast<unsigned>(factors[i].second));
    if (pair == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list.release();
}

// Shows the number of distinct factors and not the factors: (x + 1)**2 modulo 5 prints
// UniPolyFactorModP(unit=1, modulus=5, factors=1).
PyObject* mfac_repr(PyObject* self) {
  if (!check_instance(self, kUniPolyFactorModPClass)) return nullptr;
  const auto& f = mfac(self);
  return str_from_utf8_lossy(fmt::format("UniPolyFactorModP(unit={}, modulus={}, factors={})", f.unit, f.modulus, f.factors.size()));
}

const PyMethodDef kModPMethods[] = {
    method_def<&mfac_factor_list>("factor_list",
                                  "factor_list($self)\n--\n\n"
                                  "The (residues, multiplicity) pairs: monic factors, residues constant term "
                                  "first, by ascending length, then residues from the leading one down."),
};
const PyGetSetDef kModPGetters[] = {
    {"unit", getter_fn<&mfac_unit>(), nullptr, "The leading residue of the input.", nullptr},
    {"modulus", getter_fn<&mfac_modulus>(), nullptr, "The prime p.", nullptr},
};
const PyType_Slot kModPSlots[] = {{Py_tp_repr, slot<&mfac_repr>()}};
ItemTable kModPItems{kModPMethods, kModPGetters, {}, kModPSlots};

// --- factor_univariate_mod_p ------------------------------------------------------------------

constexpr Param kModPParams[] = {{"coeffs", true}, {"modulus", true}};
constexpr ArgSpec kModPArgs{"factor_univariate_mod_p()", kModPParams};

// Works in two passes: all coefficients are first read exactly, then reduced once the modulus is
// known. A bad coefficient is thus reported ahead of a bad modulus. For coeffs [-2, 0, 2] and
// modulus 5 the residues are [3, 0, 2], the unit is 2 and the factors are [1, 1] and [4, 1], as
// 2*(x + 1)*(x + 4) = 2*x**2 + 3 modulo 5.
PyObject* py_factor_univariate_mod_p(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kModPArgs, args, kwargs, a)) return nullptr;
  PyObject* seq = a[0];
  if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
    raise_message(PyExc_TypeError, fmt::format("expected a sequence of ints, got {}", python_type_name(seq)));
    return argument_error("coeffs"), nullptr;
  }
  Ref items = Ref::steal(PySequence_Tuple(seq));
  if (!items) return argument_error("coeffs"), nullptr;
  // The coefficients are read exactly, of any size, and stand for their
  // residues mod p.
  std::vector<Integer> exact;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    Ref index = Ref::steal(PyNumber_Index(PyTuple_GET_ITEM(items.get(), i)));
    if (!index) return argument_error("coeffs"), nullptr;
    PyResult<Integer> v = integer_from_py_int(index.get());
    if (!v) return argument_error("coeffs"), nullptr;
    exact.push_back(std::move(*v));
  }
  auto modulus = extract_u64(a[1], "modulus");
  if (!modulus) return nullptr;
  const uint64_t p = *modulus;
  // Each coefficient as a machine word congruent to it mod p (the residue,
  // or the residue minus p when the residue passes 2^63 - 1); a modulus
  // below 2 keeps 0, which the factorisation refuses for the modulus.
  std::vector<int64_t> coeffs;
  coeffs.reserve(exact.size());
  for (const Integer& c : exact) {
    // This also keeps a zero modulus away from mpz_fdiv_ui, where it would be a division by zero.
    if (p < 2) {
      coeffs.push_back(0);
      continue;
    }
    // Floor division puts the residue in 0 .. p - 1 for negative coefficients too: -3 modulo 7
    // gives 4.
    const uint64_t r = mpz_fdiv_ui(c.get(), p);
    // The second branch is reached only when r is at least 2^63, so p is larger still and p - r is
    // at most 2^63 - 1, which fits int64_t with its sign changed. For such a p the coefficient -1
    // has r = p - 1 and is stored as -1 again.
    coeffs.push_back(r <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                         ? static_cast<int64_t>(r)
                         : -static_cast<int64_t>(p - r));
  }
  auto r = without_gil([&] { return factor_mod::factor_univariate_mod_p(coeffs, p); });
  // factor_pending decides whose refusal is raised: a failure inside FLINT gives way to a budget
  // refusal pending on the thread, the other kinds are reported as they are.
  if (!r) return raise_core_error(Exc::FactorError, r.error(), factor_pending(r.error())), nullptr;
  return wrap_factor_mod_p(std::move(*r));
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(unipoly, kUniPolyClass, kUniPolyItems);
TESSARYN_PY_CLASS(UniPoly, kUniPolyClass);
TESSARYN_PY_CLASS_ITEMS(unipoly_factorization, kUniPolyFactorizationClass, kUniPolyFactorizationItems);
TESSARYN_PY_CLASS(UniPolyFactorization, kUniPolyFactorizationClass);
TESSARYN_PY_CLASS_ITEMS(unipoly_factor_mod_p, kUniPolyFactorModPClass, kModPItems);
TESSARYN_PY_CLASS(UniPolyFactorModP, kUniPolyFactorModPClass);

TESSARYN_PY_FUNCTION(factor_univariate_mod_p, py_factor_univariate_mod_p,
                     "factor_univariate_mod_p(coeffs, modulus)\n--\n\n"
                     "Factors the polynomial of integer coefficients (constant term first) over F_p for a "
                     "prime p: monic factors, `unit` restoring the input, sorted by ascending degree and then by "
                     "the residues from the leading term down.");

}  // namespace tessaryn::lib

// MultiPoly, MultiPolyFactorization and RationalFunction.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "kernel/walk.h"
#include "poly/poly_classes.h"
#include "lib/py_text.h"
#include "lib/convert.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Exposes exact polynomials, their factorizations and quotients of polynomials to Python. Values
// enter through from_symbolic or the RationalFunction constructor, arithmetic makes new objects
// and leaves the operands unchanged, and factor_z leads from a polynomial to its factorization. A
// polynomial or quotient may carry the pool its variables came from; the pool is needed only to
// write their names and to keep results tied to it, so it can be null. Operands must agree in pool
// and in variable list before the kernel is called, and the longer computations run without the
// interpreter lock.
constinit ClassSpec kMultiPolyClass = {
    "MultiPoly", nullptr, "", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyMultiPoly), nullptr};
constinit ClassSpec kMultiPolyFactorizationClass = {
    "MultiPolyFactorization", nullptr, "", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PyMultiPolyFactorization), nullptr};
constinit ClassSpec kRationalFunctionClass = {
    "RationalFunction", nullptr, "", "(numer, denom)",
    TESSARYN_INSTANCE_LAYOUT(PyRationalFunction), nullptr};

// Null is passed for a polynomial that has no pool; its text then shows index names. The
// polynomial is taken by value and moved into the new object.
PyObject* wrap_multipoly(PyObject* pool_or_null, poly::MultiPoly p) {
  return create_instance<PyMultiPoly>(kMultiPolyClass, pool_or_null, std::move(p));
}

PyObject* wrap_rational_function(PyObject* pool_or_null, poly::RationalFunction f) {
  return create_instance<PyRationalFunction>(kRationalFunctionClass, pool_or_null, std::move(f));
}

namespace {

using poly::MultiPoly;
using poly::RationalFunction;

// This does not report a wrong class to Python, so the functions below test the class of an object
// before they call it.
MultiPolyValue& mval(PyObject* o) { return PyMultiPoly::value_of(o); }
RationalFunctionValue& rval(PyObject* o) { return PyRationalFunction::value_of(o); }

// A text written with the names of `pool` (borrowed for reading) when it is
// given, else with index names.
template <class Write>
std::optional<std::string> with_names(PyObject* pool, Write write) {
  // Without a pool there is nothing to borrow, so this way cannot fail on a borrow.
  if (pool == nullptr) return write(nullptr);
  Borrow borrow;
  // An empty result means that the borrow was refused; the callers then return null without
  // raising anything themselves.
  if (!borrow.acquire(pool, kExprPoolClass, Borrow::kShared)) return std::nullopt;
  // The text is complete before `borrow` is destroyed, and it is a string of its own, so nothing
  // refers to the pool after the return.
  return write(&pool_of(pool));
}

// The pool of a result: the receiver's, else the other operand's.
PyObject* result_pool(PyObject* a, PyObject* b) { return a != nullptr ? a : b; }

// --- MultiPoly ------------------------------------------------------------------------------------

constexpr Param kFromSymbolicParams[] = {{"expr", true}, {"vars"}};
constexpr ArgSpec kFromSymbolicArgs{"MultiPoly.from_symbolic()", kFromSymbolicParams};

PyObject* multipoly_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromSymbolicArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  std::optional<ExprItems> items;
  // `items` stays empty only when `vars` was left out. A list that was given, even one without
  // elements, is used as it is and is not replaced by the free symbols.
  if (a[1] != nullptr) {
    items = expr_items_argument(a[1], "vars");
    if (!items) return nullptr;
  }
  PoolCheck check("MultiPoly.from_symbolic");
  check.visit("expr", expr->pool.get());
  std::vector<ExprId> vars;
  if (items) vars = visit_expr_items(check, "vars", items->items);
  // All pools are compared before the borrow, because the ids in `vars` are looked up in the pool
  // of `expr`.
  if (!check.finish()) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // The default is worked out only here because the walk reads the nodes of the pool: it needs the
  // borrow, and it comes after the depth check.
  if (!items) vars = walk::free_symbols_by_id(expr->id, pool);
  const ExprId e = expr->id;
  // `vars` is moved into the kernel call and must not be used after this line.
  auto r = without_gil([&] { return MultiPoly::from_expr(e, std::move(vars), pool); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_multipoly(expr->pool.get(), std::move(*r));
}

bool mreceiver(PyObject* self) { return check_instance(self, kMultiPolyClass); }

PyObject* multipoly_is_zero(PyObject* self, void*) {
  if (!mreceiver(self)) return nullptr;
  return PyBool_FromLong(mval(self).p.is_zero() ? 1 : 0);
}

PyObject* multipoly_total_degree(PyObject* self, void*) {
  if (!mreceiver(self)) return nullptr;
  return PyLong_FromUnsignedLong(MultiPoly::total_degree(mval(self).p));
}

PyObject* multipoly_integer_content(PyObject* self, PyObject*) {
  if (!mreceiver(self)) return nullptr;
  return str_from_utf8_lossy(MultiPoly::content(mval(self).p).to_string());
}

PyObject* multipoly_primitive_part(PyObject* self, PyObject*) {
  if (!mreceiver(self)) return nullptr;
  // Only the non-negative content is divided out, so signs stay: -6*x - 4*y has content 2 and
  // primitive part -3*x - 2*y. The result keeps the receiver's pool.
  return wrap_multipoly(mval(self).pool, MultiPoly::primitive_part(mval(self).p));
}

PyObject* multipoly_str(PyObject* self) {
  if (!mreceiver(self)) return nullptr;
  const MultiPolyValue& v = mval(self);
  // The borrow lasts only while the text is written; making the Python string needs no pool.
  auto s = with_names(v.pool, [&](const ExprPool* pool) { return MultiPoly::to_string(v.p, pool); });
  if (!s) return nullptr;
  return str_from_utf8_lossy(*s);
}

// The text without variable names (x0, x1, ...), as the repr shows it.
std::string multipoly_plain_text(const MultiPolyValue& v) { return MultiPoly::to_string(v.p, nullptr); }
using MultiPolySlots = ValueSlots<kMultiPolyClass, &mval>;

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kGcdArgs{"MultiPoly.gcd()", kOtherParams};

PyObject* multipoly_gcd(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGcdArgs, args, kwargs, a)) return nullptr;
  if (!mreceiver(self)) return nullptr;
  // `other` has to be a MultiPoly already. Unlike the RationalFunction constructor, this method
  // does not convert a UniPoly.
  if (!check_instance(a[0], kMultiPolyClass)) return argument_error("other"), nullptr;
  const MultiPolyValue& x = mval(self);
  const MultiPolyValue& y = mval(a[0]);
  if (!check_same_pool("MultiPoly.gcd", {{"self.pool", x.pool}, {"other.pool", y.pool}})) return nullptr;
  // These are references, not copies: both objects are held by the caller for the whole call, and
  // the kernel only reads the polynomials.
  const MultiPoly& p = x.p;
  const MultiPoly& q = y.p;
  auto g = without_gil([&] { return MultiPoly::gcd_or_stop(p, q); });
  // The result has two levels. An error in the outer one is a budget stop, while an empty inner
  // one means that the computation finished but has no gcd to give.
  if (!g) return raise_budget_stop(g.error()), nullptr;
  if (!*g) return raise_message(PyExc_ValueError, "gcd: incompatible variable lists or zero polynomial"), nullptr;
  // When self has no pool, as with a factor from factor_list, the gcd takes the pool of `other`.
  return wrap_multipoly(result_pool(x.pool, y.pool), std::move(**g));
}

PyObject* multipoly_factor_z(PyObject* self, PyObject*) {
  if (!mreceiver(self)) return nullptr;
  // The copy has two uses: the kernel factors it, and it is then stored beside the factors as the
  // input that `verification` compares against.
  const MultiPoly p = mval(self).p;
  auto f = without_gil([&] { return poly::factor_z(p); });
  // Here the handling of a pending budget depends on the error itself, not on a fixed choice as in
  // the other methods.
  if (!f) return raise_core_error(Exc::FactorError, f.error(), factor_pending(f.error())), nullptr;
  // No pool is stored in the factorization, which is why its factors come out without one.
  return create_instance<PyMultiPolyFactorization>(kMultiPolyFactorizationClass,
                                                   MultiPolyFactorizationValue{std::move(*f), p});
}

// The operator is a template argument, so each one gets a slot function of its own and the choice
// is made at compile time.
enum class Op { Add, Sub, Mul };

template <Op K>
PyObject* multipoly_binary(PyObject* left, PyObject* right) {
  // Returning NotImplemented instead of raising lets Python try the other operand's method, and it
  // raises the TypeError itself if that fails too. No conversion is made, so a MultiPoly plus an
  // int ends there.
  if (!is_instance(left, kMultiPolyClass) || !is_instance(right, kMultiPolyClass)) Py_RETURN_NOTIMPLEMENTED;
  const MultiPolyValue& a = mval(left);
  const MultiPolyValue& b = mval(right);
  const char* label = K == Op::Add ? "MultiPoly.__add__" : K == Op::Sub ? "MultiPoly.__sub__" : "MultiPoly.__mul__";
  if (!check_same_pool(label, {{"self.pool", a.pool}, {"other.pool", b.pool}})) return nullptr;
  // Variable lists are not merged: a polynomial over (x) cannot be added to one over (x, y), even
  // if y does not occur in the second.
  if (!MultiPoly::same_vars(a.p, b.p))
    return raise_message(PyExc_ValueError, "MultiPoly arithmetic requires matching variable lists"), nullptr;
  PyObject* pool = result_pool(a.pool, b.pool);
  // Addition and subtraction return a polynomial directly and run with the interpreter lock held.
  // Only multiplication goes on to the code below, where the lock is released and the kernel can
  // report an error.
  if constexpr (K == Op::Add) return wrap_multipoly(pool, MultiPoly::add(a.p, b.p));
  if constexpr (K == Op::Sub) return wrap_multipoly(pool, MultiPoly::sub(a.p, b.p));
  const MultiPoly& x = a.p;
  const MultiPoly& y = b.p;
  auto r = without_gil([&] { return MultiPoly::mul(x, y); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_multipoly(pool, std::move(*r));
}

const PyMethodDef kMultiPolyMethods[] = {
    method_def<&multipoly_from_symbolic>("from_symbolic",
                                         "from_symbolic(expr, vars=None)\n--\n\n"
                                         "The polynomial of `expr` over `vars` (default: its free symbols in "
                                         "creation order).",
                                         METH_STATIC),
    method_def<&multipoly_integer_content>("integer_content",
                                           "integer_content($self)\n--\n\n"
                                           "The non-negative gcd of the coefficients, as a decimal string."),
    method_def<&multipoly_primitive_part>("primitive_part",
                                          "primitive_part($self)\n--\n\n"
                                          "Every coefficient divided by the integer content."),
    method_def<&multipoly_gcd>("gcd",
                               "gcd($self, other)\n--\n\n"
                               "The gcd over the integers, lex-leading coefficient positive; gcd(0, p) is p."),
    method_def<&multipoly_factor_z>("factor_z",
                                    "factor_z($self)\n--\n\n"
                                    "The factorisation over the integers as a MultiPolyFactorization."),
};
const PyGetSetDef kMultiPolyGetters[] = {
    {"is_zero", getter_fn<&multipoly_is_zero>(), nullptr, "Whether this is the zero polynomial.", nullptr},
    {"total_degree", getter_fn<&multipoly_total_degree>(), nullptr, "The largest total degree of a term.", nullptr},
};
const PyType_Slot kMultiPolySlots[] = {
    {Py_tp_str, slot<&multipoly_str>()},
    MultiPolySlots::repr_in<"MultiPoly(", &multipoly_plain_text, ")", TextForm::kLossy>(),
    {Py_nb_add, slot<&multipoly_binary<Op::Add>>()},
    {Py_nb_subtract, slot<&multipoly_binary<Op::Sub>>()},
    {Py_nb_multiply, slot<&multipoly_binary<Op::Mul>>()},
};
ItemTable kMultiPolyItems{kMultiPolyMethods, kMultiPolyGetters, {}, kMultiPolySlots};

// --- MultiPolyFactorization -----------------------------------------------------------------

const MultiPolyFactorizationValue& mpf(PyObject* o) { return PyMultiPolyFactorization::value_of(o); }

PyObject* mpf_unit(PyObject* self, void*) {
  if (!check_instance(self, kMultiPolyFactorizationClass)) return nullptr;
  return str_from_utf8_lossy(mpf(self).f.unit.to_string());
}

PyObject* mpf_factor_list(PyObject* self, PyObject*) {
  if (!check_instance(self, kMultiPolyFactorizationClass)) return nullptr;
  const auto& factors = mpf(self).f.factors;
  return list_from(factors, [](const auto& factor) -> PyObject* {
    // The factors are wrapped without a pool, so str shows x0, x1 and so on even if the polynomial
    // that was factored had names.
    Ref f = Ref::steal(wrap_multipoly(nullptr, factor.first));
    if (!f) return nullptr;
    return Py_BuildValue("(OI)", f.get(), static_cast<unsigned>(factor.second));
  });
}

PyObject* mpf_verification(PyObject* self, void*) {
  if (!check_instance(self, kMultiPolyFactorizationClass)) return nullptr;
  const MultiPolyFactorizationValue& v = mpf(self);
  // The check is computed anew from the unit, the factors and the stored input at each read of the
  // attribute, so a caller that needs it several times should keep the dict.
  return factorization_verification_dict(poly::verify_factorization(v.f.unit, v.f.factors, v.input));
}

const PyMethodDef kMpfMethods[] = {
    method_def<&mpf_factor_list>("factor_list",
                                 "factor_list($self)\n--\n\n"
                                 "The (MultiPoly, multiplicity) pairs in canonical order (factors without pool)."),
};
const PyGetSetDef kMpfGetters[] = {
    {"unit", getter_fn<&mpf_unit>(), nullptr, "The signed constant, as a decimal string.", nullptr},
    {"verification", getter_fn<&mpf_verification>(), nullptr,
     "Exact in-kernel reconstruction evidence for this factorization.", nullptr},
};
// There is no constructor slot: a factorization is created by factor_z, which supplies the
// matching input.
ItemTable kMpfItems{kMpfMethods, kMpfGetters, {}, {}};

// --- RationalFunction ----------------------------------------------------------------------------

bool rreceiver(PyObject* self) { return check_instance(self, kRationalFunctionClass); }

// A constructor operand: a UniPoly (as a one-variable polynomial) or a
// MultiPoly.
std::optional<std::pair<MultiPoly, PyObject*>> polynomial_operand(PyObject* obj, const char* name) {
  // A UniPoly operand is given no pool, so the quotient takes its pool from the other operand, or
  // has none if both are UniPoly. The polynomials are returned as copies that the caller may move
  // from.
  if (is_instance(obj, kUniPolyClass)) return std::pair{unipoly_to_multipoly(PyUniPoly::value_of(obj).p), nullptr};
  if (is_instance(obj, kMultiPolyClass)) return std::pair{mval(obj).p, mval(obj).pool};
  // The TypeError is set first, and argument_error is then called with the name of the operand, so
  // the order of the two calls matters.
  raise_message(PyExc_TypeError, fmt::format("expected a UniPoly or MultiPoly, got {}", python_type_name(obj)));
  argument_error(name);
  return std::nullopt;
}

constexpr Param kNewParams[] = {{"numer", true}, {"denom", true}};
constexpr ArgSpec kNewArgs{"RationalFunction()", kNewParams};

PyObject* rational_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto n = polynomial_operand(a[0], "numer");
  if (!n) return nullptr;
  auto d = polynomial_operand(a[1], "denom");
  if (!d) return nullptr;
  // The second member of each pair is a borrowed pointer, or null. It stays valid because `args`
  // or `kwargs` keeps the operand objects alive during the call.
  if (!check_same_pool("RationalFunction", {{"numer", n->second}, {"denom", d->second}})) return nullptr;
  if (!MultiPoly::same_vars(n->first, d->first))
    return raise_message(PyExc_ValueError, "MultiPoly arithmetic requires both operands to share the same variable list"),
           nullptr;
  // Only the polynomials are moved away; the pool pointers in the pairs are still used below.
  auto r = RationalFunction::normalize(std::move(n->first), std::move(d->first));
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  // The instance is made with the requested `type`, not with the fixed class, so that a subclass
  // gets an object of its own type.
  return create_instance_of<PyRationalFunction>(type, result_pool(n->second, d->second), std::move(*r));
}

constexpr Param kRfFromSymbolicParams[] = {{"numer", true}, {"denom", true}, {"vars", true}};
constexpr ArgSpec kRfFromSymbolicArgs{"RationalFunction.from_symbolic()", kRfFromSymbolicParams};

PyObject* rational_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRfFromSymbolicArgs, args, kwargs, a)) return nullptr;
  auto n = expr_argument(a[0], "numer");
  if (!n) return nullptr;
  auto d = expr_argument(a[1], "denom");
  if (!d) return nullptr;
  // `vars` is required here, unlike in MultiPoly.from_symbolic, so one given list serves both
  // numerator and denominator.
  auto items = expr_items_argument(a[2], "vars");
  if (!items) return nullptr;
  PoolCheck check("RationalFunction.from_symbolic");
  check.visit("numer", n->pool.get());
  check.visit("denom", d->pool.get());
  std::vector<ExprId> vars = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(n->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = n->core();
  // Both expressions are read by the conversion, so both depths are checked, after the borrow and
  // before the lock is released.
  if (!check_depth(pool, n->id) || !check_depth(pool, d->id)) return nullptr;
  const ExprId num = n->id, den = d->id;
  // One call takes both expressions with the same list, so the two parts end up over the same
  // variables. `vars` is moved from here.
  auto r = without_gil([&] { return RationalFunction::from_exprs(num, den, std::move(vars), pool); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_rational_function(n->pool.get(), std::move(*r));
}

PyObject* rational_numer(PyObject* self, PyObject*) {
  if (!rreceiver(self)) return nullptr;
  // The MultiPoly gets its own copy of the numerator and the same pool, so its text shows the same
  // names as the quotient.
  return wrap_multipoly(rval(self).pool, rval(self).f.numer);
}

PyObject* rational_denom(PyObject* self, PyObject*) {
  if (!rreceiver(self)) return nullptr;
  return wrap_multipoly(rval(self).pool, rval(self).f.denom);
}

PyObject* rational_is_zero(PyObject* self, void*) {
  if (!rreceiver(self)) return nullptr;
  return PyBool_FromLong(rval(self).f.is_zero() ? 1 : 0);
}

PyObject* rational_str(PyObject* self) {
  if (!rreceiver(self)) return nullptr;
  const RationalFunctionValue& v = rval(self);
  auto s = with_names(v.pool, [&](const ExprPool* pool) { return RationalFunction::to_string(v.f, pool); });
  if (!s) return nullptr;
  return str_from_utf8_lossy(*s);
}

// The null pool gives index names, so unlike str this text needs no borrow.
std::string rational_plain_text(const RationalFunctionValue& v) { return RationalFunction::to_string(v.f, nullptr); }
using RationalSlots = ValueSlots<kRationalFunctionClass, &rval>;

PyObject* rational_neg(PyObject* self) {
  if (!rreceiver(self)) return nullptr;
  // Negation returns its value directly: it has no error to turn into an exception, and it runs
  // with the lock held.
  return wrap_rational_function(rval(self).pool, RationalFunction::neg(rval(self).f));
}

enum class ROp { Add, Sub, Mul, Div };

template <ROp K>
PyObject* rational_binary(PyObject* left, PyObject* right) {
  // Both operands must be RationalFunction already. A MultiPoly operand has to be wrapped through
  // the constructor first, or Python ends with a TypeError.
  if (!is_instance(left, kRationalFunctionClass) || !is_instance(right, kRationalFunctionClass))
    Py_RETURN_NOTIMPLEMENTED;
  const RationalFunctionValue& a = rval(left);
  const RationalFunctionValue& b = rval(right);
  const char* label = K == ROp::Add   ? "RationalFunction.__add__"
                      : K == ROp::Sub ? "RationalFunction.__sub__"
                      : K == ROp::Mul ? "RationalFunction.__mul__"
                                      : "RationalFunction.__truediv__";
  if (!check_same_pool(label, {{"self.pool", a.pool}, {"other.pool", b.pool}})) return nullptr;
  // Comparing the numerators is enough, because the numerator and denominator of one value share
  // their variable list: the constructor refuses them otherwise, and from_symbolic uses one list
  // for both.
  if (!MultiPoly::same_vars(a.f.numer, b.f.numer))
    return raise_message(PyExc_ValueError, "MultiPoly arithmetic requires both operands to share the same variable list"),
           nullptr;
  // The kernel functions consume their arguments, so they are given copies. Moving from `a.f` and
  // `b.f` would empty Python objects that the caller still holds.
  RationalFunction x = a.f;
  RationalFunction y = b.f;
  auto r = without_gil([&] {
    if constexpr (K == ROp::Add) return RationalFunction::add(std::move(x), std::move(y));
    if constexpr (K == ROp::Sub) return RationalFunction::sub(std::move(x), std::move(y));
    if constexpr (K == ROp::Mul) return RationalFunction::mul(std::move(x), std::move(y));
    // This line is compiled for every operator, even where an earlier return is taken, so the four
    // kernel functions must return the same type for the lambda to compile.
    return RationalFunction::div(std::move(x), std::move(y));
  });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_rational_function(result_pool(a.pool, b.pool), std::move(*r));
}

const PyMethodDef kRationalMethods[] = {
    method_def<&rational_from_symbolic>("from_symbolic",
                                        "from_symbolic(numer, denom, vars)\n--\n\n"
                                        "The reduced quotient of two polynomial expressions over `vars`.",
                                        METH_STATIC),
    method_def<&rational_numer>("numer", "numer($self)\n--\n\nThe numerator as a MultiPoly."),
    method_def<&rational_denom>("denom", "denom($self)\n--\n\nThe denominator as a MultiPoly."),
};
const PyGetSetDef kRationalGetters[] = {
    {"is_zero", getter_fn<&rational_is_zero>(), nullptr, "Whether this is the zero function.", nullptr},
};
// Of the three classes, this is the one with a constructor slot here, so it can be called from
// Python as RationalFunction(numer, denom).
const PyType_Slot kRationalSlots[] = {
    {Py_tp_new, slot<&rational_new>()},
    {Py_tp_str, slot<&rational_str>()},
    RationalSlots::repr_in<"RationalFunction(", &rational_plain_text, ")", TextForm::kLossy>(),
    {Py_nb_negative, slot<&rational_neg>()},
    {Py_nb_add, slot<&rational_binary<ROp::Add>>()},
    {Py_nb_subtract, slot<&rational_binary<ROp::Sub>>()},
    {Py_nb_multiply, slot<&rational_binary<ROp::Mul>>()},
    {Py_nb_true_divide, slot<&rational_binary<ROp::Div>>()},
};
ItemTable kRationalItems{kRationalMethods, kRationalGetters, {}, kRationalSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(multipoly, kMultiPolyClass, kMultiPolyItems);
TESSARYN_PY_CLASS(MultiPoly, kMultiPolyClass);
TESSARYN_PY_CLASS_ITEMS(multipoly_factorization, kMultiPolyFactorizationClass, kMpfItems);
TESSARYN_PY_CLASS(MultiPolyFactorization, kMultiPolyFactorizationClass);
TESSARYN_PY_CLASS_ITEMS(rational_function, kRationalFunctionClass, kRationalItems);
TESSARYN_PY_CLASS(RationalFunction, kRationalFunctionClass);

}  // namespace tessaryn::lib

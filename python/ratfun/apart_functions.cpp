// apart, apart_side_conditions and residue: partial fractions of rational
// functions (with the hypotheses a parametric decomposition relied on) and
// exact residues at points of Q(i).
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "poly/partial_fractions.h"
#include "poly/residue.h"

namespace tessaryn::lib {

namespace {

// Each computing call turns its Python arguments into ids, checks that both expressions share one
// pool, borrows that pool shared, checks the expression's depth, and only then computes with the
// interpreter lock released. Failures of the computation come back as values and become Python
// exceptions once the lock is held again. The decomposition also stores its hypotheses as texts in
// a list kept per thread, so they must be read on the same thread and before a later decomposition
// there replaces them. The residue path first reduces its point to two exact rationals and refuses
// an object that has no such form.
constexpr Param kApartParams[] = {{"expr", true}, {"var", true}};
constexpr ArgSpec kApartArgs{"apart()", kApartParams};

PyObject* py_apart(PyObject*, PyObject* args, PyObject* kwargs) {
  auto ops = extract_expr_arguments<2>(kApartArgs, args, kwargs);
  if (!ops) return nullptr;
  const auto& [expr, var] = *ops;
  // Both ids are looked up in expr's pool alone, so a var from another pool could name an
  // unrelated node there.
  if (!check_same_pool("apart", {{"expr", expr.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  // Stays in scope until the return, because format_step_value reads the pool again after the
  // computation has ended.
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  // Copied out so that the lambda, which runs without the interpreter lock, uses the pool and two
  // plain ids and not the operands that hold Python objects.
  const ExprId e = expr.id, v = var.id;
  auto r = without_gil([&] { return partial_fractions::apart(pool, e, v); });
  // The texts replace this thread's list whether the call succeeded or not
  // (a failure has none).
  std::vector<std::string> texts;
  if (r)
    for (const partial_fractions::SideCondition& c : r->side_conditions) texts.push_back(format_step_value(pool, c));
  // The order matters: placed after the error branch, this would be skipped by a failed
  // decomposition, and the hypotheses of an earlier one would stay readable.
  replace_thread_notes(ThreadNotes::Apart, std::move(texts));
  if (!r) {
    // A decomposition that stopped on its budget reports the stop.
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return raise_carried_budget_stop(*stop), nullptr;
    const std::string_view t = partial_fractions::text(r.error());
    // PyErr_SetString needs a terminated string and a string_view promises no terminator, hence
    // the copy.
    PyErr_SetString(PyExc_ValueError, std::string(t).c_str());
    return nullptr;
  }
  return wrap_expr(expr.pool.get(), r->value);
}

PyObject* py_apart_side_conditions(PyObject*, PyObject*) { return thread_notes_to_list(ThreadNotes::Apart); }

// The module and name of the object's type, "builtins.tuple"; "<unknown>"
// when either cannot be read.
std::string qualified_type_name(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  std::string out = "<unknown>";
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  // A class may set __module__ to an object that is no string, so the types are checked before the
  // UTF-8 reads.
  if (module && name && PyUnicode_Check(module.get()) && PyUnicode_Check(name.get())) {
    // Both pointers lead into buffers owned by the two string objects; they stay valid while
    // module and name hold their references, and the text is copied into out before that ends.
    const char* m = PyUnicode_AsUTF8(module.get());
    const char* n = PyUnicode_AsUTF8(name.get());
    if (m != nullptr && n != nullptr) out = std::string(m) + "." + n;
  }
  // Drops what a failed lookup or conversion left set, so that the caller can raise its own error
  // with this text. An exception pending on entry would be lost too, so call this with none
  // pending.
  PyErr_Clear();
  return out;
}

// The exact value of an integral, finite double.
std::optional<Rational> integral_double(double v) {
  // The finite test is needed beside the floor test: infinity equals its own floor, and mpz_set_d
  // has no integer to give for it or for NaN.
  if (!std::isfinite(v) || std::floor(v) != v) return std::nullopt;
  Integer z;
  // No digit is lost, since the value is already integral: -3.0 gives -3, and 1e23 gives
  // 99999999999999991611392, the integer which that double really holds.
  mpz_set_d(z.get(), v);
  return Rational(z);
}

// The point of a residue as an exact Gaussian rational: nothing when the
// object is no exact constant of that kind, an error when reading it failed
// (an int subclass whose own methods raise, for one).
PyResult<std::optional<gauss::GaussRational>> gaussian_point(PyObject* point) {
  using Point = std::optional<gauss::GaussRational>;
  if (PyTuple_Check(point)) {
    if (PyTuple_GET_SIZE(point) != 2) return Point();
    auto re = fraction_to_rational(PyTuple_GET_ITEM(point, 0));
    // Two levels of failure: an empty outer result means a Python exception is pending, an empty
    // inner one means the object was read but is no rational. The pair (1, 2) passes both levels
    // twice and becomes 1 + 2i.
    if (!re) return error_pending();
    if (!*re) return Point();
    auto im = fraction_to_rational(PyTuple_GET_ITEM(point, 1));
    if (!im) return error_pending();
    if (!*im) return Point();
    return Point(gauss::GaussRational{std::move(**re), std::move(**im)});
  }
  if (PyComplex_Check(point)) {
    const Py_complex c = PyComplex_AsCComplex(point);
    // The interpreter is asked for the error because the value cannot show it: a real part of -1.0
    // is both the error mark and an ordinary number.
    if (PyErr_Occurred()) return error_pending();
    auto re = integral_double(c.real);
    auto im = integral_double(c.imag);
    // Both parts must be integral: 1+2j is taken as 1 + 2i, while 0.5j gives no point and has to
    // be passed as a pair of rationals.
    if (!re || !im) return Point();
    return Point(gauss::GaussRational{std::move(*re), std::move(*im)});
  }
  auto re = fraction_to_rational(point);
  if (!re) return error_pending();
  if (!*re) return Point();
  return Point(gauss::GaussRational::real(std::move(**re)));
}

constexpr Param kResidueParams[] = {{"expr", true}, {"var", true}, {"point", true}};
constexpr ArgSpec kResidueArgs{"residue()", kResidueParams};

PyObject* py_residue(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kResidueArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  if (!check_same_pool("residue", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  // Reading the point can run the object's own Python methods, so it comes before the borrow; such
  // code then meets no borrow of the pool held by this call.
  auto point = gaussian_point(a[2]);
  if (!point) return nullptr;
  std::optional<gauss::GaussRational>& z0 = *point;
  if (!z0) {
    // Reached for an object of the wrong kind or shape; a tuple of three items is reported as
    // "builtins.tuple".
    return raise_catalogued(Exc::TessarynError, "E-RESIDUE-005", {qualified_type_name(a[2])}), nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  const ExprId e = expr->id, v = var->id;
  const gauss::GaussRational& at = *z0;
  auto r = without_gil([&] { return residue::residue(pool, e, v, at); });
  if (!r) return raise_core_error(Exc::TessarynError, r.error()), nullptr;
  return wrap_expr(expr->pool.get(), *r);
}

}  // namespace

// In this docstring, as in the others, CPython takes the part before the "--" line as the text
// signature that inspect and help show, so the name, parentheses and blank line must keep this
// form.
TESSARYN_PY_FUNCTION(apart, py_apart,
                     "apart(expr, var)\n--\n\n"
                     "Partial fractions of a rational function of `var`: the polynomial part plus, for every "
                     "irreducible factor p of the denominator over the rationals with multiplicity e, terms "
                     "c_k * p**-k (k = 1..e, deg c_k < deg p). Coefficients with other symbols are decomposed over "
                     "the rational functions in them; the hypotheses that relied on are read with "
                     "apart_side_conditions(). Raises ValueError when the input is not such a function.");
TESSARYN_PY_FUNCTION(apart_side_conditions, py_apart_side_conditions,
                     "apart_side_conditions()\n--\n\n"
                     "The hypotheses that the most recent apart on this thread rests on, such as a difference of "
                     "parameters being non-zero (\"ka - ke ≠ 0\"). Always empty over the rationals and after a "
                     "failed call; reading does not clear the list.");
TESSARYN_PY_FUNCTION(residue, py_residue,
                     "residue(expr, var, point)\n--\n\n"
                     "The exact residue of a rational function of `var` over the rationals at a point of Q(i) "
                     "(an int, a fractions.Fraction, a complex with integral parts, or a (re, im) pair of "
                     "rationals), as re + im*I; 0 where the function has no pole.");

}  // namespace tessaryn::lib

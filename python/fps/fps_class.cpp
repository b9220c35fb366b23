// The class Fps: lazy formal power series over ℚ, bound to the thread that
// made them. Series made from an expression are snapshots of a finite
// prefix; every other constructor and operation is lazy.
#include <span>
#include <fmt/format.h>

#include "budget/budget.h"
#include "expr/args.h"
#include "fps/fps.h"
#include "lib/py_list.h"
#include "lib/call.h"
#include "lib/ref.h"
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {

// Gives Python a lazy power series type: static constructors make a series, methods read
// coefficients from it or derive new series, and the tables at the end publish them. A call
// converts its arguments to core values, runs the core operation, and wraps the outcome with wrap,
// or with wrap_result where the operation can fail. Methods that read a series first take a shared
// borrow on it, and those that touch an expression pool borrow that too. Computation that may run
// long goes inside without_gil, so Python objects have to be read before it starts. Failures
// return null with a Python exception set.
struct FpsValue {
  fps::Fps series;
  explicit FpsValue(fps::Fps s) : series(std::move(s)) {}
};
using PyFps = Instance<FpsValue, kThreadTied>;

// One spec serves both directions: wrap instantiates it, and receiver, fps_argument and fps_repr
// test incoming objects against it.
constinit ClassSpec kFpsClass = {
    "Fps", nullptr,
    "Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients\n\n"
    "Coefficients are exact (int or fractions.Fraction) and computed on demand. A series made by from_expr is a "
    "snapshot of its first `order` coefficients (later ones read as 0); every other constructor and operation is "
    "lazy. A series may be used only on the thread that created it.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyFps), "tessaryn::PyFps"};

PyObject* wrap(fps::Fps s) { return create_instance<PyFps>(kFpsClass, std::move(s)); }

// A budget stop the error carries is reported as that refusal, after one
// already pending on the thread.
PyErrSet fps_error_to_pyerr(const fps::FpsError& e) {
  // Returning here keeps a budget stop from also being raised as an FpsError; the line below
  // handles the errors that carry no refusal.
  if (const budget::BudgetError* stop = e.budget_refusal()) return raise_budget_stop(*stop);
  return raise_core_error(Exc::FpsError, e, PendingBudget::First);
}

PyObject* wrap_result(std::expected<fps::Fps, fps::FpsError> r) {
  // The comma runs the raise for its effect and then yields null, because fps_error_to_pyerr
  // returns a PyErrSet and not a PyObject*.
  if (!r) return fps_error_to_pyerr(r.error()), nullptr;
  return wrap(std::move(*r));
}

// Returns a new reference that the caller owns: release gives up the holder's claim, so leaving
// this function does not drop it. Null means the conversion failed.
PyObject* number(const Rational& q) {
  auto r = rational_to_py_number(q);
  if (!r) return nullptr;
  return r->release();
}

// Items converted between two pauses of coefficient_list.
constexpr std::size_t kConvertBlock = 256;

// The coefficients as a list of ints and Fractions, built in polled blocks
// (a long prefix of large coefficients takes a while to convert).
PyObject* coefficient_list(std::span<const Rational> cs) {
  // With 256 items to a block, a prefix of 1000 coefficients is converted as three full blocks and
  // a last one of 232.
  return list_from(cs, [](const Rational& q) { return number(q); }, kConvertBlock);
}

// --- static constructors ---------------------------------------------------------------

PyObject* fps_zero(PyObject*, PyObject*) { return wrap(fps::Fps::zero()); }
PyObject* fps_x(PyObject*, PyObject*) { return wrap(fps::Fps::x()); }
// The constructors without arguments go straight to wrap, since the core returns a plain series
// here and there is no error to translate.
PyObject* fps_exp(PyObject*, PyObject*) { return wrap(fps::Fps::exp_series()); }
PyObject* fps_sin(PyObject*, PyObject*) { return wrap(fps::Fps::sin_series()); }
PyObject* fps_cos(PyObject*, PyObject*) { return wrap(fps::Fps::cos_series()); }
PyObject* fps_log1p(PyObject*, PyObject*) { return wrap(fps::Fps::log1p_series()); }
PyObject* fps_atan(PyObject*, PyObject*) { return wrap(fps::Fps::atan_series()); }

// Shared with scale, whose argument has the same name and goes through the same coefficient
// extraction.
constexpr Param kCParams[] = {{"c", true}};
constexpr ArgSpec kConstantArgs{"Fps.constant()", kCParams};
PyObject* fps_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  // Fills `a` in the order of the Param table, so the indices used on `a` must follow that table
  // when a parameter is added or moved.
  if (!extract_arguments(kConstantArgs, args, kwargs, a)) return nullptr;
  auto c = extract_fps_coefficient(a[0]);
  if (!c) return nullptr;
  return wrap(fps::Fps::constant(std::move(*c)));
}

constexpr Param kAlphaParams[] = {{"alpha", true}};
constexpr ArgSpec kBinomialArgs{"Fps.binomial_series()", kAlphaParams};
PyObject* fps_binomial(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kBinomialArgs, args, kwargs, a)) return nullptr;
  auto c = extract_fps_coefficient(a[0]);
  if (!c) return nullptr;
  // The exponent need not be an integer: alpha = 1/2 gives 1 + x/2 − x²/8 + …, the square root of
  // 1 + x.
  return wrap(fps::Fps::binomial_series(std::move(*c)));
}

constexpr Param kPolyParams[] = {{"coeffs", true}};
constexpr ArgSpec kPolyArgs{"Fps.from_poly()", kPolyParams};
PyObject* fps_from_poly(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPolyArgs, args, kwargs, a)) return nullptr;
  // Reading the list touches Python objects, so it has to be finished before the lock is released
  // below.
  auto cs = extract_rational_list(a[0]);
  if (!cs) return nullptr;
  // The coefficients are as many as the caller gives: copied into the
  // series (and the list freed) without the lock.
  return wrap(without_gil([&] {
    auto f = fps::Fps::from_coeffs(*cs);
    // Swapping with an empty temporary frees the storage at this point; clear() would keep the
    // capacity and leave the freeing to the end of the function, with the lock held again. It must
    // follow from_coeffs, which still reads the list.
    std::vector<Rational>().swap(*cs);
    return f;
  }));
}

constexpr Param kRationalParams[] = {{"num", true}, {"den", true}};
constexpr ArgSpec kRationalArgs{"Fps.from_rational()", kRationalParams};
PyObject* fps_from_rational(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRationalArgs, args, kwargs, a)) return nullptr;
  auto num = extract_rational_list(a[0]);
  if (!num) return nullptr;
  auto den = extract_rational_list(a[1]);
  if (!den) return nullptr;
  // With num = [1] and den = [1, -1] the result is 1 + x + x² + …; with den = [0, 1] the constant
  // term is zero and the E-FPS-001 error comes back through wrap_result.
  return wrap_result(without_gil([&] {
    auto f = fps::Fps::from_rational(*num, *den);
    // Both lists are freed whether or not the expansion succeeded, as `f` carries either outcome
    // to the caller.
    std::vector<Rational>().swap(*num);
    std::vector<Rational>().swap(*den);
    return f;
  }));
}

// The flag tells whether the argument is required. An omitted `order` leaves a null entry in the
// third slot, which the code below tests for.
constexpr Param kFromExprParams[] = {{"expr", true}, {"var", true}, {"order", false}};
constexpr ArgSpec kFromExprArgs{"Fps.from_expr()", kFromExprParams};
PyObject* fps_from_expr(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kFromExprArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  // Must agree with the `order=32` in the method's docstring, which is what Python users see as
  // the default.
  uint64_t order = 32;
  if (a[2] != nullptr) {
    auto o = extract_u64(a[2], "order");
    if (!o) return nullptr;
    order = *o;
  }
  // An ExprId has meaning only within its own pool. Only the pool of `expr` is borrowed and used
  // below, so an id of `var` from another pool would name some unrelated node there.
  if (!check_same_pool("Fps.from_expr", {{"expr", expr->pool.get()}, {"var", var->pool.get()}})) return nullptr;
  if (!check_max_order("Fps order", order)) return nullptr;
  // Declared at function level so that the pool stays borrowed through the whole expansion,
  // including the time without the lock.
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // The ids are copied out so that the lambda works on plain values and leaves the Python-side
  // handles alone.
  const ExprId e = expr->id, v = var->id;
  auto prefix = without_gil([&]() -> std::expected<std::vector<Rational>, fps::FpsError> {
    // The series stays local to the lambda; only its coefficients leave. The error is wrapped
    // again because the two expected types hold different values.
    auto s = fps::Fps::from_expr(e, v, pool);
    if (!s) return std::unexpected(s.error());
    // The snapshot: a failure anywhere in the prefix is reported here.
    return s->coeffs(order);
  });
  if (!prefix) return fps_error_to_pyerr(prefix.error()), nullptr;
  // The prefix becomes a fresh polynomial. With order 4, exp(x) yields 1, 1, 1/2, 1/6, and
  // coefficient 4 then reads as 0 and not as 1/24.
  return wrap(fps::Fps::from_coeffs(*prefix));
}

// --- methods --------------------------------------------------------------------------------

// The receiver's series under a shared borrow held by `b`.
const fps::Fps* receiver(PyObject* self, Borrow& b) {
  // The returned pointer leads into the Python object itself, so the borrow belongs to the caller
  // and has to last as long as the pointer is used.
  if (!b.acquire(self, kFpsClass, Borrow::kShared)) return nullptr;
  return &PyFps::value_of(self).series;
}

// An Fps argument (borrowed shared by `b`), with a TypeError naming it.
const fps::Fps* fps_argument(PyObject* obj, const char* name, Borrow& b) {
  // The type is tested before the borrow so that a wrong argument gets an error with its name:
  // downcast_error raises it, then argument_error adds the name to the pending exception.
  if (!is_instance(obj, kFpsClass)) {
    downcast_error(obj, "Fps");
    argument_error(name);
    return nullptr;
  }
  if (!b.acquire(obj, kFpsClass, Borrow::kShared)) return nullptr;
  return &PyFps::value_of(obj).series;
}

// The same name means an index in one method and a count in the other: coeff(3) returns a₃, while
// coeffs(3) returns a₀, a₁ and a₂.
constexpr Param kNParams[] = {{"n", true}};
constexpr ArgSpec kCoeffArgs{"Fps.coeff()", kNParams};
constexpr ArgSpec kCoeffsArgs{"Fps.coeffs()", kNParams};

PyObject* fps_coeff(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(kCoeffArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  // The limit is applied before the core is asked for anything, since reaching a coefficient of a
  // lazy series may mean computing those before it.
  if (!check_max_order("Fps coefficient index", *n)) return nullptr;
  auto c = without_gil([&] { return s->coeff(*n); });
  if (!c) return fps_error_to_pyerr(c.error()), nullptr;
  return number(*c);
}

PyObject* fps_coeffs(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(kCoeffsArgs, args, kwargs, a)) return nullptr;
  auto n = extract_u64(a[0], "n");
  if (!n) return nullptr;
  if (!check_max_order("Fps coefficient count", *n)) return nullptr;
  // Converted from the memo where it is: a copy of a million coefficients
  // would take a tenth of a second without a poll, and as long again to free.
  // The memo does not move meanwhile: only this thread produces the series'
  // coefficients, and the conversion produces none.
  auto memo = without_gil([&] { return s->filled(*n); });
  // Two dereferences are needed because the expected holds a pointer to the memo. The memo may be
  // longer than asked for after an earlier, larger read, so first(n) cuts it to size; in turn,
  // first needs at least n entries to be there. The borrow `b` is still held while the list is
  // built.
  if (!memo) return fps_error_to_pyerr(memo.error()), nullptr;
  return coefficient_list(std::span<const Rational>(**memo).first(static_cast<std::size_t>(*n)));
}

// Unlike in from_expr, `order` is required here, so the caller has to choose where an endless
// series is cut.
constexpr Param kToExprParams[] = {{"var", true}, {"order", true}};
constexpr ArgSpec kToExprArgs{"Fps.to_expr()", kToExprParams};
PyObject* fps_to_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(kToExprArgs, args, kwargs, a)) return nullptr;
  auto var = expr_argument(a[0], "var");
  if (!var) return nullptr;
  auto order = extract_u64(a[1], "order");
  if (!order) return nullptr;
  if (!check_max_order("Fps order", *order)) return nullptr;
  // A series has no pool of its own, so the new nodes go into the pool of `var`. This second
  // borrow covers that pool, while `b` covers the series.
  Borrow pb;
  if (!pb.acquire(var->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = var->core();
  const ExprId v = var->id;
  auto e = without_gil([&] { return s->to_expr(v, *order, pool); });
  if (!e) return fps_error_to_pyerr(e.error()), nullptr;
  // The id was made in the pool of `var` and must be wrapped with that same pool object.
  return wrap_expr(var->pool.get(), *e);
}

// For operations that cannot fail when the series is made. The core function is a template
// argument, so each wrapper below is one instantiation. Op runs with the lock held, which suits
// lazy operations that put off computing coefficients.
template <fps::Fps (*Op)(const fps::Fps&, const fps::Fps&)>
PyObject* binary(PyObject* self, PyObject* args, PyObject* kwargs, const ArgSpec& spec, const char* name) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // Separate from `b`, and shared like it, so that s.mul(s) can hold both borrows on one object.
  Borrow ob;
  const fps::Fps* o = fps_argument(a[0], name, ob);
  if (!o) return nullptr;
  return wrap(Op(*s, *o));
}

// The same steps for operations that check a condition up front. For example,
// sin_series().div(x()) fails with E-FPS-006 because x vanishes at 0, even though sin(x)/x has a
// power series.
template <std::expected<fps::Fps, fps::FpsError> (*Op)(const fps::Fps&, const fps::Fps&)>
PyObject* binary_checked(PyObject* self, PyObject* args, PyObject* kwargs, const ArgSpec& spec, const char* name) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  Borrow ob;
  const fps::Fps* o = fps_argument(a[0], name, ob);
  if (!o) return nullptr;
  return wrap_result(Op(*s, *o));
}

// These names are repeated as the `name` strings in the wrappers below; keep the two equal so that
// errors name the argument the caller wrote.
constexpr Param kOtherParams[] = {{"other", true}};
constexpr Param kGParams[] = {{"g", true}};
constexpr ArgSpec kAddArgs{"Fps.add()", kOtherParams};
constexpr ArgSpec kSubArgs{"Fps.sub()", kOtherParams};
constexpr ArgSpec kMulArgs{"Fps.mul()", kOtherParams};
constexpr ArgSpec kDivArgs{"Fps.div()", kOtherParams};
constexpr ArgSpec kComposeArgs{"Fps.compose()", kGParams};

PyObject* fps_add(PyObject* s, PyObject* a, PyObject* k) { return binary<&fps::Fps::add>(s, a, k, kAddArgs, "other"); }
PyObject* fps_sub(PyObject* s, PyObject* a, PyObject* k) { return binary<&fps::Fps::sub>(s, a, k, kSubArgs, "other"); }
PyObject* fps_mul(PyObject* s, PyObject* a, PyObject* k) { return binary<&fps::Fps::mul>(s, a, k, kMulArgs, "other"); }
PyObject* fps_div(PyObject* s, PyObject* a, PyObject* k) {
  return binary_checked<&fps::Fps::div>(s, a, k, kDivArgs, "other");
}
// The condition g(0) = 0 makes every coefficient a finite sum: gᵏ then starts at xᵏ or later, so
// coefficient n needs only the powers k ≤ n.
PyObject* fps_compose(PyObject* s, PyObject* a, PyObject* k) {
  return binary_checked<&fps::Fps::compose>(s, a, k, kComposeArgs, "g");
}

constexpr ArgSpec kScaleArgs{"Fps.scale()", kCParams};
PyObject* fps_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  Args a;
  if (!extract_arguments(kScaleArgs, args, kwargs, a)) return nullptr;
  auto c = extract_fps_coefficient(a[0]);
  if (!c) return nullptr;
  return wrap(fps::Fps::scale(*s, std::move(*c)));
}

// The constant term of the result is 1/a₀, which is why a₀ = 0 is refused. The series 1 − x gives
// 1 + x + x² + ….
PyObject* fps_inverse(PyObject* self, PyObject*) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  return wrap_result(fps::Fps::inverse(*s));
}
// Reverting log1p_series gives exp(x) − 1, that is x + x²/2 + x³/6 + …, since the two undo each
// other under compose.
PyObject* fps_revert(PyObject* self, PyObject*) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  return wrap_result(fps::Fps::revert(*s));
}
// Coefficient n of the result is (n + 1)·aₙ₊₁, so the constant term of the input is lost.
PyObject* fps_derivative(PyObject* self, PyObject*) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  return wrap(fps::Fps::derivative(*s));
}
// Coefficient n is aₙ₋₁/n from n = 1 on, and 0 at n = 0. Integrating the derivative of exp(x)
// therefore gives exp(x) − 1, while taking the derivative of an integral returns the original
// series.
PyObject* fps_integral(PyObject* self, PyObject*) {
  Borrow b;
  const fps::Fps* s = receiver(self, b);
  if (!s) return nullptr;
  return wrap(fps::Fps::integral(*s));
}

// A fixed text, so printing a series never computes coefficients. Only the type is checked; no
// borrow is taken because the series is not read.
PyObject* fps_repr(PyObject* self) {
  if (!check_instance(self, kFpsClass)) return nullptr;
  return PyUnicode_FromString("Fps(...)");
}

// CPython takes the text before the `--` line as the signature shown by inspect and help, so it
// must match the Param tables. METH_STATIC functions receive no receiver, which is why the
// constructors leave their first parameter unnamed.
const PyMethodDef kFpsMethods[] = {
    method_def<&fps_zero>("zero", "zero()\n--\n\nThe zero series.", METH_STATIC),
    method_def<&fps_x>("x", "x()\n--\n\nThe series x.", METH_STATIC),
    method_def<&fps_constant>("constant", "constant(c)\n--\n\nThe constant series c (an int or a Fraction).",
                              METH_STATIC),
    method_def<&fps_exp>("exp_series", "exp_series()\n--\n\nexp(x).", METH_STATIC),
    method_def<&fps_sin>("sin_series", "sin_series()\n--\n\nsin(x).", METH_STATIC),
    method_def<&fps_cos>("cos_series", "cos_series()\n--\n\ncos(x).", METH_STATIC),
    method_def<&fps_log1p>("log1p_series", "log1p_series()\n--\n\nlog(1 + x).", METH_STATIC),
    method_def<&fps_atan>("atan_series", "atan_series()\n--\n\natan(x).", METH_STATIC),
    method_def<&fps_binomial>("binomial_series",
                              "binomial_series(alpha)\n--\n\n(1 + x)^alpha for a rational alpha.", METH_STATIC),
    method_def<&fps_from_poly>("from_poly",
                               "from_poly(coeffs)\n--\n\nThe polynomial with these coefficients, constant term "
                               "first; later coefficients are 0.",
                               METH_STATIC),
    method_def<&fps_from_rational>("from_rational",
                                   "from_rational(num, den)\n--\n\nThe expansion of num/den (coefficient lists, "
                                   "constant term first). FpsError E-FPS-001 when den vanishes at 0.",
                                   METH_STATIC),
    method_def<&fps_from_expr>("from_expr",
                               "from_expr(expr, var, order=32)\n--\n\nThe Taylor expansion of `expr` in `var` about "
                               "0, cut to its first `order` coefficients (later ones read as 0). FpsError for a pole "
                               "(E-FPS-002), a coefficient that is not rational (E-FPS-003) or a failed expansion "
                               "(E-FPS-007), wherever in the prefix it occurs.",
                               METH_STATIC),
    method_def<&fps_coeff>("coeff", "coeff($self, n)\n--\n\nThe coefficient aₙ as an int or a Fraction."),
    method_def<&fps_coeffs>("coeffs", "coeffs($self, n)\n--\n\nThe list [a₀, …, aₙ₋₁]."),
    method_def<&fps_to_expr>("to_expr",
                             "to_expr($self, var, order)\n--\n\nΣ aₖ·var^k for k < order plus O(var^order)."),
    method_def<&fps_add>("add", "add($self, other)\n--\n\nself + other."),
    method_def<&fps_sub>("sub", "sub($self, other)\n--\n\nself − other."),
    method_def<&fps_mul>("mul", "mul($self, other)\n--\n\nThe Cauchy product."),
    method_def<&fps_scale>("scale", "scale($self, c)\n--\n\nc · self."),
    method_def<&fps_div>("div", "div($self, other)\n--\n\nself / other; E-FPS-006 when other(0) = 0."),
    method_def<&fps_inverse>("inverse", "inverse($self)\n--\n\n1 / self; E-FPS-006 when self(0) = 0."),
    method_def<&fps_compose>("compose", "compose($self, g)\n--\n\nself(g(x)); E-FPS-004 when g(0) ≠ 0."),
    method_def<&fps_revert>("revert",
                            "revert($self)\n--\n\nThe compositional inverse; E-FPS-004 when self(0) ≠ 0, E-FPS-006 "
                            "when the linear coefficient is 0."),
    method_def<&fps_derivative>("derivative", "derivative($self)\n--\n\nThe formal derivative."),
    method_def<&fps_integral>("integral", "integral($self)\n--\n\nThe formal antiderivative with constant term 0."),
};
const PyType_Slot kFpsSlots[] = {{Py_tp_repr, slot<&fps_repr>()}};
ItemTable kFpsItems{kFpsMethods, {}, {}, kFpsSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(fps_items, kFpsClass, kFpsItems);
TESSARYN_PY_CLASS(Fps, kFpsClass);

}  // namespace tessaryn::lib

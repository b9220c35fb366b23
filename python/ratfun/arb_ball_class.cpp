// ArbBall: construction from doubles, outward-rounded endpoints, ball
// arithmetic and five elementary functions. A ball never changes after it
// is made; every operation returns a new object.
//
// Construction keeps the value given: at a precision below 53 bits the
// midpoint is the double rounded to nearest and the rounding error is added
// to the radius.
//
// The text form "ArbBall(<mid> ± <rad>)" shows the full-precision midpoint
// rounded to six digits after the point (numbers with more than a thousand
// integer digits in scientific notation instead) and a radius of three
// significant digits that is widened by the midpoint's display rounding and
// rounded up, so that the interval shown always contains the ball: a
// 200-bit e^(pi sqrt(163)) shows as 262537412640768744.000000 ± 7.50e-13
// although its own radius is near 1e-40. A radius that is a double whose
// three-digit form reads back to it exactly is shown in that form (1.00e-10).
#include "ratfun/arb_ball_class.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ball/eval.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "expr/args.h"
#include "lib/call.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

constinit ClassSpec kArbBallClass = {
    "ArbBall", nullptr, "", "(mid, rad=0.0, prec=128)", TESSARYN_INSTANCE_LAYOUT(PyArbBall), nullptr};

PyObject* wrap_arb_ball(ArbBall ball) { return create_instance<PyArbBall>(kArbBallClass, std::move(ball)); }

namespace {

const ArbBall& ball_of(PyObject* o) { return PyArbBall::value_of(o); }

constexpr Param kNewParams[] = {{"mid", true}, {"rad"}, {"prec", false, false, false}};
constexpr ArgSpec kNewArgs{"ArbBall()", kNewParams};

PyObject* ball_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto mid = extract_f64(a[0], "mid");
  if (!mid) return nullptr;
  double rad = 0.0;
  if (a[1] != nullptr) {
    auto r = extract_f64(a[1], "rad");
    if (!r) return nullptr;
    rad = *r;
  }
  uint32_t prec = 128;
  if (a[2] != nullptr) {
    if (!PyLong_Check(a[2])) {
      PyErr_Format(PyExc_TypeError, "expected an int, got %s", python_type_name(a[2]).c_str());
      return argument_error("prec"), nullptr;
    }
    auto p = extract_u32_or_overflow(a[2]);
    if (!p) return argument_error("prec"), nullptr;
    if (!*p) {
      PyErr_SetString(PyExc_OverflowError, "prec must be a non-negative integer that fits in 32 bits");
      return argument_error("prec"), nullptr;
    }
    prec = **p;
  }
  if (!check_precision_bits(prec)) return nullptr;
  Float m(prec), r(prec);
  const int inexact = mpfr_set_d(m.get(), *mid, MPFR_RNDN);
  mpfr_set_d(r.get(), std::fabs(rad), MPFR_RNDU);
  if (inexact != 0 && std::isfinite(*mid)) {
    // |mid - m| exactly (m has at most 53 bits here), added rounding up.
    Float d(64);
    mpfr_sub_d(d.get(), m.get(), *mid, MPFR_RNDN);
    mpfr_abs(d.get(), d.get(), MPFR_RNDN);
    mpfr_add(r.get(), r.get(), d.get(), MPFR_RNDU);
  }
  return create_instance_of<PyArbBall>(type, ArbBall(std::move(m), std::move(r), prec));
}

bool receiver(PyObject* self) { return check_instance(self, kArbBallClass); }

PyObject* get_mid(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(mpfr_get_d(ball_of(self).mid().get(), MPFR_RNDN));
}
PyObject* get_rad(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(mpfr_get_d(ball_of(self).rad().get(), MPFR_RNDU));
}
PyObject* get_lo(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(ball_of(self).lower_f64());
}
PyObject* get_hi(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(ball_of(self).upper_f64());
}
PyObject* get_is_exact(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(ball_of(self).is_exact() ? 1 : 0);
}

constexpr Param kContainsParams[] = {{"v", true}};
constexpr ArgSpec kContainsArgs{"ArbBall.contains()", kContainsParams};

PyObject* ball_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto v = extract_f64(a[0], "v");
  if (!v) return nullptr;
  return PyBool_FromLong(ball::contains_f64(ball_of(self), *v) ? 1 : 0);
}

// An elementary function of the ball: one MPFR call, of a second and more
// at high precision, so the lock is released and from 2^17 bits the call
// runs in a child process that a budget stop ends (ball::compute_apart).
template <class F>
ball::CheckedBall elementary(PyObject* self, F f) {
  const ArbBall& b = ball_of(self);
  return without_gil(
      [&] { return ball::compute_apart_or_stop(b.prec(), [&]() -> ball::CheckedBall { return f(b); }); });
}

PyObject* ball_exp(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  ball::CheckedBall r = elementary(self, [](const ArbBall& b) -> std::optional<ArbBall> { return b.exp(); });
  if (!r) return raise_carried_budget_stop(r.error()), nullptr;
  if (!*r) return nullptr;
  return wrap_arb_ball(std::move(**r));
}
PyObject* ball_sin(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  ball::CheckedBall r = elementary(self, [](const ArbBall& b) -> std::optional<ArbBall> { return b.sin(); });
  if (!r) return raise_carried_budget_stop(r.error()), nullptr;
  if (!*r) return nullptr;
  return wrap_arb_ball(std::move(**r));
}
PyObject* ball_cos(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  ball::CheckedBall r = elementary(self, [](const ArbBall& b) -> std::optional<ArbBall> { return b.cos(); });
  if (!r) return raise_carried_budget_stop(r.error()), nullptr;
  if (!*r) return nullptr;
  return wrap_arb_ball(std::move(**r));
}
PyObject* ball_log(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  ball::CheckedBall r = elementary(self, [](const ArbBall& b) { return b.log(); });
  if (!r) return raise_carried_budget_stop(r.error()), nullptr;
  if (!*r) return PyErr_SetString(PyExc_ValueError, "log undefined for a ball containing non-positive values"), nullptr;
  return wrap_arb_ball(std::move(**r));
}
PyObject* ball_sqrt(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  ball::CheckedBall r = elementary(self, [](const ArbBall& b) { return b.sqrt(); });
  if (!r) return raise_carried_budget_stop(r.error()), nullptr;
  if (!*r) return PyErr_SetString(PyExc_ValueError, "sqrt undefined for a ball containing negative values"), nullptr;
  return wrap_arb_ball(std::move(**r));
}

PyObject* ball_neg(PyObject* self) {
  if (!receiver(self)) return nullptr;
  return wrap_arb_ball(ball_of(self).neg());
}

enum class Op { Add, Sub, Mul, Div };

// Both operands must be balls; anything else is NotImplemented (no mixing
// with numbers, no reflected form).
template <Op op>
PyObject* ball_binary(PyObject* left, PyObject* right) {
  if (!is_instance(left, kArbBallClass) || !is_instance(right, kArbBallClass)) Py_RETURN_NOTIMPLEMENTED;
  const ArbBall& a = ball_of(left);
  const ArbBall& b = ball_of(right);
  switch (op) {
    case Op::Add:
      return wrap_arb_ball(ArbBall::add_by_value(a, b));
    case Op::Sub:
      return wrap_arb_ball(a.sub(b));
    case Op::Mul:
      return wrap_arb_ball(ArbBall::mul_by_value(a, b));
    case Op::Div: {
      if (ball::contains_f64(b, 0.0))
        return PyErr_SetString(PyExc_ZeroDivisionError, "division by a ball containing zero"), nullptr;
      std::optional<ArbBall> q = ArbBall::checked_div(a, b);
      if (!q) return PyErr_SetString(PyExc_ZeroDivisionError, "division by a ball containing zero"), nullptr;
      return wrap_arb_ball(std::move(*q));
    }
  }
  Py_RETURN_NOTIMPLEMENTED;
}

// The exponent of a "d.dde<exp>" text without '+' or leading zeros.
std::string plain_exponent(long e) { return std::to_string(e); }

// The midpoint text: six digits after the point, rounded to nearest from
// the full-precision value; beyond a thousand integer digits scientific
// notation with the midpoint's significant digits.
std::string midpoint_text(const Float& m, uint32_t prec) {
  char* buf = nullptr;
  if (mpfr_regular_p(m.get()) && mpfr_get_exp(m.get()) > 3322) {
    const int digits = static_cast<int>(std::ceil(prec * 0.30102999566398120)) + 1;
    mpfr_asprintf(&buf, "%.*Re", digits - 1, m.get());
    std::string t(buf);
    mpfr_free_str(buf);
    const std::size_t e = t.find('e');
    if (e == std::string::npos) return t;
    return t.substr(0, e) + "e" + plain_exponent(std::stol(t.substr(e + 1)));
  }
  mpfr_asprintf(&buf, "%.6RNf", m.get());
  std::string t(buf);
  mpfr_free_str(buf);
  return t;
}

// The radius text: r (>= 0) with three significant digits, rounded up;
// "0.00e0" for zero.
std::string radius_up_text(const Float& r) {
  if (mpfr_zero_p(r.get())) return "0.00e0";
  if (!mpfr_number_p(r.get())) return "inf";
  // A double whose nearest three-digit form reads back to it is shown so.
  const double d = mpfr_get_d(r.get(), MPFR_RNDN);
  if (std::isfinite(d) && mpfr_cmp_d(r.get(), d) == 0) {
    const std::string near = display::exponent_text(d, 2);  // 1.00e-10, 0.00e0, 2.50e3
    if (std::strtod(fmt::format("{:.2e}", d).c_str(), nullptr) == d) return near;
  }
  mpfr_exp_t e = 0;
  char* digits = mpfr_get_str(nullptr, &e, 10, 3, r.get(), MPFR_RNDU);
  std::string ds(digits);
  mpfr_free_str(digits);
  return ds.substr(0, 1) + "." + ds.substr(1) + "e" + plain_exponent(static_cast<long>(e) - 1);
}

PyObject* ball_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const ArbBall& b = ball_of(self);
  if (!b.is_finite()) {
    const double m = mpfr_get_d(b.mid().get(), MPFR_RNDN);
    return str_from_utf8_lossy(std::isnan(m) ? std::string("ArbBall(nan ± inf)") : fmt::format("ArbBall({:.6f} ± inf)", m));
  }
  const std::string mid = midpoint_text(b.mid(), b.prec());
  // The shown midpoint back as a number, and how far it lies from the true
  // one; that distance widens the radius shown.
  const mpfr_prec_t w = std::max<mpfr_prec_t>(mpfr_get_prec(b.mid().get()), 64) + 4 * static_cast<mpfr_prec_t>(mid.size()) + 64;
  Float shown(w);
  const int inexact = mpfr_strtofr(shown.get(), mid.c_str(), nullptr, 10, MPFR_RNDN);
  Float gap(w);
  mpfr_sub(gap.get(), b.mid().get(), shown.get(), MPFR_RNDA);
  mpfr_abs(gap.get(), gap.get(), MPFR_RNDU);
  Float total(std::max<mpfr_prec_t>(mpfr_get_prec(b.rad().get()), 64));
  mpfr_add(total.get(), b.rad().get(), gap.get(), MPFR_RNDU);
  if (inexact != 0 && mpfr_regular_p(shown.get())) {
    // The parse of the shown text erred by at most one unit in its last
    // place.
    Float ulp(64);
    mpfr_set_ui_2exp(ulp.get(), 1, mpfr_get_exp(shown.get()) - w, MPFR_RNDU);
    mpfr_add(total.get(), total.get(), ulp.get(), MPFR_RNDU);
  }
  return str_from_utf8_lossy("ArbBall(" + mid + " ± " + radius_up_text(total) + ")");
}

const PyMethodDef kBallMethods[] = {
    method_def<&ball_contains>("contains", "contains($self, v)\n--\n\nWhether the double v lies in the ball."),
    method_def<&ball_exp>("exp", "exp($self)\n--\n\nAn enclosure of exp over the ball."),
    method_def<&ball_sin>("sin", "sin($self)\n--\n\nAn enclosure of sin over the ball."),
    method_def<&ball_cos>("cos", "cos($self)\n--\n\nAn enclosure of cos over the ball."),
    method_def<&ball_log>("log", "log($self)\n--\n\nAn enclosure of log; the ball must lie above 0."),
    method_def<&ball_sqrt>("sqrt", "sqrt($self)\n--\n\nAn enclosure of sqrt; the ball must not reach below 0."),
};
const PyGetSetDef kBallGetters[] = {
    {"mid", getter_fn<&get_mid>(), nullptr, "The midpoint rounded to the nearest double.", nullptr},
    {"rad", getter_fn<&get_rad>(), nullptr, "The radius rounded up to a double.", nullptr},
    {"lo", getter_fn<&get_lo>(), nullptr, "The lower end rounded down to a double.", nullptr},
    {"hi", getter_fn<&get_hi>(), nullptr, "The upper end rounded up to a double.", nullptr},
    {"is_exact", getter_fn<&get_is_exact>(), nullptr, "Whether the radius is zero (one exact value).", nullptr},
};
const PyType_Slot kBallSlots[] = {
    {Py_tp_new, slot<&ball_new>()},
    {Py_tp_repr, slot<&ball_repr>()},
    {Py_tp_str, slot<&ball_repr>()},
    {Py_nb_negative, slot<&ball_neg>()},
    {Py_nb_add, slot<&ball_binary<Op::Add>>()},
    {Py_nb_subtract, slot<&ball_binary<Op::Sub>>()},
    {Py_nb_multiply, slot<&ball_binary<Op::Mul>>()},
    {Py_nb_true_divide, slot<&ball_binary<Op::Div>>()},
};
ItemTable kBallItems{kBallMethods, kBallGetters, {}, kBallSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(arb_ball, kArbBallClass, kBallItems);
TESSARYN_PY_CLASS(ArbBall, kArbBallClass);

}  // namespace tessaryn::lib

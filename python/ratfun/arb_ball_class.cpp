// ArbBall: construction from doubles, outward-rounded endpoints, ball
// arithmetic and five elementary functions. A ball never changes after it
// is made; every operation returns a new object.
#include "ratfun/arb_ball_class.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "expr/args.h"
#include "lib/registry.h"

namespace tessaryn::lib {

constinit ClassSpec kArbBallClass = {
    "ArbBall", nullptr, "", "(mid, rad=0.0, prec=128)", TESSARYN_INSTANCE_LAYOUT(PyArbBall), nullptr};

PyObject* wrap_arb_ball(ArbBall ball) { return create_instance<PyArbBall>(kArbBallClass, std::move(ball)); }

namespace {

const ArbBall& ball_of(PyObject* o) { return PyArbBall::value_of(o); }

PyObject* text(const std::string& s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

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
  mpfr_set_d(m.get(), *mid, MPFR_RNDN);
  mpfr_set_d(r.get(), std::fabs(rad), MPFR_RNDN);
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

PyObject* ball_exp(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_arb_ball(ball_of(self).exp());
}
PyObject* ball_sin(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_arb_ball(ball_of(self).sin());
}
PyObject* ball_cos(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_arb_ball(ball_of(self).cos());
}
PyObject* ball_log(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  std::optional<ArbBall> r = ball_of(self).log();
  if (!r) return PyErr_SetString(PyExc_ValueError, "log undefined for a ball containing non-positive values"), nullptr;
  return wrap_arb_ball(std::move(*r));
}
PyObject* ball_sqrt(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  std::optional<ArbBall> r = ball_of(self).sqrt();
  if (!r) return PyErr_SetString(PyExc_ValueError, "sqrt undefined for a ball containing negative values"), nullptr;
  return wrap_arb_ball(std::move(*r));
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

// The radius in scientific notation with two digits after the point and a
// plain exponent: 1.00e-10, 0.00e0, 2.50e3.
std::string scientific2(double v) {
  std::string s = fmt::format("{:.2e}", v);
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.erase(0, 1);
  }
  std::size_t z = 0;
  while (z + 1 < exp.size() && exp[z] == '0') ++z;
  exp.erase(0, z);
  if (exp == "0") negative = false;
  return mant + "e" + (negative ? "-" : "") + exp;
}

PyObject* ball_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const ArbBall& b = ball_of(self);
  const double m = mpfr_get_d(b.mid().get(), MPFR_RNDN);
  const double r = mpfr_get_d(b.rad().get(), MPFR_RNDN);
  return text(fmt::format("ArbBall({:.6f} ± {})", m, scientific2(r)));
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

// The theta area, part one: the class ComplexBall and the ball-argument
// conversion that every z, tau and entry of the theta functions goes
// through.
//
// Conversion of numbers: a float or complex is exact (its doubles), an int
// is exact whatever its size (MPFR float of as many bits as it needs), a
// Fraction or Decimal (anything else with as_integer_ratio) becomes the
// ball around its value rounded to the working precision with a one-ulp
// radius; any other object, even one with __float__, is refused, so that
// no value is silently rounded through a double.
#include "theta/theta_py.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "flint/acb/complex_ops.h"
#include "flint/acb/services.h"
#include "kernel/display.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/exceptions.h"
#include "lib/registry.h"
#include "lib/value_slots.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// Gives Python the ball type ComplexBall and the conversions that turn Python numbers into balls.
// Arguments enter through ball_from_py or balls_from_iterable, which pass a real number to
// real_part and put an exact zero beside it; ball_new calls real_part for each coordinate by
// itself. Results leave through wrap_ball or finish, which build a new Python object and leave the
// operands as they were. A function that fails returns an empty optional, false or nullptr with
// the Python exception set, so its caller only passes the failure on. Pi, roots of unity, sqrt,
// exp and log are computed on plain C++ values with the interpreter lock released.
constinit ClassSpec kComplexBallClass = {
    "ComplexBall", "tessaryn",
    "ComplexBall(re=0.0, im=0.0, prec=...)\n--\n\n"
    "A complex number as a ball: a midpoint and a radius on each component, with\n"
    "the guarantee that the true value lies inside. Floats, complex numbers and ints become exact balls; "
    "Fractions and Decimals get a radius of one unit in the last place. The only way to a plain complex is "
    "value(), which refuses unless the ball is accurate enough; prec defaults to 256.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyComplexBall), nullptr};


// A null obj means that the argument was left out, and the fallback is returned. Whether the
// number makes sense as a precision is not looked at here: checked_prec or the core function
// decides that.
std::optional<uint32_t> u32_arg(PyObject* obj, const char* name, uint32_t fallback) {
  if (obj == nullptr) return fallback;
  auto v = extract_u64(obj, name);
  if (!v) return std::nullopt;
  // The range is tested before the cast, which would otherwise wrap without a word: 4294967296 +
  // 256 would come out as 256.
  if (*v > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert to a 32-bit unsigned integer");
    argument_error(name);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*v);
}

// Turns the core's refusal into a pending ThetaError, so on false the caller just returns nullptr.
// ball_new and ball_from_midpoint_radius call it before they build a ball.
bool checked_prec(uint32_t prec) {
  if (auto ok = acb::check_precision(prec); !ok) {
    raise_core_error(Exc::ThetaError, ok.error());
    return false;
  }
  return true;
}

// Takes the ball by value and moves it into a new Python object. z.prec is set again from the real
// part first, because the methods below read the precision from re and the two have to agree.
PyObject* wrap_ball(ComplexBall z) {
  z.prec = z.re.prec();
  return create_instance<PyComplexBall>(kComplexBallClass, std::move(z));
}

namespace {

constexpr const char* kBallType = "expected a ComplexBall, a complex, a float or an int";

// The size of the floats a conversion makes: max(prec, 53) bits, but never
// more than the largest working precision (a double or an int needs no more,
// and a precision argument of 2^32 - 1 must not allocate gigabytes before it
// is refused).
mpfr_prec_t own_bits(uint32_t prec) {
  // At prec 10 the floats get 53 bits, at 256 they get 256. This is the size of the storage only;
  // the ball made from them still carries the prec that was asked for.
  return static_cast<mpfr_prec_t>(std::clamp<uint32_t>(prec, 53, acb::kMaxPrecision));
}

// Serves as the imaginary part of a real number and as the value of a coordinate left out of the
// constructor.
ArbBall exact_zero(uint32_t prec) { return ArbBall(Float(own_bits(prec), 0.0), Float(own_bits(prec), 0.0), prec); }

// One real coordinate: float exactly, int exactly, rationals to one ulp.
std::optional<ArbBall> real_part(PyObject* obj, uint32_t prec) {
  // The float and int tests have to come before the as_integer_ratio branch: both types have that
  // method too, and an exact number could leave that branch with a rounding radius. A bool passes
  // as an int, so True becomes 1.
  if (PyFloat_Check(obj)) {
    const double d = PyFloat_AS_DOUBLE(obj);
    return ArbBall(Float(own_bits(prec), d), Float(own_bits(prec), 0.0), prec);
  }
  if (PyLong_Check(obj)) {
    auto z = integer_from_py_int(obj);
    if (!z) return std::nullopt;
    // The size in base 2 is exact and ignores the sign; zero counts as one bit. For 2^300 + 1 at
    // prec 256 it is 301, so p becomes 301 and mpfr_set_z has nothing to round. With 256 bits the
    // final 1 would be lost while the radius still said zero.
    const std::size_t bits = mpz_sizeinbase(z->get(), 2);
    const mpfr_prec_t p = std::max<mpfr_prec_t>(own_bits(prec), static_cast<mpfr_prec_t>(bits));
    Float m(p);
    mpfr_set_z(m.get(), z->get(), MPFR_RNDN);
    return ArbBall(std::move(m), Float(own_bits(prec), 0.0), prec);
  }
  // An object with __float__ alone, or a complex passed as a single coordinate, falls through to
  // the TypeError at the end.
  if (PyObject_HasAttrString(obj, "as_integer_ratio") != 0 && PyObject_HasAttrString(obj, "__float__") != 0) {
    Ref pair = Ref::steal(PyObject_CallMethod(obj, "as_integer_ratio", nullptr));
    // The call can raise or return something other than a pair. Either way the pending exception
    // is replaced by the plain TypeError, so Decimal('NaN'), whose as_integer_ratio raises
    // ValueError, is reported as a wrong type.
    if (!pair || !PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2) {
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, kBallType);
      return std::nullopt;
    }
    // The tuple's items are borrowed references, so pair has to stay alive until both integers are
    // read.
    auto n = integer_from_py_int(PyTuple_GET_ITEM(pair.get(), 0));
    if (!n) return std::nullopt;
    auto d = integer_from_py_int(PyTuple_GET_ITEM(pair.get(), 1));
    if (!d) return std::nullopt;
    // The quotient is rounded with no fewer than 2 bits even when prec is 0 or 1; the ball is then
    // rebuilt with prec itself as its working precision.
    ArbBall b = ArbBall::from_rational(Rational(*n, *d), std::max<uint32_t>(prec, 2));
    return ArbBall(b.mid(), b.rad(), prec);
  }
  PyErr_SetString(PyExc_TypeError, kBallType);
  return std::nullopt;
}

}  // namespace

// A ball passed in comes back as a copy with its own precision, and prec plays no part: a 64-bit
// ball given to a call at 256 bits stays a 64-bit ball. Complex numbers are taken next, since
// real_part refuses them.
std::optional<ComplexBall> ball_from_py(PyObject* obj, uint32_t prec) {
  if (is_instance(obj, kComplexBallClass)) return PyComplexBall::value_of(obj);
  if (PyComplex_Check(obj)) {
    const Py_complex c = PyComplex_AsCComplex(obj);
    return acb::exact_complex(c.real, c.imag, prec);
  }
  auto re = real_part(obj, prec);
  if (!re) return std::nullopt;
  ComplexBall z{std::move(*re), exact_zero(prec), prec};
  return z;
}

// One bad item ends the read, and the balls gathered so far are dropped. An empty iterable gives
// an empty vector.
std::optional<std::vector<ComplexBall>> balls_from_iterable(PyObject* obj, uint32_t prec) {
  Ref it = Ref::steal(PyObject_GetIter(obj));
  if (!it) return std::nullopt;
  // The number of balls is not capped before they are read (the genus cap is
  // the callee's): the read polls, counting the limbs of each
  // (conversion_may_go_on).
  std::vector<ComplexBall> out;
  out.reserve(known_item_count(obj));
  while (PyObject* item = PyIter_Next(it.get())) {
    // PyIter_Next hands over a new reference; the Ref gives it back on each way out of the loop
    // body.
    Ref hold = Ref::steal(item);
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    auto b = ball_from_py(item, prec);
    if (!b) return std::nullopt;
    out.push_back(std::move(*b));
  }
  // PyIter_Next returns null both at the end and when the iterator raises, so only the pending
  // exception tells a complete read from a broken one.
  if (PyErr_Occurred()) return std::nullopt;
  return out;
}

PyObject* ball_list(std::span<const ComplexBall> balls) {
  return list_from(balls, [&](const auto& item) { return wrap_ball(item); });
}

namespace {

// Does no type check of its own: o must already have passed receiver or is_instance. The reference
// points into the Python object and lasts no longer than it does.
const ComplexBall& cb(PyObject* o) { return PyComplexBall::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kComplexBallClass); }

// Needs the interpreter lock, since it creates Python objects either way. In
// finish(without_gil(...)) the argument is evaluated first, so the lock is held again when this
// runs.
PyObject* finish(std::expected<ComplexBall, ThetaError> r) {
  if (!r) return raise_core_error(Exc::ThetaError, r.error()), nullptr;
  return wrap_ball(std::move(*r));
}

// A parameter's position here is its index in Args: re is a[0], im is a[1], prec is a[2].
// Reordering a parameter table means changing the function that reads it.
constexpr Param kNewParams[] = {{"re"}, {"im"}, {"prec"}};
constexpr ArgSpec kNewArgs{"ComplexBall()", kNewParams};

// prec is read first although it comes last in the signature, because both coordinates are
// converted at it. The object gets the type Python passes in, whereas results that go through
// wrap_ball are plain ComplexBall objects.
PyObject* ball_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNewArgs, args, kwargs, a)) return nullptr;
  auto prec = u32_arg(a[2], "prec", 256);
  if (!prec) return nullptr;
  if (!checked_prec(*prec)) return nullptr;
  std::optional<ArbBall> re = a[0] ? real_part(a[0], *prec) : exact_zero(*prec);
  if (!re) return argument_error("re"), nullptr;
  std::optional<ArbBall> im = a[1] ? real_part(a[1], *prec) : exact_zero(*prec);
  if (!im) return argument_error("im"), nullptr;
  ComplexBall z{std::move(*re), std::move(*im), *prec};
  return create_instance_of<PyComplexBall>(type, std::move(z));
}

constexpr Param kMrParams[] = {{"mid_re", true}, {"rad_re", true}, {"mid_im", true}, {"rad_im", true}, {"prec"}};
constexpr ArgSpec kMrArgs{"ComplexBall.from_midpoint_radius()", kMrParams};

PyObject* ball_from_midpoint_radius(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kMrArgs, args, kwargs, a)) return nullptr;
  // names, v and the first four parameters share one order, so i picks the argument, its name in
  // an error and its place in the call below.
  const char* names[] = {"mid_re", "rad_re", "mid_im", "rad_im"};
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto d = extract_f64(a[static_cast<std::size_t>(i)], names[i]);
    if (!d) return nullptr;
    v[i] = *d;
  }
  auto prec = u32_arg(a[4], "prec", 256);
  if (!prec || !checked_prec(*prec)) return nullptr;
  return wrap_ball(acb::complex_from_midpoint_radius(v[0], v[1], v[2], v[3], *prec));
}

constexpr Param kPrecParams[] = {{"prec"}};
constexpr ArgSpec kPiArgs{"ComplexBall.pi()", kPrecParams};
PyObject* ball_pi(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPiArgs, args, kwargs, a)) return nullptr;
  auto prec = u32_arg(a[0], "prec", 256);
  if (!prec) return nullptr;
  // The lambda captures a plain number by value, so no Python object is read while the lock is
  // released. prec is not checked beforehand; an error from acb::complex_pi is raised by finish.
  const uint32_t bits = *prec;
  return finish(without_gil([bits] { return acb::complex_pi(bits); }));
}

constexpr Param kRootParams[] = {{"n", true}, {"prec"}};
constexpr ArgSpec kRootArgs{"ComplexBall.root_of_unity()", kRootParams};
PyObject* ball_root_of_unity(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRootArgs, args, kwargs, a)) return nullptr;
  // n is a required parameter, so the fallback 0 is not used, and an explicit 0 goes on to the
  // core. For n = 4 the result encloses i.
  auto n = u32_arg(a[0], "n", 0);
  if (!n) return nullptr;
  auto prec = u32_arg(a[1], "prec", 256);
  if (!prec) return nullptr;
  const uint32_t order = *n, bits = *prec;
  return finish(without_gil([order, bits] { return acb::root_of_unity(order, bits); }));
}

PyObject* get_mid_re(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(mpfr_get_d(cb(self).re.mid().get(), MPFR_RNDN));
}
PyObject* get_mid_im(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(mpfr_get_d(cb(self).im.mid().get(), MPFR_RNDN));
}
PyObject* get_rad_re(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  // The bound is measured from midpoint_real, itself a rounded double, so the function gets the
  // whole part and not just its radius.
  return PyFloat_FromDouble(acb::part_radius_upper(cb(self).re));
}
PyObject* get_rad_im(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyFloat_FromDouble(acb::part_radius_upper(cb(self).im));
}
PyObject* get_accuracy(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromLongLong(cb(self).accuracy_bits());
}
PyObject* get_precision(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyLong_FromUnsignedLong(cb(self).re.prec());
}
PyObject* get_indeterminate(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(acb::complex_is_indeterminate(cb(self)) ? 1 : 0);
}
PyObject* get_exact(PyObject* self, void*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(acb::complex_is_exact(cb(self)) ? 1 : 0);
}

PyObject* interval(const ArbBall& part) {
  auto [lo, hi] = acb::part_interval(part);
  return Py_BuildValue("(dd)", lo, hi);
}
PyObject* ball_real_interval(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return interval(cb(self).re);
}
PyObject* ball_imag_interval(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return interval(cb(self).im);
}

constexpr Param kContainsParams[] = {{"re", true}, {"im"}};
constexpr ArgSpec kContainsArgs{"ComplexBall.contains()", kContainsParams};
// The point tested is made of doubles. ComplexBall(Fraction(1, 10)).contains(0.1) is False: the
// double 0.1 lies about 5.6e-18 away from 1/10, while the radius at 256 bits is near 1e-78.
// Without im the point lies on the real axis.
PyObject* ball_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  auto re = extract_f64(a[0], "re");
  if (!re) return nullptr;
  double im = 0.0;
  if (a[1] != nullptr) {
    auto v = extract_f64(a[1], "im");
    if (!v) return nullptr;
    im = *v;
  }
  return PyBool_FromLong(acb::complex_contains(cb(self), *re, im) ? 1 : 0);
}
PyObject* ball_contains_zero(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return PyBool_FromLong(acb::complex_contains_zero(cb(self)) ? 1 : 0);
}

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kOverlapsArgs{"ComplexBall.overlaps()", kOtherParams};
PyObject* ball_overlaps(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kOverlapsArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  // Unlike the operators, this method converts nothing: other has to be a ball already, so
  // overlaps(1.0) is refused.
  if (!is_instance(a[0], kComplexBallClass)) return downcast_error(a[0], "ComplexBall"), argument_error("other"), nullptr;
  return PyBool_FromLong(acb::complex_overlaps(cb(self), cb(a[0])) ? 1 : 0);
}

constexpr Param kValueParams[] = {{"min_accuracy_bits"}};
constexpr ArgSpec kValueArgs{"ComplexBall.value()", kValueParams};
PyObject* ball_value(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kValueArgs, args, kwargs, a)) return nullptr;
  if (!receiver(self)) return nullptr;
  // 53 is the number of significant bits in a double, the type of each part of the result.
  auto m = u32_arg(a[0], "min_accuracy_bits", 53);
  if (!m) return nullptr;
  auto v = acb::complex_value(cb(self), *m);
  if (!v) return raise_core_error(Exc::ThetaError, v.error()), nullptr;
  return PyComplex_FromDoubles(v->real(), v->imag());
}

template <uint8_t Code>
PyObject* ball_unary(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  if constexpr (Code == ball::UnaryCode::kNeg || Code == ball::UnaryCode::kConj) {
    return finish(ball::acb_unary_op(Code, cb(self), cb(self).re.prec()));
  } else {
    // sqrt, exp and log take long at high precision: on a copy of the ball,
    // with the lock released.
    const ComplexBall z = cb(self);
    return finish(without_gil([&z] { return ball::acb_unary_op(Code, z, z.re.prec()); }));
  }
}
// The nb_negative slot calls a function of one argument, while ball_unary has the two-argument
// form of a method.
PyObject* ball_neg(PyObject* self) { return ball_unary<ball::UnaryCode::kNeg>(self, nullptr); }

template <uint8_t Code>
PyObject* ball_binary(PyObject* left, PyObject* right) {
  // Python also calls this slot when the ball is on the right: for 2.0 * z, left is the float and
  // NotImplemented is returned. With the ball on the left, an operand that ball_from_py refuses
  // raises at once.
  if (!is_instance(left, kComplexBallClass)) Py_RETURN_NOTIMPLEMENTED;
  const ComplexBall& x = cb(left);
  // The left operand sets the precision of the conversion and of the operation: a 64-bit ball plus
  // a 256-bit one is computed at 64 bits, the other way round at 256.
  auto y = ball_from_py(right, x.re.prec());
  if (!y) return nullptr;
  return finish(ball::acb_binary_op(Code, x, *y, x.re.prec()));
}

std::string text_of(const ComplexBall& z) {
  auto part = [](const ArbBall& p) {
    std::string mid;
    // NaN is tested before the sign, because mpfr_sgn gives 0 for NaN and the last choice would
    // then print -inf.
    if (mpfr_number_p(p.mid().get()) != 0) {
      char buf[64];
      // 17 significant digits are enough to identify a double; the float 0.1 shows as
      // 0.10000000000000001. A wider midpoint is shortened in the text only.
      mpfr_snprintf(buf, sizeof buf, "%.17Rg", p.mid().get());
      mid = buf;
    } else {
      mid = mpfr_nan_p(p.mid().get()) ? "nan" : (mpfr_sgn(p.mid().get()) > 0 ? "inf" : "-inf");
    }
    const double r = acb::part_radius_upper(p);
    char rb[64];
    if (std::isinf(r)) {
      std::snprintf(rb, sizeof rb, "inf");
    } else {
      // 1.250e-75, not 1.250e-075 or 1.250e+00.
      std::snprintf(rb, sizeof rb, "%s", display::exponent_text(r, 3).c_str());
    }
    return "[" + mid + " +/- " + rb + "]";
  };
  // The sign of the imaginary midpoint stays inside its own brackets, so the joining text is " + "
  // for negative parts too.
  return part(z.re) + " + " + part(z.im) + "*I";
}

using BallSlots = ValueSlots<kComplexBallClass, &cb>;

const PyMethodDef kBallMethods[] = {
    method_def<&ball_from_midpoint_radius>(
        "from_midpoint_radius",
        "from_midpoint_radius(mid_re, rad_re, mid_im, rad_im, prec=...)\n--\n\n"
        "The ball [mid_re +/- |rad_re|] + i [mid_im +/- |rad_im|], stored exactly.",
        METH_STATIC),
    method_def<&ball_pi>("pi", "pi(prec=...)\n--\n\nAn enclosure of pi.", METH_STATIC),
    method_def<&ball_root_of_unity>(
        "root_of_unity",
        "root_of_unity(n, prec=...)\n--\n\nAn enclosure of exp(2 pi i / n), computed with 32 guard bits; its "
        "precision is min(prec + 32, 1048576).",
        METH_STATIC),
    method_def<&ball_real_interval>("real_interval",
                                    "real_interval($self)\n--\n\n(lo, hi) floats enclosing the real part."),
    method_def<&ball_imag_interval>("imag_interval",
                                    "imag_interval($self)\n--\n\n(lo, hi) floats enclosing the imaginary part."),
    method_def<&ball_contains>("contains",
                               "contains($self, re, im=0.0)\n--\n\nThe ball certainly contains re + im i."),
    method_def<&ball_contains_zero>("contains_zero", "contains_zero($self)\n--\n\nThe ball certainly contains 0."),
    method_def<&ball_overlaps>("overlaps",
                               "overlaps($self, other)\n--\n\nThe two balls share a point as far as their bounds show."),
    method_def<&ball_value>(
        "value", "value($self, min_accuracy_bits=53)\n--\n\nThe midpoint as a complex, only when the ball is finite "
                 "and carries at least min_accuracy_bits bits of relative accuracy."),
    method_def<&ball_unary<ball::UnaryCode::kSqrt>>("sqrt", "sqrt($self)\n--\n\nThe principal square root."),
    method_def<&ball_unary<ball::UnaryCode::kExp>>("exp", "exp($self)\n--\n\nThe exponential."),
    method_def<&ball_unary<ball::UnaryCode::kLog>>("log", "log($self)\n--\n\nThe principal logarithm."),
    method_def<&ball_unary<ball::UnaryCode::kConj>>("conjugate", "conjugate($self)\n--\n\nThe complex conjugate."),
};
// No entry has a setter, so these attributes are read-only.
const PyGetSetDef kBallGetters[] = {
    {"midpoint_real", getter_fn<&get_mid_re>(), nullptr, "The real midpoint as a float (not the value).", nullptr},
    {"midpoint_imag", getter_fn<&get_mid_im>(), nullptr, "The imaginary midpoint as a float (not the value).",
     nullptr},
    {"radius_real", getter_fn<&get_rad_re>(), nullptr,
     "An upper bound of the distance from midpoint_real to any point of the real part.", nullptr},
    {"radius_imag", getter_fn<&get_rad_im>(), nullptr,
     "An upper bound of the distance from midpoint_imag to any point of the imaginary part.", nullptr},
    {"accuracy_bits", getter_fn<&get_accuracy>(), nullptr, "A lower bound of the relative accuracy in bits.", nullptr},
    {"precision", getter_fn<&get_precision>(), nullptr, "The working precision in bits.", nullptr},
    {"is_indeterminate", getter_fn<&get_indeterminate>(), nullptr, "Some midpoint or radius is NaN or infinite.",
     nullptr},
    {"is_exact", getter_fn<&get_exact>(), nullptr, "Both radii are zero.", nullptr},
};
const PyType_Slot kBallSlots[] = {
    {Py_tp_new, slot<&ball_new>()},
    BallSlots::str<&text_of>(),
    BallSlots::repr_in<"ComplexBall(", &text_of>(),
    {Py_nb_negative, slot<&ball_neg>()},
    {Py_nb_add, slot<&ball_binary<ball::BinaryCode::kAdd>>()},
    {Py_nb_subtract, slot<&ball_binary<ball::BinaryCode::kSub>>()},
    {Py_nb_multiply, slot<&ball_binary<ball::BinaryCode::kMul>>()},
    {Py_nb_true_divide, slot<&ball_binary<ball::BinaryCode::kDiv>>()},
};
ItemTable kBallItems{kBallMethods, kBallGetters, {}, kBallSlots};

}  // namespace

// kBallItems lives in the unnamed namespace above, so the registration has to stay in this source
// file, after the table.
TESSARYN_PY_CLASS_ITEMS(complex_ball, kComplexBallClass, kBallItems);
TESSARYN_PY_CLASS(ComplexBall, kComplexBallClass);

}  // namespace tessaryn::lib

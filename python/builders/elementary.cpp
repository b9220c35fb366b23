// The builders of elementary and special function nodes: sin(x), gamma(x),
// atan2(y, x), elliptic_pi(n, phi, m) and the rest. Each interns the
// function node of the built-in primitive applied to its arguments, in their
// pool, and does nothing else: what the node means is the primitive's.
#include "builders/apply.h"

namespace tessaryn::lib {
namespace {

// Publishes the built-in functions as Python callables that only build nodes and compute nothing.
// Most are stamped out by TESSARYN_UNARY_BUILDER; the others pair a node name with a parameter
// list and use a shared template, or have a body of their own where the argument count does not
// fit. Each one converts its arguments to Expr references, interns the node through the apply
// functions and wraps the resulting id.
constexpr Param kMParam[] = {{"m", true}};
// The flag false marks arg2 as optional. The names are neutral because the first argument changes
// its role: it is m in the one-argument form and phi in the two-argument form.
constexpr Param kEllipticEParams[] = {{"arg1", true}, {"arg2", false}};
constexpr Param kEllipticFParams[] = {{"phi", true}, {"m", true}};
constexpr Param kEllipticPiParams[] = {{"n", true}, {"phi", true}, {"m", true}};
// The order here is the order of the node's arguments, y before x; swapping the entries would
// change the meaning of positional calls.
constexpr Param kAtan2Params[] = {{"y", true}, {"x", true}};
constexpr Param kMinMaxParams[] = {{"a", true}, {"b", true}};

// Written out because unary_builder and binary_builder each expect a fixed number of arguments.
// Both forms use the same node name and differ only in arity: elliptic_e(m) interns EllipticE over
// [m], elliptic_e(phi, m) over [phi, m].
PyObject* elliptic_e(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"elliptic_e()", kEllipticEParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto first = expr_argument(a[0], "arg1");
  if (!first) return nullptr;
  // An omitted arg2 arrives as a null pointer, so this test has to come before the conversion of
  // the second argument.
  if (a[1] == nullptr) return wrap_applied(apply_unary_function("EllipticE", *first));
  auto second = expr_argument(a[1], "arg2");
  if (!second) return nullptr;
  return wrap_applied(apply_two_argument_function("EllipticE", *first, *second));
}

// The one builder of three arguments, hence no shared template. The bindings follow the parameter
// list, and n, phi, m is also the argument order of the node.
PyObject* elliptic_pi(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"elliptic_pi()", kEllipticPiParams};
  auto e = extract_expr_arguments<3>(spec, args, kwargs);
  if (!e) return nullptr;
  const auto& [n, phi, m] = *e;
  return wrap_applied(apply_three_argument_function("EllipticPi", n, phi, m));
}

}  // namespace

// Each use defines a constant kBuilder_NAME and registers a function under NAME. The first
// argument is the Python name, the second the name the pool sees; an empty last argument leaves
// only the signature as documentation.
TESSARYN_UNARY_BUILDER(sin, "sin", "");
TESSARYN_UNARY_BUILDER(cos, "cos", "");
TESSARYN_UNARY_BUILDER(tan, "tan", "");
TESSARYN_UNARY_BUILDER(exp, "exp", "");
TESSARYN_UNARY_BUILDER(log, "log", "");
// Asks the pool for a function named "sqrt"; it does not itself build a power with exponent 1/2.
TESSARYN_UNARY_BUILDER(sqrt, "sqrt", "");
TESSARYN_UNARY_BUILDER(sinh, "sinh", "");
TESSARYN_UNARY_BUILDER(cosh, "cosh", "");
TESSARYN_UNARY_BUILDER(tanh, "tanh", "");
TESSARYN_UNARY_BUILDER(asin, "asin", "");
TESSARYN_UNARY_BUILDER(acos, "acos", "");
TESSARYN_UNARY_BUILDER(atan, "atan", "");
TESSARYN_UNARY_BUILDER(asinh, "asinh", "");
TESSARYN_UNARY_BUILDER(acosh, "acosh", "");
TESSARYN_UNARY_BUILDER(atanh, "atanh", "");
TESSARYN_UNARY_BUILDER(erf, "erf", "");
TESSARYN_UNARY_BUILDER(erfc, "erfc", "");
TESSARYN_UNARY_BUILDER(abs, "abs", "");
TESSARYN_UNARY_BUILDER(sign, "sign", "");
TESSARYN_UNARY_BUILDER(floor, "floor", "");
TESSARYN_UNARY_BUILDER(ceil, "ceil", "");
TESSARYN_UNARY_BUILDER(round, "round", "");
TESSARYN_UNARY_BUILDER(gamma, "gamma", "");
TESSARYN_UNARY_BUILDER(digamma, "digamma",
                       "The digamma function psi(x) = Gamma'(x)/Gamma(x).");
TESSARYN_UNARY_BUILDER(trigamma, "trigamma",
                       "The trigamma function psi_1(x) = psi'(x). It has no derivative rule: "
                       "differentiating it fails with E-DIFF-001.");
TESSARYN_UNARY_BUILDER(lambert_w, "lambert_w",
                       "The principal branch W0 of the Lambert W function, W(x) e^W(x) = x.");
TESSARYN_UNARY_BUILDER(bessel_j0, "bessel_j0",
                       "The Bessel function of the first kind of order 0, J0(x).");
TESSARYN_UNARY_BUILDER(bessel_j1, "bessel_j1",
                       "The Bessel function of the first kind of order 1, J1(x).");
TESSARYN_UNARY_BUILDER(fresnels, "fresnels",
                       "The Fresnel integral S(x) = integral from 0 to x of sin(pi t^2/2) dt "
                       "(normalised convention, S(oo) = 1/2).");
TESSARYN_UNARY_BUILDER(fresnelc, "fresnelc",
                       "The Fresnel integral C(x) = integral from 0 to x of cos(pi t^2/2) dt "
                       "(normalised convention, C(oo) = 1/2).");
TESSARYN_UNARY_BUILDER(dilog, "dilog",
                       "The dilogarithm Li2(x) = sum over k >= 1 of x^k/k^2, principal branch with "
                       "its cut along [1, oo); real on (-oo, 1], Li2(1) = pi^2/6. Numeric evaluation "
                       "declines for x > 1.");
TESSARYN_UNARY_BUILDER(conjugate, "conjugate", "The complex conjugate of the argument.");
TESSARYN_UNARY_BUILDER(re, "re", "The real part of the argument.");
TESSARYN_UNARY_BUILDER(im, "im", "The imaginary part of the argument.");
TESSARYN_UNARY_BUILDER(arg, "arg", "The principal argument of a complex number, in (-pi, pi].");
TESSARYN_UNARY_BUILDER(heaviside, "heaviside",
                       "The Heaviside step function, with theta(0) = 1/2. An experimental builder.");
// Python name and node name differ here, so code that looks for this node must use "diracdelta".
TESSARYN_UNARY_BUILDER(dirac_delta, "diracdelta",
                       "The Dirac delta, the derivative of heaviside (the node is named "
                       "\"diracdelta\"). An experimental builder.");

namespace {
// These builders do not use the macro because their parameters are not called expr. They must be
// objects with static storage, since the templates take them by reference as template arguments.
constexpr FunctionBuilder kEllipticK{"EllipticK", ArgSpec{"elliptic_k()", kMParam}};
constexpr FunctionBuilder kEllipticF{"EllipticF", ArgSpec{"elliptic_f()", kEllipticFParams}};
constexpr FunctionBuilder kAtan2{"atan2", ArgSpec{"atan2()", kAtan2Params}};
// No operand values are compared: a and b are passed to the pool in call order, and the two
// builders differ only in the node name.
constexpr FunctionBuilder kMin{"min", ArgSpec{"min()", kMinMaxParams}};
constexpr FunctionBuilder kMax{"max", ArgSpec{"max()", kMinMaxParams}};
}  // namespace

TESSARYN_PY_FUNCTION(elliptic_k, &unary_builder<kEllipticK>,
                     "elliptic_k(m)\n--\n\nThe complete elliptic integral of the first kind K(m), in "
                     "the parameter convention m (node \"EllipticK\").");
TESSARYN_PY_FUNCTION(elliptic_e, &elliptic_e,
                     "elliptic_e(arg1, arg2=None)\n--\n\nThe elliptic integral of the second kind: "
                     "the complete E(m) with m = arg1 when arg2 is absent or None, else the "
                     "incomplete E(phi, m) with phi = arg1 and m = arg2 (node \"EllipticE\").");
// Each builder constant gives its own instantiation of the template, so the registered function
// pointer already carries the node name and the parameter list.
TESSARYN_PY_FUNCTION(elliptic_f, &binary_builder<kEllipticF>,
                     "elliptic_f(phi, m)\n--\n\nThe incomplete elliptic integral of the first kind "
                     "F(phi, m) (node \"EllipticF\").");
TESSARYN_PY_FUNCTION(elliptic_pi, &elliptic_pi,
                     "elliptic_pi(n, phi, m)\n--\n\nThe incomplete elliptic integral of the third kind "
                     "Pi(n, phi, m) (node \"EllipticPi\").");
TESSARYN_PY_FUNCTION(atan2, &binary_builder<kAtan2>, "atan2(y, x)\n--\n\n");
TESSARYN_PY_FUNCTION(min, &binary_builder<kMin>, "min(a, b)\n--\n\n");
TESSARYN_PY_FUNCTION(max, &binary_builder<kMax>, "max(a, b)\n--\n\n");

}  // namespace tessaryn::lib

// Python builders of Ei, li, Si, Ci, Shi and Chi applications:
// exp_integral_ei(x) interns Func{"Ei", [x]}, and likewise for the others.
#include "functions/apply.h"
#include "lib/registry.h"

namespace tessaryn::lib {
namespace {

// Exposes six special functions to Python, each as a one-argument builder made from the same
// template. A constant pairs the interned function name with the argument spec, and the
// registration below instantiates unary_builder with that constant. All six share this one
// required parameter.
constexpr Param kExprParam[] = {{"expr", true}};

// The first string names the function in the expression, the second is the Python-side name in the
// argument spec. They differ on purpose, and the builders must stay constexpr to serve as template
// arguments.
constexpr FunctionBuilder kEi{"Ei", ArgSpec{"exp_integral_ei()", kExprParam}};
constexpr FunctionBuilder kLi{"li", ArgSpec{"log_integral()", kExprParam}};
constexpr FunctionBuilder kSi{"Si", ArgSpec{"sin_integral()", kExprParam}};
constexpr FunctionBuilder kCi{"Ci", ArgSpec{"cos_integral()", kExprParam}};
// Only one letter separates "Shi" from "Si" and "Chi" from "Ci", so a slip here would silently
// build another function.
constexpr FunctionBuilder kShi{"Shi", ArgSpec{"sinh_integral()", kExprParam}};
constexpr FunctionBuilder kChi{"Chi", ArgSpec{"cosh_integral()", kExprParam}};

}  // namespace

// The text before the "--" line is what CPython shows as the signature, so it has to keep the
// registered name.
TESSARYN_PY_FUNCTION(exp_integral_ei, &unary_builder<kEi>,
                     "exp_integral_ei(expr)\n--\n\nEi(x), the exponential integral; "
                     "d/dx Ei(x) = exp(x)/x.");
TESSARYN_PY_FUNCTION(log_integral, &unary_builder<kLi>,
                     "log_integral(expr)\n--\n\nli(x), the logarithmic integral, a Cauchy "
                     "principal value for x > 1; d/dx li(x) = 1/log(x).");
TESSARYN_PY_FUNCTION(sin_integral, &unary_builder<kSi>,
                     "sin_integral(expr)\n--\n\nSi(x), the sine integral; "
                     "d/dx Si(x) = sin(x)/x.");
TESSARYN_PY_FUNCTION(cos_integral, &unary_builder<kCi>,
                     "cos_integral(expr)\n--\n\nCi(x), the cosine integral; "
                     "d/dx Ci(x) = cos(x)/x.");
TESSARYN_PY_FUNCTION(sinh_integral, &unary_builder<kShi>,
                     "sinh_integral(expr)\n--\n\nShi(x), the hyperbolic sine integral; "
                     "d/dx Shi(x) = sinh(x)/x.");
TESSARYN_PY_FUNCTION(cosh_integral, &unary_builder<kChi>,
                     "cosh_integral(expr)\n--\n\nChi(x), the hyperbolic cosine integral; "
                     "d/dx Chi(x) = cosh(x)/x.");

}  // namespace tessaryn::lib

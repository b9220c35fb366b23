// Python builders of Ei, li, Si, Ci, Shi and Chi applications:
// exp_integral_ei(x) interns Func{"Ei", [x]}, and likewise for the others.
#include "builders/apply.h"

namespace tessaryn::lib {

TESSARYN_UNARY_BUILDER(exp_integral_ei, "Ei", "Ei(x), the exponential integral; d/dx Ei(x) = exp(x)/x.");
TESSARYN_UNARY_BUILDER(log_integral, "li",
                       "li(x), the logarithmic integral, a Cauchy principal value for x > 1; "
                       "d/dx li(x) = 1/log(x).");
TESSARYN_UNARY_BUILDER(sin_integral, "Si", "Si(x), the sine integral; d/dx Si(x) = sin(x)/x.");
TESSARYN_UNARY_BUILDER(cos_integral, "Ci", "Ci(x), the cosine integral; d/dx Ci(x) = cos(x)/x.");
TESSARYN_UNARY_BUILDER(sinh_integral, "Shi", "Shi(x), the hyperbolic sine integral; d/dx Shi(x) = sinh(x)/x.");
TESSARYN_UNARY_BUILDER(cosh_integral, "Chi", "Chi(x), the hyperbolic cosine integral; d/dx Chi(x) = cosh(x)/x.");

}  // namespace tessaryn::lib

// Carlson's symmetric elliptic integrals (internal), instantiated for
// T = long double (the 64-bit-mantissa x87 format on x86-64, so that the
// elliptic integrals built on them round to doubles with little error):
//   R_F(x, y, z)    = 1/2 int_0^inf dt / sqrt((t+x)(t+y)(t+z)),
//   R_D(x, y, z)    = 3/2 int_0^inf dt / (sqrt((t+x)(t+y)) (t+z)^(3/2)),
//   R_J(x, y, z, p) = 3/2 int_0^inf dt / ((t+p) sqrt((t+x)(t+y)(t+z))),
//   R_C(x, y)       = R_F(x, y, y),
// for non-negative finite arguments (p, y of R_C and z of R_D positive, at
// most one of x, y, z zero), by the duplication theorem and a fifth-order
// series. The results are within a few units of T's last place; double
// arguments anywhere in the double range are scaled first where T's
// exponent range needs it, so no intermediate overflows.
//
// Each returns factor times the integral, the factor applied before the
// scaling is undone: a large factor times an integral below the double
// range (R_J of arguments near 1e300 is near 1e-450) stays representable.
#pragma once

namespace tessaryn::primitive {

template <class T>
T carlson_rf(T x, T y, T z, T factor = 1);
template <class T>
T carlson_rd(T x, T y, T z, T factor = 1);
template <class T>
T carlson_rj(T x, T y, T z, T p, T factor = 1);
template <class T>
T carlson_rc(T x, T y, T factor = 1);

}  // namespace tessaryn::primitive

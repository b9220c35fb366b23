// Carlson's symmetric integrals by duplication (B. C. Carlson, "Numerical
// computation of real or complex elliptic integrals", Numer. Algorithms 10,
// 1995): each duplication step moves the arguments four times closer
// together, and once they agree to about (tolerance)^(1/6) a fifth-order
// series in their relative deviations from the mean finishes the sum.
#include "primitive/carlson.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaryn::primitive {

namespace {

// The relative truncation error aimed at: a little below the unit
// roundoff of T.
template <class T>
constexpr T kTolerance = std::numeric_limits<T>::epsilon() / 8;

template <class T>
const T kStopF = std::pow(3 * kTolerance<T>, T(-1) / 6);
template <class T>
const T kStopD = std::pow(kTolerance<T> / 4, T(-1) / 6);
template <class T>
const T kStopC = std::pow(3 * kTolerance<T>, T(-1) / 8);

// An even power of two 2^k that brings the largest argument between 2^-200
// and 2^200 when it lies outside: products of three arguments then stay far
// from overflow and underflow. The integrals are homogeneous (R_F and R_C of
// degree -1/2, R_D and R_J of degree -3/2), so the caller scales back. A
// type with a far wider exponent range than double (x87 long double) needs
// no scaling for arguments that are doubles.
template <class T>
int scale_of(T largest) {
  if constexpr (std::numeric_limits<T>::max_exponent > 8 * std::numeric_limits<double>::max_exponent) return 0;
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  const int e = std::ilogb(largest);
  int shift = 0;
  if (e > 200) shift = 200 - e;
  else if (e < -200) shift = -200 - e;
  return shift & ~1;  // even, so that the half powers are exact
}

template <class T>
T max4(T a, T b, T c, T d) { return std::max(std::max(a, b), std::max(c, d)); }

// R_C(1, t) for t > 0, the elementary inner term of R_J. The caller passes
// t itself rather than t - 1: t near 0 is where the logarithm needs it.
template <class T>
T rc_one(T t) {
  const T e = t - 1;
  if (std::fabs(e) < 1e-3) {
    // sum (-e)^k / (2k + 1); the first omitted term is below 1e-21.
    return 1 + e * (T(-1) / 3 +
                    e * (T(1) / 5 + e * (T(-1) / 7 + e * (T(1) / 9 + e * (T(-1) / 11 + e * (T(1) / 13))))));
  }
  if (e > 0) {
    const T u = std::sqrt(e);
    return std::atan(u) / u;
  }
  // atanh(u) / u with u = sqrt(1 - t); for small t as
  // log((1 + u) / sqrt(t)) / u, since u rounded near 1 loses 1 - u.
  const T u = std::sqrt(1 - t);
  if (t >= T(0.5)) return std::atanh(u) / u;
  return std::log((1 + u) / std::sqrt(t)) / u;
}

// One duplication step on the arguments (and the mean a, which the
// algorithms carry along separately): each becomes (v + lambda)/4 with
// lambda = sqrt(x y) + sqrt(y z) + sqrt(z x) from the square roots it
// returns; f, the power 4^-m reached, shrinks by 4.
template <class T>
struct Duplication {
  T a, x, y, z;
  T f = 1;
  struct Roots {
    T sx, sy, sz, lambda;
  };
  Roots step() {
    const T sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const T lambda = sx * sy + sy * sz + sz * sx;
    a = (a + lambda) / 4;
    x = (x + lambda) / 4;
    y = (y + lambda) / 4;
    z = (z + lambda) / 4;
    f /= 4;
    return {sx, sy, sz, lambda};
  }
};

template <class T>
T rf_scaled(T x, T y, T z) {
  const T a0 = (x + y + z) / T(3);
  T q = kStopF<T> * std::max(std::max(std::fabs(a0 - x), std::fabs(a0 - y)), std::fabs(a0 - z));
  Duplication<T> d{a0, x, y, z};
  while (d.f * q >= std::fabs(d.a)) d.step();
  const T f = d.f, a = d.a;
  const T X = (a0 - x) * f / a;
  const T Y = (a0 - y) * f / a;
  const T Z = -(X + Y);
  const T e2 = X * Y - Z * Z;
  const T e3 = X * Y * Z;
  return (T(1) - e2 / T(10) + e3 / T(14) + e2 * e2 / T(24) - T(3) * e2 * e3 / T(44)) / std::sqrt(a);
}

// The series shared by R_D and R_J.
template <class T>
T rd_rj_series(T e2, T e3, T e4, T e5) {
  return T(1) - T(3) * e2 / T(14) + e3 / T(6) + T(9) * e2 * e2 / T(88) - T(3) * e4 / T(22) - T(9) * e2 * e3 / T(52) +
         T(3) * e5 / T(26);
}

template <class T>
T rd_scaled(T x, T y, T z) {
  const T a0 = (x + y + T(3) * z) / T(5);
  T q = kStopD<T> * std::max(std::max(std::fabs(a0 - x), std::fabs(a0 - y)), std::fabs(a0 - z));
  Duplication<T> d{a0, x, y, z};
  T sum = 0;
  while (d.f * q >= std::fabs(d.a)) {
    const T f = d.f, zm = d.z;
    const auto r = d.step();
    sum += f / (r.sz * (zm + r.lambda));
  }
  const T f = d.f, a = d.a;
  const T X = (a0 - x) * f / a;
  const T Y = (a0 - y) * f / a;
  const T Z = -(X + Y) / T(3);
  const T xy = X * Y, z2 = Z * Z;
  const T e2 = xy - T(6) * z2;
  const T e3 = (T(3) * xy - T(8) * z2) * Z;
  const T e4 = T(3) * (xy - z2) * z2;
  const T e5 = xy * z2 * Z;
  return f * rd_rj_series(e2, e3, e4, e5) / (a * std::sqrt(a)) + T(3) * sum;
}

template <class T>
T rj_scaled(T x, T y, T z, T p) {
  const T a0 = (x + y + z + T(2) * p) / T(5);
  T q = kStopD<T> * max4(std::fabs(a0 - x), std::fabs(a0 - y), std::fabs(a0 - z), std::fabs(a0 - p));
  Duplication<T> d{a0, x, y, z};
  T pm = p, sum = 0;
  while (d.f * q >= std::fabs(d.a)) {
    const T f = d.f;
    const auto r = d.step();
    const T sp = std::sqrt(pm);
    const T dm = (sp + r.sx) * (sp + r.sy) * (sp + r.sz);
    // R_C(1, 1 + e) with e = (p - x)(p - y)(p - z) / dm^2 at this step;
    // 1 + e = 2 sqrt(p) (p + lambda) / dm, free of the cancellation that
    // 1 + e suffers when p is much smaller than x, y and z.
    sum += f * rc_one(T(2) * sp * (pm + r.lambda) / dm) / dm;
    pm = (pm + r.lambda) / 4;
  }
  const T f = d.f, a = d.a;
  const T X = (a0 - x) * f / a;
  const T Y = (a0 - y) * f / a;
  const T Z = (a0 - z) * f / a;
  const T P = -(X + Y + Z) / T(2);
  const T p2 = P * P;
  const T xyz = X * Y * Z;
  const T e2 = X * Y + X * Z + Y * Z - T(3) * p2;
  const T e3 = xyz + T(2) * e2 * P + T(4) * p2 * P;
  const T e4 = (T(2) * xyz + e2 * P + T(3) * p2 * P) * P;
  const T e5 = xyz * p2;
  return f * rd_rj_series(e2, e3, e4, e5) / (a * std::sqrt(a)) + T(6) * sum;
}

template <class T>
T rc_scaled(T x, T y) {
  const T a0 = (x + T(2) * y) / T(3);
  T q = kStopC<T> * std::fabs(a0 - x);
  T a = a0, xm = x, ym = y, f = T(1);
  while (f * q >= std::fabs(a)) {
    const T lambda = T(2) * std::sqrt(xm) * std::sqrt(ym) + ym;
    a = (a + lambda) / T(4);
    xm = (xm + lambda) / T(4);
    ym = (ym + lambda) / T(4);
    f /= T(4);
  }
  const T s = (y - a0) * f / a;
  const T series = T(1) + s * s * (T(3) / 10 + s * (T(1) / 7 + s * (T(3) / 8 + s * (T(9) / 22 +
                                                                                  s * (T(159) / 208 + s * (T(9) / 8))))));
  return series / std::sqrt(a);
}

// factor * value * 2^e with a single rounding at the end: the factor's
// exponent joins e, so neither product overflows or underflows on the way.
template <class T>
T scaled_product(T factor, T value, int e) {
  int fe = 0;
  const T fm = std::frexp(factor, &fe);
  return std::ldexp(fm * value, fe + e);
}

}  // namespace

template <class T>
T carlson_rf(T x, T y, T z, T factor) {
  const int k = scale_of(std::max(std::max(x, y), z));
  if (k == 0) return factor * rf_scaled(x, y, z);
  return scaled_product(factor, rf_scaled(std::ldexp(x, k), std::ldexp(y, k), std::ldexp(z, k)), k / 2);
}

template <class T>
T carlson_rd(T x, T y, T z, T factor) {
  const int k = scale_of(std::max(std::max(x, y), z));
  if (k == 0) return factor * rd_scaled(x, y, z);
  return scaled_product(factor, rd_scaled(std::ldexp(x, k), std::ldexp(y, k), std::ldexp(z, k)), 3 * k / 2);
}

template <class T>
T carlson_rj(T x, T y, T z, T p, T factor) {
  const int k = scale_of(max4(x, y, z, p));
  if (k == 0) return factor * rj_scaled(x, y, z, p);
  return scaled_product(factor,
                        rj_scaled(std::ldexp(x, k), std::ldexp(y, k), std::ldexp(z, k), std::ldexp(p, k)),
                        3 * k / 2);
}

template <class T>
T carlson_rc(T x, T y, T factor) {
  const int k = scale_of(std::max(x, y));
  if (k == 0) return factor * rc_scaled(x, y);
  return scaled_product(factor, rc_scaled(std::ldexp(x, k), std::ldexp(y, k)), k / 2);
}

#define TESSARYN_CARLSON_INSTANCES(T)          \
  template T carlson_rf<T>(T, T, T, T);                \
  template T carlson_rd<T>(T, T, T, T);                \
  template T carlson_rj<T>(T, T, T, T, T);             \
  template T carlson_rc<T>(T, T, T);
TESSARYN_CARLSON_INSTANCES(long double)
#undef TESSARYN_CARLSON_INSTANCES

}  // namespace tessaryn::primitive

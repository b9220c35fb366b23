// Reference values of the built-in functions from arb at high precision, for
// the containment and accuracy tests of balls and double-precision values.
#pragma once

#include <acb.h>
#include <acb_elliptic.h>
#include <acb_hypgeom.h>
#include <arb.h>
#include <arb_hypgeom.h>

#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::testing_ref {

// An arb interval [lo, hi] of a function value, both ends as MPFR floats.
struct Interval {
  Float lo;
  Float hi;
};

inline void to_arb(arb_t out, const Float& x) {
  arf_set_mpfr(arb_midref(out), x.get());
  mag_zero(arb_radref(out));
}

inline std::optional<Interval> from_arb(const arb_t v, mpfr_prec_t prec) {
  if (!arb_is_finite(v)) return std::nullopt;
  Interval r{Float(prec), Float(prec)};
  arb_get_interval_mpfr(r.lo.get(), r.hi.get(), v);
  return r;
}

// The value of the built-in function `name` at the exact points `args`,
// enclosed by arb at `prec` bits; nothing when arb gives no finite value
// (outside the domain) or the name has no reference here.
inline std::optional<Interval> value(std::string_view name, std::span<const Float> args, slong prec) {
  std::vector<arb_struct> a(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    arb_init(&a[i]);
    to_arb(&a[i], args[i]);
  }
  arb_t r;
  arb_init(r);
  bool known = true;
  const arb_struct* x = args.empty() ? nullptr : &a[0];
  auto acb_real = [&](auto&& f) {
    acb_t z;
    acb_init(z);
    f(z);
    if (arb_contains_zero(acb_imagref(z)) && arb_is_finite(acb_imagref(z))) arb_set(r, acb_realref(z));
    else arb_indeterminate(r);
    acb_clear(z);
  };
  auto acb_arg = [&](std::size_t i, acb_t out) { acb_set_arb(out, &a[i]); };
  if (name == "sin") arb_sin(r, x, prec);
  else if (name == "cos") arb_cos(r, x, prec);
  else if (name == "tan") arb_tan(r, x, prec);
  else if (name == "asin") arb_asin(r, x, prec);
  else if (name == "acos") arb_acos(r, x, prec);
  else if (name == "atan") arb_atan(r, x, prec);
  else if (name == "exp") arb_exp(r, x, prec);
  else if (name == "log") arb_log(r, x, prec);
  else if (name == "sqrt") arb_sqrt(r, x, prec);
  else if (name == "sinh") arb_sinh(r, x, prec);
  else if (name == "cosh") arb_cosh(r, x, prec);
  else if (name == "tanh") arb_tanh(r, x, prec);
  else if (name == "asinh") arb_asinh(r, x, prec);
  else if (name == "acosh") arb_acosh(r, x, prec);
  else if (name == "atanh") arb_atanh(r, x, prec);
  else if (name == "erf") arb_hypgeom_erf(r, x, prec);
  else if (name == "erfc") arb_hypgeom_erfc(r, x, prec);
  else if (name == "gamma") arb_gamma(r, x, prec);
  else if (name == "digamma") arb_digamma(r, x, prec);
  else if (name == "trigamma") {
    // psi_1 by acb_polygamma for x > 0; by the reflection
    // psi_1(x) = pi^2 / sin^2(pi x) - psi_1(1 - x) below.
    const bool reflect = arb_is_negative(x);
    arb_t y, refl;
    arb_init(y);
    arb_init(refl);
    if (reflect) {
      arb_sub_ui(y, x, 1, prec);
      arb_neg(y, y);
      arb_sin_pi(refl, x, prec);
      arb_sqr(refl, refl, prec);
      arb_t pi2;
      arb_init(pi2);
      arb_const_pi(pi2, prec);
      arb_sqr(pi2, pi2, prec);
      arb_div(refl, pi2, refl, prec);
      arb_clear(pi2);
    } else {
      arb_set(y, x);
    }
    acb_real([&](acb_t z) {
      acb_t s, w;
      acb_init(s);
      acb_init(w);
      acb_set_ui(s, 1);
      acb_set_arb(w, y);
      acb_polygamma(z, s, w, prec);
      acb_clear(s);
      acb_clear(w);
    });
    if (reflect) arb_sub(r, refl, r, prec);
    arb_clear(y);
    arb_clear(refl);
  } else if (name == "bessel_j0" || name == "bessel_j1") {
    arb_t nu;
    arb_init(nu);
    arb_set_ui(nu, name == "bessel_j0" ? 0 : 1);
    arb_hypgeom_bessel_j(r, nu, x, prec);
    arb_clear(nu);
  } else if (name == "lambert_w") arb_lambertw(r, x, 0, prec);
  else if (name == "fresnels" || name == "fresnelc") {
    arb_t s, c;
    arb_init(s);
    arb_init(c);
    arb_hypgeom_fresnel(s, c, x, 1, prec);
    arb_set(r, name == "fresnels" ? s : c);
    arb_clear(s);
    arb_clear(c);
  } else if (name == "dilog") {
    if (arf_equal_si(arb_midref(x), 1)) {  // pi^2/6 (the series is singular there)
      arb_const_pi(r, prec);
      arb_sqr(r, r, prec);
      arb_div_ui(r, r, 6, prec);
    } else {
      arb_polylog_si(r, 2, x, prec);
    }
  } else if (name == "Ei") arb_hypgeom_ei(r, x, prec);
  else if (name == "li") arb_hypgeom_li(r, x, 0, prec);
  else if (name == "Si") arb_hypgeom_si(r, x, prec);
  else if (name == "Ci") arb_hypgeom_ci(r, x, prec);
  else if (name == "Shi") arb_hypgeom_shi(r, x, prec);
  else if (name == "Chi") arb_hypgeom_chi(r, x, prec);
  else if (name == "abs") arb_abs(r, x);
  else if (name == "floor") {
    arb_floor(r, x, prec);
  } else if (name == "ceil") {
    arb_ceil(r, x, prec);
  } else if (name == "EllipticK") {
    acb_real([&](acb_t z) {
      acb_t m;
      acb_init(m);
      acb_arg(0, m);
      acb_elliptic_k(z, m, prec);
      acb_clear(m);
    });
  } else if (name == "EllipticE") {
    acb_real([&](acb_t z) {
      acb_t p0, p1;
      acb_init(p0);
      acb_init(p1);
      acb_arg(0, p0);
      if (args.size() == 1) {
        acb_elliptic_e(z, p0, prec);
      } else {
        acb_arg(1, p1);
        acb_elliptic_e_inc(z, p0, p1, 0, prec);
      }
      acb_clear(p0);
      acb_clear(p1);
    });
  } else if (name == "EllipticF") {
    acb_real([&](acb_t z) {
      acb_t p0, p1;
      acb_init(p0);
      acb_init(p1);
      acb_arg(0, p0);
      acb_arg(1, p1);
      acb_elliptic_f(z, p0, p1, 0, prec);
      acb_clear(p0);
      acb_clear(p1);
    });
  } else if (name == "EllipticPi") {
    acb_real([&](acb_t z) {
      acb_t p0, p1, p2;
      acb_init(p0);
      acb_init(p1);
      acb_init(p2);
      acb_arg(0, p0);
      acb_arg(1, p1);
      acb_arg(2, p2);
      acb_elliptic_pi_inc(z, p0, p1, p2, 0, prec);
      acb_clear(p0);
      acb_clear(p1);
      acb_clear(p2);
    });
  } else {
    known = false;
  }
  std::optional<Interval> out;
  if (known) out = from_arb(r, prec);
  arb_clear(r);
  for (auto& v : a) arb_clear(&v);
  return out;
}

// As value(), with the precision doubled (up to 16 times) until the interval
// is narrow: some of arb's algorithms lose many bits to cancellation.
inline std::optional<Interval> tight_value(std::string_view name, std::span<const Float> args, slong prec,
                                           slong target_bits) {
  for (int i = 0; i < 5; ++i, prec *= 2) {
    auto v = value(name, args, prec);
    if (!v) continue;
    Float w(64), m(64);
    mpfr_sub(w.get(), v->hi.get(), v->lo.get(), MPFR_RNDU);
    mpfr_abs(m.get(), v->lo.get(), MPFR_RNDN);
    mpfr_div_2si(m.get(), m.get(), target_bits, MPFR_RNDN);
    if (mpfr_lessequal_p(w.get(), m.get()) || mpfr_zero_p(w.get())) return v;
    if (i == 4) return v;
  }
  return std::nullopt;
}

inline std::optional<Interval> value1(std::string_view name, double x, slong prec = 256) {
  Float f(53, x);
  return value(name, std::span<const Float>(&f, 1), prec);
}

// The double nearest to the reference value (its interval is tight at the
// default precision).
inline std::optional<double> nearest(std::string_view name, std::span<const double> xs, slong prec = 256) {
  std::vector<Float> fs;
  for (double x : xs) fs.emplace_back(53, x);
  auto r = value(name, fs, prec);
  if (!r) return std::nullopt;
  return mpfr_get_d(r->lo.get(), MPFR_RNDN);
}

}  // namespace tessaryn::testing_ref

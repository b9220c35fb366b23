// The fifty implementer objects, one accessor each (internal; the registry
// collects them in registration order).
#pragma once

#include "primitive/primitive.h"

namespace tessaryn::primitive::impl {

// Elementary functions and the complex parts.
const PrimitiveFunction& sin_primitive();
// Each accessor hands out a const reference, so the caller does not own the object. A new
// declaration here also needs a definition in namespace impl, as fresnel.cpp provides with
// TESSARYN_PRIMITIVE_ACCESSOR.
const PrimitiveFunction& cos_primitive();
const PrimitiveFunction& exp_primitive();
const PrimitiveFunction& log_primitive();
const PrimitiveFunction& sqrt_primitive();
const PrimitiveFunction& tan_primitive();
const PrimitiveFunction& sinh_primitive();
const PrimitiveFunction& cosh_primitive();
const PrimitiveFunction& tanh_primitive();
const PrimitiveFunction& asin_primitive();
const PrimitiveFunction& acos_primitive();
const PrimitiveFunction& atan_primitive();
const PrimitiveFunction& re_primitive();
const PrimitiveFunction& im_primitive();
const PrimitiveFunction& arg_primitive();

// Inverse hyperbolic, error and elliptic functions.
const PrimitiveFunction& asinh_primitive();
const PrimitiveFunction& acosh_primitive();
const PrimitiveFunction& atanh_primitive();
const PrimitiveFunction& erf_primitive();
const PrimitiveFunction& erfc_primitive();
const PrimitiveFunction& elliptic_k_primitive();
const PrimitiveFunction& elliptic_e_primitive();
const PrimitiveFunction& elliptic_f_primitive();
const PrimitiveFunction& elliptic_pi_primitive();

// Non-smooth, rounding, gamma-family and other special functions.
const PrimitiveFunction& abs_primitive();
const PrimitiveFunction& sign_primitive();
const PrimitiveFunction& heaviside_primitive();
const PrimitiveFunction& diracdelta_primitive();
const PrimitiveFunction& floor_primitive();
const PrimitiveFunction& ceil_primitive();
const PrimitiveFunction& round_primitive();
const PrimitiveFunction& atan2_primitive();
const PrimitiveFunction& gamma_primitive();
const PrimitiveFunction& lambert_w_primitive();
const PrimitiveFunction& digamma_primitive();
const PrimitiveFunction& bessel_j0_primitive();
const PrimitiveFunction& bessel_j1_primitive();
const PrimitiveFunction& min_primitive();
const PrimitiveFunction& max_primitive();
const PrimitiveFunction& conjugate_primitive();
const PrimitiveFunction& trigamma_primitive();

// Exponential, logarithmic, sine and cosine integrals.
const PrimitiveFunction& ei_primitive();
const PrimitiveFunction& li_primitive();
const PrimitiveFunction& si_primitive();
const PrimitiveFunction& ci_primitive();
const PrimitiveFunction& shi_primitive();
const PrimitiveFunction& chi_primitive();

// Fresnel integrals and the dilogarithm.
const PrimitiveFunction& fresnels_primitive();
// Built from the same class as fresnels_primitive with the flag is_s false: the name becomes
// "fresnelc", factor builds a cosine instead of a sine, and double values come from the second
// ball of the pair. A change to FresnelPrimitive therefore affects both accessors.
const PrimitiveFunction& fresnelc_primitive();
const PrimitiveFunction& dilog_primitive();

}  // namespace tessaryn::primitive::impl

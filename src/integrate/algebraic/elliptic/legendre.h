// Legendre normal forms of dx/sqrt(P) for a radicand P of degree 3 or 4,
// and the verification domains and sample abscissae of the elliptic outputs.
//
// The reduction works in double precision from the roots of P (found by a
// simultaneous Weierstrass iteration), classified into real roots and
// complex-conjugate pairs; each configuration has its own substitution.
// The result is an amplitude phi(x) (an exact expression: every number that
// enters it is an exact constant recognised from its double value), a
// parameter m and a scale s with
//
//   d/dx [ s * EllipticF(phi(x), m) ] = 1/sqrt(P(x))   on [lo, hi],
//
// away from the break points where phi jumps. EllipticF(phi, m) is the
// incomplete integral of the first kind in the parameter convention
// (m = k^2). Polynomials are coefficient lists, constant term first.
//
// Nothing here fails loudly: a configuration without a form, or a constant
// that cannot be recognised exactly, gives no result.
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/gate.h"
#include "kernel/pool.h"

namespace tessaryn::elliptic_output {

using Coeffs = std::vector<double>;  // constant term first

// Horner's rule; 0 for an empty list.
double horner(const Coeffs& p, double x);

// The d roots of a polynomial of degree d (Weierstrass iteration, at most 500
// sweeps); nothing for an empty list, an empty list for a constant.
std::optional<std::vector<std::complex<double>>> complex_roots(const Coeffs& p);

struct RootSplit {
  std::vector<double> reals;
  std::vector<std::pair<double, double>> pairs;  // (re, |im|), one per conjugate pair
};
// Real roots (|im| < 1e-7) and conjugate pairs (partner within 1e-5) in root
// order; a root without a partner is in neither list.
RootSplit split_roots(const std::vector<std::complex<double>>& roots);

struct LegendreForm {
  double scale = 0;
  double m = 0;
  ExprId phi = 0;
  std::vector<double> breaks;  // where phi jumps inside [lo, hi]
  double lo = 0;
  double hi = 0;  // either end may be infinite
  // For the further pieces of piece_forms: where this form's amplitude has
  // its pole (amplitude_poles describes the first form only).
  std::optional<std::vector<double>> own_poles;
  // For two complex pairs: the normalised map (alpha', beta', gamma',
  // delta') of phi = atan((alpha' x + beta')/(gamma' x + delta')).
  std::optional<std::array<double, 4>> mobius;
  // sin^2(phi(x)) as a quotient of polynomials in x (double coefficients,
  // constant term first). It is defined away from the zeros of the
  // denominator, also where phi itself is not real (beyond the interval, or
  // at complex x); empty lists when not known.
  Coeffs sin2_num, sin2_den;
};

// sin^2(phi) of the form at a complex abscissa by its rational expression;
// nothing when the form has none or the denominator vanishes there.
std::optional<std::complex<double>> sin2_at(const LegendreForm& form, std::complex<double> z);

// The Moebius map t = (alpha x + beta)/(gamma x + delta) that takes both
// quadratic factors of a quartic with two complex pairs to multiples of
// 1 + t^2 and 1 + lambda^2 t^2.
struct TwoPairMap {
  double alpha = 0, beta = 0, gamma = 0, delta = 0;
  double m = 0;
  double s = 0;
};
std::optional<TwoPairMap> two_pair_map(double u1, double v1, double u2, double v2, double a);

// a is the leading coefficient, d the degree (3 or 4).
std::optional<LegendreForm> legendre_form(double a, const Coeffs& p, int d, ExprId x, ExprPool& pool);
// The case of four real roots (descending), with g = 1/sqrt|a|.
std::optional<LegendreForm> four_real_form(double g, const std::vector<double>& reals, ExprId x, ExprPool& pool);
// The forms of every real piece where P > 0, ordered by their intervals:
// the form of legendre_form, and for a positive leading coefficient the
// further pieces it does not cover (the middle piece [e3, e2] of a cubic
// with three real roots; the outer pieces [e1, +oo) and (-oo, e4] of a
// quartic with four). Empty when legendre_form has no form; a further piece
// whose constants have no exact form is left out.
std::vector<LegendreForm> piece_forms(double a, const Coeffs& p, int d, ExprId x, ExprPool& pool);

// The point (zero or one) where the amplitude substitution has its pole.
std::vector<double> amplitude_poles(const Coeffs& p, int d);

// --- verification domains ---------------------------------------------------

// The part of a form that says where it holds.
struct DomainCut {
  std::vector<double> breaks;
  double lo = 0;
  double hi = 0;
};
inline DomainCut cut_of(const LegendreForm& f) { return DomainCut{f.breaks, f.lo, f.hi}; }

// Sample points, boxes and the in-domain test handed to the gate.
using GateDomain = integrate::gate::SamplePlan;

// [lo, hi] clipped to [-a, a], cut at the breaks, pieces at least w wide.
std::vector<std::pair<double, double>> interval_cuts(const std::vector<double>& breaks, double lo, double hi,
                                                     double a, double w);
// t is finite, strictly inside (lo, hi), away from every break, and P(t) > 1e-6.
bool admissible(const Coeffs& p, const DomainCut& cut, double t);
GateDomain verification_domain(const Coeffs& p, const DomainCut& cut);
// The cut with the finite extra points inside (lo, hi) merged into its
// breaks (no exact repeats), breaks sorted.
DomainCut merge_breaks(const DomainCut& cut, const std::vector<double>& extra);
// The grid -4, -3.863, ... (step 0.137 up to 6) filtered: admissible for the
// cut and |den(t)| > 0.001; empty when either list is empty.
std::vector<double> fit_abscissae(const Coeffs& p, const Coeffs& den, const DomainCut& cut);
void sort_ascending(std::vector<double>& v);
GateDomain with_predicate(GateDomain domain, std::function<bool(double)> predicate);

}  // namespace tessaryn::elliptic_output

// Terms of the higher-kind elliptic ansatz for an integral of B*sqrt(P):
// algebraic terms x^k*sqrt(P), sqrt(P)/(x - c) and sqrt(P)/(x - c)^2,
// third-kind terms EllipticPi(n, phi, m) for the real poles c of B with the
// characteristic n = 1/sin^2(phi(c)), the further points where such a term
// is singular (other solutions of sin^2 phi(x) = sin^2 phi(c) on [-40, 40]);
// the logarithms at those points are written by the fit (output.cpp).
// Numbers that enter terms are exact constants recognised from their double
// values; a term whose constant has no exact form is left out.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "integrate/algebraic/elliptic/legendre.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/engine.h"

namespace tessaryn::elliptic_output {

// A real pole c of B and its characteristic n.
struct PolePair {
  double c = 0;
  double n = 0;
  bool real = true;  // false: c is the real part of a complex pole
};

// Mul[1, r] for k = 0, Mul[x, r] for k = 1, Mul[x^k, r] beyond.
ExprId power_sqrt_term(ExprId x, ExprId r, unsigned k, ExprPool& pool);
// r/(x - c) and r/(x - c)^2; nothing when c has no exact form.
std::optional<ExprId> pole_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool);
std::optional<ExprId> pole2_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool);
// Appends simplify(EllipticPi(<n>, phi, m)) for each pair in order; false
// (terms unchanged) when some n has no exact form. The terms written here
// and below are simplified by `simplify`, which keeps the first budget stop
// (after it, terms stand unsimplified and mean nothing).
bool pi_terms(const std::vector<PolePair>& pairs, ExprId phi, ExprId m, std::vector<ExprId>& terms, ExprPool& pool,
              rules::CheckedSimplifier& simplify);
// The real roots of the denominator df at which the numerator nf is not
// zero, without near repeats.
std::vector<double> real_poles(const Coeffs& nf, const Coeffs& df);
// The poles away from the real roots of P where sin^2 phi is neither tiny
// nor 1, with their characteristics; the budget's refusal when it stops an
// evaluation of phi.
std::expected<std::vector<PolePair>, budget::BudgetError> third_kind_pairs(const std::vector<double>& poles,
                                                                           const std::vector<double>& roots,
                                                                           ExprId phi, ExprId x, const ExprPool& pool);
// The poles of B = nf/df (complex ones too) away from the roots of P
// where sin^2(phi), by the form's rational expression of it, is real and
// neither tiny nor 1, with their characteristics n = 1/sin^2(phi(c)); one
// pair per distinct n (a conjugate pair of poles, or the poles +-c of an
// even weight, give one). Unlike third_kind_pairs this does not need phi to
// be real at c: the pole may lie outside the form's interval.
std::vector<PolePair> form_pole_pairs(const LegendreForm& form, const Coeffs& nf, const Coeffs& df,
                                      const Coeffs& p);
// The real solutions of sin^2(phi(x)) = u0 by the form's rational
// expression (at most two), ascending.
std::vector<double> level_points(const LegendreForm& form, double u0);
// The terms of a pair whose characteristic n > 1 is reached inside the
// form's interval (where EllipticPi(n, phi, m) has its pole and is not
// real beyond it): EllipticPi(m/n, phi, m) and the logarithm
// log(((D cos phi + p sin phi)/(D cos phi - p sin phi))^2), D =
// sqrt(1 - m sin^2 phi), p = sqrt((n - 1)(n - m)/n), which with
// EllipticF(phi, m) make up EllipticPi(n, phi, m) up to constant factors;
// nothing when a constant has no exact form.
std::optional<std::pair<ExprId, ExprId>> pi_crossing_terms(const PolePair& pair, double m, ExprId phi, ExprId mh,
                                                          ExprPool& pool, rules::CheckedSimplifier& simplify);
// For a pole c of B and another point c2 with sin^2 phi(c2) = sin^2 phi(c)
// (an amplitude of degree two), the elementary term of the part of
// 1/((x - c) sqrt(P)) that the third-kind term does not hold: with
// Q = (x - c)(x - c2) = alpha P1 + beta P2 for a splitting P = lead P1 P2
// into real monic factors and a = alpha P1 - beta P2, one has
// a^2 + (4 alpha beta/lead) P = Q^2, and the term is
// log(((a + b r)/Q)^2) for b^2 = -4 alpha beta/lead > 0, otherwise
// atan(a/(b' r)) with b'^2 = -b^2. Nothing when no splitting fits or a
// constant has no exact form.
std::optional<ExprId> odd_part_term(const Coeffs& p, double c, double c2, ExprId r, ExprId x, ExprPool& pool,
                                    rules::CheckedSimplifier& simplify);

}  // namespace tessaryn::elliptic_output

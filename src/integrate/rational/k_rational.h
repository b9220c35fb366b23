// Rational functions with coefficients in an algebraic number field K:
// ∫ A/D dx = N/Dn + Σ c·log(x − r) with c, r in K, when the logarithmic
// part's squarefree denominator, after cancellation, has degree at most two
// and splits over K. Exact arithmetic over K; every failure (a log
// denominator that does not split, a stop of the budget inside a gcd or a
// division) is an absent result.
#pragma once

#include <optional>
#include <vector>

#include "integrate/risch/alg_field.h"

namespace tessaryn::k_rational_integrate {

struct NfLogTerm {
  NfElem coefficient;
  NfElem root;
};

struct KRationalIntegral {
  NfPoly numerator;
  NfPoly denominator;
  std::vector<NfLogTerm> log_terms;  // no zero coefficients
};

struct HermiteTerm {
  NfPoly numerator;    // B, never zero
  NfPoly denominator;  // V^j
  uint64_t power = 0;  // j
};

// A/D = (Σ B/V^j)′ + log_numerator/log_denominator.
struct HermiteReduction {
  std::vector<HermiteTerm> rational_terms;
  NfPoly log_numerator;
  NfPoly log_denominator;
};

std::optional<KRationalIntegral> integrate_rational_over_nf(const AlgNumField& k, const NfPoly& a, const NfPoly& d);
std::optional<HermiteReduction> hermite_reduce(const AlgNumField& k, const NfPoly& a, const NfPoly& d);
// P(a) by Horner's rule.
NfElem nf_poly_eval(const AlgNumField& k, const NfPoly& p, const NfElem& a);
// start times every term's denominator (a product, not an lcm).
NfPoly common_denominator(const std::vector<HermiteTerm>& terms, const NfPoly& start, const AlgNumField& k);

}  // namespace tessaryn::k_rational_integrate

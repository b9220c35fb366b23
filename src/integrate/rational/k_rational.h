// Rational functions with coefficients in an algebraic number field K:
// ∫ A/D dx = N/Dn + Σ c·log(x − r) with c, r in K, when the logarithmic
// part's squarefree denominator, after cancellation, has degree at most two
// and splits over K. Exact arithmetic over K; every failure (a log
// denominator that does not split, a stop of the budget inside a gcd or a
// division) is an absent result.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/rational/rational.h"
#include "integrate/risch/constant_ext.h"
#include "integrate/risch/nf_poly.h"
#include "kernel/pool.h"
#include "nfield/field.h"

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

// Hermite's reduction of A/D over K (D non-zero): nothing when a division
// step finds a leading coefficient without an inverse or a power passes the
// cap; the budget's refusal (also recorded) when it stops the arithmetic.
using rational_integrate::Checked;
// The descriptor is handed to number_field::roots_deg_le2 unchanged. The
// budget's refusal (also recorded) when it stops the arithmetic.
Checked<KRationalIntegral> integrate_rational_over_nf_or_stop(const numfield::NumberField& k,
                                                              number_field::NfDescriptor descriptor, const NfPoly& a,
                                                              const NfPoly& d);
Checked<HermiteReduction> hermite_reduce(const numfield::NumberField& k, const NfPoly& a, const NfPoly& d);
// P(a) by Horner's rule.
NfElem nf_poly_eval(const numfield::NumberField& k, const NfPoly& p, const NfElem& a);
// start times every term's denominator (a product, not an lcm); the
// budget's refusal (also recorded) when it stops a product.
std::expected<NfPoly, budget::BudgetError> common_denominator(const std::vector<HermiteTerm>& terms,
                                                              const NfPoly& start, const numfield::NumberField& k);

// Every radical constant of ext is real (square roots of positive
// integers, odd roots, even roots of positive integers), so every element
// of K is real under the embedding of its nodes.
bool is_real_field(const ConstantExtension& ext);

// The integral as an expression of ext's radical nodes: the rational part
// N/Dn (left out when zero), then the terms c·log(x − r) in order (log(x)
// for r = 0). Over a real field a term is written c/2·log((x − r)²), which
// is real wherever x ≠ r, as the integrand is; Integer 0 when there is
// nothing. Not simplified.
ExprId integral_to_expr(const KRationalIntegral& r, ExprId x, const ConstantExtension& ext, ExprPool& pool);

}  // namespace tessaryn::k_rational_integrate

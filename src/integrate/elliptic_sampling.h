// Small double-precision routines for elliptic-integral outputs of the
// algebraic integration, the variable-dependent factors of a sum's terms
// (which definite integration collects), and the coefficient comparison of
// radicands used when square roots of one curve polynomial are made one
// node.
//
// split_domain cuts a sampling domain, clipped to [-a, a], at its
// breakpoints into consecutive pieces at least w wide.
#pragma once

#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::integrate {

namespace elliptic_output {

struct SampleDomain {
  std::vector<double> breakpoints;  // ascending
  double lo = 0;                    // may be infinite
  double hi = 0;
};

using Piece = std::pair<double, double>;

// For each term that depends on x, in order: its x-dependent factors (one
// factor alone, several as their product), or the term itself when it is not
// a product. Terms free of x are skipped.
std::vector<ExprId> dependent_factors(const std::vector<ExprId>& terms, ExprId x, ExprPool& pool);

// The consecutive pairs (p_i, p_i+1) of `points` with p_i+1 - p_i >= w.
std::vector<Piece> wide_pieces(const std::vector<double>& points, double w);
std::vector<Piece> split_domain(const SampleDomain& domain, double a, double w);

}  // namespace elliptic_output

namespace jacobian_torsion {

// True when q (coefficients constant term first), without its trailing
// zeros, has exactly the coefficients of the slice (which is not trimmed).
bool qpoly_equals_slice(const std::vector<Rational>& coefficients, std::vector<Rational> q);

}  // namespace jacobian_torsion

}  // namespace tessaryn::integrate

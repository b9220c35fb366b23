// Linear ODEs with constant coefficients:
//   a_0*y + a_1*y' + ... + a_n*y^(n) = r,   no a_k depending on x.
//
// With exact numeric coefficients (integers, fractions, floats read as their
// exact binary values) the characteristic polynomial is factored over the
// integers, so roots and multiplicities are exact: a linear factor gives a
// rational root, an irreducible quadratic gives two real roots with one
// square root or a complex pair written in real form (e^(αx)·cos(βx),
// e^(αx)·sin(βx)); an irreducible factor of degree three or more is refused.
// With symbolic coefficients, closed forms are used up to degree two after a
// power of λ is factored out; the sign of a symbolic discriminant comes from
// the caller's assumptions or is reported as a side condition with a note.
// A non-zero right side gets a particular solution by undetermined
// coefficients. Every answer passes the substitution check.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kernel/pool.h"
#include "ode/dsolve/dsolve.h"

namespace tessaryn::constant_coeff {

// a: the coefficients a_0 ... a_n (index = order of the derivative), r the
// right side; one verified solution or the error of the whole call.
std::expected<std::vector<dsolve::SolutionCandidate>, dsolve::DsolveError> solve(const dsolve::DsolveRequest& request,
                                                                                const std::vector<ExprId>& a, ExprId r,
                                                                                dsolve::DsolveContext& context,
                                                                                ExprPool& pool);

// The fundamental set in v of a_0·y + a_1·y' + ... + a_n·y^(n) = 0 for
// coefficients free of v of which some are not numbers: the closed forms
// of the symbolic route above (degree ≤ 2 after a power of λ is factored
// out), with its side conditions and notes left on the context. v may be
// any expression (Euler–Cauchy passes log x), as long as the coefficients
// do not contain it.
std::expected<std::vector<ExprId>, dsolve::DsolveError> symbolic_fundamental_set(const std::vector<ExprId>& a,
                                                                                 ExprId v,
                                                                                 dsolve::DsolveContext& context,
                                                                                 ExprPool& pool);

// The degree of e as a polynomial in v: 0 when e does not mention v; none
// when e is not a polynomial in v.
std::optional<std::uint64_t> degree_in(ExprId e, ExprId v, const ExprPool& pool);

// An Integer for an integral v, the first non-zero p/q with q <= 12 within
// 1e-9, a non-zero continued-fraction convergent (denominator at most 10^6)
// within 1e-10·|v|, else a 53-bit Float.
ExprId exact_number(double v, ExprPool& pool);

// The solution of a square system by Gauss-Jordan elimination with partial
// pivoting; none when a pivot is below 1e-12 in magnitude.
std::optional<std::vector<double>> solve_dense(std::vector<std::vector<double>> rows, std::vector<double> b);

}  // namespace tessaryn::constant_coeff

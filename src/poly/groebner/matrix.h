// The matrix reduction of one degree of a homogeneous Buchberger run
// (internal to this folder), in the manner of F4.
//
// The two halves m_i·g_i and m_j·g_j of every pair of the degree become rows;
// symbolic preprocessing gives every other monomial that occurs a reducer
// row (the multiple of the divisor of least weight), each monomial once.
// Columns are the monomials in descending order; every leading column keeps
// one pivot row (the lightest), and the other rows are reduced in a dense
// accumulator, fraction-free, smaller leading monomials first, each reduced
// row with a new leading column becoming a pivot for the rows after it. A
// row is reduced in machine words until a product or a sum would overflow
// one, then in fmpz; the accumulators are admitted against the byte budget.
// Every S-polynomial of the degree then reduces to zero modulo the basis and
// the rows found.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "poly/groebner/driver.h"

namespace tessaryn::groebner::engine {

// The new elements of the degree (primitive, positive leading
// coefficients), in the order found; every input must be homogeneous.
GbResult<std::vector<Poly>> matrix_step(const Layout& L, std::span<const Pair> pairs,
                                        std::span<const std::unique_ptr<Poly>> elems, const Divisors& div);

}  // namespace tessaryn::groebner::engine

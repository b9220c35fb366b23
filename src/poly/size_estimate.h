// Size estimates that admit a polynomial result before it is computed.
#pragma once

#include <cstdint>

namespace tessaryn::poly::size {

// The bound on the number of terms of p^e for p with t terms whose dense
// result has S coefficients: C(e + t - 1, t - 1), or S once that is reached.
double term_bound(double t, double e, double S);

// Estimates below 1 MiB pass; above 256 GiB they are refused unless the
// process-wide single-result ceiling is enabled; the rest must pass the
// budget's byte admission (whose own refusal is dropped).
bool bytes_admitted(double bytes);

// The budget steps of building a result of about `bytes` bytes: one per
// 2 KiB (256 words), at least one; the charge of one product or power that
// runs without a poll inside.
uint64_t steps_for_bytes(double bytes);

// The estimated bytes of a product of multivariate operands with na and nb
// terms, at most `dense` distinct monomials, coefficients of about `bits`
// bits, exponent vectors of k entries.
double product_bytes(double na, double nb, double dense, double bits, double k);

}  // namespace tessaryn::poly::size

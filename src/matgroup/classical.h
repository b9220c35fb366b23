// The orders of the classical groups as exact integers, without building a
// group (the constructors GL, SL, Sp and the Singer cycle are members of
// MatGroup, matgroup/group.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kernel/numbers.h"
#include "matgroup/errors.h"

namespace tessaryn::matgroup::classical {

// |GL(n, q)| = ∏_{i=0}^{n−1} (q^n − q^i); 1 for n = 0.
Integer gl_order(const Integer& q, uint64_t n);
// |SL(n, q)| = |GL(n, q)| / (q − 1); 1 for n = 0 (the trivial group, not the
// truncated quotient 1 / (q − 1)).
Integer sl_order(const Integer& q, uint64_t n);
// |Sp(2n, q)| = q^(n²) · ∏_{i=1}^{n} (q^(2i) − 1); 1 for n = 0.
Integer sp_order(const Integer& q, uint64_t n);

enum class Family : uint8_t { GL, SL, Sp };
// The checked order of one family, as the Python functions compute it, in
// this order: q < 2 is Unsupported (name "GL", "SL" or "Sp", reason "q must
// be at least 2: …"); the matrix size (n, or 2n saturating for Sp) above 16
// is DegreeTooLarge; a q that is not a prime power is Unsupported (no field
// of that order exists); the size of the result is admitted by the budget
// (budget::check_bit_alloc).
std::expected<Integer, MatGroupError> checked_order(Family family, uint64_t q, uint64_t n);

// The distinct prime factors of n (n >= 1), ascending (gfp::distinct_prime_factors_u64).
std::vector<uint64_t> distinct_prime_factors(uint64_t n);

}  // namespace tessaryn::matgroup::classical

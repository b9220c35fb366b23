// Work admission shared by the Krawtchouk values and the code bounds
// (internal to src/coding).
#pragma once

#include <cstdint>

#include "budget/budget.h"

namespace tessaryn::coding::detail {

uint64_t sat_mul(uint64_t a, uint64_t b);
uint64_t sat_add(uint64_t a, uint64_t b);
uint64_t bit_length(uint64_t v);
// Budget steps charged for one big-number operation on `bits`-bit numbers
// (a step is 4096 bits of operand).
uint64_t steps_per_op(uint64_t bits);
// Admits four values of `bits` bits (check_bit_alloc) and `ops` operations
// on them as steps against the frame's step allowance (check_growth: 2^26
// steps without a frame). A refusal is answered and also recorded in the
// pending-refusal slot, for the Krawtchouk values, which have no error
// channel.
budget::CheckResult admit_work(uint64_t ops, uint64_t bits);

}  // namespace tessaryn::coding::detail

// Conversion of the kernel's exact numbers to IEEE 754 binary64, and of a
// float to the exact rational it holds.
//
// Every conversion to a double is exact where the value allows and otherwise
// correctly rounded (to nearest, ties to even, subnormals included);
// magnitudes beyond the double range give plus or minus infinity. All
// subsystems convert through these routines, so one number gives one double
// everywhere.
#pragma once

#include <optional>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::numeric {

// The double nearest to `n`.
double integer_to_f64(const Integer& n);
// The double nearest to `q`.
double rational_to_f64(const Rational& q);
// Whether `n` equals some double exactly (so that it can be written as a
// double literal without loss).
bool integer_is_exact_f64(const Integer& n);
// The exact rational value of a finite float (m·2^e, reduced).
Rational exact_float_value(const Float& f);

}  // namespace tessaryn::numeric

namespace tessaryn::eval_const {

// The double value of an Integer, Rational or Float node; nullopt for every
// other kind (also for functions that could be evaluated).
std::optional<double> node_to_f64(const ExprPool& pool, ExprId id);

}  // namespace tessaryn::eval_const

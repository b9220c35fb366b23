// Divisors on a function field: the record of divisor_record.h built and
// combined under the field's checks. A divisor built here carries the
// field's normalised a(x), lives on the imaginary model, and holds only
// places on the curve.
#pragma once

#include <expected>
#include <span>
#include <utility>

#include "funcfield/divisor_record.h"
#include "funcfield/field.h"

namespace tessaryn::funcfield {

// Divisor::new: refuses the real model (E-FFLD-002, "Divisor") and the first
// finite place off the curve (E-FFLD-004); repeated places add up, zero
// multiplicities disappear.
std::expected<Divisor, FunctionFieldError> make_divisor(const FunctionField& field,
                                                        std::span<const std::pair<Place, Integer>> terms);
std::expected<Divisor, FunctionFieldError> zero_divisor(const FunctionField& field);
// E-FFLD-009 when the curves differ.
std::expected<Divisor, FunctionFieldError> add_divisors(const Divisor& a, const Divisor& b);
std::expected<Divisor, FunctionFieldError> sub_divisors(const Divisor& a, const Divisor& b);
// The genus of the divisor's curve, ⌊(deg a − 1)/2⌋ (a is squarefree).
uint64_t divisor_genus(const Divisor& d);
// The FunctionFieldError of two different curves.
FunctionFieldError different_curves(const RatUniPoly& a, const RatUniPoly& b);

}  // namespace tessaryn::funcfield

// The resultant of two integer polynomials in one variable by evaluation
// and interpolation modulo word-size primes, combined by the Chinese
// remainder theorem; the remaining variables are packed into one
// (Kronecker) when there are several. Every block of evaluation points and
// every prime polls the budget, so a large projection stops within a
// fraction of a second, where one FLINT call would run on for seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "poly/multipoly.h"

namespace tessaryn::cad {

// Why no resultant came back: a budget stop (the refusal waits in the
// thread's slot), or operands outside the method's reach.
enum class ModularResultantStop : uint8_t { Stopped, Unsupported };

// Res_k(a, b) for a, b over the same variables (at least two), both of
// degree at least one in variable k, whose resultant has a packed degree
// below 2^16 (Unsupported otherwise): the terms over the other variables
// (trimmed exponent vectors, ascending), the standard resultant (the
// Sylvester determinant with a's rows first).
std::expected<poly::TermMap, ModularResultantStop> modular_resultant(const poly::MultiPoly& a,
                                                                     const poly::MultiPoly& b, std::size_t k);

}  // namespace tessaryn::cad

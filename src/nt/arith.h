// Combinatorial and arithmetic numbers computed by FLINT, each behind a fixed
// work cap (checked before any FLINT object is made) so that a call never
// waits in FLINT for an unbounded time. Large results are decimal text;
// Bernoulli and harmonic numbers are rationals.
//
// The Moebius function and the divisor sums factor their argument with the
// iterative factorisation of nt::factor (which polls the budget) and let
// FLINT evaluate the factored form; the divisor sum and the larger sums of
// squares ask the budget to admit their result first.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/numbers.h"
#include "nt/errors.h"

namespace tessaryn::arith {

inline constexpr uint64_t kEulerCap = 20000;
inline constexpr uint64_t kStirlingCap = 10000;
// From here on the Stirling numbers of the first kind run FLINT's call in a
// child process (about 0.2 s and more), which a budget stop kills.
inline constexpr uint64_t kStirlingApartFrom = 3000;
inline constexpr uint64_t kHarmonicCap = 1000000;
// From here on harmonic_number runs FLINT's sum in a child process (about
// 50 ms and more), which a budget stop kills.
inline constexpr uint64_t kHarmonicApartFrom = 100000;
inline constexpr uint64_t kBernoulliCap = 50000;
// From here on bernoulli_number runs FLINT's call in a child process (about
// 60 ms and more, most of a second at the cap), which a budget stop kills.
inline constexpr uint64_t kBernoulliApartFrom = 15000;
inline constexpr uint64_t kPartitionCap = 1000000;
inline constexpr uint64_t kSquaresSmallKCap = 1000000000000ULL;  // k = 3 or 5
inline constexpr uint64_t kSquaresLargeKCap = 100000;            // k >= 6
// From here on the sums of 3 and 5 squares run FLINT's call in a child
// process (about 0.15 s and more), which a budget stop kills.
inline constexpr uint64_t kSquaresApartFrom = 1000000000ULL;
// The largest degree phi(n) of a cyclotomic polynomial that is computed.
inline constexpr uint64_t kCyclotomicDegreeCap = uint64_t{1} << 24;
// FLINT's cyclotomic polynomial takes about phi(n) 2^w nanoseconds, w the
// number of odd primes dividing n: from this much work on (a tenth of a
// second) it is computed in a child process, which a budget stop kills.
inline constexpr uint64_t kCyclotomicApartWork = uint64_t{1} << 27;

using nt::ArithmeticError;

std::expected<int32_t, ArithmeticError> moebius_mu(std::string_view n);
std::expected<std::string, ArithmeticError> euler_number(uint64_t n);
std::expected<std::string, ArithmeticError> divisor_sigma(uint64_t k, std::string_view n);
std::expected<std::string, ArithmeticError> stirling_first(uint64_t n, uint64_t k);
std::expected<std::string, ArithmeticError> stirling_first_unsigned(uint64_t n, uint64_t k);
std::expected<std::string, ArithmeticError> stirling_second(uint64_t n, uint64_t k);
std::expected<std::string, ArithmeticError> sum_of_squares(uint64_t k, std::string_view n);
std::expected<Rational, ArithmeticError> harmonic_number(uint64_t n);
std::expected<Rational, ArithmeticError> bernoulli_number(uint64_t n);
std::expected<std::string, ArithmeticError> partition_number(uint64_t n);

// Euler's phi(n) for a word-size n (phi(0) = 0), exact: it never exceeds n.
uint64_t euler_phi(uint64_t n);
// The coefficients of the n-th cyclotomic polynomial Phi_n, constant term
// first (phi(n) + 1 of them); n = 0 gives [1]. The one routine for cyclotomic
// coefficients: number fields and the module function read it. A degree
// phi(n) above kCyclotomicDegreeCap is the work cap "cyclotomic_polynomial
// (degree phi(n))"; the result is admitted by the budget before FLINT runs.
std::expected<std::vector<Integer>, ArithmeticError> cyclotomic_polynomial(uint64_t n);

}  // namespace tessaryn::arith

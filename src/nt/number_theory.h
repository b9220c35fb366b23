// The folder src/nt holds integer number theory: word-size prime-field helpers on the scalars of
// src/gfp (random residues, dense polynomials over F_p, transposed Vandermonde systems, primitive
// roots, discrete logarithms, dense interpolation); on FLINT, polling factorisation (trial
// division, single ECM curves, a self-initialising quadratic sieve of our own), primality, next
// prime, totient, modular roots and logarithms, Jacobi symbols, quadratic characters and the capped
// combinatorial numbers; `NumberTheoryError`, `ArithmeticError`.
//
// Integer number theory on FLINT for integers of any size given as decimal
// text: parsing, primality, factorisation, next prime, Euler's totient,
// modular roots and discrete logarithms, Jacobi symbols and quadratic
// Dirichlet characters.
//
// Nothing here waits in FLINT for an unbounded time. Factorisation is
// iterative and polls the budget (cancel flag, wall clock, steps) between
// bounded pieces of work: trial division by the small primes, single ECM
// curves and the polynomials and elimination steps of our own quadratic
// sieve (FLINT's complete factoriser is never called, see
// nt/factor_engine.h). Primality proofs, whose FLINT routines cannot be
// interrupted, run in a child process that a budget stop kills from 512
// bits on and are refused with a work cap above kProofBits bits, probable-
// prime tests above kProbablePrimeBits bits; the next-prime search polls
// between candidates and refuses inputs above kNextPrimeBits bits. The
// discrete logarithm searches by baby steps and giant steps (polling) and
// refuses moduli whose table would exceed interp::kMaxBabySteps entries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "nt/errors.h"

namespace tessaryn::nt {

inline constexpr uint64_t kProofBits = 1536;
inline constexpr uint64_t kProbablePrimeBits = 32768;
inline constexpr uint64_t kNextPrimeBits = 8192;
// Composite cofactors up to this size that ECM curves do not split go to the
// quadratic sieve; larger ones only get ECM curves, so that their
// factorisation ends when a curve splits them or through a budget stop.
inline constexpr uint64_t kFinalFactorBits = 260;

struct Factorization {
  int sign = 1;                                     // -1 for a negative input
  std::vector<std::pair<Integer, uint64_t>> factors;  // primes ascending, each once
};

// The factorisation of n != 0 (|n| = 1 gives no factors). Budget refusals
// and the proof cap are returned; `who` names the caller in a work cap.
std::expected<Factorization, ArithmeticError> factor(const Integer& n, std::string_view who = "nt_factorint");

// Whether n > 0 is prime: deterministic below 2^64, else a probable-prime
// test and a proof (the caps above, named after `who`).
std::expected<bool, ArithmeticError> is_prime(const Integer& n, std::string_view who);

// --- entry points on decimal text -----------------------------------------------------

// n <= 0: "isprime expects a positive integer"; 1 is not prime.
std::expected<bool, ArithmeticError> isprime(std::string_view n);
// n < 0: "expected a non-negative integer"; n = 0: "expected a positive
// integer".
std::expected<std::string, ArithmeticError> totient(std::string_view n);
// The least prime > n (a probable prime when `proved` is false).
std::expected<std::string, ArithmeticError> nextprime(std::string_view n, bool proved);
// n = 0: "factorint(0) is undefined". The sign and (prime, exponent) pairs,
// primes as decimal text, ascending.
struct TextFactorization {
  int sign = 1;
  std::vector<std::pair<std::string, uint64_t>> factors;
};
std::expected<TextFactorization, ArithmeticError> factorint(std::string_view n);

}  // namespace tessaryn::nt

namespace tessaryn::integer {

// Leading ASCII white space, then one optional sign, then decimal digits
// among which ASCII white space and '_' are skipped after the first digit;
// anything else is InvalidInput "invalid decimal integer string". A long
// numeral is read polled: a budget stop is the error then.
std::expected<Integer, nt::ArithmeticError> parse_decimal(std::string_view text);

// a^-1 mod m in [0, m); none when m <= 0 or gcd(a, m) != 1; 0 when m = 1.
std::optional<Integer> mod_inverse(const Integer& a, const Integer& m);

// A k-th root of a modulo the prime p, as decimal text in [0, p): the
// modular square root for k = 2, else a^(k^-1 mod p-1) when gcd(k, p-1) = 1.
std::expected<std::string, nt::ArithmeticError> nthroot_mod(std::string_view a, uint64_t k, std::string_view p);
// The least e >= 0 with base^e = residue (mod p), p prime, as decimal text.
std::expected<std::string, nt::ArithmeticError> discrete_log(std::string_view residue, std::string_view base,
                                                             std::string_view modulus);
// The Jacobi symbol (a | n) for odd n > 1, polled as the one of two integers.
std::expected<int32_t, nt::ArithmeticError> jacobi(std::string_view a, std::string_view n);
// The same of two integers, polled: large arguments are worked on in a
// child process that a budget stop ends (the stop is the error then).
std::expected<int32_t, nt::ArithmeticError> jacobi(const Integer& a, const Integer& n);
// The conductor of a quadratic Dirichlet character: odd, at least 3,
// square-free.
std::expected<Integer, nt::ArithmeticError> quadratic_conductor(std::string_view text);
// chi(n) = (n | q).
std::expected<int32_t, nt::ArithmeticError> dirichlet_chi_value(const Integer& conductor, std::string_view n);

}  // namespace tessaryn::integer

// Word-size prime-field arithmetic: the kit behind sparse interpolation, the
// sparse gcd and the modular images.
//
// Everything works on unsigned 64-bit residues with the scalar arithmetic of
// gfp/gfp.h; a function that takes a modulus p expects its residue
// arguments in [0, p) and returns residues in [0, p). Dense polynomials over
// F_p are coefficient vectors, constant term first; a trimmed polynomial has
// a non-zero last entry or exactly one entry, so the zero polynomial is [0].
// Nothing keeps state between calls: the pseudo-random generator's state is
// the caller's.
//
// Long loops poll the budget: the baby-step giant-step search answers the
// refusal as its error. The polynomial divisions, products, powers and gcds,
// the Vandermonde solve and the dense interpolation poll as they go too,
// charged a step per budget::kPollWork word operations (budget::WorkMeter);
// their `_or_stop` forms answer the budget's refusal as the error (it is
// also recorded in the thread's slot, as budget::poll records it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"

namespace tessaryn::interp {

// The xorshift generator (shifts 13, 7, 17). A state of 0 stays 0: callers
// seed it with a non-zero word.
struct XorShift64 {
  uint64_t state;
  uint64_t step() noexcept {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// The word that replaces a zero seed.
inline constexpr uint64_t kDefaultSeed = 16045690984503098046ULL;  // 0xDEADBEEFCAFEBABE

// `count` residues in [1, p): each steps the state until state mod p != 0.
std::vector<uint64_t> random_nonzero_residues(XorShift64& rng, std::size_t count, uint64_t p);
// `count` residues in [0, p): one step each.
std::vector<uint64_t> random_residues(XorShift64& rng, std::size_t count, uint64_t p);

// [b^start, ..., b^(end - 1)] modulo p (the base reduced first; b^0 = 1).
std::vector<uint64_t> powers(uint64_t b, uint64_t start, uint64_t end, uint64_t p);

// --- dense polynomials over F_p ------------------------------------------------------

using FpPoly = std::vector<uint64_t>;

FpPoly poly_trim(FpPoly a);
// The trimmed polynomial divided by its leading coefficient; [0] stays [0].
FpPoly poly_monic(FpPoly a, uint64_t p);
// Degree of a trimmed polynomial, -1 for [0].
int64_t poly_degree(const FpPoly& a) noexcept;
// (quotient, remainder), both trimmed; nothing for a zero divisor.
std::expected<std::optional<std::pair<FpPoly, FpPoly>>, budget::BudgetError> poly_divrem_or_stop(const FpPoly& a,
                                                                                                 const FpPoly& b,
                                                                                                 uint64_t p);
// a * b mod m, trimmed; [0] when m is zero.
std::expected<FpPoly, budget::BudgetError> poly_mulmod_or_stop(const FpPoly& a, const FpPoly& b, const FpPoly& m,
                                                               uint64_t p);
// base^e mod m; [0] when m is zero, [1] for e = 0.
std::expected<FpPoly, budget::BudgetError> poly_powmod_or_stop(const FpPoly& base, uint64_t e, const FpPoly& m,
                                                               uint64_t p);
// The monic gcd; [0] when both are zero.
std::expected<FpPoly, budget::BudgetError> poly_gcd_or_stop(FpPoly a, FpPoly b, uint64_t p);
FpPoly poly_derivative(const FpPoly& a, uint64_t p);
// The value at x (Horner).
uint64_t poly_eval(const FpPoly& a, uint64_t x, uint64_t p) noexcept;

// --- linear systems ----------------------------------------------------------------

// The solution c of sum_t c_t * nodes_t^(s + first_power) = rhs_s for
// s = 0 .. j - 1 (j = nodes.size() = rhs.size()), in O(j^2): the same answer
// as the elimination gfp::solve on that matrix. Nothing when two nodes coincide, or when a
// node is 0 and first_power > 0 (the matrix is then singular).
std::expected<std::optional<std::vector<uint64_t>>, budget::BudgetError> solve_transposed_vandermonde_or_stop(
    std::span<const uint64_t> nodes, std::span<const uint64_t> rhs, unsigned first_power, uint64_t p);

// --- multiplicative group -------------------------------------------------------------

// The smallest generator of F_p^* for a prime p (1 for p = 2). A composite p
// stops with "primitive_root: no root found for prime <p>".
uint64_t primitive_root(uint64_t p);

// The largest baby-step table the discrete logarithms build: 2^21 entries,
// which covers groups of order up to about 4.4e12.
inline constexpr uint64_t kMaxBabySteps = uint64_t{1} << 21;

// The smallest e in [0, order) with base^e = value (mod p), p prime, base
// and value reduced and non-zero, by baby steps and giant steps. Nothing when
// there is none or when the table would exceed kMaxBabySteps entries; the
// budget's refusal (a stop, or the table's memory admission) as the error.
std::expected<std::optional<uint64_t>, budget::BudgetError> smallest_log(uint64_t base, uint64_t value,
                                                                         uint64_t order, uint64_t p);

// The multiplicative order of a (non-zero) in F_p^*.
uint64_t multiplicative_order(uint64_t a, uint64_t p);

// The smallest e >= 0 with base^e = value (mod the prime p), base and value
// non-zero, by Pohlig–Hellman: the order n of base is factored, the
// logarithm found modulo each prime power dividing n digit by digit (baby
// steps and giant steps in the subgroups of prime order) and combined by the
// Chinese remainder theorem. Nothing when value is not a power of base or
// when a prime factor of n exceeds kMaxBabySteps^2; the budget's refusal as
// the error.
std::expected<std::optional<uint64_t>, budget::BudgetError> smallest_log_prime(uint64_t base, uint64_t value,
                                                                               uint64_t p);

// e in [0, p - 2] with g^e = b for a generator g of F_p^*
// (smallest_log_prime); nothing for b = 0 and in the cases above; the
// budget's refusal as the error.
std::expected<std::optional<uint64_t>, budget::BudgetError> discrete_log_or_stop(uint64_t g, uint64_t b, uint64_t p);

// The non-zero (coefficient, exponent) pairs, ascending, of the polynomial of
// degree below N through the values v_1 .. v_N at the points 1 .. N (each
// reduced modulo p); empty when two points coincide modulo p (N > p).
std::expected<std::vector<std::pair<uint64_t, uint32_t>>, budget::BudgetError> dense_interp_or_stop(
    std::span<const uint64_t> values, uint64_t p);

}  // namespace tessaryn::interp

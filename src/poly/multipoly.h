// MultiPoly: a sparse multivariate integer polynomial over an explicit,
// ordered list of variables (expression ids of one pool).
//
// Terms are kept in a vector sorted ascending by exponent vector, compared
// lexicographically with a proper prefix first; vectors are trimmed (no
// trailing zero), so the constant term (the empty vector) comes first and
// the last term is the lex-leading one. No coefficient is zero; the zero
// polynomial has no terms. Exponents are unsigned 32-bit and never wrap:
// every exponent and total degree stays at most 4294967295.
//
// Products of larger operands, powers, gcd, exact division, factorisation
// and resultants go through FLINT's multivariate polynomials (the FLINT
// objects stay inside the .cpp files).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"
#include "poly/text_sink.h"

namespace tessaryn::poly {

using Exponents = std::vector<uint32_t>;

struct Term {
  Exponents exp;
  Integer coeff;
};

// Sorted ascending by exponent vector, no zero coefficient.
using TermMap = std::vector<Term>;

// The stop of exponent arithmetic that cannot return an error.
[[noreturn]] void exponent_overflow_panic();

struct MultiPoly {
  std::vector<ExprId> vars;
  TermMap terms;

  bool is_zero() const noexcept { return terms.empty(); }

  static std::expected<MultiPoly, ConversionError> from_expr(ExprId expr, std::vector<ExprId> vars,
                                                             const ExprPool& pool);
  static ExprId to_expr(const MultiPoly& p, ExprPool& pool);
  static MultiPoly from_i64(std::vector<ExprId> vars, int64_t c);
  static MultiPoly constant(std::vector<ExprId> vars, const Integer& c);

  static bool same_vars(const MultiPoly& a, const MultiPoly& b) noexcept { return a.vars == b.vars; }
  // Stop with "MultiPoly arithmetic requires both operands to share the
  // same variable list" when the lists differ.
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static MultiPoly neg(MultiPoly a);
  static std::expected<MultiPoly, ConversionError> mul(const MultiPoly& a, const MultiPoly& b);
  // The product, the exponent-overflow stop on any refusal.
  static MultiPoly mul_owned(MultiPoly a, MultiPoly b);

  // Products of term maps: through FLINT from 128 term pairs on, after a
  // size admission; ExponentOverflow on overflow or refusal.
  static std::expected<TermMap, ConversionError> mul_terms(const TermMap& a, const TermMap& b);
  static TermMap add_terms(TermMap a, const TermMap& b);
  static std::expected<TermMap, ConversionError> pow(const TermMap& p, uint32_t n);
  // The size admission of p^n (terms, coefficient bits, bytes and budget).
  static bool power_admitted(const TermMap& p, uint32_t n);

  // Non-negative gcd of the coefficients (0 for zero).
  static Integer content(const MultiPoly& p);
  static MultiPoly primitive_part(const MultiPoly& p);
  // Every coefficient divided by `divisor`, truncated toward zero, as
  // (exponent vector, quotient) pairs in map order: one pair per term, a
  // zero quotient included. No terms give no pairs whatever the divisor; a
  // zero divisor with terms is a broken precondition (internal failure).
  static std::vector<std::pair<Exponents, Integer>> divide_coefficients(const TermMap& terms,
                                                                        const Integer& divisor);
  static uint32_t degree_in(const MultiPoly& p, std::size_t i);
  static uint32_t total_degree(const MultiPoly& p);

  // FLINT routes.
  // The gcd over a copy of a's list, lex-leading coefficient positive;
  // gcd(0, p) is p (so normalised), gcd(0, 0) is 0. Nothing when the lists
  // differ or FLINT fails.
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
  // The exact quotient a / b, or nothing when b does not divide a (or b is
  // zero).
  static std::optional<MultiPoly> divides(const MultiPoly& a, const MultiPoly& b);

  // The text form: "0" for no terms; otherwise the terms in map order, the
  // first preceded by "-" when negative, later ones by " + " or " - "; the
  // absolute coefficient in decimal (a unit one only when every exponent of
  // the term is zero), then "x<i>" or "x<i>^<e>" for each non-zero exponent
  // of position i. The variable list is not read. The sink's first failure
  // is returned.
  static SinkResult fmt(const MultiPoly& p, TextSink& sink);
  // Display: the text of fmt, with position i named by the symbol of the
  // i-th variable of `pool` where it has one (nullptr: the text of fmt).
  static std::string to_string(const MultiPoly& p, const ExprPool* pool);
};

// Integer factorisation of a MultiPoly.
struct MultiPolyFactorization {
  Integer unit;
  std::vector<std::pair<MultiPoly, uint32_t>> factors;  // ascending total degree, then coefficients
};

// ZeroPolynomial for zero; FlintFailure when FLINT fails or the input size
// is refused (the refusal waits in the pending slot).
std::expected<MultiPolyFactorization, FactorError> factor_z(const MultiPoly& p);
// Nothing instead of an error.
std::optional<MultiPolyFactorization> factor(const MultiPoly& p);
// unit * prod f^e == p.
bool verify_factorization(const Integer& unit, const std::vector<std::pair<MultiPoly, uint32_t>>& factors,
                          const MultiPoly& p);

// The sum of exponent vectors, ExponentOverflow when an entry or the total
// exceeds 2^32 - 1 (not trimmed).
std::expected<Exponents, ConversionError> mul_exponents(std::span<const uint32_t> a, std::span<const uint32_t> b);
// The value at a rational point (positions past the point count as 0).
Rational eval_at_point(const TermMap& terms, std::span<const Rational> point);

// Bridges to a dense polynomial in the first variable.
std::optional<flint::FlintPoly> to_flint_univariate(const MultiPoly& m);
MultiPoly from_flint_univariate(const flint::FlintPoly& p, std::vector<ExprId> vars);

// log2 of the sum of |coefficients| (0 for none).
double log2_l1_norm(const TermMap& terms);

// The resultant of a and b (same list) in variable index k, through FLINT;
// nothing when FLINT fails; ExponentOverflow when a term cannot be read back.
std::optional<std::expected<TermMap, ConversionError>> flint_resultant(const MultiPoly& a, const MultiPoly& b,
                                                                       std::size_t k);

}  // namespace tessaryn::poly

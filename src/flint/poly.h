// FlintPoly: one dense univariate integer polynomial, owned.
//
// The value is a FLINT fmpz_poly kept inside the object (no heap block of
// our own); this header does not include FLINT, so it is cheap to include.
// Code that needs the FLINT object itself includes flint/poly_raw.h (from
// .cpp files only).
//
// Coefficients are indexed by degree, constant term first. FLINT keeps the
// polynomial normalised: a non-zero polynomial has a non-zero leading
// coefficient, the zero polynomial has length 0 and degree -1.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::flint {

struct PseudoDivRem;
struct Factored;

class FlintPoly {
 public:
  FlintPoly() noexcept;  // the zero polynomial
  FlintPoly(const FlintPoly& o);
  FlintPoly(FlintPoly&& o) noexcept;
  FlintPoly& operator=(const FlintPoly& o);
  FlintPoly& operator=(FlintPoly&& o) noexcept;
  ~FlintPoly();

  // Trailing zeros disappear by normalisation.
  static FlintPoly from_i64s(std::span<const int64_t> coeffs);
  static FlintPoly from_integers(std::span<const Integer> coeffs);
  // The same with the copy polled (budget::WorkMeter, a unit per limb), for
  // coefficient lists of the caller's length and size: nothing on a stop
  // (the refusal is pending).
  static std::optional<FlintPoly> from_integers_polled(std::span<const Integer> coeffs);
  static FlintPoly constant(const Integer& c);
  static FlintPoly constant_i64(int64_t c);
  // c * x^degree (the zero polynomial for c = 0).
  static FlintPoly monomial(const Integer& c, uint64_t degree);

  // Constant term first, one per coefficient up to the degree; empty for 0.
  std::vector<Integer> to_integers() const;
  // The coefficient of x^i; 0 past the length.
  Integer coeff(uint64_t i) const;
  bool coeff_is_zero(uint64_t i) const;
  void set_coeff(uint64_t i, const Integer& c);
  int64_t degree() const noexcept;
  uint64_t length() const noexcept;
  bool is_zero() const noexcept { return length() == 0; }
  // 0 for the zero polynomial.
  Integer leading_coeff() const;
  // The number of non-zero coefficients.
  uint64_t nonzero_terms() const noexcept;
  // log2 of the sum of the absolute values of the coefficients (0 for 0).
  double log2_l1_norm() const;
  // The largest number of bits of a coefficient's absolute value.
  uint64_t max_bits() const noexcept;

  // The exact value at q (Horner's rule).
  Rational eval_rational(const Rational& q) const;

  static FlintPoly add(const FlintPoly& a, const FlintPoly& b);
  // this += b, touching only b's coefficients (a running sum of many short
  // terms stays linear in their total length).
  void add_in_place(const FlintPoly& b);
  // this += c * x^i.
  void add_to_coeff(uint64_t i, const Integer& c);
  static FlintPoly sub(const FlintPoly& a, const FlintPoly& b);
  static FlintPoly neg(const FlintPoly& a);
  // No admission: callers admit first.
  static FlintPoly mul(const FlintPoly& a, const FlintPoly& b);
  // The power after the memory estimate; nothing when the estimate refuses.
  static std::optional<FlintPoly> pow(const FlintPoly& p, uint32_t e);
  // As pow, stoppable: a large result is built by square and multiply through
  // mul_polled. Nothing when the estimate refuses or on a stop (then the
  // refusal is in the budget's slot).
  static std::optional<FlintPoly> pow_polled(const FlintPoly& p, uint32_t e);
  // The same answering a stop as its refusal (also recorded in the budget's
  // slot); nothing only when the estimate refuses.
  static std::expected<std::optional<FlintPoly>, budget::BudgetError> pow_or_stop(const FlintPoly& p, uint32_t e);
  // FLINT's quotient; stops with "attempt to divide a FlintPoly by the zero
  // polynomial" for b = 0.
  static FlintPoly div(const FlintPoly& a, const FlintPoly& b);
  // Q, R, d with lc(b)^d a = Q b + R; stops with "attempt to pseudo-divide a
  // FlintPoly by the zero polynomial" for b = 0.
  static PseudoDivRem pseudo_divrem(const FlintPoly& a, const FlintPoly& b);
  // Leading coefficient positive; gcd(0, 0) = 0.
  static FlintPoly gcd(const FlintPoly& a, const FlintPoly& b);
  // The product and the gcd, stoppable: a large call runs in a child
  // process that a budget stop kills (flint/poly_raw.h); nothing on a stop,
  // the refusal in the budget's slot.
  static std::optional<FlintPoly> mul_polled(const FlintPoly& a, const FlintPoly& b);
  static std::optional<FlintPoly> gcd_polled(const FlintPoly& a, const FlintPoly& b);
  static FlintPoly derivative(const FlintPoly& a);
  // Every coefficient divided exactly by c (c non-zero, dividing each).
  static FlintPoly divexact_scalar(const FlintPoly& a, const Integer& c);
  // The gcd of the coefficients (non-negative; 0 for 0).
  Integer content() const;

  friend bool operator==(const FlintPoly& a, const FlintPoly& b) noexcept;

  // "0" for the zero polynomial, otherwise FLINT's pretty text in the
  // variable name "x" (x^2-1).
  std::string to_string() const;

  // FLINT's factorisation over the integers of a non-zero polynomial, in
  // FLINT's order: the content carries the sign of the leading coefficient.
  Factored factor_flint() const;
  // The same factorisation, stoppable. FLINT's factoriser is one call that
  // polls nothing; when its van Hoeij stage is to be expected (a square-free
  // part of degree 40 or more with more than ten factors modulo a small
  // prime) the call runs in a child process while this thread polls the
  // budget every few milliseconds, charging a step per millisecond, and
  // kills the child on a stop; other inputs take the direct call. Nothing on
  // a stop (the refusal in the budget's slot); std::bad_alloc when the child
  // ran out of memory.
  std::optional<Factored> factor_flint_polled() const;
  // The same answering a stop as its refusal (also recorded in the budget's
  // slot).
  std::expected<Factored, budget::BudgetError> factor_flint_or_stop() const;

  // The FLINT object (an fmpz_poly_struct); see flint/poly_raw.h.
  void* raw() noexcept { return storage_; }
  const void* raw() const noexcept { return storage_; }

 private:
  alignas(8) unsigned char storage_[24];
};

struct PseudoDivRem {
  FlintPoly quotient;
  FlintPoly remainder;
  uint64_t d = 0;
};

struct Factored {
  Integer content;
  std::vector<std::pair<FlintPoly, uint32_t>> factors;
};

// The order of factor lists: fewer coefficients first, then the
// coefficients from the leading one down as signed integers, then the
// multiplicity.
bool factor_less(const FlintPoly& a, uint32_t ma, const FlintPoly& b, uint32_t mb);

// Writes the polynomial's text to the sink: "0" for the zero polynomial,
// otherwise FLINT's pretty form in the variable x ("3*x^2-1"); a text FLINT
// cannot give is written as "0", one that is not valid UTF-8 as
// "<utf8-err>".
void fmt_flint_poly(const FlintPoly& poly, std::string& sink);

}  // namespace tessaryn::flint

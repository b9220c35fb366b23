// Classes in Pic⁰ of the imaginary model y² = a(x), deg a = 2g + 1, as
// reduced Mumford pairs (u, v) on the monicised model Y² = A(X) (X = lc·x,
// Y = lc^g·y, A monic), with Cantor's group law (the exact Mumford
// arithmetic of the torsion code, mumford.h) and the order of a class by
// reduction modulo small primes confirmed over ℚ.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "funcfield/divisor_record.h"
#include "funcfield/field.h"
#include "integrate/algebraic/torsion/mumford.h"

namespace tessaryn::funcfield {

// A(X) = lc^(n−1)·a(X/lc), with X = x_scale·x and Y = y_scale·y.
struct MonicModel {
  RatUniPoly A;
  Rational x_scale;
  Rational y_scale;
  uint64_t genus = 0;
  mumford::Curve curve() const { return {A, genus}; }
};
MonicModel monic_model(const FunctionField& field);

// The largest coefficient size, in bits, that a multiple n·D may be
// predicted to reach: a class of infinite order has heights growing like
// n², so a multiple past this is refused (E-FFLD-010) before the work.
inline constexpr uint64_t kMaxClassBits = uint64_t{1} << 22;
// The most single additions the order search performs over all primes.
inline constexpr uint64_t kMaxOrderAdditions = uint64_t{1} << 18;
// The largest candidate order confirmed by exact arithmetic over ℚ.
inline constexpr uint64_t kOrderConfirmationCap = 10000;

class DivisorClass {
 public:
  // The class of a degree-0 divisor: E-FFLD-002 ("DivisorClass"), E-FFLD-005
  // for deg D ≠ 0, E-FFLD-010 for |m| ≥ 2^64 or a predicted size past
  // kMaxClassBits, E-FFLD-011 for a place off the monicised model.
  static std::expected<DivisorClass, FunctionFieldError> of(const FunctionField& field, const Divisor& D);
  static std::expected<DivisorClass, FunctionFieldError> identity(const FunctionField& field);

  const FunctionField& field() const { return field_; }
  const RatUniPoly& u() const { return pair_.u; }
  const RatUniPoly& v() const { return pair_.v; }
  uint64_t weight() const;
  bool is_identity() const { return weight() == 0; }

  std::expected<DivisorClass, FunctionFieldError> add(const DivisorClass& other) const;
  DivisorClass neg() const;
  std::expected<DivisorClass, FunctionFieldError> sub(const DivisorClass& other) const;
  // n·c for a big signed n: E-FFLD-010 for |n| ≥ 2^64 or a predicted size
  // past kMaxClassBits.
  std::expected<DivisorClass, FunctionFieldError> scale(const Integer& n) const;
  // The reduced representative Σ f·(α/lc, v(α)/lc^g) − (deg u)·∞;
  // E-FFLD-003 when u does not split over ℚ.
  std::expected<Divisor, FunctionFieldError> reduced_divisor() const;
  // The exact order; E-FFLD-007 (not torsion, a verdict) or E-FFLD-006
  // (undecided).
  std::expected<uint64_t, FunctionFieldError> order() const;
  // true / false (E-FFLD-007); any other refusal is passed on.
  std::expected<bool, FunctionFieldError> is_torsion() const;

  static bool eq(const DivisorClass& a, const DivisorClass& b);
  // "[0]" or "[u = [1, 0, 1], v = [1/2]]".
  std::string fmt() const;

  // The pair operations over ℚ behind add and scale: the sum and the
  // multiple by double-and-add with the size admission and budget polls.
  static std::expected<mumford::Pair, FunctionFieldError> pair_add(const mumford::Curve& c, const mumford::Pair& a,
                                                                   const mumford::Pair& b);
  static std::expected<mumford::Pair, FunctionFieldError> pair_multiple(const mumford::Curve& c, uint64_t n,
                                                                        const mumford::Pair& d);

 private:
  FunctionField field_;
  mumford::Pair pair_;
};

}  // namespace tessaryn::funcfield

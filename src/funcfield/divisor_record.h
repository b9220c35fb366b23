// Places of degree one on a hyperelliptic curve y² = a(x) and divisors as
// formal sums of them with integer multiplicities: the record every part of
// the function-field code builds on.
//
// A place is the place at infinity or a finite point (x, y) with rational
// coordinates; it carries no curve. A divisor holds its terms in the
// canonical order of places (finite places by x, then y; infinity last) and
// the curve polynomial a(x) it lives on (empty when the divisor is a bare
// formal sum, as in the integrator). The operations here never fail: the
// curve checks (on-curve places, same curve) belong to the callers that
// build divisors on a curve (divisor.h).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn {

// The place at infinity, or a finite place (x, y).
struct Place {
  bool at_infinity = false;
  Rational x;
  Rational y;

  static Place finite(Rational x, Rational y) { return Place{false, std::move(x), std::move(y)}; }
  static Place infinity() { return Place{true, {}, {}}; }
  bool is_infinite() const { return at_infinity; }
  // At infinity, or y = 0 (no curve is consulted).
  bool is_ramified() const { return at_infinity || y.is_zero(); }
  // (x, y) ↦ (x, −y); infinity is fixed.
  Place involution() const { return at_infinity ? *this : Place{false, x, -y}; }
  // "∞" or "(1/2, -3)".
  std::string fmt() const;

  // Finite places by x, then y; the place at infinity after all of them.
  friend bool operator<(const Place& a, const Place& b) {
    if (a.at_infinity != b.at_infinity) return b.at_infinity;
    if (a.at_infinity) return false;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  }
  friend bool operator==(const Place& a, const Place& b) {
    if (a.at_infinity != b.at_infinity) return false;
    return a.at_infinity || (a.x == b.x && a.y == b.y);
  }
};

enum class DivisorOrder : unsigned char { Less, Equal, Greater, Incomparable };

struct Divisor {
  std::map<Place, Integer> terms;
  // a(x) of y² = a(x), constant term first; empty for a bare formal sum.
  std::vector<Rational> curve;

  // The same curve and the same places with the same multiplicities.
  static bool eq(const Divisor& a, const Divisor& b);
  // Place by place; divisors on different curves are incomparable.
  static DivisorOrder partial_cmp(const Divisor& a, const Divisor& b);

  // Adds m to the entry of p, removing it when it becomes zero.
  void add_term(const Place& p, const Integer& m);
  // The sum of all multiplicities, infinity included.
  Integer degree() const;
  bool is_zero() const { return terms.empty(); }
  bool is_effective() const;
  // The multiplicity of p, zero outside the support.
  Integer coefficient(const Place& p) const;
  std::vector<Place> support() const;
  std::vector<std::pair<Place, Integer>> term_list() const;
  Divisor involution() const;
  Divisor neg() const;
  // k·D (k = 0 gives the zero divisor on the same curve).
  Divisor scale(const Integer& k) const;
  // Place-by-place sum with the curve of *this; the caller checks that both
  // lie on one curve.
  Divisor plus(const Divisor& other) const;
  // "0", or the terms joined by " + ", "m·P" unless m = 1: "2·(0, 1) + -1·∞".
  std::string fmt() const;
};

}  // namespace tessaryn

// Divisors of the hyperelliptic function field as formal sums of places
// with integer multiplicities, and their equality.
#pragma once

#include <map>

#include "kernel/numbers.h"

namespace tessaryn {

// The place at infinity, or a finite place (x, y).
struct Place {
  bool at_infinity = false;
  Rational x;
  Rational y;
  // Finite places by x, then y; the place at infinity after all of them.
  friend bool operator<(const Place& a, const Place& b) {
    if (a.at_infinity != b.at_infinity) return b.at_infinity;
    if (a.at_infinity) return false;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  }
};

struct Divisor {
  std::map<Place, Integer> terms;
  // The same formal sum: the same places in the same order with the same
  // multiplicities.
  static bool eq(const Divisor& a, const Divisor& b);
};

}  // namespace tessaryn

/*
 * Compares two divisors by walking their sorted maps in step, which works because both maps keep
 * their places in the same order.
 */
#include "integrate/algebraic/curves/divisor.h"

namespace tessaryn {

bool Divisor::eq(const Divisor& a, const Divisor& b) {
  if (a.terms.size() != b.terms.size()) return false;
  if (a.terms.empty()) return true;
  for (auto i = a.terms.begin(), j = b.terms.begin(); i != a.terms.end(); ++i, ++j) {
    const Place &p = i->first, &r = j->first;
    if (p.at_infinity != r.at_infinity) return false;
    // Coordinates at infinity are ignored, as in the map's ordering.
    if (!p.at_infinity && (p.x != r.x || p.y != r.y)) return false;
    if (!(i->second == j->second)) return false;
  }
  return true;
}

}  // namespace tessaryn

/*
 * Estimates how many terms one node gives when multiplied out, from its kind and direct operands
 * alone. Only an integer power of a sum needs arithmetic, done by squaring with an overflow check
 * on each product.
 */
#include "simplify/term_count.h"

namespace tessaryn::rules {

namespace {

constexpr uint64_t kMaxCountedExponent = (uint64_t{1} << 32) - 1;

// a * b, or nothing on overflow.
bool checked_mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

}  // namespace

uint64_t saturating_pow(uint64_t m, uint64_t k) {
  uint64_t result = 1;
  uint64_t square = m;
  while (k != 0) {
    // For m = 3, k = 5 the result goes 3, 243 while the square goes 9, 81. An overflowing square
    // settles the answer, since the top bit of k is still to be multiplied in.
    if ((k & 1) != 0 && !checked_mul(result, square, result)) return kTermCountSaturated;
    k >>= 1;
    // The last square is not needed; computing it could overflow needlessly.
    if (k != 0 && !checked_mul(square, square, square)) return kTermCountSaturated;
  }
  return result;
}

uint64_t term_count_estimate(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Add) return n.args().size();
  if (n.kind() != Kind::Pow) return 1;
  const ExprData& base = pool.node(n.base());
  if (base.kind() != Kind::Add) return 1;
  const ExprData& e = pool.node(n.exp());
  if (e.kind() != Kind::Integer) return 1;
  const Integer& k = e.integer();
  if (k.sign() < 0 || !k.fits_u64() || k.to_u64() > kMaxCountedExponent) return 1;
  const uint64_t terms = base.args().size();
  const uint64_t power = k.to_u64();
  return power <= 1 ? terms : saturating_pow(terms, power);
}

}  // namespace tessaryn::rules

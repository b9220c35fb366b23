// Exact rational arithmetic in machine words while the values stay small,
// for the rules that sum and multiply the numeric parts of sums and
// products (constant folding, the collection of like terms).
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/pool.h"

namespace tessaryn::rules {

// A rational in lowest terms whose numerator and denominator (positive) lie
// below 2^62 in magnitude: sums and products of such numbers, the common
// case by far, are worked out in machine words. An operation whose result
// would leave that range reports false and leaves its operand as it was;
// the caller then goes on with GMP rationals from that exact value, so the
// value never depends on the path taken.
struct SmallRational {
  int64_t num = 0;
  int64_t den = 1;
};

inline constexpr int64_t kSmallLimit = int64_t{1} << 62;

inline bool in_small_range(int64_t v) { return v > -kSmallLimit && v < kSmallLimit; }

// gcd(|a|, |b|); the magnitudes are taken in unsigned words, so INT64_MIN
// (a sum of two products may land on it) is no overflow.
inline int64_t gcd64(int64_t a, int64_t b) {
  const auto magnitude = [](int64_t v) {
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  };
  uint64_t x = magnitude(a), y = magnitude(b);
  while (y != 0) {
    const uint64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<int64_t>(x);
}

inline std::optional<SmallRational> small_value(const Rational& q) {
  if (mpz_fits_slong_p(q.num_ptr()) == 0 || mpz_fits_slong_p(q.den_ptr()) == 0) return std::nullopt;
  const int64_t a = mpz_get_si(q.num_ptr()), b = mpz_get_si(q.den_ptr());
  if (!in_small_range(a) || !in_small_range(b)) return std::nullopt;
  return SmallRational{a, b};
}

inline std::optional<SmallRational> small_value(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) {
    int64_t v;
    if (!n.integer_word(v) || !in_small_range(v)) return std::nullopt;
    return SmallRational{v, 1};
  }
  return small_value(n.rational());
}

// r *= v (both in lowest terms): the cross-cancelled product is in lowest
// terms again.
inline bool small_mul(SmallRational& r, const SmallRational& v) {
  if (r.num == 0 || v.num == 0) {
    r = SmallRational{0, 1};
    return true;
  }
  const int64_t g1 = gcd64(r.num, v.den), g2 = gcd64(v.num, r.den);
  int64_t num = 0, den = 0;
  if (__builtin_mul_overflow(r.num / g1, v.num / g2, &num) || __builtin_mul_overflow(r.den / g2, v.den / g1, &den))
    return false;
  if (!in_small_range(num) || !in_small_range(den)) return false;
  r = SmallRational{num, den};
  return true;
}

// r += v (both in lowest terms).
inline bool small_add(SmallRational& r, const SmallRational& v) {
  const int64_t g = gcd64(r.den, v.den);
  const int64_t rd = r.den / g, vd = v.den / g;
  int64_t a = 0, b = 0, num = 0, den = 0;
  if (__builtin_mul_overflow(r.num, vd, &a) || __builtin_mul_overflow(v.num, rd, &b) ||
      __builtin_add_overflow(a, b, &num) || __builtin_mul_overflow(r.den, vd, &den))
    return false;
  if (num == 0) {
    r = SmallRational{0, 1};
    return true;
  }
  // Only a factor of g can be common to the sum and the new denominator.
  const int64_t h = gcd64(num, g);
  num /= h;
  den /= h;
  if (!in_small_range(num) || !in_small_range(den)) return false;
  r = SmallRational{num, den};
  return true;
}

inline ExprId small_node(ExprPool& pool, const SmallRational& q) {
  return q.den == 1 ? pool.integer_i64(q.num) : pool.rational_i64_pair(q.num, q.den);
}

// An exact rational accumulated by sums and products: machine words while
// every operand and partial result fits, a GMP rational from then on.
class CompactRational {
 public:
  explicit CompactRational(int64_t start = 0) : small_{start, 1} {}
  // From a GMP value (kept as it is when it does not fit).
  explicit CompactRational(const Rational& q) {
    if (std::optional<SmallRational> v = small_value(q)) small_ = *v;
    else big_.emplace(q);
  }
  void add(const CompactRational& o) {
    if (!o.big_) {
      if (!big_ && small_add(small_, o.small_)) return;
      if (!big_) big_.emplace(small_.num, small_.den);
      *big_ += Rational(o.small_.num, o.small_.den);
      return;
    }
    if (!big_) big_.emplace(small_.num, small_.den);
    *big_ += *o.big_;
  }
  void add_one() {
    if (!big_ && small_add(small_, SmallRational{1, 1})) return;
    if (!big_) big_.emplace(small_.num, small_.den);
    mpz_add(mpq_numref(big_->get()), mpq_numref(big_->get()), mpq_denref(big_->get()));
  }
  void add(const ExprPool& pool, ExprId number) {
    combine(pool, number, [](SmallRational& r, const SmallRational& v) { return small_add(r, v); },
            [](Rational& r, const Rational& v) { r += v; });
  }
  void mul(const ExprPool& pool, ExprId number) {
    combine(pool, number, [](SmallRational& r, const SmallRational& v) { return small_mul(r, v); },
            [](Rational& r, const Rational& v) { r *= v; });
  }
  void negate() {
    if (!big_) small_.num = -small_.num;
    else *big_ = -*big_;
  }
  bool is_zero() const { return !big_ ? small_.num == 0 : big_->is_zero(); }
  int sign() const { return !big_ ? (small_.num > 0) - (small_.num < 0) : big_->sign(); }
  bool is_one() const { return !big_ ? small_.num == 1 && small_.den == 1 : mpq_cmp_ui(big_->get(), 1, 1) == 0; }
  ExprId node(ExprPool& pool) const {
    return !big_ ? small_node(pool, small_) : pool.rational_from_mpq(big_->get());
  }
  Rational value() const { return !big_ ? Rational(small_.num, small_.den) : *big_; }

 private:
  template <class Small, class Big>
  void combine(const ExprPool& pool, ExprId number, Small small_op, Big big_op) {
    if (!big_) {
      if (std::optional<SmallRational> v = small_value(pool, number); v && small_op(small_, *v)) return;
      // Leaving the word range: the GMP value takes over from the exact
      // small value reached so far (small_op leaves it unchanged when it
      // fails).
      big_.emplace(small_.num, small_.den);
    }
    const ExprData& n = pool.node(number);
    big_op(*big_, n.kind() == Kind::Integer ? Rational(n.integer()) : n.rational());
  }

  SmallRational small_;
  std::optional<Rational> big_;  // set once the value left the word range
};

}  // namespace tessaryn::rules

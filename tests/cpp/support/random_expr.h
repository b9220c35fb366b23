// Random expressions for the tests that compare a faster path of the
// simplifier or the differentiator with its plain path: sums, products,
// powers and the elementary functions over a few symbols and small numbers,
// with the shapes the default rules act on (zeros, units, repeated terms and
// factors, negated sums, powers of I, square roots of squares, nested sums
// and products) and with shared subexpressions. The same seed builds the same
// expression, node for node, in any fresh pool.
#pragma once

#include <random>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::testing_support {

// The draws the random generators share: a pool, a seeded generator, the
// symbols x (real), y (complex) and z (positive), and small numbers.
class RandomDraws {
 protected:
  RandomDraws(ExprPool& pool, uint64_t seed) : p_(pool), rng_(seed) {
    syms_ = {p_.symbol("x", Domain::Real), p_.symbol("y", Domain::Complex), p_.symbol("z", Domain::Positive)};
  }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  // 0, 1, -1 and a rational each one time in `ways`, otherwise an Integer
  // in [-4, 4].
  ExprId number(int ways) {
    switch (pick(ways)) {
      case 0: return p_.integer_i32(0);
      case 1: return p_.integer_i32(1);
      case 2: return p_.integer_i32(-1);
      case 3: return p_.rational_i32(pick(7) - 3, pick(3) + 2);
      default: return p_.integer_i32(pick(9) - 4);
    }
  }

  ExprPool& p_;
  std::mt19937_64 rng_;
  std::vector<ExprId> syms_;
};

class RandomExpr : private RandomDraws {
 public:
  RandomExpr(ExprPool& pool, uint64_t seed) : RandomDraws(pool, seed) {}
  ExprId x() const { return syms_[0]; }
  const std::vector<ExprId>& symbols() const { return syms_; }

  ExprId expr(int depth) {
    ExprId e = build(depth);
    made_.push_back(e);
    return e;
  }

 private:
  ExprId number() { return RandomDraws::number(6); }
  ExprId leaf() {
    const int k = pick(10);
    if (k < 5) return syms_[pick(static_cast<int>(syms_.size()))];
    if (k < 8) return number();
    if (k == 8 && !made_.empty()) return made_[pick(static_cast<int>(made_.size()))];  // sharing
    return p_.imaginary_unit();
  }
  ExprId build(int depth) {
    if (depth <= 0) return leaf();
    static constexpr const char* kFuncs[] = {"sin", "cos", "exp", "log", "sqrt", "atan", "tan", "sinh"};
    ExprId r;
    switch (pick(12)) {
      case 0:
      case 1: {
        std::vector<ExprId> ops;
        const int n = 2 + pick(4);
        for (int i = 0; i < n; ++i) ops.push_back(build(depth - 1));
        if (pick(3) == 0) ops.push_back(ops[pick(n)]);  // a repeated term
        r = p_.add(std::move(ops));
        break;
      }
      case 2:
      case 3: {
        std::vector<ExprId> ops;
        const int n = 2 + pick(3);
        for (int i = 0; i < n; ++i) ops.push_back(build(depth - 1));
        if (pick(3) == 0) ops.push_back(ops[pick(n)]);  // a repeated factor
        r = p_.mul(std::move(ops));
        break;
      }
      case 4: r = p_.mul({number(), build(depth - 1)}); break;
      case 5: r = p_.pow(build(depth - 1), p_.integer_i32(pick(7) - 2)); break;
      case 6: r = p_.pow(build(depth - 1), p_.rational_i32(pick(2) == 0 ? 1 : -1, 2)); break;
      case 7: r = p_.mul({p_.integer_i32(-1), p_.add({build(depth - 1), build(depth - 1)})}); break;
      case 8: r = p_.func("sqrt", {p_.pow(build(depth - 1), p_.integer_i32(2 * (1 + pick(2))))}); break;
      case 9: r = p_.pow(p_.imaginary_unit(), p_.integer_i32(pick(7) - 3)); break;
      default: r = p_.func(kFuncs[pick(8)], {build(depth - 1)}); break;
    }
    if (pick(4) == 0) made_.push_back(r);
    return r;
  }

  std::vector<ExprId> made_;
};

}  // namespace tessaryn::testing_support

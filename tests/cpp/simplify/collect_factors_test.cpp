// collect_mul_factors against a model of the collection on random products
// of powers, with exponents from the small ones through the edge of the
// machine-word range to numbers far past it: the same result, and the
// same nodes made in the same order, whichever representation the rule
// keeps the exponents in.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "../support/same_run.h"
#include "kernel/numbers.h"
#include "simplify/rules.h"

namespace tessaryn::collect_factors_test {
namespace {

using testing_support::same_pools;

struct Factor {
  Integer exponent;
  ExprId base;
};

// The collection done by hand on the product's operands: (k, b) for an
// operand b^k with an Integer k, else (1, o); for commutative operands the
// exponents of each base summed in the order the bases first appear, for
// others the exponents of adjacent equal bases; zero sums dropped; each
// factor rebuilt as its base or base^sum. Nothing when no sum merged and
// none is zero, or the rebuilt product is the input.
std::optional<ExprId> model(ExprId node, ExprPool& pool) {
  const std::span<const ExprId> operands = pool.node(node).args();
  bool commutative = true;
  std::vector<Factor> pairs;
  for (ExprId o : operands) {
    if (!pool.is_commutative(o)) commutative = false;
    const ExprData& on = pool.node(o);
    if (on.kind() == Kind::Pow && pool.kind(on.exp()) == Kind::Integer)
      pairs.push_back(Factor{pool.node(on.exp()).integer(), on.base()});
    else
      pairs.push_back(Factor{Integer(1), o});
  }
  std::vector<Factor> sums;
  bool merged = false;
  for (const Factor& p : pairs) {
    Factor* into = nullptr;
    if (commutative) {
      for (Factor& s : sums) {
        if (s.base == p.base) into = &s;
      }
    } else if (!sums.empty() && sums.back().base == p.base) {
      into = &sums.back();
    }
    if (into != nullptr) {
      into->exponent += p.exponent;
      merged = true;
    } else {
      sums.push_back(p);
    }
  }
  bool some_zero = false;
  for (const Factor& s : sums) some_zero = some_zero || s.exponent.is_zero();
  if (!merged && !some_zero) return std::nullopt;
  std::vector<ExprId> out;
  for (const Factor& s : sums) {
    if (s.exponent.is_zero()) continue;
    if (s.exponent == 1) {
      out.push_back(s.base);
      continue;
    }
    const ExprId e = pool.integer(s.exponent);
    out.push_back(pool.pow(s.base, e));
  }
  ExprId r;
  if (out.empty()) r = pool.integer_i32(1);
  else if (out.size() == 1) r = out[0];
  else r = pool.mul(std::move(out));
  if (r == node) return std::nullopt;
  return r;
}

// A random exponent: small, at the edge of the machine-word range the rule
// may keep exponents in, or far past it.
Integer exponent(std::mt19937_64& rng) {
  const long edge = 1L << 31;
  switch (rng() % 8) {
    case 0: return Integer(static_cast<long>(rng() % 1025) - 512);
    case 1: return Integer(edge - static_cast<long>(rng() % 3));
    case 2: return Integer(-edge + static_cast<long>(rng() % 3));
    case 3: return Integer(edge + 1 + static_cast<long>(rng() % 2));
    case 4: return Integer(-(1L << 62) + static_cast<long>(rng() % 5));
    case 5: return Integer::pow2(70 + rng() % 3) * Integer(rng() % 2 == 0 ? 1 : -1);
    default: return Integer(static_cast<long>(rng() % 9) - 4);
  }
}

// A random product of 2 to 20 factors over a few bases, commutative or
// not, each a base or a base to a random exponent; some factors repeat or
// cancel an earlier one.
ExprId product(ExprPool& pool, std::mt19937_64& rng, bool commutative) {
  std::vector<ExprId> bases;
  const char* names[] = {"a", "b", "c", "d"};
  for (const char* name : names) {
    bases.push_back(commutative ? pool.symbol(name, Domain::Real)
                                : pool.intern(ExprData::symbol(name, Domain::Real, false)));
  }
  const int n = 2 + static_cast<int>(rng() % 19);
  std::vector<ExprId> ops;
  std::vector<Integer> used;
  for (int i = 0; i < n; ++i) {
    const ExprId b = bases[rng() % bases.size()];
    switch (rng() % 4) {
      case 0: ops.push_back(b); break;
      case 1:
        if (!used.empty()) {
          ops.push_back(pool.pow(b, pool.integer(-used[rng() % used.size()])));
          break;
        }
        [[fallthrough]];
      default: {
        Integer k = exponent(rng);
        used.push_back(k);
        ops.push_back(pool.pow(b, pool.integer(std::move(k))));
        break;
      }
    }
  }
  return pool.mul(std::move(ops));
}

TEST(CollectMulFactors, MatchesTheModelAcrossExponentSizes) {
  int collected = 0;
  for (uint64_t seed = 1; seed <= 600; ++seed) {
    const bool commutative = seed % 3 != 0;
    ExprPool a, b;
    std::mt19937_64 rng_a(seed), rng_b(seed);
    const ExprId pa = product(a, rng_a, commutative);
    const ExprId pb = product(b, rng_b, commutative);
    ASSERT_EQ(pa, pb);
    const RuleOutcome got = rules::collect_mul_factors().apply(pa, a);
    const std::optional<ExprId> want = model(pb, b);
    ASSERT_EQ(got.has_value(), want.has_value()) << "seed " << seed;
    if (got) {
      ++collected;
      ASSERT_EQ(got->steps.size(), 1u);
      EXPECT_EQ(got->steps[0].rule, "collect_mul_factors");
      EXPECT_EQ(got->steps[0].before, pa);
      EXPECT_EQ(got->steps[0].after, *want) << "seed " << seed;
      EXPECT_EQ(got->result, *want);
    }
    EXPECT_TRUE(same_pools(a, b)) << "seed " << seed;
  }
  // Most products have something to collect.
  EXPECT_GT(collected, 300);
}

}  // namespace
}  // namespace tessaryn::collect_factors_test

// The one-level term count and the memoised expansion estimate built on it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/panic.h"
#include "simplify/poly_expand.h"
#include "simplify/term_count.h"
#include "../support/pool_fixture.h"

namespace tessaryn::term_count_test {
namespace {

using rules::kTermCountSaturated;
using rules::saturating_pow;
using rules::term_count_estimate;

struct F : testing_support::PoolFixtureXY {
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId d = p.symbol("d", Domain::Real);
  ExprId big(uint64_t v) { return p.integer(Integer(v)); }
  ExprId ab() { return p.add({a, b}); }
  ExprId abc() { return p.add({a, b, c}); }
};

// Counts worked out by hand: n^k for a power of a sum of n terms.
TEST(TermCountEstimate, HandCountedNodes) {
  F f;
  const std::vector<std::pair<std::string, std::pair<std::function<ExprId(F&)>, uint64_t>>> cases = {
      {"a + b + c", {[](F& f) { return f.abc(); }, 3}},
      {"a + b + c + d + x", {[](F& f) { return f.p.add({f.a, f.b, f.c, f.d, f.x}); }, 5}},
      // A sum of a power of a sum counts its own operands only.
      {"(a + b)^2 + c", {[](F& f) { return f.p.add({f.p.pow(f.ab(), f.n(2)), f.c}); }, 2}},
      {"(a + b + c)^4", {[](F& f) { return f.p.pow(f.abc(), f.n(4)); }, 81}},
      {"(a + b)^2", {[](F& f) { return f.p.pow(f.ab(), f.n(2)); }, 4}},
      {"(a + b + c + d)^3", {[](F& f) { return f.p.pow(f.p.add({f.a, f.b, f.c, f.d}), f.n(3)); }, 64}},
      {"(a + b + c + d + x)^7", {[](F& f) { return f.p.pow(f.p.add({f.a, f.b, f.c, f.d, f.x}), f.n(7)); }, 78125}},
      // Exponents 0 and 1 count the base's operands.
      {"(a + b)^0 as stored", {[](F& f) { return f.p.pow(f.ab(), f.n(0)); }, 2}},
      {"(a + b + c)^1 as stored", {[](F& f) { return f.p.pow(f.abc(), f.n(1)); }, 3}},
      {"(a + b)^63", {[](F& f) { return f.p.pow(f.ab(), f.n(63)); }, uint64_t{1} << 63}},
      {"(a + b)^64 saturates", {[](F& f) { return f.p.pow(f.ab(), f.n(64)); }, kTermCountSaturated}},
      // 3^40 = 12157665459056928801 still fits, 3^41 does not.
      {"(a + b + c)^40", {[](F& f) { return f.p.pow(f.abc(), f.n(40)); }, 12157665459056928801ULL}},
      {"(a + b + c)^41 saturates", {[](F& f) { return f.p.pow(f.abc(), f.n(41)); }, kTermCountSaturated}},
      {"(a + b)^(2^32 - 1) saturates",
       {[](F& f) { return f.p.pow(f.ab(), f.big((uint64_t{1} << 32) - 1)); }, kTermCountSaturated}},
      // Outside the counted exponent range: 1, not the saturated count.
      {"(a + b)^(2^32)", {[](F& f) { return f.p.pow(f.ab(), f.big(uint64_t{1} << 32)); }, 1}},
      {"(a + b)^(2^64 - 1)", {[](F& f) { return f.p.pow(f.ab(), f.big(UINT64_MAX)); }, 1}},
      {"(a + b)^(10^30)",
       {[](F& f) { return f.p.pow(f.ab(), f.p.integer(*Integer::from_string("1000000000000000000000000000000"))); }, 1}},
      {"x^5", {[](F& f) { return f.p.pow(f.x, f.n(5)); }, 1}},
      {"(a + b)^(1/2)", {[](F& f) { return f.p.pow(f.ab(), f.p.rational_i32(1, 2)); }, 1}},
      {"(a + b)^(-2)", {[](F& f) { return f.p.pow(f.ab(), f.n(-2)); }, 1}},
      {"(a + b)^x", {[](F& f) { return f.p.pow(f.ab(), f.x); }, 1}},
      {"((a + b)^2)^3", {[](F& f) { return f.p.pow(f.p.pow(f.ab(), f.n(2)), f.n(3)); }, 1}},
      {"a * b", {[](F& f) { return f.p.mul({f.a, f.b}); }, 1}},
      {"(a + b) * (c + d)", {[](F& f) { return f.p.mul({f.ab(), f.p.add({f.c, f.d})}); }, 1}},
      {"sin(a + b)", {[](F& f) { return f.p.func("sin", {f.ab()}); }, 1}},
      {"x", {[](F& f) { return f.x; }, 1}},
      {"7", {[](F& f) { return f.n(7); }, 1}},
  };
  for (const auto& [what, c] : cases) {
    EXPECT_EQ(term_count_estimate(f.p, c.first(f)), c.second) << what;
  }
}

TEST(TermCountEstimate, AnIdThePoolNeverHandedOutIsABrokenInvariant) {
  F f;
  const auto unused = static_cast<ExprId>(f.p.len() + 10);
  try {
    (void)term_count_estimate(f.p, unused);
    ADD_FAILURE() << "no panic";
  } catch (const InternalFailure& e) {
    EXPECT_EQ(e.message(), "ExprPool: ExprId out of range");
  }
}

// Repeated squaring against a 128-bit product loop, around every overflow edge.
TEST(TermCountEstimate, SaturatingPowerAgreesWithWideArithmetic) {
  auto reference = [](uint64_t m, uint64_t k) {
    unsigned __int128 r = 1;
    for (uint64_t i = 0; i < k; ++i) {
      r *= m;
      if (r > UINT64_MAX) return kTermCountSaturated;
      if (m <= 1) break;
    }
    if (m == 0 && k > 0) return uint64_t{0};
    return static_cast<uint64_t>(r);
  };
  for (uint64_t m : {0ULL, 1ULL, 2ULL, 3ULL, 5ULL, 7ULL, 10ULL, 255ULL, 256ULL, 65535ULL, 65536ULL, 2642245ULL,
                     2642246ULL, 4294967295ULL, 4294967296ULL, 18446744073709551615ULL}) {
    for (uint64_t k = 0; k <= 70; ++k) EXPECT_EQ(saturating_pow(m, k), reference(m, k)) << m << "^" << k;
  }
  // Huge exponents: 0 and 1 stay put, anything larger saturates quickly.
  EXPECT_EQ(saturating_pow(0, 4294967295ULL), 0u);
  EXPECT_EQ(saturating_pow(1, 4294967295ULL), 1u);
  EXPECT_EQ(saturating_pow(2, 4294967295ULL), kTermCountSaturated);
  // The largest squares that still fit: (2^32 - 1)^2 and 2642245^3.
  EXPECT_EQ(saturating_pow(4294967295ULL, 2), 18446744065119617025ULL);
  EXPECT_EQ(saturating_pow(2642245ULL, 3), 18446724184312856125ULL);
}

// The memoised estimate takes the term counts of a product's factors and of
// powers: d(0) = a + b, d(i+1) = d(i) x + d(i) y gives 2 (2 + e(i)), so
// e(i) = 4 (2^i - 1). The DAG is deep and its tree exponentially large, so
// this needs both an explicit stack and the memo.
TEST(TermCountEstimate, ExpansionEstimateOverADeepSharedDag) {
  F f;
  std::vector<ExprId> d{f.ab()};
  constexpr int kLevels = 100000;
  for (int i = 0; i < kLevels; ++i) d.push_back(f.p.add({f.p.mul({d.back(), f.x}), f.p.mul({d.back(), f.y})}));
  poly_expand::EstimateCache cache;
  for (int i : {1, 2, 3, 10, 40, 62}) {
    EXPECT_EQ(poly_expand::expansion_estimate(d[i], f.p, cache), 4 * ((uint64_t{1} << i) - 1)) << i;
  }
  EXPECT_EQ(poly_expand::expansion_estimate(d[63], f.p, cache), kTermCountSaturated);
  poly_expand::EstimateCache fresh;
  EXPECT_EQ(poly_expand::expansion_estimate(d[kLevels], f.p, fresh), kTermCountSaturated);
  // Each distinct node is estimated once: the cache holds the DAG, not the tree.
  EXPECT_LE(fresh.size(), static_cast<std::size_t>(3 * kLevels + 8));

  // A power in a product: (a + b + c)^4 * (x + y) multiplies out to 81 * 2
  // terms; (a + b + c)^4 itself counts 81 at its own level.
  const ExprId pw = f.p.pow(f.abc(), f.n(4));
  const ExprId prod = f.p.mul({pw, f.p.add({f.x, f.y})});
  poly_expand::EstimateCache c2;
  EXPECT_EQ(poly_expand::expansion_estimate(prod, f.p, c2), 162u + 81u);
  // A power outside the counted range is not admitted for expansion.
  const ExprId huge = f.p.pow(f.ab(), f.big(uint64_t{1} << 32));
  EXPECT_EQ(poly_expand::expansion_estimate(huge, f.p, c2), 0u);
}

}  // namespace
}  // namespace tessaryn::term_count_test

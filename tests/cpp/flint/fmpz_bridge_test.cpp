// The fmpz owners: ScopedFmpz keeps its value through moves (the source
// left 0), FmpzVec copies its entries deeply and takes or drops them as
// asked, and ScopedFmpzFactor holds exactly the prime powers it is given,
// in their order, with their product and totient.
#include <gtest/gtest.h>

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "flint/fmpz_bridge.h"

namespace tessaryn::flint::fmpz_bridge_test {
namespace {

Integer power(const Integer& p, uint64_t e) {
  Integer r(1);
  for (uint64_t i = 0; i < e; ++i) r *= p;
  return r;
}

TEST(ScopedFmpz, MovesKeepTheValueAndLeaveTheSourceZero) {
  const Integer big = Integer::pow2(100) + Integer(7);
  ScopedFmpz a(big);
  ScopedFmpz b(std::move(a));
  EXPECT_EQ(integer_from_fmpz(b.get()), big);
  EXPECT_TRUE(fmpz_is_zero(a.get()));

  ScopedFmpz c(-5);
  c = std::move(b);
  EXPECT_EQ(integer_from_fmpz(c.get()), big);

  // Moved-from objects stay usable.
  fmpz_set_si(a.get(), 12);
  EXPECT_EQ(integer_from_fmpz(a.get()), Integer(12));
}

TEST(FmpzVec, CopiesAreDeepAndTakesLeaveTheSourceZero) {
  const Integer big = Integer::pow2(130) - Integer(3);
  FmpzVec v(2);
  EXPECT_TRUE(fmpz_is_zero(v[0]) && fmpz_is_zero(v[1]));
  fmpz_set_si(v[1], -9);
  ScopedFmpz x(big);
  v.push_copy(x.get());
  EXPECT_EQ(integer_from_fmpz(x.get()), big);
  v.push_take(x.get());
  EXPECT_TRUE(fmpz_is_zero(x.get()));
  ASSERT_EQ(v.size(), 4u);

  FmpzVec w = v;
  fmpz_add_ui(v[2], v[2], 1);  // a big entry: its own limbs
  fmpz_zero(v[1]);
  EXPECT_EQ(integer_from_fmpz(w[1]), Integer(-9));
  EXPECT_EQ(integer_from_fmpz(w[2]), big);
  EXPECT_EQ(integer_from_fmpz(w[3]), big);
  EXPECT_EQ(integer_from_fmpz(v[2]), big + Integer(1));

  w.truncate(2);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(integer_from_fmpz(w[1]), Integer(-9));
  FmpzVec moved = std::move(w);
  EXPECT_EQ(moved.size(), 2u);
  v = moved;
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(integer_from_fmpz(v[1]), Integer(-9));
}

TEST(ScopedFmpzFactor, HoldsThePowersInOrderWithTheirProductAndTotient) {
  // 2^89 - 1 is prime (a Mersenne prime), so its power is a factorisation
  // with an entry beyond one word.
  const Integer m89 = Integer::pow2(89) - Integer(1);
  struct Case {
    std::string name;
    std::vector<std::pair<Integer, uint64_t>> powers;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"600", {{Integer(2), 3}, {Integer(3), 1}, {Integer(5), 2}}},
      {"7 * M89^2", {{Integer(7), 1}, {m89, 2}}},
      {"2^64", {{Integer(2), 64}}},
  };
  for (const Case& c : cases) {
    ScopedFmpzFactor f(c.powers);
    const fmpz_factor_struct* s = f.get();
    EXPECT_EQ(s->sign, 1) << c.name;
    ASSERT_EQ(static_cast<std::size_t>(s->num), c.powers.size()) << c.name;
    Integer product(1), phi(1);
    for (std::size_t i = 0; i < c.powers.size(); ++i) {
      const auto& [p, e] = c.powers[i];
      EXPECT_EQ(integer_from_fmpz(s->p + i), p) << c.name << " prime " << i;
      EXPECT_EQ(s->exp[i], e) << c.name << " exponent " << i;
      product *= power(p, e);
      phi *= power(p, e - 1) * (p - Integer(1));
    }
    ScopedFmpz expanded, totient;
    fmpz_factor_expand(expanded.get(), f.get());
    fmpz_factor_euler_phi(totient.get(), f.get());
    EXPECT_EQ(integer_from_fmpz(expanded.get()), product) << c.name;
    EXPECT_EQ(integer_from_fmpz(totient.get()), phi) << c.name;
  }
}

}  // namespace
}  // namespace tessaryn::flint::fmpz_bridge_test

// The Pauli and orthogonal Clifford rules: every rewrite checked against
// explicit 2x2 Pauli matrices and against the multiplication table of the
// Clifford algebra Cl(2, 0); what the rules leave alone; whole runs of the
// two simplifiers on random products and sums.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <map>
#include <random>
#include <string>

#include "../support/budget_stops.h"
#include "kernel/display.h"
#include "simplify/pauli_clifford.h"

namespace tessaryn::pauli_clifford_test {
namespace {

using testing_support::unstopped;

using C = std::complex<double>;
using M = std::array<C, 4>;  // row-major 2x2

// Entry (r, c) sits at index 2r + c, and the operands are not interchangeable. For example kSx
// times kSy gives {i, 0, 0, -i}, which is i times kSz, while the swapped order gives the negative.
M mat_mul(const M& a, const M& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}
M scalar(C c) { return {c, 0, 0, c}; }
M mat_add(const M& a, const M& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
// The largest modulus among the four entrywise differences, so one bound limits every entry at
// once.
double distance(const M& a, const M& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

const M kSx = {0, 1, 1, 0};
const M kSy = {0, C(0, -1), C(0, 1), 0};
const M kSz = {1, 0, 0, -1};

// The matrix of an expression: generators by name (non-commutative symbols
// sx, sy, sz; or cliff_e1, cliff_e2 represented faithfully by sx and sz,
// which square to 1 and anticommute), ImagUnit as i, other symbols by
// `scalars`, products in stored order.
M matrix_of(const ExprPool& p, ExprId id, const std::map<std::string, C>& scalars) {
  const ExprData& n = p.node(id);
  switch (n.kind()) {
    case Kind::Symbol: {
      const std::string name(n.name());
      // The name counts as a generator only on a non-commutative symbol. A commutative symbol
      // called sx falls through to the scalar lookup below.
      if (!n.symbol_commutative()) {
        if (name == "sx" || name == "cliff_e1") return kSx;
        if (name == "sy") return kSy;
        if (name == "sz" || name == "cliff_e2") return kSz;
      }
      if (name == "ImagUnit") return scalar(C(0, 1));
      // `at` throws for a name missing from the map, so a caller passing an empty map also asserts
      // that no free scalar turns up in the expression.
      return scalar(scalars.at(name));
    }
    case Kind::Integer: return scalar(static_cast<double>(n.integer().to_i64()));
    case Kind::Add: {
      M s = scalar(0);
      for (ExprId a : n.args()) s = mat_add(s, matrix_of(p, a, scalars));
      return s;
    }
    case Kind::Mul: {
      M s = scalar(1);
      // Starting from the identity and multiplying on the right keeps the stored factor order,
      // which decides the sign for anticommuting generators.
      for (ExprId a : n.args()) s = mat_mul(s, matrix_of(p, a, scalars));
      return s;
    }
    // Powers need a case because the simplifiers turn a repeated generator into one, such as sx
    // squared. Only non-negative integer exponents are expected, and exponent 0 yields the
    // identity.
    case Kind::Pow: {
      const ExprData& e = p.node(n.exp());
      // EXPECT rather than ASSERT, since the fatal gtest macros return without a value and so
      // cannot be used in a function that returns a matrix.
      EXPECT_EQ(e.kind(), Kind::Integer);
      const int64_t k = e.integer().to_i64();
      EXPECT_GE(k, 0);
      const M b = matrix_of(p, n.base(), scalars);
      M s = scalar(1);
      for (int64_t i = 0; i < k; ++i) s = mat_mul(s, b);
      return s;
    }
    default:
      // Records the failure and returns a zero matrix, so the surrounding recursion can finish and
      // the test still reports the offending expression.
      ADD_FAILURE() << "no matrix for " << to_plain_string(p, id);
      return scalar(0);
  }
}

// One pool with the five generators interned in it. The pool must stay the first member, because
// members are initialized in declaration order and the initializers below use it. The `false`
// argument makes each symbol non-commutative.
struct Gens {
  ExprPool p;
  ExprId sx = p.intern(ExprData::symbol("sx", Domain::Complex, false));
  ExprId sy = p.intern(ExprData::symbol("sy", Domain::Complex, false));
  ExprId sz = p.intern(ExprData::symbol("sz", Domain::Complex, false));
  ExprId e1 = p.intern(ExprData::symbol("cliff_e1", Domain::Complex, false));
  ExprId e2 = p.intern(ExprData::symbol("cliff_e2", Domain::Complex, false));
  ExprId pair(ExprId a, ExprId b) { return p.mul({a, b}); }
};

TEST(PauliAlgebra, EveryProductAgreesWithTheMatrices) {
  Gens g;
  const ExprId s[3] = {g.sx, g.sy, g.sz};
  const M m[3] = {kSx, kSy, kSz};
  const ExprId imag = g.p.intern(ExprData::symbol("ImagUnit", Domain::Complex, true));
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const ExprId in = g.pair(s[a], s[b]);
      auto r = rulesets::pauli_algebra().apply(in, g.p);
      ASSERT_TRUE(r) << to_plain_string(g.p, in);
      ASSERT_EQ(r->steps.size(), 1u);
      EXPECT_EQ(r->steps[0].rule, "pauli_algebra");
      EXPECT_EQ(r->steps[0].before, in);
      EXPECT_EQ(r->steps[0].after, r->result);
      // The tolerance can be this tight because the generator matrices hold only 0, 1, -1, i and
      // -i, whose products are exact in doubles.
      EXPECT_LT(distance(matrix_of(g.p, r->result, {}), mat_mul(m[a], m[b])), 1e-15)
          << to_plain_string(g.p, in) << " -> " << to_plain_string(g.p, r->result);
      // The shapes of the table: 1, or [ImagUnit, s_c], or [-1, ImagUnit, s_c].
      const ExprData& out = g.p.node(r->result);
      if (a == b) {
        EXPECT_EQ(r->result, g.p.integer_i32(1));
      } else {
        ASSERT_EQ(out.kind(), Kind::Mul);
        const auto f = out.args();
        // True when b follows a in the cycle sx, sy, sz, sx. For a = 2, b = 0 the value is (0 - 2
        // + 3) % 3 = 1, so sz sx is cyclic; for a = 1, b = 0 it is 2, so sy sx carries the extra
        // -1.
        const bool cyclic = (b - a + 3) % 3 == 1;
        ASSERT_EQ(f.size(), cyclic ? 2u : 3u);
        if (!cyclic) {
          EXPECT_EQ(f[0], g.p.integer_i32(-1));
        }
        // Counting from the end finds the imaginary unit in both the two-factor and the
        // three-factor shape.
        EXPECT_EQ(f[f.size() - 2], imag);
        // The indices 0, 1, 2 sum to 3, so 3 - a - b is the generator not used in the product: sx
        // sy (0 and 1) leaves index 2, sz.
        EXPECT_EQ(f.back(), s[3 - a - b]);
      }
    }
  }
  EXPECT_EQ(rulesets::pauli_algebra().kind_mask(), KIND_ANY);
  ASSERT_EQ(rulesets::pauli_rules().size(), 1u);
  EXPECT_EQ(rulesets::pauli_rules()[0], &rulesets::pauli_algebra());
}

TEST(CliffordOrthogonal, ProductsFollowTheMultiplicationTable) {
  Gens g;
  // Cl(2,0): blades 1, e1, e2, e12 as bit masks; e_i e_i = 1 and
  // e_i e_j = -e_j e_i. The sign of a product of blades a·b is (-1)^(number
  // of swaps bringing the generators into increasing order).
  auto blade_product = [](int a, int b) {
    // Each generator of b has to move left past the generators of a with a higher index. For a = 2
    // (e2) and b = 1 (e1) there is one such pass, so the result is blade 3 with sign -1.
    int swaps = 0;
    for (int i = 0; i < 2; ++i) {
      if (b & (1 << i)) {
        for (int j = i + 1; j < 2; ++j) swaps += (a >> j) & 1;
      }
    }
    // The exclusive or drops a generator present in both blades, which is right because each
    // squares to 1: e1 e1 gives 1 ^ 1 = 0, the scalar blade.
    return std::pair<int, int>{a ^ b, swaps % 2 ? -1 : 1};
  };
  // A product of generator symbols (and numbers) as (blade, sign) by the
  // table, read in stored order.
  auto as_blade = [&](ExprId id) {
    const ExprData& n = g.p.node(id);
    std::vector<ExprId> f;
    if (n.kind() == Kind::Mul) f.assign(n.args().begin(), n.args().end());
    else f.push_back(id);
    int blade = 0, sign = 1;
    for (ExprId x : f) {
      if (x == g.e1 || x == g.e2) {
        auto [b, s] = blade_product(blade, x == g.e1 ? 1 : 2);
        blade = b;
        sign *= s;
      } else {
        const ExprData& k = g.p.node(x);
        EXPECT_EQ(k.kind(), Kind::Integer);
        // Integer factors go into the sign. The factors -1, e2, e1 give -1, then blade 2, then
        // blade 3 with another -1, ending at (3, 1), the same pair as e1 e2.
        sign *= static_cast<int>(k.integer().to_i64());
      }
    }
    return std::pair<int, int>{blade, sign};
  };
  const ExprId e[2] = {g.e1, g.e2};
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const ExprId in = g.pair(e[a], e[b]);
      auto r = rulesets::clifford_orthogonal().apply(in, g.p);
      if (a == 1 && b == 0) {  // e2 e1 is the normal form
        EXPECT_FALSE(r);
        continue;
      }
      ASSERT_TRUE(r) << to_plain_string(g.p, in);
      EXPECT_EQ(r->steps.size(), 1u);
      EXPECT_EQ(r->steps[0].rule, "clifford_orthogonal");
      EXPECT_EQ(as_blade(r->result), as_blade(in)) << to_plain_string(g.p, r->result);
      EXPECT_LT(distance(matrix_of(g.p, r->result, {}), matrix_of(g.p, in, {})), 1e-15);
    }
  }
  // Pins the exact form, not just the value. The dereference relies on the loop above, whose fatal
  // assertion ends the test if this product was not rewritten.
  EXPECT_EQ(rulesets::clifford_orthogonal().apply(g.pair(g.e1, g.e2), g.p)->result,
            g.p.mul({g.p.integer_i32(-1), g.e2, g.e1}));
  ASSERT_EQ(rulesets::clifford_orthogonal_rules().size(), 1u);
}

TEST(PauliClifford, WhatTheRulesLeaveAlone) {
  Gens g;
  ExprPool& p = g.p;
  // These share their names with the generators but are commutative, so they show that a rule
  // matching on the name alone would be wrong.
  const ExprId csx = p.symbol("sx", Domain::Complex), csy = p.symbol("sy", Domain::Complex);
  const ExprId sw = p.intern(ExprData::symbol("sw", Domain::Complex, false));
  const ExprId ce1 = p.symbol("cliff_e1", Domain::Complex), ce2 = p.symbol("cliff_e2", Domain::Complex);
  const ExprId cliff_e3 = p.intern(ExprData::symbol("cliff_e3", Domain::Complex, false));
  const ExprId pauli_declines[] = {
      p.mul({csx, csy}),                     // commutative symbols
      p.mul({g.sx, g.sy, g.sz}),             // three factors
      p.mul({p.integer_i32(2), g.sx, g.sy}),  // a number and two generators
      p.mul({sw, g.sx}),                     // another two-letter name
      p.mul({g.e1, g.e2}),                   // other generators
      p.add({g.sx, g.sy}),
      g.sx,
  };
  for (ExprId in : pauli_declines) {
    EXPECT_FALSE(rulesets::pauli_algebra().apply(in, p)) << to_plain_string(p, in);
  }
  const ExprId clifford_declines[] = {
      p.mul({ce1, ce2}), p.mul({g.e2, g.e1}), p.mul({g.e1, g.e2, g.e1}), p.mul({g.e1, cliff_e3}),
      p.mul({g.sx, g.sy}),
  };
  for (ExprId in : clifford_declines) {
    EXPECT_FALSE(rulesets::clifford_orthogonal().apply(in, p)) << to_plain_string(p, in);
  }
  // The Pauli rule interns its symbols as soon as the guard passes, even
  // when it declines.
  ExprPool q;
  // A fresh pool is needed because the other one already holds the sx, sy and sz symbols, and
  // interning them again would not change its size. The two names are non-commutative and two
  // letters long, which gets them past the guard though neither is a Pauli symbol.
  const ExprId a = q.intern(ExprData::symbol("ab", Domain::Real, false));
  const ExprId b = q.intern(ExprData::symbol("cd", Domain::Real, false));
  // Taken after the two symbols are interned but before the product is built, so the product
  // counts towards the growth.
  const std::size_t before = q.len();
  EXPECT_FALSE(rulesets::pauli_algebra().apply(q.mul({a, b}), q));
  EXPECT_EQ(q.len(), before + 6);  // the product, ImagUnit, -1, sx, sy, sz
}

TEST(PauliClifford, SimplifiersPreserveTheAlgebraValue) {
  Gens g;
  ExprPool& p = g.p;
  const ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
  {
    const Derived r = unstopped(rulesets::simplify_pauli_or_stop(g.pair(g.sx, g.sy), p));
    EXPECT_EQ(r.value, p.mul({p.intern(ExprData::symbol("ImagUnit", Domain::Complex, true)), g.sz}));
    // Applied directly, the rule turns sx sx into 1, but the whole run ends at the power instead.
    // The Clifford run does the same with e1 e1.
    EXPECT_EQ(unstopped(rulesets::simplify_pauli_or_stop(g.pair(g.sx, g.sx), p)).value, p.pow(g.sx, p.integer_i32(2)));
    EXPECT_EQ(unstopped(rulesets::simplify_clifford_orthogonal_or_stop(g.pair(g.e1, g.e1), p)).value,
              p.pow(g.e1, p.integer_i32(2)));
  }
  // The fixed seed and the plain remainder in `pick` make the same expressions on every platform,
  // which the standard distributions would not guarantee.
  std::mt19937_64 rng(31);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  const std::map<std::string, C> scalars = {{"a", 0.7}, {"b", -1.3}};
  // Counts real rule applications, so the value check cannot pass merely because nothing was ever
  // rewritten.
  int rewrites = 0;
  for (int round = 0; round < 200; ++round) {
    const bool pauli = round % 2 == 0;
    std::vector<ExprId> gens = pauli ? std::vector<ExprId>{g.sx, g.sy, g.sz} : std::vector<ExprId>{g.e1, g.e2};
    std::vector<ExprId> terms;
    const int nt = 1 + pick(5);
    for (int t = 0; t < nt; ++t) {
      const ExprId u = gens[pick(static_cast<int>(gens.size()))], v = gens[pick(static_cast<int>(gens.size()))];
      switch (pick(5)) {
        case 0: terms.push_back(g.pair(u, v)); break;
        case 1: terms.push_back(p.mul({a, g.pair(u, v)})); break;  // a·u·v: three factors
        case 2: terms.push_back(u); break;
        // The commutator u v - v u: zero when both picks are the same generator, otherwise a case
        // where both orders meet in one sum, such as sx sy - sy sx = 2i sz.
        case 3: terms.push_back(p.add({g.pair(u, v), p.mul({p.integer_i32(-1), g.pair(v, u)})})); break;
        // A term without generators, which stands for a multiple of the identity: with b = -1.3 it
        // is -2.6 on the diagonal.
        default: terms.push_back(p.mul({b, p.integer_i32(2)})); break;
      }
    }
    const ExprId in = terms.size() == 1 ? terms[0] : p.add(terms);
    const Derived r = unstopped(pauli ? rulesets::simplify_pauli_or_stop(in, p)
                                     : rulesets::simplify_clifford_orthogonal_or_stop(in, p));
    for (const RewriteStep& s : r.log.steps) rewrites += s.rule == (pauli ? "pauli_algebra" : "clifford_orthogonal");
    // Looser than the bound for single products, because 0.7 and -1.3 are not exact in binary and
    // the rewritten sum may add its terms in another order.
    EXPECT_LT(distance(matrix_of(p, r.value, scalars), matrix_of(p, in, scalars)), 1e-12)
        << to_plain_string(p, in) << " -> " << to_plain_string(p, r.value);
  }
  EXPECT_GT(rewrites, 50);
}

// Both runs answer the stop under every way of stopping them (the refusal
// also left pending), and their products when nothing stops them.
TEST(PauliClifford, SimplifiersAnswerTheStop) {
  Gens g;
  ExprPool& p = g.p;
  const ExprId sx_sy = g.pair(g.sx, g.sy), e1_e2 = g.pair(g.e1, g.e2);
  // Each entry returns the error when its run was stopped and nullopt when it finished, checking
  // the product only in the second case. All calls share one pool, so the expected expressions
  // intern to the same ids however often an entry is run.
  const testing_support::FailingCalls<budget::BudgetError> calls{
      {"simplify_pauli_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const std::expected<Derived, budget::BudgetError> r = rulesets::simplify_pauli_or_stop(sx_sy, p);
         if (!r) return r.error();
         EXPECT_EQ(r->value, p.mul({p.intern(ExprData::symbol("ImagUnit", Domain::Complex, true)), g.sz}));
         return std::nullopt;
       }},
      {"simplify_clifford_orthogonal_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const std::expected<Derived, budget::BudgetError> r =
             rulesets::simplify_clifford_orthogonal_or_stop(e1_e2, p);
         if (!r) return r.error();
         EXPECT_EQ(r->value, p.mul({p.integer_i32(-1), g.e2, g.e1}));
         return std::nullopt;
       }}};
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::pauli_clifford_test

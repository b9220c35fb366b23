// Canonical constructors, builders and queries.
#include <gtest/gtest.h>

#include <random>

#include "base/panic.h"
#include "kernel/id_sort.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::constructors_test {
namespace {

struct Fixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
};

using Constructors = Fixture;

TEST_F(Constructors, SumsAreFlattenedAndSorted) {
  EXPECT_EQ(p.add({}), p.integer_i32(0));
  EXPECT_EQ(p.mul({}), p.integer_i32(1));
  EXPECT_EQ(p.add({x}), x);
  EXPECT_EQ(p.add({y, x}), p.add({x, y}));
  ExprId xx = p.add({x, x});
  EXPECT_EQ(p.node(xx).args().size(), 2u);
  EXPECT_EQ(p.add({x, p.add({y, z})}), p.add({x, y, z}));
  EXPECT_EQ(p.add({p.add({z, y}), p.add({x, p.add({y, x})})}), p.add({x, x, y, y, z}));
  // No folding.
  ExprId two_three = p.add({p.integer_i32(2), p.integer_i32(3)});
  EXPECT_EQ(p.kind(two_three), Kind::Add);
  EXPECT_EQ(p.kind(p.pow(x, p.integer_i32(1))), Kind::Pow);
  // A product is not spliced into a sum and vice versa.
  ExprId prod = p.mul({x, y});
  ExprId s = p.add({prod, z});
  EXPECT_EQ(p.node(s).args().size(), 2u);
}

TEST_F(Constructors, NonCommutativeProductsKeepOrder) {
  ExprId B = p.intern(ExprData::symbol("B", Domain::Complex, false));
  ExprId A = p.intern(ExprData::symbol("A", Domain::Complex, false));
  ExprId ab = p.mul({A, B});
  ExprId ba = p.mul({B, A});
  EXPECT_NE(ab, ba);
  EXPECT_EQ(p.node(ab).args()[0], A);
  // Commutative factors are sorted.
  EXPECT_EQ(p.mul({y, x}), p.mul({x, y}));
  // Nested products are spliced in order.
  EXPECT_EQ(p.mul({A, p.mul({B, A})}), p.intern(ExprData::mul({A, B, A})));
}

TEST_F(Constructors, FlatteningHasNoSizeLimit) {
  // Two equal sums built differently must be one node, however large.
  std::vector<ExprId> leaves;
  for (int i = 0; i < 140000; ++i) leaves.push_back(p.integer_i32(i));
  std::vector<ExprId> half1(leaves.begin(), leaves.begin() + 70000);
  std::vector<ExprId> half2(leaves.begin() + 70000, leaves.end());
  ExprId a = p.add({p.add(half1), p.add(half2)});
  ExprId b = p.add(leaves);
  EXPECT_EQ(a, b);
  EXPECT_EQ(p.node(a).args().size(), 140000u);
}

// A sum or product interned as given may hold nodes of its own kind nested
// to any depth: the constructors splice them all, left to right and depth
// first, also when the nested node comes after operands spliced already.
TEST_F(Constructors, DeepNestingIsSplicedInOrder) {
  ExprId B = p.intern(ExprData::symbol("B", Domain::Complex, false));
  ExprId A = p.intern(ExprData::symbol("A", Domain::Complex, false));
  ExprId inner = p.intern(ExprData::mul({B, A}));
  ExprId middle = p.intern(ExprData::mul({A, inner, B}));   // A (B A) B
  ExprId shallow = p.intern(ExprData::mul({B, B}));
  EXPECT_EQ(p.mul({shallow, middle, A}), p.intern(ExprData::mul({B, B, A, B, A, B, A})));
  ExprId s_inner = p.intern(ExprData::add({z, y}));
  ExprId s_middle = p.intern(ExprData::add({x, s_inner}));
  EXPECT_EQ(p.add({p.add({y, z}), s_middle, x}), p.add({x, x, y, y, z, z}));
  EXPECT_EQ(p.node(p.add({s_middle, s_middle})).args().size(), 6u);
}

// The id sort of the constructors against std::sort, on lists of every
// length class (insertion sort, comparison sort, radix sort), with repeated
// ids and with ids that share all but their low bytes.
// A list summarised in parts and joined builds the node add() or mul()
// builds from it, with the same facts; a summary of another list is refused.
TEST(OperandSummaries, BuildTheNodesOfTheConstructors) {
  struct Case {
    const char* what;
    Kind kind;
    std::vector<int> picks;  // indices into the leaves below
  };
  // Leaves: x, y (Positive), ∞, A and B (not commutative), x*y, x+y, (x*y)^2.
  const std::vector<Case> cases = {
      {"sorted flat sum", Kind::Add, {0, 1, 2, 5, 7}},
      {"unsorted sum", Kind::Add, {7, 0, 5, 1}},
      {"sum with a nested sum", Kind::Add, {0, 6, 7}},
      {"sorted product", Kind::Mul, {0, 1, 7}},
      {"unsorted product", Kind::Mul, {7, 1, 0}},
      {"product with a nested product", Kind::Mul, {5, 2}},
      {"non-commuting factors out of order", Kind::Mul, {4, 3, 0}},
      {"one operand", Kind::Add, {7}},
      {"no operand", Kind::Mul, {}},
  };
  for (const Case& c : cases) {
    // Two pools built alike: one node made through the summary, the other
    // through the constructor, so that each is new in its pool.
    ExprPool a, b;
    auto leaves = [](ExprPool& p) {
      const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Positive);
      const ExprId A = p.intern(ExprData::symbol("A", Domain::Complex, false));
      const ExprId B = p.intern(ExprData::symbol("B", Domain::Complex, false));
      const ExprId xy = p.mul({x, y});
      return std::vector<ExprId>{x, y, p.infinity(), A, B, xy, p.add({x, y}), p.pow(xy, p.integer_i32(2))};
    };
    const std::vector<ExprId> la = leaves(a), lb = leaves(b);
    ASSERT_EQ(la, lb);
    std::vector<ExprId> ids;
    for (int i : c.picks) ids.push_back(la[static_cast<std::size_t>(i)]);
    const ExprPool::OperandSummary whole = a.summarize_operands(ids, c.kind);
    // Every split point gives the whole list's summary.
    for (std::size_t cut = 0; cut <= ids.size(); ++cut) {
      const std::span<const ExprId> all(ids);
      const ExprPool::OperandSummary joined = ExprPool::join_summaries(
          a.summarize_operands(all.subspan(0, cut), c.kind), a.summarize_operands(all.subspan(cut), c.kind));
      EXPECT_EQ(joined.count, whole.count) << c.what;
      EXPECT_EQ(joined.sorted, whole.sorted) << c.what << " cut " << cut;
      EXPECT_EQ(joined.nested, whole.nested) << c.what;
      EXPECT_EQ(joined.commutative, whole.commutative) << c.what;
      EXPECT_EQ(joined.max_depth, whole.max_depth) << c.what;
      EXPECT_EQ(joined.max_id, whole.max_id) << c.what;
      EXPECT_EQ(joined.mentions_nonfinite, whole.mentions_nonfinite) << c.what;
      EXPECT_EQ(joined.mentions_nonzero_symbol, whole.mentions_nonzero_symbol) << c.what;
    }
    const ExprId made = a.sum_or_product(ids, whole);
    const ExprId expected = c.kind == Kind::Add ? b.add(ids) : b.mul(ids);
    EXPECT_EQ(made, expected) << c.what;
    EXPECT_EQ(a.node(made), b.node(expected)) << c.what;
    const PoolEntry &ea = a.entry(made), &eb = b.entry(expected);
    EXPECT_EQ(ea.depth(), eb.depth()) << c.what;
    EXPECT_EQ(ea.commutative(), eb.commutative()) << c.what;
    EXPECT_EQ(ea.mentions_nonzero_symbol(), eb.mentions_nonzero_symbol()) << c.what;
    EXPECT_EQ(ea.mentions_nonfinite(), eb.mentions_nonfinite()) << c.what;
    // Made once: the constructor finds it.
    EXPECT_EQ(c.kind == Kind::Add ? a.add(ids) : a.mul(ids), made) << c.what;
  }
}

TEST(OperandSummaries, ASummaryOfAnotherListIsRefused) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
  const std::vector<ExprId> xy{x, y}, xz{x, z}, xyz{x, y, z};
  EXPECT_THROW(p.sum_or_product(xz, p.summarize_operands(xy, Kind::Add)), InternalFailure);
  EXPECT_THROW(p.sum_or_product(xyz, p.summarize_operands(xy, Kind::Add)), InternalFailure);
  EXPECT_THROW(p.sum_or_product(xy, p.summarize_operands(xy, Kind::Pow)), InternalFailure);
  // An id that was never handed out.
  const std::vector<ExprId> bad{x, static_cast<ExprId>(p.len() + 5)};
  EXPECT_THROW(p.summarize_operands(bad, Kind::Add), InternalFailure);
}

TEST(IdSort, AgreesWithStdSort) {
  std::mt19937 rng(11);
  for (std::size_t n : {0u, 1u, 2u, 7u, 20u, 21u, 100u, 255u, 256u, 1000u, 5000u, 70000u}) {
    for (uint32_t range : {3u, 300u, 70000u, 0xFFFFFFFFu}) {
      std::vector<ExprId> ids(n);
      const uint32_t base = range == 300u ? 0x01020300u : 0u;
      for (auto& id : ids) id = base + (range == 0xFFFFFFFFu ? rng() : rng() % range);
      std::vector<ExprId> expected = ids;
      std::sort(expected.begin(), expected.end());
      sort_id_list(ids);
      ASSERT_EQ(ids, expected) << "n = " << n << ", range = " << range;
    }
  }
}

// The machine-word constructors of rationals and integers (reduced and
// looked up in words) against the GMP road on random pairs, the ends of the
// 64-bit range and zero numerators included, in one pool: each road finds
// the nodes the other made.
TEST_F(Constructors, WordRationalsMatchTheGmpRoad) {
  std::mt19937_64 rng(5);
  const std::vector<int64_t> edges = {0, 1, -1, 2, -2, 6, -4, INT64_MAX, INT64_MIN, INT64_MIN + 1, INT64_MAX - 1,
                                      int64_t{1} << 62, -(int64_t{1} << 62), 3037000499, 4294967296};
  for (int i = 0; i < 3000; ++i) {
    auto pick = [&]() -> int64_t {
      switch (rng() % 3) {
        case 0: return edges[rng() % edges.size()];
        case 1: return static_cast<int64_t>(rng() % 2001) - 1000;
        default: return static_cast<int64_t>(rng());
      }
    };
    const int64_t num = pick();
    int64_t den = pick();
    if (den == 0) den = 7;
    // Either road first: the other must find the node the first one made.
    if (rng() % 2 == 0) {
      const ExprId word = p.rational_i64_pair(num, den);
      EXPECT_EQ(p.rational_from_parts(Integer(long{num}), Integer(long{den})), word) << num << "/" << den;
      EXPECT_EQ(p.integer(Integer(long{num})), p.integer_i64(num)) << num;
    } else {
      const ExprId gmp = p.rational_from_parts(Integer(long{num}), Integer(long{den}));
      EXPECT_EQ(p.rational_i64_pair(num, den), gmp) << num << "/" << den;
      const ExprId integer = p.integer_i64(num);
      EXPECT_EQ(p.integer(Integer(long{num})), integer) << num;
    }
  }
}

// integer_from_limbs against the GMP road: magnitudes of zero to four limbs
// (zero top limbs, words, the ends of the 64-bit range and random limbs
// included) of either sign, in one pool, either road first.
TEST_F(Constructors, LimbIntegersMatchTheGmpRoad) {
  std::mt19937_64 rng(11);
  const std::vector<uint64_t> edges = {0, 1, 2, 512, 513, uint64_t{INT64_MAX}, uint64_t{1} << 63, ~uint64_t{0}};
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint64_t> limbs(rng() % 5);
    for (uint64_t& l : limbs) l = rng() % 3 == 0 ? edges[rng() % edges.size()] : rng();
    const bool negative = rng() % 2 == 0;
    Integer want;
    for (std::size_t k = limbs.size(); k-- > 0;) {
      mpz_mul_2exp(want.get(), want.get(), 64);
      mpz_add(want.get(), want.get(), Integer(static_cast<unsigned long>(limbs[k])).get());
    }
    if (negative) mpz_neg(want.get(), want.get());
    if (rng() % 2 == 0) {
      const ExprId from_limbs = p.integer_from_limbs(negative, limbs);
      EXPECT_EQ(p.integer(Integer(want)), from_limbs) << want.to_string();
    } else {
      const ExprId gmp = p.integer(Integer(want));
      EXPECT_EQ(p.integer_from_limbs(negative, limbs), gmp) << want.to_string();
    }
    ASSERT_EQ(p.node(p.integer_from_limbs(negative, limbs)).integer(), want);
  }
}

TEST_F(Constructors, Rationals) {
  ExprId r = p.rational_i32(6, -4);
  ASSERT_EQ(p.kind(r), Kind::Rational);
  EXPECT_EQ(p.node(r).rational(), Rational(-3, 2));
  EXPECT_EQ(p.rational_i32(4, 2), p.integer_i32(2));
  EXPECT_EQ(p.rational_i64_pair(-10, -15), p.rational_i32(2, 3));
  EXPECT_EQ(p.rational_i64_i32(INT64_MIN, -1), p.integer(Integer::pow2(63)));
  EXPECT_EQ(p.rational_from_parts(Integer(9), Integer(-3)), p.integer_i32(-3));
  Rational q(5, 10);
  EXPECT_EQ(p.rational_from_mpq(q.get()), p.rational_i32(1, 2));
  EXPECT_EQ(p.rational_from_mpq_owned(Rational(7, 1)), p.integer_i32(7));
  try {
    p.rational_i32(1, 0);
    FAIL();
  } catch (const InternalFailure& f) {
    EXPECT_EQ(f.message(), "division by zero");
  }
  EXPECT_THROW(p.rational_from_parts(Integer(1), Integer(0)), InternalFailure);
  // The big-rational builders refuse a zero denominator the same way (and
  // reduce an unreduced fraction).
  Rational zero_den;
  mpz_set_ui(mpq_numref(zero_den.get()), 1);
  mpz_set_ui(mpq_denref(zero_den.get()), 0);
  for (int owned = 0; owned < 2; ++owned) {
    try {
      if (owned) {
        p.rational_from_mpq_owned(zero_den);
      } else {
        p.rational_from_mpq(zero_den.get());
      }
      ADD_FAILURE() << "no failure for a zero denominator";
    } catch (const InternalFailure& f) {
      EXPECT_EQ(f.message(), "division by zero");
    }
  }
  Rational unreduced;
  mpz_set_si(mpq_numref(unreduced.get()), -6);
  mpz_set_si(mpq_denref(unreduced.get()), 4);
  EXPECT_EQ(p.rational_from_mpq(unreduced.get()), p.rational_i32(-3, 2));
}

TEST_F(Constructors, FixedSymbols) {
  ExprId inf = p.infinity();
  EXPECT_EQ(p.node(inf).name(), "\xE2\x88\x9E");
  EXPECT_EQ(p.node(inf).domain(), Domain::Positive);
  EXPECT_EQ(p.node(p.imaginary_unit()).domain(), Domain::Complex);
  EXPECT_EQ(p.pi(), p.symbol("pi", Domain::Real));
  EXPECT_TRUE(p.is_pi_symbol(p.symbol("pi", Domain::Complex)));
  EXPECT_TRUE(p.is_imaginary_unit(p.imaginary_unit()));
  EXPECT_FALSE(p.is_imaginary_unit(p.symbol("I", Domain::Real)));
  // The commutative flag is not looked at.
  EXPECT_TRUE(p.is_imaginary_unit(p.intern(ExprData::symbol("I", Domain::Complex, false))));
  EXPECT_TRUE(p.is_constant_symbol(p.pi()));
  EXPECT_FALSE(p.is_constant_symbol(x));
}

TEST_F(Constructors, Predicates) {
  struct Case {
    ExprId id;
    PredicateKind kind;
    std::size_t arity;
  };
  Case cases[] = {
      {p.lt(x, y), PredicateKind::Lt, 2},       {p.le(x, y), PredicateKind::Le, 2},
      {p.gt(x, y), PredicateKind::Gt, 2},       {p.ge(x, y), PredicateKind::Ge, 2},
      {p.pred_eq(x, y), PredicateKind::Eq, 2},  {p.pred_ne(x, y), PredicateKind::Ne, 2},
      {p.pred_and({x, y, z}), PredicateKind::And, 3}, {p.pred_or({z, x}), PredicateKind::Or, 2},
      {p.pred_not(x), PredicateKind::Not, 1},   {p.pred_true(), PredicateKind::True, 0},
      {p.pred_false(), PredicateKind::False, 0},
  };
  for (const Case& c : cases) {
    const ExprData& n = p.node(c.id);
    EXPECT_EQ(n.kind(), Kind::Predicate);
    EXPECT_EQ(n.predicate_kind(), c.kind);
    EXPECT_EQ(n.args().size(), c.arity);
  }
  // And/Or keep the given order.
  EXPECT_NE(p.pred_or({z, x}), p.pred_or({x, z}));
  EXPECT_EQ(p.node(p.pred_or({z, x})).args()[0], z);
}

TEST_F(Constructors, Queries) {
  ExprId bo = p.big_o(x);
  EXPECT_EQ(p.children(bo), std::vector<ExprId>{x});
  EXPECT_TRUE(p.arith_children(bo).empty());
  EXPECT_EQ(p.children(p.pow(x, y)), (std::vector<ExprId>{x, y}));
  std::pair<ExprId, ExprId> br[] = {{p.lt(x, y), x}};
  EXPECT_TRUE(p.children(p.piecewise(br, y)).empty());
  EXPECT_TRUE(p.children(p.lt(x, y)).empty());
  EXPECT_TRUE(p.children(p.root_sum(x, y, z)).empty());

  EXPECT_EQ(p.symbol_name(x), "x");
  EXPECT_FALSE(p.symbol_name(p.integer_i32(1)).has_value());
  EXPECT_EQ(*p.as_rational(p.integer_i32(5)), Rational(5, 1));
  EXPECT_EQ(*p.as_rational(p.rational_i32(1, 3)), Rational(1, 3));
  EXPECT_FALSE(p.as_rational(x).has_value());
  EXPECT_TRUE(p.is_integer_one(p.integer_i32(1)));
  EXPECT_FALSE(p.is_integer_one(p.float_f64(53, 1.0)));

  EXPECT_TRUE(p.has_symbol(p.func("sin", {p.pow(p.integer_i32(2), x)})));
  EXPECT_FALSE(p.has_symbol(p.add({p.integer_i32(2), p.integer_i32(3)})));
  EXPECT_FALSE(p.has_symbol(p.big_o(x)));
  EXPECT_FALSE(p.has_symbol(p.lt(x, y)));

  std::vector<ExprId> fs;
  ExprId e = p.add({p.mul({p.pi(), x}), p.mul({p.imaginary_unit(), y})});
  walk::append_arithmetic_symbols(e, p, fs);
  EXPECT_EQ(fs, (std::vector<ExprId>{x, y}));
  // Symbols already in the output are not repeated; order is first-seen.
  std::vector<ExprId> fs2{y};
  walk::append_arithmetic_symbols(p.pow(z, p.add({y, x})), p, fs2);
  EXPECT_EQ(fs2, (std::vector<ExprId>{y, z, x}));

  EXPECT_EQ(*p.sum_operands(p.add({x, y})), (std::vector<ExprId>{x, y}));
  EXPECT_FALSE(p.sum_operands(x).has_value());
}

}  // namespace
}  // namespace tessaryn::constructors_test

// The pool: interning, canonical trivia, entry facts, the segmented store,
// concurrency and the depth check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <thread>

#include "base/panic.h"
#include "kernel/pool.h"
#include "persist_test_util.h"

namespace tessaryn::pool_test {
namespace {

TEST(Pool, InterningReturnsOneIdPerDistinctNode) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  std::size_t n = p.len();
  EXPECT_EQ(p.symbol("x", Domain::Real), x);
  EXPECT_EQ(p.len(), n);
  EXPECT_NE(x, y);
  // Same name, other domain or commutativity: another node.
  EXPECT_NE(p.symbol("x", Domain::Positive), x);
  EXPECT_NE(p.intern(ExprData::symbol("x", Domain::Real, false)), x);
  // Ids are dense from 0 in interning order.
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 1u);
}

TEST(Pool, CanonicalTrivia) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  // Empty and one-operand sums and products.
  EXPECT_EQ(p.intern(ExprData::add({})), p.integer_i32(0));
  EXPECT_EQ(p.intern(ExprData::mul({})), p.integer_i32(1));
  std::size_t n = p.len();
  EXPECT_EQ(p.intern(ExprData::add({x})), x);
  EXPECT_EQ(p.intern(ExprData::mul({x})), x);
  EXPECT_EQ(p.len(), n);
  // A rational with denominator exactly 1 is an integer; -1 is left alone.
  EXPECT_EQ(p.intern(ExprData::rational(Rational::raw(Integer(6), Integer(1)))), p.integer_i32(6));
  ExprId neg = p.intern(ExprData::rational(Rational::raw(Integer(6), Integer(-1))));
  EXPECT_EQ(p.kind(neg), Kind::Rational);
  EXPECT_NE(neg, p.integer_i32(-6));
}

TEST(Pool, FloatIdentity) {
  ExprPool p;
  double nan = std::numeric_limits<double>::quiet_NaN();
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(p.float_f64(53, -0.0), p.float_f64(53, 0.0));
  EXPECT_EQ(p.float_f64(53, nan), p.float_f64(53, -nan));
  EXPECT_NE(p.float_f64(53, nan), p.float_f64(64, nan));
  EXPECT_NE(p.float_f64(53, 1.0), p.float_f64(64, 1.0));
  ExprId pinf = p.float_f64(53, inf), ninf = p.float_f64(53, -inf);
  EXPECT_NE(pinf, ninf);
  EXPECT_TRUE(p.mentions_nonfinite(pinf));
  EXPECT_TRUE(p.mentions_nonfinite(ninf));
  EXPECT_TRUE(p.mentions_nonfinite(p.float_f64(53, nan)));
  EXPECT_FALSE(p.mentions_nonfinite(p.float_f64(53, 1.0)));
  // Negative zero is stored with a positive sign.
  EXPECT_FALSE(p.node(p.float_f64(53, -0.0)).flt().sign_bit());
  // The same value at another MPFR precision but the same declared precision
  // is the same node (equality and hash ignore trailing zero limbs).
  Float wide(200, 1.5);
  EXPECT_EQ(p.intern(ExprData::floating(std::move(wide), 53)), p.float_f64(53, 1.5));
  EXPECT_THROW(p.float_f64(0, 1.0), InternalFailure);
}

TEST(Pool, EntryFacts) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId pos = p.symbol("a", Domain::Positive);
  ExprId nz = p.symbol("b", Domain::NonZero);
  ExprId nn = p.symbol("c", Domain::NonNegative);
  ExprId inf_complex = p.symbol(kInfinityName, Domain::Complex);
  EXPECT_TRUE(p.entry(pos).mentions_nonzero_symbol());
  EXPECT_TRUE(p.entry(nz).mentions_nonzero_symbol());
  EXPECT_FALSE(p.entry(nn).mentions_nonzero_symbol());
  EXPECT_FALSE(p.entry(p.integer_i32(5)).mentions_nonzero_symbol());
  EXPECT_TRUE(p.mentions_nonfinite(inf_complex));
  EXPECT_TRUE(p.mentions_nonfinite(p.infinity()));

  ExprId s = p.add({x, pos});
  EXPECT_TRUE(p.entry(s).mentions_nonzero_symbol());
  EXPECT_EQ(p.depth(x), 1u);
  EXPECT_EQ(p.depth(s), 2u);

  // Non-commutative symbols make their parents non-commutative.
  ExprId A = p.intern(ExprData::symbol("A", Domain::Complex, false));
  EXPECT_FALSE(p.is_commutative(A));
  EXPECT_FALSE(p.is_commutative(p.func("f", {A, x})));
  EXPECT_TRUE(p.is_commutative(p.func("f", {x})));

  // RootSum: the bound variable counts for the mention flags but not for
  // depth and commutativity.
  ExprId deep_var = p.intern(ExprData::symbol("t", Domain::Complex, false));
  for (int i = 0; i < 5; ++i) deep_var = p.func("g", {deep_var});
  ExprId rs = p.root_sum(x, deep_var, pos);
  EXPECT_EQ(p.depth(rs), 2u);
  EXPECT_TRUE(p.is_commutative(rs));
  ExprId rs2 = p.root_sum(x, p.infinity(), x);
  EXPECT_TRUE(p.mentions_nonfinite(rs2));
  EXPECT_TRUE(p.entry(rs2).mentions_nonzero_symbol());
}


// An entry keeps its facts in spare words of its node. A copy of a stored
// node carries none of them: it equals a node built afresh, hashes as one
// and interns back to the same id, and a Float keeps its declared precision.
TEST(Pool, EntryFactsDoNotShowInTheNode) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId a = p.symbol("a", Domain::Positive);
  const ExprId f80 = p.float_f64(80, 0.5);
  const ExprId f53 = p.float_f64(53, 0.5);
  EXPECT_NE(f80, f53);
  ExprId deep = p.add({x, a});
  for (int i = 0; i < 40; ++i) deep = p.mul({p.func("sin", {deep}), f80});
  const ExprId inf_sum = p.add({p.infinity(), x});
  const std::vector<ExprId> ids{x, a, f80, f53, deep, inf_sum, p.pow(deep, p.integer_i32(3))};
  for (const ExprId id : ids) {
    const ExprData copy = p.get(id);
    EXPECT_TRUE(copy == p.node(id)) << id;
    EXPECT_EQ(copy.hash(7), p.node(id).hash(7)) << id;
    EXPECT_EQ(p.intern(copy), id) << id;
    const ExprData rebuilt = copy.kind() == Kind::Add || copy.kind() == Kind::Mul
                                 ? (copy.kind() == Kind::Add ? ExprData::add(IdVec(copy.args()))
                                                             : ExprData::mul(IdVec(copy.args())))
                                 : copy;
    EXPECT_TRUE(rebuilt == p.node(id)) << id;
  }
  EXPECT_EQ(p.node(f80).prec(), 80u);
  EXPECT_EQ(p.get(f53).prec(), 53u);
  EXPECT_EQ(p.node(deep).prec(), 0u);
  EXPECT_EQ(p.depth(f80), 1u);
  EXPECT_EQ(p.depth(deep), 82u);
  EXPECT_TRUE(p.entry(deep).mentions_nonzero_symbol());
  EXPECT_FALSE(p.entry(deep).mentions_nonfinite());
  EXPECT_TRUE(p.entry(inf_sum).mentions_nonfinite());
  EXPECT_FALSE(p.entry(f80).mentions_nonfinite());
  EXPECT_TRUE(p.entry(deep).commutative());
  // One cache line per entry.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&p.entry(deep)) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&p.entry(f53)) % 64, 0u);
}
// An Integer node answers its machine-word value from the node itself: the
// word agrees with the GMP value exactly when the value fits, at the edges
// of the range too, in copies, and for the values the word look-up interns.
TEST(Pool, IntegerWordAgreesWithTheValue) {
  ExprPool p;
  const char* texts[] = {"0", "1", "-1", "4611686018427387904", "9223372036854775807", "-9223372036854775808",
                         "9223372036854775808", "-9223372036854775809", "18446744073709551616",
                         "-340282366920938463463374607431768211456"};
  for (const char* text : texts) {
    const Integer v = *Integer::from_string(text);
    const ExprId id = p.integer(v);
    for (const ExprData& n : {p.node(id), p.get(id)}) {
      int64_t w = 12345;
      const bool fits = n.integer_word(w);
      EXPECT_EQ(fits, v.fits_i64()) << text;
      if (fits) {
        EXPECT_EQ(w, v.to_i64()) << text;
        EXPECT_EQ(p.integer_i64(w), id) << text;
      }
    }
  }
}

// Batched interning of machine-word integers gives the ids interning them
// one by one gives, in the same order of new nodes: values already present,
// new ones, small ones, repeats inside one batch, the word's extremes, and
// runs that cross batch boundaries; and beside threads that intern the same
// values one by one, every value keeps one node.
TEST(Pool, BatchedWordIntegersAreInternedAsOneByOne) {
  std::mt19937_64 rng(17);
  std::vector<int64_t> values = {0, 1, -1, 512, -512, 513, -513, std::numeric_limits<int64_t>::max(),
                                 std::numeric_limits<int64_t>::min(), 513, 513, 1000003};
  for (int i = 0; i < 200; ++i) values.push_back(static_cast<int64_t>(rng() % 4000) - 2000);
  for (int i = 0; i < 100; ++i) values.push_back(static_cast<int64_t>(rng()));
  for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                          values.size()}) {
    ExprPool one, batched;
    for (ExprPool* p : {&one, &batched}) {
      p->symbol("x", Domain::Real);
      for (int64_t v = -3000; v < 3000; v += 7) p->integer_i64(v);  // some values are there already
    }
    std::span<const int64_t> part(values.data(), len);
    std::vector<ExprId> want, got(len);
    for (int64_t v : part) want.push_back(one.integer_i64(v));
    batched.integers_i64(part, got);
    EXPECT_EQ(got, want) << len;
    EXPECT_EQ(batched.len(), one.len()) << len;
    for (std::size_t k = 0; k < len; ++k) {
      int64_t w = 0;
      ASSERT_TRUE(batched.node(got[k]).integer_word(w));
      EXPECT_EQ(w, part[k]);
    }
  }
  ExprPool shared;
  std::vector<int64_t> wide;
  for (int64_t v = 0; v < 20000; ++v) wide.push_back(v * 1000003 - 7000000000);
  std::vector<std::vector<ExprId>> ids(4, std::vector<ExprId>(wide.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      if (t % 2 == 0) {
        shared.integers_i64(wide, ids[t]);
      } else {
        for (std::size_t k = wide.size(); k-- > 0;) ids[t][k] = shared.integer_i64(wide[k]);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(ids[t], ids[0]);
  EXPECT_EQ(shared.len(), wide.size());
  EXPECT_THROW(shared.integers_i64(wide, std::span<ExprId>(ids[0]).first(3)), InternalFailure);
}

TEST(Pool, SegmentedStoreLayout) {
  // Ids live in bucket floor(log2(id + 32)) - 5; reading them back across
  // bucket boundaries must find every node.
  ExprPool p;
  std::vector<ExprId> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back(p.integer_i32(i));
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(ids[i], static_cast<ExprId>(i));
    ASSERT_EQ(p.node(ids[i]).integer(), Integer(i));
  }
  EXPECT_EQ(p.len(), 5000u);
  EXPECT_THROW(p.entry(static_cast<ExprId>(p.len())), InternalFailure);
  EXPECT_THROW(p.entry(0xFFFFFFFFu), InternalFailure);
  try {
    p.entry(5000);
  } catch (const InternalFailure& f) {
    EXPECT_EQ(f.message(), "ExprPool: ExprId out of range");
  }
}

// The first buckets are laid out one after another and found at a fixed
// offset; the buckets above them (all of them, without the contiguous part)
// are found through their bucket number. Both must give every node back,
// and refuse ids never handed out, on either side of the boundary.
TEST(Pool, StoreWithAndWithoutContiguousBuckets) {
  for (int flat : {0, 1, 3, 19}) {
    SCOPED_TRACE(flat);
    auto p = ExprPool::with_flat_buckets(flat);
    ExprId x = p->symbol("x", Domain::Real);
    std::vector<ExprId> sums;
    for (int i = 0; i < 3000; ++i) sums.push_back(p->add({x, p->integer_i32(1000 + i)}));
    for (int i = 0; i < 3000; ++i) {
      const ExprData& n = p->node(sums[i]);
      ASSERT_EQ(n.kind(), Kind::Add);
      ASSERT_EQ(p->kind(sums[i]), Kind::Add);
      ASSERT_EQ(p->node(n.args()[1]).integer(), Integer(1000 + i));
      ASSERT_EQ(p->add({x, p->integer_i32(1000 + i)}), sums[i]);
    }
    EXPECT_EQ(p->len(), 6001u);
    for (ExprId id = 0; id < p->len(); ++id) ASSERT_TRUE(p->contains_id(id));
    for (ExprId id : {ExprId{6001}, ExprId{1u << 20}, ExprId{16777183}, ExprId{16777184}, ExprId{0xFFFFFFFEu}}) {
      EXPECT_FALSE(p->contains_id(id)) << id;
      EXPECT_THROW(p->entry(id), InternalFailure) << id;
      EXPECT_THROW(p->kind(id), InternalFailure) << id;
    }
  }
}

// The store of a pool that has ended serves a later pool: that pool starts
// empty (no id of the earlier one is readable) and fills it again from id 0,
// also when the earlier pool grew past the part of a store that is kept,
// and when more pools end at once than stores are kept.
TEST(Pool, StoreOfAnEndedPoolStartsEmptyInTheNextOne) {
  constexpr int kLarge = 70000;  // past the first 65504 ids
  for (int round = 0; round < 2; ++round) {
    {
      std::vector<std::unique_ptr<ExprPool>> pools;
      for (int k = 0; k < 12; ++k) {
        pools.push_back(std::make_unique<ExprPool>());
        const int n = k % 3 == 0 ? kLarge : 50 + k;
        for (int i = 0; i < n; ++i) pools.back()->integer_i32(-i - 600);
      }
    }
    ExprPool p;
    EXPECT_EQ(p.len(), 0u);
    for (ExprId id = 0; id < static_cast<ExprId>(kLarge); ++id) ASSERT_FALSE(p.contains_id(id)) << id;
    for (int i = 0; i < kLarge; ++i) ASSERT_EQ(p.integer_i32(i + 600), static_cast<ExprId>(i));
    for (int i = 0; i < kLarge; ++i) ASSERT_EQ(p.node(static_cast<ExprId>(i)).integer(), Integer(i + 600));
    EXPECT_FALSE(p.contains_id(static_cast<ExprId>(kLarge)));
  }
}

// Kept stores keep their pages within a budget over all of them: stores
// of large pools that end together are partly given back, and the pools
// that take them later (alive at once, so every kept store is taken) open
// the given-back part again and read every node they made.
TEST(Pool, LargeStoresOfEndedPoolsServeLaterPools) {
  constexpr int kPools = 3;
  constexpr int kNodes = 400000;  // about 29 MiB of entries each
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<ExprPool>> pools;
    for (int k = 0; k < kPools; ++k) {
      pools.push_back(std::make_unique<ExprPool>());
      EXPECT_EQ(pools.back()->len(), 0u);
      ASSERT_FALSE(pools.back()->contains_id(0));
      for (int i = 0; i < kNodes; ++i) ASSERT_EQ(pools.back()->integer_i32(i - 7 * k), static_cast<ExprId>(i));
    }
    for (int k = 0; k < kPools; ++k) {
      ExprPool& p = *pools[k];
      for (int i = 0; i < kNodes; i += 997) ASSERT_EQ(p.node(static_cast<ExprId>(i)).integer(), Integer(i - 7 * k));
      ASSERT_EQ(p.node(static_cast<ExprId>(kNodes - 1)).integer(), Integer(kNodes - 1 - 7 * k));
      EXPECT_FALSE(p.contains_id(static_cast<ExprId>(kNodes)));
    }
  }
}

TEST(Pool, UnknownChildIdIsRefused) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  EXPECT_THROW(p.pow(x, 77), InternalFailure);
  std::size_t n = p.len();
  // The failure leaves the shard usable and the pool unchanged.
  EXPECT_EQ(p.len(), n);
  ExprId y = p.symbol("y", Domain::Real);
  EXPECT_EQ(p.pow(x, y), p.pow(x, y));
}

TEST(Pool, NodeLimitRefusesInsteadOfWrapping) {
  auto p = ExprPool::with_node_limit(10);
  for (int i = 0; i < 10; ++i) p->integer_i32(i);
  // Existing nodes are still found; new ones are refused.
  EXPECT_EQ(p->integer_i32(3), 3u);
  EXPECT_THROW(p->integer_i32(10), InternalFailure);
  EXPECT_THROW(p->integer_i32(11), InternalFailure);
  EXPECT_EQ(p->len(), 10u);
}

TEST(Pool, GetIsADeepCopy) {
  ExprPool p;
  ExprId f = p.float_f64(80, 2.5);
  ExprData copy = p.get(f);
  EXPECT_EQ(copy.kind(), Kind::Float);
  EXPECT_EQ(copy.prec(), 80u);
  EXPECT_EQ(copy.flt().precision(), 80);
  EXPECT_EQ(copy.flt().to_double(), 2.5);
  EXPECT_TRUE(copy == p.node(f));
  ExprId q = p.rational_i32(-3, 7);
  ExprData qc = p.get(q);
  EXPECT_EQ(qc.rational(), Rational(-3, 7));
}

TEST(Pool, DepthCheck) {
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  for (int i = 1; i < 2048; ++i) e = p.func("f", {e});
  EXPECT_EQ(p.depth(e), 2048u);
  EXPECT_TRUE(p.check_depth(e).has_value());
  ExprId deeper = p.func("f", {e});
  auto r = p.check_depth_all(std::vector<ExprId>{e, deeper});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().depth, 2049u);
  EXPECT_EQ(r.error().limit, 2048u);
  EXPECT_EQ(r.error().code(), "E-DEPTH-001");
  EXPECT_EQ(r.error().message(),
            "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would overflow the "
            "stack");
}

TEST(Pool, MaxEntryDepth) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  std::vector<ExprId> chain{x};  // chain[k] has depth k + 1
  for (int k = 1; k < 40; ++k) chain.push_back(p.func("f", {chain.back()}));
  // No ids: the start value, whatever it is.
  EXPECT_EQ(p.max_entry_depth({}, 0), 0u);
  EXPECT_EQ(p.max_entry_depth({}, 7), 7u);
  // Any order and repetition of the ids gives the greatest depth; a start
  // above every depth wins, compared unsigned (the top value included).
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<ExprId> ids;
    uint32_t deepest = 0;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i) {
      const std::size_t k = rng() % chain.size();
      ids.push_back(chain[k]);
      deepest = std::max(deepest, static_cast<uint32_t>(k + 1));
    }
    const uint32_t start = static_cast<uint32_t>(rng() % 45);
    ASSERT_EQ(p.max_entry_depth(ids, start), std::max(deepest, start));
  }
  EXPECT_EQ(p.max_entry_depth(chain, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // A new node's depth is one more than its children's greatest.
  const ExprId node = p.func("h", {chain[3], chain[17], chain[9]});
  EXPECT_EQ(p.depth(node), p.max_entry_depth(p.node(node).ids(), 0) + 1);
  EXPECT_EQ(p.depth(node), 19u);
  // Binders count their variable; a root sum does not count its bound
  // variable, whatever that variable's own depth (a deep "variable" here
  // shows it is left out).
  const ExprId body = chain[4];
  EXPECT_EQ(p.depth(p.forall(chain[20], body)), 22u);
  EXPECT_EQ(p.depth(p.root_sum(chain[2], chain[30], body)), 6u);
  EXPECT_EQ(p.depth(p.root_sum(chain[8], chain[30], body)), 10u);
  // An id never handed out is a broken invariant, also after valid ids.
  for (ExprId bad : {static_cast<ExprId>(p.len()), static_cast<ExprId>(0xFFFFFFFFu)}) {
    try {
      p.max_entry_depth(std::vector<ExprId>{x, chain[5], bad}, 0);
      ADD_FAILURE() << "no panic for id " << bad;
    } catch (const InternalFailure& f) {
      EXPECT_EQ(f.message(), "ExprPool: ExprId out of range");
    }
  }
}

TEST(Pool, ArityRefusalText) {
  struct Case {
    uint32_t least, greatest;
    uint64_t given;
    const char* text;
  };
  const Case cases[] = {
      {1, 1, 2, "f takes 1 argument, got 2"},
      {2, 0xFFFFFFFFu, 1, "f takes at least 2 arguments, got 1"},
      {1, 0xFFFFFFFFu, 0, "f takes at least 1 arguments, got 0"},
      {2, 4, 5, "f takes 2 to 4 arguments, got 5"},
      {1, 2, 3, "f takes 1 or 2 arguments, got 3"},
      {0, 1, 2, "f takes 0 or 1 arguments, got 2"},
      {2, 2, 3, "f takes 2 arguments, got 3"},
      {0, 0, 1, "f takes 0 arguments, got 1"},
      // The greatest bounded count one below the unbounded marker.
      {0xFFFFFFFDu, 0xFFFFFFFEu, 1, "f takes 4294967293 or 4294967294 arguments, got 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PoolError e = PoolError::Arity{"f", c.given, c.least, c.greatest};
    EXPECT_EQ(e.message(), c.text);
    EXPECT_EQ(e.code(), "E-POOL-002");
  }
  EXPECT_EQ(PoolError(PoolError::Arity{"besselj", 3, 2, 2}).message(), "besselj takes 2 arguments, got 3");
}

// --- failed allocations --------------------------------------------------
//
// A failed allocation inside intern leaves the pool as it was: no id is
// taken, nothing is half-inserted, and the next intern of the same node
// hands out the next dense id exactly once.

class PoolAllocationFailure : public ::testing::Test {
 protected:
  void TearDown() override {
    fail_next_pool_allocations(PoolAllocation::Table, 0);
    fail_next_pool_allocations(PoolAllocation::Bucket, 0);
  }
  // Every id below len() is readable, and no two hold equal nodes.
  static void expect_dense_and_distinct(const ExprPool& p) {
    std::set<std::string> seen;
    for (ExprId id = 0; id < p.len(); ++id) {
      ASSERT_TRUE(p.contains_id(id)) << "hole at id " << id;
      ASSERT_TRUE(seen.insert(to_plain_string(p, id)).second) << "second id for " << to_plain_string(p, id);
    }
  }
};

TEST_F(PoolAllocationFailure, FirstTableOrBucketOfAFreshPool) {
  for (PoolAllocation kind : {PoolAllocation::Table, PoolAllocation::Bucket}) {
    SCOPED_TRACE(kind == PoolAllocation::Table ? "table" : "bucket");
    ExprPool p;
    fail_next_pool_allocations(kind, 1);
    EXPECT_THROW(p.symbol("x", Domain::Real), std::bad_alloc);
    EXPECT_EQ(p.len(), 0u);
    EXPECT_FALSE(p.contains_id(0));
    ExprId x = p.symbol("x", Domain::Real);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(p.symbol("x", Domain::Real), x);
    EXPECT_EQ(p.integer_i32(7), 1u);
    EXPECT_EQ(p.len(), 2u);
    expect_dense_and_distinct(p);
  }
}

TEST_F(PoolAllocationFailure, TableGrowthFailsBeforeTheNodeIsStored) {
  ExprPool p;
  for (int i = 0; i < 1000; ++i) p.integer_i32(i);
  // Keep interning new nodes until one needs a bigger table in its shard.
  fail_next_pool_allocations(PoolAllocation::Table, 1);
  int failed_at = -1;
  for (int i = 1000; i < 100000 && failed_at < 0; ++i) {
    std::size_t before = p.len();
    try {
      EXPECT_EQ(p.integer_i32(i), static_cast<ExprId>(before));
    } catch (const std::bad_alloc&) {
      failed_at = i;
      EXPECT_EQ(p.len(), before);
    }
  }
  ASSERT_GE(failed_at, 0) << "no table grew";
  std::size_t before = p.len();
  ExprId again = p.integer_i32(failed_at);
  EXPECT_EQ(again, static_cast<ExprId>(before));
  EXPECT_EQ(p.integer_i32(failed_at), again);
  EXPECT_EQ(p.len(), before + 1);
  // Every node stored before the failure is still found under its id.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p.integer_i32(i), static_cast<ExprId>(i));
  expect_dense_and_distinct(p);
}

TEST_F(PoolAllocationFailure, BucketOfALaterSlot) {
  ExprPool p;
  // Ids 0..27 fill bucket 0 up to seven eighths; id 28's intern allocates
  // bucket 1 ahead of need, and that allocation failing must not matter.
  for (int i = 0; i < 28; ++i) p.integer_i32(i);
  fail_next_pool_allocations(PoolAllocation::Bucket, 1);
  EXPECT_EQ(p.integer_i32(28), 28u);
  for (int i = 29; i < 32; ++i) EXPECT_EQ(p.integer_i32(i), static_cast<ExprId>(i));
  // Bucket 1 is still missing; id 32 needs it, and it fails twice.
  fail_next_pool_allocations(PoolAllocation::Bucket, 2);
  EXPECT_THROW(p.integer_i32(32), std::bad_alloc);
  EXPECT_THROW(p.integer_i32(33), std::bad_alloc);
  EXPECT_EQ(p.len(), 32u);
  EXPECT_EQ(p.integer_i32(33), 32u);
  EXPECT_EQ(p.integer_i32(32), 33u);
  EXPECT_EQ(p.len(), 34u);
  expect_dense_and_distinct(p);
}

TEST(Pool, SettledEntryRefusesAnUnclaimedId) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  EXPECT_TRUE(p.settled_entry(x).node == p.node(x));
  EXPECT_THROW(p.settled_entry(1), InternalFailure);
  EXPECT_THROW(p.settled_entry(0xFFFFFFFFu), InternalFailure);
}

// --- id blocks ---------------------------------------------------------------

// Threads of an id-block run take ids in blocks of their own: ids grow per
// thread, every node's id stays above its children's, interning still
// answers one id per distinct node, and the ids the run reserved but did not
// use become holes that no query accepts.
TEST(PoolIdBlocks, ThreadsTakeIdsInBlocksAndLeaveHoles) {
  ExprPool p;
  const auto made = persist_test::pool_with_holes(p, 6, 400);
  for (const auto& ids : made) {
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);
  }
  // The same shared nodes, interned by every thread, have one id each.
  for (int k = 0; k < 50; ++k) {
    const std::size_t before = p.len();
    p.func("g", {p.integer_i32(k)});
    ASSERT_EQ(p.len(), before);
  }
  const uint64_t claimed = p.claimed_ids();
  uint64_t written = 0, holes = 0;
  std::set<std::string> seen;
  for (uint64_t i = 0; i < claimed; ++i) {
    const auto id = static_cast<ExprId>(i);
    const PoolEntry* e = p.settled_entry_or_hole(id);
    if (e == nullptr) {
      ++holes;
      EXPECT_FALSE(p.contains_id(id));
      EXPECT_THROW(p.kind(id), InternalFailure);
      EXPECT_THROW(p.settled_entry(id), InternalFailure);
      EXPECT_THROW(p.node(id), InternalFailure);
      continue;
    }
    ++written;
    ASSERT_TRUE(p.contains_id(id));
    for (ExprId c : e->node.ids()) ASSERT_LT(c, id) << to_plain_string(p, id);
    ASSERT_TRUE(seen.insert(to_plain_string(p, id)).second) << "second id for " << to_plain_string(p, id);
  }
  EXPECT_EQ(written, p.len());
  EXPECT_GT(holes, 0u);
  // Outside the run new ids come from the shared counter again, above every
  // block.
  const ExprId fresh = p.symbol("fresh", Domain::Real);
  EXPECT_EQ(fresh, claimed);
  EXPECT_EQ(p.symbol("fresher", Domain::Real), claimed + 1);
}

namespace {
struct OpenGate final : CreationGate {
  void before_create() override {}
};
}  // namespace

// Under a creation gate (work that must hand out ids in a fixed order) and
// for another pool, a thread of an id-block run takes ids one at a time.
TEST(PoolIdBlocks, GatedCreationAndOtherPoolsTakeIdsOneAtATime) {
  ExprPool p, other;
  p.symbol("x", Domain::Real);
  IdBlockRun run(p);
  IdBlockScope scope(&run);
  for (int i = 0; i < 3; ++i) {
    const uint64_t next = other.claimed_ids();
    EXPECT_EQ(other.integer_i32(1000 + i), next);
  }
  OpenGate gate;
  CreationGateScope gated(&gate);
  for (int i = 0; i < 3; ++i) {
    const uint64_t next = p.claimed_ids();
    EXPECT_EQ(p.integer_i32(1000 + i), next);
  }
}

// --- many threads ----------------------------------------------------------

TEST(PoolConcurrent, SameNodesFromManyThreadsGetOneIdEach) {
  ExprPool p;
  std::vector<ExprId> syms;
  for (int i = 0; i < 64; ++i) syms.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
  constexpr int kThreads = 8;
  constexpr int kNodes = 4096;  // odd strides permute a power of two
  std::vector<std::vector<ExprId>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread interns the same nodes in a different order.
      got[t].resize(kNodes);
      for (int k = 0; k < kNodes; ++k) {
        int i = (k * (2 * t + 1) + t * 977) % kNodes;
        ExprId a = syms[i % 64], b = syms[(i / 64) % 64];
        got[t][i] = p.add({a, b, p.integer_i32(i)});
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<ExprId> distinct;
  for (int i = 0; i < kNodes; ++i) {
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(got[t][i], got[0][i]);
    distinct.insert(got[0][i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNodes));
  // 64 symbols + kNodes integers + kNodes sums, each appended exactly once.
  EXPECT_EQ(p.len(), 64u + 2u * kNodes);
}

// Small integers are answered from the pool's table of their ids: every way
// of building one gives the id interning gave, at the ends of the range and
// past them, whichever way came first, from many threads at once.
TEST(PoolConcurrent, SmallIntegerIdsAgreeWithInterning) {
  ExprPool p;
  const long limit = ExprPool::kSmallIntegers;
  // Some values interned directly before any cached request.
  std::vector<ExprId> direct;
  for (long v : {-limit - 1, -limit, -1L, 0L, 7L, limit, limit + 1}) direct.push_back(p.intern(ExprData::integer(Integer(v))));
  constexpr int kThreads = 8;
  std::vector<std::vector<ExprId>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (long v = -limit - 3; v <= limit + 3; ++v) {
        const long w = t % 2 == 0 ? v : -v;
        ExprId a = p.integer_i64(w);
        ExprId b = p.integer(Integer(w));
        ExprId c = p.rational_i64_pair(3 * w, 3);
        if (a != b || a != c) a = static_cast<ExprId>(-1);
        got[t].push_back(a);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < got[t].size(); ++i) {
      const long v = -limit - 3 + static_cast<long>(i);
      const long w = t % 2 == 0 ? v : -v;
      ASSERT_NE(got[t][i], static_cast<ExprId>(-1)) << w;
      ASSERT_EQ(p.node(got[t][i]).integer(), Integer(w));
      ASSERT_EQ(got[t][i], p.intern(ExprData::integer(Integer(w))));
    }
  }
  std::size_t k = 0;
  for (long v : {-limit - 1, -limit, -1L, 0L, 7L, limit, limit + 1}) EXPECT_EQ(p.integer_i32(static_cast<int32_t>(v)), direct[k++]);
  // One node per value: 2 * (limit + 3) + 1 integers.
  EXPECT_EQ(p.len(), static_cast<std::size_t>(2 * (limit + 3) + 1));
  // The one-comparison test: true only for the value's own node.
  EXPECT_TRUE(p.is_small_integer(p.integer_i32(-limit), -limit));
  EXPECT_TRUE(p.is_small_integer(p.integer_i32(limit), limit));
  EXPECT_FALSE(p.is_small_integer(p.integer_i32(3), 4));
  EXPECT_FALSE(p.is_small_integer(p.rational_i32(1, 2), 0));
  ExprPool fresh;
  const ExprId s = fresh.symbol("s", Domain::Real);
  EXPECT_FALSE(fresh.is_small_integer(s, 0));  // 0 was never interned there
  EXPECT_TRUE(fresh.is_small_integer(fresh.intern(ExprData::integer(Integer(0))), 0));
}

TEST(PoolConcurrent, ManyThreadsInterningOneNode) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  std::vector<ExprId> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { got[t] = p.pow(x, x); });
  }
  for (auto& th : threads) th.join();
  for (ExprId g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(p.len(), 2u);
}

TEST(PoolConcurrent, DistinctNodesGetDistinctDenseIds) {
  ExprPool p;
  constexpr int kThreads = 6;
  constexpr int kPerThread = 6000;
  std::vector<std::vector<ExprId>> got(kThreads, std::vector<ExprId>(kPerThread));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) got[t][k] = p.integer_i64(int64_t{kPerThread} * t + k);
    });
  }
  for (auto& th : threads) th.join();
  // Every id from 0 to len() - 1 handed out exactly once, to the node it names.
  ASSERT_EQ(p.len(), std::size_t{kThreads} * kPerThread);
  std::vector<int> owner(p.len(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kPerThread; ++k) {
      ExprId id = got[t][k];
      ASSERT_LT(id, p.len());
      ASSERT_EQ(owner[id]++, 0) << "id " << id << " handed out twice";
      ASSERT_EQ(p.node(id).integer(), Integer(int64_t{kPerThread} * t + k));
      // The kind and commutativity answered from the id's ready flag agree
      // with the entry.
      ASSERT_EQ(p.kind(id), Kind::Integer);
      ASSERT_TRUE(p.is_commutative(id));
    }
  }
  EXPECT_THROW(p.node(static_cast<ExprId>(p.len())), InternalFailure);
}

// Writers intern fresh nodes (growing every shard's table many times and
// crossing into new buckets, the large ones mapped) while readers resolve the
// ids published so far, check their nodes and children, and look the same
// nodes up again.
TEST(PoolConcurrent, ReadersResolveWhileWritersGrowTablesAndBuckets) {
  ExprPool p;
  constexpr int kWriters = 4;
  constexpr int kReaders = 3;
  constexpr int kPerWriter = 40000;  // 160000 nodes and more: buckets up to 2^12 * 32 entries
  ExprId x = p.symbol("x", Domain::Real);
  // published[w][k]: the id writer w got for its k-th sum, + 1 (0: not yet).
  std::vector<std::unique_ptr<std::atomic<uint32_t>[]>> published;
  for (int w = 0; w < kWriters; ++w) published.emplace_back(new std::atomic<uint32_t>[kPerWriter]());
  std::atomic<int> writers_left{kWriters};
  std::atomic<bool> reader_failed{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int k = 0; k < kPerWriter; ++k) {
        ExprId n = p.integer_i64(int64_t{1000000} * (w + 1) + k);
        ExprId s = p.add({x, n});
        published[w][k].store(s + 1, std::memory_order_release);
      }
      writers_left.fetch_sub(1);
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 rng(static_cast<unsigned>(r));
      auto fail = [&] { reader_failed.store(true); };
      uint64_t checked = 0;
      while (writers_left.load() > 0 || checked < 1000) {
        int w = static_cast<int>(rng() % kWriters);
        int k = static_cast<int>(rng() % kPerWriter);
        uint32_t v = published[w][k].load(std::memory_order_acquire);
        if (v == 0) {
          // Not yet published. Every id below len() has been claimed, though
          // it may still be in flight (entries become ready out of id
          // order): settled_entry waits for it.
          std::size_t n = p.len();
          if (n == 0) continue;
          Kind kind = p.settled_entry(static_cast<ExprId>(rng() % n)).node.kind();
          if (kind != Kind::Symbol && kind != Kind::Integer && kind != Kind::Add) fail();
          continue;
        }
        ExprId s = v - 1;
        const ExprData& sum = p.node(s);
        if (sum.kind() != Kind::Add || sum.args().size() != 2) { fail(); return; }
        ExprId n = sum.args()[0] == x ? sum.args()[1] : sum.args()[0];
        if (p.node(n).kind() != Kind::Integer ||
            p.node(n).integer() != Integer(int64_t{1000000} * (w + 1) + k)) {
          fail();
          return;
        }
        if (p.depth(s) != 2 || p.integer_i64(int64_t{1000000} * (w + 1) + k) != n || p.add({x, n}) != s) {
          fail();
          return;
        }
        ++checked;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(reader_failed.load());
  EXPECT_EQ(p.len(), 1u + 2u * kWriters * kPerWriter);
}

// Pools made and ended on many threads at once take their stores from, and
// give them back to, one process-wide list: every pool must still start
// empty and read back exactly its own nodes.
TEST(PoolConcurrent, PoolsMadeAndEndedOnManyThreads) {
  constexpr int kThreads = 6;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t + 7));
      for (int round = 0; round < 12 && !failed.load(); ++round) {
        ExprPool p;
        if (p.contains_id(0) || p.len() != 0) failed.store(true);
        const int n = round % 4 == 0 ? 67000 : static_cast<int>(rng() % 3000) + 1;
        const int64_t base = int64_t{1000000} * (t + 1) + round;
        for (int i = 0; i < n; ++i) {
          if (p.integer_i64(base + int64_t{1000} * i) != static_cast<ExprId>(i)) failed.store(true);
        }
        for (int i = 0; i < n; i += 97) {
          if (p.node(static_cast<ExprId>(i)).integer() != Integer(base + int64_t{1000} * i)) failed.store(true);
        }
        if (p.contains_id(static_cast<ExprId>(n))) failed.store(true);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(failed.load());
}

// The per-thread creation gate: passed only by interns that append a node,
// before the node is made, and the node is looked up again after it.
class CountingGate final : public CreationGate {
 public:
  explicit CountingGate(std::function<void()> on_create = {}) : on_create_(std::move(on_create)) {}
  void before_create() override {
    ++calls;
    if (on_create_) on_create_();
  }
  int calls = 0;

 private:
  std::function<void()> on_create_;
};

TEST(Pool, CreationGateSeesOnlyNewNodes) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  EXPECT_EQ(creation_gate(), nullptr);
  CountingGate gate;
  {
    CreationGateScope scope(&gate);
    EXPECT_EQ(creation_gate(), &gate);
    EXPECT_EQ(p.symbol("x", Domain::Real), x);  // found: no call
    EXPECT_EQ(gate.calls, 0);
    const ExprId y = p.symbol("y", Domain::Real);
    EXPECT_EQ(gate.calls, 1);
    p.add({x, y});
    EXPECT_EQ(gate.calls, 2);
    p.add({y, x});  // the same sum
    EXPECT_EQ(gate.calls, 2);
    {
      CreationGateScope none(nullptr);
      p.symbol("z", Domain::Real);
      EXPECT_EQ(gate.calls, 2);
    }
    EXPECT_EQ(creation_gate(), &gate);
  }
  EXPECT_EQ(creation_gate(), nullptr);
  // Gates are per thread.
  std::thread([&] { EXPECT_EQ(creation_gate(), nullptr); }).join();
}

TEST(Pool, NodeMadeWhileTheGateWaitsIsFoundAfterIt) {
  // Another thread creates the node while this one waits at its gate: the
  // node is then found, not appended a second time.
  ExprPool p;
  ExprId other = 0;
  CountingGate gate([&] { std::thread([&] { other = p.symbol("w", Domain::Real); }).join(); });
  const std::size_t before = p.len();
  ExprId mine;
  {
    CreationGateScope scope(&gate);
    mine = p.symbol("w", Domain::Real);
  }
  EXPECT_EQ(gate.calls, 1);
  EXPECT_EQ(mine, other);
  EXPECT_EQ(p.len(), before + 1);
}

}  // namespace
namespace {

// The constructors of sums, products and powers look nodes up by their
// children in place and build node data only for new nodes; the plain way
// interns the node data. On random inputs both give the same ids, node for
// node, and the kind and commutativity read from the ready flags agree with
// the entries.
TEST(Pool, ConstructorLookUpsMatchPlainInterning) {
  std::mt19937_64 rng(7);
  ExprPool fast, plain;
  std::vector<ExprId> ids;
  for (ExprPool* p : {&fast, &plain}) {
    p->symbol("x", Domain::Real);
    p->intern(ExprData::symbol("A", Domain::Complex, false));  // non-commutative
    p->integer_i32(0);
    p->integer_i32(1);
    p->integer_i32(-3);
    // Sums and products interned without flattening, two levels deep.
    const ExprId inner_sum = p->intern(ExprData::add(IdVec{0, 2}));
    const ExprId inner_product = p->intern(ExprData::mul(IdVec{1, 0}));
    p->intern(ExprData::add(IdVec{inner_sum, 3, inner_product}));
    p->intern(ExprData::mul(IdVec{inner_product, 4, inner_sum, inner_product}));
  }
  for (ExprId i = 0; i < fast.len(); ++i) ids.push_back(i);
  auto pick = [&] { return ids[rng() % ids.size()]; };
  for (int round = 0; round < 20000; ++round) {
    const int kind = static_cast<int>(rng() % 3);
    std::vector<ExprId> ops;
    // 0 and 1 operands too, and lists longer than the constructors' inline
    // buffer.
    const std::size_t n = kind == 2 ? 2 : round % 50 == 0 ? 20 + rng() % 30 : rng() % 7;
    for (std::size_t i = 0; i < n; ++i) ops.push_back(pick());
    if (rng() % 4 == 0) std::sort(ops.begin(), ops.end());
    ExprId a, b;
    if (kind == 2) {
      a = fast.pow(ops[0], ops[1]);
      b = plain.intern(ExprData::pow(ops[0], ops[1]));
    } else {
      const Kind k = kind == 0 ? Kind::Add : Kind::Mul;
      // The three forms of the constructors: an owned vector, a caller's
      // buffer, a braced list.
      a = k == Kind::Add ? fast.add(ops) : fast.mul(ops);
      const std::span<const ExprId> view(ops);
      ASSERT_EQ(k == Kind::Add ? fast.add(view) : fast.mul(view), a);
      if (ops.size() == 2) ASSERT_EQ(k == Kind::Add ? fast.add({ops[0], ops[1]}) : fast.mul({ops[0], ops[1]}), a);
      // The plain canonical form: nested operands of the kind spliced in
      // depth first, left to right, sorted unless a factor is not
      // commutative, then interned as node data.
      std::vector<ExprId> flat;
      std::vector<ExprId> stack(ops.rbegin(), ops.rend());
      while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (plain.node(id).kind() != k) {
          flat.push_back(id);
          continue;
        }
        auto args = plain.node(id).args();
        for (std::size_t i = args.size(); i-- > 0;) stack.push_back(args[i]);
      }
      bool commutative = true;
      for (ExprId id : flat) commutative &= plain.entry(id).commutative();
      if (k == Kind::Add || commutative) std::sort(flat.begin(), flat.end());
      b = plain.intern(k == Kind::Add ? ExprData::add(IdVec(flat)) : ExprData::mul(IdVec(flat)));
    }
    ASSERT_EQ(a, b) << "round " << round;
    if (a + 1 == fast.len()) ids.push_back(a);
  }
  ASSERT_EQ(fast.len(), plain.len());
  EXPECT_GT(fast.len(), 10000u);
  for (ExprId i = 0; i < fast.len(); ++i) {
    ASSERT_TRUE(fast.node(i) == plain.node(i)) << i;
    EXPECT_EQ(fast.kind(i), fast.node(i).kind());
    EXPECT_EQ(fast.is_commutative(i), fast.entry(i).commutative());
  }
  EXPECT_FALSE(fast.is_commutative(1));
}

}  // namespace
}  // namespace tessaryn::pool_test

// The per-run node records of the simplifier against a plain map, through
// the move from the hash map to the id-indexed pages.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "simplify/run_records.h"

namespace tessaryn::run_records_test {
namespace {

using rules::RunRecords;

struct Reference {
  struct Entry {
    std::optional<std::pair<ExprId, bool>> result;
    bool irreducible = false;
  };
  std::map<ExprId, Entry> entries;
};

void expect_same(const RunRecords& records, const Reference& ref, ExprId top, const char* when) {
  for (ExprId id = 0; id < top; ++id) {
    auto it = ref.entries.find(id);
    const RunRecords::Record* r = records.result(id);
    if (it == ref.entries.end() || !it->second.result) {
      EXPECT_EQ(r, nullptr) << when << " id " << id;
      EXPECT_FALSE(records.settled(id)) << when << " id " << id;
    } else {
      ASSERT_NE(r, nullptr) << when << " id " << id;
      EXPECT_EQ(r->result_plus_one - 1, it->second.result->first) << when << " id " << id;
      EXPECT_EQ(records.settled(id), it->second.result->second) << when << " id " << id;
    }
    const bool irreducible = it != ref.entries.end() && it->second.irreducible;
    EXPECT_EQ(records.irreducible(id), irreducible) << when << " id " << id;
  }
}

// Random results, settled flags, irreducible marks and passes (dropping the
// unsettled results) over ids spread across a pool of 20000 nodes, with a
// check of every id after each pass: before and after the records move to
// pages (at 2048 records in a pool this small), and across the move.
TEST(RunRecords, AgreeWithAMapAcrossTheMoveToPages) {
  ExprPool pool;
  constexpr ExprId kTop = 20000;
  for (ExprId i = pool.len(); i < kTop; ++i) pool.symbol("s" + std::to_string(i), Domain::Complex);
  ASSERT_GE(pool.len(), kTop);
  std::mt19937 rng(3);
  RunRecords records;
  Reference ref;
  bool seen_small = false, seen_dense = false;
  for (int pass = 0; pass < 12; ++pass) {
    const int operations = 400 + pass * 300;
    for (int k = 0; k < operations; ++k) {
      // Ids cluster at both ends of the pool, as an old expression and the
      // nodes of a run do, with some anywhere in between.
      ExprId id = static_cast<ExprId>(rng() % 3 == 0 ? rng() % kTop : (rng() % 2 ? rng() % 3000 : kTop - 1 - rng() % 3000));
      switch (rng() % 4) {
        case 0:
        case 1: {
          const ExprId result = static_cast<ExprId>(rng() % kTop);
          const bool settled = rng() % 2 == 0;
          records.set_result(id, result, settled, pool);
          ref.entries[id].result = std::make_pair(result, settled);
          break;
        }
        case 2:
          records.mark_irreducible(id, pool);
          ref.entries[id].irreducible = true;
          break;
        default:
          break;
      }
    }
    (records.dense() ? seen_dense : seen_small) = true;
    expect_same(records, ref, kTop, "before the pass");
    records.drop_unsettled();
    for (auto& [id, e] : ref.entries) {
      if (e.result && !e.result->second) e.result.reset();
    }
    expect_same(records, ref, kTop, "after the pass");
  }
  EXPECT_TRUE(seen_small);
  EXPECT_TRUE(seen_dense);
}

}  // namespace
}  // namespace tessaryn::run_records_test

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

// A result that is not settled is forgotten at the end of its pass by the
// pass number moving on; once the numbers are used up they start again, and
// a result of long ago must not come back then. Records made in the first
// pass (a small table, then a paged one) are left alone through twice as
// many passes as there are numbers, while each pass records and forgets
// another result; the old records are checked against the map around every
// pass where the numbers start again.
TEST(RunRecords, OldResultsStayForgottenWhenThePassNumbersStartAgain) {
  ExprPool pool;
  constexpr ExprId kTop = 4000;
  for (ExprId i = pool.len(); i < kTop; ++i) pool.symbol("s" + std::to_string(i), Domain::Complex);
  for (const ExprId old_count : {ExprId{10}, ExprId{3000}}) {
    RunRecords records;
    Reference ref;
    for (ExprId id = 0; id < old_count; ++id) {
      const bool settled = id % 3 == 0;
      records.set_result(id, id + 1, settled, pool);
      ref.entries[id].result = std::make_pair(id + 1, settled);
      if (id % 4 == 0) {
        records.mark_irreducible(id, pool);
        ref.entries[id].irreducible = true;
      }
    }
    EXPECT_EQ(records.dense(), old_count >= 2048);
    records.drop_unsettled();
    for (auto& [id, e] : ref.entries) {
      if (e.result && !e.result->second) e.result.reset();
    }
    expect_same(records, ref, old_count, "after the first pass");
    constexpr int kPasses = 2 * 65536 + 8;
    for (int pass = 1; pass < kPasses; ++pass) {
      const ExprId fresh = old_count + static_cast<ExprId>(pass % 7);
      records.set_result(fresh, 5, false, pool);
      ASSERT_NE(records.result(fresh), nullptr) << "pass " << pass;
      records.drop_unsettled();
      ASSERT_EQ(records.result(fresh), nullptr) << "pass " << pass;
      const int phase = pass % 65535;
      if (phase < 3 || phase > 65532) {
        expect_same(records, ref, old_count, "around a restart of the numbers");
        if (HasFailure()) return;
      }
    }
    expect_same(records, ref, old_count, "at the end");
  }
}

}  // namespace
}  // namespace tessaryn::run_records_test

// The id-keyed record table of the runs over a pool: its few first records
// in the table itself, then a hash map, then pages by id. Each stage must
// answer as a plain map of the records written would.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kernel/id_records.h"
#include "kernel/pool.h"

namespace tessaryn::id_records_test {
namespace {

struct Rec {
  uint32_t value = 0;
};

// Writes, reads and retains on random ids, checked against std::map, for
// runs that end in each stage; `retain` clears and drops the odd records
// (a dropped record reads as absent or as a cleared one).
TEST(IdRecords, EveryStageAnswersAsAMap) {
  ExprPool pool;
  for (std::size_t records : {3u, 16u, 17u, 200u, 2047u, 2048u, 6000u}) {
    SCOPED_TRACE(records);
    std::mt19937 rng(static_cast<unsigned>(records));
    IdRecords<Rec> table;
    std::map<ExprId, uint32_t> model;
    const uint32_t spread = static_cast<uint32_t>(records) * 3 + 10;
    auto check = [&] {
      for (uint32_t id = 0; id < spread; ++id) {
        const Rec* r = table.find(id);
        auto it = model.find(id);
        if (it == model.end()) {
          ASSERT_TRUE(r == nullptr || r->value == 0) << "id " << id;
        } else {
          ASSERT_NE(r, nullptr) << "id " << id;
          ASSERT_EQ(r->value, it->second) << "id " << id;
        }
      }
    };
    while (model.size() < records) {
      const ExprId id = rng() % spread;
      const uint32_t v = rng() % 1000 + 1;
      table.at(id, pool).value = v;
      model[id] = v;
      if (rng() % 97 == 0) check();
    }
    check();
    table.retain([](Rec& r) {
      if (r.value % 2 == 0) return true;
      r.value = 0;
      return false;
    });
    for (auto it = model.begin(); it != model.end();) it = it->second % 2 ? model.erase(it) : std::next(it);
    check();
    // Written again after the retain.
    for (int k = 0; k < 50; ++k) {
      const ExprId id = rng() % spread;
      table.at(id, pool).value = 2000 + k;
      model[id] = 2000 + k;
    }
    check();
  }
}

}  // namespace
}  // namespace tessaryn::id_records_test

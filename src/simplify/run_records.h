// What one simplifier run knows of the nodes it met: the result of a node's
// last rewrite, whether that result is settled (unchanged, no step, all
// children settled), and whether every rule of the run declined the node.
// The records are kept in an IdRecords table (a hash map while small, then
// pages indexed by id).
//
// Between passes the results that are not settled are forgotten. Rather than
// walking every record to clear them, each result carries the number of the
// pass that recorded it, and the pass number moves on: a result that is not
// settled counts only in the pass that made it.
#pragma once

#include <cstdint>

#include "kernel/id_records.h"
#include "kernel/pool.h"

namespace tessaryn::rules {

class RunRecords {
 public:
  struct Record {
    uint32_t result_plus_one = 0;  // 0: no rewrite result recorded
    bool settled = false;
    bool irreducible = false;
    uint16_t pass = 0;  // the pass that recorded the result
  };

  // The record of `id`, if the table has one (its result may be unset or
  // forgotten: see live).
  const Record* find(ExprId id) const noexcept { return table_.find(id); }
  // Whether the record's result counts: recorded, and settled or recorded
  // in this pass.
  bool live(const Record& r) const noexcept { return r.result_plus_one != 0 && (r.settled || r.pass == pass_); }
  // The recorded result of `id`'s rewrite, if any, with its settled flag.
  const Record* result(ExprId id) const noexcept {
    const Record* r = table_.find(id);
    return r != nullptr && live(*r) ? r : nullptr;
  }
  // Records the result of `id`'s rewrite; with `irreducible` also marks
  // `id` as mark_irreducible does, in the same look-up.
  void set_result(ExprId id, ExprId result, bool settled, const ExprPool& pool, bool irreducible = false) {
    Record& r = table_.at(id, pool);
    r.result_plus_one = result + 1;
    r.settled = settled;
    r.irreducible |= irreducible;
    r.pass = pass_;
  }
  bool settled(ExprId id) const noexcept {
    const Record* r = result(id);
    return r != nullptr && r->settled;
  }
  bool irreducible(ExprId id) const noexcept {
    const Record* r = table_.find(id);
    return r != nullptr && r->irreducible;
  }
  void mark_irreducible(ExprId id, const ExprPool& pool) { table_.at(id, pool).irreducible = true; }

  // Forgets every result that is not settled (the irreducible marks stay).
  void drop_unsettled() {
    if (pass_ < UINT16_MAX) {
      ++pass_;
      return;
    }
    // The pass numbers are used up: the results that are not settled are
    // cleared, so the numbers can start again.
    table_.retain([](Record& r) {
      if (r.result_plus_one == 0 || r.settled) return true;
      r.result_plus_one = 0;
      return r.irreducible;
    });
    pass_ = 0;
  }

  bool dense() const noexcept { return table_.dense(); }

 private:
  IdRecords<Record> table_;
  uint16_t pass_ = 0;
};

}  // namespace tessaryn::rules

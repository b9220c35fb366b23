// The free symbols of an expression leave out variables bound by a binder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::free_symbols_test {
namespace {

TEST(FreeSymbols, BoundVariablesAreNotFree) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real),
               t = pool.symbol("t", Domain::Real);
  // x + ∀t (t > y): t is bound, x and y are free
  const ExprId e = pool.add({x, pool.forall(t, pool.gt(t, y))});
  std::vector<ExprId> want{x, y};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(walk::free_symbols_by_id(e, pool), want);
  // t free outside the binder and bound inside it: free
  const ExprId e2 = pool.add({t, pool.exists(t, pool.gt(t, x))});
  std::vector<ExprId> want2{x, t};
  std::sort(want2.begin(), want2.end());
  EXPECT_EQ(walk::free_symbols_by_id(e2, pool), want2);
  // Every symbol, bound ones included.
  const std::vector<ExprId> all = walk::symbols(e, pool);
  EXPECT_EQ(std::set<ExprId>(all.begin(), all.end()).size(), 3u);
}

}  // namespace
}  // namespace tessaryn::free_symbols_test

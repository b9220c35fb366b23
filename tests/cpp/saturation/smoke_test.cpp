/*
 * Checks that a default-constructed type registry already knows the sort i64.
 */
#include <gtest/gtest.h>

#include "ast/typecheck.h"

using namespace tessaryn::egraph;

TEST(SaturationSmoke, RegistryHasBuiltins) {
  TypeRegistry reg;
  EXPECT_TRUE(reg.lookup_sort(Symbol("i64")));
}

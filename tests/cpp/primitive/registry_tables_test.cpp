// The tables outside the registry that name built-in functions agree with
// it: the kernel's reserved names and arities, the printers' renamed
// function names, and the names validated numerics has rules for. The
// kernel stands below the registry and cannot read it; validated numerics
// maps names to rules of its own. So each keeps its table, and this test
// catches a function added, renamed or removed in one place only.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/builtin_names.h"
#include "kernel/display.h"
#include "primitive/primitive.h"
#include "validated/box_interval.h"
#include "validated/taylor_eval.h"

namespace tessaryn::registry_tables_test {
namespace {

// Reserved names that the registry resolves to another entry instead of
// filing an implementer of their own.
const std::set<std::string_view> kAliases = {"ln"};

TEST(RegistryTables, EveryEntryHasAReservedNameAndEveryReservedNameAnEntry) {
  PrimitiveRegistry r(false);
  std::set<std::string_view> registered;
  for (const PrimitiveFunction* f : primitive::all_primitives()) {
    registered.insert(f->name());
    EXPECT_TRUE(primitive::builtin_arity(f->name()).known) << f->name() << " has no reserved name";
  }
  EXPECT_EQ(registered.size(), r.size());
  std::set<std::string_view> reserved;
  for (std::string_view name : primitive::builtin_names()) {
    EXPECT_TRUE(reserved.insert(name).second) << name << " is reserved twice";
    EXPECT_TRUE(primitive::builtin_arity(name).known) << name;
    if (kAliases.count(name) != 0) {
      EXPECT_FALSE(r.is_registered(name)) << name;
    } else {
      EXPECT_TRUE(r.is_registered(name)) << name << " is reserved but has no registry entry";
    }
  }
  EXPECT_EQ(reserved.size(), registered.size() + kAliases.size());
}

TEST(RegistryTables, EveryRenamedFunctionOfThePrintersIsRegistered) {
  PrimitiveRegistry r(false);
  std::set<std::string_view> seen;
  for (const display::FunctionName& f : display::function_names()) {
    EXPECT_TRUE(seen.insert(f.name).second) << f.name << " is renamed twice";
    const PrimitiveFunction* p = r.find(f.name);
    ASSERT_NE(p, nullptr) << f.name << " is renamed by the printers but has no registry entry";
    EXPECT_TRUE(primitive::builtin_arity(f.name).admits(1)) << f.name;
  }
}

TEST(RegistryTables, ValidatedNumericsHasRulesForRegisteredFunctionsOfOneArgumentOnly) {
  PrimitiveRegistry r(false);
  const std::vector<std::string_view> taylor = taylor::rule_names();
  const std::vector<std::string_view> interval = bounds::interval_function_names();
  EXPECT_FALSE(taylor.empty());
  EXPECT_FALSE(interval.empty());
  const std::set<std::string_view> taylor_set(taylor.begin(), taylor.end());
  EXPECT_EQ(taylor_set.size(), taylor.size());
  for (std::string_view name : taylor) {
    EXPECT_TRUE(r.is_registered(name) || kAliases.count(name) != 0) << name << " has a Taylor rule but no registry entry";
    EXPECT_TRUE(primitive::builtin_arity(name).admits(1)) << name;
    EXPECT_TRUE(taylor::has_rule(name)) << name;
  }
  for (std::string_view name : interval) {
    // The interval extension covers a part of the Taylor evaluator's names.
    EXPECT_EQ(taylor_set.count(name), 1u) << name << " has an interval rule but no Taylor rule";
  }
}

}  // namespace
}  // namespace tessaryn::registry_tables_test

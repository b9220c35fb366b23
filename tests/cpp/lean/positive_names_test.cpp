// Positivity side conditions read as symbol names.
#include <gtest/gtest.h>

#include <vector>

#include "base/panic.h"
#include "lean/positive_names.h"

namespace tessaryn::positive_names_test {
namespace {

// Checks that a list of positivity facts turns into symbol names only when each fact is a
// positivity fact about a plain symbol; one other entry refuses the whole list.
TEST(PositiveSymbolNames, AllPositiveSymbolsOrNothing) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId y = p.symbol("y", Domain::Positive);
  const ExprId sum = p.add({x, y});
  using F = AssumptionFact;

  // The repeated x must come back twice: names follow the facts in order and are not merged.
  const std::vector<F> both{F::positive(x), F::positive(y), F::positive(x)};
  auto names = lean::positive_symbol_names(both, p);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"x", "y", "x"}));
  auto none = lean::positive_symbol_names({}, p);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The first list shows that a good fact does not save a bad one beside it.
  const std::vector<std::vector<F>> refused{
      {F::positive(x), F::non_zero(x)},
      {F::in_domain(x, Domain::Positive)},
      {F::positive(sum)},
      {F::positive(p.integer_i32(2))},
  };
  for (const auto& conditions : refused) EXPECT_FALSE(lean::positive_symbol_names(conditions, p));
  // A kind byte other than 0 and 1 reads as a domain fact.
  EXPECT_FALSE(lean::positive_symbol_names(std::vector<F>{{7, Domain::Real, x}}, p));

  // This id lies past the pool's end, which is a broken precondition and so throws instead of
  // giving an empty result.
  const std::vector<F> foreign{F::positive(static_cast<ExprId>(p.len() + 100))};
  EXPECT_THROW((void)lean::positive_symbol_names(foreign, p), InternalFailure);
}

}  // namespace
}  // namespace tessaryn::positive_names_test

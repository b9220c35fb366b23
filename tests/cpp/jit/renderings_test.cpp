// The text renderings that sample or lower an expression (the SVG plot and
// the StableHLO module): their checked forms answer the budget's stop as
// the stop, and the plain forms keep their own answers for it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jit/plot.h"
#include "stablehlo/stablehlo.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::renderings_test {
namespace {

struct Renderings : ::testing::Test, testing_support::PoolFixtureXY {
  // sin(x)·y + x^2
  ExprId e = p.add({p.mul({p.func("sin", {x}), y}), p.pow(x, n(2))});
  std::vector<ExprId> inputs{x, y};
};

// The refusal a rendering stopped with, or nothing when it has text or a
// message.
template <class Result>
std::optional<budget::BudgetError> refusal_of(const Result& r) {
  if (r) return std::nullopt;
  if (const budget::BudgetError* stop = std::get_if<budget::BudgetError>(&r.error())) return *stop;
  return std::nullopt;
}

TEST_F(Renderings, CheckedFormsAnswerTheStop) {
  const ExprId curve = p.add({p.func("sin", {x}), p.pow(x, n(2))});
  auto svg = [&] { return plot::plot_svg_or_stop(curve, x, -1.0, 2.0, 320, 200, 50, 10, p); };
  auto hlo = [&] { return stablehlo::print_module_or_stop(e, inputs, "f", p); };

  // Unstopped: the text of the plain forms.
  const auto plain_svg = plot::plot_svg(curve, x, -1.0, 2.0, 320, 200, 50, 10, p);
  const auto checked_svg = svg();
  ASSERT_TRUE(plain_svg && checked_svg);
  EXPECT_EQ(*checked_svg, *plain_svg);
  const auto plain_hlo = stablehlo::print_module(e, inputs, "f", p);
  const auto checked_hlo = hlo();
  ASSERT_TRUE(plain_hlo && checked_hlo);
  EXPECT_EQ(*checked_hlo, *plain_hlo);
  EXPECT_FALSE(checked_hlo->empty());  // every node of e lowers

  // A refused argument is its message, with no stop.
  const auto flat = plot::plot_svg_or_stop(curve, x, 1.0, 1.0, 320, 200, 50, 10, p);
  ASSERT_FALSE(flat);
  ASSERT_TRUE(std::holds_alternative<std::string>(flat.error()));
  EXPECT_EQ(std::get<std::string>(flat.error()), plot::plot_svg(curve, x, 1.0, 1.0, 320, 200, 50, 10, p).error());
  const auto badly_named = stablehlo::print_module_or_stop(e, inputs, "1f", p);
  ASSERT_FALSE(badly_named);
  ASSERT_TRUE(std::holds_alternative<std::string>(badly_named.error()));

  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"plot_svg_or_stop", [&] { return refusal_of(svg()); }},
      {"print_module_or_stop", [&] { return refusal_of(hlo()); }},
  });

  // The plain forms under a stop: the plot's message, the module's empty
  // text, and the refusal left pending.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    const auto stopped_svg = plot::plot_svg(curve, x, -1.0, 2.0, 320, 200, 50, 10, p);
    const auto stopped_hlo = stablehlo::print_module(e, inputs, "f", p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending) << way.code;
    EXPECT_EQ(pending->code(), way.code);
    ASSERT_FALSE(stopped_svg) << way.code;
    EXPECT_EQ(stopped_svg.error(), "plot_svg was stopped by the budget");
    ASSERT_TRUE(stopped_hlo) << way.code;
    EXPECT_TRUE(stopped_hlo->empty());
  }
}

}  // namespace
}  // namespace tessaryn::renderings_test

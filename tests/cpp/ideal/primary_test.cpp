// The building blocks of certified decompositions: monomial exponents and
// irreducible decompositions with their ceiling, integer models, univariate
// factoring, the shape-position test, the certified radical, intersections,
// and the refusals and depth limit of the entries with their codes and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "ideal/primary.h"
#include "../support/budget_stops.h"

namespace tessaryn::primary {
namespace {

GbPoly term(Exponents e, long c = 1, long d = 1) { return GbPoly::monomial(std::move(e), Rational(c, d)); }
GbPoly plus(std::initializer_list<GbPoly> ps) {
  GbPoly r(ps.begin()->n_vars());
  for (const GbPoly& p : ps) r = GbPoly::add(r, p);
  return r;
}
GroebnerBasis lex(std::vector<GbPoly> ps) { return *basis_of(std::move(ps), MonomialOrder::Lex); }
bool same_ideal(const GroebnerBasis& a, const GroebnerBasis& b) { return *ideals_equal(a, b); }

TEST(PrimaryBlocks, MonomialExponentsAndDecomposition) {
  const std::vector<GbPoly> g{term({2, 0}), GbPoly(2), term({1, 1})};
  EXPECT_EQ(*monomial_exponents(g), (std::vector<Exponents>{{2, 0}, {1, 1}}));
  EXPECT_FALSE(monomial_exponents(std::vector<GbPoly>{GbPoly(2)}));
  EXPECT_FALSE(monomial_exponents(std::vector<GbPoly>{plus({term({1, 0}), term({0, 1})})}));
  std::vector<std::vector<Exponents>> out;
  ASSERT_TRUE(monomial_irreducible_decomposition({{1, 1, 1}}, 3, out).value());
  EXPECT_EQ(out, (std::vector<std::vector<Exponents>>{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}));
  // x1·y1 · … · x8·y8 has 2^8 = 256 components: allowed; one factor more is not.
  auto product = [](std::size_t k) {
    std::vector<Exponents> gens;
    for (std::size_t i = 0; i < k; ++i) {
      Exponents e(2 * k, 0);
      e[2 * i] = e[2 * i + 1] = 1;
      gens.push_back(e);
    }
    return gens;
  };
  out.clear();
  EXPECT_TRUE(monomial_irreducible_decomposition(product(8), 16, out).value());
  EXPECT_EQ(out.size(), 256u);
  out.clear();
  EXPECT_FALSE(monomial_irreducible_decomposition(product(9), 18, out).value());
}

// The monomial decomposition and the factorisation of a generator answer a
// stop as its refusal, the one left pending, and unstopped no refusal.
TEST(PrimaryBlocks, TheDecompositionStepsAnswerTheStop) {
  // (x·y - 2)·(x + y)², and the monomial ideal of x·y, y·z.
  const GbPoly xy2 = plus({term({1, 1}), term({0, 0}, -2)});
  const GbPoly sum = plus({term({1, 0}), term({0, 1})});
  const GbPoly p = *GbPoly::mul(xy2, *GbPoly::mul(sum, sum));
  std::vector<std::vector<Exponents>> out;
  using Refusal = std::optional<budget::BudgetError>;
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"monomial_irreducible_decomposition",
       [&]() -> Refusal {
         out.clear();
         auto r = monomial_irreducible_decomposition({{1, 1, 0}, {0, 1, 1}}, 3, out);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"GbPoly::factor_or_stop",
       [&]() -> Refusal {
         auto r = GbPoly::factor_or_stop(p, MonomialOrder::Lex);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  auto f = GbPoly::factor_or_stop(p, MonomialOrder::Lex);
  ASSERT_TRUE(f && *f);
  ASSERT_EQ((*f)->size(), 2u);
  uint32_t multiplicities = 0;
  for (const auto& [g, m] : **f) multiplicities += m;
  EXPECT_EQ(multiplicities, 3u);
  // (x·y, y·z) = (y) ∩ (x, z): both components are among those found.
  out.clear();
  ASSERT_TRUE(monomial_irreducible_decomposition({{1, 1, 0}, {0, 1, 1}}, 3, out).value());
  for (auto& c : out) std::sort(c.begin(), c.end());
  const std::vector<Exponents> y{{0, 1, 0}}, xz{{0, 0, 1}, {1, 0, 0}};
  EXPECT_NE(std::find(out.begin(), out.end(), y), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), xz), out.end());
}

TEST(PrimaryBlocks, IntegerModelAndUnivariateFactors) {
  const Rational c[] = {Rational(1, 2), Rational(0, 1), Rational(3, 4), Rational(0, 1)};
  auto m = integer_model(c);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->to_integers(), (std::vector<Integer>{2, 0, 3}));
  const Rational z[] = {Rational(0, 1), Rational(0, 1)};
  EXPECT_FALSE(integer_model(z));
  auto f = factor_univariate(plus({term({2, 0}, 2), term({0, 0}, -2)}), 0, 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 2u);
  for (const auto& [p, mult] : *f) EXPECT_EQ(mult, 1u);
  auto constant = factor_univariate(term({0, 0}, 5), 0, 2);
  ASSERT_TRUE(constant);
  EXPECT_TRUE(constant->empty());
  auto bad = factor_univariate(term({1, 1}), 0, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind_message(), "internal: expected a univariate polynomial in the requested variable");
}

TEST(PrimaryBlocks, ShapePositionAndCertifiedRadical) {
  // (y² − 2y + 1, x − y): primary with prime (x − 1, y − 1).
  const std::vector<GbPoly> g{plus({term({0, 2}), term({0, 1}, -2), term({0, 0})}), plus({term({1, 0}), term({0, 1}, -1)})};
  auto c = shape_position_component(g, 2, MonomialOrder::Lex);
  ASSERT_TRUE(c && *c);
  EXPECT_TRUE(same_ideal((**c).associated_prime, lex({plus({term({1, 0}), term({0, 0}, -1)}),
                                                      plus({term({0, 1}), term({0, 0}, -1)})})));
  // (y² − 1, x − y): two factors; (x·y − 1, y² − 2): not linear in x alone.
  const std::vector<GbPoly> two{plus({term({0, 2}), term({0, 0}, -1)}), plus({term({1, 0}), term({0, 1}, -1)})};
  EXPECT_FALSE(*shape_position_component(two, 2, MonomialOrder::Lex));
  const std::vector<GbPoly> curved{plus({term({1, 1}), term({0, 0}, -1)}), plus({term({0, 2}), term({0, 0}, -2)})};
  EXPECT_FALSE(*shape_position_component(curved, 2, MonomialOrder::Lex));
  // Radicals: (x², y²) -> (x, y); x²(x + 1) -> x² + x; (x² − 2x + 1, y − x) -> (x − 1, y − 1).
  auto r1 = certified_radical(lex({term({2, 0}), term({0, 2})}), 2, MonomialOrder::Lex);
  EXPECT_TRUE(same_ideal(**r1, lex({term({1, 0}), term({0, 1})})));
  auto r2 = certified_radical(lex({plus({term({3}), term({2})})}), 1, MonomialOrder::Lex);
  EXPECT_TRUE(same_ideal(**r2, lex({plus({term({2}), term({1})})})));
  auto r3 = certified_radical(lex({plus({term({2, 0}), term({1, 0}, -2), term({0, 0})}), plus({term({0, 1}), term({1, 0}, -1)})}),
                              2, MonomialOrder::Lex);
  EXPECT_TRUE(same_ideal(**r3, lex({plus({term({1, 0}), term({0, 0}, -1)}), plus({term({0, 1}), term({0, 0}, -1)})})));
  // A positive-dimensional non-principal ideal has no certified radical here.
  auto r4 = certified_radical(lex({plus({term({1, 0, 1}), term({0, 2, 0}, -1)}), plus({term({0, 1, 1}), term({3, 0, 0}, -1)})}),
                              3, MonomialOrder::Lex);
  ASSERT_TRUE(r4);
  EXPECT_FALSE(*r4);
}

TEST(PrimaryBlocks, IntersectionAndSaturation) {
  // (x) ∩ (y) = (x·y); (x·y, x·z) : x^∞ = (y, z).
  auto j = intersect(std::vector<GbPoly>{term({1, 0})}, std::vector<GbPoly>{term({0, 1})}, 2, MonomialOrder::Lex);
  EXPECT_TRUE(same_ideal(*j, lex({term({1, 1})})));
  auto s = saturate(std::vector<GbPoly>{term({1, 1, 0}), term({1, 0, 1})}, 0, 3, MonomialOrder::Lex);
  EXPECT_TRUE(same_ideal(*s, lex({term({0, 1, 0}), term({0, 0, 1})})));
}

TEST(PrimaryEntries, ArgumentErrorsAndRefusals) {
  auto empty = primary_decomposition({}, MonomialOrder::Lex);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind_message(), "ideal generators must be non-empty");
  auto mixed = radical({term({1, 0}), term({1, 0, 0})}, MonomialOrder::Lex);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().kind_message(), "inconsistent n_vars across generators");
  // The twisted cubic is prime but outside the certified classes.
  const std::vector<GbPoly> cubic{plus({term({1, 0, 1, 0}), term({0, 2, 0, 0}, -1)}),
                                  plus({term({0, 1, 0, 1}), term({0, 0, 2, 0}, -1)}),
                                  plus({term({1, 0, 0, 1}), term({0, 1, 1, 0}, -1)})};
  auto pd = primary_decomposition(cubic, MonomialOrder::Lex);
  ASSERT_FALSE(pd);
  ASSERT_TRUE(pd.error().refusal);
  EXPECT_EQ(pd.error().refusal->kind, RefusalKind::PrimaryDecomposition);
  EXPECT_EQ(pd.error().refusal->text, pd.error().kind_message());
  // The radical falls back on the decomposition, and its own refusal
  // replaces the one of the decomposition it ran.
  auto rad = radical(cubic, MonomialOrder::Lex);
  ASSERT_FALSE(rad);
  ASSERT_TRUE(rad.error().refusal);
  EXPECT_EQ(rad.error().refusal->kind, RefusalKind::Radical);
  EXPECT_TRUE(rad.error().refusal->text.starts_with("cannot certify √I for this ideal"));
  EXPECT_EQ(rad.error().refusal->text, rad.error().kind_message());
  // Errors that are no refusal carry none, also right after refusals on
  // this thread.
  EXPECT_FALSE(empty.error().refusal);
  EXPECT_FALSE(mixed.error().refusal);
  auto internal = factor_univariate(term({1, 0}), 2, 2);
  ASSERT_FALSE(internal);
  EXPECT_EQ(internal.error().kind, PrimaryDecompositionError::Kind::Failed);
  EXPECT_FALSE(internal.error().refusal);
  EXPECT_FALSE(primary_decomposition({}, MonomialOrder::Lex).error().refusal);
}

// The code and whole text of each refusal and failure a caller can meet:
// the depth limit, an eliminant without an integer model, the component
// ceiling of a monomial ideal, and the decomposition and radical of an ideal
// outside the certified classes.
TEST(PrimaryEntries, RefusalCodesAndTexts) {
  struct Case {
    std::string code, message;
    std::string_view want_code, want;
  };
  auto row = [](const PrimaryDecompositionError& e, std::string_view code, std::string_view text) {
    return Case{std::string(e.code()), e.message(), code, text};
  };
  auto zero = factor_univariate(GbPoly(2), 0, 2);
  ASSERT_FALSE(zero);
  std::vector<GbPoly> nine;
  for (std::size_t i = 0; i < 9; ++i) {
    Exponents e(18, 0);
    e[2 * i] = e[2 * i + 1] = 1;
    nine.push_back(term(e));
  }
  auto ceiling = primary_decomposition(nine, MonomialOrder::Lex);
  ASSERT_FALSE(ceiling);
  const std::vector<GbPoly> cubic{plus({term({1, 0, 1, 0}), term({0, 2, 0, 0}, -1)}),
                                  plus({term({0, 1, 0, 1}), term({0, 0, 2, 0}, -1)}),
                                  plus({term({1, 0, 0, 1}), term({0, 1, 1, 0}, -1)})};
  auto pd = primary_decomposition(cubic, MonomialOrder::Lex);
  ASSERT_FALSE(pd);
  auto rad = radical(cubic, MonomialOrder::Lex);
  ASSERT_FALSE(rad);
  const Case cases[] = {
      row(PrimaryDecompositionError::of(PrimaryDecompositionError::Kind::DepthExceeded), "E-IDEAL-003",
          "primary decomposition exceeded recursion depth"),
      row(zero.error(), "E-IDEAL-004",
          "univariate factorization failed: could not build an integer model of the eliminant"),
      row(ceiling.error(), "E-IDEAL-006",
          "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing rather than "
          "returning a truncated intersection that is not equal to the input ideal"),
      row(pd.error(), "E-IDEAL-006",
          "cannot certify a primary decomposition of this ideal: it splits no further and is not one of the classes "
          "whose primarity can be established (monomial, principal, or a shape-position zero-dimensional basis). "
          "Refusing rather than reporting the ideal itself as a primary component with an unjustified associated "
          "prime"),
      row(rad.error(), "E-IDEAL-005",
          "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, and no "
          "primary decomposition of it could be certified either. The general radical needs Gianni–Trager–Zacharias "
          "or a characteristic-set method, which is not implemented — refusing rather than returning I unchanged as "
          "though it were already radical"),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.want_code) << c.want;
    EXPECT_EQ(c.message, c.want) << c.want_code;
  }
}

TEST(PrimaryEntries, StopsOnTheBudget) {
  budget::push_budget(budget::Budget{.max_steps = 5});
  const std::vector<GbPoly> g{plus({term({2, 0}), term({0, 0}, -2)}), plus({term({0, 2}), term({0, 0}, -2)})};
  auto r = primary_decomposition(g, MonomialOrder::Lex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PrimaryDecompositionError::Kind::Budget);
  budget::pop_budget();
  (void)budget::take_refusal();
  EXPECT_TRUE(primary_decomposition(g, MonomialOrder::Lex));
}

}  // namespace
}  // namespace tessaryn::primary

// Building bases (Buchberger, the lex road, F5), the operations on a basis,
// FGLM's pieces, and the budget stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "budget/budget.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/chain.h"
#include "poly/groebner/f5.h"
#include "poly/groebner/fglm.h"
#include "poly_text.h"

namespace tessaryn::groebner::basis_test {
namespace {

using testing::parse_poly;

const std::vector<std::string> kXY{"x", "y"};
GbPoly P(const std::string& s) { return parse_poly(s, kXY); }
std::vector<GbPoly> Ps(std::initializer_list<const char*> l) {
  std::vector<GbPoly> out;
  for (const char* s : l) out.push_back(P(s));
  return out;
}
bool same_set(std::vector<GbPoly> a, std::vector<GbPoly> b) {
  if (a.size() != b.size()) return false;
  for (const GbPoly& p : b)
    if (std::find(a.begin(), a.end(), p) == a.end()) return false;
  return true;
}

TEST(Buchberger, SmallInputs) {
  EXPECT_TRUE(GroebnerBasis::compute({}, MonomialOrder::Lex)->empty());
  EXPECT_TRUE(GroebnerBasis::compute({GbPoly(2), GbPoly(2)}, MonomialOrder::GrevLex)->empty());
  EXPECT_EQ(*GroebnerBasis::compute(Ps({"x^2-y", "3", "x*y"}), MonomialOrder::GrevLex), Ps({"1"}));
  EXPECT_EQ(*GroebnerBasis::compute(Ps({"2*x*y-4"}), MonomialOrder::GrLex), Ps({"x*y-2"}));
  // [x² − y, x·y − 1] in Lex: x − y² and y³ − 1, in the order found.
  EXPECT_EQ(*GroebnerBasis::compute(Ps({"x^2-y", "x*y-1"}), MonomialOrder::Lex), Ps({"x-y^2", "y^3-1"}));
  EXPECT_EQ(*GroebnerBasis::reduce_basis(Ps({"x^2-y", "x*y-1", "x-y^2", "y^3-1"}), MonomialOrder::Lex),
            Ps({"x-y^2", "y^3-1"}));
}

TEST(Buchberger, TheLexRoad) {
  // One variable: direct; zero-dimensional: FGLM, by increasing leading
  // monomial; not zero-dimensional: direct.
  EXPECT_EQ(GroebnerBasis::build_lex({parse_poly("x-1", {"x"})})->polys, std::vector<GbPoly>{parse_poly("x-1", {"x"})});
  auto g = GroebnerBasis::build_lex(Ps({"x^2-1", "y-x"}));
  EXPECT_EQ(g->order, MonomialOrder(MonomialOrder::Lex));
  EXPECT_EQ(g->polys, Ps({"y^2-1", "x-y"}));
  EXPECT_EQ(*GroebnerBasis::compute(Ps({"x^2-1", "y-x"}), MonomialOrder::GrevLex), Ps({"x-y", "y^2-1"}));
  EXPECT_EQ(GroebnerBasis::build_lex(Ps({"x*y"}))->polys, Ps({"x*y"}));
  // The normal set of <x^51, y − x> reaches degree 50: the direct road.
  auto far = GroebnerBasis::build_lex(Ps({"x^51", "y-x"}));
  EXPECT_TRUE(same_set(far->polys, Ps({"x-y", "y^51"})));
  EXPECT_FALSE(*fglm::normal_set(*GroebnerBasis::compute(Ps({"x^51", "y-x"}), MonomialOrder::GrevLex), 2));
  EXPECT_EQ(GroebnerBasis::build(Ps({"x^2-y", "x*y-1"}), MonomialOrder::GrLex)->order,
            MonomialOrder(MonomialOrder::GrLex));
}

TEST(Buchberger, UsingABasis) {
  const GroebnerBasis unit{Ps({"1"}), MonomialOrder::Lex};
  const GroebnerBasis g{Ps({"x-1"}), MonomialOrder::Lex};
  EXPECT_TRUE(*GroebnerBasis::contains(g, GbPoly(2)));
  EXPECT_FALSE(*GroebnerBasis::contains(g, P("3")));
  EXPECT_TRUE(*GroebnerBasis::contains(unit, P("3")));
  EXPECT_EQ(*GroebnerBasis::reduce(g, P("3")), P("3"));
  EXPECT_TRUE(GroebnerBasis::reduce(unit, P("3"))->is_zero());
  EXPECT_EQ(*GroebnerBasis::reduce(g, P("2*x^2")), P("2"));
  // [x − t, y − t²] over [t, x, y] in Lex: [t − x, x² − y]; eliminating t
  // keeps x² − y with its three slots.
  const std::vector<std::string> txy{"t", "x", "y"};
  auto b = GroebnerBasis::build_lex({parse_poly("x-t", txy), parse_poly("y-t^2", txy)});
  EXPECT_TRUE(same_set(b->polys, {parse_poly("t-x", txy), parse_poly("x^2-y", txy)}));
  const std::size_t t_slot[] = {0};
  const GroebnerBasis e = GroebnerBasis::eliminate(*b, t_slot);
  EXPECT_EQ(e.polys, std::vector<GbPoly>{parse_poly("x^2-y", txy)});
  EXPECT_EQ(e.polys[0].n_vars(), 3u);
  const std::size_t beyond[] = {7};
  EXPECT_EQ(GroebnerBasis::eliminate(*b, beyond).polys, b->polys);
  EXPECT_EQ(GroebnerBasis::eliminate(*b, {}).polys, b->polys);
}

TEST(Fglm, Pieces) {
  EXPECT_TRUE(fglm::is_zero_dimensional(std::vector<GbPoly>{}, 0));
  EXPECT_FALSE(fglm::is_zero_dimensional(std::vector<GbPoly>{}, 2));
  EXPECT_FALSE(fglm::is_zero_dimensional(Ps({"x^2"}), 2));
  EXPECT_TRUE(fglm::is_zero_dimensional(std::vector<GbPoly>{GbPoly(2), P("x^2-y"), P("y^3")}, 2));
  // The normal set of [x − y, y² − 1]: 1, y.
  auto ns = fglm::normal_set(Ps({"x-y", "y^2-1"}), 2);
  ASSERT_TRUE(ns.has_value() && ns->has_value());
  EXPECT_EQ(**ns, (std::vector<Exponents>{{0, 0}, {0, 1}}));
  std::vector<Exponents> m;
  fglm::monomials_of_degree(2, 2, m);
  EXPECT_EQ(m, (std::vector<Exponents>{{0, 2}, {1, 1}, {2, 0}}));
  m.clear();
  fglm::monomials_of_degree(0, 0, m);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(fglm::div_by_scalar({}, Rational(3, 1)).empty());
  EXPECT_EQ(fglm::div_by_scalar(std::vector<Rational>{Rational(1, 1), Rational(3, 2)}, Rational(3, 1)),
            (std::vector<Rational>{Rational(1, 3), Rational(1, 2)}));
  // A constant in the basis: the unit ideal. One variable: unchanged.
  EXPECT_EQ(**fglm::grevlex_to_lex(Ps({"1"}), 2), Ps({"1"}));
  const GbPoly u = parse_poly("x^2-2", {"x"});
  EXPECT_EQ(**fglm::grevlex_to_lex(std::vector<GbPoly>{u}, 1), std::vector<GbPoly>{u});
  // The dependency tracker: exact coefficients over the inserted vectors.
  fglm::DependencyTracker t(3);
  const Rational z(0, 1), one(1, 1), two(2, 1);
  EXPECT_FALSE(t.reduce_or_insert({one, two, z}));
  EXPECT_FALSE(t.reduce_or_insert({z, one, Rational(1, 2)}));
  auto r = t.reduce_or_insert({Rational(3, 1), Rational(7, 1), Rational(1, 2)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Rational>{Rational(3, 1), one}));
  EXPECT_EQ(t.inserted(), 2u);
  EXPECT_FALSE(t.reduce_or_insert({z, z, one}));
  EXPECT_EQ(*t.reduce_or_insert({z, z, z}), (std::vector<Rational>{z, z, z}));
}

TEST(F5, SignaturesAndSmallInputs) {
  const f5::LabelledPoly a{{0, 0}, 0, P("x^2-y")}, b{{0, 0}, 1, P("x*y-1")};
  auto s = f5::pair_signature(a, b, MonomialOrder::Lex);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->monomial, (Exponents{1, 0}));  // lcm x²·y: x·sig(b) beats y·sig(a) under Lex
  EXPECT_EQ(s->index, 1u);
  EXPECT_FALSE(f5::pair_signature(a, {{0, 0}, 2, GbPoly(2)}, MonomialOrder::Lex));
  EXPECT_TRUE(f5::compare({{1, 0}, 0}, {{0, 5}, 3}) > 0);
  EXPECT_TRUE(f5::compare({{1, 0}, 0}, {{1, 0}, 3}) < 0);
  EXPECT_TRUE(f5::compute_f5({GbPoly(2)}, MonomialOrder::Lex)->empty());
  EXPECT_EQ(*f5::compute_f5(Ps({"2*x-2"}), MonomialOrder::GrevLex), Ps({"x-1"}));
  EXPECT_TRUE(same_set(*f5::compute_f5(Ps({"x^2-1", "y^2-2"}), MonomialOrder::GrevLex), Ps({"x^2-1", "y^2-2"})));
  for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrevLex})
    EXPECT_TRUE(same_set(*f5::compute_f5({GbPoly(2), P("x*y-1"), P("x^2-y")}, o),
                         *GroebnerBasis::compute(Ps({"x*y-1", "x^2-y"}), o)));
}

// The criteria keep F5 to a few reductions on cyclic-4 (a driver without
// them reduced over a hundred thousand pairs under lex); a cap below what
// the run needs hands over to the Buchberger driver with the same answer.
TEST(F5, CriteriaAndHandOver) {
  const std::vector<GbPoly> in = testing::parse_system(testing::cyclic_text(4), testing::numbered_vars(4));
  for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrevLex}) {
    const auto direct = GroebnerBasis::compute(in, o);
    ASSERT_TRUE(direct);
    f5::F5Stats st;
    const auto full = f5::compute_f5(in, o, f5::kPairCap, &st);
    ASSERT_TRUE(full);
    EXPECT_FALSE(st.handed_over) << o.name();
    EXPECT_GT(st.reductions, 0u);
    EXPECT_LT(st.reductions, 200u) << o.name();
    EXPECT_TRUE(same_set(*full, *direct)) << o.name();
    const auto capped = f5::compute_f5(in, o, st.reductions / 2, &st);
    ASSERT_TRUE(capped);
    EXPECT_TRUE(st.handed_over) << o.name();
    EXPECT_TRUE(same_set(*capped, *direct)) << o.name();
  }
}

// Random small systems: every road gives the same reduced basis.
TEST(Buchberger, RoadsAgreeOnRandomSystems) {
  std::mt19937 rng(20261216);
  const std::vector<std::string> vars{"x", "y", "z"};
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<GbPoly> in;
    const int count = 2 + static_cast<int>(rng() % 2);
    for (int k = 0; k < count; ++k) {
      std::vector<GbTerm> terms;
      const int n = 2 + static_cast<int>(rng() % 3);
      for (int t = 0; t < n; ++t) {
        Exponents e{static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng() % 2)};
        terms.push_back({e, Rational(static_cast<long>(rng() % 7) - 3, 1 + static_cast<long>(rng() % 3))});
      }
      in.push_back(GbPoly::from_terms(3, terms));
    }
    for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GrevLex}) {
      auto direct = GroebnerBasis::compute(in, o);
      auto f5 = f5::compute_f5(in, o);
      auto built = GroebnerBasis::build(in, o);
      ASSERT_TRUE(direct && f5 && built);
      EXPECT_TRUE(same_set(*direct, *f5)) << trial << " " << o.name();
      EXPECT_TRUE(same_set(*direct, built->polys)) << trial << " " << o.name();
      // Every input reduces to zero, the basis is reduced and monic.
      for (const GbPoly& p : in) EXPECT_TRUE(GroebnerBasis::reduce({*direct, o}, p)->is_zero());
      for (std::size_t i = 0; i < direct->size(); ++i) {
        std::vector<GbPoly> others = *direct;
        others.erase(others.begin() + static_cast<long>(i));
        EXPECT_EQ(*reduce((*direct)[i], others, o), (*direct)[i]);
        EXPECT_EQ((*direct)[i].leading_term(o)->coeff, Rational(1, 1));
      }
    }
  }
}

TEST(Buchberger, BudgetStops) {
  const std::vector<GbPoly> in =
      testing::parse_system(testing::cyclic_text(6), testing::numbered_vars(6));
  budget::push_budget(budget::Budget{.max_steps = 50});
  auto g = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
  auto f = f5::compute_f5(in, MonomialOrder::GrevLex);
  auto l = GroebnerBasis::build_lex(in);
  budget::pop_budget();
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind(), budget::BudgetError::Kind::Steps);
  EXPECT_FALSE(f.has_value());
  EXPECT_FALSE(l.has_value());
  EXPECT_TRUE(budget::take_refusal().has_value());
}

// Per main variable the element of least main degree, made monic, in
// increasing order of main variable; constants are skipped.
TEST(RegularChains, ExtractChain) {
  const MonomialOrder lex(MonomialOrder::Lex);
  EXPECT_EQ(regular_chains::extract_chain(Ps({"x*y-1", "x^2", "y^3"}), 2, lex), Ps({"x*y-1", "y^3"}));
  EXPECT_EQ(regular_chains::extract_chain(Ps({"y^2-1", "2*x-2*y", "3", "x^2-y"}), 2, lex), Ps({"x-y", "y^2-1"}));
  EXPECT_TRUE(regular_chains::extract_chain(Ps({"5"}), 2, lex).empty());
}

}  // namespace
}  // namespace tessaryn::groebner::basis_test

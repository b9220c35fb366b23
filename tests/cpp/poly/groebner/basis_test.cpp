// Building bases (Buchberger, the lex road, F5), the operations on a basis,
// FGLM's pieces, and the budget stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "budget/budget.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/chain.h"
#include "poly/groebner/f5.h"
#include "poly/groebner/fglm.h"
#include "kernel/pool.h"
#include "poly_text.h"
#include "../../support/budget_stops.h"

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

// Under grevlex the run settles one input index at a time in a signature
// order that agrees with the basis order: cyclic-6 and katsura-6 finish in a
// few hundred reductions without handing over (ranked by Lex, signatures
// x5^k·e0 of cyclic-6 grew elements of degree 500 until memory ran out).
TEST(F5, GrevlexRunsStayBelowTheCap) {
  struct Case {
    std::vector<std::string> text;
    std::size_t n_vars;
  };
  for (const Case& c : {Case{testing::cyclic_text(6), 6}, Case{testing::katsura_text(6), 7}}) {
    const std::vector<GbPoly> in = testing::parse_system(c.text, testing::numbered_vars(c.n_vars));
    f5::F5Stats st;
    const auto f5 = f5::compute_f5(in, MonomialOrder::GrevLex, f5::kPairCap, &st);
    const auto direct = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
    ASSERT_TRUE(f5 && direct);
    EXPECT_FALSE(st.handed_over);
    EXPECT_LT(st.reductions, 1500u);
    EXPECT_TRUE(same_set(*f5, *direct));
  }
}

// Under Lex and GrLex the signature road goes through the grevlex basis:
// zero-dimensional ideals are converted by FGLM (katsura-5 and cyclic-5 in a
// few hundred reductions; the direct grlex run on katsura-5 took over a
// thousand, with elements of degree 32), while positive-dimensional ideals,
// the unit ideal and an ideal whose conversion gives up (its grevlex normal
// set reaches degree 50) take the run in the order asked for. Every road
// answers Buchberger's basis in that order.
TEST(F5, LexAndGrlexThroughTheGrevlexBasis) {
  struct Case {
    std::vector<std::string> text;
    std::vector<std::string> vars;
    std::size_t max_reductions;  // 0: not bounded
  };
  const std::vector<std::string> xyz{"x", "y", "z"};
  const std::vector<Case> cases{
      {testing::katsura_text(5), testing::numbered_vars(6), 400},
      {testing::cyclic_text(5), testing::numbered_vars(5), 400},
      {{"x^2-y*z", "y^2-x"}, xyz, 0},
      {{"x^2+y*z-2", "y^2-x*z+1", "z^2+x-y"}, xyz, 0},
      {{"x*y-1", "x"}, kXY, 0},
      {{"x^51", "y-x"}, kXY, 0},
  };
  for (const Case& c : cases) {
    const std::vector<GbPoly> in = testing::parse_system(c.text, c.vars);
    for (MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrLex}) {
      f5::F5Stats st;
      const auto f5 = f5::compute_f5(in, o, f5::kPairCap, &st);
      // Buchberger's basis: under GrLex the direct run; under Lex the lex
      // road of build (its direct lex run takes 47 s on katsura-5).
      const auto direct = GroebnerBasis::build(in, o);
      ASSERT_TRUE(f5 && direct);
      EXPECT_TRUE(same_set(*f5, direct->polys)) << c.text[0] << " " << o.name();
      EXPECT_FALSE(st.handed_over) << c.text[0] << " " << o.name();
      if (c.max_reductions > 0) EXPECT_LT(st.reductions, c.max_reductions) << c.text[0] << " " << o.name();
    }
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

// Homogeneous systems whose matrix rows leave machine words: coefficients
// near 2^31, 2^61 and 2^62, one above 2^63, and systems whose fraction-free
// rows overflow while scaling the columns already left behind, while scaling
// the columns ahead and while subtracting a pivot, and that meet pivots with
// big coefficients. Each basis is Singular's reduced basis (std under
// option(redSB)), checked against SymPy's groebner when it was pinned here;
// the signature road, which reduces in fmpz throughout, must agree too.
TEST(Buchberger, MatrixRowsOverflowingWordsGiveTheReducedBasis) {
  struct Case {
    std::vector<std::string> vars;
    MonomialOrder order;
    std::vector<std::string> input, basis;
  };
  const std::vector<Case> cases = {
      {{"x", "y", "z"}, MonomialOrder::GrevLex,
       {"3037000493*x^2+2147483647*x*y-4294967291*y^2+65537*z^2",
        "1000000007*x*y+998244353*y*z-2305843009213693951*z^2",
        "4611686018427387903*x*z-7*y^2+3*z^2"},
       {"7*y^2-4611686018427387903*x*z-3*z^2",
        "1000000007*x*y+998244353*y*z-2305843009213693951*z^2",
        "21259003599813024157*x^2-19807040744156938540507660886678565411*x*z-15005993966443167737*y*z+34662321070965303413456133281*z^2",
        "1806075011796502710799198515588047613228746120878218803348521169128762191193676459612912218004346149933*y*z^2-4171849728225578637096040738632471026254293049341741005199402640675289882971113047915213111294034264925270450461*z^3",
        "1806075011796502710799198515588047613228746120878218803348521169128762191193676459612912218004346149933*x*z^2-20037824682639398293254288601064039561362946938235097465871782703240140390390525711506*z^3",
        "z^4"}},
      {{"x", "y", "z"}, MonomialOrder::GrLex,
       {"3037000493*x^2+2147483647*x*y-4294967291*y^2+65537*z^2",
        "1000000007*x*y+998244353*y*z-2305843009213693951*z^2",
        "4611686018427387903*x*z-7*y^2+3*z^2"},
       {"4611686018427387903*x*z-7*y^2+3*z^2",
        "1000000007*x*y+998244353*y*z-2305843009213693951*z^2",
        "3037000514259003451*x^2-4294967321064771037*y^2-2143713423777595391*y*z+4951760154835743625235778056*z^2",
        "1806075011796502710799198515588047613228746120878218803348521169128762191193676459612912218004346149933*y*z^2-4171849728225578637096040738632471026254293049341741005199402640675289882971113047915213111294034264925270450461*z^3",
        "1806075011796502710799198515588047613228746120878218803348521169128762191193676459612912218004346149933*y^2*z-13975197280573833207018050706937669065484022459687044957729466401084662940673079038447866673147024394531*z^3",
        "1806075011796502710799198515588047613228746120878218803348521169128762191193676459612912218004346149933*y^3-4809815235350473918520335865040186729523975839969570163662804225154178381381757766071140249254326428007289058279611550619*z^3",
        "z^4"}},
      {{"x", "y", "z"}, MonomialOrder::GrevLex,
       {"3*x^2+5*x*y-7*y^2+11*z^2",
        "2*x*y+9223372036854775837*y*z+z^2",
        "13*x*z-y^2+17*z^2"},
       {"y^2-13*x*z-17*z^2",
        "2*x*y+9223372036854775837*y*z+z^2",
        "6*x^2-182*x*z-46116860184273879185*y*z-221*z^2",
        "91802612880030208989572194928815198578838923469354927450417*y*z^2+9953259232437449830552453293321727166693*z^3",
        "91802612880030208989572194928815198578838923469354927450417*x*z^2+120049570689270273187024055034626229290349182404769054914016*z^3",
        "z^4"}},
      {{"x", "y", "z"}, MonomialOrder::GrLex,
       {"3*x^2+5*x*y-7*y^2+11*z^2",
        "2*x*y+9223372036854775837*y*z+z^2",
        "13*x*z-y^2+17*z^2"},
       {"13*x*z-y^2+17*z^2",
        "2*x*y+9223372036854775837*y*z+z^2",
        "6*x^2-14*y^2-46116860184273879185*y*z+17*z^2",
        "91802612880030208989572194928815198578838923469354927450417*y*z^2+9953259232437449830552453293321727166693*z^3",
        "91802612880030208989572194928815198578838923469354927450417*y^2*z-1391414598339717395065722327717036052774881*z^3",
        "91802612880030208989572194928815198578838923469354927450417*y^3+30147316297360543353193293326337342680880725*z^3",
        "z^4"}},
      {{"w", "x", "y", "z"}, MonomialOrder::GrevLex,
       {"-23663*w^2+39712*x*y-65518*w*x+35664*z^2",
        "-15113*x^2+61070*w*y+1360*y*z",
        "11377*w*x-65220*x*y+51757*z^2+10564*y^2",
        "43365*y*z-56551*z^2"},
       {"43365*y*z-56551*z^2",
        "131075049*x^2-529660110*w*y-15381872*z^2",
        "11377*w*x-65220*x*y+10564*y^2+51757*z^2",
        "269213951*w^2+3821280536*x*y-692132152*y^2-3796764454*z^2",
        "794439964263478446159808339811898396*x*y^2-148144029477928431173248318422129360*y^3+31605277985428878987600126165898914*w*z^2+22397520890692293884726526019989783*x*z^2-1090192674863539471269867982572403244*z^3",
        "861967361225874114083392048695909759660*w*y^2+4976129064828306588582198231361093200*y^3-87899933277886422398664101569773862585*w*z^2-228475548538276950115260992794158555660*x*z^2+148661214798988988152836304486527051244*z^3",
        "8387422714633490122595315710791960378502253734211127*x*z^3-8653482913698441251849209805591055734364708794387668*z^4",
        "334298705340391963457727583330136706514589827406414919*w*z^3-18444284609084515098143160802243433763625262354694628*z^4",
        "6181378729549337556155732160571588335866081135783669946769776889370590736860362480317109138250959711147600*y^4+96378330719513717873096857763782385817076918515353058798819029636461448736046468799582125518028600120708877*z^4",
        "z^5"}},
      {{"w", "x", "y", "z"}, MonomialOrder::GrLex,
       {"-23663*w^2+39712*x*y-65518*w*x+35664*z^2",
        "-15113*x^2+61070*w*y+1360*y*z",
        "11377*w*x-65220*x*y+51757*z^2+10564*y^2",
        "43365*y*z-56551*z^2"},
       {"43365*y*z-56551*z^2",
        "529660110*w*y-131075049*x^2+15381872*z^2",
        "11377*w*x-65220*x*y+10564*y^2+51757*z^2",
        "269213951*w^2+3821280536*x*y-692132152*y^2-3796764454*z^2",
        "66817150977398574182496079509699714219303*x^2*z+8850495760555602012930314320666425239862612*x*y^2+249520634166239362560608445272419117031301*x*z^2-1650405523168247150121838034052697975159920*y^3-12153183835639049177032126116673163563058452*z^3",
        "3634959824962488897279537873672540*x^2*y+37650959265491411230823070988962900*x*y^2-2831883165972615564781539280078275*x*z^2-6936205854430595279554713842202000*y^3-49690584287932150132735161239351548*z^3",
        "48104542983*x^3-1114336528200*x*y^2-5645147024*x*z^2+180494496840*y^3+1153202582158*z^3",
        "31605277985428878987600126165898914*w*z^2+794439964263478446159808339811898396*x*y^2+22397520890692293884726526019989783*x*z^2-148144029477928431173248318422129360*y^3-1090192674863539471269867982572403244*z^3",
        "6181378729549337556155732160571588335866081135783669946769776889370590736860362480317109138250959711147600*y^4+96378330719513717873096857763782385817076918515353058798819029636461448736046468799582125518028600120708877*z^4",
        "8387422714633490122595315710791960378502253734211127*x*z^3-8653482913698441251849209805591055734364708794387668*z^4",
        "39009079449383677623095621359154287112621993788865770205539422500129942804874179479471848657395934060*x*y^3+45200974713957914997055043572110295603995948892973287727795488977902526996871628072603125205081128561*z^4",
        "z^5"}},
      {{"w", "x", "y", "z"}, MonomialOrder::GrevLex,
       {"60028*x^2-59561*w*z-12567*y*z+41882*z^2",
        "-56889*x^2-10447*w*z-53974*w*y+46802*y*z",
        "63183*z^2-2352*x*y-16908*x*z+33243*y*z",
        "38290*y*z+7093*x*y+18675*w*x"},
       {"784*x*y+5636*x*z-11081*y*z-21061*z^2",
        "75347704*w*y+93383215*w*z-48709451*y*z-55409886*z^2",
        "60028*x^2-59561*w*z-12567*y*z+41882*z^2",
        "14641200*w*x-39976148*x*z+108616893*y*z+149385673*z^2",
        "380767185297408639923192814231937171952092*x*z^2-1046683354965437608921964895884503826823147*y*z^2-1930570178386727396802017731089794176563167*z^3",
        "95191796324352159980798203557984292988023*w*z^2+104253023165101221718041705904208642695877*y*z^2-89598922331082465976665158454554109719502*z^3",
        "666342574270465119865587424905890050916161*y^2*z+2141635643525087513078376198119433248608851*y*z^2+1723772388296279790918212507198044711267050*z^3",
        "741173961484850255855568667581758220999881164869675*w^2*z-7558996646981475239416841917648514406195748694705965*y*z^2-15513247040553289365946554345723787507855676790117768*z^3",
        "z^4",
        "y*z^3"}},
      {{"w", "x", "y", "z"}, MonomialOrder::GrLex,
       {"60028*x^2-59561*w*z-12567*y*z+41882*z^2",
        "-56889*x^2-10447*w*z-53974*w*y+46802*y*z",
        "63183*z^2-2352*x*y-16908*x*z+33243*y*z",
        "38290*y*z+7093*x*y+18675*w*x"},
       {"784*x*y+5636*x*z-11081*y*z-21061*z^2",
        "59561*w*z-60028*x^2+12567*y*z-41882*z^2",
        "3214745414*w*y+4015478245*x^2-2918861371*y*z+437541254*z^2",
        "14641200*w*x-39976148*x*z+108616893*y*z+149385673*z^2",
        "666342574270465119865587424905890050916161*y^2*z+2141635643525087513078376198119433248608851*y*z^2+1723772388296279790918212507198044711267050*z^3",
        "380767185297408639923192814231937171952092*x*z^2-1046683354965437608921964895884503826823147*y*z^2-1930570178386727396802017731089794176563167*z^3",
        "4093247241947142879174322752993324598484989*x^2*z+3591073788200902773832085258773196531252611*y*z^2-966890114115390825014586777432807428423266*z^3",
        "32745977935577143033394582023946596787879912*x^3+98556214775424233509872384992747044153678027*y*z^2+63264267269885280058835287912030471941782795*z^3",
        "z^4",
        "y*z^3"}},
  };
  for (const Case& c : cases) {
    std::vector<GbPoly> in, want;
    for (const std::string& s : c.input) in.push_back(parse_poly(s, c.vars));
    for (const std::string& s : c.basis) want.push_back(GbPoly::make_monic(parse_poly(s, c.vars), c.order));
    auto got = GroebnerBasis::compute(in, c.order);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same_set(*got, want)) << c.input[0] << " " << c.order.name();
    auto f5 = f5::compute_f5(in, c.order);
    ASSERT_TRUE(f5.has_value());
    EXPECT_TRUE(same_set(*f5, want)) << c.input[0] << " " << c.order.name();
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

// Wherever a step limit stops them -- in the pair loop, a reduction, the
// matrix step, F5's signature loop or FGLM -- the computations answer the
// refusal that stopped them, the one recorded on the thread, and a cancel
// comes back as Cancelled; under the largest limit they finish.
TEST(Buchberger, AStopIsAnsweredAsTheThreadsRefusal) {
  const std::vector<GbPoly> in =
      testing::parse_system(testing::cyclic_text(5), testing::numbered_vars(5));
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> runs = {
      {"compute", [&]() -> std::optional<budget::BudgetError> {
         auto r = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"compute_f5", [&]() -> std::optional<budget::BudgetError> {
         auto r = f5::compute_f5(in, MonomialOrder::GrevLex);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"build_lex", [&]() -> std::optional<budget::BudgetError> {
         auto r = GroebnerBasis::build_lex(in);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  for (const auto& [name, run] : runs) {
    std::size_t stopped = 0;
    for (uint64_t limit : {1ul, 7ul, 30ul, 100ul, 300ul, 1000ul, 3000ul, 10000ul, 30000ul, 100000ul, 1000000000ul}) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const std::optional<budget::BudgetError> err = run();
      budget::pop_budget();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      if (limit == 1000000000ul) {
        EXPECT_FALSE(err.has_value()) << name;
        EXPECT_FALSE(refusal.has_value()) << name;
        continue;
      }
      if (!err) {
        EXPECT_FALSE(refusal.has_value()) << name << " " << limit;
        continue;
      }
      ++stopped;
      EXPECT_EQ(err->kind(), budget::BudgetError::Kind::Steps) << name << " " << limit;
      ASSERT_TRUE(refusal.has_value()) << name << " " << limit;
      EXPECT_EQ(*err, *refusal) << name << " " << limit;
    }
    EXPECT_GE(stopped, 3u) << name;
    budget::request_cancel();
    const std::optional<budget::BudgetError> err = run();
    budget::clear_cancel();
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    ASSERT_TRUE(err.has_value()) << name;
    EXPECT_EQ(err->kind(), budget::BudgetError::Kind::Cancelled) << name;
    EXPECT_EQ(err->code(), "E-BUDGET-003") << name;
    ASSERT_TRUE(refusal.has_value()) << name;
    EXPECT_EQ(*err, *refusal) << name;
  }
}

// A byte limit stops the matrix road with Memory (the big numbers and the
// dense accumulators of its steps count against it); a generous one lets
// the basis through.
TEST(Buchberger, ByteBudgetStopsTheMatrixRoad) {
  const std::vector<GbPoly> in =
      testing::parse_system(testing::cyclic_text(6), testing::numbered_vars(6));
  budget::push_budget(budget::Budget{.max_bytes = 1024});
  auto small = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
  budget::pop_budget();
  ASSERT_FALSE(small.has_value());
  ASSERT_EQ(small.error().kind(), budget::BudgetError::Kind::Memory);
  EXPECT_GT(small.error().get_if<budget::BudgetError::Memory>()->live, 1024u);
  (void)budget::take_refusal();
  budget::push_budget(budget::Budget{.max_bytes = uint64_t{1} << 30});
  auto large = GroebnerBasis::compute(in, MonomialOrder::GrevLex);
  budget::pop_budget();
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->size(), 45u);
}

// Per main variable the element of least main degree, made monic, in
// increasing order of main variable; constants are skipped.
TEST(RegularChains, ExtractChain) {
  const MonomialOrder lex(MonomialOrder::Lex);
  EXPECT_EQ(regular_chains::extract_chain(Ps({"x*y-1", "x^2", "y^3"}), 2, lex), Ps({"x*y-1", "y^3"}));
  EXPECT_EQ(regular_chains::extract_chain(Ps({"y^2-1", "2*x-2*y", "3", "x^2-y"}), 2, lex), Ps({"x-y", "y^2-1"}));
  EXPECT_TRUE(regular_chains::extract_chain(Ps({"5"}), 2, lex).empty());
}

// triangularize: a stop is its failure's stop, the refusal left pending (and
// no component refusal); a chain that cuts out a larger variety is the
// component refusal without a stop; a conversion's refusal is only its text.
// Unstopped, x² = 1, y = x splits on the factors of x² - 1.
TEST(RegularChains, TriangularizeStopsAndRefusals) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real), z = pool.symbol("z", Domain::Real);
  const std::vector<ExprId> vars{x, y};
  const std::vector<ExprId> eqs{pool.add({pool.pow(x, pool.integer_i32(2)), pool.integer_i32(-1)}),
                                pool.add({y, pool.mul({pool.integer_i32(-1), x})})};
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    SCOPED_TRACE(stop.code);
    stop.begin();
    auto r = regular_chains::triangularize(eqs, vars, pool);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r);
    ASSERT_TRUE(pending.has_value());
    ASSERT_NE(r.error().budget_refusal(), nullptr);
    EXPECT_EQ(*r.error().budget_refusal(), *pending);
    EXPECT_EQ(r.error().budget_refusal()->code(), stop.code);
    EXPECT_EQ(r.error().text, pending->message());
    EXPECT_FALSE(r.error().refusal.has_value());
  }
  // x² = 0, x·y = 0: the chain {x²} misses x·y.
  auto larger = regular_chains::triangularize(
      std::vector<ExprId>{pool.pow(x, pool.integer_i32(2)), pool.mul({x, y})}, vars, pool);
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().budget_refusal(), nullptr);
  ASSERT_TRUE(larger.error().refusal.has_value());
  EXPECT_EQ(larger.error().refusal->generators, 2u);
  EXPECT_EQ(larger.error().refusal->chain_len, 1u);
  EXPECT_EQ(larger.error().text, larger.error().refusal->message());
  auto foreign = regular_chains::triangularize(std::vector<ExprId>{pool.add({x, z})}, vars, pool);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().budget_refusal(), nullptr);
  EXPECT_FALSE(foreign.error().refusal.has_value());
  EXPECT_NE(foreign.error().text.find('z'), std::string::npos) << foreign.error().text;
  EXPECT_FALSE(budget::stopped());
  auto split = regular_chains::triangularize(eqs, vars, pool);
  ASSERT_TRUE(split) << split.error().text;
  ASSERT_EQ(split->size(), 2u);
  for (const std::vector<GbPoly>& want : {Ps({"x-y", "y-1"}), Ps({"x-y", "y+1"})})
    EXPECT_NE(std::find(split->begin(), split->end(), want), split->end());
}

}  // namespace
}  // namespace tessaryn::groebner::basis_test

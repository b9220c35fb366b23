// Reduced bases against Singular's (fixture reference.txt, checked there
// against SymPy): every road that builds a basis must give the same set of
// monic polynomials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "poly/groebner/basis.h"
#include "poly/groebner/f5.h"
#include "poly_text.h"

namespace tessaryn::groebner::reference_test {
namespace {

using testing::parse_poly;

// One fixture record. The position of a name in vars is its exponent index in both input and
// basis.
struct Case {
  std::string system;
  MonomialOrder order;
  std::vector<std::string> vars;
  std::vector<GbPoly> input;
  std::vector<GbPoly> basis;
};

// A small state machine over tagged lines: "case" starts a record, "in" and "out" add to it, "end"
// stores it. The "case" line must come first, since the polynomials are parsed over its variables.
// A file that cannot be opened gives an empty list, which the count check in the test catches.
std::vector<Case> load() {
  std::ifstream f(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/poly/groebner/reference.txt");
  std::vector<Case> out;
  std::string line;
  Case cur;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "case") {
      cur = Case{};
      std::string order;
      in >> cur.system >> order;
      cur.order = *MonomialOrder::from_name(order);
      std::string v;
      while (in >> v) cur.vars.push_back(v);
    } else if (tag == "in") {
      cur.input.push_back(parse_poly(line.substr(3), cur.vars));
    } else if (tag == "out") {
      // Scaled to monic under the case's own order, because the comparison is by exact equality.
      cur.basis.push_back(GbPoly::make_monic(parse_poly(line.substr(4), cur.vars), cur.order));
    } else if (tag == "end") {
      out.push_back(cur);
    }
  }
  return out;
}

std::vector<GbPoly> sorted(std::vector<GbPoly> v) {
  // Reads the first term of each element, so a zero polynomial must not get here.
  std::sort(v.begin(), v.end(), [](const GbPoly& a, const GbPoly& b) { return a.terms().front().exp < b.terms().front().exp || (a.terms().front().exp == b.terms().front().exp && a.n_terms() < b.n_terms()); });
  return v;
}

// Equal sizes plus every wanted element found means equal sets, as long as the wanted ones are
// distinct. A size mismatch leaves only this helper; the calling test goes on.
void expect_same_set(const std::vector<GbPoly>& got, const std::vector<GbPoly>& want, const std::string& what) {
  std::vector<GbPoly> a = sorted(got), b = sorted(want);
  ASSERT_EQ(a.size(), b.size()) << what;
  for (const GbPoly& p : b) EXPECT_NE(std::find(a.begin(), a.end(), p), a.end()) << what;
}

TEST(GroebnerReference, EveryRoadGivesSingularsReducedBasis) {
  const std::vector<Case> cases = load();
  // Adding or removing a fixture case means changing this count.
  ASSERT_EQ(cases.size(), 13u);  // the fixture read whole
  for (const Case& c : cases) {
    const std::string what = c.system + " " + std::string(c.order.name());
    auto direct = GroebnerBasis::compute(c.input, c.order);
    // Stops the whole test before an empty result is dereferenced.
    ASSERT_TRUE(direct.has_value());
    expect_same_set(*direct, c.basis, what + " compute");
    auto built = GroebnerBasis::build(c.input, c.order);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->order, c.order);
    expect_same_set(built->polys, c.basis, what + " build");
    auto f5 = f5::compute_f5(c.input, c.order);
    ASSERT_TRUE(f5.has_value());
    expect_same_set(*f5, c.basis, what + " f5");
  }
}

}  // namespace
}  // namespace tessaryn::groebner::reference_test

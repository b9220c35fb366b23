// The core of permutations and permutation groups: what the Python tests do
// not reach (the chain's own sift, orbit records, copies sharing one chain,
// concurrent first use, the core error texts).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "budget/budget.h"
#include "group/perm_group.h"
#include "group/permutation.h"

namespace tessaryn::group {
namespace {

Permutation P(std::vector<uint64_t> images) { return *Permutation::from_images(std::move(images)); }

TEST(Permutation, ConstructorsAndCycleWalks) {
  auto bad = Permutation::from_images({0, 3, 1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-GRP-001");
  EXPECT_EQ(bad.error().message(), "not a permutation of {0, …, 2}: image of 1 is 3, which is not below 3");
  // The range test comes before the repetition test at one position.
  EXPECT_EQ(Permutation::from_images({1, 1, 5}).error().message(),
            "not a permutation of {0, …, 2}: 1 is the image of two different points");
  const Permutation p = *Permutation::from_cycles(6, {{0, 1, 2}, {3, 4}});
  EXPECT_EQ(p.fmt_cycles(), "(0 1 2)(3 4)");
  EXPECT_EQ(p.cycle_type(), (std::vector<uint64_t>{3, 2, 1}));
  EXPECT_EQ(p.order(), Integer(6L));
  EXPECT_EQ(p.sign(), -1);
  EXPECT_EQ(p.support(), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  // -2^63 ≡ 4 (mod 6, the order).
  EXPECT_EQ(p.pow(INT64_MIN), p.pow(4));
}

TEST(Permutation, PowersReduceByTheOrder) {
  const Permutation p = *Permutation::from_cycles(7, {{0, 1, 2}, {3, 4, 5, 6}});
  // -2^63 ≡ -8 ≡ 4 (mod 12).
  EXPECT_EQ(p.pow(INT64_MIN), p.pow(4));
  EXPECT_EQ(p.pow(INT64_MAX), p.pow(INT64_MAX % 12));
  EXPECT_EQ(p.pow(-1), p.inverse());
  EXPECT_TRUE(p.then(p.inverse()).is_identity());
}

TEST(Permutation, OrderingIsLexicographicOnImages) {
  EXPECT_LT(P({0, 1}), P({1, 0}));
  EXPECT_LT(P({0}), P({0, 1}));
  EXPECT_LT(P({1, 0}), P({1, 0, 2}));
}

TEST(PermutationGroup, ChainOfS3AndDirectSift) {
  const PermutationGroup s3 = *PermutationGroup::symmetric(3);
  const StabilizerChain* c = *s3.stabilizer_chain();
  ASSERT_EQ(c->level_count(), 2u);
  EXPECT_EQ(c->orbit(0), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(c->orbit(1), (std::vector<uint64_t>{1, 2}));
  // Transversal entries map the base point to their point.
  for (uint64_t level = 0; level < 2; ++level)
    for (uint64_t b : c->orbit(level)) EXPECT_EQ((*c->transversal(level, b))[c->base_point(level)], b);
  EXPECT_FALSE(c->transversal(1, 0));
  EXPECT_FALSE(c->schreier_edge(0, 0));
  auto s = c->sift(P({2, 0, 1}));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_member);
  EXPECT_EQ(s->level, 2u);
  auto wrong = c->sift(P({0, 1}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), GroupError::Kind::DegreeMismatch);
  // A non-member stops at the level whose basic orbit it leaves.
  const PermutationGroup c4 = *PermutationGroup::cyclic(4);
  auto out = (*c4.stabilizer_chain())->sift(P({0, 2, 1, 3}));
  EXPECT_FALSE(out->is_member);
  EXPECT_EQ(out->level, 1u);
  EXPECT_EQ((*c4.base()), (std::vector<uint64_t>{0}));
}

TEST(PermutationGroup, CopiesShareOneChainBuiltOnceAcrossThreads) {
  const PermutationGroup g = *PermutationGroup::symmetric(30);
  const PermutationGroup copy = g;
  std::vector<const StabilizerChain*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { seen[t] = *(t % 2 == 0 ? g : copy).stabilizer_chain(); });
  for (auto& t : threads) t.join();
  for (const StabilizerChain* c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(seen[0]->order().to_string(), "265252859812191058636308480000000");  // 30!
}

TEST(PermutationGroup, OrbitRecordTracesTransversals) {
  const PermutationGroup g = *PermutationGroup::create(
      5, {*Permutation::from_cycles(5, {{0, 1}}), *Permutation::from_cycles(5, {{1, 2, 3}})});
  auto o = g.orbit_schreier(0);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->points(), (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(*o->edge(2), (SchreierEdge{1, 1}));
  for (uint64_t b : o->points()) EXPECT_EQ((*o->transversal(b))[0], b);
  EXPECT_FALSE(o->transversal(4));
  EXPECT_EQ(g.orbit_schreier(5).error().kind(), GroupError::Kind::PointOutOfRange);
}

TEST(PermutationGroup, AdmissionRefusesHugeDegrees) {
  auto id = Permutation::identity(uint64_t{1} << 62);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), GroupError::Kind::Budget);
  EXPECT_EQ(id.error().code(), "E-BUDGET-006");
  EXPECT_FALSE(PermutationGroup::trivial(uint64_t{1} << 62).orbits());
  EXPECT_TRUE(PermutationGroup::trivial(uint64_t{1} << 62).is_trivial());
}

}  // namespace
}  // namespace tessaryn::group

namespace tessaryn::group {
namespace {

std::vector<std::string> split_on(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The chain's levels in the reference text's form.
std::string chain_text(const StabilizerChain& c) {
  std::string out;
  for (uint64_t l = 0; l < c.level_count(); ++l) {
    out += "L" + std::to_string(c.base_point(l)) + ":";
    for (const Permutation& g : c.generators(l)) out += g.fmt_cycles() + ",";
    for (uint64_t p : c.orbit(l)) out += std::to_string(p) + " ";
    out += "|";
  }
  return out;
}

// Random groups of small degree (chains.txt) and structured groups whose
// levels reach the order bound of their orbits at once, late or never
// (structured_chains.txt: symmetric and alternating groups, direct products
// with independent or linked signs, diagonal and cyclic components, wreath
// products).
class SchreierSims : public testing::TestWithParam<const char*> {};

TEST_P(SchreierSims, ChainsEqualThoseOfTheUnabridgedAlgorithm) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/group/reference/" + GetParam());
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto parts = split_on(line, ';');
    ASSERT_EQ(parts.size(), 3u) << line;
    const uint64_t n = std::stoull(parts[0]);
    std::vector<Permutation> gens;
    for (const std::string& g : split_on(parts[1], ',')) {
      if (g.empty()) continue;
      std::vector<uint64_t> images;
      for (const std::string& v : split_on(g, ' '))
        if (!v.empty()) images.push_back(std::stoull(v));
      gens.push_back(*Permutation::from_images(images));
    }
    const PermutationGroup group = *PermutationGroup::create(n, gens);
    EXPECT_EQ(chain_text(**group.stabilizer_chain()), parts[2]) << line;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(References, SchreierSims, testing::Values("chains.txt", "structured_chains.txt"));

}  // namespace
}  // namespace tessaryn::group

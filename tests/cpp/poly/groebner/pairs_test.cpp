// Critical pairs: the product criterion, the Gebauer–Möller criteria M and
// B, the sugar, the pair order and the heaps.
#include <gtest/gtest.h>

#include <algorithm>

#include "poly/groebner/f5.h"
#include "poly/groebner/pairs.h"

namespace tessaryn::groebner::pairs_test {
namespace {

std::vector<std::pair<std::size_t, std::size_t>> ij(const std::vector<SPair>& ps) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const SPair& p : ps) out.emplace_back(p.i, p.j);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Pairs, CriteriaTable) {
  struct Row {
    const char* what;
    std::vector<Exponents> leads;  // the last one is the new element
    std::vector<std::pair<std::size_t, std::size_t>> want;
  };
  const Row rows[] = {
      // Product criterion: coprime leading monomials make no pair.
      {"coprime", {{2, 0, 0}, {0, 1, 0}}, {}},
      // M: candidates with equal lcms x·y·z both stay.
      {"M keeps equal lcms", {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{0, 1}, {0, 2}, {1, 2}}},
      // M: lcm(x, x·y) = x·y properly divides lcm(x·z, x·y) = x·y·z.
      {"M drops a proper multiple", {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}}, {{0, 1}, {0, 2}}},
  };
  for (const Row& r : rows) {
    std::vector<uint32_t> degrees;
    for (const Exponents& e : r.leads) {
      uint32_t d = 0;
      for (uint32_t x : e) d += x;
      degrees.push_back(d);
    }
    std::vector<SPair> ps;
    for (std::size_t t = 0; t < r.leads.size(); ++t) pairs::update(r.leads, degrees, ps, t);
    EXPECT_EQ(ij(ps), r.want) << r.what;
  }
  // B: the old pair (x·y, x·z) with lcm x·y·z goes when the new element's
  // leading monomial x divides that lcm and lcm(0, t) = x·y, lcm(1, t) = x·z
  // both differ from it.
  std::vector<Exponents> leads{{1, 1, 0}, {1, 0, 1}};
  std::vector<uint32_t> degrees{2, 2};
  std::vector<SPair> ps;
  pairs::update(leads, degrees, ps, 0);
  pairs::update(leads, degrees, ps, 1);
  ASSERT_EQ(ij(ps), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
  leads.push_back({1, 0, 0});
  degrees.push_back(1);
  pairs::update(leads, degrees, ps, 2);
  EXPECT_EQ(ij(ps), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  // It stays when lcm(0, t) equals lcm(0, 1) (new leading monomial x·y·z).
  std::vector<Exponents> leads2{{1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
  std::vector<uint32_t> degrees2{2, 2, 3};
  std::vector<SPair> ps2;
  for (std::size_t t = 0; t < 3; ++t) pairs::update(leads2, degrees2, ps2, t);
  EXPECT_EQ(ij(ps2), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 2}, {1, 2}}));
}

TEST(Pairs, SugarAndOrder) {
  // [x² − y, x·y − 1] in Lex: the pair (0, 1) has lcm x²·y, lcm degree 3
  // and sugar 3; x − y² (degree 2, leading monomial x) has ecart 1.
  std::vector<Exponents> leads{{2, 0}, {1, 1}};
  std::vector<uint32_t> degrees{2, 2};
  std::vector<SPair> ps;
  pairs::update(leads, degrees, ps, 0);
  pairs::update(leads, degrees, ps, 1);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].lcm, (Exponents{2, 1}));
  EXPECT_EQ(ps[0].lcm_degree, 3u);
  EXPECT_EQ(ps[0].sugar, 3u);
  leads.push_back({1, 0});
  degrees.push_back(2);
  pairs::update(leads, degrees, ps, 2);
  for (const SPair& p : ps)
    if (p.j == 2) EXPECT_EQ(p.sugar, p.lcm_degree + 1) << p.i;
  // Under Lex x + y⁵ has ecart 4.
  std::vector<Exponents> l2{{0, 1}, {1, 0}};
  std::vector<uint32_t> d2{1, 5};
  std::vector<SPair> p2;
  pairs::update(l2, d2, p2, 0);
  pairs::update(l2, d2, p2, 1);
  EXPECT_TRUE(p2.empty());  // coprime
  // The order: sugar, lcm degree, the smaller lcm, then larger i, larger j.
  const MonomialOrder lex = MonomialOrder::Lex;
  const SPair a{{1, 1}, 0, 3, 2, 2}, b{{2, 0}, 1, 2, 2, 2}, c{{1, 1}, 1, 3, 2, 2}, d{{1, 1}, 1, 2, 3, 2};
  EXPECT_TRUE(pair_ranks_higher(a, b, lex));   // x·y before x²
  EXPECT_TRUE(pair_ranks_higher(c, a, lex));   // equal lcm: larger i
  EXPECT_TRUE(pair_ranks_higher(c, d, lex));   // smaller sugar
  SPairHeap heap({d, a, b, c}, SPairHigher{lex});
  std::vector<SPair> order;
  while (auto p = heap.pop()) order.push_back(*p);
  EXPECT_EQ(order, (std::vector<SPair>{c, a, b, d}));
}

TEST(Pairs, DriverHeaps) {
  fglm::CandidateHeap h;
  for (Exponents e : {Exponents{0, 2}, Exponents{1, 0}, Exponents{0, 1}, Exponents{1, 1}}) fglm::candidate_heap_push(h, e);
  std::vector<Exponents> out;
  while (auto e = fglm::candidate_heap_pop(h)) out.push_back(*e);
  EXPECT_EQ(out, (std::vector<Exponents>{{0, 1}, {0, 2}, {1, 0}, {1, 1}}));
  f5::PairHeap q;
  f5::pair_heap_push(q, {{1, 0}, 2, 0, 1, 1});
  f5::pair_heap_push(q, {{0, 3}, 1, 0, 2, 3});
  f5::pair_heap_push(q, {{1, 0}, 1, 1, 2, 1});
  std::vector<std::size_t> idx;
  while (auto e = f5::pair_heap_pop(q)) idx.push_back(e->sig_index * 10 + e->j);
  // The degree first, then Lex on the monomial, then the index.
  EXPECT_EQ(idx, (std::vector<std::size_t>{12, 21, 12}));
}

}  // namespace
}  // namespace tessaryn::groebner::pairs_test

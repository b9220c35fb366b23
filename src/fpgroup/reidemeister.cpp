// Reidemeister–Schreier: a presentation of a finite-index subgroup from its
// coset table, one generator per non-tree edge of the coset graph and one
// rewritten relator per (coset, relator), free reduction and exact
// duplicates being the only simplification.
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "fpgroup/presentation.h"

namespace tessaryn::fpgroup {

std::expected<SubgroupPresentation, FpGroupError> FpGroup::subgroup_presentation(const std::vector<Word>& subgroup,
                                                                                 uint64_t max_cosets) const {
  const uint64_t r = rank();
  auto t = todd_coxeter::enumerate(r, relators_, subgroup, max_cosets);
  if (!t) return std::unexpected(t.error());
  const uint64_t n = t->index();
  auto rep = t->transversal();
  if (!rep) return std::unexpected(rep.error());
  const auto parent = t->bfs_parents();

  // Schreier generators: every edge (c, k) that is not a tree edge.
  constexpr uint64_t kTree = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> number(n * r, kTree);
  std::vector<Word> gen_words;
  for (uint64_t c = 0; c < n; ++c) {
    if (auto stop = poll_budget()) return std::unexpected(*stop);
    for (uint64_t k = 0; k < r; ++k) {
      const uint64_t e = t->at(c, 2 * k);
      const bool tree = (e != 0 && parent[e].coset == c && parent[e].column == 2 * k) ||
                        (c != 0 && parent[c].coset == e && parent[c].column == 2 * k + 1);
      if (tree) continue;
      number[c * r + k] = gen_words.size();
      auto w = (*rep)[c].mul(Word::letter(static_cast<int32_t>(k + 1)));
      if (!w) return std::unexpected(w.error());
      auto w2 = w->mul((*rep)[e].inverse());
      if (!w2) return std::unexpected(w2.error());
      gen_words.push_back(std::move(*w2));
      if (gen_words.size() > kMaxFreeRank + 1) break;
    }
    if (gen_words.size() > kMaxFreeRank + 1) break;
  }
  const uint64_t expected_count = r * n - n + 1;
  // Past the rank cap the count is not finished; report the formula's count.
  if (expected_count > kMaxFreeRank)
    return std::unexpected(FpGroupError::MalformedPresentation{fmt::format(
        "this subgroup needs {} Schreier generators, above MAX_FREE_RANK ({}); Reidemeister-Schreier produces index "
        "* rank - (index - 1) of them, so the index is what has to come down",
        expected_count, kMaxFreeRank)});
  const uint64_t built = gen_words.size();
  if (built + n != r * n + 1)
    return std::unexpected(
        FpGroupError::Internal{fmt::format("expected {} Schreier generators, built {}", expected_count, built)});

  // Every Schreier generator lies in H: its word fixes the coset of H.
  for (std::size_t s = 0; s < gen_words.size(); ++s) {
    auto end = t->trace(0, gen_words[s]);
    if (!end) return std::unexpected(end.error());
    if (*end != 0)
      return std::unexpected(FpGroupError::Internal{
          fmt::format("Schreier generator y{} = {} does not fix the coset of H", s + 1, gen_words[s].fmt())});
  }

  // Rewriting.
  std::vector<Word> new_relators;
  std::unordered_set<Word, WordHash> kept;
  for (uint64_t c = 0; c < n; ++c) {
    if (auto stop = poll_budget()) return std::unexpected(*stop);
    for (const Word& rel : relators_) {
      std::vector<int32_t> letters;
      uint64_t g = c;
      for (int32_t x : rel.letters()) {
        auto h = t->image(g, x);
        if (!h) return std::unexpected(h.error());
        if (x > 0) {
          const uint64_t s = number[g * r + static_cast<uint64_t>(x) - 1];
          if (s != kTree) letters.push_back(static_cast<int32_t>(s + 1));
        } else {
          const uint64_t s = number[*h * r + static_cast<uint64_t>(-static_cast<int64_t>(x)) - 1];
          if (s != kTree) letters.push_back(-static_cast<int32_t>(s + 1));
        }
        g = *h;
      }
      if (g != c)
        return std::unexpected(
            FpGroupError::Internal{fmt::format("relator {} did not close at coset {} while rewriting", rel.fmt(), c)});
      auto w = Word::create(std::move(letters));
      if (!w) return std::unexpected(w.error());
      if (w->is_identity()) continue;
      if (!kept.insert(*w).second) continue;
      new_relators.push_back(std::move(*w));
    }
  }

  std::vector<std::string> names;
  names.reserve(built);
  for (uint64_t s = 1; s <= built; ++s) names.push_back("y" + std::to_string(s));
  auto fg = FreeGroup::create(std::move(names));
  if (!fg) return std::unexpected(fg.error());
  auto pres = FpGroup::create(std::move(*fg), std::move(new_relators));
  if (!pres) return std::unexpected(pres.error());
  return SubgroupPresentation(std::move(*pres), std::move(gen_words), n);
}

}  // namespace tessaryn::fpgroup

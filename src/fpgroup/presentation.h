// The folder src/fpgroup holds finitely presented groups: words and their parser, free groups,
// presentations (`FpGroup`), Todd–Coxeter coset enumeration (HLT with lookahead) and coset tables,
// Reidemeister–Schreier subgroup presentations, abelian invariants and lattice quotients,
// low-degree group cohomology; `FpGroupError`.
//
// Finitely presented groups <X | R>: construction, display and the queries
// built on coset enumeration, abelian invariants, Reidemeister–Schreier and
// cohomology; the results SubgroupPresentation and the G-modules of
// cohomology.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fpgroup/abelian.h"
#include "fpgroup/fp_error.h"
#include "fpgroup/todd_coxeter.h"
#include "fpgroup/word.h"
#include "kernel/numbers.h"

namespace tessaryn::fpgroup {

inline constexpr uint64_t kMultiplicationTableCap = 1024;
inline constexpr uint64_t kMaxModuleRank = 8;
inline constexpr uint64_t kMaxCohomologyGroupOrder = 32;
inline constexpr uint64_t kMaxCochainDimension = 2000;
inline constexpr uint64_t kMaxCohomologyDegree = 2;
inline constexpr unsigned kMaxActionEntryBits = 20;

class SubgroupPresentation;
class GModule;

class FpGroup {
 public:
  FpGroup() = default;
  // The first relator with a letter beyond the rank is refused with
  // BadLetter carrying the largest magnitude.
  static std::expected<FpGroup, FpGroupError> create(FreeGroup generators, std::vector<Word> relators);
  // Generators x1 ... x<rank>, no relators.
  static std::expected<FpGroup, FpGroupError> free(uint64_t rank);

  const FreeGroup& generators() const noexcept { return generators_; }
  const std::vector<std::string>& names() const noexcept { return generators_.names(); }
  uint64_t rank() const noexcept { return generators_.rank(); }
  const std::vector<Word>& relators() const noexcept { return relators_; }

  std::expected<Word, FpGroupError> parse(std::string_view text) const { return generators_.parse(text); }
  std::expected<Word, FpGroupError> generator(uint64_t index) const;
  // "⟨a, b | a^2, b^3⟩".
  std::string fmt() const;

  std::expected<std::vector<std::vector<int64_t>>, FpGroupError> relation_matrix() const;
  std::expected<AbelianInvariants, FpGroupError> abelian_invariants() const;
  std::expected<uint64_t, FpGroupError> index(const std::vector<Word>& subgroup, uint64_t max_cosets) const;
  std::expected<CosetTable, FpGroupError> coset_table(const std::vector<Word>& subgroup, uint64_t max_cosets) const;
  // InfiniteGroup when the abelianisation has a Z (checked first, always
  // terminates); otherwise the index of the trivial subgroup.
  std::expected<Integer, FpGroupError> order(uint64_t max_cosets) const;
  std::expected<std::vector<std::vector<uint64_t>>, FpGroupError> multiplication_table() const;
  std::expected<SubgroupPresentation, FpGroupError> subgroup_presentation(const std::vector<Word>& subgroup,
                                                                          uint64_t max_cosets) const;
  std::expected<AbelianInvariants, FpGroupError> cohomology(uint64_t degree, const GModule& module) const;

  friend bool operator==(const FpGroup&, const FpGroup&) = default;

 private:
  FreeGroup generators_;
  std::vector<Word> relators_;
};

// A Reidemeister–Schreier presentation of a finite-index subgroup on
// generators y1 ... yN, not simplified.
class SubgroupPresentation {
 public:
  SubgroupPresentation(FpGroup presentation, std::vector<Word> generator_words, uint64_t index)
      : presentation_(std::move(presentation)), generator_words_(std::move(generator_words)), index_(index) {}
  const FpGroup& presentation() const noexcept { return presentation_; }
  const std::vector<Word>& generator_words() const noexcept { return generator_words_; }
  uint64_t index() const noexcept { return index_; }
  uint64_t rank() const noexcept { return generator_words_.size(); }

 private:
  FpGroup presentation_;
  std::vector<Word> generator_words_;
  uint64_t index_;
};

// M = Z/d1 + ... + Z/dk (d = 0 a Z summand) with one k x k matrix per group
// generator acting on column vectors from the left.
class GModule {
 public:
  using Matrix = std::vector<std::vector<Integer>>;
  static std::expected<GModule, FpGroupError> create(std::vector<Integer> invariants, std::vector<Matrix> action);
  static std::expected<GModule, FpGroupError> trivial(std::vector<Integer> invariants, uint64_t generators);

  const std::vector<Integer>& invariants() const noexcept { return invariants_; }
  const std::vector<Matrix>& action() const noexcept { return action_; }
  uint64_t rank() const noexcept { return invariants_.size(); }

 private:
  std::vector<Integer> invariants_;
  std::vector<Matrix> action_;
};

namespace cohomology {

// One k x k matrix per element of G from the generator table gen[g][i]
// (the element g * x_(i+1)), by a breadth-first walk of the Cayley graph.
std::expected<std::vector<GModule::Matrix>, FpGroupError> element_actions(
    const std::vector<std::vector<uint64_t>>& gen, const GModule& module);
// The matrix of d^n : C^n -> C^(n+1), one row per basis vector of C^n.
std::vector<abelian::Vector> coboundary(uint64_t n, uint64_t v, uint64_t k,
                                        const std::vector<std::vector<uint64_t>>& mult,
                                        const std::vector<GModule::Matrix>& a);
// The invariants repeated V^n times.
abelian::Vector moduli(uint64_t k, uint64_t v, uint64_t n, const std::vector<Integer>& invariants);

}  // namespace cohomology

}  // namespace tessaryn::fpgroup

// The exact PSD Gram search: all symmetric G with mᵀ·G·m = p over a Gram
// basis m form an affine family G₀ + Σ tₖ·Gₖ, found by exact linear
// algebra; a point of it is proposed numerically (sdp.h), rounded to
// rationals by continued fractions and checked exactly (LDLᵀ, then the
// squares re-expanded against p). Facial reduction by rounded near-kernel
// vectors and averaging over the signed-permutation symmetries of p shrink
// the family when the plain search fails. Every ceiling that fires writes
// a NOT SEARCHED line into the trail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "positivity/certificate.h"
#include "positivity/sdp.h"

namespace tessaryn::positivity {

namespace linalg {

struct AffineSolution {
  std::vector<Rational> particular;
  std::vector<std::vector<Rational>> kernel;
};

// Every solution of A·x = b (rows of A, one entry of b per row taking part;
// rows beyond b are ignored): a particular solution (free unknowns 0) and
// the kernel basis of the reduced row echelon form, one vector per free
// column in increasing order; nothing when the system is inconsistent; the
// refusal when the budget refused the size or stopped the elimination. The
// unknowns are the length of the first row; no rows gives empty lists.
Searched<std::optional<AffineSolution>> solve_affine(const std::vector<std::vector<Rational>>& a,
                                                     const std::vector<Rational>& b);

// The exact LDLᵀ test of psd.h under its linear-algebra name.
using psd::ldl_psd;

}  // namespace linalg

namespace psd {

// The ceiling on free parameters of the numeric search.
inline constexpr uint64_t kMaxGramParameters = 200;

// Upper-triangle packing row by row: (0,0), (0,1), …, (0,n−1), (1,1), ….
std::vector<Rational> pack_upper(const RatMatrix& m);
RatMatrix unpack_symmetric(std::size_t n, const std::vector<Rational>& packed);

struct GramFamily {
  RatMatrix base;
  std::vector<RatMatrix> directions;
};

// The squares of an exact search, nothing when it found none, or the stop.
using SearchedSquares = Searched<std::optional<std::vector<WeightedSquare>>>;

// G(y) = G₀ + Σ y_w·A_w, decomposed by LDLᵀ into weighted squares over the
// basis; the squares only when they re-expand exactly to p.
SearchedSquares exact_decomposition(const RatPoly& p, const std::vector<Exponents>& basis,
                                                               const GramFamily& family, const std::vector<Rational>& y);

// A signed permutation of the variables: variable l goes to position
// perm[l]; negate[l] flips the sign of variable l first.
struct SignedPermutation {
  std::vector<std::size_t> perm;
  std::vector<bool> negate;
};
// x^e ↦ s·x^{e′} with e′[perm[l]] = e[l] and s the product of (−1)^{e[l]}
// over the negated variables.
std::pair<Exponents, int> signed_permute_monomial(const Exponents& e, const SignedPermutation& g);
// For each basis monomial, the index of its image in the basis and the
// sign; nothing when an image lies outside the basis.
std::optional<std::vector<std::pair<std::size_t, int>>> symmetry_action(const std::vector<Exponents>& basis,
                                                                        const SignedPermutation& g);
// The longest list all_permutations orders (10! = 3628800 lists).
inline constexpr std::size_t kMaxPermutationItems = 10;
// Appends to out every ordering of items that keeps the first `depth`
// entries in place, by exchange and recursion: for j = depth … n − 1,
// exchange items[depth] and items[j], recurse with depth + 1, exchange back;
// at depth = n a copy of items is appended. From depth 0 that is all n!
// orderings, the unchanged list first; a depth above n appends nothing;
// items are left as they were. False (and out as it was) for a list longer
// than kMaxPermutationItems; the refusal (out as it was) when the budget
// stops the enumeration.
Searched<bool> all_permutations(std::vector<std::uint64_t>& items, unsigned depth,
                                std::vector<std::vector<std::uint64_t>>& out);
// The signed permutations of the variables that map p to itself (the
// identity first), for 1 to 6 variables; the permutations in the order of
// all_permutations. The refusal when the budget stops the enumeration.
Searched<std::vector<SignedPermutation>> symmetries_of(const RatPoly& p);
// The average of the images H[π(i)][π(j)] = sᵢ·sⱼ·G[i][j] over the actions.
RatMatrix average_over_symmetries(const RatMatrix& g,
                                  const std::vector<std::vector<std::pair<std::size_t, int>>>& actions);

struct FamilyResult {
  std::optional<std::vector<WeightedSquare>> squares;
  std::vector<sdp::DMatrix> candidate_matrices;
};

// Each search below answers the budget's refusal when it stops (polled per
// candidate, per reduction and inside the exact steps), never a partial
// result.
Searched<FamilyResult> search_family(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                     std::vector<std::string>& trail);
SearchedSquares kernel_reduction(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                 const std::vector<sdp::DMatrix>& matrices, std::vector<std::string>& trail);
SearchedSquares symmetry_reduction(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                   std::vector<std::string>& trail);

// The whole search at half degree d (trail lines appended): the squares,
// nothing on failure, or the refusal of a budget stop.
SearchedSquares full_gram_search(const RatPoly& p, uint32_t d, std::vector<std::string>& trail);
// The same over a given (already reduced) basis.
SearchedSquares gram_search_over(const RatPoly& p, const std::vector<Exponents>& basis,
                                 std::vector<std::string>& trail);

}  // namespace psd
}  // namespace tessaryn::positivity

// A signature-based Gröbner basis driver (the F5 family).
//
// Every polynomial carries a signature (m, i): the input index i (zero
// inputs count) and a monomial multiplier m. `compare` ranks signatures by
// m under Lex, then by the index (the larger index is the larger
// signature); `pair_signature` takes the larger of a pair's two candidates
// in that order, and the pair heap hands out the smallest degree first, then
// Lex, then the index.
//
// A run ranks signatures in an order that follows the basis order (see
// RunOrder in f5.cpp): under GrevLex and GrLex by the index, then the
// degree of m plus the degree of input i, then m under the basis order;
// under Lex by that degree, then m under GrLex, then the index.
// Pairs are taken in increasing signature order; a leading term is
// reduced only by a multiple u·r whose signature u·sig(r) is smaller than
// the pair's signature, so every polynomial keeps its signature.
//
// Criteria:
//   - syzygy: a pair whose signature is a multiple of the signature of a
//     known syzygy (a pair that reduced to zero, or the Koszul syzygy
//     g·α_h − h·α_g of two basis elements, whose signature is the larger of
//     lead(g)·sig(h) and lead(h)·sig(g), leads in the run's monomial order)
//     is dropped;
//   - rewrite: of the elements whose signature divides the pair's signature
//     s, the one whose multiple of signature s has the least leading
//     monomial (the latest added on a tie) stands for s; a pair carried by
//     another element is dropped; of several pairs with one signature, one
//     is reduced;
//   - singular: a reduction result whose leading term a multiple of the same
//     signature already has is not added.
// Past a cap on the number of reduced pairs the driver gives up and the
// basis comes from the Buchberger driver; the answer is the same reduced
// basis either way.
//
// Under Lex and GrLex (two or more variables) compute_f5 first runs under
// GrevLex, where signature runs are cheapest; when that basis shows a
// zero-dimensional ideal, FGLM converts it to the order asked for. Other
// ideals, and conversions that give up, take the run in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/groebner/gbpoly.h"
#include "poly/groebner/pairs.h"
#include "poly/groebner/reduce.h"

namespace tessaryn::groebner::f5 {

struct Signature {
  Exponents monomial;
  std::size_t index = 0;
  friend bool operator==(const Signature&, const Signature&) = default;
};
// Lex on the monomials, then the index.
std::strong_ordering compare(const Signature& a, const Signature& b) noexcept;

struct LabelledPoly {
  Exponents sig_monomial;
  std::size_t sig_index = 0;
  GbPoly poly;
};

struct PairEntry {
  Exponents sig_monomial;
  std::size_t sig_index = 0;
  std::size_t i = 0, j = 0;
  uint32_t degree = 0;  // total degree of the signature monomial
};
// The pair queue: the smallest signature first.
struct PairSmaller {
  bool operator()(const PairEntry& a, const PairEntry& b) const noexcept;
};
using PairHeap = RankHeap<PairEntry, PairSmaller>;
void pair_heap_push(PairHeap& heap, PairEntry e);
std::optional<PairEntry> pair_heap_pop(PairHeap& heap);

// The signature of the S-pair of a and b: the larger of t_a·sig(a) and
// t_b·sig(b) (t the cofactors of the leading monomials in their lcm; the
// first on equality); nothing when either polynomial is zero.
std::optional<Signature> pair_signature(const LabelledPoly& a, const LabelledPoly& b, MonomialOrder order);

// The number of pair reductions after which compute_f5 hands over to the
// Buchberger driver.
inline constexpr std::size_t kPairCap = 20000;

// What a call did: the pairs its signature runs reduced (the grevlex run
// and the direct run together) and whether the basis it answered came from
// the Buchberger driver.
struct F5Stats {
  std::size_t reductions = 0;
  bool handed_over = false;
};

// The reduced Gröbner basis of `polys` under `order`; a signature run past
// `pair_cap` reductions hands its basis to the Buchberger driver.
GbResult<std::vector<GbPoly>> compute_f5(std::vector<GbPoly> polys, MonomialOrder order,
                                         std::size_t pair_cap = kPairCap, F5Stats* stats = nullptr);

}  // namespace tessaryn::groebner::f5

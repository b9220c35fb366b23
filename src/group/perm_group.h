// The folder src/group holds permutations (`Permutation`, `GroupError`), permutation groups with
// orbits and the deterministic Schreier–Sims stabilizer chain (order, membership, sifting,
// elements, random elements), the named groups.
//
// Permutation groups given by generators (`PermutationGroup`), their orbits,
// and the stabilizer chain (base and strong generating set) that the
// deterministic Schreier–Sims algorithm builds on first demand.
//
// What needs no chain works at any degree: orbits with their Schreier
// vectors and transversal elements, transitivity, triviality. Everything
// exact about the group as a set (order, membership, sifting, the element
// list, uniformly random elements, base and strong generators) is read off
// the chain, which is refused above kMaxBsgsDegree points because it keeps
// one explicit transversal permutation per orbit point.
//
// The chain is computed once per group (copies of a group share it) and kept
// with the group: the chain, or the GroupError that building it produced
// (BsgsDegreeLimit, DegreeMismatch). A budget stop met while building it is
// reported to that caller and not kept, since it says nothing about the
// group: a later call with a larger budget builds the chain. Concurrent
// first callers wait for one construction.
//
// The chain (base, strong generators of each level in the order they were
// added, orbits in discovery order) is exactly the one the deterministic
// algorithm defines. Building it skips only work that cannot change it:
// Schreier generators known to lie in the deeper levels already, and the rest
// of a level once the orders of the levels reach the upper bound that the
// orbits and signs of its generators give (see StabilizerChain::Builder).
//
// Products are left to right throughout (Permutation::then): a transversal
// entry u_β of an orbit with root b satisfies u_β(b) = β, and sifting a
// permutation h through level i replaces h by h·u^-1 for u the transversal
// entry of h(b_i).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "group/group_error.h"
#include "group/permutation.h"
#include "kernel/numbers.h"

namespace tessaryn::group {

// The cap of the element list when a caller gives none.
inline constexpr uint64_t kDefaultElementCap = 100000;
// Any larger cap of the element list is lowered to this value.
inline constexpr uint64_t kMaxElementCap = 1000000;
// The largest degree whose stabilizer chain is built.
inline constexpr uint64_t kMaxBsgsDegree = 256;

// One Schreier-vector entry: generator `generator` (an index into the
// generator list searched) first carried `from` to the point.
struct SchreierEdge {
  uint64_t generator;
  uint64_t from;
  friend bool operator==(const SchreierEdge&, const SchreierEdge&) = default;
};

// The orbit of a root point under a list of generators, found breadth first
// (points in discovery order, generators in list order), with its Schreier
// vector. Transversal entries are traced back through the vector on demand,
// which gives the same permutation as a breadth-first search storing them:
// u_v = u_f · g_j for the edge (j, f) of v.
class SchreierOrbit {
 public:
  uint64_t root() const noexcept { return root_; }
  uint64_t degree() const noexcept { return edges_.size(); }
  // The points reached, the root first, in discovery order.
  const std::vector<uint64_t>& points() const noexcept { return points_; }
  bool contains(uint64_t point) const noexcept;
  // The Schreier-vector entry of a point: none for the root, for points
  // outside the orbit and for points not below the degree.
  std::optional<SchreierEdge> edge(uint64_t point) const noexcept;
  // u with u(root) = point; none outside the orbit (or not below the degree).
  std::optional<Permutation> transversal(uint64_t point) const;

 private:
  friend std::expected<SchreierOrbit, GroupError> orbit_bfs(uint64_t, std::shared_ptr<const std::vector<Permutation>>,
                                                            uint64_t);
  static constexpr uint64_t kNone = ~uint64_t{0};
  uint64_t root_ = 0;
  std::vector<uint64_t> points_;
  std::vector<SchreierEdge> edges_;  // generator == kNone: no entry
  std::shared_ptr<const std::vector<Permutation>> generators_;
};

// The orbit search over `generators` (each of degree `degree`) from `root`.
// A root not below the degree gives an empty orbit. The per-point arrays are
// admitted by the budget first (a refusal is a GroupError of kind Budget).
std::expected<SchreierOrbit, GroupError> orbit_bfs(uint64_t degree,
                                                   std::shared_ptr<const std::vector<Permutation>> generators,
                                                   uint64_t root);

// What sifting one permutation found.
struct SiftResult {
  Permutation residue;  // what is left after stripping transversal elements
  uint64_t level = 0;   // where stripping stopped; the level count when it went through
  bool is_member = false;  // the residue is the identity
};

// A base and strong generating set: levels 0..k-1, level i with base point
// b_i, strong generators S_i (they fix b_0..b_{i-1} and generate the
// pointwise stabilizer G^(i)), and the basic orbit of b_i under S_i with one
// explicit transversal permutation per orbit point. Degree at most
// kMaxBsgsDegree. Immutable once built.
class StabilizerChain {
 public:
  uint64_t degree() const noexcept { return degree_; }
  uint64_t level_count() const noexcept { return levels_.size(); }
  // The base points in level order.
  std::vector<uint64_t> base() const;
  uint64_t base_point(uint64_t level) const noexcept { return levels_[level].base; }
  // S_level, in the order the construction added them.
  const std::vector<Permutation>& generators(uint64_t level) const noexcept { return levels_[level].gens; }
  // The basic orbit of a level in discovery order.
  std::vector<uint64_t> orbit(uint64_t level) const;
  uint64_t orbit_length(uint64_t level) const noexcept { return levels_[level].orbit.size(); }
  // The stored transversal entry of `point` at a level (u(b_level) = point);
  // none outside the basic orbit.
  std::optional<Permutation> transversal(uint64_t level, uint64_t point) const;
  // The Schreier-vector entry (index into generators(level), from point).
  std::optional<SchreierEdge> schreier_edge(uint64_t level, uint64_t point) const;

  // Membership of a permutation of the chain's degree (the caller checks the
  // degree): the is_member of sift, without forming the residue.
  bool contains(const Permutation& p) const;
  // Strips p through the levels; DegreeMismatch (chain degree, p's degree)
  // for another degree. A stop before the last level means a non-member.
  std::expected<SiftResult, GroupError> sift(const Permutation& p) const;
  // The product of the basic orbit lengths (1 without levels).
  Integer order() const;
  // The union of all S_i, sorted by images, duplicates removed.
  std::vector<Permutation> strong_generators() const;
  // Every element, each once: the identity first, then products
  // u_(L-1)·…·u_0 with the last level varying slowest. min(cap,
  // kMaxElementCap) is the effective cap; an order above it gives
  // EnumerationCap (effective cap, order) before anything is built. The list
  // is admitted by the budget, and the loop polls it.
  std::expected<std::vector<Permutation>, GroupError> elements(uint64_t cap) const;
  // A uniformly random element, deterministic in the seed: SplitMix64 from
  // state `seed`, one draw per level from the last to the first.
  Permutation random_element(uint64_t seed) const;

  // Deterministic Schreier–Sims on `generators`, all of degree `degree`:
  // BsgsDegreeLimit above kMaxBsgsDegree, DegreeMismatch (degree, that
  // degree) for a generator of another degree. Polls the budget; a stop is a
  // GroupError of kind Budget.
  static std::expected<StabilizerChain, GroupError> schreier_sims(uint64_t degree,
                                                                   std::span<const Permutation> generators);

 private:
  using Pt = uint16_t;  // points below kMaxBsgsDegree fit
  struct Level {
    uint64_t base = 0;
    std::vector<Permutation> gens;
    std::vector<Pt> orbit;             // discovery order
    std::vector<int32_t> pos;          // per point: index in orbit, or -1
    std::vector<SchreierEdge> edges;   // per point; generator == ~0 for none
    std::vector<Pt> trans;             // orbit.size() rows of degree entries
    std::vector<Pt> trans_inv;         // their inverses
  };
  class Builder;

  uint64_t degree_ = 0;
  std::vector<Level> levels_;
};

// A subgroup of the symmetric group on 0..degree-1 given by generators, kept
// exactly as supplied (order, repeats, identities). Cheap to copy: copies
// share the generators and the chain cell.
class PermutationGroup {
 public:
  // DegreeMismatch (degree, that generator's degree) for the first generator
  // of another degree. The chain is not built.
  static std::expected<PermutationGroup, GroupError> create(uint64_t degree, std::vector<Permutation> generators);

  // The named groups in their natural actions (fixed generating sets):
  // symmetric: (0 1) for n >= 2, then (0 1 … n-1) for n >= 3;
  // alternating: (0 1 2) for n >= 3, then (0 1 … n-1) for odd n >= 5 or
  //   (1 2 … n-1) for even n >= 4;
  // cyclic: (0 1 … n-1) for n >= 2, none for n = 1, ConstructorUnavailable
  //   for n = 0;
  // dihedral: the rotation (0 1 … n-1) and the reflection i -> (n - i) mod n
  //   for n >= 3, ConstructorUnavailable below;
  // trivial: no generators on any degree.
  // Degree-sized arrays are admitted by the budget.
  static std::expected<PermutationGroup, GroupError> symmetric(uint64_t n);
  static std::expected<PermutationGroup, GroupError> alternating(uint64_t n);
  static std::expected<PermutationGroup, GroupError> cyclic(uint64_t n);
  static std::expected<PermutationGroup, GroupError> dihedral(uint64_t n);
  static PermutationGroup trivial(uint64_t degree);

  uint64_t degree() const noexcept { return degree_; }
  const std::vector<Permutation>& generators() const noexcept { return *generators_; }

  // No chain needed (any degree; per-point arrays admitted by the budget):
  // The orbit of `point` under the generators; PointOutOfRange when the
  // point is not below the degree.
  std::expected<SchreierOrbit, GroupError> orbit_schreier(uint64_t point) const;
  // The orbits on 0..degree-1, each ascending, by their least points.
  std::expected<std::vector<std::vector<uint64_t>>, GroupError> orbits() const;
  // Exactly one orbit (false for degree 0).
  std::expected<bool, GroupError> is_transitive() const;
  // Every generator is the identity (true without generators).
  bool is_trivial() const noexcept;

  // The chain, built on first demand; a cached refusal is handed out as a
  // copy on every call.
  std::expected<const StabilizerChain*, GroupError> stabilizer_chain() const;
  // Whether a chain has been built and stored (a cheap check: then
  // stabilizer_chain() returns at once).
  bool chain_ready() const noexcept;
  std::expected<Integer, GroupError> order() const;
  // DegreeMismatch (group degree, p's degree) before the chain is taken.
  std::expected<bool, GroupError> contains(const Permutation& p) const;
  std::expected<SiftResult, GroupError> sift(const Permutation& p) const;
  std::expected<std::vector<Permutation>, GroupError> elements_with_cap(uint64_t cap) const;
  std::expected<Permutation, GroupError> random_element(uint64_t seed) const;
  std::expected<std::vector<uint64_t>, GroupError> base() const;
  std::expected<std::vector<Permutation>, GroupError> strong_generators() const;

 private:
  struct ChainCell;
  PermutationGroup(uint64_t degree, std::vector<Permutation> generators);
  uint64_t degree_ = 0;
  std::shared_ptr<const std::vector<Permutation>> generators_;
  std::shared_ptr<ChainCell> chain_;
};

}  // namespace tessaryn::group

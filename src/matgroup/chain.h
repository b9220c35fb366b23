// The stabilizer chain of a matrix group (`MatStabilizerChain`), built by
// the deterministic Schreier–Sims algorithm on the action v ↦ v·M on row
// vectors, with standard basis vectors as base points and one explicit
// transversal matrix (and its inverse) per basic-orbit point.
//
// Level l has a base coordinate b_l (its base point is e_(b_l)), strong
// generators S_l that fix the base vectors of the levels above it, and the
// basic orbit of e_(b_l) under S_l in the order a breadth-first search found
// it, each point c with its transversal matrix u_c (e_(b_l)·u_c = point c)
// and the tree edge (generator j, parent point i) with u_c = u_i·g_j. The
// base coordinates are distinct, so there are at most d levels; the order is
// the product of the orbit lengths.
//
// The build counts its work in matrix operations against the group's
// budget: 2 per image computed while an orbit is searched, 4 per Schreier
// generator formed, and the number of levels per sift of a non-identity
// Schreier generator. Going past the budget stops the build with
// SchreierBudget; a basic orbit past kMaxOrbit points stops it with
// OrbitTooLarge. The build also polls the calling thread's budget frame
// (budget::check) at every Schreier generator and every orbit image, and
// admits the transversal memory; such a stop is a Budget error. No partial
// chain is ever returned.
//
// A finished chain is immutable and may be read by several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "kernel/numbers.h"
#include "matgroup/errors.h"

namespace tessaryn::matgroup {

namespace detail {
class CodeField;
struct ChainData;
}  // namespace detail

// What sifting a matrix through the chain found.
struct MatSiftResult {
  ffield::GfMatrix residue;  // the identity exactly when the matrix is in the group
  uint64_t level = 0;        // the level where stripping stopped; the level count when it went through
  bool is_member = false;
};

class MatStabilizerChain {
 public:
  MatStabilizerChain(MatStabilizerChain&&) noexcept;
  MatStabilizerChain& operator=(MatStabilizerChain&&) noexcept;
  ~MatStabilizerChain();

  // Schreier–Sims on the non-identity generators (in order, repeats kept),
  // with work budget max(budget, 1). `codes` is the packed arithmetic of
  // `field`; the generators are d × d, invertible, over `field` (the
  // caller's invariant).
  static std::expected<MatStabilizerChain, MatGroupError> build(std::shared_ptr<const detail::CodeField> codes,
                                                                uint64_t degree,
                                                                std::span<const ffield::GfMatrix> generators,
                                                                uint64_t budget);

  const ffield::FiniteField& field() const noexcept;
  uint64_t degree() const noexcept;
  uint64_t level_count() const noexcept;
  // The base coordinates, level order.
  std::vector<uint64_t> base() const;
  std::vector<uint64_t> basic_orbit_lengths() const;
  // The product of the orbit lengths (1 without levels).
  Integer order() const;
  // The strong generators of one level, in the order they were added.
  std::expected<std::vector<ffield::GfMatrix>, MatGroupError> level_generators(uint64_t level) const;
  // Each distinct strong generator once, in order of first appearance,
  // level 0 first.
  std::expected<std::vector<ffield::GfMatrix>, MatGroupError> strong_generators() const;
  // The basic orbit of a level as 1 × d vectors, in discovery order.
  std::expected<std::vector<ffield::GfMatrix>, MatGroupError> orbit_points(uint64_t level) const;
  // u_c of a level (the caller keeps level and point in range).
  std::expected<ffield::GfMatrix, MatGroupError> transversal(uint64_t level, uint64_t point) const;
  // The tree edge (generator index, parent point) of a point; none for
  // point 0.
  std::optional<std::pair<uint64_t, uint64_t>> tree_edge(uint64_t level, uint64_t point) const;

  // NotSquare, WrongDegree, FieldMismatch (chain field text, m's) first;
  // then m is stripped level by level. No invertibility test: a singular
  // matrix leaves a residue that is not the identity.
  std::expected<MatSiftResult, MatGroupError> sift(const ffield::GfMatrix& m) const;
  // Membership of a d × d matrix over the chain's field (the caller checks
  // shape and field), without forming the residue as a GfMatrix.
  bool contains(const ffield::GfMatrix& m) const;
  // Every element, when the order is at most min(cap, kMaxElementCap)
  // (TooManyElements with that cap otherwise): u^(n−1)·…·u^(0) with the
  // level-0 index varying fastest, the identity first. The memory of the
  // list is admitted first and the loop polls the budget.
  std::expected<std::vector<ffield::GfMatrix>, MatGroupError> elements(uint64_t cap) const;

  // Bytes held by the orbit points, transversal matrices and their
  // inverses.
  uint64_t transversal_bytes() const noexcept;
  // The work the build spent, in the units of the budget.
  uint64_t work_spent() const noexcept;

  const detail::ChainData& data() const noexcept { return *d_; }

 private:
  explicit MatStabilizerChain(std::unique_ptr<detail::ChainData> d) noexcept;
  std::unique_ptr<detail::ChainData> d_;
};

}  // namespace tessaryn::matgroup

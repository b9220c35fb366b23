// The stored form of a matrix stabilizer chain (internal to src/matgroup):
// packed matrices (matgroup/codes.h) for the generators, orbit points and
// transversals of each level.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "matgroup/codes.h"
#include "matgroup/errors.h"

namespace tessaryn::matgroup::detail {

inline constexpr uint32_t kNoEdge = ~uint32_t{0};

struct ChainLevel {
  uint64_t base = 0;                                  // the base point is e_base
  std::vector<Words> gens;                            // strong generators, d × d
  std::vector<Words> gens_inv;                        // their inverses
  VectorSet points;                                   // the basic orbit, 1 × d each
  std::vector<std::pair<uint32_t, uint32_t>> edges;   // (generator, parent point); kNoEdge for point 0
  std::vector<Words> trans;                           // u_c, with e_base·u_c = point c
  std::vector<Words> trans_inv;                       // u_c^-1
  // Construction only: the number of point_i·g_j at i·(number of gens) + j.
  std::vector<uint32_t> images;
};

struct ChainData {
  std::shared_ptr<const CodeField> codes;
  uint64_t degree = 0;
  std::deque<ChainLevel> levels;  // references stay valid while levels are appended
  uint64_t work = 0;              // the work the build spent
  uint64_t bytes = 0;             // points and transversals held
};

// Membership of a d × d packed matrix: it sifts through every level to the
// identity.
bool contains_words(const ChainData& chain, const Words& m);

// Every element as packed matrices, in the order of MatStabilizerChain::
// elements, when the order is at most min(cap, kMaxElementCap) (the checks,
// the admission of `bytes_per_element` bytes per element and the budget
// polls of elements()).
std::expected<std::vector<Words>, MatGroupError> element_words(const ChainData& chain, uint64_t cap,
                                                               uint64_t bytes_per_element);

}  // namespace tessaryn::matgroup::detail

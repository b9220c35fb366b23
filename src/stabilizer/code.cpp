/*
 * Builds a stabilizer code from a stabilizer group and searches for the least weight of its
 * logical operators. create and with_qubits only make the group and pass it to from_group, which
 * derives the logical pairs and a basis of the stabilizer space from the centralizer and checks
 * them before the private constructor runs. For the exact distance, the logicals and that basis
 * become 2n-byte vectors, min_logical_weight packs them with the logicals first, and one of the
 * gray_walk versions goes through the combinations. Failures, budget stops included, travel up as
 * StabilizerError.
 */
#include "stabilizer/code.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/target_clones.h"
#include "budget/budget.h"
#include "gfp/gfp.h"
#include "stabilizer/symplectic.h"

namespace tessaryn::stabilizer {

namespace {

constexpr uint64_t kPollEvery = uint64_t{1} << 20;

// The Gray-code walk over generators 0 … dim − 1 (a logical ones first),
// W words per half; generator t is at gens[t · 2W …] (x words, then z).
// W > 0 keeps the accumulator in registers; W = 0 is the general width.
template <uint64_t W>
[[gnu::always_inline]] inline std::expected<uint64_t, budget::BudgetError> gray_walk(
    const std::vector<uint64_t>& gen_words, uint64_t words, uint64_t dim, uint64_t a) {
  const uint64_t w = W != 0 ? W : words;
  // An array cannot have length zero, so W = 0 still gets one word here and takes its accumulator
  // from the heap vector below.
  constexpr uint64_t kLocal = W != 0 ? 2 * W : 1;
  uint64_t local[kLocal] = {};
  std::vector<uint64_t> wide(W != 0 ? 0 : 2 * w, 0);
  uint64_t* const acc = W != 0 ? local : wide.data();
  const uint64_t* __restrict gens = gen_words.data();
  // Bits 0 … a − 1 of the selection word stand for the logical generators, so a = 2 gives 0b11.
  // Shifting a 64-bit word by 64 is undefined, hence the separate case here and for dim below.
  const uint64_t logical_mask = a >= 64 ? ~uint64_t{0} : (uint64_t{1} << a) - 1;
  uint64_t u = 0;
  uint64_t best = std::numeric_limits<uint64_t>::max();
  const uint64_t last = dim >= 64 ? ~uint64_t{0} : (uint64_t{1} << dim) - 1;
  // Step j flips generator ctz(j), so neighbouring combinations differ in one generator. For dim =
  // 3 the flips are 0, 1, 0, 2, 0, 1, 0 and u runs through 1, 3, 2, 6, 7, 5, 4: each non-zero
  // combination once. Starting at 1 leaves out the empty combination.
  uint64_t j = 1;
  while (true) {
    // Comparing the steps left keeps j + kPollEvery from running past the range. The inner loop
    // tests j != stop rather than j < stop, so it also ends correctly when last + 1 wraps to 0.
    const uint64_t stop = (last - j + 1 > kPollEvery) ? j + kPollEvery : last + 1;
    for (; j != stop; ++j) {
      const unsigned t = static_cast<unsigned>(__builtin_ctzll(j));
      const uint64_t* g = gens + t * 2 * w;
      uint64_t weight = 0;
      for (uint64_t i = 0; i < w; ++i) {
        acc[i] ^= g[i];
        acc[w + i] ^= g[w + i];
        // The halves are ORed before counting, so a qubit with both bits set counts once: x = 011
        // and z = 110 give weight 3, not 4.
        weight += static_cast<uint64_t>(__builtin_popcountll(acc[i] | acc[w + i]));
      }
      // u records which generators are in acc, so both must change in the same step. A combination
      // with no bit under logical_mask is a pure stabilizer and may not lower best, however light
      // it is.
      u ^= uint64_t{1} << t;
      const bool better = (u & logical_mask) != 0 && weight < best;
      best = better ? weight : best;
    }
    // The last chunk leaves before the poll, so a walk of at most 2^20 steps does not poll at all,
    // and a finished search is not lost to a late stop.
    if (stop == last + 1) break;
    if (auto s = budget::poll(kPollEvery / 1024); !s) return std::unexpected(s.error());
  }
  return best;
}

// The walks, each also built for processors with a popcount instruction
// (chosen at load time, not in sanitizer builds): the weight count is most
// of the work of a step.
#define TESSARYN_GRAY_WALK(NAME, W)                                                                         \
  TESSARYN_TARGET_CLONES("popcnt", "default") std::expected<uint64_t, budget::BudgetError> NAME(                                   \
      const std::vector<uint64_t>& gens, uint64_t words, uint64_t dim, uint64_t a) {                        \
    return gray_walk<W>(gens, words, dim, a);                                                              \
  }
// Widths 1, 2 and 4 cover up to 64, 65 to 128 and 193 to 256 qubits; three-word rows take the
// general version. A fixed W ignores the words argument, so the caller must choose the version
// that matches its width.
TESSARYN_GRAY_WALK(gray_walk_1, 1)
TESSARYN_GRAY_WALK(gray_walk_2, 2)
TESSARYN_GRAY_WALK(gray_walk_4, 4)
TESSARYN_GRAY_WALK(gray_walk_any, 0)
#undef TESSARYN_GRAY_WALK

std::vector<std::vector<uint8_t>> operator_vectors(const std::vector<PauliOperator>& ops) {
  std::vector<std::vector<uint8_t>> out;
  out.reserve(ops.size());
  for (const PauliOperator& p : ops) out.push_back(p.symplectic());
  return out;
}

}  // namespace

std::string Distance::text() const { return exact() ? fmt::format("{}", value) : fmt::format("≤ {}", value); }

// The first n bytes of v go to x and the next n to z, so v needs 2n entries. With n = 0 each half
// still has one word, the least width the walks work with.
PackedPauli PackedPauli::from_symplectic(std::span<const uint8_t> v, uint64_t n) {
  PackedPauli p = zero(std::max<uint64_t>(1, gfp::gf2::words_for(n)));
  gfp::gf2::pack_bits(v, 0, n, p.x.data());
  gfp::gf2::pack_bits(v, n, n, p.z.data());
  return p;
}

PackedPauli PackedPauli::zero(uint64_t words) { return PackedPauli{std::vector<uint64_t>(words, 0), std::vector<uint64_t>(words, 0)}; }

// Runs to the length of x and reads z at the same index, so the halves must be equally long.
uint64_t PackedPauli::weight() const {
  uint64_t w = 0;
  for (std::size_t i = 0; i < x.size(); ++i) w += static_cast<uint64_t>(__builtin_popcountll(x[i] | z[i]));
  return w;
}

std::expected<uint64_t, StabilizerError> min_logical_weight(std::span<const std::vector<uint8_t>> logicals,
                                                            std::span<const std::vector<uint8_t>> stabilizers,
                                                            uint64_t n, uint64_t cap) {
  const uint64_t a = logicals.size(), c = stabilizers.size();
  const uint64_t effective = std::min(cap, kMaxSearchDimension);
  // The walk takes 2^(a + c) − 1 steps, at most 4194303 for a cap of 22. The error carries the
  // lowered cap: a caller that passes 100 sees 63.
  if (a + c > effective)
    return std::unexpected(StabilizerError(StabilizerError::DistanceSearchTooLarge{a + c, effective}));
  if (a == 0) return std::unexpected(StabilizerError(StabilizerError::NoLogicalQubits{n}));
  const uint64_t w = std::max<uint64_t>(1, gfp::gf2::words_for(n));
  std::vector<uint64_t> gens((a + c) * 2 * w, 0);
  uint64_t t = 0;
  // The logicals must be packed first, because the walk knows them only by their place in the low
  // a bits of its mask. Generator t fills 2w words: with w = 2, generator 3 has its x half at word
  // 12 and its z half at word 14.
  for (auto list : {logicals, stabilizers})
    for (const std::vector<uint8_t>& v : list) {
      const PackedPauli p = PackedPauli::from_symplectic(v, n);
      std::copy(p.x.begin(), p.x.end(), gens.begin() + static_cast<std::ptrdiff_t>(t * 2 * w));
      std::copy(p.z.begin(), p.z.end(), gens.begin() + static_cast<std::ptrdiff_t>(t * 2 * w + w));
      ++t;
    }
  std::expected<uint64_t, budget::BudgetError> best;
  switch (w) {
    case 1: best = gray_walk_1(gens, w, a + c, a); break;
    case 2: best = gray_walk_2(gens, w, a + c, a); break;
    case 4: best = gray_walk_4(gens, w, a + c, a); break;
    default: best = gray_walk_any(gens, w, a + c, a); break;
  }
  if (!best) return std::unexpected(StabilizerError(best.error()));
  // Independent input gives neither value. Step 1 selects generator 0, a logical, so the maximum
  // is replaced at once; weight 0 would mean that a combination containing a logical cancels to
  // the identity.
  if (*best == 0 || *best == std::numeric_limits<uint64_t>::max())
    return std::unexpected(internal_error("the distance search found no non-trivial logical operator, or found one of weight 0"));
  return *best;
}

std::expected<StabilizerCode, StabilizerError> StabilizerCode::create(std::vector<PauliOperator> generators) {
  auto g = StabilizerGroup::create(std::move(generators));
  if (!g) return std::unexpected(std::move(g.error()));
  return from_group(std::move(*g));
}

std::expected<StabilizerCode, StabilizerError> StabilizerCode::with_qubits(uint64_t n,
                                                                          std::vector<PauliOperator> generators) {
  auto g = StabilizerGroup::with_qubits(n, std::move(generators));
  if (!g) return std::unexpected(std::move(g.error()));
  return from_group(std::move(*g));
}

std::expected<StabilizerCode, StabilizerError> StabilizerCode::from_group(StabilizerGroup group) {
  // The centralizer has dimension 2n − r, which Gram–Schmidt splits into k pairs and a radical of
  // dimension r. For n = 5 and r = 4 that is 6 = 2 · 1 + 4. Both counts are checked below.
  const uint64_t n = group.qubits(), r = group.rank(), k = n - r;
  const std::vector<std::vector<uint8_t>> rows = group.symplectic_rows();
  auto centralizer = symplectic::complement(rows, n);
  if (!centralizer) return std::unexpected(std::move(centralizer.error()));
  auto gs = symplectic::gram_schmidt(*centralizer, n);
  if (!gs) return std::unexpected(std::move(gs.error()));
  if (gs->pairs.size() != k)
    return std::unexpected(internal_error(fmt::format(
        "symplectic Gram–Schmidt on the centralizer produced {} hyperbolic pairs, but n − rank(S) = {}",
        gs->pairs.size(), k)));
  if (gs->radical.size() != r)
    return std::unexpected(
        internal_error(fmt::format("the radical of the centralizer has dimension {}, but rank(S) = {}", gs->radical.size(), r)));
  std::vector<PauliOperator> lx, lz;
  lx.reserve(k);
  lz.reserve(k);
  // u and v are 2n-byte vectors with the x half first. u becomes logical X_i and v logical Z_i, so
  // the two lists must keep the same index order.
  for (const auto& [u, v] : gs->pairs) {
    auto x = PauliOperator::hermitian(std::span(u).first(n), std::span(u).subspan(n), false);
    if (!x) return std::unexpected(std::move(x.error()));
    auto z = PauliOperator::hermitian(std::span(v).first(n), std::span(v).subspan(n), false);
    if (!z) return std::unexpected(std::move(z.error()));
    lx.push_back(std::move(*x));
    lz.push_back(std::move(*z));
  }
  // Self-checks before the code is handed out, on packed words: every
  // logical commutes with every generator, and the pairs are symplectic.
  const uint64_t w = packed_words(n);
  // Each operator takes 2w words in these arrays, hence the offsets i · 2 · w below. A
  // packed_product of 0 means that two operators commute.
  const std::vector<uint64_t> pg = pack_paulis(group.generators(), n);
  const std::vector<uint64_t> px = pack_paulis(lx, n), pz = pack_paulis(lz, n);
  const uint64_t m = group.generators().size();
  for (int side = 0; side < 2; ++side) {
    const std::vector<uint64_t>& ls = side == 0 ? px : pz;
    for (uint64_t i = 0; i < k; ++i) {
      if (auto s = budget::poll(1 + m * w / 2048); !s) return std::unexpected(StabilizerError(s.error()));
      for (uint64_t j = 0; j < m; ++j)
        if (packed_product(&ls[i * 2 * w], &pg[j * 2 * w], w) != 0)
          return std::unexpected(internal_error(
              fmt::format("logical {}_{} anticommutes with stabilizer generator {}", side == 0 ? "X" : "Z", i, j)));
    }
  }
  for (uint64_t i = 0; i < k; ++i) {
    if (auto s = budget::poll(1 + k * w / 1024); !s) return std::unexpected(StabilizerError(s.error()));
    const uint64_t* xi = &px[i * 2 * w];
    const uint64_t* zi = &pz[i * 2 * w];
    for (uint64_t j = 0; j < k; ++j) {
      // X_i must anticommute with Z_i and commute with the other Z_j. The X–X and Z–Z products are
      // skipped at i = j, as the symplectic product of a vector with itself is zero.
      const uint8_t want = i == j ? 1 : 0;
      if (packed_product(xi, &pz[j * 2 * w], w) != want)
        return std::unexpected(internal_error(fmt::format("⟨X_{}, Z_{}⟩ is not {}", i, j, want)));
      if (i != j && (packed_product(&px[j * 2 * w], xi, w) != 0 || packed_product(&pz[j * 2 * w], zi, w) != 0))
        return std::unexpected(internal_error(fmt::format("logical pairs {} and {} are not independent", i, j)));
    }
  }
  // The radical of the centralizer is the stabilizer space itself, here as r independent vectors.
  // The distance search and the logical-error test use this basis instead of the generators.
  std::vector<std::vector<uint8_t>> basis = std::move(gs->radical);
  return StabilizerCode(std::move(group), std::move(lx), std::move(lz), std::move(basis), n, k);
}

std::expected<std::vector<uint8_t>, StabilizerError> StabilizerCode::syndrome(const PauliOperator& e) const {
  return stabilizer_.syndrome(e);
}

std::expected<bool, StabilizerError> StabilizerCode::is_logical_error(const PauliOperator& e) const {
  auto c = stabilizer_.centralizes(e);
  if (!c) return std::unexpected(std::move(c.error()));
  // An error that anticommutes with a stabilizer is detectable, so it is not counted as a logical
  // error.
  if (!*c) return false;
  // e commutes with the whole group here, so it belongs to the stabilizer space exactly when
  // adding its vector leaves the rank unchanged. The identity adds a zero row and gives false.
  auto r0 = gf2::rank_of_bit_rows(stabilizer_basis_, 2 * n_);
  if (!r0) return std::unexpected(std::move(r0.error()));
  std::vector<std::vector<uint8_t>> rows = stabilizer_basis_;
  rows.push_back(e.symplectic());
  auto r1 = gf2::rank_of_bit_rows(rows, 2 * n_);
  if (!r1) return std::unexpected(std::move(r1.error()));
  return *r0 < *r1;
}

std::vector<std::vector<uint8_t>> StabilizerCode::logical_vectors() const {
  std::vector<std::vector<uint8_t>> l = operator_vectors(logical_x_);
  std::vector<std::vector<uint8_t>> z = operator_vectors(logical_z_);
  l.insert(l.end(), z.begin(), z.end());
  return l;
}

std::expected<Distance, StabilizerError> StabilizerCode::minimum_distance() const {
  return minimum_distance_with_cap(STABILIZER_MAX_DISTANCE_SEARCH_DIM);
}

std::expected<Distance, StabilizerError> StabilizerCode::minimum_distance_with_cap(uint64_t cap) const {
  // Tested before the search because min_logical_weight looks at the size first: k = 0 with 30
  // stabilizers would be refused there as too large at the default cap.
  if (k_ == 0) return std::unexpected(StabilizerError(StabilizerError::NoLogicalQubits{n_}));
  const std::vector<std::vector<uint8_t>> l = logical_vectors();
  // The search dimension is 2k + r = n + k. The default cap of 22 thus admits n = 21 with k = 1,
  // but not n = 22 with k = 1.
  auto w = min_logical_weight(l, stabilizer_basis_, n_, cap);
  if (!w) return std::unexpected(std::move(w.error()));
  return Distance{Distance::Kind::Exact, *w};
}

std::expected<Distance, StabilizerError> StabilizerCode::distance_upper_bound() const {
  if (k_ == 0) return std::unexpected(StabilizerError(StabilizerError::NoLogicalQubits{n_}));
  const std::vector<std::vector<uint8_t>> l = logical_vectors();
  // Up to k = 10, the combinations of the 2k logicals are searched without stabilizers, and
  // passing l.size() as the cap lets the size test pass. A lighter operator that needs a
  // stabilizer factor can be missed, hence AtMost.
  if (l.size() <= 20) {
    auto w = min_logical_weight(l, {}, n_, l.size());
    if (!w) return std::unexpected(std::move(w.error()));
    return Distance{Distance::Kind::AtMost, *w};
  }
  // From k = 11 on, only the single logicals are weighed. Each is a non-trivial logical operator,
  // so its weight still bounds the distance from above.
  uint64_t best = std::numeric_limits<uint64_t>::max();
  for (const std::vector<uint8_t>& v : l) best = std::min(best, PackedPauli::from_symplectic(v, n_).weight());
  if (best == 0)
    return std::unexpected(internal_error("the distance search found no non-trivial logical operator, or found one of weight 0"));
  return Distance{Distance::Kind::AtMost, best};
}

}  // namespace tessaryn::stabilizer

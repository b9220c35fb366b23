// Random elements by product replacement, normal closures, the derived
// subgroup, the commutant and the centre of a matrix group.
#include <gmp.h>

#include <algorithm>
#include <limits>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "matgroup/chain.h"
#include "matgroup/chain_data.h"
#include "matgroup/codes.h"
#include "matgroup/group.h"

namespace tessaryn::matgroup {

using detail::CodeField;
using detail::VectorSet;
using detail::Word;
using detail::Words;

namespace {

// The constant is odd, so repeated addition modulo 2^64 visits every 64-bit state before one
// repeats.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Saturates instead of wrapping, so an oversized request stays oversized when it reaches the
// budget rather than turning into a small number. The test for a = 0 guards the division.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// SplitMix64 draws from a state that starts at seed + kGolden.
struct SplitMix {
  uint64_t state;
  uint64_t next() {
    // The state advances before it is mixed, so the first draw after construction in
    // random_elements mixes seed + 2·kGolden.
    state += kGolden;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

// The bytes one d × d GfMatrix result holds (as the GF(q) layer admits it),
// plus its packed copy.
uint64_t result_bytes(const ffield::FiniteField& f, uint64_t d, uint32_t width) {
  // Bytes per entry: 8 over a prime field, and 8 per coefficient plus 48 over an extension, so 64
  // for degree 2. For d = 4 over a prime field the matrix part is 16·8 + 32 + 64 = 224 bytes, to
  // which the packed words are added.
  const uint64_t s = f.degree() == 1 ? 8 : 8ULL * f.degree() + 48;
  return d * d * s + 8 * d + 64 + d * d * width * sizeof(Word);
}

std::unexpected<MatGroupError> stop(const budget::BudgetError& e) { return std::unexpected(MatGroupError(e)); }

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> decode_all(const CodeField& F, const std::vector<Words>& ms,
                                                                       uint64_t d) {
  std::vector<ffield::GfMatrix> out;
  out.reserve(ms.size());
  for (const Words& m : ms) {
    auto g = F.decode(m, d, d);
    if (!g) return std::unexpected(MatGroupError(std::move(g.error())));
    out.push_back(std::move(*g));
  }
  return out;
}

}  // namespace

// Produces elements by product replacement from a seed. The number of steps before element c does
// not depend on count, so the same generators and seed give the same sequence and a longer request
// extends a shorter one.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::random_elements(uint64_t seed,
                                                                                      uint64_t count) const {
  const CodeField& F = codes();
  const uint64_t d = degree_;
  // The whole result is checked against the budget before anything is reserved, with saturation
  // for very large counts.
  if (auto r = budget::check_alloc_bytes(sat_mul(count, result_bytes(field_, d, F.width()))); !r) return stop(r.error());
  const Words I = F.identity(d);
  std::vector<Words> out;
  out.reserve(count);
  const std::vector<ffield::GfMatrix>& gens = *generators_;
  // Without generators the group is trivial and every element is the identity. Returning here also
  // keeps n = 0 away from the remainder i % n below.
  if (gens.empty()) {
    out.assign(count, I);
    return decode_all(F, out, d);
  }
  const std::size_t n = gens.size();
  // There are at least 10 slots and each generator fills at least two of them. Three generators
  // give 10 slots, filled 4, 3 and 3 times; six generators give 12.
  const std::size_t r = std::max<std::size_t>(10, 2 * n);
  std::vector<Words> slots;
  slots.reserve(r);
  for (std::size_t i = 0; i < r; ++i) slots.push_back(F.encode(gens[i % n]));
  Words acc = I, x(I.size()), t(I.size());
  SplitMix rng{seed + kGolden};
  // One step replaces slot i by its product with slot j or the inverse of slot j, on a randomly
  // chosen side. The replacement can be undone using the unchanged slot j, so the slots keep
  // generating the same group. The running product acc then takes in the new slot, and acc is what
  // the caller samples.
  auto step = [&]() -> std::expected<void, MatGroupError> {
    const std::size_t i = rng.next() % r;
    std::size_t j = rng.next() % r;
    // The two slots must differ: multiplying a slot by its own inverse would leave the identity
    // and could lose a generator. With r at least 10, the next index modulo r is always another
    // slot.
    if (j == i) j = (i + 1) % r;
    if (rng.next() & 1) {
      if (!gfp::invert(F, slots[j].data(), x.data(), d))
        return std::unexpected(MatGroupError::Internal{"a product of invertible matrices is singular"});
    } else {
      x = slots[j];
    }
    if (rng.next() & 1) {
      F.mul(x.data(), slots[i].data(), t.data(), d, d, d);
    } else {
      F.mul(slots[i].data(), x.data(), t.data(), d, d, d);
    }
    // The product was written to t, apart from its operands. Swapping installs it without a copy
    // and leaves the old storage as scratch for the next product.
    slots[i].swap(t);
    F.mul(acc.data(), slots[i].data(), t.data(), d, d, d);
    acc.swap(t);
    if (auto b = budget::check(); !b) return stop(b.error());
    return {};
  };
  // These steps mix the slots before the first sample is taken, 500 of them for 10 slots. Each
  // sample below is then separated from the previous one by r further steps.
  for (std::size_t s = 0; s < 50 * r; ++s)
    if (auto e = step(); !e) return std::unexpected(std::move(e.error()));
  for (uint64_t c = 0; c < count; ++c) {
    for (std::size_t s = 0; s < r; ++s)
      if (auto e = step(); !e) return std::unexpected(std::move(e.error()));
    out.push_back(acc);
  }
  return decode_all(F, out, d);
}

std::expected<ffield::GfMatrix, MatGroupError> MatGroup::random_element(uint64_t seed) const {
  auto r = random_elements(seed, 1);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->front());
}

// Enlarges the subgroup generated by the subset until conjugation by the group's generators adds
// nothing new. N holds the generators collected so far, and H is rebuilt from N after each
// addition.
std::expected<MatGroup, MatGroupError> MatGroup::normal_closure(std::span<const ffield::GfMatrix> subset) const {
  // The distinct non-identity matrices of the subset, in order (compared by
  // their entry keys), then the checks of create on them.
  std::vector<ffield::GfMatrix> N;
  {
    std::vector<std::vector<uint64_t>> keys;
    for (const ffield::GfMatrix& m : subset) {
      if (is_identity(m)) continue;
      std::vector<uint64_t> key = m.entry_key();
      // Shapes have not been checked at this point, so the row count is added to the key to keep,
      // say, a 1 × 4 and a 2 × 2 matrix with equal entries apart.
      key.push_back(m.rows());
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(std::move(key));
      N.push_back(m);
    }
  }
  auto H = make_related(N);
  if (!H) return H;
  const std::vector<ffield::GfMatrix>& gens = *generators_;
  if (gens.empty()) return H;
  std::vector<ffield::GfMatrix> inverses;
  for (const ffield::GfMatrix& g : gens) {
    // The inverses are computed once, because every round conjugates by every generator.
    auto gi = g.inverse();
    if (!gi) return std::unexpected(MatGroupError(std::move(gi.error())));
    inverses.push_back(std::move(*gi));
  }
  for (;;) {
    // H is reassigned inside the loops, so they run over a copy of its generators. Generators
    // added in this round are conjugated in the next one.
    const std::vector<ffield::GfMatrix> snapshot = H->generators();
    if (snapshot.empty()) return H;
    bool changed = false;
    for (std::size_t gi = 0; gi < gens.size(); ++gi) {
      for (const ffield::GfMatrix& h : snapshot) {
        if (auto b = budget::check(); !b) return stop(b.error());
        auto left = inverses[gi].mul(h);
        if (!left) return std::unexpected(MatGroupError(std::move(left.error())));
        auto c = left->mul(gens[gi]);
        if (!c) return std::unexpected(MatGroupError(std::move(c.error())));
        if (is_identity(*c)) continue;
        // Membership is tested in the current H, so a conjugate already covered by an earlier
        // addition of the same round is not added again.
        auto member = H->contains(*c);
        if (!member) return std::unexpected(std::move(member.error()));
        if (*member) continue;
        // The conjugate lies outside H, so the new subgroup is strictly larger and its order at
        // least doubles. In a finite group this can happen only finitely often, which ends the
        // outer loop.
        N.push_back(std::move(*c));
        H = make_related(N);
        if (!H) return H;
        changed = true;
      }
    }
    // A round without additions means g⁻¹·h·g lies in H for every generator g of the group and h
    // of H. As H is finite, each conjugation maps H onto itself, so H is normal.
    if (!changed) return H;
  }
}

// The derived subgroup is the normal closure of the commutators of the generators, so longer words
// need not be examined. Pairs with i < j suffice, since swapping the two generators inverts the
// commutator and a generator commutes with itself. Three generators give at most three
// commutators; one generator gives an empty list.
std::expected<MatGroup, MatGroupError> MatGroup::derived_subgroup() const {
  const std::vector<ffield::GfMatrix>& g = *generators_;
  std::vector<ffield::GfMatrix> inverses;
  for (const ffield::GfMatrix& m : g) {
    auto mi = m.inverse();
    if (!mi) return std::unexpected(MatGroupError(std::move(mi.error())));
    inverses.push_back(std::move(*mi));
  }
  std::vector<ffield::GfMatrix> commutators;
  for (std::size_t i = 0; i < g.size(); ++i) {
    for (std::size_t j = i + 1; j < g.size(); ++j) {
      // Builds g_i⁻¹·g_j⁻¹·g_i·g_j from left to right.
      auto a = inverses[i].mul(inverses[j]);
      if (!a) return std::unexpected(MatGroupError(std::move(a.error())));
      auto b = a->mul(g[i]);
      if (!b) return std::unexpected(MatGroupError(std::move(b.error())));
      auto c = b->mul(g[j]);
      if (!c) return std::unexpected(MatGroupError(std::move(c.error())));
      if (!is_identity(*c)) commutators.push_back(std::move(*c));
    }
  }
  return normal_closure(commutators);
}

std::expected<bool, MatGroupError> MatGroup::is_perfect() const {
  auto D = derived_subgroup();
  if (!D) return std::unexpected(std::move(D.error()));
  auto od = D->order();
  if (!od) return std::unexpected(std::move(od.error()));
  auto og = order();
  if (!og) return std::unexpected(std::move(og.error()));
  // The derived subgroup is contained in the group and both are finite, so equal orders mean that
  // they are equal.
  return mpz_cmp(od->get(), og->get()) == 0;
}

// Returns a basis of the space of all d × d matrices X with M·X = X·M for every generator M, found
// as the nullspace of one linear system in the d² entries of X. The basis matrices need not be
// invertible or belong to the group.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::commutant_basis() const {
  const uint64_t d = degree_;
  const uint64_t dd = d * d;
  std::vector<ffield::GfMatrix> out;
  const std::vector<ffield::GfMatrix>& gens = *generators_;
  if (gens.empty()) {
    // With no condition to satisfy every matrix commutes, so the basis is the d² matrices with a
    // single entry 1.
    for (uint64_t r = 0; r < d; ++r) {
      for (uint64_t c = 0; c < d; ++c) {
        std::vector<ffield::GfElement> e(dd);
        e[r * d + c] = ffield::GfElement{1};
        auto m = ffield::GfMatrix::from_flat(field_, d, d, e);
        if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
        out.push_back(std::move(*m));
      }
    }
    return out;
  }
  // Row (M, i, j): entry (i, j) of M·X − X·M, as a linear form in the
  // entries X[r][l] (column r·d + l): [l = j]·M[i][r] − [r = i]·M[l][j].
  const uint64_t rows = gens.size() * dd;
  // The system has one row per generator and matrix position: two generators of degree 3 give 18
  // rows and 9 columns. Its size is checked before the entries are collected.
  if (auto ok = ffield::GfMatrix::check_budget(field_.degree(), {{rows, dd}}); !ok)
    return std::unexpected(MatGroupError(std::move(ok.error())));
  const CodeField& F = codes();
  const uint32_t w = F.width();
  std::vector<ffield::GfElement> entries;
  entries.reserve(rows * dd);
  Words zero(w, 0), a(w), b(w), v(w);
  for (const ffield::GfMatrix& Mg : gens) {
    const Words M = F.encode(Mg);
    auto at = [&](uint64_t i, uint64_t j) { return M.data() + (i * d + j) * w; };
    for (uint64_t i = 0; i < d; ++i) {
      for (uint64_t j = 0; j < d; ++j) {
        for (uint64_t r = 0; r < d; ++r) {
          for (uint64_t l = 0; l < d; ++l) {
            // A missing term is replaced by zero so that one subtraction covers every case. Both
            // terms are present only for l = j and r = i: with d = 2 and (i, j) = (0, 1), the
            // coefficient of X[0][1] is M[0][0] − M[1][1]. The loop nesting yields the entries row
            // by row, as the matrix is built from them below.
            const Word* x = l == j ? at(i, r) : zero.data();
            const Word* y = r == i ? at(l, j) : zero.data();
            F.sub(x, y, v.data());
            entries.push_back(F.decode_element(v.data()));
          }
        }
      }
    }
    if (auto c = budget::check(); !c) return stop(c.error());
  }
  auto A = ffield::GfMatrix::from_flat(field_, rows, dd, entries);
  if (!A) return std::unexpected(MatGroupError(std::move(A.error())));
  // The list of rows·d² elements is released before the nullspace computation, which needs memory
  // of its own.
  entries.clear();
  entries.shrink_to_fit();
  auto K = A->nullspace();
  if (!K) return std::unexpected(MatGroupError(std::move(K.error())));
  for (uint64_t col = 0; col < K->cols(); ++col) {
    std::vector<ffield::GfElement> e(dd);
    // A nullspace column lists X in the column order of the system, r·d + l, which is already
    // row-major order.
    for (uint64_t t = 0; t < dd; ++t) e[t] = K->entry_unchecked(t, col);
    auto m = ffield::GfMatrix::from_flat(field_, d, d, e);
    if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
    out.push_back(std::move(*m));
  }
  return out;
}

// Takes one of two routes. A group of order at most kDefaultElementCap is listed in full and each
// element tested against the generators. For a larger one, the matrices commuting with the group
// are enumerated instead, and those belonging to the group are kept.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::centre_elements() const {
  auto chain = stabilizer_chain();
  if (!chain) return std::unexpected(std::move(chain.error()));
  const Integer n = (*chain)->order();
  const CodeField& F = codes();
  const uint64_t d = degree_;
  std::vector<Words> gens;
  for (const ffield::GfMatrix& g : *generators_) gens.push_back(F.encode(g));
  Words xm(d * d * F.width()), mx(xm.size());
  // Commuting with the generators is enough, because it carries over to their products and
  // inverses.
  auto central = [&](const Words& x) {
    for (const Words& M : gens) {
      F.mul(x.data(), M.data(), xm.data(), d, d, d);
      F.mul(M.data(), x.data(), mx.data(), d, d, d);
      if (xm != mx) return false;
    }
    return true;
  };
  std::vector<Words> found;
  if (mpz_cmp_ui(n.get(), kDefaultElementCap) <= 0) {
    auto all = detail::element_words((*chain)->data(), kDefaultElementCap, 0);
    if (!all) return std::unexpected(std::move(all.error()));
    uint64_t polls = 0;
    for (Words& x : *all) {
      if (central(x)) found.push_back(std::move(x));
      if ((++polls & 255) == 0)
        if (auto b = budget::check(); !b) return stop(b.error());
    }
    return decode_all(F, found, d);
  }
  auto basis = commutant_basis();
  if (!basis) return std::unexpected(std::move(basis.error()));
  auto q = enumerable_order(field_);
  if (!q) return std::unexpected(std::move(q.error()));
  const uint64_t m = basis->size();
  Integer N;
  // The number of candidates is q^m, for example 9 for q = 3 and a basis of two matrices. The
  // exponent is capped at 32 bits so that the cast is exact even where unsigned long is that
  // narrow.
  mpz_ui_pow_ui(N.get(), *q, static_cast<unsigned long>(std::min<uint64_t>(m, std::numeric_limits<uint32_t>::max())));
  if (mpz_cmp_ui(N.get(), kMaxCommutantElements) > 0)
    return std::unexpected(MatGroupError::CommutantTooLarge{m, N.to_string(), kMaxCommutantElements});
  auto elements = field_elements(field_);
  if (!elements) return std::unexpected(std::move(elements.error()));
  const uint32_t w = F.width();
  std::vector<Words> codes_of(*q, Words(w));
  for (uint64_t c = 0; c < *q; ++c) F.encode_element((*elements)[c], codes_of[c].data());
  std::vector<Words> B;
  for (const ffield::GfMatrix& b : *basis) B.push_back(F.encode(b));
  // The comparison above bounds N by a value that fits an unsigned long, so the conversion to 64
  // bits loses nothing.
  const uint64_t count = N.to_u64();
  Words X(d * d * w), term(w), det(w);
  for (uint64_t t = 0; t < count; ++t) {
    std::fill(X.begin(), X.end(), 0);
    uint64_t digits = t;
    for (uint64_t s = 0; s < m; ++s, digits /= *q) {
      // Digit s of t in base q selects the coefficient of basis matrix s. For q = 3 and m = 2, t =
      // 7 has the digits 1 and 2, giving elements[1]·B[0] + elements[2]·B[1]. Skipping digit 0
      // again relies on zero being element 0.
      const uint64_t c = digits % *q;
      if (c == 0) continue;
      for (uint64_t e = 0; e < d * d; ++e) {
        F.mul(codes_of[c].data(), B[s].data() + e * w, term.data());
        F.add(X.data() + e * w, term.data(), X.data() + e * w);
      }
    }
    if (auto b = budget::check(); !b) return stop(b.error());
    if (gfp::determinant(F, X.data(), d, det.data())) continue;
    // X commutes with the generators by construction, so membership in the group is what remains
    // to be shown. X is copied because its buffer is reused for the next t.
    if (detail::contains_words((*chain)->data(), X)) found.push_back(X);
  }
  return decode_all(F, found, d);
}

std::expected<MatGroup, MatGroupError> MatGroup::centre() const {
  auto Z = centre_elements();
  if (!Z) return std::unexpected(std::move(Z.error()));
  // The full list of central elements is handed over as generators; no smaller generating set is
  // sought here.
  return make_related(std::move(*Z));
}

}  // namespace tessaryn::matgroup

/*
 * Ranks critical pairs and updates the pair list when a basis element is added. The work is done
 * on packed monomials in the engine namespace; the version for plain exponent vectors packs its
 * input, runs the same update and unpacks the surviving pairs. An update builds candidates from
 * the new element and the earlier ones, thins them out, filters the old pairs and only then
 * appends the new ones. Two thin wrappers for the candidate heap close the file.
 */
#include "poly/groebner/pairs.h"

#include <algorithm>

#include "base/panic.h"
#include "poly/groebner/driver.h"

namespace tessaryn::groebner {

// A strict order: two pairs that agree in every key rank neither way. With all else equal, (2, 4)
// is taken before (1, 4).
bool pair_ranks_higher(const SPair& a, const SPair& b, MonomialOrder order) noexcept {
  if (a.sugar != b.sugar) return a.sugar < b.sugar;
  if (a.lcm_degree != b.lcm_degree) return a.lcm_degree < b.lcm_degree;
  if (const std::strong_ordering c = order.compare(a.lcm, b.lcm); c != 0) return c < 0;
  if (a.i != b.i) return a.i > b.i;
  return a.j > b.j;
}

namespace engine {

// Uses the same keys in the same sequence as pair_ranks_higher, so the two must be changed
// together.
bool pair_higher(const Layout& L, const Pair& a, const Pair& b) noexcept {
  if (a.sugar != b.sugar) return a.sugar < b.sugar;
  if (a.lcm_degree != b.lcm_degree) return a.lcm_degree < b.lcm_degree;
  if (const int c = L.cmp(a.lcm.data(), b.lcm.data()); c != 0) return c < 0;
  if (a.i != b.i) return a.i > b.i;
  return a.j > b.j;
}

// Pairs t only with positions below it, so elements are to be added in ascending order; the i and
// j of old pairs must be valid positions in leads.
void update_pairs(const Layout& L, std::span<const uint64_t* const> leads, std::span<const uint32_t> ecarts,
                  std::vector<Pair>& pairs, std::size_t t) {
  if (t >= leads.size() || t >= ecarts.size()) panic("pairs::update: position outside the basis");
  const uint32_t W = L.W;
  const uint64_t* lt = leads[t];
  // The candidates: their i, and their lcms in one flat array.
  std::vector<std::size_t> ci;
  std::vector<uint64_t> cl;
  ci.reserve(t);
  cl.reserve(static_cast<std::size_t>(t) * W);
  for (std::size_t i = 0; i < t; ++i) {
    if (L.coprime(leads[i], lt)) continue;
    ci.push_back(i);
    cl.resize(cl.size() + W);
    L.lcm(leads[i], lt, cl.data() + cl.size() - W);
  }
  const std::size_t nc = ci.size();
  auto lcm_of = [&](std::size_t k) { return cl.data() + k * W; };
  // Criterion M: a candidate goes when another one's lcm properly divides it.
  std::vector<char> keep(nc, 1);
  for (std::size_t k = 0; k < nc; ++k) {
    for (std::size_t o = 0; o < nc; ++o) {
      if (ci[o] == ci[k]) continue;
      // Candidates already dropped still count as divisors, which is harmless since divisibility
      // is transitive. Equal lcms do not remove each other: of xy, xy and xyz, only xyz goes.
      if (L.divides(lcm_of(o), lcm_of(k)) && !L.equal(lcm_of(o), lcm_of(k))) {
        keep[k] = 0;
        break;
      }
    }
  }
  // Criterion B against the old pairs.
  uint64_t la[64], lb[64];
  std::vector<uint64_t> wide;
  uint64_t* pa = la;
  uint64_t* pb = lb;
  // The stack buffers hold monomials of up to 64 words; only wider ones need the heap.
  if (W > 64) {
    wide.resize(2 * W);
    pa = wide.data();
    pb = wide.data() + W;
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    Pair& p = pairs[k];
    bool drop = false;
    if (L.divides(lt, p.lcm.data())) {
      // Example: leads x²y and xy² have lcm x²y². A new lead xy divides it, and its lcms with the
      // two are x²y and xy², both different, so the old pair goes. If either were equal, it would
      // stay.
      L.lcm(leads[p.i], lt, pa);
      L.lcm(leads[p.j], lt, pb);
      drop = !L.equal(pa, p.lcm.data()) && !L.equal(pb, p.lcm.data());
    }
    if (!drop) {
      // Compacts in place and keeps the order; the test avoids moving a pair onto itself, which
      // could empty its lcm.
      if (kept != k) pairs[kept] = std::move(p);
      ++kept;
    }
  }
  pairs.resize(kept);
  const uint32_t et = ecarts[t];
  for (std::size_t k = 0; k < nc; ++k) {
    if (!keep[k]) continue;
    Pair p;
    p.lcm.assign(lcm_of(k), lcm_of(k) + W);
    p.lcm_degree = static_cast<uint32_t>(p.lcm[0]);
    // With lcm degree 5 and ecarts 1 and 2, the sugar is 7.
    p.sugar = p.lcm_degree + std::max(ecarts[ci[k]], et);
    p.i = ci[k];
    p.j = t;
    pairs.push_back(std::move(p));
  }
}

}  // namespace engine

namespace pairs {

void update(std::span<const Exponents> lead_monomials, std::span<const uint32_t> basis_degrees,
            std::vector<SPair>& pairs, std::size_t t) {
  if (t >= lead_monomials.size() || t >= basis_degrees.size()) panic("pairs::update: position outside the basis");
  std::size_t n = 0;
  uint64_t deg = 0;
  auto degree = [](const Exponents& e) {
    uint64_t s = 0;
    for (uint32_t x : e) s += x;
    return s;
  };
  for (const Exponents& e : lead_monomials) {
    n = std::max(n, e.size());
    deg = std::max(deg, degree(e));
  }
  // Old lcms can exceed the degree of every lead, and they must fit the layout too.
  for (const SPair& p : pairs) deg = std::max(deg, degree(p.lcm));
  // An lcm of two monomials of degree at most deg has degree at most 2·deg, so the bound leaves
  // room for it. Lex has no effect on the result, as update_pairs never compares monomials by
  // order.
  engine::with_layout(MonomialOrder::Lex, static_cast<uint32_t>(n), 2 * deg + 2, [&](const engine::Layout& L) {
    const uint32_t W = L.W;
    std::vector<uint64_t> packed(lead_monomials.size() * W);
    std::vector<const uint64_t*> leads(lead_monomials.size());
    std::vector<uint32_t> ecarts(lead_monomials.size());
    for (std::size_t k = 0; k < lead_monomials.size(); ++k) {
      L.pack(lead_monomials[k], packed.data() + k * W);
      leads[k] = packed.data() + k * W;
      const uint64_t d = degree(lead_monomials[k]);
      // Clamped at 0 because the unsigned difference would wrap around.
      ecarts[k] = basis_degrees[k] > d ? static_cast<uint32_t>(basis_degrees[k] - d) : 0;
    }
    std::vector<engine::Pair> ps;
    ps.reserve(pairs.size());
    for (const SPair& p : pairs) {
      engine::Pair q;
      q.lcm.resize(W);
      L.pack(p.lcm, q.lcm.data());
      q.i = p.i;
      q.j = p.j;
      q.sugar = p.sugar;
      q.lcm_degree = p.lcm_degree;
      ps.push_back(std::move(q));
    }
    engine::update_pairs(L, leads, ecarts, ps, t);
    std::vector<SPair> out;
    out.reserve(ps.size());
    for (const engine::Pair& q : ps) {
      SPair p;
      p.lcm.resize(n);
      L.unpack(q.lcm.data(), p.lcm.data());
      p.i = q.i;
      p.j = q.j;
      p.sugar = q.sugar;
      p.lcm_degree = q.lcm_degree;
      out.push_back(std::move(p));
    }
    pairs = std::move(out);
    return 0;
  });
}

}  // namespace pairs

namespace fglm {
// Equal monomials are not merged: one pushed twice is popped twice.
void candidate_heap_push(CandidateHeap& heap, Exponents m) { heap.push(std::move(m)); }
std::optional<Exponents> candidate_heap_pop(CandidateHeap& heap) { return heap.pop(); }
}  // namespace fglm

}  // namespace tessaryn::groebner

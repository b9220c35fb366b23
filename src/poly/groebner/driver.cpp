/*
 * Runs Buchberger's algorithm on packed polynomials and reduces the result to a minimal,
 * tail-reduced basis. Each element that enters the basis is recorded as a lead, an ecart and a
 * divisor, and the pair list is updated for it; pairs are then taken off a heap, reduced, and
 * non-zero remainders enter in turn. Homogeneous input is handled in whole batches through
 * matrix_step, other input pair by pair. A budget stop ends either loop with an error, and a
 * monomial too large for the layout leaves by exception.
 */
#include "poly/groebner/driver.h"

#include <limits>
#include <memory>

#include "base/panic.h"
#include "poly/groebner/matrix.h"
#include "poly/groebner/pairs.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner::engine {

namespace {

struct PairHigherFn {
  const Layout* L = nullptr;
  bool operator()(const Pair& a, const Pair& b) const noexcept { return pair_higher(*L, a, b); }
};

// The normal form of the S-polynomial of a and b modulo `div`, primitive.
ReduceResult spair_remainder(const Layout& L, const Poly& a, const Poly& b, const Divisors& div) {
  std::vector<uint64_t> w(L.W), ma(L.W), mb(L.W);
  L.lcm(a.mon.data(), b.mon.data(), w.data());
  L.div(w.data(), a.mon.data(), ma.data());
  L.div(w.data(), b.mon.data(), mb.data());
  Integer ai, bi;
  fmpz_get_mpz(ai.get(), a.coef[0]);
  fmpz_get_mpz(bi.get(), b.coef[0]);
  const Integer g = ai.gcd(bi);
  Integer ca, cb;
  // The cross factors make the leading terms meet at the same coefficient: for leads 6 and 4 the
  // gcd is 2, the factors are 2 and 3, and both products are 12.
  mpz_divexact(ca.get(), bi.get(), g.get());
  mpz_divexact(cb.get(), ai.get(), g.get());
  std::vector<InputChain> chains;
  // The reduction subtracts its chains, so -ca adds a's multiple and cb subtracts b's. Both start
  // at term 1 because the leading terms cancel by construction.
  chains.push_back(InputChain{&a, std::move(ma), -ca, 1});
  chains.push_back(InputChain{&b, std::move(mb), cb, 1});
  return reduce(L, std::move(chains), div);
}

}  // namespace

GbResult<std::vector<Poly>> buchberger(const Layout& L, std::vector<Poly> inputs) {
  auto g = buchberger_only(L, std::move(inputs));
  if (!g) return g;
  return interreduce(L, std::move(*g));
}

GbResult<std::vector<Poly>> buchberger_only(const Layout& L, std::vector<Poly> inputs) {
  // Elements are held by pointer because leads and div keep addresses into them, which must
  // survive growth of this vector.
  std::vector<std::unique_ptr<Poly>> elems;
  elems.reserve(2 * inputs.size());
  std::vector<const uint64_t*> leads;
  std::vector<uint32_t> ecarts;
  Divisors div;
  RankHeap<Pair, PairHigherFn> heap({}, PairHigherFn{&L});

  // The sugar of an element is the largest sugar of the steps that made it
  // (an input's is its degree), never below its degree.
  auto add = [&](Poly p, uint64_t sugar) {
    elems.push_back(std::make_unique<Poly>(std::move(p)));
    const Poly& e = *elems.back();
    const uint64_t deg = std::max(sugar, e.max_degree(L.W));
    if (deg > std::numeric_limits<uint32_t>::max()) poly::exponent_overflow_panic();
    leads.push_back(e.mon.data());
    // The ecart is the sugar minus the degree of the leading monomial. It cannot be negative,
    // since deg is at least the largest degree in the element.
    ecarts.push_back(static_cast<uint32_t>(deg - e.mon[0]));
    div.push(L, &e);
    div.ecarts.push_back(ecarts.back());
    div.weights.push_back(divisor_weight(e));
    // This edits the heap's items directly and so breaks the heap order. Whoever calls add has to
    // call heap.rebuild before the next pop.
    update_pairs(L, leads, ecarts, heap.items(), elems.size() - 1);
  };

  bool homogeneous = true;
  // Word 0 of a monomial is its total degree, so comparing it with the leading term's is enough.
  for (const Poly& p : inputs)
    for (std::size_t t = 1; t < p.size() && homogeneous; ++t) homogeneous = p.mon[t * L.W] == p.mon[0];
  for (Poly& p : inputs) add(std::move(p), 0);
  heap.rebuild();
  if (homogeneous) {
    // Degree by degree, every pair of the degree in one matrix.
    std::vector<Pair> step;
    while (!heap.empty()) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
      step.clear();
      const uint32_t d = heap.items().front().sugar;
      while (!heap.empty() && heap.items().front().sugar == d) step.push_back(*heap.pop());
      auto found = matrix_step(L, step, elems, div);
      if (!found) return std::unexpected(found.error());
      // The whole batch has been taken off the heap before new elements enter, so update_pairs
      // sees only the pairs still waiting.
      for (Poly& p : *found) add(std::move(p), d);
      heap.rebuild();
    }
  }
  // After a homogeneous run the heap is already empty and this loop does nothing.
  while (auto pr = heap.pop()) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    ReduceResult r = spair_remainder(L, *elems[pr->i], *elems[pr->j], div);
    if (r.stopped) return std::unexpected(*r.stopped);
    if (r.remainder.empty()) continue;
    make_primitive(r.remainder);
    add(std::move(r.remainder), std::max<uint64_t>(pr->sugar, r.sugar));
    heap.rebuild();
  }
  std::vector<Poly> basis;
  basis.reserve(elems.size());
  for (auto& e : elems) basis.push_back(std::move(*e));
  return basis;
}

std::vector<char> minimal_leads(const Layout& L, std::span<const uint64_t* const> leads) {
  const std::size_t k = leads.size();
  std::vector<char> keep(k, 1);
  for (std::size_t a = 0; a < k; ++a) {
    if (leads[a] == nullptr) {
      keep[a] = 0;
      continue;
    }
    for (std::size_t b = 0; b < k && keep[a]; ++b) {
      if (b == a || leads[b] == nullptr) continue;
      if (!L.divides(leads[b], leads[a])) continue;
      // A proper divisor always removes a, while among equal leads the index test leaves exactly
      // one.
      if (!L.equal(leads[b], leads[a]) || b > a) keep[a] = 0;
    }
  }
  return keep;
}

GbResult<std::vector<Poly>> interreduce(const Layout& L, std::vector<Poly> basis) {
  const std::size_t k = basis.size();
  std::vector<const uint64_t*> leads(k);
  for (std::size_t a = 0; a < k; ++a) leads[a] = basis[a].empty() ? nullptr : basis[a].mon.data();
  const std::vector<char> keep = minimal_leads(L, leads);
  std::vector<Poly> out;
  for (std::size_t a = 0; a < k; ++a)
    if (keep[a]) out.push_back(std::move(basis[a]));
  Divisors div;
  for (const Poly& p : out) {
    // out keeps its size from here on, so these addresses stay valid while the elements behind
    // them are replaced.
    div.push(L, &p);
    div.weights.push_back(divisor_weight(p));
  }
  for (std::size_t a = 0; a < out.size(); ++a) {
    if (out[a].size() == 1) continue;
    // Without the skip an element would be divided by itself and reduce to zero.
    div.skip = static_cast<int>(a);
    std::vector<InputChain> chains;
    chains.push_back(InputChain{&out[a], {}, Integer(-1), 0});
    ReduceResult r = reduce(L, std::move(chains), div);
    if (r.stopped) return std::unexpected(*r.stopped);
    make_primitive(r.remainder);
    // Later elements are reduced by this new form at once. Its leading monomial is unchanged, as
    // no other lead divides it, so only the weight needs refreshing.
    out[a] = std::move(r.remainder);
    div.weights[a] = divisor_weight(out[a]);
  }
  return out;
}

}  // namespace tessaryn::groebner::engine

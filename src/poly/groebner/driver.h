// The Buchberger driver on packed polynomials (internal to this folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "poly/groebner/engine.h"
#include "poly/groebner/reduce.h"

namespace tessaryn::groebner::engine {

struct Pair {
  std::vector<uint64_t> lcm;  // W words
  std::size_t i = 0, j = 0;
  uint32_t sugar = 0, lcm_degree = 0;
};
bool pair_higher(const Layout& L, const Pair& a, const Pair& b) noexcept;

// pairs::update on packed leading monomials.
void update_pairs(const Layout& L, std::span<const uint64_t* const> leads, std::span<const uint32_t> ecarts,
                  std::vector<Pair>& pairs, std::size_t t);

// The reduced Gröbner basis of the primitive inputs (no zero among them),
// each element primitive with a positive leading coefficient, in the order
// the elements entered the basis.
GbResult<std::vector<Poly>> buchberger(const Layout& L, std::vector<Poly> inputs);
// The same without the final interreduction: a Gröbner basis, in entry
// order, possibly with redundant elements.
GbResult<std::vector<Poly>> buchberger_only(const Layout& L, std::vector<Poly> inputs);
// Which leading monomials interreduce keeps: those that no other one
// divides (of two equal ones the earlier); null entries (zero elements) are
// not kept.
std::vector<char> minimal_leads(const Layout& L, std::span<const uint64_t* const> leads);
// The reduced basis of a Gröbner basis: elements whose leading monomial
// another element's divides are dropped (of two equal ones the earlier),
// every other one tail-reduced modulo the rest; order kept.
GbResult<std::vector<Poly>> interreduce(const Layout& L, std::vector<Poly> basis);

// Runs `work(layout)` with fields wide enough for degree `degree`, starting
// again with wider fields whenever a monomial does not fit.
template <class F>
auto with_layout(MonomialOrder order, uint32_t n, uint64_t degree, F&& work) {
  uint32_t bits = Layout::bits_for_degree(degree);
  for (;;) {
    try {
      return work(Layout(order, n, bits));
    } catch (const NeedWiderLayout&) {
      bits *= 2;
    }
  }
}

}  // namespace tessaryn::groebner::engine

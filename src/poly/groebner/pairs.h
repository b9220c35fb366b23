// Critical pairs of the Buchberger driver and the heaps of the drivers.
//
// Pairs are created with Buchberger's product criterion (coprime leading
// monomials make no pair) and the Gebauer–Möller criteria M (among the new
// pairs of an element) and B (against the old pairs), and taken in sugar
// order: smallest sugar, then smallest lcm degree, then the smallest lcm
// under the monomial order, then largest i, then largest j. (Taking the
// pairs of one degree by increasing lcm keeps the coefficients of the new
// elements small: an element is then reduced by the elements of smaller
// leading monomial found just before it, not the other way round.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "poly/groebner/gbpoly.h"

namespace tessaryn::groebner {

struct SPair {
  Exponents lcm;
  std::size_t i = 0, j = 0;  // i < j
  uint32_t sugar = 0;        // lcm degree + the larger ecart of i and j
  uint32_t lcm_degree = 0;
  friend bool operator==(const SPair&, const SPair&) = default;
};

// a is taken before b.
bool pair_ranks_higher(const SPair& a, const SPair& b, MonomialOrder order) noexcept;

// A binary heap whose top is the element that ranks highest under Higher.
// Pushing appends and sifts up; popping moves the last element to the top and
// sifts down, taking the higher-ranking child (the right one on a tie).
template <class T, class Higher>
class RankHeap {
 public:
  RankHeap() = default;
  explicit RankHeap(std::vector<T> items, Higher higher = {}) : v_(std::move(items)), higher_(higher) { rebuild(); }

  bool empty() const noexcept { return v_.empty(); }
  std::size_t size() const noexcept { return v_.size(); }
  // The items in heap order (for callers that filter them, then rebuild).
  std::vector<T>& items() noexcept { return v_; }
  // Bottom-up heap construction.
  void rebuild() {
    for (std::size_t i = v_.size() / 2; i-- > 0;) sift_down(i);
  }
  void push(T x) {
    v_.push_back(std::move(x));
    std::size_t i = v_.size() - 1;
    while (i > 0) {
      const std::size_t p = (i - 1) / 2;
      if (!higher_(v_[i], v_[p])) break;
      std::swap(v_[i], v_[p]);
      i = p;
    }
  }
  std::optional<T> pop() {
    if (v_.empty()) return std::nullopt;
    T top = std::move(v_.front());
    if (v_.size() > 1) v_.front() = std::move(v_.back());
    v_.pop_back();
    sift_down(0);
    return top;
  }

 private:
  void sift_down(std::size_t i) {
    const std::size_t n = v_.size();
    for (;;) {
      const std::size_t l = 2 * i + 1, r = l + 1;
      if (l >= n) return;
      std::size_t c = l;
      if (r < n && !higher_(v_[l], v_[r])) c = r;  // the right child on a tie
      if (!higher_(v_[c], v_[i])) return;
      std::swap(v_[c], v_[i]);
      i = c;
    }
  }
  std::vector<T> v_;
  Higher higher_{};
};

struct SPairHigher {
  MonomialOrder order;
  bool operator()(const SPair& a, const SPair& b) const noexcept { return pair_ranks_higher(a, b, order); }
};
using SPairHeap = RankHeap<SPair, SPairHigher>;

namespace pairs {
// Adds the pairs of element t (which must be a valid position of both lists)
// to `pairs` and removes the old pairs that t makes useless. The ecart of
// element k is basis_degrees[k] minus the degree of lead_monomials[k] (0
// when negative).
void update(std::span<const Exponents> lead_monomials, std::span<const uint32_t> basis_degrees,
            std::vector<SPair>& pairs, std::size_t t);
}  // namespace pairs

namespace fglm {
// The candidates of the change of order: the smallest under the target
// order (Lex unless one is given) comes out first.
struct CandidateSmaller {
  MonomialOrder order = MonomialOrder::Lex;
  bool operator()(const Exponents& a, const Exponents& b) const noexcept { return order.compare(a, b) < 0; }
};
using CandidateHeap = RankHeap<Exponents, CandidateSmaller>;
void candidate_heap_push(CandidateHeap& heap, Exponents m);
std::optional<Exponents> candidate_heap_pop(CandidateHeap& heap);
}  // namespace fglm

}  // namespace tessaryn::groebner

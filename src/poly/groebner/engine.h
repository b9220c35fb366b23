// The folder src/poly/groebner holds Gröbner bases over ℚ: `GbPoly`, monomial orders, conversions
// from and to expressions, normal forms and S-polynomial reduction (a heap merge over packed
// monomials with integer coefficients), critical pairs with the Gebauer–Möller criteria, the sugar
// Buchberger driver, the signature-based driver with its syzygy and rewrite criteria, FGLM to lex,
// reduce / contains / eliminate, regular chains and `triangularize`; parametric polynomials over
// ℚ(params) (`ParamPoly`, `ParamRatFn`, `ParametricGbPoly`) and `ParametricGroebnerBasis` with its
// conditions and verified specialisation.
//
// The reduction engine behind the Gröbner code of this folder (internal:
// included by this folder's .cpp files only, since it brings FLINT's fmpz).
//
// Monomials are packed into W 64-bit words: word 0 holds the total degree,
// words 1.. hold the exponents in fields of `bits` bits, in the slot order
// that makes a word-wise comparison the monomial order:
//   Lex, GrLex: variable 0 in the most significant field (GrLex compares the
//               degree word first);
//   GrevLex:    variable n-1 in the most significant field; after the degree
//               word, the smaller words are the greater monomials.
// Every field stays below 2^(bits-1) (the total degree bounds each field),
// so products are word-wise sums and divisibility is a borrow test on the
// fields' top bits. A product that would pass the bound throws
// NeedWiderLayout; the drivers then start again with wider fields (8, 16,
// 32, 64 bits). Above 4294967295 the exponent-overflow stop applies.
//
// Polynomials (Poly) keep their terms in descending monomial order with
// integer coefficients (fmpz). Reduction is a heap merge in the manner of
// Monagan and Pearce: the working polynomial is c_f·f − Σ z_k·m_k·g_k, the
// sum over the quotient terms found so far; a term of the working
// polynomial is produced only when the heap reaches its monomial, so the
// fraction-free scaling by the divisor's cofactor y multiplies the scalars
// c_f and z_k of the chains still active, not the expanded polynomial. The
// remainder is kept in segments, one per scaling, each multiplied once by
// the product of the later scalings at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "poly/groebner/gbpoly.h"

namespace tessaryn::groebner::engine {

struct NeedWiderLayout {};

using flint::FmpzVec;

// The packing of one computation.
struct Layout {
  MonomialOrder order;
  uint32_t n = 0;
  uint32_t bits = 8;
  uint32_t W = 2;             // words per monomial, the degree word included
  uint64_t guard = 0;         // the top bit of every field
  uint64_t low = 0;           // the bottom bit of every field
  uint64_t lane_mask[3] = {};  // the low halves of 16-, 32- and 64-bit lanes
  uint64_t deg_limit = 0;     // the largest total degree the fields hold
  std::vector<uint16_t> word;  // per variable
  std::vector<uint8_t> shift;  // per variable

  Layout() = default;
  Layout(MonomialOrder o, uint32_t n_vars, uint32_t field_bits);

  // The field width fit for monomials of total degree at most d.
  static uint32_t bits_for_degree(uint64_t d) noexcept;

  void pack(std::span<const uint32_t> e, uint64_t* out) const;
  void unpack(const uint64_t* m, uint32_t* out) const;
  uint32_t exponent(const uint64_t* m, uint32_t var) const noexcept {
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
    return static_cast<uint32_t>((m[word[var]] >> shift[var]) & mask);
  }

  // <0, 0, >0 as a ranks below, equal to, above b.
  int cmp(const uint64_t* a, const uint64_t* b) const noexcept {
    switch (order) {
      case MonomialOrder::Lex:
        for (uint32_t w = 1; w < W; ++w)
          if (a[w] != b[w]) return a[w] > b[w] ? 1 : -1;
        return 0;
      case MonomialOrder::GrLex:
        for (uint32_t w = 0; w < W; ++w)
          if (a[w] != b[w]) return a[w] > b[w] ? 1 : -1;
        return 0;
      case MonomialOrder::GrevLex: break;
    }
    if (a[0] != b[0]) return a[0] > b[0] ? 1 : -1;
    for (uint32_t w = 1; w < W; ++w)
      if (a[w] != b[w]) return a[w] < b[w] ? 1 : -1;
    return 0;
  }
  bool equal(const uint64_t* a, const uint64_t* b) const noexcept {
    for (uint32_t w = 0; w < W; ++w)
      if (a[w] != b[w]) return false;
    return true;
  }
  // a divides b.
  bool divides(const uint64_t* a, const uint64_t* b) const noexcept {
    if (a[0] > b[0]) return false;
    for (uint32_t w = 1; w < W; ++w)
      if ((((b[w] | guard) - a[w]) & guard) != guard) return false;
    return true;
  }
  // out = a·b; NeedWiderLayout when the degree passes the fields' bound.
  void mul(const uint64_t* a, const uint64_t* b, uint64_t* out) const {
    const uint64_t d = a[0] + b[0];
    if (d > deg_limit) overflow(d);
    for (uint32_t w = 0; w < W; ++w) out[w] = a[w] + b[w];
  }
  // out = a / b (b divides a).
  void div(const uint64_t* a, const uint64_t* b, uint64_t* out) const noexcept {
    for (uint32_t w = 0; w < W; ++w) out[w] = a[w] - b[w];
  }
  void lcm(const uint64_t* a, const uint64_t* b, uint64_t* out) const;
  // No variable occurs in both.
  bool coprime(const uint64_t* a, const uint64_t* b) const noexcept;
  // The variables of m as a mask: the fields that are not zero, the words
  // folded into one by rotating and or-ing. The support of a divisor of m
  // lies inside m's.
  uint64_t support(const uint64_t* m) const noexcept {
    uint64_t s = 0;
    for (uint32_t w = 1; w < W; ++w) {
      const uint64_t nz = ((m[w] | guard) - low) & guard;
      s |= (nz >> (w - 1) % 64) | (nz << ((64 - (w - 1) % 64) % 64));
    }
    return s;
  }
  // The sum of the fields of one exponent word.
  uint64_t field_sum(uint64_t x) const noexcept;
  [[noreturn]] void overflow(uint64_t degree) const;
};

struct Poly {
  std::vector<uint64_t> mon;  // W words per term, descending
  FmpzVec coef;
  std::size_t size() const noexcept { return coef.size(); }
  bool empty() const noexcept { return coef.empty(); }
  const uint64_t* m(std::size_t i, uint32_t W) const noexcept { return mon.data() + i * W; }
  uint64_t max_degree(uint32_t W) const noexcept {
    uint64_t d = 0;
    for (std::size_t i = 0; i < size(); ++i) d = std::max(d, mon[i * W]);
    return d;
  }
};

// Packed monomials of one width, each stored once, numbered in the order
// they were first inserted. Open addressing; a slot holds the id + 1 and
// the upper half of the monomial's hash, so most probes that miss compare
// no words.
class MonomialTable {
 public:
  explicit MonomialTable(uint32_t W) : W_(W) { slots_.assign(1024, 0); }
  std::size_t size() const noexcept { return count_; }
  const uint64_t* at(uint32_t id) const noexcept { return mons_.data() + static_cast<std::size_t>(id) * W_; }
  // The id of m, or -1 when it is not in the table.
  long find(const uint64_t* m) const noexcept {
    const uint64_t h = hash(m);
    const uint64_t tag = h & kTagMask;
    std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
    for (;;) {
      const uint64_t s = slots_[i];
      if (s == 0) return -1;
      if ((s & kTagMask) == tag && equal(at(id_of(s)), m)) return static_cast<long>(id_of(s));
      i = (i + 1) & (slots_.size() - 1);
    }
  }
  // The id of m, inserting it when new.
  uint32_t insert(const uint64_t* m) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const uint64_t h = hash(m);
    const uint64_t tag = h & kTagMask;
    std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
    for (;;) {
      const uint64_t s = slots_[i];
      if (s == 0) break;
      if ((s & kTagMask) == tag && equal(at(id_of(s)), m)) return id_of(s);
      i = (i + 1) & (slots_.size() - 1);
    }
    const uint32_t id = static_cast<uint32_t>(count_++);
    mons_.insert(mons_.end(), m, m + W_);
    slots_[i] = tag | (uint64_t{id} + 1);
    return id;
  }

 private:
  static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ULL;
  static uint32_t id_of(uint64_t slot) noexcept { return static_cast<uint32_t>(slot) - 1; }
  uint64_t hash(const uint64_t* m) const noexcept {
    uint64_t h = 0;
    for (uint32_t w = 0; w < W_; ++w) h = (h ^ m[w]) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 33);
  }
  bool equal(const uint64_t* a, const uint64_t* b) const noexcept {
    for (uint32_t w = 0; w < W_; ++w)
      if (a[w] != b[w]) return false;
    return true;
  }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, 0);
    for (uint64_t s : old) {
      if (s == 0) continue;
      std::size_t i = static_cast<std::size_t>(hash(at(id_of(s)))) & (slots_.size() - 1);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }
  uint32_t W_;
  std::vector<uint64_t> mons_;
  std::vector<uint64_t> slots_;
  std::size_t count_ = 0;
};

// GbPoly -> Poly: the primitive integer multiple with positive leading
// coefficient (the zero polynomial stays empty). `scale` receives the
// rational s with Poly = s·p.
Poly from_gbpoly(const Layout& L, const GbPoly& p, Rational* scale = nullptr);
// Poly -> GbPoly with the integer coefficients as they stand.
GbPoly to_gbpoly(const Layout& L, const Poly& p);
// Poly -> GbPoly made monic.
GbPoly to_monic_gbpoly(const Layout& L, const Poly& p);
// Divides by the content and makes the leading coefficient positive.
void make_primitive(Poly& p);
// p (a polynomial of layout H) with its last variable set to 1, in layout L
// (H's order, one variable fewer); primitive with a positive leading
// coefficient. For a homogeneous p no two terms meet.
Poly dehomogenize(const Layout& H, const Poly& p, const Layout& L);

class MonomialTable;

// A divisor list: the polynomials a reduction may use, by index; null
// entries are zero elements and never divide.
struct Divisors {
  std::vector<const Poly*> polys;
  int skip = -1;
  // When given (one per divisor), the divisor of a term is the one of least
  // weight among all that divide it, instead of the cyclic search.
  std::vector<uint64_t> weights;
  // When given (one per divisor), the sugar of the reduction is tracked:
  // each step by divisor d at a monomial of degree D counts D + ecarts[d].
  std::vector<uint32_t> ecarts;
  // When given (one per divisor), Layout::support of each leading monomial
  // (0 for a zero element): a divisor whose support is not inside the
  // monomial's is passed over without the divisibility test.
  std::vector<uint64_t> supports;
  // When given, monomials that no divisor divides (the standard monomials
  // of a zero-dimensional quotient): a monomial found there is passed to the
  // remainder without a search.
  const MonomialTable* irreducible = nullptr;
  // Appends p (null or empty: an element that never divides) with its
  // support.
  void push(const Layout& L, const Poly* p) {
    polys.push_back(p);
    supports.push_back(p == nullptr || p->empty() ? 0 : L.support(p->mon.data()));
  }
};
// The weight of a divisor for the least-weight choice: its length, then the
// size of its leading coefficient.
uint64_t divisor_weight(const Poly& p);

// One input chain of a reduction: z·m·g[pos..] enters the working
// polynomial with the sign −1 (so the S-polynomial's positive half carries
// a negative z).
struct InputChain {
  const Poly* g;
  std::vector<uint64_t> mult;  // W words; all zero for no multiplier
  Integer z;
  std::size_t pos;
};

enum class Mode : uint8_t { Full, Top };

struct ReduceResult {
  Poly remainder;     // descending; content not removed
  Integer scale;      // remainder = scale · (the exact normal form of the working polynomial)
  // The budget's refusal when it stopped the reduction; nothing else is
  // meaningful then.
  std::optional<budget::BudgetError> stopped;
  std::size_t reductions = 0;
  uint64_t sugar = 0;  // the largest step sugar (with Divisors::ecarts)
};

// A filter on the divisors of a top reduction (F5's signature test): called
// with the divisor's index and the monomial of the term to reduce.
using DivisorFilter = bool (*)(void* ctx, std::size_t index, const uint64_t* m);

struct ReduceSettings {
  Mode mode = Mode::Full;
  DivisorFilter filter = nullptr;
  void* filter_ctx = nullptr;
};

// Reduces Σ −z·m·g[pos..] over the chains modulo the divisors. The divisor
// of a term is searched in cyclic order from the one that reduced the
// previous term (0 at first), passing over the skipped index, zero entries
// and, for graded orders, divisors of higher degree. In Top mode the first
// term that no divisor takes ends the reduction and the rest of the working
// polynomial is returned unreduced behind it.
ReduceResult reduce(const Layout& L, std::vector<InputChain> chains, const Divisors& divisors,
                    const ReduceSettings& settings = {});

// The index of the divisor of m as described above, or -1.
long find_divisor(const Layout& L, const Divisors& divisors, const uint64_t* m, std::size_t start);

}  // namespace tessaryn::groebner::engine

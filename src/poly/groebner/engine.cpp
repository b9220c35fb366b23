/*
 * Stores monomials as packed machine words and does the arithmetic on polynomials built from them.
 * A layout fixes how exponents are placed, so that order tests, divisibility and lcm work on whole
 * words. Conversions clear denominators on the way in and restore rational coefficients on the way
 * out. The reduction merges scaled multiples of polynomials through a heap, largest monomial
 * first, and cancels each term a divisor can take. It works in integers only, scaling where needed
 * and reporting the total factor. Every degree is checked against the layout's limit, and
 * exceeding it either asks for wider fields or panics.
 */
#include "poly/groebner/engine.h"

#include <algorithm>
#include <limits>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "poly/multipoly.h"

namespace tessaryn::groebner::engine {

namespace {
constexpr uint64_t kMaxExp = std::numeric_limits<uint32_t>::max();

void fmpz_from_mpz(fmpz_t out, mpz_srcptr z) { fmpz_set_mpz(out, z); }

Integer integer_of(const fmpz_t x) {
  Integer r;
  fmpz_get_mpz(r.get(), x);
  return r;
}
}  // namespace

// --- layout -------------------------------------------------------------------------------------

Layout::Layout(MonomialOrder o, uint32_t n_vars, uint32_t field_bits) : order(o), n(n_vars), bits(field_bits) {
  const uint32_t per_word = 64 / bits;
  const uint32_t fields_words = n == 0 ? 1 : (n + per_word - 1) / per_word;
  W = 1 + fields_words;
  guard = 0;
  // The top bit of each field is reserved and stays zero in a valid monomial. The word-wise
  // subtractions borrow from it, so that no field disturbs its neighbour.
  for (uint32_t f = 0; f < per_word; ++f) guard |= uint64_t{1} << (f * bits + bits - 1);
  low = 0;
  for (uint32_t f = 0; f < per_word; ++f) low |= uint64_t{1} << (f * bits);
  lane_mask[0] = 0x00FF00FF00FF00FFULL;
  lane_mask[1] = 0x0000FFFF0000FFFFULL;
  lane_mask[2] = 0x00000000FFFFFFFFULL;
  deg_limit = bits == 64 ? kMaxExp : (uint64_t{1} << (bits - 1)) - 1;
  if (bits == 32) deg_limit = std::min<uint64_t>(deg_limit, kMaxExp);
  word.resize(n);
  shift.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // GrevLex stores the variables backwards, so the last one sits in the highest field and is
    // compared first. For three variables in 8-bit fields, variable 2 gets shift 56 and variable 0
    // gets 40; under the other orders it is the reverse.
    const uint32_t p = order == MonomialOrder::GrevLex ? n - 1 - i : i;
    word[i] = static_cast<uint16_t>(1 + p / per_word);
    shift[i] = static_cast<uint8_t>(bits * (per_word - 1 - p % per_word));
  }
}

// Each bound is the largest value that leaves the field's top bit free: 127 still fits 8 bits, 128
// needs 16.
uint32_t Layout::bits_for_degree(uint64_t d) noexcept {
  if (d <= 127) return 8;
  if (d <= 32767) return 16;
  if (d <= (uint64_t{1} << 31) - 1) return 32;
  return 64;
}

// Never returns. A degree beyond 32 bits is final and panics, as does overflow at the widest
// fields; anything else throws, and with_layout starts the work again with the width doubled.
void Layout::overflow(uint64_t degree) const {
  if (degree > kMaxExp || bits == 64) poly::exponent_overflow_panic();
  throw NeedWiderLayout{};
}

void Layout::pack(std::span<const uint32_t> e, uint64_t* out) const {
  for (uint32_t w = 0; w < W; ++w) out[w] = 0;
  uint64_t d = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t x = i < e.size() ? e[i] : 0;
    d += x;
    out[word[i]] |= x << shift[i];
  }
  // Checking the sum covers every field, since no exponent exceeds the total. A value too wide for
  // its field may have spilled into its neighbour above, but then this check does not let the
  // words out.
  if (d > deg_limit) overflow(d);
  out[0] = d;
}

void Layout::unpack(const uint64_t* m, uint32_t* out) const {
  for (uint32_t i = 0; i < n; ++i) out[i] = exponent(m, i);
}

void Layout::lcm(const uint64_t* a, const uint64_t* b, uint64_t* out) const {
  // Field-wise maxima: the guard bit of (a | guard) - b is set in the fields
  // where a's entry is at least b's (every entry is below the guard bit).
  const uint64_t ones = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t d = 0;
  for (uint32_t w = 1; w < W; ++w) {
    // For 8-bit entries 5 and 3, 0x85 - 0x03 = 0x82 keeps the guard bit and selects a; for 3 and
    // 5, 0x83 - 0x05 = 0x7E loses it and selects b.
    const uint64_t ge = (((a[w] | guard) - b[w]) & guard) >> (bits - 1);
    // Multiplying by a full field of ones widens each single bit to a mask over its whole field.
    const uint64_t sel = ge * ones;
    const uint64_t x = (a[w] & sel) | (b[w] & ~sel);
    out[w] = x;
    d += field_sum(x);
  }
  // Two monomials that fit can have an lcm that does not, so the new degree is checked as well.
  if (d > deg_limit) overflow(d);
  out[0] = d;
}

bool Layout::coprime(const uint64_t* a, const uint64_t* b) const noexcept {
  // The guard bit of (x | guard) - low is set in the fields of x that are
  // not zero.
  for (uint32_t w = 1; w < W; ++w) {
    // An empty field gives 0x80 - 1 = 0x7F and loses the guard bit, an entry of 2 gives 0x82 - 1 =
    // 0x81 and keeps it.
    const uint64_t na = ((a[w] | guard) - low) & guard;
    const uint64_t nb = ((b[w] | guard) - low) & guard;
    if ((na & nb) != 0) return false;
  }
  return true;
}

uint64_t Layout::field_sum(uint64_t x) const noexcept {
  // Pairwise sums of neighbouring fields, doubling the width each time;
  // a sum of two entries fits in the wider lane.
  for (uint32_t width = bits; width < 64; width *= 2) {
    // With 8-bit fields three rounds run, at widths 8, 16 and 32; with 64-bit fields none does, as
    // the word is its own sum.
    const uint64_t m = lane_mask[width == 8 ? 0 : width == 16 ? 1 : 2];
    x = (x & m) + ((x >> width) & m);
  }
  return x;
}

// --- conversions ----------------------------------------------------------------------------------

void make_primitive(Poly& p) {
  if (p.empty()) return;
  flint::ScopedFmpz g;
  // The gcd starts at 0, which leaves the first coefficient's absolute value, and the scan ends
  // early once it reaches 1.
  for (std::size_t i = 0; i < p.size() && !fmpz_is_one(g.get()); ++i) fmpz_gcd(g.get(), g.get(), p.coef[i]);
  // Negating the divisor puts the sign change into the same division: -4x + 6 is divided by -2 and
  // becomes 2x - 3.
  if (fmpz_sgn(p.coef[0]) < 0) fmpz_neg(g.get(), g.get());
  if (!fmpz_is_one(g.get()))
    for (std::size_t i = 0; i < p.size(); ++i) fmpz_divexact(p.coef[i], p.coef[i], g.get());
}

// Expects p to be homogeneous. The dropped exponent is then fixed by the others, so two terms
// cannot collapse into one monomial; equal monomials would not be merged here.
Poly dehomogenize(const Layout& H, const Poly& p, const Layout& L) {
  const std::size_t T = p.size();
  const uint32_t W = L.W;
  std::vector<uint64_t> packed(T * W);
  std::vector<uint32_t> e(H.n);
  for (std::size_t i = 0; i < T; ++i) {
    H.unpack(p.m(i, H.W), e.data());
    L.pack(std::span<const uint32_t>(e.data(), L.n), packed.data() + i * W);
  }
  std::vector<uint32_t> idx(T);
  for (std::size_t i = 0; i < T; ++i) idx[i] = static_cast<uint32_t>(i);
  // Sorted afresh under L, so the result does not depend on H's order surviving the dropped
  // variable.
  std::sort(idx.begin(), idx.end(),
            [&](uint32_t a, uint32_t b) { return L.cmp(packed.data() + std::size_t{a} * W, packed.data() + std::size_t{b} * W) > 0; });
  Poly out;
  out.mon.resize(T * W);
  out.coef.reserve(T);
  for (std::size_t k = 0; k < T; ++k) {
    std::copy_n(packed.data() + std::size_t{idx[k]} * W, W, out.mon.data() + k * W);
    out.coef.push_copy(p.coef[idx[k]]);
  }
  // Dropping a variable leaves the coefficients as they were, but a changed leading term could
  // change the sign convention, so it is settled again.
  make_primitive(out);
  return out;
}

// Clears denominators, sorts the terms and divides out content and sign. (2/3)x + 4/5 has common
// denominator 15, becomes 10x + 12, and after division by 2 is 5x + 6 with scale 15/2. Zero gives
// an empty Poly and scale 1.
Poly from_gbpoly(const Layout& L, const GbPoly& p, Rational* scale) {
  Poly out;
  const auto& terms = p.terms();
  if (terms.empty()) {
    if (scale) *scale = Rational(1, 1);
    return out;
  }
  Integer den(1);
  for (const GbTerm& t : terms) mpz_lcm(den.get(), den.get(), t.coeff.den_ptr());
  // Sort the term indices in descending monomial order.
  const uint32_t W = L.W;
  std::vector<uint64_t> packed(terms.size() * W);
  for (std::size_t i = 0; i < terms.size(); ++i) L.pack(terms[i].exp, packed.data() + i * W);
  std::vector<std::size_t> idx(terms.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(),
            [&](std::size_t a, std::size_t b) { return L.cmp(packed.data() + a * W, packed.data() + b * W) > 0; });
  out.mon.resize(terms.size() * W);
  out.coef.reserve(terms.size());
  Integer q, c;
  flint::ScopedFmpz f;
  for (std::size_t k = 0; k < idx.size(); ++k) {
    const GbTerm& t = terms[idx[k]];
    std::copy_n(packed.data() + idx[k] * W, W, out.mon.data() + k * W);
    mpz_divexact(q.get(), den.get(), t.coeff.den_ptr());
    mpz_mul(c.get(), q.get(), t.coeff.num_ptr());
    fmpz_from_mpz(f.get(), c.get());
    out.coef.push_take(f.get());
  }
  // Content and sign.
  flint::ScopedFmpz g;
  for (std::size_t i = 0; i < out.size() && !fmpz_is_one(g.get()); ++i) fmpz_gcd(g.get(), g.get(), out.coef[i]);
  if (fmpz_sgn(out.coef[0]) < 0) fmpz_neg(g.get(), g.get());
  if (!fmpz_is_one(g.get()))
    for (std::size_t i = 0; i < out.size(); ++i) fmpz_divexact(out.coef[i], out.coef[i], g.get());
  if (scale) {
    // out = p · den / g.
    *scale = Rational(den, integer_of(g.get()));
  }
  return out;
}

namespace {
// The terms of p as a GbPoly, each coefficient divided by `divisor` when
// given. The exponent vectors are unpacked into one flat array and the
// terms are put into storage order by sorting their indices, so every
// GbTerm is built once in place (moving a Rational costs an allocation).
GbPoly to_gbpoly_scaled(const Layout& L, const Poly& p, const fmpz* divisor) {
  const std::size_t T = p.size();
  const uint32_t n = L.n;
  std::vector<uint32_t> flat(T * n);
  for (std::size_t i = 0; i < T; ++i) L.unpack(p.m(i, L.W), flat.data() + i * n);
  std::vector<uint32_t> idx(T);
  if (L.order == MonomialOrder::Lex) {
    // Descending lex is the storage order reversed.
    for (std::size_t i = 0; i < T; ++i) idx[i] = static_cast<uint32_t>(T - 1 - i);
  } else {
    // GrLex and GrevLex order by degree first, so their sequence says nothing reliable about the
    // ascending lexicographic storage order and the indices need a real sort.
    for (std::size_t i = 0; i < T; ++i) idx[i] = static_cast<uint32_t>(i);
    std::sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
      return std::lexicographical_compare(flat.data() + std::size_t{a} * n, flat.data() + std::size_t{a} * n + n,
                                          flat.data() + std::size_t{b} * n, flat.data() + std::size_t{b} * n + n);
    });
  }
  std::vector<GbTerm> terms(T);
  mpz_t den;
  mpz_init(den);
  if (divisor) fmpz_get_mpz(den, divisor);
  for (std::size_t k = 0; k < T; ++k) {
    const std::size_t i = idx[k];
    GbTerm& t = terms[k];
    t.exp.assign(flat.data() + i * n, flat.data() + i * n + n);
    mpq_ptr q = t.coeff.get();
    fmpz_get_mpz(mpq_numref(q), p.coef[i]);
    if (divisor) {
      mpz_set(mpq_denref(q), den);
      // Brings the fraction to lowest terms with a positive denominator, as GMP's rational
      // functions require: 4/6 becomes 2/3.
      mpq_canonicalize(q);
    }
  }
  mpz_clear(den);
  return GbPolyAccess::adopt(L.n, std::move(terms));
}
}  // namespace

GbPoly to_gbpoly(const Layout& L, const Poly& p) { return to_gbpoly_scaled(L, p, nullptr); }

GbPoly to_monic_gbpoly(const Layout& L, const Poly& p) {
  if (p.empty()) return GbPoly(L.n);
  // A leading 1 needs no division, which saves a canonicalization per term.
  if (fmpz_is_one(p.coef[0])) return to_gbpoly_scaled(L, p, nullptr);
  return to_gbpoly_scaled(L, p, p.coef[0]);
}

// --- divisor search -------------------------------------------------------------------------------

uint64_t divisor_weight(const Poly& p) {
  // The term count dominates and the bits of the leading coefficient decide between equal counts.
  // Two terms with a 500-bit lead weigh 2097652, three terms with a 10-bit lead 3145738, so the
  // shorter one is preferred.
  return (static_cast<uint64_t>(p.size()) << 20) + fmpz_bits(p.coef[0]);
}

// Returns the index of a divisor whose leading monomial divides m, or -1. With weights it scans
// the whole list for the lightest, the lower index winning ties. Without them it takes the first
// match, going round once from start.
long find_divisor(const Layout& L, const Divisors& divisors, const uint64_t* m, std::size_t start) {
  const std::size_t k = divisors.polys.size();
  if (k == 0) return -1;
  // A monomial already listed as irreducible saves the whole scan.
  if (divisors.irreducible != nullptr && divisors.irreducible->find(m) >= 0) return -1;
  // The support masks serve as a filter only when there is one per divisor; otherwise the full
  // divisibility test does all the work.
  const bool masks = divisors.supports.size() == k;
  const uint64_t outside = masks ? ~L.support(m) : 0;
  if (!divisors.weights.empty()) {
    long best = -1;
    for (std::size_t i = 0; i < k; ++i) {
      if (static_cast<long>(i) == divisors.skip) continue;
      // A divisor that uses a variable absent from m cannot divide it, so one mask test spares the
      // word-wise comparison.
      if (masks && (divisors.supports[i] & outside) != 0) continue;
      const Poly* g = divisors.polys[i];
      if (g == nullptr || g->empty() || !L.divides(g->mon.data(), m)) continue;
      if (best < 0 || divisors.weights[i] < divisors.weights[static_cast<std::size_t>(best)]) best = static_cast<long>(i);
    }
    return best;
  }
  if (start >= k) start = 0;
  std::size_t i = start;
  for (std::size_t step = 0; step < k; ++step, i = (i + 1 == k ? 0 : i + 1)) {
    if (static_cast<long>(i) == divisors.skip) continue;
    if (masks && (divisors.supports[i] & outside) != 0) continue;
    const Poly* g = divisors.polys[i];
    if (g == nullptr || g->empty()) continue;
    if (L.divides(g->mon.data(), m)) return static_cast<long>(i);
  }
  return -1;
}

// --- reduction --------------------------------------------------------------------------------------

namespace {

// The heap merge of a reduction, with the number of monomial words fixed at
// compile time (K > 0) or read from the layout (K = 0).
//
// Heap nodes are flat records of W key words and the chain id. A key is the
// monomial re-encoded so that the plain word-wise comparison is the order:
// GrevLex complements the exponent words, Lex clears the degree word.
template <uint32_t K>
class Reduction {
 public:
  Reduction(const Layout& L, const Divisors& d, const ReduceSettings& s)
      : L_(L), W_(K ? K : L.W), N_(W_ + 1), div_(d), set_(s) {
    // Word 0 is never complemented: under GrevLex the larger degree still wins, and only ties look
    // at the exponents, where the smaller one has to win.
    xmask_.assign(W_, 0);
    if (L.order == MonomialOrder::GrevLex)
      for (uint32_t w = 1; w < W_; ++w) xmask_[w] = ~uint64_t{0};
    lex_ = L.order == MonomialOrder::Lex;
  }

  ReduceResult run(std::vector<InputChain>& inputs);

 private:
  uint32_t W() const noexcept { return K ? K : W_; }
  uint32_t N() const noexcept { return (K ? K : W_) + 1; }

  // Appends one record to the arrays indexed by chain id. Ids are not reused, so a finished chain
  // keeps its slot until the reduction ends.
  uint32_t add_chain(const Poly* g, const uint64_t* mult, const fmpz_t z, std::size_t pos) {
    const uint32_t id = static_cast<uint32_t>(gs_.size());
    gs_.push_back(g);
    pos_.push_back(pos);
    zs_.push_copy(z);
    mult_.insert(mult_.end(), mult, mult + W());
    return id;
  }
  const uint64_t* mult(uint32_t id) const { return mult_.data() + static_cast<std::size_t>(id) * W(); }

  // The key of chain id's current term into out; false when exhausted.
  bool key_of(uint32_t id, uint64_t* out) const {
    const Poly* g = gs_[id];
    const std::size_t pos = pos_[id];
    if (pos >= g->size()) return false;
    const uint64_t* m = mult(id);
    const uint64_t* t = g->mon.data() + pos * W();
    const uint64_t d = m[0] + t[0];
    // The check has to come before the word-wise sums: within the limit no field can carry into
    // its neighbour.
    if (d > L_.deg_limit) L_.overflow(d);
    out[0] = lex_ ? 0 : d;
    for (uint32_t w = 1; w < W(); ++w) out[w] = (m[w] + t[w]) ^ xmask_[w];
    return true;
  }
  // The monomial of chain id's current term.
  void monomial_of(uint32_t id, uint64_t* out) const {
    const uint64_t* m = mult(id);
    const uint64_t* t = gs_[id]->mon.data() + pos_[id] * W();
    for (uint32_t w = 0; w < W(); ++w) out[w] = m[w] + t[w];
  }

  uint64_t* node(std::size_t i) { return heap_.data() + i * N(); }
  const uint64_t* node(std::size_t i) const { return heap_.data() + i * N(); }
  static bool key_above(const uint64_t* a, const uint64_t* b, uint32_t W) {
    for (uint32_t w = 0; w < W; ++w)
      if (a[w] != b[w]) return a[w] > b[w];
    return false;
  }
  static bool key_equal(const uint64_t* a, const uint64_t* b, uint32_t W) {
    for (uint32_t w = 0; w < W; ++w)
      if (a[w] != b[w]) return false;
    return true;
  }
  void copy_node(uint64_t* dst, const uint64_t* src) const {
    for (uint32_t w = 0; w < N(); ++w) dst[w] = src[w];
  }
  std::size_t size() const { return count_; }
  void sift_up(std::size_t i) {
    uint64_t tmp[64];
    // The fixed buffer holds a node whenever K is set; for K = 0 the width is known only at run
    // time, so scratch_ is sized from N_.
    uint64_t* t = K ? tmp : scratch_.data();
    copy_node(t, node(i));
    while (i > 0) {
      const std::size_t p = (i - 1) / 2;
      // Only a strictly larger key moves up. Equal keys may lie in any order, since run collects
      // all of them before it goes on.
      if (!key_above(t, node(p), W())) break;
      copy_node(node(i), node(p));
      i = p;
    }
    copy_node(node(i), t);
  }
  void sift_down(std::size_t i) {
    uint64_t tmp[64];
    uint64_t* t = K ? tmp : scratch_.data();
    copy_node(t, node(i));
    const std::size_t n = count_;
    for (;;) {
      std::size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && key_above(node(c + 1), node(c), W())) ++c;
      if (!key_above(node(c), t, W())) break;
      copy_node(node(i), node(c));
      i = c;
    }
    copy_node(node(i), t);
  }
  // Pushes chain id at its current term (nothing when exhausted).
  void push(uint32_t id) {
    // heap_ may be longer than the live part, which is count_ nodes. Growing it moves the storage,
    // so the slot address is taken afterwards.
    if (heap_.size() < (count_ + 1) * N()) heap_.resize((count_ + 1) * N() * 2);
    uint64_t* slot = node(count_);
    if (!key_of(id, slot)) return;
    slot[W()] = id;
    ++count_;
    sift_up(count_ - 1);
  }
  // Advances the chain at the top to its next term and restores the heap.
  void advance_top() {
    // The next key is written over the root, which saves a pop and a push. If the chain is used
    // up, the last node takes its place; either way one sift_down restores the order.
    uint64_t* top = node(0);
    const uint32_t id = static_cast<uint32_t>(top[W()]);
    ++pos_[id];
    if (!key_of(id, top)) {
      --count_;
      if (count_ == 0) return;
      copy_node(top, node(count_));
    }
    sift_down(0);
  }

  const Layout& L_;
  const uint32_t W_, N_;
  const Divisors& div_;
  const ReduceSettings& set_;
  std::vector<uint64_t> xmask_;
  bool lex_ = false;
  std::vector<const Poly*> gs_;
  std::vector<std::size_t> pos_;
  FmpzVec zs_;
  std::vector<uint64_t> mult_;
  std::vector<uint64_t> heap_;
  std::vector<uint64_t> scratch_ = std::vector<uint64_t>(N_);
  std::size_t count_ = 0;
  flint::ScopedFmpz acc_, g_, y_, z_;
};

// Reduces minus the sum of the given chains. Each round takes the largest monomial, adds up its
// coefficient over all chains, and either cancels it with a divisor or moves it to the remainder.
// Monomials leave the heap in descending order, so the remainder comes out sorted.
template <uint32_t K>
ReduceResult Reduction<K>::run(std::vector<InputChain>& inputs) {
  ReduceResult out;
  flint::ScopedFmpz t;
  for (InputChain& c : inputs) {
    // Chains that contribute nothing are left out, so an input made up only of these ends with an
    // empty remainder and scale 1.
    if (c.g == nullptr || c.pos >= c.g->size() || c.z.is_zero()) continue;
    fmpz_set_mpz(t.get(), c.z.get());
    std::vector<uint64_t> m = c.mult;
    // An empty multiplier turns into all zeros, the monomial 1, so a polynomial can be passed in
    // as it is.
    m.resize(W(), 0);
    push(add_chain(c.g, m.data(), t.get(), c.pos));
  }

  Poly& rem = out.remainder;
  std::vector<uint32_t> epoch;  // per remainder term, the number of scalings before it
  FmpzVec ys;                    // the scalings in order
  std::vector<uint64_t> M(W()), key(W()), q(W());
  std::size_t start = 0;
  bool reducing = true;
  uint64_t pops = 0;

  while (count_ > 0) {
    // Polls once per 256 distinct monomials. A stop returns at once with the remainder incomplete,
    // so callers have to look at stopped before using it.
    if ((++pops & 255) == 0) {
      if (budget::CheckResult stop = budget::poll(); !stop) {
        out.stopped = stop.error();
        return out;
      }
    }
    monomial_of(static_cast<uint32_t>(node(0)[W()]), M.data());
    // Copied because advance_top overwrites the root while the loop below still compares against
    // this key.
    std::copy_n(node(0), W(), key.data());
    fmpz_zero(acc_.get());
    do {
      const uint32_t id = static_cast<uint32_t>(node(0)[W()]);
      // Subtracting fixes the sign convention: a chain with factor -1 contributes +g, and a
      // divisor's chain with a positive factor is taken away.
      fmpz_submul(acc_.get(), zs_[id], gs_[id]->coef[pos_[id]]);
      advance_top();
    } while (count_ > 0 && key_equal(node(0), key.data(), W()));
    // The contributions cancelled, so the monomial is not part of the polynomial and needs no
    // divisor.
    if (fmpz_is_zero(acc_.get())) continue;

    long d = -1;
    if (reducing) {
      if (set_.filter == nullptr) {
        d = find_divisor(L_, div_, M.data(), start);
      } else {
        // The filtered search of the top reduction: from the first divisor.
        for (std::size_t i = 0; i < div_.polys.size(); ++i) {
          if (static_cast<long>(i) == div_.skip) continue;
          const Poly* g = div_.polys[i];
          if (g == nullptr || g->empty() || !L_.divides(g->mon.data(), M.data())) continue;
          if (!set_.filter(set_.filter_ctx, i, M.data())) continue;
          d = static_cast<long>(i);
          break;
        }
      }
    }
    if (d < 0) {
      rem.mon.insert(rem.mon.end(), M.begin(), M.end());
      rem.coef.push_take(acc_.get());
      // Later scalings do not touch terms already moved out. The count of scalings so far records
      // which factors this term still has to receive.
      epoch.push_back(static_cast<uint32_t>(ys.size()));
      // In Top mode the first irreducible term ends the search. Later terms are still merged, but
      // go to the remainder without being reduced.
      if (set_.mode == Mode::Top) reducing = false;
      continue;
    }
    // Lets the next unweighted search begin at the divisor that worked last; a weighted search
    // ignores it.
    start = static_cast<std::size_t>(d);
    ++out.reductions;
    if (!div_.ecarts.empty()) out.sugar = std::max<uint64_t>(out.sugar, M[0] + div_.ecarts[static_cast<std::size_t>(d)]);
    const Poly* g = div_.polys[static_cast<std::size_t>(d)];
    const fmpz* a = g->coef[0];
    if (fmpz_is_one(a)) {
      fmpz_swap(z_.get(), acc_.get());
    } else {
      // For coefficient 6 and leading coefficient 4 the gcd is 2, so the polynomial is scaled by y
      // = 2 and z = 3 multiples of the divisor are subtracted: 12 - 12 = 0.
      fmpz_gcd(g_.get(), acc_.get(), a);
      fmpz_divexact(y_.get(), a, g_.get());
      fmpz_divexact(z_.get(), acc_.get(), g_.get());
      // No scaling is needed when the leading coefficient divides the coefficient; 6 against 3
      // gives y = 1 and z = 2.
      if (!fmpz_is_one(y_.get())) {
        // Scale the working polynomial: every chain still in the heap.
        for (std::size_t i = 0; i < count_; ++i) {
          // Scaling the chain factors scales all terms still to come without touching any
          // polynomial. It must happen before the divisor's chain is added, since z already refers
          // to the scaled polynomial.
          const uint32_t id = static_cast<uint32_t>(node(i)[W()]);
          fmpz_mul(zs_[id], zs_[id], y_.get());
        }
        ys.push_copy(y_.get());
      }
    }
    L_.div(M.data(), g->mon.data(), q.data());
    // Starts at term 1, as the divisor's leading term has just cancelled the current monomial.
    push(add_chain(g, q.data(), z_.get(), 1));
  }

  // Bring the remainder's segments to the final scale.
  const std::size_t S = ys.size();
  if (S > 0) {
    FmpzVec suffix;  // suffix[k] = y_k · ... · y_{S-1}
    suffix.reserve(S + 1);
    const flint::ScopedFmpz one(1);
    for (std::size_t k = 0; k <= S; ++k) suffix.push_copy(one.get());
    // With scalings 2 and 3 the suffix products are 6, 3, 1: a term moved out before both is
    // multiplied by 6, one between them by 3, one after both is left alone.
    for (std::size_t k = S; k-- > 0;) fmpz_mul(suffix[k], suffix[k + 1], ys[k]);
    for (std::size_t i = 0; i < rem.size(); ++i)
      if (epoch[i] < S) fmpz_mul(rem.coef[i], rem.coef[i], suffix[epoch[i]]);
    // The product of all scalings is the factor by which the input was multiplied to reach this
    // remainder; dividing by it gives back the exact normal form.
    out.scale = integer_of(suffix[0]);
  } else {
    out.scale = Integer(1);
  }
  return out;
}

template <uint32_t K>
ReduceResult run_reduction(const Layout& L, std::vector<InputChain>& chains, const Divisors& divisors,
                           const ReduceSettings& settings) {
  Reduction<K> r(L, divisors, settings);
  return r.run(chains);
}

}  // namespace

ReduceResult reduce(const Layout& L, std::vector<InputChain> chains, const Divisors& divisors,
                    const ReduceSettings& settings) {
  // The width is matched once here so that the inner loops run with a constant word count. W is at
  // least 2, and layouts of more than 6 words use the variant that reads it at run time.
  switch (L.W) {
    case 2: return run_reduction<2>(L, chains, divisors, settings);
    case 3: return run_reduction<3>(L, chains, divisors, settings);
    case 4: return run_reduction<4>(L, chains, divisors, settings);
    case 5: return run_reduction<5>(L, chains, divisors, settings);
    case 6: return run_reduction<6>(L, chains, divisors, settings);
    default: return run_reduction<0>(L, chains, divisors, settings);
  }
}

}  // namespace tessaryn::groebner::engine

/*
 * Builds a base and strong generating set for a matrix group over a finite field, then answers
 * order, membership, sifting and enumeration from it. Vectors are rows and matrices act on the
 * right, so row b of a matrix is the image of the b-th unit vector. build() encodes the generators
 * and hands them to Builder, which fills ChainData with levels: the orbit of one unit vector plus,
 * for each point, a matrix reaching it and that matrix's inverse. The queries read this data
 * without changing it. Sifting multiplies by the inverses level after level; enumeration
 * multiplies the matrices themselves in the matching order.
 */
#include "matgroup/chain.h"

#include <gmp.h>

#include <algorithm>
#include <limits>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "matgroup/chain_data.h"
#include "matgroup/codes.h"
#include "matgroup/group.h"

namespace tessaryn::matgroup {

using detail::ChainData;
using detail::ChainLevel;
using detail::CodeField;
using detail::kNoEdge;
using detail::Word;
using detail::Words;

namespace {

// The test comes before the addition, so a sum that would wrap sticks at the maximum and cannot
// slip under a limit.
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  // The zero test must come first because the bound divides by a.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// The bytes a GfMatrix of this shape holds (the layout memory admission of
// the GF(q) layer counts).
uint64_t gf_matrix_bytes(const ffield::FiniteField& f, uint64_t rows, uint64_t cols) {
  // For a 3×3 matrix over a field of degree 2, s is 64 and the total is 9·64 + 24 + 64 = 664
  // bytes; over a prime field it is 72 + 88 = 160.
  const uint64_t s = f.degree() == 1 ? 8 : 8ULL * f.degree() + 48;
  return sat_add(sat_mul(sat_mul(rows, cols), s), sat_mul(8, rows) + 64);
}

std::unexpected<MatGroupError> budget_stop(const budget::BudgetError& e) { return std::unexpected(MatGroupError(e)); }

// Schreier–Sims on packed matrices (see chain.h for the work accounting).
class Builder {
 public:
  // The codes and degree of c are read here, so they must be set before a Builder is made, and c
  // must outlive it. A budget of 0 acts as 1.
  Builder(ChainData& c, uint64_t budget)
      : c_(c), F_(*c.codes), d_(c.degree), w_(F_.width()), budget_(std::max<uint64_t>(budget, 1)) {}

  std::expected<void, MatGroupError> run(std::vector<Words> gens) {
    // No generators leaves a chain without levels: its order is the empty product 1 and only the
    // identity is a member.
    if (gens.empty()) return {};
    if (auto r = add_level(gens[0]); !r) return r;
    ChainLevel& top = c_.levels[0];
    // add_level used gens[0] just to pick a base vector that it moves; the strong generators of
    // level 0 are the whole input list.
    top.gens = std::move(gens);
    // gens_inv runs parallel to gens: compute_orbit pairs the two by index.
    for (const Words& g : top.gens) {
      auto inv = inverse(g);
      if (!inv) return std::unexpected(std::move(inv.error()));
      top.gens_inv.push_back(std::move(*inv));
    }
    return complete_level(0);
  }

 private:
  std::expected<void, MatGroupError> charge(uint64_t units) {
    // Reaching the budget exactly is allowed: with a budget of 10, a total of 10 passes and 11
    // stops.
    c_.work = sat_add(c_.work, units);
    if (c_.work > budget_) return std::unexpected(MatGroupError::SchreierBudget{budget_});
    return {};
  }

  std::expected<Words, MatGroupError> inverse(const Words& m) const {
    Words out(m.size());
    if (!gfp::invert(F_, m.data(), out.data(), d_))
      return std::unexpected(MatGroupError::Internal{"a product of invertible matrices is singular"});
    return out;
  }

  Words unit(uint64_t b) const {
    Words e(d_ * w_, 0);
    // Each entry takes w_ words, so entry b starts at word b·w_; with w_ = 2 and b = 3 the 1 goes
    // into word 6.
    e[b * w_] = 1;
    return e;
  }

  // The memory of one more orbit point with its two transversal matrices,
  // admitted by the budget every 64 points.
  std::expected<void, MatGroupError> admit_point() {
    c_.bytes = sat_add(c_.bytes, (d_ * w_ + 2 * d_ * d_ * w_) * sizeof(Word) + 32);
    if (++points_since_admission_ < 64) return {};
    points_since_admission_ = 0;
    if (auto r = budget::check_alloc_bytes(c_.bytes); !r) return budget_stop(r.error());
    return {};
  }

  void reset_orbit(ChainLevel& L) {
    const uint64_t per = (d_ * w_ + 2 * d_ * d_ * w_) * sizeof(Word) + 32;
    // The bytes of the dropped points are given back first, since an orbit may be rebuilt many
    // times and would otherwise be counted again each time. On a new level nothing is held yet.
    const uint64_t held = sat_mul(L.points.size(), per);
    c_.bytes = c_.bytes > held ? c_.bytes - held : 0;
    L.points.clear();
    L.edges.clear();
    L.trans.clear();
    L.trans_inv.clear();
    L.images.clear();
    const Words e = unit(L.base);
    L.points.insert(e.data());
    // Point 0 is the base vector itself, reached by the identity and without a parent. points,
    // edges, trans and trans_inv grow together from here, so one index serves all four.
    L.edges.emplace_back(kNoEdge, kNoEdge);
    L.trans.push_back(F_.identity(d_));
    L.trans_inv.push_back(F_.identity(d_));
    c_.bytes = sat_add(c_.bytes, per);
  }

  std::expected<void, MatGroupError> add_level(const Words& y) {
    const uint64_t b = F_.first_moved_row(y.data(), d_);
    if (b == d_)
      return std::unexpected(MatGroupError::Internal{"a non-identity matrix that fixes every standard basis vector"});
    // A residue that reaches this call fixes the earlier base vectors, so a repeated base means
    // that the chain is inconsistent.
    for (const ChainLevel& L : c_.levels)
      if (L.base == b)
        return std::unexpected(
            MatGroupError::Internal{"a sifted residue moved a basis vector that is already a base point"});
    ChainLevel& L = c_.levels.emplace_back();
    L.base = b;
    L.points = detail::VectorSet(d_ * w_);
    reset_orbit(L);
    return {};
  }

  // The breadth-first search of level a's basic orbit from scratch.
  std::expected<void, MatGroupError> compute_orbit(std::size_t a) {
    ChainLevel& L = c_.levels[a];
    // The orbit is rebuilt because the level may have gained generators, which changes the images
    // table and can add points.
    reset_orbit(L);
    const std::size_t m = L.gens.size();
    if (m == 0) return {};
    Words w(d_ * w_);
    // points grows inside the loop, so its size is read again on each pass; the search ends when
    // no unprocessed point remains.
    for (uint64_t i = 0; i < L.points.size(); ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        F_.mul(L.points.at(i), L.gens[j].data(), w.data(), 1, d_, d_);
        if (auto r = budget::check(); !r) return budget_stop(r.error());
        const int64_t known = L.points.find(w.data());
        if (known >= 0) {
          // Exactly one image is stored per pair (i, j), in loop order, so the image of point i
          // under generator j sits at i·m + j, where complete_level looks it up.
          L.images.push_back(static_cast<uint32_t>(known));
          if (auto r = charge(2); !r) return r;
          continue;
        }
        if (L.points.size() == kMaxOrbit)
          return std::unexpected(MatGroupError::OrbitTooLarge{kMaxOrbit + 1, kMaxOrbit});
        if (auto r = admit_point(); !r) return r;
        // If the base vector times trans[i] is point i, then times trans[i]·gens[j] it is the new
        // point. The inverse is the product of the inverses in reverse order, which saves a matrix
        // inversion.
        Words u = F_.mul(L.trans[i], L.gens[j], d_, d_, d_);
        Words v = F_.mul(L.gens_inv[j], L.trans_inv[i], d_, d_, d_);
        const uint64_t c = L.points.insert(w.data());
        // The edge holds the generator first, then the parent point. A parent is found before its
        // child, so parent indices are smaller.
        L.edges.emplace_back(static_cast<uint32_t>(j), static_cast<uint32_t>(i));
        L.trans.push_back(std::move(u));
        L.trans_inv.push_back(std::move(v));
        L.images.push_back(static_cast<uint32_t>(c));
        if (auto r = charge(2); !r) return r;
      }
    }
    return {};
  }

  // The Schreier–Sims step of level a: every Schreier generator is sifted
  // through the deeper levels; a residue becomes a new strong generator of
  // the levels it reached, and those levels are completed again, deepest
  // first. The recursion is at most d levels deep.
  std::expected<void, MatGroupError> complete_level(std::size_t a) {
    if (auto r = compute_orbit(a); !r) return r;
    ChainLevel& L = c_.levels[a];
    const std::size_t m = L.gens.size();
    // Later steps add generators only to levels deeper than a, so this level's points, images and
    // transversals stay fixed during the loop.
    const uint64_t npts = L.points.size();
    Words t(d_ * d_ * w_), h(d_ * d_ * w_), y2(d_ * d_ * w_);
    for (uint64_t i = 0; i < npts; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        const uint32_t c = L.images[i * m + j];
        // This pair created point c, so trans[c] is trans[i]·gens[j] and the Schreier generator is
        // the identity. With 3 points and 2 generators, 2 of the 6 pairs are skipped here and 4
        // are multiplied out.
        if (L.edges[c].first == j && L.edges[c].second == i) continue;
        F_.mul(L.trans[i].data(), L.gens[j].data(), t.data(), d_, d_, d_);
        // h maps the base vector to point i, then to point c, then back, so it fixes this level's
        // base vector and belongs to the stabilizer below.
        F_.mul(t.data(), L.trans_inv[c].data(), h.data(), d_, d_, d_);
        if (auto r = charge(4); !r) return r;
        if (auto r = budget::check(); !r) return budget_stop(r.error());
        if (F_.is_identity(h.data(), d_)) continue;
        const std::size_t n = c_.levels.size();
        Words y = h;
        std::size_t k = a + 1;
        while (k < n) {
          const ChainLevel& K = c_.levels[k];
          // Row K.base of y is the image of that base vector. If it lies in the orbit, multiplying
          // by the inverse transversal matrix makes y fix the vector; if not, level k's orbit is
          // too small.
          const int64_t pos = K.points.find(y.data() + K.base * d_ * w_);
          if (pos < 0) break;
          F_.mul(y.data(), K.trans_inv[static_cast<std::size_t>(pos)].data(), y2.data(), d_, d_, d_);
          y.swap(y2);
          ++k;
        }
        // The charge counts the levels that existed before the sift, however early it stopped.
        if (auto r = charge(n); !r) return r;
        if (F_.is_identity(y.data(), d_)) continue;
        // The residue passed all n levels without becoming the identity, so a new level is needed,
        // with a base vector that y moves.
        if (k == n)
          if (auto r = add_level(y); !r) return r;
        auto yinv = inverse(y);
        if (!yinv) return std::unexpected(std::move(yinv.error()));
        // y fixes the base vectors of levels 0 to k − 1, so it belongs to the groups of levels a +
        // 1 to k. Stopping at k = 2 from a = 0 adds it to levels 1 and 2.
        for (std::size_t l = a + 1; l <= k; ++l) {
          c_.levels[l].gens.push_back(y);
          c_.levels[l].gens_inv.push_back(*yinv);
        }
        // Deepest first, because completing level l sifts through the levels below it, which must
        // already account for y.
        for (std::size_t l = k; l > a; --l)
          if (auto r = complete_level(l); !r) return r;
      }
    }
    return {};
  }

  ChainData& c_;
  const CodeField& F_;
  uint64_t d_;
  uint32_t w_;
  uint64_t budget_;
  uint64_t points_since_admission_ = 0;
};

}  // namespace

MatStabilizerChain::MatStabilizerChain(std::unique_ptr<ChainData> d) noexcept : d_(std::move(d)) {}
// The special members are defaulted here, where ChainData is a complete type, as unique_ptr needs
// to destroy it. A moved-from chain holds no data and must not be queried.
MatStabilizerChain::MatStabilizerChain(MatStabilizerChain&&) noexcept = default;
MatStabilizerChain& MatStabilizerChain::operator=(MatStabilizerChain&&) noexcept = default;
MatStabilizerChain::~MatStabilizerChain() = default;

std::expected<MatStabilizerChain, MatGroupError> MatStabilizerChain::build(
    std::shared_ptr<const CodeField> codes, uint64_t degree, std::span<const ffield::GfMatrix> generators,
    uint64_t budget) {
  auto data = std::make_unique<ChainData>();
  data->codes = std::move(codes);
  data->degree = degree;
  const CodeField& F = *data->codes;
  std::vector<Words> gens;
  for (const ffield::GfMatrix& g : generators) {
    Words w = F.encode(g);
    // Identity generators are dropped because add_level needs a matrix that moves some unit
    // vector.
    if (!F.is_identity(w.data(), degree)) gens.push_back(std::move(w));
  }
  Builder b(*data, budget);
  if (auto r = b.run(std::move(gens)); !r) return std::unexpected(std::move(r.error()));
  for (ChainLevel& L : data->levels) {
    // The images table serves only the Schreier step, so its memory is released once the chain is
    // complete.
    L.images.clear();
    L.images.shrink_to_fit();
  }
  return MatStabilizerChain(std::move(data));
}

const ffield::FiniteField& MatStabilizerChain::field() const noexcept { return d_->codes->field(); }
uint64_t MatStabilizerChain::degree() const noexcept { return d_->degree; }
uint64_t MatStabilizerChain::level_count() const noexcept { return d_->levels.size(); }

std::vector<uint64_t> MatStabilizerChain::base() const {
  std::vector<uint64_t> out;
  for (const ChainLevel& L : d_->levels) out.push_back(L.base);
  return out;
}

std::vector<uint64_t> MatStabilizerChain::basic_orbit_lengths() const {
  std::vector<uint64_t> out;
  for (const ChainLevel& L : d_->levels) out.push_back(L.points.size());
  return out;
}

Integer MatStabilizerChain::order() const {
  Integer n(1UL);
  // Each element is a unique product of one transversal matrix per level, so the order is the
  // product of the orbit lengths: 3 and 2 give 6.
  for (const ChainLevel& L : d_->levels) mpz_mul_ui(n.get(), n.get(), L.points.size());
  return n;
}

namespace {

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> decode_all(const CodeField& F,
                                                                       const std::vector<Words>& ms,
                                                                       uint64_t rows, uint64_t cols) {
  std::vector<ffield::GfMatrix> out;
  out.reserve(ms.size());
  for (const Words& m : ms) {
    auto g = F.decode(m, rows, cols);
    if (!g) return std::unexpected(MatGroupError(std::move(g.error())));
    out.push_back(std::move(*g));
  }
  return out;
}

}  // namespace

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatStabilizerChain::level_generators(
    uint64_t level) const {
  // level must be below level_count(). The order of the result is the one that the generator index
  // in tree_edge refers to.
  return decode_all(*d_->codes, d_->levels[level].gens, d_->degree, d_->degree);
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatStabilizerChain::strong_generators() const {
  const uint64_t d = d_->degree;
  const CodeField& F = *d_->codes;
  // A residue is stored at each level from a + 1 to k, so the same matrix can occur in several
  // levels; the set keeps its first occurrence.
  detail::VectorSet seen(d * d * F.width());
  std::vector<Words> distinct;
  for (const ChainLevel& L : d_->levels) {
    for (const Words& g : L.gens) {
      if (seen.find(g.data()) >= 0) continue;
      seen.insert(g.data());
      distinct.push_back(g);
    }
  }
  return decode_all(F, distinct, d, d);
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatStabilizerChain::orbit_points(uint64_t level) const {
  const ChainLevel& L = d_->levels[level];
  std::vector<ffield::GfMatrix> out;
  for (uint64_t i = 0; i < L.points.size(); ++i) {
    // A point is decoded as a 1 × degree row. Its position in the result is the point index that
    // transversal and tree_edge take, with the base vector at 0.
    auto v = d_->codes->decode(L.points.at(i), 1, d_->degree);
    if (!v) return std::unexpected(MatGroupError(std::move(v.error())));
    out.push_back(std::move(*v));
  }
  return out;
}

std::expected<ffield::GfMatrix, MatGroupError> MatStabilizerChain::transversal(uint64_t level, uint64_t point) const {
  auto m = d_->codes->decode(d_->levels[level].trans[point], d_->degree, d_->degree);
  if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
  return std::move(*m);
}

std::optional<std::pair<uint64_t, uint64_t>> MatStabilizerChain::tree_edge(uint64_t level, uint64_t point) const {
  const auto& e = d_->levels[level].edges[point];
  // Point 0 is the root and has no edge. Following the second value from any other point leads to
  // smaller indices and ends at 0.
  if (e.first == kNoEdge) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{e.first, e.second};
}

std::expected<MatSiftResult, MatGroupError> MatStabilizerChain::sift(const ffield::GfMatrix& m) const {
  const uint64_t d = d_->degree;
  // Shape and field are checked before encoding, because the steps below assume a degree × degree
  // matrix in this chain's codes.
  if (m.rows() != m.cols()) return std::unexpected(MatGroupError::NotSquare{m.rows(), m.cols()});
  if (m.rows() != d) return std::unexpected(MatGroupError::WrongDegree{d, m.rows()});
  if (!(m.field() == field())) return std::unexpected(MatGroupError::FieldMismatch{field().text(), m.field().text()});
  const CodeField& F = *d_->codes;
  const uint64_t w = F.width();
  Words y = F.encode(m), y2(y.size());
  uint64_t level = 0;
  for (const ChainLevel& L : d_->levels) {
    // Stopping here leaves a residue that is not the identity, since the identity's row is the
    // base vector, which is in the orbit. Membership can therefore be read from the residue alone.
    const int64_t pos = L.points.find(y.data() + L.base * d * w);
    if (pos < 0) break;
    F.mul(y.data(), L.trans_inv[static_cast<std::size_t>(pos)].data(), y2.data(), d, d, d);
    y.swap(y2);
    // level counts the levels passed. A non-member can pass them all and still leave a residue
    // other than the identity.
    ++level;
  }
  auto residue = F.decode(y, d, d);
  if (!residue) return std::unexpected(MatGroupError(std::move(residue.error())));
  const bool member = F.is_identity(y.data(), d);
  return MatSiftResult{std::move(*residue), level, member};
}

// The same reduction as sift, without decoding the residue; m must have the chain's degree and
// encoding.
bool detail::contains_words(const ChainData& chain, const Words& m) {
  const uint64_t d = chain.degree;
  const CodeField& F = *chain.codes;
  const uint64_t w = F.width();
  Words y = m, y2(y.size());
  for (const ChainLevel& L : chain.levels) {
    const int64_t pos = L.points.find(y.data() + L.base * d * w);
    if (pos < 0) return false;
    F.mul(y.data(), L.trans_inv[static_cast<std::size_t>(pos)].data(), y2.data(), d, d, d);
    y.swap(y2);
  }
  return F.is_identity(y.data(), d);
}

bool MatStabilizerChain::contains(const ffield::GfMatrix& m) const {
  return detail::contains_words(*d_, d_->codes->encode(m));
}

std::expected<std::vector<Words>, MatGroupError> detail::element_words(const ChainData& chain, uint64_t cap,
                                                                       uint64_t bytes_per_element) {
  const uint64_t effective = std::min(cap, kMaxElementCap);
  Integer n(1UL);
  for (const ChainLevel& L : chain.levels) mpz_mul_ui(n.get(), n.get(), L.points.size());
  // The order is compared as a big integer before it is narrowed to count, so a huge group is
  // refused instead of truncated. A cap of 0 refuses even the trivial group, whose order is 1.
  if (mpz_cmp_ui(n.get(), effective) > 0)
    return std::unexpected(MatGroupError::TooManyElements{n.to_string(), effective});
  const uint64_t count = mpz_get_ui(n.get());
  const uint64_t d = chain.degree;
  const CodeField& F = *chain.codes;
  // bytes_per_element is what the caller will store for each element; it is added so that one
  // admission covers both forms.
  const uint64_t per = sat_add(bytes_per_element, 2 * d * d * F.width() * sizeof(Word));
  if (auto r = budget::check_alloc_bytes(sat_mul(count, per)); !r) return budget_stop(r.error());
  std::vector<Words> list{F.identity(d)};
  uint64_t polls = 0;
  for (const ChainLevel& L : chain.levels) {
    std::vector<Words> next;
    next.reserve(list.size() * L.trans.size());
    for (const Words& u : L.trans) {
      for (const Words& x : list) {
        // Left multiplication gives the order u_last···u_1·u_0, which sift undoes from the right.
        // Orbits of 3 and 2 grow the list from 1 to 3 to 6, and the identity stays first because
        // each trans starts with it.
        next.push_back(F.mul(u, x, d, d, d));
        if ((++polls & 255) == 0)
          if (auto r = budget::check(); !r) return budget_stop(r.error());
      }
    }
    list.swap(next);
  }
  return list;
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatStabilizerChain::elements(uint64_t cap) const {
  // The size of the decoded matrices is passed along, so they are admitted before any element is
  // formed.
  auto list = detail::element_words(*d_, cap, gf_matrix_bytes(field(), d_->degree, d_->degree));
  if (!list) return std::unexpected(std::move(list.error()));
  return decode_all(*d_->codes, *list, d_->degree, d_->degree);
}

// Counts allocated capacity for points, transversal matrices and their inverses; strong generators
// and edges are left out.
uint64_t MatStabilizerChain::transversal_bytes() const noexcept {
  uint64_t total = 0;
  for (const ChainLevel& L : d_->levels) {
    total += L.points.bytes();
    for (const Words& u : L.trans) total += u.capacity() * sizeof(Word);
    for (const Words& u : L.trans_inv) total += u.capacity() * sizeof(Word);
  }
  return total;
}

uint64_t MatStabilizerChain::work_spent() const noexcept { return d_->work; }

}  // namespace tessaryn::matgroup

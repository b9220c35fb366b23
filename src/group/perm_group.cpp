#include "group/perm_group.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <numeric>

#include "base/panic.h"
#include "budget/budget.h"

namespace tessaryn::group {

// --- orbits ------------------------------------------------------------------------

bool SchreierOrbit::contains(uint64_t point) const noexcept {
  if (point >= edges_.size()) return false;
  return point == root_ || edges_[point].generator != kNone;
}

std::optional<SchreierEdge> SchreierOrbit::edge(uint64_t point) const noexcept {
  if (point >= edges_.size() || edges_[point].generator == kNone) return std::nullopt;
  return edges_[point];
}

std::optional<Permutation> SchreierOrbit::transversal(uint64_t point) const {
  if (!contains(point)) return std::nullopt;
  // The generator indices from the root to the point, then their product in
  // that order.
  std::vector<uint64_t> path;
  for (uint64_t v = point; v != root_; v = edges_[v].from) path.push_back(edges_[v].generator);
  Permutation u = Permutation::identity_of(degree());
  for (auto it = path.rbegin(); it != path.rend(); ++it) u = u.then((*generators_)[*it]);
  return u;
}

std::expected<SchreierOrbit, GroupError> orbit_bfs(uint64_t degree,
                                                   std::shared_ptr<const std::vector<Permutation>> generators,
                                                   uint64_t root) {
  SchreierOrbit o;
  o.root_ = root;
  o.generators_ = std::move(generators);
  if (root >= degree) return o;
  // Schreier vector (2 words per point) and the orbit list (at most 1).
  if (auto refused = admit_words(degree > ~uint64_t{0} / 3 ? ~uint64_t{0} : 3 * degree))
    return std::unexpected(std::move(*refused));
  o.edges_.assign(degree, SchreierEdge{SchreierOrbit::kNone, 0});
  std::vector<uint8_t> seen(degree, 0);
  seen[root] = 1;
  o.points_.push_back(root);
  const auto& gens = *o.generators_;
  uint64_t polls = 0;
  for (std::size_t k = 0; k < o.points_.size(); ++k) {
    const uint64_t f = o.points_[k];
    for (std::size_t j = 0; j < gens.size(); ++j) {
      const uint64_t v = gens[j][f];
      if (seen[v] != 0) continue;
      seen[v] = 1;
      o.edges_[v] = SchreierEdge{j, f};
      o.points_.push_back(v);
    }
    if ((++polls & 4095) == 0) {
      if (auto r = budget::check(); !r) return std::unexpected(GroupError(r.error()));
    }
  }
  return o;
}

// --- the stabilizer chain ------------------------------------------------------------

namespace {

constexpr uint64_t kNoEdge = ~uint64_t{0};

// SplitMix64 from a given state.
struct SplitMix64 {
  uint64_t state;
  uint64_t next() noexcept {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

}  // namespace

class StabilizerChain::Builder {
 public:
  explicit Builder(StabilizerChain& chain) : c_(chain), n_(chain.degree_), is_base_(chain.degree_, 0) {}

  // Fills the chain from the generators (their degrees already checked).
  std::optional<GroupError> run(std::span<const Permutation> generators) {
    // Initial base: a generator fixing every base point so far contributes
    // its least moved point.
    std::vector<const Permutation*> moving;
    for (const Permutation& g : generators) {
      if (g.is_identity()) continue;
      moving.push_back(&g);
      bool moves_base = false;
      for (const Level& l : c_.levels_) moves_base |= g[l.base] != l.base;
      if (!moves_base) push_level(least_moved(g));
    }
    // Each non-identity generator goes to the levels 0..k, b_k the first base
    // point it moves.
    for (const Permutation* g : moving) {
      for (std::size_t i = 0; i < c_.levels_.size(); ++i) {
        add_generator(i, *g);
        if ((*g)[c_.levels_[i].base] != c_.levels_[i].base) break;
      }
    }
    for (std::size_t i = 0; i < c_.levels_.size(); ++i) compute_orbit(i);
    for (std::size_t i = c_.levels_.size(); i-- > 0;) {
      if (!extend(i)) return std::move(stop_);
    }
    // The transversal rows in discovery order, and nothing of the
    // construction's own records. The inverses, which membership tests
    // read, are laid out first and level after level.
    work_.shrink_to_fit();
    std::vector<std::vector<Pt>> inverses(c_.levels_.size());
    for (std::size_t q = 0; q < c_.levels_.size(); ++q) inverses[q] = in_discovery_order(q, c_.levels_[q].trans_inv);
    for (std::size_t q = 0; q < c_.levels_.size(); ++q) {
      Level& l = c_.levels_[q];
      l.trans = in_discovery_order(q, l.trans);
      l.trans_inv = std::move(inverses[q]);
      work_[q] = Work{};
    }
    return std::nullopt;
  }

 private:
  struct Mover {
    uint32_t generator;
    Pt image;
  };

  // What the construction keeps of a level beside the level itself.
  struct Work {
    std::vector<std::vector<Pt>> gens;  // compact copies of the level's generators
    // For the orbit search, per point f: the generators that move f, in
    // list order, with the images. A generator fixing f would only meet f
    // again, which the search has found already.
    std::vector<std::vector<Mover>> movers;
    // The level's transversal rows (in Level::trans and trans_inv) are
    // stored in the order their points joined the orbit, which only grows,
    // so a row keeps its place while the orbit is recomputed; the rows are
    // put into discovery order at the end.
    std::vector<int32_t> row;  // per point: its row, or -1 outside the orbit
    // Per point: the clock value when its transversal entry last changed.
    std::vector<uint32_t> stamp;
    uint32_t clock = 1;
    // Per point β, per generator index j: the clock value when the Schreier
    // generator of (β, S_j) was found to lie in the group of the deeper
    // levels, 0 for never. It still lies there while u_β and u_γ keep their
    // values (their stamps are not above the mark), because that group only
    // grows and the deeper levels are complete whenever this level is
    // examined.
    std::vector<std::vector<uint32_t>> known;
    double log_length = 0;  // log2 of the orbit length

    // The orbits of <S> as a union-find forest, with the generators merged
    // so far, and the upper bound of |<S>| they give (see update_bound).
    std::vector<Pt> parent;
    std::vector<Pt> size;  // orbit sizes, at the roots
    std::vector<uint8_t> moved;  // per point: moved by some generator (in an orbit of more than one point)
    std::size_t merged = 0;
    std::vector<std::vector<Pt>> even_cycles;  // per generator: a point of each of its cycles of even length
    Integer symmetric_order;                   // prod |O|! over the orbits
    uint64_t nontrivial = 0;                   // orbits of more than one point
    std::vector<std::array<uint64_t, kMaxBsgsDegree / 64>> signs;  // echelon basis of the sign vectors
    std::vector<uint64_t> leads;                                  // the leading bit of each
    std::size_t signed_count = 0;                                 // generators whose sign vector is reduced
    Integer bound;
    double log_bound = 0;
  };

  std::vector<Pt> in_discovery_order(std::size_t q, const std::vector<Pt>& rows) const {
    const Level& l = c_.levels_[q];
    std::vector<Pt> out(l.orbit.size() * n_);
    for (std::size_t k = 0; k < l.orbit.size(); ++k)
      std::copy_n(&rows[static_cast<std::size_t>(work_[q].row[l.orbit[k]]) * n_], n_, &out[k * n_]);
    return out;
  }

  static uint64_t least_moved(const Permutation& g) {
    for (uint64_t i = 0; i < g.degree(); ++i)
      if (g[i] != i) return i;
    panic("Schreier–Sims: a non-identity permutation moves no point");
  }

  void push_level(uint64_t base) {
    Level l;
    l.base = base;
    l.pos.assign(n_, -1);
    l.edges.assign(n_, SchreierEdge{kNoEdge, 0});
    c_.levels_.push_back(std::move(l));
    is_base_[base] = 1;
    Work w;
    w.row.assign(n_, -1);
    w.stamp.assign(n_, 0);
    w.known.assign(n_, {});
    w.movers.assign(n_, {});
    w.parent.resize(n_);
    std::iota(w.parent.begin(), w.parent.end(), Pt{0});
    w.size.assign(n_, 1);
    w.moved.assign(n_, 0);
    w.symmetric_order = Integer(1L);
    work_.push_back(std::move(w));
  }

  void add_generator(std::size_t level, const Permutation& g) {
    c_.levels_[level].gens.push_back(g);
    std::vector<Pt> compact(n_);
    for (uint64_t i = 0; i < n_; ++i) compact[i] = static_cast<Pt>(g[i]);
    add_compact(work_[level], std::move(compact));
  }

  void add_generator(std::size_t level, const std::vector<Pt>& h) {
    c_.levels_[level].gens.push_back(Permutation::from_trusted(std::vector<uint64_t>(h.begin(), h.end())));
    add_compact(work_[level], h);
  }

  void add_compact(Work& w, std::vector<Pt> g) {
    const auto j = static_cast<uint32_t>(w.gens.size());
    for (uint64_t f = 0; f < n_; ++f)
      if (g[f] != f) w.movers[f].push_back(Mover{j, g[f]});
    w.gens.push_back(std::move(g));
  }

  static Pt find(Work& w, Pt x) {
    while (w.parent[x] != x) {
      w.parent[x] = w.parent[w.parent[x]];
      x = w.parent[x];
    }
    return x;
  }

  // Keeps an upper bound of |<S_q>| read off S_q alone. <S_q> lies in the
  // product of the symmetric groups on its orbits O_1, …, O_k (the
  // non-trivial ones). The signs of a permutation on the k orbits form a
  // homomorphism from that product onto (Z/2)^k whose kernel is the product
  // of the alternating groups, and the image of <S_q> is spanned by the sign
  // vectors of the generators. So |<S_q>| <= prod |O_j|! / 2^k · 2^rank, the
  // rank of those vectors over GF(2). Generators are only appended, so the
  // orbits are merged and the vectors reduced for the new ones; a merge of
  // orbits changes the coordinates, and then the vectors are reduced again.
  void update_bound(std::size_t q) {
    Work& w = work_[q];
    bool merged_orbits = false;
    for (; w.merged < w.gens.size(); ++w.merged) {
      const std::vector<Pt>& g = w.gens[w.merged];
      for (uint64_t x = 0; x < n_; ++x) {
        if (g[x] == x) continue;
        Pt a = find(w, static_cast<Pt>(x)), b = find(w, g[x]);
        if (a == b) continue;
        if (w.size[a] < w.size[b]) std::swap(a, b);
        w.parent[b] = a;
        w.size[a] = static_cast<Pt>(w.size[a] + w.size[b]);
        merged_orbits = true;
      }
      // A cycle of even length flips the sign on its orbit.
      std::vector<Pt> even;
      std::vector<uint8_t>& seen = scratch_seen_;
      seen.assign(n_, 0);
      for (uint64_t a = 0; a < n_; ++a) {
        if (seen[a] != 0) continue;
        uint64_t length = 0;
        for (uint64_t x = a; seen[x] == 0; x = g[x]) {
          seen[x] = 1;
          ++length;
        }
        if (length % 2 == 0) even.push_back(static_cast<Pt>(a));
      }
      w.even_cycles.push_back(std::move(even));
    }
    if (merged_orbits) {
      mpz_set_ui(w.symmetric_order.get(), 1);
      w.nontrivial = 0;
      Integer f;
      for (uint64_t x = 0; x < n_; ++x) {
        w.moved[x] = w.size[find(w, static_cast<Pt>(x))] > 1;
        if (w.parent[x] != x || w.size[x] < 2) continue;
        mpz_fac_ui(f.get(), w.size[x]);
        mpz_mul(w.symmetric_order.get(), w.symmetric_order.get(), f.get());
        ++w.nontrivial;
      }
      w.signs.clear();
      w.leads.clear();
      w.signed_count = 0;
    }
    bool changed = merged_orbits;
    for (; w.signed_count < w.gens.size(); ++w.signed_count) {
      // One bit per orbit, at its root.
      std::array<uint64_t, kMaxBsgsDegree / 64> v{};
      for (Pt a : w.even_cycles[w.signed_count]) {
        const Pt root = find(w, a);
        v[root / 64] ^= uint64_t{1} << (root % 64);
      }
      // The basis rows were reduced by the earlier ones when they came, so
      // reducing by them in order clears every leading bit.
      for (std::size_t b = 0; b < w.signs.size(); ++b)
        if ((v[w.leads[b] / 64] >> (w.leads[b] % 64)) & 1)
          for (std::size_t i = 0; i < v.size(); ++i) v[i] ^= w.signs[b][i];
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 0) continue;
        w.leads.push_back(i * 64 + static_cast<uint64_t>(std::countr_zero(v[i])));
        w.signs.push_back(v);
        changed = true;
        break;
      }
    }
    if (changed || w.bound.is_zero()) {
      mpz_tdiv_q_2exp(w.bound.get(), w.symmetric_order.get(), w.nontrivial - w.signs.size());
      long exponent = 0;
      const double mantissa = mpz_get_d_2exp(&exponent, w.bound.get());
      w.log_bound = static_cast<double>(exponent) + std::log2(mantissa);
    }
  }

  // Whether the levels q, q+1, … reach the bound of |<S_q>|: the product of
  // their orbit lengths equals it. With the levels below q complete, that
  // product is |orbit of b_q| · |<S_(q+1)>|, and <S_(q+1)> lies in the
  // stabilizer of b_q in <S_q>, so the product never exceeds the bound.
  bool reaches(std::size_t q) const {
    double log_product = 0;
    for (std::size_t i = q; i < work_.size(); ++i) log_product += work_[i].log_length;
    const Work& w = work_[q];
    if (log_product < w.log_bound - 0.5) return false;
    Integer product(1L);
    for (std::size_t i = q; i < c_.levels_.size(); ++i)
      mpz_mul_ui(product.get(), product.get(), static_cast<unsigned long>(c_.levels_[i].orbit.size()));
    const int cmp = mpz_cmp(product.get(), w.bound.get());
    if (cmp > 0) panic("Schreier–Sims: the chain's order exceeds an upper bound of the group's order");
    return cmp == 0;
  }

  // The orbit record of a level from its base point and current generators:
  // breadth first, u_v = u_f · g_j, with the inverses alongside. The search
  // stops once it has reached the whole orbit, whose length the union-find
  // forest gives; after that it would only meet points already found. A
  // point reached along the same edge from a point whose entry did not
  // change keeps its entry; other entries are formed and compared with the
  // stored ones.
  void compute_orbit(std::size_t q) {
    update_bound(q);
    Level& l = c_.levels_[q];
    Work& w = work_[q];
    if (w.clock > 0xFFFFFFF0u) {
      // Before the clock wraps: forget the marks and start again.
      for (auto& marks : w.known) marks.clear();
      std::fill(w.stamp.begin(), w.stamp.end(), 0);
      w.clock = 1;
    }
    const uint64_t length = w.size[find(w, static_cast<Pt>(l.base))];
    if (w.row[l.base] < 0) {
      w.row[l.base] = new_row(l);
      const std::size_t at = static_cast<std::size_t>(w.row[l.base]) * n_;
      std::iota(&l.trans[at], &l.trans[at] + n_, Pt{0});
      std::iota(&l.trans_inv[at], &l.trans_inv[at] + n_, Pt{0});
      w.stamp[l.base] = ++w.clock;
    }
    // The search itself: the orbit in discovery order and its Schreier
    // vector, noting which points kept their edge.
    std::vector<uint8_t>& same_edge = scratch_same_edge_;
    same_edge.assign(n_, 0);
    std::fill(l.pos.begin(), l.pos.end(), -1);
    l.orbit.resize(length);
    {
      Pt* orbit = l.orbit.data();
      int32_t* pos = l.pos.data();
      SchreierEdge* edges = l.edges.data();
      orbit[0] = static_cast<Pt>(l.base);
      pos[l.base] = 0;
      std::size_t found = 1;
      for (std::size_t k = 0; found < length; ++k) {
        const Pt f = orbit[k];
        for (const Mover& m : w.movers[f]) {
          const Pt v = m.image;
          if (pos[v] >= 0) continue;
          pos[v] = static_cast<int32_t>(found);
          orbit[found++] = v;
          same_edge[v] = edges[v].generator == m.generator && edges[v].from == f;
          edges[v] = SchreierEdge{m.generator, f};
          if (found == length) break;
        }
      }
    }
    // The transversal entries, parents before children.
    std::vector<uint8_t>& changed = scratch_changed_;
    changed.assign(n_, 0);
    std::vector<Pt>& u = scratch_row_;
    u.resize(n_);
    for (std::size_t k = 1; k < length; ++k) {
      const Pt v = l.orbit[k];
      const SchreierEdge e = l.edges[v];
      if (w.row[v] >= 0 && same_edge[v] != 0 && changed[e.from] == 0) continue;
      const Pt* uf = &l.trans[static_cast<std::size_t>(w.row[e.from]) * n_];
      const Pt* g = w.gens[e.generator].data();
      for (uint64_t i = 0; i < n_; ++i) u[i] = g[uf[i]];
      if (w.row[v] >= 0 && std::equal(u.begin(), u.end(), &l.trans[static_cast<std::size_t>(w.row[v]) * n_]))
        continue;
      if (w.row[v] < 0) w.row[v] = new_row(l);
      const std::size_t at = static_cast<std::size_t>(w.row[v]) * n_;
      std::copy(u.begin(), u.end(), &l.trans[at]);
      Pt* inv = &l.trans_inv[at];
      for (uint64_t i = 0; i < n_; ++i) inv[u[i]] = static_cast<Pt>(i);
      w.stamp[v] = ++w.clock;
      changed[v] = 1;
    }
    w.log_length = std::log2(static_cast<double>(l.orbit.size()));
  }

  // Room for one more transversal row of a level; its index.
  int32_t new_row(Level& l) const {
    const std::size_t rows = l.trans.size() / n_;
    l.trans.resize((rows + 1) * n_);
    l.trans_inv.resize((rows + 1) * n_);
    return static_cast<int32_t>(rows);
  }

  void mark_known(std::size_t q, Pt beta, std::size_t j) {
    Work& w = work_[q];
    auto& marks = w.known[beta];
    if (marks.size() <= j) marks.resize(w.gens.size(), 0);
    marks[j] = w.clock;
  }

  bool poll() {
    if ((++polls_ & 31) != 0) return true;
    if (auto r = budget::check(); !r) {
      stop_ = GroupError(r.error());
      return false;
    }
    return true;
  }

  // Completes level r: every Schreier generator of the level sifts to the
  // identity through the levels below it afterwards.
  //
  // While this runs, the levels below r form a complete chain of
  // H = <S_(r+1)> whenever a Schreier generator is examined, so their orbit
  // lengths multiply to |H|, and H lies in the stabilizer of b_r in
  // G_r = <S_r>. Once |orbit of b_r| · |H| reaches an upper bound of |G_r|,
  // H is that whole stabilizer: every Schreier generator left lies in H and
  // would sift to the identity, so the level is complete and the rest of the
  // loop is skipped.
  bool extend(std::size_t r) {
    if (!poll()) return false;
    compute_orbit(r);
    if (reaches(r)) return true;
    std::vector<Pt> t(n_), h(n_);
    // The residue of a sift lies in <S_r>, so it fixes every point that S_r
    // fixes; of the others, the base points are fixed once the sift passed
    // every level.
    std::vector<Pt> check;
    for (uint64_t x = 0; x < n_; ++x)
      if (work_[r].moved[x] != 0 && is_base_[x] == 0) check.push_back(static_cast<Pt>(x));
    std::vector<const Pt*> used;
    std::vector<Pt> follow;
    const std::size_t orbit_size = c_.levels_[r].orbit.size();
    const std::size_t gen_count = work_[r].gens.size();
    for (std::size_t bi = 0; bi < orbit_size; ++bi) {
      for (std::size_t si = 0; si < gen_count; ++si) {
        if (!poll()) return false;
        const Level& lr = c_.levels_[r];
        const Work& wr = work_[r];
        const Pt beta = lr.orbit[bi];
        const Pt* s = wr.gens[si].data();
        const Pt gamma = s[beta];
        if (si < wr.known[beta].size()) {
          const uint32_t mark = wr.known[beta][si];
          if (mark != 0 && wr.stamp[beta] <= mark && wr.stamp[gamma] <= mark) continue;
        }
        const Pt* ub = &lr.trans[static_cast<std::size_t>(wr.row[beta]) * n_];
        const std::size_t grow = static_cast<std::size_t>(wr.row[gamma]) * n_;
        const Pt* ug = &lr.trans[grow];
        // h = u_β · s · u_γ^-1; the identity exactly when u_β · s = u_γ.
        bool identity = true;
        for (uint64_t i = 0; i < n_; ++i) {
          t[i] = s[ub[i]];
          identity &= t[i] == ug[i];
        }
        if (identity) {
          mark_known(r, beta, si);
          continue;
        }
        const Pt* ugi = &lr.trans_inv[grow];
        for (uint64_t i = 0; i < n_; ++i) h[i] = ugi[t[i]];
        // Sift through the levels below r. Only the images of the points
        // that matter are followed, level by level, each level's inverse
        // applied to all of them at once (independent look-ups): the base
        // points of the deeper levels, which pick each level's transversal
        // entry, and the check points, which tell whether the residue is the
        // identity. The residue is formed in full only when it is not.
        const std::size_t levels = c_.levels_.size();
        follow.clear();
        for (std::size_t q = r + 1; q < levels; ++q) follow.push_back(h[c_.levels_[q].base]);
        const std::size_t checks_at = follow.size();
        for (Pt x : check) follow.push_back(h[x]);
        used.clear();
        std::size_t p = r + 1;
        for (; p < levels; ++p) {
          const std::size_t slot = p - r - 1;
          const int32_t k = work_[p].row[follow[slot]];
          if (k < 0) break;
          const Pt* inv = &c_.levels_[p].trans_inv[static_cast<std::size_t>(k) * n_];
          used.push_back(inv);
          for (std::size_t i = slot + 1; i < follow.size(); ++i) follow[i] = inv[follow[i]];
        }
        if (p == levels) {
          // The residue fixes every base point (b_0..b_r as a Schreier
          // generator, the others by stripping); it is the identity when it
          // fixes the check points too.
          bool identity_residue = true;
          for (std::size_t i = 0; i < check.size(); ++i) identity_residue &= follow[checks_at + i] == check[i];
          if (identity_residue) {
            mark_known(r, beta, si);
            continue;
          }
        }
        for (const Pt* inv : used)
          for (uint64_t i = 0; i < n_; ++i) h[i] = inv[h[i]];
        uint64_t moved = n_;
        for (uint64_t i = 0; i < n_; ++i) {
          if (h[i] != i) {
            moved = i;
            break;
          }
        }
        if (moved == n_) panic("Schreier–Sims: a residue that left the chain moves no point");
        if (p == c_.levels_.size()) {
          push_level(moved);
          compute_orbit(p);
        }
        for (std::size_t q = r + 1; q <= p; ++q) add_generator(q, h);
        for (std::size_t q = p + 1; q-- > r + 1;) {
          if (!extend(q)) return false;
        }
        if (reaches(r)) return true;
        // h now lies in the group of the deeper levels.
        mark_known(r, beta, si);
      }
    }
    return true;
  }

  StabilizerChain& c_;
  const uint64_t n_;
  std::vector<Work> work_;        // per level
  std::vector<uint8_t> is_base_;  // per point: a base point of some level
  std::vector<uint8_t> scratch_seen_;
  std::vector<uint8_t> scratch_same_edge_;
  std::vector<uint8_t> scratch_changed_;
  std::vector<Pt> scratch_row_;
  uint64_t polls_ = 0;
  std::optional<GroupError> stop_;
};

std::expected<StabilizerChain, GroupError> StabilizerChain::schreier_sims(uint64_t degree,
                                                                          std::span<const Permutation> generators) {
  if (degree > kMaxBsgsDegree) return std::unexpected(GroupError::BsgsDegreeLimit{degree, kMaxBsgsDegree});
  for (const Permutation& g : generators)
    if (g.degree() != degree) return std::unexpected(GroupError::DegreeMismatch{degree, g.degree()});
  StabilizerChain chain;
  chain.degree_ = degree;
  Builder b(chain);
  if (auto stop = b.run(generators)) return std::unexpected(std::move(*stop));
  return chain;
}

std::vector<uint64_t> StabilizerChain::base() const {
  std::vector<uint64_t> out;
  for (const Level& l : levels_) out.push_back(l.base);
  return out;
}

std::vector<uint64_t> StabilizerChain::orbit(uint64_t level) const {
  const Level& l = levels_[level];
  return std::vector<uint64_t>(l.orbit.begin(), l.orbit.end());
}

std::optional<Permutation> StabilizerChain::transversal(uint64_t level, uint64_t point) const {
  const Level& l = levels_[level];
  if (point >= degree_ || l.pos[point] < 0) return std::nullopt;
  const Pt* u = &l.trans[static_cast<std::size_t>(l.pos[point]) * degree_];
  return Permutation::from_trusted(std::vector<uint64_t>(u, u + degree_));
}

std::optional<SchreierEdge> StabilizerChain::schreier_edge(uint64_t level, uint64_t point) const {
  const Level& l = levels_[level];
  if (point >= degree_ || l.edges[point].generator == kNoEdge) return std::nullopt;
  return l.edges[point];
}

std::expected<SiftResult, GroupError> StabilizerChain::sift(const Permutation& p) const {
  if (p.degree() != degree_) return std::unexpected(GroupError::DegreeMismatch{degree_, p.degree()});
  std::vector<Pt> h(degree_), tmp(degree_);
  for (uint64_t i = 0; i < degree_; ++i) h[i] = static_cast<Pt>(p[i]);
  uint64_t level = 0;
  for (const Level& l : levels_) {
    const int32_t k = l.pos[h[l.base]];
    if (k < 0) break;
    const Pt* inv = &l.trans_inv[static_cast<std::size_t>(k) * degree_];
    for (uint64_t i = 0; i < degree_; ++i) tmp[i] = inv[h[i]];
    h.swap(tmp);
    ++level;
  }
  SiftResult r;
  r.level = level;
  r.is_member = true;
  for (uint64_t i = 0; i < degree_; ++i) r.is_member &= h[i] == i;
  r.residue = Permutation::from_trusted(std::vector<uint64_t>(h.begin(), h.end()));
  return r;
}

bool StabilizerChain::contains(const Permutation& p) const {
  if (levels_.size() > 16) {
    // A long base: strip in full (independent loads), as sift does.
    std::vector<Pt> h(degree_), tmp(degree_);
    for (uint64_t i = 0; i < degree_; ++i) h[i] = static_cast<Pt>(p[i]);
    for (const Level& l : levels_) {
      const int32_t k = l.pos[h[l.base]];
      if (k < 0) return false;
      const Pt* inv = &l.trans_inv[static_cast<std::size_t>(k) * degree_];
      for (uint64_t i = 0; i < degree_; ++i) tmp[i] = inv[h[i]];
      h.swap(tmp);
    }
    for (uint64_t i = 0; i < degree_; ++i)
      if (h[i] != i) return false;
    return true;
  }
  // A short base: only the images of the base points are followed through the levels (the
  // residue is p·u^-1·…, kept as p and the inverses used); a member's residue
  // then fixes the base, and it is the identity when it fixes the rest.
  std::vector<const Pt*> used;
  used.reserve(levels_.size());
  auto image = [&](uint64_t x) {
    uint64_t y = p[x];
    for (const Pt* inv : used) y = inv[y];
    return y;
  };
  std::vector<uint8_t> is_base(degree_, 0);
  for (const Level& l : levels_) {
    const int32_t k = l.pos[image(l.base)];
    if (k < 0) return false;
    used.push_back(&l.trans_inv[static_cast<std::size_t>(k) * degree_]);
    is_base[l.base] = 1;
  }
  for (uint64_t x = 0; x < degree_; ++x)
    if (is_base[x] == 0 && image(x) != x) return false;
  return true;
}

Integer StabilizerChain::order() const {
  Integer r(1L);
  for (const Level& l : levels_) mpz_mul_ui(r.get(), r.get(), static_cast<unsigned long>(l.orbit.size()));
  return r;
}

std::vector<Permutation> StabilizerChain::strong_generators() const {
  std::vector<Permutation> out;
  for (const Level& l : levels_) out.insert(out.end(), l.gens.begin(), l.gens.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<std::vector<Permutation>, GroupError> StabilizerChain::elements(uint64_t cap) const {
  const uint64_t effective = std::min(cap, kMaxElementCap);
  const Integer size = order();
  if (mpz_cmp_ui(size.get(), static_cast<unsigned long>(effective)) > 0)
    return std::unexpected(GroupError::EnumerationCap{effective, size.to_string()});
  const uint64_t count = size.to_u64();
  // The result (one image list per element) and the compact working lists.
  if (auto refused = admit_words(count * (degree_ + 4) + count * degree_ / 2))
    return std::unexpected(std::move(*refused));
  std::vector<Pt> cur(degree_);
  std::iota(cur.begin(), cur.end(), Pt{0});
  uint64_t have = 1;
  std::vector<Pt> next;
  for (std::size_t li = levels_.size(); li-- > 0;) {
    const Level& l = levels_[li];
    next.assign(have * l.orbit.size() * degree_, 0);
    std::size_t w = 0;
    for (uint64_t x = 0; x < have; ++x) {
      const Pt* xs = &cur[x * degree_];
      for (std::size_t k = 0; k < l.orbit.size(); ++k) {
        const Pt* u = &l.trans[k * degree_];
        for (uint64_t i = 0; i < degree_; ++i) next[w + i] = u[xs[i]];
        w += degree_;
      }
      if ((x & 255) == 255) {
        if (auto r = budget::check(); !r) return std::unexpected(GroupError(r.error()));
      }
    }
    have *= l.orbit.size();
    cur.swap(next);
  }
  std::vector<Permutation> out;
  out.reserve(have);
  for (uint64_t x = 0; x < have; ++x) {
    const Pt* xs = &cur[x * degree_];
    out.push_back(Permutation::from_trusted(std::vector<uint64_t>(xs, xs + degree_)));
    if ((x & 4095) == 4095) {
      if (auto r = budget::check(); !r) return std::unexpected(GroupError(r.error()));
    }
  }
  return out;
}

Permutation StabilizerChain::random_element(uint64_t seed) const {
  SplitMix64 rng{seed};
  std::vector<Pt> g(degree_), tmp(degree_);
  std::iota(g.begin(), g.end(), Pt{0});
  for (std::size_t li = levels_.size(); li-- > 0;) {
    const Level& l = levels_[li];
    const uint64_t k = rng.next() % l.orbit.size();
    const Pt* u = &l.trans[k * degree_];
    for (uint64_t i = 0; i < degree_; ++i) tmp[i] = u[g[i]];
    g.swap(tmp);
  }
  return Permutation::from_trusted(std::vector<uint64_t>(g.begin(), g.end()));
}

// --- groups --------------------------------------------------------------------------

struct PermutationGroup::ChainCell {
  std::mutex mutex;
  std::optional<std::expected<StabilizerChain, GroupError>> outcome;
  std::atomic<const StabilizerChain*> built{nullptr};  // set once a chain is stored
};

PermutationGroup::PermutationGroup(uint64_t degree, std::vector<Permutation> generators)
    : degree_(degree),
      generators_(std::make_shared<const std::vector<Permutation>>(std::move(generators))),
      chain_(std::make_shared<ChainCell>()) {}

std::expected<PermutationGroup, GroupError> PermutationGroup::create(uint64_t degree,
                                                                     std::vector<Permutation> generators) {
  for (const Permutation& g : generators)
    if (g.degree() != degree) return std::unexpected(GroupError::DegreeMismatch{degree, g.degree()});
  return PermutationGroup(degree, std::move(generators));
}

PermutationGroup PermutationGroup::trivial(uint64_t degree) { return PermutationGroup(degree, {}); }

std::expected<SchreierOrbit, GroupError> PermutationGroup::orbit_schreier(uint64_t point) const {
  if (point >= degree_) return std::unexpected(GroupError::PointOutOfRange{point, degree_});
  return orbit_bfs(degree_, generators_, point);
}

std::expected<std::vector<std::vector<uint64_t>>, GroupError> PermutationGroup::orbits() const {
  // The covered flags, the queue and the result: about two words per point.
  if (auto refused = admit_words(degree_ > ~uint64_t{0} / 2 ? ~uint64_t{0} : 2 * degree_ + 1))
    return std::unexpected(std::move(*refused));
  std::vector<uint8_t> covered(degree_, 0);
  std::vector<std::vector<uint64_t>> out;
  const auto& gens = *generators_;
  uint64_t polls = 0;
  for (uint64_t a = 0; a < degree_; ++a) {
    if (covered[a] != 0) continue;
    std::vector<uint64_t> orbit{a};
    covered[a] = 1;
    for (std::size_t k = 0; k < orbit.size(); ++k) {
      const uint64_t f = orbit[k];
      for (const Permutation& g : gens) {
        const uint64_t v = g[f];
        if (covered[v] != 0) continue;
        covered[v] = 1;
        orbit.push_back(v);
      }
      if ((++polls & 4095) == 0) {
        if (auto r = budget::check(); !r) return std::unexpected(GroupError(r.error()));
      }
    }
    std::sort(orbit.begin(), orbit.end());
    out.push_back(std::move(orbit));
  }
  return out;
}

std::expected<bool, GroupError> PermutationGroup::is_transitive() const {
  if (degree_ == 0) return false;
  auto o = orbit_bfs(degree_, generators_, 0);
  if (!o) return std::unexpected(std::move(o.error()));
  return o->points().size() == degree_;
}

bool PermutationGroup::is_trivial() const noexcept {
  for (const Permutation& g : *generators_)
    if (!g.is_identity()) return false;
  return true;
}

bool PermutationGroup::chain_ready() const noexcept {
  return chain_->built.load(std::memory_order_acquire) != nullptr;
}

std::expected<const StabilizerChain*, GroupError> PermutationGroup::stabilizer_chain() const {
  if (const StabilizerChain* c = chain_->built.load(std::memory_order_acquire)) return c;
  std::lock_guard<std::mutex> lock(chain_->mutex);
  if (!chain_->outcome) {
    auto built = StabilizerChain::schreier_sims(degree_, *generators_);
    // A budget stop belongs to this call, not to the group.
    if (!built && built.error().kind() == GroupError::Kind::Budget) return std::unexpected(std::move(built.error()));
    chain_->outcome = std::move(built);
  }
  if (!*chain_->outcome) return std::unexpected(chain_->outcome->error());
  chain_->built.store(&**chain_->outcome, std::memory_order_release);
  return &**chain_->outcome;
}

std::expected<Integer, GroupError> PermutationGroup::order() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->order();
}

std::expected<bool, GroupError> PermutationGroup::contains(const Permutation& p) const {
  if (p.degree() != degree_) return std::unexpected(GroupError::DegreeMismatch{degree_, p.degree()});
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->contains(p);
}

std::expected<SiftResult, GroupError> PermutationGroup::sift(const Permutation& p) const {
  if (p.degree() != degree_) return std::unexpected(GroupError::DegreeMismatch{degree_, p.degree()});
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->sift(p);
}

std::expected<std::vector<Permutation>, GroupError> PermutationGroup::elements_with_cap(uint64_t cap) const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->elements(cap);
}

std::expected<Permutation, GroupError> PermutationGroup::random_element(uint64_t seed) const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->random_element(seed);
}

std::expected<std::vector<uint64_t>, GroupError> PermutationGroup::base() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->base();
}

std::expected<std::vector<Permutation>, GroupError> PermutationGroup::strong_generators() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->strong_generators();
}

// --- named groups ----------------------------------------------------------------------

namespace {

std::vector<uint64_t> range(uint64_t from, uint64_t to) {
  std::vector<uint64_t> r;
  for (uint64_t i = from; i < to; ++i) r.push_back(i);
  return r;
}

}  // namespace

std::expected<PermutationGroup, GroupError> PermutationGroup::symmetric(uint64_t n) {
  std::vector<Permutation> gens;
  if (n >= 2) {
    auto t = Permutation::from_cycles(n, {{0, 1}});
    if (!t) return std::unexpected(std::move(t.error()));
    gens.push_back(std::move(*t));
  }
  if (n >= 3) {
    auto c = Permutation::from_cycles(n, {range(0, n)});
    if (!c) return std::unexpected(std::move(c.error()));
    gens.push_back(std::move(*c));
  }
  return create(n, std::move(gens));
}

std::expected<PermutationGroup, GroupError> PermutationGroup::alternating(uint64_t n) {
  std::vector<Permutation> gens;
  if (n >= 3) {
    auto t = Permutation::from_cycles(n, {{0, 1, 2}});
    if (!t) return std::unexpected(std::move(t.error()));
    gens.push_back(std::move(*t));
  }
  if (n >= 4) {
    auto c = Permutation::from_cycles(n, {n % 2 == 1 ? range(0, n) : range(1, n)});
    if (!c) return std::unexpected(std::move(c.error()));
    gens.push_back(std::move(*c));
  }
  return create(n, std::move(gens));
}

std::expected<PermutationGroup, GroupError> PermutationGroup::cyclic(uint64_t n) {
  if (n == 0)
    return std::unexpected(
        GroupError::ConstructorUnavailable{"cyclic", n, "n must be at least 1; there is no group of order 0"});
  std::vector<Permutation> gens;
  if (n >= 2) {
    auto c = Permutation::from_cycles(n, {range(0, n)});
    if (!c) return std::unexpected(std::move(c.error()));
    gens.push_back(std::move(*c));
  }
  return create(n, std::move(gens));
}

std::expected<PermutationGroup, GroupError> PermutationGroup::dihedral(uint64_t n) {
  if (n <= 2)
    return std::unexpected(GroupError::ConstructorUnavailable{
        "dihedral", n,
        "the action of D_n on n vertices is faithful only for n >= 3; for n = 1 or 2 it would return a group of "
        "order less than 2n"});
  std::vector<Permutation> gens;
  auto rot = Permutation::from_cycles(n, {range(0, n)});
  if (!rot) return std::unexpected(std::move(rot.error()));
  gens.push_back(std::move(*rot));
  std::vector<uint64_t> images(n);
  for (uint64_t i = 0; i < n; ++i) images[i] = (n - i) % n;
  auto refl = Permutation::from_images(std::move(images));
  if (!refl) return std::unexpected(std::move(refl.error()));
  gens.push_back(std::move(*refl));
  return create(n, std::move(gens));
}

}  // namespace tessaryn::group

#include "poly/groebner/matrix.h"

#include <algorithm>
#include <deque>
#include <optional>


namespace tessaryn::groebner::engine {

namespace {

// A row of the matrix: a multiple m·g of a basis element (coefficients of
// g, monomials as ids of the table, later as columns), or a reduced row
// with coefficients of its own.
struct Row {
  const Poly* g = nullptr;
  uint64_t weight = 0;
  std::size_t off = 0, len = 0;  // its monomial ids, then columns, in the arena
  bool small = false;            // every coefficient is a word-size fmpz
  FmpzVec own;
  const fmpz* coef() const noexcept { return g != nullptr ? g->coef.data() : own.data(); }
};

bool all_small(const fmpz* c, std::size_t len) noexcept {
  for (std::size_t t = 0; t < len; ++t)
    if (COEFF_IS_MPZ(c[t])) return false;
  return true;
}

uint64_t abs64(int64_t x) noexcept { return x < 0 ? uint64_t{0} - static_cast<uint64_t>(x) : static_cast<uint64_t>(x); }

uint64_t gcd64(uint64_t a, uint64_t b) noexcept {
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

GbResult<std::vector<Poly>> matrix_step(const Layout& L, std::span<const Pair> pairs,
                                        std::span<const std::unique_ptr<Poly>> elems, const Divisors& div) {
  const uint32_t W = L.W;
  MonomialTable table(W);
  std::deque<Row> rows;
  std::vector<uint32_t> arena;                 // the rows' monomial ids, then columns
  // Per monomial id, the rows leading there as a list in the order they
  // were added: its first and last row (-1: none), and per row the next.
  std::vector<int32_t> lead_first, lead_last, next_row;
  auto cover = [&]() {
    if (lead_first.size() < table.size()) {
      lead_first.resize(table.size(), -1);
      lead_last.resize(table.size(), -1);
    }
  };
  std::vector<uint64_t> buf(W), mult(W);
  // Per element, whether its coefficients are all word-size (-1: not yet
  // looked at).
  std::vector<int8_t> elem_small(elems.size(), -1);

  // Adds the row m·g, unless it is there already (a row of g leading at the
  // same monomial is the same row).
  auto add_row = [&](std::size_t e, const uint64_t* m) {
    const Poly& g = *elems[e];
    L.mul(m, g.m(0, W), buf.data());
    const uint32_t lead = table.insert(buf.data());
    cover();
    for (int32_t k = lead_first[lead]; k >= 0; k = next_row[static_cast<std::size_t>(k)])
      if (rows[static_cast<std::size_t>(k)].g == &g) return;
    Row r;
    r.g = &g;
    r.weight = div.weights.empty() ? g.size() : div.weights[e];
    r.off = arena.size();
    r.len = g.size();
    if (elem_small[e] < 0) elem_small[e] = all_small(g.coef.data(), g.size()) ? 1 : 0;
    r.small = elem_small[e] == 1;
    arena.push_back(lead);
    for (std::size_t t = 1; t < g.size(); ++t) {
      L.mul(m, g.m(t, W), buf.data());
      arena.push_back(table.insert(buf.data()));
    }
    const int32_t self = static_cast<int32_t>(rows.size());
    next_row.push_back(-1);
    if (lead_last[lead] < 0) {
      lead_first[lead] = self;
    } else {
      next_row[static_cast<std::size_t>(lead_last[lead])] = self;
    }
    lead_last[lead] = self;
    rows.push_back(std::move(r));
  };

  // The two halves of every pair.
  for (const Pair& p : pairs) {
    for (std::size_t side : {p.i, p.j}) {
      L.div(p.lcm.data(), elems[side]->mon.data(), mult.data());
      add_row(side, mult.data());
    }
  }
  // Symbolic preprocessing: every monomial without a leading row gets a
  // reducer, the multiple of the divisor of least weight.
  for (std::size_t id = 0; id < table.size(); ++id) {
    if ((id & 4095) == 4095) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    }
    cover();
    if (lead_first[id] >= 0) continue;
    const uint64_t* m = table.at(static_cast<uint32_t>(id));
    const long d = find_divisor(L, div, m, 0);
    if (d < 0) continue;
    L.div(m, elems[static_cast<std::size_t>(d)]->mon.data(), mult.data());
    add_row(static_cast<std::size_t>(d), mult.data());
  }
  cover();

  // Columns: the monomials in descending order.
  const std::size_t ncols = table.size();
  std::vector<uint32_t> order(ncols);
  for (uint32_t i = 0; i < ncols; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return L.cmp(table.at(a), table.at(b)) > 0; });
  std::vector<uint32_t> col_of(ncols);
  for (uint32_t c = 0; c < ncols; ++c) col_of[order[c]] = c;
  for (uint32_t& c : arena) c = col_of[c];

  // Pivots: one row per leading column (the lightest); the others are
  // reduced, those of smaller leading monomial first.
  std::vector<const Row*> pivot(ncols, nullptr);
  std::vector<Row*> lower;
  for (std::size_t id = 0; id < ncols; ++id) {
    const int32_t first = lead_first[id];
    if (first < 0) continue;
    int32_t best = first;
    for (int32_t k = first; k >= 0; k = next_row[static_cast<std::size_t>(k)])
      if (rows[static_cast<std::size_t>(k)].weight < rows[static_cast<std::size_t>(best)].weight) best = k;
    pivot[col_of[id]] = &rows[static_cast<std::size_t>(best)];
    for (int32_t k = first; k >= 0; k = next_row[static_cast<std::size_t>(k)])
      if (k != best) lower.push_back(&rows[static_cast<std::size_t>(k)]);
  }
  std::stable_sort(lower.begin(), lower.end(),
                   [&](const Row* a, const Row* b) { return arena[a->off] > arena[b->off]; });

  // Reduction of each lower row in a dense accumulator, fraction-free. A
  // row whose coefficients are word-size starts in a word accumulator and
  // moves to the fmpz one at the first product or sum that would overflow
  // a word (or at a pivot with a large coefficient); both give the same
  // exact values. The accumulators are all zero between rows.
  if (auto a = budget::check_alloc_bytes(static_cast<uint64_t>(ncols) * (sizeof(fmpz) + sizeof(int64_t))); !a) {
    budget::record_refusal(a.error());
    return std::unexpected(a.error());
  }
  FmpzVec acc(ncols);
  std::vector<int64_t> acc64(ncols, 0);
  flint::ScopedFmpz g, y, z;
  std::deque<Row> found;
  std::vector<std::vector<uint32_t>> found_cols;
  std::vector<Poly> out;
  std::vector<uint32_t> nonzero;
  // The budget's refusal that ended the elimination early.
  std::optional<budget::BudgetError> stopped;
  auto pivot_cols = [&](const Row* p) {
    return p->g != nullptr ? arena.data() + p->off : found_cols[p->off].data();
  };
  // Moves the word accumulator into the fmpz one: the columns of `nonzero`
  // and every column from `from` on.
  auto spill = [&](std::size_t from) {
    for (uint32_t k : nonzero) {
      fmpz_set_si(acc[k], acc64[k]);
      acc64[k] = 0;
    }
    for (std::size_t k = from; k < ncols; ++k) {
      if (acc64[k] == 0) continue;
      fmpz_set_si(acc[k], acc64[k]);
      acc64[k] = 0;
    }
  };
  // acc -= z·(the pivot's terms from t on), in the fmpz accumulator.
  auto submul_from = [&](const Row* p, std::size_t t) {
    const fmpz* pc = p->coef();
    const uint32_t* pcols = pivot_cols(p);
    for (; t < p->len; ++t) fmpz_submul(acc[pcols[t]], z.get(), pc + t);
  };
  for (Row* r : lower) {
    if (budget::CheckResult stop = budget::poll(); !stop) {
      stopped = stop.error();
      break;
    }
    const fmpz* rc = r->coef();
    const uint32_t* rcols = arena.data() + r->off;
    nonzero.clear();
    std::size_t c = rcols[0];
    bool word = r->small;
    if (word) {
      for (std::size_t t = 0; t < r->len; ++t) acc64[rcols[t]] = static_cast<int64_t>(rc[t]);
      for (; c < ncols; ++c) {
        const int64_t a = acc64[c];
        if (a == 0) continue;
        const Row* p = pivot[c];
        if (p == nullptr) {
          nonzero.push_back(static_cast<uint32_t>(c));
          continue;
        }
        if (!p->small) {
          spill(c);
          word = false;
          break;
        }
        const fmpz* pc = p->coef();
        const int64_t lead = static_cast<int64_t>(pc[0]);
        int64_t zz = a, yy = 1;
        if (lead != 1) {
          const uint64_t gg = gcd64(abs64(a), static_cast<uint64_t>(lead));
          yy = lead / static_cast<int64_t>(gg);
          zz = gg == 1 ? a : a / static_cast<int64_t>(gg);
        }
        acc64[c] = 0;
        // The stage at which a word overflowed: 1 scaling `nonzero`, 2
        // scaling the later columns, 3 subtracting the pivot; 0 for none.
        int stage = 0;
        std::size_t at = 0;
        if (yy != 1) {
          for (; at < nonzero.size(); ++at) {
            int64_t& v = acc64[nonzero[at]];
            int64_t w;
            if (__builtin_mul_overflow(v, yy, &w)) {
              stage = 1;
              break;
            }
            v = w;
          }
          if (stage == 0) {
            for (at = c + 1; at < ncols; ++at) {
              int64_t& v = acc64[at];
              if (v == 0) continue;
              int64_t w;
              if (__builtin_mul_overflow(v, yy, &w)) {
                stage = 2;
                break;
              }
              v = w;
            }
          }
        }
        if (stage == 0) {
          const uint32_t* pcols = pivot_cols(p);
          for (at = 1; at < p->len; ++at) {
            int64_t& v = acc64[pcols[at]];
            int64_t prod, w;
            if (__builtin_mul_overflow(zz, static_cast<int64_t>(pc[at]), &prod) ||
                __builtin_sub_overflow(v, prod, &w)) {
              stage = 3;
              break;
            }
            v = w;
          }
          if (stage == 0) continue;
        }
        // Finish this step in the fmpz accumulator, then go on there.
        // Until `at`, the scaling of its stage is done; entries of
        // `nonzero` and later columns still hold words.
        fmpz_set_si(y.get(), yy);
        fmpz_set_si(z.get(), zz);
        if (stage == 1) {
          const std::vector<uint32_t> rest(nonzero.begin() + static_cast<long>(at), nonzero.end());
          spill(c + 1);
          for (uint32_t k : rest) fmpz_mul(acc[k], acc[k], y.get());
          for (std::size_t k = c + 1; k < ncols; ++k)
            if (!fmpz_is_zero(acc[k])) fmpz_mul(acc[k], acc[k], y.get());
          submul_from(p, 1);
        } else if (stage == 2) {
          spill(c + 1);
          for (std::size_t k = at; k < ncols; ++k)
            if (!fmpz_is_zero(acc[k])) fmpz_mul(acc[k], acc[k], y.get());
          submul_from(p, 1);
        } else {
          spill(c + 1);
          submul_from(p, at);
        }
        ++c;
        word = false;
        break;
      }
    } else {
      for (std::size_t t = 0; t < r->len; ++t) fmpz_set(acc[rcols[t]], rc + t);
    }
    if (!word) {
      for (; c < ncols; ++c) {
        if (fmpz_is_zero(acc[c])) continue;
        const Row* p = pivot[c];
        if (p == nullptr) {
          nonzero.push_back(static_cast<uint32_t>(c));
          continue;
        }
        const fmpz* pc = p->coef();
        if (fmpz_is_one(pc)) {
          fmpz_swap(z.get(), acc[c]);
        } else {
          fmpz_gcd(g.get(), acc[c], pc);
          fmpz_divexact(y.get(), pc, g.get());
          fmpz_divexact(z.get(), acc[c], g.get());
          if (!fmpz_is_one(y.get())) {
            for (uint32_t k : nonzero) fmpz_mul(acc[k], acc[k], y.get());
            for (std::size_t k = c + 1; k < ncols; ++k)
              if (!fmpz_is_zero(acc[k])) fmpz_mul(acc[k], acc[k], y.get());
          }
        }
        fmpz_zero(acc[c]);
        submul_from(p, 1);
      }
    }
    if (nonzero.empty()) continue;
    Row n;
    n.off = found_cols.size();
    n.len = nonzero.size();
    found_cols.push_back(nonzero);
    n.own.reserve(nonzero.size());
    if (word) {
      // Content and sign on words.
      uint64_t content = 0;
      for (uint32_t k : nonzero) {
        content = gcd64(abs64(acc64[k]), content);
        if (content == 1) break;
      }
      const bool negate = acc64[nonzero[0]] < 0;
      for (uint32_t k : nonzero) {
        const int64_t v = content == 1 ? acc64[k] : acc64[k] / static_cast<int64_t>(content);
        acc64[k] = 0;
        fmpz_set_si(z.get(), v);
        if (negate) fmpz_neg(z.get(), z.get());
        n.own.push_take(z.get());
      }
    } else {
      for (uint32_t k : nonzero) n.own.push_take(acc[k]);
      // Content and sign.
      fmpz_zero(g.get());
      for (std::size_t t = 0; t < n.own.size() && !fmpz_is_one(g.get()); ++t) fmpz_gcd(g.get(), g.get(), n.own[t]);
      if (fmpz_sgn(n.own[0]) < 0) fmpz_neg(g.get(), g.get());
      if (!fmpz_is_one(g.get()))
        for (std::size_t t = 0; t < n.own.size(); ++t) fmpz_divexact(n.own[t], n.own[t], g.get());
    }
    n.small = all_small(n.own.data(), n.own.size());
    found.push_back(std::move(n));
    const Row& f = found.back();
    const std::vector<uint32_t>& fc = found_cols[f.off];
    pivot[fc[0]] = &f;
    Poly p;
    p.mon.resize(fc.size() * W);
    for (std::size_t t = 0; t < fc.size(); ++t) std::copy_n(table.at(order[fc[t]]), W, p.mon.data() + t * W);
    p.coef = f.own;
    out.push_back(std::move(p));
  }
  if (stopped) return std::unexpected(*stopped);
  return out;
}

}  // namespace tessaryn::groebner::engine

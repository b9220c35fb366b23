/*
 * Looks for an exact sum-of-squares form of a polynomial p by finding a positive semidefinite
 * matrix G with mᵀGm = p over a monomial basis m. Matching coefficients gives a linear system,
 * whose solutions form a `GramFamily`: one base matrix plus free directions. Numeric candidates
 * for the parameters are rounded to rationals, and squares are returned after an exact LDLᵀ and an
 * exact re-expansion equal to p. When rounding fails, the family is narrowed, first by rounded
 * near-kernel vectors and then by averaging over the symmetries of p, and searched again. An empty
 * optional means no squares were found, while an unexpected value carries a budget refusal through
 * every layer.
 */
#include "positivity/gram_search.h"

#include <gmp.h>

#include <algorithm>
#include <map>
#include <utility>

#include "budget/budget.h"
#include "flint/qmat.h"

namespace tessaryn::positivity {

using groebner::GbTerm;
using psd::RatMatrix;

namespace {

// Exponents add when monomials multiply: (1,0) and (1,2) give (2,2). The second vector needs at
// least as many entries as the first.
Exponents add_exp(const Exponents& a, const Exponents& b) {
  Exponents r(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] + b[i];
  return r;
}

// `estimate` marks a count taken before the linear system is solved, hence the "at least";
// otherwise the count is the family's actual number of directions.
std::string not_searched(std::size_t n, bool estimate, uint64_t count) {
  return "PSD Gram search: NOT SEARCHED — the affine Gram family over this " + std::to_string(n) +
         "-monomial basis has " + (estimate ? "at least " : "") + std::to_string(count) +
         " free parameters, above the numeric-search ceiling of " + std::to_string(psd::kMaxGramParameters) +
         "; no search was attempted at this basis, so this is a budget that fired, not a search that came up empty";
}

// base + Σ y_w·dirs_w over the entries that are not zero.
RatMatrix combine(RatMatrix g, const std::vector<RatMatrix>& dirs, const std::vector<Rational>& y) {
  // The loop ends at the shorter list, so an empty `y` returns the base matrix itself, which is
  // how a family without parameters is tested.
  for (std::size_t w = 0; w < dirs.size() && w < y.size(); ++w) {
    if (y[w].is_zero()) continue;
    const RatMatrix& a = dirs[w];
    for (std::size_t l = 0; l < g.size(); ++l)
      for (std::size_t e = 0; e < g[l].size(); ++e)
        if (!a[l][e].is_zero()) g[l][e] += y[w] * a[l][e];
  }
  return g;
}

std::vector<sdp::DMatrix> to_f64(const std::vector<RatMatrix>& ms) {
  std::vector<sdp::DMatrix> out;
  out.reserve(ms.size());
  for (const auto& m : ms) out.push_back(sdp::to_f64_matrix(m));
  return out;
}

// Tried in ascending order for each candidate, and the first one that passes the exact check ends
// the search. With six candidates, one family costs at most 6 · 9 = 54 exact decompositions.
constexpr uint64_t kDenominators[] = {1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};
constexpr std::size_t kMaxCandidates = 6;
// One allowance for a whole `kernel_reduction` call, shared by its matrices, vector counts and
// scales: up to 2 · 3 · 2 = 12 combinations compete for three searches.
constexpr std::size_t kMaxReducedSearches = 3;

}  // namespace

namespace linalg {

// Solves a·x = b by row-reducing the matrix with b appended as column n. The answer is one
// particular solution plus a kernel basis; nothing means the system is inconsistent. For x + y = 3
// the reduced row is (1, 1 | 3), so the particular solution is (3, 0) and the kernel has one
// vector, a multiple of (1, −1).
Searched<std::optional<AffineSolution>> solve_affine(const std::vector<std::vector<Rational>>& a,
                                                     const std::vector<Rational>& b) {
  AffineSolution out;
  // The number of unknowns is read from the first row, so a system without rows answers an empty
  // solution, which is not the same as an inconsistent one.
  if (a.empty()) return out;
  const std::size_t n = a[0].size();
  const std::size_t m = std::min(a.size(), b.size());
  std::vector<std::vector<Rational>> aug;
  aug.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // The first row sets the width: longer rows are cut and shorter ones padded with zeros, so b
    // always lands in column n.
    std::vector<Rational> row(a[i].begin(), a[i].begin() + static_cast<std::ptrdiff_t>(std::min(n, a[i].size())));
    row.resize(n);
    row.push_back(b[i]);
    aug.push_back(std::move(row));
  }
  if (auto r = budget::check_alloc_bytes(static_cast<uint64_t>(m) * (n + 1) * 48); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(r.error());
  }
  auto e = qmat::rref(std::move(aug), n + 1);
  if (!e) {
    budget::record_refusal(e.error());
    return std::unexpected(e.error());
  }
  // This exit must come before the loop below, which would otherwise write `particular[n]`, one
  // past the end.
  if (!e->pivots.empty() && e->pivots.back() == n) return std::nullopt;  // 0 = non-zero
  out.particular.assign(n, Rational());
  // Free unknowns stay zero. A pivot column has no other non-zero entry in reduced form, so each
  // pivot unknown is then simply its row's last entry.
  for (std::size_t i = 0; i < e->rank(); ++i) out.particular[e->pivots[i]] = e->rows[i][n];
  out.kernel = qmat::kernel_basis(*e, n);
  return out;
}

}  // namespace linalg

namespace psd {

// Row by row from the diagonal: for n = 3 the order is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
// `unpack_symmetric` and the entry numbering in `gram_search_over` rely on the same order.
std::vector<Rational> pack_upper(const RatMatrix& m) {
  std::vector<Rational> out;
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = i; j < m.size(); ++j) out.push_back(m[i][j]);
  return out;
}

// Writes each packed value on both sides of the diagonal unchanged; the factor 2 of off-diagonal
// entries belongs to the coefficient equations, not to the storage. A list that is too short
// leaves the remaining entries zero.
RatMatrix unpack_symmetric(std::size_t n, const std::vector<Rational>& packed) {
  RatMatrix m(n, std::vector<Rational>(n));
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j, ++k) {
      if (k >= packed.size()) return m;
      m[i][j] = packed[k];
      m[j][i] = packed[k];
    }
  return m;
}

// Fixes the family at `y` and turns each LDLᵀ pair (d, ℓ) into the square d·(Σ ℓⱼ·mⱼ)². Nothing is
// returned when the matrix is not positive semidefinite or the squares do not add up to p.
SearchedSquares exact_decomposition(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                    const std::vector<Rational>& y) {
  const RatMatrix g = combine(family.base, family.directions, y);
  auto ldl = ldl_psd(g);
  if (!ldl) return std::unexpected(ldl.error());
  auto& terms = *ldl;
  if (!terms) return std::nullopt;
  const std::size_t n = p.n_vars();
  std::vector<WeightedSquare> squares;
  for (auto& [d, l] : *terms) {
    if (d.sign() <= 0) continue;
    std::vector<GbTerm> t;
    for (std::size_t j = 0; j < l.size() && j < basis.size(); ++j)
      if (!l[j].is_zero()) t.push_back({basis[j], l[j]});
    sos::push_square(squares, d, RatPoly::from_terms(n, std::move(t)));
  }
  auto r = sos::expand_squares_checked(squares, n);
  if (!r) return std::unexpected(r.error());
  // This comparison is what makes the result independent of how `y` or the family was obtained:
  // squares leave here only if their sum is exactly p.
  if (!(*r == p)) return std::nullopt;
  return squares;
}

// Sends variable l to position `perm[l]`; `negate` is indexed by the source variable and matters
// only for odd exponents. With perm (1, 0) and only variable 0 negated, (3, 1) becomes (1, 3) with
// sign −1.
std::pair<Exponents, int> signed_permute_monomial(const Exponents& e, const SignedPermutation& g) {
  Exponents out(e.size(), 0);
  int sign = 1;
  for (std::size_t l = 0; l < e.size(); ++l) {
    out[g.perm[l]] = e[l];
    if (g.negate[l] && e[l] % 2 == 1) sign = -sign;
  }
  return {std::move(out), sign};
}

// Entry i gives the index of the image of basis monomial i and its sign. A symmetry that carries
// some monomial out of the basis has no action on Gram matrices over it, so the answer is nothing.
std::optional<std::vector<std::pair<std::size_t, int>>> symmetry_action(const std::vector<Exponents>& basis,
                                                                        const SignedPermutation& g) {
  std::map<Exponents, std::size_t> index;
  for (std::size_t i = 0; i < basis.size(); ++i) index.emplace(basis[i], i);
  std::vector<std::pair<std::size_t, int>> out;
  for (const auto& m : basis) {
    auto [img, s] = signed_permute_monomial(m, g);
    auto it = index.find(img);
    if (it == index.end()) return std::nullopt;
    out.push_back({it->second, s});
  }
  return out;
}

namespace {

// The refusal of a budget stop (polled every 1024 lists).
budget::CheckResult permute(std::vector<std::uint64_t>& items, std::size_t depth,
                            std::vector<std::vector<std::uint64_t>>& out) {
  if (depth == items.size()) {
    if (out.size() % 1024 == 0) {
      if (auto s = budget::poll(); !s) return s;
    }
    out.push_back(items);
    return {};
  }
  for (std::size_t j = depth; j < items.size(); ++j) {
    std::swap(items[depth], items[j]);
    auto ok = permute(items, depth + 1, out);
    // Swapping back before testing the result restores `items` on the budget-stop path as well.
    std::swap(items[depth], items[j]);
    if (!ok) return ok;
  }
  return {};
}

}  // namespace

// Appends every ordering of the items from position `depth` on, keeping earlier ones fixed: {0, 1,
// 2} at depth 1 gives {0, 1, 2} and {0, 2, 1}. False means too many items, with nothing listed. A
// budget stop cuts `out` back to its former length, so no partial list remains.
Searched<bool> all_permutations(std::vector<std::uint64_t>& items, unsigned depth,
                                std::vector<std::vector<std::uint64_t>>& out) {
  if (items.size() > kMaxPermutationItems) return false;
  if (depth > items.size()) return true;
  const std::size_t before = out.size();
  if (auto s = permute(items, depth, out); !s) {
    out.resize(before);
    return std::unexpected(s.error());
  }
  return true;
}


// Tries all n!·2ⁿ signed permutations, 46080 for n = 6, and keeps those that leave p unchanged.
// For p = x·y, 4 of the 8 remain: either order, with neither or both variables negated. The
// identity passes whenever the trial runs, so an empty list means that it did not run.
Searched<std::vector<SignedPermutation>> symmetries_of(const RatPoly& p) {
  const std::size_t n = p.n_vars();
  std::vector<SignedPermutation> out;
  if (n < 1 || n > 6) return out;
  std::map<Exponents, Rational> terms;
  for (const auto& t : p.terms()) terms.emplace(t.exp, t.coeff);
  std::vector<std::uint64_t> identity(n);
  for (std::size_t i = 0; i < n; ++i) identity[i] = i;
  std::vector<std::vector<std::uint64_t>> perms;
  auto listed = all_permutations(identity, 0, perms);
  if (!listed) return std::unexpected(listed.error());
  if (!*listed) return out;
  for (const auto& pm : perms) {
    const std::vector<std::size_t> perm(pm.begin(), pm.end());
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      SignedPermutation g{perm, std::vector<bool>(n)};
      for (std::size_t l = 0; l < n; ++l) g.negate[l] = (mask >> l) & 1u;
      bool ok = true;
      for (const auto& t : p.terms()) {
        auto [img, s] = signed_permute_monomial(t.exp, g);
        auto it = terms.find(img);
        // The image must occur in p with the coefficient times the sign. Distinct monomials have
        // distinct images, so checking every term in this one direction is enough.
        if (it == terms.end() || it->second != (s < 0 ? -t.coeff : t.coeff)) {
          ok = false;
          break;
        }
      }
      if (ok) out.push_back(std::move(g));
    }
  }
  return out;
}

// Moves entry (i, j) to the image indices with the product of their signs, sums over the actions
// and divides by their number. With the identity and a swap of indices 0 and 1, diagonal entries 4
// and 0 both become 2. Averages of positive semidefinite matrices stay positive semidefinite.
RatMatrix average_over_symmetries(const RatMatrix& g,
                                  const std::vector<std::vector<std::pair<std::size_t, int>>>& actions) {
  const std::size_t n = g.size();
  RatMatrix sum(n, std::vector<Rational>(n));
  for (const auto& act : actions)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        if (g[i][j].is_zero()) continue;
        const auto [pi, si] = act[i];
        const auto [pj, sj] = act[j];
        if (si * sj > 0)
          sum[pi][pj] += g[i][j];
        else
          sum[pi][pj] -= g[i][j];
      }
  // Returns the zero matrix here, since the factor below would be 1/0.
  if (actions.empty()) return sum;
  const Rational inv(1, static_cast<long>(actions.size()));
  for (auto& row : sum)
    for (auto& v : row)
      if (!v.is_zero()) v *= inv;
  return sum;
}

// Tests a parameterless family directly; otherwise asks the numeric step for candidates and checks
// their roundings exactly. `candidate_matrices` is filled only when that numeric step ran and no
// rounding succeeded, and callers take an empty list as the sign that there is nothing to reduce.
Searched<FamilyResult> search_family(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                     std::vector<std::string>& trail) {
  FamilyResult out;
  const std::size_t n = basis.size();
  const std::size_t b = family.directions.size();
  if (b == 0) {
    auto sq = exact_decomposition(p, basis, family, {});
    if (!sq) return std::unexpected(sq.error());
    out.squares = std::move(*sq);
    return out;
  }
  if (b > kMaxGramParameters) {
    trail.push_back(not_searched(n, false, b));
    return out;
  }
  trail.push_back("PSD Gram search: searching a " + std::to_string(b) + "-parameter affine family over a " +
                  std::to_string(n) + "-monomial basis");
  auto proposed = sdp::candidates(sdp::to_f64_matrix(family.base), to_f64(family.directions));
  if (!proposed) return std::unexpected(proposed.error());
  std::vector<sdp::Candidate> cands = std::move(*proposed);
  for (std::size_t c = 0; c < cands.size() && c < kMaxCandidates; ++c) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    if (!cands[c].params) continue;
    const auto& t = *cands[c].params;
    for (uint64_t den : kDenominators) {
      std::vector<Rational> y;
      y.reserve(t.size());
      for (double v : t) {
        auto q = rational_approximation(den, v);
        if (!q) break;
        y.push_back(std::move(*q));
      }
      // A value that could not be approximated leaves `y` short; `combine` would silently treat
      // the missing parameters as zero, so this denominator is skipped.
      if (y.size() != t.size()) continue;
      auto sq = exact_decomposition(p, basis, family, y);
      if (!sq) return std::unexpected(sq.error());
      if (*sq) {
        out.squares = std::move(*sq);
        return out;
      }
    }
  }
  // Every candidate passes on its matrix, including those without parameters and those beyond the
  // rounding limit.
  for (auto& c : cands) out.candidate_matrices.push_back(std::move(c.matrix));
  return out;
}

namespace {

// The sub-family of G(t) with G(t)·v = 0 for every v: Σ_w t_w·(G_w·v)_r =
// −(G₀·v)_r for every basis row r. Nothing when the system is
// inconsistent or the sub-family is not smaller; the refusal when the budget
// stopped it.
Searched<std::optional<GramFamily>> reduce_by_kernel(const GramFamily& family, const std::vector<std::vector<Rational>>& vs) {
  // For base [[1, 0], [0, 1]], direction [[0, 1], [1, 0]] and v = (1, −1), both rows give t = 1,
  // leaving the single matrix [[1, 1], [1, 1]].
  const std::size_t n = family.base.size();
  const std::size_t b = family.directions.size();
  std::vector<std::vector<Rational>> rows;
  std::vector<Rational> rhs;
  for (const auto& v : vs)
    for (std::size_t r = 0; r < n; ++r) {
      std::vector<Rational> row(b);
      for (std::size_t w = 0; w < b; ++w)
        for (std::size_t j = 0; j < n; ++j)
          if (!v[j].is_zero() && !family.directions[w][r][j].is_zero()) row[w] += family.directions[w][r][j] * v[j];
      Rational s;
      for (std::size_t j = 0; j < n; ++j)
        if (!v[j].is_zero() && !family.base[r][j].is_zero()) s += family.base[r][j] * v[j];
      rows.push_back(std::move(row));
      rhs.push_back(-s);
    }
  auto solved = linalg::solve_affine(rows, rhs);
  if (!solved) return std::unexpected(solved.error());
  const std::optional<linalg::AffineSolution>& sol = *solved;
  if (!sol || sol->kernel.size() >= b) return std::nullopt;
  GramFamily reduced;
  // The new base and directions are combinations of the old ones, so each member of the sub-family
  // is also a member of the original and still represents p.
  reduced.base = combine(family.base, family.directions, sol->particular);
  for (const auto& nv : sol->kernel)
    reduced.directions.push_back(combine(RatMatrix(n, std::vector<Rational>(n)), family.directions, nv));
  return reduced;
}

std::optional<std::vector<Rational>> round_vector(const std::vector<double>& v, uint64_t scale) {
  std::vector<Rational> out;
  out.reserve(v.size());
  for (double x : v) {
    auto q = rational_approximation(scale, x);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

}  // namespace

// If the positive semidefinite members are singular, a small rounding error can turn a zero
// eigenvalue negative. Imposing rounded near-kernel vectors exactly keeps those eigenvalues at
// zero and removes parameters. It starts with one vector and adds more, because each further
// vector tightens the system.
SearchedSquares kernel_reduction(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                 const std::vector<sdp::DMatrix>& matrices, std::vector<std::string>& trail) {
  std::size_t remaining = kMaxReducedSearches;
  for (std::size_t mi = 0; mi < 2 && mi < matrices.size() && remaining > 0; ++mi) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const auto vecs = sdp::near_kernel(matrices[mi], 3);
    for (std::size_t k = 1; k <= vecs.size() && k <= 3 && remaining > 0; ++k) {
      for (uint64_t scale : {uint64_t{64}, uint64_t{4096}}) {
        std::vector<std::vector<Rational>> vs;
        for (std::size_t i = 0; i < k; ++i)
          if (auto v = round_vector(vecs[i], scale)) vs.push_back(std::move(*v));
        if (vs.size() != k) continue;
        auto reduced = reduce_by_kernel(family, vs);
        if (!reduced) return std::unexpected(reduced.error());
        if (!*reduced) continue;
        // The loop conditions are not tested between the two scales, so without this the second
        // scale could decrement an unsigned zero.
        if (remaining == 0) break;
        --remaining;
        auto r = search_family(p, basis, **reduced, trail);
        if (!r) return std::unexpected(r.error());
        if (r->squares) return std::move(r->squares);
      }
    }
  }
  return std::nullopt;
}

// Averaging a positive semidefinite Gram matrix of p over symmetries of p gives another one, so
// searching only averaged matrices loses no solution while it can remove many parameters. Families
// below 100 parameters are left alone.
SearchedSquares symmetry_reduction(const RatPoly& p, const std::vector<Exponents>& basis, const GramFamily& family,
                                   std::vector<std::string>& trail) {
  const std::size_t b = family.directions.size();
  if (b < 100 || b > kMaxGramParameters || p.n_vars() < 1 || p.n_vars() > 6) return std::nullopt;
  auto listed = symmetries_of(p);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<SignedPermutation>& syms = *listed;
  if (syms.size() <= 1) return std::nullopt;
  std::vector<std::vector<std::pair<std::size_t, int>>> actions;
  for (const auto& g : syms)
    if (auto a = symmetry_action(basis, g)) actions.push_back(std::move(*a));
  if (actions.size() <= 1) return std::nullopt;
  GramFamily avg;
  avg.base = average_over_symmetries(family.base, actions);
  std::vector<std::vector<Rational>> packed;
  for (const auto& d : family.directions) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    packed.push_back(pack_upper(average_over_symmetries(d, actions)));
  }
  const std::size_t n = basis.size();
  // Averaged directions can be dependent or zero, so the echelon rows, which span the same space,
  // replace them as directions.
  auto e = qmat::rref(std::move(packed), n * (n + 1) / 2);
  if (!e) {
    budget::record_refusal(e.error());
    return std::unexpected(e.error());
  }
  for (const auto& row : e->rows) avg.directions.push_back(unpack_symmetric(n, row));
  auto r = search_family(p, basis, avg, trail);
  if (!r) return std::unexpected(r.error());
  if (r->squares) return std::move(r->squares);
  if (r->candidate_matrices.empty()) return std::nullopt;
  return kernel_reduction(p, basis, avg, r->candidate_matrices, trail);
}

// Sets up one equation per product monomial and searches the resulting family, then its kernel
// reductions, then its symmetric part. For basis {1, x} and p = x² + 2x + 1 the equations are g₀₀
// = 1, 2·g₀₁ = 2 and g₁₁ = 1, which leave no free parameter.
SearchedSquares gram_search_over(const RatPoly& p, const std::vector<Exponents>& basis,
                                 std::vector<std::string>& trail) {
  const std::size_t n = basis.size();
  if (n == 0) {
    if (p.is_zero()) return std::vector<WeightedSquare>{};
    return std::nullopt;
  }
  // Packed Gram entries feeding each product monomial.
  std::map<Exponents, std::vector<std::pair<std::size_t, Rational>>> products;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j, ++k) products[add_exp(basis[i], basis[j])].push_back({k, Rational(i == j ? 1 : 2, 1)});
  const uint64_t entries = static_cast<uint64_t>(n) * (n + 1) / 2;
  // Each equation removes at most one unknown, so this is a lower bound found before any dense row
  // is built. Basis {1, x, x²} has 6 entries and 5 products, hence 1 parameter.
  const uint64_t estimate = entries > products.size() ? entries - products.size() : 0;
  if (estimate > kMaxGramParameters) {
    trail.push_back(not_searched(n, true, estimate));
    return std::nullopt;
  }
  // A monomial of p that no basis pair produces gets an empty row with a non-zero right side,
  // which makes the system inconsistent. Adding these rows earlier would distort the count above.
  for (const auto& t : p.terms()) products[t.exp];
  std::map<Exponents, Rational> target;
  for (const auto& t : p.terms()) target.emplace(t.exp, t.coeff);
  std::vector<std::vector<Rational>> rows;
  std::vector<Rational> rhs;
  for (const auto& [e, list] : products) {
    std::vector<Rational> row(entries);
    for (const auto& [idx, c] : list) row[idx] = c;
    rows.push_back(std::move(row));
    auto it = target.find(e);
    // Products that do not occur in p must cancel, so their entries sum to zero.
    rhs.push_back(it == target.end() ? Rational() : it->second);
  }
  auto solved = linalg::solve_affine(rows, rhs);
  if (!solved) return std::unexpected(solved.error());
  const std::optional<linalg::AffineSolution>& sol = *solved;
  if (!sol) return std::nullopt;
  GramFamily fam;
  fam.base = unpack_symmetric(n, sol->particular);
  for (const auto& v : sol->kernel) fam.directions.push_back(unpack_symmetric(n, v));
  auto r = search_family(p, basis, fam, trail);
  if (!r) return std::unexpected(r.error());
  if (r->squares) return std::move(r->squares);
  if (r->candidate_matrices.empty()) return std::nullopt;
  auto kr = kernel_reduction(p, basis, fam, r->candidate_matrices, trail);
  // Returns both a refusal and found squares; only a finished search without a result goes on to
  // the symmetries.
  if (!kr || *kr) return kr;
  return symmetry_reduction(p, basis, fam, trail);
}

// Entry point for half degree d: an empty result covers only the reduced monomial basis chosen
// here, and the trail records how far that basis shrank.
SearchedSquares full_gram_search(const RatPoly& p, uint32_t d, std::vector<std::string>& trail) {
  auto reduced = gram_basis(p, d);
  if (!reduced) return std::unexpected(reduced.error());
  const GramBasis& gb = *reduced;
  if (gb.basis.size() < gb.size_before)
    trail.push_back("half-Newton-polytope reduction: " + std::to_string(gb.size_before) + " → " +
                    std::to_string(gb.basis.size()) + " monomials in the Gram basis");
  return gram_search_over(p, gb.basis, trail);
}

}  // namespace psd
}  // namespace tessaryn::positivity

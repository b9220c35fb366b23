/*
 * Carries out the mod p half of the character computation. find_working_prime and
 * root_of_unity_mod_p fix p and an element of order e, and CharacterTable::compute hands the same
 * p to split_class_space. The splitting holds a list of subspaces whose dimensions add up to r,
 * begins with the whole space, and refines the list matrix by matrix through intersections with
 * eigenspaces until r lines are left. Nothing is shared between calls: results are plain residues,
 * and failures from the field, the factoring and the budget leave as CharacterError.
 */
#include "character/dixon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "gfp/gfp.h"
#include "poly/factor/mod.h"

namespace tessaryn::character::dixon {

using ffield::FiniteField;
using ffield::GfMatrix;

namespace {

// The budget's poll: a stop (also left pending, for enclosing work without
// an error channel) as the family's Budget kind.
std::expected<void, CharacterError> poll() {
  if (auto r = budget::poll(); !r) return std::unexpected(CharacterError(r.error()));
  return {};
}

// Rewraps a finite-field result so that callers can return its error unchanged; the value is moved
// out because it may be a whole matrix.
template <class T>
std::expected<T, CharacterError> ff(std::expected<T, ffield::FiniteFieldError> r) {
  if (!r) return std::unexpected(CharacterError::finite_field(r.error()));
  return std::move(*r);
}

// The entries come row by row: with c columns, entry (i, j) sits at i * c + j. The slicing in
// intersect depends on this layout.
std::expected<std::vector<uint64_t>, CharacterError> prime_entries(const GfMatrix& m) {
  auto v = m.to_prime_entries();
  if (!v) return std::unexpected(CharacterError::Internal{"a matrix over a prime field did not render as u64 entries"});
  return std::move(*v);
}

// W ∩ E for matrices whose columns are bases (r rows each).
std::expected<GfMatrix, CharacterError> intersect(const FiniteField& field, const GfMatrix& w, const GfMatrix& e) {
  // A vector in both spaces is W·c = -E·d, so the null vectors (c, d) of the joined matrix [W | E]
  // describe the intersection. Because the columns of W and of E are independent, the products W·c
  // again form a basis. With W = <e1, e2> and E = <e2, e3> the nullspace is the line through (0,
  // 1, -1, 0); its top part (0, 1) gives e2.
  const uint64_t r = w.rows();
  const uint64_t a = w.cols();
  const uint64_t b = e.cols();
  // A zero intersection is an r × 0 matrix, not an error, so the caller only has to look at
  // cols().
  const auto empty = [&]() -> std::expected<GfMatrix, CharacterError> {
    if (auto c = GfMatrix::check_budget(1, {{r, 0}}); !c) return std::unexpected(CharacterError::finite_field(c.error()));
    return ff(GfMatrix::zeros(field, r, 0));
  };
  if (a == 0 || b == 0) return empty();
  auto we = prime_entries(w);
  if (!we) return std::unexpected(we.error());
  auto ee = prime_entries(e);
  if (!ee) return std::unexpected(ee.error());
  std::vector<uint64_t> joined;
  joined.reserve(r * (a + b));
  for (uint64_t i = 0; i < r; ++i) {
    joined.insert(joined.end(), we->begin() + i * a, we->begin() + (i + 1) * a);
    joined.insert(joined.end(), ee->begin() + i * b, ee->begin() + (i + 1) * b);
  }
  auto m = ff(GfMatrix::from_flat_u64(field, r, a + b, joined));
  if (!m) return std::unexpected(m.error());
  auto n = ff(m->nullspace());
  if (!n) return std::unexpected(n.error());
  const uint64_t k = n->cols();
  if (k == 0) return empty();
  auto ne = prime_entries(*n);
  if (!ne) return std::unexpected(ne.error());
  // The first a rows of the nullspace basis are the coefficients on W, and row order puts them in
  // the first a * k entries. The b rows for E are not needed.
  std::vector<uint64_t> top(ne->begin(), ne->begin() + a * k);
  auto c = ff(GfMatrix::from_flat_u64(field, a, k, top));
  if (!c) return std::unexpected(c.error());
  return ff(w.mul(*c));
}

}  // namespace

std::expected<uint64_t, CharacterError> find_working_prime(uint64_t e, uint64_t n) {
  if (e == 0) return std::unexpected(CharacterError::Internal{"exp G came out as 0"});
  // For e = 12 and n = 24 the search starts at k = 3, where 37 is already prime. Having p above
  // the group order is what later lets residues be read as true integers.
  const uint64_t k0 = n / e + 1;
  uint64_t last = 0;
  for (uint64_t k = k0; k < k0 + kPrimeCandidates; ++k) {
    // Ends the search before k * e + 1 could wrap around 64 bits.
    if (k > (std::numeric_limits<uint64_t>::max() - 1) / e) break;
    const uint64_t p = k * e + 1;
    last = p;
    if (gfp::is_prime_u64(p)) return p;
  }
  return std::unexpected(CharacterError::NoWorkingPrime{e, last, std::to_string(n)});
}

std::expected<uint64_t, CharacterError> root_of_unity_mod_p(uint64_t p, uint64_t e) {
  if (e == 0 || (p - 1) % e != 0)
    return std::unexpected(
        CharacterError::Internal{std::to_string(e) + " does not divide p - 1 = " + std::to_string(p - 1)});
  // With e = 1 the power below would be g^(p-1) = 1 for every g, so the search would reject them
  // all.
  if (e == 1) return 1;
  const uint64_t c = (p - 1) / e;
  const std::vector<uint64_t> qs = gfp::distinct_prime_factors_u64(e);
  // f = g^((p-1)/e) has an order dividing e, and the order is exactly e when f^(e/q) is not 1 for
  // each prime q dividing e. For p = 13 and e = 6, g = 2 gives f = 4; 4^3 = 12 and 4^2 = 3 are
  // both different from 1, so 4 is returned. Taking the smallest g that works makes the result
  // reproducible.
  for (uint64_t g = 2; g < p; ++g) {
    const uint64_t f = gfp::pow_mod(g, c, p);
    if (f <= 1) continue;
    bool full = true;
    for (uint64_t q : qs) full = full && gfp::pow_mod(f, e / q, p) != 1;
    if (!full) continue;
    if (gfp::pow_mod(f, e, p) != 1)
      return std::unexpected(CharacterError::Internal{std::to_string(f) + " has order not dividing " +
                                                      std::to_string(e) + " in GF(" + std::to_string(p) + ")"});
    return f;
  }
  return std::unexpected(CharacterError::Internal{"GF(" + std::to_string(p) + ") has no element of order " +
                                                  std::to_string(e) + " despite " + std::to_string(e) + " | p - 1"});
}

std::expected<uint64_t, CharacterError> inverse_mod_p(uint64_t a, uint64_t p) {
  if (a % p == 0) return std::unexpected(CharacterError::Internal{"tried to invert 0 modulo " + std::to_string(p)});
  return gfp::inv_mod(a % p, p);
}

uint64_t isqrt(uint64_t x) {
  // A double holds 53 bits, so the first guess can be off by a little and the loops correct it in
  // both directions. Comparing by division avoids overflow: for x = 2^64 - 1 the guess is 2^32,
  // whose square would wrap, but x / s = 2^32 - 1 already shows that it is too large.
  uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (s > 0 && (s > x / s || s * s > x)) --s;
  while ((s + 1) <= x / (s + 1)) ++s;
  return s;
}

std::expected<std::vector<std::vector<uint64_t>>, CharacterError> split_class_space(
    uint64_t p, uint64_t r, const std::vector<std::vector<std::vector<uint64_t>>>& matrices) {
  return split_class_space(p, r, matrices.size(), [&](uint64_t j) -> std::expected<std::vector<std::vector<uint64_t>>, CharacterError> { return matrices[j]; });
}

std::expected<std::vector<std::vector<uint64_t>>, CharacterError> split_class_space(uint64_t p, uint64_t r,
                                                                                  uint64_t count,
                                                                                  const MatrixSource& source) {
  auto field = ff(FiniteField::prime(p));
  if (!field) return std::unexpected(field.error());
  if (r == 0) return std::vector<std::vector<uint64_t>>{};
  auto id = ff(GfMatrix::identity(*field, r));
  if (!id) return std::unexpected(id.error());
  std::vector<GfMatrix> list;
  // The identity's columns span the whole space, the single subspace to start from.
  list.push_back(id->clone());
  for (uint64_t j = 0; j < count; ++j) {
    // The dimensions in the list add up to r and none is 0, so r entries must all be lines. For r
    // = 1 this holds at once and no matrix is requested.
    if (list.size() >= r) break;
    if (auto s = poll(); !s) return std::unexpected(s.error());
    auto produced = source(j);
    if (!produced) return std::unexpected(produced.error());
    const std::vector<std::vector<uint64_t>>& mat = *produced;
    if (mat.size() != r)
      return std::unexpected(CharacterError::Internal{"a class multiplication matrix has " +
                                                      std::to_string(mat.size()) + " rows, not " + std::to_string(r)});
    std::vector<uint64_t> flat;
    flat.reserve(r * r);
    for (const auto& row : mat) {
      if (row.size() != r)
        return std::unexpected(CharacterError::Internal{"a class multiplication matrix row has " +
                                                        std::to_string(row.size()) + " entries, not " +
                                                        std::to_string(r)});
      for (uint64_t v : row) flat.push_back(v % p);
    }
    auto a = ff(GfMatrix::from_flat_u64(*field, r, r, flat));
    if (!a) return std::unexpected(a.error());
    auto chi = ff(a->charpoly());
    if (!chi) return std::unexpected(chi.error());
    std::vector<int64_t> coeffs;
    for (const auto& c : *chi) {
      if (c.size() > 1)
        return std::unexpected(CharacterError::Internal{"a charpoly coefficient over a prime field was not a scalar"});
      coeffs.push_back(c.empty() ? 0 : static_cast<int64_t>(c[0]));
    }
    while (!coeffs.empty() && coeffs.back() == 0) coeffs.pop_back();
    std::vector<uint64_t> eigenvalues;
    // A polynomial without a degree 1 term or higher has no roots to look for, and the eigenvalue
    // list stays empty.
    if (coeffs.size() >= 2) {
      auto fac = factor_mod::factor_univariate_mod_p(coeffs, p);
      if (!fac) {
        // A budget stop keeps its own kind, so that it is not mistaken for an internal fault.
        if (const budget::BudgetError* b = fac.error().budget_refusal()) return std::unexpected(CharacterError(*b));
        return std::unexpected(
            CharacterError::Internal{"the characteristic polynomial could not be factored mod " + std::to_string(p)});
      }
      for (const auto& [f, mult] : fac->factors) {
        // Coefficients run from the constant term up, so size 2 means a linear factor f[0] +
        // f[1]·x with root -f[0]/f[1]; 10 + x modulo 13 gives 3. Factors of higher degree have no
        // root in GF(p), and any dimensions lost with them show up in the total below. The
        // multiplicity is not used, since the nullspace gives the dimension.
        if (f.size() != 2) continue;
        auto inv = inverse_mod_p(f[1], p);
        if (!inv) return std::unexpected(inv.error());
        eigenvalues.push_back(gfp::mul_mod((p - f[0]) % p, *inv, p));
      }
      // Sorting fixes the order of the subspaces, and with it the positions of the final lines.
      // Removing duplicates keeps an eigenspace from being counted twice.
      std::sort(eigenvalues.begin(), eigenvalues.end());
      eigenvalues.erase(std::unique(eigenvalues.begin(), eigenvalues.end()), eigenvalues.end());
    }
    std::vector<GfMatrix> spaces;
    for (uint64_t lambda : eigenvalues) {
      if (auto s = poll(); !s) return std::unexpected(s.error());
      auto li = ff(id->scalar_mul(ffield::GfElement{lambda}));
      if (!li) return std::unexpected(li.error());
      auto shifted = ff(a->sub(*li));
      if (!shifted) return std::unexpected(shifted.error());
      auto e = ff(shifted->nullspace());
      if (!e) return std::unexpected(e.error());
      if (e->cols() > 0) spaces.push_back(std::move(*e));
    }
    std::vector<GfMatrix> next;
    for (const GfMatrix& w : list) {
      // A line cannot be divided further, so it is carried over without any intersection.
      if (w.cols() <= 1) {
        next.push_back(w.clone());
        continue;
      }
      uint64_t total = 0;
      for (const GfMatrix& e : spaces) {
        if (auto s = poll(); !s) return std::unexpected(s.error());
        auto x = intersect(*field, w, e);
        if (!x) return std::unexpected(x.error());
        if (x->cols() > 0) {
          total += x->cols();
          next.push_back(std::move(*x));
        }
      }
      // Class multiplication matrices commute, so each subspace found so far is invariant under
      // the next one and must be the direct sum of its intersections with the eigenspaces. A
      // smaller total means vectors would be lost, for instance when a matrix is not
      // diagonalisable over GF(p).
      if (total != w.cols())
        return std::unexpected(CharacterError::Internal{"the eigenspaces of a class multiplication matrix cover " +
                                                        std::to_string(total) + " of " + std::to_string(w.cols()) +
                                                        " dimensions of an invariant subspace"});
    }
    list = std::move(next);
  }
  // The matrices may run out while some subspace still has dimension 2 or more; such a basis is
  // not a set of eigenlines and must not be returned.
  bool lines = list.size() == r;
  for (const GfMatrix& w : list) lines = lines && w.cols() == 1;
  if (!lines) return std::unexpected(CharacterError::SplitIncomplete{list.size(), r});
  std::vector<std::vector<uint64_t>> out;
  out.reserve(r);
  for (const GfMatrix& w : list) {
    // A matrix with one column flattens to the vector itself, r entries in class order.
    auto v = prime_entries(w);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace tessaryn::character::dixon

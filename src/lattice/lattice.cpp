/*
 * Builds lattices from a basis or a Gram matrix and answers questions about them in exact
 * arithmetic; only the density, covolume and Hermite figures end in doubles. The factories
 * validate the Gram matrix by factoring it, and later methods rely on that. Short-vector, theta
 * and closest-vector searches go through prepare(), which reduces the Gram matrix and enumerates
 * in the reduced coordinates; make_vector() then carries a result back through the transform U.
 * The shortest-vector search with the default budget is kept in a mutex-guarded memo that the
 * density methods share. Failures, budget stops included, travel as LatticeGeometryError values.
 */
#include "lattice/lattice.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/qmat.h"
#include "lattice/enumerate.h"
#include "lattice/lll.h"
#include "lattice/quadform.h"

namespace tessaryn {

namespace {

// Used when the reduction works on a Gram matrix; the integer-basis path of lll_reduced takes
// lll::default_delta() instead.
Rational reduce_delta() { return Rational(99, 100); }

// mpq_get_d rounds toward zero, so the magnitude of the double does not exceed the exact one.
double truncated(const Rational& q) { return mpq_get_d(q.get()); }

// The three members belong to one reduction. Vectors found through ctx have coefficients in the
// reduced basis; row i of U writes reduced basis vector i in the original one, so c there means c
// U here.
struct Prepared {
  enumerate::EnumerationContext ctx;
  LatRatMat reduced;
  LatIntMat U;
};

// The rank is checked before the reduction, so an oversized matrix is refused without that work.
// `budget` goes into the context and bounds the enumeration, not the reduction.
std::expected<Prepared, LatticeGeometryError> prepare(const LatRatMat& gram, uint64_t budget) {
  const std::size_t n = gram.size();
  if (n > kLatticeMaxEnumRank) return std::unexpected(LatticeGeometryError::RankTooLarge{n, kLatticeMaxEnumRank});
  auto red = quadform::lll_gram_factored(gram, reduce_delta());
  if (!red) return std::unexpected(red.error());
  return Prepared{enumerate::EnumerationContext(std::move(red->factors.L), std::move(red->factors.D), budget),
                  std::move(red->gram), std::move(red->transform)};
}

// A fraction in lowest terms is a square exactly when its numerator and denominator both are: 9/4
// gives 3/2, while 1/2 is refused. An unreduced 2/8 would be refused too, although it equals 1/4.
// `out` is written only on success.
bool rational_sqrt(const Rational& q, Rational& out) {
  if (q.sign() < 0) return false;
  if (mpz_perfect_square_p(q.num_ptr()) == 0 || mpz_perfect_square_p(q.den_ptr()) == 0) return false;
  Integer a, b;
  mpz_sqrt(a.get(), q.num_ptr());
  mpz_sqrt(b.get(), q.den_ptr());
  out = Rational(a, b);
  return true;
}

}  // namespace

// With G = L D L^T and L unit triangular, the determinant is the product of the pivots. For {{2,
// 1}, {1, 2}} they are 2 and 3/2, which gives 3.
std::expected<Rational, LatticeGeometryError> gram_determinant(const LatRatMat& G) {
  auto f = quadform::ldl(G);
  if (!f) return std::unexpected(f.error());
  Rational d(1, 1);
  for (const Rational& x : f->D) d *= x;
  return d;
}

Lattice::Result<Lattice> Lattice::from_basis(const LatRatMat& rows) {
  if (rows.empty() || rows[0].empty()) return std::unexpected(LatticeGeometryError(LllError::EmptyBasis{}));
  const std::size_t m = rows[0].size();
  // Every row must match row 0, because the later loops take the ambient dimension from the first
  // row alone.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m) return std::unexpected(LatticeGeometryError(LllError::RaggedBasis{i, m, rows[i].size()}));
  // The n x n Gram matrix is admitted before it is built (a refusal is the
  // Budget kind's error, also left in the pending slot).
  // The Gram matrix (rationals), the scaled copy and the fraction-free data
  // of the check (two integer matrices) hold about 80 bytes per entry
  // besides the limbs of the values.
  const uint64_t n = rows.size();
  // Up to n = 2^28 the product is at most 80 * 2^56, which fits in 64 bits; above that UINT64_MAX
  // is requested, so that a wrapped product cannot pass as a small one.
  if (auto ok = budget::check_alloc_bytes(n > (uint64_t{1} << 28) ? UINT64_MAX : n * n * 80); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(LatticeGeometryError(ok.error()));
  }
  auto G = quadform::gram_of_rows(rows);
  if (!G) return std::unexpected(G.error());
  // The factors are dropped; only success counts. Dependent rows show up here: (1, 0) and (2, 0)
  // have the Gram matrix {{1, 2}, {2, 4}}, whose second pivot is 4 - 2 * 2 / 1 = 0.
  if (auto f = quadform::ldl(*G); !f) return std::unexpected(f.error());
  return Lattice(std::move(*G), rows);
}

Lattice::Result<Lattice> Lattice::from_integer_basis(const LatIntMat& rows) {
  LatRatMat q(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each row keeps its own length, so from_basis still sees and reports a ragged input.
    q[i].reserve(rows[i].size());
    for (const Integer& v : rows[i]) q[i].emplace_back(v);
  }
  return from_basis(q);
}

// The entries are checked before the factorisation uses them. A lattice built this way has no
// basis: its vectors carry coefficients but no coordinates, and closest_vector answers NoBasis.
Lattice::Result<Lattice> Lattice::from_gram(const LatRatMat& rows) {
  if (auto n = quadform::check_gram(rows); !n) return std::unexpected(n.error());
  if (auto f = quadform::ldl(rows); !f) return std::unexpected(f.error());
  return Lattice(rows, std::nullopt);
}

// The Gram matrix was validated at construction: the factorisation fails
// only on a budget stop.
Lattice::Result<Rational> Lattice::determinant() const { return gram_determinant(gram_); }

Lattice::Result<double> Lattice::covolume() const {
  auto d = determinant();
  if (!d) return std::unexpected(d.error());
  // The covolume is the square root of the Gram determinant, rounded only after the exact product
  // is complete.
  return std::sqrt(truncated(*d));
}

bool Lattice::is_integral() const {
  for (const auto& row : gram_)
    for (const Rational& v : row)
      if (!v.is_integer()) return false;
  return true;
}

// The diagonal is enough: the norm of sum x_i b_i is the sum of x_i^2 G_ii plus twice an integer.
// Integrality has to be tested first, since the numerator of 2/3 is even as well.
bool Lattice::is_even() const {
  if (!is_integral()) return false;
  for (std::size_t i = 0; i < gram_.size(); ++i)
    if (mpz_even_p(gram_[i][i].num_ptr()) == 0) return false;
  return true;
}

// The dual basis G^-1 B has Gram matrix G^-1 B B^T G^-1 = G^-1, so one scaled inverse serves both
// parts. The result needs no validation, because the inverse of a positive definite matrix is
// positive definite.
Lattice::Result<Lattice> Lattice::dual() const {
  // G^-1 = N / den from the modular inverse (polled); the old elimination
  // only gives the refusal of a Gram matrix it cannot invert.
  auto checked = qmat::inverse_scaled_or_stop(gram_);
  if (!checked) return std::unexpected(LatticeGeometryError(checked.error()));
  std::optional<qmat::ScaledInverse>& scaled = *checked;
  if (!scaled) {
    // Nothing: the Gram matrix is singular.
    auto inv = quadform::inverse(gram_);
    if (!inv) return std::unexpected(inv.error());
    panic("Lattice::dual: a Gram matrix inverted by elimination but not modularly");
  }
  const std::size_t n = rank();
  const std::vector<Integer>& N = scaled->entries;
  LatRatMat inv(n, std::vector<Rational>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // The charge grows with the row length, e.g. 3 steps for n = 128. A stop discards the partly
    // built inverse.
    if (auto r = budget::poll(1 + n / 64); !r) return std::unexpected(LatticeGeometryError(r.error()));
    for (std::size_t j = 0; j < n; ++j) inv[i][j] = Rational(N[i * n + j], scaled->den);
  }
  std::optional<LatRatMat> dual_basis;
  if (basis_) {
    // The dual basis G^-1 B = (N B') / (den e), B = B' / e with e the lcm of
    // the basis's denominators: integer products, one fraction per entry.
    const std::size_t m = ambient_dimension();
    // For denominators 2 and 3, e becomes 6, and the entry 1/2 is stored below as 6 / 2 * 1 = 3.
    Integer e(1);
    for (const auto& row : *basis_)
      for (const Rational& q : row) mpz_lcm(e.get(), e.get(), q.den_ptr());
    std::vector<Integer> Bi(n * m);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < m; ++k) {
        const Rational& q = (*basis_)[j][k];
        // mpz_divexact is valid only when the division leaves no remainder; e is a multiple of
        // every denominator in the basis, so this holds.
        mpz_divexact(Bi[j * m + k].get(), e.get(), q.den_ptr());
        mpz_mul(Bi[j * m + k].get(), Bi[j * m + k].get(), q.num_ptr());
      }
    Integer den;
    mpz_mul(den.get(), scaled->den.get(), e.get());
    LatRatMat B(n, std::vector<Rational>(m));
    std::vector<Integer> acc(m);
    for (std::size_t c = 0; c < n; ++c) {
      if (auto r = budget::poll(1 + n * m / 64); !r) return std::unexpected(LatticeGeometryError(r.error()));
      // acc is reused for every row of the result, so the previous row's sums must be cleared
      // before adding.
      for (Integer& a : acc) mpz_set_ui(a.get(), 0);
      for (std::size_t j = 0; j < n; ++j) {
        const Integer& f = N[c * n + j];
        if (f.is_zero()) continue;
        for (std::size_t k = 0; k < m; ++k) mpz_addmul(acc[k].get(), f.get(), Bi[j * m + k].get());
      }
      for (std::size_t k = 0; k < m; ++k) B[c][k] = Rational(acc[k], den);
    }
    dual_basis = std::move(B);
  }
  return Lattice(std::move(inv), std::move(dual_basis));
}

// An integer basis is reduced directly, with its Gram matrix computed alongside. A basis with
// fractions, or a lattice without one, is reduced through the Gram matrix, and the transform is
// then applied to the basis if there is one.
Lattice::Result<Lattice> Lattice::lll_reduced() const {
  bool integer_basis = basis_.has_value();
  if (basis_)
    for (const auto& row : *basis_)
      for (const Rational& v : row) integer_basis &= v.is_integer();
  if (integer_basis) {
    lll::Rows rows;
    for (const auto& row : *basis_) {
      lll::Row r;
      // The numerator is the whole value here, since every entry was found to be an integer.
      for (const Rational& v : row) r.push_back(v.num());
      rows.push_back(std::move(r));
    }
    auto red = lll::reduce_with_gram(rows, lll::default_delta());
    if (!red) return std::unexpected(LatticeGeometryError(red.error()));
    // The reduction proved the rows independent and computed their exact
    // Gram matrix: nothing is left to validate. Otherwise (which a
    // validated basis does not give) the rows are validated as built.
    if (!red->full_rank) return from_integer_basis(red->rows);
    const std::size_t n = red->rows.size();
    LatRatMat G(n, std::vector<Rational>(n)), B(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) mpq_set_z(G[i][j].get(), red->gram[i][j].get());
      B[i].resize(red->rows[i].size());
      for (std::size_t c = 0; c < red->rows[i].size(); ++c) mpq_set_z(B[i][c].get(), red->rows[i][c].get());
    }
    return Lattice(std::move(G), std::move(B));
  }
  auto red = quadform::lll_gram(gram_, reduce_delta());
  if (!red) return std::unexpected(red.error());
  std::optional<LatRatMat> nb;
  if (basis_) {
    const std::size_t n = rank(), m = ambient_dimension();
    // New row k is the sum over c of U[k][c] times old row c. Its Gram matrix is U G U^T, the
    // reduced one, so basis and Gram matrix stay in step.
    LatRatMat B(n, std::vector<Rational>(m));
    Rational t;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t c = 0; c < n; ++c) {
        const Integer& u = red->second[k][c];
        if (u.is_zero()) continue;
        for (std::size_t j = 0; j < m; ++j) {
          mpq_set_z(t.get(), u.get());
          mpq_mul(t.get(), t.get(), (*basis_)[c][j].get());
          B[k][j] += t;
        }
      }
    nb = std::move(B);
  }
  return Lattice(std::move(red->first), std::move(nb));
}

// Coefficients refer to this lattice's own basis, not a reduced one, and there may be no more of
// them than basis rows, as each nonzero one indexes a row.
std::optional<std::vector<Rational>> Lattice::coordinates_of(const std::vector<Integer>& coefficients) const {
  if (!basis_) return std::nullopt;
  const std::size_t m = ambient_dimension();
  std::vector<Rational> out(m);
  Rational t;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    if (coefficients[i].is_zero()) continue;
    for (std::size_t j = 0; j < m; ++j) {
      mpq_set_z(t.get(), coefficients[i].get());
      mpq_mul(t.get(), t.get(), (*basis_)[i][j].get());
      out[j] += t;
    }
  }
  return out;
}

// Turns reduced coefficients c into c U: with U = {{1, 0}, {-1, 1}}, c = (1, -1) becomes (2, -1).
// The norm is stored as given, so the caller must pass the one that belongs to c.
LatticeVector Lattice::make_vector(const std::vector<Integer>& c, const LatIntMat& U, Rational norm) const {
  const std::size_t n = c.size();
  std::vector<Integer> coeffs(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (c[i].is_zero()) continue;
    for (std::size_t j = 0; j < n; ++j) mpz_addmul(coeffs[j].get(), c[i].get(), U[i][j].get());
  }
  LatticeVector v;
  // The coordinates must be computed before the next line moves coeffs away.
  v.coordinates = coordinates_of(coeffs);
  v.coefficients = std::move(coeffs);
  v.norm = std::move(norm);
  return v;
}

Lattice::Result<ShortestVectorMemo> Lattice::search_minimal_vectors(uint64_t budget, bool collect_all) const {
  auto p = prepare(gram_, budget);
  if (!p) return std::unexpected(p.error());
  // Each diagonal entry is the norm of a reduced basis vector, so the smallest one bounds the
  // minimum from above; diagonals 4, 2, 6 give a radius of 2.
  Rational R = p->reduced[0][0];
  for (std::size_t i = 1; i < p->reduced.size(); ++i)
    if (p->reduced[i][i] < R) R = p->reduced[i][i];
  enumerate::ShortVectorCollector col;
  col.keep_all = collect_all;
  if (auto r = enumerate::short_vectors(p->ctx, R, true, col); !r) return std::unexpected(r.error());
  if (!col.best) return std::unexpected(LatticeGeometryError::Internal{"the short-vector search found no vector"});
  ShortestVectorMemo memo;
  memo.vectors = collect_all ? std::move(col.kept) : std::vector<std::vector<Integer>>{std::move(col.best_vector)};
  memo.minimum = std::move(*col.best);
  // The search counts one vector of each pair v, -v; three pairs make a kissing number of 6.
  memo.kissing_number = 2 * col.count;
  // The stored vectors are in reduced coordinates and mean nothing without this transform.
  memo.transform = std::move(p->U);
  return memo;
}

// The lock is not held during the search, so two threads may both search; the first result stored
// stays and both return it. A failed search stores nothing, so the next call tries again. Callers
// get a copy, made while the lock is held.
Lattice::Result<ShortestVectorMemo> Lattice::shortest_vector_memo() const {
  {
    std::lock_guard lock(memo_->mutex);
    if (memo_->value) return *memo_->value;
  }
  auto found = search_minimal_vectors(kLatticeDefaultEnumNodeBudget, false);
  if (!found) return std::unexpected(found.error());
  std::lock_guard lock(memo_->mutex);
  if (!memo_->value) memo_->value = std::move(*found);
  if (!memo_->value)
    return std::unexpected(
        LatticeGeometryError::Internal{"the shortest-vector memo was empty immediately after being set"});
  return *memo_->value;
}

bool Lattice::memo_filled() const {
  std::lock_guard lock(memo_->mutex);
  return memo_->value.has_value();
}

Lattice::Result<Rational> Lattice::minimum() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  return m->minimum;
}

// The variants with a budget neither read nor fill the memo, so a small budget can fail even when
// the minimum is already known.
Lattice::Result<Rational> Lattice::minimum_with_budget(uint64_t budget) const {
  auto m = search_minimal_vectors(budget, false);
  if (!m) return std::unexpected(m.error());
  return m->minimum;
}

Lattice::Result<LatticeVector> Lattice::shortest_vector() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  // The memo holds exactly one vector, as the search fails rather than return none.
  return make_vector(m->vectors[0], m->transform, m->minimum);
}

Lattice::Result<LatticeVector> Lattice::shortest_vector_with_budget(uint64_t budget) const {
  auto m = search_minimal_vectors(budget, false);
  if (!m) return std::unexpected(m.error());
  return make_vector(m->vectors[0], m->transform, m->minimum);
}

Lattice::Result<uint64_t> Lattice::kissing_number() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  return m->kissing_number;
}

Lattice::Result<uint64_t> Lattice::kissing_number_with_budget(uint64_t budget) const {
  auto m = search_minimal_vectors(budget, false);
  if (!m) return std::unexpected(m.error());
  return m->kissing_number;
}

Lattice::Result<std::vector<LatticeVector>> Lattice::minimal_vectors(uint64_t budget) const {
  auto m = search_minimal_vectors(budget, true);
  if (!m) return std::unexpected(m.error());
  std::vector<LatticeVector> out;
  out.reserve(2 * m->vectors.size());
  std::size_t made = 0;
  // Each vector is a product with the transform (n^2 word operations) and,
  // with a basis, a change of coordinates (n m products of fractions, eight
  // words each): polled every 256 of them, charging a step per 2^14 of these.
  const uint64_t n = rank(), per_vector = n * n + (basis_ ? 8 * n * ambient_dimension() : 0);
  for (const auto& v : m->vectors) {
    // With n = 24 and no basis, per_vector is 576 and each poll charges 256 * 576 / 2^14 = 9
    // steps. Small ranks would round down to 0, hence the minimum of 1.
    if ((++made & 255) == 0)
      if (auto r = budget::poll(std::max<uint64_t>(1, (256 * per_vector) >> 14)); !r)
        return std::unexpected(LatticeGeometryError(r.error()));
    LatticeVector a = make_vector(v, m->transform, m->minimum);
    // Negating a copy saves a second transform; the norm is the same for both signs.
    LatticeVector b = a;
    for (Integer& c : b.coefficients) c = -c;
    if (b.coordinates)
      for (Rational& c : *b.coordinates) c = -c;
    out.push_back(std::move(a));
    out.push_back(std::move(b));
  }
  return out;
}

Lattice::Result<std::vector<Integer>> Lattice::theta_series(uint64_t max_norm, uint64_t budget) const {
  // This bound comes before the counts are allocated, which take max_norm + 1 integers.
  if (max_norm > kLatticeMaxThetaNorm)
    return std::unexpected(LatticeGeometryError::InvalidParameter{"theta series bound exceeds MAX_THETA_NORM"});
  // Norms index the count table, so they have to be integers; the first fractional entry is
  // reported by position.
  for (std::size_t i = 0; i < gram_.size(); ++i)
    for (std::size_t j = 0; j < gram_.size(); ++j)
      if (!gram_[i][j].is_integer()) return std::unexpected(LatticeGeometryError::NonIntegralGram{i, j});
  auto p = prepare(gram_, budget);
  if (!p) return std::unexpected(p.error());
  enumerate::ThetaCollector col;
  col.counts.assign(max_norm + 1, Integer());
  if (auto r = enumerate::theta_counts(p->ctx, Rational(Integer(max_norm)), true, col); !r)
    return std::unexpected(r.error());
  if (col.detail)
    return std::unexpected(LatticeGeometryError::Internal{
        "an enumerated norm was not an integer in 0..=max_norm, despite an integral Gram matrix"});
  // Counts cover one of each pair v, -v and are doubled from norm 1 on. The zero vector is its own
  // negative, so entry 0 is set to 1. For the Gram matrix {{1}} and max_norm 4 the result is 1, 2,
  // 0, 0, 2.
  for (std::size_t k = 1; k < col.counts.size(); ++k) mpz_mul_2exp(col.counts[k].get(), col.counts[k].get(), 1);
  col.counts[0] = Integer(1);
  return std::move(col.counts);
}

// Finds the real coefficients x of the target's projection onto the span, moves them into the
// reduced basis, searches there and maps the answer back. The returned vector's norm field holds
// its squared distance to the target, not its own norm.
Lattice::Result<LatticeVector> Lattice::closest_vector(const std::vector<Rational>& target, uint64_t budget) const {
  if (!basis_) return std::unexpected(LatticeGeometryError::NoBasis{});
  const std::size_t n = rank(), m = ambient_dimension();
  if (target.size() != m) return std::unexpected(LatticeGeometryError::DimensionMismatch{m, target.size()});
  // y_i = <b_i, t>; then x = y G^-1, where G^-1 is symmetric, so the index order in the product
  // does not matter.
  std::vector<Rational> y(n);
  Rational t;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < m; ++k) {
      mpq_mul(t.get(), (*basis_)[i][k].get(), target[k].get());
      y[i] += t;
    }
  auto Ginv = quadform::inverse(gram_);
  if (!Ginv) return std::unexpected(Ginv.error());
  std::vector<Rational> x(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) x[i] += (*Ginv)[i][j] * y[j];
  auto p = prepare(gram_, budget);
  if (!p) return std::unexpected(p.error());
  LatRatMat Uq(n, std::vector<Rational>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) Uq[i][j] = Rational(p->U[i][j]);
  auto Uinv = quadform::inverse(Uq);
  if (!Uinv) return std::unexpected(Uinv.error());
  std::vector<Rational> xr(n);  // x' = x U^-1
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) xr[j] += x[i] * (*Uinv)[i][j];
  // Babai's rounding gives a real lattice point, so its distance is an upper bound for the closest
  // one and limits the search.
  Rational bound = enumerate::babai(p->ctx, xr).second;
  enumerate::ClosestCollector col;
  // The flag is false, unlike in the searches that count pairs: v and -v generally lie at
  // different distances from a target.
  if (auto r = enumerate::closest(p->ctx, bound, xr, false, col); !r) return std::unexpected(r.error());
  if (!col.best) return std::unexpected(LatticeGeometryError::Internal{"the closest-vector search found no vector"});
  // d is the squared distance to the projection of t onto the span; the
  // part of t orthogonal to the span adds its squared length.
  std::vector<Rational> proj(m);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < m; ++k) proj[k] += x[i] * (*basis_)[i][k];
  // For the lattice spanned by (1, 0) and the target (2/5, 2), the search gives 4/25 and the
  // orthogonal part adds 4, in all 104/25.
  Rational d = *col.distance;
  for (std::size_t k = 0; k < m; ++k) {
    Rational r = target[k] - proj[k];
    d += r * r;
  }
  return make_vector(*col.best, p->U, std::move(d));
}

Lattice::Result<double> Lattice::center_density() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  auto d = determinant();
  if (!d) return std::unexpected(d.error());
  const double lambda = truncated(m->minimum), det = truncated(*d);
  // The packing radius is sqrt(lambda) / 2, so radius^n equals (lambda / 4)^(n / 2). A minimum of
  // 2 and determinant 3 in rank 2 give 0.5 / sqrt(3), about 0.2887.
  return std::pow(lambda * 0.25, static_cast<double>(rank()) * 0.5) / std::sqrt(det);
}

// Works on the square of the density, (minimum / 4)^n / det, which is rational. An empty optional
// is a successful answer meaning the density is irrational: minimum 2, det 3, n = 2 give 1/12, no
// square; minimum 1, det 1 give 1/16 and so 1/4.
Lattice::Result<std::optional<Rational>> Lattice::center_density_exact() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  auto d = determinant();
  if (!d) return std::unexpected(d.error());
  const Rational& det = *d;
  const Rational q = m->minimum / Rational(4, 1);
  Rational sq(1, 1);
  for (std::size_t i = 0; i < rank(); ++i) sq *= q;
  sq = sq / det;
  Rational r;
  if (!rational_sqrt(sq, r)) return std::optional<Rational>{};
  return std::optional<Rational>(std::move(r));
}

Lattice::Result<double> Lattice::packing_density() const {
  auto c = center_density();
  if (!c) return c;
  const std::size_t n = rank();
  // The unit ball's volume follows from V_n = V_(n-2) * 2 pi / n, starting at V_0 = 1 or V_1 = 2
  // by parity; n = 3 takes one step to 4 pi / 3.
  double v = (n % 2 == 1) ? 2.0 : 1.0;
  for (std::size_t i = (n % 2 == 1) ? 3 : 2; i <= n; i += 2) v *= 6.283185307179586 / static_cast<double>(i);
  return *c * v;
}

Lattice::Result<double> Lattice::hermite_invariant() const {
  auto m = shortest_vector_memo();
  if (!m) return std::unexpected(m.error());
  auto d = determinant();
  if (!d) return std::unexpected(d.error());
  // Scaling the Gram matrix by a factor scales both minimum and det^(1/n) by it, so the quotient
  // stays the same; minimum 2 and det 3 in rank 2 give about 1.1547.
  return truncated(m->minimum) / std::pow(truncated(*d), 1.0 / static_cast<double>(rank()));
}

}  // namespace tessaryn

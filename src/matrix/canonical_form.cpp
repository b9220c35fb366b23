/*
 * Computes the rational canonical form C of a square rational matrix A together with an invertible
 * P satisfying A·P = P·C. The entries become constant polynomials, the Smith form of x·I − A
 * supplies the invariant factors, and each factor gives one companion block of C. The columns of P
 * are then searched for as Krylov vectors, one chain per factor in the order of the blocks. Before
 * the pair is returned, the equation is proved entry by entry and the rank of P is checked. A
 * budget stop at any stage travels up as an error of its own and is kept apart from a failed
 * search or a rejected candidate.
 */
#include "matrix/canonical_form.h"

#include <expected>
#include <optional>

#include "base/panic.h"
#include "budget/budget.h"
#include "matrix/nullspace.h"
#include "matrix/rational.h"
#include "matrix/row_reduce.h"
#include "matrix/smith.h"
#include "poly/ratunipoly.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn::normal_form {

// Folds sums and products of integer and rational nodes into a constant polynomial, so 2·(1/3 + 1)
// becomes 4/3. Any other kind of node yields NotRational, even where its value would be rational,
// so callers have to simplify beforehand. An empty sum is the empty polynomial, which stands for
// zero.
std::expected<RatUniPoly, LinearAlgebraError> from_constant_expr(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Integer: return qgcd::from_constant(Rational(n.integer()));
    case Kind::Rational: return qgcd::from_constant(n.rational());
    case Kind::Add: {
      RatUniPoly sum;
      for (ExprId c : n.args()) {
        auto p = from_constant_expr(pool, c);
        if (!p) return p;
        sum = qgcd::add(sum, *p);
      }
      return sum;
    }
    case Kind::Mul: {
      RatUniPoly prod = qgcd::one();
      for (ExprId c : n.args()) {
        auto p = from_constant_expr(pool, c);
        if (!p) return p;
        prod = qgcd::mul(prod, *p);
      }
      return prod;
    }
    default: return std::unexpected(LinearAlgebraError::NotRational{});
  }
}

namespace {

Matrix zeros(std::size_t r, std::size_t c, ExprPool& pool) {
  return Matrix(std::vector<ExprId>(r * c, pool.integer_i32(0)), r, c);
}

// The product of matrices of matching shapes, or the budget stop.
std::expected<Matrix, budget::BudgetError> product(const Matrix& a, const Matrix& b, ExprPool& pool) {
  // The callers guarantee matching shapes, so a failure other than a budget refusal is a
  // programming error and panics instead of being returned.
  auto r = Matrix::matmul(a, b, pool);
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(*stop);
    panic("normal_form: product of matrices of matching shapes");
  }
  return *std::move(r);
}

// The simplified product, or the budget stop.
std::expected<Matrix, budget::BudgetError> simplified_product(const Matrix& a, const Matrix& b, ExprPool& pool) {
  auto r = product(a, b, pool);
  if (!r) return r;
  return Matrix::check_simplify(*r, pool);
}

// q(A) by Horner's rule, every entry of each step simplified; or the budget
// stop.
std::expected<Matrix, budget::BudgetError> poly_at(const RatUniPoly& q, const Matrix& a, ExprPool& pool) {
  const std::size_t n = a.rows();
  Matrix acc = zeros(n, n, pool);
  const Matrix id = Matrix::identity(n, pool);
  rules::CheckedSimplifier simplified(pool);
  // q[k] is the coefficient of x^k, so the loop runs from the leading coefficient down. For q = x²
  // − 3x + 2 the accumulator is I, then A − 3I, then (A − 3I)·A + 2I. An empty q returns the zero
  // matrix.
  for (std::size_t k = q.size(); k-- > 0;) {
    const auto prod = product(acc, a, pool);
    if (!prod) return std::unexpected(prod.error());
    const ExprId c = rational_node(q[k], pool);
    std::vector<ExprId> sum;
    sum.reserve(n * n);
    for (std::size_t i = 0; i < n * n; ++i)
      sum.push_back(simplified(pool.add({prod->entries()[i], pool.mul({c, id.entries()[i]})})));
    // The simplifier remembers a stop, so one test after the whole matrix is enough. Entries
    // produced after the stop are dropped together with sum.
    if (simplified.stop()) return std::unexpected(*simplified.stop());
    acc = Matrix(std::move(sum), n, n);
  }
  return acc;
}

// e_i + e_j as an n x 1 matrix (the unit vector e_i for i = j).
Matrix column_with_ones(std::size_t n, std::size_t i, std::size_t j, ExprPool& pool) {
  std::vector<ExprId> e(n, pool.integer_i32(0));
  e[i] = pool.integer_i32(1);
  e[j] = pool.integer_i32(1);
  return Matrix(std::move(e), n, 1);
}

}  // namespace

ExprId rational_node(const Rational& r, ExprPool& pool) {
  // Whole values become integer nodes, so a rational such as 3/1 does not appear as a second form
  // of the same number.
  if (r.is_integer()) return pool.integer(r.num());
  return pool.rational_from_mpq_owned(r);
}

// Returns the non-constant diagonal entries of the Smith form of x·I − A, each dividing the next.
// rational_canonical_form relies on that order when it takes the last one as the minimal
// polynomial.
std::expected<std::vector<RatUniPoly>, LinearAlgebraError> invariant_factors(const Matrix& a,
                                                                                   const ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LinearAlgebraError::NotSquare{});
  const std::size_t n = a.rows();
  PolyMatrix::Rows rows(n, PolyMatrix::Row(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      auto c = from_constant_expr(pool, a.at(i, j));
      if (!c) return std::unexpected(c.error());
      // For A = [[2, 1], [0, 2]] the rows are (x − 2, −1) and (0, x − 2). The Smith diagonal is
      // then 1 and (x − 2)², which leaves a single factor.
      rows[i][j] = i == j ? qgcd::sub(qgcd::x(), *c) : qgcd::neg(*c);
    }
  auto cm = PolyMatrix::from_rows(std::move(rows));
  if (!cm) panic("normal_form: the characteristic matrix is square");
  const auto smith = smith_poly::check_smith_form(*cm);
  if (!smith) return std::unexpected(LinearAlgebraError(smith.error()));
  const PolyMatrix& s = *smith;
  std::vector<RatUniPoly> factors;
  for (std::size_t i = 0; i < n; ++i) {
    RatUniPoly f = qgcd::trimmed(s.at(i, i));
    // A trimmed polynomial has one more coefficient than its degree, so this keeps degree 1 and
    // above and drops the units. The degrees of the kept factors add up to n.
    if (f.size() >= 2) factors.push_back(std::move(f));
  }
  return factors;
}

// Builds the matrix with ones below the diagonal and the negated lower coefficients in the last
// column. For f = x² − 3x + 2 the rows are (0, −2) and (1, 3). A factor of degree 1 gives the 1 ×
// 1 block −f[0]/f[1].
std::expected<Matrix, budget::BudgetError> companion_block(const RatUniPoly& f, ExprPool& pool) {
  if (f.size() < 2) panic("normal_form::companion_block: a factor of degree at least 1");
  const std::size_t d = f.size() - 1;
  const ExprId zero = pool.integer_i32(0);
  const ExprId one = pool.integer_i32(1);
  std::vector<ExprId> e(d * d, zero);
  for (std::size_t r = 0; r + 1 < d; ++r) e[(r + 1) * d + r] = one;
  rules::CheckedSimplifier simplified(pool);
  for (std::size_t r = 0; r < d; ++r)
    e[r * d + d - 1] = simplified(pool.mul({pool.integer_i32(-1), rational_node(f[r] / f[d], pool)}));
  if (simplified.stop()) return std::unexpected(*simplified.stop());
  return Matrix(std::move(e), d, d);
}

// The offset o advances by the row count for rows and columns alike, so the blocks must be square.
// Blocks of sizes 1 and 2 give a 3 × 3 matrix whose second block starts at (1, 1).
Matrix block_diag(const std::vector<Matrix>& blocks, ExprPool& pool) {
  std::size_t n = 0;
  for (const Matrix& b : blocks) n += b.rows();
  std::vector<ExprId> e(n * n, pool.integer_i32(0));
  std::size_t o = 0;
  for (const Matrix& b : blocks) {
    for (std::size_t i = 0; i < b.rows(); ++i)
      for (std::size_t j = 0; j < b.cols(); ++j) e[(o + i) * n + o + j] = b.at(i, j);
    o += b.rows();
  }
  return Matrix(std::move(e), n, n);
}

// Tells whether the columns of basis and added are linearly independent together, by comparing the
// number of pivots with the number of matrices. Each matrix must therefore be a single column. A
// failed stacking or elimination counts as no, so the caller moves on to its next candidate; a
// budget stop is returned as an error.
std::expected<bool, budget::BudgetError> extends_basis(const std::vector<Matrix>& basis,
                                                       const std::vector<Matrix>& added, ExprPool& pool) {
  std::vector<Matrix> all = basis;
  all.insert(all.end(), added.begin(), added.end());
  auto stacked = linalg::hstack_columns(all);
  if (!stacked) return false;
  auto r = linalg::rref(*stacked, pool);
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(*stop);
    return false;
  }
  return r->pivot_columns.size() == all.size();
}

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LinearAlgebraError::NotSquare{});
  const std::size_t n = a.rows();
  auto factors = invariant_factors(a, pool);
  if (!factors) return std::unexpected(factors.error());
  // The factor degrees add up to n, so this happens only for the 0 × 0 matrix.
  if (factors->empty()) return std::unexpected(LinearAlgebraError::FieldUnsupported{});
  std::vector<Matrix> blocks;
  for (const auto& f : *factors) {
    auto block = companion_block(f, pool);
    if (!block) return std::unexpected(LinearAlgebraError(block.error()));
    blocks.push_back(*std::move(block));
  }
  const Matrix c = block_diag(blocks, pool);

  // Cyclic vectors: for each factor f_i, the Krylov vectors v, A v, ...,
  // A^{d-1} v of the first start vector v that keeps the basis independent.
  // The first search takes the factors in order with v = q(A) w, q = m / f_i,
  // for the unit vectors w and the sums of two of them. That greedy choice
  // can fail: q(A) w lies in the image of q(A), and a factor whose cyclic
  // part lies outside that image (a nilpotent matrix with blocks of sizes 2
  // and 1 has none inside) finds no candidate. The second search then goes
  // from the minimal polynomial down and also tries the nullspace basis of
  // f_i(A) and fixed pseudo-random small integer combinations of it: every
  // vector annihilated by f_i is a possible generator.
  const RatUniPoly& m = factors->back();
  const std::size_t k_count = factors->size();
  std::vector<Matrix> q_at_a;
  for (const auto& f : *factors) {
    // For the quotient q, every vector q(A)·w is annihilated by f_i, because f_i(A)·q(A) = m(A) =
    // 0. With the factors x and x² the quotients are x and 1, so the matrices stored are A and I.
    auto [q, rem] = qgcd::div_rem(m, f);
    if (!rem.empty()) panic("normal_form: an invariant factor divides the minimal polynomial");
    auto q_a = poly_at(q, a, pool);
    if (!q_a) return std::unexpected(LinearAlgebraError(q_a.error()));
    q_at_a.push_back(*std::move(q_a));
    if (auto s = budget::poll(); !s) return std::unexpected(LinearAlgebraError(s.error()));
  }
  std::vector<Matrix> units;
  // This gives n + n(n − 1)/2 vectors, six for n = 3, with the plain unit vectors tried first.
  for (std::size_t i = 0; i < n; ++i) units.push_back(column_with_ones(n, i, i, pool));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) units.push_back(column_with_ones(n, i, j, pool));
  // The start vectors of a factor, or the budget stop.
  using Starts = std::expected<std::vector<Matrix>, budget::BudgetError>;
  auto image_starts = [&](std::size_t idx) -> Starts {
    std::vector<Matrix> out;
    for (const Matrix& w : units) {
      auto v = simplified_product(q_at_a[idx], w, pool);
      if (!v) return std::unexpected(v.error());
      out.push_back(*std::move(v));
    }
    return out;
  };
  // The generator starts from a fixed state, so repeated calls with the same matrix try the same
  // combinations.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto small = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Maps the high bits to the coefficients −3 to 3.
    return static_cast<int32_t>((state >> 33) % 7) - 3;
  };
  // Candidates are ordered from the image vectors through the nullspace basis to the combinations,
  // and the search takes the first that fits. If the nullspace fails for a reason other than the
  // budget, the image vectors are still tried.
  auto kernel_starts = [&](std::size_t idx) -> Starts {
    Starts image = image_starts(idx);
    if (!image) return image;
    std::vector<Matrix> out = *std::move(image);
    auto f_a = poly_at((*factors)[idx], a, pool);
    if (!f_a) return std::unexpected(f_a.error());
    auto ker = eigen::nullspace_basis(*f_a, pool, false);
    if (!ker) {
      if (const auto* stop = std::get_if<budget::BudgetError>(&ker.error())) return std::unexpected(*stop);
      return out;
    }
    out.insert(out.end(), ker->begin(), ker->end());
    // A single basis vector may generate too little: for diag(1, 2) neither e_0 nor e_1 is cyclic,
    // but e_0 + e_1 is. A combination that comes out zero does no harm, since it can never extend
    // a basis.
    for (int r = 0; r < 32 && !ker->empty(); ++r) {
      std::vector<ExprId> e(n, pool.integer_i32(0));
      for (const Matrix& k : *ker) {
        const ExprId c = pool.integer_i32(small());
        for (std::size_t i = 0; i < n; ++i) e[i] = pool.add({e[i], pool.mul({c, k.entries()[i]})});
      }
      auto v = Matrix::check_simplify(Matrix(std::move(e), n, 1), pool);
      if (!v) return std::unexpected(v.error());
      out.push_back(*std::move(v));
    }
    return out;
  };
  // The Krylov vectors of each factor, indexed by factor; nothing when some
  // factor found no start vector.
  using Chosen = std::expected<std::optional<std::vector<std::vector<Matrix>>>, budget::BudgetError>;
  // Goes through the factors in the given order and keeps the first start vector whose Krylov
  // chain is independent of everything accepted so far. Earlier choices are not revised, so one
  // factor without a start vector ends the attempt. The result is stored by factor index and
  // therefore lines up with the blocks of C whatever the order was.
  auto search = [&](const std::vector<std::size_t>& order, auto&& starts_of) -> Chosen {
    std::vector<std::vector<Matrix>> chosen(k_count);
    std::vector<Matrix> basis;
    for (std::size_t idx : order) {
      const std::size_t d = (*factors)[idx].size() - 1;
      bool accepted = false;
      const auto starts = starts_of(idx);
      if (!starts) return std::unexpected(starts.error());
      for (const Matrix& v : *starts) {
        if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
        std::vector<Matrix> krylov{v};
        // A factor of degree d contributes d vectors, each A times the one before, so multiplying
        // by A shifts along the chain as the ones below the diagonal in the companion block
        // describe.
        for (std::size_t k = 1; k < d; ++k) {
          auto next = simplified_product(a, krylov.back(), pool);
          if (!next) return std::unexpected(next.error());
          krylov.push_back(*std::move(next));
        }
        const std::expected<bool, budget::BudgetError> extends = extends_basis(basis, krylov, pool);
        if (!extends) return std::unexpected(extends.error());
        if (*extends) {
          // The chain is copied into the basis first, because the next line moves it away.
          basis.insert(basis.end(), krylov.begin(), krylov.end());
          chosen[idx] = std::move(krylov);
          accepted = true;
          break;
        }
      }
      if (!accepted) return std::nullopt;
    }
    return chosen;
  };
  std::vector<std::size_t> forward(k_count);
  for (std::size_t i = 0; i < k_count; ++i) forward[i] = i;
  Chosen chosen = search(forward, image_starts);
  // The second search runs only if the first ended without a budget stop but left a factor
  // unserved. Take A·e_1 = e_0 and A·e_0 = A·e_2 = 0, with factors x and x². Going down, x²
  // accepts e_1 with e_0 as its chain, and x then finds e_2 in the nullspace of A.
  if (chosen && !*chosen) chosen = search({forward.rbegin(), forward.rend()}, kernel_starts);
  if (!chosen) return std::unexpected(LinearAlgebraError(chosen.error()));
  if (!*chosen) return std::unexpected(LinearAlgebraError::NullspaceFailed{});
  std::vector<Matrix> basis;
  // The columns are joined in factor order, not search order, to match the blocks of C.
  for (auto& vs : **chosen) basis.insert(basis.end(), vs.begin(), vs.end());
  auto p = linalg::hstack_columns(basis);
  if (!p || p->cols() != n) return std::unexpected(LinearAlgebraError::SimilarityTransform{});

  // Certification: A P - P C proved zero entry by entry, and P of rank n.
  const auto ap = product(a, *p, pool);
  if (!ap) return std::unexpected(LinearAlgebraError(ap.error()));
  const auto pc = product(*p, c, pool);
  if (!pc) return std::unexpected(LinearAlgebraError(pc.error()));
  for (std::size_t k = 0; k < n * n; ++k) {
    const ExprId diff = pool.add({ap->entries()[k], pool.mul({pool.integer_i32(-1), pc->entries()[k]})});
    const auto e = simplify::simplify_expanded_or_stop(diff, pool);
    if (!e) return std::unexpected(LinearAlgebraError(e.error()));
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, e->value);
    if (!verdict) return std::unexpected(LinearAlgebraError(verdict.error()));
    // Only a proved zero is accepted; an undecided entry is refused in the same way as a non-zero
    // one.
    if (*verdict != zero_test::ZeroVerdict::Zero) return std::unexpected(LinearAlgebraError::SimilarityTransform{});
  }
  auto rank = linalg::rank(*p, pool);
  if (!rank) return std::unexpected(rank.error());
  // Full rank makes P invertible, so C = P⁻¹·A·P. The equation alone would not show this, as P = 0
  // satisfies it too.
  if (*rank != n) return std::unexpected(LinearAlgebraError::SimilarityTransform{});
  return std::pair{c, *std::move(p)};
}

}  // namespace tessaryn::normal_form

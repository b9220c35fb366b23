/*
 * Computes an exact basis of the right null space of a matrix of expressions, as a list of column
 * matrices. A 2x2 matrix first tries a closed form; after that the entries are read as rationals,
 * then as Gaussian rationals, then as elements of one quadratic field, and a matrix that fits none
 * of these is eliminated symbolically. An entry that a numeric path cannot read sends the whole
 * matrix on to the next path, while a budget stop ends the computation at once. Each elimination
 * leaves reduced rows with their pivot columns, from which the basis vectors are read. The
 * symbolic path fails with the expression it could not decide, because the rank would depend on
 * it.
 */
#include "matrix/nullspace.h"

#include <utility>

#include <absl/container/flat_hash_map.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/qmat.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace eigen {

namespace {


// Keeps an accepted exponent inside unsigned long, which the language guarantees only 32 bits, so
// the cast before mpz_pow_ui in check_rational_value cannot truncate it.
constexpr int64_t kMaxPowerExponent = 2147483647;  // 2^31 - 1

// The bit length of |q| as a bound on the bits of a power's parts: the
// larger of the numerator's and the denominator's.
uint64_t rational_bits(const Rational& q) {
  // For -3/8 the parts have 2 and 4 bits, so the result is 4. Zero is 0/1 and gives 1 through its
  // denominator.
  const uint64_t a = q.num().bit_length(), b = q.den().bit_length();
  return a > b ? a : b;
}

// The result of one Gauss-Jordan elimination: the reduced rows and the
// pivot column of each pivot row.
template <class T>
struct Echelon {
  // Holds the matrix before the elimination and the reduced rows after it; the reduction works in
  // place.
  std::vector<std::vector<T>> rows;
  std::vector<std::size_t> pivots;
};

// A field given by its operations as the entry arithmetic of
// elim::gauss_jordan; the column poll keeps the refusal it met.
template <class T, class IsZero, class Inverse, class Mul, class Sub>
struct OpsField {
  using Entry = T;
  // eliminate() fills these members by position, so their order here must match its initialiser,
  // with stop as the last one.
  IsZero is_zero_op;
  Inverse inverse_op;
  Mul mul_op;
  Sub sub_op;
  bool is_zero(const T& a) const { return is_zero_op(a); }
  // Reports success without a test of its own, so the inverse operation must be given a non-zero
  // element; the ones used here divide by a norm that is zero only for zero.
  bool invert(const T& a, T& out) {
    out = inverse_op(a);
    return true;
  }
  void scale(T& a, const T& inv) { a = mul_op(inv, a); }
  void sub_mul(T& a, const T& f, const T& p) { a = sub_op(a, mul_op(f, p)); }
  std::optional<budget::BudgetError> stop;
  // The sense is reversed from CheckResult: true means stop. The refusal is kept in the field
  // because gauss_jordan reports only that it stopped, not why.
  bool stop_column() {
    budget::CheckResult s = budget::poll();
    if (s) return false;
    stop = std::move(s.error());
    return true;
  }
  static bool stop_row() noexcept { return false; }
};

// Gauss-Jordan over a field given by its operations (elim::gauss_jordan).
// Polls the budget once per column; the refusal on a stop.
template <class T, class IsZero, class Inverse, class Mul, class Sub>
budget::CheckResult eliminate(Echelon<T>& e, std::size_t cols, IsZero is_zero, Inverse inverse, Mul mul, Sub sub) {
  OpsField<T, IsZero, Inverse, Mul, Sub> f{is_zero, inverse, mul, sub, {}};
  if (elim::gauss_jordan(f, e.rows, cols, cols, e.pivots)) return {};
  // invert() and stop_row() never end the elimination, so a stop has to come from stop_column(),
  // which stores its refusal first. Without one there would be no error to hand back.
  if (!f.stop) panic("nullspace: an elimination stopped without a refusal");
  return std::unexpected(std::move(*f.stop));
}

// The basis vectors of an echelon form: one per free column.
template <class T, class Neg>
std::vector<std::vector<T>> basis_vectors(const Echelon<T>& e, std::size_t cols, const T& zero, const T& one,
                                          Neg neg) {
  // For the single reduced row [1 2] with pivot column 0, the free column 1 gives (-2, 1): one at
  // the free place and the negated row entry at the pivot's place.
  return elim::kernel_basis(e.rows, e.pivots, cols, zero, one, neg);
}

using Basis = std::expected<std::vector<Matrix>, NullspaceFailure>;

std::unexpected<NullspaceFailure> stop_failure(const budget::BudgetError& stop) {
  return std::unexpected<NullspaceFailure>(stop);
}

// The rational path: the reduced echelon form over Q (qmat::rref).
Basis rational_path(std::vector<std::vector<Rational>> values, std::size_t c, ExprPool& pool) {
  auto e = qmat::rref(std::move(values), c);
  if (!e) {
    budget::record_refusal(e.error());
    return stop_failure(e.error());
  }
  return columns_from_rationals(qmat::kernel_basis(*e, c), pool);
}

// The unit i must be the same expression the entries were read against, since the basis is written
// back in terms of it.
Basis gaussian_path(std::vector<std::vector<GaussianRational>> values, std::size_t c, ExprId i, ExprPool& pool) {
  Echelon<GaussianRational> e{std::move(values), {}};
  const auto is_zero = [](const GaussianRational& g) { return g.is_zero(); };
  const auto inverse = [](const GaussianRational& g) {
    // The squared modulus is zero only when both parts are, so any non-zero pivot can be inverted.
    // For 1 + 2i it is 5, and the inverse is 1/5 - 2/5 i.
    const Rational n = g.re * g.re + g.im * g.im;
    return GaussianRational{g.re / n, (-g.im) / n};
  };
  const auto sub = [](const GaussianRational& a, const GaussianRational& b) {
    return GaussianRational{a.re - b.re, a.im - b.im};
  };
  if (auto done = eliminate(e, c, is_zero, inverse, gaussian_mul, sub); !done) return stop_failure(done.error());
  auto vectors = basis_vectors(e, c, GaussianRational{}, GaussianRational{Rational(1, 1), Rational()},
                               [](const GaussianRational& g) { return GaussianRational{-g.re, -g.im}; });
  auto columns = columns_from_gaussians(vectors, i, pool);
  if (!columns) return stop_failure(columns.error());
  return *std::move(columns);
}

// Gauss-Jordan on expressions, with the zero test deciding what may be a pivot. An entry becomes a
// pivot only when it is proved non-zero, since its inverse is taken; a column without such an
// entry is free only when all its candidates are proved zero.
Basis symbolic_path(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  std::vector<std::vector<ExprId>> rows(r);
  for (std::size_t k = 0; k < r; ++k) rows[k] = Matrix::row(m, k, 0, c);
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
  rules::CheckedSimplifier simplified(pool);
  std::vector<std::size_t> pivots;
  std::size_t pr = 0;
  for (std::size_t j = 0; j < c && pr < r; ++j) {
    if (auto s = budget::poll(); !s) return stop_failure(s.error());
    std::optional<std::size_t> at;
    std::optional<ExprId> undecided;
    ExprId pivot = zero;
    for (std::size_t k = pr; k < r && !at; ++k) {
      // Simplifying yields an id even when the simplifier has stopped, so stop() is consulted
      // before the value reaches the zero test.
      const ExprId v = simplified(rows[k][j]);
      if (simplified.stop()) return stop_failure(*simplified.stop());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, v);
      if (!verdict) return stop_failure(verdict.error());
      switch (*verdict) {
        // A proved zero is stored as the literal 0, so later row operations do not carry an
        // expression that merely equals zero.
        case zero_test::ZeroVerdict::Zero: rows[k][j] = zero; break;
        case zero_test::ZeroVerdict::NonZero:
          at = k;
          pivot = v;
          break;
        case zero_test::ZeroVerdict::Undecided:
          // The first undecided entry is only remembered, because a later row may still offer a
          // proved pivot, and then the doubt no longer matters.
          if (!undecided) undecided = v;
          break;
      }
    }
    if (!at) {
      // With no proved pivot the undecided entry might be zero or not, so the column could be free
      // or a pivot column and the basis would differ. The entry is returned as the reason for the
      // failure.
      if (undecided) return std::unexpected(*undecided);
      // All candidates are proved zero: the column is free and pr stays, so the same row is tried
      // against the next column.
      continue;
    }
    if (*at != pr) std::swap(rows[*at], rows[pr]);
    const ExprId inv = simplified(pool.pow(pivot, minus_one));
    for (ExprId& x : rows[pr]) x = simplified(pool.mul({inv, x}));
    // Rows above the pivot are cleared as well as those below, which makes the form fully reduced
    // and lets the basis be read without back substitution.
    for (std::size_t k = 0; k < r; ++k) {
      if (k == pr) continue;
      // The factor is taken before the row changes, because the loop below also overwrites column
      // j, where the factor comes from.
      const ExprId f = simplified(rows[k][j]);
      if (simplified.stop()) return stop_failure(*simplified.stop());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, f);
      if (!verdict) return stop_failure(verdict.error());
      // Only a proved zero is skipped. An undecided factor is still eliminated, since subtracting
      // f times the pivot row is correct whether or not f is zero.
      if (*verdict == zero_test::ZeroVerdict::Zero) continue;
      for (std::size_t l = 0; l < c; ++l) {
        const ExprId scaled = pool.mul({minus_one, f, rows[pr][l]});
        rows[k][l] = simplified(pool.add({rows[k][l], scaled}));
      }
      if (simplified.stop()) return stop_failure(*simplified.stop());
    }
    pivots.push_back(j);
    ++pr;
  }
  // The rows from pr on have been reduced to zero and carry no condition. Dropping them leaves row
  // k paired with pivots[k].
  rows.resize(pr);
  Echelon<ExprId> e{std::move(rows), std::move(pivots)};
  auto vectors = basis_vectors(e, c, zero, one, [&](ExprId x) { return simplified(pool.mul({minus_one, x})); });
  if (simplified.stop()) return stop_failure(*simplified.stop());
  return columns_from_exprs(vectors);
}

// The 2x2 closed form, or nothing when it does not apply; a stop of the
// simplifier or of the zero test is the error value.
std::expected<std::optional<std::vector<Matrix>>, budget::BudgetError> closed_form_2x2(const Matrix& m,
                                                                                         ExprPool& pool,
                                                                                         bool check_determinant) {
  using zero_test::ZeroVerdict;
  // Each row is one batch of the simplifier.
  auto top = Matrix::check_simplify(Matrix(Matrix::row(m, 0, 0, 2), 1, 2), pool);
  if (!top) return std::unexpected(top.error());
  auto bottom = Matrix::check_simplify(Matrix(Matrix::row(m, 1, 0, 2), 1, 2), pool);
  if (!bottom) return std::unexpected(bottom.error());
  // The matrix is [a b; c d], and its determinant is a*d - b*c.
  const ExprId a = top->at(0, 0), b = top->at(0, 1), c = bottom->at(0, 0), d = bottom->at(0, 1);
  const ExprId minus_one = pool.integer_i32(-1);
  const auto simplified_det =
      rules::simplified_or_stop(pool.add({pool.mul({a, d}), pool.mul({minus_one, b, c})}), pool);
  if (!simplified_det) return std::unexpected(simplified_det.error());
  const ExprId det = *simplified_det;
  // The basis vector (-y, x).
  using Closed = std::expected<std::optional<std::vector<Matrix>>, budget::BudgetError>;
  const auto vector = [&](ExprId y, ExprId x) -> Closed {
    auto minus_y = rules::simplified_or_stop(pool.mul({minus_one, y}), pool);
    if (!minus_y) return std::unexpected(minus_y.error());
    return columns_from_exprs({{*minus_y, x}});
  };
  // A determinant that is a non-zero number settles the answer without the zero test, even when
  // the caller asked for no determinant check: the empty basis means only the zero vector is
  // mapped to zero.
  if (auto q = pool.as_rational(det); q && !q->is_zero()) return std::vector<Matrix>{};
  // Without this check the matrix is taken to be singular. The caller must know that it is,
  // because the vectors built below are made to cancel one row and cancel the other only when the
  // determinant is zero.
  if (check_determinant) {
    const zero_test::CheckedVerdict v = zero_test::check_zero(pool, det);
    if (!v) return std::unexpected(v.error());
    switch (*v) {
      case ZeroVerdict::NonZero: return std::vector<Matrix>{};
      // No answer here is not a failure; nullspace_basis goes on to its general paths.
      case ZeroVerdict::Undecided: return std::nullopt;
      case ZeroVerdict::Zero: break;
    }
  }
  const zero_test::CheckedVerdict va = zero_test::check_zero(pool, a);
  if (!va) return std::unexpected(va.error());
  const zero_test::CheckedVerdict vb = zero_test::check_zero(pool, b);
  if (!vb) return std::unexpected(vb.error());
  // One proved non-zero entry in the first row is enough. The vector (-b, a) cancels that row, and
  // the zero determinant makes it cancel the second. For [2 4; 1 2] it is (-4, 2): 2*(-4) + 4*2 =
  // 0 and 1*(-4) + 2*2 = 0.
  if (*va == ZeroVerdict::NonZero || *vb == ZeroVerdict::NonZero)
    return vector(b, a);
  // The second row may be used only when the first is proved zero, since (-d, c) need not cancel a
  // first row that is merely undecided.
  if (*va == ZeroVerdict::Zero && *vb == ZeroVerdict::Zero) {
    const zero_test::CheckedVerdict vc = zero_test::check_zero(pool, c);
    if (!vc) return std::unexpected(vc.error());
    bool settled = *vc == ZeroVerdict::NonZero;
    if (!settled) {
      const zero_test::CheckedVerdict vd = zero_test::check_zero(pool, d);
      if (!vd) return std::unexpected(vd.error());
      settled = *vd == ZeroVerdict::NonZero;
    }
    if (settled) return vector(d, c);
  }
  // Reached by the zero matrix, whose null space needs two vectors, and by rows whose entries stay
  // undecided.
  return std::nullopt;
}

// --- the quadratic-field path ------------------------------------------------------

// a + b * sqrt(D) for the one radicand D of the matrix.
struct Quadratic {
  Rational a;
  Rational b;
  // D is not a perfect square, so sqrt(D) is irrational and a + b * sqrt(D) vanishes only when
  // both parts do.
  bool is_zero() const noexcept { return a.is_zero() && b.is_zero(); }
};

// The radicand of sqrt(D) or D^(1/2) when D is an Integer that is not a
// perfect square.
std::optional<Integer> integer_radicand(ExprId e, const ExprPool& pool) {
  auto r = zero_test::sqrt_radicand(pool, e);
  if (!r || pool.kind(*r) != Kind::Integer) return std::nullopt;
  const Integer& d = pool.node(*r).integer();
  // Negative integers are accepted as radicands. The integer is not reduced to its square-free
  // part, so 8 stays 8.
  if (d.sign() >= 0 && mpz_perfect_square_p(d.get()) != 0) return std::nullopt;
  return d;
}

// The square roots of non-square integers in `e`, through sums, products
// and powers, each node looked at once; the walk's stop as the error value.
budget::CheckResult collect_radicands(ExprId e, const ExprPool& pool, std::vector<std::pair<ExprId, Integer>>& found) {
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId x, const ExprData& n) {
    // A root is recorded whole and the walk does not go on into its radicand.
    if (auto d = integer_radicand(x, pool)) {
      found.emplace_back(x, std::move(*d));
      return false;
    }
    const Kind k = n.kind();
    // Other kinds of node are not entered. A root hidden inside one is not collected, and
    // QuadraticReader finds no value for such an entry either.
    return k == Kind::Add || k == Kind::Mul || k == Kind::Pow;
  });
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return {};
}

// Reads expressions as elements of Q(sqrt(D)) and supplies that field's product and inverse. One
// reader serves a whole matrix, so a subexpression shared between entries is evaluated once. The
// pool is held by reference and must outlive the reader.
class QuadraticReader {
 public:
  QuadraticReader(const Integer& d, const ExprPool& pool) : d_(d), pool_(pool) {}

  // The entry's value; nothing when it has none or its reading stopped
  // (stop() then holds the first refusal).
  std::optional<Quadratic> read(ExprId e) {
    // After a refusal nothing more is read. A caller that gets no value must look at stop() to
    // tell a refusal from an entry outside the field.
    if (stop_) return std::nullopt;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // compute() calls back into read() and may grow the memo, so no iterator into it is kept
    // across this call.
    std::optional<Quadratic> out = compute(e);
    memo_.emplace(e, out);
    return out;
  }

  // With D = 3, (1 + 2 sqrt(3)) * (2 + sqrt(3)) has a = 1*2 + 3*2*1 = 8 and b = 1*1 + 2*2 = 5.
  Quadratic mul(const Quadratic& x, const Quadratic& y) const {
    return Quadratic{x.a * y.a + Rational(d_) * x.b * y.b, x.a * y.b + x.b * y.a};
  }
  // The inverse of a non-zero element: (a - b sqrt(D)) / (a^2 - D b^2),
  // whose denominator is not zero because D is not a square.
  Quadratic inverse(const Quadratic& x) const {
    // For 1 + sqrt(2) the denominator is 1 - 2 = -1, which gives -1 + sqrt(2).
    const Rational n = x.a * x.a - Rational(d_) * x.b * x.b;
    return Quadratic{x.a / n, (-x.b) / n};
  }
  // The refusal of a rational value's size admission that stopped a read.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  std::optional<Quadratic> compute(ExprId e) {
    CheckedRational v = check_rational_value(e, pool_);
    if (!v) {
      stop_ = std::move(v.error());
      return std::nullopt;
    }
    if (*v) return Quadratic{std::move(**v), Rational()};
    // Tested before the switch because D^(1/2) is itself a Pow, and the Pow case would turn it
    // away for its non-integer exponent.
    if (auto d = integer_radicand(e, pool_)) {
      if (mpz_cmp(d->get(), d_.get()) != 0) return std::nullopt;
      return Quadratic{Rational(), Rational(1, 1)};
    }
    const ExprData& node = pool_.node(e);
    switch (node.kind()) {
      case Kind::Add: {
        Quadratic sum;
        for (ExprId t : node.args()) {
          auto v = read(t);
          if (!v) return std::nullopt;
          sum = Quadratic{sum.a + v->a, sum.b + v->b};
        }
        return sum;
      }
      case Kind::Mul: {
        Quadratic prod{Rational(1, 1), Rational()};
        for (ExprId f : node.args()) {
          auto v = read(f);
          if (!v) return std::nullopt;
          prod = mul(prod, *v);
        }
        return prod;
      }
      case Kind::Pow: {
        const ExprData& ex = pool_.node(node.exp());
        if (ex.kind() != Kind::Integer || !ex.integer().fits_i64()) return std::nullopt;
        const int64_t k = ex.integer().to_i64();
        // The power is formed by repeated multiplication, so the exponent is kept small; beyond 64
        // in size the path does not apply.
        if (k > 64 || k < -64) return std::nullopt;
        auto base = read(node.base());
        if (!base) return std::nullopt;
        // Zero has no inverse, and inverse() would divide by a zero denominator.
        if (k < 0 && base->is_zero()) return std::nullopt;
        // A negative power inverts the base once and then multiplies: (1 + sqrt(2))^-2 becomes (-1
        // + sqrt(2))^2 = 3 - 2 sqrt(2).
        Quadratic b = k < 0 ? inverse(*base) : *base;
        Quadratic out{Rational(1, 1), Rational()};
        for (int64_t j = 0; j < (k < 0 ? -k : k); ++j) out = mul(out, b);
        return out;
      }
      default: return std::nullopt;
    }
  }

  Integer d_;
  const ExprPool& pool_;
  // Expressions without a value are stored too, as empty optionals, so they are not examined
  // again.
  absl::flat_hash_map<ExprId, std::optional<Quadratic>, ExprIdHash> memo_;
  std::optional<budget::BudgetError> stop_;
};

// The stop as the optional basis of a path that may not apply, built in
// place: the budget's refusal, never another alternative.
std::optional<Basis> stopped_basis(const budget::BudgetError& stop) {
  return std::optional<Basis>(std::in_place, std::unexpect, std::in_place_type<budget::BudgetError>, stop);
}

// The path over Q(sqrt(D)) when every entry is built from rationals and
// the square root of one non-square integer D by sums, products and small
// integer powers; nothing when it does not apply.
std::optional<Basis> quadratic_path(const Matrix& m, ExprPool& pool) {
  std::vector<std::pair<ExprId, Integer>> found;
  for (ExprId e : m.entries())
    if (auto walked = collect_radicands(e, pool, found); !walked) return stopped_basis(walked.error());
  if (found.empty()) return std::nullopt;
  // Radicands are compared as plain integers, so sqrt(2) and sqrt(8) in one matrix rule this path
  // out although both lie in the same field.
  for (const auto& [node, d] : found)
    if (mpz_cmp(d.get(), found[0].second.get()) != 0) return std::nullopt;
  const Integer d = found[0].second;
  // The basis is written with this one form of the root, also when the entries spell it D^(1/2).
  const ExprId root = pool.func("sqrt", {pool.integer(d)});
  QuadraticReader reader(d, pool);
  const std::size_t r = m.rows(), c = m.cols();
  std::vector<std::vector<Quadratic>> values(r);
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < c; ++j) {
      auto v = reader.read(m.at(i, j));
      // The stop is tested before the missing value, since read() returns nothing in both cases
      // and only a missing value may lead on to the next path.
      if (reader.stop()) return stopped_basis(*reader.stop());
      if (!v) return std::nullopt;
      values[i].push_back(std::move(*v));
    }
  }
  Echelon<Quadratic> e{std::move(values), {}};
  const auto is_zero = [](const Quadratic& q) { return q.is_zero(); };
  const auto inverse = [&](const Quadratic& q) { return reader.inverse(q); };
  const auto mul = [&](const Quadratic& x, const Quadratic& y) { return reader.mul(x, y); };
  const auto sub = [](const Quadratic& x, const Quadratic& y) { return Quadratic{x.a - y.a, x.b - y.b}; };
  if (auto done = eliminate(e, c, is_zero, inverse, mul, sub); !done) return stopped_basis(done.error());
  auto vectors = basis_vectors(e, c, Quadratic{}, Quadratic{Rational(1, 1), Rational()},
                               [](const Quadratic& q) { return Quadratic{-q.a, -q.b}; });
  rules::CheckedSimplifier simplified(pool);
  std::vector<std::vector<ExprId>> exprs;
  for (const auto& v : vectors) {
    exprs.emplace_back();
    for (const Quadratic& q : v) {
      const ExprId a = pool.rational_from_parts(q.a.num(), q.a.den());
      if (q.b.is_zero()) {
        exprs.back().push_back(a);
      } else {
        const ExprId b = simplified(pool.mul({pool.rational_from_parts(q.b.num(), q.b.den()), root}));
        exprs.back().push_back(simplified(pool.add({a, b})));
      }
    }
    if (simplified.stop()) return stopped_basis(*simplified.stop());
  }
  return columns_from_exprs(exprs);
}

}  // namespace

// Three outcomes: a value, an empty optional when the expression is not read as a rational, and an
// error when the budget refuses. A power counts only with a non-negative integer exponent.
CheckedRational check_rational_value(ExprId expr, const ExprPool& pool) {
  const ExprData& node = pool.node(expr);
  switch (node.kind()) {
    case Kind::Integer: return Rational(node.integer());
    case Kind::Rational: return node.rational();
    case Kind::Add: {
      Rational sum;
      for (ExprId a : node.args()) {
        auto v = check_rational_value(a, pool);
        // Returning v as it stands passes on either outcome, no value or refusal, without mixing
        // them up.
        if (!v || !*v) return v;
        sum = sum + **v;
      }
      return sum;
    }
    case Kind::Mul: {
      Rational prod(1, 1);
      for (ExprId a : node.args()) {
        auto v = check_rational_value(a, pool);
        if (!v || !*v) return v;
        prod = prod * **v;
      }
      return prod;
    }
    case Kind::Pow: {
      const ExprData& e = pool.node(node.exp());
      // The exponent is checked to fit 64 bits before to_i64() is called on it.
      if (e.kind() != Kind::Integer || e.integer().sign() < 0 || !e.integer().fits_i64() ||
          e.integer().to_i64() > kMaxPowerExponent)
        return std::nullopt;
      auto checked_base = check_rational_value(node.base(), pool);
      if (!checked_base || !*checked_base) return checked_base;
      const Rational* b = &**checked_base;
      const uint64_t k = static_cast<uint64_t>(e.integer().to_i64());
      // An exponent of zero gives 1 for every base with a value, zero included.
      if (k == 0) return Rational(1, 1);
      // The power's parts have at most k times the base's bits (two of them).
      const uint64_t bits = rational_bits(*b);
      // Dividing instead of multiplying avoids overflow: past this line bits * k is at most 2^40.
      // A base of 1024 bits allows exponents up to 2^30.
      if (bits > 0 && k > (uint64_t{1} << 40) / bits) return std::nullopt;
      if (budget::CheckResult admitted = budget::check_bit_alloc(bits * k, 2); !admitted) {
        // A refusal of the frame's byte limit is a stop, recorded where it
        // is met (it is not met again once the power is not formed). A size
        // past the process's own ceilings only leaves no value.
        if (admitted.error().kind() != budget::BudgetError::Kind::Memory) return std::nullopt;
        budget::record_refusal(admitted.error());
        return std::unexpected(std::move(admitted.error()));
      }
      Rational out;
      mpz_pow_ui(mpq_numref(out.get()), b->num_ptr(), static_cast<unsigned long>(k));
      mpz_pow_ui(mpq_denref(out.get()), b->den_ptr(), static_cast<unsigned long>(k));
      // The two parts were written directly, past the mpq functions, and GMP's rational arithmetic
      // expects its operands in canonical form.
      mpq_canonicalize(out.get());
      return out;
    }
    default: return std::nullopt;
  }
}

// For (1 + 2i)(3 + i) the parts are 1*3 - 2*1 = 1 and 1*1 + 2*3 = 7.
GaussianRational gaussian_mul(const GaussianRational& a, const GaussianRational& b) {
  return GaussianRational{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Entries are compared with this expression by id, so an imaginary unit built in a different form
// is not recognised.
ExprId imaginary_unit(ExprPool& pool) { return pool.func("sqrt", {pool.integer_i32(-1)}); }

// The simplifier may stop inside; the caller has to check simplify.stop() before using the
// returned id.
ExprId gaussian_to_expr(const GaussianRational& g, ExprId i, ExprPool& pool, rules::CheckedSimplifier& simplify) {
  const ExprId re = pool.rational_from_parts(g.re.num(), g.re.den());
  if (g.im.is_zero()) return re;
  const ExprId im = simplify(pool.mul({pool.rational_from_parts(g.im.num(), g.im.den()), i}));
  return simplify(pool.add({re, im}));
}

// Reads a rational, the unit i, a rational multiple of i, or a sum of such terms. A product of two
// complex sums such as (1 + i)*(2 + i) is not expanded and has no value here.
std::expected<std::optional<GaussianRational>, budget::BudgetError> gaussian_value(ExprId expr, ExprId i,
                                                                                  const ExprPool& pool) {
  CheckedRational whole = check_rational_value(expr, pool);
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (*whole) return GaussianRational{std::move(**whole), Rational()};
  if (expr == i) return GaussianRational{Rational(), Rational(1, 1)};
  // A product with the unit among its factors: (0, product of the others).
  const auto imaginary_term = [&](ExprId t) -> CheckedRational {
    if (t == i) return Rational(1, 1);
    const ExprData& node = pool.node(t);
    if (node.kind() != Kind::Mul) return std::nullopt;
    bool seen = false;
    Rational q(1, 1);
    for (ExprId f : node.args()) {
      // Only the first i is taken as the unit. A second one goes to check_rational_value, which
      // finds no value, so i*i is not mistaken for i.
      if (f == i && !seen) {
        seen = true;
        continue;
      }
      CheckedRational v = check_rational_value(f, pool);
      if (!v || !*v) return v;
      q = q * **v;
    }
    // A product without the unit is not imaginary; the sum below then tries it as a real term.
    if (!seen) return std::nullopt;
    return q;
  };
  CheckedRational term = imaginary_term(expr);
  if (!term) return std::unexpected(std::move(term.error()));
  if (*term) return GaussianRational{Rational(), std::move(**term)};
  const ExprData& node = pool.node(expr);
  if (node.kind() != Kind::Add) return std::nullopt;
  GaussianRational sum;
  for (ExprId t : node.args()) {
    // Each term is tried as imaginary first and as real second, and both parts accumulate: 3 + 2*i
    // + i gives re = 3 and im = 3.
    CheckedRational q = imaginary_term(t);
    if (!q) return std::unexpected(std::move(q.error()));
    if (*q) {
      sum.im = sum.im + **q;
      continue;
    }
    CheckedRational v = check_rational_value(t, pool);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return std::nullopt;
    sum.re = sum.re + **v;
  }
  return sum;
}

std::vector<Matrix> columns_from_exprs(const std::vector<std::vector<ExprId>>& vectors) {
  std::vector<Matrix> out;
  out.reserve(vectors.size());
  for (const auto& v : vectors) {
    std::vector<std::vector<ExprId>> rows;
    rows.reserve(v.size());
    for (ExprId e : v) rows.push_back({e});
    auto col = Matrix::from_rows(std::move(rows));
    // Each row holds exactly one entry, so the rows cannot differ in length; a failure here is an
    // internal error and not a property of the input.
    if (!col) panic("expr col");
    out.push_back(std::move(*col));
  }
  return out;
}

// No simplifier is involved, so unlike the Gaussian conversion this one has no budget stop to
// return.
std::vector<Matrix> columns_from_rationals(const std::vector<std::vector<Rational>>& vectors, ExprPool& pool) {
  std::vector<Matrix> out;
  out.reserve(vectors.size());
  for (const auto& v : vectors) {
    std::vector<std::vector<ExprId>> rows;
    rows.reserve(v.size());
    for (const Rational& q : v) rows.push_back({pool.rational_from_parts(q.num(), q.den())});
    auto col = Matrix::from_rows(std::move(rows));
    if (!col) panic("cols");
    out.push_back(std::move(*col));
  }
  return out;
}

std::expected<std::vector<Matrix>, budget::BudgetError> columns_from_gaussians(
    const std::vector<std::vector<GaussianRational>>& vectors, ExprId i, ExprPool& pool) {
  rules::CheckedSimplifier simplify(pool);
  std::vector<Matrix> out;
  out.reserve(vectors.size());
  for (const auto& v : vectors) {
    std::vector<std::vector<ExprId>> rows;
    rows.reserve(v.size());
    for (const GaussianRational& g : v) rows.push_back({gaussian_to_expr(g, i, pool, simplify)});
    // Checked once per vector, before its entries are put into a matrix, so no column is built
    // from a stopped simplification.
    if (simplify.stop()) return std::unexpected(*simplify.stop());
    auto col = Matrix::from_rows(std::move(rows));
    if (!col) panic("qi col");
    out.push_back(std::move(*col));
  }
  return out;
}

// Tries the paths from the most special to the most general. The result is an empty list when the
// null space is trivial; the error is either the budget's refusal or the undecided expression.
Basis nullspace_basis(const Matrix& m, ExprPool& pool, bool check_determinant) {
  const std::size_t r = m.rows(), c = m.cols();
  if (r == 2 && c == 2) {
    auto closed = closed_form_2x2(m, pool, check_determinant);
    if (!closed) return stop_failure(closed.error());
    if (*closed) return std::move(**closed);
  }
  {
    std::vector<std::vector<Rational>> values(r);
    bool all = true;
    for (std::size_t i = 0; i < r && all; ++i) {
      values[i].reserve(c);
      for (std::size_t j = 0; j < c && all; ++j) {
        // One entry without a rational value ends the scan, and the values read so far are
        // dropped.
        auto v = check_rational_value(m.at(i, j), pool);
        if (!v) return stop_failure(v.error());
        if (*v) values[i].push_back(std::move(**v));
        else all = false;
      }
    }
    if (all) return rational_path(std::move(values), c, pool);
  }
  // Built only once the rational reading has failed, then used both to read the entries and to
  // write the basis.
  const ExprId i = imaginary_unit(pool);
  {
    std::vector<std::vector<GaussianRational>> values(r);
    bool all = true;
    for (std::size_t k = 0; k < r && all; ++k) {
      values[k].reserve(c);
      for (std::size_t j = 0; j < c && all; ++j) {
        auto v = gaussian_value(m.at(k, j), i, pool);
        if (!v) return stop_failure(v.error());
        if (*v) values[k].push_back(std::move(**v));
        else all = false;
      }
    }
    if (all) return gaussian_path(std::move(values), c, i, pool);
  }
  // A filled optional means the path applied or was stopped; both are final, and only an empty one
  // leads on to the symbolic elimination.
  if (auto q = quadratic_path(m, pool)) return std::move(*q);
  return symbolic_path(m, pool);
}

}  // namespace eigen

namespace linalg {

std::expected<std::vector<Matrix>, LinearAlgebraError> nullspace(const Matrix& m, ExprPool& pool) {
  // The determinant check is on because nothing is known about the matrix here, and an invertible
  // 2x2 one must give an empty basis.
  auto basis = eigen::nullspace_basis(m, pool, true);
  if (!basis) {
    if (const auto* stop = std::get_if<budget::BudgetError>(&basis.error())) return std::unexpected(*stop);
    // The remaining alternative is the expression whose zero test stayed undecided; it is turned
    // into the detail of the error.
    return std::unexpected(LinearAlgebraError::FieldUnsupported{
        zero_test::undecided_detail(pool, std::get<ExprId>(basis.error()), false)});
  }
  return std::move(*basis);
}

}  // namespace linalg

}  // namespace tessaryn

#include "matrix/factor_lu_qr.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "matrix/rational.h"
#include "matrix/row_reduce.h"
#include "poly/cancel.h"
#include "poly/rational_function.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "zero_test/zero_test.h"

namespace tessaryn::linalg {

namespace {

std::unexpected<LinearAlgebraError> fail(LinearAlgebraError e) { return std::unexpected(std::move(e)); }

// A refusal of the budget: the family's stop.
std::unexpected<LinearAlgebraError> stopped(const budget::BudgetError& stop) { return fail(stop); }

// FieldUnsupported carrying the record of the undecided entry e.
std::unexpected<LinearAlgebraError> undecided(ExprId e, const ExprPool& pool) {
  return std::unexpected(
      LinearAlgebraError(LinearAlgebraError::FieldUnsupported{zero_test::undecided_detail(pool, e, false)}));
}

// The reduced fraction n/d as the expression n * d^-1 (0 when n is 0, n
// when d is 1), the form of cancel::to_expr_polled; the budget's refusal
// when it stops the conversion of either polynomial.
std::expected<ExprId, budget::BudgetError> fraction_expr(const poly::RationalFunction& f, ExprPool& pool) {
  const auto n = poly::MultiPoly::to_expr_or_stop(f.numer, pool);
  if (!n) return std::unexpected(n.error());
  const auto d = poly::MultiPoly::to_expr_or_stop(f.denom, pool);
  if (!d) return std::unexpected(d.error());
  const ExprData& nn = pool.node(*n);
  if (nn.kind() == Kind::Integer && nn.integer().is_zero()) return *n;
  if (pool.is_integer_one(*d)) return *n;
  return pool.mul({*n, pool.intern(ExprData::pow(*d, pool.integer_i32(-1)))});
}

Matrix grid(std::vector<std::vector<ExprId>> rows, std::size_t r, std::size_t c) {
  if (r == 0) return Matrix({}, 0, c);
  auto m = Matrix::from_rows(std::move(rows));
  if (!m) panic("rational grid");
  return std::move(*m);
}

std::expected<LuResult, LinearAlgebraError> rational_lu(RationalRows a, std::size_t r, std::size_t c,
                                                        ExprPool& pool) {
  std::vector<std::size_t> perm(r);
  for (std::size_t i = 0; i < r; ++i) perm[i] = i;
  RationalRows l(r, std::vector<Rational>(r)), u(r, std::vector<Rational>(c));
  for (std::size_t i = 0; i < r; ++i) l[i][i] = Rational(1, 1);
  const std::size_t steps = r < c ? r : c;
  for (std::size_t k = 0; k < steps; ++k) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    std::size_t t = k;
    Rational best = a[k][k].abs();
    for (std::size_t i = k + 1; i < r; ++i) {
      Rational v = a[i][k].abs();
      if (mpq_cmp(v.get(), best.get()) > 0) {
        best = std::move(v);
        t = i;
      }
    }
    if (!a[t][k].is_zero()) {
      if (t != k) {
        std::swap(a[t], a[k]);
        std::swap(perm[t], perm[k]);
        for (std::size_t j = 0; j < k; ++j) std::swap(l[t][j], l[k][j]);
      }
      for (std::size_t j = k; j < c; ++j) u[k][j] = a[k][j];
      for (std::size_t i = k + 1; i < r; ++i) {
        if (a[i][k].is_zero()) continue;
        // A step per entry of the row update: the rationals grow with k, so
        // one column can take long on a large matrix.
        if (auto s = budget::poll(c - k); !s) return stopped(s.error());
        const Rational m = a[i][k] / a[k][k];
        l[i][k] = m;
        for (std::size_t j = k; j < c; ++j) a[i][j] = a[i][j] - m * a[k][j];
      }
    } else {
      for (std::size_t j = k; j < c; ++j) u[k][j] = a[k][j];
    }
  }
  auto lower = matrix::check_from_rational_rows(l, r, pool);
  if (!lower) return stopped(lower.error());
  auto upper = matrix::check_from_rational_rows(u, c, pool);
  if (!upper) return stopped(upper.error());
  return LuResult{*std::move(lower), *std::move(upper), std::move(perm)};
}

std::expected<LuResult, LinearAlgebraError> symbolic_lu(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  std::vector<std::vector<ExprId>> a(r);
  for (std::size_t i = 0; i < r; ++i) a[i] = Matrix::row(m, i, 0, c);
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
  std::vector<std::vector<ExprId>> l(r, std::vector<ExprId>(r, zero)), u(r, std::vector<ExprId>(c, zero));
  for (std::size_t i = 0; i < r; ++i) l[i][i] = one;
  rules::CheckedSimplifier simplified(pool);
  std::vector<std::size_t> perm(r);
  for (std::size_t i = 0; i < r; ++i) perm[i] = i;
  const std::size_t steps = r < c ? r : c;
  for (std::size_t k = 0; k < steps; ++k) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    auto found = find_pivot(a, k, r, k, pool);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      const auto [t, value] = **found;
      if (t != k) {
        std::swap(a[t], a[k]);
        std::swap(perm[t], perm[k]);
        for (std::size_t j = 0; j < k; ++j) std::swap(l[t][j], l[k][j]);
      }
      a[k][k] = value;
      for (std::size_t j = k; j < c; ++j) u[k][j] = a[k][j];
      const ExprId inv = simplified(pool.pow(value, minus_one));
      for (std::size_t i = k + 1; i < r; ++i) {
        const ExprId mult = simplified(pool.mul({a[i][k], inv}));
        l[i][k] = mult;
        for (std::size_t j = k; j < c; ++j) {
          const ExprId scaled = simplified(pool.mul({mult, a[k][j]}));
          a[i][j] = simplified(pool.add({a[i][j], simplified(pool.mul({minus_one, scaled}))}));
        }
        if (simplified.stop()) return stopped(*simplified.stop());
      }
    } else {
      for (std::size_t j = k; j < c; ++j) u[k][j] = a[k][j];
    }
  }
  if (simplified.stop()) return stopped(*simplified.stop());
  return LuResult{grid(std::move(l), r, r), grid(std::move(u), r, c), std::move(perm)};
}

// v - rho * q, entry by entry (products through the pool, the difference
// as the entry-wise difference node).
std::vector<ExprId> minus_multiple(const std::vector<ExprId>& v, ExprId rho, const std::vector<ExprId>& q,
                                   ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  std::vector<ExprId> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = pool.add({v[i], pool.mul({minus_one, pool.mul({rho, q[i]})})});
  return out;
}

std::expected<Matrix, LinearAlgebraError> rational_cholesky(const RationalRows& a, std::size_t n, ExprPool& pool) {
  RationalRows l(n, std::vector<Rational>(n));
  std::vector<Rational> d(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    Rational dj = a[j][j];
    for (std::size_t k = 0; k < j; ++k) dj = dj - l[j][k] * l[j][k] * d[k];
    if (dj.sign() <= 0) return fail(LinearAlgebraError::NotPositiveDefinite{});
    d[j] = dj;
    l[j][j] = Rational(1, 1);
    for (std::size_t i = j + 1; i < n; ++i) {
      Rational s = a[i][j];
      for (std::size_t k = 0; k < j; ++k) s = s - l[i][k] * l[j][k] * d[k];
      l[i][j] = s / dj;
    }
  }
  const ExprId zero = pool.integer_i32(0);
  rules::CheckedSimplifier simplified(pool);
  std::vector<ExprId> roots(n);
  for (std::size_t j = 0; j < n; ++j) {
    auto num = exact_isqrt(d[j].num());
    auto den = exact_isqrt(d[j].den());
    if (num && den) roots[j] = pool.rational_from_parts(std::move(*num), std::move(*den));
    else roots[j] = simplified(pool.func("sqrt", {pool.rational_from_parts(d[j].num(), d[j].den())}));
  }
  std::vector<std::vector<ExprId>> rows(n, std::vector<ExprId>(n, zero));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j)
      rows[i][j] = simplified(pool.mul({pool.rational_from_parts(l[i][j].num(), l[i][j].den()), roots[j]}));
  if (simplified.stop()) return stopped(*simplified.stop());
  return grid(std::move(rows), n, n);
}

std::expected<Matrix, LinearAlgebraError> symbolic_cholesky(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows();
  const ExprId zero = pool.integer_i32(0), minus_one = pool.integer_i32(-1);
  rules::CheckedSimplifier simplified(pool);
  std::vector<std::vector<ExprId>> l(n, std::vector<ExprId>(n, zero));
  for (std::size_t i = 0; i < n; ++i) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    for (std::size_t j = 0; j <= i; ++j) {
      ExprId s = zero;
      for (std::size_t k = 0; k < j; ++k) s = simplified(pool.add({s, pool.mul({l[i][k], l[j][k]})}));
      const ExprId rest = simplified(pool.add({m.at(i, j), pool.mul({minus_one, s})}));
      if (j < i) {
        l[i][j] = simplified(pool.mul({rest, pool.pow(l[j][j], minus_one)}));
        continue;
      }
      if (simplified.stop()) return stopped(*simplified.stop());
      // The diagonal radicand: proved non-zero before anything divides by
      // its root, and positive when it is a rational constant.
      if (auto q = pool.as_rational(rest); q && q->sign() <= 0) return fail(LinearAlgebraError::NotPositiveDefinite{});
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, rest);
      if (!verdict) return stopped(verdict.error());
      switch (*verdict) {
        case zero_test::ZeroVerdict::Zero: return fail(LinearAlgebraError::NotPositiveDefinite{});
        case zero_test::ZeroVerdict::Undecided: return undecided(rest, pool);
        case zero_test::ZeroVerdict::NonZero: break;
      }
      l[i][i] = simplified(pool.func("sqrt", {rest}));
    }
    if (simplified.stop()) return stopped(*simplified.stop());
  }
  return grid(std::move(l), n, n);
}

// --- QR over rational functions ------------------------------------------
//
// Gram-Schmidt on expressions normalises each column by 1/sqrt(radicand)
// and carries those roots into the next column's projections: the radicand
// of column j is an expanded sum over the roots of all earlier columns, not
// brought to one denominator, and on a 4 x 4 matrix of low-degree
// polynomials in two symbols it runs to gigabytes. When every entry is a
// rational function of its atoms, the orthogonal residuals
//   w_j = a_j - sum_k (w_k . a_j) / (w_k . w_k) w_k
// are rational functions themselves (no root enters them), kept reduced;
// only the output takes one square root per column:
//   Q[:, j] = w_j / sqrt(n_j),  R[k][j] = (w_k . a_j) / sqrt(n_k),
//   R[j][j] = sqrt(n_j),  n_j = w_j . w_j.
// This is the same Q and R as the modified Gram-Schmidt of qr() (the
// residuals are equal in exact arithmetic). A squared length that is the
// zero fraction is zero (a sum of squares of fractions over the rationals
// vanishes only when every term does); one that is not is non-zero when
// the atoms are free symbols, and is otherwise put to the zero test.

using poly::ConversionError;
using poly::RationalFunction;
using Fractions = std::vector<RationalFunction>;

// The stop of a refused fraction operation; nothing for a refusal that is
// not the budget's (the caller takes the expression route instead, whose
// first poll answers a refusal an inner computation left pending).
std::optional<budget::BudgetError> conversion_stop(const ConversionError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return *stop;
  return std::nullopt;
}

// The outcome of one fraction step: the value, a budget stop, or a refusal
// that sends the matrix to the expression route.
template <class T>
using FractionStep = std::expected<T, std::optional<budget::BudgetError>>;

FractionStep<RationalFunction> lifted(std::expected<RationalFunction, ConversionError> r) {
  if (r) return std::move(*r);
  return std::unexpected(conversion_stop(r.error()));
}

FractionStep<RationalFunction> fraction_dot(const Fractions& u, const Fractions& v, const RationalFunction& zero) {
  RationalFunction acc = zero;
  for (std::size_t i = 0; i < u.size(); ++i) {
    auto p = lifted(RationalFunction::mul(u[i], v[i]));
    if (!p) return p;
    auto s = lifted(RationalFunction::add(std::move(acc), std::move(*p)));
    if (!s) return s;
    acc = std::move(*s);
  }
  return acc;
}

// v - (d / n) w, entry by entry.
FractionStep<Fractions> fraction_minus_multiple(Fractions v, const RationalFunction& d, const RationalFunction& n,
                                                const Fractions& w) {
  auto ratio = lifted(RationalFunction::div(d, n));
  if (!ratio) return std::unexpected(ratio.error());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto p = lifted(RationalFunction::mul(*ratio, w[i]));
    if (!p) return std::unexpected(p.error());
    auto s = lifted(RationalFunction::sub(std::move(v[i]), std::move(*p)));
    if (!s) return std::unexpected(s.error());
    v[i] = std::move(*s);
  }
  return v;
}

// One orthogonal residual and its squared length; `n` zero for a column
// of Q that is zero.
struct Residual {
  Fractions w;
  RationalFunction n;
  bool own = true;  // the residual of the input column itself, not a unit vector's
};

// v minus its projections on the residuals so far; `dots`, when given, are
// the products w_k . v of the basis with v (the residuals are orthogonal,
// so the projections on v itself are the projections on what is left of it).
FractionStep<Fractions> orthogonalised(Fractions v, const std::vector<Residual>& basis, const RationalFunction& zero,
                                       const Fractions* dots = nullptr) {
  const Fractions original = dots ? Fractions{} : v;
  for (std::size_t k = 0; k < basis.size(); ++k) {
    const Residual& b = basis[k];
    if (b.n.is_zero()) continue;
    FractionStep<RationalFunction> d = dots ? FractionStep<RationalFunction>((*dots)[k]) : fraction_dot(b.w, original, zero);
    if (!d) return std::unexpected(d.error());
    if (d->is_zero()) continue;
    auto next = fraction_minus_multiple(std::move(v), *d, b.n, b.w);
    if (!next) return next;
    v = std::move(*next);
  }
  return v;
}

// A matrix of numbers with a float among them is factored over the exact
// values of its entries (a float is the binary fraction it holds), so every
// squared length is decided exactly as for rationals; its Q and R are then
// floats at the entries' largest precision. Expressions over float atoms
// would carry each column's root into the next column's radicand, which the
// simplifier cannot fold: a 4 x 4 float matrix ran for minutes that way.

// The exact value of an Integer, Rational or finite Float node; nothing for
// any other node.
std::optional<Rational> exact_number(const ExprData& n) {
  switch (n.kind()) {
    case Kind::Integer: return Rational(n.integer());
    case Kind::Rational: return n.rational();
    case Kind::Float:
      if (n.flt().is_nan() || n.flt().is_inf()) return std::nullopt;
      return numeric::exact_float_value(n.flt());
    default: return std::nullopt;
  }
}

// The largest precision of the Float entries of a matrix whose entries are
// all Integer, Rational or finite Float nodes, one of them a Float; nothing
// otherwise.
std::optional<uint32_t> float_entries_precision(const Matrix& m, const ExprPool& pool) {
  uint32_t prec = 0;
  for (ExprId e : m.entries()) {
    const ExprData& n = pool.node(e);
    if (!exact_number(n)) return std::nullopt;
    if (n.kind() == Kind::Float) prec = std::max(prec, n.prec());
  }
  if (prec == 0) return std::nullopt;
  return prec;
}

// The value of a fraction over no generators (a rational constant).
Rational constant_value(const RationalFunction& f) {
  if (f.is_zero()) return Rational();
  return Rational(f.numer.terms.front().coeff, f.denom.terms.front().coeff);
}

// The Float node of num / sqrt(den) (den > 0), or of sqrt(den) when `num`
// is nothing, at `prec` bits: computed with 64 guard bits, then rounded to
// nearest.
ExprId float_over_root(const std::optional<Rational>& num, const Rational& den, uint32_t prec, ExprPool& pool) {
  const mpfr_prec_t work = static_cast<mpfr_prec_t>(prec) + 64;
  Float root(work);
  mpfr_set_q(root.get(), den.get(), MPFR_RNDN);
  mpfr_sqrt(root.get(), root.get(), MPFR_RNDN);
  Float v(work);
  if (num) {
    mpfr_set_q(v.get(), num->get(), MPFR_RNDN);
    mpfr_div(v.get(), v.get(), root.get(), MPFR_RNDN);
  } else {
    mpfr_swap(v.get(), root.get());
  }
  Float out(static_cast<mpfr_prec_t>(prec));
  mpfr_set(out.get(), v.get(), MPFR_RNDN);
  return pool.intern(ExprData::floating(std::move(out), prec));
}

// QR of a matrix whose entries are rational functions of commutative
// symbols and other atoms, at least one of them, or numbers with a float
// among them (factored in floats, as above); nothing (the expression
// route decides) when an entry is not one, a fraction operation is refused
// other than by the budget, or the zero test finds a squared length zero
// that is not the zero fraction.
std::optional<std::expected<QrResult, LinearAlgebraError>> fraction_qr(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  std::vector<ExprId> gens;
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) cancel::collect_generators(m.at(i, j), {}, pool, gens);
  // Without generators, only a matrix of numbers with a float among them
  // is factored here.
  std::optional<uint32_t> float_prec;
  if (gens.empty()) {
    float_prec = float_entries_precision(m, pool);
    if (!float_prec) return std::nullopt;
  }
  using Out = std::expected<QrResult, LinearAlgebraError>;
  const auto stop_of = [](const std::optional<budget::BudgetError>& e) -> std::optional<Out> {
    if (e) return Out(stopped(*e));
    return std::nullopt;
  };
  // Other generators (calls, powers with symbolic exponents) are atoms of
  // the fractions: the arithmetic holds whatever values they take, but a
  // squared length that is not the zero fraction may still vanish, so the
  // zero test settles it. Non-commutative symbols anywhere keep the
  // expression route.
  bool free_symbols = true;
  for (ExprId g : gens) {
    if (pool.kind(g) != Kind::Symbol) free_symbols = false;
    else if (!pool.node(g).symbol_commutative()) return std::nullopt;
  }
  if (!free_symbols) {
    const auto non_commutative = [](ExprId, const ExprData& n) {
      return n.kind() == Kind::Symbol && !n.symbol_commutative();
    };
    for (ExprId e : m.entries()) {
      const walk::SearchOutcome found = walk::find_node(e, pool, non_commutative);
      if (const budget::BudgetError* stop = found.stop()) return Out(stopped(*stop));
      if (found == walk::Search::kFound) return std::nullopt;
    }
  }
  // Whether a squared length is non-zero; `exit` is set when the matrix
  // ends here: an undecided length is refused naming it, and a length the
  // zero test finds zero although its fraction is not leaves the matrix to
  // the expression route.
  std::optional<std::optional<Out>> exit;
  const auto nonzero = [&](const RationalFunction& n) {
    if (n.is_zero()) return false;
    if (free_symbols) return true;
    const auto e = fraction_expr(n, pool);
    if (!e) return exit = Out(stopped(e.error())), false;
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, *e);
    if (!verdict) return exit = Out(stopped(verdict.error())), false;
    switch (*verdict) {
      case zero_test::ZeroVerdict::NonZero: return true;
      case zero_test::ZeroVerdict::Zero: return exit = std::optional<Out>{}, false;
      case zero_test::ZeroVerdict::Undecided: return exit = Out(undecided(*e, pool)), false;
    }
    return false;
  };
  std::vector<Fractions> cols(c, Fractions{});
  for (std::size_t j = 0; j < c; ++j) {
    cols[j].reserve(r);
    for (std::size_t i = 0; i < r; ++i) {
      if (float_prec) {
        const Rational q = *exact_number(pool.node(m.at(i, j)));
        auto f = lifted(RationalFunction::normalize(poly::MultiPoly::constant({}, q.num()),
                                                    poly::MultiPoly::constant({}, q.den())));
        if (!f) return stop_of(f.error());
        cols[j].push_back(std::move(*f));
        continue;
      }
      auto f = lifted(cancel::to_rational_function(m.at(i, j), gens, pool));
      if (!f) return stop_of(f.error());
      cols[j].push_back(std::move(*f));
    }
  }
  const RationalFunction zero{poly::MultiPoly::from_i64(gens, 0), poly::MultiPoly::from_i64(gens, 1)};
  const RationalFunction one{poly::MultiPoly::from_i64(gens, 1), poly::MultiPoly::from_i64(gens, 1)};
  std::vector<Residual> basis;
  std::vector<Fractions> dots(c, Fractions(c, zero));  // dots[j][k] = w_k . a_j, k < j
  // The residual of v against the basis and its squared length.
  const auto residual = [&](Fractions v, const Fractions* with) -> FractionStep<std::pair<Fractions, RationalFunction>> {
    auto w = orthogonalised(std::move(v), basis, zero, with);
    if (!w) return std::unexpected(w.error());
    auto n = fraction_dot(*w, *w, zero);
    if (!n) return std::unexpected(n.error());
    return std::pair{std::move(*w), std::move(*n)};
  };
  for (std::size_t j = 0; j < c; ++j) {
    if (auto s = budget::poll(); !s) return Out(stopped(s.error()));
    for (std::size_t k = 0; k < basis.size(); ++k) {
      if (basis[k].n.is_zero()) continue;
      auto d = fraction_dot(basis[k].w, cols[j], zero);
      if (!d) return stop_of(d.error());
      dots[j][k] = std::move(*d);
    }
    auto own = residual(cols[j], &dots[j]);
    if (!own) return stop_of(own.error());
    const bool independent = nonzero(own->second);
    if (exit) return std::move(*exit);
    if (independent) {
      basis.push_back(Residual{std::move(own->first), std::move(own->second), true});
      continue;
    }
    // A zero residual: while Q has fewer than r columns, the first unit
    // vector whose residual is not zero; else a zero column.
    Residual next{Fractions(r, zero), zero, false};
    if (basis.size() < r) {
      for (std::size_t l = 0; l < r; ++l) {
        Fractions e(r, zero);
        e[l] = one;
        auto u = residual(std::move(e), nullptr);
        if (!u) return stop_of(u.error());
        const bool found = nonzero(u->second);
        if (exit) return std::move(*exit);
        if (found) {
          next = Residual{std::move(u->first), std::move(u->second), false};
          break;
        }
      }
    }
    basis.push_back(std::move(next));
  }
  // The output: one root per non-zero column of Q.
  const ExprId ezero = pool.integer_i32(0), minus_one = pool.integer_i32(-1);
  if (float_prec) {
    // Q[i][j] = w_j[i] / sqrt(n_j), R[k][j] = (w_k . a_j) / sqrt(n_k) and
    // R[j][j] = sqrt(n_j), each rounded once; exact zeros stay 0.
    std::vector<std::vector<ExprId>> q(r, std::vector<ExprId>(c, ezero));
    std::vector<ExprId> rr(c * c, ezero);
    for (std::size_t j = 0; j < c; ++j) {
      if (auto s = budget::poll(1 + (r + j) / 64); !s) return Out(stopped(s.error()));
      for (std::size_t k = 0; k < j; ++k) {
        if (basis[k].n.is_zero() || dots[j][k].is_zero()) continue;
        rr[k * c + j] = float_over_root(constant_value(dots[j][k]), constant_value(basis[k].n), *float_prec, pool);
      }
      if (basis[j].n.is_zero()) continue;
      const Rational nj = constant_value(basis[j].n);
      for (std::size_t i = 0; i < r; ++i)
        if (!basis[j].w[i].is_zero()) q[i][j] = float_over_root(constant_value(basis[j].w[i]), nj, *float_prec, pool);
      if (basis[j].own) rr[j * c + j] = float_over_root(std::nullopt, nj, *float_prec, pool);
    }
    return Out(QrResult{grid(std::move(q), r, c), Matrix(std::move(rr), c, c)});
  }
  rules::CheckedSimplifier simplified(pool);
  std::vector<ExprId> roots(c, ezero), inv_roots(c, ezero);
  for (std::size_t j = 0; j < c; ++j) {
    if (basis[j].n.is_zero()) continue;
    const auto radicand = fraction_expr(basis[j].n, pool);
    if (!radicand) return Out(stopped(radicand.error()));
    roots[j] = simplified(pool.func("sqrt", {*radicand}));
    inv_roots[j] = simplified(pool.pow(roots[j], minus_one));
  }
  std::vector<std::vector<ExprId>> q(r, std::vector<ExprId>(c, ezero));
  std::vector<ExprId> rr(c * c, ezero);
  for (std::size_t j = 0; j < c; ++j) {
    if (auto s = budget::poll(); !s) return Out(stopped(s.error()));
    if (basis[j].n.is_zero()) continue;
    for (std::size_t i = 0; i < r; ++i) {
      const auto wi = fraction_expr(basis[j].w[i], pool);
      if (!wi) return Out(stopped(wi.error()));
      q[i][j] = simplified(pool.mul({*wi, inv_roots[j]}));
    }
    if (basis[j].own) rr[j * c + j] = roots[j];
  }
  for (std::size_t j = 0; j < c; ++j) {
    for (std::size_t k = 0; k < j; ++k) {
      if (basis[k].n.is_zero() || dots[j][k].is_zero()) continue;
      const auto d = fraction_expr(dots[j][k], pool);
      if (!d) return Out(stopped(d.error()));
      rr[k * c + j] = simplified(pool.mul({*d, inv_roots[k]}));
    }
  }
  if (simplified.stop()) return Out(stopped(*simplified.stop()));
  return Out(QrResult{grid(std::move(q), r, c), Matrix(std::move(rr), c, c)});
}

}  // namespace

std::expected<LuResult, LinearAlgebraError> lu(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  if (r == 0) return LuResult{Matrix({}, 0, 0), Matrix({}, 0, c), {}};
  if (auto rows = matrix::to_rational_rows(m, pool)) return rational_lu(std::move(*rows), r, c, pool);
  return symbolic_lu(m, pool);
}

std::expected<QrResult, LinearAlgebraError> qr(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  if (c == 0) return QrResult{Matrix({}, r, 0), Matrix({}, 0, 0)};
  if (auto done = fraction_qr(m, pool)) return std::move(*done);
  const ExprId zero = pool.integer_i32(0), minus_one = pool.integer_i32(-1);
  rules::CheckedSimplifier simplified(pool);
  std::vector<ExprId> rr(c * c, zero);
  std::vector<std::vector<ExprId>> qs;
  for (std::size_t j = 0; j < c; ++j) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    std::vector<ExprId> v = column_entries(m, j, 0, r);
    for (std::size_t k = 0; k < qs.size(); ++k) {
      const auto rho = dot(qs[k], v, pool);
      if (!rho) return stopped(rho.error());
      rr[k * c + j] = *rho;
      v = minus_multiple(v, *rho, qs[k], pool);
    }
    const auto norm_v = norm(v, pool);
    if (!norm_v) return stopped(norm_v.error());
    const ExprId nu = *norm_v;
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, nu);
    if (!verdict) return stopped(verdict.error());
    switch (*verdict) {
      case zero_test::ZeroVerdict::Undecided: return undecided(nu, pool);
      case zero_test::ZeroVerdict::NonZero: {
        rr[j * c + j] = nu;
        const ExprId inv = simplified(pool.pow(nu, minus_one));
        if (simplified.stop()) return stopped(*simplified.stop());
        for (ExprId& x : v) x = pool.mul({x, inv});
        qs.push_back(std::move(v));
        break;
      }
      case zero_test::ZeroVerdict::Zero: {
        rr[j * c + j] = zero;
        std::vector<ExprId> next(r, zero);
        if (qs.size() < r) {
          for (std::size_t l = 0; l < r; ++l) {
            std::vector<ExprId> w = unit_column(l, r, pool).entries();
            for (const auto& q : qs) {
              const auto d = dot(q, w, pool);
              if (!d) return stopped(d.error());
              w = minus_multiple(w, *d, q, pool);
              for (ExprId& x : w) x = simplified(x);
              if (simplified.stop()) return stopped(*simplified.stop());
            }
            const auto norm_w = norm(w, pool);
            if (!norm_w) return stopped(norm_w.error());
            const ExprId wn = *norm_w;
            const zero_test::CheckedVerdict wv = zero_test::check_zero(pool, wn);
            if (!wv) return stopped(wv.error());
            if (*wv == zero_test::ZeroVerdict::NonZero) {
              const ExprId inv = simplified(pool.pow(wn, minus_one));
              for (ExprId& x : w) x = simplified(pool.mul({x, inv}));
              if (simplified.stop()) return stopped(*simplified.stop());
              next = std::move(w);
              break;
            }
          }
        }
        qs.push_back(std::move(next));
        break;
      }
    }
  }
  std::vector<Matrix> columns;
  columns.reserve(qs.size());
  for (auto& q : qs) columns.emplace_back(std::move(q), r, 1);
  auto q = r == 0 ? std::optional<Matrix>(Matrix({}, 0, c)) : hstack_columns(columns);
  if (!q) return fail(LinearAlgebraError::NullspaceFailed{});
  return QrResult{std::move(*q), Matrix(std::move(rr), c, c)};
}

std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return fail(LinearAlgebraError::NotSquare{});
  const std::size_t n = m.rows();
  const ExprId minus_one = pool.integer_i32(-1);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::expected<Derived, budget::BudgetError> d =
          simplify::simplify_expanded_or_stop(pool.add({m.at(i, j), pool.mul({minus_one, m.at(j, i)})}), pool);
      if (!d) return stopped(d.error());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, d->value);
      if (!verdict) return stopped(verdict.error());
      if (*verdict != zero_test::ZeroVerdict::Zero) return fail(LinearAlgebraError::NotPositiveDefinite{});
    }
  }
  if (auto rows = matrix::to_rational_rows(m, pool)) return rational_cholesky(*rows, n, pool);
  return symbolic_cholesky(m, pool);
}

std::expected<ExprId, budget::BudgetError> dot(const std::vector<ExprId>& u, const std::vector<ExprId>& v,
                                               ExprPool& pool) {
  if (u.size() != v.size()) panic("dot: vectors of different lengths");
  if (u.empty()) return pool.integer_i32(0);
  rules::CheckedSimplifier S(pool);
  std::vector<ExprId> terms;
  terms.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) terms.push_back(S(pool.mul({u[i], v[i]})));
  const ExprId d = S(build::sum_of(std::move(terms), pool));
  if (S.stop()) return std::unexpected(*S.stop());
  return d;
}

std::expected<ExprId, budget::BudgetError> norm(const std::vector<ExprId>& v, ExprPool& pool) {
  rules::CheckedSimplifier S(pool);
  std::vector<ExprId> squares;
  squares.reserve(v.size());
  for (ExprId x : v) squares.push_back(S(pool.mul({x, x})));
  if (S.stop()) return std::unexpected(*S.stop());
  const ExprId sum = build::sum_of(std::move(squares), pool);
  auto s = simplify::simplify_expanded_or_stop(sum, pool);
  if (!s) return std::unexpected(std::move(s.error()));
  const zero_test::CheckedExpr roots_folded = zero_test::check_fold_sqrt_powers(pool, s->value, 0);
  if (!roots_folded) return std::unexpected(roots_folded.error());
  auto folded = simplify::simplify_expanded_or_stop(*roots_folded, pool);
  if (!folded) return std::unexpected(std::move(folded.error()));
  return rules::simplified_or_stop(pool.func("sqrt", {folded->value}), pool);
}

std::optional<Integer> exact_isqrt(const Integer& n) {
  if (n.sign() < 0 || mpz_perfect_square_p(n.get()) == 0) return std::nullopt;
  Integer r;
  mpz_sqrt(r.get(), n.get());
  return r;
}

Matrix unit_column(std::size_t k, std::size_t m, ExprPool& pool) {
  std::vector<ExprId> e(m, pool.integer_i32(0));
  if (k < m) e[k] = pool.integer_i32(1);
  return Matrix(std::move(e), m, 1);
}

}  // namespace tessaryn::linalg

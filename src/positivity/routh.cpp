/*
 * Turns a polynomial into its Routh array and reduces the array's first column to one stability
 * condition. Coefficients are scaled to integers, grouped by power of the analysis variable and
 * lifted to rational functions of the remaining symbols. Each array row is then computed from the
 * two above it. Rows become expressions only once the arithmetic is over, while the condition is
 * built from the numerators and denominators themselves.
 */
#include "positivity/routh.h"

#include <gmp.h>

#include <algorithm>
#include <set>
#include <utility>

#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"
#include "poly/groebner/gbpoly.h"
#include "poly/multipoly.h"
#include "poly/rational_function.h"
#include "poly/resultant.h"

namespace tessaryn::positivity::routh {

using poly::MultiPoly;
using poly::RationalFunction;

namespace {

// Drops trailing zero exponents so that a constant term ends with an empty exponent list;
// is_constant recognises constants by that form alone.
groebner::Exponents trimmed(groebner::Exponents e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}

bool is_constant(const MultiPoly& p) { return p.terms.empty() || (p.terms.size() == 1 && p.terms[0].exp.empty()); }

// The sign of a constant polynomial (0 for zero).
int constant_sign(const MultiPoly& p) { return p.terms.empty() ? 0 : mpz_sgn(p.terms[0].coeff.get()); }

// A denominator equal to 1 is left out; otherwise the quotient is written as numerator times
// denominator to the power −1.
ExprId rf_to_expr(const RationalFunction& f, ExprPool& pool) {
  ExprId n = MultiPoly::to_expr(f.numer, pool);
  if (is_constant(f.denom) && constant_sign(f.denom) > 0 && mpz_cmp_ui(f.denom.terms[0].coeff.get(), 1) == 0)
    return n;
  ExprId d = MultiPoly::to_expr(f.denom, pool);
  return pool.mul({n, pool.pow(d, pool.integer(Integer(-1)))});
}

}  // namespace

std::string RouthError::message() const {
  return error_catalog::format_message_form(code(), kind == Kind::DegreeCap ? "degree" : "polynomial");
}

std::expected<RouthTable, RouthError> routh_hurwitz(ExprId p, ExprId var, ExprPool& pool) {
  std::set<ExprId> syms;
  for (ExprId s : walk::symbols(p, pool)) syms.insert(s);
  syms.erase(var);
  std::vector<ExprId> params(syms.begin(), syms.end());
  // The analysis variable goes first, so exp[0] of a term is its power and the rest of exp belongs
  // to the parameters.
  std::vector<ExprId> vars{var};
  vars.insert(vars.end(), params.begin(), params.end());
  auto g = groebner::GbPoly::from_expr_over_vars(p, vars, pool);
  if (!g) return std::unexpected(RouthError{RouthError::Kind::NotPolynomial});
  // Clear denominators: a positive integer multiple has the same roots.
  Integer lcm(1L);
  for (const auto& t : g->terms()) mpz_lcm(lcm.get(), lcm.get(), t.coeff.den_ptr());
  uint64_t n = 0;
  for (const auto& t : g->terms()) n = std::max<uint64_t>(n, t.exp[0]);
  if (n > kMaxDegree) return std::unexpected(RouthError{RouthError::Kind::DegreeCap});
  // Coefficients c_0 … c_n over the parameters.
  std::vector<MultiPoly> coeff(n + 1, MultiPoly{params, {}});
  for (const auto& t : g->terms()) {
    Integer c(t.coeff.num_ptr());
    mpz_mul(c.get(), c.get(), lcm.get());
    // The division is exact because the denominator divides lcm: for 1/2 and 2/3 lcm is 6, and the
    // coefficients become 3 and 4.
    mpz_divexact(c.get(), c.get(), t.coeff.den_ptr());
    groebner::Exponents e(t.exp.begin() + 1, t.exp.end());
    MultiPoly m{params, {{trimmed(std::move(e)), std::move(c)}}};
    coeff[t.exp[0]] = MultiPoly::add(std::move(coeff[t.exp[0]]), std::move(m));
  }
  const MultiPoly one = MultiPoly::from_i64(params, 1);
  auto as_rf = [&](const MultiPoly& m) { return *RationalFunction::normalize(m, one); };
  const RationalFunction zero = as_rf(MultiPoly{params, {}});
  const std::size_t w = n / 2 + 1;
  std::vector<std::vector<RationalFunction>> rows(n + 1, std::vector<RationalFunction>(w, zero));
  // The first two rows take alternate coefficients from the top down. For n = 3 row 0 is c_3, c_1
  // and row 1 is c_2, c_0; unfilled places stay zero.
  for (uint64_t k = 0; k <= n; ++k) rows[k % 2][k / 2] = as_rf(coeff[n - k]);
  bool vanished = false;
  for (uint64_t k = 2; k <= n && !vanished; ++k) {
    const auto& P = rows[k - 1];
    const auto& Q = rows[k - 2];
    // The next row divides by this pivot, so the array ends here and the condition becomes false.
    if (P[0].is_zero()) {
      vanished = true;
      break;
    }
    // Each entry is (P[0]·Q[m] − Q[0]·P[m]) / P[0], with zero past the row's end. For s³ + 2s² +
    // 3s + 1 the rows (1, 3) and (2, 1) give (2·3 − 1·1)/2 = 5/2, then 1.
    for (std::size_t m = 1; m <= w; ++m) {
      const RationalFunction pm = m < w ? P[m] : zero;
      const RationalFunction qm = m < w ? Q[m] : zero;
      auto a = RationalFunction::mul(P[0], qm);
      auto b = RationalFunction::mul(Q[0], pm);
      if (!a || !b) return std::unexpected(RouthError{RouthError::Kind::NotPolynomial});
      auto num = RationalFunction::sub(std::move(*a), std::move(*b));
      if (!num) return std::unexpected(RouthError{RouthError::Kind::NotPolynomial});
      auto e = RationalFunction::div(std::move(*num), P[0]);
      if (!e) return std::unexpected(RouthError{RouthError::Kind::NotPolynomial});
      rows[k][m - 1] = std::move(*e);
    }
  }
  if (!vanished && n >= 1 && rows[n][0].is_zero()) vanished = true;
  for (uint64_t k = 0; k <= n; ++k)
    if (rows[k][0].is_zero()) vanished = true;

  RouthTable out;
  out.degree = n;
  for (const auto& r : rows) {
    std::vector<ExprId> er;
    for (const auto& e : r) er.push_back(rf_to_expr(e, pool));
    out.first_column.push_back(er[0]);
    out.rows.push_back(std::move(er));
  }
  // Degree 0 leaves no roots to place, so the table is one entry and the condition True.
  if (n == 0) {
    out.rows = {{out.first_column[0]}};
    out.condition = pool.pred_true();
    return out;
  }
  // Atoms c_n·N_k·D_k > 0 (the leading coefficient's sign carried along).
  const RationalFunction& lead = rows[0][0];
  std::vector<ExprId> atoms;
  bool never = vanished;
  for (uint64_t k = 0; k <= n && !never; ++k) {
    const RationalFunction& e = rows[k][0];
    // Multiplying by a denominator instead of dividing keeps the sign, since D and 1/D agree in
    // sign. For s² + a·s + b the first column is 1, a, b, which yields the atoms a > 0 and b > 0.
    std::vector<MultiPoly> factors{lead.numer, lead.denom, e.numer, e.denom};
    int sign = 1;
    MultiPoly prod = one;
    for (auto& f : factors) {
      if (is_constant(f)) {
        sign *= constant_sign(f);
        continue;
      }
      auto m = MultiPoly::mul(prod, f);
      if (!m) return std::unexpected(RouthError{RouthError::Kind::NotPolynomial});
      prod = std::move(*m);
    }
    if (sign == 0) {
      never = true;
      break;
    }
    // A constant product means every factor was constant: a positive sign needs no atom, a
    // negative one rules out stability for all parameter values.
    if (is_constant(prod)) {
      if (sign < 0) never = true;
      continue;
    }
    if (sign < 0) prod = MultiPoly::neg(std::move(prod));
    // Equal atoms (row 0 gives c_n² for a parametric leading coefficient).
    ExprId atom = pool.gt(MultiPoly::to_expr(prod, pool), pool.integer(Integer(0L)));
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  if (never) {
    out.condition = pool.pred_false();
  } else if (atoms.empty()) {
    out.condition = pool.pred_true();
  } else if (atoms.size() == 1) {
    out.condition = atoms[0];
  } else {
    out.condition = pool.pred_and(std::move(atoms));
  }
  return out;
}

}  // namespace tessaryn::positivity::routh

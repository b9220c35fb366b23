/*
 * Solves D(y) + f·y = g for y in an algebraic function field and answers with a solution, a
 * finding that none exists, or a refusal with its reason. A quick search first tries guessed
 * denominators and growing numerator degrees, turning the equation into linear systems over ℚ; a
 * hit is accepted after exact substitution. If the search fails, the equation is rewritten as a
 * coupled first-order system whose poles and growth at infinity bound the denominator and degree,
 * so that one last linear system can settle the question. Budget stops may stay pending inside
 * products that cannot report them, so they are polled before a negative answer is given.
 */
#include "integrate/risch/alg_rde.h"

#include <gmp.h>

#include <algorithm>
#include <numeric>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "integrate/risch/coeff_poly.h"
#include "poly/ratunipoly.h"

namespace tessaryn::alg_rde {
namespace {

// Elements are trimmed, so coeff may be asked for an index past the end. It returns a reference,
// and this constant gives that reference something lasting to point to.
const RatFn kZero{};

const RatFn& coeff(const AlgField::Elem& e, std::size_t i) { return i < e.size() ? e[i] : kZero; }

// Growth at infinity: (x + 1)/x³ gives 1 − 3 = −2. Callers skip zero entries first, since zero has
// no meaningful growth.
std::int64_t deg_inf(const RatFn& r) { return qgcd::degree(r.num) - qgcd::degree(r.den); }

Outcome refused(AlgRdeError e) {
  Outcome o;
  o.kind = Outcome::Kind::Refused;
  o.error = e;
  return o;
}

// The refusal is kept in o.budget as well as recorded; solve_rde sees it there and does not poll
// again.
Outcome refused_budget(const budget::BudgetError& b) {
  budget::record_refusal(b);
  Outcome o;
  o.kind = Outcome::Kind::Refused;
  o.error = AlgRdeError::Stopped;
  o.budget = b;
  return o;
}

Outcome solved(AlgField::Elem y) {
  Outcome o;
  o.kind = Outcome::Kind::Solved;
  o.y = std::move(y);
  return o;
}

// L(b) = D(b) + f·b.
AlgField::Elem apply_l(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& b) {
  return F.add(F.derivative(b), F.mul(f, b));
}

// The basis x^e·y^k/K (k outer, e inner, e ≤ j) and their images under L,
// by L(x^e·u) = x^e·L(u) + e·x^(e−1)·u for u = y^k/K.
struct Ansatz {
  // The largest x-degree built, which also fixes the layout: the entry for y^k and x^e sits at
  // index k·(j + 1) + e.
  std::int64_t j = 0;
  std::vector<AlgField::Elem> basis;
  std::vector<AlgField::Elem> images;
};

// The budget's refusal when it stops the construction.
std::expected<Ansatz, budget::BudgetError> build_ansatz(const AlgField& F, const AlgField::Elem& f, const RatUniPoly& K,
                                                        std::int64_t j) {
  Ansatz a;
  a.j = j;
  const std::uint32_t n = F.degree();
  const RatFn invK = RatFn::make(qgcd::one(), K);
  for (std::uint32_t k = 0; k < n; ++k) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const AlgField::Elem u = F.scale(F.gen_power(k), invK);
    // L is applied once per power of y. The images for higher e follow from Lu by the product
    // rule, which saves a full derivative for each of them.
    const AlgField::Elem Lu = apply_l(F, f, u);
    for (std::int64_t e = 0; e <= j; ++e) {
      const RatFn xe = RatFn::make(x_power(static_cast<std::uint32_t>(e)), qgcd::one());
      a.basis.push_back(F.scale(u, xe));
      AlgField::Elem img = F.scale(Lu, xe);
      if (e > 0) {
        const RatFn c = RatFn::make(qgcd::scale(x_power(static_cast<std::uint32_t>(e - 1)),
                                                              Rational(e, 1)),
                                    qgcd::one());
        img = F.add(img, F.scale(u, c));
      }
      a.images.push_back(std::move(img));
    }
  }
  return a;
}

// The ansatz restricted to degrees e ≤ j (j ≤ a.j), solved.
AnsatzResult solve_built(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g, const Ansatz& a,
                         std::int64_t j) {
  AnsatzResult out;
  const std::uint32_t n = F.degree();
  std::vector<std::size_t> cols;
  // The stride is that of the full ansatz, not of the restricted one. With n = 2, a.j = 4 and j =
  // 1 the chosen columns are 0, 1, 5 and 6.
  for (std::uint32_t k = 0; k < n; ++k)
    for (std::int64_t e = 0; e <= j; ++e) cols.push_back(static_cast<std::size_t>(k) * (a.j + 1) + e);
  const std::size_t m = cols.size();
  std::vector<std::vector<Rational>> rows;
  std::vector<Rational> rhs;
  // Powers of y below n are independent over ℚ(x), so the equation splits into one identity of
  // rational functions for each y^t.
  for (std::uint32_t t = 0; t < n; ++t) {
    if (auto s = budget::poll(); !s) {
      out.kind = AnsatzResult::Kind::Budget;
      out.budget = s.error();
      return out;
    }
    // M is a common denominator for this identity. Multiplying through by it leaves polynomials in
    // x, whose coefficients can be compared one by one as linear equations over ℚ.
    RatUniPoly M = qgcd::one();
    for (std::size_t c : cols) M = qgcd::lcm(M, coeff(a.images[c], t).den);
    const RatFn& gt = coeff(g, t);
    M = qgcd::lcm(M, gt.den);
    std::vector<RatUniPoly> colp;
    colp.reserve(m);
    std::size_t P = 0;
    for (std::size_t c : cols) {
      const RatFn& r = coeff(a.images[c], t);
      colp.push_back(r.is_zero() ? RatUniPoly{} : qgcd::mul_charged(r.num, qgcd::quo_charged(M, r.den)));
      P = std::max(P, colp.back().size());
    }
    const RatUniPoly rp = gt.is_zero() ? RatUniPoly{} : qgcd::mul_charged(gt.num, qgcd::quo_charged(M, gt.den));
    P = std::max(P, rp.size());
    // One equation per power of x, up to the longest polynomial on either side; shorter ones
    // contribute zeros, so a right-hand term without a matching column makes the system
    // inconsistent.
    for (std::size_t i = 0; i < P; ++i) {
      std::vector<Rational> row(m);
      for (std::size_t c = 0; c < m; ++c)
        if (i < colp[c].size()) row[c] = colp[c][i];
      rows.push_back(std::move(row));
      rhs.push_back(i < rp.size() ? rp[i] : Rational());
    }
  }
  // A charged product or quotient that the budget stopped left its refusal
  // pending and a placeholder in the rows: the stop is answered before the
  // solve.
  if (auto s = budget::poll(); !s) {
    out.kind = AnsatzResult::Kind::Budget;
    out.budget = s.error();
    return out;
  }
  auto sol = qmat::solve(std::move(rows), std::move(rhs), m);
  if (!sol) {
    budget::record_refusal(sol.error());
    out.kind = AnsatzResult::Kind::Budget;
    out.budget = sol.error();
    return out;
  }
  // The outer level of sol reports a budget stop, the inner one an inconsistent system.
  // Inconsistency rules out just this denominator and degree; it settles the equation only when
  // both come from complete bounds.
  if (!*sol) {
    out.kind = AnsatzResult::Kind::NoSolution;
    return out;
  }
  AlgField::Elem y;
  for (std::size_t c = 0; c < m; ++c) {
    const Rational& v = (**sol)[c];
    if (v.is_zero()) continue;
    y = F.add(y, F.scale(a.basis[cols[c]], RatFn::make(RatUniPoly{v}, qgcd::one())));
  }
  // Substituting the candidate back makes a returned solution independent of how the ansatz and
  // the rows were built.
  if (AlgField::eq(apply_l(F, f, y), F.reduce(g))) {
    out.kind = AnsatzResult::Kind::Solution;
    out.y = std::move(y);
  } else {
    out.kind = AnsatzResult::Kind::CheckFailed;
  }
  return out;
}

std::int64_t height(const AlgField::Elem& e) {
  std::int64_t h = 0;
  bool any = false;
  for (const RatFn& c : e) {
    h = std::max({h, qgcd::degree(c.num), qgcd::degree(c.den)});
    any = true;
  }
  return any ? h : 0;
}


Rational abs_sum(std::span<const Rational> v) {
  Rational s;
  for (const Rational& c : v) s += c.abs();
  return s;
}

// ⌊r⌋ when it fits below the cap + 1; nothing beyond.
std::optional<std::int64_t> floor_capped(const Rational& r, std::int64_t cap) {
  Integer q = r.num().floor_div(r.den());
  // The range test has to precede to_i64. For r = 7/2 and a cap of at least 3 the answer is 3.
  if (!q.fits_i64()) return std::nullopt;
  const std::int64_t v = q.to_i64();
  if (v > cap) return std::nullopt;
  return v;
}


// The root is taken of the absolute value, because an odd root merely carries the sign along: −8
// is a cube, while −4 is rejected as a square before mpz_root is reached.
bool is_perfect_power(const Integer& z, unsigned p) {
  if (z.sign() == 0) return true;
  if (z.sign() < 0 && p % 2 == 0) return false;
  Integer a = z.abs();
  Integer r;
  return mpz_root(r.get(), a.get(), p) != 0;
}

// Testing the two parts separately is exact for a fraction in lowest terms: 4/9 is a square, 4/3
// is not.
bool rational_is_power(const Rational& c, unsigned p) { return is_perfect_power(c.num(), p) && is_perfect_power(c.den(), p); }

}  // namespace

// ---------------------------------------------------------------------------
// Small exact operations.

RatUniPoly x_power(std::uint32_t e) {
  RatUniPoly p(e + 1);
  p[e] = Rational(1, 1);
  return p;
}

Rational qpoly_eval(std::span<const Rational> p, const Rational& t) { return qgcd::eval_at(p, t); }

// Evaluating the entries first keeps the elimination over ℚ instead of over polynomials; the
// caller recovers the determinant polynomial by interpolation.
std::vector<Rational> det_at_points(const std::vector<std::vector<RatUniPoly>>& m, std::size_t n,
                                    std::span<const Rational> points) {
  std::vector<Rational> out;
  for (const Rational& t : points) {
    std::vector<std::vector<Rational>> v(n, std::vector<Rational>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) v[i][j] = qpoly_eval(m[i][j], t);
    out.push_back(qmat::determinant(std::move(v)));
  }
  return out;
}

// Takes the maximum of w1·deg(e_i) + i·w2 over the nonzero coefficients in [lo, hi). With w1 = 2,
// w2 = 3 and e = {x, 1} the values are 2 and 3, so the answer is 3. Nothing is returned when the
// range holds no nonzero coefficient.
std::optional<std::int64_t> weighted_degree(std::span<const RatFn> e, std::size_t lo, std::size_t hi,
                                            std::int64_t w1, std::int64_t w2) {
  std::optional<std::int64_t> best;
  for (std::size_t i = lo; i < hi && i < e.size(); ++i) {
    if (e[i].is_zero()) continue;
    const std::int64_t v = w1 * deg_inf(e[i]) + static_cast<std::int64_t>(i) * w2;
    if (!best || v > *best) best = v;
  }
  return best;
}

std::vector<RatFn> shift_rhs(std::span<const RatFn> g, std::span<const std::int64_t> shifts) {
  std::vector<RatFn> out;
  for (std::size_t l = 0; l < g.size(); ++l) {
    const std::int64_t s = l < shifts.size() ? shifts[l] : 0;
    // A negative shift goes into the denominator, as x_power takes unsigned exponents. Entries
    // beyond the list of shifts stay unshifted.
    if (s >= 0)
      out.push_back(RatFn::make(qgcd::mul_charged(g[l].num, x_power(static_cast<std::uint32_t>(s))), g[l].den));
    else
      out.push_back(RatFn::make(g[l].num, qgcd::mul_charged(g[l].den, x_power(static_cast<std::uint32_t>(-s)))));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Irreducibility tests.

bool is_square_poly(std::span<const Rational> P_in) {
  const RatUniPoly P = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  if (P.empty()) return true;
  const Rational c = P.back();
  // A square has a leading coefficient that is a rational square, so this is settled before
  // passing to the monic part.
  if (c.sign() < 0) return false;
  if (mpz_perfect_square_p(c.num_ptr()) == 0 || mpz_perfect_square_p(c.den_ptr()) == 0) return false;
  if (P.size() == 1) return true;
  const RatUniPoly M = qgcd::monic(P);
  const std::size_t d = M.size() - 1;
  if (d % 2 != 0) return false;
  const std::size_t m = d / 2;
  RatUniPoly S(m + 1);
  S[m] = Rational(1, 1);
  // Builds the monic root S from the top down. The coefficient of x^(k+m) in S² is 2·S[k] plus
  // products of entries already found, which yields S[k]. For x² + 6x + 9, m is 1 and S[0] = 6/2 =
  // 3.
  for (std::size_t k = m; k-- > 0;) {
    Rational s = M[k + m];
    for (std::size_t i = k + 1; i < m; ++i) s -= S[i] * S[k + m - i];
    S[k] = s / Rational(2, 1);
  }
  // The loop matched just the upper coefficients, so the full product decides: x² + 6x + 10 also
  // leads to S = x + 3 and fails here.
  return qgcd::equal(qgcd::mul_charged(S, S), M);
}

// Cheap test for yⁿ − P in which false means shown irreducible and true means undecided. For n = 1
// it answers true, so a caller has to handle that case beforehand.
bool radical_maybe_reducible(std::uint32_t n, std::span<const Rational> P_in) {
  const RatUniPoly P = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  if (P.empty()) return true;
  if (P.size() == 1 || n <= 1) return true;
  const RatUniPoly g = qgcd::gcd(P, qgcd::derivative(P));
  // P is squarefree and not constant here, so its irreducible factors have exponent 1. That
  // excludes P being a p-th power or −4 times a fourth power.
  if (qgcd::degree(g) == 0) return false;
  // If P were a p-th power for a prime p dividing n, p would divide both n and the degree. P =
  // x²(x + 1) with n = 2 has gcd(2, 3) = 1 and is settled.
  return std::gcd(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(P.size() - 1)) != 1;
}

// Applies the classical criterion for binomials: yⁿ − P is irreducible over ℚ(x) exactly when P is
// not a p-th power for a prime p dividing n and, if 4 divides n, not −4 times a fourth power. A
// false answer may also mean that the factorization was refused, so it does not prove
// reducibility.
std::expected<bool, budget::BudgetError> radical_is_irreducible_or_stop(std::uint32_t n,
                                                                        std::span<const Rational> P_in) {
  const RatUniPoly P = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  if (P.empty() || n == 0) return false;
  if (n == 1) return true;
  if (!radical_maybe_reducible(n, P)) return true;
  qgcd::Factorization fac;
  // A constant has no polynomial factors; the power tests then depend on its unit alone.
  if (P.size() == 1) fac.unit = P[0];
  else fac = qgcd::factor(P);
  if (fac.refused) {
    if (fac.stop) return std::unexpected(*fac.stop);
    return false;
  }
  auto is_power = [&](unsigned p) {
    for (const auto& [f, e] : fac.factors)
      if (e % p != 0) return false;
    return rational_is_power(fac.unit, p);
  };
  std::uint32_t m = n;
  // Dividing p out of m means that only primes pass the divisibility test. For n = 12, p = 2
  // leaves m = 3, and p = 3 leaves 1, which ends the loop.
  for (std::uint32_t p = 2; p <= m; ++p) {
    if (m % p != 0) continue;
    while (m % p == 0) m /= p;
    if (is_power(p)) return false;
  }
  // This case is not covered by the prime tests: −4 is not a square, yet y⁴ + 4 = (y² + 2y + 2)(y²
  // − 2y + 2).
  if (n % 4 == 0) {
    bool all4 = true;
    for (const auto& [f, e] : fac.factors)
      if (e % 4 != 0) all4 = false;
    if (all4 && rational_is_power(fac.unit / Rational(-4, 1), 4)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Bounds of the coupled system.

RatFnMatrix coupled_matrix(const AlgField& F, const AlgField::Elem& f) {
  const std::uint32_t n = F.degree();
  RatFnMatrix A(n, std::vector<RatFn>(n));
  // Column l holds the coordinates of L(y^l), so for Y = Σ Y_l·y^l the equation becomes the system
  // Y' + A·Y = γ. With y² = x and f = 0, A is diagonal with entries 0 and 1/(2x).
  for (std::uint32_t l = 0; l < n; ++l) {
    const AlgField::Elem img = apply_l(F, f, F.gen_power(l));
    for (std::uint32_t m = 0; m < n; ++m) A[m][l] = coeff(img, m);
  }
  return A;
}

namespace {

using Stop = std::unexpected<RdeRefusal>;

Stop stop_of(const budget::BudgetError& e) { return Stop(RdeRefusal::stopped(e)); }

// qgcd::lcm, the charged product and division answering a budget stop.
std::expected<RatUniPoly, budget::BudgetError> lcm_or_stop(std::span<const Rational> a, std::span<const Rational> b) {
  // Zero is answered early, since the gcd of two zero polynomials could not serve as a divisor
  // below.
  if (qgcd::is_zero(a) || qgcd::is_zero(b)) return RatUniPoly{};
  auto ab = qgcd::mul_charged_or_stop(a, b);
  if (!ab) return std::unexpected(ab.error());
  auto q = qgcd::div_rem_charged_or_stop(*ab, qgcd::gcd(a, b));
  if (!q) return std::unexpected(q.error());
  return qgcd::monic(q->first);
}

// The monic lcm of the denominators of all entries.
std::expected<RatUniPoly, budget::BudgetError> lcm_of_dens_or_stop(std::span<const RatFn> xs) {
  RatUniPoly L = qgcd::one();
  for (const RatFn& r : xs) {
    auto next = lcm_or_stop(L, r.den);
    if (!next) return std::unexpected(next.error());
    L = std::move(*next);
  }
  return L;
}

// The polynomial through (t_i, v_i) by Lagrange's formula.
std::expected<RatUniPoly, budget::BudgetError> interpolate_or_stop(std::span<const Rational> t,
                                                                   std::span<const Rational> v) {
  // The points must be distinct, because den multiplies their differences. Through (0, 1) and (1,
  // 3) the terms are 1 − x and 3x, which add up to 2x + 1.
  RatUniPoly out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (v[i].is_zero()) continue;
    RatUniPoly num = qgcd::one();
    Rational den(1, 1);
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      auto next = qgcd::mul_charged_or_stop(num, RatUniPoly{-t[j], Rational(1, 1)});
      if (!next) return std::unexpected(next.error());
      num = std::move(*next);
      den = den * (t[i] - t[j]);
    }
    out = qgcd::add(out, qgcd::scale(num, v[i] / den));
  }
  return qgcd::trimmed(out);
}

}  // namespace

// Finds a polynomial that is a multiple of the denominator of every rational solution of Y' + A·Y
// = γ. A pole of order k in Y either forces a pole of order k + 1 in γ or, where A has a simple
// pole, makes k an eigenvalue of the residue matrix of A. Gg covers the first case and DA the
// second, and their product covers both.
std::expected<RatUniPoly, RdeRefusal> coupled_denominator_bound(const RatFnMatrix& A, std::span<const RatFn> gamma,
                                                                std::size_t n) {
  // A stop already pending when the bound is asked for is an earlier stop
  // of the same call, and the bound's answer (one poll).
  if (auto s = budget::poll(); !s) return stop_of(s.error());
  RatUniPoly LA = qgcd::one();
  for (const auto& row : A) {
    auto row_lcm = lcm_of_dens_or_stop(row);
    if (!row_lcm) return stop_of(row_lcm.error());
    auto next = lcm_or_stop(LA, *row_lcm);
    if (!next) return stop_of(next.error());
    LA = std::move(*next);
  }
  auto Lg = lcm_of_dens_or_stop(gamma);
  if (!Lg) return stop_of(Lg.error());
  // Lowers the multiplicity of each root of Lg by one, because differentiation raises a pole's
  // order by one. Lg = x³(x + 1) gives Gg = x².
  const RatUniPoly Gg = qgcd::monic(qgcd::gcd(*Lg, qgcd::derivative(*Lg)));
  if (qgcd::degree(LA) <= 0) return Gg;
  const RatUniPoly dLA = qgcd::derivative(LA);
  // A repeated factor means that A has a pole of higher order, where the residue argument does not
  // hold.
  if (qgcd::degree(qgcd::gcd(LA, dLA)) > 0) return std::unexpected(AlgRdeError::NoCompleteBound);
  // R = L_A·A, a polynomial matrix.
  std::vector<std::vector<RatUniPoly>> R(n, std::vector<RatUniPoly>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (A[i][j].is_zero()) continue;
      auto q = qgcd::div_rem_charged_or_stop(LA, A[i][j].den);
      if (!q) return stop_of(q.error());
      auto rij = qgcd::mul_charged_or_stop(A[i][j].num, q->first);
      if (!rij) return stop_of(rij.error());
      R[i][j] = std::move(*rij);
    }
  // At a root α of L_A the residue of A is R(α)/L_A'(α). Multiplying by ι modulo L_A performs that
  // division at all roots at once, without computing them.
  auto iota = qgcd::inverse_mod(dLA, LA);
  if (!iota) return std::unexpected(AlgRdeError::NoCompleteBound);
  const std::size_t d = static_cast<std::size_t>(qgcd::degree(LA));
  // The residue matrix N = R·ι mod L_A, and the matrix of v ↦ N·v on
  // (ℚ[x]/L_A)^n, whose eigenvalues are the residues' eigenvalues.
  const std::size_t big = n * d;
  std::vector<std::vector<Rational>> Mbig(big, std::vector<Rational>(big));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      auto Nij = qgcd::mul_mod_or_stop(R[i][j], *iota, LA);
      if (!Nij) return stop_of(Nij.error());
      RatUniPoly xm = std::move(*Nij);
      // Column mcol of this block holds N_ij·x^mcol reduced modulo L_A, so xm is multiplied by x
      // after each column.
      for (std::size_t mcol = 0; mcol < d; ++mcol) {
        for (std::size_t r = 0; r < d; ++r) Mbig[i * d + r][j * d + mcol] = qgcd::coeff(xm, r);
        auto next = qgcd::mul_mod_or_stop(xm, x_power(1), LA);
        if (!next) return stop_of(next.error());
        xm = std::move(*next);
      }
    }
  // The largest absolute row sum and column sum both bound the size of every eigenvalue, so the
  // smaller one can be used.
  Rational rowmax, colmax;
  for (std::size_t r = 0; r < big; ++r) {
    const Rational rs = abs_sum(Mbig[r]);
    if (rowmax < rs) rowmax = rs;
  }
  for (std::size_t c = 0; c < big; ++c) {
    Rational s;
    for (std::size_t r = 0; r < big; ++r) s += Mbig[r][c].abs();
    if (colmax < s) colmax = s;
  }
  // Pole orders above K need not be tried. For A with entries 0 and 1/(2x) on the diagonal the
  // bound is 1/2, K is 0 and D_A stays 1.
  auto K = floor_capped(rowmax < colmax ? rowmax : colmax, kMaxResidue);
  if (!K) return std::unexpected(AlgRdeError::ResidueBoundTooLarge);
  RatUniPoly DA = qgcd::one();
  for (std::int64_t k = 1; k <= *K; ++k) {
    if (auto s = budget::poll(); !s) return stop_of(s.error());
    std::vector<std::vector<RatUniPoly>> Mk = R;
    bool zero_row = false;
    std::size_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Since L_A' does not vanish at a root α of L_A, det(R − k·L_A') is zero there exactly when
      // k is an eigenvalue of the residue at α.
      Mk[i][i] = qgcd::sub(Mk[i][i], qgcd::scale(dLA, Rational(k, 1)));
      std::int64_t rd = -1;
      for (std::size_t j = 0; j < n; ++j) rd = std::max(rd, qgcd::degree(Mk[i][j]));
      // The row degrees add up to a bound s on the degree of the determinant, so the s + 1 points
      // 0 … s determine it. A zero row makes the determinant zero and would have no degree to add.
      if (rd < 0) zero_row = true;
      else s += static_cast<std::size_t>(rd);
    }
    RatUniPoly Pk;
    if (!zero_row) {
      std::vector<Rational> pts;
      for (std::size_t i = 0; i <= s; ++i) pts.emplace_back(static_cast<long>(i), 1L);
      auto interp = interpolate_or_stop(pts, det_at_points(Mk, n, pts));
      if (!interp) return stop_of(interp.error());
      Pk = std::move(*interp);
    }
    // A determinant that vanishes identically makes k an eigenvalue at every root of L_A, hence
    // the whole of L_A.
    const RatUniPoly Gk = Pk.empty() ? LA : qgcd::monic(qgcd::gcd(LA, Pk));
    if (qgcd::degree(Gk) >= 1) {
      // Allows a pole of order k at the roots of Gk: Gk = x with k = 2 contributes x². Roots met
      // for several k are counted repeatedly, which enlarges the bound but keeps it valid.
      for (std::int64_t i = 0; i < k; ++i) {
        auto next = qgcd::mul_charged_or_stop(DA, Gk);
        if (!next) return stop_of(next.error());
        DA = std::move(*next);
      }
      if (qgcd::degree(DA) > kMaxDenominatorDegree) return std::unexpected(AlgRdeError::AnsatzTooLarge);
    }
  }
  auto bound = qgcd::mul_charged_or_stop(Gg, DA);
  if (!bound) return stop_of(bound.error());
  return qgcd::monic(*bound);
}

std::expected<std::int64_t, AlgRdeError> degree_bound_at_infinity(const RatFnMatrix& A, std::span<const RatFn> gamma,
                                                                  std::size_t n) {
  std::optional<std::int64_t> best;
  AlgRdeError reason = AlgRdeError::NoCompleteBound;
  // Each s weights the unknowns as Z_l = x^(l·s)·Y_l and bounds the degree of Z. As the weights
  // are not negative, the bound holds for Y too. One weighting can succeed where another has a
  // singular leading matrix.
  for (std::int64_t s = 0; s <= 4; ++s) {
    std::vector<std::int64_t> sigma(n);
    for (std::size_t l = 0; l < n; ++l) sigma[l] = static_cast<std::int64_t>(l) * s;
    RatFnMatrix B(n, std::vector<RatFn>(n));
    for (std::size_t l = 0; l < n; ++l)
      for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t e = sigma[l] - sigma[k];
        const RatFn& a = A[l][k];
        B[l][k] = e >= 0 ? RatFn::make(qgcd::mul_charged(a.num, x_power(static_cast<std::uint32_t>(e))), a.den)
                         : RatFn::make(a.num, qgcd::mul_charged(a.den, x_power(static_cast<std::uint32_t>(-e))));
      }
    // Differentiating x^σ·Y_l brings an extra σ/x·Z_l, which moves to the matrix side with a minus
    // sign.
    for (std::size_t l = 0; l < n; ++l)
      if (sigma[l] != 0) B[l][l] = RatFn::add(B[l][l], RatFn::make(RatUniPoly{Rational(-sigma[l], 1)}, x_power(1)));
    const std::vector<RatFn> h = shift_rhs(gamma, sigma);
    std::optional<std::int64_t> eh;
    for (const RatFn& r : h)
      if (!r.is_zero()) eh = eh ? std::max(*eh, deg_inf(r)) : deg_inf(r);
    std::optional<std::int64_t> Ns;
    if (!eh) {
      // With a zero right side y = 0 is a solution, so degree 0 is enough to find one.
      Ns = 0;
    } else {
      std::optional<std::int64_t> eB;
      for (const auto& row : B)
        for (const RatFn& r : row)
          if (!r.is_zero()) eB = eB ? std::max(*eB, deg_inf(r)) : deg_inf(r);
      // If B decays faster than 1/x, Z' sets the growth: a positive degree N needs N − 1 ≤ eh.
      // Thus eh = 3 gives 4 and eh = −5 gives 0.
      const std::int64_t base = std::max<std::int64_t>(*eh, -1) + 1;
      if (!eB || *eB < -1) {
        Ns = base;
      } else {
        std::vector<std::vector<Rational>> Binf(n, std::vector<Rational>(n));
        for (std::size_t l = 0; l < n; ++l)
          for (std::size_t k = 0; k < n; ++k) {
            const RatFn& r = B[l][k];
            if (!r.is_zero() && deg_inf(r) == *eB) Binf[l][k] = r.num.back() / r.den.back();
          }
        // Z' and B·Z now have the same order, and a leading vector c of degree m can cancel when
        // (Binf + m·I)·c = 0. Such m are searched up to a norm bound on the eigenvalues, and the
        // largest counts.
        if (*eB == -1) {
          Rational rowmax, colmax;
          for (std::size_t l = 0; l < n; ++l) {
            const Rational rs = abs_sum(Binf[l]);
            if (rowmax < rs) rowmax = rs;
            Rational cs;
            for (std::size_t k = 0; k < n; ++k) cs += Binf[k][l].abs();
            if (colmax < cs) colmax = cs;
          }
          auto Kinf = floor_capped(rowmax < colmax ? rowmax : colmax, kMaxResidue);
          if (!Kinf) {
            reason = AlgRdeError::ResidueBoundTooLarge;
          } else {
            std::int64_t v = base;
            for (std::int64_t m = 1; m <= *Kinf; ++m) {
              auto M = Binf;
              for (std::size_t i = 0; i < n; ++i) M[i][i] += Rational(m, 1);
              if (qmat::determinant(std::move(M)).is_zero()) v = std::max(v, m);
            }
            Ns = v;
          }
        } else if (qmat::determinant(Binf).is_zero()) {
          reason = AlgRdeError::NoCompleteBound;
        } else {
          // B·Z outgrows Z' and its leading term cannot cancel, so the degree satisfies N + eB =
          // eh: eB = 2 and eh = 5 give 3.
          Ns = *eh - *eB;
        }
      }
    }
    // Bounds from different weightings hold together, so the smallest is kept. The stored reason
    // matters only if no weighting gives a bound.
    if (Ns) best = best ? std::min(*best, *Ns) : *Ns;
  }
  if (best) return *best;
  return std::unexpected(reason);
}

std::optional<std::int64_t> radical_degree_bound(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g) {
  if (!F.is_pure_radical()) return std::nullopt;
  const std::int64_t n = F.degree();
  const std::int64_t da = qgcd::degree(F.radicand());
  // With deg a coprime to n, the weights n·deg(e_i) + i·da differ modulo n for different i. The
  // leading terms of an element therefore cannot cancel one another, and weights add under
  // multiplication.
  if (n < 2 || da < 1 || std::gcd(n, da) != 1) return std::nullopt;
  auto wg = weighted_degree(g, 0, static_cast<std::size_t>(n), n, da);
  if (!wg) return std::nullopt;
  auto v = weighted_degree(f, 0, static_cast<std::size_t>(n), n, da);
  std::int64_t X;
  if (v && *v > -n) {
    // Here f·y outweighs the derivative, which lowers the weight by at least n, so the weights of
    // f and y must add up to that of g. For n = 2, wg = 5 and v = 1, X is 4 and the degree bound
    // 2.
    X = *wg - *v;
  } else if (v && *v == -n) {
    // Both terms on the left can have equal weight and cancel, so the weights give no bound.
    return std::nullopt;
  } else {
    // The derivative dominates and lowers a nonzero weight by exactly n. Weight 0 needs the
    // separate floor, because constants vanish under differentiation.
    X = std::max<std::int64_t>(n + *wg, 0);
  }
  // Floor division.
  return X >= 0 ? X / n : -((-X + n - 1) / n);
}

// ---------------------------------------------------------------------------
// The solver.

std::int64_t quick_degree_bound(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g) {
  // A guess at how far the quick search should go, taken from the sizes of the input and of the
  // derivatives of the powers of y. No negative answer rests on it.
  std::int64_t h = std::max(height(f), height(g));
  for (std::uint32_t i = 0; i < F.degree(); ++i) h = std::max(h, height(F.derivative(F.gen_power(i))));
  return 2 + std::max<std::int64_t>(h, 0);
}

AnsatzResult solve_ansatz(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g, const RatUniPoly& K,
                          std::int64_t j) {
  auto a = build_ansatz(F, f, K, j);
  if (!a) {
    AnsatzResult r;
    r.kind = AnsatzResult::Kind::Budget;
    r.budget = a.error();
    return r;
  }
  return solve_built(F, f, g, *a, j);
}

Outcome solve_coupled_system(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g,
                             bool maybe_reducible) {
  const std::uint32_t n = F.degree();
  // The quick search has already run when solve_rde gets here; what is refused is drawing a
  // negative conclusion from a modulus that might be reducible.
  if (maybe_reducible) return refused(AlgRdeError::NotProvedIrreducible);
  if (n > kMaxCoupledDegree) return refused(AlgRdeError::NoCompleteBound);
  const RatFnMatrix A = coupled_matrix(F, f);
  std::vector<RatFn> gamma(n);
  for (std::uint32_t i = 0; i < n; ++i) gamma[i] = coeff(g, i);
  auto Dn = coupled_denominator_bound(A, gamma, n);
  if (!Dn && Dn.error().budget_refusal()) return refused_budget(*Dn.error().budget_refusal());
  if (!Dn) return refused(Dn.error().kind);
  auto N = degree_bound_at_infinity(A, gamma, n);
  std::optional<std::int64_t> bound;
  if (N) bound = *N;
  if (auto Nr = radical_degree_bound(F, f, g)) bound = bound ? std::min(*bound, *Nr) : *Nr;
  // A missing bound implies that N holds an error, because a value in N would have set it.
  if (!bound) return refused(N.error());
  // Turns the degree of y into that of its numerator over Dn: Dn = x² and a bound of 1 give J = 3.
  // Negative results are raised to 0, which only enlarges the ansatz.
  std::int64_t J = std::max<std::int64_t>(qgcd::degree(*Dn), 0) + *bound;
  if (J < 0) J = 0;
  // J is compared on its own first so that the product with n stays in range.
  if (J >= kMaxUnknowns || static_cast<std::int64_t>(n) * (J + 1) > kMaxUnknowns)
    return refused(AlgRdeError::AnsatzTooLarge);
  AnsatzResult r = solve_ansatz(F, f, g, *Dn, J);
  switch (r.kind) {
    case AnsatzResult::Kind::Solution:
      return solved(std::move(r.y));
    // Dn and J bound every possible solution, so an inconsistent system here means that the
    // equation has none.
    case AnsatzResult::Kind::NoSolution: {
      Outcome o;
      o.kind = Outcome::Kind::NoSolution;
      return o;
    }
    case AnsatzResult::Kind::CheckFailed:
      return refused(AlgRdeError::CheckFailed);
    case AnsatzResult::Kind::Budget:
      break;
  }
  return refused_budget(*r.budget);
}

namespace {

Outcome solve_rde_unsettled(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g,
                            bool maybe_reducible) {
  const std::uint32_t n = F.degree();
  if (n == 0) return refused(AlgRdeError::ZeroDenominator);
  if (n > kMaxFieldDegree) return refused(AlgRdeError::AnsatzTooLarge);
  if (auto s = budget::poll(); !s) return refused_budget(s.error());
  const std::int64_t D = std::min(std::max(quick_degree_bound(F, f, g), kMinQuickDegree), kMaxQuickDegree);
  // The common denominator of the derivatives of the basis and of f and g.
  RatUniPoly L = qgcd::one();
  for (std::uint32_t i = 0; i < n; ++i)
    for (const RatFn& c : F.derivative(F.gen_power(i))) L = qgcd::lcm(L, c.den);
  for (const RatFn& c : f) L = qgcd::lcm(L, c.den);
  for (const RatFn& c : g) L = qgcd::lcm(L, c.den);
  // Denominators to try are 1, L, L² and L³. When L is 1 the products repeat and a single entry
  // remains.
  std::vector<RatUniPoly> dens{qgcd::one()};
  RatUniPoly P = qgcd::one();
  for (int p = 1; p <= 3; ++p) {
    P = qgcd::mul_charged(P, L);
    if (!qgcd::equal(P, dens.back())) dens.push_back(P);
  }
  // Degrees tried: 0, 1, 2, 4, … up to D (a solution of degree j lies in
  // every larger ansatz with the same denominator), each ansatz at most
  // kMaxUnknowns unknowns.
  const std::int64_t jcap = std::min<std::int64_t>(D, kMaxUnknowns / n - 1);
  std::vector<std::int64_t> degrees;
  // For jcap = 10 this lists 0, 1, 2, 4 and 8, and the line after the loop adds 10 itself.
  for (std::int64_t j = 0; j < jcap; j = j == 0 ? 1 : 2 * j) degrees.push_back(j);
  if (jcap >= 0) degrees.push_back(jcap);
  for (const RatUniPoly& K : dens) {
    // Built once at the largest degree; solve_built then picks out the columns for the smaller
    // ones.
    auto a = build_ansatz(F, f, K, jcap);
    if (!a) return refused_budget(a.error());
    for (std::int64_t j : degrees) {
      AnsatzResult r = solve_built(F, f, g, *a, j);
      // An unsolvable system or a failed check just moves on to the next degree or denominator,
      // since nothing has been proved about larger ones.
      if (r.kind == AnsatzResult::Kind::Solution) return solved(std::move(r.y));
      if (r.kind == AnsatzResult::Kind::Budget) return refused_budget(*r.budget);
    }
  }
  return solve_coupled_system(F, f, g, maybe_reducible);
}

}  // namespace

Outcome solve_rde(const AlgField& F, const AlgField::Elem& f, const AlgField::Elem& g, bool maybe_reducible) {
  Outcome o = solve_rde_unsettled(F, f, g, maybe_reducible);
  // The field arithmetic and the charged products have no error channel: a
  // stop they met is pending, and it is the answer of any outcome but an
  // exactly checked solution (one poll).
  if (!o.is_solved() && !o.budget)
    if (auto s = budget::poll(); !s) return refused_budget(s.error());
  return o;
}

Outcome solve_rde_ratfn_coeff(const AlgField& F, const RatUniPoly& fnum, const RatUniPoly& fden,
                              const AlgField::Elem& g, bool maybe_reducible) {
  // Checked before the fraction is formed, so make is not called with a zero denominator.
  if (qgcd::is_zero(fden)) return refused(AlgRdeError::ZeroDenominator);
  return solve_rde(F, F.from_base(RatFn::make(fnum, fden)), g, maybe_reducible);
}

}  // namespace tessaryn::alg_rde

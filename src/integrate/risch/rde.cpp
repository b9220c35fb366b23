#include "integrate/risch/rde.h"

#include <algorithm>
#include <utility>

#include "base/panic.h"

namespace tessaryn {

std::string_view fmt(AlgRdeError e) {
  switch (e) {
    case AlgRdeError::ZeroDenominator:
      return "malformed input (zero denominator)";
    case AlgRdeError::ResidueBoundTooLarge:
      return "the integer-residue search needed for the denominator bound exceeds the internal cap";
    case AlgRdeError::AnsatzTooLarge:
      return "the RDE ansatz exceeds the internal size cap";
    case AlgRdeError::CheckFailed:
      return "the candidate solution failed the exact substitution check";
    case AlgRdeError::NoCompleteBound:
      return "no provably complete denominator/degree bound is available for this coupled equation over an "
             "algebraic extension";
    case AlgRdeError::NotProvedIrreducible:
      return "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)";
  }
  panic("AlgRdeError: value out of range");
}

RdeOutcome RdeOutcome::solved(RatUniPoly num, RatUniPoly den) {
  RdeOutcome o;
  o.kind = Kind::Solved;
  o.num = std::move(num);
  o.den = std::move(den);
  return o;
}

RdeOutcome RdeOutcome::no_solution() { return RdeOutcome{}; }

RdeOutcome RdeOutcome::refused(AlgRdeError e) {
  RdeOutcome o;
  o.kind = Kind::Refused;
  o.error = e;
  return o;
}

RdeOutcome RdeOutcome::refused_by_budget(const budget::BudgetError& e) {
  budget::record_refusal(e);
  RdeOutcome o;
  o.kind = Kind::Refused;
  o.budget = e;
  return o;
}

namespace rational_rde {

using poly_rde::qpoly_add;
using poly_rde::qpoly_degree;
using poly_rde::qpoly_mul;
using poly_rde::qpoly_trim;

namespace {

const Rational kOne(1, 1);

Rational lc(const RatUniPoly& p) { return p.back(); }

RatUniPoly gcd(const RatUniPoly& a, const RatUniPoly& b) { return qgcd::gcd(a, b); }

RatUniPoly rem(const RatUniPoly& a, const RatUniPoly& b) { return qpoly_div_rem(a, b).second; }

RatUniPoly make_trimmed(const RatUniPoly& p) { return qpoly_trim(p); }

// y = z/h reduced, with a monic denominator.
RdeOutcome reduced(const RatUniPoly& z, const RatUniPoly& h) {
  if (z.empty()) return RdeOutcome::solved({}, qpoly_one());
  const RatUniPoly g = gcd(z, h);
  RatUniPoly num = qpoly_quo(z, g);
  RatUniPoly den = qpoly_quo(h, g);
  const Rational inv = kOne / lc(den);
  return RdeOutcome::solved(qpoly_scale(num, inv), qpoly_scale(den, inv));
}

// The coefficients of z from a linear solve, trimmed.
RatUniPoly as_poly(std::vector<Rational> v) { return qpoly_trim(RatUniPoly(std::move(v))); }

// Saturating degree arithmetic: degrees stay far below 2^62 except where a
// user-sized integer enters, and those sums are clamped before comparison.
int64_t sat_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

RdeOutcome from_solve(const LinearSolve& s, std::vector<Rational>& out) {
  if (!s) return RdeOutcome::refused_by_budget(s.error());
  if (!*s) return RdeOutcome::no_solution();
  out = **s;
  return RdeOutcome::solved({}, {});
}

}  // namespace

LinearSolve solve_linear_system(std::vector<std::vector<Rational>> rows, std::vector<Rational> rhs, std::size_t n) {
  const std::size_t m = rows.size();
  if (rhs.size() != m) panic("solve_linear_system: right-hand side and rows differ in length");
  for (const auto& row : rows) {
    if (row.size() < n) panic("solve_linear_system: a row is shorter than the number of variables");
  }
  std::vector<std::optional<std::size_t>> pivot_row(n);
  std::size_t r = 0;
  Rational t;
  for (std::size_t l = 0; l < n && r < m; ++l) {
    if (budget::CheckResult c = budget::check(); !c) {
      budget::record_refusal(c.error());
      return std::unexpected(c.error());
    }
    std::size_t p = r;
    while (p < m && rows[p][l].is_zero()) ++p;
    if (p == m) continue;
    std::swap(rows[p], rows[r]);
    std::swap(rhs[p], rhs[r]);
    const Rational inv = kOne / rows[r][l];
    for (std::size_t j = l; j < n; ++j) rows[r][j] *= inv;
    rhs[r] *= inv;
    for (std::size_t b = 0; b < m; ++b) {
      if (b == r || rows[b][l].is_zero()) continue;
      const Rational f = rows[b][l];
      for (std::size_t j = l; j < n; ++j) {
        if (rows[r][j].is_zero()) continue;
        mpq_mul(t.get(), f.get(), rows[r][j].get());
        mpq_sub(rows[b][j].get(), rows[b][j].get(), t.get());
      }
      mpq_mul(t.get(), f.get(), rhs[r].get());
      mpq_sub(rhs[b].get(), rhs[b].get(), t.get());
    }
    pivot_row[l] = r;
    ++r;
  }
  for (std::size_t i = 0; i < m; ++i) {
    const bool zero_row = std::all_of(rows[i].begin(), rows[i].begin() + static_cast<std::ptrdiff_t>(n),
                                      [](const Rational& c) { return c.is_zero(); });
    if (zero_row && !rhs[i].is_zero()) return std::optional<std::vector<Rational>>{};
  }
  std::vector<Rational> x(n);
  for (std::size_t l = 0; l < n; ++l) {
    if (pivot_row[l]) x[l] = rhs[*pivot_row[l]];
  }
  return std::optional<std::vector<Rational>>{std::move(x)};
}

RdeOutcome solve_polynomial_part(const RatUniPoly& p_in, const RatUniPoly& gn_in, const RatUniPoly& gd_in) {
  const RatUniPoly p = make_trimmed(p_in);
  const RatUniPoly gn = make_trimmed(gn_in);
  const RatUniPoly gd = make_trimmed(gd_in);
  if (gn.empty()) return RdeOutcome::solved({}, qpoly_one());
  if (gd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly g0 = gcd(gn, gd);
  RatUniPoly c = qpoly_quo(gn, g0);
  RatUniPoly e = qpoly_quo(gd, g0);
  const Rational inv = kOne / lc(e);
  c = qpoly_scale(c, inv);
  e = qpoly_scale(e, inv);
  const RatUniPoly h = gcd(e, qpoly_deriv(e));
  const RatUniPoly w = qpoly_quo(e, h);
  const RatUniPoly dh = qpoly_deriv(h);
  const RatUniPoly A = qpoly_mul(w, h);
  const RatUniPoly B1 = qpoly_mul(w, dh);
  const RatUniPoly B2 = qpoly_mul(A, p);
  const RatUniPoly C = qpoly_mul(c, h);
  const int64_t dp = std::max<int64_t>(qpoly_degree(p), 0);
  const int64_t nz = std::max<int64_t>(qpoly_degree(h), 0) + 2 +
                     std::max({dp, qpoly_degree(c) - qpoly_degree(e), int64_t{0}});
  if (nz >= kMaxAnsatzDegree) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
  const int64_t M = std::max(qpoly_degree(C),
                             nz + std::max({qpoly_degree(A), qpoly_degree(B1), qpoly_degree(B2)}));
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] = Rational(j, 1) * qpoly_coeff(A, i - j + 1) - qpoly_coeff(B1, i - j) +
                                         qpoly_coeff(B2, i - j);
    }
  }
  std::vector<Rational> sol;
  RdeOutcome s = from_solve(solve_linear_system(std::move(rows), qpoly_coeffs(C, 0, nrows),
                                                static_cast<std::size_t>(nz + 1)),
                            sol);
  if (!s.is_solved()) return s;
  const RatUniPoly z = as_poly(std::move(sol));
  // (z'h − z h' + P z h)·e = c h².
  const RatUniPoly lhs =
      qpoly_mul(qpoly_add(qpoly_sub(qpoly_mul(qpoly_deriv(z), h), qpoly_mul(z, dh)), qpoly_mul(qpoly_mul(p, z), h)),
                e);
  if (!qpoly_equal(lhs, qpoly_mul(c, qpoly_mul(h, h)))) return RdeOutcome::refused(AlgRdeError::CheckFailed);
  return reduced(z, h);
}

RdeOutcome solve_rde(const RatUniPoly& fn_in, const RatUniPoly& fd_in, const RatUniPoly& gn_in,
                     const RatUniPoly& gd_in) {
  // Normalisation of f.
  const RatUniPoly fd = make_trimmed(fd_in);
  if (fd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly fn = make_trimmed(fn_in);
  if (fn.empty()) return solve_polynomial_part({}, gn_in, gd_in);
  if (fd.size() == 1) return solve_polynomial_part(qpoly_scale(fn, kOne / fd[0]), gn_in, gd_in);
  const RatUniPoly gf = gcd(fn, fd);
  RatUniPoly a = qpoly_quo(fn, gf);
  RatUniPoly b = qpoly_quo(fd, gf);
  if (b.size() == 1) return solve_polynomial_part(qpoly_scale(a, kOne / b[0]), gn_in, gd_in);
  {
    const Rational inv = kOne / lc(b);
    a = qpoly_scale(a, inv);
    b = qpoly_scale(b, inv);
  }

  // Normalisation of g.
  const RatUniPoly gn = make_trimmed(gn_in);
  if (gn.empty()) return RdeOutcome::solved({}, qpoly_one());
  const RatUniPoly gd = make_trimmed(gd_in);
  if (gd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly gg = gcd(gn, gd);
  RatUniPoly c = qpoly_quo(gn, gg);
  RatUniPoly e = qpoly_quo(gd, gg);
  {
    const Rational inv = kOne / lc(e);
    c = qpoly_scale(c, inv);
    e = qpoly_scale(e, inv);
  }
  const RatUniPoly E = gcd(e, qpoly_deriv(e));

  // Simple poles of f: d1 is the product of the factors dividing b once.
  const RatUniPoly S = gcd(b, qpoly_deriv(b));
  const RatUniPoly r = qpoly_quo(b, S);
  const RatUniPoly T = gcd(r, S);
  const RatUniPoly d1 = qpoly_quo(r, T);

  RatUniPoly q = qpoly_one();
  if (qpoly_degree(d1) >= 1) {
    // At a root α of d1, W(α) = b'(α) and the residue of f is a(α)/W(α).
    const RatUniPoly b1 = qpoly_quo(b, d1);
    const RatUniPoly W = qpoly_mul(qpoly_deriv(d1), b1);
    RatUniPoly r0 = make_trimmed(W), r1 = d1;
    RatUniPoly s0 = qpoly_one(), s1;
    while (!r1.empty()) {
      if (budget::CheckResult ck = budget::check(); !ck) return RdeOutcome::refused_by_budget(ck.error());
      auto [Q, R] = qpoly_div_rem(r0, r1);
      r0 = std::exchange(r1, std::move(R));
      RatUniPoly s2 = qpoly_sub(s0, qpoly_mul(Q, s1));
      s0 = std::exchange(s1, std::move(s2));
    }
    if (r0.size() != 1) return RdeOutcome::refused(AlgRdeError::CheckFailed);
    const RatUniPoly s = qpoly_scale(s0, kOne / r0[0]);
    const RatUniPoly R = rem(qpoly_mul(a, s), d1);

    // A norm bound of multiplication by R on ℚ[x]/(d1) bounds every residue.
    const std::size_t n = static_cast<std::size_t>(qpoly_degree(d1));
    std::vector<Rational> row_sum(n), col_sum(n);
    RatUniPoly Pk = rem(R, d1);
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t u = 0; u < Pk.size() && u < n; ++u) {
        const Rational v = Pk[u].abs();
        row_sum[u] += v;
        col_sum[k] += v;
      }
      RatUniPoly shifted;
      shifted.reserve(Pk.size() + 1);
      shifted.emplace_back();
      shifted.insert(shifted.end(), Pk.begin(), Pk.end());
      Pk = rem(shifted, d1);
    }
    const Rational nr = *std::max_element(row_sum.begin(), row_sum.end());
    const Rational nc = *std::max_element(col_sum.begin(), col_sum.end());
    const Rational N = nr < nc ? nr : nc;
    const Integer mfloor = N.num().floor_div(N.den());
    if (!mfloor.fits_i64() || mfloor.to_i64() > kMaxIntegerResidue) {
      return RdeOutcome::refused(AlgRdeError::ResidueBoundTooLarge);
    }
    const int64_t m = mfloor.to_i64();
    for (int64_t k = 1; k <= m; ++k) {
      std::optional<RatUniPoly> gk = gcd_budgeted(qpoly_sub(a, qpoly_scale(W, Rational(k, 1))), d1);
      if (!gk) return RdeOutcome::refused_by_budget(*budget::refusal_slot());
      const int64_t dk = qpoly_degree(*gk);
      if (dk < 1) continue;
      // A power past the power cap makes q, hence the ansatz, too large.
      if (static_cast<uint64_t>(dk) > kMaxPowerDegree / static_cast<uint64_t>(k)) {
        return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
      }
      std::optional<RatUniPoly> pw = qpoly_pow_capped(*gk, static_cast<uint32_t>(k));
      if (!pw) return RdeOutcome::refused_by_budget(*budget::refusal_slot());
      q = qpoly_mul(q, *pw);
    }
    q = qpoly_monic(q);
  }

  // Denominator bound h and the equation A z' + B z = C for y = z/h.
  const RatUniPoly h = qpoly_monic(qpoly_mul(E, q));
  const RatUniPoly dh = qpoly_deriv(h);
  const RatUniPoly be = qpoly_mul(b, e);
  const RatUniPoly A = qpoly_mul(be, h);
  const RatUniPoly B = qpoly_sub(qpoly_mul(qpoly_mul(a, e), h), qpoly_mul(be, dh));
  const RatUniPoly C = qpoly_mul(qpoly_mul(c, b), qpoly_mul(h, h));

  // Degree bound of y at infinity, then of z.
  const int64_t dg = qpoly_degree(c) - qpoly_degree(e);
  const int64_t delta = qpoly_degree(a) - qpoly_degree(b);
  int64_t n0 = 0;
  if (delta >= 0) {
    n0 = dg - delta;
  } else if (delta <= -2) {
    n0 = dg + 1;
  } else {
    const Rational L = lc(a);
    if (L.is_integer()) {
      const Integer li = L.num();
      if (!li.fits_i64()) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
      const int64_t l = li.to_i64();
      const int64_t neg = l == INT64_MIN ? INT64_MAX : -l;
      n0 = std::max(neg, dg + 1);
    } else {
      n0 = dg + 1;
    }
  }
  const int64_t nz = sat_add(std::max<int64_t>(n0, 0), qpoly_degree(h));
  if (nz >= kMaxAnsatzDegree) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);

  const int64_t M = std::max({qpoly_degree(C), nz + qpoly_degree(A) - 1, nz + qpoly_degree(B)});
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] = Rational(j, 1) * qpoly_coeff(A, i - j + 1) + qpoly_coeff(B, i - j);
    }
  }
  std::vector<Rational> sol;
  RdeOutcome s = from_solve(solve_linear_system(std::move(rows), qpoly_coeffs(C, 0, nrows),
                                                static_cast<std::size_t>(nz + 1)),
                            sol);
  if (!s.is_solved()) return s;
  const RatUniPoly z = as_poly(std::move(sol));
  if (!qpoly_equal(qpoly_add(qpoly_mul(A, qpoly_deriv(z)), qpoly_mul(B, z)), C)) {
    return RdeOutcome::refused(AlgRdeError::CheckFailed);
  }
  return reduced(z, h);
}

}  // namespace rational_rde
}  // namespace tessaryn

/*
 * Solves y' + f·y = g for a rational function y over ℚ. The entry points poll the budget and start
 * a worker, which reduces f and g, finds a denominator h and a degree bound for z in y = z/h, and
 * solves a linear system for the coefficients of z. The result is substituted back exactly before
 * it is reduced and returned. Workers share a Charged object that remembers the first budget stop;
 * values computed after that are placeholders, so each worker's outcome must pass through
 * answer().
 */
#include "integrate/risch/rde.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/panic.h"
#include "flint/qmat.h"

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
    case AlgRdeError::Stopped:
      return "the budget stopped the solver";
  }
  // Reached just by a value outside the enumerators, since each case above returns.
  panic("AlgRdeError: value out of range");
}

RdeOutcome RdeOutcome::solved(RatUniPoly num, RatUniPoly den) {
  RdeOutcome o;
  o.kind = Kind::Solved;
  o.num = std::move(num);
  o.den = std::move(den);
  return o;
}

// Relies on a default-constructed outcome meaning that there is no solution.
RdeOutcome RdeOutcome::no_solution() { return RdeOutcome{}; }

RdeOutcome RdeOutcome::refused(AlgRdeError e) {
  RdeOutcome o;
  o.kind = Kind::Refused;
  o.error = e;
  return o;
}

RdeOutcome RdeOutcome::refused_by_budget(const budget::BudgetError& e) {
  // Records the stop in the thread's slot as well as in the outcome; the stored error is what
  // tells answer() that this was already done.
  budget::record_refusal(e);
  RdeOutcome o;
  o.kind = Kind::Refused;
  o.error = AlgRdeError::Stopped;
  o.budget = e;
  return o;
}

namespace rational_rde {

namespace {

const Rational kOne(1, 1);

Rational lc(const RatUniPoly& p) { return p.back(); }

// The charged products and divisions of one solver run. The first budget
// stop is kept; after it a product or quotient answers one (never zero, so
// that nothing later divides by it) and a division the remainder zero, and
// the run's answer is that stop (answer()).
struct Charged {
  std::optional<budget::BudgetError> stop;

  RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b) {
    if (stop) return qgcd::one();
    auto r = qgcd::mul_charged_or_stop(a, b);
    if (!r) {
      stop = r.error();
      return qgcd::one();
    }
    return std::move(*r);
  }
  std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b) {
    // The empty remainder ends a Euclidean loop at its next test, so a stopped run does not keep
    // dividing.
    if (stop) return {qgcd::one(), {}};
    auto r = qgcd::div_rem_charged_or_stop(a, b);
    if (!r) {
      stop = r.error();
      return {qgcd::one(), {}};
    }
    return std::move(*r);
  }
  RatUniPoly quo(std::span<const Rational> a, std::span<const Rational> b) { return div_rem(a, b).first; }
  // The outcome of the run: its stop when one was met, else `o`.
  RdeOutcome answer(RdeOutcome o) const {
    // Replaces whatever the run concluded from placeholders, be it a solution or a failed check.
    // An outcome that already carries a budget error passes unchanged, so the stop is not recorded
    // twice.
    if (stop && !o.budget) return RdeOutcome::refused_by_budget(*stop);
    return o;
  }
};

// y = z/h reduced, with a monic denominator.
RdeOutcome reduced(const RatUniPoly& z, const RatUniPoly& h, Charged& ops) {
  // Zero is returned in one fixed form, the empty numerator over 1.
  if (z.empty()) return RdeOutcome::solved({}, qgcd::one());
  const RatUniPoly g = qgcd::gcd(z, h);
  RatUniPoly num = ops.quo(z, g);
  RatUniPoly den = ops.quo(h, g);
  const Rational inv = kOne / lc(den);
  return RdeOutcome::solved(qgcd::scale(num, inv), qgcd::scale(den, inv));
}

// The coefficients of z from a linear solve, trimmed.

// Saturating degree arithmetic: degrees stay far below 2^62 except where a
// user-sized integer enters, and those sums are clamped before comparison.
int64_t sat_add(int64_t a, int64_t b) {
  int64_t r = 0;
  // Addition overflows just when both operands have the same sign, so the sign of a picks the end
  // to clamp to.
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Success is signalled by an outcome with empty polynomials; the solution itself is in out, and
// the caller builds the real answer from it.
RdeOutcome from_solve(const qmat::Solve& s, std::vector<Rational>& out) {
  if (!s) return RdeOutcome::refused_by_budget(s.error());
  if (!*s) return RdeOutcome::no_solution();
  out = **s;
  return RdeOutcome::solved({}, {});
}

}  // namespace

namespace {

// Handles f = p without poles. A pole of order k in g then comes from one of order k − 1 in y, so
// h = gcd(e, e') is the denominator: e = x³ gives h = x² and w = x. Putting y = z/h and
// multiplying by w·h² gives w·h·z' − w·h'·z + w·h·p·z = c·h, whose parts are A, B1, B2 and C.
RdeOutcome polynomial_part(const RatUniPoly& p_in, const RatUniPoly& gn_in, const RatUniPoly& gd_in, Charged& ops) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  const RatUniPoly gn = qgcd::trimmed(gn_in);
  const RatUniPoly gd = qgcd::trimmed(gd_in);
  // y = 0 solves the equation for g = 0. This comes before the test of gd, so a zero numerator
  // over a zero denominator is not refused here.
  if (gn.empty()) return RdeOutcome::solved({}, qgcd::one());
  if (gd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly g0 = qgcd::gcd(gn, gd);
  RatUniPoly c = ops.quo(gn, g0);
  RatUniPoly e = ops.quo(gd, g0);
  const Rational inv = kOne / lc(e);
  c = qgcd::scale(c, inv);
  e = qgcd::scale(e, inv);
  const RatUniPoly h = qgcd::gcd(e, qgcd::derivative(e));
  const RatUniPoly w = ops.quo(e, h);
  const RatUniPoly dh = qgcd::derivative(h);
  const RatUniPoly A = ops.mul(w, h);
  const RatUniPoly B1 = ops.mul(w, dh);
  const RatUniPoly B2 = ops.mul(A, p);
  const RatUniPoly C = ops.mul(c, h);
  const int64_t dp = std::max<int64_t>(qgcd::degree(p), 0);
  // A generous degree bound for z. For p = 0 and g = x, h is 1 and the bound is 0 + 2 + 1 = 3,
  // which has room for y = x²/2.
  const int64_t nz = std::max<int64_t>(qgcd::degree(h), 0) + 2 +
                     std::max({dp, qgcd::degree(c) - qgcd::degree(e), int64_t{0}});
  // Refuses instead of lowering the bound, because a bound that is too small would report a
  // solvable equation as having no solution. The test also comes before the matrix is allocated.
  if (nz >= kMaxAnsatzDegree) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
  const int64_t M = std::max(qgcd::degree(C),
                             nz + std::max({qgcd::degree(A), qgcd::degree(B1), qgcd::degree(B2)}));
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    for (int64_t j = 0; j <= nz; ++j) {
      // Row i collects the coefficient of xⁱ and column j belongs to the unknown z_j: the
      // derivative of xʲ contributes j·A[i − j + 1]. Indices outside a polynomial must read as 0.
      row[static_cast<std::size_t>(j)] = Rational(j, 1) * qgcd::coeff(A, i - j + 1) - qgcd::coeff(B1, i - j) +
                                         qgcd::coeff(B2, i - j);
    }
  }
  std::vector<Rational> sol;
  RdeOutcome s =
      from_solve(qmat::solve(std::move(rows), qgcd::coeffs(C, 0, nrows), static_cast<std::size_t>(nz + 1)), sol);
  if (!s.is_solved()) return s;
  const RatUniPoly z = qgcd::trimmed(std::move(sol));
  // (z'h − z h' + P z h)·e = c h².
  const RatUniPoly lhs =
      ops.mul(qgcd::add(qgcd::sub(ops.mul(qgcd::derivative(z), h), ops.mul(z, dh)), ops.mul(ops.mul(p, z), h)),
                e);
  // Built from p, c, e and h, not from the matrix entries, so it also catches a mistake in setting
  // up the system.
  if (!qgcd::equal(lhs, ops.mul(c, ops.mul(h, h)))) return RdeOutcome::refused(AlgRdeError::CheckFailed);
  return reduced(z, h, ops);
}

}  // namespace

// A refusal already pending is an earlier stop of the same call and the
// answer of each solver.
RdeOutcome solve_polynomial_part(const RatUniPoly& p, const RatUniPoly& gn, const RatUniPoly& gd) {
  if (auto s = budget::poll(); !s) return RdeOutcome::refused_by_budget(s.error());
  Charged ops;
  return ops.answer(polynomial_part(p, gn, gd, ops));
}

namespace {

RdeOutcome rde(const RatUniPoly& fn_in, const RatUniPoly& fd_in, const RatUniPoly& gn_in, const RatUniPoly& gd_in,
               Charged& ops) {
  // Normalisation of f.
  const RatUniPoly fd = qgcd::trimmed(fd_in);
  if (fd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly fn = qgcd::trimmed(fn_in);
  // With f zero or a polynomial there are no poles to study, so the simpler worker takes over. The
  // same is done below once cancelling leaves a constant denominator, as for (x² − 1)/(x − 1).
  if (fn.empty()) return polynomial_part({}, gn_in, gd_in, ops);
  if (fd.size() == 1) return polynomial_part(qgcd::scale(fn, kOne / fd[0]), gn_in, gd_in, ops);
  const RatUniPoly gf = qgcd::gcd(fn, fd);
  RatUniPoly a = ops.quo(fn, gf);
  RatUniPoly b = ops.quo(fd, gf);
  if (b.size() == 1) return polynomial_part(qgcd::scale(a, kOne / b[0]), gn_in, gd_in, ops);
  {
    // b must be monic from here on: the degree bound reads the leading coefficient of f at
    // infinity straight from a.
    const Rational inv = kOne / lc(b);
    a = qgcd::scale(a, inv);
    b = qgcd::scale(b, inv);
  }

  // Normalisation of g.
  const RatUniPoly gn = qgcd::trimmed(gn_in);
  if (gn.empty()) return RdeOutcome::solved({}, qgcd::one());
  const RatUniPoly gd = qgcd::trimmed(gd_in);
  if (gd.empty()) return RdeOutcome::refused(AlgRdeError::ZeroDenominator);
  const RatUniPoly gg = qgcd::gcd(gn, gd);
  RatUniPoly c = ops.quo(gn, gg);
  RatUniPoly e = ops.quo(gd, gg);
  {
    const Rational inv = kOne / lc(e);
    c = qgcd::scale(c, inv);
    e = qgcd::scale(e, inv);
  }
  const RatUniPoly E = qgcd::gcd(e, qgcd::derivative(e));

  // Simple poles of f: d1 is the product of the factors dividing b once.
  const RatUniPoly S = qgcd::gcd(b, qgcd::derivative(b));
  // For b = x(x − 1)² this gives S = x − 1, r = x(x − 1), T = x − 1 and d1 = x.
  const RatUniPoly r = ops.quo(b, S);
  const RatUniPoly T = qgcd::gcd(r, S);
  const RatUniPoly d1 = ops.quo(r, T);

  // Collects the poles y can have where g has none. For f = 2/x, y = 1/x² satisfies y' + f·y = 0,
  // so a simple pole with a positive integer residue k needs a factor of power k in the
  // denominator.
  RatUniPoly q = qgcd::one();
  if (qgcd::degree(d1) >= 1) {
    // At a root α of d1, W(α) = b'(α) and the residue of f is a(α)/W(α).
    const RatUniPoly b1 = ops.quo(b, d1);
    // b' = d1'·b1 + d1·b1', and the second term vanishes at the roots of d1.
    const RatUniPoly W = ops.mul(qgcd::derivative(d1), b1);
    RatUniPoly r0 = qgcd::trimmed(W), r1 = d1;
    RatUniPoly s0 = qgcd::one(), s1;
    // Inverts W modulo d1. Each pass keeps s0·W ≡ r0 (mod d1), and the cofactor of d1 is not
    // tracked because it is not needed.
    while (!r1.empty()) {
      if (budget::CheckResult ck = budget::check(); !ck) return RdeOutcome::refused_by_budget(ck.error());
      auto [Q, R] = ops.div_rem(r0, r1);
      r0 = std::exchange(r1, std::move(R));
      RatUniPoly s2 = qgcd::sub(s0, ops.mul(Q, s1));
      s0 = std::exchange(s1, std::move(s2));
    }
    // W and d1 share no root, so the gcd must be a constant. Placeholder values after a budget
    // stop may also end here, and answer() then reports the stop instead.
    if (r0.size() != 1) return RdeOutcome::refused(AlgRdeError::CheckFailed);
    const RatUniPoly s = qgcd::scale(s0, kOne / r0[0]);
    // R takes the residue of f as its value at each root of d1. For f = (4x + 2)/(x² − 1), R is x
    // + 2, giving 3 at x = 1 and 1 at x = −1.
    const RatUniPoly R = qgcd::rem(ops.mul(a, s), d1);

    // A norm bound of multiplication by R on ℚ[x]/(d1) bounds every residue.
    const std::size_t n = static_cast<std::size_t>(qgcd::degree(d1));
    std::vector<Rational> row_sum(n), col_sum(n);
    RatUniPoly Pk = qgcd::rem(R, d1);
    // Column k holds xᵏ·R mod d1. The residues are the eigenvalues of this matrix, so both its
    // largest absolute row sum and its largest absolute column sum bound them. For R = x + 2 and
    // d1 = x² − 1 the columns are (2, 1) and (1, 2), and the bound is 3.
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t u = 0; u < Pk.size() && u < n; ++u) {
        const Rational v = Pk[u].abs();
        row_sum[u] += v;
        col_sum[k] += v;
      }
      // Prepending a zero multiplies by x; the reduction brings the degree back below n.
      RatUniPoly shifted;
      shifted.reserve(Pk.size() + 1);
      shifted.emplace_back();
      shifted.insert(shifted.end(), Pk.begin(), Pk.end());
      Pk = qgcd::rem(shifted, d1);
    }
    const Rational nr = *std::max_element(row_sum.begin(), row_sum.end());
    const Rational nc = *std::max_element(col_sum.begin(), col_sum.end());
    const Rational N = nr < nc ? nr : nc;
    // Just integers are tried below, so rounding down loses none. A bound over the cap is refused,
    // since a skipped residue would leave the denominator incomplete.
    const Integer mfloor = N.num().floor_div(N.den());
    if (!mfloor.fits_i64() || mfloor.to_i64() > kMaxIntegerResidue) {
      return RdeOutcome::refused(AlgRdeError::ResidueBoundTooLarge);
    }
    const int64_t m = mfloor.to_i64();
    for (int64_t k = 1; k <= m; ++k) {
      // This gcd gathers the roots of d1 whose residue is exactly k. In the example above k = 1
      // gives x + 1, k = 2 gives 1 and k = 3 gives x − 1, so q becomes (x + 1)(x − 1)³.
      std::expected<RatUniPoly, budget::BudgetError> gk =
          qgcd::gcd_budgeted_or_stop(qgcd::sub(a, qgcd::scale(W, Rational(k, 1))), d1);
      if (!gk) return RdeOutcome::refused_by_budget(gk.error());
      const int64_t dk = qgcd::degree(*gk);
      if (dk < 1) continue;
      // A power past the power cap makes q, hence the ansatz, too large.
      if (static_cast<uint64_t>(dk) > qgcd::kMaxPowerDegree / static_cast<uint64_t>(k)) {
        return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
      }
      auto pw = qgcd::pow_capped_or_stop(*gk, static_cast<uint32_t>(k));
      if (!pw) return RdeOutcome::refused_by_budget(pw.error());
      // The degree was checked against the cap above.
      if (!*pw) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
      q = ops.mul(q, **pw);
    }
    q = qgcd::monic(q);
  }

  // Denominator bound h and the equation A z' + B z = C for y = z/h.
  const RatUniPoly h = qgcd::monic(ops.mul(E, q));
  const RatUniPoly dh = qgcd::derivative(h);
  const RatUniPoly be = ops.mul(b, e);
  // Multiplying y' + (a/b)·y = c/e by b·e·h² with y = z/h gives these three polynomials; the minus
  // sign from the quotient rule is already inside B.
  const RatUniPoly A = ops.mul(be, h);
  const RatUniPoly B = qgcd::sub(ops.mul(ops.mul(a, e), h), ops.mul(be, dh));
  const RatUniPoly C = ops.mul(ops.mul(c, b), ops.mul(h, h));

  // Degree bound of y at infinity, then of z.
  const int64_t dg = qgcd::degree(c) - qgcd::degree(e);
  // Tells which term dominates at infinity. For delta ≥ 0 it is f·y, so deg y = dg − delta; for
  // delta ≤ −2 it is y', so a non-constant y has degree dg + 1.
  const int64_t delta = qgcd::degree(a) - qgcd::degree(b);
  int64_t n0 = 0;
  if (delta >= 0) {
    n0 = dg - delta;
  } else if (delta <= -2) {
    n0 = dg + 1;
  } else {
    // Here f behaves like L/x, and xᵐ contributes (m + L)·xᵐ⁻¹. The leading terms can cancel when
    // m = −L, so that degree is allowed too: for f = −3/x, y = x³ solves the equation with g = 0.
    // A fractional L never equals an integer −m.
    const Rational L = lc(a);
    if (L.is_integer()) {
      const Integer li = L.num();
      if (!li.fits_i64()) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);
      const int64_t l = li.to_i64();
      // Negating INT64_MIN would overflow, so it is clamped; the saturating sum then carries the
      // huge value to the cap test, which refuses it.
      const int64_t neg = l == INT64_MIN ? INT64_MAX : -l;
      n0 = std::max(neg, dg + 1);
    } else {
      n0 = dg + 1;
    }
  }
  // deg z = deg y + deg h, with constants y allowed even when n0 is negative.
  const int64_t nz = sat_add(std::max<int64_t>(n0, 0), qgcd::degree(h));
  if (nz >= kMaxAnsatzDegree) return RdeOutcome::refused(AlgRdeError::AnsatzTooLarge);

  // The −1 accounts for the degree z' loses; the cap test above keeps these sums small.
  const int64_t M = std::max({qgcd::degree(C), nz + qgcd::degree(A) - 1, nz + qgcd::degree(B)});
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] = Rational(j, 1) * qgcd::coeff(A, i - j + 1) + qgcd::coeff(B, i - j);
    }
  }
  std::vector<Rational> sol;
  RdeOutcome s =
      from_solve(qmat::solve(std::move(rows), qgcd::coeffs(C, 0, nrows), static_cast<std::size_t>(nz + 1)), sol);
  if (!s.is_solved()) return s;
  const RatUniPoly z = qgcd::trimmed(std::move(sol));
  // Substitutes z into the full polynomial equation, so an inexact answer from the linear solve is
  // refused and not returned.
  if (!qgcd::equal(qgcd::add(ops.mul(A, qgcd::derivative(z)), ops.mul(B, z)), C)) {
    return RdeOutcome::refused(AlgRdeError::CheckFailed);
  }
  return reduced(z, h, ops);
}

}  // namespace

RdeOutcome solve_rde(const RatUniPoly& fn, const RatUniPoly& fd, const RatUniPoly& gn, const RatUniPoly& gd) {
  if (auto s = budget::poll(); !s) return RdeOutcome::refused_by_budget(s.error());
  Charged ops;
  // The worker's result may rest on placeholders, so it is not returned directly.
  return ops.answer(rde(fn, fd, gn, gd, ops));
}

}  // namespace rational_rde
}  // namespace tessaryn

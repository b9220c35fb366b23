/*
 * Finds truncated series solutions of P y'' + Q y' + R y = 0 about a point, in exact rational
 * arithmetic. The equation is shifted to t = x - x0 and its coefficients expanded in t; the order
 * at which P vanishes then selects the plain recurrence or the Frobenius method, with a
 * logarithmic term where the indicial roots need one. A record enters the result only after its
 * coefficients, put back into the equation, leave a zero residual. Turning a record into an
 * expression is a separate last step. The coefficient loops poll the budget on each pass.
 */
#include "ode/series_solve.h"

#include <gmp.h>

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "fps/fps.h"
#include "kernel/id_hash.h"

namespace tessaryn::series_solve {

namespace {

using Coeffs = std::vector<Rational>;
using Err = SeriesOdeError;
using EK = SeriesOdeError::Kind;
template <class T>
using Out = std::expected<T, SeriesOdeError>;

// The stop `refusal`, recorded in the thread's slot as well (unless one is
// there), so enclosing code without an error channel stops too.
Err stopped(const budget::BudgetError& refusal) {
  budget::record_refusal(refusal);
  return Err::stopped(refusal);
}

// Apart from a budget stop, any failure to expand a coefficient is reported as the function not
// being analytic at the point.
Err from_fps_error(const fps::FpsError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return stopped(*stop);
  return Err(EK::NotAnalytic, e.message());
}

// Whether x0 holds a NaN or an infinite float, or the symbol ∞ (a fact the
// pool records for every node): such an x0 is no point to expand about,
// however simple the coefficients are (the shift x = x0 + t would carry the
// non-finite value into every term).
bool non_finite_point(ExprId x0, const ExprPool& pool) { return pool.mentions_nonfinite(x0); }

// An index past the end reads as zero, so a list cut too short looks like a genuine polynomial.
// Callers must expand far enough for each index they rely on.
const Rational& at(const Coeffs& c, std::size_t i) {
  static const Rational kZero;
  return i < c.size() ? c[i] : kZero;
}

// Index of the first nonzero coefficient, so {0, 0, 3} gives 2. An empty or all-zero list gives
// nothing, which speaks only for the coefficients present.
std::optional<std::size_t> valuation(const Coeffs& c) {
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!c[i].is_zero()) return i;
  return std::nullopt;
}

Out<Coeffs> taylor_coefficients(ExprId e, ExprId t, std::uint64_t count, ExprPool& pool) {
  auto f = fps::Fps::from_expr(e, t, pool);
  if (!f) return std::unexpected(from_fps_error(f.error()));
  auto c = f->coeffs_range(0, count);
  if (!c) return std::unexpected(from_fps_error(c.error()));
  return std::move(*c);
}

// num/den as a power series to `count` coefficients (den[0] != 0).
Out<Coeffs> quotient(const Coeffs& num, const Coeffs& den, std::uint64_t count) {
  auto q = fps::Fps::div(fps::Fps::from_coeffs(num), fps::Fps::from_coeffs(den));
  if (!q) return std::unexpected(from_fps_error(q.error()));
  auto c = q->coeffs_range(0, count);
  if (!c) return std::unexpected(from_fps_error(c.error()));
  return std::move(*c);
}

// (num / den) where both may vanish at 0: shifted down by den's valuation.
Out<Coeffs> normalised_quotient(const Coeffs& num, const Coeffs& den, std::uint64_t count) {
  auto i = valuation(den);
  if (!i) return std::unexpected(Err(EK::ZeroLeadingCoefficient));
  auto j = valuation(num);
  // A zero numerator has no valuation to compare; its quotient is simply count zeros.
  if (!j) return Coeffs(count);
  // The quotient would have a pole. For example t·Q = t over P = t² has valuations 1 and 2, so the
  // point is not a regular singular one.
  if (*j < *i) return std::unexpected(Err(EK::IrregularSingular));
  // Dropping i entries from both lists leaves den with a nonzero first coefficient, as quotient
  // requires. The numerator is long enough because its own first nonzero entry lies at i or later.
  Coeffs n(num.begin() + static_cast<std::ptrdiff_t>(*i), num.end());
  Coeffs d(den.begin() + static_cast<std::ptrdiff_t>(*i), den.end());
  return quotient(n, d, count);
}

// The equation's three coefficient lists about x0 (in t) and the view of
// one candidate.
struct Equation {
  Coeffs P, Q, R;
  std::size_t v = 0;  // P's valuation
};

// The coefficient at index k of t^(2−ρ)·(P y'' + Q y' + R y) for the record.
Rational residual_coefficient(const Equation& eq, const SeriesSolutionRecord& rec, std::size_t k) {
  Rational s;
  const Coeffs& c = rec.coeffs;
  // Coefficients with j > k cannot reach index k, and the bound keeps k - j from wrapping around.
  const std::size_t nc = std::min(c.size(), k + 1);
  for (std::size_t j = 0; j < nc; ++j) {
    if (c[j].is_zero()) continue;
    const Rational e = rec.exponent + Rational(static_cast<long>(j), 1);
    const Rational& p = at(eq.P, k - j);
    // For y'' + y = 0 with c = {1, 0, -1/2}, index 2 takes 1·2·1·(-1/2) = -1 here and R's term 1·1
    // = 1 from c_0 below, which sum to zero.
    if (!p.is_zero()) s += p * e * (e - Rational(1, 1)) * c[j];
    // Relative to P, the y' term is shifted by one power of t and the y term by two. The guards
    // also prevent unsigned wraparound in the index.
    if (k >= j + 1) {
      const Rational& q = at(eq.Q, k - j - 1);
      if (!q.is_zero()) s += q * e * c[j];
    }
    if (k >= j + 2) {
      const Rational& r = at(eq.R, k - j - 2);
      if (!r.is_zero()) s += r * c[j];
    }
  }
  // Only what is left after the ln t terms cancel is added. They cancel because log_series is
  // itself a solution with exponent ρ₁, so the log part of a record is meaningful only for such a
  // series.
  if (rec.log_coeff && !rec.log_coeff->is_zero()) {
    // C·t^(ρ₁−ρ)·(P·Σ (2(ρ₁+j) − 1) a_j t^j + t·Q·Σ a_j t^j).
    const Rational gap = rec.log_exponent - rec.exponent;
    // Reads just the numerator, so the two exponents must differ by a whole number that fits a
    // long. Both log solvers meet this: the gap is zero for equal roots and a positive integer
    // otherwise.
    const long m = mpz_get_si(mpq_numref(gap.get()));
    // The log part starts gap places later: with a gap of 2, index 3 of the residual uses index 1
    // of the log sum, and indices 0 and 1 get nothing.
    if (static_cast<long>(k) >= m) {
      const std::size_t kk = k - static_cast<std::size_t>(m);
      Rational u;
      const Coeffs& a = rec.log_series;
      for (std::size_t j = 0; j < std::min(a.size(), kk + 1); ++j) {
        if (a[j].is_zero()) continue;
        const Rational e = rec.log_exponent + Rational(static_cast<long>(j), 1);
        const Rational& p = at(eq.P, kk - j);
        if (!p.is_zero()) u += p * (Rational(2, 1) * e - Rational(1, 1)) * a[j];
        if (kk >= j + 1) {
          const Rational& q = at(eq.Q, kk - j - 1);
          if (!q.is_zero()) u += q * a[j];
        }
      }
      s += *rec.log_coeff * u;
    }
  }
  return s;
}

// Zero residual coefficients at 0 … N−1+v.
Out<void> residual_check(const Equation& eq, const SeriesSolutionRecord& rec, std::size_t N) {
  // P starts at t^v, so index v + n is where c_n first appears with its P term. The last index
  // tested, N - 1 + v, is therefore the last one that a solution cut after c_{N-1} can satisfy;
  // going further would need c_N and reject good solutions.
  for (std::size_t k = 0; k < N + eq.v; ++k) {
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
    const Rational w = residual_coefficient(eq, rec, k);
    if (!w.is_zero())
      return std::unexpected(Err(EK::ResidualCheckFailed, fmt::format("residual coefficient at order {} is {} (exponent {})",
                                                                      k, w.to_string(), rec.exponent.to_string())));
  }
  return {};
}

// F(s) = s² + (a_0 − 1)s + b_0.
Rational indicial_value(const Rational& a0, const Rational& b0, const Rational& s) {
  return s * s + (a0 - Rational(1, 1)) * s + b0;
}

// Solves y'' = -A y' - B y term by term from the two free values c_0 and c_1. N must be at least
// 2, since both are written unconditionally.
Out<Coeffs> ordinary_coefficients(const Coeffs& A, const Coeffs& B, std::size_t N, Rational c0, Rational c1) {
  Coeffs c(N);
  c[0] = std::move(c0);
  c[1] = std::move(c1);
  // Written as n + 3 <= N so that N = 2 runs no step; N - 3 would wrap around.
  for (std::size_t n = 0; n + 3 <= N; ++n) {
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
    Rational s;
    for (std::size_t i = 0; i <= n; ++i) {
      const Rational& a = at(A, i);
      const Rational& b = at(B, i);
      if (!a.is_zero() && !c[n + 1 - i].is_zero()) s += a * Rational(static_cast<long>(n + 1 - i), 1) * c[n + 1 - i];
      if (!b.is_zero() && !c[n - i].is_zero()) s += b * c[n - i];
    }
    // The divisor comes from differentiating t^(n+2) twice. For y'' + y = 0 with c_0 = 1 the first
    // step has s = 1 and gives c_2 = -1/2.
    c[n + 2] = (Rational(0, 1) - s) / Rational(static_cast<long>((n + 2) * (n + 1)), 1);
  }
  return c;
}

// Sets c_0 = 1 and solves F(ρ + n)·c_n = -s, where s gathers the earlier coefficients. With a =
// {1}, b = {0, 0, 1} and ρ = 0, n = 2 has s = 1 and F = 4, hence c_2 = -1/4.
Out<Coeffs> frobenius_coefficients(const Coeffs& a, const Coeffs& b, const Rational& rho, std::size_t N) {
  Coeffs c(N);
  c[0] = Rational(1, 1);
  for (std::size_t n = 1; n < N; ++n) {
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
    Rational s;
    for (std::size_t j = 1; j <= n; ++j) {
      const Rational& aj = at(a, j);
      const Rational& bj = at(b, j);
      if ((aj.is_zero() && bj.is_zero()) || c[n - j].is_zero()) continue;
      s += (aj * (rho + Rational(static_cast<long>(n - j), 1)) + bj) * c[n - j];
    }
    const Rational F = indicial_value(at(a, 0), at(b, 0), rho + Rational(static_cast<long>(n), 1));
    // For the roots series_solve passes, F is n(n + gap) at the larger one and n(n - gap) at the
    // smaller one, used only when the gap is not whole. Neither is zero for n >= 1, so the zero
    // case merely guards the division.
    c[n] = F.is_zero() ? Rational() : (Rational(0, 1) - s) / F;
  }
  return c;
}

// Builds y1·ln t + t^ρ·Σ d_n t^n, where c holds the coefficients of y1. d_0 stays zero because a
// multiple of y1 may be added freely.
Out<SeriesSolutionRecord> equal_root_log_solution(const Coeffs& a, const Coeffs& b, const Rational& rho,
                                                  const Coeffs& c, std::size_t N) {
  Coeffs d(N);
  const Rational a0 = at(a, 0), b0 = at(b, 0);
  for (std::size_t n = 1; n < N; ++n) {
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
    const Rational s = rho + Rational(static_cast<long>(n), 1);
    // T first collects what differentiating ln t leaves behind, then the usual Frobenius sum over
    // d. Continuing the case a = {1}, b = {0, 0, 1}, ρ = 0 with c_2 = -1/4: at n = 2, T = 4·(-1/4)
    // = -1 and F = 4, so d_2 = 1/4.
    Rational T = (Rational(2, 1) * s - Rational(1, 1) + a0) * at(c, n);
    for (std::size_t j = 1; j <= n; ++j) {
      const Rational& aj = at(a, j);
      const Rational& bj = at(b, j);
      if (!aj.is_zero()) T += aj * at(c, n - j);
      if ((!aj.is_zero() || !bj.is_zero()) && !d[n - j].is_zero())
        T += (aj * (rho + Rational(static_cast<long>(n - j), 1)) + bj) * d[n - j];
    }
    const Rational F = indicial_value(a0, b0, s);
    if (F.is_zero())
      return std::unexpected(Err(EK::SecondSolutionDeclined, fmt::format("indicial obstruction at n={} (equal-root log path)", n)));
    d[n] = (Rational(0, 1) - T) / F;
  }
  SeriesSolutionRecord rec;
  rec.coeffs = std::move(d);
  rec.exponent = rho;
  rec.log_coeff = Rational(1, 1);
  rec.log_exponent = rho;
  rec.log_series = c;
  return rec;
}

// Builds t^ρ₂·(1 + Σ d_n t^n) plus C times the first solution times ln t. Rather than a
// written-out recurrence, it probes residual_coefficient with trial values and solves for the
// unknown, so solver and check share one formula.
Out<SeriesSolutionRecord> integer_gap_log_solution(const Equation& eq, const Rational& rho1, const Rational& rho2,
                                                   const Coeffs& first, std::size_t N) {
  SeriesSolutionRecord rec;
  rec.coeffs.assign(N, Rational());
  rec.coeffs[0] = Rational(1, 1);
  rec.exponent = rho2;
  rec.log_exponent = rho1;
  rec.log_series = first;
  Rational C;
  // Returns the residual at the index where d_n first matters, for a trial d_n and log factor. It
  // puts d_n back to zero but leaves the trial log factor in rec, so the final value has to be set
  // after the loop.
  auto eval = [&](const Rational& dn, std::size_t n, const Rational& c) {
    rec.coeffs[n] = dn;
    rec.log_coeff = c.is_zero() ? std::nullopt : std::optional<Rational>(c);
    Rational v = residual_coefficient(eq, rec, eq.v + n);
    rec.coeffs[n] = Rational();
    return v;
  };
  for (std::size_t n = 1; n < N; ++n) {
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
    // The residual is linear in d_n, so its values at 0 and 1 determine the root: r0 = 3 and r1 =
    // 5 give d_n = -3/2.
    const Rational r0 = eval(Rational(), n, C), r1 = eval(Rational(1, 1), n, C);
    if (!(r0 == r1)) {
      rec.coeffs[n] = (Rational(0, 1) - r0) / (r1 - r0);
      continue;
    }
    // Equal probes mean d_n has no influence, which happens where ρ₂ + n reaches ρ₁. d_n stays
    // zero and the log factor is solved for instead. For t·y'' + y = 0 the roots are 1 and 0; at n
    // = 1 the probes give s0 = 1 and s1 = 2, so C = -1.
    const Rational s0 = eval(Rational(), n, Rational()), s1 = eval(Rational(), n, Rational(1, 1));
    if (!(s0 == s1)) {
      C = (Rational(0, 1) - s0) / (s1 - s0);
      continue;
    }
    return std::unexpected(Err(EK::SecondSolutionDeclined,
                               fmt::format("indicial obstruction at bracket index {} cannot be resolved by a log term", n)));
  }
  // Replaces the last trial factor. A zero C means no logarithm is needed, and the series that
  // went with it is dropped too.
  rec.log_coeff = C.is_zero() ? std::nullopt : std::optional<Rational>(C);
  if (!rec.log_coeff) rec.log_series.clear();
  return rec;
}

// √q for a rational q >= 0 when it is rational.
std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.is_zero()) return Rational();
  Integer n = q.num(), d = q.den();
  // Works on a fraction in lowest terms: 9/4 gives 3/2, while 1/4 held as 2/8 would wrongly count
  // as having no rational root. The sign test comes first, so a negative value yields nothing.
  if (mpz_sgn(n.get()) < 0 || !mpz_perfect_square_p(n.get()) || !mpz_perfect_square_p(d.get())) return std::nullopt;
  Integer rn, rd;
  mpz_sqrt(rn.get(), n.get());
  mpz_sqrt(rd.get(), d.get());
  return Rational(rn, rd);
}

bool is_integer(const Rational& q) { return mpz_cmp_ui(mpq_denref(q.get()), 1) == 0; }

ExprId rational_expr(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq_owned(Rational(q)); }

ExprId power_of_t(ExprId t, const Rational& rho, ExprPool& pool) {
  if (rho.is_zero()) return pool.integer_i64(1);
  if (rho == Rational(1, 1)) return t;
  return pool.pow(t, rational_expr(rho, pool));
}

// Σ_{k < limit, c_k != 0} c_k t^k (Integer 0 when empty).
ExprId series_sum(const Coeffs& c, std::size_t limit, ExprId t, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < std::min(limit, c.size()); ++k) {
    if (c[k].is_zero()) continue;
    const ExprId ck = rational_expr(c[k], pool);
    if (k == 0) terms.push_back(ck);
    else if (k == 1) terms.push_back(pool.mul({ck, t}));
    else terms.push_back(pool.mul({ck, pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(k)))}));
  }
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace

std::expected<SeriesSolution, SeriesOdeError> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                           std::uint64_t order, ExprPool& pool) {
  // Callers must check the order beforehand; exceeding the cap is a panic, not an error result.
  if (order > kMaxOrder) panic("series_solve: order above the cap");
  if (non_finite_point(x0, pool)) {
    std::string text = to_plain_string(pool, x0);
    return std::unexpected(Err(EK::NotAnalytic, "the expansion point x0 = " + text + " is not a finite number"));
  }
  // Orders 0 and 1 still compute two coefficients, because the ordinary recurrence fills c_0 and
  // c_1; solution_expr cuts back to the order asked for.
  const std::size_t N = static_cast<std::size_t>(std::max<std::uint64_t>(order, 2));
  // The inputs must not contain this symbol themselves, or it would be mixed up with the expansion
  // variable.
  const ExprId t = pool.symbol("\u00b7t_series\u00b7", Domain::Real);
  SubstMap shift;
  shift.emplace(x, pool.add({x0, t}));
  const ExprId Pt = pool.substitute(p, shift), Qt = pool.substitute(q, shift), Rt = pool.substitute(r, shift);
  Equation eq;
  std::uint64_t count = N + 8;
  auto P = taylor_coefficients(Pt, t, count, pool);
  if (!P) return std::unexpected(P.error());
  auto v = valuation(*P);
  // Judged from the first N + 8 coefficients alone: a P that vanishes in all of them is treated as
  // zero.
  if (!v) return std::unexpected(Err(EK::ZeroLeadingCoefficient));
  // Enough coefficients for every index the check reads (N − 1 + v).
  count = N + 8 + *v;
  if (*v > 0) {
    P = taylor_coefficients(Pt, t, count, pool);
    if (!P) return std::unexpected(P.error());
  }
  auto Q = taylor_coefficients(Qt, t, count, pool);
  if (!Q) return std::unexpected(Q.error());
  auto R = taylor_coefficients(Rt, t, count, pool);
  if (!R) return std::unexpected(R.error());
  eq.P = std::move(*P);
  eq.Q = std::move(*Q);
  eq.R = std::move(*R);
  eq.v = *v;
  SeriesSolution out;
  out.order = order;
  out.x0 = x0;
  // The one way into out.solutions: a record whose residual is not zero ends the whole call with
  // an error.
  auto checked = [&](SeriesSolutionRecord rec) -> Out<void> {
    if (auto c = residual_check(eq, rec, N); !c) return std::unexpected(c.error());
    out.solutions.push_back(std::move(rec));
    return {};
  };
  if (eq.v == 0) {
    out.kind = SeriesSolution::Kind::Ordinary;
    auto A = quotient(eq.Q, eq.P, N + 2);
    if (!A) return std::unexpected(A.error());
    auto B = quotient(eq.R, eq.P, N + 2);
    if (!B) return std::unexpected(B.error());
    for (int which = 0; which < 2; ++which) {
      // The starting values (1, 0) and (0, 1) make the two solutions independent, so together they
      // span all solutions.
      auto c = ordinary_coefficients(*A, *B, N, Rational(which == 0 ? 1 : 0, 1), Rational(which == 0 ? 0 : 1, 1));
      if (!c) return std::unexpected(c.error());
      SeriesSolutionRecord rec;
      rec.coeffs = std::move(*c);
      if (auto k = checked(std::move(rec)); !k) return std::unexpected(k.error());
    }
    return out;
  }
  out.kind = SeriesSolution::Kind::RegularSingular;
  // One leading zero turns Q into t·Q and two turn R into t²·R, giving a = t·Q/P and b = t²·R/P.
  // With P = t², Q = t and R = t² this yields a = {1} and b = {0, 0, 1}.
  Coeffs tq{Rational()}, t2r{Rational(), Rational()};
  tq.insert(tq.end(), eq.Q.begin(), eq.Q.end());
  t2r.insert(t2r.end(), eq.R.begin(), eq.R.end());
  auto a = normalised_quotient(tq, eq.P, N + 2);
  if (!a) return std::unexpected(a.error());
  auto b = normalised_quotient(t2r, eq.P, N + 2);
  if (!b) return std::unexpected(b.error());
  const Rational a0 = at(*a, 0), b0 = at(*b, 0);
  const Rational am1 = a0 - Rational(1, 1);
  // Discriminant of s² + (a_0 - 1)s + b_0. Complex roots (D < 0) and real irrational ones are
  // reported as the same error kind.
  const Rational D = am1 * am1 - Rational(4, 1) * b0;
  if (mpq_sgn(D.get()) < 0) return std::unexpected(Err(EK::IrrationalIndicialRoots));
  auto sq = rational_sqrt(D);
  if (!sq) return std::unexpected(Err(EK::IrrationalIndicialRoots));
  const Rational half(1, 2);
  // The square root is not negative, so ρ₁ >= ρ₂ and the gap below cannot be negative. With a_0 =
  // 1 and b_0 = -1/4, D is 1, the roots are 1/2 and -1/2, and the gap is 1.
  const Rational rho1 = (Rational(0, 1) - am1 + *sq) * half, rho2 = (Rational(0, 1) - am1 - *sq) * half;
  auto c1 = frobenius_coefficients(*a, *b, rho1, N);
  if (!c1) return std::unexpected(c1.error());
  {
    SeriesSolutionRecord rec;
    // Copied, not moved: both logarithmic branches below still need the first solution's
    // coefficients.
    rec.coeffs = *c1;
    rec.exponent = rho1;
    if (auto k = checked(std::move(rec)); !k) return std::unexpected(k.error());
  }
  const Rational gap = rho1 - rho2;
  Out<SeriesSolutionRecord> second = std::unexpected(Err(EK::SecondSolutionDeclined));
  // With a gap that is not whole the two exponents never meet, so the plain recurrence also works
  // at the smaller root.
  if (!is_integer(gap)) {
    auto c2 = frobenius_coefficients(*a, *b, rho2, N);
    if (!c2) return std::unexpected(c2.error());
    SeriesSolutionRecord rec;
    rec.coeffs = std::move(*c2);
    rec.exponent = rho2;
    second = std::move(rec);
  } else if (gap.is_zero()) {
    second = equal_root_log_solution(*a, *b, rho1, *c1, N);
  } else {
    second = integer_gap_log_solution(eq, rho1, rho2, *c1, N);
  }
  if (!second) {
    // A budget stop must end the call; any other failure to build the second solution returns the
    // result with one solution, so callers cannot count on two.
    if (second.error().kind() == EK::Stopped) return std::unexpected(second.error());
    // A declined logarithmic solution leaves the first one alone.
    return out;
  }
  if (auto k = checked(std::move(*second)); !k) return std::unexpected(k.error());
  return out;
}

// Tests a given record against coefficient lists already expanded in t, working out P's valuation
// itself. The lists should reach index N - 1 + v, as missing entries are read as zeros.
std::expected<void, SeriesOdeError> residual_check(const std::vector<Rational>& P, const std::vector<Rational>& Q,
                                                   const std::vector<Rational>& R, const SeriesSolutionRecord& record,
                                                   std::size_t N) {
  Equation eq{P, Q, R, 0};
  auto v = valuation(P);
  if (!v) return std::unexpected(Err(EK::ZeroLeadingCoefficient));
  eq.v = *v;
  return residual_check(eq, record, N);
}

ExprId solution_expr(const SeriesSolutionRecord& rec, ExprId x, ExprId x0, std::uint64_t order, ExprPool& pool) {
  // Only a literal integer zero lets x stand for t; any other point is written out as x + (-1)·x0.
  const bool at_zero = pool.kind(x0) == Kind::Integer && pool.node(x0).integer().is_zero();
  const ExprId t = at_zero ? x : pool.add({x, pool.mul({pool.integer_i64(-1), x0})});
  const std::size_t limit = static_cast<std::size_t>(order);
  // The remainder is O(1) for order 0, O(t) for order 1 and O(t^order) beyond, matching the first
  // power that series_sum leaves out.
  const ExprId big_o = pool.big_o(order == 0   ? pool.integer_i64(1)
                                  : order == 1 ? t
                                               : pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(order))));
  ExprId main = pool.add({series_sum(rec.coeffs, limit, t, pool), big_o});
  const ExprId tp = power_of_t(t, rec.exponent, pool);
  // The factor multiplies the remainder as well, so exponent 1/2 and order 4 mean an error of
  // t^(1/2)·O(t⁴).
  if (!(rec.exponent.is_zero())) main = pool.mul({tp, main});
  if (!rec.log_coeff) return main;
  // The log series is cut at the same limit but has no remainder term of its own.
  const ExprId logpart = pool.mul({rational_expr(*rec.log_coeff, pool), power_of_t(t, rec.log_exponent, pool),
                                   series_sum(rec.log_series, limit, t, pool), pool.func("log", {t})});
  return pool.add({main, logpart});
}

}  // namespace tessaryn::series_solve

/*
 * Computes a basis of L(D) by linear algebra over ℚ. The positive finite part of D fixes a
 * denominator h, and the multiplicity at infinity bounds the degrees of A and B in (A + B·y)/h.
 * Local power series then turn the vanishing still required at finite places into rows of a
 * matrix, whose nullspace vectors are the coefficients of A and B. Sizes are capped before the
 * large allocations, and the dimension found must agree with Riemann–Roch before a basis is
 * returned.
 */
#include "funcfield/riemann_roch.h"

#include <algorithm>
#include <optional>

#include "budget/budget.h"
#include "flint/qmat.h"
#include "funcfield/divisor.h"

namespace tessaryn::funcfield {

namespace {

using Series = std::vector<Rational>;

// The numerator A + B·y must vanish at `place` to at least `order`, which is positive because
// add_condition drops the rest.
struct Condition {
  Place place;
  int64_t order;
};

// ⌊a / 2⌋ rounding toward −∞.
__int128 floor_half(__int128 a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

// The first condition for a place wins. That loses nothing: a negative term of D at a place over a
// root of h reaches here twice, with the same order, since both loops compute (order of h) −
// (multiplicity).
void add_condition(std::vector<Condition>& conditions, const Place& P, int64_t r) {
  if (r <= 0) return;
  for (const Condition& c : conditions)
    if (c.place == P) return;
  conditions.push_back({P, r});
}

std::expected<int64_t, FunctionFieldError> multiplicity_i64(const Divisor& D, const Place& P) {
  const Integer m = D.coefficient(P);
  if (!m.fits_i64())
    return std::unexpected(FunctionFieldError::too_large("multiplicity " + m.to_string() + " at " + P.fmt() +
                                                         " does not fit in a machine word"));
  return m.to_i64();
}

// x^0, …, x^(M−1) truncated to r terms; the stop when the budget stops it
// (each power costs r² coefficient products).
std::expected<std::vector<Series>, FunctionFieldError> series_powers(const Series& x, std::size_t M, std::size_t r) {
  std::vector<Series> out;
  Series one(r);
  if (r > 0) one[0] = Rational(1, 1);
  out.push_back(std::move(one));
  for (std::size_t j = 1; j < M; ++j) {
    // Long series are charged by r², and the + 1 keeps the charge positive for short ones.
    if (auto stop = budget::poll(r * r / 64 + 1); !stop)
      return std::unexpected(FunctionFieldError::stopped(stop.error()));
    out.push_back(util::mul_trunc(out.back(), x, r));
  }
  return out;
}

// Tests the found dimension against what theory allows: at least deg D + 1 − g, zero for negative
// degree, at most deg D + 1 otherwise, and exactly deg D + 1 − g once deg D > 2g − 2. With g = 2
// and deg D = 3 the last rule applies and demands 2. A mismatch withholds the result.
std::expected<void, FunctionFieldError> check_dimension(std::size_t dim_u, int64_t deg, uint64_t g) {
  const int64_t dim = static_cast<int64_t>(dim_u), gi = static_cast<int64_t>(g);
  const int64_t c = deg + 1 - gi;
  const std::string ds = std::to_string(dim), degs = std::to_string(deg), gs = std::to_string(gi);
  if (dim < c)
    return std::unexpected(FunctionFieldError::withheld(
        "dim L(D) = " + ds + " violates Riemann's inequality dim ≥ deg D + 1 − g = " +
        std::to_string(std::max<int64_t>(c, 0)) + " (deg D = " + degs + ", g = " + gs + ")"));
  if (deg < 0 && dim != 0)
    return std::unexpected(FunctionFieldError::withheld("deg D = " + degs + " < 0 but dim L(D) = " + ds + " ≠ 0"));
  if (deg >= 0 && dim > deg + 1)
    return std::unexpected(
        FunctionFieldError::withheld("dim L(D) = " + ds + " exceeds deg D + 1 = " + std::to_string(deg + 1)));
  if (deg > 2 * gi - 2 && dim != c)
    return std::unexpected(FunctionFieldError::withheld(
        "deg D = " + degs + " > 2g − 2 = " + std::to_string(2 * gi - 2) + ", so Riemann–Roch forces dim L(D) = " +
        std::to_string(c) + ", but " + ds + " was found"));
  return {};
}

}  // namespace

std::expected<RiemannRochSpace, FunctionFieldError> FunctionField::riemann_roch(const Divisor& D) const {
  if (auto r = require_imaginary("riemann_roch"); !r) return std::unexpected(r.error());
  if (!qgcd::equal(a_, D.curve)) return std::unexpected(different_curves(a_, D.curve));
  const Integer degD = D.degree();
  if (!degD.fits_i64())
    return std::unexpected(
        FunctionFieldError::too_large("deg D = " + degD.to_string() + " does not fit in a machine word"));
  const int64_t deg = degD.to_i64();
  const RatUniPoly& a = a_;
  const int64_t n = qgcd::degree(a);

  // Denominator list (α, e), e = ⌈m / w⌉ with w = 2 at a branch point.
  std::vector<std::pair<Rational, int64_t>> den;
  for (const auto& [P, m] : D.terms) {
    if (P.at_infinity || m.sign() <= 0) continue;
    if (!m.fits_i64())
      return std::unexpected(FunctionFieldError::too_large("multiplicity " + m.to_string() + " at (" +
                                                           rational_text(P.x) + ", " + rational_text(P.y) +
                                                           ") does not fit in a machine word"));
    // x − α vanishes to order 2 at a branch point and to order 1 elsewhere, so a multiplicity of 3
    // needs (x − α)² at a branch point but (x − α)³ at another place.
    const int64_t mi = m.to_i64(), w = P.y.is_zero() ? 2 : 1;
    const int64_t e = mi / w + (mi % w != 0 ? 1 : 0);
    // (α, β) and (α, −β) share the factor x − α, so the larger exponent serves both and is not
    // added to the other.
    auto it = std::find_if(den.begin(), den.end(), [&](const auto& pe) { return pe.first == P.x; });
    if (it != den.end())
      it->second = std::max(it->second, e);
    else
      den.emplace_back(P.x, e);
  }
  std::stable_sort(den.begin(), den.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  // deg h without wrap-around; refused past the cap before h is expanded.
  int64_t deg_h = 0;
  for (const auto& [alpha, e] : den) {
    // Subtracting from the cap avoids overflow, as e may be near 2^63 while deg_h stays within the
    // cap. With deg_h = 4000, e = 97 is refused and 96 passes.
    if (e > kMaxRiemannRochDenominator - deg_h)
      return std::unexpected(FunctionFieldError::too_large(
          "the denominator h of the Riemann–Roch ansatz would have degree above " +
          std::to_string(kMaxRiemannRochDenominator)));
    deg_h += e;
  }
  auto minf = multiplicity_i64(D, Place::infinity());
  if (!minf)
    return std::unexpected(
        FunctionFieldError::too_large("the multiplicity at infinity does not fit in a machine word"));
  const int64_t m_inf = *minf;
  // Degree bounds; m_inf is a 64-bit value and deg_h ≤ 4096, so the halves
  // cannot wrap, and the unknown counts are compared before they are used.
  const __int128 dA = static_cast<__int128>(deg_h) + floor_half(m_inf);
  // At infinity x has a pole of order 2 and y one of odd order n, so the poles of A and B·y differ
  // in parity, cannot cancel, and are bounded separately. For n = 3 and D = 3·∞, dA = 1 and dB = 0
  // give the basis 1, x, y. Rounding must go down: with deg_h = 1 and m_inf = 0, ⌊−3/2⌋ = −2 gives
  // dB = −1, while truncation would admit y/(x − α), which has a pole at infinity.
  const __int128 dB = static_cast<__int128>(deg_h) + floor_half(static_cast<__int128>(m_inf) - n);
  // A negative bound means that the polynomial is zero, so it contributes no unknowns.
  const __int128 nA128 = std::max<__int128>(dA, -1) + 1, nB128 = std::max<__int128>(dB, -1) + 1;
  if (nA128 + nB128 > kMaxRiemannRochUnknowns)
    return std::unexpected(FunctionFieldError::too_large(
        "the Riemann–Roch system would have " +
        (nA128 + nB128 > INT64_MAX ? std::string("more than 2^63") : std::to_string(static_cast<int64_t>(nA128 + nB128))) +
        " unknowns"));
  const std::size_t nA = static_cast<std::size_t>(nA128), nB = static_cast<std::size_t>(nB128);

  // h is monic of degree deg_h. A stop during these products is caught by a later poll, which
  // comes before h is used in a basis element.
  RatUniPoly h = qgcd::one();
  for (const auto& [alpha, e] : den)
    for (int64_t i = 0; i < e; ++i) h = qgcd::mul_charged(h, util::x_minus(alpha));

  std::vector<FunctionFieldElement> basis;
  if (nA + nB > 0) {
    std::vector<Condition> conditions;
    for (const auto& [alpha, e] : den) {
      const Rational A = eval(alpha);
      if (!A.is_zero()) {
        auto b0 = util::rational_sqrt(A);
        if (!b0)
          return std::unexpected(FunctionFieldError::withheld(
              "x = " + rational_text(alpha) + " carries a positive multiplicity but a(" + rational_text(alpha) +
              ") = " + rational_text(A) + " is not a rational square"));
        // h vanishes to order e at both places over α, so both need a condition, not just the one
        // that set e. For 3·(α, β) + 1·(α, −β), e = 3 and the orders are 0 and 2.
        for (const Place& P : {Place::finite(alpha, *b0), Place::finite(alpha, -*b0)}) {
          auto mP = multiplicity_i64(D, P);
          if (!mP) return std::unexpected(mP.error());
          add_condition(conditions, P, e - *mP);
        }
      } else {
        const Place P = Place::finite(alpha, Rational());
        auto mP = multiplicity_i64(D, P);
        if (!mP) return std::unexpected(mP.error());
        // At a branch point h has order 2e: multiplicity 3 gives e = 2 and leaves order 4 − 3 = 1
        // to impose.
        add_condition(conditions, P, 2 * e - *mP);
      }
    }
    for (const auto& [P, m] : D.terms) {
      if (P.at_infinity || m.sign() >= 0) continue;
      auto mP = multiplicity_i64(D, P);
      if (!mP) return std::unexpected(mP.error());
      // v is the order of h at P, and stays 0 when P lies over no root of h. A term −2·P there
      // asks the numerator for a double zero.
      int64_t v = 0;
      for (const auto& [alpha, e] : den)
        if (alpha == P.x) v = P.y.is_zero() ? 2 * e : e;
      // Rearranged form of v − *mP > INT64_MAX, tested first so that the subtraction below cannot
      // overflow.
      if (*mP < v - INT64_MAX)
        return std::unexpected(FunctionFieldError::too_large("the Riemann–Roch system would have more than " +
                                                             std::to_string(kMaxRiemannRochEquations) + " equations"));
      add_condition(conditions, P, v - *mP);
    }
    int64_t equations = 0;
    for (const Condition& c : conditions) {
      // −1 marks a total past the cap. The true sum is then taken in 128 bits, for the message
      // alone.
      if (c.order > kMaxRiemannRochEquations - equations) {
        equations = -1;
        break;
      }
      equations += c.order;
    }
    if (equations < 0) {
      __int128 sum = 0;
      for (const Condition& c : conditions) sum += c.order;
      return std::unexpected(FunctionFieldError::too_large(
          "the Riemann–Roch system would have " +
          (sum > INT64_MAX ? std::string("more than 2^63") : std::to_string(static_cast<int64_t>(sum))) +
          " equations"));
    }

    std::vector<std::vector<Rational>> rows;
    const RatUniPoly da = qgcd::trimmed(qgcd::derivative(a));
    for (const Condition& c : conditions) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
      if (c.place.at_infinity)
        return std::unexpected(FunctionFieldError::withheld("a local expansion was requested at infinity"));
      const std::size_t r = static_cast<std::size_t>(c.order);
      const Rational& alpha = c.place.x;
      const Rational& beta = c.place.y;
      const Series T = util::resize(util::taylor_at(a, alpha), r + 1);
      Series xs(r), ys(r);
      if (!beta.is_zero()) {
        xs[0] = alpha;
        if (r > 1) xs[1] = Rational(1, 1);
        ys[0] = beta;
        // The local parameter is t = x − α. Comparing t^k in y² = a(α + t) gives 2β·y_k = T_k − Σ
        // y_i·y_(k−i). For a = x³ + 1 at (2, 3), T = 9, 12, 6, 1, so y_1 = 12/6 = 2 and y_2 = (6 −
        // 4)/6 = 1/3.
        for (std::size_t k = 1; k < r; ++k) {
          if (k % 256 == 0)
            if (auto stop = budget::poll(k / 64 + 1); !stop)
              return std::unexpected(FunctionFieldError::stopped(stop.error()));
          Rational s = T[k];
          for (std::size_t i = 1; i < k; ++i) s -= ys[i] * ys[k - i];
          ys[k] = s / (Rational(2, 1) * beta);
        }
      } else {
        // At a branch point x − α has order 2, so y itself is the local parameter t. The division
        // by a'(α) below needs a simple root.
        const Rational T1 = qgcd::eval_at(da, alpha);
        if (T1.is_zero())
          return std::unexpected(FunctionFieldError::withheld(
              "a'(" + rational_text(alpha) + ") = 0 at a branch point, so the curve polynomial is not squarefree"));
        const Series Tfull = util::resize(util::taylor_at(a, alpha), static_cast<std::size_t>(n) + 1);
        Series X(r), t2(r);
        if (r > 2) t2[2] = Rational(1, 1);
        // Solves T1·X + T2·X² + … = t² for X = x − α by iteration from X = 0. As X starts at t²,
        // each pass settles at least two more terms, so r/2 + 2 passes suffice. For a = x³ − x at
        // 0, X runs through −t² and then −t² − t⁶.
        for (std::size_t pass = 0; pass < r / 2 + 2; ++pass) {
          if (auto stop = budget::poll(r * r / 64 + 1); !stop)
            return std::unexpected(FunctionFieldError::stopped(stop.error()));
          Series acc = t2, Xp = util::mul_trunc(X, X, r);
          for (int64_t j = 2; j <= n; ++j) {
            const Rational& Tj = Tfull[static_cast<std::size_t>(j)];
            if (!Tj.is_zero())
              for (std::size_t k = 0; k < r; ++k) acc[k] -= Tj * Xp[k];
            Xp = util::mul_trunc(Xp, X, r);
          }
          Series next(r);
          for (std::size_t k = 0; k < r; ++k) next[k] = acc[k] / T1;
          if (next == X) break;
          X = std::move(next);
        }
        xs = X;
        if (r > 0) xs[0] += alpha;
        if (r > 1) ys[1] = Rational(1, 1);
      }
      // The powers serve the columns of A, those of B, and the check of a(x), which needs x^0 to
      // x^n.
      const std::size_t M = std::max({nA, nB, static_cast<std::size_t>(n) + 1});
      const auto powers = series_powers(xs, M, r);
      if (!powers) return std::unexpected(powers.error());
      const std::vector<Series>& xp = *powers;
      Series lhs(r);
      for (int64_t j = 0; j <= n; ++j)
        for (std::size_t k = 0; k < r; ++k) lhs[k] += a[static_cast<std::size_t>(j)] * xp[static_cast<std::size_t>(j)][k];
      // Substitutes the series back into the curve equation. This also catches a place that is not
      // on the curve: the recursion never reads T[0], so β² ≠ a(α) first shows in the constant
      // term here.
      if (lhs != util::mul_trunc(ys, ys, r))
        return std::unexpected(FunctionFieldError::withheld("the local expansion at " + c.place.fmt() +
                                                            " does not satisfy y² = a(x) to " + std::to_string(r) +
                                                            " terms"));
      std::vector<Series> xy;
      for (std::size_t j = 0; j < nB; ++j) {
        if (auto stop = budget::poll(r * r / 64 + 1); !stop)
          return std::unexpected(FunctionFieldError::stopped(stop.error()));
        xy.push_back(util::mul_trunc(xp[j], ys, r));
      }
      // Row k is the coefficient of t^k in A + B·y, with the unknowns of A first and then those of
      // B. Setting rows 0 to r − 1 to zero gives vanishing to order r.
      for (std::size_t k = 0; k < r; ++k) {
        std::vector<Rational> row;
        row.reserve(nA + nB);
        for (std::size_t j = 0; j < nA; ++j) row.push_back(xp[j][k]);
        for (std::size_t j = 0; j < nB; ++j) row.push_back(xy[j][k]);
        rows.push_back(std::move(row));
      }
    }
    if (rows.empty()) {
      // No condition: the unit vectors, that is x^j/h and then x^j·y/h,
      // built directly rather than as n vectors of length n.
      // The j-th vector has j + 1 coefficients, so the whole basis is
      // quadratic in the number of unknowns: polled per vector.
      for (std::size_t j = 0; j < nA + nB; ++j) {
        if (auto stop = budget::poll(j / 64 + 1); !stop)
          return std::unexpected(FunctionFieldError::stopped(stop.error()));
        // The length puts the final 1 at the wanted power. With nA = 2, j = 1 gives {0, 1}, that
        // is x/h, and j = 2 gives {1} for B, that is y/h.
        RatUniPoly e(j < nA ? j + 1 : j - nA + 1);
        e.back() = Rational(1, 1);
        auto el = j < nA ? FunctionFieldElement::with_denominator(*this, e, {}, h)
                         : FunctionFieldElement::with_denominator(*this, {}, e, h);
        if (!el) return std::unexpected(el.error());
        basis.push_back(std::move(*el));
      }
      if (auto r = check_dimension(basis.size(), deg, genus_); !r) return std::unexpected(r.error());
      return RiemannRochSpace{D, std::move(basis)};
    }
    auto ns = qmat::nullspace(std::move(rows), nA + nB);
    // The nullspace answers its refusal: the stop, recorded so that
    // enclosing code without an error channel stops too.
    if (!ns) {
      budget::record_refusal(ns.error());
      return std::unexpected(FunctionFieldError::stopped(ns.error()));
    }
    for (const auto& v : *ns) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(FunctionFieldError::stopped(stop.error()));
      // Cuts the vector at nA, the same column order in which the rows were filled.
      RatUniPoly A(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nA));
      RatUniPoly B(v.begin() + static_cast<std::ptrdiff_t>(nA), v.end());
      auto e = FunctionFieldElement::with_denominator(*this, A, B, h);
      if (!e) return std::unexpected(e.error());
      basis.push_back(std::move(*e));
    }
  }
  // Also reached with no unknowns, where the empty basis must still pass the dimension test.
  if (auto r = check_dimension(basis.size(), deg, genus_); !r) return std::unexpected(r.error());
  return RiemannRochSpace{D, std::move(basis)};
}

}  // namespace tessaryn::funcfield

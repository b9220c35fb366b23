// Support windows, finiteness, the boundary verdict, exact sums and the
// entry point of q-creative telescoping.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>

#include "holonomic/q_zeilberger.h"
#include "holonomic/q_support_window.h"
#include "simplify/engine.h"

namespace tessaryn::qzeil {
namespace {

// alpha n + beta k + gamma (<= 0 is the constraint).
struct Form {
  Rational alpha, beta, gamma;
};

Rational rat(int64_t v) { return Rational(v, 1); }

// Whether u_n n + u_k k + u_c = 0 (mod d) can hold: 0 always (d divides
// all three), 1 never, 2 for some residues only.
int divisibility(const LinearForm& u, int64_t d) {
  if (d == 0) return 1;
  if (u.n % d == 0 && u.k % d == 0) return u.c % d == 0 ? 0 : 1;
  const int64_t g = std::gcd(std::gcd(u.n < 0 ? -u.n : u.n, u.k < 0 ? -u.k : u.k), d);
  return u.c % g == 0 ? 2 : 1;
}

// Fourier–Motzkin elimination of variable 1 (k) or 0 (n); nothing past 64
// forms.
std::optional<std::vector<Form>> eliminate(const std::vector<Form>& fs, int var) {
  std::vector<Form> keep, pos, neg;
  for (const Form& f : fs) {
    const Rational& c = var == 1 ? f.beta : f.alpha;
    if (c.is_zero()) keep.push_back(f);
    else if (c > Rational(0, 1)) pos.push_back(f);
    else neg.push_back(f);
  }
  for (const Form& p : pos)
    for (const Form& m : neg) {
      const Rational cp = var == 1 ? p.beta : p.alpha;
      const Rational cm = -(var == 1 ? m.beta : m.alpha);
      keep.push_back(Form{cm * p.alpha + cp * m.alpha, cm * p.beta + cp * m.beta, cm * p.gamma + cp * m.gamma});
      if (keep.size() >= 65) return std::nullopt;
    }
  if (keep.size() >= 65) return std::nullopt;
  return keep;
}

// Whether {every form <= 0, n >= n_min} has no rational point.
bool region_empty(std::vector<Form> fs, int64_t n_min) {
  fs.push_back(Form{rat(-1), rat(0), rat(n_min)});
  auto a = eliminate(fs, 1);
  if (!a) return false;
  auto b = eliminate(*a, 0);
  if (!b) return false;
  for (const Form& f : *b)
    if (f.gamma > Rational(0, 1)) return true;
  return false;
}

// The exact regions of a factor (q^u; q^d)_v^p with j0 = -u/d an integer
// form: the product is zero exactly when 0 <= j0 <= v - 1, and the extended
// product (v < 0) has a pole exactly when 1 <= u/d <= -v.
Form fm(const Rational& a, const Rational& b, const Rational& c) { return Form{a, b, c}; }
std::pair<Form, Form> product_zero(const LinearForm& w, const LinearForm& v) {
  // u/d <= 0 and 1 - v - u/d <= 0.
  return {fm(rat(w.n), rat(w.k), rat(w.c)), fm(rat(-v.n - w.n), rat(-v.k - w.k), rat(1 - v.c - w.c))};
}
std::pair<Form, Form> product_pole(const LinearForm& w, const LinearForm& v) {
  // 1 - u/d <= 0 and v + u/d <= 0.
  return {fm(rat(-w.n), rat(-w.k), rat(1 - w.c)), fm(rat(v.n + w.n), rat(v.k + w.k), rat(v.c + w.c))};
}

struct Analysis {
  std::string message;
  std::optional<SupportBound> upper_t;  // the factor vanishes for k >= T(n)
  std::optional<SupportBound> lower_t;  // ... for k <= T(n)
  bool upper = false, lower = false, finite = true;
};

bool monomial_in(const QnkPoly& p) {
  int nz = 0;
  for (const RatFn& c : p.coeffs) nz += c.is_zero() ? 0 : 1;
  return nz == 1;
}

bool prefactor_finite(const QqnkFrac& R) {
  int nz = 0;
  for (const QnkFrac& c : R.den.coeffs) nz += c.is_zero() ? 0 : 1;
  if (nz != 1) return false;
  for (const QqnkPoly* p : {&R.num, &R.den})
    for (const QnkFrac& c : p->coeffs)
      if (!c.is_zero() && !monomial_in(c.den)) return false;
  return true;
}

std::string factor_text(const QPochFactor& f) {
  return fmt::format("(q^({}n+{}k+{}); q^{})_({}n+{}k+{})^{}", f.u.n, f.u.k, f.u.c, f.d, f.v.n, f.v.k, f.v.c, f.power);
}

Analysis support_analysis(const QTerm& F, int64_t a, int64_t n_min) {
  Analysis out;
  if (!prefactor_finite(F.R)) {
    out.finite = false;
    out.message = "the rational prefactor may be singular at an integer k (its denominator is not a monomial in q^n, q^k)";
  }
  std::vector<QPochFactor> fs;
  bool overflow = false;
  for (QPochFactor f : F.factors) {
    int64_t su = 0, sv = 0;
    if (__builtin_mul_overflow(a, f.u.n, &su) || __builtin_mul_overflow(a, f.v.n, &sv) ||
        __builtin_add_overflow(f.u.c, su, &f.u.c) || __builtin_add_overflow(f.v.c, sv, &f.v.c) ||
        f.u.c > kMaxFormComponent || f.u.c < -kMaxFormComponent || f.v.c > kMaxFormComponent ||
        f.v.c < -kMaxFormComponent) {
      overflow = true;
      break;
    }
    fs.push_back(f);
  }
  if (overflow) {
    if (out.finite) out.message = "a q-Pochhammer factor overflowed under the n-shift";
    out.finite = false;
    return out;
  }
  // Finiteness.
  for (const QPochFactor& f : fs) {
    if (!out.finite) break;
    if (f.power == 0) continue;
    const int dv = divisibility(f.u, f.d);
    if (dv == 1) continue;
    bool may_be_infinite = true;
    if (dv == 0) {
      const LinearForm w{f.u.n / f.d, f.u.k / f.d, f.u.c / f.d};
      const auto [f1, f2] = f.power >= 1 ? product_pole(w, f.v) : product_zero(w, f.v);
      may_be_infinite = !region_empty({f1, f2}, n_min);
    }
    if (may_be_infinite) {
      out.finite = false;
      out.message = fmt::format("the factor {} may be infinite at an integer k, so the summand is not everywhere finite",
                                factor_text(f));
    }
  }
  // Support.
  for (const QPochFactor& f : fs) {
    if (f.power == 0 || divisibility(f.u, f.d) != 0) continue;
    const LinearForm w{f.u.n / f.d, f.u.k / f.d, f.u.c / f.d};
    const auto [f1, f2] = f.power >= 1 ? product_zero(w, f.v) : product_pole(w, f.v);
    for (int side = 0; side < 2; ++side) {
      const bool up = side == 0;
      bool ok = true, one_slope = true;
      std::optional<SupportBound> best;
      for (const Form* g : {&f1, &f2}) {
        const int sgn = g->beta.is_zero() ? 0 : (g->beta > Rational(0, 1) ? 1 : -1);
        if (sgn == 0) {
          if (!(g->alpha <= Rational(0, 1) && g->alpha * rat(n_min) + g->gamma <= Rational(0, 1))) ok = false;
          continue;
        }
        if ((up && sgn > 0) || (!up && sgn < 0)) {
          ok = false;
          continue;
        }
        // up: holds for k >= -(alpha n + gamma)/beta; down: for k <= the same.
        const Rational inv = Rational(-1, 1) / g->beta;
        SupportBound t{g->alpha * inv, g->gamma * inv};
        if (!best) best = t;
        else if (best->a != t.a) one_slope = false;
        else if (up ? t.b > best->b : t.b < best->b) best = t;
      }
      if (!ok) continue;
      (up ? out.upper : out.lower) = true;
      if (!best || !one_slope) continue;
      std::optional<SupportBound>& cur = up ? out.upper_t : out.lower_t;
      if (!cur) cur = best;
      else if (cur->a == best->a && (up ? best->b < cur->b : best->b > cur->b)) cur = best;
    }
  }
  if (out.message.empty()) {
    if (!out.upper)
      out.message = "no factor forces the summand to vanish for all large k, so its support in k was not established";
    else if (!out.lower)
      out.message =
          "no factor forces the summand to vanish for all sufficiently negative k, so its support in k was not "
          "established";
  }
  return out;
}

// Whether the polynomial p(N) over Q(q) has no root N = q^m for an integer
// m >= n_min. For large m the terms p_i(q) q^(m i) have distinct degrees in
// q, so only m up to a bound can be roots; each candidate is evaluated.
bool no_root_from(const QnkPoly& p, int64_t n_min) {
  std::vector<std::pair<int64_t, int64_t>> terms;  // (i, degree of p_i)
  for (std::size_t i = 0; i < p.coeffs.size(); ++i)
    if (!p.coeffs[i].is_zero())
      terms.emplace_back(static_cast<int64_t>(i), static_cast<int64_t>(p.coeffs[i].num.size()) -
                                                      static_cast<int64_t>(p.coeffs[i].den.size()));
  if (terms.empty()) return false;
  if (terms.size() == 1) return true;
  int64_t bound = n_min;
  for (std::size_t x = 0; x < terms.size(); ++x)
    for (std::size_t y = x + 1; y < terms.size(); ++y) {
      const int64_t di = terms[y].first - terms[x].first, dd = terms[x].second - terms[y].second;
      bound = std::max(bound, dd / di + 1);
    }
  if (bound - n_min > 4096) return false;
  for (int64_t m = n_min; m <= bound; ++m) {
    auto v = qfield::eval_qn(p, m);
    if (!v || v->is_zero()) return false;
  }
  return true;
}

// The certificate side: G = R F is finite at every integer k for n >= n_min
// and zero outside a finite window. Denominator factors 1 - q^f of R in K
// are cancelled against the first or last product factor of a q-Pochhammer
// of F; what is left of R must be finite (a monomial in K over coefficients
// without poles at n >= n_min), and the resulting term is analysed like a
// summand.
std::optional<std::string> certificate_obstruction(const QTerm& F, const QqnkFrac& R, int64_t n_min) {
  QTerm G = F;
  QqnkPoly den = R.den;
  // A factor 1 - q^g of den(R) is taken from a factor of F: from the first
  // (g = u) or last (g = u + d(v - 1)) product factor of a positive power,
  // which shortens it, or it extends a negative power at its end
  // (g = u + d v) or its start (g = u - d).
  for (int round = 0; round < 64 && den.deg() >= 1; ++round) {
    bool progress = false;
    for (std::size_t i = 0; i < G.factors.size() && !progress; ++i) {
      QPochFactor& f = G.factors[i];
      if (f.power == 0) continue;
      const bool pos = f.power > 0;
      for (int end = 0; end < 2 && !progress; ++end) {
        LinearForm g = f.u;
        if (pos && end == 1) g = LinearForm{f.u.n + f.d * f.v.n, f.u.k + f.d * f.v.k, f.u.c + f.d * (f.v.c - 1)};
        if (!pos && end == 0) g = LinearForm{f.u.n, f.u.k, f.u.c - f.d};
        if (!pos && end == 1) g = LinearForm{f.u.n + f.d * f.v.n, f.u.k + f.d * f.v.k, f.u.c + f.d * f.v.c};
        if (g.k == 0) continue;
        auto m = QqnkFrac::monomial(g.n, g.k, g.c);
        if (!m) continue;
        const QqnkFrac one_minus = QqnkFrac::sub(QqnkFrac::one(), *m);
        auto qd = QqnkPoly::exact_div(den, one_minus.num);
        if (!qd) continue;
        den = std::move(*qd);
        QPochFactor changed = f;
        changed.power = pos ? 1 : -1;
        if (pos) {
          if (end == 0) changed.u.c += f.d;
          changed.v.c -= 1;
        } else {
          if (end == 0) changed.u.c -= f.d;
          changed.v.c += 1;
        }
        f.power += pos ? -1 : 1;
        G.factors.push_back(changed);
        progress = true;
      }
    }
    if (!progress) break;
  }
  int nz = 0;
  for (const QnkFrac& c : den.coeffs) nz += c.is_zero() ? 0 : 1;
  if (nz != 1)
    return std::string(
        "the certificate R has a denominator in q^k that does not cancel against the summand's q-Pochhammer "
        "factors, so G = R*F was not proved finite at every integer k");
  for (const QqnkPoly* p : {&R.num, static_cast<const QqnkPoly*>(&den)})
    for (const QnkFrac& c : p->coeffs)
      if (!c.is_zero() && !no_root_from(c.den, n_min))
        return fmt::format(
            "a coefficient of the certificate R may have a pole at some n >= {}, so G = R*F was not proved finite", n_min);
  for (const QnkFrac& c : den.coeffs)
    if (!c.is_zero() && !no_root_from(c.num, n_min))
      return fmt::format(
          "the denominator of the certificate R may vanish at some n >= {}, so G = R*F was not proved finite", n_min);
  // G's own prefactor is F's times the numerator over the K-monomial left.
  G.R = QqnkFrac::one();
  Analysis a = support_analysis(G, 0, n_min);
  if (!prefactor_finite(F.R))
    return std::string("the summand's rational prefactor may be singular, so G = R*F was not proved finite");
  if (!a.finite) return fmt::format("for the boundary term G = R*F, {}", a.message);
  if (!a.upper || !a.lower) return fmt::format("for the boundary term G = R*F, {}", a.message);
  return std::nullopt;
}


}  // namespace

QBoundaryVerdict boundary_verdict(const QTerm& F, const QqnkFrac& R, uint64_t order, int64_t n_min) {
  QBoundaryVerdict v;
  v.n_min = n_min;
  std::optional<std::pair<SupportBound, SupportBound>> bounds;
  const std::function<SummandSupport(uint64_t, const int64_t&)> at = [&](uint64_t i, const int64_t& nm) {
    const Analysis a = support_analysis(F, static_cast<int64_t>(i), nm);
    SummandSupport s;
    if (!a.message.empty()) s.reason = a.message;
    s.finite_everywhere = a.finite;
    s.bounded_below = a.lower;
    s.bounded_above = a.upper;
    if (i == 0 && a.lower_t && a.upper_t) {
      bounds = std::pair{*a.lower_t, *a.upper_t};
      // The support is L(n) < k < U(n); as a closed window when L and U take
      // integer values at every integer n.
      auto integral = [](const SupportBound& b) { return b.a.is_integer() && b.b.is_integer(); };
      if (integral(*a.lower_t) && integral(*a.upper_t)) {
        s.lower = AffineForm{a.lower_t->a, a.lower_t->b + Rational(1, 1)};
        s.upper = AffineForm{a.upper_t->a, a.upper_t->b - Rational(1, 1)};
      }
    }
    return s;
  };
  auto w = support_window<int64_t>(at, order, n_min);
  if (!w) {
    v.reason = std::move(w.error());
    return v;
  }
  if (auto why = certificate_obstruction(F, R, n_min)) {
    v.reason = std::move(*why);
    return v;
  }
  if (w->first) v.window = std::pair{w->first->lo, w->first->hi};
  v.bounds = bounds;
  v.vanishes = true;
  return v;
}

std::vector<std::string> certificate_side_conditions(const QBoundaryVerdict& v) {
  if (!v.vanishes)
    return {fmt::format("no recurrence for the sum follows from this certificate: {}. The verified statement is the "
                        "telescoping identity in k for the summand, and nothing more",
                        v.reason),
            "q is treated as transcendental: every identity here is an identity in Q(q)"};
  std::vector<std::string> out = {
      fmt::format("the summand was proved to have finite support in k and to be finite at every integer k, so the "
                  "homogeneous recurrence sum_i a_i(q**n)*S(n+i) = 0 holds for S(n) = sum over all integer k of "
                  "F(n,k), for every integer n >= {} at which the coefficients a_i(q**n) are defined",
                  v.n_min),
      "q is treated as transcendental: this is an identity in Q(q) and does not by itself license specialising q to "
      "a root of unity"};
  if (v.window)
    out.push_back(fmt::format("the sum over all integer k is the finite sum over {} <= k <= {}, where the summand was "
                              "proved to vanish outside that window",
                              v.window->first, v.window->second));
  return out;
}

std::string boundary_reason(const QBoundaryVerdict& v) {
  if (!v.vanishes) return v.reason;
  return fmt::format("the summand was proved to have finite support in k and to be finite at every integer k, so the "
                     "sum over all integer k obeys the homogeneous recurrence for every n >= {}",
                     v.n_min);
}

std::expected<std::pair<int64_t, int64_t>, QHolonomicError> support_window_at(const QTerm& F, int64_t n0,
                                                                              int64_t n_min) {
  const Analysis a = support_analysis(F, 0, n_min);
  if (!a.finite || !a.upper || !a.lower)
    return std::unexpected(QHolonomicError::unsupported(
        "the summand's support in k was not established, so its sum is not a finite sum this module can evaluate: " +
        a.message));
  if (!a.upper_t || !a.lower_t)
    return std::unexpected(QHolonomicError::unsupported("the support window is not a single affine bound on each side"));
  // Zero for k >= U(n0) and for k <= L(n0): the window is floor(L) + 1 .. ceil(U) - 1.
  // Both values must leave room for that step inside 64 bits (the rounding
  // reads a value outside the range as 0).
  const SupportBound& L = *a.lower_t;
  const SupportBound& U = *a.upper_t;
  const Rational n(n0, 1);
  const Rational room(INT64_MAX - 1, 1);
  for (const SupportBound* b : {&L, &U}) {
    const Rational v = b->a * n + b->b;
    if (v > room || v < -room)
      return std::unexpected(QHolonomicError::unsupported("the support window does not fit 64-bit integers"));
  }
  const int64_t lo = affine_floor_at(L.a, L.b, n0) + 1;
  const int64_t hi = affine_ceil_at(U.a, U.b, n0) - 1;
  const Rational span = Rational(hi, 1) - Rational(lo, 1);
  if (span > Rational(kWindowLimit, 1))
    return std::unexpected(QHolonomicError::unsupported(
        fmt::format("the support window at n = {} spans {} terms (limit {})", n0, span.to_string(), kWindowLimit)));
  return std::pair{lo, hi};
}

std::expected<RatFn, QHolonomicError> definite_sum_at(const QZeilbergerCertificate& c, int64_t n0) {
  const qfield::QStopRecordsScope fresh_stop_records;
  auto w = support_window_at(c.term, n0, c.verdict.n_min);
  if (!w) return std::unexpected(std::move(w.error()));
  RatFn S = RatFn::zero();
  for (int64_t k = w->first; k <= w->second; ++k) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    auto t = qterm_value(c.term, n0, k);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t)
      return std::unexpected(
          QHolonomicError::unsupported(fmt::format("the summand is not finite at (n, k) = ({}, {})", n0, k)));
    S = RatFn::add(S, **t, ratfn::metered);
  }
  return S;
}

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(ExprId term, ExprId q, ExprId n, ExprId k,
                                                                    ExprPool& pool, const QZeilbergerOpts& opts) {
  const qfield::QStopRecordsScope fresh_stop_records;
  if (q == k || q == n || n == k)
    return std::unexpected(
        QHolonomicError::invalid("q, the outer index n and the summation index k must be three distinct symbols"));
  const QContext cx{pool, q, n, k};
  auto F = parse_qterm(term, cx, 0);
  if (!F) return std::unexpected(std::move(F.error()));
  auto S = search(*F, q, n, k, pool, opts);
  if (!S) return std::unexpected(std::move(S.error()));
  QZeilbergerCertificate out;
  out.verdict = boundary_verdict(*F, S->R, S->order, opts.n_min);
  if (auto e = stop_check()) return std::unexpected(std::move(*e));
  out.derivation.steps.push_back(RewriteStep{"q_zeilberger_certificate", term, S->certificate, {}});
  out.solution = std::move(*S);
  out.term = std::move(*F);
  return out;
}

}  // namespace tessaryn::qzeil

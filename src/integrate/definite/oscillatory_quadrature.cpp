// The integral over the real line of P(x)/Q(x)·sin(k·x + c) or cos(k·x + c)
// in double precision, an independent check of the residue sum.
//
// The middle [-A, A] holds every real root of P and Q (A beyond Cauchy's
// bound of both); it is cut into half periods pi/k, each integrated by an
// adaptive 20-point Gauss–Legendre rule. Beyond A the rational factor keeps
// its sign and varies slowly, so the integrals over successive half periods
// alternate in sign: their partial sums, averaged repeatedly (Euler's
// transform), give each tail.
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/definite/definite.h"

namespace tessaryn::definite {
namespace {

// Nodes and weights of the Gauss–Legendre rule on [-1, 1], by Newton's
// method on the Legendre polynomial P_20.
GaussLegendreRule make_gauss_legendre_rule() {
  GaussLegendreRule r;
  for (int i = 0; i < kGaussLegendreNodes; ++i) {
    double z = std::cos(M_PI * (i + 0.75) / (kGaussLegendreNodes + 0.5));
    double dp = 1;
    for (int it = 0; it < 100; ++it) {
      double p1 = 1, p2 = 0;
      for (int j = 1; j <= kGaussLegendreNodes; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1) * z * p2 - (j - 1.0) * p3) / j;
      }
      dp = kGaussLegendreNodes * (z * p1 - p2) / (z * z - 1);
      const double z1 = z;
      z = z1 - p1 / dp;
      if (std::fabs(z - z1) < 1e-16) break;
    }
    r.x[i] = z;
    r.w[i] = 2 / ((1 - z * z) * dp * dp);
  }
  return r;
}

}  // namespace

const GaussLegendreRule& gauss_legendre_rule() {
  static const GaussLegendreRule r = make_gauss_legendre_rule();
  return r;
}

namespace {

double horner(const std::vector<double>& c, double x) {
  double acc = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) acc = acc * x + *it;
  return acc;
}

// 1 + max |c_i / c_n|: every root of the polynomial lies inside.
double cauchy_bound(const std::vector<double>& c) {
  double m = 0;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) m = std::max(m, std::fabs(c[i] / c.back()));
  return 1 + m;
}

class Quadrature {
 public:
  Quadrature(const RatUniPoly& P, const RatUniPoly& Q, bool is_sin, double k, double c) : is_sin_(is_sin), k_(k), c_(c) {
    for (const Rational& q : P) p_.push_back(mpq_get_d(q.get()));
    for (const Rational& q : Q) q_.push_back(mpq_get_d(q.get()));
  }

  double f(double x) const {
    double v = value(x);
    // A removable zero of Q met exactly: the value next to it.
    if (!std::isfinite(v)) v = value(x + 1e-9 * (1 + std::fabs(x)));
    return v;
  }

  double gauss(double a, double b) const {
    const GaussLegendreRule& r = gauss_legendre_rule();
    const double h = (b - a) / 2, m = (a + b) / 2;
    double s = 0;
    for (int i = 0; i < kGaussLegendreNodes; ++i) s += r.w[i] * f(m + h * r.x[i]);
    evaluations_ += kGaussLegendreNodes;
    return s * h;
  }

  // The integral over [a, b], bisecting (on an explicit stack) where the
  // rule and the sum over the halves disagree; nothing when a piece needs
  // more than 40 bisections, the evaluation cap is spent or the budget stops.
  std::optional<double> adaptive(double a, double b) const {
    struct Piece {
      double a, b, whole;
      int depth;
    };
    std::vector<Piece> stack{{a, b, gauss(a, b), 0}};
    double total = 0;
    while (!stack.empty()) {
      const Piece p = stack.back();
      stack.pop_back();
      const double m = (p.a + p.b) / 2;
      const double l = gauss(p.a, m), r = gauss(m, p.b);
      if (!std::isfinite(l) || !std::isfinite(r)) return std::nullopt;
      if (std::fabs(l + r - p.whole) <= 1e-13 * (p.b - p.a) + 1e-14 * std::fabs(l + r)) {
        total += l + r;
        continue;
      }
      if (p.depth >= 40 || evaluations_ > kMaxEvaluations) return std::nullopt;
      if (poll_stop()) return std::nullopt;
      stack.push_back({p.a, m, l, p.depth + 1});
      stack.push_back({m, p.b, r, p.depth + 1});
    }
    return total;
  }

  std::optional<double> run() const {
    if (q_.empty() || !(k_ > 0) || !std::isfinite(c_)) return std::nullopt;
    const double h = M_PI / k_;
    double A = cauchy_bound(q_);
    if (p_.size() > 1) A = std::max(A, cauchy_bound(p_));
    A = std::max(A, 4 * h);
    const double pieces = std::ceil(2 * A / h);
    if (!std::isfinite(pieces) || pieces > 100000) return std::nullopt;
    const auto n = static_cast<std::int64_t>(pieces);
    const double step = 2 * A / static_cast<double>(n);
    double middle = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      if (poll_stop()) return std::nullopt;
      auto v = adaptive(-A + step * static_cast<double>(i), -A + step * static_cast<double>(i + 1));
      if (!v) return std::nullopt;
      middle += *v;
    }
    auto right = tail(A, h);
    auto left = tail(-A, -h);
    if (!right || !left) return std::nullopt;
    const double total = middle + *right + *left;
    if (!std::isfinite(total)) return std::nullopt;
    return total;
  }

 private:
  static constexpr std::uint64_t kMaxEvaluations = 40'000'000;

  double value(double x) const {
    const double t = k_ * x + c_;
    return horner(p_, x) / horner(q_, x) * (is_sin_ ? std::sin(t) : std::cos(t));
  }

  // The integral over the half line beyond `from` in the direction of `h`
  // (each piece taken from its smaller end to its larger): half periods
  // between from + j·h and from + (j + 1)·h, partial sums averaged
  // repeatedly over the last 24 of them.
  std::optional<double> tail(double from, double h) const {
    constexpr int kPieces = 64, kAveraged = 24;
    std::vector<double> sums;
    double s = 0;
    for (int j = 0; j < kPieces; ++j) {
      if (poll_stop()) return std::nullopt;
      const double a = from + j * h, b = from + (j + 1) * h;
      auto v = adaptive(std::min(a, b), std::max(a, b));
      if (!v) return std::nullopt;
      s += *v;
      sums.push_back(s);
    }
    std::vector<double> avg(sums.end() - kAveraged, sums.end());
    for (int round = 0; round + 1 < kAveraged; ++round)
      for (std::size_t i = 0; i + 1 + round < avg.size(); ++i) avg[i] = (avg[i] + avg[i + 1]) / 2;
    return avg[0];
  }

  // A poll of the budget; its refusal is kept, and ends the quadrature.
  bool poll_stop() const {
    if (auto s = budget::poll(); !s) stop_ = s.error();
    return stop_.has_value();
  }

  std::vector<double> p_, q_;
  bool is_sin_;
  double k_, c_;
  mutable std::uint64_t evaluations_ = 0;
  mutable std::optional<budget::BudgetError> stop_;

 public:
  // The refusal that ended the last run, if one did.
  const std::optional<budget::BudgetError>& stop() const { return stop_; }
};

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> oscillatory_quadrature(const RatUniPoly& P, const RatUniPoly& Q,
                                                                                bool is_sin, double k, double c) {
  const Quadrature quadrature(P, Q, is_sin, k, c);
  std::optional<double> v = quadrature.run();
  if (quadrature.stop()) return std::unexpected(*quadrature.stop());
  return v;
}

}  // namespace tessaryn::definite

#include "poly/expansion_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaryn::poly {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Degrees = std::vector<std::pair<ExprId, double>>;

// log2(2^a + 2^b), exact enough for a bound and safe for infinities.
double log2_sum(double a, double b) {
  const double hi = std::max(a, b), lo = std::min(a, b);
  if (hi == -kInf || hi == kInf) return hi;
  return hi + std::log2(1.0 + std::exp2(lo - hi));
}

double log2_abs(const Integer& z) { return z.is_zero() ? -kInf : z.log2_abs(); }

// A computed count as a whole number: the nearest one when the computation
// lands within its rounding of it, else the next one up.
double round_up(double v) {
  if (!(v < 1e300)) return v;
  const double r = std::round(v);
  if (std::fabs(v - r) <= 1e-9 * std::max(1.0, v)) return r;
  return std::ceil(v);
}

// C(n + k, k) for real n >= 0 and integer k >= 0.
double simplex(double n, double k) {
  if (k <= 0 || n <= 0) return 1.0;
  const double log_c = std::lgamma(n + k + 1.0) - std::lgamma(n + 1.0) - std::lgamma(k + 1.0);
  return round_up(std::exp(log_c));
}

// Terms of a power of a node of t terms: C(e + t - 1, t - 1) and t^e.
double power_count(double t, double e) {
  if (t <= 1.0) return t;
  return std::min(simplex(e, t - 1.0), round_up(std::pow(t, e)));
}

// a[g] = combine(a[g], b[g]) over the union of generators (a missing one is 0).
template <class Combine>
Degrees merge(const Degrees& a, const Degrees& b, Combine combine) {
  Degrees out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      out.emplace_back(a[i].first, combine(a[i].second, 0.0));
      ++i;
    } else if (i == a.size() || b[j].first < a[i].first) {
      out.emplace_back(b[j].first, combine(0.0, b[j].second));
      ++j;
    } else {
      out.emplace_back(a[i].first, combine(a[i].second, b[j].second));
      ++i;
      ++j;
    }
  }
  return out;
}

double max2(double a, double b) { return std::max(a, b); }
double add2(double a, double b) { return a + b; }

// A generator: one term of degree 1 in itself.
ExpansionBound generator(ExprId id) {
  ExpansionBound b;
  b.degrees.emplace_back(id, 1.0);
  b.total = 1.0;
  return b;
}

ExpansionBound number(double num_bits, double den_bits, bool zero) {
  ExpansionBound b;
  b.terms = zero ? 0.0 : 1.0;
  b.num_bits = zero ? 0.0 : std::max(num_bits, 0.0);
  b.den_bits = std::max(den_bits, 0.0);
  return b;
}

// The integer exponent of a power, as a double, or nothing for another one.
std::optional<double> integer_exponent(const ExprPool& pool, const ExprData& n) {
  const ExprData& e = pool.node(n.exp());
  if (e.kind() != Kind::Integer) return std::nullopt;
  const Integer& k = e.integer();
  if (k.fits_i64()) return static_cast<double>(k.to_i64());
  return k.sign() < 0 ? -kInf : kInf;
}

void finish(ExpansionBound& b) {
  if (b.terms > 0.0) b.terms = std::min(b.terms, monomial_bound(b.degrees, b.total));
}

ExpansionBound of_node(ExprId id, const ExprData& n, const ExprPool& pool, const walk::NodeMemo<ExpansionBound>& done) {
  switch (n.kind()) {
    case Kind::Integer: return number(log2_abs(n.integer()), 0.0, n.integer().is_zero());
    case Kind::Rational:
      return number(log2_abs(n.rational().num()), log2_abs(n.rational().den()), n.rational().is_zero());
    case Kind::Float: return number(0.0, 0.0, false);
    case Kind::Add: {
      ExpansionBound b;
      b.terms = 0.0;
      double den = 0.0;
      for (ExprId c : n.args()) den += done.at(c).den_bits;
      double num = -kInf;
      for (ExprId c : n.args()) {
        const ExpansionBound& x = done.at(c);
        b.terms += x.terms;
        b.degrees = merge(b.degrees, x.degrees, max2);
        b.total = std::max(b.total, x.total);
        if (x.terms > 0.0) num = log2_sum(num, x.num_bits + (den - x.den_bits));
      }
      b.num_bits = std::max(num, 0.0);
      b.den_bits = den;
      finish(b);
      return b;
    }
    case Kind::Mul: {
      ExpansionBound b;
      for (ExprId c : n.args()) {
        const ExpansionBound& x = done.at(c);
        b.terms *= x.terms;
        b.degrees = merge(b.degrees, x.degrees, add2);
        b.total += x.total;
        b.num_bits += x.num_bits;
        b.den_bits += x.den_bits;
      }
      finish(b);
      return b;
    }
    case Kind::Pow: {
      const std::optional<double> e = integer_exponent(pool, n);
      const ExprData& base = pool.node(n.base());
      const bool numeric_base = base.kind() == Kind::Integer || base.kind() == Kind::Rational;
      if (!e || *e == 0.0) break;
      if (*e < 0.0) {
        // A power of a number with a negative exponent is a number.
        if (!numeric_base) break;
        const ExpansionBound& x = done.at(n.base());
        return number(-*e * x.den_bits, -*e * x.num_bits, false);
      }
      const ExpansionBound& x = done.at(n.base());
      ExpansionBound b;
      b.terms = power_count(x.terms, *e);
      b.degrees = x.degrees;
      for (auto& [g, d] : b.degrees) d *= *e;
      b.total = x.total * *e;
      b.num_bits = x.num_bits * *e;
      b.den_bits = x.den_bits * *e;
      finish(b);
      return b;
    }
    default: break;
  }
  return generator(id);
}

}  // namespace

double monomial_bound(std::span<const std::pair<ExprId, double>> degrees, double total) {
  double box = 1.0;
  double k = 0.0;
  for (const auto& [g, d] : degrees) {
    if (d <= 0.0) continue;
    box *= d + 1.0;
    k += 1.0;
  }
  return std::max(1.0, std::min(box, simplex(total, k)));
}

std::optional<ExpansionBound> ExpansionBounds::of(ExprId root) {
  auto bound = of_or_stop(root);
  if (!bound) return std::nullopt;
  return std::move(*bound);
}

std::expected<ExpansionBound, budget::BudgetError> ExpansionBounds::of_or_stop(ExprId root) {
  const ExprPool& pool = pool_;
  const auto value = [&pool](ExprId id, const ExprData& n, const walk::NodeMemo<ExpansionBound>& done) {
    return std::optional<ExpansionBound>(of_node(id, n, pool, done));
  };
  // Sums, products and powers with an integer exponent are entered; every
  // other node is a generator (or a number).
  const auto compound = [&pool](ExprId, const ExprData& n) {
    const Kind k = n.kind();
    if (k == Kind::Add || k == Kind::Mul) return true;
    return k == Kind::Pow && pool.kind(n.exp()) == Kind::Integer;
  };
  const walk::Computed<ExpansionBound> bound = walk::post_order_compute<ExpansionBound>(root, pool, memo_, value, compound);
  if (!bound) return std::unexpected(bound.error().refusal);
  // Every node has a value: the walk answers nothing only when it stops.
  return **bound;
}

ExpansionBound determinant_bound(std::span<const ExpansionBound> entries, std::size_t n) {
  ExpansionBound out;
  if (n == 0) return out;
  // Degrees and total degree by rows and by columns.
  Degrees by_rows, by_cols;
  double total_rows = 0.0, total_cols = 0.0;
  for (std::size_t line = 0; line < n; ++line) {
    Degrees row_max, col_max;
    double row_total = 0.0, col_total = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const ExpansionBound& r = entries[line * n + j];
      const ExpansionBound& c = entries[j * n + line];
      row_max = merge(row_max, r.degrees, max2);
      col_max = merge(col_max, c.degrees, max2);
      row_total = std::max(row_total, r.total);
      col_total = std::max(col_total, c.total);
    }
    by_rows = merge(by_rows, row_max, add2);
    by_cols = merge(by_cols, col_max, add2);
    total_rows += row_total;
    total_cols += col_total;
  }
  out.degrees = merge(by_rows, by_cols, [](double a, double b) { return std::min(a, b); });
  // A generator missing on one side has degree 0 there (the minimum).
  Degrees kept;
  for (const auto& [g, d] : out.degrees)
    if (d > 0.0) kept.emplace_back(g, d);
  out.degrees = std::move(kept);
  out.total = std::min(total_rows, total_cols);
  // Terms and coefficients: the expansion over permutations, row by row.
  out.terms = 1.0;
  for (std::size_t r = 0; r < n; ++r) {
    double row_terms = 0.0, row_den = 0.0, row_num = -kInf;
    for (std::size_t c = 0; c < n; ++c) row_den += entries[r * n + c].den_bits;
    for (std::size_t c = 0; c < n; ++c) {
      const ExpansionBound& x = entries[r * n + c];
      row_terms += x.terms;
      if (x.terms > 0.0) row_num = log2_sum(row_num, x.num_bits + (row_den - x.den_bits));
    }
    out.terms *= row_terms;
    out.num_bits += std::max(row_num, 0.0);
    out.den_bits += row_den;
  }
  if (out.terms > 0.0) out.terms = std::min(out.terms, monomial_bound(out.degrees, out.total));
  return out;
}

}  // namespace tessaryn::poly

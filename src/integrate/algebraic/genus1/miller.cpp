/*
 * Turns points with signed multiplicities into a quotient of line products by recording the lines
 * that chord-and-tangent addition draws. For each term that counts, miller_function has multiple
 * double and add its way to mP, then folds mP into a running sum with one more chord. Exponents
 * are signed inside multiple and are split into numerator and denominator lists afterwards. A
 * function is returned only when the running sum ends at O.
 */
#include "integrate/algebraic/genus1/miller.h"

#include <algorithm>
#include <utility>

#include "budget/budget.h"

namespace tessaryn::elliptic {
namespace {

// A product of line functions with signed exponents, in order of first
// appearance.
using FactorMap = std::vector<std::pair<LineFunction, std::int64_t>>;

void bump(FactorMap& f, const LineFunction& l, std::int64_t e) {
  for (auto& [line, power] : f)
    if (line == l) {
      power += e;
      return;
    }
  f.emplace_back(l, e);
}

void add_step(FactorMap& f, const LineStep& step) {
  for (const LineFunction& l : step.numerators) bump(f, l, 1);
  for (const LineFunction& l : step.denominators) bump(f, l, -1);
}

void add_map(FactorMap& f, const FactorMap& g, std::int64_t scale) {
  for (const auto& [line, power] : g) bump(f, line, power * scale);
}

LineStep line_step(const WeierstrassCurve& curve, const CurvePoint& s, const CurvePoint& p, Rational lambda) {
  LineStep out;
  // Both points must be affine; chord_step and tangent_step return early for O. With a = 0, b = 1,
  // s = (0, 1) and p = (2, 3), lambda = 1 gives nu = 1 and the sum (-1, 0), hence (Y - X - 1) / (X
  // + 1).
  Rational nu = s->y - lambda * s->x;
  out.sum = add(curve, s, p);
  out.numerators.push_back(LineFunction::line(std::move(lambda), std::move(nu)));
  if (out.sum) out.denominators.push_back(LineFunction::vertical(out.sum->x));
  return out;
}

// f with divisor m[P] - [mP] - (m - 1)[O] for m >= 1, by double-and-add from
// the top bit; the budget's refusal on a stop.
std::expected<std::pair<FactorMap, CurvePoint>, budget::BudgetError> multiple(const WeierstrassCurve& curve,
                                                                              std::uint64_t m, const CurvePoint& p) {
  // m = 0 has no set bit and would drive the shift count below zero; miller_function skips such
  // terms. For m = 5, binary 101, q runs through P, 2P, 4P, 5P.
  int top = 63;
  while (((m >> top) & 1u) == 0) --top;
  FactorMap f;
  CurvePoint q = p;
  for (int bit = top - 1; bit >= 0; --bit) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // f_(2j) = f_j^2 * (tangent at jP).
    FactorMap doubled;
    add_map(doubled, f, 2);
    const LineStep t = tangent_step(curve, q);
    add_step(doubled, t);
    f = std::move(doubled);
    q = t.sum;
    if ((m >> bit) & 1u) {
      // f_(j+1) = f_j * f_1 * (chord through jP and P), f_1 = 1.
      const LineStep c = chord_step(curve, q, p);
      add_step(f, c);
      q = c.sum;
    }
  }
  return std::pair{std::move(f), std::move(q)};
}

}  // namespace

LineStep chord_step(const WeierstrassCurve& curve, const CurvePoint& s, const CurvePoint& p) {
  if (!s || !p) return LineStep{{}, {}, add(curve, s, p)};
  // On the curve, equal x leaves only p = s or p = -s, and the chord slope would divide by zero.
  // An opposite pair lies on a vertical line and sums to O, so it needs no denominator.
  if (s->x == p->x) {
    if ((s->y + p->y).is_zero()) return LineStep{{LineFunction::vertical(s->x)}, {}, std::nullopt};
    return tangent_step(curve, s);
  }
  return line_step(curve, s, p, (p->y - s->y) / (p->x - s->x));
}

LineStep tangent_step(const WeierstrassCurve& curve, const CurvePoint& p) {
  // Doubling O adds no line, so multiple can carry on after q reaches O early, as with m = 4 and a
  // point of order 2.
  if (!p) return LineStep{};
  if (p->y.is_zero()) return LineStep{{LineFunction::vertical(p->x)}, {}, std::nullopt};
  return line_step(curve, p, p, (Rational(3, 1) * p->x * p->x + curve.a) / (Rational(2, 1) * p->y));
}

MillerResult miller_function(const WeierstrassCurve& curve, const std::vector<PointTerm>& terms) {
  MillerResult out;
  for (const PointTerm& t : terms) {
    // Negating after the cast to unsigned gives |m| even for the smallest int64, whose signed
    // negation overflows.
    const std::uint64_t m = t.multiplicity < 0 ? 0 - static_cast<std::uint64_t>(t.multiplicity)
                                               : static_cast<std::uint64_t>(t.multiplicity);
    if (m > kMaxMillerMultiple) {
      out.refusal = MillerRefusal::TooLarge;
      return out;
    }
  }
  // The numerator and denominator lines of the product, each side merged.
  std::vector<LineFactor> nums, dens;
  auto put = [](std::vector<LineFactor>& side, const LineFunction& l, std::uint64_t power) {
    for (LineFactor& f : side)
      if (f.line == l) {
        f.power += power;
        return;
      }
    side.push_back(LineFactor{l, power});
  };
  auto put_map = [&](const FactorMap& g) {
    // Exponents that bump brought to 0 match neither branch and drop out. With a = 0, b = 1 and 3
    // times (0, 1), the tangent gives (Y - 1) / X and the closing vertical gives X, so only Y - 1
    // is stored.
    for (const auto& [line, power] : g) {
      if (power > 0) put(nums, line, static_cast<std::uint64_t>(power));
      else if (power < 0) put(dens, line, 0 - static_cast<std::uint64_t>(power));
    }
  };
  CurvePoint s;  // the running sum of the multiples m_i P_i
  for (const PointTerm& t : terms) {
    if (t.multiplicity == 0 || !t.point) continue;
    const bool negative = t.multiplicity < 0;
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(t.multiplicity)
                                     : static_cast<std::uint64_t>(t.multiplicity);
    // For m < 0: f_(|m|, -P) / (X - x_P)^|m| has divisor m[P] - [mP] - (m - 1)[O],
    // since the vertical at P has divisor [P] + [-P] - 2[O].
    auto g = multiple(curve, m, negative ? neg(t.point) : t.point);
    if (!g) {
      out.refusal = MillerRefusal::Stopped;
      out.stop = g.error();
      return out;
    }
    put_map(g->first);
    if (negative) put(dens, LineFunction::vertical(t.point->x), m);
    // Fold mP into the running sum: the chord has divisor
    // [S] + [mP] - [S + mP] - [O].
    const LineStep c = chord_step(curve, s, g->second);
    for (const LineFunction& l : c.numerators) put(nums, l, 1);
    for (const LineFunction& l : c.denominators) put(dens, l, 1);
    // Once s is updated, the product has divisor sum m_i ([P_i] - [O]) over the terms done, plus
    // [O] - [s]; the extra part vanishes exactly when s is O.
    s = c.sum;
  }
  // put merges lines within one side only, so a line can stand on both sides until this call.
  cancel_common_lines(nums, dens);
  if (s) {
    out.refusal = MillerRefusal::NotPrincipal;
    return out;
  }
  out.function = MillerFunction{std::move(nums), std::move(dens)};
  return out;
}

void cancel_common_lines(std::vector<LineFunction>& numerators, std::vector<LineFunction>& denominators) {
  std::size_t i = 0;
  while (i < numerators.size() && !denominators.empty()) {
    auto it = std::find(denominators.begin(), denominators.end(), numerators[i]);
    if (it == denominators.end()) {
      ++i;
      continue;
    }
    denominators.erase(it);
    numerators.erase(numerators.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void cancel_common_lines(std::vector<LineFactor>& numerators, std::vector<LineFactor>& denominators) {
  std::size_t i = 0;
  while (i < numerators.size() && !denominators.empty()) {
    auto it = std::find_if(denominators.begin(), denominators.end(),
                           [&](const LineFactor& d) { return d.line == numerators[i].line; });
    if (it == denominators.end()) {
      ++i;
      continue;
    }
    // Taking off the smaller power brings at least one side to 0: power 5 over power 2 leaves 3
    // over nothing. A surviving numerator is not searched for again, which suffices because put
    // keeps each line once per side.
    const std::uint64_t common = std::min(it->power, numerators[i].power);
    it->power -= common;
    numerators[i].power -= common;
    if (it->power == 0) denominators.erase(it);
    if (numerators[i].power == 0) numerators.erase(numerators.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

}  // namespace tessaryn::elliptic

// The 192-bit double-exponential quadrature and the window search.
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "prob/verify.h"

namespace tessaryn::prob::verify {

namespace {

constexpr int kLevels = 10;
constexpr int kProbeCount = 147;
constexpr int kWalkProbes = 140;
// The largest exponent u of a probe e^u of a half line.
constexpr double kMaxHalfLineExponent = 65536.0;

Float abs_of(const Float& x) {
  Float r = f192();
  mpfr_abs(r.get(), x.get(), MPFR_RNDN);
  return r;
}

Float half_pi() {
  Float r = f192();
  mpfr_const_pi(r.get(), MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  return r;
}

// A node x is skipped when its binary exponent lies outside ±4096.
bool exponent_in_range(const Float& x) {
  if (mpfr_zero_p(x.get())) return true;
  const mpfr_exp_t e = mpfr_get_exp(x.get());
  return e <= 4096 && e >= -4096;
}

// The abscissa-dependent parts of the nodes and weights, the same for every
// integral: at t = k·2^-10 (|k| ≤ 4505, which covers the nodes of every
// level), v = (pi/2) sinh t,
//   line: sinh v and (pi/2) cosh t cosh v;
//   finite: 1/(1 + e^(2|v|)) (the distance from the nearer end over b - a)
//           and (pi/2) cosh t / cosh^2 v.
// Each level's entries are computed once per process, on first use.
struct NodeEntry {
  Float sinh_v{kPrec};
  Float line_weight{kPrec};
  Float end_fraction{kPrec};
  Float finite_weight{kPrec};
};

constexpr long kFinestN = 4505;

class NodeTable {
 public:
  NodeTable() : entries_(2 * kFinestN + 1) {}

  const NodeEntry& at(int level, long k) {
    std::call_once(ready_[level], [&] { fill(level); });
    return entries_[static_cast<std::size_t>(k * (long{1} << (9 - level)) + kFinestN)];
  }

 private:
  void fill(int level) {
    const Float hp = half_pi();
    const double h = std::ldexp(0.5, -level);
    const long n = static_cast<long>(4.4 / h);
    Float t(kPrec), sh(kPrec), ch(kPrec), v(kPrec), shv(kPrec), chv(kPrec), e(kPrec);
    for (long k = -n; k <= n; ++k) {
      if (level > 0 && k % 2 == 0) continue;  // an earlier level's node
      NodeEntry& en = entries_[static_cast<std::size_t>(k * (long{1} << (9 - level)) + kFinestN)];
      mpfr_set_d(t.get(), static_cast<double>(k) * h, MPFR_RNDN);
      mpfr_sinh_cosh(sh.get(), ch.get(), t.get(), MPFR_RNDN);
      mpfr_mul(v.get(), hp.get(), sh.get(), MPFR_RNDN);
      mpfr_sinh_cosh(shv.get(), chv.get(), v.get(), MPFR_RNDN);
      mpfr_set(en.sinh_v.get(), shv.get(), MPFR_RNDN);
      mpfr_mul(en.line_weight.get(), hp.get(), ch.get(), MPFR_RNDN);
      mpfr_mul(en.line_weight.get(), en.line_weight.get(), chv.get(), MPFR_RNDN);
      mpfr_abs(e.get(), v.get(), MPFR_RNDN);
      mpfr_mul_ui(e.get(), e.get(), 2, MPFR_RNDN);
      mpfr_exp(e.get(), e.get(), MPFR_RNDN);
      mpfr_add_ui(e.get(), e.get(), 1, MPFR_RNDN);
      mpfr_ui_div(en.end_fraction.get(), 1, e.get(), MPFR_RNDN);
      mpfr_sqr(chv.get(), chv.get(), MPFR_RNDN);
      mpfr_mul(en.finite_weight.get(), hp.get(), ch.get(), MPFR_RNDN);
      mpfr_div(en.finite_weight.get(), en.finite_weight.get(), chv.get(), MPFR_RNDN);
    }
  }

  std::vector<NodeEntry> entries_;
  std::array<std::once_flag, 10> ready_;
};

NodeTable& node_table() {
  static NodeTable table;
  return table;
}

}  // namespace

std::expected<std::optional<Float>, budget::BudgetError> IntegrandForm::operator()(const Float& x) const {
  if (shape == Shape::Plain) return f->value_or_stop(x);
  if (shape == Shape::Graded) {
    Float t = f192(), y = f192();
    mpfr_pow_ui(t.get(), x.get(), power, MPFR_RNDN);
    mpfr_mul(y.get(), scale->get(), t.get(), MPFR_RNDN);
    mpfr_add(y.get(), c->get(), y.get(), MPFR_RNDN);
    std::expected<std::optional<Float>, budget::BudgetError> checked = f->value_or_stop(y);
    if (!checked) return std::unexpected(std::move(checked.error()));
    std::optional<Float>& v = *checked;
    if (!v) return std::nullopt;
    // The value times dx/du = power·|scale|·u^(power - 1).
    mpfr_pow_ui(t.get(), x.get(), power - 1, MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), v->get(), MPFR_RNDN);
    mpfr_abs(y.get(), scale->get(), MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), y.get(), MPFR_RNDN);
    mpfr_mul_ui(t.get(), t.get(), power, MPFR_RNDN);
    return t;
  }
  Float y = f192();
  if (shape == Shape::Reflected)
    mpfr_sub(y.get(), c->get(), x.get(), MPFR_RNDN);
  else
    mpfr_add(y.get(), c->get(), x.get(), MPFR_RNDN);
  return f->value_or_stop(y);
}

std::expected<std::optional<Float>, budget::BudgetError> window_probe(const IntegrandForm& f, bool half_line,
                                                                      double u) {
  // Past e^(2^16) an evaluation of sin or cos reduces its argument by a π of
  // as many bits as the point has (seconds at e^(2^24), in one library call
  // that polls nothing); no law's mass lies out there, so the probe is not
  // made and counts as a point where the integrand has decayed.
  if (half_line && u > kMaxHalfLineExponent) return std::nullopt;
  Float s(kPrec, u);
  if (half_line) mpfr_exp(s.get(), s.get(), MPFR_RNDN);
  std::expected<std::optional<Float>, budget::BudgetError> checked = f(s);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::optional<Float>& v = *checked;
  if (!v || !finite(*v)) return std::nullopt;
  Float m = abs_of(*v);
  if (half_line) mpfr_mul(m.get(), m.get(), s.get(), MPFR_RNDN);
  if (!finite(m)) return std::nullopt;
  return m;
}

namespace {

WindowOutcome search_window(const IntegrandForm& f, bool half_line) {
  WindowOutcome out;
  auto stopped = [&](const budget::BudgetError& refusal) {
    out.tag = WindowOutcome::Tag::Stopped;
    out.stop = refusal;
    return out;
  };
  std::vector<double> points;
  points.reserve(kProbeCount);
  points.push_back(0.0);
  for (int k = -24; k <= 48; ++k) {
    const double m = std::exp2(k / 2.0);
    if (!(half_line && m > kMaxHalfLineExponent)) points.push_back(m);
    points.push_back(-m);
  }
  int answered = 0;
  std::optional<Float> peak;
  double u_star = 0;
  for (double u : points) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    std::expected<std::optional<Float>, budget::BudgetError> probed = window_probe(f, half_line, u);
    if (!probed) return stopped(probed.error());
    std::optional<Float>& v = *probed;
    if (!v) continue;
    ++answered;
    if (mpfr_sgn(v->get()) > 0 && (!peak || mpfr_greater_p(v->get(), peak->get()))) {
      peak = std::move(*v);
      u_star = u;
    }
  }
  if (!peak) {
    out.tag = answered >= static_cast<int>(points.size()) / 2 ? WindowOutcome::Tag::Vanishes : WindowOutcome::Tag::Failed;
    return out;
  }
  Float threshold = f192();
  mpfr_mul_d(threshold.get(), peak->get(), 1e-8, MPFR_RNDN);
  const double d0 = std::max(std::abs(u_star), 1.0) * 1e-9;
  auto walk = [&](double sign) -> std::optional<double> {
    double d = d0;
    for (int i = 0; i < kWalkProbes; ++i, d *= 2) {
      if (auto polled = budget::poll(); !polled) {
        stopped(polled.error());
        return std::nullopt;
      }
      const double u = u_star + sign * d;
      std::expected<std::optional<Float>, budget::BudgetError> probed = window_probe(f, half_line, u);
      if (!probed) {
        stopped(probed.error());
        return std::nullopt;
      }
      const std::optional<Float>& v = *probed;
      if (!v || mpfr_less_p(v->get(), threshold.get())) return u;
    }
    out.no_decay = true;
    return std::nullopt;
  };
  std::optional<double> ul = walk(-1), ur = ul ? walk(1) : std::nullopt;
  if (!ul || !ur) return out;
  out.tag = WindowOutcome::Tag::Window;
  out.window.centre = Float(kPrec, (*ul + *ur) * 0.5);
  out.window.half_width = Float(kPrec, (*ur - *ul) * 0.5);
  return out;
}

QuadOutcome integrate_in_window(const IntegrandForm& f, const QuadRange& range,
                                const std::optional<QuadWindow>& window) {
  QuadOutcome out;
  if (range.tag != QuadRange::Tag::Finite && !window) return out;
  Float width = f192(), half_width = f192();
  if (range.tag == QuadRange::Tag::Finite) {
    mpfr_sub(width.get(), range.b.get(), range.a.get(), MPFR_RNDN);
    mpfr_div_2ui(half_width.get(), width.get(), 1, MPFR_RNDN);
  }
  Float sum = f192(), largest = f192(), tail = f192(), previous = f192();
  bool have_previous = false, added = false, tail_was_large = false;
  double outermost = 0;
  Float x = f192(), w = f192(), term = f192(), mag = f192(), y = f192();
  NodeTable& table = node_table();
  for (int level = 0; level < kLevels; ++level) {
    if (auto polled = budget::poll(); !polled) return QuadOutcome::stopped(polled.error());
    const double h = std::ldexp(0.5, -level);
    const long n = static_cast<long>(4.4 / h);
    const long step = level == 0 ? 1 : 2;
    const long first = level == 0 ? -n : (((-n) % 2 == 0) ? -n + 1 : -n);
    for (long k = first; k <= n; k += step) {
      const double td = static_cast<double>(k) * h;
      const NodeEntry& en = table.at(level, k);
      switch (range.tag) {
        case QuadRange::Tag::Finite: {
          // Distance from the nearer endpoint: a + (b - a)/(1 + e^(-2v)) or
          // b - (b - a)/(1 + e^(2v)).
          mpfr_mul(x.get(), width.get(), en.end_fraction.get(), MPFR_RNDN);
          if (k <= 0)
            mpfr_add(x.get(), range.a.get(), x.get(), MPFR_RNDN);
          else
            mpfr_sub(x.get(), range.b.get(), x.get(), MPFR_RNDN);
          mpfr_mul(w.get(), half_width.get(), en.finite_weight.get(), MPFR_RNDN);
          break;
        }
        case QuadRange::Tag::WholeLine:
        case QuadRange::Tag::HalfLine: {
          mpfr_mul(y.get(), window->half_width.get(), en.sinh_v.get(), MPFR_RNDN);
          mpfr_add(y.get(), y.get(), window->centre.get(), MPFR_RNDN);
          mpfr_mul(w.get(), window->half_width.get(), en.line_weight.get(), MPFR_RNDN);
          if (range.tag == QuadRange::Tag::WholeLine) {
            mpfr_set(x.get(), y.get(), MPFR_RNDN);
          } else {
            mpfr_exp(x.get(), y.get(), MPFR_RNDN);
            mpfr_mul(w.get(), w.get(), x.get(), MPFR_RNDN);
          }
          break;
        }
      }
      if (!finite(x) || !finite(w) || !exponent_in_range(x)) continue;
      std::expected<std::optional<Float>, budget::BudgetError> checked = f(x);
      if (!checked) return QuadOutcome::stopped(checked.error());
      const std::optional<Float>& value = *checked;
      if (!value) continue;
      mpfr_mul(term.get(), w.get(), value->get(), MPFR_RNDN);
      if (!finite(term)) {
        out.tag = QuadOutcome::Tag::Unreliable;
        return out;
      }
      mpfr_abs(mag.get(), term.get(), MPFR_RNDN);
      if (mpfr_greater_p(mag.get(), largest.get())) mpfr_set(largest.get(), mag.get(), MPFR_RNDN);
      const double at = std::abs(td);
      if (at > outermost) {
        mpfr_set(tail.get(), mag.get(), MPFR_RNDN);
        outermost = at;
      } else if (at == outermost && mpfr_greater_p(mag.get(), tail.get())) {
        mpfr_set(tail.get(), mag.get(), MPFR_RNDN);
      }
      mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
      added = true;
    }
    if (!added) return out;
    Float estimate = f192();
    mpfr_mul_d(estimate.get(), sum.get(), h, MPFR_RNDN);
    // The tail test from level 1 on: at level 0 the outermost node of an
    // integrable endpoint singularity (x^-1/2) still carries about 1e-17 of
    // the largest term, although the rule converges to the right value. At
    // level 1 the outermost node of x^-1/2·log(x) at both ends (the entropy
    // of Beta(1/2, 1/2)) still carries 1.1e-20 of it, and that of the next
    // level 1e-23: a tail above the bound at two levels in a row does not
    // decay; at one level, the level's estimate is not taken.
    bool tail_large = false;
    if (level >= 1 && mpfr_sgn(largest.get()) > 0) {
      Float bound = f192();
      mpfr_mul_d(bound.get(), largest.get(), 1e-20, MPFR_RNDN);
      tail_large = mpfr_greater_p(tail.get(), bound.get());
      if (tail_large && tail_was_large) {
        out.tag = QuadOutcome::Tag::Unreliable;
        out.slow_tail = true;
        return out;
      }
    }
    tail_was_large = tail_large;
    // Convergence from level 2 on: two coarse levels that both miss a
    // narrow peak agree with each other without meaning anything.
    if (have_previous && level >= 2 && !tail_large) {
      Float d = f192(), scale = abs_of(estimate);
      mpfr_sub(d.get(), estimate.get(), previous.get(), MPFR_RNDN);
      mpfr_abs(d.get(), d.get(), MPFR_RNDN);
      if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
      mpfr_mul_d(scale.get(), scale.get(), 1e-20, MPFR_RNDN);
      if (mpfr_lessequal_p(d.get(), scale.get())) {
        out.tag = QuadOutcome::Tag::Converged;
        out.value = std::move(estimate);
        out.error = std::move(d);
        out.level = level;
        return out;
      }
    }
    previous = std::move(estimate);
    have_previous = true;
  }
  return out;
}

}  // namespace

WindowOutcome find_window(const IntegrandForm& f, bool half_line) { return search_window(f, half_line); }

QuadOutcome quadrature_in_window(const IntegrandForm& f, const QuadRange& range,
                                 const std::optional<QuadWindow>& window) {
  return integrate_in_window(f, range, window);
}

QuadOutcome quadrature(const IntegrandForm& f, const QuadRange& range) {
  if (range.tag == QuadRange::Tag::Finite) return quadrature_in_window(f, range, std::nullopt);
  WindowOutcome w = find_window(f, range.tag == QuadRange::Tag::HalfLine);
  QuadOutcome out;
  switch (w.tag) {
    case WindowOutcome::Tag::Stopped: return QuadOutcome::stopped(*w.stop);
    case WindowOutcome::Tag::Failed: return out;
    case WindowOutcome::Tag::Vanishes:
      out.tag = QuadOutcome::Tag::Converged;
      out.level = 0;
      return out;
    case WindowOutcome::Tag::Window: return quadrature_in_window(f, range, w.window);
  }
  return out;
}

QuadOutcome quadrature(IntegrandEvaluator& f, const QuadRange& range) {
  return quadrature(IntegrandForm{&f, IntegrandForm::Shape::Plain, nullptr}, range);
}

QuadOutcome quadrature_below(IntegrandEvaluator& f, const Float& c, const QuadRange& range) {
  return quadrature(IntegrandForm{&f, IntegrandForm::Shape::Reflected, &c}, range);
}

QuadOutcome quadrature_above(IntegrandEvaluator& f, const Float& c, const QuadRange& range) {
  return quadrature(IntegrandForm{&f, IntegrandForm::Shape::Shifted, &c}, range);
}

QuadOutcome graded_quadrature(IntegrandEvaluator& f, const QuadRange& range) {
  QuadOutcome out;
  if (range.tag != QuadRange::Tag::Finite) return out;
  Float half = f192(), below = f192();
  mpfr_sub(half.get(), range.b.get(), range.a.get(), MPFR_RNDN);
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
  mpfr_neg(below.get(), half.get(), MPFR_RNDN);
  const QuadRange unit = QuadRange::finite(f192(0.0), f192(1.0));
  out.tag = QuadOutcome::Tag::Converged;
  // [a, a + half] graded towards a, [b - half, b] towards b.
  for (const auto& [end, scale] : {std::pair{&range.a, &half}, std::pair{&range.b, &below}}) {
    const unsigned power = mpfr_zero_p(end->get()) ? kGradingPower : 1;
    QuadOutcome piece =
        quadrature_in_window(IntegrandForm{&f, IntegrandForm::Shape::Graded, end, scale, power}, unit, std::nullopt);
    if (!piece.converged()) return piece;
    mpfr_add(out.value.get(), out.value.get(), piece.value.get(), MPFR_RNDN);
    mpfr_add(out.error.get(), out.error.get(), piece.error.get(), MPFR_RNDN);
    out.level = std::max(out.level, piece.level);
  }
  return out;
}

}  // namespace tessaryn::prob::verify

#include "ode/dsolve/verify.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "ball/eval.h"
#include "budget/budget.h"
#include "eval/complex_eval.h"
#include "eval/evaluate.h"
#include "kernel/walk.h"
#include "matrix/printed_order.h"
#include "primitive/eval_error.h"
#include "eval/tree_f64.h"
#include "ode/dsolve/shared.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"

namespace tessaryn::verify {

using dsolve::DsolveError;
using dsolve::DsolveRequest;

poly::SinkResult ResidualSampleReport::fmt(poly::TextSink& sink) const {
  if (unevaluable) return sink.write("residual contains a construct the sampler cannot evaluate");
  const std::pair<std::uint64_t, std::string_view> parts[] = {
      {agreeing, "samples: "},
      {disagreeing, " agreeing, "},
      {blowups, " disagreeing, "},
      {skipped_singular, " candidate blow-ups at a regular point, "},
      {skipped_unknown, " skipped (ODE singular), "},
  };
  for (const auto& [count, before] : parts) {
    if (auto r = sink.write(before); !r) return r;
    if (auto r = sink.write(std::to_string(count)); !r) return r;
  }
  return sink.write(" skipped (unknown construct)");
}

std::string ResidualSampleReport::display() const {
  std::string out;
  poly::StringSink sink(out);
  (void)fmt(sink);  // a string sink never fails
  return out;
}

poly::SinkResult ParameterSweepReport::fmt(poly::TextSink& sink) const {
  if (auto r = detail.fmt(sink); !r) return r;
  if (auto r = sink.write("; "); !r) return r;
  if (auto r = sink.write(std::to_string(sets_agreeing)); !r) return r;
  if (auto r = sink.write(" parameter sets agreeing, "); !r) return r;
  if (auto r = sink.write(std::to_string(sets_unresolved)); !r) return r;
  return sink.write(" with no resolved sample");
}

std::string ParameterSweepReport::display() const {
  std::string out;
  poly::StringSink sink(out);
  (void)fmt(sink);
  return out;
}

std::optional<double> eval_real(ExprId e, const RealBinding& binding, const ExprPool& pool, SampleStop& stop) {
  jit::MemoTable memo;
  std::expected<std::optional<double>, budget::BudgetError> v = jit::eval_f64_or_stop(e, binding, pool, memo);
  if (v) return *v;
  if (!stop) stop = std::move(v.error());
  return std::nullopt;
}

std::optional<Complex> eval_complex(ExprId e, const ComplexBinding& binding, const ExprPool& pool, SampleStop& stop) {
  auto v = complex_eval::eval_complex(e, pool, binding);
  if (v) return *v;
  if (v.error().stop) {
    if (!stop) stop = *v.error().stop;
    return std::nullopt;
  }
  switch (v.error().kind) {
    case EvalErrorKind::NonFinite:
    case EvalErrorKind::ZeroToNegativePower:
      return Complex{NAN, NAN};
    default:
      return std::nullopt;
  }
}

std::vector<ExprId> free_parameters(const DsolveRequest& request, std::span<const ExprId> exprs,
                                    std::span<const ExprId> constants, const ExprPool& pool) {
  std::vector<ExprId> found;
  for (ExprId e : exprs) walk::append_arithmetic_symbols(e, pool, found);
  std::vector<ExprId> out;
  for (ExprId s : found) {
    if (s == request.x || s == request.y) continue;
    if (std::find(request.derivs.begin(), request.derivs.end(), s) != request.derivs.end()) continue;
    if (std::find(constants.begin(), constants.end(), s) != constants.end()) continue;
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), expr_order::PrintedLess{&pool});
  std::vector<ExprId> unique;
  for (ExprId s : out)
    if (unique.empty() || unique.back() != s) unique.push_back(s);
  return unique;
}

std::string format_parameters(std::span<const ExprId> params, const ExprPool& pool) {
  if (params.empty()) return "(none: a complex-valued residual)";
  std::string s;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) s += ", ";
    s += to_plain_string(pool, params[i]);
  }
  return s;
}

namespace {

walk::SearchOutcome mentions_imaginary_unit(ExprId e, const ExprPool& pool) {
  return walk::find_node(
      e, pool, [&](ExprId id, const ExprData& n) { return n.kind() == Kind::Symbol && pool.is_imaginary_unit(id); },
      walk::ArithmeticChildren{});
}

// Whether r or its default simplification is the Integer 0; a stop of the
// simplification is Stopped.
std::expected<bool, DsolveError> simplifies_to_zero(ExprId r, ExprPool& pool) {
  if (dsolve::is_integer_zero(r, pool)) return true;
  auto s = rules::simplified_or_stop(r, pool);
  if (!s) return std::unexpected(DsolveError::stopped(s.error()));
  return dsolve::is_integer_zero(*s, pool);
}

template <class B, class V>
void bind_row(B& binding, std::span<const ExprId> symbols, const double (&row)[5], V (*make)(double)) {
  for (std::size_t i = 0; i < symbols.size(); ++i) binding.insert_or_assign(symbols[i], make(row[i % 5]));
}
double as_real(double v) { return v; }
Complex as_complex(double v) { return Complex{v, 0.0}; }

bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }
double modulus(const Complex& z) { return std::hypot(z.re, z.im); }

// Whether the equation has a finite value somewhere above x (the domain
// probe): y and the derivatives set to the probe values in turn.
template <class B, class V>
bool equation_defined_at(const DsolveRequest& rq, const B& base, double x, const ExprPool& pool, V (*make)(double), SampleStop& stop) {
  for (double y0 : PROBE_Y) {
    B b = base;
    b.insert_or_assign(rq.x, make(x));
    b.insert_or_assign(rq.y, make(y0));
    for (std::size_t k = 0; k < rq.derivs.size(); ++k) b.insert_or_assign(rq.derivs[k], make(y0 + 0.25 * (k + 1)));
    if constexpr (std::is_same_v<V, double>) {
      auto v = eval_real(rq.equation, b, pool, stop);
      if (v && std::isfinite(*v)) return true;
    } else {
      auto v = eval_complex(rq.equation, b, pool, stop);
      if (v && finite(*v)) return true;
    }
  }
  return false;
}

// The verdict of a ball evaluation of a residual at one real sample point.
enum class BallVerdict : std::uint8_t { Agrees, Disagrees, Undecided };

// The working precisions of the ball evaluation, tried in turn.
inline constexpr std::uint32_t kBallPrecisions[] = {128, 256, 512, 1024};

// The ball of e under ctx, nothing where evaluate::eval_ball fails (no ball,
// or one that is not finite); a budget stop is Stopped.
std::expected<std::optional<ArbBall>, DsolveError> ball_or_stop(ExprId e, const BallContext& ctx,
                                                                 const ExprPool& pool) {
  ball::CheckedBall b = ball::eval_expr_or_stop(ctx, e, pool);
  if (!b) return std::unexpected(DsolveError::stopped(b.error()));
  if (!*b || !(*b)->is_finite()) return std::nullopt;
  return *std::move(b);
}

// The residual r at the point of `binding` in ball arithmetic: Agrees when
// the ball proves |r| < tol, Disagrees when it proves |r| >= tol, Undecided
// when no ball comes out or none is narrow enough at the largest precision. A double value can miss the tolerance by rounding
// alone: terms of 10^30 that cancel (a forcing with a coefficient that
// large) leave a double error of 10^14 whatever the true value, while the
// ball bounds the true value itself. A budget stop is Stopped.
std::expected<BallVerdict, DsolveError> ball_residual(ExprId r, const RealBinding& binding, double tol,
                                                      const ExprPool& pool) {
  for (std::uint32_t prec : kBallPrecisions) {
    BallContext ctx;
    ctx.prec = prec;
    binding.for_each([&](ExprId s, double v) { ctx.bindings.insert_or_assign(s, ArbBall::exact_f64(v, prec)); });
    auto checked = ball_or_stop(r, ctx, pool);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const std::optional<ArbBall>& ball = *checked;
    if (!ball) return BallVerdict::Undecided;
    const double upper = std::fmax(std::fabs(ball->lower_f64()), std::fabs(ball->upper_f64()));
    if (upper < tol || upper == 0.0) return BallVerdict::Agrees;
    if (!ball->contains_zero() && std::fmin(std::fabs(ball->lower_f64()), std::fabs(ball->upper_f64())) >= tol)
      return BallVerdict::Disagrees;
  }
  return BallVerdict::Undecided;
}

// The terms of the expanded equation, whose size at a sample sets the
// tolerance of the sampling, and its free parameters: those the residual
// lost (10^-9 (y' - a) with (a + c) x) take the first parameter values
// where a sample does not bind them.
struct EquationTerms {
  std::vector<ExprId> terms;
  std::vector<ExprId> params;
};

std::expected<EquationTerms, DsolveError> equation_terms(const DsolveRequest& rq, std::span<const ExprId> constants,
                                                         ExprPool& pool) {
  auto expanded = dsolve::simplified_or_stop(rq.equation, pool);
  if (!expanded) return std::unexpected(expanded.error());
  EquationTerms eq;
  eq.terms = dsolve::terms_of(*expanded, pool);
  const ExprId equation_only[] = {*expanded};
  eq.params = free_parameters(rq, equation_only, constants, pool);
  return eq;
}

template <class B, class V>
void bind_missing(B& binding, const EquationTerms& eq, V (*make)(double)) {
  for (std::size_t i = 0; i < eq.params.size(); ++i)
    if (!binding.contains(eq.params[i])) binding.insert_or_assign(eq.params[i], make(PARAMETER_VALUE_SETS[0][i % 5]));
}

// The largest |term| of the expanded equation at the point of `b` with y
// and its derivatives set to `values` (y, y', ...); nothing when a term has
// no finite value there.
std::optional<double> largest_term(const DsolveRequest& rq, const EquationTerms& eq, std::span<const double> values,
                                   const RealBinding& b, const ExprPool& pool, SampleStop& stop) {
  RealBinding eb = b;
  bind_missing(eb, eq, &as_real);
  for (std::size_t k = 0; k < values.size(); ++k) eb.insert_or_assign(k == 0 ? rq.y : rq.derivs[k - 1], values[k]);
  double scale = 0.0;
  for (ExprId t : eq.terms) {
    auto tv = eval_real(t, eb, pool, stop);
    if (!tv || !std::isfinite(*tv)) return std::nullopt;
    scale = std::fmax(scale, std::fabs(*tv));
  }
  return scale;
}

// The candidate's values y, y', ... at the point of `b`; nothing when one
// has no finite value.
std::optional<std::vector<double>> chain_values(std::span<const ExprId> chain, const EquationTerms& eq,
                                                const RealBinding& b, const ExprPool& pool, SampleStop& stop) {
  RealBinding eb = b;
  bind_missing(eb, eq, &as_real);
  std::vector<double> values;
  for (ExprId d : chain) {
    auto dv = eval_real(d, eb, pool, stop);
    if (!dv || !std::isfinite(*dv)) return std::nullopt;
    values.push_back(*dv);
  }
  return values;
}

// The size of the equation at the point of `b`: its largest term with y
// and its derivatives set to the candidate's values or to the probe values
// (1, 1.25, 1.5, ...), whichever is larger, so that a residual is not
// measured against terms the candidate makes vanish; nothing when neither
// has a finite value.
std::optional<double> equation_scale(const DsolveRequest& rq, const EquationTerms& eq, std::span<const ExprId> chain,
                                     const RealBinding& b, const ExprPool& pool, SampleStop& stop) {
  std::vector<double> probe;
  for (std::size_t k = 0; k < chain.size(); ++k) probe.push_back(PROBE_Y[0] + 0.25 * static_cast<double>(k));
  std::optional<double> at_probe = largest_term(rq, eq, probe, b, pool, stop);
  std::optional<double> at_candidate;
  if (auto values = chain_values(chain, eq, b, pool, stop)) at_candidate = largest_term(rq, eq, *values, b, pool, stop);
  if (!at_probe || !at_candidate) return std::nullopt;
  return std::fmax(*at_probe, *at_candidate);
}

// The real sampling of an explicit residual; a budget stop is Stopped.
// `eq` holds the terms of the expanded equation. When every sample of the
// constant sets agrees, the integration constants are also set to 0 (the
// particular part alone, which a small forcing leaves small), where a
// sample can only disagree: a correct general solution solves the equation
// there as well wherever it is finite.
std::expected<ResidualSampleReport, DsolveError> sample_real(const DsolveRequest& rq, ExprId r,
                                                             std::span<const ExprId> chain, const EquationTerms& eq,
                                                             std::span<const ExprId> params,
                                                             std::span<const ExprId> constants, const ExprPool& pool, SampleStop& stop) {
  ResidualSampleReport counts;
  bool recheck = true;
  const int passes = params.empty() ? 1 : 6;
  // Whether the finite residual value v at the point of b agrees: by its
  // double value, or, while no disagreement is confirmed, by balls.
  // The tolerance is kRealAbsTol scaled down by the size of the equation
  // when that is below 1: an equation whose every term is small (10^-9·(y'
  // - 1)) is met to 10^-6 by a wrong candidate.
  auto agrees_at = [&](double v, const RealBinding& b, double scale) -> std::expected<bool, DsolveError> {
    if (v == 0.0) return true;
    const double tol = kRealAbsTol * std::fmin(1.0, scale);
    bool agrees = std::fabs(v) < tol;
    // A disagreeing double value is looked at again with balls, until one
    // disagreement is confirmed (or the balls cannot tell): the candidate
    // fails then whatever the other samples give, and each later sample
    // keeps its double verdict.
    if (!agrees && recheck) {
      auto bv = ball_residual(r, b, tol, pool);
      if (!bv) return std::unexpected(bv.error());
      agrees = *bv == BallVerdict::Agrees;
      recheck = agrees;
    }
    return agrees;
  };
  for (int j = 0; j < passes; ++j) {
    RealBinding pb;
    bind_row(pb, params, PARAMETER_VALUE_SETS[j % 6], &as_real);
    for (int c = 0; c < 3; ++c) {
      RealBinding cb = pb;
      bind_row(cb, constants, CONSTANT_VALUE_SETS[c], &as_real);
      for (double xk : SAMPLE_X) {
        if (auto st = dsolve::poll_stop()) return std::unexpected(*st);
        RealBinding b = cb;
        b.insert_or_assign(rq.x, xk);
        auto v = eval_real(r, b, pool, stop);
        if (!v) {
          counts.unevaluable = true;
          return counts;
        }
        if (std::isfinite(*v)) {
          auto agrees = agrees_at(*v, b, equation_scale(rq, eq, chain, b, pool, stop).value_or(1.0));
          if (!agrees) return std::unexpected(agrees.error());
          (*agrees ? counts.agreeing : counts.disagreeing) += 1;
          continue;
        }
        if (!equation_defined_at(rq, pb, xk, pool, &as_real, stop)) {
          ++counts.skipped_singular;
          continue;
        }
        // A residual whose double value is not finite may have a finite
        // true value that rounding lost: a square root of an expanded
        // constant whose terms near 10^26 cancel to 4 rounds to the root of
        // a negative number. The ball bounds the true value; only when it
        // cannot tell are the candidate's values looked at.
        {
          const double tol = kRealAbsTol * std::fmin(1.0, equation_scale(rq, eq, chain, b, pool, stop).value_or(1.0));
          auto bv = ball_residual(r, b, tol, pool);
          if (!bv) return std::unexpected(bv.error());
          if (*bv != BallVerdict::Undecided) {
            (*bv == BallVerdict::Agrees ? counts.agreeing : counts.disagreeing) += 1;
            continue;
          }
        }
        std::vector<double> values;
        bool ended = false;
        for (ExprId d : chain) {
          auto dv = eval_real(d, b, pool, stop);
          if (!dv) {
            ++counts.skipped_unknown;
            ended = true;
            break;
          }
          if (!std::isfinite(*dv)) {
            ++counts.blowups;
            ended = true;
            break;
          }
          values.push_back(*dv);
        }
        if (ended) continue;
        RealBinding eb = pb;
        eb.insert_or_assign(rq.x, xk);
        eb.insert_or_assign(rq.y, values[0]);
        for (std::size_t k = 0; k < rq.derivs.size(); ++k) eb.insert_or_assign(rq.derivs[k], values[k + 1]);
        auto e = eval_real(rq.equation, eb, pool, stop);
        if (!e || !std::isfinite(*e)) {
          ++counts.skipped_singular;
        } else {
          const double tol = kRealAbsTol * std::fmin(1.0, equation_scale(rq, eq, chain, b, pool, stop).value_or(1.0));
          (std::fabs(*e) < tol ? counts.agreeing : counts.disagreeing) += 1;
        }
      }
    }
  }
  // The particular part, once every sample agrees, measured by the terms
  // at the candidate's values alone: there the homogeneous part is gone and
  // a small forcing is all that is left (a sample where they all vanish
  // tells nothing).
  const bool passing = counts.disagreeing == 0 && counts.blowups == 0;
  for (int j = 0; j < passes && passing && !constants.empty(); ++j) {
    RealBinding b;
    bind_row(b, params, PARAMETER_VALUE_SETS[j % 6], &as_real);
    for (ExprId c : constants) b.insert_or_assign(c, 0.0);
    for (double xk : SAMPLE_X) {
      if (auto st = dsolve::poll_stop()) return std::unexpected(*st);
      b.insert_or_assign(rq.x, xk);
      auto v = eval_real(r, b, pool, stop);
      if (!v || !std::isfinite(*v)) continue;
      auto values = chain_values(chain, eq, b, pool, stop);
      if (!values) continue;
      const std::optional<double> scale = largest_term(rq, eq, *values, b, pool, stop);
      if (!scale || *scale == 0.0) continue;
      auto agrees = agrees_at(*v, b, *scale);
      if (!agrees) return std::unexpected(agrees.error());
      if (!*agrees) ++counts.disagreeing;
    }
  }
  return counts;
}

// equation_scale over ℂ: the largest modulus of a term of the expanded
// equation with y and its derivatives set to the candidate's values or to
// the probe values, whichever is larger; nothing when either has no finite
// value.
std::optional<double> complex_equation_scale(const DsolveRequest& rq, const EquationTerms& eq,
                                             std::span<const ExprId> chain, const ComplexBinding& b,
                                             const ExprPool& pool, SampleStop& stop) {
  ComplexBinding pb = b;
  bind_missing(pb, eq, &as_complex);
  auto largest = [&](auto value_of) -> std::optional<double> {
    ComplexBinding eb = pb;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const std::optional<Complex> v = value_of(k);
      if (!v || !finite(*v)) return std::nullopt;
      eb.insert_or_assign(k == 0 ? rq.y : rq.derivs[k - 1], *v);
    }
    double scale = 0.0;
    for (ExprId t : eq.terms) {
      auto tv = eval_complex(t, eb, pool, stop);
      if (!tv || !finite(*tv)) return std::nullopt;
      scale = std::fmax(scale, modulus(*tv));
    }
    return scale;
  };
  const auto at_probe =
      largest([](std::size_t k) { return std::optional<Complex>(Complex{PROBE_Y[0] + 0.25 * static_cast<double>(k), 0.0}); });
  const auto at_candidate = largest([&](std::size_t k) { return eval_complex(chain[k], pb, pool, stop); });
  if (!at_probe || !at_candidate) return std::nullopt;
  return std::fmax(*at_probe, *at_candidate);
}

std::expected<ParameterSweepReport, DsolveError> sample_complex(const DsolveRequest& rq, ExprId r,
                                                                std::span<const ExprId> chain, const EquationTerms& eq,
                                                                std::span<const ExprId> params,
                                                                std::span<const ExprId> constants,
                                                                const ExprPool& pool, SampleStop& stop) {
  ParameterSweepReport s;
  ResidualSampleReport& counts = s.detail;
  for (int row = 0; row < 6; ++row) {
    const std::uint64_t before = counts.agreeing;
    ComplexBinding pb;
    bind_row(pb, params, PARAMETER_VALUE_SETS[row], &as_complex);
    for (int c = 0; c < 3; ++c) {
      ComplexBinding cb = pb;
      bind_row(cb, constants, CONSTANT_VALUE_SETS[c], &as_complex);
      for (double xk : SAMPLE_X) {
        if (auto st = dsolve::poll_stop()) return std::unexpected(*st);
        ComplexBinding b = cb;
        b.insert_or_assign(rq.x, Complex{xk, 0.0});
        auto v = eval_complex(r, b, pool, stop);
        if (!v) {
          counts.unevaluable = true;
          return s;
        }
        double scale = 1.0;
        std::vector<std::optional<Complex>> dvals;
        for (ExprId d : chain) {
          auto dv = eval_complex(d, b, pool, stop);
          dvals.push_back(dv);
          if (dv && finite(*dv)) scale = std::max(scale, modulus(*dv));
        }
        // Scaled down, as over ℝ, when every term of the equation is small.
        const double tol =
            kComplexRelTol * scale * std::fmin(1.0, complex_equation_scale(rq, eq, chain, b, pool, stop).value_or(1.0));
        if (finite(*v)) {
          (modulus(*v) <= tol ? counts.agreeing : counts.disagreeing) += 1;
          continue;
        }
        if (!equation_defined_at(rq, pb, xk, pool, &as_complex, stop)) {
          ++counts.skipped_singular;
          continue;
        }
        bool ended = false;
        for (const auto& dv : dvals) {
          if (!dv) {
            ++counts.skipped_unknown;
            ended = true;
            break;
          }
          if (!finite(*dv)) {
            ++counts.blowups;
            ended = true;
            break;
          }
        }
        if (ended) continue;
        ComplexBinding eb = b;
        eb.insert_or_assign(rq.y, *dvals[0]);
        for (std::size_t k = 0; k < rq.derivs.size(); ++k) eb.insert_or_assign(rq.derivs[k], *dvals[k + 1]);
        auto e = eval_complex(rq.equation, eb, pool, stop);
        if (!e || !finite(*e)) {
          ++counts.skipped_singular;
        } else {
          (modulus(*e) <= tol ? counts.agreeing : counts.disagreeing) += 1;
        }
      }
    }
    if (counts.agreeing > before) {
      ++s.sets_agreeing;
    } else if (counts.disagreeing == 0 && counts.blowups == 0) {
      ++s.sets_unresolved;
    }
  }
  return s;
}

bool accepted(const ResidualSampleReport& c, std::uint64_t least) {
  return c.disagreeing == 0 && c.blowups == 0 && !c.unevaluable && c.agreeing >= least;
}

}  // namespace

std::expected<std::optional<int>, DsolveError> ball_sign(ExprId e, const ExprPool& pool) {
  for (std::uint32_t prec : kBallPrecisions) {
    BallContext ctx;
    ctx.prec = prec;
    auto checked = ball_or_stop(e, ctx, pool);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const std::optional<ArbBall>& ball = *checked;
    if (!ball) return std::nullopt;
    if (!ball->contains_zero()) return mpfr_sgn(ball->mid().get()) < 0 ? -1 : 1;
  }
  return std::nullopt;
}

namespace {

// A check's verdict, or the first stop its sample evaluations noted: a
// sample that stopped answered "no value", so the verdict was reached
// without it. A stop the check answered itself stands.
Verdict answered_or_stopped(Verdict v, const SampleStop& stop) {
  if (!v && v.error().budget_refusal()) return v;
  if (stop) return std::unexpected(DsolveError::stopped(*stop));
  return v;
}

Verdict check_explicit_noting(const DsolveRequest& rq, ExprId candidate, std::span<const ExprId> constants,
                              ExprPool& pool, SampleStop& stop) {
  std::vector<ExprId> chain{candidate};
  for (std::size_t k = 0; k < rq.derivs.size(); ++k) {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    auto d = constant_coeff::partial_coefficient(chain.back(), rq.x, pool);
    if (!d) return std::unexpected(d.error());
    chain.push_back(*d);
  }
  // y and every derivative symbol in one simultaneous substitution: one walk
  // of the equation, where one substitution per symbol would walk the
  // growing residual once per derivative.
  SubstMap map;
  map.emplace(rq.y, chain[0]);
  for (std::size_t k = 0; k < rq.derivs.size(); ++k) map.emplace(rq.derivs[k], chain[k + 1]);
  if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
  auto residual = dsolve::simplified_or_stop(pool.substitute(rq.equation, map), pool);
  if (!residual) return std::unexpected(residual.error());
  const ExprId r = *residual;
  auto zero = simplifies_to_zero(r, pool);
  if (!zero) return std::unexpected(zero.error());
  if (*zero) return {};
  const ExprId one[] = {r};
  std::vector<ExprId> params = free_parameters(rq, one, constants, pool);
  const std::string rtext = to_plain_string(pool, r);
  const walk::SearchOutcome imaginary =
      params.empty() ? mentions_imaginary_unit(r, pool) : walk::SearchOutcome(walk::Search::kFound);
  if (const budget::BudgetError* stop = imaginary.stop()) return std::unexpected(DsolveError::stopped(*stop));
  auto equation = equation_terms(rq, constants, pool);
  if (!equation) return std::unexpected(equation.error());
  const EquationTerms& eq = *equation;
  if (imaginary == walk::Search::kAbsent) {
    auto counts = sample_real(rq, r, chain, eq, params, constants, pool, stop);
    if (!counts) return std::unexpected(counts.error());
    if (accepted(*counts, 6)) return {};
    return std::unexpected(
        DsolveError::verification_failed(fmt::format("residual did not reduce to zero ({}): {}", counts->display(), rtext)));
  }
  auto summary = sample_complex(rq, r, chain, eq, params, constants, pool, stop);
  if (!summary) return std::unexpected(summary.error());
  if (accepted(summary->detail, 12) && summary->sets_agreeing >= 2) return {};
  const std::string ptext = format_parameters(params, pool);
  if (summary->detail.disagreeing == 0 && summary->detail.blowups == 0) {
    auto counts = sample_real(rq, r, chain, eq, params, constants, pool, stop);
    if (!counts) return std::unexpected(counts.error());
    if (accepted(*counts, 6)) return {};
    return std::unexpected(DsolveError::verification_failed(
        fmt::format("residual did not reduce to zero over the parameters {} (over ℂ: {}; over ℝ: {}): {}", ptext,
                    summary->display(), counts->display(), rtext)));
  }
  return std::unexpected(DsolveError::verification_failed(fmt::format(
      "residual did not reduce to zero over the parameters {} ({}): {}", ptext, summary->display(), rtext)));
}

Verdict check_implicit_noting(const DsolveRequest& rq, ExprId g, std::span<const ExprId> constants, ExprPool& pool,
                              SampleStop& stop) {
  auto fail = [](const char* text) { return std::unexpected(DsolveError::verification_failed(text)); };
  if (rq.derivs.size() != 1) return fail("implicit solutions are only verified for first-order equations");
  if (!walk::depends_on(g, rq.y, pool)) return fail("implicit relation does not depend on y");
  bool has_constant = false;
  for (ExprId c : constants)
    if (walk::depends_on(g, c, pool)) {
      has_constant = true;
      break;
    }
  if (!has_constant) return fail("implicit relation carries no integration constant, so it is not a general solution");
  auto gx = constant_coeff::partial_coefficient(g, rq.x, pool);
  if (!gx) return std::unexpected(gx.error());
  auto gy = constant_coeff::partial_coefficient(g, rq.y, pool);
  if (!gy) return std::unexpected(gy.error());
  auto gy_zero = dsolve::is_zero_or_stop(*gy, pool);
  if (!gy_zero) return std::unexpected(gy_zero.error());
  if (*gy_zero) return fail("∂G/∂y is identically zero: the relation defines no slope field");
  for (ExprId c : constants)
    if (walk::depends_on(*gx, c, pool) || walk::depends_on(*gy, c, pool))
      return fail(
          "the slope field −Gx/Gy still mentions an integration constant, so the relation cannot be checked off its "
          "own level sets");
  const ExprId p = rq.derivs[0];
  auto minus_gx = dsolve::simplified_or_stop(pool.mul({pool.integer_i32(-1), *gx}), pool);
  if (!minus_gx) return std::unexpected(minus_gx.error());
  auto slope_or = dsolve::quotient_or_stop(*minus_gx, *gy, pool);
  if (!slope_or) return std::unexpected(slope_or.error());
  const ExprId slope = *slope_or;
  SubstMap at_slope;
  at_slope.emplace(p, slope);
  auto h_or = dsolve::simplified_or_stop(pool.substitute(rq.equation, at_slope), pool);
  if (!h_or) return std::unexpected(h_or.error());
  const ExprId h = *h_or;
  auto t_or = dsolve::simplified_or_stop(h, pool);
  if (!t_or) return std::unexpected(t_or.error());
  const ExprId t = *t_or;
  auto zero = simplifies_to_zero(t, pool);
  if (!zero) return std::unexpected(zero.error());
  if (*zero) return {};

  const ExprId exprs[] = {rq.equation, t, slope};
  std::vector<ExprId> params = free_parameters(rq, exprs, constants, pool);
  const std::vector<ExprId> h_terms = dsolve::terms_of(h, pool);
  auto equation = equation_terms(rq, constants, pool);
  if (!equation) return std::unexpected(equation.error());
  const EquationTerms& eq = *equation;
  ResidualSampleReport counts;
  // The tolerance kImplicitRelTol·(s + largest |term of h|), s the size of
  // the equation at the probe slope when that is below 1, else 1: an
  // equation whose every term is small (10^-9 (y' + y)) is met to 10^-6 by
  // a wrong relation.
  auto relative = [&](double value, const RealBinding& b) {
    double largest = 0.0;
    double tol = -1.0;
    for (ExprId term : h_terms) {
      auto v = eval_real(term, b, pool, stop);
      if (!v || !std::isfinite(*v)) {
        tol = kImplicitRelTol;
        break;
      }
      largest = std::max(largest, std::fabs(*v));
    }
    if (tol < 0) {
      const double probe[] = {b.find(rq.y) ? *b.find(rq.y) : PROBE_Y[0], PROBE_Y[0] + 0.25};
      const double size = largest_term(rq, eq, probe, b, pool, stop).value_or(1.0);
      tol = kImplicitRelTol * (std::fmin(1.0, size) + largest);
    }
    (std::fabs(value) <= tol ? counts.agreeing : counts.disagreeing) += 1;
  };
  for (int j = 0; j < 6 && !counts.unevaluable; ++j) {
    RealBinding pb;
    bind_row(pb, params, PARAMETER_VALUE_SETS[j], &as_real);
    for (double xs : SAMPLE_X) {
      if (counts.unevaluable) break;
      for (double ys : SAMPLE_Y) {
        if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
        RealBinding b = pb;
        b.insert_or_assign(rq.x, xs);
        b.insert_or_assign(rq.y, ys);
        auto v = eval_real(t, b, pool, stop);
        if (!v) {
          counts.unevaluable = true;
          break;
        }
        if (std::isfinite(*v)) {
          relative(*v, b);
          continue;
        }
        if (!equation_defined_at(rq, pb, xs, pool, &as_real, stop)) {
          ++counts.skipped_singular;
          continue;
        }
        auto gv = eval_real(*gy, b, pool, stop);
        auto qv = eval_real(slope, b, pool, stop);
        if (!gv || !qv) {
          ++counts.skipped_unknown;
          continue;
        }
        if (std::fabs(*gv) <= kSlopeDenominatorTol || !std::isfinite(*gv) || !std::isfinite(*qv)) {
          ++counts.skipped_singular;
          continue;
        }
        RealBinding eb = b;
        eb.insert_or_assign(p, *qv);
        auto e = eval_real(rq.equation, eb, pool, stop);
        if (!e || !std::isfinite(*e)) {
          ++counts.skipped_singular;
          continue;
        }
        relative(*e, b);
      }
    }
  }
  if (accepted(counts, 6)) return {};
  return std::unexpected(DsolveError::verification_failed(
      fmt::format("implicit relation did not reduce to zero ({}): {}", counts.display(), to_plain_string(pool, t))));
}

}  // namespace

Verdict check_explicit(const DsolveRequest& rq, ExprId candidate, std::span<const ExprId> constants,
                       ExprPool& pool) {
  SampleStop stop;
  return answered_or_stopped(check_explicit_noting(rq, candidate, constants, pool, stop), stop);
}

Verdict check_implicit(const DsolveRequest& rq, ExprId g, std::span<const ExprId> constants, ExprPool& pool) {
  SampleStop stop;
  return answered_or_stopped(check_implicit_noting(rq, g, constants, pool, stop), stop);
}

}  // namespace tessaryn::verify

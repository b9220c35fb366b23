// The declared domains of the unknowns applied to the values found for
// them, and the real double values of solutions.
#include <algorithm>
#include <cmath>

#include <mpfr.h>

#include "ball/eval.h"
#include "eval/tree_f64.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "solver/solve/solve.h"

namespace tessaryn::solver {

namespace {

constexpr uint32_t kRealBallPrec = 192;

bool real_domain(Domain d) { return d == Domain::Positive || d == Domain::NonNegative || d == Domain::Integer; }

Membership of(bool inside) { return inside ? Membership::Inside : Membership::Outside; }

// The membership of a real number known by its sign (negative, zero,
// positive) in a constraining domain other than Integer.
Membership by_sign(int sign, Domain d) {
  switch (d) {
    case Domain::Positive: return of(sign > 0);
    case Domain::NonNegative: return of(sign >= 0);
    case Domain::NonZero: return of(sign != 0);
    default: break;
  }
  return Membership::Undecided;
}

Membership by_rational(const Rational& q, Domain d) {
  if (d == Domain::Integer) return of(q.den() == Integer(1));
  return by_sign(q.sign(), d);
}

// A real ball: by its sign where it has one; Integer is decided when the
// ball holds no integer, or is one exact integer.
Membership by_real_ball(const ArbBall& b, Domain d) {
  if (!b.is_finite()) return Membership::Undecided;
  const Float lo = b.lower(), hi = b.upper();
  if (d == Domain::Integer) {
    Float c(mpfr_get_prec(lo.get()));
    mpfr_ceil(c.get(), lo.get());
    if (mpfr_cmp(c.get(), hi.get()) > 0) return Membership::Outside;
    if (b.is_exact() && mpfr_integer_p(b.mid().get())) return Membership::Inside;
    return Membership::Undecided;
  }
  if (mpfr_sgn(lo.get()) > 0) return by_sign(1, d);
  if (mpfr_sgn(hi.get()) < 0) return by_sign(-1, d);
  if (b.is_exact()) return by_sign(0, d);
  // The ball holds 0 and numbers of one sign at most.
  if (d == Domain::NonNegative && mpfr_sgn(lo.get()) == 0) return Membership::Inside;
  if (d == Domain::Positive && mpfr_sgn(hi.get()) == 0) return Membership::Outside;
  return Membership::Undecided;
}

bool exactly_zero(const ArbBall& b) { return b.is_exact() && mpfr_zero_p(b.mid().get()); }

}  // namespace

bool constrains(Domain d) { return real_domain(d) || d == Domain::NonZero; }

Membership ball_membership(const ArbBall& b, Domain d) {
  if (!constrains(d)) return Membership::Inside;
  return by_real_ball(b, d);
}

namespace {

// The decision without simplifying the value.
Membership decide(ExprId value, Domain d, const ExprPool& pool, bool non_real) {
  if (auto q = exact_rational_value(value, pool)) return by_rational(*q, d);
  // A value that is not real lies outside the real domains and is not 0.
  if (non_real) return of(!real_domain(d));
  BallMemo memo;
  const BallEval be = ball_pair_eval(memo, value, pool);
  if (be.value) {
    const BallPair& z = *be.value;
    if (!contains_f64(z.im, 0.0)) return of(!real_domain(d));
    if (d == Domain::NonZero && !contains_f64(z.re, 0.0)) return Membership::Inside;
    if (exactly_zero(z.im)) {
      const Membership m = by_real_ball(z.re, d);
      if (m != Membership::Undecided) return m;
    } else if (real_domain(d)) {
      // Not known to be real: a real part that no member of the domain
      // has still rules the value out.
      const Membership m = by_real_ball(z.re, d);
      if (m == Membership::Outside) return m;
    }
  }
  // A definite sign is a promise that the value is real.
  const Sign s = assumptions::known_sign(value, pool);
  if (s == kSignNegative || s == kSignZero || s == kSignPositive) {
    if (d == Domain::Integer) {
      if (s == kSignZero) return Membership::Inside;
    } else {
      return by_sign(s == kSignNegative ? -1 : s == kSignZero ? 0 : 1, d);
    }
  }
  // The real ball of a value with functions: where it is formed, the value
  // is real.
  if (!be.value && !be.failed) {
    BallContext ctx;
    ctx.prec = kRealBallPrec;
    if (auto b = ArbBall::eval_expr(ctx, value, pool)) {
      const Membership m = by_real_ball(*b, d);
      if (m != Membership::Undecided) return m;
    }
  }
  return Membership::Undecided;
}

}  // namespace

std::expected<Membership, budget::BudgetError> domain_membership(ExprId value, Domain d, ExprPool& pool,
                                                                 bool non_real, ExprId* subject) {
  if (subject) *subject = value;
  if (!constrains(d)) return Membership::Inside;
  const Membership m = decide(value, d, pool, non_real);
  if (m != Membership::Undecided) return m;
  // A ball cannot tell a value from a nearby integer or from 0; the
  // simplified value may be that number exactly (sqrt(16)/2 is 2).
  const std::expected<ExprId, budget::BudgetError> s = rules::simplified_or_stop(value, pool);
  if (!s) return std::unexpected(s.error());
  if (*s == value) return m;
  if (subject) *subject = *s;
  return decide(*s, d, pool, non_real);
}

std::vector<Domain> declared_domains(std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<Domain> out;
  for (ExprId v : vars) {
    const ExprData& n = pool.node(v);
    out.push_back(n.kind() == Kind::Symbol ? n.domain() : Domain::Real);
  }
  return out;
}

std::expected<std::vector<Tuple>, budget::BudgetError> keep_in_domains(const std::vector<Tuple>& tuples,
                                                                        std::span<const ExprId> vars, ExprPool& pool,
                                                                        SideConditions& conditions) {
  const std::vector<Domain> domains = declared_domains(vars, pool);
  if (std::none_of(domains.begin(), domains.end(), constrains)) return tuples;
  std::vector<Tuple> kept;
  for (const Tuple& t : tuples) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    std::vector<std::pair<ExprId, Domain>> pending;
    bool outside = false;
    for (std::size_t i = 0; i < t.size() && i < domains.size() && !outside; ++i) {
      ExprId subject = t[i];
      const std::expected<Membership, budget::BudgetError> m =
          domain_membership(t[i], domains[i], pool, false, &subject);
      if (!m) return std::unexpected(m.error());
      outside = *m == Membership::Outside;
      if (*m == Membership::Undecided) pending.emplace_back(subject, domains[i]);
    }
    if (outside) continue;
    for (const auto& [value, d] : pending) conditions.record_in_domain(value, d);
    kept.push_back(t);
  }
  return kept;
}

std::vector<homotopy::CertifiedSolution> keep_endpoints_in_domains(std::vector<homotopy::CertifiedSolution> endpoints,
                                                                   std::span<const ExprId> vars, ExprPool& pool,
                                                                   SideConditions& conditions) {
  const std::vector<Domain> domains = declared_domains(vars, pool);
  std::vector<homotopy::CertifiedSolution> kept;
  for (homotopy::CertifiedSolution& s : endpoints) {
    std::vector<std::size_t> pending;
    bool outside = false;
    for (std::size_t i = 0; i < domains.size() && !outside; ++i) {
      if (!constrains(domains[i])) continue;
      const double x = s.coordinates[i];
      // Without an enclosure the float stands for the numbers within 1e-6
      // of its size.
      const double w = 1e-6 * std::fmax(1.0, std::fabs(x));
      const ArbBall b = s.smale_certified && i < s.enclosures.size()
                            ? s.enclosures[i]
                            : ArbBall::from_endpoints(Float(53, x - w), Float(53, x + w), 53);
      const Membership m = ball_membership(b, domains[i]);
      outside = m == Membership::Outside;
      if (m == Membership::Undecided) pending.push_back(i);
    }
    if (outside) continue;
    for (std::size_t i : pending) conditions.record_in_domain(pool.float_f64(53, s.coordinates[i]), domains[i]);
    kept.push_back(std::move(s));
  }
  return kept;
}

std::expected<TranscendentalInDomain, budget::BudgetError> keep_transcendental_in_domain(
    std::span<const transcendental::Solution> solutions, ExprId var, Domain d, ExprPool& pool) {
  std::vector<ExprId> subjects(solutions.size());
  std::vector<Membership> in;
  in.reserve(solutions.size());
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const std::expected<Membership, budget::BudgetError> m =
        domain_membership(solutions[i].value, d, pool, solutions[i].non_real, &subjects[i]);
    if (!m) return std::unexpected(m.error());
    in.push_back(*m);
  }
  TranscendentalInDomain out;
  SideConditions conditions;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const transcendental::Solution& v = solutions[i];
    if (in[i] == Membership::Outside) {
      if (!v.branch || !transcendental::other_solutions_may_exist(*v.branch, var, pool)) continue;
      out.outside_principal = v.value;
      return out;
    }
    if (in[i] == Membership::Undecided) conditions.record_in_domain(subjects[i], d);
    out.solutions.push_back(v);
  }
  out.side_conditions = conditions.facts();
  return out;
}

std::expected<NumericValue, budget::BudgetError> numeric_value(ExprId value, const ExprPool& pool, bool non_real) {
  if (non_real) return NumericValue{NumericValue::Kind::NonReal, 0.0};
  const std::expected<std::optional<Rational>, budget::BudgetError> q = exact_rational_value_or_stop(value, pool);
  if (!q) return std::unexpected(q.error());
  if (*q) return NumericValue{NumericValue::Kind::Real, mpq_get_d((*q)->get())};
  // Accurate enough that the double nearest the midpoint is the value's.
  auto accurate = [](const ArbBall& b) {
    if (!b.is_finite()) return false;
    const double mid = std::fabs(b.mid().to_double()), rad = b.rad().to_double();
    return std::isfinite(mid) && rad <= 0x1p-100 * std::fmax(1.0, mid);
  };
  BallMemo memo;
  const std::expected<BallEval, budget::BudgetError> be = ball_pair_eval_or_stop(memo, value, pool);
  if (!be) return std::unexpected(be.error());
  if (be->value) {
    const BallPair& z = *be->value;
    if (!contains_f64(z.im, 0.0)) return NumericValue{NumericValue::Kind::NonReal, 0.0};
    // An imaginary part within 2^-100 of 0 is taken as none: the double
    // cannot tell the value from its real part.
    if (accurate(z.re) && accurate(z.im)) return NumericValue{NumericValue::Kind::Real, z.re.mid().to_double()};
  }
  if (be->failed) return NumericValue{NumericValue::Kind::None, 0.0};
  // A real ball shows that the value is real: of a value with functions, or
  // of one whose 192-bit complex ball is too wide (a root that cancels,
  // (10^40 − √(10^80 − 4))/2). More precision narrows it; where it stays
  // too wide to fix the double (lambert_w near −1/e, whose ball is
  // coarse), the double evaluation inside it gives the value.
  NumericValue out{NumericValue::Kind::None, 0.0};
  std::optional<ArbBall> wide;
  for (uint32_t prec : {kRealBallPrec, 4 * kRealBallPrec, 16 * kRealBallPrec}) {
    BallContext ctx;
    ctx.prec = prec;
    ball::CheckedBall checked = ball::eval_expr_or_stop(ctx, value, pool);
    if (!checked) return std::unexpected(checked.error());
    std::optional<ArbBall>& b = *checked;
    if (!b || !b->is_finite()) break;
    if (accurate(*b)) {
      out = {NumericValue::Kind::Real, b->mid().to_double()};
      wide.reset();
      break;
    }
    wide = std::move(b);
  }
  if (wide) {
    const jit::BindingMap none(0);
    const auto checked = eval::eval_f64_fresh_or_stop(value, none, pool);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<double>& d = *checked;
    out = {NumericValue::Kind::Real, d && std::isfinite(*d) && wide->contains_f64(*d) ? *d : wide->mid().to_double()};
  }
  return out;
}

}  // namespace tessaryn::solver

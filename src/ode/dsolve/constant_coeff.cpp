#include "ode/dsolve/constant_coeff.h"

#include <gmp.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "flint/poly.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"
#include "ode/dsolve/shared.h"
#include "ode/dsolve/variation.h"
#include "ode/dsolve/verify.h"
#include "zero_test/zero_test.h"

namespace tessaryn::constant_coeff {

using dsolve::DsolveError;
using dsolve::Checked;
using flint::FlintPoly;

namespace {

using Candidates = std::expected<std::vector<dsolve::SolutionCandidate>, DsolveError>;

constexpr const char* kAlgebraic = "every derivative coefficient vanishes; this is an algebraic equation, not an ODE";
// Up to this order the whole family is substituted into the equation at
// once; above it the family is checked term by term.
constexpr std::size_t kWholeCheckOrder = 12;
constexpr const char* kNoParticular = "could not find a particular solution (RHS not handled / integral did not close)";

ExprId exp_call(ExprId arg, ExprPool& pool) { return pool.func("exp", {arg}); }

// exp(rho*x), or 1 when rho is proved zero.
ExprId exp_linear(Checked& ck, ExprId rho, ExprId x, ExprPool& pool) {
  if (ck.proved_zero(rho)) return pool.integer_i64(1);
  return ck.simplified(exp_call(ck.simplified(pool.mul({rho, x})), pool));
}

// x^k * e (e itself for k = 0).
ExprId times_power(Checked& ck, ExprId e, ExprId x, std::uint64_t k, ExprPool& pool) {
  if (k == 0) return e;
  return ck.simplified(pool.mul({pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k))), e}));
}

// The exact value of a numeric leaf: Integer and Rational as they are, a
// finite Float as its exact binary value.
std::optional<Rational> exact_leaf(ExprId e, const ExprPool& pool) {
  if (auto q = pool.as_rational(e)) return q;
  if (pool.kind(e) == Kind::Float) {
    std::optional<double> v = eval_const::node_to_f64(pool, e);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    Rational q;
    mpq_set_d(q.get(), *v);
    return q;
  }
  return std::nullopt;
}

ExprId rational_node(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq_owned(Rational(q)); }

// The exponential rate and the frequency of one basis function
// x^k·e^(rate·x)·{1, cos(ω·x), sin(ω·x)}; a NaN rate when it is not a number.
struct Shape {
  double rate = 0.0;
  bool trig = false;
  double omega = 0.0;
};

struct Basis {
  std::vector<ExprId> functions;
  std::vector<Shape> shapes;  // one per function
  std::string_view method;
};

// sqrt(n) for an Integer n > 0 with its square part taken out: k·sqrt(m),
// m free of the squares of small primes (k alone when n is a square).
ExprId integer_sqrt(Checked& ck, const Integer& n, ExprPool& pool) {
  Integer k(1), m = n;
  {
    Integer r;
    if (mpz_perfect_square_p(m.get())) {
      mpz_sqrt(r.get(), m.get());
      return pool.integer(r);
    }
  }
  for (unsigned long p = 2; p < 1000; ++p) {
    const unsigned long pp = p * p;
    while (mpz_divisible_ui_p(m.get(), pp)) {
      mpz_divexact_ui(m.get(), m.get(), pp);
      mpz_mul_ui(k.get(), k.get(), p);
    }
    if (mpz_perfect_square_p(m.get())) {
      Integer r;
      mpz_sqrt(r.get(), m.get());
      k *= r;
      m = Integer(1);
      break;
    }
  }
  const ExprId root = mpz_cmp_ui(m.get(), 1) == 0 ? pool.integer_i64(1)
                                                   : pool.pow(pool.integer(m), dsolve::rational_i64(1, 2, pool));
  return ck.simplified(pool.mul({pool.integer(k), root}));
}

// The homogeneous basis from the exact characteristic polynomial c_0 + ... +
// c_N λ^N (c_N != 0, N >= 1), factored over the integers.
std::expected<Basis, DsolveError> exact_basis(const std::vector<Rational>& c, ExprId x, ExprPool& pool) {
  Checked ck(pool);
  const FlintPoly fp = FlintPoly::from_integers(qgcd::to_integer_coefficients(c));
  auto factored = poly::factor_raw_or_stop(fp);
  if (!factored) return std::unexpected(DsolveError::stopped(factored.error()));
  const std::optional<poly::IntFactorization>& fac = *factored;
  if (!fac) return std::unexpected(DsolveError::unsupported("the characteristic polynomial could not be factored"));
  Basis basis;
  basis.method = "constant_coefficient";
  auto push = [&](ExprId e, double rate, bool trig, double omega) {
    basis.functions.push_back(e);
    basis.shapes.push_back({rate, trig, omega});
  };
  for (const auto& [f, m] : fac->factors) {
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    const std::int64_t deg = f.degree();
    if (deg == 1) {
      // f = c1*λ + c0: the root -c0/c1.
      Rational rho(-f.coeff(0), f.coeff(1));
      const ExprId e = exp_linear(ck, rational_node(rho, pool), x, pool);
      for (std::uint64_t k = 0; k < m; ++k) push(times_power(ck, e, x, k, pool), mpq_get_d(rho.get()), false, 0.0);
    } else if (deg == 2) {
      // f = A λ² + B λ + C irreducible over Q, so D = B² - 4AC is not a square.
      const Integer A = f.coeff(2), B = f.coeff(1), C = f.coeff(0);
      const Integer D = B * B - Integer(4) * A * C;
      const ExprId twoA = pool.integer(Integer(2) * A);
      const ExprId m_re = ck.simplified(pool.mul({pool.integer(-B), pool.pow(twoA, pool.integer_i64(-1))}));
      const double re_d = -mpz_get_d(B.get()) / (2.0 * mpz_get_d(A.get()));
      const double sq_d = std::sqrt(std::fabs(mpz_get_d(D.get()))) / std::fabs(2.0 * mpz_get_d(A.get()));
      if (D.sign() < 0) {
        // re ± i·im with im = sqrt(-D)/(2A).
        const ExprId im = ck.simplified(pool.mul({integer_sqrt(ck, -D, pool), pool.pow(twoA, pool.integer_i64(-1))}));
        const ExprId E = exp_linear(ck, m_re, x, pool);
        const ExprId t = ck.simplified(pool.mul({im, x}));
        const ExprId cs = ck.simplified(pool.mul({E, pool.func("cos", {t})}));
        const ExprId sn = ck.simplified(pool.mul({E, pool.func("sin", {t})}));
        for (std::uint64_t k = 0; k < m; ++k) {
          push(times_power(ck, cs, x, k, pool), re_d, true, sq_d);
          push(times_power(ck, sn, x, k, pool), re_d, true, sq_d);
        }
      } else {
        const ExprId s = integer_sqrt(ck, D, pool);
        const ExprId inv = pool.pow(twoA, pool.integer_i64(-1));
        const ExprId r1 = ck.simplified(pool.mul({pool.add({pool.integer(-B), s}), inv}));
        const ExprId r2 = ck.simplified(pool.mul({pool.add({pool.integer(-B), pool.mul({pool.integer_i64(-1), s})}), inv}));
        const ExprId e1 = exp_linear(ck, r1, x, pool), e2 = exp_linear(ck, r2, x, pool);
        for (std::uint64_t k = 0; k < m; ++k) push(times_power(ck, e1, x, k, pool), re_d + sq_d, false, 0.0);
        for (std::uint64_t k = 0; k < m; ++k) push(times_power(ck, e2, x, k, pool), re_d - sq_d, false, 0.0);
      }
    } else {
      return std::unexpected(
          DsolveError::unsupported("characteristic polynomial has an irreducible factor of degree ≥ 3"));
    }
  }
  if (ck.stop()) return std::unexpected(*ck.stop());
  return basis;
}

bool known_nonzero(Checked& ck, ExprId e, ExprPool& pool) {
  if (auto v = eval_const::node_to_f64(pool, e); v && (pool.kind(e) == Kind::Integer || pool.kind(e) == Kind::Rational ||
                                                       pool.kind(e) == Kind::Float))
    return *v != 0.0;
  if (pool.has_symbol(e)) return false;
  return ck.verdict(e) == zero_test::ZeroVerdict::NonZero;
}


// The sign of a symbol-free constant, proved by a ball that excludes 0;
// none otherwise. Its double value is no evidence: the expanded
// discriminant of y'' - (1 + (sqrt(2) - 1)^60) y has terms near 10^26 that
// cancel to 4, and rounding leaves either sign.
std::expected<std::optional<int>, DsolveError> constant_sign(ExprId e, ExprPool& pool) {
  if (pool.has_symbol(e)) return std::nullopt;
  return verify::ball_sign(e, pool);
}

// Closed forms for symbolic coefficients (after the leading zeros are
// dropped; a.size() >= 2), the stops of the simplifications and zero tests
// kept in ck.
std::expected<Basis, DsolveError> symbolic_basis_in(Checked& ck, const std::vector<ExprId>& a, ExprId x,
                                                    dsolve::DsolveContext& ctx, ExprPool& pool) {
  const std::size_t N = a.size() - 1;
  if (auto required = dsolve::require_nonzero(a[N], ctx, pool); !required) return std::unexpected(required.error());
  std::size_t mu = 0;
  while (mu < N && ck.proved_zero(a[mu])) ++mu;
  Basis out;
  out.method = "constant_coefficient_symbolic";
  for (std::size_t k = 0; k < mu; ++k)
    out.functions.push_back(k == 0 ? pool.integer_i64(1)
                                   : ck.simplified(pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)))));
  const std::size_t d = N - mu;
  const ExprId m1 = pool.integer_i64(-1);
  if (d == 0) return out;
  if (d == 1) {
    const ExprId rho = ck.quotient(pool.mul({m1, a[mu]}), a[mu + 1]);
    out.functions.push_back(exp_linear(ck, rho, x, pool));
    return out;
  }
  if (d >= 3)
    return std::unexpected(DsolveError::unsupported(fmt::format(
        "characteristic polynomial has symbolic coefficients and degree {} after factoring out λ^{}; no closed-form "
        "roots exist beyond degree 2 for arbitrary symbolic coefficients, and this solver will not return an "
        "unverifiable root form",
        d, mu)));
  const ExprId A = a[mu + 2], B = a[mu + 1], C = a[mu];
  const ExprId twoA = ck.simplified(pool.mul({pool.integer_i64(2), A}));
  const ExprId D = ck.normal_form(
      pool.add({pool.pow(B, pool.integer_i64(2)), pool.mul({pool.integer_i64(-4), A, C})}));
  const ExprId negD = ck.simplified(pool.mul({m1, D}));
  const ExprId m = ck.quotient(pool.mul({m1, B}), twoA);
  if (ck.proved_zero(D)) {
    const ExprId E = exp_linear(ck, m, x, pool);
    out.functions.push_back(E);
    out.functions.push_back(ck.simplified(pool.mul({x, E})));
    out.method = "constant_coefficient_symbolic_repeated_root";
    return out;
  }
  bool oscillatory = false, nonzero = false;
  const Kind dk = pool.kind(D);
  std::optional<double> dv = eval_const::node_to_f64(pool, D);
  if ((dk == Kind::Integer || dk == Kind::Rational || dk == Kind::Float) && dv && *dv != 0.0) {
    oscillatory = *dv < 0;
    nonzero = true;
  } else if (auto sign = constant_sign(D, pool); !sign) {
    return std::unexpected(std::move(sign.error()));
  } else if (*sign) {
    // A discriminant without symbols ((2^(1/2))^2 - 4, say) has the sign
    // its ball proves.
    oscillatory = **sign < 0;
    nonzero = true;
  } else {
    switch (ck.assumption_verdict(ctx.assumptions, D)) {
      case dsolve::AssumptionVerdict::Negative: oscillatory = true; break;
      case dsolve::AssumptionVerdict::Positive:
      case dsolve::AssumptionVerdict::NonZero: nonzero = true; break;
      case dsolve::AssumptionVerdict::Unknown: nonzero = known_nonzero(ck, D, pool); break;
    }
  }
  const ExprId E = exp_linear(ck, m, x, pool);
  if (oscillatory) {
    const ExprId w = ck.quotient(pool.func("sqrt", {negD}), twoA);
    const ExprId t = ck.simplified(pool.mul({w, x}));
    out.functions.push_back(ck.simplified(pool.mul({E, pool.func("cos", {t})})));
    out.functions.push_back(ck.simplified(pool.mul({E, pool.func("sin", {t})})));
    out.method = "constant_coefficient_symbolic_oscillatory";
    return out;
  }
  const ExprId s = ck.simplified(pool.pow(D, dsolve::rational_i64(1, 2, pool)));
  const ExprId r1 = ck.quotient(pool.add({pool.mul({m1, B}), s}), twoA);
  const ExprId r2 = ck.quotient(pool.add({pool.mul({m1, B}), pool.mul({m1, s})}), twoA);
  out.functions.push_back(exp_linear(ck, r1, x, pool));
  out.functions.push_back(exp_linear(ck, r2, x, pool));
  out.method = "constant_coefficient_symbolic_distinct_roots";
  if (!nonzero) {
    AssumptionFact fact = AssumptionFact::non_zero(D);
    if (!dsolve::list_contains(ctx.side_conditions, fact)) ctx.side_conditions.push_back(fact);
    const std::string Dt = to_plain_string(pool, D), mt = to_plain_string(pool, m), xt = to_plain_string(pool, x);
    dsolve::push_note(ctx, fmt::format("the two exponentials coincide where the characteristic discriminant {} vanishes; "
                                       "there the general solution is C1·e^({}·{}) + C2·{}·e^({}·{}), which this "
                                       "two-parameter family does not span",
                                       Dt, mt, xt, xt, mt, xt));
  }
  return out;
}

// symbolic_basis_in, or the first stop it met.
std::expected<Basis, DsolveError> symbolic_basis(const std::vector<ExprId>& a, ExprId x, dsolve::DsolveContext& ctx,
                                                 ExprPool& pool) {
  Checked ck(pool);
  auto basis = symbolic_basis_in(ck, a, x, ctx, pool);
  if (ck.stop()) return std::unexpected(*ck.stop());
  return basis;
}

// --- undetermined coefficients ---------------------------------------------

// The constant slope k of e = k*x, k any expression without symbols that has
// a double value; a stop of the derivative is kept in ck.
std::optional<double> constant_slope(Checked& ck, ExprId e, ExprId x, ExprPool& pool) {
  if (ck.stop()) return std::nullopt;
  auto d = partial_coefficient(e, x, pool);
  if (!d && d.error().is_stopped()) ck.note(d.error());
  if (!d || pool.has_symbol(*d)) return std::nullopt;
  if (!ck.is_zero(ck.sub(e, ck.simplified(pool.mul({*d, x}))))) return std::nullopt;
  std::optional<double> v = eval_const::node_to_f64(pool, *d);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool is_call(ExprId e, const char* name, const ExprPool& pool) {
  if (pool.kind(e) != Kind::Func) return false;
  return pool.node(e).name() == name && pool.children(e).size() == 1;
}

// The exponential rate and oscillation of a basis function.
Shape basis_shape(Checked& ck, ExprId b, ExprId x, ExprPool& pool) {
  Shape s;
  for (ExprId f : dsolve::factors_of(b, pool)) {
    if (is_call(f, "exp", pool)) {
      if (auto k = constant_slope(ck, pool.children(f)[0], x, pool))
        s.rate += *k;
      else
        s.rate = std::nan("");
    } else if (is_call(f, "cos", pool) || is_call(f, "sin", pool)) {
      if (auto k = constant_slope(ck, pool.children(f)[0], x, pool)) {
        s.trig = true;
        s.omega = std::fabs(*k);
      }
    }
  }
  return s;
}

// Whether a Float node occurs in e; kStopped when the budget stops the
// search.
walk::SearchOutcome contains_float(ExprId e, const ExprPool& pool) {
  // Through the operands of sums, products, powers, functions and O().
  return walk::find_node(
      e, pool, [](ExprId, const ExprData& n) { return n.kind() == Kind::Float; },
      walk::OperandChildren{});
}

// A particular solution by undetermined coefficients, or none when the right
// side has another shape or the fit fails. Errors are derivative failures
// and budget stops.
std::expected<std::optional<ExprId>, DsolveError> undetermined_in(Checked& ck, const std::vector<ExprId>& a, ExprId r,
                                                                  const std::vector<Shape>& shapes, ExprId x,
                                                                  ExprPool& pool) {
  using Out = std::optional<ExprId>;
  Shape rs;
  std::uint64_t delta = 0;
  if (auto deg = degree_in(r, x, pool); deg && pool.kind(r) == Kind::Add) {
    delta = *deg;
  } else {
    std::vector<ExprId> poly_part;
    for (ExprId f : dsolve::factors_of(r, pool)) {
      if (is_call(f, "exp", pool)) {
        auto k = constant_slope(ck, pool.children(f)[0], x, pool);
        if (!k) return Out{};
        rs.rate += *k;
      } else if (is_call(f, "cos", pool) || is_call(f, "sin", pool)) {
        auto k = constant_slope(ck, pool.children(f)[0], x, pool);
        if (!k) return Out{};
        rs.trig = true;
        rs.omega = std::fabs(*k);
      } else {
        if (walk::depends_on(f, x, pool) && !degree_in(f, x, pool)) return Out{};
        poly_part.push_back(f);
      }
    }
    auto pd = degree_in(ck.simplified(pool.mul(poly_part)), x, pool);
    if (!pd) return Out{};
    delta = *pd;
  }
  if (delta > 32) return Out{};
  std::uint64_t s = 0;
  for (const Shape& bs : shapes) {
    if (!(std::fabs(bs.rate - rs.rate) < 1e-7)) continue;
    if (std::fabs(bs.rate - rs.rate) >= 1e-7) continue;
    if ((!bs.trig && !rs.trig) || (bs.trig && rs.trig && std::fabs(bs.omega - rs.omega) < 1e-7)) ++s;
  }
  if (rs.trig) s /= 2;
  const ExprId E = rs.rate == 0.0 ? pool.integer_i64(1)
                                  : ck.simplified(exp_call(ck.simplified(pool.mul({exact_number(rs.rate, pool), x})), pool));
  const ExprId wx = ck.simplified(pool.mul({exact_number(rs.omega, pool), x}));
  std::vector<ExprId> trials;
  for (std::uint64_t j = 0; j <= delta; ++j) {
    const std::uint64_t p = j + s;
    const ExprId X = p == 0 ? pool.integer_i64(1) : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(p)));
    if (rs.trig) {
      trials.push_back(ck.simplified(pool.mul({X, pool.func("cos", {wx}), E})));
      trials.push_back(ck.simplified(pool.mul({X, pool.func("sin", {wx}), E})));
    } else {
      trials.push_back(ck.simplified(pool.mul({X, E})));
    }
  }
  std::vector<ExprId> images;
  for (ExprId phi : trials) {
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (auto st = dsolve::poll_stop()) return std::unexpected(*st);
    std::vector<ExprId> terms;
    ExprId der = phi;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (k > 0) {
        auto d = partial_coefficient(der, x, pool);
        if (!d) return std::unexpected(d.error());
        der = ck.simplified(*d);
      }
      terms.push_back(pool.mul({a[k], der}));
    }
    images.push_back(ck.simplified(pool.add(std::move(terms))));
  }
  const std::size_t n = trials.size();
  std::vector<std::vector<double>> M(n, std::vector<double>(n));
  std::vector<double> rhs(n);
  // The values by the checked evaluator; a stop is answered (the one noted
  // first, if any).
  using Value = std::expected<std::optional<double>, DsolveError>;
  auto value = [&](ExprId e, const verify::RealBinding& bind) -> Value {
    jit::MemoTable memo;
    auto v = jit::eval_f64_or_stop(e, bind, pool, memo);
    if (v) return *v;
    return std::unexpected(ck.stop() ? *ck.stop() : DsolveError::stopped(v.error()));
  };
  for (std::size_t i = 0; i < n; ++i) {
    verify::RealBinding bind;
    bind.insert_or_assign(x, 0.37 + 0.53 * static_cast<double>(i));
    for (std::size_t j = 0; j < n; ++j) {
      const Value v = value(images[j], bind);
      if (!v) return std::unexpected(v.error());
      if (!*v || !std::isfinite(**v)) return Out{};
      M[i][j] = **v;
    }
    const Value v = value(r, bind);
    if (!v) return std::unexpected(v.error());
    if (!*v || !std::isfinite(**v)) return Out{};
    rhs[i] = **v;
  }
  auto c = solve_dense(std::move(M), std::move(rhs));
  if (!c) return Out{};
  std::vector<ExprId> sum, image;
  for (std::size_t j = 0; j < n; ++j) {
    const ExprId cj = exact_number((*c)[j], pool);
    sum.push_back(pool.mul({cj, trials[j]}));
    image.push_back(pool.mul({cj, images[j]}));
  }
  // The coefficients were recovered from doubles (an integer or a small
  // fraction within 1e-9, a continued-fraction convergent, a Float): for an
  // equation written with exact numbers the fitted function is kept only
  // when it solves the equation exactly. A fraction within 1e-9 is not
  // proof: a forcing x^2/10^30 fits coefficients of 10^-31, which round to
  // 0, and x^2 + 10^-11 fits -1/8 + 2.5·10^-12, which rounds to -1/8; and
  // irrational coefficients (1/√2) would leave as a rational right to 1e-11.
  // An equation with Float coefficients has an approximate answer anyway.
  walk::SearchOutcome float_input = contains_float(r, pool);
  for (std::size_t j = 0; j < a.size() && float_input == walk::Search::kAbsent; ++j)
    float_input = contains_float(a[j], pool);
  if (const budget::BudgetError* stop = float_input.stop()) return std::unexpected(DsolveError::stopped(*stop));
  if (float_input == walk::Search::kAbsent) {
    image.push_back(pool.mul({pool.integer_i64(-1), r}));
    if (!ck.is_zero(ck.simplified(pool.add(std::move(image))))) return Out{};
  }
  return Out{ck.simplified(pool.add(std::move(sum)))};
}

// undetermined_in, or the first stop it met.
std::expected<std::optional<ExprId>, DsolveError> undetermined(const std::vector<ExprId>& a, ExprId r,
                                                               const std::vector<Shape>& shapes, ExprId x,
                                                               ExprPool& pool) {
  Checked ck(pool);
  auto particular = undetermined_in(ck, a, r, shapes, x, pool);
  if (ck.stop()) return std::unexpected(*ck.stop());
  return particular;
}

}  // namespace

std::optional<std::uint64_t> degree_in(ExprId e, ExprId v, const ExprPool& pool) {
  if (e == v) return 1;
  if (!walk::depends_on(e, v, pool)) return 0;
  const Kind k = pool.kind(e);
  if (k == Kind::Pow) {
    auto ch = pool.children(e);
    if (ch[0] != v || pool.kind(ch[1]) != Kind::Integer) return std::nullopt;
    const Integer& n = pool.node(ch[1]).integer();
    if (n.sign() < 0 || !n.fits_i64()) return std::nullopt;
    return static_cast<std::uint64_t>(n.to_i64());
  }
  if (k == Kind::Add || k == Kind::Mul) {
    std::uint64_t acc = 0;
    for (ExprId c : pool.children(e)) {
      auto d = degree_in(c, v, pool);
      if (!d) return std::nullopt;
      acc = k == Kind::Add ? std::max(acc, *d) : acc + *d;
    }
    return acc;
  }
  return std::nullopt;
}

ExprId exact_number(double v, ExprPool& pool) {
  if (std::isfinite(v) && v == std::round(v) && std::fabs(v) < 9e15) return pool.integer_i64(static_cast<std::int64_t>(v));
  if (std::isfinite(v) && std::fabs(v) < 1e12) {
    for (std::int64_t q = 2; q <= 12; ++q) {
      const double qv = static_cast<double>(q) * v;
      // Never 0: a non-integral v is not zero, however small (a fitted
      // 3·10^-11 is no rounding error of 0).
      const double nq = std::round(qv);
      if (nq != 0.0 && std::fabs(qv - nq) < 1e-9) return dsolve::rational_i64(static_cast<std::int64_t>(nq), q, pool);
    }
    // A fitted coefficient is often a fraction with a larger denominator
    // (7/144): the continued-fraction convergent with denominator below 10^6
    // that agrees to 1e-10 relative, if there is one (relative to v itself:
    // -1.5·10^-6 is not -1/666666).
    std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double rest = v;
    for (int step = 0; step < 40; ++step) {
      const double ai = std::floor(rest);
      if (std::fabs(ai) > 1e12) break;
      const std::int64_t a = static_cast<std::int64_t>(ai);
      const std::int64_t h2 = a * h1 + h0, k2 = a * k1 + k0;
      if (k2 > 1000000) break;
      h0 = h1, h1 = h2, k0 = k1, k1 = k2;
      if (h1 != 0 && std::fabs(static_cast<double>(h1) / static_cast<double>(k1) - v) <= 1e-10 * std::fabs(v))
        return dsolve::rational_i64(h1, k1, pool);
      const double frac = rest - ai;
      if (frac == 0.0) break;
      rest = 1.0 / frac;
    }
  }
  return pool.float_f64(53, v);
}

std::optional<std::vector<double>> solve_dense(std::vector<std::vector<double>> M, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t piv = i;
    for (std::size_t j = i + 1; j < n; ++j)
      if (std::fabs(M[j][i]) > std::fabs(M[piv][i])) piv = j;
    if (std::fabs(M[piv][i]) < 1e-12) return std::nullopt;
    std::swap(M[i], M[piv]);
    std::swap(b[i], b[piv]);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double f = M[j][i] / M[i][i];
      for (std::size_t k = i; k < n; ++k) M[j][k] -= f * M[i][k];
      b[j] -= f * b[i];
    }
  }
  std::vector<double> c(n);
  for (std::size_t i = 0; i < n; ++i) c[i] = b[i] / M[i][i];
  return c;
}

std::expected<std::vector<ExprId>, DsolveError> symbolic_fundamental_set(const std::vector<ExprId>& a_in, ExprId v,
                                                                          dsolve::DsolveContext& ctx, ExprPool& pool) {
  Checked ck(pool);
  std::vector<ExprId> a;
  for (ExprId c : a_in) a.push_back(ck.simplified(c));
  while (a.size() > 1 && ck.proved_zero(a.back())) a.pop_back();
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (a.size() == 1) return std::unexpected(DsolveError::unsupported(kAlgebraic));
  auto b = symbolic_basis(a, v, ctx, pool);
  if (!b) return std::unexpected(b.error());
  return std::move(b->functions);
}

namespace {

// solve, the stops of its simplifications and zero tests kept in ck.
Candidates solve_in(Checked& ck, const dsolve::DsolveRequest& rq, const std::vector<ExprId>& a_in, ExprId r,
                    dsolve::DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = rq.x;
  std::vector<ExprId> a;
  for (ExprId c : a_in) a.push_back(ck.simplified(c));
  const std::size_t order = rq.derivs.size();

  // Exact numeric coefficients: every one a number leaf.
  std::vector<Rational> exact;
  bool numeric = true;
  for (ExprId c : a) {
    auto q = exact_leaf(c, pool);
    if (!q) {
      numeric = false;
      break;
    }
    exact.push_back(std::move(*q));
  }
  Basis basis;
  if (numeric) {
    while (exact.size() > 1 && mpq_sgn(exact.back().get()) == 0) exact.pop_back();
    if (exact.size() == 1) return std::unexpected(DsolveError::unsupported(kAlgebraic));
    auto b = exact_basis(exact, x, pool);
    if (!b) return std::unexpected(b.error());
    basis = std::move(*b);
  } else {
    while (a.size() > 1 && ck.proved_zero(a.back())) a.pop_back();
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (a.size() == 1) return std::unexpected(DsolveError::unsupported(kAlgebraic));
    auto b = symbolic_basis(a, x, ctx, pool);
    if (!b) return std::unexpected(b.error());
    basis = std::move(*b);
    for (ExprId f : basis.functions) basis.shapes.push_back(basis_shape(ck, f, x, pool));
  }
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
  // The basis must span the solution space: as many functions as the order.
  if (basis.functions.size() != order)
    return std::unexpected(DsolveError::unsupported(fmt::format(
        "the characteristic polynomial gives {} basis functions for an equation of order {}; the leading "
        "coefficients vanish",
        basis.functions.size(), order)));

  std::vector<ExprId> constants, terms;
  for (ExprId b : basis.functions) {
    const ExprId C = ctx.constant_supply.fresh(pool);
    constants.push_back(C);
    terms.push_back(pool.mul({C, b}));
  }
  ExprId y = ck.simplified(pool.add(std::move(terms)));
  std::optional<ExprId> particular;
  const bool homogeneous_equation = ck.is_zero(r);
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (!homogeneous_equation) {
    auto yp = undetermined(a_in, r, basis.shapes, x, pool);
    if (!yp) return std::unexpected(yp.error());
    if (!*yp) {
      // Variation of parameters needs a full fundamental set (it always is
      // one here: a shorter basis was refused above).
      const ExprId g = ck.quotient(r, a_in[order]);
      if (ck.stop()) return std::unexpected(*ck.stop());
      auto vp = variation::particular_solution(basis.functions, g, x, pool);
      if (!vp) return std::unexpected(vp.error());
      if (!*vp) return std::unexpected(DsolveError::unsupported(kNoParticular));
      *yp = *vp;
    }
    particular = **yp;
    y = ck.simplified(pool.add({y, **yp}));
  }
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (order <= kWholeCheckOrder) {
    if (auto v = verify::check_explicit(rq, y, constants, pool); !v) return std::unexpected(v.error());
  } else {
    // The equation is linear: y = Σ C_i·b_i + y_p solves it for every C
    // exactly when each b_i solves the homogeneous equation and y_p the
    // equation itself. Checked term by term, the residuals stay the size of
    // one basis function's derivatives instead of all of them at once.
    dsolve::DsolveRequest homogeneous = rq;
    std::vector<ExprId> lhs;
    for (std::size_t k = 0; k <= order; ++k)
      lhs.push_back(pool.mul({a_in[k], k == 0 ? rq.y : rq.derivs[k - 1]}));
    homogeneous.equation = ck.simplified(pool.add(std::move(lhs)));
    if (ck.stop()) return std::unexpected(*ck.stop());
    for (ExprId b : basis.functions) {
      if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
      if (auto v = verify::check_explicit(homogeneous, b, {}, pool); !v) return std::unexpected(v.error());
    }
    if (particular)
      if (auto v = verify::check_explicit(rq, *particular, {}, pool); !v) return std::unexpected(v.error());
  }
  dsolve::SolutionCandidate cand;
  cand.constants = std::move(constants);
  cand.form = dsolve::SolutionForm::Explicit;
  cand.expression = y;
  cand.method = basis.method;
  return std::vector<dsolve::SolutionCandidate>{std::move(cand)};
}

}  // namespace

Candidates solve(const dsolve::DsolveRequest& rq, const std::vector<ExprId>& a_in, ExprId r,
                 dsolve::DsolveContext& ctx, ExprPool& pool) {
  Checked ck(pool);
  auto solved = solve_in(ck, rq, a_in, r, ctx, pool);
  if (ck.stop()) return std::unexpected(*ck.stop());
  return solved;
}

}  // namespace tessaryn::constant_coeff

#include "calculus/series.h"

#include <cmath>

#include <gmp.h>

#include "calculus/asymptotic.h"
#include "calculus/exact_sign.h"
#include "calculus/series_engine.h"
#include "calculus/tps.h"
#include "diff/diff.h"
#include "error_catalog/error_catalog.h"
#include "flint/poly.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "poly/multipoly.h"
#include "poly/rational_function.h"
#include "poly/unipoly.h"
#include "eval/tree_f64.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"

namespace tessaryn::series {

namespace {

thread_local SeriesRefusal t_refusal;
thread_local bool t_recording = false;
thread_local NodeCap t_cap;

bool is_literal_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().is_zero();
  if (n.kind() == Kind::Rational) return n.rational().is_zero();
  return false;
}

// The ring of expressions: coefficients are simplified expressions free of
// the series variable; zero is the literal 0, or a constant expression the
// zero test proves zero (sin(pi) and its kin). A constant the zero test
// leaves undecided is kept as a term (its value is right either way) but is
// never inverted; a small constant (10^-15) is not zero.
struct ExprRing {
  using C = ExprId;
  static constexpr bool kSymbolic = true;
  ExprPool& pool;
  ExprId sigma;  // the variable of Taylor coefficients of other heads
  bool positive = false;  // the series variable is known to be positive
  // The first budget stop met by a simplification or an exact decision of
  // the ring, which answer bare values: the conversion's stop, taken by
  // symbolic() once the expansion returns.
  mutable std::optional<budget::BudgetError> stop;
  void note_stop(const budget::BudgetError& e) const {
    if (!stop) stop = e;
  }
  // Proved positive: a constant by exact arithmetic or balls, anything else
  // by the declared domains and the assumptions in force.
  bool positive_number(C c) const {
    if (exact_sign::is_constant(c, pool)) {
      auto s = exact_sign::constant_sign_or_stop(c, pool);
      if (!s) {
        note_stop(s.error());
        return false;
      }
      return *s && **s > 0;
    }
    return assumptions::known_sign(c, pool, 0) == kSignPositive;
  }
  // constant_verdict, noting its stop (Undecided then: the expansion goes
  // on to its next poll and answers the stop).
  zero_test::ZeroVerdict verdict(C c) const {
    auto v = exact_sign::constant_verdict_or_stop(c, pool);
    if (!v) {
      note_stop(v.error());
      return zero_test::ZeroVerdict::Undecided;
    }
    return *v;
  }

  C zero() const { return pool.integer_i32(0); }
  C pi() const { return pool.pi(); }
  C one() const { return pool.integer_i32(1); }
  C from_rational(const Rational& q) const {
    if (q.is_integer()) return pool.integer(q.num());
    return pool.rational_from_parts(q.num(), q.den());
  }
  C add(C a, C b) const {
    if (is_literal_zero(a, pool)) return b;
    if (is_literal_zero(b, pool)) return a;
    return pool.add({a, b});
  }
  C mul(C a, C b) const {
    if (is_literal_zero(a, pool) || is_literal_zero(b, pool)) return zero();
    if (pool.is_integer_one(a)) return b;
    if (pool.is_integer_one(b)) return a;
    return pool.mul({a, b});
  }
  C norm(C a) const {
    const Kind k = pool.kind(a);
    if (k == Kind::Integer || k == Kind::Rational || k == Kind::Symbol) return a;
    auto r = rules::simplified_or_stop(a, pool);
    if (!r) {
      note_stop(r.error());
      return a;
    }
    return *r;
  }
  bool is_zero(C a) const {
    if (is_literal_zero(a, pool)) return true;
    const Kind k = pool.kind(a);
    if (k == Kind::Integer || k == Kind::Rational || k == Kind::Symbol) return false;
    return verdict(a) == zero_test::ZeroVerdict::Zero;
  }
  std::optional<C> inverse(C a) const {
    if (is_zero(a)) return std::nullopt;
    if (exact_sign::is_constant(a, pool) && verdict(a) != zero_test::ZeroVerdict::NonZero)
      return std::nullopt;
    return norm(pool.pow(a, pool.integer_i32(-1)));
  }
  // Ends the conversion past the node cap (no series) or on the budget's
  // refusal (the stop).
  std::optional<detail::Fail> poll(uint64_t steps = 1) const {
    if (t_cap.active && pool.len() > t_cap.max) return detail::Fail{};
    if (auto s = budget::poll(steps); !s) return detail::Fail{false, s.error()};
    return std::nullopt;
  }
  std::optional<C> constant_of(ExprId e) const { return norm(e); }
  std::expected<C, detail::Fail> root_constant(C c0, const Rational& q) const {
    return norm(pool.pow(c0, from_rational(q)));
  }
  std::optional<C> exponent_of(ExprId e) const { return norm(e); }
  C pow_constant(C c0, C alpha) const { return norm(pool.pow(c0, alpha)); }
  C func_constant(std::string_view name, C c0) const { return norm(pool.func(name, {c0})); }
  // f^(k)(c0)/k! for k < n, by differentiation in sigma (at 0, for the
  // heads of maclaurin, their known coefficients).
  // A singular coefficient or a failed derivative is no series; a stop of
  // the search for singular subterms is the conversion's stop.
  std::expected<std::vector<C>, detail::Fail> taylor_at(std::string_view name, C c0, int64_t n) const {
    if (is_literal_zero(c0, pool) && has_maclaurin(name)) return maclaurin(name, n);
    std::vector<C> out;
    ExprId g = pool.func(name, {sigma});
    Rational fact(1, 1);
    for (int64_t k = 0; k < n; ++k) {
      if (auto f = poll()) return std::unexpected(std::move(*f));
      if (k > 0) fact = fact * Rational(k, 1);
      const std::expected<ExprId, budget::BudgetError> simplified =
          rules::simplified_or_stop(pool.substitute(g, SubstMap{{sigma, c0}}), pool);
      if (!simplified) return std::unexpected(detail::Fail{false, simplified.error()});
      const ExprId at = *simplified;
      const walk::SearchOutcome singular = has_singular_subterm_pub(at);
      if (singular == walk::Search::kStopped) return std::unexpected(detail::Fail{false, *singular.stop()});
      if (singular == walk::Search::kFound) return std::unexpected(detail::Fail{});
      out.push_back(norm(pool.mul({at, from_rational(Rational(1, 1) / fact)})));
      if (k + 1 < n) {
        auto d = diff_impl::diff(g, sigma, pool);
        if (!d) {
          if (const budget::BudgetError* stop = d.error().budget_refusal())
            return std::unexpected(detail::Fail{false, *stop});
          return std::unexpected(detail::Fail{});
        }
        g = d->value;
      }
    }
    return out;
  }
  walk::SearchOutcome has_singular_subterm_pub(ExprId e) const;

  // The first n Maclaurin coefficients of the heads that are analytic at 0
  // but whose derivatives there are removable singularities, which the
  // differentiation road reads as indeterminate (Si' = sin σ/σ,
  // J1' = J0 − J1/σ, Li2' = −log(1 − σ)/σ, W' = W/(σ(1 + W))):
  //   Si:  (−1)^m/((2m+1)·(2m+1)!) at 2m+1      Shi: 1/((2m+1)·(2m+1)!) at 2m+1
  //   J0:  (−1)^m/(4^m·m!²) at 2m               J1:  (−1)^m/(2^(2m+1)·m!·(m+1)!) at 2m+1
  //   Li2: 1/k² at k ≥ 1                        W:   (−k)^(k−1)/k! at k ≥ 1
  static bool has_maclaurin(std::string_view name) {
    return name == "Si" || name == "Shi" || name == "bessel_j0" || name == "bessel_j1" || name == "dilog" ||
           name == "lambert_w";
  }
  std::expected<std::vector<C>, detail::Fail> maclaurin(std::string_view name, int64_t n) const {
    const bool si = name == "Si", shi = name == "Shi", j0 = name == "bessel_j0", j1 = name == "bessel_j1";
    const bool li2 = name == "dilog", w = name == "lambert_w";
    std::vector<C> out;
    out.reserve(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
    Integer fact(1);  // k!
    for (int64_t k = 0; k < n; ++k) {
      if (k > 0) mpz_mul_ui(fact.get(), fact.get(), static_cast<unsigned long>(k));
      if ((k & 15) == 15)
        if (auto f = poll(16)) return std::unexpected(std::move(*f));
      Rational c(0, 1);
      const unsigned long uk = static_cast<unsigned long>(k);
      if ((si || shi) && k % 2 == 1) {
        c = Rational(Integer((shi || (k / 2) % 2 == 0) ? 1 : -1), fact * Integer(static_cast<long>(k)));
      } else if ((j0 && k % 2 == 0) || (j1 && k % 2 == 1)) {
        // m!·(k − m)! with m = ⌊k/2⌋, times 2^k.
        const int64_t m = k / 2;
        Integer mf(1), kmf(1);
        mpz_fac_ui(mf.get(), static_cast<unsigned long>(m));
        mpz_fac_ui(kmf.get(), static_cast<unsigned long>(k - m));
        Integer den = mf * kmf;
        mpz_mul_2exp(den.get(), den.get(), uk);
        c = Rational(Integer(m % 2 == 0 ? 1 : -1), den);
      } else if (li2 && k >= 1) {
        c = Rational(Integer(1), Integer(static_cast<long>(k)) * Integer(static_cast<long>(k)));
      } else if (w && k >= 1) {
        Integer num;
        mpz_ui_pow_ui(num.get(), uk, uk - 1);
        if (k % 2 == 0) mpz_neg(num.get(), num.get());
        c = Rational(num, fact);
      }
      out.push_back(from_rational(c));
    }
    return out;
  }
};

std::expected<bool, budget::BudgetError> vanishes_numerically(ExprId b, const ExprPool& pool) {
  if (is_literal_zero(b, pool)) return true;
  // Proved zero by an exact ball 0, not zero by underflow (exp(-1000) is
  // no zero).
  return exact_sign::is_exact_zero_ball_or_stop(b, pool);
}

// 0 to a negative power or log of something vanishing, anywhere in e:
// kFound, kAbsent, or kStopped when the budget stops the search or a ball
// evaluation in it.
walk::SearchOutcome has_singular_subterm(ExprId e, const ExprPool& pool) {
  // The first stop of a ball evaluation ends the search as its stop.
  std::optional<budget::BudgetError> stop;
  const auto vanishes = [&](ExprId b) {
    std::expected<bool, budget::BudgetError> v = vanishes_numerically(b, pool);
    if (!v) {
      stop = std::move(v.error());
      return true;
    }
    return *v;
  };
  const auto singular = [&](ExprId, const ExprData& n) {
    if (n.kind() == Kind::Func) return n.name() == "log" && n.args().size() == 1 && vanishes(n.args()[0]);
    if (n.kind() != Kind::Pow) return false;
    const ExprData& x = pool.node(n.exp());
    bool negative = false;
    if (x.kind() == Kind::Integer) negative = x.integer().sign() < 0;
    else if (x.kind() == Kind::Rational) negative = x.rational().sign() < 0;
    else if (x.kind() == Kind::Float) negative = x.flt().to_double() < 0;
    return negative && vanishes(n.base());
  };
  const walk::SearchOutcome found = walk::find_node(e, pool, singular, walk::ArithmeticChildren{});
  if (stop) return walk::SearchOutcome(std::move(*stop));
  return found;
}

walk::SearchOutcome ExprRing::has_singular_subterm_pub(ExprId e) const { return has_singular_subterm(e, pool); }

// A node with a double value that is not finite and no finite ball value
// (exp(1000) overflows the double but is a number); below a node without a
// value (a symbol in it), its operands. Each shared node once, its value
// from one memo table.
walk::SearchOutcome has_nonfinite_value(ExprId e, const ExprPool& pool) {
  jit::MemoTable memo;
  const jit::BindingMap none;
  // The first stop of an evaluation ends the search as its stop.
  std::optional<budget::BudgetError> stop;
  const auto value = [&](ExprId id) -> std::optional<double> {
    auto v = jit::eval_f64_or_stop(id, none, pool, memo);
    if (!v) {
      if (!stop) stop = std::move(v.error());
      return std::nullopt;
    }
    return *v;
  };
  const walk::SearchOutcome found = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData&) {
        const auto v = value(id);
        if (stop) return true;
        if (!v || std::isfinite(*v)) return false;
        std::expected<bool, budget::BudgetError> finite = exact_sign::has_finite_ball_or_stop(id, pool);
        if (!finite) {
          stop = std::move(finite.error());
          return true;
        }
        return !*finite;
      },
      [&](ExprId id, const ExprData& n) -> std::span<const ExprId> {
        if (n.kind() != Kind::Add && n.kind() != Kind::Mul && n.kind() != Kind::Func && n.kind() != Kind::Pow) return {};
        if (value(id) || stop) return {};
        return n.ids();
      });
  if (stop) return walk::SearchOutcome(std::move(*stop));
  return found;
}

// The work ceiling (the node cap) that cut an expansion short; a budget
// stop is the expansion's error, never a recorded refusal.
void record_stop(uint32_t requested, uint32_t reached) {
  if (!t_recording) return;
  SeriesRefusal r;
  r.kind = -1;
  r.requested = requested;
  r.reached = reached;
  t_refusal = r;
}

// Taylor coefficients by repeated differentiation (valuation 0).
std::expected<std::vector<ExprId>, SeriesError> taylor_by_derivatives(ExprId a, ExprId t, uint32_t n,
                                                                      ExprPool& pool) {
  std::vector<ExprId> out;
  const SubstMap at_zero{{t, pool.integer_i32(0)}};
  Rational fact(1, 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) {
      // The node cap cuts the list short; a budget stop is the expansion's
      // stop.
      if (t_cap.active && pool.len() > t_cap.max) {
        record_stop(n, i);
        return out;
      }
      if (auto stop = budget::poll(1); !stop) return std::unexpected(SeriesError::stopped(stop.error()));
    }
    if (i > 0) fact = fact * Rational(static_cast<long>(i), 1);
    ExprId c = pool.substitute(a, at_zero);
    const walk::SearchOutcome singular = has_singular_subterm(c, pool);
    if (const budget::BudgetError* stop = singular.stop()) return std::unexpected(SeriesError::stopped(*stop));
    if (singular == walk::Search::kFound) {
      out.push_back(c);
    } else {
      const ExprId inv = pool.rational_from_parts(Integer(1), fact.num());
      auto value = rules::simplified_or_stop(c, pool);
      if (value) value = rules::simplified_or_stop(pool.mul({*value, inv}), pool);
      if (!value) return std::unexpected(SeriesError::stopped(value.error()));
      out.push_back(*value);
    }
    if (i + 1 < n) {
      auto d = diff_impl::diff(a, t, pool);
      if (!d) {
        if (const budget::BudgetError* stop = d.error().budget_refusal())
          return std::unexpected(SeriesError::stopped(*stop));
        return std::unexpected(SeriesError::diff(d.error()));
      }
      a = d->value;
    }
  }
  return out;
}

// The expansion in the ring of expressions; its error is "no series" or the
// budget's stop. The ring's simplification and exact decisions answer bare
// values and note their stop in the ring, which is the stop too: it came
// before any stop the expansion returns, which ends the expansion.
std::expected<SeriesExpansion, detail::Fail> symbolic(ExprId N, ExprId t, uint32_t order, ExprPool& pool,
                                                      bool positive = false) {
  ExprRing ring{pool, pool.symbol("__sxc", Domain::Real), positive};
  auto r = detail::expand_with(ring, pool, N, t, order);
  if (ring.stop) return std::unexpected(detail::Fail{false, *ring.stop});
  if (!r && r.error().stop) return std::unexpected(std::move(r.error()));
  if (!r) return std::unexpected(detail::Fail{});
  SeriesExpansion s;
  s.valuation = static_cast<int32_t>(r->first);
  s.coefficients = std::move(r->second);
  return s;
}

}  // namespace

NodeCap& node_cap_slot() { return t_cap; }

ExprId expansion_variable(ExprId var, ExprId point, ExprPool& pool) {
  const ExprData& p = pool.node(point);
  if (p.kind() == Kind::Integer && p.integer().is_zero()) return var;
  return pool.add({var, pool.mul({pool.integer_i32(-1), point})});
}

std::expected<std::optional<std::size_t>, budget::BudgetError> first_bad_coefficient_or_stop(
    const std::vector<ExprId>& coefficients, const ExprPool& pool) {
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const walk::SearchOutcome singular = has_singular_subterm(coefficients[i], pool);
    if (const budget::BudgetError* stop = singular.stop()) return std::unexpected(*stop);
    if (singular == walk::Search::kFound) return i;
    const walk::SearchOutcome nonfinite = has_nonfinite_value(coefficients[i], pool);
    if (const budget::BudgetError* stop = nonfinite.stop()) return std::unexpected(*stop);
    if (nonfinite == walk::Search::kFound) return i;
  }
  return std::optional<std::size_t>{};
}

namespace {

// The factors of N as numerator and denominator lists; nothing when a
// factor is not a symbol, number, function or integer power.
bool split_factors(ExprId N, ExprPool& pool, std::vector<ExprId>& num, std::vector<ExprId>& den) {
  const ExprData& n = pool.node(N);
  std::vector<ExprId> factors;
  if (n.kind() == Kind::Mul) {
    for (ExprId c : n.ids()) factors.push_back(c);
  } else {
    factors.push_back(N);
  }
  for (ExprId f : factors) {
    const ExprData& d = pool.node(f);
    switch (d.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
      case Kind::Func:
        num.push_back(f);
        break;
      case Kind::Pow: {
        const ExprId b = d.ids()[0];
        const ExprData& e = pool.node(d.ids()[1]);
        if (e.kind() != Kind::Integer) return false;
        const Integer& k = e.integer();
        if (k.is_zero()) {
          num.push_back(pool.integer_i32(1));
        } else if (k.sign() > 0) {
          num.push_back(f);
        } else {
          const Integer m = -k;
          if (!m.fits_u64() || m.to_u64() >= (uint64_t{1} << 32)) return false;
          den.push_back(pool.pow(b, pool.integer(m)));
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Index of the lowest non-zero coefficient; nothing for the zero polynomial.
std::optional<uint64_t> lowest_nonzero_index(const poly::UniPoly& p) {
  for (uint64_t i = 0; i < p.poly.length(); ++i)
    if (!p.poly.coeff_is_zero(i)) return i;
  return std::nullopt;
}

poly::UniPoly drop_low_coefficients(const poly::UniPoly& p, uint64_t k) {
  std::vector<Integer> c = p.poly.to_integers();
  std::vector<Integer> rest(c.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(k, c.size())), c.end());
  return poly::UniPoly{flint::FlintPoly::from_integers(rest), p.var};
}

// Taylor coefficients of e to n + 4 terms (then n + 16, n + 64 while all
// are the literal 0) with the index of the first that is not the literal 0;
// nothing when there is none or the list came back short, the budget's stop
// as the error.
std::expected<std::optional<std::pair<std::vector<ExprId>, uint32_t>>, SeriesError> leading_index(ExprId e, ExprId t,
                                                                                                   uint32_t n,
                                                                                                   ExprPool& pool) {
  for (uint32_t extra : {4u, 16u, 64u}) {
    const uint32_t want = n > UINT32_MAX - extra ? UINT32_MAX : n + extra;
    auto c = taylor_by_derivatives(e, t, want, pool);
    if (!c) {
      if (c.error().budget_refusal()) return std::unexpected(std::move(c.error()));
      return std::nullopt;
    }
    for (uint32_t i = 0; i < c->size(); ++i)
      if (!is_literal_zero((*c)[i], pool)) return std::pair{std::move(*c), i};
    if (c->size() < want) return std::nullopt;
  }
  return std::nullopt;
}

std::expected<std::optional<std::vector<ExprId>>, SeriesError> coefficient_window(const std::vector<ExprId>& list,
                                                                                 ExprId e, ExprId t, uint32_t v,
                                                                                 uint32_t n, ExprPool& pool) {
  const uint64_t end = static_cast<uint64_t>(v) + n;
  if (end > UINT32_MAX) return std::nullopt;
  if (list.size() >= end) return std::vector<ExprId>(list.begin() + v, list.begin() + static_cast<std::ptrdiff_t>(end));
  auto c = taylor_by_derivatives(e, t, static_cast<uint32_t>(end), pool);
  if (!c) {
    if (c.error().budget_refusal()) return std::unexpected(std::move(c.error()));
    return std::nullopt;
  }
  if (c->size() < end) return std::nullopt;
  return std::vector<ExprId>(c->begin() + v, c->end());
}

std::expected<ExprId, budget::BudgetError> reciprocal_coefficient(ExprId c, ExprPool& pool) {
  const ExprData& d = pool.node(c);
  if (d.kind() == Kind::Integer && !d.integer().is_zero()) return pool.rational_from_parts(Integer(1), d.integer());
  if (d.kind() == Kind::Rational && !d.rational().is_zero()) {
    const Rational inv = Rational(1, 1) / d.rational();
    return inv.is_integer() ? pool.integer(inv.num()) : pool.rational_from_parts(inv.num(), inv.den());
  }
  return rules::simplified_or_stop(pool.pow(c, pool.integer_i32(-1)), pool);
}

}  // namespace

// The rational-function shortcut: when N is a quotient of polynomials in t
// times other factors, the zero or pole order M at t = 0 is read off the
// integer polynomials, the powers of t are cancelled exactly, and the rest is
// expanded by differentiation from valuation M. Otherwise plain
// differentiation.
std::expected<SeriesExpansion, SeriesError> expand_direct(ExprId N, ExprId t, uint32_t n, ExprPool& pool) {
  auto plain = [&]() -> std::expected<SeriesExpansion, SeriesError> {
    auto a = taylor_by_derivatives(N, t, n, pool);
    if (!a) return std::unexpected(a.error());
    return SeriesExpansion{std::move(*a), 0, 0};
  };
  std::vector<ExprId> num, den;
  if (!split_factors(N, pool, num, den) || den.empty()) return plain();
  auto rf = poly::RationalFunction::from_exprs(build::product_of(num, pool), build::product_of(den, pool), {t}, pool);
  if (!rf) {
    if (const budget::BudgetError* stop = rf.error().budget_refusal())
      return std::unexpected(SeriesError::stopped(*stop));
    return plain();
  }
  if (rf->is_zero()) return SeriesExpansion{{pool.integer_i32(0)}, 0, 0};
  const ExprId pe = poly::MultiPoly::to_expr(rf->numer, pool);
  const ExprId qe = poly::MultiPoly::to_expr(rf->denom, pool);
  auto P = poly::UniPoly::from_expr(pe, t, pool);
  if (!P)
    if (const budget::BudgetError* stop = P.error().budget_refusal()) return std::unexpected(SeriesError::stopped(*stop));
  auto Q = poly::UniPoly::from_expr(qe, t, pool);
  if (!Q)
    if (const budget::BudgetError* stop = Q.error().budget_refusal()) return std::unexpected(SeriesError::stopped(*stop));
  if (!P || !Q) return plain();
  auto vn = lowest_nonzero_index(*P);
  if (!vn) return SeriesExpansion{{pool.integer_i32(0)}, 0, 0};
  auto vd = lowest_nonzero_index(*Q);
  if (!vd) return plain();
  const poly::UniPoly Ps = drop_low_coefficients(*P, *vn);
  const poly::UniPoly Qs = drop_low_coefficients(*Q, *vd);
  if (Qs.is_zero() || Qs.poly.coeff_is_zero(0)) return plain();
  if (*vn > (1u << 30) || *vd > (1u << 30)) return plain();
  const std::expected<ExprId, budget::BudgetError> V = rules::simplified_or_stop(
      pool.mul({poly::UniPoly::to_expr(Ps, pool), pool.pow(poly::UniPoly::to_expr(Qs, pool), pool.integer_i32(-1))}),
      pool);
  if (!V) return std::unexpected(SeriesError::stopped(V.error()));
  const int64_t M = static_cast<int64_t>(*vn) - static_cast<int64_t>(*vd);
  uint32_t count = n;
  if (M >= 0) {
    if (static_cast<int64_t>(n) - M < 1) return SeriesExpansion{{}, static_cast<int32_t>(M), 0};
    count = static_cast<uint32_t>(n - M);
  }
  auto a = taylor_by_derivatives(*V, t, count, pool);
  if (!a) return std::unexpected(a.error());
  return SeriesExpansion{std::move(*a), static_cast<int32_t>(M), 0};
}

// The quotient method: N = P/Q after cancellation; both are expanded by
// differentiation past their leading zeros and divided as series.
std::expected<std::optional<SeriesExpansion>, SeriesError> expand_cancelled_quotient_or_stop(ExprId N, ExprId t,
                                                                                            uint32_t n,
                                                                                            ExprPool& pool) {
  auto pq = cancel::num_den(N, {t}, pool);
  if (!pq) {
    if (const budget::BudgetError* stop = pq.error().budget_refusal())
      return std::unexpected(SeriesError::stopped(*stop));
    return std::nullopt;
  }
  if (pq->first == N) return std::nullopt;
  auto [P, Q] = *pq;
  if (pool.is_integer_one(Q)) {
    auto c = taylor_by_derivatives(P, t, n, pool);
    if (!c) {
      if (c.error().budget_refusal()) return std::unexpected(std::move(c.error()));
      return std::nullopt;
    }
    if (c->size() < n) return std::nullopt;
    return SeriesExpansion{std::move(*c), 0, 0};
  }
  auto lb = leading_index(Q, t, n, pool);
  if (!lb) return std::unexpected(std::move(lb.error()));
  if (!*lb) return std::nullopt;
  auto la = leading_index(P, t, n, pool);
  if (!la) return std::unexpected(std::move(la.error()));
  if (!*la) return std::nullopt;
  const int64_t M = static_cast<int64_t>((*la)->second) - static_cast<int64_t>((*lb)->second);
  if (M >= 0) {
    if (static_cast<int64_t>(n) - M < 1) return SeriesExpansion{{}, static_cast<int32_t>(M), 0};
    n = static_cast<uint32_t>(n - M);
  }
  auto A = coefficient_window((*la)->first, P, t, (*la)->second, n, pool);
  if (!A) return std::unexpected(std::move(A.error()));
  if (!*A) return std::nullopt;
  auto B = coefficient_window((*lb)->first, Q, t, (*lb)->second, n, pool);
  if (!B) return std::unexpected(std::move(B.error()));
  if (!*B) return std::nullopt;
  for (const std::vector<ExprId>* list : {&**A, &**B}) {
    const auto bad = first_bad_coefficient_or_stop(*list, pool);
    if (!bad) return std::unexpected(SeriesError::stopped(bad.error()));
    if (*bad) return std::nullopt;
  }
  const std::expected<ExprId, budget::BudgetError> inv = reciprocal_coefficient((**B)[0], pool);
  if (!inv) return std::unexpected(SeriesError::stopped(inv.error()));
  std::vector<ExprId> C;
  C.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    std::vector<ExprId> terms{(**A)[k]};
    for (uint32_t j = 1; j <= k && j < (*B)->size(); ++j)
      terms.push_back(pool.mul({pool.integer_i32(-1), (**B)[j], C[k - j]}));
    const ExprId sum = build::sum_of(terms, pool);
    const std::expected<ExprId, budget::BudgetError> c = rules::simplified_or_stop(pool.mul({sum, *inv}), pool);
    if (!c) return std::unexpected(SeriesError::stopped(c.error()));
    C.push_back(*c);
    if (t_cap.active && pool.len() > t_cap.max) return std::nullopt;
    if (auto s = budget::poll(1); !s) return std::unexpected(SeriesError::stopped(s.error()));
  }
  return SeriesExpansion{std::move(C), static_cast<int32_t>(M), 0};
}

std::optional<SeriesExpansion> expand_cancelled_quotient(ExprId N, ExprId t, uint32_t n, ExprPool& pool) {
  auto q = expand_cancelled_quotient_or_stop(N, t, n, pool);
  if (!q) return std::nullopt;
  return std::move(*q);
}

namespace {

// The methods of `expand` in turn; each answers a budget stop as the
// expansion's stop, as do the searches for an undefined coefficient.
std::expected<SeriesExpansion, SeriesError> expand_methods(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                           ExprPool& pool) {
  if (order == 0) return std::unexpected(SeriesError::invalid_order());
  const ExprData& p = pool.node(point);
  const bool at_zero = p.kind() == Kind::Integer && p.integer().is_zero();
  // At 0 of a variable declared positive the expansion is one-sided: the
  // stand-in keeps the sign, and the symbolic expansion may use it (an
  // argument that tends to +∞ there, as atan(1/t) at 0+).
  const bool positive = at_zero && pool.node(var).kind() == Kind::Symbol && pool.node(var).domain() == Domain::Positive;
  const ExprId t = positive ? pool.symbol("__sxp_pos", Domain::Positive) : pool.symbol("__sxp", Domain::Real);
  const ExprId N = pool.substitute(expr, SubstMap{{var, at_zero ? t : pool.add({point, t})}});
  const ExprId h = expansion_variable(var, point, pool);

  auto q = tps::expand(N, t, order, pool);
  if (q) {
    SeriesExpansion s;
    s.valuation = q->first;
    s.h = h;
    for (Rational& c : q->second) {
      s.coefficients.push_back(c.is_integer() ? pool.integer(c.num()) : pool.rational_from_mpq_owned(std::move(c)));
    }
    return s;
  }
  if (q.error().stop) return std::unexpected(SeriesError::stopped(*q.error().stop));
  // Coefficients beyond the size the exact arithmetic takes: the symbolic
  // methods would multiply the same numbers, so the expansion stops at its
  // work ceiling.
  if (q.error().oversized) {
    t_refusal = SeriesRefusal{std::nullopt, -1, order, 0, false};
    return SeriesExpansion{{}, 0, h};
  }
  auto sym = symbolic(N, t, order, pool, positive);
  if (!sym && sym.error().stop) return std::unexpected(SeriesError::stopped(*sym.error().stop));
  if (sym) {
    const auto bad = first_bad_coefficient_or_stop(sym->coefficients, pool);
    if (!bad) return std::unexpected(SeriesError::stopped(bad.error()));
    if (!*bad) {
      sym->h = h;
      return *sym;
    }
  }
  // The rational-function shortcut (else differentiation), then the
  // quotient of two expanded series; a refusal either records is dropped
  // when a later method answers.
  // A method or search the budget stopped answers the stop.
  const auto usable = [&](const SeriesExpansion& e) -> std::expected<bool, SeriesError> {
    const auto bad = first_bad_coefficient_or_stop(e.coefficients, pool);
    if (!bad) return std::unexpected(SeriesError::stopped(bad.error()));
    return !*bad;
  };
  const auto quotient = [&](ExprId M) -> std::expected<std::optional<SeriesExpansion>, SeriesError> {
    auto b = expand_cancelled_quotient_or_stop(M, t, order, pool);
    if (!b || !*b) return b;
    const auto ok = usable(**b);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return std::nullopt;
    return b;
  };
  auto a = expand_direct(N, t, order, pool);
  if (!a) return std::unexpected(a.error());
  a->h = h;
  const auto a_ok = usable(*a);
  if (!a_ok) return std::unexpected(a_ok.error());
  if (*a_ok) return std::move(*a);
  const SeriesRefusal saved = t_refusal;
  auto b = quotient(N);
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b) {
    t_refusal = saved;
    (*b)->h = h;
    return std::move(**b);
  }
  // A removable singularity the simplifier can cancel: try again on the
  // simplified expression.
  const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(N, pool);
  if (!simplified) return std::unexpected(SeriesError::stopped(simplified.error()));
  const ExprId Z = *simplified;
  if (Z != N) {
    auto sz = symbolic(Z, t, order, pool, positive);
    if (!sz && sz.error().stop) return std::unexpected(SeriesError::stopped(*sz.error().stop));
    if (sz) {
      const auto ok = usable(*sz);
      if (!ok) return std::unexpected(ok.error());
      if (*ok) {
        t_refusal = saved;
        sz->h = h;
        return *sz;
      }
    }
    auto a2 = expand_direct(Z, t, order, pool);
    if (!a2) return std::unexpected(a2.error());
    const auto a2_ok = usable(*a2);
    if (!a2_ok) return std::unexpected(a2_ok.error());
    if (*a2_ok) {
      t_refusal = saved;
      a2->h = h;
      return std::move(*a2);
    }
    auto b2 = quotient(Z);
    if (!b2) return std::unexpected(std::move(b2.error()));
    if (*b2) {
      t_refusal = saved;
      (*b2)->h = h;
      return std::move(**b2);
    }
  }
  return std::move(*a);
}

}  // namespace

std::expected<SeriesExpansion, SeriesError> expand(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                   ExprPool& pool) {
  // Each method, coefficient search and ball evaluation answers its stop
  // as the expansion's stop.
  return expand_methods(expr, var, point, order, pool);
}

std::expected<SeriesExpansion, SeriesError> expand_positive(ExprId expr, ExprId t, uint32_t order, ExprPool& pool) {
  if (order == 0) return std::unexpected(SeriesError::invalid_order());
  auto s = symbolic(expr, t, order, pool, true);
  if (!s && s.error().stop) return std::unexpected(SeriesError::stopped(*s.error().stop));
  bool good = false;
  if (s) {
    const auto bad = first_bad_coefficient_or_stop(s->coefficients, pool);
    if (!bad) return std::unexpected(SeriesError::stopped(bad.error()));
    good = !*bad;
  }
  if (good) {
    s->h = t;
    return *s;
  }
  return expand(expr, t, pool.integer_i32(0), order, pool);
}

std::string SeriesRefusal::message() const {
  if (indeterminate) return error_catalog::format_message("E-SERIES-004", {reached, requested});
  if (budget) return error_catalog::format_message_form("E-SERIES-003", "budget", {reached, requested, budget->message()});
  return error_catalog::format_message("E-SERIES-003", {reached, requested});
}

SeriesRefusal take_last_refusal() {
  SeriesRefusal r = t_refusal;
  t_refusal = SeriesRefusal{};
  return r;
}

ExprId assemble(const std::vector<ExprId>& coefficients, int32_t valuation, ExprId h, uint32_t order,
                ExprPool& pool) {
  std::vector<ExprId> terms;
  int64_t e = valuation;
  for (ExprId c : coefficients) {
    if (!is_literal_zero(c, pool)) {
      if (e >= static_cast<int64_t>(order)) break;
      ExprId p = e == 1 ? h : e == 0 ? pool.integer_i32(1) : pool.pow(h, pool.integer_i64(e));
      terms.push_back(pool.mul({c, p}));
    }
    ++e;
  }
  terms.push_back(pool.big_o(pool.pow(h, pool.integer_i64(order))));
  return pool.add(std::move(terms));
}

namespace {

// The driver's expansion: the coefficients of exponents valuation …
// order − 1 (and possibly beyond), or refused (the slot says why; empty:
// an invalid order), or an error.
struct Driven {
  std::optional<SeriesExpansion> expansion;
  std::optional<SeriesError> error;
};

Driven drive(ExprId expr, ExprId var, ExprId point, uint32_t order, ExprPool& pool) {
  auto refused = [&](uint32_t requested, uint32_t reached) {
    if (t_refusal.kind == -2) {
      t_recording = true;
      record_stop(requested, reached);
    }
    return Driven{};
  };
  // A stop comes back as the expansion's error.
  auto s = expand(expr, var, point, order, pool);
  if (!s) return Driven{std::nullopt, s.error()};
  if (t_refusal.kind != -2) return Driven{};
  if (t_cap.active && pool.len() > t_cap.max && s->coefficients.size() < order)
    return refused(order, static_cast<uint32_t>(s->coefficients.size()));
  for (int widen = 0; s->valuation < 0 && static_cast<int64_t>(s->coefficients.size()) + s->valuation < order;
       ++widen) {
    if (widen == 3) {
      t_refusal = SeriesRefusal{std::nullopt, -1, order, static_cast<uint32_t>(s->coefficients.size()), false};
      return Driven{};
    }
    const uint64_t want = static_cast<uint64_t>(order) + static_cast<uint64_t>(-static_cast<int64_t>(s->valuation));
    if (want > 1u << 20) {
      t_refusal = SeriesRefusal{std::nullopt, -1, order, static_cast<uint32_t>(s->coefficients.size()), false};
      return Driven{};
    }
    s = expand(expr, var, point, static_cast<uint32_t>(want), pool);
    if (!s) return Driven{std::nullopt, s.error()};
    if (t_refusal.kind != -2) return Driven{};
  }
  const int64_t needed = s->valuation < 0 ? static_cast<int64_t>(order) - s->valuation : order;
  if (static_cast<int64_t>(s->coefficients.size()) < needed)
    return refused(static_cast<uint32_t>(needed), static_cast<uint32_t>(s->coefficients.size()));
  const auto bad = first_bad_coefficient_or_stop(s->coefficients, pool);
  if (!bad) return Driven{std::nullopt, SeriesError::stopped(bad.error())};
  if (*bad) {
    t_refusal = SeriesRefusal{std::nullopt, -1, static_cast<uint32_t>(s->coefficients.size()),
                              static_cast<uint32_t>(**bad), true};
    return Driven{};
  }
  return Driven{std::move(*s), std::nullopt};
}

bool is_infinity_symbol(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Symbol && n.name() == kInfinityName;
}

walk::SearchOutcome mentions_infinity(ExprId e, const ExprPool& pool) {
  // Through the operands of sums, products, powers, functions and O().
  return walk::find_node(
      e, pool, [&](ExprId id, const ExprData&) { return is_infinity_symbol(id, pool); },
      walk::OperandChildren{});
}

// +1 for ∞, −1 for −∞ (the product of −1 and ∞), 0 for any other point.
int infinite_point(ExprId point, const ExprPool& pool) {
  if (is_infinity_symbol(point, pool)) return 1;
  const ExprData& n = pool.node(point);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return 0;
  for (int i = 0; i < 2; ++i) {
    const ExprData& c = pool.node(n.args()[i]);
    if (c.kind() == Kind::Integer && c.integer() == -1L && is_infinity_symbol(n.args()[1 - i], pool)) return -1;
  }
  return 0;
}

// The expansion at var → ±∞ (s = ±1): in powers of t = s/var, that is the
// series of f(s/t) at t = 0+, assembled as Σ c_e·s^e·var^(−e) +
// O(var^(−order)). When f(s/t) is t^k times something regular at 0 (a
// square root of a polynomial: sqrt(1/t² + 1) = t^−1·sqrt(1 + t²)), the
// power is split off first.
SeriesOutcome series_at_infinity(ExprId expr, ExprId var, int s, uint32_t order, ExprPool& pool) {
  if (order == 0) return SeriesOutcome{std::nullopt, SeriesError::invalid_order()};
  const ExprId t = pool.symbol("__sxi", Domain::Positive);
  const ExprId inv_t = pool.pow(t, pool.integer_i32(-1));
  const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(
      pool.substitute(expr, SubstMap{{var, s > 0 ? inv_t : pool.mul({pool.integer_i32(-1), inv_t})}}), pool);
  if (!simplified) return SeriesOutcome{std::nullopt, SeriesError::stopped(simplified.error())};
  const ExprId N = *simplified;
  Driven d = drive(N, t, pool.integer_i32(0), order, pool);
  int64_t shift = 0;
  if (!d.expansion && !d.error && t_refusal.indeterminate) {
    // Only an undefined coefficient is worth a second attempt with the
    // power of t split off. A stop that cut the search for it short is
    // still pending: the split answers it.
    const auto split = asymptotic::split_power(N, t, pool);
    if (!split) return SeriesOutcome{std::nullopt, SeriesError::stopped(split.error())};
    if (const auto& kr = *split; kr && kr->second != N && kr->first > -(1 << 20) && kr->first < (1 << 20)) {
      const int64_t rest_order = static_cast<int64_t>(order) - kr->first;
      const SeriesRefusal saved = t_refusal;
      t_refusal = SeriesRefusal{};
      d = drive(kr->second, t, pool.integer_i32(0), static_cast<uint32_t>(std::max<int64_t>(rest_order, 1)), pool);
      if (!d.expansion && !d.error && t_refusal.indeterminate) t_refusal = saved;
      shift = kr->first;
    }
  }
  if (!d.expansion) return SeriesOutcome{std::nullopt, d.error};
  std::vector<ExprId> terms;
  int64_t e = static_cast<int64_t>(d.expansion->valuation) + shift;
  for (ExprId c : d.expansion->coefficients) {
    if (!is_literal_zero(c, pool) && e < static_cast<int64_t>(order)) {
      ExprId cs = c;
      if (s < 0 && e % 2 != 0) {
        const std::expected<ExprId, budget::BudgetError> negated =
            rules::simplified_or_stop(pool.mul({pool.integer_i32(-1), c}), pool);
        if (!negated) return SeriesOutcome{std::nullopt, SeriesError::stopped(negated.error())};
        cs = *negated;
      }
      const ExprId p = e == -1 ? var : e == 0 ? pool.integer_i32(1) : pool.pow(var, pool.integer_i64(-e));
      terms.push_back(pool.mul({cs, p}));
    }
    ++e;
  }
  terms.push_back(pool.big_o(pool.pow(var, pool.integer_i64(-static_cast<int64_t>(order)))));
  return SeriesOutcome{pool.add(std::move(terms)), std::nullopt};
}

// The driver's outcome: the expansion assembled, refused (take_last_refusal
// says why), or an error.
SeriesOutcome driven_series(ExprId expr, ExprId var, ExprId point, uint32_t order, ExprPool& pool) {
  t_refusal = SeriesRefusal{};
  const bool saved_recording = t_recording;
  const NodeCap saved_cap = t_cap;
  t_recording = true;
  const uint64_t len = pool.len();
  t_cap = NodeCap{true, len > UINT64_MAX - 50000 ? UINT64_MAX : len + 50000};
  struct Restore {
    bool rec;
    NodeCap cap;
    ~Restore() {
      t_recording = rec;
      t_cap = cap;
    }
  } restore{saved_recording, saved_cap};
  if (const int s = infinite_point(point, pool); s != 0) return series_at_infinity(expr, var, s, order, pool);
  const walk::SearchOutcome infinite = mentions_infinity(point, pool);
  if (infinite == walk::Search::kStopped) return SeriesOutcome{std::nullopt, SeriesError::stopped(*infinite.stop())};
  if (infinite == walk::Search::kFound) {
    // ∞ + 1 and the like: no expansion point, every coefficient undefined.
    if (order == 0) return SeriesOutcome{std::nullopt, SeriesError::invalid_order()};
    t_refusal = SeriesRefusal{std::nullopt, -1, order, 0, true};
    return SeriesOutcome{};
  }
  Driven d = drive(expr, var, point, order, pool);
  if (!d.expansion) return SeriesOutcome{std::nullopt, d.error};
  return SeriesOutcome{assemble(d.expansion->coefficients, d.expansion->valuation, d.expansion->h, order, pool),
                       std::nullopt};
}

}  // namespace

SeriesOutcome series(ExprId expr, ExprId var, ExprId point, uint32_t order, ExprPool& pool) {
  // The searches for an undefined coefficient, the split of a power at ∞
  // and the simplifications answer their stop as the outcome's error.
  return driven_series(expr, var, point, order, pool);
}

}  // namespace tessaryn::series

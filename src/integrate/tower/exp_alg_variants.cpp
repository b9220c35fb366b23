// The radical variants of the exponential case. With y = Σ y_i·ρ^i and
// ρ^n = a(x), (y_i·ρ^i·θ^k)' = (y_i' + (k·η' + (i/n)·a'/a)·y_i)·ρ^i·θ^k, so
// for one radical the equation splits into one equation over ℚ(x) per
// component; for two square roots or a nested one the components are
// coupled and the equation is solved over the algebraic function field.
#include "integrate/tower/exp_alg_variants.h"

#include <fmt/format.h>

#include <functional>

#include "integrate/risch/alg_function_field.h"
#include "integrate/risch/alg_rde.h"
#include "integrate/risch/exp_fields.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/rde.h"
#include "integrate/tower/common.h"
#include "kernel/display.h"

namespace tessaryn::exp_case {

using namespace tower_integrate::detail;

namespace {

// Bounds the recursion of read_elem; an expression nested deeper gives nothing, and the variant
// that asked for it answers that it does not apply.
constexpr int kMaxConvertDepth = 256;

// Callers take nothing here as "no radical in x": a constant base is refused by the degree test,
// so the 2 of √2 is never recorded as a radicand. The result is trimmed so that degree and
// equality tests on it are meaningful.
std::optional<RatUniPoly> poly_deg1(ExprId h, ExprId x, const ExprPool& pool) {
  auto p = poly_rde::qpoly_from_expr(h, x, pool);
  if (!p) return std::nullopt;
  RatUniPoly t = qgcd::trimmed(std::move(*p));
  if (qgcd::degree(t) < 1) return std::nullopt;
  return t;
}

// A Rational exponent node as (numerator, denominator).
std::optional<std::pair<std::int64_t, std::int64_t>> rational_exponent(ExprId e, const ExprPool& pool) {
  // Both parts must fit 64 bits; a larger exponent is treated like one that is not a fraction. The
  // exponent −3/2 comes back as (−3, 2), with the sign on the numerator.
  const ExprData& d = pool.node(e);
  if (d.kind() != Kind::Rational) return std::nullopt;
  const Rational& r = d.rational();
  if (!r.num().fits_i64() || !r.den().fits_i64()) return std::nullopt;
  return std::pair{r.num().to_i64(), r.den().to_i64()};
}

// The bound holds on both sides, ends included, and keeps the field powers computed in read_elem
// from growing without limit.
std::optional<std::int64_t> integer_exponent(ExprId e, const ExprPool& pool) {
  auto v = build::small_integer(e, pool);
  if (!v || *v > kMaxVariantPower || *v < -kMaxVariantPower) return std::nullopt;
  return v;
}

// Pre-order walk of sums and products, each shared node once (a visited
// set and budget polls); `visit` answers true when it has consumed the node,
// else the walk goes on into the base of a power. A stopped walk offers
// fewer nodes and leaves the refusal in the thread's slot.
template <class Visit>
void walk(ExprId e, const ExprPool& pool, Visit&& visit) {
  // The two callbacks use opposite conventions: for_each_node takes true as "enter the children",
  // while visit answers true for "consumed". That is why visit's answer is negated. Sums and
  // products are entered without being shown to visit.
  walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) -> bool {
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return true;
        return !visit(id, d);
      },
      walk::TermsFactorsAndBases{});
}

// A recorded budget refusal takes precedence, so a run that was stopped is reported as stopped and
// not as a mathematical case that the solver cannot decide.
IntegrationError undecided(const std::string& description, AlgRdeError e, const std::optional<budget::BudgetError>& b) {
  if (b) return budget_error_or(b);
  return IntegrationError::not_implemented(
      fmt::format("the Risch differential equation for {} could not be decided: {}", description, fmt(e)));
}

// Used in messages only; it shows the coefficient t.c, not the t.c0 that the integrators read.
std::string term_text(const RadicalTerm& t, const ExprPool& pool) {
  return fmt::format("∫ {} · exp(η)^{} dx", display::message_text(pool, t.c), t.k);
}

// Puts back the two factors that the solvers do not see: they work on t.c0 alone, and the answer
// is kappa · (sum of parts) · t.e. The logged step starts from t.c, so callers pass only the
// solution components.
ExprId finish(const RadicalTerm& t, const std::vector<ExprId>& parts, std::string_view tag, ExprPool& pool,
              std::vector<RewriteStep>& log) {
  const ExprId S = build::sum_of(parts, pool);
  const ExprId ans = mul_unless_one(t.kappa, mul_unless_one(S, t.e, pool), pool);
  add_step(log, tag, t.c, ans);
  return ans;
}

// The result stands for k·η' in the equations, so t.eta has to hold the derivative already;
// nothing here differentiates it. For η = x² and k = 3, t.eta is 2x and the result 6x.
RatUniPoly k_eta(const RadicalTerm& t) { return qgcd::scale(t.eta, Rational(t.k, 1)); }

// Σ y_i·g^i as an expression, skipping zero components.
std::vector<ExprId> power_sum(const AlgField::Elem& y, ExprId g, ExprId x, ExprPool& pool) {
  // The coordinates in y refer to powers of the field's generator, so g must be the expression of
  // that same root. With y = (x, 0, 1) the parts are x and g².
  std::vector<ExprId> parts;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (y[i].is_zero()) continue;
    const ExprId E = ratfn_to_expr(y[i], x, pool);
    parts.push_back(i == 0 ? E : pool.mul({E, pool.pow(g, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  return parts;
}

// ---------------------------------------------------------------------------
// Elements of the compositum ℚ(x)(√p + √q) and of ℚ(x)(√(a + √b)).

struct FieldReader {
  // The field and the pool are held by reference, so a reader must not outlive them. The variants
  // build it as a local next to the field and pass it to read_elem at once.
  const AlgField& field;
  ExprId x;
  const ExprPool& pool;
  // The element of √h (raised to m), or nothing.
  std::function<std::optional<AlgField::Elem>(ExprId h, std::int64_t m)> root;
};

// Maps an expression to field coordinates bottom-up. A subexpression that cannot be read makes the
// whole result nothing, so no part of the integrand is silently dropped.
std::optional<AlgField::Elem> read_elem(ExprId c, const FieldReader& r, int depth) {
  if (depth > kMaxConvertDepth) return std::nullopt;
  // Trying the whole subtree as a fraction over ℚ(x) first ends the recursion early at
  // radical-free parts. Nothing here can also mean a budget stop, whose refusal then stays in the
  // thread's slot.
  if (auto q = qx_fraction(c, r.x, r.pool)) return r.field.from_base(*q);
  const ExprData& d = r.pool.node(c);
  switch (d.kind()) {
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      // The accumulator starts at the neutral element of the operation, 0 for a sum and 1 for a
      // product.
      AlgField::Elem acc = r.field.from_i64(sum ? 0 : 1);
      for (ExprId a : d.args()) {
        auto v = read_elem(a, r, depth + 1);
        if (!v) return std::nullopt;
        acc = sum ? r.field.add(acc, *v) : r.field.mul(acc, *v);
      }
      return acc;
    }
    case Kind::Func:
      // sqrt(h) is handed over as h^(1/2), that is m = 1. The argument is passed unread, because
      // the root callback compares it with the radicands that define the field.
      if (d.name() == "sqrt" && d.args().size() == 1) return r.root(d.args()[0], 1);
      return std::nullopt;
    case Kind::Pow: {
      // For an integer power such as (1 + √p)^2 the base is read as an element and then raised.
      if (auto m = integer_exponent(d.exp(), r.pool)) {
        auto b = read_elem(d.base(), r, depth + 1);
        if (!b) return std::nullopt;
        return r.field.pow(*b, *m);
      }
      // A half-integer power goes to the callback with its numerator: p^(3/2) becomes root(p, 3),
      // the cube of √p. Other denominators have no element in these fields and end in nothing.
      if (auto q = rational_exponent(d.exp(), r.pool); q && q->second == 2 && q->first <= kMaxVariantPower &&
                                                        q->first >= -kMaxVariantPower)
        return r.root(d.base(), q->first);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Walkers.

void collect_poly_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<PolyRadical>& out) {
  // Records one entry per radical node, so duplicates stay, and the numerator of the exponent is
  // dropped: x^(3/2) and x^(1/2) both give index 2 with radicand x. The list is no proof that
  // other radicals are absent, since a sqrt of something that is not a polynomial is passed over;
  // callers rely on the later conversion of the whole coefficient to refuse such input.
  walk(e, pool, [&](ExprId, const ExprData& d) {
    if (d.kind() == Kind::Pow) {
      auto q = rational_exponent(d.exp(), pool);
      if (q && q->second > 1) {
        if (auto p = poly_deg1(d.base(), x, pool)) {
          out.push_back({static_cast<std::uint64_t>(q->second), std::move(*p)});
          return true;
        }
      }
      // Lets the walk enter the base, so that the root in (1 + √x)^2 is found.
      return false;
    }
    // The node counts as consumed even if its argument is not a polynomial, so radicals nested
    // inside sqrt or cbrt are not collected.
    if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "sqrt" || d.name() == "cbrt")) {
      if (auto p = poly_deg1(d.args()[0], x, pool)) out.push_back({d.name() == "sqrt" ? 2u : 3u, std::move(*p)});
      return true;
    }
    return true;
  });
}

// Only one pair of index and radicand may occur. x^(1/3) + x^(2/3) passes with index 3, while
// x^(1/3) + x^(1/6) is refused, although both terms are powers of x^(1/6).
std::optional<PolyRadical> find_single_poly_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<PolyRadical> all;
  collect_poly_radicals(e, x, pool, all);
  if (all.empty()) return std::nullopt;
  for (const PolyRadical& r : all)
    if (r.index != all[0].index || !qgcd::equal(r.radicand, all[0].radicand)) return std::nullopt;
  return all[0];
}

// A fraction in lowest terms is a square exactly when numerator and denominator both are: 4/9
// gives 2/3, 2 gives nothing. The perfect-square tests come first because mpz_sqrt truncates and
// would otherwise return a wrong root.
std::optional<Rational> rational_sqrt(const Rational& r) {
  if (r.sign() < 0) return std::nullopt;
  if (r.is_zero()) return Rational();
  if (mpz_perfect_square_p(r.num_ptr()) == 0 || mpz_perfect_square_p(r.den_ptr()) == 0) return std::nullopt;
  Integer n, d;
  mpz_sqrt(n.get(), r.num_ptr());
  mpz_sqrt(d.get(), r.den_ptr());
  return Rational(n, d);
}

// Reads a sum a + √b: polynomial operands are added up in a, and exactly one operand must be a
// bare square root. x + 1 + √(x + 2) gives a = x + 1 and b = x + 2. A root with a coefficient,
// such as 2·√b, is a product and is refused.
std::optional<NestedRadicand> parse_nested_radicand(ExprId node, ExprId x, const ExprPool& pool) {
  const ExprData& d = pool.node(node);
  if (d.kind() != Kind::Add) return std::nullopt;
  RatUniPoly a;
  std::optional<RatUniPoly> b;
  for (ExprId op : d.args()) {
    if (auto p = poly_rde::qpoly_from_expr(op, x, pool)) {
      a = qgcd::add(a, *p);
      continue;
    }
    const ExprData& o = pool.node(op);
    std::optional<ExprId> h;
    if (o.kind() == Kind::Pow) {
      auto q = rational_exponent(o.exp(), pool);
      if (q && q->first == 1 && q->second == 2) h = o.base();
    } else if (o.kind() == Kind::Func && o.name() == "sqrt" && o.args().size() == 1) {
      h = o.args()[0];
    }
    // Ends on an operand that is neither a polynomial nor a square root, and also on a second
    // root, because b can hold just one.
    if (!h || b) return std::nullopt;
    auto hp = poly_rde::qpoly_from_expr(*h, x, pool);
    if (!hp) return std::nullopt;
    b = qgcd::trimmed(std::move(*hp));
  }
  // A constant b, as in √2, brings no radical in x, and the square test below refuses a b whose
  // root is already a polynomial up to sign; in neither case is there a true nesting over ℚ(x).
  if (!b || qgcd::degree(*b) < 1) return std::nullopt;
  if (alg_rde::is_square_poly(*b)) return std::nullopt;
  return NestedRadicand{qgcd::trimmed(std::move(a)), std::move(*b)};
}

// ---------------------------------------------------------------------------
// One square root.

std::optional<LevelResult> integrate_exp_sqrt_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                   std::vector<RewriteStep>& log) {
  // An empty optional says that this variant does not fit and lets the next one try, while an
  // error inside the result is a verdict. The radicals must therefore all be square roots of one
  // polynomial before anything is solved.
  std::vector<PolyRadical> rads;
  collect_poly_radicals(t.c0, x, pool, rads);
  std::optional<RatUniPoly> p;
  for (const PolyRadical& r : rads) {
    if (r.index != 2) return std::nullopt;
    if (!p) p = r.radicand;
    else if (!qgcd::equal(*p, r.radicand)) return std::nullopt;
  }
  if (!p) return std::nullopt;
  const exp_case::RadicalField ring(2, *p);
  // Writes t.c0 as A + B·√p with A and B in ℚ(x). Since differentiating B·√p gives a rational
  // multiple of √p, the two parts can be solved separately.
  auto split = exp_case::expr_to_radical_elem(t.c0, ring, x, pool);
  if (!split) return std::nullopt;
  const RatFn& A = (*split)[0];
  const RatFn& B = (*split)[1];
  // When p is the square of a polynomial, √p is ± a polynomial and the split
  // is not unique: a solution still holds, a missing one proves nothing.
  const bool square = alg_rde::is_square_poly(*p);
  const ExprId pe = qgcd::to_expr(*p, x, pool);
  const RatUniPoly F0 = k_eta(t);
  auto no_solution = [&]() -> LevelResult {
    const std::string text =
        fmt::format("the Risch DE over ℚ(x)(√({})) for ∫ {} · exp(η)^{} dx has no rational solution",
                    display::message_text(pool, pe), display::message_text(pool, t.c), t.k);
    // A square p weakens the verdict from "non-elementary" to "not implemented".
    if (square)
      return std::unexpected(IntegrationError::not_implemented(
          text + fmt::format("; but {} is a square, so its root is rational up to sign and this proves nothing",
                             display::message_text(pool, pe))));
    return std::unexpected(IntegrationError::non_elementary(text));
  };
  // The rational component solves y0' + k·η'·y0 = A. Its coefficient is a polynomial, which is why
  // it goes to a different solver than the √p component.
  RdeOutcome y0 = rational_rde::solve_polynomial_part(F0, A.num, A.den);
  if (y0.is_no_solution()) return no_solution();
  if (y0.is_refused()) return std::unexpected(undecided(term_text(t, pool), y0.error, y0.budget));
  // F = (2·k·η'·p + p') / (2p).
  const RatUniPoly Fn = qgcd::add(qgcd::scale(qgcd::mul_charged(F0, *p), Rational(2, 1)),
                                            qgcd::derivative(*p));
  // The √p component solves y1' + (Fn/Fd)·y1 = B. With k·η' = 1 and p = x the coefficient is (2x +
  // 1)/(2x) = 1 + 1/(2x). For t.c0 = √x + 1/(2√x), B is also 1 + 1/(2x), so y1 = 1, which matches
  // (√x·e^x)'.
  const RatUniPoly Fd = qgcd::scale(*p, Rational(2, 1));
  // When B is zero, y1 = 0 solves the equation, so the solver is not called.
  RdeOutcome y1 = B.is_zero() ? RdeOutcome::solved({}, qgcd::one())
                              : rational_rde::solve_rde(Fn, Fd, B.num, B.den);
  if (y1.is_no_solution()) return no_solution();
  if (y1.is_refused()) return std::unexpected(undecided(term_text(t, pool), y1.error, y1.budget));
  // The answer always uses sqrt(p), even where the integrand spelled the root as a power.
  const ExprId R = pool.func("sqrt", {pe});
  std::vector<ExprId> parts;
  if (!qgcd::is_zero(y0.num)) parts.push_back(ratfn_to_expr(RatFn::make(y0.num, y0.den), x, pool));
  if (!qgcd::is_zero(y1.num))
    parts.push_back(pool.mul({ratfn_to_expr(RatFn::make(y1.num, y1.den), x, pool), R}));
  return finish(t, parts, "risch_exp_sqrt_poly", pool, log);
}

// ---------------------------------------------------------------------------
// One radical of index n ≥ 3 of a squarefree polynomial.

std::optional<LevelResult> integrate_exp_radical_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                      std::vector<RewriteStep>& log) {
  // Index 2 is left to the square root variant, and the upper limit bounds the number of
  // equations, one for each power of the root.
  auto rad = find_single_poly_radical(t.c0, x, pool);
  if (!rad || rad->index < 3 || rad->index > kMaxVariantRadicalIndex) return std::nullopt;
  const RatUniPoly& a = rad->radicand;
  const RatUniPoly da = qgcd::derivative(a);
  // A squarefree a makes y^n − a irreducible (Eisenstein at a simple root).
  if (qgcd::degree(qgcd::gcd(a, da)) >= 1) return std::nullopt;
  const std::uint32_t n = static_cast<std::uint32_t>(rad->index);
  const exp_case::RadicalField ring(n, a);
  auto g = exp_case::expr_to_radical_elem(t.c0, ring, x, pool);
  if (!g) return std::nullopt;
  const RatUniPoly F0 = k_eta(t);
  const ExprId ae = qgcd::to_expr(a, x, pool);
  std::vector<ExprId> parts;
  // The powers ρ^0 to ρ^(n−1) are independent over ℚ(x), so each component can be solved alone and
  // in any order.
  for (std::uint32_t i = 0; i < n; ++i) {
    // Polled before each component, so a stop ends the loop with its own error and no partial sum
    // is returned.
    if (auto b = budget_error()) return std::unexpected(*b);
    const RatFn& gi = (*g)[i];
    // A zero right-hand side has the solution zero and adds nothing to the answer.
    if (gi.is_zero()) continue;
    RdeOutcome r;
    if (i == 0) {
      r = rational_rde::solve_polynomial_part(F0, gi.num, gi.den);
    } else {
      // The coefficient is k·η' + (i/n)·a'/a brought over the denominator n·a. For n = 3, i = 1, a
      // = x and k·η' = 1 it is (3x + 1)/(3x).
      const RatUniPoly Fn =
          qgcd::add(qgcd::scale(qgcd::mul_charged(F0, a), Rational(n, 1)),
                              qgcd::scale(da, Rational(i, 1)));
      r = rational_rde::solve_rde(Fn, qgcd::scale(a, Rational(n, 1)), gi.num, gi.den);
    }
    // One component without a solution settles the whole integral. Unlike the square root variant
    // this needs no exception, because the squarefree test has already made the split unique.
    if (r.is_no_solution())
      return std::unexpected(IntegrationError::non_elementary(
          fmt::format("the Risch DE over ℚ(x)({}^(1/{})) for ∫ {} · exp(η)^{} dx has no rational solution",
                      display::message_text(pool, ae), n, display::message_text(pool, t.c), t.k)));
    if (r.is_refused())
      return std::unexpected(
          undecided(fmt::format("the y^{} component of ∫ {} · exp(η)^{} dx", i, display::message_text(pool, t.c), t.k),
                    r.error, r.budget));
    if (qgcd::is_zero(r.num)) continue;
    const ExprId E = ratfn_to_expr(RatFn::make(r.num, r.den), x, pool);
    // The solution of component i is multiplied by a^(i/n), the power of the root it belongs to.
    parts.push_back(i == 0 ? E
                           : pool.mul({E, pool.pow(ae, pool.rational_i32(static_cast<std::int32_t>(i),
                                                                         static_cast<std::int32_t>(n)))}));
  }
  return finish(t, parts, "risch_exp_radical_poly", pool, log);
}

// ---------------------------------------------------------------------------
// Two square roots: α = √p + √q, α⁴ − 2(p + q)α² + (p − q)² = 0.

namespace {

// Expresses √p in powers of α. From α³ = (p + 3q)√p + (3p + q)√q follows α³ − (3p + q)·α = 2(q −
// p)·√p, so the coordinates are −N/D at α and 1/D at α³. For p = x and q = x + 1 this is (α³ − (4x
// + 1)·α)/2. It needs p ≠ q, as D would be zero; swapping the arguments gives √q.
AlgField::Elem compositum_sqrt_element(const RatUniPoly& p, const RatUniPoly& q) {
  const RatUniPoly D = qgcd::scale(qgcd::sub(q, p), Rational(2, 1));
  const RatUniPoly N = qgcd::add(qgcd::scale(p, Rational(3, 1)), q);
  return {RatFn::from_i64(0), RatFn::make(qgcd::scale(N, Rational(-1, 1)), D), RatFn::from_i64(0),
          RatFn::make(qgcd::one(), D)};
}

LevelResult solve_coupled(const RadicalTerm& t, const AlgField& field, const AlgField::Elem& g, bool maybe_reducible,
                          const std::string& field_text, ExprId gen, std::string_view tag, ExprId x, ExprPool& pool,
                          std::vector<RewriteStep>& log) {
  // Solves y' + k·η'·y = g for the whole element at once; the denominator one marks the
  // coefficient as a polynomial. The expression gen has to be the root that generates the field,
  // since power_sum rebuilds the answer from its powers.
  const RatUniPoly F0 = k_eta(t);
  alg_rde::Outcome r = alg_rde::solve_rde_ratfn_coeff(field, F0, qgcd::one(), g, maybe_reducible);
  const std::string what =
      fmt::format("the coupled Risch DE over {} for ∫ {} · exp(η)^{} dx", field_text, display::message_text(pool, t.c), t.k);
  // The verdict is passed on without looking at maybe_reducible again, so the caller must set that
  // flag correctly and the solver must take it into account.
  if (r.is_no_solution()) return std::unexpected(IntegrationError::non_elementary(what + " has no rational solution"));
  if (r.is_refused()) return std::unexpected(undecided(what, r.error, r.budget));
  return finish(t, power_sum(r.y, gen, x, pool), tag, pool, log);
}

}  // namespace

std::optional<LevelResult> integrate_exp_compositum_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                         std::vector<RewriteStep>& log) {
  std::vector<RatUniPoly> rads;
  bool other = false;
  walk(t.c0, pool, [&](ExprId, const ExprData& d) {
    std::optional<ExprId> h;
    if (d.kind() == Kind::Pow) {
      auto q = rational_exponent(d.exp(), pool);
      // A power whose exponent is not a fraction is entered, so roots inside its base are found.
      if (!q) return false;
      if (q->second != 2) {
        // A root of another index, even of a constant, cannot be expressed in this field and rules
        // the variant out.
        other = true;
        return true;
      }
      h = d.base();
    } else if (d.kind() == Kind::Func && d.args().size() == 1 && d.name() == "sqrt") {
      h = d.args()[0];
    } else {
      return true;
    }
    // Roots of constants or of non-polynomials are not counted here; read_elem refuses them later,
    // because the root callback matches neither p nor q.
    if (auto p = poly_deg1(*h, x, pool)) {
      bool seen = false;
      // Repeated radicands are dropped, so √x·√(x + 1) + √x counts two roots, not three.
      for (const RatUniPoly& r : rads) seen = seen || qgcd::equal(r, *p);
      if (!seen) rads.push_back(std::move(*p));
    }
    return true;
  });
  if (other || rads.size() != 2) return std::nullopt;
  const RatUniPoly& p = rads[0];
  const RatUniPoly& q = rads[1];
  const RatUniPoly pmq = qgcd::sub(p, q);
  // p − q ends up in the denominators of both root elements, so it must not be zero.
  if (pmq.empty()) return std::nullopt;
  // Coefficients run from the constant term upwards, leading coefficient one. For p = x and q = x
  // + 1 they are 1, 0, −(4x + 2), 0, 1.
  const std::vector<RatUniPoly> quartic{qgcd::mul_charged(pmq, pmq), {},
                                        qgcd::scale(qgcd::add(p, q), Rational(-2, 1)), {},
                                        qgcd::one()};
  auto field = AlgField::make(quartic);
  if (!field) return std::nullopt;
  const AlgField::Elem sp = field->reduce(compositum_sqrt_element(p, q));
  const AlgField::Elem sq = field->reduce(compositum_sqrt_element(q, p));
  // Both roots are compared by radicand, the same way they were collected, and powers are taken
  // inside the field. Any other radicand gives nothing and so declines the variant.
  FieldReader rd{*field, x, pool, [&](ExprId h, std::int64_t m) -> std::optional<AlgField::Elem> {
                   auto hp = poly_rde::qpoly_from_expr(h, x, pool);
                   if (!hp) return std::nullopt;
                   const RatUniPoly ht = qgcd::trimmed(std::move(*hp));
                   if (qgcd::equal(ht, p)) return field->pow(sp, m);
                   if (qgcd::equal(ht, q)) return field->pow(sq, m);
                   return std::nullopt;
                 }};
  auto g = read_elem(t.c0, rd, 0);
  if (!g) return std::nullopt;
  // The quartic is reducible exactly when p, q or p·q is a square in ℚ(x).
  const bool maybe_reducible =
      alg_rde::is_square_poly(p) || alg_rde::is_square_poly(q) || alg_rde::is_square_poly(qgcd::mul_charged(p, q));
  // Both roots carry a plus sign here, matching the α = √p + √q from which the elements sp and sq
  // were derived.
  const ExprId alpha = pool.add({pool.func("sqrt", {qgcd::to_expr(p, x, pool)}),
                                 pool.func("sqrt", {qgcd::to_expr(q, x, pool)})});
  return solve_coupled(t, *field, *g, maybe_reducible, "ℚ(x)(√p+√q)", alpha, "risch_exp_compositum_poly", x, pool,
                       log);
}

// ---------------------------------------------------------------------------
// A nested square root γ = √(a + √b): γ⁴ − 2a·γ² + (a² − b) = 0.

std::optional<LevelResult> integrate_exp_nested_radical_poly(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                             std::vector<RewriteStep>& log) {
  // Holds the distinct pairs (a, b); the field below is built for one nested root, so a second
  // pair declines the variant.
  std::vector<NestedRadicand> recs;
  // Sums and products are entered, the bases of powers and the arguments of
  // sqrt; a square root's radicand is read as √(a + √b) first.
  walk::for_each_node(
      t.c0, pool,
      [&](ExprId, const ExprData& d) {
        std::optional<ExprId> h;
        if (d.kind() == Kind::Pow) {
          auto q = rational_exponent(d.exp(), pool);
          // Any numerator is accepted, since (a + √b)^(3/2) is a power of the same root.
          if (q && q->second == 2) h = d.base();
        } else if (d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1) {
          h = d.args()[0];
        }
        if (!h) return;
        // A plain √b is not recorded, because the parser requires an inner root in the radicand.
        // It does not count as a second radical and is read later as an element of the same field.
        if (auto r = parse_nested_radicand(*h, x, pool)) {
          bool seen = false;
          for (const NestedRadicand& s : recs) seen = seen || (qgcd::equal(s.a, r->a) && qgcd::equal(s.b, r->b));
          if (!seen) recs.push_back(std::move(*r));
        }
      },
      [](ExprId, const ExprData& d) -> std::span<const ExprId> {
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return d.ids();
        if (d.kind() == Kind::Pow) return d.ids().first(1);
        if (d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1) return d.ids();
        return {};
      });
  if (recs.size() != 1) return std::nullopt;
  const RatUniPoly& a = recs[0].a;
  const RatUniPoly& b = recs[0].b;
  // Constant term first, as in the compositum case. For a = x and b = x + 1 the coefficients are
  // x² − x − 1, 0, −2x, 0, 1.
  const std::vector<RatUniPoly> quartic{qgcd::sub(qgcd::mul_charged(a, a), b), {},
                                        qgcd::scale(a, Rational(-2, 1)), {}, qgcd::one()};
  auto field = AlgField::make(quartic);
  if (!field) return std::nullopt;
  const AlgField::Elem gamma = AlgField::generator();
  // Since γ² = a + √b, the inner root is γ² − a, with coordinates (−a, 0, 1). No separate
  // generator for √b is needed.
  const AlgField::Elem sqrt_b =
      field->reduce(AlgField::Elem{RatFn::neg(RatFn::make(a, qgcd::one())), RatFn::from_i64(0),
                                   RatFn::from_i64(1)});
  // Accepts exactly two radicands: a + √b, which maps to γ, and b, which maps to γ² − a. A root of
  // any other expression is not read, and the variant does not apply.
  FieldReader rd{*field, x, pool, [&](ExprId h, std::int64_t m) -> std::optional<AlgField::Elem> {
                   if (auto r = parse_nested_radicand(h, x, pool);
                       r && qgcd::equal(r->a, a) && qgcd::equal(r->b, b))
                     return field->pow(gamma, m);
                   if (auto hp = poly_rde::qpoly_from_expr(h, x, pool);
                       hp && qgcd::equal(qgcd::trimmed(std::move(*hp)), b))
                     return field->pow(sqrt_b, m);
                   return std::nullopt;
                 }};
  auto g = read_elem(t.c0, rd, 0);
  if (!g) return std::nullopt;
  // Reducible when a + √b is a square in ℚ(x)(√b): then a² − b is a square.
  const bool maybe_reducible =
      alg_rde::is_square_poly(b) || alg_rde::is_square_poly(qgcd::sub(qgcd::mul_charged(a, a), b));
  // The generator as an expression, with plus signs on the inner and the outer root, so that both
  // agree with the elements used while reading.
  const ExprId ge = pool.func("sqrt", {pool.add({qgcd::to_expr(a, x, pool),
                                                 pool.func("sqrt", {qgcd::to_expr(b, x, pool)})})});
  return solve_coupled(t, *field, *g, maybe_reducible, "ℚ(x)(√(a+√b))", ge, "risch_exp_nested_radical_poly", x, pool,
                       log);
}

std::optional<LevelResult> integrate_exp_radical_variants(const RadicalTerm& t, ExprId x, ExprPool& pool,
                                                          std::vector<RewriteStep>& log) {
  // θ^k must be transcendental: k·η' ≠ 0.
  if (t.k == 0 || qgcd::is_zero(t.eta)) return std::nullopt;
  // A filled optional ends the chain, whether it holds an answer or an error; only an empty one
  // passes the term on. For √x + √(x + 1) the first variant sees two radicands and declines, the
  // second needs index 3 or more, and the third takes it.
  if (auto r = integrate_exp_sqrt_poly(t, x, pool, log)) return r;
  if (auto r = integrate_exp_radical_poly(t, x, pool, log)) return r;
  if (auto r = integrate_exp_compositum_poly(t, x, pool, log)) return r;
  if (auto r = integrate_exp_nested_radical_poly(t, x, pool, log)) return r;
  return std::nullopt;
}

}  // namespace tessaryn::exp_case

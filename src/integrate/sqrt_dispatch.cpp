#include "integrate/sqrt_dispatch.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/check.h"
#include "integrate/gate.h"
#include "integrate/engine.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::integrate {
namespace {

constexpr const char* kOneGenerator =
    "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
    "supported in v1.1";
constexpr const char* kNoSplit =
    "could not decompose integrand into A(x) + B(x)·sqrt(P(x)); expression structure is not supported";
constexpr const char* kNoWeightedRoute =
    "no route for the part B(x)·sqrt(P(x)) in this build: the elliptic and weighted square-root integrators are "
    "not available; declining";

// The parts of one node: a + b*y, b absent when it is zero.
struct Parts {
  ExprId a = 0;
  std::optional<ExprId> b;
};

Method g_simple_radical = nullptr;
ConstantSplitter g_constant_splitter = nullptr;
Method g_routes[static_cast<unsigned>(DispatchRoute::Count)] = {};
SqrtMethod g_sqrt_routes[static_cast<unsigned>(SqrtRoute::Count)] = {};

std::optional<IntegralResult> try_route(DispatchRoute r, ExprId expr, ExprId var, ExprPool& pool) {
  const Method m = g_routes[static_cast<unsigned>(r)];
  if (m == nullptr) return std::nullopt;
  return m(expr, var, pool);
}

bool is_rational_half(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() != Kind::Rational) return false;
  return mpz_cmp_ui(mpq_numref(d.rational().get()), 1) == 0 && mpz_cmp_ui(mpq_denref(d.rational().get()), 2) == 0;
}

}  // namespace

budget::CheckResult collect_radicals_or_stop(ExprId expr, const ExprPool& pool, std::vector<ExprId>& list) {
  // A radical is listed and not entered; sums, products and applications
  // are, and the bases of other powers.
  const walk::WalkedOutcome walked = walk::for_each_node(
      expr, pool,
      [&](ExprId id, const ExprData& d) {
        if ((d.kind() == Kind::Func && d.name() == "sqrt" && d.args().size() == 1) ||
            (d.kind() == Kind::Pow && pool.node(d.exp()).kind() == Kind::Rational)) {
          list.push_back(id);
          return false;
        }
        return true;
      },
      walk::ArithmeticBases{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return {};
}

void collect_radicals(ExprId expr, const ExprPool& pool, std::vector<ExprId>& list) {
  (void)collect_radicals_or_stop(expr, pool, list);
}

namespace {

bool literal_zero(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (d.kind() == Kind::Integer) return mpz_sgn(d.integer().get()) == 0;
  if (d.kind() == Kind::Rational) return mpq_sgn(d.rational().get()) == 0;
  return false;
}

// (a + b y)(a' + b' y) = (a a' + b b' c) + (a b' + b a') y.
Parts mul_parts(const Parts& x, const Parts& y, ExprId c, ExprPool& pool) {
  Parts r;
  std::vector<ExprId> a{pool.mul({x.a, y.a})};
  if (x.b && y.b) a.push_back(pool.mul({*x.b, *y.b, c}));
  r.a = pool.add(std::move(a));
  std::vector<ExprId> b;
  if (y.b) b.push_back(pool.mul({x.a, *y.b}));
  if (x.b) b.push_back(pool.mul({*x.b, y.a}));
  if (!b.empty()) r.b = pool.add(std::move(b));
  return r;
}

// (a + b y)^n by squaring; a negative n first inverts: (b y)^-1 = y/(b c)
// when a is a literal zero, else the conjugate over the norm a^2 - b^2 c.
// Nothing when the element has norm zero (it has no inverse).
// The simplifications keep the first stop in `simp` (and then answer their
// input unchanged); the caller answers it.
std::optional<Parts> pow_parts(const Parts& x, long n, ExprId c, ExprPool& pool, rules::CheckedSimplifier& simp) {
  if (n == 0) return Parts{pool.integer_i32(1), std::nullopt};
  if (n == 1) return x;
  if (n < 0) {
    const ExprId b = x.b.value_or(pool.integer_i32(0));
    if (literal_zero(x.a, pool)) {
      const ExprId bc = pool.mul({b, c});
      if (gate::is_exact_zero(simp(bc), pool) || simp.stop()) return std::nullopt;
      return pow_parts(Parts{pool.integer_i32(0), pool.pow(bc, pool.integer_i32(-1))}, -n, c, pool, simp);
    }
    // The norm is simplified to see whether it vanishes: an element such as
    // x - y over y^2 = x^2 divides zero, and its power has no split.
    const ExprId D = simp(pool.add({pool.pow(x.a, pool.integer_i32(2)),
                                    pool.mul({pool.integer_i32(-1), pool.pow(b, pool.integer_i32(2)), c})}));
    if (gate::is_exact_zero(D, pool) || simp.stop()) return std::nullopt;
    const ExprId inv = pool.pow(D, pool.integer_i32(-1));
    return pow_parts(Parts{pool.mul({x.a, inv}), pool.mul({pool.integer_i32(-1), b, inv})}, -n, c, pool, simp);
  }
  auto h = pow_parts(x, n / 2, c, pool, simp);
  if (!h) return std::nullopt;
  const Parts sq = mul_parts(*h, *h, c, pool);
  return n % 2 == 1 ? mul_parts(sq, x, c, pool) : sq;
}

ExprId power_of(ExprId c, long k, ExprPool& pool) {
  if (k == 0) return pool.integer_i32(1);
  if (k == 1) return c;
  return pool.pow(c, pool.integer_i64(k));
}

}  // namespace

std::expected<std::optional<RadicalParts>, budget::BudgetError> split_over_radical_or_stop(ExprId expr, ExprId radical,
                                                                                          ExprId c, ExprPool& pool) {
  rules::CheckedSimplifier simp(pool);
  // Post-order over the DAG with a memo; each node's parts are built from
  // its children's (the last child first, the order in which the parts are
  // interned). A node without a split child is free of the radical.
  auto operands = [&](ExprId id, const ExprData& d) -> std::vector<ExprId> {
    if (id == radical) return {};
    if (d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func)
      return {d.ids().begin(), d.ids().end()};
    if (d.kind() == Kind::Pow) return {d.base(), d.exp()};
    return {};
  };
  const auto parts = walk::post_order_compute<Parts>(
      expr, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<Parts>& done) -> std::optional<Parts> {
        if (id == radical) return Parts{pool.integer_i32(0), pool.integer_i32(1)};
        // A piecewise, predicate, binder ... of the radical.
        const bool arithmetic =
            d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Func || d.kind() == Kind::Pow;
        if (!arithmetic && pool.contains_free(id, radical)) return std::nullopt;
        const std::vector<ExprId> kids = operands(id, d);
        Parts s{id, std::nullopt};
        bool child_split = false;
        for (ExprId k : kids) child_split = child_split || done.at(k).b.has_value() || done.at(k).a != k;
        if (!child_split) return s;
        switch (d.kind()) {
          case Kind::Add: {
            std::vector<ExprId> a, b;
            for (ExprId k : kids) {
              const Parts& p = done.at(k);
              a.push_back(p.a);
              if (p.b) b.push_back(*p.b);
            }
            s.a = pool.add(std::move(a));
            if (!b.empty()) s.b = pool.add(std::move(b));
            break;
          }
          case Kind::Mul: {
            Parts acc{pool.integer_i32(1), std::nullopt};
            for (ExprId k : kids) acc = mul_parts(acc, done.at(k), c, pool);
            s = acc;
            break;
          }
          case Kind::Pow: {
            const Parts& e = done.at(d.exp());
            if (e.b || e.a != d.exp()) return std::nullopt;  // the radical in an exponent
            const ExprData& ed = pool.node(d.exp());
            if (ed.kind() != Kind::Integer || !mpz_fits_slong_p(ed.integer().get())) return std::nullopt;
            const long n = mpz_get_si(ed.integer().get());
            // A size guard: the parts of a power are multiplied out by the
            // callers, so exponents beyond 64 in magnitude are not split.
            if (n > kMaxSplitExponent || n < -kMaxSplitExponent) return std::nullopt;
            if (d.base() == radical && n >= 0) {
              // y^n = c^(n/2) for even n, c^((n-1)/2)·y for odd n.
              if (n % 2 == 0) s = Parts{power_of(c, n / 2, pool), std::nullopt};
              else s = Parts{pool.integer_i32(0), power_of(c, (n - 1) / 2, pool)};
              break;
            }
            auto p = pow_parts(done.at(d.base()), n, c, pool, simp);
            if (!p) return std::nullopt;
            s = *p;
            break;
          }
          default: return std::nullopt;  // a function of the radical
        }
        return s;
      },
      [&](ExprId id, const ExprData& d) { return walk::last_first(operands(id, d)); });
  if (!parts) return std::unexpected(parts.error().refusal);
  if (simp.stop()) return std::unexpected(*simp.stop());
  if (!*parts) return std::nullopt;
  return RadicalParts{(*parts)->a, (*parts)->b.value_or(pool.integer_i32(0))};
}

std::optional<RadicalParts> split_over_radical(ExprId expr, ExprId radical, ExprId c, ExprPool& pool) {
  // No split, or a stop (the refusal is in the pending slot).
  return split_over_radical_or_stop(expr, radical, c, pool).value_or(std::nullopt);
}

IntegralResult integrate_sqrt_radical(ExprId expr, ExprId var, ExprPool& pool) {
  const auto stopped = [](const budget::BudgetError& refusal) {
    return IntegralResult(std::unexpected(IntegrationError::stopped(refusal)));
  };
  // 1. Exactly one radical, a square root.
  std::vector<ExprId> radicals;
  if (auto listed = collect_radicals_or_stop(expr, pool, radicals); !listed) return stopped(listed.error());
  // Radical constants belong to the coefficient field.
  std::erase_if(radicals, [&](ExprId r) { return !pool.contains_free(r, var); });
  std::sort(radicals.begin(), radicals.end());
  radicals.erase(std::unique(radicals.begin(), radicals.end()), radicals.end());
  if (radicals.size() != 1) return std::unexpected(IntegrationError::not_implemented(kOneGenerator));
  const ExprId r = radicals[0];
  const ExprData& rd = pool.node(r);
  ExprId P = 0;
  if (rd.kind() == Kind::Func && rd.name() == "sqrt" && rd.args().size() == 1) P = rd.args()[0];
  else if (rd.kind() == Kind::Pow && is_rational_half(rd.exp(), pool)) P = rd.base();
  else return std::unexpected(IntegrationError::not_implemented(kOneGenerator));

  // 2. The split A + B sqrt(P).
  const auto checked_split = split_over_radical_or_stop(expr, r, P, pool);
  if (!checked_split) return stopped(checked_split.error());
  const std::optional<RadicalParts>& split = *checked_split;
  if (!split) return std::unexpected(IntegrationError::not_implemented(kNoSplit));
  const auto As = rules::simplified_or_stop(split->p, pool);
  if (!As) return stopped(As.error());
  const auto Bs = rules::simplified_or_stop(split->q, pool);
  if (!Bs) return stopped(Bs.error());
  const ExprId A = *As, B = *Bs;
  const bool a_zero = gate::is_exact_zero(A, pool);
  const bool b_zero = gate::is_exact_zero(B, pool);

  const SqrtParts sp{a_zero ? pool.integer_i32(0) : A, B, P, r, var};
  // 3. The genus-one routes (elliptic logarithm, first- and higher-kind
  // outputs), when B is not zero: the first that applies answers.
  if (!b_zero) {
    static constexpr std::pair<SqrtRoute, const char*> kGenusOne[] = {
        {SqrtRoute::EllipticLog, "genus1_elliptic_log"},
        {SqrtRoute::FirstKindOutput, "genus1_elliptic_firstkind_output"},
        {SqrtRoute::HigherKindOutput, "genus1_elliptic_higherkind_output"}};
    for (const auto& [route, tag] : kGenusOne) {
      const SqrtMethod m = g_sqrt_routes[static_cast<unsigned>(route)];
      if (m == nullptr) continue;
      auto got = m(sp, pool);
      if (!got) continue;
      // These routes answer an antiderivative or nothing: a failure of one
      // (short of a budget stop) lets the next try.
      if (!*got) {
        if (got->error().budget_refusal()) return std::unexpected(got->error());
        continue;
      }
      Derived d = std::move(**got);
      auto simplified = rules::simplify_or_stop(d.value, pool);
      if (!simplified) return stopped(simplified.error());
      Derived& s = *simplified;
      for (auto& st : s.log.steps) d.log.steps.push_back(std::move(st));
      d.log.steps.push_back(RewriteStep{tag, expr, s.value, {}});
      d.value = s.value;
      return d;
    }
  }
  // 4. The general route.
  std::vector<RewriteStep> steps;
  std::vector<ExprId> parts;
  if (!a_zero) {
    auto Fa = integrate_by_rules(A, var, pool, steps);
    if (!Fa) return std::unexpected(Fa.error());
    parts.push_back(*Fa);
  }
  std::optional<IntegralResult> weighted;
  if (!b_zero) {
    if (const SqrtMethod m = g_sqrt_routes[static_cast<unsigned>(SqrtRoute::WeightedSqrt)]) weighted = m(sp, pool);
  }
  if (weighted) {
    if (!*weighted) return std::unexpected(weighted->error());
    for (auto& st : (*weighted)->log.steps) steps.push_back(std::move(st));
    parts.push_back((*weighted)->value);
  } else if (!b_zero) {
    // The weighted square root B(x) sqrt(P) for a linear P = a x + b: with
    // t = sqrt(P), x = (t^2 - b)/a and dx = 2t/a dt, the integrand becomes
    // B((t^2 - b)/a) 2t^2/a, free of radicals, which the engine integrates;
    // t goes back as the radical. Other radicands have no route here.
    auto ab = linear_coefficients(P, var, pool);
    if (!ab) return std::unexpected(IntegrationError::not_implemented(kNoWeightedRoute));
    const auto slope = rules::simplified_or_stop(ab->first, pool);
    if (!slope) return stopped(slope.error());
    if (gate::is_exact_zero(*slope, pool)) return std::unexpected(IntegrationError::not_implemented(kNoWeightedRoute));
    const ExprId t = pool.symbol("__sqrt_t", Domain::Real);
    const ExprId inv_a = pool.pow(ab->first, pool.integer_i32(-1));
    const ExprId xs = pool.mul({pool.add({pool.pow(t, pool.integer_i32(2)), pool.mul({pool.integer_i32(-1), ab->second})}), inv_a});
    const ExprId Bt = pool.substitute(B, SubstMap{{var, xs}});
    const auto rts = rules::simplified_or_stop(pool.mul({pool.integer_i32(2), Bt, pool.pow(t, pool.integer_i32(2)), inv_a}), pool);
    if (!rts) return stopped(rts.error());
    const ExprId rt = *rts;
    if (pool.contains_free(rt, var) || contains_radical(rt, pool))
      return std::unexpected(IntegrationError::not_implemented(kNoWeightedRoute));
    auto G = integrate_nested(rt, t, pool);
    if (!G) return std::unexpected(G.error());
    for (auto& st : G->log.steps) steps.push_back(std::move(st));
    const auto back = rules::simplified_or_stop(pool.substitute(G->value, SubstMap{{t, r}}), pool);
    if (!back) return stopped(back.error());
    parts.push_back(*back);
  }
  auto summed = rules::simplify_or_stop(build::sum_of(std::move(parts), pool), pool);
  if (!summed) return stopped(summed.error());
  Derived& s = *summed;
  for (auto& st : s.log.steps) steps.push_back(std::move(st));
  steps.push_back(RewriteStep{"algebraic_risch", expr, s.value, {}});

  // The gate, in the configuration of the genus-zero routes: sampling where
  // the radicand is positive, then ball enclosures on in-domain boxes.
  gate::SamplePlan plan;
  plan.points.assign(std::begin(kSamplePoints), std::end(kSamplePoints));
  plan.in_domain = [&](double x) {
    const auto p = jit::eval_univariate(P, var, pool, x);
    return p && *p > 0;
  };
  plan.boxes = {{0.25, 1.25}, {1.25, 2.25}, {-1.25, -0.25}, {-2.25, -1.25}};
  const gate::GateVerdict v =
      gate::verify_antiderivative(s.value, gate::GateTarget{expr, {}}, var, plan, gate::genus_zero_config(), pool);
  if (const auto* stopped = std::get_if<gate::Stopped>(&v))
    return std::unexpected(IntegrationError::stopped(stopped->refusal));
  if (!gate::passed(v))
    return std::unexpected(IntegrationError::not_implemented(
        "the square-root route's antiderivative did not pass the verification gate (" + gate::describe(v) +
        "); declining"));
  Derived d;
  d.log.steps = std::move(steps);
  d.value = s.value;
  return d;
}

void install_simple_radical_route(Method route) noexcept { g_simple_radical = route; }
void install_constant_splitter(ConstantSplitter splitter) noexcept { g_constant_splitter = splitter; }
Method install_dispatch_route(DispatchRoute route, Method method) noexcept {
  if (route >= DispatchRoute::Count) return nullptr;
  return std::exchange(g_routes[static_cast<unsigned>(route)], method);
}
SqrtMethod install_sqrt_route(SqrtRoute route, SqrtMethod method) noexcept {
  if (route >= SqrtRoute::Count) return nullptr;
  return std::exchange(g_sqrt_routes[static_cast<unsigned>(route)], method);
}

namespace {

// expr = A + B*sqrt(P) with radical constants in A or B: Σ β_j ∫(A_j + B_j
// sqrt(P)) dx, each part by the engine. Nothing when expr has no radical
// constant, does not have exactly one square root of a radicand depending
// on var, or does not split. A part proved non-elementary makes the whole
// non-elementary (the β_j are independent over ℚ, so an elementary integral
// of the sum would give one of every part); a part that declines declines
// the split.
std::optional<IntegralResult> split_radical_constants(ExprId expr, ExprId var, ExprPool& pool) {
  if (g_constant_splitter == nullptr) return std::nullopt;
  const auto stopped = [](const budget::BudgetError& refusal) {
    return IntegralResult(std::unexpected(IntegrationError::stopped(refusal)));
  };
  std::vector<ExprId> radicals;
  if (auto listed = collect_radicals_or_stop(expr, pool, radicals); !listed) return stopped(listed.error());
  std::sort(radicals.begin(), radicals.end());
  radicals.erase(std::unique(radicals.begin(), radicals.end()), radicals.end());
  const auto constant = [&](ExprId r) { return !pool.contains_free(r, var); };
  const std::size_t n_const = static_cast<std::size_t>(std::count_if(radicals.begin(), radicals.end(), constant));
  if (n_const == 0 || radicals.size() != n_const + 1) return std::nullopt;
  const ExprId r = *std::find_if_not(radicals.begin(), radicals.end(), constant);
  const ExprData& rd = pool.node(r);
  ExprId P = 0;
  if (rd.kind() == Kind::Func && rd.name() == "sqrt" && rd.args().size() == 1) P = rd.args()[0];
  else if (rd.kind() == Kind::Pow && is_rational_half(rd.exp(), pool)) P = rd.base();
  else return std::nullopt;
  const auto checked_split = split_over_radical_or_stop(expr, r, P, pool);
  if (!checked_split) return stopped(checked_split.error());
  const std::optional<RadicalParts>& split = *checked_split;
  if (!split) return std::nullopt;
  const auto as = rules::simplified_or_stop(split->p, pool);
  if (!as) return stopped(as.error());
  const auto bs = rules::simplified_or_stop(split->q, pool);
  if (!bs) return stopped(bs.error());
  const ExprId ab[] = {*as, *bs};
  auto split_parts = g_constant_splitter(std::span<const ExprId>(ab, 2), var, pool);
  if (!split_parts) return IntegralResult(std::unexpected(IntegrationError::stopped(split_parts.error())));
  const std::optional<ConstantSplit>& parts = *split_parts;
  if (!parts || parts->constants.empty()) return std::nullopt;
  std::vector<RewriteStep> steps;
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < parts->constants.size(); ++j) {
    const std::vector<ExprId>& p = parts->parts[j];
    const auto gs = rules::simplified_or_stop(pool.add({p[0], pool.mul({p[1], r})}), pool);
    if (!gs) return stopped(gs.error());
    const ExprId g = *gs;
    if (gate::is_exact_zero(g, pool)) continue;
    IntegralResult F = integrate_nested(g, var, pool);
    if (!F) {
      const IntegrationError& e = F.error();
      if (e.budget_refusal() || e.kind() == IntegrationError::Kind::NonElementary) return IntegralResult(std::unexpected(e));
      return std::nullopt;
    }
    for (auto& st : F->log.steps) steps.push_back(std::move(st));
    terms.push_back(pool.mul({parts->constants[j], F->value}));
  }
  auto summed = rules::simplify_or_stop(build::sum_of(std::move(terms), pool), pool);
  if (!summed) return stopped(summed.error());
  Derived& s = *summed;
  for (auto& st : s.log.steps) steps.push_back(std::move(st));
  steps.push_back(RewriteStep{"algebraic_constant_field_split", expr, s.value, {}});
  Derived d;
  d.log.steps = std::move(steps);
  d.value = s.value;
  return IntegralResult(std::move(d));
}

}  // namespace

IntegralResult integrate_algebraic_fallback(ExprId expr, ExprId var, ExprPool& pool) {
  // 0. Radical constants: split over their field.
  if (auto r = split_radical_constants(expr, var, pool)) return *r;
  // 1. The genus-zero parametrisation.
  if (auto r = try_route(DispatchRoute::Genus0Parametrize, expr, var, pool)) return *r;
  // 2. The simple-radical route: its proof of non-elementarity does not look
  // at the logarithmic part, so it is only a decline here.
  if (g_simple_radical != nullptr) {
    if (auto r = g_simple_radical(expr, var, pool)) {
      if (!*r && r->error().kind() == IntegrationError::Kind::NonElementary)
        return std::unexpected(IntegrationError::not_implemented(
            "simple-radical route: " + r->error().get_if<IntegrationError::NonElementary>()->reason +
            " — reported without a logarithmic-part analysis, so it is a decline, not a proof of non-elementarity"));
      return *r;
    }
  }
  // 3. The arcsine of a quadratic.
  if (auto r = try_route(DispatchRoute::ArcsinQuadratic, expr, var, pool)) return *r;
  // 4. The dispatcher; its NotImplemented lets the Euler substitutions and
  // the rationalising substitution try, in order.
  IntegralResult d = integrate_sqrt_radical(expr, var, pool);
  if (d || d.error().kind() != IntegrationError::Kind::NotImplemented) return d;
  for (DispatchRoute r : {DispatchRoute::Genus0Euler, DispatchRoute::Genus0EulerGeneral,
                          DispatchRoute::Genus0EulerConicPoint, DispatchRoute::RationalizingSubstitution}) {
    if (auto got = try_route(r, expr, var, pool)) return *got;
  }
  // 5. The power pullback, after a NotImplemented of the dispatcher.
  if (auto got = try_route(DispatchRoute::PowerPullback, expr, var, pool)) {
    if (*got) return *got;
  }
  return d;
}

std::optional<IntegralResult> sqrt_dispatch_method(ExprId expr, ExprId var, ExprPool& pool) {
  return integrate_algebraic_fallback(expr, var, pool);
}

}  // namespace tessaryn::integrate

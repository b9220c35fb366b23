/*
 * Integrates f = R·exp(β), with one radical of a polynomial inside β, by dividing the exponential
 * out of f, moving β and R into the radical field and solving one Risch equation there. The
 * components of the solution are turned back into an expression, multiplied by exp(β) and
 * simplified. This candidate is returned after its derivative has been compared with f at sample
 * points, in doubles first and in balls where the doubles differ. A shape that does not fit ends
 * as not applicable; budget stops, undecided equations and proofs of non-elementarity end as
 * failures.
 */
#include "integrate/tower/exp_algebraic.h"

#include <fmt/format.h>

#include <cmath>

#include "ball/eval.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/risch/alg_function_field.h"
#include "integrate/risch/alg_rde.h"
#include "integrate/risch/exp_fields.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/tower/common.h"
#include "integrate/tower/exp_alg_variants.h"
#include "kernel/display.h"

namespace tessaryn::exp_algebraic {

using namespace tower_integrate::detail;

// √x + 1 passes; x² fails for want of a radical, √x + √(x+1) because it has two, and √x + log(x)
// because of the logarithm.
bool is_algebraic_argument(ExprId beta, ExprId x, const ExprPool& pool) {
  return pool.contains_free(beta, x) && !has_generators(beta, x, pool) &&
         exp_case::find_single_poly_radical(beta, x, pool).has_value();
}

walk::WalkedOutcome collect_algebraic_exponentials(ExprId e, ExprId x, const ExprPool& pool,
                                                   std::vector<ExprId>& out) {
  // Sums, products and both parts of powers are entered, no application.
  return walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& d) {
        // The integrator requires exactly one entry, so a node met twice, as in exp(√x) +
        // x·exp(√x), must not be pushed again.
        if (d.kind() == Kind::Func && d.name() == "exp" && d.args().size() == 1 &&
            is_algebraic_argument(d.args()[0], x, pool) && std::find(out.begin(), out.end(), id) == out.end())
          out.push_back(id);
      },
      [](ExprId, const ExprData& d) {
        return d.kind() == Kind::Add || d.kind() == Kind::Mul || d.kind() == Kind::Pow;
      });
}

namespace {

// Differs is the one outcome that leads to the ball check; NonFinite and TooFewPoints reject the
// candidate at once.
enum class DoubleCheck : std::uint8_t { Agrees, NonFinite, Differs, TooFewPoints };

// A budget stop of an evaluation is the refusal.
std::expected<DoubleCheck, budget::BudgetError> double_check(ExprId ds, ExprId f, ExprId x, const ExprPool& pool) {
  int agree = 0;
  bool differs = false;
  for (double r : {0.55, 1.3, 2.1, 3.4}) {
    auto vread = jit::eval_univariate_or_stop(ds, x, pool, r);
    if (!vread) return std::unexpected(vread.error());
    auto wread = jit::eval_univariate_or_stop(f, x, pool, r);
    if (!wread) return std::unexpected(wread.error());
    const std::optional<double>& v = *vread;
    const std::optional<double>& w = *wread;
    // A point where either side has no value, or where f is not finite, counts neither for nor
    // against the candidate.
    if (!v || !w || !std::isfinite(*w)) continue;
    if (!std::isfinite(*v)) return DoubleCheck::NonFinite;
    // The tolerance is absolute for small f and relative for large f: at f = 999 a difference up
    // to 1e-3 still agrees.
    if (std::fabs(*v - *w) > 1e-6 * (1 + std::fabs(*w))) differs = true;
    else ++agree;
  }
  // One differing point outweighs any number of agreeing ones, because the balls can still settle
  // it in the candidate's favour.
  if (differs) return DoubleCheck::Differs;
  return agree >= 2 ? DoubleCheck::Agrees : DoubleCheck::TooFewPoints;
}

// G' − f as 256-bit balls at the sample points: false as soon as one ball
// excludes zero; true when at least two balls are finite, contain zero and
// are tight. Doubles cannot see through the cancellation of large
// alternating terms (exp(x^(1/8)) has coefficients up to 8!).
// A budget stop of an evaluation is the refusal.
std::expected<bool, budget::BudgetError> ball_check(ExprId ds, ExprId f, ExprId x, ExprPool& pool) {
  // The difference is built as one expression, so that the cancellation happens inside the 256-bit
  // evaluation and the radius of the ball reflects it.
  const ExprId r = pool.add({ds, pool.mul({pool.integer_i32(-1), f})});
  int agree = 0;
  for (double p : {0.55, 1.3, 2.1, 3.4}) {
    BallContext ctx;
    ctx.prec = 256;
    ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(p, 256));
    auto vread = ball::eval_expr_or_stop(ctx, r, pool);
    if (!vread) return std::unexpected(vread.error());
    auto wread = ball::eval_expr_or_stop(ctx, f, pool);
    if (!wread) return std::unexpected(wread.error());
    const std::optional<ArbBall>& v = *vread;
    const std::optional<ArbBall>& w = *wread;
    if (!v || !w || !std::isfinite(v->radius_f64()) || !std::isfinite(w->upper_f64()) ||
        !std::isfinite(w->lower_f64()))
      continue;
    // The ball encloses the true value, so one without zero proves G' ≠ f at this point.
    if (!v->contains_zero()) return false;
    const double scale = 1 + std::max(std::fabs(w->lower_f64()), std::fabs(w->upper_f64()));
    // A wide ball around zero proves little, so it is not counted; where f is about 1 the radius
    // must stay below about 2e-30.
    if (v->radius_f64() <= 1e-30 * scale) ++agree;
  }
  return agree >= 2;
}

}  // namespace

std::expected<bool, budget::BudgetError> numeric_check(ExprId G, ExprId f, ExprId x, ExprPool& pool) {
  const auto dread = diff_impl::simplified_derivative_or_stop(G, x, pool);
  if (!dread) return std::unexpected(dread.error());
  if (!*dread) return false;
  const ExprId ds = **dread;
  const auto doubles = double_check(ds, f, x, pool);
  if (!doubles) return std::unexpected(doubles.error());
  switch (*doubles) {
    case DoubleCheck::Agrees:
      return true;
    case DoubleCheck::Differs:
      return ball_check(ds, f, x, pool);
    default:
      return false;
  }
}

RischCaseOutcome integrate_exp_of_algebraic(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> exps;
  if (const walk::WalkedOutcome walked = collect_algebraic_exponentials(f, x, pool, exps); walked.stop())
    return failed(IntegrationError::stopped(*walked.stop()));
  // The ansatz v·exp(β) has one exponential, so exp(√x) + exp(2·√x) is turned away here.
  if (exps.size() != 1) return not_applicable();
  const ExprId E = exps[0];
  const ExprId beta = pool.node(E).args()[0];
  auto rad = exp_case::find_single_poly_radical(beta, x, pool);
  // The upper limit also makes the narrowing of the index to 32 bits lossless.
  if (!rad || rad->index < 2 || rad->index > exp_case::kMaxVariantRadicalIndex) return not_applicable();
  const std::uint32_t n = static_cast<std::uint32_t>(rad->index);
  const RatUniPoly& a = rad->radicand;
  auto F = AlgField::for_radical(n, a);
  if (!F) return not_applicable();
  auto B = exp_case::expr_to_radical_elem(beta, F->ring(), x, pool);
  if (!B) return not_applicable();
  const AlgField::Elem dbeta = F->derivative(AlgField::from_ring(*B));
  // exp(β) is transcendental over F only for a non-constant β.
  if (AlgField::is_zero(dbeta)) return not_applicable();
  // R = f·exp(β)^(−1), term by term.
  const ExprId P = pool.pow(E, pool.integer_i32(-1));
  // The inverse is multiplied into each summand so that the exponential can cancel there: x·E + E
  // becomes x·E·E^(−1) + E·E^(−1), which simplifies to x + 1.
  ExprId R;
  if (pool.kind(f) == Kind::Add) {
    std::vector<ExprId> terms;
    for (ExprId t : pool.node(f).args()) terms.push_back(pool.mul({t, P}));
    R = pool.add(terms);
  } else {
    R = pool.mul({f, P});
  }
  const auto Rs = simplified_or_stopped(R, pool);
  if (!Rs) return failed(Rs.error());
  R = *Rs;
  // An exponential left in R means that f is not linear in E, as with E² or a summand free of E; R
  // is then no element of the field.
  if (pool.contains_free(R, E)) return not_applicable();
  auto Rf = exp_case::expr_to_radical_elem(R, F->ring(), x, pool);
  if (!Rf) return not_applicable();
  if (auto b = budget_error()) return failed(*b);
  // yⁿ − a irreducible over ℚ(x) is what makes "no solution" a proof.
  const auto irreducible = alg_rde::radical_is_irreducible_or_stop(n, a);
  if (!irreducible) return failed(IntegrationError::stopped(irreducible.error()));
  // Over y² − x² = (y − x)·(y + x) a missing solution would prove nothing, so the solver is told
  // when the polynomial may factor.
  const bool maybe_reducible = !*irreducible;
  alg_rde::Outcome r = alg_rde::solve_rde(*F, dbeta, AlgField::from_ring(*Rf), maybe_reducible);
  if (r.is_no_solution())
    return failed(IntegrationError::non_elementary(
        fmt::format("∫ {} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational solution, "
                    "so no antiderivative of the form v·exp(β) exists",
                    display::message_text(pool, f))));
  if (r.is_refused()) {
    if (r.budget) return failed(budget_error_or(r.budget));
    return failed(IntegrationError::not_implemented(
        fmt::format("∫ {} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) could not be decided: {}",
                    display::message_text(pool, f), fmt(r.error))));
  }
  const ExprId A = qgcd::to_expr(a, x, pool);
  std::vector<ExprId> parts;
  // Component i belongs to a^(i/n). For n = 3 the components x, 0, 2 give x + 2·a^(2/3).
  for (std::size_t i = 0; i < r.y.size(); ++i) {
    if (r.y[i].is_zero()) continue;
    const ExprId Ei = ratfn_to_expr(r.y[i], x, pool);
    parts.push_back(i == 0 ? Ei
                           : pool.mul({Ei, pool.pow(A, pool.rational_i32(static_cast<std::int32_t>(i),
                                                                         static_cast<std::int32_t>(n)))}));
  }
  const ExprId V = build::sum_of(parts, pool);
  const auto G = simplified_or_stopped(pool.mul({V, E}), pool);
  if (!G) return failed(G.error());
  const auto agrees = numeric_check(*G, f, x, pool);
  if (!agrees) return failed(IntegrationError::stopped(agrees.error()));
  // A candidate that fails the check is dropped without any verdict on f.
  if (!*agrees) return not_applicable();
  return integrated("risch_exp_of_algebraic", f, *G);
}

}  // namespace tessaryn::exp_algebraic

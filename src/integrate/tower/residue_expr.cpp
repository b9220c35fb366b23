// The residue criterion on expressions: numerators and denominators without
// cancellation, Taylor coefficients in z, and the criterion itself with
// expression resultants and Wronskians confirmed by balls.
#include <cmath>
#include <unordered_map>

#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/tower/common.h"
#include "integrate/tower/radical_tower.h"
#include "poly/resultant.h"
#include "simplify/engine.h"

namespace tessaryn::tower_integrate {

using namespace tower_integrate::detail;

// Looks for a proof that Σ a_i·y^i with y^n = R has residues over the tower that are not
// proportional to constants. The sum is put over a common denominator D, two resultants eliminate
// y and the generator, and a polynomial S in z remains whose roots are the residues. Its Taylor
// coefficients in z are then compared in pairs: a ratio that varies with x settles the matter. The
// resultants need polynomials, so fractions are first split into numerator and denominator. Budget
// stops travel up as errors, except in the split, which falls back to a plain answer.
std::pair<ExprId, ExprId> numer_denom(ExprId e, ExprPool& pool) {
  using Pair = std::pair<ExprId, ExprId>;
  const ExprId one = pool.integer_i32(1);
  auto int_pow = [&](const ExprData& d) { return d.kind() == Kind::Pow && pool.kind(d.exp()) == Kind::Integer; };
  // Post-order over the nodes that split (sums, products, integer powers),
  // the last operand first, the order in which the parts are interned.
  const auto parts = walk::post_order_compute<Pair>(
      e, pool,
      [&](ExprId id, const ExprData& d, const walk::NodeMemo<Pair>& memo) -> std::optional<Pair> {
        if (int_pow(d)) {
          const auto [bn, bd] = memo.at(d.base());
          const Integer& k = pool.node(d.exp()).integer();
          // A negative exponent swaps the two halves and is negated: (a/b)^(−2) becomes b²/a².
          if (k.sign() < 0) {
            const ExprId mk = pool.integer(Integer(0L) - k);
            return Pair{pool.intern(ExprData::pow(bd, mk)), pool.intern(ExprData::pow(bn, mk))};
          }
          return Pair{pool.intern(ExprData::pow(bn, d.exp())), pool.intern(ExprData::pow(bd, d.exp()))};
        }
        // Anything else, including a power with a non-integer exponent such as a square root, is
        // kept whole over 1.
        if (d.kind() != Kind::Add && d.kind() != Kind::Mul) return Pair{id, one};
        std::vector<ExprId> ns, ds;
        for (ExprId c : d.args()) {
          ns.push_back(memo.at(c).first);
          ds.push_back(memo.at(c).second);
        }
        if (d.kind() == Kind::Mul) return Pair{pool.intern(ExprData::mul(ns)), pool.intern(ExprData::mul(ds))};
        // Each numerator is multiplied by the denominators of the other operands: a/b + c/d gives
        // (a·d + c·b)/(b·d). Equal denominators are not merged, so 1/x + 1/x ends over x·x.
        std::vector<ExprId> terms;
        for (std::size_t i = 0; i < ns.size(); ++i) {
          std::vector<ExprId> f{ns[i]};
          for (std::size_t j = 0; j < ds.size(); ++j)
            if (j != i) f.push_back(ds[j]);
          terms.push_back(pool.intern(ExprData::mul(std::move(f))));
        }
        return Pair{pool.intern(ExprData::add(std::move(terms))), pool.intern(ExprData::mul(std::move(ds)))};
      },
      [&](ExprId, const ExprData& d) -> std::vector<ExprId> {
        // The operands listed here must cover what the step above looks up in the memo; an integer
        // power needs its base only, as the exponent is read directly.
        if (int_pow(d)) return {d.base()};
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return walk::last_first(d.ids());
        return {};
      });
  // The expression over 1 when the budget stops the split.
  if (!parts || !*parts) return Pair{e, one};
  return **parts;
}

// Gives g^(k)(0)/k! for k = 0 to m. The list is shorter when a derivative cannot be formed, so
// callers must go by its size. For g = (1 + z)³ and k = 2, the second derivative at 0 is 6, and
// 6/2! = 3.
std::expected<std::vector<ExprId>, budget::BudgetError> taylor_coefficients(ExprId g, ExprId z, std::uint32_t m,
                                                                            ExprPool& pool) {
  auto at_zero = [&](ExprId e) { return pool.substitute(e, SubstMap{{z, pool.integer_i32(0)}}); };
  const auto g0 = rules::simplified_or_stop(at_zero(g), pool);
  if (!g0) return std::unexpected(g0.error());
  const auto c0 = rules::simplified_or_stop(*g0, pool);
  if (!c0) return std::unexpected(c0.error());
  std::vector<ExprId> out{*c0};
  // A derivative that fails ends the list; the differentiator's stop is the
  // stop.
  auto underived = [&](const DiffError& e) -> std::expected<std::vector<ExprId>, budget::BudgetError> {
    if (const budget::BudgetError* stop = e.budget_refusal()) return std::unexpected(*stop);
    return out;
  };
  auto d = diff_impl::diff(g, z, pool);
  if (!d) return underived(d.error());
  auto cur = rules::simplified_or_stop(d->value, pool);
  if (!cur) return std::unexpected(cur.error());
  Integer fact(1L);
  for (std::uint32_t k = 1; k <= m; ++k) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    fact = fact * Integer(static_cast<long>(k));
    // Zero is put in for z only in this copy; cur keeps z because the next derivative is taken
    // from it.
    const auto ck = rules::simplified_or_stop(at_zero(*cur), pool);
    if (!ck) return std::unexpected(ck.error());
    const auto term = rules::simplified_or_stop(pool.mul({*ck, pool.pow(pool.integer(fact), pool.integer_i32(-1))}), pool);
    if (!term) return std::unexpected(term.error());
    out.push_back(*term);
    if (k == m) break;
    auto dn = diff_impl::diff(*cur, z, pool);
    if (!dn) return underived(dn.error());
    cur = rules::simplified_or_stop(dn->value, pool);
    if (!cur) return std::unexpected(cur.error());
  }
  return out;
}

// True is a proof that the criterion fails; false only means that nothing was proved, whether
// through a size limit, an unmet precondition or a missing witness.
std::expected<bool, budget::BudgetError> fails_residue_criterion(const std::vector<TExpr>& a, const TExpr& r,
                                                                 ExprId theta, std::uint64_t n, ExprId x,
                                                                 ExprPool& pool) {
  if (n < 2 || n > kMaxResidueIndex || r.is_zero()) return false;
  // A derivative that fails is no verdict; the differentiator's stop is the
  // stop.
  auto underived = [](const DiffError& e) -> std::expected<bool, budget::BudgetError> {
    if (const budget::BudgetError* stop = e.budget_refusal()) return std::unexpected(*stop);
    return false;
  };
  const ExprData& td = pool.node(theta);
  const bool exp_kind = td.kind() == Kind::Func && td.name() == "exp";
  auto dtheta = diff_impl::diff(theta, x, pool);
  if (!dtheta) return underived(dtheta.error());
  const auto theta_read = rules::simplified_or_stop(dtheta->value, pool);
  if (!theta_read) return std::unexpected(theta_read.error());
  const ExprId theta_p = *theta_read;
  // D, the lcm of the denominators; of positive θ-degree, squarefree by its
  // formal θ-derivative, θ ∤ D for an exponential, coprime to R.
  TPoly D{RatFn::from_i64(1)};
  for (const TExpr& ai : a)
    if (!ai.is_zero()) D = tower_field::lcm_tpoly(D, ai.den);
  D = tower_field::poly_trim(std::move(D));
  // Without θ in the denominators there is no pole in θ whose residue could be tested.
  if (D.size() < 2) return false;
  const std::int64_t ddeg = static_cast<std::int64_t>(D.size()) - 1;
  if (ddeg > kMaxResidueDenominatorDegree || ddeg * static_cast<std::int64_t>(n) > kMaxResidueWork) return false;
  const TPoly Dp = RatFn::index_multiples(D, 0, 1);
  // A constant gcd means D has no repeated root, so the poles are simple and the formula A/D' for
  // the residue holds.
  if (tower_field::poly_gcd(D, Dp).size() != 1) return false;
  // For an exponential, θ' is a multiple of θ, so D' would vanish at θ = 0 along with D and the
  // residue formula would break down there.
  if (exp_kind && D[0].is_zero()) return false;
  // Where R has neither a zero nor a pole, y does not ramify, so the roots of D stay simple poles
  // after y is adjoined.
  if (tower_field::poly_gcd(D, r.num).size() != 1 || tower_field::poly_gcd(D, r.den).size() != 1) return false;
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());

  const ExprId t = pool.symbol("$p1_t$", Domain::Complex);
  const ExprId y = pool.symbol("$p1_y$", Domain::Complex);
  const ExprId z = pool.symbol("$p1_z$", Domain::Complex);
  // With θ replaced by the independent symbol t, differentiating by x leaves it alone; its own
  // change is added through θ' below.
  const SubstMap to_t{{theta, t}};
  const ExprId Dt = pool.substitute(theta_poly_to_expr(D, x, theta, pool), to_t);
  const ExprId Rt = pool.substitute(texpr_to_expr(r, x, theta, pool), to_t);
  const ExprId theta_pt = pool.substitute(theta_p, to_t);
  // A = D·f term by term.
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    // D is a multiple of each denominator, so the division should be exact: for D = (θ+1)(θ−1) and
    // the denominator θ+1, the numerator is multiplied by θ−1.
    auto [q, rem] = number_field::poly_div_rem(number_field::RatFnField{}, D, a[i].den);
    if (!rem.empty()) return false;
    const TPoly num = number_field::poly_mul(number_field::RatFnField{}, std::span<const RatFn>(a[i].num),
                                             std::span<const RatFn>(q));
    ExprId term = pool.substitute(theta_poly_to_expr(num, x, theta, pool), to_t);
    if (i >= 1) term = pool.mul({term, pool.pow(y, pool.integer(Integer(static_cast<unsigned long>(i))))});
    terms.push_back(term);
  }
  if (terms.empty()) return false;
  const ExprId A = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  // The tower derivative of D: ∂D/∂x + ∂D/∂t·θ'.
  auto Dx = diff_impl::diff(Dt, x, pool);
  if (!Dx) return underived(Dx.error());
  auto Dtt = diff_impl::diff(Dt, t, pool);
  if (!Dtt) return underived(Dtt.error());
  const ExprId Dprime = pool.add({Dx->value, pool.mul({Dtt->value, theta_pt})});
  // The residue at a simple root of D is A/D', so P1 vanishes exactly when z is that residue. For
  // f = 1/θ with θ = log(x), D' = 1/x and P1 = 1 − z/x, which gives z = x, not a constant.
  const ExprId P1 = pool.add({A, pool.mul({pool.integer_i32(-1), z, Dprime})});
  const ExprId P2 = pool.add({pool.pow(y, pool.integer(Integer(static_cast<unsigned long>(n)))),
                              pool.mul({pool.integer_i32(-1), Rt})});
  // A resultant's stop is its Stopped error; any other refusal of it is no
  // verdict.
  auto no_resultant = [](const resultant::ResultantError& e) -> std::expected<bool, budget::BudgetError> {
    if (const budget::BudgetError* stop = e.budget_refusal()) return std::unexpected(*stop);
    return false;
  };
  auto S1 = resultant::resultant(numer_denom(P1, pool).first, numer_denom(P2, pool).first, y, pool);
  if (!S1) return no_resultant(S1.error());
  // The split into numerators does not report a stop of its own, so the budget is polled after
  // each resultant.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  auto S2 = resultant::resultant(S1->value, numer_denom(Dt, pool).first, t, pool);
  if (!S2) return no_resultant(S2.error());
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  const auto S_read = rules::simplified_or_stop(S2->value, pool);
  if (!S_read) return std::unexpected(S_read.error());
  const ExprId S = *S_read;
  // S may have a higher degree in z than n, but a partial list is enough, since one varying ratio
  // already decides.
  auto coefficients = taylor_coefficients(S, z, static_cast<std::uint32_t>(n), pool);
  if (!coefficients) return std::unexpected(coefficients.error());
  const std::vector<ExprId>& c = *coefficients;
  if (c.empty()) return false;
  // A Wronskian c_i'·c_j − c_i·c_j' shown non-zero by a ball at a point.
  auto nonzero_at = [&](ExprId W, double at) {
    BallContext ctx;
    ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(at, 128));
    auto v = ArbBall::eval_expr(ctx, W, pool);
    if (!v || !std::isfinite(v->lower_f64()) || !std::isfinite(v->upper_f64())) return false;
    // The whole enclosure must lie on one side of zero with a margin; a ball that touches zero
    // proves nothing.
    return v->lower_f64() > 1e-9 || v->upper_f64() < -1e-9;
  };
  for (std::size_t i = 0; i < c.size(); ++i) {
    auto di = diff_impl::diff(c[i], x, pool);
    if (!di) return underived(di.error());
    for (std::size_t j = i + 1; j < c.size(); ++j) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      auto dj = diff_impl::diff(c[j], x, pool);
      if (!dj) return underived(dj.error());
      // The Wronskian is identically zero when c_i/c_j is constant. With n = 2 the example f =
      // 1/log(x) gives S = (x − z)² up to sign, so c_0 = x², c_1 = −2x and W = 2x·(−2x) + x²·2 =
      // −2x².
      const auto W_read = rules::simplified_or_stop(
          pool.add({pool.mul({di->value, c[j]}), pool.mul({pool.integer_i32(-1), c[i], dj->value})}), pool);
      if (!W_read) return std::unexpected(W_read.error());
      const ExprId W = *W_read;
      if (pool.kind(W) == Kind::Integer && pool.node(W).integer().is_zero()) continue;
      // One point with a non-zero value is enough; several are tried because W may vanish or be
      // undefined at some of them.
      for (double at : {0.37, 0.91, 1.73, 2.59, 3.42})
        if (nonzero_at(W, at)) return true;
    }
  }
  return false;
}

}  // namespace tessaryn::tower_integrate

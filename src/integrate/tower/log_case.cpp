// The logarithmic case: f = a_0 + a_1·θ + … + a_n·θ^n with θ = log(u),
// integrated from the top coefficient down. A top coefficient that is a
// constant multiple of θ' = u'/u contributes a power θ^(n+1); any other is
// integrated below θ and handled by parts, which moves −n·B·θ' into the
// next lower coefficient. Before that, a limited-integration test proves
// non-elementarity when the top coefficient is not b' + c·(n+1)·θ' for b in
// K(x) and a constant c (K the field of the coefficients' constants).
#include <fmt/format.h>

#include "diff/diff.h"
#include "integrate/risch/constant_ext.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/nf_rde.h"
#include "integrate/rational/k_rational.h"
#include "integrate/rational/rational.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"
#include "kernel/display.h"
#include "nfield/field.h"

namespace tessaryn {

using namespace tower_integrate::detail;

namespace log_case {
namespace {

// The largest degree in θ the case works on (one recursion level each).
constexpr std::size_t kMaxLogDegree = 256;

// Holds (integrand, θ, x) in the thread's in-progress set for its scope;
// the set travels onto the stack segments that run the integration's
// deeper recursion, so the guard holds there too.
class ActiveGuard {
 public:
  // entered_ records whether this guard made the entry. A guard whose key was not entered leaves
  // the set alone on destruction, so it cannot remove an entry that an outer guard still relies
  // on.
  explicit ActiveGuard(InProgressKey key) : key_(key), entered_(enter_in_progress(key)) {}
  ~ActiveGuard() {
    if (entered_) release_in_progress(key_);
  }
  // A copy would carry the same entered_ flag and release the key a second time.
  ActiveGuard(const ActiveGuard&) = delete;
  ActiveGuard& operator=(const ActiveGuard&) = delete;

 private:
  InProgressKey key_;
  bool entered_;
};

// The test is for the integer 0 itself. An expression that merely equals zero passes as nonzero
// until it has been simplified, which is why callers simplify a coefficient first or test it again
// afterwards.
bool is_zero(ExprId e, const ExprPool& pool) { return is_int(e, pool, 0); }

// Scans down from count − 1 and ignores entries at or above count. For {x, 0, 3, 0} with count 4
// the result is 2. Index 0 also comes back when all the entries are zero, so a caller must still
// be ready for a[0] to be zero.
std::size_t top_nonzero_index(const std::vector<ExprId>& a, std::size_t count, const ExprPool& pool) {
  for (std::size_t i = count; i-- > 0;)
    if (!is_zero(a[i], pool)) return i;
  return 0;
}

// The first power is returned as θ itself, so no θ^1 node is built that would compare unequal to
// the generator.
ExprId generator_power(ExprId theta, std::uint64_t n, ExprPool& pool) {
  if (n == 1) return theta;
  return pool.pow(theta, pool.integer_i64(static_cast<std::int64_t>(n)));
}

// c with a = c·u'/u and c free of x; a budget stop as the Stopped error.
std::expected<std::optional<ExprId>, IntegrationError> log_derivative_multiple(ExprId a, ExprId u, ExprId x,
                                                                               ExprPool& pool) {
  auto d = diff_impl::diff(u, x, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    // An argument that cannot be differentiated counts as "no multiple", which sends the caller on
    // to integration by parts.
    return std::nullopt;
  }
  const auto ds = simplified_or_stopped(d->value, pool);
  if (!ds) return std::unexpected(ds.error());
  // c is found by dividing by u', so a constant u has to leave before the power −1 is formed.
  if (is_zero(*ds, pool)) return std::nullopt;
  // Solves a = c·u'/u for c. With u = x² + 1 and a = x/(x² + 1), u' is 2x and c becomes x/(2x) =
  // 1/2. The test for x below depends on the simplifier cancelling. If an x survives, the term is
  // treated as no multiple and goes to by-parts instead.
  const auto c = simplified_or_stopped(pool.mul({a, u, pool.pow(*ds, pool.integer_i32(-1))}), pool);
  if (!c) return std::unexpected(c.error());
  if (pool.contains_free(*c, x)) return std::nullopt;
  return *c;
}

// In contrast to log_derivative_multiple, a failed derivative is an error here: by-parts needs θ'
// to form the next coefficient and cannot go on without it.
LevelResult differentiate_argument(ExprId u, ExprId x, ExprPool& pool) {
  auto d = diff_impl::diff(u, x, pool);
  if (!d && d.error().budget_refusal()) return std::unexpected(IntegrationError::stopped(*d.error().budget_refusal()));
  if (!d)
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("could not differentiate {}: {}", display::message_text(pool, u), d.error().message())));
  return d->value;
}

// Passed by reference through the whole recursion. pool and log are references to the caller's
// objects, so all levels append their steps to one list.
struct Ctx {
  ExprId theta, u, x;
  ExprPool& pool;
  std::vector<RewriteStep>& log;
};

// Integrates the sum of a[i]·θ^i for i < m; entries from m up are ignored. Each recursive call
// passes an n below m, which ends the recursion. For log(x)², a = {0, 0, 1}: by-parts gives x·θ²
// and leaves {0, −2}, the next level gives −2x·θ and leaves {2}, and the last gives 2x, in total
// x·θ² − 2x·θ + 2x.
LevelResult integrate_log_polynomial(const std::vector<ExprId>& a, std::size_t m, Ctx& C) {
  ExprPool& pool = C.pool;
  const ExprId zero = pool.integer_i32(0);
  if (m == 0) return zero;
  if (auto b = budget_error()) return std::unexpected(*b);
  const std::size_t n = top_nonzero_index(a, m, pool);
  // Only the θ-free term is left. The generator is allowed in this answer, since no lower
  // coefficient has to stay free of it: a[0] = 1/x with θ = log(x) may integrate to θ.
  if (n == 0) {
    const auto c = simplified_or_stopped(a[0], pool);
    if (!c) return c;
    auto [kappa, g] = poly_rde::split_constant_factor(*c, C.x, pool);
    auto F = integrate_base(g, C.theta, C.x, pool, C.log, false);
    if (!F) return F;
    return exp_case::mul_unless_one(kappa, *F, pool);
  }
  const auto top = simplified_or_stopped(a[n], pool);
  if (!top) return top;
  const ExprId c = *top;
  // The coefficient may turn out to be zero only after simplification. Calling again with m = n
  // drops it and looks for the next nonzero one.
  if (is_zero(c, pool)) return integrate_log_polynomial(a, n, C);
  auto [kappa, g] = poly_rde::split_constant_factor(c, C.x, pool);
  const ExprId np1 = pool.integer_i64(static_cast<std::int64_t>(n + 1));
  // Integrates κ·d·θ'·θ^n as κ·d/(n+1)·θ^(n+1). For n = 1, κ = 3 and d = 1/2 the factor w is 3/4
  // and the term is 3/4·θ². A factor of 1 is left out of the product.
  auto power_term = [&](ExprId d) -> LevelResult {
    const auto w = simplified_or_stopped(pool.mul({kappa, d, pool.pow(np1, pool.integer_i32(-1))}), pool);
    if (!w) return w;
    const ExprId p = pool.pow(C.theta, np1);
    return is_int(*w, pool, 1) ? p : pool.mul({*w, p});
  };
  // By parts on h: P = V·θ^n with V = κ·∫h, and the lower coefficients with
  // a_(n−1) − n·V·θ'.
  struct Parts {
    ExprId P;
    std::vector<ExprId> lower;
  };
  auto by_parts = [&](ExprId h) -> std::expected<Parts, IntegrationError> {
    // The generator is forbidden here. If B contained θ, V·θ^n would have a higher degree than n
    // and the new a_(n−1) would contain θ, so the entries of lower would no longer be coefficients
    // of a polynomial in θ.
    auto B = integrate_base(h, C.theta, C.x, pool, C.log, true);
    if (!B) return std::unexpected(B.error());
    const auto Vs = simplified_or_stopped(exp_case::mul_unless_one(kappa, *B, pool), pool);
    if (!Vs) return std::unexpected(Vs.error());
    const ExprId V = *Vs;
    const ExprId tn = generator_power(C.theta, n, pool);
    const ExprId P = is_int(V, pool, 1) ? tn : pool.mul({V, tn});
    auto du = differentiate_argument(C.u, C.x, pool);
    if (!du) return std::unexpected(du.error());
    // One checked simplifier serves the next steps, and its budget stop is read once after the
    // last of them. Nothing computed with it may be returned before that check.
    rules::CheckedSimplifier simp(pool);
    const ExprId tp = simp(pool.mul({simp(*du), pool.pow(C.u, pool.integer_i32(-1))}));
    const ExprId X = simp(pool.mul({pool.integer_i64(-static_cast<std::int64_t>(n)), V, tp}));
    // Copies a[0] to a[n−1] and leaves out the top coefficient, which P has used up. The size n
    // matches the m = n of the following recursive call, and n ≥ 1 here, so lower[n − 1] exists.
    std::vector<ExprId> lower(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
    lower[n - 1] = simp(pool.add({lower[n - 1], X}));
    if (auto stop = stop_of(simp)) return std::unexpected(*stop);
    return Parts{P, std::move(lower)};
  };
  // A constant multiple of θ'.
  auto whole = log_derivative_multiple(g, C.u, C.x, pool);
  // Must be tried before by-parts. For log(x)/x, by-parts would need ∫1/x, which is θ itself and
  // is forbidden there, while this branch gives d = 1 and θ²/2 directly.
  if (!whole) return std::unexpected(whole.error());
  if (const std::optional<ExprId>& d = *whole) {
    const auto T = power_term(*d);
    if (!T) return T;
    // The power term leaves nothing behind in the lower coefficients, so the recursion continues
    // on the unchanged vector with m = n.
    auto H = integrate_log_polynomial(a, n, C);
    if (!H) return H;
    const auto S = simp_into(is_zero(*H, pool) ? *T : pool.add({*T, *H}), pool, C.log);
    if (!S) return S;
    add_step(C.log, "risch_log_deriv_poly", c, *S);
    return S;
  }
  // A sum with some operands that are multiples of θ'.
  if (pool.kind(g) == Kind::Add) {
    // D collects the constants d_j and not the operands themselves; R collects the operands that
    // are no multiple. For g = 1 + 1/x with θ = log(x), D = {1} comes from 1/x and R = {1} from
    // the operand 1.
    std::vector<ExprId> D, R;
    for (ExprId op : pool.node(g).args()) {
      auto dj = log_derivative_multiple(op, C.u, C.x, pool);
      if (!dj) return std::unexpected(dj.error());
      if (*dj) {
        D.push_back(**dj);
      } else {
        R.push_back(op);
      }
    }
    // The split helps only when both groups have members. Otherwise the sum goes to by_parts
    // undivided.
    if (!D.empty() && !R.empty()) {
      const auto T = power_term(build::sum_of(D, pool));
      if (!T) return T;
      const ExprId r = build::sum_of(R, pool);
      ExprId P = zero;
      std::vector<ExprId> lower(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
      if (!is_zero(r, pool)) {
        auto p = by_parts(r);
        if (!p) return std::unexpected(p.error());
        P = p->P;
        lower = std::move(p->lower);
      }
      // lower already includes the by-parts correction when r is nonzero, and is the plain copy of
      // a[0] to a[n−1] when it is zero. Passing a here would lose the −n·V·θ' term.
      auto H = integrate_log_polynomial(lower, n, C);
      if (!H) return H;
      std::vector<ExprId> parts;
      for (ExprId e : {*T, P, *H})
        if (!is_zero(e, pool)) parts.push_back(e);
      return simp_into(build::sum_of(parts, pool), pool, C.log);
    }
  }
  auto p = by_parts(g);
  if (!p) return std::unexpected(p.error());
  auto H = integrate_log_polynomial(p->lower, n, C);
  if (!H) return H;
  const auto S = simp_into(is_zero(*H, pool) ? p->P : pool.add({p->P, *H}), pool, C.log);
  if (!S) return S;
  add_step(C.log, "risch_log_ibp", c, *S);
  return S;
}

// The limited-integration test on the top coefficient: an error only for a
// proof (NonElementary) or a budget stop.
std::optional<IntegrationError> limited_integration_test(const std::vector<ExprId>& a, std::size_t n, ExprId u,
                                                         ExprId x, ExprPool& pool) {
  // The verdict needs every coefficient, u and u'/u to be readable over K(x). Whatever cannot be
  // read ends the test with nullopt, meaning undecided, and the integration then goes on as usual.
  const auto c = simplified_or_stopped(a[n], pool);
  if (!c) return c.error();
  // κ is dropped because scaling by a nonzero constant does not change whether b and c exist.
  auto [kappa, g] = poly_rde::split_constant_factor(*c, x, pool);
  (void)kappa;
  // The field of constants: that of the top coefficient's radical constants,
  // or ℚ.
  auto extread = exp_case::find_constant_extension_or_stop(g, pool);
  if (!extread) return IntegrationError::stopped(extread.error());
  const std::optional<ConstantExtension>& ext = *extread;
  std::optional<numfield::NumberField> K;
  std::vector<RadicalImage> images;
  if (ext) {
    auto nf = ext->number_field();
    if (!nf && nf.error().budget_refusal()) return IntegrationError::stopped(*nf.error().budget_refusal());
    if (!nf) return std::nullopt;
    K = nf->first;
    images = nf->second;
  } else {
    // Without radical constants K comes from a polynomial of degree one, which adds nothing to ℚ,
    // and images stays empty.
    auto q = numfield::NumberField::make(RatUniPoly{Rational(0, 1), Rational(1, 1)});
    if (!q) return std::nullopt;
    K = *q;
  }
  // The result has two layers: the outer error is a budget stop, while an empty optional inside
  // means that e was not read as a fraction over K(x). The lambda refers to K and images, so both
  // must be filled in before it is called.
  auto conv = [&](ExprId e) { return exp_case::expr_to_ext_fraction_or_stop(e, x, images, *K, pool); };
  auto A = conv(g);
  if (!A) return IntegrationError::stopped(A.error());
  if (!*A) return std::nullopt;
  // The fractions read here are discarded; the loop only checks that the lower coefficients lie in
  // K(x). K was chosen from the top coefficient alone, so a lower one that does not read over it
  // leaves the test undecided.
  for (std::size_t i = 0; i < n; ++i) {
    const auto ci = simplified_or_stopped(a[i], pool);
    if (!ci) return ci.error();
    if (is_zero(*ci, pool)) continue;
    auto [ki, gi] = poly_rde::split_constant_factor(*ci, x, pool);
    (void)ki;
    auto Gi = conv(gi);
    if (!Gi) return IntegrationError::stopped(Gi.error());
    if (!*Gi) return std::nullopt;
  }
  // θ must be a logarithm over K(x): u itself lies in K(x).
  auto U = conv(u);
  if (!U) return IntegrationError::stopped(U.error());
  if (!*U) return std::nullopt;
  auto d = diff_impl::diff(u, x, pool);
  if (!d) {
    if (const budget::BudgetError* stop = d.error().budget_refusal()) return IntegrationError::stopped(*stop);
    return std::nullopt;
  }
  const auto ds = simplified_or_stopped(d->value, pool);
  if (!ds) return ds.error();
  // A constant u would make θ a constant and not a new generator, and the argument from the top
  // coefficient would not apply.
  if (is_zero(*ds, pool)) return std::nullopt;
  const auto t = simplified_or_stopped(pool.mul({*ds, pool.pow(u, pool.integer_i32(-1))}), pool);
  if (!t) return t.error();
  auto T = conv(*t);
  if (!T) return IntegrationError::stopped(T.error());
  if (!*T) return std::nullopt;
  LimitedOutcome r = rational_rde::solve_limited_over_nf(*K, (*A)->first, (*A)->second, (*T)->first, (*T)->second,
                                                         static_cast<std::int64_t>(n));
  // Example: log(x)/(x + 1) has top coefficient 1/(x + 1) and θ' = 1/x. No b' + 2c/x equals it,
  // because a derivative of a rational function has residue 0 at x = −1 and 1/(x + 1) has residue
  // 1 there.
  if (r.kind == LimitedOutcome::Kind::NoSolution)
    return IntegrationError::non_elementary(fmt::format(
        "∫ Σ c_k·log({})^k dx: the top coefficient is not the derivative of an element of the coefficient field "
        "plus a constant multiple of the tower generator's logarithmic derivative — the limited integration "
        "problem (primitive case) has no solution, so the integral is non-elementary (dilogarithm-type)",
        display::message_text(pool, u)));
  // A refusal without a budget stop proves nothing and ends as undecided. A solution is not passed
  // on either, as integrate_log_polynomial finds its own antiderivatives.
  if (r.kind == LimitedOutcome::Kind::Refused && r.budget) return budget_error_or(r.budget);
  return std::nullopt;
}

// An antiderivative over K(x) for a coefficient with radical constants.
std::optional<LevelResult> rational_antiderivative_over_nf(ExprId c, ExprId x, ExprPool& pool) {
  // Three outcomes: nullopt when this method has no answer, an error for a budget stop, and
  // otherwise the antiderivative. Callers must test the optional before the LevelResult inside it.
  auto extread = exp_case::find_constant_extension_or_stop(c, pool);
  if (!extread) return std::unexpected(IntegrationError::stopped(extread.error()));
  const std::optional<ConstantExtension>& ext = *extread;
  if (!ext) return std::nullopt;
  auto nf = ext->number_field();
  if (!nf && nf.error().budget_refusal())
    return std::unexpected(IntegrationError::stopped(*nf.error().budget_refusal()));
  if (!nf) return std::nullopt;
  auto read = exp_case::expr_to_ext_fraction_or_stop(c, x, nf->second, nf->first, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<std::pair<NfPoly, NfPoly>>& pq = *read;
  if (!pq) return std::nullopt;
  // The empty polynomial is the zero coefficient in y' + 0·y = c, so a solution y is an
  // antiderivative in K(x). 2√2·x gives √2·x², while 1/(x + √2) has no such solution and is left
  // to integrate_rational_over_nf_logs.
  NfRdeOutcome r = rational_rde::solve_rde_over_nf(nf->first, NfPoly{}, pq->first, pq->second);
  if (r.is_refused() && r.budget) return std::unexpected(budget_error_or(r.budget));
  if (!r.is_solved()) return std::nullopt;
  return exp_case::ext_fraction_to_expr(r.num, r.den, x, *ext, pool);
}

// Some coefficient has a logarithm log(v) ≠ θ with v'/v a constant multiple
// of θ' = u'/u; a budget stop of the simplifier as the Stopped error.
std::expected<bool, IntegrationError> hides_generator(const std::vector<ExprId>& a, ExprId u, ExprId theta, ExprId x,
                                                      ExprPool& pool) {
  // Where the question cannot be settled the answer is true. That costs the caller a proof,
  // whereas a wrong false would let an unproven verdict stand.
  auto du = diff_impl::diff(u, x, pool);
  if (!du) {
    if (const budget::BudgetError* stop = du.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    return true;
  }
  const auto tp = simplified_or_stopped(pool.mul({du->value, pool.pow(u, pool.integer_i32(-1))}), pool);
  if (!tp) return std::unexpected(tp.error());
  if (is_zero(*tp, pool)) return true;
  for (ExprId c : a) {
    const auto levels = generators_or_stop(c, x, pool);
    if (!levels) return std::unexpected(IntegrationError::stopped(levels.error()));
    for (const TowerLevel& g : *levels) {
      // θ is recognised by its expression id. Comparing θ with itself would give the ratio 1 and
      // report every use of it as a hidden generator.
      if (!g.is_log || g.generator == theta) continue;
      auto dv = diff_impl::diff(g.argument, x, pool);
      if (!dv) {
        if (const budget::BudgetError* stop = dv.error().budget_refusal())
          return std::unexpected(IntegrationError::stopped(*stop));
        return true;
      }
      // The ratio (v'/v)/(u'/u) is free of x exactly when the two logarithms depend on each other.
      // For v = x² and u = x it is (2/x)/(1/x) = 2, and for v = x + 1 it is x/(x + 1), which keeps
      // its x.
      const auto r = simplified_or_stopped(
          pool.mul({dv->value, pool.pow(g.argument, pool.integer_i32(-1)), pool.pow(*tp, pool.integer_i32(-1))}),
          pool);
      if (!r) return std::unexpected(r.error());
      if (!pool.contains_free(*r, x)) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::optional<ExprId>, IntegrationError> integrate_rational_over_nf_logs(ExprId c, ExprId x,
                                                                                      ExprPool& pool) {
  // Reads c over its constant field in the same way as rational_antiderivative_over_nf, but hands
  // it to an integrator whose result may contain logarithms. A c without radical constants gives
  // nullopt.
  auto extread = exp_case::find_constant_extension_or_stop(c, pool);
  if (!extread) return std::unexpected(IntegrationError::stopped(extread.error()));
  const std::optional<ConstantExtension>& ext = *extread;
  if (!ext) return std::nullopt;
  auto nf = ext->number_field();
  if (!nf && nf.error().budget_refusal())
    return std::unexpected(IntegrationError::stopped(*nf.error().budget_refusal()));
  if (!nf) return std::nullopt;
  auto read = exp_case::expr_to_ext_fraction_or_stop(c, x, nf->second, nf->first, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<std::pair<NfPoly, NfPoly>>& pq = *read;
  if (!pq) return std::nullopt;
  auto r = k_rational_integrate::integrate_rational_over_nf_or_stop(nf->first, number_field::descriptor_of(*ext),
                                                                    pq->first, pq->second);
  if (!r) return std::unexpected(IntegrationError::stopped(r.error()));
  if (!*r) return std::nullopt;
  return k_rational_integrate::integral_to_expr(**r, x, *ext, pool);
}

// The key has to match the one integrate_base enters, so c must be the simplified coefficient.
bool is_active_log_integrand(ExprId c, ExprId theta, ExprId x) { return is_in_progress(InProgressKey{c, theta, x}); }

}  // namespace log_case

// Tries the rules, the rational integrator, the two number-field methods and finally the full
// engine, and returns the first acceptable answer. With forbid_generator, an answer containing θ
// is rejected and the next method gets its turn. The budget is checked between the stages, so that
// a spent budget is reported as a stop and not as a missing answer.
LevelResult integrate_base(ExprId c, ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& log,
                           bool forbid_generator) {
  if (auto b = budget_error()) return std::unexpected(*b);
  auto acceptable = [&](ExprId F) { return !forbid_generator || !pool.contains_free(F, theta); };
  const auto sread = simplified_or_stopped(c, pool);
  if (!sread) return sread;
  const ExprId s = *sread;
  if (is_int(s, pool, 0)) return s;
  {
    // The steps go to a local list first and reach log only if the answer is accepted. Otherwise
    // log would show a derivation that was not used.
    std::vector<RewriteStep> local;
    auto r = integrate::integrate_by_rules(s, x, pool, local);
    if (r) {
      const auto F = simplified_or_stopped(*r, pool);
      if (!F) return F;
      if (acceptable(*F)) {
        for (auto& st : local) log.push_back(std::move(st));
        return *F;
      }
    } else if (r.error().kind() != IntegrationError::Kind::NotImplemented) {
      // NotImplemented means that the rules found nothing and the next method may try. Any other
      // error, such as a proof or a budget stop, is final.
      return std::unexpected(r.error());
    }
  }
  if (auto b = budget_error()) return std::unexpected(*b);
  {
    const auto F = rational_integrate::integrate_rational_checked(s, x, pool);
    if (!F) return std::unexpected(IntegrationError::stopped(F.error()));
    if (*F) {
      const auto Fs = simplified_or_stopped(**F, pool);
      // An error of the simplifier is returned as well; only a result containing the forbidden θ
      // falls through.
      if (!Fs || acceptable(*Fs)) return Fs;
    }
  }
  if (auto b = budget_error()) return std::unexpected(*b);
  if (auto F = log_case::rational_antiderivative_over_nf(s, x, pool)) {
    if (!*F) return *F;
    const auto Fs = simplified_or_stopped(**F, pool);
    if (!Fs || acceptable(*Fs)) return Fs;
  }
  if (auto b = budget_error()) return std::unexpected(*b);
  {
    const auto F = log_case::integrate_rational_over_nf_logs(s, x, pool);
    if (!F) return std::unexpected(F.error());
    if (*F) {
      const auto Fs = simplified_or_stopped(**F, pool);
      if (!Fs || acceptable(*Fs)) return Fs;
    }
  }
  // Must come before the guard below, which enters this same key. The nested engine can hand the
  // same integrand back to integrate_base, and without this test the two would call each other
  // without end.
  if (log_case::is_active_log_integrand(s, theta, x))
    return std::unexpected(
        IntegrationError::not_implemented("lower-tower integration would re-enter the active log generator"));
  // Lives until the function returns and so covers the whole nested integration.
  log_case::ActiveGuard guard(log_case::InProgressKey{s, theta, x});
  auto r = integrate::integrate_nested(s, x, pool);
  if (!r) {
    // A proof stays a proof, and a budget stop stops everything at once.
    if (r.error().kind() == IntegrationError::Kind::NonElementary || r.error().budget_refusal())
      return std::unexpected(r.error());
    if (auto b = budget_error()) return std::unexpected(*b);
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("integrate_base: {} is not integrable in the base field", display::message_text(pool, s))));
  }
  const auto F = simplified_or_stopped(r->value, pool);
  // No method is left to try, so a result containing θ ends as NotImplemented. It is not a proof,
  // since an antiderivative was found.
  if (F && !acceptable(*F))
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("integrate_base: integral of {} introduces the current log generator", display::message_text(pool, s))));
  return F;
}

LevelResult integrate_log_tower(ExprId f, const TowerLevel& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& log) {
  if (!level.is_log) return std::unexpected(IntegrationError::not_implemented("integrate_log_tower called with non-Log level"));
  if (auto b = budget_error()) return std::unexpected(*b);
  const ExprId theta = level.generator, u = level.argument;
  auto read = theta_coefficients(f, theta, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  std::optional<std::vector<ExprId>>& coeffs = *read;
  // f is not a polynomial in θ, as with 1/log(x), and this case does not handle it.
  if (!coeffs) {
    if (auto b = budget_error()) return std::unexpected(*b);
    return std::unexpected(IntegrationError::not_implemented(fmt::format(
        "could not decompose {} as a polynomial in log({})", display::message_text(pool, f), display::message_text(pool, u))));
  }
  std::vector<ExprId> a = std::move(*coeffs);
  while (!a.empty() && is_int(a.back(), pool, 0)) a.pop_back();
  // All the coefficients were zero. One zero is put back so that a[0] exists and a.size() − 1
  // cannot wrap around.
  if (a.empty()) a.push_back(pool.integer_i32(0));
  // θ does not occur, so neither the test nor the recursion is needed, and θ may appear in the
  // answer.
  if (a.size() == 1) return integrate_base(a[0], theta, x, pool, log, false);
  const std::size_t n = a.size() - 1;
  // Each degree can cost one level of recursion in integrate_log_polynomial, so this limit bounds
  // its depth.
  if (n > log_case::kMaxLogDegree)
    return std::unexpected(IntegrationError::not_implemented(
        fmt::format("the degree {} of {} in log({}) is above the logarithmic case's limit", n, display::message_text(pool, f),
                    display::message_text(pool, u))));
  // Runs before the recursion. Its proof does not need the hides_generator check below, because it
  // is given only when all the coefficients lie in K(x), where no second logarithm can occur.
  if (auto e = log_case::limited_integration_test(a, n, u, x, pool)) return std::unexpected(*e);
  log_case::Ctx C{theta, u, x, pool, log};
  // The second argument is the number of coefficients and not the degree, hence n + 1.
  auto r = log_case::integrate_log_polynomial(a, n + 1, C);
  // A verdict from below proves f non-elementary only when θ is
  // transcendental over the coefficients; another logarithm whose derivative
  // is a constant multiple of θ' (log(x²) beside log(x)) hides θ in them.
  if (!r && r.error().kind() == IntegrationError::Kind::NonElementary) {
    auto hides = log_case::hides_generator(a, u, theta, x, pool);
    // A budget stop during the check replaces the verdict, which has not been confirmed at this
    // point.
    if (!hides) return std::unexpected(hides.error());
    if (*hides)
      return std::unexpected(IntegrationError::not_implemented(
          fmt::format("the coefficients of {} in log({}) contain another logarithm dependent on it; undecided",
                      display::message_text(pool, f), display::message_text(pool, u))));
  }
  return r;
}

}  // namespace tessaryn

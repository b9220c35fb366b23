// The expression-to-Taylor-model evaluator.
#include "validated/taylor_eval.h"

#include <mpfr.h>

#include <fmt/format.h>

#include "base/panic.h"
#include "kernel/debug_text.h"
#include "validated/rules.h"
#include "validated/stop.h"

namespace tessaryn::taylor {

namespace {

using Result = std::expected<TaylorModel, ValidatedError>;

// A number node's value as a ball at p: the float itself (rounded to p with
// its rounding error), never its nearest double.
ArbBall float_ball(const Float& f, uint32_t p) {
  // NaN and the infinities have no finite ball around them, so they become the indeterminate ball.
  if (!mpfr_number_p(f.get())) return ArbBall::indeterminate(p);
  Float x(p);
  // MPFR's return value is zero when the result is exact and otherwise carries the sign of the
  // rounding error. Handing it to from_rounded lets the ball cover the lost part: 1 + 2^-60 at 53
  // bits is stored as 1 with a negative direction.
  const int dir = mpfr_set(x.get(), f.get(), MPFR_RNDN);
  return ArbBall::from_rounded(x, dir, p);
}

enum class Rule {
  Exp, Log, Erf, Erfc, Sqrt, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh, Abs,
  Dilog, Gamma, Digamma, Trigamma, FresnelS, FresnelC, BesselJ0, BesselJ1, LambertW, Ei, Li, Si, Ci, Shi, Chi,
  None
};

struct RuleEntry {
  std::string_view name;
  Rule rule;
};

// Names match exactly, case included, and two names may share a rule, as ln and log do. A new
// function needs an enumerator, a row here and a case in apply_rule; with the row but not the
// case, evaluating it ends in the panic there.
constexpr RuleEntry kTaylorRules[] = {
    {"exp", Rule::Exp},     {"ln", Rule::Log},      {"log", Rule::Log},     {"erf", Rule::Erf},
    {"erfc", Rule::Erfc},   {"sqrt", Rule::Sqrt},   {"sin", Rule::Sin},     {"cos", Rule::Cos},
    {"tan", Rule::Tan},     {"asin", Rule::Asin},   {"acos", Rule::Acos},   {"atan", Rule::Atan},
    {"sinh", Rule::Sinh},   {"cosh", Rule::Cosh},   {"tanh", Rule::Tanh},   {"asinh", Rule::Asinh},
    {"acosh", Rule::Acosh}, {"atanh", Rule::Atanh}, {"abs", Rule::Abs},
    {"dilog", Rule::Dilog}, {"gamma", Rule::Gamma}, {"digamma", Rule::Digamma}, {"trigamma", Rule::Trigamma},
    {"fresnels", Rule::FresnelS}, {"fresnelc", Rule::FresnelC}, {"bessel_j0", Rule::BesselJ0},
    {"bessel_j1", Rule::BesselJ1}, {"lambert_w", Rule::LambertW}, {"Ei", Rule::Ei}, {"li", Rule::Li},
    {"Si", Rule::Si}, {"Ci", Rule::Ci}, {"Shi", Rule::Shi}, {"Chi", Rule::Chi},
};

Rule rule_of(std::string_view name) noexcept {
  for (const RuleEntry& e : kTaylorRules) {
    if (e.name == name) return e.rule;
  }
  return Rule::None;
}

// Sibling functions share one rule and differ by a flag or a kind, so the flag's sense has to
// match the name: true picks sin, sinh, FresnelS and BesselJ1.
Result apply_rule(Rule rule, const TaylorModel& a) {
  switch (rule) {
    case Rule::Exp: return exp_rule(a);
    case Rule::Log: return log_rule(a);
    case Rule::Erf: return erf_rule(a);
    case Rule::Erfc: return erfc_rule(a);
    case Rule::Sqrt: return sqrt_rule(a);
    case Rule::Sin: return sin_cos_rule(a, true);
    case Rule::Cos: return sin_cos_rule(a, false);
    case Rule::Tan: return tan_rule(a);
    case Rule::Asin: return asin_rule(a);
    case Rule::Acos: return acos_rule(a);
    case Rule::Atan: return atan_rule(a);
    case Rule::Sinh: return sinh_cosh_rule(a, true);
    case Rule::Cosh: return sinh_cosh_rule(a, false);
    case Rule::Tanh: return tanh_rule(a);
    case Rule::Asinh: return asinh_rule(a);
    case Rule::Acosh: return acosh_rule(a);
    case Rule::Atanh: return atanh_rule(a);
    case Rule::Abs: return abs_rule(a);
    case Rule::Dilog: return dilog_rule(a);
    case Rule::Gamma: return gamma_rule(a);
    case Rule::Digamma: return digamma_rule(a);
    case Rule::Trigamma: return trigamma_rule(a);
    case Rule::FresnelS: return fresnel_rule(a, true);
    case Rule::FresnelC: return fresnel_rule(a, false);
    case Rule::BesselJ0: return bessel_j_rule(a, false);
    case Rule::BesselJ1: return bessel_j_rule(a, true);
    case Rule::LambertW: return lambert_w_rule(a);
    case Rule::Ei: return exp_integral_rule(a, ExpIntegralKind::Ei);
    case Rule::Li: return exp_integral_rule(a, ExpIntegralKind::Li);
    case Rule::Si: return exp_integral_rule(a, ExpIntegralKind::Si);
    case Rule::Ci: return exp_integral_rule(a, ExpIntegralKind::Ci);
    case Rule::Shi: return exp_integral_rule(a, ExpIntegralKind::Shi);
    case Rule::Chi: return exp_integral_rule(a, ExpIntegralKind::Chi);
    case Rule::None: break;
  }
  // Not reached from compute, which turns Rule::None into an Unsupported error before calling.
  panic("apply_rule: no rule");
}

// The work units (validated::charge_work) of one node visit of the evaluator.
constexpr uint64_t kNodeWork = 128;

bool is_number_kind(Kind k) { return k == Kind::Integer || k == Kind::Rational || k == Kind::Float; }

// Walks the expression with an explicit stack, so a deeply nested expression does not use up the
// call stack. Results pass between nodes only through the context's memo: run orders the nodes,
// and compute reads finished children and returns one model.
class Evaluator {
 public:
  explicit Evaluator(TaylorEvalContext& ctx) : ctx_(ctx), pool_(*ctx.pool) {}

  Result run(ExprId root) {
    if (auto it = ctx_.memo.find(root); it != ctx_.memo.end()) return it->second;
    // Post-order over the children each node needs modelled; a node is
    // computed once all of them are in the memo.
    std::vector<ExprId> stack{root};
    std::vector<ExprId> missing;
    // Written out: the memo is the context's, kept across runs, and holds errors.
    while (!stack.empty()) {
      const ExprId id = stack.back();
      // A node can be on the stack more than once: for x * x both arguments are missing and x is
      // pushed twice. The first pop computes it and the second finds it here.
      if (ctx_.memo.contains(id)) {
        stack.pop_back();
        continue;
      }
      missing.clear();
      for (ExprId c : needed_children(id)) {
        if (!ctx_.memo.contains(c)) missing.push_back(c);
      }
      if (!missing.empty()) {
        // The first child is modelled first, as a recursive walk would.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) stack.push_back(*it);
        continue;
      }
      stack.pop_back();
      Result r = compute(id);
      // A failure ends the run without a memo entry for the node, while the models finished before
      // it stay for later runs.
      if (!r) return r;
      // The node's own work (the memo look-ups, its children's list, the
      // model's move into the memo) beside what its arithmetic counted.
      validated::charge_work(kNodeWork);
      // Has to come before the insert. After a stop the model may be a cut-off product or carry an
      // indeterminate remainder, and the memo would hand it to later runs as the node's real
      // value.
      if (validated::interrupted()) return std::unexpected(validated::stopped_error());
      ctx_.memo.insert_or_assign(id, std::move(*r));
    }
    return ctx_.memo.at(root);
  }

 private:
  // The children whose models `compute` reads.
  std::vector<ExprId> needed_children(ExprId id) const {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
        return n.args().size() > 0 ? std::vector<ExprId>(n.args().begin(), n.args().end()) : std::vector<ExprId>{};
      case Kind::Pow: {
        std::vector<ExprId> c{n.base()};
        // A number exponent is read straight from its node by compute, so it needs no model.
        if (!is_number_kind(pool_.node(n.exp()).kind())) c.push_back(n.exp());
        return c;
      }
      case Kind::Func:
        // With any other argument count compute refuses the call without looking at the arguments,
        // so modelling them would be wasted work and could report an argument's error instead.
        if (n.args().size() == 1) return {n.args()[0]};
        return {};
      default:
        return {};
    }
  }

  // The reference points into the memo. It stays good during compute because run inserts only
  // after compute has returned.
  const TaylorModel& model(ExprId id) const { return ctx_.memo.at(id); }
  uint64_t nvars() const { return ctx_.vars.size(); }

  TaylorModel constant(const ArbBall& b) const { return TaylorModel::constant(b, nvars(), ctx_.order, ctx_.prec); }

  Result compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    const uint32_t p = ctx_.prec;
    switch (n.kind()) {
      case Kind::Symbol: {
        // The box is searched before the name is compared with kPiName, so a symbol listed as a
        // variable is modelled as that variable whatever its name.
        for (std::size_t i = 0; i < ctx_.vars.size(); ++i) {
          if (ctx_.vars[i] == id) {
            if (i >= ctx_.centres.size() || i >= ctx_.half_widths.size()) {
              panic("TaylorEvalContext: fewer centres than variables");
            }
            return TaylorModel::variable(i, ctx_.centres[i], ctx_.half_widths[i], nvars(), ctx_.order, p);
          }
        }
        if (n.name() == kPiName) return constant(ArbBall::pi(p));
        return std::unexpected(ValidatedError::no_interval(std::string(n.name())));
      }
      case Kind::Integer:
        return constant(ArbBall::from_rational(Rational(n.integer()), p));
      case Kind::Rational:
        return constant(ArbBall::from_rational(n.rational(), p));
      case Kind::Float:
        return constant(float_ball(n.flt(), p));
      // A sum starts from its first term and a product from its first factor
      // (the same value as starting from 0 or 1, without one operation).
      case Kind::Add: {
        if (n.args().empty()) return TaylorModel::zero(nvars(), ctx_.order, p);
        if (n.args().size() == 1) return model(n.args()[0]);
        TaylorModel acc = model(n.args()[0]).add(model(n.args()[1]));
        for (ExprId a : n.args().subspan(2)) acc = acc.add(model(a));
        return acc;
      }
      case Kind::Mul: {
        if (n.args().empty()) return constant(ArbBall::exact_f64(1.0, p));
        if (n.args().size() == 1) return model(n.args()[0]);
        TaylorModel acc = model(n.args()[0]).mul(model(n.args()[1]));
        for (ExprId a : n.args().subspan(2)) {
          // The partial product returned here is not the node's value. That does no harm because a
          // stop is permanent: run sees the same stop and drops the model.
          if (validated::interrupted()) break;
          acc = acc.mul(model(a));
        }
        return acc;
      }
      case Kind::Pow: {
        const TaylorModel& base = model(n.base());
        const ExprData& e = pool_.node(n.exp());
        switch (e.kind()) {
          case Kind::Integer:
            // Integer exponents go to their own rule and avoid the logarithm, whereas a Float
            // exponent takes the logarithm path even when its value is whole. One outside the
            // 64-bit range, such as 2^64, is reported as unsupported, not truncated.
            if (!e.integer().fits_i64()) {
              return std::unexpected(ValidatedError::unsupported("integer exponent does not fit in i64"));
            }
            return pow_int_rule(base, e.integer().to_i64());
          case Kind::Rational:
            return pow_ball_rule(base, ArbBall::from_rational(e.rational(), p));
          case Kind::Float:
            return pow_ball_rule(base, float_ball(e.flt(), p));
          default: {
            // Uses b^e = exp(e * ln b), so whatever log_rule refuses for the base is returned as
            // the error of the power. The exponent's model is in the memo because needed_children
            // lists a non-number exponent.
            auto L = log_rule(base);
            if (!L) return L;
            return exp_rule(L->mul(model(n.exp())));
          }
        }
      }
      case Kind::Func: {
        if (n.args().size() != 1) {
          return std::unexpected(
              ValidatedError::unsupported(fmt::format("function `{}` with {} arguments", n.name(), n.args().size())));
        }
        const Rule rule = rule_of(n.name());
        if (rule == Rule::None) {
          return std::unexpected(ValidatedError::unsupported(fmt::format("function `{}`", n.name())));
        }
        return apply_rule(rule, model(n.args()[0]));
      }
      default:
        return std::unexpected(ValidatedError::unsupported("expression node " + debug_text(n)));
    }
  }

  TaylorEvalContext& ctx_;
  const ExprPool& pool_;
};

}  // namespace

std::expected<TaylorModel, ValidatedError> eval_taylor_model(TaylorEvalContext& ctx, ExprId id) {
  // Checked before the Evaluator is built, since its constructor dereferences the pool.
  if (ctx.pool == nullptr) panic("eval_taylor_model: the context has no pool");
  Evaluator e(ctx);
  return e.run(id);
}

// Same identity as for a modelled exponent, but a constant r only scales the logarithm, which
// spares a product of two models: x^(1/2) becomes exp(1/2 * ln x). The base goes through log_rule
// whatever r is, even zero.
std::expected<TaylorModel, ValidatedError> pow_ball_rule(const TaylorModel& base, const ArbBall& r) {
  auto L = log_rule(base);
  if (!L) return L;
  return exp_rule(L->scale(r));
}

bool has_rule(std::string_view name) noexcept { return rule_of(name) != Rule::None; }

// The views point at the string literals of the constant table, so they stay valid for the whole
// program. Names come in table order, and those sharing a rule are listed separately.
std::vector<std::string_view> rule_names() {
  std::vector<std::string_view> names;
  for (const RuleEntry& e : kTaylorRules) names.push_back(e.name);
  return names;
}

}  // namespace tessaryn::taylor

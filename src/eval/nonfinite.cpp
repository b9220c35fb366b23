/*
 * Traces an infinite or NaN double result down to the node that produced it, and turns that
 * finding into an error or a message clause. The search evaluates the expression into a memo
 * table, then descends from the root by reading that table. The checked evaluation starts the
 * search only after its own pass gave a non-finite value, so a finite result costs one pass. The
 * message builder reads the recorded node and operand values and evaluates nothing again.
 */
#include "eval/nonfinite.h"

#include <fmt/format.h>

#include <cmath>
#include <span>

#include "ball/ball.h"
#include "error_catalog/error_catalog.h"
#include "primitive/primitive.h"

namespace tessaryn::eval {

namespace {

// The limit counts bytes, and the dots come on top: a text of 200 bytes becomes 83.
std::string shown(ExprId id, const ExprPool& pool) {
  std::string text = to_plain_string(pool, id);
  constexpr std::size_t kMax = 80;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

std::string number(double v) { return fmt::format("{}", v); }

std::string listed(const std::vector<double>& vs) {
  std::string out;
  for (std::size_t i = 0; i < vs.size(); ++i) out += (i ? ", " : "") + number(vs[i]);
  return out;
}

// Whether name(args) has a finite ball value at the exact doubles args: a
// true value that exists but overflowed, rather than a pole.
bool finite_ball_value(std::string_view name, const std::vector<double>& args) {
  std::vector<ArbBall> balls;
  // Each double enters as an exact ball, so only the function itself can make the result infinite.
  for (double a : args) balls.push_back(ArbBall::exact_f64(a, 128));
  // A missing ball counts like an infinite one: both answer false, which the caller reports as a
  // singularity.
  auto b = PrimitiveRegistry::global_unprobed().ball_by_name(name, balls);
  return b && b->is_finite();
}

}  // namespace

std::expected<std::optional<NonFiniteCause>, budget::BudgetError> nonfinite_cause_or_stop(
    ExprId root, const jit::BindingMap& bindings, const ExprPool& pool) {
  jit::MemoTable memo;
  const auto checked = jit::eval_f64_or_stop(root, bindings, pool, memo);
  if (!checked) return std::unexpected(checked.error());
  const std::optional<double>& top = *checked;
  if (!top || std::isfinite(*top)) return std::nullopt;
  // An empty answer means the evaluation stored nothing for the node, which differs from a stored
  // NaN.
  auto value = [&](ExprId id) -> std::optional<double> {
    if (const double* v = memo.find(id)) return *v;
    return std::nullopt;
  };
  ExprId at = root;
  // Down the operands with a non-finite value, first in evaluation order,
  // to the node whose operands are all finite.
  for (;;) {
    const ExprData& n = pool.node(at);
    std::vector<ExprId> ops;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        ops.assign(n.args().begin(), n.args().end());
        break;
      case Kind::Pow:
        ops = {n.base(), n.exp()};
        break;
      case Kind::Piecewise:
        // Only branch values and the default are followed; conditions are not among the operands.
        for (std::size_t i = 0; i < n.branch_count(); ++i) ops.push_back(n.value(i));
        ops.push_back(n.default_value());
        break;
      default:
        break;
    }
    std::optional<ExprId> next;
    std::vector<double> vals;
    for (ExprId c : ops) {
      auto v = value(c);
      // Skipping leaves vals shorter than ops, so positions in vals match operands only when none
      // was skipped.
      if (!v) continue;  // not evaluated (an untaken branch)
      if (!std::isfinite(*v)) {
        next = c;
        break;
      }
      vals.push_back(*v);
    }
    if (next) {
      at = *next;
      continue;
    }
    // With no non-finite branch to follow, no cause can be named, and the checked evaluation falls
    // back to plain NonFinite.
    if (n.kind() == Kind::Piecewise) return std::nullopt;
    // Below the root, a node is reached only after its value was found in the memo, so the lookup
    // holds a value.
    const double v = *value(at);
    // Overflow is the starting guess; Add and Mul keep it, even for a NaN.
    NonFiniteCause c{NonFiniteCause::Kind::Overflow, at, vals};
    switch (n.kind()) {
      case Kind::Symbol:
        c.kind = NonFiniteCause::Kind::Binding;
        // A symbol has no operands, so its bound value is stored for the message to show.
        c.operands = {v};
        break;
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
        c.kind = std::isnan(v) ? NonFiniteCause::Kind::Domain : NonFiniteCause::Kind::Overflow;
        break;
      case Kind::Pow:
        // The size test guards the indexing and ensures both operands are present. 0^-1 gives {0,
        // -1} and is a division by zero; (-2)^0.5 is NaN and becomes Domain; 10^400 stays
        // Overflow.
        if (vals.size() == 2 && vals[0] == 0.0 && vals[1] < 0) c.kind = NonFiniteCause::Kind::DivisionByZero;
        else if (std::isnan(v)) c.kind = NonFiniteCause::Kind::Domain;
        break;
      case Kind::Func:
        // The ball separates the two infinities: log(0) has no finite ball and is a Singularity,
        // while exp(1000), about 2e434, has one and stays Overflow.
        if (std::isnan(v)) c.kind = NonFiniteCause::Kind::Domain;
        else if (!finite_ball_value(n.name(), vals)) c.kind = NonFiniteCause::Kind::Singularity;
        break;
      default:
        break;
    }
    return c;
  }
}

std::expected<double, EvalError> eval_f64_checked(ExprId root, const jit::BindingMap& bindings,
                                                  const ExprPool& pool) {
  const std::expected<std::optional<double>, budget::BudgetError> value = eval_f64_fresh_or_stop(root, bindings, pool);
  if (!value) return std::unexpected(EvalError::stopped(value.error()));
  const std::optional<double>& v = *value;
  if (!v) return std::unexpected(EvalError::unsupported("unknown"));
  if (std::isfinite(*v)) return *v;
  // The error path walks again to find the node where the value left the
  // finite doubles.
  const auto found = nonfinite_cause_or_stop(root, bindings, pool);
  if (!found) return std::unexpected(EvalError::stopped(found.error()));
  if (const std::optional<NonFiniteCause>& cause = *found) {
    if (cause->kind == NonFiniteCause::Kind::DivisionByZero) {
      return std::unexpected(EvalError::of(EvalErrorKind::ZeroToNegativePower));
    }
    const Kind at = pool.kind(cause->node);
    // The node test keeps a NaN literal, also marked Domain, out of the branch-cut error.
    if (cause->kind == NonFiniteCause::Kind::Domain && (at == Kind::Func || at == Kind::Pow)) {
      return std::unexpected(EvalError::unsupported("branch_cut"));
    }
  }
  // Overflows, singularities, bad bindings and results without a named cause end here, so log(0)
  // is NonFinite although log(-1) is a branch cut.
  return std::unexpected(EvalError::of(EvalErrorKind::NonFinite));
}

std::string nonfinite_text(const NonFiniteCause& cause, const ExprPool& pool) {
  using error_catalog::format_message_form;
  // The clauses are forms of the code whose message they complete.
  constexpr std::string_view kCode = "E-EVAL-009";
  const ExprData& n = pool.node(cause.node);
  const std::string e = shown(cause.node, pool);
  switch (cause.kind) {
    case NonFiniteCause::Kind::Binding:
      // The struct can be filled by any caller, so empty operands print as NaN instead of being
      // indexed.
      return format_message_form(kCode, "binding", {e, number(cause.operands.empty() ? NAN : cause.operands[0])});
    case NonFiniteCause::Kind::DivisionByZero: return format_message_form(kCode, "division", {e});
    case NonFiniteCause::Kind::Domain:
      if (n.kind() == Kind::Func) return format_message_form(kCode, "domain", {e, listed(cause.operands), n.name()});
      if (n.kind() == Kind::Pow)
        return format_message_form(kCode, "base",
                                   {e, cause.operands.empty() ? std::string("?") : number(cause.operands[0])});
      return format_message_form(kCode, "nan", {e});
    case NonFiniteCause::Kind::Singularity:
      return format_message_form(kCode, "singularity", {e, n.name(), listed(cause.operands)});
    case NonFiniteCause::Kind::Overflow:
      if (n.kind() == Kind::Integer || n.kind() == Kind::Rational || n.kind() == Kind::Float)
        return format_message_form(kCode, "number", {e});
      if (n.kind() == Kind::Func) return format_message_form(kCode, "argument", {e, listed(cause.operands)});
      // Sums, products and powers come here, and their operands are not listed.
      return format_message_form(kCode, "overflow", {e});
  }
  return e;
}

}  // namespace tessaryn::eval

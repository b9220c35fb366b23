#include "calculus/limits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <numeric>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>

#include "ball/ball.h"
#include "ball/eval.h"
#include "ball/predicate.h"
#include "calculus/asymptotic.h"
#include "calculus/continuity.h"
#include "calculus/exact_sign.h"
#include "calculus/puiseux.h"
#include "calculus/series.h"
#include "diff/diff.h"
#include "error_catalog/error_catalog.h"
#include "eval/nonfinite.h"
#include "eval/tree_f64.h"
#include "kernel/walk.h"
#include "poly/cancel.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "simplify/sign.h"

namespace tessaryn::limits {

std::string unknown_sign_message(const FailureNote& note) {
  if (!note.above.empty())
    return error_catalog::format_message_form("E-LIMIT-006", "expression",
                                              {note.expression, note.parameter, note.above, note.below});
  return error_catalog::format_message("E-LIMIT-006", {note.parameter, note.expression, note.parameter, note.parameter});
}

ExprId negative_infinity(ExprPool& pool) { return pool.mul({pool.integer_i32(-1), pool.infinity()}); }
bool is_infinity(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Symbol && n.name() == kInfinityName;
}
bool is_negative_infinity(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return false;
  const ExprId a = n.args()[0], b = n.args()[1];
  auto minus_one = [&](ExprId c) {
    const ExprData& d = pool.node(c);
    return d.kind() == Kind::Integer && d.integer() == -1L;
  };
  return (minus_one(a) && is_infinity(b, pool)) || (minus_one(b) && is_infinity(a, pool));
}

namespace {

constexpr uint32_t kMaxDepth = 48;
constexpr uint64_t kMaxCalls = 4000;
constexpr uint64_t kNodeAllowance = 100000;

using Key = std::tuple<ExprId, ExprId, ExprId, uint8_t>;  // expression, variable, point, direction
struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    return (std::get<0>(k) * 0x9e3779b97f4a7c15ull) ^ (std::get<1>(k) * 0xc2b2ae3d27d4eb4full) ^
           (std::get<2>(k) * 0x165667b19e3779f9ull) ^ std::get<3>(k);
  }
};

// The state of the run on this thread.
struct Run {
  bool active = false;
  uint64_t start_len = 0;
  uint32_t depth = 0;
  uint64_t calls = 0;
  uint32_t gruntz_depth = 0;
  std::unordered_map<Key, LimitResult, KeyHash> memo;
  std::optional<FailureNote> note;
  std::optional<budget::BudgetError> refusal;
};
thread_local Run t_run;

// Notes the refusal of a stop that a callee answered as its value where
// the caller goes on with a bare answer (a predicate, a simplification):
// the first stop of the run is kept, and the run answers it at its next
// decision and at its end.
void note_stop(const budget::BudgetError& refusal) {
  if (!t_run.refusal) t_run.refusal = refusal;
}

// rules::simplified_or_stop; on a stop, noted as the run's, e as it is.
ExprId simplified_noting(ExprId e, ExprPool& pool) {
  std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) {
    note_stop(r.error());
    return e;
  }
  return *r;
}

// The double value of e under `b` (nothing without one); a stop noted as
// the run's is no value.
std::optional<double> f64_noting(ExprId e, const jit::BindingMap& b, const ExprPool& pool) {
  std::expected<std::optional<double>, budget::BudgetError> v = eval::eval_f64_fresh_or_stop(e, b, pool);
  if (!v) {
    note_stop(v.error());
    return std::nullopt;
  }
  return *v;
}

// exact_sign::has_finite_ball_or_stop; a stop noted as the run's is no
// finite ball.
bool has_finite_ball_noting(ExprId c, const ExprPool& pool) {
  std::expected<bool, budget::BudgetError> f = exact_sign::has_finite_ball_or_stop(c, pool);
  if (!f) {
    note_stop(f.error());
    return false;
  }
  return *f;
}

// A search's outcome, its stop noted as the run's.
const walk::SearchOutcome& noted(const walk::SearchOutcome& found) {
  if (const budget::BudgetError* stop = found.stop()) note_stop(*stop);
  return found;
}

bool is_int(ExprId e, const ExprPool& pool, long v) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Integer && n.integer() == v;
}
bool is_zero_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().is_zero();
  if (n.kind() == Kind::Rational) return n.rational().is_zero();
  return false;
}
bool is_inf_value(ExprId e, const ExprPool& pool) { return is_infinity(e, pool) || is_negative_infinity(e, pool); }
ExprId signed_inf(int s, ExprPool& pool) { return s > 0 ? pool.infinity() : negative_infinity(pool); }

// Zero, or a positive power of something that vanishes (0^(1/3), which the
// simplifier leaves standing).
bool vanishes(ExprId e, ExprPool& pool) {
  const ExprId s = simplified_noting(e, pool);
  if (is_zero_value(s, pool)) return true;
  const ExprData& n = pool.node(s);
  if (n.kind() != Kind::Pow) return false;
  const ExprData& x = pool.node(n.exp());
  const bool pos = (x.kind() == Kind::Integer && x.integer().sign() > 0) ||
                   (x.kind() == Kind::Rational && x.rational().sign() > 0);
  return pos && vanishes(n.base(), pool);
}

// Whether e holds a division by zero, a logarithm of zero, or a function of
// numbers at one of its singularities (Ei(0), Ci(0), gamma(0)): a constant
// that has no value, not one that a limit may stand on. kStopped, with the
// refusal, when the budget stops the search.
walk::SearchOutcome has_division_by_zero(ExprId e, ExprPool& pool) {
  // The stop of the evaluator that finds a singularity's cause; the search
  // ends at it.
  std::optional<budget::BudgetError> stop;
  const auto singular = [&](ExprId id, const ExprData& n) {
    if (n.kind() == Kind::Pow) {
      const ExprData& x = pool.node(n.exp());
      const bool neg = (x.kind() == Kind::Integer && x.integer().sign() < 0) ||
                       (x.kind() == Kind::Rational && x.rational().sign() < 0);
      if (neg && vanishes(n.base(), pool)) return true;
    }
    if (n.kind() != Kind::Func) return false;
    if (n.name() == "log" && n.args().size() == 1 && vanishes(n.args()[0], pool)) return true;
    std::vector<ExprId> syms;
    walk::append_arithmetic_symbols(id, pool, syms);
    if (!syms.empty()) return false;
    const auto v = f64_noting(id, jit::BindingMap{}, pool);
    if (!v || !std::isinf(*v)) return false;
    const auto cause = eval::nonfinite_cause_or_stop(id, jit::BindingMap{}, pool);
    if (!cause) {
      stop = cause.error();
      return true;
    }
    return *cause && (*cause)->kind == eval::NonFiniteCause::Kind::Singularity;
  };
  // Last operand first: the order in which vanishes() simplifies, and so
  // interns, the subterms.
  const walk::LastFirst<walk::ArithmeticChildren> operands;
  walk::SearchOutcome found = walk::find_node(e, pool, singular, operands);
  if (stop) return walk::SearchOutcome(std::move(*stop));
  return found;
}

std::optional<double> f64(ExprId e, const ExprPool& pool) {
  auto v = f64_noting(e, jit::BindingMap{}, pool);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// A value the engine may answer: ±∞, an expression with symbols, or a
// number with a finite double value or, beyond the double range
// (exp(1000)), a finite ball value.
bool admissible(ExprId v, ExprPool& pool) {
  if (is_inf_value(v, pool)) return true;
  // A stopped search reads as none found, as it always has: admissible is a
  // predicate of many rules, each of which answers a value or declines; the
  // stop is noted as the run's, which answers it.
  if (noted(has_division_by_zero(v, pool)) == walk::Search::kFound) return false;
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(v, pool, syms);
  for (ExprId s : syms)
    if (is_infinity(s, pool)) return false;
  if (!syms.empty()) return true;
  return f64(v, pool).has_value() || has_finite_ball_noting(v, pool);
}

// The sign of a value (+∞ and −∞ included): −1, 0, +1, or nothing. A
// constant is decided exactly or by balls (10^-15 and exp(-1000) are
// positive, not zero by rounding). With `even_powers`, an even power of a
// real base counts as positive (a leading coefficient, known not to vanish).
std::optional<int> sign_of_value(ExprId v, ExprPool& pool, bool even_powers = true) {
  if (is_infinity(v, pool)) return 1;
  if (is_negative_infinity(v, pool)) return -1;
  // A stop of a decision is noted as the run's and decides no sign.
  if (exact_sign::is_constant(v, pool)) {
    const std::expected<std::optional<int>, budget::BudgetError> cs = exact_sign::constant_sign_or_stop(v, pool);
    if (!cs) {
      note_stop(cs.error());
      return std::nullopt;
    }
    if (*cs) return *cs;
    const std::expected<zero_test::ZeroVerdict, budget::BudgetError> z = exact_sign::constant_verdict_or_stop(v, pool);
    if (!z) {
      note_stop(z.error());
      return std::nullopt;
    }
    if (*z == zero_test::ZeroVerdict::Zero) return 0;
    // A ball that holds 0 leaves the sign open: the double value, which
    // rounding may give either sign, is no evidence. Only a constant with
    // no ball value at all is left to the double evaluation below.
    const std::expected<bool, budget::BudgetError> finite = exact_sign::has_finite_ball_or_stop(v, pool);
    if (!finite) {
      note_stop(finite.error());
      return std::nullopt;
    }
    if (*finite) return std::nullopt;
  }
  const std::expected<Sign, budget::BudgetError> checked =
      even_powers ? sign::sign_with_even_powers_or_stop(v, pool) : sign::sign_of_or_stop(v, pool);
  if (!checked) {
    note_stop(checked.error());
    return std::nullopt;
  }
  const Sign s = *checked;
  if (s == kSignPositive) return 1;
  if (s == kSignNegative) return -1;
  if (s == kSignZero) return 0;
  // A sum of terms of both signs may have a sign its reduced fraction shows:
  // 1/(a + 1) − 1 = −a/(a + 1) for a > 0. The numerator and the denominator
  // are signed by the declared domains and the assumptions in force.
  const Kind k = pool.kind(v);
  if ((k == Kind::Add || k == Kind::Mul || k == Kind::Pow) && !exact_sign::is_constant(v, pool)) {
    auto nd = cancel::num_den(v, {}, pool);
    if (!nd)
      if (const budget::BudgetError* stop = nd.error().budget_refusal()) note_stop(*stop);
    if (nd) {
      auto one = [&](ExprId part) -> std::optional<int> {
        const Sign t = assumptions::known_sign(part, pool, 0);
        if (t == kSignPositive) return 1;
        if (t == kSignNegative) return -1;
        if (t == kSignZero) return 0;
        return std::nullopt;
      };
      const auto sn = one(nd->first), sd = one(nd->second);
      if (sn && sd && *sd != 0) return *sn * *sd;
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_parameter(ExprId e, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(e, pool, syms);
  for (ExprId s : syms) {
    if (s == var || is_infinity(s, pool)) continue;
    auto name = pool.symbol_name(s);
    if (name && name->rfind("__", 0) != 0) return *name;
  }
  return std::nullopt;
}

// The two conditions that decide the sign of e when its parameters' own
// signs are known and do not: for k·log(u) with k a non-zero number,
// "u > 1" and "u < 1"; for anything else "e > 0" and "e < 0". Nothing when a parameter of e has
// no known sign (then the parameter's sign is what is missing).
std::optional<std::pair<std::string, std::string>> deciding_conditions(ExprId e, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(e, pool, syms);
  bool any = false;
  for (ExprId s : syms) {
    if (s == var || is_infinity(s, pool)) continue;
    auto name = pool.symbol_name(s);
    if (name && name->rfind("__", 0) == 0) continue;
    if (assumptions::known_sign(s, pool, 0) == kSignUnknown) return std::nullopt;
    any = true;
  }
  if (!any) return std::nullopt;
  ExprId u = e;
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Mul && n.args().size() == 2) {
    for (int i = 0; i < 2; ++i) {
      const Kind k = pool.kind(n.args()[i]);
      if (k == Kind::Integer || k == Kind::Rational) u = n.args()[1 - i];
    }
  }
  const ExprData& l = pool.node(u);
  if (l.kind() == Kind::Func && l.name() == "log" && l.args().size() == 1) {
    const std::string arg = to_plain_string(pool, l.args()[0]);
    return std::pair{arg + " > 1", arg + " < 1"};
  }
  const std::string text = to_plain_string(pool, e);
  return std::pair{text + " > 0", text + " < 0"};
}

void note_failure(ExprId e, ExprId var, const ExprPool& pool) {
  if (t_run.note) return;
  auto p = first_parameter(e, var, pool);
  if (!p) return;
  std::string text = to_plain_string(pool, e);
  FailureNote note{*p, text};
  if (auto c = deciding_conditions(e, var, pool)) {
    note.above = c->first;
    note.below = c->second;
  }
  t_run.note = std::move(note);
}

LimitResult rec(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool);
ExprId gamma_shifted(ExprId u, long n, ExprPool& pool);
using Step = std::optional<LimitResult>;  // nothing: declined
Step puiseux_leading(ExprId e, ExprId x, ExprPool& pool);
struct Leading;
std::expected<std::optional<Leading>, LimitError> puiseux_leading_term(ExprId e, ExprId t, ExprPool& pool);
std::optional<long> nonpositive_integer(ExprId v, const ExprPool& pool);

// Whether a constant coefficient vanishes (exact_sign::constant_verdict).
// A stop is noted as the run's and decides nothing (Undecided).
zero_test::ZeroVerdict constant_coefficient(ExprId c, ExprPool& pool) {
  const std::expected<zero_test::ZeroVerdict, budget::BudgetError> z = exact_sign::constant_verdict_or_stop(c, pool);
  if (!z) {
    note_stop(z.error());
    return zero_test::ZeroVerdict::Undecided;
  }
  return *z;
}

// zero_test::check_decide on a non-constant; a stop is noted as the run's
// and decides nothing (Undecided).
zero_test::ZeroVerdict decided_noting(ExprId e, ExprPool& pool) {
  const zero_test::CheckedVerdict z = zero_test::check_decide(pool, e, 0);
  if (!z) {
    note_stop(z.error());
    return zero_test::ZeroVerdict::Undecided;
  }
  return *z;
}

// Whether two constants are proved equal: the zero test on their
// difference, or the same function of arguments proved equal
// (exp(2/pi) and exp(−1/(−pi/2))).
bool same_value(ExprId l, ExprId r, ExprPool& pool, int depth = 0) {
  if (l == r) return true;
  const ExprId diff = simplified_noting(pool.add({l, pool.mul({pool.integer_i32(-1), r})}), pool);
  if (is_zero_value(diff, pool) || constant_coefficient(diff, pool) == zero_test::ZeroVerdict::Zero ||
      (!exact_sign::is_constant(diff, pool) && decided_noting(diff, pool) == zero_test::ZeroVerdict::Zero))
    return true;
  if (depth > 8) return false;
  const ExprData a = pool.get(l), b = pool.get(r);
  if (a.kind() != b.kind() || a.args().size() != b.args().size() || a.args().empty()) return false;
  if (a.kind() == Kind::Func) {
    if (a.name() != b.name()) return false;
  } else if (a.kind() != Kind::Pow) {
    return false;
  }
  for (std::size_t i = 0; i < a.args().size(); ++i)
    if (!same_value(a.args()[i], b.args()[i], pool, depth + 1)) return false;
  return true;
}

// The run's stop: the refusal as the Stopped kind, noted as the run's.
LimitError stop_of(const budget::BudgetError& refusal) {
  note_stop(refusal);
  return LimitError(refusal);
}

// The guards of every recursive step: depth, calls, budget, pool growth.
std::optional<LimitError> guard(const ExprPool& pool) {
  if (t_run.depth > kMaxDepth || t_run.calls > kMaxCalls) return LimitError::DepthExceeded{};
  if (auto s = budget::poll(); !s) return stop_of(s.error());
  if (pool.len() > t_run.start_len && pool.len() - t_run.start_len > kNodeAllowance)
    return LimitError::DepthExceeded{};
  return std::nullopt;
}

// An error that ends the rule that met it and every rule around it: the
// run's limits or a budget stop.
bool hard(const LimitError& e) {
  return e.kind() == LimitError::Kind::DepthExceeded || e.kind() == LimitError::Kind::Stopped;
}

// --- series-based leading terms ---------------------------------------------

struct Leading {
  ExprId coefficient;
  int64_t exponent;
};

// A leading term, nothing when no order decides it, or the budget's stop
// (the Stopped kind, the only error it answers).
using LeadingTerm = std::expected<std::optional<Leading>, LimitError>;

// The leading term of e as t → 0+ (t > 0), trying orders 4, 12, 32. The
// run's own limits answer nothing (the rules around go on to meet them).
LeadingTerm leading_term(ExprId e, ExprId t, ExprPool& pool) {
  for (uint32_t order : {4u, 12u, 32u}) {
    if (auto g = guard(pool)) {
      if (g->budget_refusal()) return std::unexpected(*g);
      return std::nullopt;
    }
    // The expansion answers a stop met inside it (or pending when it
    // ended) as its Stopped error.
    auto s = series::expand_positive(e, t, order, pool);
    if (!s) {
      if (const budget::BudgetError* stop = s.error().budget_refusal()) return std::unexpected(stop_of(*stop));
      return std::nullopt;
    }
    const auto bad = series::first_bad_coefficient_or_stop(s->coefficients, pool);
    if (!bad) return std::unexpected(stop_of(bad.error()));
    if (*bad) return std::nullopt;
    for (std::size_t i = 0; i < s->coefficients.size(); ++i) {
      const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(s->coefficients[i], pool);
      if (!simplified) return std::unexpected(stop_of(simplified.error()));
      const ExprId c = *simplified;
      if (is_zero_value(c, pool)) continue;
      std::vector<ExprId> syms;
      walk::append_arithmetic_symbols(c, pool, syms);
      if (syms.empty()) {
        const zero_test::ZeroVerdict z = constant_coefficient(c, pool);
        if (z == zero_test::ZeroVerdict::Zero) continue;
        // A coefficient that may vanish leaves the leading term open.
        if (z == zero_test::ZeroVerdict::Undecided) return std::nullopt;
      }
      return Leading{c, s->valuation + static_cast<int64_t>(i)};
    }
  }
  return std::nullopt;
}

// The limit from the leading term (t → 0+).
std::optional<LimitResult> from_leading(const Leading& l, ExprId x, ExprPool& pool) {
  if (l.exponent > 0) return LimitResult(pool.integer_i32(0));
  if (l.exponent == 0) {
    if (admissible(l.coefficient, pool)) return LimitResult(l.coefficient);
    return std::nullopt;
  }
  auto s = sign_of_value(l.coefficient, pool);
  if (!s || *s == 0) {
    note_failure(l.coefficient, x, pool);
    return LimitResult(std::unexpected(LimitError::CannotCompute{}));
  }
  return LimitResult(signed_inf(*s, pool));
}

// --- one-sided reduction -------------------------------------------------------

// lim e as x → p from one side, as lim at t → 0+ of e(p ± t).
LimitResult one_sided_at_finite(ExprId e, ExprId x, ExprId p, int side, ExprPool& pool) {
  const ExprId t = pool.symbol(side > 0 ? "__lt_p" : "__lt_m", Domain::Positive);
  ExprId repl = side > 0 ? pool.add({p, t}) : pool.add({p, pool.mul({pool.integer_i32(-1), t})});
  if (is_zero_value(p, pool)) repl = side > 0 ? t : pool.mul({pool.integer_i32(-1), t});
  // tan(π/2 + t) becomes −cos t/sin t: its pole at t = 0 is then exact.
  walk::NodeMemo<ExprId> memo;
  const auto reduced = reduce_quarter_periods(pool.substitute(e, SubstMap{{x, repl}}), pool, memo);
  if (!reduced) return std::unexpected(stop_of(reduced.error()));
  const ExprId h = simplified_noting(*reduced, pool);
  return rec(h, t, pool.integer_i32(0), LimitDirection::Plus, pool);
}

// --- rules ------------------------------------------------------------------------

// The value at the point where e is continuous there: no pole, jump or
// 1^∞ form at the point (tan at π/2, sign at 0, (2 − x)^tan(πx/2) at 1),
// whose substituted value would pass for a number.
Step direct_substitution(ExprId e, ExprId x, ExprId p, ExprPool& pool) {
  if (is_inf_value(p, pool)) return std::nullopt;
  walk::NodeMemo<ExprId> memo;
  const auto reduced = reduce_quarter_periods(pool.substitute(e, SubstMap{{x, p}}), pool, memo);
  if (!reduced) return LimitResult(std::unexpected(stop_of(reduced.error())));
  const ExprId s = *reduced;
  if (folds_huge_numbers(s, pool)) return std::nullopt;
  const walk::SearchOutcome division = has_division_by_zero(s, pool);
  if (division == walk::Search::kStopped) return LimitResult(std::unexpected(stop_of(*division.stop())));
  if (division == walk::Search::kFound || !continuous_at(e, x, p, pool)) return std::nullopt;
  const ExprId v = simplified_noting(s, pool);
  const walk::SearchOutcome value_division = has_division_by_zero(v, pool);
  if (value_division == walk::Search::kStopped) return LimitResult(std::unexpected(stop_of(*value_division.stop())));
  if (value_division == walk::Search::kFound || walk::depends_on(v, x, pool)) return std::nullopt;
  if (vanishes(v, pool)) return LimitResult(pool.integer_i32(0));
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(v, pool, syms);
  if (syms.empty() && !admissible(v, pool)) return std::nullopt;
  for (ExprId sy : syms)
    if (is_infinity(sy, pool)) return std::nullopt;
  return LimitResult(v);
}

// The slope c of an argument c·x + d (constant factors and terms that
// evaluate to finite doubles), or nothing.
std::optional<double> affine_slope(ExprId e, ExprId x, ExprPool& pool) {
  if (e == x) return 1.0;
  if (!walk::depends_on(e, x, pool)) return std::nullopt;
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Add) {
    std::optional<double> slope;
    for (ExprId a : n.args()) {
      if (walk::depends_on(a, x, pool)) {
        if (slope) return std::nullopt;  // a second operand with x
        slope = affine_slope(a, x, pool);
        if (!slope) return std::nullopt;
      } else if (!f64(a, pool)) {
        return std::nullopt;
      }
    }
    return slope;
  }
  if (n.kind() == Kind::Mul) {
    int bare = 0;
    double c = 1.0;
    for (ExprId f : n.args()) {
      if (f == x) {
        ++bare;
        continue;
      }
      if (walk::depends_on(f, x, pool)) return std::nullopt;
      auto v = f64(f, pool);
      if (!v) return std::nullopt;
      c *= *v;
    }
    if (bare != 1 || !std::isfinite(c) || c == 0.0) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

// The special functions whose values at ±∞ of the argument are known; an
// argument tending to ±∞ comes from its limit or, at an infinite point, from
// its slope when it is affine in x.
Step special_function_at_infinity(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.args().size() != 1) return std::nullopt;
  static const char* const kNames[] = {"Si",  "Ci",  "Ei",   "li",       "erf",
                                       "Shi", "Chi", "erfc", "fresnels", "fresnelc"};
  const std::string name(n.name());
  bool known = false;
  for (const char* k : kNames) known = known || name == k;
  if (!known) return std::nullopt;
  const ExprId arg = n.args()[0];
  int to = 0;  // +1: the argument tends to +∞, −1: to −∞
  auto la = rec(arg, x, p, dir, pool);
  if (!la && hard(la.error())) return Step(la);
  if (la && is_infinity(*la, pool)) to = 1;
  else if (la && is_negative_infinity(*la, pool)) to = -1;
  else if (is_inf_value(p, pool)) {
    auto c = affine_slope(arg, x, pool);
    if (!c) return std::nullopt;
    to = (is_infinity(p, pool) != (*c <= 0)) ? 1 : -1;
  } else {
    return std::nullopt;
  }
  const bool up = to > 0;
  auto ans = [](ExprId v) { return Step(LimitResult(v)); };
  if (name == "erf") return ans(pool.integer_i32(to));
  if (name == "erfc") return ans(pool.integer_i32(up ? 0 : 2));
  if (name == "Si") return ans(up ? pool.mul({pool.rational_i32(1, 2), pool.pi()})
                                  : pool.mul({pool.integer_i32(-1), pool.mul({pool.rational_i32(1, 2), pool.pi()})}));
  if (name == "Ci") return up ? ans(pool.integer_i32(0)) : std::nullopt;
  if (name == "Ei") return ans(up ? pool.infinity() : pool.integer_i32(0));
  if (name == "li" || name == "Chi") return up ? ans(pool.infinity()) : std::nullopt;
  if (name == "Shi") return ans(signed_inf(to, pool));
  return ans(pool.rational_i32(to, 2));  // fresnels, fresnelc
}

// The side from which u approaches its finite limit L: +1 from above, −1
// from below (the limit of 1/(u − L) is +∞ or −∞), nothing when it does
// not settle on one side.
std::optional<int> approach_side(ExprId u, ExprId L, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprId d = simplified_noting(pool.add({u, pool.mul({pool.integer_i32(-1), L})}), pool);
  if (is_zero_value(d, pool)) return std::nullopt;
  auto r = rec(simplified_noting(build::recip(d, pool), pool), x, p, dir, pool);
  if (r && is_infinity(*r, pool)) return 1;
  if (r && is_negative_infinity(*r, pool)) return -1;
  return std::nullopt;
}

// sign, heaviside, floor and ceil of u with u → L: the value beside the
// jump on the side from which u comes when L is a jump point, the value at
// L elsewhere.
Step step_function(std::string_view name, ExprId u, ExprId L, ExprId x, ExprId p, LimitDirection dir,
                   ExprPool& pool) {
  auto ans = [](ExprId v) { return Step(LimitResult(v)); };
  if (is_inf_value(L, pool)) {
    const int s = is_infinity(L, pool) ? 1 : -1;
    if (name == "sign") return ans(pool.integer_i32(s));
    if (name == "heaviside") return ans(pool.integer_i32(s > 0 ? 1 : 0));
    return ans(L);  // floor, ceil
  }
  if (name == "sign" || name == "heaviside") {
    auto sv = sign_of_value(L, pool);
    if (!sv) return std::nullopt;
    int s = *sv;
    if (s == 0) {
      auto side = approach_side(u, L, x, p, dir, pool);
      if (!side) return std::nullopt;
      s = *side;
    }
    if (name == "sign") return ans(pool.integer_i32(s));
    return ans(pool.integer_i32(s > 0 ? 1 : 0));
  }
  const ExprData& ln = pool.node(L);
  Rational q;
  if (ln.kind() == Kind::Integer) q = Rational(ln.integer());
  else if (ln.kind() == Kind::Rational) q = ln.rational();
  else return std::nullopt;
  const Integer fl = q.num().floor_div(q.den());
  if (!q.is_integer()) return ans(pool.integer(name == "floor" ? fl : fl + Integer(1)));
  auto side = approach_side(u, L, x, p, dir, pool);
  if (!side) return std::nullopt;
  if (name == "floor") return ans(pool.integer(*side > 0 ? fl : fl - Integer(1)));
  return ans(pool.integer(*side > 0 ? fl + Integer(1) : fl));
}

// Functions of an argument whose limit is known: continuity where the
// function is continuous, and the values at ±∞ where they exist.
Step function_rule(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.args().size() != 1) return std::nullopt;
  const std::string name(n.name());
  const ExprId arg = n.args()[0];
  auto la = rec(arg, x, p, dir, pool);
  if (!la) return hard(la.error()) ? Step(la) : std::nullopt;
  const ExprId L = *la;
  const bool pinf = is_infinity(L, pool), ninf = is_negative_infinity(L, pool);
  auto num = [&](ExprId v) { return Step(LimitResult(v)); };
  if (name == "sign" || name == "heaviside" || name == "floor" || name == "ceil") return step_function(name, arg, L, x, p, dir, pool);
  if (name == "gamma") {
    if (auto m = nonpositive_integer(L, pool)) {
      auto r = rec(gamma_shifted(arg, *m, pool), x, p, dir, pool);
      if (!r) return hard(r.error()) ? Step(r) : std::nullopt;
      return r;
    }
  }
  if (pinf || ninf) {
    const int s = pinf ? 1 : -1;
    if (name == "exp") return num(pinf ? pool.infinity() : pool.integer_i32(0));
    if (name == "tanh" || name == "erf") return num(pool.integer_i32(s));
    if (name == "atan") return num(pool.mul({pool.rational_i32(s, 2), pool.pi()}));
    if (name == "sinh") return num(signed_inf(s, pool));
    if (name == "cosh") return num(pool.infinity());
    if (name == "erfc") return num(pool.integer_i32(pinf ? 0 : 2));
    if (name == "log" && pinf) return num(pool.infinity());
    if (name == "sqrt" && pinf) return num(pool.infinity());
    if (name == "cbrt") return num(signed_inf(s, pool));
    if ((name == "gamma" || name == "loggamma") && pinf) return num(pool.infinity());
    if (name == "asinh") return num(signed_inf(s, pool));
    if (name == "acosh" && pinf) return num(pool.infinity());
    if (name == "Si") return num(pool.mul({pool.rational_i32(s, 2), pool.pi()}));
    if (name == "Ei") return num(pinf ? pool.infinity() : pool.integer_i32(0));
    if (name == "sin" || name == "cos" || name == "tan")
      return Step(LimitResult(std::unexpected(LimitError::CannotCompute{})));  // oscillates
    return std::nullopt;
  }
  if (name == "log") {
    if (is_zero_value(L, pool)) {
      // log of something tending to 0 from above.
      return std::nullopt;
    }
    // A limit proved positive (exp(-1000), or a with a > 0 declared).
    if (auto sg = sign_of_value(L, pool, false); !sg || *sg <= 0) return std::nullopt;
  }
  if (name == "sqrt") {
    if (auto sg = sign_of_value(L, pool, false); !sg || *sg <= 0) return std::nullopt;
  }
  static const char* const kContinuous[] = {"exp", "sin", "cos", "atan", "sinh", "cosh", "tanh", "erf", "erfc",
                                            "log", "sqrt", "cbrt", "asinh"};
  bool ok = false;
  for (const char* c : kContinuous) ok = ok || name == c;
  if (!ok) return std::nullopt;
  const ExprId v = simplified_noting(pool.func(name, {L}), pool);
  if (!admissible(v, pool)) return std::nullopt;
  return LimitResult(v);
}

// b^h: 1^∞, 0^0 and ∞^0 through exp(h·log b); constant exponents from the
// base's limit.
Step power_rule(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Pow || !walk::depends_on(n.base(), x, pool)) return std::nullopt;
  const ExprId b = n.base(), h = n.exp();
  if (walk::depends_on(h, x, pool)) {
    const ExprId u = simplified_noting(pool.mul({h, pool.func("log", {b})}), pool);
    auto w = rec(u, x, p, dir, pool);
    if (!w) return hard(w.error()) ? Step(w) : std::nullopt;
    if (is_infinity(*w, pool)) return LimitResult(pool.infinity());
    if (is_negative_infinity(*w, pool)) return LimitResult(pool.integer_i32(0));
    return LimitResult(simplified_noting(pool.func("exp", {*w}), pool));
  }
  const ExprData& hx = pool.node(h);
  if (hx.kind() == Kind::Integer) {
    // b^k for an integer k from the base's limit (atan(x)^2 at ∞); a base
    // tending to 0 under a negative power is left to the other rules, which
    // know the side it comes from.
    auto o = rec(b, x, p, dir, pool);
    if (!o) return hard(o.error()) ? Step(o) : std::nullopt;
    const int ks = hx.integer().sign();
    if (ks == 0) return std::nullopt;
    const bool odd = mpz_odd_p(hx.integer().get()) != 0;
    if (is_inf_value(*o, pool)) {
      if (ks < 0) return LimitResult(pool.integer_i32(0));
      return LimitResult(is_negative_infinity(*o, pool) && odd ? negative_infinity(pool) : pool.infinity());
    }
    if (is_zero_value(*o, pool)) return ks > 0 ? Step(LimitResult(pool.integer_i32(0))) : std::nullopt;
    const ExprId v = simplified_noting(pool.pow(*o, h), pool);
    if (!admissible(v, pool)) return std::nullopt;
    return LimitResult(v);
  }
  if (hx.kind() != Kind::Rational || hx.rational().is_integer()) return std::nullopt;
  auto o = rec(b, x, p, dir, pool);
  if (!o) return hard(o.error()) ? Step(o) : std::nullopt;
  const int qs = hx.rational().sign();
  if (is_infinity(*o, pool)) return LimitResult(qs > 0 ? pool.infinity() : pool.integer_i32(0));
  if (is_negative_infinity(*o, pool)) return std::nullopt;
  if (is_zero_value(*o, pool)) return LimitResult(qs > 0 ? pool.integer_i32(0) : pool.infinity());
  if (auto sg = sign_of_value(*o, pool, false); sg && *sg > 0)
    return LimitResult(simplified_noting(pool.pow(*o, h), pool));
  return std::nullopt;
}

// (n, d) with e = n/d, the factors with negative integer powers in d.
std::pair<ExprId, ExprId> split_fraction(ExprId e, ExprPool& pool) {
  std::vector<ExprId> num, den;
  const ExprData& n = pool.node(e);
  std::vector<ExprId> fs = n.kind() == Kind::Mul ? std::vector<ExprId>(n.args().begin(), n.args().end())
                                                 : std::vector<ExprId>{e};
  for (ExprId f : fs) {
    const ExprData& fd = pool.node(f);
    if (fd.kind() == Kind::Pow) {
      const ExprData& k = pool.node(fd.exp());
      if ((k.kind() == Kind::Integer && k.integer().sign() < 0) ||
          (k.kind() == Kind::Rational && k.rational().sign() < 0)) {
        den.push_back(simplified_noting(
            pool.pow(fd.base(), simplified_noting(pool.mul({pool.integer_i32(-1), fd.exp()}), pool)), pool));
        continue;
      }
    }
    num.push_back(f);
  }
  return {pool.mul(num), pool.mul(den)};
}

ExprId exp_normal(ExprId e, ExprId x, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo,
                  rules::CheckedSimplifier& simp);

// L'Hôpital for 0/0 and ∞/∞, one differentiation per level; products
// 0·∞ are read as quotients.
Step lhopital(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  auto [n, d] = split_fraction(e, pool);
  if (pool.is_integer_one(d)) {
    // 0·∞: the first factor that tends to 0 over the reciprocal of the rest.
    const ExprData& m = pool.node(e);
    if (m.kind() != Kind::Mul || m.args().size() != 2) return std::nullopt;
    n = m.args()[0];
    d = simplified_noting(build::recip(m.args()[1], pool), pool);
  }
  if (!walk::depends_on(n, x, pool) && !walk::depends_on(d, x, pool)) return std::nullopt;
  auto ln = rec(n, x, p, dir, pool);
  if (!ln) return hard(ln.error()) ? Step(ln) : std::nullopt;
  auto ld = rec(d, x, p, dir, pool);
  if (!ld) return hard(ld.error()) ? Step(ld) : std::nullopt;
  const bool zz = is_zero_value(*ln, pool) && is_zero_value(*ld, pool);
  const bool ii = is_inf_value(*ln, pool) && is_inf_value(*ld, pool);
  if (!zz && !ii) {
    // Quotient of limits where it is determinate.
    if (is_zero_value(*ld, pool)) return std::nullopt;
    if (is_inf_value(*ld, pool) && !is_inf_value(*ln, pool)) return LimitResult(pool.integer_i32(0));
    if (is_inf_value(*ln, pool)) {
      auto sn = sign_of_value(*ln, pool), sd = sign_of_value(*ld, pool);
      if (!sd || *sd == 0) {
        note_failure(*ld, x, pool);
        return std::nullopt;
      }
      return LimitResult(signed_inf(*sn * *sd, pool));
    }
    return LimitResult(simplified_noting(pool.mul({*ln, build::recip(*ld, pool)}), pool));
  }
  if (t_run.depth > 20) return std::nullopt;
  std::unordered_map<ExprId, ExprId> memo;
  rules::CheckedSimplifier simp(pool);
  n = exp_normal(n, x, pool, memo, simp);
  d = exp_normal(d, x, pool, memo, simp);
  if (simp.stop()) return LimitResult(std::unexpected(stop_of(*simp.stop())));
  // A derivative that fails declines; the differentiator's stop is the run's.
  auto dn = diff_impl::diff(n, x, pool);
  if (!dn) {
    if (const budget::BudgetError* stop = dn.error().budget_refusal())
      return LimitResult(std::unexpected(stop_of(*stop)));
    return std::nullopt;
  }
  auto dd = diff_impl::diff(d, x, pool);
  if (!dd) {
    if (const budget::BudgetError* stop = dd.error().budget_refusal())
      return LimitResult(std::unexpected(stop_of(*stop)));
    return std::nullopt;
  }
  if (dn->value == n && dd->value == d) return std::nullopt;
  auto r = rec(simplified_noting(pool.mul({dn->value, build::recip(dd->value, pool)}), pool), x, p, dir, pool);
  if (!r) return hard(r.error()) ? Step(r) : std::nullopt;
  return r;
}

// x·log(x) at 0 (from above or both sides): L'Hôpital on log(x)/x^−1.
Step product_with_log(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  if (dir == LimitDirection::Minus || !is_int(p, pool, 0)) return std::nullopt;
  const ExprData& m = pool.node(e);
  if (m.kind() != Kind::Mul || m.args().size() != 2) return std::nullopt;
  auto is_log_of_x = [&](ExprId f) {
    const ExprData& n = pool.node(f);
    return n.kind() == Kind::Func && n.name() == "log" && n.args().size() == 1 && n.args()[0] == x;
  };
  const ExprId a = m.args()[0], b = m.args()[1];
  if (!((a == x && is_log_of_x(b)) || (b == x && is_log_of_x(a)))) return std::nullopt;
  // The differentiator's stop is the run's.
  auto failed = [](const DiffError& e) {
    if (const budget::BudgetError* stop = e.budget_refusal()) return LimitResult(std::unexpected(stop_of(*stop)));
    return LimitResult(std::unexpected(LimitError::DiffFailed{e}));
  };
  auto dl = diff_impl::diff(pool.func("log", {x}), x, pool);
  if (!dl) return failed(dl.error());
  auto dr = diff_impl::diff(build::recip(x, pool), x, pool);
  if (!dr) return failed(dr.error());
  return rec(simplified_noting(pool.mul({dl->value, build::recip(dr->value, pool)}), pool), x, p, LimitDirection::Plus,
             pool);
}

// c·f with c free of x and admissible: c times the limit of f, an infinite
// limit signed by the sign of c (unknown: the failure note, and decline).
Step constant_factor_limit(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& m = pool.node(e);
  if (m.kind() != Kind::Mul) return std::nullopt;
  std::vector<ExprId> free, dep;
  for (ExprId f : m.args()) (walk::depends_on(f, x, pool) ? dep : free).push_back(f);
  if (free.empty() || dep.empty()) return std::nullopt;
  const ExprId c = free.size() == 1 ? free[0] : simplified_noting(pool.mul(free), pool);
  if (!admissible(c, pool)) return std::nullopt;
  const ExprId r = dep.size() == 1 ? dep[0] : simplified_noting(pool.mul(dep), pool);
  auto u = rec(r, x, p, dir, pool);
  if (!u) return u.error().kind() == LimitError::Kind::CannotCompute ? std::nullopt : Step(u);
  if (is_inf_value(*u, pool)) {
    // k² may vanish here: no even-power guess.
    const std::optional<int> sg = sign_of_value(c, pool, false);
    if (sg && *sg > 0) return LimitResult(*u);
    if (sg && *sg < 0) return LimitResult(signed_inf(is_infinity(*u, pool) ? -1 : 1, pool));
    if (sg && *sg == 0) return LimitResult(pool.integer_i32(0));
    note_failure(c, x, pool);
    return std::nullopt;
  }
  return LimitResult(simplified_noting(pool.mul({c, *u}), pool));
}

// At ±∞ with radicals: x = ±1/t, h ~ t^k·r near t = 0+, the leading term
// of r's series at orders 4, 10 and 24.
Step radical_limit_at_infinity(ExprId e, ExprId x, bool plus, ExprPool& pool) {
  const walk::SearchOutcome radical = walk::find_node(
      e, pool,
      [&](ExprId, const ExprData& n) {
        return (n.kind() == Kind::Pow && pool.kind(n.exp()) == Kind::Rational) ||
               (n.kind() == Kind::Func && (n.name() == "sqrt" || n.name() == "cbrt"));
      },
      walk::OperandChildren{});
  if (radical == walk::Search::kStopped) return LimitResult(std::unexpected(stop_of(*radical.stop())));
  if (radical == walk::Search::kAbsent) return std::nullopt;
  const ExprId t = pool.symbol("__lt_reg", Domain::Positive);
  const ExprId sub = plus ? build::recip(t, pool) : pool.mul({pool.integer_i32(-1), build::recip(t, pool)});
  const std::expected<ExprId, budget::BudgetError> substituted =
      rules::simplified_or_stop(pool.substitute(e, SubstMap{{x, sub}}), pool);
  if (!substituted) return LimitResult(std::unexpected(stop_of(substituted.error())));
  const ExprId h = *substituted;
  const auto split = asymptotic::split_power(h, t, pool);
  if (!split) return LimitResult(std::unexpected(stop_of(split.error())));
  const auto& kr = *split;
  // An odd power of t under a square root (sqrt(2/t)) does not split off:
  // the first term of the Puiseux expansion in t, with its rational
  // exponent, decides instead.
  if (!kr) return puiseux_leading(h, t, pool);
  if (kr->first > INT32_MAX || kr->first < INT32_MIN) return std::nullopt;
  for (uint32_t order : {4u, 10u, 24u}) {
    if (auto g = guard(pool)) return LimitResult(std::unexpected(*g));
    auto s = series::expand(kr->second, t, pool.integer_i32(0), order, pool);
    // A stop met inside the expansion (or pending when it ended) is its
    // Stopped error.
    if (!s) {
      if (const budget::BudgetError* stop = s.error().budget_refusal())
        return LimitResult(std::unexpected(stop_of(*stop)));
      return std::nullopt;
    }
    for (std::size_t i = 0; i < s->coefficients.size(); ++i) {
      const std::expected<ExprId, budget::BudgetError> simplified = rules::simplified_or_stop(s->coefficients[i], pool);
      if (!simplified) return LimitResult(std::unexpected(stop_of(simplified.error())));
      const ExprId c = *simplified;
      if (is_zero_value(c, pool)) continue;
      const auto bad = series::first_bad_coefficient_or_stop({c}, pool);
      if (!bad) return LimitResult(std::unexpected(stop_of(bad.error())));
      if (*bad) return std::nullopt;
      const int64_t ex = static_cast<int64_t>(s->valuation) + static_cast<int64_t>(i) + kr->first;
      auto r = from_leading(Leading{c, ex}, x, pool);
      if (!r) return std::nullopt;
      if (!*r && r->error().kind() == LimitError::Kind::CannotCompute) return std::nullopt;
      return *r;
    }
  }
  return std::nullopt;
}

Step termwise_terms(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool);

// A sum some of whose terms have finite limits while the others fail or
// are infinite of both signs: the limit of the sum of those others as one
// smaller problem (the poles of (cos x − 1)/x cancel while Si x beside them
// has no series), plus the finite limits.
Step regrouped_sum(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  std::vector<ExprId> finite, rest;
  for (ExprId a : n.args()) {
    auto l = rec(a, x, p, dir, pool);
    if (!l && hard(l.error())) return Step(l);
    if (l && !is_inf_value(*l, pool)) finite.push_back(*l);
    else rest.push_back(a);
  }
  if (finite.empty() || rest.empty()) return std::nullopt;
  const ExprId group = simplified_noting(pool.add(rest), pool);
  if (group == e) return std::nullopt;
  auto r = rec(group, x, p, dir, pool);
  if (!r) return hard(r.error()) ? Step(r) : std::nullopt;
  if (is_inf_value(*r, pool)) return r;
  finite.push_back(*r);
  const ExprId v = simplified_noting(pool.add(finite), pool);
  if (!admissible(v, pool)) return std::nullopt;
  return LimitResult(v);
}

// Sums and products of sub-limits where the operation is determinate.
Step termwise(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Add && n.kind() != Kind::Mul) return std::nullopt;
  if (n.kind() == Kind::Add) {
    Step plain = termwise_terms(e, x, p, dir, pool);
    if (plain) return plain;
    return regrouped_sum(e, x, p, dir, pool);
  }
  return termwise_terms(e, x, p, dir, pool);
}

// The termwise rule proper.
Step termwise_terms(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  std::vector<ExprId> vals;
  int inf_sign = 0;
  bool has_zero = false, conflict = false, bounded = false;
  for (ExprId a : n.args()) {
    auto l = rec(a, x, p, dir, pool);
    if (!l && hard(l.error())) return Step(l);
    if (!l && n.kind() == Kind::Mul) {
      // sin, cos, tanh, atan, erf of anything stay bounded: a bounded
      // factor times a vanishing rest vanishes.
      const ExprData& f = pool.node(a);
      const bool is_bounded = f.kind() == Kind::Func && f.args().size() == 1 &&
                              (f.name() == "sin" || f.name() == "cos" || f.name() == "tanh" || f.name() == "atan" ||
                               f.name() == "erf");
      if (!is_bounded) return std::nullopt;
      std::vector<ExprId> rest;
      for (ExprId b : n.args())
        if (b != a) rest.push_back(b);
      auto lr = rec(simplified_noting(pool.mul(rest), pool), x, p, dir, pool);
      if (!lr) return hard(lr.error()) ? Step(lr) : std::nullopt;
      if (is_zero_value(*lr, pool)) return LimitResult(pool.integer_i32(0));
      return std::nullopt;
    }
    if (!l) return std::nullopt;
    if (is_inf_value(*l, pool)) {
      const int s = is_infinity(*l, pool) ? 1 : -1;
      if (n.kind() == Kind::Add) {
        if (inf_sign != 0 && inf_sign != s) conflict = true;
        inf_sign = s;
      } else {
        inf_sign = (inf_sign == 0 ? 1 : inf_sign) * s;
      }
      continue;
    }
    if (is_zero_value(*l, pool)) has_zero = true;
    vals.push_back(*l);
  }
  if (conflict) return std::nullopt;
  if (bounded) {
    if (inf_sign != 0 || !has_zero) return std::nullopt;
    return LimitResult(pool.integer_i32(0));
  }
  if (inf_sign == 0) {
    const ExprId v = simplified_noting(n.kind() == Kind::Add ? pool.add(vals) : pool.mul(vals), pool);
    if (!admissible(v, pool)) return std::nullopt;
    return LimitResult(v);
  }
  if (n.kind() == Kind::Add) return LimitResult(signed_inf(inf_sign, pool));
  if (has_zero) return std::nullopt;
  const ExprId c = simplified_noting(pool.mul(vals), pool);
  auto s = sign_of_value(c, pool);
  if (!s || *s == 0) {
    note_failure(c, x, pool);
    return std::nullopt;
  }
  return LimitResult(signed_inf(inf_sign * *s, pool));
}

// --- the Gruntz comparison of exponential growth at +∞ ------------------------

// exp(a)^q → exp(q·a), b^h with h depending on x → exp(h·log b), log(exp(a)·r)
// → a + log r, bottom-up, simplified by `simp` (which keeps the first stop;
// the form is then meaningless).
ExprId exp_normal(ExprId e, ExprId x, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo,
                  rules::CheckedSimplifier& simp) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.get(e);
  ExprId out = e;
  if (walk::depends_on(e, x, pool)) {
    std::vector<ExprId> kids;
    for (ExprId c : n.ids()) kids.push_back(exp_normal(c, x, pool, memo, simp));
    switch (n.kind()) {
      case Kind::Add: out = simp(pool.add(kids)); break;
      case Kind::Mul: {
        // exp(a)·exp(b)^k → exp(a + k·b): growths that cancel (3^x/2^x)
        // meet in one exponential.
        std::vector<ExprId> args, rest;
        for (ExprId k : kids) {
          const ExprData& kn = pool.node(k);
          if (kn.kind() == Kind::Func && kn.name() == "exp" && kn.args().size() == 1) {
            args.push_back(kn.args()[0]);
            continue;
          }
          if (kn.kind() == Kind::Pow && pool.node(kn.exp()).kind() == Kind::Integer) {
            const ExprData& bn = pool.node(kn.base());
            if (bn.kind() == Kind::Func && bn.name() == "exp" && bn.args().size() == 1) {
              args.push_back(pool.mul({kn.exp(), bn.args()[0]}));
              continue;
            }
          }
          rest.push_back(k);
        }
        if (args.size() >= 2) {
          rest.push_back(pool.func("exp", {simp(pool.add(args))}));
          out = simp(pool.mul(rest));
        } else {
          out = simp(pool.mul(kids));
        }
        break;
      }
      case Kind::Pow: {
        const ExprId b = kids[0], h = kids[1];
        const ExprData& bn = pool.node(b);
        if (walk::depends_on(h, x, pool)) {
          out = simp(
              pool.func("exp",
                        {simp(pool.mul({h, exp_normal(pool.func("log", {b}), x, pool, memo, simp)}))}));
        } else if (bn.kind() == Kind::Func && bn.name() == "exp" && bn.args().size() == 1) {
          out = simp(pool.func("exp", {simp(pool.mul({h, bn.args()[0]}))}));
        } else {
          out = simp(pool.pow(b, h));
        }
        break;
      }
      case Kind::Func: {
        if (n.name() == "sqrt" && kids.size() == 1) {
          out = simp(pool.pow(kids[0], pool.rational_i32(1, 2)));
          break;
        }
        if (n.name() == "log" && kids.size() == 1) {
          const ExprData& a = pool.node(kids[0]);
          std::vector<ExprId> fs =
              a.kind() == Kind::Mul ? std::vector<ExprId>(a.args().begin(), a.args().end()) : std::vector<ExprId>{kids[0]};
          std::vector<ExprId> logs, rest;
          for (ExprId f : fs) {
            const ExprData& fd = pool.node(f);
            if (fd.kind() == Kind::Func && fd.name() == "exp" && fd.args().size() == 1) logs.push_back(fd.args()[0]);
            else rest.push_back(f);
          }
          if (!logs.empty()) {
            if (!rest.empty()) logs.push_back(pool.func("log", {simp(pool.mul(rest))}));
            out = simp(pool.add(logs));
            break;
          }
        }
        out = simp(pool.func(n.name(), kids));
        break;
      }
      default: break;
    }
  }
  memo.emplace(e, out);
  return out;
}

// a/b with b's factors inverted one by one, so that constant factors such as
// log(2) cancel against each other ((−log 2)^−1 alone is left standing by
// the simplifier).
ExprId ratio(ExprId a, ExprId b, ExprPool& pool) {
  std::vector<ExprId> fs{a};
  const ExprData& bn = pool.node(b);
  if (bn.kind() == Kind::Mul) {
    for (ExprId f : bn.args()) fs.push_back(build::recip(f, pool));
  } else {
    fs.push_back(build::recip(b, pool));
  }
  return simplified_noting(pool.mul(fs), pool);
}

LimitResult lim_inf(ExprId e, ExprId x, ExprPool& pool) {
  return rec(simplified_noting(e, pool), x, pool.infinity(), LimitDirection::Both, pool);
}

// Collects the exponentials (and constant powers) of e whose exponent
// tends to ±∞, with that exponent. A budget stop of one of the sub-limits
// ends the collection and is answered; other refusals of a sub-limit leave
// that exponential out.
std::optional<LimitError> collect_mrv(ExprId e, ExprId x, ExprPool& pool, std::vector<std::pair<ExprId, ExprId>>& out,
                                      std::unordered_map<ExprId, bool>& seen) {
  if (!seen.emplace(e, true).second || !walk::depends_on(e, x, pool)) return std::nullopt;
  const ExprData& n = pool.node(e);
  const bool const_power =
      n.kind() == Kind::Pow && !walk::depends_on(n.base(), x, pool) && f64(n.base(), pool) && *f64(n.base(), pool) > 0;
  if ((n.kind() == Kind::Func && n.name() == "exp" && n.args().size() == 1) || const_power) {
    // c^g is exp(g·log c).
    const ExprId h =
        const_power ? simplified_noting(pool.mul({n.exp(), pool.func("log", {n.base()})}), pool) : n.args()[0];
    auto l = lim_inf(h, x, pool);
    if (!l && l.error().budget_refusal()) return l.error();
    if (l && is_inf_value(*l, pool)) out.emplace_back(e, h);
    return collect_mrv(h, x, pool, out, seen);
  }
  if (n.kind() == Kind::Add || n.kind() == Kind::Mul || n.kind() == Kind::Func || n.kind() == Kind::Pow)
    for (ExprId c : n.ids())
      if (auto stop = collect_mrv(c, x, pool, out, seen)) return stop;
  return std::nullopt;
}

// Replaces the survivors by W^c·exp(h − c·log ω), the rest rewritten too.
struct Rewriter {
  ExprPool& pool;
  ExprId x, W, logw;
  std::vector<std::tuple<ExprId, ExprId, ExprId>> survivors;  // (exp(h), c, h)
  std::unordered_map<ExprId, ExprId> memo;
  std::unordered_map<ExprId, bool> active;  // survivors whose rest is being rewritten
  bool failed = false;
  ExprId run(ExprId e) {
    if (failed) return e;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    ExprId out = e;
    bool done = false;
    for (auto& [node, c, h] : survivors) {
      if (node != e) continue;
      // The rest exp(h − c·log ω) holding this survivor again (log ω =
      // −log(e^y − 3) with e^y a survivor) would be rewritten forever.
      if (!active.emplace(node, true).second) {
        failed = true;
        return e;
      }
      const ExprId rest_arg = simplified_noting(pool.add({h, pool.mul({pool.integer_i32(-1), c, logw})}), pool);
      const ExprId rest = is_zero_value(rest_arg, pool) ? pool.integer_i32(1) : pool.func("exp", {run(rest_arg)});
      active.erase(node);
      out = simplified_noting(pool.mul({pool.pow(W, c), rest}), pool);
      done = true;
      break;
    }
    if (!done && walk::depends_on(e, x, pool)) {
      const ExprData n = pool.get(e);
      std::vector<ExprId> kids;
      for (ExprId k : n.ids()) kids.push_back(run(k));
      switch (n.kind()) {
        case Kind::Add: out = simplified_noting(pool.add(kids), pool); break;
        case Kind::Mul: out = simplified_noting(pool.mul(kids), pool); break;
        case Kind::Pow: out = simplified_noting(pool.pow(kids[0], kids[1]), pool); break;
        case Kind::Func: out = simplified_noting(pool.func(n.name(), kids), pool); break;
        default: break;
      }
    }
    memo.emplace(e, out);
    return out;
  }
};

std::optional<int> sign_at_infinity(ExprId c, ExprId x, ExprPool& pool) {
  if (auto v = lim_inf(c, x, pool)) {
    auto s = sign_of_value(*v, pool);
    if (s && *s != 0) return s;
    if (s && *s == 0) {
      auto r = lim_inf(build::recip(c, pool), x, pool);
      if (r && is_infinity(*r, pool)) return 1;
      if (r && is_negative_infinity(*r, pool)) return -1;
    }
  }
  auto s = sign_of_value(c, pool);
  if (s && *s != 0) return s;
  return std::nullopt;
}

// log(A) with A ~ c·W^k near W = 0: k·log ω + log(c) + log(A/(c·W^k)),
// so that the series in W sees a logarithm of something tending to 1.
// Each shared node is rewritten once (`memo`): the tree of a shared graph
// can be exponentially larger. A budget stop leaves the node as it is and
// the refusal pending, which the caller's next guard reports.
ExprId peel_logs(ExprId e, ExprId W, ExprId logw, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo);

ExprId peel_logs(ExprId e, ExprId W, ExprId logw, ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> memo;
  return peel_logs(e, W, logw, pool, memo);
}

ExprId peel_logs_node(ExprId e, ExprId W, ExprId logw, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo);

ExprId peel_logs(ExprId e, ExprId W, ExprId logw, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  if (guard(pool)) return e;
  const ExprId out = peel_logs_node(e, W, logw, pool, memo);
  memo.emplace(e, out);
  return out;
}

ExprId peel_logs_node(ExprId e, ExprId W, ExprId logw, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (!walk::depends_on(e, W, pool)) return e;
  const ExprData n = pool.get(e);
  std::vector<ExprId> kids;
  for (ExprId k : n.ids()) kids.push_back(peel_logs(k, W, logw, pool, memo));
  switch (n.kind()) {
    case Kind::Add: return simplified_noting(pool.add(kids), pool);
    case Kind::Mul: return simplified_noting(pool.mul(kids), pool);
    case Kind::Pow: return simplified_noting(pool.pow(kids[0], kids[1]), pool);
    case Kind::Func: {
      if (n.name() == "log" && kids.size() == 1) {
        // A stop of the leading term leaves this log as it is: the rewrite
        // has no error channel, and the refusal is pending for the guard
        // of the next rule.
        if (auto lt = leading_term(kids[0], W, pool); lt && *lt && (*lt)->exponent != 0) {
          const Leading lead = **lt;
          const ExprId k = pool.integer_i64(lead.exponent);
          // The rest A/(c·W^k) multiplied out (1 + W, not W·(1 + W^−1)):
          // left as a product, its log could be split by the simplifier
          // into log W + log(1 + W^−1) again, depending on where the sign of
          // the enclosing term sits, and the peel would be undone (so
          // x − log(e^x + 1) failed where log(e^x + 1) − x succeeded).
          const ExprId product =
              pool.mul({kids[0], pool.pow(W, pool.integer_i64(-lead.exponent)), build::recip(lead.coefficient, pool)});
          std::expected<Derived, budget::BudgetError> expanded =
              simplify::simplify_expanded_or_stop(product, pool);
          if (!expanded) note_stop(expanded.error());
          const ExprId rest = expanded ? expanded->value : product;
          return simplified_noting(
              pool.add({pool.mul({k, logw}), pool.func("log", {lead.coefficient}), pool.func("log", {rest})}), pool);
        }
      }
      return simplified_noting(pool.func(n.name(), kids), pool);
    }
    default: return e;
  }
}

// The leading term c·W^r of e as W → 0+ when the exponents are real
// constants that need not be rational (2^x = W^(log 2 / log 3) against
// ω = 3^−x): sums, products, constant powers and exp of something bounded.
// Coefficients are free of W (they may hold slower functions of x).
// Declines on any other shape, on exponents that tie only to rounding, and
// on a cancellation of the leading coefficients.
struct RealLeading {
  ExprId exponent;
  double value;
  ExprId coefficient;
};
std::optional<RealLeading> real_leading(ExprId e, ExprId W, ExprId x, ExprPool& pool, int depth = 0) {
  if (depth > 64 || guard(pool)) return std::nullopt;
  if (!walk::depends_on(e, W, pool)) return RealLeading{pool.integer_i32(0), 0.0, e};
  if (e == W) return RealLeading{pool.integer_i32(1), 1.0, pool.integer_i32(1)};
  const ExprData n = pool.get(e);
  auto constant_value = [&](ExprId c) -> std::optional<double> {
    if (walk::depends_on(c, x, pool) || walk::depends_on(c, W, pool)) return std::nullopt;
    auto v = f64(c, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  };
  switch (n.kind()) {
    case Kind::Mul: {
      RealLeading acc{pool.integer_i32(0), 0.0, pool.integer_i32(1)};
      for (ExprId k : n.ids()) {
        auto l = real_leading(k, W, x, pool, depth + 1);
        if (!l) return std::nullopt;
        acc = {simplified_noting(pool.add({acc.exponent, l->exponent}), pool), acc.value + l->value,
               simplified_noting(pool.mul({acc.coefficient, l->coefficient}), pool)};
      }
      return acc;
    }
    case Kind::Pow: {
      auto r = constant_value(n.exp());
      if (!r) return std::nullopt;
      auto b = real_leading(n.base(), W, x, pool, depth + 1);
      if (!b) return std::nullopt;
      return RealLeading{simplified_noting(pool.mul({b->exponent, n.exp()}), pool), b->value * *r,
                         simplified_noting(pool.pow(b->coefficient, n.exp()), pool)};
    }
    case Kind::Add: {
      std::vector<RealLeading> parts;
      for (ExprId k : n.ids()) {
        auto l = real_leading(k, W, x, pool, depth + 1);
        if (!l) return std::nullopt;
        parts.push_back(*l);
      }
      double lo = parts[0].value;
      for (const RealLeading& l : parts) lo = std::min(lo, l.value);
      std::vector<ExprId> coefficients;
      ExprId exponent = 0;
      for (const RealLeading& l : parts) {
        if (std::fabs(l.value - lo) > 1e-9 * std::max(1.0, std::fabs(lo))) continue;
        if (exponent == 0) {
          exponent = l.exponent;
        } else if (!is_zero_value(
                       simplified_noting(pool.add({l.exponent, pool.mul({pool.integer_i32(-1), exponent})}), pool),
                       pool)) {
          return std::nullopt;  // distinct exponents equal to rounding
        }
        coefficients.push_back(l.coefficient);
      }
      const ExprId c = simplified_noting(pool.add(coefficients), pool);
      if (is_zero_value(c, pool)) return std::nullopt;
      if (constant_value(c) && exact_sign::is_constant(c, pool) &&
          constant_coefficient(c, pool) != zero_test::ZeroVerdict::NonZero)
        return std::nullopt;
      if (walk::depends_on(c, x, pool)) {
        // A coefficient that depends on x must not tend to zero (the
        // cancelled part would compete with the next power of W).
        auto l = lim_inf(c, x, pool);
        if (!l || is_zero_value(*l, pool)) return std::nullopt;
      }
      return RealLeading{exponent, lo, c};
    }
    case Kind::Func: {
      if (n.name() != "exp" || n.args().size() != 1) return std::nullopt;
      auto a = real_leading(n.args()[0], W, x, pool, depth + 1);
      if (!a) return std::nullopt;
      if (a->value > 0) return RealLeading{pool.integer_i32(0), 0.0, pool.integer_i32(1)};
      if (a->value == 0 && is_zero_value(a->exponent, pool))
        return RealLeading{pool.integer_i32(0), 0.0, simplified_noting(pool.func("exp", {a->coefficient}), pool)};
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Step gruntz(ExprId expr, ExprId x, ExprPool& pool) {
  if (t_run.gruntz_depth >= 8) return std::nullopt;
  if (auto g = guard(pool)) return LimitResult(std::unexpected(*g));
  struct Depth {
    Depth() { ++t_run.gruntz_depth; }
    ~Depth() { --t_run.gruntz_depth; }
  } depth;
  std::unordered_map<ExprId, ExprId> nmemo;
  rules::CheckedSimplifier simp(pool);
  const ExprId e0 = exp_normal(expr, x, pool, nmemo, simp);
  if (simp.stop()) return LimitResult(std::unexpected(stop_of(*simp.stop())));
  std::vector<std::pair<ExprId, ExprId>> cands;
  std::unordered_map<ExprId, bool> seen;
  if (auto stop = collect_mrv(e0, x, pool, cands, seen)) return LimitResult(std::unexpected(*stop));
  if (cands.empty()) {
    if (e0 == expr) return std::nullopt;
    // A rewritten form that no rule decides leaves the other rules their
    // turn (a constant factor of unknown sign is named by one of them).
    auto r = lim_inf(e0, x, pool);
    if (!r && !hard(r.error())) return std::nullopt;
    return r;
  }
  // Drop the candidates that vary less rapidly than another.
  std::vector<bool> marked(cands.size(), false);
  for (std::size_t k = 0; k < cands.size(); ++k) {
    for (std::size_t l = 0; l < cands.size() && !marked[k]; ++l) {
      if (l == k || marked[l]) continue;
      if (auto g = guard(pool)) return LimitResult(std::unexpected(*g));
      if (cands[k].second == cands[l].second) continue;
      auto r = lim_inf(ratio(cands[k].second, cands[l].second, pool), x, pool);
      if (r && is_zero_value(*r, pool)) marked[k] = true;
    }
  }
  std::vector<std::pair<ExprId, ExprId>> surv;
  for (std::size_t k = 0; k < cands.size(); ++k)
    if (!marked[k]) surv.push_back(cands[k]);
  if (surv.empty()) return std::nullopt;
  // The variable belongs to the comparison too. A survivor exp(h) with
  // h/log x bounded (exp(log x · e^(1/x)) is x·x^(e^(1/x) − 1)) does not vary
  // faster than x: written in ω its rest keeps factors of x, which grow
  // like a power of 1/ω, and the leading term read off in ω would be wrong
  // (the tower log log(x·e^(x·e^x) + 1) − e^(e^(log log x + 1/x)) came out
  // as −∞, not 0). Such a level goes to the substitution x = e^y instead,
  // where x itself is an exponential of the comparison.
  if (auto r = lim_inf(ratio(surv[0].second, pool.func("log", {x}), pool), x, pool);
      r && !is_inf_value(*r, pool) && !walk::depends_on(*r, x, pool))
    return std::nullopt;
  // Survivors that hold no other survivor first (e^y before exp(log(e^y − 3))),
  // so that ω is one in whose logarithm the others do not appear.
  std::stable_partition(surv.begin(), surv.end(), [&](const std::pair<ExprId, ExprId>& a) {
    for (auto& b : surv)
      if (b.first != a.first && walk::depends_on(a.first, b.first, pool)) return false;
    return true;
  });
  // ω: the first survivor whose argument tends to −∞, else exp(−h).
  ExprId logw = 0;
  for (auto& [node, h] : surv) {
    auto l = lim_inf(h, x, pool);
    if (!l) return Step(l);
    if (is_negative_infinity(*l, pool)) {
      logw = h;
      break;
    }
  }
  if (logw == 0) logw = simplified_noting(pool.mul({pool.integer_i32(-1), surv[0].second}), pool);
  const ExprId W = pool.symbol("__gr_w", Domain::Positive);
  Rewriter rw{pool, x, W, logw, {}, {}};
  Integer den(1);
  bool real_exponents = false;
  for (auto& [node, h] : surv) {
    auto c = lim_inf(ratio(h, logw, pool), x, pool);
    if (!c || is_inf_value(*c, pool) || walk::depends_on(*c, x, pool)) return std::nullopt;
    const ExprData& cn = pool.node(*c);
    if (cn.kind() != Kind::Integer && cn.kind() != Kind::Rational) {
      // A real constant exponent that is not rational (log 2 / log 3): the
      // leading term is read off by real_leading below.
      auto v = f64(*c, pool);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      real_exponents = true;
      rw.survivors.emplace_back(node, *c, h);
      continue;
    }
    if (cn.kind() == Kind::Rational) {
      Integer d = cn.rational().den();
      Integer g = den.gcd(d);
      Integer q;
      mpz_divexact(q.get(), d.get(), g.get());
      den = den * q;
    }
    rw.survivors.emplace_back(node, *c, h);
  }
  ExprId e1 = rw.run(e0);
  if (rw.failed || !walk::depends_on(e1, W, pool)) return std::nullopt;
  if (real_exponents) {
    auto rl = real_leading(e1, W, x, pool);
    if (!rl) return std::nullopt;
    if (rl->value > 0) return LimitResult(pool.integer_i32(0));
    if (rl->value == 0 && is_zero_value(rl->exponent, pool)) return lim_inf(rl->coefficient, x, pool);
    if (rl->value == 0) return std::nullopt;
    auto s = sign_at_infinity(rl->coefficient, x, pool);
    if (!s) return std::nullopt;
    return LimitResult(signed_inf(*s, pool));
  }
  // Fractional powers of ω: ω = V^den, log V = log ω / den. This comes
  // before the logarithms are peeled, whose leading terms need integer
  // powers: which survivor became ω decides whether the exponents are
  // fractional (log(e^(2x) + e^x) has W^−1 + W^(−1/2) with ω = e^(−2x), but
  // W^−2 + W^−1 with ω = e^(−x)).
  ExprId var = W, logv = logw;
  if (!den.is_one()) {
    var = pool.symbol("__gr_v", Domain::Positive);
    e1 = simplified_noting(pool.substitute(e1, SubstMap{{W, pool.pow(var, pool.integer(den))}}), pool);
    logv = simplified_noting(pool.mul({logw, pool.rational_from_parts(Integer(1), den)}), pool);
  }
  e1 = peel_logs(e1, var, logv, pool);
  const LeadingTerm series_lead = leading_term(e1, var, pool);
  if (!series_lead) return LimitResult(std::unexpected(series_lead.error()));
  std::optional<Leading> lt = *series_lead;
  // Fractional powers of ω that the exponents of the survivors do not show
  // ((2·ω^−1)^(−1/2) from a square root): the first Puiseux term.
  if (!lt) {
    const LeadingTerm puiseux_lead = puiseux_leading_term(e1, var, pool);
    if (!puiseux_lead) return LimitResult(std::unexpected(puiseux_lead.error()));
    lt = *puiseux_lead;
  }
  if (!lt) return std::nullopt;
  if (lt->exponent > 0) return LimitResult(pool.integer_i32(0));
  if (lt->exponent == 0) return lim_inf(lt->coefficient, x, pool);
  auto s = sign_at_infinity(lt->coefficient, x, pool);
  if (!s) {
    note_failure(lt->coefficient, x, pool);
    return std::nullopt;
  }
  return LimitResult(signed_inf(*s, pool));
}

// x → exp(y): logarithmic growth becomes exponential growth for Gruntz.
Step log_lift(ExprId e, ExprId x, ExprPool& pool) {
  // Each shared node once; a stop of the search is the run's stop.
  const walk::SearchOutcome found = walk::find_node(e, pool, [&](ExprId id, const ExprData& n) {
    if (n.kind() == Kind::Func && n.name() == "log") return walk::depends_on(id, x, pool);
    if (n.kind() == Kind::Pow && pool.node(n.exp()).kind() != Kind::Integer) return walk::depends_on(id, x, pool);
    return false;
  });
  if (found == walk::Search::kStopped) return LimitResult(std::unexpected(stop_of(*found.stop())));
  if (found != walk::Search::kFound || t_run.gruntz_depth >= 4) return std::nullopt;
  const ExprId y = pool.symbol("__lt_y" + std::to_string(t_run.depth), Domain::Positive);
  std::unordered_map<ExprId, ExprId> memo;
  rules::CheckedSimplifier simp(pool);
  const ExprId h = exp_normal(simp(pool.substitute(e, SubstMap{{x, pool.func("exp", {y})}})), y, pool, memo, simp);
  if (simp.stop()) return LimitResult(std::unexpected(stop_of(*simp.stop())));
  ++t_run.gruntz_depth;
  auto r = rec(h, y, pool.infinity(), LimitDirection::Both, pool);
  --t_run.gruntz_depth;
  if (!r) return hard(r.error()) ? Step(r) : std::nullopt;
  return r;
}

// The least common multiple of the root indices (x^(p/q), sqrt, cbrt) in
// the parts of e that depend on x; nothing when it grows beyond 720.
std::optional<uint64_t> radical_index_lcm(ExprId e, ExprId x, const ExprPool& pool) {
  uint64_t n = 1;
  bool too_large = false;
  // The nodes in which x occurs, through the operands of sums, products,
  // powers, functions and O().
  // A stopped walk is noted as the run's stop.
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId id, const ExprData& d) {
    if (too_large || !walk::depends_on(id, x, pool)) return false;
    uint64_t q = 1;
    if (d.kind() == Kind::Pow && pool.node(d.exp()).kind() == Kind::Rational) {
      const Integer& den = pool.node(d.exp()).rational().den();
      if (!den.fits_i64() || den.to_i64() > 720) {
        too_large = true;
        return false;
      }
      q = static_cast<uint64_t>(den.to_i64());
    } else if (d.kind() == Kind::Func && d.args().size() == 1 && (d.name() == "sqrt" || d.name() == "cbrt")) {
      q = d.name() == "sqrt" ? 2 : 3;
    }
    if (q > 1) {
      n = std::lcm(n, q);
      if (n > 720) {
        too_large = true;
        return false;
      }
    }
    return walk::OperandChildren{}(id, d);
  });
  if (const budget::BudgetError* stop = walked.stop()) note_stop(*stop);
  if (too_large) return std::nullopt;
  return n;
}

// (t^k)^q → t^(k·q), sqrt(t^k) → t^(k/2), cbrt(t^k) → t^(k/3) for t > 0,
// bottom-up; the simplifier leaves (t^3)^(1/3) standing.
ExprId merge_powers(ExprId e, ExprId t, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (!walk::depends_on(e, t, pool)) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.get(e);
  std::vector<ExprId> kids;
  for (ExprId k : n.ids()) kids.push_back(merge_powers(k, t, pool, memo));
  auto t_power = [&](ExprId b) -> std::optional<ExprId> {  // the exponent k of b = t^k
    if (b == t) return pool.integer_i32(1);
    const ExprData& bn = pool.node(b);
    if (bn.kind() == Kind::Pow && bn.base() == t &&
        (pool.node(bn.exp()).kind() == Kind::Integer || pool.node(bn.exp()).kind() == Kind::Rational))
      return bn.exp();
    return std::nullopt;
  };
  ExprId out = e;
  switch (n.kind()) {
    case Kind::Add: out = simplified_noting(pool.add(kids), pool); break;
    case Kind::Mul: out = simplified_noting(pool.mul(kids), pool); break;
    case Kind::Pow: {
      const ExprData& q = pool.node(kids[1]);
      auto k = t_power(kids[0]);
      if (k && (q.kind() == Kind::Integer || q.kind() == Kind::Rational))
        out = simplified_noting(pool.pow(t, simplified_noting(pool.mul({*k, kids[1]}), pool)), pool);
      else out = simplified_noting(pool.pow(kids[0], kids[1]), pool);
      break;
    }
    case Kind::Func: {
      auto k = kids.size() == 1 ? t_power(kids[0]) : std::nullopt;
      if (k && (n.name() == "sqrt" || n.name() == "cbrt"))
        out = simplified_noting(
            pool.pow(t, simplified_noting(pool.mul({*k, pool.rational_i32(1, n.name() == "sqrt" ? 2 : 3)}), pool)),
            pool);
      else out = simplified_noting(pool.func(n.name(), kids), pool);
      break;
    }
    default: break;
  }
  memo.emplace(e, out);
  return out;
}

// The first term c·t^q of the Puiseux expansion of e in the positive t (c
// free of t, possibly holding other symbols), as a leading term whose
// exponent is the sign of q; nothing when the expander refuses or c is a
// number not proved non-zero; a budget stop of the guard or the expander
// as the Stopped error.
LeadingTerm puiseux_leading_term(ExprId e, ExprId t, ExprPool& pool) {
  struct Cap {
    uint64_t saved = puiseux::node_cap();
    ~Cap() { puiseux::node_cap() = saved; }
  } cap;
  if (puiseux::node_cap() == 0) puiseux::node_cap() = pool.len() + puiseux::kWorkCeilingNodes;
  for (long order : {1L, 3L, 8L}) {
    if (auto g = guard(pool)) {
      if (g->budget_refusal()) return std::unexpected(*g);
      return std::nullopt;
    }
    auto S = puiseux::expand_node(e, t, Rational(order, 1), pool);
    if (!S) {
      if (const budget::BudgetError* stop = S.error().budget_refusal()) return std::unexpected(stop_of(*stop));
      return std::nullopt;
    }
    if (S->terms.empty()) continue;
    const auto& [q, c0] = *S->terms.begin();
    const ExprId c = simplified_noting(c0, pool);
    if (is_zero_value(c, pool)) return std::nullopt;
    std::vector<ExprId> syms;
    walk::append_arithmetic_symbols(c, pool, syms);
    if (syms.empty()) {
      if (!f64(c, pool) || constant_coefficient(c, pool) != zero_test::ZeroVerdict::NonZero) return std::nullopt;
    }
    return Leading{c, q.sign()};
  }
  return std::nullopt;
}

// At 0+ of the engine's positive variable: the first term of the Puiseux
// expansion (rational exponents, coefficients simplified as they form), at
// orders 1, 3 and 8. Declines when the expander refuses or the leading
// coefficient is a number not proved non-zero.
Step puiseux_leading(ExprId e, ExprId x, ExprPool& pool) {
  struct Cap {
    uint64_t saved = puiseux::node_cap();
    ~Cap() { puiseux::node_cap() = saved; }
  } cap;
  if (puiseux::node_cap() == 0) puiseux::node_cap() = pool.len() + puiseux::kWorkCeilingNodes;
  for (long order : {1L, 3L, 8L}) {
    if (auto g = guard(pool)) return LimitResult(std::unexpected(*g));
    auto S = puiseux::expand_node(e, x, Rational(order, 1), pool);
    if (!S) {
      if (const budget::BudgetError* stop = S.error().budget_refusal())
        return LimitResult(std::unexpected(stop_of(*stop)));
      return std::nullopt;
    }
    if (S->terms.empty()) continue;
    const auto& [q, c0] = *S->terms.begin();
    const ExprId c = simplified_noting(c0, pool);
    if (is_zero_value(c, pool)) return std::nullopt;
    std::vector<ExprId> syms;
    walk::append_arithmetic_symbols(c, pool, syms);
    if (syms.empty()) {
      if (!f64(c, pool) || constant_coefficient(c, pool) != zero_test::ZeroVerdict::NonZero) return std::nullopt;
    }
    if (q.sign() > 0) return LimitResult(pool.integer_i32(0));
    if (q.is_zero()) {
      if (admissible(c, pool)) return LimitResult(c);
      return std::nullopt;
    }
    auto sg = sign_of_value(c, pool);
    if (!sg || *sg == 0) return std::nullopt;
    return LimitResult(signed_inf(*sg, pool));
  }
  return std::nullopt;
}

// At 0+ of the engine's positive variable: x = t^n with n the least common
// multiple of the root indices, so that x^(1/3) and sqrt(x) become powers of
// t; declines when radicals of t remain (sqrt(x + 1) stays a radical).
Step radical_substitution(ExprId e, ExprId x, ExprPool& pool) {
  auto n = radical_index_lcm(e, x, pool);
  if (!n || *n < 2) return std::nullopt;
  if (auto g = guard(pool)) return LimitResult(std::unexpected(*g));
  const ExprId t = pool.symbol("__lt_puiseux_p" + std::to_string(t_run.depth), Domain::Positive);
  std::unordered_map<ExprId, ExprId> memo;
  const ExprId h = merge_powers(
      simplified_noting(pool.substitute(e, SubstMap{{x, pool.pow(t, pool.integer_i64(static_cast<int64_t>(*n)))}}),
                        pool),
      t, pool, memo);
  auto m = radical_index_lcm(h, t, pool);
  if (!m || *m > 1) return std::nullopt;
  auto r = rec(h, t, pool.integer_i32(0), LimitDirection::Plus, pool);
  if (r) return r;
  const auto k = r.error().kind();
  if (k == LimitError::Kind::CannotCompute || k == LimitError::Kind::SeriesFailed) return std::nullopt;
  return Step(r);
}

// gamma(u) = gamma(u + n + 1)/(u·(u + 1)···(u + n)): the pole of gamma at
// −n as an explicit quotient whose numerator is continuous there.
ExprId gamma_shifted(ExprId u, long n, ExprPool& pool) {
  std::vector<ExprId> fs{pool.func("gamma", {simplified_noting(pool.add({u, pool.integer_i64(n + 1)}), pool)})};
  for (long k = 0; k <= n; ++k)
    fs.push_back(build::recip(simplified_noting(pool.add({u, pool.integer_i64(k)}), pool), pool));
  return simplified_noting(pool.mul(fs), pool);
}

// The n ≥ 0 of a limit that is the Integer −n, n ≤ 64.
std::optional<long> nonpositive_integer(ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(v);
  if (n.kind() != Kind::Integer || n.integer().sign() > 0 || n.integer() < Integer(-64)) return std::nullopt;
  return -n.integer().to_i64();
}

// Rewrites that hold near a one-sided point (the engine's 0+, or +∞),
// then the limit of the result:
// - a step function (sign, heaviside, floor, ceil) whose argument settles on
//   one side of its jump is constant there and is replaced by its value
//   (the series methods would read heaviside(t) at 0+ as heaviside(0) +
//   diracdelta(0)·t + …, and (x + 1)·heaviside(x) at 0+ needs the value 1);
// - gamma(u) with u tending to a pole −n becomes gamma_shifted, so that
//   x·gamma(x) at 0 is a quotient of continuous parts.
Step local_rewrites(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  const ExprData& top = pool.node(e);
  if (top.kind() == Kind::Func) return std::nullopt;  // the function rule decides a function at the top
  std::vector<ExprId> found;
  auto is_step = [](const ExprData& n) {
    return n.name() == "sign" || n.name() == "heaviside" || n.name() == "floor" || n.name() == "ceil";
  };
  auto is_found = [&](const ExprData& n) {
    return n.kind() == Kind::Func && n.args().size() == 1 && (is_step(n) || n.name() == "gamma");
  };
  // The nodes in which x occurs, last operand first (the order in which the
  // rewrites are tried); below a step function nothing, below gamma its
  // argument.
  const auto operands = [&](ExprId id, const ExprData& n) -> std::vector<ExprId> {
    if (is_found(n)) return n.name() == "gamma" ? std::vector<ExprId>{n.args()[0]} : std::vector<ExprId>{};
    std::vector<ExprId> c = pool.children(id);
    std::reverse(c.begin(), c.end());
    return c;
  };
  // A stopped walk is noted as the run's stop.
  const walk::WalkedOutcome walked = walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        if (!walk::depends_on(id, x, pool)) return false;
        if (is_found(n)) found.push_back(id);
        return true;
      },
      operands);
  if (const budget::BudgetError* stop = walked.stop()) note_stop(*stop);
  if (found.empty()) return std::nullopt;
  SubstMap values;
  for (ExprId f : found) {
    const ExprData& n = pool.node(f);
    if (n.name() == "gamma") {
      auto l = rec(n.args()[0], x, p, dir, pool);
      if (!l) {
        if (hard(l.error())) return Step(l);
        continue;
      }
      if (auto m = nonpositive_integer(*l, pool)) values.emplace(f, gamma_shifted(n.args()[0], *m, pool));
      continue;
    }
    auto v = rec(f, x, p, dir, pool);
    if (!v) {
      if (hard(v.error())) return Step(v);
      continue;
    }
    if (is_inf_value(*v, pool) || walk::depends_on(*v, x, pool)) continue;
    values.emplace(f, *v);
  }
  if (values.empty()) return std::nullopt;
  return rec(simplified_noting(pool.substitute(e, values), pool), x, p, dir, pool);
}

// Sums with terms c·F(u), c free of x, F one of the integrals with a
// logarithmic singularity at 0, u → 0: there
//   Ei(u)  = γ + log|u| + Σ_{k≥1} u^k/(k·k!),
//   Ci(u)  = γ + log u + Σ_{k≥1} (−1)^k u^(2k)/(2k·(2k)!)   (u > 0),
//   Chi(u) = γ + log u + Σ_{k≥1} u^(2k)/(2k·(2k)!)          (u > 0),
// and li(v) = Ei(log v) with log v → 0 as v → 1; the series tend to 0, so
// each such term becomes c·log|u|. The limit so found is the limit of the
// sum when the constants c add up to 0 (the γ's cancel: Ei(−x) − Ei(−2x) →
// −log 2) and, whatever they add up to, when it is infinite (γ·Σc is
// finite); otherwise nothing.
Step log_singular_integrals(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  auto is_integral = [&](ExprId f) {
    const ExprData& n = pool.node(f);
    return n.kind() == Kind::Func && n.args().size() == 1 &&
           (n.name() == "Ei" || n.name() == "Ci" || n.name() == "Chi" || n.name() == "li");
  };
  // Most expressions have no such term: they are passed over before
  // anything is built or walked.
  auto has_integral = [&](ExprId term) {
    if (is_integral(term)) return true;
    const ExprData& n = pool.node(term);
    return n.kind() == Kind::Mul && std::ranges::any_of(n.args(), is_integral);
  };
  const ExprData& top = pool.node(e);
  if (!(top.kind() == Kind::Add ? std::ranges::any_of(top.args(), has_integral) : has_integral(e))) return std::nullopt;
  // The F(u) factor of a term c·F(u) with c free of x, and c (nothing
  // otherwise).
  auto integral_factor = [&](ExprId term) -> std::optional<std::pair<ExprId, ExprId>> {
    if (is_integral(term)) return std::pair{term, pool.integer_i32(1)};
    const ExprData& n = pool.node(term);
    if (n.kind() != Kind::Mul) return std::nullopt;
    const std::span<const ExprId> factors = n.args();
    const auto it = std::find_if(factors.begin(), factors.end(), is_integral);
    if (it == factors.end()) return std::nullopt;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      if (f == *it) continue;
      if (walk::depends_on(f, x, pool)) return std::nullopt;
      rest.push_back(f);
    }
    const ExprId integral = *it;
    return std::pair{integral, rest.empty() ? pool.integer_i32(1) : pool.mul(rest)};
  };
  std::vector<ExprId> terms = top.kind() == Kind::Add ? pool.children(e) : std::vector<ExprId>{e};
  std::vector<ExprId> constants;
  bool rewritten = false;
  for (ExprId& term : terms) {
    const auto f = integral_factor(term);
    if (!f) continue;
    const std::string name(pool.node(f->first).name());
    const ExprId arg = pool.node(f->first).args()[0];
    const ExprId u = name == "li" ? pool.func("log", {arg}) : arg;
    auto lu = rec(u, x, p, dir, pool);
    if (!lu) {
      if (hard(lu.error())) return Step(lu);
      continue;
    }
    if (!is_zero_value(*lu, pool)) continue;
    const std::optional<int> side = approach_side(u, *lu, x, p, dir, pool);
    // Ci and Chi of a negative argument are not real.
    if (!side || (*side < 0 && (name == "Ci" || name == "Chi"))) continue;
    const ExprId magnitude = *side > 0 ? u : pool.mul({pool.integer_i32(-1), u});
    term = pool.mul({f->second, pool.func("log", {magnitude})});
    constants.push_back(f->second);
    rewritten = true;
  }
  if (!rewritten) return std::nullopt;
  auto r = rec(simplified_noting(pool.add(terms), pool), x, p, dir, pool);
  if (!r) return hard(r.error()) ? Step(r) : std::nullopt;
  if (is_inf_value(*r, pool) || is_zero_value(simplified_noting(pool.add(constants), pool), pool)) return r;
  return std::nullopt;
}

LimitResult rec_uncached(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  if (!walk::depends_on(e, x, pool)) {
    const walk::SearchOutcome division = has_division_by_zero(e, pool);
    if (division == walk::Search::kStopped) return std::unexpected(stop_of(*division.stop()));
    if (division == walk::Search::kFound) return std::unexpected(LimitError::CannotCompute{});
    return simplified_noting(e, pool);
  }
  if (e == x) return p;
  const bool pinf = is_infinity(p, pool), ninf = is_negative_infinity(p, pool);
  // Two-sided limits at finite points: both sides, when the direct value
  // is not there.
  if (!pinf && !ninf) {
    if (auto d = direct_substitution(e, x, p, pool)) return *d;
    // True when e is NaN at p + s·h for h = 0.1 … 0.0001: that side of p
    // lies outside the real domain of e.
    const std::optional<double> pv = f64(p, pool);
    auto side_nan = [&](double s) {
      int nan = 0;
      for (double h : {0.1, 0.01, 0.001, 0.0001}) {
        jit::BindingMap b;
        b.insert_or_assign(x, *pv + s * h);
        auto v = f64_noting(e, b, pool);
        if (v && std::isnan(*v)) ++nan;
      }
      return nan == 4;
    };
    if (dir == LimitDirection::Both) {
      // A side outside the real domain (log x at 0 from below): the
      // two-sided limit needs a direction.
      if (pv && side_nan(-1) != side_nan(1)) return std::unexpected(LimitError::TwoSidedPole{});
      auto r = one_sided_at_finite(e, x, p, 1, pool);
      if (!r) return r;
      auto l = one_sided_at_finite(e, x, p, -1, pool);
      if (!l) return l;
      if (*l == *r) return *r;
      if (is_inf_value(*l, pool) || is_inf_value(*r, pool)) return std::unexpected(LimitError::TwoSidedPole{});
      const ExprId diff = simplified_noting(pool.add({*l, pool.mul({pool.integer_i32(-1), *r})}), pool);
      if (is_zero_value(diff, pool)) return *r;
      // One value in two forms only when it is proved (a jump of 10^-15 is
      // a jump).
      if (same_value(*l, *r, pool)) return *r;
      // A jump between finite one-sided limits (sign, heaviside at 0).
      return std::unexpected(LimitError::CannotCompute{});
    }
    const bool zero_point = is_zero_value(p, pool);
    const std::optional<std::string> name = pool.symbol_name(x);
    if (!(zero_point && dir == LimitDirection::Plus && name && name->rfind("__lt_", 0) == 0 &&
          pool.node(x).domain() == Domain::Positive)) {
      const int side = dir == LimitDirection::Plus ? 1 : -1;
      // Approached from a side outside the real domain: a pole on the other
      // side (log x at 0 from below) is the pole that needs the other
      // direction; a finite value there (sqrt x at 0 from below) has no
      // one-sided limit from this side.
      if (pv && side_nan(side) && !side_nan(-side)) {
        auto other = one_sided_at_finite(e, x, p, -side, pool);
        if (!other && hard(other.error())) return other;
        if (other && is_inf_value(*other, pool)) return std::unexpected(LimitError::TwoSidedPole{});
        return std::unexpected(LimitError::CannotCompute{});
      }
      return one_sided_at_finite(e, x, p, side, pool);
    }
    // Here x is the engine's positive variable at 0+.
  }
  if (ninf) {
    const ExprId y = pool.symbol("__lt_refl", Domain::Positive);
    const ExprId h = simplified_noting(pool.substitute(e, SubstMap{{x, pool.mul({pool.integer_i32(-1), y})}}), pool);
    return rec(h, y, pool.infinity(), LimitDirection::Both, pool);
  }
  if (auto s = local_rewrites(e, x, p, dir, pool)) return *s;
  std::vector<Step (*)(ExprId, ExprId, ExprId, LimitDirection, ExprPool&)> rules = {
      &special_function_at_infinity, &function_rule, &power_rule, &log_singular_integrals};
  for (auto rule : rules) {
    if (auto s = rule(e, x, p, dir, pool)) return *s;
  }
  if (pinf) {
    if (auto s = gruntz(e, x, pool)) return *s;
    if (auto s = radical_limit_at_infinity(e, x, true, pool)) return *s;
    if (auto s = log_lift(e, x, pool)) return *s;
    // x = 1/t, t → 0+.
    const ExprId t = pool.symbol("__lt_inf", Domain::Positive);
    const ExprId h = simplified_noting(pool.substitute(e, SubstMap{{x, build::recip(t, pool)}}), pool);
    const LeadingTerm lt = leading_term(h, t, pool);
    if (!lt) return std::unexpected(lt.error());
    if (*lt) {
      if (auto r = from_leading(**lt, x, pool)) return *r;
    }
    if (auto s = termwise(e, x, p, dir, pool)) return *s;
    if (auto s = lhopital(e, x, p, dir, pool)) return *s;
    return std::unexpected(LimitError::CannotCompute{});
  }
  // x → 0+ with x the engine's positive variable. Roots of x first become
  // powers of t (the series of sqrt(x + x^2) in x does not exist).
  if (auto s = radical_substitution(e, x, pool)) return *s;
  if (auto s = puiseux_leading(e, x, pool)) return *s;
  const LeadingTerm lt = leading_term(e, x, pool);
  if (!lt) return std::unexpected(lt.error());
  if (*lt) {
    if (auto r = from_leading(**lt, x, pool)) return *r;
  }
  // The rules above decide signs and zero coefficients by predicates that
  // answer "undecided" on a stop and note it as the run's (the zero test,
  // sign_of_value): the run's stop.
  if (t_run.refusal) return std::unexpected(stop_of(*t_run.refusal));
  if (auto s = product_with_log(e, x, p, dir, pool)) return *s;
  if (auto s = termwise(e, x, p, dir, pool)) return *s;
  if (auto s = lhopital(e, x, p, dir, pool)) return *s;
  if (auto s = constant_factor_limit(e, x, p, dir, pool)) return *s;
  // x → 0+ as y → +∞ with x = 1/y: exponential and logarithmic scales.
  const ExprId y = pool.symbol("__lt_big" + std::to_string(t_run.depth), Domain::Positive);
  const ExprId h = simplified_noting(pool.substitute(e, SubstMap{{x, build::recip(y, pool)}}), pool);
  return rec(h, y, pool.infinity(), LimitDirection::Both, pool);
}

LimitResult rec(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprPool& pool) {
  if (auto g = guard(pool)) return std::unexpected(*g);
  const Key vkey{e, x, p, static_cast<uint8_t>(dir)};
  if (auto it = t_run.memo.find(vkey); it != t_run.memo.end()) return it->second;
  ++t_run.calls;
  ++t_run.depth;
  // Mark the problem in progress: a cycle back to it is refused.
  t_run.memo.emplace(vkey, LimitResult(std::unexpected(LimitError::CannotCompute{})));
  LimitResult r = rec_uncached(e, x, p, dir, pool);
  --t_run.depth;
  if (!r && hard(r.error())) t_run.memo.erase(vkey);
  else t_run.memo[vkey] = r;
  return r;
}

// --- the numeric cross-check ------------------------------------------------------

struct Sampler {
  const ExprPool& pool;
  ExprId x;
  std::vector<std::pair<ExprId, double>> params;
  // e at x = v: a 256-bit ball pinned to 1e-9 relative, or, for functions
  // without a ball value (sign, heaviside, round …), the double value.
  std::optional<double> at(ExprId e, double v) const {
    BallContext ctx;
    ctx.prec = 256;
    ctx.bindings.emplace(x, ArbBall::exact_f64(v, 256));
    for (auto& [s, d] : params) ctx.bindings.emplace(s, ArbBall::exact_f64(d, 256));
    // A stop of an evaluation is noted as the run's and is no value.
    const ball::CheckedBall checked = ball::eval_expr_or_stop(ctx, e, pool);
    if (!checked) {
      note_stop(checked.error());
      return std::nullopt;
    }
    if (const std::optional<ArbBall>& b = *checked) {
      if (!b->is_finite()) return std::nullopt;
      // rad ≤ 2^−30·(|mid| + 1), compared in MPFR: samples beyond the
      // double range (exp(1/x) near 0+) still count, as ±DBL_MAX.
      Float bound(64);
      mpfr_abs(bound.get(), b->mid().get(), MPFR_RNDD);
      mpfr_add_ui(bound.get(), bound.get(), 1, MPFR_RNDD);
      mpfr_mul_2si(bound.get(), bound.get(), -30, MPFR_RNDD);
      if (mpfr_greater_p(b->rad().get(), bound.get())) return std::nullopt;
      const double m = b->mid().to_double();
      return std::isinf(m) ? std::copysign(DBL_MAX, m) : m;
    }
    jit::BindingMap bind;
    bind.insert_or_assign(x, v);
    for (auto& [s, d] : params) bind.insert_or_assign(s, d);
    auto d = f64_noting(e, bind, pool);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
  }
  // The double value of e at x = v, NaN included (nothing when the
  // evaluator has no value).
  std::optional<double> raw(ExprId e, double v) const {
    jit::BindingMap bind;
    bind.insert_or_assign(x, v);
    for (auto& [s, d] : params) bind.insert_or_assign(s, d);
    return f64_noting(e, bind, pool);
  }
};

// True when the approach side lies outside the real domain of e: the
// double values at p + s·h are NaN for h = 0.1 … 0.0001 while the other
// side has a finite value (sqrt(x) at 0 from below).
bool side_undefined(const Sampler& s, ExprId e, double p, int side) {
  bool other_finite = false;
  for (double h : {0.1, 0.01, 0.001, 0.0001}) {
    auto v = s.raw(e, p + side * h);
    if (!v || !std::isnan(*v)) return false;
  }
  for (double h : {0.1, 0.01, 0.001, 0.0001}) {
    auto v = s.raw(e, p - side * h);
    other_finite = other_finite || (v && std::isfinite(*v));
  }
  return other_finite;
}

// The value a parameter takes in the numeric check: the first of a few
// values of its known sign that the assumptions on it admit (0.6131, or
// 1.6131 under a > 1, …).
double parameter_sample(ExprId sy, ExprPool& pool) {
  const Sign sg = assumptions::known_sign(sy, pool);
  static constexpr int32_t kNumerators[] = {6131, 16131, 36131, 1131, 126131, 1006131};
  const int32_t sign = sg == kSignNegative ? -1 : 1;
  for (int pass = 0; pass < (sg != kSignUnknown ? 1 : 2); ++pass) {
    const int32_t s = pass == 0 ? sign : -sign;
    for (int32_t num : kNumerators)
      if (assumptions::admissible_value(sy, s * num / 10000.0, pool)) return s * num / 10000.0;
  }
  return sign * 0.6131;
}

// True when the samples contradict the proposed value L, or when L cannot
// be checked: neither L nor the point has a numeric value, or no sample
// near a finite point has one. A value that was not checked is not
// returned. At ±∞ the samples are taken at 10^4 and 10^8, else at 10^2 and
// 10^3, and samples that disagree there are taken again at 10^8 and 10^16; where none of these has a value (exp(exp(x)) overflows every
// float) the point is out of reach and the check is skipped.
bool contradicted(ExprId e, ExprId x, ExprId p, LimitDirection dir, ExprId L, ExprPool& pool) {
  Sampler s{pool, x, {}};
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(e, pool, syms);
  for (ExprId sy : syms) {
    if (sy == x) continue;
    s.params.emplace_back(sy, parameter_sample(sy, pool));
  }
  const bool pinf = is_infinity(p, pool), ninf = is_negative_infinity(p, pool);
  std::vector<std::vector<std::pair<double, double>>> sides;  // per side: sample pairs (far, near), best first
  if (pinf || ninf) {
    const double sg = pinf ? 1 : -1;
    sides.push_back({{sg * 1e4, sg * 1e8}, {sg * 1e2, sg * 1e3}});
  } else {
    auto pv = s.at(p, 0.0);
    if (!pv) return true;
    if (dir != LimitDirection::Both && side_undefined(s, e, *pv, dir == LimitDirection::Plus ? 1 : -1)) return true;
    if (dir != LimitDirection::Minus) sides.push_back({{*pv + 1e-4, *pv + 1e-8}, {*pv + 1e-3, *pv + 1e-6}});
    if (dir != LimitDirection::Plus) sides.push_back({{*pv - 1e-4, *pv - 1e-8}, {*pv - 1e-3, *pv - 1e-6}});
  }
  const bool Linf = is_inf_value(L, pool);
  std::optional<double> l;
  if (!Linf) {
    l = s.at(L, 0.0);
    if (!l) return true;
  }
  bool sampled = false;
  for (auto& pairs : sides) {
    std::optional<double> s1, s2;
    for (auto& [far, near] : pairs) {
      s1 = s.at(e, far);
      s2 = s.at(e, near);
      if (s1 && s2) break;
    }
    if (!s1 || !s2) continue;
    sampled = true;
    auto disagrees = [&](double a, double b) {
      if (Linf) {
        const double sg = is_infinity(L, pool) ? 1 : -1;
        return b * sg <= 0 || std::fabs(b) < 0.5 * std::fabs(a);
      }
      return std::fabs(b - *l) > 1e-6 * (std::fabs(*l) + 1) + 20 * std::fabs(b - a);
    };
    if (!disagrees(*s1, *s2)) continue;
    // At ±∞ a term that takes over late (x/10^15 against 1/x) shows only
    // farther out: the samples at 10^8 and 10^16 may still confirm L.
    if (pinf || ninf) {
      const double sg = pinf ? 1 : -1;
      auto f1 = s.at(e, sg * 1e8), f2 = s.at(e, sg * 1e16);
      if (f1 && f2 && !disagrees(*f1, *f2)) continue;
    }
    return true;
  }
  return !sampled && !pinf && !ninf;
}

}  // namespace

std::optional<FailureNote> failure_note() { return t_run.note; }
std::optional<budget::BudgetError> last_failure_detail() { return t_run.refusal; }

LimitResult limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, ExprPool& pool) {
  const bool outermost = !t_run.active;
  if (outermost) {
    t_run = Run{};
    t_run.active = true;
    t_run.start_len = pool.len();
  }
  struct End {
    bool outer;
    ~End() {
      if (outer) {
        t_run.active = false;
        t_run.memo.clear();
      }
    }
  } end{outermost};
  // Assumed equalities symbol = number.
  auto facts = assumptions::active_facts(pool);
  SubstMap eqs;
  for (auto& [s, v] : facts)
    if (s != var) eqs.emplace(s, v);
  const std::expected<ExprId, budget::BudgetError> simplified =
      rules::simplified_or_stop(eqs.empty() ? expr : pool.substitute(expr, eqs), pool);
  const ExprId e = simplified ? *simplified : expr;
  LimitResult r = simplified ? rec(e, var, point, dir, pool) : LimitResult(std::unexpected(stop_of(simplified.error())));
  if (r) {
    // The rules reach their value through the simplifier and predicates,
    // which note a stop they met as the run's; the checked simplification
    // answers a stop pending here, and the numeric check is not run for it
    // (the run answers the stop below).
    const std::expected<ExprId, budget::BudgetError> L = rules::simplified_or_stop(*r, pool);
    if (!L) r = std::unexpected(stop_of(L.error()));
    else if (!admissible(*L, pool) || walk::depends_on(*L, var, pool)) r = std::unexpected(LimitError::CannotCompute{});
    else if (outermost && contradicted(e, var, point, dir, *L, pool)) r = std::unexpected(LimitError::CannotCompute{});
    else r = *L;
  }
  // A run that stopped answers its stop whatever the rules made of it (a
  // value reached after a predicate or a simplification noted a stop is
  // unchecked and is the stop too), and so does a run nested in it: the
  // caller of either takes the stop from the answer. The outermost run
  // leaves the refusal pending for enclosing code without an error channel.
  if (t_run.refusal) {
    if (outermost) budget::record_refusal(*t_run.refusal);
    r = std::unexpected(stop_of(*t_run.refusal));
  }
  return r;
}

bool folds_huge_numbers(ExprId e, const ExprPool& pool) {
  const std::expected<bool, budget::BudgetError> huge = folds_huge_numbers_or_stop(e, pool);
  // A stopped walk answers true, its stop noted as the run's.
  if (!huge) note_stop(huge.error());
  return !huge || *huge;
}

std::expected<bool, budget::BudgetError> folds_huge_numbers_or_stop(ExprId e, const ExprPool& pool) {
  bool huge = false;
  const walk::Computed<std::uint64_t> bits = walk::post_order_compute<std::uint64_t>(
      e, pool,
      [&](ExprId, const ExprData& n, const walk::NodeMemo<std::uint64_t>& m) -> std::optional<std::uint64_t> {
        std::uint64_t b = 0;
        switch (n.kind()) {
          case Kind::Integer: b = mpz_sizeinbase(n.integer().get(), 2); break;
          case Kind::Rational:
            b = mpz_sizeinbase(n.rational().num_ptr(), 2) + mpz_sizeinbase(n.rational().den_ptr(), 2);
            break;
          case Kind::Add:
          case Kind::Mul:
            for (ExprId c : n.ids()) b = std::min(kMaxFoldedBits + 1, b + m.at(c));
            break;
          case Kind::Pow: {
            const ExprData& x = pool.node(n.exp());
            if (x.kind() == Kind::Integer) {
              const std::uint64_t k = x.integer().fits_i64() ? static_cast<std::uint64_t>(std::llabs(x.integer().to_i64()))
                                                             : kMaxFoldedBits + 1;
              const std::uint64_t base = m.at(n.base());
              b = base != 0 && k > (kMaxFoldedBits + 1) / base ? kMaxFoldedBits + 1 : base * k;
            }
            break;
          }
          default:
            for (ExprId c : n.ids()) b = std::max(b, m.at(c));
            break;
        }
        huge = huge || b > kMaxFoldedBits;
        if (huge) return std::nullopt;  // ends the walk
        return b;
      });
  if (huge) return true;
  if (!bits) return std::unexpected(bits.error().refusal);
  return false;
}

}  // namespace tessaryn::limits

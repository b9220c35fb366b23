// Expressions evaluated to balls, and predicates decided by balls.
#include "ball/eval.h"

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/id_hash.h"

namespace tessaryn {

namespace ball {

namespace {
// Both hooks start null and are read with acquire loads that pair with the release stores below,
// so a thread that sees the pointer also sees what the installing thread wrote before it. Null
// means different things: function_ball panics on a null evaluator, while a null runner just keeps
// the work on the calling thread.
std::atomic<FunctionBallEvaluator> function_evaluator{nullptr};
std::atomic<IsolatedRunner> isolated_runner{nullptr};
}  // namespace

void install_function_evaluator(FunctionBallEvaluator evaluator) noexcept {
  function_evaluator.store(evaluator, std::memory_order_release);
}

void install_isolated_runner(IsolatedRunner runner) noexcept {
  isolated_runner.store(runner, std::memory_order_release);
}

}  // namespace ball

namespace {

ball::CheckedBall function_ball(std::string_view name, std::span<const ArbBall> args) {
  ball::FunctionBallEvaluator f = ball::function_evaluator.load(std::memory_order_acquire);
  if (f == nullptr) panic("ball evaluation of a function before the primitives were installed");
  return f(name, args);
}

// Nested evaluations deeper than this give no result instead of exhausting
// the stack.
constexpr int kMaxNesting = 4096;

// Evaluates values and truths by mutual recursion: eval calls decide for piecewise conditions and
// predicate nodes, and decide calls eval for the two sides of a comparison. Both share depth_,
// units_ and stop_, so nesting, cost and a refusal count across the two. The memo tables hold for
// one context and one pool, hence one object per top-level call.
class Evaluator {
 public:
  Evaluator(const BallContext& ctx, const ExprPool& pool) : ctx_(ctx), pool_(pool) {}

  // The refusal that stopped the evaluation, if one did.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

  // An empty result covers several cases: no ball for this node or a child, nesting too deep, or a
  // budget stop. Callers tell the last apart through stop().
  std::optional<ArbBall> eval(ExprId id) {
    // Every node is evaluated once per call: shared sub-expressions of a
    // DAG would otherwise be walked once per path.
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    if (depth_ >= kMaxNesting) return std::nullopt;
    // Polling comes after the memo lookup, so a repeated sub-expression costs nothing the second
    // time.
    if (!poll()) return std::nullopt;
    ++depth_;
    std::optional<ArbBall> v = compute(id);
    --depth_;
    // Failures are memoized too. After a stop that is harmless, because stop_ stays set and poll()
    // refuses each further node.
    values_.emplace(id, v);
    return v;
  }

  // Three-valued truth: 0 is false, 1 is true, 2 is undecided. A caller must treat 2 as neither,
  // since it also stands for a missing ball, too deep nesting and a budget stop.
  uint8_t decide(ExprId id) {
    if (auto it = truths_.find(id); it != truths_.end()) return it->second;
    if (depth_ >= kMaxNesting) return 2;
    if (!poll()) return 2;
    ++depth_;
    const uint8_t t = compute_truth(id);
    --depth_;
    truths_.emplace(id, t);
    return t;
  }

 private:
  uint32_t prec() const { return ctx_.prec; }

  // Before each node: its cost, 1 + prec/16 units, is added up, and the
  // budget is polled once 1024 units are spent, charged a step per 1024 (a
  // step per hundred nodes at the default precision, four or more per node
  // from 2^16 bits on). False once the budget refused (recorded, and kept in
  // stop_) or a function's ball answered a stop (kept in stop_).
  bool poll() {
    if (stop_) return false;
    // At 128 bits a node costs 9 units, so the 114th brings the sum to 1026: one step is charged
    // and 2 units carry over. At 65536 bits a node costs 4097 units, which charges 4 steps at once
    // and carries 1.
    units_ += 1 + ctx_.prec / 16;
    if (units_ < 1024) return true;
    const uint64_t steps = units_ / 1024;
    units_ %= 1024;
    if (budget::CheckResult r = budget::poll(steps); !r) {
      stop_ = r.error();
      return false;
    }
    return true;
  }

  std::optional<ArbBall> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    const uint32_t p = prec();
    switch (n.kind()) {
      case Kind::Symbol: {
        // A binding wins over the built-in meaning, so a symbol named kPiName can be rebound. The
        // bound ball is returned as it is, without rounding to the working precision.
        if (auto it = ctx_.bindings.find(id); it != ctx_.bindings.end()) return it->second;
        if (n.name() == kPiName) return ArbBall::pi(p);
        return std::nullopt;
      }
      case Kind::Integer:
        return ArbBall::from_rational(Rational(n.integer()), p);
      case Kind::Rational:
        return ArbBall::from_rational(n.rational(), p);
      case Kind::Float: {
        const Float& f = n.flt();
        // NaN and infinities have no rounding error to enclose. They become a non-finite midpoint
        // with radius zero, and the double in between loses nothing that matters.
        if (!mpfr_number_p(f.get())) {
          return ArbBall(Float(p, mpfr_get_d(f.get(), MPFR_RNDN)), Float(p), p);
        }
        Float x(p);
        // mpfr_set returns 0 when f fits in p bits and a signed direction otherwise. Handing that
        // on lets from_rounded tell an exact copy from a rounded one.
        const int dir = mpfr_set(x.get(), f.get(), MPFR_RNDN);
        return ArbBall::from_rounded(x, dir, p);
      }
      case Kind::Add:
      case Kind::Mul: {
        const bool add = n.kind() == Kind::Add;
        // Starting from the exact neutral element makes an empty sum 0 and an empty product 1. One
        // argument without a ball ends the loop, even in a product that already holds a zero
        // factor.
        ArbBall acc = ArbBall::exact_f64(add ? 0.0 : 1.0, p);
        for (ExprId a : n.args()) {
          std::optional<ArbBall> b = eval(a);
          if (!b) return std::nullopt;
          acc = add ? ArbBall::add_by_value(std::move(acc), std::move(*b))
                    : ArbBall::mul_by_value(std::move(acc), std::move(*b));
        }
        return acc;
      }
      case Kind::Pow: {
        std::optional<ArbBall> base = eval(n.base());
        if (!base) return std::nullopt;
        std::optional<ArbBall> e = eval(n.exp());
        if (!e) return std::nullopt;
        const ExprData& en = pool_.node(n.exp());
        // A literal integer exponent is taken from the node rather than from its ball e, which may
        // have been rounded to p bits. An exponent outside 64 bits gives no ball.
        if (en.kind() == Kind::Integer) {
          if (!en.integer().fits_i64()) return std::nullopt;
          return base->pow_i64(en.integer().to_i64());
        }
        return base->pow(*e);
      }
      case Kind::Func: {
        if (n.args().empty()) return std::nullopt;
        std::vector<ArbBall> balls;
        balls.reserve(n.args().size());
        for (ExprId a : n.args()) {
          std::optional<ArbBall> b = eval(a);
          if (!b) return std::nullopt;
          balls.push_back(std::move(*b));
        }
        ball::CheckedBall b = function_ball(n.name(), balls);
        if (!b) {
          // A stop the function's ball met is the evaluation's stop.
          stop_ = b.error();
          return std::nullopt;
        }
        return std::move(*b);
      }
      case Kind::Piecewise: {
        for (std::size_t i = 0; i < n.branch_count(); ++i) {
          const uint8_t t = decide(n.condition(i));
          // Branches are tried in order, and an undecided condition ends the search, because that
          // branch might be the one that applies. With truths 0, 2, 1 the result is nothing
          // although the third condition holds. Values of branches not chosen are never evaluated,
          // so they may lack a ball without harm.
          if (t == 0) continue;
          if (t == 2) return std::nullopt;
          return eval(n.value(i));
        }
        return eval(n.default_value());
      }
      case Kind::Predicate: {
        // The same id now passes through decide, which has its own table. A predicate used as a
        // value therefore takes two nesting levels and is charged twice.
        const uint8_t t = decide(id);
        if (t == 2) return std::nullopt;
        return ArbBall::exact_f64(t == 1 ? 1.0 : 0.0, p);
      }
      default:
        return std::nullopt;
    }
  }

  uint8_t compute_truth(ExprId id) {
    const ExprData& n = pool_.node(id);
    if (n.kind() != Kind::Predicate) return 2;
    auto args = n.args();
    switch (n.predicate_kind()) {
      case PredicateKind::And:
        for (ExprId a : args) {
          const uint8_t t = decide(a);
          // The first argument that is not true settles the answer, whether false or undecided.
          // The order of arguments matters: (false, undecided) gives 0, (undecided, false) gives
          // 2. An empty conjunction is true.
          if (t != 1) return t;
        }
        return 1;
      case PredicateKind::Or:
        for (ExprId a : args) {
          const uint8_t t = decide(a);
          // Mirror image of And: the first true or undecided argument is the answer, and an empty
          // disjunction is false.
          if (t != 0) return t;
        }
        return 0;
      case PredicateKind::Not: {
        if (args.empty()) return 2;
        const uint8_t t = decide(args[0]);
        return t == 2 ? 2 : static_cast<uint8_t>(1 - t);
      }
      case PredicateKind::True:
        return 1;
      case PredicateKind::False:
        return 0;
      default:
        break;
    }
    if (args.size() != 2) return 2;
    std::optional<ArbBall> a = eval(args[0]);
    if (!a) return 2;
    std::optional<ArbBall> b = eval(args[1]);
    if (!b) return 2;
    // The comparisons use outer bounds, so a relation counts as proved when it holds for each pair
    // of points in the two balls. A non-finite ball reaches from -inf to +inf, which proves no
    // strict order.
    Float la = a->lower(), ua = a->upper(), lb = b->lower(), ub = b->upper();
    const bool less = mpfr_less_p(ua.get(), lb.get());                // ua < lb
    const bool less_eq = mpfr_lessequal_p(ua.get(), lb.get());        // ua <= lb
    const bool greater = mpfr_greater_p(la.get(), ub.get());          // la > ub
    const bool greater_eq = mpfr_greaterequal_p(la.get(), ub.get());  // la >= ub
    // Equality can be proved only for two exact balls; overlapping balls with a radius may hold
    // different numbers.
    const bool equal = a->is_exact() && b->is_exact() && mpfr_equal_p(a->mid().get(), b->mid().get());
    // Each relation pairs a proof with a disproof, and neither gives 2. For a = [1, 2] and b = [2,
    // 3], ua <= lb holds, so Le is 1 and Gt is 0. Lt is 2, since the balls touch at 2 and neither
    // ua < lb nor la >= ub holds.
    auto verdict = [](bool yes, bool no) -> uint8_t { return yes ? 1 : (no ? 0 : 2); };
    switch (n.predicate_kind()) {
      case PredicateKind::Lt: return verdict(less, greater_eq);
      case PredicateKind::Le: return verdict(less_eq, greater);
      case PredicateKind::Gt: return verdict(greater, less_eq);
      case PredicateKind::Ge: return verdict(greater_eq, less);
      case PredicateKind::Eq: return verdict(equal, less || greater);
      case PredicateKind::Ne: return verdict(less || greater, equal);
      default: return 2;
    }
  }

  const BallContext& ctx_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<ArbBall>, ExprIdHash> values_;
  absl::flat_hash_map<ExprId, uint8_t, ExprIdHash> truths_;
  int depth_ = 0;
  uint64_t units_ = 0;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace

namespace ball {

namespace {

// The whole text must be decimal digits: from_chars takes no sign or leading space for an unsigned
// type, and trailing characters, empty text and overflow give nothing.
std::optional<uint64_t> read_u64(std::string_view s) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// --- a ball as text, for the isolated evaluation -----------------------------------
//
// One line "<working precision> <mid> <rad>", each part
// "<precision>:<value>" with the value "n" (NaN), "+i" / "-i" (infinities),
// "+0" / "-0", or "<hex mantissa>p<exponent>" (mpfr_get_z_2exp): exact, so
// the parent reads back the ball the child computed. "-" for no ball.

void put_float_text(std::string& out, const Float& f) {
  out += std::to_string(f.precision());
  out += ':';
  mpfr_srcptr v = f.get();
  if (mpfr_nan_p(v)) {
    out += 'n';
  } else if (mpfr_inf_p(v)) {
    out += mpfr_signbit(v) ? "-i" : "+i";
  } else if (mpfr_zero_p(v)) {
    out += mpfr_signbit(v) ? "-0" : "+0";
  } else {
    Integer m;
    // The value is m * 2^e with m an integer of the float's full precision. At 4 bits, 1.5 is 12 *
    // 2^-3 and is written "4:cp-3".
    const mpfr_exp_t e = mpfr_get_z_2exp(m.get(), v);
    // Two characters beyond the digits: one for a minus sign, one for the terminating NUL that
    // mpz_get_str writes. The resize then drops what was not used.
    const std::size_t digits = mpz_sizeinbase(m.get(), 16) + 2;
    std::string hex(digits, '\0');
    mpz_get_str(hex.data(), 16, m.get());
    hex.resize(std::strlen(hex.c_str()));
    out += hex;
    out += 'p';
    out += std::to_string(static_cast<long long>(e));
  }
}

std::string ball_text(const std::optional<ArbBall>& b) {
  if (!b) return "-";
  std::string out = std::to_string(b->prec());
  out += ' ';
  put_float_text(out, b->mid());
  out += ' ';
  put_float_text(out, b->rad());
  return out;
}

std::optional<Float> read_float_text(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto prec = read_u64(s.substr(0, colon));
  // The range must be checked before the Float is built, because MPFR requires a precision within
  // these limits.
  if (!prec || *prec < MPFR_PREC_MIN || *prec > MPFR_PREC_MAX) return std::nullopt;
  Float f(static_cast<mpfr_prec_t>(*prec));
  std::string_view v = s.substr(colon + 1);
  if (v == "n") {
    mpfr_set_nan(f.get());
  } else if (v == "+i" || v == "-i") {
    mpfr_set_inf(f.get(), v[0] == '-' ? -1 : 1);
  } else if (v == "+0" || v == "-0") {
    mpfr_set_zero(f.get(), v[0] == '-' ? -1 : 1);
  } else {
    // 'p' is not a hexadecimal digit, so the first one separates the mantissa from the exponent.
    const std::size_t p = v.find('p');
    if (p == std::string_view::npos || p == 0) return std::nullopt;
    std::string_view exp = v.substr(p + 1);
    const bool negative_exp = !exp.empty() && exp[0] == '-';
    auto e = read_u64(negative_exp ? exp.substr(1) : exp);
    if (!e) return std::nullopt;
    Integer m;
    if (mpz_set_str(m.get(), std::string(v.substr(0, p)).c_str(), 16) != 0) return std::nullopt;
    // The mantissa has at most the precision's bits: the value is exact.
    if (mpfr_set_z_2exp(f.get(), m.get(), negative_exp ? -static_cast<mpfr_exp_t>(*e) : static_cast<mpfr_exp_t>(*e),
                        MPFR_RNDN) != 0)
      return std::nullopt;
  }
  return f;
}

// Nothing when the text is not one that ball_text writes; no ball for "-".
std::optional<std::optional<ArbBall>> read_ball_text(std::string_view s) {
  // The outer optional is set and the inner one empty: a valid answer of "no ball", which the
  // caller must not confuse with unreadable text.
  if (s == "-") return std::optional<ArbBall>();
  const std::size_t a = s.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = s.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto prec = read_u64(s.substr(0, a));
  // The upper limit leaves room for the 32 guard bits that guarded() adds to a 32-bit precision.
  if (!prec || *prec == 0 || *prec > UINT32_MAX - 32) return std::nullopt;
  auto mid = read_float_text(s.substr(a + 1, b - a - 1));
  auto rad = read_float_text(s.substr(b + 1));
  if (!mid || !rad) return std::nullopt;
  return std::optional<ArbBall>(ArbBall(std::move(*mid), std::move(*rad), static_cast<uint32_t>(*prec)));
}

// Two cases fall through to the last line and compute on the calling thread: the runner could not
// run the work, or its text does not read back. So compute may be called again after a child has
// run it, and must not depend on running once.
CheckedBall compute_apart_or_stop(uint32_t prec, const std::function<CheckedBall()>& compute) {
  if (budget::CheckResult r = budget::poll(); !r) return std::unexpected(r.error());
  IsolatedRunner run = isolated_runner.load(std::memory_order_acquire);
  if (prec >= kIsolatedEvalPrecision && run != nullptr) {
    // The child computes with no budget of its own: this thread polls the
    // budget meanwhile and ends the child on a stop.
    std::expected<std::optional<std::string>, budget::BudgetError> text = run([&] {
      // Adopts an empty frame for as long as the work runs, so it must be in place before
      // compute() starts.
      budget::AdoptFrame no_frame{budget::FrameRef{}};
      const CheckedBall b = compute();
      // Text has no form for a refusal, so one is sent as "-" like a missing ball. The poll after
      // the run tells the two apart.
      return ball_text(b ? *b : std::nullopt);
    });
    if (!text) return std::unexpected(text.error());
    if (*text) {
      // A child that saw the cancel flag gave no ball: the stop is ours too.
      if (budget::CheckResult r = budget::poll(); !r) return std::unexpected(r.error());
      // "-" counts as readable here, so a child that found no ball is believed and the work is not
      // repeated.
      if (auto b = read_ball_text(**text)) return std::move(*b);
    }
  }
  return compute();
}

std::optional<ArbBall> compute_apart(uint32_t prec, const std::function<std::optional<ArbBall>()>& compute) {
  CheckedBall b = compute_apart_or_stop(prec, [&]() -> CheckedBall { return compute(); });
  return b ? std::move(*b) : std::nullopt;
}

}  // namespace ball

ball::CheckedBall ball::eval_expr_or_stop(const BallContext& ctx, ExprId id, const ExprPool& pool) {
  ball::check_prec(ctx.prec);
  return ball::compute_apart_or_stop(ctx.prec, [&]() -> ball::CheckedBall {
    // Built inside the lambda, so a run in a child and a fallback run on this thread each start
    // with empty tables and no stop.
    Evaluator e(ctx, pool);
    std::optional<ArbBall> v = e.eval(id);
    // The stop is checked before the value is used, since a stopped evaluation also yields an
    // empty v.
    if (e.stop()) return std::unexpected(*e.stop());
    return v;
  });
}

std::optional<ArbBall> ArbBall::eval_expr(const BallContext& ctx, ExprId id, const ExprPool& pool) {
  ball::CheckedBall v = ball::eval_expr_or_stop(ctx, id, pool);
  return v ? std::move(*v) : std::nullopt;
}

// Runs on the calling thread at any precision, without the isolated runner. A budget stop shows up
// as 2, the same as an undecided predicate.
uint8_t ArbBall::decide_predicate(const BallContext& ctx, ExprId id, const ExprPool& pool) {
  ball::check_prec(ctx.prec);
  Evaluator e(ctx, pool);
  return e.decide(id);
}

}  // namespace tessaryn

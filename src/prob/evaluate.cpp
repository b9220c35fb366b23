// Evaluation at 192 bits for the gate: balls with bindings, complex values,
// and the preparation of integrands (hoisted constants, max/min lowered).
#include <string>
#include <unordered_map>

#include "ball/eval.h"
#include "base/panic.h"
#include "kernel/walk.h"
#include "poly/complex.h"
#include "prob/verify.h"

namespace tessaryn::prob::verify {

namespace {

// Builds the evaluation context for one point. Pi is bound first, as a ball enclosing it at
// `prec`, and the bindings follow; insert_or_assign lets a later entry replace an earlier one, so
// a binding of the pi symbol itself would win, as would the last of two bindings of one symbol.
BallContext context_of(const Bindings& bindings, const ExprPool& pool, uint32_t prec) {
  BallContext ctx;
  ctx.prec = prec;
  ExprId pi = const_cast<ExprPool&>(pool).pi();
  ctx.bindings.insert_or_assign(pi, ball::pi(prec));
  for (const auto& [sym, value] : bindings) ctx.bindings.insert_or_assign(sym, ArbBall::exact(value, prec));
  return ctx;
}

}  // namespace

ArbBall exact_ball(const Float& x) { return ArbBall::exact(x, kPrec); }

// Three outcomes: the error is a budget stop, nullopt means that e has no finite ball at this
// point, and otherwise the ball is the result. Callers must keep the first two apart, since a stop
// ends the query while a missing value concerns this expression alone.
std::expected<std::optional<ArbBall>, budget::BudgetError> checked_ball(ExprId e, const Bindings& bindings,
                                                                        const ExprPool& pool) {
  ball::CheckedBall b = ball::eval_expr_or_stop(context_of(bindings, pool, kPrec), e, pool);
  if (!b) return b;
  // A ball that is not finite bounds nothing useful, so it is reported like an expression that
  // could not be evaluated.
  if (!*b || !(*b)->is_finite()) return std::nullopt;
  return b;
}

std::expected<std::optional<Float>, budget::BudgetError> checked_mid(ExprId e, const Bindings& bindings,
                                                                     const ExprPool& pool) {
  auto b = checked_ball(e, bindings, pool);
  if (!b) return std::unexpected(b.error());
  if (!*b) return std::optional<Float>();
  // The midpoint is rounded into a fresh Float of kPrec bits and the radius is dropped, so the
  // result is an approximation without an error bound.
  Float m(kPrec);
  mpfr_set(m.get(), (*b)->mid().get(), MPFR_RNDN);
  return std::optional<Float>(std::move(m));
}

// --- lowering of max and min ---------------------------------------------------------

std::expected<ExprId, budget::BudgetError> lower_min_max(ExprId e, ExprPool& pool) {
  // Bottom-up through the arithmetic: max(a, b) becomes a ≥ b ? a : b and
  // min(a, b) becomes b ≥ a ? a : b; a node whose operands are unchanged is
  // kept.
  auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<ExprId>& done) -> std::optional<ExprId> {
    // Nodes outside sums, products, powers and calls are returned whole, so a max inside a
    // piecewise branch is not lowered.
    if (!walk::ArithmeticChildren{}(id, n)) return id;
    std::vector<ExprId> ops;
    bool changed = false;
    for (ExprId a : n.ids()) {
      // The walk is post-order, so the operands are already lowered here: in max(max(a, b), c) the
      // inner max has become a piecewise before the outer one is built.
      ops.push_back(done.at(a));
      changed |= ops.back() != a;
    }
    switch (n.kind()) {
      case Kind::Add: return changed ? pool.add(std::move(ops)) : id;
      case Kind::Mul: return changed ? pool.mul(std::move(ops)) : id;
      case Kind::Pow: return changed ? pool.pow(ops[0], ops[1]) : id;
      default: break;
    }
    // Only the two-argument forms are lowered; max(a, b, c) stays a call, rebuilt at the end if an
    // operand changed.
    const bool two = ops.size() == 2;
    if (two && n.name() == "max") {
      // One guarded branch and a default. max(x, 3) becomes x where x ≥ 3 and otherwise 3; at x =
      // 3 both branches agree, so the choice of ≥ over > does not change the value.
      std::pair<ExprId, ExprId> branch{pool.ge(ops[0], ops[1]), ops[0]};
      return pool.piecewise({&branch, 1}, ops[1]);
    }
    if (two && n.name() == "min") {
      // The comparison has its operands swapped while the branches keep their order: min(x, 3) is
      // x where 3 ≥ x, otherwise 3.
      std::pair<ExprId, ExprId> branch{pool.ge(ops[1], ops[0]), ops[0]};
      return pool.piecewise({&branch, 1}, ops[1]);
    }
    return changed ? pool.func(n.name(), std::move(ops)) : id;
  };
  const walk::Computed<ExprId> r = walk::post_order_compute<ExprId>(e, pool, value, walk::ArithmeticChildren{});
  if (!r) return std::unexpected(r.error().refusal);
  return r->value_or(e);
}

// --- hoisting -------------------------------------------------------------------------

namespace {

// The root has depth 0, so nodes down to depth 32 are examined and anything deeper is returned as
// it is.
constexpr int kMaxHoistDepth = 32;

// Leaves are not hoisted, since a symbol in place of a number or another symbol saves no work. It
// also keeps the literal exponent of x^2 an Integer, which ProgramBuilder needs to choose PowInt.
bool is_leaf(Kind k) { return k == Kind::Symbol || k == Kind::Integer || k == Kind::Rational || k == Kind::Float; }

// Replaces the largest subterms free of the variable by fresh symbols and appends each symbol with
// its ball to `out`. It keeps references to the bindings, the pool and `out`, which must outlive
// it. After a stop the expression returned by run() is not a finished rewrite, so stop() has to be
// looked at first.
class Hoister {
 public:
  Hoister(ExprId root, ExprId variable, const Bindings& bindings, ExprPool& pool,
          std::vector<std::pair<ExprId, ArbBall>>& out)
      : root_(root), variable_(variable), bindings_(bindings), pool_(pool), out_(out) {}

  // Written out: the rebuild stops at a depth (below kMaxHoistDepth nothing
  // is hoisted), a context the shared walks do not carry. Once a budget stop
  // is met (by an evaluation or the dependence walk) nothing more is done:
  // the stop is in stop().
  ExprId run(ExprId e, int depth) {
    if (depth > kMaxHoistDepth || stop_) return e;
    // The memo gives a constant subterm that occurs several times one symbol, and hence one
    // evaluation.
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // Held by value, because the recursion below adds nodes to the pool while n is still being
    // read.
    const ExprData n = pool_.get(e);
    ExprId result = e;
    // Works from the top down, so an independent subterm is taken whole. In x·exp(a + b) the
    // product depends on x and is rebuilt, while exp(a + b) becomes one symbol and a + b is not
    // visited.
    if (depends(e)) {
      auto rebuilt = [&](std::span<const ExprId> ids, std::vector<ExprId>& into) {
        bool changed = false;
        for (ExprId a : ids) {
          into.push_back(run(a, depth + 1));
          // Nodes are compared by id; if no child changed, the callers below keep the original
          // node instead of building it again.
          changed |= into.back() != a;
        }
        return changed;
      };
      std::vector<ExprId> ids;
      switch (n.kind()) {
        case Kind::Add:
          if (rebuilt(n.args(), ids)) result = pool_.add(std::move(ids));
          break;
        case Kind::Mul:
          if (rebuilt(n.args(), ids)) result = pool_.mul(std::move(ids));
          break;
        case Kind::Pow:
        case Kind::Func:
        case Kind::Piecewise:
        case Kind::Predicate:
          if (rebuilt(n.ids(), ids)) result = pool_.intern(n.with_ids(IdVec(ids)));
          break;
        default: break;
      }
    } else if (!stop_ && !is_leaf(n.kind())) {
      // If the subterm has no finite ball it stays in the integrand unchanged, and its parts are
      // not tried separately.
      auto b = checked_ball(e, bindings_, pool_);
      if (!b) {
        stop_ = std::move(b.error());
        return e;
      }
      if (*b) {
        const ExprId sym = fresh_name();
        out_.emplace_back(sym, std::move(**b));
        result = sym;
      }
    }
    // A stop may have been met in a child, leaving `result` half rewritten; returning here keeps
    // it out of the memo.
    if (stop_) return e;
    memo_.emplace(e, result);
    return result;
  }

  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  // Whether e mentions the variable (through any child; each node once over
  // all the calls). A budget stop answers yes, which hoists nothing, and is
  // kept in stop_.
  bool depends(ExprId e) {
    auto value = [&](ExprId id, const ExprData& n, const walk::NodeMemo<bool>& done) -> std::optional<bool> {
      // The test for the variable must come before the leaf test, because the variable is itself a
      // symbol and would otherwise count as independent.
      if (id == variable_) return true;
      if (is_leaf(n.kind())) return false;
      for (ExprId c : n.ids())
        if (done.at(c)) return true;
      return false;
    };
    // Descends into every node that is not a leaf, including piecewise nodes and predicates, so a
    // variable that occurs just in a branch condition is found too.
    const walk::Computed<bool> r = walk::post_order_compute<bool>(
        e, pool_, depends_, value, [](ExprId, const ExprData& n) { return !is_leaf(n.kind()); });
    if (!r) {
      // Keeps the first stop and does not overwrite it with a later one.
      if (!stop_) stop_ = r.error().refusal;
      return true;
    }
    return r->value_or(true);
  }

  // "_prob_kN" for the next N whose symbol neither occurs in the integrand
  // nor is bound at the point (it would shadow or be shadowed by it).
  ExprId fresh_name() {
    for (;;) {
      // The counter advances on each attempt, so rejected and issued numbers are not used again by
      // this Hoister. If "_prob_k0" is already bound, the first name issued is "_prob_k1",
      // provided that one is free.
      const ExprId s = pool_.symbol("_prob_k" + std::to_string(next_++), Domain::Real);
      bool bound = false;
      for (const auto& b : bindings_) bound |= b.first == s;
      if (!bound && !pool_.contains_free(root_, s)) return s;
    }
  }

  ExprId root_;
  ExprId variable_;
  const Bindings& bindings_;
  ExprPool& pool_;
  std::vector<std::pair<ExprId, ArbBall>>& out_;
  std::unordered_map<ExprId, ExprId> memo_;
  walk::NodeMemo<bool> depends_;
  uint64_t next_ = 0;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace

// The returned expression has a value only together with the symbols added to `out`: the caller
// must bind them beside `bindings`. On a stop, `out` may already hold entries gathered before it.
std::expected<ExprId, budget::BudgetError> hoist_constants(ExprId e, ExprId variable, const Bindings& bindings,
                                                           ExprPool& pool, std::vector<std::pair<ExprId, ArbBall>>& out) {
  Hoister hoister(e, variable, bindings, pool, out);
  const ExprId r = hoister.run(e, 0);
  if (hoister.stop()) return std::unexpected(*hoister.stop());
  return r;
}

// --- the straight-line MPFR program ---------------------------------------------------------

struct PointProgram {
  // Instruction i writes slot i and reads slots with lower indices. For x·3 + exp(x), emitted left
  // to right, slot 0 is Var, 1 is Const 3, 2 is Mul, 3 is Exp of slot 0 and 4 is Add.
  enum class Op : uint8_t { Const, Var, Add, Mul, PowInt, Pow, Exp, Log, Sqrt, Erf, Erfc, Gamma, Digamma, Sin, Cos };
  struct Ins {
    Op op;
    uint32_t a = 0;       // operand slot (first operand list index for Add/Mul)
    uint32_t b = 0;       // second operand slot (Pow) or operand count (Add/Mul)
    int64_t k = 0;        // PowInt exponent
  };
  std::vector<Ins> code;
  // The operand lists of Add and Mul laid end to end; an instruction owns the entries from a up
  // to, but not including, a + b. In x·3 + exp(x) the list is 0, 1, 2, 3: Mul has a = 0, b = 2 and
  // Add has a = 2, b = 2.
  std::vector<uint32_t> operands;
  std::vector<Float> slots;  // one per instruction; constants are filled once
  uint32_t variable_slot = UINT32_MAX;

  // Runs the program with the variable at x; the last slot is the value.
  bool run(const Float& x) {
    // One forward pass is enough, because operands precede their users. The slots are scratch
    // space reused by each run, so the previous result is overwritten and two runs must not
    // overlap.
    for (std::size_t i = 0; i < code.size(); ++i) {
      const Ins& in = code[i];
      mpfr_ptr r = slots[i].get();
      switch (in.op) {
        // The slot was filled when the program was built, and it survives from run to run because
        // an instruction writes no slot but its own.
        case Op::Const: break;
        case Op::Var: mpfr_set(r, x.get(), MPFR_RNDN); break;
        case Op::Add:
        case Op::Mul: {
          const bool add = in.op == Op::Add;
          // Starts from the first operand, so b must be at least 1; the builder refuses empty sums
          // and products. Each further step rounds to the precision of the slot.
          mpfr_set(r, slots[operands[in.a]].get(), MPFR_RNDN);
          for (uint32_t j = 1; j < in.b; ++j) {
            if (add)
              mpfr_add(r, r, slots[operands[in.a + j]].get(), MPFR_RNDN);
            else
              mpfr_mul(r, r, slots[operands[in.a + j]].get(), MPFR_RNDN);
          }
          break;
        }
        case Op::PowInt:
          // Zero to a negative power is a pole, so the point has no value.
          if (in.k < 0 && mpfr_zero_p(slots[in.a].get())) return false;
          mpfr_pow_si(r, slots[in.a].get(), in.k, MPFR_RNDN);
          break;
        case Op::Pow:
          // A real power of a negative base has no real value here.
          if (mpfr_sgn(slots[in.a].get()) < 0) return false;
          mpfr_pow(r, slots[in.a].get(), slots[in.b].get(), MPFR_RNDN);
          break;
        case Op::Exp: mpfr_exp(r, slots[in.a].get(), MPFR_RNDN); break;
        case Op::Log:
          if (mpfr_sgn(slots[in.a].get()) <= 0) return false;
          mpfr_log(r, slots[in.a].get(), MPFR_RNDN);
          break;
        case Op::Sqrt:
          if (mpfr_sgn(slots[in.a].get()) < 0) return false;
          mpfr_sqrt(r, slots[in.a].get(), MPFR_RNDN);
          break;
        case Op::Erf: mpfr_erf(r, slots[in.a].get(), MPFR_RNDN); break;
        case Op::Erfc: mpfr_erfc(r, slots[in.a].get(), MPFR_RNDN); break;
        // Gamma and digamma have no guard of their own: at the poles 0, −1, −2, … MPFR yields an
        // infinity or NaN, which the check after the switch turns into a refusal.
        case Op::Gamma: mpfr_gamma(r, slots[in.a].get(), MPFR_RNDN); break;
        case Op::Digamma: mpfr_digamma(r, slots[in.a].get(), MPFR_RNDN); break;
        case Op::Sin: mpfr_sin(r, slots[in.a].get(), MPFR_RNDN); break;
        case Op::Cos: mpfr_cos(r, slots[in.a].get(), MPFR_RNDN); break;
      }
      // Checked after each instruction, so later ones see finite operands and the sign tests above
      // need not consider NaN. An intermediate overflow therefore refuses the point, even where
      // the final value would be finite, as in 1/exp(y) for a huge y.
      if (!mpfr_number_p(r)) return false;
    }
    // An empty program has no last slot to read, so it reports no value.
    return !code.empty();
  }
};

namespace {

// Translates an expression into a PointProgram. Constants are copied into slots, so the finished
// program no longer refers to the context. A builder serves one build, as memo_ holds slot numbers
// of that program.
class ProgramBuilder {
 public:
  ProgramBuilder(const BallContext& ctx, ExprId variable, const ExprPool& pool)
      : ctx_(ctx), variable_(variable), pool_(pool) {}

  std::unique_ptr<PointProgram> build(ExprId root) {
    prog_ = std::make_unique<PointProgram>();
    // A null result means that some node has no instruction, not that the expression has no value;
    // the evaluator then works with balls. On success the root was pushed after its operands,
    // which makes the last slot the result.
    if (!emit(root, 0)) return nullptr;
    return std::move(prog_);
  }

 private:
  using Op = PointProgram::Op;

  // Code and slots grow together, which keeps instruction index and slot index equal.
  uint32_t push(PointProgram::Ins in) {
    prog_->code.push_back(in);
    prog_->slots.emplace_back(kPrec);
    return static_cast<uint32_t>(prog_->code.size() - 1);
  }

  std::optional<uint32_t> constant(const Float& v) {
    const uint32_t s = push({Op::Const});
    mpfr_set(prog_->slots[s].get(), v.get(), MPFR_RNDN);
    return s;
  }

  // Written out: the emission gives up past a depth of 4096, a context the
  // shared walks do not carry.
  std::optional<uint32_t> emit(ExprId e, int depth) {
    if (depth > 4096) return std::nullopt;
    // A shared subterm is emitted once and its slot reused, so it is computed once per run.
    // Failures need no entry, since one failure abandons the build.
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    std::optional<uint32_t> r = compute(e, depth);
    if (r) memo_.emplace(e, *r);
    return r;
  }

  std::optional<uint32_t> compute(ExprId e, int depth) {
    const ExprData& n = pool_.node(e);
    switch (n.kind()) {
      case Kind::Symbol: {
        // Tested before the bindings, so the variable stays variable even if the context binds it.
        if (e == variable_) return push({Op::Var});
        // Pi and the hoisted symbols are found here as well, as they are bound in the context. A
        // symbol without a finite ball cannot become a constant.
        auto it = ctx_.bindings.find(e);
        if (it == ctx_.bindings.end() || !it->second.is_finite()) return std::nullopt;
        // Takes the midpoint and drops the radius, so the program computes approximations, not
        // enclosures.
        return constant(it->second.mid());
      }
      case Kind::Integer: {
        Float v(kPrec);
        mpfr_set_z(v.get(), n.integer().get(), MPFR_RNDN);
        return constant(v);
      }
      case Kind::Rational: {
        Float v(kPrec);
        mpfr_set_q(v.get(), n.rational().get(), MPFR_RNDN);
        return constant(v);
      }
      case Kind::Float: {
        Float v(kPrec);
        mpfr_set(v.get(), n.flt().get(), MPFR_RNDN);
        if (!mpfr_number_p(v.get())) return std::nullopt;
        return constant(v);
      }
      case Kind::Add:
      case Kind::Mul: {
        // The slots are collected locally first, because emitting a nested sum or product appends
        // its own entries to the shared operand list. Appending afterwards in one go keeps this
        // node's entries contiguous.
        std::vector<uint32_t> ops;
        for (ExprId a : n.args()) {
          std::optional<uint32_t> s = emit(a, depth + 1);
          if (!s) return std::nullopt;
          ops.push_back(*s);
        }
        if (ops.empty()) return std::nullopt;
        const uint32_t first = static_cast<uint32_t>(prog_->operands.size());
        prog_->operands.insert(prog_->operands.end(), ops.begin(), ops.end());
        return push({n.kind() == Kind::Add ? Op::Add : Op::Mul, first, static_cast<uint32_t>(ops.size())});
      }
      case Kind::Pow: {
        std::optional<uint32_t> b = emit(n.base(), depth + 1);
        if (!b) return std::nullopt;
        const ExprData& x = pool_.node(n.exp());
        // A literal integer exponent gets its own instruction because it admits a negative base:
        // (−2)^3 is −8 with PowInt, whereas Pow refuses the point. Exponents outside int64 are
        // refused, since Ins::k could not hold them.
        if (x.kind() == Kind::Integer) {
          if (!x.integer().fits_i64()) return std::nullopt;
          return push({Op::PowInt, *b, 0, x.integer().to_i64()});
        }
        std::optional<uint32_t> ex = emit(n.exp(), depth + 1);
        if (!ex) return std::nullopt;
        return push({Op::Pow, *b, *ex});
      }
      case Kind::Func: {
        // Calls with another number of arguments or a name missing from the table have no
        // instruction, so the whole integrand falls back to balls.
        if (n.args().size() != 1) return std::nullopt;
        static const std::pair<std::string_view, Op> kFunctions[] = {
            {"exp", Op::Exp},     {"log", Op::Log},         {"sqrt", Op::Sqrt}, {"erf", Op::Erf}, {"erfc", Op::Erfc},
            {"gamma", Op::Gamma}, {"digamma", Op::Digamma}, {"sin", Op::Sin},   {"cos", Op::Cos}};
        for (const auto& [name, op] : kFunctions)
          if (n.name() == name) {
            std::optional<uint32_t> a = emit(n.args()[0], depth + 1);
            if (!a) return std::nullopt;
            return push({op, *a});
          }
        return std::nullopt;
      }
      // Piecewise nodes end here, so an integrand with a lowered max or min that depends on the
      // variable is evaluated by balls.
      default: return std::nullopt;
    }
  }

  const BallContext& ctx_;
  ExprId variable_;
  const ExprPool& pool_;
  std::unique_ptr<PointProgram> prog_;
  std::unordered_map<ExprId, uint32_t> memo_;
};

}  // namespace

IntegrandEvaluator::IntegrandEvaluator(ExprId integrand, ExprId variable, const Bindings& bindings, ExprPool& pool)
    : variable_(variable), pool_(pool) {
  // The order of the steps matters: hoisting evaluates the constants with the given bindings, the
  // new symbols are then bound in ctx_, and the program is built last, because it looks those
  // symbols up there.
  std::vector<std::pair<ExprId, ArbBall>> hoisted;
  std::expected<ExprId, budget::BudgetError> h = hoist_constants(integrand, variable, bindings, pool, hoisted);
  ctx_ = context_of(bindings, pool, kPrec);
  if (!h) {
    // The stop is answered by every evaluation; nothing is prepared.
    stop_ = std::move(h.error());
    integrand_ = integrand;
    return;
  }
  integrand_ = *h;
  for (auto& [sym, b] : hoisted) ctx_.bindings.insert_or_assign(sym, std::move(b));
  program_ = ProgramBuilder(ctx_, variable_, pool_).build(integrand_);
}

// Defaulted here, where PointProgram is a complete type, as std::unique_ptr requires in order to
// delete one.
IntegrandEvaluator::~IntegrandEvaluator() = default;

std::expected<std::optional<Float>, budget::BudgetError> IntegrandEvaluator::value_or_stop(const Float& x) {
  // Counts each call, including those answered by a stop or without a value.
  ++evaluations_;
  if (stop_) return std::unexpected(*stop_);
  if (program_) {
    // A refusal by the program is final for this x; balls are used just when no program could be
    // built.
    if (!program_->run(x)) return std::nullopt;
    // Returned as a copy, since the next run overwrites the slot.
    return program_->slots.back();
  }
  // Replaces the variable's ball from the previous call, so one context serves successive points;
  // the other bindings stay.
  ctx_.bindings.insert_or_assign(variable_, exact_ball(x));
  ball::CheckedBall b = ball::eval_expr_or_stop(ctx_, integrand_, pool_);
  if (!b) return std::unexpected(std::move(b.error()));
  if (!*b || !(*b)->is_finite()) return std::nullopt;
  Float m(kPrec);
  mpfr_set(m.get(), (*b)->mid().get(), MPFR_RNDN);
  return m;
}

// --- complex evaluation ------------------------------------------------------------------

namespace {

constexpr int kMaxComplexDepth = 64;
constexpr uint64_t kComplexPollNodes = 64;

using complex::Complex;

// Parts are given as doubles; the constants 0, ±1 and ±0.5 used below are exact in binary.
Complex make(double re, double im) { return Complex{Float(kPrec, re), Float(kPrec, im)}; }

Complex cadd(const Complex& a, const Complex& b) {
  Complex r = make(0, 0);
  mpfr_add(r.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_add(r.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  return r;
}

// Evaluates an expression recursively in complex arithmetic on midpoints, without error bounds.
// One subterm without a value leaves the whole expression without one. A null result may also mean
// a stop, so stop() must be read before the result is interpreted.
class ComplexEvaluator {
 public:
  ComplexEvaluator(const Bindings& bindings, const ExprPool& pool) : bindings_(bindings), pool_(pool) {}

  // Written out: the evaluation gives up past kMaxComplexDepth, a context
  // the shared walks do not carry. The budget is polled on the first node
  // computed and then on every kComplexPollNodes-th, as the evaluators of
  // src/eval poll; a stop answers nothing from then on, with the refusal in
  // stop().
  std::optional<Complex> run(ExprId e, int depth) {
    if (depth > kMaxComplexDepth || stop_) return std::nullopt;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // Memo hits are not counted. The budget is polled at the 1st, 65th, 129th, … node computed.
    if (computed_++ % kComplexPollNodes == 0) {
      if (budget::CheckResult s = budget::poll(); !s) {
        stop_ = std::move(s.error());
        return std::nullopt;
      }
    }
    std::optional<Complex> v = compute(e, depth);
    // After a stop inside compute() the missing value says nothing about e, so it is not
    // remembered.
    if (stop_) return std::nullopt;
    // Failures are stored too, so a shared subterm without a value is not computed again.
    memo_.emplace(e, v);
    return v;
  }

 private:
  std::optional<Complex> compute(ExprId e, int depth) {
    const ExprData& n = pool_.node(e);
    switch (n.kind()) {
      case Kind::Symbol: {
        // The imaginary unit is recognised by name and domain together, so a real symbol called
        // "I" is still looked up in the bindings. It comes first, so no binding can replace it.
        if (n.name() == "I" && n.domain() == Domain::Complex) return make(0, 1);
        // Searched from the back, so the last binding of a repeated symbol wins, in agreement with
        // context_of.
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
          if (it->first == e) {
            Complex c = make(0, 0);
            mpfr_set(c.re.get(), it->second.get(), MPFR_RNDN);
            return c;
          }
        // Comes after the bindings, so a bound pi keeps its bound value here, as it does in
        // context_of.
        if (pool_.is_pi_symbol(e)) {
          Complex c = make(0, 0);
          mpfr_const_pi(c.re.get(), MPFR_RNDN);
          return c;
        }
        return std::nullopt;
      }
      case Kind::Integer: {
        Complex c = make(0, 0);
        mpfr_set_z(c.re.get(), n.integer().get(), MPFR_RNDN);
        return c;
      }
      case Kind::Rational: {
        Complex c = make(0, 0);
        mpfr_set_q(c.re.get(), n.rational().get(), MPFR_RNDN);
        return c;
      }
      case Kind::Float: return make(mpfr_get_d(n.flt().get(), MPFR_RNDN), 0);
      case Kind::Add:
      case Kind::Mul: {
        const bool add = n.kind() == Kind::Add;
        // Starts from the neutral element, so an empty sum is 0 and an empty product is 1, where
        // ProgramBuilder refuses both.
        Complex acc = make(add ? 0 : 1, 0);
        for (ExprId a : n.args()) {
          std::optional<Complex> v = run(a, depth + 1);
          if (!v) return std::nullopt;
          acc = add ? cadd(acc, *v) : complex::mul(acc, *v);
        }
        return acc;
      }
      case Kind::Pow: {
        std::optional<Complex> b = run(n.base(), depth + 1);
        if (!b) return std::nullopt;
        std::optional<Complex> x = run(n.exp(), depth + 1);
        if (!x) return std::nullopt;
        return complex::pow(*b, *x);
      }
      case Kind::Func: {
        if (n.args().size() != 1) return std::nullopt;
        std::optional<Complex> z = run(n.args()[0], depth + 1);
        if (!z) return std::nullopt;
        const std::string_view name = n.name();
        if (name == "exp") return complex::exp(*z);
        if (name == "log") return complex::log(*z);
        if (name == "sqrt") return complex::pow(*z, make(0.5, 0));
        if (name == "cos" || name == "sin") {
          // Uses cos z = (e^(iz) + e^(−iz))/2 and sin z = (e^(iz) − e^(−iz))/(2i). Dividing by 2i
          // is multiplying by −i/2, hence the factor (0, −0.5) below. At z = 0 both exponentials
          // are 1, giving cos 0 = 2·0.5 = 1 and sin 0 = 0.
          const Complex iz = complex::mul(make(0, 1), *z);
          const Complex miz = complex::mul(make(0, -1), *z);
          const Complex a = complex::exp(iz), b = complex::exp(miz);
          if (name == "cos") return complex::mul(cadd(a, b), make(0.5, 0));
          Complex d = make(0, 0);
          mpfr_sub(d.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
          mpfr_sub(d.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
          return complex::mul(d, make(0, -0.5));
        }
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }

  const Bindings& bindings_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<Complex>> memo_;
  uint64_t computed_ = 0;
  std::optional<budget::BudgetError> stop_;

 public:
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }
};

}  // namespace

std::expected<std::optional<ComplexValue>, budget::BudgetError> checked_complex(ExprId e, const Bindings& bindings,
                                                                                const ExprPool& pool) {
  ComplexEvaluator evaluator(bindings, pool);
  std::optional<Complex> c = evaluator.run(e, 0);
  // The stop is tested before the value, because run() returns nullopt in both cases and a budget
  // stop must not pass for an expression that has no value.
  if (const std::optional<budget::BudgetError>& stop = evaluator.stop()) return std::unexpected(*stop);
  if (!c) return std::nullopt;
  return ComplexValue{std::move(c->re), std::move(c->im)};
}

}  // namespace tessaryn::prob::verify

/*
 * Compiles an expression DAG into a flat list of register instructions and interprets that list in
 * double precision. A builder walks the DAG with an explicit stack and appends an instruction only
 * after its operands have registers, so one forward pass computes everything. The interpreter
 * jumps from handler to handler through a table and pauses between blocks to poll the budget.
 * Batch and one-variable evaluation reuse one register file between points, which works because
 * instructions write only their own result registers and leave constants alone.
 */
#include "eval/program.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/panic.h"
#include "eval/poll.h"
#include "eval/scratch.h"
#include "kernel/numeric.h"

namespace tessaryn {

namespace {

constexpr double kPi = 3.141592653589793;  // bits 0x400921FB54442D18
// 2^53. Integers of smaller magnitude are exact in a double, but 2^53 + 1 already rounds to 2^53,
// so from here on a double exponent can lose its parity.
constexpr double kTwo53 = 9007199254740992.0;
// Positions in the lists are stored as uint32_t, so the last usable index is 2^32 - 1.
constexpr uint64_t kListLimit = uint64_t{1} << 32;
// Instructions between two budget polls of a run.
constexpr std::size_t kPollStride = 4096;

// The built-in functions whose double value is the platform library's
// function of the same name at the one argument, with no refusal: their
// calls skip the registry's interface, which costs as much as the cheaper
// of them. The program tests hold each to the registry's value, bit for bit.
struct DirectFunction {
  std::string_view name;
  double (*f)(double);
};
// The lambdas pick the double overload of each library function and, having no captures, convert
// to plain function pointers.
constexpr DirectFunction kDirect[] = {
    {"sin", [](double x) { return std::sin(x); }},   {"cos", [](double x) { return std::cos(x); }},
    {"tan", [](double x) { return std::tan(x); }},   {"exp", [](double x) { return std::exp(x); }},
    {"log", [](double x) { return std::log(x); }},   {"sqrt", [](double x) { return std::sqrt(x); }},
    {"sinh", [](double x) { return std::sinh(x); }}, {"cosh", [](double x) { return std::cosh(x); }},
    {"tanh", [](double x) { return std::tanh(x); }}, {"asin", [](double x) { return std::asin(x); }},
    {"acos", [](double x) { return std::acos(x); }}, {"atan", [](double x) { return std::atan(x); }},
};

// The interpreter's codes of instructions: the operations in their order,
// then the forms with work fixed at compile time.
enum Handler : uint8_t {
  // These codes index the jump table in run_or_stop, so a new code needs a label at the same
  // position there. The first seven equal the EvalOp ordinals.
  kAdd2, kAddN, kMul2, kMulN, kPow, kCall1, kCallN,
  kAdd3, kAdd4, kMul3, kMul4,
  kSquare,      // Pow by the Integer 2: b * b
  kReciprocal,  // Pow by the Integer -1: 1 / b
  kDirect1,     // Call1 of a library function
};

// A linear search is enough because it runs once per one-argument call at compile time. Null sends
// the call through the registry.
double (*direct_function(std::string_view name))(double) {
  for (const DirectFunction& d : kDirect) {
    if (d.name == name) return d.f;
  }
  return nullptr;
}

}  // namespace

// Builds one program and is then spent, since build moves p_ out. The size of initial_ is the next
// free register number, and registers_ serves both as the node-to-register map and as the visited
// set of the walk.
class ProgramBuilder {
 public:
  ProgramBuilder(const ExprPool& pool, std::span<const ExprId> inputs) : pool_(pool) {
    p_.inputs_ = inputs.size();
    p_.initial_.assign(inputs.size(), 0.0);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Only symbols enter the map. For inputs {x, y, x}, x ends at register 2, and register 0
      // stays reserved so that positions still match the caller's list.
      if (pool_.kind(inputs[i]) == Kind::Symbol) registers_.insert_or_assign(inputs[i], static_cast<uint32_t>(i));
    }
  }

  std::optional<EvalProgram> build(ExprId root) {
    // Checked before the map is read, because input positions were narrowed to 32 bits when it was
    // filled.
    if (p_.inputs_ > uint64_t{kMaxRegister} + 1) return std::nullopt;
    // The flag is false when a node is first met and true once its operands are done. With input x
    // and root Add(x, Mul(3, x)), x is register 0, 3 becomes register 1, the product register 2
    // and the sum register 3.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    eval::detail::BudgetPoll poll;
    // Written out: registers are assigned in the order nodes are lowered,
    // and the inputs' registers stop the descent.
    while (!stack.empty()) {
      const auto [id, expanded] = stack.back();
      stack.pop_back();
      // A shared node can be on the stack several times; after the first one is finished the rest
      // are dropped here. An input symbol is also caught here, before the switch could treat it as
      // pi or as unknown.
      if (registers_.contains(id)) continue;
      if (budget::CheckResult s = poll.poll(); !s) {
        // Kept aside so that compile_or_stop can tell a budget stop from an expression that has no
        // program.
        stop_ = std::move(s.error());
        return std::nullopt;
      }
      const ExprData& n = pool_.node(id);
      if (expanded) {
        if (!lower(id, n)) return std::nullopt;
        continue;
      }
      switch (n.kind()) {
        case Kind::Integer:
          if (!constant(id, numeric::integer_to_f64(n.integer()))) return std::nullopt;
          break;
        case Kind::Rational:
          if (!constant(id, numeric::rational_to_f64(n.rational()))) return std::nullopt;
          break;
        case Kind::Float:
          if (!constant(id, mpfr_get_d(n.flt().get(), MPFR_RNDN))) return std::nullopt;
          break;
        case Kind::Symbol:
          if (n.name() == kPiName) {
            if (!constant(id, kPi)) return std::nullopt;
          } else {
            // The walk goes on with a NaN register, so the caller gets a flagged program, whereas
            // an unsupported node kind gives no program at all.
            p_.unsupported_ = true;
            if (!constant(id, std::nan(""))) return std::nullopt;
          }
          break;
        case Kind::Add:
        case Kind::Mul:
        case Kind::Func:
          stack.push_back({id, true});
          // Pushed in reverse so that the leftmost argument is popped, and numbered, first.
          for (auto it = n.args().rbegin(); it != n.args().rend(); ++it) stack.push_back({*it, false});
          break;
        case Kind::Pow:
          stack.push_back({id, true});
          // The exponent goes below the base on the stack, so the base is lowered first.
          stack.push_back({n.exp(), false});
          stack.push_back({n.base(), false});
          break;
        default:  // Piecewise, Predicate, Forall, Exists, BigO, RootSum
          return std::nullopt;
      }
    }
    // If the root is an input or a constant, there are no instructions and the output is simply
    // that register.
    p_.output_ = register_of(root);
    return std::move(p_);
  }

  // The budget's refusal that stopped build, if it did.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  // The next register number, or nothing past the limit.
  std::optional<uint32_t> next_register() const {
    const std::size_t r = p_.initial_.size();
    if (r > kMaxRegister) return std::nullopt;
    return static_cast<uint32_t>(r);
  }

  // A constant costs a register but no instruction: its value is part of the initial register
  // file.
  bool constant(ExprId id, double v) {
    std::optional<uint32_t> r = next_register();
    if (!r) return false;
    p_.initial_.push_back(v);
    registers_.insert_or_assign(id, *r);
    return true;
  }

  uint32_t register_of(ExprId id) const {
    const uint32_t* r = registers_.find(id);
    if (r == nullptr) panic("register program: a child has no register");
    return *r;
  }

  // The operand span of `args`; nothing past the list limits.
  std::optional<std::pair<uint32_t, uint32_t>> span_of(std::span<const ExprId> args) {
    // Computed in 64 bits so that the limit test below cannot wrap. An empty argument list gives a
    // span of count 0.
    const uint64_t start = p_.operands_.size();
    if (start >= kListLimit || args.size() >= kListLimit || start + args.size() > kListLimit) return std::nullopt;
    for (ExprId a : args) p_.operands_.push_back(register_of(a));
    return std::pair{static_cast<uint32_t>(start), static_cast<uint32_t>(args.size())};
  }

  // Appends the instruction of one operation whose operands already have registers. False means a
  // size limit was hit, and build then abandons the whole program.
  bool lower(ExprId id, const ExprData& n) {
    EvalInstr in;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: {
        const bool sum = n.kind() == Kind::Add;
        auto args = n.args();
        // Two operands fit in a and b directly; any other count, including one, goes through the
        // operand list.
        if (args.size() == 2) {
          in.op = sum ? EvalOp::Add2 : EvalOp::Mul2;
          in.handler = sum ? kAdd2 : kMul2;
          in.a = register_of(args[0]);
          in.b = register_of(args[1]);
        } else {
          auto s = span_of(args);
          if (!s) return false;
          in.op = sum ? EvalOp::AddN : EvalOp::MulN;
          in.a = s->first;
          in.b = s->second;
          // Three and four operands keep the general op and the same span; only the handler
          // changes, so the instruction still describes itself to a reader of op.
          if (args.size() == 3) {
            in.handler = sum ? kAdd3 : kMul3;
          } else if (args.size() == 4) {
            in.handler = sum ? kAdd4 : kMul4;
          } else {
            in.handler = sum ? kAddN : kMulN;
          }
        }
        break;
      }
      case Kind::Pow: {
        in.op = EvalOp::Pow;
        in.handler = kPow;
        in.a = register_of(n.base());
        in.b = register_of(n.exp());
        // The test looks at the exponent's node, not its value, so a Float 2.0 keeps the general
        // power handler.
        const ExprData& e = pool_.node(n.exp());
        if (e.kind() == Kind::Integer) {
          // The exponent's register holds the constant: its power rule is
          // known now.
          if (e.integer() == 2L) in.handler = kSquare;
          if (e.integer() == -1L) in.handler = kReciprocal;
        }
        if (e.kind() == Kind::Integer || e.kind() == Kind::Rational) {
          // The limit is one lower than for the operands so that an index never equals
          // kNoExactExponent, the mark for no exact exponent.
          if (p_.exact_exponents_.size() >= kListLimit - 1) return false;
          in.exact = static_cast<uint32_t>(p_.exact_exponents_.size());
          // Stored as a copy, so that running the program needs no access to the pool.
          p_.exact_exponents_.push_back(e);
        }
        break;
      }
      case Kind::Func: {
        const PrimitiveFunction* f = PrimitiveRegistry::global_lookup().find(n.name());
        auto args = n.args();
        if (f == nullptr) {
          // The node still receives a register below, so its parents can be lowered; the flag
          // makes run_or_stop return before any instruction runs.
          p_.unsupported_ = true;
          in.op = EvalOp::AddN;  // start 0, count 0: never run
          in.handler = kAddN;
        } else if (args.size() == 1) {
          in.op = EvalOp::Call1;
          in.a = register_of(args[0]);
          in.function = f;
          in.direct = direct_function(n.name());
          in.handler = in.direct != nullptr ? kDirect1 : kCall1;
        } else {
          auto s = span_of(args);
          if (!s) return false;
          in.op = EvalOp::CallN;
          in.handler = kCallN;
          in.a = s->first;
          in.b = s->second;
          in.function = f;
        }
        break;
      }
      default:
        panic("register program: lowering a node without an operation");
    }
    // The result register is taken after the operands have theirs, so its number is above each
    // register the instruction reads. That is why one pass in list order never reads a result
    // before it is written.
    std::optional<uint32_t> r = next_register();
    if (!r) return false;
    p_.initial_.push_back(0.0);
    registers_.insert_or_assign(id, *r);
    in.dst = *r;
    p_.instructions_.push_back(in);
    return true;
  }

  const ExprPool& pool_;
  EvalProgram p_;
  std::optional<budget::BudgetError> stop_;
  // Must be declared before registers_, which binds to this object's map during construction.
  eval::detail::ScratchMap<uint32_t, struct RegistersTag> scratch_;
  eval::IdMap<uint32_t>& registers_ = scratch_.map();
};

namespace program {

// A budget stop is not told apart here: it gives an empty result, like an expression without a
// program.
std::optional<EvalProgram> compile(const ExprPool& pool, ExprId root, std::span<const ExprId> inputs) {
  return ProgramBuilder(pool, inputs).build(root);
}

std::expected<std::optional<EvalProgram>, budget::BudgetError> compile_or_stop(const ExprPool& pool, ExprId root,
                                                                              std::span<const ExprId> inputs) {
  ProgramBuilder builder(pool, inputs);
  std::optional<EvalProgram> p = builder.build(root);
  // Tested before p is returned, since build gives an empty result for a stop as well.
  if (const std::optional<budget::BudgetError>& stop = builder.stop()) return std::unexpected(*stop);
  return p;
}

namespace {

// Gathers the operands, which may lie in scattered registers, into one contiguous array for the
// function. Up to eight use a stack buffer, and only longer lists allocate.
std::optional<double> call(const EvalInstr& in, const double* r, const uint32_t* operands) {
  if (in.op == EvalOp::Call1) return in.function->numeric_f64(std::span<const double>(r + in.a, 1));
  const uint32_t* ops = operands + in.a;
  if (in.b <= 8) {
    std::array<double, 8> buf;
    for (uint32_t i = 0; i < in.b; ++i) buf[i] = r[ops[i]];
    return in.function->numeric_f64(std::span<const double>(buf.data(), in.b));
  }
  std::vector<double> values(in.b);
  for (uint32_t i = 0; i < in.b; ++i) values[i] = r[ops[i]];
  return in.function->numeric_f64(values);
}

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> run_or_stop(const EvalProgram& p,
                                                                      std::span<double> registers) {
  // This is a normal result holding no value, not a budget error.
  if (p.unsupported()) return std::nullopt;
  // Register numbers in a program are below this size, so this one test covers the unchecked
  // indexing in the handlers.
  if (registers.size() < p.initial_registers().size()) panic("register program: register file too short");
  double* r = registers.data();
  const uint32_t* operands = p.operands().data();
  const std::vector<EvalInstr>& code = p.instructions();
  const std::vector<ExprData>& exact = p.exact_exponents();
  // Threaded dispatch: every operation jumps to the next one's code directly,
  // which keeps the indirect branches of long programs predictable.
  static void* const kOps[] = {&&add2,  &&addn, &&mul2,   &&muln,       &&power,  &&call1, &&calln,
                               &&add3,  &&add4, &&mul3,   &&mul4,       &&square, &&reciprocal, &&direct1};
  // Ties the first seven table positions to the EvalOp ordinals and the last one to index 13.
  static_assert(static_cast<int>(EvalOp::Add2) == kAdd2 && static_cast<int>(EvalOp::AddN) == kAddN &&
                static_cast<int>(EvalOp::Mul2) == kMul2 && static_cast<int>(EvalOp::MulN) == kMulN &&
                static_cast<int>(EvalOp::Pow) == kPow && static_cast<int>(EvalOp::Call1) == kCall1 &&
                static_cast<int>(EvalOp::CallN) == kCallN && kDirect1 == 13);
  const EvalInstr* ip = code.data();
  const EvalInstr* const last = code.data() + code.size();
  const EvalInstr* stop = ip;
// Ends each handler; without it control would fall into the next label's code. It advances ip
// first, so stop is the first instruction not to run in this block.
#define TSR_NEXT()                                       \
  do {                                                   \
    if (++ip == stop) goto chunk_end;                    \
    goto* kOps[ip->handler];            \
  } while (0)
chunk_start:
  // Also the way out for a program without instructions, where ip equals last at once.
  if (ip == last) goto finished;
  // No poll before the first block. A program of 10000 instructions polls after 4096 and 8192, and
  // one of up to 4096 never polls.
  if (ip != code.data()) {
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(std::move(s.error()));
  }
  stop = static_cast<std::size_t>(last - ip) > kPollStride ? ip + kPollStride : last;
  goto* kOps[ip->handler];
add2:
  // Starting from +0.0 matches the addn loop: two negative zeros sum to +0.0, where a bare a + b
  // would give -0.0.
  r[ip->dst] = (0.0 + r[ip->a]) + r[ip->b];
  TSR_NEXT();
mul2:
  // No leading 1.0 is needed, since multiplying by it changes neither value nor sign.
  r[ip->dst] = r[ip->a] * r[ip->b];
  TSR_NEXT();
addn: {
  double acc = 0.0;
  // An empty span leaves 0.0, the empty sum; muln likewise leaves 1.0.
  for (uint32_t k = 0; k < ip->b; ++k) acc += r[operands[ip->a + k]];
  r[ip->dst] = acc;
  TSR_NEXT();
}
muln: {
  double acc = 1.0;
  for (uint32_t k = 0; k < ip->b; ++k) acc *= r[operands[ip->a + k]];
  r[ip->dst] = acc;
  TSR_NEXT();
}
add3: {
  const uint32_t* o = operands + ip->a;
  // The grouping repeats the loop's left-to-right order, because regrouping could round
  // differently.
  r[ip->dst] = ((0.0 + r[o[0]]) + r[o[1]]) + r[o[2]];
  TSR_NEXT();
}
add4: {
  const uint32_t* o = operands + ip->a;
  r[ip->dst] = (((0.0 + r[o[0]]) + r[o[1]]) + r[o[2]]) + r[o[3]];
  TSR_NEXT();
}
mul3: {
  const uint32_t* o = operands + ip->a;
  r[ip->dst] = ((1.0 * r[o[0]]) * r[o[1]]) * r[o[2]];
  TSR_NEXT();
}
mul4: {
  const uint32_t* o = operands + ip->a;
  r[ip->dst] = (((1.0 * r[o[0]]) * r[o[1]]) * r[o[2]]) * r[o[3]];
  TSR_NEXT();
}
square: {
  const double b = r[ip->a];
  r[ip->dst] = b * b;
  TSR_NEXT();
}
reciprocal:
  r[ip->dst] = 1.0 / r[ip->a];
  TSR_NEXT();
direct1:
  r[ip->dst] = ip->direct(r[ip->a]);
  TSR_NEXT();
power: {
  const double b = r[ip->a], e = r[ip->b];
  // A NaN or infinite exponent fails this comparison too and takes the other branch.
  if (std::fabs(e) < kTwo53) {
    r[ip->dst] = jit::pow_f64(b, e);
  } else {
    // The exact exponent is passed along because the register may have rounded it: for 2^53 + 1 it
    // holds the even 2^53.
    r[ip->dst] = jit::pow_exact_exponent(ip->exact == kNoExactExponent ? nullptr : &exact[ip->exact], b, e);
  }
  TSR_NEXT();
}
call1: {
  std::optional<double> v = ip->function->numeric_f64(std::span<const double>(r + ip->a, 1));
  // A refused argument ends the whole run without a value, leaving the register file partly
  // updated.
  if (!v) return std::nullopt;
  r[ip->dst] = *v;
  TSR_NEXT();
}
calln: {
  std::optional<double> v = call(*ip, r, operands);
  if (!v) return std::nullopt;
  r[ip->dst] = *v;
  TSR_NEXT();
}
chunk_end:
  goto chunk_start;
finished:
#undef TSR_NEXT
  return r[p.output_register()];
}

std::optional<double> run(const EvalProgram& p, std::span<double> registers) {
  std::expected<std::optional<double>, budget::BudgetError> v = run_or_stop(p, registers);
  return v ? *v : std::nullopt;
}

void run_batch(const EvalProgram& p, std::span<const std::span<const double>> columns, std::span<double> out,
               std::size_t first) {
  const double nan = std::nan("");
  if (p.unsupported()) {
    for (double& v : out) v = nan;
    return;
  }
  // One register file serves all points. Constants are never overwritten, and results are written
  // again before they are read.
  std::vector<double> registers = p.initial_registers();
  if (columns.size() > registers.size()) panic("register program: more columns than registers");
  for (const auto& column : columns) {
    // With first = 10 and five outputs, each column needs at least 15 elements. An empty out reads
    // nothing and skips the test.
    if (!out.empty() && first + out.size() > column.size()) panic("register program: point beyond a column");
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::size_t j = 0; j < columns.size(); ++j) registers[j] = columns[j][first + k];
    std::optional<double> v = run(p, registers);
    // A refusal at one point gives NaN there and the loop goes on; a budget stop inside run also
    // shows up as NaN.
    out[k] = v ? *v : nan;
  }
}

std::optional<double> call_univariate(UnivariateEvaluator& f, double x) {
  std::expected<std::optional<double>, budget::BudgetError> v = call_univariate_or_stop(f, x);
  return v ? *v : std::nullopt;
}

std::expected<std::optional<double>, budget::BudgetError> call_univariate_or_stop(UnivariateEvaluator& f, double x) {
  // A nested call would overwrite the template and registers that the outer call is still using.
  if (f.in_use_) panic("UnivariateEvaluator: overlapping calls");
  f.in_use_ = true;
  // Clears the flag on each way out, including the early return of the program branch.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{f.in_use_};
  if (f.program_) {
    if (f.template_.size() != f.program_->input_count()) panic("UnivariateEvaluator: template size");
    // build places the variable first in the input list, so x belongs in slot 0.
    f.template_[0] = x;
    // Rewrites the inputs only; the constants behind them are still in place from build.
    std::copy(f.template_.begin(), f.template_.end(), f.registers_.begin());
    return run_or_stop(*f.program_, f.registers_);
  }
  f.bindings_.insert_or_assign(f.variable_, x);
  return eval::eval_f64_fresh_or_stop(f.root_, f.bindings_, *f.pool_);
}

}  // namespace program

UnivariateEvaluator UnivariateEvaluator::build(ExprId expr, ExprId variable, const jit::BindingMap& bindings,
                                               const ExprPool& pool) {
  UnivariateEvaluator f;
  // Only the address is kept, so the pool must outlive the evaluator.
  f.pool_ = &pool;
  f.root_ = expr;
  f.variable_ = variable;
  std::vector<ExprId> inputs{variable};
  std::vector<double> values{0.0};
  bindings.for_each([&](ExprId id, double v) {
    // A binding of the variable itself is skipped. Listed again, the variable would map to its
    // later position, and the x written to register 0 would never be read.
    if (id == variable) return;
    inputs.push_back(id);
    values.push_back(v);
  });
  // A budget stop during compilation also leaves no program, and calls then use the tree
  // evaluator.
  f.program_ = program::compile(pool, expr, inputs);
  if (f.program_) {
    f.template_ = std::move(values);
    f.registers_ = f.program_->initial_registers();
  } else {
    f.bindings_ = bindings;
  }
  return f;
}

}  // namespace tessaryn

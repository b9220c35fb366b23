// The native back end on LLVM 14's ORC just-in-time compiler. This is the
// only translation unit that includes LLVM headers (they are expensive to
// compile; no other file needs them).
#include "jit/native_backend.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/OptBisect.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/numeric.h"
#include "primitive/primitive.h"

namespace tessaryn::jit {

namespace {

// --- host functions: the only symbols generated code can call -------------------

// The C library's functions where a host function is the library function
// itself: generated code calls them directly, as compiled C does, instead of
// through a wrapper that only forwards (a jump and a PLT jump per call).
using Unary = double (*)(double);
using Binary = double (*)(double, double);
void* libm(Unary f) { return reinterpret_cast<void*>(f); }
void* libm(Binary f) { return reinterpret_cast<void*>(f); }

// The ones compiled here: inline instructions (sqrt, fabs, floor, ceil,
// round) or a formula of their own.
double host_sqrt(double x) { return std::sqrt(x); }
double host_abs(double x) { return std::fabs(x); }
// The registered primitive's double, so that native code and the
// interpreter give the same value (a quotient 2x/(1 - x) formed in double
// loses every digit of 1 + x next to -1).
double host_atanh(double x) {
  static const PrimitiveFunction* const atanh = PrimitiveRegistry::global_lookup().find("atanh");
  if (atanh == nullptr) panic("native back end: atanh is not a registered function");
  return atanh->numeric_f64(std::span<const double>(&x, 1)).value_or(std::numeric_limits<double>::quiet_NaN());
}
double host_floor(double x) { return std::floor(x); }
double host_ceil(double x) { return std::ceil(x); }
double host_round(double x) { return std::round(x); }
double host_sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

struct Host {
  const char* symbol;
  const char* function;  // the expression's function name ("" for pow)
  void* address;
  int arity;
};

const Host kHosts[21] = {
    {"tessaryn_sin", "sin", libm(static_cast<Unary>(&::sin)), 1},
    {"tessaryn_cos", "cos", libm(static_cast<Unary>(&::cos)), 1},
    {"tessaryn_exp", "exp", libm(static_cast<Unary>(&::exp)), 1},
    {"tessaryn_log", "log", libm(static_cast<Unary>(&::log)), 1},
    {"tessaryn_sqrt", "sqrt", reinterpret_cast<void*>(&host_sqrt), 1},
    {"tessaryn_tan", "tan", libm(static_cast<Unary>(&::tan)), 1},
    {"tessaryn_abs", "abs", reinterpret_cast<void*>(&host_abs), 1},
    {"tessaryn_pow", "", libm(static_cast<Binary>(&::pow)), 2},
    {"tessaryn_sinh", "sinh", libm(static_cast<Unary>(&::sinh)), 1},
    {"tessaryn_cosh", "cosh", libm(static_cast<Unary>(&::cosh)), 1},
    {"tessaryn_tanh", "tanh", libm(static_cast<Unary>(&::tanh)), 1},
    {"tessaryn_asin", "asin", libm(static_cast<Unary>(&::asin)), 1},
    {"tessaryn_acos", "acos", libm(static_cast<Unary>(&::acos)), 1},
    {"tessaryn_atan", "atan", libm(static_cast<Unary>(&::atan)), 1},
    {"tessaryn_asinh", "asinh", libm(static_cast<Unary>(&::asinh)), 1},
    {"tessaryn_acosh", "acosh", libm(static_cast<Unary>(&::acosh)), 1},
    {"tessaryn_atanh", "atanh", reinterpret_cast<void*>(&host_atanh), 1},
    {"tessaryn_floor", "floor", reinterpret_cast<void*>(&host_floor), 1},
    {"tessaryn_ceil", "ceil", reinterpret_cast<void*>(&host_ceil), 1},
    {"tessaryn_round", "round", reinterpret_cast<void*>(&host_round), 1},
    {"tessaryn_sign", "sign", reinterpret_cast<void*>(&host_sign), 1},
};
constexpr int kPowIndex = 7;

int host_index(std::string_view name) {
  for (int i = 0; i < 21; ++i) {
    if (i != kPowIndex && name == kHosts[i].function) return i;
  }
  return -1;
}

std::string error_text(llvm::Error e) { return llvm::toString(std::move(e)); }

// --- the process-wide ORC instance ------------------------------------------------

// The budget of one compilation, the gate of its LLVM context while ORC
// materialises its modules: every optional pass asks it before it runs (the
// legacy pass manager of code generation through the context's gate, the
// optimiser through its pass callback), and after a refusal the remaining
// ones are skipped. It keeps the first refusal, which the compilation then
// answers (see load_draft). A closed gate (the context's gate outside
// load_draft) runs no optional pass and holds no refusal.
class CompileBudget final : public llvm::OptPassGate {
 public:
  explicit CompileBudget(bool closed = false) : closed_(closed) {}
  bool shouldRunPass(const llvm::Pass*, llvm::StringRef) override { return proceed(); }
  bool isEnabled() const override { return true; }
  bool proceed() {
    if (closed_ || stop_) return false;
    budget::CheckResult r = budget::poll();
    if (r) return true;
    stop_ = std::move(r.error());
    return false;
  }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  bool closed_;
  std::optional<budget::BudgetError> stop_;
};

CompileBudget& closed_gate() {
  static CompileBudget gate(true);
  return gate;
}

// The budget of the compilation a context belongs to: every context is made
// by start_draft with a CompileBudget as its gate.
CompileBudget& compile_budget(const llvm::LLVMContext& c) { return static_cast<CompileBudget&>(c.getOptPassGate()); }

struct Jit {
  std::unique_ptr<llvm::orc::LLJIT> lljit;
  std::unique_ptr<llvm::TargetMachine> machine;  // for the optimiser's cost models
  std::mutex mutex;                               // builds and frees one at a time
  uint64_t next_id = 0;
  std::string init_error;
  // The budget of the compilation whose modules ORC is materialising (set by
  // load_draft under the mutex), else null.
  const CompileBudget* compiling = nullptr;
};

// The text of the errors of a compilation the budget stopped.
constexpr const char* kStoppedText = "stopped by the budget";

// The budget between passes: every optional pass of the optimiser asks the
// compilation's budget before it runs, and after a stop the remaining ones
// are skipped (the module is then discarded, see load_draft).
void optimise(llvm::Module& m, llvm::TargetMachine* tm) {
  llvm::LoopAnalysisManager lam;
  llvm::FunctionAnalysisManager fam;
  llvm::CGSCCAnalysisManager cam;
  llvm::ModuleAnalysisManager mam;
  llvm::PassInstrumentationCallbacks callbacks;
  CompileBudget& gate = compile_budget(m.getContext());
  callbacks.registerShouldRunOptionalPassCallback([&gate](llvm::StringRef, llvm::Any) { return gate.proceed(); });
  llvm::PassBuilder pb(tm, llvm::PipelineTuningOptions(), llvm::None, &callbacks);
  pb.registerModuleAnalyses(mam);
  pb.registerCGSCCAnalyses(cam);
  pb.registerFunctionAnalyses(fam);
  pb.registerLoopAnalyses(lam);
  pb.crossRegisterProxies(lam, fam, cam, mam);
  llvm::ModulePassManager mpm = pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
  mpm.run(m, mam);
}

// Built on first use and never destroyed: compiled functions may be freed
// while the process shuts down.
Jit& jit() {
  static Jit* instance = [] {
    auto* j = new Jit();
    if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter()) {
      j->init_error = "JITTargetMachineBuilder: the host architecture is not supported";
      return j;
    }
    auto jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!jtmb) {
      j->init_error = "JITTargetMachineBuilder: " + error_text(jtmb.takeError());
      return j;
    }
    jtmb->setCodeGenOptLevel(llvm::CodeGenOpt::Default);  // O2
    jtmb->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;  // no contraction into fused multiply-adds
    jtmb->getOptions().UnsafeFPMath = false;
    jtmb->getOptions().NoInfsFPMath = false;
    jtmb->getOptions().NoNaNsFPMath = false;
    jtmb->getOptions().NoSignedZerosFPMath = false;
    auto tm = jtmb->createTargetMachine();
    if (!tm) {
      j->init_error = "JITTargetMachineBuilder::createTargetMachine: " + error_text(tm.takeError());
      return j;
    }
    j->machine = std::move(*tm);
    auto built = llvm::orc::LLJITBuilder()
                     .setJITTargetMachineBuilder(std::move(*jtmb))
                     .setPlatformSetUp(llvm::orc::setUpInactivePlatform)
                     .create();
    if (!built) {
      j->init_error = "LLJITBuilder: " + error_text(built.takeError());
      return j;
    }
    j->lljit = std::move(*built);
    // A materialisation that a budget stop failed reports its error here as
    // well as to the lookup that asked for it, and so does each module of
    // the chain whose symbols then go missing (materialisation runs in
    // load_draft's lookups, so the compilation's budget holds the stop);
    // only other errors are logged.
    j->lljit->getExecutionSession().setErrorReporter([j](llvm::Error e) {
      const std::string text = llvm::toString(std::move(e));
      const bool stopped = j->compiling != nullptr && j->compiling->stop().has_value();
      if (text.find(kStoppedText) == std::string::npos && !stopped)
        llvm::errs() << "JIT session error: " << text << "\n";
    });
    llvm::TargetMachine* machine = j->machine.get();
    j->lljit->getIRTransformLayer().setTransform(
        [machine](llvm::orc::ThreadSafeModule tsm,
                  const llvm::orc::MaterializationResponsibility&) -> llvm::Expected<llvm::orc::ThreadSafeModule> {
          const bool stopped = tsm.withModuleDo([machine](llvm::Module& m) {
            optimise(m, machine);
            return compile_budget(m.getContext()).stop().has_value();
          });
          // A stop before code generation: no machine code is made.
          if (stopped) return llvm::make_error<llvm::StringError>(kStoppedText, llvm::inconvertibleErrorCode());
          return std::move(tsm);
        });
    return j;
  }();
  return *instance;
}

// --- IR emission -------------------------------------------------------------------

struct InputMode {
  llvm::Value* inputs;  // the single-point entry's input array
  bool fused_multiply_add = false;  // the host has a fused multiply-add instruction
  bool library_powers = false;      // every power has pow's value bit for bit (emit_library_power)
  // With library powers: where a power's correctly rounded form may not be
  // pow's, that form is used all the same and the code checks, off the path
  // of the values, that pow gives it; each check's outcome is added here
  // (the entry falls back to exact code when one fails). Null: pow's value
  // is waited for.
  std::vector<llvm::Value*>* checks = nullptr;
};

using ValueMap = absl::flat_hash_map<ExprId, llvm::Value*>;

// Powers with a cheaper form than a call of pow that gives the same value
// (within the last bit pow itself may be off by; the signs of zero and the
// infinities exactly as pow has them).
enum class PowForm { Call, One, Base, Square, Cube, Reciprocal, SquareRoot };

PowForm pow_form(const ExprData& exp_node, bool exponent_is_input) {
  // An input's loaded value replaces what its node would compute.
  if (exponent_is_input) return PowForm::Call;
  std::optional<int64_t> k;
  if (exp_node.kind() == Kind::Integer) {
    if (exp_node.integer().fits_i64()) k = exp_node.integer().to_i64();
  } else if (exp_node.kind() == Kind::Rational) {
    const Rational& q = exp_node.rational();
    if (mpz_cmp_ui(q.num_ptr(), 1) == 0 && mpz_cmp_ui(q.den_ptr(), 2) == 0) return PowForm::SquareRoot;
    if (q.is_integer() && mpz_fits_slong_p(q.num_ptr())) k = mpz_get_si(q.num_ptr());
  }
  if (!k) return PowForm::Call;
  switch (*k) {
    case 0: return PowForm::One;
    case 1: return PowForm::Base;
    case 2: return PowForm::Square;
    case 3: return PowForm::Cube;
    case -1: return PowForm::Reciprocal;
    default: return PowForm::Call;
  }
}

// b^form without a call. pow(b, 0) is 1 and pow(b, 1) is b for every b; b*b
// and 1/b are correctly rounded and keep pow's signs of zero and infinity.
// The cube is b*b*b with the square's rounding error carried by fused
// multiply-adds (hi = b*b, lo = b*b - hi exactly, then hi*b + lo*b rounded
// once), so it stays within pow's own accuracy (a host without fused
// multiply-adds calls pow for it); where that form is not
// finite (b or b^3 beyond the range) b*b*b has pow's value. sqrt(b) is
// pow(b, 1/2) except that pow gives +0 at -0 and +inf at -inf.
llvm::Value* emit_pow_form(llvm::IRBuilder<>& b, PowForm form, llvm::Value* base) {
  llvm::Type* f64 = b.getDoubleTy();
  switch (form) {
    case PowForm::One: return llvm::ConstantFP::get(f64, 1.0);
    case PowForm::Base: return base;
    case PowForm::Square: return b.CreateFMul(base, base);
    case PowForm::Reciprocal: return b.CreateFDiv(llvm::ConstantFP::get(f64, 1.0), base);
    case PowForm::Cube: {
      llvm::Value* hi = b.CreateFMul(base, base);
      llvm::Value* plain = b.CreateFMul(hi, base);
      llvm::Value* lo = b.CreateIntrinsic(llvm::Intrinsic::fma, {f64}, {base, base, b.CreateFNeg(hi)});
      llvm::Value* r = b.CreateIntrinsic(llvm::Intrinsic::fma, {f64}, {hi, base, b.CreateFMul(lo, base)});
      llvm::Value* magnitude = b.CreateIntrinsic(llvm::Intrinsic::fabs, {f64}, {r});
      llvm::Value* finite = b.CreateFCmpOLT(magnitude, llvm::ConstantFP::getInfinity(f64));
      return b.CreateSelect(finite, r, plain);
    }
    case PowForm::SquareRoot: {
      llvm::Value* root = b.CreateIntrinsic(llvm::Intrinsic::sqrt, {f64}, {base});
      // -0 + +0 is +0; every other root is unchanged by adding +0.
      llvm::Value* positive_zero = b.CreateFAdd(root, llvm::ConstantFP::get(f64, 0.0));
      llvm::Value* minus_inf = b.CreateFCmpOEQ(base, llvm::ConstantFP::getInfinity(f64, true));
      return b.CreateSelect(minus_inf, llvm::ConstantFP::getInfinity(f64), positive_zero);
    }
    case PowForm::Call: break;
  }
  return nullptr;
}

// x^2, 1/x or sqrt(x) with the value of the C library's pow bit for bit.
// pow's result lies within 0.52 ulp of the exact power, so where the exact
// value is at most 0.45 ulp from the correctly rounded result r (every other
// double is then more than 0.55 ulp away), pow gives r too; the exact
// residual of r by a fused multiply-add tells how far the exact value lies.
// Elsewhere -- within 0.05 ulp of a midpoint between two doubles, at a power
// of two (where the spacing of the doubles changes), near the ends of the
// exponent range (where the residual may not be exact), at zeros,
// infinities and NaN -- the code calls pow, on a branch of its own.
//
// The square, the common power of a vector field, takes r up to 0.47 ulp
// from the exact value (the other doubles then lie more than 0.53 ulp away,
// still beyond pow's 0.52): every square of a double within 0.03 ulp of a
// midpoint calls pow, about one in sixteen instead of one in ten. The
// residual x^2 - r is exact there, so the test itself rounds only in
// 0.47 * ulp, far below the margin. pow(x, 2) is not x * x in general: it
// differs from the correctly rounded square near midpoints (by one ulp, at
// up to about 0.009 ulp from the midpoint for large or small x), so the call
// stays.
llvm::Value* emit_library_power(llvm::IRBuilder<>& b, PowForm form, llvm::Value* base, llvm::Value* exponent,
                                llvm::Function* pow_fn, std::vector<llvm::Value*>* checks) {
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* i64 = b.getInt64Ty();
  auto c = [&](double v) { return llvm::ConstantFP::get(f64, v); };
  auto fma = [&](llvm::Value* x, llvm::Value* y, llvm::Value* z) {
    return b.CreateIntrinsic(llvm::Intrinsic::fma, {f64}, {x, y, z});
  };
  auto fabs = [&](llvm::Value* x) { return b.CreateIntrinsic(llvm::Intrinsic::fabs, {f64}, {x}); };
  llvm::Value* r = nullptr;
  llvm::Value* residual = nullptr;  // the exact error, times `scale`, is residual
  llvm::Value* scale = nullptr;
  int lowest = 0, highest = 0;  // the exponents r may have (r in [2^lowest, 2^(highest+1)))
  switch (form) {
    case PowForm::Square:  // x^2 - r = residual
      r = b.CreateFMul(base, base);
      residual = fma(base, base, b.CreateFNeg(r));
      scale = c(0.47);
      lowest = -960, highest = 1019;
      break;
    case PowForm::Reciprocal:  // 1/x - r = residual / x
      r = b.CreateFDiv(c(1.0), base);
      residual = fma(b.CreateFNeg(r), base, c(1.0));
      scale = b.CreateFMul(c(0.45), fabs(base));
      lowest = -1000, highest = 999;
      break;
    case PowForm::SquareRoot:  // sqrt(x) - r = residual / (sqrt(x) + r), about residual / 2r
      r = b.CreateIntrinsic(llvm::Intrinsic::sqrt, {f64}, {base});
      residual = fma(b.CreateFNeg(r), r, base);
      scale = b.CreateFMul(c(0.9), r);
      lowest = -480, highest = 509;
      break;
    default:
      return nullptr;
  }
  // r's biased exponent field within [lowest, highest] (zeros, subnormals,
  // infinities and NaN lie outside), and 2^(exponent - 52), the ulp of r.
  constexpr uint64_t kExponentField = 0x7ff0000000000000;
  auto field = [](int e) { return static_cast<uint64_t>(e + 1023) << 52; };
  llvm::Value* bits = b.CreateBitCast(r, i64);
  llvm::Value* exponent_bits = b.CreateAnd(bits, b.getInt64(kExponentField));
  llvm::Value* in_range = b.CreateICmpULE(b.CreateSub(exponent_bits, b.getInt64(field(lowest))),
                                          b.getInt64(field(highest) - field(lowest)));
  llvm::Value* ulp = b.CreateBitCast(b.CreateSub(exponent_bits, b.getInt64(uint64_t{52} << 52)), f64);
  llvm::Value* close = b.CreateFCmpOLE(fabs(residual), b.CreateFMul(ulp, scale));
  llvm::Value* power_of_two = b.CreateICmpEQ(b.CreateAnd(bits, b.getInt64(0x000fffffffffffff)), b.getInt64(0));
  llvm::Value* exact = b.CreateFCmpOEQ(residual, c(0.0));
  llvm::Value* same_as_pow = b.CreateAnd(b.CreateAnd(in_range, close), b.CreateOr(b.CreateNot(power_of_two), exact));

  llvm::BasicBlock* fast = b.GetInsertBlock();
  llvm::Function* fn = fast->getParent();
  llvm::BasicBlock* call = llvm::BasicBlock::Create(b.getContext(), "pow_call", fn);
  llvm::BasicBlock* join = llvm::BasicBlock::Create(b.getContext(), "pow_join", fn);
  llvm::MDBuilder weights(b.getContext());
  b.CreateCondBr(same_as_pow, join, call, weights.createBranchWeights(15, 1));
  b.SetInsertPoint(call);
  llvm::Value* called = b.CreateCall(pow_fn, {base, exponent});
  // With checks, r goes on; whether pow gave r too, bit for bit (zeros of
  // either sign, NaN and the infinities come here as well), is checked at
  // the end.
  llvm::Value* agrees =
      checks != nullptr ? b.CreateICmpEQ(b.CreateBitCast(called, i64), b.CreateBitCast(r, i64)) : nullptr;
  b.CreateBr(join);
  b.SetInsertPoint(join);
  if (checks != nullptr) {
    llvm::PHINode* ok = b.CreatePHI(b.getInt1Ty(), 2);
    ok->addIncoming(b.getTrue(), fast);
    ok->addIncoming(agrees, call);
    checks->push_back(ok);
    return r;
  }
  llvm::PHINode* v = b.CreatePHI(f64, 2);
  v->addIncoming(r, fast);
  v->addIncoming(called, call);
  return v;
}

// Loads every input into `values` (an id listed twice keeps its later position).
void load_inputs(llvm::IRBuilder<>& b, std::span<const ExprId> inputs, const InputMode& mode, ValueMap& values) {
  llvm::Type* f64 = b.getDoubleTy();
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    llvm::Value* at = b.CreateInBoundsGEP(f64, mode.inputs, b.getInt64(k));
    values.insert_or_assign(inputs[k], b.CreateLoad(f64, at));
  }
}

// Nodes emitted between two polls of the budget.
constexpr std::uint32_t kPollNodes = 1024;

// Declares the host functions in m.
void declare_hosts(llvm::Module& m, llvm::Function* (&hosts)[21]) {
  llvm::Type* f64 = llvm::Type::getDoubleTy(m.getContext());
  for (int i = 0; i < 21; ++i) {
    std::vector<llvm::Type*> params(static_cast<std::size_t>(kHosts[i].arity), f64);
    hosts[i] = llvm::Function::Create(llvm::FunctionType::get(f64, params, false), llvm::Function::ExternalLinkage,
                                      kHosts[i].symbol, &m);
    // Pure functions of their arguments: the optimiser may share and hoist calls.
    hosts[i]->setDoesNotAccessMemory();
    hosts[i]->setDoesNotThrow();
    hosts[i]->addFnAttr(llvm::Attribute::WillReturn);
  }
}

// A module beside the draft's own, in the draft's context, with the host
// functions declared: one function of a chain (see EntryEmitter).
struct ChainModule {
  std::unique_ptr<llvm::Module> module;
  llvm::Function* hosts[21] = {};
};


// The value of one node from the values of its children (`child` gives the
// value of a child id, or null when it has none yet). Add and Mul fold their
// arguments in order onto 0.0 and 1.0.
template <class Child>
std::expected<llvm::Value*, JitError> lower_node(llvm::IRBuilder<>& b, ExprId id, std::span<const ExprId> inputs,
                                                 const ExprPool& pool, llvm::Function* const (&hosts)[21],
                                                 const InputMode& mode, Child&& child) {
  llvm::Type* f64 = b.getDoubleTy();
  auto constant = [&](double v) { return llvm::ConstantFP::get(f64, v); };
  auto failed = [](const char* text) { return std::unexpected(JitError(JitError::Kind::CompilationFailed, text)); };
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      if (n.name() != kPiName) {
        return std::unexpected(
            JitError(JitError::Kind::UnsupportedNode, "unbound symbol '" + std::string(n.name()) + "'"));
      }
      return constant(3.141592653589793);
    case Kind::Integer: return constant(numeric::integer_to_f64(n.integer()));
    case Kind::Rational: return constant(numeric::rational_to_f64(n.rational()));
    case Kind::Float: return constant(mpfr_get_d(n.flt().get(), MPFR_RNDN));
    case Kind::Add:
    case Kind::Mul: {
      const bool add = n.kind() == Kind::Add;
      llvm::Value* v = constant(add ? 0.0 : 1.0);
      for (ExprId c : n.args()) {
        llvm::Value* a = child(c);
        if (a == nullptr) return failed(add ? "missing Add child" : "missing Mul child");
        v = add ? b.CreateFAdd(v, a) : b.CreateFMul(v, a);
      }
      return v;
    }
    case Kind::Pow: {
      llvm::Value* base = child(n.base());
      if (base == nullptr) return failed("missing Pow base");
      llvm::Value* exp = child(n.exp());
      if (exp == nullptr) return failed("missing Pow exp");
      const bool exponent_is_input = std::find(inputs.begin(), inputs.end(), n.exp()) != inputs.end();
      const PowForm form = pow_form(pool.node(n.exp()), exponent_is_input);
      if (mode.library_powers && (form == PowForm::Square || form == PowForm::Reciprocal ||
                                  form == PowForm::SquareRoot) && mode.fused_multiply_add) {
        return emit_library_power(b, form, base, exp, hosts[kPowIndex], mode.checks);
      }
      if (form == PowForm::Call || (form == PowForm::Cube && !mode.fused_multiply_add) ||
          (mode.library_powers && form != PowForm::One && form != PowForm::Base)) {
        return b.CreateCall(hosts[kPowIndex], {base, exp});
      }
      return emit_pow_form(b, form, base);
    }
    case Kind::Func: {
      if (n.args().size() != 1) return std::unexpected(JitError(JitError::Kind::UnsupportedNode, to_plain_string(pool, id)));
      const int h = host_index(n.name());
      if (h < 0) {
        return std::unexpected(JitError(JitError::Kind::UnsupportedNode, "function '" + std::string(n.name()) + "'"));
      }
      llvm::Value* arg = child(n.args()[0]);
      if (arg == nullptr) return failed("missing Func arg");
      // Host functions that are one instruction (or an exact library
      // operation the code generator knows) are that instruction: the same
      // double, no call, and no values spilled around one (every vector
      // register is the caller's to save).
      switch (h) {
        case 4: return b.CreateIntrinsic(llvm::Intrinsic::sqrt, {f64}, {arg});
        case 6: return b.CreateIntrinsic(llvm::Intrinsic::fabs, {f64}, {arg});
        case 17: return b.CreateIntrinsic(llvm::Intrinsic::floor, {f64}, {arg});
        case 18: return b.CreateIntrinsic(llvm::Intrinsic::ceil, {f64}, {arg});
        default: return b.CreateCall(hosts[h], {arg});
      }
    }
    default:
      return std::unexpected(JitError(JitError::Kind::UnsupportedNode, to_plain_string(pool, id)));
  }
}

// Emits the values of `nodes` (children before parents; each child either
// among them, earlier, or in `values`) that `values` does not hold yet.
std::expected<void, JitError> emit_nodes(llvm::IRBuilder<>& b, std::span<const ExprId> nodes,
                                         std::span<const ExprId> inputs, const ExprPool& pool,
                                         llvm::Function* const (&hosts)[21], const InputMode& mode,
                                         ValueMap& values) {
  auto child = [&](ExprId c) -> llvm::Value* {
    auto it = values.find(c);
    return it == values.end() ? nullptr : it->second;
  };
  std::uint32_t emitted = 0;
  for (ExprId id : nodes) {
    if (values.contains(id)) continue;
    if (++emitted % kPollNodes == 0) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(JitError(stop.error()));
    }
    auto v = lower_node(b, id, inputs, pool, hosts, mode, child);
    if (!v) return std::unexpected(v.error());
    values.insert_or_assign(id, *v);
  }
  return {};
}

// The value of root, emitting every node of it that `values` does not hold yet.
std::expected<llvm::Value*, JitError> emit_node(llvm::IRBuilder<>& b, ExprId root, std::span<const ExprId> inputs,
                                                const ExprPool& pool, llvm::Function* const (&hosts)[21],
                                                const InputMode& mode, ValueMap& values) {
  if (auto r = emit_nodes(b, post_order(root, pool), inputs, pool, hosts, mode, values); !r)
    return std::unexpected(r.error());
  auto it = values.find(root);
  if (it == values.end()) return std::unexpected(JitError(JitError::Kind::CompilationFailed, "root node not emitted"));
  return it->second;
}

// The single-point entry of a large expression is a chain of functions
// that hand values on through an array of slots. The code generator's work
// grows faster than linearly in the length of one function and in the
// values that stay live across its calls (every vector register is the
// caller's to save), its budget gate is asked between functions, and the
// length of a function bounds the depth of its dependence chains; but each
// value that crosses to the next function costs a store and a load, and a
// long run of stores costs the scheduler pairwise checks. So a function ends
// once it holds kPieceOps operations (nodes, and the steps of long sums and
// products) at a moment when at most kCrossing values cross (the values
// still to be read, and the open sums and products), and in any case at
// kMaxPieceOps operations or when the values live across its calls, summed
// over the calls, reach kMaxPressure. An expression of a few thousand
// distinct nodes is one function. Every value is computed by the same
// operations on the same operands as in one function.
constexpr std::size_t kPieceOps = 4096;
constexpr std::size_t kCrossing = 32;
constexpr std::size_t kMaxPieceOps = 16384;
constexpr std::size_t kMaxPressure = 2000000;

// The body of the single-point entry `eval` (arguments: the input array, the
// input count): the root's value returned.
//
// The nodes are emitted depth first, and a sum or product takes each
// argument into its running value as soon as that argument is computed: a
// long sum of terms then holds one running value and the values its later
// terms share instead of all its terms at once, which across the calls of
// the math functions (every vector register is the caller's to save) would
// all go to memory and back. The operations, their operands and so every
// value are those of the post-order emission.
class EntryEmitter {
 public:
  EntryEmitter(llvm::IRBuilder<>& b, llvm::Function* eval, std::span<const ExprId> inputs, const ExprPool& pool,
               llvm::Function* const (&hosts)[21], bool fma, llvm::Module& module,
               std::vector<std::unique_ptr<ChainModule>>& chain)
      : b_(b), eval_(eval), inputs_(inputs), pool_(pool), hosts_(&hosts), fma_(fma), module_(module), chain_(chain) {}

  std::expected<void, JitError> run(ExprId root) {
    llvm::LLVMContext& context = b_.getContext();
    const std::vector<ExprId> order = post_order(root, pool_);
    count_uses(root, order);
    for (std::size_t k = 0; k < inputs_.size(); ++k) values_.insert_or_assign(inputs_[k], Ref{.input = static_cast<int32_t>(k)});
    // One function when the whole expression fits in a piece.
    std::size_t ops = 0;
    for (ExprId id : order) {
      const ExprData& n = pool_.node(id);
      ops += 1 + (n.kind() == Kind::Add || n.kind() == Kind::Mul ? n.args().size() : 0);
    }
    const bool whole = ops <= kPieceOps;
    if (whole) {
      fn_ = eval_;
      b_.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", eval_));
    } else {
      start_piece();
    }
    if (auto r = walk(root); !r) return r;
    if (whole) {
      b_.CreateRet(get(values_.at(root)));
      return {};
    }
    // The root's value goes to a slot of its own; then eval calls the pieces.
    Ref& r = values_.at(root);
    llvm::Value* v = get(r);
    const int32_t root_slot = r.slot >= 0 ? r.slot : next_slot_++;
    if (r.slot < 0) store(v, root_slot);
    b_.CreateRetVoid();
    b_.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", eval_));
    llvm::Type* f64 = b_.getDoubleTy();
    llvm::Value* slots = b_.CreateAlloca(f64, b_.getInt64(next_slot_));
    for (llvm::Function* piece : pieces_) b_.CreateCall(piece, {eval_->getArg(0), slots});
    b_.CreateRet(b_.CreateLoad(f64, b_.CreateInBoundsGEP(f64, slots, b_.getInt64(root_slot))));
    return {};
  }

 private:
  // Where a value is: an instruction of the function `piece`, a constant (any
  // function may use it), an input, or a slot an earlier piece stored it in.
  struct Ref {
    llvm::Value* value = nullptr;
    std::size_t piece = 0;
    int32_t slot = -1;
    int32_t input = -1;
  };
  // A node being emitted: the next child to take, and for a sum or product
  // its running value.
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
    Ref acc;
  };

  // How many times each node is read (an argument listed twice is read
  // twice), the root once more for the return.
  void count_uses(ExprId root, const std::vector<ExprId>& order) {
    for (ExprId id : order) {
      for (ExprId c : pool_.children(id)) ++uses_[c];
    }
    ++uses_[root];
  }

  llvm::Value* get(Ref& r) {
    if (r.value != nullptr && (r.piece == piece_ || llvm::isa<llvm::Constant>(r.value))) return r.value;
    llvm::Type* f64 = b_.getDoubleTy();
    llvm::Value* from = r.input >= 0 ? fn_->getArg(0) : fn_->getArg(1);
    const int32_t at = r.input >= 0 ? r.input : r.slot;
    if (at < 0) panic("native entry: a value crosses pieces without a slot");
    r.value = b_.CreateLoad(f64, b_.CreateInBoundsGEP(f64, from, b_.getInt64(at)));
    r.piece = piece_;
    return r.value;
  }

  void store(llvm::Value* v, int32_t slot) {
    llvm::Type* f64 = b_.getDoubleTy();
    b_.CreateStore(v, b_.CreateInBoundsGEP(f64, fn_->getArg(1), b_.getInt64(slot)));
  }

  // A node's value is read once more; a value read for the last time leaves
  // the set of values later pieces may need.
  void consume(ExprId c) {
    auto it = uses_.find(c);
    if (it != uses_.end() && --it->second == 0) live_.erase(c);
  }

  void done(ExprId id, llvm::Value* v) {
    values_.insert_or_assign(id, Ref{.value = v, .piece = piece_});
    if (!llvm::isa<llvm::Constant>(v)) live_.insert(id);
    ++ops_;
  }

  // Each function of the chain is a module of its own: ORC optimises and
  // generates code one module at a time, and once the budget stops, the
  // functions not yet generated are not generated (the code generator's
  // required passes, instruction selection and register allocation, run
  // even after its gate refuses, and for the whole of a module). eval, in
  // the draft's module, calls them through declarations.
  void start_piece() {
    llvm::Type* f64 = b_.getDoubleTy();
    llvm::Type* ptr = f64->getPointerTo();
    llvm::FunctionType* type = llvm::FunctionType::get(b_.getVoidTy(), {ptr, ptr}, false);
    const std::string name = fmt::format("tessaryn_piece_{}", pieces_.size());
    auto unit = std::make_unique<ChainModule>();
    unit->module = std::make_unique<llvm::Module>(name, b_.getContext());
    unit->module->setDataLayout(module_.getDataLayout());
    unit->module->setTargetTriple(module_.getTargetTriple());
    declare_hosts(*unit->module, unit->hosts);
    hosts_ = &unit->hosts;
    fn_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, unit->module.get());
    chain_.push_back(std::move(unit));
    fn_->addFnAttr(llvm::Attribute::NoInline);
    fn_->addParamAttr(0, llvm::Attribute::NoAlias);
    fn_->addParamAttr(1, llvm::Attribute::NoAlias);
    llvm::Function* callee = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, &module_);
    callee->addParamAttr(0, llvm::Attribute::NoAlias);
    callee->addParamAttr(1, llvm::Attribute::NoAlias);
    pieces_.push_back(callee);
    piece_ = pieces_.size();  // 0 is no piece: values of the whole function are never reloaded
    b_.SetInsertPoint(llvm::BasicBlock::Create(b_.getContext(), "entry", fn_));
    ops_ = 0;
    pressure_ = 0;
  }

  // Ends the piece when it is full: every value a later operation reads
  // (the finished nodes not yet read for the last time, and the running
  // values of the open sums and products) is stored in its slot.
  std::expected<void, JitError> maybe_cut() {
    if (fn_ == eval_ || ops_ < kPieceOps) return {};
    if (ops_ < kMaxPieceOps && pressure_ < kMaxPressure && live_.size() + stack_.size() > kCrossing) return {};
    auto keep = [&](Ref& r) {
      if (r.value == nullptr || llvm::isa<llvm::Constant>(r.value) || r.input >= 0 || r.slot >= 0) return;
      r.slot = next_slot_++;
      store(r.value, r.slot);
    };
    for (ExprId id : live_) keep(values_.at(id));
    for (Frame& f : stack_) keep(f.acc);
    b_.CreateRetVoid();
    if (auto stop = budget::poll(); !stop) return std::unexpected(JitError(stop.error()));
    start_piece();
    return {};
  }

  std::expected<void, JitError> walk(ExprId root) {
    if (values_.contains(root)) return {};
    stack_.push_back(Frame{root, pool_.children(root), 0, Ref{}});
    const InputMode mode{nullptr, fma_};
    std::uint32_t emitted = 0;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const ExprData& n = pool_.node(f.id);
      const bool fold = n.kind() == Kind::Add || n.kind() == Kind::Mul;
      if (fold && f.acc.value == nullptr) f.acc.value = llvm::ConstantFP::get(b_.getDoubleTy(), n.kind() == Kind::Add ? 0.0 : 1.0);
      if (f.next < f.kids.size()) {
        const ExprId c = f.kids[f.next];
        auto it = values_.find(c);
        if (it == values_.end()) {
          stack_.push_back(Frame{c, pool_.children(c), 0, Ref{}});  // f is not used past this
          continue;
        }
        if (fold) {
          llvm::Value* a = get(it->second);
          llvm::Value* acc = get(f.acc);
          f.acc = Ref{.value = n.kind() == Kind::Add ? b_.CreateFAdd(acc, a) : b_.CreateFMul(acc, a), .piece = piece_};
          consume(c);
          ++ops_;
          ++f.next;
          if (auto r = maybe_cut(); !r) return r;
        } else {
          ++f.next;
        }
        continue;
      }
      if (++emitted % kPollNodes == 0) {
        if (auto stop = budget::poll(); !stop) return std::unexpected(JitError(stop.error()));
      }
      const ExprId id = f.id;
      llvm::Value* v = nullptr;
      if (fold) {
        v = get(f.acc);
      } else {
        auto child = [&](ExprId c) -> llvm::Value* {
          auto it = values_.find(c);
          return it == values_.end() ? nullptr : get(it->second);
        };
        auto lowered = lower_node(b_, id, inputs_, pool_, *hosts_, mode, child);
        if (!lowered) return std::unexpected(lowered.error());
        v = *lowered;
        if (n.kind() == Kind::Func || n.kind() == Kind::Pow) pressure_ += live_.size();
        for (ExprId c : f.kids) consume(c);
      }
      stack_.pop_back();
      done(id, v);
      if (auto r = maybe_cut(); !r) return r;
    }
    return {};
  }

  llvm::IRBuilder<>& b_;
  llvm::Function* eval_;
  std::span<const ExprId> inputs_;
  const ExprPool& pool_;
  llvm::Function* const (*hosts_)[21];  // those of the module of the function being emitted
  bool fma_;
  llvm::Module& module_;
  std::vector<std::unique_ptr<ChainModule>>& chain_;

  absl::flat_hash_map<ExprId, Ref> values_;
  absl::flat_hash_map<ExprId, uint32_t> uses_;
  absl::flat_hash_set<ExprId> live_;  // finished values that are still to be read, outside the inputs
  std::vector<Frame> stack_;
  std::vector<llvm::Function*> pieces_;
  llvm::Function* fn_ = nullptr;  // the function being emitted
  std::size_t piece_ = 0;         // its number (0: the whole entry)
  std::size_t ops_ = 0;           // operations emitted in it
  std::size_t pressure_ = 0;      // the values live across each of its calls, summed
  int32_t next_slot_ = 0;
};

std::expected<void, JitError> emit_entry(llvm::IRBuilder<>& b, llvm::Function* eval, ExprId root,
                                         std::span<const ExprId> inputs, const ExprPool& pool,
                                         llvm::Function* const (&hosts)[21], bool fma, llvm::Module& module,
                                         std::vector<std::unique_ptr<ChainModule>>& chain) {
  return EntryEmitter(b, eval, inputs, pool, hosts, fma, module, chain).run(root);
}

}  // namespace

class Module {
 public:
  Module(llvm::orc::JITDylib* jd, llvm::orc::ResourceTrackerSP tracker) : jd_(jd), tracker_(std::move(tracker)) {}
  ~Module() {
    Jit& j = jit();
    std::lock_guard lock(j.mutex);
    if (tracker_) llvm::consumeError(tracker_->remove());
    if (jd_ != nullptr) llvm::consumeError(j.lljit->getExecutionSession().removeJITDylib(*jd_));
  }

 private:
  llvm::orc::JITDylib* jd_;
  llvm::orc::ResourceTrackerSP tracker_;
};

bool native_backend_available() {
  Jit& j = jit();
  return j.lljit != nullptr;
}

namespace {

// For its scope, makes `gate` the gate of the compilation's context and the
// compilation ORC materialises; closes the context's gate at the end (the
// context outlives the compilation in ORC's modules, the gate does not).
class CompileScope {
 public:
  CompileScope(Jit& j, llvm::orc::ThreadSafeContext context, CompileBudget& gate)
      : j_(j), context_(std::move(context)) {
    context_.getContext()->setOptPassGate(gate);
    j_.compiling = &gate;
  }
  ~CompileScope() {
    j_.compiling = nullptr;
    context_.getContext()->setOptPassGate(closed_gate());
  }
  CompileScope(const CompileScope&) = delete;
  CompileScope& operator=(const CompileScope&) = delete;

 private:
  Jit& j_;
  llvm::orc::ThreadSafeContext context_;
};

// A module in a context of its own, with the host functions declared.
struct ModuleDraft {
  std::unique_ptr<llvm::LLVMContext> context;
  std::unique_ptr<llvm::Module> module;
  llvm::Function* hosts[21] = {};
  bool fma = false;  // the host has fused multiply-adds
  std::vector<std::unique_ptr<ChainModule>> chain;  // the modules of eval's chain, in call order
};

ModuleDraft start_draft(Jit& j) {
  ModuleDraft d;
  d.context = std::make_unique<llvm::LLVMContext>();
  // The legacy pass manager of code generation asks the context's gate
  // before each optional pass of each function: closed until load_draft
  // opens it with the compilation's budget.
  d.context->setOptPassGate(closed_gate());
  d.module = std::make_unique<llvm::Module>("tessaryn_fn", *d.context);
  d.module->setDataLayout(j.lljit->getDataLayout());
  d.module->setTargetTriple(j.lljit->getTargetTriple().str());
  declare_hosts(*d.module, d.hosts);
  d.fma = j.machine->getTargetFeatureString().contains("+fma");
  return d;
}

struct LoadedCode {
  std::vector<uint64_t> addresses;  // one per name asked for
  std::unique_ptr<Module, void (*)(Module*)> module{nullptr, nullptr};
};

// Verifies the draft and hands it to ORC in a JITDylib of its own with the
// host symbols and one tracker; the addresses of `names`.
std::expected<LoadedCode, JitError> load_draft(Jit& j, ModuleDraft d, std::initializer_list<const char*> names) {
  std::string verify_text;
  llvm::raw_string_ostream verify_out(verify_text);
  if (llvm::verifyModule(*d.module, &verify_out)) {
    return std::unexpected(JitError(JitError::Kind::CompilationFailed, "module verification: " + verify_out.str()));
  }
  for (const std::unique_ptr<ChainModule>& unit : d.chain) {
    if (llvm::verifyModule(*unit->module, &verify_out)) {
      return std::unexpected(JitError(JitError::Kind::CompilationFailed, "module verification: " + verify_out.str()));
    }
  }

  std::lock_guard lock(j.mutex);
  llvm::orc::ExecutionSession& es = j.lljit->getExecutionSession();
  auto jd = es.createJITDylib(fmt::format("tessaryn_fn_{}", j.next_id++));
  if (!jd) return std::unexpected(JitError(JitError::Kind::CompilationFailed, error_text(jd.takeError())));
  llvm::orc::SymbolMap symbols;
  for (const Host& h : kHosts) {
    symbols[j.lljit->mangleAndIntern(h.symbol)] = llvm::JITEvaluatedSymbol(
        llvm::pointerToJITTargetAddress(h.address), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable);
  }
  // The optimiser may turn a loop of stores into a call of these (a bulk loop
  // whose value is a constant zero becomes memset), and a processor without
  // a rounding instruction gets floor and ceil as calls: the C library's own.
  const std::pair<const char*, void*> kLibc[] = {{"memset", reinterpret_cast<void*>(&std::memset)},
                                                 {"memcpy", reinterpret_cast<void*>(&std::memcpy)},
                                                 {"memmove", reinterpret_cast<void*>(&std::memmove)},
                                                 {"floor", libm(static_cast<Unary>(&::floor))},
                                                 {"ceil", libm(static_cast<Unary>(&::ceil))}};
  for (const auto& [name, address] : kLibc) {
    symbols[j.lljit->mangleAndIntern(name)] = llvm::JITEvaluatedSymbol(
        llvm::pointerToJITTargetAddress(address), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable);
  }
  // A failure of ORC, or the budget's stop: the optimiser's gates and the
  // transform layer (which ORC runs for the lookups on this thread) stop
  // through the compilation's budget, and the lookup then fails with their
  // text.
  CompileBudget gate;
  auto fail = [&](llvm::Error e) {
    std::string text = error_text(std::move(e));
    llvm::consumeError(es.removeJITDylib(*jd));
    if (const std::optional<budget::BudgetError>& stop = gate.stop()) return std::unexpected(JitError(*stop));
    return std::unexpected(JitError(JitError::Kind::CompilationFailed, std::move(text)));
  };
  if (auto e = jd->define(llvm::orc::absoluteSymbols(std::move(symbols)))) return fail(std::move(e));
  llvm::orc::ResourceTrackerSP tracker = jd->createResourceTracker();
  llvm::orc::ThreadSafeContext context(std::move(d.context));
  const CompileScope scope(j, context, gate);
  if (auto e = j.lljit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(d.module), context))) {
    return fail(std::move(e));
  }
  for (std::unique_ptr<ChainModule>& unit : d.chain) {
    if (auto e = j.lljit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(unit->module), context))) {
      return fail(std::move(e));
    }
  }
  LoadedCode out;
  for (const char* name : names) {
    auto sym = j.lljit->lookup(*jd, name);
    if (!sym) return fail(sym.takeError());
    out.addresses.push_back(sym->getAddress());
  }
  // Code made after a stop skipped passes: it is not used.
  if (const std::optional<budget::BudgetError>& stop = gate.stop()) {
    llvm::consumeError(tracker->remove());
    llvm::consumeError(es.removeJITDylib(*jd));
    return std::unexpected(JitError(*stop));
  }
  out.module = std::unique_ptr<Module, void (*)(Module*)>(new Module(&*jd, std::move(tracker)),
                                                         [](Module* m) { delete m; });
  return out;
}

}  // namespace

std::expected<NativeCode, JitError> build_module(ExprId root, std::span<const ExprId> inputs, const ExprPool& pool) {
  Jit& j = jit();
  if (!j.lljit) return std::unexpected(JitError(JitError::Kind::InitError, j.init_error));

  // The IR first (it reads the pool, needs no lock).
  ModuleDraft d = start_draft(j);
  llvm::LLVMContext& context = *d.context;
  llvm::Type* f64 = llvm::Type::getDoubleTy(context);
  llvm::Type* i64 = llvm::Type::getInt64Ty(context);
  llvm::Type* ptr = f64->getPointerTo();
  llvm::IRBuilder<> b(context);

  llvm::Function* eval = llvm::Function::Create(llvm::FunctionType::get(f64, {ptr, i64}, false),
                                                llvm::Function::ExternalLinkage, "tessaryn_eval", d.module.get());
  if (auto r = emit_entry(b, eval, root, inputs, pool, d.hosts, d.fma, *d.module, d.chain); !r)
    return std::unexpected(r.error());
  eval->addFnAttr(llvm::Attribute::NoInline);

  llvm::Function* bulk =
      llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), {ptr, i64, ptr, i64}, false),
                             llvm::Function::ExternalLinkage, "tessaryn_eval_bulk", d.module.get());
  llvm::BasicBlock* entry = llvm::BasicBlock::Create(context, "entry", bulk);
  llvm::BasicBlock* head = llvm::BasicBlock::Create(context, "head", bulk);
  llvm::BasicBlock* body = llvm::BasicBlock::Create(context, "body", bulk);
  llvm::BasicBlock* exit = llvm::BasicBlock::Create(context, "exit", bulk);
  b.SetInsertPoint(entry);
  b.CreateBr(head);
  b.SetInsertPoint(head);
  llvm::PHINode* p = b.CreatePHI(i64, 2, "p");
  p->addIncoming(b.getInt64(0), entry);
  b.CreateCondBr(b.CreateICmpSGE(p, bulk->getArg(3)), exit, body);
  b.SetInsertPoint(body);
  // The point's inputs gathered into a frame array, then one call of the
  // single-point entry: the expression's code exists once in the module,
  // which halves the code generator's work on large expressions.
  llvm::Value* args_array = nullptr;
  {
    llvm::IRBuilder<> at_entry(entry, entry->begin());
    args_array = at_entry.CreateAlloca(f64, at_entry.getInt64(std::max<std::size_t>(inputs.size(), 1)));
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    llvm::Value* index = b.CreateAdd(b.CreateMul(b.getInt64(k), bulk->getArg(3)), p);
    llvm::Value* v = b.CreateLoad(f64, b.CreateInBoundsGEP(f64, bulk->getArg(0), index));
    b.CreateStore(v, b.CreateInBoundsGEP(f64, args_array, b.getInt64(k)));
  }
  llvm::Value* point_value = b.CreateCall(eval, {args_array, b.getInt64(static_cast<int64_t>(inputs.size()))});
  b.CreateStore(point_value, b.CreateInBoundsGEP(f64, bulk->getArg(2), p));
  llvm::Value* next = b.CreateAdd(p, b.getInt64(1));
  p->addIncoming(next, b.GetInsertBlock());
  b.CreateBr(head);
  b.SetInsertPoint(exit);
  b.CreateRetVoid();

  auto loaded = load_draft(j, std::move(d), {"tessaryn_eval", "tessaryn_eval_bulk"});
  if (!loaded) return std::unexpected(loaded.error());
  NativeCode code;
  code.eval = reinterpret_cast<EvalEntry>(loaded->addresses[0]);
  code.bulk = reinterpret_cast<BulkEntry>(loaded->addresses[1]);
  code.module = std::move(loaded->module);
  return code;
}

std::expected<NativeVectorCode, JitError> build_vector_module(std::span<const ExprId> roots,
                                                              std::span<const ExprId> inputs, const ExprPool& pool,
                                                              bool library_powers) {
  Jit& j = jit();
  if (!j.lljit) return std::unexpected(JitError(JitError::Kind::InitError, j.init_error));

  ModuleDraft d = start_draft(j);
  llvm::LLVMContext& context = *d.context;
  llvm::Type* f64 = llvm::Type::getDoubleTy(context);
  llvm::Type* ptr = f64->getPointerTo();
  llvm::IRBuilder<> b(context);
  llvm::FunctionType* type = llvm::FunctionType::get(b.getVoidTy(), {ptr, ptr}, false);
  // The entry, and with library powers its exact twin that waits for every
  // value of pow the entry only checks; the entry calls the twin when a
  // check fails (rarely: pow then differs from the correctly rounded form).
  llvm::Function* eval =
      llvm::Function::Create(type, llvm::Function::ExternalLinkage, "tessaryn_eval_vector", d.module.get());
  llvm::Function* exact =
      library_powers && d.fma
          ? llvm::Function::Create(type, llvm::Function::InternalLinkage, "tessaryn_eval_vector_exact", d.module.get())
          : nullptr;
  if (exact != nullptr) exact->addFnAttr(llvm::Attribute::NoInline);
  std::vector<llvm::Value*> checks;
  // The entry first: the twin is emitted only when the entry checks a value.
  for (llvm::Function* fn : {eval, exact}) {
    if (fn == nullptr) continue;
    if (fn == exact && checks.empty()) {
      exact->eraseFromParent();
      break;
    }
    // The inputs are read before the first value is stored, and the two
    // arrays never overlap.
    fn->addParamAttr(0, llvm::Attribute::NoAlias);
    fn->addParamAttr(1, llvm::Attribute::NoAlias);
    b.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", fn));
    InputMode mode{fn->getArg(0), d.fma, library_powers};
    if (fn == eval && exact != nullptr) mode.checks = &checks;
    ValueMap values;
    load_inputs(b, inputs, mode, values);
    // Every value first, then the stores: a store never sits between the
    // computations of two roots.
    std::vector<llvm::Value*> outs;
    outs.reserve(roots.size());
    for (ExprId root : roots) {
      auto value = emit_node(b, root, inputs, pool, d.hosts, mode, values);
      if (!value) return std::unexpected(value.error());
      outs.push_back(*value);
    }
    if (mode.checks != nullptr && !checks.empty()) {
      llvm::Value* all = checks.front();
      for (std::size_t k = 1; k < checks.size(); ++k) all = b.CreateAnd(all, checks[k]);
      llvm::BasicBlock* store = llvm::BasicBlock::Create(context, "store", fn);
      llvm::BasicBlock* redo = llvm::BasicBlock::Create(context, "exact", fn);
      llvm::MDBuilder weights(context);
      b.CreateCondBr(all, store, redo, weights.createBranchWeights(1000, 1));
      b.SetInsertPoint(redo);
      b.CreateCall(exact, {fn->getArg(0), fn->getArg(1)});
      b.CreateRetVoid();
      b.SetInsertPoint(store);
    }
    for (std::size_t i = 0; i < outs.size(); ++i) {
      b.CreateStore(outs[i], b.CreateInBoundsGEP(f64, fn->getArg(1), b.getInt64(static_cast<int64_t>(i))));
    }
    b.CreateRetVoid();
  }

  auto loaded = load_draft(j, std::move(d), {"tessaryn_eval_vector"});
  if (!loaded) return std::unexpected(loaded.error());
  NativeVectorCode code;
  code.eval = reinterpret_cast<VectorEntry>(loaded->addresses[0]);
  code.module = std::move(loaded->module);
  return code;
}

}  // namespace tessaryn::jit

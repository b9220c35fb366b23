#include "ode/integrate_rk.h"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numeric.h"

namespace tessaryn::numeric {

std::string_view NumericOdeError::code() const noexcept { return error_catalog::code_of(kind_); }

std::string NumericOdeError::message() const {
  if (budget_) return budget_->message();
  if (kind_ == Kind::InitialConditionLength) return error_catalog::format_message(code(), {given_, expected_});
  return error_catalog::detail_message(code(), text_);
}

namespace {

std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  return fmt::format("{}", v);
}

double sign_of(double v) {
  if (std::isnan(v)) return v;
  return std::signbit(v) ? -1.0 : 1.0;
}

using Fn1 = double (*)(double);
Fn1 unary_function(std::string_view name) {
  if (name == "ln" || name == "log") return [](double x) { return std::log(x); };
  if (name == "sin") return [](double x) { return std::sin(x); };
  if (name == "cos") return [](double x) { return std::cos(x); };
  if (name == "tan") return [](double x) { return std::tan(x); };
  if (name == "exp") return [](double x) { return std::exp(x); };
  if (name == "sqrt") return [](double x) { return std::sqrt(x); };
  if (name == "sinh") return [](double x) { return std::sinh(x); };
  if (name == "cosh") return [](double x) { return std::cosh(x); };
  if (name == "tanh") return [](double x) { return std::tanh(x); };
  if (name == "asin") return [](double x) { return std::asin(x); };
  if (name == "acos") return [](double x) { return std::acos(x); };
  if (name == "atan") return [](double x) { return std::atan(x); };
  return nullptr;
}

// The tape's functions that native code calls as the same C library
// function of one argument ("ln" has no native name; sign, signum and atan2
// have other native meanings or none).
bool native_function(std::string_view name) {
  static constexpr std::string_view kNames[] = {"log",  "sin",  "cos",  "tan",  "exp",  "sqrt", "sinh",
                                                "cosh", "tanh", "asin", "acos", "atan", "abs"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// fmin and fmax (the smaller and the larger of two numbers, a NaN ignored)
// without a call of the C library's: the same value for every pair the
// integrators pass, which are never zeros of opposite signs.
inline double min_num(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : b < a ? b : a; }
inline double max_num(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : b > a ? b : a; }

bool all_finite(const double* v, std::size_t n) {
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) finite &= std::isfinite(v[i]);
  return finite;
}

std::atomic<NativeFieldCompiler> g_native_compiler{nullptr};

// The native fields of the process by pool, inputs and right-hand sides; a
// refusal is an entry without code. At most kCapacity entries, the least
// recently used dropped first (a field in use keeps its code alive).
class NativeFieldCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  struct Key {
    uint64_t pool = 0;
    std::size_t n_inputs = 0;
    std::vector<ExprId> ids;  // inputs, then right-hand sides
    bool operator==(const Key&) const = default;
  };

  std::optional<NativeField> find(const Key& k) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(k);
    if (it == map_.end()) return std::nullopt;
    recency_.splice(recency_.begin(), recency_, it->second.age);
    return it->second.field;
  }

  void put(const Key& k, NativeField field) {
    std::lock_guard lock(mutex_);
    if (auto it = map_.find(k); it != map_.end()) {
      recency_.splice(recency_.begin(), recency_, it->second.age);
      return;
    }
    if (map_.size() >= kCapacity) {
      map_.erase(recency_.back());
      recency_.pop_back();
    }
    recency_.push_front(k);
    map_.emplace(k, Entry{std::move(field), recency_.begin()});
  }

 private:
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept {
      uint64_t h = k.pool * 0x9E3779B97F4A7C15ull ^ k.n_inputs;
      for (ExprId id : k.ids) h = (h ^ id) * 0x100000001B3ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct Entry {
    NativeField field;
    std::list<Key>::iterator age;
  };
  std::mutex mutex_;
  std::list<Key> recency_;  // most recently used first
  std::unordered_map<Key, Entry, Hash> map_;
};

// Never destroyed: fields may outlive the statics of the process.
NativeFieldCache& native_cache() {
  static NativeFieldCache* cache = new NativeFieldCache();
  return *cache;
}

}  // namespace

void install_native_field_compiler(NativeFieldCompiler compiler) noexcept {
  g_native_compiler.store(compiler, std::memory_order_release);
}

NativeFieldCompiler native_field_compiler() noexcept { return g_native_compiler.load(std::memory_order_acquire); }

VectorField VectorField::build(const ode::ODE& ode, const ExprPool& pool) {
  VectorField f;
  const std::size_t n = ode.rhs.size();
  f.pool_ = &pool;
  f.inputs_.push_back(ode.time_var);
  f.inputs_.insert(f.inputs_.end(), ode.state_vars.begin(), ode.state_vars.end());
  f.rhs_ = ode.rhs;
  f.point_.assign(1 + ode.state_vars.size(), 0.0);
  bool eligible = true;
  // Register 0 is the time, 1 + i the i-th state; a later binding of one id
  // replaces an earlier one.
  f.states_ = ode.state_vars.size();
  f.regs_.assign(1 + ode.state_vars.size(), 0.0);
  std::unordered_map<ExprId, uint32_t> reg;
  reg[ode.time_var] = 0;
  for (std::size_t i = 0; i < ode.state_vars.size(); ++i) reg[ode.state_vars[i]] = static_cast<uint32_t>(1 + i);
  f.failed_.assign(n, {});
  f.outputs_.assign(n, 0);
  for (std::size_t r = 0; r < n; ++r) {
    // Post-order walk with an explicit stack; nodes of this right-hand side
    // already flattened (here or by an earlier one) reuse their register.
    const std::size_t tape_mark = f.tape_.size(), args_mark = f.args_.size(), regs_mark = f.regs_.size();
    std::vector<ExprId> added;
    bool ok = true;
    std::vector<std::pair<ExprId, bool>> stack{{ode.rhs[r], false}};
    while (!stack.empty() && ok) {
      auto [id, expanded] = stack.back();
      if (reg.count(id)) { stack.pop_back(); continue; }
      const ExprData& node = pool.node(id);
      const Kind k = node.kind();
      auto new_reg = [&](double init) {
        f.regs_.push_back(init);
        auto r2 = static_cast<uint32_t>(f.regs_.size() - 1);
        reg[id] = r2;
        added.push_back(id);
        return r2;
      };
      if (k == Kind::Integer || k == Kind::Rational || k == Kind::Float) {
        double v;
        if (k == Kind::Integer) v = mpz_get_d(node.integer().get());
        else if (k == Kind::Rational) v = mpz_get_d(node.rational().num_ptr()) / mpz_get_d(node.rational().den_ptr());
        else v = node.flt().to_double();
        // Native code takes a constant at its nearest double.
        const std::optional<double> nearest = eval_const::node_to_f64(pool, id);
        eligible = eligible && nearest && same_bits(*nearest, v);
        new_reg(v);
        stack.pop_back();
        continue;
      }
      if (k == Kind::Symbol) { ok = false; break; }  // unbound
      if (k != Kind::Add && k != Kind::Mul && k != Kind::Pow && k != Kind::Func) { ok = false; break; }
      if (k == Kind::Func) {
        const auto args = node.args();
        if (args.empty()) { ok = false; break; }
        const std::string_view name = node.name();
        const bool known = unary_function(name) != nullptr || name == "abs" || name == "sign" || name == "signum" ||
                           (name == "atan2" && args.size() == 2);
        if (!known) { ok = false; break; }
        eligible = eligible && args.size() == 1 && native_function(name);
      }
      if (!expanded) {
        stack.back().second = true;
        const auto kids = node.ids();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
          if (!reg.count(*it)) stack.push_back({*it, false});
        continue;
      }
      stack.pop_back();
      Instr ins{};
      if ((k == Kind::Add || k == Kind::Mul) && node.args().size() == 2) {
        // (0.0 + a) + b and (1.0 * a) * b are a + b and a * b for every a, b
        // except a sum of -0.0 and -0.0, which 0.0 + a turns into +0.0.
        ins.op = k == Kind::Add ? Op::Add2 : Op::Mul2;
        ins.a = reg.at(node.args()[0]);
        ins.b = reg.at(node.args()[1]);
      } else if (k == Kind::Add || k == Kind::Mul) {
        ins.op = k == Kind::Add ? Op::Add : Op::Mul;
        ins.a = static_cast<uint32_t>(f.args_.size());
        ins.b = static_cast<uint32_t>(node.args().size());
        for (ExprId c : node.args()) f.args_.push_back(reg.at(c));
      } else if (k == Kind::Pow) {
        ins.op = Op::Pow;
        ins.a = reg.at(node.base());
        ins.b = reg.at(node.exp());
      } else {
        const std::string_view name = node.name();
        ins.a = reg.at(node.args()[0]);
        if (name == "atan2") {
          ins.op = Op::Atan2;
          ins.b = reg.at(node.args()[1]);
        } else if (name == "abs") {
          ins.op = Op::Abs;
        } else if (name == "sign" || name == "signum") {
          ins.op = Op::Sign;
        } else {
          ins.op = Op::Call1;
          ins.fn = unary_function(name);
        }
      }
      ins.dst = new_reg(0.0);
      f.tape_.push_back(ins);
    }
    if (!ok) {
      // Roll this right-hand side back so later ones never read its partial work.
      for (ExprId id : added) reg.erase(id);
      f.tape_.resize(tape_mark);
      f.args_.resize(args_mark);
      f.regs_.resize(regs_mark);
      std::string text = to_plain_string(pool, ode.rhs[r]);
      f.failed_[r] = std::move(text);
      if (f.failed_[r].empty()) f.failed_[r] = " ";
      f.any_failed_ = true;
    } else {
      f.outputs_[r] = reg.at(ode.rhs[r]);
    }
  }
  f.native_eligible_ = eligible && !f.any_failed_;
  return f;
}

bool VectorField::use_native(bool compile) {
  if (native() || !native_eligible_) return native();
  NativeFieldCache::Key key{pool_->uid(), inputs_.size(), inputs_};
  key.ids.insert(key.ids.end(), rhs_.begin(), rhs_.end());
  if (std::optional<NativeField> cached = native_cache().find(key)) {
    native_ = std::move(*cached);
    return native();
  }
  if (!compile || compile_asked_) return false;
  compile_asked_ = true;
  const NativeFieldCompiler compiler = native_field_compiler();
  if (compiler == nullptr) return false;
  std::optional<NativeField> built = compiler(rhs_, inputs_, *pool_);
  NativeField field = built ? std::move(*built) : NativeField{};
  native_cache().put(key, field);
  native_ = std::move(field);
  return native();
}

bool VectorField::run_tape(const double* point, double* dy) {
  const std::size_t n = outputs_.size();
  double* R = regs_.data();
  R[0] = point[0];
  // States listed twice: the last position's value wins, as in a binding map.
  for (std::size_t i = 0; i < states_; ++i) R[1 + i] = point[1 + i];
  for (const Instr& ins : tape_) {
    double v;
    switch (ins.op) {
      case Op::Add: {
        v = 0.0;
        const uint32_t* p = args_.data() + ins.a;
        for (uint32_t j = 0; j < ins.b; ++j) v += R[p[j]];
        break;
      }
      case Op::Mul: {
        v = 1.0;
        const uint32_t* p = args_.data() + ins.a;
        for (uint32_t j = 0; j < ins.b; ++j) v *= R[p[j]];
        break;
      }
      case Op::Add2: v = (0.0 + R[ins.a]) + R[ins.b]; break;
      case Op::Mul2: v = R[ins.a] * R[ins.b]; break;
      case Op::Pow: v = std::pow(R[ins.a], R[ins.b]); break;
      case Op::Call1: v = ins.fn(R[ins.a]); break;
      case Op::Atan2: v = std::atan2(R[ins.a], R[ins.b]); break;
      case Op::Abs: v = std::fabs(R[ins.a]); break;
      case Op::Sign: v = sign_of(R[ins.a]); break;
      default: v = 0.0;
    }
    R[ins.dst] = v;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (failed_[i].empty()) dy[i] = R[outputs_[i]];
  }
  return !any_failed_;
}

NumericOdeError VectorField::failure(double t, const double* dy) const {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!failed_[i].empty())
      return NumericOdeError::make(NumericOdeError::Kind::UnknownSymbol, failed_[i] == " " ? "" : failed_[i]);
    if (!std::isfinite(dy[i]))
      return NumericOdeError::make(NumericOdeError::Kind::NonFiniteValue,
                                   fmt::format("f({}) = {}", shortest(t), shortest(dy[i])));
  }
  panic("VectorField::failure: no right-hand side failed");
}

std::optional<NumericOdeError> VectorField::eval_point(const double* point, double* dy) {
  if (run(point, dy) && all_finite(dy, outputs_.size())) [[likely]]
    return std::nullopt;
  return failure(point[0], dy);
}

std::optional<NumericOdeError> VectorField::eval(double t, const double* y, double* dy) {
  point_[0] = t;
  std::copy_n(y, states_, point_.begin() + 1);
  return eval_point(point_.data(), dy);
}

namespace {

using K = NumericOdeError::Kind;

std::optional<NumericOdeError> entry_checks(const ode::ODE& ode, std::span<const double> y0, double t0, double t1) {
  if (ode.order() == 0) return NumericOdeError::make(K::NoStateVariables);
  if (y0.size() != ode.order()) return NumericOdeError::ic_length(y0.size(), ode.order());
  if (!(t0 < t1)) return NumericOdeError::make(K::InvalidInterval);
  return std::nullopt;
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Room for `points` points (at most 64 MiB of them, whole blocks of 1024 as
// TrajectoryWriter takes them) where the budget admits their bytes, so that
// a trajectory of that length is written without copies; beyond it the
// trajectory grows as it goes (and the writer refuses what is too much).
void reserve_points(OdeTrajectory& tr, double points) {
  const double point_bytes = static_cast<double>(tr.dim + 1) * sizeof(double);
  points = std::fmin(std::ceil(points / 1024) * 1024, 0x1p26 / point_bytes);
  if (!(points > 1.0)) return;
  if (!budget::check_alloc_bytes(static_cast<uint64_t>(points * point_bytes))) return;
  tr.t.reserve(static_cast<std::size_t>(points));
  tr.y.reserve(static_cast<std::size_t>(points) * tr.dim);
}

// Appends the accepted points to a trajectory. Its times, and the states of
// a few values, are sized a block of 1024 points ahead and written in place,
// without a check of their room per value; finish() cuts them to the points
// written. Longer states are appended as they come, which spares writing
// zeros ahead of them. The bytes of each block, the first too, are admitted
// before it is taken (a refused reservation took no room, so its refusal is
// met again here, where the points are written); each block after the first
// also polls the budget.
class TrajectoryWriter {
 public:
  explicit TrajectoryWriter(OdeTrajectory& tr) : tr_(tr), count_(tr.t.size()) {}

  [[gnu::always_inline]] std::optional<NumericOdeError> push(double t, const double* y) {
    if (count_ == tr_.t.size()) [[unlikely]] {
      if (auto e = next_block()) return e;
    }
    const std::size_t dim = tr_.dim;
    tr_.t.data()[count_] = t;
    if (dim <= kSizedDim) {
      double* out = tr_.y.data() + count_ * dim;
      for (std::size_t i = 0; i < dim; ++i) out[i] = y[i];
    } else {
      tr_.y.insert(tr_.y.end(), y, y + dim);
    }
    ++count_;
    return std::nullopt;
  }

  // Room, at a poll of a run that has taken `accepted` steps from t_start to
  // t and will fill its room within the next block, for the points it will
  // take at that pace (and an eighth more), so that a trajectory longer than
  // the first guess is copied once or twice instead of at every doubling of
  // its arrays. The pace is taken only then, late enough to have left the
  // first small steps behind. A new room is at least half as large again as
  // the old one, so that a pace that keeps rising costs no more copies than
  // doubling would.
  void reserve_at_pace(uint64_t accepted, uint64_t max_steps, double t_start, double t, double t_end) {
    if (count_ + 1024 < tr_.t.capacity()) return;
    const double covered = t - t_start;
    if (!(covered > 0.0) || accepted == 0) return;
    const double ahead = static_cast<double>(accepted) * ((t_end - t) / covered);
    const double room = static_cast<double>(tr_.t.capacity());
    const double most = static_cast<double>(max_steps) + 1.0;
    const double points = std::fmin(most, static_cast<double>(count_) + ahead * 1.125 + 1024);
    if (!(points > room)) return;
    reserve_points(tr_, std::fmin(most, std::fmax(points, room * 1.5)));
  }

  void finish() {
    tr_.t.resize(count_);
    tr_.y.resize(count_ * tr_.dim);
  }

 private:
  // The most values of a state written in place (copied one by one, cheaper
  // than a call of memmove).
  static constexpr std::size_t kSizedDim = 8;

  [[gnu::noinline]] std::optional<NumericOdeError> next_block() {
    if (count_ % 1024 == 0) {
      if (auto c = budget::check_charging(1024); !c) return NumericOdeError::budget(c.error());
    }
    const std::size_t points = (count_ / 1024 + 1) * 1024;
    const uint64_t bytes = static_cast<uint64_t>(points) * (tr_.dim + 1) * sizeof(double);
    if (auto c = budget::check_alloc_bytes(bytes); !c) return NumericOdeError::budget(c.error());
    tr_.t.resize(points);
    if (tr_.dim <= kSizedDim) tr_.y.resize(points * tr_.dim);
    return std::nullopt;
  }

  OdeTrajectory& tr_;
  std::size_t count_;
};

// Whether a run that has done `done` steps (or attempts) from t_start to t
// has so many more ahead, at its pace so far, that native code pays for its
// compilation (a few milliseconds: some thousands of steps on the tape).
bool worth_compiling(uint64_t done, double t_start, double t, double t_end) {
  constexpr double kStepsAhead = 8192;
  const double covered = t - t_start;
  if (!(covered > 0.0)) return true;
  return static_cast<double>(done) * (t_end - t) >= kStepsAhead * covered;
}

// A state with the time in front of it, as the field reads it: point[0] is
// the time, state() the n values after it.
struct Point {
  std::vector<double> v;
  explicit Point(std::size_t n) : v(n + 1, 0.0) {}
  double* state() noexcept { return v.data() + 1; }
  const double* data() const noexcept { return v.data(); }
};

}  // namespace

std::expected<OdeTrajectory, NumericOdeError> rk4(const ode::ODE& ode, std::span<const double> y0,
                                                  const Rk4Options& o, const ExprPool& pool, double t_start,
                                                  double t_end) {
  if (auto e = entry_checks(ode, y0, t_start, t_end)) return std::unexpected(*e);
  if (!positive_finite(o.h)) return std::unexpected(NumericOdeError::make(K::InvalidStepOptions, "h must be positive and finite"));
  const std::size_t n = ode.order();
  OdeTrajectory tr;
  tr.dim = n;
  reserve_points(tr, std::fmin(static_cast<double>(o.max_steps), std::ceil((t_end - t_start) / o.h)) + 1.0);
  Point yp(n), tp(n);
  double* y = yp.state();
  double* tmp = tp.state();
  std::copy(y0.begin(), y0.end(), y);
  tr.t.push_back(t_start);
  tr.y.insert(tr.y.end(), y0.begin(), y0.end());
  if (o.max_steps == 0) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
  VectorField f = VectorField::build(ode, pool);
  f.use_native(false);
  std::vector<double> k(4 * n);
  double *k1 = k.data(), *k2 = k1 + n, *k3 = k2 + n, *k4 = k3 + n;
  TrajectoryWriter written(tr);
  double t = t_start;
  uint64_t steps = 0;
#define TS_EVAL(point, out)                                            \
  if (!f.run((point).data(), (out)) || !all_finite((out), n)) [[unlikely]] \
    return std::unexpected(f.failure((point).v[0], (out)));
  for (;;) {
    const double step = min_num(o.h, t_end - t);
    const double half = step * 0.5;
    yp.v[0] = t;
    TS_EVAL(yp, k1);
    tp.v[0] = t + half;
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + half * k1[i];
    TS_EVAL(tp, k2);
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + half * k2[i];
    TS_EVAL(tp, k3);
    const double t_new = t + step;
    tp.v[0] = t_new;
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + step * k3[i];
    TS_EVAL(tp, k4);
    for (std::size_t i = 0; i < n; ++i) y[i] += (step / 6.0) * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    t = t_new;
    ++steps;
    if (auto e = written.push(t, y)) return std::unexpected(*e);
    if (t >= t_end) {
      written.finish();
      return tr;
    }
    if (steps >= o.max_steps) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
    if ((steps & 1023u) == 0 && !f.native() && worth_compiling(steps, t_start, t, t_end)) f.use_native(true);
  }
}
#undef TS_EVAL

namespace {

constexpr double a21 = 0.2;
constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561, a54 = -212.0 / 729;
constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247, a64 = 49.0 / 176,
                 a65 = -5103.0 / 18656;
constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784, b6 = 11.0 / 84;
constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920, e5 = -17253.0 / 339200,
                 e6 = 22.0 / 525, e7 = -1.0 / 40;

// The time of Dormand–Prince stage j (0 .. 6) of step hh from t.
double dp_stage_time(double t, double hh, std::size_t j) {
  switch (j) {
    case 0: return t;
    case 1: return t + hh / 5.0;
    case 2: return t + (hh * 3) / 10;
    case 3: return t + (hh * 4) / 5;
    case 4: return t + (hh * 8) / 9;
    default: return t + hh;
  }
}

// One Dormand–Prince attempt of step hh from (t, y): the seven stages into
// k (blocks of n), the fifth-order state into yn and the sum of the squared
// scaled errors into sum. y, yn and tmp are states with the time in front of
// them (y[-1] ...); no two arrays overlap, which lets the compiler keep the
// loops as tight as over separate local arrays.
//
// The stages are not tested for values that are not finite one by one: a
// value of k1 .. k5 that is not finite makes the same component of the sixth
// stage's input not finite, one of k1, k3 .. k7 the error of its component
// and so the sum (every coefficient involved is a finite non-zero number,
// hh is positive and finite). So only when that input or the sum is not
// finite are the stages searched, in order, for the first such value; the
// evaluations after it are pure and change nothing. The error of the first
// stage that failed, or nothing.
[[gnu::always_inline]] inline std::optional<NumericOdeError> dp_attempt(
    VectorField& f, double t, double hh, double* __restrict y, double* __restrict yn, double* __restrict tmp,
    double* __restrict k, std::size_t n, double rtol, double atol, double& sum) {
  double* k1 = k;
  double* k2 = k1 + n;
  double* k3 = k2 + n;
  double* k4 = k3 + n;
  double* k5 = k4 + n;
  double* k6 = k5 + n;
  double* k7 = k6 + n;
  // A right-hand side that was not flattened fails the first stage.
  y[-1] = t;
  if (!f.run(y - 1, k1)) return f.failure(t, k1);
  tmp[-1] = dp_stage_time(t, hh, 1);
  for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + (hh * a21) * k1[i];
  f.run(tmp - 1, k2);
  tmp[-1] = dp_stage_time(t, hh, 2);
  for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + hh * (a31 * k1[i] + a32 * k2[i]);
  f.run(tmp - 1, k3);
  tmp[-1] = dp_stage_time(t, hh, 3);
  for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + hh * (a41 * k1[i] + a42 * k2[i] + a43 * k3[i]);
  f.run(tmp - 1, k4);
  tmp[-1] = dp_stage_time(t, hh, 4);
  for (std::size_t i = 0; i < n; ++i)
    tmp[i] = y[i] + hh * (a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i]);
  f.run(tmp - 1, k5);
  tmp[-1] = dp_stage_time(t, hh, 5);
  bool sixth_finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    tmp[i] = y[i] + hh * (a61 * k1[i] + a62 * k2[i] + a63 * k3[i] + a64 * k4[i] + a65 * k5[i]);
    sixth_finite &= std::isfinite(tmp[i]);
  }
  f.run(tmp - 1, k6);
  yn[-1] = dp_stage_time(t, hh, 6);
  for (std::size_t i = 0; i < n; ++i)
    yn[i] = y[i] + hh * (b1 * k1[i] + b3 * k3[i] + b4 * k4[i] + b5 * k5[i] + b6 * k6[i]);
  f.run(yn - 1, k7);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double err = hh * (e1 * k1[i] + e3 * k3[i] + e4 * k4[i] + e5 * k5[i] + e6 * k6[i] + e7 * k7[i]);
    const double sc = atol + rtol * max_num(std::fabs(y[i]), std::fabs(yn[i]));
    // A zero scale counts 0/0 as no error and anything else as infinite.
    double q = err / sc;
    if (!(sc > 0.0)) q = err == 0.0 ? 0.0 : INFINITY;
    s += q * q;
  }
  sum = s;
  if (!sixth_finite || !std::isfinite(s)) [[unlikely]] {
    for (std::size_t j = 0; j < 7; ++j) {
      if (!all_finite(k + j * n, n)) return f.failure(dp_stage_time(t, hh, j), k + j * n);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<OdeTrajectory, NumericOdeError> rk45(const ode::ODE& ode, std::span<const double> y0,
                                                   const Rk45Options& o, const ExprPool& pool, double t_start,
                                                   double t_end) {
  if (auto e = entry_checks(ode, y0, t_start, t_end)) return std::unexpected(*e);
  if (!positive_finite(o.h_init) || !positive_finite(o.h_min) || !positive_finite(o.h_max))
    return std::unexpected(NumericOdeError::make(K::InvalidStepOptions, "h_init, h_min and h_max must be positive and finite"));
  if (o.h_min > o.h_max)
    return std::unexpected(NumericOdeError::make(K::InvalidStepOptions, "h_min must not exceed h_max"));
  if (!(std::isfinite(o.rtol) && o.rtol >= 0.0) || !(std::isfinite(o.atol) && o.atol >= 0.0))
    return std::unexpected(NumericOdeError::make(K::InvalidStepOptions, "rtol and atol must be finite and non-negative"));
  const std::size_t n = ode.order();
  OdeTrajectory tr;
  tr.dim = n;
  // Every accepted step advances by at most h_max: at least that many steps,
  // and room for an eighth more.
  const double least = std::floor((t_end - t_start) / o.h_max);
  reserve_points(tr, std::fmin(static_cast<double>(o.max_steps), least + least / 8 + 1024) + 1.0);
  Point yp(n), ynp(n), tp(n);
  double* y = yp.state();
  double* yn = ynp.state();
  std::copy(y0.begin(), y0.end(), y);
  std::vector<double> k(7 * n);
  tr.t.push_back(t_start);
  tr.y.insert(tr.y.end(), y0.begin(), y0.end());
  VectorField f = VectorField::build(ode, pool);
  f.use_native(false);
  TrajectoryWriter written(tr);
  double t = t_start;
  uint64_t accepted = 0, attempts = 0;
  double h = min_num(o.h_init, t_end - t_start);
  while (t < t_end) {
    if (accepted >= o.max_steps) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
    if (h < o.h_min) return std::unexpected(NumericOdeError::make(K::StepSizeCollapsed));
    if ((++attempts & 1023u) == 0) {
      if (auto c = budget::check_charging(1024); !c) return std::unexpected(NumericOdeError::budget(c.error()));
      if (!f.native() && worth_compiling(attempts, t_start, t, t_end)) f.use_native(true);
      written.reserve_at_pace(accepted, o.max_steps, t_start, t, t_end);
    }
    const double hh = min_num(h, t_end - t);
    double sum = 0.0;
    if (auto e = dp_attempt(f, t, hh, y, yn, tp.state(), k.data(), n, o.rtol, o.atol, sum)) [[unlikely]]
      return std::unexpected(std::move(*e));
    const double E = std::sqrt(sum / static_cast<double>(n));
    double factor;
    if (sum == 0.0) factor = 10.0;
    else if (std::isnan(E)) factor = 0.1;
    else factor = min_num(10.0, max_num(0.1, 0.9 * std::pow(E, -0.2)));
    if (E <= 1.0) {  // false for NaN: a NaN estimate is a rejection
      std::swap(yp, ynp);
      y = yp.state();
      yn = ynp.state();
      t += hh;
      ++accepted;
      if (auto e = written.push(t, y)) return std::unexpected(*e);
    } else if (factor * hh < o.h_min) {
      return std::unexpected(NumericOdeError::make(K::StepSizeCollapsed));
    }
    h = min_num(o.h_max, max_num(o.h_min, factor * hh));
  }
  written.finish();
  return tr;
}

}  // namespace tessaryn::numeric

#include "ode/integrate_rk.h"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kernel/display.h"

namespace tessaryn::numeric {

std::string_view NumericOdeError::code() const noexcept {
  static constexpr std::string_view kCodes[] = {"E-ODE-020", "E-ODE-021", "E-ODE-022", "E-ODE-023",
                                                "E-ODE-024", "E-ODE-025", "E-ODE-026", "E-ODE-027"};
  auto i = static_cast<std::size_t>(kind_);
  return i < 8 ? kCodes[i] : std::string_view{};
}

std::string NumericOdeError::display() const {
  switch (kind_) {
    case Kind::NoStateVariables: return "ODE system has no state variables";
    case Kind::StepSizeCollapsed: return "adaptive step size collapsed below minimum — stiff problem or singularity?";
    case Kind::MaxStepsExceeded: return "maximum step count exceeded before reaching t_end";
    case Kind::NonFiniteValue: return "vector field produced a non-finite value: " + text_;
    case Kind::UnknownSymbol: return "unknown symbol in vector field (not t or a state var): " + text_;
    case Kind::InitialConditionLength:
      return fmt::format("initial condition vector has length {} but ODE has {} state variables", given_, expected_);
    case Kind::InvalidInterval: return "t_start must be strictly less than t_end";
    case Kind::InvalidStepOptions: return "invalid step options: " + text_;
    case Kind::Budget: return budget_ ? budget_->message() : std::string("budget exceeded");
  }
  return {};
}

std::string_view NumericOdeError::hint() const noexcept {
  switch (kind_) {
    case Kind::StepSizeCollapsed: return "try a larger rtol/atol or check for singularities in the vector field";
    case Kind::MaxStepsExceeded: return "increase max_steps or use a larger step size";
    case Kind::NonFiniteValue: return "check that the vector field is well-defined on [t_start, t_end]";
    case Kind::UnknownSymbol:
      return "all symbols in the RHS must be either the time variable or a state variable";
    case Kind::InitialConditionLength: return "supply one initial value per state variable";
    case Kind::InvalidInterval: return "set t_end > t_start for forward integration";
    case Kind::InvalidStepOptions:
      return "use finite steps with 0 < h_min <= h_max (and h > 0 for rk4) and finite tolerances rtol, atol >= 0";
    default: return {};
  }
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

}  // namespace

VectorField VectorField::build(const ode::ODE& ode, const ExprPool& pool) {
  VectorField f;
  const std::size_t n = ode.rhs.size();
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
      if (k == Kind::Integer) { new_reg(mpz_get_d(node.integer().get())); stack.pop_back(); continue; }
      if (k == Kind::Rational) {
        new_reg(mpz_get_d(node.rational().num_ptr()) / mpz_get_d(node.rational().den_ptr()));
        stack.pop_back();
        continue;
      }
      if (k == Kind::Float) { new_reg(node.flt().to_double()); stack.pop_back(); continue; }
      if (k == Kind::Symbol) { ok = false; break; }  // unbound
      if (k != Kind::Add && k != Kind::Mul && k != Kind::Pow && k != Kind::Func) { ok = false; break; }
      if (k == Kind::Func) {
        const auto args = node.args();
        if (args.empty()) { ok = false; break; }
        const std::string_view name = node.name();
        const bool known = unary_function(name) != nullptr || name == "abs" || name == "sign" || name == "signum" ||
                           (name == "atan2" && args.size() == 2);
        if (!known) { ok = false; break; }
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
      std::string text;
      display::fmt_plain(pool, ode.rhs[r], text);
      f.failed_[r] = std::move(text);
      if (f.failed_[r].empty()) f.failed_[r] = " ";
      f.any_failed_ = true;
    } else {
      f.outputs_[r] = reg.at(ode.rhs[r]);
    }
  }
  return f;
}

std::optional<NumericOdeError> VectorField::eval(double t, const double* y, double* dy) {
  double* R = regs_.data();
  R[0] = t;
  // States listed twice: the last position's value wins, as in a binding map.
  for (std::size_t i = 0; i < states_; ++i) R[1 + i] = y[i];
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
  bool all_finite = !any_failed_;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!failed_[i].empty()) continue;
    dy[i] = R[outputs_[i]];
    all_finite = all_finite && std::isfinite(dy[i]);
  }
  if (all_finite) [[likely]]
    return std::nullopt;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!failed_[i].empty())
      return NumericOdeError::make(NumericOdeError::Kind::UnknownSymbol, failed_[i] == " " ? "" : failed_[i]);
    if (!std::isfinite(dy[i]))
      return NumericOdeError::make(NumericOdeError::Kind::NonFiniteValue,
                                   fmt::format("f({}) = {}", shortest(t), shortest(dy[i])));
  }
  return std::nullopt;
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

// Appends one point, admitting the trajectory's bytes every 1024 points and
// polling the budget with them.
std::optional<NumericOdeError> push_point(OdeTrajectory& tr, double t, const std::vector<double>& y) {
  if ((tr.t.size() & 1023u) == 0 && !tr.t.empty()) {
    if (auto c = budget::check_charging(1024); !c) return NumericOdeError::budget(c.error());
    const uint64_t bytes = (tr.t.size() + 1024) * (tr.dim + 1) * sizeof(double);
    if (auto c = budget::check_alloc_bytes(bytes); !c) return NumericOdeError::budget(c.error());
  }
  tr.t.push_back(t);
  tr.y.insert(tr.y.end(), y.begin(), y.end());
  return std::nullopt;
}

}  // namespace

std::expected<OdeTrajectory, NumericOdeError> rk4(const ode::ODE& ode, std::span<const double> y0,
                                                  const Rk4Options& o, const ExprPool& pool, double t_start,
                                                  double t_end) {
  if (auto e = entry_checks(ode, y0, t_start, t_end)) return std::unexpected(*e);
  if (!positive_finite(o.h)) return std::unexpected(NumericOdeError::make(K::InvalidStepOptions, "h must be positive and finite"));
  const std::size_t n = ode.order();
  OdeTrajectory tr;
  tr.dim = n;
  std::vector<double> y(y0.begin(), y0.end());
  tr.t.push_back(t_start);
  tr.y.insert(tr.y.end(), y.begin(), y.end());
  if (o.max_steps == 0) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
  VectorField f = VectorField::build(ode, pool);
  std::vector<double> k1(n), k2(n), k3(n), k4(n), tmp(n);
  double t = t_start;
  uint64_t steps = 0;
  for (;;) {
    const double step = std::fmin(o.h, t_end - t);
    const double half = step * 0.5;
    if (auto e = f.eval(t, y.data(), k1.data())) return std::unexpected(*e);
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + half * k1[i];
    if (auto e = f.eval(t + half, tmp.data(), k2.data())) return std::unexpected(*e);
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + half * k2[i];
    if (auto e = f.eval(t + half, tmp.data(), k3.data())) return std::unexpected(*e);
    const double t_new = t + step;
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + step * k3[i];
    if (auto e = f.eval(t_new, tmp.data(), k4.data())) return std::unexpected(*e);
    for (std::size_t i = 0; i < n; ++i) y[i] += (step / 6.0) * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    t = t_new;
    ++steps;
    if (auto e = push_point(tr, t, y)) return std::unexpected(*e);
    if (t >= t_end) return tr;
    if (steps >= o.max_steps) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
  }
}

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
  std::vector<double> y(y0.begin(), y0.end()), yn(n), tmp(n);
  std::vector<double> k1(n), k2(n), k3(n), k4(n), k5(n), k6(n), k7(n);
  tr.t.push_back(t_start);
  tr.y.insert(tr.y.end(), y.begin(), y.end());
  VectorField f = VectorField::build(ode, pool);
  double t = t_start;
  uint64_t accepted = 0, attempts = 0;
  double h = std::fmin(o.h_init, t_end - t_start);
  constexpr double a21 = 0.2;
  constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
  constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
  constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561, a54 = -212.0 / 729;
  constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247, a64 = 49.0 / 176,
                   a65 = -5103.0 / 18656;
  constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784, b6 = 11.0 / 84;
  constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920, e5 = -17253.0 / 339200,
                   e6 = 22.0 / 525, e7 = -1.0 / 40;
  while (t < t_end) {
    if (accepted >= o.max_steps) return std::unexpected(NumericOdeError::make(K::MaxStepsExceeded));
    if (h < o.h_min) return std::unexpected(NumericOdeError::make(K::StepSizeCollapsed));
    if ((++attempts & 1023u) == 0) {
      if (auto c = budget::check_charging(1024); !c) return std::unexpected(NumericOdeError::budget(c.error()));
    }
    const double hh = std::fmin(h, t_end - t);
#define TS_EVAL(tt, in, out) \
  if (auto e = f.eval((tt), (in), (out))) return std::unexpected(*e);
    TS_EVAL(t, y.data(), k1.data());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + (hh * a21) * k1[i];
    TS_EVAL(t + hh / 5.0, tmp.data(), k2.data());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + hh * (a31 * k1[i] + a32 * k2[i]);
    TS_EVAL(t + (hh * 3) / 10, tmp.data(), k3.data());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + hh * (a41 * k1[i] + a42 * k2[i] + a43 * k3[i]);
    TS_EVAL(t + (hh * 4) / 5, tmp.data(), k4.data());
    for (std::size_t i = 0; i < n; ++i)
      tmp[i] = y[i] + hh * (a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i]);
    TS_EVAL(t + (hh * 8) / 9, tmp.data(), k5.data());
    for (std::size_t i = 0; i < n; ++i)
      tmp[i] = y[i] + hh * (a61 * k1[i] + a62 * k2[i] + a63 * k3[i] + a64 * k4[i] + a65 * k5[i]);
    TS_EVAL(t + hh, tmp.data(), k6.data());
    for (std::size_t i = 0; i < n; ++i)
      yn[i] = y[i] + hh * (b1 * k1[i] + b3 * k3[i] + b4 * k4[i] + b5 * k5[i] + b6 * k6[i]);
    TS_EVAL(t + hh, yn.data(), k7.data());
#undef TS_EVAL
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double err = hh * (e1 * k1[i] + e3 * k3[i] + e4 * k4[i] + e5 * k5[i] + e6 * k6[i] + e7 * k7[i]);
      const double sc = o.atol + o.rtol * std::fmax(std::fabs(y[i]), std::fabs(yn[i]));
      // A zero scale counts 0/0 as no error and anything else as infinite.
      const double q = sc > 0.0 ? err / sc : (err == 0.0 ? 0.0 : INFINITY);
      sum += q * q;
    }
    const double E = std::sqrt(sum / static_cast<double>(n));
    double factor;
    if (sum == 0.0) factor = 10.0;
    else if (std::isnan(E)) factor = 0.1;
    else factor = std::fmin(10.0, std::fmax(0.1, 0.9 * std::pow(E, -0.2)));
    if (E <= 1.0) {  // false for NaN: a NaN estimate is a rejection
      std::swap(y, yn);
      t += hh;
      ++accepted;
      if (auto e = push_point(tr, t, y)) return std::unexpected(*e);
    } else if (factor * hh < o.h_min) {
      return std::unexpected(NumericOdeError::make(K::StepSizeCollapsed));
    }
    h = std::fmin(o.h_max, std::fmax(o.h_min, factor * hh));
  }
  return tr;
}

}  // namespace tessaryn::numeric

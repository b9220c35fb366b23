// The primitive registry: construction, capability probes and look-ups.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "kernel/builtin_names.h"
#include "primitive/implementers.h"
#include "primitive/primitive.h"
#include "primitive/taylor_probe.h"

namespace tessaryn {

// ---------------------------------------------------------------------------
// Interface defaults: each answers nothing.

std::optional<ExprId> PrimitiveFunction::simplify(std::span<const ExprId>, ExprPool&) const {
  return std::nullopt;
}
std::optional<ExprId> PrimitiveFunction::diff_forward(std::span<const ExprId>, ExprId, ExprPool&) const {
  return std::nullopt;
}
std::optional<std::vector<ExprId>> PrimitiveFunction::diff_reverse(std::span<const ExprId>, ExprId,
                                                                   ExprPool&) const {
  return std::nullopt;
}
std::optional<double> PrimitiveFunction::numeric_f64(std::span<const double>) const { return std::nullopt; }
std::optional<ArbBall> PrimitiveFunction::numeric_ball(std::span<const ArbBall>) const {
  return std::nullopt;
}
std::optional<std::string_view> PrimitiveFunction::lean_theorem() const noexcept { return std::nullopt; }

namespace primitive {

std::span<const PrimitiveFunction* const> all_primitives() {
  using namespace impl;
  static const std::array<const PrimitiveFunction*, 50> table = {
      &sin_primitive(),        &cos_primitive(),        &exp_primitive(),       &log_primitive(),
      &sqrt_primitive(),       &tan_primitive(),        &sinh_primitive(),      &cosh_primitive(),
      &tanh_primitive(),       &asin_primitive(),       &acos_primitive(),      &atan_primitive(),
      &asinh_primitive(),      &acosh_primitive(),      &atanh_primitive(),     &erf_primitive(),
      &erfc_primitive(),       &elliptic_k_primitive(), &elliptic_e_primitive(), &elliptic_f_primitive(),
      &elliptic_pi_primitive(), &abs_primitive(),       &sign_primitive(),      &heaviside_primitive(),
      &diracdelta_primitive(), &floor_primitive(),      &ceil_primitive(),      &round_primitive(),
      &atan2_primitive(),      &gamma_primitive(),      &lambert_w_primitive(), &digamma_primitive(),
      &bessel_j0_primitive(),  &bessel_j1_primitive(),  &min_primitive(),       &max_primitive(),
      &conjugate_primitive(),  &re_primitive(),         &im_primitive(),        &arg_primitive(),
      &ei_primitive(),         &li_primitive(),         &si_primitive(),        &ci_primitive(),
      &shi_primitive(),        &chi_primitive(),        &fresnels_primitive(),  &fresnelc_primitive(),
      &dilog_primitive(),      &trigamma_primitive(),
  };
  return table;
}

}  // namespace primitive

// ---------------------------------------------------------------------------
// The registry

struct PrimitiveRegistry::Impl {
  struct Entry {
    const PrimitiveFunction* function;
    uint32_t mask;
  };
  // absl's hash is keyed per process, so the iteration order is not fixed;
  // every listing handed out is sorted first.
  absl::flat_hash_map<std::string_view, Entry> map;
};

PrimitiveRegistry::PrimitiveRegistry(bool probe) : impl_(std::make_unique<Impl>()) {
  for (const PrimitiveFunction* f : primitive::all_primitives()) {
    impl_->map.insert_or_assign(f->name(), Impl::Entry{f, 0});
  }
  if (probe) {
    for (auto& [name, entry] : impl_->map) entry.mask = probe_capabilities(*entry.function);
  }
}

PrimitiveRegistry::~PrimitiveRegistry() = default;

const PrimitiveRegistry& PrimitiveRegistry::global_lookup() {
  static const PrimitiveRegistry registry(true);
  return registry;
}

const PrimitiveRegistry& PrimitiveRegistry::global_unprobed() {
  static const PrimitiveRegistry registry(false);
  return registry;
}

namespace {

constexpr std::array<std::array<double, 3>, 6> kProbePoints = {{
    {1.0, 0, 0}, {1.0, 2.0, 0}, {1.0, 2.0, 3.0}, {0.5, 0, 0}, {0.5, 0.3, 0}, {0.2, 0.3, 0.4}}};
constexpr std::array<std::size_t, 6> kProbeCounts = {1, 2, 3, 1, 2, 3};

// A process-wide map from name to a yes/no answer behind a reader-writer
// lock: the probe runs with no lock held, and only the insertion takes the
// write lock (two racing threads may both probe; they store the same answer).
class ProbeCache {
 public:
  std::optional<bool> find(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(absl::string_view(name.data(), name.size()));
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void insert(std::string_view name, bool answer) {
    std::unique_lock lock(mutex_);
    map_.try_emplace(std::string(name), answer);
  }

 private:
  mutable std::shared_mutex mutex_;
  absl::flat_hash_map<std::string, bool> map_;
};

ProbeCache& ball_cache() {
  static ProbeCache cache;
  return cache;
}

ProbeCache& taylor_cache(uint32_t arity) {
  static ProbeCache caches[3];
  return caches[arity - 1];
}

}  // namespace

uint32_t PrimitiveRegistry::probe_capabilities(const PrimitiveFunction& f) {
  uint32_t mask = 0;
  for (std::size_t i = 0; i < kProbePoints.size(); ++i) {
    if (f.numeric_f64(std::span<const double>(kProbePoints[i].data(), kProbeCounts[i]))) {
      mask |= capability::kNumericF64;
      break;
    }
  }
  ExprPool pool;
  const ExprId x = pool.symbol("_probe", Domain::Real);
  const ExprId y = pool.symbol("_probe_y", Domain::Real);
  const ExprId z = pool.symbol("_probe_z", Domain::Real);
  const std::array<ExprId, 3> all = {x, y, z};
  struct Call {
    std::size_t count;
    ExprId var;
  };
  const std::array<Call, 6> calls = {{{1, x}, {2, x}, {2, y}, {3, x}, {3, y}, {3, z}}};
  for (const Call& c : calls) {
    if (f.diff_forward(std::span<const ExprId>(all.data(), c.count), c.var, pool)) {
      mask |= capability::kDiffForward;
      break;
    }
  }
  for (const Call& c : calls) {
    if (f.diff_reverse(std::span<const ExprId>(all.data(), c.count), c.var, pool)) {
      mask |= capability::kDiffReverse;
      break;
    }
  }
  for (std::size_t count = 1; count <= 3; ++count) {
    if (f.simplify(std::span<const ExprId>(all.data(), count), pool)) {
      mask |= capability::kSimplify;
      break;
    }
  }
  if (f.lean_theorem()) mask |= capability::kLeanTheorem;
  return mask;
}

bool PrimitiveRegistry::probe_taylor_support(std::string_view name, uint32_t arity) {
  if (arity < 1 || arity > 3) return false;
  ProbeCache& cache = taylor_cache(arity);
  if (auto hit = cache.find(name)) return *hit;
  ExprPool pool;
  std::vector<ExprId> symbols;
  for (uint32_t i = 0; i < arity; ++i) {
    symbols.push_back(pool.symbol("__taylor_probe_" + std::to_string(i), Domain::Real));
  }
  const ExprId call = pool.func(name, std::move(symbols));
  const bool answer = !primitive::taylor_bounds_blocker(call, pool).has_value();
  cache.insert(name, answer);
  return answer;
}

uint32_t PrimitiveRegistry::complete_capabilities(std::string_view name, uint32_t stored,
                                                  const PrimitiveFunction& f) {
  uint32_t mask = stored;
  for (uint32_t arity = 1; arity <= 3; ++arity) {
    if (probe_taylor_support(name, arity)) {
      mask |= capability::kTaylorModel;
      break;
    }
  }
  ProbeCache& cache = ball_cache();
  if (auto hit = cache.find(name)) {
    if (*hit) mask |= capability::kNumericBall;
    return mask;
  }
  bool answer = false;
  for (std::size_t i = 0; i < kProbePoints.size() && !answer; ++i) {
    std::vector<ArbBall> balls;
    for (std::size_t k = 0; k < kProbeCounts[i]; ++k) {
      balls.emplace_back(Float(128, kProbePoints[i][k]), Float(128), 128);
    }
    answer = f.numeric_ball(balls).has_value();
  }
  cache.insert(name, answer);
  if (answer) mask |= capability::kNumericBall;
  return mask;
}

const PrimitiveFunction* PrimitiveRegistry::find(std::string_view name) const {
  auto it = impl_->map.find(name);
  return it == impl_->map.end() ? nullptr : it->second.function;
}

uint32_t PrimitiveRegistry::stored_capabilities(std::string_view name) const {
  auto it = impl_->map.find(name);
  return it == impl_->map.end() ? 0 : it->second.mask;
}

std::size_t PrimitiveRegistry::size() const { return impl_->map.size(); }

namespace {

// The entry for a call of `name` with `count` arguments, after the arity gate.
const PrimitiveFunction* gated(const PrimitiveRegistry& r, std::string_view name, std::size_t count) {
  const primitive::BuiltinArity arity = primitive::builtin_arity(name);
  if (arity.known && !arity.admits(count)) return nullptr;
  return r.find(name);
}

}  // namespace

std::optional<ExprId> PrimitiveRegistry::diff_forward_by_name(std::string_view name,
                                                              std::span<const ExprId> args, ExprId var,
                                                              ExprPool& pool) const {
  const PrimitiveFunction* f = gated(*this, name, args.size());
  if (f == nullptr) return std::nullopt;
  return f->diff_forward(args, var, pool);
}

std::optional<std::vector<ExprId>> PrimitiveRegistry::diff_reverse_by_name(std::string_view name,
                                                                           std::span<const ExprId> args,
                                                                           ExprId adjoint,
                                                                           ExprPool& pool) const {
  const PrimitiveFunction* f = gated(*this, name, args.size());
  if (f == nullptr) return std::nullopt;
  return f->diff_reverse(args, adjoint, pool);
}

std::optional<ArbBall> PrimitiveRegistry::ball_by_name(std::string_view name,
                                                       std::span<const ArbBall> args) const {
  const PrimitiveFunction* f = gated(*this, name, args.size());
  if (f == nullptr) return std::nullopt;
  return f->numeric_ball(args);
}

std::optional<double> PrimitiveRegistry::numeric_f64_by_name(std::string_view name,
                                                             std::span<const double> values) const {
  const PrimitiveFunction* f = gated(*this, name, values.size());
  if (f == nullptr) return std::nullopt;
  return f->numeric_f64(values);
}

std::optional<ExprId> PrimitiveRegistry::simplify_by_name(std::string_view name, std::span<const ExprId> args,
                                                          ExprPool& pool) const {
  const PrimitiveFunction* f = gated(*this, name, args.size());
  if (f == nullptr) return std::nullopt;
  return f->simplify(args, pool);
}

uint32_t PrimitiveRegistry::capabilities_by_name(std::string_view name) const {
  auto it = impl_->map.find(name);
  if (it == impl_->map.end()) return 0;
  return complete_capabilities(name, it->second.mask, *it->second.function);
}

bool PrimitiveRegistry::is_registered(std::string_view name) const { return impl_->map.contains(name); }

std::vector<PrimitiveRow> PrimitiveRegistry::sorted_names() const {
  std::vector<PrimitiveRow> rows;
  rows.reserve(impl_->map.size());
  for (const auto& [name, entry] : impl_->map) {
    rows.push_back({std::string(name), complete_capabilities(name, entry.mask, *entry.function), entry.function});
  }
  std::sort(rows.begin(), rows.end(), [](const PrimitiveRow& a, const PrimitiveRow& b) { return a.name < b.name; });
  return rows;
}

}  // namespace tessaryn

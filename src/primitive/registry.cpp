// The primitive registry: construction, capability probes and look-ups.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <utility>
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
CheckedDerivative PrimitiveFunction::diff_forward_or_stop(std::span<const ExprId> args, ExprId var,
                                                          ExprPool& pool) const {
  // A plain answer, present or empty, becomes the value side of the expected, so this default
  // never reports a stop. An implementer that must pass on a budget stop has to override it, as
  // diff_forward has no way to express one.
  return diff_forward(args, var, pool);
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
  // Built on the first call, so no other static object's initialization order matters. The size is
  // fixed at 50: a shorter list would still compile and leave null pointers at the end, which the
  // registry's constructor would dereference. Change the number together with the list.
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

// An open-addressing table of the entries. Look-ups are on the hot path of
// every evaluator that meets a function node, so the hash reads only the
// length and three bytes of the name (the fifty names spread well over the
// slots) and each entry keeps the arity range of its reserved name.
struct PrimitiveRegistry::Impl {
  // A null function marks a free slot. The name is a view of what the function's name() returned,
  // so that text has to live as long as the entry.
  struct Entry {
    std::string_view name;
    const PrimitiveFunction* function = nullptr;
    uint32_t mask = 0;
    primitive::BuiltinArity arity;
  };
  // The power of two lets a mask replace the remainder. The table never grows, and a search for an
  // absent name ends only at a free slot, so the entries must stay fewer than the slots.
  static constexpr std::size_t kSlots = 256;  // a power of two, over 4x the entries
  std::array<Entry, kSlots> slots{};
  std::size_t count = 0;

  static std::size_t hash(std::string_view n) noexcept {
    // An empty name has no first or last byte to read.
    if (n.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(n[i])); };
    // For "sin": 3 * 131 + 115 * 31 + 110 * 7 + 105 = 4833, and 4833 & 255 = 225. Names that share
    // a slot are told apart by the full comparison in find.
    return (n.size() * 131 + b(0) * 31 + b(n.size() - 1) * 7 + b(n.size() / 2)) & (kSlots - 1);
  }
  const Entry* find(std::string_view n) const noexcept {
    // Linear probing that wraps from slot 255 to 0. Entries are replaced in place and never
    // removed, so the first free slot proves that the name is absent.
    for (std::size_t i = hash(n);; i = (i + 1) & (kSlots - 1)) {
      const Entry& e = slots[i];
      if (e.function == nullptr) return nullptr;
      if (e.name == n) return &e;
    }
  }
  // as_const selects the const overload; without it this function would call itself.
  Entry* find(std::string_view n) noexcept { return const_cast<Entry*>(std::as_const(*this).find(n)); }
  // Primitives registered with ownership (the built-in ones are static).
  std::vector<std::unique_ptr<PrimitiveFunction>> owned;
  // Inserts or replaces the entry of f's name; a replaced owned primitive
  // is destroyed.
  void insert(const PrimitiveFunction* f) {
    const std::string_view n = f->name();
    // Walks the same sequence of slots as find, which is what makes the entry reachable later.
    for (std::size_t i = hash(n);; i = (i + 1) & (kSlots - 1)) {
      Entry& e = slots[i];
      if (e.function == nullptr || e.name == n) {
        const PrimitiveFunction* old = e.function;
        if (old == nullptr) ++count;
        // The entry is overwritten before the old primitive is destroyed, because the old name
        // view may point into that object. The mask starts again at 0, so a replacement does not
        // inherit the capabilities of its predecessor.
        e = Entry{n, f, 0, primitive::builtin_arity(n)};
        // Inserting the same object again must not destroy it. A replaced built-in is not in
        // `owned`, so nothing is erased for it.
        if (old != nullptr && old != f) {
          std::erase_if(owned, [&](const std::unique_ptr<PrimitiveFunction>& p) { return p.get() == old; });
        }
        return;
      }
    }
  }
};

PrimitiveRegistry::PrimitiveRegistry(bool probe) : impl_(std::make_unique<Impl>()) {
  for (const PrimitiveFunction* f : primitive::all_primitives()) impl_->insert(f);
  if (probe) {
    // Probing calls the derivative slots, which may need the argument differentiator, so a probing
    // registry has to be built after that has been installed.
    for (Impl::Entry& e : impl_->slots) {
      if (e.function != nullptr) e.mask = probe_capabilities(*e.function);
    }
  }
}

// The destructor and the moves are defined here because unique_ptr needs the complete Impl to
// delete it. A moved-from registry holds no Impl and may only be destroyed or assigned to.
PrimitiveRegistry::~PrimitiveRegistry() = default;
PrimitiveRegistry::PrimitiveRegistry(PrimitiveRegistry&&) noexcept = default;
PrimitiveRegistry& PrimitiveRegistry::operator=(PrimitiveRegistry&&) noexcept = default;

PrimitiveRegistry PrimitiveRegistry::with_capabilities() { return PrimitiveRegistry(true); }

void PrimitiveRegistry::register_primitive(std::unique_ptr<PrimitiveFunction> f) {
  // A null pointer is ignored and leaves the registry unchanged.
  if (!f) return;
  const PrimitiveFunction* raw = f.get();
  // Ownership is taken before the table sees the pointer, so a failing push_back cannot leave an
  // entry pointing at a destroyed object. The new entry is not probed here, even in a registry
  // built with probing.
  impl_->owned.push_back(std::move(f));
  impl_->insert(raw);
}

const PrimitiveRegistry& PrimitiveRegistry::global_lookup() {
  static const PrimitiveRegistry registry(true);
  return registry;
}

const PrimitiveRegistry& PrimitiveRegistry::global_unprobed() {
  static const PrimitiveRegistry registry(false);
  return registry;
}

namespace {

// Two points for each arity, so that a function with no value at the first may still answer at the
// second. The trailing zeros are padding and are not passed on.
constexpr std::array<std::array<double, 3>, 6> kProbePoints = {{
    {1.0, 0, 0}, {1.0, 2.0, 0}, {1.0, 2.0, 3.0}, {0.5, 0, 0}, {0.5, 0.3, 0}, {0.2, 0.3, 0.4}}};
// How many leading values of the matching row in kProbePoints form the argument list; the two
// arrays must stay in step.
constexpr std::array<std::size_t, 6> kProbeCounts = {1, 2, 3, 1, 2, 3};

// A process-wide map from name to a yes/no answer behind a reader-writer
// lock: the probe runs with no lock held, and only the insertion takes the
// write lock (two racing threads may both probe; they store the same answer).
class ProbeCache {
 public:
  std::optional<bool> find(std::string_view name) const {
    std::shared_lock lock(mutex_);
    // Looking up by string_view avoids building a std::string for each query.
    auto it = map_.find(absl::string_view(name.data(), name.size()));
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void insert(std::string_view name, bool answer) {
    std::unique_lock lock(mutex_);
    // try_emplace keeps the answer already stored if another thread got here first.
    map_.try_emplace(std::string(name), answer);
  }

 private:
  mutable std::shared_mutex mutex_;
  absl::flat_hash_map<std::string, bool> map_;
};

// Shared by all registries and keyed by name alone, so the first implementer probed under a name
// settles the answer for the process.
ProbeCache& ball_cache() {
  static ProbeCache cache;
  return cache;
}

// One cache per arity, since a name may be supported with one argument count and not with another.
// The arity must be 1 to 3, which the caller checks before indexing.
ProbeCache& taylor_cache(uint32_t arity) {
  static ProbeCache caches[3];
  return caches[arity - 1];
}

}  // namespace

// Tries each operation on a few argument lists and sets its bit at the first answer. Only the
// presence of an answer counts, not its value: a NaN or a zero derivative is an answer too.
uint32_t PrimitiveRegistry::probe_capabilities(const PrimitiveFunction& f) {
  uint32_t mask = 0;
  for (std::size_t i = 0; i < kProbePoints.size(); ++i) {
    if (f.numeric_f64(std::span<const double>(kProbePoints[i].data(), kProbeCounts[i]))) {
      mask |= Capability::kNumericF64;
      break;
    }
  }
  // A private pool keeps the probe symbols and the expressions built from them out of any caller's
  // pool.
  ExprPool pool;
  const ExprId x = pool.symbol("_probe", Domain::Real);
  const ExprId y = pool.symbol("_probe_y", Domain::Real);
  const ExprId z = pool.symbol("_probe_z", Domain::Real);
  const std::array<ExprId, 3> all = {x, y, z};
  struct Call {
    std::size_t count;
    ExprId var;
  };
  // Covers every variable at each arity. A function of several arguments is first called with a
  // single one, so its derivative slots must check the count, as atan2 does, before reading by
  // position.
  const std::array<Call, 6> calls = {{{1, x}, {2, x}, {2, y}, {3, x}, {3, y}, {3, z}}};
  for (const Call& c : calls) {
    if (f.diff_forward(std::span<const ExprId>(all.data(), c.count), c.var, pool)) {
      mask |= Capability::kDiffForward;
      break;
    }
  }
  for (const Call& c : calls) {
    // The variable serves as the adjoint here; any id of this pool would do.
    if (f.diff_reverse(std::span<const ExprId>(all.data(), c.count), c.var, pool)) {
      mask |= Capability::kDiffReverse;
      break;
    }
  }
  for (std::size_t count = 1; count <= 3; ++count) {
    // Only a rule that fires on plain symbols sets this bit. The simplify of dilog folds nothing
    // but integer zero, so it does not count here.
    if (f.simplify(std::span<const ExprId>(all.data(), count), pool)) {
      mask |= Capability::kSimplify;
      break;
    }
  }
  if (f.lean_theorem()) mask |= Capability::kLeanTheorem;
  return mask;
}

bool PrimitiveRegistry::probe_taylor_support(std::string_view name, uint32_t arity) {
  // This also guards the index into the cache array below.
  if (arity < 1 || arity > 3) return false;
  ProbeCache& cache = taylor_cache(arity);
  if (auto hit = cache.find(name)) return *hit;
  ExprPool pool;
  std::vector<ExprId> symbols;
  for (uint32_t i = 0; i < arity; ++i) {
    // The names must differ, or interning could turn the call into f(x, x) instead of a function
    // of independent arguments.
    symbols.push_back(pool.symbol("__taylor_probe_" + std::to_string(i), Domain::Real));
  }
  const ExprId call = pool.func(name, std::move(symbols));
  // Support means that nothing blocks the bounds of this call.
  const bool answer = !primitive::taylor_bounds_blocker(call, pool).has_value();
  cache.insert(name, answer);
  return answer;
}

// The two bits added here are not probed by the constructor; the cost falls on the first request
// for a completed mask of each name.
uint32_t PrimitiveRegistry::complete_capabilities(std::string_view name, uint32_t stored,
                                                  const PrimitiveFunction& f) {
  uint32_t mask = stored;
  for (uint32_t arity = 1; arity <= 3; ++arity) {
    if (probe_taylor_support(name, arity)) {
      mask |= Capability::kTaylorModel;
      break;
    }
  }
  ProbeCache& cache = ball_cache();
  if (auto hit = cache.find(name)) {
    if (*hit) mask |= Capability::kNumericBall;
    return mask;
  }
  bool answer = false;
  // Stops at the first point with a ball value; failure at all six is remembered as a no.
  for (std::size_t i = 0; i < kProbePoints.size() && !answer; ++i) {
    std::vector<ArbBall> balls;
    for (std::size_t k = 0; k < kProbeCounts[i]; ++k) {
      balls.emplace_back(Float(128, kProbePoints[i][k]), Float(128), 128);
    }
    answer = f.numeric_ball(balls).has_value();
  }
  cache.insert(name, answer);
  if (answer) mask |= Capability::kNumericBall;
  return mask;
}

// The pointer is borrowed: for an owned primitive it ends when the name is registered again or the
// registry is destroyed.
const PrimitiveFunction* PrimitiveRegistry::find(std::string_view name) const {
  const Impl::Entry* e = impl_->find(name);
  return e == nullptr ? nullptr : e->function;
}

uint32_t PrimitiveRegistry::stored_capabilities(std::string_view name) const {
  const Impl::Entry* e = impl_->find(name);
  // A 0 can also mean a registered name in a registry built without probing.
  return e == nullptr ? 0 : e->mask;
}

std::size_t PrimitiveRegistry::size() const { return impl_->count; }

namespace {

// The entry for a call with `count` arguments: nothing when the name is not
// registered or its reserved arity range excludes the count (every
// registered name is reserved, so the arity check is the entry's own).
template <typename Entry>
const PrimitiveFunction* gated(const Entry* e, std::size_t count) {
  if (e == nullptr) return nullptr;
  // With an unknown arity any count passes, and checking it is left to the implementer.
  if (e->arity.known && !e->arity.admits(count)) return nullptr;
  return e->function;
}

}  // namespace

CheckedDerivative PrimitiveRegistry::diff_forward_by_name_or_stop(std::string_view name, std::span<const ExprId> args,
                                                                  ExprId var, ExprPool& pool) const {
  const PrimitiveFunction* f = gated(impl_->find(name), args.size());
  // This is an expected holding an empty optional, so an unknown name reads as "no derivative" and
  // not as a budget refusal.
  if (f == nullptr) return std::nullopt;
  return f->diff_forward_or_stop(args, var, pool);
}

std::optional<ExprId> PrimitiveRegistry::diff_forward_by_name(std::string_view name,
                                                              std::span<const ExprId> args, ExprId var,
                                                              ExprPool& pool) const {
  CheckedDerivative d = diff_forward_by_name_or_stop(name, args, var, pool);
  // A stop and a missing derivative both become nothing here; callers that must tell them apart
  // use the checked form.
  return d ? *d : std::nullopt;
}

std::optional<std::vector<ExprId>> PrimitiveRegistry::diff_reverse_by_name(std::string_view name,
                                                                           std::span<const ExprId> args,
                                                                           ExprId adjoint,
                                                                           ExprPool& pool) const {
  const PrimitiveFunction* f = gated(impl_->find(name), args.size());
  if (f == nullptr) return std::nullopt;
  return f->diff_reverse(args, adjoint, pool);
}

std::optional<ArbBall> PrimitiveRegistry::ball_by_name(std::string_view name,
                                                       std::span<const ArbBall> args) const {
  const PrimitiveFunction* f = gated(impl_->find(name), args.size());
  if (f == nullptr) return std::nullopt;
  return f->numeric_ball(args);
}

std::optional<double> PrimitiveRegistry::numeric_f64(std::string_view name,
                                                             std::span<const double> values) const {
  const PrimitiveFunction* f = gated(impl_->find(name), values.size());
  if (f == nullptr) return std::nullopt;
  return f->numeric_f64(values);
}

std::optional<ExprId> PrimitiveRegistry::simplify_by_name(std::string_view name, std::span<const ExprId> args,
                                                          ExprPool& pool) const {
  const PrimitiveFunction* f = gated(impl_->find(name), args.size());
  if (f == nullptr) return std::nullopt;
  return f->simplify(args, pool);
}

uint32_t PrimitiveRegistry::capabilities_by_name(std::string_view name) const {
  const Impl::Entry* e = impl_->find(name);
  if (e == nullptr) return 0;
  // No argument count is involved, so the arity gate does not apply. The first call for a name may
  // run the Taylor and ball probes.
  return complete_capabilities(name, e->mask, *e->function);
}

bool PrimitiveRegistry::is_registered(std::string_view name) const { return impl_->find(name) != nullptr; }

std::vector<PrimitiveRow> PrimitiveRegistry::sorted_names() const {
  std::vector<PrimitiveRow> rows;
  rows.reserve(impl_->count);
  for (const Impl::Entry& e : impl_->slots) {
    if (e.function == nullptr) continue;
    // The name is copied into the row, while the function pointer stays borrowed from the
    // registry.
    rows.push_back({std::string(e.name), complete_capabilities(e.name, e.mask, *e.function), e.function});
  }
  // The slots come in hash order. Names are unique in the table, so there are no ties and the
  // result is the same on every run.
  std::sort(rows.begin(), rows.end(), [](const PrimitiveRow& a, const PrimitiveRow& b) { return a.name < b.name; });
  return rows;
}

}  // namespace tessaryn

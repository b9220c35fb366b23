// The arithmetic identity rules, the square-root rules and the hook through
// which each built-in function simplifies its own applications.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <string>

#include "kernel/builtin_names.h"
#include "primitive/primitive.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {

// A rule given by its name, mask and a rewrite function returning the
// replacement (a step without side conditions is logged for it).
using Rewrite = std::optional<ExprId> (*)(ExprId, ExprPool&);

class PlainRule final : public SimplifyRule {
 public:
  constexpr PlainRule(std::string_view name, uint16_t mask, Rewrite rewrite)
      : name_(name), mask_(mask), rewrite_(rewrite) {}
  std::string_view name() const noexcept override { return name_; }
  uint16_t kind_mask() const noexcept override { return mask_; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    std::optional<ExprId> r = rewrite_(node, pool);
    if (!r || *r == node) return std::nullopt;
    return one_step(name_, node, *r);
  }

 private:
  std::string_view name_;
  uint16_t mask_;
  Rewrite rewrite_;
};

std::optional<ExprId> rewrite_mul_zero(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  if (n.kind() != Kind::Mul) return std::nullopt;
  bool zero = false;
  for (ExprId a : n.args()) {
    if (is_integer_value(pool, a, 0)) zero = true;
  }
  if (!zero) return std::nullopt;
  for (ExprId a : n.args()) {
    if (is_pole_power(pool, a)) return std::nullopt;
  }
  if (pool.mentions_nonfinite(node)) return std::nullopt;
  return pool.integer_i32(0);
}

// Drops every operand equal to the Integer `unit` from a sum or product.
std::optional<ExprId> drop_units(ExprId node, ExprPool& pool, Kind kind, long unit) {
  const ExprData& n = pool.node(node);
  if (n.kind() != kind || n.args().empty()) return std::nullopt;
  bool found = false;
  for (ExprId a : n.args()) {
    if (is_integer_value(pool, a, unit)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  absl::InlinedVector<ExprId, 8> kept;
  for (ExprId a : n.args()) {
    if (!is_integer_value(pool, a, unit)) kept.push_back(a);
  }
  if (kept.empty()) return pool.integer_i32(static_cast<int32_t>(unit));
  if (kept.size() == 1) return kept[0];
  const std::span<const ExprId> ids(kept.data(), kept.size());
  return kind == Kind::Add ? pool.add(ids) : pool.mul(ids);
}

std::optional<ExprId> rewrite_add_zero(ExprId node, ExprPool& pool) {
  return drop_units(node, pool, Kind::Add, 0);
}
std::optional<ExprId> rewrite_mul_one(ExprId node, ExprPool& pool) {
  return drop_units(node, pool, Kind::Mul, 1);
}

std::optional<ExprId> rewrite_pow_one(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  if (n.kind() != Kind::Pow || !is_integer_value(pool, n.exp(), 1)) return std::nullopt;
  return n.base();
}

class PowZeroRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pow_zero"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow || !is_integer_value(pool, n.exp(), 0)) return std::nullopt;
    const ExprId base = n.base();
    if (is_integer_value(pool, base, 0)) return std::nullopt;  // 0^0 is const_fold's
    ExprId one = pool.integer_i32(1);
    if (one == node) return std::nullopt;
    RuleOutcome app = one_step("pow_zero", node, one);
    app->steps[0].side_conditions.push_back(AssumptionFact::non_zero(base));
    return app;
  }
};

// The arity ranges and the unprobed registry's entries of the function
// names last looked up on this thread. Both are functions of the name alone
// (the process-wide registry never changes once built), and the functions
// of one expression share a few names, so most look-ups are answered here.
struct NameLookups {
  struct Entry {
    char name[15];
    uint8_t size = 0;
    primitive::BuiltinArity arity;
    const PrimitiveFunction* function = nullptr;
  };
  static constexpr std::size_t kEntries = 8;
  Entry entries[kEntries];
  std::size_t used = 0;  // entries filled
  std::size_t next = 0;  // once all are, the one to replace next (mod kEntries)

  const Entry& find(std::string_view name) {
    for (std::size_t i = 0; i < used; ++i) {
      const Entry& e = entries[i];
      if (e.size == name.size() && std::equal(name.begin(), name.end(), e.name)) return e;
    }
    Entry fresh;
    fresh.arity = primitive::builtin_arity(name);
    // The unprobed instance: its hooks are the same, and building it never
    // differentiates or simplifies (probing does), so the rule cannot
    // re-enter the registry's construction.
    fresh.function = PrimitiveRegistry::global_unprobed().find(name);
    if (name.size() > sizeof fresh.name) {
      scratch = fresh;
      return scratch;
    }
    std::copy(name.begin(), name.end(), fresh.name);
    fresh.size = static_cast<uint8_t>(name.size());
    Entry& slot = used < kEntries ? entries[used++] : entries[next++ % kEntries];
    slot = fresh;
    return slot;
  }
  Entry scratch;  // a name too long to keep
};
thread_local constinit NameLookups t_names{};

// The hooks (lambert_w, gamma, digamma, dilog, the zero folds of Si and
// Ci) are constant-size folds that never poll the budget, so this rule
// answers a rewrite or nothing, never a stop.
class PrimitiveSimplifyRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "primitive_simplify"; }
  uint16_t kind_mask() const noexcept override { return KIND_FUNC; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Func) return std::nullopt;
    const NameLookups::Entry& known = t_names.find(n.name());
    const primitive::BuiltinArity arity = known.arity;
    if (arity.known && !arity.admits(n.args().size())) return std::nullopt;
    const PrimitiveFunction* f = known.function;
    if (f == nullptr) return std::nullopt;
    // Copy the arguments: the hook interns, and the node reference must not
    // be relied on across interning.
    const absl::InlinedVector<ExprId, 4> args(n.args().begin(), n.args().end());
    std::optional<ExprId> r = f->simplify(std::span<const ExprId>(args.data(), args.size()), pool);
    if (!r || *r == node) return std::nullopt;
    return one_step("primitive_simplify", node, *r);
  }
};

std::optional<ExprId> rewrite_sqrt_integer(ExprId node, ExprPool& pool) {
  const ExprData& n = pool.node(node);
  if (n.kind() != Kind::Func || n.name() != "sqrt" || n.args().size() != 1) return std::nullopt;
  const ExprData& a = pool.node(n.args()[0]);
  if (a.kind() != Kind::Integer || a.integer().sign() <= 0 || !a.integer().fits_u64()) return std::nullopt;
  const uint64_t v = a.integer().to_u64();
  // Newton's iteration on machine words, from v - floor(v/2).
  uint64_t r = v - v / 2;
  while (true) {
    const uint64_t next = (r + v / r) / 2;
    if (next >= r) break;
    r = next;
  }
  if (static_cast<unsigned __int128>(r) * r != v) return std::nullopt;
  return pool.integer(Integer(static_cast<unsigned long>(r)));
}

class SqrtOfEvenPowerRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "sqrt_of_even_power"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW | KIND_FUNC; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    ExprId u;
    if (n.kind() == Kind::Pow) {
      const ExprData& e = pool.node(n.exp());
      if (e.kind() != Kind::Rational || mpz_cmp_ui(e.rational().num_ptr(), 1) != 0 ||
          mpz_cmp_ui(e.rational().den_ptr(), 2) != 0)
        return std::nullopt;
      u = n.base();
    } else if (n.kind() == Kind::Func && n.name() == "sqrt" && n.args().size() == 1) {
      u = n.args()[0];
    } else {
      return std::nullopt;
    }
    const ExprData& un = pool.node(u);
    if (un.kind() != Kind::Pow) return std::nullopt;
    const ExprData& en = pool.node(un.exp());
    if (en.kind() != Kind::Integer || en.integer().sign() <= 0 || !mpz_even_p(en.integer().get()))
      return std::nullopt;
    const ExprId b = un.base();
    Integer h;
    mpz_fdiv_q_2exp(h.get(), en.integer().get(), 1);
    AssumptionFact condition;
    if (mpz_even_p(h.get()) && is_real_expr(pool, b, 4)) {
      condition = AssumptionFact::in_domain(b, Domain::Real);
    } else if (is_nonnegative_expr(pool, b, 4)) {
      condition = AssumptionFact::in_domain(b, Domain::NonNegative);
    } else {
      return std::nullopt;
    }
    ExprId r;
    if (h == 1) {
      if (b == node) return std::nullopt;
      r = b;
    } else {
      ExprId hk = pool.integer(std::move(h));
      r = pool.pow(b, hk);
    }
    if (r == node) return std::nullopt;
    RuleOutcome app = one_step("sqrt_of_even_power", node, r);
    app->steps[0].side_conditions.push_back(condition);
    return app;
  }
};

class ConstFoldRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "const_fold"; }
  uint16_t kind_mask() const noexcept override {
    return KIND_ADD | KIND_MUL | KIND_POW | KIND_FUNC | KIND_RATIONAL;
  }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    return const_fold::fold_node(node, pool);
  }
};

}  // namespace

const SimplifyRule& mul_zero() {
  static const PlainRule rule("mul_zero", KIND_MUL, &rewrite_mul_zero);
  return rule;
}
const SimplifyRule& add_zero() {
  static const PlainRule rule("add_zero", KIND_ADD, &rewrite_add_zero);
  return rule;
}
const SimplifyRule& mul_one() {
  static const PlainRule rule("mul_one", KIND_MUL, &rewrite_mul_one);
  return rule;
}
const SimplifyRule& pow_zero() {
  static const PowZeroRule rule;
  return rule;
}
const SimplifyRule& pow_one() {
  static const PlainRule rule("pow_one", KIND_POW, &rewrite_pow_one);
  return rule;
}
const SimplifyRule& const_fold() {
  static const ConstFoldRule rule;
  return rule;
}
const SimplifyRule& primitive_simplify() {
  static const PrimitiveSimplifyRule rule;
  return rule;
}
const SimplifyRule& sqrt_integer() {
  static const PlainRule rule("sqrt_integer", KIND_FUNC, &rewrite_sqrt_integer);
  return rule;
}
const SimplifyRule& sqrt_of_even_power() {
  static const SqrtOfEvenPowerRule rule;
  return rule;
}

RuleList default_rules(const SimplifyConfig& config) {
  RuleList list{&flatten_mul(),       &flatten_add(),        &mul_zero(),         &add_zero(),
                &mul_one(),           &pow_zero(),           &pow_one(),          &const_fold(),
                &primitive_simplify(), &sqrt_integer(),      &collect_add_terms(), &collect_mul_factors(),
                &canonical_order(),   &distribute_neg_over_add(), &sqrt_of_even_power()};
  if (config.expand) {
    list.push_back(&expand_pow());
    list.push_back(&expand_mul());
  }
  return list;
}

}  // namespace tessaryn::rules

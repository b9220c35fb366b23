// Rules that push products and integer powers through sums, and the
// per-thread list of powers left unexpanded because of their size.
#include <algorithm>

#include "base/panic.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {

// --- the per-thread event list ---------------------------------------------

constexpr std::size_t kMaxEvents = 64;

struct EventList {
  std::vector<ExpandLimitEvent> events;
  bool in_use = false;
  bool alive = true;
  ~EventList() { alive = false; }
};

thread_local EventList t_events;

// Exclusive access to the calling thread's list for one operation.
class EventAccess {
 public:
  EventAccess() : list_(t_events) {
    if (!list_.alive) panic("expansion-limit events accessed during thread teardown");
    if (list_.in_use) panic("expansion-limit events already in use on this thread");
    list_.in_use = true;
  }
  ~EventAccess() { list_.in_use = false; }
  EventAccess(const EventAccess&) = delete;
  EventAccess& operator=(const EventAccess&) = delete;
  std::vector<ExpandLimitEvent>& events() { return list_.events; }

 private:
  EventList& list_;
};

// --- distribute_neg_over_add ------------------------------------------------

bool is_minus_one(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) return n.integer() == -1;
  if (n.kind() == Kind::Rational) return mpq_cmp_si(n.rational().get(), -1, 1) == 0;
  return false;
}

class DistributeNegOverAddRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "distribute_neg_over_add"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
    ExprId other;
    if (is_minus_one(pool, n.args()[0])) other = n.args()[1];
    else if (is_minus_one(pool, n.args()[1])) other = n.args()[0];
    else return std::nullopt;
    const ExprData& sum = pool.node(other);
    if (sum.kind() != Kind::Add || sum.args().size() < 2) return std::nullopt;
    std::vector<ExprId> negated;
    negated.reserve(sum.args().size());
    for (ExprId t : sum.args()) {
      SplitTerm s = split_coefficient(t, pool, true);
      Rational c = s.coefficient ? -*s.coefficient : Rational(-1, 1);
      negated.push_back(build_term(c, s.rest, pool));
    }
    ExprId r = pool.add(std::move(negated));
    if (r == node) return std::nullopt;
    return single_step("distribute_neg_over_add", node, r);
  }
};

// --- expand_mul -------------------------------------------------------------

class ExpandMulRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "expand_mul"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Mul) return std::nullopt;
    auto args = n.args();
    std::size_t pos = args.size();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (pool.kind(args[i]) == Kind::Add) {
        pos = i;
        break;
      }
    }
    if (pos == args.size()) return std::nullopt;
    std::vector<ExprId> others;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i != pos) others.push_back(args[i]);
    }
    const ExprData& sum = pool.node(args[pos]);
    std::vector<ExprId> terms;
    terms.reserve(sum.args().size());
    for (ExprId t : sum.args()) {
      if (others.empty()) {
        terms.push_back(t);
      } else {
        std::vector<ExprId> f;
        f.reserve(others.size() + 1);
        f.push_back(t);
        f.insert(f.end(), others.begin(), others.end());
        terms.push_back(pool.mul(std::move(f)));
      }
    }
    ExprId r;
    if (terms.empty()) r = pool.integer_i32(0);
    else if (terms.size() == 1) r = terms[0];
    else r = pool.add(std::move(terms));
    if (r == node) return std::nullopt;
    return single_step("expand_mul", node, r);
  }
};

// --- expand_pow -------------------------------------------------------------

constexpr uint64_t kMaxExpandedTerms = 4096;

class ExpandPowRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "expand_pow"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow) return std::nullopt;
    const ExprData& sum = pool.node(n.base());
    const ExprData& en = pool.node(n.exp());
    if (sum.kind() != Kind::Add || en.kind() != Kind::Integer) return std::nullopt;
    const Integer& e = en.integer();
    if (e.sign() <= 0 || !e.fits_u64() || e.to_u64() < 2 || e.to_u64() >= (uint64_t{1} << 32))
      return std::nullopt;
    const uint32_t k = static_cast<uint32_t>(e.to_u64());
    const uint64_t m = sum.args().size();
    if (k > 4) {
      // m^k by repeated squaring with an overflow test at each product.
      uint64_t result = 1, base = m;
      uint32_t rem = k;
      bool too_large = false;
      while (rem > 0) {
        if (rem & 1) {
          if (__builtin_mul_overflow(result, base, &result)) {
            too_large = true;
            break;
          }
        }
        rem >>= 1;
        if (rem > 0 && __builtin_mul_overflow(base, base, &base)) {
          too_large = true;
          break;
        }
      }
      if (too_large || result > kMaxExpandedTerms) {
        record_expand_limit(node, k, m);
        return std::nullopt;
      }
    }
    const std::vector<ExprId> ops(sum.args().begin(), sum.args().end());
    std::vector<ExprId> work = ops;
    for (uint32_t step = 1; step < k; ++step) {
      std::vector<ExprId> next;
      next.reserve(work.size() * ops.size());
      for (ExprId t : work) {
        for (ExprId u : ops) next.push_back(pool.mul({t, u}));
      }
      work = std::move(next);
    }
    ExprId r = pool.add(std::move(work));
    if (r == node) return std::nullopt;
    return single_step("expand_pow", node, r);
  }
};

}  // namespace

void record_expand_limit(ExprId node, uint32_t exponent, uint64_t terms) {
  EventAccess access;
  auto& ev = access.events();
  if (ev.size() >= kMaxEvents) return;
  for (const ExpandLimitEvent& e : ev) {
    if (e.node == node) return;
  }
  ev.push_back(ExpandLimitEvent{node, exponent, terms});
}

void clear_expand_limit_events() {
  EventAccess access;
  access.events().clear();
}

std::vector<RewriteStep> take_expand_limit_steps() {
  std::vector<ExpandLimitEvent> ev;
  {
    EventAccess access;
    ev.swap(access.events());
  }
  std::vector<RewriteStep> steps;
  steps.reserve(ev.size());
  for (const ExpandLimitEvent& e : ev) steps.push_back(RewriteStep{"expand_pow_limit_reached", e.node, e.node, {}});
  return steps;
}

const SimplifyRule& distribute_neg_over_add() {
  static const DistributeNegOverAddRule rule;
  return rule;
}
const SimplifyRule& expand_mul() {
  static const ExpandMulRule rule;
  return rule;
}
const SimplifyRule& expand_pow() {
  static const ExpandPowRule rule;
  return rule;
}

}  // namespace tessaryn::rules

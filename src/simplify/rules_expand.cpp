// Rules that push products and integer powers through sums, their size
// admission, and the sinks of the expansion-limit events.
#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {

// --- the event sinks -------------------------------------------------------

// The thread's own sink, for rules applied outside any simplifier run.
struct OwnSink {
  EventSink sink;
  bool alive = true;
  ~OwnSink() { alive = false; }
};

// The sink is built on a thread's first call here, so a thread that always records under an
// installed sink never creates one.
OwnSink& own_sink() {
  thread_local OwnSink own;
  if (!own.alive) panic("expansion-limit events accessed during thread teardown");
  return own;
}

// Null means that no scope has installed a sink on this thread, and current_event_sink then falls
// back to the thread's own one. The pointer is not owned.
thread_local EventSink* t_installed = nullptr;

// --- distribute_neg_over_add ------------------------------------------------

bool is_minus_one(const ExprPool& pool, ExprId id) {
  // Minus one is accepted in both numeric kinds, since a Rational node may hold the value -1/1 as
  // well as an Integer node -1.
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) return n.integer() == -1;
  if (n.kind() == Kind::Rational) return mpq_cmp_si(n.rational().get(), -1, 1) == 0;
  return false;
}

// Matches only a product of exactly two operands, with the minus one on either side: -1 * (a + b)
// becomes -a + -b, while 2 * (a + b) and -1 * x * (a + b) are left alone.
class DistributeNegOverAddRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "distribute_neg_over_add"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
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
      // A term without an explicit coefficient counts as 1 times itself, so a coefficient of 3
      // turns into -3 and a missing one into -1.
      CompactRational c = s.coefficient ? *s.coefficient : CompactRational(1);
      c.negate();
      negated.push_back(build_term(c, s.rest, pool));
    }
    ExprId r = pool.add(std::move(negated));
    if (r == node) return std::nullopt;
    return one_step("distribute_neg_over_add", node, r);
  }
};

// --- expand_mul -------------------------------------------------------------

class ExpandMulRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "expand_mul"; }
  uint16_t kind_mask() const noexcept override { return KIND_MUL; }
  // Distributes over the first sum only and leaves any further sums inside the new terms: (a + b)
  // * (c + d) becomes a * (c + d) + b * (c + d). Applying the rule again to those products
  // finishes the expansion.
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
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
    // The full distribution of every sum of the product is admitted before
    // the first step: repeated steps would otherwise multiply out a product
    // of many sums without any bound.
    uint64_t products = 1;
    for (ExprId a : args) {
      if (pool.kind(a) != Kind::Add) continue;
      // An empty sum counts as one term, so it cannot turn the whole count into zero and hide the
      // size of the other sums. For (a + b) * (c + d + e) the count goes 1, 2, 6.
      const uint64_t m = std::max<uint64_t>(pool.node(a).args().size(), 1);
      // On overflow the builtin stores the wrapped value, which could look small, so it is
      // replaced by the maximum. A later factor of 1 keeps that maximum and a larger one overflows
      // again, so the count stays saturated.
      if (__builtin_mul_overflow(products, m, &products)) products = UINT64_MAX;
    }
    // A stop of the admission is the rule's answer.
    const std::expected<bool, budget::BudgetError> admitted = rule_expansion_admitted(products, kMaxRuleExpansionTerms);
    if (!admitted) return std::unexpected(admitted.error());
    if (!*admitted) {
      // For a product the event carries exponent 1 and the number of operands, not the number of
      // expanded terms; the final flag selects the step name in expand_limit_steps.
      record_expand_limit(pool, node, 1, args.size(), true);
      return std::nullopt;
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
    // An empty sum makes the product 0, and a single term stands by itself without a sum around
    // it.
    if (terms.empty()) r = pool.integer_i32(0);
    else if (terms.size() == 1) r = terms[0];
    else r = pool.add(std::move(terms));
    if (r == node) return std::nullopt;
    return one_step("expand_mul", node, r);
  }
};

// --- expand_pow -------------------------------------------------------------

class ExpandPowRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "expand_pow"; }
  uint16_t kind_mask() const noexcept override { return KIND_POW; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const ExprData& n = pool.node(node);
    if (n.kind() != Kind::Pow) return std::nullopt;
    const ExprData& sum = pool.node(n.base());
    const ExprData& en = pool.node(n.exp());
    if (sum.kind() != Kind::Add || en.kind() != Kind::Integer) return std::nullopt;
    const Integer& e = en.integer();
    // Leaves exponents 2 to 2^32 - 1. The sign and fit tests come before to_u64, and the upper
    // bound makes the narrowing to 32 bits below lossless.
    if (e.sign() <= 0 || !e.fits_u64() || e.to_u64() < 2 || e.to_u64() >= (uint64_t{1} << 32))
      return std::nullopt;
    const uint32_t k = static_cast<uint32_t>(e.to_u64());
    const uint64_t m = sum.args().size();
    // m^k by repeated squaring with an overflow test at each product.
    uint64_t products = 1, base = m;
    uint32_t rem = k;
    bool too_large = false;
    while (rem > 0 && !too_large) {
      if ((rem & 1) && __builtin_mul_overflow(products, base, &products)) too_large = true;
      rem >>= 1;
      // The base is squared only while exponent bits remain, since an overflow in an unused square
      // would refuse a power that fits. With m = 3 and k = 5, products goes 1, 3, 243 while base
      // goes 3, 9, 81.
      if (rem > 0 && __builtin_mul_overflow(base, base, &base)) too_large = true;
    }
    // Every expansion is admitted: powers above 4 against 4096 products, the
    // others against the larger limit, all against the budget.
    const uint64_t limit = k > 4 ? kMaxRulePowerTerms : kMaxRuleExpansionTerms;
    // A stop of the admission, or of a poll while the terms are built, is
    // the rule's answer.
    const std::expected<bool, budget::BudgetError> admitted =
        too_large ? std::expected<bool, budget::BudgetError>(false) : rule_expansion_admitted(products, limit);
    if (!admitted) return std::unexpected(admitted.error());
    if (!*admitted) {
      record_expand_limit(pool, node, k, m);
      return std::nullopt;
    }
    // The operands are copied because the loop below interns new nodes while it still reads them.
    const std::vector<ExprId> ops(sum.args().begin(), sum.args().end());
    std::vector<ExprId> work = ops;
    uint64_t built = 0;
    // Before each pass work holds the m^step ordered products, with t * u and u * t both present;
    // for two terms and k = 3 it grows from 2 to 4 to 8. The admitted count m^k bounds the last
    // and largest list.
    for (uint32_t step = 1; step < k; ++step) {
      std::vector<ExprId> next;
      next.reserve(work.size() * ops.size());
      for (ExprId t : work) {
        for (ExprId u : ops) {
          next.push_back(pool.mul({t, u}));
          // The counter runs across all passes, so the budget is polled once per 4096 products
          // however they are spread; a stop abandons the partial expansion.
          if ((++built & 0xFFF) == 0) {
            if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
          }
        }
      }
      work = std::move(next);
    }
    ExprId r = pool.add(std::move(work));
    if (r == node) return std::nullopt;
    return one_step("expand_pow", node, r);
  }
};

}  // namespace

// Keeps the first event for each pair of pool and node, and silently drops new ones once
// kMaxEvents are held, which also bounds the linear search.
void EventSink::record(const ExpandLimitEvent& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.size() >= kMaxEvents) return;
  for (const ExpandLimitEvent& o : events_) {
    if (o.pool == e.pool && o.node == e.node) return;
  }
  events_.push_back(e);
}

// Removes and returns only the events of the given pool, matched by address; those of other pools
// stay, and both groups keep their order.
std::vector<ExpandLimitEvent> EventSink::take(const ExprPool& pool) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ExpandLimitEvent> mine, rest;
  for (ExpandLimitEvent& e : events_) (e.pool == &pool ? mine : rest).push_back(e);
  events_ = std::move(rest);
  return mine;
}

void EventSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

bool EventSink::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.empty();
}

EventSink& current_event_sink() {
  if (t_installed != nullptr) return *t_installed;
  return own_sink().sink;
}

// Unlike current_event_sink, this answers null when nothing is installed and does not create the
// thread's own sink.
EventSink* installed_event_sink() noexcept { return t_installed; }

// Scopes nest by saving the previous pointer, so they must end in reverse order on the thread that
// opened them, and the sink must outlive its scope. A null sink brings back the thread's own one
// for the duration.
EventSinkScope::EventSinkScope(EventSink* sink) noexcept : saved_(t_installed) { t_installed = sink; }
EventSinkScope::~EventSinkScope() { t_installed = saved_; }

void record_expand_limit(const ExprPool& pool, ExprId node, uint32_t exponent, uint64_t terms, bool product) {
  current_event_sink().record(ExpandLimitEvent{&pool, node, exponent, terms, product});
}

// Drops the events of every pool in the current sink, not just one pool's.
void clear_expand_limit_events() { current_event_sink().clear(); }

std::vector<RewriteStep> expand_limit_steps(const std::vector<ExpandLimitEvent>& events) {
  std::vector<RewriteStep> steps;
  steps.reserve(events.size());
  for (const ExpandLimitEvent& e : events) {
    // The node stands as both before and after, so the step marks a refused expansion without
    // changing the expression.
    steps.push_back(
        RewriteStep{e.product ? "expand_mul_limit_reached" : "expand_pow_limit_reached", e.node, e.node, {}});
  }
  return steps;
}

std::vector<RewriteStep> take_expand_limit_steps(const ExprPool& pool) {
  return expand_limit_steps(current_event_sink().take(pool));
}

std::vector<RewriteStep> append_expand_limit_steps(std::vector<RewriteStep> steps, bool flag,
                                                   const ExprPool& pool) {
  // With the flag off the events are not taken and remain in the sink.
  if (!flag) return steps;
  for (RewriteStep& s : take_expand_limit_steps(pool)) steps.push_back(std::move(s));
  return steps;
}

// Three answers: true admits, false is a size refusal that the expansion rules record as an event,
// and an error is a budget stop that they pass on. Below 4096 products only the limit is tested,
// without touching the budget.
std::expected<bool, budget::BudgetError> rule_expansion_admitted(uint64_t products, uint64_t limit) {
  if (products > limit) return false;
  // About one product node and its operand list per product.
  constexpr uint64_t kBytesPerProduct = 160;
  if (products >= 4096) {
    // Past the byte limit of the budget, a stop (recorded, as a poll records
    // its refusal); past what the process can hold, the size limit.
    if (budget::CheckResult r = budget::check_alloc_bytes(products * kBytesPerProduct); !r) {
      if (r.error().kind() != budget::BudgetError::Kind::Memory) return false;
      budget::record_refusal(r.error());
      return std::unexpected(r.error());
    }
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
  }
  return true;
}

// The rule is built on first use and lives until the program ends, so the rule lists can hold its
// address.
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

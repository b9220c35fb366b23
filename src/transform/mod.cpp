// Transform errors and the recorder of hypotheses.
#include "transform/mod.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "poly/multipoly.h"
#include "simplify/engine.h"
#include "simplify/sign.h"

namespace tessaryn::transform {

// --- errors ------------------------------------------------------------------

TransformError TransformError::no_rule(std::string m) {
  // The kind is chosen from the opening of the message, and this must happen before the return
  // moves m away. A message that does not begin with kUnilateralPrefix is an ordinary NoRule, even
  // if the prefix text occurs later in it.
  const Kind k = std::string_view(m).starts_with(kUnilateralPrefix) ? Kind::UnilateralRefuted : Kind::NoRule;
  return {k, std::move(m), {}};
}

TransformError TransformError::cannot_invert(std::string m) {
  // The same prefix is read as in no_rule but mapped to the inverse kind, so that
  // refutes_unilateral answers true for either direction.
  const Kind k =
      std::string_view(m).starts_with(kUnilateralPrefix) ? Kind::UnilateralRefutedInverse : Kind::CannotInvert;
  return {k, std::move(m), {}};
}

bool TransformError::refutes_unilateral() const noexcept {
  return kind == Kind::UnilateralRefuted || kind == Kind::UnilateralRefutedInverse;
}

// A budget refusal takes precedence over kind: when stop is set, the code comes from the refusal
// and kind is not looked at. message() follows the same order, so the two agree.
std::string_view TransformError::code() const noexcept { return stop ? stop->code() : error_catalog::code_of(kind); }

std::string TransformError::message() const {
  if (stop) return std::string(stop->message());
  return error_catalog::detail_message(code(), error_catalog::form_key_of(kind), detail);
}

FourierError FourierError::unsupported(std::string m) {
  const Kind k = std::string_view(m).starts_with(kConvergencePrefix) ? Kind::ConvergenceRefuted : Kind::Unsupported;
  return {k, std::move(m), {}};
}

bool FourierError::refutes_convergence() const noexcept { return kind == Kind::ConvergenceRefuted; }

std::string_view FourierError::code() const noexcept { return stop ? stop->code() : error_catalog::code_of(kind); }

std::string FourierError::message() const {
  if (stop) return std::string(stop->message());
  return error_catalog::detail_message(code(), detail);
}

// --- helpers -------------------------------------------------------------------

std::vector<ExprId> factors_of(const ExprPool& pool, ExprId e) {
  // An expression that is not a product counts as its own single factor, so callers can loop
  // without a special case. The ids are copied out, so the result does not refer to the node's
  // storage.
  if (pool.kind(e) == Kind::Mul) {
    auto ids = pool.node(e).ids();
    return {ids.begin(), ids.end()};
  }
  return {e};
}

std::vector<ExprId> terms_of(const ExprPool& pool, ExprId e) {
  if (pool.kind(e) == Kind::Add) {
    auto ids = pool.node(e).ids();
    return {ids.begin(), ids.end()};
  }
  return {e};
}

// Float is not counted as a literal here, although real_valued accepts it; the exact sign tests
// below are reached only for integers and rationals.
bool is_number_literal(const ExprPool& pool, ExprId e) {
  const Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational;
}

// Comparing ids is enough because it relies on the pool giving equal integers the same id.
bool is_int(ExprPool& pool, ExprId e, int64_t v) { return e == pool.integer_i64(v); }

namespace {
// Printed terms above which a message names the size instead of the text.
constexpr uint64_t kShownTreeCap = 2000;
}  // namespace

namespace {

// The printed size of e's tree (each occurrence of a shared subterm
// counted), or nothing when it is above `cap`. A tree of at most `cap`
// terms has at most `cap` distinct nodes, none with more than `cap`
// operands, so the walk ends after at most cap + 1 nodes are opened and its
// work is bounded by the cap, not by e: it needs no poll of the budget.
std::optional<uint64_t> tree_size_within(const ExprPool& pool, ExprId e, uint64_t cap) {
  // Holds the finished sizes by node, so a shared subterm is measured once but added at every
  // occurrence: a node with operands u and u, where u has size 3, gets 1 + 3 + 3 = 7.
  absl::flat_hash_map<ExprId, uint64_t> size;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};  // (node, its operands done)
  uint64_t opened = 0;
  while (!stack.empty()) {
    const auto [id, done] = stack.back();
    stack.pop_back();
    // A node can be pushed by several parents before it is measured; the later copies are dropped
    // here.
    if (size.contains(id)) continue;
    const ExprData& n = pool.node(id);
    if (!done) {
      // The operand count is tested before anything is pushed, so one very wide node cannot flood
      // the stack. A node with cap operands already has a tree of at least cap + 1 terms.
      if (n.ids().size() >= cap || ++opened > cap) return std::nullopt;
      // The node goes back beneath its operands and is popped again only when all of them have a
      // size, which is what lets size.at below succeed.
      stack.emplace_back(id, true);
      for (ExprId c : n.ids())
        if (!size.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    uint64_t total = 1;
    for (ExprId c : n.ids()) total += size.at(c);
    // Stopping at the first subtotal above the cap also keeps the sum small: fewer than cap
    // operands, each at most cap, stay far from overflowing 64 bits.
    if (total > cap) return std::nullopt;
    size.emplace(id, total);
  }
  return size.at(e);
}

}  // namespace

std::string shown(const ExprPool& pool, ExprId e) {
  if (tree_size_within(pool, e, kShownTreeCap)) return to_plain_string(pool, e);
  return fmt::format("an expression of more than {} printed terms", kShownTreeCap);
}

ExprId StopRecord::simplified(ExprId e, ExprPool& pool) {
  // After the first refusal every later call returns its argument unchanged, so a caller can run
  // on to its end and look at the record once. The expression returned then is still equal in
  // value but may not be in simplified form.
  if (stop_) return e;
  std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) {
    note(r.error());
    return e;
  }
  return *r;
}

bool is_func1(const ExprPool& pool, ExprId e, std::string_view name) {
  const ExprData& node = pool.node(e);
  return node.kind() == Kind::Func && node.name() == name && node.args().size() == 1;
}

// The factor is left out by position and not by value, so an equal factor elsewhere in the list
// stays in the product.
ExprId product_without(ExprPool& pool, const std::vector<ExprId>& fs, std::size_t i) {
  std::vector<ExprId> others;
  for (std::size_t j = 0; j < fs.size(); ++j)
    if (j != i) others.push_back(fs[j]);
  return build::product_of(std::move(others), pool);
}

// Finds c with term = c·key and c free of var. With var t and key f(t), the term 3·a·f(t) gives
// 3·a, while t·f(t) gives nothing because t is left over.
std::optional<ExprId> cofactor_of(ExprId term, ExprId key, ExprId var, ExprPool& pool) {
  if (term == key) return pool.integer_i32(1);
  if (pool.kind(term) != Kind::Mul) return std::nullopt;
  const std::vector<ExprId> fs = factors_of(pool, term);
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (fs[i] != key) continue;
    std::vector<ExprId> others;
    for (std::size_t j = 0; j < fs.size(); ++j) {
      if (j == i) continue;
      if (pool.contains_free(fs[j], var)) return std::nullopt;
      others.push_back(fs[j]);
    }
    return build::product_of(std::move(others), pool);
  }
  return std::nullopt;
}

// Splits a term into numerator and one pole: 3·a·(s + 1)^(−2) in s gives numerator 3·a, base s +
// 1, multiplicity 2. Without a negative power that depends on var, base stays empty and the whole
// term is the numerator. The numerator may still contain var.
std::optional<PolePower> split_pole_power(ExprId term, ExprId var, ExprPool& pool) {
  PolePower out;
  std::vector<ExprId> num;
  for (ExprId f : factors_of(pool, term)) {
    const ExprData& node = pool.node(f);
    const bool den = node.kind() == Kind::Pow && pool.kind(node.exp()) == Kind::Integer &&
                     pool.node(node.exp()).integer().sign() < 0 && pool.contains_free(node.base(), var);
    if (!den) {
      num.push_back(f);
      continue;
    }
    const Integer mag = pool.node(node.exp()).integer().abs();
    // Two different bases mean the term has not been split into partial fractions, so there is no
    // single pole to report.
    if ((out.base && *out.base != node.base()) || !mag.fits_u64()) return std::nullopt;
    out.base = node.base();
    out.multiplicity = mag.to_u64();
  }
  out.numerator = build::product_of(std::move(num), pool);
  return out;
}

std::optional<std::expected<uint64_t, std::string>> positive_power_of(const ExprPool& pool, ExprId factor,
                                                                      ExprId var, std::string_view what) {
  // There are three outcomes: nothing when the factor is not a positive integer power of var, an
  // error text when it is one but above kMaxExponent, and otherwise the exponent. Callers must
  // keep the first two apart.
  if (factor == var) return uint64_t{1};
  const ExprData& node = pool.node(factor);
  if (node.kind() != Kind::Pow || node.base() != var || pool.kind(node.exp()) != Kind::Integer) return std::nullopt;
  const Integer& k = pool.node(node.exp()).integer();
  if (k.sign() <= 0) return std::nullopt;
  // The fits_u64 test comes first so that to_u64 is reached only for a value it can hold.
  if (!k.fits_u64() || k.to_u64() > kMaxExponent)
    return std::unexpected(fmt::format("{} {} is above the limit of {}", what, k.to_string(), kMaxExponent));
  return k.to_u64();
}

// --- deciding facts ---------------------------------------------------------------

namespace {

std::vector<AssumptionFact> consulted_facts(const assumptions::AssumptionContext* context, ExprId subject,
                                            const ExprPool& pool) {
  // Starts from a copy of the caller's facts, if there is a context, and adds those that follow
  // from the domains in the subject; the context itself is not changed.
  std::vector<AssumptionFact> facts;
  if (context != nullptr) facts = context->facts;
  assumptions::collect_domain_facts(subject, pool, facts);
  return facts;
}

// Subjects match by id only, so a fact about an equal expression in another form is not found.
// This is why callers simplify before asking.
bool has_fact(const std::vector<AssumptionFact>& facts, uint8_t kind, ExprId subject) {
  for (const AssumptionFact& f : facts)
    if (f.kind == kind && f.subject == subject) return true;
  return false;
}

bool nonzero_literal(const ExprPool& pool, ExprId e) {
  auto q = pool.as_rational(e);
  return q && is_number_literal(pool, e) && !q->is_zero();
}

// The non-zero implication of the facts (kind 0): a non-zero or positive
// fact about x or -x, an integer power of such a base, a product of such
// factors.
bool facts_imply_nonzero(const std::vector<AssumptionFact>& facts, ExprId x, ExprPool& pool, int depth,
                         StopRecord& stops) {
  // Giving up answers "not proved", which at worst makes a recorder keep a hypothesis it could
  // have dropped.
  if (depth > 32) return false;
  if (has_fact(facts, AssumptionFact::NonZero, x) || has_fact(facts, AssumptionFact::Positive, x)) return true;
  // The negation is simplified so that its id can match a stored subject: for x = −a this looks
  // for a fact about a.
  const ExprId mx = stops.simplified(build::neg(x, pool), pool);
  if (has_fact(facts, AssumptionFact::NonZero, mx) || has_fact(facts, AssumptionFact::Positive, mx)) return true;
  const ExprData& node = pool.node(x);
  if (node.kind() == Kind::Pow && pool.kind(node.exp()) == Kind::Integer) {
    const ExprId base = node.base();
    return nonzero_literal(pool, base) || facts_imply_nonzero(facts, base, pool, depth + 1, stops);
  }
  if (node.kind() == Kind::Mul) {
    const std::vector<ExprId> ops = factors_of(pool, x);
    // Every factor has to be proved: 3·a·b passes with a ≠ 0 and b > 0 known, but not with a ≠ 0
    // alone. Sums are not taken apart and fall through to false.
    for (ExprId f : ops)
      if (!nonzero_literal(pool, f) && !facts_imply_nonzero(facts, f, pool, depth + 1, stops)) return false;
    return true;
  }
  return false;
}

// Proves a claim by adding its negation to the predicates and finding the set contradictory. False
// means only that no contradiction was found.
bool context_refutes(const assumptions::AssumptionContext* context, ExprId negation, const ExprPool& pool) {
  if (context == nullptr || context->predicates.empty()) return false;
  std::vector<ExprId> preds = context->predicates;
  preds.push_back(negation);
  return assumptions::certainly_unsatisfiable(preds, pool);
}

}  // namespace

bool side_condition_holds(const assumptions::AssumptionContext* context, const AssumptionFact& fact,
                          ExprPool& pool) {
  // This record is dropped on return, so a caller that must notice a refusal during simplification
  // uses the overload that takes its own.
  StopRecord stops;
  return side_condition_holds(context, fact, pool, stops);
}

bool side_condition_holds(const assumptions::AssumptionContext* context, const AssumptionFact& fact,
                          ExprPool& pool, StopRecord& stops) {
  const ExprId x = fact.subject;
  // Kinds above 1 are domain facts, and NonNegative is the only domain decided here; any other is
  // answered false and so gets recorded.
  if (fact.kind > 1) {
    if (fact.domain != Domain::NonNegative) return false;
    if (is_number_literal(pool, x)) return pool.as_rational(x)->sign() >= 0;
    if (pool.kind(x) == Kind::Symbol) {
      const Domain d = pool.node(x).domain();
      if (d == Domain::Positive || d == Domain::NonNegative) return true;
    }
    if (has_fact(consulted_facts(context, x, pool), AssumptionFact::Positive, x)) return true;
    return context_refutes(context, pool.lt(x, pool.integer_i32(0)), pool);
  }
  const bool positive = fact.kind == AssumptionFact::Positive;
  if (is_number_literal(pool, x)) {
    const int sg = pool.as_rational(x)->sign();
    // A literal settles the question without the context. False covers both a refuted and an
    // undecided fact, and the caller cannot tell them apart from the answer.
    return positive ? sg > 0 : sg != 0;
  }
  // Evident positivity also settles the non-zero question, so it is tried for both kinds before
  // the facts are gathered.
  if (sign::is_evidently_positive(x, pool)) return true;
  const std::vector<AssumptionFact> facts = consulted_facts(context, x, pool);
  if (positive ? has_fact(facts, AssumptionFact::Positive, x) : facts_imply_nonzero(facts, x, pool, 0, stops)) return true;
  const ExprId zero = pool.integer_i32(0);
  return context_refutes(context, positive ? pool.le(x, zero) : pool.pred_eq(x, zero), pool);
}

// --- recording --------------------------------------------------------------------

namespace {

// Numbers, symbols of any domain but Complex, sums and products of such
// terms, integer powers of such bases.
bool real_valued(const ExprPool& pool, ExprId e, int depth) {
  // Nesting beyond the limit counts as not known to be real, which only forgoes the shortcut in
  // record_positive.
  if (depth > 64) return false;
  const ExprData& node = pool.node(e);
  switch (node.kind()) {
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return true;
    case Kind::Symbol: return node.domain() != Domain::Complex;
    case Kind::Add:
    case Kind::Mul:
      for (ExprId c : node.ids())
        if (!real_valued(pool, c, depth + 1)) return false;
      return true;
    // The exponent must be an integer because a fractional power of a negative real need not be
    // real.
    case Kind::Pow: return pool.kind(node.exp()) == Kind::Integer && real_valued(pool, node.base(), depth + 1);
    default: return false;
  }
}

}  // namespace

// Equal facts are kept once, in the order of their first recording.
void SideConditions::append(const AssumptionFact& fact) {
  for (const AssumptionFact& f : facts)
    if (f == fact) return;
  facts.push_back(fact);
}

// Asks whether −x > 0, simplified first so that a literal or a stored fact can be recognised.
// False does not mean that x is nonnegative.
bool SideConditions::known_negative(ExprId x, ExprPool& pool) const {
  return side_condition_holds(context, AssumptionFact::positive(stops.simplified(build::neg(x, pool), pool)), pool, stops);
}

// The result carries refusals met while converting or factoring a polynomial. Refusals met while
// simplifying are noted in stops instead, so a caller has to look at both.
budget::CheckResult SideConditions::record(const AssumptionFact& fact, ExprPool& pool) {
  if (fact.kind == AssumptionFact::NonZero) return record_nonzero_factors(fact.subject, pool);
  if (fact.kind == AssumptionFact::Positive) return record_positive(fact.subject, pool);
  const AssumptionFact f = AssumptionFact::in_domain(fact.subject, fact.domain);
  if (!side_condition_holds(context, f, pool, stops)) append(f);
  return {};
}

budget::CheckResult SideConditions::record_positive(ExprId x, ExprPool& pool) {
  const ExprData& node = pool.node(x);
  if (node.kind() == Kind::Pow && pool.kind(node.exp()) == Kind::Integer) {
    // An even power of any size of a real base is positive where the base is
    // not zero.
    const Integer& k = pool.node(node.exp()).integer();
    // For real x, x² > 0 is recorded as x ≠ 0. An odd power such as x³, or a base not known to be
    // real, keeps its positivity condition as it stands.
    if (k.sign() > 0 && mpz_even_p(k.get()) && real_valued(pool, node.base(), 0))
      return record_nonzero_factors(node.base(), pool);
  }
  const AssumptionFact f = AssumptionFact::positive(x);
  if (!side_condition_holds(context, f, pool, stops)) append(f);
  return {};
}

// Unlike record_positive, this keeps an even power whole: x² > 0 is recorded about x² and not
// turned into x ≠ 0.
void SideConditions::require_positive(ExprId x, ExprPool& pool) {
  const AssumptionFact f = AssumptionFact::positive(x);
  if (!side_condition_holds(context, f, pool, stops)) append(f);
}

// A product is non-zero exactly when each factor is, so the condition is split: a² − 1 ≠ 0 becomes
// a − 1 ≠ 0 and a + 1 ≠ 0. A refusal returns before anything is appended.
budget::CheckResult SideConditions::record_nonzero_factors(ExprId x, ExprPool& pool) {
  std::vector<ExprId> pieces;
  std::vector<ExprId> vars;
  walk::append_arithmetic_symbols(x, pool, vars);
  if (!vars.empty()) {
    auto p = poly::MultiPoly::from_expr(x, vars, pool);
    // A failure other than a refusal, for instance on an expression that is not a polynomial, is
    // not an error here: pieces stays empty and the condition is recorded on x whole.
    if (!p) {
      if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(*stop);
    } else if (!p->is_zero()) {
      auto fz = poly::factor_z(*p);
      if (!fz) {
        if (const budget::BudgetError* stop = fz.error().budget_refusal()) return std::unexpected(*stop);
      } else {
        // Multiplicity is ignored because a power vanishes only where its base does. Factors whose
        // exponents are all zero are constants and add no condition, so 6·a²·(b + 1) leaves a and
        // b + 1.
        for (const auto& [f, mult] : fz->factors) {
          bool constant = true;
          for (const auto& term : f.terms) {
            for (auto e : term.exp)
              if (e != 0) constant = false;
          }
          if (!constant) pieces.push_back(stops.simplified(poly::MultiPoly::to_expr(f, pool), pool));
        }
      }
    }
  }
  // Reached with nothing collected when x has no symbols, is the zero polynomial, could not be
  // converted or factored, or has only constant factors.
  if (pieces.empty()) pieces.push_back(x);
  for (ExprId g : pieces) {
    const AssumptionFact f = AssumptionFact::non_zero(g);
    // Each piece is tested on its own, so with a ≠ 0 known, a·b ≠ 0 adds only b ≠ 0.
    if (!side_condition_holds(context, f, pool, stops)) append(f);
  }
  return {};
}

}  // namespace tessaryn::transform

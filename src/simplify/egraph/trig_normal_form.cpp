/*
 * Pairs a sin² term with a cos² term of the same sum and hands the engine a rule list and settings
 * that include this pairing. At a sum, the rule takes a sin² argument from one term, strips that
 * square and looks for another term that leaves the same factors once its cos² is stripped. A
 * match becomes one logged step, and the engine then offers the new node to the list again. The
 * rule object holds no state, so one instance serves every list.
 */
#include "simplify/egraph/trig_normal_form.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/walk.h"
#include "simplify/egraph/term_tools.h"
#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

// The factors of `term` without its first name(x)^2; nothing when there is
// none, or when a second name(x)^2 with the same x follows.
std::optional<Ids> remove_square(const ExprPool& pool, std::string_view name, ExprId x, ExprId term) {
  Ids rest;
  bool found = false;
  for (ExprId f : product_factors(pool, term)) {
    auto a = square_argument(pool, name, f);
    if (a && *a == x) {
      // Squares of other arguments go to the rest: with x = a, sin(a)^2·sin(b)^2 leaves
      // {sin(b)^2}.
      if (found) return std::nullopt;
      found = true;
      continue;
    }
    rest.push_back(f);
  }
  if (!found) return std::nullopt;
  return rest;
}

class PythagoreanMultiAngleRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pythagorean_multi_angle"; }
  uint16_t kind_mask() const noexcept override { return rules::any_kind_mask(); }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    Ids terms;
    {
      const ExprData& n = pool.node(node);
      if (n.kind() != Kind::Add || n.args().size() < 2) return std::nullopt;
      terms.assign(n.args().begin(), n.args().end());
    }
    std::size_t pairs = 0;
    std::optional<budget::BudgetError> stop;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      Ids args;
      for (ExprId f : product_factors(pool, terms[i])) {
        auto a = square_argument(pool, "sin", f);
        if (a && std::find(args.begin(), args.end(), *a) == args.end()) args.push_back(*a);
      }
      for (ExprId x : args) {
        auto r = remove_square(pool, "sin", x, terms[i]);
        if (!r) continue;
        // The cosine term may stand before or after the sine term, so the scan starts at 0 and
        // skips i.
        for (std::size_t j = 0; j < terms.size(); ++j) {
          if (j == i) continue;
          // The scan is quadratic in the terms. A stop goes out as an error, which ends the
          // engine's run; nullopt would read as a plain decline.
          if (pair_scan_stopped(pairs, stop)) return std::unexpected(*stop);
          auto r2 = remove_square(pool, "cos", x, terms[j]);
          if (!r2 || !same_multiset(*r, *r2)) continue;
          const ExprId c = r->empty() ? pool.integer_i32(1) : r->size() == 1 ? (*r)[0] : pool.mul(Ids(*r));
          Ids kept;
          for (std::size_t k = 0; k < terms.size(); ++k)
            if (k != i && k != j) kept.push_back(terms[k]);
          kept.push_back(c);
          Ids folded = fold_numeric_terms(pool, kept);
          const ExprId result = build::sum_of(std::move(folded), pool);
          // Logging a step here would make the engine count a rewrite that changed nothing.
          if (result == node) return std::nullopt;
          return one_step(name(), node, result);
        }
      }
    }
    return std::nullopt;
  }
};

const PythagoreanMultiAngleRule kPythagoreanMultiAngle;

SimplifyConfig normal_form_config() {
  SimplifyConfig c;
  c.max_iterations = 100;
  // With expansion on, declines_cacheable answers false, so the engine marks no node irreducible
  // in these runs.
  c.expand = true;
  return c;
}

}  // namespace

const SimplifyRule& pythagorean_multi_angle() { return kPythagoreanMultiAngle; }

// The engine applies the first rule in the list that does not decline, so the defaults get their
// turn before the trigonometric rules, and the pairing over several angles comes last.
RuleList trig_normal_form_rules() {
  RuleList list = rules::default_rules(normal_form_config());
  list.push_back(&sin_neg());
  list.push_back(&cos_neg());
  list.push_back(&sin_sq_plus_cos_sq());
  list.push_back(&kPythagoreanMultiAngle);
  return list;
}

Derived simplify_trig_normal_form(ExprId expr, ExprPool& pool) {
  return rules::simplify_with_rules(expr, pool, trig_normal_form_rules(), normal_form_config());
}

// A stopped run answers its refusal here, and the partly rewritten value is dropped.
std::expected<Derived, budget::BudgetError> simplify_trig_normal_form_or_stop(ExprId expr, ExprPool& pool) {
  return rules::simplify_with_rules_or_stop(expr, pool, trig_normal_form_rules(), normal_form_config());
}

}  // namespace tessaryn::rulesets

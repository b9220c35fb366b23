#include "simplify/egraph/trig_normal_form.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

using Ids = std::vector<ExprId>;

std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Func || n.name() != name || n.args().size() != 1) return std::nullopt;
  return n.args()[0];
}

std::optional<ExprId> square_argument(const ExprPool& pool, std::string_view name, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Pow || !rules::is_integer_value(pool, n.exp(), 2)) return std::nullopt;
  return unary_arg(pool, n.base(), name);
}

Ids product_factors(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Mul) return Ids(n.args().begin(), n.args().end());
  return Ids{id};
}

// The factors of `term` without its first name(x)^2; nothing when there is
// none, or when a second name(x)^2 with the same x follows.
std::optional<Ids> remove_square(const ExprPool& pool, std::string_view name, ExprId x, ExprId term) {
  Ids rest;
  bool found = false;
  for (ExprId f : product_factors(pool, term)) {
    auto a = square_argument(pool, name, f);
    if (a && *a == x) {
      if (found) return std::nullopt;
      found = true;
      continue;
    }
    rest.push_back(f);
  }
  if (!found) return std::nullopt;
  return rest;
}

bool same_multiset(Ids a, Ids b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Integer and Rational terms summed exactly and appended last; a zero sum
// is kept only when nothing else remains. Floats are not folded.
Ids fold_numeric_terms(ExprPool& pool, const Ids& terms) {
  if (terms.empty()) return {};
  Rational sum;
  Ids out;
  for (ExprId t : terms) {
    const ExprData& n = pool.node(t);
    if (n.kind() == Kind::Integer) {
      sum += Rational(n.integer());
    } else if (n.kind() == Kind::Rational) {
      sum += n.rational();
    } else {
      out.push_back(t);
    }
  }
  if (sum.is_zero() && !out.empty()) return out;
  out.push_back(sum.is_integer() ? pool.integer(sum.num()) : pool.rational_from_parts(sum.num(), sum.den()));
  return out;
}

class PythagoreanMultiAngleRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pythagorean_multi_angle"; }
  uint16_t kind_mask() const noexcept override { return KIND_ANY; }
  std::optional<RuleApplication> apply(ExprId node, ExprPool& pool) const override {
    Ids terms;
    {
      const ExprData& n = pool.node(node);
      if (n.kind() != Kind::Add || n.args().size() < 2) return std::nullopt;
      terms.assign(n.args().begin(), n.args().end());
    }
    for (std::size_t i = 0; i < terms.size(); ++i) {
      Ids args;
      for (ExprId f : product_factors(pool, terms[i])) {
        auto a = square_argument(pool, "sin", f);
        if (a && std::find(args.begin(), args.end(), *a) == args.end()) args.push_back(*a);
      }
      for (ExprId x : args) {
        auto r = remove_square(pool, "sin", x, terms[i]);
        if (!r) continue;
        for (std::size_t j = 0; j < terms.size(); ++j) {
          if (j == i) continue;
          auto r2 = remove_square(pool, "cos", x, terms[j]);
          if (!r2 || !same_multiset(*r, *r2)) continue;
          const ExprId c = r->empty() ? pool.integer_i32(1) : r->size() == 1 ? (*r)[0] : pool.mul(Ids(*r));
          Ids kept;
          for (std::size_t k = 0; k < terms.size(); ++k)
            if (k != i && k != j) kept.push_back(terms[k]);
          kept.push_back(c);
          Ids folded = fold_numeric_terms(pool, kept);
          const ExprId result =
              folded.empty() ? pool.integer_i32(0) : folded.size() == 1 ? folded[0] : pool.add(std::move(folded));
          if (result == node) return std::nullopt;
          return single_step(name(), node, result);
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
  c.expand = true;
  return c;
}

}  // namespace

const SimplifyRule& pythagorean_multi_angle() { return kPythagoreanMultiAngle; }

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

}  // namespace tessaryn::rulesets

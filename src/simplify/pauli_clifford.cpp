/*
 * Rewrites products of two non-commutative generators by name and runs the simplifier with such a
 * rule added to the defaults. Both rules share generator_pair as their guard, then choose a result
 * from the operand names and report it through one_step; returning nullopt leaves the node alone.
 * The rule objects hold no state, and the list builders only store their addresses. The entry
 * points at the end pass a one-rule list to run_with_default_rules, which places it after the
 * default rules.
 */
#include "simplify/pauli_clifford.h"

#include <expected>
#include <optional>
#include <string_view>

#include "simplify/engine.h"
#include "simplify/rules.h"

namespace tessaryn::rulesets {

namespace {

// The two operands of a product of exactly two non-commutative symbols.
struct GeneratorPair {
  ExprId p;
  ExprId q;
  std::string_view p_name;
  std::string_view q_name;
};

std::optional<GeneratorPair> generator_pair(ExprId node, const ExprPool& pool) {
  const ExprData& n = pool.node(node);
  // The operand count is exact, so sx·sy·sz declines as a whole; no adjacent pair is picked out of
  // a longer product.
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  const ExprId p = n.args()[0], q = n.args()[1];
  const ExprData& a = pool.node(p);
  const ExprData& b = pool.node(q);
  if (a.kind() != Kind::Symbol || b.kind() != Kind::Symbol) return std::nullopt;
  if (a.symbol_commutative() || b.symbol_commutative()) return std::nullopt;
  return GeneratorPair{p, q, a.name(), b.name()};
}

// 0, 1, 2 for "sx", "sy", "sz"; -1 otherwise.
int pauli_index(std::string_view name) {
  // The length test comes first so that both index reads stay in range, and it also rejects longer
  // names such as "sxy".
  if (name.size() != 2 || name[0] != 's') return -1;
  switch (name[1]) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    default: return -1;
  }
}

class PauliAlgebraRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "pauli_algebra"; }
  // The mask lets in every kind of node, so the Mul test in generator_pair does the filtering.
  uint16_t kind_mask() const noexcept override { return rules::any_kind_mask(); }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    std::optional<GeneratorPair> g = generator_pair(node, pool);
    if (!g) return std::nullopt;
    const ExprId i = pool.intern(ExprData::symbol("ImagUnit", Domain::Complex, true));
    const ExprId minus_one = pool.integer_i32(-1);
    const ExprId s[3] = {pool.intern(ExprData::symbol("sx", Domain::Complex, false)),
                         pool.intern(ExprData::symbol("sy", Domain::Complex, false)),
                         pool.intern(ExprData::symbol("sz", Domain::Complex, false))};
    const int a = pauli_index(g->p_name), b = pauli_index(g->q_name);
    // This must precede the table lookup: with a = -1 and b = 0, c would be 4, past the end of s.
    if (a < 0 || b < 0) return std::nullopt;
    ExprId result;
    if (a == b) {
      result = pool.integer_i32(1);
    } else {
      // s_a s_b = i s_c for (a, b, c) cyclic, -i s_c otherwise.
      const int c = 3 - a - b;
      // Adding 3 keeps the dividend positive, since % follows its sign in C++. For sz·sx, a = 2
      // and b = 0 give (0 - 2 + 3) % 3 = 1, so the result is i·sy; for sx·sz the value is 2 and
      // the sign flips.
      const bool cyclic = (b - a + 3) % 3 == 1;
      result = cyclic ? pool.mul({i, s[c]}) : pool.mul({minus_one, i, s[c]});
    }
    if (result == node) return std::nullopt;
    return one_step(name(), node, result);
  }
};

class CliffordOrthogonalRule final : public SimplifyRule {
 public:
  std::string_view name() const noexcept override { return "clifford_orthogonal"; }
  uint16_t kind_mask() const noexcept override { return rules::any_kind_mask(); }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    std::optional<GeneratorPair> g = generator_pair(node, pool);
    if (!g) return std::nullopt;
    if (g->p_name.size() != 8 || g->q_name.size() != 8) return std::nullopt;
    constexpr std::string_view e1 = "cliff_e1", e2 = "cliff_e2";
    ExprId result;
    if ((g->p_name == e1 && g->q_name == e1) || (g->p_name == e2 && g->q_name == e2)) {
      result = pool.integer_i32(1);
    } else if (g->p_name == e1 && g->q_name == e2) {
      const ExprId minus_one = pool.integer_i32(-1);
      result = pool.mul({minus_one, g->q, g->p});
    } else {
      // The pair e2·e1 ends here too: swapping it back would undo the branch above, and the two
      // rewrites could alternate.
      return std::nullopt;
    }
    return one_step(name(), node, result);
  }
};

std::expected<Derived, budget::BudgetError> run_with_default_rules(ExprId expr, ExprPool& pool,
                                                                   const RuleList& extra) {
  const SimplifyConfig config{};
  RuleList list = rules::default_rules(config);
  list.insert(list.end(), extra.begin(), extra.end());
  return rules::simplify_with_rules_or_stop(expr, pool, list, config);
}

}  // namespace

const SimplifyRule& pauli_algebra() {
  // A function-local static is built once, on first use, and keeps its address, so the pointers
  // held in rule lists stay valid between calls.
  static const PauliAlgebraRule rule;
  return rule;
}

const SimplifyRule& clifford_orthogonal() {
  static const CliffordOrthogonalRule rule;
  return rule;
}

RuleList pauli_rules() { return {&pauli_algebra()}; }
RuleList clifford_orthogonal_rules() { return {&clifford_orthogonal()}; }

std::expected<Derived, budget::BudgetError> simplify_pauli_or_stop(ExprId expr, ExprPool& pool) {
  return run_with_default_rules(expr, pool, pauli_rules());
}

std::expected<Derived, budget::BudgetError> simplify_clifford_orthogonal_or_stop(ExprId expr, ExprPool& pool) {
  return run_with_default_rules(expr, pool, clifford_orthogonal_rules());
}

}  // namespace tessaryn::rulesets

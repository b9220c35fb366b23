#include "poly/logic_formula.h"

namespace tessaryn::logic {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

ExprId formula_to_expr(const LogicFormula& f, ExprPool& pool) {
  return std::visit(
      Overloaded{
          [&](const LogicFormula::Atom& a) { return pool.intern(ExprData::predicate(a.kind, IdVec(a.args))); },
          [&](const LogicFormula::And& a) {
            const ExprId l = formula_to_expr(*a.left, pool);
            const ExprId r = formula_to_expr(*a.right, pool);
            return pool.intern(ExprData::predicate(PredicateKind::And, IdVec{l, r}));
          },
          [&](const LogicFormula::Or& a) {
            const ExprId l = formula_to_expr(*a.left, pool);
            const ExprId r = formula_to_expr(*a.right, pool);
            return pool.intern(ExprData::predicate(PredicateKind::Or, IdVec{l, r}));
          },
          [&](const LogicFormula::Not& a) {
            const ExprId i = formula_to_expr(*a.inner, pool);
            return pool.intern(ExprData::predicate(PredicateKind::Not, IdVec{i}));
          },
          [&](const LogicFormula::True&) { return pool.intern(ExprData::predicate(PredicateKind::True, IdVec{})); },
          [&](const LogicFormula::False&) {
            return pool.intern(ExprData::predicate(PredicateKind::False, IdVec{}));
          },
          [&](const LogicFormula::Forall& a) {
            const ExprId b = formula_to_expr(*a.body, pool);
            return pool.intern(ExprData::forall(a.var, b));
          },
          [&](const LogicFormula::Exists& a) {
            const ExprId b = formula_to_expr(*a.body, pool);
            return pool.intern(ExprData::exists(a.var, b));
          },
      },
      f.node);
}

}  // namespace tessaryn::logic

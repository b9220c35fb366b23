#include "ode/sqrt_subterms.h"

#include <algorithm>

namespace tessaryn {

void collect_sqrt_subterms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  // An explicit stack: expressions can be deep. Children are pushed in
  // reverse so that they are visited in order.
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Func:
        if (n.name() == "sqrt" && n.args().size() == 1) {
          if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
          break;
        }
        [[fallthrough]];
      case Kind::Add:
      case Kind::Mul:
        for (auto it = n.args().rbegin(); it != n.args().rend(); ++it) stack.push_back(*it);
        break;
      case Kind::Pow:
        stack.push_back(n.exp());
        stack.push_back(n.base());
        break;
      default:
        break;
    }
  }
}

}  // namespace tessaryn

// A first tour of the expression kernel from C++: build expressions in a
// pool, print them three ways, substitute into them.
#include <cstdio>
#include <string>

#include "kernel/display.h"
#include "kernel/pool.h"

using namespace tessaryn;

namespace {

void show(const ExprPool& pool, const char* label, ExprId e) {
  std::string plain;
  display::fmt_plain(pool, e, plain);
  std::printf("%s\n  plain:   %s\n  unicode: %s\n  latex:   %s\n", label, plain.c_str(),
              display::to_unicode_string(pool, e).c_str(), display::to_latex_string(pool, e).c_str());
}

}  // namespace

int main() {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId alpha = pool.symbol("alpha", Domain::Positive);
  ExprId two = pool.integer_i32(2);
  ExprId half = pool.rational_i32(1, 2);
  ExprId minus_one = pool.integer_i32(-1);

  // (x + 1)^2 - y/x + sqrt(alpha)
  ExprId x_plus_1 = pool.add({x, pool.integer_i32(1)});
  ExprId expr = pool.add({pool.pow(x_plus_1, two), pool.mul({minus_one, y, pool.pow(x, minus_one)}),
                          pool.pow(alpha, half)});
  show(pool, "expression", expr);

  // Interning: the same expression built again is the same id.
  ExprId again = pool.add({pool.pow(alpha, half), pool.pow(pool.add({pool.integer_i32(1), x}), two),
                           pool.mul({pool.pow(x, minus_one), y, minus_one})});
  std::printf("built twice, same id: %s (id %u), pool holds %zu nodes\n", again == expr ? "yes" : "no", expr,
              pool.len());

  // Substitution: x -> sin(y), simultaneously everywhere.
  ExprId sin_y = pool.func("sin", {y});
  ExprId substituted = pool.substitute(expr, {{x, sin_y}});
  show(pool, "with x -> sin(y)", substituted);

  // Binders avoid capture: substituting y -> x under a binder of x renames it.
  ExprId statement = pool.forall(x, pool.gt(pool.add({x, y}), pool.integer_i32(0)));
  show(pool, "statement", statement);
  show(pool, "with y -> x", pool.substitute(statement, {{y, x}}));
  return 0;
}

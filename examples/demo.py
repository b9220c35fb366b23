"""A first tour of tessaryn from Python (run by `make demo`).

Every expression lives in an ExprPool; building the same expression twice
gives the same node, so equality is a comparison of ids.
"""

import os
import pickle
import tempfile
from fractions import Fraction

import tessaryn
from tessaryn import Domain, ExprPool

# 1. A pool and its symbols. A symbol has a domain (Real unless you say so).
pool = ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")
n = pool.symbol("n", Domain.Integer)

# 2. Python operators build expressions; Python numbers join in exactly.
e = (x + 1) ** 2 / y - Fraction(1, 3) * tessaryn.sin(n)
print("expression:", e)

# 3. Three printers: the plain text (fully parenthesised, the stored
#    structure), Unicode and LaTeX for people.
print("plain:     ", str(e))
print("unicode:   ", e.display_unicode())
print("latex:     ", e.display_latex())

# 4. Nodes are hash-consed and canonical: order of a sum does not matter,
#    and nothing is simplified behind your back.
assert x + y == y + x and hash(x + y) == hash(y + x)
print("x - x is kept as", x - x)
print("node view of x + y:", (x + y).node())

# 5. Large sums and products in one step (no intermediate nodes).
big = pool.add([pool.symbol(f"a{i}") ** i for i in range(1, 5)])
print("bulk sum:  ", big)

# 6. Expressions of different pools do not mix.
try:
    x + ExprPool().symbol("z")
except tessaryn.PoolError as err:
    print("PoolError:", err.code)

# 7. Pickling: expressions travel as bytes and come back into their pool.
data = pickle.dumps([e, big])
e2, big2 = pickle.loads(data)
assert e2 == e and big2 == big
print("pickled", len(data), "bytes; round trip equal:", e2 == e)

# 8. Saving and loading a whole pool.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "demo.pool")
    pool.save_to(path)
    loaded = ExprPool.load_from(path)
    again = loaded.symbol("x") + loaded.symbol("y")  # found, not rebuilt
    print("loaded pool gives back", again)

# 9. Differentiation: the derivative with the derivation that produced it.
d = tessaryn.diff(tessaryn.sin(x * x) * y, x)
print("d/dx sin(x^2) y =", d.value)
print("derivation:\n" + d.derivation)
print("gradient:  ", tessaryn.grad(x * x * y, [x, y]))

# 10. Substitution, and matrices of expressions (arithmetic builds nodes;
#     simplify() tidies the entries).
print("subs x -> 2:", tessaryn.subs(x * y + x, {x: 2}))
J = tessaryn.jacobian([x * y, x + y], [x, y])
M = tessaryn.Matrix([[x, 1], [0, y]])
print("jacobian:  ", J)
print("M @ M:     ", (M @ M).simplify())

# 11. Simplification: the default rewrite rules, with the rewrites made.
s = tessaryn.simplify(x + x + 0 * y + x * x * x)
print("simplify:  ", s.value)
print("rewrites:  ", [step["rule"] for step in s.steps])

# 12. Integration: an antiderivative with the rules that found it. Every
#     answer has been differentiated back and compared before it is returned.
r = tessaryn.integrate(x * tessaryn.exp(x), x)
print("∫ x e^x dx =", r.value.display_unicode(), "  by", [step["rule"] for step in r.steps])
r = tessaryn.integrate(1 / (x**3 + 1), x)
print("∫ 1/(x³+1) dx =", tessaryn.simplify(r.value).value.display_unicode())
oo = pool.pos_infinity()
print("∫ 1/(x²+1) over ℝ =", tessaryn.integrate_definite(1 / (x**2 + 1), x, -oo, oo).value.display_unicode())

# 13. Limits (the Gruntz algorithm at infinity) and series.
print("lim sin(x)/x at 0 =", tessaryn.limit(tessaryn.sin(x) / x, x, pool.integer(0)).value)
print("lim log(x+1) - log(x) at ∞ =", tessaryn.limit(tessaryn.log(x + 1) - tessaryn.log(x), x, oo).value)
print("series of e^x cos x:", tessaryn.series(tessaryn.exp(x) * tessaryn.cos(x), x, pool.integer(0), 5).expr.display_unicode())

# 14. Solving: exact roots, and the Gröbner basis of a polynomial system.
print("solve x² - 2x - 3 = 0:", tessaryn.solve([x**2 - 2 * x - 3], [x]))
print("solve x² + y² = 1, x = y:", tessaryn.solve([x**2 + y**2 - 1, x - y], [x, y]))
gb = tessaryn.GroebnerBasis.compute([x**2 + y**2 - 1, x * y - 1], [x, y])
print("Gröbner basis:", [g.display_unicode() for g in gb.to_exprs()])

# 15. Sums: a closed form from Gosper's algorithm, an infinite sum as the
#     limit of its partial sums, and a recurrence from Zeilberger's algorithm
#     with its certificate (sum_k binomial(n, k) satisfies S(n+1) = 2 S(n)).
k = pool.symbol("k", Domain.Integer)
s = tessaryn.sum_definite(k**2, k, pool.integer(1), n)
print("Σ k² for k = 1..n =", tessaryn.simplify_expanded(s.value).value.display_unicode())
print("Σ 1/(k(k+1)) for k ≥ 1 =", tessaryn.sum_definite(1 / (k * (k + 1)), k, pool.integer(1), oo).value)
z = tessaryn.zeilberger(pool.func("binomial", [n, k]), n, k)
print("Zeilberger:", z)

# 16. Differential equations: a linear system with initial conditions, the
#     answer substituted back before it is returned.
t, u, v = pool.symbol("t"), pool.symbol("u"), pool.symbol("v")
ode = tessaryn.ODE([u, v], [v, -u], t).with_ic(u, pool.integer(1)).with_ic(v, pool.integer(0))
sol = tessaryn.dsolve_system(ode)
print("u' = v, v' = -u, u(0) = 1, v(0) = 0:", sol["y_of_t"], "by", sol["method"])

# 17. Matrices, groups and validated numerics.
A = tessaryn.Matrix([[pool.integer(2), 1], [1, 2]])
print("eigenvalues of", A, ":", A.eigenvals())
print("order of S_8:", tessaryn.PermutationGroup.symmetric(8).order())
box = tessaryn.bound_on_box(x * tessaryn.sin(x) - x**2, [(x, -1, 2)])
print("x sin x - x² on [-1, 2] lies in", box)

# 18. Budgets stop long work with an error of their own, never a partial
#     answer: a step limit on the Gröbner basis of cyclic-4.
w, z = pool.symbol("w"), pool.symbol("z")
cyclic4 = [w + x + y + z, w * x + x * y + y * z + z * w, w * x * y + x * y * z + y * z * w + z * w * x, w * x * y * z - 1]
tessaryn.push_budget(max_steps=10)
try:
    tessaryn.GroebnerBasis.compute(cyclic4, [w, x, y, z])
except tessaryn.BudgetExceededError as err:
    # The stop is the point of this step: the demo ends on it on purpose.
    print("deliberate stop (a 10-step budget on cyclic-4), as intended -> BudgetExceededError:", err.code)
finally:
    tessaryn.pop_budget()

print("The tour ran to its end.")

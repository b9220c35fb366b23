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

# Series, limits, integration and evaluation join the Python module as those
# parts of the library land.

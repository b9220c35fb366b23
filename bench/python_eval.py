"""eval_expr through the tessaryn module against SymPy, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_eval.py

The expression: a sum of terms of seven shapes in x and y (products and
quotients of sin, cos, exp, log, sqrt and atan of affine and quadratic
arguments with rational coefficients, and integer powers), about 10^4
distinct nodes in a tessaryn pool; the same expression is built in SymPy.
A second expression of about 10^4 nodes uses only sums, products and
integer powers (the shape of polynomial and rational results). For each:
  eval_expr, 10^3 points        T.eval_expr(e, {x: a, y: b}) at 1000 points
  sympy lambdify("math")         the generated function at the same points
                                 (the time to generate it is shown apart)
  sympy evalf(subs=...)          per point, measured on a few points
and, apart: eval_expr's first call on an expression not evaluated before
(the tree walk), and evaluate(mode="f64") (five functions only, so on a sum
of sin/cos/exp/log/sqrt shapes; it has no compiled path).
The ratios compare time per point. Times are the process's CPU time (the
machine is shared with other work; wall time would count the waits), best
of five runs. Values are checked against each other.
"""

import math
import random
import sys
import time

import tessaryn as T

try:
    import sympy
except ImportError:
    sympy = None


class TessarynLib:
    def __init__(self):
        self.pool = T.ExprPool()
        self.x, self.y = self.pool.symbol("x"), self.pool.symbol("y")
        self.sin, self.cos, self.exp, self.log, self.sqrt, self.atan = T.sin, T.cos, T.exp, T.log, T.sqrt, T.atan

    def q(self, p, r):
        return self.pool.rational(p, r)

    def n(self, k):
        return self.pool.integer(k)

    def add(self, terms):
        return self.pool.add(terms)


class SympyLib:
    def __init__(self):
        self.x, self.y = sympy.symbols("x y")
        self.sin, self.cos, self.exp, self.log, self.sqrt, self.atan = (
            sympy.sin, sympy.cos, sympy.exp, sympy.log, sympy.sqrt, sympy.atan)

    def q(self, p, r):
        return sympy.Rational(p, r)

    def n(self, k):
        return sympy.Integer(k)

    def add(self, terms):
        return sympy.Add(*terms)


def build(lib, n_terms, elementary_only=False):
    x, y, q, n = lib.x, lib.y, lib.q, lib.n
    terms = []
    rnd = random.Random(5)
    shapes = 5 if elementary_only else 7
    for i in range(n_terms):
        a, b, c = q(rnd.randint(1, 9), rnd.randint(1, 9)), q(rnd.randint(-9, 9), rnd.randint(1, 9)), n(i + 1)
        k = i % shapes
        if k == 0:
            t = c * lib.sin(a * x + b * y)
        elif k == 1:
            t = lib.cos(x * y + b) * (x + c) ** 2
        elif k == 2:
            t = lib.exp(-(a * x) ** 2) * (y - b)
        elif k == 3:
            t = lib.log(x ** 2 + y ** 2 + c) / (x + c)
        elif k == 4:
            t = lib.sqrt(a * y ** 2 + c) * lib.sin(x + b)
        elif k == 5:
            t = lib.atan(c * x - y) ** 2
        else:
            t = (x + b) ** (i % 4 + 2) * lib.cos(a * y)
        terms.append(t)
    return lib.add(terms)


def build_arithmetic(lib, n_terms):
    """Sums, products and integer powers only: the shape of polynomial and
    rational results."""
    x, y, q, n = lib.x, lib.y, lib.q, lib.n
    rnd = random.Random(6)
    terms = []
    for i in range(n_terms):
        a, b = q(rnd.randint(-9, 9), rnd.randint(1, 9)), q(rnd.randint(1, 9), rnd.randint(1, 9))
        k = i % 3
        if k == 0:
            t = n(i + 1) * (x + a) ** (i % 4 + 1) * (y - b) * (x * y + b)
        elif k == 1:
            t = (x * y + a) / (x ** 2 + b * y ** 2 + n(i % 5 + 1)) + a * x ** 3
        else:
            t = (a * x + b * y) ** 2 * (x - y + n(i % 7)) * (b * x - a)
        terms.append(t)
    return lib.add(terms)


def node_count(e):
    seen = set()
    stack = [e]
    while stack:
        v = stack.pop()
        if v in seen:
            continue
        seen.add(v)
        for part in v.node()[1:]:
            if isinstance(part, type(e)):
                stack.append(part)
            elif isinstance(part, list):
                stack.extend(c for c in part if isinstance(c, type(e)))
    return len(seen)


def best(fn, runs=5):
    times = []
    for _ in range(runs):
        t = time.process_time()
        fn()
        times.append(time.process_time() - t)
    return min(times)


def measure(name, tl, e, sl, s, points):
    """Rows for one expression; answers (ours, lambdify, evalf) per point."""
    x, y = tl.x, tl.y
    ours = []

    def run_ours():
        ours.clear()
        for a, b in points:
            ours.append(T.eval_expr(e, {x: a, y: b}))

    if s is None:
        t_ours = best(run_ours) / len(points)
        print(f"{name}: {node_count(e)} distinct nodes in the pool")
        print(f"  {'eval_expr, 10^3 points':32s} {t_ours * 1e6:10.2f} us/point")
        return t_ours, None, None
    t = time.process_time()
    f = sympy.lambdify((sl.x, sl.y), s, "math")
    t_gen = time.process_time() - t
    theirs = []

    def run_lambdify():
        theirs.clear()
        for a, b in points:
            theirs.append(f(a, b))

    # The two loops alternate, so that both see the same load.
    t_ours = t_lambdify = math.inf
    for _ in range(7):
        t_ours = min(t_ours, best(run_ours, 1))
        t_lambdify = min(t_lambdify, best(run_lambdify, 1))
    t_ours /= len(points)
    t_lambdify /= len(points)
    print(f"{name}: {node_count(e)} distinct nodes in the pool")
    print(f"  {'eval_expr, 10^3 points':32s} {t_ours * 1e6:10.2f} us/point")
    few = points[:: len(points) // 4][:4]
    t = time.process_time()
    evalf_values = [s.evalf(subs={sl.x: a, sl.y: b}) for a, b in few]
    t_evalf = (time.process_time() - t) / len(few)
    worst = max(abs(u - v) / max(abs(v), 1.0) for u, v in zip(ours, theirs))
    worst_evalf = max(abs(ours[points.index(p)] - float(v)) / max(abs(float(v)), 1.0)
                      for p, v in zip(few, evalf_values))
    print(f"  {'sympy lambdify(math)':32s} {t_lambdify * 1e6:10.2f} us/point   (generating it: {t_gen:.2f} s)")
    print(f"  {'sympy evalf(subs=...)':32s} {t_evalf * 1e6:10.2f} us/point   (on {len(few)} points)")
    print(f"  ratio lambdify / eval_expr: {t_lambdify / t_ours:8.1f}x")
    print(f"  ratio evalf / eval_expr:    {t_evalf / t_ours:8.1f}x")
    print(f"  largest relative difference: {worst:.2e} to lambdify, {worst_evalf:.2e} to evalf")
    if worst > 1e-10 or worst_evalf > 1e-10:
        sys.exit("values disagree")
    return t_ours, t_lambdify, t_evalf


def main():
    points = [(0.25 + 1.5 * i / 1000, -0.8 + 1.3 * i / 1000) for i in range(1000)]
    tl = TessarynLib()
    sl = SympyLib() if sympy is not None else None
    if sympy is not None:
        print(f"sympy {sympy.__version__}")
    else:
        print("sympy not available: no comparison")
    measure("mixed functions (2300 terms)", tl, build(tl, 2300), sl, build(sl, 2300) if sl else None, points)
    measure("arithmetic (2300 terms)", tl, build_arithmetic(tl, 2300), sl,
            build_arithmetic(sl, 2300) if sl else None, points)

    # One call on an expression never evaluated before (the tree walk), and
    # evaluate() in doubles, which has no compiled path.
    fresh = TessarynLib()
    f = build(fresh, 2300)
    t = time.process_time()
    T.eval_expr(f, {fresh.x: 0.5, fresh.y: 0.25})
    print(f"{'eval_expr, first call (mixed)':34s} {(time.process_time() - t) * 1e6:10.2f} us")
    ef = build(tl, 2300, elementary_only=True)
    x, y = tl.x, tl.y
    t_evaluate = best(lambda: [T.evaluate(ef, {x: a, y: b}, mode="f64") for a, b in points[:200]]) / 200
    print(f"{'evaluate(mode=f64), elementary':34s} {t_evaluate * 1e6:10.2f} us/point")


if __name__ == "__main__":
    main()

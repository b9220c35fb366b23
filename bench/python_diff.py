"""Differentiation through the tessaryn module against SymPy, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_diff.py

Rows:
  diff, ~10^4 nodes   diff(e, x) of a sum of 2600 terms of seven shapes
                      (products of consecutive terms every other time); the
                      same expression is built in both systems
  diff_forward        the same expression in forward mode (tessaryn only:
                      SymPy has one differentiator)
  grad, 100 vars      tessaryn.grad(e, vars) against [sympy.diff(e, v) for v
                      in vars] on sum_i sin(x_i x_{i+1}) + exp(x_i) x_{i+7}^2
                      + log(1 + x_i^2) / x_{i+3}
Each row is the best of a few runs, each on a freshly built expression in a
fresh pool (SymPy: a fresh expression after clearing its cache), so that no
run finds the results of an earlier one.
"""

import sys
import time

import tessaryn

from benchutil import count_nodes

try:
    import sympy
    from sympy.core.cache import clear_cache
except ImportError:
    sympy = None


def mixed(lib, x, n_terms):
    sin, cos, exp, log, sqrt, atan = lib.sin, lib.cos, lib.exp, lib.log, lib.sqrt, lib.atan
    terms = []
    for i in range(n_terms):
        k, c = i % 7, i + 1
        if k == 0:
            t = c * sin(x * c + i)
        elif k == 1:
            t = cos(x ** (i % 5 + 2)) * x
        elif k == 2:
            t = exp(x / c) * (x + c)
        elif k == 3:
            t = log(x ** 2 + c)
        elif k == 4:
            t = sqrt(x + c) * sin(x)
        elif k == 5:
            t = atan(c * x) ** 2
        else:
            t = (x + c) ** (i % 4 + 2) * cos(c * x)
        terms.append(t)
    parts = []
    for i in range(0, n_terms - 1, 2):
        parts.append(terms[i] * terms[i + 1] if i % 4 == 0 else terms[i] + terms[i + 1])
    return parts


def many_variables(lib, v):
    n = len(v)
    parts = []
    for i in range(n):
        parts.append(lib.sin(v[i] * v[(i + 1) % n]))
        parts.append(lib.exp(v[i]) * v[(i + 7) % n] ** 2)
        parts.append(lib.log(1 + v[i] ** 2) / v[(i + 3) % n])
    return parts


def tessaryn_sum(pool, parts):
    return pool.add(parts)


def best(fn, setup, repeat):
    times = []
    for _ in range(repeat):
        args = setup()
        t0 = time.perf_counter()
        fn(*args)
        times.append(time.perf_counter() - t0)
    return min(times)


def row(label, ours, theirs=None):
    if theirs is None:
        print(f"{label:28s} {ours * 1e3:10.2f} ms")
    else:
        print(f"{label:28s} {ours * 1e3:10.2f} ms   sympy {theirs * 1e3:11.1f} ms   x{theirs / ours:8.1f}")


def main():
    print(f"python {sys.version.split()[0]}, sympy {sympy.__version__ if sympy else 'absent'}")
    n_terms = 2600

    def ours_mixed():
        pool = tessaryn.ExprPool()
        x = pool.symbol("x")
        return tessaryn_sum(pool, mixed(tessaryn, x, n_terms)), x

    e, _ = ours_mixed()
    print(f"mixed expression: {count_nodes(e)} distinct nodes")
    t_diff = best(lambda e, x: tessaryn.diff(e, x), ours_mixed, 5)
    t_fwd = best(lambda e, x: tessaryn.diff_forward(e, x), ours_mixed, 5)

    def ours_many():
        pool = tessaryn.ExprPool()
        v = [pool.symbol(f"x{i}") for i in range(100)]
        return tessaryn_sum(pool, many_variables(tessaryn, v)), v

    t_grad = best(lambda e, v: tessaryn.grad(e, v), ours_many, 20)

    if sympy is None:
        row("diff, ~10^4 nodes", t_diff)
        row("diff_forward, ~10^4 nodes", t_fwd)
        row("grad, 100 vars", t_grad)
        return

    def sympy_mixed():
        clear_cache()
        x = sympy.Symbol("x")
        return sympy.Add(*mixed(sympy, x, n_terms)), x

    def sympy_many():
        clear_cache()
        v = sympy.symbols("x0:100")
        return sympy.Add(*many_variables(sympy, v)), v

    s_diff = best(lambda e, x: sympy.diff(e, x), sympy_mixed, 2)
    s_grad = best(lambda e, v: [sympy.diff(e, vi) for vi in v], sympy_many, 3)
    row("diff, ~10^4 nodes", t_diff, s_diff)
    row("diff_forward, ~10^4 nodes", t_fwd, s_diff)
    row("grad, 100 vars", t_grad, s_grad)


if __name__ == "__main__":
    main()

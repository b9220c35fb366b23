"""Homotopy continuation throughput: solve_numerical on cyclic-5 (120
paths) and katsura-6 (64 paths), one call each in this process, with the
Krawczyk certification of every real endpoint included. There is no Debian
peer for this; the goal is under one second per system.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_homotopy.py

Measured here (8-core x86-64 shared with other jobs):

    system       paths   real   certified   seconds   paths/s
    cyclic-5       120     10          10     0.364       330
    katsura-6       64     32          32     0.130       492

(cyclic-5 includes the second tracking, with smaller steps, of the paths
that met another path at a real root.)
"""

import os
import re
import sys
import time

import tessaryn as T

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from python_groebner import cyclic, katsura  # noqa: E402


def build(pool, vars_, eqs):
    xs = {v: pool.symbol(v) for v in vars_}

    def one(text):
        terms = []
        for sign, body in re.findall(r"([+-]?)([^+-]+)", text):
            t = pool.integer(-1 if sign == "-" else 1)
            for f in body.split("*"):
                t = t * (pool.integer(int(f)) if f.isdigit() else xs[f])
            terms.append(t)
        return pool.add(terms)

    return [one(e) for e in eqs], [xs[v] for v in vars_]


def main():
    print(f"{'system':12s} {'paths':>5s} {'real':>6s} {'certified':>11s} {'seconds':>9s} {'paths/s':>9s}")
    for name, (vars_, eqs), paths in (("cyclic-5", cyclic(5), 120), ("katsura-6", katsura(6), 64)):
        pool = T.ExprPool()
        polys, gens = build(pool, vars_, eqs)
        start = time.perf_counter()
        sols = T.solve_numerical(polys, gens)
        t = time.perf_counter() - start
        cert = sum(s.smale_certified for s in sols)
        print(f"{name:12s} {paths:5d} {len(sols):6d} {cert:11d} {t:9.3f} {paths / t:9.0f}")


if __name__ == "__main__":
    main()

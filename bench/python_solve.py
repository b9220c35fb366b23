"""solve and diophantine against SymPy in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_solve.py

Rows: 30 small zero-dimensional systems (2-4 variables, degree <= 4, the
lex basis triangular with quadratic steps; half of them given as sums of
the triangular equations, two with denominators), solved exactly by
tessaryn's solve and by SymPy's solve(dict=True); the same with
numeric=True against SymPy's nsolve-free road (solve then evalf); and Pell
units x² − D·y² = 1 with long continued-fraction periods through
diophantine against diop_DN. Each side runs in a fresh process on one
thread; times cover the calls only (expressions built before the clock
starts). Ratios are SymPy's time over ours. Goals: >= 30x on the solve
table, >= 10x on diop_DN.

Measured here (8-core x86-64 shared with other jobs, heavily loaded; total
ms over the rows, two runs):

    table                       tessaryn         SymPy          ratio
    solve, exact (30)           47.4 / 117.9     3253 / 3169    68.6 / 26.9
    solve, numeric=True (30)    75.4 /  72.6     3744 / 3734    49.6 / 51.5
    Pell units (5)                 - /   7.6        - /   24.9     - / 3.3

Pell units after the convergent's product tree got in-place leaves (runs of
48 terms by the recurrence, products by mpz_mul/addmul into the result):
2.1 / 2.1 ms against SymPy's 17.7 / 23.7 ms, ratios 8.3 / 11.4 (load 18 on
the shared machine). What remains per call is mostly the call's own thread
start and the conversions of the 4153-digit answer.
"""

import json
import random
import subprocess
import sys

PELL_D = [1000003, 4729494, 9999991, 12345679, 99999989]


def systems():
    rng = random.Random(20261216)
    out = []
    while len(out) < 30:
        n = [2, 2, 3, 3, 4][len(out) % 5]
        vs = [f"x{i}" for i in range(n)]
        eqs = []
        for k in range(n - 1, -1, -1):
            later = vs[k + 1:]
            lin = "+".join(f"{rng.randint(-3, 3)}*{v}" for v in later) or "0"
            if rng.random() < 0.5:
                eqs.append(f"{vs[k]}**2+({lin})*{vs[k]}-{rng.randint(1, 9)}")
            else:
                eqs.append(f"{vs[k]}-({lin})-{rng.randint(-5, 5)}")
        if len(out) % 2 == 1 and n > 1:
            eqs = [f"({eqs[0]})+({eqs[-1]})"] + eqs[1:]
        if len(out) % 15 == 7:
            eqs.append(f"1/({vs[0]}-100)")
            eqs = eqs[:-1] + [f"({eqs[0]})/({vs[-1]}-50)"]
            eqs = eqs[1:]
        out.append((vs, eqs))
    return out


OURS = r"""
import json, sys, time
import tessaryn as T
rows, numeric, pell = json.loads(sys.argv[1])
pool = T.ExprPool()
built = []
for vs, eqs in rows:
    syms = {v: pool.symbol(v) for v in vs}
    built.append(([eval(e, {}, dict(syms)) for e in eqs], [syms[v] for v in vs]))
counts = []
start = time.perf_counter()
for eqs, vs in built:
    counts.append(len(T.solve(eqs, vs, numeric=numeric)))
t = time.perf_counter() - start
x, y = pool.symbol("x"), pool.symbol("y")
peqs = [x**2 - pool.integer(D) * y**2 - 1 for D in pell]
start = time.perf_counter()
units = [str(T.diophantine(e, [x, y]).fundamental[0]) for e in peqs]
print(json.dumps([t, counts, time.perf_counter() - start, units]))
"""

SYMPY = r"""
import json, sys, time
import sympy as sp
from sympy.solvers.diophantine.diophantine import diop_DN
rows, numeric, pell = json.loads(sys.argv[1])
built = []
for vs, eqs in rows:
    syms = sp.symbols(" ".join(vs))
    if not isinstance(syms, tuple):
        syms = (syms,)
    loc = dict(zip(vs, syms))
    built.append(([sp.sympify(e, locals=loc) for e in eqs], syms))
counts = []
start = time.perf_counter()
for eqs, vs in built:
    sols = sp.solve(eqs, vs, dict=True)
    if numeric:
        sols = [{k: v.evalf() for k, v in s.items()} for s in sols]
    counts.append(len(sols))
t = time.perf_counter() - start
start = time.perf_counter()
units = [str(diop_DN(D, 1)[0][0]) for D in pell]
print(json.dumps([t, counts, time.perf_counter() - start, units]))
"""


def run(python, source, payload):
    out = subprocess.run([python, "-c", source, json.dumps(payload)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main():
    rows = systems()
    print(f"{'table':26s} {'tessaryn':>10s} {'SymPy':>10s} {'ratio':>8s}")
    for numeric in (False, True):
        ours = run(sys.executable, OURS, [rows, numeric, PELL_D])
        theirs = run("python3", SYMPY, [rows, numeric, PELL_D])
        if ours[1] != theirs[1]:
            raise SystemExit(f"solution counts differ: {ours[1]} vs {theirs[1]}")
        name = "solve, numeric=True (30)" if numeric else "solve, exact (30)"
        print(f"{name:26s} {ours[0] * 1e3:10.1f} {theirs[0] * 1e3:10.1f} {theirs[0] / ours[0]:8.1f}")
    if ours[3] != theirs[3]:
        raise SystemExit("Pell units differ")
    print(f"{'Pell units (5)':26s} {ours[2] * 1e3:10.1f} {theirs[2] * 1e3:10.1f} {theirs[2] / ours[2]:8.1f}")


if __name__ == "__main__":
    main()

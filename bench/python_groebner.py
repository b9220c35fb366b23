"""Gröbner bases over Q in one run: GroebnerBasis.compute against Singular's
`std` (option(redSB), timed with rtimer) and SymPy's `groebner`.

Run with the built module on the path, Singular on the PATH and SymPy in the
PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_groebner.py

Rows: grevlex bases of cyclic-5, cyclic-6, katsura-5, katsura-6 and
katsura-7, and lex bases of katsura-5 and katsura-6 (tessaryn: grevlex, then
FGLM; Singular: `stdfglm`; SymPy: groebner with order="lex"). Every
measurement is one call in a fresh process on one thread; tessaryn's time
includes the conversion of the expressions into GbPoly, Singular's covers
the `std` call only. SymPy runs only where it finishes within SYMPY_LIMIT
seconds; a larger time is shown as ">limit". Ratios: peer time over ours
(above 1 we are faster). Goals: Singular/ours >= 0.5, SymPy/ours >= 50.

Measured here (8-core x86-64 shared with other jobs, load average 9-25
during the run, so every entry is noisy; ms):

    system        order     tessaryn   Singular  ratio      SymPy    ratio
    cyclic-5      grevlex      15.7        3.0    0.19      558.2       35
    cyclic-6      grevlex     135.9       51.0    0.38    64693.7      476
    katsura-5     grevlex       6.4        9.0    1.42     1117.0      176
    katsura-6     grevlex      28.7       57.0    1.99    21272.0      741
    katsura-7     grevlex     458.2      941.0    2.05   195952.8      428
    katsura-5     lex          43.9       98.0    2.23   >300000    >6834
    katsura-6     lex         448.7     1984.0    4.42   >300000     >669

The cyclic rows miss the 0.5 goal: in a warm process cyclic-5 takes 1.3-2 ms
and cyclic-6 46-80 ms, so part of the gap is the first call's start-up.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import katsura, run_singular  # noqa: E402

SYMPY_LIMIT = 300

ROWS = [
    ("cyclic", 5, "grevlex"),
    ("cyclic", 6, "grevlex"),
    ("katsura", 5, "grevlex"),
    ("katsura", 6, "grevlex"),
    ("katsura", 7, "grevlex"),
    ("katsura", 5, "lex"),
    ("katsura", 6, "lex"),
]


def cyclic(n):
    v = [f"x{i}" for i in range(n)]
    eqs = []
    for d in range(1, n):
        eqs.append("+".join("*".join(v[(s + k) % n] for k in range(d)) for s in range(n)))
    eqs.append("*".join(v) + "-1")
    return v, eqs


SYSTEMS = {"cyclic": cyclic, "katsura": katsura}

# The tessaryn child: builds the expressions (the equations as sums of
# products of symbols and integers), then times conversion and basis.
OURS = r"""
import json, re, sys, time
import tessaryn as T
vars_, eqs, order = json.loads(sys.argv[1])
pool = T.ExprPool()
xs = {v: pool.symbol(v) for v in vars_}
def build(text):
    terms = []
    for sign, body in re.findall(r"([+-]?)([^+-]+)", text):
        t = pool.integer(-1 if sign == "-" else 1)
        for f in body.split("*"):
            t = t * (pool.integer(int(f)) if f.isdigit() else xs[f])
        terms.append(t)
    return pool.add(terms)
polys = [build(e) for e in eqs]
gens = [xs[v] for v in vars_]
start = time.perf_counter()
g = T.GroebnerBasis.compute(polys, gens, order=order)
elapsed = time.perf_counter() - start
print(json.dumps([elapsed, len(g)]))
"""

SYMPY = r"""
import json, sys, time
import sympy as sp
vars_, eqs, order = json.loads(sys.argv[1])
gens = sp.symbols(" ".join(vars_))
loc = dict(zip(vars_, gens))
exprs = [sp.sympify(e, locals=loc) for e in eqs]
start = time.perf_counter()
g = sp.groebner(exprs, *gens, order=order)
print(json.dumps([time.perf_counter() - start, len(g.exprs)]))
"""


def singular(vars_, eqs, order):
    ring = {"grevlex": "dp", "lex": "lp"}[order]
    command = "std" if order == "grevlex" else "stdfglm"
    script = (
        f"ring r=0,({','.join(vars_)}),{ring}; option(redSB); system(\"--ticks-per-sec\",1000);\n"
        f"ideal i={','.join(eqs)};\nint t=rtimer; ideal g={command}(i); int e=rtimer-t;\n"
        'print(string(e)+" "+string(size(g))); quit;\n'
    )
    out = run_singular(script).split()
    return float(out[0]) / 1000.0, int(out[1])


def child(python, source, payload, limit):
    try:
        out = subprocess.run([python, "-c", source, json.dumps(payload)], capture_output=True, text=True,
                             timeout=limit, check=True).stdout
    except subprocess.TimeoutExpired:
        return None
    return json.loads(out)


def main():
    print(f"{'system':13s} {'order':8s} {'tessaryn':>9s} {'Singular':>10s} {'ratio':>6s} {'SymPy':>10s} {'ratio':>8s}")
    for kind, n, order in ROWS:
        vars_, eqs = SYSTEMS[kind](n)
        payload = [vars_, eqs, order]
        ours = child(sys.executable, OURS, payload, 3600)
        sing = singular(vars_, eqs, order)
        sym = child("python3", SYMPY, payload, SYMPY_LIMIT)
        if sing[1] != ours[1] or (sym is not None and sym[1] != ours[1]):
            raise SystemExit(f"{kind}-{n} {order}: the systems disagree on the number of generators")
        t = ours[0] * 1e3
        s = sing[0] * 1e3
        sy = f"{sym[0] * 1e3:10.1f}" if sym else f">{SYMPY_LIMIT * 1000:9d}"
        sr = f"{sym[0] * 1e3 / t:8.0f}" if sym else f">{SYMPY_LIMIT * 1000 / t:7.0f}"
        print(f"{kind}-{n:<6d} {order:8s} {t:9.1f} {s:10.1f} {s / t:6.2f} {sy} {sr}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

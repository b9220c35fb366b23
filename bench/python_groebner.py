"""Gröbner bases over Q in one run: GroebnerBasis.compute against Singular's
`std` (option(redSB)) and SymPy's `groebner`.

Run with the built module on the path, Singular on the PATH and SymPy in the
PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_groebner.py \
        [--baseline OTHER/build/python] [--no-sympy]

Rows: grevlex bases of cyclic-5, cyclic-6, katsura-5, katsura-6 and
katsura-7, and lex bases of cyclic-5, katsura-5 and katsura-6 (tessaryn:
grevlex, then FGLM; Singular: `stdfglm`; SymPy: groebner with order="lex").

What is timed, so that like is compared with like:
  - "first": one call in a fresh process. tessaryn's child process builds the
    expressions and times GroebnerBasis.compute, the conversion of the
    expressions into GbPoly included. Singular's time (rtimer in
    microseconds) covers its first `std` call inside its own fresh process;
    neither includes starting the process or loading the module.
  - "warm": the same call repeated in the same process (at most 200 times,
    until the repeats took 3 s), the fastest repeat, for both systems.
    Singular's interpreter keeps its ring and ideal between the repeats as
    our process keeps its expressions.
SymPy (skipped with --no-sympy) runs once per row, only where it finishes
within SYMPY_LIMIT seconds; a larger time is shown as ">limit".
Ratios: peer time over ours (above 1 we are faster). With --baseline, the
same rows are also timed with the module found in that directory (another
build), in the same run, as the "before" columns.

Every row checks that tessaryn's reduced basis (and the baseline's) is
Singular's: the same set of monic polynomials, coefficient by coefficient.

Measured here (15-core x86-64 shared with other jobs, load average 5.3 at
the start of the run and 5.2 at its end; ms; "before" is the build before
the packed dehomogenization, the word accumulator of the matrix step and
the packed FGLM normal forms, timed in the same run with --baseline):

    system      order     before   warm  tessaryn   warm  Singular   warm  ratio  warm
    cyclic-5    grevlex     2.00   1.46      1.11   0.50      1.24   0.85   1.11  1.72
    cyclic-6    grevlex    47.49  33.08     28.40  25.78     50.91  49.48   1.79  1.92
    katsura-5   grevlex     4.10   3.33      3.08   2.43     12.89   7.42   4.18  3.05
    katsura-6   grevlex    30.71  25.94     24.91  23.89     65.14  65.14   2.62  2.73
    katsura-7   grevlex   213.21 213.21    203.97 203.97    621.38 579.35   3.05  2.84
    cyclic-5    lex         9.56   5.67      3.76   2.71      4.89   3.06   1.30  1.13
    katsura-5   lex        29.86  26.00     22.52  19.15     65.27  48.65   2.90  2.54
    katsura-6   lex       395.65 378.41    495.73 343.38   1820.93 1697.09  3.67  4.94

A single first call is noisy on a shared machine (katsura-6 lex first:
341-361 ms after against 381-398 ms before in three alternating runs
right after). Instructions per call (callgrind, conversion included),
before -> after: cyclic-5 grevlex 13.2M -> 4.2M, cyclic-6 309M -> 238M,
katsura-5 29.8M -> 20.9M, katsura-6 251M -> 227M, katsura-7 2044M ->
1975M; lex: cyclic-5 53.7M -> 23.8M, katsura-5 224M -> 162M, katsura-6
3114M -> 2680M.
"""

import json
import os
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import katsura, run_singular  # noqa: E402

SYMPY_LIMIT = 300
REPEATS = 200
REPEAT_SECONDS = 3.0

ROWS = [
    ("cyclic", 5, "grevlex"),
    ("cyclic", 6, "grevlex"),
    ("katsura", 5, "grevlex"),
    ("katsura", 6, "grevlex"),
    ("katsura", 7, "grevlex"),
    ("cyclic", 5, "lex"),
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
# products of symbols and integers), times the first call and the warm
# repeats, and prints the times and the basis (terms of monic polynomials).
OURS = r"""
import json, re, sys, time
import tessaryn as T
vars_, eqs, order, repeats, seconds = json.loads(sys.argv[1])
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
first = time.perf_counter() - start
warm, spent = first, 0.0
for _ in range(repeats):
    if spent > seconds:
        break
    start = time.perf_counter()
    T.GroebnerBasis.compute(polys, gens, order=order)
    t = time.perf_counter() - start
    warm, spent = min(warm, t), spent + t
basis = [[[list(e), str(c)] for e, c in p.terms()] for p in g]
print(json.dumps([first, warm, basis]))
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


def as_set(basis):
    """A reduced basis as a set of polynomials, each a frozenset of
    (exponents, coefficient)."""
    return {frozenset((tuple(e), Fraction(c)) for e, c in p) for p in basis}


def singular(vars_, eqs, order):
    """(first, warm, basis) of Singular's std (grevlex) or stdfglm (lex)."""
    ring = {"grevlex": "dp", "lex": "lp"}[order]
    command = "std" if order == "grevlex" else "stdfglm"
    limit = int(REPEAT_SECONDS * 1e6)
    script = (
        f"ring r=0,({','.join(vars_)}),{ring}; option(redSB); system(\"--ticks-per-sec\",1000000);\n"
        f"ideal i={','.join(eqs)};\n"
        f"int t=rtimer; ideal g={command}(i); int first=rtimer-t;\n"
        "int best=first; int spent=0; int reps=0; int e;\n"
        f"while (reps < {REPEATS} && spent <= {limit}) {{ t=rtimer; g={command}(i); e=rtimer-t;"
        " if (e < best) { best=e; } spent=spent+e; reps=reps+1; }\n"
        'print(string(first)+" "+string(best));\n'
        "int k; poly p;\n"
        "for (k=1; k<=size(g); k++) { p=g[k]/leadcoef(g[k]);"
        ' while (p != 0) { print("T "+string(k)+" "+string(leadexp(p))+" "+string(leadcoef(p))); p=p-lead(p); } }\n'
        "quit;\n"
    )
    lines = run_singular(script).split("\n")
    first, best = (float(x) / 1e6 for x in lines[0].split())
    polys = {}
    for line in lines[1:]:
        if not line.startswith("T "):
            continue
        _, k, exps, coeff = line.split()
        polys.setdefault(int(k), []).append([[int(x) for x in exps.split(",")], coeff])
    return first, best, list(polys.values())


def child(python, source, payload, limit, path=None):
    env = dict(os.environ)
    if path is not None:
        env["PYTHONPATH"] = path
    try:
        out = subprocess.run([python, "-c", source, json.dumps(payload)], capture_output=True, text=True,
                             timeout=limit, check=True, env=env).stdout
    except subprocess.TimeoutExpired:
        return None
    return json.loads(out)


def main():
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        baseline = args[args.index("--baseline") + 1]
    use_sympy = "--no-sympy" not in args
    head = f"{'system':11s} {'order':8s}"
    if baseline:
        head += f" {'before':>9s} {'warm':>8s}"
    head += f" {'tessaryn':>9s} {'warm':>8s} {'Singular':>9s} {'warm':>8s} {'ratio':>6s} {'warm':>6s}"
    if use_sympy:
        head += f" {'SymPy':>10s} {'ratio':>8s}"
    print(head + "   (ms; ratio = peer / ours)")
    for kind, n, order in ROWS:
        vars_, eqs = SYSTEMS[kind](n)
        payload = [vars_, eqs, order, REPEATS, REPEAT_SECONDS]
        ours = child(sys.executable, OURS, payload, 3600)
        before = child(sys.executable, OURS, payload, 3600, baseline) if baseline else None
        sing = singular(vars_, eqs, order)
        want = as_set(sing[2])
        if as_set(ours[2]) != want or (before is not None and as_set(before[2]) != want):
            raise SystemExit(f"{kind}-{n} {order}: the reduced bases differ from Singular's")
        sym = child("python3", SYMPY, [vars_, eqs, order], SYMPY_LIMIT) if use_sympy else None
        if sym is not None and sym[1] != len(want):
            raise SystemExit(f"{kind}-{n} {order}: SymPy's basis has another number of generators")
        t, tw = ours[0] * 1e3, ours[1] * 1e3
        s, sw = sing[0] * 1e3, sing[1] * 1e3
        row = f"{kind}-{n:<4d} {order:8s}"
        if before:
            row += f" {before[0] * 1e3:9.2f} {before[1] * 1e3:8.2f}"
        row += f" {t:9.2f} {tw:8.2f} {s:9.2f} {sw:8.2f} {s / t:6.2f} {sw / tw:6.2f}"
        if use_sympy:
            sy = f"{sym[0] * 1e3:10.1f}" if sym else f">{SYMPY_LIMIT * 1000:9d}"
            sr = f"{sym[0] * 1e3 / t:8.0f}" if sym else f">{SYMPY_LIMIT * 1000 / t:7.0f}"
            row += f" {sy} {sr}"
        print(row)
        sys.stdout.flush()


if __name__ == "__main__":
    main()

"""Gröbner bases over Q in one run: GroebnerBasis.compute against Singular's
`std` (option(redSB)) and SymPy's `groebner`.

Run with the built module on the path, Singular on the PATH and SymPy in the
PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_groebner.py \
        [--baseline OTHER/build/python] [--no-sympy] [--no-singular]

(--no-singular, for a machine without Singular: the bases are checked
against GroebnerBasis.compute's, and the Singular times and ratios show nan.)

Rows: GroebnerBasis.compute for grevlex bases of cyclic-5, cyclic-6,
katsura-5, katsura-6 and katsura-7, and lex bases of cyclic-5, katsura-5 and
katsura-6 (tessaryn: grevlex, then FGLM; Singular: `stdfglm`; SymPy: groebner
with order="lex"); GroebnerBasis.compute_f5 (the signature road; under lex
and grlex the grevlex run, converted by FGLM) for grevlex bases of cyclic-5, cyclic-6 and katsura-5,
the lex basis of cyclic-6 and the grlex basis of katsura-5, against the same
Singular calls (`std` in the ring ordering Dp for grlex). SymPy runs
only on the compute rows. A child past CHILD_LIMIT seconds or MEMORY_LIMIT
bytes shows ">limit".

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

Measured here (15-core x86-64, one pinned core, load 0.4-0.8; ms; "before"
is the build before FGLM decided independence modulo its prime alone and
read basis leads' normal forms off their tails, timed in the same run with
--baseline):

    system      order     before   warm  tessaryn   warm  Singular   warm  ratio  warm
    cyclic-5    grevlex     0.88   0.41      0.90   0.43      1.34   0.72   1.48  1.66
    cyclic-6    grevlex    25.64  23.73     26.39  24.47     44.89  42.94   1.70  1.75
    katsura-5   grevlex     3.07   2.29      3.00   2.25      7.14   6.42   2.38  2.85
    katsura-6   grevlex    22.22  20.89     23.04  21.20     52.51  52.51   2.28  2.48
    katsura-7   grevlex   179.17 177.83    176.75 176.75    497.86 489.45   2.82  2.77
    cyclic-5    lex         3.53   2.50      3.33   2.23      3.46   2.67   1.04  1.20
    katsura-5   lex        22.20  18.71     17.67  16.52     49.67  45.50   2.81  2.75
    katsura-6   lex       299.49 299.49    254.59 254.59   1551.02 1523.36  6.09  5.98

The compute_f5 rows, measured in one run with --baseline --no-sympy on a
shared machine ("before" is the build whose F5
ranked signatures by Lex on the monomials alone, which on grevlex cyclic-6
ran out of the 4 GiB limit within seconds, and 21 GB unlimited):

    system      order    method        before     warm  tessaryn     warm  Singular     warm  ratio   warm
    cyclic-5    grevlex  compute_f5      4.88     3.90      1.47     0.91      1.26     0.86   0.86   0.94
    cyclic-6    grevlex  compute_f5     >120s              23.90    20.96     52.30    52.21   2.19   2.49
    katsura-5   grevlex  compute_f5     21.02    19.40      2.66     1.74     14.03     7.78   5.28   4.46
    cyclic-6    lex      compute_f5     >120s            2482.85  2482.85    101.56    99.30   0.04   0.04

(Singular's lex time is stdfglm; the direct lex signature run was the slow
road, which compute avoids through FGLM, and compute_f5 now avoids the same
way.)

The compute_f5 rows once its lex and grlex runs went through the grevlex
basis and FGLM, in two runs with --baseline --no-sympy --no-singular on a
loaded shared machine (load 4-13; Singular was not on that machine; "before"
is the build whose lex and grlex signature runs ran in that order directly):

    system      order    method        before     warm  tessaryn     warm
    cyclic-6    lex      compute_f5   2143.69  2090.14     69.62    46.16
    katsura-5   grlex    compute_f5   4226.47  4123.29      9.59     5.74
    (second run)
    cyclic-6    lex      compute_f5   2473.16  2065.23     59.19    44.39
    katsura-5   grlex    compute_f5   4547.51  4547.51     10.22     5.53

Against Singular's stdfglm times on cyclic-6 in the table above (101.56,
warm 99.30) that is a ratio of 1.5-1.7 (warm 2.2), from 0.04. The rows of
the unchanged roads moved within the noise between the two builds.

A single first call is noisy on a shared machine, and it is our weakest
column: in a fresh process the first cyclic-5 lex call takes about 1.1 ms
more than a warm one (cold caches and some 220 first-touch page faults, 137
of them heap pages), Singular's about 0.7 ms; in five runs of this session
its ratio was 0.89-1.04 (warm 1.20-1.22). Instructions per cyclic-5 lex
call (callgrind, conversion included): 23.9M before, 20.2M after.
"""

import json
import math
import os
import resource
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import katsura, run_singular  # noqa: E402

SYMPY_LIMIT = 300
REPEATS = 200
REPEAT_SECONDS = 3.0

# (system, n, order, method): method is the GroebnerBasis static method timed.
ROWS = [
    ("cyclic", 5, "grevlex", "compute"),
    ("cyclic", 6, "grevlex", "compute"),
    ("katsura", 5, "grevlex", "compute"),
    ("katsura", 6, "grevlex", "compute"),
    ("katsura", 7, "grevlex", "compute"),
    ("cyclic", 5, "lex", "compute"),
    ("katsura", 5, "lex", "compute"),
    ("katsura", 6, "lex", "compute"),
    ("cyclic", 5, "grevlex", "compute_f5"),
    ("cyclic", 6, "grevlex", "compute_f5"),
    ("katsura", 5, "grevlex", "compute_f5"),
    ("cyclic", 6, "lex", "compute_f5"),
    ("katsura", 5, "grlex", "compute_f5"),
]
# A child that runs past this many seconds, or past MEMORY_LIMIT bytes, is
# shown as ">limit" (the F5 road before its signature order followed the
# basis order ran out of memory on cyclic-6).
CHILD_LIMIT = 120
MEMORY_LIMIT = 4 << 30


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
vars_, eqs, order, repeats, seconds, method = json.loads(sys.argv[1])
run = getattr(T.GroebnerBasis, method)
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
g = run(polys, gens, order=order)
first = time.perf_counter() - start
warm, spent = first, 0.0
for _ in range(repeats):
    if spent > seconds:
        break
    start = time.perf_counter()
    run(polys, gens, order=order)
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
    """(first, warm, basis) of Singular's std (grevlex, grlex) or stdfglm
    (lex)."""
    ring = {"grevlex": "dp", "grlex": "Dp", "lex": "lp"}[order]
    command = "stdfglm" if order == "lex" else "std"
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


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def child(python, source, payload, limit, path=None, memory=False):
    """The child's JSON answer; None past the time limit, or (memory=True)
    when it dies past the memory limit."""
    env = dict(os.environ)
    if path is not None:
        env["PYTHONPATH"] = path
    try:
        done = subprocess.run([python, "-c", source, json.dumps(payload)], capture_output=True, text=True,
                              timeout=limit, env=env, preexec_fn=limit_memory if memory else None)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        if memory:
            return None
        raise SystemExit(done.stderr)
    return json.loads(done.stdout)


def main():
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        baseline = args[args.index("--baseline") + 1]
    use_sympy = "--no-sympy" not in args
    # Without Singular the rows check every basis against GroebnerBasis.compute
    # (run in its own child) and show no Singular times.
    use_singular = "--no-singular" not in args
    head = f"{'system':11s} {'order':8s} {'method':10s}"
    if baseline:
        head += f" {'before':>9s} {'warm':>8s}"
    head += f" {'tessaryn':>9s} {'warm':>8s} {'Singular':>9s} {'warm':>8s} {'ratio':>6s} {'warm':>6s}"
    if use_sympy:
        head += f" {'SymPy':>10s} {'ratio':>8s}"
    print(head + "   (ms; ratio = peer / ours)")
    for kind, n, order, method in ROWS:
        vars_, eqs = SYSTEMS[kind](n)
        payload = [vars_, eqs, order, REPEATS, REPEAT_SECONDS, method]
        ours = child(sys.executable, OURS, payload, CHILD_LIMIT, memory=True)
        before = child(sys.executable, OURS, payload, CHILD_LIMIT, baseline, memory=True) if baseline else None
        if use_singular:
            sing = singular(vars_, eqs, order)
            want = as_set(sing[2])
        else:
            ref = child(sys.executable, OURS, [vars_, eqs, order, 0, 0.0, "compute"], CHILD_LIMIT)
            want = as_set(ref[2])
        if (ours is not None and as_set(ours[2]) != want) or (before is not None and as_set(before[2]) != want):
            peer = "Singular's" if use_singular else "GroebnerBasis.compute's"
            raise SystemExit(f"{kind}-{n} {order} {method}: the reduced bases differ from {peer}")
        sym = child("python3", SYMPY, [vars_, eqs, order], SYMPY_LIMIT) if use_sympy and method == "compute" else None
        if sym is not None and sym[1] != len(want):
            raise SystemExit(f"{kind}-{n} {order}: SymPy's basis has another number of generators")
        s, sw = (sing[0] * 1e3, sing[1] * 1e3) if use_singular else (math.nan, math.nan)
        over = f"{'>' + str(CHILD_LIMIT) + 's':>9s} {'':8s}"
        row = f"{kind}-{n:<4d} {order:8s} {method:10s}"
        if baseline:
            row += f" {before[0] * 1e3:9.2f} {before[1] * 1e3:8.2f}" if before else " " + over
        if ours is None:
            row += f" {over} {s:9.2f} {sw:8.2f}"
            print(row)
            sys.stdout.flush()
            continue
        t, tw = ours[0] * 1e3, ours[1] * 1e3
        row += f" {t:9.2f} {tw:8.2f} {s:9.2f} {sw:8.2f} {s / t:6.2f} {sw / tw:6.2f}"
        if use_sympy and method == "compute":
            sy = f"{sym[0] * 1e3:10.1f}" if sym else f">{SYMPY_LIMIT * 1000:9d}"
            sr = f"{sym[0] * 1e3 / t:8.0f}" if sym else f">{SYMPY_LIMIT * 1000 / t:7.0f}"
            row += f" {sy} {sr}"
        print(row)
        sys.stdout.flush()


if __name__ == "__main__":
    main()

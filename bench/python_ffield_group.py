"""Permutation groups and GF(q) linear algebra in one run: tessaryn against
GAP 4.12 (Size, \\in; the best peer), SymPy (PermutationGroup.order,
contains) and FLINT called directly.

Run with the built module and bench_ffield on the path, GAP on the PATH and
SymPy in the PATH's python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_ffield_group.py

Group rows (each system in a fresh process, processor time): the order of a
group given by a few generators (the stabilizer chain is built from
nothing), then 1000 membership tests (500 random words in the generators,
500 random permutations of the degree). Groups: S_100, S_150, S_200 and
S_256 by their Coxeter-style generators (0 1), (0 1 ... n-1), A_201 by
(0 1 2), (0 1 ... 200); PGL(2,251) on the 252 points of the projective
line; random 2-generator groups of degree 100 and 200 (random permutations:
alternating or symmetric groups in practice); the wreath products S_10 wr
S_10 and S_5 wr S_40 in their imprimitive actions, the direct product
S_100 x S_100 and the diagonal S_100 on two copies of 100 points. SymPy runs
only where it finishes within SYMPY_LIMIT seconds; a larger time is shown as
">limit". Every row checks that GAP's order and membership count agree with
ours.

With TESSARYN_BASELINE set to the python folder of another build (for
example one of the previous commit), each group row also runs that build
("before", limited to BASELINE_LIMIT seconds) and shows before/ours.

Matrix rows: rank, determinant and inverse of a 500 x 500 matrix over
GF(65521) and over GF(2^8), GfMatrix against the same FLINT routine on the
ready FLINT matrix (bench_ffield, best of three repetitions).

Ratios: peer time over ours (above 1 we are faster). Goals: GAP/ours >= 0.5
(within 2x GAP), SymPy/ours >= 100, FLINT/ours >= 1/1.2.
"""

import json
import os
import random
import subprocess
import sys
import tempfile

import tessaryn
from benchutil import bench_program

SYMPY_LIMIT = 300
BASELINE_LIMIT = 900


def pgl2(p):
    # The projective line 0..p-1 and infinity = p: x+1, w*x, -1/x.
    w = next(g for g in range(2, p) if all(pow(g, (p - 1) // q, p) != 1 for q in range(2, p) if (p - 1) % q == 0
                                           and all(q % d for d in range(2, q))))
    inf = p
    shift = [(x + 1) % p for x in range(p)] + [inf]
    scale = [(w * x) % p for x in range(p)] + [inf]
    inv = [inf] + [(-pow(x, p - 2, p)) % p for x in range(1, p)] + [0]
    return [shift, scale, inv]


def coxeter(n):
    return [[1, 0] + list(range(2, n)), list(range(1, n)) + [0]]


def alternating(n):
    # (0 1 2) and the n-cycle, n odd.
    return [[1, 2, 0] + list(range(3, n)), list(range(1, n)) + [0]]


def wreath(m, k):
    # S_m wr S_k on k blocks of m points: S_m on the first block, then the
    # block transposition and the block k-cycle.
    n = m * k
    base = [[b * m + v for b in range(k) for v in (g if b == 0 else range(m))] for g in coxeter(m)]
    swap = [((b ^ 1) if b < 2 else b) * m + v for b in range(k) for v in range(m)]
    shift = [((b + 1) % k) * m + v for b in range(k) for v in range(m)]
    assert all(sorted(g) == list(range(n)) for g in base + [swap, shift])
    return base + [swap, shift]


def direct_product(a, b):
    na, nb = len(a[0]), len(b[0])
    return [g + list(range(na, na + nb)) for g in a] + [list(range(na)) + [v + na for v in g] for g in b]


def diagonal(gens):
    n = len(gens[0])
    return [g + [v + n for v in g] for g in gens]


def tests_for(gens, n, rng):
    out = []
    for _ in range(500):
        w = list(range(n))
        for _ in range(30):
            g = rng.choice(gens)
            w = [g[i] for i in w]
        out.append(w)
    for _ in range(500):
        out.append(rng.sample(range(n), n))
    return out


OURS = r"""
import json, sys, time, tessaryn
d = json.load(open(sys.argv[1]))
n = d["degree"]
t = time.process_time()
G = tessaryn.PermutationGroup(n, [tessaryn.Permutation(g) for g in d["generators"]])
order = G.order()
t_order = time.process_time() - t
ps = [tessaryn.Permutation(p) for p in d["tests"]]
t = time.process_time()
count = sum(1 for p in ps if p in G)
t_in = time.process_time() - t
print(json.dumps([str(order), t_order, t_in, count]))
"""

SYMPY = r"""
import json, sys, time
from sympy.combinatorics import Permutation, PermutationGroup
d = json.load(open(sys.argv[1]))
t = time.process_time()
G = PermutationGroup([Permutation(g) for g in d["generators"]])
order = G.order()
t_order = time.process_time() - t
ps = [Permutation(p) for p in d["tests"]]
t = time.process_time()
count = sum(1 for p in ps if G.contains(p))
t_in = time.process_time() - t
print(json.dumps([str(order), t_order, t_in, count]))
"""


def gap_program(d):
    def perm(images):
        return "PermList([" + ",".join(str(i + 1) for i in images) + "])"
    gens = ",".join(perm(g) for g in d["generators"])
    tests = ",".join(perm(p) for p in d["tests"])
    return (f"SizeScreen([4096,24]);; gens := [{gens}];; tests := [{tests}];;\n"
            "t := Runtime();; G := Group(gens);; s := Size(G);; to := Runtime() - t;;\n"
            "t := Runtime();; c := Number(tests, x -> x in G);; ti := Runtime() - t;;\n"
            "Print(\"[\\\"\", s, \"\\\",\", to / 1000.0, \",\", ti / 1000.0, \",\", c, \"]\\n\");\nQUIT;\n")


def run(cmd, limit, env=None):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit, check=True, env=env).stdout
    except subprocess.TimeoutExpired:
        return None
    return json.loads(out.strip().splitlines()[-1])


def group_rows(limit=None):
    rng = random.Random(2026)
    # (name, degree, generators, whether SymPy runs: it needs minutes at
    # degree 100 for the giant groups already)
    cases = [("S_100", 100, coxeter(100), True), ("PGL(2,251)", 252, pgl2(251), True),
             ("random 2-gen, degree 100", 100, [rng.sample(range(100), 100) for _ in range(2)], True),
             ("random 2-gen, degree 200", 200, [rng.sample(range(200), 200) for _ in range(2)], False),
             ("S_256", 256, coxeter(256), False),
             ("S_150", 150, coxeter(150), False), ("S_200", 200, coxeter(200), False),
             ("A_201", 201, alternating(201), False),
             ("S_10 wr S_10", 100, wreath(10, 10), False), ("S_5 wr S_40", 200, wreath(5, 40), False),
             ("S_100 x S_100", 200, direct_product(coxeter(100), coxeter(100)), False),
             ("diagonal S_100", 200, diagonal(coxeter(100)), False)]
    env_py = os.environ.get("TESSARYN_PEER_PYTHON", "python3")
    baseline = os.environ.get("TESSARYN_BASELINE")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, n, gens, with_sympy in cases[:limit]:
            d = {"degree": n, "generators": gens, "tests": tests_for(gens, n, rng)}
            path = os.path.join(tmp, "case.json")
            with open(path, "w") as f:
                json.dump(d, f)
            ours = run([sys.executable, "-c", OURS, path], 3600)
            gp = os.path.join(tmp, "case.g")
            with open(gp, "w") as f:
                f.write(gap_program(d))
            gap = run(["gap", "-q", "-b", gp], 3600)
            sym = run([env_py, "-c", SYMPY, path], SYMPY_LIMIT) if with_sympy else None
            before = None
            if baseline:
                before = run([sys.executable, "-c", OURS, path], BASELINE_LIMIT, dict(os.environ, PYTHONPATH=baseline))
            assert gap is None or (gap[0] == ours[0] and gap[3] == ours[3]), (name, ours, gap)
            assert sym is None or (sym[0] == ours[0] and sym[3] == ours[3]), (name, ours, sym)
            assert before is None or (before[0] == ours[0] and before[3] == ours[3]), (name, ours, before)
            rows.append((name, ours, gap, sym, with_sympy, before, bool(baseline)))
            print_group_row(*rows[-1])
    return rows


def fmt(t):
    return "-" if t is None else f"{t:9.3f}"


def ratio(peer, ours):
    return f">{SYMPY_LIMIT / ours:8.1f}" if peer is None else f"{peer / ours:9.2f}"


def print_group_row(name, ours, gap, sym, with_sympy, before=None, with_before=False):
    def peer(row, i, limit=SYMPY_LIMIT):
        if row is not None:
            return f"{row[i]:9.3f}", f"{row[i] / max(ours[i], 1e-9):9.2f}"
        return ("   >limit", f">{limit / ours[i]:8.1f}") if with_sympy else ("  not run", "        -")
    for i, what in ((1, "order  "), (2, "1000 in")):
        g = peer(gap, i)
        y = peer(sym, i) if (sym is not None or i == 1) else (("        -", "        -") if with_sympy else
                                                                ("  not run", "        -"))
        label = name if i == 1 else ""
        text = (f"{label:26} {what} ours {ours[i]:9.3f} s  gap {g[0]} s  sympy {y[0]} s  gap/ours {g[1]}  "
                f"sympy/ours {y[1]}")
        if with_before:
            b = (f"{before[i]:9.3f}", f"{before[i] / max(ours[i], 1e-9):9.2f}") if before is not None else (
                "   >limit", f">{BASELINE_LIMIT / ours[i]:8.1f}")
            text += f"  before {b[0]} s  before/ours {b[1]}"
        print(text, flush=True)


def matrix_rows():
    out = subprocess.run([bench_program("bench_ffield"), "--benchmark_repetitions=3", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        best[name] = min(best.get(name, float("inf")), b["cpu_time"])
    for field, suffix in (("GF(65521)", "p"), ("GF(2^8)", "q")):
        for op in ("rank", "det", "inv"):
            ours, flint = best[f"BM_gf_{op}_{suffix}"], best[f"BM_flint_{op}_{suffix}"]
            print(f"500x500 {op:4} over {field:9}  ours {ours:9.1f} ms  flint {flint:9.1f} ms  flint/ours "
                  f"{flint / ours:6.2f}", flush=True)


if __name__ == "__main__":
    which = sys.argv[1] if len(sys.argv) > 1 else "all"
    # "groups-small": the three group rows whose SymPy times are measured.
    SMALL = which == "groups-small"
    if which in ("all", "matrix"):
        matrix_rows()
    if which in ("all", "groups", "groups-small"):
        group_rows(3 if SMALL else None)

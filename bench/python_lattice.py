"""Exact lattices: LLL against fplll (the best peer) and FLINT's fmpz_lll
(the floor under ours, which proposes with FLINT and then proves the answer
exactly), and enumeration against PARI/GP's qfminim.

Run with the module, bench_lattice, fplll/latticegen and gp on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_lattice.py [--before OLD_BUILD] [--wide]

LLL (the main table): fplll's latticegen knapsack bases ("r n b", n x (n+1),
seeded with n) for n = 40, 60, 80, 100, with b = 60 bits and b = 10n bits
(400 to 1000), at delta = 0.99. Like for like, in process: `ours` is
lll::reduce_rows (delta = 99/100: FLINT's proposal, the certificate, exact
decisions where needed) and `fplll` is fplll's library call lll_reduction
with the defaults of `fplll -a lll -d 0.99` (wrapper method, eta 0.51), both
timed around the reduction alone inside one bench_lattice process, on the
same parsed matrix, taking turns (the fastest of seven runs each: on a
shared machine the same code runs at two speeds, depending on what the
other jobs do to its core). `fplll cli` is the wall time of the
`fplll -a lll -d 0.99` process on the file, for reference (it includes
start-up, reading and printing). `before` is the same `ours` measurement of
the build given with --before (the previous version of this code, fastest
of three runs). The Python columns time the module in a fresh interpreter:
`py` is lat_lll_reduce_rows(rows, 99, 100) (signed 64-bit entries only, so
the 60-bit bases) and `py L` is Lattice.lll_reduced() (the lattice built
beforehand, untimed; its exact check is at 3/4 with FLINT at 0.99), the
fastest of three calls, conversions included; `bef` is the same in the
module of the --before build. `same` is checked outside the timings: ours
and fplll's bases have the Hermite normal form of the input (the same
lattice), and ours passes the exact verification at 99/100 (fplll's, at eta
0.51, need not be size-reduced at 1/2). Ratios: fplll time over ours
(f/ours) and over before (f/bef); above 1 we are faster. Goal: f/ours at
least 1 at every size up to n = 100.

--wide adds the earlier table: knapsack-like and uniform random bases of
n = 50, 100, 150 (b = 10n) against the fplll process and PARI/GP's qflll,
one fresh process per system and input.

Enumeration: the Leech lattice's minimum and kissing number (ours:
Lattice::leech() and kissing_number, construction included; PARI: qfminim
on the same Gram matrix), and the same of seeded integral Gram matrices of
rank 16 to 24 (the root lattices D16, A20, D24 and A24 in a seeded random
basis; bench_lattice min: from_gram and kissing_number); both timed inside
their process, PARI with getabstime. `--enumeration-only` skips the LLL
tables.

The recorded run is bench/python_lattice.txt.
"""

import os
import random
import subprocess
import sys
import tempfile
import time

from benchutil import bench_program

import tessaryn


def run(cmd, stdin=None, env=None):
    t = time.perf_counter()
    out = subprocess.run(cmd, input=stdin, capture_output=True, text=True, check=True, env=env).stdout
    return time.perf_counter() - t, out


def read_fplll(path):
    text = open(path).read().strip()
    rows = [r.strip("[] \n").split() for r in text.strip("[]").split("]")]
    return [[int(x) for x in r] for r in rows if r]


def fplll_to_gp(path):
    return "[" + ";".join(",".join(map(str, r)) for r in read_fplll(path)) + "]"


# Times the Python calls in the interpreter that runs it (this one, or one
# with the old build's module on its path); prints "py_lll py_lattice",
# "-" where a call does not apply.
PY_TIMING = r"""
import sys, time
import tessaryn as t
def read(p):
    text = open(p).read().strip()
    rows = [r.strip("[] \n").split() for r in text.strip("[]").split("]")]
    return [[int(x) for x in r] for r in rows if r]
def fastest(fn, runs=3):
    out = []
    for _ in range(runs):
        s = time.perf_counter(); fn(); out.append(time.perf_counter() - s)
    return min(out)
rows = read(sys.argv[1])
small = max(abs(x) for r in rows for x in r) < 2 ** 63
a = fastest(lambda: t.lat_lll_reduce_rows(rows, 99, 100)) if small else None
L = t.Lattice.from_basis(rows)
b = fastest(L.lll_reduced)
print("-" if a is None else "%.6f" % a, "%.6f" % b)
"""


def py_times(path, pythonpath):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    _, out = run([sys.executable, "-c", PY_TIMING, path], env=env)
    a, b = out.split()
    return (None if a == "-" else float(a)), float(b)


def fmt(x, width=8):
    return f"{'-':>{width}}" if x is None else f"{x:{width}.3f}"


def lll_table(tmp, prog, before):
    print("LLL, delta = 0.99, knapsack bases (seconds; in process unless noted; ratio = fplll / ours)")
    print(f"{'basis':>11} {'before':>8} {'ours':>8} {'fplll':>8} {'f/ours':>6} {'f/bef':>6} {'fplll cli':>9} "
          f"{'py':>8} {'py bef':>8} {'py L':>8} {'py L bef':>8}  same")
    here = os.path.dirname(os.path.dirname(os.path.abspath(tessaryn.__file__)))
    for n in (40, 60, 80, 100):
        for bits in (60, 10 * n):
            path = os.path.join(tmp, f"r{n}_{bits}.txt")
            with open(path, "w") as f:
                subprocess.run(["latticegen", "-randseed", str(n), "r", str(n), str(bits)], stdout=f, check=True)
            times = run([prog, "lll", path, "ours,fplll", "7"])[1].split()
            ours, peer = float(times[0]), float(times[2])
            cli, _ = run(["fplll", "-a", "lll", "-d", "0.99", path])
            old = old_py = old_pl = None
            if before:
                old_prog = os.path.join(before, "bench", "bench_lattice")
                old = min(float(run([old_prog, "lll", path, "ours"])[1].split()[0]) for _ in range(3))
                if os.path.isdir(os.path.join(before, "python")):
                    old_py, old_pl = py_times(path, os.path.join(before, "python"))
            py, pl = py_times(path, os.path.join(here, "python"))
            same = subprocess.run([prog, "compare", path], capture_output=True, text=True).stdout.strip()
            ok = "yes" if same.startswith("same-lattice yes ours-reduced yes") else same
            print(f"{f'r{n}/{bits}b':>11} {fmt(old)} {ours:8.3f} {peer:8.3f} {peer / ours:6.2f} "
                  f"{'-' if old is None else f'{peer / old:.2f}':>6} {cli:9.3f} {fmt(py)} {fmt(old_py)} {pl:8.3f} "
                  f"{fmt(old_pl)}  {ok}", flush=True)


def wide_table(tmp, prog):
    print("\nLLL, delta = 0.99, wide (seconds of a fresh process; ratios peer/ours)")
    print(f"{'basis':>10} {'ours':>8} {'fmpz_lll':>9} {'fplll':>8} {'PARI':>8} {'fplll/ours':>11} {'PARI/ours':>10}")
    totals = {"ours": 0.0, "fplll": 0.0}
    for kind in ("r", "u"):
        for n in (50, 100, 150):
            path = os.path.join(tmp, f"{kind}{n}.txt")
            with open(path, "w") as f:
                subprocess.run(["latticegen", "-randseed", str(n), kind, str(n), str(10 * n)], stdout=f, check=True)
            ours, _ = run([prog, "lll", path, "ours"])
            fmpz, _ = run([prog, "lll", path, "fmpz"])
            fp, _ = run(["fplll", "-a", "lll", "-d", "0.99", path])
            gp_path = os.path.join(tmp, f"{kind}{n}.gp")
            with open(gp_path, "w") as f:
                f.write("M=" + fplll_to_gp(path) + ";\nT=qflll(M~);\nquit\n")
            pari, _ = run(["gp", "-q", "--default", "parisizemax=4000000000", gp_path])
            totals["ours"] += ours
            totals["fplll"] += fp
            print(f"{kind + str(n):>10} {ours:8.2f} {fmpz:9.2f} {fp:8.2f} {pari:8.2f} {fp / ours:11.2f} "
                  f"{pari / ours:10.2f}", flush=True)
    print(f"{'total':>10} {totals['ours']:8.2f} {'':>9} {totals['fplll']:8.2f} {'':>8} "
          f"{totals['fplll'] / totals['ours']:11.2f}")


def gp_gram(G):
    return "[" + ";".join(",".join(str(x) for x in row) for row in G) + "]"


def pari_minim(G):
    """(seconds of qfminim alone, minimum, kissing number) in a fresh gp."""
    src = (f"G={gp_gram(G)}; t=getabstime(); v=qfminim(G,,0); t=getabstime()-t; "
           "print(t, \" \", v[2], \" \", v[1])\n")
    _, out = run(["gp", "-q"], stdin=src)
    ms, mn, kiss = out.split()
    return int(ms) / 1000, mn, kiss


def enumeration_rows(tmp, prog):
    print("\nEnumeration: minimum and kissing number (seconds inside the process, the lattice's construction "
          "included for ours; ratio PARI/ours)")
    print(f"{'lattice':>10} {'ours':>8} {'PARI':>8} {'PARI/ours':>10}  result")
    _, out = run([prog, "leech", "-"])
    ours, mn, kiss = out.split()
    pari, pmn, pkiss = pari_minim(tessaryn.Lattice.leech().gram_matrix())
    assert (mn, kiss) == (pmn, pkiss) == ("4", "196560"), (out, pmn, pkiss)
    print(f"{'Leech':>10} {float(ours):8.3f} {pari:8.3f} {pari / float(ours):10.2f}  min {mn}, kissing {kiss}")
    t = time.perf_counter()
    _, out = run([sys.executable, "-c", "import tessaryn as t; print(t.Lattice.leech().kissing_number())"])
    print(f"{'':>10} Leech kissing number from Python, fresh interpreter, import included: "
          f"{time.perf_counter() - t:.2f} s")
    rng = random.Random(2024)
    for name, n in (("D16", 16), ("A20", 20), ("D24", 24), ("A24", 24)):
        # A root lattice's Gram matrix in a seeded random basis: U G U^T with
        # U a product of random elementary integer operations.
        G0 = [[2 if i == j else -1 if abs(i - j) == 1 else 0 for j in range(n)] for i in range(n)]
        if name[0] == "D":
            G0[n - 1][n - 2] = G0[n - 2][n - 1] = 0
            G0[n - 1][n - 3] = G0[n - 3][n - 1] = -1
        U = [[int(i == j) for j in range(n)] for i in range(n)]
        for _ in range(4 * n):
            i, j = rng.sample(range(n), 2)
            c = rng.choice((-2, -1, 1, 2))
            U[i] = [a + c * b for a, b in zip(U[i], U[j])]
        UG = [[sum(U[i][k] * G0[k][j] for k in range(n)) for j in range(n)] for i in range(n)]
        G = [[sum(UG[i][k] * U[j][k] for k in range(n)) for j in range(n)] for i in range(n)]
        path = os.path.join(tmp, f"g{n}.txt")
        with open(path, "w") as f:
            f.write("[" + "\n".join("[" + " ".join(map(str, r)) + "]" for r in G) + "]\n")
        _, out = run([prog, "min", path])
        ours, mn, kiss = out.split()
        pari, pmn, pkiss = pari_minim(G)
        assert (pmn, pkiss) == (mn, kiss), (out, pmn, pkiss)
        print(f"{name:>10} {float(ours):8.3f} {pari:8.3f} {pari / max(float(ours), 1e-6):10.2f}  "
              f"min {mn}, kissing {kiss}", flush=True)


def main():
    prog = bench_program("bench_lattice")
    before = None
    if "--before" in sys.argv:
        before = os.path.abspath(sys.argv[sys.argv.index("--before") + 1])
    print("uptime:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip(), flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        if "--enumeration-only" not in sys.argv:
            lll_table(tmp, prog, before)
            if "--wide" in sys.argv:
                wide_table(tmp, prog)
        enumeration_rows(tmp, prog)
    print("uptime:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    main()

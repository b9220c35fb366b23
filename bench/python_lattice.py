"""Exact lattices: LLL against fplll (the best peer), PARI/GP's qflll and
FLINT's fmpz_lll called directly (the floor under ours, which proposes with
it and then decides exactly), and enumeration against PARI/GP's qfminim.

Run with the module, bench_lattice, fplll/latticegen and gp on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_lattice.py

Every system runs in a fresh process per input, and the time is the wall
time of that process (reading the input included, for every system alike).
LLL at delta = 0.99 on fplll's latticegen bases: knapsack-like ("r n b",
n x (n+1)) and uniform random ("u n b", n x n), n = 50, 100, 150, b = 10n
bits, seeded. Enumeration: the Leech lattice's minimum and kissing number
(ours: Lattice::leech() and kissing_number, construction included; PARI:
qfminim on the same Gram matrix), and the same of seeded integral Gram
Gram matrices of rank 16 to 24 (the root lattices D16, A20, D24 and A24 in
a seeded random basis; bench_lattice min: from_gram and kissing_number); both timed inside their process, PARI with getabstime.
`--enumeration-only` skips the LLL rows.

Ratios: peer time over ours (above 1 we are faster). Goals: total LLL within
1.5x of fplll, ahead of PARI on every size; enumeration ahead of qfminim;
the Leech kissing number under 2 s. The recorded run is
bench/python_lattice.txt.
"""

import os
import random
import subprocess
import sys
import tempfile
import time

from benchutil import bench_program


def run(cmd, stdin=None):
    t = time.perf_counter()
    out = subprocess.run(cmd, input=stdin, capture_output=True, text=True, check=True).stdout
    return time.perf_counter() - t, out


def fplll_to_gp(path):
    text = open(path).read().strip()
    rows = [r.strip("[] \n").split() for r in text.strip("[]").split("]")]
    rows = [r for r in rows if r]
    return "[" + ";".join(",".join(r) for r in rows) + "]"


def lll_rows(tmp, prog):
    print("LLL, delta = 0.99 (seconds of a fresh process; ratios peer/ours)")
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
    import tessaryn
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
    with tempfile.TemporaryDirectory() as tmp:
        if "--enumeration-only" not in sys.argv:
            lll_rows(tmp, prog)
        enumeration_rows(tmp, prog)


if __name__ == "__main__":
    main()

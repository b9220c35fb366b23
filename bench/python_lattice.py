"""Exact lattices: LLL against fplll (the best peer), PARI/GP's qflll and
FLINT's fmpz_lll called directly (the floor under ours, which proposes with
it and then decides exactly), and enumeration against PARI/GP's qfminim.

Run with the module, bench_lattice, fplll/latticegen and gp on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_lattice.py

Every system runs in a fresh process per input, and the time is the wall
time of that process (reading the input included, for every system alike).
LLL at delta = 0.99 on fplll's latticegen bases: knapsack-like ("r n b",
n x (n+1)) and uniform random ("u n b", n x n), n = 50, 100, 150, b = 10n
bits, seeded. Enumeration: the Leech lattice's kissing number (ours from
Lattice.leech() in a fresh interpreter, construction included; PARI gets
the same Gram matrix) and the minimum with its kissing number of seeded
integral Gram matrices of rank 16, 20 and 24 (bench_lattice min).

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


def enumeration_rows(tmp, prog):
    print("\nEnumeration (seconds of a fresh process; ratio PARI/ours)")
    print(f"{'lattice':>10} {'ours':>8} {'PARI':>8} {'PARI/ours':>10}  result")
    leech_src = "import tessaryn as t; L = t.Lattice.leech(); print(L.kissing_number())"
    ours, out = run([sys.executable, "-c", leech_src])
    import tessaryn
    G = tessaryn.Lattice.leech().gram_matrix()
    pari, pout = run(["gp", "-q"], stdin=f"print(qfminim({gp_gram(G)},,0)[1])\n")
    assert out.strip() == pout.strip() == "196560"
    print(f"{'Leech':>10} {ours:8.2f} {pari:8.2f} {pari / ours:10.2f}  kissing {out.strip()}")
    rng = random.Random(2024)
    for n in (16, 20, 24):
        B = [[rng.choice((-1, 0, 0, 0, 1)) for _ in range(n)] for _ in range(n)]
        for i in range(n):
            B[i][i] = rng.choice((2, 2, 3))
        G = [[sum(a * b for a, b in zip(r, s)) for s in B] for r in B]
        path = os.path.join(tmp, f"g{n}.txt")
        with open(path, "w") as f:
            f.write("[" + "\n".join("[" + " ".join(map(str, r)) + "]" for r in G) + "]\n")
        ours, out = run([prog, "min", path])
        pari, pout = run(["gp", "-q"], stdin=f"v=qfminim({gp_gram(G)},,0); print(v[2], \" \", v[1])\n")
        _, mn, kiss = out.split()
        assert pout.split() == [mn, kiss], (out, pout)
        print(f"{'rank ' + str(n):>10} {ours:8.2f} {pari:8.2f} {pari / ours:10.2f}  min {mn}, kissing {kiss}",
              flush=True)


def main():
    prog = bench_program("bench_lattice")
    with tempfile.TemporaryDirectory() as tmp:
        lll_rows(tmp, prog)
        enumeration_rows(tmp, prog)


if __name__ == "__main__":
    main()

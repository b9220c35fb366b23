"""Character tables and number-field arithmetic in one run: tessaryn against
GAP 4.12 (Irr(CharacterTable(G)), Dixon–Schneider; the best peer) and
PARI/GP (Mod arithmetic in Q[x]/(f)).

Run with the built module, GAP and gp on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_character_nfield.py

Table rows (each system in a fresh process, processor time of the table
alone, the group's generators given): A_7, PSL(2,16) (order 4080, on 17
points) and PSL(3,3) (order 5616, on 13 points, cap 6000). The share of
our time spent in verify() is the time of a second verify() on the returned
table over the time of the whole construction (which ran verify once).

Field rows: in Q[x]/(x^d - x - 1) (irreducible for every d), d = 64, 128,
256, the element with coefficients 1..5 cycling: x^40 and 1/x, best of
a mean over repeated calls, against PARI's Mod(x, f)^40 and 1/Mod(x, f).

Ratios: peer time over ours (above 1 we are faster). Goals: GAP/ours >= 0.5
on tables, PARI/ours >= 1/1.5 on field arithmetic.
"""

import json
import os
import subprocess
import sys
import tempfile

GROUPS = [("A7", "AlternatingGroup(7)", 5000), ("PSL(2,16)", "PSL(2,16)", 5000), ("PSL(3,3)", "PSL(3,3)", 6000)]

OURS_TABLE = r"""
import json, sys, time
import tessaryn as T
gens, n, cap = json.loads(sys.argv[1])
G = T.PermutationGroup(n, [T.Permutation(g) for g in gens])
G.order()
t0 = time.process_time()
t = T.CharacterTable(G, cap=cap)
t1 = time.process_time()
t.verify()
t2 = time.process_time()
print(json.dumps([t1 - t0, t2 - t1, len(t)]))
"""

OURS_FIELD = r"""
import json, sys, time
import tessaryn as T
d = int(sys.argv[1])
K = T.NumberField([-1, -1] + [0] * (d - 2) + [1])
x = K.element([1 + i % 5 for i in range(d)])
def per_call(fn, reps):
    t = time.process_time()
    for _ in range(reps):
        fn()
    return (time.process_time() - t) / reps
print(json.dumps([per_call(lambda: x ** 40, 200), per_call(lambda: x.inverse(), 50)]))
"""


def gap(script):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as fh:
        fh.write(script + "\nQUIT;\n")
        path = fh.name
    try:
        return subprocess.run(["gap", "-q", path], capture_output=True, text=True, check=True, timeout=1200).stdout
    finally:
        os.unlink(path)


def main():
    print(f"{'table':<12}{'ours s':>10}{'verify %':>10}{'GAP s':>10}{'GAP/ours':>10}")
    for name, expr, cap in GROUPS:
        out = gap(f"G := {expr};; n := LargestMovedPoint(G);; "
                  f"Print(List(GeneratorsOfGroup(G), g -> ListPerm(g, n) - 1), \"|\", n, \"\\n\");")
        gens_text, n = out.strip().replace("\n", "").split("|")
        gens = json.loads(gens_text.replace(" ", ""))
        ours = json.loads(subprocess.run([sys.executable, "-c", OURS_TABLE, json.dumps([gens, int(n), cap])],
                                         capture_output=True, text=True, check=True).stdout)
        gap_gens = ", ".join("PermList([" + ",".join(str(v + 1) for v in g) + "])" for g in gens)
        gt = gap(f"G := Group({gap_gens});; Size(G);; t := Runtime();; Irr(CharacterTable(G));; "
                 f"Print(Runtime() - t, \"\\n\");")
        gap_s = int(gt.strip().split()[-1]) / 1000
        total, verify, _ = ours
        print(f"{name:<12}{total:>10.3f}{100 * verify / total:>9.0f}%{gap_s:>10.3f}"
              f"{(gap_s / total if total else float('inf')):>10.2f}")
    print()
    print(f"{'field':<12}{'op':<8}{'ours ms':>10}{'PARI ms':>10}{'PARI/ours':>10}")
    for d in (64, 128, 256):
        ours = json.loads(subprocess.run([sys.executable, "-c", OURS_FIELD, str(d)], capture_output=True, text=True,
                                         check=True).stdout)
        e = "+".join(f"{1 + i % 5}*x^{i}" for i in range(d))
        gp_script = (f"f = x^{d} - x - 1; a = Mod({e}, f);\n"
                     "b(g, r) = my(t = getabstime()); for(i = 1, r, g()); (getabstime() - t) / r;\n"
                     "print(b(() -> a^40, 200) * 1.0); print(b(() -> 1/a, 50) * 1.0);\nquit\n")
        res = subprocess.run(["gp", "-q", "-f"], input=gp_script, capture_output=True, text=True, check=True)
        pari = [float(v) / 1000 for v in res.stdout.split()]
        for op, o, p in zip(("x^40", "1/x"), ours, pari):
            ratio = p / o if o else float("inf")
            print(f"{'d = ' + str(d):<12}{op:<8}{1000 * o:>10.3f}{1000 * p:>10.3f}{ratio:>10.2f}")


if __name__ == "__main__":
    main()

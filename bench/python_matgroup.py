"""Matrix groups over GF(q): tessaryn against GAP 4.12 (Size, \\in; the best
peer, with its own matrix-group methods). SymPy has no matrix groups over
finite fields and is not run.

Run with the built module and bench_matgroup on the path and GAP on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_matgroup.py

Each system runs in a fresh process per group (processor time): the order
of the group given by its generators (the stabilizer chain is built from
nothing), then 1000 membership tests (500 random words of length 20 in the
generators, 500 random invertible matrices). Groups: SL(4,3), Sp(6,2) and
GL(3,9) with the generators tessaryn's constructors give (GAP receives the
same matrices), and a random 2-generator subgroup of GL(5,7). The
transversal memory of the chain (transversal and inverse matrices and the
point index of every level) comes from bench_matgroup.

Ratios: GAP time over ours (above 1 we are faster). Goals: order within 2x
of GAP (ratio >= 0.5), contains ahead of GAP (ratio > 1).

The random 2-generator group generates GL(5,7) or a large subgroup: its
basic orbit is all 7^5 - 1 = 16806 non-zero vectors, above the orbit cap of
4096 (MATGROUP_MAX_ORBIT), so it is refused with E-MATGRP-006 (GAP's time is
still shown); a monomial 2-generator subgroup of GL(5,7) stands in for it.
The recorded run is bench/python_matgroup.txt.
"""

import json
import os
import random
import subprocess
import sys
import tempfile

import tessaryn as T
from benchutil import bench_program


def codes(M, p):
    return [[e if isinstance(e, int) else sum(c * p ** i for i, c in enumerate(e)) for e in row]
            for row in M.to_list()]


def from_codes(F, rows):
    p, k = F.characteristic, F.degree
    if k == 1:
        return T.GfMatrix(F, rows)
    return T.GfMatrix(F, [[[(t // p ** i) % p for i in range(k)] for t in row] for row in rows])


def random_invertible(F, d, rng):
    while True:
        M = from_codes(F, [[rng.randrange(F.order) for _ in range(d)] for _ in range(d)])
        if M.rank() == d:
            return M


def monomial(F, d, rng):
    perm = rng.sample(range(d), d)
    rows = [[0] * d for _ in range(d)]
    for i in range(d):
        rows[i][perm[i]] = rng.randrange(1, F.order)
    return from_codes(F, rows)


def cases(rng):
    out = []
    for name, make, p, k, n in (("SL(4,3)", T.MatGroup.special_linear, 3, 1, 4),
                                ("Sp(6,2)", T.MatGroup.symplectic, 2, 1, 3),
                                ("GL(3,9)", T.MatGroup.general_linear, 3, 2, 3)):
        F = T.FiniteField(p, k)
        out.append((name, F, make(F, n).generators()))
    F7 = T.FiniteField(7)
    out.append(("random 2-gen in GL(5,7)", F7, [random_invertible(F7, 5, rng) for _ in range(2)]))
    # The random group has the 7^5 - 1 = 16806 non-zero vectors as one orbit,
    # above the orbit cap of 4096: it is refused (E-MATGRP-006). A monomial
    # 2-generator subgroup of GL(5,7) stands in for a subgroup we can chain.
    out.append(("monomial 2-gen in GL(5,7)", F7, [monomial(F7, 5, rng) for _ in range(2)]))
    return out


def tests_for(F, gens, d, rng):
    out = []
    for _ in range(500):
        M = T.GfMatrix.identity(F, d)
        for _ in range(20):
            M = M @ rng.choice(gens)
        out.append(M)
    out += [random_invertible(F, d, rng) for _ in range(500)]
    return out


OURS = r"""
import json, sys, time, tessaryn as T
d = json.load(open(sys.argv[1]))
p, k, n = d["p"], d["k"], d["degree"]
F = T.FiniteField(p, k)
def mat(rows):
    if k == 1:
        return T.GfMatrix(F, rows)
    return T.GfMatrix(F, [[[(t // p ** i) % p for i in range(k)] for t in row] for row in rows])
gens = [mat(m) for m in d["generators"]]
tests = [mat(m) for m in d["tests"]]
t = time.process_time()
G = T.MatGroup(F, n, gens)
try:
    order = G.order()
except T.MatGroupError as e:
    print(json.dumps([e.code, time.process_time() - t, None, None]))
    sys.exit(0)
t_order = time.process_time() - t
t = time.process_time()
count = sum(1 for m in tests if G.contains(m))
t_in = time.process_time() - t
print(json.dumps([str(order), t_order, t_in, count]))
"""

GAP_HELPERS = r"""
El := function(F, t) local p, x, i; p := Characteristic(F); x := Zero(F); i := 0;
  while t > 0 do x := x + (t mod p) * Z(Size(F))^i; t := Int(t / p); i := i + 1; od; return x; end;;
Mat := function(F, rows) return List(rows, r -> List(r, t -> El(F, t))); end;;
"""


def gap_program(d):
    q = d["p"] ** d["k"]
    return (f"SizeScreen([4096,24]);;\n{GAP_HELPERS}\nF := GF({q});;\n"
            f"gens := List({json.dumps(d['generators'])}, m -> Immutable(Mat(F, m)));;\n"
            f"tests := List({json.dumps(d['tests'])}, m -> Immutable(Mat(F, m)));;\n"
            "t := Runtime();; G := Group(gens);; s := Size(G);; to := Runtime() - t;;\n"
            "t := Runtime();; c := Number(tests, x -> x in G);; ti := Runtime() - t;;\n"
            "Print(\"[\\\"\", s, \"\\\",\", to / 1000.0, \",\", ti / 1000.0, \",\", c, \"]\\n\");\nQUIT;\n")


def run(cmd, limit=3600):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=limit)
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {r.stderr[-3000:]}")
    out = r.stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    rng = random.Random(2026)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        memfile = os.path.join(tmp, "groups.txt")
        records = []
        for name, F, gens in cases(rng):
            p, k, deg = F.characteristic, F.degree, gens[0].nrows
            d = {"p": p, "k": k, "degree": deg, "generators": [codes(g, p) for g in gens],
                 "tests": [codes(m, p) for m in tests_for(F, gens, deg, rng)]}
            path = os.path.join(tmp, "case.json")
            with open(path, "w") as f:
                json.dump(d, f)
            ours = run([sys.executable, "-c", OURS, path])
            gp = os.path.join(tmp, "case.g")
            with open(gp, "w") as f:
                f.write(gap_program(d))
            gap = run(["gap", "-q", "-b", gp])
            if ours[2] is None:
                rows.append((name, ours, gap))
                continue
            assert gap[0] == ours[0] and gap[3] == ours[3], (name, ours, gap)
            flat = " ".join(str(t) for m in d["generators"] for row in m for t in row)
            records.append(f"{name.replace(' ', '_')} {p} {k} {deg} {len(gens)}\n{flat}\n")
            rows.append((name, ours, gap))
        with open(memfile, "w") as f:
            f.write("".join(records))
        out = subprocess.run([bench_program("bench_matgroup"), memfile], capture_output=True, text=True,
                             check=True).stdout
        mem = [json.loads(line) for line in out.splitlines() if line.strip()]
    print(f"{'group':26} {'order: ours':>12} {'gap':>8} {'gap/ours':>9}   {'1000 in: ours':>13} {'gap':>8} "
          f"{'gap/ours':>9}   {'|G|':>22} {'transversals':>14}")
    mem = iter(mem)
    for name, ours, gap in rows:
        if ours[2] is None:
            print(f"{name:26} refused {ours[0]} after {ours[1]:.3f} s; gap: order {gap[1]:.3f} s, 1000 in "
                  f"{gap[2]:.3f} s, |G| = {gap[0]}", flush=True)
            continue
        m = next(mem)
        assert m["order"] == ours[0]
        print(f"{name:26} {ours[1]:10.3f} s {gap[1]:6.3f} s {gap[1] / max(ours[1], 1e-6):9.2f}   "
              f"{ours[2]:11.3f} s {gap[2]:6.3f} s {gap[2] / max(ours[2], 1e-6):9.2f}   {ours[0]:>22} "
              f"{m['transversal_bytes'] / 1024:10.1f} KiB", flush=True)


if __name__ == "__main__":
    main()

"""Writes stabilizer_reference.json: orders of GL(n, q), SL(n, q) and
Sp(2n, q), the element sets of a few small groups over prime fields, and
the orbit lengths and orders of the permutation actions on non-zero row
vectors (v -> v*M), all computed by GAP 4.12 (Size, AsList, Action with
OnRight, OrbitLengths).

Run with GAP on the PATH (no tessaryn is needed):

    /usr/bin/python3 tests/python/stabilizer_reference_make.py
"""

import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "stabilizer_reference.json")

ORDERS = {
    "GL": [(1, 2), (2, 2), (3, 2), (4, 2), (5, 2), (2, 3), (3, 3), (2, 4), (2, 5), (3, 7), (10, 3), (6, 8),
           (4, 9), (20, 2), (3, 101)],
    "SL": [(1, 2), (2, 2), (2, 3), (3, 3), (2, 4), (2, 5), (4, 7), (10, 3), (5, 16)],
    "Sp": [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (1, 5), (3, 4), (4, 3), (5, 2), (8, 7)],
}
# (kind, n, p): element sets over prime fields, as integer rows.
ELEMENTS = [("GL", 2, 3), ("SL", 2, 5), ("Sp", 1, 3), ("GL", 3, 2), ("SL", 3, 2), ("Sp", 2, 2)]
# (kind, n, q): the action on non-zero vectors.
ACTIONS = [("GL", 1, 2), ("GL", 2, 2), ("GL", 3, 2), ("GL", 2, 3), ("SL", 2, 3), ("Sp", 2, 2), ("GL", 2, 4),
           ("SL", 3, 3), ("GL", 1, 7), ("SL", 2, 4), ("SL", 1, 5)]


def gap_group(kind, n, q):
    return {"GL": f"GL({n}, {q})", "SL": f"SL({n}, {q})", "Sp": f"Sp({2 * n}, {q})"}[kind]


def gap_run(program):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write("SizeScreen([100000, 24]);;\n" + program + "\nQUIT;\n")
        path = f.name
    try:
        run = subprocess.run(["gap", "-q", "-b", path], capture_output=True, text=True, check=True)
        if "Error" in run.stdout or "Error" in run.stderr:
            raise RuntimeError(run.stdout[-3000:] + run.stderr[-3000:])
        return run.stdout
    finally:
        os.unlink(path)


def main():
    lines = []
    for kind, cases in ORDERS.items():
        for n, q in cases:
            lines.append(f'Print("ORDER {kind} {n} {q} ", Size({gap_group(kind, n, q)}), "@\\n");')
    for kind, n, p in ELEMENTS:
        # GAP's Sp preserves another form: Sp for Omega = [[0, I], [-I, 0]]
        # is filtered out of GL directly.
        source = (f"Filtered(AsList(GL({2 * n}, {p})), M -> TransposedMat(M) * Om{n}_{p} * M = Om{n}_{p})"
                  if kind == "Sp" else f"AsList({gap_group(kind, n, p)})")
        if kind == "Sp":
            lines.append(f"Om{n}_{p} := NullMat({2 * n}, {2 * n}, GF({p}));; for i in [1..{n}] do "
                         f"Om{n}_{p}[i][{n} + i] := One(GF({p})); Om{n}_{p}[{n} + i][i] := -One(GF({p})); od;;")
        lines.append(f'Print("ELEMENTS {kind} {n} {p} ", List({source}, '
                     f'm -> List(m, r -> List(r, IntFFE))), "@\\n");')
    for kind, n, q in ACTIONS:
        g = gap_group(kind, n, q)
        lines.append(f'G := {g};; pts := Filtered(AsList(GF({q})^DimensionOfMatrixGroup(G)), v -> not IsZero(v));; '
                     f'A := Action(G, pts, OnRight);; '
                     f'Print("ACTION {kind} {n} {q} ", Length(pts), " ", Size(A), " ", '
                     f'SortedList(OrbitLengths(G, pts, OnRight)), "@\\n");')
    out = gap_run("\n".join(lines))
    ref = {"orders": [], "elements": [], "actions": []}
    for line in out.replace("\\\n", "").replace("\n", "").split("@"):
        line = line.strip()
        if not line:
            continue
        parts = line.split(" ", 4)
        if parts[0] == "ORDER":
            ref["orders"].append({"kind": parts[1], "n": int(parts[2]), "q": int(parts[3]), "order": parts[4]})
        elif parts[0] == "ELEMENTS":
            mats = json.loads(parts[4].replace(" ", ""))
            ref["elements"].append({"kind": parts[1], "n": int(parts[2]), "p": int(parts[3]),
                                    "matrices": sorted(mats)})
        elif parts[0] == "ACTION":
            rest = parts[4].split(" ", 2)
            ref["actions"].append({"kind": parts[1], "n": int(parts[2]), "q": int(parts[3]),
                                   "points": int(rest[0]),
                                   "order": rest[1], "orbit_lengths": json.loads(rest[2].replace(" ", ""))})
    with open(OUT, "w") as f:
        json.dump(ref, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

"""Records the eleven enclosures of bench/python_verified_smooth.py (tol
1e-12) and compares them with a record made before a change:

    PYTHONPATH=build/python python3 bench/verified_smooth_enclosures.py record before.json
    PYTHONPATH=build/python python3 bench/verified_smooth_enclosures.py compare before.json

Each row keeps the ends (doubles, rounded outward, in hex), the panels and
budget_exhausted. `compare` prints each integral as identical, narrower
(inside the recorded one), narrower but not nested, or WIDER, and exits 1
when one is wider or misses the reference. Every
enclosure is also checked against mpmath.quad at 30 digits.
"""

import json
import sys

import mpmath

import tessaryn as T

from python_verified_smooth import cases


def enclosures():
    pool = T.ExprPool()
    x = pool.symbol("x")
    rows = {}
    for name, e, f, a, b in cases(x):
        enc = T.verified_integral(e, x, float(a), float(b), tol=1e-12)
        with mpmath.workdps(30):
            ref = mpmath.quad(f, [a, b])
        rows[name] = {"lower": enc.lower.hex(), "upper": enc.upper.hex(), "width": enc.width,
                      "panels": enc.subdivisions, "exhausted": enc.budget_exhausted,
                      "contains": bool(enc.lower <= ref <= enc.upper)}
    return rows


def main(argv):
    if len(argv) != 3 or argv[1] not in ("record", "compare"):
        print(__doc__)
        return 2
    now = enclosures()
    if argv[1] == "record":
        with open(argv[2], "w") as out:
            json.dump(now, out, indent=1)
        for name, r in now.items():
            print(f"{name:<18} width {r['width']:.3e} panels {r['panels']:4d} contains {r['contains']}")
        return 0
    with open(argv[2]) as src:
        before = json.load(src)
    bad = False
    for name, r in now.items():
        old = before[name]
        lo, hi = float.fromhex(r["lower"]), float.fromhex(r["upper"])
        olo, ohi = float.fromhex(old["lower"]), float.fromhex(old["upper"])
        if (lo, hi) == (olo, ohi):
            verdict = "identical"
        elif olo <= lo and hi <= ohi:
            verdict = "narrower"
        elif hi - lo <= ohi - olo:
            verdict = "narrower (not nested)"
        else:
            verdict = "WIDER"
            bad = True
        if not r["contains"]:
            bad = True
        print(f"{name:<18} {verdict:<21} width {old['width']:.3e} -> {r['width']:.3e} "
              f"panels {old['panels']:4d} -> {r['panels']:4d} contains {r['contains']}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

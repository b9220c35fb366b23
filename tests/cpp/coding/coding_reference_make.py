"""Writes coding_reference.json, the reference values of the coding tests.

Run with the SymPy python3 on PATH (GAP with GUAVA installed):
    python3 tests/cpp/coding/coding_reference_make.py

- Weight distributions, dual distributions and minimum distances: GUAVA's
  WeightDistribution / MinimumDistance on the named codes and on seeded
  generator matrices over GF(2), GF(3), GF(5). The seeded codes are also
  enumerated here by plain brute force and must agree with GUAVA.
- Krawtchouk values: GUAVA's Krawtchouk for 0 <= x <= n, SymPy's expansion
  of the defining sum elsewhere; polynomials from SymPy's expansion.
- Singleton and Hamming bounds: GUAVA's UpperBoundSingleton/UpperBoundHamming.
- Delsarte optima: SymPy's lpmax on the Delsarte programme.
"""
import itertools
import json
import os
import random
import subprocess

import sympy
from sympy.solvers.simplex import lpmax

HERE = os.path.dirname(os.path.abspath(__file__))


def gap(script):
    out = subprocess.run(["gap", "-q"], input='SizeScreen([100000, 24]);; LoadPackage("guava");;\n' + script + "\nQUIT;\n",
                         capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def brute_weights(rows, n, p):
    hist = [0] * (n + 1)
    for coeffs in itertools.product(range(p), repeat=len(rows)):
        word = [sum(c * r[j] for c, r in zip(coeffs, rows)) % p for j in range(n)]
        hist[sum(1 for v in word if v)] += 1
    return hist


def seeded_codes():
    rng = random.Random(20240611)
    out = []
    for p, k, n in [(2, 6, 12), (2, 10, 20), (2, 9, 15), (3, 4, 9), (3, 6, 10), (5, 3, 7), (5, 4, 8)]:
        rows = [[rng.randrange(p) for _ in range(n)] for _ in range(k)]
        # One dependent row in every second code, to exercise the row basis.
        if len(out) % 2 == 1:
            rows[-1] = [(a + 2 * b) % p for a, b in zip(rows[0], rows[1])]
        out.append({"name": f"seeded GF({p}) {k}x{n}", "kind": "matrix", "p": p, "k": 1, "rows": k, "cols": n,
                    "entries": [v for r in rows for v in r], "_rows": rows})
    return out


def main():
    codes = [
        {"name": "Hamming GF(2) r=3", "kind": "hamming", "p": 2, "k": 1, "r": 3, "gap": "HammingCode(3, GF(2))"},
        {"name": "Hamming GF(2) r=4", "kind": "hamming", "p": 2, "k": 1, "r": 4, "gap": "HammingCode(4, GF(2))"},
        {"name": "Hamming GF(3) r=2", "kind": "hamming", "p": 3, "k": 1, "r": 2, "gap": "HammingCode(2, GF(3))"},
        {"name": "Hamming GF(3) r=3", "kind": "hamming", "p": 3, "k": 1, "r": 3, "gap": "HammingCode(3, GF(3))"},
        {"name": "Hamming GF(4) r=2", "kind": "hamming", "p": 2, "k": 2, "r": 2, "gap": "HammingCode(2, GF(4))"},
        {"name": "Hamming GF(5) r=2", "kind": "hamming", "p": 5, "k": 1, "r": 2, "gap": "HammingCode(2, GF(5))"},
        {"name": "binary Golay", "kind": "golay", "p": 2, "k": 1, "gap": "BinaryGolayCode()"},
        {"name": "extended binary Golay", "kind": "golay24", "p": 2, "k": 1, "gap": "ExtendedBinaryGolayCode()"},
    ]
    for c in seeded_codes():
        p = c["p"]
        mat = "[" + ",".join("[" + ",".join(f"{v}*Z({p})^0" for v in r) + "]" for r in c["_rows"]) + "]"
        c["gap"] = f"GeneratorMatCode({mat}, GF({p}))"
        codes.append(c)
    script = []
    for c in codes:
        script.append(f"C := {c['gap']};; Print(WeightDistribution(C), \"\\n\"); "
                      f"Print(WeightDistribution(DualCode(C)), \"\\n\"); Print(Dimension(C), \"\\n\");")
    lines = gap("\n".join(script))
    assert len(lines) == 3 * len(codes), lines
    for i, c in enumerate(codes):
        c["weights"] = [str(v) for v in json.loads(lines[3 * i])]
        c["dual_weights"] = [str(v) for v in json.loads(lines[3 * i + 1])]
        c["dim"] = int(lines[3 * i + 2])
        w = [int(v) for v in c["weights"]]
        c["min_dist"] = next((i for i in range(1, len(w)) if w[i]), None)
        if "_rows" in c:
            # Every codeword is reached p^(rows - dim) times from the rows.
            mult = c["p"] ** (c["rows"] - c["dim"])
            assert [v // mult for v in brute_weights(c["_rows"], c["cols"], c["p"])] == w, c["name"]
            del c["_rows"]
        del c["gap"]

    # Krawtchouk values.
    x = sympy.Symbol("x")

    def kpoly(k, n, q):
        return sympy.expand(sum((-1) ** j * (q - 1) ** (k - j) * sympy.binomial(x, j).expand(func=True)
                                * sympy.binomial(n - x, k - j).expand(func=True) for j in range(k + 1)))

    kr_in = [(k, i, n, q) for (n, q) in [(7, 2), (10, 3), (6, 4), (24, 2), (5, 7)] for k in range(0, n + 1, 2)
             for i in range(0, n + 1, 2)]
    lines = gap("\n".join(f"Print(Krawtchouk({k},{i},{n},{q}), \"\\n\");" for k, i, n, q in kr_in))
    assert len(lines) == len(kr_in) and all(v.lstrip("-").isdigit() for v in lines), lines[:5]
    kraw = [{"k": k, "x": str(i), "n": n, "q": q, "value": v} for (k, i, n, q), v in zip(kr_in, lines)]
    for k, xv, n, q in [(1, 9, 7, 2), (2, -1, 4, 3), (1, 5, 3, 2), (3, -4, 5, 2), (4, 12, 6, 3), (5, -2, 9, 5),
                          (8, 0, 7, 2), (8, 3, 7, 2), (9, 9, 7, 3)]:
        val = kpoly(k, n, q).subs(x, xv)
        kraw.append({"k": k, "x": str(xv), "n": n, "q": q, "value": str(int(val))})
    polys = []
    for k, n, q in [(0, 5, 2), (1, 7, 2), (2, 4, 2), (3, 5, 3), (4, 9, 2), (5, 8, 5), (6, 6, 4)]:
        p = sympy.Poly(kpoly(k, n, q), x)
        coeffs = [str(sympy.Rational(c)) for c in reversed(p.all_coeffs())]
        polys.append({"k": k, "n": n, "q": q, "coeffs": coeffs})

    # Bounds.
    bnd_in = [(7, 3, 2), (8, 3, 2), (23, 7, 2), (24, 8, 2), (10, 4, 3), (15, 5, 4), (13, 1, 5), (12, 2, 2), (30, 9, 7)]
    lines = gap("\n".join(f"Print(UpperBoundSingleton({n},{d},{q}), \"\\n\", UpperBoundHamming({n},{d},{q}), \"\\n\");"
                          for n, d, q in bnd_in))
    bounds = [{"n": n, "d": d, "q": q, "singleton": lines[2 * i], "hamming": lines[2 * i + 1]}
              for i, (n, d, q) in enumerate(bnd_in)]

    # Delsarte optima by SymPy's lpmax.
    delsarte = []
    for n, d, q in [(7, 3, 2), (8, 3, 2), (10, 4, 2), (6, 3, 3), (23, 7, 2), (24, 8, 2), (12, 5, 2), (9, 4, 3),
                    (11, 3, 4)]:
        A = sympy.symbols(f"A{d}:{n + 1}")

        def K(k, i):
            return sum((-1) ** j * (q - 1) ** (k - j) * sympy.binomial(i, j) * sympy.binomial(n - i, k - j)
                       for j in range(k + 1))

        cons = [a >= 0 for a in A]
        for k in range(1, n + 1):
            cons.append(K(k, 0) + sum(A[i - d] * K(k, i) for i in range(d, n + 1)) >= 0)
        opt, _ = lpmax(1 + sum(A), cons)
        opt = sympy.Rational(opt)
        delsarte.append({"n": n, "d": d, "q": q, "optimum": str(opt), "bound": str(sympy.floor(opt))})

    with open(os.path.join(HERE, "coding_reference.json"), "w") as f:
        json.dump({"codes": codes, "krawtchouk": kraw, "krawtchouk_poly": polys, "bounds": bounds,
                   "delsarte": delsarte}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

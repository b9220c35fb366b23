"""Writes test_matrix_reference.json: determinants and inverses computed by
two independent systems, PARI/GP (matdet, matsolve) and SymPy (det, inv),
for the tests of Matrix.det and Matrix.inverse.

Run with an interpreter that has SymPy and with gp on the PATH:

    python3 tests/python/test_matrix_reference_make.py

Matrices are written as rows of entry texts: integers "12", rationals
"-3/4", or (symbolic cases) polynomial texts in the symbols a..f that both
systems and the test read the same way. Every symbolic determinant is
recorded as SymPy's expanded polynomial together with its exact values at
three rational points, which the test compares with its own determinant
substituted at those points.
"""

import fractions
import json
import os
import random
import subprocess

# SymPy is imported by main() only: the tests import nothing of this file,
# and the interpreter that runs them need not have SymPy.
sympy = None

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_matrix_reference.json")
SYMBOLS = "abcdef"


def gp(expressions):
    """The values of GP expressions, one output line each."""
    script = "default(output, 0);\n" + "".join(f"print({e});\n" for e in expressions) + "quit;\n"
    run = subprocess.run(["gp", "-q", "-f", "-D", "parisize=200000000"], input=script, capture_output=True,
                         text=True, check=True)
    if run.stderr.strip():
        raise RuntimeError(run.stderr)
    lines = [line.strip() for line in run.stdout.strip().split("\n")]
    if len(lines) != len(expressions):
        raise RuntimeError(f"gp printed {len(lines)} lines for {len(expressions)} expressions")
    return lines


def gp_matrix(rows):
    # Mat() so that a 1x1 matrix is not read as a vector.
    return "Mat([" + ";".join(",".join(row) for row in rows) + "])"


def random_integer_rows(rng, n, bound):
    return [[str(rng.randint(-bound, bound)) for _ in range(n)] for _ in range(n)]


def random_rational_rows(rng, n):
    rows = []
    for _ in range(n):
        row = []
        for _ in range(n):
            q = fractions.Fraction(rng.randint(-40, 40), rng.randint(1, 12))
            row.append(str(q))
        rows.append(row)
    return rows


def random_symbolic_entry(rng):
    roll = rng.random()
    s = rng.choice(SYMBOLS)
    if roll < 0.3:
        return str(rng.randint(-4, 4))
    if roll < 0.55:
        return s
    if roll < 0.75:
        return f"{s} + {rng.randint(-3, 3)}"
    if roll < 0.9:
        return f"{rng.randint(2, 5)}*{s}*{rng.choice(SYMBOLS)}"
    return f"{s}**2 - {rng.randint(1, 3)}"


def sympy_matrix(rows):
    syms = {name: sympy.Symbol(name) for name in SYMBOLS}
    return sympy.Matrix([[sympy.sympify(e, locals=syms) for e in row] for row in rows])


def main():
    global sympy
    import sympy as sympy_module

    sympy = sympy_module
    rng = random.Random(1729)
    data = {"integer": [], "rational": [], "symbolic": [], "inverse": []}

    # Integer matrices, small and big entries, checked by both systems.
    cases = [(n, 10 ** 6) for n in range(1, 13)] + [(n, 10 ** 30) for n in (3, 6, 9)] + [(20, 50), (30, 9)]
    rows_list = [random_integer_rows(rng, n, bound) for n, bound in cases]
    # A singular one: two equal rows.
    singular = random_integer_rows(rng, 5, 100)
    singular[3] = list(singular[1])
    rows_list.append(singular)
    pari = gp([f"matdet({gp_matrix(r)})" for r in rows_list])
    for rows, value in zip(rows_list, pari):
        assert str(sympy_matrix(rows).det()) == value
        data["integer"].append({"rows": rows, "det": value})

    # Rational matrices: determinants from both, inverses from both.
    rows_list = [random_rational_rows(rng, n) for n in range(1, 9)]
    pari_det = gp([f"matdet({gp_matrix(r)})" for r in rows_list])
    # The inverses' entries as one flat vector, row by row.
    pari_inv = gp([f"my(V = 1/{gp_matrix(r)}); concat(vector(matsize(V)[1], i, V[i,]))" for r in rows_list[:6]])
    for k, (rows, value) in enumerate(zip(rows_list, pari_det)):
        m = sympy_matrix(rows)
        assert str(m.det()) == value
        data["rational"].append({"rows": rows, "det": value})
        if k < 6:
            inv = m.inv()
            inverse = [[str(inv[i, j]) for j in range(m.cols)] for i in range(m.rows)]
            # PARI's inverse, read back as rows of rationals, agrees entry by entry.
            flat = [str(sympy.Rational(e.strip())) for e in pari_inv[k].strip("[]").split(",")]
            assert flat == [e for row in inverse for e in row], (flat, inverse)
            data["inverse"].append({"rows": rows, "inverse": inverse})

    # Symbolic matrices: SymPy's determinant, and its values at rational points.
    for n in [1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5]:
        rows = [[random_symbolic_entry(rng) for _ in range(n)] for _ in range(n)]
        det = sympy.expand(sympy_matrix(rows).det(method="berkowitz"))
        # Bareiss gives the same polynomial (two algorithms of SymPy).
        assert sympy.expand(sympy_matrix(rows).det(method="bareiss") - det) == 0
        points = []
        for _ in range(3):
            point = {s: str(fractions.Fraction(rng.randint(-30, 30), rng.randint(1, 9))) for s in SYMBOLS}
            value = det.subs({sympy.Symbol(s): sympy.Rational(v) for s, v in point.items()})
            points.append({"point": point, "value": str(value)})
        data["symbolic"].append({"rows": rows, "det": str(det), "points": points})

    # Larger exact matrices, from their own generator so that the cases
    # above stay as they were: 40-bit entries; a 40x40 matrix of mixed 20-
    # and 100-bit entries; one whose determinant is a high power of a prime
    # near 2^59 times a cofactor (rows scaled); a singular one (a row the sum
    # of two others); a +-1 matrix; and a 20x20 rational one.
    big = random.Random(2718)

    def mixed_rows(n):
        return [[str(big.randrange(-(1 << b) + 1, 1 << b)) for b in
                 (100 if big.random() < 0.75 else 20 for _ in range(n))] for _ in range(n)]

    scaled = [[str(big.randint(-9, 9)) for _ in range(36)] for _ in range(36)]
    for i in range(30, 36):
        scaled[i] = [str(int(e) * 576460752303423619) for e in scaled[i]]
    sum_row = [[str(big.randint(-10 ** 5, 10 ** 5)) for _ in range(24)] for _ in range(24)]
    sum_row[17] = [str(int(a) + int(b)) for a, b in zip(sum_row[3], sum_row[9])]
    signs = [[big.choice(("1", "-1")) for _ in range(64)] for _ in range(64)]
    rows_list = [random_integer_rows(big, 16, 1 << 40), mixed_rows(40), scaled, sum_row, signs]
    pari = gp([f"matdet({gp_matrix(r)})" for r in rows_list])
    for rows, value in zip(rows_list, pari):
        assert str(sympy_matrix(rows).det(method="bareiss")) == value
        data["integer"].append({"rows": rows, "det": value})
    rows = random_rational_rows(big, 20)
    value = gp([f"matdet({gp_matrix(rows)})"])[0]
    assert str(sympy_matrix(rows).det(method="bareiss")) == value
    data["rational"].append({"rows": rows, "det": value})

    with open(OUT, "w") as f:
        json.dump(data, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()

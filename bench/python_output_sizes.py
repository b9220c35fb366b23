"""Costs that must stay linear in what they write or compute, through the
tessaryn module against SymPy, in one run.

    PYTHONPATH=build/python python3 bench/python_output_sizes.py

Rows:
  emit_c_N        emit_c of a dense degree-N polynomial with 9-digit
                  coefficients, against SymPy's horner + ccode of the same
                  polynomial (the C text of its Horner form)
  smtlib_N        to_smtlib of a conjunction of N atoms c_i * y_i < d_i
                  (no SymPy counterpart: the ratio column is N-scaling, the
                  time per atom against the smallest N)
  minpoly_n       Matrix.minimal_polynomial of a random n x n integer matrix
                  with entries in [-9, 9], against PARI/GP's minpoly (SymPy
                  has none), timed inside gp
Each row is the best of a few runs; SymPy runs once when it is slow.
"""

import random
import shutil
import subprocess
import sys

import tessaryn as T

from benchutil import best


def row(name, ours, theirs, peer="sympy"):
    print(f"{name:14s} tessaryn {ours * 1e3:10.2f} ms   {peer} {theirs * 1e3:12.2f} ms   ratio {theirs / ours:8.1f}x")
    sys.stdout.flush()


def emit_c_rows(sympy):
    # SymPy's printer recurses once per Horner level: its rows stop at 1000.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    for n in (300, 1000, 10000, 50000):
        p = T.ExprPool()
        x = p.symbol("x")
        coeffs = [123456789 + 7 * i for i in range(n + 1)]
        e = p.add([p.integer(c) * x ** i for i, c in enumerate(coeffs)])
        ours = best(lambda: T.emit_c(e, x), runs=3)
        if sympy is None or n > 1000:
            print(f"emit_c_{n:<7d} tessaryn {ours * 1e3:10.2f} ms")
            continue
        sx = sympy.Symbol("x")
        poly = sympy.Poly(list(reversed(coeffs)), sx)
        theirs = best(lambda: sympy.ccode(sympy.horner(poly.as_expr(), sx)), runs=1, budget=0)
        row(f"emit_c_{n}", ours, theirs)


def smtlib_rows():
    base = None
    for n in (5000, 20000, 40000):
        p = T.ExprPool()
        ys = [p.symbol(f"y{i}") for i in range(n)]
        f = p.pred_and([p.lt(ys[i] * p.integer(i + 1), p.integer(i * i + 7)) for i in range(n)])
        ours = best(lambda: T.to_smtlib(f), runs=3)
        per = ours / n
        base = base or per
        print(f"smtlib_{n:<7d} tessaryn {ours * 1e3:10.2f} ms   per atom {per * 1e6:7.3f} us   "
              f"against the smallest N {per / base:5.2f}x")


def pari_seconds(rows, repeats=3):
    """Seconds of PARI/GP's minpoly of the integer matrix, the best of a few
    calls timed inside gp; None without gp."""
    if shutil.which("gp") is None:
        return None
    mat = "[" + ";".join(",".join(str(v) for v in r) for r in rows) + "]"
    script = (f"M = {mat}; b = 10^9; for(i = 1, {repeats}, t = getabstime(); minpoly(M); "
              "b = min(b, getabstime() - t)); print(b)\n")
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, check=True).stdout
    return int(out.split()[-1]) / 1000.0


def minpoly_rows():
    for n in (10, 20, 30, 40):
        rng = random.Random(n)
        rows = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        p = T.ExprPool()
        m = T.Matrix([[p.integer(v) for v in r] for r in rows])
        ours = best(lambda: m.minimal_polynomial(), runs=3)
        theirs = pari_seconds(rows)
        if theirs is None:
            print(f"minpoly_{n:<6d} tessaryn {ours * 1e3:10.2f} ms   (gp not found)")
        else:
            # gp's clock counts whole milliseconds.
            row(f"minpoly_{n}", ours, max(theirs, 0.0005), peer="pari")


def main():
    try:
        import sympy
    except ImportError:
        sympy = None
        print("sympy not available: tessaryn rows only")
    emit_c_rows(sympy)
    smtlib_rows()
    minpoly_rows()


if __name__ == "__main__":
    main()

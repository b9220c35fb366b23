"""Real-root isolation through the tessaryn module against SymPy's
real_roots and PARI/GP's polrootsreal, on the same inputs, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here), the built
module on the path, and gp on PATH (Debian package pari-gp):

    PYTHONPATH=build/python python3 bench/python_roots.py

Rows:
  random100, random500  dense polynomials with coefficients in [-2^20, 2^20]
  mignotte50 .. 200     x^n - 2 (100 x - 1)^2, two roots about
                        100^-(n+2)/2 apart
  wilkinson50           (x - 1)(x - 2) ... (x - 50)
The tessaryn column times real_roots on a prepared expression (conversion to
a polynomial included), best of a few runs; SymPy times real_roots on a
prepared Poly in a child process, once when a run is slow, and gives up
after SYMPY_TIMEOUT seconds (default 300; the row then shows "> T" and the
ratio as a lower bound); PARI times polrootsreal inside gp (getabstime,
repeated for at least a second). Each row prints the number of real roots
every system found, and the ratios SymPy/tessaryn and tessaryn/PARI.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import tessaryn
from benchutil import timed as best

import sympy

SYMPY_TIMEOUT = float(os.environ.get("SYMPY_TIMEOUT", "300"))

SYMPY_CHILD = """
import sys, time, sympy
coeffs = [int(t) for t in sys.stdin.read().split()]
P = sympy.Poly(list(reversed(coeffs)), sympy.Symbol("x"))
times = []
for _ in range(3):
    t = time.perf_counter()
    roots = sympy.real_roots(P)
    times.append(time.perf_counter() - t)
    if sum(times) > 10.0:
        break
print(min(times), len(set(roots)))
"""




def pari_time(coeffs):
    """Milliseconds per polrootsreal call in gp, and the number of roots."""
    gp = shutil.which("gp")
    if gp is None:
        return None, None
    top_first = ",".join(str(c) for c in reversed(coeffs))
    script = (
        "default(parisizemax, 4000000000);\n"
        f"p = Pol([{top_first}]);\n"
        "r = polrootsreal(p);\n"
        "t = getabstime(); n = 0;\n"
        "until(getabstime() - t > 1000, polrootsreal(p); n++);\n"
        "print(#r, \" \", (getabstime() - t) * 1.0 / n);\n"
        "quit;\n"
    )
    with tempfile.NamedTemporaryFile("w", suffix=".gp", delete=False) as fh:
        fh.write(script)
        path = fh.name
    try:
        out = subprocess.run([gp, "-q", "-f", path], capture_output=True, text=True, timeout=600).stdout.split()
    finally:
        os.unlink(path)
    return float(out[1]) / 1e3, int(out[0])


def sympy_time(coeffs):
    """Seconds per sympy.real_roots call and the number of distinct roots,
    or (None, None) when the first call takes longer than SYMPY_TIMEOUT."""
    try:
        out = subprocess.run([sys.executable, "-c", SYMPY_CHILD], input=" ".join(map(str, coeffs)),
                             capture_output=True, text=True, timeout=SYMPY_TIMEOUT).stdout.split()
    except subprocess.TimeoutExpired:
        return None, None
    return float(out[0]), int(out[1])


def row(name, coeffs):
    pool = tessaryn.ExprPool()
    x = pool.symbol("x")
    expr = pool.add([pool.integer(c) * x ** k for k, c in enumerate(coeffs) if c != 0])
    ours, got = best(lambda: tessaryn.real_roots(expr, x))
    theirs, sympy_count = sympy_time(coeffs)
    if theirs is None:
        sympy_text = f"sympy {'> ' + format(SYMPY_TIMEOUT, '.0f') + ' s':>13s} (-)   sympy/ours > {SYMPY_TIMEOUT / ours:8.0f}x"
    else:
        sympy_text = f"sympy {theirs * 1e3:10.2f} ms ({sympy_count})   sympy/ours   {theirs / ours:8.1f}x"
    pari, pari_count = pari_time(coeffs)
    pari_text = f"pari {pari * 1e3:10.2f} ms ({pari_count})   ours/pari {ours / pari:8.3g}x" if pari else "pari -"
    print(f"{name:12s} tessaryn {ours * 1e3:9.2f} ms ({len(got)})   {sympy_text}   {pari_text}")
    sys.stdout.flush()


def main():
    rng = random.Random(11)
    for deg in (100, 500):
        c = [rng.randint(-2 ** 20, 2 ** 20) for _ in range(deg)] + [rng.randint(1, 2 ** 20)]
        row(f"random{deg}", c)
    for n in (50, 100, 200):
        p = [0] * (n + 1)
        p[n] = 1
        # - 2 (100 x - 1)^2 = -20000 x^2 + 400 x - 2
        p[0] -= 2
        p[1] += 400
        p[2] -= 20000
        row(f"mignotte{n}", p)
    X = sympy.Symbol("x")
    w = [int(c) for c in reversed(sympy.Poly(sympy.prod([X - k for k in range(1, 51)]), X).all_coeffs())]
    row("wilkinson50", w)


if __name__ == "__main__":
    main()

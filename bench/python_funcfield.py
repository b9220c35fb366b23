"""Orders of divisor classes: DivisorClass.order() against PARI/GP's ellorder
on genus 1 (the best peer), and against a naive Cantor loop (adding the class
to itself with the same exact arithmetic until the identity) on genus 2.

Run with the module and gp on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_funcfield.py

Genus 1: the rational torsion points of orders 2-12 of
tests/cpp/funcfield/torsion_fixtures.txt (PARI's curves, moved to
y² = 4x³ + b2·x² + 2·b4·x + b6) and two points of infinite order. Every
system runs in a fresh process per point and times the order computation
inside it: ours with perf_counter over repeated calls of order() on the
class (built once), PARI with getabstime over repeated ellorder calls on the
curve (ellinit once). We certify the order (reduction modulo small primes,
then exact confirmation over ℚ); PARI answers from its own algorithms.
Ratio: PARI time over ours (above 1 we are faster). Goals: within 3x of PARI
on genus 1 (ratio at least 1/3); each genus-2 order within 10 ms. The
recorded run is bench/python_funcfield.txt.
"""

import os
import subprocess
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "cpp", "funcfield", "torsion_fixtures.txt")

OURS = r"""
import sys, time
from fractions import Fraction
from math import isqrt
from tessaryn import *
a = [Fraction(c) for c in sys.argv[1].split(",")]
x, y = Fraction(sys.argv[2]), Fraction(sys.argv[3])
F = FunctionField.hyperelliptic(a)
s2 = Fraction(F.curve()[-1]) / a[-1]
s = Fraction(isqrt(s2.numerator), isqrt(s2.denominator))
c = Divisor(F, [(Place.finite(x, s * y), 1), (Place.infinity(), -1)]).divisor_class()
reps, t = 0, time.perf_counter()
while True:
    try:
        n = c.order()
    except FunctionFieldError as e:
        n = e.code
    reps += 1
    el = time.perf_counter() - t
    if el > 0.5 and reps >= 5:
        break
print(n, el / reps)
"""

GENUS2 = r"""
import sys, time
from tessaryn import *
a = [int(v) for v in sys.argv[1].split(",")]
pts = [tuple(int(v) for v in p.split(":")) for p in sys.argv[2].split(",")]
F = FunctionField.hyperelliptic(a)
terms = [(Place.finite(px, py), 1) for px, py in pts] + [(Place.infinity(), -len(pts))]
c = Divisor(F, terms).divisor_class()
def naive():
    acc, n = c, 1
    while not acc.is_identity:
        acc, n = acc + c, n + 1
    return n
out = []
for fn in (c.order, naive):
    reps, t = 0, time.perf_counter()
    while True:
        n = fn()
        reps += 1
        el = time.perf_counter() - t
        if el > 0.5 and reps >= 5:
            break
    out += [n, el / reps]
print(*out)
"""


def pari(a4, x, y):
    # y² = a3 x³ + a2 x² + a1 x + a0 as the Weierstrass model [0, a2/a3, 0, a1/a3, a0/a3] scaled:
    # with Y = a3·y, X = a3·x: Y² = X³ + a2 X² + a1 a3 X + a0 a3².
    a0, a1, a2, a3 = a4
    E = f"[0,{a2},0,{a1 * a3},{a0 * a3 * a3}]"
    P = f"[{a3 * x},{a3 * y}]"
    prog = (f"e=ellinit({E});P={P};n=ellorder(e,P);r=0;t=getabstime();"
            f"while(getabstime()-t<500||r<5,ellorder(e,P);r++);print(n,\" \",round((getabstime()-t)*10^6/r))")
    out = subprocess.run(["gp", "-q", "-f"], input=prog, capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1]) * 1e-9  # nanoseconds per call


def main():
    print("Genus 1: order of P − ∞ (seconds per call inside a fresh process; ratio PARI/ours)")
    print(f"{'order':>6} {'ours':>11} {'PARI':>11} {'PARI/ours':>10}  curve")
    ratios = []
    for line in open(FIXTURES):
        order, a, pt, _ = (part.split() for part in line.split("|"))
        a4 = [Fraction(c) for c in a]
        x, y = Fraction(pt[0]), Fraction(pt[1])
        r = subprocess.run([sys.executable, "-c", OURS, ",".join(map(str, a4)), str(x), str(y)],
                           capture_output=True, text=True, check=True).stdout.split()
        n_ours, t_ours = r[0], float(r[1])
        n_pari, t_pari = pari(a4, x, y)
        expected = "E-FFLD-007" if order[0] == "0" else order[0]
        assert n_ours == expected and (n_pari == int(order[0])), (n_ours, n_pari, order)
        ratios.append(t_pari / t_ours)
        label = "inf" if order[0] == "0" else order[0]
        print(f"{label:>6} {t_ours:11.6f} {t_pari:11.6f} {t_pari / t_ours:10.2f}  {' '.join(a)}")
    print(f"smallest ratio {min(ratios):.2f}, largest {max(ratios):.2f}")
    print()
    print("Genus 2: order() against the naive loop (seconds per call inside a fresh process)")
    print(f"{'order':>6} {'order()':>10} {'naive':>10}  curve, points")
    for a, pts in [("1,0,0,0,0,1", "0:1"), ("1,0,0,0,0,1", "-1:0"), ("1,0,0,0,0,1", "0:1,-1:0"),
                   ("0,4,0,-5,0,1", "1:0,2:0"), ("1,0,0,0,0,1", "0:-1,-1:0")]:
        r = subprocess.run([sys.executable, "-c", GENUS2, a, pts], capture_output=True, text=True,
                           check=True).stdout.split()
        assert r[0] == r[2]
        print(f"{r[0]:>6} {float(r[1]):10.6f} {float(r[3]):10.6f}  y² = [{a}], {pts}")


if __name__ == "__main__":
    main()

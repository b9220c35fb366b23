"""Writes positivity_reference.json: root locations of Routh test polynomials.

Run with the SymPy/mpmath python3 on PATH (an oracle, not the module's
interpreter). Each case is a polynomial in s whose coefficients (highest
power first) are Python expressions in the parameters a and k; at each
sample point mpmath.polyroots decides whether every root has Re < 0.
"""

import json
import os
from fractions import Fraction

import mpmath

mpmath.mp.dps = 50

CASES = [
    # s^3 + (1 - a) s^2 + s + 1: stable exactly for a < 0.
    ["1", "1 - a", "1", "1"],
    # -s^2 - s - 1: stable (its negation is).
    ["-1", "-1", "-1"],
    # k s^2 + s + 1: stable for k > 0.
    ["k", "1", "1"],
    # s^4 + 2 s^3 + a s^2 + 2 s + k.
    ["1", "2", "a", "2", "k"],
    # (a) s^3 + s^2 + k s + 1, a parametric leading coefficient.
    ["a", "1", "k", "1"],
    # s^4 + 4 s^3 + (a + 6) s^2 + 4 s + k.
    ["1", "4", "a + 6", "4", "k"],
    # Rational coefficients: s^3 + s^2/2 + a s + 1/8.
    ["1", "Fraction(1, 2)", "a", "Fraction(1, 8)"],
]

SAMPLES = [Fraction(v) for v in ["-3", "-1", "-1/2", "-1/10", "1/10", "1/3", "1/2", "1", "3/2", "2", "5/2", "3", "5", "10"]]


def stable(coeffs):
    if coeffs[0] == 0:
        return None
    roots = mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator for c in coeffs], maxsteps=400, extraprec=200)
    re = [mpmath.re(r) for r in roots]
    if any(abs(x) < mpmath.mpf(10) ** -30 for x in re):
        return None  # a root on the axis: leave out of the table
    return all(x < 0 for x in re)


out = []
for case in CASES:
    pts = []
    for a in SAMPLES:
        for k in SAMPLES:
            coeffs = [Fraction(eval(c, {"Fraction": Fraction}, {"a": a, "k": k})) for c in case]
            st = stable(coeffs)
            if st is None:
                continue
            pts.append({"a": str(a), "k": str(k), "stable": st})
    out.append({"coeffs": case, "points": pts})

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "positivity_reference.json"), "w") as f:
    json.dump({"routh": out}, f, indent=0)

"""Writes nfield_reference.json: polynomial discriminants, norms, traces,
minimal polynomials, products, inverses and the 100th power of 1 + a in
number fields Q[x]/(f), computed by PARI/GP (poldisc, norm, trace, minpoly,
lift(Mod(...))), and the cyclotomic polynomials Phi_n for n <= 300 from
SymPy.

Run with gp on the PATH and SymPy importable (the PATH python3):

    python3 tests/python/nfield_reference_make.py

Coefficient lists are constant term first; rationals are written "p/q".
"""

import json
import os
import random
import subprocess

from sympy import Poly, cyclotomic_poly, symbols

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "nfield_reference.json")

# (coefficients as given to NumberField, canonical polynomial) pairs; the
# canonical one is what PARI computes in.
FIELDS = [
    ["-2", "0", "1"],
    ["1", "1", "1"],
    ["-2", "0", "0", "1"],
    ["1", "0", "0", "0", "1"],
    ["3", "-1", "0", "2"],
    ["1/2", "0", "-3/4", "0", "0", "1"],
    ["-1", "-1", "0", "0", "0", "1"],
    ["5", "0", "0", "-7", "0", "0", "3"],
    ["2", "3", "0", "1", "0", "0", "0", "1"],
    ["7", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"],
]


def frac(s):
    from fractions import Fraction
    return Fraction(s)


def canonical(coeffs):
    from fractions import Fraction
    from math import gcd, lcm
    qs = [Fraction(c) for c in coeffs]
    while qs and qs[-1] == 0:
        qs.pop()
    den = 1
    for q in qs:
        den = lcm(den, q.denominator)
    ints = [int(q * den) for q in qs]
    g = 0
    for v in ints:
        g = gcd(g, v)
    if ints[-1] < 0:
        g = -g
    return [v // g for v in ints]


def gp_poly(coeffs, var="x"):
    return "(" + "+".join(f"({c})*{var}^{i}" for i, c in enumerate(coeffs)) + ")"


def main():
    rng = random.Random(20261216)
    cases = []
    script = ["default(parisize, 100000000);"]
    for coeffs in FIELDS:
        f = canonical(coeffs)
        d = len(f) - 1
        elems = []
        for _ in range(3):
            e = []
            for _ in range(rng.randint(1, d)):
                num = rng.randint(-9, 9)
                den = rng.choice([1, 1, 1, 2, 3, 5])
                e.append(f"{num}/{den}" if den != 1 else str(num))
            elems.append(e)
        cases.append({"coeffs": coeffs, "canonical": f, "elements": elems})
        F = gp_poly(f)
        script.append(f"print(poldisc({F}));")
        script.append(f"print(polisirreducible({F}));")
        for e in elems:
            E = f"Mod({gp_poly(e)},{F})"
            script.append(f"print(norm({E})); print(trace({E})); m=minpoly({E}); m=m/pollead(m); print(vector(poldegree(m)+1,i,polcoef(m,i-1)));")
        A, B = (f"Mod({gp_poly(e)},{F})" for e in elems[:2])
        script.append(f"print(Vecrev(lift({A}*{B}))); print(Vecrev(lift(1/{A}))); print(Vecrev(lift(({A})/({B}))));")
        script.append(f"print(Vecrev(lift(Mod(1+x,{F})^100)));")
    res = subprocess.run(["gp", "-q", "-f"], input="\n".join(script) + "\nquit\n", capture_output=True, text=True,
                         check=True)
    lines = res.stdout.strip().split("\n")
    pos = 0

    def take():
        nonlocal pos
        s = lines[pos].strip()
        pos += 1
        return s

    def vec(s):
        s = s.strip()[1:-1]
        return [t.strip() for t in s.split(",")] if s else []

    for c in cases:
        c["discriminant"] = take()
        assert take() == "1", c
        c["norm"], c["trace"], c["minpoly"] = [], [], []
        for _ in c["elements"]:
            c["norm"].append(take())
            c["trace"].append(take())
            c["minpoly"].append(vec(take()))
        c["product"] = vec(take())
        c["inverse"] = vec(take())
        c["quotient"] = vec(take())
        c["power100"] = vec(take())
    x = symbols("x")
    cyclo = {str(n): [int(v) for v in reversed(Poly(cyclotomic_poly(n, x), x).all_coeffs())] for n in range(1, 301)}
    with open(OUT, "w") as fh:
        json.dump({"fields": cases, "cyclotomic": cyclo}, fh, separators=(",", ":"))
        fh.write("\n")


if __name__ == "__main__":
    main()

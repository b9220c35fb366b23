"""Writes test_verified_reference.json with mpmath (run with the python3 on
PATH, which has it):

    python3 tests/python/test_verified_reference_make.py

"integrals": definite integrals of smooth, removable-singularity and
endpoint-singular integrands, by mpmath.quad at 60 digits (tanh-sinh, which
copes with the endpoint singularities), checked against the same at 80.

"smooth": eleven integrals of smooth integrands on finite intervals (two
with a removable singularity at 0 and sqrt(x), whose derivative is unbounded
there) asked at the tolerance 1e-12, by mpmath.quad at 30 digits, checked
against the same at 50; "slow": an oscillating integral the budget tests
stop early; "removable": integrands with a removable singularity of order
one to three at an end of the interval, asked at the tolerance 1e-12, by
mpmath.quad at 60 digits (its points near the singularity lose digits to
cancellation), checked against the same at 80 to 30 digits.
"""

import json
import os

import mpmath as mp

mp.mp.dps = 60

F = {"exp": mp.exp, "log": mp.log, "sin": mp.sin, "cos": mp.cos, "sqrt": mp.sqrt, "asin": mp.asin,
     "gamma": mp.gamma, "dilog": lambda v: mp.polylog(2, v), "erf": mp.erf, "atan": mp.atan}

INTEGRALS = [
    ("exp(-x*x)", 0, 1),
    ("exp(-x*x)", -2, 3),
    ("log(1 + x)/x", 0, 1),
    ("(1 - cos(x))/(x*x)", 0, 1),
    ("sin(x)/x", 0, 2),
    ("sqrt(1 - x*x)", 0, 1),
    ("asin(x)", 0, 1),
    ("gamma(x)", 1, 2),
    ("dilog(x)", 0, 0.5),
    ("atan(x)*erf(x) + sqrt(2 + x)", -1, 2),
]


SMOOTH = [
    ("exp(-x*x)", 0, 1),
    ("sin(x)/x", 0, 1),
    ("1/(1 + 25*x*x)", -1, 1),
    ("exp(x)*cos(x)", 0, 1),
    ("exp(sin(x))", 0, 3),
    ("x*sin(30*x)", 0, 1),
    ("sqrt(x)", 0, 1),
    ("log(1 + x)/(1 + x*x)", 0, 1),
    ("atan(x)/x", 0, 1),
    ("1/sqrt(1 + x**4)", 0, 1),
    ("cos(x)**2*exp(-x/3)", 0, 3),
]

SLOW = ("exp(-x*x)*sin(40*x)", 0, 3)

REMOVABLE = [
    ("sin(x)/x", -1, 0),
    ("exp(x)*sin(x)/x", 0, 1),
    ("log(1 + x)/x", 0, 1),
    ("(1 - cos(x))/(x*x)", 0, 1),
    ("(x - sin(x))/x**3", 0, 1),
]


def quad_at(text, a, b, digits, check_digits):
    f = lambda v: eval(text, dict(F), {"x": v})
    with mp.workdps(digits):
        v1 = mp.quad(f, [a, b], method="tanh-sinh")
    with mp.workdps(check_digits):
        v2 = mp.quad(f, [a, b], method="tanh-sinh")
    assert abs(v1 - v2) < mp.mpf(10) ** -(digits - 2), (text, v1, v2)
    return {"expr": text, "a": a, "b": b, "value": mp.nstr(v1, digits)}


def tanh_sinh(text, a, b):
    """The integral of text over [a, b] by tanh-sinh, at the working
    precision and again at 80 digits; the two agree to 30 digits."""
    f = lambda v: eval(text, dict(F), {"x": v})
    v1 = mp.quad(f, [a, b], method="tanh-sinh")
    with mp.workdps(80):
        v2 = mp.quad(f, [a, b], method="tanh-sinh")
    assert abs(v1 - v2) < mp.mpf(10) ** -30, (text, v1, v2)
    return v1


def main():
    smooth = [quad_at(text, a, b, 30, 50) for text, a, b in SMOOTH]
    slow = quad_at(*SLOW, 30, 50)
    removable = [{"expr": text, "a": a, "b": b, "value": mp.nstr(tanh_sinh(text, a, b), 30)} for text, a, b in REMOVABLE]
    out = [{"expr": text, "a": a, "b": b, "value": mp.nstr(tanh_sinh(text, a, b), 50)} for text, a, b in INTEGRALS]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_verified_reference.json")
    with open(path, "w") as fh:
        json.dump({"integrals": out, "smooth": smooth, "slow": slow, "removable": removable}, fh, indent=1)
        fh.write("\n")


if __name__ == "__main__":
    main()

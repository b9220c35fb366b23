"""Writes test_validated_special_reference.json with mpmath (run with the
python3 on PATH, which has it):

    python3 tests/python/test_validated_special_reference_make.py

"boxes": for each special function with a Taylor-model rule, boxes of width
0.1 across its real domain (Fresnel across 6, where point evaluation changes
method; Lambert W close to -1/e; Si and Shi across 0), each with the least
and greatest value of the function over the box: the best of 2001 equally
spaced samples and the ends, refined by Newton's method on the derivative
from the best samples, at 40 digits.
"pairs": two-variable compositions over [lo, hi]^2 boxes with the extremes
of a 201 x 201 grid (a lower bound of the true range: the test checks that
the enclosure contains it).
"""

import json
import os

import mpmath as mp

mp.mp.dps = 40

F = {
    "gamma": mp.gamma, "digamma": mp.digamma, "trigamma": lambda v: mp.polygamma(1, v),
    "dilog": lambda v: mp.re(mp.polylog(2, v)), "fresnels": mp.fresnels, "fresnelc": mp.fresnelc,
    "bessel_j0": lambda v: mp.besselj(0, v), "bessel_j1": lambda v: mp.besselj(1, v),
    "lambert_w": lambda v: mp.re(mp.lambertw(v)), "exp_integral_ei": mp.ei, "log_integral": mp.li,
    "sin_integral": mp.si, "cos_integral": mp.ci, "sinh_integral": mp.shi, "cosh_integral": mp.chi,
}

BOXES = {
    "gamma": [0.05, 0.5, 1.4, 1.46, 3.0, 7.5],
    "digamma": [0.05, 1.0, 4.2],
    "trigamma": [0.2, 1.0, 6.0],
    "dilog": [-6.0, -1.0, -0.05, 0.2, 0.5, 0.85],
    "fresnels": [-0.05, 1.0, 5.95, 6.0, 9.0],
    "fresnelc": [-1.3, 2.5, 5.95, 6.0],
    "bessel_j0": [-0.05, 2.4, 3.8, 12.0],
    "bessel_j1": [-0.05, 1.8, 7.0],
    "lambert_w": [-0.36, -0.2, -0.05, 2.0, 30.0],
    "exp_integral_ei": [-4.0, -0.3, 0.2, 0.37, 5.0],
    "log_integral": [0.1, 0.7, 1.2, 1.45, 10.0],
    "sin_integral": [-0.05, 1.5, 3.1, 20.0],
    "cos_integral": [0.05, 0.6, 4.7, 11.0],
    "sinh_integral": [-0.05, -2.0, 3.0],
    "cosh_integral": [0.05, 0.5, 4.0],
}

PAIRS = [
    ("gamma(1 + x*y)", (0.0, 1.0)),
    ("dilog(x*y) + lambert_w(1 + x + y)", (-0.3, 0.3)),
    ("bessel_j0(x)*fresnels(y) + sin_integral(x - y)", (-1.0, 1.0)),
]


def extremes(f, lo, hi):
    lo, hi = mp.mpf(lo), mp.mpf(hi)
    xs = [lo + (hi - lo) * k / 2000 for k in range(2001)]
    vals = [f(v) for v in xs]
    best_lo, best_hi = min(vals), max(vals)
    d = lambda v: mp.diff(f, v)
    for k in sorted(range(2001), key=lambda k: vals[k])[:3] + sorted(range(2001), key=lambda k: -vals[k])[:3]:
        try:
            r = mp.findroot(d, xs[k])
        except (ValueError, ZeroDivisionError):
            continue
        if lo <= r <= hi:
            v = f(r)
            best_lo, best_hi = min(best_lo, v), max(best_hi, v)
    return best_lo, best_hi


def main():
    boxes = []
    for name, starts in BOXES.items():
        for a in starts:
            lo, hi = a, round(a + 0.1, 10)
            mn, mx = extremes(F[name], lo, hi)
            boxes.append({"function": name, "lo": lo, "hi": hi, "min": mp.nstr(mn, 30), "max": mp.nstr(mx, 30)})
    pairs = []
    for text, (lo, hi) in PAIRS:
        f = lambda u, v: eval(text, dict(F), {"x": u, "y": v})
        grid = [lo + (hi - lo) * mp.mpf(k) / 200 for k in range(201)]
        vals = [f(u, v) for u in grid for v in grid]
        pairs.append({"expr": text, "lo": lo, "hi": hi, "min": mp.nstr(min(vals), 30),
                      "max": mp.nstr(max(vals), 30)})
    out = {"boxes": boxes, "pairs": pairs}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_validated_special_reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

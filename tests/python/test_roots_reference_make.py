"""Writes test_roots_reference.json, the SymPy reference values of the
real-root tests (test_roots.py).

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_roots_reference_make.py

Each case holds the integer coefficients (constant term first, as decimal
texts), the distinct real roots to 64 digits (SymPy's isolating intervals,
Poly.intervals of the square-free part, narrowed by exact bisection here)
and the number of distinct real roots by SymPy's
Sturm-sequence count (sympy.count_roots), which must agree with the number
of roots listed. Kinds:
  random        dense random coefficients of 21 bits, degrees 20 to 80,
                and degree 60 with coefficients in {-1, 1};
  product       random products with repeated linear and quadratic
                factors (repeated roots are listed once);
  mignotte      x^n - 2 (a x - 1)^2, two roots closer than a^-(n+2)/2;
  wilkinson     (x - 1) ... (x - 20), the same plus x^19, and
                (2x + 8) ... (2x - 8);
  cluster       (x - 10^6)(x - 10^6 - 1)(x^2 - 2): roots far out and close
                together;
  chebyshev     T_30, thirty irrational roots in (-1, 1);
  repeated      (x^2 - 3)^2 (x - 5)^3 (7x + 2).
"""

import json
import os
import random
from decimal import Decimal, getcontext
from fractions import Fraction


def main():
    import sympy as sp

    getcontext().prec = 70
    x = sp.Symbol("x")
    rng = random.Random(20240611)
    here = os.path.dirname(os.path.abspath(__file__))
    cases = []

    def sign_at(c, r):
        # The sign of the integer polynomial c (constant term first) at the
        # rational r, from v^n c(u/v) in integers.
        u, v = r.numerator, r.denominator
        acc, w = 0, 1
        for a in reversed(c):
            acc = acc * u + a * w
            w *= v
        return (acc > 0) - (acc < 0)

    def root_in(c, lo, hi):
        # Bisection in exact rationals on an isolating interval (lo < hi) of
        # c, which has no root at either end, to a width below 10^-64.
        slo, shi = sign_at(c, lo), sign_at(c, hi)
        assert slo * shi == -1
        eps = Fraction(1, 10 ** 64)
        while hi - lo > eps:
            m = (lo + hi) / 2
            sm = sign_at(c, m)
            if sm == 0:
                return m
            if sm == slo:
                lo = m
            else:
                hi = m
        return (lo + hi) / 2

    def add(kind, p):
        P = sp.Poly(sp.expand(p), x)
        S = P.sqf_part()
        intervals = [(Fraction(int(lo.p), int(lo.q)), Fraction(int(hi.p), int(hi.q)))
                     for (lo, hi), _ in S.intervals()]
        # The rational roots SymPy isolates as points are divided out, so
        # that the bisection below never meets a root at an interval's end.
        points = [lo for lo, hi in intervals if lo == hi]
        T = S
        for r in points:
            T = sp.Poly(sp.quo(T.as_expr(), r.denominator * x - r.numerator, x), x)
        c = [int(a) for a in reversed(sp.Poly(T.as_expr() * T.LC().q, x).all_coeffs())]
        roots = points + [root_in(c, lo, hi) for lo, hi in intervals if lo != hi]
        count = int(sp.count_roots(P))
        assert count == len(roots) == len(set(roots)), (kind, count, len(roots))
        cases.append({"kind": kind, "coeffs": [str(int(a)) for a in reversed(P.all_coeffs())],
                      "roots": [str(Decimal(r.numerator) / Decimal(r.denominator)) for r in sorted(roots)],
                      "count": count})

    for deg in (20, 30, 45, 80):
        for _ in range(3 if deg < 80 else 1):
            c = [rng.randint(-2 ** 20, 2 ** 20) for _ in range(deg)] + [rng.randint(1, 2 ** 20)]
            add("random", sum(ci * x ** i for i, ci in enumerate(c)))
    add("random", sum(rng.choice((-1, 1)) * x ** i for i in range(61)))
    linear = [x - 3, 2 * x + 1, x + 7, 5 * x - 2]
    quadratic = [x ** 2 - 2, 3 * x ** 2 - 5, x ** 2 + 1, x ** 2 - x - 1]
    for _ in range(3):
        p = sp.Integer(1)
        for f in rng.sample(linear, 2) + rng.sample(quadratic, 2):
            p *= f ** rng.randint(1, 3)
        add("product", p)
    for n, a in ((10, 10), (16, 30), (24, 100), (40, 10)):
        add("mignotte", x ** n - 2 * (a * x - 1) ** 2)
    w = sp.prod([x - k for k in range(1, 21)])
    add("wilkinson", w)
    add("wilkinson_perturbed", w + x ** 19)
    add("wilkinson_halves", sp.prod([2 * x - k for k in range(-8, 9)]))
    add("cluster", (x - 10 ** 6) * (x - 10 ** 6 - 1) * (x ** 2 - 2))
    add("chebyshev", sp.chebyshevt(30, x))
    add("repeated", (x ** 2 - 3) ** 2 * (x - 5) ** 3 * (7 * x + 2))

    with open(os.path.join(here, "test_roots_reference.json"), "w") as fh:
        json.dump({"roots": cases}, fh, indent=0)
        fh.write("\n")


if __name__ == "__main__":
    main()

"""Writes test_apart_reference.json, the SymPy reference values of the
partial-fraction and residue tests (the real-root values are written by
test_roots_reference_make.py).

Run with a Python that has SymPy and mpmath (not needed by the tests
themselves):

    python3 tests/python/test_apart_reference_make.py

Contents:
  apart     random rational functions over Q whose denominators have
            repeated linear and irreducible quadratic (and cubic) factors,
            with SymPy's apart() split into (monic factor, power, numerator)
            terms and the polynomial part;
  apart_param  rational functions with symbolic parameters and SymPy's
            decomposition, compared as rational functions;
  residue   rational functions whose denominators split over Q(i), with
            sympy.residue at every pole.
"""

import json
import os
import random


def rat(q):
    import sympy as sp
    q = sp.Rational(q)
    return f"{q.p}/{q.q}"


def main():
    import sympy as sp

    x = sp.Symbol("x")
    rng = random.Random(20240611)
    here = os.path.dirname(os.path.abspath(__file__))

    def coeffs(p, var=x):
        return [rat(c) for c in reversed(sp.Poly(p, var).all_coeffs())]

    irreducible = [x + 1, x - 2, 2 * x + 3, x ** 2 + 1, x ** 2 + x + 1, x ** 2 - 2 * x + 5,
                   3 * x ** 2 + 2, x ** 3 - 2, x ** 2 + 3 * x - 1, x - sp.Rational(1, 2)]

    apart_cases = []
    for _ in range(60):
        chosen = rng.sample(irreducible, rng.randint(1, 3))
        content = rng.choice([1, 2, 3, 5])
        den = sp.Integer(content)
        factors = []
        for f in chosen:
            e = rng.randint(1, 3)
            den *= f ** e
            factors.append([coeffs(f), e])
        deg = sp.degree(sp.expand(den), x)
        nd = rng.randint(0, deg + 2)
        num = sum(sp.Rational(rng.randint(-9, 9), rng.choice([1, 1, 2, 3])) * x ** k for k in range(nd + 1))
        if num == 0:
            num = sp.Integer(1)
        f = num / den
        split = sp.apart(f, x)
        poly_part = sp.Integer(0)
        terms = []
        for t in sp.Add.make_args(split):
            n, d = sp.fraction(sp.together(t))
            if not d.has(x):
                poly_part += t
                continue
            c, fl = sp.factor_list(d, x)
            assert len(fl) == 1, t
            p, k = fl[0]
            P = sp.Poly(p, x)
            lc = P.LC()
            monic = sp.expand(p / lc)
            numer = sp.expand(n / (c * lc ** k))
            terms.append({"factor": coeffs(monic), "power": int(k), "numerator": coeffs(numer)})
        apart_cases.append({
            "numerator": coeffs(sp.expand(num)),
            "content": content,
            "factors": factors,
            "polynomial": coeffs(sp.expand(poly_part)) if poly_part != 0 else [],
            "terms": terms,
        })

    # Parametric: 1/((s + a)(s + b)), (s + c)/((s + a)^2 (s^2 + b)), ...
    s, a, b, c = sp.symbols("s a b c")
    param_cases = []
    forms = [
        1 / ((s + a) * (s + b)),
        (s + c) / ((s + a) ** 2 * (s ** 2 + b)),
        s ** 3 / ((s - a) * (s + 2 * b)),
        1 / (a * s + 1) ** 2,
        (a * s + b) / ((s + 1) * (s + a) * (s + b)),
        1 / (s ** 2 - a ** 2),
    ]
    for f in forms:
        split = sp.apart(f, s)
        points = []
        for _ in range(4):
            vals = {s: sp.Rational(rng.randint(-20, 20), 7), a: sp.Rational(rng.randint(1, 30), 11),
                    b: sp.Rational(-rng.randint(1, 30), 13), c: sp.Rational(rng.randint(-9, 9), 5)}
            v = split.subs(vals)
            if v.is_finite:
                points.append({"s": rat(vals[s]), "a": rat(vals[a]), "b": rat(vals[b]), "c": rat(vals[c]),
                               "value": rat(v)})
        param_cases.append({"sympy": sp.srepr(f), "text": str(f), "points": points,
                            "terms": len(sp.Add.make_args(split))})

    # Residues at the poles of denominators that split over Q(i).
    residue_cases = []
    for _ in range(40):
        den = sp.Integer(1)
        poles = []
        used = set()
        for _ in range(rng.randint(1, 3)):
            u, v, e = rng.randint(-4, 4), rng.randint(0, 3), rng.randint(1, 3)
            if (u, v) in used:
                continue
            used.add((u, v))
            if v == 0:
                den *= (x - u) ** e
                poles.append((u, 0))
            else:
                den *= ((x - u) ** 2 + v ** 2) ** e
                poles += [(u, v), (u, -v)]
        deg = sp.degree(sp.expand(den), x)
        nd = rng.randint(0, deg)
        num = sum(sp.Integer(rng.randint(-6, 6)) * x ** k for k in range(nd + 1)) + x ** nd
        f = num / den
        rows = []
        for u, v in poles + [(7, 0), (0, 5)]:
            r = sp.nsimplify(sp.simplify(sp.residue(f, x, u + v * sp.I)))
            re, im = sp.re(r), sp.im(r)
            rows.append({"re": u, "im": v, "res_re": rat(re), "res_im": rat(im)})
        residue_cases.append({"numerator": coeffs(sp.expand(num)), "denominator": coeffs(sp.expand(den)),
                              "residues": rows})

    with open(os.path.join(here, "test_apart_reference.json"), "w") as fh:
        json.dump({"apart": apart_cases, "apart_param": param_cases, "residue": residue_cases}, fh, indent=0)


if __name__ == "__main__":
    main()

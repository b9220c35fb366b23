"""Writes test_poly_reference.json, the SymPy reference values of the
polynomial tests (factor lists over the integers and modulo primes, gcds,
resultants, subresultant sequences, reduced fractions).

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_poly_reference_make.py
"""

import json
import os
import random


def main():
    import sympy as sp

    x, y, z = sp.symbols("x y z")
    gens = (x, y, z)
    rng = random.Random(20240519)

    def uni_coeffs(p):
        return [int(c) for c in reversed(sp.Poly(p, x).all_coeffs())]

    def terms(p, g):
        P = sp.Poly(p, *g)
        return [[list(m), int(c)] for m, c in P.terms()]

    def rand_uni(deg, lo=-20, hi=20):
        c = [rng.randint(lo, hi) for _ in range(deg + 1)]
        if c[-1] == 0:
            c[-1] = 1
        return sum(ci * x**i for i, ci in enumerate(c))

    def rand_multi(nvars, nterms, deg, lo=-9, hi=9):
        g = gens[:nvars]
        p = 0
        for _ in range(nterms):
            e = [rng.randint(0, deg) for _ in g]
            p += rng.randint(lo, hi) * sp.prod([v**k for v, k in zip(g, e)])
        return sp.expand(p) if p != 0 else sp.Integer(1) + g[0]

    out = {}

    # Univariate factorisations: random products, cyclotomic, x^n - 1,
    # Swinnerton-Dyer polynomials.
    cases = []
    for _ in range(40):
        p = rng.choice([-3, -1, 1, 2, 6])
        for _ in range(rng.randint(1, 4)):
            p *= rand_uni(rng.randint(1, 7)) ** rng.randint(1, 3)
        cases.append(sp.expand(p))
    for n in (1, 7, 12, 30, 105):
        cases.append(sp.cyclotomic_poly(n, x))
    for n in (12, 30, 60, 105, 120):
        cases.append(x**n - 1)
    cases.append(sp.expand(x**8 - 40 * x**6 + 352 * x**4 - 960 * x**2 + 576))  # S3
    cases.append(sp.expand(sp.prod([x + a * sp.sqrt(2) + b * sp.sqrt(3) + c * sp.sqrt(5)
                                    for a in (1, -1) for b in (1, -1) for c in (1, -1)])))  # S3 as a product
    s4 = sp.prod([x + a * sp.sqrt(2) + b * sp.sqrt(3) + c * sp.sqrt(5) + d * sp.sqrt(7)
                  for a in (1, -1) for b in (1, -1) for c in (1, -1) for d in (1, -1)])
    cases.append(sp.expand(s4))
    cases.append(sp.expand((x**2 + 1) ** 3 * (x - 2) ** 2 * 4))
    uni = []
    for p in cases:
        content, fl = sp.factor_list(p, x)
        uni.append({"coeffs": uni_coeffs(p), "content": int(content),
                    "factors": [[uni_coeffs(f), int(m)] for f, m in fl]})
    out["uni_factor"] = uni

    # Multivariate factorisations in x, y, z.
    multi = []
    for k in range(14):
        nv = 2 + k % 2
        p = rng.choice([-2, 1, 3])
        for _ in range(rng.randint(2, 3)):
            p *= rand_multi(nv, rng.randint(2, 4), 2) ** rng.randint(1, 2)
        p = sp.expand(p)
        if p == 0:
            continue
        g = gens[:nv]
        content, fl = sp.factor_list(p, *g)
        multi.append({"nvars": nv, "terms": terms(p, g), "unit": int(content),
                      "factors": [[terms(f, g), int(m)] for f, m in fl]})
    multi.append({"nvars": 3, "terms": terms(sp.expand((x + y + z) ** 4 * (x - y) ** 4), gens), "unit": 1,
                  "factors": [[terms(x - y, gens), 4], [terms(x + y + z, gens), 4]]})
    out["multi_factor"] = multi

    # gcds (univariate and bivariate) with a planted common factor.
    gcds = []
    for k in range(20):
        nv = 1 + k % 2
        g = gens[:nv]
        c = rand_multi(nv, 3, 2)
        a = sp.expand(c * rand_multi(nv, 3, 3))
        b = sp.expand(c * rand_multi(nv, 3, 3))
        if a == 0 or b == 0:
            continue
        gcds.append({"nvars": nv, "a": terms(a, g), "b": terms(b, g), "gcd": terms(sp.gcd(a, b), g)})
    out["gcd"] = gcds

    # Resultants in y of bivariate pairs, as polynomials in x.
    res = []
    for _ in range(12):
        a = rand_multi(2, 4, 3)
        b = rand_multi(2, 3, 2)
        if sp.degree(a, y) < 1 or sp.degree(b, y) < 1:
            continue
        r = sp.resultant(a, b, y)
        res.append({"a": terms(a, (x, y)), "b": terms(b, (x, y)), "res": terms(r, (x,)) if r != 0 else []})
    out["resultant"] = res

    # Subresultant sequences of univariate pairs: SymPy's sequence and the
    # resultant.
    prs = []
    for _ in range(15):
        da = rng.randint(3, 8)
        a = rand_uni(da)
        b = rand_uni(rng.randint(1, da))
        seq = sp.subresultants(a, b, x)
        prs.append({"a": uni_coeffs(a), "b": uni_coeffs(b), "seq": [uni_coeffs(s) for s in seq],
                    "res": int(sp.resultant(a, b, x))})
    out["subresultants"] = prs

    # Factorisations modulo primes (residues, monic factors).
    modp = []
    for p in (2, 3, 5, 7, 101, 65537, 1000003):
        for _ in range(3):
            c = [rng.randint(-10**6, 10**6) for _ in range(rng.randint(2, 12))]
            if c[-1] % p == 0:
                c[-1] += 1
            f = sum(ci * x**i for i, ci in enumerate(c))
            lc, fl = sp.factor_list(f, x, modulus=p)
            facs = []
            for fac, m in fl:
                fc = [int(v) % p for v in reversed(sp.Poly(fac, x, modulus=p).all_coeffs())]
                inv = pow(fc[-1], -1, p)
                facs.append([[v * inv % p for v in fc], int(m)])
            modp.append({"coeffs": c, "p": p, "unit": c[-1] % p, "factors": facs})
    out["mod_p"] = modp

    # Reduced fractions: random rational expressions (trees) and the total
    # degrees of SymPy's cancelled numerator and denominator.
    def rand_tree(depth):
        if depth == 0 or rng.random() < 0.25:
            if rng.random() < 0.6:
                return ["sym", rng.randint(0, 2)]
            return ["int", rng.randint(-5, 5)]
        kind = rng.choice(["add", "mul", "mul", "pow"])
        if kind == "pow":
            return ["pow", rand_tree(depth - 1), rng.choice([-2, -1, 2, 3])]
        return [kind, rand_tree(depth - 1), rand_tree(depth - 1)]

    def build(t):
        if t[0] == "sym":
            return gens[t[1]]
        if t[0] == "int":
            return sp.Integer(t[1])
        if t[0] == "pow":
            return build(t[1]) ** t[2]
        a, b = build(t[1]), build(t[2])
        return a + b if t[0] == "add" else a * b

    fracs = []
    while len(fracs) < 30:
        t = rand_tree(4)
        try:
            e = build(t)
            if e.has(sp.zoo) or e.has(sp.nan) or not e.free_symbols:
                continue
            n, d = sp.fraction(sp.cancel(sp.together(e)))
        except ZeroDivisionError:
            continue
        fracs.append({"tree": t, "num_degree": int(sp.Poly(n, *gens).total_degree()),
                      "den_degree": int(sp.Poly(d, *gens).total_degree())})
    out["cancel"] = fracs

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_poly_reference.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(out, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

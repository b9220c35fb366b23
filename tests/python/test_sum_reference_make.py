"""Writes test_sum_reference.json: reference values of sums and products
computed by SymPy (gosper_sum, summation, product), and WZ pairs checked by
SymPy. Run with a Python that has SymPy (the PATH python3); the tests read
the JSON and never import SymPy.

Expressions are Python texts over the integer symbols k and n, the real
symbol x, G (gamma), R(p, q) (a rational) and I(m) (an integer).

- "sums": Gosper-summable terms with SymPy's gosper_sum over [lo, n],
  evaluated at eight integers n >= lo (30 significant digits).
- "not_summable": terms for which gosper_sum finds no antidifference.
- "finite_sums": summation(f, (k, lo, hi)) for integer bounds, including
  hi < lo (SymPy follows Karr's convention Σ_{lo}^{hi} = -Σ_{hi+1}^{lo-1}).
- "geometric": summation(x**k-type terms, (k, lo, hi)) at numeric x and hi.
- "products": product(f, (k, lo, hi)) for hi = lo .. lo + 7.
- "finite_products": product(f, (k, lo, hi)) for integer bounds whose Gamma
  closed form would cross a pole.
- "wz_pairs": (F, G) with F(n+1,k) - F(n,k) = G(n,k+1) - G(n,k), checked
  by SymPy at many integer points.
- "basel": mpmath's zeta(p) and pi to 60 digits.
- "infinite_sums", "infinite_products": sums and products with a bound
  "oo" or "-oo". "limit" is the value (30 digits), "oo" or "-oo" when the
  partial sums or products grow or decrease without bound, "none" when
  they oscillate. SymPy's summation/product (else the limit of its finite
  closed form) decides it; a non-zero value is checked against mpmath's
  nsum/nprod, 0, a divergence and an oscillation against partial sums or
  products far out (which decide alone where SymPy gives no value).
"""
import json
from pathlib import Path

import mpmath
import sympy as sp
from sympy.concrete.gosper import gosper_sum

k, n = sp.symbols("k n", integer=True)
x = sp.Symbol("x")
NS = {"k": k, "n": n, "x": x, "G": sp.gamma, "R": sp.Rational, "I": sp.Integer,
      "binomial": sp.binomial, "factorial": sp.factorial}


def ev(text):
    return eval(text, dict(NS))


def num(v):
    return str(sp.N(v, 30))


SUMS = [
    # polynomials
    ("k", 0), ("k**2", 0), ("k**3", 1), ("k**5", 0), ("(k+1)*(k+3)", 0), ("3*k**4 - 2*k + 7", -2),
    # geometric times polynomial
    ("I(2)**k", 0), ("k*I(2)**k", 0), ("k**2*I(3)**k", 0), ("k*R(1,2)**k", 0), ("I(-1)**k*k", 0),
    ("(k**2+1)*R(2,3)**k", 1), ("k*I(2)**k/((k+1)*(k+2))", 0), ("(k**2-2*k-1)/(k**2*(k+1)**2)*I(2)**k", 1),
    # rational, telescoping (also far dispersions)
    ("1/(k*(k+1))", 1), ("1/(k*(k+2))", 1), ("1/((2*k-1)*(2*k+1))", 1), ("(2*k+1)/(k**2*(k+1)**2)", 1),
    ("1/(k*(k+1)*(k+2))", 1), ("1/(k*(k+10))", 1), ("1/(k*(k+40))", 1), ("1/((k+3)*(k+4))", -2),
    # factorial and binomial ratios through gamma
    ("k*G(k+1)", 0), ("k/G(k+2)", 0), ("G(k)/G(k+5)", 1), ("(k**2+k-1)/G(k+3)", 0),
    ("G(k+R(1,2))/G(k+1)", 1), ("(4*k+1)*G(k+R(1,2))/G(k+2)", 1), ("I(4)**k*G(k+1)**2/G(2*k+2)", 0),
    ("k*G(2*k+1)/(G(k+1)**2*I(4)**k)", 1), ("(6*k+1)*G(k+R(1,3))/G(k+2)", 1),
]

NOT_SUMMABLE = ["1/k", "1/k**2", "G(k+1)", "I(3)**k*(2*k+3)/((k+1)*(k+2))", "1/(k**2+1)", "G(2*k+1)/G(k+1)**2"]

FINITE_SUMS = [("k", 5, 3), ("k", 4, 1), ("k", 3, 2), ("k**2", 1, 10), ("I(2)**k", 3, 0), ("1/(k*(k+1))", 5, 2),
               ("k*G(k+1)", 4, 1), ("1/(k*(k+40))", 1, 100)]

GEOMETRIC = [("x**k", 0), ("x**(2*k+1)", 1), ("I(3)*x**k", 2), ("x**(k-3)", 0)]
GEOMETRIC_POINTS = [(3, 4), (R := sp.Rational(1, 2), 6), (-2, 5), (5, 1)]

PRODUCTS = [("k", 1), ("2*k+1", 1), ("k+R(1,2)", 1), ("(2*k-1)/(2*k)", 1), ("k/(k+1)", 1), ("(k+2)/(k+5)", 1),
            ("I(3)", 1), ("I(-1)", 1), ("(k+1)**2/(k*(k+2))", 1), ("1/k**2", 1), ("R(1,2)*(2*k+1)", 1),
            ("(3*k+1)/(3*k+2)", 0), ("(k+3)*(k-R(1,3))", 1), ("-2*k", 1), ("k**2/((k+1)*(k+3))", 2),
            ("(2*k+3)**2", -1),
            # sums of fractions, read in Q(k) before they are factored
            ("1 + 1/k", 1), ("1 - 1/k**2", 2), ("1 + 1/(k*(k+2))", 1), ("2 - 1/k", 1), ("R(1,2) + 1/(2*k)", 1),
            ("1/k + 1/(k+1)", 1), ("(1 + 1/k)**2", 1), ("k + 3 + 2/k", 1)]

FINITE_PRODUCTS = [("k", -3, -1), ("k+5", -4, -2), ("(k+7)/(k+10)", -6, -2), ("2*k+3", -6, -3),
                   ("k", -5, 5), ("(k-2)/(k+1)", 0, 4), ("k**2", -4, -1)]

INFINITE_SUMS = [
    # convergent: telescoping, geometric, gamma ratios; one from lo = -oo
    ("1/(k*(k+1))", 1, "oo"), ("1/((2*k-1)*(2*k+1))", 1, "oo"), ("1/(k*(k+1)*(k+2))", 1, "oo"),
    ("(2*k+1)/(k**2*(k+1)**2)", 1, "oo"), ("1/(k*(k+10))", 1, "oo"), ("R(1,2)**k", 0, "oo"), ("k*R(1,2)**k", 0, "oo"),
    ("k**2*R(1,3)**k", 0, "oo"), ("G(k)/G(k+5)", 1, "oo"), ("I(2)**k", "-oo", 0), ("k*I(3)**k", "-oo", -1),
    # divergent
    ("k**2", 1, "oo"), ("I(2)**k", 0, "oo"), ("-k", 1, "oo"), ("k*G(k+1)", 0, "oo"), ("R(1,2)**k", "-oo", 0),
    ("k", "-oo", 0),
    # oscillating
    ("I(-1)**k", 0, "oo"),
]

INFINITE_PRODUCTS = [
    # convergent to a non-zero value: the Gamma functions of each class of
    # roots balance
    ("(k**2-1)/k**2", 2, "oo"), ("(k+1)**2/(k*(k+2))", 1, "oo"), ("(k**2-4)/(k**2-1)", 3, "oo"),
    ("k*(k+3)/((k+1)*(k+2))", 1, "oo"), ("(k+R(1,2))**2/((k-R(1,2))*(k+R(3,2)))", 1, "oo"),
    ("(k**2-1)/k**2", "-oo", -2),
    # tending to 0
    ("k/(k+1)", 1, "oo"), ("(k-1)/(k+1)", 2, "oo"), ("R(1,2)", 1, "oo"), ("(k+40)/(k+41)", 1, "oo"),
    ("(3*k+1)/(3*k+4)", 0, "oo"), ("k/(k-1)", "-oo", -1), ("R(1,2)", "-oo", 0), ("(k-3)/k", 1, "oo"),
    # growing without bound
    ("I(2)", 1, "oo"), ("k", 1, "oo"), ("(k+3)/(k+1)", 1, "oo"), ("2*k-3", 1, "oo"), ("I(2)", "-oo", 0),
    # oscillating
    ("I(-1)", 1, "oo"),
    # limits the library does not decide (Gamma ratios of different classes)
    ("(2*k-1)/(2*k)", 1, "oo"), ("4*k**2/(4*k**2-1)", 1, "oo"), ("(3*k+3)/(3*k+1)", 1, "oo"),
]

WZ_PAIRS = [
    ("binomial(n,k)/I(2)**n", "-binomial(n,k-1)/I(2)**(n+1)"),
    ("binomial(n,k)**2/binomial(2*n,n)", "-k**2*(3*n+3-2*k)/(2*(2*n+1)*(n+1-k)**2)*binomial(n,k)**2/binomial(2*n,n)"),
    ("factorial(n)/(factorial(k)*factorial(n-k)*I(2)**n)", "-factorial(n)/(factorial(k-1)*factorial(n-k+1)*I(2)**(n+1))"),
    ("G(n+1)/(G(k+1)*G(n-k+1)*I(2)**n)", "-G(n+1)/(G(k)*G(n-k+2)*I(2)**(n+1))"),
]


def wz_holds(F, G):
    # At every point where the four values are finite (the certificate G/F
    # has poles where F vanishes).
    checked = 0
    for nv in range(0, 8):
        for kv in range(-2, nv + 3):
            vals = [sp.simplify(sp.combsimp(e)) for e in
                    (F.subs({n: nv + 1, k: kv}), F.subs({n: nv, k: kv}), G.subs({n: nv, k: kv + 1}), G.subs({n: nv, k: kv}))]
            if any(v.has(sp.nan, sp.zoo, sp.oo, -sp.oo) for v in vals):
                continue
            if sp.simplify(vals[0] - vals[1] - vals[2] + vals[3]) != 0:
                return False
            checked += 1
    return checked >= 30


def bound(b):
    return sp.oo if b == "oo" else b


def partial(f, lo, hi, far, op):
    """The partial sum (op "sum") or product of f, the infinite bound replaced
    by +-far, in mpmath at 50 digits."""
    mpmath.mp.dps = 50
    g = sp.lambdify(k, f, "mpmath")
    a = -far if lo == "-oo" else lo
    b = far if hi == "oo" else hi
    acc = mpmath.mpf(0 if op == "sum" else 1)
    for j in range(a, b + 1):
        acc = acc + g(j) if op == "sum" else acc * g(j)
    return acc


def far_out(f, lo, hi, op):
    """What the partial sums or products do far out: "oo" or "-oo" (growing
    in size with one sign), "none" (jumps of alternating sign that do not
    shrink), "0" (a product that is 0 or keeps falling), else None."""
    near, far = partial(f, lo, hi, 200, op), partial(f, lo, hi, 2000, op)
    p0, p1, p2 = (partial(f, lo, hi, m, op) for m in (500, 501, 502))
    if op == "product" and (p0 == 0 == p1 or abs(far) <= abs(near) / 2):
        return "0"
    if abs(far) > 2 * abs(near) > 2 and mpmath.sign(far) == mpmath.sign(near) == mpmath.sign(p0) == mpmath.sign(p1):
        return "oo" if far > 0 else "-oo"
    d1, d2 = p1 - p0, p2 - p1
    if min(abs(d1), abs(d2)) > mpmath.mpf("0.5") and mpmath.sign(d1) != mpmath.sign(d2):
        return "none"
    return None


def infinite_case(text, lo, hi, op):
    f = ev(text)
    # A range from -oo is turned into one to oo (k -> -k) first: SymPy's
    # summation gives oo, not -oo, for the sum of k from -oo to 0.
    g, a = (f.subs(k, -k), -hi) if lo == "-oo" else (f, lo)
    op_of = sp.summation if op == "sum" else sp.product
    exact = op_of(g, (k, a, sp.oo))
    if not (exact in (sp.oo, -sp.oo) or (exact.is_number and exact.is_finite)):
        # Unevaluated, or not a value: the limit of the finite closed form.
        m = sp.Symbol("m", integer=True, positive=True)
        try:
            exact = sp.limit(sp.gammasimp(op_of(g, (k, a, m))), m, sp.oo)
        except NotImplementedError:  # (-1)^m: no limit
            exact = None
    if exact is not None and not (exact in (sp.oo, -sp.oo) or (exact.is_number and exact.is_finite)):
        exact = None  # no value from SymPy (an unevaluated limit, zoo/gamma(-oo), ...)
    seen = far_out(f, lo, hi, op)
    if exact is None or exact in (sp.oo, -sp.oo, 0) or seen is not None:
        assert seen is not None and (exact is None or str(exact) == seen), (text, exact, seen)
        limit = seen
    else:
        mpmath.mp.dps = 40
        other = (mpmath.nsum if op == "sum" else mpmath.nprod)(sp.lambdify(k, g, "mpmath"), [a, mpmath.inf])
        assert abs(other - sp.N(exact, 40)) < mpmath.mpf(10) ** -12 * (1 + abs(other)), (text, exact, other)
        limit = num(exact)
    return {"term": text, "lo": lo, "hi": hi, "limit": limit}


def main():
    out = {"sums": [], "not_summable": [], "finite_sums": [], "geometric": [], "products": [],
           "finite_products": [], "wz_pairs": [], "basel": {}, "infinite_sums": [], "infinite_products": []}
    for text, lo in SUMS:
        f = ev(text)
        closed = gosper_sum(f, (k, lo, n))
        assert closed is not None, text
        vals = {str(v): num(closed.subs(n, v)) for v in range(lo, lo + 8)}
        out["sums"].append({"term": text, "lo": lo, "values": vals})
    for text in NOT_SUMMABLE:
        assert gosper_sum(ev(text), (k, 0, n)) is None, text
        out["not_summable"].append(text)
    for text, lo, hi in FINITE_SUMS:
        out["finite_sums"].append({"term": text, "lo": lo, "hi": hi, "value": num(sp.summation(ev(text), (k, lo, hi)))})
    for text, lo in GEOMETRIC:
        f = ev(text)
        pts = []
        for xv, hi in GEOMETRIC_POINTS:
            pts.append({"x": str(xv), "hi": hi, "value": num(sp.summation(f.subs(x, xv), (k, lo, hi)))})
        out["geometric"].append({"term": text, "lo": lo, "points": pts})
    for text, lo in PRODUCTS:
        f = ev(text)
        vals = {str(hi): num(sp.product(f, (k, lo, hi))) for hi in range(lo, lo + 8)}
        out["products"].append({"term": text, "lo": lo, "values": vals})
    for text, lo, hi in FINITE_PRODUCTS:
        out["finite_products"].append({"term": text, "lo": lo, "hi": hi, "value": num(sp.product(ev(text), (k, lo, hi)))})
    for F, G in WZ_PAIRS:
        assert wz_holds(ev(F), ev(G)), F
        out["wz_pairs"].append({"F": F, "G": G})
    for text, lo, hi in INFINITE_SUMS:
        out["infinite_sums"].append(infinite_case(text, lo, hi, "sum"))
    for text, lo, hi in INFINITE_PRODUCTS:
        out["infinite_products"].append(infinite_case(text, lo, hi, "product"))
    mpmath.mp.dps = 60
    out["basel"] = {"pi": mpmath.nstr(mpmath.pi, 60),
                    "zeta": {str(p): mpmath.nstr(mpmath.zeta(p), 60) for p in range(2, 62, 2)}}
    path = Path(__file__).with_name("test_sum_reference.json")
    path.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()

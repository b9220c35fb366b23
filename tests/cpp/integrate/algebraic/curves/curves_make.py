"""Writes curves_fixtures.txt: reference values computed by SymPy for the
curve-toolkit tests (run with a python3 that has SymPy; the file is
committed, the tests only read it).

Lines (integers and rationals as a/b, polynomials as coefficient lists from
the constant term, separated by commas):
  sqf <p> ; <f1>:<m1> ; <f2>:<m2> ...      squarefree factors (monic) with multiplicities
  basis <n> ; <a> ; <d_0> ; ... ; <d_{n-1}>  d_i = prod p^floor(i v_p(a) / n)
  res <P> ; <A num> ; <A den> ; <B num> ; <B den> ; <places>
      places: x,y,residue triples joined by '|' (finite places), then
      'inf' entries 'inf,branch,residue' (branch 0 where y ~ +sqrt(lc) x^k).
"""
import random
from sympy import (Poly, Rational, S, factor_list, residue, sqf_list, sqrt, symbols, expand, gcd, diff,
                   cancel, Integer)

x, t = symbols('x t')
random.seed(38)


def coeffs(p):
    p = Poly(p, x)
    c = list(reversed(p.all_coeffs()))
    while c and c[-1] == 0:
        c.pop()
    return ",".join(str(Rational(v)) for v in c) if c else ""


def rand_poly(deg, lo=-5, hi=5):
    while True:
        c = [random.randint(lo, hi) for _ in range(deg + 1)]
        if c[-1] != 0:
            return sum(ci * x**i for i, ci in enumerate(c))


lines = []

# Squarefree factorisations of random products with repeated factors.
for _ in range(30):
    p = Integer(random.choice([1, 2, -3, S(1) / 2]))
    for _ in range(random.randint(1, 3)):
        p *= rand_poly(random.randint(1, 2), -3, 3) ** random.randint(1, 4)
    p = expand(p)
    if Poly(p, x).degree() < 1:
        continue
    _, fs = sqf_list(p)
    parts = [coeffs(p)] + [f"{coeffs(Poly(f, x).monic().as_expr())}:{m}" for f, m in fs]
    lines.append("sqf " + " ; ".join(parts))

# Integral-basis denominators from the complete factorisation.
for _ in range(25):
    n = random.randint(2, 5)
    a = Integer(random.choice([1, -1, 2, 3]))
    for _ in range(random.randint(1, 3)):
        a *= rand_poly(random.randint(1, 2), -3, 3) ** random.randint(1, 5)
    a = expand(a)
    if Poly(a, x).degree() < 1:
        continue
    _, fs = factor_list(a)
    ds = []
    for i in range(n):
        d = S(1)
        for f, v in fs:
            d *= Poly(f, x).monic().as_expr() ** ((i * v) // n)
        ds.append(coeffs(expand(d)))
    lines.append("basis " + " ; ".join([str(n), coeffs(a)] + ds))


# Residues at rational places and at infinity.
def finite_places(P, A, B, poles):
    out = []
    for r in sorted(set(poles)):
        v = P.subs(x, r)
        s = sqrt(v)
        for y0 in (s, -s):
            f = A + B * (1 if y0 > 0 else -1) * sqrt(P)
            res = residue(f, x, r)
            if res != 0:
                out.append(f"{r},{y0},{res}")
    return out


def infinity_places(P, A, B):
    d = Poly(P, x).degree()
    lc = Poly(P, x).LC()
    out = []
    if d % 2 == 1:
        f = (A + B * sqrt(P)).subs(x, 1 / t**2) * (-2 / t**3)
        res = residue(cancel(A.subs(x, 1 / t**2) * (-2 / t**3)), t, 0)
        if res != 0:
            out.append(f"inf,0,{res}")
        return out
    k = d // 2
    U = expand(t**d * P.subs(x, 1 / t) / lc)
    for branch, eps in ((0, 1), (1, -1)):
        y = eps * sqrt(lc) * t**(-k) * sqrt(U)
        f = (A.subs(x, 1 / t) + B.subs(x, 1 / t) * y) * (-1 / t**2)
        res = residue(f, t, 0)
        if res != 0:
            out.append(f"inf,{branch},{res}")
    return out


count = 0
while count < 30:
    d = random.choice([2, 3, 4])
    P = rand_poly(d, -4, 4)
    if d % 2 == 0:
        P = expand(P - Poly(P, x).LC() * x**d + random.choice([1, 4]) * x**d)
    if Poly(gcd(P, diff(P, x)), x).degree() > 0:
        continue
    split = [r for r in range(-6, 7) if P.subs(x, r) != 0 and sqrt(P.subs(x, r)).is_Rational]
    if not split:
        continue
    ra = random.sample(split, min(len(split), random.randint(1, 2)))
    rb = random.sample(split, min(len(split), random.randint(1, 2)))
    A = sum(Rational(random.randint(-3, 3), random.randint(1, 3)) / (x - r) for r in ra)
    B = sum(Rational(random.randint(-3, 3), random.randint(1, 3)) / (x - r) for r in rb)
    if random.random() < 0.5:
        B += random.randint(-2, 2)
    A, B = cancel(A), cancel(B)
    An, Ad = [Poly(v, x).as_expr() for v in A.as_numer_denom()]
    Bn, Bd = [Poly(v, x).as_expr() for v in B.as_numer_denom()]
    places = finite_places(P, A, B, ra + rb) + infinity_places(P, A, B)
    lines.append("res " + " ; ".join([coeffs(P), coeffs(An), coeffs(Ad), coeffs(Bn), coeffs(Bd), "|".join(places)]))
    count += 1

# Residues at the rational place at infinity of y^3 = P (P cubic, monic:
# y ~ x there, the two other places are not rational).
def rand_ratfn():
    num = rand_poly(random.randint(0, 4), -3, 3)
    den = rand_poly(random.randint(1, 5), -3, 3)
    return cancel(num / den)


count = 0
while count < 20:
    P = expand(x**3 + rand_poly(2, -3, 3))
    U = expand(t**3 * P.subs(x, 1 / t))
    if U.subs(t, 0) != 1:
        continue
    cs = [rand_ratfn() for _ in range(3)]
    y = t**-1 * U**Rational(1, 3)
    f = sum(c.subs(x, 1 / t) * y**j for j, c in enumerate(cs)) * (-1 / t**2)
    res = residue(f, t, 0)
    parts = [coeffs(P)]
    for c in cs:
        n_, d_ = c.as_numer_denom()
        parts += [coeffs(n_), coeffs(d_)]
    parts.append(str(res))
    lines.append("inf3 " + " ; ".join(parts))
    count += 1

# Components over irrational poles: the residues at (theta, +-sqrt(P(theta)))
# for the real roots theta of quadratic factors of the denominator, as
# floating-point values.
from sympy import Poly as _Poly, real_roots, N as _N
count = 0
while count < 15:
    P = expand(x**3 + rand_poly(2, -2, 2) + 8)
    if Poly(gcd(P, diff(P, x)), x).degree() > 0:
        continue
    ms = random.sample([x**2 - 2, x**2 - 3, x**2 - 5, x**2 - x - 1, x**2 + 2 * x - 1], 2)
    A = cancel(sum(rand_poly(1, -3, 3) / m for m in ms[:1]))
    B = cancel(sum(rand_poly(1, -3, 3) / m for m in ms))
    out = []
    ok = True
    for m in ms:
        for th in real_roots(_Poly(m, x)):
            v = P.subs(x, th)
            if not (_N(v) > 0):
                ok = False
            for sgn in (1, -1):
                f = A + B * sgn * sqrt(P)
                res = residue(f, x, th)
                out.append(f"{_N(th, 20)},{_N(sgn * sqrt(v), 20)},{_N(res, 20)}")
    if not ok:
        continue
    An, Ad = A.as_numer_denom()
    Bn, Bd = B.as_numer_denom()
    lines.append("comp " + " ; ".join([coeffs(P), coeffs(An), coeffs(Ad), coeffs(Bn), coeffs(Bd), "|".join(out)]))
    count += 1

with open(__file__.replace("curves_make.py", "curves_fixtures.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
print(len(lines), "lines")

"""Positivity certificates and Routh–Hurwitz through the tessaryn module.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_positivity.py

Certificates: the time per certificate (fastest of three calls, exact
check included) is recorded against the goal of 0.5 s, and a ceiling case
must answer its NOT SEARCHED refusal within 1 s. Targets that need the full
PSD Gram search (not diagonally dominant) are also timed against what a
Python user would pick instead, CVXOPT's interior-point SDP solver
(Debian's python3-cvxopt) on the same Gram feasibility problem: it answers a
floating-point Gram matrix only, with no exact certificate, so the ratio
compares our numeric step plus exact rounding and verification with a bare
numeric solve. Routh–Hurwitz: polynomials of degree 12 to 24 with two
parameters against a SymPy transcription of the Routh table (cancel per
entry), run in the same session by the PATH python3 (SymPy's interpreter).
"""

import json
import subprocess
import sys
import time
from fractions import Fraction

import tessaryn as T


def best(f, runs=3):
    out = None
    t = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        out = f()
        t = min(t, time.perf_counter() - t0)
    return t, out


def certificates():
    p = T.ExprPool()
    x, y, z, w = (p.symbol(n) for n in "xyzw")
    xs = [p.symbol(f"u{i}") for i in range(6)]
    box = []
    for v in xs:
        box += [v, 1 - v]
    cases = [
        ("(x^2-y^2)^2", lambda: T.sos_decompose((x**2 - y**2) ** 2, [x, y])),
        ("x^4+y^4", lambda: T.sos_decompose(x**4 + y**4, [x, y])),
        ("(x-1)^2 (y+2)^2", lambda: T.sos_decompose((x - 1) ** 2 * (y + 2) ** 2, [x, y])),
        ("binary quartic", lambda: T.sos_decompose(x**4 - 4 * x**3 * y + 7 * x**2 * y**2 - 6 * x * y**3 + 3 * y**4, [x, y])),
        ("x^4+y^4+z^4-xyz^2", lambda: T.sos_decompose(x**4 + y**4 + z**4 - x * y * z**2, [x, y, z])),
        ("4-var quartic x^4+y^4+z^4+w^4-2xyzw", lambda: T.sos_decompose(x**4 + y**4 + z**4 + w**4 - 2 * x * y * z * w, [x, y, z, w])),
        ("4-var (x^2+y^2+z^2+w^2)^2", lambda: T.sos_decompose((x**2 + y**2 + z**2 + w**2) ** 2, [x, y, z, w])),
        ("Motzkin (multiplier certificate)", lambda: T.sos_decompose(x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1, [x, y])),
        ("Handelman m=6 (box in 3 vars) level 4", lambda: T.prove_nonneg(1 - xs[0] * xs[1] * xs[2], xs[:3], constraints=box[:6], level=4)),
        ("ceiling: Handelman m=36 level 8", lambda: T.prove_nonneg(xs[0] + 1, xs, constraints=box * 3, level=8)),
    ]
    print(f"{'case':45s} {'seconds':>9s}  result")
    for name, f in cases:
        def run():
            try:
                c = f()
                return f"{c.kind}, {c.num_squares} squares, verify={c.verify()}"
            except T.SosError as e:
                s = str(e)
                return s.split(":")[0] + (" (NOT SEARCHED)" if "NOT SEARCHED" in s else "")
        t, out = best(run)
        print(f"{name:45s} {t:9.4f}  {out}")


# --- the PSD-path targets, as coefficient maps independent of the module ---

def pmul(a, b):
    out = {}
    for ea, ca in a.items():
        for eb, cb in b.items():
            e = tuple(i + j for i, j in zip(ea, eb))
            out[e] = out.get(e, 0) + ca * cb
    return {e: c for e, c in out.items() if c != 0}


def padd(*ps):
    out = {}
    for q in ps:
        for e, c in q.items():
            out[e] = out.get(e, 0) + c
    return {e: c for e, c in out.items() if c != 0}


def mono(n, c, *exps):
    return {tuple(exps): Fraction(c)}


def psd_targets():
    n3 = lambda c, a, b, d: mono(3, c, a, b, d)
    n2 = lambda c, a, b: mono(2, c, a, b)
    l3 = padd(n3(1, 1, 0, 0), n3(1, 0, 1, 0), n3(1, 0, 0, 1))
    sq3 = padd(*(n3(Fraction(1, 10), *e) for e in [(2, 0, 0), (0, 2, 0), (0, 0, 2)]))
    l4 = padd(*(mono(4, 1, *e) for e in [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]))
    sq4 = padd(*(mono(4, Fraction(1, 10), *e) for e in [(2, 0, 0, 0), (0, 2, 0, 0), (0, 0, 2, 0), (0, 0, 0, 2)]))
    a = padd(n2(1, 2, 0), n2(1, 1, 1), n2(1, 0, 2), n2(1, 1, 0), n2(1, 0, 0))
    b = padd(n2(1, 1, 1), n2(-1, 0, 1), n2(2, 0, 0))
    motzkin = padd(n2(1, 4, 2), n2(1, 2, 4), n2(-3, 2, 2), n2(1, 0, 0))
    sigma2 = padd(n2(1, 2, 0), n2(1, 0, 2))
    choi = padd(n3(1, 4, 2, 0), n3(1, 0, 4, 2), n3(1, 2, 0, 4), n3(-3, 2, 2, 2))
    sigma3 = padd(n3(1, 2, 0, 0), n3(1, 0, 2, 0), n3(1, 0, 0, 2))
    return [
        # name, polynomial given to sos_decompose, the polynomial the Gram search certifies, its half degree
        ("(x+y+z)^2 + (x^2+y^2+z^2)/10", padd(pmul(l3, l3), sq3), padd(pmul(l3, l3), sq3), 1),
        ("(x+y+z+w)^2 + (x^2+..+w^2)/10", padd(pmul(l4, l4), sq4), padd(pmul(l4, l4), sq4), 1),
        ("two squares of quadratics", padd(pmul(a, a), pmul(b, b)), padd(pmul(a, a), pmul(b, b)), 2),
        ("Motzkin (multiplier x^2+y^2)", motzkin, pmul(sigma2, motzkin), 4),
        ("Choi-Lam S (multiplier)", choi, pmul(sigma3, choi), 4),
    ]


def to_expr(poly, syms, p):
    out = p.integer(0)
    for e, c in poly.items():
        t = p.rational(c.numerator, c.denominator)
        for s, k in zip(syms, e):
            if k:
                t = t * s**k
        out = out + t
    return out


def cvxopt_gram(poly, d):
    """Seconds for CVXOPT to find a PSD Gram matrix of poly over the full degree-d basis, and its status."""
    from cvxopt import matrix, solvers, spmatrix

    n = len(next(iter(poly)))
    homogeneous = len({sum(e) for e in poly}) == 1 and sum(next(iter(poly))) == 2 * d
    basis = []

    def rec(prefix, left):
        if len(prefix) == n:
            if not homogeneous or left == 0:
                basis.append(tuple(prefix))
            return
        for k in range(left + 1):
            rec(prefix + [k], left - k)

    t0 = time.perf_counter()
    rec([], d)
    # The half-Newton reduction a careful user applies first (2m in the Newton
    # polytope of poly, by an LP); without it the Gram problem has no interior.
    pts = sorted(poly)
    solvers.options["show_progress"] = False

    def in_hull(q):
        m = len(pts)
        # A form's points lie on a hyperplane: drop one coordinate row so that
        # CVXOPT's equality matrix has full rank.
        k = n - 1 if homogeneous else n
        Aeq = matrix([[float(pt[i]) for i in range(k)] + [1.0] for pt in pts])
        beq = matrix([float(v) for v in q[:k]] + [1.0])
        res = solvers.lp(matrix(0.0, (m, 1)), matrix(-1.0 * spmatrix(1.0, range(m), range(m))), matrix(0.0, (m, 1)), Aeq, beq)
        return res["status"] == "optimal"

    basis = [m for m in basis if in_hull([2 * v for v in m])]
    N = len(basis)
    entries = [(i, j) for i in range(N) for j in range(i, N)]
    rows = {}
    for k, (i, j) in enumerate(entries):
        e = tuple(u + v for u, v in zip(basis[i], basis[j]))
        rows.setdefault(e, []).append((k, 1.0 if i == j else 2.0))
    if any(e not in rows for e in poly):
        return time.perf_counter() - t0, "infeasible basis"
    keys = sorted(rows)
    I, J, V = [], [], []
    for r, e in enumerate(keys):
        for k, v in rows[e]:
            I.append(r), J.append(k), V.append(v)
    A = spmatrix(V, I, J, (len(keys), len(entries)))
    b = matrix([float(poly.get(e, 0)) for e in keys])
    GI, GJ, GV = [], [], []
    for k, (i, j) in enumerate(entries):
        for (r, c) in {(i, j), (j, i)}:
            GI.append(c * N + r), GJ.append(k), GV.append(-1.0)
    G = spmatrix(GV, GI, GJ, (N * N, len(entries)))
    c = matrix([1.0 if i == j else 0.0 for (i, j) in entries])
    solvers.options["show_progress"] = False
    try:
        sol = solvers.sdp(c, Gs=[G], hs=[matrix(0.0, (N, N))], A=A, b=b)
    except (ZeroDivisionError, ValueError, ArithmeticError) as e:
        # Targets with real zeros have no strictly feasible Gram matrix.
        return time.perf_counter() - t0, f"failed ({type(e).__name__})"
    return time.perf_counter() - t0, sol["status"]


def psd_path():
    p = T.ExprPool()
    syms = [p.symbol(n) for n in "xyzw"]
    print(f"\n{'PSD-path target':36s} {'tessaryn s':>10s} {'CVXOPT s':>9s} {'CVX/us':>7s}  result / CVXOPT status")
    for name, target, certified, d in psd_targets():
        n = len(next(iter(target)))
        expr = to_expr(target, syms[:n], p)

        def run():
            c = T.sos_decompose(expr, syms[:n])
            return f"{c.num_squares} squares, verify={c.verify()}, {c.log[-1][:40]}"

        t, out = best(run)
        try:
            q, status = min(cvxopt_gram(certified, d) for _ in range(3))
            ratio = f"{q / t:7.2f}"
        except ImportError:
            q, status, ratio = float("nan"), "CVXOPT missing", "    n/a"
        print(f"{name:36s} {t:10.4f} {q:9.4f} {ratio}  {out} / {status}")
    # A sum of three squares whose Gram face has an irrational kernel (a real
    # zero at an algebraic point): rounding misses it, and the whole cascade
    # (kernel reduction, multiplier powers) runs before E-SOS-002. One run.
    x, y, z = syms[:3]
    hard = (x**2 + y * z + 1) ** 2 + (y**2 - x * z + x) ** 2 + (z**2 + x * y - y) ** 2

    def refuse():
        try:
            T.sos_decompose(hard, [x, y, z])
            return "certificate"
        except T.SosError as e:
            return str(e).split(":")[0]

    t, out = best(refuse, runs=1)
    print(f"{'three squares, irrational face':36s} {t:10.4f} {'':>9s} {'':>7s}  {out}")


def routh_coeffs(n):
    # Highest power first: integers with the two parameters a and k in a few slots.
    cs = [str(n + 2 - i) for i in range(n + 1)]
    cs[1] = f"({cs[1]} + a)"
    cs[n // 2] = f"({cs[n // 2]} + k)"
    cs[n - 1] = f"({cs[n - 1]} - a*k)"
    return cs


SYMPY_ROUTH = r"""
import json, sys, time
import sympy as sp
a, k, s = sp.symbols("a k s")
def routh(coeffs):
    n = len(coeffs) - 1
    w = n // 2 + 1
    r0 = [coeffs[i] for i in range(0, n + 1, 2)]
    r1 = [coeffs[i] for i in range(1, n + 1, 2)]
    rows = [r0 + [0] * (w - len(r0)), r1 + [0] * (w - len(r1))]
    for _ in range(2, n + 1):
        P, Q = rows[-1], rows[-2]
        rows.append([sp.cancel((P[0] * (Q[m] if m < w else 0) - Q[0] * (P[m] if m < w else 0)) / P[0]) for m in range(1, w + 1)])
    return rows
out = {}
for n, cs in json.loads(sys.argv[1]):
    coeffs = [sp.sympify(c) for c in cs]
    t0 = time.perf_counter()
    routh(coeffs)
    out[n] = time.perf_counter() - t0
print(json.dumps(out))
"""


def routh_bench():
    degrees = [12, 16, 20, 24]
    p = T.ExprPool()
    s, a, k = p.symbol("s"), p.symbol("a"), p.symbol("k")
    env = {"a": a, "k": k}
    ours = {}
    for n in degrees:
        poly = p.integer(0)
        for i, c in enumerate(routh_coeffs(n)):
            poly = poly + eval(c, {}, env) * s ** (n - i)
        t, _ = best(lambda: T.routh_hurwitz(poly, s))
        ours[n] = t
    arg = json.dumps([[n, routh_coeffs(n)] for n in degrees])
    try:
        res = subprocess.run(["python3", "-c", SYMPY_ROUTH, arg], capture_output=True, text=True, timeout=1800)
        peer = {int(n): v for n, v in json.loads(res.stdout).items()}
    except Exception as e:  # the peer is missing or too slow: report ours alone
        print("SymPy peer failed:", e, file=sys.stderr)
        peer = {}
    print(f"\n{'degree':>6s} {'tessaryn s':>11s} {'SymPy s':>10s} {'ratio':>8s}")
    for n in degrees:
        q = peer.get(n)
        ratio = f"{q / ours[n]:8.1f}" if q else "     n/a"
        print(f"{n:6d} {ours[n]:11.4f} {q if q else float('nan'):10.3f} {ratio}")


if __name__ == "__main__":
    certificates()
    psd_path()
    if "--no-routh" not in sys.argv:
        routh_bench()

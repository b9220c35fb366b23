"""Positivity certificates and Routh–Hurwitz through the tessaryn module.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_positivity.py

Certificates: no SDP solver ships with the system, so the time per
certificate (fastest of three calls, exact check included) is recorded
against the goal of 0.5 s, and a ceiling case must answer its NOT SEARCHED
refusal within 1 s. Routh–Hurwitz: polynomials of degree 12 to 24 with two
parameters against a SymPy transcription of the Routh table (cancel per
entry), run in the same session by the PATH python3 (SymPy's interpreter).
"""

import json
import subprocess
import sys
import time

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
        ("Motzkin (E-SOS-002 expected)", lambda: T.sos_decompose(x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1, [x, y])),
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
    routh_bench()

"""Writes test_q_roots_reference.json: for q-binomial summands F(n, k)
(polynomials in q), at primitive d-th roots of unity, SymPy's
Phi_d-adic valuations of the exact sums S(n + i) = sum_k F(n + i, k), the
values S(n + i)(zeta_d) as complex numbers, and the k in 0..n at which
F(n, k) does not vanish at zeta_d. Run with the PATH python3 (SymPy); the
tests read the JSON only."""
import json
from pathlib import Path

import sympy as sp

q = sp.Symbol("q")


def qbin(N, K):
    if K < 0 or K > N:
        return sp.Integer(0)
    num = sp.prod([1 - q ** (N - j) for j in range(K)])
    den = sp.prod([1 - q ** (j + 1) for j in range(K)])
    return sp.cancel(num / den)


TERMS = {
    "galois": lambda N, K: qbin(N, K),
    "qbinomial_theorem": lambda N, K: qbin(N, K) * q ** (K * (K - 1) // 2) * 2 ** K,
}
POINTS = [(1, 4), (2, 3), (3, 5), (4, 6), (6, 5), (5, 2)]
SHIFTS = 3  # i = 0 .. 2 covers the orders used (2 and 1)


def multiplicity(p, m):
    v = 0
    p = sp.Poly(p, q)
    m = sp.Poly(m, q)
    while not p.is_zero:
        quo, r = p.div(m)
        if not r.is_zero:
            break
        p = quo
        v += 1
    return v


out = []
for name, F in TERMS.items():
    for d, n in POINTS:
        phi = sp.cyclotomic_poly(d, q)
        zeta = sp.exp(2 * sp.pi * sp.I / d)
        sums, vals = [], []
        for i in range(SHIFTS):
            S = sp.expand(sum(F(n + i, k) for k in range(0, n + i + 1)))
            v = complex(sp.N(S.subs(q, zeta), 30))
            sums.append([v.real, v.imag])
            vals.append(multiplicity(S, phi))
        eff = [k for k in range(0, n + 1) if not sp.Poly(sp.expand(F(n, k)), q).rem(sp.Poly(phi, q)).is_zero]
        out.append({"term": name, "d": d, "n": n, "sums": sums, "valuations": vals, "effective_support": eff})
Path(__file__).with_name("test_q_roots_reference.json").write_text(json.dumps(out) + "\n")

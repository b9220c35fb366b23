"""Writes test_q_zeilberger_reference.json: for each q-summand F(n, k) the
exact sums S(n) = sum over all integer k of F(n, k) for n = 0..9 at two
rational values of q, by SymPy from the definitions (q-Pochhammer symbols as
finite products, q-binomials through them), and the closed form of the sum
from the identity it instantiates (q-binomial theorem, Galois numbers,
q-Vandermonde), evaluated the same way, so the two
columns check each other. Run with the PATH python3 (SymPy); the tests read
the JSON only.

Summand texts use qb(N, K) (q-binomial), qp(u, d, v) = (q^u; q^d)_v, q, n,
k and I(m) (an integer); "closed" is the sum's closed form in n and q with
the same helpers and qprod(a, m) = (a; q)_m for a symbolic a."""
import json
from pathlib import Path

import sympy as sp

QS = [sp.Rational(2, 3), sp.Rational(-5, 7)]
NMAX = 9


def qp_val(q, u, d, v):
    """(q^u; q^d)_v for integers, extended to v < 0."""
    if v >= 0:
        out = sp.Integer(1)
        for j in range(v):
            out *= 1 - q ** (u + d * j)
        return out
    out = sp.Integer(1)
    for j in range(1, -v + 1):
        out *= 1 - q ** (u - d * j)
    return 1 / out


def qb_val(q, N, K):
    if K < 0 or N < 0 or K > N:
        return sp.Integer(0)
    return qp_val(q, 1, 1, N) / (qp_val(q, 1, 1, K) * qp_val(q, 1, 1, N - K))


def qprod(a, m, q):
    out = sp.Integer(1)
    for j in range(m):
        out *= 1 - a * q ** j
    return out


# (name, summand, k range that covers the support, closed form)
CASES = [
    ("galois", "qb(n, k)", "range(0, n + 1)", None),
    ("qbinomial_theorem", "qb(n, k)*q**(k*(k - 1)/2)*I(2)**k", "range(0, n + 1)", "qprod(-2, n)"),
    ("alternating", "I(-1)**k*qb(n, k)*q**(k*(k - 1)/2)", "range(0, n + 1)", "qprod(1, n)"),
    ("q_vandermonde", "qb(n, k)**2*q**(k**2)", "range(0, n + 1)", "qb(2*n, n)"),
    ("negative_base", "qp(-n, 1, k)/qp(1, 1, k)*I(2)**k", "range(0, n + 1)", "qprod(2*q**(-n), n)"),
]


def main():
    out = []
    for name, term, rng, closed in CASES:
        entry = {"name": name, "term": term, "sums": {}}
        for q in QS:
            vals = []
            for nv in range(NMAX + 1):
                ns = {"qb": lambda N, K: qb_val(q, N, K), "qp": lambda u, d, v: qp_val(q, u, d, v),
                      "I": sp.Integer, "q": q, "n": sp.Integer(nv)}
                s = sp.Integer(0)
                for kv in eval(rng, {"n": nv}):
                    s += eval(term, dict(ns, k=sp.Integer(kv)))
                if closed:
                    c = eval(closed, dict(ns, qprod=lambda a, m: qprod(a, m, q)))
                    assert sp.simplify(s - c) == 0, (name, q, nv)
                vals.append(str(s))
            entry["sums"][str(q)] = vals
        out.append(entry)
    # Galois numbers satisfy G(n+1) = 2 G(n) + (q^n - 1) G(n-1): a check of the galois column.
    for q in QS:
        g = [sp.Rational(x) for x in out[0]["sums"][str(q)]]
        for nv in range(1, NMAX):
            assert g[nv + 1] == 2 * g[nv] + (q ** nv - 1) * g[nv - 1]
    Path(__file__).with_name("test_q_zeilberger_reference.json").write_text(json.dumps(out, indent=1) + "\n")


main()

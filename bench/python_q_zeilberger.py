"""q-creative telescoping through the tessaryn module, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_q_zeilberger.py [maxima]

q_zeilberger on six q-identities (q-binomial theorem, Galois numbers,
q-Vandermonde, q-Chu-Vandermonde, q-Saalschütz, q-Dixon). No installed
program does q-creative telescoping, so the peer is Maxima's `Zeilberger`
(share package zeilberger) on the q -> 1 limit of each summand. tessaryn's
time is the fastest of three calls on fresh pools (each under a 60 s wall
budget; a stop is reported as such), with its probe count and probes per
second; Maxima is timed around the call alone in a process of its own
(start-up and package loading excluded), under a limit of 120 s. Also one
default search that exhausts its schedule.
"""

import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import maxima_zeilberger_seconds  # noqa: E402

import tessaryn as T  # noqa: E402

LIMIT = 120
MAXIMA = sys.argv[1] if len(sys.argv) > 1 else "maxima"

# (name, q-summand over qb, qp, q, n, k, I; its q -> 1 limit for Maxima)
CASES = [
    ("q-binomial theorem", "qb(n, k)*q**(k*(k - 1)/2)*I(2)**k", "binomial(n,k)*2^k"),
    ("Galois numbers", "qb(n, k)", "binomial(n,k)"),
    ("q-Vandermonde", "qb(n, k)**2*q**(k**2)", "binomial(n,k)^2"),
    ("q-Chu-Vandermonde", "qp(-n, 1, k)*qp(2, 1, k)/(qp(1, 1, k)*qp(3, 1, k))*q**k",
     "pochhammer(-n,k)*pochhammer(2,k)/(k!*pochhammer(3,k))"),
    ("q-Saalschutz", "qp(-n, 1, k)*qp(2, 1, k)/(qp(3, 1, k)*qp(1 - n, 1, k))*q**k",
     "pochhammer(-n,k)*pochhammer(2,k)/(pochhammer(3,k)*pochhammer(1-n,k))"),
    ("q-Dixon", "I(-1)**k*q**(k*(3*k + 1)/2)*qb(2*n, n + k)**3", "(-1)^k*binomial(2*n,n+k)^3"),
]


def run_case(text, **opts):
    p = T.ExprPool()
    q = p.symbol("q")
    n = p.symbol("n", T.Domain.Integer)
    k = p.symbol("k", T.Domain.Integer)

    def E(x):
        return p.integer(x) if isinstance(x, int) else x

    ns = {"qb": lambda N, K: p.func("qbinomial", [E(N), E(K)]),
          "qp": lambda u, d, v: p.func("qpochhammer", [E(u), p.integer(d), E(v)]),
          "I": p.integer, "q": q, "n": n, "k": k}
    return T.q_zeilberger(eval(text, ns), q, n, k, **opts)


def ours(text, runs=3, **opts):
    best, info = math.inf, None
    for _ in range(runs):
        T.push_budget(wall_ms=60000.0)
        t = time.perf_counter()
        try:
            c = run_case(text, **opts)
            info = (c.order, c.probes, c.boundary)
        except T.BudgetExceededError:
            info = "stopped at 60 s"
        except T.HolonomicError as e:
            info = str(e).splitlines()[0][:90]
        finally:
            T.pop_budget()
        best = min(best, time.perf_counter() - t)
        if isinstance(info, str):
            break
    return best, info


def maxima_time(term):
    return maxima_zeilberger_seconds(MAXIMA, term, LIMIT)


def main():
    print(f"{'identity':22} {'tessaryn s':>10} {'probes/s':>9} {'Maxima q->1 s':>14}  result")
    for name, text, limit in CASES:
        t, info = ours(text)
        m = maxima_time(limit)
        rate = f"{info[1] / t:9.1f}" if isinstance(info, tuple) else f"{'-':>9}"
        ms = f"{m:14.3f}" if m is not None else f"{'none':>14}"
        print(f"{name:22} {t:10.3f} {rate} {ms}  {info}")
    # A default search that exhausts: a summand with no recurrence of order <= 3 and degree <= 6 found.
    t, info = ours("qb(n, k)/(1 + q**n + q**k)", runs=1)
    print(f"{'exhausted default':22} {t:10.3f} {'':9} {'':14}  {info}")


main()

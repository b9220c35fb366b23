"""The verified probability queries against sympy.stats, the only peer with
symbolic laws.

Run with the module built and SymPy in the PATH python3:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_prob.py

For each of the nine laws at rational parameters (those of
tests/python/test_prob_reference.json) and each query (mean, variance, the
raw moments 1 to 12, the CDF where it has a closed form), both systems run
in a fresh process per law and query kind, and the time of the query itself
is taken inside that process (construction and import excluded). Ours
includes the 192-bit quadrature gate; SymPy's answer is unchecked. A SymPy
query over 30 s is cut and counted as 30 s. Ratios are SymPy over ours
(above 1 we are faster). Goals: at most 30 ms per gated query, and at least
50x SymPy in geometric mean. The recorded run is bench/python_prob.txt.
"""

import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LAWS = [
    ("Normal", ["1/2", "3/4"]), ("LogNormal", ["1/4", "1/2"]), ("Uniform", ["-1", "5/2"]),
    ("Exponential", ["3/2"]), ("Gamma", ["3", "3/4"]), ("Beta", ["2", "3"]),
    ("Bernoulli", ["3/8"]), ("Binomial", ["5", "3/8"]), ("Poisson", ["7/4"]),
]
QUERIES = ["mean", "variance", "moment 1-12", "cdf"]
CUT = 30.0

OURS = r'''
import json, sys, time
from fractions import Fraction
import tessaryn as T
law, params, query = json.loads(sys.argv[1])
p = T.ExprPool()
def num(s):
    q = Fraction(s)
    return p.integer(q.numerator) if q.denominator == 1 else p.rational(q.numerator, q.denominator)
L = getattr(T, law)(*[num(s) for s in params])
calls = {"mean": [L.mean], "variance": [L.variance], "cdf": [lambda: L.cdf(p.rational(1, 2))],
         "moment 1-12": [lambda n=n: L.moment(n) for n in range(1, 13)]}[query]
t = time.perf_counter()
try:
    for c in calls:
        c()
    ok = True
except T.ProbabilityError as e:
    ok = e.code
print(json.dumps([time.perf_counter() - t, len(calls), ok]))
'''

SYMPY = r'''
import json, sys, time
import sympy as sp, sympy.stats as st
law, params, query = json.loads(sys.argv[1])
args = [sp.Rational(s) for s in params]
if law == "Binomial":
    args[0] = int(args[0])
X = getattr(st, law)("X", *args)
x = sp.Rational(1, 2)
calls = {"mean": [lambda: st.E(X)], "variance": [lambda: st.variance(X)], "cdf": [lambda: st.cdf(X)(x)],
         "moment 1-12": [lambda n=n: st.E(X**n) for n in range(1, 13)]}[query]
t = time.perf_counter()
try:
    for c in calls:
        sp.N(c(), 20)
    ok = True
except Exception as e:
    ok = type(e).__name__
print(json.dumps([time.perf_counter() - t, len(calls), ok]))
'''


def run(python, code, arg, env=None):
    try:
        out = subprocess.run([python, "-c", code, json.dumps(arg)], capture_output=True, text=True, timeout=CUT + 30,
                             env=env)
        return json.loads(out.stdout.strip().splitlines()[-1])
    except (subprocess.TimeoutExpired, IndexError, json.JSONDecodeError):
        return [CUT, 0, "cut"]


def main():
    env = dict(os.environ)
    peer_env = {k: v for k, v in env.items() if k != "PYTHONPATH"}
    ratios, worst = [], 0.0
    print(f"{'law':12s} {'query':12s} {'ours ms/q':>10s} {'sympy ms/q':>11s} {'ratio':>8s}")
    for law, params in LAWS:
        for query in QUERIES:
            t_ours, n, ok = run("/usr/bin/python3", OURS, [law, params, query], env)
            if ok is not True:
                print(f"{law:12s} {query:12s} {'(' + str(ok) + ')':>10s}")
                continue
            t_peer, m, peer_ok = run("python3", SYMPY, [law, params, query], peer_env)
            t_peer = min(t_peer, CUT)
            per_ours, per_peer = 1000 * t_ours / n, 1000 * t_peer / max(m, n)
            worst = max(worst, per_ours)
            note = "" if peer_ok is True else f" ({peer_ok})"
            if peer_ok is True or peer_ok == "cut":
                ratios.append(per_peer / per_ours)
            print(f"{law:12s} {query:12s} {per_ours:10.1f} {per_peer:11.1f} {per_peer / per_ours:8.1f}{note}")
    gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"geometric mean ratio {gm:.1f} over {len(ratios)} rows; slowest gated query {worst:.1f} ms")


if __name__ == "__main__":
    main()

"""The verified probability queries against sympy.stats, the only peer with
symbolic laws: the basic queries, then the generating functions, cumulants,
entropies and divergences, then expectations of payoffs.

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
QUERIES = ["mean", "variance", "moment 1-12", "cdf", "charfun", "mgf", "cumulant 1-6", "skew+kurt", "entropy", "kl"]
CUT = 30.0
# Expectations of payoffs (law, its parameters, the payoff in x).
PAYOFFS = [
    ("LogNormal", ["0", "1"], "call K=1"), ("LogNormal", ["mu", "s"], "call K symbolic"),
    ("Normal", ["0", "1"], "three kinks"), ("Normal", ["0", "1"], "exp(3x)"), ("Poisson", ["7/4"], "x^6"),
]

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
Q = getattr(T, law)(*[num(s) + num("1/8") for s in params]) if law != "Binomial" else T.Binomial(num(params[0]), num("1/4"))
targ = p.symbol("t")
calls = {"mean": [L.mean], "variance": [L.variance], "cdf": [lambda: L.cdf(p.rational(1, 2))],
         "moment 1-12": [lambda n=n: L.moment(n) for n in range(1, 13)],
         "charfun": [lambda: L.characteristic_function(targ)], "mgf": [lambda: L.moment_generating_function(targ)],
         "cumulant 1-6": [lambda n=n: L.cumulant(n) for n in range(1, 7)],
         "skew+kurt": [L.skewness, L.excess_kurtosis], "entropy": [L.entropy],
         "kl": [lambda: T.kl_divergence(L, Q)]}[query]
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
qargs = [a + sp.Rational(1, 8) for a in args] if law != "Binomial" else [args[0], sp.Rational(1, 4)]
Y = getattr(st, law)("Y", *qargs)
x = sp.Rational(1, 2)
targ = sp.Symbol("t")
def kl():
    z = sp.Symbol("z")
    dx, dy = st.density(X)(z), st.density(Y)(z)
    if law in ("Bernoulli", "Binomial", "Poisson"):
        return st.E(sp.log(st.density(X)(X) / st.density(Y)(X)))
    lo, hi = {"Normal": (-sp.oo, sp.oo), "Uniform": (args[0], args[1]), "Beta": (0, 1)}.get(law, (0, sp.oo))
    return sp.integrate(dx * sp.log(dx / dy), (z, lo, hi))
calls = {"mean": [lambda: st.E(X)], "variance": [lambda: st.variance(X)], "cdf": [lambda: st.cdf(X)(x)],
         "moment 1-12": [lambda n=n: st.E(X**n) for n in range(1, 13)],
         "charfun": [lambda: st.characteristic_function(X)(targ)], "mgf": [lambda: st.moment_generating_function(X)(targ)],
         "cumulant 1-6": [lambda: st.E(X)] + [lambda n=n: st.cmoment(X, n) for n in range(2, 7)],
         "skew+kurt": [lambda: st.skewness(X), lambda: st.kurtosis(X) - 3], "entropy": [lambda: st.entropy(X)],
         "kl": [kl]}[query]
t = time.perf_counter()
try:
    for c in calls:
        v = c()
        if not v.has(targ):
            sp.N(v, 20)
    ok = True
except Exception as e:
    ok = type(e).__name__
print(json.dumps([time.perf_counter() - t, len(calls), ok]))
'''


OURS_PAYOFF = r'''
import json, sys, time
import tessaryn as T
law, params, payoff = json.loads(sys.argv[1])
p = T.ExprPool()
def num(s):
    from fractions import Fraction
    try:
        q = Fraction(s)
    except ValueError:
        return p.symbol(s)
    return p.integer(q.numerator) if q.denominator == 1 else p.rational(q.numerator, q.denominator)
L = getattr(T, law)(*[num(s) for s in params])
x = p.symbol("x"); I = p.integer
mx = lambda a, b: p.func("max", [a, b])
f = {"call K=1": mx(x - I(1), I(0)), "call K symbolic": mx(x - p.symbol("K"), I(0)),
     "three kinks": mx(x - I(1), I(0)) + mx(x - I(2), I(0)) + mx(x - I(3), I(0)),
     "exp(3x)": p.func("exp", [I(3) * x]), "x^6": x ** 6}[payoff]
t = time.perf_counter()
try:
    T.expectation(f, x, L)
    ok = True
except T.ProbabilityError as e:
    ok = e.code
print(json.dumps([time.perf_counter() - t, 1, ok]))
'''

SYMPY_PAYOFF = r'''
import json, sys, time
import sympy as sp, sympy.stats as st
law, params, payoff = json.loads(sys.argv[1])
def num(s):
    try:
        return sp.Rational(s)
    except (TypeError, ValueError):
        return sp.Symbol(s, positive=True)
X = getattr(st, law)("X", *[num(s) for s in params])
K = sp.Symbol("K", positive=True)
f = {"call K=1": sp.Max(X - 1, 0), "call K symbolic": sp.Max(X - K, 0),
     "three kinks": sp.Max(X - 1, 0) + sp.Max(X - 2, 0) + sp.Max(X - 3, 0),
     "exp(3x)": sp.exp(3 * X), "x^6": X**6}[payoff]
t = time.perf_counter()
try:
    v = st.E(f)
    ok = True if not v.has(sp.Integral) else "unevaluated Integral"
except Exception as e:
    ok = type(e).__name__
print(json.dumps([time.perf_counter() - t, 1, ok]))
'''


PAYOFF_CUT = 60.0


def run(python, code, arg, env=None, cut=CUT):
    try:
        out = subprocess.run([python, "-c", code, json.dumps(arg)], capture_output=True, text=True, timeout=cut,
                             env=env)
        return json.loads(out.stdout.strip().splitlines()[-1])
    except (subprocess.TimeoutExpired, IndexError, json.JSONDecodeError):
        return [cut, 0, "cut"]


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
    print(f"\n{'law':12s} {'payoff':16s} {'ours ms':>10s} {'sympy ms':>11s} {'ratio':>8s}")
    for law, params, payoff in PAYOFFS:
        t_ours, n, ok = run("/usr/bin/python3", OURS_PAYOFF, [law, params, payoff], env)
        if ok is not True:
            print(f"{law:12s} {payoff:16s} {'(' + str(ok) + ')':>10s}")
            continue
        t_peer, m, peer_ok = run("python3", SYMPY_PAYOFF, [law, params, payoff], peer_env, PAYOFF_CUT)
        t_peer = min(t_peer, PAYOFF_CUT)
        note = "" if peer_ok is True else f" ({peer_ok})"
        if peer_ok is True or peer_ok == "cut":
            ratios.append(t_peer / t_ours)
        print(f"{law:12s} {payoff:16s} {1000 * t_ours:10.1f} {1000 * t_peer:11.1f} {t_peer / t_ours:8.1f}{note}")
    gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"geometric mean ratio {gm:.1f} over {len(ratios)} rows (SymPy rows that raise or return an unevaluated "
          f"integral are shown but not counted); slowest gated query {worst:.1f} ms")


if __name__ == "__main__":
    main()

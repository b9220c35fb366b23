"""Writes test_prob_reference.json, the SymPy (sympy.stats) reference values
of the probability tests, as 40-digit decimal strings.

Run with a Python that has SymPy (not needed by the tests themselves):

    python3 tests/python/test_prob_reference_make.py

Contents:
  laws   for each of the nine laws at dyadic rational parameters: the raw
         moments E[X^n] for n = 1 .. 6, the mean and the variance;
  cdf    distribution functions at a point, for the laws whose CDF has a
         closed form here (Gamma with an integer shape: the Erlang sum; Beta
         with integer parameters: the Bernstein sum).
The parameters are dyadic so that the tests can bind them exactly to balls
when they check symbolic answers at the same points.
"""

import json
import os

import sympy as sp
import sympy.stats as st

R = sp.Rational

LAWS = [
    ("Normal", [R(1, 2), R(3, 4)], lambda a, b: st.Normal("X", a, b)),
    ("LogNormal", [R(1, 4), R(1, 2)], lambda a, b: st.LogNormal("X", a, b)),
    ("Uniform", [R(-1), R(5, 2)], lambda a, b: st.Uniform("X", a, b)),
    ("Exponential", [R(3, 2)], lambda a: st.Exponential("X", a)),
    ("Gamma", [R(5, 2), R(3, 4)], lambda k, t: st.Gamma("X", k, t)),
    ("Beta", [R(3, 2), R(5, 2)], lambda a, b: st.Beta("X", a, b)),
    ("Bernoulli", [R(3, 8)], lambda p: st.Bernoulli("X", p)),
    ("Binomial", [R(5), R(3, 8)], lambda n, p: st.Binomial("X", int(n), p)),
    ("Poisson", [R(7, 4)], lambda l: st.Poisson("X", l)),
]

CDFS = [
    ("Normal", [R(1, 2), R(3, 4)], R(1), lambda a, b: st.Normal("X", a, b)),
    ("LogNormal", [R(1, 4), R(1, 2)], R(3, 2), lambda a, b: st.LogNormal("X", a, b)),
    ("Uniform", [R(-1), R(5, 2)], R(1, 2), lambda a, b: st.Uniform("X", a, b)),
    ("Exponential", [R(3, 2)], R(1), lambda a: st.Exponential("X", a)),
    ("Gamma", [R(3), R(3, 4)], R(1), lambda k, t: st.Gamma("X", k, t)),
    ("Beta", [R(2), R(3)], R(3, 8), lambda a, b: st.Beta("X", a, b)),
]


def num(e):
    return str(sp.N(sp.nsimplify(e) if e.is_Rational else e, 40))


def rat(q):
    return f"{q.p}/{q.q}"


def expect(X, name, g):
    """E[g(X)]; the log-normal law has no moment generating function in
    sympy.stats, so its moments are E[g(e^Y)] for Y normal."""
    if name == "LogNormal":
        mu, sigma = X.pspace.distribution.args
        Y = st.Normal("Y", mu, sigma)
        r = st.E(g(sp.exp(Y)))
    else:
        r = st.E(g(X))
    assert not r.has(sp.Integral), r
    return r


def main():
    out = {"laws": [], "cdf": []}
    for name, params, make in LAWS:
        X = make(*params)
        moments = [num(sp.simplify(expect(X, name, lambda v, n=n: v**n))) for n in range(1, 7)]
        out["laws"].append({
            "law": name,
            "params": [rat(q) for q in params],
            "moments": moments,
            "mean": num(expect(X, name, lambda v: v)),
            "variance": num(expect(X, name, lambda v: v**2) - expect(X, name, lambda v: v)**2),
        })
    for name, params, x, make in CDFS:
        X = make(*params)
        out["cdf"].append({"law": name, "params": [rat(q) for q in params], "x": rat(x),
                           "value": num(st.cdf(X)(x))})
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_prob_reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

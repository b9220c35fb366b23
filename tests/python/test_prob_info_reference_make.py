"""Writes test_prob_info_reference.json: entropies, Kullback–Leibler
divergences and cross entropies of the probability laws at rational
parameters, from mpmath quadrature (sums on discrete supports) of their
defining integrals at 40 digits.

Run with a Python that has mpmath (not needed by the tests themselves):

    python3 tests/python/test_prob_info_reference_make.py
"""

import json
import os
from fractions import Fraction

import mpmath as mp

mp.mp.dps = 40


def q(s):
    f = Fraction(s)
    return mp.mpf(f.numerator) / f.denominator


def density(law, params):
    a = [q(s) for s in params]
    if law == "Normal":
        return (lambda x: mp.npdf(x, a[0], a[1])), (-mp.inf, mp.inf)
    if law == "LogNormal":
        return (lambda x: mp.npdf(mp.log(x), a[0], a[1]) / x), (0, mp.inf)
    if law == "Uniform":
        return (lambda x: 1 / (a[1] - a[0])), (a[0], a[1])
    if law == "Exponential":
        return (lambda x: a[0] * mp.exp(-a[0] * x)), (0, mp.inf)
    if law == "Gamma":
        return (lambda x: x ** (a[0] - 1) * mp.exp(-x / a[1]) / (mp.gamma(a[0]) * a[1] ** a[0])), (0, mp.inf)
    if law == "Beta":
        return (lambda x: x ** (a[0] - 1) * (1 - x) ** (a[1] - 1) / mp.beta(a[0], a[1])), (0, 1)
    if law == "Bernoulli":
        return (lambda k: a[0] if k == 1 else 1 - a[0]), range(0, 2)
    if law == "Binomial":
        n = int(a[0])
        return (lambda k: mp.binomial(n, k) * a[1] ** k * (1 - a[1]) ** (n - k)), range(0, n + 1)
    if law == "Poisson":
        return (lambda k: a[0] ** k * mp.exp(-a[0]) / mp.factorial(k)), range(0, 400)
    raise ValueError(law)


def expect(law, params, g):
    f, support = density(law, params)
    if isinstance(support, range):
        return mp.fsum(g(k) * f(k) for k in support if f(k) != 0)
    lo, hi = support
    points = [lo, hi] if lo != -mp.inf else [-mp.inf, mp.mpf(params and q(params[0]) or 0), mp.inf]
    return mp.quad(lambda x: g(x) * f(x), points)


ENTROPY = [("Normal", ["1/2", "3/4"]), ("LogNormal", ["1/4", "1/2"]), ("Uniform", ["-1", "5/2"]),
           ("Exponential", ["3/2"]), ("Gamma", ["5/2", "3/4"]), ("Beta", ["3/2", "5/2"]),
           ("Bernoulli", ["3/8"]), ("Binomial", ["5", "3/8"])]
PAIRS = [("Normal", ["1/2", "3/4"], ["-1", "2"]), ("LogNormal", ["1/4", "1/2"], ["0", "1"]),
         ("Uniform", ["0", "1/2"], ["-1", "5/2"]), ("Exponential", ["1"], ["4"]), ("Exponential", ["4"], ["1"]),
         ("Gamma", ["2", "1"], ["3/2", "2"]), ("Beta", ["2", "3"], ["3/2", "5/2"]),
         ("Bernoulli", ["3/8"], ["1/2"]), ("Binomial", ["5", "3/8"], ["5", "1/4"]), ("Poisson", ["2"], ["7/4"])]


def main():
    out = {"entropy": [], "kl": []}
    for law, params in ENTROPY:
        f, _ = density(law, params)
        h = expect(law, params, lambda x: -mp.log(f(x)))
        out["entropy"].append({"law": law, "params": params, "value": mp.nstr(h, 40)})
    for law, p1, p2 in PAIRS:
        f, _ = density(law, p1)
        g, _ = density(law, p2)
        d = expect(law, p1, lambda x: mp.log(f(x) / g(x)))
        entry = {"law": law, "p": p1, "q": p2, "kl": mp.nstr(d, 40)}
        if law != "Poisson":
            entry["cross"] = mp.nstr(expect(law, p1, lambda x: -mp.log(g(x))), 40)
        out["kl"].append(entry)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_prob_info_reference.json")
    with open(path, "w") as fh:
        json.dump(out, fh, indent=1)
        fh.write("\n")


if __name__ == "__main__":
    main()

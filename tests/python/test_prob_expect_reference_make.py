"""Writes test_prob_expect_reference.json: expectations of payoffs under the
normal and log-normal laws from mpmath quadrature at 40 digits.

Run with a Python that has mpmath (not needed by the tests themselves):

    python3 tests/python/test_prob_expect_reference_make.py
"""

import json
import os

import mpmath as mp

mp.mp.dps = 40


def normal(f, mu=0, s=1, cuts=()):
    return mp.quad(lambda x: f(x) * mp.npdf(x, mu, s), [-mp.inf, *cuts, mp.inf])


def lognormal(f, mu, s, cuts=()):
    return mp.quad(lambda x: f(x) * mp.npdf(mp.log(x), mu, s) / x, [0, *cuts, mp.inf])


def main():
    h = mp.mpf(1) / 2
    out = {
        "call_lognormal_0_1_strike_1": lognormal(lambda x: max(x - 1, 0), 0, 1, [1]),
        "call_lognormal_quarter_half_strike_3_2": lognormal(lambda x: max(x - mp.mpf(3) / 2, 0), mp.mpf(1) / 4, h,
                                                            [mp.mpf(3) / 2]),
        "exp_3x_normal": normal(lambda x: mp.exp(3 * x)),
        "abs_x_minus_half_normal": normal(lambda x: abs(x - h), cuts=[h]),
        "two_kinks_normal": normal(lambda x: max(x - 1, 0) + max(x - 2, 0), cuts=[1, 2]),
        "three_kinks_normal": normal(lambda x: max(x - 1, 0) + max(x - 2, 0) + max(x - 3, 0), cuts=[1, 2, 3]),
        "min_x_1_normal_half_2": normal(lambda x: min(x, 1), h, 2, cuts=[1]),
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_prob_expect_reference.json")
    with open(path, "w") as fh:
        json.dump({k: mp.nstr(v, 40) for k, v in out.items()}, fh, indent=1)
        fh.write("\n")


if __name__ == "__main__":
    main()

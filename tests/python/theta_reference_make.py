"""Writes theta_reference.json: reference values for the theta area, computed
with mpmath at 60 digits (run with the PATH python3, which has mpmath):

    python3 tests/python/theta_reference_make.py

Modular forms come from q-series and products, the Jacobi theta functions
from mpmath.jtheta, the Weierstrass values from theta quotients, and the
genus-1/2 Riemann theta values from a direct lattice sum in the convention
theta[a;b](z, tau) = sum_n exp(pi i (n+a/2)^T tau (n+a/2) + 2 pi i (n+a/2)^T (z+b/2)),
index (a << g) | b with a_0 the most significant bit.
"""
import itertools
import json
import os

import mpmath as mp

mp.mp.dps = 60
PI = mp.pi

TAUS = [(0.0, 1.0), (0.25, 1.5), (-0.4, 0.95), (0.5, 0.8660254037844386), (0.1, 2.5)]
ZS = [(0.3, 0.1), (-0.21, 0.35)]


def c(p):
    return mp.mpc(p[0], p[1])


def pair(x):
    x = mp.mpc(x)
    return [mp.nstr(x.real, 50), mp.nstr(x.imag, 50)]


def eta(tau):
    q = mp.exp(2j * PI * tau)
    prod = mp.mpf(1)
    n = 1
    while True:
        t = q**n
        prod *= 1 - t
        if abs(t) < mp.mpf(10) ** -70:
            break
        n += 1
    return mp.exp(2j * PI * tau / 24) * prod


def eis(tau, k, coeff):
    q = mp.exp(2j * PI * tau)
    s = mp.mpf(0)
    n = 1
    while True:
        t = q**n
        if abs(t) * n**k < mp.mpf(10) ** -70:
            break
        sigma = sum(d ** (k - 1) for d in mp.arange(1, n + 1) if n % d == 0)
        s += sigma * t
        n += 1
    return 1 + coeff * s


def thetas(z, tau):
    q = mp.exp(1j * PI * tau)
    return [mp.jtheta(n, PI * z, q) for n in (1, 2, 3, 4)]


def modular(tau):
    e = eta(tau)
    t1, t2, t3, t4 = thetas(0, tau)
    e4 = eis(tau, 4, 240)
    e6 = eis(tau, 6, -504)
    g2 = 4 * PI**4 / 3 * e4
    g3 = 8 * PI**6 / 27 * e6
    return {
        "eta": pair(e),
        "j": pair(1728 * mp.kleinj(tau)),
        "lambda": pair((t2 / t3) ** 4),
        "delta": pair(e**24),
        "e4": pair(e4),
        "e6": pair(e6),
        "g2": pair(g2),
        "g3": pair(g3),
        "roots": [pair(PI**2 / 3 * (t3**4 + t4**4)), pair(PI**2 / 3 * (t2**4 - t4**4)),
                  pair(-PI**2 / 3 * (t2**4 + t3**4))],
    }


def wp(z, tau):
    t1, t2, t3, t4 = thetas(0, tau)
    a1, _, _, a4 = thetas(z, tau)
    return PI**2 * t2**2 * t3**2 * a4**2 / a1**2 - PI**2 / 3 * (t2**4 + t3**4)


def riemann(z, tau, g, N):
    out = []
    for ab in range(4**g):
        a = [(ab >> (2 * g - 1 - k)) & 1 for k in range(g)]
        b = [(ab >> (g - 1 - k)) & 1 for k in range(g)]
        s = mp.mpc(0)
        for n in itertools.product(range(-N, N + 1), repeat=g):
            v = [n[i] + mp.mpf(a[i]) / 2 for i in range(g)]
            quad = sum(v[i] * tau[i][j] * v[j] for i in range(g) for j in range(g))
            lin = sum(v[i] * (z[i] + mp.mpf(b[i]) / 2) for i in range(g))
            s += mp.exp(1j * PI * quad + 2j * PI * lin)
        out.append(pair(s))
    return out


def main():
    data = {"modular": [], "jacobi": [], "wp": [], "riemann": []}
    for t in TAUS:
        tau = c(t)
        entry = {"tau": list(t)}
        entry.update(modular(tau))
        data["modular"].append(entry)
        for zz in ZS:
            z = c(zz)
            data["jacobi"].append({"z": list(zz), "tau": list(t), "theta": [pair(x) for x in thetas(z, tau)]})
            data["wp"].append({"z": list(zz), "tau": list(t), "p": pair(wp(z, tau))})
    cases = [
        ([(0.3, 0.1)], [[(0.2, 1.1)]]),
        ([(0.0, 0.0)], [[(0.0, 1.0)]]),
        ([(0.1, 0.0), (0.2, 0.0)], [[(0.0, 1.0), (0.5, 0.0)], [(0.5, 0.0), (0.0, 1.0)]]),
        ([(0.15, 0.05), (-0.3, 0.2)], [[(0.1, 1.2), (0.3, 0.4)], [(0.3, 0.4), (-0.2, 0.9)]]),
        ([(0.0, 0.0), (0.0, 0.0)], [[(0.0, 1.5), (0.0, 0.0)], [(0.0, 0.0), (0.0, 0.8)]]),
    ]
    for z, tau in cases:
        g = len(z)
        zc = [c(x) for x in z]
        tc = [[c(x) for x in row] for row in tau]
        data["riemann"].append({"z": [list(x) for x in z], "tau": [[list(x) for x in row] for row in tau],
                                "values": riemann(zc, tc, g, 14 if g == 1 else 11)})
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "theta_reference.json")
    with open(path, "w") as f:
        json.dump(data, f, indent=1)


if __name__ == "__main__":
    main()

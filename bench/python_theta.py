"""Modular, elliptic and Riemann theta functions: tessaryn against mpmath 1.3
(kleinj, jtheta and direct sums; the PATH python3), arb's acb_modular_* called
directly through ctypes (the limit: our layer adds argument checks and exact
ball conversions), and PARI/GP's genus-1 ellwp and theta.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_theta.py

Each system runs in a fresh process. Per-call means over tau in the
fundamental domain (1000 points for tessaryn and arb, fewer for the slow
peers), at 256 and 4096 bits; genus-2/3 Riemann theta (all 4^g
characteristics) at 128 and 1024 bits. Ratios: peer time over ours (above 1
we are faster). Goals: >= 50x mpmath, within 1.3x arb direct on genus 1,
genus-2 all characteristics at 128 bits <= 1 ms.
"""

import json
import os
import random
import subprocess
import sys
import time

import tessaryn as t

rng = random.Random(7)
TAUS = []
while len(TAUS) < 1000:
    x, y = rng.uniform(-0.5, 0.5), rng.uniform(0.87, 2.0)
    if x * x + y * y >= 1:
        TAUS.append((x, y))
Z = (0.23, 0.11)


def mean_time(fn, items):
    start = time.process_time()
    for it in items:
        fn(it)
    return (time.process_time() - start) / len(items)


def ours():
    out = {}
    for prec in (256, 4096):
        taus = [complex(*p) for p in TAUS]
        z = complex(*Z)
        out[f"j/{prec}"] = mean_time(lambda tau: t.j_invariant(tau, prec=prec), taus)
        out[f"eta/{prec}"] = mean_time(lambda tau: t.dedekind_eta(tau, prec=prec), taus)
        out[f"theta/{prec}"] = mean_time(lambda tau: t.jacobi_theta(z, tau, prec=prec), taus)
        out[f"wp/{prec}"] = mean_time(lambda tau: t.weierstrass_p(z, tau, prec=prec), taus)
    g2 = t.SiegelMatrix(2, [0.1 + 1.1j, 0.2 + 0.3j, 0.2 + 0.3j, -0.3 + 0.9j])
    g3 = t.SiegelMatrix(3, [1.1j, 0.2 + 0.3j, 0.1j, 0.2 + 0.3j, 0.9j, 0.2j, 0.1j, 0.2j, 1.2j])
    for prec in (128, 1024):
        out[f"g2/{prec}"] = mean_time(lambda _: t.riemann_theta([0.1, 0.2j], g2, prec=prec), range(50))
        out[f"g3/{prec}"] = mean_time(lambda _: t.riemann_theta([0.1, 0.2j, 0.0], g3, prec=prec), range(10))
    return out


MPMATH = r'''
import json, sys, time, itertools
import mpmath as mp
taus, z = json.loads(sys.argv[1])
out = {}
def mean(fn, items):
    s = time.process_time()
    for it in items: fn(it)
    return (time.process_time() - s) / len(items)
for prec, n in ((256, 200), (4096, 10)):
    mp.mp.prec = prec
    ts = [mp.mpc(*p) for p in taus[:n]]
    zz = mp.mpc(*z)
    out["j/%d" % prec] = mean(lambda tau: 1728 * mp.kleinj(tau), ts)
    def eta(tau):
        q = mp.exp(2j * mp.pi * tau)
        return mp.exp(2j * mp.pi * tau / 24) * mp.qp(q)
    out["eta/%d" % prec] = mean(eta, ts)
    out["theta/%d" % prec] = mean(lambda tau: [mp.jtheta(k, mp.pi * zz, mp.exp(1j * mp.pi * tau)) for k in (1, 2, 3, 4)], ts)
def direct(z, tau, g, N):
    vals = []
    for ab in range(4 ** g):
        a = [(ab >> (2 * g - 1 - k)) & 1 for k in range(g)]
        b = [(ab >> (g - 1 - k)) & 1 for k in range(g)]
        s = 0
        for n in itertools.product(range(-N, N + 1), repeat=g):
            v = [n[i] + mp.mpf(a[i]) / 2 for i in range(g)]
            s += mp.exp(1j * mp.pi * sum(v[i] * tau[i][j] * v[j] for i in range(g) for j in range(g))
                        + 2j * mp.pi * sum(v[i] * (z[i] + mp.mpf(b[i]) / 2) for i in range(g)))
        vals.append(s)
    return vals
tau2 = [[mp.mpc(0.1, 1.1), mp.mpc(0.2, 0.3)], [mp.mpc(0.2, 0.3), mp.mpc(-0.3, 0.9)]]
for prec in (128, 1024):
    mp.mp.prec = prec
    N = 6 if prec == 128 else 17
    s = time.process_time(); direct([mp.mpf(0.1), mp.mpc(0, 0.2)], tau2, 2, N); out["g2/%d" % prec] = time.process_time() - s
print(json.dumps(out))
'''

ARB = r'''
import ctypes, json, sys, time
lib = ctypes.CDLL("libflint-arb.so")
taus, z = json.loads(sys.argv[1])
buf = lambda: ctypes.create_string_buffer(96)
def acb(re, im):
    b = buf(); lib.acb_init(b); lib.acb_set_d_d(b, ctypes.c_double(re), ctypes.c_double(im)); return b
out = {}
r = [buf() for _ in range(4)]
for x in r: lib.acb_init(x)
zz = acb(*z)
for prec in (256, 4096):
    ts = [acb(*p) for p in taus]
    for name, call in (("j", lambda tau: lib.acb_modular_j(r[0], tau, prec)),
                       ("eta", lambda tau: lib.acb_modular_eta(r[0], tau, prec)),
                       ("theta", lambda tau: lib.acb_modular_theta(r[0], r[1], r[2], r[3], zz, tau, prec)),
                       ("wp", lambda tau: lib.acb_elliptic_p(r[0], zz, tau, prec))):
        s = time.process_time()
        for tau in ts: call(tau)
        out["%s/%d" % (name, prec)] = (time.process_time() - s) / len(ts)
print(json.dumps(out))
'''

GP = r'''
default(realprecision, %d);
T = %s; z = %s + %s*I;
s = getabstime(); for (k = 1, #T, ellwp([1, T[k]], z)); t1 = getabstime() - s;
s = getabstime(); for (k = 1, #T, theta(exp(Pi*I*T[k]), Pi*z)); t2 = getabstime() - s;
print(1.0 * t1 / #T, " ", 1.0 * t2 / #T);
'''


def run_child(cmd, source):
    r = subprocess.run(cmd + ["-c", source, json.dumps([TAUS, Z])], capture_output=True, text=True, timeout=3600)
    if r.returncode != 0:
        sys.exit(r.stderr)
    return json.loads(r.stdout)


def pari():
    out = {}
    taus = TAUS[:200]
    vec = "[" + ",".join(f"{x}+{y}*I" for x, y in taus) + "]"
    for prec, digits in ((256, 78), (4096, 1234)):
        r = subprocess.run(["gp", "-q", "-f"], input=GP % (digits, vec, Z[0], Z[1]), capture_output=True,
                           text=True, timeout=3600)
        a, b = r.stdout.split()
        out[f"wp/{prec}"] = float(a) / 1000
        out[f"theta/{prec}"] = float(b) / 1000
    return out


def main():
    me = ours()
    peers = {
        "mpmath": run_child(["python3"], MPMATH),
        "arb direct": run_child([sys.executable], ARB),
        "PARI": pari(),
    }
    print(f"{'row':10} {'ours (us)':>11}" + "".join(f" {p:>14}" for p in peers))
    for key, ours_t in me.items():
        line = f"{key:10} {ours_t * 1e6:11.1f}"
        for p, vals in peers.items():
            line += f" {vals[key] / ours_t:13.2f}x" if key in vals else f" {'-':>14}"
        print(line)
    print("ratios: peer time / ours (mpmath g2 rows: one direct lattice sum of all 16 values)")


if __name__ == "__main__":
    main()

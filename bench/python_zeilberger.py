"""Creative telescoping and modular evaluation through the tessaryn module
against SymPy and Maxima, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_zeilberger.py [sympy-python] [maxima]

- zeilberger on seven definite-sum identities. SymPy 1.14 has no
  Zeilberger algorithm; its `summation` (with `combsimp` of the answer) on
  the same sums is timed per case and recorded as None where it gives no
  closed form or passes the limit. Maxima's `Zeilberger` (share package
  zeilberger) is the best peer. tessaryn's time is the fastest of five calls
  on fresh pools; SymPy and Maxima are timed around the call alone in a
  process of their own (start-up and package loading excluded), each case
  under a limit of 120 s.
- Apery numbers A(p-1) mod p^3 for all primes p < 10^4 with
  ModularRecurrence, against exact big-integer evaluation (Python ints, one
  forward pass of the recurrence to 10^4 shared by all primes, then a
  reduction per prime), and for p < 2000 against an exact evaluation of
  each A(p-1) on its own.
- binomial_mod at a ~ 10^6 against math.comb(a, b) % p**k, and at
  a ~ 10^18 (absolute time; no exact peer).
"""

import json
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import best as benchutil_best, maxima_zeilberger_seconds  # noqa: E402

import tessaryn as T  # noqa: E402

LIMIT = 120
SYMPY = sys.argv[1] if len(sys.argv) > 1 else "python3"
MAXIMA = sys.argv[2] if len(sys.argv) > 2 else "maxima"

# (name, summand as Python text over n, k, binomial, I; range lo, hi)
CASES = [
    ("sum C(n,k)^2", "binomial(n, k)**2", "0", "n"),
    ("Franel sum C(n,k)^3", "binomial(n, k)**3", "0", "n"),
    ("Apery sum C(n,k)^2 C(n+k,k)^2", "binomial(n, k)**2*binomial(n + k, k)**2", "0", "n"),
    ("Dixon sum (-1)^k C(2n,n+k)^3", "I(-1)**k*binomial(2*n, n + k)**3", "-n", "n"),
    ("2F1 Legendre sum C(n,k) C(n+k,k)", "binomial(n, k)*binomial(n + k, k)", "0", "n"),
    ("2F1 sum C(n,k)^2 2^k", "binomial(n, k)**2*I(2)**k", "0", "n"),
    ("sum C(n,k)/(k+1)", "binomial(n, k)/(k + 1)", "0", "n"),
]


def best(fn, runs=5):
    """The fastest of exactly `runs` calls."""
    return benchutil_best(fn, runs, budget=math.inf)


def tessaryn_time(text, lo, hi):
    def run():
        p = T.ExprPool()
        n = p.symbol("n", T.Domain.Integer)
        k = p.symbol("k", T.Domain.Integer)
        ns = {"n": n, "k": k, "I": p.integer, "binomial": lambda a, b: p.func("binomial", [a, b])}
        F = eval(text, ns)
        T.zeilberger(F, n, k, limits=(eval(lo, ns), eval(hi, ns)))
    return best(run)


SYMPY_CHILD = r'''
import sys, time, sympy as sp
n, k = sp.symbols("n k", integer=True, nonnegative=True)
ns = {"n": n, "k": k, "I": sp.Integer, "binomial": sp.binomial}
F = eval(sys.argv[1], ns)
lo, hi = eval(sys.argv[2], ns), eval(sys.argv[3], ns)
t = time.perf_counter()
r = sp.combsimp(sp.summation(F, (k, lo, hi)))
dt = time.perf_counter() - t
print("ANSWER" if not r.has(sp.Sum) else "NONE", dt)
'''


def sympy_time(text, lo, hi):
    try:
        out = subprocess.run([SYMPY, "-c", SYMPY_CHILD, text, lo, hi], capture_output=True, text=True,
                             timeout=LIMIT).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    if len(out) != 2 or out[0] != "ANSWER":
        return None
    return float(out[1])


def maxima_time(text):
    return maxima_zeilberger_seconds(MAXIMA, text.replace("**", "^").replace("I(", "("), LIMIT)


def primes_below(m):
    sieve = bytearray([1]) * m
    sieve[0:2] = b"\0\0"
    for i in range(2, int(m**0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [i for i in range(m) if sieve[i]]


def apery_bench():
    ps = [p for p in primes_below(10_000) if p >= 5]
    rec = T.ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])

    def ours():
        return [rec.value_mod(p - 1, p, 3) for p in ps]

    def exact():
        a = [1, 5]
        for m in range(0, 10_000):
            a.append(((34 * m**3 + 153 * m**2 + 231 * m + 117) * a[m + 1] - (m + 1) ** 3 * a[m]) // (m + 2) ** 3)
        return [a[p - 1] % p**3 for p in ps]

    t_ours = best(ours, 3)
    t_exact = best(exact, 1)
    assert ours() == exact()
    # Each A(p-1) on its own, as a one-off exact evaluation would: primes < 2000.
    small = [p for p in ps if p < 2000]

    def ours_small():
        return [rec.value_mod(p - 1, p, 3) for p in small]

    def exact_each():
        out = []
        for p in small:
            a = [1, 5]
            for m in range(0, p - 2):
                a.append(((34 * m**3 + 153 * m**2 + 231 * m + 117) * a[m + 1] - (m + 1) ** 3 * a[m]) // (m + 2) ** 3)
            out.append(a[p - 1] % p**3)
        return out

    t_small = best(ours_small, 3)
    t_each = best(exact_each, 1)
    assert ours_small() == exact_each()
    return t_ours, t_exact, t_small, t_each


def binomial_bench():
    cases = [(10**6 + 3, 333_333, 7, 4), (10**6 + 17, 500_000, 13, 3), (999_983, 123_456, 101, 2)]
    ours = best(lambda: [T.binomial_mod(*c) for c in cases])
    ref = best(lambda: [math.comb(a, b) % p**k for a, b, p, k in cases], 1)
    assert [T.binomial_mod(*c) for c in cases] == [math.comb(a, b) % p**k for a, b, p, k in cases]
    big = [(10**18 + 9, 10**17 + 3, 13, 3), (10**18, 123_456_789_012, 1009, 2), (2**63 + 5, 2**40, 2, 20)]
    t_big = best(lambda: [T.binomial_mod(*c) for c in big])
    return ours, ref, t_big


def main():
    rows = []
    for name, text, lo, hi in CASES:
        ours = tessaryn_time(text, lo, hi)
        sym = sympy_time(text, lo, hi)
        mx = maxima_time(text)
        rows.append({"case": name, "tessaryn_s": ours, "sympy_s": sym, "maxima_s": mx})
        print(f"{name:45s} tessaryn {ours*1e3:9.2f} ms   sympy {'None' if sym is None else f'{sym*1e3:9.1f} ms'}"
              f"   maxima {'None' if mx is None else f'{mx*1e3:9.1f} ms'}", flush=True)
    answered = [r for r in rows if r["sympy_s"] is not None]
    if answered:
        gm = math.exp(sum(math.log(r["sympy_s"] / r["tessaryn_s"]) for r in answered) / len(answered))
        print(f"SymPy/tessaryn geometric mean over {len(answered)} answered cases: {gm:.1f}x")
    mx = [r for r in rows if r["maxima_s"] is not None]
    if mx:
        gm = math.exp(sum(math.log(r["maxima_s"] / r["tessaryn_s"]) for r in mx) / len(mx))
        print(f"Maxima/tessaryn geometric mean over {len(mx)} cases: {gm:.1f}x; behind Maxima on: "
              f"{[r['case'] for r in mx if r['maxima_s'] <= r['tessaryn_s']]}")
    t_ours, t_exact, t_small, t_each = apery_bench()
    print(f"Apery A(p-1) mod p^3, all 5 <= p < 10^4: tessaryn {t_ours*1e3:.1f} ms, exact big integers in one "
          f"shared pass {t_exact*1e3:.1f} ms, ratio {t_exact/t_ours:.1f}x")
    print(f"Apery A(p-1) mod p^3, 5 <= p < 2000, each value on its own: tessaryn {t_small*1e3:.1f} ms, exact "
          f"{t_each*1e3:.1f} ms, ratio {t_each/t_small:.1f}x")
    b_ours, b_ref, b_big = binomial_bench()
    print(f"binomial_mod at a ~ 10^6 (3 cases): tessaryn {b_ours*1e6:.1f} us, math.comb % p^k {b_ref*1e3:.1f} ms, "
          f"ratio {b_ref/b_ours:.0f}x; at a ~ 10^18 (3 cases): {b_big*1e6:.1f} us")
    print(json.dumps(rows))


if __name__ == "__main__":
    main()

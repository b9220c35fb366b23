"""Long calls of the exact-algebra areas (determinants, resultants,
factorisation, root isolation, number theory, lattices, code bounds) and how
a child process stops each one (test_algebra_calls_stop.py).

Each entry of CASES builds a call that runs for about 1.5 to 5 s when
nothing stops it, and a small call of the same kind whose answer is known
independently, to show that the next call after a stop is right.

Run as a script, `algebra_long_calls.py <case>` makes the long call once in
each way of stopping it, one after the other, and prints one JSON line:

- wall, steps: under push_budget(wall_ms=200) and push_budget(max_steps=100);
- cancelled: request_cancel() before the call;
- watchdog: another thread calls request_cancel() 300 ms into the call;
- timer: a POSIX timer raises SIGINT 300 ms into the call;
- outside: the process prints "outside" and the test sends SIGINT 300 ms
  later from its own process;
- ticker: under a 400 ms wall limit beside a thread that stamps the clock
  every 0.2 ms (lock_probe.run_beside_ticker); the longest gap between its
  stamps shows whether the call released the interpreter lock.
"""

import json
import math
import random
import signal
import sys
import threading
import time

import tessaryn as T
from lock_probe import run_beside_ticker
from long_calls import STOP_AFTER, sigint_timer


def det_wide():
    # 150 x 150 of 1000-bit entries: digit residuals, about 3 s.
    p = T.ExprPool()
    r = random.Random(4)
    m = T.Matrix([[p.integer(r.randrange(-2**1000, 2**1000)) for _ in range(150)] for _ in range(150)])

    def small():
        # A Vandermonde matrix: the product of the differences of its nodes.
        nodes = [2**400 + 3 * k for k in range(16)]
        v = T.Matrix([[p.integer(a**j) for j in range(16)] for a in nodes])
        want = math.prod(b - a for i, a in enumerate(nodes) for b in nodes[i + 1:])
        return int(T.evaluate(v.det(), {}, mode="exact").value) == want

    return m.det, small


def det_many_rows():
    # 400 x 400 of 200-bit entries: about 2 s.
    p = T.ExprPool()
    r = random.Random(4)
    m = T.Matrix([[p.integer(r.randrange(-2**200, 2**200)) for _ in range(400)] for _ in range(400)])
    return m.det, det_wide()[1]


def small_resultants():
    p = T.ExprPool()
    x = p.symbol("x")
    # Res(x^3 - 2, x^2 + 1) = (-1)^6 (f(i) f(-i)) = (-i - 2)(i - 2) = 5.
    r = T.eval_expr(T.resultant(x**3 - 2, x**2 + 1, x).value, {})
    seq = T.subresultant_prs(x**3 - 2, x**2 + 1, x)
    # The sequence x^3 - 2, x^2 + 1, -x - 2, 5 ends in the resultant.
    return r == 5.0 and T.eval_expr(seq[-1], {}) == 5.0 and len(seq) == 4


def resultant():
    # Dense in x and y, total degrees 41 and 40, coefficients in [-100, 100):
    # about 2 s of modular images.
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    r = random.Random(1)

    def dense(d):
        s = p.integer(0)
        for i in range(d + 1):
            for j in range(d + 1 - i):
                s = s + r.randrange(-100, 100) * x**i * y**j
        return s
    f, g = dense(41), dense(40)
    return lambda: T.resultant(f, g, x), small_resultants


def resultant_three_variables():
    # Dense in x, y and z, total degrees 10 and 9: FLINT's resultant, about
    # 2.5 s, run in a child process.
    p = T.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    r = random.Random(3)

    def dense(d):
        s = p.integer(0)
        for i in range(d + 1):
            for j in range(d + 1 - i):
                for k in range(d + 1 - i - j):
                    s = s + r.randrange(-100, 100) * x**i * y**j * z**k
        return s
    f, g = dense(10), dense(9)
    return lambda: T.resultant(f, g, x), small_resultants


def subresultant_prs():
    # Degrees 450 and 449: about 1.6 s of pseudo-divisions.
    p = T.ExprPool()
    x = p.symbol("x")
    r = random.Random(2)

    def dense(d):
        s = p.integer(0)
        for i in range(d + 1):
            s = s + r.randrange(-100, 100) * x**i
        return s
    f, g = dense(450), dense(449)
    return lambda: T.subresultant_prs(f, g, x), small_resultants


def small_factorisation():
    p = T.ExprPool()
    x = p.symbol("x")
    f = T.UniPoly.from_symbolic((x**2 - 2) * (x**3 + x + 1) ** 2 * 6, x).factor_z()
    got = sorted((tuple(int(c) for c in g.coefficients()), m) for g, m in f.factor_list())
    return int(f.unit) == 6 and got == [((-2, 0, 1), 1), ((1, 1, 0, 1), 2)]


def factor_quartics():
    # The product of x^4 + i x + 1 for i = 1 .. 60: over a hundred factors
    # modulo every small prime, about 2 s of recombination.
    p = T.ExprPool()
    x = p.symbol("x")
    e = p.integer(1)
    for i in range(1, 61):
        e = e * (x**4 + i * x + 1)
    u = T.UniPoly.from_symbolic(e, x)
    return u.factor_z, small_factorisation


def swinnerton_dyer(primes):
    """The coefficients of prod (x ± sqrt 2 ± sqrt 3 ± ...), constant first:
    f(x + sqrt q) f(x - sqrt q) = A^2 - q B^2 for f(x + y) = A + y B, y^2 = q."""
    coeffs = [0, 1]
    for q in primes:
        a = [0] * len(coeffs)
        b = [0] * len(coeffs)
        for j, c in enumerate(coeffs):
            for l in range(j + 1):
                v = math.comb(j, l) * c * q ** (l // 2)
                if l % 2 == 0:
                    a[j - l] += v
                else:
                    b[j - l] += v
        sq = lambda u: [sum(u[i] * u[k - i] for i in range(max(0, k - len(u) + 1), min(k, len(u) - 1) + 1))
                        for k in range(2 * len(u) - 1)]
        coeffs = [s - q * t for s, t in zip(sq(a), sq(b))]
    return coeffs


def factor_swinnerton_dyer():
    # Degree 256 from the primes 2 .. 19: irreducible, with 128 factors
    # modulo every prime, about 2.5 s.
    p = T.ExprPool()
    x = p.symbol("x")
    e = p.integer(0)
    for i, c in enumerate(swinnerton_dyer([2, 3, 5, 7, 11, 13, 17, 19])):
        if c:
            e = e + c * x**i
    u = T.UniPoly.from_symbolic(e, x)
    return u.factor_z, small_factorisation


def real_roots():
    # A dense degree-3000 polynomial, coefficients in [-100, 100): about 2 s
    # of Taylor shifts.
    p = T.ExprPool()
    x = p.symbol("x")
    r = random.Random(5)
    e = p.integer(0)
    for i in range(3001):
        e = e + r.randrange(-100, 100) * x**i

    def small():
        # x^3 - 2 has the one real root 2^(1/3), and x^2 - 2 the roots ±sqrt 2.
        from fractions import Fraction

        def ends(iv):
            return [Fraction(int(a), int(b)) for a, b in (iv.lo_exact(), iv.hi_exact())]
        (one,) = T.real_roots(x**3 - 2, x)
        two = [ends(iv) for iv in T.real_roots(x**2 - 2, x)]
        lo, hi = ends(one)
        return (lo**3 < 2 < hi**3 and len(two) == 2 and two[0][1] < 0 < two[1][0]
                and all(min(a * a, b * b) < 2 < max(a * a, b * b) for a, b in two))

    return lambda: T.real_roots(e, x), small


def harmonic_number():
    # The largest the function takes: about 1.2 s.
    def small():
        from fractions import Fraction
        return T.harmonic_number(300) == sum((Fraction(1, k) for k in range(1, 301)), Fraction(0))

    return lambda: T.harmonic_number(10**6), small


def nt_factorint():
    # A 79-digit product of two 40-digit primes: ECM for far longer than
    # any limit here.
    n = (10**39 + 3) * (3 * 10**39 + 37)

    def small():
        # (2^61 - 1)(2^31 - 1), two Mersenne primes.
        return T.nt_factorint((2**61 - 1) * (2**31 - 1)) == (1, [(str(2**31 - 1), 1), (str(2**61 - 1), 1)])

    return lambda: T.nt_factorint(n), small


def small_e8():
    # E8: theta series 1 + 240 q^2 + 2160 q^4, 240 minimal vectors of norm 2.
    e8 = T.Lattice.e8()
    vectors = e8.minimal_vectors()
    return e8.theta_series(4) == [1, 0, 240, 0, 2160] and len(vectors) == 240


def leech_theta_series():
    # Up to norm 6 in the Leech lattice: about 1.7 s of enumeration (then
    # its node budget).
    leech = T.Lattice.leech()
    return lambda: leech.theta_series(6), small_e8


def leech_minimal_vectors():
    # The 196560 minimal vectors: about 1 s of enumeration.
    leech = T.Lattice.leech()
    return leech.minimal_vectors, small_e8


def delsarte_lp_bound():
    # n = 96, d = 20 over GF(2): about 1.3 s of exact simplex steps.
    def small():
        # The Hamming code meets the bound for n = 7, d = 3: 16 words.
        return T.delsarte_lp_bound(7, 3, 2).bound == 16

    return lambda: T.delsarte_lp_bound(96, 20, 2), small


CASES = {f.__name__: f for f in (det_wide, det_many_rows, resultant, resultant_three_variables, subresultant_prs,
                                 factor_quartics, factor_swinnerton_dyer, real_roots, harmonic_number, nt_factorint,
                                 leech_theta_series, leech_minimal_vectors, delsarte_lp_bound)}

CODES = {"wall": "E-BUDGET-001", "steps": "E-BUDGET-002", "cancelled": "E-BUDGET-003",
         "watchdog": "E-BUDGET-003", "timer": "KeyboardInterrupt", "outside": "KeyboardInterrupt"}


def attempt(call):
    try:
        call()
        return "finished"
    except KeyboardInterrupt:
        return "KeyboardInterrupt"
    except T.BudgetExceededError as e:
        return e.code


def run_mode(mode, long_call):
    """(outcome, seconds from the stop request to the exception)."""
    watchdog = None
    stop_at = None
    if mode == "wall":
        T.push_budget(wall_ms=200)
    elif mode == "steps":
        T.push_budget(max_steps=100)
    elif mode == "cancelled":
        T.request_cancel()
    elif mode == "watchdog":
        box = {}

        def cancel_soon():
            time.sleep(STOP_AFTER)
            box["at"] = time.monotonic()
            T.request_cancel()
        watchdog = threading.Thread(target=cancel_soon)
        watchdog.start()
    elif mode == "timer":
        stop_at = sigint_timer(STOP_AFTER)
    elif mode == "outside":
        print("outside", flush=True)
    start = time.monotonic()
    outcome = attempt(long_call)
    end = time.monotonic()
    if mode in ("wall", "steps"):
        T.pop_budget()
    if watchdog is not None:
        watchdog.join()
        stop_at = box.get("at", end)
    if mode in ("cancelled", "watchdog"):
        T.clear_cancel()
    if mode in ("wall", "steps", "cancelled"):
        stop_at = start + (0.2 if mode == "wall" else 0.0)
    if mode == "outside":
        stop_at = start + STOP_AFTER  # the parent signals STOP_AFTER after the line
    return outcome, end - stop_at


def child(case):
    signal.signal(signal.SIGINT, signal.default_int_handler)
    long_call, small_call = CASES[case]()
    report = {}
    for mode in ("wall", "steps", "cancelled", "watchdog", "timer", "outside"):
        report[mode] = run_mode(mode, long_call)
    T.push_budget(wall_ms=400)
    try:
        outcome, took, gap = run_beside_ticker(lambda: attempt(long_call))
    finally:
        T.pop_budget()
    report["ticker"] = [outcome, took, gap]
    report["next_call_correct"] = bool(small_call())
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    child(sys.argv[1])

"""Long calls and how a child process stops one (test_interrupts.py).

Each entry of CASES builds, in a fresh pool, a call that runs for seconds
when nothing stops it (from about 2 s to over 20 s; each case says what it
runs) and a small call of the same
function whose answer is known, to show that the next call after a stop
works.

Run as a script, `long_calls.py <case> <mode>` makes the long call in one of
the ways of stopping it and prints one JSON line with what happened:

- timer: a POSIX timer raises SIGINT 300 ms into the call (the kernel
  delivers it; signal.setitimer can only raise SIGALRM, SIGVTALRM or SIGPROF);
- outside: the process prints "started" and the test sends SIGINT from its
  own process;
- watchdog: another thread calls request_cancel() 300 ms into the call;
- cancelled: request_cancel() before the call;
- wall: push_budget(wall_ms=300) before the call.
"""

import ctypes
import json
import math
import os
import random
import signal
import sys
import threading
import time
from fractions import Fraction

import mpmath

import tessaryn as T

STOP_AFTER = 0.3


def cyclic(p, n):
    """The cyclic-n system: the elementary symmetric sums of n cyclic
    neighbours, and the product of all variables minus 1."""
    xs = [p.symbol(f"x{i}") for i in range(n)]
    polys = []
    for d in range(1, n):
        s = p.integer(0)
        for i in range(n):
            t = p.integer(1)
            for j in range(d):
                t = t * xs[(i + j) % n]
            s = s + t
        polys.append(s)
    t = p.integer(1)
    for v in xs:
        t = t * v
    polys.append(t - 1)
    return polys, xs


def product(factors, p):
    r = p.integer(1)
    for f in factors:
        r = r * f
    return r


def linear_ode(p, x, y, ds, factors, rhs):
    """sum c_k y^(k) = rhs with the characteristic polynomial the product of
    `factors` (coefficient lists, highest first)."""
    coeffs = [1]
    for f in factors:
        out = [0] * (len(coeffs) + len(f) - 1)
        for i, a in enumerate(coeffs):
            for j, b in enumerate(f):
                out[i + j] += a * b
        coeffs = out
    degree = len(coeffs) - 1
    eq = -rhs
    for k in range(degree + 1):
        c = coeffs[degree - k]
        if c:
            eq = eq + c * (y if k == 0 else ds[k - 1])
    return eq, ds[:degree]


def groebner():
    p = T.ExprPool()
    polys, xs = cyclic(p, 7)
    x, y = xs[:2]

    def small():
        gb = T.GroebnerBasis.compute([x * x - 2, y - x], [x, y])
        return gb.contains(y * y - 2) and not gb.contains(y - 2)

    return lambda: T.GroebnerBasis.compute(polys, xs), small


def solve():
    p = T.ExprPool()
    polys, xs = cyclic(p, 7)
    x = xs[0]

    def small():
        roots = sorted(T.eval_expr(s[x], {}) for s in T.solve([x * x - 4], [x]))
        return roots == [-2.0, 2.0]

    return lambda: T.solve(polys, xs), small


def parametric():
    p = T.ExprPool()
    polys, xs = cyclic(p, 5)
    a = p.symbol("a")
    polys[0] = polys[0] - a
    x = xs[0]

    def small():
        g = T.ParametricGroebnerBasis.compute([a * x - 1], [x], [a]).specialize([2])
        return g.contains(2 * x - 1) and not g.contains(x)

    return lambda: T.ParametricGroebnerBasis.compute(polys, xs, [a]), small


def primary_decomposition():
    p = T.ExprPool()
    polys, xs = cyclic(p, 5)
    x, y = xs[:2]

    def small():
        # (x·y) = (x) ∩ (y)
        primes = [c.associated_prime() for c in T.primary_decomposition([x * y], [x, y])]
        found = sorted((q.contains(x), q.contains(y)) for q in primes)
        return found == [(False, True), (True, False)]

    return lambda: T.primary_decomposition(polys, xs), small


def radical():
    p = T.ExprPool()
    polys, xs = cyclic(p, 7)
    x, y = xs[:2]

    def small():
        r = T.radical([x * x, y * y * y], [x, y])
        return r.contains(x) and r.contains(y) and not r.contains(p.integer(1))

    return lambda: T.radical(polys, xs), small


def sos_decompose():
    p = T.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    # Three squares whose Gram matrix the rounding misses: a long search.
    target = (x**2 + y * z + 1) ** 2 + (y**2 - x * z + x) ** 2 + (z**2 + x * y - y) ** 2

    def small():
        c = T.sos_decompose(x**2 - 2 * x + 1, [x])
        return c.verify() and c.num_squares == 1

    return lambda: T.sos_decompose(target, [x, y, z]), small


def permutation_group():
    rng = random.Random(1)
    gens = []
    for _ in range(2):
        images = list(range(256))
        rng.shuffle(images)
        gens.append(T.Permutation(images))

    def small():
        return T.PermutationGroup.symmetric(6).order() == 720

    return lambda: T.PermutationGroup(256, gens).order(), small


def riemann_theta():
    g = 6
    tau = T.SiegelMatrix(g, [(1j if i == j else 0.1 / (1 + abs(i - j))) for i in range(g) for j in range(g)])

    def small():
        # Genus one at tau = i, z = 0: the sum of exp(-pi n^2), theta_3 at q = exp(-pi).
        v = T.riemann_theta([0.0], T.SiegelMatrix.genus_one(1j)).values()[0]
        want = mpmath.jtheta(3, 0, mpmath.exp(-mpmath.pi))
        return abs(v.midpoint_real - float(want)) < 1e-14 and abs(v.midpoint_imag) < 1e-14

    return lambda: T.riemann_theta([0.0] * g, tau, prec=4096), small


def series():
    p = T.ExprPool()
    x = p.symbol("x")
    tan = p.func("tan", [x])

    def small():
        s = T.series(T.sin(x), x, p.integer(0), 8)
        return abs(T.eval_expr(s.truncated(), {x: 0.3}) - math.sin(0.3)) < 1e-10

    return lambda: T.series(tan, x, p.integer(0), 1000), small


def limit():
    p = T.ExprPool()
    x = p.symbol("x")
    # A ratio of two products of 149 linear factors at infinity: the series
    # of the expansion differentiates the products over and over.
    num = product([x + k for k in range(1, 150)], p)
    den = product([x + p.rational(2 * k + 1, 2) for k in range(1, 150)], p)

    def small():
        return T.eval_expr(T.limit(T.sin(x) / x, x, p.integer(0)).value, {}) == 1.0

    return lambda: T.limit(num / den, x, p.pos_infinity()), small


def decide():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    f = None
    for k in range(1, 13):
        c = p.lt((x - k) ** 2 + (y + k * x) ** 2 - k * y * y * x, p.integer(k))
        f = c if f is None else T.And(f, c)
    sentence = p.exists(x, p.exists(y, f))

    def small():
        none = T.decide(p.exists(x, p.lt(x * x, p.integer(0))))
        some = T.decide(p.exists(x, p.lt(x * x, p.integer(2))))
        return none == (False, None) and some[0] is True

    return lambda: T.decide(sentence), small


def random_plane_poly(p, x, y, rng, degree, terms):
    """x^d + y^d and `terms` random monomials of total degree at most d with
    coefficients in [-9, 9]."""
    e = x**degree + y**degree
    for _ in range(terms):
        i = rng.randrange(degree + 1)
        j = rng.randrange(degree + 1 - i)
        e = e + rng.randrange(-9, 10) * x**i * y**j
    return e


def decide_high_degree():
    # Two existentials over polynomials of degree 30 and 25: resultants,
    # real roots of a projection of degree near 1500 and the cells over it.
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(4)
    f, g = random_plane_poly(p, x, y, rng, 30, 12), random_plane_poly(p, x, y, rng, 25, 12)
    sentence = p.exists(x, p.exists(y, T.And(p.gt(f, p.integer(0)), p.lt(g, p.integer(0)))))

    def small():
        # 2x = 3 at x = 3/2 only; x^2 < 0 nowhere.
        return (T.decide(p.exists(x, p.pred_eq(2 * x, p.integer(3)))) == (True, {"x": "3/2"})
                and T.decide(p.exists(x, p.lt(x * x, p.integer(0)))) == (False, None))

    return lambda: T.decide(sentence), small


def cad_project():
    # Five polynomials of degree 30: fifteen resultants of degree near 1800.
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(5)
    polys = [random_plane_poly(p, x, y, rng, 30, 12) for _ in range(5)]

    def small():
        # Res_y(x^2 + y^2 - 1, 2y) = 4x^2 - 4.
        (r,) = T.cad_project([x**2 + y**2 - 1], y)
        return T.eval_expr(r, {x: 1.0}) == 0.0 and abs(T.eval_expr(r, {x: 0.0})) == 4.0

    return lambda: T.cad_project(polys, y), small


def expectation():
    p = T.ExprPool()
    x = p.symbol("x")
    f = T.exp(x) / (x + 1)
    law = T.Binomial(p.integer(2000), p.rational(1, 3))

    def small():
        # The mean of Binomial(10, 1/3).
        m = T.expectation(x, x, T.Binomial(p.integer(10), p.rational(1, 3)))
        return abs(T.eval_expr(m, {}) - 10 / 3) < 1e-15

    return lambda: T.expectation(f, x, law), small


def dsolve():
    p = T.ExprPool()
    x, y, q = p.symbol("x"), p.symbol("y"), p.symbol("p")
    ds = [p.symbol(f"d{i}") for i in range(1, 9)]
    # Order 8, roots ±i and -1 ± 2i twice each, a resonant right-hand side:
    # the particular integrals do not close after several seconds.
    rhs = x**3 * T.exp(-x) * T.cos(2 * x) + x**4 * T.sin(x)
    eq, derivs = linear_ode(p, x, y, ds, [[1, 0, 1]] * 2 + [[1, 2, 5]] * 2, rhs)

    def small():
        (sol,) = T.dsolve(q - y, x, y, [q])
        (c,) = sol["constants"]
        return abs(T.eval_expr(sol["y_of_x"], {x: 0.5, c: 2.0}) - 2 * math.exp(0.5)) < 1e-12

    return lambda: T.dsolve(eq, x, y, derivs), small


def dsolve_order120():
    p = T.ExprPool()
    x, y, q = p.symbol("x"), p.symbol("y"), p.symbol("p")
    ds = [p.symbol(f"d{i}") for i in range(1, 121)]
    # (D + 1)^120 y = 0: x^119·e^-x and its kin differentiated 120 times
    # and the residual simplified, some 20 s.
    eq, derivs = linear_ode(p, x, y, ds, [[1, 1]] * 120, p.integer(0))

    def small():
        (sol,) = T.dsolve(ds[1] + y, x, y, ds[:2])
        c1, c2 = sol["constants"]
        want = 2 * math.cos(0.5) + 3 * math.sin(0.5)
        return abs(T.eval_expr(sol["y_of_x"], {x: 0.5, c1: 2.0, c2: 3.0}) - want) < 1e-12

    return lambda: T.dsolve(eq, x, y, derivs), small


def expectation_gamma():
    p = T.ExprPool()
    x, strike, theta = p.symbol("x"), p.symbol("K"), p.symbol("th")
    # A call payoff under a Gamma law of shape 1500: the integral over
    # [K, ∞) of x^1500 e^(-x/th), some 4 s.
    f = T.max(x - strike, p.integer(0))
    law = T.Gamma(p.integer(1500), theta)

    def small():
        # The mean of Gamma(3, 2).
        m = T.expectation(x, x, T.Gamma(p.integer(3), p.integer(2)))
        return T.eval_expr(m, {}) == 6.0

    return lambda: T.expectation(f, x, law), small


def series_solve():
    p = T.ExprPool()
    x = p.symbol("x")
    # A regular singular point with transcendental coefficients to order
    # 400: their Taylor coefficients and the Frobenius recurrences, some 8 s.
    args = (x, x * x, x * T.exp(x), x * x * T.cos(x) - p.rational(1, 9), p.integer(0), 400)

    def small():
        # y'' + y = 0 about 0: the cosine's coefficients first.
        s = T.series_solve(x, p.integer(1), p.integer(0), p.integer(1), p.integer(0), 6)
        return s["solutions"][0]["coeffs"][:6] == [1, 0, Fraction(-1, 2), 0, Fraction(1, 24), 0]

    return lambda: T.series_solve(*args), small


def ode_integrate_rk45():
    p = T.ExprPool()
    t, u, v = p.symbol("t"), p.symbol("u"), p.symbol("v")
    force = p.integer(0)
    for k in range(1, 41):
        force = force + T.sin(k * u) / (k * k)
    ode = T.ODE([u, v], [v, -force], t)

    def small():
        tr = T.ode_integrate_rk45(T.ODE([u], [-u], t), [1.0], 0.0, 1.0, rtol=1e-10, atol=1e-12)
        return abs(tr.y_final()[0] - math.exp(-1)) < 1e-8

    return lambda: T.ode_integrate_rk45(ode, [1.0, 0.0], 0.0, 1e4, rtol=1e-10, atol=1e-12, max_steps=10**9), small


def lat_lll_reduce_rows():
    # A knapsack basis of 700 x 701 with 62-bit entries: about 2 s, in FLINT
    # calls on growing prefixes, the floating-point insertion of the other
    # rows and the certificate, each of them stoppable.
    rng = random.Random(3)
    n = 700
    rows = [[int(i == j) for j in range(n)] + [rng.randrange(2**62)] for i in range(n)]

    def small():
        # A unimodular basis of Z^3 reduces to unit vectors.
        out = T.lat_lll_reduce_rows([[1, 0, 0], [4, 1, 0], [7, 3, 1]])
        return sorted(sum(c * c for c in r) for r in out) == [1, 1, 1]

    return lambda: T.lat_lll_reduce_rows(rows), small


def shared_root_chain(p, n):
    """e = sqrt(x + 1), then n times e = e * (1 + e): 2n + 4 nodes, a tree of
    about 3 * 2^n."""
    x = p.symbol("x")
    e = T.sqrt(x + 1)
    for _ in range(n):
        e = e * (1 + e)
    return e


def str_of_shared_dag():
    # 50 nodes whose plain text is 190 MB: about 3 s of printing.
    p = T.ExprPool()
    e = shared_root_chain(p, 23)

    def small():
        x = p.symbol("x")
        return str(x + 1) == "(x + 1)" and repr(x * 2) == "(x * 2)"

    return lambda: str(e), small


def display_unicode_of_shared_dag():
    # The Unicode text of the same DAG: 125 MB, about 5 s.
    p = T.ExprPool()
    e = shared_root_chain(p, 23)

    def small():
        x = p.symbol("x")
        return (x ** 2).display_unicode() == "x\u00b2" and (x ** 2).display_latex() == "x^2"

    return lambda: e.display_unicode(), small


def horner_of_a_long_sum():
    # (x^4 + x + 1)^20000: degree 80000 with coefficients of up to 32000
    # bits; the power (in a polled child) and the Horner form, which interns
    # each coefficient, take about 1.5 s, and the input is built at once.
    p = T.ExprPool()
    x = p.symbol("x")
    e = (x ** 4 + x + 1) ** 20000

    def small():
        one, two = p.integer(1), p.integer(2)
        return T.horner(x ** 2 + 2 * x + 1, x) == p.add([one, p.mul([x, p.add([two, p.mul([x, one])])])])

    return lambda: T.horner(e, x), small


def compile_expr_of_a_long_sum():
    # sum sin(i x) exp(y / (i + 1)) for i = 1 .. 3000: about 2 s of code
    # generation.
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    e = p.add([T.sin(p.integer(i) * x) * T.exp(y / (p.integer(i) + 1)) for i in range(1, 3001)])

    def small():
        f = T.compile_expr(x * y + 1, [x, y])
        return f([2.0, 3.0]) == 7.0

    return lambda: T.compile_expr(e, [x, y]), small


CASES = {f.__name__: f for f in (groebner, solve, parametric, primary_decomposition, radical, sos_decompose,
                                 permutation_group, riemann_theta, series, limit, decide, expectation, dsolve,
                                 ode_integrate_rk45, lat_lll_reduce_rows, str_of_shared_dag,
                                 display_unicode_of_shared_dag, horner_of_a_long_sum, compile_expr_of_a_long_sum,
                                 dsolve_order120, expectation_gamma, series_solve, decide_high_degree, cad_project)}


# --- the child --------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)


class _Sigevent(ctypes.Structure):
    # glibc's struct sigevent on Linux: the value, the signal, the notification, padding to 64 bytes.
    _fields_ = [("value", ctypes.c_void_p), ("signo", ctypes.c_int), ("notify", ctypes.c_int),
                ("pad", ctypes.c_int * 12)]


class _Timespec(ctypes.Structure):
    _fields_ = [("sec", ctypes.c_long), ("nsec", ctypes.c_long)]


class _Itimerspec(ctypes.Structure):
    _fields_ = [("interval", _Timespec), ("value", _Timespec)]


def sigint_timer(seconds):
    """Arms a one-shot POSIX timer that raises SIGINT after `seconds`;
    returns the monotonic time it fires at."""
    clock_monotonic, sigev_signal = 1, 0
    event = _Sigevent(None, signal.SIGINT, sigev_signal)
    timer = ctypes.c_void_p()
    if _libc.timer_create(clock_monotonic, ctypes.byref(event), ctypes.byref(timer)) != 0:
        raise OSError(ctypes.get_errno(), "timer_create")
    whole = int(seconds)
    spec = _Itimerspec(_Timespec(0, 0), _Timespec(whole, int((seconds - whole) * 1e9)))
    fires = time.monotonic() + seconds
    if _libc.timer_settime(timer, 0, ctypes.byref(spec), None) != 0:
        raise OSError(ctypes.get_errno(), "timer_settime")
    return fires


def child(case, mode):
    signal.signal(signal.SIGINT, signal.default_int_handler)
    long_call, small_call = CASES[case]()
    report = {"stop_at": None}
    watchdog = None
    if mode == "cancelled":
        T.request_cancel()
    elif mode == "watchdog":
        def cancel_soon():
            time.sleep(STOP_AFTER)
            report["stop_at"] = time.monotonic()
            T.request_cancel()
        watchdog = threading.Thread(target=cancel_soon)
        watchdog.start()
    elif mode == "timer":
        report["stop_at"] = sigint_timer(STOP_AFTER)
    elif mode == "outside":
        print("started", flush=True)
    start = time.monotonic()
    if mode == "cancelled":
        report["stop_at"] = start
    elif mode == "wall":
        T.push_budget(wall_ms=int(STOP_AFTER * 1000))
        report["stop_at"] = start + STOP_AFTER
    try:
        long_call()
        report["outcome"] = "finished"
    except KeyboardInterrupt:
        report["outcome"] = "KeyboardInterrupt"
    except T.BudgetExceededError as e:
        report["outcome"] = e.code
    report["stopped_at"] = time.monotonic()
    if mode == "wall":
        T.pop_budget()
    if watchdog is not None:
        watchdog.join()
    # A signal leaves the process-wide flag alone; a cancel request stays
    # until it is cleared.
    report["cancelled_after"] = T.is_cancelled()
    T.clear_cancel()
    report["next_call_correct"] = bool(small_call())
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    child(sys.argv[1], sys.argv[2])

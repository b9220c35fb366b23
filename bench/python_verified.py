"""Verified integrals through the tessaryn module against mpmath.quad, in one
run.

Run with an interpreter that has mpmath (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_verified.py

verified_integral at its defaults (order 8, 128 bits, tol 1e-9) of
exp(-x^2), log(1+x)/x (a removable singularity at 0), sqrt(1-x^2) (a
collar at 1), gamma and dilog on [0, 1] (gamma on [1, 2]) against
mpmath.quad at 50 digits with its error estimate (not rigorous, the best peer
here): time, enclosure width against the estimate, and the speed-up. The
per-integrand limit, FLINT arb's rigorous acb_calc_integrate, is
BM_ArbIntegrate in bench_validated (C++). Times are the process's CPU time,
best of three runs.
"""

import time

import mpmath

import tessaryn as T


def cpu_best(fn, runs=3):
    best, out = None, None
    for _ in range(runs):
        t = time.process_time()
        out = fn()
        dt = time.process_time() - t
        best = dt if best is None else min(best, dt)
    return best, out


def main():
    pool = T.ExprPool()
    x = pool.symbol("x")
    mp = mpmath.mp
    cases = [
        ("exp(-x^2)", T.exp(-x * x), lambda v: mpmath.exp(-v * v), 0, 1),
        ("log(1+x)/x", T.log(1 + x) / x, lambda v: mpmath.log(1 + v) / v, 0, 1),
        ("sqrt(1-x^2)", T.sqrt(1 - x * x), lambda v: mpmath.sqrt(1 - v * v), 0, 1),
        ("gamma(x)", T.gamma(x), mpmath.gamma, 1, 2),
        ("dilog(x)", T.dilog(x), lambda v: mpmath.polylog(2, v), 0, 1),
    ]
    print(f"{'integrand':<14} {'tessaryn ms':>11} {'width':>10} {'panels':>7} {'exhausted':>9} | "
          f"{'mpmath ms':>10} {'error est':>10} | {'speed-up':>8}")
    for name, e, f, a, b in cases:
        t_ours, enc = cpu_best(lambda: T.verified_integral(e, x, float(a), float(b)))

        def quad():
            with mpmath.workdps(50):
                return mpmath.quad(f, [a, b], error=True)
        t_mp, (_, err) = cpu_best(quad)
        print(f"{name:<14} {t_ours * 1e3:11.2f} {enc.width:10.2e} {enc.subdivisions:7d} {str(enc.budget_exhausted):>9} | "
              f"{t_mp * 1e3:10.2f} {float(err):10.2e} | {t_mp / t_ours:8.1f}")


if __name__ == "__main__":
    main()

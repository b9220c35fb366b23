"""Eleven smooth integrals on finite intervals: verified_integral (order 8,
128 bits, tol 1e-12) against FLINT arb's rigorous acb_calc_integrate and
mpmath's quad (not rigorous), in one run.

    cmake --build build -j 6 --target tessaryn_py bench_validated
    PYTHONPATH=build/python python3 bench/python_verified_smooth.py

Run it with an interpreter that has mpmath (the pyenv python3 here). Ours
goes through the module; arb runs as BM_ArbSmoothIntegral of
build/bench/bench_validated (C++ integrands, the same intervals, 128 bits,
the width tolerance 1e-12: arb's radius tolerance 0.5e-12, a relative goal
of 53 bits); mpmath.quad runs at its default 15 digits. Each enclosure is
checked against mpmath.quad at 30 digits. Times: ours and mpmath per
integral the best of seven runs in a row of the process's CPU time; arb
Google Benchmark's mean.

Integrals: exp(-x^2), sin(x)/x, x*sin(30x), exp(x)*cos(x), sqrt(x),
log(1+x)/(1+x^2), atan(x)/x, 1/sqrt(1+x^4) on [0, 1]; 1/(1+25x^2) on
[-1, 1]; exp(sin x), cos(x)^2*exp(-x/3) on [0, 3]. sin(x)/x and atan(x)/x
have a removable singularity at 0 and sqrt(x) an unbounded derivative there
(its last panel is closed at the tiny width, so budget_exhausted is set).

One sitting on the shared 15-core host (load 6 to 10), before = the module
before the allocation and ball work of this session, after = now, both
alternated three times; per integral the best of the three runs (ms).
Widths and panels are the same before and after (the enclosures are the
same balls bit for bit):

    integral             before    after     width panels  exh |    arb arb width |  mpmath | after/mp before/mp
    exp(-x^2)              2.14     0.81  4.20e-13      7   no |  0.025  2.87e-17 |    0.87 |      0.9       2.5
    sin(x)/x             138.13    46.89  1.61e-13    260   no |  0.021  2.60e-13 |    0.61 |     76.9     226.4
    1/(1+25x^2)           34.35    13.48  2.26e-13    113   no |  0.143  3.91e-13 |    3.34 |      4.0      10.3
    exp(x)cos(x)           3.11     1.07  4.75e-14      7   no |  0.030  1.77e-15 |    0.90 |      1.2       3.5
    exp(sin x)            17.37     6.70  4.62e-14     31   no |  0.029  1.06e-14 |    1.52 |      4.4      11.4
    x sin(30x)            31.44    10.82  1.60e-14    127   no |  0.037  1.28e-13 |    2.74 |      3.9      11.5
    sqrt(x)               53.22    17.33  2.38e-13    191  yes |  0.210  6.27e-12 |    0.39 |     44.4     136.5
    log(1+x)/(1+x^2)       8.31     2.90  5.22e-14     15   no |  0.041  7.07e-13 |    2.92 |      1.0       2.8
    atan(x)/x            184.06    60.16  1.52e-13    260   no |  0.383  2.94e-14 |    1.75 |     34.4     105.2
    1/sqrt(1+x^4)         13.57     5.70  2.94e-13     15   no |  0.052  5.48e-13 |    2.25 |      2.5       6.0
    cos(x)^2 e^(-x/3)     22.73     7.58  7.66e-15     31   no |  0.045  3.21e-15 |    2.44 |      3.1       9.3
    all eleven           508.43   173.44                       |  1.016           |   19.73 |      8.8      25.8

Single runs of the whole table in that sitting gave 6.7x to 8.8x mpmath
after (one run under a load peak 12x) and 18x to 28x before. Under
callgrind (the same integrals from C++, the counting allocator installed)
the eleven take 1.39e9 instructions, 3.92e9 before; GMP/MPFR allocations
through the counting functions fell from 7.86 million to 0.97 million.
arb needs far fewer panels (its Gauss-Legendre rule on complex ellipses);
sqrt(x) at 0 is hard for both, arb's width there is 6e-12.

A later sitting (load 8 to 14), before = the module above, after = the
removable end closed by the Taylor models of the endpoint means of the
derivative quotient and the integral of a panel's model summed in one pass,
alternated three times, per integral the best of the three (ms):

    integral           before   after  width after    panels  mpmath  before/mp  after/mp
    exp(-x^2)            1.04    1.00     4.20e-13      7->7    0.40        2.6       2.5
    sin(x)/x            63.34    4.10     1.30e-13   260->26    0.59      107.4       6.9
    1/(1+25x^2)         19.11   12.71     2.26e-13  113->113    2.02        9.5       6.3
    exp(x)cos(x)         1.40    1.01     4.75e-14      7->7    0.63        2.2       1.6
    exp(sin x)           7.27    6.51     4.62e-14    31->31    1.15        6.3       5.7
    x sin(30x)          12.77   13.96     1.60e-14  127->127    1.63        7.8       8.6
    sqrt(x)             15.00   13.36     2.38e-13  191->191    0.22       68.2      60.7
    log(1+x)/(1+x^2)     3.43    3.93     5.22e-14    15->15    1.27        2.7       3.1
    atan(x)/x           72.96   11.62     1.43e-13   260->52    1.07       68.2      10.9
    1/sqrt(1+x^4)        7.84    6.60     2.94e-13    15->15    0.74       10.6       8.9
    cos(x)^2 e^(-x/3)    7.66    7.55     7.66e-15    31->31    1.65        4.6       4.6
    all eleven          227.18  85.50                          13.80       16.5       6.2

Whole-table runs gave 14.4x to 16.5x mpmath before and 5.6x to 6.2x after
(single rows move by up to 30 % between runs at that load). Under
callgrind the eleven take 0.55e9 instructions, 1.29e9 before. sin(x)/x and
atan(x)/x have narrower enclosures (1.61e-13 -> 1.30e-13 and 1.52e-13 ->
1.43e-13, each inside the one before); the other nine have the same ends
(bench/verified_smooth_enclosures.py records and compares them).

A third sitting (load 2 to 4), before = the module above, after = the
panels' models in their exact centres and half-widths, the coefficients of
the sqrt, reciprocal and atan rules by products of powers, the inverse
factorials kept, and one interval program of the integrand per call;
alternated three times, per integral the best of the three (ms), mpmath
the best of all six:

    integral           before   after  panels  mpmath  before/mp  after/mp
    exp(-x^2)            0.64    0.62       7    0.33        2.0       1.9
    sin(x)/x             3.67    3.11      26    0.36       10.3       8.7
    1/(1+25x^2)         11.27   10.69     113    1.67        6.7       6.4
    exp(x)cos(x)         0.89    0.80       7    0.53        1.7       1.5
    exp(sin x)           5.95    5.63      31    1.05        5.7       5.4
    x sin(30x)           8.12    7.39     127    1.44        5.7       5.1
    sqrt(x)             11.59    9.58     191    0.20       58.9      48.7
    log(1+x)/(1+x^2)     2.55    2.38      15    1.17        2.2       2.0
    atan(x)/x            9.82    8.40      52    1.03        9.6       8.2
    1/sqrt(1+x^4)        4.88    4.59      15    0.62        7.9       7.4
    cos(x)^2 e^(-x/3)    6.61    5.59      31    1.33        5.0       4.2
    all eleven          65.99   58.77            9.70        6.8       6.1

The eleven enclosures have the same ends before and after.
"""

import json
import os
import subprocess
import sys
import time

import mpmath

import tessaryn as T

import benchutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARB_BENCH = os.path.join(ROOT, "build", "bench", "bench_validated")


def cases(x):
    m = mpmath
    return [
        ("exp(-x^2)", T.exp(-x * x), lambda v: m.exp(-v * v), 0, 1),
        ("sin(x)/x", T.sin(x) / x, lambda v: m.sin(v) / v if v else m.mpf(1), 0, 1),
        ("1/(1+25x^2)", 1 / (1 + 25 * x * x), lambda v: 1 / (1 + 25 * v * v), -1, 1),
        ("exp(x)cos(x)", T.exp(x) * T.cos(x), lambda v: m.exp(v) * m.cos(v), 0, 1),
        ("exp(sin x)", T.exp(T.sin(x)), lambda v: m.exp(m.sin(v)), 0, 3),
        ("x sin(30x)", x * T.sin(30 * x), lambda v: v * m.sin(30 * v), 0, 1),
        ("sqrt(x)", T.sqrt(x), m.sqrt, 0, 1),
        ("log(1+x)/(1+x^2)", T.log(1 + x) / (1 + x * x), lambda v: m.log(1 + v) / (1 + v * v), 0, 1),
        ("atan(x)/x", T.atan(x) / x, lambda v: m.atan(v) / v if v else m.mpf(1), 0, 1),
        ("1/sqrt(1+x^4)", 1 / T.sqrt(1 + x**4), lambda v: 1 / m.sqrt(1 + v**4), 0, 1),
        ("cos(x)^2 e^(-x/3)", T.cos(x) ** 2 * T.exp(-x / 3), lambda v: m.cos(v) ** 2 * m.exp(-v / 3), 0, 3),
    ]


def cpu_best(fn, runs=7):
    """(fastest CPU time of `runs` calls, last result)."""
    return benchutil.timed(fn, runs=runs, budget=float("inf"), clock=time.process_time)


def arb_times():
    """Per integral (mean seconds, width) from bench_validated, or None."""
    if not os.path.exists(ARB_BENCH):
        return None
    out = subprocess.run([ARB_BENCH, "--benchmark_filter=BM_ArbSmoothIntegral", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        k = int(b["name"].split("/")[1])
        rows[k] = (b["real_time"] * 1e-6, b["width"])
    return [rows[k] for k in sorted(rows)]


def main():
    pool = T.ExprPool()
    x = pool.symbol("x")
    table = cases(x)
    arb = arb_times()
    print(f"{'integral':<18} {'ours ms':>8} {'width':>9} {'panels':>6} {'exh':>4} {'ok':>3} | "
          f"{'arb ms':>7} {'width':>9} | {'mpmath ms':>9} | {'ours/mp':>7} {'ours/arb':>8}")
    tot_ours = tot_mp = tot_arb = 0.0
    for k, (name, e, f, a, b) in enumerate(table):
        t_ours, enc = cpu_best(lambda: T.verified_integral(e, x, float(a), float(b), tol=1e-12))
        t_mp, _ = cpu_best(lambda: mpmath.quad(f, [a, b]))
        with mpmath.workdps(30):
            ref = mpmath.quad(f, [a, b])
        ok = enc.lower <= ref <= enc.upper
        tot_ours += t_ours
        tot_mp += t_mp
        arb_cols = "        -         - |"
        ratio_arb = "-"
        if arb:
            t_arb, w_arb = arb[k]
            tot_arb += t_arb
            arb_cols = f"{t_arb * 1e3:7.3f} {w_arb:9.2e} |"
            ratio_arb = f"{t_ours / t_arb:8.0f}"
        print(f"{name:<18} {t_ours * 1e3:8.2f} {enc.width:9.2e} {enc.subdivisions:6d} "
              f"{'yes' if enc.budget_exhausted else 'no':>4} {'yes' if ok else 'NO':>3} | {arb_cols} "
              f"{t_mp * 1e3:9.2f} | {t_ours / t_mp:7.1f} {ratio_arb:>8}")
    arb_total = f"{tot_arb * 1e3:7.3f}" if arb else "      -"
    print(f"{'all eleven':<18} {tot_ours * 1e3:8.2f} {'':>9} {'':>6} {'':>4} {'':>3} | {arb_total} {'':>9} | "
          f"{tot_mp * 1e3:9.2f} | {tot_ours / tot_mp:7.1f} {(tot_ours / tot_arb if arb else 0):8.0f}")


if __name__ == "__main__":
    sys.exit(main())

"""Dormand–Prince RK45 through the tessaryn module against SciPy's
solve_ivp (method RK45, same rtol/atol, max_step = h_max) and a hand-written
C loop with the same tableau and step control (the limit), in one run.

    PYTHONPATH=build/python taskset -c 2-7 /usr/bin/python3 bench/python_ode_integrate.py

Systems: Lorenz (sigma 10, rho 28, beta 8/3), van der Pol with mu = 1 and
mu = 10, and a 50-state linear chain x0' = -x0, xi' = x(i-1) - xi. Each side
reports accepted steps per second (the fastest of five runs; SciPy runs
once); the end states are compared (tessaryn against the C loop: the same
arithmetic but for pow(x, 2) against x * x, so they agree to rounding; SciPy
against tessaryn: to the tolerance). tessaryn's first run of a system,
reported apart, also compiles its right-hand sides to native code, which the
process keeps for the later runs.
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.integrate import solve_ivp

import tessaryn as T

RTOL, ATOL, HMAX = 1e-8, 1e-10, 1.0

C_SOURCE = r"""
#include <math.h>
#include <string.h>
typedef void (*rhs_fn)(double t, const double* y, double* dy, int n, double mu);
static void lorenz(double t, const double* y, double* d, int n, double mu) {
  d[0] = 10.0 * (y[1] - y[0]); d[1] = y[0] * (28.0 - y[2]) - y[1]; d[2] = y[0] * y[1] - (8.0 / 3.0) * y[2];
}
static void vdp(double t, const double* y, double* d, int n, double mu) {
  d[0] = y[1]; d[1] = mu * (1.0 - y[0] * y[0]) * y[1] - y[0];
}
static void chain(double t, const double* y, double* d, int n, double mu) {
  d[0] = -y[0]; for (int i = 1; i < n; ++i) d[i] = y[i - 1] - y[i];
}
long rk45(int which, int n, double mu, double* y, double t, double t_end, double h_init, double h_min,
          double h_max, double rtol, double atol) {
  rhs_fn f = which == 0 ? lorenz : which == 1 ? vdp : chain;
  double k1[64], k2[64], k3[64], k4[64], k5[64], k6[64], k7[64], tmp[64], yn[64];
  long accepted = 0; double h = fmin(h_init, t_end - t);
  while (t < t_end) {
    double hh = fmin(h, t_end - t);
    f(t, y, k1, n, mu);
    for (int i = 0; i < n; ++i) tmp[i] = y[i] + (hh * 0.2) * k1[i];
    f(t + hh / 5.0, tmp, k2, n, mu);
    for (int i = 0; i < n; ++i) tmp[i] = y[i] + hh * (3.0/40 * k1[i] + 9.0/40 * k2[i]);
    f(t + (hh * 3) / 10, tmp, k3, n, mu);
    for (int i = 0; i < n; ++i) tmp[i] = y[i] + hh * (44.0/45 * k1[i] + -56.0/15 * k2[i] + 32.0/9 * k3[i]);
    f(t + (hh * 4) / 5, tmp, k4, n, mu);
    for (int i = 0; i < n; ++i) tmp[i] = y[i] + hh * (19372.0/6561 * k1[i] + -25360.0/2187 * k2[i] + 64448.0/6561 * k3[i] + -212.0/729 * k4[i]);
    f(t + (hh * 8) / 9, tmp, k5, n, mu);
    for (int i = 0; i < n; ++i) tmp[i] = y[i] + hh * (9017.0/3168 * k1[i] + -355.0/33 * k2[i] + 46732.0/5247 * k3[i] + 49.0/176 * k4[i] + -5103.0/18656 * k5[i]);
    f(t + hh, tmp, k6, n, mu);
    for (int i = 0; i < n; ++i) yn[i] = y[i] + hh * (35.0/384 * k1[i] + 500.0/1113 * k3[i] + 125.0/192 * k4[i] + -2187.0/6784 * k5[i] + 11.0/84 * k6[i]);
    f(t + hh, yn, k7, n, mu);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      double err = hh * (71.0/57600 * k1[i] + -71.0/16695 * k3[i] + 71.0/1920 * k4[i] + -17253.0/339200 * k5[i] + 22.0/525 * k6[i] + -1.0/40 * k7[i]);
      double sc = atol + rtol * fmax(fabs(y[i]), fabs(yn[i]));
      double q = err / sc; sum += q * q;
    }
    double E = sqrt(sum / n);
    double factor = sum == 0.0 ? 10.0 : fmin(10.0, fmax(0.1, 0.9 * pow(E, -0.2)));
    if (E <= 1.0) { memcpy(y, yn, sizeof(double) * n); t += hh; ++accepted; }
    else if (factor * hh < h_min) return -1;
    h = fmin(h_max, fmax(h_min, factor * hh));
  }
  return accepted;
}
"""


def build_c():
    d = tempfile.mkdtemp()
    src, so = os.path.join(d, "rk45.c"), os.path.join(d, "rk45.so")
    with open(src, "w") as f:
        f.write(C_SOURCE)
    subprocess.check_call(["cc", "-O2", "-ffp-contract=off", "-shared", "-fPIC", src, "-o", so, "-lm"])
    lib = ctypes.CDLL(so)
    lib.rk45.restype = ctypes.c_long
    lib.rk45.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_double, ctypes.POINTER(ctypes.c_double)] + \
        [ctypes.c_double] * 7
    return lib


def systems(P):
    t = P.symbol("t")
    x, y, z = P.symbol("x"), P.symbol("y"), P.symbol("z")
    out = [("lorenz", 0, 3, 0.0, T.ODE([x, y, z], [10 * (y - x), x * (28 - z) - y, x * y - P.rational(8, 3) * z], t),
            lambda tt, s: [10 * (s[1] - s[0]), s[0] * (28 - s[2]) - s[1], s[0] * s[1] - 8 / 3 * s[2]],
            [1.0, 1.0, 1.0], 300.0)]
    for mu, t_end in ((1.0, 3000.0), (10.0, 1500.0)):
        m = P.integer(int(mu))
        out.append((f"vdp_mu{int(mu)}", 1, 2, mu, T.ODE([x, y], [y, m * (1 - x ** 2) * y - x], t),
                    (lambda mu_: lambda tt, s: [s[1], mu_ * (1 - s[0] ** 2) * s[1] - s[0]])(mu),
                    [2.0, 0.0], t_end))
    xs = [P.symbol(f"c{i}") for i in range(50)]
    rhs = [-xs[0]] + [xs[i - 1] - xs[i] for i in range(1, 50)]
    y0 = [1.0] + [0.0] * 49

    def chain(tt, s):
        d = np.empty(50)
        d[0] = -s[0]
        d[1:] = s[:-1] - s[1:]
        return d

    out.append(("chain50", 2, 50, 0.0, T.ODE(xs, rhs, t), chain, y0, 20000.0))
    return out


def fastest(fn, runs=5):
    """(fastest time, time of the first run, last result) of `runs` calls."""
    times, result = [], None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return min(times), times[0], result


def main():
    lib = build_c()
    P = T.ExprPool()
    print(f"{'system':10} {'steps':>8} {'tessaryn st/s':>14} {'first st/s':>11} {'scipy st/s':>12} {'C st/s':>12} "
          f"{'vs scipy':>9} {'tess/C':>7} {'|tess-C|':>9} {'|tess-scipy|':>12}")
    for name, which, n, mu, ode, f, y0, t_end in systems(P):
        tt, t_first, tr = fastest(lambda: T.ode_integrate_rk45(ode, y0, 0.0, t_end, h_init=0.01, h_min=1e-12,
                                                               h_max=HMAX, rtol=RTOL, atol=ATOL, max_steps=10 ** 7))
        steps = len(tr) - 1
        yc = (ctypes.c_double * n)(*y0)

        def run_c():
            for i, v in enumerate(y0):
                yc[i] = v
            return lib.rk45(which, n, mu, yc, 0.0, t_end, 0.01, 1e-12, HMAX, RTOL, ATOL)

        tc, _, c_steps = fastest(run_c)
        ts, _, sol = fastest(lambda: solve_ivp(f, (0.0, t_end), y0, method="RK45", rtol=RTOL, atol=ATOL,
                                               max_step=HMAX), runs=1)
        s_steps = sol.t.size - 1
        yt = tr.y_final()
        d_c = max(abs(a - b) for a, b in zip(yt, yc))
        d_s = max(abs(a - b) for a, b in zip(yt, sol.y[:, -1]))
        rt, rs, rc = steps / tt, s_steps / ts, c_steps / tc
        print(f"{name:10} {steps:8d} {rt:14.3e} {steps / t_first:11.3e} {rs:12.3e} {rc:12.3e} {rt / rs:9.1f} "
              f"{rt / rc:7.2f} "
              f"{d_c:9.1e} {d_s:12.1e}   (scipy {s_steps} steps, C {c_steps})")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

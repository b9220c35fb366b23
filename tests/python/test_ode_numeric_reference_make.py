"""Writes test_ode_numeric_reference.json: end states of four systems by
mpmath.odefun (Taylor series at 25 digits). Run with the python3 that has
mpmath; the tests only read the file."""

import json
import os

import mpmath as mp

mp.mp.dps = 25

CASES = {
    "harmonic": (lambda t, y: [y[1], -y[0]], [1, 0], 3),
    "riccati": (lambda t, y: [y[0] ** 2 + t], [0], 1),
    "vdp1": (lambda t, y: [y[1], (1 - y[0] ** 2) * y[1] - y[0]], [2, 0], 2),
    "lorenz": (lambda t, y: [10 * (y[1] - y[0]), y[0] * (28 - y[2]) - y[1], y[0] * y[1] - mp.mpf(8) / 3 * y[2]],
               [1, 1, 1], mp.mpf("0.5")),
}

out = {}
for name, (f, y0, t1) in CASES.items():
    sol = mp.odefun(f, 0, [mp.mpf(v) for v in y0])
    out[name] = {"y0": [float(v) for v in y0], "t_end": float(t1), "y_end": [mp.nstr(v, 20) for v in sol(t1)]}

# Sensitivity and adjoint right-hand sides of one nonlinear system by SymPy,
# evaluated at sample points (symbol names as the library makes them).
import sympy as sp

X, Y, K, L = sp.symbols("x y k L")
f = sp.Matrix([K * X * Y - sp.sin(X), X ** 2 - K * Y + L * sp.exp(-X)])
states = sp.Matrix([X, Y])
params = [K, L]
J = f.jacobian(states)
S = {p: sp.Matrix(sp.symbols(f"dS_x_{p} dS_y_{p}")) for p in params}
lam = sp.Matrix(sp.symbols("lambda_x lambda_y"))
points = [
    {"x": 0.3, "y": -1.2, "k": 0.7, "L": 1.5, "dS_x_k": 0.2, "dS_y_k": -0.4, "dS_x_L": 1.1, "dS_y_L": 0.5,
     "lambda_x": 0.9, "lambda_y": -2.0},
    {"x": -1.7, "y": 0.4, "k": -0.3, "L": 0.25, "dS_x_k": -1.0, "dS_y_k": 0.6, "dS_x_L": 0.0, "dS_y_L": 2.5,
     "lambda_x": -0.1, "lambda_y": 0.8},
]
sens_rhs = list(f)
for p in params:
    sens_rhs += list(J * S[p] + f.diff(p))
adj_rhs = list(-J.T * lam)
syms = {s.name: s for s in [X, Y, K, L, *lam, *S[K], *S[L]]}


def values(exprs):
    return [[float(e.subs({syms[n]: v for n, v in pt.items()})) for e in exprs] for pt in points]


# The file is written once, with both parts: a run that cannot import SymPy
# leaves the old file as it was.
out["symbolic"] = {"points": points, "sensitivity": values(sens_rhs), "adjoint": values(adj_rhs)}
with open(os.path.join(os.path.dirname(__file__), "test_ode_numeric_reference.json"), "w") as fh:
    json.dump(out, fh, indent=1)

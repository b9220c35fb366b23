"""Writes test_cyclotomic_reference.json from SymPy's cyclotomic_poly: the
full coefficient lists (constant term first) for a few orders, and for every
order d = 1 .. 512 the degree and the values Phi_d(2), Phi_d(-3) modulo the
prime 2^61 - 1. Run with the PATH python3 (SymPy); the tests read the JSON."""
import json
from pathlib import Path

import sympy as sp

x = sp.Symbol("x")
P = 2**61 - 1
FULL = list(range(1, 31)) + [105, 210, 385, 462, 511, 512]

out = {"prime": P, "full": {}, "values": {}}
for d in range(1, 513):
    poly = sp.Poly(sp.cyclotomic_poly(d, x), x)
    cs = [int(c) for c in reversed(poly.all_coeffs())]
    if d in FULL:
        out["full"][str(d)] = cs
    out["values"][str(d)] = [len(cs) - 1, int(poly.eval(2)) % P, int(poly.eval(-3)) % P]
Path(__file__).with_name("test_cyclotomic_reference.json").write_text(json.dumps(out, separators=(",", ":")) + "\n")

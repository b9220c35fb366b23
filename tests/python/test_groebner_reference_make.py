"""Writes test_groebner_reference.json (read by test_groebner.py) and
tests/cpp/poly/groebner/reference.txt (read by the C++ Gröbner tests): reduced
Gröbner bases over Q computed by Singular (`std` under option(redSB)) and
checked against SymPy's `groebner` here, as sets of monic polynomials.

Run with a Python that has SymPy, on a machine with Singular installed
(apt-get install singular); the tests themselves need neither:

    python3 tests/python/test_groebner_reference_make.py

Systems: cyclic-4, cyclic-5 and katsura-4, and cyclic-4 and katsura-4 made
homogeneous with a last variable h (those in grlex and grevlex only: SymPy
takes too long on their lex bases), in the orders lex, grlex and
grevlex (Singular's lp, Dp, dp); variables x0 > x1 > ... . Polynomials are
written as text sums of terms ("x0^2+2*x1*x2-1/3*x3").
"""

import json
import os
import subprocess
import tempfile


def cyclic(n):
    v = [f"x{i}" for i in range(n)]
    eqs = []
    for d in range(1, n):
        eqs.append("+".join("*".join(v[(s + k) % n] for k in range(d)) for s in range(n)))
    eqs.append("*".join(v) + "-1")
    return v, eqs


def katsura(n):
    v = [f"x{i}" for i in range(n + 1)]
    eqs = [v[0] + "".join(f"+2*{v[i]}" for i in range(1, n + 1)) + "-1"]
    for m in range(n):
        terms = []
        for l in range(-n, n + 1):
            a, b = abs(l), abs(m - l)
            if a <= n and b <= n:
                terms.append(f"{v[a]}*{v[b]}")
        eqs.append("+".join(terms) + f"-{v[m]}")
    return v, eqs


def homogenized(system):
    """The system made homogeneous with a last variable h (the degree-by-degree
    matrix road of the Buchberger driver runs on homogeneous input only)."""
    import sympy as sp

    vars_, eqs = system
    gens = sp.symbols(" ".join(vars_ + ["h"]))
    local = dict(zip(vars_ + ["h"], gens))
    out = []
    for e in eqs:
        q = sp.Poly(sp.sympify(e, locals=local), *gens[:-1])
        d = q.total_degree()
        hom = sum(c * sp.Mul(*[g**k for g, k in zip(gens, m)]) * gens[-1] ** (d - sum(m)) for m, c in q.terms())
        out.append(str(sp.expand(hom)).replace("**", "^").replace(" ", ""))
    return vars_ + ["h"], out


SYSTEMS = {
    "cyclic4": cyclic(4),
    "cyclic5": cyclic(5),
    "katsura4": katsura(4),
    "cyclic4h": homogenized(cyclic(4)),
    "katsura4h": homogenized(katsura(4)),
}
ORDERS = {"lex": "lp", "grlex": "Dp", "grevlex": "dp"}


def singular_basis(vars_, eqs, order):
    script = (
        f"ring r=0,({','.join(vars_)}),{ORDERS[order]}; option(redSB);\n"
        f"ideal i={','.join(eqs)};\nideal g=std(i); int k;\n"
        'for(k=1;k<=size(g);k++){ print(string(g[k])); } quit;\n'
    )
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        out = subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    return [line.strip() for line in out.splitlines() if line.strip()]


def monic_set(polys, gens, order):
    import sympy as sp

    out = set()
    for p in polys:
        q = sp.Poly(p, *gens)
        lc = q.coeffs(order=order)[0]
        out.add(sp.Poly(q.as_expr() / lc, *gens).as_expr().expand())
    return out


def main():
    import sympy as sp

    here = os.path.dirname(os.path.abspath(__file__))
    cases = []
    for name, (vars_, eqs) in SYSTEMS.items():
        gens = sp.symbols(" ".join(vars_))
        local = dict(zip(vars_, gens))
        exprs = [sp.sympify(e.replace("^", "**"), locals=local) for e in eqs]
        for order in ORDERS if not name.endswith("h") else ("grlex", "grevlex"):
            basis = singular_basis(vars_, eqs, order)
            sym = sp.groebner(exprs, *gens, order=order).exprs
            ours = monic_set([sp.sympify(b.replace("^", "**"), locals=local) for b in basis], gens, order)
            theirs = monic_set(sym, gens, order)
            if ours != theirs:
                raise SystemExit(f"Singular and SymPy disagree on {name} {order}")
            cases.append({"system": name, "order": order, "vars": vars_, "input": eqs, "basis": basis})
            print(name, order, len(basis), "generators")
    with open(os.path.join(here, "test_groebner_reference.json"), "w") as f:
        json.dump({"cases": cases}, f, indent=1)
        f.write("\n")
    cpp = os.path.join(os.path.dirname(here), "cpp", "poly", "groebner", "reference.txt")
    with open(cpp, "w") as f:
        f.write("# Written by tests/python/test_groebner_reference_make.py (Singular std, checked by SymPy).\n")
        for c in cases:
            f.write(f"case {c['system']} {c['order']} {' '.join(c['vars'])}\n")
            for e in c["input"]:
                f.write(f"in {e}\n")
            for b in c["basis"]:
                f.write(f"out {b}\n")
            f.write("end\n")


if __name__ == "__main__":
    main()

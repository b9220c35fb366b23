"""Writes test_ideal_reference.json (read by test_ideal.py):

- primary decompositions and radicals over Q computed by Singular
  (`primdecGTZ` and `radical` of primdec.lib, ring with lp order), each
  component as its primary ideal and associated prime;
- reduced lex bases over Q of parametric systems specialised at rational
  parameter points, computed by SymPy's `groebner`.

Run with a Python that has SymPy, on a machine with Singular installed
(apt-get install singular); the tests themselves need neither:

    python3 tests/python/test_ideal_reference_make.py

Polynomials are written as text sums of terms ("x^2+2*x*y-1/3*z").
"""

import json
import os
import subprocess
import tempfile

DECOMPOSITIONS = [
    # name, variables, generators
    ("monomial_xx_xy", ["x", "y"], ["x^2", "x*y"]),
    ("monomial_xyz", ["x", "y", "z"], ["x*y*z"]),
    ("monomial_mixed", ["x", "y", "z"], ["x^2*y", "y^3*z", "x*z^2"]),
    ("principal_cubic", ["x"], ["x^3-x^2-x+1"]),
    ("principal_bivariate", ["x", "y"], ["(x^2+y)^2*(x-y)"]),
    ("principal_degree12", ["x", "y"], ["(x^3-y^2+2)^2*(x^2+y^2-3)*(x*y-1)^2"]),
    ("shape_double_point", ["x", "y"], ["y^2-2*y+1", "x-y"]),
    ("shape_prime", ["x", "y"], ["x*y-1", "y^2-2"]),
    ("shape_cubed", ["x", "y", "z"], ["(z^3-2)^2", "y-z^2+1", "x+z"]),
    ("crt_four_points", ["x", "y"], ["x^2-1", "y^2-1"]),
    ("crt_eliminant", ["x", "y"], ["x-y^2", "(y-1)^2*(y^2+1)"]),
    ("saturation_xy_xz", ["x", "y", "z"], ["x*y", "x*z"]),
    ("saturation_embedded", ["x", "y"], ["x^2*y", "x*y^2"]),
    ("katsura3", ["x0", "x1", "x2", "x3"],
     ["x0+2*x1+2*x2+2*x3-1", "x0^2+2*x1^2+2*x2^2+2*x3^2-x0", "2*x0*x1+2*x1*x2+2*x2*x3-x1",
      "x1^2+2*x0*x2+2*x1*x3-x2"]),
    ("generic_two_quadrics", ["x", "y"], ["x^2-2", "y^2-2"]),
    ("generic_double", ["x", "y"], ["(x^2-2)^2", "y^2-2", "x*y^2-2*x"]),
    ("generic_triple", ["x", "y", "z"], ["x^2-3", "y^2-3", "(z^2-3)^2", "x*y*z-3*z"]),
    ("dense3", ["x", "y", "z"],
     ["x^2+3*y*z-2*x+1", "y^2-x*z+4*z-3", "z^2+x*y-y+2"]),
]

# Ideals the certified classes do not cover: decomposed correctly or refused.
UNCERTIFIED = [
    ("two_quadrics_3d", ["x", "y", "z"], ["x^2-2", "y^2-2"]),
    ("twisted_cubic", ["x", "y", "z", "w"], ["x*z-y^2", "y*w-z^2", "x*w-y*z"]),
]

# Parametric systems over [vars] with [params], and rational points.
PARAMETRIC = [
    ("linear2", ["x", "y"], ["a", "b"], ["a*x+b*y-1", "x-b*y+a"], [[2, 3], [-1, 5], [1, 2]]),
    ("conic_line", ["x", "y"], ["a", "b"], ["x^2+a*y^2-1", "x-b*y"], [[2, 1], [3, -2], ["1/2", 4]]),
    ("cubic3", ["x", "y", "z"], ["a", "b"], ["x*y-a", "y*z-b", "x+y+z-1"], [[1, 2], [3, "-1/2"], [-2, 5]]),
]


def singular(script):
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        out = subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    return out


def decompose(vars_, gens):
    script = (
        'LIB "primdec.lib";\n'
        f"ring r=0,({','.join(vars_)}),lp; option(redSB); short=0;\n"
        f"ideal i={','.join(gens)};\n"
        "list L=primdecGTZ(i); int k; int j;\n"
        "for(k=1;k<=size(L);k++){ print(\"COMPONENT\");\n"
        "  ideal q=std(L[k][1]); ideal p=std(L[k][2]);\n"
        "  for(j=1;j<=size(q);j++){ print(\"Q \"+string(q[j])); }\n"
        "  for(j=1;j<=size(p);j++){ print(\"P \"+string(p[j])); } kill q; kill p; }\n"
        "ideal rad=std(radical(i)); print(\"RADICAL\");\n"
        "for(j=1;j<=size(rad);j++){ print(\"R \"+string(rad[j])); } quit;\n"
    )
    comps, radical = [], []
    for line in singular(script).splitlines():
        line = line.strip()
        if line == "COMPONENT":
            comps.append({"primary": [], "prime": []})
        elif line.startswith("Q "):
            comps[-1]["primary"].append(line[2:])
        elif line.startswith("P "):
            comps[-1]["prime"].append(line[2:])
        elif line.startswith("R "):
            radical.append(line[2:])
    return comps, radical


def to_text(expr, syms):
    """An expanded polynomial as "c*x^e" terms joined by signs."""
    import sympy as sp

    q = sp.Poly(expr, *syms)
    out = ""
    for m, c in q.terms():
        mono = "*".join(f"{s}^{e}" if e > 1 else str(s) for s, e in zip(syms, m) if e)
        c = sp.Rational(c)
        sign = "-" if c < 0 else "+"
        a = abs(c)
        body = mono if a == 1 and mono else (f"{a}*{mono}" if mono else f"{a}")
        out += sign + body
    return out.lstrip("+") or "0"


def expanded(vars_, gens):
    """Generators in expanded text form (the tests parse sums of terms only)."""
    import sympy as sp

    syms = sp.symbols(" ".join(vars_))
    local = dict(zip(vars_, syms if len(vars_) > 1 else (syms,)))
    return [to_text(sp.expand(sp.sympify(g.replace("^", "**"), locals=local)), list(local.values())) for g in gens]


def specialised_bases(vars_, params, gens, points):
    import sympy as sp

    xs = sp.symbols(" ".join(vars_))
    ps = sp.symbols(" ".join(params))
    local = dict(zip(vars_ + params, list(xs) + list(ps)))
    exprs = [sp.sympify(g.replace("^", "**"), locals=local) for g in gens]
    out = []
    for pt in points:
        values = [sp.Rational(str(v)) for v in pt]
        sub = [sp.expand(e.subs(dict(zip(ps, values)))) for e in exprs]
        sub = [e for e in sub if e != 0]
        basis = sp.groebner(sub, *xs, order="lex").exprs
        out.append({"point": [str(v) for v in values],
                    "basis": [to_text(sp.expand(b), list(xs)) for b in basis]})
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cases = []
    for name, vars_, gens in DECOMPOSITIONS + UNCERTIFIED:
        comps, radical = decompose(vars_, gens)
        cases.append({"name": name, "vars": vars_, "input": expanded(vars_, gens), "components": comps,
                      "radical": radical, "certified": (name, vars_, gens) in DECOMPOSITIONS})
        print(name, len(comps), "components")
    parametric = []
    for name, vars_, params, gens, points in PARAMETRIC:
        parametric.append({"name": name, "vars": vars_, "params": params, "input": gens,
                           "specialisations": specialised_bases(vars_, params, gens, points)})
        print(name, len(points), "points")
    with open(os.path.join(here, "test_ideal_reference.json"), "w") as f:
        json.dump({"decompositions": cases, "parametric": parametric}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

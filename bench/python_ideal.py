"""Certified primary decomposition, radical and parametric Gröbner bases in one
run against Singular 4.3 (primdec.lib's `primdecGTZ` and `radical`, `std`
over a ring with parameters `(0,a,b)`), timed with rtimer in ms.

Run with the built module on the path and Singular on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_ideal.py

Rows: zero-dimensional ideals (katsura-4, katsura-5, random dense systems in
3 and 4 variables of degrees 2 and 3), principal ideals of degree 20, 40 and
60, and parametric bases of small systems (2-3 variables, 2 parameters) in
lex. Ours is the fastest of a few calls in this process (conversion of the
expressions included); Singular's is one call of the operation inside one
Singular process (library loading excluded). Ratio: ours over Singular's
time (goal: at most 3 for decompositions and radicals, at most 2 for
parametric bases).

Measured here (8-core x86-64 shared with other jobs, so every entry is
noisy; ms):

    row                                  ours  Singular   ratio
    primdec katsura-4                    11.8        34    0.35
    radical katsura-4                    11.9        22    0.54
    primdec katsura-5                    66.3       128    0.52
    radical katsura-5                    91.9     10744    0.01
    primdec dense 3 vars deg 2            1.0        12    0.09
    radical dense 3 vars deg 2            1.4         7    0.20
    primdec dense 3 vars deg 3           27.9        55    0.51
    radical dense 3 vars deg 3           57.3       437    0.13
    primdec dense 4 vars deg 2           24.5        35    0.70
    radical dense 4 vars deg 2           44.3       171    0.26
    primdec principal deg 20              0.5        31    0.02
    radical principal deg 20              0.3        21    0.01
    primdec principal deg 40              1.3        38    0.03
    radical principal deg 40              0.8        40    0.02
    primdec principal deg 60              0.8        28    0.03
    radical principal deg 60              0.6        24    0.02
    parametric linear 2 vars              0.1         3    0.03
    parametric conic 2 vars               0.1         2    0.03
    parametric cubic 3 vars               0.3         3    0.10
    parametric quadrics 3 vars           22.6         9    2.52

Every decomposition and radical meets the 3x goal; the parametric basis of
the three quadrics misses the 2x goal (15-23 ms against Singular's 7-9 ms
over several runs): the lex Buchberger over Q(a, b) spends its time in the
gcds of the rational-function coefficients, each of which sets up a FLINT
context of its own.
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import best, katsura, run_singular  # noqa: E402

import tessaryn as T  # noqa: E402


def dense(nvars, degree, seed):
    rng = random.Random(seed)
    v = [f"x{i}" for i in range(nvars)]
    monos = [()]
    for _ in range(degree):
        monos = sorted({tuple(sorted(m + (i,))) for m in monos for i in range(nvars)} | set(monos))
    eqs = []
    for _ in range(nvars):
        terms = [f"{rng.randint(-9, 9)}*" + "*".join(v[i] for i in m) if m else str(rng.randint(-9, 9))
                 for m in monos if rng.random() < 0.6 or len(m) == degree]
        eqs.append("+".join(terms).replace("+-", "-"))
    return v, eqs


def principal(degree):
    v = ["x", "y"]
    k = degree // 4
    return v, [f"(x^{k}-y^{k - 1}+2)^2*(x^{k - 1}+y^2-3)*(x*y-1)^{max(1, degree - 4 * k + 1)}"]


DECOMP_ROWS = [
    ("katsura-4", katsura(4)),
    ("katsura-5", katsura(5)),
    ("dense 3 vars deg 2", dense(3, 2, 1)),
    ("dense 3 vars deg 3", dense(3, 3, 2)),
    ("dense 4 vars deg 2", dense(4, 2, 3)),
    ("principal deg 20", principal(20)),
    ("principal deg 40", principal(40)),
    ("principal deg 60", principal(60)),
]

PARAM_ROWS = [
    ("linear 2 vars", ["x", "y"], ["a*x+b*y-1", "x-b*y+a"]),
    ("conic 2 vars", ["x", "y"], ["x^2+a*y^2-1", "x-b*y"]),
    ("cubic 3 vars", ["x", "y", "z"], ["x*y-a", "y*z-b", "x+y+z-1"]),
    ("quadrics 3 vars", ["x", "y", "z"], ["x^2+a*y-z", "y^2-b*z+x", "z^2+x*y-a*b"]),
]


def singular_ms(body):
    script = 'LIB "primdec.lib"; system("--ticks-per-sec",1000);\n' + body + "\nquit;\n"
    return [int(x) for x in run_singular(script, timeout=600).split()]


def to_expr(pool, text, env):
    return eval(text.replace("^", "**"), {}, env)  # fixed benchmark texts only


def main():
    rows = []
    for name, (vs, eqs) in DECOMP_ROWS:
        pool = T.ExprPool()
        env = {v: pool.symbol(v) for v in vs}
        xs = [env[v] for v in vs]
        polys = [to_expr(pool, e, env) for e in eqs]
        try:
            ours_pd = best(lambda: T.primary_decomposition(polys, xs), runs=3) * 1e3
        except T.TessarynError as e:
            ours_pd = f"refused {e.code}"
        ours_rad = best(lambda: T.radical(polys, xs), runs=3) * 1e3
        body = (f"ring r=0,({','.join(vs)}),lp; ideal i={','.join(eqs)};\n"
                "int t=rtimer; list L=primdecGTZ(i); print(rtimer-t);\n"
                "t=rtimer; ideal rd=radical(i); print(rtimer-t);")
        s_pd, s_rad = singular_ms(body)
        rows.append((f"primdec {name}", ours_pd, s_pd))
        rows.append((f"radical {name}", ours_rad, s_rad))
    for name, vs, eqs in PARAM_ROWS:
        pool = T.ExprPool()
        env = {v: pool.symbol(v) for v in vs + ["a", "b"]}
        xs = [env[v] for v in vs]
        ps = [env["a"], env["b"]]
        polys = [to_expr(pool, e, env) for e in eqs]
        ours = best(lambda: T.ParametricGroebnerBasis.compute(polys, xs, ps), runs=5) * 1e3
        body = (f"ring r=(0,a,b),({','.join(vs)}),lp; option(redSB); ideal i={','.join(eqs)};\n"
                "int t=rtimer; ideal g=std(i); print(rtimer-t);")
        (s,) = singular_ms(body)
        rows.append((f"parametric {name}", ours, s))
    print(f"{'row':34} {'ours':>10} {'Singular':>9} {'ratio':>7}")
    for name, ours, s in rows:
        if isinstance(ours, str):
            print(f"{name:34} {ours:>10} {s:9d}")
            continue
        ratio = ours / max(s, 1)
        print(f"{name:34} {ours:10.1f} {s:9d} {ratio:7.2f}")


if __name__ == "__main__":
    main()

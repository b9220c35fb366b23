"""Number-field construction and norms: tessaryn against PARI/GP 2.15, in one run.

Run with the built module and gp on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_nfield.py [--before DIR]

--before DIR adds a column timed the same way with the module in DIR (the
build/python folder of an earlier build).

Rows:
- "field d": NumberField(x^d - x - 1) and its polynomial_discriminant
  (irreducibility proof, discriminant and field set-up), d = 64, 128, 256,
  against PARI's polisirreducible(f) followed by poldisc(f).
- "reducible ...": the constructor's refusal (E-NUMF-003) of a reducible
  polynomial against PARI's polisirreducible(f) (answer 0).
- "norm d": N(x) for x = sum (1 + i mod 5) a^i in Q[x]/(x^d - x - 1), the
  element built once, against norm(Mod(x, f)) in PARI.

How it is timed, like for like: every system runs warm in one process of
its own (a Python child per module, one gp process for PARI); each row is
the best of 5 rounds of a loop of r calls, in processor time
(time.process_time; getabstime in gp), divided by r, r chosen so that a
round takes about 0.1 s. The answers (discriminants, verdicts, norms) of
every system are compared in the same run; the load average is printed
before and after.

Ratios are PARI time over ours: above 1 we are faster. Goals: >= 1 for
"field 256" and for "norm 32".
"""

import json
import os
import subprocess
import sys
from fractions import Fraction


def trinomial(n, a, b):
    return [b, a] + [0] * (n - 2) + [1]


def poly_mul(p, q):
    out = [0] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            out[i + j] += a * b
    return out


# (name, kind, coefficients, element coefficients or None, calls per round)
CASES = [
    ("field 64", "field", trinomial(64, -1, -1), None, 400),
    ("field 128", "field", trinomial(128, -1, -1), None, 100),
    ("field 256", "field", trinomial(256, -1, -1), None, 20),
    ("reducible 64*64", "field", poly_mul(trinomial(64, -1, -1), trinomial(64, 1, -1)), None, 20),
    ("reducible 1*255", "field", poly_mul([-3, 1], trinomial(255, -1, -1)), None, 5),
] + [
    (f"norm {d}", "norm", trinomial(d, -1, -1), [1 + i % 5 for i in range(d)], r)
    for d, r in ((16, 20000), (32, 8000), (64, 3000), (128, 200))
]

OURS = r"""
import json, sys, time
import tessaryn as T
cases = json.loads(sys.stdin.read())
def best(fn, r):
    fn()
    out = float("inf")
    for _ in range(5):
        t = time.process_time()
        for _ in range(r):
            fn()
        out = min(out, (time.process_time() - t) / r)
    return out
def construct(c):
    try:
        return str(T.NumberField(c).polynomial_discriminant)
    except T.NumberFieldError as e:
        return "reducible" if e.code == "E-NUMF-003" else e.code
res = []
for name, kind, coeffs, elem, r in cases:
    if kind == "field":
        res.append([best(lambda: construct(coeffs), r), construct(coeffs)])
    else:
        x = T.NumberField(coeffs).element(elem)
        n = x.norm()
        res.append([best(x.norm, r), f"{n.numerator}/{n.denominator}"])
print(json.dumps(res))
"""


def poly_gp(coeffs):
    return "+".join(f"({c})*x^{i}" for i, c in enumerate(coeffs) if c) or "0"


def pari(cases):
    lines = ["default(parisize, 400000000);",
             "b(g, r) = my(m = 10^9, t); g(); for(k = 1, 5, t = getabstime(); for(i = 1, r, g()); "
             "m = min(m, getabstime() - t)); round(m * 10^6 / r);"]
    for name, kind, coeffs, elem, r in cases:
        lines.append(f"f = {poly_gp(coeffs)};")
        if kind == "field":
            lines.append(f"if(polisirreducible(f), print(b(() -> [polisirreducible(f), poldisc(f)], {r}), \" \", "
                         f"poldisc(f)), print(b(() -> polisirreducible(f), {r}), \" reducible\"));")
        else:
            lines.append(f"a = Mod({poly_gp(elem)}, f); n = norm(a);")
            lines.append(f"print(b(() -> norm(a), {r}), \" \", numerator(n), \"/\", denominator(n));")
    lines.append("quit")
    out = subprocess.run(["gp", "-q", "-f"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True, timeout=3600).stdout
    rows = []
    for line in out.split("\n"):
        if line.strip():
            t, ans = line.split()
            rows.append([int(t) * 1e-9, ans])
    return rows


def ours(cases, pythonpath):
    env = {**os.environ, "PYTHONPATH": pythonpath}
    out = subprocess.run([sys.executable, "-c", OURS], input=json.dumps(cases), capture_output=True, text=True,
                         check=True, env=env, timeout=3600).stdout
    return json.loads(out)


def same(a, b):
    if a == "reducible" or b == "reducible":
        return a == b
    return Fraction(a) == Fraction(b)


def main():
    before_dir = None
    if "--before" in sys.argv:
        before_dir = sys.argv[sys.argv.index("--before") + 1]
    here = os.environ.get("PYTHONPATH", "build/python")
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    now = ours(CASES, here)
    then = ours(CASES, before_dir) if before_dir else None
    peer = pari(CASES)
    print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
    head = f"{'case':<18}" + (f"{'before ms':>11}" if then else "") + f"{'ours ms':>11}{'PARI ms':>11}"
    head += (f"{'PARI/before':>13}" if then else "") + f"{'PARI/ours':>11}  agree"
    print(head)
    for i, (name, *_rest) in enumerate(CASES):
        t_now, a_now = now[i]
        t_peer, a_peer = peer[i]
        agree = same(a_now, a_peer) and (then is None or same(then[i][1], a_peer))
        row = f"{name:<18}"
        if then:
            row += f"{1000 * then[i][0]:>11.4f}"
        row += f"{1000 * t_now:>11.4f}{1000 * t_peer:>11.4f}"
        if then:
            row += f"{t_peer / then[i][0]:>13.2f}"
        row += f"{t_peer / t_now:>11.2f}  {'yes' if agree else 'NO'}"
        print(row)


if __name__ == "__main__":
    main()

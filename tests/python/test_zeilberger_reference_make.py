"""Writes test_zeilberger_reference.json: for each summand, Maxima's
Zeilberger recurrence (share package zeilberger, `Zeilberger(F, k, n)`) and
SymPy's exact values of the definite sum over the given range. Run with the
PATH python3 (SymPy) and Maxima installed; the tests read the JSON only.

Summands are Python texts over the integer symbols n, k with binomial(a, b)
and I(m) (an integer); "lo"/"hi" are the range as texts in n. "recurrence"
holds Maxima's coefficients a_0(n)..a_J(n) as texts in n (Python syntax);
"sums" the values S(n) = sum_{k=lo}^{hi} F(n, k) for n = 0..13 as "p/q".
"""
import json
import re
import subprocess
from pathlib import Path

import sympy as sp

n, k = sp.symbols("n k", integer=True)
NS = {"n": n, "k": k, "binomial": sp.binomial, "I": sp.Integer}

CASES = [
    ("binomial(n, k)", "0", "n"),
    ("binomial(n, k)**2", "0", "n"),
    ("binomial(n, k)**3", "0", "n"),
    ("binomial(n, k)**2*binomial(n + k, k)**2", "0", "n"),
    ("I(-1)**k*binomial(2*n, n + k)**3", "-n", "n"),
    ("binomial(n, k)*binomial(n + k, k)", "0", "n"),
    ("binomial(n, k)/(k + 1)", "0", "n"),
    ("binomial(n, k)*I(2)**k", "0", "n"),
    ("binomial(n, k)", "0", "n - 1"),
]


def maxima_text(t):
    return t.replace("**", "^").replace("I(", "(")


def maxima_recurrence(term):
    script = f"load(zeilberger)$ display2d:false$ print(string(Zeilberger({maxima_text(term)}, k, n)))$"
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    lines = [l for l in out.splitlines() if l.startswith("[[")]
    body = lines[-1].strip()
    inner = body[2:-2]
    coeffs = inner[inner.rindex(",[") + 2:-1]
    parts, depth, cur = [], 0, ""
    for ch in coeffs:
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
            continue
        depth += ch in "(["
        depth -= ch in ")]"
        cur += ch
    parts.append(cur)
    return [str(sp.expand(sp.sympify(p.replace("^", "**"), locals={"n": n}))) for p in parts]


def main():
    out = []
    for term, lo, hi in CASES:
        F = eval(term, dict(NS))
        sums = []
        for nv in range(14):
            a, b = int(sp.sympify(eval(lo, dict(NS))).subs(n, nv)), int(sp.sympify(eval(hi, dict(NS))).subs(n, nv))
            sums.append(str(sp.nsimplify(sum(F.subs({n: nv, k: kv}) for kv in range(a, b + 1)))))
        out.append({"term": term, "lo": lo, "hi": hi, "recurrence": maxima_recurrence(term), "sums": sums})
    Path(__file__).with_name("test_zeilberger_reference.json").write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes test_integrate_torsion_reference.json from PARI/GP (gp -q): the
group orders #J(F_p) (hyperellcharpoly at 1) of the curves used by
test_integrate_torsion.py, at the odd primes of good reduction below 100.

Run: /usr/bin/python3 tests/python/test_integrate_torsion_reference_make.py
"""
import json
import subprocess
from pathlib import Path

CURVES = {
    "x**5 - x**2 + 1": "x^5 - x^2 + 1",
    "x**5 + x**3 - 1": "x^5 + x^3 - 1",
    "x**5 + x**2 - 3*x + 2": "x^5 + x^2 - 3*x + 2",
    "x**5 + 1": "x^5 + 1",
}
PRIMES = [p for p in range(3, 100) if all(p % d for d in range(2, p))]


def main():
    out = {}
    for key, text in CURVES.items():
        lines = []
        for p in PRIMES:
            lines.append('F=%s;p=%d;if(poldisc(F)%%p!=0&&pollead(F)%%p!=0,print(p," ",subst(hyperellcharpoly(Mod(1,p)*F),x,1)))'
                         % (text, p))
        res = subprocess.run(["gp", "-q", "-f"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                             check=True).stdout.split("\n")
        out[key] = {l.split()[0]: int(l.split()[1]) for l in res if l.strip()}
    path = Path(__file__).with_name("test_integrate_torsion_reference.json")
    path.write_text(json.dumps(out, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    main()

"""Writes fpgroup_reference.json: orders and subgroup indices of finite
presentations (GAP 4.12 Size and Index), abelian invariants of structured and
random relator sets (GAP AbelianInvariants) and the abelian invariants of
finite-index subgroups (GAP AbelianInvariants of the subgroup).

GAP lists abelian invariants as prime powers and zeros; they are regrouped
here into the invariant factors d1 | d2 | ... (the largest power of every
prime goes into the last factor, the next largest into the one before, ...)
and a free rank.

Run with GAP on the PATH (no tessaryn needed):

    /usr/bin/python3 tests/python/fpgroup_reference_make.py
"""

import json
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fpgroup_reference.json")


def gap_run(program):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write(program + "\nQUIT;\n")
        path = f.name
    try:
        run = subprocess.run(["gap", "-q", "-b", "-o", "4g", path], capture_output=True, text=True, check=True)
    finally:
        os.unlink(path)
    return run.stdout


def factor_prime_power(q):
    p = 2
    while p * p <= q:
        if q % p == 0:
            return p
        p += 1
    return q


def regroup(gap_invariants):
    free = sum(1 for x in gap_invariants if x == 0)
    by_prime = {}
    for x in gap_invariants:
        if x > 1:
            by_prime.setdefault(factor_prime_power(x), []).append(x)
    length = max((len(v) for v in by_prime.values()), default=0)
    factors = [1] * length
    for powers in by_prime.values():
        powers.sort()
        for i, q in enumerate(reversed(powers)):
            factors[length - 1 - i] *= q
    return {"free_rank": free, "torsion": factors}


def gap_group(gens, rels):
    names = ",".join(f'"{g}"' for g in gens)
    assign = "".join(f"{g}:=F.{i + 1};" for i, g in enumerate(gens))
    return f"F:=FreeGroup({names});{assign}G:=F/[{','.join(rels) if rels else ''}];"


def s8_coxeter():
    gens = [f"s{i}" for i in range(1, 8)]
    rels = [f"s{i}^2" for i in range(1, 8)]
    rels += [f"(s{i}*s{i + 1})^3" for i in range(1, 7)]
    rels += [f"(s{i}*s{j})^2" for i in range(1, 8) for j in range(i + 2, 8)]
    return gens, rels


def fibonacci(n):
    gens = [chr(ord("a") + i) for i in range(n)]
    rels = [f"{gens[i]}*{gens[(i + 1) % n]}*{gens[(i + 2) % n]}^-1" for i in range(n)]
    return gens, rels


FINITE = [
    ("S3", ["a", "b"], ["a^2", "b^2", "(a*b)^3"], [["a"], ["a*b"]]),
    ("S4", ["a", "b"], ["a^2", "b^3", "(a*b)^4"], [["a"], ["b"], ["a", "b^-1*a*b"]]),
    ("Q8", ["a", "b"], ["a^4", "a^2*b^-2", "b^-1*a*b*a"], [["a"], ["a^2"]]),
    ("A5", ["a", "b"], ["a^2", "b^3", "(a*b)^5"], [["a"], ["b"], ["a*b"], ["a", "b*a*b^-1"]]),
    ("PSL27", ["a", "b"], ["a^2", "b^3", "(a*b)^7", "(a^-1*b^-1*a*b)^4"], [["a"], ["b"], ["a", "b*a*b*a*b^-1"]]),
    ("C3", ["a"], ["a^3"], [[]]),
    ("D8", ["r", "s"], ["r^4", "s^2", "s*r*s*r"], [["s"], ["r^2"]]),
    ("S8", *s8_coxeter(), [["s1"], ["s1", "s2", "s3", "s4", "s5", "s6"]]),
    ("F27", *fibonacci(7), [["a"]]),
]

STRUCTURED = [
    (["a", "b"], ["a^2", "b^3", "(a*b)^5"]),
    (["a"], ["a^6"]),
    (["a", "b"], ["a^4", "b^6"]),
    (["a", "b"], []),
    (["a", "b"], ["a*b*a^-1*b^-1"]),
    (["a", "b"], ["a^2"]),
    (["a", "b", "c"], ["a^12*b^18", "b^30*c^4", "a^2*c^-8"]),
    (["a", "b", "c", "d"], ["a^2*b^4*c^6*d^8", "a^-6*c^9", "b^10*d^-15"]),
]


def random_relators(rng):
    rank = rng.randint(1, 4)
    gens = ["a", "b", "c", "d"][:rank]
    rels = []
    for _ in range(rng.randint(1, 5)):
        parts = []
        for _ in range(rng.randint(1, 6)):
            g = rng.choice(gens)
            e = rng.choice([-9, -6, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 8, 12])
            parts.append(f"{g}^{e}")
        rels.append("*".join(parts))
    return gens, rels


def main():
    rng = random.Random(20261216)
    out = {"finite": [], "abelian": [], "subgroups": []}
    prog = []
    for name, gens, rels, subs in FINITE:
        prog.append(gap_group(gens, rels) + 'Print(Size(G),"\\n");')
        for sub in subs:
            words = ",".join(f"G.{gens.index(w) + 1}" if w in gens else
                             f"MappedWord({w},GeneratorsOfGroup(F),GeneratorsOfGroup(G))" for w in sub)
            prog.append(f'H:=Subgroup(G,[{words}]);Print(Index(G,H),"\\n");'
                        f'Print(AbelianInvariants(H),"\\n");')
    lines = gap_run("\n".join(prog)).replace("\\\n", "").split("\n")
    it = iter(l for l in lines if l.strip() and not l.startswith("#I"))
    for name, gens, rels, subs in FINITE:
        order = int(next(it))
        entry = {"name": name, "generators": gens, "relators": rels, "order": order, "subgroups": []}
        for sub in subs:
            index = int(next(it))
            ab = regroup(json.loads(next(it).replace(" ", "")))
            entry["subgroups"].append({"words": sub, "index": index, "abelian": ab})
        out["finite"].append(entry)
    cases = STRUCTURED + [random_relators(rng) for _ in range(40)]
    prog = [gap_group(g, r) + 'Print(AbelianInvariants(G),"\\n");' for g, r in cases]
    lines = [l for l in gap_run("\n".join(prog)).replace("\\\n", "").split("\n")
             if l.strip() and not l.startswith("#I")]
    for (g, r), line in zip(cases, lines, strict=True):
        out["abelian"].append({"generators": g, "relators": r, **regroup(json.loads(line.replace(" ", "")))})
    with open(OUT, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

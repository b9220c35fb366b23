"""Writes test_permutation_group_large_reference.json: orders and membership
answers computed by GAP (Size and \\in) for permutation groups of degree 50
to 252 whose stabilizer chains complete early or late by the orders their
orbits allow.

Run with GAP on the PATH (not needed by the tests):

    python3 tests/python/test_permutation_group_large_reference_make.py

The groups: symmetric and alternating groups from their named and from
random generators; direct products of giants with independent or linked
signs; a diagonal symmetric group on two copies; cyclic factors, free or tied
to a symmetric one; wreath products in their imprimitive actions; PGL(2,251)
on the projective line. Each group has `members` (words in its generators,
words in the generators of an overgroup in which it has small index where
there is one, random permutations of its degree) and GAP's verdict for each
in `is_member`.
"""

import json
import os
import random

from test_permutation_group_reference_make import compose, gap_generators, gap_perm, gap_run

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "test_permutation_group_large_reference.json")


def cycles(n, *cs):
    p = list(range(n))
    for c in cs:
        for i, a in enumerate(c):
            p[a] = c[(i + 1) % len(c)]
    return p


def on(p, at, n):
    """p moved onto the points at, at+1, ... of n points."""
    q = list(range(n))
    for i, v in enumerate(p):
        q[i + at] = v + at
    return q


def sym(m):
    return [cycles(m, [0, 1]), cycles(m, list(range(m)))]


def alt(m):
    return [cycles(m, [0, 1, 2]), cycles(m, list(range(m)) if m % 2 else list(range(1, m)))]


def word(gens, rng, length):
    w = list(range(len(gens[0])))
    for _ in range(length):
        w = compose(w, rng.choice(gens))
    return w


def groups(rng):
    out = []

    def add(name, gens, over=None):
        out.append({"name": name, "degree": len(gens[0]), "generators": gens, "over": over})

    add("S_150", sym(150))
    add("A_151", alt(151))
    add("A_150", alt(150))
    add("random S_120", [rng.sample(range(120), 120) for _ in range(2)])
    # Two random even permutations: the alternating group in practice.
    evens = []
    while len(evens) < 2:
        p = rng.sample(range(121), 121)
        seen, even = set(), True
        for a in range(121):
            length = 0
            while a not in seen:
                seen.add(a)
                a = p[a]
                length += 1
            even ^= length > 0 and length % 2 == 0
        if even:
            evens.append(p)
    add("random A_121", evens)
    n = 112
    s60, a50, s2 = [on(g, 0, n) for g in sym(60)], [on(g, 60, n) for g in alt(50)], [on([1, 0], 110, n)]
    add("S_60 x A_50 x S_2", s60 + a50 + s2)
    # The even part of S_40 x S_41: transpositions only in pairs.
    n = 81
    t40, c40 = (on(g, 0, n) for g in sym(40))
    t41, c41 = (on(g, 40, n) for g in sym(41))
    add("(S_40 x S_41) even", [compose(t40, t41), compose(c40, t41), c41, on(cycles(41, [0, 1, 2]), 40, n)],
        over=[t40, c40, t41, c41])
    n = 80
    d = [g + [v + 40 for v in g] for g in sym(40)]
    add("diagonal S_40", d, over=[on(g, 0, n) for g in sym(40)] + [on(g, 40, n) for g in sym(40)])
    n = 81
    c31 = on(cycles(31, list(range(31))), 0, n)
    t50, c50 = (on(g, 31, n) for g in sym(50))
    add("C_31 x S_50", [c31, t50, c50], over=[on(g, 0, n) for g in sym(31)] + [t50, c50])
    # A 32-cycle tied to the sign of S_50: (c^a, s) with a = sign(s) mod 2,
    # from c·(0 1) and the 49-cycle (1 … 49).
    n = 82
    c32 = on(cycles(32, list(range(32))), 0, n)
    t50, c49 = on(cycles(50, [0, 1]), 32, n), on(cycles(50, list(range(1, 50))), 32, n)
    add("C_32 tied to S_50", [compose(c32, t50), c49], over=[c32, t50, c49])
    for name, expr in (("S_6 wr S_12", "WreathProduct(SymmetricGroup(6), SymmetricGroup(12))"),
                       ("S_12 wr S_6", "WreathProduct(SymmetricGroup(12), SymmetricGroup(6))"),
                       ("S_2 wr S_30", "WreathProduct(SymmetricGroup(2), SymmetricGroup(30))"),
                       ("A_5 wr C_10", "WreathProduct(AlternatingGroup(5), CyclicGroup(IsPermGroup, 10))"),
                       ("PGL(2,251)", "PGL(2,251)")):
        degree, gens = gap_generators(expr)
        add(name, gens)
    return out


def main():
    rng = random.Random(20270105)
    out = groups(rng)
    for g in out:
        n = g["degree"]
        members = [word(g["generators"], rng, rng.randrange(5, 40)) for _ in range(4)]
        if g["over"] is not None:
            members += [word(g["over"], rng, rng.randrange(5, 40)) for _ in range(4)]
        members += [rng.sample(range(n), n) for _ in range(2)]
        g["members"] = members
        del g["over"]
        gens = ",".join(gap_perm(x) for x in g["generators"])
        tests = ",".join(gap_perm(x) for x in members)
        lines = [l for l in gap_run(
            f"G := Group([{gens}]);; Print(Size(G), \"\\n\");\n"
            f"Print(\"[\", JoinStringsWithSeparator(List([{tests}], x -> String(x in G)), \",\"), \"]\\n\");"
        ).replace("\\\n", "").splitlines() if l.strip()]
        g["order"] = lines[0].strip()
        g["is_member"] = [v == "true" for v in lines[1].strip("[]").split(",")]
        print(g["name"], g["degree"], len(g["order"]), g["is_member"], flush=True)
    with open(OUT, "w") as f:
        json.dump({"source": "GAP 4.12 Size and \\in", "groups": out}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

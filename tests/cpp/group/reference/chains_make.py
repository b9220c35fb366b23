"""Writes structured_chains.txt: stabilizer chains of the deterministic
Schreier–Sims algorithm, computed by a straightforward implementation of it
in Python (every Schreier generator formed and sifted in full on every
completion of a level, no shortcuts), for the C++ test that compares the
library's chains with them. With --check it recomputes the cases of
chains.txt (random groups of small degree) and of structured_chains.txt and
reports any difference.

    python3 tests/cpp/group/reference/chains_make.py [--check]

Line format: degree; the generators' images, each entry followed by a space
and each generator by a comma; then per level "L<base>:", its strong
generators in cycle notation each followed by a comma, the basic orbit in
discovery order (each point followed by a space) and "|".

The structured groups have levels whose orders reach the bound given by
their orbits at once, late or never: symmetric and alternating groups,
direct products of them with independent or linked signs, diagonal and
cyclic components, wreath products.
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "structured_chains.txt")

sys.setrecursionlimit(100000)


def compose(p, q):
    """p first, then q."""
    return tuple(q[i] for i in p)


def inverse(p):
    r = [0] * len(p)
    for i, v in enumerate(p):
        r[v] = i
    return tuple(r)


def is_identity(p):
    return all(v == i for i, v in enumerate(p))


def least_moved(p):
    return next(i for i, v in enumerate(p) if v != i)


class Level:
    def __init__(self, base):
        self.base = base
        self.gens = []
        self.orbit = [base]
        self.trans = {}


def compute_orbit(level, n):
    level.orbit = [level.base]
    level.trans = {level.base: tuple(range(n))}
    k = 0
    while k < len(level.orbit):
        f = level.orbit[k]
        for g in level.gens:
            v = g[f]
            if v not in level.trans:
                level.trans[v] = compose(level.trans[f], g)
                level.orbit.append(v)
        k += 1


def schreier_sims(n, generators):
    levels = []
    moving = [tuple(g) for g in generators if not is_identity(g)]
    for g in moving:
        if all(g[l.base] == l.base for l in levels):
            levels.append(Level(least_moved(g)))
    for g in moving:
        for l in levels:
            l.gens.append(g)
            if g[l.base] != l.base:
                break
    for l in levels:
        compute_orbit(l, n)

    def extend(r):
        lr = levels[r]
        compute_orbit(lr, n)
        gens = list(lr.gens)
        for beta in list(lr.orbit):
            for s in gens:
                h = compose(compose(lr.trans[beta], s), inverse(lr.trans[s[beta]]))
                if is_identity(h):
                    continue
                p = r + 1
                while p < len(levels):
                    lp = levels[p]
                    u = lp.trans.get(h[lp.base])
                    if u is None:
                        break
                    h = compose(h, inverse(u))
                    p += 1
                if is_identity(h):
                    continue
                if p == len(levels):
                    levels.append(Level(least_moved(h)))
                    compute_orbit(levels[p], n)
                for q in range(r + 1, p + 1):
                    levels[q].gens.append(h)
                for q in range(p, r, -1):
                    extend(q)

    for i in range(len(levels) - 1, -1, -1):
        extend(i)
    return levels


def fmt_cycles(p):
    seen = [False] * len(p)
    out = ""
    for a in range(len(p)):
        if seen[a] or p[a] == a:
            seen[a] = True
            continue
        cycle = []
        x = a
        while not seen[x]:
            seen[x] = True
            cycle.append(x)
            x = p[x]
        out += "(" + " ".join(map(str, cycle)) + ")"
    return out or "()"


def line(n, gens):
    levels = schreier_sims(n, gens)
    text = f"{n};" + "".join(" ".join(map(str, g)) + " ," for g in gens) + ";"
    for l in levels:
        text += f"L{l.base}:" + "".join(fmt_cycles(g) + "," for g in l.gens)
        text += "".join(f"{p} " for p in l.orbit) + "|"
    return text


def cycles(n, *cs):
    p = list(range(n))
    for c in cs:
        for i, a in enumerate(c):
            p[a] = c[(i + 1) % len(c)]
    return p


def shifted(p, by, n):
    """p on the points by, by+1, ... of a set of n points."""
    q = list(range(n))
    for i, v in enumerate(p):
        q[i + by] = v + by
    return q


def product_of(p, q):
    return list(compose(p, q))


def structured():
    out = []
    for n in range(5, 13):
        out.append((n, [cycles(n, [0, 1]), cycles(n, list(range(n)))]))
    for n in range(5, 12):
        out.append((n, [cycles(n, [0, 1, 2]), cycles(n, list(range(n)) if n % 2 else list(range(1, n)))]))
    # S5 x S6 (independent signs) and its even part (linked signs).
    t5, c5 = cycles(5, [0, 1]), cycles(5, list(range(5)))
    t6, c6 = cycles(6, [0, 1]), cycles(6, list(range(6)))
    a = [shifted(t5, 0, 11), shifted(c5, 0, 11), shifted(t6, 5, 11), shifted(c6, 5, 11)]
    out.append((11, a))
    out.append((11, [product_of(a[0], a[2]), a[1], shifted(cycles(6, [0, 1, 2]), 5, 11), product_of(a[0], a[3])]))
    # The diagonal S5 on two copies, and S5 x S5 with one sign for both.
    d = lambda p: p + [v + 5 for v in p]
    out.append((10, [d(t5), d(c5)]))
    out.append((10, [d(t5), shifted(c5, 0, 10), shifted(c5, 5, 10), shifted(cycles(5, [0, 1, 2]), 5, 10)]))
    # C7 x S5, and S5 with a 7-cycle tied to its transposition.
    c7 = cycles(7, list(range(7)))
    out.append((12, [shifted(c7, 0, 12), shifted(t5, 7, 12), shifted(c5, 7, 12)]))
    out.append((12, [product_of(shifted(c7, 0, 12), shifted(t5, 7, 12)), shifted(c5, 7, 12)]))
    # A point orbit that looks complete at level 0 while another orbit is
    # only reached through Schreier generators.
    out.append((7, [cycles(7, [0, 1], [4, 5]), cycles(7, [0, 1, 2, 3], [4, 5, 6])]))
    out.append((9, [cycles(9, [0, 1], [4, 5]), cycles(9, [0, 1, 2, 3], [4, 5, 6, 7, 8])]))
    out.append((10, [cycles(10, [0, 1, 2, 3, 4], [5, 6]), cycles(10, [0, 1], [7, 8, 9])]))
    # Wreath products in their imprimitive actions.
    out.append((9, [cycles(9, [0, 1]), cycles(9, [0, 1, 2]), cycles(9, [0, 3, 6], [1, 4, 7], [2, 5, 8]),
                    cycles(9, [0, 3], [1, 4], [2, 5])]))
    out.append((10, [cycles(10, [0, 1]), cycles(10, [0, 2, 4, 6, 8], [1, 3, 5, 7, 9]), cycles(10, [0, 2], [1, 3])]))
    out.append((12, [cycles(12, [0, 1, 2]), cycles(12, [0, 1]),
                     cycles(12, [0, 4, 8], [1, 5, 9], [2, 6, 10], [3, 7, 11])]))
    # Larger ones: S_n and A_n up to degree 24, giants from random
    # generators, and the products above on more points.
    for n in (16, 20, 24):
        out.append((n, [cycles(n, [0, 1]), cycles(n, list(range(n)))]))
        out.append((n - 1, [cycles(n - 1, [0, 1, 2]), cycles(n - 1, list(range(n - 1)))]))
    rng = random.Random(20270105)
    for n in (18, 24, 30):
        out.append((n, [rng.sample(range(n), n) for _ in range(2)]))
    t10, c10 = cycles(10, [0, 1]), cycles(10, list(range(10)))
    t11, c11 = cycles(11, [0, 1]), cycles(11, list(range(11)))
    out.append((21, [product_of(shifted(t10, 0, 21), shifted(t11, 10, 21)),
                     product_of(shifted(c10, 0, 21), shifted(t11, 10, 21)), shifted(c11, 10, 21),
                     shifted(cycles(11, [0, 1, 2]), 10, 21)]))
    out.append((20, [t10 + [v + 10 for v in t10], c10 + [v + 10 for v in c10]]))
    c11 = cycles(11, list(range(11)))
    out.append((21, [shifted(c11, 0, 21), shifted(t10, 11, 21), shifted(c10, 11, 21)]))
    out.append((20, [cycles(20, [0, 1]), cycles(20, [0, 1, 2, 3]),
                     cycles(20, *[[b, b + 4, b + 8, b + 12, b + 16] for b in range(4)]),
                     cycles(20, *[[b, b + 4] for b in range(4)])]))
    out.append((20, [cycles(20, [0, 1]), cycles(20, *[[b + 2 * i for i in range(10)] for b in range(2)]),
                     cycles(20, [0, 2], [1, 3])]))
    # Identities and repeats among the generators.
    out.append((8, [list(range(8)), cycles(8, [0, 1]), cycles(8, [0, 1]), list(range(8)), cycles(8, list(range(8)))]))
    return out


def check(path):
    """Recomputes every case of an existing file; the number that differ."""
    bad = 0
    with open(path) as f:
        for text in f:
            text = text.rstrip("\n")
            if not text or text.startswith("#"):
                continue
            n, gens_text, _ = text.split(";")
            gens = [[int(v) for v in g.split()] for g in gens_text.split(",") if g.strip()]
            if line(int(n), gens) != text:
                bad += 1
                print("differs:", text[:80])
    return bad


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        bad = sum(check(os.path.join(HERE, name)) for name in ("chains.txt", "structured_chains.txt"))
        print("differences:", bad)
        sys.exit(1 if bad else 0)
    with open(OUT, "w") as f:
        f.write(HEADER)
        for n, gens in structured():
            f.write(line(n, gens) + "\n")


HEADER = """# Stabilizer chains of the deterministic Schreier–Sims algorithm for
# structured groups, computed by a straightforward implementation of it
# (every Schreier generator sifted in full on every completion of a level),
# in the format of chains.txt. Written by chains_make.py.
"""

if __name__ == "__main__":
    main()

"""Writes test_permutation_group_reference.json: group orders and membership
answers computed by GAP (Size and \\in) for structured permutation groups.

Run with GAP on the PATH (apt-get install gap; not needed by the tests):

    python3 tests/python/test_permutation_group_reference_make.py

Every group is written by 0-based image lists of its generators. The
families: Mathieu groups M11, M12, M22, M23, M24 (GAP's MathieuGroup),
PGL(2,q) on the q+1 points of the projective line (GAP's PGL), wreath
products in their imprimitive actions, Sylow subgroups of symmetric groups,
the affine groups AGL(1,p) built here, and random 2-generator subgroups of
PGL(2,199) (degree 200) and of S_40. For each group, `members` holds
products of the generators and random permutations of its degree, and
`is_member` GAP's verdict for each.
"""

import json
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "test_permutation_group_reference.json")

GAP_GROUPS = {
    "M11": "MathieuGroup(11)",
    "M12": "MathieuGroup(12)",
    "M22": "MathieuGroup(22)",
    "M23": "MathieuGroup(23)",
    "M24": "MathieuGroup(24)",
    "PGL(2,7)": "PGL(2,7)",
    "PGL(2,11)": "PGL(2,11)",
    "PGL(2,25)": "PGL(2,25)",
    "PGL(2,101)": "PGL(2,101)",
    "S4 wr S3": "WreathProduct(SymmetricGroup(4), SymmetricGroup(3))",
    "C5 wr S4": "WreathProduct(CyclicGroup(IsPermGroup, 5), SymmetricGroup(4))",
    "S3 wr C7": "WreathProduct(SymmetricGroup(3), CyclicGroup(IsPermGroup, 7))",
    "Syl2(S16)": "SylowSubgroup(SymmetricGroup(16), 2)",
    "Syl3(S12)": "SylowSubgroup(SymmetricGroup(12), 3)",
    "Syl5(S25)": "SylowSubgroup(SymmetricGroup(25), 5)",
}


def gap_run(program):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write("SizeScreen([4096, 24]);;\n" + program + "\nQUIT;\n")
        path = f.name
    try:
        out = subprocess.run(["gap", "-q", "-b", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    return out


def gap_perm(images):
    return "PermList([" + ",".join(str(i + 1) for i in images) + "])"


def gap_generators(expr):
    """0-based image lists of the generators of a GAP group on [1..n]."""
    out = gap_run(
        f"G := {expr};; n := LargestMovedPoint(G);;\n"
        "Print(n, \"\\n\");\n"
        "for g in GeneratorsOfGroup(G) do Print(\"[\", JoinStringsWithSeparator(List(ListPerm(g, n) - 1, String), \",\"), \"]\\n\"); od;"
    )
    lines = [l for l in out.replace("\\\n", "").splitlines() if l.strip()]
    degree = int(lines[0])
    gens = [json.loads(l.replace(" ", "")) for l in lines[1:]]
    return degree, gens


def compose(p, q):
    return [q[i] for i in p]


def main():
    rng = random.Random(20261216)
    groups = []
    for name, expr in GAP_GROUPS.items():
        degree, gens = gap_generators(expr)
        groups.append({"name": name, "degree": degree, "generators": gens})
    for p in (29, 101):
        gens = [[(x + 1) % p for x in range(p)], [(x * 2) % p for x in range(p)]]
        groups.append({"name": f"AGL(1,{p})", "degree": p, "generators": gens})
    _, pgl = gap_generators("PGL(2,199)")
    for t in range(2):
        # Random words in the generators of PGL(2,199): random 2-generator
        # subgroups of degree 200.
        gens = []
        for _ in range(2):
            w = list(range(200))
            for _ in range(rng.randrange(5, 15)):
                w = compose(w, rng.choice(pgl))
            gens.append(w)
        groups.append({"name": f"random in PGL(2,199) #{t}", "degree": 200, "generators": gens})
    for t in range(2):
        gens = [rng.sample(range(40), 40) for _ in range(2)]
        groups.append({"name": f"random S40 #{t}", "degree": 40, "generators": gens})

    for g in groups:
        n = g["degree"]
        members = []
        for _ in range(6):
            w = list(range(n))
            for _ in range(rng.randrange(1, 12)):
                w = compose(w, rng.choice(g["generators"]))
            members.append(w)
        for _ in range(4):
            members.append(rng.sample(range(n), n))
        g["members"] = members
        gens = ",".join(gap_perm(x) for x in g["generators"])
        tests = ",".join(gap_perm(x) for x in members)
        out = gap_run(
            f"G := Group([{gens}]);; Print(Size(G), \"\\n\");\n"
            f"Print(\"[\", JoinStringsWithSeparator(List([{tests}], x -> String(x in G)), \",\"), \"]\\n\");"
        )
        lines = [l for l in out.replace("\\\n", "").splitlines() if l.strip()]
        g["order"] = lines[0].strip()
        g["is_member"] = [v == "true" for v in lines[1].strip("[]").split(",")]
    with open(OUT, "w") as f:
        json.dump({"source": "GAP 4.12 Size and \\in", "groups": groups}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

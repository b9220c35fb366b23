"""Writes matgroup_reference.json: orders, memberships, centres,
derived subgroups, perfectness and permutation actions of matrix groups over
GF(q), computed by GAP 4.12 (Size, \\in, Centre, DerivedSubgroup,
IsPerfectGroup, Action).

Run with GAP on the PATH and the built module (the classical groups are
taken with the generators tessaryn's constructors give them, and GAP
computes on Group(those generators); GAP's own GL, SL and Sp give the named
orders as a second reference):

    PYTHONPATH=build/python /usr/bin/python3 tests/python/matgroup_reference_make.py

A matrix is written as rows of entry numbers: entry t has the base-p digits
of t as its coefficients in the power basis 1, a, a^2, ... of the field's
default (Conway) modulus, which is the basis of GAP's Z(q); the script checks
that the two moduli agree.
"""

import json
import os
import random
import subprocess
import tempfile

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "matgroup_reference.json")


def gap_run(program):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write("SizeScreen([100000, 24]);;\n" + program + "\nQUIT;\n")
        path = f.name
    try:
        run = subprocess.run(["gap", "-q", "-b", path], capture_output=True, text=True, check=True)
        if "Error" in run.stdout or "Error" in run.stderr:
            raise RuntimeError(run.stdout[-3000:] + run.stderr[-3000:])
        out = run.stdout
    finally:
        os.unlink(path)
    return out


def codes(M, p):
    """A GfMatrix as rows of entry numbers."""
    rows = M.to_list()
    out = []
    for row in rows:
        r = []
        for e in row:
            if isinstance(e, int):
                r.append(e)
            else:
                r.append(sum(c * p ** i for i, c in enumerate(e)))
        out.append(r)
    return out


def from_codes(F, rows):
    p, k = F.characteristic, F.degree
    if k == 1:
        return T.GfMatrix(F, rows)
    return T.GfMatrix(F, [[[(t // p ** i) % p for i in range(k)] for t in row] for row in rows])


def random_invertible(F, d, rng):
    q = F.order
    while True:
        M = from_codes(F, [[rng.randrange(q) for _ in range(d)] for _ in range(d)])
        if M.rank() == d:
            return M


def random_word(F, gens, d, rng, length):
    M = T.GfMatrix.identity(F, d)
    for _ in range(length):
        M = M @ rng.choice(gens)
    return M


def monomial(F, d, rng):
    q = F.order
    perm = rng.sample(range(d), d)
    rows = [[0] * d for _ in range(d)]
    for i in range(d):
        rows[i][perm[i]] = rng.randrange(1, q)
    return from_codes(F, rows)


def block_diag(F, A, B):
    a, b = A.to_list(), B.to_list()
    n, m = len(a), len(b)
    zero = 0 if F.degree == 1 else [0] * F.degree
    rows = [list(r) + [zero] * m for r in a] + [[zero] * n + list(r) for r in b]
    return T.GfMatrix(F, rows)


def nonzero_vectors(q, d):
    return [[(t // q ** j) % q for j in range(d)] for t in range(1, q ** d)]


GAP_HELPERS = r"""
El := function(F, t) local p, x, i; p := Characteristic(F); x := Zero(F); i := 0;
  while t > 0 do x := x + (t mod p) * Z(Size(F))^i; t := Int(t / p); i := i + 1; od; return x; end;;
Mat := function(F, rows) return List(rows, r -> List(r, t -> El(F, t))); end;;
Cf := function(F, x) local p, B, c;
  p := Characteristic(F);
  if x = Zero(F) then return 0; fi;
  B := Basis(F, List([0 .. DegreeOverPrimeField(F) - 1], i -> Z(Size(F))^i));
  c := List(Coefficients(B, x), IntFFE);
  return Sum([1 .. Length(c)], i -> c[i] * p^(i - 1)); end;;
Codes := function(F, M) return List(M, r -> List(r, x -> Cf(F, x))); end;;
Bool := function(b) if b then return "true"; else return "false"; fi; end;;
"""


def main():
    rng = random.Random(66)
    groups = []

    def field(p, k):
        F = T.FiniteField(p, k)
        return F

    named = [
        ("GL", 2, 3), ("SL", 2, 3), ("SL", 2, 5), ("GL", 3, 2), ("GL", 2, 4), ("SL", 2, 9), ("GL", 2, 9),
        ("SL", 3, 3), ("GL", 2, 5), ("SL", 4, 2), ("SL", 2, 25), ("GL", 2, 19), ("Sp", 1, 4), ("Sp", 2, 2),
        ("Sp", 2, 3), ("Sp", 2, 4), ("Sp", 3, 2), ("Sp", 1, 9), ("SL", 2, 4), ("SL", 3, 4), ("Sp", 1, 5), ("Sp", 2, 5), ("Singer", 4, 2), ("Singer", 3, 3),
        ("Singer", 1, 4), ("Singer", 2, 5), ("Singer", 1, 9),
    ]
    for fam, n, q in named:
        p = next(r for r in range(2, q + 1) if q % r == 0)
        k = 1
        while p ** k < q:
            k += 1
        F = field(p, k)
        make = {"GL": T.MatGroup.general_linear, "SL": T.MatGroup.special_linear, "Sp": T.MatGroup.symplectic,
                "Singer": T.MatGroup.singer_cycle}[fam]
        G = make(F, n)
        gap_named = {"GL": f"GL({n},{q})", "SL": f"SL({n},{q})", "Sp": f"Sp({2 * n},{q})", "Singer": None}[fam]
        groups.append({"name": f"{fam}({n},{q})", "family": fam, "n": n, "p": p, "k": k, "degree": G.degree,
                       "generators": [codes(g, p) for g in G.generators()], "gap_named": gap_named})

    def given(name, p, k, d, gens):
        groups.append({"name": name, "family": None, "p": p, "k": k, "degree": d,
                       "generators": [codes(g, p) for g in gens], "gap_named": None})

    F7 = field(7, 1)
    given("monomial 2-gen over GF(7), d=5", 7, 1, 5, [monomial(F7, 5, rng) for _ in range(2)])
    F4 = field(2, 2)
    given("random 2-gen in GL(3,4)", 2, 2, 3, [random_invertible(F4, 3, rng) for _ in range(2)])
    F5 = field(5, 1)
    uni = []
    for _ in range(3):
        rows = [[(1 if i == j else (rng.randrange(5) if j > i else 0)) for j in range(4)] for i in range(4)]
        uni.append(T.GfMatrix(F5, rows))
    given("unitriangular 3-gen over GF(5), d=4", 5, 1, 4, uni)
    gl27 = T.MatGroup.general_linear(F7, 2).generators()
    I2 = T.GfMatrix.identity(F7, 2)
    blocks = [block_diag(F7, g, I2) for g in gl27] + [block_diag(F7, I2, g) for g in gl27]
    given("GL(2,7) x GL(2,7) block diagonal", 7, 1, 4, blocks)
    F2 = field(2, 1)
    given("random 2-gen in GL(5,2)", 2, 1, 5, [random_invertible(F2, 5, rng) for _ in range(2)])
    sp43 = T.MatGroup.symplectic(field(3, 1), 2).generators()
    given("random words in Sp(4,3)", 3, 1, 4, [random_word(field(3, 1), sp43, 4, rng, 9) for _ in range(2)])
    F9 = field(3, 2)
    given("random 2-gen in GL(2,9)", 3, 2, 2, [random_invertible(F9, 2, rng) for _ in range(2)])

    # Membership candidates: words in the generators and random invertible
    # matrices (GAP decides each).
    for g in groups:
        F = field(g["p"], g["k"])
        gens = [from_codes(F, m) for m in g["generators"]]
        d = g["degree"]
        cands = [random_word(F, gens, d, rng, rng.randrange(1, 12)) for _ in range(4)] if gens else []
        cands += [random_invertible(F, d, rng) for _ in range(4)]
        g["candidates"] = [codes(m, g["p"]) for m in cands]

    prog = [GAP_HELPERS]
    for i, g in enumerate(groups):
        q = g["p"] ** g["k"]
        gens = json.dumps(g["generators"])
        cands = json.dumps(g["candidates"])
        d = g["degree"]
        prog.append(f"F := GF({q});; gens := List({gens}, m -> Mat(F, m));;")
        prog.append(f"G := Group(gens, IdentityMat({d}, F));; s := Size(G);;")
        prog.append(f"mem := List({cands}, m -> Bool(Mat(F, m) in G));;")
        prog.append("ZG := Centre(G);; D := DerivedSubgroup(G);;")
        named = g["gap_named"] if g["gap_named"] else "G"
        prog.append(f"Print(\"G|{i}|\", s, \"|\", Size({named}), \"|\", Size(ZG), \"|\", Size(D), \"|\", "
                    "Bool(IsPerfectGroup(G)), \"\\n\");")
        prog.append(f"Print(\"M|{i}|\", String(mem), \"\\n\");")
        prog.append(f"for z in Elements(ZG) do Print(\"Z|{i}|\", String(Codes(F, z)), \"\\n\"); od;")
    # The moduli of the extension fields used, for the check below.
    for p, k in sorted({(g["p"], g["k"]) for g in groups if g["k"] > 1}):
        prog.append(f"Print(\"modulus|{p}|{k}|\", List(CoefficientsOfUnivariatePolynomial(ConwayPolynomial({p},{k})), IntFFE), \"\\n\");")

    # Actions of SL(2,7) and GL(2,4) on the numbered vectors and points.
    actions = []
    for fam, n, p, k in (("SL", 2, 7, 1), ("GL", 2, 2, 2)):
        F = field(p, k)
        G = (T.MatGroup.special_linear if fam == "SL" else T.MatGroup.general_linear)(F, n)
        q = p ** k
        vecs = nonzero_vectors(q, n)
        pts = [codes(v, p)[0] for v in G.projective_points()]
        actions.append({"name": f"{fam}({n},{q})", "p": p, "k": k, "degree": n,
                        "generators": [codes(g, p) for g in G.generators()], "vectors": vecs, "points": pts})
    for i, a in enumerate(actions):
        q = a["p"] ** a["k"]
        prog.append(f"F := GF({q});; gens := List({json.dumps(a['generators'])}, m -> Mat(F, m));;")
        prog.append(f"vs := List({json.dumps(a['vectors'])}, v -> List(v, t -> El(F, t)));;")
        prog.append(f"ps := List({json.dumps(a['points'])}, v -> List(v, t -> El(F, t)));;")
        prog.append("G := Group(gens);; AV := Action(G, vs, OnRight);; AP := Action(G, ps, OnLines);;")
        prog.append("iv := List(gens, g -> ListPerm(Permutation(g, vs, OnRight), Length(vs)) - 1);;")
        prog.append("ip := List(gens, g -> ListPerm(Permutation(g, ps, OnLines), Length(ps)) - 1);;")
        prog.append(f"Print(\"A|{i}|\", Size(AV), \"|\", Size(AP), \"\\n\");")
        prog.append(f"for x in iv do Print(\"AV|{i}|\", String(x), \"\\n\"); od;")
        prog.append(f"for x in ip do Print(\"AP|{i}|\", String(x), \"\\n\"); od;")

    out = gap_run("\n".join(prog))
    for g in groups:
        g["centre"] = []
    for a in actions:
        a["vector_images"], a["point_images"] = [], []
    for line in out.replace("\\\n", "").splitlines():
        line = line.replace(" ", "")
        if not line:
            continue
        parts = line.split("|")
        tag = parts[0]
        if tag == "modulus":
            p, k = int(parts[1]), int(parts[2])
            assert T.FiniteField(p, k).defining_polynomial() == json.loads(parts[3]), (p, k)
        elif tag == "G":
            g = groups[int(parts[1])]
            g["order"], g["named_order"], g["centre_order"], g["derived_order"] = parts[2:6]
            g["is_perfect"] = parts[6] == "true"
        elif tag == "M":
            groups[int(parts[1])]["is_member"] = [v == "true" for v in json.loads(parts[2])]
        elif tag == "Z":
            groups[int(parts[1])]["centre"].append(json.loads(parts[2]))
        elif tag == "A":
            a = actions[int(parts[1])]
            a["vector_order"], a["point_order"] = parts[2], parts[3]
        elif tag == "AV":
            actions[int(parts[1])]["vector_images"].append(json.loads(parts[2]))
        elif tag == "AP":
            actions[int(parts[1])]["point_images"].append(json.loads(parts[2]))
        else:
            raise RuntimeError("unexpected GAP output: " + line[:200])
    for g in groups:
        assert len(g["centre"]) == int(g["centre_order"]), g["name"]
    for g in groups:
        del g["gap_named"]
    with open(OUT, "w") as f:
        json.dump({"source": "GAP 4.12 Size, \\in, Centre, DerivedSubgroup, IsPerfectGroup, Action",
                   "groups": groups, "actions": actions}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

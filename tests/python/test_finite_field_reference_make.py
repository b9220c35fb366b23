"""Writes test_finite_field_reference.json: Conway polynomials and the
linear algebra of seeded matrices over finite fields, computed by GAP.

Run with GAP on the PATH (apt-get install gap; not needed by the tests):

    python3 tests/python/test_finite_field_reference_make.py

Contents:
  conway    GAP's ConwayPolynomial(p, k), coefficients ascending;
  matrices  seeded matrices over GF(2), GF(7), GF(65521), GF(4294967291),
            GF(2^64 - 59), GF(3^2), GF(2^8) and GF(5^3), square and
            rectangular, some of deficient rank, with GAP's RankMat and, for
            square ones, DeterminantMat, CharacteristicPolynomial
            (ascending) and Inverse when the matrix is invertible. Entries of
            GF(p^k), k > 1, are coordinate lists in the basis 1, z, ..., z^(k-1)
            with z = Z(p^k), a root of the Conway polynomial: the basis of a
            FiniteField(p, k) built on the same polynomial.
"""

import json
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "test_finite_field_reference.json")

CONWAY = [(2, k) for k in range(2, 11)] + [(3, k) for k in range(2, 7)] + [(5, 2), (5, 3), (5, 4), (7, 2), (7, 3),
                                                                           (11, 2), (101, 2), (65521, 2)]
FIELDS = [(2, 1), (7, 1), (65521, 1), (4294967291, 1), (18446744073709551557, 1), (3, 2), (2, 8), (5, 3)]
SHAPES = [(1, 1), (3, 3), (5, 5), (8, 8), (3, 5), (6, 4)]


def gap_run(program):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write("SizeScreen([4096, 24]);;\n" + program + "\nQUIT;\n")
        path = f.name
    try:
        out = subprocess.run(["gap", "-q", "-b", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    return out.replace("\\\n", "")


def random_matrix(rng, p, k, rows, cols, deficient):
    def elem():
        return [rng.randrange(p) for _ in range(k)]

    m = [[elem() for _ in range(cols)] for _ in range(rows)]
    if deficient and rows >= 2:
        # The last row repeats the first: rank below min(rows, cols) unless
        # the rest already is.
        m[-1] = list(m[0])
    return m


GAP_HELPERS = r"""
ToJson := function(x)
  if IsList(x) and not IsString(x) then
    return Concatenation("[", JoinStringsWithSeparator(List(x, ToJson), ","), "]");
  fi;
  return String(x);
end;;
Coords := function(F, B, e)
  if DegreeOverPrimeField(F) = 1 then return Int(e); fi;
  return List(Coefficients(B, e), Int);
end;;
"""


def main():
    rng = random.Random(65)
    out = {"source": "GAP 4.12", "conway": [], "matrices": []}
    prog = GAP_HELPERS
    for p, k in CONWAY:
        prog += f"Print(ToJson(List(CoefficientsOfUnivariatePolynomial(ConwayPolynomial({p},{k})), Int)), \"\\n\");\n"
    lines = [l for l in gap_run(prog).splitlines() if l.strip()]
    for (p, k), line in zip(CONWAY, lines):
        out["conway"].append({"p": p, "k": k, "coeffs": json.loads(line)})

    for p, k in FIELDS:
        prog = GAP_HELPERS + f"F := GF({p}^{k});; z := PrimitiveRoot(F);; o := One(F);;\n"
        prog += "B := Basis(F, List([0..DegreeOverPrimeField(F)-1], i -> z^i));;\n"
        cases = []
        for rows, cols in SHAPES:
            for deficient in (False, True):
                if rows == 1 and deficient:
                    continue
                m = random_matrix(rng, p, k, rows, cols, deficient)
                cases.append(m)
                ent = "[" + ",".join(
                    "[" + ",".join("(" + "+".join(f"{c}*z^{i}" for i, c in enumerate(e)) + ")*o" for e in row) + "]"
                    for row in m) + "]"
                prog += f"M := {ent};; r := RankMat(M);;\n"
                if rows == cols:
                    prog += ("d := DeterminantMat(M);; cp := CoefficientsOfUnivariatePolynomial("
                             "CharacteristicPolynomial(F, F, M));;\n"
                             "if r = Length(M) then inv := List(Inverse(M), row -> List(row, e -> Coords(F, B, e)));"
                             " else inv := \"null\"; fi;\n"
                             "Print(\"[\", r, \",\", ToJson(Coords(F, B, d)), \",\", "
                             "ToJson(List(cp, e -> Coords(F, B, e))), \",\", ToJson(inv), \"]\\n\");\n")
                else:
                    prog += "Print(\"[\", r, \"]\\n\");\n"
        lines = [l for l in gap_run(prog).splitlines() if l.strip()]
        assert len(lines) == len(cases), (p, k, len(lines), len(cases))
        for m, line in zip(cases, lines):
            vals = json.loads(line)
            case = {"p": p, "k": k, "rows": m if k > 1 else [[e[0] for e in row] for row in m], "rank": vals[0]}
            if len(vals) > 1:
                case["det"] = vals[1]
                case["charpoly"] = vals[2]
                case["inverse"] = vals[3]
            out["matrices"].append(case)
    with open(OUT, "w") as f:
        json.dump(out, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()

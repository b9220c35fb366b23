"""Writes character_reference.json: for a set of permutation groups, GAP 4.12's
conjugacy classes (representatives, sizes, element orders) and its character
table Irr(CharacterTable(G)) at those classes, each value written as its
coefficients over the powers of E(e), e = Exponent(G) (CoeffsCyc).

Run with gap on the PATH:

    python3 tests/python/character_reference_make.py

Generators and class representatives are image lists on 0..n-1 (GAP's
points minus one); GAP composes left to right, as tessaryn does.
"""

import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "character_reference.json")

GAP = r'''
groups := [
  ["S3", SymmetricGroup(3)], ["S4", SymmetricGroup(4)], ["S5", SymmetricGroup(5)],
  ["A4", AlternatingGroup(4)], ["A5", AlternatingGroup(5)], ["A6", AlternatingGroup(6)], ["A7", AlternatingGroup(7)],
  ["C3", CyclicGroup(IsPermGroup, 3)], ["C5", CyclicGroup(IsPermGroup, 5)], ["C8", CyclicGroup(IsPermGroup, 8)],
  ["D8", DihedralGroup(IsPermGroup, 8)], ["D10", DihedralGroup(IsPermGroup, 10)], ["D12", DihedralGroup(IsPermGroup, 12)],
  ["Q8", Image(RegularActionHomomorphism(QuaternionGroup(8)))],
  ["C3xC3", Group((1,2,3),(4,5,6))],
  ["F21", Group((1,2,3,4,5,6,7),(2,3,5)(4,7,6))],
  ["PSL27", Group((1,2,3,4,5,6,7),(2,3)(4,7))],
  ["C7semiC3xC2", Group((1,2,3,4,5,6,7),(2,3,5)(4,7,6),(8,9))]
];
out := OutputTextFile(OUTFILE, false);
SetPrintFormattingStatus(out, false);
PrintTo(out, "[\n");
for k in [1..Length(groups)] do
  name := groups[k][1]; G := groups[k][2];
  n := LargestMovedPoint(G);
  tbl := CharacterTable(G);
  cc := ConjugacyClasses(tbl);
  e := Exponent(G);
  gens := List(GeneratorsOfGroup(G), g -> ListPerm(g, n) - 1);
  reps := List(cc, c -> ListPerm(Representative(c), n) - 1);
  sizes := List(cc, Size);
  ords := List(cc, c -> Order(Representative(c)));
  irr := List(Irr(tbl), chi -> List(ValuesOfClassFunction(chi), v -> CoeffsCyc(v, e)));
  AppendTo(out, "{\"name\": \"", name, "\", \"degree\": ", n, ", \"order\": ", Size(G), ", \"exponent\": ", e,
    ", \"generators\": ", gens, ", \"reps\": ", reps, ", \"sizes\": ", sizes, ", \"orders\": ", ords,
    ", \"irr\": ", irr, "}");
  if k < Length(groups) then AppendTo(out, ",\n"); else AppendTo(out, "\n"); fi;
od;
AppendTo(out, "]\n");
CloseStream(out);
QUIT;
'''


def main():
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "chars.json")
        script = os.path.join(tmp, "chars.g")
        with open(script, "w") as fh:
            fh.write('OUTFILE := "' + raw + '";\n' + GAP)
        subprocess.run(["gap", "-q", script], check=True, capture_output=True, timeout=600)
        with open(raw) as fh:
            data = json.load(fh)
    with open(OUT, "w") as fh:
        json.dump(data, fh, separators=(",", ":"))
        fh.write("\n")


if __name__ == "__main__":
    main()

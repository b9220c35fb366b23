"""Regenerates test_lattice_reference.json: lattice invariants computed by
PARI/GP (matdet, qfminim, qfrep) and shortest/closest vectors by fplll, on
seeded inputs. Run by hand (needs gp and fplll on PATH); the tests read the
JSON only."""
import json
import pathlib
import random
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "test_lattice_reference.json"


def gp(expr):
    r = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=2000000000"], input=expr + "\n",
                       capture_output=True, text=True, check=True)
    return r.stdout.strip()


def gp_mat(G):
    return "[" + ";".join(",".join(str(x) for x in row) for row in G) + "]"


def gram_of(B):
    return [[sum(a * b for a, b in zip(r, s)) for s in B] for r in B]


def pari_invariants(G, theta_max):
    m = gp_mat(G)
    det = int(gp(f"print(matdet({m}))"))
    q = gp(f"v=qfminim({m},,0,2); print(v[1]); print(v[2])").split("\n")
    kissing, minimum = int(q[0]), int(float(q[1]) + 0.5)
    theta = None
    if theta_max:
        reps = gp(f"print(Vec(qfrep({m},{theta_max})))").strip("[]").replace("~", "")
        theta = [1] + [2 * int(x) for x in reps.split(",")]
    return {"gram": G, "det": det, "minimum": minimum, "kissing": kissing, "theta_max": theta_max,
            "theta": theta}


def fplll(text, algo):
    r = subprocess.run(["fplll", "-a", algo], input=text, capture_output=True, text=True, check=True)
    return [int(x) for x in r.stdout.strip().strip("[]").split()]


def main():
    rng = random.Random(20250301)
    grams = []
    for n in range(2, 9):
        for _ in range(2):
            while True:
                B = [[rng.choice((-1, 0, 0, 1)) for _ in range(n)] for _ in range(n)]
                for i in range(n):
                    B[i][i] = rng.choice((1, 2))
                G = gram_of(B)
                if int(gp(f"print(matdet({gp_mat(G)}))")) != 0:
                    break
            grams.append(pari_invariants(G, 16))
    # Larger ranks: minima and kissing numbers only.
    big = []
    for n in (12, 16):
        B = [[rng.choice((-1, 0, 0, 0, 1)) for _ in range(n)] for _ in range(n)]
        for i in range(n):
            B[i][i] = 2
        big.append(pari_invariants(gram_of(B), 0))
    svp = []
    for n in (4, 6, 8, 10):
        w = [rng.randint(10**6, 10**7) for _ in range(n)]
        basis = [[1 if j == i else 0 for j in range(n)] + [w[i]] for i in range(n)]
        text = "[" + "".join("[" + " ".join(map(str, r)) + "]" for r in basis) + "]\n"
        short = fplll(text, "svp")
        target = [rng.randint(-50, 50) for _ in range(n)] + [rng.randint(10**6, 10**8)]
        close = fplll(text + "[" + " ".join(map(str, target)) + "]\n", "cvp")
        svp.append({"basis": basis, "shortest_norm": sum(x * x for x in short), "target": target,
                    "closest_distance": sum((a - b) ** 2 for a, b in zip(close, target))})
    OUT.write_text(json.dumps({"grams": grams, "big": big, "svp_cvp": svp}, indent=1) + "\n")


if __name__ == "__main__":
    main()

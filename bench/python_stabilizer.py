"""Stabilizer codes and classical matrix groups in one run.

Distance search: exact minimum distances of seeded [[n, k]] codes (n + k up
to 22) against GAP 4.12 brute force over the normaliser (the best peer
here: GAP extends a basis of S to one of N(S) and walks every combination
with a non-zero logical part, weighing each vector by its kernel functions)
and against a plain C Gray-code search on one 64-bit word per half (the
limit: one XOR and one popcount per step; built here with gcc -O2
-march=native). A CSS code [[42, 2]] with rank H_X = rank H_Z = 20 gives two
2^22-step searches on n <= 64 (goal: under 50 ms each, within 2x of the C
search). Matrix groups: orders against GAP Size and the element list of
GL(3, 3) and Sp(4, 2) against GAP AsList (goal: ahead of GAP on listing).
Construction time of [[1024, 1]] codes is recorded.

Run with the built module on the path and GAP on the PATH:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_stabilizer.py

Times are wall seconds, best of three for tessaryn and the C search; GAP's
are its own Runtime() of the call. The output of one run is kept in
bench/python_stabilizer.txt.
"""

import os
import random
import subprocess
import tempfile
import time

import tessaryn as T

P = T.PauliOperator
F2, F3 = T.FiniteField(2), T.FiniteField(3)
GAP_LIMIT = 900

C_SOURCE = r"""
#include <stdint.h>
#include <stdio.h>
#include <time.h>
int main(void) {
  unsigned n, a, c;
  if (scanf("%u %u %u", &n, &a, &c) != 3) return 1;
  unsigned long long gx[64], gz[64];
  for (unsigned t = 0; t < a + c; ++t) if (scanf("%llx %llx", &gx[t], &gz[t]) != 2) return 1;
  double best_time = 1e9; unsigned long long best = ~0ull;
  for (int rep = 0; rep < 3; ++rep) {
    struct timespec t0, t1; clock_gettime(CLOCK_MONOTONIC, &t0);
    uint64_t ax = 0, az = 0, u = 0, mask = (a >= 64) ? ~0ull : ((1ull << a) - 1), last = (1ull << (a + c)) - 1;
    unsigned long long b = ~0ull;
    for (uint64_t j = 1; j <= last; ++j) {
      unsigned t = __builtin_ctzll(j);
      ax ^= gx[t]; az ^= gz[t]; u ^= 1ull << t;
      unsigned long long w = __builtin_popcountll(ax | az);
      if ((u & mask) && w < b) b = w;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double dt = (t1.tv_sec - t0.tv_sec) + 1e-9 * (t1.tv_nsec - t0.tv_nsec);
    if (dt < best_time) best_time = dt;
    best = b;
  }
  printf("%llu %.6f\n", best, best_time);
  return 0;
}
"""


def best_of(fn, reps=3):
    best, out = None, None
    for _ in range(reps):
        t = time.perf_counter()
        out = fn()
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best, out


def random_stabilizer(rng, n, m):
    gens = [[0] * n + [1 if j == i else 0 for j in range(n)] for i in range(m)]
    for _ in range(8 * n):
        a, b = rng.sample(range(n), 2)
        kind = rng.randrange(3)
        for g in gens:
            if kind == 0:
                g[b] ^= g[a]
                g[n + a] ^= g[n + b]
            elif kind == 1:
                g[a], g[n + a] = g[n + a], g[a]
            else:
                g[n + a] ^= g[a]
    return [P.hermitian(g[:n], g[n:]) for g in gens]


def words(v, n):
    x = sum(b << i for i, b in enumerate(v[:n]))
    z = sum(b << i for i, b in enumerate(v[n:]))
    return x, z


def c_search(binary, n, logicals, stabs):
    lines = [f"{n} {len(logicals)} {len(stabs)}"] + ["%x %x" % words(v, n) for v in logicals + stabs]
    out = subprocess.run([binary], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    d, t = out.split()
    return int(d), float(t)


def gap_vec(v):
    return "[" + ",".join("Z(2)" if b else "0*Z(2)" for b in v) + "]"


def gap_distances(codes):
    """codes: (n, generator symplectic rows); GAP builds N(S) itself."""
    script = ["SizeScreen([100000, 24]);;"]
    for n, rows in codes:
        mat = "[" + ",".join(gap_vec(r[n:] + r[:n]) for r in rows) + "]"  # half-swapped: <v, w> = dot
        script.append(f"""
H := {mat};; ConvertToMatrixRep(H, 2);; t := Runtime();;
N := NullspaceMat(TransposedMat(H));; S := List({"[" + ",".join(gap_vec(r) for r in rows) + "]"}, ShallowCopy);;
Sb := BasisVectors(Basis(VectorSpace(GF(2), S)));;
L := BaseSteinitzVectors(BasisVectors(Basis(VectorSpace(GF(2), N))), Sb).factorspace;;
B := Concatenation(L, Sb);; ConvertToMatrixRep(B, 2);; a := Length(L);; best := infinity;;
for c in GF(2)^Length(B) do
  if not IsZero(c{{[1..a]}}) then
    v := c * B;; x := v{{[1..{n}]}};; z := v{{[{n + 1}..{2 * n}]}};;
    w := (WeightVecFFE(x) + WeightVecFFE(z) + WeightVecFFE(x + z)) / 2;;
    if w < best then best := w;; fi;
  fi;
od;
Print(best, " ", Runtime() - t, "\\n");""")
    run = subprocess.run(["gap", "-q"], input="\n".join(script) + "\nQUIT;\n", capture_output=True, text=True,
                         timeout=GAP_LIMIT)
    return [(int(a), int(b) / 1000) for a, b in (line.split() for line in run.stdout.split("\n") if line.strip())]


def gf2_nullspace(rows, n):
    """A basis of {v : r.v = 0 for every row}, by elimination (pure Python)."""
    piv, red = [], []
    for r in rows:
        r = list(r)
        for p, pr in zip(piv, red):
            if r[p]:
                r = [a ^ b for a, b in zip(r, pr)]
        if any(r):
            p = r.index(1)
            for i, pr in enumerate(red):
                if pr[p]:
                    red[i] = [a ^ b for a, b in zip(pr, r)]
            piv.append(p)
            red.append(r)
    free = [j for j in range(n) if j not in piv]
    basis = []
    for f in free:
        v = [0] * n
        v[f] = 1
        for p, pr in zip(piv, red):
            if pr[f]:
                v[p] = 1
        basis.append(v)
    return basis


def css_42(rng):
    n = 42
    while True:
        hx = [[rng.randrange(2) for _ in range(n)] for _ in range(20)]
        ker = gf2_nullspace(hx, n)
        if len(ker) != 22:
            continue
        hz = []
        for _ in range(20):
            v = [0] * n
            for b in ker:
                if rng.randrange(2):
                    v = [a ^ c for a, c in zip(v, b)]
            hz.append(v)
        c = T.CssCode(T.GfMatrix(F2, hx), T.GfMatrix(F2, hz))
        if c.x_rank == 20 and c.z_rank == 20:
            return c


def main():
    rng = random.Random(7303)
    tmp = tempfile.mkdtemp()
    binary = os.path.join(tmp, "gray")
    with open(binary + ".c", "w") as f:
        f.write(C_SOURCE)
    subprocess.run(["gcc", "-O2", "-march=native", "-o", binary, binary + ".c"], check=True)

    print("== exact minimum distance: tessaryn vs C Gray search vs GAP brute force over N(S)")
    cases = []
    for n, k in [(5, 1), (7, 1), (9, 1), (10, 4), (12, 2), (14, 4), (16, 2), (14, 8), (16, 6), (18, 4), (20, 2)]:
        if (n, k) == (5, 1):
            gens = [P(s) for s in ["XZZXI", "IXZZX", "XIXZZ", "ZXIXZ"]]
            name = "[[5,1]] five-qubit"
        elif (n, k) == (7, 1):
            h = ["1010101", "0110011", "0001111"]
            gens = [P("".join("X" if b == "1" else "I" for b in r)) for r in h] + \
                   [P("".join("Z" if b == "1" else "I" for b in r)) for r in h]
            name = "[[7,1]] Steane"
        elif (n, k) == (9, 1):
            gens = [P(s) for s in ["ZZIIIIIII", "IZZIIIIII", "IIIZZIIII", "IIIIZZIII", "IIIIIIZZI", "IIIIIIIZZ",
                                   "XXXXXXIII", "IIIXXXXXX"]]
            name = "[[9,1]] Shor"
        else:
            gens = random_stabilizer(rng, n, n - k)
            name = f"[[{n},{k}]] seeded"
        cases.append((name, n, k, gens))
    rows = []
    for name, n, k, gens in cases:
        code = T.StabilizerCode(gens)
        t, d = best_of(lambda: code.minimum_distance())
        logicals = [op.symplectic() for op in code.logical_x + code.logical_z]
        stabs = [list(r) for r in T.symplectic_gram_schmidt([g.symplectic() for g in gens], n)[1]]
        cd, ct = c_search(binary, n, logicals, stabs)
        assert cd == d.value, (name, cd, d.value)
        rows.append((name, n, k, d.value, t, ct, [g.symplectic() for g in gens]))
    gap_cases = [(r[1], r[6]) for r in rows]
    gap = gap_distances(gap_cases)
    print(f"{'code':22} {'n+k':>4} {'d':>3} {'tessaryn s':>11} {'C s':>9} {'ratio/C':>8} {'GAP s':>9} {'GAP/ours':>9}")
    for (name, n, k, d, t, ct, _), (gd, gt) in zip(rows, gap):
        assert gd == d, (name, gd, d)
        print(f"{name:22} {n + k:>4} {d:>3} {t:>11.5f} {ct:>9.5f} {t / ct if ct else 0:>8.2f} {gt:>9.3f} "
              f"{gt / t if t else 0:>9.0f}")

    print("== two 2^22-step searches on n = 42 (CSS [[42, 2]], rank H_X = rank H_Z = 20)")
    css = css_42(rng)
    t, d = best_of(lambda: css.minimum_distance())
    print(f"CssCode [[42,2]] d = {d.value}: {t:.4f} s for both searches, {t / 2 * 1000:.1f} ms per 2^22-step search")

    print("== matrix groups: orders and element lists vs GAP")
    groups = [("GL", 3, 3), ("Sp", 2, 2), ("GL", 10, 3), ("Sp", 8, 7), ("GL", 50, 2), ("SL", 20, 9)]
    build = {"GL": T.MatrixGroup.general_linear, "SL": T.MatrixGroup.special_linear, "Sp": T.MatrixGroup.symplectic}
    gname = {"GL": "GL({n}, {q})", "SL": "SL({n}, {q})", "Sp": "Sp({n2}, {q})"}
    script = ["SizeScreen([100000, 24]);;"]
    for kind, n, q in groups:
        g = gname[kind].format(n=n, n2=2 * n, q=q)
        script.append(f"t := Runtime();; for i in [1..20] do s := Size({g});; od;; "
                      f"Print(s, \" \", (Runtime() - t) / 20.0, \"\\n\");")
    for kind, n, q in groups[:2]:
        g = gname[kind].format(n=n, n2=2 * n, q=q)
        script.append(f"G := {g};; t := Runtime();; l := AsList(G);; Print(Length(l), \" \", Runtime() - t, \"\\n\");"
                      f"G := {g};; t := Runtime();; l := Elements(G);; Print(Length(l), \" \", Runtime() - t, \"\\n\");")
    out = subprocess.run(["gap", "-q"], input="\n".join(script) + "\nQUIT;\n", capture_output=True, text=True,
                         timeout=GAP_LIMIT).stdout.split("\n")
    out = [line.split() for line in out if line.strip()]
    for (kind, n, q), (size, gt) in zip(groups, out[:len(groups)]):
        g = build[kind](T.FiniteField(*{2: (2, 1), 3: (3, 1), 7: (7, 1), 9: (3, 2)}[q]), n)
        t, o = best_of(lambda: g.order)
        assert o == int(size)
        print(f"order {repr(g):28} {len(str(o)):>5} digits  tessaryn {t * 1e6:9.1f} us   GAP Size {float(gt) * 1000:9.1f} us")
    for i, (kind, n, q) in enumerate(groups[:2]):
        g = build[kind](T.FiniteField(q), n)
        t, els = best_of(lambda: g.elements())
        (n1, t1), (n2, t2) = out[len(groups) + 2 * i], out[len(groups) + 2 * i + 1]
        assert len(els) == int(n1) == int(n2)
        print(f"elements {repr(g):25} {len(els):>6} matrices  tessaryn {t:.4f} s   GAP AsList {int(t1) / 1000:.3f} s "
              f"(Elements {int(t2) / 1000:.3f} s)  GAP/ours {int(t1) / 1000 / t:.1f}x")
        t, a = best_of(lambda: g.permutation_action())
        print(f"  permutation_action: degree {a.degree}, order {a.order()}, {t:.4f} s")

    print("== construction at n = 1024")
    n = 1024
    chain = [P("I" * i + "ZZ" + "I" * (n - i - 2)) for i in range(n - 1)]
    t, code = best_of(lambda: T.StabilizerCode(chain))
    print(f"StabilizerCode Z_iZ_(i+1) chain {code}: {t:.3f} s")
    hx = [[1 if j in (i, i + 1) else 0 for j in range(n)] for i in range(n - 1)]
    t, css = best_of(lambda: T.CssCode(T.GfMatrix(F2, hx), T.GfMatrix.zeros(F2, 0, n)))
    print(f"CssCode repetition checks {css}: {t:.3f} s")
    t, g = best_of(lambda: T.StabilizerGroup(chain + [chain[0] * chain[1]]))
    print(f"StabilizerGroup of 1024 dependent generators: {t:.3f} s")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the PARI/GP reference values of the number-theory and
integer-matrix tests.

Needs gp (PARI/GP 2.15, Debian package pari-gp) only when it is run; the
tests read the files it writes:

  tests/cpp/nt/reference/number_theory.txt   one case per line: name|args...|expected
  tests/cpp/nt/reference/int_mat.txt         rows cols|entries|hnf|snf|det
  tests/cpp/nt/reference/minpoly.txt         minpoly|n|entries|monic coefficients, constant first

Integers are decimal, rationals n/d, lists comma-separated; factorisations
are p^e terms joined by '*' after the sign ("-1*2^2*3^1", "1" for 1). An
expected value "none" means the routine must refuse with "no solution".

  make_reference.py [OUTPUT_DIR]
"""
import os
import subprocess
import sys

GP_PROGRAM = r"""
default(parisize, 400000000);
setrand(20240611);
out(s) = print(s);
fstr(n) = {
  my(f = factor(abs(n)), s = if(n < 0, "-1", "1"));
  for(i = 1, #f~, s = Str(s, "*", f[i,1], "^", f[i,2]));
  s
};
vstr(v) = { my(s = ""); for(i = 1, #v, s = Str(s, if(i > 1, ",", ""), v[i])); s };
rnd(d) = random(10^d);

\\ --- primality -------------------------------------------------------
{carmichael = [561, 1105, 1729, 2465, 2821, 6601, 8911, 10585, 15841, 29341, 41041, 46657, 52633, 62745,
              63973, 75361, 101101, 115921, 126217, 162401, 172081, 188461, 252601, 278545, 294409,
              314821, 334153, 340561, 399001, 410041, 449065, 488881, 512461];}
\\ Chernick's (6k+1)(12k+1)(18k+1) with three prime factors, of growing size.
chernick = List();
{
  forstep(d = 6, 40, 6,
    my(k = 10^d + 1);
    while(!(isprime(6*k+1) && isprime(12*k+1) && isprime(18*k+1)), k++);
    listput(chernick, (6*k+1)*(12*k+1)*(18*k+1)));
}
{pseudo = [3215031751, 2152302898747, 3474749660383, 341550071728321, 3825123056546413051,
          318665857834031151167461, 3317044064679887385961981];}
mersenne = [2^61-1, 2^89-1, 2^127-1, 2^521-1, 2^607-1, 2^127+1, 2^128+1, 2^64-59, 2^64+13, 2^64-1, 2^64];
{
  for(i = 1, #carmichael, out(Str("isprime|", carmichael[i], "|", isprime(carmichael[i]))));
  for(i = 1, #chernick, out(Str("isprime|", chernick[i], "|", isprime(chernick[i]))));
  for(i = 1, #pseudo, out(Str("isprime|", pseudo[i], "|", isprime(pseudo[i]))));
  for(i = 1, #mersenne, out(Str("isprime|", mersenne[i], "|", isprime(mersenne[i]))));
  for(i = 1, 60, my(n = rnd(1 + i % 20) + 1); out(Str("isprime|", n, "|", isprime(n))));
  for(i = 1, 12, my(p = nextprime(rnd(20 + 10 * (i % 9)))); out(Str("isprime|", p, "|", isprime(p))));
  for(i = 1, 12, my(n = nextprime(rnd(30)) * nextprime(rnd(30))); out(Str("isprime|", n, "|", isprime(n))));
}

\\ --- factorisation ---------------------------------------------------
{
  my(v = List([1, -1, 2, -2, 4, 12, -12, 360, 2^64, 2^64 - 1, 2^64 + 1, 3^40, -(7^23), 2^10 * 3^7 * 101^3,
               1000000007^3, (2^61-1)^2 * 3]));
  for(i = 1, #carmichael, listput(v, carmichael[i]));
  for(i = 1, 2, listput(v, chernick[i]));
  for(i = 1, #pseudo, listput(v, pseudo[i]));
  for(i = 1, 40, listput(v, (-1)^i * (rnd(5 + i % 30) + 1)));
  for(i = 1, 16, listput(v, nextprime(rnd(5 + i)) * nextprime(rnd(3 + 2 * (i % 9))) * nextprime(rnd(2 + i % 7))^(1 + i % 3)));
  for(i = 1, 6, listput(v, nextprime(rnd(14 + i)) * nextprime(rnd(15 + i))));
  for(i = 1, #v, out(Str("factorint|", v[i], "|", fstr(v[i]))));
}

\\ --- next prime --------------------------------------------------------
{
  my(v = List([-10, 0, 1, 2, 3, 7, 8, 2^31, 2^32 - 1, 2^62, 2^64 - 60, 2^64 - 59, 2^64 - 1, 2^64, 2^64 + 12, 2^89 - 1]));
  for(i = 1, 30, listput(v, rnd(1 + 3 * i)));
  for(i = 1, #v, out(Str("nextprime|", v[i], "|", nextprime(v[i] + 1))));
}

\\ --- totient, Moebius, divisor sums ----------------------------------
{
  my(v = List([1, 2, 12, 30, 97, 2^64, 10^30, 3^40 * 5]));
  for(i = 1, 30, listput(v, rnd(2 + i % 28) + 1));
  for(i = 1, #carmichael, listput(v, carmichael[i]));
  for(i = 1, #v, out(Str("totient|", v[i], "|", eulerphi(v[i]))));
  for(i = 1, #v, out(Str("moebius|", v[i], "|", moebius(v[i]))));
  for(i = 1, #v, for(k = 0, 3, out(Str("divisor_sigma|", k, "|", v[i], "|", sigma(v[i], k)))));
}

\\ --- Jacobi symbols ----------------------------------------------------
{
  for(i = 1, 40, my(n = 2 * rnd(1 + i % 25) + 3, a = (-1)^i * rnd(1 + i % 30));
    out(Str("jacobi|", a, "|", n, "|", kronecker(a, n))));
  out(Str("jacobi|", 2, "|", 15, "|", kronecker(2, 15)));
  out(Str("jacobi|", 3, "|", 9, "|", kronecker(3, 9)));
  out(Str("jacobi|", -1, "|", 2^89-1, "|", kronecker(-1, 2^89-1)));
}

\\ --- modular roots and discrete logarithms -----------------------------
{
  for(i = 1, 24,
    my(p = nextprime(rnd(2 + i % 40) + 3), k, a = rnd(2 + i % 40));
    k = 3; while(gcd(k, p - 1) != 1, k++);
    out(Str("nthroot|", a, "|", k, "|", p, "|", lift(Mod(a, p)^(lift(Mod(1, p - 1) / k))))));
  for(i = 1, 24,
    my(p = nextprime(rnd(2 + i % 40) + 3), a = rnd(2 + i % 40));
    out(Str("sqrtmod|", a, "|", p, "|", if(issquare(Mod(a, p)), "exists", "none"))));
  for(i = 1, 30,
    my(p = nextprime(rnd(2 + i % 12) + 3), b = random(p - 1) + 1, r, e);
    r = if(i % 3 == 0, random(p - 1) + 1, lift(Mod(b, p)^random(p)));
    e = znlog(Mod(r, p), Mod(b, p));
    out(Str("discrete_log|", r, "|", b, "|", p, "|", if(e == [], "none", e))));
}

\\ --- combinatorial numbers ---------------------------------------------
{
  foreach([0, 1, 2, 5, 10, 100, 1000, 12345, 100000], n, out(Str("partition|", n, "|", numbpart(n))));
  foreach([0, 1, 2, 3, 4, 10, 21, 50, 200, 1001], n, out(Str("bernoulli|", n, "|", bernfrac(n))));
  foreach([0, 1, 2, 4, 5, 6, 10, 50, 201], n, out(Str("euler|", n, "|", eulerfrac(n))));
  foreach([0, 1, 2, 3, 10, 100, 1000], n, out(Str("harmonic|", n, "|", sum(i = 1, n, 1 / i))));
  foreach([[0,0],[1,0],[3,2],[4,2],[10,3],[10,10],[3,5],[50,7],[200,100]], nk,
    out(Str("stirling1|", nk[1], "|", nk[2], "|", stirling(nk[1], nk[2], 1)));
    out(Str("stirling2|", nk[1], "|", nk[2], "|", stirling(nk[1], nk[2], 2))));
  for(k = 1, 8, foreach([0, 1, 2, 5, 25, 100, 163, 360], n,
    out(Str("sum_of_squares|", k, "|", n, "|", polcoef(sum(i = -20, 20, x^(i^2))^k + O(x^401), n)))));
  \\ sums of two and four squares of large n, by their divisor formulas in gp
  foreach([10^20 + 1, 2^70 * 5^3, 3^45 * 13^2, 65 * 10^19 + 7], n,
    my(f = factor(n), r2 = 4, r4);
    for(i = 1, #f~, if(f[i,1] % 4 == 1, r2 *= f[i,2] + 1, if(f[i,1] % 4 == 3 && f[i,2] % 2 == 1, r2 = 0)));
    r4 = 8 * sumdiv(n, d, if(d % 4, d, 0));
    out(Str("sum_of_squares|", 2, "|", n, "|", r2));
    out(Str("sum_of_squares|", 4, "|", n, "|", r4)));
}
"""

GP_MATRICES = r"""
default(parisize, 400000000);
setrand(77);
rev(v) = vector(#v, i, v[#v + 1 - i]);
\\ The row Hermite form (echelon, pivots positive, entries above a pivot
\\ reduced, zero rows last) from gp's column form of the transpose with the
\\ coordinates reversed.
rowhnf(A) = {
  my(r = matsize(A)[1], c = matsize(A)[2], C, B, k, H);
  C = matrix(c, r, i, j, A[j, c + 1 - i]);
  B = mathnf(C);
  k = #B;
  H = matrix(r, c);
  for(i = 1, k, for(j = 1, c, H[i, j] = B[c + 1 - j, k + 1 - i]));
  H
};
snfdiag(A) = {
  my(d = matsnf(A), nz = List(), m = min(matsize(A)[1], matsize(A)[2]));
  forstep(i = #d, 1, -1, if(d[i] != 0, listput(nz, d[i])));
  vector(m, i, if(i <= #nz, nz[i], 0))
};
flat(A) = { my(s = ""); for(i = 1, matsize(A)[1], for(j = 1, matsize(A)[2], s = Str(s, if(i + j > 2, ",", ""), A[i, j]))); s };
vstr(v) = { my(s = ""); for(i = 1, #v, s = Str(s, if(i > 1, ",", ""), v[i])); s };
emit(A) = {
  my(r = matsize(A)[1], c = matsize(A)[2]);
  print(Str(r, " ", c, "|", flat(A), "|", flat(rowhnf(A)), "|", vstr(snfdiag(A)), "|", if(r == c, matdet(A), "-")));
};
rm(r, c, b) = matrix(r, c, i, j, random(2^(b + 1)) - 2^b);
{
  emit([2, 4; 6, 8]);
  emit(Mat([4; 6; 8]));
  emit([1, 2, 3; 2, 4, 6]);
  emit([0, 0; 0, 0]);
  emit([2, 0, 0; 0, 3, 0; 0, 0, 0]);
  emit(matrix(1, 1, i, j, -7));
  emit(matid(4));
  foreach([[2,2,3],[3,3,5],[4,6,4],[6,4,4],[5,5,20],[7,3,8],[3,7,8],[8,8,30],[10,10,10],[12,9,6],[9,12,6],[20,20,8],[15,15,64]], s,
    emit(rm(s[1], s[2], s[3])));
  \\ rank-deficient: products of thin factors
  foreach([[6,6,4],[8,5,2],[5,8,3],[10,10,7]], s,
    emit(rm(s[1], s[3], 6) * rm(s[3], s[2], 6)));
  \\ entries beyond one word
  emit(rm(4, 4, 100));
  emit(rm(3, 5, 70));
}
"""

GP_MINPOLY = r"""
setrand(5);
flat(A) = { my(s = ""); for(i = 1, matsize(A)[1], for(j = 1, matsize(A)[2], s = Str(s, if(i + j > 2, ",", ""), A[i, j]))); s };
vstr(v) = { my(s = ""); for(i = 1, #v, s = Str(s, if(i > 1, ",", ""), v[i])); s };
\\ A random unimodular matrix: a product of elementary operations.
unimod(n) = { my(U = matid(n)); for(t = 1, 3 * n, my(i = random(n) + 1, j = random(n) + 1); if(i != j, U[i,] += (random(5) - 2) * U[j,])); U };
jordan(l, k) = matrix(k, k, i, j, if(i == j, l, if(j == i + 1, 1, 0)));
blocks(L) = { my(n = sum(i = 1, #L, L[i][2]), M = matrix(n, n), o = 0);
  for(b = 1, #L, my(J = jordan(L[b][1], L[b][2])); for(i = 1, L[b][2], for(j = 1, L[b][2], M[o + i, o + j] = J[i, j])); o += L[b][2]); M };
emit(M) = print(Str("minpoly|", matsize(M)[1], "|", flat(M), "|", vstr(Vecrev(minpoly(M)))));
{
  emit(matid(2));
  emit([0, 1; 0, 0]);
  emit([1/2, 0; 0, 1/2]);
  foreach([[[2,1],[2,1],[3,2]], [[1,3],[1,1]], [[0,2],[0,2],[5,1]], [[-1,1],[2,2],[1/2,1]], [[3,1],[3,1],[3,1]], [[1,1],[2,1],[3,1],[4,1]]], L,
    my(D = blocks(L), U = unimod(matsize(D)[1])); emit(U * D * U^-1));
  \\ A companion matrix of an irreducible cubic, and a rotation by 90 degrees doubled up.
  emit(matcompanion(x^3 - 2));
  emit([0, -1, 0, 0; 1, 0, 0, 0; 0, 0, 0, -1; 0, 0, 1, 0]);
  emit([1, 2, 3; 4, 5, 6; 7, 8, 10]);
}
"""


def run(program):
    r = subprocess.run(["gp", "-q", "-f"], input=program, capture_output=True, text=True, check=True)
    errors = [line for line in r.stderr.splitlines() if "***" in line and "Warning" not in line]
    if errors:
        sys.exit("gp reported errors:\n" + "\n".join(errors))
    return r.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else here
    nt = run(GP_PROGRAM)
    with open(os.path.join(out_dir, "number_theory.txt"), "w") as f:
        f.write(nt)
    mats = run(GP_MATRICES)
    with open(os.path.join(out_dir, "int_mat.txt"), "w") as f:
        f.write(mats)
    with open(os.path.join(out_dir, "minpoly.txt"), "w") as f:
        f.write(run(GP_MINPOLY))


if __name__ == "__main__":
    main()

"""Exact lattices: construction and its refusals, LLL checked by an
independent Fraction verification, enumeration against PARI/GP and fplll
fixtures, the named lattices with their known invariants, and the budget
rules of the enumeration."""
import json
import pathlib
import random
from fractions import Fraction
from math import isqrt

import pytest

import tessaryn as t
from tessaryn import Lattice, LatticeError, LatticeGeometryError

REF = json.loads((pathlib.Path(__file__).with_name("test_lattice_reference.json")).read_text())


# --- an independent LLL check in Fractions -----------------------------------


def gram_schmidt(rows):
    bstar, mu, B = [], [], []
    for i, b in enumerate(rows):
        v = [Fraction(x) for x in b]
        mu.append([Fraction(0)] * len(rows))
        for j in range(i):
            if B[j] == 0:
                continue
            mu[i][j] = sum(Fraction(x) * y for x, y in zip(b, bstar[j])) / B[j]
            v = [a - mu[i][j] * c for a, c in zip(v, bstar[j])]
        bstar.append(v)
        B.append(sum(a * a for a in v))
    return mu, B


def assert_lll_reduced(rows, delta):
    mu, B = gram_schmidt(rows)
    for k in range(1, len(rows)):
        for j in range(k):
            assert abs(mu[k][j]) <= Fraction(1, 2), (k, j)
        if B[k - 1] != 0:
            assert B[k] >= (delta - mu[k][k - 1] ** 2) * B[k - 1], k


def solve_all(basis, vs):
    """For each v of vs the coefficients x with x * basis = v (basis rows
    independent), or None. The normal equations (B B^T) x = B v share their
    matrix, so it is inverted once, exactly."""
    n, m = len(basis), len(basis[0])
    A = [[Fraction(sum(a * b for a, b in zip(basis[i], basis[j]))) for j in range(n)] +
         [Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    for c in range(n):
        p = next(r for r in range(c, n) if A[r][c] != 0)
        A[c], A[p] = A[p], A[c]
        pivot = A[c][c]
        A[c] = [x / pivot for x in A[c]]
        for r in range(n):
            if r != c and A[r][c] != 0:
                f = A[r][c]
                A[r] = [x - f * y for x, y in zip(A[r], A[c])]
    inverse = [row[n:] for row in A]
    out = []
    for v in vs:
        bv = [sum(a * b for a, b in zip(basis[i], v)) for i in range(n)]
        x = [sum(w * c for w, c in zip(inverse[i], bv)) for i in range(n)]
        back = [sum(x[i] * basis[i][k] for i in range(n)) for k in range(m)]
        out.append(x if back == [Fraction(e) for e in v] else None)
    return out


def gram_det(rows):
    G = [[Fraction(sum(a * b for a, b in zip(r, s))) for s in rows] for r in rows]
    n, det = len(G), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if G[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            G[c], G[p] = G[p], G[c]
            det = -det
        det *= G[c][c]
        for r in range(c + 1, n):
            f = G[r][c] / G[c][c]
            G[r] = [x - f * y for x, y in zip(G[r], G[c])]
    return det


def assert_same_lattice(before, after):
    """Full-rank input: every output row is an integer combination of the
    input rows and the Gram determinants agree (so the index is 1)."""
    for x in solve_all(before, after):
        assert x is not None and all(c.denominator == 1 for c in x)
    assert gram_det(after) == gram_det(before)


def seeded_basis(rng, n, bits):
    return [[rng.randint(-(2 ** bits), 2 ** bits) for _ in range(n)] for _ in range(n)]


def knapsack_basis(rng, n, bits):
    return [[1 if j == i else 0 for j in range(n)] + [rng.randint(0, 2 ** bits)] for i in range(n)]


@pytest.mark.parametrize("n,bits,delta", [(4, 20, None), (8, 40, (99, 100)), (12, 62, None), (20, 30, (3, 4)),
                                          (30, 20, (51, 100))])
def test_lll_of_seeded_full_rank_bases(n, bits, delta):
    rng = random.Random(n * 1000 + bits)
    rows = seeded_basis(rng, n, bits)
    out = t.lat_lll_reduce_rows(rows, *(delta or ()))
    d = Fraction(*delta) if delta else Fraction(3, 4)
    assert_lll_reduced(out, d)
    assert_same_lattice(rows, out)


@pytest.mark.parametrize("n,bits", [(6, 40), (12, 60), (20, 62)])
def test_lll_of_knapsack_bases(n, bits):
    rng = random.Random(bits + n)
    rows = knapsack_basis(rng, n, bits)
    out = t.lat_lll_reduce_rows(rows, 99, 100)
    assert_lll_reduced(out, Fraction(99, 100))
    assert_same_lattice(rows, out)


def integer_det(m):
    """The determinant of a square integer matrix, by exact elimination."""
    a = [[Fraction(x) for x in r] for r in m]
    n, det = len(a), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if a[r][c] != 0), None)
        if p is None:
            return 0
        if p != c:
            a[c], a[p] = a[p], a[c]
            det = -det
        det *= a[c][c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return det


@pytest.mark.parametrize("n", [32, 60])
def test_lll_of_bases_of_nearly_dependent_reals(n):
    # Rows (e_i, v_i) with v_i = round(2^145 * 3/(2i + 3)): the doubles lose
    # their way on these, so FLINT's multiprecision road reduces them (in a
    # child process on the larger basis). A lattice vector is (c, c . v): each output row
    # must be one, with the coefficient rows of determinant +-1.
    rows = [[int(j == i) for j in range(n)] + [round(Fraction(3 * 2 ** 145, 2 * i + 3))] for i in range(n)]
    out = Lattice.from_basis(rows).lll_reduced().basis()
    assert_lll_reduced(out, Fraction(3, 4))
    for r in out:
        assert r[n] == sum(c * row[n] for c, row in zip(r[:n], rows))
    assert abs(integer_det([r[:n] for r in out])) == 1


def test_lll_of_rank_deficient_rows():
    rows = [[3, 1, 4, 1], [6, 2, 8, 2], [2, 7, 1, 8], [5, 8, 5, 9], [1, 1, 1, 1]]
    out = t.lat_lll_reduce_rows(rows)
    assert_lll_reduced(out, Fraction(3, 4))
    assert sum(1 for r in out if any(r)) == 3
    # The same integer span: each side lies in the other.
    nz_in = [r for r in t.lat_lll_reduce_rows(rows) if any(r)]
    for x in solve_all(nz_in, rows):
        assert x is not None and all(c.denominator == 1 for c in x)
    assert t.lat_lll_reduce_rows([[1, 2], [2, 4]]) == [[0, 0], [1, 2]]


def reference_exact_lll(rows, delta):
    """The exact algorithm for dependent rows as a plain transcription:
    Gram-Schmidt from scratch after every row operation, halves rounded
    away from zero, swaps on a failed Lovasz test."""
    b = [list(r) for r in rows]
    n, k = len(b), 1

    def rnd(q):
        r = (abs(q.numerator) * 2 + q.denominator) // (2 * q.denominator)
        return r if q >= 0 else -r

    while k < n:
        while True:
            mu, B = gram_schmidt(b)
            j = next((j for j in range(k - 1, -1, -1) if B[j] != 0 and abs(mu[k][j]) > Fraction(1, 2)), None)
            if j is None:
                break
            r = rnd(mu[k][j])
            b[k] = [x - r * y for x, y in zip(b[k], b[j])]
        mu, B = gram_schmidt(b)
        if B[k - 1] == 0 or B[k] >= (delta - mu[k][k - 1] ** 2) * B[k - 1]:
            k += 1
        else:
            b[k - 1], b[k] = b[k], b[k - 1]
            k = max(k - 1, 1)
    return b


def test_exact_road_follows_the_algorithm_on_dependent_rows():
    rng = random.Random(77)
    for trial in range(12):
        m = rng.randint(2, 4)
        n = m + rng.randint(1, 2)
        rows = [[rng.randint(-30, 30) for _ in range(m)] for _ in range(n)]
        for delta in (Fraction(3, 4), Fraction(99, 100)):
            got = t.lat_lll_reduce_rows(rows, delta.numerator, delta.denominator)
            assert got == reference_exact_lll(rows, delta), (rows, delta)


def test_lll_refusals_and_delta_rules():
    cases = [([], "E-LAT-001", "LLL expects at least one basis row",
              "pass a non-empty list of equally long integer coefficient rows"),
             ([[1, 2], [3]], "E-LAT-002", "row 1 has length 1; expected ambient dimension 2",
              "pad or trim rows so every basis vector lies in ℤ^m for fixed m")]
    for rows, code, text, rem in cases:
        with pytest.raises(LatticeError) as e:
            t.lat_lll_reduce_rows(rows)
        assert type(e.value) is LatticeError
        assert (e.value.code, e.value.remediation) == (code, rem)
        assert str(e.value) == f"[{code}] {text}\nRemediation: {rem}"
    for num, den in [(1, 4), (1, 1), (5, 4)]:
        with pytest.raises(LatticeError) as e:
            t.lat_lll_reduce_rows([[1, 0], [0, 1]], num, den)
        assert e.value.code == "E-LAT-003"
        assert "strictly between ¼ and 1" in str(e.value)
    # delta_den 0 (or a missing part) is the default 3/4, which accepts what
    # 0.99 would change.
    rows = [[10, 0], [6, 8]]
    assert t.lat_lll_reduce_rows(rows, 1, 0) == t.lat_lll_reduce_rows(rows) == t.lat_lll_reduce_rows(rows, 99)
    with pytest.raises(OverflowError, match="LLL matrix entry overflows i64"):
        # A reduced row of this basis has an entry beyond 2^63 - 1.
        t.lat_lll_reduce_rows([[2 ** 63 - 1, -8700453478639326077, 2 ** 62],
                               [2 ** 63 - 1, 2 ** 63 - 2, -2 ** 63],
                               [2 ** 63 - 1, 2 ** 63 - 1, -2 ** 62]])
    with pytest.raises(TypeError):
        t.lat_lll_reduce_rows("12")


# --- construction, refusals, renderings ----------------------------------------


@pytest.mark.parametrize("call,code,fragment", [
    (lambda: Lattice.from_basis([]), "E-LAT-001", "LLL expects at least one basis row"),
    (lambda: Lattice.from_basis([[]]), "E-LAT-001", "LLL expects at least one basis row"),
    (lambda: Lattice.from_basis([[1, 0], [0, 1, 0]]), "E-LAT-002", "row 1 has length 3; expected ambient dimension 2"),
    (lambda: Lattice.from_basis([[1, 2], [2, 4]]), "E-LAT-007", "leading minor 2 is not positive"),
    (lambda: Lattice.from_gram([]), "E-LAT-001", "LLL expects at least one basis row"),
    (lambda: Lattice.from_gram([[2, 1], [0, 2]]), "E-LAT-006", "entry (1,0) differs from (0,1)"),
    (lambda: Lattice.from_gram([[1, 0]]), "E-LAT-005", "got 1x2"),
    (lambda: Lattice.from_gram([[1, 2], [2, 1]]), "E-LAT-007", "leading minor 2"),
    (lambda: Lattice.zn(0), "E-LAT-012", "unsupported lattice parameter: Z^n needs n >= 1"),
    (lambda: Lattice.a_n(0), "E-LAT-012", "A_n needs n >= 1"),
    (lambda: Lattice.d_n(1), "E-LAT-012", "D_n needs n >= 2"),
    (lambda: Lattice.zn(3).theta_series(1000001), "E-LAT-012", "theta series bound exceeds MAX_THETA_NORM"),
    (lambda: Lattice.from_basis([["1/2", 0], [0, 1]]).theta_series(2), "E-LAT-010", "entry (0,0) is not an integer"),
    (lambda: Lattice.from_gram([[2, 1], [1, 2]]).closest_vector([0, 0]), "E-LAT-013", "no ambient coordinates"),
    (lambda: Lattice.zn(3).closest_vector([0, 0]), "E-LAT-011", "expected a vector of length 3, got 2"),
    (lambda: Lattice.zn(25).minimum(), "E-LAT-008", "capped at rank 24; this lattice has rank 25"),
    (lambda: Lattice.zn(25).theta_series(2), "E-LAT-008", "rank 25"),
    (lambda: Lattice.zn(25).shortest_vector(), "E-LAT-008", "rank 25"),
    (lambda: Lattice.zn(25).center_density(), "E-LAT-008", "rank 25"),
    (lambda: Lattice.zn(25).closest_vector([0] * 25), "E-LAT-008", "rank 25"),
    (lambda: Lattice.e8().minimum(budget=1), "E-LAT-009", "exceeded its budget of 1 nodes"),
])
def test_refusals_are_lattice_geometry_errors(call, code, fragment):
    with pytest.raises(LatticeGeometryError) as e:
        call()
    assert e.value.code == code
    assert fragment in str(e.value)
    assert str(e.value).endswith("\nRemediation: " + e.value.remediation)
    assert e.value.span is None


def test_remediations_are_this_areas_own():
    with pytest.raises(LatticeGeometryError) as e:
        Lattice.zn(25).minimum()
    assert e.value.remediation == ("enumeration is exponential in the rank; project to a sublattice or use "
                                   "LLL/BKZ approximations instead")
    with pytest.raises(LatticeGeometryError) as e:
        Lattice.from_gram([[1, 2], [3, 4]])
    assert e.value.remediation == "a Gram matrix is G[i][j] = <b_i, b_j>; supply the full symmetric matrix"


def test_entry_conversion():
    with pytest.raises(TypeError, match="lattice entries are exact: pass an int, a string like '3/2', or a "
                                        "fractions.Fraction, not a float"):
        Lattice.from_basis([[1, 0], [0.5, 1]])
    assert Lattice.from_basis([["1/2", 0], [0, 1]]).determinant() == Fraction(1, 4)
    assert Lattice.from_basis([[" -3/6 ", Fraction(2, 3)], [2 ** 80, 1]]).basis()[0] == [Fraction(-1, 2),
                                                                                        Fraction(2, 3)]
    with pytest.raises(ValueError, match="could not read `1/x` as an exact rational number"):
        Lattice.from_basis([["1/x", 0]])
    with pytest.raises(TypeError, match="No constructor defined"):
        Lattice()
    with pytest.raises(TypeError, match="No constructor defined"):
        t.LatticeVector()


def test_limits_and_argument_order():
    assert (t.LATTICE_MAX_ENUM_RANK, t.LATTICE_DEFAULT_ENUM_NODE_BUDGET, t.LATTICE_MAX_THETA_NORM) == (
        24, 50000000, 1000000)
    z = Lattice.zn(2)
    # closest_vector reads the budget before it converts the target.
    # (a negative budget is an OverflowError, a float entry a TypeError).
    with pytest.raises(OverflowError):
        z.closest_vector([0.5, 0], budget=-1)
    # theta_series reads max_norm before the budget.
    with pytest.raises(OverflowError):
        z.theta_series(-1, budget="x")
    with pytest.raises(TypeError):
        z.theta_series(1, budget="x")
    assert z.theta_series(max_norm=2, budget=None) == [1, 4, 4]


def test_records_and_renderings():
    z2 = Lattice.zn(2)
    assert (z2.rank, z2.ambient_dimension, z2.determinant(), z2.minimum(), z2.kissing_number()) == (2, 2, 1, 1, 4)
    assert repr(z2) == str(z2) == "Lattice(rank=2, ambient_dimension=2, determinant=1)"
    assert repr(Lattice.zn(1).shortest_vector()) in ('LatticeVector(coefficients=["1"], norm=1)',
                                                     'LatticeVector(coefficients=["-1"], norm=1)')
    g = Lattice.from_gram([[2, 1], [1, 2]])
    assert (g.basis(), g.ambient_dimension, g.determinant()) == (None, 2, 3)
    wide = Lattice.from_basis([[1, 0, 0], [0, 1, 1]])
    assert (wide.rank, wide.ambient_dimension) == (2, 3)
    half = Lattice.from_basis([["1/2", 0], [0, 3]])
    assert (half.determinant(), half.covolume(), half.is_integral) == (Fraction(9, 4), 1.5, False)
    red = half.lll_reduced()
    assert red.basis() is not None and red.determinant() == Fraction(9, 4)
    assert Lattice.from_gram([[2, 1], [1, 3]]).is_integral and not Lattice.from_gram([[2, 1], [1, 3]]).is_even
    assert Lattice.from_gram([[2, 1], [1, 2]]).is_even
    a1, d2, d3 = Lattice.a_n(1), Lattice.d_n(2), Lattice.d_n(3)
    assert (a1.basis(), a1.gram_matrix(), a1.ambient_dimension) == ([[1, -1]], [[2]], 2)
    assert Lattice.a_n(2).determinant() == 3
    assert d2.basis() == [[1, -1], [1, 1]] and d2.gram_matrix() == [[2, 0], [0, 2]]
    assert d3.gram_matrix() == [[2, -1, -1], [-1, 2, 0], [-1, 0, 2]]


def test_dual_lattices():
    L = Lattice.from_basis([[2, 1], [0, 3]])
    D = L.dual()
    assert D.dual().gram_matrix() == L.gram_matrix()
    # <y, x> is an integer for every dual and primal basis pair.
    for y in D.basis():
        for x in L.basis():
            assert Fraction(sum(Fraction(a) * b for a, b in zip(y, x))).denominator == 1
    assert D.determinant() == Fraction(1, L.determinant())
    assert Lattice.from_gram([[2, 1], [1, 2]]).dual().basis() is None


def _fraction_inverse(G):
    n = len(G)
    a = [[Fraction(v) for v in row] + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(G)]
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        a[c] = [v / a[c][c] for v in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [row[n:] for row in a]


@pytest.mark.parametrize("n,m,seed", [(3, 5, 1), (14, 14, 2), (20, 23, 3)])
def test_dual_gram_and_basis_match_exact_elimination(n, m, seed):
    # Rational bases, square and not: the dual Gram matrix is G^-1 and the
    # dual basis G^-1 B, checked against an elimination in fractions.
    r = random.Random(seed)
    B = [[Fraction(r.randint(-10**4, 10**4), r.randint(1, 9)) for _ in range(m)] for _ in range(n)]
    L = Lattice.from_basis(B)
    G = L.gram_matrix()
    Ginv = _fraction_inverse(G)
    D = L.dual()
    assert D.gram_matrix() == Ginv
    assert D.basis() == [[sum(Ginv[i][j] * B[j][k] for j in range(n)) for k in range(m)] for i in range(n)]


def test_lll_reduced_integer_road_keeps_the_lattice():
    rows = [[201, 37, 0], [1648, 297, 1], [3, 5, 7]]
    L = Lattice.from_basis(rows).lll_reduced()
    assert_lll_reduced(L.basis(), Fraction(3, 4))
    assert_same_lattice(rows, L.basis())
    # The Gram matrix kept from the reduction is the one of the new rows.
    B = L.basis()
    assert L.gram_matrix() == [[sum(a * b for a, b in zip(r, c)) for c in B] for r in B]


def near_threshold_basis(rng, n, delta):
    """Lower-triangular rows (k_i0, ..., k_i,i-1, s_i, 0, ...), so that
    b*_j = s_j e_j, mu_ij = k_ij / s_j and B_j = s_j^2. With s_j near 2^60,
    coefficients at s_j / 2 or one unit off and diagonals at the integer edge
    of the Lovasz bound put the tests within 2^-57 of their thresholds, finer
    than doubles resolve. Returns the rows and the first failed test ("size"
    or "lovasz", with its row) read off the integers, or None."""
    s = [rng.randrange(2 ** 59, 2 ** 60)]
    k = [[]]
    for i in range(1, n):
        row = []
        for j in range(i):
            h = s[j] // 2
            row.append(rng.choice((1, -1)) * rng.choice((h, h + 1, h - 1, rng.randrange(h))))
        target = -(-(delta.numerator * s[i - 1] ** 2 - delta.denominator * row[-1] ** 2) // delta.denominator)
        edge = max(1, isqrt(target - 1) + 1 if target > 0 else 1)
        s.append(edge - rng.choice((0, 0, 1)))
        k.append(row)
    rows = [k[i] + [s[i]] + [0] * (n - 1 - i) for i in range(n)]
    verdict = None
    for i in range(1, n):
        if any(2 * abs(x) > s[j] for j, x in enumerate(k[i])):
            verdict = ("size", i)
            break
        if delta.denominator * (s[i] ** 2 + k[i][i - 1] ** 2) < delta.numerator * s[i - 1] ** 2:
            verdict = ("lovasz", i)
            break
    return rows, verdict


@pytest.mark.parametrize("delta", [Fraction(3, 4), Fraction(99, 100)])
def test_lll_of_bases_reduced_only_up_to_rounding(delta):
    rng = random.Random(int(delta * 1000))
    verdicts = set()
    for trial in range(40):
        rows, verdict = near_threshold_basis(rng, 2 + trial % 7, delta)
        verdicts.add(verdict and verdict[0])
        # The fixture's verdict agrees with the Fraction check.
        mu, B = gram_schmidt(rows)
        reduced = all(abs(mu[i][j]) <= Fraction(1, 2) for i in range(len(rows)) for j in range(i)) and all(
            B[i] >= (delta - mu[i][i - 1] ** 2) * B[i - 1] for i in range(1, len(rows)))
        assert reduced == (verdict is None)
        out = t.lat_lll_reduce_rows(rows, delta.numerator, delta.denominator)
        assert_lll_reduced(out, delta)
        assert_same_lattice(rows, out)
        if delta == Fraction(3, 4):
            L = Lattice.from_basis(rows).lll_reduced()
            assert_lll_reduced(L.basis(), delta)
            assert L.determinant() == gram_det(rows)
    assert verdicts == {None, "size", "lovasz"}


# --- enumeration against PARI/GP and fplll ----------------------------------------------


@pytest.mark.parametrize("case", REF["grams"], ids=lambda c: f"rank{len(c['gram'])}-det{c['det']}")
def test_enumeration_matches_pari(case):
    L = Lattice.from_gram(case["gram"])
    assert L.determinant() == case["det"]
    assert L.minimum() == case["minimum"]
    assert L.kissing_number() == case["kissing"]
    assert L.theta_series(case["theta_max"]) == case["theta"]
    vs = L.minimal_vectors()
    assert len(vs) == case["kissing"]
    G = case["gram"]
    for v, w in zip(vs[::2], vs[1::2]):
        c = v.coefficients()
        assert w.coefficients() == [-x for x in c]
        assert sum(c[i] * G[i][j] * c[j] for i in range(len(c)) for j in range(len(c))) == case["minimum"]


@pytest.mark.parametrize("case", REF["big"], ids=lambda c: f"rank{len(c['gram'])}")
def test_larger_rank_minima_match_pari(case):
    L = Lattice.from_gram(case["gram"])
    assert (L.minimum(), L.kissing_number()) == (case["minimum"], case["kissing"])


@pytest.mark.parametrize("case", REF["svp_cvp"], ids=lambda c: f"dim{len(c['basis'])}")
def test_svp_and_cvp_match_fplll(case):
    L = Lattice.from_basis(case["basis"])
    v = L.shortest_vector()
    assert v.norm() == case["shortest_norm"]
    assert sum(x * x for x in v.coordinates()) == case["shortest_norm"]
    c = L.closest_vector(case["target"])
    assert c.norm() == case["closest_distance"]
    assert sum((a - b) ** 2 for a, b in zip(c.coordinates(), case["target"])) == case["closest_distance"]


def test_closest_vector_norm_is_the_distance_to_the_target():
    # Rank 1 in the plane: the target's part off the line counts.
    L = Lattice.from_basis([[1, 1]])
    v = L.closest_vector([3, 0])
    assert v.coordinates() in ([1, 1], [2, 2])
    assert v.norm() == 5
    z2 = Lattice.zn(2)
    assert z2.closest_vector(["1/2", "-1/2"]).coefficients() == [0, -1]
    assert z2.closest_vector(["1/2", "1/2"]).norm() == Fraction(1, 2)


# --- named lattices and densities --------------------------------------------------------


def test_named_lattices_known_invariants():
    e8 = Lattice.e8()
    assert (e8.is_even, e8.is_integral, e8.determinant(), e8.minimum(), e8.kissing_number()) == (True, True, 1, 2,
                                                                                                  240)
    assert e8.theta_series(6) == [1, 0, 240, 0, 2160, 0, 6720]
    assert e8.center_density_exact() == Fraction(1, 16) and e8.center_density() == 1 / 16
    z8 = Lattice.zn(8)
    vs = z8.minimal_vectors()
    assert (z8.minimum(), len(vs)) == (1, 16)
    assert all(vs[i + 1].coordinates() == [-x for x in vs[i].coordinates()] for i in range(0, 16, 2))
    d4 = Lattice.d_n(4)
    assert (d4.determinant(), d4.minimum(), d4.kissing_number()) == (4, 2, 24)
    assert d4.theta_series(4) == [1, 0, 24, 0, 24]
    a2 = Lattice.a_n(2)
    assert (a2.minimum(), a2.kissing_number(), a2.center_density_exact()) == (2, 6, None)
    assert Lattice.zn(1).theta_series(4) == [1, 2, 0, 0, 2]
    assert Lattice.zn(2).theta_series(2) == [1, 4, 4]
    assert Lattice.zn(3).theta_series(0) == [1]


def test_leech_lattice():
    L = Lattice.leech()
    assert (L.basis(), L.rank, L.ambient_dimension, L.determinant(), L.is_even) == (None, 24, 24, 1, True)
    assert (L.minimum(), L.kissing_number()) == (4, 196560)
    assert L.theta_series(4) == [1, 0, 0, 0, 196560]


def test_densities():
    assert Lattice.zn(1).packing_density() == 1.0
    assert Lattice.zn(2).packing_density() == pytest.approx(0.7853981633974483, rel=1e-15)
    assert Lattice.zn(2).center_density_exact() == Fraction(1, 4)
    # Odd ranks: exact when the root is rational (Z^1: 1/2, Z^3: 1/8).
    assert Lattice.zn(1).center_density_exact() == Fraction(1, 2)
    assert Lattice.zn(3).center_density_exact() == Fraction(1, 8)
    assert Lattice.a_n(3).center_density_exact() is None  # det 4, lambda 2: sqrt(1/32) irrational
    assert Lattice.e8().hermite_invariant() == 2.0


def test_budget_failure_leaves_the_memo_empty():
    e8 = Lattice.e8()
    with pytest.raises(LatticeGeometryError):
        e8.kissing_number(budget=10)
    assert e8.minimum() == 2
    assert e8.kissing_number(budget=10 ** 6) == 240


def test_long_loops_stop_on_the_callers_budget():
    z = Lattice.zn(20)
    e8 = Lattice.e8()
    t.push_budget(wall_ms=0)
    try:
        with pytest.raises(t.BudgetExceededError) as e:
            z.theta_series(12)
        assert e.value.code == "E-BUDGET-001"
        with pytest.raises(t.BudgetExceededError):
            e8.minimum()
        with pytest.raises(t.BudgetExceededError):
            t.lat_lll_reduce_rows([[1, 2, 3], [4, 5, 6], [7, 8, 10]])
    finally:
        t.pop_budget()
    # A stop is never a memo value.
    assert e8.minimum() == 2


def test_step_limits_on_the_determinant_and_what_rests_on_it():
    """The determinant refactors the Gram matrix and polls the budget on the
    way: under every small step limit each call answers what it answers
    without a limit, or stops with BudgetExceededError (E-BUDGET-002) --
    on a lattice built before the limit, one built under it, and the Leech
    lattice, whose construction checks its determinant."""
    rows = [[3, 1, 4, 1], [5, 9, 2, 6], [5, 3, 5, 8], [9, 7, 9, 3]]
    det = gram_det(rows)
    built = Lattice.from_basis(rows)
    hermite = built.hermite_invariant()
    calls = {
        "determinant": (lambda L: L.determinant(), lambda r: r == det),
        "covolume": (lambda L: L.covolume(), lambda r: r == pytest.approx(float(det) ** 0.5, rel=1e-15)),
        "hermite_invariant": (lambda L: L.hermite_invariant(), lambda r: r == hermite),
        "repr": (repr, lambda r: r.endswith(f"determinant={det})")),
    }
    for name, (call, right) in calls.items():
        for make in (lambda: built, lambda: Lattice.from_basis(rows)):
            answered = 0
            for limit in range(1, 400):
                t.push_budget(max_steps=limit)
                try:
                    got = call(make())
                except t.BudgetExceededError as e:
                    assert e.code == "E-BUDGET-002", (name, limit)
                    continue
                finally:
                    t.pop_budget()
                assert right(got), (name, limit, got)
                answered += 1
                if answered == 3:
                    break
            assert answered == 3, name
    answered = 0
    for limit in range(1, 1000):
        t.push_budget(max_steps=limit)
        try:
            L = Lattice.leech()
        except t.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002", limit
            continue
        finally:
            t.pop_budget()
        assert L.determinant() == 1 and L.is_even, limit
        answered += 1
        if answered == 3:
            break
    assert answered == 3


def test_named_sizes_are_admitted_before_building():
    with pytest.raises(t.BudgetExceededError) as e:
        Lattice.zn(10 ** 9)
    assert e.value.code in ("E-BUDGET-004", "E-BUDGET-006")

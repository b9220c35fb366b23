"""diophantine and DiophantineSolution: circles, Pell units and generalised
Pell equations against SymPy (pinned in test_diophantine_reference.json),
linear families checked by substitution, the refusals and the two inputs
whose naive searches do not end."""

import json
import os
import time

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_diophantine_reference.json")) as f:
    REF = json.load(f)


@pytest.fixture
def xy():
    pool = T.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def ints(seq):
    return [int(str(e)) for e in seq]


@pytest.mark.parametrize("case", REF["circles"], ids=[str(c["n"]) for c in REF["circles"]])
def test_circles(xy, case):
    pool, x, y = xy
    r = T.diophantine(x**2 + y**2 - pool.integer(case["n"]), [x, y])
    want = sorted(tuple(p) for p in case["points"])
    if not want:
        assert r.kind == "no_solution" and r.points is None
        return
    assert r.kind == "finite"
    pts = [tuple(ints(p)) for p in r.points]
    assert sorted(pts) == want and len(set(pts)) == len(pts)
    # Order: the first representation both ways, then by increasing min(x, y).
    rest = pts[2:] if pts[0] != pts[0][::-1] else pts[1:]
    mins = [min(p) for p in rest]
    assert mins == sorted(mins)
    assert r.parametric is None and r.parameter is None and r.fundamental is None


def test_circle_order_and_scaling(xy):
    pool, x, y = xy
    r = T.diophantine(x**2 + y**2 - 25, [x, y])
    assert [ints(p) for p in r.points] == [[3, 4], [4, 3], [0, 5], [5, 0]]
    assert [ints(p) for p in T.diophantine(-x**2 - y**2 + 25, [x, y]).points] == [[3, 4], [4, 3], [0, 5], [5, 0]]
    assert [ints(p) for p in T.diophantine(3 * x**2 + 3 * y**2 - 24, [x, y]).points] == [[2, 2]]
    assert T.diophantine(2 * x**2 + 2 * y**2 - 3, [x, y]).kind == "no_solution"


@pytest.mark.parametrize("case", REF["units"], ids=[str(c["D"]) for c in REF["units"]])
def test_pell_units(xy, case):
    pool, x, y = xy
    r = T.diophantine(x**2 - pool.integer(case["D"]) * y**2 - 1, [x, y])
    assert r.kind == "pell_fundamental"
    assert ints([r.pell_d]) == [case["D"]]
    assert ints(r.fundamental) == case["unit"]
    assert r.fundamental is not r.fundamental and r.fundamental == r.fundamental


@pytest.mark.parametrize("case", REF["general"], ids=[f'{c["D"]},{c["N"]}' for c in REF["general"]])
def test_generalised_pell(xy, case):
    pool, x, y = xy
    D, N = case["D"], case["N"]
    if not case["solvable"]:
        try:
            r = T.diophantine(x**2 - pool.integer(D) * y**2 - pool.integer(N), [x, y])
            assert r.kind == "no_solution"
        except T.DiophantineError as e:
            assert e.code == "E-DIOPH-004"
        return
    r = T.diophantine(x**2 - pool.integer(D) * y**2 - pool.integer(N), [x, y])
    assert r.kind == "pell_generalized"
    assert ints([r.pell_d, r.pell_n]) == [D, N]
    X, Y = ints(r.pell_particular)
    assert X * X - D * Y * Y == N
    u, v = ints(r.pell_unit)
    assert u * u - D * v * v == 1 and u > 1


def test_pell_reductions(xy):
    pool, x, y = xy
    for e in (-2 * x**2 + y**2 - 1, 2 * x**2 - 4 * y**2 - 2):
        r = T.diophantine(e, [x, y])
        assert r.kind == "pell_fundamental" and ints([r.pell_d]) == [2] and ints(r.fundamental) == [3, 2]
    assert T.diophantine(2 * x**2 - 4 * y**2 - 3, [x, y]).kind == "no_solution"
    r = T.diophantine(x**2 - 2 * y**2 + 1, [x, y])
    assert (r.kind, ints([r.pell_n]), ints(r.pell_particular), ints(r.pell_unit)) == (
        "pell_generalized", [-1], [1, 1], [3, 2])


@pytest.mark.parametrize("a,b,c", [(3, 6, -9), (-2, -4, 6), (1, 2, -5), (7, -5, 3), (0, 4, 8), (6, 0, -12)])
def test_linear_families(xy, a, b, c):
    pool, x, y = xy
    r = T.diophantine(a * x + b * y + c, [x, y])
    assert r.kind == "parametric_linear"
    t = r.parameter
    fx, fy = r.parametric
    seen = []
    for k in range(-3, 4):
        X, Y = round(T.eval_expr(fx, {t: float(k)})), round(T.eval_expr(fy, {t: float(k)}))
        assert a * X + b * Y + c == 0
        seen.append((X, Y))
    # Consecutive parameters give neighbouring solutions: the family is all.
    import math
    g = math.gcd(a, b)
    dx, dy = seen[1][0] - seen[0][0], seen[1][1] - seen[0][1]
    assert (abs(dx), abs(dy)) == (abs(b // g), abs(a // g))
    assert T.diophantine(2 * x + 4 * y + 1, [x, y]).kind == "no_solution"


def test_homogeneous_pell_type(xy):
    pool, x, y = xy
    r = T.diophantine(x**2 - 4 * y**2, [x, y])
    t = r.parameter
    assert r.kind == "parametric_linear"
    assert [T.eval_expr(e, {t: 5.0}) for e in r.parametric] == [10.0, 5.0]
    r = T.diophantine(4 * x**2 - 9 * y**2, [x, y])
    assert [T.eval_expr(e, {r.parameter: 1.0}) for e in r.parametric] == [3.0, 2.0]
    r = T.diophantine(x**2 - 2 * y**2, [x, y])
    assert r.kind == "finite" and [ints(p) for p in r.points] == [[0, 0]]


def test_refusals(xy):
    pool, x, y = xy
    z = pool.symbol("z")
    cases = [
        (x**2 + 2 * y**2 - 4, "E-DIOPH-003", "x² and y² must have equal coefficients for the ellipse case"),
        (x**2 + x * y - 1, "E-DIOPH-003", "quadratic with linear or xy terms is not implemented"),
        (x**2 + x - 1, "E-DIOPH-003", "quadratic with linear or xy terms is not implemented"),
        (x**2 - 4, "E-DIOPH-003", "unrecognized binary quadratic shape"),
        (x**3 - y, "E-DIOPH-003", "degree > 2 is not supported"),
        (2 * x**2 - 3 * y**2 - 1, "E-DIOPH-003",
         "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"),
        (x**2 - 4 * y**2 - 1, "E-DIOPH-003", "no fundamental unit (D may be a perfect square)"),
        (x - x, "E-DIOPH-003", "the equation does not involve x or y"),
        (pool.rational(1, 2) * x + y, "E-DIOPH-002", None),
        (x + z, "E-DIOPH-001", "not a polynomial: free symbol 'z' not in variable list"),
    ]
    for e, code, detail in cases:
        with pytest.raises(T.DiophantineError) as info:
            T.diophantine(e, [x, y])
        assert info.value.code == code
        text = str(info.value).split("\n")[0]
        if code == "E-DIOPH-003":
            assert text == f"[{code}] diophantine: unsupported: {detail}"
            assert info.value.remediation.startswith("supported: linear two-variable")
        elif code == "E-DIOPH-002":
            assert text == "[E-DIOPH-002] diophantine: coefficients must be rational integers"
        else:
            assert text == f"[{code}] diophantine: {detail}"
    # A non-zero constant has no solution.
    assert T.diophantine(x - x + 3, [x, y]).kind == "no_solution"
    for vs in ([x], [x, y, z]):
        with pytest.raises(ValueError, match="^diophantine requires exactly two Expr variables$"):
            T.diophantine(x + y, vs)
    assert repr(T.diophantine(x + y, [x, y])) == "DiophantineSolution(kind=parametric_linear)"


def test_searches_that_would_not_end(xy):
    pool, x, y = xy
    start = time.monotonic()
    # n = 3·10^40 has 3 to an odd power: no point, decided without a scan.
    assert T.diophantine(x**2 + y**2 - 3 * pool.integer(10) ** 40, [x, y]).kind == "no_solution"
    # |N| < √D and no convergent within two periods: no solution.
    assert T.diophantine(x**2 - pool.integer(1000003) * y**2 - 7, [x, y]).kind == "no_solution"
    # A large circle lists all its points.
    r = T.diophantine(x**2 + y**2 - pool.integer(5) ** 40, [x, y])
    pts = [ints(p) for p in r.points]
    assert len(pts) == 42 and all(a * a + b * b == 5**40 for a, b in pts)
    assert time.monotonic() - start < 5

"""Places, function-field elements, divisors, divisor classes and Riemann–Roch spaces."""
import os
import subprocess
import sys
import textwrap
from fractions import Fraction
from math import isqrt

import pytest

import tessaryn as ts
from tessaryn import (Divisor, DivisorClass, FunctionField, FunctionFieldElement, FunctionFieldError, Place,
                      RiemannRochSpace, riemann_roch)

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "cpp", "funcfield", "torsion_fixtures.txt")
INF = Place.infinity()


def quintic():
    return FunctionField.hyperelliptic([1, 0, 0, 0, 0, 1])


def cubic():
    return FunctionField.hyperelliptic([1, 0, 0, 1])


def code_of(excinfo):
    e = excinfo.value
    assert str(e).startswith("[" + e.code + "] ") and "\nRemediation: " in str(e)
    assert e.span is None and e.remediation
    return e.code


def test_places():
    p = Place.finite("3/2", 0)
    assert p.x == Fraction(3, 2) and type(p.y) is int and p.y == 0 and p.is_ramified and p.degree == 1
    assert str(Place.finite(Fraction(1, 2), -3)) == "(1/2, -3)"
    assert repr(Place.finite(1, Fraction(-1, 2))) == "Place((1, -1/2))"
    assert INF.x is None and INF.y is None and str(INF) == "∞" and repr(INF) == "Place(∞)"
    assert INF.is_ramified and INF.is_infinite and INF.involution() == INF
    assert Place.finite(1, 2).involution() == Place.finite(1, -2)
    assert len({Place.finite(1, 2), Place.finite(1, 2)}) == 1
    assert hash(Place.finite(1, 2)) == hash(Place.finite(Fraction(2, 2), 2))
    with pytest.raises(TypeError, match="^function-field coordinates are exact"):
        Place.finite(1.0, 2)
    with pytest.raises(ValueError, match=r"^could not read `1.5` as an exact rational number$"):
        Place.finite("1.5", 0)
    with pytest.raises(TypeError):
        Place.finite(1, 2) < Place.finite(1, 3)
    with pytest.raises(TypeError):
        Place()


def test_coefficient_lists_refuse_str():
    with pytest.raises(TypeError, match="not a str"):
        FunctionField.hyperelliptic("1001")
    with pytest.raises(TypeError, match="not a str"):
        FunctionField(["1", "", "1"])
    with pytest.raises(TypeError, match="not a str"):
        FunctionFieldElement(cubic(), "12")


def test_elements_compare_as_functions():
    F = cubic()
    x, y = FunctionFieldElement.x(F), FunctionFieldElement.y(F)
    assert repr(x) == 'FunctionFieldElement(p=["0", "1"], q=[], d=["1"])'
    # (2)/(2) is the function 1; the representation is kept.
    two_halves = FunctionFieldElement(F, [2], d=[2])
    assert two_halves == FunctionFieldElement(F, [1]) and two_halves.denominator() == [2]
    assert FunctionFieldElement(F, [], [0, 1], [0, 1]) == y and x != y
    yy = y * y
    assert yy.numerator_rational_part() == F.curve() and yy.numerator_algebraic_part() == []
    assert y.numerator_norm() == [-1, 0, 0, -1] and x.numerator_norm() == [0, 0, 1]
    assert yy.field == F and not x.is_zero and FunctionFieldElement(F, []).is_zero
    with pytest.raises(FunctionFieldError) as e:
        x * FunctionFieldElement.x(FunctionField.hyperelliptic([1, 1, 0, 1]))
    assert code_of(e) == "E-FFLD-009"
    with pytest.raises(TypeError):
        x * 2
    with pytest.raises(FunctionFieldError, match="a function-field element cannot have a zero denominator") as e:
        FunctionFieldElement(F, [1], d=[0, 0])
    assert code_of(e) == "E-FFLD-001"
    with pytest.raises(TypeError):
        FunctionFieldElement(F, [1.0])
    with pytest.raises(TypeError):
        FunctionFieldElement("F", [1])


@pytest.mark.parametrize("a, p, q, d, text", [
    ([1, 0, 0, 1], [0, 1], [], [1], "(0, -1) + (0, 1) + -2·∞"),
    ([1, 0, 0, 1], [-2, 1], [], [1], "(2, -3) + (2, 3) + -2·∞"),
    ([1, 0, 0, 1], [-1], [1], [1], "3·(0, 1) + -3·∞"),
    ([1, 0, 0, 1], [-2, 1], [], [0, 1], "-1·(0, -1) + -1·(0, 1) + (2, -3) + (2, 3)"),
    ([0, -1, 0, 1], [], [1], [1], "(-1, 0) + (0, 0) + (1, 0) + -3·∞"),
    ([1, 0, 0, 0, 0, 1], [-1], [1], [1], "5·(0, 1) + -5·∞"),
])
def test_divisors_of_functions(a, p, q, d, text):
    F = FunctionField.hyperelliptic(a)
    D = FunctionFieldElement(F, p, q, d).divisor()
    assert str(D) == text and D.degree == 0
    assert F.is_principal(D) and D.divisor_class().is_identity


def test_divisor_refusals_of_functions():
    F = cubic()
    with pytest.raises(FunctionFieldError, match="the numerator has a norm that does not split") as e:
        FunctionFieldElement.y(F).divisor()
    assert code_of(e) == "E-FFLD-003"
    with pytest.raises(FunctionFieldError, match=r"a\(x\) = 2 is not a rational square") as e:
        FunctionFieldElement(F, [-1, 1]).divisor()
    assert code_of(e) == "E-FFLD-003"
    with pytest.raises(FunctionFieldError) as e:
        FunctionFieldElement(F, []).divisor()
    assert code_of(e) == "E-FFLD-008"
    with pytest.raises(FunctionFieldError, match="divisor_of_function") as e:
        FunctionFieldElement.x(FunctionField.hyperelliptic([1, 0, 0, 0, 1])).divisor()
    assert code_of(e) == "E-FFLD-002"


def test_divisors():
    F = quintic()
    P, Q = Place.finite(0, 1), Place.finite(0, -1)
    Z = Divisor(F, [(P, 1), (P, -1)])
    assert Z.is_zero and len(Z) == 0 and str(Z) == "0" and repr(Z) == "Divisor(0)" and Z == Divisor.zero(F)
    D = Divisor(F, [(INF, 3), (P, 1)])
    assert D.support() == [P, INF] and str(D) == "(0, 1) + 3·∞" and D.degree == 4
    assert D.terms() == [(P, 1), (INF, 3)] and D.field == F
    assert Divisor(F, [(P, "2")]) == 2 * Divisor(F, [(P, 1)]) == Divisor(F, [(P, 1)]) * "2"
    assert D.coefficient(Place.finite(5, 7)) == 0 and D.coefficient(INF) == 3
    assert D.involution().involution() == D and (D - D).is_zero and (0 * D).is_zero and (-D).degree == -4
    assert D.is_effective and not (-D).is_effective
    a, b, q = Divisor(F, [(P, 1)]), Divisor(F, [(P, 2)]), Divisor(F, [(Q, 1)])
    assert a <= b and a < b and b >= a and b > a and not a > b
    assert not (a <= q or a >= q or a < q or a > q or a == q)
    with pytest.raises(FunctionFieldError, match=r"^\[E-FFLD-004\] \(0, 2\) is not on the curve: y² ≠ a\(x\)") as e:
        Divisor(F, [(Place.finite(0, 2), 1)])
    assert code_of(e) == "E-FFLD-004"
    with pytest.raises(ValueError, match=r"^could not read `1.5` as an integer$"):
        Divisor(F, [(P, 1.5)])
    with pytest.raises(TypeError):
        Divisor(F, [((0, 1), 1)])
    with pytest.raises(IndexError):
        Divisor(F, [(P,)])
    with pytest.raises(FunctionFieldError, match="`Divisor`") as e:
        Divisor.zero(FunctionField.hyperelliptic([1, 0, 0, 0, 1]))
    assert code_of(e) == "E-FFLD-002"
    G = FunctionField.hyperelliptic([1, 1, 0, 0, 0, 1])
    with pytest.raises(FunctionFieldError) as e:
        Divisor(F, [(P, 1)]) + Divisor(G, [(P, 1)])
    assert code_of(e) == "E-FFLD-009"
    assert Divisor(F, [(P, 1)]) != Divisor(G, [(P, 1)])
    with pytest.raises(TypeError):
        hash(D)


def test_canonical_divisors():
    assert str(cubic().canonical_divisor()) == "0"
    assert str(quintic().canonical_divisor()) == "2·∞"
    assert str(FunctionField.hyperelliptic([0, 1]).canonical_divisor()) == "-2·∞"
    with pytest.raises(FunctionFieldError) as e:
        FunctionField.hyperelliptic([1, 0, 0, 0, 1]).canonical_divisor()
    assert code_of(e) == "E-FFLD-002"


def test_divisor_classes():
    F = cubic()
    P = Divisor(F, [(Place.finite(0, 1), 1), (INF, -1)]).divisor_class()
    assert P == DivisorClass.of(Divisor(F, [(Place.finite(0, 1), 1), (INF, -1)]))
    assert P.mumford_u() == [0, 1] and P.mumford_v() == [1] and P.weight == 1
    assert repr(P) == "DivisorClass([u = [0, 1], v = [1]])"
    I = DivisorClass.identity(F)
    assert repr(I) == "DivisorClass([0])" and I.is_identity and I.weight == 0 and I.order() == 1
    assert P - P == I and 0 * P == I and P + (-P) == I
    assert 2 * P == P + P == P * 2 == P * "2"
    assert P.order() == 3 and P.is_torsion()
    assert (2 * P).reduced_divisor() == Divisor(F, [(Place.finite(0, -1), 1), (INF, -1)])
    assert I * (2 ** 64 - 1) == I
    with pytest.raises(FunctionFieldError, match="the multiplier 18446744073709551616 exceeds a machine word") as e:
        P * 2 ** 64
    assert code_of(e) == "E-FFLD-010"
    with pytest.raises(ValueError, match=r"^could not read `2.5` as an integer$"):
        P * 2.5
    with pytest.raises(FunctionFieldError) as e:
        DivisorClass.of(Divisor(F, [(Place.finite(0, 1), 1)]))
    assert code_of(e) == "E-FFLD-005"
    with pytest.raises(FunctionFieldError) as e:
        F.is_principal(Divisor(F, [(Place.finite(0, 1), 1)]))
    assert code_of(e) == "E-FFLD-005"
    other = DivisorClass.identity(FunctionField.hyperelliptic([1, 1, 0, 1]))
    with pytest.raises(FunctionFieldError) as e:
        I + other
    assert code_of(e) == "E-FFLD-009"
    assert I != other
    with pytest.raises(FunctionFieldError) as e:
        DivisorClass.identity(FunctionField.hyperelliptic([1, 0, 0, 0, 1]))
    assert code_of(e) == "E-FFLD-002"
    with pytest.raises(TypeError):
        DivisorClass()
    with pytest.raises(TypeError):
        P < P
    # An irreducible quadratic u: weight answers, the reduced divisor refuses.
    H = FunctionField.hyperelliptic([1, -1, 0, 0, 0, 1])
    W = Divisor(H, [(Place.finite(0, 1), 1), (Place.finite(1, 1), 1), (Place.finite(-1, 1), 1),
                    (INF, -3)]).divisor_class()
    assert W.weight == 2 and W.mumford_u() == [1, 0, 1]
    with pytest.raises(FunctionFieldError, match="does not split over ℚ") as e:
        W.reduced_divisor()
    assert code_of(e) == "E-FFLD-003"


def fixtures():
    with open(FIXTURES) as fh:
        for line in fh:
            order, a, pt, _ = (part.split() for part in line.split("|"))
            yield int(order[0]), [Fraction(c) for c in a], Fraction(pt[0]), Fraction(pt[1])


def test_orders_against_pari():
    cases = list(fixtures())
    assert {n for n, *_ in cases} >= {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}
    for n, a, x, y in cases:
        F = FunctionField.hyperelliptic(a)
        # The field moves square factors of the content out of a: its curve is
        # s²·a, and the normalised y is s·y.
        s2 = Fraction(F.curve()[-1]) / a[-1]
        s = Fraction(isqrt(s2.numerator), isqrt(s2.denominator))
        assert s * s == s2 and [s2 * c for c in a] == F.curve()
        yn = s * y
        assert F.contains_point(x, yn)
        c = Divisor(F, [(Place.finite(x, yn), 1), (INF, -1)]).divisor_class()
        if n == 0:
            with pytest.raises(FunctionFieldError) as e:
                c.order()
            assert code_of(e) == "E-FFLD-007"
            assert c.is_torsion() is False
        else:
            assert c.order() == n and c.is_torsion() is True
            assert (n * c).is_identity and not ((n - 1) * c).is_identity


def test_riemann_roch_spaces():
    F = cubic()
    P, Q = Place.finite(0, 1), Place.finite(0, -1)
    L = riemann_roch(Divisor.zero(F))
    assert L.dimension == 1 and len(L) == 1 and repr(L) == "RiemannRochSpace(dim=1, D=0)"
    assert L.basis()[0] == FunctionFieldElement(F, [1]) and L.divisor() == Divisor.zero(F)
    for m, dim in [(1, 1), (2, 2), (3, 3), (7, 7)]:
        D = Divisor(F, [(INF, m)])
        assert D.riemann_roch().dimension == dim == m  # deg D − g + 1 with g = 1
    assert Divisor(F, [(P, 1), (Q, 1)]).riemann_roch().dimension == 2
    assert Divisor(F, [(P, -1)]).riemann_roch().dimension == 0
    # Genus 2 and 3 on split curves: div u + D ≥ 0 for every basis element.
    for a in ([0, 4, 0, -5, 0, 1], [0, -36, 0, 49, 0, -14, 0, 1]):
        G = FunctionField.hyperelliptic(a)
        g = G.genus
        for m in range(2 * g - 1, 2 * g + 4):
            D = Divisor(G, [(INF, m - 1), (Place.finite(0, 0), 1)])
            L = riemann_roch(D)
            assert L.dimension == m - g + 1
            for u in L.basis():
                assert (u.divisor() + D).is_effective
    with pytest.raises(FunctionFieldError, match="4097 unknowns") as e:
        riemann_roch(Divisor(F, [(INF, 4097)]))
    assert code_of(e) == "E-FFLD-010"
    with pytest.raises(TypeError):
        riemann_roch(F)
    with pytest.raises(TypeError):
        RiemannRochSpace()


def test_budget_stop_raises_the_budget_error():
    F = FunctionField.hyperelliptic([1, 1, 0, 1])
    c = Divisor(F, [(Place.finite(0, 1), 1), (INF, -1)]).divisor_class()
    ts.push_budget(max_steps=3)
    try:
        with pytest.raises(ts.BudgetExceededError):
            c.order()
    finally:
        ts.pop_budget()
    with pytest.raises(FunctionFieldError) as e:
        c.order()
    assert code_of(e) == "E-FFLD-007"


def test_construction_stops_on_the_budget():
    # The square-free split polls the budget: a stop is the budget error,
    # never a field built from a partial split.
    p = [1]
    for f, m in [([1, 1], 2), ([2, 1], 3), ([3, 0, 1], 4), ([5, 1], 1), ([7, 0, 0, 1], 5)]:
        for _ in range(m):
            p = [sum(p[i] * f[k - i] for i in range(len(p)) if 0 <= k - i < len(f)) for k in range(len(p) + len(f) - 1)]
    ts.push_budget(max_steps=2)
    try:
        with pytest.raises(ts.BudgetExceededError):
            FunctionField.hyperelliptic(p)
    finally:
        ts.pop_budget()
    F = FunctionField.hyperelliptic(p)
    assert F.curve() == [70, 49, 7, 10, 7, 1] and F.genus == 2  # (x + 2)(x + 5)(x³ + 7)


SOUND_FIXES = {
    # Heights of a class of infinite order grow like n²: refused, not run.
    "multiple": "c = Divisor(F, [(Place.finite(0, 1), 1), (Place.infinity(), -1)]).divisor_class(); c * 2**40",
    "of": "DivisorClass.of(Divisor(F, [(Place.finite(0, 1), 2**40), (Place.infinity(), -2**40)]))",
    # M·P + M·ι(P) − 2M·∞ would need h = x^M.
    "denominator": "riemann_roch(Divisor(F, [(Place.finite(0, 1), 2**40), (Place.finite(0, -1), 2**40),"
                   " (Place.infinity(), -2**41)]))",
    # Genus 10: the order searches are capped in total.
    "genus": "G = FunctionField.hyperelliptic([1, 1] + [0] * 19 + [1]);"
             " Divisor(G, [(Place.finite(0, 1), 1), (Place.infinity(), -1)]).divisor_class().order()",
}


@pytest.mark.parametrize("name", sorted(SOUND_FIXES))
def test_sound_fixes_refuse_within_seconds(name):
    code = textwrap.dedent(f"""
        from tessaryn import *
        F = FunctionField.hyperelliptic([1, 1, 0, 1])
        try:
            {SOUND_FIXES[name]}
        except FunctionFieldError as e:
            print(e.code)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                       env={**os.environ})
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == ("E-FFLD-006" if name == "genus" else "E-FFLD-010")

"""Fps: lazy exact power series. Coefficients of products, inverses,
compositions and reversions agree with SymPy's expansions of the closed forms
(test_fps_reference.json, made by test_fps_reference_make.py); the error
codes, the order limits, the snapshot semantics of from_expr and the thread
binding are checked directly."""

import json
import threading
from fractions import Fraction as Fr
from pathlib import Path

import pytest

import tessaryn as t

REFERENCE = json.loads(Path(__file__).with_name("test_fps_reference.json").read_text())
F = t.Fps


def build(tree):
    head = tree[0]
    simple = {"x": F.x, "exp": F.exp_series, "sin": F.sin_series, "cos": F.cos_series,
              "log1p": F.log1p_series, "atan": F.atan_series}
    if head in simple:
        return simple[head]()
    if head == "binomial":
        return F.binomial_series(Fr(tree[1], tree[2]))
    if head == "const":
        return F.constant(Fr(tree[1], tree[2]))
    if head == "poly":
        return F.from_poly(tree[1])
    if head == "rational":
        return F.from_rational(tree[1], tree[2])
    if head == "scale":
        return build(tree[1]).scale(Fr(tree[2], tree[3]))
    if head in ("add", "sub", "mul", "div", "compose"):
        return getattr(build(tree[1]), head)(build(tree[2]))
    return getattr(build(tree[1]), head)()


@pytest.mark.parametrize("case", REFERENCE["cases"], ids=[c["name"] for c in REFERENCE["cases"]])
def test_coefficients_agree_with_sympy(case):
    expected = [Fr(int(p), int(q)) for p, q in case["coefficients"]]
    got = build(case["tree"]).coeffs(REFERENCE["order"])
    assert got == expected, case["closed_form"]


def test_classical_coefficients_and_types():
    e = F.exp_series()
    assert e.coeff(5) == Fr(1, 120)
    assert type(e.coeff(0)) is int and e.coeff(0) == 1
    assert type(e.coeff(3)) is Fr
    assert F.log1p_series().coeffs(3) == [0, 1, Fr(-1, 2)]
    assert F.binomial_series(Fr(1, 2)).coeff(2) == Fr(-1, 8)
    assert F.from_rational([1], [1, -1]).coeffs(6) == [1] * 6
    assert F.from_poly([1, -1]).inverse().coeffs(4) == [1, 1, 1, 1]
    assert F.sin_series().mul(F.cos_series()).coeffs(6) == [0, 1, 0, Fr(-2, 3), 0, Fr(2, 15)]
    assert F.from_poly([0, 1, 1]).revert().coeffs(6) == [0, 1, -1, 2, -5, 14]
    assert F.exp_series().compose(F.sin_series()).coeffs(5) == [1, 1, Fr(1, 2), 0, Fr(-1, 8)]
    # shift-free identities: d/dx ∫ f = f, and (f + g) − g = f
    f = F.atan_series()
    assert f.integral().derivative().coeffs(20) == f.coeffs(20)
    assert f.add(F.exp_series()).sub(F.exp_series()).coeffs(20) == f.coeffs(20)
    assert repr(F.zero()) == "Fps(...)" and F.zero().coeffs(0) == []


def test_long_prefixes_match_factorials():
    # Past several conversion blocks of the coefficient list: sin, cos and
    # exp from their recurrences against 1/k! from math.factorial.
    import math
    n = 700
    sin, cos, exp = F.sin_series().coeffs(n), F.cos_series().coeffs(n), F.exp_series().coeffs(n)
    for k in range(n):
        inv = Fr(1, math.factorial(k))
        assert exp[k] == inv
        assert sin[k] == (0 if k % 2 == 0 else inv * (-1) ** ((k - 1) // 2))
        assert cos[k] == (0 if k % 2 == 1 else inv * (-1) ** (k // 2))
    assert F.sin_series().coeff(n + 1) == Fr((-1) ** (n // 2), math.factorial(n + 1))


@pytest.mark.parametrize("make, code", [
    (lambda: F.from_rational([1], [0, 1]), "E-FPS-001"),
    (lambda: F.from_rational([1], []), "E-FPS-001"),
    (lambda: F.x().inverse(), "E-FPS-006"),
    (lambda: F.exp_series().div(F.sin_series()), "E-FPS-006"),
    (lambda: F.exp_series().compose(F.cos_series()), "E-FPS-004"),
    (lambda: F.cos_series().revert(), "E-FPS-004"),
    (lambda: F.from_poly([0, 0, 1, 1]).revert(), "E-FPS-006"),
])
def test_refusals_at_construction(make, code):
    with pytest.raises(t.FpsError) as info:
        make()
    assert info.value.code == code
    assert "Remediation: " in str(info.value)


def test_order_limits_and_coefficient_conversion(pool, x):
    with pytest.raises(ValueError, match=r"^Fps coefficient index must be at most 1048576 \(got 1048577\)$"):
        F.x().coeff(1048577)
    with pytest.raises(ValueError, match="Fps coefficient count must be at most 1048576"):
        F.x().coeffs(1048577)
    with pytest.raises(ValueError, match="Fps order must be at most 1048576"):
        F.x().to_expr(x, 1048577)
    with pytest.raises(ValueError, match="Fps order must be at most 1048576"):
        F.from_expr(x, x, order=1048577)

    class BadDen:
        numerator = 1
        denominator = 0

    with pytest.raises(ZeroDivisionError, match="^Fps coefficient denominator is zero$"):
        F.constant(BadDen())
    with pytest.raises(TypeError, match="^cannot coerce 0.5 to a rational$"):
        F.constant(0.5)
    with pytest.raises(TypeError):
        F.exp_series().mul(3)


def test_to_expr(pool, x):
    assert F.x().to_expr(x, 3) == 1 * x + pool.big_o(x**3)
    assert F.exp_series().to_expr(x, 0) == pool.big_o(x**0)
    e = F.from_poly([2, 0, Fr(1, 3)]).to_expr(x, 4)
    assert e == 2 + Fr(1, 3) * x**2 + pool.big_o(x**4)


def test_from_expr_snapshot_and_failures(pool, x):
    a = pool.symbol("a")
    s = F.from_expr(t.exp(x) * t.cos(x), x, order=12)
    assert s.coeffs(12) == F.exp_series().mul(F.cos_series()).coeffs(12)
    # a snapshot: coefficients past the order read as 0
    short = F.from_expr(t.exp(x), x, order=4)
    assert short.coeff(3) == Fr(1, 6) and short.coeff(10) == 0
    with pytest.raises(t.FpsError) as pole:
        F.from_expr(1 / x, x)
    assert pole.value.code == "E-FPS-002"
    with pytest.raises(t.FpsError) as sym:
        F.from_expr(a + x, x)
    assert sym.value.code == "E-FPS-003"
    # the symbolic coefficient appears only at index 1: still an error, never zeros
    with pytest.raises(t.FpsError) as later:
        F.from_expr(t.exp(a * x), x)
    assert later.value.code == "E-FPS-003"
    # e ↦ e·(1 + e) forty times over x + 1: the constant term alone has about
    # 2^40 bits, past the expansion's work ceiling; the refusal says so.
    e = x + 1
    for _ in range(40):
        e = e * (1 + e)
    with pytest.raises(t.FpsError) as ceiling:
        F.from_expr(e, x)
    assert ceiling.value.code == "E-FPS-007" and "work ceiling" in str(ceiling.value)


def test_shared_memo_between_handles():
    # Two Python handles of one derived series share coefficients.
    base = F.exp_series()
    s = base.mul(base)
    assert s.coeff(10) == Fr(2**10, 3628800)
    assert s.coeffs(11)[10] == Fr(2**10, 3628800)


def test_series_is_bound_to_its_thread():
    s = F.exp_series()
    caught = []

    def use():
        try:
            s.coeff(3)
        except BaseException as e:  # noqa: BLE001 - the thread-tie failure
            caught.append(e)

    th = threading.Thread(target=use)
    th.start()
    th.join()
    assert len(caught) == 1
    assert s.coeff(3) == Fr(1, 6)


def test_composition_cost_is_admitted_against_the_budget():
    # Coefficient 2000 of a composition needs about 4e9 coefficient products
    # (and its prefix far more): without a frame step limit it is refused
    # once the series' running total passes the default allowance.
    s = F.exp_series().compose(F.sin_series())
    with pytest.raises(t.BudgetExceededError):
        s.coeff(2000)
    assert s.coeff(4) == Fr(-1, 8)  # what was computed stays usable
    # A frame's step limit bounds a reversion the same way.
    r = F.sin_series().revert()
    t.push_budget(max_steps=5000)
    try:
        with pytest.raises(t.BudgetExceededError):
            r.coeff(60)
    finally:
        t.pop_budget()
    assert r.coeffs(8) == [0, 1, 0, Fr(1, 6), 0, Fr(3, 40), 0, Fr(5, 112)]

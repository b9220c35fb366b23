"""integrate of B(x)·sqrt(P(x)) on a genus-one curve whose verdict rests on the
certified residue divisor of the curve toolkit: the refusal is re-derived here
exactly (residues by hand, non-torsion by the Nagell–Lutz theorem)."""

from fractions import Fraction as F

import pytest

import tessaryn as T


def double(P, a):
    """2P on y^2 = x^3 + a (P not of order 2)."""
    x, y = P
    lam = 3 * x * x / (2 * y)
    x2 = lam * lam - 2 * x
    return x2, lam * (x - x2) - y


def test_non_torsion_residue_divisor_is_refused(pool, x):
    # sqrt(x^3 + 2)/(x + 1): residues +1 at (-1, 1) and -1 at (-1, -1), none at
    # infinity (odd degree, no rational part), so the divisor is
    # (Q) - (-Q) ~ 2[Q] with Q = (-1, 1).
    with pytest.raises(T.IntegrationError) as info:
        T.integrate(pool.func("sqrt", [x ** 3 + 2]) / (x + 1), x)
    assert info.value.code == "E-INT-004"
    assert "residue divisor" in str(info.value)
    Q = (F(-1), F(1))
    assert Q[1] ** 2 == Q[0] ** 3 + 2
    # The residue of y/(x + 1) dx at (-1, y0) is y0, and they sum to 0.
    residues = {(-1, 1): F(1), (-1, -1): F(-1)}
    assert sum(residues.values()) == 0
    # A torsion point has integral multiples (Nagell–Lutz); 2Q has x = 17/4.
    Q2 = double(Q, 2)
    assert Q2[1] ** 2 == Q2[0] ** 3 + 2
    assert Q2[0] == F(17, 4) and Q2[0].denominator != 1

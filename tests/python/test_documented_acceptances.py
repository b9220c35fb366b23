"""Inputs that some readers accept on purpose, as their docstrings say: the
word texts of FpGroup, the bytes after the last record of a pool file, and the
infinite entries of a SiegelMatrix (refused later by the theta functions)."""
import math
import pathlib

import pytest

import tessaryn as T


@pytest.mark.parametrize("text, letters", [
    (" * a * b ", [1, 2]),
    ("*a*b", [1, 2]),
    ("(*a)b", [1, 2]),
    ("ab", [1, 2]),
    ("\ta\n*\rb\f", [1, 2]),
    ("a ^ +2", [1, 1]),
    ("b^ -1 a", [-2, 1]),
    ("", []),
    ("  ", []),
])
def test_word_texts_take_a_leading_star_and_blanks(text, letters):
    group = T.FpGroup(["a", "b"])
    assert group.parse(text) == T.Word(letters)


@pytest.mark.parametrize("text", ["a**b", "a*", "(a*)", "*", "a^- 2"])
def test_word_texts_refuse_a_star_without_a_factor_and_a_split_exponent(text):
    with pytest.raises(T.FpGroupError) as info:
        T.FpGroup(["a", "b"]).parse(text)
    assert info.value.code == "E-FPGRP-003"


def test_relators_and_subgroup_words_are_read_the_same_way():
    # <a | a^3> written with a leading `*` and blanks; the subgroup <a> has index 1.
    group = T.FpGroup(["a"], [" * a ^ 3 "])
    assert group == T.FpGroup(["a"], ["a^3"])
    assert group.order() == 3
    assert group.index(["*a"]) == 1


def test_bytes_after_the_last_pool_record_are_ignored_and_not_saved_again(tmp_path):
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    exprs = [x + y, T.sin(x) * pool.rational(2, 3)]
    path = tmp_path / "a.pool"
    pool.save_to(str(path))
    saved = path.read_bytes()
    # A tail of junk, then a whole second pool file: neither is read.
    other = T.ExprPool()
    other.symbol("z")
    other.save_to(str(tmp_path / "z.pool"))
    path.write_bytes(saved + b"\xff" * 37 + (tmp_path / "z.pool").read_bytes())
    loaded = T.ExprPool.load_from(str(path))
    again = tmp_path / "b.pool"
    loaded.save_to(str(again))
    assert again.read_bytes() == saved
    lx, ly = loaded.symbol("x"), loaded.symbol("y")
    assert [str(e) for e in (lx + ly, T.sin(lx) * loaded.rational(2, 3))] == [str(e) for e in exprs]


INF = math.inf


@pytest.mark.parametrize("make, code", [
    (lambda: T.SiegelMatrix(1, [complex(0, INF)]), "E-THETA-007"),
    (lambda: T.SiegelMatrix(1, [complex(-INF, 1)]), "E-THETA-011"),
    (lambda: T.SiegelMatrix.genus_one(T.ComplexBall(INF, 1)), "E-THETA-011"),
    (lambda: T.SiegelMatrix.from_upper_triangle(2, [1j, complex(0, -INF), 1j]), "E-THETA-007"),
    (lambda: T.SiegelMatrix(2, [1j, INF, INF, 1j]), "E-THETA-011"),
])
def test_infinite_siegel_entries_are_accepted_and_refused_by_theta(make, code):
    tau = make()
    assert any(math.isinf(e.radius_real) or math.isinf(e.radius_imag) for e in tau.entries())
    z = [0j] * tau.genus
    for theta in (T.riemann_theta, T.riemann_theta_squared):
        with pytest.raises(T.ThetaError) as info:
            theta(z, tau)
        assert info.value.code == code, theta.__name__
    with pytest.raises(T.ThetaError) as info:
        T.riemann_theta_characteristic(z, tau, 0)
    assert info.value.code == code
    # siegel_reduce attempts no reduction of such a matrix.
    g = tau.genus
    assert T.siegel_reduce(tau).symplectic() == [[int(i == j) for j in range(2 * g)] for i in range(2 * g)]

"""Quaternion: the Hamilton product, the rotation toolkit against explicit
rotation matrices (Rodrigues' formula), and the refusals."""

import math
import random

import pytest

import tessaryn as t

Q = t.Quaternion


@pytest.fixture
def pool():
    return t.ExprPool()


def num(e, env=None):
    return t.eval_expr(e, env or {})


def rodrigues(u, angle):
    c, s = math.cos(angle), math.sin(angle)
    x, y, z = u
    k = 1 - c
    return [[k * x * x + c, k * x * y - s * z, k * x * z + s * y],
            [k * x * y + s * z, k * y * y + c, k * y * z - s * x],
            [k * x * z - s * y, k * y * z + s * x, k * z * z + c]]


def test_construction_equality_and_products(pool):
    with pytest.raises(TypeError, match="could not determine an ExprPool"):
        Q(1, 0, 0, 0)
    one = Q(1, 0, 0, 0, pool=pool)
    assert one == Q.identity(pool)
    i, j, k = Q(0, 1, 0, 0, pool=pool), Q(0, 0, 1, 0, pool=pool), Q(0, 0, 0, 1, pool=pool)
    assert i * j == k and j * k == i and k * i == j
    assert j * i == -k
    assert i * j * k == -one
    assert one * i == i
    assert i + j - j == i
    assert (i == 1) is False
    with pytest.raises(TypeError):
        hash(i)
    with pytest.raises(TypeError):
        i * 2
    other = t.ExprPool()
    with pytest.raises(t.PoolError):
        i * Q(0, 1, 0, 0, pool=other)
    a, b, c, d = (pool.symbol(s) for s in "abcd")
    q = Q(a, b, c, d)
    assert repr(q) == "Quaternion(a, b, c, d)"
    assert q.components()[0] == a and q.vector_part() == (b, c, d)
    conj = q.conjugate()
    assert conj.w == a
    env = {a: 0.3, b: -1.2, c: 2.0, d: 0.7}
    assert num(q.norm_squared(), env) == pytest.approx(0.09 + 1.44 + 4 + 0.49, abs=1e-12)
    prod = q * conj
    assert num(prod.w, env) == pytest.approx(num(q.norm_squared(), env), abs=1e-12)
    for part in prod.vector_part():
        assert num(part, env) == pytest.approx(0, abs=1e-12)
    inv = q.inverse()
    for comp, want in zip((q * inv).components(), (1, 0, 0, 0)):
        assert num(comp, env) == pytest.approx(want, abs=1e-12)


def test_rotations_agree_with_explicit_matrices(pool):
    rng = random.Random(3)
    th = pool.symbol("th")
    for _ in range(6):
        axis = [rng.randint(-3, 3) for _ in range(3)]
        if axis == [0, 0, 0]:
            axis = [1, 0, 0]
        q = Q.from_axis_angle([pool.integer(v) for v in axis], th)
        r = q.to_rotation_matrix()
        norm = math.sqrt(sum(v * v for v in axis))
        for angle in (0.35, -2.2):
            want = rodrigues([v / norm for v in axis], angle)
            got = [[num(e, {th: angle}) for e in row] for row in r.to_list()]
            for gr, wr in zip(got, want):
                assert gr == pytest.approx(wr, abs=1e-12)
            vec = [rng.uniform(-2, 2) for _ in range(3)]
            rotated = q.rotate([pool.float(v) for v in vec])
            for row, e in zip(want, rotated):
                assert num(e, {th: angle}) == pytest.approx(sum(x * y for x, y in zip(row, vec)), abs=1e-12)
    # An unnormalised quarter turn about z, at two scales.
    for s in (1, 2):
        rotated = Q(s, 0, 0, s, pool=pool).rotate([1, 0, 0])
        assert [num(e) for e in rotated] == pytest.approx([0, 1, 0], abs=1e-15)
    # Composition multiplies the matrices.
    q1, q2 = Q(1, 2, -1, 3, pool=pool), Q(-2, 1, 1, 1, pool=pool)
    r12 = (q1 * q2).to_rotation_matrix()
    prod = q1.to_rotation_matrix() @ q2.to_rotation_matrix()
    for a_row, b_row in zip(r12.to_list(), prod.to_list()):
        assert [num(e) for e in a_row] == pytest.approx([num(e) for e in b_row], abs=1e-12)
    # Axis and angle round trip; the recovery from the matrix reproduces it.
    axis, angle = q1.to_axis_angle()
    n = math.sqrt(14)
    assert [num(e) for e in axis] == pytest.approx([2 / n, -1 / n, 3 / n], abs=1e-12)
    assert num(angle) == pytest.approx(2 * math.atan2(n, 1), abs=1e-12)
    back = Q.from_rotation_matrix(r12)
    again = back.to_rotation_matrix()
    for a_row, b_row in zip(again.to_list(), r12.to_list()):
        assert [num(e) for e in a_row] == pytest.approx([num(e) for e in b_row], abs=1e-12)
    assert num(back.norm_squared()) == pytest.approx(1, abs=1e-12)


def test_refusals(pool):
    x = pool.symbol("x")
    cases = [
        (lambda: Q(0, 0, 0, 0, pool=pool).inverse(), "E-QUAT-001", "has zero norm"),
        (lambda: Q(0, 0, 0, 0, pool=pool).rotate([1, 0, 0]), "E-QUAT-001", "has zero norm"),
        (lambda: Q.identity(pool).to_axis_angle(), "E-QUAT-002", "`1 + 0i + 0j + 0k`"),
        (lambda: Q.from_axis_angle([0, 0, pool.integer(0)], x), "E-QUAT-001", "has zero norm"),
        (lambda: Q.from_rotation_matrix(t.Matrix([[pool.integer(1), 0, 0], [0, 1, 0], [0, 0, -1]])), "E-QUAT-003",
         "det R = -1.000000"),
        (lambda: Q.from_rotation_matrix(t.Matrix([[x, 0, 0], [0, 1, 0], [0, 0, 1]])), "E-QUAT-003",
         "entry (0,0) = `x` is not a finite number"),
        (lambda: Q.from_rotation_matrix(t.Matrix([[x, 0], [0, 1]])), "E-QUAT-003", "expected a 3×3 matrix, got 2×2"),
    ]
    for call, code, text in cases:
        with pytest.raises(t.QuaternionError) as err:
            call()
        assert err.value.code == code
        assert text in str(err.value)
    # A norm the zero test cannot decide is refused with the other text.
    und = pool.func("besselj", [pool.integer(0), x])
    with pytest.raises(t.QuaternionError, match="could not be shown to be non-zero"):
        Q(und, 0, 0, 0, pool=pool).inverse()
    with pytest.raises(TypeError, match="exactly 3 components"):
        Q.identity(pool).rotate([1, 2])
    ident = Q.from_rotation_matrix(t.Matrix([[pool.integer(1), 0, 0], [0, 1, 0], [0, 0, 1]]))
    assert [num(e) for e in ident.components()] == [1.0, 0.0, 0.0, 0.0]

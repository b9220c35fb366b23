"""Vector calculus in orthogonal charts: the identities div curl = 0,
curl grad = 0 and laplacian = div grad hold in the Cartesian, cylindrical
and spherical charts (exactly after simplification, or at sample points to
rounding); the operators agree with hand-derived results; charts, their
checks and the argument conversions."""

import math

import pytest

import tessaryn as t


def charts(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    rho, phi, zc = pool.symbol("rho"), pool.symbol("phi"), pool.symbol("zc")
    r, th, ph = pool.symbol("r"), pool.symbol("theta"), pool.symbol("ph")
    return [
        t.Coordinates.cartesian(x, y, z),
        t.Coordinates.cylindrical(rho, phi, zc),
        t.Coordinates.spherical(r, th, ph),
    ]


POINTS = [(1.3, 0.7, -0.4), (0.6, 1.9, 2.2), (2.5, 0.35, 1.1)]


def vanishes(e, chart):
    if e == 0:
        return True
    u = chart.vars()
    for p in POINTS:
        v = t.eval_expr(e, dict(zip(u, p)))
        if abs(v) > 1e-9:
            return False
    return True


def agree(a, b, chart):
    u = chart.vars()
    for p in POINTS:
        va, vb = t.eval_expr(a, dict(zip(u, p))), t.eval_expr(b, dict(zip(u, p)))
        if abs(va - vb) > 1e-9 * max(1.0, abs(vb)):
            return False
    return True


def fields(chart):
    a, b, c = chart.vars()
    scalar = a**2 * t.sin(b) * t.exp(c) + a * b * c
    vector = [a * b * t.cos(c), b**2 + a * c, t.exp(a) * t.sin(b) + c**3]
    return scalar, vector


@pytest.mark.parametrize("index", [0, 1, 2], ids=["cartesian", "cylindrical", "spherical"])
def test_identities_in_every_chart(pool, index):
    chart = charts(pool)[index]
    f, F = fields(chart)
    div_curl = t.divergence(list(t.curl(F, chart)), chart)
    assert vanishes(div_curl, chart), div_curl
    for comp in t.curl(list(t.gradient(f, chart)), chart):
        assert vanishes(comp, chart), comp
    lap = t.laplacian(f, chart)
    div_grad = t.divergence(list(t.gradient(f, chart)), chart)
    assert agree(lap, div_grad, chart)
    # the vector Laplacian of a gradient is the gradient of the Laplacian
    vl = t.vector_laplacian(list(t.gradient(f, chart)), chart)
    for got, want in zip(vl, t.gradient(lap, chart)):
        assert agree(got, want, chart)


def test_hand_derived_results(pool):
    cart, cyl, sph = charts(pool)
    x, y, z = cart.vars()
    rho, phi, zc = cyl.vars()
    r, th, ph = sph.vars()
    n = pool.integer
    assert t.gradient(x * y * z, cart) == (y * z, x * z, x * y)
    assert t.gradient(x * y, cart) == (y, x, n(0))
    assert t.gradient(5, cart) == (n(0), n(0), n(0))
    assert t.laplacian(x**2 + y**2 + z**2, cart) == n(6)
    assert t.divergence([rho, 0, 0], cyl) == n(2)
    assert t.laplacian(rho**2, cyl) == n(4)
    # the vector Laplacian of (0, ρ, 0) is 0 in the cylindrical chart; the
    # componentwise scalar Laplacian would give 1/ρ in the second component
    assert t.vector_laplacian([0, rho, 0], cyl) == (n(0), n(0), n(0))
    assert not vanishes(t.laplacian(rho, cyl), cyl)
    # radial field r ê_r: divergence 3, curl 0
    assert agree(t.divergence([r, 0, 0], sph), 3 + 0 * r, sph)
    assert all(vanishes(c, sph) for c in t.curl([r, 0, 0], sph))
    # Laplacian of 1/r vanishes away from the origin
    assert vanishes(t.laplacian(1 / r, sph), sph)
    # spherical vector Laplacian of a radial field differs from the scalar ones
    vl = t.vector_laplacian([r**2, 0, 0], sph)
    assert agree(vl[0], 4 + 0 * r, sph)  # ∇²(r² ê_r) = (6 − 2)·ê_r
    assert not agree(t.laplacian(r**2, sph), vl[0], sph)
    assert t.vector_laplacian([x**2, y * z, z], cart) == (n(2), n(0), n(0))
    assert t.cross([pool.integer(1), 0, 0], [0, 1, 0]) == (n(0), n(0), n(1))
    assert t.norm([pool.integer(3), 4, 0]) == n(5)
    assert t.dot([x, y, z], [1, 2, 3]) == x + 2 * y + 3 * z


def test_charts_and_their_checks(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    r, th, ph = pool.symbol("r"), pool.symbol("theta"), pool.symbol("phi")
    s = t.Coordinates.spherical(r, th, ph)
    assert repr(s) == "Coordinates(spherical, (r, theta, phi))"
    assert s.label == "spherical" and s.vars() == (r, th, ph)
    assert s.scale_factors() == (pool.integer(1), r, r * t.sin(th))
    cases = [
        (lambda: t.Coordinates.cylindrical(x, y, x), "E-VEC-002", "coordinate `x` appears twice"),
        (lambda: t.Coordinates.cartesian(x, pool.integer(2), x), "E-VEC-003", "`2` is not a symbol"),
        (lambda: t.Coordinates.cartesian(x, x, pool.integer(2)), "E-VEC-002", "coordinate `x` appears twice"),
        (lambda: t.Coordinates.cartesian(x, y, x + 1), "E-VEC-003", "is not a symbol"),
    ]
    for make, code, text in cases:
        with pytest.raises(t.VectorError) as info:
            make()
        assert info.value.code == code and text in str(info.value)
    with pytest.raises(TypeError):
        t.Coordinates.cartesian(x, 2, z)


def test_from_embedding(pool):
    rho, phi, z = pool.symbol("rho", "positive"), pool.symbol("phi"), pool.symbol("z")
    cyl = t.Coordinates.from_embedding([rho, phi, z], [rho * t.cos(phi), rho * t.sin(phi), z])
    assert cyl.label == "custom"
    # label=None is the documented default, not a refused text.
    same = t.Coordinates.from_embedding([rho, phi, z], [rho * t.cos(phi), rho * t.sin(phi), z], label=None)
    assert same.label == "custom"
    h = cyl.scale_factors()
    for got, want in zip(h, [1 + 0 * rho, rho, 1 + 0 * rho]):
        assert agree(got, want, cyl)
    assert agree(t.divergence([rho, 0, 0], cyl), 2 + 0 * rho, cyl)
    assert agree(t.laplacian(rho**2, cyl), 4 + 0 * rho, cyl)
    u, v, w = pool.symbol("u"), pool.symbol("v"), pool.symbol("w")
    with pytest.raises(t.VectorError) as skew:
        t.Coordinates.from_embedding([u, v, w], [u + v, v, w], label="skew")
    assert skew.value.code == "E-VEC-004"
    assert "tangent vectors 0 and 1" in str(skew.value)
    with pytest.raises(t.VectorError) as flat:
        t.Coordinates.from_embedding([u, v, w], [u, v, 0 * w])
    assert flat.value.code == "E-VEC-005" and "identically zero" in str(flat.value)
    with pytest.raises(TypeError, match="takes exactly 3 components, got 2"):
        t.Coordinates.from_embedding([u, v], [u, v, w])


@pytest.mark.parametrize("name", ["parabolic", "spherical"])
def test_from_embedding_proves_pythagorean_orthogonality(pool, name):
    # Orthogonal embeddings whose tangent inner products vanish only through
    # cos² + sin² = 1; the chart's Laplacian of x² + y² + z² is 6.
    a, b, c = pool.symbol("a", "positive"), pool.symbol("b", "positive"), pool.symbol("c")
    if name == "parabolic":
        emb = [a * b * t.cos(c), a * b * t.sin(c), (a**2 - b**2) / 2]
        want = [t.sqrt(a**2 + b**2), t.sqrt(a**2 + b**2), a * b]
    else:
        emb = [a * t.sin(b) * t.cos(c), a * t.sin(b) * t.sin(c), a * t.cos(b)]
        want = [1 + 0 * a, a, a * t.sin(b)]
    chart = t.Coordinates.from_embedding([a, b, c], emb)
    for got, h in zip(chart.scale_factors(), want):
        assert agree(got, h, chart)
    r2 = emb[0] ** 2 + emb[1] ** 2 + emb[2] ** 2
    assert agree(t.laplacian(r2, chart), 6 + 0 * a, chart)


def test_argument_conversion_and_failures(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    cart = t.Coordinates.cartesian(x, y, z)
    with pytest.raises(TypeError, match=r"^dot\(a, b\) could not determine an ExprPool"):
        t.dot([1, 2, 3], [4, 5, 6])
    with pytest.raises(TypeError, match=r"^norm\(a\) takes exactly 3 components, got 2$"):
        t.norm([x, y])
    with pytest.raises(TypeError, match=r"^norm\(a\) could not determine an ExprPool"):
        t.norm([1, 2])
    with pytest.raises(TypeError, match=r"divergence\(field=\.\.\.\) takes exactly 3 components, got 4"):
        t.divergence([x, y, z, x], cart)
    with pytest.raises(TypeError, match="coords"):
        t.gradient(x, "cartesian")
    other = t.ExprPool().symbol("x")
    with pytest.raises(t.PoolError):
        t.gradient(other, cart)
    for op, arg in [(t.gradient, pool.func("g", [x])), (t.curl, [0, pool.func("g", [x]), 0]),
                    (t.laplacian, pool.func("g", [y]))]:
        with pytest.raises(t.VectorError) as info:
            op(arg, cart)
        assert info.value.code == "E-VEC-001"
        assert str(info.value).startswith(
            "[E-VEC-001] could not differentiate a field component: cannot differentiate unknown function 'g'")
